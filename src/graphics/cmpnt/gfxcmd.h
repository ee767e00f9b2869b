// The retained graphics commands of components: each component holds trees
// of BvCmpntGfxCmd records that its macros and native code build and that
// the component graphics draw (cmpntgfx.h) in every view.
//
// A record is owned by the list it is in: a parent owns its children (in
// drawing order), a pool owns its spare records. Records move between a
// child list, a pool (spare, texture released) and the free store (only
// through Clear and deletion); the next link serves both kinds of list.
// Builders take records with AddCmd from a pool owner (the component
// manager's spare root, so that records freed anywhere are reused
// everywhere) and return them with FreeCmd or TakePool.
//
// The component side knows the record as BvCmpntGfxNode.
//
// What a record draws is its kind, one of the set below, each named once.
// Shape kinds have bit 0x80 (the shape slots 128 to 158; the slots without
// a shape of their own draw nothing), text kinds bit 0x40.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"
#include "graphics/mesh/texture.h"

struct BvComplexModel;

// X(name, value): the kinds, by what they draw (and who makes them).
// clang-format off
#define BV_GFX_CMD_KINDS(X)                                                                              \
  X(kClear, 0)            /* clears colour and depth to the fill colour (Panel.Graphics.Clear) */        \
  X(kCreateArea, 1)       /* (re)makes the parent's drawing area: vector.x x vector.y pixels in the */   \
                          /* fill colour, grey when the line width is 0 (Panel.Graphics.DrawCreate) */   \
  X(kDeleteArea, 2)       /* releases the parent's drawing area (Panel.Graphics.DrawDelete) */           \
  X(kEndDrawing, 3)       /* never drawn: ends one frame of drawing-area commands (DrawEnd) */           \
  X(kModel, 4)            /* a mesh model's list, or the box's outline without one (shape components) */ \
  X(kBoxEdges, 5)         /* the twelve edges of the box of half sizes vector (every component's root) */ \
  X(kPoint, 6)            /* a point of size line width (DrawPoint, point shapes) */                     \
  X(kLine, 7)             /* a line from the origin to vector (DrawLine) */                              \
  X(kSmoothLine, 8)       /* a band to vector fading out at both edges (DrawLineA) */                    \
  X(kUnitLineAlone, 9)    /* as kUnitLine; nothing makes it */                                           \
  X(kUnitLine, 10)        /* a line from (0, -0.5, 0) to (0, 0.5, 0) (line shapes) */                   \
  X(kAreaText, 64)        /* a text inside the unit square, aligned (text and text-box components) */    \
  X(kText, 65)            /* a text at the origin, one unit a line (Panel.Graphics.DrawText) */          \
  X(kEllipse, 128)        /* the solid and outline lists of the shapes, for a unit box (cmpntgfx.h) */   \
  X(kRectangle, 129)                                                                                     \
  X(kRoundRectangle, 130)                                                                                \
  X(kBox, 144)                                                                                           \
  X(kEllipsoid, 145)                                                                                     \
  X(kEllipsoidInside, 146)                                                                               \
  X(kDome, 147)                                                                                          \
  X(kOpenDome, 148)                                                                                      \
  X(kOpenDomeInside, 149)                                                                                \
  X(kPyramid, 150)                                                                                       \
  X(kOctahedron, 151)                                                                                    \
  X(kCone, 152)                                                                                          \
  X(kCylinder, 153)                                                                                      \
  X(kTriangularPrism, 154)                                                                               \
  X(kHexagonalPrism, 155)                                                                                \
  X(kTube, 156)                                                                                          \
  X(kTubeInside, 157)
// clang-format on

// A colour kept in single precision: the builders' current colour, which
// only ever holds values of single precision.
struct BvGfxSingleColour {
  float x = 0, y = 0, z = 0, w = 0;
  BvGfxSingleColour() = default;
  BvGfxSingleColour(const CPoint4D& c)  // NOLINT(google-explicit-constructor)
      : x(static_cast<float>(c.x)), y(static_cast<float>(c.y)), z(static_cast<float>(c.z)),
        w(static_cast<float>(c.w)) {}
  operator CPoint4D() const { return CPoint4D(x, y, z, w); }  // NOLINT(google-explicit-constructor)
  bool operator==(const CPoint4D& other) const { return CPoint4D(*this) == other; }
};

