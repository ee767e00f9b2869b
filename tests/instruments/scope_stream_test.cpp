// Streams: the inputs AddPort, AddAnalog and AddCustom build, the function
// codes, the evaluators, the ring and buffer streams.
#include <cmath>
#include <limits>

#include "scope_fixture.h"
#include "settings/options/appoptions.h"

namespace bvscope::testing {
namespace {

using Op = BvScopeStream::LoadOp;

// The output of a stream for one set of port values.
double Output(const BvScopeStream& s, std::initializer_list<uint32_t> portValues) {
  // Ports without a listed value stay 0, as do the analogue and custom inputs, so the result
  // depends on the listed ports alone.
  uint32_t p[32] = {};
  uint32_t i = 0;
  for (uint32_t v : portValues) p[i++] = v;
  float a[32] = {}, c[32] = {};
  return s.Compute(p, a, c, 0);
}

class StreamTest : public ScopeFixture {};

struct FunctionCase {
  uint32_t code;
  // The right-hand operand: Op_Sub with 2.5 on an input of 1 gives 1 - 2.5 = -1.5, and Op_Div with
  // 4 on 2 gives 0.5. Functions of one value are given 0 here.
  double argument;
  double in;
  double out;
};

TEST_F(StreamTest, EachFunctionCodeMapsTheValueAsItsTableSays) {
  const FunctionCase cases[] = {
      {Op_Xor, 0b0110, 0b0101, 0b0011},
      {Op_AndNot, 0b0110, 0b0111, 0b0001},
      {Op_And, 0b0110, 0b0101, 0b0100},
      {Op_Orr, 0b0110, 0b0101, 0b0111},
      {Op_Not, 0, 0, 4294967295.0},
      {Op_Add, 2.5, 1, 3.5},
      {Op_Sub, 2.5, 1, -1.5},
      {Op_Mul, 3, 1.5, 4.5},
      {Op_Div, 4, 2, 0.5},
      {Op_Div, 0, 7, 7},            // a zero divisor divides by 1
      {Op_Pow, 3, 5, 5},            // the value stays as it is
      {Op_Neg, 0, 2, -2},
      {Op_Recip, 0, 4, 0.25},
      {Op_Recip, 0, 0, 1},          // 1 / 0 gives 1
      {Op_Sqrt, 0, 9, 3},
      {Op_Ln, 0, std::exp(2.0), 2},
      {Op_Ln2, 0, 8, 3},
      {Op_Cos, 0, 0, 1},
      {Op_Sin, 0, 0, 0},
      {Op_Tan, 0, 0, 0},
      {Op_Int, 0, 7.9, 7},
      {Op_Int, 0, -1, 4294967295.0},  // negative values wrap
      {99, 5, 3, 3},                   // unknown codes change nothing
  };
  for (const FunctionCase& c : cases) {
    BvScopeStream* s = group->AddStream(L"f");
    // A buffer of one element feeds the function any float, including fractions and negative
    // values that a port could not deliver.
    s->MakeBuffer(1, 1);
    const float v = static_cast<float>(c.in);
    ASSERT_TRUE(s->SetBufferFloats(&v, 0, 1, 1));
    s->AddOp(c.code, c.argument);
    float out = 0;
    FloatOutput fo{&out, 0, 1};
    // Offset -1 is the newest element, here the only one. Buffer streams need no port, analogue or
    // custom values, hence the null pointers.
    s->EvaluateOne(nullptr, nullptr, nullptr, -1, fo);
    // The output is a float, so the expected value is rounded the same way (4294967295 becomes
    // 4294967296), and the tolerance grows with its size.
    EXPECT_NEAR(out, static_cast<float>(c.out), 1e-5 * std::max(1.0, std::fabs(c.out)))
        << "code " << c.code << " of " << c.in;
  }
}

TEST(ScopeUnsigned, ValuesTruncateTowardZeroAndKeepTheirLowWord) {
  const std::pair<double, uint32_t> cases[] = {
      {7.9, 7},
      {-7.9, 0xFFFFFFF9u},
      {4294967301.0, 5},
      {-4294967296.0, 0},
      {1e300, 0},
      {-1e300, 0},
      {std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  // Truncation comes first, then the low 32 bits: -7.9 becomes -7, which is 0xFFFFFFF9, and
  // 4294967301 is 2^32 + 5, which leaves 5. Infinity and NaN give 0.
  for (auto [in, out] : cases) EXPECT_EQ(ToU32(in), out) << in;
}

TEST_F(StreamTest, BoundAndScaleUseTheRange) {
  BvScopeStream* s = group->AddStream(L"r");
  s->AddPort(0 | (4u << 17), 0xF, false, false);  // range 0 .. 15
  s->AddOp(Op_Scale, 0);
  EXPECT_DOUBLE_EQ(Output(*s, {15}), 1.0);
  // Scale maps the range onto 0 to 1: 3 / 15 = 0.2.
  EXPECT_DOUBLE_EQ(Output(*s, {3}), 0.2);
  // Drops the functions but keeps the port input; the first flag is the one for the inputs.
  s->ClearOps(false, true);
  s->AddOp(Op_Sub, 20);
  // Functions run in the order they were added: 3 - 20 = -17 first, then the bound lifts it to 0.
  // Below, 3 + 20 = 23 is cut to 15.
  s->AddOp(Op_Bound, 0);
  EXPECT_DOUBLE_EQ(Output(*s, {3}), 0.0);  // below the minimum
  s->ClearOps(false, true);
  s->AddOp(Op_Add, 20);
  s->AddOp(Op_Bound, 0);
  EXPECT_DOUBLE_EQ(Output(*s, {3}), 15.0);
}

TEST_F(StreamTest, ScaleOverAnEmptyRangeGivesAnInfinityOfTheValuesSignOrNaN) {
  BvScopeStream* s = group->AddStream(L"x");
  s->MakeBuffer(1, 1);  // range 0 .. 0
  s->AddOp(Op_Scale, 0);
  for (float in : {3.0f, -3.0f, 0.0f}) {
    ASSERT_TRUE(s->SetBufferFloats(&in, 0, 1, 1));
    // The division by a range of 0 follows IEEE rules: 3 / 0 is +infinity, -3 / 0 is -infinity and
    // 0 / 0 is NaN.
    const double out = s->Compute(nullptr, nullptr, nullptr, 0);
    if (in == 0) {
      EXPECT_TRUE(std::isnan(out));
    } else {
      EXPECT_TRUE(std::isinf(out));
      EXPECT_EQ(std::signbit(out), in < 0);
    }
  }
}

TEST_F(StreamTest, PortInputsAppendMergeAndPackTheirBits) {
  // Two 4-bit ports appended: the first is the low nibble.
  BvScopeStream* append = group->AddStream(L"a");
  append->AddPort(0 | (4u << 17), 0xF, false, false);
  append->AddPort(1 | (4u << 17), 0xF, false, false);
  EXPECT_DOUBLE_EQ(append->GetRangeMax(), 255);
  // The second port lands above the first one's 4 bits: 0xA << 4 | 0x3 = 0xA3, within a range of 8
  // bits.
  EXPECT_DOUBLE_EQ(Output(*append, {0x3, 0xA}), 0xA3);

  // Merged: the wider width, the values ORed.
  BvScopeStream* merge = group->AddStream(L"m");
  merge->AddPort(0 | (4u << 17), 0xF, false, true);
  merge->AddPort(1 | (2u << 17), 0x3, false, true);
  // The width is the larger of 4 and 2, not their sum, and 0x4 | 0x3 = 0x7.
  EXPECT_EQ(merge->GetBitCount(), 4u);
  EXPECT_DOUBLE_EQ(Output(*merge, {0x4, 0x3}), 0x7);

  // Packed: the selected bits side by side.
  BvScopeStream* pack = group->AddStream(L"p");
  pack->AddPort(0 | (8u << 17), 0b1011, true, false);
  // The mask skips bit 2, so one PackDown moves what lies above the lowest two bits down by 1.
  // 0b1011 becomes 0b111 = 7, and 0b1000 becomes 0b100 = 4. The append then counts 3 bits, the
  // number selected.
  const std::vector<Op> packInputs = {{Op::LoadPort, 0, 0b1011}, {Op::PackDown, 1, 0b11}, {Op::Append, 3, 0}};
  EXPECT_EQ(pack->Inputs(), packInputs);
  EXPECT_DOUBLE_EQ(pack->GetRangeMax(), 7);
  EXPECT_DOUBLE_EQ(Output(*pack, {0b1011}), 7);
  EXPECT_DOUBLE_EQ(Output(*pack, {0b1000}), 4);

  BvScopeStream* gaps = group->AddStream(L"g");
  gaps->AddPort(0 | (8u << 17), 0b1010, true, false);
  // Two gaps need two steps. 0b1010 moves down whole to 0b101; then bit 0 is kept and the rest
  // moves down again, which gives 0b11 = 3.
  const std::vector<Op> gapInputs = {
      {Op::LoadPort, 0, 0b1010}, {Op::PackDown, 1, 0}, {Op::PackDown, 1, 0b1}, {Op::Append, 2, 0}};
  EXPECT_EQ(gaps->Inputs(), gapInputs);
  EXPECT_DOUBLE_EQ(Output(*gaps, {0b1010}), 3);
}

TEST_F(StreamTest, WideAndShiftedPortsStayDefined) {
  // 32 bits: the 32-bit range computation gives a maximum of 0.
  BvScopeStream* wide = group->AddStream(L"w");
  wide->AddPort(0 | (32u << 17), 0xFFFFFFFF, false, false);
  EXPECT_EQ(wide->GetBitCount(), 32u);
  EXPECT_DOUBLE_EQ(wide->GetRangeMax(), 0);
  EXPECT_DOUBLE_EQ(Output(*wide, {0xFFFFFFFF}), 4294967295.0);
  // A second input appended past bit 31 adds nothing.
  wide->AddPort(1 | (8u << 17), 0xFF, false, false);
  EXPECT_DOUBLE_EQ(Output(*wide, {1, 0xFF}), 1);
  // A shift of 4 reads the port's high nibble.
  BvScopeStream* shifted = group->AddStream(L"s");
  // The shift sits from bit 24 up in the channel word, above the 7-bit width field: 0xB0 >> 4 =
  // 0xB.
  shifted->AddPort(0 | (4u << 17) | (4u << 24), 0xF, false, false);
  EXPECT_DOUBLE_EQ(Output(*shifted, {0xB0}), 0xB);
  // A width of 127 (the field's largest) takes the mask as it is.
  BvScopeStream* huge = group->AddStream(L"h");
  huge->AddPort(0 | (127u << 17), 0x5, false, false);
  EXPECT_DOUBLE_EQ(Output(*huge, {0xFF}), 5);
}

TEST_F(StreamTest, OutOfRangeChannelsAreIgnored) {
  BvScopeStream* s = group->AddStream(L"o");
  s->AddPort(4, 1, false, false);      // the chip has four ports
  s->AddPort(0xFFF, 1, false, false);
  s->AddAnalog(4, false);
  s->AddAnalog(0xFFF, false);
  // Custom values are numbered 0 to 31, one for each bit of the mask, so 32 is the first one
  // refused.
  s->AddCustom(32, false);
  EXPECT_TRUE(s->Inputs().empty());
  // One check for three masks: the OR is 0 only if none of the refused calls set a bit.
  EXPECT_EQ(s->GetPortMask() | s->GetAnalogMask() | s->GetCustomMask(), 0u);
  EXPECT_DOUBLE_EQ(Output(*s, {}), 0);  // no inputs: 0
}

TEST_F(StreamTest, AnalogueAndCustomInputsAddOrSubtract) {
  BvScopeStream* s = group->AddStream(L"v");
  s->AddAnalog(1, false);
  s->AddAnalog(2, true);
  s->AddCustom(5, false);
  EXPECT_EQ(s->GetAnalogMask(), 0b110u);
  EXPECT_EQ(group->GetCustomUsedMask(), 1u << 5);
  // Analogue inputs give the range a maximum of 1; adding a second and a third input does not
  // widen it.
  EXPECT_DOUBLE_EQ(s->GetRangeMax(), 1);
  uint32_t p[32] = {};
  float a[32] = {}, c[32] = {};
  a[1] = 0.75f;
  a[2] = 0.25f;
  c[5] = 0.125f;
  // The second input was added with its subtract flag: 0.75 - 0.25 + 0.125 = 0.625. These
  // fractions are exact in a float, so the comparison can be strict.
  EXPECT_DOUBLE_EQ(s->Compute(p, a, c, 0), 0.625);
  EXPECT_EQ(s->GetLineColor(), uint32_t(theAppOptions.CurrentPin9.Get()));
}

TEST_F(StreamTest, ThePortStreamsColourComesFromTheLastCharacterOfItsName) {
  const struct {
    const wchar_t* name;
    uint32_t color;
  } cases[] = {
      {L"clock3", uint32_t(theAppOptions.CurrentPin3.Get())},
      {L"data9", 255},
      {L"data", uint32_t(theAppOptions.CurrentPin0.Get())},
  };
  // A last character that is a digit picks that pin's colour, except that 9 gives the fixed value
  // 255. A name that ends in a letter falls back to pin 0.
  for (const auto& c : cases) {
    BvScopeStream* s = group->AddStream(c.name);
    s->AddPort(0 | (1u << 17), 1, false, false);
    EXPECT_EQ(s->GetLineColor(), c.color) << std::string(c.name, c.name + wcslen(c.name));
  }
}

TEST_F(StreamTest, TheRingKeepsThe512NewestSamplesOldestFirst) {
  BvScopeStream* s = group->AddStream(L"ring");
  // One push more than the ring holds: the value 0 is overwritten, and 1 to 512 remain.
  for (int i = 0; i < 513; ++i) s->Ring().Push(i);
  EXPECT_EQ(s->Ring().count, 512u);
  const std::vector<double> values = RingValues(*s);
  ASSERT_EQ(values.size(), 512u);
  EXPECT_EQ(values.front(), 1);
  EXPECT_EQ(values.back(), 512);
  for (size_t i = 1; i < values.size(); ++i) ASSERT_EQ(values[i], values[i - 1] + 1);

  s->Ring().Empty();
  s->Ring().Push(7);
  uint32_t n = 0;
  // The ring is read in two segments, the older first, because its content may wrap round the end
  // of the storage. With one sample the second segment has length 0.
  EXPECT_EQ(*s->GetRingSegment(true, n), 7);
  EXPECT_EQ(n, 1u);
  s->GetRingSegment(false, n);
  EXPECT_EQ(n, 0u);
}

TEST_F(StreamTest, BufferStreamsReadTheirBufferByTime) {
  BvScopeStream* s = group->AddStream(L"buf");
  EXPECT_FALSE(s->SetBufferFloats(nullptr, 0, 1, 0));  // a live stream has no buffer
  s->MakeBuffer(0, 0xFFFFFFFF);
  EXPECT_EQ(s->GetBufferSize(), BvScopeStream::kMaxBufferSamples);  // no more than positions can tell apart
  // Clears inputs and functions alike, so the stream can be made a buffer stream again with
  // another size.
  s->ClearOps(true, true);
  s->MakeBuffer(0, 4);
  EXPECT_DOUBLE_EQ(s->GetClockStep(), 1.0);  // 0 becomes 1
  const float values[] = {1, 2, 3, 4};
  ASSERT_TRUE(s->SetBufferFloats(values, 0, 1, 4));
  // Offset -4 is the first element, -1 the last; outside reads 0.
  const std::pair<int32_t, double> cases[] = {{-4, 1}, {-1, 4}, {-5, 0}, {0, 0}};
  for (auto [offset, expected] : cases) {
    // Starts at -1 so that an expected 0 shows that EvaluateOne wrote it.
    float out = -1;
    FloatOutput fo{&out, 0, 1};
    s->EvaluateOne(nullptr, nullptr, nullptr, offset, fo);
    EXPECT_EQ(out, expected) << offset;
  }
  // Evaluate walks the buffer by the step.
  PortCaches p;
  ValueCaches a, c;
  // Start offset -4, step 1, count 4: the offsets -4 to -1 visit each element once, and the return
  // value is the number of samples pushed.
  EXPECT_EQ(s->Evaluate(p, a, c, -4, 1, 4, s->Ring()), 4u);
  EXPECT_EQ(RingValues(*s), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(StreamTest, BufferIntsConvertByWidthAndSign) {
  BvScopeStream* s = group->AddStream(L"ints");
  s->MakeBuffer(1, 6);
  const int8_t bytes[] = {-1, 2};
  // The arguments after the data are signedness, width in bits, first index, index step and count.
  ASSERT_TRUE(s->SetBufferInts(bytes, true, 8, 0, 1, 2));
  // The byte -1 read as unsigned is 255, stored at index 2.
  ASSERT_TRUE(s->SetBufferInts(bytes, false, 8, 2, 1, 1));
  const int16_t words[] = {-300};
  ASSERT_TRUE(s->SetBufferInts(words, true, 16, 3, 1, 1));
  const uint32_t longs[] = {4000000000u};
  ASSERT_TRUE(s->SetBufferInts(longs, false, 32, 4, 1, 1));
  // 4000000000 has an exact float value, so it compares equal; index 5 was not written and is
  // still 0.
  EXPECT_EQ(s->Buffer(), (std::vector<float>{-1, 2, 255, -300, 4e9f, 0}));
  // Every other element from 1, then a negative first index writes nothing.
  const uint8_t ones[] = {9, 9, 9, 9};
  // First index 1 with step 2 targets 1, 3, 5 and 7. Index 7 lies past the six elements and is
  // dropped, and the call still answers true.
  ASSERT_TRUE(s->SetBufferInts(ones, false, 8, 1, 2, 4));
  ASSERT_TRUE(s->SetBufferInts(ones, false, 8, -1, 1, 4));
  EXPECT_EQ(s->Buffer(), (std::vector<float>{-1, 9, 255, 9, 4e9f, 9}));
  // An unknown width zeroes from the first index to the end, whatever the count.
  ASSERT_TRUE(s->SetBufferInts(ones, false, 24, 2, 1, 1));
  EXPECT_EQ(s->Buffer(), (std::vector<float>{-1, 9, 0, 0, 0, 0}));
}

TEST_F(StreamTest, RetiringQueuesTheStreamUntilTheIdlePurge) {
  BvScopeStream* s = group->AddStream(L"gone");
  EXPECT_TRUE(s->Retire());
  EXPECT_TRUE(s->Retire());  // queued once
  EXPECT_EQ(group->GetStreamCount(), 1);
  manager.PurgeRetired();
  EXPECT_EQ(group->GetStreamCount(), 0);

  // A stream without a group has no manager to queue it, so Retire answers false.
  BvScopeStream loose(nullptr);
  EXPECT_FALSE(loose.Retire());
}

}  // namespace
}  // namespace bvscope::testing
