/*
 * Collects drawing commands in typed arrays and plays them back on OpenGL, and manages the lists,
 * textures and frame buffers around them. Begin, Vertex3dv and End build batches; an op code for
 * each batch or other operation goes into ops, and Replay walks ops with one read position for
 * each array. A context without a parent owns the list table, and between NewList and EndList it
 * forwards batch calls to the recording list. EndList seals that list into one compact block,
 * which View presents like the growing arrays. Recording, counting and replay must agree on each
 * op's arguments, so all three expand the same operation table.
 */
#include "graphics/context/contextbase.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "graphics/context/buffered.h"
#include "graphics/context/surface.h"
#include "platform/gfx/bitmap.h"
#include "platform/gl/glapi.h"

using bvgl::Gl;

namespace {

// The helpers of the effects of glops.h.
GLenum E(int value) { return static_cast<GLenum>(value); }
GLboolean B(bool value) { return value ? GL_TRUE : GL_FALSE; }
GLfloat F(double value) { return static_cast<GLfloat>(value); }
struct FourFloats {
  GLfloat v[4];
};
FourFloats Floats(const CPoint4D& p) { return {{F(p.x), F(p.y), F(p.z), F(p.w)}}; }
// Shifted as unsigned, so both halves come back as 0 to 65535: 0x0003FFFF gives 3 here and 65535
// from Lo.
int Hi(int32_t packed) { return static_cast<int>(static_cast<uint32_t>(packed) >> 16); }
int Lo(int32_t packed) { return static_cast<int>(static_cast<uint32_t>(packed) & 0xFFFF); }

void Lightv(GLenum light, GLenum name, float a, float b, float c, float d) {
  const GLfloat values[4] = {a, b, c, d};
  Gl().Lightfv(light, name, values);
}

}  // namespace

// A child context shares its parent's state block, and the entry points too if the parent is of
// this base class. Only a context without a parent gets a list table, which is why the list
// methods forward to the parent first.
GfxContextBase::GfxContextBase(GfxContext* parent_context, bool hardware_surfaces)
    : parent(parent_context), hardware(hardware_surfaces) {
  if (parent != nullptr) {
    auto* list = dynamic_cast<GfxContextBuffered*>(parent);
    stateBlock = list != nullptr ? list->stateBlock : parent->GetStateBlock();
    if (auto* base = dynamic_cast<GfxContextBase*>(parent)) extensions = base->extensions;
  } else {
    lists = std::make_unique<ListTable>();
  }
  // The arrays take room as commands come, only as much as they hold: a
  // component's list of a few commands costs a few hundred bytes, not the
  // room of a large one.
  if (extensions == nullptr) {
    // Reached by a context that has no parent, or whose parent cannot lend its entry points.
    ownExtensions = std::make_unique<Extensions>();
    extensions = ownExtensions.get();
  }
  // The qualified name makes plain that only this class's part is reset; a derived object does not
  // exist yet at this point.
  GfxContextBase::Reset();
}

GfxContextBase::~GfxContextBase() {
  // The recording list is one of those about to be deleted, so the pointer is dropped first.
  recording = nullptr;
  DeleteAllLists();
}

void GfxContextBase::DeleteAllLists() {
  // A child context has no table and so owns no lists.
  if (!lists) return;
  // Taken out first: a list's destructor finds no table entry of itself.
  std::unordered_map<uint32_t, GfxContextBuffered*> byId;
  byId.swap(lists->byId);
  for (auto& [id, list] : byId) delete list;
}

int GfxContextBase::GetError() { return static_cast<int>(Gl().GetError()); }

// The new window belongs to the caller; the context keeps no pointer to it.
GfxWindow* GfxContextBase::CreateGfxWindow() {
  if (hardware) return new GfxWindowGL;
  return new GfxWindowGLDIB;
}

