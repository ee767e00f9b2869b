/*
 * Lays out and runs the recorder pane: name rows, time ruler, scroll and zoom controls, and the
 * picture window it owns. The zoom and offset live in view_; input handlers change them through
 * the scroll rules, and ApplyBar or ApplyOffset then updates the bar and pushes the values to the
 * manager, from which ruler and picture read them. Mouse drags are shared with the picture: it
 * starts pans that the pane carries out, and the pane hands marker drags over to it. Row commands
 * act on menuRow_, set by the hover button or the context menu. Streams are reached under the
 * manager's lock and looked up again by handle after it was dropped.
 */
#include "panels/scope/scopepanel.h"

#include <algorithm>
#include <cmath>

#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/handles/handles.h"
#include "components/handles/wrappers.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/treewait.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/scope/decoder.h"
#include "instruments/scope/group.h"
#include "instruments/scope/history.h"
#include "instruments/scope/stream.h"
#include "panels/scope/scoperesize.h"
#include "settings/options/appoptions.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/win/accelerators.h"
#include "ui/win/cursor.h"
#include "ui/win/menu.h"
#include "uiseam/texts.h"

namespace bvpnl {

namespace {

BvScopePanel* g_current = nullptr;
constexpr int kScrollSide = 16;  // the scroll bars' thickness
constexpr uint32_t kGrayText = 0x808080;

bvui::gdi::COLORREF Face() { return bvui::gdi::GetSysColor(bvui::gdi::COLOR_BTNFACE); }

// The lookup runs on the first call and its result, null included, is kept for the rest of the
// run, so callers test for null.
BvEventObject* DecodeEvent() {
  static BvEventObject* const event = FindEvent("DataRecorder", "Decode");
  return event;
}

// Blends each of the three colour bytes on its own: 0x10 and 0x20 at t 0.5 give 0x18. t has to
// stay within 0 to 1, or a channel could spill into its neighbour. The top byte comes out as 0.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

}  // namespace

// ---- status bar ----------------------------------------------------------------------------

LRESULT DataScopeStatusBar::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT:
      if (ActivePainter()) {
        bvui::gdi::PaintDC dc(*this);
        dc.FillSolidRect(GetClientRect(), Face());
      }
      return 0;
    // WM_PAINT fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND:
      return 0;
    default:
      return bvui::Window::WindowProc(msg, wparam, lparam);
  }
}

// ---- pane ------------------------------------------------------------------------------------

BvScopePanel::BvScopePanel(std::wstring title) : title_(std::move(title)), rows_(static_cast<int>(BandHeight())) {
  font_.face = L"Tahoma";
  font_.points = 9;
  g_current = this;
}

BvScopePanel::~BvScopePanel() {
  // After a normal WM_DESTROY this is a second call, which registered_ and the already empty
  // image_ make harmless.
  OnDestroy();
  // Another pane may have taken over g_current since, and it must stay current.
  if (g_current == this) g_current = nullptr;
}

BvScopePanel* BvScopePanel::Current() { return g_current; }

bvscope::BvScopeManager* BvScopePanel::Manager() const {
  return managerSource_ ? managerSource_() : bvscope::CurrentScopeManager();
}

void BvScopePanel::SetManagerSource(std::function<bvscope::BvScopeManager*()> source) {
  managerSource_ = std::move(source);
  // A source set before the window exists is handed on by OnCreate instead.
  if (image_) image_->SetManagerSource(managerSource_);
}

// The rectangles given to the child windows here are placeholders; Layout puts them in place on
// WM_SIZE. The view is registered last, when the controls that OnNotice updates exist.
int BvScopePanel::OnCreate() {
  image_ = std::make_unique<BvScopePanelImage>(this);
  if (managerSource_) image_->SetManagerSource(managerSource_);
  status_.Create(this, RECT{0, 0, 100, DataScopeStatusBar::kHeight}, DataScopeStatusBar::kId);
  // The help button: the standard help image, as high and wide as the
  // status bar.
  const int sbh = DataScopeStatusBar::kHeight;
  if (help_button_.Create(this, RECT{0, 0, sbh, sbh}, scopecmd::kHelp)) help_button_.SetStandardImage();
  zoomOut_.Create(this, RECT{0, 0, 20, 20}, scopecmd::kZoomOut);
  zoomOut_.SetText(L"-");
  zoomIn_.Create(this, RECT{100, 0, 120, 20}, scopecmd::kZoomIn);
  zoomIn_.SetText(L"+");
  slider_.Create(this, RECT{20, 0, 100, 20}, scopecmd::kSlider);
  slider_.SetRange(0, kSliderMax);
  slider_.SetPos(SliderPosition(view_.zoom));
  oldest_.Create(this, RECT{0, 0, 30, kScrollSide}, scopecmd::kOldest);
  oldest_.SetText(L"|<");
  newest_.Create(this, RECT{0, 0, kScrollSide, kScrollSide}, scopecmd::kNewest);
  newest_.SetText(L">|");
  hbar_.Create(this, RECT{0, 0, 100, kScrollSide}, scopecmd::kHorizontalBar);
  view_.offset = 0;
  hbar_.SetScrollInfo(0, kFullRangePage, kFullRangePage, kFullRangePage);
  vbar_.Create(this, RECT{0, 0, kScrollSide, 100}, scopecmd::kVerticalBar);
  vbar_.SetScrollInfo(0, 1, 1, 0);
  ApplyView();
  SetWindowText(title_);
  RefreshStatusText();
  if (bvscope::BvScopeManager* manager = Manager()) {
    manager->RegisterView(&notices_);
    registered_ = true;
  }
  return 0;
}

