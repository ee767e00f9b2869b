// The application shell: command line, device folders, web addresses, the
// restart offer, key routing and idle pacing, remembered folders, the
// package prompt, the document template and the application's start-up.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QToolBar>
#include <QCoreApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QWidget>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "document/engineservices.h"
#include "document/pellmarkdoc.h"
#include "settings/options/appoptions.h"
#include "settings/profile/profilestore.h"
#include "support/scoped_install.h"
#include "platform/sys/clock.h"
#include "tasks/watchdog.h"
#include "ui/shell/commandline.h"
#include "ui/shell/devicefolders.h"
#include "ui/shell/docmanager.h"
#include "ui/shell/doctemplate.h"
#include "ui/shell/mainframe.h"
#include "ui/shell/startpage.h"
#include "ui/win/dropfiles.h"
#include "packwriter/packwriter.h"
#include "project/package/scadapackage.h"
#include "ui/shell/msghooks.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/shell/weblinks.h"
#include "ui/win/menu.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"
#include "base/text/convert.h"

namespace {

namespace fs = std::filesystem;
using namespace bvshell;

// A folder of the test's own, removed at the end.
struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "belvor-shell-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path = pattern;
  }
  ~TempFolder() { fs::remove_all(path); }
  void Touch(const std::string& name) const {
    fs::create_directories(fs::path(path + "/" + name).parent_path());
    std::ofstream(path + "/" + name) << "x";
  }
  std::string path;
};

// A profile of the test's own as the program's profile.
struct TempProfile {
  TempProfile() {
    bvprofile::SelectProfile(
        bvprofile::ProfileStore::Open(folder.path + "/registry.xml", bvprofile::ProfileStore::Access::ReadWrite));
  }
  ~TempProfile() { bvprofile::SelectProfile(nullptr); }
  std::wstring Read(const wchar_t* section, const wchar_t* entry) const {
    return bvprofile::CurrentProfile()->GetProfileString(section, entry, L"");
  }
  void Write(const wchar_t* section, const wchar_t* entry, const std::wstring& value) const {
    bvprofile::CurrentProfile()->WriteProfileString(section, entry, value);
  }
  TempFolder folder;
};

// ---- command line ------------------------------------------------------------------------------

TEST(ShellCommandLine, TestSwitchesAndTheProject) {
  struct Case {
    std::vector<std::wstring> words;
    std::wstring file, script, args;
    std::vector<std::wstring> unknown;
  } cases[] = {
      {{L"-atearg", L"a", L"-atearg", L"b"}, L"", L"", L"ab", {}},
      {{L"-atevar", L"speed", L"10"}, L"", L"", L"<var name='speed' init='10' />", {}},
      {{L"-atevar", L"a&b", L"<1"}, L"", L"", L"<var name='a&amp;b' init='&lt;1' />", {}},
      // A switch where a value belongs is dropped; the project still opens.
      {{L"-ate", L"-x", L"p.bscada"}, L"p.bscada", L"", L"", {}},
      // A switch for the name drops the value too; a later value reuses the
      // name of an earlier complete definition.
      {{L"-atevar", L"-x", L"5"}, L"", L"", L"", {}},
      {{L"-atevar", L"n", L"1", L"-atevar", L"-x", L"2"}, L"", L"", L"<var name='n' init='1' /><var name='n' init='2' />", {}},
      {{L"-ate"}, L"", L"", L"", {}},
      {{L"p.bscada", L"-ate", L"s.xml"}, L"p.bscada", L"s.xml", L"", {}},
      // "/" begins a path; switches compare case included.
      {{L"/home/u/p.bscada", L"-ATE", L"x"}, L"/home/u/p.bscada", L"", L"", {L"ATE"}},
      {{L"first.bscada", L"second.bscada"}, L"first.bscada", L"", L"", {}},
  };
  for (const Case& c : cases) {
    QuorvantCommands commands;
    commands.Parse(c.words);
    const std::wstring where = c.words.empty() ? L"" : c.words.front() + L" ...";
    EXPECT_EQ(commands.FileName(), c.file) << where;
    EXPECT_EQ(commands.ScriptFile(), c.script) << where;
    EXPECT_EQ(commands.ScriptArgs(), c.args) << where;
    EXPECT_EQ(commands.UnknownSwitches(), c.unknown) << where;
    EXPECT_EQ(commands.WantsStartPage(), c.file.empty() && c.script.empty() && c.args.empty()) << where;
  }
}

// ---- device-description folders ---------------------------------------------------------------

TEST(ShellDeviceFolders, OnlyTheScadaFamilyWithDeviceFiles) {
  TempFolder root;
  root.Touch("scada/b.qvdx");
  root.Touch("scada/A.QVDX");
  root.Touch("scada/notes.txt");
  root.Touch("simulation/c.qvdx");
  DeviceFolders folders;
  folders.Scan(root.path);
  ASSERT_EQ(folders.Families().size(), 1u);
  const QVDLocs& scada = folders.Get(L"Scada");
  ASSERT_EQ(scada.family, L"SCADA");
  ASSERT_EQ(scada.entries.size(), 2u);
  for (const QVDLoc& loc : scada.entries) {
    EXPECT_EQ(loc.folder, L"scada");
    EXPECT_EQ(loc.device + loc.file.substr(loc.file.size() - 5), loc.file);
  }
  EXPECT_TRUE(folders.Get(L"SIMULATION").entries.empty());

  // A family folder without device files is no family; the root of the file
  // system is never scanned.
  fs::remove(root.path + "/scada/b.qvdx");
  fs::remove(root.path + "/scada/A.QVDX");
  folders.Scan(root.path);
  EXPECT_TRUE(folders.Families().empty());
  EXPECT_TRUE(folders.Get(L"SCADA").entries.empty());
  folders.Scan("/");
  EXPECT_TRUE(folders.Families().empty());
}

// ---- web pages ---------------------------------------------------------------------------------

