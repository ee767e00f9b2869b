// The consoles of the open document: the list of consoles in tab order
// (index 0 the default console, read-only and without owner), the lock that
// guards all of them, the consoles whose script handles went and that wait
// for the idle pass, and the views that hear of every change.
//
// A view registers a window and a change callback; the manager calls the
// callback with its lock held on whichever thread made the change, so the
// callback only sets flags and posts messages. A view whose window has
// gone is dropped at the next notification; the other views still hear it.
//
// Lock order: the component lock first, then this one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/lock/timedlock.h"
#include "instruments/console/buffer.h"

namespace bvcon {

// The view's change callback: (window, console's own handle, change bits).
using ConsoleChangeCallback = void (*)(uintptr_t window, uint32_t handle, uint32_t bits);
// Whether a view's window still exists.
using ConsoleWindowAlive = bool (*)(uintptr_t window);

class BvConsoleManager {
 public:
  BvConsoleManager();
  ~BvConsoleManager();
  BvConsoleManager(const BvConsoleManager&) = delete;
  BvConsoleManager& operator=(const BvConsoleManager&) = delete;

  BvConsoleBuffer* AddConsole(const std::wstring& name, uint32_t owner, uint32_t inputMode);
  // Takes the console out of the array (the later ones move down) without
  // deleting it.
  void RemoveAt(int32_t index);
  void DeleteAt(int32_t index);
  BvConsoleBuffer* GetAt(int32_t index) const;
  int32_t IndexOf(const BvConsoleBuffer* console) const;
  uint32_t GetCount() const;

  // Deletes the consoles whose script handles went.
  void PurgeRetired();
  size_t RetiredCount() const;

  void AddView(uintptr_t window, ConsoleChangeCallback callback, ConsoleWindowAlive alive = nullptr);
  void RemoveView(uintptr_t window, ConsoleChangeCallback callback);
  size_t ViewCount() const;
  void NotifyViews(uint32_t handle, uint32_t bits);

  void Lock() { m_lock.Lock(); }
  void Unlock() { m_lock.Unlock(); }
  TimedLock& GetLock() { return m_lock; }

 private:
  friend class BvConsoleBuffer;
  void QueueRetired(BvConsoleBuffer* console);

  mutable TimedLock m_lock;
  std::vector<BvConsoleBuffer*> m_retired;
  // By (window, callback): whether the window still exists.
  std::map<std::pair<uintptr_t, uintptr_t>, ConsoleWindowAlive> m_views;
  std::vector<BvConsoleBuffer*> m_consoles;
};

// Holds a manager's lock for a scope.
class ConsoleLock {
 public:
  explicit ConsoleLock(BvConsoleManager& manager) : m_manager(manager) { m_manager.Lock(); }
  ~ConsoleLock() { m_manager.Unlock(); }
  ConsoleLock(const ConsoleLock&) = delete;
  ConsoleLock& operator=(const ConsoleLock&) = delete;

 private:
  BvConsoleManager& m_manager;
};

// The manager of the open document (null: none).
BvConsoleManager* CurrentConsoleManager();
void SetCurrentConsoleManager(BvConsoleManager* manager);

}  // namespace bvcon
