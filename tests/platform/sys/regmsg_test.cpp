#include "platform/sys/regmsg.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(RegisteredMessages, SameNameSameNumberInRange) {
  uint32_t a = bvsys::RegisterWindowMessageW(L"TEST_REGMSG_A");
  uint32_t b = bvsys::RegisterWindowMessageW(L"TEST_REGMSG_B");
  EXPECT_GE(a, bvsys::kFirstRegisteredMessage);
  EXPECT_LE(a, bvsys::kLastRegisteredMessage);
  EXPECT_NE(a, b);
  EXPECT_EQ(bvsys::RegisterWindowMessageW(L"TEST_REGMSG_A"), a);
  EXPECT_EQ(bvsys::RegisterWindowMessageW(L"test_regmsg_a"), a);  // letter case does not matter
}

TEST(RegisteredMessages, InvalidNamesGetZero) {
  EXPECT_EQ(bvsys::RegisterWindowMessageW(L""), 0u);
  EXPECT_EQ(bvsys::RegisterWindowMessageW(std::wstring(256, L'x')), 0u);
}

// Threads registering overlapping names at once must agree on every number
// and never hand one number to two names.
TEST(RegisteredMessages, ThreadsAgree) {
  constexpr int kThreads = 8, kNames = 200;
  std::vector<std::vector<uint32_t>> seen(kThreads, std::vector<uint32_t>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < kNames; ++i) {
        int n = (i * 7 + t * 13) % kNames;  // every thread in its own order
        seen[t][n] = bvsys::RegisterWindowMessageW(L"TEST_REGMSG_THREAD_" + std::to_wstring(n));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint32_t> distinct;
  for (int i = 0; i < kNames; ++i) {
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << i;
    EXPECT_NE(seen[0][i], 0u);
    distinct.insert(seen[0][i]);
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kNames));
}

}  // namespace
