/*
 * Exercises loading a device description from XML and working with the loaded device. Small
 * descriptions built in place cover the refusals and defaults, and a fixture file covers the
 * sections read after a load: memory, build, pins and inline code. A load has to succeed before
 * the other calls have anything to answer from, and the memory, build and pin data take a further
 * read call. Loading also changes the register width that PortRef shares across the program, and
 * the string lookup and the description source are shared in the same way, so tests set them and
 * put them back.
 */
#include <gtest/gtest.h>

#include "device/picdevice.h"
#include "device_fixture.h"
#include "platform/sys/file.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace {

// The default inside text holds the clock element with its divider, without which a load is
// refused. A case that passes only attributes therefore fails for those attributes and not for the
// clock.
std::string Description(const std::string& device_attrs,
                        const std::string& inside = "<clock master_divider='4'/>",
                        const std::string& beside = "") {
  return "<qvd><device " + device_attrs + ">" + inside + "</device>" + beside + "</qvd>";
}

// Gives words to the two message numbers that the error texts use. Other numbers yield an empty
// string.
std::wstring TestStrings(uint32_t id) {
  switch (id) {
    case 21383: return L"Invalid value";
    case 21384: return L"Missing";
    default: return std::wstring();
  }
}

// Starts each test without a string lookup and with 8-bit registers and no ports, because both
// settings live outside the device and an earlier test may have changed them.
class DeviceLoad : public ::testing::Test {
 protected:
  void SetUp() override { SetStringLookup(nullptr); }
  PortSettings m_settings{8, 0};
};

class FixedSource : public bvdev::DeviceDescriptionSource {
 public:
  // Load receives a pointer to the member file, so this object must outlive its installation. The
  // same file is handed out on each call, and its read position carries over from one load to the
  // next.
  explicit FixedSource(const std::string& text) { m_file.Attach(text); }
  CFile* GetDeviceDescription() override { return &m_file; }
  CMemFile m_file;
};

}  // namespace

TEST_F(DeviceLoad, ProductKey) {
  PMPICDevice d;
  std::wstring error;
  const std::string xml = Description("product='SCADA' name='SIM1' bits='8'");
  // Result 2 means that the description does not serve the requested product, and it leaves the
  // error text empty. Broken XML, empty text and a null source give the same result below.
  EXPECT_EQ(d.LoadText(L"SIM", L"SIMULATION", xml, error), 2);
  EXPECT_EQ(d.LoadText(L"scada", L"X", xml, error), 2);  // the key is case-sensitive
  EXPECT_TRUE(error.empty());
  // An empty product key matches any product, and the target name need not agree with the device's
  // name.
  EXPECT_EQ(d.LoadText(L"", L"SCADA.SIM.SIM1", xml, error), 0);
  EXPECT_EQ(d.LoadText(L"SCADA", L"X", "<qvd><device>", error), 2);  // not well-formed
  EXPECT_EQ(d.LoadText(L"SCADA", L"X", "", error), 2);
  // Through the program-wide source, which the package sets.
  FixedSource source(xml);
  {
    testsupport::ScopedInstall installed(&bvdev::SetDeviceDescriptionSource, &source);
    EXPECT_EQ(d.Load(L"SCADA", L"SIM1", error), 0);
    EXPECT_EQ(d.Load(L"SCADA", L"SIM1", error), 0);  // the file is rewound
  }
  testsupport::ScopedInstall none(&bvdev::SetDeviceDescriptionSource, nullptr);
  EXPECT_EQ(d.Load(L"SCADA", L"SIM1", error), 2);
}

