// Two containers of image buttons.
//
// CImageStrip owns a row or grid of image buttons, gives them common looks
// (font, colours, flags, caption format, image offset), places them in rows
// or columns (Layout), keeps one of them checked when it works as a radio
// group (exclusive, the default: the first button added starts checked),
// and tells its owner of a click or a double click on a button:
//   - by default a posted WM_COMMAND with the strip's control id (a click:
//     code 0, lparam 0; a double click: code BN_DOUBLECLICKED and the
//     button's handle); the owner asks GetChecked which button it was;
//   - after EnableNotify a sent WM_NOTIFY, wparam kNotifyCode, pointing at
//     an NMIMAGESTRIP record with the button's index and a double-click flag.
// Button i has the control id kFirstButtonId + i.
//
// CImageScrollpad scrolls its child windows cell by cell: its scroll
// positions are divided into cells of a fixed size; when the position moves
// into another cell it tells its owner (WM_COMMAND with the pad's id,
// lparam 0) so that the owner can show other content, and it moves its
// children only by the part of a cell that remains. Its scroll bars, the
// mouse wheel (half a cell a notch) and, with the focus, the arrow, page,
// Home and End keys scroll it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/imagebutton.h"
#include "ui/gdi/gdi.h"
#include "ui/win/controls.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvctl {

// Window styles the containers are made with (kept with the window).
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;

// The record of a strip's WM_NOTIFY: the header (the strip's handle, its
// control id and the notify code), the button's index, and 1 for a double
// click (0 for a click).
struct NMIMAGESTRIP {
  NMHDR hdr;
  int32_t index = 0;
  uint8_t doubleClick = 0;
};

class CImageStrip : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  static constexpr uint32_t kFirstButtonId = 16113;
  static constexpr uint32_t kLastButtonId = 17137;
  static constexpr int32_t kNotifyCode = 1000;
  static constexpr uint32_t kInitialFlags = 0x1F3;
  static constexpr uint32_t kInitialTextAlign = bvui::gdi::DT_BOTTOM | bvui::gdi::DT_CENTER;
  static constexpr uint32_t kTextOnlyAlign = bvui::gdi::DT_CENTER | bvui::gdi::DT_VCENTER;

  CImageStrip();
  ~CImageStrip() override;

  // Makes the strip as a visible child of `parent` at `rect`.
  bool Create(bvui::Window* parent, uint32_t id, uint32_t ignored, const RECT& rect);
  // The same in place of a dialog control: at its rectangle, right after it
  // in the z-order and tab order, the placeholder hidden.
  bool CreateInPlace(bvui::Window* parent, uint32_t id, uint32_t ignored, bvui::Window& placeholder);

  // Adds the button at `index` (replacing the one there), or appends it
  // when the index is not below the count. The image ids are in the order
  // normal, pressed, hot, disabled; a normal id 0 gives no images. Null
  // when no button could be made.
  CImageButton* AddButton(uint32_t index, const std::wstring& caption, const RECT& rect, uint32_t ignored = 0,
                          int normal = 0, int pressed = -1, int hot = -1, int disabled = -1);
  int GetCount() const { return static_cast<int>(buttons_.size()); }
  CImageButton* GetButton(uint32_t index) const;
  std::wstring GetButtonText(uint32_t index) const;
  // The first checked button, or -1.
  int GetChecked() const;
  void SetChecked(uint32_t index);

  // The font every button gets (not owned; null: the buttons' own default).
  void SetFont(const bvui::gdi::Font* font) { font_ = font; }
  void ApplyFont();
  void SetBaseColour(COLORREF colour, uint32_t = 0, uint32_t = 0, uint32_t = 0);
  uint32_t ModifyFlags(uint32_t add, uint32_t remove);
  void SetImageOffset(POINT offset);
  // For buttons added afterwards.
  void SetTransparentColour(COLORREF colour) { transparent_ = colour; }
  void SetTextAlign(uint32_t format) { text_align_ = format; }
  void SetTextOnly() { text_only_ = true; }
  void DisableExclusive(int = 0) { exclusive_ = false; }
  void SetNotifyWnd(HWND wnd) { notify_wnd_ = wnd; }
  void EnableNotify(int = 0) { notify_code_ = kNotifyCode; }
  void InvalidateButtons();

  // Places the buttons from (x0, y0), stepping by (dx, dy): a button that
  // would reach xLimit starts a new row rowStep lower at x0, one that would
  // reach yLimit a new column columnStep to the right at y0 (a limit equal
  // to its start never wraps). The strip grows to cover its buttons (never
  // shrinking below its client size); `out` and the answer are the
  // rectangle it covers.
  RECT Layout(RECT& out, int x0, int y0, int dx, int dy, int xLimit, int yLimit, int columnStep, int rowStep,
              int ignored = 0);

  // State, for the owner and for tests.
  uint32_t GetFlags() const { return flags_; }
  COLORREF GetBaseColour() const { return base_colour_; }
  uint32_t GetBrightFactor() const { return bright_; }
  uint32_t GetDarkFactor() const { return dark_; }
  POINT GetImageOffset() const { return image_offset_; }
  bool IsExclusive() const { return exclusive_; }
  bool IsTextOnly() const { return text_only_; }
  int32_t GetNotifyCode() const { return notify_code_; }

 protected:
  // Makes a new button (not yet a window); a derived strip may make a
  // derived button.
  virtual std::unique_ptr<CImageButton> CreateButton();

 private:
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnSetFocus(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  LRESULT OnCommand(WPARAM, LPARAM);
  void OnButtonClicked(uint32_t index, bool doubleClick);
  void DestroyButtons();

  int32_t notify_code_ = 0;
  HWND notify_wnd_ = 0;
  const bvui::gdi::Font* font_ = nullptr;
  std::vector<std::unique_ptr<CImageButton>> buttons_;
  bool exclusive_ = true;
  POINT image_offset_{};
  COLORREF transparent_ = CImageButton::kMagenta;
  uint32_t flags_ = kInitialFlags;
  uint32_t text_align_ = kInitialTextAlign;
  COLORREF base_colour_;
  uint32_t bright_ = 304;
  uint32_t dark_ = 215;
  bool text_only_ = false;
};

