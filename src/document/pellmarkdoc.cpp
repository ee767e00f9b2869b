#include "document/pellmarkdoc.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "archive/archive.h"
#include "archive/guid.h"
#include "base/folders/directoryman.h"
#include "base/text/convert.h"
#include "base/text/keytext.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/manager/definitions.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/cmpnt.h"
#include "components/model/header.h"
#include "components/model/kinds.h"
#include "components/model/loadhost.h"
#include "device/chipstate.h"
#include "device/picdevice.h"
#include "document/menu.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "platform/sys/ascii.h"
#include "platform/sys/clock.h"
#include "platform/sys/file.h"
#include "project/package/packageloader.h"
#include "project/package/scadapackage.h"
#include "services/dll/dllmanager.h"
#include "settings/options/appoptions.h"
#include "settings/remote/remotelogin.h"
#include "tasks/backtask.h"
#include "tasks/taskman.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/progresswindow.h"
#include "uiseam/texts.h"

namespace {

bvdoc::DocumentFrame g_nullFrame;
bvdoc::Instruments g_nullInstruments;
bvdoc::PluginHost g_nullPlugins;
bvdoc::LayoutReader g_nullLayout;
bvdoc::KeyState g_nullKeys;

// The open package's component definitions, as the manager keeps them.
class ManagerDefinitions : public bvdoc::ComponentDefinitions {
 public:
  void RebuildLocations(BvCmpntMan& manager, ScadaPackage& /*package*/) override { manager.RebuildLocations(); }
  void RunInitialise(BvCmpntMan& manager) override {
    if (auto* root = static_cast<BvCmpnt*>(manager.GetRoot())) root->RunInitialise(manager);
  }
};
ManagerDefinitions g_managerDefinitions;

std::wstring LowerExtension(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  const size_t slash = path.find_last_of(L"/\\");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring();
  return bvsys::AsciiLowerText(std::wstring_view(path).substr(dot + 1));
}

}  // namespace

namespace bvdoc {

ProjectSettings& Settings() {
  static ProjectSettings settings;
  return settings;
}

}  // namespace bvdoc

// ---------------------------------------------------------------------------
// Construction.

CPellmarkDoc::CPellmarkDoc(const bvdoc::DocumentParts& parts)
    : frame_(parts.frame ? parts.frame : &g_nullFrame),
      instruments_(parts.instruments ? parts.instruments : &g_nullInstruments),
      plugins_(parts.plugins ? parts.plugins : &g_nullPlugins),
      layoutReader_(parts.layout ? parts.layout : &g_nullLayout),
      definitions_(parts.definitions ? parts.definitions : &g_managerDefinitions),
      keyState_(parts.keys ? parts.keys : &g_nullKeys),
      profile_(parts.profile) {
  BV_TRACE_SCOPE("Alloc Doc");
  BV_TRACE_POINT("NewDoc");
  manager_ = std::make_unique<BvCmpntMan>(bvcmp::RealDispatcher(),
                                          Utf16ToUtf8(theAppOptions.GfxEngine.Get()).c_str());
  loadHost_ = std::make_unique<bvcmp::ManagerLoadHost>(*manager_);
  // The manager, its load host and this document serve the program while
  // the document lives.
  services_ = std::make_unique<bvdoc::DocumentServices>(*manager_, *loadHost_, *this);
  LoadGlyphImage();
  recorder_ = std::make_unique<bvscope::BvScopeManager>();
  bvscope::SetCurrentScopeManager(recorder_.get());

  // The consoles, with the default one: no owner, read-only.
  consoles_ = std::make_unique<bvcon::BvConsoleManager>();
  bvcon::SetCurrentConsoleManager(consoles_.get());
  consoles_->AddConsole(LoadStringText(txt::kFirstConsoleName), 0, bvcon::kReadOnly);
  instruments_->AddConsole(LoadStringText(txt::kFirstConsoleName));
  bvdoc::Settings() = bvdoc::ProjectSettings{};
  bvdoc::Settings().ssh.password = bvsettings::DefaultSshPassword();
  if (BvCmpnt* root = static_cast<BvCmpnt*>(manager_->GetRoot()); root && root->GetHeader())
    root->GetHeader()->guid = NewGuidString();
  stamps_.Clear();

  checks_ = std::make_unique<bvdoc::ProjectChecks>(*this);
  run_ = std::make_unique<bvdoc::SimulationControl>(*this, *checks_);
  keys_ = std::make_unique<bvdoc::MappedKeys>(*this, *run_, *keyState_);
}

