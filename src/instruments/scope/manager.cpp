/*
 * Owns the recorder's groups and drives sampling: a cycle works out how many sample steps have
 * passed, copies the channels in use from their histories into caches, and has the streams
 * evaluate those caches into their rings. A last sample time of 0 makes the next cycle a full one,
 * which is how changed settings restart the recording. Locked methods call one another, so the
 * lock must allow re-entry by its holder. Lookups such as GetGroupAt take no lock, so their
 * callers must hold it while they use the result.
 */
#include "instruments/scope/manager.h"

#include <algorithm>
#include <bit>

#include "device/chipstate.h"
#include "instruments/scope/history.h"

namespace bvscope {

namespace {

std::atomic<BvScopeManager*> g_current{nullptr};

// Fills cache element i = samples-1 down to 0 with the channel's value at
// t - (samples-1-i) * step.
template <class T, class Convert>
void FillCache(const ChipStateTable::HistoryLock& history, uint32_t channel, uint64_t t, uint32_t step,
               uint32_t samples, BvScopeCacheArray<T>& cache, Convert convert) {
  if (cache.size() < BvScopeStream::kRingCapacity) cache.resize(BvScopeStream::kRingCapacity);
  // AdvanceCursor answers before it moves, so the first value stored is the one at t. With 3
  // samples and step 1024, elements 2, 1 and 0 hold t, t - 1024 and t - 2048.
  BvHistoryCursor cursor = SeekCursor(history, channel, t, false);
  for (uint32_t i = samples; i-- > 0;) {
    cache[i].value = cursor.HasData() ? convert(AdvanceCursor(cursor, -int64_t(step))) : T{};
  }
}

uint32_t AsPort(uint32_t v) { return v; }
// Analogue histories keep floats as raw 32-bit patterns, so the bits are reinterpreted, not
// converted.
float AsFloat(uint32_t v) { return std::bit_cast<float>(v); }

}  // namespace

BvScopeManager* CurrentScopeManager() { return g_current.load(std::memory_order_acquire); }
void SetCurrentScopeManager(BvScopeManager* manager) { g_current.store(manager, std::memory_order_release); }

BvScopeManager::BvScopeManager() = default;

BvScopeManager::~BvScopeManager() {
  {
    // The inner block releases the lock before the member m_lock is itself destroyed.
    ScopedLock hold(m_lock);
    // Retired groups go first, while they can still take themselves out of both lists; the loop
    // below would otherwise leave their pointers in m_retired.
    PurgeRetired();
    while (!m_groups.empty()) {
      BvScopeGroup* group = m_groups.back();
      m_groups.back() = nullptr;
      m_groups.pop_back();
      group->m_manager = nullptr;  // it has nothing to take itself out of
      Notify(kNoticeGroupRemoved, 0);
      delete group;
    }
    BvScopeManager* self = this;
    // Clears the current manager only if it is still this one, so a successor already set stays.
    g_current.compare_exchange_strong(self, nullptr);
  }
}

BvScopeGroup* BvScopeManager::AddGroup(const std::wstring& name, uint32_t owner) {
  ScopedLock hold(m_lock);
  auto* group = new BvScopeGroup(this, owner);
  group->Rename(name);
  m_groups.push_back(group);
  return group;
}

// Takes the group out of the array without deleting it.
void BvScopeManager::RemoveGroupAt(int32_t index) {
  ScopedLock hold(m_lock);
  if (index >= 0 && index < GetGroupCount()) m_groups.erase(m_groups.begin() + index);
  Notify(kNoticeGroupRemoved, 0);
}

void BvScopeManager::DeleteGroupAt(int32_t index) {
  ScopedLock hold(m_lock);
  if (BvScopeGroup* group = GetGroupAt(index)) delete group;  // takes itself out
}

BvScopeGroup* BvScopeManager::GetGroupAt(int32_t index) const {
  return index >= 0 && index < GetGroupCount() ? m_groups[static_cast<size_t>(index)] : nullptr;
}

int32_t BvScopeManager::IndexOfGroup(const BvScopeGroup* group) const {
  auto it = std::find(m_groups.begin(), m_groups.end(), group);
  return it == m_groups.end() ? -1 : static_cast<int32_t>(it - m_groups.begin());
}

int32_t BvScopeManager::GetGroupCount() const { return static_cast<int32_t>(m_groups.size()); }

int32_t BvScopeManager::GetStreamTotal() const {
  int32_t total = 0;
  for (const BvScopeGroup* g : m_groups) total += g->GetStreamCount();
  return total;
}

bool BvScopeManager::HasStream(const BvScopeStream* stream) const {
  for (const BvScopeGroup* g : m_groups)
    if (g->IndexOfStream(stream) >= 0) return true;
  return false;
}

void BvScopeManager::RegisterView(BvScopeView* view) {
  if (!view) return;
  ScopedLock hold(m_lock);
  // One bit for each notice code from 0 to 15, all on. Registering a view again resets its mask
  // and adds no second entry.
  m_views[view] = 0xFFFF;
}

void BvScopeManager::UnregisterView(BvScopeView* view) {
  ScopedLock hold(m_lock);
  m_views.erase(view);
}

// PostNotice must not unregister its own view: the lock would let it in, and the loop would then
// step from an erased iterator.
void BvScopeManager::Notify(uint32_t code, uint32_t parameter) {
  ScopedLock hold(m_lock);
  for (auto it = m_views.begin(); it != m_views.end();) {
    if (!it->first->IsAlive()) {
      it = m_views.erase(it);
      continue;
    }
    if (code < 16 && (it->second & (1u << code))) it->first->PostNotice(code, parameter);
    ++it;
  }
}

void BvScopeManager::Sample(const ChipStateTable* ports, const ChipStateTable* analogs, uint64_t now) {
  ScopedLock hold(m_lock);
  // An offset reaching back before time 0 is clamped: now 1000 with offset -1500 gives 0.
  uint64_t t = m_timeOffset < 0 && uint64_t(-int64_t(m_timeOffset)) > now ? 0 : now + int64_t(m_timeOffset);
  uint32_t samples;
  bool full;
  const uint32_t hiT = uint32_t(t >> 32), hiLast = uint32_t(m_lastSampled >> 32);
  if (hiT == hiLast || hiT == hiLast + 1) {
    // The 32-bit difference stays right across a carry into the high word: from 0xFFFFFC00 to
    // 0x100000400 is 2048, or 2 steps of 1024.
    const uint32_t n = (uint32_t(t) - uint32_t(m_lastSampled)) / m_sampleStep;
    samples = std::min<uint32_t>(n, BvScopeStream::kRingCapacity);
    // Rounds down to a step, so the remainder counts towards the next cycle: 5000 at step 1024
    // becomes 4096.
    t -= uint32_t(t) % m_sampleStep;
    // m_lastSampled is left alone, so short calls add up until a whole step has passed.
    if (n == 0) return;
    full = n > 511 || m_lastSampled == 0;
  } else {
    samples = BvScopeStream::kRingCapacity;
    full = true;
  }

  // Joining the masks first means a channel is read once per cycle, however many streams use it.
  uint32_t portMask = 0, analogMask = 0;
  for (const BvScopeGroup* g : m_groups) {
    for (const BvScopeStream* s : g->Streams()) {
      portMask |= s->GetPortMask();
      analogMask |= s->GetAnalogMask();
    }
  }
  for (BvScopeGroup* g : m_groups) {
    if (!g->GetCustomUsedMask()) continue;
    ChipStateTable::HistoryLock history(&g->CustomHistory());
    // m &= m - 1 clears the lowest set bit, so a mask of 1010 binary visits channels 1 and 3.
    for (uint32_t m = g->GetCustomUsedMask(); m; m &= m - 1)
      FillCache(history, uint32_t(__builtin_ctz(m)), t, m_sampleStep, samples,
                g->CustomCaches()[size_t(__builtin_ctz(m))], AsFloat);
  }
  if (portMask) {
    ChipStateTable::HistoryLock history(ports);
    for (uint32_t m = portMask; m; m &= m - 1)
      FillCache(history, uint32_t(__builtin_ctz(m)), t, m_sampleStep, samples,
                m_portCaches[size_t(__builtin_ctz(m))], AsPort);
  }
  if (analogMask) {
    ChipStateTable::HistoryLock history(analogs);
    for (uint32_t m = analogMask; m; m &= m - 1)
      FillCache(history, uint32_t(__builtin_ctz(m)), t, m_sampleStep, samples,
                m_analogCaches[size_t(__builtin_ctz(m))], AsFloat);
  }

  const int32_t back = -int32_t(int64_t(samples) * m_sampleStep);
  for (BvScopeGroup* g : m_groups) {
    for (BvScopeStream* s : g->Streams()) {
      // Buffer streams are evaluated in full cycles only, with the time offset added to their
      // start; the others also take the incremental cycles.
      if (full)
        s->Evaluate(m_portCaches, m_analogCaches, g->CustomCaches(), back + (s->IsBuffer() ? m_timeOffset : 0),
                    int32_t(m_sampleStep), samples, s->Ring());
      else if (!s->IsBuffer())
        s->Evaluate(m_portCaches, m_analogCaches, g->CustomCaches(), 0, int32_t(m_sampleStep), samples, s->Ring());
    }
  }
  m_lastSampled = t;
}

// Takes no lock itself; the callers hold it.
void BvScopeManager::EmptyRings() {
  for (BvScopeGroup* g : m_groups)
    for (BvScopeStream* s : g->Streams()) s->Ring().Empty();
}

void BvScopeManager::Reset() {
  ScopedLock hold(m_lock);
  m_lastSampled = 0;
  EmptyRings();
}

void BvScopeManager::SetSampleStep(uint32_t step) {
  ScopedLock hold(m_lock);
  // Zero is refused because Sample divides by the step. A new step empties the rings, so samples
  // of different spacing never mix.
  if (step == 0 || step == m_sampleStep) return;
  m_sampleStep = step;
  m_lastSampled = 0;
  EmptyRings();
}

void BvScopeManager::SetTimeOffset(int32_t offset) {
  ScopedLock hold(m_lock);
  if (offset == m_timeOffset) return;
  m_timeOffset = offset;
  m_lastSampled = 0;
  EmptyRings();
}

void BvScopeManager::SetTickPeriod(double seconds) {
  ScopedLock hold(m_lock);
  if (seconds > 0) m_tickPeriod = seconds;
}

void BvScopeManager::SetChip(const ChipShape& chip) {
  ScopedLock hold(m_lock);
  m_chip = chip;
}

ChipShape BvScopeManager::GetChip() const { return m_chip; }

void BvScopeManager::PurgeRetired() {
  ScopedLock hold(m_lock);
  // Each group leaves the list before its deletion, which itself edits m_retired; an iterator held
  // across the delete could become invalid.
  while (!m_retired.empty()) {
    BvScopeGroup* group = m_retired.back();
    m_retired.pop_back();
    delete group;  // takes itself out of the group array
  }
  for (BvScopeGroup* g : m_groups) g->PurgeRetiredStreams();
}

void BvScopeManager::QueueRetired(BvScopeGroup* group) {
  ScopedLock hold(m_lock);
  // A group is queued once: a second queueing would delete it twice.
  if (std::find(m_retired.begin(), m_retired.end(), group) == m_retired.end()) m_retired.push_back(group);
}

// Also clears the retired entry, so a group deleted directly is not deleted again by PurgeRetired.
// The caller must hold the lock, as m_retired is changed before RemoveGroupAt takes it.
void BvScopeManager::Forget(BvScopeGroup* group) {
  m_retired.erase(std::remove(m_retired.begin(), m_retired.end(), group), m_retired.end());
  const int32_t index = IndexOfGroup(group);
  if (index >= 0) RemoveGroupAt(index);
}

}  // namespace bvscope
