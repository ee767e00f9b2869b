#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/chipstate.h"
#include "device/samplesink.h"
#include "device_fixture.h"
#include "support/scoped_install.h"

namespace {

class RecordingSink : public bvdev::DeviceSampleSink {
 public:
  struct Call {
    bool bits;
    uint32_t channel;
    uint64_t time;
    double value;
    uint32_t changed;
  };
  void AddSample(uint32_t channel, uint64_t time, double value) override {
    std::lock_guard<std::mutex> hold(m_lock);
    calls.push_back({false, channel, time, value, 0});
  }
  void AddPortBits(uint32_t port, uint32_t changed, uint64_t time, uint32_t bits) override {
    std::lock_guard<std::mutex> hold(m_lock);
    calls.push_back({true, port, time, static_cast<double>(bits), changed});
  }
  std::vector<Call> calls;

 private:
  std::mutex m_lock;
};

class StateTables : public ::testing::Test {
 protected:
  void SetUp() override { m_installed.emplace(&bvdev::SetDeviceSampleSink, &m_sink); }
  void TearDown() override { m_installed.reset(); }
  std::vector<ChipStateTable::Record> History(const ChipStateTable& t, uint32_t i) {
    std::vector<ChipStateTable::Record> out;
    t.GetHistory(i, out);
    return out;
  }
  PortSettings m_settings{8, 4};
  RecordingSink m_sink;
  std::optional<testsupport::ScopedInstall> m_installed;
};

}  // namespace

TEST_F(StateTables, WholeValueWrites) {
  ChipStateTable t(4, ChipStateTable::kPorts);
  EXPECT_TRUE(t.SetPortValue(10, PortRef(1), 0x5A));
  EXPECT_FALSE(t.SetPortValue(20, PortRef(1), 0x5A));  // same value: no record, but a sample
  EXPECT_EQ(t.GetValue(1), 0x5Au);
  ASSERT_EQ(History(t, 1).size(), 1u);
  EXPECT_EQ(History(t, 1)[0].time, 10u);
  ASSERT_EQ(m_sink.calls.size(), 2u);
  EXPECT_EQ(m_sink.calls[1].time, 20u);
  EXPECT_DOUBLE_EQ(m_sink.calls[1].value, 0x5A);
  EXPECT_TRUE(t.IsPendingMarked(1));
  EXPECT_TRUE(t.TakeChangeMark(1));
  EXPECT_FALSE(t.IsChangeMarked(1));
  EXPECT_FALSE(t.SetPortValue(0, PortRef(4), 1));  // index not below the count
  EXPECT_EQ(t.GetValue(4), 0u);
}

// The listener hears of every write that changes a value, with the table's
// kind, and of nothing else; once removed it hears nothing.
TEST_F(StateTables, ListenerHearsOfEveryChange) {
  struct Listener : ChipStateTable::Listener {
    void OnTableChanged(int kind) override { kinds.push_back(kind); }
    std::vector<int> kinds;
  };
  ChipStateTable ports(4, ChipStateTable::kPorts), adc(4, ChipStateTable::kAdc);
  Listener heard, other;
  ports.SetListener(&heard);
  adc.SetListener(&heard);
  struct Write {
    std::function<bool()> write;
    std::vector<int> kinds;  // heard after the write
  };
  const Write writes[] = {
      {[&] { return ports.SetPortValue(1, PortRef(1), 0x5A); }, {1}},
      {[&] { return ports.SetPortValue(2, PortRef(1), 0x5A); }, {1}},  // same value
      {[&] { return ports.SetPortBits(3, PortRef(2), 0x1, 0x1); }, {1, 1}},
      {[&] { return ports.SetPortBits(4, PortRef(2), 0x1, 0x1); }, {1, 1}},  // same bits
      {[&] { return ports.SetPortValue(5, PortRef(9), 1); }, {1, 1}},        // no such port
      {[&] { return adc.SetAdcValue(6, 0, 2.5f); }, {1, 1, 2}},
      {[&] { return adc.SetAdcValue(7, 0, 2.5f); }, {1, 1, 2}},
  };
  for (const Write& w : writes) {
    w.write();
    EXPECT_EQ(heard.kinds, w.kinds);
  }
  ports.RemoveListener(&other);  // not the one installed: stays
  ports.SetPortValue(8, PortRef(1), 0);
  EXPECT_EQ(heard.kinds.size(), 4u);
  ports.RemoveListener(&heard);
  ports.SetPortValue(9, PortRef(1), 1);
  EXPECT_EQ(heard.kinds.size(), 4u);
}

