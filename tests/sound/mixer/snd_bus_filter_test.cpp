// The bus filters: the filter presets read from "filter_names" of the sound
// defaults table, pain vision, and the EQ assembled for each voice.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/com_assets.h"
#include "core/stringtable.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "sound/frontend/snd_frontend.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_volume.h"
#include "sound/mixer/snd_bus_filter.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A string table in memory, six columns.
struct Table {
  // The cells point into these strings, and the table points into the cells, so all three have to
  // live together and stay unmoved while the table is in use.
  std::vector<std::string> texts;
  std::vector<StringTableCell> cells;
  StringTable table{};
  explicit Table(const Rows& rows) {
    constexpr int32_t COLUMNS = 6;
    // Rows are padded with empty strings and cut at six columns, so {"filter_names"} gives one
    // keyword and five empty cells and the cell count stays rows x 6.
    for (const auto& r : rows)
      for (int32_t c = 0; c < COLUMNS; ++c) texts.push_back(c < int32_t(r.size()) ? r[size_t(c)] : "");
    // Runs only after texts is complete: a later push_back could reallocate the vector and leave
    // the c_str() pointers dangling.
    for (const std::string& t : texts) cells.push_back(StringTableCell{t.c_str(), StringTable_HashString(t.c_str()), {}});
    table = StringTable{SND_DEFAULTS_TABLE, COLUMNS, int32_t(rows.size()), cells.data()};
  }
};

// The table the asset hooks hand out. The hooks are lambdas without captures, so they reach it
// through this variable; null plays the part of a missing table, for which isStringTableDefault
// answers true.
const StringTable* g_table;

// Each test starts with three buses, whose indices the tests use as plain numbers: default 0,
// music 1, weapon 2.
class SoundBusFilters : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the critical sections come before the main
  // thread's set-up.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    SND_StartFrontEndForTest();
    SND_LoadDspBusTable("name,voice limit,policy\ndefault,unlimited,\nmusic,4,\nweapon,unlimited,\n", "buses.csv");
    ComAssetHooks hooks{};
    // The asked-for name is ignored: any lookup gets the current g_table.
    hooks.findStringTable = [](const char*) { return g_table; };
    hooks.isStringTableDefault = [](const char*) { return g_table == nullptr; };
    Com_SetAssetHooks(hooks);
  }
  void TearDown() override {
    // table_ is destroyed after TearDown, so the pointer is dropped first. The filters are then
    // set up again without table or hooks while the front end is still running, which keeps one
    // test's presets out of the next.
    g_table = nullptr;
    Com_SetAssetHooks(ComAssetHooks{});
    SND_InitBusFilters();
    SND_ShutdownFrontEnd();
  }
  // Loads the presets from the rows.
  void load(const Rows& rows) {
    // Replaces the rows of an earlier load() in the same test. g_table must be moved to the new
    // table before SND_InitBusFilters reads it.
    table_ = std::make_unique<Table>(rows);
    g_table = &table_->table;
    SND_InitBusFilters();
  }
  // Looks the preset up on each call, so after another load() it shows the new entries.
  const SndFilterPreset& pain() { return *SND_GetFilterPreset(SND_FILTER_PRESET_PAIN_VISION); }
  const SndFilterPreset& mute() { return *SND_GetFilterPreset(SND_FILTER_PRESET_MUTE_DEVICE); }
  std::unique_ptr<Table> table_;
};

// Also requires enabled to be 1, so a band with the right numbers that is switched off still
// fails.
void expectBand(const SndEqBand& b, uint32_t type, float gain, float frequency, float q, const std::string& what) {
  EXPECT_EQ(b.type, type) << what;
  EXPECT_FLOAT_EQ(b.gain, gain) << what;
  EXPECT_FLOAT_EQ(b.frequency, frequency) << what;
  EXPECT_FLOAT_EQ(b.q, q) << what;
  EXPECT_EQ(b.enabled, 1) << what;
}

TEST_F(SoundBusFilters, EverySectionKeywordEndsAPresetsRows) {
  // Each keyword is put between two mute_device rows. If it ends the section, only the music row
  // (bus 1) is kept; if it were skipped, the weapon row would make the count 2. A second
  // "filter_names" ends the section too.
  const char* keywords[] = {"filter_names",    "zone_names",        "reverb_names", "occlusion_names",
                            "whizby_name",     "mix_names",         "timescale_names", "dynamic_ambience_names",
                            "dynamic_component", "adsr_name",       "adsr_zone_player", "adsr_zone_npc",
                            "healthfx_params", "END_OF_FILE"};
  for (const char* k : keywords) {
    load({{"filter_names"},
          {"mute_device", "music", "lowpass", "900", "0", "1"},
          {k},
          {"mute_device", "weapon", "lowpass", "400", "0", "1"}});
    ASSERT_EQ(mute().count, 1u) << k;
    EXPECT_EQ(mute().bus[0], 1) << k;
  }
  load({{"filter_names"},
        {"mute_device", "music", "lowpass", "900", "0", "1"},
        {"not_a_section"},
        {"mute_device", "weapon", "lowpass", "400", "0", "1"}});
  EXPECT_EQ(mute().count, 2u) << "any other first column is only skipped";
}

