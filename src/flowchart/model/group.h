// PMGroupCmd: the group icon. It owns one branch, its body, and runs the
// body's icons in order as if they stood in its place. Once loaded, the
// icons of the body lie in the group: they cannot be selected or edited one
// by one and report no breakpoint or bookmark; the group keeps its own
// title, comment, breakpoint and colours.
#pragma once

#include <cstdint>
#include <string>

#include "expression/machine/instrlist.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"

class PMGroupCmd : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMGroupCmd);

  // The body is made but attached only by loading.
  PMGroupCmd();
  // The body gets hidden BEGIN and END named `name` and is attached.
  explicit PMGroupCmd(const std::wstring& name);
  ~PMGroupCmd() override;

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "group"; }
  void Serialize(CBvArchive& archive) override;
  // "<n> " and txt::kGroupLabelSuffix, n the body's icons other than BEGIN
  // and END.
  std::wstring GetLabelText() const override;
  int32_t GetClassFlag() const override { return 1; }
  void GetBranchCaptions(const void* skip, std::wstring& text, int32_t indent, int32_t unused) override;
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  // The start block, the body's code, the end block.
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  // Refills the blocks: a Nop to start, a Pop to end.
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override {}
  bool IsStepTarget(bool inner) const override;
  void ClearBreakpoint() override { PMCommand::ClearBreakpoint(); }
  bool EditProperties(void* parent, int32_t extra) override;
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  // The body's icons are not visited.
  void CollectVarUsage(const bve::ComponentView*, bool, bvflow::VarUsageSink*) override {}
  int32_t GetBranchCount() const override { return 1; }
  PMFlowline* GetBranch(int32_t index) const override;
  std::wstring GetClassName() const override { return L"PMGroupCmd"; }
  int32_t GetTypeId() const override { return kIconGroup; }
  std::wstring GetCCodeFragment(int32_t, int32_t) const override { return {}; }
  std::wstring GetPseudoCodeFragment(int32_t, int32_t) const override { return {}; }
  // The class's own operation after the base's: does nothing.
  virtual void GroupOperation(int32_t) {}

  PMFlowline& GetBody() { return m_body; }
  const BVE_InstrList& GetStartBlock() const { return m_start; }
  const BVE_InstrList& GetEndBlock() const { return m_end; }

  // The writers' lines: C "{\n" / "}\n", pseudo-code "DO GROUP\n" / "END".
  static std::wstring CLine(bool closing, int32_t indent);
  static std::wstring PseudoLine(bool closing, int32_t indent);

 protected:
  uint32_t DefaultTitleId() const override;

 private:
  void Load(CBvArchive& archive);
  void Store(CBvArchive& archive);
  // The end line when `item` names this group's end, else the start line.
  bool NamesEnd(const bvflow::TraceItem* item) const;
  void WriteLines(bvflow::SourceWriter& writer, int32_t indent, bool pseudo);

  BVE_InstrList m_start;
  BVE_InstrList m_end;
  PMFlowline m_body;
  int32_t m_storedGenerationId = -1;
};

namespace bvflow {

// What the group's properties dialog shows and edits: the title (at most 64
// characters) and the comment. OK puts both on the group, Cancel changes
// nothing.
class GroupPropertiesModel {
 public:
  static constexpr size_t kTitleLimit = 64;
  static constexpr uint32_t kTemplateId = 21310;
  static constexpr uint32_t kTitleControl = 15158;
  static constexpr uint32_t kCommentControl = 15230;
  static constexpr uint32_t kHelpContext = 0x20000 + kTemplateId;
  static constexpr const wchar_t* kHelpTopic = L"Group_Icon_Properties";

  explicit GroupPropertiesModel(PMGroupCmd& group);

  const std::wstring& GetTitle() const { return m_title; }
  void SetTitle(const std::wstring& title) { m_title = title.substr(0, kTitleLimit); }
  const std::wstring& GetComment() const { return m_comment; }
  void SetComment(const std::wstring& comment) { m_comment = comment; }
  // With ok: sets the group's title (marking it modified) and comment.
  // Answers ok.
  bool Finish(bool ok);

 private:
  PMGroupCmd& m_group;
  std::wstring m_title;
  std::wstring m_comment;
};

}  // namespace bvflow
