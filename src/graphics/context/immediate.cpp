/*
 * Draws on the current GL context, or hands each call to the list being recorded. The state
 * operations are generated from the table in glops.h, while batches are written out by hand:
 * vertices gather in the arrays of the base class, and End draws them in one call and removes them
 * again. The context owns the state block that its lists share, so it has to outlive them.
 */
#include "graphics/context/immediate.h"

#include "graphics/context/buffered.h"
#include "platform/gl/glapi.h"

using bvgl::Gl;

namespace {

GLenum E(int value) { return static_cast<GLenum>(value); }

}  // namespace

GfxContextImmediate::GfxContextImmediate(bool hardware) : GfxContextBase(nullptr, hardware) {
  // The unique_ptr owns the block; stateBlock is the plain pointer through which the Apply
  // functions reach it.
  state = std::make_unique<GfxSharedState>();
  stateBlock = state.get();
}

// The lists go first: they point at the state block.
GfxContextImmediate::~GfxContextImmediate() {
  // Cleared first so that it never points at a deleted list. The state member is destroyed only
  // after this body, so the block still exists while the lists go.
  recording = nullptr;
  DeleteAllLists();
}

GfxContextBuffered* GfxContextImmediate::CreateBuffered() { return new GfxContextBuffered(this, hardware); }

// The GL operations (glops.h): passed on unchanged while a list is being
// recorded, else drawn at once.
// clang-format off
#define GFX_MERGE_Ends currentMode = -1;
#define GFX_MERGE_Keeps
// BlendFunc, for example, sets currentMode to -1, then returns recording->BlendFunc(source,
// destination) or ApplyBlendFunc(Gl(), source, destination). The merge step comes before the test,
// so it also happens while recording.
#define GFX_IMMEDIATE_OP(Op, Operation, Result, Params, Args, Merge, ...) \
  Result GfxContextImmediate::Operation Params {                          \
    GFX_MERGE_##Merge                                                     \
    if (recording != nullptr) return recording->Operation Args;          \
    return Apply##Op GFX_PREPEND(Gl(), GFX_UNPAREN Args);                 \
  }
#define GFX_IMMEDIATE_CODE(...)
GFX_GL_OPERATIONS(GFX_IMMEDIATE_OP, GFX_IMMEDIATE_CODE)
#undef GFX_IMMEDIATE_OP
#undef GFX_IMMEDIATE_CODE
#undef GFX_MERGE_Ends
#undef GFX_MERGE_Keeps
// clang-format on

void GfxContextImmediate::DrawArrays(int mode, const CPoint3D* vertexArray, const CPoint4D* colourArray,
                                     const CPoint3D* normalArray, int count) {
  if (recording != nullptr) return recording->DrawArrays(mode, vertexArray, colourArray, normalArray, count);
  // Abandons any open batch: a following End finds -1 and returns without drawing.
  currentShape = -1;
  const bvgl::GlApi& gl = Gl();
  gl.EnableClientState(GL_VERTEX_ARRAY);
  // Stride 0 means tightly packed doubles. GL reads the caller's arrays during the draw call
  // below, so they need to stay valid only until this returns.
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
  Arrays& a = Open();
  // The names bind by position, so they must follow the order in which Arrays declares its
  // members.
  auto& [matrices, vertices, normals, colours, texCoords, doubleArgs, texGenPlanes, ops, shapes, ids, intArgs] = a;
  const ShapeInfo shape = shapes[index];

  // The batch's runs are the last entries of the arrays.
  const size_t vertexStart = vertices.size() - shape.vertexCount;
  // With 10 normals stored and 4 in this batch, its run starts at 6.
  const size_t normalStart = normals.size() - shape.normalCount;
  const size_t colourStart = colours.size() - shape.colourCount;
  const size_t texCoordStart = texCoords.size() - shape.texCoordCount;

  const bvgl::GlApi& gl = Gl();
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_DOUBLE, 0, vertices.data() + vertexStart);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.NormalPointer(GL_DOUBLE, 0, normals.data() + normalStart);
  // A batch without colours is drawn in GL's current colour, so an array left enabled must be
  // switched off.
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
  // The shape is gone, so the next Begin must not merge into it.
  currentMode = -1;
  vertices.resize(vertexStart);
  normals.resize(normalStart);
  colours.resize(colourStart);
  texCoords.resize(texCoordStart);
}

void GfxContextImmediate::Color4dv(const CPoint4D& rgba) {
  if (recording != nullptr) return recording->Color4dv(rgba);
  // TakeColour answers false when no batch takes the colour, which then goes straight to GL.
  if (!TakeColour(rgba)) ApplyColour(Gl(), rgba);
}
