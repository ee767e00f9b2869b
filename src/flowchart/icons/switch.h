// PMSwitchCmd: the switch icon. It evaluates one expression and runs the
// branch of the first case whose value equals the result, else its default
// branch; then execution goes on after the icon. The case values are
// computed once, when the program is compiled.
//
// Branches are the icon's child flowlines: the default branch first, then one
// per case in case order. The archive may hold any number of cases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "expression/machine/instr_ctrl.h"
#include "expression/machine/instrlist.h"
#include "flowchart/icons/compiledexpr.h"
#include "flowchart/icons/compound.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"

namespace bvflow {

// The test of one case in the switch's head (the machine runs it in its own
// loop).
using SwitchCaseGoto = BVE_Instr_GotoCase;

}  // namespace bvflow

class PMSwitchCmd : public bvflow::CompoundIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMSwitchCmd);

  struct CaseLine {
    BV_MODEL_STORED
    PMFlowline branch;
    bvflow::CompiledExpression value{bve::ExprMode::kExpression};
    // The jump to the follower after this line's branch (the default branch
    // for line 0, case i for line i).
    BVE_InstrList exitCode;
  };

  // Expression "0", a bare default branch and no cases: loading fills them.
  PMSwitchCmd();
  // Expression "0", a default branch and one case "1", their BEGIN and END
  // named for the macro.
  explicit PMSwitchCmd(const std::wstring& macroName);
  // The given expression; the case "1" only when asked for.
  PMSwitchCmd(const std::wstring& expression, const std::wstring& macroName, bool withFirstCase);
  ~PMSwitchCmd() override;

  PMFlowline& GetDefaultBranch() { return m_default; }
  void SetExpression(const std::wstring& text) { m_expression.Check(text); }
  std::wstring GetExpressionText() const { return m_expression.GetText(); }
  int32_t GetCaseCount() const { return int32_t(m_cases.size()); }
  // Index outside 0..count-1: std::invalid_argument.
  PMFlowline* GetCaseBranch(int32_t index) const;
  std::wstring GetCaseValue(int32_t index) const;
  // A new last case with its own branch; returns the branch.
  PMFlowline* AddCase(const std::wstring& value);
  // Makes the listed cases the case list, in order: an entry with the index
  // of an existing case keeps that case's branch, one with -1 gets a new
  // empty branch; each takes its value. Cases not listed are deleted with
  // their branches.
  void RebuildCases(const std::vector<std::pair<int32_t, std::wstring>>& cases);
  // True when the text would be refused as a further case value: checked
  // together with every case value, one of them is empty, no constant, or
  // equal to another.
  bool CheckCaseValue(const std::wstring& text);
  const BVE_InstrList& HeadCode() const { return m_headCode; }
  const BVE_InstrList& ExitCode(int32_t line) const { return m_cases.at(size_t(line))->exitCode; }

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "switch"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override;
  void GetBranchCaptions(const void* skip, std::wstring& text, int32_t indent, int32_t index) override;
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  bool GetValidatorData(bvflow::FieldChecks& checks) override;
  bool ApplyValidatorData(bvflow::FieldChecks& checks) override;
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override {}
  bool ReleasesHeldCodeOnly() const override { return typeid(*this) == typeid(PMSwitchCmd); }
  bool EditProperties(void* parent, int32_t extra) override;
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  int32_t GetBranchCount() const override { return GetCaseCount() + 1; }
  PMFlowline* GetBranch(int32_t index) const override;
  void RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) override;
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) override;
  void CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage) override;
  std::wstring GetClassName() const override { return L"PMSwitchCmd"; }
  int32_t GetTypeId() const override { return kIconSwitch; }
  std::wstring GetCCodeFragment(int32_t, int32_t) const override { return {}; }
  std::wstring GetPseudoCodeFragment(int32_t, int32_t) const override { return {}; }

  std::wstring GetCHeader(int32_t indent) const;
  std::wstring GetPseudoHeader(int32_t indent) const;

 protected:
  uint32_t DefaultTitleId() const override;

 private:
  BVE_InstrList& HeadList() override { return m_headCode; }
  BVE_InstrList& ExitList(int32_t index) override { return m_cases[size_t(index)]->exitCode; }
  void EnterBranch(int32_t index, PMFlowline& branch, const BVE_InstrList& list, uint32_t headStart) override;
  // Aims the head's tests that still wait for their branches.
  void AimWaitingTests();
  void Init();
  CaseLine& NewCase(const std::wstring& value);
  void SerializeBranches(CBvArchive& archive);

  std::wstring m_ownerName;
  PMFlowline m_default;
  std::vector<std::unique_ptr<CaseLine>> m_cases;
  bvflow::CompiledExpression m_expression{bve::ExprMode::kExpression};
  BVE_InstrList m_headCode;
  // Where the head's first case test stands in it while the tests' jumps
  // wait to be aimed, as their branches are reached when the code is
  // appended; kNoCaseJumps otherwise.
  static constexpr uint32_t kNoCaseJumps = UINT32_MAX;
  uint32_t m_caseJumps = kNoCaseJumps;
};

namespace bvflow {

// What the switch's properties dialog shows and edits: title, comment, the
// expression and one line per case. Lines below the case count stand for
// the existing cases in order, later lines for new ones; only the kept lines
// stay. OK puts everything on the switch, Cancel changes nothing.
class SwitchPropertiesModel {
 public:
  // The dialog offers this many case rows.
  static constexpr size_t kRows = 10;

  struct CaseLine {
    std::wstring value;
    bool keep = true;
    bool hasIcons = false;  // its branch holds icons: the dialog keeps it
  };

  explicit SwitchPropertiesModel(PMSwitchCmd& icon);

  std::wstring title;
  std::wstring comment;
  std::wstring expression;
  std::vector<CaseLine> lines;

  bool Finish(bool ok);

 private:
  PMSwitchCmd& m_icon;
  size_t m_caseCount;
};

}  // namespace bvflow
