/*
 * Creates the child frame hidden, destroys it on request, keeps it from handling focus, and
 * answers state queries for its command range from the document callback before the base window
 * sees them.
 */
#include "ui/shell/childframe.h"

#include "ui/win/messagemap.h"
#include "uiseam/regmessages.h"

namespace bvshell {

// Both ends belong to the range: with a document open and nothing running, 9214 gives true, while
// 9215 gives no value.
std::optional<bool> ChildFrameCommandEnabled(uint32_t command, bool haveDocument, bool running) {
  if (command < kChildCommandFirst || command > kChildCommandLast || !haveDocument) return std::nullopt;
  return !running;
}

bool CChildFrame::CreateIn(bvui::Window& client) {
  fixed_ = true;
  if (!Create(&client, client.GetClientRect(), 0, {})) return false;
  ShowWindow(SW_HIDE);
  return true;
}

LRESULT CChildFrame::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_QV_CLOSECHILD) {
    DestroyWindow();
    return 1;
  }
  // The focus stays where it is; a child frame passes it to no view.
  if (msg == WM_SETFOCUS) return 0;
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

bool CChildFrame::OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) {
  // Only state queries carry a ui; a command being carried out goes to the base.
  if (ui && document_) {
    const DocumentState state = document_();
    if (const std::optional<bool> enabled = ChildFrameCommandEnabled(id, state.open, state.running)) {
      ui->Enable(*enabled);
      return true;
    }
  }
  return bvui::Window::OnCmdMsg(id, code, ui);
}

}  // namespace bvshell
