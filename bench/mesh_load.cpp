// Mesh models and recorded lists.
//
// BM_MeshLoad: a generated ".mesh" model in the compressed container (N
// vertices, N normals, N triangles, two images of 1024 x 1024 x N / 200000
// pixels of smooth noise) loaded from memory, against zlib's raw inflate of
// the same payload (the model's XML text, deflated at level 9) plus a memcpy
// of the result, in the same run. Counter `ratio` = our time / that anchor's
// time, goal <= 4; MB/s of the XML payload. N = 20,000 and 200,000: 10 x the
// model should take at most 11.5 x the time.
//
// BM_ListReplay: 10,000 batches (triangle strips of 6 vertices with normals
// and colours) replayed from a recorded list against the immediate context
// drawing them, on one 256 x 256 frame target of Mesa's software renderer,
// both timed to the end of the rendering. Counter `replay_ratio` = replay
// time / immediate time, goal <= 0.9.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "archive/archive.h"
#include "archive/bytebuffer.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/context/surface.h"
#include "graphics/mesh/meshmodel.h"
#include "platform/gl/glapi.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A model as an exporter or a modelling tool writes one.
std::unique_ptr<BvMeshModel> MakeModel(uint32_t n) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coordinate(-50, 50), unit(-1, 1);
  auto model = std::make_unique<BvMeshModel>();
  model->Allocate(0, 0, n, n, n, 0, 2, 0);
  model->SetGuid(L"bench-model");
  for (uint32_t i = 1; i <= n; ++i) {
    // Six significant digits, as models usually carry them.
    auto round = [](double v) { return std::round(v * 1e4) / 1e4; };
    model->Vertices()[i] = CPoint3D(round(coordinate(rng)), round(coordinate(rng)), round(coordinate(rng)));
    model->Normals()[i] = CPoint3D(round(unit(rng)), round(unit(rng)), round(unit(rng)));
  }
  for (uint32_t f = 0; f < n; ++f) {
    BvMeshFace& face = model->Faces()[f];
    face.count = 3;
    for (int j = 0; j < 3; ++j) {
      face.v[j] = 1 + (f + static_cast<uint32_t>(j) * 7919u) % n;
      face.n[j] = face.v[j];
    }
  }
  const int height = static_cast<int>(1024ull * n / 200000);
  for (uint32_t k = 1; k <= 2; ++k) {
    BvMeshImage& image = model->Images()[k];
    image.Create(1024, height);
    uint32_t* bits = image.GetBits();
    uint8_t level = 0;
    for (size_t i = 0; i < size_t{1024} * static_cast<size_t>(height); ++i) {
      if (rng() % 4 == 0) level = static_cast<uint8_t>(level + rng() % 7 - 3);
      bits[i] = level | (uint32_t(level ^ 0x55) << 8) | (uint32_t(i >> 12 & 0xFF) << 16) | 0xFF000000u;
    }
  }
  return model;
}

struct LoadFixture {
  std::string container;  // the ".mesh" file
  std::string xml;        // its payload as plain XML
  std::string stream;     // the payload deflated (level 9)

  explicit LoadFixture(uint32_t n) {
    const auto model = MakeModel(n);
    const std::string base = "/tmp/bv-bench-mesh-" + std::to_string(::getpid());
    model->StoreFile(base + ".mesh");
    container = ReadFile(base + ".mesh");
    {
      CBvArchive archive;
      archive.EnableFileAccess();
      archive.Open(base + ".xml", CBvArchive::kStore);
      {
        CBvArchiveBlock block(archive, "model");
        model->Serialize(archive);
      }
      archive.Close();
    }
    xml = ReadFile(base + ".xml");
    std::remove((base + ".mesh").c_str());
    std::remove((base + ".xml").c_str());
    BvByteBuffer packed;
    packed.Deflate(xml.data(), xml.size());
    stream.assign(reinterpret_cast<const char*>(packed.Data()), packed.Size());
  }
};

const LoadFixture& Fixture(uint32_t n) {
  static std::unique_ptr<LoadFixture> small, large;
  std::unique_ptr<LoadFixture>& slot = n < 200000 ? small : large;
  if (!slot) slot = std::make_unique<LoadFixture>(n);
  return *slot;
}

