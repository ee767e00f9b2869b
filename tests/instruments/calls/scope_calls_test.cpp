// The data recorder's group and stream calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/perform.h"
#include "recorder_calls.h"

namespace rectest {
namespace {

// Fails for every path in the list that starts with the prefix: rfind with position 0 can match
// only at the start, so it gives 0 for such a path and npos for others. An empty list passes. No
// recorder or chip is needed, hence a plain TEST without the fixture.
TEST(RecorderCallTree, EveryDataRecorderCallPerforms) {
  for (const std::wstring& path : bvapi::CallsWithoutPerform())
    EXPECT_NE(path.rfind(L"DataRecorder.", 0), 0u) << testing::PrintToString(path);
}

TEST_F(RecorderCalls, GroupsAndStreamsAreMadeForTheirHandles) {
  const uint32_t g = AddGroup("Signals");
  ASSERT_NE(g, 0u);
  ASSERT_EQ(manager.GetGroupCount(), 1);
  EXPECT_EQ(manager.GetGroupAt(0)->GetName(), L"Signals");
  const uint32_t s = AddStream(g, "clock");
  ASSERT_NE(s, 0u);
  BvScopeStream* stream = StreamOf(s);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetName(), L"clock");
  EXPECT_EQ(stream->GetGroup(), GroupOf(g));
  // A second group of the same name is a new group.
  AddGroup("Signals");
  // Groups are told apart by handle, not by name, so the repeated "Signals" raises the count from
  // 1 to 2 instead of returning the first group.
  EXPECT_EQ(manager.GetGroupCount(), 2);
}

TEST_F(RecorderCalls, StreamsNeedAGroup) {
  const uint32_t g = AddGroup();
  const uint32_t s = AddStream(g);
  // Three ways a handle can fail to name a group: zero, a live object of the wrong kind, and a
  // number that no object holds. Each must give 0 from both AddStream and AddBuffer.
  struct Case {
    const char* what;
    uint32_t group;
  } cases[] = {{"handle 0", 0}, {"a stream", s}, {"unregistered", 0x7FFF1234}};
  for (const Case& c : cases) {
    EXPECT_EQ(AddStream(c.group), 0u) << c.what;
    EXPECT_EQ(AddBuffer(c.group, 1, 4), 0u) << c.what;
  }
  // Only the stream made at the start is there, so the refused calls, including the one given that
  // stream's own handle, added nothing to the group.
  EXPECT_EQ(GroupOf(g)->GetStreamCount(), 1);
}

TEST_F(RecorderCalls, OwnHandlesAnswerAsWellAsTheWrappers) {
  const uint32_t g = AddGroup();
  const uint32_t s = AddStream(g);
  // An object can be reached by two numbers: the wrapper's handle that the call returned, and the
  // handle the scope object itself reports. The two ASSERT_NE checks matter, because if the
  // numbers were equal the rest of the test would prove nothing about the second one.
  const uint32_t groupOwn = GroupOf(g)->Handle();
  const uint32_t streamOwn = StreamOf(s)->Handle();
  ASSERT_NE(groupOwn, g);
  ASSERT_NE(streamOwn, s);
  EXPECT_NE(AddStream(groupOwn), 0u);
  Call(L"DataRecorder.Rename", {Handle(streamOwn), Text("renamed")});
  EXPECT_EQ(StreamOf(s)->GetName(), L"renamed");
  Call(L"DataRecorder.Rename", {Handle(groupOwn), Text("grp")});
  EXPECT_EQ(GroupOf(g)->GetName(), L"grp");
  Call(L"DataRecorder.SetLineColor", {Handle(streamOwn), U32(0x11223344)});
  // Set through the stream's own handle and read back through the wrapper's, which shows that both
  // reach the same stream.
  EXPECT_EQ(Number(L"DataRecorder.GetLineColor", {Handle(s)}), 0x11223344u);
}

TEST_F(RecorderCalls, BuffersTakeTheirClockStepAndSize) {
  const uint32_t g = AddGroup();
  // The last two fields are what the buffer must report. A clock step of 0 becomes 1, a fraction
  // such as 2.5 is kept, and zero samples still makes a buffer. The size keeps only its low 16
  // bits: 0x10005 gives 5.
  struct Case {
    double clockStep;
    uint32_t samples;
    double step;
    uint32_t size;
  } cases[] = {{10, 100, 10, 100}, {0, 8, 1, 8}, {2.5, 0, 2.5, 0}, {1, 0x10005, 1, 5}};
  for (const Case& c : cases) {
    BvScopeStream* b = StreamOf(AddBuffer(g, c.clockStep, c.samples));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->IsBuffer());
    EXPECT_EQ(b->GetClockStep(), c.step);
    EXPECT_EQ(b->GetBufferSize(), c.size);
  }
}

