/*
 * Converts interrupt pin masks between two bit numberings, the position in the port registers and
 * the pin's ident, using pinMap as the table. Pins whose position or ident lies outside the mask
 * buffer are skipped in both directions.
 */
#include "device/interrupt.h"

#include <algorithm>

namespace {

bool GetBit(const std::vector<uint8_t>& buf, int64_t bit) {
  return (buf[static_cast<size_t>(bit / 8)] >> (bit % 8)) & 1;
}

void SetBit(std::vector<uint8_t>& buf, int64_t bit) {
  buf[static_cast<size_t>(bit / 8)] |= uint8_t(1u << (bit % 8));
}

}  // namespace

// fallingMask takes its size from risingMask, which must therefore be declared before it. The max
// keeps a negative register size from turning into a huge unsigned one.
BvDeviceInterrupt::BvDeviceInterrupt()
    : risingMask(static_cast<size_t>(std::max(PortRef::GetRegisterBytes(), 0)) * kMaskPorts, 0),
      fallingMask(risingMask.size(), 0) {}

// Index 2, width 8, offset 0 and bit 3 give 2 * 8 + 3 = 19, which is bit 3 of byte 2.
int64_t BvDeviceInterrupt::PortBitOf(const MapPin& pin) const {
  int64_t pos =
      static_cast<int64_t>(pin.port.GetIndex()) * pin.port.GetWidth() + pin.port.GetOffset() + pin.bit;
  return pos >= 0 && pos < static_cast<int64_t>(GetMaskBufferSize()) * 8 ? pos : -1;
}

void BvDeviceInterrupt::Renumber(bool to_compact) {
  const int64_t bits = static_cast<int64_t>(GetMaskBufferSize()) * 8;
  for (std::vector<uint8_t>* mask : {&risingMask, &fallingMask}) {
    // A separate buffer is needed because source and target numbers overlap. Bits that no pin maps
    // are lost, so a round trip keeps mapped pins only.
    std::vector<uint8_t> out(mask->size(), 0);
    for (const MapPin& pin : pinMap) {
      int64_t port_bit = PortBitOf(pin);
      if (port_bit < 0 || pin.ident < 0 || pin.ident >= bits) continue;
      int64_t from = to_compact ? port_bit : pin.ident, to = to_compact ? pin.ident : port_bit;
      if (GetBit(*mask, from)) SetBit(out, to);
    }
    mask->swap(out);
  }
}

void BvDeviceInterrupt::BuildIocMasks() { Renumber(true); }

void BvDeviceInterrupt::SpreadIocMasks() { Renumber(false); }

void BvDeviceInterrupt::MapPinBits(const uint8_t* port_bits, size_t port_bytes,
                                   std::vector<uint8_t>& compact) const {
  compact.assign(GetMaskBufferSize(), 0);
  const int64_t bits = static_cast<int64_t>(GetMaskBufferSize()) * 8;
  for (const MapPin& pin : pinMap) {
    int64_t from = PortBitOf(pin);
    if (from < 0 || pin.ident < 0 || pin.ident >= bits || static_cast<size_t>(from / 8) >= port_bytes)
      continue;
    if ((port_bits[from / 8] >> (from % 8)) & 1) SetBit(compact, pin.ident);
  }
}

void CustomInterrupt::Reset() {
  custom = false;
  options.fill(0);
  timer = false;
  trigger = 3;
  prescale = postscale = rollover = -1;
  bitcount = 0;
  maskhi.fill(0xFF);
  masklo.fill(0xFF);
}
