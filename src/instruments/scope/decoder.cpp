/*
 * Reads a stream's output as bits and cuts them into labelled packets. Positions are signed
 * offsets from now, so the main loop runs from a negative pos up towards 0. Each pass finds how
 * far to step, from the bit period or the nearest clock transition, reads one or more values, and
 * closes a packet once it has enough bits. Closing may move the next start to an edge or to where
 * a handler says, and events let the manager's lock go, so the streams are looked up again by
 * handle after each one.
 */
#include "instruments/scope/decoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "instruments/scope/group.h"
#include "instruments/scope/label.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/packetevents.h"

namespace bvscope {

namespace {

constexpr uint32_t kMaxValuesPerStep = 8192;
constexpr uint32_t kMaxPacketBits = 524288;

// Clamps before the cast, because converting an out-of-range double to an integer is undefined.
// -2.7 gives -2, 3e9 gives 2147483647 and NaN gives 0.
int32_t Trunc32(double x) {
  if (!(x == x)) return 0;
  return int32_t(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
}

}  // namespace

bool DecodePackets(BvScopeStream& stream, const DecodeRequest& r) {
  // Unsigned arithmetic refuses a start in a later high word as well: now 5 and start 4 give 1 and
  // pass, start 3 gives 2, and start 6 wraps to 0xFFFFFFFF.
  if (uint32_t(uint32_t(r.now >> 32) - uint32_t(r.start >> 32)) >= 2) return false;
  if (r.clockCount > 2) return false;
  for (uint32_t i = 0; i < r.clockCount; ++i)
    if (!r.clocks[i]) return false;
  if (!(r.period >= 0)) return false;  // negative or NaN
  if (r.clockCount == 0 && r.period == 0) return false;
  if (r.mask == 0) return false;

  BvScopeManager* manager = stream.GetGroup() ? stream.GetGroup()->GetManager() : nullptr;
  TimedLock* lock = manager ? &manager->Lock() : nullptr;
  if (lock) lock->Lock();
  struct Leave {
    TimedLock* lock;
    ~Leave() {
      if (lock) lock->Unlock();
    }
  } leave{lock};

  uint32_t flags = r.packetFlags;
  const bool stepDecoding = r.clockCount == 0;
  const bool resync = flags & (Packet_ResyncLoHi | Packet_ResyncHiLo | Packet_ResyncEv);
  uint32_t H = 1;
  // A whole-numbered period lets one Snapshot read many bits: period 100 and duration 1000 give H
  // = 10. A fractional period stays at one value a pass, as Snapshot steps in integers. With a
  // resync flag a pass reads at most one packet, because the place of the next one is not known
  // before this one ends.
  if (stepDecoding && r.period == std::trunc(r.period)) {
    const double whole = std::trunc(double(r.duration) / r.period);
    H = uint32_t(std::min<double>(whole, kMaxValuesPerStep));
    if (resync && r.bitsPerPacket < H) H = r.bitsPerPacket;
    if (H == 0) return false;
  }
  const uint32_t maxBits = std::min(r.bitsPerPacket, kMaxPacketBits);
  // Storing a bit also clears the byte after it, so there is room past the last byte used: with 16
  // bits, the last has P = 15 and touches bytes 1 and 2 of 4.
  std::vector<uint8_t> bitBytes(maxBits / 8 + 2, 0);
  uint32_t n = 0, P = 0;

  int32_t pos = int32_t(uint32_t(r.start) - uint32_t(r.now));
  int32_t packetStart = pos;
  double remaining = r.duration;
  const uint32_t owner = stream.GetGroup() ? stream.GetGroup()->GetOwner() : 0;
  const uint32_t handle = stream.Handle();
  uint32_t clockHandles[2] = {0, 0};
  // Taken before any event runs, so that stillThere can compare by handle without reading through
  // a clock pointer whose stream may be gone.
  for (uint32_t i = 0; i < r.clockCount; ++i) clockHandles[i] = r.clocks[i]->Handle();
  // A zero duration gets here only with clocks or a fractional period; with a whole period H was 0
  // and the request was refused.
  if (remaining == 0) return true;

  // After an event: whether everything the decode reads is still there.
  auto stillThere = [&]() {
    if (HandleToObject<BvScopeStream>(handle) != &stream) return false;
    for (uint32_t i = 0; i < r.clockCount; ++i)
      if (HandleToObject<BvScopeStream>(clockHandles[i]) != r.clocks[i]) return false;
    return true;
  };
  PacketList::iterator hint = stream.Packets().begin();
  std::vector<float> values(H);

  while (pos < 0) {
    const bool preStep = flags & Packet_PreStep;
    double step = preStep ? r.period : double(H) * r.period;
    bool haveStep = stepDecoding;
    if (!stepDecoding) {
      bool any = false;
      int32_t best = 0;
      for (uint32_t i = 0; i < r.clockCount; ++i) {
        bool found = false;
        const int32_t d = FindOutput(*r.clocks[i], r.histories, r.now, r.now + uint64_t(int64_t(pos)),
                                     Trunc32(remaining), 0.5f, r.searchFlags, &found);
        if (found && (!any || d < best)) {
          best = d;
          any = true;
        }
      }
      if (any) {
        // A clock met at once (a level search) still moves the decode on.
        step = best > 0 ? best : 1;
        haveStep = true;
      }
    }

    // This pass reads no value: it only moves pos and the packet's start on by one period or to
    // the next clock transition.
    if (preStep) {
      flags &= ~Packet_PreStep;
      packetStart = Trunc32(double(packetStart) + step);
    } else {
      FloatOutput out{values.data(), 0, H};
      if (stepDecoding) {
        // Bits are sampled in the middle of their period: with period 100 and pos -1000 the reads
        // are at -950, -850 and so on. With clocks the value is read at pos itself.
        const int32_t every = Trunc32(r.period);
        Snapshot(stream, r.histories, Trunc32(r.period * 0.5 + pos), every,
                 r.now + uint64_t(int64_t(pos) + Trunc32(r.period * 0.5)), H, out);
      } else {
        Snapshot(stream, r.histories, pos, 0, r.now + uint64_t(int64_t(pos)), 1, out);
      }
      const uint32_t got = out.written;
      for (uint32_t k = 0; k < got; ++k) {
        // n counts the bits that passed and P the bits kept. Mask 0x0E skips bit 0, keeps bits 1
        // to 3 and drops bits 4 to 31; from bit 32 on Packet_ExtOnes decides.
        const bool counts = n < 32 ? ((r.mask >> n) & 1) != 0 : (flags & Packet_ExtOnes) != 0;
        if (counts) {
          const uint8_t b = values[k] >= 0.5f ? 1 : 0;
          uint8_t& byte = bitBytes[P / 8];
          // The bits 1, 1, 0 give 0x03 with Packet_LSBF and 0x06 without. In the second case a
          // last byte that is not full keeps its bits at the low end.
          if (flags & Packet_LSBF)
            byte = uint8_t(byte | (b << (P % 8)));
          else
            byte = uint8_t((byte << 1) | b);
          bitBytes[P / 8 + 1] = 0;
          ++P;
        }
        ++n;
        bool finish = n >= maxBits;
        // With clocks, a pass that found no further transition closes the packet with the bits it
        // has so far.
        if (!finish && (flags & Packet_SyncStep) && k + 1 == got) finish = remaining == 0 || !haveStep;
        if (!finish) continue;

        // The packet is complete (or, with Packet_Partial, ends here).
        const bool whole = n >= maxBits;
        int32_t end = Trunc32(pos - 0.5);
        double U = std::trunc(remaining);
        if (stepDecoding && n > 0) {
          // Its bits are the bit periods from its own start on.
          const int32_t a = (packetStart - pos) + Trunc32(double(n) * r.period);
          // With pos -1000, period 100, ten values a pass and 8-bit packets, the first packet
          // gives a = 800, so end is -200 and 200 of the step is left. Adding end - pos back below
          // restores the full 1000 unless a resync has set step to 0.
          U -= a;
          end += a;
          step -= a;
        }
        bool eventResync = true;
        if (whole && (flags & (Packet_ResyncLoHi | Packet_ResyncHiLo))) {
          step = 0;
          uint32_t sf = 0;
          if (flags & Packet_ResyncLoHi) sf |= Find_LowHigh;
          if (flags & Packet_ResyncHiLo) sf |= Find_HighLow;
          bool any = false;
          int32_t d = 0;
          const uint32_t searched = stepDecoding ? 1 : r.clockCount;
          for (uint32_t i = 0; i < searched; ++i) {
            bool found = false;
            const BvScopeStream& s = stepDecoding ? stream : *r.clocks[i];
            const int32_t at = FindOutput(s, r.histories, r.now, r.now + uint64_t(int64_t(end)), Trunc32(U), 0.5f,
                                          sf, &found);
            if (found && (!any || at < d)) {
              d = at;
              any = true;
            }
          }
          if (any) {
            end += d;
            if (d < U)
              U -= d;
            else
              eventResync = false;
          } else {
            // No edge was found in what is left of the span. A positive end makes the check below
            // stop the decode after this packet.
            end = 1;
          }
        }
        if (eventResync && U > 0 && whole && (flags & Packet_ResyncEv)) {
          step = 0;
          if (owner) {
            ResyncPacketArgs args{handle, end, uint32_t(U), uint32_t(std::max(0.0, std::trunc(r.period))),
                                  stepDecoding ? 0u : clockHandles[0], flags};
            int32_t result;
            {
              LockLetGo free(lock);
              result = CurrentPacketEvents().ResyncPacket(owner, args);
            }
            // The handler ran without the lock and may have deleted the stream or a clock, so
            // nothing of them is touched before this check. A negative result ends the decode
            // after this packet.
            if (!stillThere()) return true;
            hint = stream.Packets().begin();
            end = result < 0 ? 1 : Trunc32(double(end) + result);
          }
        }
        step = double(end - pos) + step;
        // The next packet would start at now or later, or lie behind pos. A step of -1 leaves the
        // value loop and then the main loop, but the finished packet is still added.
        if (end >= 0 || std::trunc(step) < 0) step = -1;

        uint32_t d;
        if (stepDecoding) {
          d = uint32_t(Trunc32(double(n) * r.period));
        } else {
          // The last bit has no end of its own, so it gets the average bit length, or the step if
          // that is shorter. Eight bits from -100 to -30 give e = 70, a = 8 and d = 78. A step of
          // -1 turns into a huge unsigned number and so does not shorten it.
          const double e = double(pos) - double(packetStart);
          uint32_t a = uint32_t(Trunc32(e / double(n)));
          if (haveStep && uint32_t(Trunc32(step)) < a) a = uint32_t(Trunc32(step));
          d = uint32_t(Trunc32(e)) + a;
        }
        if (flags & Packet_Invert)
          for (uint32_t i = 0; i < (P + 7) / 8; ++i) bitBytes[i] = uint8_t(~bitBytes[i]);

        uint32_t fore, back;
        const std::string format = stream.GetPacketFmt(fore, back);
        std::string label;
        const bool keep = FormatPacketLabel(P, bitBytes.data(), format, handle, packetStart, d, owner, label, lock);
        // Formatting may raise an event with the lock let go, so the streams are looked up again
        // before the packet list is touched.
        if (!stillThere()) return true;
        if (keep) {
          BvScopePacket packet;
          packet.start = r.now + uint64_t(int64_t(packetStart));
          packet.end = packet.start + d;
          packet.duration = d;
          packet.label = std::move(label);
          packet.backColor = back;
          packet.foreColor = fore;
          packet.zoomFilter = r.zoomFilter;
          hint = stream.Packets().Insert(std::move(packet), hint);
        } else {
          hint = stream.Packets().begin();
        }
        // The next packet: the following bit period of this step, or the
        // place the step leads to.
        if (stepDecoding && k + 1 < got)
          packetStart = Trunc32(double(pos) + double(k + 1) * r.period);
        else
          packetStart = Trunc32(double(pos) + step);
        // Makes the next pass step on before it reads again.
        if (flags & Packet_SyncStep) flags |= Packet_PreStep;
        std::fill(bitBytes.begin(), bitBytes.end(), 0);
        n = P = 0;
        if (step < 0) break;
      }
    }

    if (step >= 0) {
      int32_t next = Trunc32(double(pos) + step);
      if (next <= pos) next = pos + 1;  // every pass moves on
      pos = next;
      remaining = step < remaining ? remaining - step : 0;
    } else {
      remaining = 0;
    }
    if (!haveStep || remaining == 0) break;
  }
  return true;
}

}  // namespace bvscope
