/*
 * Starts the application, routes its commands and key messages, and takes it all down again.
 * InitInstance builds the document manager, the template and the main window in that order, Run
 * enters the message loop, and OnMainWindowClosed ends it. Hooks without an object of their own
 * reach the application through g_app, set by the constructor and cleared by the destructor.
 * Projects open through OpenDocumentFile, whose opening_ flag refuses nested opens and puts off a
 * close until the open is over. Menu commands close the current project before they open another.
 */
#include "ui/shell/pellmarkapp.h"

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>

#include "base/folders/version.h"
#include "base/text/convert.h"
#include "crash/crashreport.h"
#include "document/parts.h"
#include "document/pellmarkdoc.h"
#include "document/run/keyinput.h"
#include "document/run/simcontrol.h"
#include "graphics/context/surface.h"
#include "platform/sys/clock.h"
#include "platform/sys/folders.h"
#include "platform/sys/process.h"
#include "platform/sys/signals.h"
#include "project/package/scadapackage.h"
#include "services/dll/dllfiles.h"
#include "services/net/webgrab.h"
#include "settings/options/appoptions.h"
#include "settings/profile/profilestore.h"
#include "tasks/taskman.h"
#include "tasks/watchdog.h"
#include "ui/shell/mainframe.h"
#include "ui/kit/theme.h"
#include "ui/win/accelerators.h"
#include "ui/win/app.h"
#include "ui/win/dialog.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace bvshell {
namespace {

// Does not own the object. Functions that read it must cope with null, before construction and
// after destruction.
CPellmarkApp* g_app = nullptr;

constexpr const wchar_t* kRecentSection = L"Recent File List";

// The crash report's lines of the application: build date, version, GL.
void AppCrashInfo(std::vector<std::string>& names, std::vector<std::string>& values, void*, void*) {
  // The two vectors run in parallel: each name pushed needs exactly one value pushed, or the later
  // lines of the report shift against each other.
  names.emplace_back("build");
  values.emplace_back(__DATE__);
  names.emplace_back("version");
  values.push_back(g_app ? Utf16ToUtf8(g_app->GetVersionText()) : std::string());
  const int gl = GetGLVersion();
  char text[32];
  // The precision keeps a leading zero in the second part: 460 becomes "4.60" and 305 becomes
  // "3.05", not "3.5".
  std::snprintf(text, sizeof text, "%d.%.2d", gl / 100, gl % 100);
  names.emplace_back("glver");
  values.emplace_back(text);
}

// The values go in by position, so their order has to follow the fields of RestartOptions. The
// last two fields are both wide strings, so a swap could compile unnoticed.
RestartOptions RestartOptionsOf(const AppOptions& options) {
  return {options.OverrideLang.Get(), options.UserLangCode.Get(), options.GfxEngine.Get()};
}

}  // namespace

bool ApplicationKeyFilter(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (!g_app) return false;
  KeyMessage key{msg, static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam)};
  const uint8_t modifiers = bvui::MessageKeyModifiers();
  key.ctrl = modifiers & FCONTROL;
  key.shift = modifiers & FSHIFT;
  KeyState state = g_app->CurrentKeyState();
  // The walk starts at the target itself and climbs through its parents, so a key for an edit
  // control deep inside a dialog counts as the dialog's, just like one for the dialog itself.
  for (bvui::Window* w = &target; w; w = w->GetParent())
    if (dynamic_cast<bvui::Dialog*>(w)) state.focusInDialog = true;
  return g_app->PreTranslateKey(key, state, target.GetSafeHwnd());
}

LRESULT ApplicationWindowError(uint32_t msg) { return g_app ? g_app->ProcessWndProcException(msg) : 0; }

namespace {

class AppWindowCommands final : public MainWindowCommands {
 public:
  bool PostCommand(uint32_t command) override {
    CMainFrame* frame = g_app ? g_app->GetMainWnd() : nullptr;
    // The command is only queued here: true means the message was posted, not that the command has
    // run.
    return frame != nullptr && frame->PostMessage(WM_COMMAND, command, 0);
  }
};

}  // namespace