TEST_F(DeviceLoad, DeviceAndClockErrors) {
  SetStringLookup(&TestStrings);
  // Result 5 covers the device element and its adc child, result 4 the clock element. An unusable
  // bits value of the device, such as 0, 64 or a word, is reported as missing, whereas a bad adc
  // width or clock speed is reported as invalid.
  struct Case {
    std::string xml;
    int result;
    const wchar_t* error;
  } cases[] = {
      {"<qvd><other/></qvd>", 5, L"Missing <device>"},
      {Description("name='X1' bits='8'"), 5, L"Missing <device>:product"},
      {Description("product='P' bits='8'"), 5, L"Missing <device>:family"},  // family from the empty name
      {Description("product='P' family='F' bits='8'"), 5, L"Missing <device>:name"},
      {Description("product='P' name='X1'"), 5, L"Missing <device>:bits"},
      {Description("product='P' name='X1' bits='0'"), 5, L"Missing <device>:bits"},
      {Description("product='P' name='X1' bits='eight'"), 5, L"Missing <device>:bits"},
      {Description("product='P' name='X1' bits='64'"), 5, L"Missing <device>:bits"},
      {Description("product='P' name='X1' bits='-8'"), 5, L"Missing <device>:bits"},
      {Description("product='P' name='X1' family='' bits='8'"), 5, L"Missing <device>:family"},
      {Description("product='P' name='X1' bits='8'", "<adc bits='99'/><clock master_divider='4'/>"), 5,
       L"Invalid value <device.adc>:bits"},
      {Description("product='P' name='X1' bits='8'", ""), 4, L"Missing <device.clock>"},
      {Description("product='P' name='X1' bits='8'", "<clock/>"), 4,
       L"Missing <device.clock>:master_divider"},
      {Description("product='P' name='X1' bits='8'", "<clock master_divider='1' max_speed='0'/>"), 4,
       L"Invalid value <device.clock>:max_speed"},
      {Description("product='P' name='X1' bits='8'",
                   "<clock master_divider='1' max_speed='100' fixed='101'/>"),
       4, L"Invalid value <device.clock>:fixed"},
  };
  for (const Case& c : cases) {
    PMPICDevice d;
    std::wstring error;
    EXPECT_EQ(d.LoadText(L"SCADA", L"", c.xml, error), c.result) << c.xml;
    EXPECT_EQ(error, c.error) << c.xml;
    EXPECT_EQ(d.GetDescriptionXml(), nullptr);  // reset after the failure
    EXPECT_EQ(d.GetPortTable(), nullptr);
  }
  // The lookup is program-wide and DevicePins does not clear it, so it must not stay set after
  // this test.
  SetStringLookup(nullptr);
}

TEST_F(DeviceLoad, DefaultsAndClock) {
  PMPICDevice d;
  std::wstring error;
  // The family is absent and comes from the letters that open the name: PIC16F88 gives PIC, and AB
  // further down gives AB. An empty name therefore fails on the family first, as the error table
  // expects.
  ASSERT_EQ(d.LoadText(L"SCADA", L"", Description("product='SCADA' name='PIC16F88' bits='16'"), error), 0);
  const PMPICDevice::DeviceInfo& info = d.GetDeviceInfo();
  EXPECT_EQ(info.family, L"PIC");
  EXPECT_EQ(info.altName, L"PIC16F88");
  EXPECT_EQ(info.file, L"PIC16F88");
  EXPECT_EQ(info.adcBits, 0);
  // The fixture set 8 bits, so 16 here shows that the load wrote the device's width into the
  // shared setting.
  EXPECT_EQ(PortRef::GetRegisterBits(), 16);
  EXPECT_EQ(PortRef::GetAdcBits(), 0);
  PMPICClockInfo& clock = d.GetClock();
  EXPECT_EQ(clock.maxSpeed, 20000000u);
  EXPECT_EQ(clock.defaultClock, 10000000u);
  EXPECT_EQ(clock.current, 10000000u);
  EXPECT_EQ(clock.prescaleBits, 1);
  // The current clock can also be read as an item of the description, and SetClock has to keep
  // that item in step.
  EXPECT_EQ(d.GetItemValue(L"device.clock", L"value", L""), L"10000000");
  EXPECT_EQ(d.GetInterruptCount(), 0);
  ASSERT_NE(d.GetPortTable(), nullptr);
  EXPECT_EQ(d.GetPortTable()->GetCount(), 0u);  // no pins read on load
  d.SetClock(8000000);
  EXPECT_EQ(d.GetItemNumber(L"device.clock", L"value", 0), 8000000);

  PMPICDevice two;
  ASSERT_EQ(two.LoadText(L"SCADA", L"",
                         Description("product='S' name='AB' bits='8'",
                                     "<clock master_divider='1' max_speed='100' fixed='100'/>"),
                         error),
            0);
  EXPECT_EQ(two.GetDeviceInfo().family, L"AB");
  // A fixed speed becomes both the default and the current clock. It may equal max_speed, as here
  // with 100 and 100, while 101 against 100 is refused in the error table.
  EXPECT_EQ(two.GetClock().defaultClock, 100u);
  EXPECT_EQ(two.GetClock().current, 100u);
}

