// One simulation run of the open project (PMExecContext): it compiles every
// macro of the panel into its engine, pushes the frame of "Main", keeps the
// run's state bits (halted, running, running to a target icon), executes one
// step per call of the simulation task, marks the icon at which execution
// stands and patches breakpoints into the compiled instructions.
//
// PMExeFlowCompile is the walk that compiles, appends, finishes, marks and
// releases the icons' code, macro by macro, in passes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flowchart/model/modelservices.h"
#include "flowchart/model/treeman.h"
#include "flowchart/sim/execcore.h"
#include "flowchart/sim/simtask.h"

class PMCommand;
class PMFlowline;
class PMExecContext;

namespace bve {
class ComponentView;
}

namespace bvsim {

// The document's copy of the engine's step count, with the number of times
// it wrapped; the device view reads it.
struct StepRecord {
  std::atomic<uint32_t> stepCount{0};
  std::atomic<uint32_t> wraps{0};
};

// The links a run of the document's program reaches (ProjectDocument::
// GetRunLinks); none that the document does not give.
PMExecLinks RunLinksOf(bvflow::ProjectDocument& document);

// The text of the error entry of a project that has no macro "Main".
inline constexpr const wchar_t* kNoMainMacroText = L"The program has no macro \"Main\" to run";

}  // namespace bvsim

namespace bvflow {

// Where the code of a compound icon that a compile appends branch by branch
// stands (see PMCommand::EnteringBranch): the icon, where its head starts in
// the list and where its exit jumps go, whether the compile has entered its
// branches in their order, the branches appended, and the answer of the
// last icon appended.
struct BranchAppend {
  const PMCommand* icon = nullptr;  // null: none is appended so
  uint32_t headStart = 0;
  PMCommand* follower = nullptr;
  bool atEnd = false;
  bool ok = true;
  bool inOrder = true;
  int32_t appended = 0;
};

// The compile's state as icons see it while they compile and append their
// code: the engine the code is compiled for.
class CompileContext {
 public:
  virtual ~CompileContext() = default;
  virtual BVE_Core* Engine() const = 0;
  // The state of the icon appended branch by branch, for a compile that
  // tells icons as it enters their branches; null for one that does not.
  BranchAppend* SteppedAppend() const { return m_stepped; }
  // Told by an icon as a list of its own starts to hold code that its
  // ReleaseCode gives back (+1), and as that code goes on into its macro's
  // list (-1) (see PMCommand::ReleasesHeldCodeOnly).
  virtual void NoteHeldCode(int32_t /*delta*/) {}

 protected:
  BranchAppend* m_stepped = nullptr;
};

// The running simulation as icons see it when they are marked.
class ExecContext {
 public:
  virtual ~ExecContext() = default;
  // Whether the current-execution mark stands at the end of the icon.
  virtual bool CurrentAtEnd() const = 0;
};

}  // namespace bvflow

// The next icon at which a step stops, starting at `icon` with `atEnd` (or
// at the flowline's owner icon, at its end, when no icon is given): the
// first step target, following each flowline to its end and then the icon
// that owns it. Null at the end of a macro.
PMCommand* FindNextStop(PMFlowline* flowline, PMCommand* icon, bool& atEnd);

// Which macros of a compiled program its close still walks to release their
// icons' code, by their place among the project's macros, with a key of
// that list of macros (its count and addresses): a list changed since the
// compile is walked whole, and so is every macro by a plan made by no
// compile.
struct PMReleasePlan {
  // A bit for each macro, set where the walk visits it; none (and no heap
  // block) while no macro is visited.
  std::unique_ptr<uint64_t[]> walk;
  size_t count = 0;
  uint64_t key = 0;
  bool made = false;

  bool Walks(size_t place) const { return walk && ((walk[place / 64] >> (place % 64)) & 1u); }
  void SetWalks(size_t place) {
    if (!walk) walk = std::make_unique<uint64_t[]>((count + 63) / 64);
    walk[place / 64] |= uint64_t(1) << (place % 64);
  }
};

class PMExeFlowCompile : public PMCmdTreeMan, public bvflow::CompileContext {
 public:
  enum Pass : int32_t { kCompile = 0, kAppend = 1, kFinish = 2, kMarkBreakpoints = 3, kRelease = 4 };

  PMExeFlowCompile() = default;