MainWindowCommands& ApplicationMainWindowCommands() {
  // A static object, so the reference stays good after the call. It holds no window of its own and
  // looks up g_app for each command.
  static AppWindowCommands commands;
  return commands;
}

namespace {

// The modifiers' states for the key map: as the key message on its way had
// them (a modifier let go right after the key still counts for it), else
// as the keyboard has them.
class QtKeyboardState final : public bvdoc::KeyState {
 public:
  bool IsDown(uint32_t virtualKey) const override {
    const uint8_t mods = bvui::MessageKeyModifiers();
    switch (virtualKey) {
      case bvdoc::kVkShift: return mods & FSHIFT;
      case bvdoc::kVkControl: return mods & FCONTROL;
      case bvdoc::kVkMenu: return mods & FALT;
      // The message carries modifier states only, so a question about another key is answered with
      // "up".
      default: return false;
    }
  }
};

// Runs at start-up and again after OK in the options dialog, so changed proxy settings and
// credentials reach CWebGrab without a restart.
void SendWebSettings() {
  CWebGrab::SetProxy(theAppOptions.WebAddress.Get(), theAppOptions.WebPort.Get(), theAppOptions.WebMode.Get());
  CWebGrab::SetCredentials(theAppOptions.WebUsername.Get(), theAppOptions.WebPassword.Get());
}

}  // namespace

// The language code counts only while the override is on afterwards. With overrideLang 0 before
// and after, a new code offers nothing; with 1 before and after, it does. Switching the override
// on or off offers a restart by itself, and so does another graphics engine.
bool RestartOffered(const RestartOptions& before, const RestartOptions& after) {
  return after.overrideLang != before.overrideLang ||
         (after.overrideLang != 0 && after.userLangCode != before.userLangCode) || after.gfxEngine != before.gfxEngine;
}

// ---- RecentFileList ------------------------------------------------------------------------

void RecentFileList::Load() {
  // Emptied before the profile is looked up, so without a profile the list ends up empty rather
  // than stale.
  files_.clear();
  const auto profile = bvprofile::CurrentProfile();
  if (!profile) return;
  // The profile counts from 1 and gaps close up: with only File1 and File3 set, the list holds two
  // paths, which the next Save writes as File1 and File2.
  for (size_t i = 1; i <= kSize; ++i) {
    std::wstring file = profile->GetProfileString(kRecentSection, L"File" + std::to_wstring(i), L"");
    if (!file.empty()) files_.push_back(std::move(file));
  }
}

void RecentFileList::Save() const {
  const auto profile = bvprofile::CurrentProfile();
  if (!profile) return;
  for (size_t i = 0; i < kSize; ++i) {
    const std::wstring entry = L"File" + std::to_wstring(i + 1);
    // Each of the eight entries is either written or deleted, so a list that became shorter leaves
    // no old paths behind in the profile.
    if (i < files_.size())
      profile->WriteProfileString(kRecentSection, entry, files_[i]);
    else
      profile->DeleteProfileValue(kRecentSection, entry);
  }
}

// A path already listed moves to the front; a new one pushes the last out once eight are there.
// Paths are compared character by character, so two spellings of one file count as two. `path`
// must not refer to an element of files_, since the erase would move it.
void RecentFileList::Add(const std::wstring& path) {
  std::erase(files_, path);
  files_.insert(files_.begin(), path);
  if (files_.size() > kSize) files_.resize(kSize);
}

// ---- the data folder -----------------------------------------------------------------------

