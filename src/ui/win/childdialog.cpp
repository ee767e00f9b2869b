#include "ui/win/childdialog.h"

#include <algorithm>

#include "ui/win/messagemap.h"

namespace bvui {

void CChildDialog::PreCreate() {
  if (popup_mode_) return;
  const uint32_t style = GetStyle() & ~WS_VISIBLE;
  ModifyStyle(style, ChildStyle(style));
}

void CChildDialog::OnOK() {
  if (popup_mode_ || !forward_to_parent_)
    Dialog::OnOK();
  else
    PostToParent(1);
}

void CChildDialog::OnCancel() {
  if (popup_mode_ || !forward_to_parent_)
    Dialog::OnCancel();
  else
    PostToParent(2);
}

LRESULT CChildDialog::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CLOSE && !popup_mode_ && forward_to_parent_) {
    const MessageMap* map = GetMessageMap();
    if (!map || !map->FindMessage(WM_CLOSE)) return 0;
  }
  return Dialog::WindowProc(msg, wparam, lparam);
}

void CChildDialog::PostToParent(uint32_t command) {
  if (Window* parent = GetParent(); parent && parent->IsWindow())
    parent->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(command), BN_CLICKED), 0);
}

void CChildDialog::MoveToRect(intptr_t, const RECT& screen) {
  // A dialog of its own places itself.
  if (popup_mode_) return;
  RECT rect = screen;
  if (const Window* parent = GetParent(); parent && parent->IsWindow()) {
    const POINT topLeft = parent->ScreenToClient({screen.left, screen.top});
    const POINT bottomRight = parent->ScreenToClient({screen.right, screen.bottom});
    rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    // A mirrored parent's client coordinates run from the right: the edges
    // change places, so that the page covers the same part of the screen.
    if (rect.left > rect.right) std::swap(rect.left, rect.right);
  }
  MoveWindow(rect);
}

}  // namespace bvui