TEST(ShellWebLinks, AddressesByMode) {
  const VersionParts version{8, 2, 0x1234, 7};
  struct Case {
    int mode;
    const char* address;
  } cases[] = {
      {0, "https://h/wikiv8"},
      {1, "https://h"},
      {2, "https://h/quorvant/support"},
      {3, "https://h/quorvant/portal.php?u=0&v=8.2.52&p=Quorvant8&d=&t=EN%20GB"},
      {4, "https://h/quorvant/portal.php?u=1&v=8.2.52&p=Quorvant8&d=&t=EN%20GB"},
      {5, "https://h/professional-services"},
      {9, "https://h/quorvant/portal.php"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebLinkAddress("https://h", c.mode, version, L"EN GB"), c.address) << c.mode;
}

TEST(ShellWebLinks, HelpTopicsAreEncoded) {
  EXPECT_EQ(HelpAddress("https://h", L"ignored", L"Decision Icon-Properties", 0),
            "https://h/wikiv8/index.php?title=Decision%20Icon-Properties");
  EXPECT_EQ(HelpAddress("https://h", HelpPageName(L"My Cmpnt-ID"), L"", 1),
            "https://h/wikiv8/index.php?title=Component:_ID_my_cmpnt_id");
  // Text from a package cannot add parameters, paths or shell words.
  EXPECT_EQ(HelpAddress("https://h", L"", L"a&b=c/../;$(x)`y`", 0),
            "https://h/wikiv8/index.php?title=a%26b%3Dc%2F..%2F%3B%24%28x%29%60y%60");
  EXPECT_EQ(PercentEncode(L"\u00e9"), "%C3%A9");
}

// ---- restart offer -------------------------------------------------------------------------------

TEST(ShellOptions, RestartOfferRules) {
  const RestartOptions base{1, L"DEDE", L"glhw"};
  struct Case {
    RestartOptions after;
    bool offered;
  } cases[] = {
      {{1, L"DEDE", L"glhw"}, false},  // only other options changed (a web port)
      {{0, L"DEDE", L"glhw"}, true},   // the override switched off
      {{1, L"FRFR", L"glhw"}, true},
      {{1, L"dede", L"glhw"}, true},  // codes compare case included
      {{1, L"DEDE", L"soft"}, true},
      {{1, L"DEDE", L"GLHW"}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RestartOffered(base, c.after), c.offered) << c.after.overrideLang << " " << c.after.gfxEngine.size();
  // Without the override the user's code does not matter.
  EXPECT_FALSE(RestartOffered({0, L"DEDE", L"glhw"}, {0, L"FRFR", L"glhw"}));
}

// ---- key routing and idle time ------------------------------------------------------------------

TEST(ShellKeys, RoutingTable) {
  constexpr uint32_t kF1 = 0x70, kF5 = 0x74, kF8 = 0x77, kA = 0x41, kDel = 0x2E;
  const KeyState none{};
  const KeyState running{true, true, 5, false, false};
  KeyState console = running;
  console.focusInConsole = true;
  KeyState dialog = running;
  dialog.focusInDialog = true;
  KeyState stopped = running;
  stopped.running = false;
  KeyState twoPanes = running;
  twoPanes.paneCount = 2;
  struct Case {
    const char* name;
    KeyMessage key;
    KeyState state;
    KeyOffer offer;
    KeyAction otherwise;
  } cases[] = {
      {"delete anywhere", {WM_KEYDOWN, kDel}, none, KeyOffer::kNone, KeyAction::kSendToTarget},
      {"delete up", {WM_KEYUP, kDel}, running, KeyOffer::kNone, KeyAction::kSendToTarget},
      {"F1 without project", {WM_KEYDOWN, kF1}, none, KeyOffer::kNone, KeyAction::kSwallow},
      {"F1 with project", {WM_KEYDOWN, kF1}, stopped, KeyOffer::kNone, KeyAction::kTranslate},
      {"first press", {WM_KEYDOWN, kA}, running, KeyOffer::kKeyMapDown, KeyAction::kTranslate},
      {"repeat press", {WM_KEYDOWN, kA, kKeyWasDown}, running, KeyOffer::kKeyMapRepeat, KeyAction::kTranslate},
      {"release", {WM_KEYUP, kA}, running, KeyOffer::kKeyMapUp, KeyAction::kTranslate},
      {"console keys", {WM_KEYDOWN, kA}, console, KeyOffer::kNone, KeyAction::kTranslate},
      {"console F5", {WM_KEYDOWN, kF5}, console, KeyOffer::kNone, KeyAction::kTranslate},
      {"dialog keys", {WM_KEYDOWN, kA}, dialog, KeyOffer::kNone, KeyAction::kTranslate},
      {"dialog release", {WM_KEYUP, kA}, dialog, KeyOffer::kNone, KeyAction::kTranslate},
      {"F5 runs", {WM_KEYDOWN, kF5}, running, KeyOffer::kKeyMapDown, KeyAction::kRun},
      {"ctrl F5", {WM_KEYDOWN, kF5, 0, true}, running, KeyOffer::kKeyMapDown, KeyAction::kTranslate},
      {"shift F5", {WM_KEYDOWN, kF5, 0, false, true}, running, KeyOffer::kKeyMapDown, KeyAction::kTranslate},
      {"F8 swallowed", {WM_KEYDOWN, kF8}, running, KeyOffer::kKeyMapDown, KeyAction::kSwallow},
      {"shift F8 swallowed", {WM_KEYDOWN, kF8, 0, false, true}, running, KeyOffer::kKeyMapDown, KeyAction::kSwallow},
      {"ctrl F8", {WM_KEYDOWN, kF8, 0, true}, running, KeyOffer::kKeyMapDown, KeyAction::kTranslate},
      {"F5 in dialog", {WM_KEYDOWN, kF5}, dialog, KeyOffer::kNone, KeyAction::kRun},
      {"not running", {WM_KEYDOWN, kF5}, stopped, KeyOffer::kNone, KeyAction::kTranslate},
      {"two panes", {WM_KEYDOWN, kA}, twoPanes, KeyOffer::kNone, KeyAction::kTranslate},
      {"not a key", {WM_COMMAND, kA}, running, KeyOffer::kNone, KeyAction::kTranslate},
  };
  for (const Case& c : cases) {
    const KeyPlan plan = RouteKey(c.key, c.state);
    EXPECT_EQ(plan.offer, c.offer) << c.name;
    EXPECT_EQ(plan.otherwise, c.otherwise) << c.name;
  }
}

TEST(ShellIdle, TimedWorkAtMostEveryHundredMilliseconds) {
  IdlePacer pacer;
  struct Step {
    uint32_t now;
    bool due;
  } steps[] = {{50, false}, {101, true}, {150, false}, {201, false}, {202, true}, {0xFFFFFFF0u, true},
               {40, false},  // 86 ms later across the wrap
               {100, true}};
  for (const Step& s : steps) EXPECT_EQ(pacer.Due(s.now), s.due) << s.now;
  // Not due: how long until it is.
  IdlePacer next;
  ASSERT_TRUE(next.Due(1000));
  EXPECT_EQ(next.Remaining(1030), 70u);
  EXPECT_EQ(next.Remaining(1100), 0u);
}

// ---- the main window's placement and its File menu -----------------------------------------------

// Where the user left the window, inside a screen's work area; the first
// time centred at 1024 x 768 (or the screen's size) and maximised.
TEST(ShellPlacement, TheWindowLiesInsideAWorkArea) {
  const std::vector<RECT> one = {{0, 0, 1280, 1000}};
  const std::vector<RECT> two = {{0, 0, 1280, 1000}, {1280, 0, 2560, 1000}};
  struct Case {
    const char* what;
    std::optional<WindowPlacement> stored;
    std::vector<RECT> areas;
    RECT normal;
    bool maximised;
  } cases[] = {
      {"never placed", std::nullopt, one, {128, 116, 1152, 884}, true},
      {"never placed, a small screen", std::nullopt, {{0, 20, 800, 600}}, {0, 20, 800, 600}, true},
      {"as it was left", WindowPlacement{{100, 50, 900, 650}, false}, one, {100, 50, 900, 650}, false},
      {"its title bar above the screen", WindowPlacement{{100, -40, 900, 560}, false}, one, {100, 0, 900, 600}, false},
      {"larger than the screen", WindowPlacement{{-50, -50, 1500, 1200}, true}, one, {0, 0, 1280, 1000}, true},
      {"on the second screen", WindowPlacement{{1500, 100, 2300, 700}, false}, two, {1500, 100, 2300, 700}, false},
      {"on a screen that is gone", WindowPlacement{{3000, 100, 3800, 700}, false}, two, {1760, 100, 2560, 700}, false},
      {"too small to keep", WindowPlacement{{10, 10, 50, 40}, false}, one, {128, 116, 1152, 884}, true},
  };
  for (const Case& c : cases) {
    const WindowPlacement placed = PlaceMainWindow(c.stored, c.areas);
    EXPECT_EQ(placed.normal, c.normal) << c.what << ": " << placed.normal.left << "," << placed.normal.top << ","
                                       << placed.normal.right << "," << placed.normal.bottom;
    EXPECT_EQ(placed.maximised, c.maximised) << c.what;
  }
}

// The File menu lists the recent projects in place of its recent-file
// item, numbered, the middle of long paths left out; with none the item
// stays as it is.
TEST(ShellMenus, RecentProjectsInTheFileMenu) {
  bvui::Menu file;
  file.AppendMenu(MF_STRING, cmd::kFileOpen, L"&Open Project...");
  file.AppendMenu(MF_STRING | MF_GRAYED, cmd::kRecentFirst, L"Recent Project");
  file.AppendMenu(MF_STRING, cmd::kExit, L"E&xit");
  bvui::Menu none = file;
  ExpandRecentFiles(none, {});
  ASSERT_EQ(none.GetMenuItemCount(), 3);
  EXPECT_EQ(none.GetMenuString(cmd::kRecentFirst, MF_BYCOMMAND), L"Recent Project");

  const std::wstring longPath = L"/home/user/" + std::wstring(80, L'f') + L"/tank.bscada";
  ExpandRecentFiles(file, {L"/p/one.bscada", L"/p/R&D.bscada", longPath}, 40);
  ASSERT_EQ(file.GetMenuItemCount(), 5);
  const std::vector<uint32_t> ids = {file.GetMenuItemID(0), file.GetMenuItemID(1), file.GetMenuItemID(2),
                                     file.GetMenuItemID(3), file.GetMenuItemID(4)};
  EXPECT_EQ(ids, (std::vector<uint32_t>{cmd::kFileOpen, 57616, 57617, 57618, cmd::kExit}));
  EXPECT_EQ(file.GetMenuString(57616, MF_BYCOMMAND), L"&1 /p/one.bscada");
  EXPECT_EQ(file.GetMenuString(57617, MF_BYCOMMAND), L"&2 /p/R&&D.bscada");
  const std::wstring shortened = file.GetMenuString(57618, MF_BYCOMMAND);
  EXPECT_EQ(shortened.size(), 3u + 40u);
  EXPECT_EQ(shortened.substr(0, 3), L"&3 ");
  EXPECT_EQ(shortened.substr(shortened.size() - 12), L"/tank.bscada");
  EXPECT_NE(shortened.find(L"..."), std::wstring::npos);
}

// ---- remembered folders and the file dialogs ----------------------------------------------------

// Answers each prompt with the next scripted path (nothing: cancelled) and
// keeps what it was asked.
class ScriptedDialogs : public FileDialogDriver {
 public:
  std::optional<std::wstring> Run(const FileDialogRequest& request) override {
    asked.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::optional<std::wstring> answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  std::vector<std::optional<std::wstring>> answers;
  std::vector<FileDialogRequest> asked;
};

TEST(ShellFileDialog, KindsReadInTurnAndSaveUnderTheFirst) {
  TempProfile profile;
  profile.Write(kFilePathsSection, L"Images", L"/data/pictures");
  EXPECT_EQ(GetRememberedFolder(L"Sounds.Images"), L"/data/pictures/");
  EXPECT_EQ(GetRememberedFolder(L"..Images."), L"/data/pictures/");
  EXPECT_EQ(GetRememberedFolder(L"Sounds"), L"");

  ScriptedDialogs dialogs;
  dialogs.answers = {L"/home/u/noises/bang.wav", std::nullopt, L"bare.wav"};
  BvFileDialog first(dialogs, true, L"wav", L"Sounds.Images", L"", 4, L"Sounds|*.wav;*.ogg|All|*|");
  ASSERT_EQ(first.DoModal(), kDialogOk);
  EXPECT_EQ(dialogs.asked[0].folder, L"/data/pictures/");
  ASSERT_EQ(dialogs.asked[0].filters.size(), 2u);
  EXPECT_EQ(dialogs.asked[0].filters[0].second, L"*.wav;*.ogg");
  EXPECT_EQ(profile.Read(kFilePathsSection, L"Sounds"), L"/home/u/noises/");
  EXPECT_EQ(profile.Read(kFilePathsSection, L"Images"), L"/data/pictures");

  BvFileDialog cancelled(dialogs, true, L"wav", L"Sounds", L"", 4, L"");
  cancelled.SetInitialFolderFromPath(L"/tmp/x/y.wav");
  EXPECT_EQ(cancelled.DoModal(), kDialogCancel);
  EXPECT_EQ(dialogs.asked[1].folder, L"/tmp/x/");
  EXPECT_EQ(profile.Read(kFilePathsSection, L"Sounds"), L"/home/u/noises/");

  // A chosen path without a folder stores an empty folder.
  BvFileDialog bare(dialogs, true, L"wav", L"Sounds", L"", 4, L"");
  EXPECT_EQ(bare.DoModal(), kDialogOk);
  EXPECT_EQ(profile.Read(kFilePathsSection, L"Sounds"), L"");

  EXPECT_THROW(BvFileDialog(dialogs, true, L"", L"K", L"", 0, L""), std::invalid_argument);
  EXPECT_THROW(BvFileDialog(dialogs, true, L"", L"K", L"", 6, L""), std::invalid_argument);
}

class ShellUiTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    installs_.Add(&SetMessageBoxBackend, &boxes_);
  }
  HeadlessMessageBox boxes_;
  testsupport::InstallList installs_;
};

TEST_F(ShellUiTest, PackagePromptAcceptsOnlyPackages) {
  TempProfile profile;
  profile.Write(kFilePathsSection, L"Project", L"/projects/old");
  ScriptedDialogs dialogs;
  std::vector<std::wstring> opened;
  CPellmarkDocManager manager(dialogs, {[&](const std::wstring& p) {
                                          opened.push_back(p);
                                          return true;
                                        },
                                        [] { return false; }, [] {}});
  struct Case {
    std::optional<std::wstring> chosen;
    bool opens;
  } cases[] = {
      {L"/projects/new/Tank.BSCADA", true},
      {L"/projects/other/notes.txt", false},
      {std::nullopt, false},
      {L"/projects/x.bscada", true},
  };
  for (const Case& c : cases) {
    dialogs.answers = {c.chosen};
    opened.clear();
    manager.OnFileOpen();
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
  }
  // The first prompt started where the last project was, with a slash added;
  // the project filter is there although no project is open.
  EXPECT_EQ(dialogs.asked[0].folder, L"/projects/old/");
  EXPECT_EQ(dialogs.asked[1].folder, L"/projects/new/");
  EXPECT_FALSE(dialogs.asked[0].title.empty());
  ASSERT_FALSE(dialogs.asked[0].filters.empty());
  EXPECT_EQ(dialogs.asked[0].filters[0].second, L"*.bscada");
  EXPECT_EQ(profile.Read(kFilePathsSection, L"Project"), L"/projects/");

  // The framework's prompt: nothing without an open document, never a save.
  std::wstring name;
  EXPECT_FALSE(manager.DoPromptFileName(name, kOpenFileTitleId, 0, true, nullptr));
  EXPECT_THROW(manager.OnFileNew(), std::invalid_argument);
  EXPECT_EQ(dialogs.asked.size(), 4u);
}

TEST(ShellFilters, ProjectFilterWithoutStrings) {
  // With no language library at all the prompt still offers packages.
  const auto* previous = bvui::CurrentResourceModule();
  bvui::SetResourceModule(nullptr);
  const auto filters = PackageFilters();
  bvui::SetResourceModule(previous);
  ASSERT_FALSE(filters.empty());
  EXPECT_EQ(filters[0].second, L"*.bscada");
  std::wstring field;
  EXPECT_TRUE(DocStringPart(L"\nProject\nName\n.x", 3, field));
  EXPECT_EQ(field, L".x");
  EXPECT_FALSE(DocStringPart(L"a\nb", 2, field));
  EXPECT_EQ(field, L"");
}

// A filter's label shows its patterns once, whether its name has them or not.
TEST(ShellFilters, LabelsShowTheirPatternsOnce) {
  struct Case {
    std::wstring name, patterns, label;
  } cases[] = {
      {L"Belvor SCADA project (*.bscada)", L"*.bscada", L"Belvor SCADA project (*.bscada)"},
      {L"Belvor SCADA project", L"*.bscada", L"Belvor SCADA project (*.bscada)"},
      {L"Images", L"*.png;*.jpg", L"Images (*.png *.jpg)"},
      {L"Images (*.png *.jpg)", L"*.png;*.jpg", L"Images (*.png *.jpg)"},
      {L"Pictures (*.png)", L"*.png;*.jpg", L"Pictures (*.png) (*.png *.jpg)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileFilterLabel(c.name, c.patterns), c.label) << Utf16ToUtf8(c.name);
}

// ---- the data folder ------------------------------------------------------------------------------

TEST(ShellDataFolder, RemovesOnlyOwnFilesNoProcessHolds) {
  TempFolder folder;
  folder.Touch("bvlib-aaaaaa.so");
  folder.Touch("bvlib-bbbbbb.so");
  folder.Touch("notes.txt");
  fs::create_directories(folder.path + "/bvlib-cccccc.so");
  int asked = 0;
  const auto held = [&] {
    ++asked;
    return std::vector<std::string>{folder.path + "/bvlib-bbbbbb.so"};
  };
  EXPECT_EQ(CleanPrivateFolder(folder.path, held), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(fs::exists(folder.path + "/bvlib-aaaaaa.so"));
  EXPECT_TRUE(fs::exists(folder.path + "/bvlib-bbbbbb.so"));
  EXPECT_TRUE(fs::exists(folder.path + "/notes.txt"));
  EXPECT_TRUE(fs::is_directory(folder.path + "/bvlib-cccccc.so"));
  // With nothing of its kind left but what is held, the processes are asked
  // again; with nothing at all they are not.
  EXPECT_EQ(CleanPrivateFolder(folder.path, held), 0);
  fs::remove(folder.path + "/bvlib-bbbbbb.so");
  EXPECT_EQ(CleanPrivateFolder(folder.path, held), 0);
  EXPECT_EQ(asked, 2);
}

// ---- the document template ------------------------------------------------------------------------

TEST_F(ShellUiTest, TemplateHoldsOneProjectAtATime) {
  int rescans = 0;
  std::vector<CPellmarkDoc*> made;
  CMultiViewSingleDocTemplate docs(
      [&] {
        made.push_back(new CPellmarkDoc());
        return std::unique_ptr<CPellmarkDoc>(made.back());
      },
      [&] { ++rescans; });
  std::wstring strings;
  EXPECT_FALSE(docs.GetDocString(strings, 0));  // no strings without a project
  EXPECT_EQ(docs.OpenDocumentFile(L""), nullptr);
  EXPECT_TRUE(made.empty());

  const std::wstring tank = Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE);
  CPellmarkDoc* first = docs.OpenDocumentFile(tank);
  ASSERT_NE(first, nullptr) << (boxes_.Boxes().empty() ? std::wstring() : boxes_.Boxes()[0].text);
  EXPECT_TRUE(OpenedThroughTemplate());
  EXPECT_EQ(first->GetPathName(), tank);
  EXPECT_NE(first->GetCmpntMan(), nullptr);
  EXPECT_TRUE(docs.GetDocString(strings, 0));
  EXPECT_FALSE(strings.empty());

  // The second open closes the first before it reads.
  CPellmarkDoc* second = docs.OpenDocumentFile(tank);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(docs.GetDocument(), second);
  EXPECT_EQ(made.size(), 2u);
  EXPECT_EQ(rescans, 2);

  // A file that does not load leaves no document.
  TempFolder folder;
  folder.Touch("broken.bscada");
  EXPECT_EQ(docs.OpenDocumentFile(Utf8ToUtf16(folder.path + "/broken.bscada")), nullptr);
  EXPECT_EQ(docs.GetDocument(), nullptr);
  EXPECT_FALSE(docs.GetDocString(strings, 0));

  // A document that cannot be made is told.
  CMultiViewSingleDocTemplate none([] { return nullptr; }, nullptr);
  boxes_.Clear();
  EXPECT_EQ(none.OpenDocumentFile(tank), nullptr);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, LoadStringText(kFailedToCreateDocId));
}

// ---- the application ---------------------------------------------------------------------------------

// The program's wiring as start-up asks for it, with the English library.
class RecordingEnvironment : public StartupEnvironment {
 public:
  bool InstallLanguage() override {
    steps.push_back("language");
    if (onLanguage) onLanguage();
    if (!languageThere) AppMessageBox(L"No resources could be found", MB_OK);
    return languageThere;
  }
  std::function<void()> onLanguage;
  void ApplyTheme() override { steps.push_back("theme"); }
  void LanguageSettings() override { steps.push_back("settings"); }
  // As the program's wiring installs them.
  void InstallMessageHooks() override {
    bvui::SetKeyFilter(&ApplicationKeyFilter);
    bvui::SetWindowErrorHandler(&ApplicationWindowError);
  }
  void RemoveMessageHooks() override {
    bvui::SetKeyFilter(nullptr);
    bvui::SetWindowErrorHandler(nullptr);
  }
  bool languageThere = true;
  std::vector<std::string> steps;
};

class RecordingOpener : public AddressOpener {
 public:
  void Open(const std::string& address) override { opened.push_back(address); }
  std::vector<std::string> opened;
};

class ShellAppTest : public ShellUiTest {
 protected:
  void SetUp() override {
    ShellUiTest::SetUp();
    // Closing the main window starts the exit watchdog; here it ends nothing.
    bvtasks::testing::SetKillerExit([](int) {});
  }
  void TearDown() override {
    StopKiller();
    bvtasks::testing::SetKillerExit(nullptr);
    ShellUiTest::TearDown();
  }
  CPellmarkApp::Setup QuietSetup() {
    CPellmarkApp::Setup setup;
    setup.showSplash = false;
    setup.dialogs = &dialogs_;
    setup.addresses = &opener_;
    setup.dataFolder = data_.path;
    setup.deviceRoot = data_.path;
    return setup;
  }
  // The engine's services the program fills at start-up: the example's
  // program compiles its API calls.
  bvdoc::ScopedEngineServices engine_;
  RecordingEnvironment environment_;
  ScriptedDialogs dialogs_;
  RecordingOpener opener_;
  TempFolder data_;
  TempProfile profile_;
};

TEST_F(ShellAppTest, NoLanguageLibraryEndsStartUp) {
  environment_.languageThere = false;
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  EXPECT_FALSE(app.InitInstance({}));
  EXPECT_EQ(environment_.steps, std::vector<std::string>{"language"});
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"No resources could be found");
  EXPECT_EQ(app.GetMainWnd(), nullptr);
}

// What start-up writes to the profile (the language in use, as the real
// library records it) reaches the file in one save once start-up is over:
// on the loop's first pass, or when the application object of a failed
// start-up goes.
TEST_F(ShellAppTest, StartUpWritesReachTheProfileFileAfterStartUp) {
  const std::string file = bvprofile::CurrentProfile()->Path();
  auto stored = [&] {
    return bvprofile::ProfileStore::Open(file, bvprofile::ProfileStore::Access::ReadOnly)
        ->GetProfileString(L"Info", L"CurrentLanguage", L"");
  };
  environment_.onLanguage = [] { bvprofile::CurrentProfile()->WriteProfileString(L"Info", L"CurrentLanguage", L"ENGB"); };
  {
    CPellmarkApp app(uitest::App(), environment_, QuietSetup());
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_TRUE(app.GetMainWnd()->IsWindowVisible());
    EXPECT_TRUE(bvprofile::CurrentProfile()->HasUnsavedChanges());
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(uitest::RunUntil([] { return !bvprofile::CurrentProfile()->HasUnsavedChanges(); }))
        << bvprofile::CurrentProfile()->LastError();
    EXPECT_EQ(stored(), L"ENGB");
    // Later writes are saved as they are made.
    app.AddToRecentFileList(L"/x/a.bscada");
    EXPECT_FALSE(bvprofile::CurrentProfile()->HasUnsavedChanges());
    app.GetMainWnd()->PostMessage(WM_CLOSE);
    EXPECT_EQ(app.Run(), 0);
  }
  environment_.onLanguage = [] { bvprofile::CurrentProfile()->WriteProfileString(L"Info", L"CurrentLanguage", L"DEDE"); };
  environment_.languageThere = false;
  {
    CPellmarkApp failed(uitest::App(), environment_, QuietSetup());
    EXPECT_FALSE(failed.InitInstance({}));
  }
  EXPECT_FALSE(bvprofile::CurrentProfile()->HasUnsavedChanges());
  EXPECT_EQ(stored(), L"DEDE");
}

TEST_F(ShellAppTest, ProjectOnTheCommandLineOpensAndTheWindowCloses) {
  profile_.Write(L"Recent File List", L"File1", L"/old/one.bscada");
  data_.Touch("bvlib-a1b2c3.so");
  const std::wstring tank = Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE);
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(app.InitInstance({tank}));
  EXPECT_EQ(environment_.steps, (std::vector<std::string>{"language", "theme", "settings"}));
  EXPECT_FALSE(fs::exists(data_.path + "/bvlib-a1b2c3.so"));
  EXPECT_TRUE(app.CmdLineProject());
  ASSERT_NE(app.GetProjectDoc(), nullptr);
  EXPECT_EQ(app.GetProjectDoc()->GetPathName(), tank);
  EXPECT_FALSE(app.GetVersionText().empty());
  EXPECT_EQ(app.GetMainWnd()->GetWindowText(), L"Tank filling");  // the project's program title
  EXPECT_TRUE(app.GetMainWnd()->IsWindowEnabled());
  // The fixed-project mode: no list read, none added, no other project.
  EXPECT_TRUE(app.RecentFiles().Files().empty());
  app.AddToRecentFileList(L"/x/y.bscada");
  EXPECT_TRUE(app.RecentFiles().Files().empty());
  EXPECT_TRUE(app.OnCommand(cmd::kFileOpen));
  EXPECT_TRUE(app.OnCommand(cmd::kRecentFirst));
  EXPECT_TRUE(dialogs_.asked.empty());
  EXPECT_EQ(app.GetProjectDoc()->GetPathName(), tank);

  // The test closes the main window through the window layer.
  app.GetMainWnd()->PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.GetProjectDoc(), nullptr);
  EXPECT_FALSE(app.GetMainWnd()->IsWindow());
  EXPECT_TRUE(KillerRunning());
  EXPECT_EQ(boxes_.Boxes().size(), 0u);
}

