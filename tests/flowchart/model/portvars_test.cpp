/*
 * Checks how a device's ports become lists of variable names and how such a name is split back
 * into port, shift and mask. The fixture builds small devices from XML text, points the open
 * document at one of them and renders each listed entry as name:type for comparison. Loading a
 * device touches process-wide port settings, so the fixture guards them for the length of a test.
 * Parsing names needs neither device nor document and runs from a table alone.
 */
#include "flowchart/model/portvars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/picdevice.h"
#include "device/portref.h"
#include "flowchart/model/modelservices.h"
#include "support/scoped_install.h"

namespace {

// Puts the process-wide port settings back after a test that loads devices.
// The open document: only its device.
class FakeDocument : public bvflow::ProjectDocument {
 public:
  const PMPICDevice* GetTargetDevice() const override { return device; }
  // Null until a test sets it, which stands for no open project.
  const PMPICDevice* device = nullptr;
};

class PortVariablesTest : public ::testing::Test {
 protected:
  // Port A has pins 0 and 9, port B pin 3 only; `extra` adds pins.
  void Load(PMPICDevice& device, int bits, const std::string& extra = "") {
    const std::string xml = "<qvd><device product='SCADA' name='X' bits='" + std::to_string(bits) +
                            "'><clock master_divider='4'/><pins><pin name='A0' port='0' bit='0'/>"
                            "<pin name='A9' port='0' bit='9'/><pin name='B3' port='1' bit='3'/>" +
                            extra + "</pins></device></qvd>";
    std::wstring error;
    // LoadText reports success as 0, and the pins are read only after that. The ASSERT macros need
    // a function returning void.
    ASSERT_EQ(device.LoadText(L"SCADA", L"", xml, error), 0) << error;
    ASSERT_TRUE(device.ReadPins(error)) << error;
  }

  static std::vector<std::wstring> Entries(const VarManager::VDefList& list) {
    std::vector<std::wstring> out;
    for (const VarManager::VDef& d : list) {
      // Hexadecimal text, so a 16-bit port reads as 410 and a byte as 408; 16 characters hold the
      // 8 digits %x can give at most, and the terminator.
      wchar_t type[16];
      swprintf(type, 16, L"%x", d.typeCode);
      out.push_back(d.name + L":" + type);
    }
    return out;
  }