class CImageScrollpad : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  // The width of the pad's scroll bars.
  static constexpr int kBarSize = 16;

  CImageScrollpad();
  ~CImageScrollpad() override;

  // Makes the pad, with `styles` besides the child, clipping and tab-stop
  // styles. Shown when `styles` has WS_VISIBLE.
  bool Create(bvui::Window* parent, uint32_t id, uint32_t styles, const RECT& rect);
  bool CreateInPlace(bvui::Window* parent, uint32_t id, uint32_t styles, bvui::Window& placeholder);

  // Cells of cellWidth x cellHeight pixels over content of the given size;
  // the page is the bottom-most child's rectangle. A bar shows when the
  // content is larger than the pad that way.
  void Setup(int cellWidth, int cellHeight, int contentWidth, int contentHeight);
  // The current cell: (column, row).
  POINT GetCell() const { return POINT{column_, row_}; }
  void SetNotifyWnd(HWND wnd) { notify_wnd_ = wnd; }

  // The scroll bars, for the owner and for tests.
  bvui::ScrollBar& HorizontalBar() { return hbar_; }
  bvui::ScrollBar& VerticalBar() { return vbar_; }
  int CellWidth() const { return cell_width_; }
  int CellHeight() const { return cell_height_; }
  // The windows the pad scrolls: its children other than its bars, the
  // bottom-most first.
  std::vector<bvui::Window*> ScrolledChildren() const;

 protected:
  // Moves the children by what remains of a cell when the positions (px,
  // py) change by (dpx, dpy).
  void ScrollChildren(int px, int py, int dpx, int dpy);
  // The new position of a bar for a scroll code, clamped to its range.
  int ComputeScrollPos(int code, int thumb, bvui::ScrollBar& bar, int lineStep);

 private:
  LRESULT OnCreate(WPARAM, LPARAM);
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnSetFocus(WPARAM, LPARAM);
  LRESULT OnScroll(bool vertical, WPARAM);
  LRESULT OnHScroll(WPARAM w, LPARAM) { return OnScroll(false, w); }
  LRESULT OnVScroll(WPARAM w, LPARAM) { return OnScroll(true, w); }
  LRESULT OnMouseWheel(WPARAM, LPARAM);
  LRESULT OnKeyDown(WPARAM, LPARAM);
  LRESULT OnSize(WPARAM, LPARAM);
  void UpdateCell(bool notify);
  void Redraw(int px, int py, int dpx, int dpy);
  void PlaceBars();
  // The cell sizes the arithmetic divides by (at least 1).
  int CellW() const { return cell_width_ > 0 ? cell_width_ : 1; }
  int CellH() const { return cell_height_ > 0 ? cell_height_ : 1; }

  HWND notify_wnd_ = 0;
  int column_ = 0;
  int row_ = 0;
  int cell_width_ = 0;
  int cell_height_ = 0;
  bvui::ScrollBar hbar_{false};
  bvui::ScrollBar vbar_{true};
  bool hbar_shown_ = false;
  bool vbar_shown_ = false;
};

}  // namespace bvctl
