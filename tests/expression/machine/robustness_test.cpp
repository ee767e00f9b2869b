// Values built from arbitrary type codes, shapes and indices (as a hostile
// package could declare them) never crash, never touch memory outside their
// storage and never grow past the array size limit: every failure is an
// engine error.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "expression/machine/operators.h"
#include "expression/values/cell.h"
#include "expression/values/value_helpers.h"
#include "test_engine.h"

namespace {

// Picks one entry from each table and ORs them, so the parts need not fit together: 0x1800 | 255 |
// 0xF0000000 gives 0xF00018FF. The moduli 9, 9 and 5 are the table lengths and must change with
// them.
uint32_t RandomType(std::mt19937& rng) {
  static const uint32_t families[] = {0, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x300, 0x1800, 0xF00};
  static const uint32_t widths[] = {0, 1, 8, 16, 20, 32, 40, 64, 255};
  static const uint32_t flags[] = {0, 0x10000000u, 0x20000000u, 0x40000000u, 0xF0000000u};
  return families[rng() % 9] | widths[rng() % 9] | flags[rng() % 5];
}

// Gives equal chances to 0..3, 0..63, the three highest 32-bit values and the whole range. The
// high ones provoke wraparound: 0xFFFFFFFF + 2 is 1 in 32 bits.
uint32_t RandomIndex(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return rng() % 4;
    case 1: return rng() % 64;
    case 2: return 0xFFFFFFFFu - rng() % 3;
    default: return rng();
  }
}

}  // namespace

TEST(Robustness, RandomValuesAndCells) {
  LimitGuard limit(4096);
  std::mt19937 rng(20261214);
  int errors = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<BVE_Var> vars(3);
    for (BVE_Var& v : vars) {
      // A throw skips the remaining setup of this variable only. The variable stays in the vector
      // as the failure left it, and the steps below still use it.
      try {
        v.Init(0, RandomType(rng), BVE_Value(uint64_t(rng())));
        const uint32_t dims = rng() % 4;
        // About one dimension in three gets a full 32-bit size; the others get 0 to 8, so empty
        // dimensions occur too.
        for (uint32_t d = 0; d < dims; ++d) v.AddDimension(rng() % 3 == 0 ? rng() : rng() % 9);
        if (rng() % 2) v.AddFlags(bve::kVarResizable | bve::kVarAssigned);
      } catch (const BVE_Exception& e) {
        EXPECT_EQ(e.code, 15);
        ++errors;
      }
    }
    for (int step = 0; step < 12; ++step) {
      // Both picks can land on the same variable, so copying and joining a value with itself is
      // covered.
      BVE_Var& a = vars[rng() % 3];
      BVE_Var& b = vars[rng() % 3];
      BVE_Cell ca(&a), cb(&b);
      for (uint32_t k = rng() % 4; k > 0; --k) {
        try {
          ca.Index(RandomIndex(rng));
        } catch (const BVE_Exception& e) {
          EXPECT_EQ(e.code, 15);
        }
      }
      // 16 characters and the terminator: the lengths drawn below, at most 15 and 16, stay inside
      // this array, so only the target index is wild.
      const char text[] = "0123456789abcdef";
      try {
        switch (rng() % 12) {
          case 0: ca.SetValue(BVE_Value(uint64_t(rng()))); break;
          case 1: ca.SetString(std::string(text, rng() % 16)); break;
          case 2: ca.Assign(cb, rng() % 2); break;
          case 3: ca.Copy(cb); break;
          case 4: ca.CopyElements(b.Buffer(), RandomIndex(rng), RandomIndex(rng), rng() % 2); break;
          case 5: a.SetChars(text, rng() % 17, RandomIndex(rng)); break;
          case 6: a.GetElement(RandomIndex(rng)); break;
          case 7: a.SetElement(RandomIndex(rng), BVE_Value(1.5)); break;
          case 8: {
            BVE_A joined = BVE_A::Concat(a.ReadElements(RandomIndex(rng), RandomIndex(rng)),
                                         b.ReadElements(0, RandomIndex(rng)));
            // The joined array is a temporary that the checks after the switch do not see, so its
            // size is checked here.
            EXPECT_LE(joined.buf.Count(), bve::GetMaxElements());
            break;
          }
          case 9: a.InitFromCell(1, cb); break;
          case 10: ca.TakeVar(b); break;
          default: a.ResizeLastDimension(RandomIndex(rng)); break;
        }
      } catch (const BVE_Exception& e) {
        EXPECT_TRUE(e.code == 15) << e.code;
        ++errors;
      }
      // every read is safe on whatever came out
      (void)ca.GetUnsigned();
      (void)ca.GetSigned(true);
      (void)ca.GetFloat();
      (void)ca.ToString();
      (void)cb.CanAssign(ca, true, true);
      (void)cb.Matches(ca, true, true);
      std::string s;
      // Like the reads above, this stands outside the try block: an exception here fails the test.
      a.FormatText(s, RandomIndex(rng), int64_t(RandomIndex(rng)), rng() % 2);
      EXPECT_LE(a.GetElementCount(), bve::GetMaxElements());
      EXPECT_LE(a.Buffer().Count(), bve::GetMaxElements());
    }
  }
  // Guards against a vacuous pass: the random shapes must have reached the error path at least
  // once.
  EXPECT_GT(errors, 0);
}

TEST(Robustness, OperatorsOnAnyOperands) {
  LimitGuard limit(4096);
  std::mt19937 rng(7);
  using Runner = int32_t (*)(TestEngine&, int32_t, uint32_t);
  const struct {
    Runner run;
    size_t left;  // cells left on the stack: the result, and the left operand of a unary one
  } runners[] = {
      {&BVE_Instr_Add<std::string, std::string, std::string>::Run<TestEngine>, 1},
      {&BVE_Instr_Add<BVE_A, BVE_A, BVE_A>::Run<TestEngine>, 1},
      {&BVE_Instr_Mod<int64_t, double, double>::Run<TestEngine>, 1},
      {&BVE_Instr_Div<int64_t, int64_t, int64_t>::Run<TestEngine>, 1},
      {&BVE_Instr_Lsl<uint64_t, uint64_t, uint64_t>::Run<TestEngine>, 1},
      {&BVE_Instr_Orr<uint64_t, double, double>::Run<TestEngine>, 1},
      {&BVE_Instr_Cast<int64_t, std::string>::Run<TestEngine>, 2},
  };
  for (int round = 0; round < 2000; ++round) {
    BVE_Var l, r;
    try {
      l.Init(0, RandomType(rng), BVE_Value(double(int32_t(rng())) / 7));
      // The right operand is 0 in about one round of five, which brings in division and modulo by
      // zero.
      r.Init(0, RandomType(rng), BVE_Value(uint64_t(rng() % 5)));
      if (rng() % 2) l.AddDimension(rng() % 6);
      if (rng() % 2) r.AddDimension(rng() % 6);
    } catch (const BVE_Exception&) {
      continue;
    }
    l.AddFlags(bve::kVarAssigned);
    r.AddFlags(bve::kVarAssigned);
    TestEngine e;
    e.acceptErrors = true;
    e.PushVar(l);
    e.PushVar(r);
    // The modulus is the number of rows in runners and must follow it.
    const auto& op = runners[rng() % 7];
    try {
      op.run(e, 0, 0);
      // Two cells were pushed, the right one last. A binary operator turns both into one result;
      // the cast replaces only the top one, leaving 2.
      EXPECT_EQ(e.stack.size(), op.left);
    } catch (const BVE_Exception& ex) {
      EXPECT_EQ(ex.code, 15);  // only a result past the array size limit
    }
  }
}
