// Replays fuzz inputs: the seed corpus of a target (tests/fuzz/<target>/) and
// the inputs that once failed (tests/data/fuzz/<target>/), through the
// target's own checking function.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

template <class F>
int ReplayFuzzInputs(const char* target, F&& run) {
  namespace fs = std::filesystem;
  const fs::path data(BELVOR_TEST_DATA_DIR);
  int count = 0;
  for (const fs::path& dir : {data / "fuzz" / target, data.parent_path() / "fuzz" / target}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++count;
    }
  }
  return count;
}
