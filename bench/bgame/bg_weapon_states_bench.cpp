// Cost of one weapon pass (PM_Weapon) with the weapon modules the game
// installs: a hand that keeps firing (a full auto weapon with the trigger
// held and a 3-round burst weapon pulled again after every burst, refilled
// before the clip runs dry), and a command stream that fires, reloads and
// switches between two weapons (puts away, raises, reloads from empty and
// by the button, a pistol drawn quickly). A 50 ms command each. Items
// processed are hand updates.
// Run a Release build: ./bgame_weapon_states_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "bgame/bg_ammo.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_modules.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "database/db_test_env.h"
#include "weapon_def_builder.h"

namespace {

// Every weapon's view-model table has its idle entry, as loaded weapons
// do, so the player's tables are built once per raise, not every pass.
alignas(8) uint8_t blankAnim[256] = {};
const XAnim* benchAnims[WEAPON_ANIM_COUNT] = {nullptr, reinterpret_cast<const XAnim*>(blankAnim)};

struct BenchWorld {
  std::deque<WeaponDefBuilder> weapons;
  uint32_t fullAuto = 0;
  uint32_t burst = 0;
  uint32_t rifle = 0;
  uint32_t pistol = 0;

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
    a.set<const XAnim* const*>(104, benchAnims);
    fullAuto = BG_SetupWeaponDef(a.def(), nullptr, true);
    WeaponDefBuilder& b = weapons.emplace_back("burst");
    b.burst3().set<int32_t>(1640, 50).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1).set<float>(WEAPON_FIELD_BURST_COOLDOWN,
                                                                                               100.0f);
    b.set<const XAnim* const*>(104, benchAnims);
    burst = BG_SetupWeaponDef(b.def(), nullptr, true);
    // A 6-round rifle: drop 200 (quick 100), raise 300 (first 500), reload
    // 600 with its rounds at 400, empty reload 800. The pistol: drop 200,
    // quick raise 150, reload 500.
    WeaponDefBuilder& r = weapons.emplace_back("rifle");
    r.fullAuto().set<int32_t>(1640, 100).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
    r.set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 6).set<int32_t>(1748, 100);
    r.set<int32_t>(1732, 200).set<int32_t>(1736, 300).set<int32_t>(1756, 500);
    r.set<int32_t>(1676, 600).set<int32_t>(1688, 400).set<int32_t>(1684, 800);
    r.set<const XAnim* const*>(104, benchAnims);
    rifle = BG_SetupWeaponDef(r.def(), nullptr, true);
    WeaponDefBuilder& p = weapons.emplace_back("pistol");
    p.pistol().set<int32_t>(1640, 150).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
    p.set<int32_t>(1732, 200).set<int32_t>(1752, 150).set<int32_t>(1676, 500);
    p.set<const XAnim* const*>(104, benchAnims);
    pistol = BG_SetupWeaponDef(p.def(), nullptr, true);
  }
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

// Argument 1: with the modules' hooks as the game installs them; 0: the
// bare machine, to show what the hooks' checks cost a firing hand.
void installModules(const benchmark::State& state) {
  if (state.range(0)) BG_InstallWeaponModules();
  else BG_SetWeaponStateHooks(nullptr);
}

// pullEvery: the trigger is let go for one command in that many (0: held).
void firing(benchmark::State& state, uint32_t weapon, int32_t pullEvery) {
  installModules(state);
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
BENCHMARK(BM_PmWeaponFullAutoFiring)->ArgName("modules")->Arg(0)->Arg(1);
void BM_PmWeaponBurstFiring(benchmark::State& state) { firing(state, world().burst, 6); }
BENCHMARK(BM_PmWeaponBurstFiring)->ArgName("modules")->Arg(0)->Arg(1);

// A repeating stream of 80 commands: the rifle comes up (0-5), fires until
// its clip is empty and reloads by itself (6-35), fires one more round and
// is reloaded by the button (36-51), the pistol is drawn quickly and fires
// (52-67), and the rifle is raised again (68-79 and the next stream's
// start). Ammunition is topped up once per stream.
void BM_PmWeaponSwitchReloadStream(benchmark::State& state) {
  constexpr int32_t STREAM = 80;
  const BenchWorld& w = world();
  BG_InstallWeaponModules();
  auto ps = std::make_unique<PlayerState>();
  ps->weapon = w.rifle;
  ps->heldWeapons[0] = w.rifle;
  ps->heldWeapons[1] = w.pistol;
  ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  Pmove pm{};
  pm.ps = ps.get();
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.weapon = w.rifle;
  PmoveLocals pml{};
  pml.msec = 50;
  pml.frametime = 0.05f;
  int32_t n = 0;
  int32_t reloads = 0;
  int32_t switches = 0;
  for (auto _ : state) {
    const int32_t step = n++ % STREAM;
    if (step == 0) {
      BG_SetClipAmmoForWeapon(ps.get(), w.rifle, false, 6, 0);
      BG_SetAmmoForWeapon(ps.get(), w.rifle, false, 60);
      BG_SetClipAmmoForWeapon(ps.get(), w.pistol, false, 12, 0);
      BG_SetAmmoForWeapon(ps.get(), w.pistol, false, 36);
    }
    pm.oldcmd = pm.cmd;
    const bool fire = step < 20 || step == 36 || step == 37 || (step >= 58 && step < 66 && (step & 1));
    pm.cmd.buttons = fire ? BUTTON_ATTACK : step == 38 ? BUTTON_RELOAD : 0;
    if (step == 52) pm.cmd.weapon = w.pistol;
    if (step == 68) pm.cmd.weapon = w.rifle;
    const uint32_t before = ps->weaponHands[0].weaponState;
    PM_Weapon(&pm, &pml);
    const uint32_t after = ps->weaponHands[0].weaponState;
    reloads += after != before && (after == WS_RELOADING);
    switches += after != before && (after == WS_DROPPING || after == WS_DROPPING_QUICK);
    benchmark::DoNotOptimize(ps->weaponHands[0].weaponTime);
  }
  state.SetItemsProcessed(state.iterations());
  const double streams = static_cast<double>(state.iterations()) / STREAM;
  state.counters["reloads_per_stream"] = static_cast<double>(reloads) / streams;
  state.counters["switches_per_stream"] = static_cast<double>(switches) / streams;
}
BENCHMARK(BM_PmWeaponSwitchReloadStream);

}  // namespace
BENCHMARK_MAIN();
