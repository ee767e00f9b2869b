// Library macros from text to a real shared object: calls compiled by the
// compiler, their functions resolved through the DLL-call manager from a
// package library (the test shared object), run on an engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "compiler_fixture.h"
#include "expression/machine/dllcaller.h"
#include "expression/machine/instr_call.h"
#include "services/dll/dllmanager.h"

namespace {

using compilertest::CompilerFixture;
using compilertest::Decl;
using compilertest::Initial;
using compilertest::Outcome;
using compilertest::TestMacro;

// A macro bound to a function of a library: the macro's name is the export.
class BoundMacro : public TestMacro {
 public:
  // The letter defaults to 's'. Only tl_add_u, with 'c', and tl_counter, with 'z', are declared
  // with another one.
  BoundMacro(std::wstring name, std::wstring library, wchar_t letter = L's')
      : TestMacro(std::move(name)), m_library(std::move(library)), m_letter(letter) {}
  // Both halves of the binding leave here: the library's file name as the return value, the
  // calling letter as a character code through `descriptor`.
  std::wstring GetDllInfo(uint16_t& descriptor) const override {
    descriptor = uint16_t(m_letter);
    return m_library;
  }

 private:
  std::wstring m_library;
  wchar_t m_letter;
};

// A type is family bits combined with a width in bits, so these two are the 64-bit partners of
// kTypeS32 and kTypeFloat.
constexpr uint32_t kS64 = bve::kFamSigned | 64;
constexpr uint32_t kDouble = bve::kFamFloat | 64;

// The base constructor has already reset the engine with its own smaller program. This class
// therefore extends `root` first and resets the engine a second time, or the library macros would
// have no records to call.
class LibraryCallsTest : public CompilerFixture {
 protected:
  LibraryCallsTest() {
    char tmpl[] = "/tmp/librarycalls_test_XXXXXX";
    // mkdtemp writes the final name over the X's, which is why the template is a writable array.
    // If it fails, m_folder stays empty and the destructor removes nothing.
    if (mkdtemp(tmpl)) m_folder = tmpl;
    PrivateLibraryFolder::SetPath(m_folder);
    std::ifstream in(BELVOR_TEST_DLL_PATH, std::ios::binary);
    // The section name has to equal the library name the macros return from GetDllInfo.
    // "absent.so" deliberately gets no section.
    m_package.AddSection({L"sensors.so"},
                         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // The manager is handed a pointer to a member, so the destructor withdraws it before m_package
    // is destroyed.
    DllManager::SetPackage(&m_package);

    // Parameters and result must agree in order and type with the exported function. The result
    // type is declared as a local named "Return"; a macro without that local, such as tl_increment
    // or tl_scale, gives no value and is run with @call.
    add.params = {Decl(L"a", bve::kTypeS32), Decl(L"b", bve::kTypeS32)};
    add.locals = {Decl(L"Return", bve::kTypeS32)};
    addU.params = {Decl(L"a", bve::kTypeU32), Decl(L"b", bve::kTypeU32)};
    addU.locals = {Decl(L"Return", bve::kTypeU32)};
    mul64.params = {Decl(L"a", kS64), Decl(L"b", kS64)};
    mul64.locals = {Decl(L"Return", kS64)};
    half.params = {Decl(L"x", bve::kTypeFloat)};
    half.locals = {Decl(L"Return", bve::kTypeFloat)};
    // Integers and floats of both widths alternate here, so an argument passed in the wrong place
    // or width would change the sum: 1 + 0.25 + 0.5 + 2 = 3.75.
    mix.params = {Decl(L"a", bve::kTypeS32), Decl(L"b", kDouble), Decl(L"c", bve::kTypeFloat),
                  Decl(L"d", kS64)};
    mix.locals = {Decl(L"Return", kDouble)};
    magic.locals = {Decl(L"Return", bve::kTypeU32)};
    swap.params = {Decl(L"x", bve::kTypeS32 | bve::kFlagByRef), Decl(L"y", bve::kTypeS32 | bve::kFlagByRef)};
    swap.locals = {Decl(L"Return", bve::kTypeS32)};
    increment.params = {Decl(L"p", bve::kTypeS32 | bve::kFlagByRef)};
    scale.params = {Decl(L"v", kDouble | bve::kFlagArray, {3}), Decl(L"n", bve::kTypeS32),
                    Decl(L"k", kDouble)};
    length.params = {Decl(L"s", bve::kTypeString, {20})};
    length.locals = {Decl(L"Return", bve::kTypeS32)};
    unexported.locals = {Decl(L"Return", bve::kTypeS32)};
    absent.locals = {Decl(L"Return", bve::kTypeS32)};
    root.macros = {&main, &add,       &addU,  &mul64,  &half,       &mix,    &magic,
                   &swap, &increment, &scale, &length, &unexported, &absent, &letter};
    root.globals.push_back(Initial(Decl(L"a", bve::kTypeS32), 3));
    root.globals.push_back(Initial(Decl(L"b", bve::kTypeS32), 40));
    root.globals.push_back(Initial(Decl(L"n", bve::kTypeS32), 0));
    // 3000000000 is above the signed 32-bit maximum of 2147483647, so a call that cut the argument
    // to 32 bits could not give the expected product.
    root.globals.push_back(Initial(Decl(L"big", kS64), 3000000000));
    root.globals.push_back(Initial(Decl(L"v", kDouble | bve::kFlagArray, {3}), 0, 1.5));
    root.properties.clear();  // the program's first macro is "main"
    engine.Reset(&root, false);
  }
  // The engine lets go of the program first, while the macros it points to still exist; as members
  // of this class they are destroyed before the base's engine. Libraries are released before their
  // folder is deleted.
  ~LibraryCallsTest() override {
    engine.Reset(nullptr, false);
    DllManager::ReleaseAll();
    DllManager::SetPackage(nullptr);
    PrivateLibraryFolder::SetPath("");
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
  }

  BoundMacro add{L"tl_add", L"sensors.so"}, addU{L"tl_add_u", L"sensors.so", L'c'},
      mul64{L"tl_mul64", L"sensors.so"}, half{L"tl_half", L"sensors.so"}, mix{L"tl_mix", L"sensors.so"},
      magic{L"tl_magic", L"sensors.so"}, swap{L"tl_swap", L"sensors.so"},
      increment{L"tl_increment", L"sensors.so"}, scale{L"tl_scale", L"sensors.so"},
      length{L"tl_strlen", L"sensors.so"}, unexported{L"tl_not_there", L"sensors.so"},
      absent{L"tl_magic_elsewhere", L"absent.so"}, letter{L"tl_counter", L"sensors.so", L'z'};

 private:
  // Installed before the constructor body runs and restored only after the destructor body, so the
  // caller is in place for the whole test.
  testsupport::ScopedInstall m_caller{bve::GetServices().dllCaller, &bve::DllManagerCaller::Instance()};
  DllSections m_package;
  std::string m_folder;
};

TEST_F(LibraryCallsTest, ValuesGoInAndComeOutInEveryWidth) {
  struct Case {
    const wchar_t* statement;
    // One double serves every result type: the largest value expected, 9000000000, is far below
    // 2^53 and so is held exactly.
    double value;
  };
  const Case cases[] = {
      {L"@exp tl_add(2, 40)", 42},
      {L"@exp tl_add(-7, a)", -4},
      {L"@exp tl_add(tl_add(1, 2), tl_add(3, 4)) * 2", 20},  // results feed arguments and operators
      {L"@exp tl_add_u(4000000000, 5)", 4000000005.0},
      {L"@exp tl_mul64(big, 3)", 9000000000.0},
      {L"@exp tl_half(5.0)", 2.5},
      {L"@exp tl_mix(1, 0.25, 0.5, 2)", 3.75},
      {L"@exp tl_magic()", double(0xC0FFEE)},
      {L"@exp tl_strlen(\"four\")", 4},
      {L"@exp tl_strlen(str)", 2},  // "ab"
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.statement);
    ASSERT_FALSE(o.threw || o.runThrew) << c.statement << " " << o.error.message << "\n" << o.listing;
    EXPECT_TRUE(engine.errors.empty()) << c.statement;
    // Run fills `value` only when something is left on the stack, so the depth is checked before
    // the value is read.
    ASSERT_EQ(o.stackAfter, 1u) << c.statement << "\n" << o.listing;
    EXPECT_DOUBLE_EQ(o.value.GetFloat(0, false), c.value) << c.statement << "\n" << o.listing;
  }
}

TEST_F(LibraryCallsTest, ArgumentsByReferenceAreWrittenBack) {
  // With a = 3 and b = 40 the call exchanges the two and returns their sum, 43, which lands in n.
  Outcome o = Run(L"@set n = tl_swap(a, b)");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message << "\n" << o.listing;
  EXPECT_EQ(Global(L"a")->GetSigned(0, false, false), 40);
  EXPECT_EQ(Global(L"b")->GetSigned(0, false, false), 3);
  EXPECT_EQ(Global(L"n")->GetSigned(0, false, false), 43);

  // An element of an array by reference, and a void library macro.
  o = Run(L"@call tl_increment(arr[1])");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message << "\n" << o.listing;
  // The second run starts from the 1 the first one wrote back, as globals keep their values
  // between runs, and so ends at 2.
  o = Run(L"@call tl_increment(arr[1])");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message;
  EXPECT_EQ(Global(L"arr")->GetSigned(1, false, false), 2);
  EXPECT_EQ(Global(L"arr")->GetSigned(0, false, false), 0);

  // A whole array passes its storage.
  ASSERT_FALSE(Run(L"@set v[1] = 2.5").threw);
  o = Run(L"@call tl_scale(v, 3, 2.0)");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message << "\n" << o.listing;
  // Before the call v holds 1.5, 2.5 and 0; each element is multiplied by k = 2.0.
  const double scaled[] = {3.0, 5.0, 0.0};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(Global(L"v")->GetFloat(i, false), scaled[i]) << i;
  EXPECT_TRUE(engine.errors.empty());
}

TEST_F(LibraryCallsTest, AnotherLibraryMacroCallsThroughItsOwnCode) {
  // A flowchart macro whose body calls the library gives back its value.
  TestMacro sum{L"sum3"};
  sum.params = {Decl(L"x", bve::kTypeS32)};
  sum.locals = {Decl(L"Return", bve::kTypeS32)};
  root.macros.push_back(&sum);
  engine.Reset(&root, false);
  // Looked up only after the reset, which builds the record for sum3.
  BVE_Macro* record = engine.Innermost().macros.Get(size_t(engine.Innermost().macros.FindName(L"sum3")));
  BVE_Compile compiler;
  compiler.CompileToList(&record->list, L"@set .Return = tl_add(.x, tl_add(.x, .x))", &sum, &engine);
  // CompileToList empties the list before filling it, so the return instruction is added after the
  // compile, and linking comes last.
  record->list.Add(new BVE_Instr_Return);
  record->list.Link();
  // sum3(x) gives x + (x + x), so 15 + 3 = 18.
  const Outcome o = Run(L"@exp sum3(5) + sum3(1)");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message << "\n" << o.listing;
  EXPECT_EQ(o.value.GetSigned(0, false, false), 18);
}

TEST_F(LibraryCallsTest, UnresolvedCallsAreRuntimeErrors) {
  // A missing export, a library the package does not carry and a calling
  // letter no call can be made with: each compiles, and running it reports
  // the call's error instead of calling anything.
  for (const wchar_t* statement :
       {L"@exp tl_not_there()", L"@exp tl_magic_elsewhere()", L"@exp tl_counter()"}) {
    engine.errors.clear();
    // With errors accepted, the hook returns true and the run goes on to its end, leaving one
    // recorded code 10.
    engine.acceptErrors = true;
    Outcome o = Run(statement);
    ASSERT_FALSE(o.threw) << statement << " " << o.error.message;
    EXPECT_FALSE(o.runThrew) << statement;
    EXPECT_EQ(engine.errors, std::vector<int32_t>{10}) << statement;

    // Refused by the hook, the error ends the run as an exception.
    engine.errors.clear();
    engine.acceptErrors = false;
    o = Run(statement);
    EXPECT_TRUE(o.runThrew) << statement;
    EXPECT_EQ(o.error.code, 10) << statement;
  }
  EXPECT_FALSE(DllManager::LastError().empty());
}

}  // namespace
