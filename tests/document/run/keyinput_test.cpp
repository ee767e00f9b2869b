#include "document/run/keyinput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "document/run/run_doubles.h"
#include "flowchart/sim/execcontext.h"
#include "flowchart/sim/notices.h"

namespace {

using runtest::RunControlTest;

class MappedKeysTest : public RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    button = host->AddProbe("button");
    for (const char* name : {"KeyMapDown", "KeyMapUp"}) host->Bind(button, "Keyboard", name);
    for (const char* name : {"Click", "Release"}) host->Bind(button, "Mouse", name);
    // Built last, on the host and run control that the base fixture's SetUp made; TearDown
    // therefore drops it before the base's.
    keys = std::make_unique<bvdoc::MappedKeys>(*host, *control, state);
  }
  void TearDown() override {
    keys.reset();
    RunControlTest::TearDown();
  }
  // Binds the key to the button's key action `index` (-1: a click).
  void BindKey(uint32_t code, uint32_t flags, int32_t index, const wchar_t* path = L"panel.button") {
    PMKeyMap::MapCell cell;
    cell.path = path;
    cell.index = index;
    host->keyMap.SetCell({code, flags}, cell);
  }
  // The cell has actions but no path, so no component is named. Check's result is not looked at: a
  // text that fails the check stays in the cell with the others.
  void BindActions(uint32_t code, std::initializer_list<const wchar_t*> actions) {
    PMKeyMap::MapCell cell;
    for (const wchar_t* text : actions) {
      cell.actions.emplace_back();
      cell.actions.back().Check(text, bve::ExprMode::kAssign, false);
    }
    host->keyMap.SetCell({code, 0}, cell);
  }
  // "macro(arguments)" of each event the components handled, once there are n.
  std::vector<std::string> Events(size_t n) {
    // A timeout is recorded as a failure and the function goes on, so the list can be shorter than
    // n; it can also be longer, as whatever was recorded by then is returned.
    EXPECT_TRUE(host->recorder.WaitFor(n));
    std::vector<std::string> out;
    for (const auto& run : host->recorder.Runs()) {
      std::string line = run.component + "." + std::string(run.macro.begin(), run.macro.end()) + "(";
      for (size_t i = 0; i < run.args.size(); ++i) line += (i ? " " : "") + run.args[i];
      out.push_back(line + ")");
    }
    return out;
  }

  runtest::KeyStateDouble state;
  cmpnttest::RecordingCmpnt* button = nullptr;
  std::unique_ptr<bvdoc::MappedKeys> keys;
};

TEST_F(MappedKeysTest, KeysReachTheButtonWithTheModifiersOfTheirPress) {
  // Three different indexes, so the number in each event tells which binding was used.
  BindKey('7', 0, 3);
  BindKey('A', 0, 1);
  BindKey('A', bvflow::kKeyShift, 2);
  control->OnSimRun();

  // The keypad digit is the digit.
  EXPECT_TRUE(keys->OnMappedKeyDown(0x67));
  EXPECT_TRUE(keys->IsMappedKeyDown('7'));
  EXPECT_TRUE(keys->OnMappedKeyUp('7'));
  EXPECT_FALSE(keys->IsMappedKeyDown(0x67));
  // Shift+A and A are two bindings; the release goes to the one pressed even
  // after Shift was let go first.
  state.down = {bvdoc::kVkShift};
  // Matches the Shift binding, index 2. The release below comes with no modifier down and still
  // yields KeyMapUp(2), not KeyMapUp(1): the binding is settled at the press.
  EXPECT_TRUE(keys->OnMappedKeyDown('A'));
  state.down.clear();
  EXPECT_TRUE(keys->OnMappedKeyUp('A'));
  EXPECT_TRUE(keys->OnMappedKeyDown('A'));
  EXPECT_TRUE(keys->OnMappedKeyUp('A'));
  // Keys that are not bound, and the code that never is.
  EXPECT_FALSE(keys->OnMappedKeyDown('B'));
  EXPECT_FALSE(keys->OnMappedKeyDown(0xFFFFFFFFu));
  // A was already released above, so a second release finds nothing held and is refused.
  EXPECT_FALSE(keys->OnMappedKeyUp('A'));
  EXPECT_EQ(Events(6), (std::vector<std::string>{
                           "button.Keyboard.KeyMapDown(3)", "button.Keyboard.KeyMapUp(3)",
                           "button.Keyboard.KeyMapDown(2)", "button.Keyboard.KeyMapUp(2)",
                           "button.Keyboard.KeyMapDown(1)", "button.Keyboard.KeyMapUp(1)"}));
}

