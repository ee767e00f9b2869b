#include "controls/memdc.h"

#include <algorithm>

namespace bvctl {

using bvui::gdi::Bitmap;
using bvui::gdi::DC;

namespace {
RECT RectOf(DC* target, const RECT* rect) { return rect ? *rect : target->GetClipBox(); }
}  // namespace

KMemDC::KMemDC(DC* target, const RECT* rect) : KMemDC(target, RectOf(target, rect), !target->IsPrinting()) {}

namespace detail {
MemDCStore::MemDCStore(const RECT& rect, bool memory) {
  if (!memory) return;
  // A bitmap as large as the rectangle; an empty rectangle still gets a
  // pixel, so that the context can be drawn on, and copies nothing back.
  offscreen =
      std::make_unique<Offscreen>(Bitmap::Colour(std::max(rect.Width(), 1), std::max(rect.Height(), 1)));
  // Drawing at the target's coordinates lands on the matching pixels.
  offscreen->painter.translate(-rect.left, -rect.top);
}
}  // namespace detail

KMemDC::KMemDC(DC* target, const RECT& rect, bool memory)
    : MemDCStore(rect, memory),
      DC(memory ? offscreen->painter : target->Painter(), memory ? &offscreen->bitmap.Image() : nullptr),
      target_(target),
      rect_(rect),
      memory_(memory) {
  if (!memory_) SetPrinting(true);
  // Every painting starts from the same plain fill.
  SetBkColor(kFill);
  FillSolidRect(rect_, kFill);
}

KMemDC::~KMemDC() {
  if (memory_) {
    // Drawing state off the bitmap's painter before its picture is read.
    Release();
    if (!rect_.IsEmpty())
      target_->BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), *this, 0, 0, bvui::gdi::SRCCOPY);
  }
  // The base gives the painter back; in printing mode it is the job's,
  // which lives on.
}

}  // namespace bvctl
