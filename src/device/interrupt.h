// The interrupts a target device offers (one record per
// "device.interrupts.interrupt" of its description) and the choices an
// interrupt icon keeps about one of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/portref.h"

class BvDeviceInterrupt {
 public:
  static constexpr int kMaxOptionTables = 8;
  static constexpr int kMaxOptionEntries = 128;
  // The mask buffers hold this many ports.
  static constexpr int kMaskPorts = 32;

  struct OptionEntry {
    std::wstring name;
    std::wstring value;  // kept as text
  };
  struct OptionTable {
    std::wstring name;
    std::vector<OptionEntry> entries;  // at most kMaxOptionEntries
  };
  // One pin of the interrupt: its port (whole-port reference), its bit, and
  // its position in the compact bit numbering of the interrupt.
  struct MapPin {
    PortRef port;
    int32_t bit = -1;
    int32_t ident = -1;
  };

  // Both masks sized for the current register width and zero-filled.
  BvDeviceInterrupt();

  std::wstring ident;
  std::wstring name;
  int32_t timerOverflow = 0;
  std::wstring globalCode;
  std::wstring handlerCode;
  std::wstring enableCode;
  std::wstring disableCode;
  int32_t optionTableCount = 0;
  // 1 + index of the table that plays each role, 0 = none.
  int32_t edgeTable = 0;
  int32_t prescaleTable = 0;
  int32_t bitCountTable = 0;
  int32_t postscaleTable = 0;
  int32_t rolloverTable = 0;
  std::array<OptionTable, kMaxOptionTables> optionTables;
  std::vector<MapPin> pinMap;
  // Interrupt-on-change bits in port numbering: port p, bit b at position
  // p * register bits + b (bit 0 = least significant bit of byte 0).
  std::vector<uint8_t> risingMask;
  std::vector<uint8_t> fallingMask;
  int32_t changeConfig = 0;
  int32_t extendedRange = 0;

  uint32_t GetMaskBufferSize() const { return static_cast<uint32_t>(risingMask.size()); }

  // Port numbering -> compact numbering (bit ident := the map pin's port
  // bit); bits no map pin names are dropped.
  void BuildIocMasks();
  // Compact numbering -> port numbering.
  void SpreadIocMasks();
  // The port-numbered bytes (at least the mask buffer size) gathered into
  // compact numbering.
  void MapPinBits(const uint8_t* port_bits, size_t port_bytes, std::vector<uint8_t>& compact) const;

  // The bit of a map pin in port numbering; -1 when it lies outside the
  // buffer.
  int64_t PortBitOf(const MapPin& pin) const;

 private:
  void Renumber(bool to_compact);
};

// An interrupt icon's choices. The icon and its dialogs give the texts, flag
// bytes, mode and index words their meaning.
struct CustomInterrupt {
  CustomInterrupt() { Reset(); }
  // Kind 0, flags 0, mode 3, indexes -1, the extra word 0, both selections
  // all ones; the texts stay.
  void Reset();

  int32_t kind = 0;
  std::array<std::wstring, 12> texts;
  std::array<uint8_t, 33> flags{};
  int32_t mode = 3;
  std::array<int32_t, 3> indexes{};
  int32_t extra = 0;
  // Pin selections in port numbering (32 ports of 32 bits).
  std::array<uint8_t, 128> rising{};
  std::array<uint8_t, 128> falling{};
};
