// The sound side of the server's commands: the table presets against small
// sound tables, the sound commands' argument rules and clamps, the "sl"
// notices with the co-operative rule, the canonical-string numbers the
// submix and context commands take, and the client audio zones and sound
// contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "cg_servercmds_fixture.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_world.h"
#include "core/com_assets.h"
#include "core/stringtable.h"
#include "database/records/db_records.h"
#include "platform/shim/win32/clock.h"
#include "renderer/r_artzones.h"
#include "renderer/r_artzones_standin.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "sound/snd_test_requests.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// Presents a StringTable over strings it owns. The cells point into rows_, and the table header
// points into name_ and cells_, so an object has to stay where it was built and outlive whoever
// holds the pointer from get().
class TestTable {
 public:
  TestTable(const char* name, Rows rows) : name_(name), rows_(std::move(rows)) {
    // The widest row sets the column count and shorter rows are padded with empty cells. The map's
    // table is 12 columns wide because of its "wz" row, so its one-cell "filter_names" row gets 11
    // empty cells.
    int32_t columns = 0;
    for (const auto& r : rows_) columns = std::max(columns, int32_t(r.size()));
    // Cells are laid out row by row, so the cell at row r and column c has index r * columns + c.
    // The padding keeps that true for rows of unequal length.
    for (const auto& row : rows_)
      for (int32_t c = 0; c < columns; ++c) {
        const char* text = c < int32_t(row.size()) ? row[size_t(c)].c_str() : "";
        cells_.push_back(StringTableCell{text, StringTable_HashString(text), {}});
      }
    // The cell pointer is taken only after the last push_back, because growing the vector may move
    // its storage.
    table_ = StringTable{name_.c_str(), columns, int32_t(rows_.size()), cells_.data()};
  }
  const StringTable* get() const { return &table_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  Rows rows_;
  std::vector<StringTableCell> cells_;
  StringTable table_;
};

// The map's table: every section, with the edge cases of the presets.
const TestTable MAP_TABLE("soundtables/test_map.csv",
                          Rows{
                              {"zone_names", "x"},
                              {"filter_names"},
                              {"#comment"},
                              {"eqa", "weapon", "", "lowpass", "800", "0.5", "0.7"},
                              {"#another"},
                              {"eqa", "voice", "", "highpass", "1200", "2", "3"},
                              {"eqa", "nobus", "", "lowpass", "1", "1", "1"},
                              {"whizby_name"},
                              {"wz", "", "10", "20", "30", "-4", "1", "2", "3", "-0.5", "0.25", "0.5"},
                              {"timescale_names"},
                              {"slow", "weapon", "0.5"},
                              {"slow", "weapon", "0.25"},
                              {"occlusion_names"},
                              {"occ", "weapon", "900", "lowpass", "0.5", "0.6"},
                              {"#stop"},
                              {"occ", "voice", "901", "lowpass", "0.5", "0.6"},
                              {"mix_names"},
                              {"mx", "music", "1.5", "2"},
                              {"mx", "ambient", "-0.2", "0.0004"},
                              {"mx", "nogroup", "0.5", "1"},
                              {"reverb_names"},
                              {"cave", "stonecave", "0.8", "0.3", "1.25"},
                              {"adsr_name"},
                              {"cave", "not_a_reverb_row", "1", "1", "1"},
                              {"healthfx_params"},
                          });
// The default table: a reverb and a time scale only it holds.
const TestTable DEFAULT_TABLE(CG_DEFAULT_SOUND_TABLE, Rows{
                                                          {"reverb_names"},
                                                          {"hall", "bighall", "1", "0.5", "0"},
                                                          {"timescale_names"},
                                                          {"fast", "voice", "2"},
                                                      });

// The preset row stands above its section header here, and the header is the last row. A search
// for "cave" must therefore find an empty section, and the default table, which has no "cave"
// either, cannot supply one.
const TestTable LAST_HEADER_TABLE("soundtables/last.csv", Rows{{"cave", "stonecave", "1", "1", "1"}, {"reverb_names"}});

// Stands in for the asset lookup. Names must match exactly, and a null or unknown name gives
// nullptr.
const StringTable* findTable(const char* name) {
  for (const TestTable* t : {&MAP_TABLE, &DEFAULT_TABLE, &LAST_HEADER_TABLE})
    if (name && t->name() == name) return t->get();
  return nullptr;
}

// The notice hooks are lambdas without captures, so what they record and what they answer has to
// live at namespace scope. SetUp clears all three, which keeps one test's values out of the next.
std::vector<std::string> g_sent;
bool g_coop = false;
bool g_hosting = false;

// Shared ground for the tests below: it swaps in the small tables, fixed names and notice hooks,
// then records what the sound system is asked to do. Whatever SetUp replaces, TearDown has to put
// back, since these settings live outside the fixture.
class SoundCommandTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    // The hooks in place are saved first, and the replacement starts as a copy of them, so only
    // the string table lookup changes and other asset lookups work as before.
    savedAssets_ = Com_GetAssetHooks();
    ComAssetHooks hooks = savedAssets_;
    hooks.findStringTable = findTable;
    Com_SetAssetHooks(hooks);
    SND_StandInResetClientState();
    // Position gives the number used in the expectations: group 0 is "music" and 1 is "ambient",
    // while bus 0 is "weapon" and 1 is "voice". Names such as "nobus" and "nogroup" in the table
    // are deliberately absent.
    SndTest_SetMixNames({"music", "ambient", "group2", "group3"}, {"weapon", "voice"});
    // "Cave" at 1 and "cave" at 3 differ only in letter case, which lets the zone test tell a
    // search that takes the first match from one that takes the last.
    SND_StandInSetAudioZoneNames({"outside", "Cave", "bunker", "cave"});
    // Static, so that the pointer handed over below stays good after SetUp returns.
    static const CgSoundNoticeHooks notices{
        .sendClientCommand = [](int32_t, const char* text) { g_sent.emplace_back(text); },
        .coopSession = [] { return g_coop; },
        .coopHosting = [] { return g_hosting; },
    };
    CG_SetSoundNoticeHooks(&notices);
    CG_InstallSoundHooks();
    // The zone test expects no zone before its first successful command, so a zone set by an
    // earlier test must not remain.
    CG_ResetAudioZone(0);
    g_sent.clear();
    g_coop = g_hosting = false;
    // Recording is switched on last, after the set-up calls, so the recorder starts empty for the
    // test body.
    snd().clear();
    snd().enable(true);
    SndTest_RecordRequests(true);
  }
  void TearDown() override {
    // Recording stops before the rest is undone, so the clean-up calls do not end up in the
    // recorder.
    SndTest_RecordRequests(false);
    snd().enable(false);
    snd().clear();
    CG_RemoveSoundHooks();
    CG_SetSoundNoticeHooks(nullptr);
    SndTest_SetMixNames({}, {});
    SND_StandInSetAudioZoneNames({});
    SND_StandInClearSoundContexts();
    SND_StandInResetClientState();
    // The zone tree a test installs points into that test's local vectors. It is dropped here as
    // well, in case the test left early through a failed ASSERT.
    R_StandInSetWorldArtZones(nullptr);
    Com_SetAssetHooks(savedAssets_);
    ServerCommandTest::TearDown();
  }
  static StandInRecorder& snd() { return SND_StandInRecorder(); }
  // One command: what the sound system was handed.
  static Lines sound(const std::string& line) {
    // Clearing first makes the result hold this one command's calls and nothing from the command
    // before.
    snd().clear();
    run(line);
    return snd().lines();
  }
  ComAssetHooks savedAssets_{};
};

