// The example project run headless through the document, as a user's
// commands reach it: opened, run, paused, stepped, resumed, keys pressed
// and released, a breakpoint set while it runs, and stopped. The engine's
// services are the program's own (document/engineservices.h), so the
// program and the components' macros reach the panel through the API
// calls. The task's notices are handed to the document as the interface
// thread's pump does; the events the panel's components get are read from
// the dispatcher's trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/lock/timedlock.h"
#include "base/text/convert.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/members.h"
#include "document/engineservices.h"
#include "document/pellmarkdoc.h"
#include "flowchart/checks/usagescan.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/flowlineservices.h"
#include "flowchart/sim/execcontext.h"
#include "flowchart/sim/notices.h"
#include "device/picdevice.h"
#include "instruments/scope/history.h"
#include "instruments/console/buffer.h"
#include "instruments/console/manager.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "project/package/scadapackage.h"
#include "services/dll/dllfiles.h"
#include "support/environment.h"
#include "support/flowchart_run.h"
#include "support/runhost_doubles.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"
#include "tasks/backtask.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedInstall;

// What the components were told: "<component>.<group>.<name>[ <args>]" for
// each posted event, "*.<group>.<name>" for each broadcast.
class EventLog {
 public:
  static void Hook(uint32_t, BvCmpnt* component, BvEventObject* event, uint32_t, BVE_Var*, uint32_t count,
                   const BVE_Var* args, uint32_t, uint32_t kind, uint32_t, void* user) {
    if (!event) return;
    auto* log = static_cast<EventLog*>(user);
    std::string entry;
    if (kind == bvcmp::kTraceBroadcastQueued)
      entry = "*";
    else if (kind == bvcmp::kTracePosted && component)
      entry = component->GetName();
    else
      return;
    entry += "." + event->Group() + "." + event->Name();
    for (uint32_t i = 0; i < count; ++i) {
      std::string text;
      args[i].FormatText(text, 0, -1, true);
      entry += " " + text;
    }
    std::lock_guard hold(log->mutex_);
    log->entries_.push_back(entry);
    log->changed_.notify_all();
  }

