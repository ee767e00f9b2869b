// What the immediate context and the recorded lists share: the link to the
// parent context, the shared state block, the op list with its argument
// arrays, the batches of vertices between Begin and End, the map of
// recorded lists, the frame-buffer and multi-texture entry points, and the
// texture, frame-buffer and read-back operations that always act on OpenGL.
//
// Batches. The vertices, normals, colours and texture coordinates given
// between Begin and End are collected as one batch (a ShapeInfo) and drawn
// with one glDrawArrays. Every batch, and every operation a list records,
// appends an op code to `ops` and its arguments to the argument arrays:
//   - a batch is op 1 and takes the next `shapes` entry; its vertices,
//     normals and texture coordinates are runs that follow the earlier
//     batches' runs;
//   - a colour given outside a batch is op 7 and takes the next `colours`
//     entry (so `colours` holds the batches' runs and such colours in op
//     order).
// Normals and colours are positional: once a batch has a normal (colour),
// every later vertex of it gets one too, the current one; End gives every
// vertex a normal, and a colour when any colour was given since Reset.
// Begin reopens the last batch, appending nothing, when its mode is the one
// of the batch closed last and one of points, lines, triangles and quads,
// and only colours, normals, lights, materials and stencil settings came
// between: every other operation sets `currentMode` to -1.
//
// Every batch operation except Reset first passes the call to the list being
// recorded, when there is one (only an immediate context records).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "graphics/context/gfxcontext.h"
#include "graphics/context/glops.h"

namespace bvgl {
struct GlApi;
}

class GfxContextBase : public GfxContext {
 public:
  struct ShapeInfo {
    int32_t mode = 0;
    uint32_t vertexCount = 0;
    uint32_t texCoordCount = 0;  // 0, or vertexCount after End
    uint32_t colourCount = 0;    // 0, or vertexCount after End
    uint32_t normalCount = 0;    // vertexCount after End (0 or vertexCount for DrawArrays)
  };

  // The op codes of the op list. A batch is op 1; each of the others is one
  // recorded operation, in the order of glops.h (buffered.h lists their
  // arguments).
  // clang-format off
  enum Op : int32_t {
    kOpBatch = 1,
#define GFX_OP_CODE(Op, ...) kOp##Op,
    GFX_GL_OPERATIONS(GFX_OP_CODE, GFX_OP_CODE)
#undef GFX_OP_CODE
    kOpCount
  };
  // clang-format on
  // How deep lists that call lists replay and export: a list that calls
  // itself, directly or through others, stops there.
  static constexpr int kMaxListNesting = 32;

  GfxContextBase(GfxContext* parent, bool hardware);
  ~GfxContextBase() override;
  GfxContextBase(const GfxContextBase&) = delete;
  GfxContextBase& operator=(const GfxContextBase&) = delete;

  int GetError() override;
  GfxWindow* CreateGfxWindow() override;
  void InitState(double fogEnd) override;
  GfxSharedState* GetStateBlock() override { return stateBlock; }
  void LoadExtensions() override;
  bool HasActiveTexture() override { return extensions->hasActiveTexture.load(); }
  bool HasFramebuffers() override { return extensions->hasFramebuffers.load(); }

  void Flush() override;
  void ReadBuffer(int mode) override;
  void ReadPixels(int x, int y, int width, int height, int format, void* pixels) override;
  int GenList() override;
  void DeleteList(int id) override;
  void NewList(int id) override;
  void EndList() override;
  void ReplayList(int id) override;
  bool IsRecording() override;
  void ExportList(int id, GfxModelExport* exporter) override;

  int CreateFramebuffer(int texture) override;
  void DeleteFramebuffer(int framebuffer) override;
  int CreateTexture(bool repeat, bool linearMagnify) override;
  int TexImage2D(int texture, int width, int height, const void* pixels, int format, int internalFormat) override;
  int TexImage2DEx(int texture, const bvgfx::CImage& image, int format, int internalFormat) override;
  void DeleteTexture(int texture) override;
  void CopyTexSubImage2D(int texture, int xOffset, int yOffset, int x, int y, int width, int height) override;
  void CopyTexSubImage2DAt(int texture, int width, int height) override;

