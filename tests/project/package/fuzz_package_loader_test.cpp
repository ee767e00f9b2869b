// Replays the package loader's fuzz inputs through its renamed entry point.
#define BELVOR_FUZZ_ENTRY ReplayPackageLoaderInput
#include "../../../fuzz/package_loader.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, PackageLoaderCorpus) {
  EXPECT_GT(ReplayFuzzInputs("package_loader", ReplayPackageLoaderInput), 0);
}
