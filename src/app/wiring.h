// The composition root of belvor-scada: the one place that installs every
// implementation the program has into the hooks and service records that the
// layers declare, and the start-up check that none of them is missing.
//
// The layers below reach what they cannot include through narrow interfaces
// (bve::ComponentTree and bve::ComponentView for the components,
// bvflow::ProjectDocument for the open document, bvflow::IconEditors for the
// interface's editors, and a few more) and through hooks that answer "none"
// while empty. Nothing below src/app/ installs them for the program (a loaded
// package alone installs itself, while it is open, as the source of its
// libraries and its device description); tests install doubles for their
// own length (tests/support/scoped_install.h). wiring.cpp lists what the
// program installs, and what the layers still to come will install there.
//
// The wiring has three stages: the engine's hooks, filled first thing and
// needing no interface (InstallProgramServices); the interface's, filled on
// the interface thread once the interface application exists
// (InterfaceWiring); and the open document's, filled by the document for as
// long as it lives (bvdoc::DocumentServices, made with the document's
// component manager when a project opens). Each stage has its table of
// hooks and its check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/gradient/dlgselectgradient.h"
#include "dialogs/options/dlgoptions.h"
#include "document/engineservices.h"
#include "ui/backends/backends.h"
#include "ui/shell/dlguserinput.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/language/languages.h"
#include "ui/win/app.h"
#include "ui/win/window.h"

class MainWindowCommands;

namespace bvapp {

// One hook the program fills: its name as the code spells it, and how the
// root fills it, empties it and tells whether it is filled. `install` is
// null for a hook that an object fills for its lifetime (InterfaceWiring).
using Hook = bvdoc::ServiceHook;

// Every hook the program fills at start-up, in the order it fills them.
const std::vector<Hook>& ProgramHooks();

// Fills every hook of ProgramHooks(). Safe to call again.
void InstallProgramServices();

// The names of the hooks of `hooks` that are empty, in their order; empty
// when that stage is wired completely.
std::vector<std::string> MissingHooks(const std::vector<Hook>& hooks);
// The same for ProgramHooks().
std::vector<std::string> MissingHooks();

// The interface's stage. Made on the interface thread once the interface
// application exists, and kept until it ends: installs the interface's back
// ends (message boxes, progress windows, the crash prompt), loads the
// language library of the program's folder and installs it as the source of
// every text by id, normalises the character-set option, lists the
// interface languages on offer, applies the user's theme and installs the
// application's hooks on the message path (its key filter and window error
// handler). Restores what it replaced when it ends.
//
// Made for the application's start-up (kStepByStep), it installs only the
// back ends, and the application asks for the other steps in its own order
// (bvshell::StartupEnvironment).
class InterfaceWiring : public bvshell::StartupEnvironment {
 public:
  enum class Steps { kAllAtOnce, kStepByStep };
  // `app_dir`: the program's folder, ending with "/" (its "languages"
  // folder holds the language libraries).
  InterfaceWiring(bvui::InterfaceApp& app, std::wstring app_dir, Steps steps = Steps::kAllAtOnce);
  ~InterfaceWiring() override;

  // ---- bvshell::StartupEnvironment ----------------------------------------------------------
  bool InstallLanguage() override;
  void ApplyTheme() override;
  void LanguageSettings() override;
  void SwitchLanguage(const std::wstring& code) override { languages_.SwitchLanguage(code); }
  std::wstring LanguageCode() const override { return languages_.Code(); }
  void InstallMessageHooks() override;
  void RemoveMessageHooks() override;
  InterfaceWiring(const InterfaceWiring&) = delete;
  InterfaceWiring& operator=(const InterfaceWiring&) = delete;

  // False when no language library could be loaded: the user has been told
  // "No resources could be found", and start-up ends.
  bool LanguageInstalled() const { return language_installed_; }
  bvui::LanguageLibrary& Languages() { return languages_; }
  // The Options command's dialog (CPellmarkApp::Setup::options).
  bvshell::OptionsDialog& OptionsDialogs() { return options_; }
  // The project explorer's colour command's picker.
  bvshell::GradientPicker& GradientPickers() { return gradients_; }

 private:
  bvui::InterfaceApp& app_;
  bvui::InterfaceBackends backends_;
  bvshell::UserInputBox inputs_;
  InputBoxBackend* previous_inputs_;
  bvui::LanguageLibrary languages_;
  bvdlg::OptionsDialogRunner options_;
  bvdlg::GradientPickerRunner gradients_;
  const bvui::ResourceModule* previous_module_;
  std::wstring (*previous_lookup_)(uint32_t);
  bvui::KeyFilter previous_key_filter_;
  bvui::WindowErrorHandler previous_error_handler_;
  MainWindowCommands* previous_window_commands_ = nullptr;
  bool window_commands_installed_ = false;
  bool language_installed_ = false;
};

// Every hook the interface's stage fills, in its order.
const std::vector<Hook>& InterfaceHooks();

// Every hook the open document's stage fills, in its order: filled while a
// document lives, the package's once its project has opened.
const std::vector<Hook>& DocumentHooks();

}  // namespace bvapp
