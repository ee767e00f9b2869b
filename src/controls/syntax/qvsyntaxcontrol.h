// The editor of the program's expression language: the syntax editor with
// the editor styling the text itself, token by token, with the expression
// compiler's own scanner, and (with line checks on) every styled line
// compiled or checked through an icon's check-result list, a failing line
// marked with a coloured background and its message shown as a call tip
// while the mouse rests on it.
//
// Only the lines from the first unstyled one up to the position the editor
// component asks for are styled and checked; a check compiles one line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/syntax/syntaxcontrol.h"

class BVE_Compile;
class ValidatorList;
namespace bve {
class MacroDefinition;
}

namespace bvctl {

class CQVSyntaxControl : public CSyntaxControl {
 public:
  // Styles of the language's tokens.
  static constexpr int kStyleText = 0;
  static constexpr int kStyleComment = 2;
  static constexpr int kStyleStringFunction = 5;
  static constexpr int kStyleString = 6;
  static constexpr int kStyleChar = 7;
  static constexpr int kStylePort = 8;
  static constexpr int kStyleName = 11;
  // The line markers: a syntax error, and any other error.
  static constexpr int kMarkerSyntaxError = 0;
  static constexpr int kMarkerOtherError = 1;

  explicit CQVSyntaxControl(bool plain);
  ~CQVSyntaxControl() override;

  bool CreateInPlace(bvui::Window& parent, uint32_t id, bvui::Window* placeholder, bool visible) override;

  void SetLineCheck(bool on) { lineCheck_ = on; }
  bool LineCheck() const { return lineCheck_; }
  void SetStyling(bool on) { styling_ = on; }
  void SetGrammar(int grammar) { grammar_ = grammar; }
  // The text put before every line, with one blank, when a line is
  // compiled (null: none), and the macro whose names a line may use.
  void SetCompilePrefix(const wchar_t* prefix, bve::MacroDefinition* owner);
  void SetValidator(ValidatorList* list, int index) {
    validator_ = list;
    validatorIndex_ = index;
  }
  ValidatorList* GetValidator(int* index) const {
    if (index) *index = validatorIndex_;
    return validator_;
  }

  // The style of a token by the scanner's symbol name.
  static int StyleOfSymbol(const std::wstring& symbol);

  // The message of the line (empty when it passes), with what kind of
  // error it has.
  std::wstring CheckLine(intptr_t line, bool& syntaxError, bool& otherError);
  // Checks the line and sets its markers; true when it has an error.
  bool UpdateLineMarkers(intptr_t line);
  bool IsTextValid();
  std::wstring FirstLineError(intptr_t fromLine, intptr_t toLine, bool& syntaxError, bool& otherError);
  void CheckAllLines();
  // Styles (and with line checks, checks) the lines from the one holding
  // `start` up to the one holding `end`.
  void StyleLines(intptr_t start, intptr_t end);

  // Consulted for a line without errors: true gives it the other-error
  // marker. The base answers false.
  virtual bool CheckLineExtra(std::wstring& text);

  int OnStyleNeeded(SCNotification& n) override;
  int OnPainted(SCNotification&) override { return 1; }
  int OnDwellStart(SCNotification& n) override;
  int OnDwellEnd(SCNotification& n) override;
  void OnEnable(bool enabled) override;

 private:
  // The compiler that scans tokens and compiles lines, made on first use.
  BVE_Compile& Compiler();
  std::wstring LineText(intptr_t line) const;
  void AddMarker(intptr_t line, int marker);
  void RemoveMarker(intptr_t line, int marker);

  std::wstring compilePrefix_;
  bve::MacroDefinition* compileOwner_ = nullptr;
  int grammar_ = 0;
  ValidatorList* validator_ = nullptr;
  int validatorIndex_ = 0;
  bool lineCheck_ = false;
  bool styling_ = true;
  std::unique_ptr<BVE_Compile> compiler_;
};

}  // namespace bvctl
