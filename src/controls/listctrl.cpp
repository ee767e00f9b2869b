/*
 * Wraps list view messages in row and column helpers that keep no state of their own, so each
 * answer comes from the control at the time of the call.
 */
#include "controls/listctrl.h"

#include <algorithm>

namespace bvctl {

BVListControl::BVListControl() = default;
BVListControl::~BVListControl() = default;

int BVListControl::GetFirstSelectedRow() {
  // Starting at -1 makes the search include row 0.
  return static_cast<int>(SendMessage(bvui::LVM_GETNEXTITEM, static_cast<WPARAM>(-1), bvui::LVNI_SELECTED));
}

int BVListControl::SelectRow(int row) {
  bvui::LVITEMW item;
  item.state = bvui::LVIS_SELECTED;
  // FOCUSED is in the mask but not in the state, which is what clears it.
  item.stateMask = bvui::LVIS_SELECTED | bvui::LVIS_FOCUSED;
  const LRESULT done =
      SendMessage(bvui::LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return done ? row : -1;
}

int BVListControl::GetColumnCount() {
  const HWND header = static_cast<HWND>(SendMessage(bvui::LVM_GETHEADER));
  return header ? static_cast<int>(bvui::SendMessage(header, bvui::HDM_GETITEMCOUNT)) : 0;
}

void BVListControl::AutoSizeColumns() {
  SendMessage(bvui::WM_SETREDRAW, 0);
  const int columns = GetColumnCount();
  const auto set = [this](int column, int width) {
    SendMessage(bvui::LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                MAKELPARAM(static_cast<uint16_t>(static_cast<int16_t>(width)), 0));
    return static_cast<int>(SendMessage(bvui::LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
  };
  for (int column = 0; column < columns; ++column) {
    // Each mode is applied and the resulting width read back, then the larger is set: 80 for the
    // items and 60 for the title give 80.
    const int items = set(column, bvui::LVSCW_AUTOSIZE);
    const int title = set(column, bvui::LVSCW_AUTOSIZE_USEHEADER);
    set(column, std::max(items, title));
  }
  SendMessage(bvui::WM_SETREDRAW, 1);
}

int BVListControl::InsertRow(int row, int columnCount, const wchar_t* label,
                             std::initializer_list<const wchar_t*> texts) {
  bvui::LVITEMW item;
  item.mask = bvui::LVIF_TEXT | bvui::LVIF_STATE;
  item.iItem = row;
  item.state = 0;
  item.stateMask = bvui::LVIS_SELECTED;
  item.pszText = const_cast<wchar_t*>(label);
  item.iImage = 0;
  item.lParam = 0;
  // A sorting list may choose another place than `row`, so the texts below go to the index it
  // answers.
  const int index = static_cast<int>(SendMessage(bvui::LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (index < 0) return index;
  const wchar_t* const* text = texts.begin();
  for (int column = 1; column < columnCount && text != texts.end(); ++column, ++text) {
    // A null text still uses up its column.
    if (!*text) continue;
    bvui::LVITEMW sub;
    sub.iSubItem = column;
    sub.pszText = const_cast<wchar_t*>(*text);
    SendMessage(bvui::LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&sub));
  }
  return index;
}

int BVListControl::FindRow(const wchar_t* text, int) {
  bvui::LVFINDINFOW find;
  find.flags = bvui::LVFI_STRING;
  find.psz = text;
  // Starting at -1 searches from the first row.
  return static_cast<int>(SendMessage(bvui::LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

}  // namespace bvctl