CPellmarkDoc::~CPellmarkDoc() {
  BV_TRACE_SCOPE("Free Doc");
  // The run goes first: its task steps the project's icons.
  run_->StopForClose();
  keys_.reset();
  run_.reset();
  // No run feeds the recorder any more; it clears the current one.
  recorder_.reset();
  // The consoles' manager clears the current one.
  consoles_.reset();
  FreePackage();
  device_.reset();
  layout_.reset();
  frame_->DestroyPanes();
  // The project's icons go with the tree: the highlight list must not
  // outlive them.
  highlights_.clear();
  services_.reset();
  loadHost_.reset();
  manager_.reset();
}

void CPellmarkDoc::LoadGlyphImage() {
  bvgfx::CImage bitmap;
  if (!frame_->LoadBitmap(kGlyphBitmap, bitmap) || bitmap.IsNull()) return;
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if (!glyphs_.Create(width, height, 8)) return;
  bvgfx::RGBQUAD palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  glyphs_.SetColorTable(0, 256, palette);
  bvgfx::RGBQUAD colours[256];
  const int bpp = bitmap.GetBPP();
  if (bpp == 8) bitmap.GetColorTable(0, 256, colours);
  // Each pixel becomes the grey of its brightness.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = bitmap.GetPixelAddress(x, y);
      uint32_t r = 0, g = 0, b = 0;
      if (bpp == 8) {
        r = colours[*p].rgbRed, g = colours[*p].rgbGreen, b = colours[*p].rgbBlue;
      } else if (bpp == 24 || bpp == 32) {
        b = p[0], g = p[1], r = p[2];
      }
      *glyphs_.GetPixelAddress(x, y) = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
    }
  }
}

// ---------------------------------------------------------------------------
// Opening.

bool CPellmarkDoc::OnOpenDocument(const std::wstring& path) {
  const bool loaded = LoadFiles({path}) == 1;
  RebuildMenu();
  return loaded;
}

void CPellmarkDoc::RebuildMenu() {
  std::vector<bvsys::ResMenuItem> menu;
  if (!frame_->LoadMenu(bvdoc::kProjectMenu, menu)) return;
  bvdoc::MenuRules rules;
  std::copy(bvdoc::Settings().panes.begin(), bvdoc::Settings().panes.end(), rules.panes);
  rules.playback = bvdoc::Settings().playback;
  rules.fixedProject = frame_->FixedProjectMode();
  rules.testDebug = ScadaPackage::IsTestDebugEnabled();
  bvdoc::TrimMenu(menu, rules);
  std::map<uint32_t, std::wstring> shortcuts;
  GetAcceleratorTexts(frame_->LoadAccelerators(bvdoc::kMainAccelerators), shortcuts);
  bvdoc::AppendShortcutTexts(menu, shortcuts);
  frame_->SetMenu(menu);
}

namespace {

// Reads the project's text into the archive. Memory running out ends the
// open with a message that says so and where, in the user's words.
void ReadProjectText(CBvArchive& archive, CMemFile* data) {
  try {
    archive.Attach(data, CBvArchive::kLoad);
  } catch (const std::bad_alloc&) {
    ThrowArchiveError(Utf16ToUtf8(OpenOutOfMemoryText(txt::kStepProjectText)));
  }
}

}  // namespace