// Clicks a button of the start page as the user does.
void ClickButton(CPellmarkApp& app, uint32_t id) {
  bvui::ControlWindow* button = app.GetMainWnd()->StartPage()->View().Button(id);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->IsWindowVisible());
  static_cast<QAbstractButton*>(button->Widget())->click();
}

TEST_F(ShellAppTest, WithoutAProjectTheStartPageOffersTheOpenPrompt) {
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_FALSE(app.CmdLineProject());
  const std::wstring tank = Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE);
  dialogs_.answers = {tank};
  ASSERT_NE(app.GetMainWnd()->StartPageHost(), nullptr);
  EXPECT_TRUE(app.GetMainWnd()->StartPageHost()->IsWindowVisible());
  ClickButton(app, startpage::kOpen);
  ASSERT_TRUE(uitest::RunUntil([&] { return app.GetProjectDoc() != nullptr; }));
  EXPECT_FALSE(app.GetMainWnd()->StartPageHost()->IsWindowVisible());
  EXPECT_EQ(dialogs_.asked.size(), 1u);
  // Opening adds the project to the recent files; only ".bscada" written so.
  ASSERT_EQ(app.RecentFiles().Files().size(), 1u);
  EXPECT_EQ(app.RecentFiles().Files()[0], tank);
  EXPECT_EQ(profile_.Read(L"Recent File List", L"File1"), tank);
  app.AddToRecentFileList(L"/x/Y.BSCADA");
  app.AddToRecentFileList(L"\"/x/quoted.bscada\"");
  EXPECT_EQ(app.RecentFiles().Files().size(), 2u);
  EXPECT_TRUE(app.IsCommandEnabled(cmd::kFileReopen));

  // Reopen reads the same path again into a new document.
  const CPellmarkDoc* before = app.GetProjectDoc();
  EXPECT_TRUE(app.OnCommand(cmd::kFileReopen));
  ASSERT_NE(app.GetProjectDoc(), nullptr);
  EXPECT_EQ(app.GetProjectDoc()->GetPathName(), tank);
  (void)before;

  // Web links need a configured site; addresses go to the opener.
  EXPECT_TRUE(app.OnCommand(cmd::kWebSite));
  EXPECT_TRUE(opener_.opened.empty());
  ASSERT_FALSE(boxes_.Boxes().empty());
  EXPECT_EQ(boxes_.Boxes().back().text, LoadStringText(kNoHelpSiteText));
  profile_.Write(L"Info", kWebSiteEntry, L"https://example.test/");
  EXPECT_TRUE(app.OnCommand(cmd::kWebSite));
  app.ShowHelp(0x20, L"Chip View", 0);
  EXPECT_EQ(opener_.opened,
            (std::vector<std::string>{"https://example.test", "https://example.test/wikiv8/index.php?title=Chip%20View"}));

  // A window procedure that failed is told; the program goes on.
  boxes_.Clear();
  EXPECT_EQ(app.ProcessWndProcException(WM_COMMAND), 1);
  EXPECT_EQ(app.ProcessWndProcException(WM_TIMER), 0);
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[0].text, LoadStringText(kWindowErrorText));

  app.GetMainWnd()->PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
}

