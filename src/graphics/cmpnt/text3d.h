// Text in the 3D views, drawn as textured quads.
//
// BvText3D is one text renderer. In font mode it rasterises the glyphs of a
// font family (platform/gfx/glyphraster.h) into 256 x 256 intensity images,
// one page of 64 characters at a time: page p holds the characters 64p to
// 64p + 63, in up to eight images. In cell mode it maps character codes
// onto the grid of equal cells of one prepared image (a bitmap font given by
// the caller). Texts are UTF-8 and laid out as Latin-1 characters: a
// character above 255, and a byte that does not belong to a valid sequence,
// is laid out as "?". A draw aligns the text on the pen, may clip it to the
// unit square and may put a box behind it.
//
// BvText3DFonts is the font cache of the component graphics: one font-mode
// renderer per size and family name, through which graphics commands draw
// their texts.
//
// Flags of a draw:
//   bits 0-1  horizontal alignment h: 0 the text starts at the pen, 1 is
//             centred on it, 2 ends at it (each line by its own width)
//   bits 2-3  vertical alignment v: 0 the text hangs below the pen, 1 is
//             centred on it, 2 stands above it
//   0x10      clip glyphs to -0.5 <= x <= 0.5
//   0x20      clip glyphs to -0.5 <= y <= 0.5
//   0x40      the background box is the unit square, glyphs lie at z = 0
//   0x80      shrink each glyph's u range by 1/512 at both ends
//   0x100     shrink each glyph's v range by 1/512 at both ends
//   0x200     cell mode: a byte 10 breaks the line (font mode always does)
//
// Colours are three doubles (drawn with alpha 1), or null for none: no
// background box, and the current colour for the glyphs.
//
// A renderer has no lock: one thread at a time uses it, with its drawing
// context's surface current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/containers/triemap.h"
#include "graphics/geometry/point.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/glyphraster.h"

class GfxContext;

// One laid-out character or line break. For a line break x0 holds the x at
// which the following line ends.
struct BvTextCharCmd {
  uint32_t texture = 0;
  uint8_t lineBreak = 0;
  double x0 = 0, y0 = 0, z0 = 0;  // top-left corner
  double x1 = 0, y1 = 0, z1 = 0;  // bottom-right corner
  double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

class BvText3D {
 public:
  static constexpr int kPages = 4;
  static constexpr int kCells = 64;
  static constexpr int kImages = 8;
  static constexpr int kImageSide = 256;

  // The flags of a draw.
  static constexpr uint32_t kClipX = 0x10, kClipY = 0x20, kUnitBox = 0x40, kInsetU = 0x80, kInsetV = 0x100,
                            kCellLineBreaks = 0x200;

  // 64 cells: cell k of page p serves character 64p + k.
  struct GlyphPage {
    GfxContext* context = nullptr;
    uint32_t textures[kImages] = {};
    uint32_t cellTexture[kCells] = {};
    CPoint2D uv0[kCells];  // top-left texture coordinates
    CPoint2D uv1[kCells];  // bottom-right
    // Font mode: the negative parts of the A and C spacings / 256. Cell
    // mode: the cell width and height in pixels.
    double bearingA[kCells] = {};
    double bearingC[kCells] = {};
    bool built = false;
  };

  // `size` in tenths of a point, clamped to 8..240.
  BvText3D(GfxContext* context, const char* fontName, int size);
  ~BvText3D();
  BvText3D(const BvText3D&) = delete;
  BvText3D& operator=(const BvText3D&) = delete;

  // Deletes the pages' textures; the pages are built again when used.
  void Clear();

  // Font mode: lays out a zero-terminated text from the pen, glyph sizes
  // times `scale`, and with `draw` draws it. A page not built yet is
  // rasterised first when `rasterise` or `draw` is set (otherwise its
  // glyphs have no size). Counts the lines into *lineCount and leaves the
  // pen at (widest line's end, start y minus the text's height, z). Returns
  // the bytes consumed.
  int LayoutGlyphs(const char* text, CPoint3D* pen, uint32_t* lineCount, const double scale[2],
                   const double* textColour, const double* backColour, uint32_t flags, bool rasterise, bool draw);

  // Enters cell mode: the image holds cells of cellWidth x cellHeight pixels,
  // cellsPerRow to a row, character c in cell (c mod cellsPerRow, c div
  // cellsPerRow). Each cell shows cellWidth x (cellHeight - 1) pixels.
  void PrepareCells(const bvgfx::CImage* image, int cellWidth, int cellHeight, uint32_t cellsPerRow);
  // Cell mode: lays out and draws `length` bytes (-1: up to a zero byte).
  // The commands go to `commands` when given. Returns the bytes consumed.
  int Layout(const char* text, int length, CPoint3D* pen, const double scale[2], const double* textColour,
             const double* backColour, uint32_t flags, std::vector<BvTextCharCmd>* commands);

  // Draws laid-out characters: `start` is the pen where the text began,
  // `end` the end of its first line and the bottom of its last.
  void DrawCommands(const CPoint3D* start, const CPoint3D* end, const BvTextCharCmd* commands, int count,
                    const double* textColour, const double* backColour, uint32_t flags);

  // How fonts are opened (GlyphRaster::Open unless replaced).
  void SetGlyphRasterFactory(bvgfx::GlyphRasterFactory factory) { rasterFactory = std::move(factory); }

  GlyphPage pages[kPages];
  std::wstring fontName;
  int32_t size = 8;
  GfxContext* context = nullptr;
  uint32_t cellsPerRow = 0;

 private:
  void RasterisePage(int p);
  void ReleasePage(GlyphPage& page);
  // The height in pixels of a line of page 0 (its space character).
  double LineHeight(bool build);

  bvgfx::GlyphRasterFactory rasterFactory;
  std::vector<BvTextCharCmd> scratch;
};

class BvText3DFonts {
 public:
  explicit BvText3DFonts(GfxContext* drawingContext) : context(drawingContext) {}
  ~BvText3DFonts();
  BvText3DFonts(const BvText3DFonts&) = delete;
  BvText3DFonts& operator=(const BvText3DFonts&) = delete;

  // The renderer of the size (its low 16 bits) and family ("Arial" for an
  // empty or null name), made when missing; then BvText3D::LayoutGlyphs.
  int DrawText(const char* fontName, int size, const char* text, CPoint3D* pen, uint32_t* lineCount,
               const double scale[2], const double* textColour, const double* backColour, uint32_t flags,
               bool rasterise, bool draw);
  BvText3D* GetRenderer(const char* fontName, int size);

  // How the renderers made from now on open fonts.
  void SetGlyphRasterFactory(bvgfx::GlyphRasterFactory factory) { rasterFactory = std::move(factory); }

  GfxContext* context = nullptr;
  using NameMap = TrieMapPtr<BvText3D>;
  TrieMap16<NameMap, TrieMapPtr_Allocator<NameMap>> bySize;

 private:
  bvgfx::GlyphRasterFactory rasterFactory;
};
