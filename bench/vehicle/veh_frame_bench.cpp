// The vehicles' per-frame pass (VEH_RunVehicles) over all 64 slots filled
// with vehicles of mixed types and drive modes, a third of them physics
// vehicles; beside it the whole game frame those vehicles run in (the pass,
// three physics sub-steps and every vehicle's think). Definitions and
// records are made in memory. Run a Release build:
// ./vehicle_frame_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "test_map_builder.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_physveh.h"

namespace {

constexpr int32_t DEF_COUNT = VEH_TYPE_COUNT;
VehicleDef g_defs[DEF_COUNT + 1];

void buildLevel() {
  CmTest_StartEngine();
  G_InitEntities();
  *G_GetLevel() = LevelLocals{};
  VEH_InstallGameHooks();
  PhysVeh_InitPool();
  for (int32_t d = 1; d <= DEF_COUNT; ++d) {
    g_defs[d] = VehicleDef{};
    g_defs[d].type = d - 1;
    VEH_DefWrite<float>(&g_defs[d], VEH_DEF_STEER_DISPLAY_LIMIT, 30.0f);
    veh_module.defs[d] = &g_defs[d];
  }
  const uint32_t modes[] = {VEH_MODE_NONE, VEH_MODE_ANIM_SCRIPTED, VEH_MODE_PATH_DRIVE, VEH_MODE_GOAL,
                            VEH_MODE_PLAYER};
  for (int32_t i = 0; i < VEH_MAX_VEHICLES; ++i) {
    GameEntity* ent = G_Spawn();
    Vehicle* veh = VEH_AllocVehicle();
    ent->eType = ET_VEHICLE;
    ent->vehicle = veh;
    ent->handler = ENT_HANDLER_VEHICLE;
    ent->nextthink = G_FRAME_MSEC;
    ent->currentOrigin[0] = 100.0f * static_cast<float>(i);
    veh->ent = ent;
    veh->defIndex = 1 + i % DEF_COUNT;
    veh->moveMode = modes[i % 5];
    for (int32_t w = 0; w < VEH_WHEEL_COUNT; ++w) veh->wheelTagBones[w] = -1;
    if (i % 3 == 0)
      veh->physVehicle = PhysVeh_Create(ent->currentOrigin, ent->currentAngles, 0, ent->number, nullptr, nullptr);
  }
}

void teardownLevel() {
  VEH_Shutdown();
  G_InitEntities();
  CmTest_StopEngine();
}

void BM_RunVehicles64(benchmark::State& state) {
  buildLevel();
  for (auto _ : state) VEH_RunVehicles();
  state.SetItemsProcessed(state.iterations() * VEH_MAX_VEHICLES);
  teardownLevel();
}
BENCHMARK(BM_RunVehicles64)->Unit(benchmark::kMicrosecond);

void BM_GameFrameWith64Vehicles(benchmark::State& state) {
  buildLevel();
  for (auto _ : state) {
    G_PreFrame();
    G_RunFrame(0, 0);
  }
  state.SetItemsProcessed(state.iterations() * VEH_MAX_VEHICLES);
  teardownLevel();
}
BENCHMARK(BM_GameFrameWith64Vehicles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