int CleanPrivateFolder(const std::string& folder, const std::function<std::vector<std::string>()>& held) {
  std::vector<std::string> files;
  for (const std::string& name : bvsys::ListFolder(folder)) {
    const std::string file = folder + "/" + name;
    if (PrivateLibraryFolder::IsOwnFileName(name) && bvsys::GetPathKind(file, false) == bvsys::PathKind::kFile)
      files.push_back(file);
  }
  if (files.empty()) return 0;
  // Asked once for all candidates, and only now that there are some. A null `held` counts as
  // nothing in use.
  const std::vector<std::string> inUse = held ? held() : std::vector<std::string>();
  int removed = 0;
  // Paths are matched as plain strings, so `folder` has to be spelled as `held` spells it, as an
  // absolute path. A file that cannot be removed is left out of the count and does not stop the
  // rest.
  for (const std::string& file : files)
    if (std::find(inUse.begin(), inUse.end(), file) == inUse.end() && bvsys::RemoveFile(file)) ++removed;
  return removed;
}

// ---- CPellmarkApp --------------------------------------------------------------------------

CPellmarkApp::CPellmarkApp(bvui::InterfaceApp& app, StartupEnvironment& environment, Setup setup)
    : app_(app), environment_(environment), setup_(std::move(setup)) {
  BV_TRACE_POINT("Alloc App");
  g_app = this;
}

CPellmarkApp::~CPellmarkApp() {
  BV_TRACE_POINT("Free App");
  // The idle handler, the idle timer and the end-request watch all capture `this`, so they go
  // first, before the members they use.
  bvui::SetIdleHandler(nullptr);
  idleTimer_.reset();
  endRequests_.reset();
  environment_.RemoveMessageHooks();
  // The template goes before the window because the documents made by default carry a raw pointer
  // to the main window as their frame.
  docTemplate_.reset();
  mainWindow_.reset();
  splash_.DestroyWindow();
  // Must come before the restart below, so that the new process finds the held profile writes
  // already saved.
  EndStartupWrites();
  // A later application object may have taken the pointer over; then it stays.
  if (g_app == this) g_app = nullptr;
  if (restart_ && !setup_.executablePath.empty()) {
    restart_ = false;
    // The program again, with its own argument vector, never through a shell.
    bvsys::SpawnOptions options;
    options.argv = setup_.arguments;
    // Makes sure that element 0 exists before the next line sets it to the executable's path; the
    // remaining arguments pass on unchanged.
    if (options.argv.empty()) options.argv.push_back(setup_.executablePath);
    options.argv[0] = setup_.executablePath;
    int error = 0;
    if (auto process = bvsys::Process::Spawn(options, &error)) process->Release();
  }
}

CPellmarkApp* CPellmarkApp::Current() { return g_app; }

void InstallAppCrashInfo() {
  // InitInstance calls this too, so the flag keeps an earlier call from leading to a second set of
  // lines in the report.
  static std::once_flag once;
  std::call_once(once, [] { AddReportInfoProvider(&AppCrashInfo); });
}

