/*
 * Works out a stream's output at past times from the recorded changes of its ports, analogue
 * channels and custom values. SeekCursor places a cursor in one channel's blocks of records and
 * AdvanceCursor walks it. Snapshot uses cursors to sample at equal steps, and FindOutput moves
 * them from change to change, or by buffer element, while OutputScan judges each point. FindPeriod
 * repeats FindOutput. Where both are taken, the manager's lock comes before the history locks, and
 * cursors are usable only while their history lock is held.
 */
#include "instruments/scope/history.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"

namespace bvscope {

namespace {

using Record = ChipStateTable::Record;

// Null for a block or index that is not there, so callers can probe the first entry of an empty
// history.
const Record* Entry(const BvHistoryCursor& c, int32_t block, uint32_t index) {
  uint32_t used = 0;
  const Record* records = c.history->Block(c.channel, uint32_t(block), used);
  return records && index < used ? &records[index] : nullptr;
}

// The entry after / before the cursor's, crossing blocks; false at the end.
bool NextEntry(const BvHistoryCursor& c, int32_t& block, uint32_t& index) {
  // The cursor itself stays where it is; the position found goes out through block and index, and
  // the caller decides whether to move there. Empty blocks are skipped.
  uint32_t used = 0;
  c.history->Block(c.channel, uint32_t(c.block), used);
  if (c.index + 1 < used) {
    block = c.block;
    index = c.index + 1;
    return true;
  }
  for (uint32_t b = uint32_t(c.block) + 1; b < c.history->BlockCount(c.channel); ++b) {
    c.history->Block(c.channel, b, used);
    if (used > 0) {
      block = int32_t(b);
      index = 0;
      return true;
    }
  }
  return false;
}

bool PrevEntry(const BvHistoryCursor& c, int32_t& block, uint32_t& index) {
  if (c.index > 0) {
    block = c.block;
    index = c.index - 1;
    return true;
  }
  for (int32_t b = c.block - 1; b >= 0; --b) {
    uint32_t used = 0;
    c.history->Block(c.channel, uint32_t(b), used);
    if (used > 0) {
      block = b;
      index = used - 1;
      return true;
    }
  }
  return false;
}

uint64_t FirstTime(const ChipStateTable::HistoryLock& h, uint32_t channel, uint32_t block) {
  uint32_t used = 0;
  const Record* r = h.Block(channel, block, used);
  // An empty block reads as the latest possible time, so the binary search in SeekCursor counts it
  // as lying after the time sought.
  return used ? r[0].time : std::numeric_limits<uint64_t>::max();
}

// Analogue and custom records hold the bits of a float in their 32-bit value: 0x3F800000 reads as
// 1.0.
float AsFloat(uint32_t v) { return std::bit_cast<float>(v); }

// The histories of a stream's inputs held for a computation, in one order
// (ports, analogue channels, custom values) wherever several are held.
struct HeldHistories {
  std::optional<ChipStateTable::HistoryLock> ports, analogs, customs;
  HeldHistories(const BvScopeStream& s, InputHistories in) {
    // Only the histories the stream reads are locked, so an optional may be dereferenced only
    // where the matching mask is not 0.
    if (s.GetPortMask()) ports.emplace(in.ports);
    if (s.GetAnalogMask()) analogs.emplace(in.analogs);
    if (s.GetCustomMask()) customs.emplace(s.GetGroup() ? &s.GetGroup()->CustomHistory() : nullptr);
  }
};

// The manager's lock for the stream's computation, when it has one.
struct ManagerHold {
  TimedLock* lock = nullptr;
  explicit ManagerHold(const BvScopeStream& s) {
    if (s.GetGroup() && s.GetGroup()->GetManager()) {
      lock = &s.GetGroup()->GetManager()->Lock();
      lock->Lock();
    }
  }
  ~ManagerHold() {
    if (lock) lock->Unlock();
  }
  ManagerHold(const ManagerHold&) = delete;
  ManagerHold& operator=(const ManagerHold&) = delete;
};

}  // namespace

// Finds the entry in force at the time: the last one at or before it. A time before the first
// entry leaves the cursor without data, or with clamp places it before the start, from where a
// forward walk can still reach the first entry.
BvHistoryCursor SeekCursor(const ChipStateTable::HistoryLock& history, uint32_t channel, uint64_t time, bool clamp) {
  BvHistoryCursor c;
  c.time = time;
  c.channel = channel & 0xFFF;
  c.history = &history;
  const uint32_t blocks = history.BlockCount(c.channel);
  if (blocks == 0) return c;
  // The last block whose first entry is at or before the time.
  uint32_t lo = 0, hi = blocks;
  // Ends with lo as the number of blocks that start at or before the time. With starts 0, 100 and
  // 200 and time 150, lo goes 0, 2 and stays there as hi drops to 2, so block 1 is taken.
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (FirstTime(history, c.channel, mid) <= time)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) {
    if (clamp) {
      c.block = 0;
      c.beforeStart = true;
    }
    return c;
  }
  uint32_t used = 0;
  const Record* r = history.Block(c.channel, lo - 1, used);
  const Record* at = std::upper_bound(r, r + used, time, [](uint64_t t, const Record& e) { return t < e.time; });
  c.block = int32_t(lo - 1);
  // The block starts at or before the time, so upper_bound lies past its first entry and taking 1
  // off stays in range. Entries at 100, 140 and 160 with time 150 give index 1. Of several entries
  // with the same time the last counts.
  c.index = uint32_t(at - r) - 1;
  c.value = r[c.index].value;
  return c;
}

