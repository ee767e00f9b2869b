// The common controls that windows make in code (dialog templates make the
// plain ones, ControlWindow): a combo box, a list box, a trackbar and a
// toolbar. Each is a window with a handle and a control id, changed through
// its members, and tells its parent what the user did the classic way:
//   ComboBox    WM_COMMAND with CBN_SELCHANGE when the selection changes
//   ListBox     WM_COMMAND with LBN_SELCHANGE when the selection changes
//   TrackBar    WM_HSCROLL with TB_THUMBPOSITION and the position in the
//               high word of wparam, the trackbar's handle in lparam
//   ScrollBar   WM_HSCROLL or WM_VSCROLL with the scroll code (SB_LINELEFT
//               0 to SB_BOTTOM 7) in the low word of wparam and the bar's
//               handle in lparam; the owner reads TrackPos and sets the
//               position itself (the bar does not move on its own)
//   ToolBarCtrl WM_COMMAND with a button's command when it is pressed
//   TabCtrl     WM_COMMAND with its id and TCN_SELCHANGE when the user
//               picks another tab
// Setting a selection or a position from the program notifies nobody (as
// CB_SETCURSEL, LB_SETCURSEL and TBM_SETPOS do not).
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/win/window.h"

class QToolBar;
class QAction;

namespace bvui {

class ComboBox : public Window {
 public:
  // Appends an item; its index.
  int AddString(const std::wstring& text);
  int GetCount() const;
  void SetItemData(int index, uintptr_t data);
  uintptr_t GetItemData(int index) const;  // 0 for no item
  // The item whose data is `data` (the first), or -1.
  int FindItemData(uintptr_t data) const;
  int GetCurSel() const;  // -1: none
  void SetCurSel(int index);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};

class ListBox : public Window {
 public:
  int AddString(const std::wstring& text);
  int GetCount() const;
  void SetItemData(int index, uintptr_t data);
  uintptr_t GetItemData(int index) const;
  int GetCurSel() const;
  void SetCurSel(int index);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};

// A horizontal trackbar.
class TrackBar : public Window {
 public:
  void SetRange(int minimum, int maximum);
  void SetPos(int position);
  int GetPos() const;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};

// A scroll bar with the classic range: minimum to maximum, a page, and a
// position from minimum to maximum - page + 1.
class ScrollBar : public Window {
 public:
  explicit ScrollBar(bool vertical = false) : vertical_(vertical) {}
  void SetScrollInfo(int minimum, int maximum, int page, int position);
  void SetPos(int position);
  int GetPos() const { return position_; }
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  int Page() const { return page_; }
  // Where the thumb was dragged to (SB_THUMBTRACK).
  int TrackPos() const { return track_; }

 protected:
  QWidget* CreateWidget(QWidget* parent) override;

 private:
  void Apply();
  bool vertical_;
  int minimum_ = 0, maximum_ = 0, page_ = 1, position_ = 0, track_ = 0;
};

inline constexpr uint16_t TCN_SELCHANGE = 0x0551;

// A row of tabs, one text each.
class TabCtrl : public Window {
 public:
  int InsertItem(int index, const std::wstring& text);
  void DeleteAllItems();
  int GetItemCount() const;
  std::wstring GetItemText(int index) const;
  int GetCurSel() const;  // -1: none
  void SetCurSel(int index);
  // The height the tabs take.
  int RowHeight() const;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
};

// A toolbar of buttons with pictures of one bitmap strip, each sending its
// command to the toolbar's parent. The buttons have no text; a button's tip
// shows while the mouse rests on it. A button is found by its command.
class ToolBarCtrl : public Window {
 public:
  // The pictures of the buttons: bitmap `id` of the language library cut
  // into pictures `width` pixels wide (0: square, the strip's height).
  // False when the library has no such bitmap.
  bool AddBitmap(uint32_t id, int width = 0);
  // Appends a button showing picture `image` of the strip (none when the
  // strip has no such picture). Command -1 sends nothing.
  void AddButton(int command, int image, const std::wstring& tip, bool enabled = true);
  void AddSeparator();
  void DeleteAllButtons();
  // Checking a button makes it a check button.
  void CheckButton(int command, bool checked);
  bool IsButtonChecked(int command) const;
  void EnableButton(int command, bool enabled);
  bool IsButtonEnabled(int command) const;
  // The buttons in order: their commands, 0 for a separator.
  std::vector<int> Commands() const;
  // The bar's height for its buttons.
  int FixedHeight() const;
  // The Qt toolbar (tests press its buttons as a user does).
  QToolBar* Bar() const;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;

 private:
  QAction* ActionOf(int command) const;
  QImage strip_;
  int width_ = 0;
};

}  // namespace bvui