class BvCmpntGfxCmd {
 public:
  enum Kind : uint32_t {
#define BV_GFX_CMD_KIND_ENUMERATOR(name, value) name = value,
    BV_GFX_CMD_KINDS(BV_GFX_CMD_KIND_ENUMERATOR)
#undef BV_GFX_CMD_KIND_ENUMERATOR
  };
  // The bits of the shape kinds and of the text kinds.
  static constexpr uint32_t kShapeBit = 0x80, kTextBit = 0x40;
  // The shape slots, kEllipse to the last.
  static constexpr uint32_t kFirstShape = kEllipse, kLastShape = 158;
  static constexpr bool IsShape(uint32_t kind) { return kind >= kFirstShape && kind <= kLastShape; }
  static constexpr bool IsText(uint32_t kind) { return (kind & kTextBit) != 0; }

  BvCmpntGfxCmd() = default;
  // Clear, then the record goes.
  ~BvCmpntGfxCmd();
  BvCmpntGfxCmd(const BvCmpntGfxCmd&) = delete;
  BvCmpntGfxCmd& operator=(const BvCmpntGfxCmd&) = delete;

  // Deletes every child (whole subtrees) and every spare record, releases
  // the texture and empties both strings.
  void Clear();
  // The drawing fields of another record (not its links, children or pool).
  void CopyFrom(const BvCmpntGfxCmd& other);
  void Reset(uint32_t newKind, BvComplexModel* newModel);
  void ResetWithTransform(uint32_t newKind, const CPoint3D& translation, const CPoint3D& scaling);

  // A record from this record's pool, else from the other's, else a new
  // one; null only when none can be made.
  BvCmpntGfxCmd* AllocCmd(BvCmpntGfxCmd* poolOwner);
  // Releases the record's texture and keeps it as a spare of this pool.
  void FreeCmd(BvCmpntGfxCmd* record);
  // Moves the other's spare records in front of this pool's.
  void TakePool(BvCmpntGfxCmd* other);

  void AppendChild(BvCmpntGfxCmd* record);
  BvCmpntGfxCmd* LastChild() const { return lastChild; }
  // Forgets the children without freeing them (the caller has moved them).
  void ForgetChildren() { firstChild = lastChild = nullptr; }

  // A new last child of `newKind`: identity transform, this record's current
  // colour as its fill colour; null when no record can be made.
  BvCmpntGfxCmd* AddCmd(BvCmpntGfxCmd* poolOwner, uint32_t newKind);
  BvCmpntGfxCmd* AddTransformCmd(BvCmpntGfxCmd* poolOwner, uint32_t newKind, const CPoint3D& translation,
                                 const CPoint3D& scaling);
  // Moves the last child; false without children.
  bool TranslateLast(const CPoint3D& t);
  // The colour of the commands added afterwards, from bytes 0 to 255 (each
  // value / 255 in single precision).
  void SetCurrentColour(unsigned red, unsigned green, unsigned blue, unsigned alpha);

  // The fields are laid out by size, the narrow ones last, so that a
  // record (two per drawn command while a rebuild runs) carries no padding.
  BvCmpntGfxCmd* next = nullptr;
  BvComplexModel* model = nullptr;
  CMatrix4D transform;
  CPoint3D vector{0.5, 0.5, 0.5};
  CPoint4D fillColour;   // red < 0: no fill
  CPoint4D lineColour;   // red < 0: no outline
  double lineWidth = 0;
  std::string name;
  // Text kinds: the font name, "|" and the text.
  std::string text;
  CPoint2D textSize{1.0, 1.0};
  double scale = 1.0;
  // The drawing area of a shape, or an image it shows.
  BvCmpntGfxTexture texture;
  // The colour of the commands added next, in single precision (what
  // SetCurrentColour gives), read and written as a CPoint4D.
  BvGfxSingleColour currentColour;
  BvCmpntGfxCmd* firstChild = nullptr;
  BvCmpntGfxCmd* lastChild = nullptr;
  BvCmpntGfxCmd* poolHead = nullptr;
  BvCmpntGfxCmd* poolTail = nullptr;
  uint32_t kind = 0;
  int32_t align = 0;
  int32_t lineCount = 0;
  uint8_t normalise = 0;
  uint8_t depthTest = 0;

 private:
  void ReleaseTexture();
};

using BvCmpntGfxNode = BvCmpntGfxCmd;
