// What a simulation run's engine reaches outside itself: the document's
// error list and the target device's state tables; the panel's components
// and the event dispatcher are the component tree's (bve::ComponentTree).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ChipStateTable;

namespace bve {
class CountedCommand;
}

namespace bvsim {

// The document's error list: one entry per icon (the errors without an icon
// share one entry).
class RunErrorList {
 public:
  virtual ~RunErrorList() = default;
  // Replaces the text of the entry for `icon` or appends a new entry. True
  // when a new entry was appended; the test and the change are one step, so
  // that of two threads adding for one icon exactly one sees a new entry.
  virtual bool AddEntry(const bve::CountedCommand* icon, const std::wstring& text) = 0;
};

// A thread-safe error list kept in memory.
class ErrorListStore : public RunErrorList {
 public:
  struct Entry {
    const bve::CountedCommand* icon;
    std::wstring text;
  };
  bool AddEntry(const bve::CountedCommand* icon, const std::wstring& text) override;
  std::vector<Entry> Entries() const;
  size_t Count() const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

// The target device's run-time state as the triggers read it. The tables
// belong to the device; either may be null when the device has none.
struct DeviceTables {
  ChipStateTable* ports = nullptr;
  ChipStateTable* analogue = nullptr;
};

}  // namespace bvsim
