/*
 * Turns a trace's recorded steps into output values. The Add methods and MakeBuffer append small
 * load and combine steps to the input list, and AddOp appends functions. Compute runs the inputs
 * for one sample and hands the sum to ApplyFunctions, while EvaluateRows repeats this over the
 * channel caches for either a ring or a float array. The channel masks are kept beside the list
 * and decide which caches a row loads, so a step whose mask bit is not set reads 0. Line colours
 * come from a cache shared by the whole process, which has its own lock.
 */
#include "instruments/scope/stream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "base/text/lengths.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "settings/options/appoptions.h"

namespace bvscope {

namespace {

// Shifts that read as the full-width operation would: a count of 32 or
// more moves every bit out.
uint32_t Shl(uint32_t v, uint32_t n) { return n < 32 ? v << n : 0; }
uint32_t Shr(uint32_t v, uint32_t n) { return n < 32 ? v >> n : 0; }

// The colour options, read once per process.
struct ColorCache {
  // Guards both arrays below; slots 0 to 9 belong to the pins and slot 10 to the skin colour.
  std::mutex lock;
  bool loaded[11] = {};
  uint32_t value[11] = {};
};
ColorCache& Colors() {
  static ColorCache cache;
  return cache;
}

AppOptionInt& ColorOption(int pin) {
  switch (pin) {
    case 0: return theAppOptions.CurrentPin0;
    case 1: return theAppOptions.CurrentPin1;
    case 2: return theAppOptions.CurrentPin2;
    case 3: return theAppOptions.CurrentPin3;
    case 4: return theAppOptions.CurrentPin4;
    case 5: return theAppOptions.CurrentPin5;
    case 6: return theAppOptions.CurrentPin6;
    case 7: return theAppOptions.CurrentPin7;
    case 8: return theAppOptions.CurrentPin8;
    case 9: return theAppOptions.CurrentPin9;
    default: return theAppOptions.CurrentSkin;
  }
}

// Has to agree with ColorOption: whatever falls to the default there must share slot 10 here, or
// two options would overwrite each other's cached value.
int ColorSlot(int pin) { return pin >= 0 && pin <= 9 ? pin : 10; }

// The ones of a mask gathered into the low bits: the pack-down inputs, and
// the number of ones.
uint32_t PackInputs(uint32_t mask, std::vector<BvScopeStream::LoadOp>& out) {
  // Each run of zeros becomes one PackDown step that closes the gap. For mask 0x1A (bits 1, 3 and
  // 4) the steps are shift 1 with keep mask 0, then shift 1 with keep mask 1, and the answer is 3.
  // An input of 0x1A then goes to 0x0D and on to 0x07.
  uint32_t n = 0;
  uint32_t bit = 0;
  while (bit < 32) {
    uint32_t zeros = 0;
    while (bit < 32 && !(mask & (1u << bit))) {
      ++zeros;
      ++bit;
    }
    if (bit >= 32) break;  // a run of zeros above the last one bit
    // The keep mask covers the n bits already packed. The shift is only this run's length, because
    // earlier steps have already moved the upper bits down, so the steps work only in this order.
    if (zeros > 0) out.push_back({BvScopeStream::LoadOp::PackDown, zeros, Shl(1, n) - 1});
    while (bit < 32 && (mask & (1u << bit))) {
      ++n;
      ++bit;
    }
  }
  return n;
}

}  // namespace

uint32_t ToU32(double x) {
  // The comparison is negated so that NaN, which fails every comparison, also takes this exit.
  if (!(std::fabs(x) < 9223372036854775808.0)) return 0;  // NaN, infinities, out of range
  // Goes through the signed type first, since converting a negative double straight to an unsigned
  // type is undefined.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

uint32_t ScopeColorOption(int pin) {
  ColorCache& c = Colors();
  const int slot = ColorSlot(pin);
  std::lock_guard hold(c.lock);
  if (!c.loaded[slot]) {
    c.value[slot] = static_cast<uint32_t>(ColorOption(pin).Get());
    c.loaded[slot] = true;
  }
  return c.value[slot];
}

// Replaces the cached value even when one is loaded. Streams copy their colour into m_lineColor,
// so existing ones keep the old colour until it is set again.
uint32_t ReloadScopeColorOption(int pin) {
  ColorCache& c = Colors();
  const int slot = ColorSlot(pin);
  AppOptionInt& option = ColorOption(pin);
  option.Load();
  std::lock_guard hold(c.lock);
  c.value[slot] = static_cast<uint32_t>(option.Get());
  c.loaded[slot] = true;
  return c.value[slot];
}

void BvScopeRing::Push(double v) {
  // Without storage a value is dropped; the capacity test also keeps the remainder below from
  // dividing by zero.
  if (!data || capacity == 0) return;
  if (count < capacity) ++count;
  data[write] = v;
  write = (write + 1) % capacity;
  if (write == head) head = (head + 1) % capacity;
}

BvScopeStream::BvScopeStream(BvScopeGroup* group) : m_group(group), m_lineColor(ScopeColorOption(8)) {
  m_ring.data = m_ringData.data();
  m_ring.capacity = kRingCapacity;
}

// The lock is taken by hand because there may be no manager. The packets go and the group forgets
// the stream inside one locked section, so nobody holding the lock meets a half-removed stream.
BvScopeStream::~BvScopeStream() {
  BvScopeManager* manager = Manager();
  if (manager) manager->Lock().Lock();
  m_packets.ClearPackets();
  if (m_group) m_group->Forget(this);
  if (manager) manager->Lock().Unlock();
  // The wrapper that owns the stream finds no object under the own handle
  // once it is freed, so it never deletes the stream a second time.
  HandleFree(ownHandle);
  ownHandle = 0;
}

BvScopeManager* BvScopeStream::Manager() const { return m_group ? m_group->GetManager() : nullptr; }

BvScopeStream::CalcScratch& BvScopeStream::Scratch() {
  if (!m_scratch) m_scratch = std::make_unique<CalcScratch>();
  return *m_scratch;
}

uint32_t BvScopeStream::Handle() {
  if (ownHandle == 0) ownHandle = HandleAlloc(this, kHandleTag);
  return ownHandle;
}

bool BvScopeStream::Retire() {
  if (!m_group) return false;
  m_group->QueueRetired(this);
  return true;
}

// The name is stored before the notice goes out, so a listener reading it gets the new one.
// AddPort takes the line colour from the name's last character when it runs, so a later rename
// leaves the colour alone.
void BvScopeStream::Rename(const std::wstring& name) {
  BvScopeManager* manager = Manager();
  if (manager) manager->Lock().Lock();
  m_name = name;
  const uint32_t handle = Handle();
  if (manager) {
    manager->Notify(kNoticeStreamNamed, handle);
    manager->Lock().Unlock();
  }
}

// The first argument packs the port index in bits 0 to 11, the field width in bits 17 to 23 and
// the shift from bit 24; the second is the field's mask before shifting. Port 2, width 4, shift 8
// and mask 0xF select bits 8 to 11 of port 2. The steps added are a load, any pack-downs, and one
// Append or Merge.
void BvScopeStream::AddPort(uint32_t a, uint32_t b, bool pack, bool merge) {
  BvScopeManager* manager = Manager();
  if (!manager) return;
  ScopedLock hold(manager->Lock());
  const uint32_t index = a & 0xFFF;
  if (index == 0xFFF || index >= manager->GetChip().ports) return;
  const uint32_t width = (a >> 17) & 0x7F;
  // The shift is kept in five bits of the input's argument.
  const uint32_t shift = (a >> 24) & 0x1F;
  // Reduced to five bits just as Compute reduces the port number, so the mask bit and the array
  // element it loads stay the same.
  m_portMask |= 1u << (index % 32);
  m_lineColor = 255;
  // An unnamed stream counts as digit 0 and gets the colour of pin 0; a result outside 0 to 7
  // leaves the 255 set above.
  const double digit = m_name.empty() ? 0.0 : ParseLengthText(std::wstring_view(m_name).substr(m_name.size() - 1));
  if (digit >= 0 && digit <= 7) m_lineColor = ScopeColorOption(static_cast<int>(digit));
  // A width of 32 or more keeps the whole mask, since shifting a 32-bit value that far is
  // undefined.
  const uint32_t bits = width < 32 ? (b & ((1u << width) - 1)) : b;
  m_inputs.push_back({LoadOp::LoadPort, index | (shift << 24), Shl(bits, shift)});
  uint32_t n = width;
  if (pack) n = PackInputs(bits, m_inputs);
  m_rangeMin = std::min(m_rangeMin, 0.0);
  LoadOp closing;
  // Merged fields all lie over bit 0, so the widest one counts; appended fields stack upwards, so
  // widths add up. Two 4-bit fields give 4 bits and a maximum of 15 when merged, 8 bits and 255
  // when appended.
  if (merge) {
    m_bitCount = std::max(m_bitCount, n);
    closing = {LoadOp::Merge, n, 0};
  } else {
    m_bitCount += n;
    closing = {LoadOp::Append, n, 0};
  }
  // In 32-bit arithmetic, as the range always was: 32 bits give 0.
  m_rangeMax = std::max(m_rangeMax, static_cast<double>(static_cast<uint32_t>((1u << (m_bitCount % 32)) - 1)));
  m_inputs.push_back(closing);
}

void BvScopeStream::AddAnalog(uint32_t c, bool subtract) {
  BvScopeManager* manager = Manager();
  if (!manager) return;
  ScopedLock hold(manager->Lock());
  const uint32_t index = c & 0xFFF;
  if (index == 0xFFF || c >= manager->GetChip().analogs || c >= 32) return;
  m_analogMask |= 1u << c;
  m_inputs.push_back({LoadOp::LoadAnalog, c, 0});
  m_rangeMin = std::min(m_rangeMin, 0.0);
  m_rangeMax = std::max(m_rangeMax, 1.0);
  m_inputs.push_back({subtract ? LoadOp::Subtract : LoadOp::Add, 0, 0});
}

void BvScopeStream::AddCustom(uint32_t c, bool subtract) {
  BvScopeManager* manager = Manager();
  if (!manager || c >= 32) return;
  ScopedLock hold(manager->Lock());
  m_lineColor = ScopeColorOption(9);
  m_customMask |= 1u << c;
  // The group is told as well, so its own mask covers the custom channels its streams use. A
  // manager was found through m_group, so the pointer cannot be null here.
  m_group->OrCustomMask(m_customMask);
  m_inputs.push_back({LoadOp::LoadCustom, c, 0});
  m_rangeMin = std::min(m_rangeMin, 0.0);
  m_rangeMax = std::max(m_rangeMax, 1.0);
  m_inputs.push_back({subtract ? LoadOp::Subtract : LoadOp::Add, 0, 0});
}

// Functions run in the order they are added. The code is not checked here; ApplyFunctions passes
// over one it doesn't know.
void BvScopeStream::AddOp(uint32_t code, double argument) {
  BvScopeManager* manager = Manager();
  if (manager) manager->Lock().Lock();
  m_functions.push_back({code, argument});
  if (manager) manager->Lock().Unlock();
}

// Empties only the lists: the channel masks, range, bit count, clock step and buffer contents
// stay.
void BvScopeStream::ClearOps(bool inputs, bool functions) {
  BvScopeManager* manager = Manager();
  if (manager) manager->Lock().Lock();
  if (inputs) m_inputs.clear();
  if (functions) m_functions.clear();
  if (manager) manager->Lock().Unlock();
}

void BvScopeStream::MakeBuffer(double clockStep, uint32_t samples) {
  BvScopeManager* manager = Manager();
  if (manager) manager->Lock().Lock();
  m_inputs.push_back({LoadOp::LoadBuffer, 0, 0});
  // A zero step becomes 1 because a nonzero clock step is what marks the stream as a buffer
  // stream.
  m_clockStep = clockStep == 0 ? 1.0 : clockStep;
  // Buffer positions are single-precision floats, which tell elements apart
  // up to 2^24: a larger buffer could not be read element by element, and
  // a macro's size is not allowed to claim memory without bound.
  m_buffer.assign(std::min(samples, kMaxBufferSamples), 0.0f);
  if (manager) manager->Lock().Unlock();
}

void BvScopeStream::SetClockStep(double clockStep) {
  if (!IsBuffer()) return;
  m_clockStep = clockStep == 0 ? 1.0 : clockStep;
}

namespace {

// The buffer walk of the buffer writers: index = first, first + step, ...
// while inside the buffer and fewer than count elements were taken.
template <class Get>
void WalkBuffer(std::vector<float>& buffer, int32_t first, int32_t step, uint32_t count, Get get) {
  // A step of 0 would write every source element to the same place.
  if (step == 0) step = 1;
  const int64_t size = static_cast<int64_t>(buffer.size());
  // Kept in 64 bits so that adding a 32-bit step near the end cannot overflow. With 10 elements,
  // first 8, step 1 and count 5, places 8 and 9 are written and the walk stops; a negative first
  // writes nothing.
  int64_t index = first;
  for (uint32_t taken = 0; index >= 0 && index < size && taken < count; ++taken, index += step)
    buffer[static_cast<size_t>(index)] = get(taken);
}

}  // namespace

bool BvScopeStream::SetBufferInts(const void* data, bool isSigned, uint32_t bitWidth, int32_t first, int32_t step,
                                  uint32_t count) {
  if (!IsBuffer()) return false;
  if (bitWidth != 8 && bitWidth != 16 && bitWidth != 32) {
    // An unsupported width zeroes the places from first to the buffer's end, ignoring both count
    // and data; this is why it comes before the null test.
    WalkBuffer(m_buffer, first, step, std::numeric_limits<uint32_t>::max(), [](uint32_t) { return 0.0f; });
    return true;
  }
  if (!data) return true;
  const auto* bytes = static_cast<const unsigned char*>(data);
  WalkBuffer(m_buffer, first, step, count, [&](uint32_t i) -> float {
    if (bitWidth == 8) return isSigned ? float(int8_t(bytes[i])) : float(bytes[i]);
    if (bitWidth == 16) {
      uint16_t v;
      // Copied bytewise, so the source needs no alignment.
      std::memcpy(&v, bytes + size_t(i) * 2, 2);
      return isSigned ? float(int16_t(v)) : float(v);
    }
    uint32_t v;
    std::memcpy(&v, bytes + size_t(i) * 4, 4);
    return isSigned ? float(int32_t(v)) : float(v);
  });
  return true;
}

bool BvScopeStream::SetBufferFloats(const float* data, int32_t first, int32_t step, uint32_t count) {
  if (!IsBuffer()) return false;
  if (data) WalkBuffer(m_buffer, first, step, count, [&](uint32_t i) { return data[i]; });
  return true;
}

bool BvScopeStream::SetBufferDoubles(const double* data, int32_t first, int32_t step, uint32_t count) {
  if (!IsBuffer()) return false;
  if (data) WalkBuffer(m_buffer, first, step, count, [&](uint32_t i) { return static_cast<float>(data[i]); });
  return true;
}

double BvScopeStream::ApplyFunctions(double v) const {
  for (const Function& f : m_functions) {
    const double a = f.argument;
    switch (f.code) {
      case Op_Bound:
        v = std::min(v, m_rangeMax);
        // The negated test also catches NaN, which passes through std::min unchanged and ends up
        // as the range minimum.
        if (!(v > m_rangeMin)) v = m_rangeMin;
        break;
      case Op_Scale: {
        const double span = m_rangeMax - m_rangeMin;
        const double d = v - m_rangeMin;
        // An empty range gives what the division by zero always gave: an
        // infinity of the value's sign, or NaN at the minimum itself.
        if (span != 0)
          v = d / span;
        else
          v = d == 0 || std::isnan(d) ? std::numeric_limits<double>::quiet_NaN()
                                      : std::copysign(std::numeric_limits<double>::infinity(), d);
        break;
      }
      // The bit functions take both sides through ToU32, so fractions are cut and negatives wrap:
      // 5.9 xor 3 gives 6. The result is a value from 0 to 2^32 - 1.
      case Op_Xor: v = ToU32(v) ^ ToU32(a); break;
      case Op_AndNot: v = ToU32(v) & ~ToU32(a); break;
      case Op_And: v = ToU32(v) & ToU32(a); break;
      case Op_Orr: v = ToU32(v) | ToU32(a); break;
      case Op_Not: v = static_cast<uint32_t>(~ToU32(v)); break;
      case Op_Add: v = v + a; break;
      case Op_Sub: v = v - a; break;
      case Op_Mul: v = v * a; break;
      // A zero divisor counts as 1 and leaves the value unchanged.
      case Op_Div: v = v / (a == 0 ? 1.0 : a); break;
      // Op_Pow leaves the value as it is: stored projects see it so.
      case Op_Pow: break;
      case Op_Neg: v = -v; break;
      case Op_Recip: v = v == 0 ? 1.0 : 1.0 / v; break;
      case Op_Sqrt: v = std::sqrt(v); break;
      case Op_Ln: v = std::log(v); break;
      case Op_Ln2: v = std::log(v) / 0.6931471805599453; break;
      case Op_Cos: v = std::cos(v); break;
      case Op_Sin: v = std::sin(v); break;
      case Op_Tan: v = std::tan(v); break;
      case Op_Int: v = ToU32(v); break;
      default: break;
    }
  }
  return v;
}

// Works like a small register machine: port steps fill and pack `bits`, analogue and custom loads
// fill `last`, and the combining steps fold either into `acc`. `position` is the bit where the
// next appended field starts. Two 4-bit fields holding 3 and 0xA give 3 + 0xA0 = 163.
double BvScopeStream::Compute(const uint32_t* ports, const float* analogs, const float* customs, float p) const {
  uint32_t bits = 0;
  uint32_t position = 0;
  double last = 0;
  double acc = 0;
  for (const LoadOp& op : m_inputs) {
    switch (op.kind) {
      case LoadOp::LoadPort:
        bits = Shr(ports[op.argument & 31] & op.mask, (op.argument >> 24) & 0x1F);
        break;
      case LoadOp::LoadAnalog: last = analogs[op.argument & 31]; break;
      case LoadOp::LoadCustom: last = customs[op.argument & 31]; break;
      // Sets the sum instead of adding to it, so inputs listed before the buffer have no effect on
      // the value.
      case LoadOp::LoadBuffer: acc = BufferAt(p); break;
      case LoadOp::PackDown: bits = (bits & op.mask) | Shr(bits & ~op.mask, op.argument); break;
      case LoadOp::PackUp: bits = (bits & op.mask) | (Shl(bits, op.argument) & ~op.mask); break;
      case LoadOp::Append:
        acc = acc + Shl(bits, position);
        position += op.argument;
        break;
      case LoadOp::Add: acc = acc + last; break;
      case LoadOp::Subtract: acc = acc - last; break;
      case LoadOp::Merge:
        // Drops the sum's fraction before combining. The field lands at bit 0 whatever `position`
        // is, which then moves only if this field is wider, so a later Append lies above both.
        acc = ToU32(acc) | bits;
        position = std::max(position, op.argument);
        break;
      default: break;
    }
  }
  return m_functions.empty() ? acc : ApplyFunctions(acc);
}

namespace {

// The buffer position of the first sample and its step.
void BufferPlace(double clockStep, size_t bufferSize, int32_t start, int32_t step, float& p, float& dp) {
  // Offset 0 falls just past the last element, so stored samples have negative offsets. With clock
  // step 2, 100 elements, start -20 and step 4, the first position is 90 and each row moves on by
  // 2.
  const float k = static_cast<float>(clockStep == 0 ? 1.0 : 1.0 / clockStep);
  p = static_cast<float>(start) * k + static_cast<float>(bufferSize);
  dp = static_cast<float>(step) * k;
}

// Element j of each channel's cache the inputs name, 0 past its end.
struct SampleRow {
  uint32_t ports[32] = {};
  float analogs[32] = {};
  float customs[32] = {};
  void Load(const PortCaches& p, const ValueCaches& a, const ValueCaches& c, uint32_t pm, uint32_t am, uint32_t cm,
            uint32_t j) {
    // Clearing the lowest set bit each round visits only the channels in use, and the loop test
    // keeps zero away from __builtin_ctz, which is undefined for it. The other elements keep their
    // initial 0.
    for (uint32_t m = pm; m; m &= m - 1) {
      const int i = __builtin_ctz(m);
      ports[i] = j < p[i].size() ? p[i][j].value : 0;
    }
    for (uint32_t m = am; m; m &= m - 1) {
      const int i = __builtin_ctz(m);
      analogs[i] = j < a[i].size() ? a[i][j].value : 0.0f;
    }
    for (uint32_t m = cm; m; m &= m - 1) {
      const int i = __builtin_ctz(m);
      customs[i] = j < c[i].size() ? c[i][j].value : 0.0f;
    }
  }
};

}  // namespace

template <class Put>
void BvScopeStream::EvaluateRows(const PortCaches& ports, const ValueCaches& analogs, const ValueCaches& customs,
                                 int32_t start, int32_t step, uint32_t count, Put&& put) const {
  // start and step move only the buffer position; the caches are read at row j whatever the step.
  float p, dp;
  BufferPlace(m_clockStep, m_buffer.size(), start, step, p, dp);
  SampleRow row;
  for (uint32_t j = 0; j < count; ++j) {
    row.Load(ports, analogs, customs, m_portMask, m_analogMask, m_customMask, j);
    put(Compute(row.ports, row.analogs, row.customs, p));
    p += dp;
  }
}

uint32_t BvScopeStream::Evaluate(const PortCaches& ports, const ValueCaches& analogs, const ValueCaches& customs,
                                 int32_t start, int32_t step, uint32_t count, BvScopeRing& ring) const {
  // A count above the ring's capacity leaves just the newest values in it.
  EvaluateRows(ports, analogs, customs, start, step, count, [&](double v) { ring.Push(v); });
  return count;
}

void BvScopeStream::EvaluateInto(const PortCaches& ports, const ValueCaches& analogs, const ValueCaches& customs,
                                 int32_t start, int32_t step, uint32_t count, FloatOutput& out) const {
  EvaluateRows(ports, analogs, customs, start, step, count, [&](double v) { out.Append(v); });
}

void BvScopeStream::EvaluateOne(const uint32_t* ports, const float* analogs, const float* customs, int32_t start,
                                FloatOutput& out) const {
  float p, dp;
  // Only one row is computed, so the step is 0 and dp goes unused.
  BufferPlace(m_clockStep, m_buffer.size(), start, 0, p, dp);
  out.Append(Compute(ports, analogs, customs, p));
}

// In time order the second part comes before the first. After 515 pushes write is 3: the first
// part holds the 3 newest samples and the second the 509 older ones. Right after push 512 the
// first part is empty and the second holds everything.
const double* BvScopeStream::GetRingSegment(bool first, uint32_t& length) const {
  if (first) {
    length = std::min(m_ring.write, m_ring.count);
    return m_ring.data;
  }
  length = m_ring.count == m_ring.capacity ? std::min(m_ring.capacity - m_ring.write, m_ring.count) : 0;
  return m_ring.data + m_ring.write;
}

// The reference is to the stream's own string, which SetPacketFmt overwrites, so copy it before
// letting the lock go.
const std::string& BvScopeStream::GetPacketFmt(uint32_t& fore, uint32_t& back) const {
  fore = m_packetFore;
  back = m_packetBack;
  return m_packetFormat;
}

void BvScopeStream::SetPacketFmt(const std::string& format, uint32_t fore, uint32_t back) {
  m_packetFormat = format;
  m_packetFore = fore;
  m_packetBack = back;
}

}  // namespace bvscope
