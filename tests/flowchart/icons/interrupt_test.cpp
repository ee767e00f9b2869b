#include "flowchart/icons/interrupt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "device/picdevice.h"
#include "flowchart/checks/usagesink.h"
#include "flowchart/model/portvars.h"
#include "flowchart/model/varnamelists.h"
#include "icon_fixture.h"
#include "uiseam/texts.h"

namespace {

// The texts of the language library; the two comment texts hold
// conversions that must come out as they stand.
std::wstring Texts(uint32_t id) {
  switch (id) {
    case txt::kInterruptTitle: return L"Interrupt";
    case txt::kCallMacro: return L"Call";
    case txt::kInterruptEnabled: return L"Enable";
    case txt::kInterruptDisabled: return L"Disable";
    case txt::kInterruptUnknown: return L"Unknown %s %d interrupt";
    case txt::kInterruptSetupComment: return L"Set-up of %s (%d%%) %s";
    default: return L"#" + std::to_wstring(id);
  }
}

// An 8-bit device with port A (pins 0-7) and port B (pins 0-3). TMR0 has a
// prescaler table and a rollover table whose first text is a number
// template; RB is a pin-change source on port B with rising edges on pins
// 0-3 and falling edges on pins 0-1 and selectable pins; INT allows rising
// edges only, FALL falling edges only, EDGES falling or both. Code texts use the description's escapes ("\n",
// "\t").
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
<interrupt ident='FALL' name='Falling'><ioc config='2'/></interrupt>
<interrupt ident='EDGES' name='Either edge'><ioc config='6'/></interrupt>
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
class InterruptIconTest : public ::testing::Test, public bvflow::ProjectDocument {
 protected:
  void SetUp() override {
    SetStringLookup(&Texts);
    std::wstring error;
    ASSERT_EQ(device.LoadText(L"SCADA", L"", kDevice, error), 0) << error;
    ASSERT_TRUE(device.ReadPins(error)) << error;
  }
  void TearDown() override { SetStringLookup(nullptr); }
  const PMPICDevice* GetTargetDevice() const override { return open ? &device : nullptr; }

  PMPICDevice device;
  bool open = true;

 private:
  testsupport::ScopedInstall m_bits{&PortRef::SetRegisterBits, &PortRef::GetRegisterBits};
  testsupport::ScopedInstall m_ports{&PortRef::SetPortCount, &PortRef::GetPortCount};
  testsupport::ScopedInstall m_open{bvflow::GetModelServices().document, this};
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
      {{true, false, L"TMR0", L"isr"}, {1, 42}, 0, L"PS = 1;\nTMR0 = 0x2A; /* %s %d */\nGIE = 1;\nT0IE = 1;"},
      // An entry the table does not have selects its first.
      {{true, false, L"TMR0", L"isr"}, {2, 7}, 0, L"PS = 0;\nTMR0 = 0x07; /* %s %d */\nGIE = 1;\nT0IE = 1;"},
      {{true, false, L"TMR0", L"isr"}, {-1, 0}, 0, L"PS = 0;\nTMR0 = 0x00; /* %s %d */\nGIE = 1;\nT0IE = 1;"},
      {{true, false, L"TMR0", L"isr"},
       {200, 255},
       1,
       L"\tPS = 0;\n\tTMR0 = 0xFF; /* %s %d */\n\tGIE = 1;\n\tT0IE = 1;"},
      // Disabling writes the source's disable code alone.
      {{false, false, L"TMR0", L""}, {1, 42}, 1, L"\tT0IE = 0;"},
      // Device texts have their pin placeholders filled.
      {{true, false, L"RB", L"isr"}, {0, 0}, 0, L"GIE = 1;\nRBIE = 1; /* 0xF */"},
      {{true, false, L"TMR9", L"isr"}, {0, 0}, 0, L"//Unknown %s %d interrupt"},
      // The device's names are exact.
      {{false, false, L"tmr0", L""}, {0, 0}, 2, L"\t\t//Unknown %s %d interrupt"},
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
  EXPECT_EQ(icon->GetCCodeFragment(0, 0), L"GIE = 1;\nCE = 1; /* %pA0m %d */\n\tCE2 = 2;");
  EXPECT_EQ(icon->GetCCodeFragment(1, 0), L"\tGIE = 1;\n\tCE = 1; /* %pA0m %d */\n\t\tCE2 = 2;");
  icon->SetEnabling(false);
  EXPECT_EQ(icon->GetCCodeFragment(0, 0), L"CD = 0;") << "line breaks at the ends are trimmed";

