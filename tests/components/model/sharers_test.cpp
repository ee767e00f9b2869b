// The list of components sharing a member record: the same answers as a
// plain list in taking order, however many share it and in whatever order
// they come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "components/model/members.h"

namespace {

// Components are only named, never used: distinct addresses stand in.
BvCmpnt* Sharer(int n) { return reinterpret_cast<BvCmpnt*>(static_cast<uintptr_t>(0x10000 + 64 * n)); }

// The list as a vector would keep it.
struct Model {
  std::vector<BvCmpnt*> order;
  void Add(BvCmpnt* c) {
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  }
  void Remove(BvCmpnt* c) { std::erase(order, c); }
  BvCmpnt* TakeFirst() {
    if (order.empty()) return nullptr;
    BvCmpnt* first = order.front();
    order.erase(order.begin());
    return first;
  }
};

void ExpectSame(const bvcmp::SharerList& list, const Model& model, int universe, int step) {
  ASSERT_EQ(list.size(), model.order.size()) << "step " << step;
  EXPECT_EQ(list.empty(), model.order.empty()) << "step " << step;
  for (int n = 0; n < universe; ++n) {
    const bool held = std::find(model.order.begin(), model.order.end(), Sharer(n)) != model.order.end();
    ASSERT_EQ(list.Contains(Sharer(n)), held) << "step " << step << " sharer " << n;
  }
}

TEST(SharerList, AnswersAsAListInTakingOrder) {
  // Few sharers (searched) and many (indexed), each with its own mix of
  // coming, leaving and handing on.
  struct Case {
    int universe;
    int steps;
    int addWeight, removeWeight, takeWeight;
  };
  const Case cases[] = {
      {5, 400, 3, 2, 1},
      {40, 3000, 6, 3, 1},
      {300, 6000, 5, 4, 1},
      {300, 6000, 2, 1, 3},
  };
  for (const Case& c : cases) {
    bvcmp::SharerList list;
    Model model;
    uint32_t seed = 12345u + static_cast<uint32_t>(c.universe);
    auto next = [&seed](uint32_t bound) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % bound;
    };
    const int total = c.addWeight + c.removeWeight + c.takeWeight;
    for (int step = 0; step < c.steps; ++step) {
      const int pick = static_cast<int>(next(static_cast<uint32_t>(total)));
      BvCmpnt* sharer = Sharer(static_cast<int>(next(static_cast<uint32_t>(c.universe))));
      if (pick < c.addWeight) {
        list.Add(sharer);
        model.Add(sharer);
      } else if (pick < c.addWeight + c.removeWeight) {
        list.Remove(sharer);
        model.Remove(sharer);
      } else {
        ASSERT_EQ(list.TakeFirst(), model.TakeFirst()) << "step " << step;
      }
      ExpectSame(list, model, c.universe, step);
    }
    // A copy keeps the order; emptying hands every sharer on in order.
    bvcmp::SharerList copy;
    copy = list;
    Model copied = model;
    while (!model.order.empty()) ASSERT_EQ(list.TakeFirst(), model.TakeFirst());
    EXPECT_EQ(list.TakeFirst(), nullptr);
    EXPECT_TRUE(list.empty());
    while (!copied.order.empty()) ASSERT_EQ(copy.TakeFirst(), copied.TakeFirst());
    EXPECT_TRUE(copy.empty());
  }
}

TEST(SharerList, RunsOfAddsWithoutQuestionsBetweenAnswerAsAList) {
  // A load adds run after run of sharers without asking the list anything
  // in between; some runs take sharers that are there already, or one
  // twice. Between runs the list is asked one thing, or removed from.
  struct Case {
    int universe;
    int rounds;
    int longestRun;
  };
  const Case cases[] = {{12, 200, 6}, {400, 300, 120}, {3000, 40, 2500}};
  for (const Case& c : cases) {
    bvcmp::SharerList list;
    Model model;
    uint32_t seed = 777u + static_cast<uint32_t>(c.universe);
    auto next = [&seed](uint32_t bound) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % bound;
    };
    for (int round = 0; round < c.rounds; ++round) {
      const int run = 1 + static_cast<int>(next(static_cast<uint32_t>(c.longestRun)));
      for (int k = 0; k < run; ++k) {
        BvCmpnt* sharer = Sharer(static_cast<int>(next(static_cast<uint32_t>(c.universe))));
        list.Add(sharer);
        model.Add(sharer);
        if (next(8) == 0) {
          list.Add(sharer);
          model.Add(sharer);
        }
      }
      BvCmpnt* probe = Sharer(static_cast<int>(next(static_cast<uint32_t>(c.universe))));
      switch (next(4)) {
        case 0:
          ASSERT_EQ(list.size(), model.order.size()) << c.universe << " round " << round;
          break;
        case 1:
          ASSERT_EQ(list.Contains(probe),
                    std::find(model.order.begin(), model.order.end(), probe) != model.order.end())
              << c.universe << " round " << round;
          break;
        case 2:
          list.Remove(probe);
          model.Remove(probe);
          break;
        default:
          ASSERT_EQ(list.TakeFirst(), model.TakeFirst()) << c.universe << " round " << round;
          break;
      }
    }
    // A copy made straight after a run answers as the list does.
    for (int n = 0; n < c.universe; n += 3) {
      list.Add(Sharer(n));
      model.Add(Sharer(n));
    }
    bvcmp::SharerList copy;
    copy = list;
    ExpectSame(copy, model, c.universe, -1);
    while (!model.order.empty()) ASSERT_EQ(list.TakeFirst(), model.TakeFirst()) << c.universe;
    EXPECT_TRUE(list.empty());
  }
}

TEST(SharerList, ThousandsOfSharersLeaveInAnyOrder) {
  // Instances of one definition: every one shares the record, then they
  // go first to last, last to first, or from the middle out.
  constexpr int kCount = 5000;
  for (int order = 0; order < 3; ++order) {
    bvcmp::SharerList list;
    for (int n = 0; n < kCount; ++n) list.Add(Sharer(n));
    for (int n = 0; n < kCount; ++n) list.Add(Sharer(n));  // already there
    ASSERT_EQ(list.size(), static_cast<size_t>(kCount));
    for (int k = 0; k < kCount - 1; ++k) {
      const int n = order == 0 ? k : order == 1 ? kCount - 1 - k : (k % 2 ? kCount / 2 + (k + 1) / 2 : kCount / 2 - k / 2 - 1);
      ASSERT_TRUE(list.Contains(Sharer(n))) << order << " " << n;
      list.Remove(Sharer(n));
      ASSERT_FALSE(list.Contains(Sharer(n))) << order << " " << n;
    }
    ASSERT_EQ(list.size(), 1u);
    BvCmpnt* last = list.TakeFirst();
    EXPECT_NE(last, nullptr);
    EXPECT_TRUE(list.empty());
  }
}

}  // namespace
