// Instruction lists: appending, recorded command ranges, linking and listing.
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "expression/machine/operators.h"
#include "expression/values/exception.h"
#include "machine_fixture.h"

namespace {

BVE_InstrList* MakeList(int n, bve::CountedCommand* cmd = nullptr, int32_t kind = 0) {
  auto* l = new BVE_InstrList;
  for (int i = 0; i < n; ++i) l->Add(new BVE_Instr_Nop);
  l->SetCommand(cmd, kind);
  return l;
}

TEST(MachineList, AppendWithLeadingPopOnlyWhenNotEmpty) {
  std::unique_ptr<BVE_InstrList> a(MakeList(2)), b(MakeList(3));
  b->SetMaxDepth(4);
  BVE_InstrList empty;
  EXPECT_EQ(empty.Append(*a, true), 0u);
  EXPECT_EQ(empty.GetLength(), 2u);
  EXPECT_EQ(empty.Listing(), L"@[0000]  :  Nop\n@[0001]  :  Nop\n");
  EXPECT_EQ(empty.Append(*b, true), 4u);
  EXPECT_EQ(empty.GetLength(), 6u);
  EXPECT_EQ(empty.At(2)->Opcode(), bve::Opcode::Pop);
  EXPECT_EQ(empty.GetMaxDepth(), 4u);
  EXPECT_EQ(BVE_InstrList().Listing(), L"");
}

TEST(MachineList, MergeSourceMapRecordsRanges) {
  TestCommand c1, c2, c3;
  std::unique_ptr<BVE_InstrList> a(MakeList(3, &c1)), e(MakeList(0, &c2, 1)), b(MakeList(2, &c3));
  BVE_InstrList m;
  m.MergeSourceMap(*a, false);
  m.MergeSourceMap(*e, false);  // empty: a Nop and a range of length 0
  m.MergeSourceMap(*b, true);   // with Pop: one longer, ending on the Pop
  EXPECT_EQ(m.GetLength(), 3u + 1u + 3u);
  BVE_InstrRange r = m.GetCommandRange(&c2, 1);
  EXPECT_EQ(r.start, 3);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(m.At(3)->Opcode(), bve::Opcode::Nop);
  r = m.GetRangeByList(b.get());
  EXPECT_EQ(r.start, 4);
  EXPECT_EQ(r.length, 3u);
  EXPECT_EQ(m.At(6)->Opcode(), bve::Opcode::Pop);
  EXPECT_EQ(m.GetCommandRange(&c3, 1).start, -1);  // other kind: empty range
  EXPECT_EQ(m.GetRangeByList(nullptr).source, nullptr);
}

// Merging a command list by moving its instructions records what merging a
// copy records, and leaves the command's list empty but still the source.
TEST(MachineList, MovingMergeRecordsWhatACopyingMergeRecords) {
  for (const bool withPop : {false, true}) {
    for (const int n : {0, 3}) {
      SCOPED_TRACE(std::to_string(n) + (withPop ? " with Pop" : ""));
      TestCommand c1, c2;
      std::unique_ptr<BVE_InstrList> lead(MakeList(1, &c1)), copied(MakeList(n, &c2)),
          moved(MakeList(n, &c2));
      copied->SetMaxDepth(3);
      moved->SetMaxDepth(3);
      BVE_InstrList byCopy, byMove;
      byCopy.MergeSourceMap(*lead, false);
      byMove.MergeSourceMap(*lead, false);
      byCopy.MergeSourceMap(*copied, withPop);
      std::vector<BVE_Instr*> instrs;
      for (uint32_t i = 0; i < moved->GetLength(); ++i) instrs.push_back(moved->At(i));
      byMove.MergeSourceMap(std::move(*moved), withPop);

      EXPECT_EQ(byMove.Listing(), byCopy.Listing());
      EXPECT_EQ(byMove.GetMaxDepth(), byCopy.GetMaxDepth());
      const BVE_InstrRange a = byCopy.GetRangeByList(copied.get()), b = byMove.GetRangeByList(moved.get());
      EXPECT_EQ(b.start, a.start);
      EXPECT_EQ(b.length, a.length);
      EXPECT_EQ(b.command, &c2);
      EXPECT_EQ(byMove.GetCommandRange(&c2, 0).start, a.start);
      EXPECT_EQ(moved->GetLength(), 0u);
      EXPECT_EQ(copied->GetLength(), uint32_t(n));
      for (size_t i = 0; i < instrs.size(); ++i) EXPECT_EQ(byMove.At(uint32_t(1 + i)), instrs[i]);
      byMove.Link();
      if (n) {
        EXPECT_EQ(byMove.At(1)->sourceList, moved.get());
      }
    }
  }
  // A plain append by moving keeps the instructions too and the depth.
  std::unique_ptr<BVE_InstrList> a(MakeList(2)), b(MakeList(1));
  b->SetMaxDepth(5);
  BVE_Instr* first = b->At(0);
  EXPECT_EQ(a->Append(std::move(*b), true), 5u);
  EXPECT_EQ(a->GetLength(), 4u);
  EXPECT_EQ(a->At(2)->Opcode(), bve::Opcode::Pop);
  EXPECT_EQ(a->At(3), first);
  EXPECT_EQ(a->GetMaxDepth(), 5u);
  EXPECT_EQ(b->GetLength(), 0u);
}

// One instruction merged as a command list's range is recorded and placed
// as it would be had it been added to that list and the list moved in,
// whether the command list is empty (it then never holds it) or not.
TEST(MachineList, MergingOneInstructionRecordsWhatMovingItsListRecords) {
  for (const int held : {0, 2}) {
    for (const uint32_t depth : {0u, 6u}) {
      SCOPED_TRACE(std::to_string(held) + " held, depth " + std::to_string(depth));
      TestCommand c1, c2;
      std::unique_ptr<BVE_InstrList> lead(MakeList(2, &c1)), viaList(MakeList(held, &c2, 1)),
          direct(MakeList(held, &c2, 1));
      viaList->SetMaxDepth(depth);
      direct->SetMaxDepth(depth);
      BVE_InstrList byMove, byOne;
      for (BVE_InstrList* m : {&byMove, &byOne}) {
        m->MergeSourceMap(*lead, false);
        m->SetMaxDepth(1);
      }
      viaList->Add(new BVE_Instr_Pop);
      byMove.MergeSourceMap(std::move(*viaList), false);
      auto* pop = new BVE_Instr_Pop;
      byOne.MergeInstruction(*direct, pop);
      byMove.MergeSourceMap(*lead, false);
      byOne.MergeSourceMap(*lead, false);

      EXPECT_EQ(byOne.Listing(), byMove.Listing());
      EXPECT_EQ(byOne.GetMaxDepth(), byMove.GetMaxDepth());
      EXPECT_EQ(byOne.At(2 + uint32_t(held)), pop);
      EXPECT_EQ(direct->GetLength(), 0u);
      for (const bool linked : {false, true}) {
        if (linked) {
          byMove.Link();
          byOne.Link();
        }
        const BVE_InstrRange a = byMove.GetRangeByList(viaList.get()), b = byOne.GetRangeByList(direct.get());
        EXPECT_EQ(b.start, a.start);
        EXPECT_EQ(b.length, a.length);
        EXPECT_EQ(b.command, &c2);
        EXPECT_EQ(b.kind, 1);
        EXPECT_EQ(byOne.GetCommandRange(&c2, 1).start, a.start);
        for (uint32_t p = 0; p < byOne.GetLength(); ++p) {
          bool kindA = false, kindB = false;
          EXPECT_EQ(byOne.FindCommandAt(p, &kindB), byMove.FindCommandAt(p, &kindA)) << p;
          EXPECT_EQ(kindB, kindA) << p;
        }
      }
      EXPECT_EQ(pop->sourceList, direct.get());
    }
  }
}

TEST(MachineList, NestedRangesAndAttribution) {
  // An outer command whose list holds a nested command's range at the same
  // start: both start at 0 in the outer macro list.
  TestCommand outer, inner, after;
  std::unique_ptr<BVE_InstrList> in(MakeList(2, &inner)), rest(MakeList(1, &after));
  BVE_InstrList mid;
  mid.MergeSourceMap(*in, false);
  mid.Add(new BVE_Instr_Nop);  // the outer command's own instruction
  mid.SetCommand(&outer, 0);
  BVE_InstrList m;
  m.MergeSourceMap(mid, false);
  m.MergeSourceMap(*rest, false);
  m.Link();
  // FindCommandAt: the innermost range containing the position.
  bool kind = true;
  EXPECT_EQ(m.FindCommandAt(0, &kind), &inner);
  EXPECT_FALSE(kind);
  EXPECT_EQ(m.FindCommandAt(1, nullptr), &inner);
  EXPECT_EQ(m.FindCommandAt(2, nullptr), &outer);
  EXPECT_EQ(m.FindCommandAt(3, nullptr), &after);
  EXPECT_EQ(m.FindCommandAt(4, nullptr), nullptr);
  // Link gives each instruction the list of the command that produced it,
  // whatever order the equal starts came in.
  EXPECT_EQ(m.At(0)->sourceList, in.get());
  EXPECT_EQ(m.At(1)->sourceList, in.get());
  EXPECT_EQ(m.At(2)->sourceList, &mid);
  EXPECT_EQ(m.At(3)->sourceList, rest.get());
}

// A list or command merged more than once answers with its first range,
// before Link and after it, among many other ranges.
TEST(MachineList, RepeatedRangesAnswerWithTheFirst) {
  TestCommand twice, other[20];
  std::unique_ptr<BVE_InstrList> again(MakeList(2, &twice));
  std::vector<std::unique_ptr<BVE_InstrList>> others;
  BVE_InstrList m;
  for (int i = 0; i < 20; ++i) {
    others.emplace_back(MakeList(1 + i % 3, &other[i], i % 2));
    m.MergeSourceMap(*others.back(), false);
    if (i == 7 || i == 13) m.MergeSourceMap(*again, false);
  }
  // The same command, another list: the command's range stays the first.
  std::unique_ptr<BVE_InstrList> sameCommand(MakeList(4, &twice));
  m.MergeSourceMap(*sameCommand, false);
  auto expectRanges = [&] {
    const BVE_InstrRange first = m.GetRangeByList(again.get());
    EXPECT_EQ(m.GetCommandRange(&twice, 0).start, first.start);
    EXPECT_EQ(m.GetCommandRange(&twice, 0).source, again.get());
    EXPECT_EQ(m.GetRangeByList(sameCommand.get()).length, 4u);
    EXPECT_EQ(m.GetCommandRange(&twice, 1).start, -1);
    uint32_t start = 0;
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE(i);
      const BVE_InstrRange r = m.GetRangeByList(others[size_t(i)].get());
      EXPECT_EQ(r.start, int32_t(start));
      EXPECT_EQ(r.length, uint32_t(1 + i % 3));
      EXPECT_EQ(m.GetCommandRange(&other[i], i % 2).start, int32_t(start));
      EXPECT_EQ(m.GetCommandRange(&other[i], 1 - i % 2).start, -1);
      start += uint32_t(1 + i % 3) + (i == 7 || i == 13 ? 2u : 0u);
    }
    return m.GetRangeByList(again.get()).start;
  };
  const int32_t before = expectRanges();
  EXPECT_EQ(before, int32_t(1 + 2 + 3 + 1 + 2 + 3 + 1 + 2));  // after the eighth list
  m.Link();
  EXPECT_EQ(expectRanges(), before);
  EXPECT_EQ(m.FindCommandAt(uint32_t(before), nullptr), &twice);
}