int CPellmarkDoc::LoadFiles(const std::vector<std::wstring>& files) {
  int loaded = 0;
  openFailure_.clear();
  for (const std::wstring& path : files) {
    const std::wstring extension = LowerExtension(path);
    TraceRecordF(__FILE__, __PRETTY_FUNCTION__, __LINE__, 0, "Load ext %s", Utf16ToUtf8(extension).c_str());
    if (extension != L"bscada") {
      ReportOpenFailure(path, LoadStringText(txt::kNotAPackage), false);
      continue;
    }
    // One project at a time: what is still open goes first.
    if (package_) CloseProject();

    package_ = std::make_unique<ScadaPackage>();
    services_->OpenPackage(package_.get());
    bool ok;
    std::string why;
    {
      ScadaPackageLoader loader(path);
      ok = loader.Run();
      if (!ok) why = loader.Error();
    }
    if (!ok) {
      FreePackage();
      // The loader stops at the first section that fails and says why.
      ReportOpenFailure(path, Utf8ToUtf16(why), false);
      continue;
    }
    theAppOptions.ApplyPackageOptions(*package_);
    definitions_->RebuildLocations(*manager_, *package_);

    CMemFile* data = nullptr;
    const bool hasData = package_->GetProjectData(data) && data->GetLength() > 0;
    SetPathName(path, true);
    frame_->SetWaitCursor(true);
    if (hasData) {
      loading_ = true;
      try {
        CBvArchive archive;
        ReadProjectText(archive, data);
        if (!archive.GetXMLTree()) ThrowArchiveError(archive.GetLoadError());
        Serialize(archive);
        archive.Close();
      } catch (const std::exception& e) {
        // The project is not opened; what was read goes.
        CloseProjectContents();
        ShowOpenFailure(e.what());
        ReportOpenFailure(path, Utf8ToUtf16(e.what()), true);
      }
      loading_ = false;
    }
    if (!device_) {
      FreePackage();
      frame_->SetWaitCursor(false);
      // A device that did not load was told with its reason; a project that
      // is not a panel's is told here.
      if (openFailure_.empty()) {
        if (!deviceFailure_.empty())
          ReportOpenFailure(path, deviceFailure_, true);
        else
          ReportOpenFailure(path, LoadStringText(txt::kNoScadaProject), false);
      }
      continue;
    }
    ++loaded;
    services_->RegisterPackage(package_.get());
    package_->ReleaseProjectData();
    package_->ReleaseDeviceDescription();

    frame_->ResetMainToolbar();
    for (bvdoc::MainPane pane : {bvdoc::kPane2D, bvdoc::kPane3D, bvdoc::kPaneProperties, bvdoc::kPaneConsole,
                                 bvdoc::kPaneRecorder}) {
      const int32_t mode = bvdoc::PaneMode(pane);
      if (mode >= 3 && mode <= 5) frame_->ShowPane(pane);
    }
    frame_->BringToTop();
    frame_->SetWaitCursor(false);
  }
  return loaded;
}

void CPellmarkDoc::ReportOpenFailure(const std::wstring& path, const std::wstring& reason, bool shown) {
  // The file is named once: a reason that names it already stands alone.
  const bool named = reason.find(path) != std::wstring::npos;
  openFailure_ = named ? reason : L"\"" + path + L"\": " + reason;
  if (!shown)
    AppMessageBox(LoadStringText(txt::kOpenFailed) + L"\r\n\r\n" + (named ? reason : path + L"\r\n" + reason),
                  MB_OK | MB_ICONERROR);
}

void CPellmarkDoc::PumpNotices() {
  run_->PumpNotices();
  if (run_->TakeErrorReport()) ReportRunErrors(true);
}

void CPellmarkDoc::ReportRunErrors(bool running) {
  if (reportingErrors_) {
    reportAgain_ = true;
    return;
  }
  reportingErrors_ = true;
  // At most this many entries in one box; the rest are counted.
  constexpr size_t kShown = 10;
  do {
    reportAgain_ = false;
    const std::vector<IconList::Entry> entries = iconLists_[0].Entries();
    // The list is emptied at every start.
    if (!running || reportedErrors_ > entries.size()) reportedErrors_ = 0;
    if (reportedErrors_ >= entries.size()) break;
    std::wstring text = LoadStringText(running ? txt::kRuntimeErrorHeading : txt::kProgramNotCompiled);
    size_t i = reportedErrors_;
    for (; i < entries.size() && i - reportedErrors_ < kShown; ++i) {
      text += L"\r\n";
      PMFlowline* macro = nullptr;
      if (const PMCommand* icon = entries[i].ref.Resolve(&macro)) {
        if (macro) text += macro->GetName() + L", ";
        text += L"\"" + icon->GetTitle() + L"\": ";
      }
      text += entries[i].text;
    }
    if (i < entries.size()) text += L"\r\n(" + std::to_wstring(entries.size() - i) + L" more)";
    reportedErrors_ = entries.size();
    AppMessageBox(text, MB_OK | (running ? MB_ICONWARNING : MB_ICONERROR));
  } while (reportAgain_);
  reportingErrors_ = false;
}

