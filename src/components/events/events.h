// The registry of the events that components react to: each event is
// described once by a BvEventObject (group, name, typed parameters, the
// meaning of its result, its texts), kept in a two-level map from group name
// to event name. Names are compared exactly (case matters). The registry is
// filled once with the 58 built-in events; six of them are handled by
// native component operations, which their native flags name.
//
// Filled on the thread that creates the component manager before the
// dispatcher threads start and only read afterwards, so lookups take no
// lock. The enabled flags and the native trace mask are single words that
// the event monitor reads while the interface thread may change them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/containers/triemap.h"

class BvEventObject;

namespace bvcmp {

// Native flags: the component operation that handles the event.
inline constexpr uint32_t kNativeRedraw = 0x01;      // "Graphics" "Redraw"
inline constexpr uint32_t kNativeProperty = 0x04;    // "Components" "Property"
inline constexpr uint32_t kNativeFileChanged = 0x08; // "File" "Changed"
inline constexpr uint32_t kNativeAnimated = 0x10;    // "Graphics" "Animated"
inline constexpr uint32_t kNativePinChange = 0x20;   // "Connection" "PinChange"
inline constexpr uint32_t kNativeAnChange = 0x40;    // "Connection" "AnChange"

// The array bit that a parameter named "name[" adds to its type code.
inline constexpr uint32_t kEventParamArray = 0x20000000u;

// One parameter as RegisterEvent takes it.
struct EventParam {
  uint32_t type = 0;
  std::string name;
  std::wstring description;
  bool byRef = false;
};

class EventRegistry;

}  // namespace bvcmp

class BvEventObject {
 public:
  BvEventObject() = default;
  // Copies the parameters, the texts and the enabled flag; not the native
  // flags, which the registry sets after registration.
  BvEventObject(const BvEventObject& other);
  BvEventObject& operator=(const BvEventObject&) = delete;
  virtual ~BvEventObject() = default;

  // ---- accessors that accept a null event --------------------------------------
  // False when the event is null or i is not below the parameter count; the
  // outputs are then left as they are.
  static bool GetParam(const BvEventObject* event, uint32_t i, std::string& name, uint32_t& type, bool& byRef);
  static bool GetParamDescription(const BvEventObject* event, uint32_t i, std::wstring& text);
  static uint32_t GetParamCount(const BvEventObject* event);
  static bool GetResultDescription(const BvEventObject* event, std::wstring& text);
  static bool GetDescription(const BvEventObject* event, std::wstring& text);
  static bool GetGroup(const BvEventObject* event, std::string& text);
  static bool GetName(const BvEventObject* event, std::string& text);
  static uint32_t GetNativeFlags(const BvEventObject* event);
  // The event's enabled flag; for no event, whether `nativeMask` shares a
  // bit with the native trace mask.
  static bool IsEnabled(const BvEventObject* event, uint32_t nativeMask);
  static void SetEnabled(BvEventObject* event, bool on);

  const std::string& Group() const { return group_; }
  const std::string& Name() const { return name_; }

 private:
  friend class bvcmp::EventRegistry;

  std::atomic<uint32_t> nativeFlags_{0};
  std::vector<std::string> paramNames_;
  std::vector<uint32_t> paramTypes_;
  std::vector<uint8_t> paramByRef_;
  std::vector<std::wstring> paramDescriptions_;
  std::wstring resultDescription_;
  std::string group_;
  std::string name_;
  std::wstring description_;
  std::atomic<uint8_t> enabled_{1};
};

namespace bvcmp {

// The two-level map of events. The program has one (Instance); tests make
// their own.
class EventRegistry {
 public:
  EventRegistry() = default;
  EventRegistry(const EventRegistry&) = delete;
  EventRegistry& operator=(const EventRegistry&) = delete;

  static EventRegistry& Instance();

  // Stores a new event unless its group holds one of that name already;
  // answers the event stored under the name (the earlier one when taken).
  // Parameters of type 0 or without a name are left out; a name with "["
  // is cut there and its type gets kEventParamArray. An absent result
  // description (null) is the empty text.
  BvEventObject* Register(const std::string& group, const std::string& name, const std::wstring& description,
                          const wchar_t* resultDescription, const EventParam* params, size_t count);
  // The 58 built-in events in their order, then the native flags of every
  // event; nothing when the registry holds a group already.
  void RegisterBuiltIns();
  // The event, or null when the group or the name is not registered.
  BvEventObject* Find(const std::string& group, const std::string& name) const;
  // The first event for null, else the event after the given one in
  // registry order (groups, then names within a group, in the tries' walk
  // order); null after the last.
  BvEventObject* Next(const BvEventObject* event) const;

  uint32_t NativeTraceMask() const { return traceMask_.load(std::memory_order_relaxed); }
  void SetNativeTraceMask(uint32_t bits, bool on);

 private:
  using Group = TrieMap<BvEventObject>;

  TrieMap<Group> groups_;
  std::atomic<uint32_t> traceMask_{0xFFFFFFFFu};
  std::mutex fill_;
};

}  // namespace bvcmp

// ---- the program's registry under its operations' names ------------------------
BvEventObject* RegisterEvent(const std::string& group, const std::string& name, const std::wstring& description,
                             const wchar_t* resultDescription, const bvcmp::EventParam* params, size_t count);
void RegisterBuiltInEvents();
BvEventObject* FindEvent(const std::string& group, const std::string& name);
BvEventObject* NextEvent(const BvEventObject* event);
void SetNativeTraceMask(uint32_t bits, bool on);

// The "Mouse" events that the panel's views and the mapped keys post, found
// in the registry once it holds them (null until then).
enum class MouseEventKind { kClick, kDrag, kRelease };
BvEventObject* MouseEvent(MouseEventKind kind);
