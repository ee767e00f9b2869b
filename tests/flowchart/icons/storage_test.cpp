// Where a loaded program's icons, flowlines and records live: together in
// the model storage's blocks, every one of which goes back when the
// program closes.
#include <gtest/gtest.h>

#include <string>

#include "flowchart/icons/switch.h"
#include "flowchart/model/modelstorage.h"
#include "run_fixture.h"

namespace runtest {
namespace {

using bvflow::ModelStorage;

class StorageTest : public RunTest {};

// Programs of many small parts, as the table gives them: macros calling
// each other, a switch of many cases, nested loops and decisions. Each
// takes far fewer blocks than it has icons, and closing it (the run first,
// then the macros) gives every block back.
TEST_F(StorageTest, ProgramsShareBlocksAndGiveThemAllBack) {
  struct Case {
    const char* name;
    std::string text;
    int icons;
  };
  constexpr int kItems = 400;
  std::string macros =
      Macro("Main", "<command class_type='call' title='c' macro='Step_0'><argument exp='1'/></command>");
  std::string cases;
  std::string nested;
  for (int i = 0; i < kItems; ++i) {
    macros += "<flowline class_type='flowline' name='Step_" + std::to_string(i) +
              "' description=''><param name='n' type='s32' description='' isconst='0' isinit='0' usrinit='' "
              "setinit=''/>" +
              Calc("calc", "x = x + .n") + "<command class_type='call' title='call' macro='Step_" +
              std::to_string((i + 1) % kItems) + "'><argument exp='.n - 1'/></command></flowline>";
    cases +=
        "<case exp='" + std::to_string(i) + "'><flowline>" + Calc("calc", "y = 1") + "</flowline></case>";
    nested += "<command class_type='decision' title='d' exp='x &gt; 1' swap='0'><flowline>" +
              Calc("c", "y = 2") + "</flowline><flowline>" + Calc("c", "y = 3") + "</flowline></command>";
  }
  const Case table[] = {
      // Per macro: BEGIN, END, a calculation and a call.
      {"macros", "<root>" + macros + "</root>", 4 * kItems},
      // Per case: a hidden BEGIN and END and a calculation.
      {"switch",
       "<root>" +
           Macro("Main", "<command class_type='switch' title='sw' exp='x'><case><flowline>" +
                             Calc("c", "y = 0") + "</flowline></case>" + cases + "</command>") +
           "</root>",
       3 * kItems},
      // Per decision: itself, and two branches of BEGIN, END and a calculation.
      {"decisions", "<root>" + Macro("Main", nested) + "</root>", 7 * kItems},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    ModelStorage::ReleaseCurrent();
    const size_t before = ModelStorage::BlocksInUse();
    LoadProgram(c.text);
    ASSERT_FALSE(HasFailure());
    // An icon takes at least 64 bytes, so a block holds no fewer than 200.
    const size_t made = ModelStorage::BlocksInUse() - before;
    EXPECT_GE(made, 1u);
    EXPECT_LE(made, size_t(c.icons) / 40 + 2) << made << " blocks for " << c.icons << " icons";
    {
      auto run = NewRun();
      EXPECT_FALSE(run->Refused()) << FirstError();
    }
    panel.macros.clear();
    ModelStorage::ReleaseCurrent();
    EXPECT_EQ(ModelStorage::BlocksInUse(), before);
  }
}

// A macro's branches and its BEGIN and END share the macro's name: a long
// name takes next to no more storage than a short one, however many
// branches the macro has, and every branch answers the name.
TEST_F(StorageTest, BranchesShareTheirMacrosName) {
  constexpr int kCases = 400;
  std::string cases;
  for (int i = 0; i < kCases; ++i)
    cases += "<case exp='" + std::to_string(i) + "'><flowline>" + Calc("c", "y = 1") + "</flowline></case>";
  const auto blocksFor = [&](const std::string& name) -> size_t {
    ModelStorage::ReleaseCurrent();
    const size_t before = ModelStorage::BlocksInUse();
    LoadProgram("<root>" +
                Macro(name, "<command class_type='switch' title='sw' exp='x'><case><flowline>" +
                                Calc("c", "y = 0") + "</flowline></case>" + cases + "</command>") +
                "</root>");
    const size_t made = ModelStorage::BlocksInUse() - before;
    auto* sw = panel.macros.empty() ? nullptr : dynamic_cast<PMSwitchCmd*>(panel.macros[0]->GetFirst()->GetNext());
    EXPECT_NE(sw, nullptr);
    if (sw) {
      EXPECT_EQ(sw->GetDefaultBranch().GetName(), std::wstring(name.begin(), name.end()));
      EXPECT_EQ(sw->GetCaseBranch(kCases - 1)->GetName(), std::wstring(name.begin(), name.end()));
    }
    panel.macros.clear();
    return made;
  };
  const size_t shortName = blocksFor("M");
  // Copies of this name, one per branch (224 bytes each), would take some 5
  // blocks more.
  const size_t longName = blocksFor(std::string(200, 'L'));
  EXPECT_LE(longName, shortName + 1);
}

}  // namespace
}  // namespace runtest
