// Compiles the file-call fuzz target under its own entry name and replays its corpus.
#define BELVOR_FUZZ_ENTRY ReplayFileCallsInput
#include "../../fuzz/file_calls.cpp"

#include "../archive/fuzz_replay.h"

TEST(FuzzReplay, FileCallsCorpus) { EXPECT_GT(ReplayFuzzInputs("file_calls", ReplayFileCallsInput), 0); }
