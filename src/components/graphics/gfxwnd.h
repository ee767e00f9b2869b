// What the component manager needs of a panel view window: the view draws
// itself through BvCmpntMan's graphics (ManagerGfx::RenderView), may take
// over any drawing step, and is asked to repaint when its layer changed.
//
// The window is the surface host of its view context: frames drawn into the
// window's own surface are presented to it. A window that cannot carry a
// surface gets its picture by read-back instead: 512 x 512 tiles land in
// its client image, which is then presented the same way.
//
// A window that took a context (ManagerGfx::GetViewCtxt) gives it back
// (ReleaseViewCtxt) before it is destroyed: the graphics task asks the
// windows of its slots whether they are shown.
#pragma once

#include <cstdint>

#include "graphics/context/surface.h"
#include "platform/gfx/bitmap.h"
#include "platform/gl/surfacehost.h"

class BvCmpntGfxCtxt;
class CBvArchive;
class GfxContext;

class CGfxWnd : public bvgl::SurfaceHost {
 public:
  static constexpr int kHiddenSize = 64;

  CGfxWnd();
  ~CGfxWnd() override = default;
  CGfxWnd(const CGfxWnd&) = delete;
  CGfxWnd& operator=(const CGfxWnd&) = delete;

  virtual void SerializeSettings(CBvArchive& /*archive*/) {}
  // What the view built for its context is to be built again at the next
  // frame (after its context was rebound, or a project was loaded).
  virtual void OnContextReset() {}
  // Called after the view's context moved to the hidden window.
  virtual void OnContextRetarget() {}
  // Step 1 to 8 of a frame, drawn on `gc` (step 0 comes between frames,
  // with no surface current); false lets the manager draw the step.
  virtual bool Render(GfxContext& /*gc*/, BvCmpntGfxCtxt* /*context*/, int /*step*/) { return false; }
  // Asks for a repaint soon (any thread).
  virtual void RequestRepaint() = 0;
  virtual int32_t GetLayer() const = 0;
  virtual bool IsShown() const = 0;
  // False when the window cannot carry a drawing surface of its own: the
  // frame is then drawn on the hidden window and read back.
  virtual bool CanHostSurface() const { return true; }

  // The hidden window that carries the view's surface when the window
  // cannot; its size follows the client size while it does.
  CHiddenWindow& HiddenWindow() { return hidden_; }
  // The picture assembled from read-back tiles (client size, 32 bits a
  // pixel, top-down).
  bvgfx::CImage& ClientImage() { return clientImage_; }

 private:
  CHiddenWindow hidden_;
  bvgfx::CImage clientImage_;
};
