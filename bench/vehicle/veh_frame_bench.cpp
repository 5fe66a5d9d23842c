// The vehicles' per-frame pass (VEH_RunVehicles) over all 64 slots filled
// with vehicles of mixed types and drive modes, a third of them physics
// vehicles over the server's physics world; beside it the whole game frame
// those vehicles run in (the pass, three physics sub-steps and every
// vehicle's think), and one physics vehicle's step alone and with the
// world's step. Definitions and records are made in memory. Run a Release build:
// ./vehicle_frame_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>

#include "core/dvars/dvar.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_frame.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "test_map_builder.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_world.h"
#include "physics/library/qv_polytope_builders.h"
#include "vehicle/veh_physveh.h"

namespace {

constexpr int32_t DEF_COUNT = VEH_TYPE_COUNT;
VehicleDef g_defs[DEF_COUNT + 1];

// The physics vehicles' body: a box above four wheels, on a floor of the
// server's physics world.
struct PhysicsScene {
  qvPolytopeData hull;
  qvPolytopeData* piece;
  PhysCollmap collmap;
  alignas(16) XModel model;
  PhysPreset preset;
  VehicleDef def;
  int32_t modelIndex;
};
PhysicsScene g_scene;

void put(VehicleDef* def, size_t offset, float value) { VEH_DefWrite<float>(def, offset, value); }

void startPhysics() {
  Dvar_Init();
  Phys_Init();
  Phys_CreateServerWorld();
  PhysicsScene& s = g_scene;
  qvPolytopeData_Init(&s.hull);
  qvPolytopeData_SetBox(&s.hull, {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, 12)}, qvVec_Set(45, 25, 6));
  s.piece = &s.hull;
  s.collmap = PhysCollmap{};
  s.collmap.name = "bench_car";
  s.collmap.geomCount = 1;
  s.collmap.geoms = &s.piece;
  std::memset(static_cast<void*>(&s.model), 0, sizeof(s.model));
  s.model.name = "bench_car";
  s.model.physCollmap = &s.collmap;
  G_ResetModels();
  s.modelIndex = G_RegisterModel("bench_car", &s.model);
  s.preset = PhysPreset{};
  s.preset.mass = 100.0f;
  s.preset.friction = 0.5f;
  s.def = VehicleDef{};
  s.def.phys.physPreset = &s.preset;
  const std::pair<size_t, float> block[] = {{260, 1000.0f}, {272, 5000.0f}, {284, 10.0f}, {288, 10.0f},
                                            {292, 10.0f},   {296, 4000.0f}, {300, 400.0f}, {304, 4000.0f},
                                            {308, 400.0f},  {324, 1.0f},    {328, 1.0f}};
  for (const auto& [offset, value] : block) put(&s.def, offset, value);
  const float floorAt[3] = {0, 0, -16}, identity[4] = {0, 0, 0, 1}, zero[3] = {0, 0, 0};
  const PhysObjHandle floor = Phys_ObjCreate(PHYS_ID_SERVER, floorAt, identity, zero, nullptr);
  const PhysBounds b = {{0, 0, 0}, {8192, 8192, 16}};
  Phys_ObjAddBox(PHYS_ID_SERVER, floor, &b, false);
}

void stopPhysics() {
  PhysVeh_InitPool();
  Phys_Shutdown();
  qvPolytopeData_Clear(&g_scene.hull);
  G_ResetModels();
  Dvar_Shutdown();
}

PhysVehicle* makePhysicsVehicle(const float* origin, int32_t entnum) {
  PhysVehicle* pv = PhysVeh_Create(origin, origin + 3, g_scene.modelIndex, entnum, &g_scene.def.phys, nullptr);
  const float wheels[4][3] = {{40, 20, 0}, {40, -20, 0}, {-40, 20, 0}, {-40, -20, 0}};
  for (int32_t w = 0; w < 4; ++w) PhysVeh_SetWheel(pv, w, wheels[w]);
  PhysVeh_Setup(pv);
  return pv;
}

void buildLevel() {
  CmTest_StartEngine();
  startPhysics();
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
    if (i % 3 == 0) {
      const float pose[6] = {ent->currentOrigin[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
      veh->physVehicle = makePhysicsVehicle(pose, ent->number);
    }
  }
}

void teardownLevel() {
  VEH_Shutdown();
  G_InitEntities();
  stopPhysics();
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

// One simulation step of a four-wheeled physics vehicle standing on the
// floor (the wheel rays, suspension, friction and the landing checks),
// beside the same vehicle's step with the world's step after it.
void BM_PhysVehUpdate(benchmark::State& state) {
  CmTest_StartEngine();
  startPhysics();
  PhysVeh_InitPool();
  const float pose[6] = {0, 0, 0, 0, 0, 0};
  PhysVehicle* pv = makePhysicsVehicle(pose, 1);
  uint32_t surfaces[6];
  float suspension[6];
  for (int32_t i = 0; i < 120; ++i) {
    PhysVeh_Update(pv, 1.0f / 60.0f, surfaces, suspension);
    Phys_RunFrame(PHYS_ID_SERVER, 1.0f / 60.0f);
  }
  const bool withWorld = state.range(0) != 0;
  for (auto _ : state) {
    PhysVeh_Update(pv, 1.0f / 60.0f, surfaces, suspension);
    if (withWorld) Phys_RunFrame(PHYS_ID_SERVER, 1.0f / 60.0f);
    benchmark::DoNotOptimize(suspension[0]);
  }
  state.SetItemsProcessed(state.iterations());
  stopPhysics();
  CmTest_StopEngine();
}
BENCHMARK(BM_PhysVehUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