TEST_F(ShellAppTest, KeysReachTheKeyMapAndTheRunCommand) {
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(app.InitInstance({L"-ate", L"script.xml"}));  // no prompt with a test switch
  std::vector<KeyOffer> offers;
  int runs = 0;
  bool keyMapTakes = true;
  app.offerKey = [&](const KeyMessage&, KeyOffer offer) {
    offers.push_back(offer);
    return keyMapTakes;
  };
  app.runCommand = [&] { ++runs; };
  const KeyState running{true, true, 5, false, false};
  EXPECT_TRUE(app.PreTranslateKey({WM_KEYDOWN, 0x74}, running, 0));
  EXPECT_EQ(runs, 0);  // the key map took it
  keyMapTakes = false;
  EXPECT_TRUE(app.PreTranslateKey({WM_KEYDOWN, 0x74}, running, 0));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(app.PreTranslateKey({WM_KEYDOWN, 0x41}, running, 0));
  EXPECT_EQ(offers, (std::vector<KeyOffer>{KeyOffer::kKeyMapDown, KeyOffer::kKeyMapDown, KeyOffer::kKeyMapDown}));
  // The automatic start runs from idle time, paced.
  int starts = 0;
  app.autoStart = [&] { ++starts; };
  EXPECT_TRUE(app.OnIdle(0, 1000));
  EXPECT_FALSE(app.OnIdle(1, 1050));
  EXPECT_FALSE(app.OnIdle(1, 1101));
  EXPECT_EQ(starts, 2);
  app.GetMainWnd()->PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_FALSE(app.OnIdle(0, 5000));  // no main window, no idle work
}

