// The key of a member name or property target (MemberKey's folding) with the
// hash the maps file it under (BvHashText of the key), made in one pass over
// the name; a short key is made on the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>

#include "base/containers/bvhashmap.h"
#include "base/text/namekeys.h"
#include "platform/sys/ascii.h"

namespace bvcmp {

class FoldedKey {
 public:
  // Wide text, or ASCII bytes (each byte a character).
  template <class C>
  explicit FoldedKey(std::basic_string_view<C> target) {
    const auto wide = [](C c) { return wchar_t(std::make_unsigned_t<C>(c)); };
    wchar_t* out = inline_;
    if (target.size() > std::size(inline_)) {
      long_.reset(new wchar_t[target.size()]);
      out = long_.get();
    }
    BvTextHash hash;
    for (size_t i = 0; i < target.size(); ++i) {
      out[i] = bvsys::AsciiUpper(wide(target[i]));
      hash.Add(out[i]);
    }
    key_ = std::wstring_view(out, target.size());
    hash_ = hash.Value();
  }
  FoldedKey(const FoldedKey&) = delete;
  FoldedKey& operator=(const FoldedKey&) = delete;

  std::wstring_view Key() const { return key_; }
  uint32_t Hash() const { return hash_; }

 private:
  wchar_t inline_[bvtext::NameKeyBuffer::kInline];
  std::unique_ptr<wchar_t[]> long_;
  std::wstring_view key_;
  uint32_t hash_ = 0;
};

}  // namespace bvcmp