void CPellmarkDoc::ShowOpenFailure(const std::string& error) {
  std::wstring text = LoadStringText(txt::kOpenFailed);
  if (!error.empty()) text += L"\r\n" + Utf8ToUtf16(error);
  AppMessageBox(text, MB_OK);
}

void CPellmarkDoc::FreePackage() {
  services_->ReleasePackage(package_.get());
  if (package_) package_->Clear();
  package_.reset();
}

void CPellmarkDoc::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    LoadProjectFile(archive);
    return;
  }
  SaveProjectFile(archive);
}

void CPellmarkDoc::SaveProjectFile(CBvArchive& /*archive*/) {
  BV_TRACE_SCOPE("QVFSave");
  // Writing would replace the project with an empty "document": refused.
  AppMessageBox(L"Critical error", MB_OK);
}

// ---------------------------------------------------------------------------
// The two workers.

namespace {

// A background task that runs one load step once the progress window is
// up, let through the component manager's locks while it runs. An
// exception of the step ends the step as a failure whose text the
// interface thread reports.
class LoadWorker final : public BvBackTask {
 public:
  // `step`: what the step is, for the message when memory runs out.
  LoadWorker(const std::function<bool()>& body, uint32_t step, std::initializer_list<TimedLock*> locks)
      : body_(body), step_(step), locks_(locks) {}
  ~LoadWorker() override { Shutdown(); }

  std::string Error() const {
    std::lock_guard hold(errorMutex_);
    return error_;
  }

 protected:
  uint32_t OnWaitStart() override {
    // The modal progress loop runs before any work. Its window comes up as
    // soon as the loop starts, so the first looks are close together: a
    // load waits for its two workers in turn.
    for (uint32_t polls = 0; !CurrentProgressWindow(); ++polls) {
      if (polls < kShortPolls)
        std::this_thread::sleep_for(std::chrono::microseconds(kShortPollUs));
      else
        bvsys::Sleep(kProgressPollMs);
    }
    for (TimedLock* lock : locks_) ThreadMarker::Mark(*lock, true);
    uint32_t result;
    try {
      result = body_() ? bvdoc::kWorkerLoaded : bvdoc::kWorkerNotLoaded;
    } catch (const std::bad_alloc&) {
      // Said in the user's words, not as the exception names itself.
      SetError(Utf16ToUtf8(OpenOutOfMemoryText(step_)).c_str());
      result = bvdoc::kWorkerFailed;
    } catch (const std::exception& e) {
      SetError(e.what());
      result = bvdoc::kWorkerFailed;
    } catch (...) {
      SetError("unknown failure");
      result = bvdoc::kWorkerFailed;
    }
    for (TimedLock* lock : locks_) ThreadMarker::Mark(*lock, false);
    return result;
  }

 private:
  void SetError(const char* text) {
    std::lock_guard hold(errorMutex_);
    error_ = text;
  }

  static constexpr uint32_t kProgressPollMs = 1;
  static constexpr uint32_t kShortPolls = 100;
  static constexpr uint32_t kShortPollUs = 50;
  const std::function<bool()>& body_;
  const uint32_t step_;
  std::vector<TimedLock*> locks_;
  mutable std::mutex errorMutex_;
  std::string error_;
};

}  // namespace

uint32_t CPellmarkDoc::RunWorker(uint32_t textId, const std::function<bool()>& body, std::string& error) {
  const uint32_t step = textId == txt::kReadingProject ? txt::kStepProjectHeader : txt::kStepProjectPanel;
  LoadWorker worker(body, step, {&manager_->TaskLock(), &manager_->TreeLock(), &manager_->ManagerLock()});
  worker.StartWait(BvBackTask::kNoTimeout);
  const uint32_t result = worker.RunWithProgress(frame_->Window(), LoadStringText(textId), false, true, true);
  error = worker.Error();
  return result;
}

