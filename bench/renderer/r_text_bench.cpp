// A frame of text: 2,000 strings of 40 characters with drop shadows and
// colour codes laid out through R_DrawText into the surface batch (the
// batch drawn and emptied as it fills; no device, so the figure is the
// layout's own cost). Target: under 2 ms a frame.
// Run a Release build: ./q7_renderer_text_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_text.h"
#include "renderer/device/r_font.h"

namespace {

constexpr int STRINGS = 2000;

struct BenchFont {
  GfxTechniqueSet set{};
  GfxMaterialRecord record{};
  Glyph glyphs[FONT_DIRECT_GLYPHS] = {};
  Font font{};
  BenchFont() {
    record.name = "bench_font";
    record.techniqueSet = &set;
    for (int i = 0; i < FONT_DIRECT_GLYPHS; ++i) {
      Glyph& g = glyphs[i];
      g.letter = uint16_t(FONT_FIRST_DIRECT_CHAR + i);
      g.x0 = 1, g.y0 = -12, g.dx = 9, g.pixelWidth = 8, g.pixelHeight = 14;
      g.s0 = float(i) / 96.0f, g.t0 = 0.0f, g.s1 = float(i + 1) / 96.0f, g.t1 = 1.0f;
    }
    auto* m = reinterpret_cast<Material*>(&record);
    font = {"bench_font", 16, FONT_DIRECT_GLYPHS, m, m, glyphs};
  }
};

void BM_TextFrame(benchmark::State& state) {
  BenchFont f;
  std::vector<std::string> texts;
  for (int i = 0; i < STRINGS; ++i) {
    std::string s = "^" + std::string(1, char('1' + i % 6)) + "Score ";
    while (s.size() < 30) s += char('a' + (i + s.size()) % 26);
    s += "^7 " + std::to_string(100000 + i);
    texts.push_back(s);
  }
  GfxTextDraw t{};
  t.font = &f.font;
  t.xScale = t.yScale = 1.0f;
  t.cs = 1.0f;
  t.color = 0xFFFFFFFFu;
  t.maxChars = 0x7FFFFFFF;
  t.style = R_TEXT_SHADOW;
  t.cursorPos = -1;
  for (auto _ : state) {
    R_ResetSurfaceBatch();
    for (int i = 0; i < STRINGS; ++i) {
      t.text = texts[size_t(i)].c_str();
      t.x = float(i % 20) * 60.0f;
      t.y = float(i / 20) * 7.0f;
      R_DrawText(&t);
    }
    benchmark::DoNotOptimize(R_GetBatchSurface()->vertexCount);
  }
  state.SetItemsProcessed(state.iterations() * STRINGS);
}
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
