#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/loadhost.h"
#include "components/model/treehost.h"
#include "crash/crashreport.h"
#include "device/picdevice.h"
#include "document/enciphered.h"
#include "document/menu.h"
#include "document/pellmarkdoc.h"
#include "expression/program/variable.h"
#include "flowchart/model/modelservices.h"
#include "packwriter/packwriter.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "project/package/scadapackage.h"
#include "services/dll/dllfiles.h"
#include "settings/profile/profilepaths.h"
#include "settings/profile/profilestore.h"
#include "settings/remote/remotelogin.h"
#include "support/environment.h"
#include "support/scoped_install.h"
#include "tasks/backtask.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedInstall;

// Records what the document asks of the main window, in order.
class RecordingFrame : public bvdoc::DocumentFrame {
 public:
  bool LoadMenu(uint32_t id, std::vector<bvsys::ResMenuItem>& menu) override {
    Note("LoadMenu " + std::to_string(id));
    if (id == bvdoc::kProjectMenu)
      menu = {{bvsys::kMenuPopup, 0, "Sim", {{0, cmd::kRun, "Run", {}}, {0, cmd::kStop, "Stop", {}}}}};
    return true;
  }
  const AcceleratorTable* LoadAccelerators(uint32_t) override { return nullptr; }
  bool LoadBitmap(uint32_t id, bvgfx::CImage& image) override {
    if (id != CPellmarkDoc::kGlyphBitmap || glyphSource.IsNull()) return false;
    image = glyphSource;
    return true;
  }
  void SetMenu(const std::vector<bvsys::ResMenuItem>& menu) override {
    Note("SetMenu");
    lastMenu = menu;
  }
  void ResetMainToolbar() override { Note("ResetMainToolbar"); }
  bool HasPanes() const override { return panes; }
  void CreatePaneWindows() override { Note("CreatePaneWindows"); }
  void DestroyPanes() override { Note("DestroyPanes"); }
  void ShowPane(bvdoc::MainPane pane) override { Note("ShowPane " + std::to_string(pane)); }
  void HostPanel(bvdoc::MainPane pane) override { Note("HostPanel " + std::to_string(pane)); }
  void CloseHostedPanel() override { Note("CloseHostedPanel"); }
  void RefreshProperties() override { Note("RefreshProperties"); }
  void BringToTop() override { Note("BringToTop"); }
  void HideStartPage() override { Note("HideStartPage"); }
  void ShowStartPage() override { Note("ShowStartPage"); }
  void AddRecentFile(const std::wstring&) override { Note("AddRecentFile"); }
  bool HasPanelView(int slot) const override { return slot < views; }
  void ReadPanelSettings(int slot, CBvArchive& archive) override {
    Note("ReadPanelSettings " + std::to_string(slot) + " " +
         Utf16ToUtf8(archive.ReadAttributeText(L"name", "")));
  }
  void AfterLoad(int slot) override { Note("AfterLoad " + std::to_string(slot)); }

  std::vector<std::string> Calls() {
    std::lock_guard hold(mutex);
    return calls;
  }
  void Clear() {
    std::lock_guard hold(mutex);
    calls.clear();
  }

  bool panes = false;
  int views = 0;
  bvgfx::CImage glyphSource;
  std::vector<bvsys::ResMenuItem> lastMenu;

