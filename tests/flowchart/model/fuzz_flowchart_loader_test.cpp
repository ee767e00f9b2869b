// Runs the fuzz target's entry, renamed by this macro, over its stored corpus.
#define BELVOR_FUZZ_ENTRY ReplayFlowchartLoaderInput
#include "../../../fuzz/flowchart_loader.cpp"

#include "../../archive/fuzz_replay.h"

TEST(FuzzReplay, FlowchartLoaderCorpus) {
  EXPECT_GT(ReplayFuzzInputs("flowchart_loader", ReplayFlowchartLoaderInput), 0);
}
