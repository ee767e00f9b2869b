/*
 * Shows text lines as a virtual list view: two parallel arrays hold the texts and colours, the
 * control knows a row count, and the text of a row is fetched through LVN_GETDISPINFO when it is
 * needed. Ctrl shortcuts become clipboard messages and the context menu's choice a WM_COMMAND,
 * which WindowProc turns into Copy or Cut. The wanted column width is kept apart from the applied
 * one, which has an upper limit.
 */
#include "controls/cutcopylist.h"

#include <algorithm>

#include "ui/win/accelerators.h"
#include "ui/win/clipboard.h"
#include "uiseam/texts.h"

namespace bvctl {

namespace {

// LVM_SETCOLUMNWIDTH carries the width in 16 bits.
constexpr int kWidestColumn = 0x7FFF;

}  // namespace

CListBoxCutCopy::CListBoxCutCopy() = default;

// The window goes down here, while this class's members and its WindowProc override are still in
// place to handle WM_DESTROY; in the base destructor it would be too late.
CListBoxCutCopy::~CListBoxCutCopy() { DestroyWindow(); }

bool CListBoxCutCopy::CreateList(bvui::Window* parent, const RECT& rect, uint32_t id, uint32_t style,
                                 const std::wstring& title) {
  if (!CreateEx(style | bvui::LVS_OWNERDATA, parent, rect, id)) return false;
  InsertColumn(0, title, ClientWidth());
  columnWidth_ = std::max(columnWidth_, ClientWidth());
  ApplyColumnWidth();
  return true;
}

int CListBoxCutCopy::ClientWidth() const { return std::max(0, GetClientRect().Width()); }

void CListBoxCutCopy::ApplyColumnWidth() {
  // The limit applies to what is sent, not to what is remembered: a wanted width of 40000 sets
  // 32767 and columnWidth_ stays 40000. An unchanged width sends nothing.
  const int width = std::min(columnWidth_, kWidestColumn);
  if (GetColumnWidth(0) != width) SetColumnWidth(0, width);
}

// ---- lines -----------------------------------------------------------------------------------

void CListBoxCutCopy::AddLine(const std::wstring& text, uint32_t colour) {
  lines_.push_back(text);
  lineColours_.push_back(colour);
  // The count is sent after both arrays have grown, since the control may ask for the new row's
  // text as soon as it knows of it.
  SendMessage(bvui::LVM_SETITEMCOUNT, lines_.size(), bvui::LVSICF_NOINVALIDATEALL);
}

bool CListBoxCutCopy::SetLineText(int index, const std::wstring& text) {
  if (index < 0 || index >= static_cast<int>(lines_.size())) return false;
  lines_[index] = text;
  SendMessage(bvui::LVM_SETITEMCOUNT, lines_.size(), bvui::LVSICF_NOINVALIDATEALL);
  // The row shows its new text.
  Invalidate();
  return true;
}

bool CListBoxCutCopy::RemoveLine(int index) {
  if (index < 0 || index >= static_cast<int>(lines_.size())) return false;
  // Later lines move down by one index, so the colour at the same index has to go too, or the
  // colours below would belong to the wrong lines.
  lines_.erase(lines_.begin() + index);
  if (index < static_cast<int>(lineColours_.size())) lineColours_.erase(lineColours_.begin() + index);
  return true;
}

// Width and scroll position are reset while the rows still exist. If the control asks for a text
// between the clearing of the lines and the new count, OnReflectedNotify answers with an empty
// one.
void CListBoxCutCopy::Clear() {
  columnWidth_ = ClientWidth();
  ApplyColumnWidth();
  SendMessage(WM_VSCROLL, SB_TOP);
  lines_.clear();
  lineColours_.clear();
  SendMessage(bvui::LVM_SETITEMCOUNT, 0);
  DeleteAllItems();
}

int CListBoxCutCopy::GetLineCount() const { return static_cast<int>(lines_.size()); }

uint32_t CListBoxCutCopy::GetLineColour(int index) const {
  // A stored 0 means no colour of its own, so a line added in black (also 0) takes the list's text
  // colour.
  if (index >= 0 && index < static_cast<int>(lineColours_.size()) && lineColours_[index] != 0)
    return lineColours_[index];
  return ListTextColour();
}

void CListBoxCutCopy::SetColumnTitle(const std::wstring& text) {
  bvui::LVCOLUMNW column;
  column.mask = bvui::LVCF_TEXT;
  column.pszText = text.c_str();
  SendMessage(bvui::LVM_SETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
}

// With a text the column can only grow; with null it can also shrink. In a window 300 wide with a
// column of 500, a text of 450 and a scroll bar of 17 leave 500, while null with a widest row of
// 350 gives 367.
void CListBoxCutCopy::FitColumn(const wchar_t* text) {
  const int scrollBar = VerticalScrollBarWidth();
  if (text) {
    columnWidth_ = std::max({columnWidth_, TextWidth(text) + scrollBar, ClientWidth()});
  } else {
    columnWidth_ = ClientWidth();
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i)
      columnWidth_ = std::max(columnWidth_, TextWidth(GetItemText(i, 0)) + scrollBar);
  }
  ApplyColumnWidth();
}

std::wstring CListBoxCutCopy::GetAllText() {
  std::wstring all;
  const int count = GetItemCount();
  for (int i = 0; i < count; ++i) all += GetItemText(i, 0) + L"\n";
  return all;
}

void CListBoxCutCopy::SetOptions(uint8_t a, uint8_t b, uint8_t c) {
  // The arguments are not stored in their own order: SetOptions(7, 8, 9) makes Option(0) 8,
  // Option(1) 9 and Option(2) 7.
  options_[2] = a;
  options_[0] = b;
  options_[1] = c;
}

// ---- clipboard -------------------------------------------------------------------------------

void CListBoxCutCopy::Copy() {
  std::wstring text;
  // The search starts after the given row, so passing back the last hit steps forward until -1
  // ends the loop. With no selection the clipboard call still happens, with an empty text.
  for (int i = GetNextItemIndex(-1); i >= 0; i = GetNextItemIndex(i)) text += GetItemText(i, 0) + L"\r\n";
  bvui::SetClipboardUnicodeText(text);
}

int CListBoxCutCopy::GetNextItemIndex(int after) {
  return static_cast<int>(
      SendMessage(bvui::LVM_GETNEXTITEM, static_cast<WPARAM>(after), bvui::LVNI_SELECTED));
}

void CListBoxCutCopy::Cut() {
  Copy();
  // The cut lines leave the list, so that every row goes on showing its own
  // line. The rows go first: there are never more rows than lines.
  for (int i = GetItemCount() - 1; i >= 0; --i) {
    // Going from the last row up keeps the remaining indices valid: with rows 1 and 3 selected,
    // row 3 goes first and row 1 is still row 1. A line is removed only when its row was.
    if (!(GetItemState(i, bvui::LVIS_SELECTED) & bvui::LVIS_SELECTED)) continue;
    if (DeleteItem(i)) RemoveLine(i);
  }
}

// ---- messages --------------------------------------------------------------------------------

void CListBoxCutCopy::ShowContextMenu(int x, int y) {
  // A new menu each time; otherwise the copy command would be appended once more at each opening.
  menu_ = bvui::Menu();
  menu_.AppendMenu(0, kCopyCommand, LoadStringText(kCopyTextId));
  // The list handles the command itself: the item stays as it is made.
  bvui::ShowPopupMenu(menu_, TPM_NONOTIFY, x, y, *this);
}

bool CListBoxCutCopy::KeyWithCtrl(uint32_t vk) {
  switch (vk) {
    case 'A': {
      const int count = GetItemCount();
      for (int i = 0; i < count; ++i)
        SetItemState(i, bvui::LVIS_SELECTED | bvui::LVIS_FOCUSED, bvui::LVIS_SELECTED | bvui::LVIS_FOCUSED);
      return true;
    }
    // Sent as messages instead of direct calls, so that a derived class's WindowProc can see them
    // and keys take the same way as a WM_COPY from elsewhere.
    case 'C': SendMessage(WM_COPY); return true;
    case 'V': SendMessage(WM_PASTE); return true;
    case 'X': SendMessage(WM_CUT); return true;
    default: return false;
  }
}

bool CListBoxCutCopy::OnReflectedNotify(NMHDR* hdr, LRESULT* result) {
  if (!hdr || hdr->code != bvui::LVN_GETDISPINFOW) return bvui::ListView::OnReflectedNotify(hdr, result);
  auto& item = reinterpret_cast<bvui::NMLVDISPINFOW*>(hdr)->item;
  if ((item.mask & bvui::LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
    // A row beyond the lines (its count not set again after RemoveLine)
    // shows nothing.
    const bool known = item.iSubItem == 0 && item.iItem >= 0 && item.iItem < static_cast<int>(lines_.size());
    const std::wstring& text = known ? lines_[item.iItem] : std::wstring();
    // One place is kept for the terminating null: a buffer of 260 takes at most 259 characters.
    // The check above for a positive size keeps this subtraction from going below zero.
    const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
    std::copy_n(text.begin(), n, item.pszText);
    item.pszText[n] = 0;
  }
  if (result) *result = 0;
  return true;
}

LRESULT CListBoxCutCopy::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_KEYDOWN: {
      const bool ctrl = CtrlHeld() || (bvui::MessageKeyModifiers() & FCONTROL);
      // Ctrl with another key ends here, so combinations such as Ctrl+Home do not reach the list
      // view either.
      if (ctrl && !KeyWithCtrl(static_cast<uint32_t>(wparam))) return 0;
      return bvui::ListView::WindowProc(msg, wparam, lparam);
    }
    case WM_CHAR:
      // Ctrl combinations type nothing.
      if (CtrlHeld() || (bvui::MessageKeyModifiers() & FCONTROL)) return 0;
      return bvui::ListView::WindowProc(msg, wparam, lparam);
    case WM_COPY: Copy(); return 0;
    case WM_CUT: Cut(); return 0;
    case WM_PASTE: return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == kCopyCommand) {
        Copy();
        return 0;
      }
      return bvui::ListView::WindowProc(msg, wparam, lparam);
    case WM_RBUTTONDOWN: menuSincePress_ = false; return bvui::ListView::WindowProc(msg, wparam, lparam);
    case WM_RBUTTONUP: {
      // The toolkit may have asked for the menu on the press already.
      if (menuSincePress_) {
        menuSincePress_ = false;
        return 0;
      }
      // The button message carries client coordinates, WM_CONTEXTMENU screen coordinates.
      const POINT at = ClientToScreen({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      SendMessage(WM_CONTEXTMENU, GetSafeHwnd(), PointToLParam(at.x, at.y));
      return 0;
    }
    case WM_CONTEXTMENU:
      menuSincePress_ = true;
      ShowContextMenu(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_ERASEBKGND: return 0;
    case WM_SIZE: {
      const LRESULT result = bvui::ListView::WindowProc(msg, wparam, lparam);
      // The column follows a growing window but not a shrinking one: at 500, a window of 300
      // leaves it and one of 600 widens it. The base runs first.
      columnWidth_ = std::max(ClientWidth(), columnWidth_);
      ApplyColumnWidth();
      return result;
    }
    case WM_DESTROY:
      // A list made again starts empty, as its rows do.
      lines_.clear();
      lineColours_.clear();
      columnWidth_ = 0;
      return bvui::ListView::WindowProc(msg, wparam, lparam);
    default: return bvui::ListView::WindowProc(msg, wparam, lparam);
  }
}

}  // namespace bvctl
