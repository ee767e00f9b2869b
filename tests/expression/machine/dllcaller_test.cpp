// Library macros end to end: the machine's DllCall instruction resolves a
// function of a package library through the DLL-call manager and calls the
// real shared object built with the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "expression/machine/dllcaller.h"
#include "expression/machine/instr_call.h"
#include "machine_fixture.h"
#include "services/dll/dllmanager.h"

namespace {

// Enters an empty record in the engine's own macro table and returns it, so that each test can add
// the parameters and the Return local its call needs.
BVE_Macro* AddMacro(BVE_Core& e, const std::wstring& name) {
  auto* m = new BVE_Macro;
  m->name = name;
  m->list.SetMaxDepth(1);
  e.OwnGlobals().macros.Add(m, true);
  return m;
}

// Each test gets a temporary folder and a package of its own, so no test sees a library file left
// by another. The caller is installed as a member, before SetUp runs.
class LibraryMacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/libmacro_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    PrivateLibraryFolder::SetPath(folder_);
    std::ifstream in(BELVOR_TEST_DLL_PATH, std::ios::binary);
    // The section name is the key: the instructions name the same sensors.dll, while the bytes
    // come from the library built for the tests.
    package_.AddSection({L"sensors.dll"},
                        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    DllManager::SetPackage(&package_);
  }
  void TearDown() override {
    // Libraries are released first, while the package and the folder still exist. The manager's
    // pointer to package_ is then cleared, because that member dies with the fixture.
    DllManager::ReleaseAll();
    DllManager::SetPackage(nullptr);
    PrivateLibraryFolder::SetPath("");
    std::filesystem::remove_all(folder_);
  }

  testsupport::ScopedInstall caller_{bve::GetServices().dllCaller, &bve::DllManagerCaller::Instance()};
  DllSections package_;
  std::string folder_;
};

TEST_F(LibraryMacroTest, ByReferenceIntegersAreChangedInTheCallersVariables) {
  MachineEngine e;
  BVE_Var* a = AddGlobal(e, L"a", bve::kTypeS32, 3);
  BVE_Var* b = AddGlobal(e, L"b", bve::kTypeS32, 40);
  BVE_Var* sum = AddGlobal(e, L"sum", bve::kTypeS32, 0);
  BVE_Macro* rec = AddMacro(e, L"tl_swap");
  Param(*rec, L"x", bve::kTypeS32 | bve::kFlagByRef, bve::kVarAssigned | bve::kVarByRef);
  Param(*rec, L"y", bve::kTypeS32 | bve::kFlagByRef, bve::kVarAssigned | bve::kVarByRef);
  Local(*rec, L"Return", bve::kTypeS32);
  auto* call = new BVE_Instr_DllCall(L"sensors.dll", L'c', L"tl_swap", true, 0, 2, 0);
  ASSERT_NE(call->Address(), nullptr) << DllManager::LastError();

  BVE_Macro main;
  main.list.SetMaxDepth(1);
  // The target goes on the stack first and stays below the arguments, which follow last to first
  // so that x ends on top. Assign then finds the result above its target.
  main.list.Add(new BVE_Instr_Var(sum->Id()));
  main.list.Add(new BVE_Instr_Var(b->Id()));  // y
  main.list.Add(new BVE_Instr_Var(a->Id()));  // x
  main.list.Add(call);
  main.list.Add(new BVE_Instr_Assign(true));
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_TRUE(e.errors.empty());
  // a and b start as 3 and 40 and end exchanged, and sum receives 3 + 40 = 43.
  EXPECT_EQ(a->GetSigned(0, false, false), 40);
  EXPECT_EQ(b->GetSigned(0, false, false), 3);
  EXPECT_EQ(sum->GetSigned(0, false, false), 43);
  // One load for the name, kept in the cache.
  ASSERT_NE(DllManager::Find(L"sensors.dll"), nullptr);
  // The count is still 1 after both the Address check and the run.
  EXPECT_EQ(DllManager::Find(L"sensors.dll")->use_count, 1);
}

TEST_F(LibraryMacroTest, ByValueArgumentsOfMixedWidthsAndAFloatResult) {
  MachineEngine e;
  BVE_Var* res = AddGlobal(e, L"res", bve::kTypeFloat, 0);
  BVE_Macro* rec = AddMacro(e, L"tl_mix");
  Param(*rec, L"a", bve::kTypeS32);
  Param(*rec, L"b", (bve::kFamFloat | 64));
  Param(*rec, L"c", bve::kTypeFloat);
  Param(*rec, L"d", (bve::kFamSigned | 64));
  Local(*rec, L"Return", (bve::kFamFloat | 64));
  auto* call = new BVE_Instr_DllCall(L"sensors.dll", L's', L"tl_mix", true, 0, 4, 0);
  ASSERT_NE(call->Address(), nullptr);

  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_Var(res->Id()));
  // A 32-bit constant meets a 64-bit parameter here, so the value must be widened on its way to
  // the call.
  main.list.Add(new BVE_Instr_Cell(int32_t(2)));  // d
  main.list.Add(new BVE_Instr_Cell(0.5));         // c
  main.list.Add(new BVE_Instr_Cell(0.25));        // b
  main.list.Add(new BVE_Instr_Cell(int32_t(1)));  // a
  main.list.Add(call);
  main.list.Add(new BVE_Instr_Assign(true));
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_TRUE(e.errors.empty());
  // 1 + 0.25 + 0.5 + 2 = 3.75, and each term is exact in binary.
  EXPECT_FLOAT_EQ(float(res->GetFloat(0, false)), 3.75f);
}

TEST_F(LibraryMacroTest, AMissingLibraryOrExportIsARuntimeError) {
  MachineEngine e;
  AddMacro(e, L"nothing");
  auto* absent = new BVE_Instr_DllCall(L"absent.dll", L'c', L"tl_magic", true, 0, 0, 0);
  auto* unexported = new BVE_Instr_DllCall(L"sensors.dll", L'c', L"tl_not_there", true, 0, 0, 0);
  EXPECT_EQ(absent->Address(), nullptr);
  EXPECT_EQ(unexported->Address(), nullptr);
  BVE_Macro main;
  main.list.SetMaxDepth(2);
  main.list.Add(absent);
  main.list.Add(unexported);
  e.PushMacroFrame(&main, nullptr);
  e.Run(0, 0, nullptr);
  // Two errors show that the first failed call did not keep the second from running. The assertion
  // also guards the indexing below.
  ASSERT_EQ(e.errors.size(), 2u);
  EXPECT_EQ(e.errors[0].code, 10);
  EXPECT_EQ(e.errors[1].code, 10);
}

}  // namespace