TEST_F(SoundBusFilters, RowsFillBandBWithTypeFrequencyGainAndQ) {
  // Columns are preset, bus, type, frequency, gain, Q, so frequency comes before gain here but
  // after it in a band. "HighShelf" is accepted in mixed case, while the preset name "PainVision"
  // is not taken for "painvision".
  load({{"filter_names"},
        {"painvision", "weapon", "HighShelf", "3000", "-12", "0.7"},
        {"painvision", "", "lowpass", "100", "0", "1"},
        {"painvision", "nobus", "lowpass", "100", "0", "1"},
        {"PainVision", "music", "lowpass", "100", "0", "1"},
        {"painvision", "music", "wobble", "500", "3", "2"},
        {"mute_device", "default", "bell", "800", "-6", "1"}});
  ASSERT_EQ(pain().count, 2u) << "empty and unknown buses and another name's rows are left out";
  EXPECT_EQ(pain().bus[0], 2);
  expectBand(pain().bandB[0], SND_FILTER_HIGHSHELF, -12.0f, 3000.0f, 0.7f, "first row");
  EXPECT_EQ(pain().bandA[0].enabled, 0) << "table entries have no band A";
  // The second kept entry is the "wobble" row: an unknown bus drops a row, an unknown type does
  // not.
  EXPECT_EQ(pain().bus[1], 1);
  EXPECT_EQ(pain().bandB[1].type, uint32_t(SND_FILTER_TYPE_UNKNOWN)) << "an unknown type passes the signal";
  ASSERT_EQ(mute().count, 1u);
  expectBand(mute().bandB[0], SND_FILTER_BELL, -6.0f, 800.0f, 1.0f, "mute device");
}

TEST_F(SoundBusFilters, AllIsABusOnlyInTheFirstRowAndANinthRowIsIgnored) {
  Rows rows{{"filter_names"}, {"painvision", "all", "lowpass", "1000", "0", "1"},
            {"painvision", "all", "lowpass", "2000", "0", "1"}};
  // Frequencies run from 100 to 800. The first "all" takes entry 0 and the second is dropped, so
  // music row n sits in entry n and entry 7 holds 700.
  for (int i = 0; i < 8; ++i) rows.push_back({"painvision", "music", "bell", std::to_string(100 * (i + 1)), "1", "1"});
  load(rows);
  ASSERT_EQ(pain().count, 8u) << "one 'all', then seven of the eight music rows";
  EXPECT_EQ(pain().bus[0], SND_FILTER_PRESET_ALL_BUSES);
  for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(pain().bus[i], 1) << i;
  EXPECT_FLOAT_EQ(pain().bandB[7].frequency, 700.0f) << "the eighth music row is the ninth entry: ignored";
}

TEST_F(SoundBusFilters, WithoutPainVisionRowsTheBuiltInFilterStandsOnTheDefaultBus) {
  // The section exists but has no painvision row. The built-in filter then fills both bands on bus
  // 0, unlike table entries, which fill band B alone.
  load({{"filter_names"}, {"mute_device", "music", "lowpass", "900", "0", "1"}, {"END_OF_FILE"}});
  ASSERT_EQ(pain().count, 1u);
  EXPECT_EQ(pain().bus[0], 0);
  expectBand(pain().bandA[0], SND_FILTER_HIGHSHELF, -12.0f, 2800.0f, 1.0f, "built-in band A");
  expectBand(pain().bandB[0], SND_FILTER_LOWSHELF, -6.0f, 1000.0f, 1.0f, "built-in band B");

  load({{"filter_names"}, {"painvision", "music", "lowpass", "900", "0", "1"}});
  EXPECT_EQ(mute().count, 0u) << "no mute-device rows: no mute filter";

  // Without the section keyword not even the built-in pain filter is set, and painvision rows
  // under another section do not count.
  struct Case {
    const char* what;
    Rows rows;
  } empty[] = {{"no filter_names section", {{"zone_names"}, {"painvision", "music", "lowpass", "9", "0", "1"}}},
               {"no rows", {}}};
  for (const Case& c : empty) {
    load(c.rows);
    EXPECT_EQ(pain().count, 0u) << c.what;
    EXPECT_EQ(mute().count, 0u) << c.what;
  }
  g_table = nullptr;
  SND_InitBusFilters();
  EXPECT_EQ(pain().count, 0u) << "no table";
}

