#include "graphics/context/contextbase.h"

#include <cassert>

#include "graphics/context/buffered.h"
#include "graphics/context/surface.h"
#include "platform/gfx/bitmap.h"
#include "platform/gl/glapi.h"

using bvgl::Gl;

namespace {

void Lightv(GLenum light, GLenum name, float a, float b, float c, float d) {
  const GLfloat values[4] = {a, b, c, d};
  Gl().Lightfv(light, name, values);
}

}  // namespace

GfxContextBase::GfxContextBase(GfxContext* parent_context, bool hardware_surfaces)
    : parent(parent_context), hardware(hardware_surfaces) {
  if (parent != nullptr) {
    auto* list = dynamic_cast<GfxContextBuffered*>(parent);
    stateBlock = list != nullptr ? list->stateBlock : parent->GetStateBlock();
    TakeParentExtensions();
  }
  // The arrays take room as commands come, only as much as they hold: a
  // component's list of a few commands costs a few hundred bytes, not the
  // room of a large one.
  GfxContextBase::Reset();
}

GfxContextBase::~GfxContextBase() {
  recording = nullptr;
  lists.DeleteAll();
}

int GfxContextBase::GetError() { return static_cast<int>(Gl().GetError()); }

GfxWindow* GfxContextBase::CreateGfxWindow() {
  if (hardware) return new GfxWindowGL;
  return new GfxWindowGLDIB;
}

void GfxContextBase::InitState(double fogEnd) {
  const bvgl::GlApi& gl = Gl();
  gl.ClearStencil(0);
  gl.ClearDepth(1.0);
  gl.PolygonMode(GL_FRONT, GL_FILL);
  gl.PolygonMode(GL_BACK, GL_FILL);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);

  gl.Enable(GL_TEXTURE_2D);
  gl.ShadeModel(GL_SMOOTH);
  gl.Enable(GL_CULL_FACE);
  gl.CullFace(GL_BACK);
  gl.Enable(GL_DEPTH_TEST);
  gl.Enable(GL_LIGHTING);
  gl.Enable(GL_LIGHT0);
  gl.Enable(GL_LIGHT1);

  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();

  Lightv(GL_LIGHT0, GL_POSITION, 0.01f, 0.01f, 1.0f, 0.0f);
  Lightv(GL_LIGHT0, GL_DIFFUSE, 0.55f, 0.55f, 0.55f, 1.0f);
  Lightv(GL_LIGHT0, GL_AMBIENT, 0.2f, 0.2f, 0.2f, 1.0f);
  Lightv(GL_LIGHT0, GL_SPECULAR, 0.1f, 0.1f, 0.1f, 1.0f);

  Lightv(GL_LIGHT1, GL_POSITION, -0.25f, 0.25f, 0.25f, 0.0f);
  Lightv(GL_LIGHT1, GL_DIFFUSE, 0.45f, 0.45f, 0.45f, 1.0f);
  Lightv(GL_LIGHT1, GL_AMBIENT, 0.2f, 0.2f, 0.2f, 1.0f);
  Lightv(GL_LIGHT1, GL_SPECULAR, 1.0f, 1.0f, 1.0f, 1.0f);

  const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  gl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);

  gl.Fogf(GL_FOG_START, static_cast<GLfloat>(fogEnd - 50.0));
  gl.Fogf(GL_FOG_END, static_cast<GLfloat>(fogEnd));
  gl.Fogi(GL_FOG_MODE, GL_LINEAR);
  gl.Hint(GL_FOG_HINT, GL_DONT_CARE);
  gl.Enable(GL_FOG);

  gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  gl.Enable(GL_COLOR_MATERIAL);
  gl.Enable(GL_POLYGON_OFFSET_FILL);

  gl.PointSize(5.0f);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  gl.FrontFace(GL_CCW);
}