  // Waits until the entry is logged; false after 5 s.
  bool WaitFor(const std::string& entry) {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(5), [&] { return CountLocked(entry) > 0; });
  }
  size_t Count(const std::string& entry) {
    std::lock_guard hold(mutex_);
    return CountLocked(entry);
  }
  std::vector<std::string> Entries() {
    std::lock_guard hold(mutex_);
    return entries_;
  }
  // The entries of one group of events, in order.
  std::vector<std::string> Of(const std::string& group) {
    std::vector<std::string> out;
    for (const std::string& e : Entries())
      if (e.find("." + group + ".") != std::string::npos) out.push_back(e);
    return out;
  }
  // The broadcasts of one group of events, in order.
  std::vector<std::string> Broadcasts(const std::string& group) {
    std::vector<std::string> out;
    for (const std::string& e : Of(group))
      if (e[0] == '*') out.push_back(e);
    return out;
  }

 private:
  size_t CountLocked(const std::string& entry) const {
    return size_t(std::count(entries_.begin(), entries_.end(), entry));
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

class DocumentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScadaPackage::SetAppVersionNumber(65536);
    dir_ = (fs::temp_directory_path() / ("bvdocrun-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir_ + "/libs");
    PrivateLibraryFolder::SetPath(dir_ + "/libs");
    bvdoc::DocumentParts parts;
    parts.frame = &frame_;
    parts.instruments = &instruments_;
    parts.keys = &keys_;
    doc_ = std::make_unique<CPellmarkDoc>(parts);
    ASSERT_TRUE(doc_->OnOpenDocument(L"" BELVOR_EXAMPLE_PACKAGE));
    doc_->Dispatcher()->SetTraceHook(&EventLog::Hook, &log_);
  }
  void TearDown() override {
    if (doc_ && doc_->Dispatcher()) doc_->Dispatcher()->ClearTraceHook();
    doc_.reset();
    PrivateLibraryFolder::SetPath("");
    fs::remove_all(dir_);
  }

  // Waits for the task's notice and hands the document everything queued up
  // to it, as the interface thread's pump does.
  bool Handle(uint32_t code) {
    std::vector<uint32_t> taken;
    if (!doc_->Notices().WaitFor(code, 5000, &taken)) return false;
    for (uint32_t c : taken) doc_->Simulation().OnNotice(c);
    return true;
  }
  int64_t Global(const wchar_t* name) {
    int64_t value = -1;
    EXPECT_TRUE(runtest::RunHarness::ReadGlobal(*doc_->GetRun(), name, value)) << Utf16ToUtf8(name);
    return value;
  }
  // A property's stored text.
  std::string Stored(BvCmpnt* component, const char* property) {
    ScopedLock hold(doc_->GetCmpntMan()->TreeLock());
    return component->GetStoredValueText(property);
  }
  // Waits until the property's text passes the test; false after 5 s.
  template <typename Test>
  bool WaitForStoredIf(BvCmpnt* component, const char* property, Test test) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!test(Stored(component, property))) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }
  bool WaitForStored(BvCmpnt* component, const char* property, const std::string& text) {
    return WaitForStoredIf(component, property, [&](const std::string& stored) { return stored == text; });
  }
  PMCommand* Icon(const std::wstring& title) {
    BvCmpntMacro* main = doc_->GetCmpntMan()->GetRoot()->FindMacro(L"Main");
    if (!main || !main->flowline) return nullptr;
    for (PMCommand* c = main->flowline->GetFirst(); c; c = PMCommand::NextInTree(c))
      if (c->PMCommand::GetTitle() == title) return c;
    return nullptr;
  }

  bvdoc::ScopedEngineServices engine_;
  HeadlessMessageBox boxes_;
  ScopedInstall boxInstall_{&SetMessageBoxBackend, &boxes_};
  HeadlessProgressHost progress_{1};
  ScopedInstall progressInstall_{&SetProgressDialogHost, &progress_};
  ScopedInstall version_{&ScadaPackage::SetAppVersionNumber, &ScadaPackage::AppVersionNumber};
  runtest::FrameDouble frame_;
  runtest::InstrumentsDouble instruments_;
  runtest::KeyStateDouble keys_;
  EventLog log_;
  std::string dir_;
  std::unique_ptr<CPellmarkDoc> doc_;
};

