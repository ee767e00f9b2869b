#include "app/wiring.h"

#include <memory>
#include <utility>

#include "crash/crashreport.h"
#include "document/engineservices.h"
#include "panels/console/consolepanel.h"
#include "panels/pane/cmpntpanel.h"
#include "platform/sys/secrets.h"
#include "settings/options/secretoptions.h"
#include "tasks/backtask.h"
#include "tasks/taskman.h"
#include "ui/language/library.h"
#include "ui/kit/theme.h"
#include "ui/win/app.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/inputbox.h"
#include "uiseam/mainwindow.h"
#include "uiseam/texts.h"

// What the program installs, by the layer that declares the hook (all but
// the crash reporter are the engine's services of
// document/engineservices.cpp, which headless runs of a project fill too):
//
//   crash/                 the crash reporter: signal handlers, the hook for
//                          exceptions that leave task bodies, the reporter
//                          thread (InstallCrashHandlers)
//   expression/machine/    the library caller on the DLL-call manager, the
//                          hang watchdog's pause and resume around library
//                          code, the expression compiler for inline macros,
//                          the open document's device ports
//   expression/compiler/   the open document's device ports for compiles,
//                          the macro that holds a flowchart icon, the
//                          simulation API's tree (api/: built here, before
//                          other threads run)
//   expression/reformer/   the code generator that the open document's
//                          device names
//   flowchart/model/       the usage scans of the expression objects and the
//                          scratch compile of one macro, for the flowline
//                          searches and checks
//   ui/shell/              the panels' docking bars (bvpnl::BvCmpntPanel) and
//                          the console pane (bvpnl::BvConsolePanel) the
//                          main frame's pane managers make
//
//   ui/ (InterfaceWiring, on the interface thread)
//                          the message boxes, the progress windows and the
//                          crash prompt (bvui::InterfaceBackends), the input
//                          boxes (bvshell::UserInputBox), the
//                          language library as the resource module and the
//                          string lookup of the text catalogue
//                          (bvui::InstallLanguageLibrary), the
//                          application's key filter and window error
//                          handler (bvshell::ApplicationKeyFilter,
//                          ApplicationWindowError) and the main window's
//                          side of the commands posted to it
//                          (ApplicationMainWindowCommands) once the main
//                          window is up
//
//   document/ (bvdoc::DocumentServices, while a document lives)
//                          its component manager as the program's manager
//                          (SetCmpntMan), the components' tree host
//                          (bvcmp::InstallTreeHost) and the engine's
//                          component tree (bve::Services::components); the
//                          manager's load host (bvcmp::InstallLoadHost);
//                          the document as the open project
//                          (bvflow::ModelServices::document); the package
//                          while it opens and once it has opened
//                          (ScadaPackage::SetCurrent, SetRegistered)
//
// The serial ports are listed from the system unless a test sets another
// source (bvdev::SetSerialPortSource): that default is the layer's own.
//
// What the layers still to come install here, each an object that lives as
// long as the program (or one that forwards to the open document's):
//
//   the main window        makes the document with its frame, instruments,
//                          plug-ins, layout reader and component definitions
//                          (bvdoc::DocumentParts); the frame itself forwards
//                          the open run's notices to its window
//   dialogs and above      bvflow::ModelServices::editors (IconEditors, the
//                          icons' property dialogs), FlowlineServices::viewer
//   instruments            bvdev::SetDeviceSampleSink (the data scope)
//   external, cimport      FlowlineServices::writers, ModelServices::plugins,
//                          bvflow::SetCCodeImporter
//
// Each gets an entry in the table of its stage: its name, how it is filled,
// emptied and seen to be filled. The start-up check and the program's own
// test (tests/app/wiring_test.cpp) then cover it. scripts/check-layers
// refuses a call of a hook's setter anywhere under src/ but here, in
// document/engineservices.cpp and in the setter's own files.

