// Replays the stored corpus inputs through the fuzz entry, as an ordinary test.
#define BELVOR_FUZZ_ENTRY ReplayReformerRulesInput
#include "../../../fuzz/reformer_rules.cpp"

#include "archive/fuzz_replay.h"

// Zero replayed inputs fails too, so an empty corpus cannot pass unnoticed.
TEST(FuzzReplay, ReformerRulesCorpus) {
  EXPECT_GT(ReplayFuzzInputs("reformer_rules", ReplayReformerRulesInput), 0);
}
