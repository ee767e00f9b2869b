#include "flowchart/sim/execcore.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "base/text/convert.h"
#include "base/text/numbers.h"
#include "device/chipstate.h"
#include "device/portref.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "flowchart/sim/notices.h"
#include "uiseam/texts.h"

namespace {

// Pending and enable bits of the engine's interrupt words.
constexpr uint32_t kPendPorts = 1;
constexpr uint32_t kPendAnalogue = 2;
constexpr uint32_t kPendFirings = 4;

constexpr uint32_t kNoIndex = 4095;

// The channel of an analogue input's value text (a decimal number, low 12
// bits); false when the text does not start with one.
bool ChannelOfText(const std::wstring& text, uint32_t& channel) {
  const std::string narrow = Utf16ToUtf8(text);
  const char* p = narrow.data();
  const char* end = p + narrow.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  int64_t value = 0;
  if (std::from_chars(p, end, value).ec != std::errc()) return false;
  channel = uint32_t(value) & 0xFFF;
  return true;
}

// The timer candidate of a trigger: steps from `now` to its next due step.
uint32_t TimerCandidate(const InterruptTrigger& t, uint32_t now) {
  const uint32_t due = t.timerLast + t.timerPeriod;
  if (due >= now) return due - now;
  return t.timerPeriod - ((now - due) % t.timerPeriod);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interrupt trackers and triggers.

void PMInterruptTracker::OnEnter(BVE_Core*) { ++m_trigger->nesting; }

void PMInterruptTracker::OnLeave(BVE_Core* engine) {
  if (m_trigger->nesting) --m_trigger->nesting;
  if (m_trigger->timerPeriod) m_trigger->timerLast = engine->StepCount();
  engine->OnInterruptDone();
}

void InterruptTrigger::WatchPort(uint32_t port, uint32_t risingPins, uint32_t fallingPins) {
  if (port >= kMaxPorts) return;
  portMask |= 1u << port;
  rising[port] |= risingPins;
  falling[port] |= fallingPins;
}

void InterruptTrigger::WatchChannel(uint32_t channel) {
  if (channel >= kMaxChannels) return;
  analogueMask[channel / 32] |= 1u << (channel % 32);
  analogueWordMask |= 1u << (channel / 32);
}

bool InterruptTrigger::Test(const DeviceChanges& changes, uint32_t stepCount) {
  if (!Active()) return false;
  if (pendingFirings) {
    pendingFirings &= pendingFirings - 1;
    return true;
  }
  for (uint32_t ports = portMask & changes.changedPorts; ports; ports &= ports - 1) {
    const uint32_t p = uint32_t(__builtin_ctz(ports));
    const uint32_t changed = changes.changedBits[p];
    const uint32_t value = changes.values[p];
    if ((changed & falling[p] & ~value) | (changed & rising[p] & value)) {
      if (++matchCounter >= threshold) {
        matchCounter = 0;
        return true;
      }
      break;
    }
  }
  if (analogueWordMask) {
    for (uint32_t w = 0; w < 8; ++w) {
      if (changes.changedChannels[w] & analogueMask[w]) {
        if (++matchCounter >= threshold) {
          matchCounter = 0;
          return true;
        }
      }
    }
  }
  if (timerPeriod && stepCount - timerLast >= timerPeriod) {
    timerLast += timerPeriod;
    return true;
  }
  return false;
}

void InterruptTrigger::Fire(PMExecCore& engine) {
  if (!Active()) return;
  if (owner && macro) {
    engine.PushInterruptFrame(owner, macro, &tracker);
    return;
  }
  if (componentHandle) {
    if (!event) event = engine.ConnectionEvent(name);
    if (event && engine.Links().events) engine.Links().events->Post(event, componentHandle);
  }
  if (nesting) --nesting;
}

// ---------------------------------------------------------------------------
// The engine.

PMExecCore::PMExecCore(PMExecContext* owner, const PMExecLinks& links) : m_owner(owner), m_links(links) {
  ListenToTables(true);
}

PMExecCore::~PMExecCore() {
  ListenToTables(false);
  // Frames and scopes go while the run lock still exists: popping a scope
  // that an interrupt frame pushed on this engine unlocks it.
  Clear();
}

void PMExecCore::Lock() {
  m_lock.Lock();
  // The device tables only mark their changes; whoever holds the run lock
  // folds them into the pending words that the run loop tests.
  uint32_t add = 0;
  if (ChipStateTable* t = m_links.device.ports; t && t->GetChangeMarks(0)) add |= kPendPorts;
  if (ChipStateTable* t = m_links.device.analogue) {
    const uint32_t words = std::min<uint32_t>(t->GetMarkWordCount(), InterruptTrigger::kMaxChannels / 32);
    for (uint32_t w = 0; w < words; ++w) {
      if (t->GetChangeMarks(w)) {
        add |= kPendAnalogue;
        break;
      }
    }
  }
  if ((PendingInterrupts() & add) != add) SetPendingInterrupts(PendingInterrupts() | add);
}

void PMExecCore::Unlock() { m_lock.Unlock(); }

void PMExecCore::SetLinks(const PMExecLinks& links) {
  // Under the run lock: whoever takes it reads the device tables' links.
  ScopedLock hold(m_lock);
  ListenToTables(false);
  m_links = links;
  ListenToTables(true);
}

void PMExecCore::ListenToTables(bool on) {
  for (ChipStateTable* table : {m_links.device.ports, m_links.device.analogue}) {
    if (!table) continue;
    if (on)
      table->SetListener(this);
    else
      table->RemoveListener(this);
  }
}

void PMExecCore::OnTableChanged(int kind) {
  const uint32_t bit = kind == ChipStateTable::kAdc ? kPendAnalogue : kPendPorts;
  // A program asleep in a wait takes the change up (and any interrupt it
  // fires) at once, not when the wait ends.
  WakeWaiter();
  // The engine's words belong to the holder of the run lock; a writer that
  // cannot have it at once leaves the change to the fold in Lock.
  if (!m_lock.TryEnter(0)) return;
  if (!(PendingInterrupts() & bit)) SetPendingInterrupts(PendingInterrupts() | bit);
  m_lock.Unlock();
}

std::wstring PMExecCore::RuntimeErrorText(int32_t code, const BVE_Cell& cell) {
  switch (code) {
    case bve::kErrDivZero: return LoadStringText(txt::kDivisionByZero);
    case bve::kErrUninit: {
      std::wstring text = LoadStringText(txt::kUninitialisedVariable);
      if (cell.var && !cell.var->Name().empty()) text += L" : " + cell.var->Name();
      return text;
    }
    case bve::kErrDllCall: {
      // A call that failed names itself (a library function or an API call).
      std::wstring text = LoadStringText(txt::kLibraryCallFailed);
      if (cell.var && !cell.var->Name().empty()) text += L" : " + cell.var->Name();
      return text;
    }
    case bve::kErrIndex: {
      std::wstring text = LoadStringText(txt::kIndexOutOfRange);
      if (cell.var) text += L" : " + bvtext::DecimalText(int32_t(uint32_t(cell.GetUnsigned())));
      return text;
    }
    default: {
      std::wstring text = LoadStringText(txt::kRuntimeError);
      bvtext::ReplaceAll(text, L"%1", bvtext::DecimalText(code));
      return text;
    }
  }
}

bool PMExecCore::OnRuntimeError(int32_t code, int32_t position, const BVE_Cell& cell) {
  if (!TopFrame()) return false;
  const bve::CountedCommand* icon = CommandAt(position, nullptr);
  const std::wstring text = RuntimeErrorText(code, cell);
  if (m_links.errors && m_links.errors->AddEntry(icon, text) && m_links.notices)
    m_links.notices->Post(bvsim::kNoticeRuntimeError);
  return true;
}

// ---------------------------------------------------------------------------
// Triggers.

InterruptTrigger* PMExecCore::GetInterruptTrigger(const std::string& name, BVE_Core* owner,
                                                  BVE_Macro* macro) {
  for (auto& t : m_triggers) {
    if (t->name == name && t->componentHandle == 0) {
      t->owner = owner;
      t->macro = macro;
      return t.get();
    }
  }
  auto t = std::make_unique<InterruptTrigger>();
  t->name = name;
  t->owner = owner;
  t->macro = macro;
  t->timerLast = StepCount();
  m_triggers.insert(m_triggers.begin(), std::move(t));
  return m_triggers.front().get();
}

InterruptTrigger* PMExecCore::GetConnectionTrigger(const std::string& name, uint32_t componentHandle) {
  for (auto& t : m_triggers)
    if (t->name == name && t->componentHandle == componentHandle) return t.get();
  auto t = std::make_unique<InterruptTrigger>();
  t->name = name;
  t->componentHandle = componentHandle;
  t->timerLast = StepCount();
  m_triggers.insert(m_triggers.begin(), std::move(t));
  return m_triggers.front().get();
}

void PMExecCore::ArmTrigger(InterruptTrigger* t) {
  const uint32_t now = StepCount();
  const uint32_t elapsed = now - LastPollStep();
  const uint32_t delta = PollInterval();
  if (t->timerPeriod && (delta == 0 || t->timerPeriod < delta - elapsed)) {
    SetPollInterval(t->timerPeriod);
    SetLastPollStep(now);
  }
  uint32_t mask = InterruptMask() | kPendAnalogue;
  if (t->portMask) mask |= kPendPorts;
  SetInterruptMask(mask);
}

void PMExecCore::RemoveTrigger(const std::string& name) {
  PurgeRetired();
  auto it = std::find_if(m_triggers.begin(), m_triggers.end(), [&](auto& t) { return t->name == name; });
  if (it != m_triggers.end()) {
    std::unique_ptr<InterruptTrigger> t = std::move(*it);
    m_triggers.erase(it);
    if (t->nesting > 0) {
      // Its macro still runs, and the macro's frame refers to its tracker.
      t->removed = true;
      m_retired.push_back(std::move(t));
    }
  }
  SetPollInterval(0xFFFFFFFFu);
  SetInterruptMask(0);
  for (auto& t : m_triggers) ArmTrigger(t.get());
}

void PMExecCore::PurgeRetired() {
  std::erase_if(m_retired, [](const auto& t) { return t->nesting == 0; });
}

bve::ComponentTree::EventId PMExecCore::ConnectionEvent(const std::string& name) {
  if (!m_links.events) return 0;
  if (name == "PinChange" && m_pinChangeEvent) return m_pinChangeEvent;
  if (name == "AnChange" && m_anChangeEvent) return m_anChangeEvent;
  return m_links.events->FindEvent(L"Connection", Utf8ToUtf16(name));
}

bool PMExecCore::CheckTriggers() {
  PurgeRetired();
  DeviceChanges changes;
  uint32_t watched = 0;
  for (auto& t : m_triggers)
    if (t->Active()) watched |= t->portMask;
  if (ChipStateTable* ports = m_links.device.ports) {
    const uint32_t count = std::min<uint32_t>(ports->GetCount(), InterruptTrigger::kMaxPorts);
    for (uint32_t marks = ports->GetChangeMarks(0); marks; marks &= marks - 1) {
      const uint32_t p = uint32_t(__builtin_ctz(marks));
      if (p >= count || !ports->TakeChangeMark(p)) continue;
      changes.changedPorts |= 1u << p;
      if (!(watched & (1u << p))) continue;
      const PortRef whole = PortRef::FromIndex(p);
      changes.changedBits[p] = ports->TakePendingBits(whole);
      changes.values[p] = ports->TakeBits(whole);
    }
  }
  if (ChipStateTable* adc = m_links.device.analogue) {
    const uint32_t words = std::min<uint32_t>(adc->GetMarkWordCount(), InterruptTrigger::kMaxChannels / 32);
    for (uint32_t w = 0; w < words; ++w) {
      for (uint32_t marks = adc->GetChangeMarks(w); marks; marks &= marks - 1) {
        const uint32_t bit = uint32_t(__builtin_ctz(marks));
        if (adc->TakeChangeMark(w * 32 + bit)) changes.changedChannels[w] |= 1u << bit;
      }
    }
  }
  // Every trigger sees the same changes: the first one to look does not
  // take them away from the others.
  bool fired = false;
  const uint32_t now = StepCount();
  for (size_t i = 0; i < m_triggers.size(); ++i) {
    InterruptTrigger* t = m_triggers[i].get();
    if (t->Test(changes, now)) {
      t->Fire(*this);
      fired = true;
    }
  }
  return fired;
}

void PMExecCore::PushInterruptFrame(BVE_Core* owner, BVE_Macro* macro, BVE_MacroTracker* tracker) {
  if (!owner || !macro) return;
  PushScope(owner, true);
  PushMacroFrame(macro, tracker);
  BVE_VarBlock* top = GetTopState();
  if (top && top->list == &macro->list) {
    top->pushedScope = true;
    // Nobody receives an interrupt macro's result: its return must leave
    // the value stack of the code it interrupted alone.
    DiscardTopResult();
  } else {
    PopScope();
  }
}

uint32_t PMExecCore::NextTimerDelta(uint32_t now) const {
  uint32_t delta = 0;
  for (auto& t : m_triggers) {
    if (!t->Active() || !t->timerPeriod) continue;
    const uint32_t candidate = TimerCandidate(*t, now);
    if (delta == 0 || (candidate != 0 && candidate < delta)) delta = candidate;
  }
  return delta;
}

bool PMExecCore::HasPendingFirings() const {
  for (auto& t : m_triggers)
    if (t->Active() && t->pendingFirings) return true;
  return false;
}

bool PMExecCore::PollInterrupts(bool, bool timerDue) {
  const bool fired = CheckTriggers();
  if (timerDue) {
    const uint32_t now = StepCount();
    SetLastPollStep(now);
    SetPollInterval(NextTimerDelta(now));
  }
  const bool firingsWere = PendingInterrupts() & kPendFirings;
  SetPendingInterrupts(firingsWere && HasPendingFirings() ? kPendFirings : 0);
  return fired;
}

void PMExecCore::OnInterruptDone() {
  const uint32_t now = StepCount();
  SetLastPollStep(now);
  SetPollInterval(NextTimerDelta(now));
  const uint32_t pending = PendingInterrupts() & ~kPendFirings;
  SetPendingInterrupts(HasPendingFirings() ? pending | kPendFirings : pending);
}

bool PMExecCore::HookConnectionEvents(bve::ComponentView* root, std::wstring& error) {
  error.clear();
  ChipStateTable* ports = m_links.device.ports;
  ChipStateTable* adc = m_links.device.analogue;
  const uint32_t portCount = ports ? ports->GetCount() : 0;
  const uint32_t channelCount = adc ? adc->GetCount() : 0;
  // Ports and channels beyond the triggers' masks are left out; the others
  // are watched all the same.
  const uint32_t portLimit = std::min<uint32_t>(portCount, InterruptTrigger::kMaxPorts);
  const uint32_t channelLimit = std::min<uint32_t>(channelCount, InterruptTrigger::kMaxChannels);
  if (portCount > portLimit)
    error = L"The target device has " + bvtext::DecimalText(portCount) +
            L" ports; connection events can watch at most 32: the ports from 32 on are left out.";
  if (channelCount > channelLimit)
    error += (error.empty() ? L"" : L" ") + std::wstring(L"The target device has ") +
             bvtext::DecimalText(channelCount) +
             L" analogue channels; connection events can watch at most 256: the channels from 256 on are left "
             L"out.";
  if (!root) return error.empty();
  if (m_links.events) {
    if (!m_pinChangeEvent) m_pinChangeEvent = m_links.events->FindEvent(L"Connection", L"PinChange");
    if (!m_anChangeEvent) m_anChangeEvent = m_links.events->FindEvent(L"Connection", L"AnChange");
  }
  // A component, then its children in order, then its next sibling.
  bve::VisitSubtree(root, [&](bve::ComponentView* node) {
    const bool pins = node->BindsEvent(L"Connection", L"PinChange");
    const bool analogue = node->BindsEvent(L"Connection", L"AnChange");
    if (!pins && !analogue) return true;
    InterruptTrigger watch;
    for (const auto& prop : node->GetTargetProperties()) {
      if (prop.type == 4 || prop.type == 5 || prop.type == 19) {
        const PortRef ref = ParsePortRef(prop.value);
        const uint32_t port = ref.GetIndex();
        if (port == kNoIndex || port >= portLimit) continue;
        const uint32_t width = ref.GetWidth(), offset = ref.GetOffset();
        const uint32_t bits = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        const uint32_t mask = offset >= 32 ? 0 : bits << offset;
        watch.WatchPort(port, mask, mask);
      } else if (prop.type == 6) {
        uint32_t channel = 0;
        if (!ChannelOfText(prop.value, channel) || channel == kNoIndex || channel >= channelLimit) continue;
        watch.WatchChannel(channel);
      }
    }
    if (pins && watch.portMask) {
      InterruptTrigger* t = GetConnectionTrigger("PinChange", node->GetHandle());
      t->portMask = watch.portMask;
      std::copy(std::begin(watch.rising), std::end(watch.rising), std::begin(t->rising));
      std::copy(std::begin(watch.falling), std::end(watch.falling), std::begin(t->falling));
      t->nestingLimit = 1;
      t->threshold = 1;
      ArmTrigger(t);
    }
    if (analogue && watch.analogueWordMask) {
      InterruptTrigger* t = GetConnectionTrigger("AnChange", node->GetHandle());
      std::copy(std::begin(watch.analogueMask), std::end(watch.analogueMask), std::begin(t->analogueMask));
      t->analogueWordMask = watch.analogueWordMask;
      t->nestingLimit = 1;
      t->threshold = 1;
      ArmTrigger(t);
    }
    return true;
  });
  return error.empty();
}

// ---------------------------------------------------------------------------
// Immediate runs.

namespace {

// Runs the list from its start in the engine's top frame to its end.
int32_t RunListInTopFrame(BVE_Core& engine, BVE_InstrList& list, BVE_Var& result) {
  engine.SetTopList(&list);
  int32_t answer = BVE_RUN_NONE;
  // A breakpoint in a macro that the list calls does not end the run.
  do {
    answer = engine.PopInto(result);
  } while (answer == BVE_RUN_BREAK);
  return answer;
}

// Runs `run` (which pushes its frames and runs the list) under the engine's
// lock, then pops every frame pushed above the frames there were; the result
// is void unless the list finished. A list that fails, or that names a
// variable or argument the frames or scopes do not hold (compiled for
// another engine, or for a macro the innermost scope lacks), answers 0 and
// leaves the engine as it was.
template <class Run>
int32_t ImmediateRun(BVE_Core& engine, BVE_Var& result, Run&& run) {
  BVE_ScopeLock lock(&engine);
  const size_t base = engine.FrameCount();
  int32_t answer = BVE_RUN_NONE;
  try {
    answer = run(base);
  } catch (const BVE_Exception&) {
    answer = BVE_RUN_NONE;
  } catch (const std::invalid_argument&) {
    answer = BVE_RUN_NONE;
  }
  while (engine.FrameCount() > base) engine.PopFrame();
  if (answer != BVE_RUN_ENDED) result.Init(result.Id(), bve::kTypeVoid, BVE_Value());
  return answer;
}

}  // namespace

int32_t RunInstructionsNow(BVE_Core& engine, bve::MacroDefinition* macro, BVE_InstrList& list,
                           BVE_Var& result) {
  return ImmediateRun(engine, result, [&](size_t) {
    engine.PushEmptyFrame();
    if (macro)
      engine.CallMacro(-1, macro);
    else
      engine.PushEmptyFrame();
    return RunListInTopFrame(engine, list, result);
  });
}

int32_t RunInstructionsNowAt(BVE_Core& engine, PMCommand* icon, BVE_InstrList& list, BVE_Var& result) {
  return RunInstructionsNow(engine, icon ? icon->GetMacro() : nullptr, list, result);
}

int32_t RunExpressionNow(BVE_Core& engine, BVE_InstrList& list, BVE_Var& result) {
  return ImmediateRun(engine, result, [&](size_t base) {
    BVE_Frame* program = engine.GetScopeFrame();
    if (!program) return int32_t(BVE_RUN_NONE);
    engine.PushEmptyFrame();  // the barrier: the run ends at the copy's end
    engine.PushFrame(*program);
    BVE_Frame* copy = engine.TopFrame();
    // The copy pops only the scope it pushes itself, and starts the list with
    // an empty value stack (the program frame's cells stay with it).
    BVE_VarBlock* state = engine.GetTopState();
    state->pushedScope = false;
    state->stack.Drop(state->stack.Count());
    BVE_Globals* baseScope = engine.GlobalsAt(0);
    if (baseScope && baseScope->owner) {
      engine.PushScope(baseScope->owner, true);
      state->pushedScope = true;
    }
    const int32_t answer = RunListInTopFrame(engine, list, result);
    // Finished in the copy: its locals and arguments go back to the macro.
    if (answer == BVE_RUN_ENDED && engine.FrameCount() == base + 2 && engine.TopFrame() == copy)
      BVE_Core::CopyFrameValues(*copy, *program);
    return answer;
  });
}
