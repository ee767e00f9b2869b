// Drawing surfaces: a GL context bound to a window (a bvgl::SurfaceHost),
// made current before each frame, presenting finished frames and sharing
// lists and textures with other surfaces of its kind.
//
// Both kinds render on a GL context of their own into a frame target of the
// client size (platform/gl/frametarget.h), which stands for the window's
// frame buffer (frame buffer 0) while the context is current; SwapBuffers
// reads the frame back and hands it to the host to show.
//   GfxWindowGL      the hardware kind (drawing contexts with the hardware
//                    flag); may render with 4 samples a pixel.
//   GfxWindowGLDIB   the software kind, on Mesa's software device.
// Every context of a kind shares lists and textures with the kind's root
// context, so surfaces of one kind always share.
//
// A surface is used on one thread at a time: MakeCurrent on one thread,
// ReleaseCurrent there, then MakeCurrent on the next.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/context/pixelformat.h"
#include "platform/gl/context.h"
#include "platform/gl/frametarget.h"
#include "platform/gl/surfacehost.h"

class GfxContext;

class GfxWindow {
 public:
  // 0: the destructor performs Destroy.
  virtual ~GfxWindow() = default;

  // 1: attaches the surface to `host` and gives it a GL context with a frame
  // target of width x height (made at the first MakeCurrent); true at once
  // when it has a context already, false for a null host.
  virtual bool Create(bvgl::SurfaceHost* host, int width, int height, bool useMultisample) = 0;
  // 2: chooses the pixel format; true when one is set.
  virtual bool ChoosePixelFormat(int width, int height, bool useMultisample) = 0;
  // 3: the frame target follows a new client size (sizes not above 0 change
  // nothing); the context stays.
  virtual void Resize(int width, int height) = 0;
  // 4: makes the surface's context current on the calling thread and loads
  // the drawing context's extensions (once); false when that fails or the
  // surface has no frame target.
  virtual bool MakeCurrent(GfxContext* context) = 0;
  // 5: makes no GL context current on the calling thread.
  virtual void ReleaseCurrent() = 0;
  // 6: presents the frame.
  virtual void SwapBuffers() = 0;
  // 7: shares lists and textures with another surface; false between kinds
  // or while either has no context.
  virtual bool ShareLists(GfxWindow* other) = 0;
  // 8: releases the frame target and the GL context and detaches the host.
  virtual void Destroy() = 0;

  // Requested buffers: 1 double buffering, 2 depth, 4 alpha, 8 stencil; after
  // Create, the buffers the chosen pixel format was asked for.
  uint32_t pixelFlags = 15;
  bool shared = false;
  // Set by the owner when the window's size changed; the owner clears it
  // and calls Resize before the next MakeCurrent.
  bool resizePending = false;
};

// What both kinds share: a GL context of the kind, its frame target and the
// host that shows the frames.
class GfxTargetWindow : public GfxWindow {
 public:
  ~GfxTargetWindow() override;

  bool Create(bvgl::SurfaceHost* host, int width, int height, bool useMultisample) override;
  void Resize(int width, int height) override;
  bool MakeCurrent(GfxContext* context) override;
  void ReleaseCurrent() override;
  void SwapBuffers() override;
  bool ShareLists(GfxWindow* other) override;
  void Destroy() override;

  bool HasContext() const { return glContext != nullptr; }

  // Index and description of the pixel format set, 0 while none is.
  int pixelFormat = 0;
  bvgl::PIXELFORMATDESCRIPTOR pixelFormatDescriptor;

 protected:
  GfxTargetWindow(bvgl::DeviceKind kind, bool multisample) : deviceKind(kind), canMultisample(multisample) {}
  // Chooses the kind's best pixel format for pixelFlags (fewer buffers when
  // none fits) unless one is set.
  bool SelectPixelFormat();

 private:
  // Makes the frame target match the wanted size; the context is current.
  bool UpdateTarget();

  bvgl::DeviceKind deviceKind;
  bool canMultisample;
  bvgl::SurfaceHost* host = nullptr;
  std::unique_ptr<bvgl::GlContext> glContext;
  bvgl::FrameTarget target;
  int targetWidth = 0, targetHeight = 0, targetSamples = 0;
};

class GfxWindowGL : public GfxTargetWindow {
 public:
  GfxWindowGL() : GfxTargetWindow(bvgl::DeviceKind::kHardware, true) {}
  bool ChoosePixelFormat(int width, int height, bool useMultisample) override;
};

class GfxWindowGLDIB : public GfxTargetWindow {
 public:
  GfxWindowGLDIB() : GfxTargetWindow(bvgl::DeviceKind::kSoftware, false) {}
  // The software kind chooses its format when it is created.
  bool ChoosePixelFormat(int, int, bool) override { return true; }
};

// The invisible window of exact client size that serves as the target of
// off-screen rendering: it keeps the last frame presented to it.
class CHiddenWindow : public bvgl::ImageSurfaceHost {
 public:
  // A client area of exactly width x height; false for a size not above 0.
  bool Create(int width, int height);
};

// The GL version of the context current on the calling thread, major x 100
// + minor, read from glGetString(GL_VERSION) once for the process; 0 without
// a current context (asked again at the next call).
int GetGLVersion();
// The parsing: the major number takes the digits met before the first '.'
// (other characters skipped) and ends at '.', a blank or the end; after the
// dots the minor number takes the digits up to the next '.', blank or end.
// "4.6.0 NVIDIA" is 406, "3.10" is 310, "2.1 " is 201, "OpenGL ES 3.2" is 0.
int ParseGLVersion(const char* text);
// Forgets the cached version (for tests).
void ResetGLVersionCache();
