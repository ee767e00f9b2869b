// Merging the duplicate records of an exported view mesh: a grid of quads
// exported as separate triangles (six corners a quad, each with its own
// vertex, normal and texture coordinate record), as the export of a panel
// gives them. The cost per corner should stay flat as the mesh grows.
#include <benchmark/benchmark.h>

#include <cmath>

#include "graphics/context/modelexport.h"
#include "panels/view/viewexport.h"

namespace {

GfxMeshLists Grid(int side) {
  GfxMeshLists lists;
  auto corner = [&](int x, int y) {
    // A slight jitter below the merge step, as rounding in transforms gives.
    const double jitter = ((x * 7 + y * 13) % 5) * 1e-9;
    lists.vertices.emplace_back(x + jitter, y, std::sin(x * 0.1) * 3);
    lists.normals.emplace_back(0, 0, 1);
    lists.texCoords.emplace_back(x / double(side), y / double(side));
    return static_cast<uint32_t>(lists.vertices.size());
  };
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int quad[2][3][2] = {{{x, y}, {x + 1, y}, {x + 1, y + 1}}, {{x, y}, {x + 1, y + 1}, {x, y + 1}}};
      for (const auto& tri : quad) {
        BvMeshFace face;
        face.count = 3;
        for (int c = 0; c < 3; ++c) {
          const uint32_t n = corner(tri[c][0], tri[c][1]);
          face.v[c] = face.n[c] = face.t[c] = n;
        }
        lists.faces.push_back(face);
      }
    }
  return lists;
}

void BM_MergeDuplicateRecords(benchmark::State& state) {
  const GfxMeshLists source = Grid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    GfxMeshLists lists = source;
    state.ResumeTiming();
    bvpnl::MeshMergeCounts merged;
    benchmark::DoNotOptimize(bvpnl::MergeDuplicateRecords(lists, &merged));
    benchmark::DoNotOptimize(merged);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.vertices.size()));
  state.counters["corners"] = static_cast<double>(source.vertices.size());
}
BENCHMARK(BM_MergeDuplicateRecords)->Arg(40)->Arg(130)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
