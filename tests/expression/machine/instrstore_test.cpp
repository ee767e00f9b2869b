// Storage of instructions: the blocks they are made in, which go back with
// their last instruction on whichever thread deletes it, and the bytes a
// list of instructions holds.
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "expression/machine/instr_call.h"
#include "expression/machine/operators.h"
#include "machine_fixture.h"

namespace {

constexpr size_t kBlock = BVE_InstrStorage::kBlockSize;

// A list of `n` instructions of the usual kinds, in turn.
std::unique_ptr<BVE_InstrList> MixedList(BVE_Var* direct, uint32_t n) {
  auto list = std::make_unique<BVE_InstrList>();
  for (uint32_t i = 0; i < n; ++i) {
    switch (i % 5) {
      case 0: list->Add(new BVE_Instr_Var(BVE_ID_GLOBAL | i)); break;
      case 1: list->Add(new BVE_Instr_Var(direct)); break;
      case 2: list->Add(new BVE_Instr_Cell(int32_t(i))); break;
      case 3: list->Add(new BVE_Instr_Assign(true)); break;
      default: list->Add(new BVE_Instr_Pop); break;
    }
  }
  return list;
}

// Blocks made for a list stay while any of its instructions lives, wherever
// that one went, and go back once the last is deleted on another thread.
TEST(MachineInstrStorage, BlocksGoBackWithTheirLastInstruction) {
  BVE_Var direct(L"d", bve::kTypeS16, BVE_Value(int64_t(7)));
  BVE_InstrStorage::ReleaseCurrent();
  const size_t before = BVE_InstrStorage::BlocksInUse();

  // Enough for several blocks: the instructions share them, many to a block.
  const uint32_t n = uint32_t(4 * kBlock / sizeof(BVE_Instr_Var));
  std::unique_ptr<BVE_InstrList> list = MixedList(&direct, n);
  const size_t made = BVE_InstrStorage::BlocksInUse() - before;
  EXPECT_GE(made, 3u);
  EXPECT_LE(made, 6u) << "blocks for " << n << " instructions";

  // One survivor moved to another list keeps its block; the others' blocks
  // go back with the list, deleted on another thread.
  BVE_InstrList keeper;
  keeper.Append(*list, false);  // clones, made in the blocks of this thread
  std::unique_ptr<BVE_InstrList> survivor = std::make_unique<BVE_InstrList>();
  survivor->Add(list->At(1)->Clone());
  BVE_InstrStorage::ReleaseCurrent();
  std::thread([&] { list.reset(); }).join();
  std::thread([&] { keeper.Clear(); }).join();
  EXPECT_EQ(BVE_InstrStorage::BlocksInUse(), before + 1);
  const auto* kept = static_cast<const BVE_Instr_Var*>(survivor->At(0));
  EXPECT_EQ(kept->Direct(), &direct);
  EXPECT_EQ(kept->Id(), 0u);

  survivor.reset();
  EXPECT_EQ(BVE_InstrStorage::BlocksInUse(), before);
}

// An instruction with something to do when deleted, made with the opcode of
// a kind that has nothing to do: the list must still run its destructor.
class CountsItsEnd : public BVE_Instr {
 public:
  explicit CountsItsEnd(int* ended) : BVE_Instr(bve::Opcode::Nop), m_ended(ended) {}
  ~CountsItsEnd() override { ++*m_ended; }
  int32_t Execute(int32_t, BVE_Core*) override { return BVE_CONTINUE; }
  std::wstring Text(int32_t) const override { return L"CountsItsEnd"; }
  BVE_Instr* Clone() const override { return new CountsItsEnd(m_ended); }

