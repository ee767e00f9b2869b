// One execution counter of a flowchart command, with what the run loop needs
// to know of its command when it enters a range counted there.
#pragma once

#include <atomic>
#include <cstdint>

namespace bve {

// A command keeps one for each kind of its ranges; a source list holds the
// one of its command and kind, so that the run loop reads everything it needs
// at a change of range from this one place rather than from the command. The
// command keeps `state` in step with its id and kind whenever they change.
struct CountSlot {
  static constexpr uint8_t kNotCounted = 1;  // the command is not counted (its id is -1), or there is none
  static constexpr uint8_t kMacroCall = 2;   // the command is a macro-call icon
  std::atomic<uint32_t> count{0};
  std::atomic<uint8_t> state{0};

  uint8_t State() const { return state.load(std::memory_order_relaxed); }
  // Sets or clears the bits of `mask` (only when they change: a command's
  // code is made again far more often than its id or kind changes).
  void Mark(uint8_t mask, bool on) {
    const uint8_t s = State();
    if (((s & mask) != 0) == on) return;
    if (on)
      state.fetch_or(mask, std::memory_order_relaxed);
    else
      state.fetch_and(uint8_t(~mask), std::memory_order_relaxed);
    s_epoch.fetch_add(1, std::memory_order_release);
  }
  // Changes after every change of any counter's state (but that of a
  // counter made with its command, which nothing has found yet): what was
  // found of the states of some counters holds while it is the same.
  // (Never the most a 64-bit count holds, which stands for "never".)
  static uint64_t Epoch() { return s_epoch.load(std::memory_order_relaxed); }
  // Epoch for a reader that reads the states after it: every change of a
  // state made before the epoch it answers is seen.
  static uint64_t EpochOfStates() { return s_epoch.load(std::memory_order_acquire); }
  static constexpr uint64_t kNever = ~uint64_t(0);

 private:
  // (Hidden, as the program-wide maximum of the counts is: the machine is
  // linked into the program, which reads it straight from its place.)
  [[gnu::visibility("hidden")]] static inline constinit std::atomic<uint64_t> s_epoch{0};
};

// The slot of a list that has no command: never counted, never written.
inline constinit CountSlot g_noCommandSlot{{0}, {CountSlot::kNotCounted}};

}  // namespace bve