// Moves the cursor by delta and returns the value from before the move, so one call both reads the
// current point and goes to the next. With entry A at 10 and B at 20, a cursor at 12 moved by 10
// returns A and then holds B.
uint32_t AdvanceCursor(BvHistoryCursor& c, int64_t delta) {
  const uint32_t before = c.value;
  if (!c.HasData()) return 0;
  c.time += uint64_t(delta);
  int32_t b;
  uint32_t i;
  if (delta > 0) {
    if (c.beforeStart) {
      const Record* first = Entry(c, 0, 0);
      // The first entry is still ahead: the time has moved, but the cursor stays before the start.
      if (!first || first->time > c.time) return before;
      c.beforeStart = false;
      c.block = 0;
      c.index = 0;
    }
    while (NextEntry(c, b, i) && Entry(c, b, i)->time <= c.time) {
      c.block = b;
      c.index = i;
    }
  } else if (delta < 0 && !c.beforeStart) {
    while (Entry(c, c.block, c.index)->time > c.time) {
      if (!PrevEntry(c, b, i)) {
        // Walked back past the first entry. The cursor keeps block 0, so it still counts as having
        // data, reads 0, and can come forward again.
        c.beforeStart = true;
        c.block = 0;
        c.index = 0;
        break;
      }
      c.block = b;
      c.index = i;
    }
  }
  c.value = c.beforeStart ? 0 : Entry(c, c.block, c.index)->value;
  return before;
}

// Gives the time of the nearest change in the given direction; false, with time untouched, when
// there is none. Backwards, a cursor at 130 on an entry of 100 answers 100, and only a cursor
// exactly at 100 looks at the entry before.
bool AdjacentEntryTime(const BvHistoryCursor& c, int direction, uint64_t& time) {
  if (!c.HasData()) return false;
  int32_t b;
  uint32_t i;
  if (direction < 0) {
    if (c.beforeStart) return false;
    const Record* e = Entry(c, c.block, c.index);
    if (e->time != c.time) {
      time = e->time;
      return true;
    }
    if (!PrevEntry(c, b, i)) return false;
    time = Entry(c, b, i)->time;
    return true;
  }
  if (c.beforeStart) {
    const Record* first = Entry(c, 0, 0);
    if (!first) return false;
    time = first->time;
    return true;
  }
  if (!NextEntry(c, b, i)) return false;
  time = Entry(c, b, i)->time;
  return true;
}

