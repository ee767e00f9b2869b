/*
 * Covers port references, which pack a port index, a width and a bit offset into one number, and
 * the pin tables a device builds from its description. The meaning of a reference depends on
 * shared settings, the register width and the port count, so tests put a PortSettings in place
 * before they build, change or parse one. The first tests construct, alter, compare, format and
 * parse references. The later ones load a description, read its pins and check the records, the
 * shared counts and the state tables that follow from them.
 */
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "device/picdevice.h"

TEST(PortRefs, MakingReferences) {
  for (int bits : {8, 16, 32}) {
    // The settings must be in force before the reference is made, because a plain index takes the
    // full register width as its width.
    PortSettings settings(bits, 4);
    PortRef r(2);
    EXPECT_EQ(r.GetIndex(), 2u);
    EXPECT_EQ(r.GetWidth(), static_cast<uint32_t>(bits));
    EXPECT_EQ(r.GetOffset(), 0u);
  }
  PortSettings settings(8, 4);
  // Bit 31 marks a number that is already a complete reference. The constructor clears the mark
  // and Complete keeps it, while a bare index such as 3 gets the register's width filled in.
  PortRef big(0x80020003u);
  EXPECT_EQ(big.Value(), 0x00020003u);  // a complete reference, bit 31 cleared
  EXPECT_EQ(PortRef::Complete(0x3).GetWidth(), 8u);
  EXPECT_EQ(PortRef::Complete(0x80020003u).Value(), 0x80020003u);
  PortRef pin = PortRef::MakePin(1, 3);
  EXPECT_EQ(pin.GetIndex(), 1u);
  EXPECT_EQ(pin.GetWidth(), 1u);
  EXPECT_EQ(pin.GetOffset(), 3u);
  EXPECT_EQ(pin.GetPortMask(), 0x8u);
  // Letters count from A as 0 in either case, so c is port 2. E would be port 4, and four ports
  // end at 3.
  EXPECT_EQ(PortRef::FromLetter(L'c').GetIndex(), 2u);
  EXPECT_EQ(PortRef::FromLetter(L'E').Value(), PortRef::kNone);  // beyond the port count
  EXPECT_EQ(GetRegisterMask(), 0xFFu);
}

TEST(PortRefs, ChangingAndMeasuringReferences) {
  // The bit position is the index times the register width plus the offset: port 2 of 16 bits at
  // offset 12 gives 2 * 16 + 12 = 44. The byte index is the offset divided by 8, here 1.
  struct Case {
    int bits;
    PortRef ref;
    void (*change)(PortRef&);
    PortRef want;
    int64_t bitPosition;
    uint32_t byteIndex;
  };
  // The rows are built before the loop sets a register width, so they spell out their widths. Byte
  // 3 of a 16-bit register starts at 24, which wraps to offset 8. Moving pin 3 by 9 gives offset
  // 12.
  const Case cases[] = {
      // A letter keeps bit 31; a letter past the ports gives no port.
      {8, PortRef::Raw(0x80000000u | Ref(3, 1, 5).Value()), [](PortRef& r) { r.SetLetter(L'b'); },
       PortRef::Raw(0x80000000u | Ref(1, 8, 0).Value()), 8, 0},
      {8, Ref(0, 1, 2), [](PortRef& r) { r.SetLetter(L'Z'); }, PortRef::Raw(PortRef::kNone), 0, 0},
      // A byte of the register; the offset wraps within the register.
      {16, Ref(1, 16, 0), [](PortRef& r) { r.SelectByte(1); }, Ref(1, 8, 8), 24, 1},
      {16, Ref(1, 16, 0), [](PortRef& r) { r.SelectByte(3); }, Ref(1, 8, 8), 24, 1},
      {32, Ref(2, 32, 0), [](PortRef& r) { r.SelectByte(2); }, Ref(2, 8, 16), 80, 2},
      {8, Ref(1, 8, 0), [](PortRef& r) { r.SelectByte(1); }, Ref(1, 8, 0), 8, 0},
      // A pin moved by n bits onto the given port.
      {16, Ref(0, 1, 3), [](PortRef& r) { r.MovePin(2, 9); }, Ref(2, 1, 12), 44, 1},
      {8, Ref(1, 1, 5), [](PortRef& r) { r.MovePin(1, -2); }, Ref(1, 1, 3), 11, 0},
      // The whole register.
      {16, Ref(3, 1, 9), [](PortRef& r) { r.SetFullWidth(); }, Ref(3, 16, 0), 48, 0},
      {32, Ref(1, 1, 31), [](PortRef&) {}, Ref(1, 1, 31), 63, 3},
  };
  for (const Case& c : cases) {
    PortSettings settings(c.bits, 4);
    PortRef r = c.ref;
    c.change(r);
    EXPECT_EQ(r.Value(), c.want.Value()) << c.bits << " " << std::hex << c.ref.Value();
    // A reference to no port has no position, so the zeros in that row are fillers and are not
    // compared.
    if (r.Value() == PortRef::kNone) continue;
    EXPECT_EQ(r.GetBitPosition(), c.bitPosition) << std::hex << c.want.Value();
    EXPECT_EQ(r.GetByteIndex(), c.byteIndex) << std::hex << c.want.Value();
  }
}