  // Without a device: no global code, and every source is unknown.
  open = false;
  icon->SetEnabling(true);
  EXPECT_EQ(icon->GetCCodeFragment(0, 0), L"CE = 1; /* %pA0m %d */\n\tCE2 = 2;");
  EXPECT_EQ(MakeIcon({true, false, L"TMR0", L"isr"})->GetCCodeFragment(0, 0), L"//Unknown %s %d interrupt");
}

TEST_F(InterruptIconTest, WrittenAsOneItem) {
  auto icon = MakeIcon({false, true, L"Tick\u20ac", L""});
  icon->Settings().customDisable = L"CD = '\u00e9\u20ac';";
  runtest::TextLog c, pseudo;
  icon->WriteCCode(nullptr, c, 2, 0);
  icon->WritePseudoCode(nullptr, pseudo, 1, 0);
  // Characters beyond Latin-1 become "?".
  EXPECT_EQ(c.log, L"[0/12/2]\t\tCD = '\u00e9?';\n");
  EXPECT_EQ(pseudo.log, L"[0/12/1]\tDISABLE CUSTOM INTERRUPT Tick?\n");
}

TEST_F(InterruptIconTest, HandlerAndSetupPasses) {
  using Pass = void (PMInterruptCmd::*)(std::vector<std::wstring>&);
  const Pass handlers = &PMInterruptCmd::WriteInterruptHandlers;
  const Pass setup = &PMInterruptCmd::WriteInterruptSetup;
  struct Case {
    Pass pass;
    Choice choice;
    const wchar_t* code;  // the custom interrupt's handler and set-up code
    const wchar_t* text;  // added after "first"; null: nothing
  } cases[] = {
      // "%n" names the handler macro; the escapes become characters.
      {handlers, {true, false, L"TMR0", L"isr"}, L"", L"//Handler code for [TMR0]\nT0IF = 0;\n\tisr();\n\n"},
      {handlers, {false, false, L"TMR0", L"isr"}, L"", nullptr},
      {handlers, {true, false, L"TMR9", L"isr"}, L"", L"//Handler code for [TMR9]\n\n\n"},
      // Conversions in the user's texts, the label included, are text.
      {handlers,
       {true, true, L"A%sB%d", L"onTick"},
       L"H(%s %s %d);\r%n\\n",
       L"//Handler code for [A%sB%d]\nH(%s %s %d);onTick\n\n\n"},
      {handlers, {false, true, L"Tick", L"onTick"}, L"H();", nullptr},
      // The comment text is a template for the label alone: "%%" is a
      // percent sign, every other conversion stays text.
      {setup, {true, false, L"TMR0", L"isr"}, L"", L"//Set-up of TMR0 (%d%) %s\nOPTION_REG = %s %d;\n\n"},
      {setup, {true, true, L"Tick", L"onTick"}, L"S(%n);\r\\n", L"//Set-up of Tick (%d%) %s\nS(onTick);\n\n"},
      {setup, {true, true, L"%s%n", L"h"}, L"S();", L"//Set-up of %sh (%d%) %s\nS();\n"},
      // No set-up text without set-up code or when disabling.
      {setup, {true, true, L"Tick", L"onTick"}, L"", nullptr},
      {setup, {true, false, L"RB", L"isr"}, L"", nullptr},
      {setup, {true, false, L"TMR9", L"isr"}, L"", nullptr},
      {setup, {false, false, L"TMR0", L"isr"}, L"", nullptr},
  };
  for (const Case& c : cases) {
    auto icon = MakeIcon(c.choice);
    icon->Settings().customHandler = c.code;
    icon->Settings().customSetup = c.code;
    std::vector<std::wstring> texts{L"first"};
    ((*icon).*c.pass)(texts);
    std::vector<std::wstring> expected{L"first"};
    if (c.text) expected.push_back(c.text);
    EXPECT_EQ(texts, expected) << c.choice.name << " " << (c.pass == setup ? "set-up" : "handlers");
  }
}

TEST_F(InterruptIconTest, CollectInterruptsListsEachCustomNameOnce) {
  struct Case {
    Choice choice;
    bool added;
  } cases[] = {
      // An item that begins with the name, in any case, is enough.
      {{true, true, L"tick", L"h"}, false},  {{true, true, L"Slow", L"h"}, true},
      {{true, true, L"SLOW", L"h"}, false},  {{true, true, L"TickFaster", L"h"}, true},
      {{false, true, L"Gone", L"h"}, false}, {{true, false, L"TMR0", L"h"}, false},
  };
  bvflow::NameListModel list{{L"TickFast", L"other"}};
  std::vector<std::wstring> expected = list.items;
  for (const Case& c : cases) {
    MakeIcon(c.choice)->CollectInterrupts(&list, L"", nullptr);
    if (c.added) expected.push_back(c.choice.name);
    EXPECT_EQ(list.items, expected) << c.choice.name;
  }
  EXPECT_EQ(bvflow::FindItemByPrefix(list, L"TICKF"), 0);
  EXPECT_EQ(bvflow::FindItemByPrefix(list, L"TickFastest"), -1);
  EXPECT_EQ(bvflow::FindItemByPrefix(list, L""), 0);
  EXPECT_EQ(bvflow::FindItemByPrefix(bvflow::NameListModel{}, L""), -1);
}

TEST_F(InterruptIconTest, CollectInterruptsCopiesTheNamedCustomTexts) {
  auto icon = MakeIcon({true, true, L"Tick", L"onTick"});
  CustomInterrupt& s = icon->Settings();
  s.customExtra = {L"e0", L"e1", L"e2", L"e3", L"e4"};
  s.customHandler = L"H();";
  s.customEnable = L"E();";
  s.customDisable = L"D();";
  s.customSetup = L"S();";
  struct Case {
    bool enabled;
    const wchar_t* name;
    bool copied;
  } cases[] = {
      {true, L"TICK", true},
      {true, L"Tic", false},
      {false, L"Tick", false},
  };
  for (const Case& c : cases) {
    icon->SetEnabling(c.enabled);
    CustomInterrupt record;
    record.customSetup = L"kept";
    icon->CollectInterrupts(nullptr, c.name, &record);
    EXPECT_EQ(record.customHandler, c.copied ? L"H();" : L"") << c.name;
    EXPECT_EQ(record.customEnable, c.copied ? L"E();" : L"") << c.name;
    EXPECT_EQ(record.customDisable, c.copied ? L"D();" : L"") << c.name;
    EXPECT_EQ(record.customExtra[4], c.copied ? L"e4" : L"") << c.name;
    EXPECT_EQ(record.customSetup, L"kept") << c.name;
    icon->CollectInterrupts(nullptr, c.name, nullptr);
  }
}

TEST_F(InterruptIconTest, CheckDeviceFit) {
  struct Case {
    Choice choice;
    bool fits;
  } cases[] = {
      {{true, false, L"TMR0", L""}, true},    {{false, false, L"TMR9", L""}, false},
      {{true, false, L"tmr0", L""}, false},   {{true, false, L"", L""}, false},
      {{true, true, L"Anything", L""}, true},
  };
  for (const Case& c : cases) {
    auto icon = MakeIcon(c.choice);
    PMCommand* offender = nullptr;
    EXPECT_EQ(icon->CheckDeviceFit(device, offender), c.fits) << c.choice.name;
    EXPECT_EQ(offender, c.fits ? nullptr : icon.get()) << c.choice.name;
  }
}

TEST_F(InterruptIconTest, FitToDeviceChoosesAnAllowedTrigger) {
  struct Case {
    const wchar_t* source;
    int32_t trigger, fitted;
    bool modified;
  } cases[] = {
      // Rising edges only.
      {L"INT", 2, 1, true},
      {L"INT", 3, 1, true},
      {L"INT", 1, 1, false},
      {L"RB", 0, 1, true},
      {L"FALL", 3, 2, true},
      {L"FALL", 2, 2, false},
      // Both edges win over falling ones.
      {L"EDGES", 1, 3, true},
      {L"EDGES", 2, 2, false},
      // No pin change at all.
      {L"TMR0", 3, 0, true},
      {L"TMR0", 0, 0, true},  // not allowed either: fitted, though it stays 0
      {L"TMR0", -4, 0, true},
      {L"TMR9", 9, 0, true},
  };
  for (const Case& c : cases) {
    auto icon = MakeIcon({true, false, c.source, L"isr"});
    icon->Settings().trigger = c.trigger;
    // No ports: the pin masks stay as they are.
    PortRef::SetPortCount(0);
    icon->FitToDevice(device);
    EXPECT_EQ(icon->GetSettings().trigger, c.fitted) << c.source << " " << c.trigger;
    EXPECT_EQ(icon->GetFlag(kFlagModified, 0), c.modified) << c.source << " " << c.trigger;
  }
}

TEST_F(InterruptIconTest, FitToDeviceReducesPinMasks) {
  struct Case {
    const wchar_t* source;
    int32_t ports;  // the program-wide port limit
    uint8_t before;
    // Bytes 0 and 1 (ports A and B) afterwards, and every later byte.
    uint8_t hi0, hi1, lo0, lo1, rest;
    bool modified;
  } cases[] = {
      // Selectable pins: only those that can signal the edge stay.
      {L"RB", 2, 0xFF, 0x00, 0x0F, 0x00, 0x03, 0xFF, true},
      {L"RB", 2, 0x05, 0x00, 0x05, 0x00, 0x01, 0x05, true},
      {L"RB", 2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, false},
      // A port limit beyond the maps stops at their end; the device's own
      // masks end earlier still. Without a limit the same.
      {L"RB", 1000, 0xFF, 0x00, 0x0F, 0x00, 0x03, 0x00, true},
      {L"RB", -1, 0xFF, 0x00, 0x0F, 0x00, 0x03, 0x00, true},
      {L"RB", 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, false},
      // Without pin selection every pin of every port counts.
      {L"TMR0", 2, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, true},
      // The masks stay, but trigger 0 is fitted (to 0) all the same.
      {L"TMR0", 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, true},
      {L"TMR0", 1000, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, true},
  };
  for (const Case& c : cases) {
    PortRef::SetPortCount(c.ports);
    auto icon = MakeIcon({true, false, c.source, L"isr"});
    CustomInterrupt& s = icon->Settings();
    s.trigger = c.source == std::wstring(L"RB") ? 1 : 0;
    s.maskhi.fill(c.before);
    s.masklo.fill(c.before);
    icon->FitToDevice(device);
    const std::wstring at =
        std::wstring(c.source) + L" " + std::to_wstring(c.ports) + L" " + std::to_wstring(c.before);
    EXPECT_EQ(s.maskhi[0], c.hi0) << at;
    EXPECT_EQ(s.maskhi[1], c.hi1) << at;
    EXPECT_EQ(s.masklo[0], c.lo0) << at;
    EXPECT_EQ(s.masklo[1], c.lo1) << at;
    for (size_t k = 2; k < CustomInterrupt::kMaskBytes; ++k) {
      ASSERT_EQ(s.maskhi[k], c.rest) << at << " byte " << k;
      ASSERT_EQ(s.masklo[k], c.rest) << at << " byte " << k;
    }
    EXPECT_EQ(icon->GetFlag(kFlagModified, 0), c.modified) << at;
  }
}

TEST_F(InterruptIconTest, FitToDeviceLeavesCustomIcons) {
  auto icon = MakeIcon({true, true, L"Tick", L"isr"});
  icon->Settings().trigger = 7;
  icon->Settings().maskhi.fill(0x5A);
  icon->FitToDevice(device);
  EXPECT_EQ(icon->GetSettings().trigger, 7);
  EXPECT_EQ(icon->GetSettings().maskhi[0], 0x5A);
  EXPECT_FALSE(icon->GetFlag(kFlagModified, 0));
}

TEST_F(InterruptIconTest, RenameOfTheHandlerMacro) {
  struct Case {
    uint32_t kind;
    const wchar_t* oldName;
    const wchar_t* call;  // afterwards
  } cases[] = {
      {bve::kRenameMacro, L"ISR", L"handler"}, {bve::kRenameMacro | bve::kRenameVariable, L"isr", L"handler"},
      {bve::kRenameVariable, L"isr", L"isr"},  {bve::kRenameCall, L"isr", L"isr"},
      {bve::kRenameMacro, L"is", L"isr"},      {bve::kRenameMacro, L"", L"isr"},
  };
  for (const Case& c : cases) {
    auto icon = MakeIcon({true, false, L"TMR0", L"isr"});
    icon->RenameIdentifier(c.oldName, L"handler", c.kind);
    EXPECT_EQ(icon->GetSettings().call, c.call) << c.oldName << " " << c.kind;
    EXPECT_EQ(icon->GetFlag(kFlagModified, 0), c.call != std::wstring(L"isr")) << c.oldName << " " << c.kind;
  }
  // No handler: an empty old name renames nothing.
  auto icon = MakeIcon({true, false, L"TMR0", L""});
  icon->RenameIdentifier(L"", L"handler", bve::kRenameMacro);
  EXPECT_EQ(icon->GetSettings().call, L"");
}

TEST_F(InterruptIconTest, HandlerMacroIsAUse) {
  auto icon = MakeIcon({true, false, L"TMR0", L"isr"});
  bvflow::VarUsageSink usage;
  icon->CollectVarUsage(nullptr, true, &usage);
  EXPECT_TRUE(usage.empty());
  icon->CollectVarUsage(nullptr, false, &usage);
  ASSERT_EQ(usage.size(), 1u);
  const VarUsageEntry& entry = *usage.begin();
  EXPECT_EQ(entry.command, icon.get());
  EXPECT_EQ(entry.kind, uint32_t(UsageComponentMacro));
  EXPECT_EQ(entry.name, L"isr");
  EXPECT_FALSE(entry.written);
  icon->CollectVarUsage(nullptr, false, nullptr);
  usage.clear();
  MakeIcon({true, false, L"TMR0", L""})->CollectVarUsage(nullptr, false, &usage);
  EXPECT_TRUE(usage.empty());
}

// Records what the dialog is given, then edits everything and ends with
// the answer set.
struct EditingRunner : bvflow::IconEditors {
  bool EditInterrupt(bvflow::InterruptPropertiesModel& model, void* parent) override {
    shown.emplace(model);
    shownParent = parent;
    model.title = L"New title";
    model.comment = L"New comment";
    model.enabled = false;
    model.settings.name = L"RB";
    model.settings.call = L"other";
    model.settings.trigger = 2;
    model.settings.maskhi[127] = 0x01;
    return answer;
  }
  bool answer = false;
  std::optional<bvflow::InterruptPropertiesModel> shown;
  void* shownParent = nullptr;
};

TEST_F(InterruptIconTest, PropertiesDialog) {
  EXPECT_EQ(bvflow::GetModelServices().editors, nullptr);
  for (bool ok : {false, true}) {
    auto icon = MakeIcon({true, false, L"TMR0", L"isr"});
    icon->SetTitle(L"Old title");
    icon->SetComment(L"Old comment");
    icon->Settings().options[3] = 9;
    icon->SetFlag(kFlagModified, false, false);

    EditingRunner runner;
    runner.answer = ok;
    int parent = 0;
    {
      testsupport::ScopedInstall installed(bvflow::GetModelServices().editors, &runner);
      EXPECT_EQ(icon->EditProperties(&parent, 0), ok);
    }

    ASSERT_TRUE(runner.shown.has_value());
    EXPECT_EQ(runner.shownParent, &parent);
    EXPECT_EQ(&runner.shown->Icon(), icon.get());
    EXPECT_EQ(runner.shown->title, L"Old title");
    EXPECT_EQ(runner.shown->comment, L"Old comment");
    EXPECT_TRUE(runner.shown->enabled);
    EXPECT_EQ(runner.shown->settings.name, L"TMR0");
    EXPECT_EQ(runner.shown->settings.options[3], 9);

    EXPECT_EQ(icon->GetTitle(), ok ? L"New title" : L"Old title");
    EXPECT_EQ(icon->GetComment(), ok ? L"New comment" : L"Old comment");
    EXPECT_EQ(icon->IsEnabling(), !ok);
    EXPECT_EQ(icon->GetSettings().name, ok ? L"RB" : L"TMR0");
    EXPECT_EQ(icon->GetSettings().call, ok ? L"other" : L"isr");
    EXPECT_EQ(icon->GetSettings().trigger, ok ? 2 : 3);
    EXPECT_EQ(icon->GetSettings().maskhi[127], ok ? 0x01 : 0xFF);
    EXPECT_EQ(icon->GetSettings().options[3], 9);
    EXPECT_EQ(icon->GetFlag(kFlagModified, 0), ok);
  }
  // Without a dialog nothing opens and nothing changes.
  auto icon = MakeIcon({true, false, L"TMR0", L"isr"});
  EXPECT_FALSE(icon->EditProperties(nullptr, 0));
  EXPECT_EQ(icon->GetSettings().name, L"TMR0");
}

}  // namespace