  // Compiles every macro of the project (passes 0 to 3); false when a walk
  // stopped. Failures are counted (FailureCount) and the first failing icon
  // is kept; panel icons' errors go into the document's error list.
  bool CompileAll(BVE_Core* engine, bvflow::ProjectDocument* document);
  // Releases the code of every macro's icons but those of the macros the
  // plan of their compile does not walk (a plan made by no compile walks
  // them all).
  bool ReleaseAll(BVE_Core* engine, bvflow::ProjectDocument* document, const PMReleasePlan& plan);
  bool CompileMacro(BVE_Core* engine, PMFlowline* flowline, bvflow::ProjectDocument* document = nullptr);
  bool ReleaseMacro(BVE_Core* engine, PMFlowline* flowline);

  // Whether pass 3 marks the breakpoints that icons carry. Off by default:
  // breakpoints stored in a project's icons do not stop a run that starts;
  // those set during the run are marked by PMExecContext::SetBreakpoint.
  void SetMarkBreakpoints(bool on) { m_markBreakpoints = on; }

  // Tells the compile that the engine's macro records were made from the
  // macros' flowlines right before it, none renamed since: a record a
  // flowline owns then carries the flowline's name. Where no two records
  // share a name, each macro's record is then found by its owner, trying
  // the record after the last one found first (the records are made in the
  // order the macros compile), rather than by its name.
  void SetRecordsJustMade(bool on) { m_recordsJustMade = on; }

  uint32_t FailureCount() const { return m_failures; }
  PMCommand* FirstFailingIcon() const { return m_firstFailing; }
  BVE_Core* Engine() const override { return m_engine; }
  void NoteHeldCode(int32_t delta) override { m_heldCode += delta; }
  // The plan of the release of what CompileAll compiled: a macro whose
  // icons all release only code they said they hold, none of which they
  // still hold, is left out of the walk (its icons are not visited again).
  // Meaningful after a compile without failures.
  PMReleasePlan TakeReleasePlan() { return std::move(m_plan); }

  int32_t VisitFlowline(PMFlowline* flowline) override;
  int32_t VisitIcon(PMCommand* icon) override;
  void StoppedAt(PMCommand* icon) override;

 private:
  // Runs one pass over every macro (all) or one flowline.
  bool RunPass(int32_t pass, bool all, PMFlowline* flowline, bool enterBranches);
  bool Compile(bool all, PMFlowline* flowline);
  // Every pass of the compile over one macro (null: none).
  bool CompileOne(PMFlowline* flowline);
  // The engine's macro record for the macro named like the flowline.
  BVE_Macro* MacroFor(const PMFlowline* flowline) const;
  // The position of that record in the engine's table, for the macro about
  // to compile (see SetRecordsJustMade), or -1.
  int32_t RecordToCompile(const PMFlowline* flowline);
  void Fail(PMCommand* icon, const std::wstring& error);
  void MarkBreakpoints(PMCommand* icon);
  // Appends the code of the icon waiting (if any) to the list being filled.
  void AppendPending();
  // Starts filling the macro's list (none without a record) anew.
  void OpenList(BVE_Macro* macro, const PMFlowline* flowline);

  bvflow::ProjectDocument* m_document = nullptr;
  BVE_Core* m_engine = nullptr;
  BVE_InstrList* m_list = nullptr;
  // The record of the flowline being appended and finished, once found.
  BVE_Macro* m_record = nullptr;
  const PMFlowline* m_recordOf = nullptr;
  // The icon of that flowline compiled last, whose code the list takes in
  // once its branches are compiled too (see CompileOne).
  PMCommand* m_pending = nullptr;
  int32_t m_pass = kCompile;
  bool m_markBreakpoints = false;
  bool m_recordsJustMade = false;
  // The position in the engine's table of macros of the record tried first
  // for the next macro (see SetRecordsJustMade).
  size_t m_nextRecord = 0;
  PMCommand* m_firstFailing = nullptr;
  uint32_t m_failures = 0;
  // Of the macro being compiled: the balance of code its icons hold
  // (NoteHeldCode), and whether one of them may release other things.
  int64_t m_heldCode = 0;
  // The pending icon's code appended as its branches are entered, the
  // branches of it entered so far, and the icons compiled since it was and
  // in all.
  bvflow::BranchAppend m_branchAppend;
  int32_t m_pendingBranches = 0;
  uint64_t m_pendingFrom = 0;
  uint64_t m_compiledIcons = 0;
  bool m_releaseOther = false;
  PMReleasePlan m_plan;
};