TEST(PortRefs, ContainsAndOverlaps) {
  PortSettings settings(8, 4);
  // Port 77 lies past the four ports and becomes an invalid reference, just like the
  // default-constructed one.
  PortRef port(1), pin3 = PortRef::MakePin(1, 3), pinA3 = PortRef::MakePin(0, 3), none;
  // Contains depends on the order of its arguments: the port contains its pin, but the pin does
  // not contain the port.
  EXPECT_TRUE(PortRef::Contains(port, pin3));
  EXPECT_FALSE(PortRef::Contains(pin3, port));
  EXPECT_TRUE(PortRef::Overlaps(pin3, port));
  EXPECT_FALSE(PortRef::Overlaps(pinA3, port));
  EXPECT_TRUE(PortRef::Contains(none, PortRef(77)));  // both invalid
  EXPECT_FALSE(PortRef::Contains(port, none));
  // Both references name the same bits of the same port and differ in bit 12 alone, which is
  // enough to keep them apart.
  PortRef other_selector = PortRef::Raw(port.Value() | (1u << 12));
  EXPECT_FALSE(PortRef::Overlaps(port, other_selector));
}

TEST(PortRefs, TextForms) {
  // The byte suffix depends on the register width: _H and _L for 16 bits, a byte number for 32
  // bits (offset 16 is byte 2), and none where the reference covers the whole register. A port
  // past the count or a width of 0 gives empty text.
  struct Case {
    int bits;
    PortRef ref;
    const wchar_t* text;
  } cases[] = {
      {16, Ref(1, 8, 8), L"PORTB_H"}, {16, Ref(1, 8, 0), L"PORTB_L"}, {32, Ref(1, 8, 16), L"PORTB2"},
      {16, Ref(1, 16, 0), L"PORTB"},  {16, Ref(1, 1, 5), L"PORTB.5"}, {8, Ref(1, 8, 0), L"PORTB"},
      {8, Ref(9, 8, 0), L""},         {8, Ref(1, 0, 0), L""},
  };
  for (const Case& c : cases) {
    PortSettings settings(c.bits, 4);
    EXPECT_EQ(FormatPortRef(false, c.ref), c.text) << c.bits;
    // Empty text does not lead back to the reference it came from, so those rows skip the round
    // trip.
    if (*c.text) {
      EXPECT_EQ(ParsePortRef(c.text), c.ref) << c.bits << " " << c.text;
    }
  }
  PortSettings settings(16, 4);
  EXPECT_EQ(ParsePortRef(L"PORTA"), Ref(0, 16, 0));
  EXPECT_EQ(ParsePortRef(L"$$portb"), Ref(1, 16, 0));
  EXPECT_EQ(ParsePortRef(L"PORTB.3"), Ref(1, 1, 3));
  EXPECT_EQ(ParsePortRef(L"PORTC_H"), Ref(2, 8, 8));
  EXPECT_EQ(ParsePortRef(L"PORTD1"), Ref(3, 8, 8));
  // The pin counts within the chosen byte: the high byte starts at 8, so its pin 2 is offset 10.
  EXPECT_EQ(ParsePortRef(L"PORTB_H.2"), Ref(1, 1, 10));
  EXPECT_EQ(ParsePortRef(L"PORTB_X").Value(), PortRef::kNone);
  EXPECT_EQ(ParsePortRef(L"PORTE").Value(), PortRef::kNone);
  EXPECT_EQ(ParsePortRef(L"LATB").Value(), PortRef::kNone);
  EXPECT_EQ(ParsePortRef(L"").Value(), PortRef::kNone);
  EXPECT_EQ(FormatPortRef(true, Ref(1, 16, 0)), L"PORTB_L");
  EXPECT_EQ(ParseAdcRef(L""), PortRef::kNone);
  EXPECT_EQ(ParseAdcRef(L"12x"), 12u);
  EXPECT_EQ(ParseAdcRef(L"4097"), 1u);
}

class DevicePins : public ::testing::Test {
 protected:
  PortSettings m_settings{8, 0};
  // Loads a device with the given pins and then reads them, returning the result of the read. It
  // returns a value, so it can use EXPECT but not ASSERT, which needs a void function.
  int Load(const std::string& pins, std::wstring& error) {
    std::string xml = "<qvd><device product='SCADA' name='X1' bits='8'><clock master_divider='4'/>" + pins +
                      "</device></qvd>";
    EXPECT_EQ(m_device.LoadText(L"SCADA", L"", xml, error), 0) << error;
    return m_device.ReadPins(error);
  }
  PMPICDevice m_device;
};

