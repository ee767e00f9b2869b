// PMLoopCmd: the loop icon. It repeats the icons of its body: a while loop
// while its condition is not zero, an until loop until it is not zero, a
// counted loop a given number of times with a counter that starts at 0 and
// goes up by 1. While and until loops test before each pass or after it; a
// counted loop always tests before. The loop has two places where
// execution stops, its start (the head) and its end (the tail), each with
// its own breakpoint and bookmark.
//
// A counted loop without a loop variable counts in a hidden counter that
// belongs to the running call of its macro, so that a recursive call, or an
// interrupt macro calling the macro again, does not disturb the caller's
// count.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

#include "expression/machine/instrlist.h"
#include "expression/values/var.h"
#include "flowchart/icons/compiledexpr.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"

namespace bvflow {

// The name of the counter variable of a counted loop without a loop variable
// in generated C: "QVLV_LOOP" and the number (0 for a negative one).
std::wstring LoopCounterName(int32_t index);

// The program-wide loop-id counter: the start id the next loop takes.
int32_t NextLoopId();
// Sets it, for tests and generators that must reproduce ids.
void SetNextLoopId(int32_t value);

}  // namespace bvflow

class PMLoopCmd : public PMCommand {
 public:
  enum Kind : int32_t { kWhile = 0, kUntil = 1, kCounted = 2 };

  BV_DECLARE_ARCHIVE_CLASS(PMLoopCmd);

  // A bare body; loading fills and attaches it.
  PMLoopCmd();
  // A body with hidden BEGIN and END named for the macro, attached.
  explicit PMLoopCmd(const std::wstring& macroName);
  PMLoopCmd(const std::wstring& expression, const std::wstring& loopVar, bool testAtStart, int32_t kind,
            const std::wstring& macroName);
  ~PMLoopCmd() override;

  void SetExpression(const std::wstring& text) { m_expression.Check(text); }
  void SetLoopVar(const std::wstring& text) { m_loopVar.Check(text); }
  std::wstring GetExpressionText() const { return m_expression.GetText(); }
  std::wstring GetLoopVarText() const { return m_loopVar.GetText(); }
  int32_t GetLoopKind() const { return m_kind; }
  // A kind other than while, until or counted is taken as while.
  void SetLoopKind(int32_t kind);
  bool GetTestAtStart() const { return m_testAtStart; }
  void SetTestAtStart(bool on) { m_testAtStart = on; }
  PMFlowline& Body() { return m_body; }
  int32_t GetCounterIndex() const { return m_counterIndex; }
  const BVE_InstrList& HeadCode() const { return m_headCode; }
  const BVE_InstrList& TailCode() const { return m_tailCode; }

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "loop"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override;
  int32_t GetClassFlag() const override { return 1; }
  // Sub-index 0 is the start, 1 the end (breakpoint, current mark, bookmark).
  bool GetFlag(int32_t kind, int32_t qualifier) const override;
  // The third argument picks the end (kinds 0, 3 and 8).
  void SetFlag(int32_t kind, bool value, bool atEnd) override;
  void GetBranchCaptions(const void* skip, std::wstring& text, int32_t indent, int32_t index) override;
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  bool GetValidatorData(bvflow::FieldChecks& checks) override;
  bool ApplyValidatorData(bvflow::FieldChecks& checks) override;
  void SetCurrent(bool on, bvflow::ExecContext* context) override;
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override {}
  bool ReleasesHeldCodeOnly() const override { return typeid(*this) == typeid(PMLoopCmd); }
  bool IsStepTarget(bool) const override { return !GetFlag(kFlagDisabled, 0); }
  // With `useCurrent` the place the run stands at, else the reference's.
  bool GetBreakpoint(int32_t useCurrent, const bvflow::TraceItem* item) const override;
  void SetBreakpoint(bool on) override { SetBreakpoint(on, nullptr); }
  void SetBreakpoint(bool on, const bvflow::TraceItem* item);
  void ClearBreakpoint() override;
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  void NumberLoopCounters(int32_t& counter) override;
  using PMCommand::DeclareLoopCounters;
  // The C declaration of the hidden counter, appended to `output`.
  void DeclareLoopCounters(std::wstring& output) const;
  // Both work on the expression and the loop variable; the names the body's
  // icons use are collected after the loop's own.
  void RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) override;
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) override;
  void CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage) override;
  int32_t GetBranchCount() const override { return 1; }
  PMFlowline* GetBranch(int32_t index) const override;
  int32_t GetLoopId(bool atEnd) const override { return atEnd ? m_endId : m_startId; }
  // The end id is `id`, the start id the loop-id counter's value; answers
  // the counter's new value.
  int32_t AssignLoopIds(int32_t id) override;
  bool FindByLoopId(int32_t id, PMCommand*& icon) override;
  std::wstring GetClassName() const override { return L"PMLoopCmd"; }
  int32_t GetTypeId() const override { return kIconLoop; }
  std::wstring GetCCodeFragment(int32_t, int32_t) const override { return {}; }
  std::wstring GetPseudoCodeFragment(int32_t, int32_t) const override { return {}; }

  // The label: lead text (the kind) and detail text (what it tests or counts).
  void GetLabelParts(std::wstring& lead, std::wstring& detail) const;
  std::wstring GetDetailText() const;
  // The frame texts of the C code and the pseudo-code at `indent` tabs.
  std::wstring GetCHeader(int32_t indent) const;
  std::wstring GetCEnd(int32_t indent) const;
  std::wstring GetPseudoHeader(int32_t indent) const;
  std::wstring GetPseudoEnd(int32_t indent) const;

 private:
  uint32_t DefaultTitleId() const override;
  void Init();
  bool IsCounted() const { return m_kind == kCounted; }
  bool TestsAtEnd() const { return !m_testAtStart && !IsCounted(); }
  bool HasLoopVar() const { return !m_loopVar.GetText().empty(); }
  bool DesignatesEnd(const bvflow::TraceItem* item) const { return item && item->icon == this && item->mark; }
  std::wstring CounterText() const;
  // Adds the instructions that push the counter's reference.
  void AddCounterRef(BVE_InstrList& list) const;
  void WriteFrame(bvflow::SourceWriter& writer, int32_t indent, bool pseudo);

  PMFlowline m_body;
  bvflow::CompiledExpression m_expression{bve::ExprMode::kExpression};
  bvflow::CompiledExpression m_loopVar{bve::ExprMode::kTarget};
  bool m_testAtStart = true;
  int32_t m_kind = kWhile;
  bool m_atHead = true;
  // The hidden counter's key and type: each running call has its own copy.
  BVE_Var m_counter;
  BVE_InstrList m_headCode;
  BVE_InstrList m_tailCode;
  int32_t m_counterIndex = -1;
  int32_t m_startId = -1;
  int32_t m_endId = -1;
  bool m_endBreakpoint = false;
  bool m_endBookmark = false;
};
