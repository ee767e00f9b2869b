// Where a drawing surface shows its frames: a window of the interface layer,
// or, headless, an image kept in memory.
//
// A drawing surface renders off-screen and hands each finished frame to its
// host as a top-down 32-bit image; the host shows it. The host tells the
// surface its client size, which the surface's frame target follows.
#pragma once

#include <mutex>

#include "platform/gfx/bitmap.h"

namespace bvgl {

struct ClientSize {
  int width = 0;
  int height = 0;
};

class SurfaceHost {
 public:
  virtual ~SurfaceHost() = default;
  // The size in pixels of the area the frames fill.
  virtual ClientSize GetClientSize() const = 0;
  // Shows a finished frame (top-down, 32 bits a pixel). Called on the thread
  // that draws; the frame is valid for the call only.
  virtual void Present(const bvgfx::CImage& frame) = 0;
};

// The headless host: a client size set by its owner, and the last frame
// presented, which any thread may read.
class ImageSurfaceHost : public SurfaceHost {
 public:
  ImageSurfaceHost() = default;
  ImageSurfaceHost(int width, int height) : size_{width, height} {}

  void SetClientSize(int width, int height);
  ClientSize GetClientSize() const override;
  void Present(const bvgfx::CImage& frame) override;

  // A copy of the last frame presented (empty before the first), and how
  // many frames were presented.
  bvgfx::CImage LastFrame() const;
  int PresentCount() const;

 private:
  mutable std::mutex mutex_;
  ClientSize size_;
  bvgfx::CImage frame_;
  int presented_ = 0;
};

}  // namespace bvgl