TEST_F(DocumentRunTest, TheExampleRunsAsAUserRunsIt) {
  BvCmpntMan* manager = doc_->GetCmpntMan();
  ASSERT_NE(manager->FindByPath("panel.tank"), nullptr);
  ASSERT_NE(manager->FindByPath("panel.button"), nullptr);
  PMCommand* drain = Icon(L"Drain and count");
  ASSERT_NE(drain, nullptr);

  // A breakpoint stored in the project does not stop the starting run.
  drain->SetBreakpoint(true);
  EXPECT_TRUE(doc_->IsCommandEnabled(cmd::kRun));
  EXPECT_FALSE(doc_->IsCommandEnabled(cmd::kStop));
  ASSERT_TRUE(doc_->OnCommand(cmd::kRun));
  ASSERT_TRUE(doc_->IsRunning());
  ASSERT_NE(doc_->GetRun(), nullptr);
  EXPECT_EQ(frame_.modes, (std::vector<bool>{true}));
  EXPECT_DOUBLE_EQ(instruments_.timeBase, 1.0 / 1000000);

  // Paused by the user: the components hear it, the program has gone on.
  drain->SetBreakpoint(false);
  PMCommand* add = Icon(L"Add water");
  ASSERT_NE(add, nullptr);
  // One set while it runs stops it.
  add->SetBreakpoint(true);
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  EXPECT_TRUE(doc_->IsPaused());
  EXPECT_EQ(doc_->GetRun()->CurrentIcon(), add);
  add->SetBreakpoint(false);
  ASSERT_TRUE(log_.WaitFor("*.Simulation.Pause"));
  const int64_t level = Global(L"level");
  EXPECT_EQ(level % 10, 0);

  // A step halts again at the next icon.
  doc_->StepToNext();
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  EXPECT_TRUE(doc_->IsPaused());
  EXPECT_NE(doc_->GetRun()->CurrentIcon(), add);
  EXPECT_EQ(Global(L"level"), level + 10);

  // Resumed until the tank shows another level, then paused from the menu:
  // the program went on.
  doc_->OnSimRun();
  EXPECT_FALSE(doc_->IsCommandEnabled(cmd::kRun));
  EXPECT_TRUE(doc_->IsCommandEnabled(cmd::kPause));
  const std::string stepped = std::to_string(level + 10);
  ASSERT_TRUE(WaitForStoredIf(manager->FindByPath("panel.tank"), "Level",
                              [&](const std::string& shown) { return shown != stepped; }));
  doc_->OnCommand(cmd::kPause);
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  EXPECT_TRUE(Global(L"level") != level + 10 || Global(L"cycles") > 0);

  // Keys while it runs: the button is clicked and released, the tank gets
  // its key action's index; keypad 7 is 7.
  for (uint32_t code : {0x20u, 0x37u}) {
    EXPECT_TRUE(doc_->OnMappedKeyDown(code)) << code;
    EXPECT_TRUE(doc_->IsMappedKeyDown(code)) << code;
    EXPECT_TRUE(doc_->OnMappedKeyUp(code)) << code;
    EXPECT_FALSE(doc_->IsMappedKeyDown(code)) << code;
  }
  EXPECT_TRUE(doc_->OnMappedKeyDown(0x67));
  EXPECT_TRUE(doc_->IsMappedKeyDown(0x37));
  EXPECT_TRUE(doc_->OnMappedKeyUp(0x67));
  ASSERT_TRUE(log_.WaitFor("tank.Keyboard.KeyMapUp 0"));
  // The click carries the handle of the component the redirection ended at.
  const std::string button = std::to_string(manager->FindByPath("panel.button")->GetHandle());
  const std::string at = " " + button + " 0.000000 0.000000 0.000000";
  EXPECT_EQ(log_.Of("Mouse"), (std::vector<std::string>{"button.Mouse.Click" + at, "button.Mouse.Release" + at}));
  EXPECT_EQ(log_.Of("Keyboard"),
            (std::vector<std::string>{"tank.Keyboard.KeyMapDown 0", "tank.Keyboard.KeyMapUp 0",
                                      "tank.Keyboard.KeyMapDown 0", "tank.Keyboard.KeyMapUp 0"}));

  // Ctrl+R empties the tank by its action alone and sends no up event.
  ASSERT_GT(Global(L"level") + Global(L"cycles"), 0);
  keys_.down = {bvdoc::kVkControl};
  EXPECT_TRUE(doc_->OnMappedKeyDown('R'));
  keys_.down.clear();
  EXPECT_EQ(Global(L"level"), 0);
  EXPECT_FALSE(doc_->IsMappedKeyDown('R'));
  EXPECT_FALSE(doc_->OnMappedKeyUp('R'));

  // Resumed: "Resume", not a new start.
  doc_->OnSimRun();
  // Stopped: a task still busy stepping finishes the stop with its ended
  // notice.
  doc_->StopSimulation();
  if (doc_->IsRunning()) {
    ASSERT_TRUE(Handle(bvsim::kNoticeEnded));
  }
  EXPECT_FALSE(doc_->IsRunning());
  EXPECT_EQ(doc_->GetRun(), nullptr);
  EXPECT_TRUE(doc_->Simulation().Task().IsBetweenRuns());
  EXPECT_EQ(frame_.modes, (std::vector<bool>{true, false}));
  ASSERT_TRUE(log_.WaitFor("*.Simulation.Stop"));
  // The broadcasts reach the tank, which binds the start and the stop.
  ASSERT_TRUE(log_.WaitFor("tank.Simulation.Stop"));
  EXPECT_EQ(log_.Count("tank.Simulation.Start"), 1u);
  // A step halts with "Pause" too.
  EXPECT_EQ(log_.Broadcasts("Simulation"),
            (std::vector<std::string>{"*.Simulation.Start", "*.Simulation.Pause", "*.Simulation.Pause",
                                      "*.Simulation.Resume", "*.Simulation.Pause", "*.Simulation.Resume",
                                      "*.Simulation.Stop"}));
}