// Sets the starting state of an OpenGL context, which must be current. It calls OpenGL directly,
// so nothing is recorded.
void GfxContextBase::InitState(double fogEnd) {
  const bvgl::GlApi& gl = Gl();
  gl.ClearStencil(0);
  gl.ClearDepth(1.0);
  gl.PolygonMode(GL_FRONT, GL_FILL);
  gl.PolygonMode(GL_BACK, GL_FILL);
  // Lets rows have any byte length. With OpenGL's default of 4, a tightly packed row of 5 bytes
  // would be read as 8 and the image would shear.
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

  // A fourth component of 0 makes the light directional. OpenGL transforms the position by the
  // current modelview matrix, so this has to follow the LoadIdentity above.
  Lightv(GL_LIGHT0, GL_POSITION, 0.01f, 0.01f, 1.0f, 0.0f);
  Lightv(GL_LIGHT0, GL_DIFFUSE, 0.55f, 0.55f, 0.55f, 1.0f);
  Lightv(GL_LIGHT0, GL_AMBIENT, 0.2f, 0.2f, 0.2f, 1.0f);
  Lightv(GL_LIGHT0, GL_SPECULAR, 0.1f, 0.1f, 0.1f, 1.0f);

  Lightv(GL_LIGHT1, GL_POSITION, -0.25f, 0.25f, 0.25f, 0.0f);
  Lightv(GL_LIGHT1, GL_DIFFUSE, 0.45f, 0.45f, 0.45f, 1.0f);
  Lightv(GL_LIGHT1, GL_AMBIENT, 0.2f, 0.2f, 0.2f, 1.0f);
  Lightv(GL_LIGHT1, GL_SPECULAR, 1.0f, 1.0f, 1.0f, 1.0f);

  // Stays as set here whatever the current colour, because the colour tracking enabled below
  // covers only ambient and diffuse.
  const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  gl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);

  // Fog grows over the last 50 units: a fogEnd of 200 starts it at 150.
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

// Fetches the entry points once for this context and all that share its block; lists made earlier
// see them too. An OpenGL context must be current.
void GfxContextBase::LoadExtensions() {
  Extensions& x = *extensions;
  if (x.loaded.load()) return;
  const bvgl::GlApi& gl = Gl();
  auto texture2d = reinterpret_cast<FramebufferTexture2DFn>(gl.GetProcAddress("glFramebufferTexture2D"));
  auto bind = reinterpret_cast<BindFramebufferFn>(gl.GetProcAddress("glBindFramebuffer"));
  auto gen = reinterpret_cast<GenFramebuffersFn>(gl.GetProcAddress("glGenFramebuffers"));
  auto remove = reinterpret_cast<DeleteFramebuffersFn>(gl.GetProcAddress("glDeleteFramebuffers"));
  x.pfnFramebufferTexture2D.store(texture2d);
  x.pfnBindFramebuffer.store(bind);
  x.pfnGenFramebuffers.store(gen);
  x.pfnDeleteFramebuffers.store(remove);
  // Set only if all four functions exist, so code that tests this flag may call each of them
  // without a further check.
  x.hasFramebuffers.store(texture2d != nullptr && bind != nullptr && gen != nullptr && remove != nullptr);
  auto active = reinterpret_cast<ActiveTextureFn>(gl.GetProcAddress("glActiveTexture"));
  x.pfnActiveTexture.store(active);
  x.hasActiveTexture.store(active != nullptr);
  // Stored last: whoever reads true here also sees the pointers and flags stored before.
  x.loaded.store(true);
}

// 0x1p-13 is 1/8192. An offset of 12 raises the near end of the depth range to about 0.0015, which
// moves what is drawn slightly back; OpenGL clamps a negative value to 0.
void GfxContextBase::ApplyDepthOffset() { Gl().DepthRange(stateBlock->depthOffset * 0x1p-13, 1.0); }

// The effects of the GL operations, one from each line of glops.h.
// clang-format off
#define GFX_APPLY_OP(Op, Operation, Result, Params, Args, Merge, RecordIf, Stored, Replayed, Effect) \
  Result GfxContextBase::Apply##Op GFX_PREPEND([[maybe_unused]] const bvgl::GlApi& gl,                \
                                               GFX_UNPAREN Params) {                                  \
    Effect;                                                                                           \
  }
// Entries with only an op code go through the same macro, with a void result and the slots they
// lack left empty.
#define GFX_APPLY_CODE(Op, Params, Stored, Replayed, Effect) \
  GFX_APPLY_OP(Op, , void, Params, , , , Stored, Replayed, Effect)
// Defines one Apply function for each entry. Replay calls these, so an effect is written down
// once, in the table.
GFX_GL_OPERATIONS(GFX_APPLY_OP, GFX_APPLY_CODE)
#undef GFX_APPLY_OP
#undef GFX_APPLY_CODE
// clang-format on

bool GfxContextBase::RecordsFramebuffers() { return extensions->hasFramebuffers.load(); }

// Divides in float and then widens, so 51 gives the float nearest to 0.2 and not the double.
void GfxContextBase::SetClearColorRGB(unsigned red, unsigned green, unsigned blue) {
  auto channel = [](unsigned value) { return static_cast<double>(static_cast<float>(value) / 255.0f); };
  SetClearColor(CPoint4D(channel(red), channel(green), channel(blue), 1.0));
}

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

// Gives null for id 0, for an unknown id and on a child context, so callers need a single test.
GfxContextBuffered* GfxContextBase::FindList(int id) const {
  if (id == 0 || !lists) return nullptr;
  const auto found = lists->byId.find(static_cast<uint32_t>(id));
  return found != lists->byId.end() ? found->second : nullptr;
}

