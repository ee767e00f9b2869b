#include "panels/scope/scopehover.h"

#include <utility>

#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

namespace bvpnl {

namespace {

// The flags of a text argument that the handler writes back.
constexpr uint32_t kByReferenceText = 0x510;

// The hover whose questions the dispatcher answers (one picture per
// process); cleared when it goes, so that a late callback finds none.
std::mutex g_liveMutex;
DispatcherHover* g_live = nullptr;

BvEventObject* OverlayEvent() {
  static BvEventObject* const event = FindEvent("DataRecorder", "Overlay");
  return event;
}

// On "Cmpnt: Timer", under the component lock (fired 0: dropped).
void AnswerStep(BvEventDispatcher& dispatcher, BvEventQueueItem& /*item*/, uint32_t fired) {
  std::lock_guard live(g_liveMutex);
  if (!g_live) return;
  std::optional<HoverQuestion> question = g_live->TakeQuestion();
  if (!question || !fired) return;
  HoverAnswer answer;
  answer.question = *question;
  BvEventObject* event = OverlayEvent();
  BvCmpnt* component = CmpntFromHandle(question->owner);
  if (event && component) {
    BVE_Var args[6] = {BVE_Var(bve::kTypeHandle, BVE_Value(uint64_t(question->stream))),
                       BVE_Var(int(question->time)),
                       BVE_Var(double(question->unit)),
                       BVE_Var(std::string()),
                       BVE_Var(int(0)),
                       BVE_Var(unsigned(0))};
    args[3].AddFlags(kByReferenceText);
    BVE_Var result(bve::kTypeS32, BVE_Value(uint64_t(0)));
    if (dispatcher.SendRaw(0, component, event, &result, 6, args)) {
      answer.result = int32_t(result.GetSigned(0, false, false));
      answer.info = args[3].ToString();
      answer.overlayOffset = int32_t(args[4].GetSigned(0, false, false));
      answer.overlaySize = int32_t(args[5].GetSigned(0, false, false));
    }
  }
  g_live->Store(answer);
}

}  // namespace

DispatcherHover::DispatcherHover() {
  std::lock_guard live(g_liveMutex);
  g_live = this;
}

DispatcherHover::~DispatcherHover() {
  std::lock_guard live(g_liveMutex);
  if (g_live == this) g_live = nullptr;
}

void DispatcherHover::Ask(const HoverQuestion& question) {
  {
    std::lock_guard hold(mutex_);
    if (answer_ && answer_->question == question) return;
    waiting_ = question;
    if (queued_) return;
  }
  BvCmpntMan* manager = GetCmpntMan();
  BvEventDispatcher* dispatcher = manager ? manager->Dispatcher() : nullptr;
  if (!dispatcher) return;
  // Queued only while the component lock is free now: the window never
  // waits for a macro that holds it; the next frame asks again.
  TimedLock& lock = dispatcher->ComponentLock();
  if (!lock.TryEnter(0)) return;
  BvCmpnt* root = dispatcher->Host().PanelRoot();
  bool queued = false;
  if (root) queued = dispatcher->PostCallback(0, root, &AnswerStep, 0, "");
  lock.Unlock();
  std::lock_guard hold(mutex_);
  if (queued) queued_ = true;
}

bool DispatcherHover::Answer(const HoverQuestion& question, HoverAnswer& answer) {
  std::lock_guard hold(mutex_);
  if (!answer_ || answer_->question.stream != question.stream || answer_->question.time != question.time)
    return false;
  answer = *answer_;
  return true;
}

std::optional<HoverQuestion> DispatcherHover::TakeQuestion() {
  std::lock_guard hold(mutex_);
  queued_ = false;
  return std::exchange(waiting_, std::nullopt);
}

void DispatcherHover::Store(const HoverAnswer& answer) {
  std::lock_guard hold(mutex_);
  answer_ = answer;
}

}  // namespace bvpnl
