/*
 * Holds the current values of ports or analogue channels and lets writers, readers and a data
 * scope use them from different threads. A write takes the table lock, compares with the stored
 * value and, on a change, stores it, sets the entry's marks and appends a history record. The
 * sample it fills goes to the process-wide sink, and the listener is called, only after that lock
 * is released, so both can read the table. Marks can be tested and cleared without the lock, while
 * values and histories are read under it.
 */
#include "device/chipstate.h"

#include <bit>
#include <cstring>
#include <new>
#include <shared_mutex>

#include "device/samplesink.h"

using bvdev::Shl;
using bvdev::Shr;

namespace {

// Senders hold this shared during the call into the sink and the setter holds it exclusively, so
// several threads can send at once but no swap falls inside a call.
std::shared_mutex g_sinkLock;
// Written under the lock; read first without it so that writes pay nothing
// while no scope listens.
std::atomic<bvdev::DeviceSampleSink*> g_sink{nullptr};

// Analogue values are kept as their bit patterns, so that both kinds of table share the same
// 32-bit atomic entry and record.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
float BitsFloat(uint32_t v) { return std::bit_cast<float>(v); }

}  // namespace

namespace bvdev {

// Waits for sends in progress, so once this returns no thread is still inside the previous sink
// and its owner can destroy it. Calling it from within a sink call would deadlock.
DeviceSampleSink* SetDeviceSampleSink(DeviceSampleSink* sink) {
  std::unique_lock<std::shared_mutex> hold(g_sinkLock);
  return g_sink.exchange(sink);
}

}  // namespace bvdev

// The mark word count is rounded up: 33 entries need (33 + 31) / 32 = 2 words. The trailing
// parentheses start the mark words at zero.
ChipStateTable::ChipStateTable(uint32_t count, int kind)
    : m_entries(new Entry[count + 1]),
      m_count(count),
      m_markWords((count + 31) / 32),
      m_pendingMarks(new std::atomic<uint32_t>[(count + 31) / 32 + 1]()),
      m_changeMarks(new std::atomic<uint32_t>[(count + 31) / 32 + 1]()),
      m_kind(kind) {}

ChipStateTable::~ChipStateTable() = default;

// The mark arrays and their word count stay, because readers use them without the lock. Value and
// history readers check the count under the lock and so never reach the deleted entries.
void ChipStateTable::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_count.store(0, std::memory_order_release);
  m_entries.reset(new Entry[1]);
}

// Must be called without m_lock. The first load is only a shortcut; the sink may be swapped before
// the shared lock is held, so the second load decides. Bit samples go out for channels 0 to 31
// only, value samples for any channel.
void ChipStateTable::Send(const Sample& s) {
  if (s.kind == Sample::kNone || !g_sink.load(std::memory_order_acquire)) return;
  std::shared_lock<std::shared_mutex> hold(g_sinkLock);
  bvdev::DeviceSampleSink* sink = g_sink.load(std::memory_order_acquire);
  if (!sink) return;
  if (s.kind == Sample::kValue) {
    sink->AddSample(s.channel, s.time, s.value);
  } else if (s.channel < 32) {
    sink->AddPortBits(s.channel, s.changed, s.time, s.bits);
  }
}

void ChipStateTable::SetListener(Listener* listener) {
  std::lock_guard<std::mutex> hold(m_listenerLock);
  m_listener = listener;
}

void ChipStateTable::RemoveListener(Listener* listener) {
  std::lock_guard<std::mutex> hold(m_listenerLock);
  if (m_listener == listener) m_listener = nullptr;
}

// The listener runs with m_listenerLock held, which is what makes SetListener and RemoveListener
// wait for it. The mutex is not recursive, so OnTableChanged must not call either of them, nor
// change a value in the same table.
void ChipStateTable::Notify() {
  std::lock_guard<std::mutex> hold(m_listenerLock);
  if (m_listener) m_listener->OnTableChanged(m_kind);
}