// The steps depend on each other, so their order matters. An early false leaves what was built so
// far to the destructor; when a named project fails to open, startupFailure_ also says why.
bool CPellmarkApp::InitInstance(const std::vector<std::wstring>& words) {
  InstallAppCrashInfo();
  BV_TRACE_SCOPE("Init App");
  // What start-up writes to the profile reaches the file in one save, after
  // the window is up.
  if (auto profile = bvprofile::CurrentProfile()) startupWrites_ = std::make_unique<bvprofile::ProfileBatch>(profile);
  // 1. This user's own private folder: the library files no running
  // instance holds.
  CleanDataFolder();
  // 3. The command line.
  QuorvantCommands commands;
  commands.Parse(words);
  // This flag ties the session to the named project: the recent list is neither loaded nor
  // changed, and the open and recent-file commands do nothing.
  cmdLineProject_ = !commands.FileName().empty();
  // 4, 5. The language library.
  if (!environment_.InstallLanguage()) return false;
  // 6. The splash.
  if (setup_.showSplash) {
    // The text comes from the language library, so the splash cannot come before InstallLanguage.
    splash_.SetText(LoadStringText(kSplashStartupText));
    if (!splash_.CreateSplash(0, 0, 0, 0)) return false;
  }
  // 7. The theme.
  environment_.ApplyTheme();
  // 8. The version.
  versionText_ = BuildVersionText();
  CFileVersionInfo info;
  // Without readable version information version_ keeps its default parts and start-up goes on.
  // The package loader's number is built from them next: major 3, minor 2, build 15 give 3 * 65536
  // + 2 * 256 + 15 = 197135.
  if (info.ReadFromModule())
    version_ = {info.GetFileVersion(3), info.GetFileVersion(2), info.GetFileVersion(1), info.GetFileVersion(0)};
  // 9. The splash's timer.
  if (splash_.Exists()) splash_.StartTimer();
  // 11. The web connection.
  SendWebSettings();
  // 12. The version number the loader checks packages against, and the
  // hang watchdog's question.
  ScadaPackage::SetAppVersionNumber(version_.major * 65536 + version_.minor * 256 + version_.build);
  SetWatchdogTitle(LoadStringText(txt::kWatchdogTitle) + L"\r\n" + LoadStringText(txt::kWatchdogQuestion));
  // 13. Character set and interface languages.
  environment_.LanguageSettings();
  // 15. The recent-file list, unless a project was named.
  if (!cmdLineProject_) recent_.Load();
  // 17. The document manager and the template.
  docManager_ = std::make_unique<CPellmarkDocManager>(
      setup_.dialogs ? *setup_.dialogs : SystemFileDialogDriver(),
      CPellmarkDocManager::Host{[this](const std::wstring& path) { return OpenDocumentFile(path) != nullptr; },
                                [this] { return cmdLineProject_; },
                                [this] {
                                  // Posted, not called directly, so the document manager's own
                                  // call returns before the window starts to close.
                                  if (mainWindow_ && mainWindow_->IsWindow()) mainWindow_->PostMessage(WM_CLOSE);
                                }});
  auto make = setup_.makeDocument;
  if (!make) {
    // Runs when a document is made, not here. The main window does not exist yet at this point, so
    // its pointer must be read inside the lambda.
    make = [this] {
      bvdoc::DocumentParts parts;
      parts.frame = mainWindow_.get();
      parts.keys = &Keyboard();
      return std::make_unique<CPellmarkDoc>(parts);
    };
  }
  docTemplate_ = std::make_unique<CMultiViewSingleDocTemplate>(std::move(make), [this] { ScanDeviceFolders(); });
  // 18. The main window, disabled until start-up ends.
  mainWindow_ = std::make_unique<CMainFrame>(*this);
  if (!mainWindow_->Create()) {
    splash_.DestroyWindow();
    return false;
  }
  // Keeps the user's input away from the window while a project may still be opening; it is
  // enabled again as the last visible step.
  mainWindow_->EnableWindow(false);
  // Where the user left it (maximised the first time), on the screen.
  mainWindow_->ShowPlaced();
  mainWindow_->UpdateWindow();
  // 20. The project named on the command line.
  if (cmdLineProject_ && !OpenDocumentFile(commands.FileName())) {
    startupFailure_ = docTemplate_->LastFailure();
    // The template may give no reason; this text makes sure the caller of StartupFailure has
    // something to show.
    if (startupFailure_.empty()) startupFailure_ = L"\"" + commands.FileName() + L"\" did not open";
    splash_.DestroyWindow();
    return false;
  }
  // 23. Without a project or test switches the user is asked for one (the
  // start page of the main frame comes with it).
  if (commands.WantsStartPage()) mainWindow_->ShowStartPage();
  mainWindow_->SetFocus();
  // The message-loop hooks: keys and window errors (the wiring's), idle
  // time.
  environment_.InstallMessageHooks();
  bvui::SetIdleHandler([this] { OnIdle(0, bvsys::GetTickCount()); });
  // 24.
  splash_.DestroyWindow();
  mainWindow_->EnableWindow(true);
  // The profile's writes of start-up are saved on the loop's first pass.
  bvui::Timer::Once(0, [] {
    // Goes through g_app instead of capturing `this`, because the application may be gone by the
    // time the timer fires.
    if (g_app) g_app->EndStartupWrites();
  });
  return true;
}

