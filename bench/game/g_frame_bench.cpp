// The game frame's walk over a level: G_RunFrame over 1,000 entities whose
// thinks are due every frame and do nothing, beside the same level with
// half of them also on a moving trajectory. The aim is under 0.1 ms a
// frame. Run a Release build: ./game_frame_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include "bgame/bg_trajectory.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "test_map_builder.h"

namespace {

constexpr int32_t ENTITY_COUNT = 1000;

// Thinks again next frame and does nothing else.
void emptyThink(GameEntity* self) { self->nextthink = G_GetTime() + G_FRAME_MSEC; }

void buildLevel(bool moving) {
  CmTest_StartEngine();
  G_InitEntities();
  *G_GetLevel() = LevelLocals{};
  const EntityHandler row{emptyThink, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  G_SetEntityHandler(ENT_HANDLER_ACTOR, &row);
  for (int32_t i = 0; i < ENTITY_COUNT; ++i) {
    GameEntity* ent = G_Spawn();
    ent->handler = ENT_HANDLER_ACTOR;
    ent->nextthink = G_FRAME_MSEC;
    if (moving && (i & 1)) {
      ent->pos.trType = TR_LINEAR;
      ent->pos.trDelta[0] = 100.0f;
    }
  }
}

void teardownLevel() {
  G_SetEntityHandler(ENT_HANDLER_ACTOR, nullptr);
  G_InitEntities();
  CmTest_StopEngine();
}

void BM_RunFrameEmptyThinks(benchmark::State& state) {
  buildLevel(false);
  for (auto _ : state) {
    G_PreFrame();
    G_RunFrame(0, 0);
  }
  state.SetItemsProcessed(state.iterations() * ENTITY_COUNT);
  teardownLevel();
}
BENCHMARK(BM_RunFrameEmptyThinks)->Unit(benchmark::kMicrosecond);

void BM_RunFrameHalfMoving(benchmark::State& state) {
  buildLevel(true);
  for (auto _ : state) {
    G_PreFrame();
    G_RunFrame(0, 0);
  }
  state.SetItemsProcessed(state.iterations() * ENTITY_COUNT);
  teardownLevel();
}
BENCHMARK(BM_RunFrameHalfMoving)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
