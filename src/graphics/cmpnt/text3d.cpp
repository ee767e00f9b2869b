/*
 * Turns UTF-8 text into textured quads, with the glyphs taken either from a font or from a
 * prepared image of equal cells. In font mode LayoutGlyphs rasterises a missing page, moves the
 * pen over the text and fills the scratch commands; in cell mode PrepareCells must come first and
 * Layout does the same from page 0. Both hand their commands to DrawCommands, which aligns, clips
 * and draws them. The two modes share page 0 and give its cell tables different meanings, so one
 * renderer serves one mode at a time. GetRenderer keeps renderers by size and name for reuse.
 */
#include "graphics/cmpnt/text3d.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/text/convert.h"
#include "graphics/context/gfxcontext.h"

namespace {

// The characters of a UTF-8 text as Latin-1 codes, "?" for what Latin-1
// lacks and for ill-formed bytes. ASCII texts are taken as they are. The
// texts of this program are UTF-8 while the glyph pages hold the 256
// Latin-1 codes: decoded, not taken byte by byte, so that the bytes of one
// character do not show as two or three Latin-1 characters.
void Latin1Codes(std::string_view text, std::string& out) {
  out.clear();
  if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    out.assign(text);
    return;
  }
  // U+00E9 arrives as the bytes C3 A9 and leaves as the single byte E9, while U+20AC is above FF
  // and leaves as "?".
  for (wchar_t c : Utf8ToUtf16(text)) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
}

// A factory that is set replaces GlyphRaster::Open altogether. The result may be null, which
// RasterisePage answers with its fallback font.
std::unique_ptr<bvgfx::GlyphRaster> OpenFont(const bvgfx::GlyphRasterFactory& factory, const std::wstring& name,
                                             int size) {
  const std::string family = Utf16ToUtf8(name);
  return factory ? factory(family, size) : bvgfx::GlyphRaster::Open(family, size);
}

}  // namespace

// Nothing is rasterised here. Each page gets the context pointer because ReleasePage deletes
// textures through the page's own copy.
BvText3D::BvText3D(GfxContext* drawingContext, const char* name, int tenths)
    : fontName(Utf8ToUtf16(name)), size(std::clamp(tenths, 8, 240)), context(drawingContext) {
  for (GlyphPage& page : pages) page.context = drawingContext;
}

BvText3D::~BvText3D() { Clear(); }

// Each name is zeroed as it is deleted, so a second call finds nothing to delete. Clearing built
// makes the next layout that may build rasterise the page again.
void BvText3D::ReleasePage(GlyphPage& page) {
  for (uint32_t& texture : page.textures) {
    if (texture != 0 && page.context != nullptr) page.context->DeleteTexture(static_cast<int>(texture));
    texture = 0;
  }
  page.built = false;
}

void BvText3D::Clear() {
  for (GlyphPage& page : pages) ReleasePage(page);
  fontName.clear();
}

