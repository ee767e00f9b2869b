// A recorded list: the program's own display list, made by an immediate
// context (GenList), filled while it is the recording target (NewList to
// EndList) and replayed on OpenGL (ReplayList, CallList) or exported as mesh
// data (ExportList) as often as needed; neither changes it.
//
// Its parent is the context that made it: it shares the parent's state block
// (so a replay changes the immediate context's enable counts and depth
// offset as the immediate context's own calls would), takes the parent's
// frame-buffer and multi-texture entry points (when it is made, or when it
// first needs them if the parent had not loaded them yet), and passes
// list management to the parent, so its own list map stays empty and it
// never records into another list.
//
// Each operation appends its op code (contextbase.h) and its arguments:
//    1 Begin/End, DrawArrays  a batch (contextbase.h)
//    2 Lightfv                int light, int name, 4 doubles
//    3 Lightf                 int light, int name, double
//    4 LightModeli            int name, int value
//    5 Materialfv             int face, int name, 4 doubles
//    6 Materialf              int face, int name, double
//    7 Color4dv (no batch)    colour
//    8-11 Enable, Disable, EnableCounted, DisableCounted   int capability
//   12 FrontFace, 14 ShadeModel, 18 CullFace, 21 DepthFunc, 23 Clear,
//   35 PolygonMode, 36 LogicOp, 46 MatrixMode              int
//   13 BlendFunc              int (source << 16) | destination
//   15 AlphaFunc, 24 SetDepthOffset, 25 AddDepthOffset, 37 PointSize,
//   38 LineWidth              double
//   16 StencilFunc, 17 StencilOp, 34 TexGeni                3 ints
//   19 ColorMask              int: bit 0 red, 1 green, 2 blue, 3 alpha
//   20 DepthMask              int 1 or 0
//   22 SetClearColor(RGB)     colour (RGB: each value as a float / 255, alpha 1)
//   26 BindTexture, 27 BindFramebuffer, 47 CallList        id
//   28 ActiveTexture          int unit
//   29 TexParameterf, 31 TexEnvf                            int name, double
//   30 TexParameteri, 32 TexEnvi                            int name, int
//   33 TexGenfv               int coord, int name, plane
//   39 LineStipple            int (pattern << 16) | (factor & 0xFFFF)
//   40 Viewport               int width | (height << 16)
//   41 PushMatrix, 42 PopMatrix, 45 LoadIdentity            none
//   43 LoadMatrixd, 44 MultMatrixd                          matrix
// Every operation but the stencil, light and material ones ends batch
// merging. BindFramebuffer records nothing and answers false without frame
// buffers; ActiveTexture always records and answers true; CallList(0)
// records nothing. A list that calls itself, directly or through others,
// replays and exports kMaxListNesting levels deep.
#pragma once

#include <initializer_list>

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

 private:
  // Appends the op code alone (the operation then appends its arguments).
  void Record(Op op);
  // Ends merging and appends the op with integer arguments.
  void RecordInts(Op op, std::initializer_list<int32_t> values);
  void RecordDouble(Op op, double value);
  void RecordIntDouble(Op op, int32_t name, double value);
};