void BvScopePanel::OnDestroy() {
  if (registered_) {
    if (bvscope::BvScopeManager* manager = Manager()) {
      // The lock keeps the manager's view list steady while notices_ is taken out, which has to
      // happen before the pane goes away.
      ScopedLock hold(manager->Lock());
      manager->UnregisterView(&notices_);
    }
    registered_ = false;
  }
  image_.reset();
}

// view_ is the pane's own copy. A change to it has no effect on the ruler's scale or on the sample
// step until it has passed through here.
void BvScopePanel::ApplyView() {
  if (bvscope::BvScopeManager* manager = Manager()) {
    manager->SetSampleStep(SampleStep(view_.zoom));
    manager->SetTimeOffset(view_.offset);
  }
}

void BvScopePanel::ApplyBar(const BarSetting& bar) {
  // A rule that leaves set false keeps the bar as it is, yet the view is still pushed and the pane
  // repainted.
  if (bar.set) hbar_.SetScrollInfo(0, bar.range, bar.page, bar.position);
  ApplyView();
  Invalidate();
}

void BvScopePanel::ApplyOffset() {
  const int range = HorizontalRange(view_.zoom, view_.extraRange);
  // The offset is zero at the newest end and negative further back, so the thumb sits at range
  // plus offset: range 1000 and offset -250 give 750.
  ApplyBar(BarSetting{true, range, hbar_.Page(), range + view_.offset});
}

void BvScopePanel::RefreshStatusText() {
  Invalidate();
  status_.SetPaneText(0, L"");
}

void BvScopePanel::SetRunState(int state) {
  // The recording is reset for any state value; the repaint below is tied to 0 and 1.
  if (bvscope::BvScopeManager* manager = Manager()) manager->Reset();
  if (state == 0 || state == 1) {
    if (image_) image_->Invalidate();
    RefreshStatusText();
  }
}

void BvScopePanel::BeginPanDrag() {
  dragging_ = true;
  SetCapture();
}

void BvScopePanel::WheelZoom(int delta, int x) {
  const int width = image_ ? image_->GetClientSize().width : 0;
  // The qualifier is needed because this method hides the free function of the same name. The
  // pointer's x and the picture width let the rule relate the zoom to the point under the mouse.
  ApplyBar(bvpnl::WheelZoom(view_, delta, x, width));
  // The slider is set by hand since the zoom did not come from it.
  slider_.SetPos(SliderPosition(view_.zoom));
}

void BvScopePanel::OnNotice() {
  bvscope::BvScopeManager* manager = Manager();
  if (!manager) return;
  int32_t total = 0;
  {
    // The lock covers just the count and is released before the scroll bar is touched.
    ScopedLock hold(manager->Lock());
    total = manager->GetStreamTotal();
  }
  const int page = image_ ? image_->GetClientSize().height : 1;
  // The range is the height of all rows in pixels: 6 streams at a band height of 40 make 240. The
  // product is formed in 64 bits before it is narrowed. The scroll position is passed back
  // unchanged.
  vbar_.SetScrollInfo(0, static_cast<int>(total * static_cast<int64_t>(BandHeight())), page, vbar_.GetPos());
}

// Derives every rectangle from the client size and the measured font. The painting and mouse code
// use rowsRect_, rulerRect_ and stripRect_ as left here, so they must change together with the
// child windows. The max calls keep right and bottom edges from crossing left and top ones in a
// very small pane.
void BvScopePanel::Layout() {
  const RECT client = GetClientRect();
  const int width = client.right - client.left, height = client.bottom - client.top;
  {
    // A one pixel memory context is enough to measure text outside a paint.
    bvui::gdi::MemoryDC dc(1, 1);
    dc.SelectFont(font_);
    const SIZE size = dc.GetTextExtent(L"WWWWWWWWWWWW");
    textHeight_ = std::max(1, static_cast<int>(size.cy));
    nameWidth_ = static_cast<int>(size.cx);
  }
  const int sbh = DataScopeStatusBar::kHeight;
  status_.MoveWindow(RECT{sbh, height - sbh, width, height});
  status_.SetFirstPaneWidth(std::max(24, width - sbh - 160));
  help_button_.MoveWindow(RECT{0, height - sbh, sbh, height});
  zoomOut_.MoveWindow(RECT{0, 0, 20, 20});
  slider_.MoveWindow(RECT{20, 0, 100, 20});
  zoomIn_.MoveWindow(RECT{100, 0, 120, 20});
  const int wn = std::max(nameWidth_, 150);
  const int xRight = std::max(0, width - kScrollSide);
  // The header is the scroll bar plus two text lines: a text height of 14 gives 44. The picture
  // starts there and the name rows 3 pixels lower.
  const int rb = 2 * textHeight_ + kScrollSide;
  const int rowsBottom = std::max(0, height - sbh);
  rowsRect_ = RECT{0, rb + 3, wn, rowsBottom};
  rulerRect_ = RECT{wn, kScrollSide, xRight, rb};
  stripRect_ = RECT{wn - kScrollSide, 0, xRight, kScrollSide};
  hbar_.MoveWindow(RECT{wn, 0, std::max(wn, xRight - kScrollSide), kScrollSide});
  const int range = HorizontalRange(view_.zoom, view_.extraRange);
  // hbar_.Maximum() is read before this call replaces it, so the page rule works from the old
  // range.
  hbar_.SetScrollInfo(0, range, HorizontalPage(PageRule::kLayout, view_.zoom, hbar_.Maximum()), range + view_.offset);
  vbar_.MoveWindow(RECT{xRight, rb, xRight + kScrollSide, std::max(rb, rowsBottom)});
  vbar_.SetScrollInfo(vbar_.Minimum(), vbar_.Maximum(), std::max(1, rowsBottom - rb), vbar_.GetPos());
  oldest_.MoveWindow(RECT{wn - 30, 0, wn, kScrollSide});
  newest_.MoveWindow(RECT{std::max(wn, xRight - kScrollSide), 0, xRight, kScrollSide});
  if (image_) {
    image_->MoveWindow(RECT{wn, rb, std::max(wn, xRight), std::max(rb, rowsBottom)});
    image_->ShowWindow(SW_SHOW);
  }
  // The picture has its new height by now, so the vertical page is computed from it.
  OnNotice();
  Invalidate();
}

