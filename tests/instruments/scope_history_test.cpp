// Reading the value histories: cursors, snapshots, the output and period
// searches, and reads while the simulation writes.
#include <atomic>
#include <thread>

#include "scope_fixture.h"

namespace bvscope::testing {
namespace {

class HistoryTest : public ScopeFixture {};

TEST_F(HistoryTest, CursorsSeekMoveAndFindTheirNeighbours) {
  Port(0, 100, 5);
  Port(0, 200, 6);
  ChipStateTable::HistoryLock h(&ports);
  // Before the first entry: with clamp a cursor at the start reading 0,
  // without it no data.
  BvHistoryCursor before = SeekCursor(h, 0, 50, true);
  EXPECT_TRUE(before.HasData());
  EXPECT_EQ(before.value, 0u);
  EXPECT_FALSE(SeekCursor(h, 0, 50, false).HasData());
  EXPECT_FALSE(SeekCursor(h, 3, 150, true).HasData());   // no entries
  EXPECT_FALSE(SeekCursor(h, 99, 150, true).HasData());  // no such channel

  uint64_t t = 0;
  ASSERT_TRUE(AdjacentEntryTime(before, +1, t));
  EXPECT_EQ(t, 100u);
  EXPECT_EQ(AdvanceCursor(before, 100), 0u);  // the value before the move
  EXPECT_EQ(before.value, 5u);
  EXPECT_EQ(AdvanceCursor(before, 100), 5u);
  EXPECT_EQ(before.value, 6u);
  ASSERT_TRUE(AdjacentEntryTime(before, -1, t));  // the entry it reads
  EXPECT_EQ(t, 200u);
  AdvanceCursor(before, -50);
  ASSERT_TRUE(AdjacentEntryTime(before, -1, t));  // at that entry: the previous
  EXPECT_EQ(t, 100u);
  EXPECT_FALSE(AdjacentEntryTime(before, +1, t));
  AdvanceCursor(before, -120);
  EXPECT_EQ(before.value, 0u);  // back before the start
}

TEST_F(HistoryTest, SeekFindsEntriesAcrossManyFullBlocks) {
  // 3000 changes fill a dozen blocks; every time maps to its entry.
  for (uint32_t i = 1; i <= 3000; ++i) Port(1, i * 10, i);
  ChipStateTable::HistoryLock h(&ports);
  for (uint64_t time : {10u, 15u, 2560u, 2569u, 25610u, 30000u, 99999u}) {
    const BvHistoryCursor c = SeekCursor(h, 1, time, false);
    EXPECT_EQ(c.value, std::min<uint64_t>(time / 10, 3000)) << time;
  }
  BvHistoryCursor walk = SeekCursor(h, 1, 29995, false);
  EXPECT_EQ(walk.value, 2999u);
  for (uint32_t i = 2998; i >= 2000; --i) {
    AdvanceCursor(walk, -10);
    ASSERT_EQ(walk.value, i);
  }
}

TEST_F(HistoryTest, SnapshotComputesTheOutputAtEvenlySpacedTimes) {
  BvScopeStream* s = Bit0(0);
  Square(0, 1000, 100, 3);  // high from 1050 to 1100, 1150 to 1200, ...
  float values[8] = {};
  FloatOutput out{values, 0, 8};
  Snapshot(*s, Inputs(), 0, 25, 1000, 8, out);
  EXPECT_EQ(out.written, 8u);
  const float expected[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(values[i], expected[i]) << i;
  // A count beyond the room writes only the room.
  FloatOutput small{values, 0, 2};
  Snapshot(*s, Inputs(), 0, 25, 1000, 0xFFFFFFFF, small);
  EXPECT_EQ(small.written, 2u);
}

TEST_F(HistoryTest, FindOutputFindsEdgesAndLevels) {
  BvScopeStream* s = Bit0(0);
  Square(0, 0, 1000, 10);  // rising edges at 500, 1500, ..., 9500
  const uint64_t now = 10000;
  bool found = false;
  // Backwards from 1700: the rising edge at 1500.
  EXPECT_EQ(FindOutput(*s, Inputs(), now, 1700, -1700, 0.5f, Find_LowHigh, &found), -200);
  EXPECT_TRUE(found);
  // Forwards from 1700: the falling edge at 2000, the rising one at 2500.
  EXPECT_EQ(FindOutput(*s, Inputs(), now, 1700, 5000, 0.5f, Find_HighLow, &found), 300);
  EXPECT_EQ(FindOutput(*s, Inputs(), now, 1700, 5000, 0.5f, Find_LowHigh, &found), 800);
  // The first point already above: 0, found.
  float value = 0;
  EXPECT_EQ(FindOutput(*s, Inputs(), now, 1700, 5000, 0.5f, Find_Higher, &found, &value), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(value, 0.5f);
  // No edge within the span: not found.
  EXPECT_EQ(FindOutput(*s, Inputs(), now, 1700, 200, 0.5f, Find_LowHigh, &found), 0);
  EXPECT_FALSE(found);
  // A stream without inputs finds nothing.
  BvScopeStream* empty = group->AddStream(L"none");
  EXPECT_EQ(FindOutput(*empty, Inputs(), now, 1700, 5000, 0.5f, Find_Higher, &found), 0);
  EXPECT_FALSE(found);
}

TEST_F(HistoryTest, FindOutputReportsExtremesPeaksAndTheEndOfAFlatTop) {
  BvScopeStream* s = group->AddStream(L"level");
  s->AddPort(1 | (8u << 17), 0xFF, false, false);
  // 0, rises to 3, falls to 2, rises to 5, back to 0.
  Port(1, 100, 3);
  Port(1, 200, 2);
  Port(1, 300, 5);
  Port(1, 400, 0);
  bool found = false;
  float value = 0;
  EXPECT_EQ(FindOutput(*s, Inputs(), 1000, 50, 900, 0, Find_Max, &found, &value), 250);
  EXPECT_TRUE(found);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(FindOutput(*s, Inputs(), 1000, 50, 900, 0, Find_Max | Find_Peak, &found, &value), 50);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(FindOutput(*s, Inputs(), 1000, 150, 900, 0, Find_Min | Find_Peak, &found, &value), 50);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(FindOutput(*s, Inputs(), 1000, 150, 900, 0, Find_Min, &found, &value), 250);
  EXPECT_EQ(value, 0);

  // A flat top of three changes of the same value: its last point.
  BvScopeStream* top = group->AddStream(L"top");
  top->AddPort(2 | (8u << 17), 0xFF, false, false);
  top->AddPort(3 | (8u << 17), 0x00, false, false);  // changes that leave the output as it is
  Port(2, 100, 4);
  Port(3, 200, 1);
  Port(3, 300, 2);
  Port(2, 400, 1);
  EXPECT_EQ(FindOutput(*top, Inputs(), 1000, 50, 900, 0, Find_Max, &found, &value), 50);
  EXPECT_EQ(FindOutput(*top, Inputs(), 1000, 50, 900, 0, Find_Max | Find_MinMaxEnd, &found, &value), 250);
  EXPECT_EQ(value, 4);
}

TEST_F(HistoryTest, FindPeriodGivesTheShortestDistanceBetweenMatches) {
  BvScopeStream* s = Bit0(0);
  Square(0, 0, 1000, 12);
  EXPECT_EQ(FindPeriod(*s, Inputs(), 12000, 200, 8000, Find_LowHigh), 1000u);
  EXPECT_EQ(FindPeriod(*s, Inputs(), 12000, 200, -5, Find_LowHigh), 0u);
  // One edge only: fewer than two matches.
  EXPECT_EQ(FindPeriod(*s, Inputs(), 12000, 200, 800, Find_LowHigh), 0u);
}

TEST_F(HistoryTest, BufferStreamsAreSearchedOverTheirBuffer) {
  BvScopeStream* s = group->AddStream(L"buffer");
  s->MakeBuffer(10, 8);  // 80 time units back from now
  const float values[] = {0, 0, 0, 1, 1, 0, 0, 1};
  ASSERT_TRUE(s->SetBufferFloats(values, 0, 1, 8));
  bool found = false;
  // From 80 back (the buffer's start) forwards: the first rise at element 3.
  EXPECT_EQ(FindOutput(*s, Inputs(), 1000, 920, 200, 0.5f, Find_LowHigh, &found), 30);
  EXPECT_TRUE(found);
  EXPECT_EQ(FindOutput(*s, Inputs(), 1000, 920, 200, 0.5f, Find_HighLow, &found), 50);
}

TEST_F(HistoryTest, ReadsWhileTheSimulationWritesAreSafe) {
  BvScopeStream* s = Bit0(0);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> now{1};
  std::thread writer([&] {
    for (uint64_t t = 1; !stop.load(); ++t) {
      Port(0, t * 10, uint32_t(t & 1));
      now.store(t * 10);
    }
  });
  while (now.load() < 20000) std::this_thread::yield();
  for (int i = 0; i < 200; ++i) {
    const uint64_t at = now.load();
    manager.Sample(&ports, &analogs, at);
    FindOutput(*s, Inputs(), at, at > 5000 ? at - 5000 : 0, 5000, 0.5f, Find_LowHigh);
    float v[16];
    FloatOutput out{v, 0, 16};
    Snapshot(*s, Inputs(), 0, 7, at / 2, 16, out);
  }
  stop = true;
  writer.join();
  EXPECT_GT(s->Ring().count, 0u);
}

}  // namespace
}  // namespace bvscope::testing
