// The event registry: the built-in events with their texts and native
// flags, registration rules, lookups and the registry's walk.
#include "components/events/events.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "expression/values/types.h"

using bvcmp::EventParam;
using bvcmp::EventRegistry;

namespace {

// The cases share one static registry: they only look things up in it or fill it a second time,
// which must change nothing, so they can run in any order.
class BuiltIns : public ::testing::Test {
 protected:
  // Runs once, before the first case of the suite.
  static void SetUpTestSuite() { registry.RegisterBuiltIns(); }
  static EventRegistry registry;
};
EventRegistry BuiltIns::registry;

TEST_F(BuiltIns, TheWalkVisitsEachOf58EventsOnce) {
  // Addresses are collected, not names, so an event handed out twice shows up as a failed insert
  // even when the total is right.
  std::set<const BvEventObject*> seen;
  int n = 0;
  // Next(nullptr) gives the first event and null ends the walk. The bound of 100 stops a walk that
  // loops back on itself; n would then be 100 and fail the count below.
  for (const BvEventObject* e = registry.Next(nullptr); e && n < 100; e = registry.Next(e), ++n)
    EXPECT_TRUE(seen.insert(e).second) << e->Group() << "." << e->Name();
  EXPECT_EQ(n, 58);
  // Equal to n only if no event came up twice.
  EXPECT_EQ(seen.size(), 58u);
  // Filling again changes nothing.
  registry.RegisterBuiltIns();
  n = 0;
  for (const BvEventObject* e = registry.Next(nullptr); e; e = registry.Next(e)) ++n;
  EXPECT_EQ(n, 58);
}

TEST_F(BuiltIns, EventsCarryTheirTextsAndParameters) {
  // One row per event. The texts are compared character for character, so rewording a built-in
  // event means changing its row here too. An empty result stands for an event without a result
  // text.
  struct Case {
    const char* group;
    const char* name;
    uint32_t native;
    uint32_t params;
    const wchar_t* description;
    const wchar_t* result;
  };
  const Case cases[] = {
      {"Graphics", "Redraw", 0x01, 0, L"Reconstructs and redraws the target component", L""},
      {"Graphics", "Animated", 0x10, 0, L"Notification than an animation has finished", L""},
      {"System", "Timer", 0, 1, L"Called back on the panel command System.TimerStart", L""},
      {"Components", "Property", 0x04, 0, L"Sent when a property has been changed by the User", L""},
      {"Components", "Initialising", 0, 0, L"Initialisation routine before the component is linked to its parent",
       L"Non-zero to prevent initialisation"},
      {"File", "Changed", 0x08, 0, L"Sent when a file being watched has changed", L""},
      {"Connection", "PinChange", 0x20, 0, L"Sent during simulation if a connected port pin changes", L""},
      {"Connection", "AnChange", 0x40, 0, L"Sent during simulation if a connected ADC channel changes", L""},
      {"DataRecorder", "FmtPacket", 0, 7, L"Sent when a %e is read in a format string when decoding a packet",
       L"Non-zero to claim the packet, zero for Quorvant to add a packet automatically"},
      {"DataRecorder", "ResyncPacket", 0, 6, L"Sent when Packet_ResyncEv is specified in scope decoding",
       L"Negative to claim the decode and abort the operation else the ticks to step foreward by"},
      {"File", "Closed", 0, 0, L"Sent when a file monitor is being closed", L""},
  };
  for (const Case& c : cases) {
    const BvEventObject* e = registry.Find(c.group, c.name);
    // Fatal, so one missing event ends the case and the later rows are not tried.
    ASSERT_NE(e, nullptr) << c.group << "." << c.name;
    EXPECT_EQ(BvEventObject::GetNativeFlags(e), c.native) << c.name;
    EXPECT_EQ(BvEventObject::GetParamCount(e), c.params) << c.name;
    std::wstring text;
    ASSERT_TRUE(BvEventObject::GetDescription(e, text));
    EXPECT_EQ(text, c.description);
    // True also for events without a result text, which read back as an empty string; the return
    // value alone does not tell the two apart.
    ASSERT_TRUE(BvEventObject::GetResultDescription(e, text));
    EXPECT_EQ(text, c.result);
  }
}

TEST_F(BuiltIns, ParametersHaveTheirTypesReferencesAndDescriptions) {
  // The index counts from 0 in registration order, so Tooltip.GetText's Buffer at index 1 is its
  // second parameter. An array parameter carries kFlagArray on top of its element type, as
  // FmtPacket's Data does.
  struct Case {
    const char* group;
    const char* name;
    uint32_t index;
    const char* param;
    uint32_t type;
    bool byRef;
    const wchar_t* description;
  };
  const Case cases[] = {
      {"System", "Timer", 0, "TimerID", bve::kTypeU32, false,
       L"The identifier passed to the System.TimerStart panel command"},
      {"Tooltip", "GetText", 1, "Buffer", bve::kTypeString, true, L"Text variable to update with the tool-tip"},
      {"Components", "Added", 0, "Component", bve::kTypeHandle, false, L"The handle of the component adde"},
      {"Components", "Resize", 2, "Final", bve::kTypeBool, false, L"True if this is the end of a drag operation"},
      {"Keyboard", "KeyMapUp", 0, "KeyIndex", bve::kTypeU16, false,
       L"The index of the key released, less than the result of MappingKeys"},
      {"Connection", "PinPopulate", 3, "IncrementStep", bve::kTypeS16, true,
       L"May update to increment or decrement connections on auto-populate"},
      {"DataRecorder", "Overlay", 4, "OverlayOffset", bve::kTypeS32, true,
       L"The number of micoseconds to add to the Time for the overlay start"},
      {"DataRecorder", "FmtPacket", 3, "Data", bve::kFlagArray | bve::kTypeU8, false,
       L"The data packet to be decoded"},
      {"Console", "MemChanged", 3, "Value", bve::kTypeU8, false, L"The byte value the location was changed to"},
      {"Mouse", "Drag", 3, "Z", bve::kTypeFloat, false, L"Z coordinate relative to 'Component'"},
  };
  for (const Case& c : cases) {
    const BvEventObject* e = registry.Find(c.group, c.name);
    ASSERT_NE(e, nullptr) << c.name;
    std::string name;
    // Reset for each row, so a value left by the row before cannot pass for this one.
    uint32_t type = 0;
    bool byRef = false;
    ASSERT_TRUE(BvEventObject::GetParam(e, c.index, name, type, byRef)) << c.name;
    EXPECT_EQ(name, c.param);
    EXPECT_EQ(type, c.type) << c.name << "." << c.param;
    EXPECT_EQ(byRef, c.byRef) << c.name << "." << c.param;
    std::wstring text;
    ASSERT_TRUE(BvEventObject::GetParamDescription(e, c.index, text));
    EXPECT_EQ(text, c.description);
  }
}

TEST_F(BuiltIns, NamesAreCaseSensitive) {
  // The spelling that must be found; the lookups below each change just one of the two parts, so
  // each failure is down to that part.
  EXPECT_NE(registry.Find("Graphics", "Redraw"), nullptr);
  EXPECT_EQ(registry.Find("Graphics", "redraw"), nullptr);
  EXPECT_EQ(registry.Find("graphics", "Redraw"), nullptr);
  EXPECT_EQ(registry.Find("Nothing", "Redraw"), nullptr);
}

TEST(EventRegistration, ParametersWithoutTypeOrNameAreLeftOutAndBracketsMarkArrays) {
  EventRegistry r;
  // Five entries of which three survive: First, Values and Last move up to indexes 0, 1 and 2. A
  // zero type or an empty name is enough to drop an entry, whatever its other fields hold.
  const EventParam params[] = {
      {bve::kTypeU32, "First", L"kept", false},   {0, "NoType", L"dropped", false},
      {bve::kTypeU32, "", L"dropped", true},      {bve::kTypeU8, "Values[", L"array", true},
      {bve::kTypeS32, "Last", L"kept last", false},
  };
  BvEventObject* e = r.Register("G", "E", L"what", nullptr, params, std::size(params));
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(BvEventObject::GetParamCount(e), 3u);
  std::string name;
  uint32_t type = 0;
  bool byRef = false;
  // Values was fourth in the table and is now at index 1. Its trailing bracket is cut from the
  // name and becomes the array flag in the type.
  ASSERT_TRUE(BvEventObject::GetParam(e, 1, name, type, byRef));
  EXPECT_EQ(name, "Values");
  EXPECT_EQ(type, bve::kTypeU8 | bvcmp::kEventParamArray);
  EXPECT_TRUE(byRef);
  std::wstring text;
  // Descriptions must move up with their parameters: index 2 has to give Last's text, not that of
  // the dropped third entry.
  ASSERT_TRUE(BvEventObject::GetParamDescription(e, 2, text));
  EXPECT_EQ(text, L"kept last");
  // Past the count the outputs stay as they were.
  name = "unchanged";
  // Index 3 equals the count, so it is the first one out of range.
  EXPECT_FALSE(BvEventObject::GetParam(e, 3, name, type, byRef));
  EXPECT_EQ(name, "unchanged");
  EXPECT_FALSE(BvEventObject::GetParamDescription(e, 3, text));
  // Registered with a null result text, which reads back as an empty string with a true return.
  ASSERT_TRUE(BvEventObject::GetResultDescription(e, text));
  EXPECT_EQ(text, L"");
}

TEST(EventRegistration, ATakenNameKeepsTheFirstEvent) {
  EventRegistry r;
  BvEventObject* first = r.Register("G", "E", L"first", L"result", nullptr, 0);
  BvEventObject* second = r.Register("G", "E", L"second", nullptr, nullptr, 0);
  // A taken name returns the existing event rather than null, so a caller cannot tell from the
  // pointer that its own texts were ignored.
  EXPECT_EQ(second, first);
  std::wstring text;
  BvEventObject::GetDescription(first, text);
  EXPECT_EQ(text, L"first");
  // Group and name together make the key; the same name in another group is a new event.
  EXPECT_NE(r.Register("H", "E", L"other group", nullptr, nullptr, 0), first);
}

TEST(EventRegistration, AccessorsAcceptNoEvent) {
  // Filled with non-default values, so that a failed call that clears its output would be noticed.
  std::wstring text = L"x";
  std::string name = "x";
  uint32_t type = 7;
  bool byRef = true;
  EXPECT_FALSE(BvEventObject::GetParam(nullptr, 0, name, type, byRef));
  EXPECT_FALSE(BvEventObject::GetDescription(nullptr, text));
  EXPECT_FALSE(BvEventObject::GetGroup(nullptr, name));
  EXPECT_EQ(BvEventObject::GetParamCount(nullptr), 0u);
  EXPECT_EQ(BvEventObject::GetNativeFlags(nullptr), 0u);
  EXPECT_EQ(text, L"x");
  // Nothing to compare: the case passes if the call returns.
  BvEventObject::SetEnabled(nullptr, false);
}

TEST(EventRegistration, EnabledFlagsAndTheNativeTraceMask) {
  EventRegistry r;
  BvEventObject* e = r.Register("G", "E", L"", nullptr, nullptr, 0);
  // A new event starts enabled, and the zero mask does not matter because the event's own flag
  // decides.
  EXPECT_TRUE(BvEventObject::IsEnabled(e, 0));
  BvEventObject::SetEnabled(e, false);
  // Nor can a full mask turn a disabled event back on.
  EXPECT_FALSE(BvEventObject::IsEnabled(e, 0xFF));

  // Without an event the mask decides, against the program's trace mask.
  EXPECT_FALSE(BvEventObject::IsEnabled(nullptr, 0));
  EXPECT_TRUE(BvEventObject::IsEnabled(nullptr, 0x01));
  SetNativeTraceMask(0x01, false);
  EXPECT_FALSE(BvEventObject::IsEnabled(nullptr, 0x01));
  // One shared bit is enough: 0x01 has just been cleared, but 0x02 is still set in the trace mask.
  EXPECT_TRUE(BvEventObject::IsEnabled(nullptr, 0x03));
  // The trace mask belongs to the whole program, so the bit is put back for the tests that follow.
  SetNativeTraceMask(0x01, true);
  EXPECT_TRUE(BvEventObject::IsEnabled(nullptr, 0x01));
}

TEST(EventRegistration, ACopyLeavesTheNativeFlagsBehind) {
  EventRegistry r;
  r.RegisterBuiltIns();
  const BvEventObject* redraw = r.Find("Graphics", "Redraw");
  // Shows that the original has a flag to lose; otherwise the zero on the copy would prove
  // nothing.
  ASSERT_EQ(BvEventObject::GetNativeFlags(redraw), 0x01u);
  const BvEventObject copy(*redraw);
  EXPECT_EQ(BvEventObject::GetNativeFlags(&copy), 0u);
  EXPECT_EQ(copy.Name(), "Redraw");
}

TEST(EventRegistration, TheProgramsRegistryIsFilledOnce) {
  RegisterBuiltInEvents();
  RegisterBuiltInEvents();
  int n = 0;
  for (const BvEventObject* e = NextEvent(nullptr); e; e = NextEvent(e)) ++n;
  // This registry is shared by the whole test program, so a test that registers an extra event in
  // it would break this count.
  EXPECT_EQ(n, 58);
  EXPECT_NE(FindEvent("System", "CleanHandle"), nullptr);
}

}  // namespace
