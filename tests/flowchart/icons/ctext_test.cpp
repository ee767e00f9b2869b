// Every icon's C text comes from the reformer (the expression object's C
// text for the icon), not from the flowchart text: names as the compiler
// writes them, operators as the rules give them.
#include <gtest/gtest.h>

#include "expression/compiler/threadengine.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/call.h"
#include "flowchart/icons/decision.h"
#include "flowchart/icons/loop.h"
#include "flowchart/icons/portio.h"
#include "flowchart/icons/switch.h"
#include "icon_fixture.h"
#include "open_device.h"
#include "port_icons.h"
#include "reformer_rules.h"

namespace runtest {
namespace {

// Holds one program with an icon of each kind whose C text is checked, and the open device that
// stays loaded for the length of a test.
class IconCTextTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    open = std::make_unique<OpenDevice>();
    open->Load();
    LoadProgram(
        "<root>" +
        Macro("Main",
              Calc("calc", "x = y + 1") +
                  "<command class_type='decision' title='dec' exp='x &gt; 1 &amp;&amp; "
                  "y'><flowline/><flowline/>"
                  "</command>"
                  "<command class_type='switch' title='sw' exp='x + 1'><case><flowline/></case>"
                  "<case exp='y - 2'><flowline/></case></command>"
                  "<command class_type='call' title='call' macro='Sub'><argument exp='x + 1'/></command>"
                  "<command class_type='loop' title='loop' type='0' exp='x &lt; 3'><flowline/></command>") +
        "<flowline class_type='flowline' name='Sub' description=''>"
        "<param name='n' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
        "</flowline></root>");
    // The port icon is built directly and added to Main, so the program must have been loaded
    // first.
    AddPortIcon<PMOutputCmd>(*panel.macros[0], L"out", 0, 0, 0, L"x + 1");
  }
  // The device goes before the base class tears down, the reverse of the order in SetUp.
  void TearDown() override {
    open.reset();
    IconRunTest::TearDown();
  }
  std::unique_ptr<OpenDevice> open;
};

TEST_F(IconCTextTest, IconsWriteTheReformersText) {
  ReformerRules rules;
  BVE_Core engine;
  engine.Reset(&panel, true);
  // The scope refers to the engine, so it is declared after it and ends first.
  ThreadEngineScope scope(&engine);
  struct Case {
    const wchar_t* icon;
    std::wstring c;
  };
  // Each operation gets its own brackets and a single variable gets none, so "x > 1 && y" becomes
  // "((QVV_X > 1) && QVV_Y)" inside those of the if. The calculation also keeps its flowchart
  // text, as a comment line above the C statement.
  const Case cases[] = {
      {L"calc", L"// x = y + 1\nQVV_X = (QVV_Y + 1);"},
      {L"dec", L"if (((QVV_X > 1) && QVV_Y))\n{\n"},
      {L"sw", L"switch ((QVV_X + 1))\n{\n"},
      {L"call", L"QVM_Sub((QVV_X + 1));"},
      {L"out", L"SET_PORT(A,((QVV_X + 1)));\n"},
      {L"loop", L"while ((QVV_X < 3))\n{\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    PMCommand* icon = Icon(c.icon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetTooltip(0, nullptr), c.c);
  }
  // The case values too.
  TextLog log;
  // The switch's tooltip ends at the opening brace, so the case values only show in the full C
  // code. Here "y - 2" must come out bracketed and with the compiler's name.
  Icon(L"sw")->WriteCCode(nullptr, log, 0, 0);
  EXPECT_NE(log.log.find(L"case (QVV_Y - 2):"), std::wstring::npos) << log.log;
}

}  // namespace
}  // namespace runtest