 private:
  void Note(std::string call) {
    std::lock_guard hold(mutex);
    calls.push_back(std::move(call));
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

class RecordingInstruments : public bvdoc::Instruments {
 public:
  void SetRecorderTimeBase(double seconds) override { timeBase = seconds; }
  void AddConsole(const std::wstring& name) override { consoles.push_back(name); }
  double timeBase = 0;
  std::vector<std::wstring> consoles;
};

// Interface texts as "#<id>" (the device's failure with its inserts), so
// that a test sees which text a box shows.
std::wstring IdText(uint32_t id) {
  return L"#" + std::to_wstring(id) +
         (id == txt::kDeviceNotLoaded ? L" %1 %2" : id == txt::kOpenOutOfMemory ? L" %1" : L"");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScadaPackage::SetAppVersionNumber(65536);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        (fs::temp_directory_path() / ("bvdoc-" + std::to_string(::getpid()) + "-" + info->name())).string();
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/libs");
    PrivateLibraryFolder::SetPath(dir_ + "/libs");
    // The profiles are the test's own, empty at first.
    environment_.Set(bvprofile::kRegistryDirVariable, (dir_ + "/registry").c_str());
    profile_ = bvprofile::SelectApplicationProfile(bvprofile::ApplicationProfileKey());
    ASSERT_TRUE(profile_);
    MakeDocument();
  }
  void TearDown() override {
    doc_.reset();
    bvprofile::SelectProfile(nullptr);
    profile_.reset();
    PrivateLibraryFolder::SetPath("");
    fs::remove_all(dir_);
  }

  void MakeDocument() {
    bvdoc::DocumentParts parts;
    parts.frame = &frame_;
    parts.instruments = &instruments_;
    doc_ = std::make_unique<CPellmarkDoc>(parts);
  }

  // Writes a package of the example's device description with the project
  // text and the options; its path.
  std::wstring WritePackage(const std::string& project, std::vector<std::string> options = {"testdebug:yes"},
                            const std::string& name = "test.bscada") {
    bvpack::PackContents contents;
    contents.project = project;
    contents.device = ReadFile(BELVOR_EXAMPLE_FOLDER "/device.xml");
    contents.options = {"version:65536"};
    contents.options.insert(contents.options.end(), options.begin(), options.end());
    std::string payload, error;
    EXPECT_TRUE(bvpack::BuildPayload(contents, payload, &error)) << error;
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bvpack::WrapPayload(payload);
    return Utf8ToUtf16(path);
  }

  // A project of the attributes of "document" and the content given.
  static std::string Project(const std::string& attributes, const std::string& content = "") {
    return "<root><document " + attributes + ">" + content + "</document></root>";
  }
  static std::string Header(const std::string& extra = "") {
    return "schema=\"102\" scada=\"1\" target=\"SCADA.SCADA.Panel\" " + extra;
  }
  static constexpr const char* kConfig =
      "<config data=\"\" clkspd=\"2000000\" simspd=\"5\" usewdt=\"1\" constif=\"0\"/>";

  std::vector<std::wstring> BoxTexts() {
    std::vector<std::wstring> texts;
    for (const auto& box : boxes_.Boxes()) texts.push_back(box.text);
    return texts;
  }

  HeadlessMessageBox boxes_;
  ScopedInstall boxInstall_{&SetMessageBoxBackend, &boxes_};
  HeadlessProgressHost progress_{1};
  ScopedInstall progressInstall_{&SetProgressDialogHost, &progress_};
  ScopedInstall texts_{&SetStringLookup, &IdText};
  ScopedInstall version_{&ScadaPackage::SetAppVersionNumber, &ScadaPackage::AppVersionNumber};
  RecordingFrame frame_;
  RecordingInstruments instruments_;
  std::string dir_;
  ScopedEnvironment environment_;
  std::shared_ptr<bvprofile::ProfileStore> profile_;
  std::unique_ptr<CPellmarkDoc> doc_;
};

TEST_F(DocumentTest, ExampleOpensWithEverythingAndClosesToNothing) {
  frame_.views = 1;
  ASSERT_TRUE(doc_->OnOpenDocument(L"" BELVOR_EXAMPLE_PACKAGE))
      << (BoxTexts().empty() ? "" : Utf16ToUtf8(BoxTexts()[0]));
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(doc_->GetLoadMessages(), L"");

  // The device, at the project's clock.
  ASSERT_NE(doc_->GetDevice(), nullptr);
  EXPECT_EQ(doc_->GetDevice()->GetTargetName(false), L"SCADA.SCADA.Panel");
  EXPECT_EQ(doc_->TargetClockHz(), 1000000u);
  EXPECT_DOUBLE_EQ(instruments_.timeBase, 1.0 / 1000000);
  EXPECT_EQ(bvflow::GetModelServices().document.Load(), doc_.get());

  // Header values, pane modes and watches.
  EXPECT_EQ(doc_->GetProgramTitle(), L"Tank filling");
  EXPECT_EQ(bvdoc::PaneMode(bvdoc::kPane2D), 6);
  EXPECT_EQ(bvdoc::PaneMode(bvdoc::kPane3D), 0);
  EXPECT_EQ(bvdoc::PaneMode(bvdoc::kPaneConsole), 3);
  EXPECT_EQ(bvdoc::PaneMode(bvdoc::kPaneProperties), 7);
  EXPECT_EQ(doc_->GetWatches(), (std::vector<std::wstring>{L"level", L"cycles"}));
  EXPECT_EQ(doc_->GetSimulationSpeed(), 1);
  EXPECT_TRUE(doc_->ConstantIf());

  // Variables and the macro on the panel's root; the key map's cells.
  BvCmpnt* root = doc_->GetCmpntMan()->GetRoot();
  for (const wchar_t* name : {L"level", L"cycles", L"step"})
    EXPECT_NE(root->FindVariable(name), nullptr) << name;
  EXPECT_NE(root->FindMacro(L"Main"), nullptr);
  const PMKeyMap& keys = doc_->GetKeyMap();
  const PMKeyMap::MapCell* click = keys.FindCell({0x20, 0});
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->path, L"panel.button");
  EXPECT_EQ(click->index, -1);
  const PMKeyMap::MapCell* digit = keys.FindCell(PMKeyMap::KeyFor(0x67, false, false, false));  // keypad 7
  ASSERT_NE(digit, nullptr);
  EXPECT_EQ(digit->index, 0);
  const PMKeyMap::MapCell* actions = keys.FindCell({'R', bvflow::kKeyCtrl});
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->path.empty());
  EXPECT_EQ(actions->actions.size(), 1u);

  // The package is the loaded one; its project data has gone.
  ASSERT_NE(ScadaPackage::Registered(), nullptr);
  EXPECT_EQ(ScadaPackage::Registered(), ScadaPackage::Current());
  CMemFile* data = nullptr;
  EXPECT_FALSE(ScadaPackage::Current()->GetProjectData(data));

  // The window's part, in order: the 2D panel is the document window, the
  // panes of modes 3 to 5 are shown, and the menu is rebuilt.
  const std::vector<std::string> expected = {"AddRecentFile",    "CreatePaneWindows", "HideStartPage",
                                             "HostPanel 0",      "RefreshProperties", "AfterLoad 0",
                                             "ResetMainToolbar", "ShowPane 2",        "ShowPane 3",
                                             "BringToTop",       "LoadMenu 189",      "SetMenu"};
  EXPECT_EQ(frame_.Calls(), expected);

  frame_.Clear();
  doc_->OnCloseDocument();
  EXPECT_EQ(ScadaPackage::Current(), nullptr);
  EXPECT_EQ(ScadaPackage::Registered(), nullptr);
  EXPECT_EQ(doc_->GetDevice(), nullptr);
  EXPECT_EQ(root->FindVariable(L"level"), nullptr);
  EXPECT_EQ(root->FindMacro(L"Main"), nullptr);
  EXPECT_EQ(doc_->GetKeyMap().GetCount(), 0);
  EXPECT_TRUE(fs::is_empty(dir_ + "/libs"));
  EXPECT_EQ(frame_.Calls(), (std::vector<std::string>{"LoadMenu 347", "SetMenu", "CloseHostedPanel",
                                                      "DestroyPanes", "ShowStartPage"}));
}