// Fills the cells of page p into images of 256 x 256, row by row, each cell
// as wide as its glyph's box without the negative bearings and 2 pixels
// apart; a row that no longer fits moves, from its first cell, into a fresh
// image.
void BvText3D::RasterisePage(int p) {
  GlyphPage& page = pages[p];
  ReleasePage(page);
  // Set before the font is opened, so that a font that cannot be opened is not tried again at
  // every layout.
  page.built = true;
  std::unique_ptr<bvgfx::GlyphRaster> raster = OpenFont(rasterFactory, fontName, size);
  if (raster == nullptr) {
    // The fallback replaces the renderer's own font and size, so pages rasterised later use it
    // too. A size of 240 becomes 180, while 90 and 150 both become 100.
    fontName = L"Arial";
    size = size > 180 ? 180 : 100;
    raster = OpenFont(rasterFactory, fontName, size);
  }
  const char32_t first = static_cast<char32_t>(kCells * p);

  bvgfx::CImage image;
  // rowStart is the first cell of the current row, to which k returns when the row moves to
  // another image. rowsDone counts the rows finished in the current image only.
  int image_index = 0, penX = 1, penY = 1, rowHeight = 0, rowStart = 0, rowsDone = 0;
  image.Create(kImageSide, -kImageSide, 8);
  // Closes the current image and starts an empty one. The next texture stays 0 until a cell is
  // drawn into its image, so an image without cells costs no texture.
  auto upload = [&] {
    if (context != nullptr && page.textures[image_index] != 0)
      context->TexImage2DEx(static_cast<int>(page.textures[image_index]), image, GL_LUMINANCE, GL_INTENSITY);
    if (++image_index < kImages) page.textures[image_index] = 0;
    image.Create(kImageSide, -kImageSide, 8);
    penX = penY = 1;
    rowsDone = 0;
  };
  // With full false the row is finished: from penY 1 and a row height of 20 the next row starts at
  // 23. With full true the row did not fit, and the caller must set k back to rowStart. upload
  // runs last because it resets penY and rowsDone.
  auto newRow = [&](bool full) {
    penX = 1;
    if (!full) penY += rowHeight + 2;
    rowHeight = 0;
    ++rowsDone;
    if (full || penY >= kImageSide) upload();
  };

  int k = 0;
  while (raster != nullptr && k < kCells && image_index < kImages) {
    const char32_t ch = first + static_cast<char32_t>(k);
    const bvgfx::GlyphBox box = raster->Measure(ch);
    // Only overhangs widen the cell: with box.width 10, a = -2 and a positive c the cell is 12
    // pixels wide.
    const int a = std::min(box.a, 0), c = std::min(box.c, 0);
    const int width = box.width - a - c;
    // The first cell of a row is placed whatever its width; without the test against rowStart a
    // glyph wider than the image would start new rows without end.
    if (penX + width + 2 > kImageSide && k != rowStart) {
      newRow(false);
      rowStart = k;
      continue;
    }
    const int height = std::max(rowHeight, box.height);
    // With penY 200, a glyph 60 high reaches 260, so the whole row is measured and drawn again in
    // the next image and its table entries are overwritten. The first row of an image is exempt,
    // so a very tall glyph cannot repeat this for ever. After the last image k is left at
    // rowStart, and the loop further down empties the whole row.
    if (penY + height > kImageSide && rowsDone > 0) {
      newRow(true);
      k = rowStart;
      continue;
    }
    rowHeight = height;
    const int x0 = penX;
    // Subtracting a negative a shifts the glyph's origin right, so that its left overhang begins
    // at x0 and not inside the neighbouring cell.
    raster->Draw(ch, image, x0 - a, penY);
    // Without a context the names stay 0, but the coordinates below are still filled in, so texts
    // can be measured without being drawn.
    if (page.textures[image_index] == 0 && context != nullptr)
      page.textures[image_index] = static_cast<uint32_t>(context->CreateTexture(false, true));
    page.cellTexture[k] = page.textures[image_index];
    page.uv0[k] = CPoint2D(x0 / 256.0, penY / 256.0);
    page.uv1[k] = CPoint2D((x0 + width) / 256.0, (penY + box.height) / 256.0);
    page.bearingA[k] = a / 256.0;
    page.bearingC[k] = c / 256.0;
    penX = x0 + width + 2;
    ++k;
    if (penX == kImageSide) {
      newRow(false);
      rowStart = k;
    }
  }
  // Cells that found no place draw nothing; without a font at all they
  // have no size either.
  for (; k < kCells; ++k) {
    page.cellTexture[k] = 0;
    page.uv0[k] = CPoint2D(0, 0);
    page.uv1[k] = raster != nullptr ? CPoint2D(1, 1) : CPoint2D(0, 0);
    page.bearingA[k] = page.bearingC[k] = 0;
  }
  // upload handles only images that were closed on the way; the last, partly filled one is sent
  // here.
  if (image_index < kImages && page.textures[image_index] != 0 && context != nullptr)
    context->TexImage2DEx(static_cast<int>(page.textures[image_index]), image, GL_LUMINANCE, GL_INTENSITY);
  for (int i = image_index + 1; i < kImages; ++i) page.textures[i] = 0;
}