// A window that records the keys it gets and throws on one message.
class KeyRecorder : public bvui::Window {
 public:
  static constexpr uint32_t kThrow = WM_USER + 7;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_KEYDOWN) keys.push_back(static_cast<uint32_t>(wparam));
    if (msg == kThrow) throw std::runtime_error("broken handler");
    return bvui::Window::WindowProc(msg, wparam, lparam);
  }
  std::vector<uint32_t> keys;
};

TEST_F(ShellAppTest, HooksOnTheMessagePathWhileTheApplicationLives) {
  KeyRecorder recorder;
  ASSERT_TRUE(recorder.Create(nullptr, RECT{0, 0, 100, 100}));
  auto press = [&](Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(recorder.Widget(), &event);
  };
  {
    CPellmarkApp app(uitest::App(), environment_, QuietSetup());
    ASSERT_TRUE(app.InitInstance({L"-ate", L"script.xml"}));
    press(Qt::Key_F1);  // no project: swallowed
    press(Qt::Key_A);
    press(Qt::Key_Delete);  // straight to the window, once
    EXPECT_EQ(recorder.keys, (std::vector<uint32_t>{0x41, 0x2E}));

    // A failing message procedure is told and the program goes on.
    recorder.PostMessage(KeyRecorder::kThrow);
    recorder.PostMessage(WM_KEYDOWN, 0x42);
    ASSERT_TRUE(uitest::RunUntil([&] { return recorder.keys.size() == 3; }));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, LoadStringText(kWindowErrorText));

    app.GetMainWnd()->PostMessage(WM_CLOSE);
    EXPECT_EQ(app.Run(), 0);
  }
  // Without the application the keys go their own way.
  recorder.keys.clear();
  press(Qt::Key_F1);
  EXPECT_EQ(recorder.keys, std::vector<uint32_t>{0x70});
  recorder.DestroyWindow();
}

// Changes the graphics engine, or cancels.
class EngineOptions : public OptionsDialog {
 public:
  bool Show(AppOptions& working, int page) override {
    pages.push_back(page);
    if (!ok) {
      working.GfxEngine.Set(L"changed but cancelled");
      return false;
    }
    working.GfxEngine.Set(engine);
    return true;
  }
  bool ok = true;
  std::wstring engine;
  std::vector<int> pages;
};

