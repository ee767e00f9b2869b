#include "flowchart/icons/interrupt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "device/picdevice.h"
#include "flowchart/model/portvars.h"
#include "icon_fixture.h"
#include "uiseam/appmessagebox.h"

namespace {

// The texts of the language library; the two comment texts hold
// conversions that must come out as they stand.
std::wstring Texts(uint32_t id) {
  switch (id) {
    case kIdsInterruptTitle: return L"Interrupt";
    case kIdsInterruptHandlerWord: return L"Call";
    case kIdsInterruptEnabled: return L"Enable";
    case kIdsInterruptDisabled: return L"Disable";
    case kIdsInterruptUnknown: return L"Unknown %s %d interrupt";
    case kIdsInterruptSetupComment: return L"Set-up of %s (%d%%) %s";
    default: return L"#" + std::to_wstring(id);
  }
}

// An 8-bit device with port A (pins 0-7) and port B (pins 0-3). TMR0 has a
// prescaler table and a rollover table whose first text is a number
// template; RB is a pin-change source on port B with rising edges on pins
// 0-3 and falling edges on pins 0-1 and selectable pins; INT allows rising
// edges only. Code texts use the description's escapes ("\n", "\t").
const char kDevice[] = R"(<qvd><device product='S' name='X' bits='8'><clock master_divider='4'/><pins>
<pin port='0' bit='0'/><pin port='0' bit='1'/><pin port='0' bit='2'/><pin port='0' bit='3'/>
<pin port='0' bit='4'/><pin port='0' bit='5'/><pin port='0' bit='6'/><pin port='0' bit='7'/>
<pin port='1' bit='0'/><pin port='1' bit='1'/><pin port='1' bit='2'/><pin port='1' bit='3'/>
</pins><interrupts>
<interrupt ident='TMR0' name='Timer 0' enable='T0IE = 1;\n' disable='T0IE = 0;'
 handler='T0IF = 0;\n\t%n();' global='OPTION_REG = %s %d;\n'>
 <timer overflow='256'/>
 <options>
  <prescale name='Prescaler'><entry name='1:2' value='PS = 0;\n'/><entry name='1:4' value='PS = 1;\n'/></prescale>
  <rollover name='Count'><entry name='n' value='TMR0 = 0x%.2X; /* %s %d */\n'/></rollover>
 </options>
</interrupt>
<interrupt ident='RB' name='Port B change' enable='RBIE = 1; /* %pA0m */' disable='RBIE = 0;'>
 <map><pin port='1' bit='0'/><pin port='1' bit='1'/><pin port='1' bit='2'/><pin port='1' bit='3'/></map>
 <ioc config='9'><rising port='1' mask='0x0F'/><falling port='1' mask='0x03'/></ioc>
</interrupt>
<interrupt ident='INT' name='External' enable='INTE = 1;' disable='INTE = 0;'><ioc config='1'/></interrupt>
</interrupts></device>
<inline><interrupt><enable code='GIE = 1;\n'/></interrupt></inline></qvd>)";

// What an icon is set to.
struct Choice {
  bool enabled;
  bool custom;
  const wchar_t* name;  // the source, or the custom interrupt's name
  const wchar_t* call;
};

std::unique_ptr<PMInterruptCmd> MakeIcon(const Choice& c) {
  auto icon = std::make_unique<PMInterruptCmd>();
  icon->SetEnabling(c.enabled);
  CustomInterrupt& s = icon->Settings();
  s.custom = c.custom;
  (c.custom ? s.customName : s.name) = c.name;
  s.call = c.call;
  return icon;
}

// The device above as the open document's target, the texts above, and
// the process-wide port settings put back afterwards.
class InterruptIconTest : public ::testing::Test, public bvflow::OpenTargetDevice {
 protected:
  void SetUp() override {
    SetStringLookup(&Texts);
    m_previousOpen = std::exchange(bvflow::OpenTarget(), this);
    std::wstring error;
    ASSERT_EQ(device.LoadText(L"SCADA", L"", kDevice, error), 0) << error;
    ASSERT_TRUE(device.ReadPins(error)) << error;
  }
  void TearDown() override {
    bvflow::OpenTarget() = m_previousOpen;
    PortRef::SetRegisterBits(m_bits);
    PortRef::SetPortCount(m_ports);
    SetStringLookup(nullptr);
  }
  const PMPICDevice* GetTargetDevice() const override { return open ? &device : nullptr; }

