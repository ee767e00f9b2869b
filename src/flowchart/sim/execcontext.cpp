#include "flowchart/sim/execcontext.h"

#include <algorithm>
#include <utility>

#include "expression/compiler/threadengine.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/textroom.h"

// ---- stepping targets -------------------------------------------------------------

PMCommand* FindNextStop(PMFlowline* flowline, PMCommand* icon, bool& atEnd) {
  PMCommand* c = icon;
  bool end = atEnd;
  PMFlowline* f = icon ? icon->GetFlowline() : flowline;
  if (!c) {
    c = f ? f->GetParent() : nullptr;
    end = true;
    f = c ? c->GetFlowline() : nullptr;
  }
  while (c) {
    for (; c; c = c->GetNext(), end = false)
      if (c->IsStepTarget(end)) {
        atEnd = end;
        return c;
      }
    // The flowline has ended: go on at the end of the icon that owns it.
    c = f ? f->GetParent() : nullptr;
    end = true;
    f = c ? c->GetFlowline() : nullptr;
  }
  return nullptr;
}

void MarkInstructionBreak(BVE_InstrList& list, const BVE_InstrRange& range, bool on) {
  if (range.start < 0 || range.length == 0 || uint32_t(range.start) >= list.GetLength()) return;
  BVE_Instr* first = list.Get(uint32_t(range.start));
  first->stopStamp = -1;
  first->breakFlags = on ? 2u : 0u;
}

namespace {

// Holds the event dispatcher's lock, then the component tree's, for the
// scope's life; released in reverse order.
class TreeLocks {
 public:
  explicit TreeLocks(bvflow::ProjectDocument& document) : m_document(document) {
    m_document.LockDispatcher();
    m_document.LockComponentTree();
  }
  ~TreeLocks() {
    m_document.UnlockComponentTree();
    m_document.UnlockDispatcher();
  }
  TreeLocks(const TreeLocks&) = delete;
  TreeLocks& operator=(const TreeLocks&) = delete;

 private:
  bvflow::ProjectDocument& m_document;
};

// The position of the flowline's record in the table, by the flowline's
// name, or -1.
int32_t FindMacroIndex(const BVE_ObjPtrs<BVE_Macro>& macros, const PMFlowline* flowline) {
  if (!flowline) return -1;
  // The name is looked up from room the thread keeps.
  thread_local std::wstring room;
  bvflow::TextRoom name(room);
  flowline->GetNameText().AppendTo(name.Text());
  return macros.FindName(name.Text());
}

BVE_Macro* FindMacroRecord(BVE_Core& engine, const PMFlowline* flowline) {
  BVE_ObjPtrs<BVE_Macro>& macros = engine.Innermost().macros;
  const int32_t i = FindMacroIndex(macros, flowline);
  return i < 0 ? nullptr : macros.Get(size_t(i));
}

// Calls `visit` on each of the project's macros, in their order or from the
// last to the first, while it answers true; false when it answered false.
// Each macro is made a flowline as it is reached, together with its visit,
// rather than in a pass over all of them before (a program of many macros
// would find the first ones gone from the cache again by the time it visits
// them).
//
// `visit` is given the macro's place in the list too; `before(list)` is
// called with the list first, and `wanted(place)` leaves out a macro (before
// it is read) where it answers false.
template <class Before, class Wanted, class F>
bool EachProjectMacro(bool fromLast, Before&& before, Wanted&& wanted, F&& visit) {
  const bve::ComponentView* root = bve::PanelRoot();
  if (!root) return true;
  const std::vector<bve::MacroDefinition*> macros = root->GetFlowlines();
  before(macros);
  const size_t n = macros.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t place = fromLast ? n - 1 - k : k;
    if (!wanted(place)) continue;
    if (auto* f = dynamic_cast<PMFlowline*>(macros[place]))
      if (!visit(f, place)) return false;
  }
  return true;
}

// The key of a list of macros that a release plan is kept for: its count
// and the addresses in their order, mixed.
uint64_t MacroListKey(const std::vector<bve::MacroDefinition*>& macros) {
  uint64_t key = macros.size() * 0x9E3779B97F4A7C15ull;
  for (const bve::MacroDefinition* m : macros) {
    key ^= uint64_t(reinterpret_cast<uintptr_t>(m));
    key *= 0xBF58476D1CE4E5B9ull;
    key ^= key >> 31;
  }
  return key;
}

}  // namespace

