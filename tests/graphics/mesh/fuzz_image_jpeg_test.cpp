// Replays the image_jpeg inputs through the fuzz entry named here.
#define BELVOR_FUZZ_ENTRY ReplayImageJpegInput
#include "../../../fuzz/image_jpeg.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, ImageJpegCorpus) { EXPECT_GT(ReplayFuzzInputs("image_jpeg", ReplayImageJpegInput), 0); }