int GfxContextBase::GenList() {
  if (parent != nullptr) return parent->GenList();
  // The list is made with this context as its parent and starts empty; nothing is recorded into it
  // before NewList.
  GfxContextBuffered* list = CreateBuffered();
  // Ids count up from the last one handed out, past 0 and past ids still
  // in use once they have wrapped.
  uint32_t id = static_cast<uint32_t>(lists->lastId);
  do {
    ++id;
  } while (id == 0 || lists->byId.count(id) != 0);
  lists->lastId = static_cast<int32_t>(id);
  lists->byId.emplace(id, list);
  // Large ids turn negative as int; FindList casts them back to unsigned, so they still find their
  // list.
  return lists->lastId;
}

void GfxContextBase::DeleteList(int id) {
  if (parent != nullptr) return parent->DeleteList(id);
  GfxContextBuffered* list = FindList(id);
  if (list == nullptr) return;
  lists->byId.erase(static_cast<uint32_t>(id));
  // Otherwise later drawing calls would be forwarded to a deleted list.
  if (list == recording) recording = nullptr;
  delete list;
}

// Starts the list afresh, discarding what it held. With an unknown id recording becomes null, and
// the calls that follow act on this context itself.
void GfxContextBase::NewList(int id) {
  if (parent != nullptr) return parent->NewList(id);
  recording = FindList(id);
  if (recording == nullptr) return;
  recording->Reset();
  // Takes over the arrays left by the last sealed list, whose reserved room saves growing from
  // nothing. A list that still has arrays of its own keeps them.
  if (!recording->open && lists->spare) recording->open = std::move(lists->spare);
}

// Packs the finished list and may leave its emptied arrays in lists->spare for the next NewList.
// Without a recording list it does nothing.
void GfxContextBase::EndList() {
  if (parent != nullptr) return parent->EndList();
  if (recording != nullptr) recording->Seal(lists->spare);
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
  // 0 means failure, here as well as when OpenGL hands out no name.
  if (!extensions->hasFramebuffers.load()) return 0;
  GLuint framebuffer = 0;
  extensions->pfnGenFramebuffers.load()(1, &framebuffer);
  if (framebuffer == 0) return 0;
  BindFramebufferFn bind = extensions->pfnBindFramebuffer.load();
  // The texture can only be attached while the frame buffer is bound. Afterwards binding 0 is set,
  // not the earlier one, so a caller drawing into another frame buffer must bind it again.
  bind(GL_FRAMEBUFFER, framebuffer);
  extensions->pfnFramebufferTexture2D.load()(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                 static_cast<GLuint>(texture), 0);
  bind(GL_FRAMEBUFFER, 0);
  return static_cast<int>(framebuffer);
}

void GfxContextBase::DeleteFramebuffer(int framebuffer) {
  if (!extensions->hasFramebuffers.load() || framebuffer == 0) return;
  const GLuint name = static_cast<GLuint>(framebuffer);
  extensions->pfnDeleteFramebuffers.load()(1, &name);
}

// Returns 0 if OpenGL gives no name. The new texture has no image yet and is left bound.
int GfxContextBase::CreateTexture(bool repeat, bool linearMagnify) {
  const bvgl::GlApi& gl = Gl();
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  if (texture == 0) return 0;
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // OpenGL's default minifying filter needs mipmaps; with level 0 alone the texture would be
  // incomplete and would not be applied.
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
  // Name 0 uploads nothing and returns the same 0 as success.
  if (texture == 0) return 0;
  const bvgl::GlApi& gl = Gl();
  gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  // Errors pending from before are read here and count in the result. The codes are joined by OR,
  // so the result tells whether something failed but not reliably what.
  GLenum errors = gl.GetError();
  gl.TexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, static_cast<GLenum>(format), GL_UNSIGNED_BYTE,
                pixels);
  errors |= gl.GetError();
  // Leaves no texture bound, so callers that draw next must bind theirs again.
  gl.BindTexture(GL_TEXTURE_2D, 0);
  errors |= gl.GetError();
  return static_cast<int>(errors);
}

// Only the start address follows the image's stride. OpenGL steps from row to row by the width and
// the unpack alignment, so the pitch must be exactly that long; 8-bit images 256 wide with a pitch
// of 256 meet this.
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
  Arrays& a = Open();
  // Pushed even for a count of 0: Replay takes one shape for each batch op, so the two arrays must
  // grow together.
  a.ops.push_back(kOpBatch);
  a.shapes.push_back({mode, n, 0, colourArray != nullptr ? n : 0, normalArray != nullptr ? n : 0});
  // Lets a following Begin of the same mode continue this batch.
  currentMode = mode;
  if (n == 0) return;
  a.vertices.insert(a.vertices.end(), vertexArray, vertexArray + n);
  if (normalArray != nullptr) a.normals.insert(a.normals.end(), normalArray, normalArray + n);
  if (colourArray != nullptr) a.colours.insert(a.colours.end(), colourArray, colourArray + n);
}

