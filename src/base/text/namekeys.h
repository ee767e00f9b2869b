// Names as keys without making key texts, by the one rule of names.h: a hash
// and an equality for maps that keep a name as it is written and are looked
// up by any spelling of it, and a name's key made on the stack for one lookup
// in a map keyed by key texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/text/names.h"

namespace bvtext {

// Hash of a name: names that are the same by the rule hash the same. The
// letters are folded as they are hashed, so nothing is allocated.
struct NameHash {
  using is_transparent = void;

  template <class C>
  static size_t Of(std::basic_string_view<C> name) noexcept {
    uint64_t h = 14695981039346656037ull;
    for (const C c : name) {
      h ^= uint64_t(std::make_unsigned_t<C>(bvsys::AsciiUpper(c)));
      h *= 1099511628211ull;
    }
    return size_t(h ^ (h >> 29));
  }
  size_t operator()(std::wstring_view name) const noexcept { return Of(name); }
  size_t operator()(std::string_view name) const noexcept { return Of(name); }
  size_t operator()(const wchar_t* name) const noexcept { return Of(std::wstring_view(name)); }
  size_t operator()(const char* name) const noexcept { return Of(std::string_view(name)); }
};

// Whether two names are the same by the rule (SameName), for the maps that
// NameHash hashes.
struct NameEqual {
  using is_transparent = void;
  // A name is mostly looked up as it was written: equal texts answer at once.
  bool operator()(std::wstring_view a, std::wstring_view b) const noexcept { return a == b || SameName(a, b); }
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b || SameName(a, b); }
};

// A name's key (NameKey) made for one lookup: on the stack for names of up
// to kInline characters, in a text of its own for longer ones. The key
// points into the object, which therefore neither copies nor moves.
template <class C>
class BasicNameKeyBuffer {
 public:
  static constexpr size_t kInline = 64;

  explicit BasicNameKeyBuffer(std::basic_string_view<C> name) {
    if (name.size() <= kInline) {
      for (size_t i = 0; i < name.size(); ++i) inline_[i] = bvsys::AsciiUpper(name[i]);
      key_ = std::basic_string_view<C>(inline_, name.size());
    } else {
      long_ = bvsys::AsciiUpperText<C>(name);
      key_ = long_;
    }
  }
  BasicNameKeyBuffer(const BasicNameKeyBuffer&) = delete;
  BasicNameKeyBuffer& operator=(const BasicNameKeyBuffer&) = delete;

  std::basic_string_view<C> Key() const { return key_; }
  operator std::basic_string_view<C>() const { return key_; }

 private:
  C inline_[kInline];
  std::basic_string<C> long_;
  std::basic_string_view<C> key_;
};

using NameKeyBuffer = BasicNameKeyBuffer<wchar_t>;

}  // namespace bvtext
