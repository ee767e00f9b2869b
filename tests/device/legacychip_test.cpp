/*
 * Checks the reading of old INI chip files and their conversion to the XML that the device loader
 * takes. ReadLegacyChipIni fills a shared chip state, which the tests inspect directly or write
 * out with WriteLegacyChipXml. The written file is then loaded into a PMPICDevice to see that
 * pins, interrupts, code and peripherals survive the conversion. Tests that need a different or
 * broken chip edit single lines of the fixture, so they rely on its key names. Reading has to come
 * before writing, because the writer is given nothing but the output path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "device_fixture.h"
#include "device/legacychip.h"
#include "device/picdevice.h"

namespace {

namespace fs = std::filesystem;

class LegacyChips : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's folder.
    m_dir = fs::temp_directory_path() / ("belvor_legacy_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    SetLegacyRegisterBits(8);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  // The fixture with some lines replaced (key -> new line, empty to drop).
  std::string Variant(const std::vector<std::pair<std::string, std::string>>& edits) {
    std::string text = ReadDeviceFixture("legacy.ini");
    for (const auto& [key, line] : edits) {
      // The key has to follow a line break, so "Pins" doesn't match inside a longer name. The
      // first match in the file counts, whatever its section, so an edit can't choose between
      // sections that share a key.
      size_t at = text.find("\n" + key + "=");
      if (at == std::string::npos) {
        text += line + "\n";  // appended to the last section
        continue;
      }
      size_t end = text.find('\n', at + 1);
      // The old line break stays in place. The new text may hold several lines, which adds keys to
      // the same section.
      text.replace(at + 1, end - at - 1, line);
    }
    std::string path = (m_dir / "chip.ini").string();
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned. A later call in the same test writes over it.
    std::ofstream(path) << text;
    return path;
  }
  PortSettings m_settings{8, 0};
  fs::path m_dir;
};

}  // namespace

TEST_F(LegacyChips, ReadsTheFixture) {
  // An empty result means success; a failure returns a text that starts with the key or section
  // concerned.
  ASSERT_EQ(ReadLegacyChipIni(DeviceFixturePath("legacy.ini"), L"DEF"), L"");
  const bvdev::LegacyChip& c = bvdev::LegacyChipState();
  EXPECT_EQ(c.chipName, L"SIM8");
  EXPECT_EQ(c.pinPorts[3].port, 1u);
  EXPECT_EQ(c.pinPorts[3].bit, 3u);
  // 4095 marks a pin without a port; after the conversion it loads as PortRef::kNone.
  EXPECT_EQ(c.pinPorts[2].port, 4095u);
  EXPECT_EQ(c.code[1], L"void main()\n{");
  EXPECT_EQ(c.clockOverride, 0);  // negative taken as 0
  EXPECT_EQ(GetLegacyDefineCount(), 4);
  ASSERT_EQ(c.interrupts.size(), 2u);
  const BvDeviceInterrupt& ioc = c.interrupts[1];
  ASSERT_EQ(ioc.pinMap.size(), 2u);
  EXPECT_EQ(ioc.pinMap[1].ident, 2);    // "NULL" skipped; the next keeps its own number
  // The ident, not the place in pinMap, is the compact bit number. Entry 1 has ident 2, so compact
  // bit 2 belongs to it. The masks checked here are already spread out by port: bit 3 of port B is
  // 0x08 in byte 1.
  EXPECT_EQ(ioc.risingMask[1], 0x08);   // compact bit 0 -> port B bit 3
  EXPECT_EQ(ioc.fallingMask[0], 0x02);  // compact bit 2 -> port A bit 1
}

// Each case spoils one line of a file that otherwise reads well. Renaming a key makes it missing,
// as with ConfigData or Pin3. The address cases separate a value without the 0x prefix ("Not hex")
// from one with a wrong digit after it ("Bad hex"). Faults inside an interrupt's own section are
// reported only by the interrupt's number.
TEST_F(LegacyChips, Failures) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> edits;
    const wchar_t* error;
  } cases[] = {
      {{{"ConfigData", "Other=1"}}, L"ConfigData:"},
      {{{"Pins", "Pins=0"}}, L"Pins:"},
      {{{"Pins", "Pins=1025"}}, L"Pins:more than 1024"},
      {{{"ConfigCount", "ConfigCount=19"}}, L"ConfigCount:more than 18"},
      {{{"ConfigAddress", "ConfigAddress=2007"}}, L"ConfigAddress:Not hex"},
      {{{"ConfigAddress", "ConfigAddress=0x20g7"}}, L"ConfigAddress:Bad hex"},
      {{{"ADCBits", "ADCBits=0"}}, L"ADCPins:"},
      {{{"Pin3", "Pin9=x"}}, L"Pins:Pin3"},
      {{{"PortPin2", "PortPin2=0009"}}, L"Ports:PortPin2"},
      {{{"PortMask1", "PortMask1=zz"}}, L"PortMasks:PortMask1 bad hex"},
      {{{"PortMask1", "PortMaskX=1"}}, L"PortMasks:PortMask1"},
      {{{"2", "3=IOC"}}, L"Interrupts:2"},
      {{{"Count", "Count=513"}}, L"Interrupts:more than 512"},
      {{{"Opt1Cnt", "Opt1Cnt=129"}}, L"Interrupts:1 bad section"},
      {{{"OptCnt", "OptCnt=9"}}, L"Interrupts:1 bad section"},
      {{{"Opt1_2Val", "Opt1_2=Falling"}}, L"Interrupts:1 bad section"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadLegacyChipIni(Variant(c.edits), L"DEF"), c.error) << c.edits[0].second;
  }
  // Only the prefix is compared, as the rest of the message is not fixed by this test.
  EXPECT_EQ(ReadLegacyChipIni((m_dir / "none.ini").string(), L"DEF").substr(0, 5), L"File:");
}

// A converted description loads with the device loader.
TEST_F(LegacyChips, ConvertThenLoad) {
  ASSERT_EQ(ReadLegacyChipIni(DeviceFixturePath("legacy.ini"), L"DEF"), L"");
  const std::string out = (m_dir / "chip.qvdx").string();
  // Writes the chip that the read above left in the shared state.
  ASSERT_TRUE(WriteLegacyChipXml(out));
  std::ifstream in(out, std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", xml, error), 0) << error;
  EXPECT_EQ(d.GetDeviceInfo().altName, L"SIM8A");
  EXPECT_EQ(d.GetDeviceInfo().family, L"SIM");
  EXPECT_EQ(d.GetClock().prescaleBits, 8);
  EXPECT_EQ(d.GetClock().defaultClock, 10000000u);
  // Pins are read in a separate step after the load and have to be there before the pin details
  // below are asked for.
  ASSERT_TRUE(d.ReadPins(error)) << error;
  EXPECT_EQ(d.GetDeviceInfo().sides, 4);  // package type 1
  EXPECT_EQ(d.GetPinCount(), 4);
  EXPECT_EQ(d.GetPinInfo(2).ref.Value(), PortRef::kNone);
  EXPECT_EQ(d.GetPinInfo(3).ref, PortRef::MakePin(1, 3));
  EXPECT_EQ(d.GetAdcInfo(0).pin, 1);
  ASSERT_EQ(d.GetInterruptCount(), 2);
  EXPECT_EQ(d.FindInterrupt(L"IOC"), 1);
  BvDeviceInterrupt irq;
  d.GetInterrupt(irq, 0);
  EXPECT_EQ(irq.edgeTable, 1);
  EXPECT_EQ(irq.optionTables[0].entries.size(), 2u);
  d.GetInterrupt(irq, 1);
  EXPECT_EQ(irq.changeConfig, 1);
  EXPECT_EQ(irq.risingMask[1], 0x08);
  EXPECT_EQ(irq.fallingMask[0], 0x02);
  EXPECT_EQ(d.GetTestIcdPins().pins[2], PortRef::MakePin(2, 5));
  // The generated code takes in the clock set here, not the file's default of 10000000.
  d.SetClock(4000000);
  EXPECT_EQ(d.GetInlineCode(L"main.init"), L"clock(4000000, 4);");
  EXPECT_EQ(d.GetInlineCode(L"interrupt.enable"), L"GIE = 1;");
  // The programmer settings are read in their own step too, so this comes before GetBuildInfo.
  d.ReadBuild();
  EXPECT_EQ(d.GetBuildInfo().programmer.exe, L"prog");
  EXPECT_EQ(d.GetItemValue(L"device.uart", L"port", L""), L"2");
  EXPECT_EQ(d.GetItemValue(L"device.uart", L"bit", L""), L"6");
  EXPECT_EQ(d.GetItemValue(L"device.eeprom", L"bytes", L""), L"256");
  EXPECT_EQ(d.GetItemValue(L"device.configuration", L"address", L""), L"0x2007");
  EXPECT_TRUE(d.ReadConfiguration());
  EXPECT_EQ(d.GetConfigSlotCount(), 2);
}

// The two defines replace lines of the fixture, which otherwise gives port 2 and bit 6. PORTB
// becomes port 1, counting A as 0, and the pin number 2 is taken over as the bit.
TEST_F(LegacyChips, TwoSidedAndPeripheralOrder) {
  ASSERT_EQ(ReadLegacyChipIni(Variant({{"DefaultPackageType", "DefaultPackageType=0"},
                                       {"Define1", "Define1=#define BV_UART_0_TX_PORT PORTB"},
                                       {"Define2", "Define2=#define BV_UART_0_RX_PIN 2"}}),
                              L"DEF"),
            L"");
  ASSERT_TRUE(WriteLegacyChipXml((m_dir / "chip.qvdx").string()));
  std::ifstream in(m_dir / "chip.qvdx");
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", xml, error), 0);
  ASSERT_TRUE(d.ReadPins(error));
  EXPECT_EQ(d.GetDeviceInfo().sides, 2);
  EXPECT_EQ(d.GetItemValue(L"device.uart", L"port", L""), L"1");
  EXPECT_EQ(d.GetItemValue(L"device.uart", L"bit", L""), L"2");
  // The writer creates no folders: a path into a missing one makes it return false.
  EXPECT_FALSE(WriteLegacyChipXml((m_dir / "no/such/folder/x.qvdx").string()));
}

// What the converted description carries: the test data pin beside the
// clock pin, a peripheral only when it has channel 0, and the interrupt
// enable code as the INI file wrote it.
TEST_F(LegacyChips, ConvertedPinsPeripheralsAndEnableCode) {
  // The replacement for ClockPin carries two more lines, so DataPort and DataPin land in the same
  // section. They come back below as port 3, bit 2.
  ASSERT_EQ(ReadLegacyChipIni(Variant({{"ClockPin", "ClockPin=5\nDataPort=3\nDataPin=2"},
                                       {"Define4", "Define4=#define BV_SPI_1_SDO_PIN 3"},
                                       {"GeneralInit", "GeneralInit=GIE = 1;\\nPEIE = 1;"}}),
                              L"DEF"),
            L"");
  const std::string out = (m_dir / "chip.qvdx").string();
  ASSERT_TRUE(WriteLegacyChipXml(out));
  std::ifstream in(out, std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PMPICDevice d;
  std::wstring error;
  ASSERT_EQ(d.LoadText(L"SCADA", L"", xml, error), 0) << error;
  const PMPICDevice::IcdPins& icd = d.GetTestIcdPins();
  EXPECT_EQ(icd.pins[2], PortRef::MakePin(2, 5));
  EXPECT_EQ(icd.pins[3], PortRef::MakePin(3, 2));
  EXPECT_EQ(d.GetItemValue(L"device.uart", L"bit", L""), L"6");
  // The only SPI define names channel 1, so no element is written and the lookup returns the
  // default passed in. "none" tells a missing item from an empty one.
  EXPECT_EQ(d.GetItemValue(L"device.spi", L"bit", L"none"), L"none");
  EXPECT_EQ(xml.find("<spi"), std::string::npos);
  // In the file this is a backslash followed by an n, and the converter must not turn it into a
  // real line break.
  EXPECT_NE(xml.find("GIE = 1;\\nPEIE = 1;"), std::string::npos);  // the escape as written
}
