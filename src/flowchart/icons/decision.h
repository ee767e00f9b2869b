// PMDecisionCmd: the decision icon. It evaluates a condition and runs one
// of its two branches: the yes branch when the value is not zero, else the
// no branch; then execution goes on after the icon. "swap" exchanges which
// stored branch is the yes branch without moving any icon.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>

#include "expression/machine/instrlist.h"
#include "flowchart/icons/compiledexpr.h"
#include "flowchart/icons/compound.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"


class PMDecisionCmd : public bvflow::CompoundIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMDecisionCmd);

  // Two bare branches; loading fills and attaches them.
  PMDecisionCmd();
  // Branches with hidden BEGIN and END named for the macro, attached.
  explicit PMDecisionCmd(const std::wstring& macroName);
  PMDecisionCmd(const std::wstring& condition, const std::wstring& macroName);
  ~PMDecisionCmd() override;

  void SetCondition(const std::wstring& text) { m_condition.Check(text); }
  std::wstring GetConditionText() const { return m_condition.GetText(); }
  bool IsSwapped() const { return m_swap; }
  void SetSwapped(bool swap) { m_swap = swap; }
  PMFlowline& YesBranch() { return m_swap ? m_secondBranch : m_firstBranch; }
  PMFlowline& NoBranch() { return m_swap ? m_firstBranch : m_secondBranch; }
  const BVE_InstrList& HeadCode() const { return m_headCode; }
  const BVE_InstrList& ExitCode() const { return m_exitCode; }
  // 0 when the checker does not find the condition a constant; else `value`
  // gets its low 32 bits and the answer is 2 when its compiled value carries
  // the flags 0x2 (evaluated) or 0x8 (the C text then writes the value and
  // keeps the condition as a comment), else 1 (the condition itself).
  int32_t GetConstantCondition(uint32_t& value);

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "decision"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override;
  void GetBranchCaptions(const void* skip, std::wstring& text, int32_t indent, int32_t index) override;
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  // The condition as one more check entry (any text, an unsigned 32-bit
  // value); a changed entry is taken back as the condition.
  bool GetValidatorData(bvflow::FieldChecks& checks) override;
  bool ApplyValidatorData(bvflow::FieldChecks& checks) override;
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override {}
  bool ReleasesHeldCodeOnly() const override { return typeid(*this) == typeid(PMDecisionCmd); }
  bool IsStepTarget(bool atEnd) const override { return !atEnd && !GetFlag(kFlagDisabled, 0); }
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  void RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) override;
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) override;
  void CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage) override;
  int32_t GetBranchCount() const override { return 2; }
  PMFlowline* GetBranch(int32_t index) const override;
  std::wstring GetClassName() const override { return L"PMDecisionCmd"; }
  int32_t GetTypeId() const override { return kIconDecision; }
  std::wstring GetCCodeFragment(int32_t, int32_t) const override { return {}; }
  std::wstring GetPseudoCodeFragment(int32_t, int32_t) const override { return {}; }

  // The frame texts of the C code.
  std::wstring GetCHeader(int32_t constant, uint32_t value, int32_t indent) const;
  std::wstring GetCElse(bool preprocessor, int32_t indent) const;
  static std::wstring GetCEnd(bool preprocessor, int32_t indent);

 private:
  uint32_t DefaultTitleId() const override;
  BVE_InstrList& HeadList() override { return m_headCode; }
  BVE_InstrList& ExitList(int32_t) override { return m_exitCode; }
  void Init();
  // The sub-item of the yes branch: its first icon, else the decision.
  void BeginYesSubItem(bvflow::SourceWriter& writer);
  bool PreprocessorForm(uint32_t& value, int32_t& constant);

  PMFlowline m_firstBranch;
  PMFlowline m_secondBranch;
  bvflow::CompiledExpression m_condition{bve::ExprMode::kExpression};
  bool m_swap = false;
  BVE_InstrList m_headCode;
  BVE_InstrList m_exitCode;
};
