// The definition header of a component: identity (GUID text, group, packed
// version), texts, flags and the 24 x 24 icon. Read from the attributes of
// a "definition" element; projects are never saved, so storing shows
// "Critical error" and writes nothing.
#pragma once

#include <cstdint>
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
  bvgfx::CImage icon;

 private:
  void ReadEmbeddedIcon(CBvArchive& archive);
  void LoadIconFromPath();
};
