// Replays stored inputs through the header file target, then checks that its file is gone.
#define BELVOR_FUZZ_ENTRY ReplayHeaderFileInput
#include "../../fuzz/header_file.cpp"

#include <filesystem>

#include "fuzz_replay.h"

TEST(FuzzReplay, HeaderFileCorpusLeavesNoFileBehind) {
  EXPECT_GT(ReplayFuzzInputs("header_file", ReplayHeaderFileInput), 0);
  EXPECT_FALSE(std::filesystem::exists(Path()));
}
