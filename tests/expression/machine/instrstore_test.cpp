// Storage of instructions: the blocks they are made in, which go back with
// their last instruction on whichever thread deletes it, and the bytes a
// list of instructions holds.
#include <malloc.h>

#include <thread>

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
