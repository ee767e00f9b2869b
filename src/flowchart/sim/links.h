// What a simulation run's engine reaches outside itself: the document's
// error list, the target device's state tables, the panel's component tree
// and the event dispatcher. Each is a narrow interface named for what the
// engine needs; the document and the component manager implement them.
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

// One component of the panel tree as the connection hook sees it.
class ConnectionNode {
 public:
  struct Property {
    uint32_t type;       // property type code: 4, 5 and 19 digital pins, 6 analogue input
    std::wstring value;  // the whole value text
  };
  virtual ~ConnectionNode() = default;
  virtual ConnectionNode* FirstChild() const = 0;
  virtual ConnectionNode* NextSibling() const = 0;
  virtual uint32_t GetHandle() const = 0;
  // Whether the component binds the event, itself or through its definitions.
  virtual bool BindsEvent(const std::wstring& group, const std::wstring& name) const = 0;
  // Every property that has a target, in the property tree's order.
  virtual std::vector<Property> GetTargetProperties() const = 0;
};

// The event dispatcher as the connection triggers use it.
class ConnectionEvents {
 public:
  using EventId = uintptr_t;  // 0: no such event
  virtual ~ConnectionEvents() = default;
  virtual EventId FindEvent(const std::wstring& group, const std::wstring& name) = 0;
  // Posts the event, without arguments, to the component that the handle
  // names; nothing when the handle names no component any more.
  virtual void Post(EventId event, uint32_t componentHandle) = 0;
};

}  // namespace bvsim
