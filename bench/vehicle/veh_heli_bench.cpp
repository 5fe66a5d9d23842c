// A helicopter's avoidance of sentients with 80 sentients of the four
// fighting teams inside its box (the gathering, one half-plane each, the
// polygon clipping and the choice of the velocity), beside one frame of its
// scripted flight toward a goal without avoidance. The traces ahead are
// taken as clear, so the figure is the avoidance's own work.
#include <benchmark/benchmark.h>

#include <cmath>

#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "test_map_builder.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_public.h"

namespace {

bool clearAhead(const AvoidanceQuery*, const float*) { return true; }

GameEntity* g_heli;

void buildCrowd(int32_t count) {
  CmTest_StartEngine();
  G_InitEntities();
  *G_GetLevel() = LevelLocals{};
  Sentient_InitGame();
  g_heli = G_Spawn();
  for (int32_t i = 0; i < count; ++i) {
    GameEntity* e = G_Spawn();
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
    const float r = 100.0f + 3.0f * static_cast<float>(i);
    e->currentOrigin[0] = r * std::cos(a);
    e->currentOrigin[1] = r * std::sin(a);
    Sentient* s = Sentient_Alloc(SENTIENT_ACTOR);
    Sentient_Init(s, e, 1 + i % 4);
    s->useorcaavoidance = static_cast<uint8_t>(i % 2);
    s->reciprocality = 0.5f;
  }
}

void teardownCrowd() {
  Sentient_ClearAll();
  G_InitEntities();
  CmTest_StopEngine();
}

void BM_HeliAvoidSentients(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  buildCrowd(count);
  AvoidanceQuery q{};
  q.entity = g_heli;
  q.speedLimit = 420.0f;
  q.radius = 50.0f;
  q.preferred[0] = 400.0f;
  q.current[0] = 400.0f;
  q.boxHalfSize[0] = q.boxHalfSize[1] = 360.0f;
  q.boxHalfSize[2] = 120.0f;
  q.horizon = 1.0f;
  for (auto _ : state) {
    float v[3] = {400.0f, 0.0f, 10.0f};
    VEH_AvoidSentients(&q, v, clearAhead);
    benchmark::DoNotOptimize(v[0]);
  }
  state.SetItemsProcessed(state.iterations());
  teardownCrowd();
}
BENCHMARK(BM_HeliAvoidSentients)->Arg(80)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_HeliFlyToFrame(benchmark::State& state) {
  buildCrowd(0);
  HelicopterControl c{};
  c.hoverRadius = 30.0f;
  c.tiltSpeed = 1056.0f;
  c.turnBrakeScale = 0.5f;
  c.maxRates[0] = 45.0f;
  c.maxRates[1] = 90.0f;
  c.maxRates[2] = 45.0f;
  c.yawAccel = 25.0f;
  c.yawDecel = 15.0f;
  c.maxPitch = c.maxRoll = 25.0f;
  c.maxTiltAccel = 45.0f;
  c.tiltAccelRef = 300.0f;
  c.entity = g_heli;
  VEH_HeliSetSpeed(&c, 60.0f, 20.0f);
  const float goal[3] = {1.0e7f, 3.0e6f, 500.0f};
  VEH_HeliSetGoal(&c, goal, true);
  for (auto _ : state) {
    VEH_HeliFlyTo(&c, c.goal);
    benchmark::DoNotOptimize(c.origin[0]);
  }
  state.SetItemsProcessed(state.iterations());
  teardownCrowd();
}
BENCHMARK(BM_HeliFlyToFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
