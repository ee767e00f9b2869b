#include "graphics/context/immediate.h"

#include "graphics/context/buffered.h"
#include "platform/gl/glapi.h"

using bvgl::Gl;

namespace {

GLenum E(int value) { return static_cast<GLenum>(value); }
GLboolean B(bool value) { return value ? GL_TRUE : GL_FALSE; }

void Floats(const CPoint4D& v, GLfloat* out) {
  out[0] = static_cast<GLfloat>(v.x);
  out[1] = static_cast<GLfloat>(v.y);
  out[2] = static_cast<GLfloat>(v.z);
  out[3] = static_cast<GLfloat>(v.w);
}

void ClearAndFogColour(const GLfloat* rgba) {
  Gl().ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  Gl().Fogfv(GL_FOG_COLOR, rgba);
}

}  // namespace

GfxContextImmediate::GfxContextImmediate(bool hardware) : GfxContextBase(nullptr, hardware) {
  state = std::make_unique<GfxSharedState>();
  stateBlock = state.get();
}

// The lists go first: they point at the state block.
GfxContextImmediate::~GfxContextImmediate() {
  recording = nullptr;
  lists.DeleteAll();
}

GfxContextBuffered* GfxContextImmediate::CreateBuffered() { return new GfxContextBuffered(this, hardware); }

void GfxContextImmediate::TexParameterf(int name, double value) {
  currentMode = -1;
  if (recording != nullptr) return recording->TexParameterf(name, value);
  Gl().TexParameterf(GL_TEXTURE_2D, E(name), static_cast<GLfloat>(value));
}

void GfxContextImmediate::TexParameteri(int name, int value) {
  currentMode = -1;
  if (recording != nullptr) return recording->TexParameteri(name, value);
  Gl().TexParameteri(GL_TEXTURE_2D, E(name), value);
}

void GfxContextImmediate::TexEnvf(int name, double value) {
  currentMode = -1;
  if (recording != nullptr) return recording->TexEnvf(name, value);
  Gl().TexEnvf(GL_TEXTURE_ENV, E(name), static_cast<GLfloat>(value));
}

void GfxContextImmediate::TexEnvi(int name, int value) {
  currentMode = -1;
  if (recording != nullptr) return recording->TexEnvi(name, value);
  Gl().TexEnvi(GL_TEXTURE_ENV, E(name), value);
}

void GfxContextImmediate::TexGenfv(int coord, int name, const CPoint4D& plane) {
  currentMode = -1;
  if (recording != nullptr) return recording->TexGenfv(coord, name, plane);
  GLfloat values[4];
  Floats(plane, values);
  Gl().TexGenfv(E(coord), E(name), values);
}

void GfxContextImmediate::TexGeni(int coord, int name, int value) {
  currentMode = -1;
  if (recording != nullptr) return recording->TexGeni(coord, name, value);
  Gl().TexGeni(E(coord), E(name), value);
}

bool GfxContextImmediate::ActiveTexture(int unit) {
  currentMode = -1;
  if (recording != nullptr) return recording->ActiveTexture(unit);
  if (!hasActiveTexture.load()) return false;
  pfnActiveTexture.load()(E(unit));
  return true;
}

void GfxContextImmediate::StencilFunc(int func, int ref, int mask) {
  if (recording != nullptr) return recording->StencilFunc(func, ref, mask);
  Gl().StencilFunc(E(func), ref, static_cast<GLuint>(mask));
}

void GfxContextImmediate::StencilOp(int fail, int zFail, int zPass) {
  if (recording != nullptr) return recording->StencilOp(fail, zFail, zPass);
  Gl().StencilOp(E(fail), E(zFail), E(zPass));
}

void GfxContextImmediate::ColorMask(bool red, bool green, bool blue, bool alpha) {
  currentMode = -1;
  if (recording != nullptr) return recording->ColorMask(red, green, blue, alpha);
  Gl().ColorMask(B(red), B(green), B(blue), B(alpha));
}