TEST_F(DocumentTest, DocumentsThatEndOutOfOrderLeaveNoneInstalled) {
  // A second document made while the first lives, the first ending first:
  // when the second ends the program must not be left pointing at the first.
  bvdoc::DocumentParts parts;
  parts.frame = &frame_;
  parts.instruments = &instruments_;
  auto second = std::make_unique<CPellmarkDoc>(parts);
  EXPECT_EQ(bvflow::GetModelServices().document.Load(), second.get());
  doc_.reset();
  EXPECT_EQ(bvflow::GetModelServices().document.Load(), second.get());
  second.reset();
  EXPECT_EQ(bvflow::GetModelServices().document.Load(), nullptr);
  EXPECT_EQ(bvcmp::CurrentTreeHost(), nullptr);
  EXPECT_EQ(bvcmp::CurrentLoadHost(), nullptr);
}

TEST_F(DocumentTest, OnlyBscadaFilesInAnyCaseAreOpened) {
  const std::string project = Project(Header(), kConfig);
  struct Case {
    const char* name;
    bool opens;
  };
  const Case cases[] = {{"a.bscada", true},      {"b.BSCADA", true}, {"c.BScada", true},
                        {"d.bscada.zip", false}, {"e.scada", false}, {"bscada", false}};
  for (const Case& c : cases) {
    boxes_.Clear();
    const std::wstring path = WritePackage(project, {"testdebug:yes"}, c.name);
    EXPECT_EQ(doc_->LoadFiles({path}), c.opens ? 1 : 0) << c.name;
    // Another file is refused in so many words, naming itself.
    const std::vector<std::wstring> texts = BoxTexts();
    if (c.opens) {
      EXPECT_TRUE(texts.empty()) << c.name;
      EXPECT_TRUE(doc_->OpenFailure().empty()) << c.name;
    } else {
      ASSERT_EQ(texts.size(), 1u) << c.name;
      EXPECT_EQ(texts[0], L"#61697\r\n\r\n" + path + L"\r\n#21597") << c.name;
      EXPECT_EQ(doc_->OpenFailure(), L"\"" + path + L"\": #21597") << c.name;
    }
    doc_->OnCloseDocument();
  }
}

// A file that is no package, or a package cut short, is refused with a box
// that names the file and the loader's reason, and the reason is kept.
TEST_F(DocumentTest, APackageThatDoesNotLoadSaysWhy) {
  const std::wstring whole = WritePackage(Project(Header(), kConfig));
  const std::string bytes = ReadFile(Utf16ToUtf8(whole));
  struct Case {
    const char* name;
    std::string contents;  // none written when empty
  };
  const Case cases[] = {
      {"missing.bscada", ""},
      {"half.bscada", bytes.substr(0, bytes.size() / 2)},
      {"text.bscada", "This is a text file, not a package.\n"},
  };
  for (const Case& c : cases) {
    boxes_.Clear();
    const std::string path = dir_ + "/" + c.name;
    if (!c.contents.empty()) std::ofstream(path, std::ios::binary) << c.contents;
    EXPECT_EQ(doc_->LoadFiles({Utf8ToUtf16(path)}), 0) << c.name;
    const std::vector<std::wstring> texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u) << c.name;
    const std::wstring head = L"#61697\r\n\r\n";
    ASSERT_EQ(texts[0].substr(0, head.size()), head) << c.name;
    // The file and the reason.
    const std::wstring told = texts[0].substr(head.size());
    const std::wstring file = Utf8ToUtf16(path);
    EXPECT_NE(told.find(file), std::wstring::npos) << c.name;
    EXPECT_GT(told.size(), file.size() + 8) << c.name << ": the reason is told";
    EXPECT_NE(doc_->OpenFailure().find(file), std::wstring::npos) << c.name;
    EXPECT_EQ(ScadaPackage::Current(), nullptr) << c.name;
  }
}

