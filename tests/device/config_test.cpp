/*
 * Checks how a device's configuration section becomes slots, which are whole bytes or words, and
 * fields, which are bit ranges inside them. The tests load a small XML text, call
 * ReadConfiguration and look at sizes, addresses and defaults. They then change values through
 * either view, store and restore them as text, and generate the configuration code. Slots and
 * fields describe the same bits, so a change to one has to show in the other.
 */
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "device/picdevice.h"

namespace {

class ConfigWords : public ::testing::Test {
 protected:
  // The load itself has to succeed. The returned value is that of ReadConfiguration, so a test can
  // also expect a refusal. A second call in the same test loads into the same device and replaces
  // the earlier configuration.
  bool Load(const std::string& section) {
    std::wstring error;
    std::string xml = "<qvd><device product='S' name='X1' bits='8'><clock master_divider='4'/>" + section +
                      "</device></qvd>";
    EXPECT_EQ(m_device.LoadText(L"SCADA", L"", xml, error), 0) << error;
    return m_device.ReadConfiguration();
  }
  PortSettings m_settings{8, 0};
  PMPICDevice m_device;
};

}  // namespace

TEST_F(ConfigWords, WordsAndFields) {
  ASSERT_TRUE(
      Load("<configuration address='0x10'><format><byte value='0x3F'/><word/><byte ignore='1'/></format>"
           "<settings><setting name='OSC'><option name='A;B' value='1'/><option name='C' value='2'/>"
           "<option name='D' value='4'/></setting><setting name='NEXT'/></settings></configuration>"));
  // The ignored byte gets no slot but still takes up its place: 8 + 16 + 8 bits make the 4 bytes
  // checked below. The word starts at bit 8, one byte after the base, hence address 0x10 + 1.
  ASSERT_EQ(m_device.GetConfigSlotCount(), 2);
  EXPECT_EQ(m_device.GetConfigSlot(0).bitOffset, 0u);
  EXPECT_EQ(m_device.GetConfigSlot(1).bitOffset, 8u);
  EXPECT_EQ(m_device.GetConfigSlot(1).size, 16u);
  EXPECT_EQ(m_device.GetConfigSlot(1).byteAddress, 0x11u);
  EXPECT_EQ(m_device.GetConfigSlot(1).hasDefault, 0);
  EXPECT_EQ(m_device.GetConfigInfo().bytes, 4u);
  EXPECT_TRUE(m_device.IsConfigEnabled());
  EXPECT_TRUE(m_device.IsConfigUnlocked());
  ASSERT_EQ(m_device.GetConfigBitCount(), 2);
  const PMPICDevice::ConfigBitInfo& osc = m_device.GetConfigBit(0);
  // The setting has no bits attribute. Its option values 1, 2 and 4 need three bits, which gives
  // the mask 7.
  EXPECT_EQ(osc.bitCount, 3u);
  EXPECT_EQ(osc.mask, 7u);
  // A semicolon ends each name in the joined text. The one inside "A;B" has to become a comma, or
  // GetConfigOptions would split it into two options and the names would no longer line up with
  // the values.
  EXPECT_EQ(osc.optionNames, L"A,B;C;D;");
  EXPECT_EQ(m_device.GetConfigBit(1).position, 3);  // starts where the previous field ends
  std::vector<std::wstring> names;
  std::vector<int32_t> values;
  m_device.GetConfigOptions(osc, names, values);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"A,B", L"C", L"D"}));
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(m_device.GetConfigSlot(9).value, -1);  // shared fresh slot
}

// A missing attribute and -1 both leave the choice to the content: a format or a setting enables
// the configuration, an empty section doesn't. The values 0, 1 and 7 are taken as written, with 7
// counting as on.
TEST_F(ConfigWords, EnabledAsWrittenElseWhenThereIsSomethingToSet) {
  const struct {
    const char* attribute;
    const char* content;
    bool enabled;
  } cases[] = {
      {"", "<format><byte/></format>", true},
      {"", "<settings><setting bits='2'/></settings>", true},
      {"", "", false},
      {" enabled='0'", "<format><byte/></format>", false},
      {" enabled='1'", "", true},
      {" enabled='7'", "", true},
      {" enabled='-1'", "<format><byte/></format>", true},
      {" enabled='-1'", "", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Load(std::string("<configuration") + c.attribute + ">" + c.content + "</configuration>"))
        << c.attribute << c.content;
    EXPECT_EQ(m_device.IsConfigEnabled(), c.enabled) << c.attribute << c.content;
  }
}

TEST_F(ConfigWords, SizesAndRefusal) {
  // Without a format the size comes from the fields: 12 bits round up to 2 bytes.
  ASSERT_TRUE(Load("<configuration><settings><setting offset='0' bits='12'/></settings></configuration>"));
  EXPECT_EQ(m_device.GetConfigInfo().bytes, 2u);
  // A size given by the attribute stands, although the format fills just one byte.
  ASSERT_TRUE(Load("<configuration bytes='9'><format><byte/></format></configuration>"));
  EXPECT_EQ(m_device.GetConfigInfo().bytes, 9u);
  // A multiplier of 0 would divide by zero: no configuration is kept.
  EXPECT_FALSE(Load("<configuration mult='0'><format><byte value='1'/></format></configuration>"));
  EXPECT_EQ(m_device.GetConfigSlotCount(), 0);
  // The refused 0 is not kept either; 1 leaves later divisions defined.
  EXPECT_EQ(m_device.GetConfigInfo().multiplier, 1u);
  // Having no configuration section is a success, unlike the refusal above.
  EXPECT_TRUE(Load(""));
  EXPECT_FALSE(m_device.IsConfigEnabled());
}

