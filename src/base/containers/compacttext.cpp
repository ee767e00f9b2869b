#include "base/containers/compacttext.h"

#include <mutex>
#include <string>
#include <unordered_set>

BvCompactText BvCompactText::Shared(std::wstring_view text) {
  BvCompactText shared;
  if (text.empty()) return shared;
  // The texts, each kept once for the rest of the program: a node of the
  // set never moves, so its characters stay where they are. (Never freed:
  // records that share them may live until the end.)
  static std::mutex lock;
  static auto* texts = new std::unordered_set<std::wstring>;
  const std::wstring* kept;
  {
    std::lock_guard<std::mutex> hold(lock);
    kept = &*texts->emplace(text).first;
  }
  shared.data_ = kept->c_str();
  shared.size_ = static_cast<uint32_t>(kept->size());
  shared.owned_ = kShares;
  return shared;
}
