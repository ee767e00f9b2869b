// Replays the stored inputs through the fuzz entry; finding none is a failure.
#define BELVOR_FUZZ_ENTRY ReplayDeviceDescriptionInput
#include "../../fuzz/device_description.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, DeviceDescriptionCorpus) {
  EXPECT_GT(ReplayFuzzInputs("device_description", ReplayDeviceDescriptionInput), 0);
}
