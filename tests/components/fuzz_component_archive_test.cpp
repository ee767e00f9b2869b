// Replays the stored component_archive inputs through the fuzz entry, renamed before its source is
// included.
#define BELVOR_FUZZ_ENTRY ReplayComponentArchiveInput
#include "../../fuzz/component_archive.cpp"

#include "../archive/fuzz_replay.h"

TEST(FuzzReplay, ComponentArchiveCorpus) {
  EXPECT_GT(ReplayFuzzInputs("component_archive", ReplayComponentArchiveInput), 0);
}
