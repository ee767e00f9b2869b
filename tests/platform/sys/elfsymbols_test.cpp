// The symbol reader of crash reports meets the files of package libraries,
// which are outside input: damaged files give fewer symbols, never a fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/sys/stack.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ElfSymbols, ReadsTheFunctionsOfASharedObject) {
  const auto symbols = bvsys::ReadFunctionSymbols(BELVOR_TEST_DLL_PATH);
  bool found = false;
  for (const auto& s : symbols) found = found || s.name == "tl_swap";
  EXPECT_TRUE(found);
  EXPECT_TRUE(std::is_sorted(symbols.begin(), symbols.end(),
                             [](const auto& a, const auto& b) { return a.value < b.value; }));
  EXPECT_TRUE(bvsys::ReadFunctionSymbols("/nonexistent/lib.so").empty());
}

TEST(ElfSymbols, DamagedFilesAreReadSafely) {
  const std::string image = ReadFile(BELVOR_TEST_DLL_PATH);
  ASSERT_GT(image.size(), 1000u);
  char path[] = "/tmp/elfsymbols_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = image;
    if (round % 3 == 0) {
      damaged.resize(rng() % image.size());
    } else {
      // Flip bytes, mostly in the headers where offsets and sizes live.
      for (int k = 0; k < 16; ++k) {
        const size_t at = (k % 2 ? rng() % 128 : image.size() - 1 - rng() % 4096) % damaged.size();
        damaged[at] = static_cast<char>(rng());
      }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    const auto symbols = bvsys::ReadFunctionSymbols(path);
    EXPECT_LE(symbols.size(), damaged.size() / 24);
  }
  unlink(path);
}

}  // namespace