TEST_F(RecorderCalls, LineAndBackColours) {
  const uint32_t g = AddGroup();
  const uint32_t a = AddStream(g, "a");
  const uint32_t b = AddStream(g, "b");
  // A line colour set on a group goes to the streams it already has, so both must exist before
  // this call. The group itself still answers 0 when asked for a line colour.
  Call(L"DataRecorder.SetLineColor", {Handle(g), U32(0xFF00FF00)});
  EXPECT_EQ(Number(L"DataRecorder.GetLineColor", {Handle(a)}), 0xFF00FF00u);
  EXPECT_EQ(Number(L"DataRecorder.GetLineColor", {Handle(b)}), 0xFF00FF00u);
  EXPECT_EQ(Number(L"DataRecorder.GetLineColor", {Handle(g)}), 0u);
  // The back colour belongs to the group, unlike the line colour: setting it through stream a
  // changes what the group and stream b report.
  Call(L"DataRecorder.SetBackColor", {Handle(a), U32(0x00336699)});
  EXPECT_EQ(GroupOf(g)->GetBackColor(), 0x00336699u);
  EXPECT_EQ(Number(L"DataRecorder.GetBackColor", {Handle(g)}), 0x00336699u);
  EXPECT_EQ(Number(L"DataRecorder.GetBackColor", {Handle(b)}), 0x00336699u);
  EXPECT_EQ(Number(L"DataRecorder.GetBackColor", {Handle(0)}), 0u);
}

TEST_F(RecorderCalls, ANewInputSetsTheLineColourAndALaterColourStays) {
  const uint32_t g = AddGroup();
  const uint32_t s = AddStream(g, "pin");
  Call(L"DataRecorder.SetLineColor", {Handle(s), U32(0x12345678)});
  Number(L"DataRecorder.AddCustom", {Handle(s), U32(0)});
  // Adding the input replaces the colour chosen before it. The test asks only that the colour
  // differs, not which one is picked, so a caller wanting its own colour must set it after the
  // inputs.
  EXPECT_NE(Number(L"DataRecorder.GetLineColor", {Handle(s)}), 0x12345678u);
  Call(L"DataRecorder.SetLineColor", {Handle(s), U32(0x12345678)});
  EXPECT_EQ(Number(L"DataRecorder.GetLineColor", {Handle(s)}), 0x12345678u);
}

TEST_F(RecorderCalls, DecodableNeedsAPortInput) {
  const uint32_t s = AddStream(AddGroup());
  // A stream without inputs is not decodable; the port added next turns that on by itself, and
  // SetDecodable can then turn it off again.
  EXPECT_EQ(Number(L"DataRecorder.GetDecodable", {Handle(s)}), 0u);
  Number(L"DataRecorder.AddPort", {Handle(s), U32(1)});
  EXPECT_EQ(Number(L"DataRecorder.GetDecodable", {Handle(s)}), 1u);
  Call(L"DataRecorder.SetDecodable", {Handle(s), Bool(false)});
  EXPECT_EQ(Number(L"DataRecorder.GetDecodable", {Handle(s)}), 0u);
  EXPECT_EQ(Number(L"DataRecorder.GetDecodable", {Handle(0)}), 0u);
}

TEST_F(RecorderCalls, PortsByNumberLetterOrText) {
  const uint32_t g = AddGroup();
  // A port may be an index, a character code in either case, or text. 'D' is 68, which is port 3
  // and so mask 1 << 3 = 8. In "PORTC.3" the mask names the port, not the pin: port 2 gives 4. 'E'
  // would be port 4, one past the chip's four, and is refused with the mask left at 0.
  struct Case {
    const char* what;
    BVE_Var port;
    bool added;
    uint32_t portMask;
  } cases[] = {
      {"0", U32(0), true, 1},         {"'A'", U32(65), true, 1},          {"'a'", U32(97), true, 1},
      {"3", U32(3), true, 8},         {"'D'", U32(68), true, 8},          {"PORTB", Text("PORTB"), true, 2},
      {"PORTC.3", Text("PORTC.3"), true, 4}, {"4: past the ports", U32(4), false, 0},
      {"'E'", U32(69), false, 0},     {"bad text", Text("nonsense"), false, 0}, {"4095", U32(4095), false, 0},
  };
  for (const Case& c : cases) {
    // A new stream for each case, so that the mask holds that case's port alone.
    const uint32_t s = AddStream(g);
    EXPECT_EQ(Number(L"DataRecorder.AddPort", {Handle(s), c.port}), c.added ? 1u : 0u) << c.what;
    EXPECT_EQ(StreamOf(s)->GetPortMask(), c.portMask) << c.what;
  }
  const uint32_t b = AddBuffer(g, 1, 4);
  EXPECT_EQ(Number(L"DataRecorder.AddPort", {Handle(b), U32(0)}), 0u);
  EXPECT_EQ(Number(L"DataRecorder.AddPort", {Handle(0), U32(0)}), 0u);
}