// A linked list that records more ranges (merged into again) answers for
// the ranges it had and the new ones, and links again to the same answers.
TEST(MachineList, RangesRecordedAfterLinkJoinTheMap) {
  TestCommand c[4];
  std::unique_ptr<BVE_InstrList> parts[4];
  for (int i = 0; i < 4; ++i) parts[i].reset(MakeList(1 + i, &c[i]));
  BVE_InstrList m;
  m.MergeSourceMap(*parts[0], false);
  m.MergeSourceMap(*parts[1], false);
  m.Link();
  m.MergeSourceMap(*parts[2], true);
  m.MergeSourceMap(*parts[1], false);  // again: the first range stays the answer
  const int32_t starts[] = {0, 1, 3, -1};
  for (bool linked : {false, true}) {
    if (linked) m.Link();
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "list " << i << (linked ? " linked" : ""));
      EXPECT_EQ(m.GetRangeByList(parts[i].get()).start, starts[i]);
      EXPECT_EQ(m.GetCommandRange(&c[i], 0).start, starts[i]);
    }
    EXPECT_EQ(m.GetRangeByList(parts[2].get()).length, 4u);  // with its Pop
    EXPECT_EQ(m.FindCommandAt(4, nullptr), &c[2]);
    EXPECT_EQ(m.FindCommandAt(6, nullptr), &c[2]);  // the Pop
    EXPECT_EQ(m.FindCommandAt(2, nullptr), &c[1]);
  }
}

