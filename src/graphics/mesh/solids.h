// The primitive solids of the shape components and the drawing of mesh
// faces, emitted on the drawing context the builder is made for.
//
// BvSolidBuilder holds the tessellation: segment counts of a full turn for
// ellipses (discs and rounded corners), ellipsoids and cones, each level + 6
// for the level 1..10 (level 3 and 9 segments at first). Every routine draws
// either a solid surface, with normals and texture coordinates, that sets
// face culling itself (GL_CULL_FACE on for closed outward surfaces, off for
// open, inside or double-sided ones), or an outline, which leaves culling as
// it is. A count argument of -1 takes the builder's count for the solid.
//
// Ring points. A ring of n segments with radii rx, ry about a centre c has
// the n + 1 points P(k) = c + (rx sin a, ry cos a, 0), a = 2 pi k / n
// (P(n) = P(0)); ascending is k = 0..n, descending k = n..0; the normal at a
// point is (sin a, cos a, 0). In the cone routines the centre is the centre
// of the base and the top lies at centre + (0, 0, h); a ring of radius r has
// radii r and r x yScale.
//
// The builder also carries the state of mesh-face drawing (DrawFaces): the
// texture bound last, so that consecutive faces of one image bind it once.
#pragma once

#include <cstdint>

#include "graphics/geometry/point.h"

class BvCmpntGfxTexture;
class BvMeshModel;
class GfxContext;
struct BvComplexModel;

class BvSolidBuilder {
 public:
  // Draws on `gc`, which outlives the builder.
  explicit BvSolidBuilder(GfxContext& gc) : gc(gc) {}
  BvSolidBuilder(const BvSolidBuilder&) = delete;
  BvSolidBuilder& operator=(const BvSolidBuilder&) = delete;

  GfxContext& Context() const { return gc; }

  // Clamps to 1..10 and sets every count to level + 6; nothing when the
  // level asked for is the current one.
  void SetLevel(int newLevel);
  int GetLevel() const { return level; }
  int GetEllipseSegments() const { return ellipseSegments; }
  int GetSphereSegments() const { return sphereSegments; }
  int GetCylinderSegments() const { return cylinderSegments; }

  // Flat shapes in the plane z = centre.z, facing +z; a and b are half sizes.
  void DrawRect(const CPoint3D& centre, double a, double b);
  void DrawRectOutline(const CPoint3D& centre, double a, double b);
  // Corners rounded on ellipses of radii a x fx and b x fy.
  void DrawRoundRect(const CPoint3D& centre, double a, double b, double fx, double fy);
  void DrawRoundRectOutline(const CPoint3D& centre, double a, double b, double fx, double fy);
  void DrawDisc(const CPoint3D& centre, int count, bool doubleSided, bool facingDown, double rx, double ry);
  void DrawEllipseOutline(const CPoint3D& centre, int count, bool ascending, double rx, double ry);

  // A closed box of half sizes a, b, c, and its faces as line loops.
  void DrawBox(const CPoint3D& centre, double a, double b, double c);
  void DrawBoxOutline(const CPoint3D& centre, double a, double b, double c);

  // An ellipsoid, or its upper half (z above the centre) with or without a
  // base; `inside` turns the normals inward.
  void DrawEllipsoid(const CPoint3D& centre, bool hemisphere, bool closed, bool inside, int count, double rx,
                     double ry, double rz);
  void DrawEllipsoidOutline(const CPoint3D& centre, bool hemisphere, double rx, double ry, double rz);

  // Smooth cones, frustums, cylinders and tubes (base radius rb, top radius
  // rt, height h); flat-sided pyramids and prisms of `sides` faces; their
  // side lines and rims.
  void DrawCone(const CPoint3D& centre, bool closed, bool inside, int count, double rb, double rt, double h,
                double yScale);
  void DrawPrism(const CPoint3D& centre, bool closed, int sides, double rb, double rt, double h,
                 double yScale);
  void DrawConeOutline(const CPoint3D& centre, int count, double rb, double rt, double h, double yScale);

  // The point of stack k of m and slice i of n on the unit sphere.
  static CPoint3D UnitSpherePoint(int k, int m, int i, int n);

  // Mesh faces (the model's faces in four passes: uncoloured double-sided,
  // uncoloured one-sided, then the same for the coloured ones, face culling
  // set before each pass that draws), and one face with the model's
  // textures (null: untextured).
  void DrawFaces(const BvComplexModel& model);
  void DrawFace(const BvMeshModel& model, const BvCmpntGfxTexture* textures, uint32_t face);

 private:
  int Count(int count, int own) const { return count < 0 ? own : count; }

  GfxContext& gc;
  uint32_t boundTexture = 0;
  bool drawFlag = false;
  int ellipseSegments = 9;
  int sphereSegments = 9;
  int cylinderSegments = 9;
  int level = 3;
};

// One display list of a shape and the level it was built for.
class GfxShapeEntry {
 public:
  GfxShapeEntry() = default;
  ~GfxShapeEntry() { Delete(); }
  GfxShapeEntry(const GfxShapeEntry&) = delete;
  GfxShapeEntry& operator=(const GfxShapeEntry&) = delete;

  // Deletes the list (on the context that made it) when there is one.
  void Delete();
  // Deletes the list and takes a new one on `gc`.
  void Renew(GfxContext& gc);

  int32_t listId = 0;
  int32_t level = 0;
  GfxContext* context = nullptr;
};