TEST_F(RecorderCalls, AnalogueAndCustomChannelsInRange) {
  const uint32_t g = AddGroup();
  const uint32_t b = AddBuffer(g, 1, 4);
  // Custom channels run from 0 to 31 and plain analogue ones from 0 to 3. The value 0x1000 is
  // accepted by AddAnalog although it lies past the four channels, while AddCustom refuses it.
  struct Case {
    const wchar_t* call;
    uint32_t channel;
    bool added;
  } cases[] = {
      {L"DataRecorder.AddAnalog", 0, true},  {L"DataRecorder.AddAnalog", 3, true},
      {L"DataRecorder.AddAnalog", 4, false}, {L"DataRecorder.AddAnalog", 0x1000, true},
      {L"DataRecorder.AddCustom", 0, true},  {L"DataRecorder.AddCustom", 31, true},
      {L"DataRecorder.AddCustom", 32, false}, {L"DataRecorder.AddCustom", 0x1000, false},
  };
  for (const Case& c : cases) {
    const uint32_t s = AddStream(g);
    EXPECT_EQ(Number(c.call, {Handle(s), U32(c.channel)}), c.added ? 1u : 0u) << c.channel;
    // Channel 0 is valid for both calls, so the 0 here comes from the target being a buffer.
    EXPECT_EQ(Number(c.call, {Handle(b), U32(0)}), 0u) << "a buffer";
  }
}

TEST_F(RecorderCalls, OperationsAreKeptWhateverTheirCode) {
  const uint32_t g = AddGroup();
  const uint32_t s = AddStream(g);
  EXPECT_EQ(Number(L"DataRecorder.AddOp", {Handle(s), U32(8), Float(2.5)}), 1u);
  // The code is stored unchecked: 99 is kept just as 8 is, and in the order added.
  EXPECT_EQ(Number(L"DataRecorder.AddOp", {Handle(s), U32(99)}), 1u);
  ASSERT_EQ(StreamOf(s)->Functions().size(), 2u);
  EXPECT_EQ(StreamOf(s)->Functions()[0].argument, 2.5);
  EXPECT_EQ(StreamOf(s)->Functions()[1].code, 99u);
  const uint32_t b = AddBuffer(g, 1, 4);
  // Buffers refuse port, analogue and custom inputs but do take operations.
  EXPECT_EQ(Number(L"DataRecorder.AddOp", {Handle(b), U32(13)}), 1u);
  EXPECT_EQ(Number(L"DataRecorder.AddOp", {Handle(0), U32(13)}), 0u);
  Call(L"DataRecorder.ClearOps", {Handle(s), Bool(false), Bool(true)});
  EXPECT_TRUE(StreamOf(s)->Functions().empty());
}