TEST_F(StateTables, BitWrites) {
  ChipStateTable t(4, ChipStateTable::kPorts);
  PortRef b3 = PortRef::MakePin(1, 3);
  EXPECT_TRUE(t.SetPortBits(5, b3, 1, 0xFFFFFFFF));
  EXPECT_EQ(t.GetValue(1), 0x8u);
  EXPECT_EQ(t.GetValue(0), 0u);
  EXPECT_TRUE(t.TakePendingMark(1));
  EXPECT_TRUE(t.TakeChangeMark(1));
  EXPECT_FALSE(t.SetPortBits(6, b3, 1, 0xFFFFFFFF));  // nothing changes: no marks
  EXPECT_FALSE(t.IsPendingMarked(1));
  EXPECT_FALSE(t.IsChangeMarked(1));
  ASSERT_EQ(m_sink.calls.size(), 1u);
  EXPECT_TRUE(m_sink.calls[0].bits);
  EXPECT_EQ(m_sink.calls[0].changed, 0x8u);

  // Two writes at one time stamp on different bits: one record with the
  // second call's changed bits and the final value.
  EXPECT_TRUE(t.SetPortBits(7, PortRef::MakePin(2, 0), 1, 1));
  EXPECT_TRUE(t.SetPortBits(7, PortRef::MakePin(2, 4), 1, 1));
  auto h = History(t, 2);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].changed, 0x10u);
  EXPECT_EQ(h[0].value, 0x11u);
  // The pending mask gathers the changes while the mark is set.
  EXPECT_EQ(t.GetPendingBits(PortRef(2)), 0x11u);
  EXPECT_EQ(t.GetPendingBits(PortRef::MakePin(2, 4)), 1u);

  // Taking bits clears only their change flags and leaves the value.
  EXPECT_EQ(t.GetChangeFlags(2), 0x11u);
  EXPECT_EQ(t.TakeBits(PortRef::MakePin(2, 4)), 1u);
  EXPECT_EQ(t.GetChangeFlags(2), 0x01u);
  EXPECT_EQ(t.GetValue(2), 0x11u);

  // Taking the pending bits clears the mark: the next change starts afresh.
  EXPECT_EQ(t.TakePendingBits(PortRef(2)), 0x11u);
  EXPECT_FALSE(t.IsPendingMarked(2));
  EXPECT_EQ(t.TakePendingBits(PortRef(2)), 0u);
  EXPECT_TRUE(t.SetPortBits(8, PortRef::MakePin(2, 1), 1, 1));
  EXPECT_EQ(t.TakePendingBits(PortRef(2)), 0x2u);
}

TEST_F(StateTables, AnalogueValues) {
  ChipStateTable t(2, ChipStateTable::kAdc);
  EXPECT_TRUE(t.SetAdcValue(1, 0x1001, 2.5f));  // channel & 0xFFF
  EXPECT_FALSE(t.SetAdcValue(2, 1, 2.5f));
  EXPECT_FLOAT_EQ(t.GetAdcValue(1), 2.5f);
  EXPECT_TRUE(t.SetAdcValue(3, 1, NAN));
  EXPECT_TRUE(t.SetAdcValue(4, 1, NAN));  // a NaN never equals
  EXPECT_FALSE(t.SetAdcValue(5, 2, 1.0f));
}

