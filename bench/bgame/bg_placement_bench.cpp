// Placement costs on a floor: one sentry placement test (seven traces) and
// one riot shield planting test (two traces) on the server's row, and one
// aiming slice (the ADS flag, the weapon pass with its aiming steps, the
// spread) for a held rifle.
// Run a Release build: ./bgame_placement_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include "bgame/bg_riotshield.h"
#include "bgame/bg_sentry.h"
#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_states.h"
#include "bgame_test_env.h"

namespace {

// Times three kinds of per-command work in one shared world, a floor with weapon 1 given 200 ms
// aim transitions. Each benchmark calls world() before its loop, so the setup runs once, on the
// first call, and stays out of the measured time. The player state and inputs are local to each
// benchmark, and the view angle or the command changes on every pass.
struct BenchWorld {
  TestMapBuilder map;
  BenchWorld() {
    BgTest_StartEngine();
    map.addFloor(0.0f, -400.0f, -400.0f, 400.0f, 400.0f);
    map.install();
    BgTest_SetWeaponByteField(1, WEAPON_FIELD_HAS_ADS_SWAY, 1);
    BgTest_SetWeaponIntField(1, WEAPON_FIELD_ADS_TRANS_IN_TIME, 200);
    BgTest_SetWeaponIntField(1, WEAPON_FIELD_ADS_TRANS_OUT_TIME, 200);
    BgTest_SetWeaponFloatField(1, WEAPON_FIELD_HIP_SPREAD_DECAY_RATE, 1.0f);
  }
};
BenchWorld& world() {
  static BenchWorld w;
  return w;
}

void BM_SentryPlacement(benchmark::State& state) {
  world();
  const float origin[3] = {0.0f, 0.0f, 0.0f}, eye[3] = {0.0f, 0.0f, 60.0f};
  float view[3] = {0.0f, 0.0f, 0.0f};
  float pos[3], angles[3];
  uint16_t ground;
  int64_t placed = 0;
  for (auto _ : state) {
    view[1] += 1.0f;
    placed += BG_SentryPlacementTrace(SENTRY_SIDE_SERVER, 0, 0, origin, eye, view, pos, angles, &ground, -1.0f);
    benchmark::DoNotOptimize(pos);
  }
  // Averaged over iterations: 900 placements in 1000 passes show as 0.9, which tells whether the
  // time is mostly that of successful tests or of refused ones.
  state.counters["placed"] = benchmark::Counter(static_cast<double>(placed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SentryPlacement);

void BM_RiotShieldDeploy(benchmark::State& state) {
  world();
  PlayerState ps;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  BgTest_InitPlayer(&ps, origin);
  float pos[3], angles[3];
  int64_t planted = 0;
  for (auto _ : state) {
    ps.viewAngles[1] += 1.0f;
    planted += BG_RiotShieldDeployTrace(&ps, pos, angles, PMOVE_HANDLER_SERVER);
    benchmark::DoNotOptimize(pos);
  }
  state.counters["planted"] = benchmark::Counter(static_cast<double>(planted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RiotShieldDeploy);

void BM_AimingSlice(benchmark::State& state) {
  world();
  PlayerState ps;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  BgTest_InitPlayer(&ps, origin);
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  ps.weapon = 1;
  ps.heldWeapons[0] = 1;
  Pmove pm;
  BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
  PmoveLocals pml{};
  pml.msec = 16;
  pml.frametime = 0.016f;
  int32_t time = 1000;
  for (auto _ : state) {
    time += 16;
    // Copied before the new time and buttons are written, so oldcmd holds the previous pass's
    // command.
    pm.oldcmd = pm.cmd;
    pm.cmd.serverTime = time;
    pm.cmd.weapon = 1;
    // The integer division flips the button every 400 ms, or 25 commands, twice the time set for
    // each transition. The first command is at 1016, and 1016 / 400 = 2 is even, so the button
    // starts up; at 1208 the quotient is 3 and it goes down.
    pm.cmd.buttons = ((time / 400) & 1) ? BUTTON_ADS : 0;  // up and down
    PM_Weapon_UpdateAdsFlag(&pm);
    PM_UpdateAimSpreadScale(&pm, &pml);
    PM_Weapon(&pm, &pml);
    benchmark::DoNotOptimize(ps.adsFraction);
  }
}
BENCHMARK(BM_AimingSlice);

}  // namespace

BENCHMARK_MAIN();
