// Doubles for the event dispatcher, shared by its tests and benchmarks: a
// host that stands in for the component manager (one tree lock for the
// tree and the dispatcher, a message-queue lock, the panel root, a tick
// count that the test moves), and a component whose macro run records what
// it runs. Header only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/model/cmpnt.h"
#include "support/cmpnt_doubles.h"

namespace cmpnttest {

class EventHostDouble : public TreeHostDouble, public bvcmp::EventHost {
 public:
  TimedLock& TreeLock() override { return TreeHostDouble::TreeLock(); }
  BvEventMessages& Messages() override { return messages_; }
  BvCmpnt* PanelRoot() override { return root.load(); }
  BvEventObject* FindEvent(const std::string& group, const std::string& name) override {
    return ::FindEvent(group, name);
  }
  uint32_t TickCount() override { return realTicks ? bvcmp::EventHost::TickCount() : tick.load(); }
  void RemoveComponent(BvCmpnt* component) override {
    if (BvEventDispatcher* d = dispatcher.load()) d->RemoveComponent(component);
  }

  std::atomic<BvCmpnt*> root{nullptr};
  std::atomic<BvEventDispatcher*> dispatcher{nullptr};
  std::atomic<uint32_t> tick{1000};
  bool realTicks = false;

 private:
  BvEventMessages messages_;
};

// What one macro run saw.
struct MacroRun {
  std::string component;
  std::wstring macro;
  uint32_t sender = 0;
  std::vector<uint32_t> types;
  std::vector<std::string> args;
};

class Recorder {
 public:
  void Add(MacroRun run) {
    {
      std::lock_guard<std::mutex> hold(m_);
      runs_.push_back(std::move(run));
    }
    cv_.notify_all();
  }
  // Waits until at least `n` runs are recorded; false after 20 s.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> hold(m_);
    return cv_.wait_for(hold, std::chrono::seconds(20), [&] { return runs_.size() >= n; });
  }
  std::vector<MacroRun> Runs() {
    std::lock_guard<std::mutex> hold(m_);
    return runs_;
  }
  // "component.macro" of each run, in order.
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> hold(m_);
    std::vector<std::string> out;
    for (const MacroRun& r : runs_) out.push_back(r.component + "." + std::string(r.macro.begin(), r.macro.end()));
    return out;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(m_);
    return runs_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<MacroRun> runs_;
};

// A component whose macro run records the run, writes `result` into the
// result variable and then calls `during` (under the component-tree lock,
// on the delivering thread).
class RecordingCmpnt : public BvCmpnt {
 public:
  RecordingCmpnt(Recorder& recorder, std::string name) : recorder_(recorder) { SetName(std::move(name)); }

  // Binds the event to the macro `macro`.
  void Bind(BvEventObject* event, std::wstring macro) {
    auto* binding = new BvCmpntEv;
    binding->event = event;
    binding->target = std::move(macro);
    Events().Add(binding);
  }

  bool RunEventMacro(uint32_t sender, const std::wstring& name, BVE_Var* resultVar, uint32_t count,
                     BVE_Var* args) override {
    MacroRun run;
    run.component = GetName();
    run.macro = name;
    run.sender = sender;
    for (uint32_t i = 0; i < count; ++i) {
      std::string text;
      if (args[i].IsText(false))
        text = args[i].ToString();
      else
        args[i].FormatText(text, 0, -1, true);
      run.types.push_back(args[i].Type());
      run.args.push_back(text);
    }
    if (resultVar) *resultVar = BVE_Var(unsigned(result));
    recorder_.Add(std::move(run));
    if (during) during(*this, name);
    return true;
  }

  uint32_t result = 0;
  std::function<void(RecordingCmpnt&, const std::wstring&)> during;

 private:
  Recorder& recorder_;
};

}  // namespace cmpnttest