  PMPICDevice device;
  bool open = true;

 private:
  int m_bits = PortRef::GetRegisterBits();
  int m_ports = PortRef::GetPortCount();
  bvflow::OpenTargetDevice* m_previousOpen = nullptr;
};

TEST_F(InterruptIconTest, LabelShortTextAndTooltip) {
  struct Case {
    Choice choice;
    const wchar_t* label;
    const wchar_t* shortText;
  } cases[] = {
      {{true, false, L"TMR0", L"isr"}, L"Enable\nTMR0\nCall isr()", L"Enable TMR0"},
      // Without a handler, or when disabling, there is no handler line.
      {{true, false, L"TMR0", L""}, L"Enable\nTMR0", L"Enable TMR0"},
      {{false, false, L"TMR0", L"isr"}, L"Disable\nTMR0", L"Disable TMR0"},
      {{true, true, L"Tick", L"onTick"}, L"Enable\nTick\nCall onTick()", L"Enable Tick"},
      {{false, true, L"Tick", L"onTick"}, L"Disable\nTick", L"Disable Tick"},
      {{true, false, L"", L"isr"}, L"Enable\n\nCall isr()", L"Enable "},
  };
  for (const Case& c : cases) {
    auto icon = MakeIcon(c.choice);
    EXPECT_EQ(icon->GetLabelText(), c.label) << c.label;
    EXPECT_EQ(icon->GetShortText(), c.shortText) << c.label;
    EXPECT_EQ(icon->GetTooltip(1, nullptr), std::wstring(L"Interrupt:\n\n") + c.shortText) << c.label;
    EXPECT_EQ(icon->GetTooltip(0, nullptr), icon->GetCCodeFragment(0, 0)) << c.label;
    EXPECT_EQ(icon->GetTooltip(2, nullptr), icon->GetPseudoCodeFragment(0, 0)) << c.label;
    EXPECT_EQ(icon->GetTooltip(3, nullptr), L"") << c.label;
  }
  auto icon = MakeIcon({true, false, L"TMR0", L"isr"});
  icon->SetTitle(L"Start timer");
  EXPECT_EQ(icon->GetTooltip(1, nullptr), L"Start timer:\n\nEnable TMR0");
}