// The program shows each level on the tank; the push button's macro
// switches the tank's pump off and on.
TEST_F(DocumentRunTest, TheTankShowsTheLevelAndTheButtonSwitchesThePump) {
  BvCmpnt* tank = doc_->GetCmpntMan()->FindByPath("panel.tank");
  ASSERT_NE(tank, nullptr);
  PMCommand* add = Icon(L"Add water");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(Stored(tank, "Pump"), "1");

  ASSERT_TRUE(doc_->OnCommand(cmd::kRun));
  ASSERT_TRUE(WaitForStoredIf(tank, "Level", [](const std::string& level) { return level != "0"; }));
  add->SetBreakpoint(true);
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  ASSERT_EQ(doc_->GetRun()->CurrentIcon(), add);
  add->SetBreakpoint(false);
  const int64_t level = Global(L"level");
  EXPECT_EQ(Stored(tank, "Level"), std::to_string(level));
  doc_->StepToNext();
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  EXPECT_EQ(Stored(tank, "Level"), std::to_string(level + 10));
  // The panel shows it too: the reading's text, and the water at four fifths
  // of the level (the tank is 80 high) with its bottom at the tank's.
  BvCmpnt* water = doc_->GetCmpntMan()->FindByPath("panel.water");
  BvCmpnt* reading = doc_->GetCmpntMan()->FindByPath("panel.reading");
  ASSERT_NE(water, nullptr);
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(Stored(reading, "Text"), std::to_string(level + 10));
  const BvCmpntPosition shown = water->GetLocalPositionRecord();
  EXPECT_DOUBLE_EQ(shown.Scale().y, static_cast<double>((level + 10) * 4 / 5));
  EXPECT_DOUBLE_EQ(shown.y - shown.Scale().y / 2, -50.0);

  // Each press of the button's key clicks it, and each click switches the
  // pump; the button tells the program that it holds the pump off.
  BvCmpnt* button = doc_->GetCmpntMan()->FindByPath("panel.button");
  ASSERT_NE(button, nullptr);
  for (const char* pump : {"0", "1"}) {
    ASSERT_TRUE(doc_->OnMappedKeyDown(0x20));
    ASSERT_TRUE(doc_->OnMappedKeyUp(0x20));
    EXPECT_TRUE(WaitForStored(tank, "Pump", pump)) << pump;
    EXPECT_TRUE(WaitForStored(button, "Off", pump[0] == '0' ? "1" : "0")) << pump;
  }
  doc_->StopSimulation();
  if (doc_->IsRunning()) {
    ASSERT_TRUE(Handle(bvsim::kNoticeEnded));
  }
}

// The button's key action shows a message box from its event macro; the
// message-box service answers it, and the macro has let go of the panel's
// tree meanwhile.
TEST_F(DocumentRunTest, TheButtonsKeyShowsAMessageBox) {
  ASSERT_TRUE(doc_->OnCommand(cmd::kRun));
  ASSERT_TRUE(doc_->IsRunning());
  std::atomic<bool> treeFree{false};
  std::atomic<bool> answered{false};
  boxes_.SetAnswer([&](const std::wstring&, uint32_t) {
    // Another thread (the panel's) can take the tree while the box is open.
    std::thread([&] {
      TimedLock& tree = doc_->GetCmpntMan()->TreeLock();
      if (tree.TryEnter(5000)) {
        treeFree = true;
        tree.Unlock();
      }
    }).join();
    answered = true;
    return IDOK;
  });
  ASSERT_TRUE(doc_->OnMappedKeyDown(0x4D));
  ASSERT_TRUE(doc_->OnMappedKeyUp(0x4D));
  // The box is listed as it opens; its answer comes after the other thread's
  // try of the tree.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!answered && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(answered.load());
  boxes_.SetAnswer(nullptr);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"Pump switched by the button");
  EXPECT_EQ(boxes_.Boxes()[0].type, MB_OK);
  EXPECT_TRUE(treeFree.load());
  doc_->StopSimulation();
  if (doc_->IsRunning()) {
    ASSERT_TRUE(Handle(bvsim::kNoticeEnded));
  }
}