void CPellmarkApp::CleanDataFolder() {
  // A folder given in the setup replaces the default one. If the path is missing or is no folder,
  // nothing is cleaned.
  const std::string folder = setup_.dataFolder.empty() ? PrivateLibraryFolder::Path() : setup_.dataFolder;
  if (folder.empty() || bvsys::GetPathKind(folder, false) != bvsys::PathKind::kFolder) return;
  CleanPrivateFolder(folder, &bvsys::FilesMappedByProcesses);
}

int CPellmarkApp::Run() {
  BV_TRACE_SCOPE("Run App");
  // Without a window no close could ever end the loop, so it is not entered.
  if (!mainWindow_ || !mainWindow_->IsWindow()) return 0;
  return bvui::RunMessageLoop();
}

int CPellmarkApp::ExitInstance() {
  BV_TRACE_SCOPE("Exit App");
  // Matters when the loop never made its first pass; otherwise the writes are already saved and
  // this does nothing.
  EndStartupWrites();
  StartKiller();
  return 0;
}

// Destroying the batch is what saves the writes. The timer, ExitInstance and the destructor all
// call this; after the first call the rest find nothing.
void CPellmarkApp::EndStartupWrites() { startupWrites_.reset(); }

void CPellmarkApp::OnMainWindowClosed() {
  // The template is still at work on the document, so nothing may be torn down now.
  // OpenDocumentFile posts the close again once the open has returned.
  if (opening_) {
    closeDeferred_ = true;
    return;
  }
  BV_TRACE_SCOPE("Close main window");
  // The exit watchdog watches the rest of the way out.
  StartKiller();
  // The placement is read while the window still exists, and the document closes before the window
  // goes, since StopAndCloseDocument waits for the simulation through the window.
  if (mainWindow_ && mainWindow_->IsWindow()) mainWindow_->SavePlacement();
  StopAndCloseDocument();
  if (mainWindow_ && mainWindow_->IsWindow()) mainWindow_->DestroyWindow();
  bvui::QuitMessageLoop();
}

void CPellmarkApp::CloseOnEndRequest(int fd) {
  if (fd < 0) return;
  // A second call replaces the earlier watch, so one descriptor is watched at a time.
  endRequests_ = std::make_unique<bvui::ReadWatch>(fd, [this, fd] {
    if (!bvsys::TakeEndRequest(fd)) return;
    // WM_CLOSE takes the same way as a close by the user, including the wait for a project that is
    // still opening. With no window left, the loop is ended directly.
    if (mainWindow_ && mainWindow_->IsWindow())
      mainWindow_->PostMessage(WM_CLOSE);
    else
      bvui::QuitMessageLoop();
  });
}

CPellmarkDoc* CPellmarkApp::OpenDocumentFile(const std::wstring& path) {
  if (!docTemplate_ || opening_) return nullptr;
  opening_ = true;
  CPellmarkDoc* doc = docTemplate_->OpenDocumentFile(path);
  // Reset before the deferred close is posted below: a close that met the flag still set would be
  // put off again.
  opening_ = false;
  if (mainWindow_ && mainWindow_->IsWindow()) {
    if (doc) mainWindow_->OnProjectOpened(*doc);
    // Also after a failed open, because the commands have closed the previous project by then and
    // the title has to follow.
    mainWindow_->OnUpdateFrameTitle();
    if (std::exchange(closeDeferred_, false)) mainWindow_->PostMessage(WM_CLOSE);
  }
  return doc;
}

void CPellmarkApp::AddToRecentFileList(const std::wstring& path) {
  if (cmdLineProject_) return;
  // Quotes are stripped only to test the extension; the list receives the path as it was passed.
  // The part from the last dot on must equal ".bscada" in lower case: a quoted "plant.v2.bscada"
  // is accepted, "plant.BSCADA" is not.
  std::wstring plain = path;
  std::erase(plain, L'"');
  const size_t dot = plain.rfind(L'.');
  if (dot == std::wstring::npos || plain.substr(dot) != L".bscada") return;
  recent_.Add(path);
  recent_.Save();
  if (mainWindow_) mainWindow_->UpdateStartPageRecentFiles();
}

