// Calculations.GetFrequencyArray and GetAmplitudeArray on buffer streams of
// a recorder: the worked sine wave, arrays of every element type, the
// detector state a buffer keeps between calls, and the results that have
// no meaning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "../../api/direct_calls.h"
#include "components/handles/handles.h"
#include "components/handles/wrappers.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"

namespace {

using apitest::Float;
using apitest::Handle;
using apitest::Perform;
using apitest::U32;
using bvscope::BvScopeStream;

constexpr const wchar_t* kFrequency = L"Calculations.GetFrequencyArray";
constexpr const wchar_t* kAmplitude = L"Calculations.GetAmplitudeArray";

BVE_Var Floats(const std::vector<float>& values) {
  BVE_Var v;
  v.InitBytes(bve::kTypeFloat, values.data(), uint32_t(values.size()));
  return v;
}

template <class T>
BVE_Var Array(uint32_t type, const std::vector<T>& values) {
  BVE_Var v;
  v.InitBytes(type, values.data(), uint32_t(values.size()));
  return v;
}

// Ten periods of a sine of amplitude 1 from 0, 100 samples a period.
std::vector<float> Sine() {
  std::vector<float> out(1000);
  for (size_t j = 0; j < out.size(); ++j) out[j] = float(std::sin(2 * std::numbers::pi * double(j) / 100.0));
  return out;
}

// 0, 1, 0, 1, ...: a peak every second sample.
std::vector<float> Square(size_t n) {
  std::vector<float> out(n);
  for (size_t j = 0; j < n; ++j) out[j] = float(j % 2);
  return out;
}

class CalcCalls : public ::testing::Test {
 protected:
  CalcCalls() {
    bvscope::SetCurrentScopeManager(&manager);
    group = manager.AddGroup(L"calc", 0);
  }
  ~CalcCalls() override { bvscope::SetCurrentScopeManager(nullptr); }

  BvScopeStream* NewBuffer() {
    BvScopeStream* s = group->AddStream(L"buffer");
    s->MakeBuffer(1.0, 16);
    return s;
  }
  // The call on a stream's handle with the values, Elements and the sixth
  // argument; ElemBase 0 and ElemStep 1.
  BVE_Var Run(const wchar_t* path, uint32_t stream, BVE_Var values, double sixth, uint32_t elements = 0xFFFFFFFF,
              uint32_t base = 0, uint32_t step = 1) {
    std::vector<BVE_Var> args;
    args.push_back(Handle(stream));
    args.push_back(U32(base));
    args.push_back(U32(step));
    args.push_back(std::move(values));
    args.push_back(U32(elements));
    args.push_back(Float(sixth));
    return Perform(path, args);
  }
  static double Result(const BVE_Var& v) {
    EXPECT_EQ(v.Type(), bve::kTypeFloat);
    return v.GetFloat(0, false);
  }

