// The physics frame of the engine side: 500 boxes dropped as 100 stacks of
// five onto the server world's floor, stepped as the server game steps it
// ("physVeh_StepsPerFrame" sub-steps per 50 ms frame), until they sleep;
// the frame of the same scene once asleep; and the creation of one boxed
// object. Run a Release build:
//   ./bench/physics/q7_physics_frame_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

namespace {

constexpr PhysWorldId W = PHYS_ID_SERVER;
constexpr int32_t GRID = 10, LAYERS = 5;
constexpr int32_t STEPS_PER_FRAME = 3;
constexpr int32_t MAX_FRAMES = 400;  // 20 s of game time
constexpr float IDENTITY[4] = {0, 0, 0, 1}, ZERO[3] = {0, 0, 0};

struct Engine {
  PhysPreset preset;
  Engine() {
    Sys_SetUnattended();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    Phys_Init();
    std::memset(&preset, 0, sizeof(preset));
    preset.mass = 10.0f;
    preset.friction = 0.6f;
    preset.contents = 0xFFFFFFFFu;
    preset.type = 3;
  }
};

Engine& engine() {
  static Engine* e = new Engine;
  return *e;
}

// A fresh server world with its floor and the 500 boxes above it.
std::vector<PhysObjHandle> buildScene() {
  Engine& e = engine();
  Phys_CreateServerWorld();
  const PhysBounds floor = {{0, 0, -16}, {1024, 1024, 16}};
  Phys_ObjAddBox(W, Phys_GetGroundBody(W), &floor, false);
  std::vector<PhysObjHandle> boxes;
  const PhysBounds b = {{0, 0, 0}, {8, 8, 8}};
  for (int32_t k = 0; k < LAYERS; ++k)
    for (int32_t i = 0; i < GRID; ++i)
      for (int32_t j = 0; j < GRID; ++j) {
        // 2 units between the layers: each stack lands and settles box by box.
        const float origin[3] = {(i - GRID / 2) * 24.0f, (j - GRID / 2) * 24.0f, 12.0f + k * 18.0f};
        const PhysObjHandle h = Phys_ObjCreate(W, origin, IDENTITY, ZERO, &e.preset);
        Phys_ObjAddBox(W, h, &b, false);
        boxes.push_back(h);
      }
  return boxes;
}

void serverFrame() {
  for (int32_t s = 0; s < STEPS_PER_FRAME; ++s) Phys_RunFrame(W, 0.05f / STEPS_PER_FRAME);
}

bool allAsleep(const std::vector<PhysObjHandle>& boxes) {
  for (PhysObjHandle h : boxes)
    if (!Phys_ObjIsAsleep(W, h)) return false;
  return true;
}

// From the drop until every box sleeps; one iteration is the whole settle.
void BM_FiveHundredBoxesSettle(benchmark::State& state) {
  int64_t frames = 0;
  int32_t lastFrames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PhysObjHandle> boxes = buildScene();
    state.ResumeTiming();
    int32_t f = 0;
    while (f < MAX_FRAMES && !allAsleep(boxes)) {
      serverFrame();
      ++f;
    }
    frames += f;
    lastFrames = f;
    state.PauseTiming();
    Phys_DestroyServerWorld(false);
    state.ResumeTiming();
  }
  state.counters["frames_to_sleep"] = lastFrames;
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["s_per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FiveHundredBoxesSettle)->Unit(benchmark::kMillisecond);

// The first second after the drop, when every box moves and most touch.
void BM_FiveHundredBoxesFalling(benchmark::State& state) {
  std::vector<PhysObjHandle> boxes = buildScene();
  int32_t f = 0;
  for (auto _ : state) {
    if (f == 20) {
      state.PauseTiming();
      Phys_DestroyServerWorld(false);
      boxes = buildScene();
      f = 0;
      state.ResumeTiming();
    }
    serverFrame();
    ++f;
  }
  Phys_DestroyServerWorld(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FiveHundredBoxesFalling)->Unit(benchmark::kMicrosecond);

// Once everything sleeps: what a quiet frame costs.
void BM_FiveHundredBoxesAsleep(benchmark::State& state) {
  std::vector<PhysObjHandle> boxes = buildScene();
  for (int32_t f = 0; f < MAX_FRAMES && !allAsleep(boxes); ++f) serverFrame();
  state.counters["asleep"] = allAsleep(boxes) ? 1 : 0;
  for (auto _ : state) serverFrame();
  Phys_DestroyServerWorld(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FiveHundredBoxesAsleep)->Unit(benchmark::kMicrosecond);

// One dynamic object with a box fixture made and destroyed. The world
// steps (untimed) every 64 objects, as a game would between them: until a
// step the broad phase keeps every new proxy in its move buffer, and each
// destruction searches that buffer.
void BM_ObjectCreateDestroy(benchmark::State& state) {
  Engine& e = engine();
  Phys_CreateServerWorld();
  const PhysBounds b = {{0, 0, 0}, {8, 8, 8}};
  const float origin[3] = {0, 0, 100};
  int32_t made = 0;
  for (auto _ : state) {
    const PhysObjHandle h = Phys_ObjCreate(W, origin, IDENTITY, ZERO, &e.preset);
    Phys_ObjAddBox(W, h, &b, false);
    Phys_ObjDestroy(W, h);
    if (++made % 64 == 0) {
      state.PauseTiming();
      Phys_RunFrame(W, 0.05f / STEPS_PER_FRAME);
      state.ResumeTiming();
    }
  }
  Phys_DestroyServerWorld(false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectCreateDestroy);

}  // namespace

BENCHMARK_MAIN();