TEST_F(StateTables, ResetKeepsValues) {
  ChipStateTable t(2, ChipStateTable::kPorts);
  t.SetPortValue(1, PortRef(0), 0x5A);
  t.SetPortValue(2, PortRef(0), 0x5B);
  t.SetPortValue(3, PortRef(0), 0x5A);
  t.TakePendingMark(0);
  t.ResetPorts(0);
  EXPECT_EQ(t.GetValue(0), 0x5Au);
  auto h = History(t, 0);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].time, 0u);
  EXPECT_TRUE(t.IsPendingMarked(0));
  EXPECT_TRUE(History(t, 1).empty());  // a 0 entry stays without history
  ChipStateTable a(1, ChipStateTable::kAdc);
  a.SetAdcValue(4, 0, 1.5f);
  a.ResetAdc(0);
  EXPECT_FLOAT_EQ(a.GetAdcValue(0), 1.5f);
  EXPECT_EQ(History(a, 0).size(), 1u);
}

TEST_F(StateTables, HistoryReusesOldestBlock) {
  m_installed.reset();
  ChipStateTable t(1, ChipStateTable::kPorts);
  const uint64_t total = uint64_t{ChipStateTable::kMaxBlocks} * ChipStateTable::kBlockRecords;
  for (uint64_t i = 0; i < total; ++i) t.SetPortValue(i, PortRef(0), static_cast<uint32_t>(i & 1 ? 1 : 2));
  EXPECT_EQ(t.GetHistoryBlockCount(0), ChipStateTable::kMaxBlocks);
  t.SetPortValue(total, PortRef(0), 7);
  EXPECT_EQ(t.GetHistoryBlockCount(0), ChipStateTable::kMaxBlocks);
  auto h = History(t, 0);
  ASSERT_EQ(h.size(), total - ChipStateTable::kBlockRecords + 1);
  EXPECT_EQ(h.front().time, uint64_t{ChipStateTable::kBlockRecords});
  EXPECT_EQ(h.back().time, total);
  EXPECT_EQ(h.back().value, 7u);
}

// Tables of more than 256 entries mark every entry in range.
TEST_F(StateTables, LargeTablesMarkEveryEntry) {
  ChipStateTable t(600, ChipStateTable::kPorts);
  EXPECT_EQ(t.GetMarkWordCount(), 19u);
  EXPECT_TRUE(t.SetPortValue(1, PortRef::FromIndex(599), 3));
  EXPECT_TRUE(t.IsPendingMarked(599));
  EXPECT_EQ(t.GetPendingMarks(18), 1u << (599 % 32));
  EXPECT_FALSE(t.IsPendingMarked(5000));
}

// The simulation, dispatcher and interface threads write one table at once.
TEST_F(StateTables, ConcurrentWriters) {
  ChipStateTable t(4, ChipStateTable::kPorts);
  constexpr int kThreads = 4, kWrites = 2000;
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&, n] {
      for (int i = 0; i < kWrites; ++i) {
        t.SetPortBits(static_cast<uint64_t>(i), PortRef::MakePin(0, static_cast<uint32_t>(n)), i & 1, 1);
        t.SetPortValue(static_cast<uint64_t>(i), PortRef(1 + (n % 3)), static_cast<uint32_t>(i));
        t.TakeBits(PortRef::MakePin(0, static_cast<uint32_t>(n)));
        t.GetPendingBits(PortRef(0));
        t.TakePendingMark(0);
      }
    });
  }
  std::thread reader([&] {
    std::vector<ChipStateTable::Record> h;
    for (int i = 0; i < 200; ++i) t.GetHistory(0, h);
  });
  for (auto& th : threads) th.join();
  reader.join();
  // Every thread's last write to its own bit of port 0 was 1 (kWrites - 1 is odd).
  EXPECT_EQ(t.GetValue(0), 0xFu);
  std::vector<ChipStateTable::Record> h;
  t.GetHistory(0, h);
  for (size_t i = 1; i < h.size(); ++i) EXPECT_NE(h[i].time, h[i - 1].time);
  EXPECT_EQ(m_sink.calls.empty(), false);
}
