#include "flowchart/model/safeidindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "flowchart/model/modelstorage.h"

namespace {

// Icons are only stored and compared here, never used.
PMCommand* Icon(uintptr_t n) { return reinterpret_cast<PMCommand*>(n * 16); }

TEST(SafeIdIndex, SetReplacesAndRemoveTakesOnlyTheHeldIcon) {
  bvflow::SafeIdIndex index;
  EXPECT_EQ(index.Find(7), nullptr);
  EXPECT_FALSE(index.Remove(7, Icon(1)));
  index.Set(7, nullptr);  // nothing stored
  EXPECT_TRUE(index.IsEmpty());

  index.Set(7, Icon(1));
  index.Set(0, Icon(2));  // 0 is a key like any other
  index.Set(7, Icon(3));  // replaces
  EXPECT_EQ(index.GetCount(), 2);
  EXPECT_EQ(index.Find(7), Icon(3));
  EXPECT_EQ(index.Find(0), Icon(2));
  EXPECT_FALSE(index.Remove(7, Icon(1)));  // not the icon held
  EXPECT_EQ(index.Find(7), Icon(3));
  EXPECT_TRUE(index.Remove(7, Icon(3)));
  EXPECT_EQ(index.Find(7), nullptr);
  EXPECT_TRUE(index.Remove(0, Icon(2)));
  EXPECT_EQ(index.Capacity(), 0u);  // storage given back once empty
}

// Keys that share home slots and wrap around the table's end, removed in
// every order, against a plain map: removal must keep every other key
// reachable.
TEST(SafeIdIndex, AgreesWithAMapUnderMixedChanges) {
  std::mt19937 random(12345);
  for (const uint32_t range : {8u, 64u, 5000u, 0xFFFFFFFFu}) {
    bvflow::SafeIdIndex index;
    std::map<uint32_t, PMCommand*> expected;
    std::uniform_int_distribution<uint32_t> key(0, range);
    for (int step = 0; step < 20000; ++step) {
      const uint32_t id = key(random);
      if (random() % 3 == 0) {
        auto it = expected.find(id);
        PMCommand* icon = it == expected.end() ? Icon(1) : it->second;
        EXPECT_EQ(index.Remove(id, icon), it != expected.end());
        if (it != expected.end()) expected.erase(it);
      } else {
        PMCommand* icon = Icon(uintptr_t(step) + 1);
        index.Set(id, icon);
        expected[id] = icon;
      }
      ASSERT_EQ(index.GetCount(), int32_t(expected.size()));
    }
    for (const auto& [id, icon] : expected) ASSERT_EQ(index.Find(id), icon) << id;
    EXPECT_LE(4 * size_t(index.GetCount()), 3 * index.Capacity());
    for (const auto& [id, icon] : expected) ASSERT_TRUE(index.Remove(id, icon));
    EXPECT_EQ(index.Capacity(), 0u);
  }
}

// Ids in the patterns a program gives them (one after the other, from any
// start, across the wrap to 0) and in patterns that crowd the same slots
// (strides of the run length and of table sizes): every id stays found
// while every other one is removed, in id order and against it.
TEST(SafeIdIndex, FindsIdsOfRunsAndStridesThroughRemovals) {
  struct Case {
    uint32_t first;
    uint32_t stride;
  };
  const Case cases[] = {{1, 1},    {0xFFFFF000u, 1}, {5, 8},          {3, 64},
                        {0, 4096}, {7, 0x10000u},    {1, 0x9E3779B1u}};
  for (const Case& c : cases) {
    for (const bool backwards : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.first << " by " << c.stride << (backwards ? ", backwards" : ""));
      bvflow::SafeIdIndex index;
      std::map<uint32_t, PMCommand*> expected;
      for (uint32_t i = 0; i < 3000; ++i) {
        const uint32_t id = c.first + i * c.stride;
        index.Set(id, Icon(i + 1));
        expected[id] = Icon(i + 1);
      }
      ASSERT_EQ(index.GetCount(), int32_t(expected.size()));
      std::vector<std::pair<uint32_t, PMCommand*>> order(expected.begin(), expected.end());
      if (backwards) std::reverse(order.begin(), order.end());
      for (size_t i = 0; i < order.size(); i += 2) ASSERT_TRUE(index.Remove(order[i].first, order[i].second));
      for (size_t i = 0; i < order.size(); ++i)
        ASSERT_EQ(index.Find(order[i].first), i % 2 ? order[i].second : nullptr) << order[i].first;
    }
  }
}

