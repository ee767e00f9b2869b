#include "base/containers/bvhashmap.h"

namespace {

constexpr uint32_t kHashAdd = 0x7A57FE3Du;

inline uint32_t Step(uint32_t h, uint32_t c) noexcept { return h * 32u + kHashAdd + c + (h >> 27); }

}  // namespace

uint32_t BvHashText(std::wstring_view text) noexcept {
  uint32_t h = 0;
  uint32_t units = 0;
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c <= 0xFFFFu) {
      h = Step(h, c);
      units += 1;
    } else if (c <= 0x10FFFFu) {
      c -= 0x10000u;
      h = Step(h, 0xD800u + (c >> 10));
      h = Step(h, 0xDC00u + (c & 0x3FFu));
      units += 2;
    } else {
      h = Step(h, 0xFFFDu);
      units += 1;
    }
  }
  return ~(h + units);
}

uint32_t BvHashBytes(const void* data, size_t size) noexcept {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t h = 0;
  for (size_t i = 0; i < size; ++i) h = Step(h, p[i]);
  return ~(h + static_cast<uint32_t>(size));
}
