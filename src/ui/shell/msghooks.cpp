/*
 * Decides where a key message goes and when timed idle work is due, using only the arguments and
 * the pacer's stored time.
 */
#include "ui/shell/msghooks.h"

#include "platform/sys/keyboard.h"
#include "ui/win/types.h"

namespace bvshell {
namespace {

constexpr uint32_t kF5 = 0x74;
constexpr uint32_t kF8 = 0x77;

}  // namespace

KeyPlan RouteKey(const KeyMessage& m, const KeyState& s) {
  const bool down = m.message == WM_KEYDOWN;
  const bool up = m.message == WM_KEYUP;
  if (!down && !up) return {};
  // Tested before the project state, so Delete takes this path with or without a project, on press
  // and release alike.
  if (m.key == VK_DELETE) return {KeyOffer::kNone, KeyAction::kSendToTarget};
  if (!s.projectOpen) {
    if (down && m.key == VK_F1) return {KeyOffer::kNone, KeyAction::kSwallow};
    return {};
  }
  // Keys of a running simulation, unless they are typed into the console.
  if (!s.running || s.paneCount <= 2 || s.focusInConsole) return {};
  if (up) return {s.focusInDialog ? KeyOffer::kNone : KeyOffer::kKeyMapUp, KeyAction::kTranslate};
  KeyPlan plan;
  if (!s.focusInDialog) plan.offer = (m.flags & kKeyWasDown) ? KeyOffer::kKeyMapRepeat : KeyOffer::kKeyMapDown;
  if (m.key == kF8 && !m.ctrl)
    plan.otherwise = KeyAction::kSwallow;
  else if (m.key == kF5 && !m.ctrl && !m.shift)
    plan.otherwise = KeyAction::kRun;
  return plan;
}

bool IdlePacer::Due(uint32_t now) {
  // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x60 gives 112,
  // which is due, while exactly 100 is not.
  if (now - last_ <= kPeriodMs) return false;
  last_ = now;
  return true;
}

}  // namespace bvshell
