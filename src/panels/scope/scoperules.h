// The data recorder pane's arithmetic, as pure functions: the zoom model
// (zoom fraction, slider position, sample step, horizontal range and the
// page each operation uses), the horizontal and vertical scroll codes, the
// wheel zoom that keeps the tick under the pointer, the time ruler's ticks
// and labels, the spans the decode and clear commands act on, the row-height
// tables of the row-height dialog, and the band and colour rules of the
// trace picture.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/win/types.h"  // the scroll codes

namespace bvpnl {

// ---- options --------------------------------------------------------------------------------

// The band height in pixels from the "CurrentDigital" text: its integer
// value, at least 1 (a 0, a negative number or letters would make the
// layout divide by zero).
unsigned BandHeightFromText(const std::wstring& text);
// The option's value now.
unsigned BandHeight();

// ---- zoom model -----------------------------------------------------------------------------

inline constexpr double kZoomMin = 0.1;
inline constexpr double kZoomMax = 1.0;
inline constexpr int kSliderMax = 18;
inline constexpr int kFullRangePage = 6400;
inline constexpr int kMostExtraRange = 100000000;

int SliderPosition(double f);
// 100 at f = 0.1 (zoomed out), 0 at f = 1.
int ZoomExponent(double f);
// Ticks per ring column, 1 to 32768.
uint32_t SampleStep(double f);
// The horizontal bar's maximum.
int HorizontalRange(double f, int extraRange);

enum class PageRule { kWheel, kLayout, kHorizontalBar, kSlider, kPanDrag };
// The horizontal page of an operation; `barMaximum` is the bar's maximum
// (the layout's page at f = 0.1).
int HorizontalPage(PageRule rule, double f, int barMaximum = kFullRangePage);

// The time offset kept inside the history the bar covers: -range .. 0.
int32_t ClampTimeOffset(int64_t offset, int range);

// The horizontal view: the zoom fraction, the extra range grown by
// scrolling left past the start, and the manager's time offset.
struct TimeView {
  double zoom = kZoomMin;
  int extraRange = 0;
  int32_t offset = 0;
};

// The horizontal bar as it is to be set after an operation.
struct BarSetting {
  bool set = false;  // false: the bar is left as it is
  int range = 0;
  int page = 0;
  int position = 0;
};

// WM_HSCROLL from the horizontal bar at bar position `position` (the
// track position for SB_THUMBTRACK). Changes the view's offset (and extra
// range); the answer is how the bar is to be set.
BarSetting HorizontalScroll(TimeView& view, int code, int position);
// The slider moved to `position` (codes other than TB_THUMBPOSITION move
// the zoom).
BarSetting SliderScroll(TimeView& view, int code, int position);
// A zoom button: +1 zooms in, -1 out.
BarSetting ZoomStep(TimeView& view, int direction);
// The wheel (or an arrow key) with delta d at image x in a width W.
BarSetting WheelZoom(TimeView& view, int delta, int x, int width);
// Oldest (true) or newest.
BarSetting ScrollToEnd(TimeView& view, bool oldest);
// A pan drag step by dx pixels (direction -1 as the image starts it).
BarSetting PanStep(TimeView& view, int dx, int direction);
// A double click at x in the strip (left edge, width).
void DoubleClickCentre(TimeView& view, int x, int stripLeft, int stripWidth);
// The drag of a pending marker ended without moving: the view centres on
// the marker.
void CentreOnMarker(TimeView& view, double markerTime);
// Half the shown span in ticks.
double HalfSpan(double f);

// The vertical bar: its new position for a code (track position for
// SB_THUMBTRACK), clamped to min..max.
int VerticalScroll(int code, int position, int track, int minimum, int maximum, int page);

// ---- time ruler -----------------------------------------------------------------------------

struct RulerTick {
  int x = 0;
  bool major = false;
  std::wstring label;  // empty: none drawn (minor, or equal to the one before)
  bool rightAligned = false;
};

// The ticks of a ruler `width` pixels wide ending at `right`, for a shown
// span of `spanUs` microseconds and a time offset of `offsetUs` (<= 0);
// `measure(n)` is the pixel width of the first n characters of "WWWWWWWWW".
std::vector<RulerTick> RulerTicks(double spanUs, int right, int width, double offsetUs,
                                  const std::function<int(int)>& measure);

// ---- trace picture --------------------------------------------------------------------------

// Whether a back colour counts as light (byte sum above 384).
bool IsLightBack(uint32_t back);
uint32_t ContrastColour(uint32_t back);
// The zoom level whose bit a packet's zoom filter must have.
int PacketZoomLevel(double half, double width);
// The band x of a tick t relative to now.
inline double TickToX(double t, double offset, double half) { return 1 - (offset + 2 - t) / half; }
// The marker time under image x (ticks before now, at least 0).
double MarkerTimeAt(int x, int width, double offset, double half);

// ---- pane mouse and menu -------------------------------------------------------------------

// What the pointer at x is over in the top strip (left..right, the centre
// zone `handleHalf` either side of its middle): -1 nothing, 0 the centre
// zone, 1 or 2 the handle of marker 0 or 1 (ticks before now).
int StripZoneAt(int x, int stripLeft, int stripRight, int handleHalf, const double markers[2], double offset,
                double half);

// One item of the pane's context menu: a command and its caption's string
// id, or a separator (command 0).
struct ScopeMenuItem {
  uint32_t command = 0;
  uint32_t caption = 0;
  bool operator==(const ScopeMenuItem&) const = default;
};
// The items for a click on a row: none off the streams; the marker items
// on a stream's row; with the decode and clear items after them when the
// row's stream is decodable by its owner.
std::vector<ScopeMenuItem> ScopeMenuItems(bool onStream, bool decodable);

// ---- spans of the commands ------------------------------------------------------------------

struct Span {
  uint64_t start = 0;
  uint32_t duration = 0;
};
Span RecentSpan(uint64_t now);
// Between the two markers; none while they are equal.
std::optional<Span> MarkerSpan(double marker0, double marker1, uint64_t now);

// ---- row heights ----------------------------------------------------------------------------

struct RowTables {
  static constexpr int kRows = 20;
  int bottom[kRows];
  int top[kRows];
  int height[kRows];
  explicit RowTables(int bandHeight);
  // The first row with bottom >= y > top, -1 for none.
  int RowAt(int y) const;
};
// The dialog's first text: the height of the row under y, empty for none.
std::wstring RowHeightText(const RowTables& rows, int y);
// The up-down control stepped by delta: the new text, none when the value
// would drop below 10.
std::optional<std::wstring> RowHeightStep(const std::wstring& text, int delta);
// OK: stores the text's height (10 unless it is digits of at least 10) in
// every row under y and lays the rows out again from the last of them.
void StoreRowHeight(RowTables& rows, int y, const std::wstring& text);

}  // namespace bvpnl