// Marks (on) or clears the break mark of the first instruction of a range.
void MarkInstructionBreak(BVE_InstrList& list, const BVE_InstrRange& range, bool on);

class PMExecContext : public bvsim::RunContext, public bvflow::ExecContext {
 public:
  static constexpr uint32_t kHalted = 1, kRunning = 2, kRunningToTarget = 4;
  // At most this many instructions run in a step while halted: enough to
  // finish the icon at hand.
  static constexpr uint32_t kHaltedStepBudget = 1000;
  // A step of a freely running program runs budget after budget for at
  // most this long.
  static constexpr uint32_t kFreeStepSliceMs = 10;

  explicit PMExecContext(bvflow::ProjectDocument* document);
  ~PMExecContext() override;
  PMExecContext(const PMExecContext&) = delete;
  PMExecContext& operator=(const PMExecContext&) = delete;

  // Non-null when the run is refused: the first icon whose compile failed.
  // A program without "Main" is refused too (Refused() true, no icon).
  PMCommand* FirstFailingIcon() const { return m_firstFailing; }
  bool Refused() const { return m_refused; }
  uint32_t FailureCount() const { return m_failures; }

  // ---- state bits ------------------------------------------------------------
  void Halt();
  void SetRunning(bool on);
  void Continue();
  uint32_t StateBits() const { return m_bits.load(); }
  bool IsHalted() const override { return m_bits.load() & kHalted; }

  // ---- RunContext ------------------------------------------------------------
  PMExecCore& Engine() override { return m_engine; }
  bool Step(uint32_t budget, bool& breakpointHit) override;
  bool StepExactly(uint32_t budget, bool& breakpointHit) override;
  void SetWaitsEndSteps(bool on) override { m_waitsEndSteps.store(on); }
  bool TakeWaitEnd(int64_t& until) override { return m_engine.TakeWaitEnd(until); }
  void SetWaitWake(bvsim::WaitWake* wake) override { m_engine.SetWaitWake(wake); }
  uint32_t StepCount() const { return m_stepCount.load(); }

  // ---- stepping and the current-icon mark -----------------------------------
  void StepToNext();
  void StepOver();
  void UpdateCurrentIcon(bool force);
  void MarkIcon(PMCommand* icon, bool atEnd);
  PMCommand* CurrentIcon() const { return m_currentIcon; }
  bool CurrentAtEnd() const override { return m_currentAtEnd; }
  bve::MacroDefinition* CurrentMacro() const { return m_currentMacro; }

  // ---- breakpoints -----------------------------------------------------------
  void SetBreakpoint(PMCommand* icon, bool atEnd, bool on);
  // The same marking for the range that the instruction list `key` (a
  // command's own list, merged into the macro's) recorded in the list of the
  // icon's macro.
  void SetBreakpointByKey(PMCommand* icon, const BVE_InstrList* key, bool on);

 private:
  // Step's work; a free run goes on for `sliceMs` (0: only the budget).
  bool StepFor(uint32_t budget, uint32_t sliceMs, bool& breakpointHit);
  // Changes the bits under the scope locks and sets the run-to icon.
  void ChangeBits(uint32_t set, uint32_t clear, bve::CountedCommand* runTo);
  // The icon whose range holds the position of the engine's top frame, or of
  // its scope frame (the macro being viewed); null: none.
  enum Frame { kTopFrame, kScopeFrame };
  PMCommand* IconAt(Frame frame, bool* atEnd);
  void ClearMark();
  void SetMark(PMCommand* icon, bool atEnd);

  PMExecCore m_engine;
  bvflow::ProjectDocument* m_document;
  PMCommand* m_firstFailing = nullptr;
  uint32_t m_failures = 0;
  bool m_refused = false;
  bool m_rootAdded = false;
  PMReleasePlan m_releasePlan;
  std::atomic<uint32_t> m_bits{0};
  std::atomic<bool> m_waitsEndSteps{false};
  bool m_inStep = false;
  std::atomic<uint32_t> m_stepCount{0};
  PMCommand* m_currentIcon = nullptr;
  bool m_currentAtEnd = false;
  bve::MacroDefinition* m_currentMacro = nullptr;
};
