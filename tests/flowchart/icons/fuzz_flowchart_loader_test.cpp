// The flowchart loader's fuzz inputs replayed with every icon class of the
// program registered, so that the seeds reach the real icons.
#define BELVOR_FUZZ_ENTRY ReplayFlowchartLoaderWithIcons
#include "../../../fuzz/flowchart_loader.cpp"

#include "../../archive/fuzz_replay.h"

TEST(FuzzReplay, FlowchartLoaderCorpusWithIcons) {
  EXPECT_GT(ReplayFuzzInputs("flowchart_loader", ReplayFlowchartLoaderWithIcons), 0);
}