TEST_F(SoundBusFilters, GatesKeepStageBandsOnlyWithOcclusionAndEq) {
  load({{"filter_names"}, {"mute_device", "music", "lowpass", "900", "0", "1"}});
  // The arguments are bus, path, stage, type, gain, frequency, Q. With slot = path x 2 + stage,
  // these four calls fill slots 0, 2, 1 and 3 of the music bus.
  SND_SetBusFilterBand(1, 0, 0, SND_FILTER_LOWPASS, 0.0f, 2000.0f, 1.0f);
  SND_SetBusFilterBand(1, 1, 0, SND_FILTER_LOWPASS, 0.0f, 3000.0f, 1.0f);
  SND_SetBusFilterBand(1, 0, 1, SND_FILTER_BELL, 3.0f, 500.0f, 1.0f);
  SND_SetBusFilterBand(1, 1, 1, SND_FILTER_BELL, -3.0f, 600.0f, 1.0f);
  SND_SetEqLerp(0.25f);
  struct Case {
    float occlusion;
    bool eq;
    // Indexed by slot: occlusion above 0 lets stage 0 through (slots 0 and 2), the EQ flag stage 1
    // (slots 1 and 3). The weights are filled in either way.
    uint8_t enabled[4];
  } cases[] = {{0.0f, false, {0, 0, 0, 0}}, {0.5f, false, {1, 0, 1, 0}}, {0.0f, true, {0, 1, 0, 1}},
               {0.5f, true, {1, 1, 1, 1}}};
  for (const Case& c : cases) {
    SndEqParams eq{};
    SND_BuildVoiceFilters(1, c.occlusion, c.eq, 0.0f, 1234.0f, &eq);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(eq.bands[b].enabled, c.enabled[b]) << c.occlusion << c.eq << b;
    EXPECT_FLOAT_EQ(eq.stageWeight[0], c.occlusion);
    EXPECT_FLOAT_EQ(eq.stageWeight[1], 0.25f);
    EXPECT_FLOAT_EQ(eq.lowpassCutoff, 1234.0f);
  }
  // The mute preset's band B lands in stage 1 of path B even without EQ.
  SndEqParams eq{};
  // A mute amount of 0.75 leaves path A of stage 1 the weight 1 - 0.75 = 0.25, the same figure as
  // the EQ lerp set above.
  SND_BuildVoiceFilters(1, 0.0f, false, 0.75f, 0.0f, &eq);
  expectBand(eq.bands[3], SND_FILTER_LOWPASS, 0.0f, 900.0f, 1.0f, "mute band");
  EXPECT_FLOAT_EQ(eq.stageWeight[1], 0.25f);
  EXPECT_FLOAT_EQ(eq.stageWeight[0], 0.0f) << "no band A: stage 0 keeps the occlusion weight";
  SND_BuildVoiceFilters(2, 0.0f, false, 0.75f, 0.0f, &eq);
  EXPECT_EQ(eq.bands[3].enabled, 0) << "an entry of another bus does not apply";
  // The lerp is held in 0 to 1. NaN fails the comparison w > 1.0f, so like -1 it is expected as 0.
  for (float w : {NAN, -1.0f, 2.0f}) {
    SND_SetEqLerp(w);
    SND_BuildVoiceFilters(1, 0.0f, true, 0.0f, 0.0f, &eq);
    EXPECT_FLOAT_EQ(eq.stageWeight[1], w > 1.0f ? 1.0f : 0.0f) << w;
  }
  SND_DisableAllBusFilterBands();
  SND_BuildVoiceFilters(1, 0.5f, true, 0.0f, 0.0f, &eq);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(eq.bands[b].enabled, 0) << b;
}

