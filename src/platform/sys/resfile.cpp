/*
 * Turns the bytes of a language resource file into maps of menus, dialogs, strings and images.
 * ReadFile checks the header, then walks the directory and hands each payload to ReadPayload,
 * which parses it through a bounded cursor of its own. The plain and the indexed reader share this
 * path: given an image index, it lists views of the image payloads instead of decoding pixels, and
 * the decode functions later run the same image readers on those views. A fault in any entry
 * clears what was gathered before it, so a caller gets a whole file or nothing.
 */
#include "platform/sys/resfile.h"

#include "platform/sys/mappedfile.h"

#include <cstring>
#include <set>
#include <utility>

namespace bvsys {

namespace {

constexpr char kMagic[4] = {'B', 'V', 'R', 'S'};
constexpr uint16_t kVersion = 1;
// Four magic bytes, two 16-bit fields and a 32-bit count make 12; an entry's two 16-bit and three
// 32-bit fields make 16. The writer spells these sizes as literals, so both sides must change
// together.
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kEntryBytes = 16;

// A bounded cursor over a byte range; every read checks the room left and
// fails the whole reader on the first shortfall.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : p_(bytes.data()), left_(bytes.size()) {}

  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && left_ == 0; }
  std::size_t Left() const { return ok_ ? left_ : 0; }

  // After a failure the number reads give zeros, so a parser may read several fields and test Ok
  // once before it relies on them.
  uint8_t U8() {
    uint8_t v = 0;
    Bytes(&v, 1);
    return v;
  }
  uint16_t U16() {
    uint8_t b[2] = {};
    Bytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    uint8_t b[4] = {};
    Bytes(b, 4);
    // Assembled byte by byte, so the host's byte order does not matter: 01 02 00 00 gives 0x0201,
    // which is 513.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  }
  std::string Text() {
    const uint16_t n = U16();
    std::string s;
    if (!Need(n)) return s;
    s.assign(p_, n);
    Skip(n);
    return s;
  }
  // The pointer leads into the caller's bytes and is good only as long as they are.
  const char* Take(std::size_t n) {
    if (!Need(n)) return nullptr;
    const char* at = p_;
    Skip(n);
    return at;
  }
  void Fail() { ok_ = false; }

 private:
  // Failure sticks: a later, smaller read that would fit is refused too, so a parser cannot carry
  // on out of step.
  bool Need(std::size_t n) {
    if (!ok_ || n > left_) ok_ = false;
    return ok_;
  }
  void Skip(std::size_t n) {
    p_ += n;
    left_ -= n;
  }
  void Bytes(void* out, std::size_t n) {
    if (!Need(n)) return;
    std::memcpy(out, p_, n);
    Skip(n);
  }

  const char* p_;
  std::size_t left_;
  bool ok_ = true;
};

struct ImageHeader {
  int width = 0, height = 0, bpp = 0;
  unsigned colours = 0;
  std::size_t row = 0;  // bytes of one row of pixels
};

// Reads an image's header and checks it against the bytes left: its colour
// table and every row must be there before anything the size of the image
// is made, so a header cannot make a reader allocate more than the file holds.
bool ReadImageHeader(Cursor& c, bool need_32, ImageHeader& h) {
  h.width = c.U16();
  h.height = c.U16();
  h.bpp = c.U8();
  c.U8();
  h.colours = c.U16();
  if (!c.Ok() || h.width < 1 || h.height < 1 || h.width > kMaxResourceImageSide || h.height > kMaxResourceImageSide)
    return false;
  if (h.bpp != 8 && h.bpp != 32) return false;
  if (need_32 && h.bpp != 32) return false;
  if ((h.bpp == 32 && h.colours != 0) || h.colours > 256) return false;
  h.row = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.bpp / 8);
  // An 8-bit image of 3 by 2 pixels with 256 colours needs 1024 + 6 = 1030 bytes. The side limit
  // keeps the sum near 64 MiB, so it cannot wrap even a 32-bit size. Bytes beyond the image are
  // left for the caller's AtEnd check.
  return c.Left() >= h.colours * 4u + h.row * static_cast<std::size_t>(h.height);
}

bool ReadImage(Cursor& c, bvgfx::CImage& image, bool need_32) {
  ImageHeader h;
  if (!ReadImageHeader(c, need_32, h)) return false;
  // The negative height asks for a top-down image, the order of the rows in the file.
  if (!image.Create(h.width, -h.height, h.bpp)) return false;
  if (h.bpp == 8) {
    // Entries the file leaves out stay zero, so a pixel value past its colour count still has a
    // table entry.
    bvgfx::RGBQUAD table[256] = {};
    for (unsigned i = 0; i < h.colours; ++i) {
      table[i].rgbBlue = c.U8();
      table[i].rgbGreen = c.U8();
      table[i].rgbRed = c.U8();
      c.U8();
    }
    image.SetColorTable(0, 256, table);
  } else {
    image.SetHasAlphaChannel(true);
  }
  for (int y = 0; y < h.height; ++y) {
    const char* src = c.Take(h.row);
    if (!src) return false;
    // Rows are packed in the file, so each goes to the address the image gives for it; one block
    // copy would rely on the image having no padding between rows.
    std::memcpy(image.GetPixelAddress(0, y), src, h.row);
  }
  return c.Ok();
}

