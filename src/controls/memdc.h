// A scope-bound context for painting without flicker: made over the real
// context of a paint handler and a rectangle, it takes every drawing into a
// bitmap of its own and copies the finished picture to the real context in
// one transfer when it goes out of scope. Over a print job no bitmap is
// used and drawing goes straight to the job.
//
//   bvui::gdi::PaintDC dc(*this);
//   {
//     KMemDC memory(&dc, &client);
//     memory.FillSolidRect(...);             // or a Graphics on memory.Painter()
//   }                                        // the picture shows here
#pragma once

#include <memory>
#include <optional>

#include "ui/gdi/gdi.h"

namespace bvctl {

namespace detail {
// The bitmap a memory-mode KMemDC paints on; it is made before the context
// that paints on it, and so is a base listed first.
struct MemDCStore {
  MemDCStore(const RECT& rect, bool memory);
  struct Offscreen {
    explicit Offscreen(bvui::gdi::Bitmap b) : bitmap(std::move(b)), painter(&bitmap.Image()) {}
    bvui::gdi::Bitmap bitmap;
    QPainter painter;
  };
  std::unique_ptr<Offscreen> offscreen;
};
}  // namespace detail

class KMemDC : private detail::MemDCStore, public bvui::gdi::DC {
 public:
  // The fill every painting starts from (red 236, green 233, blue 216).
  static constexpr bvui::gdi::COLORREF kFill = bvui::gdi::RGB(236, 233, 216);

  // `rect` null: the target's clip box. The rectangle is in the target's
  // coordinates, and so is all drawing on this context.
  explicit KMemDC(bvui::gdi::DC* target, const RECT* rect = nullptr);
  ~KMemDC() override;

  // True while drawing goes to the bitmap (the target is not printing).
  bool MemoryMode() const { return memory_; }
  const RECT& TargetRect() const { return rect_; }
  // The bitmap of memory mode (null when printing).
  const bvui::gdi::Bitmap* OffscreenBitmap() const { return offscreen ? &offscreen->bitmap : nullptr; }

 private:
  KMemDC(bvui::gdi::DC* target, const RECT& rect, bool memory);

  bvui::gdi::DC* target_;
  RECT rect_;
  bool memory_;
};

}  // namespace bvctl