TEST_F(DeviceLoad, FixtureDescription) {
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", ReadDeviceFixture("basic.xml"), error), 0) << error;
  EXPECT_EQ(d.GetTargetName(false), L"SCADA.SIM.SIM16");
  // The flag changes just the last part of the name, from the device's name to its file.
  EXPECT_EQ(d.GetTargetName(true), L"SCADA.SIM.sim16file");
  EXPECT_EQ(d.GetCompilerTarget(), L"SCADA.SIM.SIM16");
  EXPECT_EQ(d.GetDeviceInfo().cal, L"cal1");
  EXPECT_EQ(d.GetClock().current, 16000000u);
  EXPECT_EQ(d.GetInterruptCount(), 3);
  // Memory and build data have read calls of their own, made here before their values are checked.
  EXPECT_TRUE(d.ReadMemory());
  EXPECT_EQ(d.GetMemoryInfo().flashBytes, 0x4000);
  EXPECT_EQ(d.GetMemoryInfo().ramBytes, 1024);
  EXPECT_TRUE(d.ReadBuild());
  EXPECT_EQ(d.GetBuildInfo().compiler.exe, L"cc");
  EXPECT_EQ(d.GetBuildInfo().generatorFile, L"gen.ini");
  EXPECT_TRUE(d.GetBuildInfo().usesComm);
  const PMPICDevice::IcdPins& pins = d.GetTestIcdPins();
  EXPECT_EQ(pins.pins[2], PortRef::MakePin(2, 4));
  EXPECT_EQ(pins.pins[3], PortRef::MakePin(1, 7));  // the data pin's defaults
  EXPECT_EQ(pins.pins[0].Value(), PortRef::kNone);
}

// A value set under a dotted key hides the one in the description until it is reset, after which
// the description's own value shows again.
TEST_F(DeviceLoad, ItemsAndOverrides) {
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", ReadDeviceFixture("basic.xml"), error), 0);
  EXPECT_EQ(d.GetItemValue(L"build.compiler", L"params", L"-"), L"-O2");
  EXPECT_EQ(d.GetItemValue(L"build.compiler", L"missing", L"-"), L"-");
  d.SetItemValue(L"build.compiler.params", L"-O0");
  EXPECT_EQ(d.GetItemValue(L"build.compiler", L"params", L"-"), L"-O0");
  // Override keys compare as the description's names do.
  EXPECT_EQ(d.GetItemValue(L"BUILD.Compiler", L"PARAMS", L"-"), L"-O0");
  d.ResetItemValue(L"build.compiler.params");
  EXPECT_EQ(d.GetItemValue(L"build.compiler", L"params", L"-"), L"-O2");
  EXPECT_EQ(d.GetItemNumber(L"device.memory.flash", L"bytes", 0), 0x4000);
  EXPECT_EQ(d.GetItemNumber(L"device", L"name", 5), 5);  // not a number
  d.SetItemText(L"device.memory.ram", L"kind", L"sram");
  EXPECT_EQ(d.GetItemValue(L"device.memory.ram", L"kind", L""), L"sram");
  d.SetItemNumber(L"no.such", L"x", 1);  // skipped
  // Setting a number on an unknown path must not create the element as a side effect.
  EXPECT_EQ(d.FindDescriptionPath(L"no.such"), nullptr);
  EXPECT_EQ(d.FindDescriptionAttr(L"device", L"nothing"), nullptr);
}

TEST_F(DeviceLoad, TestPinsWrittenBack) {
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", ReadDeviceFixture("basic.xml"), error), 0);
  PMPICDevice::IcdPins pins;
  pins.pins[2] = PortRef::MakePin(3, 1);
  pins.pins[3] = PortRef::MakePin(0, 2);
  d.SetTestIcdPins(pins);
  // Entry 2 of the pins is stored in the clock element as separate port and pin attributes, so pin
  // (3, 1) becomes port 3 and pin 1.
  EXPECT_EQ(d.GetItemNumber(L"test.icd.clock", L"port", -1), 3);
  EXPECT_EQ(d.GetItemNumber(L"test.icd.clock", L"pin", -1), 1);
  EXPECT_EQ(d.GetTestIcdPins().pins[2], PortRef::MakePin(3, 1));
  EXPECT_EQ(d.FindDescriptionPath(L"test.icd.data"), nullptr);  // missing element: not written
}

// The target is cut at its first and last dot, so A.B.C.D keeps B.C as the family. With one dot
// the family is empty, and with none the whole text is the name.
TEST(DeviceNames, SplitAndMake) {
  struct Case {
    const wchar_t* target;
    const wchar_t *product, *family, *name;
  } cases[] = {
      {L"SIM.SIM.SIMULATION", L"SIM", L"SIM", L"SIMULATION"},
      {L"NODOTS", L"", L"", L"NODOTS"},
      {L"A.B.C.D", L"A", L"B.C", L"D"},
      {L"A.B", L"A", L"", L"B"},
  };
  for (const Case& c : cases) {
    std::wstring p, f, n;
    SplitTargetName(c.target, p, f, n);
    EXPECT_EQ(p, c.product);
    EXPECT_EQ(f, c.family);
    EXPECT_EQ(n, c.name);
  }
  // A null family is worked out from the name, PIC16F88 giving PIC. The arguments run family,
  // name, product, unlike the order in the resulting text.
  EXPECT_EQ(MakeTargetName(nullptr, L"PIC16F88", L"X"), L"X.PIC.PIC16F88");
  std::wstring family = L"FAM";
  EXPECT_EQ(MakeTargetName(&family, L"N", L"P"), L"P.FAM.N");
}

