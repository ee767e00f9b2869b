// Replays stored inputs through the archive loader and fails if none exist.
#define BELVOR_FUZZ_ENTRY ReplayArchiveLoaderInput
#include "../../fuzz/archive_loader.cpp"

#include "fuzz_replay.h"

TEST(FuzzReplay, ArchiveLoaderCorpus) {
  EXPECT_GT(ReplayFuzzInputs("archive_loader", ReplayArchiveLoaderInput), 0);
}
