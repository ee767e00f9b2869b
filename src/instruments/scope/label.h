// The labels of decoded packets: a small printf-like format over the
// packet's bits. Conversions: b (binary), c (whole bytes as characters,
// last first), d (signed, sign-extended from the bit count), e (the owner
// component's "FmtPacket" text), s (bytes as a string), u, x and X; flags
// "+", "-", "0" and " ", a width and a precision (each at most 32). Any
// other letter stands for itself ("%%" gives "%"). Nothing of the format
// reaches a C formatting function.
#pragma once

#include <cstdint>
#include <string>

class TimedLock;

namespace bvscope {

// Appends the label of a packet of `bits` bits held in `bytes` (least
// significant byte first) to out. False when the owner's "FmtPacket"
// handler claimed the packet (no packet is added then); true otherwise.
// The event runs with `release` (the recorder's lock, when held) let go.
bool FormatPacketLabel(uint32_t bits, const uint8_t* bytes, const std::string& format, uint32_t stream,
                       int32_t startOffset, uint32_t duration, uint32_t owner, std::string& out,
                       TimedLock* release = nullptr);

}  // namespace bvscope