TEST_F(MappedKeysTest, AKeyWithoutActionIsAClick) {
  // Index -1 asks for a click, and both modifiers belong to the one binding. The press becomes
  // Click and the release becomes Release, each with the button's handle and three zero
  // coordinates.
  BindKey('C', bvflow::kKeyCtrl | bvflow::kKeyAlt, -1);
  control->OnSimRun();
  state.down = {bvdoc::kVkControl, bvdoc::kVkMenu};
  EXPECT_TRUE(keys->OnMappedKeyDown('C'));
  EXPECT_TRUE(keys->OnMappedKeyUp('C'));
  const std::string handle = std::to_string(button->GetHandle());
  const auto events = Events(2);
  const std::string zeros = " 0.000000 0.000000 0.000000)";
  EXPECT_EQ(events[0], "button.Mouse.Click(" + handle + zeros);
  EXPECT_EQ(events[1], "button.Mouse.Release(" + handle + zeros);
}

TEST_F(MappedKeysTest, ActionsRunOnTheEngineWithoutAnUpEvent) {
  // The actions run in order, and the one in the middle does not keep the last from running: zero
  // becomes 42, then y becomes 42 + 1 = 43.
  BindActions('Z', {L"zero = 42", L"nosuch = 1", L"y = zero + 1"});
  // Without a run there is nothing to run the actions on.
  EXPECT_FALSE(keys->OnMappedKeyDown('Z'));
  ASSERT_TRUE(control->StartSimulation());
  EXPECT_TRUE(keys->OnMappedKeyDown('Z'));
  EXPECT_EQ(Global(L"zero"), 42);
  EXPECT_EQ(Global(L"y"), 43);
  // A key that ran actions is not kept as held, which is why its release is refused.
  EXPECT_FALSE(keys->IsMappedKeyDown('Z'));
  EXPECT_FALSE(keys->OnMappedKeyUp('Z'));
  // While the task runs the program, between its statements.
  control->OnSimRun();
  BindActions('Q', {L"zero = zero + 1"});
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(keys->OnMappedKeyDown('Q'));
  control->PauseSimulation();
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  // 42 from the Z key plus 20 presses of Q gives 62; a lost or doubled press would show here. The
  // value is read after the halt, with the program at rest.
  EXPECT_EQ(Global(L"zero"), 62);
  // The next run compiles them again on its own engine.
  control->StopForClose();
  ASSERT_TRUE(control->StartSimulation());
  EXPECT_TRUE(keys->OnMappedKeyDown('Z'));
  EXPECT_EQ(Global(L"zero"), 42);
  // Action keys send no component events, in either run.
  EXPECT_EQ(host->recorder.Count(), 0u);
}

TEST_F(MappedKeysTest, AStaleHandleFallsBackToThePath) {
  BindKey('K', 0, 0);
  control->OnSimRun();
  ASSERT_TRUE(keys->OnMappedKeyDown('K'));
  ASSERT_TRUE(keys->OnMappedKeyUp('K'));
  // The first press has left the button's handle in the cell, which is what makes it stale later.
  ASSERT_EQ(host->keyMap.FindCell({'K', 0})->handle, button->GetHandle());
  // Both events must be handled before the button is moved away, or the third event below could
  // not be told from them.
  ASSERT_TRUE(host->recorder.WaitFor(2));
  // The button goes to the garbage bin (its handle still names it) and a
  // new one takes its place; then the bin is emptied (the handle is freed).
  host->manager->MoveToGarbage(button);
  auto* second = host->AddProbe("button");
  host->Bind(second, "Keyboard", "KeyMapDown");
  EXPECT_TRUE(keys->OnMappedKeyDown('K'));
  // The path led to the new button, and the cell now remembers that one's handle.
  EXPECT_EQ(host->keyMap.FindCell({'K', 0})->handle, second->GetHandle());
  const auto events = Events(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2], "button.Keyboard.KeyMapDown(0)");
  host->manager->MoveToGarbage(second);
  host->manager->GarbagePurge();
  // Now neither the remembered handle nor the path leads to a component, so the press is refused.
  EXPECT_FALSE(keys->OnMappedKeyDown('K'));
}