double Anchor(const LoadFixture& f, std::string& inflated, std::string& copy) {
  const auto t0 = Clock::now();
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.stream.data()));
  z.avail_in = static_cast<uInt>(f.stream.size());
  z.next_out = reinterpret_cast<Bytef*>(inflated.data());
  z.avail_out = static_cast<uInt>(inflated.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  std::memcpy(copy.data(), inflated.data(), inflated.size());
  benchmark::DoNotOptimize(copy.data());
  const auto t1 = Clock::now();
  return rc == Z_STREAM_END ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

void BM_MeshLoad(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const LoadFixture& f = Fixture(n);
  std::string inflated(f.xml.size(), '\0'), copy(f.xml.size(), '\0');
  {
    // Once untimed, so that the heap has grown to what a load takes.
    BvMeshModel warm;
    warm.LoadFromMemory(f.container.data(), f.container.size());
    Anchor(f, inflated, copy);
  }
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    BvMeshModel model;
    std::string error;
    if (!model.LoadFromMemory(f.container.data(), f.container.size(), &error) || model.GetFaceCount() != n) {
      state.SkipWithError(("the model did not load: " + error).c_str());
      break;
    }
    const auto t1 = Clock::now();
    const double mine = std::chrono::duration<double>(t1 - t0).count();
    const double a = Anchor(f, inflated, copy);
    if (a < 0) {
      state.SkipWithError("inflate failed");
      break;
    }
    ours += mine;
    anchor += a;
    state.SetIterationTime(mine);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / anchor;
  state.counters["MB/s"] = static_cast<double>(f.xml.size()) / (1 << 20) * runs / ours;
  state.counters["anchor_MB/s"] = static_cast<double>(f.xml.size()) / (1 << 20) * runs / anchor;
  state.counters["xml_MB"] = static_cast<double>(f.xml.size()) / (1 << 20);
  state.counters["file_MB"] = static_cast<double>(f.container.size()) / (1 << 20);
}
BENCHMARK(BM_MeshLoad)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// --- Replay ---

constexpr int kBatches = 10000;

void DrawBatches(GfxContext& c) {
  for (int b = 0; b < kBatches; ++b) {
    const double x = (b % 100) / 50.0 - 1, y = (b / 100) / 50.0 - 1;
    c.Begin(GL_TRIANGLE_STRIP);
    c.Normal3d(0, 0, 1);
    c.Color3d((b % 7) / 7.0, (b % 11) / 11.0, 0.5);
    for (int i = 0; i < 6; ++i) c.Vertex3d(x + (i / 2) * 0.008, y + (i % 2) * 0.015, 0);
    c.End();
  }
}

void BM_ListReplay(benchmark::State& state) {
  CHiddenWindow window;
  window.Create(256, 256);
  std::unique_ptr<GfxContextImmediate> context(GfxContext::Create("glsw"));
  std::unique_ptr<GfxWindow> surface(context->CreateGfxWindow());
  if (!surface->Create(&window, 256, 256, false) || !surface->MakeCurrent(context.get())) {
    state.SkipWithError("no GL surface");
    return;
  }
  context->InitState(1000);
  const int list = context->GenList();
  context->NewList(list);
  DrawBatches(*context);
  context->EndList();
  const bvgl::GlApi& gl = bvgl::Gl();
  DrawBatches(*context);
  context->ReplayList(list);
  gl.Finish();

  double replay = 0, immediate = 0;
  for (auto _ : state) {
    context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Finish();
    const auto t0 = Clock::now();
    context->ReplayList(list);
    gl.Finish();
    const auto t1 = Clock::now();
    context->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Finish();
    const auto t2 = Clock::now();
    DrawBatches(*context);
    gl.Finish();
    const auto t3 = Clock::now();
    const double mine = std::chrono::duration<double>(t1 - t0).count();
    replay += mine;
    immediate += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(mine);
  }
  state.counters["replay_ratio"] = replay / immediate;
  state.counters["batches/s"] = kBatches * static_cast<double>(state.iterations()) / replay;
  context->DeleteList(list);
  surface->ReleaseCurrent();
}
BENCHMARK(BM_ListReplay)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace
