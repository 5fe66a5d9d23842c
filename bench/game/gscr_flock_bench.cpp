// UpdateFlock over a full flock: 64 members inside 4 regions, called through
// the builtin table as a script calls it. The aim is 20,000 calls a second
// or more with nothing allocated by a call. Run a Release build:
// ./game_gscr_flock_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

#include "bgame/bg_trajectory.h"
#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "game/builtins/gscr_nav.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"
#include "test_map_builder.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Every heap allocation of the process (operator new ends here too) is
// counted, so the figure covers C and C++ allocations alike.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

namespace {

constexpr uint32_t UPDATE_FLOCK = 0x2A1;

uint32_t g_members;
uint32_t g_regions;

void start() {
  CmTest_StartEngine();
  Dvar_Init();
  Scr_InitVariables();
  Scr_Init();
  Scr_MakeConstStrings();
  TestMapBuilder map;
  map.addFloor(0.0f, -4096.0f, -4096.0f, 4096.0f, 4096.0f);
  map.install();
  CM_ClearWorld();
  G_InitEntities();
  Scr_AllocClassArrays(0);
  Scr_ClearBuiltins();
  GScr_RegisterBuiltinFunctions();
  GScr_RegisterBuiltinMethods();
  G_GetLevel()->time = 1000;
  // 64 birds on an 8 by 8 grid, 40 apart, each flying its own way.
  Scr_MakeArray();
  for (uint32_t i = 0; i < GSCR_FLOCK_MAX_MEMBERS; ++i) {
    GameEntity* ent = G_Spawn();
    const float at[3] = {float(i % 8) * 40.0f, float(i / 8) * 40.0f, 300.0f};
    ent->pos.trType = TR_LINEAR;
    ent->pos.trTime = G_GetLevel()->time;
    Vec3Copy(at, ent->pos.trBase);
    Vec3Set(ent->pos.trDelta, float(i % 5) * 10.0f, float(i % 3) * 10.0f, 5.0f);
    Vec3Copy(at, ent->currentOrigin);
    Scr_AddEntity(ent);
    Scr_AddArray();
  }
  g_members = scrVmPub.top->u.pointerValue;
  Scr_AddRefToObject(g_members);
  Scr_PopValue();
  // Two keep-in and two keep-out cylinders about the flock.
  Scr_MakeArray();
  for (int32_t r = 0; r < 4; ++r) {
    Scr_MakeArray();
    const float point[3] = {140.0f + float(r) * 10.0f, 140.0f, 0.0f};
    const float axis[3] = {0.0f, 0.0f, 1.0f};
    Scr_AddVector(point);
    Scr_AddArray();
    Scr_AddVector(axis);
    Scr_AddArray();
    Scr_AddFloat(r < 2 ? 300.0f : 30.0f);
    Scr_AddArray();
    Scr_AddInt(r < 2 ? 1 : 0);
    Scr_AddArray();
    Scr_AddFloat(0.2f);
    Scr_AddArray();
    Scr_AddArray();
  }
  g_regions = scrVmPub.top->u.pointerValue;
  Scr_AddRefToObject(g_regions);
  Scr_PopValue();
}

void stop() {
  Scr_RemoveRefToObject(g_members);
  Scr_RemoveRefToObject(g_regions);
  for (uint32_t n = 0; n < 128; ++n) Scr_FreeEntityNum(n, 0);
  Scr_FreeDeadEntities();
  Scr_FreeClassArrays(0);
  G_InitEntities();
  Scr_ClearBuiltins();
  Scr_Shutdown();
  Dvar_Shutdown();
  ScrString_Shutdown();
  CmTest_StopEngine();
}

void callFlock() {
  const float tuning[11] = {80.0f, 2.0f, 0.5f, 0.3f, 1.0f, 4.0f, 200.0f, 20.0f, 120.0f, 0.05f, 0.1f};
  for (int32_t k = 10; k >= 0; --k) Scr_AddFloat(tuning[k]);
  Scr_AddObject(g_regions);
  Scr_AddObject(g_members);
  ++scrVmPub.callDepth;
  {
    ScrErrorRecoveryPoint point;
    Scr_CallBuiltin(UPDATE_FLOCK, 13);
  }
  --scrVmPub.callDepth;
  while (Scr_GetStackDepth() > 0) Scr_PopValue();
  scrVmPub.argCount = 0;
  scrVmPub.pushedCount = 0;
}

void BM_UpdateFlock64Members4Regions(benchmark::State& state) {
  start();
  callFlock();
  const uint64_t before = g_allocations.load();
  for (auto _ : state) callFlock();
  state.counters["allocations_per_call"] =
      benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
  state.SetItemsProcessed(state.iterations());
  stop();
}
BENCHMARK(BM_UpdateFlock64Members4Regions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