TEST_F(DeviceLoad, CommPortWords) {
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", ReadDeviceFixture("basic.xml"), error), 0);
  d.ReadBuild();
  EXPECT_TRUE(d.SetCommPort(L"COM7"));
  // The port goes into the programmer's parameters in lower case, while GetCommPort reports COM7.
  EXPECT_EQ(d.GetBuildInfo().programmer.params, L"-p com7 -b 9600");
  EXPECT_EQ(d.GetCommPort(), L"COM7");
  d.GetBuildInfo().programmer.params = L"  -x   1 ";
  // These parameters have no port word to replace, so the call reports false and the earlier port
  // stays. The words are still joined again with single spaces.
  EXPECT_FALSE(d.SetCommPort(L"COM9"));
  EXPECT_EQ(d.GetCommPort(), L"COM7");
  EXPECT_EQ(d.GetBuildInfo().programmer.params, L"-x 1");
}

TEST_F(DeviceLoad, InlineCode) {
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", ReadDeviceFixture("basic.xml"), error), 0);
  d.SetClock(8000000);
  // GetInlineCode expands the clock macro, turns the escapes into real characters and drops the \r
  // at the end, which the plain expansion below still has.
  EXPECT_EQ(d.GetInlineCode(L"start"), L"clock 8000000\n\tdiv 4");
  // Expanded alone, the escapes stay for the caller.
  const PMPICDevice& constant = d;
  EXPECT_EQ(constant.ExpandText(L"start"), L"clock 8000000\\n\\tdiv 4\\r");
  std::wstring text = L">";
  d.SetItemValue(L"inline.extra.code", L"$(clkhz)\\n");
  // An override alone is enough to define a piece of code. The result goes after the text already
  // there, and its final line feed is kept.
  d.AppendInlineCode(L"extra", text);
  EXPECT_EQ(text, L">8000000\n");
  EXPECT_EQ(d.GetInlineCode(L"none"), L"");
}

TEST_F(DeviceLoad, CopyFrom) {
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", ReadDeviceFixture("basic.xml"), error), 0);
  // A load reads no pins, so without this call the state tables would have no entries to compare.
  ASSERT_TRUE(d.ReadPins(error));
  d.ReadBuild();
  // Reading the pins sizes the state tables to the ports and channels read.
  ASSERT_EQ(d.GetPortTable()->GetCount(), 2u);
  EXPECT_EQ(d.GetAdcTable()->GetCount(), 2u);
  EXPECT_TRUE(d.GetPortTable()->SetPortValue(0, PortRef(1), 7));
  EXPECT_EQ(d.GetPortTable()->GetValue(1), 7u);
  // The port value and this override exist in the source alone, which lets the checks below tell
  // copied data from data left behind.
  d.SetItemValue(L"device.name", L"over");
  PMPICDevice copy;
  copy.CopyFrom(d);
  EXPECT_EQ(copy.GetTargetName(false), d.GetTargetName(false));
  EXPECT_EQ(copy.GetInterruptCount(), 3);
  EXPECT_EQ(copy.GetPinCount(), d.GetPinCount());
  ASSERT_NE(copy.GetPortTable(), nullptr);
  EXPECT_EQ(copy.GetPortTable()->GetCount(), 2u);
  EXPECT_EQ(copy.GetPortTable()->GetValue(1), 0u);  // values are not copied
  EXPECT_EQ(copy.GetAdcTable()->GetCount(), 2u);
  EXPECT_EQ(copy.GetItemValue(L"device", L"name", L""), L"SIM16");  // nor are overrides
  // The copy has an XML document of its own, so the two devices do not share one.
  EXPECT_NE(copy.GetDescriptionXml(), d.GetDescriptionXml());
  // Copying a device onto itself must leave it intact. Clearing the target before reading the
  // source would lose everything here.
  copy.CopyFrom(copy);
  EXPECT_EQ(copy.GetInterruptCount(), 3);
  PMPICDevice empty;
  // A device that was never loaded is a valid source, and copying it empties the target.
  copy.CopyFrom(empty);
  EXPECT_EQ(copy.GetDescriptionXml(), nullptr);
  EXPECT_EQ(copy.GetInterruptCount(), 0);
}
