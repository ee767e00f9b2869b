// The QVD calls on the example project's device description: item values
// with their overrides, path and item handles, no project, a description
// that goes while macros hold handles into it, and overrides written on one
// thread while another reads them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "device_doc.h"
#include "direct_calls.h"
#include "panel_calls.h"

namespace apitest {
namespace {

// Drives the QVD calls by path, with no panel, and compares their answers with the description
// that an OpenDevice has loaded. Small wrappers turn C strings and handle numbers into call
// arguments, and the path and item handles that come back are passed on to the Tree calls. The
// fixture opens its own device for each test. The last test goes the other way round: a macro on a
// loaded panel makes the calls, and the device object is asked for the outcome.
BVE_Var Text(const char* text) { return BVE_Var(std::string(text)); }
BVE_Var H(uint32_t h) { return BVE_Var(bve::kTypeHandle, BVE_Value(h)); }

std::string Value(const char* path, const char* item, const char* def) {
  return Perform(L"QVD.GetItemValue", {Text(path), Text(item), Text(def)}).ToString();
}
void Set(const char* path, const char* item, const char* value) {
  Perform(L"QVD.SetItemValue", {Text(path), Text(item), Text(value)});
}
void Reset(const char* path, const char* item) { Perform(L"QVD.ResetItemValue", {Text(path), Text(item)}); }
// With the default start of 0 the path is looked up from the root; with a cursor as start it is
// relative to that cursor, so "clock" from the device finds what "device.clock" finds from the
// root.
uint32_t PathHandle(const char* path, uint32_t start = 0) {
  return uint32_t(UnsignedOf(Perform(L"QVD.GetPathHandle", {Text(path), H(start)})));
}
uint32_t ItemHandle(BVE_Var pathOrHandle, const char* item) {
  return uint32_t(UnsignedOf(Perform(L"QVD.GetItemHandle", {pathOrHandle, Text(item)})));
}
std::string TreeText(const wchar_t* call, uint32_t h) { return Perform(call, {H(h)}).ToString(); }

class DeviceCalls : public ::testing::Test {
 protected:
  // Declared before `keep`, so the document is installed first and is taken out last.
  OpenDevice open;
  bvcmp::KeepNewHandles keep;
};

TEST_F(DeviceCalls, ItemValuesFollowTheDescriptionIgnoringCase) {
  // The default answers for a missing item and also for a path that does not resolve, such as one
  // with an empty step. The empty path does not stand for the device: the device has a product,
  // yet the default comes back.
  struct Case {
    const char* path;
    const char* item;
    const char* def;
    const char* expected;
  } cases[] = {
      {"device", "family", "x", "SCADA"},
      {"DEVICE", "FAMILY", "x", "SCADA"},
      {"device.clock", "value", "", "1000000"},
      {"Device.Adc", "Bits", "", "10"},
      {"device.clock", "missing", "fallback", "fallback"},
      {"device.nothing", "family", "fallback", "fallback"},
      {"device..clock", "value", "d", "d"},
      {"", "product", "d", "d"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.path, c.item, c.def), c.expected) << c.path << " " << c.item;
}

TEST_F(DeviceCalls, OverridesAreSeenByEveryReadOfTheItemUntilReset) {
  // The clock has no such attribute, so an override can add an item as well as replace one.
  Set("device.clock", "twelve", "12");
  EXPECT_EQ(Value("device.clock", "twelve", "x"), "12");
  EXPECT_EQ(Value("device.clock", "twelve", ""), "12");
  // However the path and item are written.
  EXPECT_EQ(Value("DEVICE.Clock", "TWELVE", "x"), "12");
  Set("Device.Clock", "Value", "5");
  EXPECT_EQ(Value("device.clock", "value", ""), "5");
  // The later of two overrides counts; the description itself is unchanged.
  Set("device.clock", "value", "7");
  EXPECT_EQ(Value("device.clock", "value", ""), "7");
  // Reads the attribute past the overrides. It still holds 1000000, which is the value the item
  // returns to after its reset below.
  EXPECT_EQ(open.device.FindDescriptionAttr(L"device.clock", L"value")->Value(), L"1000000");

  Reset("DEVICE.CLOCK", "twelve");
  EXPECT_EQ(Value("device.clock", "twelve", "d"), "d");
  Reset("device.clock", "value");
  EXPECT_EQ(Value("device.clock", "value", ""), "1000000");
  // Resetting an item that has no override must leave the other items readable.
  Reset("device.clock", "never-set");
  EXPECT_EQ(Value("device", "family", ""), "SCADA");

  // NewValue left out: the empty text.
  Perform(L"QVD.SetItemValue", {Text("device"), Text("family")});
  // An override with the empty text still counts as a value, so the default "d" is not used.
  EXPECT_EQ(Value("device", "family", "d"), "");
}

TEST_F(DeviceCalls, PathAndItemHandlesAreCursorsForTheTreeCalls) {
  const uint32_t device = PathHandle("device");
  ASSERT_NE(device, 0u);
  EXPECT_EQ(TreeText(L"Tree.GetName", device), "device");
  EXPECT_NE(PathHandle("device"), device) << "every call makes a new cursor";

  // Looked up from the device cursor, so the path leaves out "device". GetPath then answers in the
  // description's own spelling, not in the caller's capitals.
  const uint32_t clock = PathHandle("CLOCK", device);
  ASSERT_NE(clock, 0u);
  EXPECT_EQ(TreeText(L"Tree.GetPath", clock), "description.device.clock");
  EXPECT_EQ(PathHandle("nothing"), 0u);
  EXPECT_EQ(PathHandle("nothing", device), 0u);

  // An item handle is a cursor on the attribute itself, which is why the Tree calls can give its
  // name and value.
  const uint32_t family = ItemHandle(H(device), "Family");
  ASSERT_NE(family, 0u);
  EXPECT_EQ(TreeText(L"Tree.GetName", family), "family");
  EXPECT_EQ(TreeText(L"Tree.GetValue", family), "SCADA");
  EXPECT_NE(ItemHandle(Text("device.clock"), "value"), 0u);
  EXPECT_EQ(ItemHandle(Text("device.clock"), "none"), 0u);
  EXPECT_EQ(ItemHandle(Text("device.none"), "value"), 0u);

  // An attribute is no start for a path or an item.
  EXPECT_EQ(ItemHandle(H(family), "family"), 0u);
  EXPECT_EQ(PathHandle("clock", family), 0u);
  // A start that is no cursor is the root.
  EXPECT_NE(PathHandle("device.clock", 12345), 0u);
}

TEST(DeviceCallsWithoutProject, AnswerTheirZero) {
  // Two states are run through the same checks: no document at all, and a document whose target
  // device is null.
  DeviceDocument none;  // a document without a device
  for (bvflow::ProjectDocument* document : {static_cast<bvflow::ProjectDocument*>(nullptr),
                                            static_cast<bvflow::ProjectDocument*>(&none)}) {
    testsupport::ScopedInstall open{bvflow::GetModelServices().document, document};
    // Without a device even the caller's default is not returned; the answer is the empty text.
    EXPECT_EQ(Value("device", "family", "d"), "");
    Set("device", "family", "x");
    Reset("device", "family");
    EXPECT_EQ(PathHandle("device"), 0u);
    EXPECT_EQ(ItemHandle(Text("device"), "family"), 0u);
  }
}

TEST_F(DeviceCalls, HandlesIntoADescriptionThatWentAnswerEmpty) {
  const uint32_t clock = PathHandle("device.clock");
  const uint32_t value = ItemHandle(H(clock), "value");
  ASSERT_NE(clock, 0u);
  ASSERT_NE(value, 0u);
  // The description is freed (a project loaded again in its place).
  std::wstring error;
  // Loading into the same device object replaces its nodes while `clock` and `value` keep their
  // old, non-zero numbers. The calls below therefore have to notice that the nodes behind the
  // numbers are gone.
  ASSERT_EQ(open.device.LoadText(L"SCADA", L"", kExampleDescription, error), 0);
  EXPECT_EQ(TreeText(L"Tree.GetName", clock), "");
  EXPECT_EQ(TreeText(L"Tree.GetValue", value), "");
  EXPECT_EQ(TreeText(L"Tree.GetPath", clock), "");
  // A named vector picks the by-reference Perform, so the stepped cursor is written back into
  // args[0] and can be checked.
  std::vector<BVE_Var> args{H(clock)};
  Perform(L"Tree.StepParent", args);
  EXPECT_EQ(UnsignedOf(args[0]), 0u);
  EXPECT_EQ(PathHandle("clock", clock), 0u);
  EXPECT_EQ(UnsignedOf(Perform(L"Tree.CountChildren", {H(clock)})), 0u);
  // New handles reach the new description.
  EXPECT_EQ(TreeText(L"Tree.GetName", PathHandle("device.clock")), "clock");
  open.device.Reset();
  EXPECT_EQ(PathHandle("device"), 0u);
}

// A macro on a dispatcher thread and the simulation task write overrides
// while another reads them and the clock is set in the description.
TEST_F(DeviceCalls, OverridesAndTheDescriptionTakeWritersAndReadersOnManyThreads) {
  // Taken once, before the writer starts, so that the loop below reads through one cursor while
  // SetClock changes the attribute under it.
  const uint32_t value = ItemHandle(Text("device.clock"), "value");
  ASSERT_NE(value, 0u);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) {
      // The keys k0 to k6 take turns, and the one reset is three ahead of the one set: k0 is set
      // at i = 0 and reset at i = 4. The reader thus meets keys both with and without an override.
      Set("device.clock", ("k" + std::to_string(i % 7)).c_str(), std::to_string(i).c_str());
      Reset("device.clock", ("k" + std::to_string((i + 3) % 7)).c_str());
      open.device.SetClock(uint32_t(1000 + i));
    }
    done = true;
  });
  int reads = 0;
  // Ends only when the writer has finished and 300 reads were made, so a fast writer cannot cut
  // the reading short.
  while (!done || reads < 300) {
    const std::string v = Value("DEVICE.CLOCK", ("K" + std::to_string(reads % 7)).c_str(), "none");
    // Neither the default "none" nor a number the writer sets is empty, so an empty text could
    // only come from a broken read.
    EXPECT_FALSE(v.empty());
    EXPECT_FALSE(TreeText(L"Tree.GetValue", value).empty());
    ++reads;
  }
  writer.join();
  // The writer is joined by now and its last round was i = 299, so the clock is 1000 + 299.
  EXPECT_EQ(TreeText(L"Tree.GetValue", value), "1299");
}