TEST_F(RecorderCalls, SetBufferWritesByTheElementType) {
  const uint32_t g = AddGroup();
  // Builds the array from raw bytes, so the call under test has to interpret them by the element
  // type. For integers the first bytes of an int64_t are copied, which are the low-order ones on a
  // little-endian machine: -300 as 16 bits is stored as D4 FE.
  auto fill = [](uint32_t type, std::vector<double> values) {
    BVE_Var v = Array(type, uint32_t(values.size()));
    // The elements' bytes as the machine stores them.
    for (uint32_t i = 0; i < values.size(); ++i) {
      const uint32_t size = v.Buffer().ElemSize();
      if (bve::IsFloat(type)) {
        const float f = float(values[i]);
        std::memcpy(v.Elements() + i * size, &f, size);
      } else {
        const int64_t n = int64_t(values[i]);
        std::memcpy(v.Elements() + i * size, &n, size);
      }
    }
    return v;
  };
  // Larger than any array here, so the array's length and the buffer's end set the limit instead.
  const uint32_t kMax = 0xFFFFFFFF;
  // Value i lands at base + i * step in a buffer of five samples that starts as zeros. With step 2
  // the three values go to 0, 2 and 4; with base 3 they go to 3 and 4 and the third is dropped.
  // The byte 200 shows an unsigned read, since a signed one would give -56.
  struct Case {
    const char* what;
    BVE_Var values;
    uint32_t base, step, elements;
    std::vector<float> expected;
  } cases[] = {
      {"floats", fill(bve::kTypeFloat, {0.5, 1, 0.25}), 0, 1, kMax, {0.5f, 1, 0.25f, 0, 0}},
      {"step 0 is 1", fill(bve::kTypeFloat, {1, 2}), 1, 0, kMax, {0, 1, 2, 0, 0}},
      {"step 2", fill(bve::kTypeFloat, {1, 2, 3}), 0, 2, kMax, {1, 0, 2, 0, 3}},
      {"Elements limits", fill(bve::kTypeFloat, {1, 2, 3}), 0, 1, 2, {1, 2, 0, 0, 0}},
      {"base past the end", fill(bve::kTypeFloat, {1, 2}), 5, 1, kMax, {0, 0, 0, 0, 0}},
      {"cut at the end", fill(bve::kTypeFloat, {1, 2, 3}), 3, 1, kMax, {0, 0, 0, 1, 2}},
      {"unsigned bytes", fill(bve::kTypeU8, {200, 7}), 0, 1, kMax, {200, 7, 0, 0, 0}},
      {"signed 16 bits", fill(bve::kTypeS16, {-300, 5}), 0, 1, kMax, {-300, 5, 0, 0, 0}},
      {"signed 32 bits", fill(bve::kTypeS32, {-7}), 4, 1, kMax, {0, 0, 0, 0, -7}},
  };
  for (Case& c : cases) {
    const uint32_t b = AddBuffer(g, 1, 5);
    Call(L"DataRecorder.SetBuffer", {Handle(b), U32(c.base), U32(c.step), c.values, U32(c.elements)});
    EXPECT_EQ(StreamOf(b)->Buffer(), c.expected) << c.what;
  }
}

TEST_F(RecorderCalls, SetBufferOfBoolsClearsFromTheBase) {
  const uint32_t g = AddGroup();
  const uint32_t b = AddBuffer(g, 1, 5);
  // The buffer is filled with ones first, since zeros written into a new buffer could not be seen.
  BVE_Var ones = Array(bve::kTypeFloat, 5);
  for (uint32_t i = 0; i < 5; ++i) ones.SetElement(i, BVE_Value(1.0));
  Call(L"DataRecorder.SetBuffer", {Handle(b), U32(0), U32(1), ones});
  BVE_Var bools = Array(bve::kTypeBool, 1);
  bools.SetElement(0, BVE_Value(uint32_t(1)));
  Call(L"DataRecorder.SetBuffer", {Handle(b), U32(2), U32(1), bools});
  // One bool clears everything from base 2 to the end, not just one sample, and its value of 1 is
  // not written. Samples 0 and 1, before the base, stay.
  EXPECT_EQ(StreamOf(b)->Buffer(), (std::vector<float>{1, 1, 0, 0, 0}));
}

TEST_F(RecorderCalls, SetBufferOnAStreamOrNothingWritesNothing) {
  const uint32_t g = AddGroup();
  const uint32_t s = AddStream(g);
  BVE_Var v = Array(bve::kTypeFloat, 2);
  Call(L"DataRecorder.SetBuffer", {Handle(s), U32(0), U32(1), v});
  Call(L"DataRecorder.SetBuffer", {Handle(0), U32(0), U32(1), v});
  EXPECT_FALSE(StreamOf(s)->IsBuffer());
}

TEST_F(RecorderCalls, SetCustomRecordsTheValueAtThePresent) {
  const uint32_t g = AddGroup();
  Call(L"DataRecorder.SetCustom", {Handle(g), U32(2), Float(0.75)});
  // Channel 32 is one past the last custom channel; the value in channel 2 must survive the call.
  Call(L"DataRecorder.SetCustom", {Handle(g), U32(32), Float(0.5)});
  BvScopeGroup* group = GroupOf(g);
  EXPECT_EQ(group->CustomHistory().GetAdcValue(2), 0.75f);
  // With no open device the fixture's Device() returns false and there is no present time to
  // record at, so 0.25 is dropped and 0.75 stays. Both are exact in binary, which makes the
  // equality checks sound.
  deviceOpen = false;
  Call(L"DataRecorder.SetCustom", {Handle(g), U32(2), Float(0.25)});
  EXPECT_EQ(group->CustomHistory().GetAdcValue(2), 0.75f);
}

}  // namespace
}  // namespace rectest
