/*
 * Keeps the GL resources that component drawing shares and records shapes, models and arrows into
 * display lists. Most resources appear on first use, and drawing reads tables and text renderers
 * through `active`, which points either at this object's own ones or at those copied from another.
 * Shape lists are cached by kind and quality, and models by a text key with a second index by mesh
 * address. Lists must be built before they are called, since a missing one has id 0 and is
 * skipped. ReleaseGl empties everything yet leaves the object usable.
 */
#include "graphics/cmpnt/cmpntgfx.h"

#include <cstdio>

#include "base/text/convert.h"
#include "graphics/cmpnt/text3d.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/view/viewcontext.h"

namespace {

using Cmd = BvCmpntGfxCmd;

// 2 / sqrt(3): the triangular prism's circumradius per half width.
constexpr double kTriangleRadius = 1.1547005383792515;

// A negative or NaN first component stands for no colour, just as a null pointer does.
const double* ColourOrNone(const double* colour) {
  return colour != nullptr && colour[0] >= 0 ? colour : nullptr;
}

// The device point and scale of a window point of the view.
void WindowPlace(const BvCmpntGfxCtxt& view, double x, double y, CPoint3D& position, double scale[2]) {
  // Window y runs downwards and device y upwards, hence h - y. In a view of 800 by 600 the point
  // (400, 150) gives (0, 0.5, -1), and the scale 2 / 800 makes one unit one pixel wide. Both view
  // sides must be nonzero.
  double w = 0, h = 0;
  view.GetViewSize(w, h);
  position = CPoint3D(2 * x / w - 1, 2 * (h - y) / h - 1, -1);
  scale[0] = 2 / w;
  scale[1] = 2 / h;
}

}  // namespace

// Only the segment builder is made here; tables, fonts and the cell text renderer wait for their
// Ensure call.
BvCmpntGfx::BvCmpntGfx(GfxContext& gc) : gc(gc), segments(std::make_unique<BvSolidBuilder>(gc)) {}

BvCmpntGfx::~BvCmpntGfx() { ReleaseGl(); }

void BvCmpntGfx::DeleteArrowList() {
  if (arrowList != 0) gc.DeleteList(static_cast<int>(arrowList));
  arrowList = 0;
}

// Drops the lists, tables, text renderers and models, and can be called more than once, as the
// destructor calls it again. Whoever copied this object's `active` must stop using it first, since
// the pointers in it do not own anything.
void BvCmpntGfx::ReleaseGl() {
  DeleteArrowList();
  for (PlainGeometry& g : plainGeometry) g = PlainGeometry{};
  ++plainStamp;
  // A view may still draw after the graphics task ended: it finds a fresh
  // segment record, never a freed one.
  segments = std::make_unique<BvSolidBuilder>(gc);
  solidTableOwned.reset();
  outlineTableOwned.reset();
  fontCacheOwned.reset();
  if (cellTextOwned != nullptr) cellTextOwned->Clear();
  cellTextOwned.reset();
  // Clears the pointers to the tables and renderers just freed. Null is also what makes
  // BuildShapeList ask for new tables later.
  active = ActiveResources();
  // Holds plain pointers to the records owned by modelsByKey, so both maps have to be emptied
  // together.
  modelsByMesh.clear();
  for (auto& [key, record] : modelsByKey) record->ReleaseGraphics();
  modelsByKey.clear();
}

// Points both tables of `active` at this object's own, even if only one was missing, so the solid
// and outline lists stay a pair.
bool BvCmpntGfx::EnsureShapeTables() {
  if (solidTableOwned == nullptr) solidTableOwned = std::make_unique<GfxShapeEntry[]>(kShapeKinds);
  if (outlineTableOwned == nullptr) outlineTableOwned = std::make_unique<GfxShapeEntry[]>(kShapeKinds);
  active.solidTable = solidTableOwned.get();
  active.outlineTable = outlineTableOwned.get();
  return true;
}

void BvCmpntGfx::EnsureFontCache() {
  if (fontCacheOwned == nullptr) fontCacheOwned = std::make_unique<BvText3DFonts>(&gc);
  active.fontCache = fontCacheOwned.get();
}

// DrawCellText does not create the renderer itself and draws nothing until this was called or
// `active` was taken from another object.
void BvCmpntGfx::EnsureCellTextRenderer() {
  if (cellTextOwned == nullptr) cellTextOwned = std::make_unique<BvText3D>(&gc, nullptr, 0);
  active.cellText = cellTextOwned.get();
}