void BvScopePanel::Paint() {
  if (!ActivePainter()) return;
  bvui::gdi::PaintDC dc(*this);
  const RECT client = GetClientRect();
  // These three fills cover the header around the child controls; PaintRows fills the bands below
  // it.
  dc.FillSolidRect(RECT{0, 0, rulerRect_.left, rowsRect_.top}, Face());
  dc.FillSolidRect(RECT{rulerRect_.left, rulerRect_.top, client.right, rulerRect_.bottom}, Face());
  dc.FillSolidRect(RECT{rulerRect_.right, 0, client.right, rowsRect_.top}, Face());
  dc.SetBkMode(1);
  dc.SetTextColor(bvui::gdi::GetSysColor(bvui::gdi::COLOR_BTNTEXT));
  dc.SelectFont(font_);
  PaintRuler(dc);
  PaintRows(dc);
}

void BvScopePanel::PaintRuler(bvui::gdi::DC& dc) {
  bvscope::BvScopeManager* manager = Manager();
  if (!manager) return;
  // Span and offset get the same scaling, so ticks and labels agree. With a step of 4 and a tick
  // period of 0.000001 the span is 4 * 512 = 2048.
  const double span = double(manager->GetSampleStep()) * 512 * manager->GetTickPeriod() * 1000000.0;
  const double offset = double(manager->GetTimeOffset()) * manager->GetTickPeriod() * 1000000.0;
  const int width = rulerRect_.right - rulerRect_.left;
  // The callback gives the width of n wide letters in the current font, so the font must be
  // selected before this runs.
  const std::vector<RulerTick> ticks = RulerTicks(span, rulerRect_.right, width, offset, [&](int n) {
    return static_cast<int>(dc.GetTextExtent(std::wstring(static_cast<size_t>(n), L'W')).cx);
  });
  for (const RulerTick& tick : ticks) {
    const int length = tick.major ? 10 : 6;
    dc.FillSolidRect(RECT{tick.x, rulerRect_.bottom - length, tick.x + 1, rulerRect_.bottom}, kGrayText);
    if (tick.label.empty()) continue;
    // The box is just 16 pixels wide; DT_NOCLIP lets a longer label spill evenly to both sides of
    // its tick. A right-aligned label ends 2 pixels inside the ruler instead.
    RECT box{tick.x - 8, rulerRect_.top + 2, tick.x + 8, rulerRect_.bottom - 12};
    uint32_t format = bvui::gdi::DT_SINGLELINE | bvui::gdi::DT_BOTTOM | bvui::gdi::DT_NOCLIP;
    if (tick.rightAligned) {
      box.right = rulerRect_.right - 2;
      format |= bvui::gdi::DT_RIGHT;
    } else {
      format |= bvui::gdi::DT_CENTER;
    }
    dc.DrawText(tick.label, box, format);
  }
}

// Turns a row number into a stream by subtracting group sizes: with groups of 3 and 2 streams, row
// 4 becomes index 1 of the second group. A negative row or one past the end gives null and leaves
// *handle untouched. The lock ends with the call, so a caller that needs the stream later keeps
// the handle, or holds the lock itself as RowDecodable does.
bvscope::BvScopeStream* BvScopePanel::StreamOfRow(int row, uint32_t* handle) const {
  bvscope::BvScopeManager* manager = Manager();
  if (!manager || row < 0) return nullptr;
  ScopedLock hold(manager->Lock());
  int r = row;
  for (int32_t i = 0; i < manager->GetGroupCount(); ++i) {
    bvscope::BvScopeGroup* group = manager->GetGroupAt(i);
    if (!group) continue;
    const int32_t n = group->GetStreamCount();
    if (r >= n) {
      r -= n;
      continue;
    }
    if (handle) *handle = group->GetStreamHandleAt(r);
    return group->GetStreamAt(r);
  }
  return nullptr;
}

