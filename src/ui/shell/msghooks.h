// What the application does with a key message before it is dispatched,
// and when the timed idle work runs: pure functions of the
// message and of the program's state, so that the rules can be checked
// without windows.
#pragma once

#include <cstdint>

namespace bvshell {

struct KeyMessage {
  uint32_t message = 0;  // WM_KEYDOWN or WM_KEYUP (others are not keys)
  uint32_t key = 0;      // virtual-key code
  uint32_t flags = 0;    // key data: bit 0x40000000 set for a repeated press
  bool ctrl = false;
  bool shift = false;
};

struct KeyState {
  bool projectOpen = false;
  bool running = false;  // the project's simulation runs
  int paneCount = 0;     // panes of the main frame
  bool focusInConsole = false;
  bool focusInDialog = false;  // the focus window or one of its ancestors is a dialog
};

// Whom a key is offered to first.
enum class KeyOffer {
  kNone,
  kKeyMapDown,    // a first press to the document's key map
  kKeyMapRepeat,  // a repeated press to the document's repeat handling
  kKeyMapUp,
};

// What happens when the offer is not taken (or there is none).
enum class KeyAction {
  kTranslate,     // the framework's translation (accelerators, dialog keys)
  kSendToTarget,  // sent straight to the window it is addressed to, then consumed
  kSwallow,       // consumed
  kRun,           // the document's run command, then consumed
};

struct KeyPlan {
  KeyOffer offer = KeyOffer::kNone;
  KeyAction otherwise = KeyAction::kTranslate;
};

// The repeat bit of the key data (the key was down before).
inline constexpr uint32_t kKeyWasDown = 0x40000000;

KeyPlan RouteKey(const KeyMessage& message, const KeyState& state);

// The timed idle work: runs when more than 100 ms passed since
// its last run (tick counts in milliseconds, wrapping).
class IdlePacer {
 public:
  static constexpr uint32_t kPeriodMs = 100;
  // True when the timed work is due at `now`; the time is recorded then.
  bool Due(uint32_t now);
  // The milliseconds until it is due.
  uint32_t Remaining(uint32_t now) const { return now - last_ > kPeriodMs ? 0 : kPeriodMs - (now - last_); }

 private:
  uint32_t last_ = 0;
};

}  // namespace bvshell
