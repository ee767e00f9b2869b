/*
 * Computes what the pane shows from plain numbers, without touching a window. Zoom drives the
 * rest: a fraction gives an exponent, the exponent a sample step, and the step the half span, the
 * bar range and the page. The scroll and zoom operations change a TimeView and mostly finish in
 * one helper that sets bar position and offset together. Offsets run from minus the range (oldest)
 * to 0 (newest), while marker times count ticks back from now. The remaining functions place ruler
 * ticks, find strip handles and keep the row tables.
 */
#include "panels/scope/scoperules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "settings/options/appoptions.h"

namespace bvpnl {

// ---- options --------------------------------------------------------------------------------

unsigned BandHeightFromText(const std::wstring& text) {
  // Digits after optional blanks; anything else ends the number.
  size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  // A minus sign settles the result at once: negative numbers share the floor of 1 with zero and
  // text that has no digits.
  if (i < text.size() && text[i] == L'-') return 1;
  if (i < text.size() && text[i] == L'+') ++i;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - L'0');
    // Leaving early also keeps a very long run of digits from overflowing the sum.
    if (value > 100000) return 100000;  // far beyond any screen
  }
  return value == 0 ? 1u : static_cast<unsigned>(value);
}

unsigned BandHeight() { return BandHeightFromText(theAppOptions.CurrentDigital.Get()); }

// ---- zoom model -----------------------------------------------------------------------------

int SliderPosition(double f) {
  // The zoom steps are 0.05 apart: a value a rounding error below a step
  // belongs to that step.
  return std::clamp(static_cast<int>(std::trunc((f - 0.1) * 20 + 1e-9)), 0, kSliderMax);
}

// A logarithmic scale: f = 0.5 gives log10 + 1 = 0.699, truncated to 69, so the exponent is 31.
// Zero, negative and NaN fractions count as fully zoomed out.
int ZoomExponent(double f) {
  if (!(f > 0)) return 100;
  return 100 - static_cast<int>(std::trunc((std::log10(f) + 1) * 100));
}

// Exponent 0 gives a step of 1 and 100 gives 32768. At f = 0.5 the exponent 31 gives 32768^0.31 =
// 25.1, rounded to 25.
uint32_t SampleStep(double f) {
  const double h = ZoomExponent(f);
  return static_cast<uint32_t>(std::trunc(std::pow(32768.0, h / 100.0) + 0.5));
}

double HalfSpan(double f) { return static_cast<double>(SampleStep(f)) * 256.0; }

int HorizontalRange(double f, int extraRange) {
  // Each sample step takes about 488 units off the range. At f = 1 that leaves 15999511; at f =
  // 0.1 and no extra range it leaves 0, so the result is raised to one full page.
  const double r = std::trunc(16000000.0 - SampleStep(f) * 488.28123 + extraRange);
  return static_cast<int>(std::max(static_cast<double>(kFullRangePage), r));
}

namespace {
// The page grows with the cube of the exponent: 5000 at 100, 148 at 31 and 0 at 0. That zero is
// why most rules below raise the page to at least 25.
int CubePage(double f) {
  const int h = ZoomExponent(f);
  return static_cast<int>(static_cast<int64_t>(h) * h * h / 200);
}
}  // namespace

// The equality tests with kZoomMin rely on the zoom operations landing on exactly that value at
// the bottom step. WheelZoom snaps to it for this reason.
int HorizontalPage(PageRule rule, double f, int barMaximum) {
  const int p = CubePage(f);
  switch (rule) {
    case PageRule::kWheel:
      return f == kZoomMin ? kFullRangePage : p;
    case PageRule::kLayout:
      return f == kZoomMin ? barMaximum : std::max(p, 25);
    case PageRule::kHorizontalBar:
      return std::max(f < 0.125 ? kFullRangePage : p, 25);
    case PageRule::kSlider:
      return f < 0.125 ? kFullRangePage : std::max(p, 25);
    case PageRule::kPanDrag:
      return f == kZoomMin ? kFullRangePage : std::max(p, 25);
  }
  return 25;
}

// A negative range counts as 0, which keeps the lower bound from passing the upper one, as
// std::clamp requires.
int32_t ClampTimeOffset(int64_t offset, int range) {
  return static_cast<int32_t>(std::clamp<int64_t>(offset, -static_cast<int64_t>(std::max(range, 0)), 0));
}