void GfxContextBase::LoadExtensions() {
  if (extensionsLoaded.load()) return;
  const bvgl::GlApi& gl = Gl();
  auto texture2d = reinterpret_cast<FramebufferTexture2DFn>(gl.GetProcAddress("glFramebufferTexture2D"));
  auto bind = reinterpret_cast<BindFramebufferFn>(gl.GetProcAddress("glBindFramebuffer"));
  auto gen = reinterpret_cast<GenFramebuffersFn>(gl.GetProcAddress("glGenFramebuffers"));
  auto remove = reinterpret_cast<DeleteFramebuffersFn>(gl.GetProcAddress("glDeleteFramebuffers"));
  pfnFramebufferTexture2D.store(texture2d);
  pfnBindFramebuffer.store(bind);
  pfnGenFramebuffers.store(gen);
  pfnDeleteFramebuffers.store(remove);
  hasFramebuffers.store(texture2d != nullptr && bind != nullptr && gen != nullptr && remove != nullptr);
  auto active = reinterpret_cast<ActiveTextureFn>(gl.GetProcAddress("glActiveTexture"));
  pfnActiveTexture.store(active);
  hasActiveTexture.store(active != nullptr);
  extensionsLoaded.store(true);
}

void GfxContextBase::TakeParentExtensions() {
  auto* base = dynamic_cast<GfxContextBase*>(parent);
  if (base == nullptr || !base->extensionsLoaded.load()) return;
  pfnFramebufferTexture2D.store(base->pfnFramebufferTexture2D.load());
  pfnBindFramebuffer.store(base->pfnBindFramebuffer.load());
  pfnGenFramebuffers.store(base->pfnGenFramebuffers.load());
  pfnDeleteFramebuffers.store(base->pfnDeleteFramebuffers.load());
  hasFramebuffers.store(base->hasFramebuffers.load());
  pfnActiveTexture.store(base->pfnActiveTexture.load());
  hasActiveTexture.store(base->hasActiveTexture.load());
  extensionsLoaded.store(true);
}

void GfxContextBase::ApplyDepthOffset() { Gl().DepthRange(stateBlock->depthOffset * 0x1p-13, 1.0); }

// --- Slots 8 to 17: passed to the parent on a list ---

void GfxContextBase::Flush() {
  if (parent != nullptr) return parent->Flush();
  Gl().Flush();
}

void GfxContextBase::ReadBuffer(int mode) {
  if (parent != nullptr) return parent->ReadBuffer(mode);
  Gl().ReadBuffer(static_cast<GLenum>(mode));
}

void GfxContextBase::ReadPixels(int x, int y, int width, int height, int format, void* pixels) {
  if (parent != nullptr) return parent->ReadPixels(x, y, width, height, format, pixels);
  Gl().ReadPixels(x, y, width, height, static_cast<GLenum>(format), GL_UNSIGNED_BYTE, pixels);
}

GfxContextBuffered* GfxContextBase::FindList(int id) const {
  if (id == 0) return nullptr;
  return lists.Find(static_cast<uint32_t>(id));
}

int GfxContextBase::GenList() {
  if (parent != nullptr) return parent->GenList();
  GfxContextBuffered* list = CreateBuffered();
  // Ids count up from the last one handed out, past 0 and past ids still
  // in use once they have wrapped.
  uint32_t id = static_cast<uint32_t>(lastListId);
  do {
    ++id;
  } while (id == 0 || lists.Find(id) != nullptr);
  lastListId = static_cast<int32_t>(id);
  lists.Add(id, list);
  return lastListId;
}

void GfxContextBase::DeleteList(int id) {
  if (parent != nullptr) return parent->DeleteList(id);
  GfxContextBuffered* list = FindList(id);
  if (list == nullptr) return;
  lists.Remove(static_cast<uint32_t>(id));
  if (list == recording) recording = nullptr;
  delete list;
}

void GfxContextBase::NewList(int id) {
  if (parent != nullptr) return parent->NewList(id);
  recording = FindList(id);
  if (recording != nullptr) recording->Reset();
}

void GfxContextBase::EndList() {
  if (parent != nullptr) return parent->EndList();
  recording = nullptr;
}