bool CPellmarkDoc::LoadProjectFile(CBvArchive& archive) {
  BV_TRACE_SCOPE("QVFLoad");
  archive.SetIndent(1, true);
  loadMessages_.clear();
  CloseProjectContents();

  // The whole load holds the manager's three locks; the workers are let
  // through them.
  ScopedLock task(manager_->TaskLock());
  ScopedLock tree(manager_->TreeLock());
  ScopedLock lockManager(manager_->ManagerLock());
  CBvArchiveBlock document(archive, "document");

  std::wstring loadMessage, target, configData;
  deviceFailure_.clear();
  bvdoc::ClockRecord clock;
  std::string error;
  uint32_t result = RunWorker(
      txt::kReadingProject,
      [&] { return LoadProjectHeader(archive, loadMessage, target, configData, clock); }, error);
  if (result == bvdoc::kWorkerLoaded) {
    bool kind1 = false, kind0 = false;
    result = RunWorker(
        txt::kLoadingProject,
        [&] { return LoadSecondHalfArchiveData(archive, kind1, kind0, target, configData, clock); }, error);
  }
  if (result != bvdoc::kWorkerLoaded) {
    OnCloseDocument();
    if (result == bvdoc::kWorkerFailed) ThrowArchiveError(error);
    // A device that did not load says why (a project that is not one for
    // this program is told by the open).
    deviceFailure_ = loadMessage;
    if (!loadMessage.empty()) AppMessageBox(loadMessage, MB_OK);
    return false;
  }

  if (!frame_->HasPanes()) frame_->CreatePaneWindows();
  frame_->HideStartPage();
  if (bvdoc::PaneMode(bvdoc::kPane2D) == 6) {
    frame_->HostPanel(bvdoc::kPane2D);
  } else {
    bvdoc::Settings().panes[bvdoc::kPane3D] = 6;
    frame_->HostPanel(bvdoc::kPane3D);
  }
  if (!loadMessages_.empty())
    AppMessageBox(LoadStringText(txt::kLoadMessagesHeading) + L"\r\n" + loadMessages_, MB_OK);
  frame_->RefreshProperties();
  ReadPanelSettings(archive);
  for (int slot = 7; slot >= 0; --slot)
    if (frame_->HasPanelView(slot)) frame_->AfterLoad(slot);
  return true;
}

void CPellmarkDoc::ReadPanelSettings(CBvArchive& archive) {
  const bool with2D = bvdoc::PaneMode(bvdoc::kPane2D) != 7;
  if (with2D && frame_->HasPanelView(0) && archive.HasBlock("panel2d")) {
    CBvArchiveBlock block(archive, "panel2d");
    frame_->ReadPanelSettings(0, archive);
  }
  if (bvdoc::PaneMode(bvdoc::kPane3D) == 7) return;
  for (int slot = with2D ? 1 : 0; slot < 8 && archive.HasBlock("panel3d"); ++slot) {
    CBvArchiveBlock block(archive, "panel3d");
    if (frame_->HasPanelView(slot)) frame_->ReadPanelSettings(slot, archive);
  }
}

// ---------------------------------------------------------------------------
// Closing.

void CPellmarkDoc::CloseProjectContents() {
  // A run of the project ends before what it runs goes.
  run_->StopForClose();
  device_.reset();
  layout_.reset();
  keyMap_.RemoveAllCells();
  watches_.clear();
  ClearHighlightList();
  for (IconList& list : iconLists_) list.RemoveAll();
  BvCmpnt* root = static_cast<BvCmpnt*>(manager_->GetRoot());
  if (!root) return;
  // A macro that still runs is aborted rather than waited for.
  manager_->LockTreeForClose();
  ScopedLock tree(manager_->TreeLock(), std::adopt_lock);
  // The whole tree goes: its queued events go first, in one walk.
  manager_->DropAllQueuedEvents();
  while (BvCmpnt* child = root->FirstChild()) manager_->DeleteSubtree(child);
  root->ClearDefinition();
}

void CPellmarkDoc::CloseProject() {
  CloseProjectContents();
  // While a load runs its archive still reads the package's project data:
  // the load frees the package once the archive is gone.
  if (!loading_) FreePackage();
}

