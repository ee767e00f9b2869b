#define BELVOR_FUZZ_ENTRY ReplayContainerReaderInput
#include "../../fuzz/container_reader.cpp"

#include <algorithm>

#include "fuzz_replay.h"

TEST(FuzzReplay, ContainerReaderCorpus) {
  // The corpus holds a chunk of 64 KB and more, whose output outgrows the
  // reader's first room: the fuzzer starts from inputs that reach it.
  size_t largest = 0;
  EXPECT_GT(ReplayFuzzInputs("container_reader",
                             [&](const uint8_t* data, size_t size) {
                               ReplayContainerReaderInput(data, size);
                               if (size >= 24 && std::equal(data + 12, data + 16, "<PK:")) {
                                 const uint32_t word = uint32_t(data[16]) | (uint32_t(data[17]) << 8) |
                                                       (uint32_t(data[18]) << 16);
                                 largest = std::max<size_t>(largest, word);
                               }
                             }),
            0);
  EXPECT_GE(largest, 64u * 1024u);
}