TEST_F(DocumentTest, HeaderCases) {
  struct Case {
    const char* what;
    std::string project;
    std::vector<std::string> options;
    bool opens;
    std::vector<std::wstring> boxes;  // the start of each box's text
  };
  const std::vector<Case> cases = {
      {"schema 99 is refused", Project("schema=\"99\" scada=\"1\""), {}, false, {L"#61697\r\n#20062"}},
      {"schema 100 reads plainly", Project(Header("schema=\"100\""), kConfig), {}, true, {}},
      {"schema 103 of version 0 reads plainly", Project(Header("schema=\"103\""), kConfig), {}, true, {}},
      {"schema 103 of a version warns and reads",
       Project(Header("schema=\"103\" qvversion=\"1\""), kConfig),
       {},
       true,
       {L"#20136"}},
      {"a newer version warns and reads",
       Project(Header("qvversion=\"0x20000\""), kConfig),
       {},
       true,
       {L"#20136"}},
      {"scada 0 is told", Project("schema=\"102\" scada=\"0\""), {}, false, {L"#61697\r\n\r\n"}},
      {"no scada is told", Project("schema=\"102\""), {}, false, {L"#61697\r\n\r\n"}},
      {"config without clkspd fails",
       Project(Header(), "<config data=\"\" simspd=\"1\" usewdt=\"0\" constif=\"1\"/>"),
       {},
       false,
       {L"#61697\r\nAttribute <clkspd> is not found"}},
      {"a watch without expr fails",
       Project(Header(), "<debug><watch/></debug>"),
       {},
       false,
       {L"#61697\r\nAttribute <expr> is not found"}},
      {"a product other than SCADA fails with its text",
       Project("schema=\"102\" scada=\"1\""),
       {},
       false,
       {L"#20088 SIM.SIM.SIMULATION 2"}},
      {"without a config element it opens", Project(Header()), {}, true, {}},
      {"an archive that is no XML", "<root><document", {}, false, {L"#61697"}},
  };
  for (const Case& c : cases) {
    boxes_.Clear();
    const bool opened = doc_->LoadFiles({WritePackage(c.project, c.options)}) == 1;
    EXPECT_EQ(opened, c.opens) << c.what;
    const std::vector<std::wstring> texts = BoxTexts();
    EXPECT_EQ(texts.size(), c.boxes.size()) << c.what;
    for (size_t i = 0; i < texts.size() && i < c.boxes.size(); ++i)
      EXPECT_EQ(texts[i].substr(0, c.boxes[i].size()), c.boxes[i]) << c.what << ": " << Utf16ToUtf8(texts[i]);
    if (!opened) {
      EXPECT_EQ(doc_->GetDevice(), nullptr) << c.what;
      EXPECT_EQ(ScadaPackage::Current(), nullptr) << c.what;
      // What the user was told is kept for the command line, once.
      EXPECT_FALSE(doc_->OpenFailure().empty()) << c.what;
      if (c.boxes.size() == 1 && c.boxes[0] == L"#61697\r\n\r\n" && !texts.empty()) {
        EXPECT_NE(texts[0].find(L"#21598"), std::wstring::npos) << c.what;
      }
    }
    // Whatever the outcome, the manager's locks are free again (the
    // dispatcher's threads may hold one for a moment) and no thread is let
    // through them any more.
    BvCmpntMan* manager = doc_->GetCmpntMan();
    for (TimedLock* lock : {&manager->TaskLock(), &manager->TreeLock(), &manager->ManagerLock()}) {
      EXPECT_EQ(lock->LetThroughCount(), 0u) << c.what;
      bool entered = false;
      std::thread([&] {
        entered = lock->TryEnter(2000);
        if (entered) lock->Unlock();
      }).join();
      EXPECT_TRUE(entered) << c.what;
    }
    doc_->OnCloseDocument();
  }
}

