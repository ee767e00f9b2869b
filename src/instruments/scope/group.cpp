/*
 * Keeps a group's streams, its colours and the mask of custom channels its streams use. Changes
 * are made under the manager's lock and announced through Notify before the lock is let go.
 * Methods call each other with the lock already held, as the destructor does with
 * PurgeRetiredStreams, so the lock must let the same thread in again. A stream leaves through
 * Forget, which strikes it from the retired list and the stream array, while m_retired holds
 * streams that wait to be deleted.
 */
#include "instruments/scope/group.h"

#include <algorithm>

#include "instruments/scope/manager.h"

namespace bvscope {

namespace {

// The light and dark shades of a back colour: each of the three low bytes
// 16 up (255 from 240 on) or 16 down (0 below 16).
uint32_t Shade(uint32_t color, bool light) {
  // 0x00F80A20 becomes 0x00FF1A30 when lighter and 0x00E80010 when darker. The top byte comes out
  // as 0.
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t b = (color >> shift) & 0xFF;
    const uint32_t s = light ? (b < 240 ? b + 16 : 255) : (b < 16 ? 0 : b - 16);
    out |= s << shift;
  }
  return out;
}

}  // namespace

BvScopeGroup::BvScopeGroup(BvScopeManager* manager, uint32_t owner)
    : m_manager(manager), m_owner(owner), m_customHistory(kCustomChannels, 0) {
  // Sets the shades too and gives the group its handle, so a notice with that handle goes out
  // during construction.
  SetBackColor(ScopeColorOption(-1));
}

BvScopeGroup::~BvScopeGroup() {
  if (m_manager) m_manager->Lock().Lock();
  PurgeRetiredStreams();
  if (m_manager) m_manager->Forget(this);
  // The array is emptied and each stream's link to the group cut before the delete, so no stream
  // changes the array while this loop walks it.
  std::vector<BvScopeStream*> streams;
  streams.swap(m_streams);
  for (BvScopeStream* stream : streams) {
    stream->m_group = nullptr;  // nothing left to take it out of
    delete stream;
  }
  if (m_manager) m_manager->Lock().Unlock();
  HandleFree(ownHandle);
  ownHandle = 0;
}

uint32_t BvScopeGroup::Handle() {
  if (ownHandle == 0) ownHandle = HandleAlloc(this, kHandleTag);
  return ownHandle;
}

bool BvScopeGroup::Retire() {
  if (!m_manager) return false;
  m_manager->QueueRetired(this);
  return true;
}

void BvScopeGroup::Rename(const std::wstring& name) {
  if (m_manager) m_manager->Lock().Lock();
  m_name = name;
  const uint32_t handle = Handle();
  if (m_manager) {
    m_manager->Notify(kNoticeGroupChanged, handle);
    m_manager->Lock().Unlock();
  }
}

void BvScopeGroup::SetBackColor(uint32_t color) {
  if (m_manager) m_manager->Lock().Lock();
  m_back = color;
  m_light = Shade(color, true);
  m_dark = Shade(color, false);
  const uint32_t handle = Handle();
  if (m_manager) {
    m_manager->Notify(kNoticeGroupChanged, handle);
    m_manager->Lock().Unlock();
  }
}

BvScopeStream* BvScopeGroup::AddStream(const std::wstring& name) {
  if (m_manager) m_manager->Lock().Lock();
  auto* stream = new BvScopeStream(this);
  // The name is set before the stream joins the array and before the notice goes out. The group
  // owns the stream; the caller gets a plain pointer that is good until the stream is deleted.
  stream->Rename(name);
  m_streams.push_back(stream);
  const uint32_t handle = stream->Handle();
  if (m_manager) {
    m_manager->Notify(kNoticeStreamAdded, handle);
    m_manager->Lock().Unlock();
  }
  return stream;
}

void BvScopeGroup::RemoveStreamAt(int32_t index) {
  if (m_manager) m_manager->Lock().Lock();
  if (index >= 0 && index < GetStreamCount()) m_streams.erase(m_streams.begin() + index);
  // Built anew because streams can share a channel: with masks 0x3 and 0x6, removing the second
  // must leave 0x3, and clearing its bits from 0x7 would leave 0x1. An index out of range removes
  // nothing, but the notice is still sent. It carries the group's handle, not the stream's.
  RecomputeCustomMask();
  const uint32_t handle = Handle();
  if (m_manager) {
    m_manager->Notify(kNoticeStreamRemoved, handle);
    m_manager->Lock().Unlock();
  }
}

void BvScopeGroup::DeleteStreamAt(int32_t index) {
  if (m_manager) m_manager->Lock().Lock();
  if (BvScopeStream* stream = GetStreamAt(index)) delete stream;  // takes itself out
  if (m_manager) m_manager->Lock().Unlock();
}

BvScopeStream* BvScopeGroup::GetStreamAt(int32_t index) const {
  return index >= 0 && index < GetStreamCount() ? m_streams[static_cast<size_t>(index)] : nullptr;
}

uint32_t BvScopeGroup::GetStreamHandleAt(int32_t index) {
  BvScopeStream* stream = GetStreamAt(index);
  return stream ? stream->Handle() : 0;
}

int32_t BvScopeGroup::IndexOfStream(const BvScopeStream* stream) const {
  auto it = std::find(m_streams.begin(), m_streams.end(), stream);
  return it == m_streams.end() ? -1 : static_cast<int32_t>(it - m_streams.begin());
}

int32_t BvScopeGroup::GetStreamCount() const { return static_cast<int32_t>(m_streams.size()); }

void BvScopeGroup::PurgeRetiredStreams() {
  if (m_manager) m_manager->Lock().Lock();
  // Takes the last entry off before deleting it and looks at the list afresh each time, because
  // Forget edits the same list and would break an iterator.
  while (!m_retired.empty()) {
    BvScopeStream* stream = m_retired.back();
    m_retired.pop_back();
    delete stream;  // takes itself out of the stream array
  }
  if (m_manager) m_manager->Lock().Unlock();
}

bool BvScopeGroup::SetCustomValue(uint64_t time, uint32_t channel, float value) {
  return m_customHistory.SetAdcValue(time, channel, value);
}

void BvScopeGroup::QueueRetired(BvScopeStream* stream) {
  if (m_manager) m_manager->Lock().Lock();
  // A stream is queued once: a second queueing would delete it twice.
  if (std::find(m_retired.begin(), m_retired.end(), stream) == m_retired.end()) m_retired.push_back(stream);
  if (m_manager) m_manager->Lock().Unlock();
}

void BvScopeGroup::Forget(BvScopeStream* stream) {
  // Edited before any lock is taken here, so the caller must hold the manager's lock, as
  // DeleteStreamAt and PurgeRetiredStreams do around their deletes.
  m_retired.erase(std::remove(m_retired.begin(), m_retired.end(), stream), m_retired.end());
  const int32_t index = IndexOfStream(stream);
  if (index >= 0) RemoveStreamAt(index);
}

void BvScopeGroup::RecomputeCustomMask() {
  m_customUsed = 0;
  for (const BvScopeStream* s : m_streams) m_customUsed |= s->GetCustomMask();
}

}  // namespace bvscope
