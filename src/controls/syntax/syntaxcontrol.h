// The program's syntax-highlighting text editor: a Scintilla editor window
// made in place of a placeholder control of a dialog, colouring C text with
// the component's C lexer.
//
// The editor's notifications come back to it (OnChildNotify) and go to one
// virtual handler each, so that a subclass changes a single reaction; the
// expression editor (qvsyntaxcontrol.h) styles the text itself.
//
// Keys, before the editor sees them (PreTranslateMessage): Escape cancels
// the nearest dialog (an open completion list closes first), Tab moves the
// focus to the dialog's next control (it inserts a tab only with a host
// view), and in single-line mode Enter is the dialog's OK and Up and Down
// go to the parent. A single-line editor keeps only its first line of
// whatever is typed or pasted.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/bitmap.h"
#include "ui/scintilla/scintillactrl.h"
#include "ui/win/messagemap.h"

namespace bvctl {

using bvgfx::COLORREF;
using bvui::SCNotification;

// The document view an editor may be hosted in (not owned): it forwards the
// mouse wheel.
class SyntaxHostView {
 public:
  virtual ~SyntaxHostView() = default;
  // Scrolls what lies under the screen point by the wheel's message; true
  // when it did.
  virtual bool ForwardMouseWheel(POINT screen) = 0;
};

class CSyntaxControl : public bvui::CScintillaCtrl {
 public:
  // The keywords of the C lexer's keyword set 0, as the editor has always
  // given them.
  static const char* const kKeywords;

  explicit CSyntaxControl(bool plain);
  ~CSyntaxControl() override;

  // Makes the editor window in place of `placeholder` (its rectangle and
  // styles; it is hidden) or, without one, at 10, 10 to 500, 400 with a
  // client edge. False only when the editor was made before; a window that
  // could not be made leaves IsCreated false.
  virtual bool CreateInPlace(bvui::Window& parent, uint32_t id, bvui::Window* placeholder, bool visible);
  bool IsCreated() const { return created_; }

  // The whole text (read-only editors are written too and stay read-only).
  void SetText(const std::wstring& text);
  LRESULT SetTextUtf8(const std::string& utf8);
  void GetText(std::wstring& out) const;
  void GetTextUtf8(std::string& out) const;
  std::wstring GetText() const {
    std::wstring text;
    GetText(text);
    return text;
  }

  void SetSingleLine(bool on);
  bool IsSingleLine() const { return singleLine_; }
  void SetTabToParent() { tabToParent_ = true; }
  void SetHoverText(const std::wstring& text) { hoverText_ = text; }
  const std::wstring& HoverText() const { return hoverText_; }
  void SetKnownLineCount(int count) { knownLineCount_ = count; }
  int KnownLineCount() const { return knownLineCount_; }
  void SetHostView(SyntaxHostView* view) { hostView_ = view; }
  bool IsPlain() const { return plain_; }

  void ApplyDefaultStyles(COLORREF foreground, COLORREF background, bool showLineNumbers);
  void SetStyle(int style, COLORREF foreground, COLORREF background, int size = 0, const char* font = nullptr);
  void SetAllStylesBack(COLORREF colour);
  void SetAllStylesFore(COLORREF colour);
  bool MoveTo(const RECT& rect);
  LRESULT Send(uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0) { return Call(msg, wparam, lparam); }

  // The process-wide plain editor (its window is made by its users).
  static CSyntaxControl& Shared();
  static bool IsSharedEditorCreated();

  bool PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  bool OnChildNotify(uint32_t msg, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

  // The handlers of the editor's notifications.
  virtual int OnChange();
  virtual int OnSetFocus() { return 0; }
  virtual int OnKillFocus() { return 0; }
  virtual int OnMouseWheel(WPARAM wparam, LPARAM lparam);
  virtual int OnStyleNeeded(SCNotification&) { return 0; }
  virtual int OnCharAdded(SCNotification&) { return 1; }
  virtual int OnSavePointReached(SCNotification&) { return 0; }
  virtual int OnSavePointLeft(SCNotification&) { return 0; }
  virtual int OnModifyAttemptRO(SCNotification&) { return 0; }
  virtual int OnDoubleClick(SCNotification&) { return 0; }
  virtual int OnUpdateUI(SCNotification&);
  virtual int OnModified(SCNotification&) { return 0; }
  virtual int OnMacroRecord(SCNotification&) { return 0; }
  virtual int OnMarginClick(SCNotification&);
  virtual int OnNeedShown(SCNotification&) { return 0; }
  virtual int OnPainted(SCNotification&) { return 1; }
  virtual int OnUserListSelection(SCNotification&) { return 0; }
  virtual int OnDwellStart(SCNotification&);
  virtual int OnDwellEnd(SCNotification&) { return 0; }
  virtual int OnZoom(SCNotification&) { return 0; }
  virtual int OnHotSpotClick(SCNotification&) { return 0; }
  virtual int OnHotSpotDoubleClick(SCNotification&) { return 0; }
  virtual int OnCallTipClick(SCNotification&) { return 0; }
  virtual int OnAutoCSelection(SCNotification&) { return 0; }
  virtual void OnEnable(bool) {}

 protected:
  bool showLineNumbers_ = true;
  bool singleLine_ = false;

  BV_DECLARE_MESSAGE_MAP()
  LRESULT OnEnableMessage(WPARAM wparam, LPARAM lparam);
  LRESULT OnWheelMessage(WPARAM wparam, LPARAM lparam);
  LRESULT OnCleanUpMessage(WPARAM wparam, LPARAM lparam);
  // A single-line editor's text cut after its first line break, the
  // selection kept.
  void KeepFirstLine();
  static constexpr uint32_t kCleanUpMessage = WM_USER + 0x5C1;

 private:
  // Hands the key to the direct parent as the same message; consumed.
  bool KeyToParent(uint32_t msg, WPARAM wparam, LPARAM lparam);
  void MoveFocusOn();
  bool CommandToDialog(uint32_t command, uint32_t msg, WPARAM wparam, LPARAM lparam);

  bool tabToParent_ = false;
  std::wstring hoverText_;
  bool plain_;
  SyntaxHostView* hostView_ = nullptr;
  int knownLineCount_ = 0;
  bool created_ = false;
  bool cleanUpPosted_ = false;
};

// Restyles every enabled syntax editor below `root` (the expression editors
// check their lines again), as after the project's names changed.
void RecolourSyntaxControls(bvui::Window& root);

}  // namespace bvctl
