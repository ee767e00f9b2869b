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
#pragma once

#include <array>
#include <cstdint>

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
  // list.
  virtual void TexParameterf(int name, double value) = 0;
  virtual void TexParameteri(int name, int value) = 0;
  virtual void TexEnvf(int name, double value) = 0;
  virtual void TexEnvi(int name, int value) = 0;
  virtual void TexGenfv(int coord, int name, const CPoint4D& plane) = 0;
  virtual void TexGeni(int coord, int name, int value) = 0;
  virtual bool ActiveTexture(int unit) = 0;
  virtual void StencilFunc(int func, int ref, int mask) = 0;
  virtual void StencilOp(int fail, int zFail, int zPass) = 0;
  virtual void ColorMask(bool red, bool green, bool blue, bool alpha) = 0;
  virtual void DepthMask(bool write) = 0;
  virtual void DepthFunc(int func) = 0;
  virtual void Viewport(int width, int height) = 0;
  virtual void PushMatrix() = 0;
  virtual void PopMatrix() = 0;
  virtual void LoadMatrixd(const CMatrix4D& m) = 0;
  virtual void MultMatrixd(const CMatrix4D& m) = 0;
  virtual void LoadIdentity() = 0;
  virtual void MatrixMode(int mode) = 0;
  virtual void SetClearColorRGB(unsigned red, unsigned green, unsigned blue) = 0;
  virtual void SetClearColor(const CPoint4D& rgba) = 0;
  virtual void Clear(int mask) = 0;
  virtual void Enable(int capability) = 0;
  virtual void Disable(int capability) = 0;
  virtual void EnableCounted(int capability) = 0;
  virtual void DisableCounted(int capability) = 0;
  virtual void FrontFace(int mode) = 0;
  virtual void BlendFunc(int source, int destination) = 0;
  virtual void CullFace(int mode) = 0;
  virtual void ShadeModel(int mode) = 0;
  virtual void AlphaFunc(double reference) = 0;
  virtual void SetDepthOffset(double offset) = 0;
  virtual void AddDepthOffset(double delta) = 0;
  virtual void LogicOp(int op) = 0;
  virtual void PolygonMode(int mode) = 0;
  virtual bool BindFramebuffer(int framebuffer) = 0;
  virtual void BindTexture(int texture) = 0;
  virtual void LineStipple(int factor, int pattern) = 0;
  virtual void LineWidth(double width) = 0;
  virtual void PointSize(double size) = 0;
  virtual void CallList(int id) = 0;
  virtual void Lightfv(int light, int name, const CPoint4D& value) = 0;
  virtual void Lightf(int light, int name, double value) = 0;
  virtual void LightModeli(int name, int value) = 0;
  virtual void Materialfv(int face, int name, const CPoint4D& value) = 0;
  virtual void Materialf(int face, int name, double value) = 0;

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
  // ("glsw" among them) on software ones.
  static GfxContextImmediate* Create(const char* renderer);
};

// The program-wide drawing context; null until made.
extern GfxContext* CurrentGfxContext;

// CurrentGfxContext, made with GfxContext::Create(renderer) when it is null.
GfxContext* GetOrCreateGfxContext(const char* renderer);
// Deletes CurrentGfxContext when set and sets it to null.
void DeleteGfxContext();