// Room made ahead holds that many entries without growing, keeps what the
// table held and never shrinks it; none is made for nothing.
TEST(SafeIdIndex, ReserveMakesRoomOnceAndKeepsEntries) {
  struct Case {
    size_t held;
    size_t reserved;
    size_t capacity;
  };
  const Case cases[] = {
      {0, 0, 0},   {0, 1, 4},   {0, 3, 4}, {0, 4, 8}, {0, 6, 8},   {0, 7, 16},
      {0, 12, 16}, {0, 13, 32}, {2, 1, 4}, {3, 6, 8}, {10, 4, 16}, {10, 100, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " held, " << c.reserved << " reserved");
    bvflow::SafeIdIndex index;
    for (size_t i = 0; i < c.held; ++i) index.Set(uint32_t(i * 7919), Icon(i + 1));
    const size_t before = index.Capacity();
    index.Reserve(c.reserved);
    EXPECT_EQ(index.Capacity(), std::max(before, c.capacity));
    for (size_t i = 0; i < c.held; ++i) EXPECT_EQ(index.Find(uint32_t(i * 7919)), Icon(i + 1));
    const size_t reservedCapacity = index.Capacity();
    for (size_t i = c.held; i < c.reserved; ++i) index.Set(uint32_t(i * 7919), Icon(i + 1));
    EXPECT_EQ(index.Capacity(), reservedCapacity);
    EXPECT_EQ(size_t(index.GetCount()), std::max(c.held, c.reserved));
    for (size_t i = 0; i < std::max(c.held, c.reserved); ++i)
      EXPECT_EQ(index.Find(uint32_t(i * 7919)), Icon(i + 1));
  }
}

// A table grown one id at a time while the icons it names are made around
// it in the model storage (as a compound icon of many branches is entered)
// leaves no room of the tables it outgrew held there: the icons take as
// many blocks as when the table was made at its size first.
TEST(SafeIdIndex, ATableGrownAmongItsIconsHoldsNoOutgrownRoom) {
  constexpr size_t kIconBytes = 96;
  for (const size_t count : {size_t(200), size_t(3000), size_t(20000)}) {
    size_t blocks[2] = {};
    size_t capacity[2] = {};
    for (const bool reserved : {false, true}) {
      bvflow::ModelStorage::ReleaseCurrent();
      const size_t before = bvflow::ModelStorage::BlocksInUse();
      std::vector<void*> icons;
      {
        bvflow::SafeIdIndex index;
        if (reserved) index.Reserve(count);
        for (size_t i = 0; i < count; ++i) {
          icons.push_back(bvflow::ModelStorage::Allocate(kIconBytes));
          index.Set(uint32_t(i + 1), static_cast<PMCommand*>(icons.back()));
        }
        blocks[reserved] = bvflow::ModelStorage::BlocksInUse() - before;
        capacity[reserved] = index.Capacity();
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(index.Find(uint32_t(i + 1)), icons[i]);
      }
      for (void* icon : icons) bvflow::ModelStorage::Release(icon, kIconBytes);
      bvflow::ModelStorage::ReleaseCurrent();
      EXPECT_EQ(bvflow::ModelStorage::BlocksInUse(), before);
    }
    SCOPED_TRACE(testing::Message() << count << " icons");
    EXPECT_EQ(capacity[false], capacity[true]);
    EXPECT_LE(blocks[false], blocks[true] + 1);
  }
}

}  // namespace
