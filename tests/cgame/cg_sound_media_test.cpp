// The player and world sound media, the collision sound sets and the
// whiz-by sets: the name patterns and their fallbacks against a lookup
// that tells loaded lists from lists of zones not loaded yet, the mantle
// timing table, and the collision sets built from the physics presets of a
// test-written zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "bgame/bg_helpers.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_sets.h"
#include "core/com_assets.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "sound/frontend/snd_whizby.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "database/ff_test_env.h"
#include "sound/snd_test_requests.h"

namespace {

// The lists the lookup knows: loaded ones, and ones of a zone that is not
// loaded yet (only the waiting lookup finds those).
struct FakeLists {
  struct Entry {
    std::string name;
    bool loaded;
    SoundAliasList list;
    SoundAlias alias;
  };
  std::deque<Entry> entries;
};
FakeLists g_lists;

SoundAliasList* fakeFind(const char* name, uint32_t findFlags, bool* isDefault) {
  if (isDefault) *isDefault = false;
  const bool loadedOnly = (findFlags & SND_FIND_LOADED_ONLY) != 0;
  for (FakeLists::Entry& e : g_lists.entries)
    if (I_stricmp(e.name.c_str(), name) == 0 && (e.loaded || !loadedOnly)) return &e.list;
  return nullptr;
}
constexpr SndAliasListSource FAKE_SOURCE{fakeFind};
constexpr SndAliasListSource DATABASE_SOURCE{DB_FindSoundAliasList};

const SoundAliasList* list(const std::string& name, bool loaded = true) {
  for (FakeLists::Entry& e : g_lists.entries)
    if (e.name == name) return &e.list;
  g_lists.entries.push_back({name, loaded, SoundAliasList{}, SoundAlias{}});
  FakeLists::Entry& e = g_lists.entries.back();
  e.list.name = e.name.c_str();
  e.list.count = 1;
  e.list.head = &e.alias;
  e.alias.aliasName = e.name.c_str();
  return &e.list;
}
std::string nameOf(const SoundAliasList* l) { return l ? l->name : "null"; }

// The mantle timing table, found by name beside the database's tables.
struct TableFixture {
  std::vector<std::string> texts;
  std::vector<StringTableCell> cells;
  StringTable table{"sounddata/mantle_timing.csv", 2, 0, nullptr};
};
TableFixture g_table;
bool g_haveTable;
ComAssetHooks g_databaseAssets;
const StringTable* findTable(const char* name) {
  if (g_haveTable && name && std::string(name) == g_table.table.name) return &g_table.table;
  return g_databaseAssets.findStringTable ? g_databaseAssets.findStringTable(name) : nullptr;
}
void setMantleRows(int32_t rows) {
  g_table.texts.clear();
  for (int32_t r = 0; r < rows; ++r) {
    g_table.texts.push_back(std::to_string(0.25 * (r + 1)));
    g_table.texts.push_back("mantle_" + std::to_string(r));
  }
  g_table.cells.clear();
  for (const std::string& t : g_table.texts)
    g_table.cells.push_back(StringTableCell{t.c_str(), StringTable_HashString(t.c_str()), {}});
  g_table.table.rowCount = rows;
  g_table.table.values = g_table.cells.data();
  g_haveTable = true;
}

class SoundMedia : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    g_lists.entries.clear();
    SND_SetAliasListSource(&FAKE_SOURCE);
    SND_StandInResetClientState();
    g_databaseAssets = Com_GetAssetHooks();
    ComAssetHooks assets = g_databaseAssets;
    assets.findStringTable = findTable;
    Com_SetAssetHooks(assets);
    g_haveTable = false;
  }
  void TearDown() override {
    Com_SetAssetHooks(g_databaseAssets);
    CG_ClearSoundMedia();
    SND_SetAliasListSource(&DATABASE_SOURCE);
    SND_StandInResetClientState();
    g_lists.entries.clear();
    FFTest::TearDown();
  }
};

constexpr int32_t CONCRETE = 5;
constexpr int32_t DIRT = 6;
static_assert(CG_SOUND_SURFACES == SURF_TYPE_COUNT);

