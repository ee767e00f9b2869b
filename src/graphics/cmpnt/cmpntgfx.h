// The graphics state that the component manager keeps once for the whole
// panel and that every view's drawing shares: the recorded lists of the
// primitive shapes at the applied quality level, the drawable forms of the
// mesh models components show, the text renderers and the list of the
// gizmo's arrow; and the drawing of the components' retained graphics
// commands (gfxcmd.h) with them.
//
// Everything is made and drawn on the drawing context the state is made
// for, whose lists and textures the surfaces of the program's shared group
// all see, so an object built once serves every view. The state has no surface and no lock of its own: every
// caller holds the component manager's graphics lock and has a surface of
// the shared group current.
//
// The shape kinds (BvCmpntGfxCmd::kEllipse to the last shape slot, 158)
// each have a solid list (filled, in the fill colour) and an outline list
// (edges, in the line colour), built for a unit box (half sizes 0.5) that
// the command's transform scales: ellipse, rectangle, rounded rectangle,
// box, ellipsoid and ellipsoid seen from inside, dome, open dome and open
// dome seen from inside, pyramid, octahedron, cone, cylinder, triangular
// and hexagonal prism, tube and tube seen from inside; the slots between
// them are empty.
// Every shape and model list is stamped with the applied quality level when
// it is built and rebuilt at its next use once the level changed. The level
// the panel's quality control asks for and the applied one are both 3 at
// start.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/cmpnt/gfxcmd.h"
#include "graphics/context/contextbase.h"
#include "graphics/geometry/matrix.h"
#include "graphics/mesh/complexmodel.h"
#include "graphics/mesh/solids.h"

class BvCmpntGfxCtxt;
class GfxContext;
class BvText3D;
class BvText3DFonts;

class BvCmpntGfx {
 public:
  using ComplexModel = BvComplexModel;

  static constexpr uint32_t kFirstShape = BvCmpntGfxCmd::kFirstShape, kLastShape = BvCmpntGfxCmd::kLastShape;
  static constexpr int kShapeKinds = static_cast<int>(kLastShape - kFirstShape + 1);
  static_assert(kShapeKinds <= 32, "a shape kind is one bit of a 32-bit set");
  // Texts are laid out and drawn with the renderer of this size (tenths of
  // a point).
  static constexpr int kTextSize = 240;

  // The resources the drawing uses; several states can draw with one set.
  struct ActiveResources {
    BvText3DFonts* fontCache = nullptr;
    BvText3D* cellText = nullptr;
    GfxShapeEntry* solidTable = nullptr;
    GfxShapeEntry* outlineTable = nullptr;
  };

  // Makes and draws everything on `gc`, which outlives the state.
  explicit BvCmpntGfx(GfxContext& gc);
  ~BvCmpntGfx();
  BvCmpntGfx(const BvCmpntGfx&) = delete;
  BvCmpntGfx& operator=(const BvCmpntGfx&) = delete;

  GfxContext& Context() const { return gc; }

  // The quality level of the shapes and models: the one asked for, and the
  // applied one, which the lists are built for. Changed under the manager's
  // graphics lock.
  void RequestShapeQuality(int level) { shapeQualityRequest = level; }
  int RequestedShapeQuality() const { return shapeQualityRequest; }
  int ShapeQuality() const { return shapeQuality; }
  // Applies the requested level; every list is rebuilt at its next use.
  void ApplyShapeQuality() { shapeQuality = shapeQualityRequest; }

  // Deletes every GL object and cache: the arrow list, the shape tables, the
  // renderers and the models with their lists and textures. The segment
  // record is kept, reset to its first counts, so a view that draws
  // afterwards builds what it needs again instead of using freed state.
  void ReleaseGl();

  // Make the owned resources when missing and make them the active ones.
  bool EnsureShapeTables();
  void EnsureFontCache();
  void EnsureCellTextRenderer();
  ActiveResources* GetActiveResources() { return &active; }
  void SetActiveResources(const ActiveResources* other);
  BvText3D* GetCellText() const { return active.cellText; }
  BvText3DFonts* GetFontCache() const { return active.fontCache; }

