/*
 * Carries one row's height between the pane's row tables and the edit field: opening fills the
 * field, each step rewrites only the field, and OK alone writes the tables.
 */
#include "panels/scope/scoperesize.h"

#include "panels/scope/scopepanel.h"
#include "panels/scope/scoperules.h"

namespace bvpnl {

BvScopeResize::BvScopeResize(BvScopePanel& owner) : bvui::Dialog(kTemplate, &owner), owner_(owner) {}

bool BvScopeResize::OnInitDialog() {
  SetDlgItemText(kEdit, RowHeightText(owner_.Rows(), owner_.MenuY()));
  return true;
}

void BvScopeResize::Step(int delta) {
  // A refused step yields no text, so the field keeps what it shows.
  if (const std::optional<std::wstring> next = RowHeightStep(GetDlgItemText(kEdit), delta))
    SetDlgItemText(kEdit, *next);
}

void BvScopeResize::OnOK() {
  StoreRowHeight(owner_.Rows(), owner_.MenuY(), GetDlgItemText(kEdit));
  EndDialog(1);
}

LRESULT BvScopeResize::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND && (LOWORD(wparam) == kUp || LOWORD(wparam) == kDown)) {
    Step(LOWORD(wparam) == kUp ? -1 : 1);
    return 0;
  }
  return bvui::Dialog::WindowProc(msg, wparam, lparam);
}

}  // namespace bvpnl