// A program's list: many command lists (more than a small map sorts by
// comparison), nested one level in the lists of enclosing commands, some
// merged twice, some sharing a command, with kinds of both signs, and their
// addresses in no order of their merging. Every lookup answers with the
// first range recorded, before Link and after it, and Link gives each
// instruction the innermost list whose first range covers it.
TEST(MachineList, LargeMapAnswersAndAttributesAsRecorded) {
  constexpr int kLeaves = 200, kPerMid = 5, kMids = kLeaves / kPerMid;
  std::vector<std::unique_ptr<TestCommand>> commands;
  for (int i = 0; i < kLeaves + kMids; ++i) commands.push_back(std::make_unique<TestCommand>());
  // Leaves 190 on share the command and kind of leaf 40 before them, which
  // lies in an earlier enclosing list.
  const auto commandOf = [&](int leaf) { return commands[size_t(leaf >= 190 ? leaf - 40 : leaf)].get(); };
  const auto kindOf = [](int leaf) { return (leaf >= 190 ? leaf - 40 : leaf) % 3 - 1; };
  std::vector<std::unique_ptr<BVE_InstrList>> leaves(kLeaves);
  std::vector<int> order(kLeaves);
  for (int i = 0; i < kLeaves; ++i) order[size_t(i)] = (i * 73 + 11) % kLeaves;  // made in a scrambled order
  for (int i : order) leaves[size_t(i)].reset(MakeList(1 + i % 3, commandOf(i), kindOf(i)));

  struct Expected {
    int32_t start;
    uint32_t length;
  };
  std::map<const BVE_InstrList*, Expected> firstOfList;
  std::map<std::pair<const bve::CountedCommand*, int32_t>, const BVE_InstrList*> firstOfCommand;
  std::vector<std::unique_ptr<BVE_InstrList>> mids;
  BVE_InstrList m;
  for (int j = 0; j < kMids; ++j) {
    auto mid = std::make_unique<BVE_InstrList>();
    const uint32_t base = m.GetLength();
    std::vector<int> parts;
    for (int k = 0; k < kPerMid; ++k) parts.push_back(j * kPerMid + k);
    parts.push_back((7 * j + 3) % 150);  // a leaf again, here or in an earlier or later list
    for (int leaf : parts) {
      const BVE_InstrList* l = leaves[size_t(leaf)].get();
      const uint32_t start = base + mid->GetLength();
      mid->MergeSourceMap(*l, false);
      firstOfList.emplace(l, Expected{int32_t(start), l->GetLength()});
      firstOfCommand.emplace(std::make_pair(commandOf(leaf), kindOf(leaf)), l);
    }
    mid->Add(new BVE_Instr_Nop);  // the enclosing command's own instruction
    mid->SetCommand(commands[size_t(kLeaves + j)].get(), 0);
    m.MergeSourceMap(*mid, j % 2 == 1);
    firstOfList.emplace(mid.get(), Expected{int32_t(base), mid->GetLength() + (j % 2 == 1 ? 1 : 0)});
    firstOfCommand.emplace(std::make_pair(commands[size_t(kLeaves + j)].get(), 0), mid.get());
    mids.push_back(std::move(mid));
  }

  const auto expectAnswers = [&] {
    for (const auto& [list, expected] : firstOfList) {
      const BVE_InstrRange r = m.GetRangeByList(list);
      ASSERT_EQ(r.source, list);
      EXPECT_EQ(r.start, expected.start);
      EXPECT_EQ(r.length, expected.length);
    }
    for (const auto& [key, list] : firstOfCommand) {
      const BVE_InstrRange r = m.GetCommandRange(key.first, key.second);
      EXPECT_EQ(r.source, list);
      EXPECT_EQ(r.start, firstOfList.at(list).start);
    }
    EXPECT_EQ(m.GetCommandRange(commandOf(5), kindOf(5) + 3).start, -1);
    EXPECT_EQ(m.GetRangeByList(&m).start, -1);
  };
  {
    SCOPED_TRACE("recorded");
    expectAnswers();
  }
  m.Link();
  {
    SCOPED_TRACE("linked");
    expectAnswers();
  }
  for (uint32_t p = 0; p < m.GetLength(); ++p) {
    // The first ranges covering p are one enclosing list's and at most one
    // leaf's inside it: the leaf is the innermost.
    const BVE_InstrList* expected = nullptr;
    for (const auto& [list, r] : firstOfList) {
      const uint32_t length = r.length ? r.length : 1;
      if (p - uint32_t(r.start) >= length) continue;
      const bool isMid = std::any_of(mids.begin(), mids.end(), [&](const auto& x) { return x.get() == list; });
      if (!expected || !isMid) expected = list;
    }
    ASSERT_NE(expected, nullptr) << p;
    EXPECT_EQ(m.At(p)->sourceList, expected) << p;
  }
}