  // SetClearColor of each byte / 255 (in single precision) and alpha 1.
  void SetClearColorRGB(unsigned red, unsigned green, unsigned blue) override;

  void DrawArrays(int mode, const CPoint3D* vertices, const CPoint4D* colours, const CPoint3D* normals,
                  int count) override;
  void Begin(int mode) override;
  void End() override;
  void Color4dv(const CPoint4D& rgba) override;
  void Color3dv(const CPoint3D& rgb) override;
  void Color3dvB(const CPoint3D& rgb) override;
  void Color3d(double red, double green, double blue) override;
  void ColorPacked(unsigned value) override;
  void Color3ub(unsigned red, unsigned green, unsigned blue) override;
  void Normal3dv(const CPoint3D& n) override;
  void Normal3d(double x, double y, double z) override;
  void TexCoord2dv(const CPoint2D& t) override;
  void TexCoord2d(double u, double v) override;
  void Vertex3dv(const CPoint3D& p) override;
  void Vertex3d(double x, double y, double z) override;

  void Replay() override;
  void ExportToModel(GfxModelExport* exporter) override;
  void Reset() override;

  bool IsHardware() const { return hardware; }

  // One batch of a recorded list read back: its mode and a normal for
  // every vertex; `colours` holds one per vertex, or is empty when the
  // batch takes the colour current when it is drawn. `cull` is what the
  // list sets face culling to just before the batch: 1 on, 0 off, -1
  // nothing.
  struct PlainBatch {
    int32_t mode = 0;
    int cull = -1;
    std::vector<CPoint3D> vertices;
    std::vector<CPoint3D> normals;
    std::vector<CPoint4D> colours;
  };
  // The batches of recorded list `id` (made through this context or its
  // parent) when the list holds nothing but batches with normals, each
  // after at most one setting of face culling, as the solid of a primitive
  // shape does; false, `out` emptied, otherwise.
  bool ReadPlainBatches(int id, std::vector<PlainBatch>& out) const;

 protected:
  // Where Replay and ExportToModel read next in each argument array.
  struct ReadPositions {
    size_t shape = 0, vertex = 0, normal = 0, colour = 0, texCoord = 0;
    size_t ints = 0, doubles = 0, ids = 0, matrices = 0, planes = 0;
  };
  // Moves past the arguments of an op other than a batch.
  static void SkipArguments(int32_t op, ReadPositions& at);
  // Moves past a batch's runs.
  static void SkipBatch(const ShapeInfo& shape, ReadPositions& at);
  // Every argument has been read, no more: recording and reading agree.
  bool ReadAll(const ReadPositions& at) const;
  // Counts the nesting of replays and exports on the calling thread; false
  // (counting nothing) when kMaxListNesting are under way.
  static bool EnterNested();
  static void LeaveNested();

  // Whether a capability value indexes the enable counts.
  static bool IsCountedCapability(int capability) {
    return capability >= 0 && capability < GfxSharedState::kCapabilities;
  }
  // glDepthRange for the shared depth offset.
  void ApplyDepthOffset();
  // Makes rgba the current colour and appends it to the open batch; false
  // when no batch is open.
  bool TakeColour(const CPoint4D& rgba);
  // A list records BindFramebuffer only with frame buffers (its parent's
  // entry points).
  bool RecordsFramebuffers();

  // What each op of glops.h does on OpenGL with this context's state, drawn
  // at once or replayed: ApplyLightfv(gl, light, name, value) and so on.
#define GFX_APPLY_OP(Op, Operation, Result, Params, ...) \
  Result Apply##Op GFX_PREPEND(const bvgl::GlApi& gl, GFX_UNPAREN Params);
#define GFX_APPLY_CODE(Op, Params, ...) void Apply##Op GFX_PREPEND(const bvgl::GlApi& gl, GFX_UNPAREN Params);
  GFX_GL_OPERATIONS(GFX_APPLY_OP, GFX_APPLY_CODE)
#undef GFX_APPLY_OP
#undef GFX_APPLY_CODE

  using BindFramebufferFn = void (*)(GLenum, GLuint);
  using GenFramebuffersFn = void (*)(GLsizei, GLuint*);
  using DeleteFramebuffersFn = void (*)(GLsizei, const GLuint*);
  using FramebufferTexture2DFn = void (*)(GLenum, GLenum, GLenum, GLuint, GLint);
  using ActiveTextureFn = void (*)(GLenum);

