// What the 3D views draw besides the component graphics: the reference grid
// whose planes fade out as they turn edge-on, boxes for selections and
// bounds, a line loop through four corners, and small helpers beside them.
// All draw on the context they are given in the model-view and projection the caller
// has set up, inside the caller's frame, and keep no state.
//
// Colours come packed (red in bits 0-7, green 8-15, blue 16-23, a
// transparency in bits 24-31: alpha = (255 - transparency) / 255, as
// GfxContext::ColorPacked reads it) or as three doubles drawn with alpha 1.
#pragma once

#include <cstdint>

#include "graphics/geometry/collisionbox.h"
#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"
#include "graphics/geometry/quaternion.h"

class GfxContext;

// "No fill" of the box functions.
inline constexpr uint32_t kGfxNoColour = 0xFFFFFFFFu;

// Clears colour, depth and stencil to the colour (bytes 0 to 255).
void GfxClearFrame(GfxContext& gc, unsigned red, unsigned green, unsigned blue);
void GfxClearDepth(GfxContext& gc);

// The grid of up to three planes around the target, one across each axis
// that the view does not see edge-on: lines every spacing[a] along axis a
// (none along an axis whose spacing is not above 0), the centre line twice
// as wide in `centreColour`, every majorEvery-th line (every line for 0 or
// less) in `majorColour`, the others in `minorColour`; the grid reaches
// about |eye - target| * extent from its centre, and on an axis that points
// at the eye only its half on the eye's side is drawn. A plane turning
// edge-on is drawn stippled and vanishes. Leaves lighting off, stippling as
// the last plane set it and the line width at 1.
void GfxDrawGrid(GfxContext& gc, const CPoint3D& eye, const CPoint3D& target, const CPoint3D& spacing,
                 int majorEvery, uint32_t centreColour, uint32_t minorColour, uint32_t majorColour,
                 double extent);

// The twelve edges of the box centre ± halfSize as six line loops: the two
// faces across z, then the four side faces.
void GfxDrawBoxEdges(GfxContext& gc, const CPoint3D& centre, const CPoint3D& halfSize);
// A closed box of full edge lengths `size`, six quads with outward normals.
void GfxDrawCube(GfxContext& gc, const CPoint3D& centre, const CPoint3D& size);
// The box's edges in `colour`, placed by `transform`; lighting and
// normalisation off.
void GfxDrawWireBox(GfxContext& gc, const CMatrix4D& transform, const BvCmpntBox& box, uint32_t colour);
// The box turned by q: its faces filled (unless fill is kGfxNoColour) and
// outlined; lighting and normalisation off.
void GfxDrawOrientedBox(GfxContext& gc, const CQuaternion& q, const BvCmpntBox& box, uint32_t lineColour,
                        uint32_t fillColour);
// The four space diagonals of the box turned by q.
void GfxDrawBoxDiagonals(GfxContext& gc, const CQuaternion& q, const BvCmpntBox& box, uint32_t colour);
// The outline through corners given as two rows (p0, p1 above p2, p3):
// p0, p1, p3, p2 and back; with colours, corner i in colour i.
void GfxDrawQuadLoop(GfxContext& gc, const CPoint3D& p0, const CPoint3D& p1, const CPoint3D& p2,
                     const CPoint3D& p3, const uint32_t* colours);
// A recorded list in opaque white (nothing is called for 0).
void GfxCallList(GfxContext& gc, int id);
