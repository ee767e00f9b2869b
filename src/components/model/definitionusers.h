// The instances of one definition text, by component handle, in the order
// they were added: an instance's number is its place among those still
// there, counted from 1. A large panel holds thousands of instances of a
// definition, so adding one, removing one and asking for a number each
// take time logarithmic in their count rather than a walk of the list:
// each handle's place is indexed, and a count tree over the places gives
// how many instances stand up to a place. Places left by removed
// instances are closed up once they are half of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace bvcmp {

class DefinitionUsers {
 public:
  bool empty() const { return live_ == 0; }
  size_t size() const { return live_; }

  // Appends the handle unless it is there already.
  void Add(uint32_t handle) {
    if (!place_.emplace(handle, order_.size()).second) return;
    order_.push_back(handle);
    // The new node of the count tree covers the places (i - low(i), i],
    // 1-based: its own one and the sums of the nodes below it.
    const size_t i = order_.size();
    const size_t low = i & (~i + 1);
    tree_.push_back(1 + Prefix(i - 1) - Prefix(i - low));
    ++live_;
  }

  // Removes the handle when it is there; those after it move up one.
  void Remove(uint32_t handle) {
    const auto it = place_.find(handle);
    if (it == place_.end()) return;
    const size_t place = it->second;
    place_.erase(it);
    for (size_t i = place + 1; i <= tree_.size(); i += i & (~i + 1)) --tree_[i - 1];
    --live_;
    if (order_.size() > 2 * live_ + 16) Compact();
  }

  // The handle's number among the instances, from 1; 0 when it is not one.
  uint32_t NumberOf(uint32_t handle) const {
    const auto it = place_.find(handle);
    return it == place_.end() ? 0 : static_cast<uint32_t>(Prefix(it->second + 1));
  }

 private:
  // The instances standing in the first `count` places.
  size_t Prefix(size_t count) const {
    size_t sum = 0;
    for (size_t i = count; i > 0; i -= i & (~i + 1)) sum += tree_[i - 1];
    return sum;
  }

  void Compact() {
    std::vector<uint32_t> kept;
    kept.reserve(live_);
    // A place is still held when the handle's index names it: a removed
    // handle is not indexed, and one added again names its later place.
    for (size_t i = 0; i < order_.size(); ++i)
      if (const auto it = place_.find(order_[i]); it != place_.end() && it->second == i) kept.push_back(order_[i]);
    order_.clear();
    tree_.clear();
    place_.clear();
    live_ = 0;
    for (uint32_t handle : kept) Add(handle);
  }

  // Every handle added, in order, also where it has been removed since.
  std::vector<uint32_t> order_;
  std::vector<size_t> tree_;
  std::unordered_map<uint32_t, size_t> place_;
  size_t live_ = 0;
};

}  // namespace bvcmp