  // The cached drawable form of a mesh model, by the model's cache key
  // ("%d:%s" of the unit-cube flag and the guid); null for a null model.
  // A new key takes the model (moved out of `model`). A known key keeps its
  // record; with `replace` and another model object it takes the new model,
  // drops the old one with its textures and rebuilds its list at the next
  // use. Otherwise `model` stays with the caller.
  ComplexModel* GetComplexModel(std::unique_ptr<BvMeshModel>& model, bool replace);
  ComplexModel* FindComplexModel(const std::string& key) const;
  ComplexModel* FindComplexModelByMesh(const BvMeshModel* model) const;
  static std::string CacheKey(const BvMeshModel& model);
  std::size_t ModelCount() const { return modelsByKey.size(); }

  // Makes sure both lists of a shape kind exist for the applied level.
  void BuildShapeList(int kind, double sx, double sy, double sz);
  // The standard lists: box, ellipsoid, cylinder, cone, dome, open dome,
  // ellipse, rectangle and rounded rectangle.
  void PrebuildShapes();
  // Calls the solid list of a kind (nothing beyond the shapes or without a
  // list).
  void CallShapeList(int kind);
  // The list ids of a kind (0: none).
  int SolidList(int kind) const { return Entry(active.solidTable, kind); }
  int OutlineList(int kind) const { return Entry(active.outlineTable, kind); }
  // The gizmo's arrow along +z: a shaft of length - 4 radius and radius
  // 0.75 radius, a head 4 radius long of radius 2 radius; recorded once
  // with the sizes of the first call.
  void CallArrowList(double length, double radius);

  // --- Drawing commands ---

  // Makes sure of what the command needs: its model list, shape lists or
  // glyph pages (a text's size is laid out into text size and line count).
  void PrepareCmd(BvCmpntGfxCmd* cmd);
  // True when what PrepareCmd does for a command of `kind` depends on the
  // kind alone (no model, no text to lay out): at most its shape lists.
  static bool PreparesByKind(uint32_t kind) {
    return kind != BvCmpntGfxCmd::kModel && ((kind & BvCmpntGfxCmd::kShapeBit) != 0 || !BvCmpntGfxCmd::IsText(kind));
  }
  // The kinds PrepareCmd builds shape lists for, one bit each (bit k for
  // kFirstShape + k; 0 for any other kind).
  static uint32_t ShapeKindBit(uint32_t kind) {
    return BvCmpntGfxCmd::IsShape(kind) ? 1u << (kind - kFirstShape) : 0;
  }
  // What PrepareCmd does for commands of the shape kinds of `kinds` (bits
  // of ShapeKindBit), in the order of the kinds.
  void PrepareShapeKinds(uint32_t kinds);
  // Draws one command with `transform` (its parent: the command whose
  // drawing area it draws on, or null).
  void DrawCmd(BvCmpntGfxCmd* parent, BvCmpntGfxCmd* cmd, const CMatrix4D* transform, bool prepare);
  // Renders the commands of the list whose head `list` points to into
  // target's drawing area, returning each to poolOwner's pool (target's by
  // default); with `draw`, then draws target. Without `unlimited` at most
  // 257 passes run and a pass stops at the first frame end after 256 drawn
  // commands.
  BvCmpntGfx* RenderCmdList(BvCmpntGfxCmd* target, BvCmpntGfxCmd** list, const CMatrix4D* transform,
                            bool render, bool draw, bool unlimited, BvCmpntGfxCmd* poolOwner);
  // Renders the command's children into its area without limit and draws it.
  void RenderCmd(BvCmpntGfxCmd* cmd, bool render, bool draw);

  // The font name and text of a text command ("font|text"): the font is
  // the first token between bars, leading bars skipped ("Arial" when there
  // is none); the text follows the first font-length + 1 characters.
  static void SplitText(const std::string& joined, std::string& font, std::string& text);

  // --- Texts (nothing without the renderer) ---
  //
  // Colours are three doubles; one whose first is negative, or null, is
  // none. The window-point forms draw centred on the point (pixels from the
  // top-left of the view) for a caller that has loaded identity projection
  // and model-view matrices. A size of -1 is 120 (12 points).