// ---- favourites ----------------------------------------------------------------------------

class FavouritesTest : public ::testing::Test, public runtest::RunHarness {
 protected:
  void SetUp() override {
    Install();
    host = std::make_unique<runtest::RunHostDouble>(*this);
    // The process id keeps test processes running side by side from sharing a file; a leftover is
    // removed before opening so that the list starts empty.
    path = testing::TempDir() + "favourites_" + std::to_string(::getpid()) + ".xml";
    std::filesystem::remove(path);
    host->profile = bvprofile::ProfileStore::Open(path, bvprofile::ProfileStore::Access::ReadWrite);
  }
  void TearDown() override {
    // SetUp in reverse: the host and the profile it holds go before the file is removed and before
    // Uninstall.
    host.reset();
    std::filesystem::remove(path);
    Uninstall();
  }
  void Store(const wchar_t* section, std::vector<std::wstring> names) {
    for (size_t i = 0; i < names.size(); ++i)
      host->profile->WriteProfileString(section, L"Fav" + std::to_wstring(i), names[i]);
  }
  std::vector<std::wstring> Stored(const wchar_t* section) {
    std::vector<std::wstring> out;
    for (const std::wstring& entry : host->profile->GetEntryNames(section))
      out.push_back(entry + L"=" + host->profile->GetProfileString(section, entry, L""));
    // Sorted as text, so the expected lists do not depend on the profile's order. This matches
    // number order for Fav0 to Fav9; Fav10 would come before Fav2.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string path;
  std::unique_ptr<runtest::RunHostDouble> host;
};

TEST_F(FavouritesTest, ReplaceAddAndRemoveKeepTheListWithoutGaps) {
  struct Case {
    std::vector<std::wstring> before;
    const wchar_t* oldName;
    const wchar_t* newName;
    std::vector<std::wstring> after;
    std::vector<std::pair<std::wstring, int32_t>> indexes;
  };
  // An empty old name adds and an empty new name removes. Names match regardless of case: "b"
  // replaces B, reporting -1 for "b" and 1 for D. Removing A moves B to Fav0 and C to Fav1, but
  // just A's -1 is reported. An unlisted old name with a new one appends: Y gets index 1.
  const Case cases[] = {
      {{}, L"", L"Tank", {L"Fav0=Tank"}, {{L"Tank", 0}}},
      {{L"A", L"B", L"C"}, L"b", L"D", {L"Fav0=A", L"Fav1=D", L"Fav2=C"}, {{L"b", -1}, {L"D", 1}}},
      {{L"A", L"B", L"C"}, L"A", L"", {L"Fav0=B", L"Fav1=C"}, {{L"A", -1}}},
      {{L"A", L"B", L"C"}, L"C", L"", {L"Fav0=A", L"Fav1=B"}, {{L"C", -1}}},
      // Removing a name that is not listed changes nothing.
      {{L"A", L"B", L"C"}, L"X", L"", {L"Fav0=A", L"Fav1=B", L"Fav2=C"}, {}},
      {{L"A"}, L"X", L"Y", {L"Fav0=A", L"Fav1=Y"}, {{L"X", -1}, {L"Y", 1}}},
  };
  for (const Case& c : cases) {
    // The cases share one profile and host, so entries and reported indexes of the previous case
    // are cleared first.
    host->profile->DeleteProfileSection(bvdoc::kFavouritesSection);
    host->favouriteIndexes.clear();
    Store(bvdoc::kFavouritesSection, c.before);
    bvdoc::UpdateFavourite(*host, c.oldName, c.newName);
    EXPECT_EQ(Stored(bvdoc::kFavouritesSection), c.after) << c.oldName << " -> " << c.newName;
    EXPECT_EQ(host->favouriteIndexes, c.indexes) << c.oldName << " -> " << c.newName;
  }
}

TEST_F(FavouritesTest, ThroughTheTemplateTheScadaSectionHoldsThem) {
  // This switch alone changes the section that UpdateFavourite writes; the ordinary section must
  // stay empty.
  host->throughTemplate = true;
  bvdoc::UpdateFavourite(*host, L"", L"Valve");
  EXPECT_EQ(Stored(bvdoc::kTemplateFavouritesSection), (std::vector<std::wstring>{L"Fav0=Valve"}));
  EXPECT_TRUE(Stored(bvdoc::kFavouritesSection).empty());
}

}  // namespace