// Compares whole call lists, so a missing, extra or reordered call fails. Presets that reset
// something must show the reset ahead of the rows they apply.
TEST_F(SoundCommandTest, PresetsApplyEveryRowOfTheirSectionInOrder) {
  struct Case {
    const char* line;
    Lines calls;
  };
  // The expectations follow the table's cells. For "eqa" on the weapon bus, the cells 800, 0.5,
  // 0.7 are recorded as 0.5 800 0.7, with lowpass as type 0 and highpass as type 1. A reverb's
  // last cell is in seconds and arrives in milliseconds, so 1.25 becomes 1250. "hall" is missing
  // from the map's table and comes from the default one.
  const Case cases[] = {
      // "#" rows inside the filter section do not end it; a bus that names
      // nothing is passed over
      {"eqtable soundtables/test_map.csv eqa 1",
       {"SND_DisableEqSlotAllBuses 1", "SND_SetEqFilter weapon 1 0 0.5 800 0.7",
        "SND_SetEqFilter voice 1 1 2 1200 3"}},
      // a preset in neither table: only the reset
      {"eqtable soundtables/test_map.csv none 0", {"SND_DisableEqSlotAllBuses 0"}},
      {"reverbtable soundtables/test_map.csv hall 2", {"SND_SetEnvironment 2 bighall 1 0.5 0"}},
      // a section ends at the next known header (the adsr row is not read)
      {"reverbtable soundtables/test_map.csv cave 1", {"SND_SetEnvironment 1 stonecave 0.8 0.3 1250"}},
      // "#" ends the occlusion section even with rows of the preset after it
      {"occlusiontable soundtables/test_map.csv occ",
       {"SND_DisableOcclusion 0", "SND_DisableOcclusion 1", "SND_DisableOcclusion 2", "SND_DisableOcclusion 3",
        "SND_DisableOcclusion 4", "SND_DisableOcclusion 5", "SND_DisableOcclusion 6", "SND_DisableOcclusion 7",
        "SND_DisableOcclusion 8", "SND_DisableOcclusion 9", "SND_DisableOcclusion 10", "SND_DisableOcclusion 11",
        "SND_DisableOcclusion 12", "SND_DisableOcclusion 13", "SND_DisableOcclusion 14", "SND_DisableOcclusion 15",
        "SND_DisableOcclusion 16", "SND_DisableOcclusion 17", "SND_DisableOcclusion 18", "SND_DisableOcclusion 19",
        "SND_DisableOcclusion 20", "SND_DisableOcclusion 21", "SND_DisableOcclusion 22", "SND_DisableOcclusion 23",
        "SND_DisableOcclusion 24", "SND_DisableOcclusion 25", "SND_DisableOcclusion 26", "SND_DisableOcclusion 27",
        "SND_DisableOcclusion 28", "SND_DisableOcclusion 29", "SND_DisableOcclusion 30", "SND_DisableOcclusion 31",
        "SND_SetOcclusionFilter 0 900 0 0.5 0.6"}},
      {"volmodtable a b c d", {}},
      // a header on the last row: an empty section (the row above it is
      // no row of the section)
      {"reverbtable soundtables/last.csv cave 0", {}},
      // wrong counts
      {"eqtable soundtables/test_map.csv eqa", {}},
      {"reverbtable soundtables/test_map.csv cave", {}},
      {"whizbytable soundtables/test_map.csv", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(sound(c.line), c.calls) << '"' << c.line << '"';
}

TEST_F(SoundCommandTest, TimescaleAndVolumeModPresetsSetTheBusesAndGroups) {
  // Two rows of one preset: both, the later last.
  SND_SetBusTimescale(1, 3.0f);
  // Bus 1 was put at 3 above and no "slow" row names it, so only the reset can bring it back to 1.
  // Bus 0 gets 0.5 from the first row and then 0.25 from the second, which stands.
  run("timescaletable soundtables/test_map.csv slow");
  EXPECT_FLOAT_EQ(SND_GetBusTimescale(0), 0.25f);
  EXPECT_FLOAT_EQ(SND_GetBusTimescale(1), 1.0f) << "the preset resets the others first";
  // The default table holds what the map's does not.
  run("timescaletable soundtables/test_map.csv fast");
  // Bus 0 still had 0.25 from "slow". "fast" names only the voice bus, so the 1 here again comes
  // from the reset.
  EXPECT_FLOAT_EQ(SND_GetBusTimescale(0), 1.0f);
  EXPECT_FLOAT_EQ(SND_GetBusTimescale(1), 2.0f);
  // Levels clamped to [0, 1]; each row's own fade, or the command's: the
  // later row of group 0 fades it over 2000 ms (or 500), group 1 heads
  // for 0 at once (or over 500).
  struct Case {
    const char* line;
    float rate0, rate1;
  };
  // In the table, music's 1.5 is clamped to 1 with a 2 s fade, giving 1/2000 per millisecond.
  // Ambient's -0.2 is clamped to 0, and its 0.0004 s is less than one millisecond, so the rate is
  // a full step of -1. The optional argument 0.5 replaces both rows' fades with 500 ms.
  const Case cases[] = {{"volmodtable soundtables/test_map.csv mx", 1.0f / 2000.0f, -1.0f},
                        {"volmodtable soundtables/test_map.csv mx 0.5", 1.0f / 500.0f, -1.0f / 500.0f}};
  for (const Case& c : cases) {
    // Each case starts from the reset levels. Otherwise the second would fade from wherever the
    // first had left the groups.
    SND_ResetVolModLevels();
    run(c.line);
    EXPECT_FLOAT_EQ(SND_GetVolModLevel(0)->goal, 1.0f) << c.line;
    EXPECT_FLOAT_EQ(SND_GetVolModLevel(0)->rate, c.rate0) << c.line;
    EXPECT_FLOAT_EQ(SND_GetVolModLevel(1)->goal, 0.0f) << c.line;
    EXPECT_FLOAT_EQ(SND_GetVolModLevel(1)->rate, c.rate1) << c.line;
  }
  // The scales and levels belong to the sound system rather than to the fixture's own members, so
  // they are put back before the next test.
  SND_ResetBusTimescales();
  SND_ResetVolModLevels();
}

TEST_F(SoundCommandTest, TheWhizbyPresetTakesNegativeValuesAsZero) {
  // The row holds three radii (10, 20, 30), an offset of -4, three spreads (1, 2, 3) and three
  // probabilities starting with -0.5. The offset and the first probability are the negative ones
  // that must not come through.
  run("whizbytable soundtables/test_map.csv wz");
  const SndWhizbySettings w = SND_GetWhizbySettings();
  EXPECT_FLOAT_EQ(w.radii[2], 30.0f);
  EXPECT_FLOAT_EQ(w.offset, 0.0f);
  EXPECT_FLOAT_EQ(w.spreads[1], 2.0f);
  EXPECT_GE(w.probabilities[0], 0.0f);
}

// Gives each command good, short and out-of-range arguments. An empty call list means either that
// the command was ignored or that its effect is not a recorded call; the latter holds for
// "snd_time" and "setvolmod", which are checked after the loop.
TEST_F(SoundCommandTest, CommandsKeepTheirCountsAndClamps) {
  struct Case {
    const char* line;
    Lines calls;
  };
  // Some numbers need working out. Indexes keep their low 16 bits: 65539 - 65536 = 3 and 65541 -
  // 65536 = 5. In "snd_trace", 0 and 33 give mask 3, bits 0 and 1, so 33 lands on bit 33 - 32 = 1.
  // "addmutedevice" passes its two distances squared, 10 and 20 becoming 100 and 400. Times given
  // to "reverb" and "deactivatereverb" go from seconds to milliseconds, and a negative one becomes
  // 0.
  const Case cases[] = {
      {"snd_trace 3", {"SND_SetTraceMask 3 0"}},
      {"snd_trace 3 0 33", {"SND_SetTraceMask 3 3"}},
      {"snd_trace", {}},
      {"snd_time 2 0.5", {}},
      {"snd_time 2", {}},
      {"mu_stop 250", {"SND_StopMusic 250"}},
      {"mu_stop 250 no_track_alias", {"SND_StopMusicByName no_track_alias 250"}},
      {"mu_stop", {}},
      {"mu_play missing_alias 100 500 0", {"SND_PickSoundAliasByName missing_alias 3999"}},
      {"reverb 1 hall 0.5 0.7 1.2", {"SND_SetEnvironment 1 hall 0.5 0.7 1200"}},
      {"reverb 1 hall 0.5 0.7 -3", {"SND_SetEnvironment 1 hall 0.5 0.7 0"}},
      {"reverb 9 hall 0.5 0.7 1", {}},
      {"deactivatereverb 1 0.25", {"SND_ClearEnvironment 1 250"}},
      {"setvolmod 65539 0.5 0.25", {}},
      {"addmutedevice 5 10 20 300", {"SND_AddMuteDevice 5 100 400 300"}},
      {"addmutedevice 5 10 20", {}},
      {"removemutedevice 65541 40", {"SND_RemoveMuteDevice 5 40"}},
      {"enablezoom 0 500 10", {"SND_EnableZoom 0 100 10"}},
      {"enablezoom 0 0.001 10", {"SND_EnableZoom 0 0.01 10"}},
      {"enablezoom 1 2 10", {}},
      {"enablefocus 0 -10 400 1.5 20", {"SND_EnableFocus 0 0 180 1 20"}},
      {"disablefocus 0 20", {"SND_DisableFocus 0 20"}},
      {"whizbyoffset -3", {"SND_SetWhizbyOffset 0"}},
      {"painvisioneq 1", {"SND_PainVisionEqOn"}},
      {"painvisioneq 0", {"SND_PainVisionEqOff"}},
      {"deactivateeq 1", {"SND_DisableEqSlotAllBuses 1"}},
      {"deactivateeq 1 voice", {"SND_DisableEqSlot voice 1"}},
      {"eq voice 0 2 1 500 3", {"SND_SetEqFilter voice 0 2 1 500 3"}},
      {"eq nobus 0 2 1 500 3", {}},
      {"occlusion 4 900 1 0.5 0.6", {"SND_SetOcclusionFilter 4 900 1 0.5 0.6"}},
      {"occlusion 40 900 1 0.5 0.6", {}},
      // the server's foley is never scaled by the mover's speed
      {"foley 7 2 3", {"SND_PlayMovementSound 0 7 2 3 0 0 1"}},
      {"playdamb a b", {}},
      // sound indexes: 1 to 511; the cache has no entry 512
      {"ls 0", {}},
      {"ls 512", {}},
      {"ls 513", {}},
      {"as 512 4", {}},
      {"ls_stop 512", {}},
      {"ls_stop 0", {}},
      {"s 5 512 0 0", {}},
      // "addsubmix": after the fourth argument only pairs
      {"addsubmix 1 2 3 4", {}},
  };
  SND_ResetBusTimescales();
  SND_ResetVolModLevels();
  for (const Case& c : cases) EXPECT_EQ(sound(c.line), c.calls) << '"' << c.line << '"';
  // The rejected sound indexes in the table must not produce a notice either.
  EXPECT_TRUE(g_sent.empty());
  // "snd_time 2" with its value missing ran after the good command, so this also shows that the
  // short form leaves the bus alone.
  EXPECT_FLOAT_EQ(SND_GetBusTimescale(2), 0.5f) << "snd_time";
  EXPECT_FLOAT_EQ(SND_GetVolModLevel(3)->goal, 0.5f) << "setvolmod";
  // The fade argument 0.25 is seconds, hence 250 ms, and the rate is negative because the goal
  // lies below the starting level.
  EXPECT_FLOAT_EQ(SND_GetVolModLevel(3)->rate, -1.0f / 250.0f) << "setvolmod";
  SND_ResetBusTimescales();
  SND_ResetVolModLevels();
}

// A notice names the entity first and the sound second. It is sent when the sound ends, or
// straight away if no voice carries it, so that each request gets its answer.
TEST_F(SoundCommandTest, SoundsAnswerTheirNoticeOnceTheyEndOrAtOnce) {
  // A sound that does not start answers at once.
  run("s 5 3 2 0");
  EXPECT_EQ(g_sent, Lines({"sl 5 3"}));
  // Mode 2 plays 60 units above the entity; the seed is the real time
  // while the command picks, and put back after.
  SND_SetRandomSeed(12345u);
  // The arguments are entity 5, sound 3 and mode 2. The seed set just before must read the same
  // afterwards, although the command changes it while picking.
  const Lines first = sound("s 5 3 2 0");
  EXPECT_EQ(SND_GetRandomSeed(), 12345u);
  std::string play;
  // rfind with position 0 tests for a prefix. If no such line was recorded, play stays empty and
  // the search below fails the test.
  for (const std::string& l : first)
    if (l.rfind("SND_PlaySoundAliasAtOrigin", 0) == 0) play = l;
  // An entity without an origin counts as height 0, so the expected height is then 60. Only the
  // whole part of the height is searched for, since the recorded text may carry decimals after it.
  const float* origin = CG_GetEntityOrigin(0, 5);
  const float z = (origin ? origin[2] : 0.0f) + 60.0f;
  EXPECT_NE(play.find(" " + std::to_string(int(z))), std::string::npos) << play;

  // A voice that carries the notice: "checksound" waits for its end.
  g_sent.clear();
  // Gives voice 7 the pending notice of entity 9 and sound 4. The first "checksound" finds that
  // voice and stays silent, ending the voice sends the notice, and the second finds no voice and
  // answers at once.
  SND_ShowSubtitleForVoice(7, 9, 0, 4, false, 0);
  run("checksound 9 4");
  EXPECT_TRUE(g_sent.empty());
  SND_StandInEndVoice(7);
  EXPECT_EQ(g_sent, Lines({"sl 9 4"}));
  g_sent.clear();
  run("checksound 9 4");
  EXPECT_EQ(g_sent, Lines({"sl 9 4"}));
  // "ls" with an owner: the notice of a sound that did not start.
  g_sent.clear();
  // "ls" takes the sound first and the owner second, the reverse of the notice's order: "ls 12 33"
  // is answered by "sl 33 12".
  run("ls 12 33");
  EXPECT_EQ(g_sent, Lines({"sl 33 12"}));
  // 511, the cache's last entry, is still a sound index.
  g_sent.clear();
  run("ls 511 33");
  EXPECT_EQ(g_sent, Lines({"sl 33 511"}));
}

TEST_F(SoundCommandTest, CoOperativeNoticesGoByTheirSide) {
  struct Case {
    bool coop, hosting, always;
    int32_t side;
    bool sent;
  };
  // Outside co-operative play the notice is sent whatever the side. Within it, side 0 is answered
  // by the host and side 1 by the other player, so one of the two machines replies. The always
  // flag overrides this, as the last case shows with side 5.
  const Case cases[] = {
      {false, false, false, 7, true}, {true, true, false, 0, true},  {true, false, false, 0, false},
      {true, false, false, 1, true},  {true, true, false, 1, false}, {true, true, true, 5, true},
  };
  for (const Case& c : cases) {
    g_coop = c.coop;
    g_hosting = c.hosting;
    g_sent.clear();
    CG_SendSoundNotice(3, 8, c.always, c.side);
    EXPECT_EQ(g_sent.size(), c.sent ? 1u : 0u) << c.coop << c.hosting << c.always << c.side;
  }
  // "s" in co-operative play reads the side from its fifth argument.
  g_coop = true;
  // This client is not the host, so it answers for side 1 and keeps silent for side 0. The sound
  // does not start, so the notice is due immediately and can be checked right after the command.
  g_hosting = false;
  g_sent.clear();
  run("s 5 3 0 0 1");
  EXPECT_EQ(g_sent, Lines({"sl 5 3"}));
  g_sent.clear();
  run("s 5 3 0 0 0");
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(SoundCommandTest, StringNumbersResolveOnlyWhileTheStringLives) {
  const ScrString live = ScrString_Intern("sub_live", 0);
  const ScrString gone = ScrString_Intern("sub_gone_for_good", 0);
  // Drops the string's only reference, so its number no longer names a live string. The two
  // assertions confirm this before the commands are tried, as the test would mean nothing
  // otherwise.
  ScrString_RemoveRefToString(gone);
  ASSERT_FALSE(ScrString_IsLive(gone));
  ASSERT_TRUE(ScrString_IsLive(live));
  const std::string n = std::to_string(live);
  // The number reaches the sound system unchanged. The 1 after the scale is the count of pairs,
  // followed by the first pair, 3 and 0.25.
  EXPECT_EQ(sound("addsubmix " + n + " 100 0.5 3 0.25"),
            Lines({"SND_AddSubmix " + n + " 100 0.5 1 3 0.25"}));
  EXPECT_EQ(sound("makestickysubmix " + n), Lines({"SND_SetSubmixSticky " + n + " 1"}));
  // The rejected numbers are zero, a string that has been freed, and two numbers that belong to no
  // live string. None may lead to a call, whichever command carries it.
  for (const std::string& bad : {std::string("0"), std::to_string(gone), std::string("1234567"),
                                 std::string("200000")}) {
    for (const char* word : {"addsubmix ", "clearsubmix ", "blendsubmix ", "makestickysubmix ",
                             "makeunstickysubmix ", "enablecontext "})
      EXPECT_EQ(sound(word + bad + " 1 1"), Lines{}) << word << bad;
  }
  // Only the live string still holds its reference; the other gave it up above.
  ScrString_RemoveRefToString(live);
}

TEST_F(SoundCommandTest, AddSubmixTakesDefaultsPairsAndAtMostTenOfThem) {
  const ScrString live = ScrString_Intern("sub_pairs", 0);
  const std::string n = std::to_string(live);
  std::string twelve = "addsubmix " + n + " 10 0.5";
  // Builds the pairs 20 to 31, each with 0.25. The recorded line shows the count and the first
  // pair, so the expected "10 20 0.25" reads as ten pairs, the first being 20 at 0.25.
  for (int32_t i = 0; i < 12; ++i) twelve += " " + std::to_string(i + 20) + " 0.25";
  struct Case {
    std::string line;
    Lines calls;
  };
  const Case cases[] = {
      // the index alone: fade -1, scale 1, no pairs
      {"addsubmix " + n, {"SND_AddSubmix " + n + " -1 1 0 -1 0"}},
      {"addsubmix " + n + " 250", {"SND_AddSubmix " + n + " 250 1 0 -1 0"}},
      // index, fade, scale and one lone argument: ignored as a whole
      {"addsubmix " + n + " 250 0.5 3", {}},
      {"addsubmix " + n + " 250 0.5 3 0.75", {"SND_AddSubmix " + n + " 250 0.5 1 3 0.75"}},
      // twelve pairs: the first ten are kept, nothing written past them
      {twelve, {"SND_AddSubmix " + n + " 10 0.5 10 20 0.25"}},
      {"addsubmix", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(sound(c.line), c.calls) << c.line;
  ScrString_RemoveRefToString(live);
}

TEST_F(SoundCommandTest, AudioZonesFollowTheirCommands) {
  // The pointer is kept for the whole test and reads the live state, so each check sees the effect
  // of the commands so far. The order of the commands matters.
  CgAudioZoneState* s = CG_GetAudioZoneState(0);
  ASSERT_NE(s, nullptr);
  run("setctaudzone nowhere 1");
  EXPECT_EQ(s->audioZoneCurrent, CG_AUDIO_ZONE_NONE);
  run("setctaudzone CAVE 0.5");  // the first of the names in any case
  EXPECT_EQ(s->audioZoneCurrent, 1u);
  EXPECT_EQ(s->audioZonePrevious, CG_AUDIO_ZONE_NONE);
  EXPECT_EQ(s->audioZoneFadeEnd - s->audioZoneChangeTime, 500);
  // 63 has its six lowest bits set, the value when no mask is given. The partial command further
  // down passes 5, which is bits 0 and 2.
  EXPECT_EQ(s->audioZonePartMask, 63u);
  run("setctaudzone cave");  // the same zone again: both previous and current
  EXPECT_EQ(s->audioZoneCurrent, 1u);
  EXPECT_EQ(s->audioZonePrevious, 1u);
  run("clrctaudzone 1 2");  // three words: nothing
  EXPECT_EQ(s->audioZoneCurrent, 1u);
  run("setctaudzonelerp outside cave 0.25");  // the later of two equal names
  EXPECT_EQ(s->audioZoneCurrent, 0u);
  EXPECT_EQ(s->audioZoneLerpTarget, 3u);
  EXPECT_FLOAT_EQ(s->audioZoneLerpFraction, 0.25f);
  // Zone 1 was current before this command, yet the previous zone is cleared rather than set to 1,
  // unlike with "setctaudzone".
  EXPECT_EQ(s->audioZonePrevious, CG_AUDIO_ZONE_NONE);
  // One unknown name is enough to have the command ignored: the target stays 3 from the command
  // before.
  run("setctaudzonelerp outside nowhere 0.5");
  EXPECT_EQ(s->audioZoneLerpTarget, 3u);
  run("setctaudzonepartial bunker 5");
  EXPECT_EQ(s->audioZoneCurrent, 2u);
  EXPECT_EQ(s->audioZonePartMask, 5u);
  // No fade was given, so it ends at the moment it begins.
  EXPECT_EQ(s->audioZoneFadeEnd, s->audioZoneChangeTime);
  run("clrctaudzone 2");
  EXPECT_EQ(s->audioZoneCurrent, CG_AUDIO_ZONE_NONE);
  // The 2 is the index of "bunker", the zone that was current, and not the command's argument.
  // That argument is the fade in seconds, seen as 2000 ms in the next check.
  EXPECT_EQ(s->audioZonePrevious, 2u);
  EXPECT_EQ(s->audioZoneFadeEnd - s->audioZoneChangeTime, 2000);
  uint32_t found = 99;
  EXPECT_FALSE(CG_FindAudioZone("", &found));
  EXPECT_FALSE(CG_FindAudioZone(nullptr, &found));
}

// Section words match only as a whole and in their exact case, unlike the audio zone names above.
// "END_OF_FILE" counts in capitals, while "filter_name" without its last letter does not.
TEST_F(SoundCommandTest, SectionWordsKeepTheirLetterCase) {
  const struct {
    const char* word;
    bool section;
  } cases[] = {{"filter_names", true}, {"healthfx_params", true}, {"END_OF_FILE", true},
               {"Filter_Names", false}, {"end_of_file", false},   {"filter_name", false}};
  for (const auto& c : cases) EXPECT_EQ(SND_IsSoundTableSectionName(c.word), c.section) << c.word;
}

TEST_F(SoundCommandTest, TheContextOfHighestPriorityWinsAndATieKeepsTheEarlierZone) {
  std::string names;
  // Appends a zero-terminated name and returns its offset: 0, 10 and 21 for the three names.
  // Offsets stay valid while the string grows, which pointers into it would not.
  auto name = [&](const char* n) {
    const int32_t at = int32_t(names.size());
    names += n;
    names.push_back('\0');
    return at;
  };
  const int32_t first = name("ctx_first"), second = name("ctx_second"), loud = name("ctx_loud");
  const SoundContext* a = SND_StandInAddSoundContext("ctx_first", 2);
  SND_StandInAddSoundContext("ctx_second", 2);
  const SoundContext* c = SND_StandInAddSoundContext("ctx_loud", 5);
  std::vector<GfxArtZone> zones;
  std::vector<GfxArtZoneVolume> volumes;
  // Adds a zone with a single box volume from x0 to x1, reaching 100 units either way in y and z.
  // firstVolume is read before the volume is appended, so it is that volume's index.
  auto zone = [&](float x0, float x1, int32_t context) {
    GfxArtZone z{};
    z.origin[0] = (x0 + x1) * 0.5f;
    z.firstVolume = uint32_t(volumes.size());
    z.volumeCount = 1;
    z.flags = ART_ZONE_HAS_SOUND_CONTEXT;
    // -1 marks a name as absent. Zero would not do, because offset 0 is the valid name
    // "ctx_first".
    z.setName = z.lightsetName = z.colorTableName = -1;
    z.soundContextName = context;
    z.portal = -1;
    zones.push_back(z);
    GfxArtZoneVolume v{};
    v.centre[0] = (x0 + x1) * 0.5f;
    v.halfSize[0] = (x1 - x0) * 0.5f;
    v.halfSize[1] = v.halfSize[2] = 100.0f;
    volumes.push_back(v);
  };
  // The first two zones cover the same box with equal priority 2, so only their order can decide.
  // The "loud" zone of priority 5 lies inside the last one, from 150 to 350, so a point at x = 250
  // is in both and the higher priority must win.
  zone(0, 100, first);
  zone(0, 100, second);
  zone(200, 300, loud);
  zone(150, 350, first);
  // The tree only points at the vectors and the name string, so it is built after the last zone is
  // added and withdrawn before they go out of scope.
  const WorldArtZones tree{uint32_t(zones.size()), zones.data(), 0, nullptr, uint32_t(volumes.size()),
                           volumes.data(), 0, nullptr, names.data(), uint32_t(names.size())};
  R_StandInSetWorldArtZones(&tree);
  const float inTie[3] = {50, 0, 0}, inLoud[3] = {250, 0, 0}, outside[3] = {-500, 0, 0};
  EXPECT_EQ(SND_GetSoundContextAtPoint(0, inTie), a);
  EXPECT_EQ(SND_GetSoundContextAtPoint(0, inLoud), c);
  EXPECT_EQ(SND_GetSoundContextAtPoint(0, outside), nullptr);
  R_StandInSetWorldArtZones(nullptr);
  // The same point had a context a moment ago; without a tree there is none to find.
  EXPECT_EQ(SND_GetSoundContextAtPoint(0, inTie), nullptr);
}

}  // namespace

namespace {

TEST_F(SoundCommandTest, TheEntitySoundStopsReachTheSoundSystem) {
  // Only the name is filled in, which is what the recorded stop request shows.
  SoundAliasList list{};
  list.name = "turret_loop";
  struct Case {
    const char* what;
    // std::function is used because the first call captures the local list, which a plain function
    // pointer could not.
    std::function<void()> call;
    Lines calls;
  };
  // Without an alias, or with a sound index outside 1 to 511, no request may be recorded at all.
  const Case cases[] = {
      {"by alias", [&] { CG_StopEntitySounds(0, 40, &list); }, {"SND_StopSoundsOnEnt 40 turret_loop"}},
      {"no alias", [&] { CG_StopEntitySounds(0, 40, nullptr); }, {}},
      {"by index", [&] { CG_SetEntitySoundValue(0, 40, 17); }, {"SND_StopSoundsOnEntByIndex 40 17"}},
      {"every voice", [&] { CG_ClearEntitySounds(40); }, {"SND_StopAllSoundsOnEnt 40"}},
      {"config sound 0", [&] { CG_StopConfigSoundOnPlayer(0, 0); }, {}},
      {"config sound 512", [&] { CG_StopConfigSoundOnPlayer(0, 512); }, {}},
  };
  for (const Case& c : cases) {
    snd().clear();
    c.call();
    EXPECT_EQ(snd().lines(), c.calls) << c.what;
  }
  // A sound index in range stops the player's voices of its configstring.
  snd().clear();
  CG_StopConfigSoundOnPlayer(0, 511);
  const Lines got = snd().lines();
  // An ASSERT, because the next line reads the first element. Only the start of that line is
  // compared, as the entity and the alias after it depend on the player and the configstring.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("SND_StopSoundsOnEnt ", 0), 0u) << got[0];
}

// ---- the releases of a voice's subtitle queue -----------------------------------------

TEST_F(SoundCommandTest, TheClientGameAnswersEveryQuestionOfTheSoundSystem) {
  // Comparing addresses catches two hooks of the same type being swapped, which a check for null
  // would miss. The voice notice is only checked for null here and then tried by calling it.
  const SndClientGameHooks& h = SND_GetClientGameHooks();
  EXPECT_EQ(h.getSoundContextAtPoint, &CG_GetSoundContextAtPoint);
  EXPECT_EQ(h.isSoundTableSectionName, &CG_IsSoundTableSectionName);
  EXPECT_NE(h.voiceNotice, nullptr);
  EXPECT_EQ(h.showSubtitle, &CG_ShowSoundSubtitle);
  EXPECT_EQ(h.entityNotice, &CG_TurretSoundModifier);
  EXPECT_EQ(h.pointTrace, &CG_PointTrace);
  EXPECT_EQ(h.mantleSoundAlias, &CG_GetMantleTimingAlias);
  EXPECT_EQ(h.mantleSoundDelay, &CG_GetMantleTimingTime);
  EXPECT_EQ(h.playSoundAliasByNameScaled, &CG_PlaySoundAliasByNameScaled);
  EXPECT_EQ(h.stopSoundAliasOnEntity, &CG_FadeOutEntitySound);
  EXPECT_EQ(h.isLocalPlayerEntity, &CG_IsLocalPlayerEntity);
  EXPECT_NE(h.isEntityBoostMode, nullptr);
  EXPECT_EQ(h.entityOriginAndAxis, &CG_GetEntityOriginAndAxis);
  // The sound system's notice reaches the "sl" command.
  h.voiceNotice(9, 31, true, 0);
  // The call passed entity 9 and sound 31 with the always flag set, and the notice must come
  // through in that order.
  EXPECT_EQ(g_sent, (std::vector<std::string>{"sl 9 31"}));
  CG_RemoveSoundHooks();
  // Removal has to clear the hooks as well. They are installed again so that TearDown finds the
  // state SetUp left.
  EXPECT_EQ(SND_GetClientGameHooks().showSubtitle, nullptr);
  CG_InstallSoundHooks();
}

// Keeps its own copy of the text, so a record stays readable whatever happens to the alias it came
// from.
struct ShownSubtitle {
  std::string text;
  int32_t msec;
};
std::vector<ShownSubtitle> g_shown;

TEST_F(SoundCommandTest, ASubtitleShowsForItsTimeButNotForNoTimeOrNoText) {
  // The other hooks stay null. The row is a local variable, so it is withdrawn at the end of the
  // test, before it goes out of scope.
  CgHandOffHooks row{};
  row.printSubtitle = [](int32_t, const char* text, int32_t msec, int32_t) { g_shown.push_back({text, msec}); };
  CG_SetHandOffHooks(&row);
  // An alias record: its name first, its subtitle text 8 bytes in.
  struct AliasBytes {
    // A plain byte buffer stands in for the alias record, aligned to 8 so that the pointers in it
    // can be read in place. Bytes not written stay zero.
    alignas(8) unsigned char bytes[240];
  };
  // Copies the pointers themselves into the record, not the characters. They remain valid after
  // the return because the arguments are string literals.
  auto alias = [](const char* subtitle) {
    AliasBytes a{};
    const char* name = "vo_line";
    std::memcpy(a.bytes, &name, sizeof(name));
    std::memcpy(a.bytes + snd_alias::SUBTITLE, &subtitle, sizeof(subtitle));
    return a;
  };
  const AliasBytes spoken = alias("Move out!"), silent = alias(nullptr), empty = alias("");
  const auto* line = reinterpret_cast<const SoundAlias*>(spoken.bytes);
  struct Case {
    const char* name;
    int32_t msec;
    const SoundAlias* alias;
    int32_t shownFor;  // 0: nothing shown
  };
  // The 3 s minimum applies only to a time above zero: 800 is raised to 3000 and 4500 is kept,
  // while 0 shows nothing instead of being raised.
  const Case cases[] = {
      {"its own time", 4500, line, 4500},
      {"the minimum of 3 s", 800, line, 3000},
      {"no time (the voice never played)", 0, line, 0},
      {"no alias", 4500, nullptr, 0},
      {"no subtitle", 4500, reinterpret_cast<const SoundAlias*>(silent.bytes), 0},
      {"an empty subtitle", 4500, reinterpret_cast<const SoundAlias*>(empty.bytes), 0},
  };
  for (const Case& c : cases) {
    g_shown.clear();
    // Goes through the installed hook, the way the sound system asks, so the wiring is tested
    // together with the rule.
    SND_GetClientGameHooks().showSubtitle(c.msec, c.alias);
    if (c.shownFor == 0) {
      EXPECT_TRUE(g_shown.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(g_shown.size(), 1u) << c.name;
    EXPECT_EQ(g_shown[0].text, "Move out!") << c.name;
    EXPECT_EQ(g_shown[0].msec, c.shownFor) << c.name;
  }
  CG_SetHandOffHooks(nullptr);
}

TEST_F(SoundCommandTest, OnlyATurretHoldsItsSpinSoundsForTheNotifiedTime) {
  constexpr int32_t TURRET = 31, PLAYER = 32;
  ClientEntity* turret = CG_GetEntity(TURRET);
  ClientEntity* player = CG_GetEntity(PLAYER);
  struct Case {
    const char* name;
    int32_t entityNum;
    int32_t msec;
    int32_t spinTime;  // the turret's next spin sound afterwards
    uint8_t held;
  };
  // A turret's next spin sound moves on by the notified time, 1000 + 250 = 1250, and its held flag
  // is set. A zero time, a player or the number 4000, which is neither of the two entities, must
  // leave both as they were.
  const Case cases[] = {
      {"a turret", TURRET, 250, 1250, 1},
      {"no time", TURRET, 0, 1000, 0},
      {"a player", PLAYER, 250, 1000, 0},
      {"a sound object", 4000, 250, 1000, 0},
  };
  for (const Case& c : cases) {
    // Both entities are reset before each case, since the turret case changes the values that the
    // later ones expect to find untouched.
    for (ClientEntity* cent : {turret, player}) {
      cent->inUse = 1;
      cent->lastSpinSoundTime = 1000;
      cent->spinTopReached = 0;
    }
    turret->currentState.eType = CG_ET_TURRET;
    player->currentState.eType = ET_PLAYER;
    // The entity number rides in the value's upper 16 bits.
    const uint32_t packed = uint32_t(c.entityNum) << 16 | 0x1234u;
    // For the turret, 31 << 16 | 0x1234 is 0x001F1234; the low half is filler that must not affect
    // the entity found. The hook returns the time unchanged in every case, whether or not it
    // touched an entity.
    EXPECT_EQ(SND_GetClientGameHooks().entityNotice(c.msec, packed), c.msec) << c.name;
    EXPECT_EQ(turret->lastSpinSoundTime, c.entityNum == TURRET ? c.spinTime : 1000) << c.name;
    EXPECT_EQ(turret->spinTopReached, c.entityNum == TURRET ? c.held : 0) << c.name;
    EXPECT_EQ(player->lastSpinSoundTime, 1000) << c.name;
  }
  // The entities come from the client game's own storage, so they are cleared for the tests that
  // follow.
  for (ClientEntity* cent : {turret, player}) *cent = ClientEntity{};
}

}  // namespace