TEST_F(DocumentTest, PaneModesFollowTheRules) {
  struct Case {
    const char* attributes;
    std::vector<std::string> options;
    int32_t panes[5];  // 2D, 3D, console, recorder, properties
    const char* hosted;
  };
  const Case cases[] = {
      {"panel2DSCADA=\"6\" panel3DSCADA=\"2\"", {"testdebug:yes"}, {6, 2, 0, 0, 0}, "HostPanel 0"},
      {"panel2DSCADA=\"1\" panel3DSCADA=\"2\"", {"testdebug:yes"}, {1, 6, 0, 0, 0}, "HostPanel 1"},
      {"panelConsoleSCADA=\"3\" panelDataRecorderSCADA=\"4\"",
       {"testdebug:yes"},
       {0, 6, 3, 4, 0},
       "HostPanel 1"},
      {"panelConsoleSCADA=\"3\" panelDataRecorderSCADA=\"4\"", {}, {0, 6, 7, 7, 0}, "HostPanel 1"},
      {"panelConsoleSCADA=\"3\"", {"testdebug:no"}, {0, 6, 7, 7, 0}, "HostPanel 1"},
  };
  for (const Case& c : cases) {
    frame_.Clear();
    ASSERT_EQ(doc_->LoadFiles({WritePackage(Project(Header(c.attributes), kConfig), c.options)}), 1)
        << c.attributes;
    for (int pane = 0; pane < 5; ++pane)
      EXPECT_EQ(bvdoc::PaneMode(bvdoc::MainPane(pane)), c.panes[pane]) << c.attributes << " pane " << pane;
    const auto calls = frame_.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), c.hosted), calls.end()) << c.attributes;
    doc_->OnCloseDocument();
  }
}

TEST_F(DocumentTest, ConfigSettingsCarryOverUnlessTheHeaderNamesThem) {
  // A new document starts from the defaults.
  ASSERT_EQ(doc_->LoadFiles({WritePackage(Project(Header()))}), 1);
  EXPECT_EQ(bvdoc::Settings().ssh.address, L"0.0.0.0");
  EXPECT_EQ(bvdoc::Settings().ssh.user, L"pi");
  EXPECT_EQ(bvdoc::Settings().ssh.password, L"tulmocvex");
  EXPECT_FALSE(bvdoc::Settings().ssh.sudo);
  EXPECT_EQ(bvdoc::Settings().commPort, 0);
  doc_->OnCloseDocument();

  const std::string config =
      "<config data=\"\" clkspd=\"0x1E8480\" simspd=\"5\" usewdt=\"1\" constif=\"0\" commport=\"3\""
      " SSH_IP=\"" +
      docfixture::Enciphered("10.0.0.9x**") + "\" SSH_User=\"" + docfixture::Enciphered("adminx") +
      "\" SSH_Pass=\"" + docfixture::Enciphered("hunter2x") + "\" SSH_Sudo=\"1\"/>";
  ASSERT_EQ(doc_->LoadFiles({WritePackage(Project(Header(), config))}), 1);
  const bvdoc::SshSettings& ssh = bvdoc::Settings().ssh;
  EXPECT_EQ(ssh.address, L"10.0.0.9");
  EXPECT_EQ(ssh.user, L"admin");
  EXPECT_EQ(ssh.password, L"hunter2");
  EXPECT_TRUE(ssh.sudo);
  EXPECT_EQ(bvdoc::Settings().commPort, 3);
  EXPECT_EQ(doc_->TargetClockHz(), 2000000u);
  EXPECT_EQ(doc_->GetSimulationSpeed(), 1);
  EXPECT_TRUE(doc_->UseWatchdog());
  EXPECT_FALSE(doc_->ConstantIf());
  doc_->OnCloseDocument();

  // The next projects name none of them, without a "config" element and
  // with one: the first project's values stay; the document's own values
  // are the defaults again.
  for (const std::string& content :
       {std::string(), std::string("<config data=\"\" clkspd=\"1\" simspd=\"1\" usewdt=\"0\" constif=\"1\"/>")}) {
    ASSERT_EQ(doc_->LoadFiles({WritePackage(Project(Header(), content))}), 1) << content;
    EXPECT_EQ(ssh.address, L"10.0.0.9") << content;
    EXPECT_EQ(ssh.user, L"admin") << content;
    EXPECT_EQ(ssh.password, L"hunter2") << content;
    EXPECT_TRUE(ssh.sudo) << content;
    EXPECT_EQ(bvdoc::Settings().commPort, 3) << content;
    EXPECT_FALSE(doc_->UseWatchdog()) << content;
    EXPECT_TRUE(doc_->ConstantIf()) << content;
    doc_->OnCloseDocument();
  }

  // A present password is always read, also when it is empty.
  ASSERT_EQ(doc_->LoadFiles({WritePackage(Project(Header(),
                                                  "<config data=\"\" clkspd=\"1\" simspd=\"1\" usewdt=\"0\" "
                                                  "constif=\"1\" SSH_Pass=\"\"/>"))}),
            1);
  EXPECT_EQ(ssh.password, L"");
  EXPECT_EQ(ssh.user, L"admin");
  doc_->OnCloseDocument();

  // A new document sets the defaults again.
  doc_.reset();
  MakeDocument();
  EXPECT_EQ(bvdoc::Settings().ssh.address, L"0.0.0.0");
  EXPECT_EQ(bvdoc::Settings().ssh.password, L"tulmocvex");
  EXPECT_EQ(bvdoc::Settings().commPort, 0);
}

