// Feeds the profile_file inputs to the included fuzz entry and expects a count above zero.
#define BELVOR_FUZZ_ENTRY ReplayProfileFileInput
#include "../../fuzz/profile_file.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, ProfileFileCorpus) {
  EXPECT_GT(ReplayFuzzInputs("profile_file", ReplayProfileFileInput), 0);
}
