#include "graphics/context/buffered.h"

namespace {

int32_t Packed(uint32_t high, uint32_t low) { return static_cast<int32_t>((high << 16) | (low & 0xFFFF)); }

}  // namespace

void GfxContextBuffered::Record(Op op) { ops.push_back(op); }

void GfxContextBuffered::RecordInts(Op op, std::initializer_list<int32_t> values) {
  currentMode = -1;
  ops.push_back(op);
  intArgs.insert(intArgs.end(), values);
}

void GfxContextBuffered::RecordDouble(Op op, double value) {
  currentMode = -1;
  ops.push_back(op);
  doubleArgs.push_back(value);
}

void GfxContextBuffered::RecordIntDouble(Op op, int32_t name, double value) {
  currentMode = -1;
  ops.push_back(op);
  intArgs.push_back(name);
  doubleArgs.push_back(value);
}

void GfxContextBuffered::TexParameterf(int name, double value) {
  RecordIntDouble(kOpTexParameterf, name, value);
}
void GfxContextBuffered::TexParameteri(int name, int value) { RecordInts(kOpTexParameteri, {name, value}); }
void GfxContextBuffered::TexEnvf(int name, double value) { RecordIntDouble(kOpTexEnvf, name, value); }
void GfxContextBuffered::TexEnvi(int name, int value) { RecordInts(kOpTexEnvi, {name, value}); }

void GfxContextBuffered::TexGenfv(int coord, int name, const CPoint4D& plane) {
  RecordInts(kOpTexGenfv, {coord, name});
  texGenPlanes.push_back(plane);
}

void GfxContextBuffered::TexGeni(int coord, int name, int value) {
  RecordInts(kOpTexGeni, {coord, name, value});
}

bool GfxContextBuffered::ActiveTexture(int unit) {
  RecordInts(kOpActiveTexture, {unit});
  return true;
}

// The stencil operations leave batches mergeable.
void GfxContextBuffered::StencilFunc(int func, int ref, int mask) {
  Record(kOpStencilFunc);
  intArgs.insert(intArgs.end(), {func, ref, mask});
}

void GfxContextBuffered::StencilOp(int fail, int zFail, int zPass) {
  Record(kOpStencilOp);
  intArgs.insert(intArgs.end(), {fail, zFail, zPass});
}

void GfxContextBuffered::ColorMask(bool red, bool green, bool blue, bool alpha) {
  RecordInts(kOpColorMask, {(red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) | (alpha ? 8 : 0)});
}

void GfxContextBuffered::DepthMask(bool write) { RecordInts(kOpDepthMask, {write ? 1 : 0}); }
void GfxContextBuffered::DepthFunc(int func) { RecordInts(kOpDepthFunc, {func}); }

void GfxContextBuffered::Viewport(int width, int height) {
  RecordInts(kOpViewport, {Packed(static_cast<uint32_t>(height), static_cast<uint32_t>(width))});
}

void GfxContextBuffered::PushMatrix() { RecordInts(kOpPushMatrix, {}); }
void GfxContextBuffered::PopMatrix() { RecordInts(kOpPopMatrix, {}); }

void GfxContextBuffered::LoadMatrixd(const CMatrix4D& m) {
  RecordInts(kOpLoadMatrix, {});
  matrices.push_back(m);
}

void GfxContextBuffered::MultMatrixd(const CMatrix4D& m) {
  RecordInts(kOpMultMatrix, {});
  matrices.push_back(m);
}

void GfxContextBuffered::LoadIdentity() { RecordInts(kOpLoadIdentity, {}); }
void GfxContextBuffered::MatrixMode(int mode) { RecordInts(kOpMatrixMode, {mode}); }

void GfxContextBuffered::SetClearColorRGB(unsigned red, unsigned green, unsigned blue) {
  auto channel = [](unsigned value) { return static_cast<double>(static_cast<float>(value) / 255.0f); };
  SetClearColor(CPoint4D(channel(red), channel(green), channel(blue), 1.0));
}

void GfxContextBuffered::SetClearColor(const CPoint4D& rgba) {
  RecordInts(kOpClearColour, {});
  colours.push_back(rgba);
}

