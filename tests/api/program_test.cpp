// The API in a running flowchart program: a calculation icon reads a named
// constant, and a call whose family is not built yet stops the run with
// runtime error 10 naming the call in the run's error list.
#include <gtest/gtest.h>

#include <string>

#include "../flowchart/icons/run_fixture.h"
#include "api/simapi.h"
#include "api/tree.h"
#include "expression/compiler/services.h"
#include "flowchart/sim/execcontext.h"
#include "support/scoped_install.h"
#include "without_perform.h"

namespace {

class ApiInAProgram : public runtest::RunTest {
 protected:
  testsupport::ScopedInstall api{bve::GetCompilerServices().api, &bvapi::ProgramSimulationApi()};
};

TEST_F(ApiInAProgram, AConstantIsReadAndACallWithoutItsFamilyIsListedAsItsError) {
  const apitest::WithoutPerform unbuilt("Api_TextLabel_Update");
  LoadProgram("<root>" +
              runtest::Macro("Main", runtest::Calc("op", "x = ::DataRecorder.Op_Add") +
                                         runtest::Calc("move", "::Panel.TextLabel.Update(1)")) +
              "</root>");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  run->Halt();
  bool hit = false;
  EXPECT_TRUE(run->Step(1000, hit));
  EXPECT_EQ(Value(*run, L"x"), 8);
  EXPECT_TRUE(FirstError().empty()) << FirstError();
  // The run reports the call and goes on, as with any runtime error.
  EXPECT_NO_THROW(run->Step(1000, hit));
  const auto entries = document.errors.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].icon, static_cast<bve::CountedCommand*>(Icon(L"move")));
  const std::wstring suffix = L" : Panel.TextLabel.Update";
  ASSERT_GE(entries[0].text.size(), suffix.size()) << entries[0].text;
  EXPECT_EQ(entries[0].text.substr(entries[0].text.size() - suffix.size()), suffix) << entries[0].text;
}

}  // namespace