// A program's list given room for its merges beforehand (about right, too
// little, far too much, more than any list, none) takes in and links the
// same code as one that grows as it is filled: the same instructions,
// ranges and sources, for a program of no command, of one, and of so many
// that its array is too large to share a block.
TEST(MachineList, ListReservedForMergesLinksAsOneThatGrows) {
  const struct {
    const char* name;
    double entries, ranges;  // the room, per instruction and per command merged
    uint64_t most;           // added to both
  } rooms[] = {
      {"no room", 0, 0, 0},           {"about right", 1.0, 1.0, 2},   {"too little", 0.5, 0.5, 0},
      {"far too much", 8.0, 4.0, 64}, {"beyond any list", 0, 0, uint64_t(1) << 40},
  };
  for (const int commands : {0, 1, 3000}) {
    TestCommand command;
    // The commands' lists, made the same way for both programs.
    const auto sources = [&] {
      std::vector<std::unique_ptr<BVE_InstrList>> lists;
      for (int i = 0; i < commands; ++i) lists.emplace_back(MakeList(i % 4, &command, i % 2));
      return lists;
    };
    const auto fill = [&](BVE_InstrList& program, std::vector<std::unique_ptr<BVE_InstrList>>& lists) {
      for (size_t i = 0; i < lists.size(); ++i) program.MergeSourceMap(std::move(*lists[i]), i % 3 == 0);
      program.Link();
    };
    std::vector<std::unique_ptr<BVE_InstrList>> grownLists = sources();
    BVE_InstrList grown;
    fill(grown, grownLists);
    const uint32_t length = grown.GetLength();
    for (const auto& room : rooms) {
      SCOPED_TRACE(std::to_string(commands) + " commands, " + room.name);
      std::vector<std::unique_ptr<BVE_InstrList>> lists = sources();
      BVE_InstrList reserved;
      reserved.ReserveForMerges(uint64_t(room.entries * length) + room.most,
                                uint64_t(room.ranges * commands) + room.most);
      fill(reserved, lists);
      ASSERT_EQ(reserved.GetLength(), length);
      EXPECT_EQ(reserved.Listing(), grown.Listing());
      for (size_t i = 0; i < lists.size(); ++i) {
        const BVE_InstrRange a = reserved.GetRangeByList(lists[i].get());
        const BVE_InstrRange b = grown.GetRangeByList(grownLists[i].get());
        ASSERT_EQ(a.source, lists[i].get()) << i;
        EXPECT_EQ(a.start, b.start) << i;
        EXPECT_EQ(a.length, b.length) << i;
        EXPECT_EQ(lists[i]->GetLength(), 0u) << i;
      }
      for (uint32_t p = 0; p < length; ++p) {
        const auto at = [](const std::vector<std::unique_ptr<BVE_InstrList>>& all, const BVE_InstrList* l) {
          return std::find_if(all.begin(), all.end(), [l](const auto& x) { return x.get() == l; }) - all.begin();
        };
        ASSERT_EQ(at(lists, reserved.At(p)->sourceList), at(grownLists, grown.At(p)->sourceList)) << p;
      }
    }
  }
}