void GfxContextBase::Begin(int mode) {
  if (recording != nullptr) return recording->Begin(mode);
  // A batch still open is completed first (and, on an immediate context,
  // drawn), so that it has its normals and colours.
  if (currentShape != -1) End();
  // These modes draw separate primitives, so two runs one after the other look the same as two
  // batches. A joined strip or line loop would connect its parts.
  const bool mergeable = mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES || mode == GL_QUADS;
  Arrays& a = Open();
  if (mode == currentMode && !a.shapes.empty() && mergeable) {
    // Reopens the last shape and its counts go on growing: ten quads recorded one by one become
    // one batch of 40 vertices, as long as no operation in between set currentMode to -1.
    currentShape = static_cast<int32_t>(a.shapes.size()) - 1;
    return;
  }
  a.ops.push_back(kOpBatch);
  a.shapes.push_back({mode, 0, 0, 0, 0});
  currentShape = static_cast<int32_t>(a.shapes.size()) - 1;
}

// Completes the open batch so that Replay can use its runs as vertex arrays. A call without an
// open batch is ignored.
void GfxContextBase::End() {
  if (recording != nullptr) return recording->End();
  if (currentShape == -1) return;
  Arrays& a = Open();
  ShapeInfo& shape = OpenShape();
  currentMode = shape.mode;
  // Texture coordinates are kept only if there is one for each vertex; three for four vertices are
  // dropped. The open shape is the last one, so its coordinates lie at the end of the array and
  // shrinking it removes no others.
  if (shape.texCoordCount != 0 && shape.texCoordCount != shape.vertexCount) {
    a.texCoords.resize(a.texCoords.size() - shape.texCoordCount);
    shape.texCoordCount = 0;
  }
  // Fills up with the current normal, so a normal set once before Begin covers the whole batch.
  for (; shape.normalCount < shape.vertexCount; ++shape.normalCount) a.normals.push_back(currentNormal);
  // If no colour was set since Reset, the batch stores none and is drawn in whatever colour OpenGL
  // has at replay.
  if (colourSet) {
    for (; shape.colourCount < shape.vertexCount; ++shape.colourCount) a.colours.push_back(currentColour);
  }
  currentShape = -1;
}

// Returns true if an open batch took the colour. Otherwise it is only remembered, and Color4dv has
// to record it as an operation.
bool GfxContextBase::TakeColour(const CPoint4D& rgba) {
  colourSet = true;
  currentColour = rgba;
  if (currentShape == -1) return false;
  Open().colours.push_back(rgba);
  ++OpenShape().colourCount;
  return true;
}

void GfxContextBase::Color4dv(const CPoint4D& rgba) {
  if (recording != nullptr) return recording->Color4dv(rgba);
  if (TakeColour(rgba)) return;
  Arrays& a = Open();
  a.ops.push_back(kOpColour);
  a.colours.push_back(rgba);
  // The colour lies between the runs of the batches before and after it:
  // the next batch must not merge into the last one.
  currentMode = -1;
}

void GfxContextBase::Color3dv(const CPoint3D& rgb) { Color4dv(CPoint4D(rgb, 1.0)); }

void GfxContextBase::Color3dvB(const CPoint3D& rgb) { Color4dv(CPoint4D(rgb, 1.0)); }

void GfxContextBase::Color3d(double red, double green, double blue) { Color4dv(CPoint4D(red, green, blue, 1.0)); }

void GfxContextBase::ColorPacked(unsigned value) {
  Color4dv(UnpackColour(value));
}

void GfxContextBase::Color3ub(unsigned red, unsigned green, unsigned blue) {
  Color4dv(CPoint4D(red / 255.0, green / 255.0, blue / 255.0, 1.0));
}

void GfxContextBase::Normal3dv(const CPoint3D& n) {
  if (recording != nullptr) return recording->Normal3dv(n);
  currentNormal = n;
  // Outside a batch a normal needs no op of its own, as End and Vertex3dv copy the remembered one
  // into the batches.
  if (currentShape == -1) return;
  Open().normals.push_back(n);
  ++OpenShape().normalCount;
}

void GfxContextBase::Normal3d(double x, double y, double z) { Normal3dv(CPoint3D(x, y, z)); }