// SetConfigBit finds its field by position and SetConfigSlot finds its slot by bitOffset, so
// neither needs an index from the caller.
TEST_F(ConfigWords, BothViewsStayConsistent) {
  ASSERT_TRUE(
      Load("<configuration><format><byte value='0x05'/><byte value='0'/></format><settings>"
           "<setting offset='4' bits='4'/><setting offset='0' bits='2'/></settings></configuration>"));
  PMPICDevice::ConfigBitInfo f;
  f.position = 4;
  f.value = 9;
  m_device.SetConfigBit(f);
  EXPECT_EQ(m_device.GetConfigSlot(0).value, 0x95);  // old low nibble kept
  // A value wider than its field is masked, never spilling into slot 1.
  f.value = 0xFF;
  m_device.SetConfigBit(f);
  EXPECT_EQ(m_device.GetConfigSlot(0).value, 0xF5);
  EXPECT_EQ(m_device.GetConfigSlot(1).value, 0);
  PMPICDevice::ConfigSlotInfo s;
  s.bitOffset = 0;
  s.value = 0x36;
  m_device.SetConfigSlot(s);
  // 0x36 is 0011 0110 in binary: bits 4 to 7 give 3, bits 0 and 1 give 2. Fields keep the order of
  // the XML, so the upper one is index 0.
  EXPECT_EQ(m_device.GetConfigBit(0).value, 3);
  EXPECT_EQ(m_device.GetConfigBit(1).value, 2);
  s.bitOffset = 77;  // matches no slot
  m_device.SetConfigSlot(s);
  EXPECT_EQ(m_device.GetConfigSlot(0).value, 0x36);
}

TEST_F(ConfigWords, TextRoundTrip) {
  ASSERT_TRUE(
      Load("<configuration><format><byte value='0'/></format><settings><setting offset='4' bits='2'/>"
           "</settings></configuration>"));
  PMPICDevice::ConfigSlotInfo s;
  s.value = 0x0F;
  m_device.SetConfigSlot(s);
  PMPICDevice::ConfigBitInfo f;
  f.position = 4;
  f.value = 3;
  m_device.SetConfigBit(f);
  // An entry with "!" holds a slot's value in hex, one with "%" a field's position and value. The
  // field's 3 at bit 4 is 0x30, which joins the slot's 0x0F to make 3f.
  EXPECT_EQ(m_device.GetConfigText(), L"!0,3f%4,3");
  m_device.SetConfigText(L"!0,0");
  EXPECT_EQ(m_device.GetConfigSlot(0).value, 0);
  m_device.SetConfigText(L"junk!0,3f%4,3");  // text before the first marker is ignored
  EXPECT_EQ(m_device.GetConfigText(), L"!0,3f%4,3");
  // The "#" form sets a slot too. Entries that match nothing, here 7 and 99, are passed over.
  m_device.SetConfigText(L"#0,5#7,1%99,1");
  EXPECT_EQ(m_device.GetConfigSlot(0).value, 5);
  m_device.ResetConfigToDefaults();
  EXPECT_EQ(m_device.GetConfigSlot(0).value, 0);
  // The setting has no default, so the field goes back to -1 even though its bits in the slot are
  // 0.
  EXPECT_EQ(m_device.GetConfigBit(0).value, -1);
}

TEST_F(ConfigWords, ConfigurationCode) {
  PortSettings settings(8, 0);
  std::wstring error;
  ASSERT_EQ(m_device.LoadText(L"SCADA", L"", ReadDeviceFixture("basic.xml"), error), 0);
  ASSERT_TRUE(m_device.ReadConfiguration());
  ASSERT_EQ(m_device.GetConfigSlotCount(), 2);
  EXPECT_EQ(m_device.GetConfigSlot(0).address, L"CONFIG1");
  // Halving the odd byte address 16399 drops the remainder and gives 8199, which is 0x2007. The
  // generated code prints this address for the second slot, where the first shows its name
  // CONFIG1. The multiplier doubles the byte addresses there: 16398 becomes 32796 and 16399
  // becomes 32798.
  EXPECT_EQ(m_device.GetConfigSlot(1).wordAddress, 0x2007u);  // (1 + 2 * 0x2007) / 2
  // The unsigned numbers carry the "d" of the templates' format: a byte at
  // byte address 16398, then a word at 16399 and 16400 (multiplier 2).
  EXPECT_EQ(m_device.GetConfigCode(),
            L"/* config 2007 x2 */\n"
            L"CFG(CONFIG1,63,63d,8,//)\n"
            L"63d 16383d 1061109567d 32796d 32796d 32796d //\n"
            L"CFG(0x2007,4660,4660d,16,//)\n"
            L"18d 4660d 303174162d 32798d 32798d 32796d //\n"
            L"/* end */");
}
