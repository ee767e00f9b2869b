// Replays the resource_file fuzz inputs as a test, requiring at least one.
#define BELVOR_FUZZ_ENTRY ReplayResourceFileInput
#include "../../fuzz/resource_file.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, ResourceFileCorpus) { EXPECT_GT(ReplayFuzzInputs("resource_file", ReplayResourceFileInput), 0); }