// Cell 32 of page 0 is the space. If it spans v from 1/256 to 17/256 the line is 16 pixels high.
// With build false an unbuilt page is left alone.
double BvText3D::LineHeight(bool build) {
  if (build && !pages[0].built) RasterisePage(0);
  return 256.0 * (pages[0].uv1[32].y - pages[0].uv0[32].y);
}

int BvText3D::LayoutGlyphs(const char* text, CPoint3D* pen, uint32_t* lineCount, const double scale[2],
                           const double* textColour, const double* backColour, uint32_t flags, bool rasterise,
                           bool draw) {
  if (text == nullptr || pen == nullptr) return 0;
  const std::string_view bytes(text);
  std::string codes;
  Latin1Codes(bytes, codes);
  const bool build = rasterise || draw;
  const CPoint3D start = *pen;
  double longest = pen->x, lineHeight = 0, firstLineEnd = start.x;
  int lines = 0;
  scratch.clear();
  int lastBreak = -1;
  // Records where the line that just ended stops. For the first line that goes into firstLineEnd;
  // for a later one it goes into the break command ahead of it, because DrawCommands must know a
  // line's width before it meets the line's glyphs. An index is kept, not a pointer, since scratch
  // may move as it grows.
  auto endLine = [&] {
    if (lines == 0) {
      firstLineEnd = pen->x;
    } else if (lastBreak >= 0) {
      scratch[static_cast<size_t>(lastBreak)].x0 = pen->x;
    }
  };

  for (char code : codes) {
    const unsigned b = static_cast<unsigned char>(code);
    if (b == 10) {
      endLine();
      longest = std::max(longest, pen->x);
      pen->x = start.x;
      pen->y -= scale[1] * LineHeight(build);
      if (lineCount != nullptr) ++*lineCount;
      ++lines;
      // Zero marks a line without glyphs. "AB" followed by a newline therefore adds one to
      // *lineCount, not two, and moves the pen down once. The count is only added to, so the
      // caller sets its starting value.
      lineHeight = 0;
      if (draw) {
        BvTextCharCmd lineBreak;
        lineBreak.lineBreak = 1;
        lineBreak.x0 = start.x;
        lastBreak = static_cast<int>(scratch.size());
        scratch.push_back(lineBreak);
      }
      continue;
    }
    // The upper two bits choose the page and the lower six the cell: "e" is 101, which is page 1,
    // cell 37.
    const int p = static_cast<int>(b >> 6), k = static_cast<int>(b & 63);
    GlyphPage& page = pages[p];
    if (build && !page.built) RasterisePage(p);
    const double gw = 256.0 * (page.uv1[k].x - page.uv0[k].x) * scale[0];
    const double gh = 256.0 * (page.uv1[k].y - page.uv0[k].y) * scale[1];
    lineHeight = gh;
    // A negative A bearing pulls the pen back before the quad, and the C bearing does so after it.
    // For width 10, a = -2 and c = -1 the quad is 13 wide and the pen advances -2 + 13 - 1 = 10.
    pen->x += page.bearingA[k] * 256.0 * scale[0];
    if (draw) {
      BvTextCharCmd glyph;
      glyph.texture = page.cellTexture[k];
      glyph.x0 = pen->x;
      glyph.y0 = pen->y;
      glyph.z0 = pen->z;
      glyph.x1 = pen->x + gw;
      glyph.y1 = pen->y - gh;
      glyph.z1 = pen->z;
      glyph.u0 = page.uv0[k].x;
      glyph.v0 = page.uv0[k].y;
      glyph.u1 = page.uv1[k].x;
      glyph.v1 = page.uv1[k].y;
      scratch.push_back(glyph);
    }
    pen->x += page.bearingC[k] * 256.0 * scale[0] + gw;
  }
  endLine();
  if (lineHeight != 0 && lineCount != nullptr) ++*lineCount;
  pen->y -= lineHeight;
  pen->x = std::max(pen->x, longest);
  if (draw) {
    // DrawCommands aligns the first line by this x, and the whole text vertically by this y, so it
    // takes the first line's end and not the widest one's.
    const CPoint3D end(firstLineEnd, pen->y, pen->z);
    DrawCommands(&start, &end, scratch.data(), static_cast<int>(scratch.size()), textColour, backColour, flags);
  }
  // Counts the bytes of the UTF-8 input, which can be more than the characters laid out.
  return static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
}