void GfxContextImmediate::DepthMask(bool write) {
  currentMode = -1;
  if (recording != nullptr) return recording->DepthMask(write);
  Gl().DepthMask(B(write));
}

void GfxContextImmediate::DepthFunc(int func) {
  currentMode = -1;
  if (recording != nullptr) return recording->DepthFunc(func);
  Gl().DepthFunc(E(func));
}

void GfxContextImmediate::Viewport(int width, int height) {
  currentMode = -1;
  if (recording != nullptr) return recording->Viewport(width, height);
  Gl().Viewport(0, 0, width, height);
}

void GfxContextImmediate::PushMatrix() {
  currentMode = -1;
  if (recording != nullptr) return recording->PushMatrix();
  Gl().PushMatrix();
}

void GfxContextImmediate::PopMatrix() {
  currentMode = -1;
  if (recording != nullptr) return recording->PopMatrix();
  Gl().PopMatrix();
}

void GfxContextImmediate::LoadMatrixd(const CMatrix4D& m) {
  currentMode = -1;
  if (recording != nullptr) return recording->LoadMatrixd(m);
  Gl().LoadMatrixd(m.m);
}

void GfxContextImmediate::MultMatrixd(const CMatrix4D& m) {
  currentMode = -1;
  if (recording != nullptr) return recording->MultMatrixd(m);
  Gl().MultMatrixd(m.m);
}

void GfxContextImmediate::LoadIdentity() {
  currentMode = -1;
  if (recording != nullptr) return recording->LoadIdentity();
  Gl().LoadIdentity();
}

void GfxContextImmediate::MatrixMode(int mode) {
  currentMode = -1;
  if (recording != nullptr) return recording->MatrixMode(mode);
  Gl().MatrixMode(E(mode));
}

void GfxContextImmediate::SetClearColorRGB(unsigned red, unsigned green, unsigned blue) {
  currentMode = -1;
  if (recording != nullptr) return recording->SetClearColorRGB(red, green, blue);
  const GLfloat rgba[4] = {static_cast<GLfloat>(red) / 255.0f, static_cast<GLfloat>(green) / 255.0f,
                           static_cast<GLfloat>(blue) / 255.0f, 1.0f};
  ClearAndFogColour(rgba);
}

void GfxContextImmediate::SetClearColor(const CPoint4D& rgba) {
  currentMode = -1;
  if (recording != nullptr) return recording->SetClearColor(rgba);
  GLfloat values[4];
  Floats(rgba, values);
  ClearAndFogColour(values);
}

void GfxContextImmediate::Clear(int mask) {
  currentMode = -1;
  if (recording != nullptr) return recording->Clear(mask);
  Gl().Clear(static_cast<GLbitfield>(mask));
}

void GfxContextImmediate::Enable(int capability) {
  currentMode = -1;
  if (recording != nullptr) return recording->Enable(capability);
  if (IsCountedCapability(capability)) stateBlock->enableCount[capability] = 1;
  Gl().Enable(E(capability));
}

void GfxContextImmediate::Disable(int capability) {
  currentMode = -1;
  if (recording != nullptr) return recording->Disable(capability);
  if (IsCountedCapability(capability)) stateBlock->enableCount[capability] = 0;
  Gl().Disable(E(capability));
}

void GfxContextImmediate::EnableCounted(int capability) {
  currentMode = -1;
  if (recording != nullptr) return recording->EnableCounted(capability);
  if (!IsCountedCapability(capability) || ++stateBlock->enableCount[capability] == 1) Gl().Enable(E(capability));
}

void GfxContextImmediate::DisableCounted(int capability) {
  currentMode = -1;
  if (recording != nullptr) return recording->DisableCounted(capability);
  if (!IsCountedCapability(capability) || --stateBlock->enableCount[capability] == 0) Gl().Disable(E(capability));
}