  testsupport::ScopedInstall bits_{&PortRef::SetRegisterBits, &PortRef::GetRegisterBits};
  testsupport::ScopedInstall ports_{&PortRef::SetPortCount, &PortRef::GetPortCount};
  FakeDocument open_;
  // Declared after open_, so it is destroyed first, while the document it points to still exists.
  testsupport::ScopedInstall installed_{bvflow::GetModelServices().document, &open_};
};

TEST_F(PortVariablesTest, PortsAndTheirBytesWithPins) {
  struct Case {
    int bits;
    bool allBytes;
    std::vector<std::wstring> expected;
  } cases[] = {
      // Port B's high byte has no pins.
      {16, false, {L"$PORTA:410", L"$PORTA_L:408", L"$PORTA_H:408", L"$PORTB:410", L"$PORTB_L:408"}},
      {8, false, {L"$PORTA:408", L"$PORTB:408"}},
      {8, true, {L"$PORTA:408", L"$PORTA0:408", L"$PORTB:408", L"$PORTB0:408"}},
      {32, false, {L"$PORTA:420", L"$PORTA0:408", L"$PORTA1:408", L"$PORTB:420", L"$PORTB0:408"}},
  };
  for (const Case& c : cases) {
    PMPICDevice device;
    Load(device, c.bits);
    VarManager::VDefList list;
    // An entry already present shows that the listing appends and does not clear.
    list.push_back({1, L"kept"});
    ListPortVariables(&device, list, c.allBytes);
    std::vector<std::wstring> expected = {L"kept:1"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Entries(list), expected) << c.bits;
  }
}

TEST_F(PortVariablesTest, WithoutADeviceTheOpenDocumentsIsListed) {
  VarManager::VDefList list;
  ListPortVariables(nullptr, list, true);  // no project
  EXPECT_TRUE(list.empty());
  PMPICDevice device;
  Load(device, 16);
  open_.device = &device;
  ListPortVariables(nullptr, list, false);
  // The same five entries as in the 16-bit case above.
  EXPECT_EQ(list.size(), 5u);
}

TEST_F(PortVariablesTest, MissingPortsAreThoseOfTheOpenTargetOnly) {
  // The other device is loaded first: the port settings are the open
  // target's, as when a project is open.
  PMPICDevice smaller, same, current;
  Load(smaller, 16);
  Load(same, 16, "<pin name='C0' port='2' bit='0'/>");
  Load(current, 16, "<pin name='C0' port='2' bit='0'/>");
  open_.device = &current;

  VarManager::VDefList list;
  EXPECT_TRUE(PortVariablesMissingOn(&smaller, list));
  // Port C has only pin 0, so the whole port and its low byte are missing, but no high byte.
  EXPECT_EQ(Entries(list), (std::vector<std::wstring>{L"$PORTC:410", L"$PORTC_L:408"}));

  list.clear();
  EXPECT_FALSE(PortVariablesMissingOn(&same, list));
  EXPECT_TRUE(list.empty());
}

TEST_F(PortVariablesTest, EntriesCompareTypeAndNameIgnoringCase) {
  EXPECT_EQ((VarManager::VDef{0x408, L"$PORTA_L"}), (VarManager::VDef{0x408, L"$porta_l"}));
  EXPECT_NE((VarManager::VDef{0x408, L"$PORTA"}), (VarManager::VDef{0x410, L"$PORTA"}));
}

TEST(PortVariableNames, ParseGivesLetterShiftMaskAndPin) {
  struct Case {
    const wchar_t* text;
    bool askPin;
    wchar_t letter;
    const wchar_t* name;
    // Eight times the byte number and not reduced, so "$7" gives 56, while its mask is 0xFF
    // shifted by 56 modulo 32, or 24.
    int32_t shift;
    // With a pin, the single bit at shift plus pin: "$PORTC_H.3" gives bit 8 + 3 = 11, or 0x800.
    uint32_t mask;
    int32_t pin;
  } cases[] = {
      {L"$PORTB", true, L'B', L"PORTB", 0, 0xFFFFFFFF, -1},
      {L"$PORTC_H", true, L'C', L"PORTC", 8, 0xFF00, -1},
      {L"$PORTC_L", true, L'C', L"PORTC", 0, 0xFF, -1},
      {L"$PORTC_H.3", true, L'C', L"PORTC", 8, 0x800, 3},
      {L"$PORTA.5", true, L'A', L"PORTA", 0, 0x20, 5},
      {L"$PORTD2", true, L'D', L"PORTD", 16, 0xFF0000, -1},
      {L"$PORTD0.0x1", true, L'D', L"PORTD", 0, 0x2, 1},
      // A byte digit of 4 shifts the mask by 32 modulo 32.
      {L"$PORTE4", true, L'E', L"PORTE", 32, 0xFF, -1},
      // A pin beyond the 32 bits selects none.
      {L"$PORTD3.9", true, L'D', L"PORTD", 24, 0, 9},
      {L"$PORTA.-1", true, L'A', L"PORTA", 0, 0, -1},
      // Without a pin asked for, the "." stays in the name.
      {L"$PORTB.3", false, L'.', L"PORTB.", 24, 0xFF000000, -1},
      {L"PORTB", true, 0, L"", 0, 0xFFFFFFFF, -1},
      {L"", true, 0, L"", 0, 0xFFFFFFFF, -1},
      {L"$", true, 0, L"", 0, 0xFFFFFFFF, -1},
      {L"$.3", true, 0, L"", 0, 0xFFFFFFFF, -1},
      {L"$_H", true, 0, L"", 8, 0xFF00, -1},
      {L"$7", true, 0, L"", 56, 0xFF000000, -1},
  };
  for (const Case& c : cases) {
    // Start values that no case expects, so an output left unwritten shows up, also where the
    // returned letter is 0.
    std::wstring name = L"stale";
    int32_t shift = 99, pin = 99;
    uint32_t mask = 99;
    EXPECT_EQ(ParsePortVariableName(c.text, &name, shift, mask, c.askPin ? &pin : nullptr), c.letter)
        << c.text;
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(shift, c.shift) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
    if (c.askPin) {
      EXPECT_EQ(pin, c.pin) << c.text;
    }
  }
}

}  // namespace
