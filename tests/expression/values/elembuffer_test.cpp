#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "expression/values/elembuffer.h"
#include "expression/values/exception.h"
#include "value_helpers.h"

namespace {

// A store of `count` 32-bit elements 0, 1, 2, ... with reserve 1.
BVE_ElemBuffer Numbered(uint32_t count) {
  BVE_ElemBuffer b;
  EXPECT_TRUE(b.Alloc(4, count, 1, nullptr));
  for (uint32_t i = 0; i < count; ++i) b.SetElement(i, bve::kTypeU32, BVE_Value(i + 100));
  return b;
}

}  // namespace

TEST(ElemBuffer, GrowthRuleCapacities) {
  struct Case {
    int64_t to;
    uint32_t capacity;
  } cases[] = {{6, 11}, {4, 6}, {12, 16}, {11, 11}, {5, 11}};
  for (const Case& c : cases) {
    BVE_ElemBuffer b = Numbered(10);
    ASSERT_EQ(b.Capacity(), 11u);
    ASSERT_TRUE(b.Resize(c.to));
    EXPECT_EQ(b.Count(), uint32_t(c.to)) << c.to;
    EXPECT_EQ(b.Capacity(), c.capacity) << c.to;
    for (uint32_t i = 0; i < std::min<uint32_t>(10, uint32_t(c.to)); ++i)
      EXPECT_EQ(b.GetElement(i, bve::kTypeU32).u, i + 100) << c.to;
  }
}

TEST(ElemBuffer, NegativeCountAndSizeZeroChangeNothing) {
  BVE_ElemBuffer b = Numbered(3);
  EXPECT_TRUE(b.Resize(-1));
  EXPECT_EQ(b.Count(), 3u);
  BVE_ElemBuffer empty;
  EXPECT_TRUE(empty.Resize(10));
  EXPECT_EQ(empty.Count(), 0u);
}

