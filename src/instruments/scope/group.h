// A group of data recorder streams, made by a component's macro: it owns its
// streams (drawn in index order) and 32 custom values that scripts set over
// time, recorded in the group's own value history. Every operation takes
// the manager's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/handles/wrappers.h"
#include "device/chipstate.h"
#include "instruments/scope/stream.h"

namespace bvscope {

class BvScopeManager;

class BvScopeGroup : public bvcmp::WrappableObject {
 public:
  static constexpr bvcmp::HandleTag kHandleTag = bvcmp::HandleTag::ScopeGroup;
  static constexpr uint32_t kCustomChannels = 32;

  BvScopeGroup(BvScopeManager* manager, uint32_t owner);
  ~BvScopeGroup() override;

  void Rename(const std::wstring& name);
  void SetBackColor(uint32_t color);
  // Makes a stream of this group: named, appended, given its handle.
  BvScopeStream* AddStream(const std::wstring& name);
  // Takes the entry out without deleting the stream.
  void RemoveStreamAt(int32_t index);
  void DeleteStreamAt(int32_t index);
  BvScopeStream* GetStreamAt(int32_t index) const;
  uint32_t GetStreamHandleAt(int32_t index);
  int32_t IndexOfStream(const BvScopeStream* stream) const;
  int32_t GetStreamCount() const;
  // Deletes every stream whose script handle went away.
  void PurgeRetiredStreams();

  // The custom value of a channel from the time on (the custom-value call).
  bool SetCustomValue(uint64_t time, uint32_t channel, float value);

  const std::wstring& GetName() const { return m_name; }
  BvScopeManager* GetManager() const { return m_manager; }
  uint32_t GetOwner() const { return m_owner; }
  uint32_t GetCustomUsedMask() const { return m_customUsed; }
  uint32_t GetBackColor() const { return m_back; }
  uint32_t GetLightColor() const { return m_light; }
  uint32_t GetDarkColor() const { return m_dark; }
  ChipStateTable& CustomHistory() { return m_customHistory; }
  const ChipStateTable& CustomHistory() const { return m_customHistory; }
  ValueCaches& CustomCaches() { return m_customCaches; }
  const ValueCaches& CustomCaches() const { return m_customCaches; }
  const std::vector<BvScopeStream*>& Streams() const { return m_streams; }
  size_t RetiredStreamCount() const { return m_retired.size(); }
  uint32_t Handle();

  // Queues the group on its manager's retired list (true); false without a
  // manager, and the caller deletes it.
  bool Retire() override;

 private:
  friend class BvScopeStream;
  friend class BvScopeManager;
  void QueueRetired(BvScopeStream* stream);
  void Forget(BvScopeStream* stream);
  void RecomputeCustomMask();
  void OrCustomMask(uint32_t mask) { m_customUsed |= mask; }

  std::wstring m_name;
  BvScopeManager* m_manager;
  uint32_t m_owner;
  std::vector<BvScopeStream*> m_retired;
  uint32_t m_back = 0;
  uint32_t m_light = 0;
  uint32_t m_dark = 0;
  std::vector<BvScopeStream*> m_streams;
  ChipStateTable m_customHistory;
  ValueCaches m_customCaches;
  uint32_t m_customUsed = 0;
};

}  // namespace bvscope
