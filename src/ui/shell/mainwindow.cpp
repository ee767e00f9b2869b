/*
 * Puts up a plain top-level window and ties it to the application in both directions. WindowProc
 * passes commands and the close request out, while the document calls in to raise the window, set
 * the wait cursor and record recent files.
 */
#include "ui/shell/mainwindow.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include "document/pellmarkdoc.h"
#include "ui/shell/pellmarkapp.h"
#include "uiseam/texts.h"

namespace bvshell {

bool MainWindow::Create() {
  if (!bvui::Window::Create(nullptr, RECT{0, 0, 1024, 768}, 0, LoadStringText(txt::kProgramCaption))) return false;
  UpdateTitle();
  return true;
}

void MainWindow::UpdateTitle() {
  std::wstring title = LoadStringText(txt::kProgramCaption);
  if (const CPellmarkDoc* doc = app_.GetProjectDoc()) {
    std::wstring name = doc->GetTitle();
    if (name.empty()) {
      name = doc->GetPathName();
      // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is kept;
      // "a/b.p" gives "b.p".
      name = name.substr(name.rfind(L'/') + 1);
    }
    title = name + L" - " + title;
  }
  SetWindowText(title);
}

LRESULT MainWindow::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
      app_.OnMainWindowClosed();
      // The close message stops here and never reaches the base class, so the application decides
      // what follows.
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == 0 && app_.OnCommand(LOWORD(wparam))) return 0;
      break;
    default:
      break;
  }
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

void MainWindow::BringToTop() {
  if (QWidget* w = Widget()) {
    w->raise();
    w->activateWindow();
  }
}

void MainWindow::SetWaitCursor(bool on) {
  // Qt stacks override cursors, so each call with true needs its own call with false.
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else if (QApplication::overrideCursor())
    QApplication::restoreOverrideCursor();
}

void MainWindow::AddRecentFile(const std::wstring& path) { app_.AddToRecentFileList(path); }

bool MainWindow::FixedProjectMode() const { return app_.CmdLineProject(); }

}  // namespace bvshell
