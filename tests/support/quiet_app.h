// The application as the tests that run the shell make it: a folder of its
// own for its profile and data, quiet message boxes, no splash, and a
// start-up that leaves the interface as the test set it up.
//
//   testsupport::QuietApp quiet_;
//   SetUp:    ASSERT_TRUE(quiet_.Prepare("belvor-x")); ... ASSERT_TRUE(quiet_.Start());
//   TearDown: quiet_.End();
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "settings/profile/profilestore.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"

namespace testsupport {

// A start-up with the English library already installed by the test.
class QuietStart : public bvshell::StartupEnvironment {
 public:
  bool InstallLanguage() override { return true; }
  void ApplyTheme() override {}
  void LanguageSettings() override {}
};

class QuietApp {
 public:
  ~QuietApp() { End(); }

  // Makes the folder /tmp/<prefix>-XXXXXX, selects a profile in it and
  // quiets the message boxes.
  bool Prepare(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    folder = pattern;
    bvprofile::SelectProfile(
        bvprofile::ProfileStore::Open(folder + "/registry.xml", bvprofile::ProfileStore::Access::ReadWrite));
    previous_ = SetMessageBoxBackend(&boxes);
    return true;
  }
  // The application on the folder, started.
  bool Start() {
    bvshell::CPellmarkApp::Setup setup;
    setup.showSplash = false;
    setup.dataFolder = folder;
    setup.deviceRoot = folder;
    app = std::make_unique<bvshell::CPellmarkApp>(uitest::App(), start_, std::move(setup));
    return app->InitInstance({});
  }
  // The application goes, then what Prepare changed goes back.
  void End() {
    app.reset();
    if (folder.empty()) return;
    SetMessageBoxBackend(previous_);
    bvprofile::SelectProfile(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    folder.clear();
  }

  std::string folder;
  HeadlessMessageBox boxes;
  std::unique_ptr<bvshell::CPellmarkApp> app;

 private:
  MessageBoxBackend* previous_ = nullptr;
  QuietStart start_;
};

}  // namespace testsupport