// A long list of command lists one after the other, the lists and their
// commands lying at addresses in the order of their numbers, merged in
// orders that leave the keys Link sorts already in order, in the reverse
// order, in order but for the last two, and in order with some merged
// twice: every lookup answers with the first range recorded, and every
// instruction has the list it came from as its source.
TEST(MachineList, LongMapLinksAlikeWhateverTheOrderOfItsKeys) {
  constexpr int kLists = 300;
  std::vector<int> ascending(kLists);
  for (int i = 0; i < kLists; ++i) ascending[size_t(i)] = i;
  std::vector<int> lastTwo = ascending;
  std::swap(lastTwo[kLists - 2], lastTwo[kLists - 1]);
  std::vector<int> twice;
  for (int i = 0; i < kLists; ++i) {
    twice.push_back(i);
    if (i % 50 == 7) twice.push_back(i);
  }
  const struct {
    const char* name;
    std::vector<int> order;
  } cases[] = {
      {"in order", ascending},
      {"reversed", std::vector<int>(ascending.rbegin(), ascending.rend())},
      {"in order but the last two", lastTwo},
      {"in order, some twice", twice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // (Arrays: each element's address is above that of the one before.)
    auto commands = std::make_unique<TestCommand[]>(kLists);
    auto lists = std::make_unique<BVE_InstrList[]>(kLists);
    for (int i = 0; i < kLists; ++i) {
      for (int k = 0; k < i % 4; ++k) lists[i].Add(new BVE_Instr_Nop);
      lists[i].SetCommand(&commands[i], i % 3 - 1);
    }
    BVE_InstrList m;
    std::map<int, int32_t> firstStart;
    std::vector<int> owner;   // the list of each position
    std::vector<bool> first;  // whether it lies in its list's first range
    for (const int i : c.order) {
      const bool again = !firstStart.emplace(i, int32_t(m.GetLength())).second;
      owner.insert(owner.end(), std::max(i % 4, 1), i);
      first.insert(first.end(), std::max(i % 4, 1), !again);
      m.MergeSourceMap(lists[i], false);
    }
    m.Link();
    ASSERT_EQ(m.GetLength(), owner.size());
    for (const auto& [i, start] : firstStart) {
      EXPECT_EQ(m.GetRangeByList(&lists[i]).start, start) << i;
      EXPECT_EQ(m.GetCommandRange(&commands[i], i % 3 - 1).start, start) << i;
    }
    for (uint32_t p = 0; p < m.GetLength(); ++p) {
      const int i = owner[p];
      EXPECT_EQ(m.At(p)->sourceList, &lists[i]) << p;
      // (A range recorded again for a list names no command: its first
      // range is the list's.)
      bool kind = false;
      EXPECT_EQ(m.FindCommandAt(p, &kind), first[p] ? &commands[i] : nullptr) << p;
      EXPECT_EQ(kind, first[p] && i % 3 != 1) << p;
    }
  }
}

// Heap in use, as the allocator counts it.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The map of a linked list (its ranges and both indexes) is held in one
// block of its exact size: a program of many macros has a list with a few
// ranges for every one of them.
TEST(MachineList, LinkedMapIsHeldInOneBlock) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address checker's heap is not the one counted here";
#endif
  constexpr int kLists = 2000;
  TestCommand commands[3];
  std::vector<std::unique_ptr<BVE_InstrList>> parts;
  for (int i = 0; i < 3; ++i) parts.emplace_back(MakeList(2, &commands[i]));
  // The same instructions with and without a map: the difference is the
  // map's.
  const auto heldPerList = [&](bool mapped) {
    std::vector<std::unique_ptr<BVE_InstrList>> lists;
    lists.reserve(kLists);
    const size_t before = HeapInUse();
    for (int n = 0; n < kLists; ++n) {
      auto list = std::make_unique<BVE_InstrList>();
      for (const auto& part : parts) {
        if (mapped)
          list->MergeSourceMap(*part, false);
        else
          list->Append(*part, false);
      }
      list->Link();
      lists.push_back(std::move(list));
    }
    return (double(HeapInUse()) - double(before)) / kLists;
  };
  const double plain = heldPerList(false);
  const double mapped = heldPerList(true);
  // Three ranges of 32 bytes and six index entries in one block, and the
  // side record that holds it; the allocator's rounding and headers
  // included.
  EXPECT_LT(mapped - plain, 280.0) << "bytes of a linked map of three ranges";
}

TEST(MachineList, EmptyCommandOwnsItsNop) {
  TestCommand c1, c2;
  std::unique_ptr<BVE_InstrList> a(MakeList(2, &c1)), e(MakeList(0, &c2));
  BVE_InstrList m;
  m.MergeSourceMap(*e, false);
  m.MergeSourceMap(*a, false);
  m.Link();
  EXPECT_EQ(m.At(0)->sourceList, e.get());
  EXPECT_EQ(m.At(1)->sourceList, a.get());
}

