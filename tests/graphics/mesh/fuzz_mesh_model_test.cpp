// Runs the mesh_model inputs through the fuzz entry named here.
#define BELVOR_FUZZ_ENTRY ReplayMeshModelInput
#include "../../../fuzz/mesh_model.cpp"

#include "archive/fuzz_replay.h"

TEST(FuzzReplay, MeshModelCorpus) { EXPECT_GT(ReplayFuzzInputs("mesh_model", ReplayMeshModelInput), 0); }