void BvScopePanel::PaintRows(bvui::gdi::DC& dc) {
  const int d = static_cast<int>(BandHeight());
  bvscope::BvScopeManager* manager = Manager();
  dc.SaveDC();
  dc.IntersectClipRect(rowsRect_);
  // The rows in group and stream order: (group, stream, first of group).
  struct Row {
    bvscope::BvScopeGroup* group = nullptr;
    bvscope::BvScopeStream* stream = nullptr;
    bool first = false;
    std::wstring groupName, name;
    // True for a stream with a port mask, whose levels are labelled 1 and 0 in place of the
    // voltage texts from the options.
    bool ports = false;
  };
  std::vector<Row> rows;
  if (manager) {
    ScopedLock hold(manager->Lock());
    for (int32_t i = 0; i < manager->GetGroupCount(); ++i) {
      bvscope::BvScopeGroup* group = manager->GetGroupAt(i);
      if (!group) continue;
      for (int32_t j = 0; j < group->GetStreamCount(); ++j) {
        bvscope::BvScopeStream* stream = group->GetStreamAt(j);
        if (!stream) continue;
        rows.push_back({group, stream, j == 0, group->GetName(), stream->GetName(), stream->GetPortMask() != 0});
      }
    }
  }
  const std::wstring high = theAppOptions.CurrentVoltage.Get(), low = theAppOptions.CurrentVoltageLow.Get();
  size_t index = 0;
  // Starts above the visible top by the scroll position, and index advances with skipped rows too,
  // so it still names the right row. At position 100 with bands of 40, rows 0 and 1 are skipped
  // and row 2 starts 20 pixels above the top. Once the streams run out, the loop goes on with
  // empty bands to the bottom.
  for (int y = rowsRect_.top - vbar_.GetPos(); y < rowsRect_.bottom; y += d, ++index) {
    if (y + d < rowsRect_.top) continue;
    const Row* row = index < rows.size() ? &rows[index] : nullptr;
    const uint32_t top = row ? row->group->GetLightColor() : (Face() & 0xF0F0F0);
    const uint32_t bottom = row ? row->group->GetDarkColor() : Face();
    // The gradient is drawn one pixel line at a time; a band of 5 lines uses 0, 0.25, 0.5, 0.75
    // and 1. A band of one line would divide by zero, hence the test.
    for (int i = 0; i < d; ++i)
      dc.FillSolidRect(RECT{rowsRect_.left, y + i, rowsRect_.right, y + i + 1},
                       Mix(top, bottom, d > 1 ? double(i) / (d - 1) : 0) & 0xFFFFFF);
    dc.SetTextColor(row ? ContrastColour(row->group->GetBackColor()) : 0x000000);
    const int left = rowsRect_.left + 2;
    // A black rule and an underlined name mark where a group begins; other bands, empty ones
    // included, get a light rule.
    if (row && row->first) {
      dc.FillSolidRect(RECT{rowsRect_.left, y - 2, rowsRect_.right, y}, 0x000000);
      const SIZE size = dc.GetTextExtent(row->groupName);
      RECT box{left, y, rowsRect_.right, y + textHeight_};
      dc.DrawText(row->groupName, box, bvui::gdi::DT_SINGLELINE | bvui::gdi::DT_NOCLIP);
      dc.FillSolidRect(RECT{left, y + size.cy + 5, left + size.cx + 2, y + size.cy + 6}, 0x505050);
    } else {
      dc.FillSolidRect(RECT{rowsRect_.left, y - 2, rowsRect_.right, y}, 0xC0C0C0);
    }
    if (!row) continue;
    RECT highBox{left, y, rowsRect_.right - 2, y + textHeight_};
    dc.DrawText(row->ports ? L"1" : high, highBox,
                bvui::gdi::DT_SINGLELINE | bvui::gdi::DT_NOCLIP | bvui::gdi::DT_RIGHT);
    // The same right edge as the high label, but aligned to the foot of the band, so the two texts
    // frame the level range.
    RECT lowBox{left, y, rowsRect_.right - 2, y + d - 2};
    dc.DrawText(row->ports ? L"0" : low, lowBox,
                bvui::gdi::DT_SINGLELINE | bvui::gdi::DT_NOCLIP | bvui::gdi::DT_RIGHT | bvui::gdi::DT_BOTTOM);
    const int middle = y + d / 2;
    RECT nameBox{left + 4, middle - textHeight_ / 2, rowsRect_.right - textHeight_, middle + textHeight_ / 2};
    dc.DrawText(row->name, nameBox,
                bvui::gdi::DT_SINGLELINE | bvui::gdi::DT_NOCLIP | bvui::gdi::DT_RIGHT | bvui::gdi::DT_VCENTER);
  }
  // Takes back the clip rectangle, which would otherwise cut off later drawing on this context.
  dc.RestoreDC(-1);
}

