/*
 * Checks the port input and output icons end to end: refused by the loader, made by the toolbar's
 * makers, turned into C, pseudo-code, simulation and label texts, fitted to a device, edited
 * through the validator, and run. The fixture keeps an 8-bit device installed, which the texts,
 * compiles and runs reach through process-wide services. Text tests build an icon directly and set
 * its mode, port, mask and expression; run tests load a macro, add port icons to it and step the
 * run. Results are read back as strings, recorded errors or values in the device's port state
 * table.
 */
#include "flowchart/icons/portio.h"

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "device/chipstate.h"
#include "device/picdevice.h"
#include "expression/compiler/services.h"
#include "expression/compiler/threadengine.h"
#include "flowchart/icons/deviceports.h"
#include "flowchart/icons/exprchecks.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/model/portvars.h"
#include "icon_fixture.h"
#include "open_device.h"
#include "port_icons.h"

namespace runtest {
namespace {

// Wraps the icons in a single macro named Main, the name the refusal messages below have to
// contain.
std::string Program(const std::string& icons) { return "<root>" + Macro("Main", icons) + "</root>"; }

// Owns the installed device by pointer, so that a test can take it down early and put another
// setup in its place.
class PortIconTest : public IconRunTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and taken down last, so the device's installs sit inside
    // its lifetime and are undone before it goes.
    IconRunTest::SetUp();
    open = std::make_unique<OpenDevice>();
    open->Load();
  }
  void TearDown() override {
    open.reset();
    IconRunTest::TearDown();
  }
  std::unique_ptr<OpenDevice> open;
};