void GfxContextImmediate::FrontFace(int mode) {
  currentMode = -1;
  if (recording != nullptr) return recording->FrontFace(mode);
  Gl().FrontFace(E(mode));
}

void GfxContextImmediate::BlendFunc(int source, int destination) {
  currentMode = -1;
  if (recording != nullptr) return recording->BlendFunc(source, destination);
  Gl().BlendFunc(E(source), E(destination));
}

void GfxContextImmediate::CullFace(int mode) {
  currentMode = -1;
  if (recording != nullptr) return recording->CullFace(mode);
  Gl().CullFace(E(mode));
}

void GfxContextImmediate::ShadeModel(int mode) {
  currentMode = -1;
  if (recording != nullptr) return recording->ShadeModel(mode);
  Gl().ShadeModel(E(mode));
}

void GfxContextImmediate::AlphaFunc(double reference) {
  currentMode = -1;
  if (recording != nullptr) return recording->AlphaFunc(reference);
  Gl().AlphaFunc(GL_GREATER, static_cast<GLclampf>(reference));
}

void GfxContextImmediate::SetDepthOffset(double offset) {
  currentMode = -1;
  if (recording != nullptr) return recording->SetDepthOffset(offset);
  stateBlock->depthOffset = offset;
  ApplyDepthOffset();
}

void GfxContextImmediate::AddDepthOffset(double delta) {
  currentMode = -1;
  if (recording != nullptr) return recording->AddDepthOffset(delta);
  stateBlock->depthOffset += delta;
  ApplyDepthOffset();
}

void GfxContextImmediate::LogicOp(int op) {
  currentMode = -1;
  if (recording != nullptr) return recording->LogicOp(op);
  Gl().LogicOp(E(op));
}

void GfxContextImmediate::PolygonMode(int mode) {
  currentMode = -1;
  if (recording != nullptr) return recording->PolygonMode(mode);
  Gl().PolygonMode(GL_FRONT, E(mode));
  Gl().PolygonMode(GL_BACK, E(mode));
}

bool GfxContextImmediate::BindFramebuffer(int framebuffer) {
  currentMode = -1;
  if (recording != nullptr) return recording->BindFramebuffer(framebuffer);
  if (!hasFramebuffers.load()) return false;
  pfnBindFramebuffer.load()(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  return true;
}

void GfxContextImmediate::BindTexture(int texture) {
  currentMode = -1;
  if (recording != nullptr) return recording->BindTexture(texture);
  Gl().BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
}

void GfxContextImmediate::LineStipple(int factor, int pattern) {
  currentMode = -1;
  if (recording != nullptr) return recording->LineStipple(factor, pattern);
  Gl().LineStipple(factor & 0xFFFF, static_cast<GLushort>(pattern));
}

void GfxContextImmediate::LineWidth(double width) {
  currentMode = -1;
  if (recording != nullptr) return recording->LineWidth(width);
  Gl().LineWidth(static_cast<GLfloat>(width));
}

void GfxContextImmediate::PointSize(double size) {
  currentMode = -1;
  if (recording != nullptr) return recording->PointSize(size);
  Gl().PointSize(static_cast<GLfloat>(size));
}

void GfxContextImmediate::CallList(int id) {
  currentMode = -1;
  if (recording != nullptr) return recording->CallList(id);
  if (id == 0) return;
  if (GfxContextBuffered* list = lists.Find(static_cast<uint32_t>(id))) list->Replay();
}

void GfxContextImmediate::Lightfv(int light, int name, const CPoint4D& value) {
  if (recording != nullptr) return recording->Lightfv(light, name, value);
  GLfloat values[4];
  Floats(value, values);
  Gl().Lightfv(E(light), E(name), values);
}

void GfxContextImmediate::Lightf(int light, int name, double value) {
  if (recording != nullptr) return recording->Lightf(light, name, value);
  Gl().Lightf(E(light), E(name), static_cast<GLfloat>(value));
}

void GfxContextImmediate::LightModeli(int name, int value) {
  if (recording != nullptr) return recording->LightModeli(name, value);
  Gl().LightModeli(E(name), value);
}

void GfxContextImmediate::Materialfv(int face, int name, const CPoint4D& value) {
  if (recording != nullptr) return recording->Materialfv(face, name, value);
  GLfloat values[4];
  Floats(value, values);
  Gl().Materialfv(E(face), E(name), values);
}

void GfxContextImmediate::Materialf(int face, int name, double value) {
  if (recording != nullptr) return recording->Materialf(face, name, value);
  Gl().Materialf(E(face), E(name), static_cast<GLfloat>(value));
}

void GfxContextImmediate::DrawArrays(int mode, const CPoint3D* vertexArray, const CPoint4D* colourArray,
                                     const CPoint3D* normalArray, int count) {
  if (recording != nullptr) return recording->DrawArrays(mode, vertexArray, colourArray, normalArray, count);
  currentShape = -1;
  const bvgl::GlApi& gl = Gl();
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_DOUBLE, 0, vertexArray);
  if (normalArray != nullptr) {
    gl.EnableClientState(GL_NORMAL_ARRAY);
    gl.NormalPointer(GL_DOUBLE, 0, normalArray);
  } else {
    gl.DisableClientState(GL_NORMAL_ARRAY);
  }
  if (colourArray != nullptr) {
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_DOUBLE, 0, colourArray);
  } else {
    gl.DisableClientState(GL_COLOR_ARRAY);
  }
  gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.DrawArrays(E(mode), 0, count);
  gl.DisableClientState(GL_VERTEX_ARRAY);
  if (normalArray != nullptr) gl.DisableClientState(GL_NORMAL_ARRAY);
  if (colourArray != nullptr) gl.DisableClientState(GL_COLOR_ARRAY);
}