void Snapshot(const BvScopeStream& stream, InputHistories inputs, int32_t bufferOffset, int32_t step,
              uint64_t start, uint32_t count, FloatOutput& out) {
  // Values past the output's room are dropped: no cache is made for them.
  count = std::min(count, out.data && out.capacity > out.written ? out.capacity - out.written : 0u);
  if (count == 0) return;
  PortCaches ports;
  ValueCaches analogs, customs;
  {
    // The history locks are held only while the caches are filled; the evaluation below works on
    // the copies.
    HeldHistories held(stream, inputs);
    auto fill = [&](const ChipStateTable::HistoryLock& h, uint32_t channel, auto& cache, auto convert) {
      cache.resize(count);
      // The clamp lets a start before the first entry still pick up the entries that the later
      // steps reach. A step of 0 repeats the same point.
      BvHistoryCursor c = SeekCursor(h, channel, start, true);
      for (uint32_t i = 0; i < count; ++i) cache[i].value = convert(AdvanceCursor(c, step));
    };
    // The loops take the lowest set bit each time and clear it. They use the same masks that
    // decided which histories were locked, so each optional read here holds one.
    for (uint32_t m = stream.GetPortMask(); m; m &= m - 1)
      fill(*held.ports, uint32_t(std::countr_zero(m)), ports[size_t(std::countr_zero(m))], [](uint32_t v) { return v; });
    for (uint32_t m = stream.GetAnalogMask(); m; m &= m - 1)
      fill(*held.analogs, uint32_t(std::countr_zero(m)), analogs[size_t(std::countr_zero(m))], AsFloat);
    for (uint32_t m = stream.GetCustomMask(); m; m &= m - 1)
      fill(*held.customs, uint32_t(std::countr_zero(m)), customs[size_t(std::countr_zero(m))], AsFloat);
  }
  stream.EvaluateInto(ports, analogs, customs, bufferOffset, step, count, out);
}

namespace {

// The output search's judgement of each point in turn: the extremes and
// the comparison with the target. Take answers true when the search ends
// at the point (a match, or a peak found).
struct OutputScan {
  // A copy of the caller's flags, because Extremes takes Find_MinMaxEnd out of it during the scan.
  uint32_t f;
  float target;
  int dir;
  uint32_t points = 0;
  double maxV = 0, minV = 0;
  int64_t maxOff = 0, minOff = 0;
  bool rose = false, fell = false;
  int prevLevel = 0;
  int64_t prevOff = 0;
  bool matched = false;
  int64_t matchOff = 0;

  [[gnu::always_inline]] bool Take(float v, int64_t off) {
    bool stop = false;
    if (f & (Find_Max | Find_Min)) stop = Extremes(v, off);
    // The levels are flag bits themselves, so they can be tested against f directly: with target
    // 0.5, a value of 0.2 gives 1, 0.5 gives 2 and 1.0 gives 4. A crossing needs neighbouring
    // points on opposite sides; 1.0, 0.5, 0.0 goes 4, 2, 1 and counts as none.
    const int level = v < target ? 1 : v == target ? 2 : 4;
    int m = level;
    if (points > 0) {
      // In time order: the earlier point first.
      const int earlier = dir > 0 ? prevLevel : level;
      const int later = dir > 0 ? level : prevLevel;
      if (earlier == 4 && later == 1) m |= Find_HighLow;
      if (earlier == 1 && later == 4) m |= Find_LowHigh;
    }
    if (!stop && (uint32_t(m) & f & 0x1F)) {
      matched = true;
      // Searching backwards, a crossing lies at the later of the two points,
      // where the output took its new side.
      const bool byLevel = (uint32_t(level) & f) != 0;
      // Going back from a point at -10 with level 4 to one at -20 with level 1 is a rise in time
      // order, and the match is put at -10.
      matchOff = dir < 0 && !byLevel ? prevOff : off;
      return true;
    }
    prevLevel = level;
    prevOff = off;
    ++points;
    return stop;
  }