TEST_F(DocumentTest, TheRemotePasswordDefaultIsTheUsersSetting) {
  struct Case {
    const char* what;
    const wchar_t* machine;  // null: no value
    const wchar_t* user;
    const wchar_t* password;
  };
  const Case cases[] = {
      {"no setting: the built-in one", nullptr, nullptr, L"tulmocvex"},
      {"the user's own", nullptr, L"mine", L"mine"},
      {"the machine's for every user", L"site", nullptr, L"site"},
      {"the user's over the machine's", L"site", L"mine", L"mine"},
      {"an empty one is one", nullptr, L"", L""},
  };
  const std::string machineFile = bvprofile::MachineProfileFile(bvprofile::ApplicationProfileKey());
  for (const Case& c : cases) {
    doc_.reset();
    {
      auto machine = bvprofile::ProfileStore::Open(machineFile, bvprofile::ProfileStore::Access::ReadWrite);
      if (c.machine)
        ASSERT_TRUE(machine->WriteProfileString(bvsettings::kRemoteSection, bvsettings::kSshPasswordEntry, c.machine));
      else
        machine->DeleteProfileValue(bvsettings::kRemoteSection, bvsettings::kSshPasswordEntry);
    }
    if (c.user)
      ASSERT_TRUE(profile_->WriteProfileString(bvsettings::kRemoteSection, bvsettings::kSshPasswordEntry, c.user));
    else
      profile_->DeleteProfileValue(bvsettings::kRemoteSection, bvsettings::kSshPasswordEntry);
    MakeDocument();
    EXPECT_EQ(bvdoc::Settings().ssh.password, c.password) << c.what;
    // A project that names no password keeps the setting's.
    ASSERT_EQ(doc_->LoadFiles({WritePackage(Project(Header(), kConfig))}), 1) << c.what;
    EXPECT_EQ(bvdoc::Settings().ssh.password, c.password) << c.what;
    doc_->OnCloseDocument();
  }
}

TEST_F(DocumentTest, PasswordsReachNoTraceReportOrMessage) {
  TraceResetForTest();
  ASSERT_TRUE(profile_->WriteProfileString(bvsettings::kRemoteSection, bvsettings::kSshPasswordEntry,
                                           L"settingsecret"));
  doc_.reset();
  MakeDocument();
  const std::string config = "<config data=\"\" clkspd=\"1\" simspd=\"1\" usewdt=\"0\" constif=\"1\" SSH_Pass=\"" +
                             docfixture::Enciphered("projectsecretx") + "\"/>";
  ASSERT_EQ(doc_->LoadFiles({WritePackage(Project(Header(), config))}), 1);
  ASSERT_EQ(bvdoc::Settings().ssh.password, L"projectsecret");
  doc_->OnCloseDocument();
  // A project that fails after its "config" was read, with a message.
  EXPECT_EQ(doc_->LoadFiles({WritePackage(Project(Header(), config + "<debug><watch/></debug>"))}), 0);
  EXPECT_EQ(BoxTexts().size(), 1u);

  std::vector<std::string> names, values;
  BuildReportFields(CrashReport{}, false, names, values);
  std::vector<std::string> texts = values;
  texts.push_back(FormatTraceLog(TraceRingSnapshot()));
  for (const std::wstring& box : BoxTexts()) texts.push_back(Utf16ToUtf8(box));
  texts.push_back(Utf16ToUtf8(doc_->GetLoadMessages()));
  for (const std::string& text : texts)
    for (const char* secret : {"settingsecret", "projectsecret", "tulmocvex"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text.substr(0, 200);
}

TEST_F(DocumentTest, StoringIsRefusedAndWritesNothing) {
  const std::string path = dir_ + "/stored.xml";
  {
    CBvArchive archive;
    archive.EnableFileAccess();
    ASSERT_TRUE(archive.Open(path, CBvArchive::kStore));
    doc_->Serialize(archive);
    archive.Close();
  }
  EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"Critical error"}));
  EXPECT_EQ(ReadFile(path).find("document"), std::string::npos);
}

