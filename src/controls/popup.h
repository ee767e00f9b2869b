// The popup window: a borderless window that drops down from a control or
// opens at a point and hosts one child dialog (a page, CChildDialog, or any
// dialog a caller supplies).
//
// The popup places itself inside the work area of the monitor nearest to
// its rectangle, can be dragged by its client area, can show a title strip
// with a close button and a pin button, and closes by itself when the
// activation moves to a window that does not belong to it (unless it is
// pinned or closing is suppressed program-wide). Each close records a
// result code, calls the close callback, closes the hosted dialog and sends
// the popup's command to its notify window:
//   -1  while open
//    0  closed without a choice (focus loss, close button, command 8, a
//       second ShowPopup, DestroyPopup)
//    1  OK (Enter, IDOK)
//    2  Cancel (Escape, Ctrl+Break, IDCANCEL)
// A hosted page reaches OK and Cancel by posting IDOK or IDCANCEL to its
// parent, the popup.
//
// Dialog factories (CWndMenuChildDlg) make the page for a template id when
// the caller gives no dialog; they register in one program-wide list.
#pragma once

#include <cstdint>

#include "ui/win/childdialog.h"
#include "ui/win/dialog.h"
#include "ui/win/types.h"
#include "ui/win/window.h"

namespace bvctl {

using bvui::Window;

// Messages of the popup's strip and sizing (the classic codes).
inline constexpr uint32_t WM_NCHITTEST = 0x0084;
inline constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr uint32_t WM_SIZING = 0x0214;
// Hit-test answers of the strip.
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
inline constexpr int HTPIN = 19;
inline constexpr int HTCLOSE = 20;
// The command that closes a popup without a choice.
inline constexpr uint32_t kPopupCloseCommand = 8;

// Where a rectangle ends up inside a work area: shifted right when its left
// edge is left of the area, otherwise left when its right edge is beyond it
// (likewise top and bottom, the top edge winning), its left and top edges
// never leaving the area, and its right and bottom edges clipped to it.
RECT ClampToWorkArea(const RECT& rect, const RECT& work);
// The work area of the monitor nearest to a rectangle: the one it overlaps
// most, else the closest. False when there is none.
bool NearestWorkArea(const RECT& rect, RECT& work);
// The edges a user's drag of a sizing frame leaves once the client size is
// corrected by `width_fix` and `height_fix`: the correction is shared
// between the two edges in proportion to how far each moved against
// `before`.
RECT ShareSizingCorrection(const RECT& proposed, const RECT& before, int width_fix, int height_fix);

class CWndMenu : public Window {
 public:
  // Style flags (ModifyPopupStyle).
  static constexpr uint32_t kStrip = 0x1;
  static constexpr uint32_t kStripClose = 0x4;
  static constexpr uint32_t kStripPin = 0x8;

  using CloseCallback = void (*)(CWndMenu* popup, int code, void* data);

  CWndMenu();
  ~CWndMenu() override;

  // Makes the (hidden) popup window, owned by `owner`, which gets
  // `command_id` as WM_COMMAND whenever the popup closes (0 sends nothing).
  // Nothing happens once the window is made. `alternate` selects the
  // alternate look of the popup's frame.
  bool CreatePopupWindow(Window* owner, uint32_t command_id, const RECT& rect, bool alternate = false);
  bool CreatePopupWindow(Window* owner, uint32_t command_id, bool alternate = false);
  // Hosts `dialog` (null: a page made by the factories for `template_id`,
  // which the popup then owns) in a new popup window. False when a dialog
  // is hosted already or the window cannot be made.
  bool CreatePopup(Window* owner, uint32_t command_id, uint32_t template_id, bvui::Dialog* dialog,
                   bool alternate = false);

  void ShowPopup();
  void ShowPopupAt(const RECT& rect);
  void ShowPopupAtPoint(POINT point);
  void HidePopup(int code);
  bool DestroyPopup();

  // Placement in screen coordinates. The remembered rectangle is the one
  // asked for, even when the window had to move to stay on the monitor.
  void SetPopupRect(const RECT& rect);
  void MovePopupTo(POINT point);
  void SetPopupSize(SIZE size);
  // Takes another window's place: its screen rectangle, moved left by
  // (align & 3) half-differences of the widths and up by ((align >> 2) & 3)
  // half-differences of the heights.
  void PlaceOverWindow(const Window& window, int align);
  RECT GetPopupRect() const { return popup_rect_; }