namespace bvapp {
namespace {

// The crash reporter first, then the engine's services (the same ones a
// headless run of a project fills, document/engineservices.h), then the
// panels' docking bars.
const std::vector<Hook>& Hooks() {
  static const std::vector<Hook> hooks = [] {
    std::vector<Hook> all = {
        {"BvTask::SetExceptionHook", [] { InstallCrashHandlers(); }, [] { BvTask::SetExceptionHook(nullptr); },
         [] { return BvTask::GetExceptionHook() != nullptr; }},
    };
    const std::vector<Hook>& engine = bvdoc::EngineHooks();
    all.insert(all.end(), engine.begin(), engine.end());
    // Secret options (the proxy's password) in the desktop's keyring where
    // the session has one, else for the run only: never in the profile.
    all.push_back({"bvsettings::SetSecretOptionStore",
                   [] {
                     static const std::unique_ptr<bvsys::SecretStore> desktop = bvsys::OpenDesktopSecretStore();
                     bvsettings::SetSecretOptionStore(desktop ? desktop.get() : &bvsettings::RunSecretOptionStore());
                   },
                   [] { bvsettings::SetSecretOptionStore(nullptr); },
                   [] { return bvsettings::InstalledSecretOptionStore() != nullptr; }});
    all.push_back({"bvshell::SetProgramPaneBarFactory",
                   [] {
                     bvshell::SetProgramPaneBarFactory([](bvdoc::MainPane pane) {
                       if (auto bar = bvpnl::MakePanelBar(pane)) return bar;
                       return bvpnl::MakeConsoleBar(pane);
                     });
                   },
                   [] { bvshell::SetProgramPaneBarFactory(nullptr); },
                   [] { return bvshell::ProgramPaneBarFactory() != nullptr; }});
    return all;
  }();
  return hooks;
}

const std::vector<Hook> kInterfaceHooks = {
    {"SetMessageBoxBackend", nullptr, [] { SetMessageBoxBackend(nullptr); },
     [] { return dynamic_cast<InterfaceThreadMessageBox*>(&CurrentMessageBoxBackend()) != nullptr; }},
    {"SetInputBoxBackend", nullptr, [] { SetInputBoxBackend(nullptr); },
     [] { return dynamic_cast<bvshell::UserInputBox*>(&CurrentInputBoxBackend()) != nullptr; }},
    {"SetProgressDialogHost", nullptr, [] { SetProgressDialogHost(nullptr); },
     [] { return dynamic_cast<bvui::QtProgressHost*>(&CurrentProgressDialogHost()) != nullptr; }},
    {"SetCrashReportUi", nullptr, [] { SetCrashReportUi(nullptr); },
     [] { return CurrentCrashReportUi() != nullptr; }},
    {"bvui::SetResourceModule", nullptr, [] { bvui::SetResourceModule(nullptr); },
     [] { return bvui::CurrentResourceModule() != nullptr; }},
    {"SetStringLookup", nullptr, [] { SetStringLookup(nullptr); },
     [] { return CurrentStringLookup() != nullptr; }},
    {"bvui::SetKeyFilter", nullptr, [] { bvui::SetKeyFilter(nullptr); },
     [] { return bvui::CurrentKeyFilter() == &bvshell::ApplicationKeyFilter; }},
    {"bvui::SetWindowErrorHandler", nullptr, [] { bvui::SetWindowErrorHandler(nullptr); },
     [] { return bvui::CurrentWindowErrorHandler() == &bvshell::ApplicationWindowError; }},
    {"SetMainWindowCommands", nullptr, [] { SetMainWindowCommands(nullptr); },
     [] { return CurrentMainWindowCommands() == &bvshell::ApplicationMainWindowCommands(); }},
};

}  // namespace

const std::vector<Hook>& ProgramHooks() { return Hooks(); }

void InstallProgramServices() {
  for (const Hook& hook : Hooks()) hook.install();
}

std::vector<std::string> MissingHooks(const std::vector<Hook>& hooks) {
  std::vector<std::string> missing;
  for (const Hook& hook : hooks)
    if (!hook.isSet()) missing.emplace_back(hook.name);
  return missing;
}

std::vector<std::string> MissingHooks() { return MissingHooks(Hooks()); }

const std::vector<Hook>& InterfaceHooks() { return kInterfaceHooks; }

const std::vector<Hook>& DocumentHooks() { return bvdoc::DocumentHooks(); }

InterfaceWiring::InterfaceWiring(bvui::InterfaceApp& app, std::wstring app_dir, Steps steps)
    : app_(app),
      previous_inputs_(SetInputBoxBackend(&inputs_)),
      languages_(std::move(app_dir)),
      previous_module_(bvui::CurrentResourceModule()),
      previous_lookup_(CurrentStringLookup()),
      previous_key_filter_(bvui::CurrentKeyFilter()),
      previous_error_handler_(bvui::CurrentWindowErrorHandler()) {
  if (steps == Steps::kStepByStep) return;
  // The back ends are in place first, so that a missing library is told in
  // a real box.
  if (!InstallLanguage()) return;
  LanguageSettings();
  ApplyTheme();
  InstallMessageHooks();
}

void InterfaceWiring::InstallMessageHooks() {
  bvui::SetKeyFilter(&bvshell::ApplicationKeyFilter);
  bvui::SetWindowErrorHandler(&bvshell::ApplicationWindowError);
  previous_window_commands_ = SetMainWindowCommands(&bvshell::ApplicationMainWindowCommands());
  window_commands_installed_ = true;
}

void InterfaceWiring::RemoveMessageHooks() {
  bvui::SetKeyFilter(previous_key_filter_);
  bvui::SetWindowErrorHandler(previous_error_handler_);
  if (window_commands_installed_) SetMainWindowCommands(previous_window_commands_);
  window_commands_installed_ = false;
  previous_window_commands_ = nullptr;
}

bool InterfaceWiring::InstallLanguage() {
  language_installed_ = bvui::InstallLanguageLibrary(languages_);
  return language_installed_;
}

void InterfaceWiring::LanguageSettings() {
  bvui::ValidateCharSet();
  languages_.BuildLanguageList();
}

void InterfaceWiring::ApplyTheme() { bvui::ApplyTheme(app_, bvui::CurrentTheme()); }

InterfaceWiring::~InterfaceWiring() {
  RemoveMessageHooks();
  bvui::SetResourceModule(previous_module_);
  SetStringLookup(previous_lookup_);
  SetInputBoxBackend(previous_inputs_);
}

}  // namespace bvapp