TEST(MachineList, CheckedAccessAndFail) {
  BVE_InstrList m;
  EXPECT_THROW(m.At(0), std::invalid_argument);
  try {
    BVE_Instr_Fail f;
    ADD_FAILURE();
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, 18);
    EXPECT_EQ(e.message, 20457);
  }
}

TEST(MachineList, ListingTexts) {
  TestCommand c;
  std::unique_ptr<BVE_InstrList> body(MakeList(2, &c));
  BVE_InstrList m;
  m.MergeSourceMap(*body, false);
  m.Add(new BVE_Instr_Goto(body.get(), 10));  // offset past the range: just after it
  m.Add(new BVE_Instr_GotoCond(&c, 0, 3, false));
  m.Add(new BVE_Instr_Goto(&c, 1));  // no range of kind 1: unresolved
  m.Link();
  struct Row {
    BVE_Instr* instr;
    int32_t pos;
    std::wstring text;
  };
  BVE_Var arr(bve::kTypeS32, 0u);
  std::vector<std::unique_ptr<BVE_Instr>> own;
  auto keep = [&](BVE_Instr* i) {
    own.emplace_back(i);
    return i;
  };
  const Row rows[] = {
      {m.At(2), 2, L"Goto[0002]"},
      {m.At(3), 3, L"Goto[0000] if(!=3)"},
      {m.At(4), 4, L"Goto[ffffffff]"},
      {keep(new BVE_Instr_Branch(-2)), 5, L"Branch+[fffffffe]=[0003]"},
      {keep(new BVE_Instr_BranchCond(3, 1, true)), 1, L"Branch+[0003]=[0004] if(==1)"},
      {keep(new BVE_Instr_Var(0x10000003u)), 0, L"Var ID[10000003]"},
      {keep(new BVE_Instr_Port(L"PORTB.4")), 0, L"Port 'PORTB.4'"},
      {keep(new BVE_Instr_Cell(int32_t(-5))), 0, L"Const #-5"},
      {keep(new BVE_Instr_Cell(2.5)), 0, L"Const #2.500"},
      {keep(new BVE_Instr_Cell(std::string("hi"))), 0, L"Const \"hi\""},
      {keep(new BVE_Instr_Cell(BVE_Var())), 0, L"Const void"},
      {keep(new BVE_Instr_ComponentVar(L"Led", L"state")), 0, L"CmpntVar : Led::state"},
      {keep(new BVE_Instr_Assign), 0, L"Assign"},
      {keep(new BVE_Instr_Array(1)), 0, L"Array@1"},
      {keep(new BVE_Instr_CopyStack(0, 2)), 0, L"Copy@[0]+[2]"},
      {keep(new BVE_Instr_Copy), 0, L"Copy"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.instr->Text(r.pos), r.text);
}

// A jump names its range by a source list and an offset into it, or by a
// command and the kind of its range; each kind of jump lands where its form
// says, again after a clone is linked, and all of them take little room.
TEST(MachineList, JumpsLandByListOrByCommandInEveryKind) {
  TestCommand c, d;
  std::unique_ptr<BVE_InstrList> first(MakeList(2, &c)), body(MakeList(3, &d)), marked(MakeList(0, &d, 1));
  enum Form { kByList, kByCommand };
  enum Kind { kGoto, kCond, kCase };
  struct Case {
    Form form;
    BVE_InstrList* list;   // kByList
    uint32_t offset;       // kByList
    TestCommand* command;  // kByCommand
    int32_t kind;          // kByCommand
    int32_t target;
  };
  const Case cases[] = {
      {kByList, body.get(), 0, nullptr, 0, 2},
      {kByList, body.get(), 2, nullptr, 0, 4},
      {kByList, body.get(), 40, nullptr, 0, 5},  // past the range: just after it
      {kByList, first.get(), 1, nullptr, 0, 1},
      {kByList, nullptr, 0, nullptr, 0, -1},  // no list: the range of no command
      {kByCommand, nullptr, 0, &c, 0, 0},
      {kByCommand, nullptr, 0, &d, 0, 2},
      {kByCommand, nullptr, 0, &d, 1, 5},   // the empty range of kind 1
      {kByCommand, nullptr, 0, &c, 1, -1},  // no range of that kind
      {kByCommand, nullptr, 0, nullptr, 0, -1},
  };
  for (const Kind kind : {kGoto, kCond, kCase}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", form " << k.form << ", target " << k.target);
      const auto make = [&]() -> BVE_Instr* {
        if (k.form == kByList) {
          if (kind == kGoto) return new BVE_Instr_Goto(k.list, k.offset);
          if (kind == kCond) return new BVE_Instr_GotoCond(k.list, k.offset, true);
          return new BVE_Instr_GotoCase(k.list, k.offset, 7);
        }
        if (kind == kGoto) return new BVE_Instr_Goto(k.command, k.kind);
        if (kind == kCond) return new BVE_Instr_GotoCond(k.command, k.kind, 3, true);
        return new BVE_Instr_GotoCase(k.command, k.kind, 7);
      };
      BVE_InstrList m;
      m.MergeSourceMap(*first, false);
      m.MergeSourceMap(*body, false);
      m.MergeSourceMap(*marked, false);
      m.Add(make());
      m.Add(m.At(6)->Clone());
      m.Link();
      for (const uint32_t at : {6u, 7u}) {
        const auto* jump = static_cast<const BVE_Instr_Goto*>(m.At(at));
        EXPECT_EQ(jump->Target(), k.target) << "at " << at;
      }
    }
  }
  EXPECT_LE(sizeof(BVE_Instr_Goto), 40u);
  EXPECT_LE(sizeof(BVE_Instr_GotoCond), 48u);
  EXPECT_LE(sizeof(BVE_Instr_GotoCase), 48u);
}