void GfxContextBase::ReplayList(int id) {
  if (parent != nullptr) return parent->ReplayList(id);
  if (GfxContextBuffered* list = FindList(id)) list->Replay();
}

bool GfxContextBase::IsRecording() {
  if (parent != nullptr) return parent->IsRecording();
  return recording != nullptr;
}

void GfxContextBase::ExportList(int id, GfxModelExport* exporter) {
  if (parent != nullptr) return parent->ExportList(id, exporter);
  if (GfxContextBuffered* list = FindList(id)) list->ExportToModel(exporter);
}

// --- Slots 18 to 25: on OpenGL directly ---

int GfxContextBase::CreateFramebuffer(int texture) {
  if (!hasFramebuffers.load()) return 0;
  GLuint framebuffer = 0;
  pfnGenFramebuffers.load()(1, &framebuffer);
  if (framebuffer == 0) return 0;
  BindFramebufferFn bind = pfnBindFramebuffer.load();
  bind(GL_FRAMEBUFFER, framebuffer);
  pfnFramebufferTexture2D.load()(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                 static_cast<GLuint>(texture), 0);
  bind(GL_FRAMEBUFFER, 0);
  return static_cast<int>(framebuffer);
}

void GfxContextBase::DeleteFramebuffer(int framebuffer) {
  if (!hasFramebuffers.load() || framebuffer == 0) return;
  const GLuint name = static_cast<GLuint>(framebuffer);
  pfnDeleteFramebuffers.load()(1, &name);
}

int GfxContextBase::CreateTexture(bool repeat, bool linearMagnify) {
  const bvgl::GlApi& gl = Gl();
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  if (texture == 0) return 0;
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linearMagnify ? GL_LINEAR : GL_NEAREST);
  const GLfloat border[4] = {0.5f, 0.5f, 0.5f, 0.75f};
  gl.TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return static_cast<int>(texture);
}

int GfxContextBase::TexImage2D(int texture, int width, int height, const void* pixels, int format,
                               int internalFormat) {
  if (texture == 0) return 0;
  const bvgl::GlApi& gl = Gl();
  gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  GLenum errors = gl.GetError();
  gl.TexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, static_cast<GLenum>(format), GL_UNSIGNED_BYTE,
                pixels);
  errors |= gl.GetError();
  gl.BindTexture(GL_TEXTURE_2D, 0);
  errors |= gl.GetError();
  return static_cast<int>(errors);
}

int GfxContextBase::TexImage2DEx(int texture, const bvgfx::CImage& image, int format, int internalFormat) {
  const uint8_t* pixels = image.GetBits();
  const int stride = image.GetPitch();
  // OpenGL takes the rows from the lowest address up: for a bottom-up image
  // (negative stride) that is its last row.
  if (stride < 0 && pixels != nullptr) pixels += static_cast<ptrdiff_t>(stride) * (image.GetHeight() - 1);
  return TexImage2D(texture, image.GetWidth(), image.GetHeight(), pixels, format, internalFormat);
}

void GfxContextBase::DeleteTexture(int texture) {
  if (texture == 0) return;
  const GLuint name = static_cast<GLuint>(texture);
  Gl().DeleteTextures(1, &name);
}

void GfxContextBase::CopyTexSubImage2D(int texture, int xOffset, int yOffset, int x, int y, int width,
                                       int height) {
  Gl().BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  Gl().CopyTexSubImage2D(GL_TEXTURE_2D, 0, xOffset, yOffset, x, y, width, height);
}

void GfxContextBase::CopyTexSubImage2DAt(int texture, int width, int height) {
  CopyTexSubImage2D(texture, 0, 0, 0, 0, width, height);
}

// --- Batches ---