  GfxContext* parent = nullptr;
  GfxSharedState* stateBlock = nullptr;

  // The op list and its argument arrays, each with the type of its entries,
  // the ones of eight-byte alignment first.
#define GFX_CONTEXT_ARRAYS(X)                                                                       \
  X(CMatrix4D, matrices) X(CPoint3D, vertices) X(CPoint3D, normals) X(CPoint4D, colours)            \
  X(CPoint2D, texCoords) X(double, doubleArgs) X(CPoint4D, texGenPlanes) X(int32_t, ops)             \
  X(ShapeInfo, shapes) X(int32_t, ids) X(int32_t, intArgs)
  // The arrays while they grow: the size of each vector is its count of
  // entries in use, and its storage stays across Reset.
  struct Arrays {
#define GFX_ARRAY_MEMBER(Type, name) std::vector<Type> name;
    GFX_CONTEXT_ARRAYS(GFX_ARRAY_MEMBER)
#undef GFX_ARRAY_MEMBER
    void Clear();
    // The bytes their storage holds.
    size_t Capacity() const;
  };
  // The arrays as they are read, however they are held.
  struct ArrayViews {
#define GFX_ARRAY_VIEW(Type, name) std::span<const Type> name;
    GFX_CONTEXT_ARRAYS(GFX_ARRAY_VIEW)
#undef GFX_ARRAY_VIEW
  };
  // The growing arrays, made (or unpacked from the sealed block) on the
  // first write; every write goes through it.
  Arrays& Open();
  ArrayViews View() const;
  // Once a list's recording has ended its arrays move into one block of
  // exactly their size, and the vectors, emptied, go to `spare` (when it
  // is free and they hold little) for the next list recorded.
  void Seal(std::unique_ptr<Arrays>& spare);
  std::unique_ptr<Arrays> open;
  // The sealed arrays: their counts, then their entries in their order.
  std::unique_ptr<std::byte[]> packed;

  // The fields below are laid out by size, the narrow ones last, so that a
  // recorded list (one per drawn component) carries no padding.
  CPoint4D currentColour{1, 1, 1, 1};
  CPoint3D currentNormal{0, 0, 1};

  // The recorded lists made through a context without a parent, owned, by
  // id, with the last id handed out. A recorded list passes list
  // management to its parent and has no table.
  struct ListTable {
    std::unordered_map<uint32_t, GfxContextBuffered*> byId;
    int32_t lastId = 0;
    // Growing arrays lent to the list being recorded.
    std::unique_ptr<Arrays> spare;
  };
  std::unique_ptr<ListTable> lists;
  GfxContextBuffered* recording = nullptr;
  // Deletes every list of the table.
  void DeleteAllLists();

  // The frame-buffer and multi-texture entry points, loaded by
  // LoadExtensions on whichever thread makes a surface current first; read
  // by any thread that draws. One block for a context and every list made
  // through it (the block of the first context of the chain, which owns
  // it): a list reads its parent's entry points, not a copy.
  struct Extensions {
    std::atomic<ActiveTextureFn> pfnActiveTexture{nullptr};
    std::atomic<GenFramebuffersFn> pfnGenFramebuffers{nullptr};
    std::atomic<BindFramebufferFn> pfnBindFramebuffer{nullptr};
    std::atomic<FramebufferTexture2DFn> pfnFramebufferTexture2D{nullptr};
    std::atomic<DeleteFramebuffersFn> pfnDeleteFramebuffers{nullptr};
    std::atomic<bool> loaded{false};
    std::atomic<bool> hasActiveTexture{false};
    std::atomic<bool> hasFramebuffers{false};
  };
  Extensions* extensions = nullptr;
  // The block of the first context of the chain (null in a list).
  std::unique_ptr<Extensions> ownExtensions;

  int32_t currentShape = -1;
  int32_t currentMode = -1;
  bool colourSet = false;
  bool hardware = false;

 private:
  ShapeInfo& OpenShape() { return Open().shapes[static_cast<size_t>(currentShape)]; }
  GfxContextBuffered* FindList(int id) const;
};