TEST_F(ShellAppTest, OptionsOfferARestartAndThemesAreKept) {
  const std::wstring engine = theAppOptions.GfxEngine.Get();
  EngineOptions options;
  CPellmarkApp::Setup setup = QuietSetup();
  setup.options = &options;
  CPellmarkApp app(uitest::App(), environment_, std::move(setup));
  ASSERT_TRUE(app.InitInstance({L"-ate", L"script.xml"}));
  EXPECT_TRUE(app.IsCommandEnabled(cmd::kOptions));
  EXPECT_FALSE(app.IsCommandEnabled(cmd::kFileReopen));

  // Cancelled: the program's options stay.
  options.ok = false;
  EXPECT_TRUE(app.OnCommand(cmd::kOptions));
  EXPECT_EQ(theAppOptions.GfxEngine.Get(), engine);
  // Nothing that needs a restart: no offer.
  options.ok = true;
  options.engine = engine;
  EXPECT_TRUE(app.ShowOptions(2));
  EXPECT_TRUE(boxes_.Boxes().empty());
  // A new engine: the offer, declined, then taken.
  options.engine = engine + L"x";
  boxes_.SetAnswer([](const std::wstring&, uint32_t) { return IDNO; });
  EXPECT_TRUE(app.ShowOptions(0));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, LoadStringText(kRestartQuestion) + L"\n\n" + LoadStringText(kRestartWarning));
  EXPECT_FALSE(app.RestartRequested());
  options.engine = engine;
  boxes_.SetAnswer([](const std::wstring&, uint32_t) { return IDYES; });
  EXPECT_TRUE(app.ShowOptions(0));
  EXPECT_TRUE(app.RestartRequested());
  EXPECT_EQ(options.pages, (std::vector<int>{0, 2, 0, 0}));
  EXPECT_EQ(theAppOptions.GfxEngine.Get(), engine);

  EXPECT_TRUE(app.OnCommand(cmd::kThemeLight));
  EXPECT_EQ(bvprofile::CurrentProfile()->GetProfileInt(L"Info", L"Theme", 0), 22);
  EXPECT_TRUE(app.OnCommand(cmd::kThemeDark));
  EXPECT_EQ(bvprofile::CurrentProfile()->GetProfileInt(L"Info", L"Theme", 0), 23);

  // The restart closes the main window, and the loop ends.
  EXPECT_EQ(app.Run(), 0);
  EXPECT_FALSE(app.GetMainWnd()->IsWindow());
}


// ---- the main frame ----------------------------------------------------------------------------------

// The example project packed again with some header keys changed.
std::wstring ExampleWith(const TempFolder& folder, const std::vector<std::pair<std::string, std::string>>& keys) {
  const fs::path source = fs::path(BELVOR_SOURCE_DIR) / ".." / "examples" / "tank";
  const fs::path copy = fs::path(folder.path) / "tank";
  fs::copy(source, copy, fs::copy_options::recursive);
  std::ifstream in(copy / "project.xml");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  for (const auto& [key, value] : keys) {
    const size_t at = text.find(" " + key + "=\"");
    EXPECT_NE(at, std::string::npos) << key;
    const size_t start = at + key.size() + 3;
    text.replace(start, text.find('"', start) - start, value);
  }
  std::ofstream(copy / "project.xml") << text;
  const std::string package = folder.path + "/changed.bscada";
  std::string error;
  EXPECT_TRUE(bvpack::WritePackage(copy.string(), package, &error)) << error;
  return Utf8ToUtf16(package);
}

std::vector<uint32_t> Buttons(const bvkit::ToolBar& bar) {
  std::vector<uint32_t> commands;
  for (uint32_t id : bar.Commands())
    if (id != 0) commands.push_back(id);
  return commands;
}

TEST_F(ShellAppTest, FrameBuildsEveryBarAndTheToolbarFollowsThePlaybackMode) {
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.GetMainWnd();
  EXPECT_EQ(frame.GetWindowText(), L"Belvor SCADA");
  EXPECT_TRUE(frame.MainToolbar().IsVisible());
  EXPECT_FALSE(frame.SpareToolbar().IsVisible());
  EXPECT_FALSE(frame.SpareToolbar().Bar()->isEnabled());
  ASSERT_EQ(frame.StatusBar().PaneCount(), 6u);
  EXPECT_EQ(frame.StatusBar().PaneText(1), L"Ready");
  EXPECT_EQ(frame.StatusBar().PaneWidth(1), 200);
  EXPECT_EQ(frame.StatusBar().PaneWidth(2), 200);
  EXPECT_NE(frame.StartPage(), nullptr);
  EXPECT_FALSE(frame.HasPanes());
  EXPECT_EQ(frame.GetPanel2DBar(), nullptr);
  EXPECT_EQ(GetActiveProjectView(), nullptr);

  struct Case {
    int mode;
    std::vector<uint32_t> buttons;
    bool visible;
  } cases[] = {
      {0, {9679, 9680, 9681, 9361, 57664}, true},
      {1, {9679, 9680, 9361, 57664}, true},
      {2, {9679, 9681, 9361, 57664}, true},
      {3, {9361, 57664}, false},
  };
  for (const Case& c : cases) {
    bvdoc::Settings().playback = c.mode;
    frame.ResetMainToolbar();
    EXPECT_EQ(Buttons(frame.MainToolbar()), c.buttons) << "mode " << c.mode;
    EXPECT_EQ(frame.MainToolbar().IsVisible(), c.visible) << "mode " << c.mode;
  }
  bvdoc::Settings().playback = 0;
  frame.ResetMainToolbar();
  // Each button tells what it does: a tooltip over it, a prompt in the
  // status bar.
  for (QAction* action : frame.MainToolbar().Bar()->actions()) {
    if (action->isSeparator()) continue;
    EXPECT_FALSE(action->toolTip().isEmpty()) << action->objectName().toStdString();
    EXPECT_FALSE(action->statusTip().isEmpty()) << action->objectName().toStdString();
    EXPECT_NE(action->statusTip(), action->toolTip()) << action->objectName().toStdString();
  }
  // Without a project the run commands are off.
  frame.UpdateCommandUI();
  EXPECT_FALSE(frame.MainToolbar().IsButtonEnabled(9679));
  EXPECT_TRUE(frame.MainToolbar().IsButtonEnabled(9361));
  frame.PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
}

TEST_F(ShellAppTest, AMissingImageToolbarPictureFailsTheWindow) {
  for (uint32_t bitmap : {175u, 176u, 124u}) {
    bvsys::ResourceData data = uitest::English()->Data();
    data.bitmaps.erase(bitmap);
    bvui::ResourceModule broken(data);
    bvui::SetResourceModule(&broken);
    boxes_.Clear();
    {
      CPellmarkApp app(uitest::App(), environment_, QuietSetup());
      EXPECT_FALSE(app.InitInstance({})) << bitmap;
    }
    bvui::SetResourceModule(uitest::English());
    ASSERT_EQ(boxes_.Boxes().size(), 1u) << bitmap;
    EXPECT_NE(boxes_.Boxes()[0].text.find(L"bitmap " + std::to_wstring(bitmap)), std::wstring::npos)
        << Utf16ToUtf8(boxes_.Boxes()[0].text);
  }
}

