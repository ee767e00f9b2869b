// CPellmarkApp: the application object. It brings the shell up in a fixed
// order on the interface thread (InitInstance), runs the message loop, and
// shuts down under the exit watchdog; it owns the document template, the
// document manager, the recent-file list, the device-description folders,
// the splash and the main window, and handles the commands that belong to
// no document or window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/shell/commandline.h"
#include "ui/shell/devicefolders.h"
#include "ui/shell/dlgsplash.h"
#include "ui/shell/docmanager.h"
#include "ui/shell/doctemplate.h"
#include "ui/shell/msghooks.h"
#include "ui/shell/weblinks.h"
#include "ui/win/loop.h"
#include "uiseam/mainwindow.h"

class CPellmarkDoc;
class AppOptions;

namespace bvdoc {
class KeyState;
}


namespace bvui {
class InterfaceApp;
class Window;
}  // namespace bvui
namespace bvprofile {
class ProfileBatch;
}

namespace bvshell {

class CMainFrame;

// What start-up needs of the program's wiring, in the order it asks.
class StartupEnvironment {
 public:
  virtual ~StartupEnvironment() = default;
  // Loads the language library and installs it as the resource module;
  // false (the user told "No resources could be found") when there is none.
  virtual bool InstallLanguage() = 0;
  // Applies the visual theme of the profile.
  virtual void ApplyTheme() = 0;
  // Normalises the character-set option and lists the interface languages.
  virtual void LanguageSettings() = 0;
  // Switches the interface language after the options changed (empty: the
  // start-up choice again).
  virtual void SwitchLanguage(const std::wstring& /*code*/) {}
  virtual std::wstring LanguageCode() const { return L"ENGB"; }
  // Installs the application's hooks on the message path
  // (ApplicationKeyFilter, ApplicationWindowError) once the main window is
  // up, and takes them out as the application ends.
  virtual void InstallMessageHooks() {}
  virtual void RemoveMessageHooks() {}
};

// The application's hooks on the message path, for the wiring to install
// (bvui::SetKeyFilter, bvui::SetWindowErrorHandler). The key filter hands a
// key message to the current application's key handling (true: consumed);
// the error handler tells the user that a window's message procedure
// failed. Without an application neither does anything.
bool ApplicationKeyFilter(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam);
LRESULT ApplicationWindowError(uint32_t msg);
// The main window's side of the commands the layers below post to it
// (SetMainWindowCommands): WM_COMMAND posted to the current application's
// main window; false without one. The wiring installs it with the message
// hooks, once the window is up, and takes it out before the window goes.
MainWindowCommands& ApplicationMainWindowCommands();

// The options dialog (null form: the options cannot be shown).
class OptionsDialog {
 public:
  virtual ~OptionsDialog() = default;
  // Shows the dialog on `page` over `working`; true for OK.
  virtual bool Show(AppOptions& working, int page) = 0;
};

// The options whose change needs a restart.
struct RestartOptions {
  int32_t overrideLang = 0;
  std::wstring userLangCode;
  std::wstring gfxEngine;
};
// Whether a change of the options from `before` to `after` offers a restart.
bool RestartOffered(const RestartOptions& before, const RestartOptions& after);

// The recent-file list of the profile (section "Recent File List",
// "File1".."File8").
class RecentFileList {
 public:
  static constexpr size_t kSize = 8;
  void Load();
  void Save() const;
  // Puts `path` first (once).
  void Add(const std::wstring& path);
  const std::vector<std::wstring>& Files() const { return files_; }

 private:
  std::vector<std::wstring> files_;
};

// Application command ids.
namespace appcmd {
inline constexpr uint32_t kRecentFirst = 57616;
inline constexpr uint32_t kRecentLast = 57631;
inline constexpr uint32_t kOpen = 9454;
inline constexpr uint32_t kReopen = 9455;
inline constexpr uint32_t kOptions = 9361;
inline constexpr uint32_t kThemeLight = 9590;
inline constexpr uint32_t kThemeDark = 9591;
inline constexpr uint32_t kAbout = 57664;
inline constexpr uint32_t kWebSite = 9371;
inline constexpr uint32_t kRun = 9679;
inline constexpr uint32_t kFileClose = 57602;
}  // namespace appcmd

// Texts.
inline constexpr uint32_t kWindowErrorText = 20106;
inline constexpr uint32_t kRestartQuestion = 20127;
inline constexpr uint32_t kRestartWarning = 21084;
inline constexpr uint32_t kNoHelpSiteText = 21441;

// Clipboard formats of copied icons, as MIME types.
inline constexpr const char* kIconsClipboardFormat = "application/x-quorvant-icons";
inline constexpr const char* kXmlIconsClipboardFormat = "application/x-quorvant-xml-icons";

class CPellmarkApp {
 public:
  struct Setup {
    std::string executablePath;  // for a restart
    std::vector<std::string> arguments;  // the whole argument vector, for a restart
    std::string deviceRoot;  // root of the device-description folders
    std::string dataFolder;  // the private folder of package libraries
    bool showSplash = true;
    FileDialogDriver* dialogs = nullptr;  // null: the system's file dialog
    AddressOpener* addresses = nullptr;   // null: xdg-open
    OptionsDialog* options = nullptr;     // null: no options dialog yet
    // The project document made by the template (null: a plain document on
    // the main window).
    std::function<std::unique_ptr<CPellmarkDoc>()> makeDocument;
  };

  CPellmarkApp(bvui::InterfaceApp& app, StartupEnvironment& environment, Setup setup);
  ~CPellmarkApp();
  CPellmarkApp(const CPellmarkApp&) = delete;
  CPellmarkApp& operator=(const CPellmarkApp&) = delete;

