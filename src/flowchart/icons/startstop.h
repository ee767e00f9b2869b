// PMStartStopCmd: the BEGIN and END icons that every flowline starts and
// ends with. Those of a macro are shown; those of a branch are hidden. Only
// a macro's END produces code: the return from the macro.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>

#include "expression/machine/instrlist.h"
#include "flowchart/model/command.h"

class PMStartStopCmd : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMStartStopCmd);
  // Flag kind of the hidden flag (terminators of a branch).
  static constexpr int32_t kFlagHiddenTerminator = 5;

  explicit PMStartStopCmd(bool start = false);
  ~PMStartStopCmd() override;

  bool IsStart() const { return m_start; }
  // A macro's END: the one terminator that compiles to code.
  bool IsMacroEnd() const { return !m_start && !IsHidden(); }
  // BEGIN or END, in the group wording when the icon lies in a group.
  std::wstring GetTerminatorTitle() const;
  const BVE_InstrList& OwnCode() const;

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "block"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override { return {}; }
  bool GetFlag(int32_t kind, int32_t qualifier) const override;
  void SetFlag(int32_t kind, bool value, bool notify) override;
  bool IsEditable() const override { return false; }
  bool IsSelectable() const override { return m_start && IsReachable(); }
  std::wstring GetTitle() const override { return GetTerminatorTitle(); }
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override {}
  bool ReleasesHeldCodeOnly() const override { return typeid(*this) == typeid(PMStartStopCmd); }
  bool IsStepTarget(bool atEnd) const override;
  bool EditProperties(void* parent, int32_t extra) override;
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  int32_t CountIcons() const override { return 0; }
  std::wstring GetClassName() const override;
  int32_t GetTypeId() const override { return kIconStartStop; }
  std::wstring GetCCodeFragment(int32_t, int32_t) const override { return {}; }
  std::wstring GetPseudoCodeFragment(int32_t, int32_t) const override { return {}; }

 private:
  // A hidden terminator marks where its branch begins or ends in the
  // generated text; it writes no text.
  void WriteTraceItem(bvflow::SourceWriter& writer, int32_t indent);

  // Only a macro's END has code (its return): made in the icon's side block
  // by the first compile that needs it, then kept where it is, since the
  // program's ranges name it by its address. A hidden terminator thus holds
  // no more than the base icon and this flag.
  bool m_start;
};