TEST_F(ShellAppTest, RecentProjectsOnTheStartPageAndDroppedPackagesOpen) {
  const std::wstring tank = Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE);
  profile_.Write(L"Recent File List", L"File1", L"/nowhere/first.bscada");
  profile_.Write(L"Recent File List", L"File2", tank);
  profile_.Write(L"Recent File List", L"File3", L"/nowhere/" + std::wstring(150, L'x') + L"/third.bscada");
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.GetMainWnd();
  CStartViewLeft& page = frame.StartPage()->View();
  // Three projects: three buttons, the long path shortened, two hidden.
  for (int k = 0; k < startpage::kRecentCount; ++k)
    EXPECT_EQ(page.Button(startpage::kRecentFirst + k)->IsWindowVisible(), k < 3) << k;
  const std::wstring third = page.Button(startpage::kRecentFirst + 2)->GetText();
  EXPECT_NE(third.find(L"..."), std::wstring::npos);
  EXPECT_NE(third.find(L"third.bscada"), std::wstring::npos);
  // The theme picks the banner.
  frame.StartPage()->ShowLightThemeBanner();
  EXPECT_EQ(page.BannerId(), startpage::kBannerLight);
  frame.StartPage()->ShowDarkThemeBanner();
  EXPECT_EQ(page.BannerId(), startpage::kBannerDark);

  // The second button opens recent project 2, which moves to the top.
  ClickButton(app, startpage::kRecentFirst + 1);
  ASSERT_NE(app.GetProjectDoc(), nullptr);
  EXPECT_EQ(app.GetProjectDoc()->GetPathName(), tank);
  EXPECT_EQ(app.RecentFiles().Files()[0], tank);
  EXPECT_EQ(page.Button(startpage::kRecentFirst)->GetText().find(L"tank.bscada") != std::wstring::npos, true);

  // The project's panes: the 2D panel (mode 6) fills the client area, the
  // properties pane (mode 7) has no bar, the console (mode 3) shows only
  // with test and debug mode.
  EXPECT_EQ(frame.GetWindowText(), L"Tank filling");
  ASSERT_EQ(frame.Panes().size(), 5u);
  EXPECT_EQ(frame.Panes()[3]->Name(), "DataScope");
  EXPECT_EQ(frame.HostedKind(), 1);
  ASSERT_NE(frame.GetPanel2DBar(), nullptr);
  EXPECT_EQ(frame.GetPanel2DBar()->Host(), frame.PanelHost());
  EXPECT_TRUE(frame.PanelHost()->IsWindowVisible());
  EXPECT_NE(frame.GetPanel3DBar(), nullptr);
  EXPECT_EQ(frame.GetPropertiesPane(), nullptr);
  EXPECT_FALSE(frame.StartPageHost()->IsWindowVisible());
  ASSERT_NE(frame.GetPaneBar(bvdoc::kPaneConsole), nullptr);
  EXPECT_EQ(frame.GetPaneBar(bvdoc::kPaneConsole)->IsBarVisible(), ScadaPackage::IsTestDebugEnabled());
  // The 3D panel (mode 0) starts hidden, docked; the toggle shows and hides it.
  bvkit::DockingBar* panel3D = frame.GetPanel3DBar();
  EXPECT_FALSE(panel3D->IsBarVisible());
  EXPECT_FALSE(panel3D->IsFloating());
  frame.SendMessage(WM_COMMAND, 7114);
  EXPECT_TRUE(panel3D->IsBarVisible());
  frame.SendMessage(WM_COMMAND, 7114);
  EXPECT_FALSE(panel3D->IsBarVisible());
  frame.SendMessage(WM_COMMAND, 7014);
  EXPECT_TRUE(panel3D->IsBarVisible());
  // The hosted 2D panel (mode 6) is not hidden by its toggle; pane
  // commands of the missing properties pane do nothing.
  frame.SendMessage(WM_COMMAND, 7113);
  EXPECT_TRUE(frame.PanelHost()->IsWindowVisible());
  frame.SendMessage(WM_COMMAND, 7119);
  frame.SendMessage(WM_COMMAND, 7019);
  EXPECT_EQ(frame.GetPropertiesPane(), nullptr);

  // A package dropped on the window opens in place of the first.
  TempFolder folder;
  const std::wstring other = ExampleWith(folder, {});
  bvui::DropFiles drop{{other}, POINT{10, 10}};
  frame.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(&drop));
  ASSERT_NE(app.GetProjectDoc(), nullptr);
  EXPECT_EQ(app.GetProjectDoc()->GetPathName(), other);
  EXPECT_EQ(frame.Panes().size(), 5u);

  // Closing the project brings the start page back.
  EXPECT_TRUE(app.OnCommand(cmd::kRecentFirst + 7));  // no eighth project: nothing
  app.Template()->CloseDocument();
  frame.UpdateCommandUI();  // the idle pass
  EXPECT_FALSE(frame.HasPanes());
  EXPECT_EQ(frame.HostedKind(), 0);
  EXPECT_TRUE(frame.StartPageHost()->IsWindowVisible());
  EXPECT_EQ(frame.GetWindowText(), L"Belvor SCADA");
  frame.PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
}

TEST_F(ShellAppTest, PaneModesDecideWhatExistsAndWhereItDocks) {
  TempFolder folder;
  const std::wstring package = ExampleWith(
      folder, {{"panel2DSCADA", "7"}, {"panel3DSCADA", "5"}, {"panelPropsSCADA", "4"}, {"panelConsoleSCADA", "1"},
               {"SCADAProgramTitle", ""}});
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.GetMainWnd();
  ASSERT_NE(app.OpenDocumentFile(package), nullptr);
  // An empty program title titles the window after the program.
  EXPECT_EQ(frame.GetWindowText(), L"Belvor SCADA");
  // No 2D panel: its commands do nothing; the 3D panel becomes the document.
  EXPECT_EQ(frame.GetPanel2DBar(), nullptr);
  frame.SendMessage(WM_COMMAND, 7013);
  frame.SendMessage(WM_COMMAND, 7113);
  EXPECT_EQ(frame.HostedKind(), 2);
  ASSERT_NE(frame.GetPanel3DBar(), nullptr);
  // The properties pane in mode 4 floats; the console in mode 1 floats too.
  ASSERT_NE(frame.GetPropertiesPane(), nullptr);
  EXPECT_TRUE(frame.GetPropertiesPane()->IsFloating());
  EXPECT_TRUE(frame.GetPaneBar(bvdoc::kPaneConsole)->IsFloating());
  EXPECT_FALSE(frame.GetPaneBar(bvdoc::kPaneRecorder)->IsFloating());
  // A pane that is always shown offers no close button.
  EXPECT_FALSE(frame.GetPropertiesPane()->Dock()->features() & QDockWidget::DockWidgetClosable);
  EXPECT_TRUE(frame.GetPaneBar(bvdoc::kPaneConsole)->Dock()->features() & QDockWidget::DockWidgetClosable);
  // Neither floating bar offers the float button, which would dock it.
  EXPECT_FALSE(frame.GetPaneBar(bvdoc::kPaneConsole)->Dock()->features() & QDockWidget::DockWidgetFloatable);
  EXPECT_FALSE(frame.GetPropertiesPane()->Dock()->features() & QDockWidget::DockWidgetFloatable);
  EXPECT_EQ(frame.GetPaneBar(bvdoc::kPaneConsole)->Dock()->allowedAreas(), Qt::NoDockWidgetArea);
  // Creating a pane again replaces its bar.
  PaneManager* properties = frame.GetPropertiesPaneManager();
  ASSERT_NE(properties, nullptr);
  EXPECT_TRUE(properties->Create(frame.Kit()));
  EXPECT_NE(frame.GetPropertiesPane(), nullptr);
  frame.PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
}

// A run's start and stop reach the console pane's bar as its run mode, as
// they reach the panels'.
TEST_F(ShellAppTest, RunStartAndStopReachTheConsoleBar) {
  class RunBar : public PanelBar {
   public:
    explicit RunBar(std::vector<int>& modes) : modes_(modes) {}
    void SetRunMode(int flag) override { modes_.push_back(flag); }

   private:
    std::vector<int>& modes_;
  };
  std::vector<int> modes;
  SetProgramPaneBarFactory([&](MainPane pane) -> std::unique_ptr<bvkit::DockingBar> {
    if (pane != bvdoc::kPaneConsole) return nullptr;
    return std::make_unique<RunBar>(modes);
  });
  struct Restore {
    ~Restore() { SetProgramPaneBarFactory(nullptr); }
  } restore;
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.GetMainWnd();
  ASSERT_NE(app.OpenDocumentFile(Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE)), nullptr);
  ASSERT_NE(dynamic_cast<RunBar*>(frame.GetPaneBar(bvdoc::kPaneConsole)), nullptr);
  frame.SetRunMode(true);
  frame.SetRunMode(false);
  EXPECT_EQ(modes, (std::vector<int>{1, 0}));
  frame.PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
}