// Gives no span without a running simulation, and none for markers without a picture, as the
// marker times are kept there. now is written as soon as a simulation is present.
std::optional<Span> BvScopePanel::CommandSpan(bool markers, uint64_t& now) const {
  const ScopeSimState sim = image_ ? image_->SimState() : ProjectSimState();
  if (!sim.present) return std::nullopt;
  now = sim.now;
  if (!markers) return RecentSpan(now);
  if (!image_) return std::nullopt;
  return MarkerSpan(image_->markerTimes[0], image_->markerTimes[1], now);
}

// Decodes the row in menuRow_ in two stages. The component that owns the stream's group gets the
// Decode event first; if it has no handler, the tree lock cannot be had or the send fails, the
// pane finds the bit period itself and decodes with fixed settings.
void BvScopePanel::Decode(bool markers) {
  bvscope::BvScopeManager* manager = Manager();
  uint64_t now = 0;
  std::optional<Span> span = manager ? CommandSpan(markers, now) : std::nullopt;
  if (!span) return;
  uint32_t handle = 0;
  if (!StreamOfRow(menuRow_, &handle) || handle == 0) return;
  // A start before tick 0 has wrapped round and shows a larger upper half than now. In 32-bit
  // arithmetic, now 100 and duration 1000 give a start of -900; adding its low half leaves a
  // duration of 100, counted from tick 0.
  if ((span->start >> 32) > (now >> 32)) {
    span->duration += static_cast<uint32_t>(span->start);
    span->start = 0;
  }
  uint32_t owner = 0, streamHandle = 0;
  {
    ScopedLock hold(manager->Lock());
    bvscope::BvScopeStream* stream = HandleToWrapped<bvscope::BvScopeStream>(handle);
    // The stream may have gone since StreamOfRow let go of the lock, so it is resolved and checked
    // again. Owner and handle are copied out so that this lock is free again before the tree lock
    // is taken.
    if (!stream || !manager->HasStream(stream)) return;
    owner = stream->GetGroup() ? stream->GetGroup()->GetOwner() : 0;
    streamHandle = stream->Handle();
  }
  uint32_t duration = static_cast<int32_t>(span->duration) < 0 ? 0x40000000u : span->duration;
  // The span may not reach past the present: now 5000, start 4000 and duration 2000 give 1000.
  const uint32_t length = std::min(static_cast<uint32_t>(now) - static_cast<uint32_t>(span->start), duration);
  BvEventObject* const decodeEvent = DecodeEvent();
  bool sent = false;
  if (BvCmpntMan* cmpnts = GetCmpntMan(); cmpnts && decodeEvent) {
    // Within the interface thread's bound: a macro that holds the tree
    // longer leaves the decode to the pane's own settings.
    if (bvcmp::TakeTreeLock(cmpnts->TreeLock())) {
      BvCmpnt* component = CmpntFromHandle(owner);
      BvEventDispatcher* dispatcher = cmpnts->Dispatcher();
      if (component && dispatcher &&
          component->FindEventHandler(decodeEvent, BvEventObject::GetNativeFlags(decodeEvent))) {
        // The handler receives the stream's handle, the start relative to now and the length. The
        // start is signed and counts back: now 5000 and start 4000 give -1000.
        BVE_Var args[3] = {BVE_Var(bve::kTypeHandle, BVE_Value(uint64_t(streamHandle))),
                           BVE_Var(int(static_cast<int32_t>(static_cast<uint32_t>(span->start) -
                                                            static_cast<uint32_t>(now)))),
                           BVE_Var(unsigned(length))};
        BVE_Var result(bve::kTypeS32, BVE_Value(uint64_t(0)));
        sent = dispatcher->SendRaw(0, component, decodeEvent, &result, 3, args);
      }
      cmpnts->TreeLock().Unlock();
    }
  }
  if (sent) return;
  const ScopeSimState sim = image_ ? image_->SimState() : ProjectSimState();
  ScopedLock hold(manager->Lock());
  bvscope::BvScopeStream* stream = HandleToWrapped<bvscope::BvScopeStream>(handle);
  // The handler and other threads could run while the lock was free, so the earlier check no
  // longer counts.
  if (!stream || !manager->HasStream(stream)) return;
  const bvscope::InputHistories histories{sim.ports, sim.analogs};
  uint64_t start = span->start;
  int64_t remaining = length;
  const uint32_t flags = bvscope::Find_LowHigh | bvscope::Find_HighLow;
  // Edges in both directions count towards the period. The length is capped because the parameter
  // is a signed 32-bit value.
  const uint32_t period = bvscope::FindPeriod(*stream, histories, now, start, int32_t(std::min<int64_t>(remaining, INT32_MAX)), flags);
  // With no period there is nothing to decode, but older packets in the span are still removed.
  if (period == 0) {
    stream->Packets().ClearPacketRange(start, static_cast<uint32_t>(remaining));
    return;
  }
  const int32_t v = bvscope::FindOutput(*stream, histories, now, start, int32_t(period), 0.5f, flags);
  // The start is moved forward by less than one period; any other result leaves it where it was.
  if (v > 0 && static_cast<uint32_t>(v) < period) {
    start += static_cast<uint32_t>(v);
    remaining -= v;
  }
  if (remaining <= 0) return;
  // Just whole periods are decoded. From a length of 1000, a shift of 50 and a period of 300, 950
  // remain and 900 are used.
  const uint32_t whole = static_cast<uint32_t>(remaining - remaining % period);
  // Earlier packets go first, so a repeated decode replaces them.
  stream->Packets().ClearPacketRange(start, whole);
  bvscope::DecodeRequest request;
  request.histories = histories;
  request.now = now;
  request.start = start;
  request.duration = whole;
  request.period = period;
  request.mask = 0xFF;
  request.bitsPerPacket = 8;
  request.zoomFilter = 0xFFFFFFFF;
  bvscope::DecodePackets(*stream, request);
}