TEST_F(DocumentTest, PanelSettingsGoToTheViewsInSlotOrder) {
  frame_.views = 3;
  const std::string content =
      std::string(kConfig) +
      "<panel2d name=\"a\"/><panel3d name=\"b\"/><panel3d name=\"c\"/><panel3d name=\"d\"/>";
  ASSERT_EQ(
      doc_->LoadFiles({WritePackage(Project(Header("panel2DSCADA=\"6\" panel3DSCADA=\"1\""), content))}), 1);
  std::vector<std::string> reads;
  for (const std::string& call : frame_.Calls())
    if (call.rfind("ReadPanelSettings", 0) == 0 || call.rfind("AfterLoad", 0) == 0) reads.push_back(call);
  EXPECT_EQ(reads,
            (std::vector<std::string>{"ReadPanelSettings 0 a", "ReadPanelSettings 1 b",
                                      "ReadPanelSettings 2 c", "AfterLoad 2", "AfterLoad 1", "AfterLoad 0"}));
}

TEST_F(DocumentTest, TheGlyphBitmapBecomesGreyOfItsBrightness) {
  EXPECT_TRUE(doc_->GetGlyphImage().IsNull());
  doc_.reset();
  struct Case {
    int bpp;
    bvgfx::RGBQUAD colour;
    uint8_t grey;
  };
  const Case cases[] = {
      {8, {0, 0, 0, 0}, 0},       {8, {255, 255, 255, 0}, 255}, {8, {0, 0, 255, 0}, 76},
      {32, {0, 255, 0, 255}, 150}, {32, {255, 0, 0, 255}, 29},  {32, {90, 90, 90, 255}, 90},
  };
  for (const Case& c : cases) {
    bvgfx::CImage& source = frame_.glyphSource;
    ASSERT_TRUE(source.Create(16, 32, c.bpp));
    if (c.bpp == 8) {
      source.SetColorTable(0, 1, &c.colour);
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) *source.GetPixelAddress(x, y) = 0;
    } else {
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) std::memcpy(source.GetPixelAddress(x, y), &c.colour, 4);
    }
    bvdoc::DocumentParts parts;
    parts.frame = &frame_;
    CPellmarkDoc doc(parts);
    const bvgfx::CImage& glyphs = doc.GetGlyphImage();
    ASSERT_EQ(glyphs.GetBPP(), 8);
    EXPECT_EQ(glyphs.GetWidth(), 16);
    EXPECT_EQ(glyphs.GetHeight(), 32);
    bvgfx::RGBQUAD palette[256];
    glyphs.GetColorTable(0, 256, palette);
    EXPECT_EQ(palette[200].rgbRed, 200);
    EXPECT_EQ(palette[200].rgbBlue, 200);
    EXPECT_EQ(*glyphs.GetPixelAddress(15, 31), c.grey) << c.bpp << " " << int(c.colour.rgbRed);
    EXPECT_EQ(*glyphs.GetPixelAddress(0, 0), c.grey);
  }
}

TEST_F(DocumentTest, TheOpenProjectIsTheProgramsAndIsForgottenWithTheDocument) {
  EXPECT_EQ(bve::GetServices().components.Load(), doc_->GetComponentTree());
  EXPECT_EQ(instruments_.consoles, (std::vector<std::wstring>{L"#20215"}));
  doc_.reset();
  EXPECT_EQ(bvflow::GetModelServices().document.Load(), nullptr);
  EXPECT_EQ(bve::GetServices().components.Load(), nullptr);
}

}  // namespace

namespace {

// A built component whose analogue channel properties hold the values,
// with a text property between them.
std::string ChannelComponent(const std::string& name, const std::string& first, const std::string& second) {
  const std::string place =
      " x='0' y='0' z='0' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1' ";
  return "<component class_type='built' codename='" + name + "'" + place +
         "layer='1'><properties>"
         "<property name='A' target='ch1' hidden='0' locked='0' typeid='6' info=''/>"
         "<property name='L' target='label' hidden='0' locked='0' typeid='10' info=''/>"
         "<property name='B' target='ch2' hidden='0' locked='0' typeid='6' info=''/></properties>"
         "<values><value target='ch1' data='" +
         first + "'/><value target='label' data='3'/><value target='ch2' data='" + second +
         "'/></values><events/><apis/><variables/><definition guid='g" + name +
         "' vmin='1' vmaj='1' visiblename='" + name + "' description=''/></component>";
}

TEST_F(DocumentTest, ChannelSearchResumesAfterTheLastMatch) {
  const std::string place =
      " x='0' y='0' z='0' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1' ";
  const std::string components = "<components><component class_type='root' codename='panel'" + place +
                                 "><properties/><values/><events/><apis/><variables/>" +
                                 ChannelComponent("a", "3", "4099") + ChannelComponent("b", "5", "3") +
                                 ChannelComponent("c", "", "7") + "</component></components>";
  ASSERT_EQ(doc_->LoadFiles({WritePackage(Project(Header(), std::string(kConfig) + components))}), 1)
      << (BoxTexts().empty() ? "" : Utf16ToUtf8(BoxTexts()[0]));
  BvCmpntMan* manager = doc_->GetCmpntMan();
  BvCmpnt* a = manager->FindByPath("panel.a");
  BvCmpnt* b = manager->FindByPath("panel.b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  // Each call starts after the previous match: 4099 names channel 3 too.
  std::vector<std::pair<BvCmpnt*, int32_t>> found;
  int32_t index = -1;
  for (BvCmpnt* at = doc_->FindCmpntByPinValue(3, index, nullptr, 0); at && found.size() < 8;
       at = doc_->FindCmpntByPinValue(3, index, at, index))
    found.emplace_back(at, index);
  EXPECT_EQ(found, (std::vector<std::pair<BvCmpnt*, int32_t>>{{a, 0}, {a, 1}, {b, 1}}));
  EXPECT_EQ(doc_->FindCmpntByPinValue(7, index, nullptr, 0), manager->FindByPath("panel.c"));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(doc_->FindCmpntByPinValue(9, index, nullptr, 0), nullptr);
  EXPECT_EQ(index, -1);
}

}  // namespace

namespace {

// The interface thread's side while a load runs: the progress window's
// modal loop, which also shows the boxes that other threads ask for.
class PumpingProgressHost : public ProgressDialogHost {
 public:
  explicit PumpingProgressHost(InterfaceThreadMessageBox& boxes) : boxes_(boxes) {}
  void RunModal(BvBackTaskDlg& dlg, void*) override {
    dlg.OnInitDialog();
    while (!dlg.Ended()) {
      boxes_.Pump();
      dlg.OnTimer();
      bvsys::Sleep(1);
    }
  }

