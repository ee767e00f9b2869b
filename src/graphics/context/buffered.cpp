#include "graphics/context/buffered.h"

void GfxContextBuffered::TexParameterf(int, double) { currentMode = -1; }
void GfxContextBuffered::TexParameteri(int, int) { currentMode = -1; }
void GfxContextBuffered::TexEnvf(int, double) { currentMode = -1; }
void GfxContextBuffered::TexEnvi(int, int) { currentMode = -1; }
void GfxContextBuffered::TexGenfv(int, int, const CPoint4D&) { currentMode = -1; }
void GfxContextBuffered::TexGeni(int, int, int) { currentMode = -1; }

bool GfxContextBuffered::ActiveTexture(int) {
  currentMode = -1;
  return true;
}

void GfxContextBuffered::StencilFunc(int, int, int) {}
void GfxContextBuffered::StencilOp(int, int, int) {}
void GfxContextBuffered::ColorMask(bool, bool, bool, bool) { currentMode = -1; }
void GfxContextBuffered::DepthMask(bool) { currentMode = -1; }
void GfxContextBuffered::DepthFunc(int) { currentMode = -1; }
void GfxContextBuffered::Viewport(int, int) { currentMode = -1; }
void GfxContextBuffered::PushMatrix() { currentMode = -1; }
void GfxContextBuffered::PopMatrix() { currentMode = -1; }
void GfxContextBuffered::LoadMatrixd(const CMatrix4D&) { currentMode = -1; }
void GfxContextBuffered::MultMatrixd(const CMatrix4D&) { currentMode = -1; }
void GfxContextBuffered::LoadIdentity() { currentMode = -1; }
void GfxContextBuffered::MatrixMode(int) { currentMode = -1; }
void GfxContextBuffered::SetClearColorRGB(unsigned, unsigned, unsigned) { currentMode = -1; }
void GfxContextBuffered::SetClearColor(const CPoint4D&) { currentMode = -1; }
void GfxContextBuffered::Clear(int) { currentMode = -1; }
void GfxContextBuffered::Enable(int) { currentMode = -1; }
void GfxContextBuffered::Disable(int) { currentMode = -1; }
void GfxContextBuffered::EnableCounted(int) { currentMode = -1; }
void GfxContextBuffered::DisableCounted(int) { currentMode = -1; }
void GfxContextBuffered::FrontFace(int) { currentMode = -1; }
void GfxContextBuffered::BlendFunc(int, int) { currentMode = -1; }
void GfxContextBuffered::CullFace(int) { currentMode = -1; }
void GfxContextBuffered::ShadeModel(int) { currentMode = -1; }
void GfxContextBuffered::AlphaFunc(double) { currentMode = -1; }
void GfxContextBuffered::SetDepthOffset(double) { currentMode = -1; }
void GfxContextBuffered::AddDepthOffset(double) { currentMode = -1; }
void GfxContextBuffered::LogicOp(int) { currentMode = -1; }
void GfxContextBuffered::PolygonMode(int) { currentMode = -1; }

bool GfxContextBuffered::BindFramebuffer(int) {
  currentMode = -1;
  return hasFramebuffers.load();
}

void GfxContextBuffered::BindTexture(int) { currentMode = -1; }
void GfxContextBuffered::LineStipple(int, int) { currentMode = -1; }
void GfxContextBuffered::LineWidth(double) { currentMode = -1; }
void GfxContextBuffered::PointSize(double) { currentMode = -1; }
void GfxContextBuffered::CallList(int) { currentMode = -1; }

// Lights and materials leave batches mergeable.
void GfxContextBuffered::Lightfv(int, int, const CPoint4D&) {}
void GfxContextBuffered::Lightf(int, int, double) {}
void GfxContextBuffered::LightModeli(int, int) {}
void GfxContextBuffered::Materialfv(int, int, const CPoint4D&) {}
void GfxContextBuffered::Materialf(int, int, double) {}

GfxContextBuffered* GfxContextBuffered::CreateBuffered() { return new GfxContextBuffered(this, hardware); }