// The read-modify-write is atomic because 32 entries share a word and readers clear bits without
// the lock. Index 37 sets bit 5 of word 1. The index must be below the count; the callers check
// it.
void ChipStateTable::Mark(uint32_t index, std::atomic<uint32_t>* marks) {
  marks[index / 32].fetch_or(1u << (index % 32), std::memory_order_release);
}

// Needs m_lock. A new block is started only when the last one is full and the time differs from
// its last record, since a record of the same time is overwritten in place.
void ChipStateTable::Append(Entry& e, uint64_t time, uint32_t changed, uint32_t value) {
  Block* last = e.history.empty() ? nullptr : e.history.back().get();
  if (!last || (last->used == kBlockRecords && last->records[kBlockRecords - 1].time != time)) {
    // A history that cannot grow keeps the value and loses only the record.
    try {
      std::unique_ptr<Block> block;
      // At the limit the oldest block is reused instead of allocating, so an entry keeps at most
      // 512 * 256 = 131072 records and loses the oldest 256 at a time.
      if (e.history.size() >= static_cast<size_t>(kMaxBlocks)) {
        block = std::move(e.history.front());
        e.history.pop_front();
      } else {
        block.reset(new Block);
      }
      block->used = 0;
      e.history.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      return;
    }
    last = e.history.back().get();
  }
  // Changes at one time stamp leave one record, that of the last write: writes at times 10, 10 and
  // 12 give two records.
  if (last->used > 0 && last->records[last->used - 1].time == time) {
    last->records[last->used - 1] = Record{time, changed, value};
  } else {
    last->records[last->used++] = Record{time, changed, value};
  }
}

// The caller holds m_lock and has checked the index. The sample is filled before the comparison,
// so the scope also gets a point when the value stays the same. The value is stored before the
// marks are set, so a reader that sees a mark finds this value or a later one.
bool ChipStateTable::SetPortValueLocked(uint64_t time, uint32_t i, uint32_t value, Sample& sample) {
  Entry& e = m_entries[i];
  sample = Sample{Sample::kValue, i, time, static_cast<double>(value), 0, 0};
  if (e.value.load(std::memory_order_relaxed) == value) return false;
  e.value.store(value, std::memory_order_release);
  Mark(i, m_pendingMarks.get());
  Mark(i, m_changeMarks.get());
  Append(e, time, 0, value);
  return true;
}

bool ChipStateTable::SetPortValue(uint64_t time, PortRef ref, uint32_t value) {
  uint32_t i = ref.GetIndex();
  Sample sample;
  bool changed;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (i >= m_count) return false;
    changed = SetPortValueLocked(time, i, value, sample);
  }
  Send(sample);
  if (changed) Notify();
  return changed;
}

// Unlike SetPortValue, a write that changes no bit sends no sample. With port mask 0xFF, offset 8,
// bits 0x05 and mask 0x0F, m is 0x0F00 and b is 0x0500; an old value of 0x1234 gives changed
// 0x0700 and the new value 0x1534.
bool ChipStateTable::SetPortBits(uint64_t time, PortRef ref, uint32_t bits, uint32_t mask) {
  uint32_t i = ref.GetIndex();
  Sample sample;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (i >= m_count) return false;
    Entry& e = m_entries[i];
    uint32_t off = ref.GetOffset();
    uint32_t m = Shl(mask & ref.GetMask(), off);
    uint32_t b = Shl(bits, off) & m;
    uint32_t old = e.value.load(std::memory_order_relaxed);
    uint32_t changed = (old ^ b) & m;
    if (changed == 0) return false;
    uint32_t value = b | (old & ~m);
    e.value.store(value, std::memory_order_release);
    // Within the written bits the flags are replaced, so they tell what the latest changing write
    // did; flags of bits outside m are kept.
    e.changeFlags.store(changed | (e.changeFlags.load(std::memory_order_relaxed) & ~m),
                        std::memory_order_release);
    Mark(i, m_changeMarks.get());
    uint32_t word = i / 32, bit = 1u << (i % 32);
    // While the mark is set, changes add up in the pending mask. Readers clear the mark but not
    // the mask, so with the mark clear the mask holds old bits and is overwritten.
    if (m_pendingMarks[word].load(std::memory_order_relaxed) & bit) {
      e.pendingMask.fetch_or(changed, std::memory_order_release);
    } else {
      e.pendingMask.store(changed, std::memory_order_release);
      Mark(i, m_pendingMarks.get());
    }
    Append(e, time, changed, value);
    sample = Sample{Sample::kBits, i, time, 0, changed, value};
  }
  Send(sample);
  Notify();
  return true;
}