void CPellmarkDoc::OnCloseDocument() {
  BV_TRACE_SCOPE("Close Doc");
  run_->StopForClose();
  std::vector<bvsys::ResMenuItem> menu;
  if (frame_->LoadMenu(bvdoc::kNoProjectMenu, menu)) frame_->SetMenu(menu);
  DllManager::ReleaseAll();
  if (package_) package_->DeleteExtractedFiles();
  frame_->CloseHostedPanel();
  CloseProject();
  path_.clear();
  frame_->DestroyPanes();
  frame_->Repaint();
  if (!frame_->FixedProjectMode()) frame_->ShowStartPage();
}

void CPellmarkDoc::SetPathName(const std::wstring& path, bool addToRecent) {
  path_ = path;
  if (!path.empty() && addToRecent) frame_->AddRecentFile(path);
}

// ---------------------------------------------------------------------------
// Services.

BvEventDispatcher* CPellmarkDoc::Dispatcher() { return manager_->Dispatcher(); }

bve::ComponentTree* CPellmarkDoc::GetComponentTree() const { return manager_.get(); }

bve::ComponentView* CPellmarkDoc::PanelRoot() { return GetComponentTree()->Root(); }

void CPellmarkDoc::GetRunLinks(PMExecLinks& links) {
  links.errors = &iconLists_[0];
  links.notices = &notices_;
  links.device = {};
  if (device_) links.device = {device_->GetPortTable(), device_->GetAdcTable()};
  links.events = GetComponentTree();
}

void CPellmarkDoc::LinkDeviceTables(PMExecContext* run) {
  // The run's engine listens to the device's tables from its links; it
  // stops listening when the run is deleted.
  if (!run) return;
  PMExecLinks links = run->Engine().Links();
  links.device = {};
  if (device_) links.device = {device_->GetPortTable(), device_->GetAdcTable()};
  run->Engine().SetLinks(links);
}

void CPellmarkDoc::MarkBreakpoint(PMCommand* icon, bool /*notify*/, bool value) {
  if (PMExecContext* run = run_ ? run_->Context() : nullptr) run->SetBreakpoint(icon, false, value);
}

void CPellmarkDoc::AddCollectionRoot(BVE_Core* engine, int32_t flag) {
  // A run's engine changes its frames under its run lock, which its thread
  // holds while it waits for the component-tree lock: the collector is
  // given that lock to try rather than the engine's to wait for.
  PMExecCore* run = dynamic_cast<PMExecCore*>(engine);
  if (BvEventDispatcher* dispatcher = Dispatcher())
    dispatcher->Collector().AddRoot(engine, uint8_t(flag), run ? &run->RunLock() : nullptr);
}

void CPellmarkDoc::RemoveCollectionRoot(BVE_Core* engine) {
  if (BvEventDispatcher* dispatcher = Dispatcher()) dispatcher->Collector().RemoveRoot(engine);
}

void CPellmarkDoc::SetFavouriteIndex(const std::wstring& definition, int32_t index) {
  if (index < 0)
    favourites_.erase(definition);
  else
    favourites_[definition] = index;
}

int32_t CPellmarkDoc::FavouriteIndex(const std::wstring& definition) const {
  auto it = favourites_.find(definition);
  return it == favourites_.end() ? -1 : it->second;
}

uint32_t CPellmarkDoc::TargetClockHz() const { return device_ ? device_->GetClock().current : 0; }

void CPellmarkDoc::LockComponentTree() { manager_->TreeLock().Lock(); }
void CPellmarkDoc::UnlockComponentTree() { manager_->TreeLock().Unlock(); }

void CPellmarkDoc::FireConnectionEvent() {
  BvEventDispatcher* dispatcher = Dispatcher();
  if (!dispatcher) return;
  const std::wstring name = device_ ? device_->GetTargetName(false) : std::wstring();
  for (const char* event : {"ChipChange", "QVDChange"})
    dispatcher->Broadcast(0, nullptr, -1, FindEvent("Connection", event), "%s", {name.c_str()});
}

void CPellmarkDoc::GetProjectDir(std::wstring& dir, bool /*shortForm*/) const {
  dir = bvdoc::FolderOf(path_);
}

void CPellmarkDoc::AddPathVariables(BvExpanderStd& expander) const {
  std::wstring dir;
  GetProjectDir(dir);
  bvdoc::AddPathVariables(expander, GetAppDir(), dir);
}

