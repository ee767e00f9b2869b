// A stand-in for the component kinds in the drawing of a 3D view: the
// graphics trees that N shape components make, and a generated cell-font
// image such as the component manager holds.
//
// Component i stands at its place on a square grid (`spacing` apart in x
// and y, z = 0). Its tree is a root command of kind 5 (the edges of the
// component's box, half sizes in its vector) translated to the place, with
// one child scaled to the box: a shape of the kinds in kShapeKinds in turn,
// or, for every eighth component, a text ("Arial|C<i>", kind 64).
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "platform/gfx/bitmap.h"

class GfxSceneDouble {
 public:
  static constexpr uint32_t kShapeKinds[] = {144, 153, 145, 152, 129, 155, 147};
  static constexpr int kTextEvery = 8;
  // Cells of the cell font: 16 to a row, 8 x 12 pixels each.
  static constexpr int kCellWidth = 8, kCellHeight = 12, kCellsPerRow = 16;

  explicit GfxSceneDouble(int components, double spacing = 40, double size = 24, bool texts = true);

  // Draws every component as a view does: with `boxes` the root's edges,
  // then the child with the root's transform times its own.
  void Draw(BvCmpntGfx& gfx, bool boxes);
  // Prepares the cell-text renderer of the state from the cell font.
  void PrepareCellText(BvCmpntGfx& gfx) const;

  // The roots are the children of `scene`, which frees them.
  BvCmpntGfxCmd scene;
  // Where spare records come from and go back.
  BvCmpntGfxCmd spare;
  std::vector<BvCmpntGfxCmd*> roots;
  // Character c in cell (c mod 16, c div 16): its code's bits as dots.
  bvgfx::CImage cellFont;
};
