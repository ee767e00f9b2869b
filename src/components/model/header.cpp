/*
 * Fills a component's header from the attributes of the archive element being read. The icon
 * arrives in one of two ways: embedded pixels are copied row by row at their own depth, while an
 * image file is decoded by the load host, widened to 32 bits, resampled and cut down to 24. Both
 * ways drop the previous icon before making a new one, so a failure past that point leaves the
 * icon empty. Premultiplying is a separate step on the finished icon.
 */
#include "components/model/header.h"

#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "base/bitmap/imageops.h"
#include "components/model/elementreader.h"
#include "components/model/loadhost.h"
#include "components/model/members.h"

namespace {

// An image as a top-down 32-bit picture (8-bit images through their
// colour table); empty for other depths.
bvgfx::CImage To32Bit(const bvgfx::CImage& src) {
  bvgfx::CImage out;
  const int w = src.GetWidth();
  const int h = src.GetHeight();
  if (src.IsNull() || !out.Create(w, -h, 32)) return out;
  bvgfx::RGBQUAD table[256];
  if (src.GetBPP() == 8) src.GetColorTable(0, 256, table);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = src.GetPixelAddress(0, y);
    uint8_t* px = out.GetPixelAddress(0, y);
    for (int x = 0; x < w; ++x, px += 4) {
      switch (src.GetBPP()) {
        case 32:
          std::memcpy(px, in + 4 * x, 4);
          // Without an alpha channel the source's fourth byte carries no meaning, so the pixel is
          // made opaque instead of taking a stray alpha.
          if (!src.HasAlphaChannel()) px[3] = 255;
          break;
        case 24:
          std::memcpy(px, in + 3 * x, 3);
          px[3] = 255;
          break;
        default: {
          const bvgfx::RGBQUAD& q = table[in[x]];
          px[0] = q.rgbBlue;
          px[1] = q.rgbGreen;
          px[2] = q.rgbRed;
          px[3] = 255;
        }
      }
    }
  }
  out.SetHasAlphaChannel(true);
  return out;
}

// The image stretched to 24 x 24 at 24 bits per pixel.
bvgfx::CImage StretchIcon(const bvgfx::CImage& src) {
  bvgfx::CImage icon;
  const bvgfx::CImage whole = To32Bit(src);
  if (whole.IsNull()) return icon;
  bvgfx::CImage scaled;
  ResampleImage(whole, bvcmp::kIconSide, bvcmp::kIconSide, false, false, false, false, 0xFFFFFFFFu, scaled, 1.0f);
  if (scaled.IsNull() || !icon.Create(bvcmp::kIconSide, -bvcmp::kIconSide, 24)) return icon;
  for (int y = 0; y < bvcmp::kIconSide; ++y) {
    const uint8_t* in = scaled.GetPixelAddress(0, y);
    uint8_t* out = icon.GetPixelAddress(0, y);
    // Keeps blue, green and red and drops alpha without blending: pixel 5 is read at byte 20 and
    // written at byte 15.
    for (int x = 0; x < bvcmp::kIconSide; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
  }
  return icon;
}

}  // namespace