// Copies pointers, not resources: the object they came from must outlive their use here. Shape
// lists built afterwards go into those borrowed tables. Null leaves the current set in place.
void BvCmpntGfx::SetActiveResources(const ActiveResources* other) {
  if (other != nullptr) active = *other;
}

// --- Models ---

std::string BvCmpntGfx::CacheKey(const BvMeshModel& model) {
  // The prefix keeps the unit-cube form of a model apart from its other form: the key "pump" is
  // stored as "1:pump" or "0:pump".
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%d:", model.IsUnitCube() ? 1 : 0);
  return prefix + Utf16ToUtf8(model.GetCacheKey());
}

// Finds or creates the record for a model's key. The mesh is taken from the caller only when the
// key is new or `replace` puts it into the existing record; otherwise `model` still owns it on
// return. The record itself stays the same through a replacement, so pointers to it remain valid.
BvCmpntGfx::ComplexModel* BvCmpntGfx::GetComplexModel(std::unique_ptr<BvMeshModel>& model, bool replace) {
  if (model == nullptr) return nullptr;
  const std::string key = CacheKey(*model);
  auto found = modelsByKey.find(key);
  if (found == modelsByKey.end()) {
    // The address is read before the move, which leaves `model` empty.
    const BvMeshModel* mesh = model.get();
    auto record = std::make_unique<ComplexModel>(std::move(model));
    ComplexModel* out = record.get();
    modelsByMesh[mesh] = out;
    modelsByKey.emplace(key, std::move(record));
    return out;
  }
  ComplexModel* record = found->second.get();
  if (replace && record->model.get() != model.get()) {
    // The old mesh's entry goes before SetModel takes the new mesh, while the old address can
    // still be read from the record.
    modelsByMesh.erase(record->model.get());
    const BvMeshModel* mesh = model.get();
    record->SetModel(std::move(model));
    modelsByMesh[mesh] = record;
  }
  return record;
}

// The key must carry the prefix that CacheKey puts in front. The result belongs to the cache; null
// means not found.
BvCmpntGfx::ComplexModel* BvCmpntGfx::FindComplexModel(const std::string& key) const {
  if (key.empty()) return nullptr;
  auto found = modelsByKey.find(key);
  return found != modelsByKey.end() ? found->second.get() : nullptr;
}

// The address serves only as a lookup key and is not dereferenced.
BvCmpntGfx::ComplexModel* BvCmpntGfx::FindComplexModelByMesh(const BvMeshModel* model) const {
  if (model == nullptr) return nullptr;
  auto found = modelsByMesh.find(model);
  return found != modelsByMesh.end() ? found->second : nullptr;
}

// --- Shape lists ---

int BvCmpntGfx::Entry(const GfxShapeEntry* table, int kind) {
  // Returns 0, the id for no list, for a missing table or a kind outside the shape range, which
  // would index past the table.
  if (table == nullptr || kind < static_cast<int>(kFirstShape) || kind > static_cast<int>(kLastShape))
    return 0;
  return table[kind - kFirstShape].listId;
}

