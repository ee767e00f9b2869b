// A frame-buffer object of exact size that a drawing surface renders into:
// RGBA8 colour with a 24-bit depth and 8-bit stencil buffer, optionally
// multisampled and then resolved into a plain colour buffer by a blit. The
// finished frame is read back as a top-down 32-bit image.
//
// Every operation acts on the GL context current on the calling thread,
// which must be the one the target was made on (frame-buffer objects belong
// to one context). The calls go through the dispatch table (glapi.h).
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gl/gldefs.h"

namespace bvgl {

class FrameTarget {
 public:
  FrameTarget() = default;
  // Frees nothing: call Release with the context current first.
  ~FrameTarget() = default;
  FrameTarget(const FrameTarget&) = delete;
  FrameTarget& operator=(const FrameTarget&) = delete;

  // Makes (or remakes) the target at width x height with `samples` samples a
  // pixel (0 or 1: none; more: as many as the context offers, at most
  // `samples`) and leaves it bound for drawing, with the viewport covering
  // it, as a new window's context starts. False, with nothing made,
  // for a size not above 0 or beyond the context's limits, or when the
  // frame buffer is incomplete.
  bool Create(int width, int height, int samples);
  // Deletes the GL objects; the target is empty afterwards.
  void Release();
  // Forgets the GL objects without deleting them, for a target whose
  // context is gone; the target is empty afterwards.
  void Abandon();
  bool IsCreated() const { return framebuffer_ != 0; }

  int width() const { return width_; }
  int height() const { return height_; }
  int samples() const { return samples_; }
  // The frame buffer drawn into.
  GLuint framebuffer() const { return framebuffer_; }

  // Binds the target for drawing and reading.
  void Bind() const;
  // Reads the frame into `image` as a top-down 32-bit image of the target's
  // size (blue, green, red, alpha in memory), resolving the samples first;
  // the target stays bound. False when the target is empty.
  bool ReadPixels(bvgfx::CImage& image) const;

 private:
  int width_ = 0, height_ = 0, samples_ = 0;
  GLuint framebuffer_ = 0;
  GLuint colour_ = 0, depth_stencil_ = 0;  // renderbuffers of framebuffer_
  GLuint resolve_framebuffer_ = 0, resolve_colour_ = 0;  // when multisampled
};

}  // namespace bvgl