void CPellmarkApp::ScanDeviceFolders() { devices_.Scan(setup_.deviceRoot); }

// ---- commands ------------------------------------------------------------------------------

void CPellmarkApp::StopAndCloseDocument() {
  // The wait for the simulation comes before the close, so that the document is not taken away
  // under a run.
  if (mainWindow_ && mainWindow_->IsWindow()) mainWindow_->WaitForSimulationStop();
  if (docTemplate_) docTemplate_->CloseDocument();
  if (mainWindow_ && mainWindow_->IsWindow()) mainWindow_->OnUpdateFrameTitle();
}

// True means that the id belongs to the application, even when the command had nothing to do;
// false leaves it to others.
bool CPellmarkApp::OnCommand(uint32_t id) {
  if (id >= appcmd::kRecentFirst && id <= appcmd::kRecentLast) {
    // The range has sixteen ids but the list at most eight paths: 57616 is the first path, 57623
    // the eighth, and higher ids are accepted without effect.
    const size_t index = id - appcmd::kRecentFirst;
    if (cmdLineProject_ || index >= recent_.Files().size()) return true;
    // A copy, because opening a project can reorder the list and a reference into it would not
    // survive that.
    const std::wstring path = recent_.Files()[index];
    StopAndCloseDocument();
    OpenDocumentFile(path);
    return true;
  }
  switch (id) {
    case appcmd::kOpen:
      if (cmdLineProject_) return true;
      // The current project is closed first, whatever comes of the open that follows.
      StopAndCloseDocument();
      docManager_->OnFileOpen();
      return true;
    case appcmd::kFileClose:
      if (GetProjectDoc()) StopAndCloseDocument();
      return true;
    case appcmd::kReopen:
      if (CPellmarkDoc* doc = GetProjectDoc(); doc && !doc->GetPathName().empty()) {
        // Copied before the close, which ends the document that holds the path.
        const std::wstring path = doc->GetPathName();
        StopAndCloseDocument();
        OpenDocumentFile(path);
      }
      return true;
    case appcmd::kOptions:
      ShowOptions(0);
      return true;
    case appcmd::kThemeLight:
    case appcmd::kThemeDark:
      SetTheme(id == appcmd::kThemeLight ? bvui::kThemeLight : bvui::kThemeDark);
      return true;
    case appcmd::kAbout: {
      CDlgSplash about;
      about.DoModal(versionText_);
      return true;
    }
    case appcmd::kWebSite:
      OpenWebLink(1);
      return true;
    default:
      return false;
  }
}

bool CPellmarkApp::IsCommandEnabled(uint32_t id) const {
  if (id >= appcmd::kRecentFirst && id <= appcmd::kRecentLast)
    return !cmdLineProject_ && id - appcmd::kRecentFirst < recent_.Files().size();
  switch (id) {
    case appcmd::kFileClose:
      return GetProjectDoc() != nullptr;
    case appcmd::kAbout:
      return !GetProjectDoc() || !IsRunning();
    case appcmd::kReopen:
      return GetProjectDoc() && !GetProjectDoc()->GetPathName().empty();
    case appcmd::kOptions:
    case 9373:
      return !GetProjectDoc() || !IsRunning();
    // Ids without a rule count as enabled. That includes kOpen, which OnCommand ignores when a
    // project was named on the command line.
    default:
      return true;
  }
}

