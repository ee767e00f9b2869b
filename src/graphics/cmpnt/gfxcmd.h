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
#pragma once

#include <cstdint>
#include <string>

#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"
#include "graphics/mesh/texture.h"

struct BvComplexModel;

class BvCmpntGfxCmd {
 public:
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

  BvCmpntGfxCmd* next = nullptr;
  uint32_t kind = 0;
  BvComplexModel* model = nullptr;
  CMatrix4D transform;
  CPoint3D vector{0.5, 0.5, 0.5};
  CPoint4D fillColour;   // red < 0: no fill
  CPoint4D lineColour;   // red < 0: no outline
  double lineWidth = 0;
  uint8_t normalise = 0;
  std::string name;
  // Text kinds: the font name, "|" and the text.
  std::string text;
  int32_t align = 0;
  CPoint2D textSize{1.0, 1.0};
  double scale = 1.0;
  int32_t lineCount = 0;
  // The drawing area of a shape, or an image it shows.
  BvCmpntGfxTexture texture;
  uint8_t depthTest = 0;
  CPoint4D currentColour;
  BvCmpntGfxCmd* firstChild = nullptr;
  BvCmpntGfxCmd* lastChild = nullptr;
  BvCmpntGfxCmd* poolHead = nullptr;
  BvCmpntGfxCmd* poolTail = nullptr;

 private:
  void ReleaseTexture();
};

using BvCmpntGfxNode = BvCmpntGfxCmd;