TEST_F(SoundMedia, PerSurfaceEntriesTakeTheirLoadedListElseTheDefault) {
  ASSERT_STREQ(BG_GetSurfaceTypeName(CONCRETE), "concrete");
  ASSERT_STREQ(BG_GetSurfaceTypeName(DIRT), "dirt");
  list("step_run_concrete");
  list("step_run_default");
  // A list of a zone still to load is not taken, though it would be later.
  list("step_run_dirt", false);
  // Without its "_default" list a table has nothing but its own names.
  list("step_walk_concrete");
  // The player's feet: right and left with their own defaults.
  list("step_run_plr_concrete_r");
  list("step_run_plr_default_l");
  StandInRecorder& snd = SND_StandInRecorder();
  snd.clear();
  snd.enable(true);
  CG_RegisterSoundMedia();
  snd.enable(false);
  const CgSoundMedia* m = CG_GetSoundMedia();
  for (int32_t s = 0; s < CG_SOUND_SURFACES; ++s) {
    EXPECT_EQ(nameOf(m->actorSteps[1][s]), s == CONCRETE ? "step_run_concrete" : "step_run_default") << s;
    EXPECT_EQ(nameOf(m->actorSteps[2][s]), s == CONCRETE ? "step_walk_concrete" : "null") << s;
    EXPECT_EQ(nameOf(m->playerFootSteps[1][0][s]), s == CONCRETE ? "step_run_plr_concrete_r" : "null") << s;
    EXPECT_EQ(nameOf(m->playerFootSteps[1][1][s]), "step_run_plr_default_l") << s;
  }
  // The whiz-by counts go to the sound system, and the movement state's
  // reset ends the registration.
  const std::vector<std::string> lines = snd.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "SND_SetWhizbyTableSizes 0 0 0");
  EXPECT_EQ(lines[lines.size() - 2], "SND_ResetWhizbyTables");
  EXPECT_EQ(lines.back(), "SND_ResetMovementSounds");
}

TEST_F(SoundMedia, FleshVariantsFallBackAlongPlayerFatalAndBase) {
  struct Case {
    std::vector<std::string> lists;  // suffixes after "bullet_small_flesh"
    // player, player head, player fatal, player fatal head, NPC, NPC fatal head
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{""}, {"", "", "", "", "", ""}},
      {{"", "_fatal_plr"}, {"", "", "_fatal_plr", "_fatal_plr", "", ""}},
      {{"", "_plr", "_fatal_head_plr"}, {"_plr", "_plr", "_plr", "_fatal_head_plr", "", ""}},
      {{"", "_npc"}, {"", "", "", "", "_npc", "_npc"}},
      {{"_plr", "_head_plr", "_fatal_head_npc"}, {"_plr", "_head_plr", "_plr", "_plr", "null", "_fatal_head_npc"}},
      {{}, {"null", "null", "null", "null", "null", "null"}},
  };
  for (const Case& c : cases) {
    g_lists.entries.clear();
    for (const std::string& suffix : c.lists) list("bullet_small_flesh" + suffix);
    CgFleshSounds out{};
    CG_ResolveFleshSounds("bullet_small", &out);
    const SoundAliasList* got[] = {out.player, out.playerHead, out.playerFatal, out.playerFatalHead, out.npc,
                                   out.npcFatalHead};
    for (size_t i = 0; i < 6; ++i) {
      const std::string want = c.expected[i] == "null" ? "null" : "bullet_small_flesh" + c.expected[i];
      EXPECT_EQ(nameOf(got[i]), want) << c.lists.size() << " output " << i;
    }
  }
  // The registration keeps the six of "bullet_small" and the NPC one of
  // "bullet_explode".
  g_lists.entries.clear();
  list("bullet_small_flesh");
  list("bullet_explode_flesh_npc");
  CG_RegisterSoundMedia();
  EXPECT_EQ(nameOf(CG_GetSoundMedia()->bulletFlesh[0].playerFatalHead), "bullet_small_flesh");
  EXPECT_EQ(nameOf(CG_GetSoundMedia()->bulletExplodeNpc), "bullet_explode_flesh_npc");
}

TEST_F(SoundMedia, MantleTimingTakesAtMost15RowsAndClearsTheRest) {
  struct Case {
    int32_t rows;
    int32_t filled;
  };
  // A long table, then a short one after it: rows past the table read as
  // nothing.
  const Case cases[] = {{20, 15}, {3, 3}, {0, 0}};
  for (int32_t r = 0; r < 20; ++r) list("mantle_" + std::to_string(r));
  for (const Case& c : cases) {
    setMantleRows(c.rows);
    CG_LoadMantleTiming();
    for (int32_t row = -1; row <= 16; ++row) {
      const bool filled = row >= 0 && row < c.filled;
      EXPECT_EQ(nameOf(CG_GetMantleTimingAlias(row)), filled ? "mantle_" + std::to_string(row) : "null")
          << c.rows << " row " << row;
      EXPECT_FLOAT_EQ(CG_GetMantleTimingTime(row), filled ? 0.25f * float(row + 1) : 0.0f) << c.rows << " " << row;
    }
  }
  // Without the table every row is empty.
  g_haveTable = false;
  CG_LoadMantleTiming();
  EXPECT_EQ(CG_GetMantleTimingAlias(0), nullptr);
}