TEST_F(DevicePins, RecordsAndGaps) {
  std::wstring error;
  ASSERT_TRUE(
      Load("<pins sides='4'><pin name='A0' port='0' bit='0' adc='2'/><pin name='V'/>"
           "<pin name='C5' port='2' bit='5' caption='c'/></pins>",
           error));
  EXPECT_EQ(m_device.GetPinCount(), 3);
  // Records run up to the highest port used, so ports 0 and 2 give three. Channels work alike:
  // channel 2 gives three records, of which 0 and 1 have pin -1.
  EXPECT_EQ(m_device.GetPortCount(), 3);  // port B is a gap record
  EXPECT_EQ(m_device.GetPortInfo(1).ref.Value(), PortRef::kNone);
  EXPECT_EQ(m_device.GetPortInfo(2).pinMask, 0x20u);
  EXPECT_EQ(m_device.GetAdcCount(), 3);
  EXPECT_EQ(m_device.GetAdcInfo(2).pin, 0);
  EXPECT_EQ(m_device.GetAdcInfo(0).pin, -1);
  EXPECT_EQ(m_device.GetPinInfo(1).ref.Value(), PortRef::kNone);
  EXPECT_EQ(m_device.GetPinInfo(2).caption, L"c");
  // An index past the last pin yields an empty record.
  EXPECT_EQ(m_device.GetPinInfo(9).adc, PortRef::kNone);
  EXPECT_EQ(m_device.GetDeviceInfo().sides, 4);
  // Reading the pins also sets the shared counts, which the fixture had started at 0.
  EXPECT_EQ(PortRef::GetPortCount(), 3);
  EXPECT_EQ(PortRef::GetAdcCount(), 3);
  EXPECT_EQ(m_device.GetPortPinMask(PortRef(2)), 0x20u);
  EXPECT_EQ(m_device.GetPortPinMask(PortRef(1)), 0u);
}

// Reading the same pins again keeps the state tables with their values and
// histories; pins of another shape size them again.
TEST_F(DevicePins, ReadingPinsAgainKeepsTheStateTables) {
  std::wstring error;
  const std::string pins = "<pins><pin port='0' bit='0'/><pin port='2' bit='5'/></pins>";
  ASSERT_TRUE(Load(pins, error));
  ChipStateTable* ports = m_device.GetPortTable();
  ASSERT_NE(ports, nullptr);
  ASSERT_EQ(ports->GetCount(), 3u);
  ports->SetPortValue(5, PortRef(2), 0x20);
  ASSERT_EQ(ports->GetValue(2), 0x20u);
  const int history = ports->GetHistoryBlockCount(2);
  // Nothing is loaded in between, so the table must stay the same object with its value and
  // history blocks.
  ASSERT_TRUE(m_device.ReadPins(error));
  EXPECT_EQ(m_device.GetPortTable(), ports);
  EXPECT_EQ(ports->GetValue(2), 0x20u);
  EXPECT_EQ(ports->GetHistoryBlockCount(2), history);

  ASSERT_EQ(m_device.LoadText(L"SCADA", L"",
                              "<qvd><device product='SCADA' name='X1' bits='8'><clock master_divider='4'/>"
                              "<pins><pin port='4' bit='1'/></pins></device></qvd>",
                              error),
            0);
  ASSERT_TRUE(m_device.ReadPins(error));
  // The highest port is now 4, hence five entries. The table is fetched from the device again,
  // since the earlier pointer belongs to the previous shape.
  EXPECT_EQ(m_device.GetPortTable()->GetCount(), 5u);
}

// A port needs a bit, and a port bit or a channel may be used by one pin only. A missing bit
// appears as -1 in the message. The texts start with a space because no string lookup supplies the
// words before it.
TEST_F(DevicePins, Refusals) {
  struct Case {
    const char* pins;
    const wchar_t* error;
  } cases[] = {
      {"<pins><pin port='1'/></pins>", L" <device.pins.pin>:port[1,-1]"},
      {"<pins><pin port='1' bit='2'/><pin port='1' bit='2'/></pins>", L" <device.pins.pin>:port[1,2]"},
      {"<pins><pin adc='3'/><pin adc='3'/></pins>", L" <device.pins.pin>:adc[3]"},
      // A port bit beyond a 32-bit port value.
      {"<pins><pin port='0' bit='40'/></pins>", L" <device.pins.pin>:port[0,40]"},
  };
  for (const Case& c : cases) {
    std::wstring error;
    EXPECT_FALSE(Load(c.pins, error)) << c.pins;
    EXPECT_EQ(error, c.error);
    // A refused read leaves nothing half done: both the shared port count and the device's pin
    // list are back at 0.
    EXPECT_EQ(PortRef::GetPortCount(), 0);
    EXPECT_EQ(m_device.GetPinCount(), 0);
  }
}