  void DrawCellText(const char* text, const CPoint3D& position, const double scale[2], uint32_t flags,
                    const double* textColour, const double* backColour);
  void DrawCellTextAtWindowPoint(const char* text, const BvCmpntGfxCtxt& view, double x, double y,
                                 const double* textColour, const double* backColour);
  void DrawText(const char* fontName, int size, const char* text, const CPoint3D& position,
                const double scale[2], uint32_t flags, const double* textColour, const double* backColour);
  void DrawTextAtWindowPoint(const char* fontName, int size, const char* text, const BvCmpntGfxCtxt& view,
                             double x, double y, const double* textColour, const double* backColour);

  // --- View decorations ---

  // The axes gizmo 38 pixels right of and below the window point (x, y),
  // turned with the view (and by `rotation` first when given), and its four
  // marks appended to the view's overlay points: the centre (4) and the
  // tips of x (1), y (2) and z (3), each of size 8.
  void DrawAxesGizmo(BvCmpntGfxCtxt& view, const CMatrix4D* rotation, double x, double y,
                     const CPoint3D& cubeColour);
  // Arrows along +x, +y, +z (coloured red, green, blue when `coloured`)
  // and a cube of edge 5 r at the origin in the cube colour.
  void DrawAxes(bool coloured, const CPoint3D& cubeColour, double radius, double length);
  // A closed solid arrow along +z from the origin.
  void DrawArrow(double length, double radius);

  BvSolidBuilder* GetSegments() const { return segments.get(); }

  // --- Plain shapes drawn together (plainshapes.cpp) ---
  //
  // A plain shape is a command that DrawCmd draws as nothing but its solid:
  // a primitive shape without children, texture, outline or transparency,
  // placed by an affine transform that does not mirror, whose solid list
  // holds only batches of at most kPlainShapeVertices vertices. A run of
  // them drawn by DrawPlainShapes gives the picture their DrawCmd calls
  // give, one after another, with the state those calls leave, in a few
  // batches: each vertex placed, and its normal turned, on the CPU.
  static constexpr size_t kPlainShapeVertices = 96;
  struct PlainShape {
    int kind = 0;
    bool normalise = false;
    CPoint4D fill;
    CMatrix4D transform;
  };
  // True, with `out` set, when `cmd` drawn with `transform` is a plain shape.
  bool GetPlainShape(const BvCmpntGfxCmd& cmd, const CMatrix4D& transform, PlainShape& out);
  // Bit for bit the same shape: a run recorded from the one draws exactly
  // what the other would.
  static bool SamePlainShape(const PlainShape& a, const PlainShape& b);
  // True when `cmd` drawn with `transform` is the plain shape `known`, one
  // that GetPlainShape gave: what GetPlainShape and SamePlainShape would
  // answer, without working out again what `known` already passed.
  bool IsPlainShape(const BvCmpntGfxCmd& cmd, const CMatrix4D& transform, const PlainShape& known);
  void DrawPlainShapes(const PlainShape* shapes, size_t count);
  // Changes whenever a solid's geometry read for plain shapes is read again
  // (a new quality level, lists made again).
  uint64_t PlainGeometryStamp() const { return plainStamp; }

 private:
  struct PlainGeometry {
    int list = 0;
    bool plain = false;
    std::vector<GfxContextBase::PlainBatch> batches;
  };
  // The solid of a kind as plain batches, read when its list changed.
  const PlainGeometry* PlainGeometryOf(int kind);

  static int Entry(const GfxShapeEntry* table, int kind);
  void DrawShape(int kind, bool outline, double sx, double sy, double sz);
  void DeleteArrowList();

  GfxContext& gc;
  int shapeQualityRequest = 3;
  int shapeQuality = 3;
  uint32_t arrowList = 0;
  std::unique_ptr<BvSolidBuilder> segments;
  std::unique_ptr<BvText3DFonts> fontCacheOwned;
  std::unique_ptr<BvText3D> cellTextOwned;
  std::unique_ptr<GfxShapeEntry[]> solidTableOwned;
  std::unique_ptr<GfxShapeEntry[]> outlineTableOwned;
  ActiveResources active;
  // The records, owned by key; the second map finds them by their model.
  std::map<std::string, std::unique_ptr<ComplexModel>> modelsByKey;
  std::unordered_map<const BvMeshModel*, ComplexModel*> modelsByMesh;
  // By shape kind, from kFirstShape.
  PlainGeometry plainGeometry[kShapeKinds];
  uint64_t plainStamp = 0;
};