namespace {
// Sets bar and offset as one pair: the offset is the position minus the range. With range 10000
// and position 7500 the view lies 2500 before the newest end. The range must not be negative.
BarSetting Bar(TimeView& view, int range, int page, int64_t position) {
  BarSetting bar;
  bar.set = true;
  bar.range = range;
  bar.page = page;
  bar.position = static_cast<int>(std::clamp<int64_t>(position, 0, range));
  view.offset = ClampTimeOffset(int64_t(bar.position) - range, range);
  return bar;
}
}  // namespace

BarSetting HorizontalScroll(TimeView& view, int code, int position) {
  // The end-of-scroll code lies above SB_BOTTOM and is dropped here too, so the bar stays as it
  // is.
  if (code < 0 || code > SB_BOTTOM || code == SB_THUMBPOSITION) return {};
  int range = HorizontalRange(view.zoom, view.extraRange);
  const int page = HorizontalPage(PageRule::kHorizontalBar, view.zoom);
  if (code == SB_THUMBTRACK) {
    // During a thumb drag only the offset follows. The empty answer leaves the bar alone while the
    // user holds it.
    view.offset = ClampTimeOffset(int64_t(std::min(range, position)) - range, range);
    return {};
  }
  const int pos = std::clamp(position, 0, range);
  int64_t next = pos;
  switch (code) {
    case SB_LINELEFT:
      next = int64_t(pos) - page;
      // A line step past the start lengthens the range instead of moving the position. At f = 1
      // the page is 25: from position 10 the range grows from 15999511 to 15999536, and the offset
      // goes 25 further back. At the limit the step stops at position 0.
      if (next < 0 && view.extraRange < kMostExtraRange) {
        view.extraRange += page;
        range += page;
        next = pos;
      }
      break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT:
      next = int64_t(pos) + page;
      break;
    case SB_PAGELEFT:
      next = int64_t(pos) - page;
      break;
    case SB_TOP:
      next = 0;
      break;
    case SB_BOTTOM:
      next = range;
      break;
    default:
      break;
  }
  return Bar(view, range, page, next);
}

namespace {
// After a zoom change: the bar keeps the offset (inside the new range);
// fully zoomed out, the view is live.
BarSetting AfterZoom(TimeView& view) {
  const int range = HorizontalRange(view.zoom, view.extraRange);
  int page = HorizontalPage(PageRule::kSlider, view.zoom);
  // The distance from the newest end is kept. If the new range is too short for it, Bar stops the
  // position at 0, the oldest point.
  int64_t position = std::min<int64_t>(range, int64_t(range) + view.offset);
  if (view.zoom < 0.125) {
    position = range;
    page = kFullRangePage;
  }
  return Bar(view, range, page, position);
}
}  // namespace

BarSetting SliderScroll(TimeView& view, int code, int position) {
  // Slider position 8 gives 8 / 20 + 0.1 = 0.5. Other codes leave the zoom but still lay the bar
  // out again.
  if (code >= 0 && code <= 7 && code != SB_THUMBPOSITION)
    view.zoom = std::clamp(position, 0, kSliderMax) / 20.0 + 0.1;
  return AfterZoom(view);
}

// Moves along the slider's grid, so a zoom between two steps lands on one: 0.33 is position 4, and
// zooming in gives position 5, or 0.35. A direction of 0 zooms out.
BarSetting ZoomStep(TimeView& view, int direction) {
  const int position = std::clamp(SliderPosition(view.zoom) + (direction > 0 ? 1 : -1), 0, kSliderMax);
  view.zoom = 0.1 + 0.05 * position;
  return AfterZoom(view);
}

