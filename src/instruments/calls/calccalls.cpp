// The calls of "Calculations": the frequency and the amplitude of a waveform
// held in a script array. Both run a peak and trough detector with a fixed
// hysteresis whose direction and running extremes live in a data recorder
// buffer stream, so that a waveform handed over in several calls on one
// buffer is detected as one; the recorded peaks and troughs start afresh
// with every call.
//
// The samples are read by value whatever the array's element type, never
// past the elements the argument designates. A result that has no meaning
// (fewer than three peaks, fewer than two peak and trough pairs, a zero
// interval) is 0.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "api/call.h"
#include "api/perform.h"
#include "components/handles/wrappers.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"

namespace bvapi {
namespace {

using bvscope::BvScopeStream;
using Scratch = BvScopeStream::CalcScratch;

// A turn is recorded once the value has left the running extreme by more
// than this.
constexpr double kHysteresis = 0.02;

TimedLock* RecorderLockOf(const Call&) {
  bvscope::BvScopeManager* manager = bvscope::CurrentScopeManager();
  return manager ? &manager->Lock() : nullptr;
}

// The component lock of the calling component first, then the recorder's:
// the order of the rest of the program.
constexpr Hold kCalcHold{&CallerTreeLock, &RecorderLockOf};

// The buffer stream argument i names (its wrapper's handle or its own), or
// null for anything else.
BvScopeStream* BufferArg(const Call& call, int32_t i) {
  BvScopeStream* stream = HandleToWrapped<BvScopeStream>(uint32_t(call.Unsigned(i)));
  if (!stream || !stream->IsBuffer()) return nullptr;
  bvscope::BvScopeManager* manager = bvscope::CurrentScopeManager();
  if (!manager || !manager->HasStream(stream)) return nullptr;
  return stream;
}

// -1 and below become -1, 1 and above (and what does not compare) 1.
float Clamp(float x) {
  if (!(x < 1.0f)) return 1.0f;
  if (!(x > -1.0f)) return -1.0f;
  return x;
}

// The peaks and troughs of one call's samples.
class Detector {
 public:
  explicit Detector(Scratch& state) : s_(state) {
    s_.peakCount = 0;
    s_.valleyCount = 0;
  }

  // Sample j. Answers true when it completed a peak, with the peak's place
  // in the list (the count before it) and its sample index.
  bool Step(uint32_t j, double x, uint32_t& position, uint32_t& index) {
    if (s_.direction != 0) {
      if (x > s_.high) {
        s_.high = x;
        s_.highIndex = j;
        return false;
      }
      if (!(std::fabs(s_.high - x) > kHysteresis)) return false;
      position = s_.peakCount;
      index = s_.highIndex;
      Record(s_.peaks, s_.peakCount, s_.highIndex, s_.high);
      s_.direction = 0;
      s_.low = x;
      s_.lowIndex = j;
      return true;
    }
    if (x < s_.low) {
      s_.low = x;
      s_.lowIndex = j;
      return false;
    }
    if (std::fabs(s_.low - x) > kHysteresis) {
      Record(s_.valleys, s_.valleyCount, s_.lowIndex, s_.low);
      s_.direction = 1;
      s_.high = x;
      s_.highIndex = j;
    }
    return false;
  }

  const Scratch& State() const { return s_; }

 private:
  // The list keeps its first kMostExtremes entries; later turns count no
  // further and are not kept.
  static void Record(std::array<Scratch::Extreme, Scratch::kMostExtremes>& list, uint32_t& count, uint32_t index,
                     double value) {
    if (count < Scratch::kMostExtremes) list[count] = {index, value};
    count = std::min<uint32_t>(count + 1, Scratch::kMostExtremes);
  }

  Scratch& s_;
};

// The samples of the Values argument (3) as floats, at most Elements (4) of
// them, each handed to `take` with its index.
template <class Take>
void ForEachSample(const Call& call, Take&& take) {
  const BVE_Cell* cell = call.Cell(3);
  if (!cell || !cell->var) return;
  const BVE_Var& values = *cell->var;
  const uint32_t stored = values.Buffer().Count();
  if (cell->index >= stored) return;
  uint64_t count = std::min<uint64_t>(cell->GetElementCount(), stored - cell->index);
  count = std::min<uint64_t>(count, uint32_t(call.Unsigned(4)));
  for (uint32_t j = 0; j < count; ++j) take(j, static_cast<float>(values.GetFloat(cell->index + j, false)));
}

float Finite(float x) { return std::isfinite(x) ? x : 0.0f; }

// (StreamH, ElemBase, ElemStep, Values, Elements, SampleInterval): the
// frequency in hertz from the mean spacing of the peaks after the first.
BVE_Var& FrequencyArray(const Call& call) {
  BvScopeStream* stream = BufferArg(call, 0);
  if (!stream) return call.ReturnVoid();
  const float interval = static_cast<float>(call.Float(5));
  Detector detector(stream->Scratch());
  float sum = 0;
  ForEachSample(call, [&](uint32_t j, float sample) {
    uint32_t position = 0, index = 0;
    if (!detector.Step(j, Clamp(sample), position, index) || position <= 1) return;
    // Past the list's end a peak is measured from the last one kept.
    const auto& peaks = detector.State().peaks;
    const uint32_t before = std::min<uint32_t>(position, Scratch::kMostExtremes) - 1;
    sum += static_cast<float>(int64_t(index) - int64_t(peaks[before].index));
  });
  const int32_t peaks = int32_t(detector.State().peakCount);
  if (peaks < 3) return call.ReturnFloat(0.0);
  const float period = (sum / static_cast<float>(peaks - 2)) * interval;
  return call.ReturnFloat(Finite(1.0f / period));
}

// (StreamH, ElemBase, ElemStep, Values, Elements, InputVoltageRange): the
// mean height of the peak and trough pairs after the first, times the range.
BVE_Var& AmplitudeArray(const Call& call) {
  BvScopeStream* stream = BufferArg(call, 0);
  if (!stream) return call.ReturnVoid();
  const float range = static_cast<float>(call.Float(5));
  Detector detector(stream->Scratch());
  ForEachSample(call, [&](uint32_t j, float sample) {
    uint32_t position = 0, index = 0;
    detector.Step(j, Clamp(sample * 32768.0f / 32512.0f), position, index);
  });
  const Scratch& s = detector.State();
  const int32_t k = int32_t(std::min(s.peakCount, s.valleyCount)) - 1;
  if (k <= 0) return call.ReturnFloat(0.0);
  float sum = 0;
  for (int32_t i = 1; i <= k; ++i) sum += static_cast<float>(s.peaks[i].value - s.valleys[i].value);
  return call.ReturnFloat(Finite(range * (sum / static_cast<float>(k))));
}

const PerformRegistrar kCalls{kCalcHold, {
    {"Api_Scope_Calculations_FrequencyArray", &FrequencyArray},
    {"Api_Scope_Calculations_AmplitudeArray", &AmplitudeArray},
}};

}  // namespace
}  // namespace bvapi