void GfxContextBase::DrawArrays(int mode, const CPoint3D* vertexArray, const CPoint4D* colourArray,
                                const CPoint3D* normalArray, int count) {
  if (recording != nullptr) return recording->DrawArrays(mode, vertexArray, colourArray, normalArray, count);
  currentShape = -1;
  const uint32_t n = count > 0 ? static_cast<uint32_t>(count) : 0;
  ops.push_back(kOpBatch);
  shapes.push_back({mode, n, 0, colourArray != nullptr ? n : 0, normalArray != nullptr ? n : 0});
  currentMode = mode;
  if (n == 0) return;
  vertices.insert(vertices.end(), vertexArray, vertexArray + n);
  if (normalArray != nullptr) normals.insert(normals.end(), normalArray, normalArray + n);
  if (colourArray != nullptr) colours.insert(colours.end(), colourArray, colourArray + n);
}

void GfxContextBase::Begin(int mode) {
  if (recording != nullptr) return recording->Begin(mode);
  // A batch still open is completed first (and, on an immediate context,
  // drawn), so that it has its normals and colours.
  if (currentShape != -1) End();
  const bool mergeable = mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES || mode == GL_QUADS;
  if (mode == currentMode && !shapes.empty() && mergeable) {
    currentShape = static_cast<int32_t>(shapes.size()) - 1;
    return;
  }
  ops.push_back(kOpBatch);
  shapes.push_back({mode, 0, 0, 0, 0});
  currentShape = static_cast<int32_t>(shapes.size()) - 1;
}

void GfxContextBase::End() {
  if (recording != nullptr) return recording->End();
  if (currentShape == -1) return;
  ShapeInfo& shape = OpenShape();
  currentMode = shape.mode;
  if (shape.texCoordCount != 0 && shape.texCoordCount != shape.vertexCount) {
    texCoords.resize(texCoords.size() - shape.texCoordCount);
    shape.texCoordCount = 0;
  }
  for (; shape.normalCount < shape.vertexCount; ++shape.normalCount) normals.push_back(currentNormal);
  if (colourSet) {
    for (; shape.colourCount < shape.vertexCount; ++shape.colourCount) colours.push_back(currentColour);
  }
  currentShape = -1;
}

bool GfxContextBase::TakeColour(const CPoint4D& rgba) {
  colourSet = true;
  currentColour = rgba;
  if (currentShape == -1) return false;
  colours.push_back(rgba);
  ++OpenShape().colourCount;
  return true;
}

void GfxContextBase::Color4dv(const CPoint4D& rgba) {
  if (recording != nullptr) return recording->Color4dv(rgba);
  if (TakeColour(rgba)) return;
  ops.push_back(kOpColour);
  colours.push_back(rgba);
  // The colour lies between the runs of the batches before and after it:
  // the next batch must not merge into the last one.
  currentMode = -1;
}

void GfxContextBase::Color3dv(const CPoint3D& rgb) { Color4dv(CPoint4D(rgb, 1.0)); }

void GfxContextBase::Color3dvB(const CPoint3D& rgb) { Color4dv(CPoint4D(rgb, 1.0)); }

void GfxContextBase::Color3d(double red, double green, double blue) { Color4dv(CPoint4D(red, green, blue, 1.0)); }

