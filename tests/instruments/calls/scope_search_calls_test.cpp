// The data recorder's snapshot, search and tick conversion calls, on a
// square wave of bit 0 of port 0.
#include <gtest/gtest.h>

#include <vector>

#include "instruments/scope/history.h"
#include "recorder_calls.h"

namespace rectest {
namespace {

// These tests read a known square wave through the macro calls. With now at 2000, an offset of
// -1000 is tick 1000, where the wave begins low, and every expected value follows from its edges
// 50 ticks apart. Output arguments are passed by reference, so a test can check both the answer
// and what was written back.
class RecorderReads : public RecorderCalls {
 protected:
  void SetUp() override {
    RecorderCalls::SetUp();
    now = 2000;
    // Low from 1000, high from 1050, ..., period 100, up to 2000.
    Square(0, 1000, 100, 10);
    stream = Bit0Stream(AddGroup());
  }
  // The 4 tells CallWith which argument the buffer is. The answer is the number of samples and
  // need not equal the buffer's element count.
  uint32_t Snapshot(uint32_t s, int32_t offset, uint32_t step, uint32_t samples, BVE_Var& buffer) {
    return uint32_t(UnsignedOf(CallWith(L"DataRecorder.GetSnapshot", {Handle(s), S32(offset), U32(step), U32(samples)},
                                        4, buffer)));
  }
  int32_t Find(int32_t offset, int32_t span, BVE_Var& value, uint32_t flags) {
    return int32_t(apitest::SignedOf(
        CallWith(L"DataRecorder.FindOutput", {Handle(stream), S32(offset), S32(span), U32(flags)}, 3, value)));
  }
  uint32_t stream = 0;
};

// Ten steps of 50 from tick 1000 have eleven end points, 1000 to 1500, so the array grows from 5
// to 11 elements while the answer stays 10. Odd elements fall on a rise, such as 1050, and read 1.
TEST_F(RecorderReads, SnapshotGrowsAResizableArray) {
  BVE_Var buffer = Array(bve::kTypeFloat, 5, true);
  EXPECT_EQ(Snapshot(stream, -1000, 50, 10, buffer), 10u);
  ASSERT_EQ(buffer.GetElementCount(), 11u);
  EXPECT_EQ(Floats(buffer), (std::vector<double>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST_F(RecorderReads, SnapshotIntoAFixedArrayStopsAtItsEnd) {
  BVE_Var buffer = Array(bve::kTypeFloat, 3);
  // The 7s can't come from the wave, so any left over would show an element that was not written.
  // The samples fall on ticks 1050, 1150 and 1250, all of them high.
  for (uint32_t i = 0; i < 3; ++i) buffer.SetElement(i, BVE_Value(7.0));
  // Only as many values as fit are written, and the answer says so.
  EXPECT_EQ(Snapshot(stream, -950, 100, 10, buffer), 3u);
  EXPECT_EQ(Floats(buffer), (std::vector<double>{1, 1, 1}));
}

TEST_F(RecorderReads, SnapshotRefusals) {
  struct Case {
    const char* what;
    uint32_t stream;
    uint32_t step, samples;
  } cases[] = {{"no samples", stream, 50, 0},
               {"negative samples", stream, 50, 0x80000000},
               {"no step", stream, 0, 4},
               {"no stream", 0, 50, 4},
               {"unregistered", 0x7FFF0001, 50, 4}};
  // A refused call must answer 0 and also leave the buffer alone, which the 7s prove.
  for (const Case& c : cases) {
    BVE_Var buffer = Array(bve::kTypeFloat, 4);
    for (uint32_t i = 0; i < 4; ++i) buffer.SetElement(i, BVE_Value(7.0));
    EXPECT_EQ(Snapshot(c.stream, -1000, c.step, c.samples, buffer), 0u) << c.what;
    EXPECT_EQ(Floats(buffer), (std::vector<double>{7, 7, 7, 7})) << c.what;
  }
}

TEST_F(RecorderReads, SnapshotOfABufferReadsItsElements) {
  // A hundred elements of 10 ticks each cover the 1000 ticks before now, so a snapshot from -1000
  // in steps of 10 reads element i as sample i.
  const uint32_t b = AddBuffer(AddGroup(), 10, 100);
  BVE_Var values = Array(bve::kTypeFloat, 100);
  for (uint32_t i = 0; i < 100; ++i) values.SetElement(i, BVE_Value(double(i) / 100));
  Call(L"DataRecorder.SetBuffer", {Handle(b), U32(0), U32(1), values});
  BVE_Var out = Array(bve::kTypeFloat, 100);
  EXPECT_EQ(Snapshot(b, -1000, 10, 100, out), 100u);
  const std::vector<double> read = Floats(out);
  // The expected value goes through float because the array holds floats, and i/100 is mostly not
  // exact there.
  for (uint32_t i = 0; i < 100; ++i) EXPECT_FLOAT_EQ(read[i], float(double(i) / 100)) << i;
  // From now onwards the buffer has no elements. The samples still count as written, but they are
  // 0.
  BVE_Var later = Array(bve::kTypeFloat, 4);
  EXPECT_EQ(Snapshot(b, 0, 10, 4, later), 4u);
  EXPECT_EQ(Floats(later), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(RecorderReads, FindOutputCrossingsAndLevels) {
  // The result is the distance in ticks from the start of the search: the fall at tick 1100 is
  // found at 100. A 0 means either a match right at the start or no match, as in the last case,
  // where the span ends at 1040, before the first rise at 1050.
  struct Case {
    const char* what;
    int32_t offset, span;
    uint32_t flags;
    int32_t found;
  } cases[] = {
      // From 1000 (low): the first rise is at 1050.
      {"rising, forwards", -1000, 500, bvscope::Find_LowHigh, 50},
      {"falling, forwards", -1000, 500, bvscope::Find_HighLow, 100},
      {"level at the start", -1000, 500, bvscope::Find_Lower, 0},
      {"higher", -1000, 500, bvscope::Find_Higher, 50},
      {"span too short", -1000, 40, bvscope::Find_LowHigh, 0},
  };
  for (const Case& c : cases) {
    // The threshold 0.5 lies between the wave's low 0 and high 1. Each case gets its own variable
    // because some flags make the call write to it.
    BVE_Var value = Float(0.5);
    EXPECT_EQ(Find(c.offset, c.span, value, c.flags), c.found) << c.what;
  }
}

TEST_F(RecorderReads, FindOutputExtremesGoBackIntoValue) {
  BVE_Var value = Float(0.5);
  Find(-1000, 500, value, bvscope::Find_Max);
  EXPECT_EQ(value.GetFloat(0, false), 1.0);
  // The assigned flag shows that the call itself wrote the variable.
  EXPECT_TRUE(value.Flags() & bve::kVarAssigned);
  // Without an extreme flag Value stays as given; a constant never changes.
  BVE_Var plain = Float(0.5);
  Find(-1000, 500, plain, bvscope::Find_LowHigh);
  EXPECT_EQ(plain.GetFloat(0, false), 0.5);
  BVE_Var constant = apitest::Constant(Float(0.5));
  Find(-1000, 500, constant, bvscope::Find_Max);
  EXPECT_EQ(constant.GetFloat(0, false), 0.5);
}

TEST_F(RecorderReads, FindOutputWithoutAStreamOrDevice) {
  BVE_Var value = Float(0.5);
  EXPECT_EQ(apitest::SignedOf(CallWith(L"DataRecorder.FindOutput", {Handle(0), S32(-1000), S32(500), U32(32)}, 3,
                                       value)),
            0);
  EXPECT_EQ(value.GetFloat(0, false), 0.5);
  // The stream is valid here and has a rise 50 ticks on, so the 0 comes from the closed device
  // alone.
  deviceOpen = false;
  EXPECT_EQ(Find(-1000, 500, value, bvscope::Find_LowHigh), 0);
}

// A period needs two crossings of the same kind. From tick 1000 a span of 900 holds rises at 1050
// and 1150, which gives 100, while a span of 80 ends at 1080 after a single rise, which gives 0.
TEST_F(RecorderReads, FindPeriodOfTheSquareWave) {
  struct Case {
    const char* what;
    uint32_t stream;
    uint32_t span;
    uint32_t flags;
    uint32_t period;
  } cases[] = {{"rising", stream, 900, bvscope::Find_LowHigh, 100},
               {"falling", stream, 900, bvscope::Find_HighLow, 100},
               {"negative span", stream, 0x80000000, bvscope::Find_LowHigh, 0},
               {"one crossing only", stream, 80, bvscope::Find_LowHigh, 0},
               {"no stream", 0, 900, bvscope::Find_LowHigh, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Number(L"DataRecorder.FindPeriod", {Handle(c.stream), S32(-1000), U32(c.span), U32(1), U32(0xFFFFFFFF),
                                                  U32(c.flags)}),
              c.period)
        << c.what;
}

// The expected values fit a clock of 4000000 ticks a second: 4000 ticks times a factor of 1000
// make one second, and one second divided by 1000 makes 4000 ticks. A factor of 0 gives the same
// result as 1 would, not a division by zero.
TEST_F(RecorderReads, TicksAndSecondsAtTheDeviceClock) {
  struct Case {
    const wchar_t* call;
    double value, factor, expected;
  } cases[] = {{L"DataRecorder.TicksToSecs", 4000, 1000, 1.0},
               {L"DataRecorder.TicksToSecs", 4000000, 1, 1.0},
               {L"DataRecorder.SecsToTicks", 1, 0, 4000000.0},
               {L"DataRecorder.SecsToTicks", 1, 1000, 4000.0}};
  for (const Case& c : cases) {
    const BVE_Var r = Call(c.call, {Float(c.value), Float(c.factor)});
    EXPECT_EQ(r.Type(), bve::kTypeFloat);
    EXPECT_DOUBLE_EQ(r.GetFloat(0, false), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace rectest