  bvcmp::KeepNewHandles keep_;
  bvscope::BvScopeManager manager;
  bvscope::BvScopeGroup* group = nullptr;
};

TEST_F(CalcCalls, ASineOfTenPeriodsGivesItsFrequencyAndAmplitude) {
  BvScopeStream* forFrequency = NewBuffer();
  EXPECT_NEAR(Result(Run(kFrequency, forFrequency->Handle(), Floats(Sine()), 0.001)), 10.0, 1e-4);
  const BvScopeStream::CalcScratch& s = forFrequency->Scratch();
  ASSERT_EQ(s.peakCount, 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(s.peaks[i].index, 25 + 100 * i) << i;

  BvScopeStream* forAmplitude = NewBuffer();
  EXPECT_NEAR(Result(Run(kAmplitude, forAmplitude->Handle(), Floats(Sine()), 5.0)), 10.0, 1e-4);
  EXPECT_EQ(forAmplitude->Scratch().peakCount, 10u);
  EXPECT_EQ(forAmplitude->Scratch().valleyCount, 10u);
}

// Every element type is read by its value, each element once: a byte array
// is not read four bytes at a time past its end.
TEST_F(CalcCalls, ValuesOfEveryElementTypeAreReadByValue) {
  const std::vector<float> square = Square(41);
  struct Case {
    const char* name;
    BVE_Var values;
  };
  std::vector<Case> cases;
  cases.push_back({"float", Floats(square)});
  cases.push_back({"u8", Array(bve::kTypeU8, std::vector<uint8_t>(square.begin(), square.end()))});
  cases.push_back({"s16", Array(bve::kTypeS16, std::vector<int16_t>(square.begin(), square.end()))});
  cases.push_back({"s32", Array(bve::kTypeS32, std::vector<int32_t>(square.begin(), square.end()))});
  cases.push_back({"u32", Array(bve::kTypeU32, std::vector<uint32_t>(square.begin(), square.end()))});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    BvScopeStream* a = NewBuffer();
    // Peaks two samples apart at 0.25 s a sample: 2 Hz.
    EXPECT_NEAR(Result(Run(kFrequency, a->Handle(), c.values, 0.25)), 2.0, 1e-6);
    EXPECT_EQ(a->Scratch().peakCount, 20u);
    BvScopeStream* b = NewBuffer();
    EXPECT_NEAR(Result(Run(kAmplitude, b->Handle(), c.values, 3.0)), 3.0, 1e-6);
  }
}

// Elements limits the samples; ElemBase and ElemStep change nothing.
TEST_F(CalcCalls, ElementsLimitsTheSamplesAndTheOtherArgumentsDoNot) {
  const double whole = Result(Run(kFrequency, NewBuffer()->Handle(), Floats(Sine()), 0.001));
  EXPECT_DOUBLE_EQ(Result(Run(kFrequency, NewBuffer()->Handle(), Floats(Sine()), 0.001, 0xFFFFFFFF, 7, 3)), whole);

  BvScopeStream* half = NewBuffer();
  Run(kFrequency, half->Handle(), Floats(Sine()), 0.001, 500);
  EXPECT_EQ(half->Scratch().peakCount, 5u);
}

// Too few peaks, or pairs, give 0 rather than a division by nothing.
TEST_F(CalcCalls, ResultsWithoutMeaningAreZero) {
  struct Case {
    const char* name;
    std::vector<float> values;
    double sixth;
  };
  std::vector<float> ripple(200);
  for (size_t j = 0; j < ripple.size(); ++j) ripple[j] = 0.5f + (j % 2 ? 0.009f : -0.009f);
  const Case cases[] = {
      {"no values", {}, 0.001},
      {"a ripple within the hysteresis", ripple, 0.001},
      {"one peak", {0, 1, 0}, 0.001},
      {"two peaks", {0, 1, 0, 1, 0}, 0.001},
      {"a zero interval", Square(20), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Result(Run(kFrequency, NewBuffer()->Handle(), Floats(c.values), c.sixth)), 0.0);
  }
  const Case pairs[] = {
      {"no values", {}, 5.0},
      {"a ripple within the hysteresis", ripple, 5.0},
      {"one pair", {0, 1, 0, 1}, 5.0},
  };
  for (const Case& c : pairs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Result(Run(kAmplitude, NewBuffer()->Handle(), Floats(c.values), c.sixth)), 0.0);
  }
  // Elements 0 reads nothing of a full array.
  EXPECT_EQ(Result(Run(kFrequency, NewBuffer()->Handle(), Floats(Sine()), 0.001, 0)), 0.0);
}

// Samples beyond +-1 count as +-1, also after the amplitude's scaling.
TEST_F(CalcCalls, SamplesAreClampedToPlusMinusOne) {
  const std::vector<float> wild = {0, 2.0f, -3.0f, 2.0f, -3.0f, 2.0f, -3.0f, 2.0f, -3.0f};
  BvScopeStream* f = NewBuffer();
  Run(kFrequency, f->Handle(), Floats(wild), 0.001);
  ASSERT_GE(f->Scratch().peakCount, 1u);
  EXPECT_EQ(f->Scratch().peaks[0].value, 1.0);
  EXPECT_EQ(f->Scratch().valleys[0].value, -1.0);
  // Peaks 1.0 and troughs -1.0: pairs of height 2.
  EXPECT_NEAR(Result(Run(kAmplitude, NewBuffer()->Handle(), Floats(wild), 1.0)), 2.0, 1e-6);
  // 0.5 scaled by 32768 / 32512.
  const std::vector<float> half = {0, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f};
  EXPECT_NEAR(Result(Run(kAmplitude, NewBuffer()->Handle(), Floats(half), 1.0)), 32768.0 / 32512.0, 1e-6);
}

