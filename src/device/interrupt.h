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
  // Byte k of a mask; bytes past its end read as 0.
  static uint8_t MaskByte(const std::vector<uint8_t>& mask, size_t k) {
    return k < mask.size() ? mask[k] : 0;
  }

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

// An interrupt icon's choices: which interrupt (a source of the device
// description, or a custom one described by the user's code texts), the
// macro that handles it, and the timer and pin-change settings.
struct CustomInterrupt {
  static constexpr size_t kOptionCount = 8;
  static constexpr size_t kExtraTexts = 5;
  static constexpr size_t kMaskBytes = 128;

  // Empty texts, then the reset settings.
  CustomInterrupt() { Reset(); }
  // Not custom, every option 0, no timer, both edges, prescale, postscale
  // and rollover -1 (none or the device's own), bit count 0, every pin
  // selected; the texts stay.
  void Reset();

  // The interrupt's display name: the custom name or the source's.
  const std::wstring& DisplayName() const { return custom ? customName : name; }

  bool custom = false;
  std::wstring call;        // the handler macro
  std::wstring customName;  // the name of a custom interrupt
  // Further texts of a custom interrupt; never archived.
  std::array<std::wstring, kExtraTexts> customExtra;
  std::wstring customSetup;
  std::wstring customHandler;
  std::wstring customEnable;
  std::wstring customDisable;
  std::wstring name;  // the device's interrupt source
  // The chosen entry of each option table of the device interrupt.
  std::array<int32_t, kOptionCount> options{};
  bool timer = false;
  int32_t trigger = 3;  // pin-change edges: 1 rising, 2 falling, 3 both
  int32_t prescale = -1;
  int32_t postscale = -1;
  int32_t rollover = -1;
  int32_t bitcount = 0;
  // Pin selections in port numbering: bit j of byte k is pin
  // 8 * (k mod B) + j of port k div B (B bytes per register); maskhi for
  // rising edges, masklo for falling edges.
  std::array<uint8_t, kMaskBytes> maskhi{};
  std::array<uint8_t, kMaskBytes> masklo{};
};
