// The writer of language resource files (see resfile.h). The resource
// compiler of the build links this unit on its own.
#include <cstring>
#include <stdexcept>

#include "platform/sys/resfile.h"

namespace bvsys {

namespace {

// Builds little-endian bytes in a string, the counterpart of the reader's cursor. Values too wide
// for a 16-bit field throw instead of being cut, since a shortened count or length would put the
// reader out of step.
class Out {
 public:
  void U8(unsigned v) { s_ += static_cast<char>(v & 0xFF); }
  void U16(unsigned v) {
    // Negative numbers cast to unsigned by a caller are caught here too: -1 arrives as 0xFFFFFFFF.
    if (v > 0xFFFF) throw std::length_error("resource value beyond 16 bits");
    U8(v);
    U8(v >> 8);
  }
  void I16(int v) {
    if (v < -32768 || v > 32767) throw std::length_error("resource value beyond 16 bits");
    // The mask keeps the two's complement bits, so -2 is stored as 0xFFFE and the reader's I16
    // turns it back into -2.
    U16(static_cast<unsigned>(v) & 0xFFFF);
  }
  void U32(uint32_t v) {
    U8(v);
    U8(v >> 8);
    U8(v >> 16);
    U8(v >> 24);
  }
  void Text(const std::string& t) {
    // A longer text is passed on as 0x10000, which makes U16 throw before a byte of it is added.
    U16(static_cast<unsigned>(t.size() > 0xFFFF ? 0x10000 : t.size()));
    s_ += t;
  }
  void Raw(const std::string& t) { s_ += t; }
  // A reference, so that callers can move the finished bytes out instead of copying them.
  std::string& Str() { return s_; }

