// A recorded list: the program's own display list, made by an immediate
// context (GenList), filled while it is the recording target (NewList to
// EndList) and replayed on OpenGL (ReplayList, CallList) as often as needed.
//
// Its parent is the context that made it, whose state block it shares; list
// management passes to the parent, so a list's own list map stays empty and
// it never records into another list.
//
// The list holds batches and the colours given outside them (op codes 1 and
// 7, contextbase.h). The other operations keep the batching rules (every one
// but the stencil, light and material operations ends merging) and record
// nothing yet.
#pragma once

#include "graphics/context/contextbase.h"

class GfxContextBuffered : public GfxContextBase {
 public:
  GfxContextBuffered(GfxContext* parent, bool hardware) : GfxContextBase(parent, hardware) {}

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

  GfxContextBuffered* CreateBuffered() override;
};