// Uses the same row and span choice as Decode, but asks no component and edits the packets
// directly.
void BvScopePanel::ClearPackets(bool markers) {
  bvscope::BvScopeManager* manager = Manager();
  uint64_t now = 0;
  const std::optional<Span> span = manager ? CommandSpan(markers, now) : std::nullopt;
  if (!span) return;
  uint32_t handle = 0;
  if (!StreamOfRow(menuRow_, &handle)) return;
  ScopedLock hold(manager->Lock());
  if (bvscope::BvScopeStream* stream = HandleToWrapped<bvscope::BvScopeStream>(handle);
      stream && manager->HasStream(stream))
    stream->Packets().ClearPacketRange(span->start, span->duration);
}

void BvScopePanel::OnCommand(uint32_t id) {
  switch (id) {
    case scopecmd::kHelp:
      // A help callback, when set, takes the place of the application's own help.
      if (help_)
        help_(138090, L"Data_Scope");
      else if (bvshell::CPellmarkApp* app = bvshell::CPellmarkApp::Current())
        app->ShowHelp(138090, L"Data_Scope", 0);
      break;
    case scopecmd::kRowButton:
      // Posting lets the button finish its click before the decode, which may run a component's
      // handler, begins.
      PostMessage(WM_COMMAND, scopecmd::kDecodeRecent);
      break;
    case scopecmd::kDecodeMarkers:
    case scopecmd::kDecodeRecent:
      Decode(id == scopecmd::kDecodeMarkers);
      break;
    case scopecmd::kClearMarkers:
    case scopecmd::kClearRecent:
      ClearPackets(id == scopecmd::kClearMarkers);
      break;
    case scopecmd::kZoomIn:
    case scopecmd::kZoomOut:
      ApplyBar(ZoomStep(view_, id == scopecmd::kZoomIn ? 1 : -1));
      slider_.SetPos(SliderPosition(view_.zoom));
      break;
    case scopecmd::kOldest:
    case scopecmd::kNewest:
      ApplyBar(ScrollToEnd(view_, id == scopecmd::kOldest));
      break;
    case scopecmd::kMarker0Here:
    case scopecmd::kMarker1Here:
      if (image_) {
        const double half = ShownHalfSpan(Manager());
        // The time under the point the menu was opened at.
        const POINT at = image_->ScreenToClient(menuPoint_);
        // The command's distance from kMarker0Here is the array index, so the two marker commands
        // must stay consecutive. The menu point is kept in screen coordinates because the
        // picture's origin differs from the pane's.
        image_->markerTimes[id - scopecmd::kMarker0Here] =
            MarkerTimeAt(at.x, image_->GetClientSize().width, view_.offset, half);
      }
      RefreshStatusText();
      break;
    case scopecmd::kMarkersOff:
      if (image_) image_->markerTimes[0] = image_->markerTimes[1] = 0;
      break;
    case scopecmd::kRowHeight: {
      BvScopeResize dialog(*this);
      dialog.DoModal();
      break;
    }
    default:
      break;
  }
}

LRESULT BvScopePanel::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      // The base class handles creation before the children are made; on WM_DESTROY the order is
      // reversed and the pane cleans up first.
      bvkit::DockingBar::WindowProc(msg, wparam, lparam);
      return OnCreate();
    case WM_DESTROY:
      OnDestroy();
      break;
    case WM_SIZE: {
      const LRESULT r = bvkit::DockingBar::WindowProc(msg, wparam, lparam);
      Layout();
      return r;
    }
    case WM_SETFOCUS:
      if (image_) image_->SetFocus();
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_HELP:
      OnCommand(scopecmd::kHelp);
      return 1;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam));
      return 0;
    case kMsgNotice:
      // Notices 0 to 3 recompute the vertical range; higher ones merely repaint.
      if (wparam <= 3) OnNotice();
      Invalidate();
      return 0;
    case WM_HSCROLL: {
      const int code = LOWORD(wparam);
      // Slider and scroll bar share this message, and lparam tells them apart. IsWindow guards the
      // case where the slider's handle and lparam are both null.
      if (static_cast<HWND>(lparam) == slider_.GetSafeHwnd() && slider_.IsWindow()) {
        // The toolkit's trackbar reports every move of the thumb.
        ApplyBar(SliderScroll(view_, SB_THUMBTRACK, slider_.GetPos()));
      } else {
        // During a thumb drag the bar's stored position lags behind, so the tracked one is used.
        const int position = code == SB_THUMBTRACK ? hbar_.TrackPos() : hbar_.GetPos();
        ApplyBar(HorizontalScroll(view_, code, position));
      }
      return 0;
    }
    case WM_VSCROLL:
      vbar_.SetPos(VerticalScroll(LOWORD(wparam), vbar_.GetPos(), vbar_.TrackPos(), vbar_.Minimum(),
                                  vbar_.Maximum(), vbar_.Page()));
      Invalidate();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp();
      return 0;
    case WM_CONTEXTMENU:
      OnContextMenu(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONDBLCLK: {
      const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
      // Accepts the strip and the ruler below it, but no point left of the strip.
      if (y < rulerRect_.bottom && x >= stripRect_.left) {
        DoubleClickCentre(view_, x, stripRect_.left, stripRect_.right - stripRect_.left);
        ApplyOffset();
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == 0x26 || wparam == 0x28) {
        WheelZoom(wparam == 0x26 ? -1 : 1, lastX_);
        return 0;
      }
      break;
    default:
      break;
  }
  return bvkit::DockingBar::WindowProc(msg, wparam, lparam);
}