// Uses page 0 alone and marks it built, so that LayoutGlyphs does not rasterise over it. A null
// image returns after the old texture has been released, leaving the page without one.
void BvText3D::PrepareCells(const bvgfx::CImage* image, int cellWidth, int cellHeight, uint32_t perRow) {
  GlyphPage& page = pages[0];
  ReleasePage(page);
  page.built = true;
  cellsPerRow = perRow;
  if (image == nullptr || image->IsNull()) return;
  const int w = image->GetWidth(), h = image->GetHeight();
  // The image as tightly packed 8-bit intensities: an 8-bit image by its
  // values, a colour image by its luminance.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = image->GetPixelAddress(x, y);
      uint8_t value = p[0];
      // Colour pixels are read as blue, green, red. The weights add up to 1000, so white stays
      // 255, while pure green gives 255 * 587 / 1000 = 149.
      if (image->GetBPP() != 8) value = static_cast<uint8_t>((p[2] * 299 + p[1] * 587 + p[0] * 114) / 1000);
      // Rows are packed without padding, which suits the unpack alignment of 1 that
      // GfxContextBase::InitState sets.
      pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = value;
    }
  }
  if (context != nullptr) {
    page.textures[0] = static_cast<uint32_t>(context->CreateTexture(false, true));
    context->TexImage2D(static_cast<int>(page.textures[0]), w, h, pixels.data(), GL_LUMINANCE, GL_INTENSITY);
  }
  for (int k = 0; k < kCells; ++k) {
    page.cellTexture[k] = page.textures[0];
    // uv1 is the step from cell to cell and uv0 the part of a cell that is shown, one pixel row
    // less. For cells of 8 x 16 in a 128 x 128 image the steps are 0.0625 and 0.125, and the shown
    // height is 15/128.
    page.uv0[k] = CPoint2D(static_cast<double>(cellWidth) / w, static_cast<double>(cellHeight - 1) / h);
    page.uv1[k] = CPoint2D(static_cast<double>(cellWidth) / w, static_cast<double>(cellHeight) / h);
    page.bearingA[k] = cellWidth;
    page.bearingC[k] = cellHeight;
  }
}

int BvText3D::Layout(const char* text, int length, CPoint3D* pen, const double scale[2], const double* textColour,
                     const double* backColour, uint32_t flags, std::vector<BvTextCharCmd>* commands) {
  if (text == nullptr || pen == nullptr) return 0;
  const std::string_view bytes = length < 0 ? std::string_view(text) : std::string_view(text, length);
  std::string codes;
  Latin1Codes(bytes, codes);
  std::vector<BvTextCharCmd>& out = commands != nullptr ? *commands : scratch;
  // One command for each code, sized in advance: earlier contents are replaced, and the references
  // and indexes used below stay valid.
  out.assign(codes.size(), BvTextCharCmd());

  const GlyphPage& page = pages[0];
  const double u = page.uv1[0].x, v = page.uv1[0].y, u0 = page.uv0[0].x, v0 = page.uv0[0].y;
  const double cw = page.bearingA[0], ch = page.bearingC[0];
  const double advance = cw * scale[0], lineStep = (ch - 1) * scale[1];
  // At least 1, so that the division and the remainder below are defined even if no row length was
  // given.
  const uint32_t perRow = std::max<uint32_t>(cellsPerRow, 1);
  const CPoint3D start = *pen;
  double firstLineEnd = start.x;
  int lines = 0, lastBreak = -1;
  auto endLine = [&] {
    if (lines == 0) {
      firstLineEnd = pen->x;
    } else {
      out[static_cast<size_t>(lastBreak)].x0 = pen->x;
    }
  };

  for (size_t i = 0; i < codes.size(); ++i) {
    const unsigned b = static_cast<unsigned char>(codes[i]);
    BvTextCharCmd& command = out[i];
    // Without the flag, code 10 is drawn from its cell like any other code.
    if ((flags & kCellLineBreaks) != 0 && b == 10) {
      endLine();
      pen->x = start.x;
      pen->y -= lineStep;
      command.lineBreak = 1;
      command.x0 = start.x;
      lastBreak = static_cast<int>(i);
      ++lines;
      continue;
    }
    // With 16 cells to a row, "A" (65) lies in column 1 of row 4.
    const double column = b % perRow, row = b / perRow;
    command.texture = page.textures[0];
    command.x0 = pen->x;
    command.y0 = pen->y;
    command.z0 = command.z1 = pen->z;
    command.x1 = pen->x + advance;
    command.y1 = pen->y - lineStep;
    command.u0 = u * column;
    command.v0 = v * row;
    command.u1 = u * column + u0;
    command.v1 = v0 + v * row;
    pen->x += advance;
  }
  endLine();
  // The last line takes the full cell height, while each break above took one pixel row less. The
  // pen's x stays at the end of the last line, unlike in LayoutGlyphs.
  pen->y -= ch * scale[1];
  const CPoint3D end(firstLineEnd, pen->y, pen->z);
  DrawCommands(&start, &end, out.data(), static_cast<int>(out.size()), textColour, backColour, flags);
  return static_cast<int>(bytes.size());
}

