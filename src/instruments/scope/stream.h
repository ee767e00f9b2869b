// A data recorder trace: an output value over simulation time, computed from
// a short list of inputs (bits of a chip port, an analogue channel, one of
// the 32 custom values of the stream's group, or a buffer a script writes)
// passed through a short list of arithmetic and bit functions. The ring
// keeps the 512 newest output samples of the sampling cycle; the overlay
// packets drawn over the trace live in the packet list.
//
// Streams belong to their group (group.h); everything here runs under the
// manager's lock, which the list and name changes take themselves and the
// evaluators, buffer writers and accessors expect their caller to hold.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "components/handles/wrappers.h"
#include "instruments/scope/packet.h"

namespace bvscope {

// One cached input sample; ports cache unsigned words, analogue and custom
// channels floats.
template <class T>
struct BvScopeCache {
  T value{};
};
template <class T>
using BvScopeCacheArray = std::vector<BvScopeCache<T>>;
// One array per channel; the channel number is the index.
using PortCaches = std::array<BvScopeCacheArray<uint32_t>, 32>;
using ValueCaches = std::array<BvScopeCacheArray<float>, 32>;

// The ring of the newest output samples.
struct BvScopeRing {
  double* data = nullptr;
  uint32_t capacity = 0;
  uint32_t count = 0;
  uint32_t head = 0;
  uint32_t write = 0;
  void Push(double v);
  void Empty() { count = head = write = 0; }
};

// Output values appended to a float array while there is room.
struct FloatOutput {
  float* data = nullptr;
  uint32_t written = 0;
  uint32_t capacity = 0;
  void Append(double v) {
    if (data && written < capacity) data[written++] = static_cast<float>(v);
  }
};

// The function codes (the recorder's "Op_" constants).
enum FunctionCode : uint32_t {
  Op_Bound = 1,
  Op_Scale = 2,
  Op_Xor = 3,
  Op_AndNot = 4,
  Op_And = 5,
  Op_Orr = 6,
  Op_Not = 7,
  Op_Add = 8,
  Op_Sub = 9,
  Op_Mul = 10,
  Op_Div = 11,
  Op_Pow = 12,
  Op_Neg = 13,
  Op_Recip = 14,
  Op_Sqrt = 15,
  Op_Ln = 16,
  Op_Ln2 = 17,
  Op_Cos = 18,
  Op_Sin = 19,
  Op_Tan = 20,
  Op_Int = 21,
};

// x as an unsigned 32-bit integer, truncated toward zero: a value within
// the signed 64-bit range keeps its low 32 bits (so -1 gives 0xFFFFFFFF and
// 2^32 + 5 gives 5), anything else (NaN, infinities, |x| >= 2^63) gives 0.
uint32_t ToU32(double x);

class BvScopeGroup;
class BvScopeManager;

class BvScopeStream : public bvcmp::WrappableObject {
 public:
  static constexpr bvcmp::HandleTag kHandleTag = bvcmp::HandleTag::ScopeStream;
  static constexpr uint32_t kRingCapacity = 512;
  static constexpr uint32_t kMaxBufferSamples = 1u << 24;

  struct LoadOp {
    enum Kind : uint32_t {
      LoadPort = 0,
      LoadAnalog = 1,
      LoadCustom = 2,
      LoadBuffer = 3,
      PackDown = 4,
      PackUp = 5,
      Append = 6,
      Add = 7,
      Subtract = 8,
      Merge = 9,
    };
    uint32_t kind = 0;
    uint32_t argument = 0;
    uint32_t mask = 0;
    bool operator==(const LoadOp&) const = default;
  };
  struct Function {
    uint32_t code = 0;
    double argument = 0;
  };

  explicit BvScopeStream(BvScopeGroup* group);
  ~BvScopeStream() override;

