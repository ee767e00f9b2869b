// Consoles: appending a million lines to a console whose store is at its
// limit (the oldest block goes every 3072 lines), and drawing a full view
// of a console's rows into a frame.
#include <benchmark/benchmark.h>

#include <string>

#include "instruments/console/manager.h"
#include "panels/console/render.h"

namespace {

void AppendLines(benchmark::State& state) {
  const int64_t lines = state.range(0);
  for (auto _ : state) {
    bvcon::BvConsoleManager manager;
    bvcon::BvConsoleBuffer* console = manager.AddConsole(L"bench", 0, bvcon::kTextEntry);
    bvcon::ConsoleLock hold(manager);
    for (int64_t i = 0; i < lines; ++i) console->WriteText("value 12345.678 at step\n", 0, false);
    benchmark::DoNotOptimize(console->CountLines());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(AppendLines)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Glyph cells with every pixel of the upper half set: the drawing does the
// work of a real font's.
bvpnl::ConsoleGlyphs BusyGlyphs() {
  bvpnl::ConsoleGlyphs glyphs;
  for (auto& cell : glyphs.cells)
    for (int r = 2; r < 14; ++r) cell[size_t(r)] = 0x7E;
  return glyphs;
}

void DrawFullView(benchmark::State& state) {
  const bool memory = state.range(0) != 0;
  bvcon::BvConsoleManager manager;
  bvcon::BvConsoleBuffer* console = manager.AddConsole(L"bench", 0, bvcon::kTextEntry);
  std::string line;
  for (int i = 0; i < 200; ++i) line.push_back(char('!' + i % 90));
  for (int i = 0; i < 10000; ++i) {
    console->SetOutputRGB(uint32_t(i) * 0x3355AAu);
    console->WriteText(line.substr(0, size_t(40 + i % 160)) + "\n", 0, false);
  }
  console->SetMemMode(memory);
  const bvpnl::ConsoleGlyphs glyphs = BusyGlyphs();
  bvpnl::ConsoleEditor editor;
  editor.startLine = 9970;
  editor.startByte = 3;
  editor.endLine = 9990;
  editor.endByte = 20;
  bvpnl::ConsolePaint paint;
  paint.geometry.firstLine = 10000 - 60;
  bvgfx::CImage frame;
  frame.Create(1600, -960, 32);
  for (auto _ : state) benchmark::DoNotOptimize(bvpnl::RenderConsole(console, editor, paint, glyphs, frame));
}
BENCHMARK(DrawFullView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