void BvText3D::DrawCommands(const CPoint3D* start, const CPoint3D* end, const BvTextCharCmd* commands, int count,
                            const double* textColour, const double* backColour, uint32_t flags) {
  if (context == nullptr || start == nullptr || end == nullptr) return;
  GfxContext& gc = *context;
  const int h = static_cast<int>(flags & 3), v = static_cast<int>((flags >> 2) & 3);
  // The offsets are subtracted from the coordinates. With h = 1 a line from 0 to 4 gives ox = 2
  // and is drawn from -2 to 2. As end lies below start, oy is zero or negative and lifts the text:
  // with v = 2 and a height of 3 its bottom comes to rest at the pen.
  double ox = h * (end->x - start->x) / 2, oy = v * (end->y - start->y) / 2;
  double bx0, by0, bx1, by1, z;
  if ((flags & kUnitBox) != 0) {
    bx0 = -0.5;
    by0 = 0.5;
    bx1 = 0.5;
    by1 = -0.5;
    z = 0;
  } else {
    bx0 = start->x - ox;
    by0 = start->y - oy;
    bx1 = end->x - ox;
    by1 = end->y - oy;
    z = start->z;
  }
  gc.Normal3d(0, 0, 1);
  gc.Disable(GL_CULL_FACE);
  if (backColour != nullptr) {
    // Moves the box back in depth, so that glyphs at the same z are not lost in it; the offset is
    // taken back after the box.
    gc.AddDepthOffset(12);
    gc.Color3dv(CPoint3D(backColour[0], backColour[1], backColour[2]));
    for (int mode : {GL_QUADS, GL_LINE_LOOP}) {
      gc.Begin(mode);
      gc.Vertex3d(bx0, by0, z);
      gc.Vertex3d(bx0, by1, z);
      gc.Vertex3d(bx1, by1, z);
      gc.Vertex3d(bx1, by0, z);
      gc.End();
    }
    gc.Enable(GL_CULL_FACE);
    gc.AddDepthOffset(-12);
  }
  gc.EnableCounted(GL_BLEND);
  // An intensity texture scales colour and alpha alike, so the source colour is already multiplied
  // by its coverage and enters with factor 1. GL_SRC_ALPHA here would darken the glyph edges.
  gc.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (textColour != nullptr) gc.Color3dv(CPoint3D(textColour[0], textColour[1], textColour[2]));
  gc.AlphaFunc(0.0625);
  gc.EnableCounted(GL_ALPHA_TEST);

  bool bound = false;
  uint32_t boundTexture = 0;
  for (int i = 0; i < count; ++i) {
    const BvTextCharCmd& c = commands[i];
    if (c.lineBreak != 0) {
      // The break carries the end of the line that follows it, so each line is aligned by its own
      // width from here on.
      ox = h * (c.x0 - start->x) / 2;
      continue;
    }
    // A cell that found no room in its page's images has no texture.
    if (c.texture == 0) continue;
    // Consecutive glyphs of one page image need a single bind, and a bind in between would also
    // end batch merging.
    if (!bound || c.texture != boundTexture) {
      gc.BindTexture(static_cast<int>(c.texture));
      bound = true;
      boundTexture = c.texture;
    }
    double x0 = c.x0 - ox, x1 = c.x1 - ox, y0 = c.y0 - oy, y1 = c.y1 - oy;
    double u0 = c.u0, u1 = c.u1, v0 = c.v0, v1 = c.v1;
    if ((flags & kClipX) != 0 && x1 > x0) {
      // Texture units per unit of x, by which u follows a trimmed edge. A quad from -0.7 to -0.3
      // with u from 0.1 to 0.3 has du = 0.5, so its left edge moves to -0.5 and u0 to 0.2.
      const double du = (u1 - u0) / (x1 - x0);
      if (x0 < -0.5) {
        u0 += du * (-0.5 - x0);
        x0 = -0.5;
      }
      if (x1 > 0.5) {
        u1 -= du * (x1 - 0.5);
        x1 = 0.5;
      }
    }
    if ((flags & kClipY) != 0 && y0 > y1) {
      const double dv = (v1 - v0) / (y0 - y1);
      if (y0 > 0.5) {
        v0 += dv * (y0 - 0.5);
        y0 = 0.5;
      }
      if (y1 < -0.5) {
        v1 -= dv * (-0.5 - y1);
        y1 = -0.5;
      }
    }
    // Drops glyphs without area and those wholly outside the clip range: a quad from 0.6 to 0.8
    // has had its right edge set to 0.5, left of its left edge.
    if (!(x0 < x1 && y1 < y0)) continue;
    // 1/512 is half a texel of a 256-pixel image, which keeps linear filtering from mixing in
    // pixels beyond the cell.
    if ((flags & kInsetU) != 0) {
      u0 += 1.0 / 512;
      u1 -= 1.0 / 512;
    }
    if ((flags & kInsetV) != 0) {
      v0 += 1.0 / 512;
      v1 -= 1.0 / 512;
    }
    // One quad per glyph; consecutive glyphs of one texture share a batch.
    gc.Begin(GL_QUADS);
    gc.TexCoord2d(u0, v0);
    gc.Vertex3d(x0, y0, z);
    gc.TexCoord2d(u0, v1);
    gc.Vertex3d(x0, y1, z);
    gc.TexCoord2d(u1, v1);
    gc.Vertex3d(x1, y1, z);
    gc.TexCoord2d(u1, v0);
    gc.Vertex3d(x1, y0, z);
    gc.End();
  }
  gc.DisableCounted(GL_ALPHA_TEST);
  gc.DisableCounted(GL_BLEND);
  if (bound) gc.BindTexture(0);
}