// ---- the compile walk -------------------------------------------------------------

BVE_Macro* PMExeFlowCompile::MacroFor(const PMFlowline* flowline) const {
  return m_engine ? FindMacroRecord(*m_engine, flowline) : nullptr;
}

int32_t PMExeFlowCompile::RecordToCompile(const PMFlowline* flowline) {
  if (!m_engine || !flowline) return -1;
  BVE_ObjPtrs<BVE_Macro>& macros = m_engine->Innermost().macros;
  // With every name the table's once, the record the flowline owns is the
  // one its name finds: the macro's name is neither built nor looked up
  // (a program of many macros would find the index and the names gone
  // from the cache by now), and the record is the next one made.
  if (m_recordsJustMade && macros.NamesDistinct() && m_nextRecord < macros.GetCount() &&
      macros.Get(m_nextRecord)->owner == flowline)
    return int32_t(m_nextRecord++);
  const int32_t i = FindMacroIndex(macros, flowline);
  if (i >= 0) m_nextRecord = size_t(i) + 1;
  return i;
}

bool PMExeFlowCompile::RunPass(int32_t pass, bool all, PMFlowline* flowline, bool enterBranches) {
  m_pass = pass;
  m_list = nullptr;
  return all ? WalkAll(nullptr, !enterBranches) : Walk(flowline, !enterBranches);
}

bool PMExeFlowCompile::Compile(bool all, PMFlowline* flowline) {
  m_failures = 0;
  m_firstFailing = nullptr;
  if (m_document) m_document->ClearErrors();
  if (!all) return CompileOne(flowline);
  // Every pass runs over one macro before the next macro starts: its icons
  // and its code are then still at hand for the later passes, where a pass
  // over the whole program would find them gone from the cache again.
  m_plan = PMReleasePlan();
  return EachProjectMacro(
      false,
      [this](const std::vector<bve::MacroDefinition*>& macros) {
        m_plan.count = macros.size();
        m_plan.key = MacroListKey(macros);
        m_plan.made = true;
      },
      [](size_t) { return true; },
      [this](PMFlowline* macro, size_t place) {
        m_heldCode = 0;
        m_releaseOther = false;
        if (!CompileOne(macro)) return false;
        if (m_releaseOther || m_heldCode != 0) m_plan.SetWalks(place);
        return true;
      });
}

namespace {
// Icons compiled in the branches of a compound icon of a macro's own
// flowline past which the icon is told as the compile enters each further
// branch (a few icons' code is still at hand when the icon is appended
// whole).
constexpr uint64_t kStepAfterIcons = 32;
}  // namespace

bool PMExeFlowCompile::CompileOne(PMFlowline* flowline) {
  // The compile walk appends each icon of the macro's own flowline to the
  // macro's list as soon as the icon and its branches are compiled (when it
  // comes to the next such icon, and after the last): the icon's code and
  // its part of the model are then still at hand, where a second walk over
  // a long macro would find them gone from the cache. The icons compile in
  // the same order as ever, and each one's code is appended after every
  // icon before it was compiled and appended. A compound icon whose
  // branches hold more than a few icons may append the code of its head and
  // of each branch as the walk goes on into its next branch (EnteringBranch),
  // while that code is at hand: a switch of many cases would find the first
  // cases' code gone from the cache by the time the walk comes to the next
  // icon.
  m_recordOf = flowline;
  m_branchAppend = bvflow::BranchAppend();
  m_stepped = &m_branchAppend;
  const int32_t index = RecordToCompile(flowline);
  m_record = index < 0 ? nullptr : m_engine->Innermost().macros.Get(size_t(index));
  m_pending = nullptr;
  bool walked;
  {
    ThreadEngineScope scope(m_engine);
    // The statements of the macro's icons find its record as it was found
    // here (while the table does not change).
    struct OwnRecordScope {
      bve::OwnMacroRecord saved = bve::t_ownMacroRecord;
      ~OwnRecordScope() { bve::t_ownMacroRecord = saved; }
    } own;
    if (m_record) {
      const BVE_ObjPtrs<BVE_Macro>& macros = m_engine->Innermost().macros;
      bve::t_ownMacroRecord = {flowline, &macros, macros.Version(), size_t(index)};
    } else {
      bve::t_ownMacroRecord = {};
    }
    walked = RunPass(kCompile, false, flowline, true);
    if (walked && m_list) AppendPending();
  }
  const bool joined = m_list != nullptr;
  m_list = nullptr;
  if (!walked) {
    m_recordOf = nullptr;
    return false;
  }
  // A record that only the compile made is appended to by a walk of its
  // own.
  if (!joined) m_record = MacroFor(flowline);
  const bool appended =
      (joined || RunPass(kAppend, false, flowline, false)) && RunPass(kFinish, false, flowline, false);
  m_recordOf = nullptr;
  if (!appended) return false;
  // Without breakpoints to mark the pass has nothing to do.
  return !m_markBreakpoints || RunPass(kMarkBreakpoints, false, flowline, true);
}

