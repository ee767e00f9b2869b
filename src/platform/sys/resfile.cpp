#include "platform/sys/resfile.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace bvsys {

namespace {

constexpr char kMagic[4] = {'B', 'V', 'R', 'S'};
constexpr uint16_t kVersion = 1;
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
  const char* Take(std::size_t n) {
    if (!Need(n)) return nullptr;
    const char* at = p_;
    Skip(n);
    return at;
  }
  void Fail() { ok_ = false; }

 private:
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

bool ReadImage(Cursor& c, bvgfx::CImage& image, bool need_32) {
  const int width = c.U16(), height = c.U16();
  const int bpp = c.U8();
  c.U8();
  const unsigned colours = c.U16();
  if (!c.Ok() || width < 1 || height < 1 || width > kMaxResourceImageSide || height > kMaxResourceImageSide)
    return false;
  if (bpp != 8 && bpp != 32) return false;
  if (need_32 && bpp != 32) return false;
  if ((bpp == 32 && colours != 0) || colours > 256) return false;
  // The pixels must all be there before anything the size of the image is
  // made: a header cannot make the reader allocate more than the file holds.
  const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp / 8);
  if (c.Left() < colours * 4u + row * static_cast<std::size_t>(height)) return false;
  if (!image.Create(width, -height, bpp)) return false;
  if (bpp == 8) {
    bvgfx::RGBQUAD table[256] = {};
    for (unsigned i = 0; i < colours; ++i) {
      table[i].rgbBlue = c.U8();
      table[i].rgbGreen = c.U8();
      table[i].rgbRed = c.U8();
      c.U8();
    }
    image.SetColorTable(0, 256, table);
  } else {
    image.SetHasAlphaChannel(true);
  }
  for (int y = 0; y < height; ++y) {
    const char* src = c.Take(row);
    if (!src) return false;
    std::memcpy(image.GetPixelAddress(0, y), src, row);
  }
  return c.Ok();
}

bool ReadMenu(Cursor& c, std::vector<ResMenuItem>& items, int depth) {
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
  if (!c.Ok() || count * 20u > c.Left()) return false;
  d.controls.resize(count);
  for (ResControl& ctl : d.controls) {
    ctl.id = c.U32();
    const uint8_t kind = c.U8();
    if (kind > static_cast<uint8_t>(ResControlKind::kCheckBox)) return false;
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
// left over.
bool ReadPayload(uint16_t kind, uint32_t id, std::string_view bytes, ResourceData& data) {
  Cursor c(bytes);
  switch (static_cast<ResourceKind>(kind)) {
    case ResourceKind::kString:
      data.strings[id] = std::string(bytes);
      return true;
    case ResourceKind::kMenu:
      if (!ReadMenu(c, data.menus[id], 0)) return false;
      break;
    case ResourceKind::kAccelerator: {
      const unsigned count = c.U16();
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
      if (!ReadImage(c, data.bitmaps[id], false)) return false;
      break;
    case ResourceKind::kPicture:
      if (!ReadImage(c, data.pictures[id], false)) return false;
      break;
    case ResourceKind::kCursor: {
      ResCursor& cur = data.cursors[id];
      cur.hot_x = c.U16();
      cur.hot_y = c.U16();
      if (!ReadImage(c, cur.image, true)) return false;
      if (cur.hot_x >= cur.image.GetWidth() || cur.hot_y >= cur.image.GetHeight()) return false;
      break;
    }
    case ResourceKind::kDialog:
      if (!ReadDialog(c, data.dialogs[id])) return false;
      break;
    default:
      return false;
  }
  return c.AtEnd();
}

}  // namespace

bool ReadResourceFile(std::string_view bytes, ResourceData& data, std::string& error) {
  data = ResourceData{};
  auto fail = [&](std::string why) {
    data = ResourceData{};
    error = std::move(why);
    return false;
  };
  if (bytes.size() > kMaxResourceFileBytes) return fail("the resource file is too large");
  Cursor header(bytes);
  const char* magic = header.Take(4);
  if (!magic || std::memcmp(magic, kMagic, 4) != 0) return fail("not a resource file");
  if (header.U16() != kVersion || header.U16() != 0) return fail("unknown resource file version");
  const uint32_t count = header.U32();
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
    if (i > 0 && !(previous < key)) return fail("resource directory out of order");
    previous = key;
    if (offset < kHeaderBytes + std::size_t{count} * kEntryBytes || offset > bytes.size() ||
        size > bytes.size() - offset)
      return fail("resource " + std::to_string(kind) + "/" + std::to_string(id) + " lies outside the file");
    if (!ReadPayload(kind, id, bytes.substr(offset, size), data))
      return fail("resource " + std::to_string(kind) + "/" + std::to_string(id) + " is damaged");
  }
  error.clear();
  return true;
}

bool LoadResourceFile(const std::string& path, ResourceData& data, std::string& error) {
  data = ResourceData{};
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  bool too_large = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (bytes.size() + n > kMaxResourceFileBytes) {
      too_large = true;
      break;
    }
    bytes.append(buffer, n);
  }
  const bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (too_large) {
    error = path + ": the resource file is too large";
    return false;
  }
  if (read_error) {
    error = "cannot read " + path;
    return false;
  }
  if (!ReadResourceFile(bytes, data, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace bvsys
