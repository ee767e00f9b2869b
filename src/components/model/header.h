// The definition header of a component: identity (GUID text, group, packed
// version), texts, flags and the 24 x 24 icon. Read from the attributes of
// a "definition" element; projects are never saved, so storing shows
// "Critical error" and writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/bitmap.h"

class CBvArchive;

namespace bvcmp {
// The packed version: state in bits 0-7, minor in bits 8-19, major in bits
// 20-31.
constexpr uint32_t PackVersion(uint32_t major, uint32_t minor, uint32_t state) {
  return (major << 20) | ((minor & 0xFFFu) << 8) | (state & 0xFFu);
}
// The side of a definition icon, in pixels.
inline constexpr int kIconSide = 24;
}  // namespace bvcmp

// A header's icon: an image made when one is put in. Most headers carry
// none, and an image holds its colour table in itself, so an icon that is
// not there takes one pointer. Reads as an empty image until made.
class BvCmpntIcon {
 public:
  BvCmpntIcon() = default;
  BvCmpntIcon(const BvCmpntIcon& other)
      : image_(other.image_ ? std::make_unique<bvgfx::CImage>(*other.image_) : nullptr) {}
  BvCmpntIcon& operator=(const BvCmpntIcon& other) {
    if (this != &other) image_ = other.image_ ? std::make_unique<bvgfx::CImage>(*other.image_) : nullptr;
    return *this;
  }
  BvCmpntIcon(BvCmpntIcon&&) noexcept = default;
  BvCmpntIcon& operator=(BvCmpntIcon&&) noexcept = default;
  BvCmpntIcon& operator=(bvgfx::CImage image) {
    Edit() = std::move(image);
    return *this;
  }

  // The image, empty when none was made.
  const bvgfx::CImage& Image() const { return image_ ? *image_ : Empty(); }
  // The image for writing, made when needed.
  bvgfx::CImage& Edit() {
    if (!image_) image_ = std::make_unique<bvgfx::CImage>();
    return *image_;
  }
  void Destroy() {
    if (image_) image_->Destroy();
  }

  bool IsNull() const { return Image().IsNull(); }
  int GetWidth() const { return Image().GetWidth(); }
  int GetHeight() const { return Image().GetHeight(); }
  int GetBPP() const { return Image().GetBPP(); }
  int GetPitch() const { return Image().GetPitch(); }
  bool Create(int width, int height, int bpp) { return Edit().Create(width, height, bpp); }
  uint8_t* GetPixelAddress(int x, int y) { return Edit().GetPixelAddress(x, y); }
  const uint8_t* GetPixelAddress(int x, int y) const { return Image().GetPixelAddress(x, y); }
  uint32_t GetPixel32(int x, int y) const { return Image().GetPixel32(x, y); }
  void SetPixel32(int x, int y, uint32_t pixel) { Edit().SetPixel32(x, y, pixel); }
  void SetHasAlphaChannel(bool alpha) { Edit().SetHasAlphaChannel(alpha); }

 private:
  static const bvgfx::CImage& Empty() {
    static const bvgfx::CImage empty;
    return empty;
  }
  std::unique_ptr<bvgfx::CImage> image_;
};

class BvCmpntHeader {
 public:
  BvCmpntHeader() = default;

  // Reads the header's attributes. With `iconFromPath` the icon is the
  // image file that `iconpath` names below the base folder, stretched to
  // 24 x 24 at 24 bits per pixel; otherwise the embedded `icon`.
  void Serialize(CBvArchive& archive, bool iconFromPath);
  // Reads only the embedded `icon`, when the element has one.
  void SerializeIcon(CBvArchive& archive);
  // Multiplies red, green and blue of a 32-bit icon by alpha / 255.
  void PremultiplyIconAlpha();

  std::wstring guid;
  std::wstring group;
  std::wstring srcleaf;
  uint32_t version = bvcmp::PackVersion(1, 0, 40);
  bool dynamic = true;
  bool scadaCompatible = false;
  bool embeddedCompatible = true;
  std::wstring visiblename;
  std::wstring description;
  std::wstring category;
  bool catenable = true;
  std::wstring keywords;
  std::wstring author;
  std::wstring manuname;
  std::wstring manucode;
  uint32_t sysinfo = 0;
  std::string expose;
  std::wstring exposeid;
  std::string exposeprops;
  std::wstring iconpath;
  BvCmpntIcon icon;

 private:
  void ReadEmbeddedIcon(CBvArchive& archive);
  void LoadIconFromPath();
};
