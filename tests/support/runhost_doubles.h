// The run side of the document without the document, for its tests and
// benchmarks: a host that gives the run the flowchart doubles' panel and
// program (support/flowchart_run.h), a real component manager with the real
// event dispatcher whose probes record the events they get, and a frame,
// instruments, key state, checks and clock that record what they are told
// or answer as the test sets them. Header only.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text/convert.h"
#include "components/events/events.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/kinds.h"
#include "document/run/runhost.h"
#include "document/run/simcontrol.h"
#include "flowchart/model/keymap.h"
#include "settings/profile/profilestore.h"
#include "support/event_doubles.h"
#include "support/flowchart_run.h"
#include "support/hosted_manager.h"

namespace runtest {

class FrameDouble : public bvdoc::DocumentFrame {
 public:
  void SetRunMode(bool run) override { modes.push_back(run); }
  std::vector<int32_t> PanelLayers() const override { return layers; }
  void CloseAlert() override { ++alertCloses; }
  std::vector<bool> modes;
  std::vector<int32_t> layers{1, 0};
  int alertCloses = 0;
};

class InstrumentsDouble : public bvdoc::Instruments {
 public:
  void OnIdle() override { ++idles; }
  void SetRecorderTimeBase(double seconds) override { timeBase = seconds; }
  bool HasRecorder() const override { return recorder; }
  double RecorderTimeScale() const override { return timeScale; }
  void SetRecorderSpeed(int32_t value) override { speed = value; }
  int idles = 0;
  double timeBase = 0;
  bool recorder = true;
  double timeScale = 1;
  int32_t speed = -1;
};

class KeyStateDouble : public bvdoc::KeyState {
 public:
  bool IsDown(uint32_t key) const override { return down.count(key) != 0; }
  std::set<uint32_t> down;
};

class ChecksDouble : public bvdoc::StartChecks {
 public:
  bool CheckMacros() override {
    ++macroChecks;
    return macrosPass;
  }
  bool CheckConnections(std::wstring& message) override {
    message = connectionMessage;
    return message.empty();
  }
  bool macrosPass = true;
  std::wstring connectionMessage;
  int macroChecks = 0;
};

// A clock that the test moves.
class ClockDouble : public bvsim::TaskClock {
 public:
  // Each reading moves the clock on by `step`.
  uint32_t Ticks() override {
    const uint32_t now = ticks;
    ticks += step;
    return now;
  }
  uint32_t ticks = 5000;
  uint32_t step = 0;
};

class RunHostDouble : public bvdoc::RunHost {
 public:
  RunHostDouble(RunHarness& harness) : harness_(harness) {
    RegisterBuiltInEvents();
    manager = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
  }
  ~RunHostDouble() override { manager.reset(); }

  bvflow::ProjectDocument& Program() override { return harness_.document; }
  bvsim::NoticeQueue& Notices() override { return harness_.document.notices; }
  BvCmpntMan* Manager() override { return manager.get(); }
  BvEventDispatcher* Dispatcher() override {
    return manager ? &static_cast<bvcmp::DispatcherEvents&>(manager->Events()).Dispatcher() : nullptr;
  }
  bve::ComponentView* PanelRoot() override { return &harness_.panel; }
  PMKeyMap* KeyMap() override { return &keyMap; }
  int32_t PlaybackMode() const override { return playback; }
  PMPICDevice* Device() override { return nullptr; }
  void LinkDeviceTables(PMExecContext* run) override { links.push_back(run != nullptr); }
  bvdoc::DocumentFrame* Frame() override { return withFrame ? &frame : nullptr; }
  bvdoc::Instruments* GetInstruments() override { return &instruments; }
  void ClearHighlights() override { ++highlightClears; }
  void PluginIdle() override { ++pluginIdles; }
  bvprofile::ProfileStore* Profile() override { return profile.get(); }
  bool OpenedThroughTemplate() const override { return throughTemplate; }
  void SetFavouriteIndex(const std::wstring& name, int32_t index) override {
    favouriteIndexes.push_back({name, index});
  }

  // A whole component below the panel's root (or `parent`) that records
  // every event it handles.
  class Probe : public cmpnttest::RecordingCmpnt {
   public:
    using RecordingCmpnt::RecordingCmpnt;
    bool IsComponent() const override { return true; }
  };
  cmpnttest::RecordingCmpnt* AddProbe(const std::string& name, BvCmpnt* parent = nullptr) {
    auto* probe = new Probe(recorder, name);
    manager->LinkChild(probe, parent ? parent : manager->GetRoot());
    return probe;
  }
  // Binds the event to a macro named "group.name" on the probe.
  static void Bind(cmpnttest::RecordingCmpnt* probe, const char* group, const char* name) {
    probe->Bind(FindEvent(group, name), Utf8ToUtf16(std::string(group) + "." + name));
  }

  std::unique_ptr<BvCmpntMan> manager;
  cmpnttest::Recorder recorder;
  PMKeyMap keyMap;
  FrameDouble frame;
  InstrumentsDouble instruments;
  std::shared_ptr<bvprofile::ProfileStore> profile;
  bool withFrame = false;
  bool throughTemplate = false;
  int32_t playback = bvdoc::kPlaybackAll;
  std::vector<bool> links;
  std::vector<std::pair<std::wstring, int32_t>> favouriteIndexes;
  int highlightClears = 0, pluginIdles = 0;

 private:
  RunHarness& harness_;
};

}  // namespace runtest
