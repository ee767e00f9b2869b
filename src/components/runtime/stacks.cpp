/*
 * Records drawing calls as command nodes in a target component's graphics tree instead of painting
 * them. DrawBegin pushes a target node and a state node on the calling component's stack, and the
 * later calls work on the top entry. Pen width, font and text scale wait in the state node until a
 * point, line or text command copies them. Without an open drawing those calls do nothing yet
 * still return true; false means a missing component or, for DrawCreate and DrawDelete, a missing
 * shape. The file also holds a guard for timed lock attempts.
 */
#include "components/runtime/stacks.h"

#include <cmath>

#include "base/lock/timedlock.h"
#include "components/model/cmpnt.h"
#include "graphics/cmpnt/gfxcmd.h"

namespace {

// The current drawing of the calling component: its target and state
// nodes, or null when none is open.
BvCmpntRuntimeStacks::GfxObject Current(BvCmpnt* c) {
  const BvCmpntRuntimeStacks* stacks = c->GetRuntimeStacks();
  return stacks ? stacks->TopGfxObject() : BvCmpntRuntimeStacks::GfxObject{};
}

void Invalidate(BvCmpnt* component) {
  if (component && component->Host()) component->Host()->InvalidateSubtree(component);
}

// Whether the drawing area of the target node is monochrome: its newest
// drawing-area command says so.
bool IsMonochrome(const BvCmpntGfxNode* target) {
  // Each area command overwrites the answer, so the last one in the list decides; without one the
  // target counts as coloured. A lineWidth of 0 is the monochrome mark that DrawCreate writes.
  bool monochrome = false;
  for (const BvCmpntGfxNode* n = target->firstChild; n; n = n->next)
    if (n->kind == BvCmpntRuntimeStacks::kCreateArea) monochrome = n->lineWidth == 0;
  return monochrome;
}

BvCmpntGfxNode* Append(BvCmpntGfxNode* target, uint32_t kind, const CPoint3D& at, const CPoint3D& scale) {
  return target->AddTransformCmd(nullptr, kind, at, scale);
}

}  // namespace

void BvCmpntRuntimeStacks::PushGfxObject(BvCmpnt* component, BvCmpntGfxNode* target, BvCmpntGfxNode* state) {
  // An incomplete pair is still pushed, as an empty entry, so one push always matches one pop and
  // an outer drawing stays hidden meanwhile. Target and state are thus both set or both null,
  // which is why the other methods test only the target.
  if (!target || !state)
    drawing_.push_back(GfxObject{});
  else
    drawing_.push_back(GfxObject{component, target, state});
}

bool BvCmpntRuntimeStacks::PopGfxObject() {
  if (drawing_.empty()) return false;
  drawing_.pop_back();
  return true;
}

bool BvCmpntRuntimeStacks::DrawCreate(BvCmpnt* c, BvCmpnt* target, int32_t width, int32_t height,
                                      bool monochrome, uint32_t fill) {
  if (!c || !target) return false;
  BvCmpntGfxNode* shape = target->GetShapeGfx();
  if (!shape) return false;
  BvCmpntGfxNode* area = shape->AddCmd(nullptr, kCreateArea);
  if (!area) return true;
  // The general node fields are reused here: vector carries the area's size and lineWidth the
  // monochrome flag.
  area->vector = CPoint3D(double(width), double(height), 0.0);
  area->lineWidth = monochrome ? 0.0 : 1.0;
  // Red is the lowest byte, and the top byte is transparency, hence the subtraction: 0x800000FF
  // gives red 1, green 0, blue 0 and alpha 1 - 128/255, about 0.5.
  area->fillColour = CPoint4D(double(fill & 0xFF) / 255.0, double((fill >> 8) & 0xFF) / 255.0,
                              double((fill >> 16) & 0xFF) / 255.0, 1.0 - double(fill >> 24) / 255.0);
  Invalidate(target);
  return true;
}

bool BvCmpntRuntimeStacks::DrawDelete(BvCmpnt* c, BvCmpnt* target) {
  if (!c || !target) return false;
  BvCmpntGfxNode* shape = target->GetShapeGfx();
  if (!shape) return false;
  if (shape->AddCmd(nullptr, kDeleteArea)) Invalidate(target);
  return true;
}

bool BvCmpntRuntimeStacks::DrawBegin(BvCmpnt* c, BvCmpnt* target) {
  if (!c) return false;
  BvCmpntRuntimeStacks& stacks = c->RuntimeStacks();
  if (target)
    stacks.PushGfxObject(target, target->GetShapeGfx(), target->PenTree());
  else
    stacks.PushGfxObject(nullptr, nullptr, nullptr);
  return true;
}

bool BvCmpntRuntimeStacks::DrawEnd(BvCmpnt* c) {
  if (!c) return false;
  const GfxObject top = Current(c);
  // The point, line, text and shape methods request no redraw themselves; it is requested here for
  // the whole drawing.
  if (top.target && top.target->AddCmd(nullptr, kEndDrawing)) Invalidate(top.component);
  return true;
}

bool BvCmpntRuntimeStacks::Clear(BvCmpnt* c) {
  if (!c) return false;
  if (const GfxObject top = Current(c); top.target) top.target->AddCmd(nullptr, kClear);
  return true;
}