// Sees keys meant for child controls before they do. Ctrl with up or down goes to the picture
// wherever the focus is, and its WM_KEYDOWN leads back to WheelZoom; without Ctrl the arrows stay
// with the focused control.
bool BvScopePanel::PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM) {
  if (msg != WM_KEYDOWN) return false;
  if (wparam == VK_F1) {
    target.SendHelpRequest();
    return true;
  }
  if ((wparam == 0x26 || wparam == 0x28) && (bvui::MessageKeyModifiers() & FCONTROL)) {
    if (image_) image_->SendMessage(WM_KEYDOWN, wparam, 0);
    return true;
  }
  return false;
}

// ---- mouse on the pane ---------------------------------------------------------------------

bool BvScopePanel::InStripOrRuler(int x, int y) const {
  // Right and bottom edges are outside, so neighbouring rectangles never both claim a point.
  const auto inside = [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
  return inside(stripRect_) || inside(rulerRect_);
}

// Works from the zone found by the last mouse move. Zones 1 and 2 stand for markers 0 and 1, and a
// press there just notes the marker: a following move turns it into a drag, a release without one
// centres the view.
void BvScopePanel::OnLButtonDown(int x, int y) {
  pendingMarker_ = -1;
  // A drag whose release was missed is ended before a new one can begin.
  if (dragging_) {
    ReleaseCapture();
    dragging_ = false;
  }
  if (InStripOrRuler(x, y)) {
    if (stripZone_ == 0) return;
    if (stripZone_ == 1 || stripZone_ == 2) {
      dragging_ = true;
      pendingMarker_ = stripZone_ - 1;
      SetCapture();
    }
  }
  Invalidate();
}

void BvScopePanel::OnMouseMove(int x, int y) {
  mouseInside_ = true;
  if (dragging_) {
    if (pendingMarker_ < 0) {
      // The picture starts every pan drag.
      ApplyBar(PanStep(view_, x - lastX_, -1));
    } else {
      // The marker's drag goes on in the picture.
      const int marker = std::exchange(pendingMarker_, -1);
      // The capture is given up first, since BeginMarkerDrag takes it for the picture. The x
      // travels through screen coordinates because the two windows have different origins.
      ReleaseCapture();
      dragging_ = false;
      if (image_) image_->BeginMarkerDrag(marker, image_->ScreenToClient(ClientToScreen(POINT{x, y})).x);
    }
    Invalidate();
  } else {
    int zone = -1;
    if (x >= stripRect_.left && x < stripRect_.right && y >= stripRect_.top && y < stripRect_.bottom) {
      const double half = ShownHalfSpan(Manager());
      const double none[2] = {0, 0};
      zone = StripZoneAt(x, stripRect_.left, stripRect_.right, (stripRect_.bottom - stripRect_.top) / 2 + 1,
                         image_ ? image_->markerTimes : none, view_.offset, half);
    }
    if (zone != stripZone_) {
      stripZone_ = zone;
      InvalidateStrip();
    }
    int row = -1;
    // The scroll position is added before dividing: y 60 with the rows at 47, position 100 and
    // bands of 40 gives 113 / 40, row 2.
    if (x >= rowsRect_.left && x < rowsRect_.right && y >= rowsRect_.top && y < rowsRect_.bottom)
      row = (y + vbar_.GetPos() - rowsRect_.top) / static_cast<int>(BandHeight());
    // RowDecodable takes two locks, so it comes after the cheap tests. Rows the picture did not
    // draw get no button.
    if (row >= 0 && image_ && row < image_->DrawnStreams() && RowDecodable(row)) {
      if (row != menuRow_) ShowRowButton(row);
    } else {
      HideRowButton();
    }
  }
  if (stripZone_ == 0) SetCursor(bvui::LoadStandardCursor(bvui::IDC_SIZEWE));
  else if (!dragging_) SetCursor(nullptr);
  // Stored last, because PanStep above needs the distance from the previous position.
  lastX_ = x;
}

void BvScopePanel::OnLButtonUp() {
  if (pendingMarker_ >= 0) {
    // A click on a marker's handle without a move: the view centres on it.
    if (image_) CentreOnMarker(view_, image_->markerTimes[pendingMarker_]);
    ApplyOffset();
    pendingMarker_ = -1;
  }
  // Covers both a pan started by the picture and a marker press that never moved.
  if (dragging_) {
    dragging_ = false;
    ReleaseCapture();
    InvalidateStrip();
  }
}

void BvScopePanel::OnMouseLeave() {
  mouseInside_ = false;
  if (stripZone_ != -1) {
    stripZone_ = -1;
    InvalidateStrip();
  }
  SetCursor(nullptr);
  // Moving onto the row button also counts as leaving the pane. Hiding it then would take it away
  // just as the user reaches for it.
  if (RowButtonShown() && bvui::WindowFromPoint(bvui::GetCursorPos()) != rowButton_.get()) {
    menuRow_ = -1;
    ReleaseCapture();
    rowButton_->ShowWindow(SW_HIDE);
  }
}

// Tells whether a row can offer Decode: a decodable stream with a port mask, in a group whose
// owner handles the event. An answer of false may also mean that the tree was busy, so it can
// differ on the next mouse move.
bool BvScopePanel::RowDecodable(int row) const {
  bvscope::BvScopeManager* manager = Manager();
  if (!manager) return false;
  uint32_t owner = 0;
  {
    // StreamOfRow takes this lock again inside, so it has to allow re-entry by the same thread.
    ScopedLock hold(manager->Lock());
    bvscope::BvScopeStream* stream = StreamOfRow(row);
    if (!stream || !stream->IsDecodable() || stream->GetPortMask() == 0 || !stream->GetGroup()) return false;
    owner = stream->GetGroup()->GetOwner();
  }
  BvEventObject* const decodeEvent = DecodeEvent();
  BvCmpntMan* cmpnts = GetCmpntMan();
  if (!cmpnts || !decodeEvent || owner == 0) return false;
  // Within the interface thread's bound: a macro that holds the tree longer
  // shows no button this time.
  if (!bvcmp::TakeTreeLock(cmpnts->TreeLock())) return false;
  BvCmpnt* component = CmpntFromHandle(owner);
  const bool handles =
      component && component->FindEventHandler(decodeEvent, BvEventObject::GetNativeFlags(decodeEvent));
  cmpnts->TreeLock().Unlock();
  return handles;
}

void BvScopePanel::ShowRowButton(int row) {
  if (!rowButton_) {
    // The decode image in all four states, beside the caption.
    rowButton_ = std::make_unique<bvctl::CImageButton>();
    rowButton_->Create(this, RECT{0, 0, 10, 10}, scopecmd::kRowButton, LoadStringText(21160));
    rowButton_->SetImage(211, 211, 211, 211);
    rowButton_->SetFont(font_);
  }
  const int d = static_cast<int>(BandHeight());
  // Places the button at the foot of its row: with rows at 47, no scrolling, row 1, bands of 60
  // and a text height of 14, the top is 141 and the bottom 163, 4 pixels above the row's end at
  // 167.
  const int top = rowsRect_.top - vbar_.GetPos() + (row + 1) * d - textHeight_ - 12;
  const int left = rowsRect_.left + 8;
  rowButton_->MoveWindow(RECT{left, top, left + std::max(1, int(rowsRect_.right - rowsRect_.left) - 16),
                              top + textHeight_ + 8});
  rowButton_->ShowWindow(SW_SHOW);
  // The button's command decodes this row.
  menuRow_ = row;
}

void BvScopePanel::HideRowButton() {
  if (RowButtonShown()) rowButton_->ShowWindow(SW_HIDE);
  // Cleared even if no button was showing; StreamOfRow then gives null and the row commands do
  // nothing.
  menuRow_ = -1;
}

void BvScopePanel::OnContextMenu(int screenX, int screenY) {
  const POINT client = ScreenToClient(POINT{screenX, screenY});
  const int row = (client.y + vbar_.GetPos() - rowsRect_.top) / static_cast<int>(BandHeight());
  menuY_ = client.y;
  menuPoint_ = POINT{screenX, screenY};
  // x is not tested, so a point over the picture belongs to the row beside it. The test on y keeps
  // points in the header from counting as a row.
  const bool onStream = Manager() && image_ && client.y >= rowsRect_.top && row < image_->DrawnStreams();
  const bool decodable = onStream && RowDecodable(row);
  HideRowButton();
  menuItems_ = ScopeMenuItems(onStream, decodable);
  // Has to follow HideRowButton, which clears menuRow_. For a row that cannot be decoded it stays
  // at -1.
  if (decodable) menuRow_ = row;
  if (menuItems_.empty()) return;
  bvui::Menu menu;
  for (const ScopeMenuItem& item : menuItems_) {
    if (item.command == 0)
      menu.AppendMenu(MF_SEPARATOR, 0, {});
    else
      menu.AppendMenu(MF_STRING, item.command, LoadStringText(item.caption));
  }
  bvui::ShowPopupMenu(menu, TPM_NONOTIFY, screenX, screenY, *this);
}

// Gives null for any pane other than the recorder's, which the caller has to expect.
std::unique_ptr<bvkit::DockingBar> MakeScopeBar(bvdoc::MainPane pane) {
  if (pane != bvdoc::kPaneRecorder) return nullptr;
  return std::make_unique<BvScopePanel>();
}

}  // namespace bvpnl
