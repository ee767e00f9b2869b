// The run-time values of the simulated target's ports and analogue inputs:
// one entry per port (kind 1) or per ADC channel (kind 2), with change marks
// for the readers, change flags per bit, a time-stamped history of every
// change and the samples handed to the data scope.
//
// Writers are the simulation thread, the component dispatcher threads and
// the interface thread. Every change is made under the table's own short
// lock, so that read-modify-write steps and the history of concurrent
// writers never interleave; the marks are atomic words that readers test and
// clear without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "device/portref.h"

class ChipStateTable {
 public:
  enum Kind { kPorts = 1, kAdc = 2 };

  // One change: the time stamp, the bits changed (SetPortBits only) and the
  // entry's value after the change.
  struct Record {
    uint64_t time;
    uint32_t changed;
    uint32_t value;
  };
  static constexpr int kBlockRecords = 256;
  static constexpr int kMaxBlocks = 512;

  ChipStateTable(uint32_t count, int kind);
  ~ChipStateTable();
  ChipStateTable(const ChipStateTable&) = delete;
  ChipStateTable& operator=(const ChipStateTable&) = delete;

  // Told of every change of a value, after the change is made and outside
  // the table's lock, on the writer's thread.
  class Listener {
   public:
    virtual void OnTableChanged(int kind) = 0;

   protected:
    ~Listener() = default;
  };
  // Installs the listener (null: none). A call in progress on another
  // thread ends before it returns.
  void SetListener(Listener* listener);
  // Removes `listener` when it is the one installed.
  void RemoveListener(Listener* listener);

  // Deletes every entry with its history; count 0.
  void Clear();
  uint32_t GetCount() const { return m_count.load(std::memory_order_acquire); }
  int GetKind() const { return m_kind; }

  // Writes; false when nothing changed or the index is not below the count.
  bool SetPortValue(uint64_t time, PortRef ref, uint32_t value);
  bool SetPortBits(uint64_t time, PortRef ref, uint32_t bits, uint32_t mask);
  bool SetAdcValue(uint64_t time, uint32_t channel, float value);

  // The referred bits shifted down to bit 0; their change flags are cleared.
  uint32_t TakeBits(PortRef ref);
  uint32_t GetValue(uint32_t index) const;
  float GetAdcValue(uint32_t channel) const;
  // With the entry's pending mark set: its pending mask and the referred
  // bits, shifted down to bit 0; else 0. Nothing is cleared.
  uint32_t GetPendingBits(PortRef ref) const;
  // The same, and the entry's pending mark cleared in the same locked step,
  // so that a change made meanwhile is either returned or left pending.
  uint32_t TakePendingBits(PortRef ref);
  uint32_t GetChangeFlags(uint32_t index) const;

  // The simulation-start reset: histories and pending masks cleared, each
  // entry's value written again at the time.
  void ResetPorts(uint64_t time);
  void ResetAdc(uint64_t time);

  // Marks: one bit per entry, as many 32-bit words as the count needs.
  // Readers clear them; the table only sets them.
  uint32_t GetMarkWordCount() const { return m_markWords; }
  uint32_t GetPendingMarks(uint32_t word) const;
  uint32_t GetChangeMarks(uint32_t word) const;
  bool IsPendingMarked(uint32_t index) const;
  bool IsChangeMarked(uint32_t index) const;
  // Clear the mark and tell whether it was set.
  bool TakePendingMark(uint32_t index);
  bool TakeChangeMark(uint32_t index);

  // History, oldest first.
  int GetHistoryBlockCount(uint32_t index) const;
  void GetHistory(uint32_t index, std::vector<Record>& out) const;

  // Reads the histories in place: holds the table's lock while it lives, so
  // that writers on other threads wait and the blocks read stay where they
  // are. Nothing that writes to the same table may run on the holding
  // thread meanwhile. A null table reads as one without channels.
  class HistoryLock {
   public:
    explicit HistoryLock(const ChipStateTable* table);
    ~HistoryLock();
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;

    uint32_t Channels() const;
    // The channel's history blocks, oldest first (0 for a channel not
    // below the count).
    uint32_t BlockCount(uint32_t channel) const;
    // The records of block i (i below BlockCount) and their number.
    const Record* Block(uint32_t channel, uint32_t i, uint32_t& used) const;

   private:
    const ChipStateTable* m_table;
  };

 private:
  struct Block {
    Record records[kBlockRecords];
    int used = 0;
  };
  struct Entry {
    std::atomic<uint32_t> value{0};
    std::atomic<uint32_t> pendingMask{0};
    std::atomic<uint32_t> changeFlags{0};
    std::deque<std::unique_ptr<Block>> history;
  };
  // What to hand the data scope once the lock is released.
  struct Sample {
    enum { kNone, kValue, kBits } kind = kNone;
    uint32_t channel = 0;
    uint64_t time = 0;
    double value = 0;
    uint32_t changed = 0;
    uint32_t bits = 0;
  };

  bool SetPortValueLocked(uint64_t time, uint32_t index, uint32_t value, Sample& sample);
  bool SetAdcValueLocked(uint64_t time, uint32_t channel, float value, Sample& sample);
  void Mark(uint32_t index, std::atomic<uint32_t>* marks);
  void Append(Entry& e, uint64_t time, uint32_t changed, uint32_t value);
  void ResetEntry(Entry& e);
  static void Send(const Sample& sample);
  void Notify();

  mutable std::mutex m_lock;
  std::unique_ptr<Entry[]> m_entries;
  std::atomic<uint32_t> m_count{0};
  uint32_t m_markWords = 0;
  std::unique_ptr<std::atomic<uint32_t>[]> m_pendingMarks;
  std::unique_ptr<std::atomic<uint32_t>[]> m_changeMarks;
  int m_kind = 0;
  // Held while the listener is called or changed (never with m_lock).
  std::mutex m_listenerLock;
  Listener* m_listener = nullptr;
};