TEST(MachineList, CloneResetsBaseFieldsExceptForJumps) {
  TestCommand c;
  std::unique_ptr<BVE_InstrList> body(MakeList(1, &c));
  BVE_InstrList m;
  m.MergeSourceMap(*body, false);
  m.Add(new BVE_Instr_Goto(body.get(), 0));
  m.Link();
  m.At(0)->breakFlags = 2;
  m.At(1)->breakFlags = 2;
  std::unique_ptr<BVE_Instr> n(m.At(0)->Clone()), g(m.At(1)->Clone());
  EXPECT_EQ(n->breakFlags, 0u);
  EXPECT_EQ(n->sourceList, nullptr);
  EXPECT_EQ(n->stopStamp, -1);
  EXPECT_EQ(g->breakFlags, 2u);
  EXPECT_EQ(g->sourceList, body.get());
  EXPECT_EQ(g->Text(0), L"Goto[0000]");
}

// An instruction of a kind the machine does not know: it takes its source
// through Relocate and has a destructor of its own.
class ForeignInstr : public BVE_Instr {
 public:
  ForeignInstr() : BVE_Instr(bve::Opcode::Other) {}
  int32_t Execute(int32_t, BVE_Core*) override { return BVE_CONTINUE; }
  std::wstring Text(int32_t) const override { return L"Foreign"; }
  BVE_Instr* Clone() const override { return new ForeignInstr; }
};

// The command lists of a program and the program's list, built the same way
// for a list that notes its merges and one that reads every instruction as
// it links.
struct MergedProgram {
  std::vector<std::unique_ptr<TestCommand>> commands;
  std::vector<std::unique_ptr<BVE_InstrList>> lists;  // in the order made
  BVE_InstrList program;

  BVE_InstrList& NewList(int32_t kind = 0) {
    commands.push_back(std::make_unique<TestCommand>(0, int32_t(commands.size())));
    lists.push_back(std::make_unique<BVE_InstrList>());
    lists.back()->SetCommand(commands.back().get(), kind);
    lists.back()->SetMaxDepth(2);
    return *lists.back();
  }
  // The place of a list among those made (-1: none, the size: another).
  long IndexOf(const BVE_InstrList* list) const {
    if (!list) return -1;
    return std::find_if(lists.begin(), lists.end(), [list](const auto& l) { return l.get() == list; }) -
           lists.begin();
  }
};

// The shapes the programs' command lists take in turn: a statement (a
// group), an empty list, a test and a jump forward or back across many
// lists, a jump to a command's range, a relative branch, an instruction of
// another kind, and a switch's case test.
void FillCommand(MergedProgram& p, BVE_InstrList& l, size_t i, size_t count) {
  using K = BVE_OpKind;
  const auto other = [&](size_t by) { return p.lists[(i + by) % count].get(); };
  switch (i % 7) {
    case 0:
      l.Add(new BVE_Instr_Var(BVE_ID_GLOBAL | 0));
      l.Add(new BVE_Instr_Var(BVE_ID_GLOBAL | 0));
      l.Add(new BVE_Instr_Cell(int32_t(i)));
      l.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
      l.Add(new BVE_Instr_Assign(true));
      break;
    case 1: break;
    case 2:
      l.Add(new BVE_Instr_Var(BVE_ID_GLOBAL | 0));
      l.Add(new BVE_Instr_Cell(int32_t(7)));
      l.Add(BVE_NewOperator(BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, 1));
      l.Add(new BVE_Instr_GotoCond(i % 2 ? other(count - 53 % count) : other(37), 0, false));
      break;
    case 3: l.Add(new BVE_Instr_Goto(p.commands[(i * 7) % p.commands.size()].get(), int32_t(i % 2))); break;
    case 4:
      l.Add(new BVE_Instr_Branch(2));
      l.Add(new BVE_Instr_Pop);
      l.Add(new BVE_Instr_BranchCond(-1, 0, true));
      break;
    case 5:
      l.Add(new ForeignInstr);
      l.Add(new BVE_Instr_Nop);
      break;
    default:
      l.Add(new BVE_Instr_Var(BVE_ID_GLOBAL | 0));
      l.Add(new BVE_Instr_GotoCase(other(11), 0, int64_t(i)));
      l.Add(new BVE_Instr_Pop);
      break;
  }
}

