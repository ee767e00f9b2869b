// Call arguments that name a component, by its name or by a handle, and the
// locks that the instrument calls take.
//
// An argument is a name when it is a one-dimensional 8-bit text (element
// type 0x208, 0x408 or 0x808 under the mask 0x0FFFFFFF, exactly one
// dimension left unsubscripted): the component of that name is searched
// among the descendants of the base (the panel root when the base is null),
// without entering nested components, under the component tree's lock. Any
// other argument is read as a handle.
#pragma once

#include <cstdint>

#include "base/lock/timedlock.h"

class BVE_Cell;
class BVE_Var;

namespace bve {
class ComponentView;
}

namespace bvapi {

// True when an argument is read as a component's name.
bool IsNameArg(const BVE_Cell& arg);
// The component an argument names; null for a name that finds nothing, for
// 0 and for a handle that names no component.
bve::ComponentView* ArgToCmpnt(bve::ComponentView* base, const BVE_Cell& arg);
// The handle an argument names: a found component's handle, 0 for a name
// that finds nothing; any other value passes unchecked.
uint32_t ArgToHandle(bve::ComponentView* base, const BVE_Cell& arg);
// ArgToHandle of a whole variable, with the panel root as the base.
uint32_t VarToHandle(const BVE_Var& var);

// ---- lock guards ----------------------------------------------------------------------

// Holds the data recorder's lock (the scope manager's) for a scope.
class DataRecorderGuard {
 public:
  explicit DataRecorderGuard(TimedLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~DataRecorderGuard() { m_lock.Unlock(); }
  DataRecorderGuard(const DataRecorderGuard&) = delete;
  DataRecorderGuard& operator=(const DataRecorderGuard&) = delete;

 private:
  TimedLock& m_lock;
};

// What the console calls need of the console manager: its lock.
class ConsoleLockable {
 public:
  virtual ~ConsoleLockable() = default;
  virtual TimedLock& ConsoleLock() = 0;
};

// Holds a console manager's lock for a scope.
class ConsoleGuard {
 public:
  explicit ConsoleGuard(ConsoleLockable& manager) : m_lock(manager.ConsoleLock()) { m_lock.Lock(); }
  ~ConsoleGuard() { m_lock.Unlock(); }
  ConsoleGuard(const ConsoleGuard&) = delete;
  ConsoleGuard& operator=(const ConsoleGuard&) = delete;

 private:
  TimedLock& m_lock;
};

// The process-wide sound lock: the sound calls and the sound output's
// notifier take it.
TimedLock& SoundLock();

// Holds the sound lock for a scope.
class SoundGuard {
 public:
  SoundGuard() { SoundLock().Lock(); }
  ~SoundGuard() { SoundLock().Unlock(); }
  SoundGuard(const SoundGuard&) = delete;
  SoundGuard& operator=(const SoundGuard&) = delete;
};

}  // namespace bvapi
