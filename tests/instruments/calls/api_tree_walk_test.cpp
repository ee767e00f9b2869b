// A walk of the whole API tree as the program links it: every call has its
// perform, so no call of a macro stops with runtime error 10.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/perform.h"
#include "api/tree.h"
#include "base/text/convert.h"
#include "expression/machine/core.h"
#include "expression/values/exception.h"
#include "expression/values/var.h"

namespace {

TEST(ApiTreeWalk, EveryCallHasItsPerform) {
  for (const std::wstring& path : bvapi::CallsWithoutPerform()) ADD_FAILURE() << "no perform: " << Utf16ToUtf8(path);
}

// The list agrees with what a call does: one without a perform raises
// runtime error 10 naming its path, one with a perform does not.
TEST(ApiTreeWalk, TheCallsListedAreThoseThatRaiseError10) {
  const std::vector<std::wstring> without = bvapi::CallsWithoutPerform();
  for (const std::wstring& path : without) {
    BvQuorvantApi* node = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), path.c_str());
    ASSERT_NE(node, nullptr);
    BVE_Var result;
    BVE_Core runtime;
    try {
      node->Perform(result, runtime, 0, nullptr);
      ADD_FAILURE() << "performed: " << Utf16ToUtf8(path);
    } catch (const BVE_Exception& e) {
      EXPECT_EQ(e.code, 10) << Utf16ToUtf8(path);
      EXPECT_EQ(e.detail, path);
    }
  }
  // The sound calls are performed.
  BvQuorvantApi* rate = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), L"Sound.GetRate");
  ASSERT_NE(rate, nullptr);
  BVE_Var result;
  BVE_Core runtime;
  EXPECT_EQ(rate->Perform(result, runtime, 0, nullptr).GetUnsigned(0, false), 0u);
}

}  // namespace