 private:
  int* m_ended;
};

// A command's statement of plain and owning instructions: `x = x + 1`, a
// call and a counted one.
void FillStatement(BVE_InstrList& list, BVE_Var* direct, int* ended) {
  list.Add(new BVE_Instr_Var(direct));
  list.Add(new BVE_Instr_Var(direct));
  list.Add(new BVE_Instr_Cell(int32_t(1)));
  list.Add(new BVE_Instr_Add<int64_t, int64_t, int64_t>(0));
  list.Add(new BVE_Instr_Assign(true));
  list.Add(new BVE_Instr_Macro(0, L"Callee_with_a_long_name", 0, 0));
  list.Add(new CountsItsEnd(ended));
  list.Add(new BVE_Instr_Goto(nullptr, 0));
}

// A program's list, linked, gives back every instruction's storage and runs
// the destructor of every instruction that has one, however it goes and
// whatever changed it after it was linked: instructions added after, a
// break flag set on one, the list cleared and compiled again. A long list
// (whose array is too large to share a block) the same, and compiled again
// at another length, long or short.
TEST(MachineInstrStorage, ProgramListFreesEachInstructionAsItsKindNeeds) {
  BVE_Var direct(L"d", bve::kTypeS32, BVE_Value(int64_t(7)));
  enum class Then { kDestroy, kClear, kAddThenDestroy, kBreakFlagThenDestroy, kRecompileThenDestroy };
  struct Case {
    const char* name;
    Then then;
    int first;    // statements of the first command when first compiled
    int again;    // statements of the first command when compiled again
    int counted;  // instructions of CountsItsEnd made in all
  } cases[] = {
      {"destroyed", Then::kDestroy, 1, 0, 2},
      {"cleared", Then::kClear, 1, 0, 2},
      {"added to after linking", Then::kAddThenDestroy, 1, 0, 3},
      {"a break flag set", Then::kBreakFlagThenDestroy, 1, 0, 2},
      {"cleared and compiled again", Then::kRecompileThenDestroy, 1, 1, 4},
      {"compiled again longer", Then::kRecompileThenDestroy, 1, 3, 6},
      {"compiled again shorter", Then::kRecompileThenDestroy, 1, 0, 3},
      {"compiled again far longer", Then::kRecompileThenDestroy, 1, 300, 303},
      {"long, destroyed", Then::kDestroy, 300, 0, 301},
      {"long, cleared", Then::kClear, 300, 0, 301},
      {"long, added to after linking", Then::kAddThenDestroy, 300, 0, 302},
      {"long, a break flag set", Then::kBreakFlagThenDestroy, 300, 0, 301},
      {"long, compiled again as long", Then::kRecompileThenDestroy, 300, 300, 602},
      {"long, compiled again longer", Then::kRecompileThenDestroy, 300, 500, 802},
      {"long, compiled again a little shorter", Then::kRecompileThenDestroy, 300, 290, 592},
      {"long, compiled again short", Then::kRecompileThenDestroy, 300, 1, 303},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BVE_InstrStorage::ReleaseCurrent();
    const size_t blocks = BVE_InstrStorage::BlocksInUse();
    int ended = 0;
    {
      BVE_InstrList first, second;
      auto program = std::make_unique<BVE_InstrList>();
      auto compile = [&](int statements) {
        for (int k = 0; k < statements; ++k) FillStatement(first, &direct, &ended);
        FillStatement(second, &direct, &ended);
        program->MergeSourceMap(std::move(first), true);
        program->MergeSourceMap(std::move(second), false);
        program->Link();
      };
      compile(c.first);
      const std::wstring listing = program->Listing();
      switch (c.then) {
        case Then::kDestroy: program.reset(); break;
        case Then::kClear: program->Clear(); break;
        case Then::kAddThenDestroy:
          program->Add(new CountsItsEnd(&ended));
          program->Add(new BVE_Instr_Pop);
          program.reset();
          break;
        case Then::kBreakFlagThenDestroy:
          program->Get(0)->breakFlags = 2u;
          EXPECT_TRUE(BVE_BreakFlags::AnySet());
          program.reset();
          break;
        case Then::kRecompileThenDestroy:
          program->Clear();
          compile(c.again);
          EXPECT_EQ(program->GetLength(), uint32_t(8 * c.again + 9));
          if (c.again == c.first) {
            EXPECT_EQ(program->Listing(), listing);
          }
          program.reset();
          break;
      }
      EXPECT_EQ(ended, c.counted);
      EXPECT_FALSE(BVE_BreakFlags::AnySet());
    }
    BVE_InstrStorage::ReleaseCurrent();
    EXPECT_EQ(BVE_InstrStorage::BlocksInUse(), blocks);
  }
}

// A program list cleared and compiled anew leaves the lists of the other
// macros as they were: their code runs and lists as before.
TEST(MachineInstrStorage, ListCompiledAgainLeavesTheOthersAlone) {
  BVE_Var direct(L"d", bve::kTypeS32, BVE_Value(int64_t(7)));
  int ended = 0;
  BVE_InstrList sources[3];
  BVE_InstrList programs[2];
  for (int k = 0; k < 2; ++k) {
    FillStatement(sources[k], &direct, &ended);
    programs[k].MergeSourceMap(std::move(sources[k]), true);
    programs[k].Link();
  }
  const std::wstring kept = programs[1].Listing();
  programs[0].Clear();
  sources[2].Add(new BVE_Instr_Var(&direct));
  sources[2].Add(new CountsItsEnd(&ended));
  programs[0].MergeSourceMap(std::move(sources[2]), false);
  programs[0].Link();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(programs[1].Listing(), kept);
  EXPECT_EQ(programs[0].GetLength(), 2u);
  EXPECT_EQ(programs[1].GetLength(), 9u);
}

#if defined(__SANITIZE_ADDRESS__)
// A deleted instruction's bytes stay poisoned while its block lives on, so
// that the address checker still sees a stale pointer to it.
TEST(MachineInstrStorageDeathTest, ReadingADeletedInstructionShows) {
  auto read = [] {
    auto* kept = new BVE_Instr_Pop;
    auto* gone = new BVE_Instr_Nop;
    delete gone;
    volatile bve::Opcode op = gone->Opcode();
    (void)op;
    delete kept;
  };
  EXPECT_DEATH(read(), "use-after-poison");
}
#endif

// A variable instruction holds an id or a variable; its clone holds the same.
TEST(MachineInstrStorage, VariableInstructionsKeepWhatTheyHold) {
  BVE_Var direct(L"d", bve::kTypeS16, BVE_Value(int64_t(7)));
  struct Case {
    BVE_Instr_Var* instr;
    uint32_t id;
    BVE_Var* var;
    const wchar_t* text;
  } cases[] = {
      {new BVE_Instr_Var(BVE_ID_GLOBAL | 3u), BVE_ID_GLOBAL | 3u, nullptr, L"Var ID[10000003]"},
      {new BVE_Instr_Var(0u), 0u, nullptr, L"Var ID[00000000]"},
      {new BVE_Instr_Var(&direct), 0u, &direct, L"Var ID[00000000]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<BVE_Instr> clone(c.instr->Clone());
    for (const BVE_Instr* i : {static_cast<const BVE_Instr*>(c.instr), static_cast<const BVE_Instr*>(clone.get())}) {
      const auto* v = static_cast<const BVE_Instr_Var*>(i);
      EXPECT_EQ(v->Id(), c.id);
      EXPECT_EQ(v->Direct(), c.var);
      EXPECT_EQ(v->Text(0), c.text);
    }
    delete c.instr;
  }
}

// A call instruction keeps the name it lists beside it in the instruction
// storage: any name, empty or longer than a block, is listed by it and by
// its clone as given, and its storage goes back with the instruction, on
// whichever thread that is deleted.
TEST(MachineInstrStorage, CallInstructionsKeepTheNamesTheyList) {
  const std::wstring longName(kBlock / sizeof(wchar_t) + 7, L'q');
  const std::wstring names[] = {L"", L"M", L"Step_1234", std::wstring(L"a\u00e9\u4e2d") + L"_b", longName};
  BVE_InstrStorage::ReleaseCurrent();
  const size_t before = BVE_InstrStorage::BlocksInUse();
  for (const std::wstring& name : names) {
    SCOPED_TRACE(name.size());
    std::vector<std::unique_ptr<BVE_Instr>> made;
    made.emplace_back(new BVE_Instr_Macro(2, name, 1, 3));
    made.emplace_back(new BVE_Instr_InlineMacro(4, name, 5));
    const std::wstring macroText = L"Macro[0002] : [03]=" + name + L"(x 1)";
    const std::wstring inlineText = L"Inline[0004] : [05]=" + name + L"()";
    // A name the instruction was made from does not outlive it in there.
    {
      std::wstring temporary = name;
      made.emplace_back(new BVE_Instr_Macro(2, temporary, 1, 3));
      std::fill(temporary.begin(), temporary.end(), L'x');
    }
    made.emplace_back(made[0]->Clone());
    made.emplace_back(made[1]->Clone());
    // (A listing line holds at most 511 characters: the long name is not
    // listed whole.)
    if (name.size() < 400) {
      EXPECT_EQ(made[0]->Text(0), macroText);
      EXPECT_EQ(made[1]->Text(0), inlineText);
      EXPECT_EQ(made[2]->Text(0), macroText);
      EXPECT_EQ(made[3]->Text(0), macroText);
      EXPECT_EQ(made[4]->Text(0), inlineText);
    }
    // Deleted on another thread, after this one has moved on.
    BVE_InstrStorage::ReleaseCurrent();
    std::thread([&] { made.clear(); }).join();
    EXPECT_EQ(BVE_InstrStorage::BlocksInUse(), before);
  }
}

// A linked list holds its instructions' own bytes and one address each: no
// room per instruction beyond that (as making each one on the heap alone
// would take) and none to grow.
TEST(MachineInstrStorage, ListHoldsItsInstructionsBytesAndAnEntryEach) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address checker's heap is not the one counted here";
#endif
  constexpr uint32_t kCount = 20000;
  BVE_InstrStorage::ReleaseCurrent();
  const size_t start = mallinfo2().uordblks;
  {
    BVE_InstrList list;
    for (uint32_t i = 0; i < kCount; ++i) list.Add(new BVE_Instr_Assign(false));
    list.Link();
    const size_t held = mallinfo2().uordblks - start;
    const size_t own = kCount * (sizeof(BVE_Instr_Assign) + sizeof(BVE_InstrList::Entry));
    EXPECT_LE(held, own + 2 * kBlock) << "bytes for " << kCount << " instructions of "
                                      << sizeof(BVE_Instr_Assign) << " bytes";
  }
  BVE_InstrStorage::ReleaseCurrent();
}

}  // namespace