TEST_F(InterruptIconTest, PseudoCode) {
  struct Case {
    Choice choice;
    int32_t indent;
    const wchar_t* text;
  } cases[] = {
      {{true, false, L"TMR0", L"isr"}, 0, L"ENABLE INTERRUPT TMR0 CALLING isr"},
      {{false, false, L"TMR0", L"isr"}, 0, L"DISABLE INTERRUPT TMR0"},
      {{true, false, L"", L"isr"}, 0, L"ENABLE INTERRUPT (N/A)"},
      {{false, false, L"", L""}, 0, L"DISABLE INTERRUPT (N/A)"},
      {{true, true, L"Tick", L"onTick"}, 0, L"ENABLE CUSTOM INTERRUPT Tick CALLING onTick"},
      {{false, true, L"Tick", L"onTick"}, 2, L"\t\tDISABLE CUSTOM INTERRUPT Tick"},
      // A source the device does not have is still named.
      {{true, false, L"TMR9", L"isr"}, 1, L"\tENABLE INTERRUPT TMR9 CALLING isr"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeIcon(c.choice)->GetPseudoCodeFragment(c.indent, 0), c.text);
}

TEST_F(InterruptIconTest, CCodeOfDeviceSources) {
  struct Case {
    Choice choice;
    std::array<int32_t, 2> options;  // prescaler entry, rollover count
    int32_t indent;
    const wchar_t* code;
  } cases[] = {
      // The options in order (the rollover count through its template, whose
      // other conversions stay text), the global enable code, the source's.
      {{true, false, L"TMR0", L"isr"},
       {1, 42},
       0,
       L"PS = 1;\nTMR0 = 0x2A; /* %s %d */\nGIE = 1;\nT0IE = 1;\n"},
      // An entry the table does not have selects its first.
      {{true, false, L"TMR0", L"isr"},
       {2, 7},
       0,
       L"PS = 0;\nTMR0 = 0x07; /* %s %d */\nGIE = 1;\nT0IE = 1;\n"},
      {{true, false, L"TMR0", L"isr"},
       {-1, 0},
       0,
       L"PS = 0;\nTMR0 = 0x00; /* %s %d */\nGIE = 1;\nT0IE = 1;\n"},
      {{true, false, L"TMR0", L"isr"},
       {200, 255},
       1,
       L"\tPS = 0;\n\tTMR0 = 0xFF; /* %s %d */\n\tGIE = 1;\n\tT0IE = 1;\n"},
      // Disabling writes the source's disable code alone.
      {{false, false, L"TMR0", L""}, {1, 42}, 1, L"\tT0IE = 0;"},
      // Device texts have their pin placeholders filled.
      {{true, false, L"RB", L"isr"}, {0, 0}, 0, L"GIE = 1;\nRBIE = 1; /* 0xF */"},
      {{true, false, L"TMR9", L"isr"}, {0, 0}, 0, L"//Unknown %s %d interrupt\n"},
      // The device's names are exact.
      {{false, false, L"tmr0", L""}, {0, 0}, 2, L"\t\t//Unknown %s %d interrupt\n"},
  };
  for (const Case& c : cases) {
    auto icon = MakeIcon(c.choice);
    std::copy(c.options.begin(), c.options.end(), icon->Settings().options.begin());
    EXPECT_EQ(icon->GetCCodeFragment(c.indent, 0), c.code) << c.code;
  }
}

TEST_F(InterruptIconTest, CCodeOfCustomInterrupts) {
  auto icon = MakeIcon({true, true, L"Tick", L"onTick"});
  // The user's texts are not expanded; their escapes are turned into
  // characters and carriage returns go.
  icon->Settings().customEnable = L"CE = 1; /* %pA0m %d */\\n\\tCE2 = 2;\r";
  icon->Settings().customDisable = L"CD = 0;\\n";
  EXPECT_EQ(icon->GetCCodeFragment(0, 0), L"GIE = 1;\nCE = 1; /* %pA0m %d */\n\tCE2 = 2;\n");
  EXPECT_EQ(icon->GetCCodeFragment(1, 0), L"\tGIE = 1;\n\tCE = 1; /* %pA0m %d */\n\t\tCE2 = 2;\n");
  icon->SetEnabling(false);
  EXPECT_EQ(icon->GetCCodeFragment(0, 0), L"CD = 0;\n\n");

  // Without a device: no global code, and every source is unknown.
  open = false;
  icon->SetEnabling(true);
  EXPECT_EQ(icon->GetCCodeFragment(0, 0), L"CE = 1; /* %pA0m %d */\n\tCE2 = 2;\n");
  EXPECT_EQ(MakeIcon({true, false, L"TMR0", L"isr"})->GetCCodeFragment(0, 0), L"//Unknown %s %d interrupt\n");
}

TEST_F(InterruptIconTest, WrittenAsOneItem) {
  auto icon = MakeIcon({false, true, L"Tick\u20ac", L""});
  icon->Settings().customDisable = L"CD = '\u00e9\u20ac';";
  runtest::TextLog c, pseudo;
  icon->WriteCCode(nullptr, c, 2, 0);
  icon->WritePseudoCode(nullptr, pseudo, 1, 0);
  // Characters beyond Latin-1 become "?".
  EXPECT_EQ(c.log, L"[0/12/2]\t\tCD = '\u00e9?';\n\n");
  EXPECT_EQ(pseudo.log, L"[0/12/1]\tDISABLE CUSTOM INTERRUPT Tick?\n");
}

}  // namespace