std::wstring CPellmarkDoc::ResolveProjectPath(const std::wstring& name, const BvCmpnt* component,
                                              bool makeRelative, bool useHandle) const {
  BvExpanderStd expander;
  AddPathVariables(expander);
  std::wstring dir;
  GetProjectDir(dir);
  return BvCmpntMan::MakeFileRef(component, dir, expander.Expand(name), makeRelative, useHandle);
}

void CPellmarkDoc::ExpandPath(std::wstring& text, bool isFile) const {
  BvExpanderStd expander;
  AddPathVariables(expander);
  if (!isFile) {
    text = expander.Expand(text);
    return;
  }
  std::wstring dir;
  GetProjectDir(dir);
  text = BvCmpntMan::MakeFileRef(nullptr, dir, expander.Expand(bvdoc::TrimPathText(text)), false, true);
}

IconList& CPellmarkDoc::GetIconList(int n) {
  return iconLists_[static_cast<size_t>(std::clamp(n, 0, kIconListCount - 1))];
}

bool CPellmarkDoc::ClearHighlightList() {
  std::lock_guard hold(highlightMutex_);
  const bool had = !highlights_.empty();
  for (PMCommand* icon : highlights_) icon->SetHighlighted(false);
  highlights_.clear();
  return had;
}

bool CPellmarkDoc::RemoveHighlight(PMCommand* icon) {
  if (!icon) return false;
  std::lock_guard hold(highlightMutex_);
  icon->SetHighlighted(false);
  auto it = std::find(highlights_.begin(), highlights_.end(), icon);
  if (it == highlights_.end()) return false;
  highlights_.erase(it);
  return true;
}

void CPellmarkDoc::AddHighlight(PMCommand* icon) {
  if (!icon) return;
  std::lock_guard hold(highlightMutex_);
  icon->SetHighlighted(true);
  if (std::find(highlights_.begin(), highlights_.end(), icon) == highlights_.end())
    highlights_.push_back(icon);
}

bool CPellmarkDoc::IsHighlighted(const PMCommand* icon) const {
  std::lock_guard hold(highlightMutex_);
  return std::find(highlights_.begin(), highlights_.end(), icon) != highlights_.end();
}

PMCommand* CPellmarkDoc::FirstHighlighted() const {
  std::lock_guard hold(highlightMutex_);
  return highlights_.empty() ? nullptr : highlights_.front();
}

PMCommand* CPellmarkDoc::NextHighlighted(const PMCommand* icon) const {
  std::lock_guard hold(highlightMutex_);
  auto it = std::find(highlights_.begin(), highlights_.end(), icon);
  return it == highlights_.end() || it + 1 == highlights_.end() ? nullptr : *(it + 1);
}

size_t CPellmarkDoc::HighlightCount() const {
  std::lock_guard hold(highlightMutex_);
  return highlights_.size();
}

void CPellmarkDoc::SetUpgradeList(const std::wstring& key, bvdoc::UpgradeList list) {
  upgrades_[key] = std::move(list);
}

std::wstring CPellmarkDoc::UpgradeName(int32_t version, const std::wstring& name) const {
  auto it = upgrades_.find(L"simcall");
  return it == upgrades_.end() ? name : it->second.Upgrade(version, name);
}

std::wstring CPellmarkDoc::UpgradeSimCallName(const std::wstring& name) {
  return UpgradeName(bvdoc::Settings().projectVersion, name);
}

void CPellmarkDoc::SetTimeStamp(int i) { stamps_.Set(i, bvsys::GetTickCount()); }

BvCmpnt* CPellmarkDoc::FindCmpntByPinValue(uint32_t channel, int32_t& index, BvCmpnt* start,
                                           int32_t startIndex) const {
  index = -1;
  if (!device_) return nullptr;
  return bvdoc::FindComponentByChannel(static_cast<BvCmpnt*>(manager_->GetRoot()), channel, index, start,
                                       startIndex);
}

BvCmpnt* CPellmarkDoc::FindCmpntByPortText(PortRef port, int32_t& index, BvCmpnt* start,
                                           int32_t startIndex) const {
  return bvdoc::FindComponentByPort(static_cast<BvCmpnt*>(manager_->GetRoot()), port, index, start,
                                    startIndex);
}
