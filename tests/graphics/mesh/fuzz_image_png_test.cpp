// Feeds the image_png inputs to the fuzz entry named here.
#define BELVOR_FUZZ_ENTRY ReplayImagePngInput
#include "../../../fuzz/image_png.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, ImagePngCorpus) { EXPECT_GT(ReplayFuzzInputs("image_png", ReplayImagePngInput), 0); }