bool CPellmarkApp::ShowOptions(int page) {
  if (!setup_.options) return false;
  // The dialog edits `working`, while `backup` keeps the state from before. Without OK the backup
  // is saved and copied back, which undoes changes to stored or live options made while the dialog
  // was open.
  AppOptions backup;
  backup.CopyFrom(theAppOptions);
  AppOptions working;
  working.CopyFrom(theAppOptions);
  if (!setup_.options->Show(working, page)) {
    backup.SaveAll();
    theAppOptions.CopyFrom(backup);
    return false;
  }
  working.SaveAll();
  theAppOptions.CopyFrom(working);
  SendWebSettings();
  environment_.SwitchLanguage(theAppOptions.OverrideLang.Get() ? theAppOptions.UserLangCode.Get() : L"");
  // `backup` still holds the old values while theAppOptions already has the new ones. The question
  // appears only if one of the restart options differs.
  if (RestartOffered(RestartOptionsOf(backup), RestartOptionsOf(theAppOptions)) &&
      AppMessageBox(LoadStringText(kRestartQuestion) + L"\n\n" + LoadStringText(kRestartWarning),
                    MB_YESNO | MB_ICONQUESTION) == IDYES) {
    // Only a mark: the destructor starts the program again, after the window has closed the normal
    // way.
    restart_ = true;
    if (mainWindow_ && mainWindow_->IsWindow()) mainWindow_->PostMessage(WM_CLOSE);
  }
  theAppOptions.SaveAll();
  return true;
}

void CPellmarkApp::SetTheme(int theme) {
  // Stored as well as applied, because the next start-up takes its theme from the profile.
  if (const auto profile = bvprofile::CurrentProfile()) profile->WriteProfileInt(L"Info", bvui::kThemeEntry, theme);
  bvui::ApplyTheme(app_, theme);
}

void CPellmarkApp::OpenWebLink(int mode) {
  const std::string root = WebSiteRoot();
  if (root.empty()) {
    AppMessageBoxId(kNoHelpSiteText, MB_OK | MB_ICONINFORMATION);
    return;
  }
  (setup_.addresses ? *setup_.addresses : SystemAddressOpener())
      .Open(WebLinkAddress(root, mode, version_, environment_.LanguageCode()));
}

void CPellmarkApp::ShowHelp(uint32_t id, const std::wstring& topic, int mode) {
  // Eight hex digits are the most a 32-bit id needs, so sixteen characters hold it with its
  // terminator; 20106 becomes "4e8a".
  wchar_t reference[16];
  std::swprintf(reference, 16, L"%x", id);
  OpenWebPage(reference, HelpPageName(topic), topic, L"$(website)quorvant/wiki/application/$(name)", L"", mode);
}

void CPellmarkApp::OpenWebPage(const std::wstring& /*reference*/, const std::wstring& topic,
                               const std::wstring& title, const std::wstring& /*pattern*/,
                               const std::wstring& /*folder*/, int mode) {
  const std::string root = WebSiteRoot();
  if (root.empty()) {
    AppMessageBoxId(kNoHelpSiteText, MB_OK | MB_ICONINFORMATION);
    return;
  }
  (setup_.addresses ? *setup_.addresses : SystemAddressOpener()).Open(HelpAddress(root, topic, title, mode));
}

// ---- message-loop hooks --------------------------------------------------------------------

bool CPellmarkApp::OnIdle(int count, uint32_t now) {
  if (!mainWindow_ || !mainWindow_->IsWindow()) return false;
  // The timed work runs at the pacer's rate, not on every pass. A pass that comes too early only
  // makes sure that a timer will bring the next one.
  if (!idle_.Due(now)) {
    // The timed work still runs once it is due, also when nothing else
    // happens until then (a lock key toggled, a run that ended).
    // The loop's pass right after that timer's own event asks for nothing.
    if (!idleTimer_) {
      idleTimer_ = std::make_unique<bvui::Timer>([this] {
        OnIdle(0, bvsys::GetTickCount());
        // Set after the call, so that the loop's next pass, caused by this very event, does not
        // start the timer again and keep the loop awake.
        idleTimerRan_ = true;
      });
    }
    // The extra millisecond puts the timer just past the due time: with 40 ms remaining it runs
    // for 41. A timer already running is left alone.
    if (!std::exchange(idleTimerRan_, false) && !idleTimer_->IsActive())
      idleTimer_->Start(static_cast<uint32_t>(idle_.Remaining(now)) + 1);
  } else {
    if (autoStart)
      autoStart();
    else
      mainWindow_->RequestAutoStart();
    // The buttons' states and the title, at the same pace.
    mainWindow_->UpdateCommandUI();
  }
  // The open project's idle work: the garbage bin, the instruments and the
  // run's own poll (paced by the run).
  if (CPellmarkDoc* doc = GetProjectDoc()) doc->OnIdle();
  // Asks for one more pass after the first (count 0) and for none after that, so the loop can go
  // to sleep.
  return count <= 0;
}