TEST_F(PanelCalls, AMacroReadsTheDeviceDescription) {
  OpenDevice open;
  CmpntText reader{"reader"};
  reader.events = {"System/Timer=OnTimer"};
  reader.variables = {Variable("clocks", "u32"), Variable("hasParent", "u32"), Variable("h", "handle")};
  // StepChildPath moves `h` itself, so CheckParent is asked about the clock and no longer about
  // the device.
  reader.macros = {Macro("OnTimer", {{"v", "u32"}}, "u32",
                         Calc("h = ::QVD.GetPathHandle(\"device\", 0)") +
                             Calc("clocks = ::Tree.CountNamedChildren(h, \"CLOCK\")") +
                             Calc("::Tree.StepChildPath(h, \"clock\")") +
                             Calc("hasParent = ::Tree.CheckParent(h)") +
                             Calc("::QVD.SetItemValue(\"device\", \"bits\", \"16\")") +
                             Note("read"))};
  Load({reader});
  BvCmpnt* c = Find("panel.reader");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(Dispatcher().StartTimer(0, c, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
  // The note is the macro's last step; once it arrives, the globals and the override have been
  // written.
  ASSERT_TRUE(signals.WaitFor("read"));
  EXPECT_EQ(Global(c, L"clocks"), 1);
  EXPECT_EQ(Global(c, L"hasParent"), 1);
  EXPECT_EQ(open.device.GetItemValue(L"DEVICE", L"BITS", L""), L"16");
}

}  // namespace
}  // namespace apitest
