// The directory "Connection": the calls answer the zero of their result
// type and change nothing, by-reference outputs included.
#include <gtest/gtest.h>

#include <vector>

#include "direct_calls.h"
#include "expression/values/types.h"

namespace apitest {
namespace {

// Runs the four port and An getters and setters through the by-reference Perform, then DecodePort
// with three outputs. The result's type and value are checked apart, because a zero of another
// type would pass the value check alone.
TEST(ConnectionCalls, AnswerZeroOfTheirTypeAndChangeNothing) {
  const struct {
    const wchar_t* path;
    uint32_t type;
  } cases[] = {
      {L"Connection.GetPort", bve::kTypeU32}, {L"Connection.SetPort", bve::kTypeBool},
      {L"Connection.GetAn", bve::kTypeFloat}, {L"Connection.SetAn", bve::kTypeBool},
  };
  for (const auto& c : cases) {
    std::vector<BVE_Var> args{U32(3), U32(0xFF), U32(1)};
    const BVE_Var result = Perform(c.path, args);
    EXPECT_EQ(result.Type(), c.type);
    EXPECT_EQ(UnsignedOf(result), 0u);
    EXPECT_EQ(UnsignedOf(args[1]), 0xFFu);
  }
  // The table calls GetPort before SetPort, so only this pair, set and then get, can show that the
  // 0xFF was not stored.
  Perform(L"Connection.SetPort", {U32(3), U32(0xFF)});
  EXPECT_EQ(UnsignedOf(Perform(L"Connection.GetPort", {U32(3)})), 0u);

  std::vector<BVE_Var> decode{BVE_Var(std::string("PORTB.3")), U32(7), U32(8), U32(9)};
  const BVE_Var result = Perform(L"Connection.DecodePort", decode);
  EXPECT_EQ(result.Type(), bve::kTypeU32);
  EXPECT_EQ(UnsignedOf(result), 0u);
  EXPECT_EQ(UnsignedOf(decode[1]), 7u);
  EXPECT_EQ(UnsignedOf(decode[2]), 8u);
  EXPECT_EQ(UnsignedOf(decode[3]), 9u);
  // The value 7 alone would not show a write-back; the flag also has to be clear.
  EXPECT_FALSE(decode[1].Flags() & bve::kVarAssigned);
}

}  // namespace
}  // namespace apitest
