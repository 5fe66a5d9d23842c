// Cost of one weapon pass (PM_Weapon) with the offhand module installed, as
// the server game's start installs it: a player who keeps throwing grenades
// (the button held for 12 commands of 50 ms, then let go for 8: lower,
// prepare, hold, throw, raise) and one who fires a full-auto rifle with a
// grenade thrown every 40 commands. Items processed are passes; the counter
// gives the throws per pass, showing the offhand really runs.
// Run a Release build: ./bgame_weapon_offhand_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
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
  uint32_t grenade = 0;

  BenchWorld() {
    ScrTest_StartEngine();
    ScrString_Init();
    Sys_DatabaseCompleted(false);
    DB_InitPools();
    DB_InitZones();
    BG_ClearWeaponDefs();
    BG_ResetWeaponDefTable(false);
    WeaponDefBuilder& r = weapons.emplace_back("rifle");
    r.fullAuto().set<int32_t>(1640, 50).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1).set<int32_t>(1748, 150).set<int32_t>(
        1752, 150);
    rifle = BG_SetupWeaponDef(r.def(), nullptr, true);
    WeaponDefBuilder& g = weapons.emplace_back("frag");
    g.cookGrenadeWithFuse(1000, 3000)
        .set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 4)
        .set<int32_t>(1656, 100)
        .set<int32_t>(1660, 50)
        .set<int32_t>(1640, 100)
        .set<int32_t>(1624, 50);
    grenade = BG_SetupWeaponDef(g.def(), nullptr, true);
    BG_InstallWeaponModules();
  }
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

// buttons(n): the command's buttons for pass n.
template <typename Buttons>
void passes(benchmark::State& state, Buttons buttons) {
  BenchWorld& w = world();
  auto ps = std::make_unique<PlayerState>();
  ps->weapon = w.rifle;
  ps->heldWeapons[0] = w.rifle;
  ps->heldWeapons[1] = w.grenade;
  ps->offhandPrimary = w.grenade;
  ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  ps->throwbackEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps->throwbackCandidateEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  Pmove pm{};
  pm.ps = ps.get();
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.weapon = w.rifle;
  PmoveLocals pml{};
  pml.msec = 50;
  pml.frametime = 0.05f;
  int64_t n = 0, throws = 0;
  for (auto _ : state) {
    if ((n & 15) == 0) {
      BG_SetClipAmmoForWeapon(ps.get(), w.rifle, false, 30, 0);
      BG_SetClipAmmoForWeapon(ps.get(), w.grenade, false, 4, 0);
    }
    pm.oldcmd = pm.cmd;
    pm.cmd.buttons = buttons(n++);
    const int32_t before = ps->eventSequence;
    PM_Weapon(&pm, &pml);
    for (int32_t seq = before; seq < ps->eventSequence; ++seq)
      throws += ps->events[seq & (PS_EVENT_COUNT - 1)].event == EV_USE_OFFHAND;
    benchmark::DoNotOptimize(ps->weaponHands[0].weaponTime);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["throws_per_pass"] = static_cast<double>(throws) / static_cast<double>(state.iterations());
}

void BM_PmWeaponGrenadeThrows(benchmark::State& state) {
  passes(state, [](int64_t n) { return n % 20 < 12 ? BUTTON_OFFHAND_PRIMARY : 0u; });
}
BENCHMARK(BM_PmWeaponGrenadeThrows);

void BM_PmWeaponFiringWithGrenades(benchmark::State& state) {
  passes(state, [](int64_t n) { return n % 40 < 3 ? BUTTON_OFFHAND_PRIMARY : BUTTON_ATTACK; });
}
BENCHMARK(BM_PmWeaponFiringWithGrenades);

}  // namespace
BENCHMARK_MAIN();
