// PMCalculationCmd: the calculation icon, an ordered list of assignment
// lines ("@set" expressions) that run one after the other. Its code is the
// lines' code in one block, each line's value dropped before the next runs.
//
// The lines are reached through bvflow::AssignmentLine; they are compiled
// by the expression compiler (calcline.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "expression/machine/instrlist.h"
#include "flowchart/model/command.h"

namespace bvflow {

class VarUsageSink;

// One assignment line of a calculation icon, as the icon needs it.
class AssignmentLine {
 public:
  // Lines live in the model storage, next to their icons.
  BV_MODEL_STORED
  virtual ~AssignmentLine() = default;
  // Checks the text as an assignment line and keeps the normalised text and
  // any error.
  virtual void Check(const std::wstring& text) = 0;
  // Compiles the stored text for the macro that contains the icon (against
  // the calling thread's engine); false with the error kept on failure.
  virtual bool RecompileFor(PMCommand* icon) = 0;
  virtual std::wstring GetText() const = 0;
  virtual bool HasText() const { return !GetText().empty(); }
  virtual std::wstring GetError() const = 0;
  // Hands the compiled instructions over (compiling first when needed); null
  // when the line does not compile. The line keeps none of them.
  virtual std::unique_ptr<BVE_InstrList> TakeInstructions(PMCommand* icon) = 0;
  // The line's C text for the macro that contains the icon.
  virtual std::wstring GetCCode(PMCommand* icon) = 0;
  // Rewrites references to a renamed name (rename flags bve::kRename...);
  // true when the text changed. The text alone: nothing is renamed.
  virtual bool RenameReference(const std::wstring&, const std::wstring&, uint32_t) { return false; }
  // Exchanges call arguments of the macro (see Calculation::SwapCallArguments);
  // true when the line calls it. The text alone: nothing is exchanged.
  virtual bool SwapCallArguments(const std::wstring&, bool, int32_t, int32_t) { return false; }
  // Adds the names the line uses to the sink, with the icon.
  virtual void CollectUsage(const bve::ComponentView* component, PMCommand* icon, VarUsageSink* sink) const;
};

// A new line: compiled by the expression compiler (calcline.h), or made by
// the maker a test installed.
std::unique_ptr<AssignmentLine> MakeAssignmentLine();
using AssignmentLineMaker = std::unique_ptr<AssignmentLine> (*)();
// For tests: installs a maker of lines in place of the compiled ones (null:
// the compiled ones again). Returns the previous maker.
AssignmentLineMaker SetAssignmentLineMaker(AssignmentLineMaker maker);

// The lines of a calculation icon, held in one word: null while there are
// none, else a block of the model storage that holds their count, its room
// and the lines, next to the icon. As a vector of the lines, in the little
// the icon asks of one.
class LineArray {
 public:
  using Line = std::unique_ptr<AssignmentLine>;

  LineArray() = default;
  LineArray(const LineArray&) = delete;
  LineArray& operator=(const LineArray&) = delete;
  ~LineArray();

  size_t size() const { return m_head ? m_head->count : 0; }
  const Line* begin() const { return m_head ? Lines() : nullptr; }
  const Line* end() const { return m_head ? Lines() + m_head->count : nullptr; }
  const Line& operator[](size_t i) const { return Lines()[i]; }
  // Throws std::out_of_range past the end.
  const Line& at(size_t i) const;
  // Deletes every line; the room stays.
  void clear();
  // Makes room for `count` lines in all.
  void reserve(size_t count);
  // Appends the line, doubling the room when it is full.
  void push_back(Line&& line);

 private:
  struct Head {
    uint32_t count;
    uint32_t room;
  };
  static size_t BlockBytes(size_t room) { return sizeof(Head) + room * sizeof(Line); }
  Line* Lines() const { return reinterpret_cast<Line*>(m_head + 1); }

  Head* m_head = nullptr;
};

// The text with every character above U+00FF replaced by "?".
std::wstring ReplaceNonLatin1(const std::wstring& text);

// Writes `text` (characters above U+00FF as "?") as one item of `icon`,
// followed by a line end: the whole output of an icon without branches.
void WriteIconItem(SourceWriter& writer, PMCommand* icon, int32_t kind, int32_t indent,
                   const std::wstring& text);

// The tooltip that names the icon: its title (the string `defaultTitle`
// when it has none), a colon, an empty line, then `text`.
std::wstring TitledTooltip(const PMCommand& icon, uint32_t defaultTitle, const std::wstring& text);

}  // namespace bvflow

class PMCalculationCmd : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMCalculationCmd);

  PMCalculationCmd();
  // An icon with one first line.
  explicit PMCalculationCmd(const std::wstring& line);
  // An icon with the given lines; it counts as modified.
  explicit PMCalculationCmd(const std::vector<std::wstring>& lines);
  ~PMCalculationCmd() override;

  // Deletes every line when asked, then appends a line of the text (none for
  // an empty text).
  void SetText(const std::wstring& text, bool clearFirst);
  size_t LineCount() const { return m_lines.size(); }
  bvflow::AssignmentLine& Line(size_t i) const { return *m_lines.at(i); }
  // The code of the last compile (empty before one).
  const BVE_InstrList& OwnCode() const;

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "calculation"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override;
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  // One check entry per line ("@set"); a changed entry is taken back as
  // the line's text and compiled for the icon.
  bool GetValidatorData(bvflow::FieldChecks& checks) override;
  bool ApplyValidatorData(bvflow::FieldChecks& checks) override;
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override {
    if (m_code) m_code->Clear();
  }
  // The release clears the code list that CompileCode fills and AppendCode
  // empties, which the icon tells the compile of.
  bool ReleasesHeldCodeOnly() const override { return typeid(*this) == typeid(PMCalculationCmd); }
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  void RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) override;
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) override;
  void CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage) override;
  std::wstring GetClassName() const override { return L"PMCalculationCmd"; }
  int32_t GetTypeId() const override { return kIconCalculation; }
  std::wstring GetCCodeFragment(int32_t indent, int32_t extra) const override;
  std::wstring GetPseudoCodeFragment(int32_t indent, int32_t extra) const override;

 private:
  uint32_t DefaultTitleId() const override;
  // The icon's code list, made by the first compile: it names the icon to
  // the run (the source of the icon's instructions) and lives as long as
  // the icon.
  BVE_InstrList& Code();

  // Most icons have one or two lines: the array lies in the model storage.
  bvflow::LineArray m_lines;
  bvflow::StoredPtr<BVE_InstrList> m_code;
};

// The C statement of a line's C text: ";" at its end, or before a trailing
// "//" comment that lies outside double quotes; a text that is a comment
// stays as it is.
std::wstring CalculationStatement(const std::wstring& cText);
// The pseudo-code of a line: the text without a trailing "//" comment (and
// the blanks before it); empty for a line that is empty or a comment.
std::wstring CalculationPseudoLine(const std::wstring& text);
