// Costs of the per-shot weapon queries: the hip spread and the shot kick of
// a weapon whose five attachments all scale those fields (each with a list
// of 40 other overrides), the same without attachments, and a 50 ms step of
// the kick springs.
// Run a Release build: ./bgame_weapon_combat_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <string>

#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapons.h"
#include "database/db_test_env.h"
#include "weapon_def_builder.h"

namespace {

// Times weapon queries on one rifle in two forms: plain, and equipped with five attachments that
// scale its spread and kick fields. The constructor adds the attachments and applies the pending
// overrides before it names them in the combination behind equipped. The benchmarks reach world()
// before their loops start, so the first call's setup isn't timed. The kick benchmarks work on
// copies of the shared player state, since each sets its own weapon.
struct BenchWorld {
  // A deque leaves existing elements in place when one is added at the end, so pointers into
  // earlier builders stay valid as the list grows.
  std::deque<AttachmentBuilder> attachments;
  std::deque<WeaponDefBuilder> weapons;
  std::unique_ptr<DbTestZone> zone;
  uint32_t plain = 0;
  uint32_t equipped = 0;
  PlayerState ps{};

  BenchWorld() {
    ScrTest_StartEngine();
    ScrString_Init();
    Sys_DatabaseCompleted(false);
    DB_InitPools();
    DB_InitZones();
    zone = std::make_unique<DbTestZone>("bench_combat", DB_ZONE_LEVEL);
    DB_SetLoadMode(DB_ZONE_LOAD_SYNC);
    zone->add(ASSET_TYPE_ATTACHMENT, DB_GetDefaultAssetName(ASSET_TYPE_ATTACHMENT), 0);
    const uint32_t types[] = {4, 0, 2, 3, 5};
    for (int i = 0; i < 5; ++i) {
      AttachmentBuilder& a = attachments.emplace_back(("att" + std::to_string(i)).c_str(), types[i]);
      for (uint16_t f = 1400; f < 1400 + 4 * 40; f += 4) a.scale(f, 1.01f);
      for (uint16_t f = WEAPON_FIELD_HIP_SPREAD_STAND_MIN; f <= WEAPON_FIELD_HIP_SPREAD_PRONE_MAX; f += 4)
        a.scale(f, 1.05f);
      // The bound is inclusive: offsets 0 to 20 in steps of 4 scale six kick fields, the same six
      // that the rifle below sets to 0.5.
      for (uint16_t f = WEAPON_FIELD_HIP_VIEW_KICK; f <= WEAPON_FIELD_HIP_VIEW_KICK + 20; f += 4) a.scale(f, 0.95f);
      zone->addRecord(ASSET_TYPE_ATTACHMENT, a.get());
    }
    {
      DBExclusiveScope exclusive;
      DB_ApplyPendingOverrides(false);
    }
    DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
    BG_ClearWeaponDefs();
    BG_ResetWeaponDefTable(false);
    WeaponDefBuilder& w = weapons.emplace_back("rifle");
    w.fullAuto();
    for (uint32_t f = WEAPON_FIELD_HIP_SPREAD_STAND_MIN; f <= WEAPON_FIELD_HIP_SPREAD_PRONE_MAX; f += 4) w.set<float>(f, 3.0f);
    for (uint32_t f = WEAPON_FIELD_HIP_VIEW_KICK; f <= WEAPON_FIELD_HIP_VIEW_KICK + 20; f += 4) w.set<float>(f, 0.5f);
    BG_SetupWeaponDef(w.def(), nullptr, true);
    // Written as a constant, as in the BG_MakeWeapon call below: both count on the rifle being the
    // first weapon set up after the table reset. Setting up another before it would break both.
    plain = 1;
    equipped = BG_MakeWeapon(1, 0, 0, static_cast<uint32_t>(
                                          BG_GetAttachmentCombination("att0 att1 att2 att3 att4", 0, nullptr)));
    ps.viewHeightCurrent = 50.0f;
  }
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

void spread(benchmark::State& state, uint32_t weapon) {
  float min, max;
  for (auto _ : state) {
    BG_GetSpreadForWeapon(&world().ps, weapon, &min, &max);
    benchmark::DoNotOptimize(min);
    benchmark::DoNotOptimize(max);
  }
}
void BM_SpreadNoAttachments(benchmark::State& state) { spread(state, world().plain); }
BENCHMARK(BM_SpreadNoAttachments);
void BM_SpreadFiveAttachments(benchmark::State& state) { spread(state, world().equipped); }
BENCHMARK(BM_SpreadFiveAttachments);

void BM_KickFiveAttachments(benchmark::State& state) {
  PlayerState ps = world().ps;
  ps.weapon = world().equipped;
  float gun[2] = {}, angles[3], speeds[2];
  uint32_t seed = 1;
  for (auto _ : state) {
    BG_CalculateWeaponKick(&ps, gun, angles, speeds, &seed, 0);
    benchmark::DoNotOptimize(angles);
  }
}
BENCHMARK(BM_KickFiveAttachments);

void BM_KickSprings50ms(benchmark::State& state) {
  PlayerState ps = world().ps;
  ps.weapon = world().plain;
  const float speeds[2] = {1200.0f, 600.0f};
  for (auto _ : state) {
    // Set again in each pass because the update takes both arrays as writable; every pass then
    // times the same 50 ms step from the same starting kick instead of continuing from the last
    // result.
    float velocity[3] = {300.0f, -200.0f, 100.0f}, angles[3] = {1.0f, -0.5f, 0.25f};
    BG_WeaponKickUpdate(&ps, 50, velocity, angles, speeds);
    benchmark::DoNotOptimize(angles);
  }
}
BENCHMARK(BM_KickSprings50ms);

}  // namespace
BENCHMARK_MAIN();