  // The one application object, or null.
  static CPellmarkApp* Current();

  // Start-up with the words of the command line (after the program's name);
  // false when the program is to end.
  bool InitInstance(const std::vector<std::wstring>& words);
  // The message loop, until the main window closes.
  int Run();
  // Shut-down: starts the exit watchdog.
  int ExitInstance();

  CPellmarkDoc* GetProjectDoc() const { return docTemplate_ ? docTemplate_->GetDocument() : nullptr; }
  CMultiViewSingleDocTemplate* Template() const { return docTemplate_.get(); }
  CPellmarkDocManager* DocManager() const { return docManager_.get(); }
  CMainFrame* GetMainWnd() const { return mainWindow_.get(); }
  CDlgSplash& Splash() { return splash_; }
  bool CmdLineProject() const { return cmdLineProject_; }
  const std::wstring& GetVersionText() const { return versionText_; }
  const VersionParts& Version() const { return version_; }
  bool RestartRequested() const { return restart_; }

  // Opens a project through the template (as the command line and the
  // commands do); the document, or null.
  CPellmarkDoc* OpenDocumentFile(const std::wstring& path);
  // Why the project named on the command line did not open (empty when it
  // did, or none was named).
  const std::wstring& StartupFailure() const { return startupFailure_; }
  void AddToRecentFileList(const std::wstring& path);
  const RecentFileList& RecentFiles() const { return recent_; }

  // ---- device-description folders ----------------------------------------------------
  void ScanDeviceFolders();
  const QVDLocs& GetQVDLocations(const std::wstring& family) const { return devices_.Get(family); }

  // ---- commands --------------------------------------------------------------------------
  // Runs an application command; false when it is not one.
  bool OnCommand(uint32_t id);
  // Whether the command is enabled now (the commands with an update rule).
  bool IsCommandEnabled(uint32_t id) const;
  bool ShowOptions(int page);
  void OpenWebLink(int mode);
  void ShowHelp(uint32_t id, const std::wstring& topic, int mode);
  void OpenWebPage(const std::wstring& reference, const std::wstring& topic, const std::wstring& title,
                   const std::wstring& pattern, const std::wstring& folder, int mode);
  void SetTheme(int theme);

  // ---- message-loop hooks ---------------------------------------------------------------
  // `now`: the tick count in milliseconds. True when more idle time is wanted.
  bool OnIdle(int count, uint32_t now);
  // Saves the profile's writes held since start-up began (at once; the
  // loop's first pass does it otherwise).
  void EndStartupWrites();
  // True when the key message is consumed. `target`: the window it is
  // addressed to; `state` the program's state as the key rules read it.
  bool PreTranslateKey(const KeyMessage& message, const KeyState& state, uintptr_t target);
  // A window procedure threw: the user is told, the program goes on.
  // 1 for a command message, else 0.
  int ProcessWndProcException(uint32_t message);
  // What the key rules and the command states ask of the open project.
  // Empty (the program's case): the project document and the main frame
  // answer; tests put their own in.
  std::function<bool()> isRunning;                              // the simulation runs
  std::function<bool(const KeyMessage&, KeyOffer)> offerKey;  // the document's key map
  std::function<void()> runCommand;                             // the document's run command
  std::function<void()> autoStart;                              // the main frame's automatic start
  // What the main frame adds to the key state (its panes, the console's focus).
  std::function<KeyState()> keyState;
  // The state the key rules read now (the project's run, the main frame's
  // panes and the console's focus; the open project).
  KeyState CurrentKeyState() const;
  bool IsRunning() const;
  // The keyboard as the open project's key map reads it: the modifiers'
  // states of the key on its way.
  static bvdoc::KeyState& Keyboard();

  // The main window closes: the document closes, the loop ends.
  void OnMainWindowClosed();
  // Closes the main window when a request to end arrives on `fd`
  // (bvsys::OpenEndRequestDescriptor), as the user closing it would.
  void CloseOnEndRequest(int fd);

 private:
  void StopAndCloseDocument();
  void CleanDataFolder();
  bool OfferKey(const KeyMessage& message, KeyOffer offer);

  bvui::InterfaceApp& app_;
  StartupEnvironment& environment_;
  Setup setup_;
  bool cmdLineProject_ = false;
  bool restart_ = false;
  // A close asked for while a project opens waits for the open to end.
  bool opening_ = false;
  bool closeDeferred_ = false;
  std::wstring versionText_;
  std::wstring startupFailure_;
  VersionParts version_;
  CDlgSplash splash_;
  RecentFileList recent_;
  DeviceFolders devices_;
  IdlePacer idle_;
  std::unique_ptr<CMultiViewSingleDocTemplate> docTemplate_;
  std::unique_ptr<CPellmarkDocManager> docManager_;
  std::unique_ptr<CMainFrame> mainWindow_;
  std::unique_ptr<bvui::Timer> idleTimer_;
  bool idleTimerRan_ = false;
  std::unique_ptr<bvui::ReadWatch> endRequests_;
  // The profile's writes during start-up, saved together once start-up is
  // over (on the loop's first pass, or when the application ends first).
  std::unique_ptr<bvprofile::ProfileBatch> startupWrites_;
};

// Puts the application's lines (build, version, GL version) into every
// crash report; once per process, the first thing the program does.
void InstallAppCrashInfo();

// Removes the files of this program's kind directly in `folder` that no
// running process holds (`held` lists the absolute paths some process has
// mapped; it is asked only when there is a file to remove). Other files,
// and every folder, stay. The number removed.
int CleanPrivateFolder(const std::string& folder, const std::function<std::vector<std::string>()>& held);

}  // namespace bvshell