TEST_F(SoundMedia, WhizbyBandsTakeStereoOrSplitVariantsUpToTheFirstGap) {
  struct Case {
    std::vector<std::string> lists;
    int32_t count;
    std::vector<std::pair<std::string, std::string>> variants;  // left, right
  };
  const Case cases[] = {
      {{"wb_00_LR", "wb_01_L", "wb_01_R"}, 2, {{"wb_00_LR", "null"}, {"wb_01_L", "wb_01_R"}}},
      {{"wb_00_LR", "wb_02_LR"}, 1, {{"wb_00_LR", "null"}}},
      {{"wb_00_L"}, 1, {{"wb_00_L", "null"}}},
      {{"wb", "whizby"}, 1, {{"wb", "null"}}},
      {{"whizby"}, 1, {{"whizby", "null"}}},
      {{}, 0, {}},
  };
  for (const Case& c : cases) {
    g_lists.entries.clear();
    for (const std::string& name : c.lists) list(name);
    const SoundAliasList* left[CG_WHIZBY_VARIANTS] = {};
    const SoundAliasList* right[CG_WHIZBY_VARIANTS] = {};
    int32_t count = -1;
    CG_RegisterWhizbySet("wb", left, right, &count);
    EXPECT_EQ(count, c.count) << c.lists.size();
    for (size_t i = 0; i < c.variants.size(); ++i) {
      EXPECT_EQ(nameOf(left[i]), c.variants[i].first) << i;
      EXPECT_EQ(nameOf(right[i]), c.variants[i].second) << i;
    }
  }
  // Variant 100 on has three digits; a variant's "_R" may come from a zone
  // still loading, its "_L" may not.
  g_lists.entries.clear();
  for (int32_t i = 0; i <= 100; ++i) list("wb_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "_LR");
  const SoundAliasList* left[CG_WHIZBY_VARIANTS] = {};
  const SoundAliasList* right[CG_WHIZBY_VARIANTS] = {};
  int32_t count = 0;
  CG_RegisterWhizbySet("wb", left, right, &count);
  EXPECT_EQ(count, 101);
  EXPECT_EQ(nameOf(left[100]), "wb_100_LR");
  g_lists.entries.clear();
  list("wb_00_L");
  list("wb_00_R", false);
  list("wb_01_L", false);
  CG_RegisterWhizbySet("wb", left, right, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(nameOf(right[0]), "wb_00_R");

  // The three bands' counts go to the sound system, which starts its choice
  // anew.
  g_lists.entries.clear();
  list("whizby_near_00_LR");
  list("whizby_near_01_L");
  list("whizby_near_01_R");
  list("whizby");
  // A band of the same size half dealt out: only the reset deals it anew.
  SND_SetWhizbyTableSizes(2, 0, 0);
  ASSERT_GE(SND_DrawWhizbyEntry(0), 0);
  ASSERT_EQ(SND_GetWhizbyParams().tableRemaining[0], 1);
  CG_RegisterWhizbySets();
  const SndWhizbySettings s = SND_GetWhizbySettings();
  EXPECT_EQ(s.counts[0], 2);
  EXPECT_EQ(s.counts[1], 1);
  EXPECT_EQ(s.counts[2], 1);
  EXPECT_EQ(SND_GetWhizbyParams().tableRemaining[0], 2);
  EXPECT_EQ(nameOf(CG_GetWhizbyBand(2)->left[0]), "whizby");
  EXPECT_EQ(CG_GetWhizbyBand(3), nullptr);
}

// Presets of a test-written zone: two name one set in two letter cases,
// one names none, one has its per-surface flag clear.
struct PresetSpec {
  const char* name;
  const char* set;
  bool perSurface;
  float speedMin;
};

TEST_F(SoundMedia, CollisionSetsAreSharedByNameAndTakeTheFirstPresetsScale) {
  const PresetSpec specs[] = {
      {"p_crate", "Wood_Set", true, 10.0f},
      {"p_box", "wood_set", true, 20.0f},
      {"p_plain", "", true, 30.0f},
      {"p_flat", "metal_set", false, 40.0f},
  };
  FFZone z("cg_presets");
  for (const PresetSpec& p : specs) {
    PhysPreset* preset = z.make<PhysPreset>();
    preset->name = z.keep(p.name);
    preset->sndAliasPrefix = z.keep(p.set);
    preset->type = 77;
    preset->sndSpeedMin = p.speedMin;
    preset->sndSpeedMax = p.speedMin * 2;
    preset->sndVolumeMax = 1.0f;
    preset->perSurfaceSndAlias = p.perSurface ? 1 : 0;
    z.addAsset(ASSET_TYPE_PHYSPRESET, preset);
  }
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "cg_presets");
  ASSERT_FALSE(r.failed) << r.error;
  list("wood_set_default");
  list("wood_set_concrete");
  list("metal_set_default");
  list("metal_set_concrete");
  list("collision_default");

  CG_RegisterCollisionSounds();
  EXPECT_EQ(CG_GetCollisionSoundSetCount(), 3);
  std::map<std::string, const PhysPreset*> presets;
  std::vector<std::string> order;  // the order the registration met them
  XAssetHeader headers[8];
  const int32_t n = DB_GetAllAssetsOfType(ASSET_TYPE_PHYSPRESET, headers);
  ASSERT_EQ(n, 4);
  for (int32_t i = 0; i < n; ++i) {
    const auto* p = static_cast<const PhysPreset*>(headers[i].data);
    presets[p->name] = p;
    order.emplace_back(p->name);
  }
  const PhysPreset* crate = presets["p_crate"];
  const PhysPreset* box = presets["p_box"];
  EXPECT_EQ(crate->type, box->type) << "one set for both letter cases";
  const bool crateFirst = std::find(order.begin(), order.end(), "p_crate") <
                          std::find(order.begin(), order.end(), "p_box");
  const CgCollisionSoundSet* wood = CG_GetCollisionSoundSet(crate->type);
  ASSERT_NE(wood, nullptr);
  EXPECT_EQ(wood->speedMin, crateFirst ? 10.0f : 20.0f) << "the first preset's scale";
  for (int32_t s = 0; s < CG_COLLISION_SURFACES; ++s)
    EXPECT_EQ(nameOf(wood->aliases[s]), s == CONCRETE ? "wood_set_concrete" : "wood_set_default") << s;

  const CgCollisionSoundSet* plain = CG_GetCollisionSoundSet(presets["p_plain"]->type);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->speedMin, 30.0f);
  const CgCollisionSoundSet* flat = CG_GetCollisionSoundSet(presets["p_flat"]->type);
  ASSERT_NE(flat, nullptr);
  EXPECT_NE(flat, plain);
  EXPECT_NE(flat, wood);
  for (int32_t s = 0; s < CG_COLLISION_SURFACES; ++s) {
    EXPECT_EQ(nameOf(plain->aliases[s]), "collision_default") << s;
    EXPECT_EQ(nameOf(flat->aliases[s]), "metal_set_default") << "the flag is clear: " << s;
  }
  // The sets are numbered in the order their names were first met.
  std::vector<int32_t> indexes;
  for (const std::string& name : order) indexes.push_back(presets[name]->type);
  int32_t next = 0;
  for (int32_t k : indexes) {
    EXPECT_LE(k, next);
    if (k == next) ++next;
  }

  // An impact on the first set's concrete at its minimum speed plays at
  // the bottom of its scale.
  const float origin[3] = {1, 2, 3};
  CG_ScaleSpeedSound(0, origin, uint32_t(crate->type), wood->speedMin, CONCRETE);
  const std::vector<SndSpeedSoundRequest> queued = SND_StandInSpeedSounds();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(nameOf(queued[0].list), "wood_set_concrete");
  EXPECT_FLOAT_EQ(queued[0].volume, 0.0f);
}

}  // namespace

namespace {

TEST_F(SoundMedia, TheMeleeSoundOfDynamicEntitiesIsTheMapsMeleeHitOther) {
  EXPECT_EQ(cgMeleeDynEntSound, nullptr) << "no map registered yet";
  const SoundAliasList* other = list("melee_hit_other");
  list("melee_hit");
  CG_RegisterSoundMedia();
  EXPECT_EQ(cgMeleeDynEntSound, other);
  EXPECT_EQ(CG_GetSoundMedia()->melee[CG_MELEE_HIT_OTHER], other);
  CG_ClearSoundMedia();
  EXPECT_EQ(cgMeleeDynEntSound, nullptr);
  // A map without it has none.
  g_lists.entries.clear();
  CG_RegisterSoundMedia();
  EXPECT_EQ(cgMeleeDynEntSound, nullptr);
}

}  // namespace
