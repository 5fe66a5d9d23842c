// Aim assist's target update with the game's list full: 64 box targets
// spread over the view (some off screen, some behind), projected, given
// their velocities and filed into the sorted list. Goal: under 50 us an
// update. Run a Release build: ./cgame_aimassist_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "bgame_test_env.h"
#include "cgame/cg_aimassist.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_snapshot.h"
#include "game/g_client_services.h"

namespace {

struct AimWorld {
  float eye[3] = {};
  AimWorld() {
    BgTest_StartEngine();
    AimAssist_RegisterDvars();
    G_ClearAimTargets();
    ClientGameState* cgs = CG_GetClientGameState(0);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&cgs->predictedPlayerState, origin);
    cgs->time = 1000;
    cgs->oldTime = 950;
    AimAssist_Reset(0, &cgs->predictedPlayerState);
    CG_GetPlayerViewOrigin(0, &cgs->predictedPlayerState, eye);
    for (uint32_t i = 0; i < uint32_t(G_MAX_AIM_TARGETS); ++i) {
      const uint32_t num = 10 + i;
      GameEntity* ent = G_InitEntity(num);
      // A fan of targets from 100 to 1700 units away, over +-80 degrees
      // of yaw (the outer ones leave the screen) at three heights.
      const float angle = (float(i) / 63.0f - 0.5f) * 2.8f;
      const float range = 100.0f + 25.0f * float(i);
      const float at[3] = {eye[0] + std::cos(angle) * range, eye[1] + std::sin(angle) * range,
                           eye[2] + float(int32_t(i % 3) - 1) * 40.0f};
      std::memcpy(ent->absMidPoint, at, sizeof(at));
      ent->absHalfSize[0] = ent->absHalfSize[1] = 15.0f;
      ent->absHalfSize[2] = 36.0f;
      G_AddAimTarget(int32_t(num));
      ClientEntity* cent = CG_GetEntity(int32_t(num));
      cent->inUse = 1;
      std::memcpy(cent->lerpOrigin, at, sizeof(at));
      std::memcpy(cent->prevOrigin, at, sizeof(at));
      cent->prevOrigin[1] -= 2.0f;
    }
  }
};

AimWorld& world() {
  static AimWorld w;
  return w;
}

void BM_AimAssistUpdateTargets(benchmark::State& state) {
  AimWorld& w = world();
  const float angles[3] = {0.0f, 0.0f, 0.0f};
  const float tanX = std::tan(32.5f * 3.14159265f / 180.0f);
  for (auto _ : state) {
    AimAssist_UpdateTargets(0, w.eye, w.eye, angles, tanX, tanX * 0.75f);
    benchmark::ClobberMemory();
  }
  state.counters["game_targets"] = G_MAX_AIM_TARGETS;
  state.counters["listed"] = AimAssist_GetState(0)->targetCount;
}
BENCHMARK(BM_AimAssistUpdateTargets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