// Checks an image as ReadImage does and steps over it without copying a
// pixel; `width` and `height` are the image's.
bool SkipImage(Cursor& c, bool need_32, int& width, int& height) {
  ImageHeader h;
  if (!ReadImageHeader(c, need_32, h)) return false;
  width = h.width;
  height = h.height;
  return c.Take(h.colours * 4u + h.row * static_cast<std::size_t>(h.height)) != nullptr;
}

bool ReadCursor(Cursor& c, ResCursor& cur) {
  cur.hot_x = c.U16();
  cur.hot_y = c.U16();
  if (!ReadImage(c, cur.image, true)) return false;
  // The hot spot was read unsigned, so only the upper bound needs a test: a width of 32 accepts x
  // from 0 to 31.
  return cur.hot_x < cur.image.GetWidth() && cur.hot_y < cur.image.GetHeight();
}

bool ReadMenu(Cursor& c, std::vector<ResMenuItem>& items, int depth) {
  // The outermost list is depth 0, so 17 levels of lists pass and an 18th is refused. This bounds
  // the recursion the file can cause.
  if (depth > kMaxMenuDepth) return false;
  const unsigned count = c.U16();
  // Each item takes at least 8 bytes: no list can claim more than the rest.
  if (!c.Ok() || count * 8u > c.Left()) return false;
  items.resize(count);
  for (ResMenuItem& item : items) {
    item.flags = c.U16();
    item.id = c.U32();
    item.text = c.Text();
    if (!c.Ok()) return false;
    // A popup's list follows its item directly, so it must be read before the next item.
    if ((item.flags & kMenuPopup) && !ReadMenu(c, item.items, depth + 1)) return false;
  }
  return c.Ok();
}

bool ReadDialog(Cursor& c, ResDialog& d) {
  d.width = c.U16();
  d.height = c.U16();
  d.style = c.U32();
  d.points = c.U16();
  d.font = c.Text();
  d.caption = c.Text();
  const unsigned count = c.U16();
  // A control with empty text takes 4 + 1 + 1 + 8 + 4 + 2 = 20 bytes. With 100 bytes left, a count
  // of 6 is refused before the vector grows.
  if (!c.Ok() || count * 20u > c.Left()) return false;
  d.controls.resize(count);
  for (ResControl& ctl : d.controls) {
    ctl.id = c.U32();
    const uint8_t kind = c.U8();
    // Checked before the cast, so no value outside the enum is stored. A new control kind added
    // after kDropList is refused until this bound moves.
    if (kind > static_cast<uint8_t>(ResControlKind::kDropList)) return false;
    ctl.kind = static_cast<ResControlKind>(kind);
    c.U8();
    ctl.x = c.I16();
    ctl.y = c.I16();
    ctl.width = c.I16();
    ctl.height = c.I16();
    ctl.style = c.U32();
    ctl.text = c.Text();
    if (!c.Ok() || ctl.width < 0 || ctl.height < 0) return false;
  }
  return c.Ok();
}

// Reads one payload into `data`; false when it is malformed or has bytes
// left over. With `images`, images are checked and listed there instead of
// decoded.
bool ReadPayload(uint16_t kind, uint32_t id, std::string_view bytes, ResourceData& data,
                 ResourceImageIndex* images) {
  Cursor c(bytes);
  switch (static_cast<ResourceKind>(kind)) {
    case ResourceKind::kString:
      // The payload is the text itself, with no length in front. The cursor has not moved, so the
      // AtEnd test below would refuse a string that is not empty; hence the early return.
      data.strings[id] = std::string(bytes);
      return true;
    case ResourceKind::kMenu:
      if (!ReadMenu(c, data.menus[id], 0)) return false;
      break;
    case ResourceKind::kAccelerator: {
      const unsigned count = c.U16();
      // Entries are a fixed 6 bytes, so the rest must match exactly: 3 entries need 18.
      if (!c.Ok() || c.Left() != count * 6u) return false;
      AcceleratorTable& table = data.accelerators[id];
      table.resize(count);
      for (ACCEL& a : table) {
        a.fVirt = c.U8();
        c.U8();
        a.key = c.U16();
        a.cmd = c.U16();
      }
      break;
    }
    case ResourceKind::kToolbar: {
      ResToolbar& t = data.toolbars[id];
      t.width = c.U16();
      t.height = c.U16();
      const unsigned count = c.U16();
      if (!c.Ok() || c.Left() != count * 2u || t.width == 0 || t.height == 0) return false;
      t.commands.resize(count);
      for (uint16_t& cmd : t.commands) cmd = c.U16();
      break;
    }
    case ResourceKind::kBitmap:
    case ResourceKind::kPicture: {
      const bool bitmap = static_cast<ResourceKind>(kind) == ResourceKind::kBitmap;
      if (images) {
        int width = 0, height = 0;
        if (!SkipImage(c, false, width, height)) return false;
        (bitmap ? images->bitmaps : images->pictures)[id] = bytes;
      } else if (!ReadImage(c, (bitmap ? data.bitmaps : data.pictures)[id], false)) {
        return false;
      }
      break;
    }
    case ResourceKind::kCursor:
      if (images) {
        const int hot_x = c.U16(), hot_y = c.U16();
        int width = 0, height = 0;
        if (!SkipImage(c, true, width, height) || hot_x >= width || hot_y >= height) return false;
        // The view starts at the hot spot, not at the image, because DecodeResourceCursor reads
        // the hot spot first.
        images->cursors[id] = bytes;
      } else if (!ReadCursor(c, data.cursors[id])) {
        return false;
      }
      break;
    case ResourceKind::kDialog:
      if (!ReadDialog(c, data.dialogs[id])) return false;
      break;
    default:
      return false;
  }
  return c.AtEnd();
}

