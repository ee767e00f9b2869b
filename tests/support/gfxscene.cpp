/*
 * Builds one small command tree per component on a square grid, plus a generated font image, and
 * draws the trees through a BvCmpntGfx. The constructor does all the building; Draw walks `roots`
 * in the order they were made, and PrepareCellText hands the font image to the renderer.
 */
#include "support/gfxscene.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "graphics/cmpnt/text3d.h"

GfxSceneDouble::GfxSceneDouble(int components, double spacing, double size, bool texts) {
  // The smallest square that holds all components, at least 1 for none: 10 components give side 4
  // and, 40 apart, origin -60, so component 5 stands at (-20, -20).
  const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(components)))));
  const double origin = -(side - 1) * spacing / 2;
  for (int i = 0; i < components; ++i) {
    const CPoint3D place(origin + (i % side) * spacing, origin + (i / side) * spacing, 0);
    BvCmpntGfxCmd* root = scene.AddTransformCmd(&spare, 5, place, CPoint3D(1, 1, 1));
    if (root == nullptr) break;
    root->vector = CPoint3D(size / 2, size / 2, size / 2);
    root->fillColour = CPoint4D(0.4, 0.4, 0.4, 1);
    roots.push_back(root);
    // Components 7, 15 and so on are texts. They still use up a turn of the shape cycle, so
    // component 8 gets kShapeKinds[1].
    const bool text = texts && i % kTextEvery == kTextEvery - 1;
    const uint32_t kind = text ? 64 : kShapeKinds[i % std::size(kShapeKinds)];
    root->SetCurrentColour(60 + (i * 37) % 190, 60 + (i * 71) % 190, 60 + (i * 13) % 190, 255);
    BvCmpntGfxCmd* child = root->AddTransformCmd(&spare, kind, CPoint3D(), CPoint3D(size, size, size));
    // The root stays in the list without a child, and Draw's inner loop then does nothing for it.
    if (child == nullptr) continue;
    child->lineColour = CPoint4D(0, 0, 0, 1);
    child->lineWidth = 1;
    if (text) {
      child->text = "Arial|C" + std::to_string(i);
      child->align = 5;  // centred both ways
      child->vector = CPoint3D(1.0 / 40, 1.0 / 40, 0);
      child->fillColour = CPoint4D(-1, 0, 0, 1);
      child->lineColour = CPoint4D(1, 1, 1, 1);
    }
  }

  cellFont.Create(kCellWidth * kCellsPerRow, -kCellHeight * (256 / kCellsPerRow), 32);
  cellFont.SetHasAlphaChannel(true);
  for (int c = 0; c < 256; ++c) {
    const int x0 = (c % kCellsPerRow) * kCellWidth, y0 = (c / kCellsPerRow) * kCellHeight;
    for (int bit = 0; bit < 8; ++bit) {
      if ((c >> bit & 1) == 0) continue;
      // Two rows of four dots: 'A' (65, bits 0 and 6) has its cell at (8, 48) and dots starting at
      // (9, 50) and (13, 54).
      const int x = x0 + 1 + (bit % 4) * 2, y = y0 + 2 + (bit / 4) * 4;
      for (int dy = 0; dy < 3; ++dy) cellFont.SetPixel32(x, y + dy, 0xFFFFFFFFu);
    }
  }
}

void GfxSceneDouble::PrepareCellText(BvCmpntGfx& gfx) const {
  // Must come first, as the next line dereferences the renderer.
  gfx.EnsureCellTextRenderer();
  gfx.GetCellText()->PrepareCells(&cellFont, kCellWidth, kCellHeight, kCellsPerRow);
}

void GfxSceneDouble::Draw(BvCmpntGfx& gfx, bool boxes) {
  for (BvCmpntGfxCmd* root : roots) {
    if (boxes) gfx.DrawCmd(nullptr, root, &root->transform, true);
    for (BvCmpntGfxCmd* child = root->firstChild; child != nullptr; child = child->next) {
      CMatrix4D placed;
      CMatrix4D::Multiply(placed, root->transform, child->transform);
      gfx.DrawCmd(root, child, &placed, true);
    }
  }
}
