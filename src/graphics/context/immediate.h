// The drawing context that reaches the screen: each operation becomes the
// OpenGL 1.x call on the GL context current on the calling thread, unless a
// list is being recorded, in which case the operation goes to that list.
//
// It owns the state block that it shares with its lists (the depth offset
// and the enable counts) and creates the lists, which live in its list map.
//
// Every state operation except the stencil, light and material ones sets
// `currentMode` to -1 first (also while recording). Counted enables switch a
// capability on and off in nested pairs: only a count's change from 0 to 1
// and from 1 to 0 reaches OpenGL; the counts are signed and unbounded, and
// Enable and Disable overwrite them with 1 and 0. A capability outside the
// table of counts changes no count, and its GL call always goes out. Depth
// layering moves the near end of the depth range to offset / 8192. The clear
// colour is the fog colour too, so fog fades to the background.
//
// Each batch is drawn at End with one glDrawArrays from the context's own
// arrays and then taken back off them, so the arrays keep their storage and
// never hold more than the largest batch.
#pragma once

#include <memory>

#include "graphics/context/contextbase.h"

class GfxContextImmediate : public GfxContextBase {
 public:
  explicit GfxContextImmediate(bool hardware);
  ~GfxContextImmediate() override;

  void TexParameterf(int name, double value) override;
  void TexParameteri(int name, int value) override;
  void TexEnvf(int name, double value) override;
  void TexEnvi(int name, int value) override;
  void TexGenfv(int coord, int name, const CPoint4D& plane) override;
  void TexGeni(int coord, int name, int value) override;
  bool ActiveTexture(int unit) override;
  void StencilFunc(int func, int ref, int mask) override;
  void StencilOp(int fail, int zFail, int zPass) override;
  void ColorMask(bool red, bool green, bool blue, bool alpha) override;
  void DepthMask(bool write) override;
  void DepthFunc(int func) override;
  void Viewport(int width, int height) override;
  void PushMatrix() override;
  void PopMatrix() override;
  void LoadMatrixd(const CMatrix4D& m) override;
  void MultMatrixd(const CMatrix4D& m) override;
  void LoadIdentity() override;
  void MatrixMode(int mode) override;
  void SetClearColorRGB(unsigned red, unsigned green, unsigned blue) override;
  void SetClearColor(const CPoint4D& rgba) override;
  void Clear(int mask) override;
  void Enable(int capability) override;
  void Disable(int capability) override;
  void EnableCounted(int capability) override;
  void DisableCounted(int capability) override;
  void FrontFace(int mode) override;
  void BlendFunc(int source, int destination) override;
  void CullFace(int mode) override;
  void ShadeModel(int mode) override;
  void AlphaFunc(double reference) override;
  void SetDepthOffset(double offset) override;
  void AddDepthOffset(double delta) override;
  void LogicOp(int op) override;
  void PolygonMode(int mode) override;
  bool BindFramebuffer(int framebuffer) override;
  void BindTexture(int texture) override;
  void LineStipple(int factor, int pattern) override;
  void LineWidth(double width) override;
  void PointSize(double size) override;
  void CallList(int id) override;
  void Lightfv(int light, int name, const CPoint4D& value) override;
  void Lightf(int light, int name, double value) override;
  void LightModeli(int name, int value) override;
  void Materialfv(int face, int name, const CPoint4D& value) override;
  void Materialf(int face, int name, double value) override;

  void DrawArrays(int mode, const CPoint3D* vertices, const CPoint4D* colours, const CPoint3D* normals,
                  int count) override;
  void Begin(int mode) override;
  void End() override;
  void Color4dv(const CPoint4D& rgba) override;

  GfxContextBuffered* CreateBuffered() override;

 private:
  // The shared state block; on the heap for its 65536 counts.
  std::unique_ptr<GfxSharedState> state;
};
