/*
 * Keeps the program's catalogue of component events, each with a group, a name, texts, a parameter
 * list, an enabled switch and native flags. RegisterBuiltIns feeds a constant table through
 * Register, which files every event in a two-level map, group first and name second; it then walks
 * the result and marks the events listed in kNativeEvents. Find and Next read the same map, and
 * the pointers they give are what callers pass to the BvEventObject getters, which accept null.
 * RegisterBuiltIns does nothing once a group exists, so it has to come before other registrations.
 * The free functions at the end forward to the one registry.
 */
#include "components/events/events.h"


#include "expression/values/types.h"

// ---------------------------------------------------------------------------
// BvEventObject.

BvEventObject::BvEventObject(const BvEventObject& other)
    : paramNames_(other.paramNames_),
      paramTypes_(other.paramTypes_),
      paramByRef_(other.paramByRef_),
      paramDescriptions_(other.paramDescriptions_),
      resultDescription_(other.resultDescription_),
      group_(other.group_),
      name_(other.name_),
      description_(other.description_),
      enabled_(other.enabled_.load(std::memory_order_relaxed)) {}

// Reads entry i of three lists that run in parallel. On false the three outputs keep the values
// the caller had in them.
bool BvEventObject::GetParam(const BvEventObject* event, uint32_t i, std::string& name, uint32_t& type,
                             bool& byRef) {
  // The one bounds check covers all three lists, because Register appends to the name,
  // description, type and by-reference lists together or not at all. Code that adds to one list
  // alone would break this.
  if (!event || i >= event->paramNames_.size()) return false;
  name = event->paramNames_[i];
  type = event->paramTypes_[i];
  // The list holds 1 or 0 as Register wrote it; the comparison turns that back into a bool.
  byRef = event->paramByRef_[i] != 0;
  return true;
}

// Checks the index against the description list itself, so it does not lean on the name list. A
// parameter registered with an empty description still answers true, with an empty text.
bool BvEventObject::GetParamDescription(const BvEventObject* event, uint32_t i, std::wstring& text) {
  if (!event || i >= event->paramDescriptions_.size()) return false;
  text = event->paramDescriptions_[i];
  return true;
}

// Counts the parameters that were kept, which can be fewer than were passed to Register, since
// that skips entries without a type or name. Valid indexes for GetParam run from 0 to this count
// less one; a null event counts 0, so a loop over it does not run.
uint32_t BvEventObject::GetParamCount(const BvEventObject* event) {
  return event ? static_cast<uint32_t>(event->paramNames_.size()) : 0;
}

// True means only that the event is not null. An event registered with a null result text also
// answers true and gives an empty string, so a caller that wants to know whether the result is
// used must test the text.
bool BvEventObject::GetResultDescription(const BvEventObject* event, std::wstring& text) {
  if (!event) return false;
  text = event->resultDescription_;
  return true;
}

// The text is copied out, so the caller's string stays its own; for a null event it is left as it
// was. GetGroup and GetName work the same way.
bool BvEventObject::GetDescription(const BvEventObject* event, std::wstring& text) {
  if (!event) return false;
  text = event->description_;
  return true;
}

bool BvEventObject::GetGroup(const BvEventObject* event, std::string& text) {
  if (!event) return false;
  text = event->group_;
  return true;
}

bool BvEventObject::GetName(const BvEventObject* event, std::string& text) {
  if (!event) return false;
  text = event->name_;
  return true;
}

// Answers 0 both for a null event and for one that is not native, so the two cannot be told apart
// here. In this file the flags are written only by RegisterBuiltIns, after all built-in events are
// stored; an event registered later does not get them from Register.
uint32_t BvEventObject::GetNativeFlags(const BvEventObject* event) {
  return event ? event->nativeFlags_.load(std::memory_order_relaxed) : 0;
}