  uint32_t ModifyPopupStyle(uint32_t remove, uint32_t add);
  uint32_t GetPopupStyle() const { return popup_style_; }
  int GetStripHeight() const { return (popup_style_ & kStrip) ? strip_height_ : 0; }
  void SetMinSize(SIZE size) { min_size_ = size; }
  void SetMaxSize(SIZE size) { max_size_ = size; }
  void SetClampToMonitor(bool on) { clamp_to_monitor_ = on; }
  void SetMovable(bool on) { movable_ = on; }
  // Focus loss posts the close command instead of closing at once.
  void SetDeferredClose() { close_at_once_ = false; }
  void SetOwnsDialog() { owns_child_ = true; }
  void SetCloseCallback(CloseCallback callback, void* data) {
    close_callback_ = callback;
    callback_data_ = data;
  }
  void SetNotifyWindow(Window* window) { notify_window_ = window; }
  Window* GetNotifyWindow() const { return notify_window_; }
  bvui::Dialog* GetChildDialog() const { return child_; }
  int GetResult() const { return result_; }
  bool IsPopupVisible() const { return visible_; }
  bool IsPinned() const { return pinned_; }
  void SetPinned(bool on);
  bool IsAlternate() const { return alternate_; }

  // A short grace period (until the popup gets the focus it posts itself,
  // at most 1000 ms) in which focus loss does not close the popup.
  void ArmFocusGrace();
  // Closes the popup unless the keyboard focus is in it or in a window it
  // owns.
  void CloseIfFocusOutside();

  // The strip's answer for a point of the screen: HTCLOSE, HTPIN,
  // HTCAPTION, or HTCLIENT outside the strip.
  int StripHitTest(POINT screen) const;
  // The client area the hosted dialog fills (below the strip), in the
  // window's coordinates.
  RECT PopupClientRect() const;
  // The rectangle in the client area, sized by the minimum and maximum
  // sizes; the hosted dialog takes it once the window is laid out.
  RECT ClampSize(const RECT& rect);
  // The sizing correction of a frame drag to `proposed` (window
  // rectangle, screen coordinates), which it corrects in place.
  void OnSizing(RECT& proposed);

 protected:
  // Hooks for subclasses.
  virtual void OnLayout(RECT& /*client*/) {}
  virtual void OnResized(const RECT& /*client*/) {}
  virtual void OnShowPopup() {}
  virtual void OnPopupClosed(int code, bool force);
  // Closes on focus loss and for command 8: HidePopup(0).
  virtual void ClosePopup();
  // Asked on focus loss whether to stay open.
  virtual bool KeepOpen(Window* /*new_window*/) { return false; }
  virtual void OnOK() { HidePopup(1); }
  virtual void OnCancel() { HidePopup(2); }

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  bool PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  // Focus loss: whether `window` belongs to the popup (a window the popup
  // owns, or anything while the popup is disabled).
  bool IsOwnedActivation(Window* window) const;
  bool CloseOnFocusLoss(Window* other, bool force);

 private:
  void OnActivate(WPARAM wparam, LPARAM lparam);
  void OnMouse(uint32_t msg, LPARAM lparam);
  void PaintStrip();
  void EndDrag();

  uint32_t popup_style_ = 0;
  int strip_height_;
  uint32_t command_id_ = 0;
  bool visible_ = false;
  bool created_ = false;
  bool clamp_to_monitor_ = true;
  bool layout_ready_ = false;
  bool alternate_ = false;
  RECT popup_rect_{0, 0, 128, 208};
  // The window's size as last placed or reported.
  SIZE window_size_{0, 0};
  SIZE min_size_{0, 0};
  SIZE max_size_{0, 0};
  bool movable_ = true;
  bool dragging_ = false;
  bool close_at_once_ = true;
  uint32_t grace_tick_ = 0;
  POINT drag_point_;
  int result_ = -1;
  Window* notify_window_ = nullptr;
  bvui::Dialog* child_ = nullptr;
  bool owns_child_ = false;
  CloseCallback close_callback_ = nullptr;
  void* callback_data_ = nullptr;
  uintptr_t timer_id_ = 0;
  bool pinned_ = false;
};

// A maker of the pages popups host by template id. Each factory object
// registers itself as it is made (at the end of the list) and leaves the
// list as it goes.
class CWndMenuChildDlg {
 public:
  CWndMenuChildDlg();
  virtual ~CWndMenuChildDlg();
  CWndMenuChildDlg(const CWndMenuChildDlg&) = delete;
  CWndMenuChildDlg& operator=(const CWndMenuChildDlg&) = delete;

  // A new page for the template, or null for a template this factory does
  // not know.
  virtual bvui::CChildDialog* CreateChildDialog(uint32_t /*template_id*/) { return nullptr; }

  // The first page the registered factories make, in registration order;
  // a plain page of the template when none does. The caller owns it.
  static bvui::CChildDialog* CreateRegistered(uint32_t template_id);
};

// Stops every popup from closing on focus loss while the count is above
// zero (on: one more; off: one less, never below zero).
void SuppressPopupClose(bool on);
int PopupCloseSuppression();

// Held by code that opens further windows from inside a popup: popups stay
// open meanwhile, and the focus goes back where it was at the end.
class PopupCloseGuard {
 public:
  PopupCloseGuard();
  ~PopupCloseGuard();
  PopupCloseGuard(const PopupCloseGuard&) = delete;
  PopupCloseGuard& operator=(const PopupCloseGuard&) = delete;

 private:
  HWND focus_;
};

}  // namespace bvctl