// The program makes no port icon: a project holding one does not load, and
// the message names the icon and its macro.
TEST_F(PortIconTest, ProjectsHoldingPortIconsAreRefused) {
  struct Case {
    const char* element;
    const char* message;
  } cases[] = {
      {"<command class_type='input' title='read' mode='0' port='1' mask='0' exp='x'/>",
       "The port input icon \"read\" in the macro \"Main\" cannot be loaded"},
      {"<command class_type='output' title='write' mode='3' port='0x00100001' mask='0x10' exp='x + 1'/>",
       "The port output icon \"write\" in the macro \"Main\" cannot be loaded"},
  };
  for (const Case& c : cases) {
    // One panel serves both cases, so macros left by an earlier load are dropped before the next.
    panel.macros.clear();
    std::string error;
    try {
      // The load has to throw. A normal return, whether true or false, goes on to ADD_FAILURE and
      // fails the case. The calculation icon in front makes sure the message picks out the port
      // icon and not simply the first icon.
      EXPECT_FALSE(LoadMacros(Program(Calc("before", "x = 1") + c.element), error)) << c.element;
      ADD_FAILURE() << "loaded: " << c.element;
    } catch (const CBvArchiveException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(PortIconTest, FactoryMakesBothIcons) {
  PMFlowline f;
  f.CreateBeginEnd(L"M", true);
  // The flowline's factory makes neither; the toolbar's makers do.
  EXPECT_EQ(f.CreateIcon(IconTypeResourceMap().at(kIconInput)), nullptr);
  EXPECT_EQ(f.CreateIcon(IconTypeResourceMap().at(kIconOutput)), nullptr);
  // The makers hand back raw pointers that the test owns. They are declared after the flowline, so
  // they are destroyed before it.
  std::unique_ptr<PMCommand> in(bvflow::FindIconMaker(IconTypeResourceMap().at(kIconInput))(f));
  std::unique_ptr<PMCommand> out(bvflow::FindIconMaker(IconTypeResourceMap().at(kIconOutput))(f));
  ASSERT_TRUE(dynamic_cast<PMInputCmd*>(in.get()));
  ASSERT_TRUE(dynamic_cast<PMOutputCmd*>(out.get()));
  EXPECT_EQ(in->GetTitle(), L"#20067");
  EXPECT_EQ(out->GetTitle(), L"#20068");
  // Nothing follows the arrow because a new icon has no expression yet, while its port is already
  // PORTA.
  EXPECT_EQ(in->GetTooltip(1, nullptr), L"#20067:\n\nPORTA -> ");
}

// The C statement, pseudo-code, simulation assignment and label of each
// form of transfer.
TEST_F(PortIconTest, TextsOfEachForm) {
  struct Case {
    int bits;  // register width; 16 runs without an open device
    bool input;
    uint32_t mode;
    // The raw PortRef value, not a port index as AddPortIcon takes. In a masked write such as mask
    // 0xF0, the simulation text keeps the other bits with the complement 0xffffff0f and adds (x) &
    // 0xf0. In a pin write with mask 0x08, !!(x) * 0x8 turns any nonzero value into exactly that
    // bit.
    uint32_t port;
    int32_t mask;
    const wchar_t* exp;
    const wchar_t* c;
    const wchar_t* pseudo;
    const wchar_t* sim;
    const wchar_t* label;
  } cases[] = {
      {8, true, 1, 0, 0x10, L"x", L"QVV_X = GET_PORT_PIN(A,4);\n", L"SET x to pin 4 of PORTA",
       L"x = !!(($PORTA) & 0x10)", L"A4 -> x"},
      // Both flags: pin mode wins.
      {8, true, 3, 0, 0x10, L"x", L"QVV_X = GET_PORT_PIN(A,4);\n", L"SET x to pin 4 of PORTA",
       L"x = !!(($PORTA) & 0x10)", L"A4 -> x"},
      {8, false, 2, 0, 0xF0, L"x", L"SET_PORT_MASK(A,0xF0,(QVV_X));\n", L"SET pins (PORTA & 0xF0) to (x)",
       L"$PORTA = (($PORTA) & 0xffffff0f) | ((x) & 0xf0)", L"x -> PORTA"},
      {8, false, 1, 0, 0x08, L"x", L"SET_PORT_PIN(A,3,(QVV_X));\n", L"SET pin 3 of PORTA to (x)",
       L"$PORTA = (($PORTA) & 0xfffffff7) | (!!(x) * 0x8)", L"x -> A3"},
      {8, true, 2, 1, 0x0C, L"x", L"QVV_X = GET_PORT_MASK(B,0x0C);\n", L"SET x to (PORTB & 0x0C)",
       L"x = ($PORTB) & 0xc", L"PORTB -> x"},
      {8, true, 0, 1, 0, L"x", L"QVV_X = GET_PORT(B);\n", L"SET x to PORTB", L"x = $PORTB", L"PORTB -> x"},
      {8, false, 0, 0, 0, L"y", L"SET_PORT(A,(QVV_Y));\n", L"SET PORTA to (y)", L"$PORTA = y", L"y -> PORTA"},
      // Pin mode without a bit: shift 0, the label one below the offset.
      {8, true, 1, 0, 0, L"x", L"QVV_X = GET_PORT_PIN(A,0);\n", L"SET x to pin 0 of PORTA",
       L"x = !!(($PORTA) & 0x0)", L"A-1 -> x"},
      // A comment as the expression.
      {8, false, 0, 0, 0, L"/* later */", L"SET_PORT(A,(/* Error: #20473 */));\n", L"#21488",
       L"$PORTA = /* later */", L"/* later */ -> PORTA"},
      // The high byte of a 16-bit register: the masked form, shifted.
      {16, true, 0, 0x00100000u | (8u << 24), 0, L"x", L"QVV_X = GET_PORT_MASK_SHIFT(A,0xFF00,8);\n",
       L"SET x to ((PORTA & 0xFF00) >> 8)", L"x = $PORTA_H", L"PORTA_H -> x"},
      {16, false, 0, 0x00100000u | (8u << 24), 0, L"x", L"SET_PORT_MASK_SHIFT(A,0xFF00,8,(QVV_X));\n",
       L"SET pins (PORTA & 0xFF00) to ((x) << 8)", L"$PORTA_H = x", L"x -> PORTA_H"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<OpenDevice> wide;
    if (c.bits != 8) {
      // Both objects install into the same global slots, so the first must restore them before the
      // second saves them. The fixture's device is not made again afterwards, so the 16-bit cases
      // have to stay at the end of the table.
      open.reset();
      wide = std::make_unique<OpenDevice>();
      // Set after the constructor has registered these settings for restoring, so the width and
      // count of this case are undone when wide leaves the loop body. Load is not called, so the
      // document reports a null target device.
      PortRef::SetRegisterBits(c.bits);
      PortRef::SetPortCount(2);
    }
    std::unique_ptr<bvflow::PortTransferIcon> icon;
    if (c.input)
      icon = std::make_unique<PMInputCmd>();
    else
      icon = std::make_unique<PMOutputCmd>();
    icon->SetMode(c.mode);
    icon->SetPort(PortRef(c.port));
    icon->SetMask(c.mask);
    icon->SetExpression(c.exp);
    EXPECT_EQ(icon->GetCCodeFragment(1, 0), std::wstring(L"\t") + c.c) << c.c;
    EXPECT_EQ(icon->GetPseudoCodeFragment(0, 0), c.pseudo) << c.c;
    EXPECT_EQ(icon->GetLabelText(), c.label) << c.c;
    BVE_Core engine;
    engine.Reset(&panel, true);
    ThreadEngineScope scope(&engine);
    std::wstring error;
    icon->CompileCode(nullptr, error);
    EXPECT_EQ(icon->GetSimulationText(), c.sim) << c.c;
    TextLog log;
    icon->WriteCCode(nullptr, log, 0, 0);
    // The expected text already ends in a newline, so the logged entry closes with two. At level 0
    // there is no leading tab, unlike the fragment asked for at level 1 above.
    EXPECT_EQ(log.log, L"[0/" + std::to_wstring(icon->GetTypeId()) + L"/0]" + c.c + L"\n");
  }
}

TEST_F(PortIconTest, PinsMissingOnTheDevice) {
  struct Case {
    uint32_t mode;
    uint32_t port;
    int32_t mask;
    bool fits;
    const wchar_t* c;
  } cases[] = {
      {0, 1, 0, true, L"GET_PORT(B)"},
      // Pins 4 and 5 of port B do not exist: the given mask stays in C.
      {2, 1, 0x30, false, L"GET_PORT_MASK(B,0x30)"},
      {1, 1, 0x20, false, L"GET_PORT_PIN(B,5)"},
      {1, 1, 0x02, true, L"GET_PORT_PIN(B,1)"},
      // A port record without pins, and a port the device lacks.
      {0, 2, 0, false, nullptr},
      {0, 7, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    PMInputCmd icon;
    icon.SetExpression(L"x");
    icon.SetMode(c.mode);
    icon.SetPort(PortRef::FromIndex(c.port));
    icon.SetMask(c.mask);
    PMCommand* offender = nullptr;
    // The fit check and the C text are tested apart: an icon that does not fit still yields its C
    // call. The offender stays null on a fit and points to the icon itself otherwise. A null c in
    // the table skips the text check.
    EXPECT_EQ(icon.CheckDeviceFit(*open->device, offender), c.fits) << c.port << " " << c.mask;
    EXPECT_EQ(offender, c.fits ? nullptr : &icon);
    if (c.c) {
      EXPECT_NE(icon.GetCCodeFragment(0, 0).find(c.c), std::wstring::npos) << icon.GetCCodeFragment(0, 0);
    }
  }
}

// Entries as given; an entry counts as changed when its text differs from
// the text first given.
class Checks : public bvflow::ExpressionFieldChecks {
 public:
  struct Entry {
    std::wstring given, edited;
    bve::ExprMode mode = bve::ExprMode::kNone;
    uint32_t options = 0, valueType = 0;
  };
  void AddText(PMCommand*, int32_t, const std::wstring& text) override {
    entries.push_back({text, text, bve::ExprMode::kNone, 0, 0});
  }
  void AddExpression(PMCommand*, const bvflow::ExpressionCheck& c) override {
    entries.push_back({c.text, c.text, c.mode, c.options, c.valueType});
  }
  bool AnyChecked() const override { return true; }
  // Hands the entries back in the order they were added, one per call. Past the end it returns
  // false and leaves both outputs untouched. The position is not rewound, so one Checks object
  // serves a single fill and a single take-back.
  bool TakeNext(std::wstring& text, bool& checked) override {
    if (at >= entries.size()) return false;
    text = entries[at].edited;
    checked = entries[at].given != entries[at].edited;
    ++at;
    return true;
  }
  std::vector<Entry> entries;
  size_t at = 0;
};

TEST_F(PortIconTest, EditedPortAndExpressionAreTakenBack) {
  PMInputCmd input;
  Checks inputChecks;
  input.GetValidatorData(inputChecks);
  ASSERT_EQ(inputChecks.entries.size(), 4u);
  EXPECT_EQ(inputChecks.entries[3].mode, bve::ExprMode::kTarget);
  EXPECT_EQ(inputChecks.entries[3].options, 0x2004u) << "an input's target must not be a constant";

  PMOutputCmd icon;
  icon.SetExpression(L"x");
  Checks checks;
  ASSERT_TRUE(icon.GetValidatorData(checks));
  ASSERT_EQ(checks.entries.size(), 4u);
  EXPECT_EQ(checks.entries[2].given, L"$PORTA");
  EXPECT_EQ(checks.entries[2].mode, bve::ExprMode::kTarget);
  EXPECT_EQ(checks.entries[2].options, 0x8004u);
  EXPECT_EQ(checks.entries[3].given, L"x");
  EXPECT_EQ(checks.entries[3].mode, bve::ExprMode::kExpression);
  EXPECT_EQ(checks.entries[3].options, 0x4u);
  EXPECT_EQ(checks.entries[3].valueType, 0x120u);
  // The port is entry 2 and the expression entry 3. The first two entries keep their given text
  // and therefore come back as unchanged.
  checks.entries[2].edited = L"$PORTB.2";
  checks.entries[3].edited = L"y + 1";
  ASSERT_TRUE(icon.ApplyValidatorData(checks));
  EXPECT_EQ(icon.GetPort(), ParsePortRef(L"PORTB.2"));
  // The edited text names a single bit, so the port reference itself is one bit wide.
  EXPECT_EQ(icon.GetPort().GetWidth(), 1u);
  EXPECT_EQ(icon.GetExpressionText(), L"y + 1");
  EXPECT_EQ(icon.GetLabelText(), L"y + 1 -> PORTB.2");
}

TEST_F(PortIconTest, CompileErrorsNameTheirCause) {
  PMInputCmd noPort;
  noPort.SetExpression(L"x");
  noPort.SetPort(PortRef::Raw(PortRef::kNone));
  BVE_Core engine;
  engine.Reset(&panel, true);
  ThreadEngineScope scope(&engine);
  std::wstring error;
  EXPECT_FALSE(noPort.CompileCode(nullptr, error));
  EXPECT_NE(error.find(L"port"), std::wstring::npos) << error;

  // A constant cannot receive the port's value.
  LoadProgram(Program(Calc("before", "x = 1")));
  // The literal 3 stands where the input icon needs a target. The calculation before it is valid,
  // so the refusal must point to "in" and leave exactly one error in the document.
  AddPortIcon<PMInputCmd>(*panel.macros[0], L"in", 0, 0, 0, L"3");
  auto run = NewRun();
  EXPECT_TRUE(run->Refused());
  EXPECT_EQ(run->FirstFailingIcon(), Icon(L"in"));
  ASSERT_EQ(document.errors.Count(), 1u);
  EXPECT_FALSE(document.errors.Entries()[0].text.empty());
}

// Main reads pin 4 of port A into x and writes x * 4 + 1 to bits 2 and 3
// of port B, through the device's port state table.
TEST_F(PortIconTest, RunReadsAndWritesThePortStateTable) {
  ChipStateTable& table = *open->device->GetPortTable();
  table.SetPortValue(0, PortRef::FromIndex(0), 0x10);
  table.SetPortValue(0, PortRef::FromIndex(1), 0x01);
  LoadProgram(Program(Calc("before", "x = 0")));
  // Each call inserts just before END, so the icons run in the order added: before, in, out, pin.
  // Port A holds 0x10, so the pin read gives !!(0x10 & 0x10) = 1 for x.
  AddPortIcon<PMInputCmd>(*panel.macros[0], L"in", 1, 0, 0x10, L"x");
  AddPortIcon<PMOutputCmd>(*panel.macros[0], L"out", 2, 1, 0x0C, L"x * 4 + 1");
  AddPortIcon<PMOutputCmd>(*panel.macros[0], L"pin", 1, 0, 0x80, L"x");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  run->Halt();
  // A step returns the title of the icon the run now stands at, whose effect is still to come. So
  // x is checked once "out" is reached, and port B once "pin" is reached.
  EXPECT_EQ(StepHalted(*run), L"in");
  EXPECT_EQ(StepHalted(*run), L"out");
  EXPECT_EQ(Value(*run, L"x"), 1);
  EXPECT_EQ(StepHalted(*run), L"pin");
  // With x = 1 the expression gives 5, and 5 & 0x0C leaves 4. Port B started at 0x01, whose bit 0
  // lies outside the mask, so the result is 0x01 | 0x04 = 0x05.
  EXPECT_EQ(table.GetValue(1), 0x05u) << "bits 2 and 3 written, bit 0 kept";
  // This last step carries out "pin": !!(1) * 0x80 joins the 0x10 already in port A, which gives
  // 0x90.
  StepHalted(*run);
  EXPECT_EQ(table.GetValue(0), 0x90u) << "pin 7 set, the others kept";
}

}  // namespace
}  // namespace runtest