// The beacon's macro starts a 200 ms timer when the run starts and each
// timer event moves its lamp and starts the next one: five moves take about
// a second (at least the five delays; the bound above leaves room for a
// busy machine).
TEST_F(DocumentRunTest, TheBeaconsTimerMovesItsLampEvery200Ms) {
  BvCmpnt* beacon = doc_->GetCmpntMan()->FindByPath("panel.beacon");
  ASSERT_NE(beacon, nullptr);
  BvCmpnt* lamp = doc_->GetCmpntMan()->FindByPath("panel.beacon.lamp");
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(Stored(beacon, "Steps"), "0") << "at rest until the project runs";

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(doc_->OnCommand(cmd::kRun));
  ASSERT_TRUE(WaitForStoredIf(beacon, "Steps", [](const std::string& steps) { return steps == "5"; }));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, std::chrono::milliseconds(950));
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
  // The lamp steps to and fro: after an odd number of moves it is at its
  // right-hand place (the count and the place read together).
  {
    ScopedLock hold(doc_->GetCmpntMan()->TreeLock());
    const int steps = std::stoi(beacon->GetStoredValueText("Steps"));
    EXPECT_EQ(lamp->GetLocalPositionRecord().x, steps % 2 == 1 ? 12.0 : 0.0) << steps;
  }

  doc_->StopSimulation();
  if (doc_->IsRunning()) {
    ASSERT_TRUE(Handle(bvsim::kNoticeEnded));
  }
}