// Emits the geometry of one shape centred on the origin, with sx, sy and sz as half sizes. Solids
// that grow upwards start at z = -sz with height 2 * sz, so 0.5 spans -0.5 to 0.5. `ratio`
// stretches round and many-sided shapes in y, as their radius is given by sx alone.
void BvCmpntGfx::DrawShape(int kind, bool outline, double sx, double sy, double sz) {
  BvSolidBuilder& b = *segments;
  const CPoint3D origin;
  const CPoint3D base(0, 0, -sz);
  const double ratio = sx != 0 ? sy / sx : 1.0;
  switch (kind) {
    case Cmd::kEllipse:
      if (outline) {
        b.DrawEllipseOutline(origin, -1, true, sx, sy);
      } else {
        b.DrawDisc(origin, -1, false, false, sx, sy);
      }
      break;
    case Cmd::kRectangle:
      if (outline) {
        b.DrawRectOutline(origin, sx, sy);
      } else {
        b.DrawRect(origin, sx, sy);
      }
      break;
    case Cmd::kRoundRectangle:
      if (outline) {
        b.DrawRoundRectOutline(origin, sx, sy, 1.0 / 3, 1.0 / 3);
      } else {
        b.DrawRoundRect(origin, sx, sy, 1.0 / 3, 1.0 / 3);
      }
      break;
    case Cmd::kBox:
      if (outline) {
        b.DrawBoxOutline(origin, sx, sy, sz);
      } else {
        b.DrawBox(origin, sx, sy, sz);
      }
      break;
    case Cmd::kEllipsoid:
    case Cmd::kEllipsoidInside:
      if (outline) {
        b.DrawEllipsoidOutline(origin, false, sx, sy, sz);
      } else {
        b.DrawEllipsoid(origin, false, true, kind == Cmd::kEllipsoidInside, -1, sx, sy, sz);
      }
      break;
    // Half an ellipsoid with its centre at -sz and z radius 2 * sz: for sz = 0.5 it rises from
    // -0.5 to 0.5 and so fills the same box as the other shapes.
    case Cmd::kDome:
    case Cmd::kOpenDome:
    case Cmd::kOpenDomeInside:
      if (outline) {
        b.DrawEllipsoidOutline(base, true, sx, sy, 2 * sz);
      } else {
        b.DrawEllipsoid(base, true, kind == Cmd::kDome, kind == Cmd::kOpenDomeInside, -1, sx, sy, 2 * sz);
      }
      break;
    case Cmd::kPyramid:
      if (outline) {
        b.DrawConeOutline(base, 4, sx, 0, 2 * sz, ratio);
      } else {
        b.DrawPrism(base, true, 4, sx, 0, 2 * sz, ratio);
      }
      break;
    case Cmd::kOctahedron:
      // Two open pyramids on one base; the lower one is the upper turned
      // half a turn about x.
      for (int half = 0; half < 2; ++half) {
        // Each half is only sz high, so the pair spans -sz to sz. The matrix pushed here is popped
        // after the second half.
        if (half == 1) {
          gc.PushMatrix();
          CMatrix4D turn;
          turn.SetRotation(180, 1, 0, 0);
          gc.MultMatrixd(turn);
        }
        if (outline) {
          b.DrawConeOutline(origin, 4, sx, 0, sz, ratio);
        } else {
          b.DrawPrism(origin, false, 4, sx, 0, sz, ratio);
        }
        if (half == 1) gc.PopMatrix();
      }
      break;
    case Cmd::kCone:
      if (outline) {
        b.DrawConeOutline(base, -1, sx, 0, 2 * sz, ratio);
      } else {
        b.DrawCone(base, true, false, -1, sx, 0, 2 * sz, ratio);
      }
      break;
    case Cmd::kCylinder:
    case Cmd::kTube:
    case Cmd::kTubeInside:
      if (outline) {
        b.DrawConeOutline(base, -1, sx, sx, 2 * sz, ratio);
      } else {
        b.DrawCone(base, kind == Cmd::kCylinder, kind == Cmd::kTubeInside, -1, sx, sx, 2 * sz, ratio);
      }
      break;
    case Cmd::kTriangularPrism: {
      // A triangle's centre lies a third of the way up, so the axis is lowered by sy / 3. The
      // radius in y is r * yRatio = 4/3 * sy. For sy = 0.5 the axis is at -0.167 and the radius
      // 0.667, so the triangle reaches from -0.5 to 0.5.
      const CPoint3D axis(0, -sy / 3, -sz);
      const double r = kTriangleRadius * sx, yRatio = kTriangleRadius * ratio;
      if (outline) {
        b.DrawConeOutline(axis, 3, r, r, 2 * sz, yRatio);
      } else {
        b.DrawPrism(axis, true, 3, r, r, 2 * sz, yRatio);
      }
      break;
    }
    case Cmd::kHexagonalPrism:
      if (outline) {
        b.DrawConeOutline(base, 6, sx, sx, 2 * sz, ratio);
      } else {
        b.DrawPrism(base, true, 6, sx, sx, 2 * sz, ratio);
      }
      break;
    default: break;
  }
}

void BvCmpntGfx::BuildShapeList(int kind, double sx, double sy, double sz) {
  if (kind < static_cast<int>(kFirstShape) || kind > static_cast<int>(kLastShape)) return;
  if (active.solidTable == nullptr || active.outlineTable == nullptr) EnsureShapeTables();
  const int i = kind - static_cast<int>(kFirstShape);
  GfxShapeEntry* tables[2] = {active.solidTable, active.outlineTable};
  for (GfxShapeEntry* table : tables) {
    // A list of another quality is deleted and its id zeroed, which the loop below takes as the
    // sign to record it again.
    if (table[i].level != shapeQuality) {
      table[i].Delete();
      table[i].listId = 0;
    }
  }
  for (int t = 0; t < 2; ++t) {
    GfxShapeEntry& entry = tables[t][i];
    if (entry.listId != 0) continue;
    // The builder's level must match before recording, or the list would be stored under a quality
    // it was not drawn with.
    if (segments->GetLevel() != shapeQuality) segments->SetLevel(shapeQuality);
    entry.Renew(gc);
    entry.level = shapeQuality;
    gc.NewList(entry.listId);
    DrawShape(kind, t == 1, sx, sy, sz);
    gc.EndList();
  }
}