// The pane commands the layers below post (a macro's System.ShowHandle,
// from a dispatcher thread) reach the main window: posted there, the pane
// comes forward once the interface thread takes the message. Without an
// application nothing is posted.
TEST_F(ShellAppTest, APaneCommandPostedFromAnotherThreadShowsThePane) {
  {
    CPellmarkApp app(uitest::App(), environment_, QuietSetup());
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.GetMainWnd();
    ASSERT_NE(app.OpenDocumentFile(Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE)), nullptr);
    bvkit::DockingBar* panel3D = frame.GetPanel3DBar();
    ASSERT_NE(panel3D, nullptr);
    ASSERT_FALSE(panel3D->IsBarVisible()) << "mode 0 starts hidden";
    bool posted = false;
    std::thread poster([&] { posted = bvshell::ApplicationMainWindowCommands().PostCommand(7014); });
    poster.join();
    EXPECT_TRUE(posted);
    EXPECT_TRUE(uitest::RunUntil([&] { return panel3D->IsBarVisible(); }));
    frame.PostMessage(WM_CLOSE);
    EXPECT_EQ(app.Run(), 0);
  }
  EXPECT_FALSE(bvshell::ApplicationMainWindowCommands().PostCommand(7014));
}

TEST_F(ShellAppTest, AutomaticStartRunsOnceAndClosingStopsTheRun) {
  TempFolder folder;
  const std::wstring package = ExampleWith(folder, {{"ShouldAutoStartSCADA", "1"}});
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.GetMainWnd();
  // The count-down runs its time under the progress window before the run
  // command is posted.
  constexpr uint32_t kCountDownMs = 250;
  frame.SetAutoStartDelay(kCountDownMs);
  ASSERT_NE(app.OpenDocumentFile(package), nullptr);
  CPellmarkDoc* doc = app.GetProjectDoc();
  ASSERT_TRUE(doc->GetAutoStart());
  const uint32_t before = bvsys::GetTickCount();
  frame.AutoStartSimulation();
  EXPECT_GE(bvsys::GetTickCount() - before, kCountDownMs);
  EXPECT_FALSE(doc->IsRunning());
  ASSERT_TRUE(uitest::RunUntil([&] { return doc->IsRunning(); }, 3000))
      << (boxes_.Boxes().empty() ? std::string() : Utf16ToUtf8(boxes_.Boxes().back().text));
  frame.UpdateCommandUI();
  EXPECT_TRUE(frame.MainToolbar().IsButtonEnabled(9681));

  // A stop waits for the task; a command given meanwhile is kept and runs
  // afterwards.
  ASSERT_NE(frame.GetPanel3DBar(), nullptr);
  ASSERT_FALSE(frame.GetPanel3DBar()->IsBarVisible());
  frame.PostMessage(WM_COMMAND, 7114);  // shows the 3D panel
  doc->StopSimulation();
  EXPECT_TRUE(frame.WaitForSimulationStop());
  EXPECT_FALSE(doc->IsRunning());
  ASSERT_TRUE(uitest::RunUntil([&] { return frame.GetPanel3DBar()->IsBarVisible(); }));
  // No second start of its own.
  frame.AutoStartSimulation();
  QCoreApplication::processEvents();
  EXPECT_FALSE(doc->IsRunning());

  // Closing during a run stops the simulation first.
  frame.SendMessage(WM_COMMAND, cmd::kRun);
  ASSERT_TRUE(uitest::RunUntil([&] { return doc->IsRunning(); }));
  frame.PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.GetProjectDoc(), nullptr);
  EXPECT_FALSE(frame.IsWindow());
}

// The user's keys as the program takes them: the main window's keys from a
// Qt control of the frame (its toolbar) and from the frame itself; while the
// example runs, Space reaches the project's key map (held until it is
// released), the commands the run leaves disabled are, Shift+F5 stops and
// Ctrl+Q closes the window.
TEST_F(ShellAppTest, KeysOfTheUserDriveTheOpenProject) {
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame& frame = *app.GetMainWnd();
  // The menu without a project shows the keys, and ends with Exit.
  EXPECT_NE(frame.Menu().GetMenuString(cmd::kFileOpen, MF_BYCOMMAND).find(L"\tCtrl+O"), std::wstring::npos);
  EXPECT_NE(frame.Menu().FindItem(cmd::kExit, MF_BYCOMMAND), nullptr);
  EXPECT_FALSE(app.IsCommandEnabled(cmd::kFileClose));
  ASSERT_NE(app.OpenDocumentFile(Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE)), nullptr);
  CPellmarkDoc* doc = app.GetProjectDoc();
  EXPECT_TRUE(app.IsCommandEnabled(cmd::kFileClose));
  auto key = [](QWidget* widget, QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(type, qtKey, mods);
    QCoreApplication::sendEvent(widget, &event);
  };
  key(frame.MainToolbar().Bar(), QEvent::KeyPress, Qt::Key_F5);
  ASSERT_TRUE(uitest::RunUntil([&] { return doc->IsRunning(); }))
      << (boxes_.Boxes().empty() ? std::string() : Utf16ToUtf8(boxes_.Boxes().back().text));
  frame.UpdateCommandUI();
  EXPECT_EQ(frame.StatusBar().PaneText(1), LoadStringText(frameid::kRunningText));
  EXPECT_FALSE(app.IsCommandEnabled(cmd::kAbout));
  EXPECT_FALSE(app.IsCommandEnabled(cmd::kOptions));

  key(frame.Widget(), QEvent::KeyPress, Qt::Key_Space);
  EXPECT_TRUE(doc->IsMappedKeyDown(0x20));
  key(frame.Widget(), QEvent::KeyRelease, Qt::Key_Space);
  EXPECT_FALSE(doc->IsMappedKeyDown(0x20));

  key(frame.Widget(), QEvent::KeyPress, Qt::Key_F5, Qt::ShiftModifier);
  ASSERT_TRUE(uitest::RunUntil([&] { return !doc->IsRunning(); }));
  frame.UpdateCommandUI();
  EXPECT_EQ(frame.StatusBar().PaneText(1), LoadStringText(frameid::kReadyText));
  EXPECT_TRUE(app.IsCommandEnabled(cmd::kAbout));

  key(frame.Widget(), QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.GetProjectDoc(), nullptr);
}

// A project named on the command line that does not open ends start-up,
// and what the user was told is there for the command line.
TEST_F(ShellAppTest, AProjectThatDoesNotOpenAtStartUpSaysWhy) {
  TempFolder folder;
  folder.Touch("cut.bscada");
  const std::wstring path = Utf8ToUtf16(folder.path + "/cut.bscada");
  CPellmarkApp app(uitest::App(), environment_, QuietSetup());
  EXPECT_FALSE(app.InitInstance({path}));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find(path), std::wstring::npos);
  EXPECT_NE(app.StartupFailure().find(path), std::wstring::npos);
  EXPECT_GT(app.StartupFailure().size(), path.size() + 8);
}

// The window's placement is kept in the profile when it closes and given
// back at the next start.
TEST_F(ShellAppTest, TheWindowOpensWhereItWasLeft) {
  {
    CPellmarkApp app(uitest::App(), environment_, QuietSetup());
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_FALSE(CMainFrame::StoredPlacement().has_value());
    QWidget* w = app.GetMainWnd()->Widget();
    w->showNormal();
    w->setGeometry(40, 30, 640, 480);
    app.GetMainWnd()->PostMessage(WM_CLOSE);
    EXPECT_EQ(app.Run(), 0);
  }
  const std::optional<WindowPlacement> stored = CMainFrame::StoredPlacement();
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->maximised);
  EXPECT_EQ(stored->normal.Width(), 640);
  EXPECT_EQ(stored->normal.Height(), 480);
  CPellmarkApp again(uitest::App(), environment_, QuietSetup());
  ASSERT_TRUE(again.InitInstance({}));
  EXPECT_FALSE(again.GetMainWnd()->CurrentPlacement().maximised);
  EXPECT_EQ(again.GetMainWnd()->Widget()->size(), QSize(640, 480));
  again.GetMainWnd()->PostMessage(WM_CLOSE);
  EXPECT_EQ(again.Run(), 0);
}

}  // namespace