void GfxContextBase::ColorPacked(unsigned value) {
  Color4dv(CPoint4D((value & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, ((value >> 16) & 0xFF) / 255.0,
                    (255 - (value >> 24)) / 255.0));
}

void GfxContextBase::Color3ub(unsigned red, unsigned green, unsigned blue) {
  Color4dv(CPoint4D(red / 255.0, green / 255.0, blue / 255.0, 1.0));
}

void GfxContextBase::Normal3dv(const CPoint3D& n) {
  if (recording != nullptr) return recording->Normal3dv(n);
  currentNormal = n;
  if (currentShape == -1) return;
  normals.push_back(n);
  ++OpenShape().normalCount;
}

void GfxContextBase::Normal3d(double x, double y, double z) { Normal3dv(CPoint3D(x, y, z)); }

void GfxContextBase::TexCoord2dv(const CPoint2D& t) {
  if (recording != nullptr) return recording->TexCoord2dv(t);
  if (currentShape == -1) return;
  texCoords.push_back(t);
  ++OpenShape().texCoordCount;
}

void GfxContextBase::TexCoord2d(double u, double v) { TexCoord2dv(CPoint2D(u, v)); }

void GfxContextBase::Vertex3dv(const CPoint3D& p) {
  if (recording != nullptr) return recording->Vertex3dv(p);
  if (currentShape == -1) return;
  ShapeInfo& shape = OpenShape();
  ++shape.vertexCount;
  vertices.push_back(p);
  if (shape.normalCount != 0 && shape.normalCount != shape.vertexCount) {
    normals.push_back(currentNormal);
    ++shape.normalCount;
  }
  if (shape.colourCount != 0 && shape.colourCount != shape.vertexCount) Color4dv(currentColour);
}

void GfxContextBase::Vertex3d(double x, double y, double z) { Vertex3dv(CPoint3D(x, y, z)); }

// --- The op list ---

namespace {

// The arguments each op other than a batch takes from each array.
struct OpArguments {
  uint8_t ints, doubles, colours, ids, matrices, planes;
};
constexpr OpArguments kArguments[GfxContextBase::kOpCount] = {
    {},                    // 0: none
    {},                    // 1: batch, its own
    {2, 4, 0, 0, 0, 0},    // Lightfv
    {2, 1, 0, 0, 0, 0},    // Lightf
    {2, 0, 0, 0, 0, 0},    // LightModeli
    {2, 4, 0, 0, 0, 0},    // Materialfv
    {2, 1, 0, 0, 0, 0},    // Materialf
    {0, 0, 1, 0, 0, 0},    // colour
    {1, 0, 0, 0, 0, 0},    // Enable
    {1, 0, 0, 0, 0, 0},    // Disable
    {1, 0, 0, 0, 0, 0},    // EnableCounted
    {1, 0, 0, 0, 0, 0},    // DisableCounted
    {1, 0, 0, 0, 0, 0},    // FrontFace
    {1, 0, 0, 0, 0, 0},    // BlendFunc
    {1, 0, 0, 0, 0, 0},    // ShadeModel
    {0, 1, 0, 0, 0, 0},    // AlphaFunc
    {3, 0, 0, 0, 0, 0},    // StencilFunc
    {3, 0, 0, 0, 0, 0},    // StencilOp
    {1, 0, 0, 0, 0, 0},    // CullFace
    {1, 0, 0, 0, 0, 0},    // ColorMask
    {1, 0, 0, 0, 0, 0},    // DepthMask
    {1, 0, 0, 0, 0, 0},    // DepthFunc
    {0, 0, 1, 0, 0, 0},    // clear colour
    {1, 0, 0, 0, 0, 0},    // Clear
    {0, 1, 0, 0, 0, 0},    // SetDepthOffset
    {0, 1, 0, 0, 0, 0},    // AddDepthOffset
    {0, 0, 0, 1, 0, 0},    // BindTexture
    {0, 0, 0, 1, 0, 0},    // BindFramebuffer
    {1, 0, 0, 0, 0, 0},    // ActiveTexture
    {1, 1, 0, 0, 0, 0},    // TexParameterf
    {2, 0, 0, 0, 0, 0},    // TexParameteri
    {1, 1, 0, 0, 0, 0},    // TexEnvf
    {2, 0, 0, 0, 0, 0},    // TexEnvi
    {2, 0, 0, 0, 0, 1},    // TexGenfv
    {3, 0, 0, 0, 0, 0},    // TexGeni
    {1, 0, 0, 0, 0, 0},    // PolygonMode
    {1, 0, 0, 0, 0, 0},    // LogicOp
    {0, 1, 0, 0, 0, 0},    // PointSize
    {0, 1, 0, 0, 0, 0},    // LineWidth
    {1, 0, 0, 0, 0, 0},    // LineStipple
    {1, 0, 0, 0, 0, 0},    // Viewport
    {},                    // PushMatrix
    {},                    // PopMatrix
    {0, 0, 0, 0, 1, 0},    // LoadMatrixd
    {0, 0, 0, 0, 1, 0},    // MultMatrixd
    {},                    // LoadIdentity
    {1, 0, 0, 0, 0, 0},    // MatrixMode
    {0, 0, 0, 1, 0, 0},    // CallList
};

thread_local int t_nesting = 0;

GLfloat F(double value) { return static_cast<GLfloat>(value); }

}  // namespace

void GfxContextBase::SkipArguments(int32_t op, ReadPositions& at) {
  if (op <= kOpBatch || op >= kOpCount) return;
  const OpArguments& a = kArguments[op];
  at.ints += a.ints;
  at.doubles += a.doubles;
  at.colour += a.colours;
  at.ids += a.ids;
  at.matrices += a.matrices;
  at.planes += a.planes;
}

void GfxContextBase::SkipBatch(const ShapeInfo& shape, ReadPositions& at) {
  ++at.shape;
  at.vertex += shape.vertexCount;
  at.normal += shape.normalCount;
  at.colour += shape.colourCount;
  at.texCoord += shape.texCoordCount;
}

bool GfxContextBase::ReadAll(const ReadPositions& at) const {
  return at.shape == shapes.size() && at.vertex == vertices.size() && at.normal == normals.size() &&
         at.colour == colours.size() && at.texCoord == texCoords.size() && at.ints == intArgs.size() &&
         at.doubles == doubleArgs.size() && at.ids == ids.size() && at.matrices == matrices.size() &&
         at.planes == texGenPlanes.size();
}

bool GfxContextBase::EnterNested() {
  if (t_nesting >= kMaxListNesting) return false;
  ++t_nesting;
  return true;
}

void GfxContextBase::LeaveNested() { --t_nesting; }

void GfxContextBase::Replay() {
  if (!EnterNested()) return;
  // A list made before its parent's entry points were loaded takes them now.
  if (!extensionsLoaded.load()) TakeParentExtensions();
  const bvgl::GlApi& gl = Gl();
  ReadPositions at;
  auto nextInt = [&] { return intArgs[at.ints++]; };
  auto nextEnum = [&] { return static_cast<GLenum>(intArgs[at.ints++]); };
  auto nextDouble = [&] { return doubleArgs[at.doubles++]; };
  auto nextFloats = [&](GLfloat* out) {
    for (int i = 0; i < 4; ++i) out[i] = F(doubleArgs[at.doubles++]);
  };
  auto nextId = [&] { return static_cast<GLuint>(ids[at.ids++]); };
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.DisableClientState(GL_COLOR_ARRAY);
  gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  bool normalsOn = true, coloursOn = false, texCoordsOn = false;
  for (int32_t op : ops) {
    switch (op) {
      case kOpBatch: {
        const ShapeInfo& info = shapes[at.shape];
        gl.VertexPointer(3, GL_DOUBLE, 0, vertices.data() + at.vertex);
        if (info.colourCount != 0) {
          if (!coloursOn) gl.EnableClientState(GL_COLOR_ARRAY);
          coloursOn = true;
          gl.ColorPointer(4, GL_DOUBLE, 0, colours.data() + at.colour);
        } else if (coloursOn) {
          gl.DisableClientState(GL_COLOR_ARRAY);
          coloursOn = false;
        }
        if (info.normalCount != 0) {
          if (!normalsOn) gl.EnableClientState(GL_NORMAL_ARRAY);
          normalsOn = true;
          gl.NormalPointer(GL_DOUBLE, 0, normals.data() + at.normal);
        } else if (normalsOn) {
          gl.DisableClientState(GL_NORMAL_ARRAY);
          normalsOn = false;
        }
        if (info.texCoordCount != 0) {
          if (!texCoordsOn) gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
          texCoordsOn = true;
          gl.TexCoordPointer(2, GL_DOUBLE, 0, texCoords.data() + at.texCoord);
        } else if (texCoordsOn) {
          gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
          texCoordsOn = false;
        }
        gl.DrawArrays(static_cast<GLenum>(info.mode), 0, static_cast<GLsizei>(info.vertexCount));
        SkipBatch(info, at);
        break;
      }
      case kOpLightfv:
      case kOpMaterialfv: {
        const GLenum which = nextEnum(), name = nextEnum();
        GLfloat values[4];
        nextFloats(values);
        if (op == kOpLightfv) {
          gl.Lightfv(which, name, values);
        } else {
          gl.Materialfv(which, name, values);
        }
        break;
      }
      case kOpLightf: {
        const GLenum light = nextEnum(), name = nextEnum();
        gl.Lightf(light, name, F(nextDouble()));
        break;
      }
      case kOpLightModeli: {
        const GLenum name = nextEnum();
        gl.LightModeli(name, nextInt());
        break;
      }
      case kOpMaterialf: {
        const GLenum face = nextEnum(), name = nextEnum();
        gl.Materialf(face, name, F(nextDouble()));
        break;
      }
      case kOpColour: gl.Color4dv(&colours[at.colour++].x); break;
      case kOpEnable:
      case kOpDisable:
      case kOpEnableCounted:
      case kOpDisableCounted: {
        const int capability = nextInt();
        const bool counted = IsCountedCapability(capability);
        int32_t* count = counted ? &stateBlock->enableCount[capability] : nullptr;
        if (op == kOpEnable) {
          if (counted) *count = 1;
          gl.Enable(static_cast<GLenum>(capability));
        } else if (op == kOpDisable) {
          if (counted) *count = 0;
          gl.Disable(static_cast<GLenum>(capability));
        } else if (op == kOpEnableCounted) {
          if (!counted || ++*count == 1) gl.Enable(static_cast<GLenum>(capability));
        } else if (!counted || --*count == 0) {
          gl.Disable(static_cast<GLenum>(capability));
        }
        break;
      }
      case kOpFrontFace: gl.FrontFace(nextEnum()); break;
      case kOpBlendFunc: {
        const auto value = static_cast<uint32_t>(nextInt());
        gl.BlendFunc(value >> 16, value & 0xFFFF);
        break;
      }
      case kOpShadeModel: gl.ShadeModel(nextEnum()); break;
      case kOpAlphaFunc: gl.AlphaFunc(GL_GREATER, F(nextDouble())); break;
      case kOpStencilFunc: {
        const GLenum func = nextEnum();
        const GLint ref = nextInt();
        gl.StencilFunc(func, ref, static_cast<GLuint>(nextInt()));
        break;
      }
      case kOpStencilOp: {
        const GLenum fail = nextEnum(), zFail = nextEnum();
        gl.StencilOp(fail, zFail, nextEnum());
        break;
      }
      case kOpCullFace: gl.CullFace(nextEnum()); break;
      case kOpColorMask: {
        const int bits = nextInt();
        gl.ColorMask(bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1);
        break;
      }
      case kOpDepthMask: gl.DepthMask(nextInt() != 0 ? GL_TRUE : GL_FALSE); break;
      case kOpDepthFunc: gl.DepthFunc(nextEnum()); break;
      case kOpClearColour: {
        // The clear colour is the fog colour too, as the immediate context
        // sets them, alpha included.
        const CPoint4D& c = colours[at.colour++];
        const GLfloat rgba[4] = {F(c.x), F(c.y), F(c.z), F(c.w)};
        gl.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        gl.Fogfv(GL_FOG_COLOR, rgba);
        break;
      }
      case kOpClear: gl.Clear(static_cast<GLbitfield>(nextInt())); break;
      case kOpSetDepthOffset:
        stateBlock->depthOffset = nextDouble();
        ApplyDepthOffset();
        break;
      case kOpAddDepthOffset:
        stateBlock->depthOffset += nextDouble();
        ApplyDepthOffset();
        break;
      case kOpBindTexture: gl.BindTexture(GL_TEXTURE_2D, nextId()); break;
      case kOpBindFramebuffer: {
        const GLuint framebuffer = nextId();
        if (hasFramebuffers.load()) pfnBindFramebuffer.load()(GL_FRAMEBUFFER, framebuffer);
        break;
      }
      case kOpActiveTexture: {
        const GLenum unit = nextEnum();
        if (hasActiveTexture.load()) pfnActiveTexture.load()(unit);
        break;
      }
      case kOpTexParameterf: {
        const GLenum name = nextEnum();
        gl.TexParameterf(GL_TEXTURE_2D, name, F(nextDouble()));
        break;
      }
      case kOpTexParameteri: {
        const GLenum name = nextEnum();
        gl.TexParameteri(GL_TEXTURE_2D, name, nextInt());
        break;
      }
      case kOpTexEnvf: {
        const GLenum name = nextEnum();
        gl.TexEnvf(GL_TEXTURE_ENV, name, F(nextDouble()));
        break;
      }
      case kOpTexEnvi: {
        const GLenum name = nextEnum();
        gl.TexEnvi(GL_TEXTURE_ENV, name, nextInt());
        break;
      }
      case kOpTexGenfv: {
        const GLenum coord = nextEnum(), name = nextEnum();
        const CPoint4D& p = texGenPlanes[at.planes++];
        const GLfloat plane[4] = {F(p.x), F(p.y), F(p.z), F(p.w)};
        gl.TexGenfv(coord, name, plane);
        break;
      }
      case kOpTexGeni: {
        const GLenum coord = nextEnum(), name = nextEnum();
        gl.TexGeni(coord, name, nextInt());
        break;
      }
      case kOpPolygonMode: {
        const GLenum mode = nextEnum();
        gl.PolygonMode(GL_FRONT, mode);
        gl.PolygonMode(GL_BACK, mode);
        break;
      }
      case kOpLogicOp: gl.LogicOp(nextEnum()); break;
      case kOpPointSize: gl.PointSize(F(nextDouble())); break;
      case kOpLineWidth: gl.LineWidth(F(nextDouble())); break;
      case kOpLineStipple: {
        const auto value = static_cast<uint32_t>(nextInt());
        gl.LineStipple(static_cast<GLint>(value & 0xFFFF), static_cast<GLushort>(value >> 16));
        break;
      }
      case kOpViewport: {
        const auto value = static_cast<uint32_t>(nextInt());
        gl.Viewport(0, 0, static_cast<GLsizei>(value & 0xFFFF), static_cast<GLsizei>(value >> 16));
        break;
      }
      case kOpPushMatrix: gl.PushMatrix(); break;
      case kOpPopMatrix: gl.PopMatrix(); break;
      case kOpLoadMatrix: gl.LoadMatrixd(matrices[at.matrices++].m); break;
      case kOpMultMatrix: gl.MultMatrixd(matrices[at.matrices++].m); break;
      case kOpLoadIdentity: gl.LoadIdentity(); break;
      case kOpMatrixMode: gl.MatrixMode(nextEnum()); break;
      case kOpCallList:
        ReplayList(static_cast<int>(nextId()));
        // The nested replay leaves the client arrays off.
        gl.EnableClientState(GL_VERTEX_ARRAY);
        gl.EnableClientState(GL_NORMAL_ARRAY);
        normalsOn = true;
        coloursOn = texCoordsOn = false;
        break;
      default: break;
    }
  }
  assert(ReadAll(at));
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_NORMAL_ARRAY);
  if (coloursOn) gl.DisableClientState(GL_COLOR_ARRAY);
  if (texCoordsOn) gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  LeaveNested();
}

void GfxContextBase::Reset() {
  ops.clear();
  shapes.clear();
  matrices.clear();
  vertices.clear();
  normals.clear();
  colours.clear();
  texCoords.clear();
  texGenPlanes.clear();
  doubleArgs.clear();
  intArgs.clear();
  ids.clear();
  currentShape = -1;
  currentColour = CPoint4D(1, 1, 1, 1);
  currentNormal = CPoint3D(0, 0, 1);
  currentMode = -1;
  colourSet = false;
}
