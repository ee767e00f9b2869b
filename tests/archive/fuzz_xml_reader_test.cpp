// Replays stored inputs through the XML reader, needing at least one.
#define BELVOR_FUZZ_ENTRY ReplayXmlReaderInput
#include "../../fuzz/xml_reader.cpp"

#include "fuzz_replay.h"

TEST(FuzzReplay, XmlReaderCorpus) { EXPECT_GT(ReplayFuzzInputs("xml_reader", ReplayXmlReaderInput), 0); }