// Has two separate sources. With an event its own switch decides and nativeMask is ignored;
// without one the answer is whether any bit of nativeMask is set in the registry's trace mask. For
// example, a null event with nativeMask 0x3 and a trace mask of 0x2 gives 0x3 & 0x2 = 0x2, so
// true; a null event with nativeMask 0 is false whatever the trace mask holds.
bool BvEventObject::IsEnabled(const BvEventObject* event, uint32_t nativeMask) {
  if (event) return event->enabled_.load(std::memory_order_relaxed) != 0;
  return (nativeMask & bvcmp::EventRegistry::Instance().NativeTraceMask()) != 0;
}

// A null event is ignored. The relaxed store makes the switch itself atomic but orders no other
// memory, so nothing else may be published to another thread through it.
void BvEventObject::SetEnabled(BvEventObject* event, bool on) {
  if (event) event->enabled_.store(on ? 1 : 0, std::memory_order_relaxed);
}

namespace bvcmp {

namespace {

// ---------------------------------------------------------------------------
// The built-in events, in the order of registration, with their texts.

constexpr uint32_t kU32 = bve::kTypeU32;
constexpr uint32_t kU16 = bve::kTypeU16;
constexpr uint32_t kU8 = bve::kTypeU8;
constexpr uint32_t kS16 = bve::kTypeS16;
constexpr uint32_t kS32 = bve::kTypeS32;
constexpr uint32_t kBool = bve::kTypeBool;
constexpr uint32_t kFloat = bve::kTypeFloat;
constexpr uint32_t kString = bve::kTypeString;
// The array flag is part of the type here. Register adds kEventParamArray only for a name with a
// '[' in it, and no parameter name in the table below has one.
constexpr uint32_t kBytes = bve::kFlagArray | bve::kTypeU8;
constexpr uint32_t kHandle = bve::kTypeHandle;

// One parameter as a literal, so that the table needs no strings built at start-up;
// RegisterBuiltIns turns it into an EventParam. A null name marks the end of an event's
// parameters, and a type of 0 would make Register skip the entry.
struct BuiltInParam {
  const char* name;
  uint32_t type;
  // True for the parameters the handler is meant to change, such as the "Buffer" of "Tooltip"
  // "GetText".
  bool byRef;
  const wchar_t* description;
};

// One row of the table. Rows with fewer than seven parameters leave the rest of the array zeroed,
// and the first null name ends the list. "DataRecorder" "FmtPacket" has exactly seven, so it has
// no such end mark and the loop stops at the end of the array instead. An event with eight
// parameters needs a larger array.
struct BuiltInEvent {
  const char* group;
  const char* name;
  const wchar_t* result;  // null: the result is not used
  const wchar_t* description;
  BuiltInParam params[7];  // up to the first without a name
};

// clang-format off
const BuiltInEvent kBuiltInEvents[] = {
    // 1
    {"Graphics", "Redraw", nullptr,
     L"Reconstructs and redraws the target component",
     {}},
    // 2
    {"Graphics", "Animated", nullptr,
     L"Notification than an animation has finished",
     {}},
    // 3
    {"System", "CleanHandle", nullptr,
     L"Called when a custom handle is deleted to allow cleanup of resources",
     {
         {"Handle", kHandle, false, L"The object handle that is about to be freed"},
     }},
    // 4
    {"System", "Timer", nullptr,
     L"Called back on the panel command System.TimerStart",
     {
         {"TimerID", kU32, false, L"The identifier passed to the System.TimerStart panel command"},
     }},
    // 5
    {"System", "User", nullptr,
     L"Called back on the panel command System.Notify",
     {
         {"MessageID", kU32, false, L"The identifier passed to the System.Notify panel command"},
         {"Data", kU32, false, L"Some data value to pass to the event"},
     }},
    // 6
    {"Tooltip", "GetText", L"Non-zero to claim the tooltip event",
     L"Called when a tooltip text string can be displayed",
     {
         {"Component", kHandle, false, L"The object under the mouse"},
         {"Buffer", kString, true, L"Text variable to update with the tool-tip"},
     }},
    // 7
    {"Tooltip", "GetGraphic", L"Non-zero to claim the tooltip event",
     L"Called when a tooltip graphic can be displayed with the draw image already pushed",
     {
         {"Component", kHandle, false, L"The object under the mouse"},
         {"X", kFloat, false, L"X size of tooltip area"},
         {"Y", kFloat, false, L"Y size of tooltip area"},
     }},
    // 8
    {"Tooltip", "GraphicPoll", L"Non-zero to keep the tooltip event",
     L"Called when a tooltip graphic is updating with the draw image already pushed",
     {
         {"Component", kHandle, false, L"The object under the mouse"},
         {"X", kFloat, false, L"X size of tooltip area"},
         {"Y", kFloat, false, L"Y size of tooltip area"},
     }},
    // 9
    {"Components", "Initialising", L"Non-zero to prevent initialisation",
     L"Initialisation routine before the component is linked to its parent",
     {}},
    // 10
    {"Components", "Initialise", L"Non-zero to prevent initialisation",
     L"Initialisation routine for the component once the component is linked to its parent",
     {}},
    // 11
    {"Components", "Closing", L"Non-zero to prevent closedown",
     L"Pre-Closedown routine for the component, sent when the component is linked",
     {}},
    // 12
    {"Components", "Closedown", nullptr,
     L"Closedown routine for the component",
     {}},
    // 13
    {"Components", "Adding", L"Non-zero to prevent creation",
     L"Broadcast to all existing components when a new component is about to be added",
     {
         {"Component", kHandle, false, L"The handle of the component to add"},
     }},
    // 14
    {"Components", "Added", nullptr,
     L"Broadcast to all existing components once a new component has been added",
     {
         {"Component", kHandle, false, L"The handle of the component adde"},
     }},
    // 15
    {"Components", "Removing", L"Non-zero to prevent removal",
     L"Broadcast to all existing components when an existing component is about to be removed",
     {
         {"Component", kHandle, false, L"The handle of the component to remove"},
     }},
    // 16
    {"Components", "Removed", nullptr,
     L"Broadcast to all remaining components once an existing component has been removed",
     {
         {"Component", kHandle, false, L"The handle of the component removed"},
     }},
    // 17
    {"Components", "Property", nullptr,
     L"Sent when a property has been changed by the User",
     {}},
    // 18
    {"Components", "Resize", nullptr,
     L"Sent to the mouse target when the user has altered the position of a component child",
     {
         {"Component", kHandle, false, L"The component that has been altered"},
         {"PrevPos", kHandle, false, L"The position of the object before the start of positioning"},
         {"Final", kBool, false, L"True if this is the end of a drag operation"},
     }},
    // 19
    {"Mouse", "Click", nullptr,
     L"Post when the mouse is clicked on a child of the component during simulation",
     {
         {"Component", kHandle, false, L"The component clicked on"},
         {"X", kFloat, false, L"X coordinate relative to 'Component'"},
         {"Y", kFloat, false, L"Y coordinate relative to 'Component'"},
         {"Z", kFloat, false, L"Z coordinate relative to 'Component'"},
     }},
    // 20
    {"Mouse", "Drag", nullptr,
     L"Post when the mouse is dragged on a child of the component during simulation",
     {
         {"Component", kHandle, false, L"The component being dragged"},
         {"X", kFloat, false, L"X coordinate relative to 'Component'"},
         {"Y", kFloat, false, L"Y coordinate relative to 'Component'"},
         {"Z", kFloat, false, L"Z coordinate relative to 'Component'"},
     }},
    // 21
    {"Mouse", "Release", nullptr,
     L"Post when the mouse is released on a child of the component during simulation",
     {
         {"Component", kHandle, false, L"The component clicked on"},
         {"X", kFloat, false, L"X coordinate relative to 'Component'"},
         {"Y", kFloat, false, L"Y coordinate relative to 'Component'"},
         {"Z", kFloat, false, L"Z coordinate relative to 'Component'"},
     }},
    // 22
    {"Keyboard", "MappingKeys", L"The number of keys available for mapping",
     L"Sent to find out how many keys it is possible to map to the component during simulation",
     {}},
    // 23
    {"Keyboard", "MappingName", nullptr,
     L"Sent to give a meaningful name to a custom key-map event for a component",
     {
         {"KeyIndex", kU16, false, L"The index of the key pressed, less than the result of MappingKeys"},
         {"MapName", kString, true, L"The name to return describing the key-press event"},
     }},
    // 24
    {"Keyboard", "KeyMapDown", nullptr,
     L"Post when a mapped key is pressed for the component",
     {
         {"KeyIndex", kU16, false, L"The index of the key pressed, less than the result of MappingKeys"},
     }},
    // 25
    {"Keyboard", "KeyMapUp", nullptr,
     L"Post when a mapped key is released for the component",
     {
         {"KeyIndex", kU16, false, L"The index of the key released, less than the result of MappingKeys"},
     }},
    // 26
    {"Keyboard", "ButtonName", nullptr,
     L"Sent to give a meaningful name to a button on a simulated mouse-click",
     {
         {"Component", kHandle, false, L"The component to simulate a click on"},
         {"CmpntName", kString, false, L"The name of the component to simulate a click on"},
         {"MapName", kString, true, L"The name to return describing the key-press event"},
     }},
    // 27
    {"Simulation", "Start", nullptr,
     L"Broadcast to all components that simulation is starting",
     {}},
    // 28
    {"Simulation", "Stop", nullptr,
     L"Broadcast to all components that simulation has stopped",
     {}},
    // 29
    {"Simulation", "Pause", nullptr,
     L"Broadcast to all components that simulation has paused",
     {}},
    // 30
    {"Simulation", "Resume", nullptr,
     L"Broadcast to all components that simulation has resumed",
     {}},
    // 31
    {"Compile", "Preprocess", nullptr,
     L"Broadcast to all components immediately before compilation is started",
     {}},
    // 32
    {"Compile", "Start", L"Non-zero to prevent compilation",
     L"Broadcast to all components that compilation is starting",
     {}},
    // 33
    {"Compile", "Stop", nullptr,
     L"Broadcast to all components that compilation has stopped",
     {}},
    // 34
    {"Compile", "AddHeader", L"Non-zero to block header code insertion",
     L"Sent to a component to allow dynamic amendment of header code",
     {
         {"HeadCode", kString, true, L"Text to amend for header"},
     }},
    // 35
    {"Compile", "AddProperty", nullptr,
     L"Sent to a component to allow dynamic amendment of global property declarations",
     {
         {"PropName", kString, false, L"The original Quorvant property"},
         {"Expansion", kString, true, L"The expanded string to inline to the code"},
     }},
    // 36
    {"Compile", "AddConst", L"Non-zero to include definition - initialised on call",
     L"Sent to a component to allow dynamic amendment of global constant declarations",
     {
         {"ConstName", kString, false, L"The original Quorvant constant"},
         {"ExpandName", kString, false, L"The expanded constant name"},
         {"Expansion", kString, true, L"The expanded string to inline to the code"},
     }},
    // 37
    {"Compile", "AddVar", L"Non-zero to include definition - initialised on call",
     L"Sent to a component to allow dynamic amendment of global variable declarations",
     {
         {"VarName", kString, false, L"The original Quorvant variable"},
         {"ExpandName", kString, false, L"The expanded variable name"},
         {"Expansion", kString, true, L"The expanded string to inline to the code"},
     }},
    // 38
    {"Compile", "GetVarSize", nullptr,
     L"Sent to a component to amend the size of the expected array",
     {
         {"VarName", kString, false, L"The original Quorvant variable"},
         {"Elements", kU32, true, L"The number of elements in the array"},
     }},
    // 39
    {"Compile", "AddVarSize", L"Non-zero to include definition - initialised on call",
     L"Sent to a component to allow dynamic amendment of global array-size declarations",
     {
         {"VarName", kString, false, L"The original Quorvant variable"},
         {"ExpandName", kString, false, L"The expanded variable-size name"},
         {"Expansion", kString, true, L"The expanded string to inline to the code"},
     }},
    // 40
    {"Compile", "AddInterrupt", L"Non-zero to block code insertion",
     L"Sent to a component to allow dynamic amendment of a single interrupts code",
     {
         {"HandlerCode", kString, true, L"Text to amend for interrupt"},
     }},
    // 41
    {"Compile", "AddInterrupts", L"Non-zero to block code insertion",
     L"Sent to a component to allow dynamic amendment of the interrupts for a component",
     {
         {"HandlerCode", kString, true, L"Text to amend for all component interrupts"},
     }},
    // 42
    {"Connection", "PinChange", nullptr,
     L"Sent during simulation if a connected port pin changes",
     {}},
    // 43
    {"Connection", "AnChange", nullptr,
     L"Sent during simulation if a connected ADC channel changes",
     {}},
    // 44
    {"Connection", "ChipChange", nullptr,
     L"Sent when the target device has changed",
     {
         {"Target", kString, false, L"The name of the new target device"},
     }},
    // 45
    {"Connection", "QVDChange", nullptr,
     L"Sent when some settings of the target device have changed",
     {
         {"Target", kString, false, L"The name of the target device"},
     }},
    // 46
    {"Connection", "Unconnected", L"Non-zero to block and claim the error else zero",
     L"Sent when the component is compiled with unconnected pins",
     {
         {"PropName", kString, false, L"The name of the unconnected property"},
     }},
    // 47
    {"Connection", "PinPopulate", L"Non-zero to claim the event",
     L"Sent when auto-populate of digital connections is requested",
     {
         {"PropName", kString, false, L"The property to base the other connections on"},
         {"PortIndex", kU16, false, L"The index of the port selected in PropName"},
         {"BitIndex", kU16, false, L"The index of the bit selected in PropName"},
         {"IncrementStep", kS16, true, L"May update to increment or decrement connections on auto-populate"},
         {"NameFilter", kString, true, L"May update for a wildcard filter of property names to auto-populate"},
     }},
    // 48
    {"Connection", "AnPopulate", L"Non-zero to claim the event",
     L"Sent when auto-populate of analog connections is requested",
     {
         {"PropName", kString, false, L"The property to base the other connections on"},
         {"PropChannel", kU16, false, L"The index of the ADC channel selected in PropName"},
         {"IncrementStep", kS16, true, L"May update to increment or decrement connections on auto-populate"},
         {"NameFilter", kString, true, L"May update for a wildcard filter of property names to auto-populate"},
     }},
    // 49
    {"Sound", "Complete", nullptr,
     L"Sent when a sound queued by the component has finished playing",
     {
         {"SoundH", kHandle, false, L"The sound object that has played a sound"},
     }},
    // 50
    {"DataRecorder", "Overlay", L"Non-zero to add the overlay to the stream",
     L"Sent when the mouse hovers over a scope stream",
     {
         {"StreamH", kHandle, false, L"The stream handle"},
         {"TimeOffset", kS32, false, L"The -ve offset from now of the time hovered over"},
         {"UnitValue", kFloat, false, L"The value pointed to on the scope, from 0 to 1"},
         {"Info", kString, true, L"The text to display on the overlay"},
         {"OverlayOffset", kS32, true, L"The number of micoseconds to add to the Time for the overlay start"},
         {"OverlaySize", kU32, true, L"The number of ticks of the overlay from its start"},
     }},
    // 51
    {"DataRecorder", "Decode", L"Non-zero if the data could be decoded",
     L"Sent when a block of the stream is to be decoded into packets",
     {
         {"StreamH", kHandle, false, L"The stream handle"},
         {"TimeOffset", kS32, false, L"The -ve offset from now of the earliest time to be decoded"},
         {"Duration", kU32, false, L"The maximum number of ticks to decode into packets packet from the TimeOffset"},
     }},
    // 52
    {"DataRecorder", "FmtPacket", L"Non-zero to claim the packet, zero for Quorvant to add a packet automatically",
     L"Sent when a %e is read in a format string when decoding a packet",
     {
         {"StreamH", kHandle, false, L"The scope being decoded"},
         {"TimeOffset", kS32, false, L"The -ve time-reference of the start of the overlay packet"},
         {"Duration", kU32, false, L"The time duration the packet of the overlay packet"},
         {"Data", kBytes, false, L"The data packet to be decoded"},
         {"Bits", kU32, false, L"The number of bits (not bytes) in Data[]"},
         {"EventId", kU32, false, L"A event identifier to help distinguish decodes"},
         {"Result", kString, true, L"The format string to return"},
     }},
    // 53
    {"DataRecorder", "ResyncPacket", L"Negative to claim the decode and abort the operation else the ticks to step foreward by",
     L"Sent when Packet_ResyncEv is specified in scope decoding",
     {
         {"StreamH", kHandle, false, L"The scope being decoded"},
         {"TimeOffset", kS32, false, L"The -ve offset from now of the current time to be decoded in ticks"},
         {"Duration", kU32, false, L"The maximum number of ticks to decode into packets packet from the TimeOffset"},
         {"Period", kU32, false, L"The wave period to use for synchronisation"},
         {"ClockH", kHandle, false, L"A clock stream (if present) to use for synchronisation"},
         {"PacketFlags", kU32, false, L"A set of flags provided by the caller to help decode the stream"},
     }},
    // 54
    {"Console", "AddLine", nullptr,
     L"Post to the owning component when a line is inserted by the user",
     {
         {"ConsoleH", kHandle, false, L"The consoles handle"},
         {"LineIx", kU32, false, L"The line index (from zero) of the new line added"},
     }},
    // 55
    {"Console", "TextChanged", nullptr,
     L"Post when the console text is changed by the user in some way",
     {
         {"ConsoleH", kHandle, false, L"The consoles handle"},
     }},
    // 56
    {"Console", "MemChanged", nullptr,
     L"Post when the console memory is changed by the user in some way",
     {
         {"ConsoleH", kHandle, false, L"The consoles handle"},
         {"LineIx", kU32, false, L"The offset of the line that was changed"},
         {"CharIx", kU32, false, L"The offset of the char that was changed"},
         {"Value", kU8, false, L"The byte value the location was changed to"},
     }},
    // 57
    {"File", "Changed", nullptr,
     L"Sent when a file being watched has changed",
     {}},
    // 58
    {"File", "Closed", nullptr,
     L"Sent when a file monitor is being closed",
     {}},
};
// clang-format on

struct NativeEvent {
  // Ties a built-in event to its native bit by group and name, because the event objects do not
  // exist until the table has been registered.
  const char* group;
  const char* name;
  uint32_t flag;
};

// Group and name must match a row of kBuiltInEvents exactly in spelling, or the flag reaches no
// event. Each of the six is declared there without parameters, which fits how the dispatcher posts
// them: it sets a pending bit on the handler rather than queueing a message, and a bit has no room
// for arguments.
const NativeEvent kNativeEvents[] = {
    {"Graphics", "Redraw", kNativeRedraw},
    {"Graphics", "Animated", kNativeAnimated},
    {"Components", "Property", kNativeProperty},
    {"File", "Changed", kNativeFileChanged},
    {"Connection", "PinChange", kNativePinChange},
    {"Connection", "AnChange", kNativeAnChange},
};

}  // namespace

// ---------------------------------------------------------------------------
// EventRegistry.

EventRegistry& EventRegistry::Instance() {
  // Never destroyed: callers keep plain pointers to registered events.
  static EventRegistry* registry = new EventRegistry;
  // The static above is initialised once even when several threads make the first call together,
  // so all of them get the same registry.
  return *registry;
}

// Builds the whole event in a local object first and takes the lock only to file it. The pointer
// returned is the map's object, not the local one, and it is the one Find and Next give later.
// With a count of 0, params is not read and may be null.
BvEventObject* EventRegistry::Register(const std::string& group, const std::string& name,
                                       const std::wstring& description, const wchar_t* resultDescription,
                                       const EventParam* params, size_t count) {
  BvEventObject event;
  event.group_ = group;
  event.name_ = name;
  event.description_ = description;
  // A string cannot be assigned from a null pointer, so an event whose result is not used simply
  // keeps an empty text.
  if (resultDescription) event.resultDescription_ = resultDescription;
  for (size_t i = 0; i < count; ++i) {
    const EventParam& p = params[i];
    // A skipped entry leaves no gap, so later parameters move down: of three entries where the
    // second has no name, the third is stored at index 1 and GetParamCount answers 2.
    if (p.type == 0 || p.name.empty()) continue;
    uint32_t type = p.type;
    std::string paramName = p.name;
    // An array parameter may be written with brackets in its name. "Data[16]" has its bracket at
    // position 4, so the name is cut to "Data" and the type gains the array flag; the size between
    // the brackets is not kept.
    if (const size_t bracket = paramName.find('['); bracket != std::string::npos) {
      paramName.resize(bracket);
      type |= kEventParamArray;
    }
    // These four appends belong together: the getters use one index across the lists, so each
    // parameter must add exactly one entry to every list.
    event.paramNames_.push_back(std::move(paramName));
    event.paramDescriptions_.push_back(p.description);
    event.paramTypes_.push_back(type);
    event.paramByRef_.push_back(p.byRef ? 1 : 0);
  }
  // Held over both additions, so that finding or making the group and filing the event in it is
  // one step to other registrations. The mutex is not re-entrant, so Register must not be called
  // with it held.
  std::lock_guard<std::mutex> hold(fill_);
  Group* events = nullptr;
  // The line after next relies on `events` being set also when the group is already there:
  // "Graphics" "Redraw" makes the group and "Graphics" "Animated" has to go into the same one.
  groups_.Add(group, Group(), &events);
  BvEventObject* stored = nullptr;
  events->Add(name, event, &stored);
  return stored;
}

// Safe to call again: the first call leaves groups behind, and a later one sees them and returns.
// The test asks for any group at all, not for the built-in ones, so a single event registered
// earlier also makes this return without adding the table.
void EventRegistry::RegisterBuiltIns() {
  {
    // The lock lives in a block of its own because Register takes the same mutex for each event
    // below; still holding it there would block the thread on itself.
    std::lock_guard<std::mutex> hold(fill_);
    if (!groups_.IsEmpty()) return;
  }
  std::vector<EventParam> params;
  for (const BuiltInEvent& e : kBuiltInEvents) {
    // The vector is shared by all rows to reuse its room. Without the clear, an event would also
    // get the parameters of the rows before it.
    params.clear();
    for (const BuiltInParam& p : e.params) {
      // Rows are padded with zeroed entries, so the first null name ends the real ones. It must be
      // caught before the push below, which would build a string from the null pointer.
      if (!p.name) break;
      params.push_back({p.type, p.name, p.description, p.byRef});
    }
    Register(e.group, e.name, e.description, e.result, params.data(), params.size());
  }
  // The flags are set in a second pass on the stored objects. Setting them on an event before it
  // is filed would not be enough, since the copy constructor of BvEventObject does not take
  // nativeFlags_ over.
  for (BvEventObject* event = Next(nullptr); event; event = Next(event)) {
    uint32_t flags = 0;
    // Compares addresses: Find gives the stored object for the names, and `event` comes from the
    // same map. For "File" "Changed" only the fourth entry matches and flags becomes
    // kNativeFileChanged; an event that matches none is stored with 0.
    for (const NativeEvent& n : kNativeEvents)
      if (Find(n.group, n.name) == event) flags = n.flag;
    event->nativeFlags_.store(flags, std::memory_order_relaxed);
  }
}

// An unknown group and an unknown name within a known group both answer null, so callers cannot
// tell which part was wrong.
BvEventObject* EventRegistry::Find(const std::string& group, const std::string& name) const {
  const Group* events = groups_.Find(group);
  return events ? events->Find(name) : nullptr;
}

// Walks all events without keeping an iterator: null starts the walk, and each call finds its
// place again from the group and name of the event passed in. The order is that of the maps, not
// necessarily that of registration. Null is returned at the end, and also when the event's group
// or name is not in the registry, so a loop over Next ends in either case.
BvEventObject* EventRegistry::Next(const BvEventObject* event) const {
  TrieMapNode<Group>* groupNode;
  if (!event) {
    groupNode = TrieMap<Group>::FirstNode(groups_.Root());
  } else {
    // Only the names are used to find the place, not the address of the event.
    groupNode = groups_.FindIter(event->group_).node;
    if (!groupNode) return nullptr;
    TrieMapNode<BvEventObject>* eventNode = groupNode->value->FindIter(event->name_).node;
    if (!eventNode) return nullptr;
    // While the group has a further event, that one is next. After the last one the walk moves on
    // to the following group and falls into the loop below, which the start of a walk uses as
    // well.
    if (TrieMapNode<BvEventObject>* next = Group::NextNode(eventNode)) return next->value;
    groupNode = TrieMap<Group>::NextNode(groupNode);
  }
  // A loop rather than a single step, so that a group without events is passed over instead of
  // ending the walk early.
  for (; groupNode; groupNode = TrieMap<Group>::NextNode(groupNode))
    if (TrieMapNode<BvEventObject>* first = Group::FirstNode(groupNode->value->Root())) return first->value;
  return nullptr;
}

// Changes only the bits given and leaves the others. With a mask of 0x5, switching 0x4 off gives
// 0x5 & ~0x4 = 0x1. Each change is one atomic operation, so two threads that switch different bits
// at once do not undo each other. The mask is what IsEnabled consults when it has no event.
void EventRegistry::SetNativeTraceMask(uint32_t bits, bool on) {
  if (on)
    traceMask_.fetch_or(bits, std::memory_order_relaxed);
  else
    traceMask_.fetch_and(~bits, std::memory_order_relaxed);
}

}  // namespace bvcmp