void BvCmpntHeader::Serialize(CBvArchive& archive, bool iconFromPath) {
  if (bvcmp::RefuseStore(archive)) return;
  enum {
    kGuid, kVState, kVMin, kVMaj, kSrcLeaf, kVisibleName, kDescription, kCategory, kCatEnable, kAuthor, kManuName,
    kManuCode, kSysInfo, kKeywords, kDynamic, kScadaCompatible, kEmbeddedCompatible, kGroup, kExpose, kExposeId,
    kExposeProps, kIconPath,
  };
  // The rows stand in the enum's order, since the reads below pass an enumerator as the row's
  // index; a new attribute needs the same place in both.
  static constexpr bvcmp::AttrTable kAttributes({
      {"guid"},         {"vstate", L"40"},   {"vmin"},           {"vmaj"},
      {"srcleaf", L""}, {"visiblename"},     {"description"},    {"category", L""},
      {"catenable", L"1"}, {"author", L""},  {"manuname", L""},  {"manucode", L""},
      {"sysinfo", L"0"}, {"keywords", L""},  {"dynamic", L"0"},  {"scadacompatible", L"0"},
      {"embeddedcompatible", L"1"}, {"group", L""}, {"expose", L""}, {"exposeid", L""},
      {"exposeprops", L""}, {"iconpath", L""},
  });
  bvcmp::ElementReader attributes(archive, kAttributes);
  attributes.Text(kGuid, guid);
  const uint32_t vstate = attributes.Unsigned(kVState);
  const uint32_t vmin = attributes.Unsigned(kVMin);
  const uint32_t vmaj = attributes.Unsigned(kVMaj);
  // Major 1, minor 2 and state 40 give 0x00100228; a state above 255 or a minor above 4095 loses
  // its higher bits.
  version = bvcmp::PackVersion(vmaj, vmin, vstate);
  attributes.Text(kSrcLeaf, srcleaf);
  attributes.Text(kVisibleName, visiblename);
  attributes.Text(kDescription, description);
  attributes.Text(kCategory, category);
  catenable = attributes.Bool(kCatEnable);
  attributes.Text(kAuthor, author);
  attributes.Text(kManuName, manuname);
  attributes.Text(kManuCode, manucode);
  sysinfo = attributes.Unsigned(kSysInfo);
  attributes.Text(kKeywords, keywords);
  dynamic = attributes.Bool(kDynamic);
  scadaCompatible = attributes.Bool(kScadaCompatible);
  embeddedCompatible = attributes.Bool(kEmbeddedCompatible);
  attributes.Text(kGroup, group);
  attributes.Utf8(kExpose, expose);
  attributes.Text(kExposeId, exposeid);
  attributes.Utf8(kExposeProps, exposeprops);
  if (iconFromPath) {
    attributes.Text(kIconPath, iconpath);
    LoadIconFromPath();
  } else {
    ReadEmbeddedIcon(archive);
  }
}

void BvCmpntHeader::SerializeIcon(CBvArchive& archive) {
  if (bvcmp::RefuseStore(archive)) return;
  ReadEmbeddedIcon(archive);
}

void BvCmpntHeader::ReadEmbeddedIcon(CBvArchive& archive) {
  // An element without the attribute keeps the icon it has, whereas one with an unusable size ends
  // with none, because the old image is destroyed before the size is tested.
  if (!archive.HasAttribute("icon")) return;
  const BvImageData data = archive.Attribute("icon").Read().ToImage();
  icon.Destroy();
  if (data.width <= 0 || data.height <= 0) return;
  if (!icon.Create(data.width, -data.height, data.bitsPerPixel)) return;
  // The stored rows and the icon's rows may be padded differently, so the shorter length is copied
  // and no write passes the end of an icon row. The pitch can be negative, hence the absolute
  // value.
  const size_t rowBytes = std::min<size_t>(static_cast<size_t>(data.rowBytes), static_cast<size_t>(std::abs(icon.GetPitch())));
  for (int y = 0; y < data.height; ++y)
    std::memcpy(icon.GetPixelAddress(0, y), data.pixels.data() + static_cast<size_t>(y) * data.rowBytes, rowBytes);
  if (data.bitsPerPixel == 32) icon.SetHasAlphaChannel(true);
}

void BvCmpntHeader::LoadIconFromPath() {
  icon.Destroy();
  bvcmp::LoadHost* host = bvcmp::CurrentLoadHost();
  std::string path;
  std::string bytes;
  if (!host || !bvcmp::ResolveBelow(host->BaseFolder(), iconpath, path) || !bvcmp::ReadWholeFile(path, bytes))
    return;
  bvgfx::CImage loaded;
  if (!host->DecodeImage(bytes, loaded) || loaded.IsNull()) return;
  icon = StretchIcon(loaded);
}

// The division truncates: colour 200 at alpha 128 becomes 100. Alpha itself stays, so a second
// call would darken the icon again, to 50; call it once for each icon read. Icons of other depths
// are left alone.
void BvCmpntHeader::PremultiplyIconAlpha() {
  if (icon.IsNull() || icon.GetBPP() != 32) return;
  for (int y = 0; y < icon.GetHeight(); ++y) {
    uint8_t* px = icon.GetPixelAddress(0, y);
    for (int x = 0; x < icon.GetWidth(); ++x, px += 4)
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(px[c] * px[3] / 255);
  }
}