TEST_F(SoundBusFilters, PainVisionFadesInItsBandsAndOverridesTheMuteFilter) {
  load({{"filter_names"},
        {"painvision", "default", "highshelf", "3000", "-12", "1"},
        {"mute_device", "all", "lowpass", "900", "0", "1"}});
  // Bus 0 gets a band of its own in slot 1 (path A, stage 1), and a lerp of 1 gives that path the
  // whole weight, so any drop in the weight below comes from pain vision.
  SND_SetBusFilterBand(0, 0, 1, SND_FILTER_BELL, 3.0f, 500.0f, 1.0f);
  SND_SetEqLerp(1.0f);
  EXPECT_FALSE(SND_IsPainVisionBus(0));
  SND_PainVisionEqOn();
  // The flag is up as soon as the effect is switched on, before an update has moved the amount.
  EXPECT_TRUE(SND_IsPainVisionBus(0));
  EXPECT_FALSE(SND_IsPainVisionBus(1));
  // A step of 250 moves the amount by 0.5, so the full way takes 500.
  SND_UpdatePainVisionEq(250);
  EXPECT_NEAR(SND_GetPainVisionAmount(), 0.5f, 1e-5f);

  SndEqParams eq{};
  // Bus 0 has both a pain entry and, through "all", a mute entry. The pain band wins slot 3 and
  // sets the weight 1 - 0.5 = 0.5; the mute amount 0.9 would have given 0.1, as on bus 1 below.
  SND_BuildVoiceFilters(0, 0.0f, true, 0.9f, 0.0f, &eq);
  expectBand(eq.bands[3], SND_FILTER_HIGHSHELF, -12.0f, 3000.0f, 1.0f, "half way: the pain band, not the mute one");
  EXPECT_NEAR(eq.stageWeight[1], 0.5f, 1e-5f);
  SND_BuildVoiceFilters(1, 0.0f, true, 0.9f, 0.0f, &eq);
  expectBand(eq.bands[3], SND_FILTER_LOWPASS, 0.0f, 900.0f, 1.0f, "another bus keeps its mute filter");
  EXPECT_NEAR(eq.stageWeight[1], 0.1f, 1e-5f);

  // 250 + 300 passes 500, and the amount stops at 1.
  SND_UpdatePainVisionEq(300);
  SND_BuildVoiceFilters(0, 0.0f, true, 0.0f, 0.0f, &eq);
  EXPECT_EQ(eq.stageWeight[1], 0.0f) << "full amount: the bus's own EQ band is faded out";
  expectBand(eq.bands[1], SND_FILTER_BELL, 3.0f, 500.0f, 1.0f, "path A keeps the bus band");

  SND_PainVisionEqOff();
  // Falls at the same speed: 1 to 0.5 here, then the step of 300 stops at 0 instead of going below
  // it.
  SND_UpdatePainVisionEq(250);
  EXPECT_TRUE(SND_IsPainVisionBus(0)) << "the flags stay while the amount falls";
  SND_UpdatePainVisionEq(300);
  EXPECT_EQ(SND_GetPainVisionAmount(), 0.0f);
  EXPECT_FALSE(SND_IsPainVisionBus(0)) << "cleared once amount and goal are 0";
}

TEST_F(SoundBusFilters, TheBuiltInPainFilterFadesBothStagesAndAllFlagsEveryBus) {
  // The keyword alone, without rows, is enough to bring in the built-in pain filter.
  load({{"filter_names"}});
  SND_PainVisionEqOn();
  SND_UpdatePainVisionEq(600);
  SndEqParams eq{};
  SND_BuildVoiceFilters(0, 0.0f, false, 0.0f, 0.0f, &eq);
  // Bands A and B land in slots 2 and 3, which are path B of stages 0 and 1. Both weights are 0 at
  // full amount, so only path B is heard in each stage.
  expectBand(eq.bands[2], SND_FILTER_HIGHSHELF, -12.0f, 2800.0f, 1.0f, "band A, active without occlusion");
  expectBand(eq.bands[3], SND_FILTER_LOWSHELF, -6.0f, 1000.0f, 1.0f, "band B");
  EXPECT_EQ(eq.stageWeight[0], 0.0f);
  EXPECT_EQ(eq.stageWeight[1], 0.0f);

  load({{"filter_names"}, {"painvision", "all", "lowpass", "900", "0", "1"}});
  SND_PainVisionEqOn();
  for (int32_t bus = 0; bus < 3; ++bus) EXPECT_TRUE(SND_IsPainVisionBus(bus)) << bus;
  EXPECT_FALSE(SND_IsPainVisionBus(3)) << "only buses that exist";
}

TEST_F(SoundBusFilters, BandsOutsideTheTableAreRefused) {
  load({});
  const SndBusFilters* f = SND_GetBusFilters();
  // Bus, path and stage are each checked on their own. {0, 0, 2} would compute slot 2, a valid
  // slot of another path, so a check of the slot alone would let it overwrite that band.
  const int32_t outside[][3] = {{-1, 0, 0}, {32, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, -1, 1}};
  for (const auto& a : outside) {
    SND_SetBusFilterBand(a[0], a[1], a[2], SND_FILTER_BELL, 1.0f, 100.0f, 1.0f);
    SND_DisableBusFilterBand(a[0], a[1], a[2]);
  }
  // The sweep covers every bus, so a write that landed on a neighbour would show as well; 20000 is
  // the frequency of an untouched band.
  for (const auto& bus : f->bands)
    for (const SndEqBand& b : bus) {
      EXPECT_EQ(b.enabled, 0);
      EXPECT_EQ(b.frequency, 20000.0f);
    }
  // The highest valid indices: bus 31 and slot 1 x 2 + 1 = 3. The bus need not be in the loaded
  // bus table, and f, fetched earlier, shows the change.
  SND_SetBusFilterBand(31, 1, 1, SND_FILTER_BELL, 1.0f, 100.0f, 1.0f);
  EXPECT_EQ(f->bands[31][3].enabled, 1) << "slot = path x 2 + stage";
}

}  // namespace