void GfxContextBuffered::Clear(int mask) { RecordInts(kOpClear, {mask}); }
void GfxContextBuffered::Enable(int capability) { RecordInts(kOpEnable, {capability}); }
void GfxContextBuffered::Disable(int capability) { RecordInts(kOpDisable, {capability}); }
void GfxContextBuffered::EnableCounted(int capability) { RecordInts(kOpEnableCounted, {capability}); }
void GfxContextBuffered::DisableCounted(int capability) { RecordInts(kOpDisableCounted, {capability}); }
void GfxContextBuffered::FrontFace(int mode) { RecordInts(kOpFrontFace, {mode}); }

void GfxContextBuffered::BlendFunc(int source, int destination) {
  RecordInts(kOpBlendFunc, {Packed(static_cast<uint32_t>(source), static_cast<uint32_t>(destination))});
}

void GfxContextBuffered::CullFace(int mode) { RecordInts(kOpCullFace, {mode}); }
void GfxContextBuffered::ShadeModel(int mode) { RecordInts(kOpShadeModel, {mode}); }
void GfxContextBuffered::AlphaFunc(double reference) { RecordDouble(kOpAlphaFunc, reference); }
void GfxContextBuffered::SetDepthOffset(double offset) { RecordDouble(kOpSetDepthOffset, offset); }
void GfxContextBuffered::AddDepthOffset(double delta) { RecordDouble(kOpAddDepthOffset, delta); }
void GfxContextBuffered::LogicOp(int op) { RecordInts(kOpLogicOp, {op}); }
void GfxContextBuffered::PolygonMode(int mode) { RecordInts(kOpPolygonMode, {mode}); }

bool GfxContextBuffered::BindFramebuffer(int framebuffer) {
  currentMode = -1;
  if (!extensionsLoaded.load()) TakeParentExtensions();
  if (!hasFramebuffers.load()) return false;
  Record(kOpBindFramebuffer);
  ids.push_back(framebuffer);
  return true;
}

void GfxContextBuffered::BindTexture(int texture) {
  RecordInts(kOpBindTexture, {});
  ids.push_back(texture);
}

void GfxContextBuffered::LineStipple(int factor, int pattern) {
  RecordInts(kOpLineStipple, {Packed(static_cast<uint32_t>(pattern), static_cast<uint32_t>(factor))});
}

void GfxContextBuffered::LineWidth(double width) { RecordDouble(kOpLineWidth, width); }
void GfxContextBuffered::PointSize(double size) { RecordDouble(kOpPointSize, size); }

void GfxContextBuffered::CallList(int id) {
  currentMode = -1;
  if (id == 0) return;
  Record(kOpCallList);
  ids.push_back(id);
}

// Lights and materials leave batches mergeable.
void GfxContextBuffered::Lightfv(int light, int name, const CPoint4D& value) {
  Record(kOpLightfv);
  intArgs.insert(intArgs.end(), {light, name});
  doubleArgs.insert(doubleArgs.end(), {value.x, value.y, value.z, value.w});
}

void GfxContextBuffered::Lightf(int light, int name, double value) {
  Record(kOpLightf);
  intArgs.insert(intArgs.end(), {light, name});
  doubleArgs.push_back(value);
}

void GfxContextBuffered::LightModeli(int name, int value) {
  Record(kOpLightModeli);
  intArgs.insert(intArgs.end(), {name, value});
}

void GfxContextBuffered::Materialfv(int face, int name, const CPoint4D& value) {
  Record(kOpMaterialfv);
  intArgs.insert(intArgs.end(), {face, name});
  doubleArgs.insert(doubleArgs.end(), {value.x, value.y, value.z, value.w});
}

void GfxContextBuffered::Materialf(int face, int name, double value) {
  Record(kOpMaterialf);
  intArgs.insert(intArgs.end(), {face, name});
  doubleArgs.push_back(value);
}

GfxContextBuffered* GfxContextBuffered::CreateBuffered() { return new GfxContextBuffered(this, hardware); }
