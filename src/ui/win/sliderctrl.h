// A horizontal slider (trackbar) with the classic rules, for controls that
// paint their own track: a range and a position, a thumb that the mouse
// drags (a press beside the thumb moves it there) and the keys move (arrow
// keys by a line, Page Up and Page Down by a page, Home and End to the
// ends), the TBM_ messages, and WM_HSCROLL to the parent with the
// trackbar's code in the low word of wparam (the position in the high word
// for TB_THUMBTRACK and TB_THUMBPOSITION) and the slider's handle in
// lparam; a move by the user ends with TB_ENDTRACK. A position set by the
// program notifies nobody.
//
// Geometry: the thumb's centre travels from ThumbLength() / 2 + 1 to the
// client width - ThumbLength() / 2 - 2, so that a track drawn inset by half
// the thumb length on each side lines up with it.
#pragma once

#include <cstdint>

#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvui {

inline constexpr uint32_t TBM_GETPOS = WM_USER;
inline constexpr uint32_t TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr uint32_t TBM_GETRANGEMAX = WM_USER + 2;
inline constexpr uint32_t TBM_SETPOS = WM_USER + 5;
inline constexpr uint32_t TBM_SETRANGE = WM_USER + 6;
inline constexpr uint32_t TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr uint32_t TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr uint32_t TBM_SETPAGESIZE = WM_USER + 21;
inline constexpr uint32_t TBM_GETPAGESIZE = WM_USER + 22;
inline constexpr uint32_t TBM_SETLINESIZE = WM_USER + 23;
inline constexpr uint32_t TBM_GETLINESIZE = WM_USER + 24;
inline constexpr uint32_t TBM_GETTHUMBRECT = WM_USER + 25;
inline constexpr uint32_t TBM_GETCHANNELRECT = WM_USER + 26;
inline constexpr uint32_t TBM_SETTHUMBLENGTH = WM_USER + 27;
inline constexpr uint32_t TBM_GETTHUMBLENGTH = WM_USER + 28;

// WM_HSCROLL codes of a trackbar (TB_THUMBPOSITION is in types.h).
inline constexpr uint16_t TB_LINEUP = 0;
inline constexpr uint16_t TB_LINEDOWN = 1;
inline constexpr uint16_t TB_PAGEUP = 2;
inline constexpr uint16_t TB_PAGEDOWN = 3;
inline constexpr uint16_t TB_THUMBTRACK = 5;
inline constexpr uint16_t TB_TOP = 6;
inline constexpr uint16_t TB_BOTTOM = 7;
inline constexpr uint16_t TB_ENDTRACK = 8;

class SliderCtrl : public Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  static constexpr int kDefaultThumbLength = 20;

  // The page size becomes a fifth of the range.
  void SetRange(int minimum, int maximum, bool redraw = false);
  int GetRangeMin() const { return min_; }
  int GetRangeMax() const { return max_; }
  // Clamped to the range.
  void SetPos(int position, bool redraw = true);
  int GetPos() const { return pos_; }
  void SetPageSize(int size) { page_ = size; }
  int GetPageSize() const { return page_; }
  void SetLineSize(int size) { line_ = size; }
  int GetLineSize() const { return line_; }
  void SetThumbLength(int length);
  int GetThumbLength() const { return thumb_length_; }
  // The thumb: ThumbLength() / 2 + 1 wide around the position's x, from 2
  // pixels below the top to 2 above the bottom.
  RECT GetThumbRect() const;
  // The line the thumb's centre travels, 4 pixels high in the middle.
  RECT GetChannelRect() const;
  // The x of a position's thumb centre, and the position nearest an x.
  int XOfPos(int position) const;
  int PosOfX(int x) const;

 protected:
  // The plain look: a sunken channel and a raised thumb.
  LRESULT OnPaint(WPARAM, LPARAM);

 private:
  LRESULT OnGetPos(WPARAM, LPARAM) { return pos_; }
  LRESULT OnGetRangeMin(WPARAM, LPARAM) { return min_; }
  LRESULT OnGetRangeMax(WPARAM, LPARAM) { return max_; }
  LRESULT OnSetPos(WPARAM redraw, LPARAM pos);
  LRESULT OnSetRange(WPARAM redraw, LPARAM range);
  LRESULT OnSetRangeMin(WPARAM redraw, LPARAM minimum);
  LRESULT OnSetRangeMax(WPARAM redraw, LPARAM maximum);
  LRESULT OnSetPageSize(WPARAM, LPARAM size);
  LRESULT OnGetPageSize(WPARAM, LPARAM) { return page_; }
  LRESULT OnSetLineSize(WPARAM, LPARAM size);
  LRESULT OnGetLineSize(WPARAM, LPARAM) { return line_; }
  LRESULT OnGetThumbRect(WPARAM, LPARAM rect);
  LRESULT OnGetChannelRect(WPARAM, LPARAM rect);
  LRESULT OnSetThumbLength(WPARAM length, LPARAM);
  LRESULT OnGetThumbLength(WPARAM, LPARAM) { return thumb_length_; }
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  LRESULT OnMouseMove(WPARAM, LPARAM);
  LRESULT OnLButtonUp(WPARAM, LPARAM);
  LRESULT OnKeyDown(WPARAM, LPARAM);
  LRESULT OnFocus(WPARAM, LPARAM);
  // Moves by the user's action and tells the parent.
  void UserMove(int position, uint16_t code);
  void Scroll(uint16_t code, int position);

  int min_ = 0, max_ = 100, pos_ = 0;
  int page_ = 20, line_ = 1;
  int thumb_length_ = kDefaultThumbLength;
  bool dragging_ = false;
};

}  // namespace bvui
