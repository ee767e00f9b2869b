#include "components/model/header.h"

#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "base/bitmap/imageops.h"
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
    for (int x = 0; x < bvcmp::kIconSide; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
  }
  return icon;
}

}  // namespace

void BvCmpntHeader::Serialize(CBvArchive& archive, bool iconFromPath) {
  if (bvcmp::RefuseStore(archive)) return;
  archive.Attribute("guid") >> guid;
  uint32_t vstate = 0, vmin = 0, vmaj = 0;
  archive.Attribute("vstate", "40") >> vstate;
  archive.Attribute("vmin") >> vmin;
  archive.Attribute("vmaj") >> vmaj;
  version = bvcmp::PackVersion(vmaj, vmin, vstate);
  archive.Attribute("srcleaf", "") >> srcleaf;
  archive.Attribute("visiblename") >> visiblename;
  archive.Attribute("description") >> description;
  archive.Attribute("category", "") >> category;
  archive.Attribute("catenable", "1") >> catenable;
  archive.Attribute("author", "") >> author;
  archive.Attribute("manuname", "") >> manuname;
  archive.Attribute("manucode", "") >> manucode;
  archive.Attribute("sysinfo", "0") >> sysinfo;
  archive.Attribute("keywords", "") >> keywords;
  archive.Attribute("dynamic", "0") >> dynamic;
  archive.Attribute("scadaCompatible", "0") >> scadaCompatible;
  archive.Attribute("embeddedCompatible", "1") >> embeddedCompatible;
  archive.Attribute("group", "") >> group;
  archive.Attribute("expose", "") >> expose;
  archive.Attribute("exposeid", "") >> exposeid;
  archive.Attribute("exposeprops", "") >> exposeprops;
  if (iconFromPath) {
    archive.Attribute("iconpath", "") >> iconpath;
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
  if (!archive.HasAttribute("icon")) return;
  const BvImageData data = archive.Attribute("icon").Read().ToImage();
  icon.Destroy();
  if (data.width <= 0 || data.height <= 0) return;
  if (!icon.Create(data.width, -data.height, data.bitsPerPixel)) return;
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

void BvCmpntHeader::PremultiplyIconAlpha() {
  if (icon.IsNull() || icon.GetBPP() != 32) return;
  for (int y = 0; y < icon.GetHeight(); ++y) {
    uint8_t* px = icon.GetPixelAddress(0, y);
    for (int x = 0; x < icon.GetWidth(); ++x, px += 4)
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(px[c] * px[3] / 255);
  }
}