void PMExeFlowCompile::AppendPending() {
  PMCommand* icon = std::exchange(m_pending, nullptr);
  if (icon && m_list) icon->AppendCode(this, *m_list);
}

namespace {
// The instructions a macro's list reserves for each of its icons at first.
constexpr uint64_t kEntriesPerIcon = 12;
}  // namespace

void PMExeFlowCompile::OpenList(BVE_Macro* macro, const PMFlowline* flowline) {
  m_list = macro ? &macro->list : nullptr;
  if (!m_list) return;
  // (The ranges of an earlier compile go with its code: the icons' lists
  // are recorded anew, where they now lie.)
  m_list->ClearWithRanges();
  // Room for a range of each icon of the macro, and for the code of a
  // statement or two of each, from the start: a long macro's list is not
  // grown and copied as it takes the icons' code in (an array found short
  // grows as the code comes; Link cuts it to its size).
  const auto icons = uint64_t(std::max(flowline->GetSafeIdMap().GetCount(), 0));
  m_list->ReserveForMerges(icons * kEntriesPerIcon, icons + 1);
}

bool PMExeFlowCompile::CompileAll(BVE_Core* engine, bvflow::ProjectDocument* document) {
  m_engine = engine;
  m_document = document;
  return Compile(true, nullptr);
}

bool PMExeFlowCompile::CompileMacro(BVE_Core* engine, PMFlowline* flowline,
                                    bvflow::ProjectDocument* document) {
  m_engine = engine;
  m_document = document;
  return Compile(false, flowline);
}

bool PMExeFlowCompile::ReleaseAll(BVE_Core* engine, bvflow::ProjectDocument* document, const PMReleasePlan& plan) {
  m_engine = engine;
  m_document = document;
  ThreadEngineScope scope(m_engine);
  // From the last macro to the first: a program is closed from its first
  // macro on, whose icons this pass then leaves the latest touched.
  m_pass = kRelease;
  m_list = nullptr;
  // The macros the plan leaves out are not read at all (a closing program
  // of many macros finds most of them gone from the cache by now).
  bool planned = false;
  return EachProjectMacro(
      true,
      [&](const std::vector<bve::MacroDefinition*>& macros) {
        planned = plan.made && plan.count == macros.size() && plan.key == MacroListKey(macros);
      },
      [&](size_t place) { return !planned || plan.Walks(place); },
      [this](PMFlowline* macro, size_t) { return Walk(macro, false); });
}

bool PMExeFlowCompile::ReleaseMacro(BVE_Core* engine, PMFlowline* flowline) {
  m_engine = engine;
  ThreadEngineScope scope(m_engine);
  return RunPass(kRelease, false, flowline, true);
}

int32_t PMExeFlowCompile::VisitFlowline(PMFlowline* flowline) {
  switch (m_pass) {
    case kCompile:
      if (flowline == m_recordOf && m_record) {
        OpenList(m_record, flowline);
      } else if (m_pending && flowline->GetParent() == m_pending) {
        const int32_t entered = m_pendingBranches++;
        if (m_list && m_compiledIcons - m_pendingFrom > kStepAfterIcons)
          m_pending->EnteringBranch(this, *m_list, *flowline, entered);
      }
      return kContinue;
    case kAppend:
      OpenList(flowline == m_recordOf ? m_record : MacroFor(flowline), flowline);
      return kContinue;
    case kFinish:
      if (BVE_Macro* macro = flowline == m_recordOf ? m_record : MacroFor(flowline)) macro->list.Link();
      return kSkip;
    default: return kContinue;
  }
}