  // ---- lists and name (each takes the manager's lock) ----------------------------------
  void Rename(const std::wstring& name);
  void AddPort(uint32_t portArgument, uint32_t bitMask, bool pack, bool merge);
  void AddAnalog(uint32_t channel, bool subtract);
  void AddCustom(uint32_t channel, bool subtract);
  void AddOp(uint32_t code, double argument);
  void ClearOps(bool inputs, bool functions);
  void MakeBuffer(double clockStep, uint32_t samples);

  // ---- buffer streams ---------------------------------------------------------------------
  void SetClockStep(double clockStep);
  // Copy `count` source elements to buffer[first], buffer[first + step], ...
  // while the index stays inside the buffer; false for a live stream.
  bool SetBufferInts(const void* data, bool isSigned, uint32_t bitWidth, int32_t first, int32_t step,
                     uint32_t count);
  bool SetBufferFloats(const float* data, int32_t first, int32_t step, uint32_t count);
  bool SetBufferDoubles(const double* data, int32_t first, int32_t step, uint32_t count);

  // ---- evaluation (under the caller's lock) -----------------------------------------------
  // Output samples j = 0 .. count-1 from element j of each cache the inputs
  // name (a missing element reads 0); start and step place the buffer
  // position. Evaluate pushes into the ring and answers the count.
  uint32_t Evaluate(const PortCaches& ports, const ValueCaches& analogs, const ValueCaches& customs,
                    int32_t start, int32_t step, uint32_t count, BvScopeRing& ring) const;
  void EvaluateInto(const PortCaches& ports, const ValueCaches& analogs, const ValueCaches& customs,
                    int32_t start, int32_t step, uint32_t count, FloatOutput& out) const;
  // One output value from one sample per channel.
  void EvaluateOne(const uint32_t* ports, const float* analogs, const float* customs, int32_t start,
                   FloatOutput& out) const;
  // The output for one set of input values at buffer position p.
  double Compute(const uint32_t* ports, const float* analogs, const float* customs, float p) const;
  // The buffer position of a time offset from now, and the element there
  // (0 outside the buffer).
  float BufferPosition(int32_t offset) const { return BufferPosition(offset, BufferScale()); }
  float BufferPosition(int32_t offset, float scale) const {
    return static_cast<float>(offset) * scale + static_cast<float>(m_buffer.size());
  }
  // Buffer elements per time unit.
  float BufferScale() const { return static_cast<float>(m_clockStep == 0 ? 1.0 : 1.0 / m_clockStep); }
  float BufferAt(float p) const {
    return p >= 0 && p < static_cast<float>(m_buffer.size())
               ? m_buffer[std::min(static_cast<size_t>(p), m_buffer.size() - 1)]
               : 0.0f;
  }
  // Whether the output is the buffer's element as it is (the buffer the one
  // input, no function), so that a reader may take the element itself.
  bool IsPlainBuffer() const {
    return m_functions.empty() && m_inputs.size() == 1 && m_inputs[0].kind == LoadOp::LoadBuffer;
  }

  // The two contiguous parts of the ring: first, from the data start; then
  // the older part after the write index (empty until the ring is full).
  const double* GetRingSegment(bool first, uint32_t& length) const;
  BvScopeRing& Ring() { return m_ring; }
  const BvScopeRing& Ring() const { return m_ring; }

  // ---- packets --------------------------------------------------------------------------
  PacketList& Packets() { return m_packets; }
  const PacketList& Packets() const { return m_packets; }
  const std::string& GetPacketFmt(uint32_t& fore, uint32_t& back) const;
  void SetPacketFmt(const std::string& format, uint32_t fore, uint32_t back);
  uint32_t PacketBackColor() const { return m_packetBack; }
  uint32_t PacketForeColor() const { return m_packetFore; }

