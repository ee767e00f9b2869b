// Language resource files ("languages/Quor<code>.res"): every interface
// resource of one language in one file, compiled at build time from the
// resource sources and read when the program installs its language.
//
// The file, all numbers little-endian:
//   header     "BVRS", u16 version (1), u16 0, u32 entry count
//   directory  per entry: u16 kind, u16 0, u32 id, u32 offset, u32 size,
//              sorted by kind then id, each pair once
//   payloads   at their offsets, each inside the file
// Payloads by kind (a text is u16 length + UTF-8 bytes):
//   string       UTF-8 bytes
//   menu         u16 count, items: u16 flags, u32 id, text, and when the
//                flags hold kMenuPopup, the item's own list the same way
//   accelerator  u16 count, entries: u8 flags, u8 0, u16 key, u16 command
//   toolbar      u16 width, u16 height, u16 count, u16 command per button
//                (0 for a separator)
//   bitmap       u16 width, u16 height, u8 bits per pixel (8 or 32), u8 0,
//                u16 colours (8-bit only), 4 bytes per colour (blue, green,
//                red, 0), then the rows top-down, width * bpp/8 bytes each
//   picture      as bitmap
//   cursor       u16 hot-spot x, u16 hot-spot y, then a 32-bit bitmap
//   dialog       u16 width, u16 height (pixels), u32 style, u16 point size,
//                text font, text caption, u16 count, controls: u32 id,
//                u8 kind, u8 0, i16 x, i16 y, i16 width, i16 height,
//                u32 style, text
//
// A file is input from disk: the reader checks every offset, count, length
// and size against the bytes it has and refuses the whole file at the first
// fault, with a reason. It never reads outside the bytes, and what it keeps
// is bounded by the file's size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/sys/keyboard.h"

namespace bvsys {

enum class ResourceKind : uint16_t {
  kCursor = 1,
  kBitmap = 2,
  kMenu = 4,
  kDialog = 5,
  kString = 6,
  kAccelerator = 9,
  kPicture = 20,
  kToolbar = 241,
};

// Menu item flags, with the values of the classic menu API.
inline constexpr uint16_t kMenuGrayed = 0x0001;
inline constexpr uint16_t kMenuChecked = 0x0008;
inline constexpr uint16_t kMenuPopup = 0x0010;
inline constexpr uint16_t kMenuSeparator = 0x0800;

struct ResMenuItem {
  uint16_t flags = 0;
  uint32_t id = 0;
  std::string text;  // UTF-8; "&" marks the mnemonic
  std::vector<ResMenuItem> items;  // the popup's own items
};

struct ResToolbar {
  uint16_t width = 0, height = 0;  // of one button image
  std::vector<uint16_t> commands;  // 0: separator
};

struct ResCursor {
  int hot_x = 0, hot_y = 0;
  bvgfx::CImage image;  // 32-bit, top-down, with alpha
};

enum class ResControlKind : uint8_t {
  kStatic = 0,
  kEdit = 1,
  kButton = 2,
  kDefaultButton = 3,
  kPicture = 4,
  kGroupBox = 5,
  kCheckBox = 6,
  kRadioButton = 7,  // one group per parent window
  kDropList = 8,     // a drop-down list without an edit field
};

struct ResControl {
  uint32_t id = 0;
  ResControlKind kind = ResControlKind::kStatic;
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t style = 0;
  std::string text;
};

struct ResDialog {
  int width = 0, height = 0;
  uint32_t style = 0;
  int points = 0;
  std::string font, caption;
  std::vector<ResControl> controls;
};

// Everything one file holds, by id within each kind. Bitmaps, pictures and
// cursors are top-down images; 8-bit images keep their colour table.
struct ResourceData {
  std::map<uint32_t, std::string> strings;
  std::map<uint32_t, std::vector<ResMenuItem>> menus;
  std::map<uint32_t, AcceleratorTable> accelerators;
  std::map<uint32_t, ResToolbar> toolbars;
  std::map<uint32_t, bvgfx::CImage> bitmaps;
  std::map<uint32_t, bvgfx::CImage> pictures;
  std::map<uint32_t, ResCursor> cursors;
  std::map<uint32_t, ResDialog> dialogs;
};

// Limits of the format: the largest file read, image side, menu depth.
inline constexpr std::size_t kMaxResourceFileBytes = std::size_t{64} << 20;
inline constexpr int kMaxResourceImageSide = 4096;
inline constexpr int kMaxMenuDepth = 16;

// The bytes of a file holding `data`. Images must be 8- or 32-bit and at
// most kMaxResourceImageSide on a side; texts at most 65535 bytes.
std::string WriteResourceFile(const ResourceData& data);

// Reads the bytes of a file. False with `error` set (and `data` left empty)
// for anything that is not a whole, well-formed file.
bool ReadResourceFile(std::string_view bytes, ResourceData& data, std::string& error);
// The same for a file on disk (at most kMaxResourceFileBytes).
bool LoadResourceFile(const std::string& path, ResourceData& data, std::string& error);

// Where a read that leaves the images for later found them: each image's
// payload, a view into the bytes read (which must outlive it).
struct ResourceImageIndex {
  std::map<uint32_t, std::string_view> bitmaps;
  std::map<uint32_t, std::string_view> pictures;
  std::map<uint32_t, std::string_view> cursors;
};

// Reads and checks the bytes of a file as ReadResourceFile does, every image
// included (its header, its sizes and that its pixels are all there), but
// copies no pixel: the images are listed in `images` and the image maps of
// `data` stay empty. Decode them with DecodeResourceImage or
// DecodeResourceCursor when they are first needed.
bool ReadResourceFileIndexed(std::string_view bytes, ResourceData& data, ResourceImageIndex& images,
                             std::string& error);
// Decodes the payload of a bitmap or picture (false, `image` untouched, for
// a damaged one).
bool DecodeResourceImage(std::string_view payload, bvgfx::CImage& image);
bool DecodeResourceCursor(std::string_view payload, ResCursor& cursor);

}  // namespace bvsys