 private:
  InterfaceThreadMessageBox& boxes_;
};

// Records the thread each box is shown on.
class ThreadRecordingBoxes : public MessageBoxBackend {
 public:
  int Show(const std::wstring& text, uint32_t, int) override {
    std::lock_guard hold(mutex);
    shown.emplace_back(text, bvsys::GetCurrentThreadId());
    return IDOK;
  }
  std::mutex mutex;
  std::vector<std::pair<std::wstring, uint32_t>> shown;
};

// Memory that runs out while a project opens is told in the user's words,
// with the step it ran out in, never as the exception names itself
// ("std::bad_alloc"): here in the reading of the header's plug-in settings
// and of the panel's layout, the two workers' steps.
class PluginsWithoutMemory : public bvdoc::PluginHost {
 public:
  void ReadSettings(CBvArchive&) override { throw std::bad_alloc(); }
};
class LayoutWithoutMemory : public bvdoc::LayoutReader {
 public:
  std::unique_ptr<bvdoc::Layout> Read(CBvArchive&) override { throw std::bad_alloc(); }
};

TEST_F(DocumentTest, MemoryRunningOutIsToldWithTheStepItRanOutIn) {
  PluginsWithoutMemory plugins;
  LayoutWithoutMemory layout;
  const struct {
    const char* element;
    uint32_t step;
  } cases[] = {{"<plugins/>", txt::kStepProjectHeader}, {"<layout/>", txt::kStepProjectPanel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    bvdoc::DocumentParts parts;
    parts.frame = &frame_;
    parts.instruments = &instruments_;
    parts.plugins = &plugins;
    parts.layout = &layout;
    doc_ = std::make_unique<CPellmarkDoc>(parts);
    boxes_.Clear();
    EXPECT_EQ(doc_->LoadFiles({WritePackage(Project(Header(), std::string(kConfig) + c.element))}), 0);
    const std::vector<std::wstring> texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(L"#" + std::to_wstring(txt::kOpenOutOfMemory) + L" #" + std::to_wstring(c.step)),
              std::wstring::npos)
        << Utf16ToUtf8(texts[0]);
    EXPECT_EQ(texts[0].find(L"bad_alloc"), std::wstring::npos);
    EXPECT_EQ(doc_->GetPathName(), L"");
  }
  doc_.reset();
}

// The English texts say it as a user reads it.
TEST(OpenOutOfMemoryText, NamesTheStep) {
  EXPECT_EQ(OpenOutOfMemoryText(txt::kStepProjectPanel),
            L"There is not enough memory to open the project: it ran out while reading the panel's components "
            L"and the program. Closing other programs may leave enough.");
}

TEST_F(DocumentTest, AWarningOfTheHeaderWorkerIsShownByTheInterfaceThread) {
  ThreadRecordingBoxes inner;
  InterfaceThreadMessageBox boxes(inner, bvsys::GetCurrentThreadId());
  ScopedInstall useBoxes(&SetMessageBoxBackend, &boxes);
  PumpingProgressHost host(boxes);
  ScopedInstall useHost(&SetProgressDialogHost, &host);
  ASSERT_EQ(doc_->LoadFiles({WritePackage(Project(Header("qvversion=\"0x7FFFFFFF\""), kConfig))}), 1);
  ASSERT_EQ(inner.shown.size(), 1u);
  EXPECT_EQ(inner.shown[0].first, L"#20136");
  EXPECT_EQ(inner.shown[0].second, bvsys::GetCurrentThreadId());
}

}  // namespace