// Same contract as SetPortValueLocked, but compared as floats: a NaN differs from everything and
// counts as a change on each write, while -0.0 equals a stored 0.0 and is not stored.
bool ChipStateTable::SetAdcValueLocked(uint64_t time, uint32_t c, float value, Sample& sample) {
  Entry& e = m_entries[c];
  sample = Sample{Sample::kValue, c, time, static_cast<double>(value), 0, 0};
  if (BitsFloat(e.value.load(std::memory_order_relaxed)) == value) return false;
  uint32_t bits = FloatBits(value);
  e.value.store(bits, std::memory_order_release);
  Mark(c, m_pendingMarks.get());
  Mark(c, m_changeMarks.get());
  Append(e, time, 0, bits);
  return true;
}

// Only the low 12 bits select the entry, so channel 0x1003 writes entry 3. GetAdcValue masks in
// the same way.
bool ChipStateTable::SetAdcValue(uint64_t time, uint32_t channel, float value) {
  uint32_t c = channel & 0xFFF;
  Sample sample;
  bool changed;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (c >= m_count) return false;
    changed = SetAdcValueLocked(time, c, value, sample);
  }
  Send(sample);
  if (changed) Notify();
  return changed;
}

uint32_t ChipStateTable::TakeBits(PortRef ref) {
  uint32_t i = ref.GetIndex();
  std::lock_guard<std::mutex> hold(m_lock);
  if (i >= m_count) return 0;
  uint32_t off = ref.GetOffset() % 32;
  uint32_t m = ref.GetMask() << off;
  Entry& e = m_entries[i];
  e.changeFlags.fetch_and(~m, std::memory_order_acq_rel);
  return (e.value.load(std::memory_order_acquire) & m) >> off;
}

uint32_t ChipStateTable::GetValue(uint32_t index) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return index < m_count ? m_entries[index].value.load(std::memory_order_acquire) : 0;
}

float ChipStateTable::GetAdcValue(uint32_t channel) const { return BitsFloat(GetValue(channel & 0xFFF)); }

uint32_t ChipStateTable::GetPendingBits(PortRef ref) const {
  uint32_t i = ref.GetIndex();
  std::lock_guard<std::mutex> hold(m_lock);
  if (i >= m_count || !IsPendingMarked(i)) return 0;
  uint32_t off = ref.GetOffset();
  return Shr(m_entries[i].pendingMask.load(std::memory_order_acquire) & ref.GetPortMask(), off);
}

// The mark belongs to the whole entry, so taking it through one ref also ends the pending state of
// the entry's other bits.
uint32_t ChipStateTable::TakePendingBits(PortRef ref) {
  uint32_t i = ref.GetIndex();
  std::lock_guard<std::mutex> hold(m_lock);
  if (i >= m_count || !TakePendingMark(i)) return 0;
  uint32_t off = ref.GetOffset();
  return Shr(m_entries[i].pendingMask.load(std::memory_order_acquire) & ref.GetPortMask(), off);
}

uint32_t ChipStateTable::GetChangeFlags(uint32_t index) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return index < m_count ? m_entries[index].changeFlags.load(std::memory_order_acquire) : 0;
}

// Zeroing the value makes the callers' write of the old value count as a change, which becomes the
// first record of the new history. The change flags are left alone.
void ChipStateTable::ResetEntry(Entry& e) {
  e.history.clear();
  e.value.store(0, std::memory_order_release);
  e.pendingMask.store(0, std::memory_order_release);
}