// Unlike normals and colours, a texture coordinate is not remembered: outside a batch it is
// dropped.
void GfxContextBase::TexCoord2dv(const CPoint2D& t) {
  if (recording != nullptr) return recording->TexCoord2dv(t);
  if (currentShape == -1) return;
  Open().texCoords.push_back(t);
  ++OpenShape().texCoordCount;
}

void GfxContextBase::TexCoord2d(double u, double v) { TexCoord2dv(CPoint2D(u, v)); }

void GfxContextBase::Vertex3dv(const CPoint3D& p) {
  if (recording != nullptr) return recording->Vertex3dv(p);
  if (currentShape == -1) return;
  Arrays& a = Open();
  ShapeInfo& shape = OpenShape();
  ++shape.vertexCount;
  a.vertices.push_back(p);
  // A vertex without a normal of its own repeats the current one, once the batch has any. After
  // one normal and two vertices the counts are 1 and 2, so one is added. This keeps the runs
  // parallel only if at most one normal and one colour are given ahead of each vertex.
  if (shape.normalCount != 0 && shape.normalCount != shape.vertexCount) {
    a.normals.push_back(currentNormal);
    ++shape.normalCount;
  }
  // Goes through TakeColour, which appends to the open batch, so no colour op is recorded here.
  if (shape.colourCount != 0 && shape.colourCount != shape.vertexCount) Color4dv(currentColour);
}

void GfxContextBase::Vertex3d(double x, double y, double z) { Vertex3dv(CPoint3D(x, y, z)); }

// --- The op list ---