// Finds the tick under the pointer at the old zoom, then solves for the offset that puts it there
// at the new one. With the pointer at the middle, offset 0 and f = 0.5, the half span is 6400 and
// the tick is -6400. At f = 0.55 the half span is 3840, so the offset becomes -2560.
BarSetting WheelZoom(TimeView& view, int delta, int x, int width) {
  const double cx = width > 0 ? 2.0 * (x + 0.5) / width - 1 : 0;
  const double half = HalfSpan(view.zoom);
  const double t = half != 0 ? view.offset + (cx - 1) * half : 0;
  double f = view.zoom;
  if (delta > 0) f += 0.05;
  if (delta < 0) f -= 0.05;
  // Repeated steps of 0.05 gather rounding errors, so values near the bottom are set to exactly
  // kZoomMin for the page rules' equality tests.
  if (f < 0.12) f = kZoomMin;
  view.zoom = std::min(f, kZoomMax);
  const int range = HorizontalRange(view.zoom, view.extraRange);
  const int page = HorizontalPage(PageRule::kWheel, view.zoom);
  // The offset cannot go above 0, so near the newest end the tick under the pointer may shift
  // instead.
  const double offset = std::trunc(std::min(0.0, t - (cx - 1) * HalfSpan(view.zoom)));
  const int64_t kept = std::max<int64_t>(static_cast<int64_t>(std::max(offset, -2e9)), -int64_t(range));
  return Bar(view, range, page, int64_t(range) + kept);
}

BarSetting ScrollToEnd(TimeView& view, bool oldest) {
  const int range = HorizontalRange(view.zoom, view.extraRange);
  return Bar(view, range, HorizontalPage(PageRule::kHorizontalBar, view.zoom), oldest ? 0 : range);
}

BarSetting PanStep(TimeView& view, int dx, int direction) {
  // A move across the ruler pages; a move straight up or down leaves the
  // time where it is.
  if (dx == 0) return {};
  const int range = HorizontalRange(view.zoom, view.extraRange);
  const int page = HorizontalPage(PageRule::kPanDrag, view.zoom, range);
  const int64_t position = int64_t(range) + view.offset;
  // With direction -1 a drag to the right gives a negative product and pages towards older data.
  // The length of the move does not matter, only its sign.
  const int s = dx * direction;
  return Bar(view, range, page, s < 1 ? position - page : position + page);
}

void DoubleClickCentre(TimeView& view, int x, int stripLeft, int stripWidth) {
  const double half = HalfSpan(view.zoom);
  if (half == 0 || stripWidth <= 0) {
    view.offset = 0;
    return;
  }
  // The click's place in the strip maps to -1..1 and is scaled by the half span. With half 6400
  // and offset -10000, a click three quarters across moves the view by 3200 to -6800.
  const double next = std::min(0.0, view.offset + (double(x - stripLeft) / stripWidth * 2 - 1) * half);
  view.offset = ClampTimeOffset(static_cast<int64_t>(std::max(next, -4e9)),
                                HorizontalRange(view.zoom, view.extraRange));
}

void CentreOnMarker(TimeView& view, double markerTime) {
  // The middle of the view lies the half span minus the offset before now. A marker at 10000 with
  // half 6400 gives offset -3600; a marker nearer than the half span leaves the offset at 0 and
  // sits right of the middle.
  const double next = std::min(0.0, HalfSpan(view.zoom) - markerTime);
  view.offset = ClampTimeOffset(static_cast<int64_t>(std::max(next, -4e9)),
                                HorizontalRange(view.zoom, view.extraRange));
}

int VerticalScroll(int code, int position, int track, int minimum, int maximum, int page) {
  int64_t next = position;
  switch (code) {
    case SB_LINELEFT:
    case SB_PAGELEFT:
      next = int64_t(position) - page;
      break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT:
      next = int64_t(position) + page;
      break;
    case SB_THUMBTRACK:
      next = track;
      break;
    case SB_TOP:
      next = minimum;
      break;
    case SB_BOTTOM:
      next = maximum;
      break;
    default:
      break;
  }
  // As a scroll bar holds it: the page stays inside the range.
  const int64_t last = std::max<int64_t>(minimum, int64_t(maximum) - std::max(page, 1) + 1);
  // With minimum 0, maximum 100 and page 10 the last position is 91. A page longer than the range
  // leaves only the minimum.
  return static_cast<int>(std::clamp<int64_t>(next, minimum, last));
}

// ---- time ruler -----------------------------------------------------------------------------

