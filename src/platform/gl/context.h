// OpenGL contexts with no display: EGL on Mesa's surfaceless platform (or,
// for the software kind, Mesa's software device), drawing into frame-buffer
// objects (platform/gl/frametarget.h).
//
// Each kind has one root context, made when the kind is first used; every
// other context of the kind shares its lists, textures and buffers with the
// root from its creation, and so with every other context of the kind.
// Frame-buffer objects are never shared: each context makes its own.
//
// Contexts are compatibility contexts of desktop OpenGL (no profile is asked
// for), so the fixed-function calls of OpenGL 1.x work on them. A context is
// current on one thread at a time; threads take turns by releasing it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gl/gldefs.h"

namespace bvgl {

// Hardware: the surfaceless platform, on the machine's GPU when it has one.
// Software: Mesa's software device, else the surfaceless platform.
enum class DeviceKind { kHardware, kSoftware };

// Pixel formats, described in the terms of a window system's pixel-format
// descriptor so that one scoring chooses among them.
constexpr uint32_t PFD_DOUBLEBUFFER = 0x00000001;
constexpr uint32_t PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr uint32_t PFD_DRAW_TO_BITMAP = 0x00000008;
constexpr uint32_t PFD_SUPPORT_OPENGL = 0x00000020;
constexpr uint32_t PFD_GENERIC_FORMAT = 0x00000040;
constexpr uint32_t PFD_NEED_PALETTE = 0x00000080;
constexpr uint32_t PFD_GENERIC_ACCELERATED = 0x00001000;
constexpr uint8_t PFD_TYPE_RGBA = 0;
constexpr uint8_t PFD_TYPE_COLORINDEX = 1;

struct PIXELFORMATDESCRIPTOR {
  uint32_t dwFlags = 0;
  uint8_t iPixelType = PFD_TYPE_RGBA;
  uint8_t cColorBits = 0;
  uint8_t cRedBits = 0, cRedShift = 0;
  uint8_t cGreenBits = 0, cGreenShift = 0;
  uint8_t cBlueBits = 0, cBlueShift = 0;
  uint8_t cAlphaBits = 0;
  uint8_t cDepthBits = 0;
  uint8_t cStencilBits = 0;
};

// One pixel format of a kind's display: its index (the EGL config id) and
// its description. An EGL config is described so:
//   PFD_SUPPORT_OPENGL   the config renders desktop OpenGL;
//   PFD_DRAW_TO_WINDOW   it can back a context that draws into frame targets
//                        (a pbuffer config, or any where no surface is needed);
//   PFD_DOUBLEBUFFER     it has window surfaces (none on a display-less device);
//   PFD_GENERIC_FORMAT   EGL marks it slow;
//   colour type RGBA for RGB buffers, the colour bits those of red, green and
//   blue, laid out blue lowest.
struct PixelFormat {
  int index = 0;
  PIXELFORMATDESCRIPTOR descriptor;
};

// The pixel formats of the kind's display in EGL's order; empty when the
// display cannot be opened.
std::vector<PixelFormat> DescribePixelFormats(DeviceKind kind);

class GlContext {
 public:
  // A context of `kind` with pixel format `index`, sharing with the kind's
  // root context. Null when the display, the format or the context fails.
  static std::unique_ptr<GlContext> Create(DeviceKind kind, int index);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  DeviceKind kind() const { return kind_; }

  // Makes the context current on the calling thread (with no surface, or its
  // own 1 x 1 pbuffer where the display cannot do without). False when EGL
  // refuses, for instance while the context is current on another thread.
  bool MakeCurrent();
  // Makes no context current on the calling thread.
  static void ReleaseCurrent();
  // The context made current on the calling thread through this class.
  static GlContext* Current();

  // Contexts of one kind share lists and textures (through the root).
  bool SharesObjectsWith(const GlContext& other) const { return kind_ == other.kind_; }

  // The frame buffer that stands for frame buffer 0 while this context is
  // current (the drawing surface's frame target); 0 for none.
  void SetWindowFramebuffer(GLuint framebuffer) { window_framebuffer_ = framebuffer; }
  GLuint window_framebuffer() const { return window_framebuffer_; }

 private:
  GlContext() = default;

  DeviceKind kind_ = DeviceKind::kHardware;
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;  // the 1 x 1 pbuffer, where one is needed
  GLuint window_framebuffer_ = 0;
};

}  // namespace bvgl
