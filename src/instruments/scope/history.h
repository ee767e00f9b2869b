// Reading the value histories that a stream's inputs come from: cursors
// that seek a time in one channel and move along it, and what is computed
// on them at any times rather than at the ring's sample times: the
// snapshot (outputs at evenly spaced times), the output search (the first
// time the output meets a condition, or the extreme of a span) and the
// period search. All run under the manager's lock.
//
// The histories are written by the simulation while the recorder reads
// them; a cursor reads through a held ChipStateTable::HistoryLock, so the
// blocks it walks do not move under it.
#pragma once

#include <cstdint>

#include "device/chipstate.h"
#include "instruments/scope/stream.h"

namespace bvscope {

// Search flags (the recorder's "Find_" constants).
enum FindFlag : uint32_t {
  Find_Lower = 1,
  Find_Equal = 2,
  Find_Higher = 4,
  Find_LowHigh = 8,
  Find_HighLow = 16,
  Find_Min = 32,
  Find_Max = 64,
  Find_MinMaxEnd = 128,
  Find_Peak = 256,
};

// A place in one channel's history. Without data (no block) it reads 0 and
// never moves; before the start (a clamped seek before the first entry) it
// reads 0 until it is moved onto the entries.
struct BvHistoryCursor {
  uint64_t time = 0;
  uint32_t index = 0;
  int32_t block = -1;  // -1: no data
  uint32_t value = 0;
  bool beforeStart = false;
  uint32_t channel = 0;
  const ChipStateTable::HistoryLock* history = nullptr;
  bool HasData() const { return block >= 0; }
};

BvHistoryCursor SeekCursor(const ChipStateTable::HistoryLock& history, uint32_t channel, uint64_t time,
                           bool clamp);
// Answers the value before the move, then moves the time by delta and
// follows the entries.
uint32_t AdvanceCursor(BvHistoryCursor& cursor, int64_t delta);
// The time of the neighbouring entry (direction -1 or +1); false when none.
bool AdjacentEntryTime(const BvHistoryCursor& cursor, int direction, uint64_t& time);

// The histories a stream reads: the chip's ports and analogue channels.
struct InputHistories {
  const ChipStateTable* ports = nullptr;
  const ChipStateTable* analogs = nullptr;
};

// The output at start, start + step, ... (count values) into out.
void Snapshot(const BvScopeStream& stream, InputHistories inputs, int32_t bufferOffset, int32_t step,
              uint64_t start, uint32_t count, FloatOutput& out);

// The offset from start of the first point that meets the flags, searching
// over span time units (negative: backwards); see the search flags.
int32_t FindOutput(const BvScopeStream& stream, InputHistories inputs, uint64_t now, uint64_t start, int32_t span,
                   float target, uint32_t flags, bool* found = nullptr, float* value = nullptr);

// The shortest distance between two successive matches at the target 0.5
// over the span; 0 with fewer than two matches.
uint32_t FindPeriod(const BvScopeStream& stream, InputHistories inputs, uint64_t now, uint64_t start, int32_t span,
                    uint32_t flags);

}  // namespace bvscope