std::vector<RulerTick> RulerTicks(double spanUs, int right, int width, double offsetUs,
                                  const std::function<int(int)>& measure) {
  std::vector<RulerTick> ticks;
  if (!(spanUs > 0) || !std::isfinite(spanUs) || width <= 0) return ticks;
  // Estimates the digits of the longest label: a span of 1000 needs 4.
  const int chars = std::clamp(static_cast<int>(std::trunc(std::ceil(std::log10(spanUs)))) + 1, 0, 9);
  const double w = measure ? measure(chars) : chars * 8;
  // The time one label and an 8 pixel gap cover; labels closer than this would run together.
  const double f = (w + 8) * spanUs / width;
  double h = 10;
  if (std::log10(f) > 0) {
    const double p = std::pow(10.0, std::trunc(std::log10(f)));
    // Keeps the leading digit only, so 3700 becomes 3000.
    h = std::trunc(f / p) * p;
    if (h < 1) return ticks;
  }
  const double away = spanUs - offsetUs;
  // A label goes on every n-th quarter step. Long times on a fine scale need longer labels, hence
  // wider spacing: with h = 50 and the oldest time at 2000, n grows to 12 and labels stand 150
  // apart.
  int n = 4;
  if (h < 1000000) n = away > 1000000 ? 8 : 4;
  if (h < 1000 && away > 1000) n += 4;
  if (h < 100 && away > 100) n += 4;
  std::wstring previous;
  const double step = h / 4;
  for (int k = 0;; ++k) {
    const double m = k * step;
    if (m > spanUs) break;
    RulerTick tick;
    // Ticks run leftwards from the right edge, where k = 0 is the time nearest to now.
    tick.x = right - static_cast<int>(std::trunc(m * width / spanUs));
    if (k % n != 0) {
      ticks.push_back(tick);
      continue;
    }
    tick.major = true;
    const double v = m - offsetUs;
    wchar_t text[64];
    if (h >= 1000000)
      std::swprintf(text, 64, L"%dM", static_cast<int>(std::trunc(v / 1000000)));
    else if (h >= 1000)
      std::swprintf(text, 64, L"%dk", static_cast<int>(std::trunc(v / 1000)));
    else if (h >= 100)
      std::swprintf(text, 64, L"%d", static_cast<int>(std::trunc(v)));
    else {
      // Works in hundredths, cut rather than rounded: 12.5 becomes 1250 and prints as 12.50.
      const int64_t p = static_cast<int64_t>(std::trunc(v * 100));
      std::swprintf(text, 64, L"%d.%.2d", static_cast<int>(p / 100), static_cast<int>(p % 100));
    }
    if (previous != text) {
      tick.label = text;
      previous = text;
      tick.rightAligned = tick.x + 8 > right && tick.label.size() <= 2;
    }
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

// ---- trace picture --------------------------------------------------------------------------

bool IsLightBack(uint32_t back) { return (back & 0xFF) + ((back >> 8) & 0xFF) + ((back >> 16) & 0xFF) > 384; }

// The limit itself counts as dark: 0x808080 sums to exactly 384 and gets white.
uint32_t ContrastColour(uint32_t back) { return IsLightBack(back) ? 0x000000u : 0xFFFFFFu; }

int PacketZoomLevel(double half, double width) {
  if (!(half > 0) || !(width > 0)) return 0;
  // At a width of 512 the factor is 1 and the level is the whole part of log2(half): 6400 gives
  // 12. Narrower pictures get higher levels. The clamp keeps the result a valid bit number in 32
  // bits.
  const double level = std::trunc(std::log2(half) * (512 / width + 10) / 11);
  return static_cast<int>(std::clamp(level, 0.0, 31.0));
}

double MarkerTimeAt(int x, int width, double offset, double half) {
  if (width <= 0) return 0;
  // Uses the pixel's centre, mapped to -1..1 across the width.
  const double bx = 2.0 * (x + 0.5) / width - 1;
  return std::max(0.0, (1 - bx) * half - offset + 0.5);
}

// ---- spans ----------------------------------------------------------------------------------

Span RecentSpan(uint64_t now) {
  Span span;
  span.start = now >= 0x40000000u ? now - 0x40000000u : 0;
  // The low halves are enough: the difference is at most 0x40000000, so unsigned wrapping still
  // gives the right duration.
  span.duration = static_cast<uint32_t>(now) - static_cast<uint32_t>(span.start);
  return span;
}

std::optional<Span> MarkerSpan(double marker0, double marker1, uint64_t now) {
  const double lo = std::min(marker0, marker1), hi = std::max(marker0, marker1);
  if (!(lo < hi)) return std::nullopt;
  Span span;
  // Markers count back from now, so the larger one is the start. Markers 300 and 1000 at now =
  // 5000 give start 4000 and duration 700.
  span.start = now - static_cast<uint64_t>(std::trunc(hi));
  span.duration = static_cast<uint32_t>(std::trunc(hi - lo));
  return span;
}

// ---- row heights ----------------------------------------------------------------------------

RowTables::RowTables(int bandHeight) {
  for (int i = 0; i < kRows; ++i) {
    // Equal edges hold no y, so RowAt finds nothing until the rows are laid out.
    bottom[i] = top[i] = -1;
    height[i] = bandHeight;
  }
}

int RowTables::RowAt(int y) const {
  for (int i = 0; i < kRows; ++i)
    if (bottom[i] >= y && y > top[i]) return i;
  return -1;
}

std::wstring RowHeightText(const RowTables& rows, int y) {
  const int row = rows.RowAt(y);
  return row < 0 ? std::wstring() : std::to_wstring(rows.height[row]);
}

std::optional<std::wstring> RowHeightStep(const std::wstring& text, int delta) {
  wchar_t* end = nullptr;
  const double value = std::wcstod(text.c_str(), &end);
  // The delta is subtracted, so the up button's -1 raises "40" to 41. Text without a number counts
  // as 0, and its next value is refused as too low.
  const double next = (end == text.c_str() ? 0.0 : value) - delta;
  if (!(next >= 10) || next > 1e6) return std::nullopt;
  wchar_t out[32];
  std::swprintf(out, 32, L"%.0f", next);
  return std::wstring(out);
}

void StoreRowHeight(RowTables& rows, int y, const std::wstring& text) {
  int value = 10;
  const bool digits = std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
  if (digits && !text.empty()) {
    int64_t v = 0;
    // The cap is applied at every digit, so long input cannot overflow.
    for (wchar_t c : text) v = std::min<int64_t>(v * 10 + (c - L'0'), 100000);
    if (v >= 10) value = static_cast<int>(v);
  }
  // If no row lies under y, no height changes and the layout below starts from row 0.
  int last = 0;
  for (int i = 0; i < RowTables::kRows; ++i)
    if (rows.bottom[i] >= y && y > rows.top[i]) {
      rows.height[i] = value;
      last = i;
    }
  for (int i = last; i < RowTables::kRows; ++i) {
    // Each bottom becomes the next row's top, so a changed height shifts the rows below it. A row
    // with top 100 and height 60 puts the next top at 160.
    rows.bottom[i] = rows.top[i] + rows.height[i];
    if (i < RowTables::kRows - 1) rows.top[i + 1] = rows.bottom[i];
  }
}

// ---- pane mouse and menu -------------------------------------------------------------------

int StripZoneAt(int x, int stripLeft, int stripRight, int handleHalf, const double markers[2], double offset,
                double half) {
  const int middle = (stripLeft + stripRight) / 2;
  // The centre zone is tested first and wins over a marker handle beneath it; marker 0 likewise
  // wins over marker 1.
  if (x >= middle - handleHalf && x <= middle + handleHalf) return 0;
  const int width = stripRight - stripLeft;
  for (int m = 0; m < 2; ++m) {
    double q = half != 0 ? (-markers[m] - offset) / half + 1 : 0;
    q = std::clamp(q, -1.0, 1.0);
    int xm = stripLeft + static_cast<int>(std::trunc(width * (q + 1) / 2));
    // A marker outside the shown span keeps a handle 2 pixels inside the edge. In a strip from 0
    // to 200 a marker at the right end sits at 198 and answers from 195 to 201.
    xm = std::min(std::max(xm, stripLeft + 2), std::max(stripLeft + 2, stripRight - 2));
    if (x >= xm - 3 && x <= xm + 3) return m + 1;
  }
  return -1;
}

std::vector<ScopeMenuItem> ScopeMenuItems(bool onStream, bool decodable) {
  std::vector<ScopeMenuItem> items;
  if (!onStream) return items;
  items = {{15671, 21192}, {15672, 21193}, {15676, 21197}};
  if (decodable)
    items.insert(items.end(), {{0, 0}, {15619, 21160}, {15618, 21183}, {0, 0}, {15630, 21184}, {15629, 21185}});
  return items;
}

}  // namespace bvpnl