  // Keeps the highest and lowest value so far with their offsets, and answers true once a peak or
  // trough asked for with Find_Peak is behind. It relies on points still being the count before
  // this point, so Take calls it first.
  [[gnu::noinline]] bool Extremes(float v, int64_t off) {
    bool stop = false;
    if (f & Find_Max) {
      if (points == 0 || v > maxV || (v == maxV && (f & Find_MinMaxEnd))) {
        maxOff = off;
        maxV = v;
        if (points > 0) rose = true;
      } else {
        // Once the value has risen and then failed to rise, later points equal to the maximum no
        // longer move its offset.
        if (rose) f &= ~Find_MinMaxEnd;
        if (f & Find_Peak) {
          if (rose) {
            stop = true;
          } else {
            // The output has not risen yet, so the start does not count as a peak and the maximum
            // begins again here. For 5, 3, 4, 7, 6 the maximum drops to 3, climbs to 7, and the 6
            // ends the search with 7.
            maxOff = off;
            maxV = v;
          }
        }
      }
    }
    if (f & Find_Min) {
      if (points == 0 || v < minV || (v == minV && (f & Find_MinMaxEnd))) {
        minOff = off;
        minV = v;
        if (points > 0) fell = true;
      } else {
        if (fell) f &= ~Find_MinMaxEnd;
        if (f & Find_Peak) {
          if (fell) {
            stop = true;
          } else {
            minOff = off;
            minV = v;
          }
        }
      }
    }
    return stop;
  }
};

}  // namespace