bool BvCmpntRuntimeStacks::SetColour(BvCmpnt* c, unsigned red, unsigned green, unsigned blue, unsigned alpha) {
  if (!c) return false;
  const GfxObject top = Current(c);
  if (!top.target) return true;
  if (IsMonochrome(top.target)) {
    // Weighted brightness, rounded down: pure red 255 gives 76.245, so all three channels become
    // 76. Alpha is kept.
    const unsigned grey = unsigned(std::floor(0.299 * red + 0.587 * green + 0.114 * blue));
    red = green = blue = grey;
  }
  top.target->SetCurrentColour(red, green, blue, alpha);
  return true;
}

bool BvCmpntRuntimeStacks::SetColourWord(BvCmpnt* c, uint32_t colour) {
  // The top byte is inverted into alpha: 0x00FF8040 becomes red 64, green 128, blue 255, alpha
  // 255.
  return SetColour(c, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, 255 - (colour >> 24));
}

bool BvCmpntRuntimeStacks::SetLineThickness(BvCmpnt* c, double thickness) {
  if (!c) return false;
  if (const GfxObject top = Current(c); top.target) top.state->lineWidth = thickness;
  return true;
}

bool BvCmpntRuntimeStacks::SetTextFont(BvCmpnt* c, const std::string& font) {
  if (!c) return false;
  if (const GfxObject top = Current(c); top.target) top.state->text = font;
  return true;
}

bool BvCmpntRuntimeStacks::SetTextScale(BvCmpnt* c, double x, double y) {
  if (!c) return false;
  if (const GfxObject top = Current(c); top.target) top.state->textSize = CPoint2D(x, y);
  return true;
}

bool BvCmpntRuntimeStacks::DrawPoint(BvCmpnt* c, double x, double y) {
  if (!c) return false;
  const GfxObject top = Current(c);
  if (!top.target) return true;
  if (BvCmpntGfxNode* n = Append(top.target, kPoint, CPoint3D(x, y, 0), CPoint3D(1, 1, 1)))
    n->lineWidth = top.state->lineWidth;
  return true;
}

bool BvCmpntRuntimeStacks::DrawLine(BvCmpnt* c, double x1, double y1, double x2, double y2, bool smooth) {
  if (!c) return false;
  const GfxObject top = Current(c);
  if (!top.target) return true;
  if (BvCmpntGfxNode* n = Append(top.target, smooth ? kSmoothLine : kLine, CPoint3D(x1, y1, 0), CPoint3D(1, 1, 1))) {
    // The end point is stored relative to the start: a line from (10, 10) to (40, 50) has the
    // vector (30, 40).
    n->vector = CPoint3D(x2 - x1, y2 - y1, 0);
    n->lineWidth = top.state->lineWidth;
  }
  return true;
}

bool BvCmpntRuntimeStacks::DrawText(BvCmpnt* c, double x, double y, const std::string& text, int32_t alignment) {
  if (!c) return false;
  const GfxObject top = Current(c);
  if (!top.target) return true;
  // The default is written to the state node, so it also holds for later texts until SetTextFont
  // changes it.
  if (top.state->text.empty()) top.state->text = "Arial";
  const CPoint2D scale = top.state->textSize;
  if (BvCmpntGfxNode* n = Append(top.target, kText, CPoint3D(x, y, 0), CPoint3D(scale.x, scale.y, 1))) {
    // Font and text share one field, split by a bar, as in "Arial|Hello".
    n->text = top.state->text + "|" + text;
    n->align = alignment;
    // The fill colour must be saved as the line colour before the next line overwrites it with -1,
    // which is outside the 0 to 1 range of real colours.
    n->lineColour = n->fillColour;
    n->fillColour = CPoint4D(-1, -1, -1, -1);
  }
  return true;
}

bool BvCmpntRuntimeStacks::DrawCircle(BvCmpnt* c, double x, double y, double radiusX, double radiusY) {
  // Tested before the component, so a tiny radius returns true even when c is null.
  if (radiusX <= 0.01 || radiusY <= 0.01) return true;
  if (!c) return false;
  if (const GfxObject top = Current(c); top.target)
    Append(top.target, kEllipse, CPoint3D(x, y, 0), CPoint3D(radiusX, radiusY, 0));
  return true;
}

bool BvCmpntRuntimeStacks::DrawRect(BvCmpnt* c, double x1, double y1, double z1, double x2, double y2) {
  // Corners must be in ascending order; swapped, equal or NaN coordinates draw nothing and return
  // true.
  if (!(x1 < x2 && y1 < y2)) return true;
  if (!c) return false;
  if (const GfxObject top = Current(c); top.target)
    Append(top.target, kRectangle, CPoint3D((x1 + x2) / 2, (y1 + y2) / 2, z1 / 2), CPoint3D(x2 - x1, y2 - y1, -z1));
  return true;
}

bool BvCmpntRuntimeStacks::SetShapeImage(BvCmpnt* c, BvCmpnt* source) {
  if (!c) return false;
  const GfxObject top = Current(c);
  // The image goes to the command added last, so this call must directly follow the shape it is
  // meant for. A null source, or one without a shape, resets the texture.
  if (!top.target || !top.target->LastChild()) return true;
  const BvCmpntGfxNode* image = source ? source->GetShapeGfx() : nullptr;
  if (image)
    top.target->LastChild()->texture.Assign(image->texture);
  else
    top.target->LastChild()->texture.Assign(BvCmpntGfxTexture());
  return true;
}

TimedLockTryGuard::TimedLockTryGuard(TimedLock& lock, uint32_t timeoutMs)
    : lock_(lock), entered_(lock.TryEnter(timeoutMs)) {}

TimedLockTryGuard::~TimedLockTryGuard() {
  // After a failed attempt there is no hold to release, so unlocking would not be matched by an
  // entry.
  if (entered_) lock_.Unlock();
}