int32_t PMExeFlowCompile::VisitIcon(PMCommand* icon) {
  // Asked only by the passes that skip such icons: the release pass goes
  // through every icon of a closing program and reads no more of each than
  // it frees.
  const auto skipped = [icon] { return !icon->IsStepTarget(false) || icon->GetFlag(kFlagDisabled, 0); };
  // Whether the release of the icon (a group's is not asked) gives back no
  // more than the code the icon tells of.
  const auto releasesHeldOnly = [icon] {
    return icon->ReleasesHeldCodeOnly() || icon->GetTypeId() == kIconGroup;
  };
  switch (m_pass) {
    case kCompile: {
      if (skipped()) {
        // The release walk visits the icons of its branches, which this
        // walk does not.
        if (!releasesHeldOnly() || icon->GetBranchCount() > 0) m_releaseOther = true;
        return kSkip;
      }
      if (!releasesHeldOnly()) m_releaseOther = true;
      // The icon before one of the macro's own flowline is complete, with
      // its branches: its code goes to the list.
      if (m_list && icon->GetFlowline() == m_recordOf) {
        AppendPending();
        m_pending = icon;
        m_pendingBranches = 0;
        m_pendingFrom = m_compiledIcons;
      }
      ++m_compiledIcons;
      std::wstring error;
      if (!icon->CompileCode(this, error)) Fail(icon, error);
      return kContinue;
    }
    case kAppend:
      if (skipped()) return kSkip;
      if (m_list) icon->AppendCode(this, *m_list);
      return kContinue;
    case kMarkBreakpoints:
      if (m_markBreakpoints) MarkBreakpoints(icon);
      return kContinue;
    case kRelease:
      if (icon->GetTypeId() != kIconGroup) icon->ReleaseCode(this);
      return kContinue;
    default: return kContinue;
  }
}

void PMExeFlowCompile::StoppedAt(PMCommand* icon) { Fail(icon, std::wstring()); }

void PMExeFlowCompile::Fail(PMCommand* icon, const std::wstring& error) {
  ++m_failures;
  if (!m_firstFailing) m_firstFailing = icon;
  if (!m_document || !m_engine) return;
  // Failures inside a component's macros are counted only.
  const bve::ComponentView* top = m_engine->Innermost().component;
  if (top && top != bve::PanelRoot()) return;
  if (bvsim::RunErrorList* errors = bvsim::RunLinksOf(*m_document).errors) errors->AddEntry(icon, error);
}

void PMExeFlowCompile::MarkBreakpoints(PMCommand* icon) {
  BVE_Macro* macro = MacroFor(icon->GetMacro());
  if (!macro) return;
  for (int32_t part = 0; part < 2; ++part) {
    const BVE_InstrRange r = macro->list.GetCommandRange(icon, part);
    MarkInstructionBreak(macro->list, r, icon->GetFlag(kFlagBreakpoint, part));
  }
}

// ---- the run ----------------------------------------------------------------------

PMExecLinks bvsim::RunLinksOf(bvflow::ProjectDocument& document) {
  PMExecLinks links;
  document.GetRunLinks(links);
  return links;
}

PMExecContext::PMExecContext(bvflow::ProjectDocument* document)
    : m_engine(this, bvsim::RunLinksOf(*document)), m_document(document) {
  m_engine.Reset(bve::PanelRoot(), true);

  PMExeFlowCompile compile;
  compile.SetRecordsJustMade(true);
  const bool compiled = compile.CompileAll(&m_engine, document);
  m_failures = compile.FailureCount();
  if (!compiled || m_failures) {
    m_firstFailing = compile.FirstFailingIcon();
    m_refused = true;
    return;
  }
  m_releasePlan = compile.TakeReleasePlan();

  {
    TreeLocks locks(*document);
    bve::ComponentView* root = m_engine.BoundComponent();
    // A program that calls the simulation API, or a panel that binds events,
    // runs in the panel's own scope.
    const bool panelScope = document->PanelBindsEvents() || m_engine.OwnGlobals().callsApi;
    BVE_Core* panelRuntime = root && panelScope ? root->GetRuntime() : nullptr;
    if (panelRuntime && panelRuntime != &m_engine) {
      m_engine.PushScope(panelRuntime, false);
      m_engine.SetViewScopeDepth(1);
    }
    document->AddCollectionRoot(&m_engine, m_engine.BaseScopeDepth() ? 0 : 1);
    m_rootAdded = true;
  }

  // The program starts in "Main"; without it the run is refused with an
  // entry in the error list rather than started with no frame.
  BVE_Globals* base = m_engine.GlobalsAt(m_engine.BaseScopeDepth());
  const int32_t main = base ? base->macros.FindName(L"Main") : -1;
  bve::MacroDefinition* flowline = main < 0 ? nullptr : base->macros.Get(size_t(main))->owner;
  if (!flowline) {
    m_refused = true;
    if (bvsim::RunErrorList* errors = m_engine.Links().errors)
      errors->AddEntry(nullptr, bvsim::kNoMainMacroText);
    return;
  }
  // The engine is a collection root by now: its frames change only under
  // the scope lock the collector marks them under.
  BVE_ScopeLock hold(&m_engine);
  m_engine.CallMacro(m_engine.BaseScopeDepth(), flowline);
}

