// The data recorder of the open document: its groups of streams, the lock
// that every recorder operation runs under, the per-channel sample caches,
// the sampling settings and the views to tell of changes. The sampling
// cycle turns the simulation's port and analogue histories into the
// streams' output rings.
//
// Views are told by a posted notice only (a view queues it for its window
// and returns), so no view code runs under the lock. Objects whose script
// handles go away wait in retired lists until the document's idle pass
// purges them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/lock/timedlock.h"
#include "instruments/scope/group.h"
#include "instruments/scope/stream.h"

class ChipStateTable;

namespace bvscope {

// Notice codes sent to the views.
enum ScopeNotice : uint32_t {
  kNoticeStreamAdded = 1,    // parameter: the stream's handle
  kNoticeGroupRemoved = 2,   // parameter: 0
  kNoticeStreamRemoved = 3,  // parameter: the group's handle
  kNoticeStreamNamed = 4,    // parameter: the stream's handle
  kNoticeGroupChanged = 5,   // parameter: the group's handle
};

// A window that shows the recorder (the pane's picture). PostNotice queues
// the notice for the window and never waits for it.
class BvScopeView {
 public:
  virtual ~BvScopeView() = default;
  // False once the view's window has gone: the manager then drops it.
  virtual bool IsAlive() const { return true; }
  virtual void PostNotice(uint32_t code, uint32_t parameter) = 0;
};

// What the recorder needs of the simulated chip.
struct ChipShape {
  uint32_t ports = 0;
  uint32_t analogs = 0;
  uint32_t portWidth = 8;
};

class BvScopeManager {
 public:
  static constexpr uint32_t kDefaultSampleStep = 1024;
  static constexpr double kDefaultTickPeriod = 2.5e-7;

  BvScopeManager();
  ~BvScopeManager();
  BvScopeManager(const BvScopeManager&) = delete;
  BvScopeManager& operator=(const BvScopeManager&) = delete;

  TimedLock& Lock() { return m_lock; }

  BvScopeGroup* AddGroup(const std::wstring& name, uint32_t owner);
  void RemoveGroupAt(int32_t index);
  void DeleteGroupAt(int32_t index);
  BvScopeGroup* GetGroupAt(int32_t index) const;
  int32_t IndexOfGroup(const BvScopeGroup* group) const;
  int32_t GetGroupCount() const;
  int32_t GetStreamTotal() const;
  // Whether the stream belongs to a group of this manager.
  bool HasStream(const BvScopeStream* stream) const;

  void RegisterView(BvScopeView* view);
  void UnregisterView(BvScopeView* view);
  void Notify(uint32_t code, uint32_t parameter);

  // The sampling cycle at the simulation time `now`.
  void Sample(const ChipStateTable* ports, const ChipStateTable* analogs, uint64_t now);
  void Reset();
  void SetSampleStep(uint32_t step);
  void SetTimeOffset(int32_t offset);
  void SetTickPeriod(double seconds);
  uint32_t GetSampleStep() const { return m_sampleStep; }
  int32_t GetTimeOffset() const { return m_timeOffset; }
  double GetTickPeriod() const { return m_tickPeriod; }
  uint64_t GetLastSampled() const { return m_lastSampled; }

  void SetChip(const ChipShape& chip);
  ChipShape GetChip() const;

  // Deletes the retired groups, then every group's retired streams.
  void PurgeRetired();
  size_t RetiredGroupCount() const { return m_retired.size(); }

  PortCaches& PortCacheSet() { return m_portCaches; }
  ValueCaches& AnalogCacheSet() { return m_analogCaches; }

 private:
  friend class BvScopeGroup;
  void QueueRetired(BvScopeGroup* group);
  void Forget(BvScopeGroup* group);
  void EmptyRings();

  TimedLock m_lock;
  std::map<BvScopeView*, uint16_t> m_views;
  uint64_t m_lastSampled = 0;
  uint32_t m_sampleStep = kDefaultSampleStep;
  int32_t m_timeOffset = 0;
  double m_tickPeriod = kDefaultTickPeriod;
  std::vector<BvScopeGroup*> m_groups;
  std::vector<BvScopeGroup*> m_retired;
  PortCaches m_portCaches;
  ValueCaches m_analogCaches;
  ChipShape m_chip;
};

// The manager of the open document (null: none).
BvScopeManager* CurrentScopeManager();
void SetCurrentScopeManager(BvScopeManager* manager);

}  // namespace bvscope
