// Cost of one weapon pass (PM_Weapon) for a hand that keeps firing: a full
// auto weapon with the trigger held and a 3-round burst weapon pulled again
// after every burst, a 50 ms command each, refilled before the clip runs
// dry. Items processed are hand updates.
// Run a Release build: ./bgame_weapon_states_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "bgame/bg_ammo.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "database/db_test_env.h"
#include "weapon_def_builder.h"

namespace {

struct BenchWorld {
  std::deque<WeaponDefBuilder> weapons;
  uint32_t fullAuto = 0;
  uint32_t burst = 0;

  BenchWorld() {
    ScrTest_StartEngine();
    ScrString_Init();
    Sys_DatabaseCompleted(false);
    DB_InitPools();
    DB_InitZones();
    BG_ClearWeaponDefs();
    BG_ResetWeaponDefTable(false);
    WeaponDefBuilder& a = weapons.emplace_back("auto");
    a.fullAuto().set<int32_t>(1640, 50).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1).set<float>(3396, 1.0f);
    fullAuto = BG_SetupWeaponDef(a.def(), nullptr, true);
    WeaponDefBuilder& b = weapons.emplace_back("burst");
    b.burst3().set<int32_t>(1640, 50).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1).set<float>(WEAPON_FIELD_BURST_COOLDOWN,
                                                                                               100.0f);
    burst = BG_SetupWeaponDef(b.def(), nullptr, true);
  }
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

// pullEvery: the trigger is let go for one command in that many (0: held).
void firing(benchmark::State& state, uint32_t weapon, int32_t pullEvery) {
  auto ps = std::make_unique<PlayerState>();
  ps->weapon = weapon;
  ps->heldWeapons[0] = weapon;
  ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  Pmove pm{};
  pm.ps = ps.get();
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.buttons = BUTTON_ATTACK;
  pm.cmd.weapon = weapon;
  PmoveLocals pml{};
  pml.msec = 50;
  pml.frametime = 0.05f;
  int32_t n = 0;
  for (auto _ : state) {
    if ((n++ & 15) == 0) BG_SetClipAmmoForWeapon(ps.get(), weapon, false, 30, 0);
    pm.oldcmd = pm.cmd;
    pm.cmd.buttons = (pullEvery && n % pullEvery == 0) ? 0 : BUTTON_ATTACK;
    PM_Weapon(&pm, &pml);
    benchmark::DoNotOptimize(ps->weaponHands[0].weaponTime);
  }
  state.SetItemsProcessed(state.iterations());
  // Events queued per pass: shows the hand really fires.
  state.counters["events_per_pass"] =
      static_cast<double>(ps->eventSequence) / static_cast<double>(state.iterations());
}
void BM_PmWeaponFullAutoFiring(benchmark::State& state) { firing(state, world().fullAuto, 0); }
BENCHMARK(BM_PmWeaponFullAutoFiring);
void BM_PmWeaponBurstFiring(benchmark::State& state) { firing(state, world().burst, 6); }
BENCHMARK(BM_PmWeaponBurstFiring);

}  // namespace
BENCHMARK_MAIN();