// Elements dropped by a shrink within the capacity must not come back when the
// store grows again.
TEST(ElemBuffer, RegrowWithinCapacityShowsZeros) {
  BVE_ElemBuffer b = Numbered(10);
  ASSERT_TRUE(b.Resize(6));
  ASSERT_TRUE(b.Resize(10));
  EXPECT_EQ(b.Capacity(), 11u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(b.GetElement(i, bve::kTypeU32).u, i + 100);
  for (uint32_t i = 6; i < 10; ++i) EXPECT_EQ(b.GetElement(i, bve::kTypeU32).u, 0u) << i;
}

TEST(ElemBuffer, GrowthPastLimitKeepsContents) {
  LimitGuard limit(100);
  BVE_ElemBuffer b = Numbered(10);
  EXPECT_FALSE(b.Resize(101));
  EXPECT_EQ(b.Count(), 10u);
  EXPECT_EQ(b.Capacity(), 11u);
  EXPECT_EQ(b.GetElement(9, bve::kTypeU32).u, 109u);
  EXPECT_TRUE(b.Resize(100));
  EXPECT_FALSE(b.Alloc(4, 101, 0, nullptr));
  EXPECT_FALSE(b.HasStorage());
}

TEST(ElemBuffer, ElementAccessByFamily) {
  BVE_ElemBuffer b;
  // signed 8-bit 0xF0 reads -16 signed and 240 unsigned
  b.SetElement(0, bve::kTypeS8, BVE_Value(int64_t(0xF0)));
  EXPECT_EQ(b.GetElement(0, bve::kTypeS8).s, -16);
  EXPECT_EQ(b.GetElement(0, bve::kTypeU8).u, 240u);
  // a boolean element written with 2 through the unsigned slot holds the byte 2
  BVE_ElemBuffer flag;
  flag.SetElement(0, bve::kTypeBool, BVE_Value(uint64_t(2)));
  EXPECT_EQ(flag.ElemSize(), 1u);
  EXPECT_EQ(flag.Data()[0], 2);
  // floats on a store of element size 2 read 0.0 and ignore writes
  BVE_ElemBuffer half;
  ASSERT_TRUE(half.Alloc(2, 1, 0, nullptr));
  half.SetElement(0, bve::kTypeU16, BVE_Value(uint32_t(0x1234)));
  half.SetElement(0, (bve::kFamFloat | 16), BVE_Value(1.5));
  EXPECT_EQ(half.GetElement(0, (bve::kFamFloat | 16)).d, 0.0);
  EXPECT_EQ(half.GetElement(0, bve::kTypeU16).u, 0x1234u);
  // singles and doubles
  BVE_ElemBuffer f;
  f.SetElement(0, bve::kTypeFloat, BVE_Value(0.1));
  EXPECT_EQ(f.GetElement(0, bve::kTypeFloat).d, double(0.1f));
  BVE_ElemBuffer d;
  d.SetElement(0, (bve::kFamFloat | 64), BVE_Value(0.1));
  EXPECT_EQ(d.GetElement(0, (bve::kFamFloat | 64)).d, 0.1);
  // 64-bit signed
  BVE_ElemBuffer l;
  l.SetElement(0, bve::kTypeLiteral, BVE_Value(int64_t(-5)));
  EXPECT_EQ(l.GetElement(0, bve::kTypeLiteral).s, -5);
}

TEST(ElemBuffer, FirstWriteAllocatesUpToIndex) {
  BVE_ElemBuffer b;
  b.SetElement(3, bve::kTypeU32, BVE_Value(7u));
  EXPECT_EQ(b.Count(), 4u);
  EXPECT_EQ(b.Capacity(), 4u);
  EXPECT_EQ(b.GetElement(3, bve::kTypeU32).u, 7u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(b.GetElement(i, bve::kTypeU32).u, 0u);
  // past the count: reads zero, writes ignored
  b.SetElement(4, bve::kTypeU32, BVE_Value(9u));
  EXPECT_EQ(b.Count(), 4u);
  EXPECT_EQ(b.GetElement(100, bve::kTypeU32).u, 0u);
}

TEST(ElemBuffer, OddSizesReadBackAsWritten) {
  for (uint32_t width : {24u, 40u, 48u, 56u, 128u}) {
    BVE_ElemBuffer b;
    ASSERT_TRUE(b.Alloc((width + 7) / 8, 3, 0, nullptr));
    const uint64_t mask = width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
    for (uint32_t i = 0; i < 3; ++i)
      b.SetElement(i, bve::kFamUnsigned | width, BVE_Value(uint64_t(0x0102030405060708ull * (i + 1))));
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(b.GetElement(i, bve::kFamUnsigned | width).u, (0x0102030405060708ull * (i + 1)) & mask)
          << width;
  }
}

TEST(ElemBuffer, CopiesAreDeepAndMovesTransfer) {
  BVE_ElemBuffer a = Numbered(20);
  BVE_ElemBuffer b(a);
  b.SetElement(0, bve::kTypeU32, BVE_Value(1u));
  EXPECT_EQ(a.GetElement(0, bve::kTypeU32).u, 100u);
  EXPECT_EQ(b.Reserve(), 1u);
  BVE_ElemBuffer c(std::move(b));
  EXPECT_EQ(c.GetElement(0, bve::kTypeU32).u, 1u);
  EXPECT_EQ(c.GetElement(19, bve::kTypeU32).u, 119u);
  BVE_ElemBuffer small;
  small.SetElement(0, bve::kTypeU32, BVE_Value(5u));  // inline storage
  BVE_ElemBuffer moved(std::move(small));
  EXPECT_EQ(moved.GetElement(0, bve::kTypeU32).u, 5u);
  moved = Numbered(30);
  EXPECT_EQ(moved.GetElement(29, bve::kTypeU32).u, 129u);
}

// Copying over a store that already has the copy's size keeps the storage
// (a frame's arrays take their initial value at every call): the result is
// still what a fresh copy holds, elements past the count reading zero after
// growth; any other shape gets storage of its own size.
TEST(ElemBuffer, CopyOverTheSameSizeKeepsTheStorage) {
  struct Case {
    const char* what;
    uint32_t targetCount;
    uint32_t sourceCount;
    bool kept;
  };
  const Case cases[] = {
      {"same count", 20, 20, true},
      {"fewer elements, larger storage", 30, 20, false},
      {"more elements", 10, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BVE_ElemBuffer target = Numbered(c.targetCount);
    // Every element of the storage written, the reserved one included.
    ASSERT_TRUE(target.Resize(c.targetCount + 1));
    for (uint32_t i = 0; i <= c.targetCount; ++i) target.SetElement(i, bve::kTypeU32, BVE_Value(7u));
    const BVE_ElemBuffer source = Numbered(c.sourceCount);
    const uint8_t* before = target.Data();
    target = source;
    EXPECT_EQ(target.Data() == before, c.kept);
    EXPECT_EQ(target.Count(), c.sourceCount);
    EXPECT_EQ(target.Reserve(), 1u);
    for (uint32_t i = 0; i < c.sourceCount; ++i) EXPECT_EQ(target.GetElement(i, bve::kTypeU32).u, i + 100);
    ASSERT_TRUE(target.Resize(c.sourceCount + 1));
    EXPECT_EQ(target.GetElement(c.sourceCount, bve::kTypeU32).u, 0u);
  }
}

// A copy of a store whose elements and reserve fit in eight bytes is made in
// the copy's object, as a fresh Alloc of them makes it, from a store in its
// object or on the heap and over any store the copy held: the elements, the
// count and reserve, room for both, and zero past the count.
TEST(ElemBuffer, SmallCopiesAreMadeInTheObject) {
  struct Case {
    const char* what;
    uint32_t size, count, reserve;
    uint32_t shrinkTo;  // the source's count cut to this (0: not cut)
  };
  const Case cases[] = {
      {"a scalar", 4, 1, 0, 0},
      {"bytes with a reserve", 1, 3, 2, 0},
      {"two 32-bit elements", 4, 2, 0, 0},
      {"a heap store cut to one word of 16-bit elements", 2, 8, 0, 4},
      {"a store of no elements and a reserve", 2, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BVE_ElemBuffer source;
    ASSERT_TRUE(source.Alloc(c.size, c.count, c.reserve, nullptr));
    for (uint32_t i = 0; i < c.count; ++i) source.StoreRaw(i, 0x0102030405060708ull * (i + 1));
    if (c.shrinkTo) {
      ASSERT_TRUE(source.Resize(c.shrinkTo));
      ASSERT_FALSE(source.InObject());
    }
    const uint32_t count = c.shrinkTo ? c.shrinkTo : c.count;
    BVE_ElemBuffer heapTarget = Numbered(30);
    BVE_ElemBuffer objectTarget;
    objectTarget.SetElement(0, bve::kTypeLiteral, BVE_Value(int64_t(-1)));
    BVE_ElemBuffer emptyTarget;
    for (BVE_ElemBuffer* target : {&heapTarget, &objectTarget, &emptyTarget}) {
      *target = source;
      ASSERT_TRUE(target->InObject());
      EXPECT_EQ(target->ElemSize(), c.size);
      EXPECT_EQ(target->Count(), count);
      EXPECT_EQ(target->Reserve(), c.reserve);
      EXPECT_EQ(target->Capacity(), count + c.reserve);
      for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(target->LoadRaw(i), source.LoadRaw(i)) << i;
      uint64_t expected = 0;
      std::memcpy(&expected, source.Data(), size_t(count) * c.size);
      EXPECT_EQ(target->ObjectWord(), expected);
    }
  }
}

// Refilling a store gives what a fresh Alloc of the elements gives, whatever
// it held: in the object for a few bytes, in the storage held when that has
// room (and not more than twice the room), else in storage of its own size.
// Whatever storage it ends in, elements past the count read zero when the
// store grows again.
TEST(ElemBuffer, RefillGivesWhatAFreshAllocGives) {
  const std::string longText(40, 'x');
  struct Case {
    const char* what;
    uint32_t heldCount;  // bytes of the store before (0: empty)
    std::string text;    // the refill, its zero included
    bool keptStorage;
  };
  const Case cases[] = {
      {"empty to inline", 0, "abc", false},
      {"heap to inline", 40, "abcdefg", false},
      {"heap to a shorter text that fits", 40, std::string(30, 'y'), true},
      {"heap to the same length", 40, std::string(39, 'z'), true},
      {"heap to a text of under half its room", 40, std::string(12, 'w'), false},
      {"heap to a longer text", 20, longText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BVE_ElemBuffer b;
    if (c.heldCount) {
      ASSERT_TRUE(b.Alloc(1, c.heldCount, 0, std::string(c.heldCount, '#').data()));
    }
    const uint8_t* before = b.Data();
    const uint32_t n = uint32_t(c.text.size()) + 1;
    ASSERT_TRUE(b.Refill(1, n, c.text.c_str()));
    if (c.keptStorage) {
      EXPECT_EQ(b.Data(), before);
    } else if (n <= 8) {
      EXPECT_EQ(b.Capacity(), n);
    }
    EXPECT_EQ(b.Count(), n);
    EXPECT_EQ(b.ElemSize(), 1u);
    EXPECT_EQ(b.Reserve(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data())), c.text);
    // Within the room it has, then past it.
    for (int64_t to : {int64_t(std::max(c.heldCount, n)), int64_t(c.heldCount) + n + 4}) {
      ASSERT_TRUE(b.Resize(to));
      for (uint32_t i = n - 1; i < b.Count(); ++i) EXPECT_EQ(b.GetElement(i, bve::kTypeChar).u, 0u) << i;
    }
  }
}

// A store holding one element of at most eight bytes with room for that
// element alone holds it in its object, however it came to that room: the
// machine's frames tell a scalar held in its object by the room alone.
TEST(ElemBuffer, RoomForOneSmallElementIsAlwaysInTheObject) {
  struct Case {
    const char* what;
    void (*make)(BVE_ElemBuffer& b);
  };
  const Case cases[] = {
      {"allocated", [](BVE_ElemBuffer& b) { b.Alloc(8, 1, 0, nullptr); }},
      {"heap store resized to one", [](BVE_ElemBuffer& b) {
         b.Alloc(4, 40, 0, nullptr);
         b.Resize(1);
       }},
      {"heap store cut within its room", [](BVE_ElemBuffer& b) {
         b.Alloc(8, 2, 0, nullptr);
         b.Resize(1);
       }},
      {"heap store refilled with one", [](BVE_ElemBuffer& b) {
         b.Alloc(1, 40, 0, nullptr);
         b.Refill(1, 1, "");
       }},
      {"heap store given a copy of one", [](BVE_ElemBuffer& b) {
         b.Alloc(2, 30, 0, nullptr);
         BVE_ElemBuffer one;
         one.Alloc(2, 1, 0, nullptr);
         b = one;
       }},
      {"heap store of one element with a reserve taken away", [](BVE_ElemBuffer& b) {
         BVE_ElemBuffer from;
         from.Alloc(4, 1, 5, nullptr);
         from.SetReserve(0);
         b = std::move(from);
       }},
      {"reset to one", [](BVE_ElemBuffer& b) {
         b.Alloc(4, 40, 0, nullptr);
         b.ResetToOne(4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BVE_ElemBuffer b;
    c.make(b);
    ASSERT_TRUE(b.HasStorage());
    ASSERT_EQ(b.Count(), 1u);
    EXPECT_EQ(b.HasRoomForOneAlone(), b.InObjectAlone());
  }
}

TEST(ArrayValue, ConcatJoinsElements) {
  BVE_A l((bve::kFlagArray | bve::kTypeS32)), r((bve::kFlagArray | bve::kTypeS32));
  ASSERT_TRUE(l.buf.Alloc(4, 2, 1, nullptr));
  ASSERT_TRUE(r.buf.Alloc(4, 3, 1, nullptr));
  l.buf.SetElement(0, bve::kTypeS32, BVE_Value(1));
  l.buf.SetElement(1, bve::kTypeS32, BVE_Value(2));
  for (int i = 0; i < 3; ++i) r.buf.SetElement(i, bve::kTypeS32, BVE_Value(10 + i));
  BVE_A j = BVE_A::Concat(l, r);
  EXPECT_EQ(j.type, (bve::kFlagArray | bve::kTypeS32));
  ASSERT_EQ(j.buf.Count(), 5u);
  const int64_t want[] = {1, 2, 10, 11, 12};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(j.buf.GetElement(i, bve::kTypeS32).s, want[i]);
  // unlike sizes are stored at the left's size, never past its storage
  BVE_A bytes((bve::kFlagArray | bve::kTypeU8));
  ASSERT_TRUE(bytes.buf.Alloc(1, 1, 1, nullptr));
  BVE_A mixed = BVE_A::Concat(bytes, r);
  ASSERT_EQ(mixed.buf.Count(), 4u);
  EXPECT_EQ(mixed.buf.GetElement(3, bve::kTypeU8).u, 12u);
}

TEST(ArrayValue, ConcatPastLimitRaisesIndexError) {
  LimitGuard limit(4);
  BVE_A l(bve::kTypeU32), r(bve::kTypeU32);
  ASSERT_TRUE(l.buf.Alloc(4, 3, 1, nullptr));
  ASSERT_TRUE(r.buf.Alloc(4, 3, 1, nullptr));
  try {
    BVE_A::Concat(l, r);
    FAIL() << "no exception";
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, 15);
    EXPECT_EQ(e.message, 20459);
  }
}