void GfxContextImmediate::Begin(int mode) {
  if (recording != nullptr) return recording->Begin(mode);
  GfxContextBase::Begin(mode);
}

void GfxContextImmediate::End() {
  if (recording != nullptr) return recording->End();
  if (currentShape == -1) return;
  const size_t index = static_cast<size_t>(currentShape);
  GfxContextBase::End();
  const ShapeInfo shape = shapes[index];

  // The batch's runs are the last entries of the arrays.
  const size_t vertexStart = vertices.size() - shape.vertexCount;
  const size_t normalStart = normals.size() - shape.normalCount;
  const size_t colourStart = colours.size() - shape.colourCount;
  const size_t texCoordStart = texCoords.size() - shape.texCoordCount;

  const bvgl::GlApi& gl = Gl();
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_DOUBLE, 0, vertices.data() + vertexStart);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.NormalPointer(GL_DOUBLE, 0, normals.data() + normalStart);
  if (shape.colourCount != 0) {
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_DOUBLE, 0, colours.data() + colourStart);
  } else {
    gl.DisableClientState(GL_COLOR_ARRAY);
  }
  if (shape.texCoordCount != 0) {
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.TexCoordPointer(2, GL_DOUBLE, 0, texCoords.data() + texCoordStart);
  } else {
    gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  gl.DrawArrays(E(shape.mode), 0, static_cast<GLsizei>(shape.vertexCount));
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_NORMAL_ARRAY);
  if (shape.colourCount != 0) gl.DisableClientState(GL_COLOR_ARRAY);
  if (shape.texCoordCount != 0) gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);

  // Taken back off: the arrays keep their storage for the next batch.
  ops.pop_back();
  shapes.resize(index);
  currentMode = -1;
  vertices.resize(vertexStart);
  normals.resize(normalStart);
  colours.resize(colourStart);
  texCoords.resize(texCoordStart);
}

void GfxContextImmediate::Color4dv(const CPoint4D& rgba) {
  if (recording != nullptr) return recording->Color4dv(rgba);
  if (!TakeColour(rgba)) Gl().Color4dv(&rgba.x);
}