// Kinds not listed here are built when PrepareCmd first meets them.
void BvCmpntGfx::PrebuildShapes() {
  for (uint32_t kind : {Cmd::kBox, Cmd::kEllipsoid, Cmd::kCylinder, Cmd::kCone, Cmd::kDome, Cmd::kOpenDome,
                        Cmd::kEllipse, Cmd::kRectangle, Cmd::kRoundRectangle})
    BuildShapeList(static_cast<int>(kind), 0.5, 0.5, 0.5);
}

void BvCmpntGfx::CallShapeList(int kind) {
  const int id = SolidList(kind);
  if (id != 0) gc.CallList(id);
}

// Records the arrow with the sizes of the first call; later calls replay it whatever they pass,
// until DeleteArrowList. With length 10 and radius 0.5 the head takes 4 * 0.5 = 2 and the shaft 8.
void BvCmpntGfx::CallArrowList(double length, double radius) {
  if (arrowList == 0) {
    arrowList = static_cast<uint32_t>(gc.GenList());
    gc.NewList(static_cast<int>(arrowList));
    const double shaft = length - 4 * radius;
    // Open six-sided tube and cone, seen from both sides (culling off).
    segments->DrawCone(CPoint3D(), false, false, 6, 0.75 * radius, 0.75 * radius, shaft, 1);
    segments->DrawCone(CPoint3D(0, 0, shaft), false, false, 6, 2 * radius, 0, 4 * radius, 1);
    gc.EndList();
  }
  gc.CallList(static_cast<int>(arrowList));
}

// Emits the arrow directly at the sizes given, with a thicker shaft and a slimmer head than the
// recorded one. The length should exceed 4 * radius, or no shaft is left.
void BvCmpntGfx::DrawArrow(double length, double radius) {
  const double shaft = length - 4 * radius;
  segments->DrawCone(CPoint3D(), true, false, 6, radius, radius, shaft, 1);
  segments->DrawCone(CPoint3D(0, 0, shaft), true, false, 6, 1.5 * radius, 0, 4 * radius, 1);
}

// --- Texts ---

void BvCmpntGfx::DrawCellText(const char* text, const CPoint3D& position, const double scale[2],
                              uint32_t flags, const double* textColour, const double* backColour) {
  if (active.cellText == nullptr || text == nullptr) return;
  CPoint3D pen = position;
  active.cellText->Layout(text, -1, &pen, scale, ColourOrNone(textColour), ColourOrNone(backColour), flags,
                          nullptr);
}

void BvCmpntGfx::DrawCellTextAtWindowPoint(const char* text, const BvCmpntGfxCtxt& view, double x, double y,
                                           const double* textColour, const double* backColour) {
  CPoint3D position;
  double scale[2];
  WindowPlace(view, x, y, position, scale);
  DrawCellText(text, position, scale, 1, textColour, backColour);
}

void BvCmpntGfx::DrawText(const char* fontName, int size, const char* text, const CPoint3D& position,
                          const double scale[2], uint32_t flags, const double* textColour,
                          const double* backColour) {
  // The font cache is not created here, so without an earlier EnsureFontCache or borrowed
  // resources nothing is drawn.
  if (active.fontCache == nullptr || text == nullptr) return;
  CPoint3D pen = position;
  uint32_t lines = 0;
  // Size -1 selects 120. The call works on a copy of the position, so the caller's point stays
  // unchanged.
  active.fontCache->DrawText(fontName, size == -1 ? 120 : size, text, &pen, &lines, scale,
                             ColourOrNone(textColour), ColourOrNone(backColour), flags, true, true);
}

void BvCmpntGfx::DrawTextAtWindowPoint(const char* fontName, int size, const char* text,
                                       const BvCmpntGfxCtxt& view, double x, double y,
                                       const double* textColour, const double* backColour) {
  CPoint3D position;
  double scale[2];
  WindowPlace(view, x, y, position, scale);
  DrawText(fontName, size, text, position, scale, 1, textColour, backColour);
}