  // ---- calculation storage -----------------------------------------------------------------
  // What the frequency and amplitude calculations of the script keep per
  // stream between calls; the stream only holds it, with its first values.
  struct CalcScratch {
    static constexpr uint32_t kMostExtremes = 998;
    static constexpr uint32_t kWorkEntries = 1000;
    struct Extreme {
      uint32_t index = 0;  // the sample's place
      double value = 0;
    };
    uint8_t direction = 1;  // searching upwards first
    double low = 0;
    double high = 0;
    // The sample places of `low` and `high`, counted within the call that
    // found them.
    uint32_t lowIndex = 0;
    uint32_t highIndex = 0;
    std::array<Extreme, kMostExtremes> peaks{};
    std::array<Extreme, kMostExtremes> valleys{};
    uint32_t peakCount = 0;
    uint32_t valleyCount = 0;
    std::array<uint64_t, kWorkEntries> work{};
    // Set by the calculation, read by the trace's drawing; the first byte
    // starts at 0.
    std::array<uint8_t, 4> resultFlags{};
  };
  // The storage, made with its first values on first use (about 32 KB:
  // streams that no calculation reaches do without it). Under the caller's
  // lock.
  CalcScratch& Scratch();
  const CalcScratch* ScratchIfMade() const { return m_scratch.get(); }

  // ---- accessors --------------------------------------------------------------------------
  const std::wstring& GetName() const { return m_name; }
  double GetClockStep() const { return m_clockStep; }
  bool IsBuffer() const { return m_clockStep != 0; }
  uint32_t GetBufferSize() const { return static_cast<uint32_t>(m_buffer.size()); }
  const std::vector<float>& Buffer() const { return m_buffer; }
  uint32_t GetPortMask() const { return m_portMask; }
  uint32_t GetAnalogMask() const { return m_analogMask; }
  uint32_t GetCustomMask() const { return m_customMask; }
  uint32_t GetLineColor() const { return m_lineColor; }
  void SetLineColor(uint32_t color) { m_lineColor = color; }
  bool IsDecodable() const { return m_decodable; }
  void SetDecodable(bool on) { m_decodable = on; }
  double GetRangeMin() const { return m_rangeMin; }
  double GetRangeMax() const { return m_rangeMax; }
  uint32_t GetBitCount() const { return m_bitCount; }
  const std::vector<LoadOp>& Inputs() const { return m_inputs; }
  const std::vector<Function>& Functions() const { return m_functions; }
  BvScopeGroup* GetGroup() const { return m_group; }
  // The stream's own handle, made on first need.
  uint32_t Handle();

  // Queues the stream on its group's retired list (true); false without a
  // group, and the caller deletes it.
  bool Retire() override;

 private:
  friend class BvScopeGroup;
  BvScopeManager* Manager() const;
  double ApplyFunctions(double v) const;
  // The outputs of `count` rows of the caches from `start` by `step`, each
  // handed to `put` (one pass for the ring and the snapshot's output).
  template <class Put>
  void EvaluateRows(const PortCaches& ports, const ValueCaches& analogs, const ValueCaches& customs, int32_t start,
                    int32_t step, uint32_t count, Put&& put) const;

  std::wstring m_name;
  std::array<double, kRingCapacity> m_ringData{};
  BvScopeRing m_ring;
  BvScopeGroup* m_group;
  std::string m_packetFormat = "[%.2x]";
  uint32_t m_packetBack = 0x40FFE0A0;
  uint32_t m_packetFore = 0x000000C0;
  double m_clockStep = 0;
  std::vector<float> m_buffer;
  std::vector<LoadOp> m_inputs;
  std::vector<Function> m_functions;
  uint32_t m_analogMask = 0;
  uint32_t m_portMask = 0;
  uint32_t m_customMask = 0;
  PacketList m_packets;
  bool m_decodable = true;
  uint32_t m_lineColor;
  double m_rangeMin = 0;
  double m_rangeMax = 0;
  uint32_t m_bitCount = 0;
  std::unique_ptr<CalcScratch> m_scratch;
};

// The line colours of streams from the options CurrentPin0 to CurrentPin9
// (pin 0-9) and the group back colour from CurrentSkin (pin -1), each read
// once per process and then kept; the reloading form reads it again.
uint32_t ScopeColorOption(int pin);
uint32_t ReloadScopeColorOption(int pin);

}  // namespace bvscope