// Walks from start in the direction of span's sign and returns the offset from start of the first
// match or of the extreme asked for. It returns 0 for no match too, so only found tells that from
// a match at the start itself. The start point is judged even when the span is 0.
int32_t FindOutput(const BvScopeStream& stream, InputHistories inputs, uint64_t now, uint64_t start, int32_t span,
                   float target, uint32_t flags, bool* found, float* value) {
  ManagerHold lock(stream);
  const int32_t G = int32_t(uint32_t(start) - uint32_t(now));
  const bool buffer = stream.IsBuffer();
  const double clockStep = stream.GetClockStep();
  const double B = double(stream.GetBufferSize()) * clockStep;
  const int dir = span < 0 ? -1 : 1;
  int64_t len = span < 0 ? -int64_t(span) : int64_t(span);
  if (buffer) {
    if (dir < 0) {
      // len - G is how far before now the search would end. With G = -100, a buffer reaching back
      // 1000 and a clock step of 10, a length of 5000 is cut to 910, one step beyond the buffer's
      // oldest element.
      if (double(len) - G < 0)
        len = 0;
      else if (double(len) - G > B)
        len = int64_t(G + B + clockStep);
    } else if (G >= 0) {
      len = 0;
    } else {
      // Up to one clock step past now, and never more than was asked.
      len = std::min<int64_t>(len, int64_t(clockStep - G));
    }
    len = std::max<int64_t>(len, 0);
  }

  struct Channel {
    int kind;  // 0 port, 1 analogue, 2 custom
    uint32_t index;
    BvHistoryCursor cursor;
    bool active;
  };
  HeldHistories held(stream, inputs);
  std::vector<Channel> channels;
  uint32_t portValues[32] = {};
  float analogValues[32] = {}, customValues[32] = {};
  auto add = [&](int kind, uint32_t mask, const std::optional<ChipStateTable::HistoryLock>& h) {
    for (uint32_t m = mask; m; m &= m - 1) {
      const uint32_t i = uint32_t(std::countr_zero(m));
      // Forwards, a channel whose first entry lies after the start still takes part. Backwards it
      // has nothing to give, so it is left out and its value stays 0.
      BvHistoryCursor c = SeekCursor(*h, i, start, dir > 0);
      if (c.HasData()) channels.push_back({kind, i, c, true});
    }
  };
  add(0, stream.GetPortMask(), held.ports);
  add(1, stream.GetAnalogMask(), held.analogs);
  add(2, stream.GetCustomMask(), held.customs);

  if (channels.empty() && !buffer) {
    const bool extreme = (flags & (Find_Min | Find_Max)) != 0;
    // With no recorded input the output is not evaluated: a minimum or maximum is reported as 0 at
    // the start, and other searches find nothing.
    if (found) *found = extreme;
    if (value) *value = 0;
    return 0;
  }

  OutputScan scan{flags, target, dir};
  uint64_t current = start;
  // The search stays within one high word of now and within its span.
  auto nearNow = [&](uint64_t at) {
    const uint32_t hiNow = uint32_t(now >> 32), hiAt = uint32_t(at >> 32);
    return hiAt == hiNow || hiAt == hiNow + 1 || hiAt + 1 == hiNow;
  };
  auto inReach = [&](uint64_t at) {
    const int64_t moved = int64_t(at - start);
    return (moved < 0 ? -moved : moved) < len && nearNow(at);
  };
  if (buffer && channels.empty()) {
    // A buffer stream alone: one point per buffer element, its checks in
    // integers. Forwards the search goes on while the next point still lies
    // in the buffer (less than B before now).
    int64_t delta = dir * int64_t(clockStep);
    // A clock step below 1 would truncate to no movement, so the search moves at least one clock
    // at a time.
    if (delta == 0) delta = dir;
    const uint64_t step = uint64_t(delta < 0 ? -delta : delta);
    // Rounding up keeps the integer test equal to the one against B: for B = 99.5, 99 passes and
    // 100 does not. The cap of 2^32 lies above each 32-bit distance. A next point beyond now wraps
    // to a large distance, which ends the search unless the buffer is nearly that long.
    const uint64_t reach = uint64_t(std::min(std::ceil(B), 4294967296.0));
    const float scale = stream.BufferScale();
    auto walk = [&](auto valueAt) {
      uint64_t moved = 0;
      for (;;) {
        const uint64_t next = current + uint64_t(delta);
        const bool more = dir > 0 ? uint64_t(uint32_t(now - next)) < reach : current < now;
        if (scan.Take(valueAt(stream.BufferPosition(int32_t(current - now), scale)), int64_t(current - start)) || !more)
          break;
        current = next;
        moved += step;
        if (moved >= uint64_t(len) || !nearNow(current)) break;
      }
    };
    if (stream.IsPlainBuffer())
      walk([&](float p) { return stream.BufferAt(p); });
    else
      walk([&](float p) { return static_cast<float>(stream.Compute(portValues, analogValues, customValues, p)); });
  } else {
    for (;;) {
      uint64_t next;
      int64_t delta;
      bool more;
      if (!buffer) {
        bool any = false;
        uint64_t best = 0;
        // Inputs keep their value between entries, so a stream without a buffer is judged only
        // where an input changes. The nearest change over all the active channels is the next
        // point.
        for (const Channel& ch : channels) {
          uint64_t at;
          if (ch.active && AdjacentEntryTime(ch.cursor, dir, at)) {
            if (!any || (dir > 0 ? at < best : at > best)) best = at;
            any = true;
          }
        }
        next = any ? best : now;
        delta = int64_t(next - current);
        // No change lies ahead in the search's direction, so the cursors move by a single clock,
        // which still reads the values at the current point.
        if (next == current || (dir > 0) != (delta > 0)) {
          delta = dir;
          more = scan.points < 2 && any;
        } else {
          more = any;
        }
      } else {
        delta = dir * int64_t(clockStep);
        if (delta == 0) delta = dir;
        more = dir > 0 ? double(uint32_t(now - (current + uint64_t(delta)))) < B : current < now;
      }
      next = current + uint64_t(delta);

      // The values at the current point; a channel that ran out reads 0 from
      // the point after.
      bool anyActive = false;
      for (Channel& ch : channels) {
        uint32_t v = 0;
        if (ch.active) {
          // Reads the value at the current point and leaves the cursor at the next one, so each
          // channel must be advanced exactly once per pass, by the same delta.
          v = AdvanceCursor(ch.cursor, delta);
          if (!ch.cursor.HasData() || (dir < 0 && ch.cursor.beforeStart)) ch.active = false;
        }
        anyActive |= ch.active;
        if (ch.kind == 0)
          portValues[ch.index] = v;
        else if (ch.kind == 1)
          analogValues[ch.index] = AsFloat(v);
        else
          customValues[ch.index] = AsFloat(v);
      }
      float out = 0;
      FloatOutput fo{&out, 0, 1};
      stream.EvaluateOne(portValues, analogValues, customValues, int32_t(current - now), fo);
      if (scan.Take(out, int64_t(current - start)) || !more) break;
      current = next;
      if (!inReach(current)) break;
      // Every channel has run out, so the inputs would read 0 from here on and no further change
      // can come.
      if (!buffer && !anyActive) break;
    }
  }
  const bool matched = scan.matched;
  const int64_t matchOff = scan.matchOff;
  const double maxV = scan.maxV, minV = scan.minV;
  const int64_t maxOff = scan.maxOff, minOff = scan.minOff;

  auto before = [dir](int64_t a, int64_t b) { return dir > 0 ? a < b : a > b; };
  auto clip = [](int64_t x) {
    return int32_t(std::clamp<int64_t>(x, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  };
  // An extreme wins over a match only when the search reached it first.
  if ((flags & Find_Min) && (!matched || before(minOff, matchOff))) {
    int64_t result = minOff;
    double out = minV;
    // With both asked for, the maximum is given when it lies further along the search than the
    // minimum, or when maxV > 1 - minV. If the maximum came first, 0.9 with 0.2 gives the maximum,
    // and 0.8 with 0.1 the minimum.
    if ((flags & Find_Max) && (before(minOff, maxOff) || maxV > 1 - minV)) {
      result = maxOff;
      out = maxV;
    }
    if (found) *found = true;
    if (value) *value = float(out);
    return clip(result);
  }
  if ((flags & Find_Max) && (!matched || before(maxOff, matchOff))) {
    if (found) *found = true;
    if (value) *value = float(maxV);
    return clip(maxOff);
  }
  if (found) *found = matched;
  if (value) *value = target;
  return matched ? clip(matchOff) : 0;
}

// Returns the shortest distance between matches that follow each other, or 0 when there are not
// two. With rises at 30, 130 and 220 after the start, the distances are 30, 100 and 90, and the
// answer is 90.
uint32_t FindPeriod(const BvScopeStream& stream, InputHistories inputs, uint64_t now, uint64_t start, int32_t span,
                    uint32_t flags) {
  // The script call's smallest and largest period arguments take no part in
  // the search: stored projects see the plain shortest distance.
  if (span < 0) return 0;
  const uint64_t end = start + uint64_t(span);
  uint64_t current = start;
  bool first = true;
  uint32_t best = 0;
  while (current < end) {
    // Each search begins on the last match. A crossing needs an earlier point, so the same one is
    // not found again, while a level that still holds gives 0 and ends the loop. The full span is
    // searched each time, so the last match may lie beyond end.
    const int32_t d = FindOutput(stream, inputs, now, current, span, 0.5f, flags);
    if (d <= 0 && !first) break;
    if (d < 0) break;
    current += uint64_t(d);
    // The first distance runs from the start to a match, not between two matches, so it is left
    // out.
    if (!first && (best == 0 || uint32_t(d) < best)) best = uint32_t(d);
    first = false;
  }
  return best;
}

}  // namespace bvscope
