/*
 * Owns the consoles of the program and passes their changes to registered views. Consoles are
 * deleted by index, through the retired list, or with the manager, and the console's destructor
 * calls back into RemoveAt. Methods call each other with the lock held, so m_lock must allow the
 * same thread to take it again.
 */
#include "instruments/console/manager.h"

#include <algorithm>
#include <atomic>

namespace bvcon {

namespace {
std::atomic<BvConsoleManager*> g_current{nullptr};
}  // namespace

BvConsoleManager* CurrentConsoleManager() { return g_current.load(std::memory_order_acquire); }
void SetCurrentConsoleManager(BvConsoleManager* manager) { g_current.store(manager, std::memory_order_release); }

BvConsoleManager::BvConsoleManager() = default;

BvConsoleManager::~BvConsoleManager() {
  {
    ScopedLock hold(m_lock);
    // Retired consoles are still in the array too. Purging first lets each leave the array as it
    // is deleted, so the loop below meets none of them twice.
    PurgeRetired();
    // Each console takes itself out of the array as it goes.
    while (!m_consoles.empty()) delete m_consoles.front();
    m_views.clear();
  }
  BvConsoleManager* self = this;
  // Clears the current manager only if it is this one; another installed since stays.
  g_current.compare_exchange_strong(self, nullptr);
}

BvConsoleBuffer* BvConsoleManager::AddConsole(const std::wstring& name, uint32_t owner, uint32_t inputMode) {
  ScopedLock hold(m_lock);
  auto* console = new BvConsoleBuffer(this, owner, inputMode);
  // This notifies before the console is in the array, so views hear kNameChanged ahead of
  // kConsoleAdded.
  console->Rename(name);
  m_consoles.push_back(console);
  console->Notify(kConsoleAdded);
  return console;
}

// Takes the console out without deleting it. An index out of range, such as the -1 from IndexOf,
// is ignored.
void BvConsoleManager::RemoveAt(int32_t index) {
  ScopedLock hold(m_lock);
  if (index < 0 || size_t(index) >= m_consoles.size()) return;
  BvConsoleBuffer* console = m_consoles[size_t(index)];
  m_consoles.erase(m_consoles.begin() + index);
  NotifyViews(console->GetHandle(), kConsoleRemoved);
}

void BvConsoleManager::DeleteAt(int32_t index) {
  ScopedLock hold(m_lock);
  BvConsoleBuffer* console = GetAt(index);
  if (!console) return;
  RemoveAt(index);
  // The destructor no longer finds itself in the array, so the views hear of the removal once.
  delete console;
}

// The lock ends with the call, so a caller must hold it itself for as long as it uses the pointer.
BvConsoleBuffer* BvConsoleManager::GetAt(int32_t index) const {
  ScopedLock hold(m_lock);
  return index >= 0 && size_t(index) < m_consoles.size() ? m_consoles[size_t(index)] : nullptr;
}

int32_t BvConsoleManager::IndexOf(const BvConsoleBuffer* console) const {
  ScopedLock hold(m_lock);
  const auto it = std::find(m_consoles.begin(), m_consoles.end(), console);
  return it == m_consoles.end() ? -1 : int32_t(it - m_consoles.begin());
}

uint32_t BvConsoleManager::GetCount() const {
  ScopedLock hold(m_lock);
  return uint32_t(m_consoles.size());
}

void BvConsoleManager::QueueRetired(BvConsoleBuffer* console) {
  ScopedLock hold(m_lock);
  // A console queued twice would be deleted twice.
  if (std::find(m_retired.begin(), m_retired.end(), console) == m_retired.end()) m_retired.push_back(console);
}

void BvConsoleManager::PurgeRetired() {
  ScopedLock hold(m_lock);
  while (!m_retired.empty()) {
    BvConsoleBuffer* console = m_retired.front();
    // The entry leaves the list before the delete, whose destructor calls the views.
    m_retired.erase(m_retired.begin());
    delete console;
  }
}

size_t BvConsoleManager::RetiredCount() const {
  ScopedLock hold(m_lock);
  return m_retired.size();
}

void BvConsoleManager::AddView(uintptr_t window, ConsoleChangeCallback callback, ConsoleWindowAlive alive) {
  ScopedLock hold(m_lock);
  // Window and callback together name a view, so RemoveView needs the same pair.
  const auto key = std::make_pair(window, reinterpret_cast<uintptr_t>(callback));
  m_views.emplace(key, alive);
}

void BvConsoleManager::RemoveView(uintptr_t window, ConsoleChangeCallback callback) {
  ScopedLock hold(m_lock);
  m_views.erase(std::make_pair(window, reinterpret_cast<uintptr_t>(callback)));
}

size_t BvConsoleManager::ViewCount() const {
  ScopedLock hold(m_lock);
  return m_views.size();
}

// Callbacks run with the lock held. A view without an alive function is not tested for its window,
// and bits of 0 only drop dead views.
void BvConsoleManager::NotifyViews(uint32_t handle, uint32_t bits) {
  ScopedLock hold(m_lock);
  for (auto it = m_views.begin(); it != m_views.end();) {
    const auto callback = reinterpret_cast<ConsoleChangeCallback>(it->first.second);
    const uintptr_t window = it->first.first;
    if (!callback || (it->second && !it->second(window))) {
      // A view whose window went is dropped; the views after it still hear
      // of the change.
      it = m_views.erase(it);
      continue;
    }
    if (bits) callback(window, handle, bits);
    ++it;
  }
}

}  // namespace bvcon