// Direction and running extreme stay with the buffer: a peak that a call
// reached but did not see fall is recorded by the next call, with the index
// it had; the lists start afresh.
TEST_F(CalcCalls, TheDetectorContinuesOnTheSameBuffer) {
  BvScopeStream* s = NewBuffer();
  Run(kFrequency, s->Handle(), Floats({0.0f, 0.5f, 1.0f}), 0.001);
  EXPECT_EQ(s->Scratch().peakCount, 0u);
  EXPECT_EQ(s->Scratch().direction, 1);
  EXPECT_EQ(s->Scratch().high, 1.0);
  EXPECT_EQ(s->Scratch().highIndex, 2u);

  Run(kFrequency, s->Handle(), Floats({0.5f, 0.0f}), 0.001);
  ASSERT_EQ(s->Scratch().peakCount, 1u);
  EXPECT_EQ(s->Scratch().peaks[0].index, 2u);
  EXPECT_EQ(s->Scratch().peaks[0].value, 1.0);
  EXPECT_EQ(s->Scratch().direction, 0);
  EXPECT_EQ(s->Scratch().low, 0.0);

  // A new buffer starts rising from 0 and does not see that peak.
  BvScopeStream* fresh = NewBuffer();
  Run(kFrequency, fresh->Handle(), Floats({0.5f, 0.0f}), 0.001);
  EXPECT_EQ(fresh->Scratch().peaks[0].value, 0.5);
  EXPECT_EQ(fresh->Scratch().peaks[0].index, 0u);
}

// More turns than the lists keep: the counts stop at their bound and the
// result stays a number.
TEST_F(CalcCalls, ManyPeaksStopAtTheListsBound) {
  BvScopeStream* f = NewBuffer();
  const double frequency = Result(Run(kFrequency, f->Handle(), Floats(Square(5000)), 0.001));
  EXPECT_EQ(f->Scratch().peakCount, BvScopeStream::CalcScratch::kMostExtremes);
  EXPECT_TRUE(std::isfinite(frequency));
  EXPECT_GT(frequency, 0.0);
  BvScopeStream* a = NewBuffer();
  EXPECT_NEAR(Result(Run(kAmplitude, a->Handle(), Floats(Square(5000)), 1.0)), 1.0, 1e-6);
  EXPECT_EQ(a->Scratch().valleyCount, BvScopeStream::CalcScratch::kMostExtremes);
}

// A buffer's wrapper handle acts as its own handle; a live stream, a group
// and nothing leave the result void.
TEST_F(CalcCalls, OnlyABufferStreamIsMeasured) {
  BvScopeStream* s = NewBuffer();
  auto* wrapper = new BvHandleWrapperEx<BvScopeStream>(s);
  EXPECT_NEAR(Result(Run(kFrequency, wrapper->GetHandle(), Floats(Sine()), 0.001)), 10.0, 1e-4);

  BvScopeStream* live = group->AddStream(L"live");
  live->AddAnalog(0, false);
  const struct {
    const char* name;
    uint32_t handle;
  } refused[] = {{"a live stream", live->Handle()}, {"a group", group->Handle()}, {"no handle", 0}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    for (const wchar_t* path : {kFrequency, kAmplitude})
      EXPECT_EQ(Run(path, c.handle, Floats(Sine()), 1.0).Type(), bve::kTypeVoid);
  }
  // A buffer of a recorder that is not the document's is not reached.
  bvscope::SetCurrentScopeManager(nullptr);
  EXPECT_EQ(Run(kFrequency, s->Handle(), Floats(Sine()), 0.001).Type(), bve::kTypeVoid);
}

}  // namespace