// Everything a linked list tells of each position: its instruction's text
// (a jump's with its target), the command list it came from and the command
// it is counted for, and the fused group that starts there.
std::vector<std::string> LinkedPositions(const MergedProgram& p) {
  std::vector<std::string> out;
  const BVE_InstrList& list = p.program;
  const BVE_FusedTable fused = list.FusedCode();
  for (uint32_t i = 0; i < list.GetLength(); ++i) {
    const BVE_Instr* instr = list.At(i);
    bool second = false;
    const auto* command = list.FindCommandAt(i, &second);
    const std::wstring text = instr->Text(int32_t(i));
    std::string line = std::to_string(i) + " " + std::string(text.begin(), text.end()) + " from " +
                       std::to_string(p.IndexOf(instr->sourceList)) + " command " +
                       std::to_string(command ? command->GetId() : -1) + (second ? "/1" : "/0");
    if (const BVE_FusedGroup* g = fused ? fused[i] : nullptr)
      line += " group " + std::to_string(int(g->kind)) + " of " + std::to_string(g->length) + " from " +
              std::to_string(p.IndexOf(g->source)) + " and " + std::to_string(p.IndexOf(g->midSource));
    out.push_back(line);
  }
  return out;
}

// A list that notes what Link needs of each instruction as the moving
// merges bring them links to exactly the list that reads every instruction
// as it links: sources, jump targets, attribution and fused groups, for
// every way a program's list is filled.
TEST(MachineList, ListNotingItsMergesLinksAsOneThatReadsThem) {
  struct Shape {
    const char* name;
    size_t count;       // command lists
    size_t addEvery;    // a Goto and a Pop added to the program itself, every so many lists (0: none)
    size_t oneEvery;    // one instruction merged as an empty list's range
    size_t nestEvery;   // a list that took in two lists of its own first
    size_t twiceEvery;  // a list merged by a copy before it is moved in
    bool relink;        // linked, then more merged and linked again
    bool refill;        // filled, emptied with its ranges and filled anew
  } shapes[] = {
      {"no lists", 0, 0, 0, 0, 0, false, false},
      {"one list", 1, 0, 0, 0, 0, false, false},
      {"statements and jumps", 1500, 0, 0, 0, 0, false, false},
      {"instructions added between merges", 1500, 50, 40, 0, 0, false, false},
      {"lists with ranges of their own", 1500, 0, 0, 30, 0, false, false},
      {"a list merged twice", 1500, 0, 0, 0, 25, false, false},
      {"linked again after more merges", 1500, 0, 0, 0, 0, true, false},
      {"emptied and filled anew", 1500, 0, 0, 0, 0, false, true},
      {"all at once", 1500, 50, 40, 30, 25, true, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const auto build = [&](MergedProgram& p, bool noting) {
      const auto every = [](size_t i, size_t n) { return n != 0 && i % n == n - 1; };
      const auto fill = [&](size_t count) {
        const size_t first = p.lists.size();
        // Made first, so that jumps may name lists ahead.
        for (size_t i = 0; i < count; ++i) p.NewList(int32_t(i % 2));
        for (size_t i = 0; i < count; ++i) FillCommand(p, *p.lists[first + i], i, count);
        if (noting) {
          // (An empty list notes; one linked already reads what it takes.)
          const bool empty = p.program.GetLength() == 0;
          p.program.ReserveForMerges(uint64_t(1) << 16, count + 1);
          EXPECT_EQ(p.program.NotesMerges(), empty);
        }
        for (size_t i = 0; i < count; ++i) {
          BVE_InstrList& l = *p.lists[first + i];
          if (every(i, shape.addEvery)) {
            p.program.Add(new BVE_Instr_Goto(p.commands[first + i / 2].get(), 0));
            p.program.Add(new BVE_Instr_Pop);
          }
          if (every(i, shape.oneEvery)) {
            BVE_InstrList& empty = p.NewList(1);
            p.program.MergeInstruction(empty, new BVE_Instr_Goto(&l, 1));
          }
          if (every(i, shape.nestEvery)) {
            BVE_InstrList& a = p.NewList();
            FillCommand(p, a, 0, count);
            BVE_InstrList& b = p.NewList();
            FillCommand(p, b, 4, count);
            l.MergeSourceMap(std::move(a), false);
            l.MergeSourceMap(std::move(b), true);
          }
          if (every(i, shape.twiceEvery)) p.program.MergeSourceMap(l, false);
          p.program.MergeSourceMap(std::move(l), i % 3 == 0);
        }
      };
      fill(shape.count);
      if (shape.refill) {
        p.program.ClearWithRanges();
        EXPECT_FALSE(p.program.NotesMerges());
        fill(shape.count);
      }
      p.program.Link();
      EXPECT_FALSE(p.program.NotesMerges());
      if (shape.relink) {
        fill(shape.count / 2);
        p.program.Link();
      }
    };
    MergedProgram noted, read;
    build(noted, true);
    build(read, false);
    const std::vector<std::string> a = LinkedPositions(noted), b = LinkedPositions(read);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]);
    EXPECT_EQ(noted.program.FusedCount(), read.program.FusedCount());
    if (shape.count > 1) {
      EXPECT_GT(noted.program.FusedCount(), 0u);
    }
  }
}

}  // namespace