PMExecContext::~PMExecContext() {
  {
    TreeLocks locks(*m_document);
    if (m_rootAdded) m_document->RemoveCollectionRoot(&m_engine);
    // The engine's records go before the icons' code is released, while the
    // last ones the compile made are still in the cache.
    m_engine.Clear();
    PMExeFlowCompile release;
    release.ReleaseAll(&m_engine, m_document, m_releasePlan);
  }
  m_engine.SetViewScopeDepth(0);
  UpdateCurrentIcon(true);
}

void PMExecContext::ChangeBits(uint32_t set, uint32_t clear, bve::CountedCommand* runTo) {
  BVE_ScopeLock hold(&m_engine);
  m_bits.store((m_bits.load() & ~clear) | set);
  m_engine.SetRunTo(runTo);
  // A task asleep in a wait of the program looks at the new state at once.
  m_engine.WakeWaiter();
}

void PMExecContext::Halt() { ChangeBits(kHalted, kRunningToTarget, nullptr); }

void PMExecContext::SetRunning(bool on) {
  if (on)
    ChangeBits(kRunning, kRunningToTarget, nullptr);
  else
    ChangeBits(0, kRunning | kRunningToTarget, nullptr);
}

void PMExecContext::Continue() { ChangeBits(0, kHalted | kRunningToTarget, nullptr); }

bool PMExecContext::Step(uint32_t budget, bool& breakpointHit) {
  return StepFor(budget, kFreeStepSliceMs, breakpointHit);
}

bool PMExecContext::StepExactly(uint32_t budget, bool& breakpointHit) {
  return StepFor(budget, 0, breakpointHit);
}

bool PMExecContext::StepFor(uint32_t budget, uint32_t sliceMs, bool& breakpointHit) {
  breakpointHit = false;
  if (m_inStep) return true;
  m_inStep = true;
  const uint32_t bits = m_bits.load();
  int32_t result;
  // What the last step noted of a wait belongs to that step.
  int64_t staleWait = 0;
  m_engine.TakeWaitEnd(staleWait);
  if ((bits & (kRunning | kRunningToTarget)) && !(bits & kHalted)) {
    // Budget after budget until the time slice is used up, or (when the
    // task sleeps through them) until the program waits.
    m_engine.SetWaitsEndRun(m_waitsEndSteps.load());
    result = m_engine.Run(budget, sliceMs, nullptr);
    m_engine.SetWaitsEndRun(false);
  } else {
    // Finish the icon at hand and stop before the first instruction of
    // another icon.
    const BVE_InstrList* record = nullptr;
    {
      BVE_ScopeLock hold(&m_engine);
      const BVE_VarBlock* top = m_engine.GetTopState();
      if (top && top->list && top->position < top->list->GetLength())
        record = top->list->Get(top->position)->sourceList;
    }
    result = m_engine.Run(kHaltedStepBudget, 0, record);
  }
  if (!m_document->IsSimulating()) return false;
  const bool ends = result == BVE_RUN_ENDED || result == BVE_RUN_NONE;
  if (result == BVE_RUN_BREAK) {
    breakpointHit = true;
    Halt();
  }
  m_stepCount.fetch_add(1);
  m_inStep = false;
  if (bvsim::StepRecord* record = m_document->GetStepRecord()) {
    // Immediate runs of the interface thread count steps too, under the lock.
    uint32_t now;
    {
      ScopedLock hold(m_engine.RunLock());
      now = m_engine.StepCount();
    }
    if (now < record->stepCount.load()) record->wraps.fetch_add(1);
    record->stepCount.store(now);
  }
  return !ends;
}

