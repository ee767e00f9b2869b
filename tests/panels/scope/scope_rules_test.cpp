// The data recorder pane's arithmetic: the zoom model and its pages, the
// scroll codes kept inside the history, the wheel zoom, the ruler's labels,
// the command spans, the row-height tables and the band height.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panels/scope/scoperules.h"

namespace bvpnl {
namespace {

// The slider counts zoom in steps of 0.05 from 0.1: (0.5 - 0.1) / 0.05 gives 8 and (1.0 - 0.1) /
// 0.05 gives 18. The sample step runs the other way, from 32768 when zoomed out down to 1 when
// zoomed in.
TEST(ScopeZoomModel, StepsRangesAndPagesFollowTheZoomFraction) {
  struct Case {
    double f;
    uint32_t step;
    int range;
    int slider;
  } cases[] = {
      {0.1, 32768, 6400, 0},
      {0.5, 25, 15987792, 8},
      {1.0, 1, 15999511, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(SampleStep(c.f), c.step);
    EXPECT_EQ(HorizontalRange(c.f, 0), c.range);
    EXPECT_EQ(SliderPosition(c.f), c.slider);
  }
  // Fully zoomed out the page covers the whole range: nothing to scroll.
  EXPECT_EQ(HorizontalPage(PageRule::kHorizontalBar, 0.1), 6400);
  EXPECT_EQ(HorizontalPage(PageRule::kLayout, 0.1, 6400), 6400);
  // The page depends on the rule as well as the zoom: at full zoom the wheel's page is 0 while the
  // slider's is 25.
  EXPECT_EQ(HorizontalPage(PageRule::kWheel, 1.0), 0);
  EXPECT_EQ(HorizontalPage(PageRule::kSlider, 1.0), 25);
}

TEST(ScopeZoomModel, ZoomButtonsStepExactlyAndTheWheelSnapsToTheEnd) {
  TimeView view;
  // Eighteen steps lead from the starting 0.1 to 1.0. EXPECT_DOUBLE_EQ tolerates four units in the
  // last place, so rounding errors must not pile up along the way.
  for (int i = 1; i <= 18; ++i) {
    ZoomStep(view, 1);
    EXPECT_DOUBLE_EQ(view.zoom, 0.1 + 0.05 * i);
  }
  // A nineteenth step has nowhere to go and leaves the zoom at 1.0.
  ZoomStep(view, 1);
  EXPECT_DOUBLE_EQ(view.zoom, 1.0);
  TimeView wheel;
  // A plain step down would give 0.16 - 0.05 = 0.11, but the wheel lands on 0.1 itself, so the
  // next notch up reaches 0.15.
  wheel.zoom = 0.16;
  WheelZoom(wheel, -1, 50, 100);
  EXPECT_DOUBLE_EQ(wheel.zoom, 0.1);
  WheelZoom(wheel, +1, 50, 100);
  EXPECT_NEAR(wheel.zoom, 0.15, 1e-12);
}

TEST(ScopeZoomModel, TheWheelKeepsTheTickUnderThePointer) {
  TimeView view;
  view.zoom = 0.5;
  view.offset = -100000;
  const int width = 400, x = 100;
  // Maps the pixel's centre to -1..1 across the width: 2 * 100.5 / 400 - 1 = -0.4975.
  const double cx = 2.0 * (x + 0.5) / width - 1;
  // The offset is the tick at the right edge (cx = 1), and the left edge lies two half spans
  // earlier. The pointer here is 1.4975 half spans before the offset.
  const double before = view.offset + (cx - 1) * HalfSpan(view.zoom);
  const BarSetting bar = WheelZoom(view, +1, x, width);
  const double after = view.offset + (cx - 1) * HalfSpan(view.zoom);
  EXPECT_NEAR(after, before, 1.0);
  // The bar counts from the oldest tick: offset 0 puts it at the range's end, offset -range at 0.
  EXPECT_EQ(bar.position, bar.range + view.offset);
}

TEST(ScopeScrolling, LineLeftGrowsTheRangeAndNothingLeavesTheHistory) {
  TimeView view;  // fully zoomed out
  // At zoom 0.1 the range is 6400 and so is the page, so a line left first has to add 6400 of
  // range. The new offset is -12800, which makes the position 12800 - 12800 = 0.
  BarSetting bar = HorizontalScroll(view, SB_LINELEFT, 0);
  EXPECT_EQ(view.extraRange, 6400);
  EXPECT_EQ(bar.range, 12800);
  EXPECT_EQ(bar.position, 0);
  EXPECT_EQ(view.offset, -12800);
  // The growth stops at its limit.
  view.extraRange = kMostExtraRange;
  bar = HorizontalScroll(view, SB_LINELEFT, 0);
  EXPECT_EQ(view.extraRange, kMostExtraRange);
  EXPECT_EQ(bar.position, 0);
  // Every way of moving keeps the offset within -range .. 0.
  struct Move {
    const char* name;
    std::function<void(TimeView&)> apply;
  } moves[] = {
      {"page right", [](TimeView& v) { HorizontalScroll(v, SB_PAGERIGHT, 1 << 30); }},
      {"thumb track", [](TimeView& v) { HorizontalScroll(v, SB_THUMBTRACK, -5); }},
      {"double click far left", [](TimeView& v) { DoubleClickCentre(v, -100000, 0, 10); }},
      {"centre on an old marker", [](TimeView& v) { CentreOnMarker(v, 1e12); }},
      {"wheel at the far left", [](TimeView& v) { WheelZoom(v, -1, -1000000, 10); }},
      {"pan back", [](TimeView& v) { PanStep(v, 50, -1); }},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    TimeView v;
    v.zoom = 0.7;
    v.offset = -1000;
    move.apply(v);
    // The range is taken after the move, because a move may change the zoom or the extra range and
    // the limit moves with them.
    const int range = HorizontalRange(v.zoom, v.extraRange);
    EXPECT_LE(v.offset, 0);
    EXPECT_GE(v.offset, -range);
  }
  // A pan step straight up or down leaves the time.
  TimeView still;
  still.zoom = 0.7;
  still.offset = -1000;
  // A cleared `set` reports that there is no bar setting to apply.
  EXPECT_FALSE(PanStep(still, 0, -1).set);
  EXPECT_EQ(still.offset, -1000);
}

TEST(ScopeScrolling, VerticalCodesStayInsideTheRows) {
  EXPECT_EQ(VerticalScroll(SB_LINERIGHT, 0, 0, 0, 500, 100), 100);
  // The last position is 500 - 100 + 1 = 401.
  EXPECT_EQ(VerticalScroll(SB_BOTTOM, 0, 0, 0, 500, 100), 401);
  // From 50, a line of 100 back would be -50; it stops at 0.
  EXPECT_EQ(VerticalScroll(SB_LINELEFT, 50, 0, 0, 500, 100), 0);
  EXPECT_EQ(VerticalScroll(SB_THUMBTRACK, 0, 250, 0, 500, 100), 250);
}

TEST(ScopeRuler, LabelsCountInTheIntervalsUnit) {
  // Stands in for the font: each unit of n is 8 pixels wide, so the label spacing doesn't depend
  // on installed fonts.
  const auto measure = [](int n) { return n * 8; };
  struct Case {
    double spanUs;
    int width;
    std::wstring firstLabel;
  } cases[] = {
      {4194304.0 * 8, 400, L"0M"},  // seconds: millions of microseconds
      {50.0, 400, L"0.00"},          // a short span: two decimals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spanUs);
    const std::vector<RulerTick> ticks = RulerTicks(c.spanUs, 500, c.width, 0, measure);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().x, 500);
    EXPECT_TRUE(ticks.front().major);
    EXPECT_EQ(ticks.front().label, c.firstLabel);
    for (const RulerTick& t : ticks) {
      // The ruler ends at x 500 and is 400 wide, so its ticks lie within 100..500, the first one
      // at the right end.
      EXPECT_GE(t.x, 100);
      EXPECT_LE(t.x, 500);
    }
  }
  EXPECT_TRUE(RulerTicks(0, 500, 400, 0, measure).empty());
  EXPECT_TRUE(RulerTicks(100, 500, 0, 0, measure).empty());
}

TEST(ScopeSpans, RecentAndMarkerSpans) {
  EXPECT_EQ(RecentSpan(1000).start, 0u);
  EXPECT_EQ(RecentSpan(1000).duration, 1000u);
  // The span is at most 0x40000000 ticks long, so a later now moves the start: 0x50000000 -
  // 0x40000000 = 0x10000000.
  EXPECT_EQ(RecentSpan(0x50000000).start, 0x10000000u);
  EXPECT_EQ(RecentSpan(0x50000000).duration, 0x40000000u);
  EXPECT_FALSE(MarkerSpan(5, 5, 100).has_value());
  // Marker times count back from now: 100 - 80 = 20 is the start, 100 - 20.5 = 79.5 the end, and
  // the length of 59.5 loses its fraction.
  const auto span = MarkerSpan(80, 20.5, 100);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->start, 20u);
  EXPECT_EQ(span->duration, 59u);
}

TEST(ScopeRowHeights, StoreValidatesAndLaysRowsOut) {
  struct Case {
    std::wstring text;
    int stored;
  } cases[] = {{L"", 10}, {L"9", 10}, {L"abc", 10}, {L"12a", 10}, {L"40", 40}, {L"99999999999999", 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    RowTables rows(50);
    // A click above every row matches none: the rows are laid out from 0.
    StoreRowHeight(rows, -5, c.text);
    EXPECT_EQ(rows.bottom[0], -1 + 50);
    EXPECT_EQ(rows.top[1], rows.bottom[0]);
    // Rows share their edges and the first starts at -1, so twenty rows of 50 end at 999.
    EXPECT_EQ(rows.bottom[19], -1 + 50 * 20);
    // Now the click lands on row 1.
    const int y = rows.top[1] + 1;
    EXPECT_EQ(RowHeightText(rows, y), L"50");
    StoreRowHeight(rows, y, c.text);
    // Text that isn't wholly a number counts as the least height, so "12a" stores 10 and not 12. A
    // number too large for an int ends at 100000.
    EXPECT_EQ(rows.height[1], c.stored);
    EXPECT_EQ(rows.bottom[1], rows.top[1] + c.stored);
    EXPECT_EQ(rows.top[2], rows.bottom[1]);
  }
  // A positive step lowers the height, a negative one raises it. A result below 10 gives no text
  // at all, as 10 - 1 does.
  EXPECT_EQ(RowHeightStep(L"20", 1), std::optional<std::wstring>(L"19"));
  EXPECT_EQ(RowHeightStep(L"10", 1), std::nullopt);
  EXPECT_EQ(RowHeightStep(L"10", -5), std::optional<std::wstring>(L"15"));
}

TEST(ScopeBandHeight, ZeroAndLettersBecomeOnePixel) {
  struct Case {
    std::wstring text;
    unsigned height;
  } cases[] = {{L"50", 50}, {L"0", 1}, {L"", 1}, {L"x", 1}, {L"-4", 1}, {L" 20", 20}};
  // Leading blanks are skipped, and whatever comes out below 1 is raised to 1.
  for (const Case& c : cases) EXPECT_EQ(BandHeightFromText(c.text), c.height);
}

TEST(ScopePicture, ContrastAndPacketLevels) {
  EXPECT_FALSE(IsLightBack(0x808080));  // 384: dark
  EXPECT_TRUE(IsLightBack(0x818080));
  EXPECT_EQ(ContrastColour(0xFFFFFF), 0u);
  EXPECT_EQ(ContrastColour(0x000000), 0xFFFFFFu);
  // With 512 as the second argument these levels are the base-two logarithm of the first: 32768 *
  // 256 is 2^23. Huge spans stop at level 31.
  EXPECT_EQ(PacketZoomLevel(1, 512), 0);
  EXPECT_EQ(PacketZoomLevel(32768.0 * 256, 512), 23);
  EXPECT_EQ(PacketZoomLevel(1e300, 1), 31);
}

}  // namespace
}  // namespace bvpnl
