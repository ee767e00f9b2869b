/*
 * Keeps a list of child dialogs beside the tabs of the base tab window, one record per tab.
 * AddPage appends the record and then the tab, so an index from the base class also finds the page
 * in pages_. A change of tab passes through OnChangingActiveTab, which prepares the page before
 * the base class decides. The keyboard shortcuts change tabs by SetActiveTab.
 */
#include "controls/dlgtab.h"

#include "platform/sys/keyboard.h"
#include "ui/win/accelerators.h"
#include "ui/win/zorder.h"

namespace bvctl {

CDlgTabCtrl::~CDlgTabCtrl() {
  // The pages are their owners'; only their records go.
  pages_.clear();
  // With the records already gone, GetPage returns null for every index, so a tab change during
  // destruction touches no page dialog.
  DestroyWindow();
}

bool CDlgTabCtrl::ReplaceControl(Window& dialog, Window* placeholder) {
  if (!placeholder) return false;
  if (!CreateTabs(&dialog, placeholder->GetWindowRect())) return false;
  // Reached only once the tab window exists; a failed creation leaves the placeholder visible and
  // in place.
  bvui::PlaceAfterSibling(*this, *placeholder);
  placeholder->ShowWindow(SW_HIDE);
  return true;
}

bool CDlgTabCtrl::CreateTabs(Window* parent, const RECT& rect) {
  if (!Create(parent, rect, static_cast<uint32_t>(-1))) return false;
  tab_font_ = bvui::gdi::Font{};
  tab_font_.face = L"Tahoma";
  tab_font_.points = 9;
  SetTabFont(tab_font_);
  return true;
}

void CDlgTabCtrl::AddPage(uint32_t template_id, bvui::CChildDialog* dialog) {
  if (!dialog || !IsWindow()) return;
  if (!dialog->IsWindow()) {
    dialog->ClearPopupMode();
    if (!dialog->CreateChild(*this)) return;
  }
  const std::wstring title = dialog->GetWindowText();
  // A dialog its owner made earlier may still have a popup's frame, which would not fit inside a
  // tab.
  dialog->ModifyStyle(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_CHILD | DS_CONTROL);
  // The record goes in before the tab, so that a tab change raised from within AddTab already
  // finds its page. A negative result takes it out again, which keeps both lists the same length.
  pages_.push_back({title, template_id, dialog});
  // Shown once it is the active tab, after its activation hook.
  dialog->ShowWindow(SW_HIDE);
  if (AddTab(*dialog, title) < 0) pages_.pop_back();
}

const DlgTabPage* CDlgTabCtrl::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? &pages_[static_cast<size_t>(index)] : nullptr;
}

bool CDlgTabCtrl::OnChangingActiveTab(int index) {
  if (const DlgTabPage* page = GetPage(index); page && page->dialog && page->dialog->IsWindow()) {
    // The page's hook may destroy this tab window, so the handle is copied first and checked
    // afterwards, before any member is used again.
    const HWND self = GetSafeHwnd();
    page->dialog->OnActivatePage();
    if (!bvui::IsWindow(self)) return false;
    if (page->dialog->IsWindow()) page->dialog->Invalidate();
  }
  return bvui::TabWindow::OnChangingActiveTab(index);
}

void CDlgTabCtrl::OnActiveTabChanged(int index) { bvui::TabWindow::OnActiveTabChanged(index); }

bool CDlgTabCtrl::PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  const uint8_t mods = bvui::MessageKeyModifiers();
  if (msg == WM_KEYDOWN && (mods & FCONTROL) && !(mods & FALT) && GetTabsNum() > 1 &&
      (wparam == VK_TAB || wparam == VK_NEXT || wparam == VK_PRIOR)) {
    const bool back = wparam == VK_PRIOR || (wparam == VK_TAB && (mods & FSHIFT));
    const int n = GetTabsNum();
    const int from = GetActiveTab() < 0 ? 0 : GetActiveTab();
    // Wraps at both ends: with 3 tabs, back from 0 gives (0 + 2) % 3 = 2, and forward from 2 gives
    // 0. The key is consumed even if the change is refused.
    SetActiveTab((from + (back ? n - 1 : 1)) % n);
    return true;
  }
  return bvui::TabWindow::PreTranslateMessage(target, msg, wparam, lparam);
}

LRESULT CDlgTabCtrl::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // A tab row's selection change that comes back to the tab window is
  // answered here and goes no further.
  if (msg == WM_NOTIFY && lparam &&
      reinterpret_cast<const NMHDR*>(lparam)->code == bvui::TabWindow::kTabChangedNotice &&
      reinterpret_cast<const NMHDR*>(lparam)->hwndFrom == GetSafeHwnd())
    return 0;
  return bvui::TabWindow::WindowProc(msg, wparam, lparam);
}

}  // namespace bvctl
