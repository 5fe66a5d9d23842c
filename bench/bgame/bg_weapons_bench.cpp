// Weapon definition costs: a number field read through five attachments'
// overrides and without any, a text field rewritten by three, a full name
// with five attachments, a combination found by name list among 63, and a
// name-to-index lookup among 300 definitions that misses the cache.
// Run a Release build: ./bgame_weapons_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <deque>
#include <string>

#include "bgame/bg_weapons.h"
#include "database/db_test_env.h"
#include "weapon_def_builder.h"

namespace {

// The attachments' text operations, the weapons' base text and the timed read must all name this
// same field, or the text benchmark would read a field that nothing rewrites.
constexpr uint32_t RUMBLE_FIELD = 1128;

struct BenchWorld {
  // Growing a deque at its end does not move the elements already in it, so the pointers taken
  // with `get()` and `def()` stay valid while more builders are added. A vector would move them
  // when it reallocates.
  std::deque<AttachmentBuilder> attachments;
  std::deque<WeaponDefBuilder> weapons;
  std::unique_ptr<DbTestZone> zone;
  uint32_t plain = 0;
  uint32_t equipped = 0;

  BenchWorld() {
    ScrTest_StartEngine();
    ScrString_Init();
    Sys_DatabaseCompleted(false);
    DB_InitPools();
    DB_InitZones();
    zone = std::make_unique<DbTestZone>("bench_weapons", DB_ZONE_LEVEL);
    DB_SetLoadMode(DB_ZONE_LOAD_SYNC);
    zone->add(ASSET_TYPE_ATTACHMENT, DB_GetDefaultAssetName(ASSET_TYPE_ATTACHMENT), 0);
    // There is one type for each attachment in index order, so this list and the loop bound of 12
    // must change together.
    const uint32_t types[] = {4, 0, 2, 3, 0, 2, 3, 0, 2, 3, 0, 5};
    for (int i = 0; i < 12; ++i) {
      AttachmentBuilder& a = attachments.emplace_back(("att" + std::to_string(i)).c_str(), types[i]);
      a.scale(WEAPON_FIELD_CLIP_SIZE, 1.1f).setFloat(WEAPON_FIELD_MOVE_SCALE, 0.9f);
      // The operation number cycles through 0, 1 and 2. Among the five equipped attachments, att0
      // and att3 use 0, att1 and att4 use 1, and att2 uses 2; those with 1 carry the two-word
      // text.
      a.textOp(RUMBLE_FIELD, static_cast<uint8_t>(i % 3), i % 3 == 1 ? "heavy light" : "_x");
      for (uint16_t f = 1400; f < 1400 + 4 * 40; f += 4) a.scale(f, 1.01f);  // a realistic list length
      zone->addRecord(ASSET_TYPE_ATTACHMENT, a.get());
    }
    {
      // The inner block ends the exclusive scope as soon as the overrides are applied, before the
      // load mode changes and the weapons are set up.
      DBExclusiveScope exclusive;
      DB_ApplyPendingOverrides(false);
    }
    DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
    BG_ClearWeaponDefs();
    BG_ResetWeaponDefTable(false);
    for (int i = 0; i < 300; ++i) {
      WeaponDefBuilder& w = weapons.emplace_back(("weapon_" + std::to_string(i)).c_str());
      w.fullAuto().text(RUMBLE_FIELD, "rumble_heavy");
      BG_SetupWeaponDef(w.def(), nullptr, true);
    }
    plain = 1;
    // Twelve attachments make 66 possible pairs. The count check stops one short of the maximum,
    // which leaves room for the list of five requested next.
    for (int a = 0; a < 12; ++a)
      for (int b = a + 1; b < 12 && BG_GetAttachmentCombinationCount() < MAX_ATTACHMENT_COMBINATIONS - 1; ++b)
        BG_GetAttachmentCombination(("att" + std::to_string(a) + " att" + std::to_string(b)).c_str(), 0, nullptr);
    const int32_t five = BG_GetAttachmentCombination("att0 att1 att2 att3 att4", 0, nullptr);
    // The first argument is the same index as `plain`, so the two number benchmarks read the same
    // definition and differ by the attachments.
    equipped = BG_MakeWeapon(1, 7, 12, static_cast<uint32_t>(five));
  }
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

void BM_IntFieldNoAttachments(benchmark::State& state) {
  // Fetching the index before the loop builds the world on the first call, which keeps that setup
  // out of the timed iterations.
  const uint32_t weapon = world().plain;
  for (auto _ : state) benchmark::DoNotOptimize(BG_GetWeaponDefIntField(weapon, false, WEAPON_FIELD_CLIP_SIZE));
}
BENCHMARK(BM_IntFieldNoAttachments);

void BM_IntFieldFiveAttachments(benchmark::State& state) {
  const uint32_t weapon = world().equipped;
  for (auto _ : state) benchmark::DoNotOptimize(BG_GetWeaponDefIntField(weapon, false, WEAPON_FIELD_CLIP_SIZE));
}
BENCHMARK(BM_IntFieldFiveAttachments);

void BM_TextFieldFiveAttachments(benchmark::State& state) {
  const uint32_t weapon = world().equipped;
  char text[OVERRIDE_TEXT_SIZE];
  for (auto _ : state) benchmark::DoNotOptimize(BG_GetWeaponDefNameField(weapon, false, RUMBLE_FIELD, text, sizeof(text)));
}
BENCHMARK(BM_TextFieldFiveAttachments);

void BM_FullName(benchmark::State& state) {
  const uint32_t weapon = world().equipped;
  char name[256];
  for (auto _ : state) benchmark::DoNotOptimize(BG_GetWeaponNameComplete(weapon, false, name, sizeof(name)));
}
BENCHMARK(BM_FullName);

void BM_FindCombination(benchmark::State& state) {
  world();
  // The pairs were requested in ascending order, which makes "att3 att9" the 36th (11 + 10 + 9 +
  // 6), while the list of five came last. Alternating them mixes a lookup from mid-table with one
  // from its end.
  const char* lists[] = {"att0 att1 att2 att3 att4", "att3 att9"};
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(BG_FindAttachmentCombination(lists[i++ & 1]));
}
BENCHMARK(BM_FindCombination);

void BM_FindWeaponIndexMissingTheCache(benchmark::State& state) {
  world();
  // The low bit of the counter switches names on each iteration, so no lookup repeats the name
  // just before it.
  const char* names[] = {"weapon_299", "weapon_150"};
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(BG_FindWeaponIndexForName(names[i++ & 1]));
}
BENCHMARK(BM_FindWeaponIndexMissingTheCache);

}  // namespace
BENCHMARK_MAIN();