// ---------------------------------------------------------------------------
// The program's registry.

BvEventObject* RegisterEvent(const std::string& group, const std::string& name, const std::wstring& description,
                             const wchar_t* resultDescription, const bvcmp::EventParam* params, size_t count) {
  // Like the functions below, this goes through Instance, so whichever is called first creates the
  // registry. Creating it does not add the built-in events; that takes RegisterBuiltInEvents.
  return bvcmp::EventRegistry::Instance().Register(group, name, description, resultDescription, params, count);
}
void RegisterBuiltInEvents() { bvcmp::EventRegistry::Instance().RegisterBuiltIns(); }
BvEventObject* FindEvent(const std::string& group, const std::string& name) {
  return bvcmp::EventRegistry::Instance().Find(group, name);
}
BvEventObject* NextEvent(const BvEventObject* event) { return bvcmp::EventRegistry::Instance().Next(event); }
void SetNativeTraceMask(uint32_t bits, bool on) { bvcmp::EventRegistry::Instance().SetNativeTraceMask(bits, on); }

// Remembers each mouse event after its first successful lookup, so that later calls cost one
// atomic load instead of a search through two maps by name. Answers null as long as the event is
// not registered.
BvEventObject* MouseEvent(MouseEventKind kind) {
  // Registered events are never removed: a pointer found stays good.
  static std::atomic<BvEventObject*> found[3] = {};
  static constexpr const char* kNames[3] = {"Click", "Drag", "Release"};
  // The kind is used directly as an index, so MouseEventKind must number its values 0 to 2 in the
  // order of kNames: 1 gives "Drag". A kind added to the enumeration needs both arrays extended,
  // or the index runs past their end.
  const auto at = static_cast<size_t>(kind);
  // Acquire pairs with the release store below: a thread that gets the pointer from here also sees
  // what the storing thread saw of the event before it stored it.
  BvEventObject* event = found[at].load(std::memory_order_acquire);
  if (!event) {
    event = FindEvent("Mouse", kNames[at]);
    // A miss is not remembered, so a call made before the built-in events are registered does no
    // lasting harm and the next call searches again. Two threads that miss together both search
    // and store the same pointer.
    if (event) found[at].store(event, std::memory_order_release);
  }
  return event;
}
