/*
 * Builds a frame in two stages: DrawFrame first lists the visible groups' streams in bands_, then
 * goes over that list once per layer. Two coordinate systems are in play. On the stack's transform
 * each band is 2 units high and row r is centred at y = -2r; on a band's own transform the trace
 * runs from -1 to 1. Batched layers convert their points to stack units by hand, while DrawTrace
 * and DrawHover expect the band's matrix to be loaded. DrawFrame must set q_ before either is
 * used.
 */
#include "panels/scope/scoperender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/lock/timedlock.h"
#include "graphics/cmpnt/text3d.h"
#include "graphics/context/gfxcontext.h"
#include "instruments/scope/group.h"
#include "instruments/scope/history.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"
#include "panels/scope/scoperules.h"

namespace bvpnl {

namespace {

void Line(GfxContext& gc, double x0, double y0, double x1, double y1) {
  gc.Vertex3d(x0, y0, 0);
  gc.Vertex3d(x1, y1, 0);
}

}  // namespace

// One unit of x covers 256 columns. With a step of 100 ticks the result is 25600, so a point 25600
// ticks left of the right edge falls at x = 0.
double ShownHalfSpan(const bvscope::BvScopeManager* manager) {
  return manager ? static_cast<double>(manager->GetSampleStep()) * 256.0 : 0;
}

// Takes one colour per vertex, so a batch drawn this way must be filled through the Add that has a
// colour.
void ScopeFrameRenderer::Batch::Draw(GfxContext& gc, int mode) const {
  if (vertices.empty()) return;
  gc.DrawArrays(mode, vertices.data(), colours.data(), nullptr, static_cast<int>(vertices.size()));
}

// Uses the current colour, so ColorPacked has to come before it.
void ScopeFrameRenderer::Batch::DrawPlain(GfxContext& gc, int mode) const {
  if (vertices.empty()) return;
  gc.DrawArrays(mode, vertices.data(), nullptr, nullptr, static_cast<int>(vertices.size()));
}

int ScopeFrameRenderer::DrawFrame(GfxContext& gc, BvText3D* text, bvscope::BvScopeManager& manager,
                                  const ScopeFrameInputs& in) {
  const double w = in.width, h = in.height;
  const double d = std::max(1u, in.band);
  // A 50 pixel band gives 0.8 - 0.02 = 0.78. The factor stays below 0.8, so even the marker lines,
  // which reach 1.25, end inside the band: 1.25 * 0.78 = 0.975 of its half height.
  q_ = 0.8 - 1.0 / std::max(1u, in.band);
  int32_t groups = 0;
  {
    // The lock covers only the count. The list may change before the loop below, which is why each
    // fetched pointer is tested for null.
    ScopedLock hold(manager.Lock());
    groups = manager.GetGroupCount();
  }
  gc.Viewport(in.width, in.height);
  // Flat drawing in painter's order.
  gc.Disable(GL_DEPTH_TEST);
  gc.Disable(GL_CULL_FACE);
  gc.Disable(GL_LIGHTING);
  // With both matrices at identity the face colour below fills the whole viewport in plain -1 to 1
  // coordinates.
  gc.MatrixMode(GL_PROJECTION);
  gc.LoadIdentity();
  gc.MatrixMode(GL_MODELVIEW);
  gc.LoadIdentity();

  Cursor cursor;
  // Without a pointer the cursor keeps its default, left of and above the picture. Otherwise y is
  // in stack units: mouseY 75 with 50 pixel bands gives 1 - 3 = -2, the centre of row 1.
  if (in.mouseInside && w > 0) {
    cursor.x = 2.0 * in.mouseX / w - 1;
    cursor.y = 1 - 2.0 * in.mouseY / d;
  }
  // The scroll position in the same units: 100 pixels over 50 pixel bands is 4, or two bands.
  const double s = 2.0 * in.scrollPosition / d;

  gc.ColorPacked(in.faceColour);
  gc.Begin(GL_TRIANGLE_STRIP);
  gc.Vertex3d(-1, -1, 0);
  gc.Vertex3d(1, -1, 0);
  gc.Vertex3d(-1, 1, 0);
  gc.Vertex3d(1, 1, 0);
  gc.End();

  int k = 0;
  gc.PushMatrix();
  bands_.clear();
  // A picture one pixel high or less gets no bands, and the function answers 0.
  if (in.height > 1) {
    cursor.y -= s;
    const double page = in.scrollPage > 0 ? in.scrollPage : h;
    CMatrix4D m;
    // Maps the top of row 0 to the top of the view. For h = 200 and d = 50 the scale is 0.25 and
    // the shift 0.75, so row 0 runs from 1 down to 0.5, which is 50 pixels. A scroll of 100 with a
    // page of 200 adds 1 and brings row 2 to the top.
    m.m[5] = d / h;
    m.m[13] = d * s / page + 1 - d / h;
    gc.LoadMatrixd(m);
    // The bands, group by group; the lists are read one entry at a time.
    for (int32_t i = 0; i < groups; ++i) {
      bvscope::BvScopeGroup* group = nullptr;
      int32_t n = 0;
      {
        ScopedLock hold(manager.Lock());
        // The group and stream pointers stay in bands_ after the lock is let go and are used until
        // the frame ends, so the objects must live that long.
        group = manager.GetGroupAt(i);
        if (group) n = group->GetStreamCount();
      }
      if (!group) continue;
      const bool light = IsLightBack(group->GetBackColor());
      for (int32_t j = 0; j < n; ++j) {
        bvscope::BvScopeStream* stream = nullptr;
        {
          ScopedLock hold(manager.Lock());
          stream = group->GetStreamAt(j);
        }
        if (!stream) continue;
        // Moves the row's centre to 0 and undoes the trace scale. A cursor at -5.61 in row 3 gives
        // 0.39 / 0.78 = 0.5.
        Cursor local{cursor.x, (cursor.y + 2.0 * k + 2.0 * j) / q_};
        // A pointer just outside the trace counts as on its edge. At a scale of 0.78 the limit of
        // 1.2 is 0.936 of the half band, so it does not reach into the neighbouring row.
        if (local.y > 1 && local.y < 1.2) local.y = 1;
        if (local.y < -1 && local.y > -1.2) local.y = -1;
        bands_.push_back(Band{group, stream, k + j, local, light});
      }
      ScopedLock hold(manager.Lock());
      // Advanced only after the inner loop, which uses k as the group's first row.
      k += group->GetStreamCount();
    }

    // Gradients and frames.
    backgrounds_.Clear();
    frames_.Clear();
    for (const Band& band : bands_) {
      const double y0 = -2.0 * band.row - 1, y1 = y0 + 2;
      const CPoint4D dark = GfxContext::UnpackColour(band.group->GetDarkColor()),
                     light = GfxContext::UnpackColour(band.group->GetLightColor());
      // Two triangles cover the full band, dark along the bottom and light along the top; the
      // colours blend in between.
      backgrounds_.Add(-1, y0, dark);
      backgrounds_.Add(1, y0, dark);
      backgrounds_.Add(-1, y1, light);
      backgrounds_.Add(1, y0, dark);
      backgrounds_.Add(1, y1, light);
      backgrounds_.Add(-1, y1, light);
      // The first corner is repeated so that four successive pairs close the outline as separate
      // lines.
      const double corners[5][2] = {{-1, y0}, {1, y0}, {1, y1}, {-1, y1}, {-1, y0}};
      for (int c = 0; c < 4; ++c) {
        frames_.Add(corners[c][0], corners[c][1]);
        frames_.Add(corners[c + 1][0], corners[c + 1][1]);
      }
    }
    backgrounds_.Draw(gc, GL_TRIANGLES);
    gc.ColorPacked(0x808080);
    frames_.DrawPlain(gc, GL_LINES);

    // Crosshair and trace of each band, smoothed, on the band's transform.
    const double half = ShownHalfSpan(&manager);
    const double offset = manager.GetTimeOffset();
    gc.Enable(GL_LINE_SMOOTH);
    for (const Band& band : bands_) {
      CMatrix4D placed;
      // Scales by q_ and then shifts to the row, on top of the stack's matrix. It must be in place
      // before DrawTrace, which emits plain -1 to 1 values.
      placed.m[5] = q_;
      placed.m[13] = -2.0 * band.row;
      gc.PushMatrix();
      gc.MultMatrixd(placed);
      if (band.cursor.y >= -1 && band.cursor.y <= 1) {
        gc.ColorPacked(band.light ? 0xE0A0A0 : 0x805050);
        gc.Begin(GL_LINES);
        Line(gc, -1, 1, 1, 1);
        Line(gc, -1, -1, 1, -1);
        gc.End();
        gc.ColorPacked(band.light ? 0xC0C0C0C0 : 0x505050);
        gc.Begin(GL_LINES);
        Line(gc, -1, band.cursor.y, 1, band.cursor.y);
        Line(gc, band.cursor.x, -1, band.cursor.x, 1);
        gc.End();
      }
      DrawTrace(gc, *band.stream);
      gc.PopMatrix();
    }
    gc.Disable(GL_LINE_SMOOTH);

    // Everything below divides by half, so a zero step leaves out markers and packets.
    if (half > 0) {
      // The two markers: a wide dark (or highlighted) pass, then the thin
      // coloured one, each line from 1.25 beyond the trace's limits with
      // short ticks at its top and bottom.
      markersThick_.Clear();
      markersThin_.Clear();
      // A pixel is 2 / w wide, so the ticks reach 2.5 pixels to the right of the line and 2.75 to
      // the left.
      const double a = w > 0 ? 5 / w : 0, b = w > 0 ? a + 0.5 / w : 0;
      for (int mk = 0; mk < 2; ++mk) {
        // Marker times count back from now, and the offset is the right edge's time relative to
        // now. A marker at 1000 with offset -500 and half 25600 gives 1 - 499.5 / 25600, about
        // 0.98.
        const double x = 1 - ((in.markers[mk] - 0.5) + offset) / half;
        // Each marker has its own byte of the mask: 0x0002 lights marker 0 and 0x0200 marker 1.
        const CPoint4D wide = GfxContext::UnpackColour(((in.markerHighlight >> (8 * mk)) & 2) ? 0xFFFFFF : 0x101010);
        for (const Band& band : bands_) {
          const double base = -2.0 * band.row;
          const double lines[3][4] = {{x, -1.25, x, 1.25}, {x - b, -1, x + a, -1}, {x - b, 1, x + a, 1}};
          for (const auto& l : lines) {
            markersThick_.Add(l[0], base + l[1] * q_, wide);
            markersThick_.Add(l[2], base + l[3] * q_, wide);
            markersThin_.Add(l[0], base + l[1] * q_);
            markersThin_.Add(l[2], base + l[3] * q_);
          }
        }
      }
      // The wide pass for all bands goes first so the thin lines lie on top. The width is then put
      // back to 1, which the packet outlines also rely on.
      gc.LineWidth(3);
      markersThick_.Draw(gc, GL_LINES);
      gc.LineWidth(1);
      gc.ColorPacked(0x10A0FF);
      markersThin_.DrawPlain(gc, GL_LINES);

      // Packets, each stream's list walked with the recorder's lock held.
      // One fill and one outline batch per band, in the band's colours.
      labels_.clear();
      bool blending = false;
      for (const Band& band : bands_) {
        // Emptied for each band because the colours depend on the band's background. labels_ is
        // not emptied here: it gathers the labels of all bands.
        packetFills_.Clear();
        packetLines_.Clear();
        CollectPackets(manager, band, half, offset, in);
        if (packetFills_.vertices.empty()) continue;
        if (!blending) {
          gc.Enable(GL_BLEND);
          gc.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
          blending = true;
        }
        gc.ColorPacked(band.light ? 0xF00C0C0C : 0xC0FFFFFF);
        packetFills_.DrawPlain(gc, GL_TRIANGLES);
        gc.ColorPacked(band.light ? 0x000000 : 0xFFFFFF);
        packetLines_.DrawPlain(gc, GL_LINES);
      }
      // Drawn after the last band's packets so that no fill covers a label.
      for (const Label& label : labels_)
        DrawLabel(text, label.text, label.x, label.y, 0x205, label.grey, in, q_);
    }

    // The read-out of the band under the pointer.
    for (const Band& band : bands_) {
      // The measure divides by half, so it needs a nonzero step as well as the pointer in the
      // trace.
      if (!(band.cursor.y >= -1 && band.cursor.y <= 1) || !(half > 0)) continue;
      CMatrix4D placed;
      placed.m[5] = q_;
      placed.m[13] = -2.0 * band.row;
      gc.PushMatrix();
      gc.MultMatrixd(placed);
      DrawHover(gc, text, manager, band, in);
      gc.PopMatrix();
    }
  }
  gc.PopMatrix();
  return k;
}

// Adds a band's visible packets to the fill and line batches and to labels_ without drawing, so
// the lock is not held during drawing calls. The caller empties the batches first.
void ScopeFrameRenderer::CollectPackets(bvscope::BvScopeManager& manager, const Band& band, double half,
                                        double offset, const ScopeFrameInputs& in) {
  const double w = in.width;
  const double base = -2.0 * band.row;
  const auto at = [&](double y) { return base + y * q_; };
  ScopedLock hold(manager.Lock());
  const int level = PacketZoomLevel(half, w);
  const uint64_t last = manager.GetLastSampled();
  // Near the start of a run the span is longer than the time sampled. The edge is then 0, as the
  // unsigned subtraction would wrap.
  const uint64_t leftEdge = 2 * half > static_cast<double>(last) ? 0 : last - static_cast<uint64_t>(2 * half);
  bvscope::PacketList& packets = band.stream->Packets();
  for (auto it = packets.FindPacket(leftEdge, true); it != packets.end(); ++it) {
    const bvscope::BvScopePacket& p = *it;
    // A packet is shown only if its filter has the bit of the current zoom level; level 2 tests
    // mask 4.
    if (p.duration == 0 || ((p.zoomFilter >> level) & 1) == 0) continue;
    // The difference is taken in 32 bits and read as signed, so it survives a wrap of the low
    // word: start 0xFFFFFFF0 and now 0x10 give -32. This holds for distances below 2^31 ticks.
    const double rel = static_cast<int32_t>(static_cast<uint32_t>(p.start) - static_cast<uint32_t>(in.now));
    const double x1 = TickToX(rel, offset, half);
    // Stopping here relies on the list being in order of start. A packet that ends left of the
    // view is only skipped, since later ones may still be visible.
    if (x1 >= 1) break;
    const double x2 = TickToX(rel + p.duration, offset, half);
    if (x2 <= -1) continue;
    double c1 = 0.02, c2 = 0.01;
    if (x2 - x1 < 0.04) {
      c1 = 0.01;
      c2 = 0.005;
    }
    // Shrinks the corners until both fit. A width of 0.015 takes c1 from 0.01 to 0.005 and keeps
    // the bevel; a width of 0.002 ends at 0.00125 after three halvings, still too large, and
    // becomes a plain rectangle.
    for (int i = 0; i < 3; ++i)
      if (2 * c1 > x2 - x1) {
        c1 /= 2;
        c2 /= 2;
      }
    // The outline's points in order; the fill is their fan (the shape is
    // convex).
    double points[12][2];
    int count = 0;
    if (x2 - x1 > 2 * c1) {
      const double shape[12][2] = {{x1 + c1, -1.2}, {x1 + c2, -1.15}, {x1, -1},          {x1, 1},
                                   {x1 + c2, 1.15}, {x1 + c1, 1.2},   {x2 - c1, 1.2},    {x2 - c2, 1.15},
                                   {x2, 1},         {x2, -1},         {x2 - c2, -1.15}, {x2 - c1, -1.2}};
      std::copy(&shape[0][0], &shape[0][0] + 24, &points[0][0]);
      count = 12;
    } else {
      const double shape[4][2] = {{x1, -1.2}, {x1, 1.2}, {x2, 1.2}, {x2, -1.2}};
      std::copy(&shape[0][0], &shape[0][0] + 8, &points[0][0]);
      count = 4;
    }
    // Twelve points give ten triangles, four give two.
    for (int i = 1; i + 1 < count; ++i) {
      packetFills_.Add(points[0][0], at(points[0][1]));
      packetFills_.Add(points[i][0], at(points[i][1]));
      packetFills_.Add(points[i + 1][0], at(points[i + 1][1]));
    }
    for (int i = 0; i < count; ++i) {
      const int next = (i + 1) % count;
      packetLines_.Add(points[i][0], at(points[i][1]));
      packetLines_.Add(points[next][0], at(points[next][1]));
    }
    if (!p.label.empty()) labels_.push_back(Label{p.label, (x1 + x2) / 2, base, band.light ? 0.0 : 1.0});
  }
}

// Draws the ring as one strip from right to left, adding vertices only where the level changes.
// Streams with a port mask get vertical edges, others a slope one column wide.
void ScopeFrameRenderer::DrawTrace(GfxContext& gc, const bvscope::BvScopeStream& stream) {
  const bvscope::BvScopeRing& ring = stream.Ring();
  const bool steps = stream.GetPortMask() != 0;
  const uint32_t capacity = std::min<uint32_t>(ring.capacity, bvscope::BvScopeStream::kRingCapacity);
  const bool full = ring.count >= capacity && capacity > 0;
  // Until the ring has filled, only the entries below the write index hold values.
  const uint32_t total = full ? capacity : std::min(ring.write, capacity);
  gc.ColorPacked(stream.GetLineColor());
  gc.Begin(GL_LINE_STRIP);
  bool havePrevious = false;
  double previous = 0, lastX = 2;
  // With capacity 512 and write 3, i = 0, 1, 2 read entries 2, 1, 0, and i = 3 goes on at 511.
  for (uint32_t i = 0; i < total; ++i) {
    // Newest first: below the write index, then (when full) from the end.
    const uint32_t index = i < ring.write ? ring.write - 1 - i : capacity - 1 - (i - ring.write);
    const double v = ring.data[index];
    // The newest value lies at 511 / 256 - 1, about 0.996, and i = 511 at exactly -1.
    const float x = static_cast<float>(511 - static_cast<int>(i)) / 256.0f - 1.0f;
    const double y = std::min(std::max(2 * v - 1, -1.0), 1.0);
    // The oldest value always ends the trace at its column, so that a
    // level that never changed is still drawn across the band.
    if (!havePrevious || y != previous || i + 1 == total) {
      if (havePrevious && y != previous) {
        // Ends the old level before the new one starts: at this column for a step, at the previous
        // column for a slope. If the previous column already has a vertex, the corner would repeat
        // it and is left out.
        const double corner = steps ? x : x + 1.0 / 256.0;
        if (corner != lastX) gc.Vertex3d(corner, previous, 0);
      }
      gc.Vertex3d(x, y, 0);
      lastX = x;
    }
    previous = y;
    havePrevious = true;
  }
  // Columns not yet sampled are drawn as a line at mid height to the left edge; an empty ring
  // gives that line across the whole band.
  if (total < 512) {
    gc.Vertex3d(havePrevious ? lastX : 1.0, 0, 0);
    gc.Vertex3d(-1, 0, 0);
  }
  gc.End();
}

void ScopeFrameRenderer::DrawLabel(BvText3D* text, const std::string& label, double x,
                                   double y, uint32_t flags, double grey, const ScopeFrameInputs& in,
                                   double yScale) {
  // The size test also protects the two divisions below.
  if (!text || label.empty() || in.width <= 0 || in.height <= 0) return;
  CPoint3D pen(x, y, 0);
  // yScale: the band's trace scale when the pen is placed on the stack's
  // transform rather than the band's.
  const double scale[2] = {2.0 / in.width, 2.0 / (0.8 * in.height) * yScale};
  const double colour[3] = {grey, grey, grey};
  text->LayoutGlyphs(label.c_str(), &pen, nullptr, scale, colour, nullptr, flags, true, true);
}

// Expects the band's transform and a nonzero half span. The owner's answer takes precedence; until
// it claims the point, the built-in measurement is shown.
void ScopeFrameRenderer::DrawHover(GfxContext& gc, BvText3D* text, bvscope::BvScopeManager& manager,
                                   const Band& band, const ScopeFrameInputs& in) {
  bvscope::BvScopeGroup& group = *band.group;
  bvscope::BvScopeStream& stream = *band.stream;
  const Cursor cursor = band.cursor;
  const double w = in.width;
  const bool light = band.light;
  const uint32_t contrast = ContrastColour(group.GetBackColor());
  const double half = ShownHalfSpan(&manager);
  const double offset = manager.GetTimeOffset();
  // Ticks from the right edge back to the pointer. At x = 0.5 with half 25600 this is 12800, and
  // with offset -500 the time is -13300 relative to now.
  const int64_t dist = static_cast<int64_t>(std::trunc((1 - cursor.x) * half));
  const int32_t t = static_cast<int32_t>(static_cast<int64_t>(offset) - dist);
  bool claimed = false;
  if (in.hover) {
    HoverQuestion question;
    {
      // Only the two handles are read under the lock; it is released before the owner is asked.
      ScopedLock hold(manager.Lock());
      question.owner = group.GetOwner();
      question.stream = stream.Handle();
    }
    question.time = t;
    question.unit = static_cast<float>((cursor.y + 1) / 2);
    if (question.owner != 0) {
      in.hover->Ask(question);
      HoverAnswer answer;
      if (in.hover->Answer(question, answer) && answer.result != 0) {
        claimed = true;
        // An owner may claim the point with a size below 1: then no box is drawn, and the
        // measurement is left out too.
        if (answer.overlaySize >= 1) {
          // The box is placed relative to the pointer. Offset -100 and size 200 at dist 12800 give
          // about 0.496 to 0.504, some 100 ticks to either side.
          const double xa = 1 - (double(dist) - answer.overlayOffset + 2) / half;
          const double xb = 1 - (double(dist) - answer.overlayOffset - answer.overlaySize + 2) / half;
          const uint32_t bottom = light ? 0x80503018 : 0x80B09070, top = light ? 0x80301008 : 0x80A09080;
          gc.Enable(GL_BLEND);
          gc.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
          gc.Begin(GL_TRIANGLE_STRIP);
          gc.ColorPacked(bottom);
          gc.Vertex3d(xa, -1, 0);
          gc.ColorPacked(top);
          gc.Vertex3d(xa, 1, 0);
          gc.ColorPacked(bottom);
          gc.Vertex3d(xb, -1, 0);
          gc.ColorPacked(top);
          gc.Vertex3d(xb, 1, 0);
          gc.End();
          gc.ColorPacked(light ? 0x201000 : 0xFFC080);
          gc.Begin(GL_LINE_LOOP);
          gc.Vertex3d(xa, -1, 0);
          gc.Vertex3d(xa, 1, 0);
          gc.Vertex3d(xb, 1, 0);
          gc.Vertex3d(xb, -1, 0);
          gc.End();
          DrawLabel(text, answer.info, (xa + xb) / 2, 0, 0x205, 1.0, in);
        }
      }
    }
  }
  if (claimed || !in.sim.present) return;

  // The built-in measurement: the level crossings either side of the
  // pointer at the pointer's level.
  int32_t before = 0, after = 0;
  double period = 0;
  {
    ScopedLock hold(manager.Lock());
    const bvscope::InputHistories histories{in.sim.ports, in.sim.analogs};
    // Widening t with its sign first lets the unsigned sum step back in time for a negative t.
    const uint64_t search = in.now + static_cast<uint64_t>(static_cast<int64_t>(t));
    const float u = static_cast<float>((cursor.y + 1) / 2);
    const uint32_t flags = bvscope::Find_LowHigh | bvscope::Find_HighLow;
    // Both results are ticks relative to the pointer, and 0 is taken as no crossing found.
    before = bvscope::FindOutput(stream, histories, in.now, search, -10000000, u, flags);
    after = bvscope::FindOutput(stream, histories, in.now, search, 10000000, u, flags);
    period = manager.GetTickPeriod();
  }
  const double grey = static_cast<double>(contrast & 0xFF) / 255.0;
  if (before != 0 && after != 0) {
    gc.ColorPacked(contrast);
    gc.Begin(GL_LINES);
    Line(gc, 1 - (double(dist) - before + 2) / half, cursor.y, 1 - (double(dist) - after + 2) / half, cursor.y);
    gc.End();
  }
  // Crossings at -300 and 500 are 800 ticks apart; at a period of 50 ns the label reads 40.00 us.
  // If only one was found, the label gives its distance from the pointer.
  if (after - before != 0) {
    char label[64];
    const long double us = static_cast<long double>(static_cast<uint32_t>(after - before)) * period * 1000000.0L;
    std::snprintf(label, sizeof label, "%.2Lf us", us);
    // The flags follow the quarter the pointer is in. In the upper left neither bit is set, and
    // the label is moved 24 / w, or 12 pixels, to the right.
    uint32_t flags = cursor.x >= 0 ? 2 : 0;
    double x = cursor.x;
    if (cursor.y <= 0)
      flags |= 8;
    else if (flags == 0)
      x += w > 0 ? 24 / w : 0;
    DrawLabel(text, label, x, cursor.y, flags | 0x200, grey, in);
  }
}

}  // namespace bvpnl
