// The least main window start-up needs: a plain top-level window through
// the window layer, titled after the open project, that passes commands to
// the application and tells it when it closes. It is the document's frame
// for what the document asks of the main window (the recent-file list, the
// fixed-project mode, the wait cursor); menus, toolbars, panes and the start
// page belong to the main frame that replaces it.
#pragma once

#include <string>

#include "document/parts.h"
#include "ui/win/window.h"

namespace bvshell {

class CPellmarkApp;

class MainWindow : public bvui::Window, public bvdoc::DocumentFrame {
 public:
  explicit MainWindow(CPellmarkApp& app) : app_(app) {}
  bool Create();
  // Shows the open project's title (or the program's name).
  void UpdateTitle();

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  // ---- bvdoc::DocumentFrame ---------------------------------------------------------------
  void* Window() override { return this; }
  void BringToTop() override;
  void Repaint() override { Invalidate(); }
  void SetWaitCursor(bool on) override;
  void AddRecentFile(const std::wstring& path) override;
  bool FixedProjectMode() const override;

 private:
  CPellmarkApp& app_;
};

}  // namespace bvshell