 private:
  std::string s_;
};

void WriteImage(Out& o, const bvgfx::CImage& image) {
  const int bpp = image.GetBPP();
  if (image.IsNull() || (bpp != 8 && bpp != 32) || image.GetWidth() > kMaxResourceImageSide ||
      image.GetHeight() > kMaxResourceImageSide)
    throw std::invalid_argument("resource images are 8- or 32-bit and at most 4096 pixels on a side");
  o.U16(static_cast<unsigned>(image.GetWidth()));
  o.U16(static_cast<unsigned>(image.GetHeight()));
  o.U8(static_cast<unsigned>(bpp));
  o.U8(0);
  if (bpp == 8) {
    bvgfx::RGBQUAD table[256];
    image.GetColorTable(0, 256, table);
    // The full table is written, however few colours the pixels use. A 3 by 2 image thus takes 8 +
    // 1024 + 6 = 1038 bytes.
    o.U16(256);
    for (const bvgfx::RGBQUAD& q : table) {
      o.U8(q.rgbBlue);
      o.U8(q.rgbGreen);
      o.U8(q.rgbRed);
      o.U8(0);
    }
  } else {
    o.U16(0);
  }
  // Counts pixel bytes only, so padding the image may keep between rows stays out of the file, as
  // the reader expects.
  const std::size_t row = static_cast<std::size_t>(image.GetWidth()) * static_cast<std::size_t>(bpp / 8);
  for (int y = 0; y < image.GetHeight(); ++y)
    o.Raw(std::string(reinterpret_cast<const char*>(image.GetPixelAddress(0, y)), row));
}

void WriteMenu(Out& o, const std::vector<ResMenuItem>& items, int depth) {
  // The same limit as in ReadMenu, so a menu written here is not refused there for its depth.
  if (depth > kMaxMenuDepth) throw std::invalid_argument("menu nested too deeply");
  o.U16(static_cast<unsigned>(items.size()));
  for (const ResMenuItem& item : items) {
    o.U16(item.flags);
    o.U32(item.id);
    o.Text(item.text);
    // The flag decides, not the vector: children of an item without kMenuPopup are left out.
    if (item.flags & kMenuPopup) WriteMenu(o, item.items, depth + 1);
  }
}

// Payloads are held until their sizes are known, because the directory with their offsets comes
// before them in the file.
struct Entry {
  ResourceKind kind;
  uint32_t id;
  std::string payload;
};

}  // namespace

std::string WriteResourceFile(const ResourceData& data) {
  // std::map keeps each kind's ids in order; kinds go in ascending order.
  std::vector<Entry> entries;
  auto add = [&](ResourceKind kind, uint32_t id, std::string payload) {
    entries.push_back({kind, id, std::move(payload)});
  };
  // The loops below must follow the enum's values (1, 2, 4, 5, 6, 9, 20, 241), not the order of
  // ResourceData's members; the reader refuses a directory out of order.
  for (const auto& [id, cursor] : data.cursors) {
    Out o;
    o.U16(static_cast<unsigned>(cursor.hot_x));
    o.U16(static_cast<unsigned>(cursor.hot_y));
    WriteImage(o, cursor.image);
    add(ResourceKind::kCursor, id, std::move(o.Str()));
  }
  for (const auto& [id, image] : data.bitmaps) {
    Out o;
    WriteImage(o, image);
    add(ResourceKind::kBitmap, id, std::move(o.Str()));
  }
  for (const auto& [id, items] : data.menus) {
    Out o;
    WriteMenu(o, items, 0);
    add(ResourceKind::kMenu, id, std::move(o.Str()));
  }
  for (const auto& [id, d] : data.dialogs) {
    Out o;
    o.U16(static_cast<unsigned>(d.width));
    o.U16(static_cast<unsigned>(d.height));
    o.U32(d.style);
    o.U16(static_cast<unsigned>(d.points));
    o.Text(d.font);
    o.Text(d.caption);
    o.U16(static_cast<unsigned>(d.controls.size()));
    for (const ResControl& c : d.controls) {
      o.U32(c.id);
      o.U8(static_cast<unsigned>(c.kind));
      o.U8(0);
      o.I16(c.x);
      o.I16(c.y);
      o.I16(c.width);
      o.I16(c.height);
      o.U32(c.style);
      o.Text(c.text);
    }
    add(ResourceKind::kDialog, id, std::move(o.Str()));
  }
  for (const auto& [id, text] : data.strings) add(ResourceKind::kString, id, text);
  for (const auto& [id, table] : data.accelerators) {
    Out o;
    o.U16(static_cast<unsigned>(table.size()));
    for (const ACCEL& a : table) {
      o.U8(a.fVirt);
      o.U8(0);
      o.U16(a.key);
      o.U16(a.cmd);
    }
    add(ResourceKind::kAccelerator, id, std::move(o.Str()));
  }
  for (const auto& [id, image] : data.pictures) {
    Out o;
    WriteImage(o, image);
    add(ResourceKind::kPicture, id, std::move(o.Str()));
  }
  for (const auto& [id, t] : data.toolbars) {
    Out o;
    o.U16(t.width);
    o.U16(t.height);
    o.U16(static_cast<unsigned>(t.commands.size()));
    for (uint16_t cmd : t.commands) o.U16(cmd);
    add(ResourceKind::kToolbar, id, std::move(o.Str()));
  }

  Out file;
  // Magic, version and the zero field must match what ReadFile tests.
  file.Raw("BVRS");
  file.U16(1);
  file.U16(0);
  file.U32(static_cast<uint32_t>(entries.size()));
  // Payloads start right behind the directory: at 12 + 2 * 16 = 44 for two entries.
  std::size_t offset = 12 + entries.size() * 16;
  for (const Entry& e : entries) {
    file.U16(static_cast<unsigned>(e.kind));
    file.U16(0);
    file.U32(e.id);
    file.U32(static_cast<uint32_t>(offset));
    file.U32(static_cast<uint32_t>(e.payload.size()));
    offset += e.payload.size();
  }
  // By now `offset` is the length of the whole file. The limit is far below 4 GiB, so a file that
  // passes had no offset or size cut by the 32-bit casts above.
  if (offset > kMaxResourceFileBytes) throw std::length_error("resource file beyond its size limit");
  // Same order as the directory loop, or the offsets would point at the wrong payloads.
  for (const Entry& e : entries) file.Raw(e.payload);
  return std::move(file.Str());
}

}  // namespace bvsys