// Locks per entry, so other writers can run between two entries and a Clear meanwhile ends the
// loop. An entry at 0 ends with an empty history and gains no marks, but its sample is still sent.
// The listener is not called.
void ChipStateTable::ResetPorts(uint64_t time) {
  for (uint32_t j = 0;; ++j) {
    Sample sample;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (j >= m_count) return;
      Entry& e = m_entries[j];
      uint32_t v = e.value.load(std::memory_order_relaxed);
      ResetEntry(e);
      SetPortValueLocked(time, j, v, sample);
    }
    Send(sample);
  }
}

void ChipStateTable::ResetAdc(uint64_t time) {
  for (uint32_t j = 0;; ++j) {
    Sample sample;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (j >= m_count) return;
      Entry& e = m_entries[j];
      float v = BitsFloat(e.value.load(std::memory_order_relaxed));
      ResetEntry(e);
      // A stored 0 bit pattern is 0.0f: only a NaN or a value not 0 comes back.
      SetAdcValueLocked(time, j, v, sample);
    }
    Send(sample);
  }
}

uint32_t ChipStateTable::GetPendingMarks(uint32_t word) const {
  return word < GetMarkWordCount() ? m_pendingMarks[word].load(std::memory_order_acquire) : 0;
}

uint32_t ChipStateTable::GetChangeMarks(uint32_t word) const {
  return word < GetMarkWordCount() ? m_changeMarks[word].load(std::memory_order_acquire) : 0;
}

bool ChipStateTable::IsPendingMarked(uint32_t index) const {
  return (GetPendingMarks(index / 32) >> (index % 32)) & 1;
}

bool ChipStateTable::IsChangeMarked(uint32_t index) const {
  return (GetChangeMarks(index / 32) >> (index % 32)) & 1;
}

// The old word returned by fetch_and decides the result, so when two readers race for one mark
// only one of them gets true.
bool ChipStateTable::TakePendingMark(uint32_t index) {
  if (index / 32 >= GetMarkWordCount()) return false;
  uint32_t bit = 1u << (index % 32);
  return m_pendingMarks[index / 32].fetch_and(~bit, std::memory_order_acq_rel) & bit;
}

bool ChipStateTable::TakeChangeMark(uint32_t index) {
  if (index / 32 >= GetMarkWordCount()) return false;
  uint32_t bit = 1u << (index % 32);
  return m_changeMarks[index / 32].fetch_and(~bit, std::memory_order_acq_rel) & bit;
}

int ChipStateTable::GetHistoryBlockCount(uint32_t index) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return index < m_count ? static_cast<int>(m_entries[index].history.size()) : 0;
}

void ChipStateTable::GetHistory(uint32_t index, std::vector<Record>& out) const {
  out.clear();
  std::lock_guard<std::mutex> hold(m_lock);
  if (index >= m_count) return;
  for (const auto& block : m_entries[index].history)
    out.insert(out.end(), block->records, block->records + block->used);
}

// The mutex is not recursive: while this object lives, its thread must read through it and not
// through locking getters such as GetValue or GetHistory.
ChipStateTable::HistoryLock::HistoryLock(const ChipStateTable* table) : m_table(table) {
  if (m_table) m_table->m_lock.lock();
}

ChipStateTable::HistoryLock::~HistoryLock() {
  if (m_table) m_table->m_lock.unlock();
}

uint32_t ChipStateTable::HistoryLock::Channels() const {
  return m_table ? m_table->m_count.load(std::memory_order_relaxed) : 0;
}

uint32_t ChipStateTable::HistoryLock::BlockCount(uint32_t channel) const {
  if (channel >= Channels()) return 0;
  return static_cast<uint32_t>(m_table->m_entries[channel].history.size());
}

// The pointer holds only while the lock lives; afterwards a writer may append to the block,
// recycle it or delete it.
const ChipStateTable::Record* ChipStateTable::HistoryLock::Block(uint32_t channel, uint32_t i,
                                                                 uint32_t& used) const {
  used = 0;
  if (i >= BlockCount(channel)) return nullptr;
  const ChipStateTable::Block& block = *m_table->m_entries[channel].history[i];
  used = static_cast<uint32_t>(block.used);
  return block.records;
}
