// Writing a HUD frame's 2D commands and measuring its texts. Targets: 2,000
// stretch pictures and 300 texts of 40 characters written in under 150 us;
// 10,000 widths of such texts in under 1 ms.
// Run a Release build: ./q7_renderer_2d_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"

namespace {

constexpr int32_t PICTURES = 2000;
constexpr int32_t TEXTS = 300;
constexpr int32_t WIDTHS = 10000;

// Both benchmarks draw from these 300 texts, built before their timed loops so that string
// building costs them nothing.
std::vector<std::string> hudTexts() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < TEXTS; ++i) {
    // The caret and digit count towards the 40 characters. Text 0 is 24 long here, so the loop
    // below adds 16 letters, each picked by the current length: 24 gives 'y', 25 'z', 26 'a', up
    // to 'n' at 39.
    std::string t = "^" + std::to_string(i % 10) + "Objective " + std::to_string(i) + ": reach the";
    while (t.size() < 40) t += char('a' + t.size() % 26);
    out.push_back(t);
  }
  return out;
}

void BM_WriteHudFrame(benchmark::State& state) {
  const std::vector<std::string> texts = hudTexts();
  const Font* font = R_RegisterFont("fonts/bodyFont", 0);
  const float color[4] = {1.0f, 0.8f, 0.2f, 1.0f};
  R_BeginFrameData();
  GfxCmdList* list = R_GetCommandList();
  for (auto _ : state) {
    // One frame spans all the iterations, so the list is rewound by hand: otherwise each pass
    // would append to the commands of the one before, and lastCmd would still point at one of
    // them.
    list->used = 0;
    list->reserveUsed = 0;
    list->lastCmd = nullptr;
    for (int32_t i = 0; i < PICTURES; ++i)
      R_AddCmdDrawStretchPic(float(i % 640), float(i % 480), 16, 16, 0, 0, 1, 1, color, nullptr);
    for (const std::string& t : texts) R_AddCmdDrawText(t.c_str(), 0, font, 10, 20, 1, 1, 0, color, 3);
    benchmark::DoNotOptimize(list->used);
  }
  R_EndFrameCommands();
  R_EndFrameData();
}
BENCHMARK(BM_WriteHudFrame)->Unit(benchmark::kMicrosecond);

void BM_TextWidths(benchmark::State& state) {
  const std::vector<std::string> texts = hudTexts();
  const Font* font = R_RegisterFont("fonts/bodyFont", 0);
  for (auto _ : state) {
    int32_t total = 0;
    // 10,000 calls go round the 300 texts 33 times and then measure the first 100 once more.
    for (int32_t i = 0; i < WIDTHS; ++i) total += R_TextWidth(texts[size_t(i) % texts.size()].c_str(), 0, font);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_TextWidths)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
