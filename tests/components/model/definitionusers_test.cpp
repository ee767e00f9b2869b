// The instances of a definition: numbered as a plain list in taking order
// would number them, however many there are and in whatever order they
// come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "components/model/definitionusers.h"

namespace {

// The numbering as a vector keeps it: the place in the list, from 1.
struct Model {
  std::vector<uint32_t> order;
  void Add(uint32_t h) {
    if (std::find(order.begin(), order.end(), h) == order.end()) order.push_back(h);
  }
  void Remove(uint32_t h) { std::erase(order, h); }
  uint32_t NumberOf(uint32_t h) const {
    const auto at = std::find(order.begin(), order.end(), h);
    return at == order.end() ? 0 : static_cast<uint32_t>(at - order.begin() + 1);
  }
};

TEST(DefinitionUsers, NumbersAsAListInTakingOrder) {
  // Few and many instances, mostly coming or mostly going, handles that
  // come back after they went, and the highest handle.
  struct Case {
    uint32_t universe;
    int steps;
    int addWeight, removeWeight;
    uint32_t firstHandle;
  };
  const Case cases[] = {
      {4, 300, 1, 1, 1},
      {60, 4000, 3, 2, 100},
      {500, 8000, 2, 3, 0xFFFFFFFFu - 499},
      {500, 8000, 5, 1, 7},
  };
  for (const Case& c : cases) {
    bvcmp::DefinitionUsers users;
    Model model;
    uint32_t seed = 777u + c.universe;
    auto next = [&seed](uint32_t bound) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % bound;
    };
    for (int step = 0; step < c.steps; ++step) {
      const uint32_t handle = c.firstHandle + next(c.universe);
      if (static_cast<int>(next(static_cast<uint32_t>(c.addWeight + c.removeWeight))) < c.addWeight) {
        users.Add(handle);
        model.Add(handle);
      } else {
        users.Remove(handle);
        model.Remove(handle);
      }
      ASSERT_EQ(users.size(), model.order.size()) << "step " << step;
      ASSERT_EQ(users.empty(), model.order.empty()) << "step " << step;
      for (uint32_t k = 0; k < c.universe; k += step % 7 == 0 ? 1 : 37) {
        const uint32_t h = c.firstHandle + k;
        ASSERT_EQ(users.NumberOf(h), model.NumberOf(h)) << "step " << step << " handle " << h;
      }
    }
  }
}

TEST(DefinitionUsers, ThousandsOfInstancesLeaveInAnyOrder) {
  // A panel's instances of one definition go first to last, last to first
  // or from the middle out; those left keep their order.
  constexpr uint32_t kCount = 5000;
  for (int order = 0; order < 3; ++order) {
    bvcmp::DefinitionUsers users;
    for (uint32_t n = 0; n < kCount; ++n) users.Add(10 + n);
    for (uint32_t n = 0; n < kCount; ++n) users.Add(10 + n);  // already there
    ASSERT_EQ(users.size(), kCount);
    ASSERT_EQ(users.NumberOf(10 + kCount - 1), kCount);
    std::vector<uint32_t> left;
    for (uint32_t n = 0; n < kCount; ++n) left.push_back(10 + n);
    for (uint32_t k = 0; k + 1 < kCount; ++k) {
      const uint32_t n = order == 0 ? k : order == 1 ? kCount - 1 - k
                                    : (k % 2 ? kCount / 2 + (k + 1) / 2 : kCount / 2 - k / 2 - 1);
      users.Remove(10 + n);
      std::erase(left, 10 + n);
      ASSERT_EQ(users.NumberOf(10 + n), 0u);
      if (k % 499 == 0) {
        for (size_t i = 0; i < left.size(); i += 97) ASSERT_EQ(users.NumberOf(left[i]), i + 1) << order << " " << k;
      }
    }
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users.NumberOf(left[0]), 1u);
  }
}

}  // namespace