// --- The font cache ---

BvText3DFonts::~BvText3DFonts() { bySize.DeleteAll(); }

BvText3D* BvText3DFonts::GetRenderer(const char* fontName, int size) {
  const char* name = fontName != nullptr && fontName[0] != '\0' ? fontName : "Arial";
  // Only the low 16 bits count: 65636 finds the renderer of size 100. The renderer clamps its size
  // but the key is not clamped, so 300 and 400 give two renderers that both work at 240.
  const uint16_t key = static_cast<uint16_t>(size & 0xFFFF);
  NameMap* names = bySize.Find(key);
  if (names == nullptr) {
    names = new NameMap;
    bySize.Add(key, names);
  }
  BvText3D* renderer = names->Find(name);
  if (renderer == nullptr) {
    renderer = new BvText3D(context, name, key);
    // Early enough, since a renderer opens its font only when it rasterises its first page.
    if (rasterFactory) renderer->SetGlyphRasterFactory(rasterFactory);
    names->Add(name, renderer);
  }
  return renderer;
}

int BvText3DFonts::DrawText(const char* fontName, int size, const char* text, CPoint3D* pen, uint32_t* lineCount,
                            const double scale[2], const double* textColour, const double* backColour,
                            uint32_t flags, bool rasterise, bool draw) {
  return GetRenderer(fontName, size)
      ->LayoutGlyphs(text, pen, lineCount, scale, textColour, backColour, flags, rasterise, draw);
}