PMCommand* PMExecContext::IconAt(Frame frame, bool* atEnd) {
  return dynamic_cast<PMCommand*>(frame == kScopeFrame ? m_engine.CurrentCommand(atEnd)
                                                       : m_engine.CommandAt(-1, atEnd));
}

void PMExecContext::StepToNext() {
  BVE_ScopeLock hold(&m_engine);
  m_bits.store(m_bits.load() & ~kHalted);
  bool atEnd = false;
  PMCommand* icon = IconAt(kTopFrame, &atEnd);
  bool searchFromIcon = icon != nullptr;
  if (icon) {
    bool call = false, second = false;
    icon->GetCallKind(call, second);
    const int32_t type = icon->GetTypeId();
    if (type == kIconGroup || type == kIconCCode || call || second) {
      icon = IconAt(kScopeFrame, &atEnd);
      searchFromIcon = icon && (!(type == kIconGroup || type == kIconCCode) || icon->GetFlowline());
    }
  }
  PMCommand* next = nullptr;
  bool nextAtEnd = false;
  if (icon && searchFromIcon) next = FindNextStop(icon->GetFlowline(), icon->GetNext(), nextAtEnd);
  if (next) {
    m_bits.store(m_bits.load() | kRunningToTarget);
    m_engine.SetRunTo(next);
  } else {
    m_bits.store(m_bits.load() | kHalted);
    m_engine.SetRunTo(nullptr);
  }
  m_engine.WakeWaiter();
}

void PMExecContext::StepOver() {
  PMCommand* icon;
  {
    BVE_ScopeLock hold(&m_engine);
    icon = IconAt(kTopFrame, nullptr);
  }
  bool call = false, second = false;
  if (icon) icon->GetCallKind(call, second);
  if (!icon || !call || m_engine.AbortRequested())
    Halt();
  else
    StepToNext();
}

void PMExecContext::ClearMark() {
  if (m_currentIcon) m_currentIcon->SetCurrent(false, this);
  m_currentIcon = nullptr;
}

void PMExecContext::SetMark(PMCommand* icon, bool atEnd) {
  // An icon inside a collapsed group or a folded branch shows its mark on
  // the icon that collapses it.
  while (icon) {
    if (icon->IsInGroup() && icon->GetGroup())
      icon = icon->GetGroup();
    else if (icon->IsHiddenFromFold() && icon->GetEnclosingIcon())
      icon = icon->GetEnclosingIcon();
    else
      break;
  }
  m_currentIcon = icon;
  m_currentAtEnd = atEnd;
  if (icon) icon->SetCurrent(true, this);
}

void PMExecContext::UpdateCurrentIcon(bool force) {
  const uint32_t bits = m_bits.load();
  const bool running = (bits & (kRunning | kRunningToTarget)) != 0;
  if (!force && !(bits & kHalted) && running) return;
  bool atEnd = false;
  PMCommand* icon;
  {
    BVE_ScopeLock hold(&m_engine);
    icon = IconAt(kScopeFrame, &atEnd);
    m_currentMacro = m_engine.CurrentFlowline();
  }
  ClearMark();
  if ((bits & kHalted) || !running) SetMark(icon, atEnd);
  m_document->RepaintView();
}

void PMExecContext::MarkIcon(PMCommand* icon, bool atEnd) {
  if (icon == m_currentIcon && atEnd == m_currentAtEnd) return;
  ClearMark();
  SetMark(icon, atEnd);
}

void PMExecContext::SetBreakpoint(PMCommand* icon, bool atEnd, bool on) {
  if (!icon) return;
  BVE_ScopeLock hold(&m_engine);
  BVE_Macro* macro = FindMacroRecord(m_engine, icon->GetMacro());
  if (!macro) return;
  MarkInstructionBreak(macro->list, macro->list.GetCommandRange(icon, atEnd ? 1 : 0), on);
}

void PMExecContext::SetBreakpointByKey(PMCommand* icon, const BVE_InstrList* key, bool on) {
  if (!icon || !key) return;
  BVE_ScopeLock hold(&m_engine);
  BVE_Macro* macro = FindMacroRecord(m_engine, icon->GetMacro());
  if (!macro) return;
  MarkInstructionBreak(macro->list, macro->list.GetRangeByList(key), on);
}