namespace {

// The arguments each op other than a batch takes from each array, counted
// from its stored fields (glops.h).
struct OpArguments {
  uint8_t ints = 0, doubles = 0, colours = 0, ids = 0, matrices = 0, planes = 0;
};
enum class Field { kInt, kDouble, kVec4, kColour, kMatrix, kId, kPlane };
// Usable at compile time, so the table below costs nothing at run time.
constexpr OpArguments CountFields(std::initializer_list<Field> fields) {
  OpArguments a;
  for (Field f : fields) {
    switch (f) {
      case Field::kInt: ++a.ints; break;
      case Field::kDouble: ++a.doubles; break;
      // Four doubles in the common array, matching how the value is recorded and read.
      case Field::kVec4: a.doubles += 4; break;
      case Field::kColour: ++a.colours; break;
      case Field::kMatrix: ++a.matrices; break;
      case Field::kId: ++a.ids; break;
      case Field::kPlane: ++a.planes; break;
    }
  }
  return a;
}
constexpr std::array<OpArguments, GfxContextBase::kOpCount> MakeArguments() {
  std::array<OpArguments, GfxContextBase::kOpCount> table{};
// Here the stored fields expand to a list of kinds; their names and values are not used.
#define GFX_INT(name, value) Field::kInt,
#define GFX_DOUBLE(name, value) Field::kDouble,
#define GFX_VEC4(name, value) Field::kVec4,
#define GFX_COLOUR(name, value) Field::kColour,
#define GFX_MATRIX(name, value) Field::kMatrix,
#define GFX_ID(name, value) Field::kId,
#define GFX_PLANE(name, value) Field::kPlane,
#define GFX_COUNT_OP(Op, Operation, Result, Params, Args, Merge, RecordIf, Stored, ...) \
  table[GfxContextBase::kOp##Op] = CountFields({Stored});
#define GFX_COUNT_CODE(Op, Params, Stored, ...) table[GfxContextBase::kOp##Op] = CountFields({Stored});
  GFX_GL_OPERATIONS(GFX_COUNT_OP, GFX_COUNT_CODE)
#undef GFX_COUNT_OP
#undef GFX_COUNT_CODE
#undef GFX_INT
#undef GFX_DOUBLE
#undef GFX_VEC4
#undef GFX_COLOUR
#undef GFX_MATRIX
#undef GFX_ID
#undef GFX_PLANE
  return table;
}
constexpr std::array<OpArguments, GfxContextBase::kOpCount> kArguments = MakeArguments();

// Counts the replays and exports running on this thread over all lists, which is what stops a list
// that calls itself.
thread_local int t_nesting = 0;

}  // namespace

// Moves past an op's arguments without using them. A batch is left out because its size is in its
// ShapeInfo, for which SkipBatch is used; an unknown code moves nothing.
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

// True if the positions stand exactly at the end of each array but ops, that is, if no op read too
// much or too little.
bool GfxContextBase::ReadAll(const ReadPositions& at) const {
  // The names bind by position, not by spelling, so they must follow the order of the members of
  // ArrayViews.
  const auto [matrices, vertices, normals, colours, texCoords, doubleArgs, texGenPlanes, ops, shapes, ids,
              intArgs] = View();
  return at.shape == shapes.size() && at.vertex == vertices.size() && at.normal == normals.size() &&
         at.colour == colours.size() && at.texCoord == texCoords.size() && at.ints == intArgs.size() &&
         at.doubles == doubleArgs.size() && at.ids == ids.size() && at.matrices == matrices.size() &&
         at.planes == texGenPlanes.size();
}

// Each call that returns true must be matched by LeaveNested; after false it must not be.
bool GfxContextBase::EnterNested() {
  if (t_nesting >= kMaxListNesting) return false;
  ++t_nesting;
  return true;
}

void GfxContextBase::LeaveNested() { --t_nesting; }

// Draws from pointers into the list's own arrays, so the list must not be changed or deleted while
// this runs.
void GfxContextBase::Replay() {
  if (!EnterNested()) return;
  const bvgl::GlApi& gl = Gl();
  ReadPositions at;
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.DisableClientState(GL_COLOR_ARRAY);
  gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  // Mirror which client arrays are on, so that switches are made only where one batch differs from
  // the last.
  bool normalsOn = true, coloursOn = false, texCoordsOn = false;
  const auto [matrices, vertices, normals, colours, texCoords, doubleArgs, texGenPlanes, ops, shapes, ids,
              intArgs] = View();
  for (int32_t op : ops) {
    switch (op) {
      case kOpBatch: {
        const ShapeInfo& info = shapes[at.shape];
        // A stride of 0 means tightly packed, so a CPoint3D has to be exactly three doubles. The
        // pointer already starts at this batch's first vertex, which is why DrawArrays below
        // begins at 0.
        gl.VertexPointer(3, GL_DOUBLE, 0, vertices.data() + at.vertex);
        if (info.colourCount != 0) {
          if (!coloursOn) gl.EnableClientState(GL_COLOR_ARRAY);
          coloursOn = true;
          gl.ColorPointer(4, GL_DOUBLE, 0, colours.data() + at.colour);
        } else if (coloursOn) {
          // Left on, the array would go on supplying the colours of an earlier batch.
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
        // Must come after the draw, because the pointers above are computed from the positions
        // before the step.
        SkipBatch(info, at);
        break;
      }
// clang-format off
#define GFX_INT(name, value) const int32_t name = intArgs[at.ints++];
// Each of these macros declares a local holding the next stored argument and steps the position,
// so an op reads its fields in the order in which they were recorded.
#define GFX_DOUBLE(name, value) const double name = doubleArgs[at.doubles++];
#define GFX_VEC4(name, value)                                                                           \
  const CPoint4D name(doubleArgs[at.doubles], doubleArgs[at.doubles + 1], doubleArgs[at.doubles + 2], \
                      doubleArgs[at.doubles + 3]);                                                      \
  at.doubles += 4;
// Colour ops and batches share one array, so a colour op's entry lies between the runs of its
// neighbours.
#define GFX_COLOUR(name, value) const CPoint4D& name = colours[at.colour++];
#define GFX_MATRIX(name, value) const CMatrix4D& name = matrices[at.matrices++];
#define GFX_ID(name, value) const int32_t name = ids[at.ids++];
#define GFX_PLANE(name, value) const CPoint4D& name = texGenPlanes[at.planes++];
// The braces give each case its own scope for the locals that Stored declares; Replayed then names
// those to pass on to the Apply function.
#define GFX_REPLAY_OP(Op, Operation, Result, Params, Args, Merge, RecordIf, Stored, Replayed, Effect) \
  case kOp##Op: {                                                                                     \
    Stored static_cast<void>(Apply##Op GFX_PREPEND(gl, GFX_UNPAREN Replayed));                        \
    break;                                                                                            \
  }
#define GFX_REPLAY_CODE(Op, Params, Stored, Replayed, Effect) \
  GFX_REPLAY_OP(Op, , void, Params, , , , Stored, Replayed, Effect)
      GFX_GL_OPERATIONS(GFX_REPLAY_OP, GFX_REPLAY_CODE)
#undef GFX_REPLAY_OP
#undef GFX_REPLAY_CODE
#undef GFX_INT
#undef GFX_DOUBLE
#undef GFX_VEC4
#undef GFX_COLOUR
#undef GFX_MATRIX
#undef GFX_ID
#undef GFX_PLANE
      // clang-format on
      default: break;
    }
    // The flags are set again along with the arrays, since the called list has replaced the state
    // they described.
    if (op == kOpCallList) {
      // The nested replay leaves the client arrays off.
      gl.EnableClientState(GL_VERTEX_ARRAY);
      gl.EnableClientState(GL_NORMAL_ARRAY);
      normalsOn = true;
      coloursOn = texCoordsOn = false;
    }
  }
  // Checked in debug builds only; it fails when an op was recorded with other fields than it was
  // replayed with.
  assert(ReadAll(at));
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_NORMAL_ARRAY);
  if (coloursOn) gl.DisableClientState(GL_COLOR_ARRAY);
  if (texCoordsOn) gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  LeaveNested();
}

// Copies a list out if it holds nothing but batches, each with at most one face-culling switch
// ahead of it. In any other case it returns false with out empty. Texture coordinates are not
// copied.
bool GfxContextBase::ReadPlainBatches(int id, std::vector<PlainBatch>& out) const {
  out.clear();
  if (parent != nullptr) {
    const auto* base = dynamic_cast<const GfxContextBase*>(parent);
    return base != nullptr && base->ReadPlainBatches(id, out);
  }
  const GfxContextBuffered* list = FindList(id);
  // A list still being recorded may have an unfinished batch, so it is refused.
  if (list == nullptr || list == recording) return false;
  const ArrayViews arrays = list->View();
  ReadPositions at;
  // -1 means no switch since the last batch, 0 culling turned off and 1 turned on.
  int cull = -1;
  for (int32_t op : arrays.ops) {
    // The argument is looked at before it is consumed, because other capabilities are refused. A
    // second switch ahead of the same batch fails the test on cull and ends in the refusal below.
    if ((op == kOpEnable || op == kOpDisable) && cull == -1 && at.ints < arrays.intArgs.size() &&
        arrays.intArgs[at.ints] == GL_CULL_FACE) {
      cull = op == kOpEnable ? 1 : 0;
      SkipArguments(op, at);
      continue;
    }
    if (op != kOpBatch || at.shape >= arrays.shapes.size()) {
      out.clear();
      return false;
    }
    const ShapeInfo& info = arrays.shapes[at.shape];
    // Readers can index the normals, and the colours if there are any, by vertex.
    if (info.normalCount != info.vertexCount || (info.colourCount != 0 && info.colourCount != info.vertexCount)) {
      out.clear();
      return false;
    }
    PlainBatch& b = out.emplace_back();
    b.mode = info.mode;
    // Belongs to this batch alone: after "disable, batch, batch" the first has 0 and the second
    // -1, which stands for unchanged.
    b.cull = cull;
    cull = -1;
    const auto run = [](const auto& from, size_t start, uint32_t count, auto& to) {
      to.assign(from.begin() + static_cast<std::ptrdiff_t>(start),
                from.begin() + static_cast<std::ptrdiff_t>(start + count));
    };
    run(arrays.vertices, at.vertex, info.vertexCount, b.vertices);
    run(arrays.normals, at.normal, info.normalCount, b.normals);
    run(arrays.colours, at.colour, info.colourCount, b.colours);
    SkipBatch(info, at);
  }
  // A switch after the last batch has no batch to carry it, so the list does not count as plain.
  if (cull != -1) out.clear();
  return cull == -1;
}

// Empties the list and returns to white, a normal along +z and no colour set. The growing arrays
// keep their room for reuse, while a sealed block is freed.
void GfxContextBase::Reset() {
  if (open) open->Clear();
  packed.reset();
  currentShape = -1;
  currentColour = CPoint4D(1, 1, 1, 1);
  currentNormal = CPoint3D(0, 0, 1);
  currentMode = -1;
  colourSet = false;
}

// --- How the arrays are held ---

namespace {

#define GFX_ARRAY_ONE(Type, name) +1
// Expands to 0 +1 +1 and so on. For the eleven arrays that View returns, the counts take 44 bytes
// and the header is rounded up to 48.
constexpr size_t kArrayCount = 0 GFX_CONTEXT_ARRAYS(GFX_ARRAY_ONE);
#undef GFX_ARRAY_ONE
// The counts ahead of the entries, rounded up to eight bytes.
constexpr size_t kPackedHeader = (kArrayCount * sizeof(uint32_t) + 7) / 8 * 8;

// Growing arrays above this size are not kept for the next list.
constexpr size_t kSpareMostBytes = 64 * 1024;

}  // namespace

void GfxContextBase::Arrays::Clear() {
  // Sealing copies the entries as bytes.
#define GFX_ARRAY_TRIVIAL(Type, name) \
  static_assert(std::is_trivially_copyable_v<Type> && alignof(Type) <= 8);
  GFX_CONTEXT_ARRAYS(GFX_ARRAY_TRIVIAL)
#undef GFX_ARRAY_TRIVIAL
#define GFX_ARRAY_CLEAR(Type, name) name.clear();
  GFX_CONTEXT_ARRAYS(GFX_ARRAY_CLEAR)
#undef GFX_ARRAY_CLEAR
}

// Measures reserved room, not entries, because that is what a spare keeps occupied after it has
// been cleared.
size_t GfxContextBase::Arrays::Capacity() const {
  size_t bytes = 0;
#define GFX_ARRAY_BYTES(Type, name) bytes += name.capacity() * sizeof(Type);
  GFX_CONTEXT_ARRAYS(GFX_ARRAY_BYTES)
#undef GFX_ARRAY_BYTES
  return bytes;
}

// Gives the same picture of growing arrays, a sealed block or neither, the last as empty views.
// The views own nothing: appending to, resetting or sealing the context makes them invalid.
GfxContextBase::ArrayViews GfxContextBase::View() const {
  ArrayViews views;
  if (open) {
#define GFX_ARRAY_OPEN(Type, name) views.name = open->name;
    GFX_CONTEXT_ARRAYS(GFX_ARRAY_OPEN)
#undef GFX_ARRAY_OPEN
  } else if (packed) {
    // The runs follow one another without padding. Arrays of 8-byte-aligned entries must therefore
    // come before those whose size in bytes need not be a multiple of 8.
    const std::byte* block = packed.get();
    const std::byte* at = block + kPackedHeader;
    size_t index = 0;
    // The entries were copied in as bytes; the types are trivially
    // copyable, so the bytes are the entries.
#define GFX_ARRAY_PACKED(Type, name)                                            \
  {                                                                             \
    uint32_t count = 0;                                                         \
    std::memcpy(&count, block + index++ * sizeof(uint32_t), sizeof count);      \
    views.name = std::span<const Type>(reinterpret_cast<const Type*>(at), count); \
    at += size_t{count} * sizeof(Type);                                         \
  }
    GFX_CONTEXT_ARRAYS(GFX_ARRAY_PACKED)
#undef GFX_ARRAY_PACKED
  }
  return views;
}

// Gives the arrays for appending and creates them at the first need. A sealed list is unpacked
// first, so it can be added to without losing its contents.
GfxContextBase::Arrays& GfxContextBase::Open() {
  if (open) [[likely]]
    return *open;
  // Filled before packed is released, as the views being copied point into that block.
  auto grown = std::make_unique<Arrays>();
  if (packed) {
    const ArrayViews views = View();
#define GFX_ARRAY_UNPACK(Type, name) grown->name.assign(views.name.begin(), views.name.end());
    GFX_CONTEXT_ARRAYS(GFX_ARRAY_UNPACK)
#undef GFX_ARRAY_UNPACK
    packed.reset();
  }
  open = std::move(grown);
  return *open;
}

// Copies the growing arrays into one block of exactly the size needed, counts first. Nothing open
// means nothing to do, so a second call keeps the block.
void GfxContextBase::Seal(std::unique_ptr<Arrays>& spare) {
  if (!open) return;
  size_t bytes = kPackedHeader;
  bool any = false;
#define GFX_ARRAY_SIZE(Type, name)                  \
  bytes += open->name.size() * sizeof(Type);        \
  any = any || !open->name.empty();
  GFX_CONTEXT_ARRAYS(GFX_ARRAY_SIZE)
#undef GFX_ARRAY_SIZE
  // A list of more than 4G entries in one array stays as it grew.
  bool fits = true;
// The header stores 32-bit counts, so a larger array could not be described.
#define GFX_ARRAY_FITS(Type, name) fits = fits && open->name.size() <= UINT32_MAX;
  GFX_CONTEXT_ARRAYS(GFX_ARRAY_FITS)
#undef GFX_ARRAY_FITS
  if (!fits) return;
  packed.reset();
  // An empty list gets no block at all; View then returns empty views.
  if (any) {
    packed = std::make_unique_for_overwrite<std::byte[]>(bytes);
    std::byte* block = packed.get();
    std::byte* at = block + kPackedHeader;
    size_t index = 0;
    // The block starts uninitialised, and the padding after the last count would stay so.
    std::memset(block, 0, kPackedHeader);
// Writes in the same array order in which View reads. The copy is skipped for a count of 0,
// because data() may then be null, which memcpy does not accept.
#define GFX_ARRAY_PACK(Type, name)                                                     \
  {                                                                                    \
    const uint32_t count = static_cast<uint32_t>(open->name.size());                   \
    std::memcpy(block + index++ * sizeof(uint32_t), &count, sizeof count);             \
    if (count != 0) std::memcpy(at, open->name.data(), size_t{count} * sizeof(Type));  \
    at += size_t{count} * sizeof(Type);                                                \
  }
    GFX_CONTEXT_ARRAYS(GFX_ARRAY_PACK)
#undef GFX_ARRAY_PACK
  }
  open->Clear();
  // Keeps one spare at the most, and none above 64 KB, so that a single huge list does not hold
  // its memory for good.
  if (!spare && open->Capacity() <= kSpareMostBytes)
    spare = std::move(open);
  else
    open.reset();
}