KeyState CPellmarkApp::CurrentKeyState() const {
  KeyState state;
  if (keyState)
    state = keyState();
  else if (mainWindow_ && mainWindow_->IsWindow())
    state = mainWindow_->KeyRoutingState();
  // Overrides whatever the source above reported. The running state is replaced only when an
  // isRunning function is set, and then it can be true only with a project open.
  state.projectOpen = GetProjectDoc() != nullptr;
  if (isRunning) state.running = state.projectOpen && isRunning();
  return state;
}

bool CPellmarkApp::IsRunning() const {
  if (isRunning) return isRunning();
  const CPellmarkDoc* doc = GetProjectDoc();
  return doc && doc->IsRunning();
}

bvdoc::KeyState& CPellmarkApp::Keyboard() {
  // One static object for all documents, which keep its address as their key source; it has to
  // outlive them.
  static QtKeyboardState keyboard;
  return keyboard;
}

bool CPellmarkApp::OfferKey(const KeyMessage& message, KeyOffer offer) {
  // A function set here replaces the document completely and is asked even when no project is
  // open.
  if (offerKey) return offerKey(message, offer);
  CPellmarkDoc* doc = GetProjectDoc();
  if (!doc) return false;
  switch (offer) {
    case KeyOffer::kKeyMapDown:
      return doc->OnMappedKeyDown(message.key);
    case KeyOffer::kKeyMapRepeat:
      // The auto-repeated presses of a held mapped key go no further.
      return doc->IsMappedKeyDown(message.key);
    case KeyOffer::kKeyMapUp:
      return doc->OnMappedKeyUp(message.key);
    case KeyOffer::kNone:
      break;
  }
  return false;
}

bool CPellmarkApp::PreTranslateKey(const KeyMessage& message, const KeyState& state, uintptr_t target) {
  // The plan has two parts: the key map gets the key first if the plan offers it, and `otherwise`
  // applies only when the key map did not take it.
  const KeyPlan plan = RouteKey(message, state);
  if (plan.offer != KeyOffer::kNone && OfferKey(message, plan.offer)) return true;
  switch (plan.otherwise) {
    case KeyAction::kTranslate:
      return false;
    case KeyAction::kSendToTarget:
      // If the handle no longer belongs to a window the key is dropped, but still counts as
      // consumed.
      if (bvui::Window* w = bvui::Window::FromHandle(static_cast<HWND>(target))) {
        // A control takes the key as it comes, untranslated.
        if (dynamic_cast<bvui::ControlWindow*>(w)) return false;
        // Delivered straight to the window procedure; the true returned below then keeps the
        // message from being handled a second time.
        w->SendMessage(message.message, message.key, message.flags);
      }
      return true;
    case KeyAction::kSwallow:
      return true;
    case KeyAction::kRun:
      if (runCommand)
        runCommand();
      else if (CPellmarkDoc* doc = GetProjectDoc())
        doc->OnCommand(bvdoc::kCommandRun);
      return true;
  }
  return false;
}

int CPellmarkApp::ProcessWndProcException(uint32_t message) {
  AppMessageBoxId(kWindowErrorText, MB_OK | MB_ICONERROR);
  return message == WM_COMMAND ? 1 : 0;
}

}  // namespace bvshell
