/*
 * Builds an off-screen GL target from renderbuffers and copies its finished image into system
 * memory. Creation empties the target, checks the size against the context, allocates storage and
 * then assembles the frame buffers; if one is incomplete, the ordinary release path undoes it all.
 * A multisampled target also carries a single-sampled frame buffer, which a blit fills when pixels
 * are read. Object names double as state: zero means absent, and the drawing frame buffer's name
 * decides whether binding and reading do anything.
 */
#include "platform/gl/frametarget.h"

#include <algorithm>

#include "platform/gl/glapi.h"

namespace bvgl {
namespace {

// Leaves the new renderbuffer bound; Create unbinds it once all storage is allocated.
GLuint MakeRenderbuffer(const GlApi& gl, GLenum format, int width, int height, int samples) {
  GLuint name = 0;
  gl.GenRenderbuffers(1, &name);
  gl.BindRenderbuffer(GL_RENDERBUFFER, name);
  if (samples > 1) {
    gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
  } else {
    gl.RenderbufferStorage(GL_RENDERBUFFER, format, width, height);
  }
  return name;
}

// Makes a frame buffer of the renderbuffers and leaves it bound; 0 when it
// is incomplete (it is deleted then).
GLuint MakeFramebuffer(const GlApi& gl, GLuint colour, GLuint depth_stencil) {
  GLuint name = 0;
  gl.GenFramebuffers(1, &name);
  if (name == 0) return 0;
  gl.BindFramebuffer(GL_FRAMEBUFFER, name);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  // The resolve frame buffer passes 0 here, since only colour is blitted into it.
  if (depth_stencil != 0) {
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
  }
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    gl.DeleteFramebuffers(1, &name);
    return 0;
  }
  return name;
}

}  // namespace

bool FrameTarget::Create(int width, int height, int samples) {
  // Remaking starts from empty, so the early failures below leave no old objects or sizes behind.
  Release();
  if (width <= 0 || height <= 0) return false;
  const GlApi& gl = Gl();
  GLint max_size = 0;
  gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
  if (width > max_size || height > max_size) return false;
  int count = 0;
  if (samples > 1) {
    GLint max_samples = 0;
    gl.GetIntegerv(GL_MAX_SAMPLES, &max_samples);
    // With a limit of 4, a request for 8 gives 4 and a request for 2 stays 2; a limit of 1 gives
    // 1, which the next line turns into 0, a plain target.
    count = std::min(samples, static_cast<int>(max_samples));
    if (count < 2) count = 0;
  }
  colour_ = MakeRenderbuffer(gl, GL_RGBA8, width, height, count);
  depth_stencil_ = MakeRenderbuffer(gl, GL_DEPTH24_STENCIL8, width, height, count);
  if (count > 0) {
    resolve_colour_ = MakeRenderbuffer(gl, GL_RGBA8, width, height, 0);
    resolve_framebuffer_ = MakeFramebuffer(gl, resolve_colour_, 0);
  }
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  // Made after the resolve frame buffer because each one stays bound when made, and this is the
  // one to draw into.
  framebuffer_ = MakeFramebuffer(gl, colour_, depth_stencil_);
  if (framebuffer_ == 0 || (count > 0 && resolve_framebuffer_ == 0)) {
    Release();
    return false;
  }
  gl.Viewport(0, 0, width, height);
  width_ = width;
  height_ = height;
  samples_ = count;
  return true;
}

void FrameTarget::Release() {
  // An empty target makes no GL call, so releasing it needs no current context.
  if (framebuffer_ != 0 || colour_ != 0 || depth_stencil_ != 0 || resolve_framebuffer_ != 0 ||
      resolve_colour_ != 0) {
    const GlApi& gl = Gl();
    const GLuint framebuffers[] = {framebuffer_, resolve_framebuffer_};
    const GLuint renderbuffers[] = {colour_, depth_stencil_, resolve_colour_};
    for (GLuint name : framebuffers) {
      if (name != 0) gl.DeleteFramebuffers(1, &name);
    }
    for (GLuint name : renderbuffers) {
      if (name != 0) gl.DeleteRenderbuffers(1, &name);
    }
  }
  Abandon();
}

void FrameTarget::Abandon() {
  framebuffer_ = colour_ = depth_stencil_ = resolve_framebuffer_ = resolve_colour_ = 0;
  width_ = height_ = samples_ = 0;
}

void FrameTarget::Bind() const {
  if (framebuffer_ != 0) Gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

bool FrameTarget::ReadPixels(bvgfx::CImage& image) const {
  if (framebuffer_ == 0 || !image.Create(width_, -height_, 32)) return false;
  const GlApi& gl = Gl();
  GLuint source = framebuffer_;
  // glReadPixels cannot read a multisampled frame buffer, so the samples are first blitted, at
  // equal size, into the resolve buffer.
  if (resolve_framebuffer_ != 0) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_framebuffer_);
    gl.BlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    source = resolve_framebuffer_;
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
  gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  // Rows are width * 4 bytes, already a multiple of 4, so they are packed with no padding, as the
  // row swap below assumes.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  uint8_t* bits = image.GetBits();
  gl.ReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, bits);
  // OpenGL gives the bottom row first.
  const size_t row = static_cast<size_t>(width_) * 4;
  // With 3 rows, rows 0 and 2 trade places and row 1 stays; a single row is left alone.
  for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(bits + row * top, bits + row * (top + 1), bits + row * bottom);
  }
  image.SetHasAlphaChannel(true);
  // Reading may have split the read and draw bindings; this puts both back on the target.
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  return true;
}

}  // namespace bvgl