// When the run starts the beacon records the tank's two ports in a recorder
// group, plays its start tone from the package, and each step is written to
// the default console: the instrument calls working through a project's own
// macros.
TEST_F(DocumentRunTest, TheBeaconRecordsPrintsAndSounds) {
  const std::string wav = dir_ + "/played.wav";
  ScopedEnvironment environment;
  environment.Set("BELVOR_SOUND_WAV", wav.c_str());
  BvCmpnt* beacon = doc_->GetCmpntMan()->FindByPath("panel.beacon");
  ASSERT_NE(beacon, nullptr);
  ASSERT_TRUE(doc_->OnCommand(cmd::kRun));
  ASSERT_TRUE(WaitForStoredIf(beacon, "Steps", [](const std::string& steps) { return steps == "2"; }));
  {
    bvscope::BvScopeManager* recorder = doc_->Recorder();
    ASSERT_NE(recorder, nullptr);
    ScopedLock hold(recorder->Lock());
    ASSERT_EQ(recorder->GetGroupCount(), 1);
    EXPECT_EQ(recorder->GetGroupAt(0)->GetName(), L"Tank");
    EXPECT_EQ(recorder->GetGroupAt(0)->GetStreamCount(), 2);
  }
  {
    bvcon::BvConsoleManager* consoles = doc_->Consoles();
    ASSERT_NE(consoles, nullptr);
    ScopedLock hold(consoles->GetLock());
    ASSERT_GE(consoles->GetCount(), 1u);
    std::string first;
    ASSERT_TRUE(consoles->GetAt(0)->GetLineText(0, first));
    EXPECT_EQ(first, "Beacon stepped");
  }
  doc_->StopSimulation();
  if (doc_->IsRunning()) {
    ASSERT_TRUE(Handle(bvsim::kNoticeEnded));
  }
  // The tone reached the sound device: its samples are in the file.
  std::error_code ignored;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (fs::file_size(wav, ignored) < 44 + 1000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(fs::file_size(wav, ignored), 44u + 1000u);
}

TEST_F(DocumentRunTest, ClosingTheDocumentEndsARunningProject) {
  doc_->OnSimRun();
  ASSERT_TRUE(doc_->IsRunning());
  doc_->OnCloseDocument();
  EXPECT_FALSE(doc_->IsRunning());
  EXPECT_EQ(doc_->GetRun(), nullptr);
  EXPECT_EQ(doc_->GetCmpntMan()->GetRoot()->FindMacro(L"Main"), nullptr);
}

TEST_F(DocumentRunTest, TheOwnerOfAVariableIsTheMacroThatUsesIt) {
  bvflow::UsageScans* previous = bvflow::GetFlowlineServices().usage;
  bvflow::GetFlowlineServices().usage = &bvflow::ExpressionUsageScans();
  PMFlowline* main = doc_->GetMacroList(false).at(0);
  struct Case {
    const wchar_t* reference;
    bool found;
    PMFlowline* owner;
  };
  const Case cases[] = {
      {L"level", true, main},        {L"Main.level", true, main}, {L"cycles[2]", true, main},
      {L"Main.cycles[1]", true, main}, {L"unused", false, nullptr}, {L"Other.level", false, nullptr},
  };
  for (const Case& c : cases) {
    PMFlowline* owner = reinterpret_cast<PMFlowline*>(1);
    EXPECT_EQ(doc_->Checks().FindVariableOwner(c.reference, owner), c.found) << Utf16ToUtf8(c.reference);
    EXPECT_EQ(owner, c.owner) << Utf16ToUtf8(c.reference);
  }
  bvflow::GetFlowlineServices().usage = previous;
}

// The data recorder follows the running project: the tank's level and its
// pump, written as a group's custom values at the simulation clock's time
// as the recorder's script calls write them, are sampled by the document's
// idle passes; after a second of simulation the level's ring holds the
// level's steps and the output search finds the latest one.
TEST_F(DocumentRunTest, TheRecorderRecordsTheTanksLevelAndPumpWhileItRuns) {
  bvscope::BvScopeManager* recorder = bvscope::CurrentScopeManager();
  ASSERT_NE(recorder, nullptr);
  ASSERT_EQ(recorder, doc_->Recorder());
  BvCmpnt* tank = doc_->GetCmpntMan()->FindByPath("panel.tank");
  ASSERT_NE(tank, nullptr);
  PMPICDevice* device = doc_->Device();
  ASSERT_NE(device, nullptr);
  bvscope::BvScopeGroup* group = recorder->AddGroup(L"Tank", tank->GetHandle());
  bvscope::BvScopeStream* level = group->AddStream(L"Level");
  level->AddCustom(0, false);
  level->AddOp(bvscope::Op_Mul, 100);
  bvscope::BvScopeStream* pump = group->AddStream(L"Pump");
  pump->AddCustom(1, false);

  ASSERT_TRUE(doc_->OnCommand(cmd::kRun));
  ASSERT_TRUE(doc_->IsRunning());
  // The example's clock runs at 1 MHz: a sample every millisecond.
  recorder->SetSampleStep(1000);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (device->GetTimeStamp() < 1000000 && std::chrono::steady_clock::now() < until) {
    const uint64_t now = device->GetTimeStamp();
    group->SetCustomValue(now, 0, float(Global(L"level")) / 100.0f);
    group->SetCustomValue(now, 1, Stored(tank, "Pump") == "1" ? 1.0f : 0.0f);
    doc_->OnIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const uint64_t now = device->GetTimeStamp();
  ASSERT_GE(now, 1000000u);

  std::vector<double> levels, pumps;
  {
    ScopedLock hold(recorder->Lock());
    for (auto [stream, out] : {std::pair{level, &levels}, std::pair{pump, &pumps}}) {
      uint32_t n = 0;
      const double* older = stream->GetRingSegment(false, n);
      out->assign(older, older + n);
      const double* newer = stream->GetRingSegment(true, n);
      out->insert(out->end(), newer, newer + n);
    }
  }
  // Half a second of samples at least; every one a level in steps of 10.
  ASSERT_GE(levels.size(), 500u);
  for (double v : levels) {
    ASSERT_GE(v, -0.01);
    ASSERT_LE(v, 100.01);
    ASSERT_NEAR(v, 10 * std::round(v / 10), 0.01);
  }
  EXPECT_NE(*std::min_element(levels.begin(), levels.end()), *std::max_element(levels.begin(), levels.end()));
  for (double v : pumps) ASSERT_EQ(v, 1.0);

  // The latest step up of the level, searched back from now.
  const float last = float(levels.back());
  bool found = false;
  const int32_t offset = bvscope::FindOutput(*level, {}, now, now, -1000000, last - 5.0f, bvscope::Find_LowHigh, &found);
  EXPECT_TRUE(found);
  EXPECT_LT(offset, 0);
  EXPECT_GT(offset, -1000000);

  doc_->StopSimulation();
  if (doc_->IsRunning()) {
    ASSERT_TRUE(Handle(bvsim::kNoticeEnded));
  }
}

}  // namespace
