// Cost of one weapon pass (PM_Weapon) with the engine's weapon modules in
// place for the movement-driven and melee states: a player sprinting on and
// off (raise, loop, drop, ready) and one swinging at every new press of the
// melee button (swipe, ready). 50 ms commands; items processed are passes.
// Run a Release build: ./bgame_weapon_move_states_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_modules.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "database/db_test_env.h"
#include "weapon_def_builder.h"

namespace {

struct BenchWorld {
  std::deque<WeaponDefBuilder> weapons;
  uint32_t rifle = 0;

  BenchWorld() {
    ScrTest_StartEngine();
    ScrString_Init();
    Sys_DatabaseCompleted(false);
    DB_InitPools();
    DB_InitZones();
    BG_ClearWeaponDefs();
    BG_ResetWeaponDefTable(false);
    WeaponDefBuilder& a = weapons.emplace_back("rifle");
    a.fullAuto()
        .set<int32_t>(1772, 150)  // sprint in
        .set<int32_t>(1780, 100)  // sprint out
        .set<int32_t>(WEAPON_FIELD_MELEE_DAMAGE, 100)
        .set<int32_t>(1668, 150);  // swipe
    rifle = BG_SetupWeaponDef(a.def(), nullptr, true);
    BG_InstallWeaponModules();
  }
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

// Every `period` commands the input flips (sprint on and off, or the melee
// button pressed and let go).
void passes(benchmark::State& state, bool melee, int32_t period) {
  const uint32_t weapon = world().rifle;
  auto ps = std::make_unique<PlayerState>();
  ps->weapon = weapon;
  ps->heldWeapons[0] = weapon;
  ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  ps->viewHeightTarget = 60;
  Pmove pm{};
  pm.ps = ps.get();
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.weapon = weapon;
  pm.cmd.aimTarget = static_cast<uint16_t>(ENTITYNUM_NONE);
  PmoveLocals pml{};
  pml.msec = 50;
  pml.frametime = 0.05f;
  int32_t n = 0;
  for (auto _ : state) {
    const bool on = (n++ / period) % 2 == 0;
    pm.oldcmd = pm.cmd;
    pm.cmd.serverTime += 50;
    if (melee) pm.cmd.buttons = on ? BUTTON_MELEE : 0;
    else ps->pmFlags = on ? PMF_SPRINT : 0;
    PM_Weapon(&pm, &pml);
    benchmark::DoNotOptimize(ps->weaponHands[0].weaponTime);
  }
  state.SetItemsProcessed(state.iterations());
  // Events queued per pass: shows the swings really start.
  state.counters["events_per_pass"] =
      static_cast<double>(ps->eventSequence) / static_cast<double>(state.iterations());
}
void BM_PmWeaponSprintOnAndOff(benchmark::State& state) { passes(state, false, 8); }
BENCHMARK(BM_PmWeaponSprintOnAndOff);
void BM_PmWeaponMeleeSwings(benchmark::State& state) { passes(state, true, 4); }
BENCHMARK(BM_PmWeaponMeleeSwings);

}  // namespace
BENCHMARK_MAIN();