bool ReadFile(std::string_view bytes, ResourceData& data, ResourceImageIndex* images, std::string& error) {
  data = ResourceData{};
  if (images) *images = ResourceImageIndex{};
  // Resetting both outputs also drops the map entry that ReadPayload makes before its parse fails.
  auto fail = [&](std::string why) {
    data = ResourceData{};
    if (images) *images = ResourceImageIndex{};
    error = std::move(why);
    return false;
  };
  if (bytes.size() > kMaxResourceFileBytes) return fail("the resource file is too large");
  Cursor header(bytes);
  const char* magic = header.Take(4);
  if (!magic || std::memcmp(magic, kMagic, 4) != 0) return fail("not a resource file");
  if (header.U16() != kVersion || header.U16() != 0) return fail("unknown resource file version");
  const uint32_t count = header.U32();
  // Ok proves that 12 bytes were there, so the subtraction cannot wrap. A 44-byte file has room
  // for (44 - 12) / 16 = 2 entries.
  if (!header.Ok() || count > (bytes.size() - kHeaderBytes) / kEntryBytes)
    return fail("the resource directory does not fit the file");
  std::pair<uint16_t, uint32_t> previous{0, 0};
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t kind = header.U16();
    const uint16_t zero = header.U16();
    const uint32_t id = header.U32();
    const uint32_t offset = header.U32();
    const uint32_t size = header.U32();
    if (!header.Ok() || zero != 0) return fail("damaged resource directory");
    const std::pair<uint16_t, uint32_t> key{kind, id};
    // The strict comparison refuses duplicates as well: (2, 7) may follow (1, 9), but not another
    // (2, 7).
    if (i > 0 && !(previous < key)) return fail("resource directory out of order");
    previous = key;
    // With two entries, payloads may start at 44 at the earliest. The size is compared with the
    // room after the offset, because adding the two 32-bit values could wrap.
    if (offset < kHeaderBytes + std::size_t{count} * kEntryBytes || offset > bytes.size() ||
        size > bytes.size() - offset)
      return fail("resource " + std::to_string(kind) + "/" + std::to_string(id) + " lies outside the file");
    if (!ReadPayload(kind, id, bytes.substr(offset, size), data, images))
      return fail("resource " + std::to_string(kind) + "/" + std::to_string(id) + " is damaged");
  }
  error.clear();
  return true;
}

}  // namespace

bool ReadResourceFile(std::string_view bytes, ResourceData& data, std::string& error) {
  return ReadFile(bytes, data, nullptr, error);
}

bool ReadResourceFileIndexed(std::string_view bytes, ResourceData& data, ResourceImageIndex& images,
                             std::string& error) {
  return ReadFile(bytes, data, &images, error);
}

bool DecodeResourceImage(std::string_view payload, bvgfx::CImage& image) {
  Cursor c(payload);
  bvgfx::CImage decoded;
  if (!ReadImage(c, decoded, false) || !c.AtEnd()) return false;
  image = std::move(decoded);
  return true;
}

bool DecodeResourceCursor(std::string_view payload, ResCursor& cursor) {
  Cursor c(payload);
  ResCursor decoded;
  // Decoded into a local first, so a failure leaves `cursor` as it was.
  if (!ReadCursor(c, decoded) || !c.AtEnd()) return false;
  cursor = std::move(decoded);
  return true;
}

bool LoadResourceFile(const std::string& path, ResourceData& data, std::string& error) {
  data = ResourceData{};
  MappedFile file;
  if (!file.Open(path, kMaxResourceFileBytes, error)) {
    // Relies on the exact ending of MappedFile's message; its other errors pass through unchanged.
    if (error.ends_with("the file is too large")) error = path + ": the resource file is too large";
    return false;
  }
  if (!ReadResourceFile(file.Bytes(), data, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace bvsys
