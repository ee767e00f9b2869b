// The drawing-context interface through which all 3D drawing goes: 91
// operations modelled on OpenGL 1.x, with double-precision numbers and
// OpenGL enumerant values passed through unchanged as 32-bit integers.
//
// Two implementations: GfxContextImmediate (immediate.h) draws on the GL
// context current on the calling thread; GfxContextBuffered (buffered.h)
// is a recorded list that an immediate context creates and replays. Both
// derive from GfxContextBase (contextbase.h), which holds what they share.
//
// The contexts hold no locks. Every operation acts on the GL context current
// on the calling thread: the caller makes the wanted surface current first
// (surface.h) and serialises the use of one context between threads.
//
// There is no program-wide context: the component manager's graphics own
// the one the program draws with, and every function that draws takes the
// context it draws on as its first parameter. An object that keeps GL
// objects (a texture, a shape list, a text renderer, the shared graphics
// state) keeps the context it made them on and frees them there; that
// context outlives it.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/context/glops.h"
#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"
#include "platform/gl/gldefs.h"

namespace bvgfx {
class CImage;
}

class GfxContextBuffered;
class GfxContextImmediate;
class GfxModelExport;
class GfxWindow;

// The state an immediate context shares with all its recorded lists: the
// depth offset and the enable count of every GL capability.
struct GfxSharedState {
  static constexpr int kCapabilities = 65536;

  double depthOffset = 0;
  std::array<int32_t, kCapabilities> enableCount{};
};

class GfxContext {
 public:
  // 0
  virtual ~GfxContext();

  // 1-7
  virtual int GetError() = 0;
  virtual GfxWindow* CreateGfxWindow() = 0;
  virtual void InitState(double fogEnd) = 0;
  virtual GfxSharedState* GetStateBlock() = 0;
  virtual void LoadExtensions() = 0;
  virtual bool HasActiveTexture() = 0;
  virtual bool HasFramebuffers() = 0;

  // 8-17: on a list, these act on the context that created it.
  virtual void Flush() = 0;
  virtual void ReadBuffer(int mode) = 0;
  virtual void ReadPixels(int x, int y, int width, int height, int format, void* pixels) = 0;
  virtual int GenList() = 0;
  virtual void DeleteList(int id) = 0;
  virtual void NewList(int id) = 0;
  virtual void EndList() = 0;
  virtual void ReplayList(int id) = 0;
  virtual bool IsRecording() = 0;
  virtual void ExportList(int id, GfxModelExport* exporter) = 0;

  // 18-25: textures, frame buffers and read-back, always on OpenGL directly.
  virtual int CreateFramebuffer(int texture) = 0;
  virtual void DeleteFramebuffer(int framebuffer) = 0;
  virtual int CreateTexture(bool repeat, bool linearMagnify) = 0;
  virtual int TexImage2D(int texture, int width, int height, const void* pixels, int format,
                         int internalFormat) = 0;
  virtual int TexImage2DEx(int texture, const bvgfx::CImage& image, int format, int internalFormat) = 0;
  virtual void DeleteTexture(int texture) = 0;
  virtual void CopyTexSubImage2D(int texture, int xOffset, int yOffset, int x, int y, int width, int height) = 0;
  virtual void CopyTexSubImage2DAt(int texture, int width, int height) = 0;

  // 26-71: GL state, drawn at once by an immediate context, recorded by a
  // list: one line each in glops.h, in op-code order.
#define GFX_DECLARE_OP(Op, Operation, Result, Params, ...) virtual Result Operation Params = 0;
#define GFX_DECLARE_CODE(...)
  GFX_GL_OPERATIONS(GFX_DECLARE_OP, GFX_DECLARE_CODE)
#undef GFX_DECLARE_OP
#undef GFX_DECLARE_CODE
  // SetClearColor of each byte / 255 (in single precision) and alpha 1.
  virtual void SetClearColorRGB(unsigned red, unsigned green, unsigned blue) = 0;

  // 72-86: batches of vertices (contextbase.h).
  virtual void DrawArrays(int mode, const CPoint3D* vertices, const CPoint4D* colours, const CPoint3D* normals,
                          int count) = 0;
  virtual void Begin(int mode) = 0;
  virtual void End() = 0;
  virtual void Color4dv(const CPoint4D& rgba) = 0;
  virtual void Color3dv(const CPoint3D& rgb) = 0;
  virtual void Color3dvB(const CPoint3D& rgb) = 0;
  virtual void Color3d(double red, double green, double blue) = 0;
  virtual void ColorPacked(unsigned value) = 0;
  // The colour ColorPacked sets: red, green and blue bytes from the lowest
  // up, transparency (255 - alpha) in the top byte.
  static CPoint4D UnpackColour(unsigned value) {
    return CPoint4D((value & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, ((value >> 16) & 0xFF) / 255.0,
                    (255 - (value >> 24)) / 255.0);
  }
  virtual void Color3ub(unsigned red, unsigned green, unsigned blue) = 0;
  virtual void Normal3dv(const CPoint3D& n) = 0;
  virtual void Normal3d(double x, double y, double z) = 0;
  virtual void TexCoord2dv(const CPoint2D& t) = 0;
  virtual void TexCoord2d(double u, double v) = 0;
  virtual void Vertex3dv(const CPoint3D& p) = 0;
  virtual void Vertex3d(double x, double y, double z) = 0;

  // 87-90: the op list.
  virtual void Replay() = 0;
  virtual void ExportToModel(GfxModelExport* exporter) = 0;
  virtual void Reset() = 0;
  virtual GfxContextBuffered* CreateBuffered() = 0;

  // The immediate context for a renderer name (the option GfxEngine):
  // "glhw", exactly so written, draws on hardware surfaces; any other name
  // ("glsw" among them, or null) on software ones.
  static GfxContextImmediate* Create(const char* renderer);
};
