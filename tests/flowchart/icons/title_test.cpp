// An icon's title until it is given one: the text of its kind, looked up
// when it is read; a loaded icon's own title.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "flowchart/icons/calculation.h"
#include "flowchart/icons/call.h"
#include "flowchart/icons/ccode.h"
#include "flowchart/icons/decision.h"
#include "flowchart/icons/delay.h"
#include "flowchart/icons/interrupt.h"
#include "flowchart/icons/loop.h"
#include "run_fixture.h"
#include "uiseam/texts.h"

namespace runtest {
namespace {

class TitleTest : public RunTest {};

struct Kind {
  const char* name;
  std::function<PMCommand*()> make;
  uint32_t text;
};

const Kind kKinds[] = {
    {"calculation", [] { return new PMCalculationCmd; }, txt::kCalculationTitle},
    {"macro call", [] { return new PMPanelCmd; }, txt::kCallMacro},
    {"component call", [] { return new PMPanelCmd(false, true); }, txt::kComponentCallTitle},
    {"simulation call", [] { return new PMPanelCmd(true, false); }, txt::kSimulationCallTitle},
    {"simulation component call", [] { return new PMPanelCmd(true, true); }, txt::kSimulationCallTitle},
    {"C code", [] { return new PMCCodeCmd; }, txt::kCCodeTitle},
    {"decision", [] { return new PMDecisionCmd; }, txt::kDecisionTitle},
    {"delay", [] { return new PMDelayCmd; }, txt::kDelayTitle},
    {"interrupt", [] { return new PMInterruptCmd; }, txt::kInterruptTitle},
    {"loop", [] { return new PMLoopCmd; }, txt::kLoopTitle},
};

// A new icon reads its kind's text, unmodified; a title given replaces it
// (an empty one too), and the icon is then modified.
TEST_F(TitleTest, NewIconsReadTheirKindsTextUntilGivenATitle) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<PMCommand> icon(kind.make());
    EXPECT_EQ(icon->PMCommand::GetTitle(), IdText(kind.text));
    EXPECT_FALSE(icon->GetFlag(kFlagModified, 0));
    icon->SetTitle(L"mine");
    EXPECT_EQ(icon->PMCommand::GetTitle(), L"mine");
    EXPECT_TRUE(icon->GetFlag(kFlagModified, 0));
    icon->SetTitle(L"");
    EXPECT_EQ(icon->PMCommand::GetTitle(), L"");
  }
}

// The text is the one of the kind the icon was made as: a call made as a
// macro call and turned into another kind keeps the macro call's text.
TEST_F(TitleTest, CallKeepsTheTextOfTheKindItWasMadeAs) {
  PMPanelCmd call;
  call.SetKind(true, false);
  EXPECT_EQ(call.PMCommand::GetTitle(), IdText(txt::kCallMacro));
  PMPanelCmd simulation(true, false);
  simulation.SetKind(false, false);
  EXPECT_EQ(simulation.PMCommand::GetTitle(), IdText(txt::kSimulationCallTitle));
}

// A loaded icon reads the title it was stored with (an icon is stored with
// one), an empty one included, whatever its kind.
TEST_F(TitleTest, LoadedIconsReadTheirOwnTitle) {
  struct Case {
    const char* element;
    std::wstring expected;
  };
  const Case cases[] = {
      {"<command class_type='calculation' title='sum'><exp exp='x = 1'/></command>", L"sum"},
      {"<command class_type='calculation' title=''><exp exp='x = 1'/></command>", L""},
      {"<command class_type='call' title='go' macro='M'/>", L"go"},
      {"<command class_type='call' title='' macro='M'/>", L""},
      {"<command class_type='sim' title='run' macro='M'/>", L"run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    Uninstall();
    Install();
    LoadProgram("<root>" + Macro("Main", c.element) + Macro("M", "") + "</root>");
    PMFlowline* main = panel.macros.at(0).get();
    PMCommand* icon = main->GetFirst() ? main->GetFirst()->GetNext() : nullptr;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->PMCommand::GetTitle(), c.expected);
  }
}

}  // namespace
}  // namespace runtest
