// Movement sounds: the event names, the frame's pending event and "foley",
// and which step and gear-rattle sounds an event plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "snd_test_aliases.h"
#include "snd_test_named_lists.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_movement.h"
#include "sound/snd_public.h"

namespace {

// Checks movement sounds in three steps: event numbers against names, the pending event of a frame
// and its notification, and the sounds an event plays. No audio is heard; hooks write what would
// be played or faded into lists of strings, which the tests compare in order. The name and foley
// tests need no engine, while the MovementSounds fixture starts the sound front end on a virtual
// clock. Its aliases are limited to a fixed list, so a sound missing from that list shows which
// fallback is taken.
TEST(MovementEventNames, NamedNumbersAndNoneForTheRest) {
  // The numbers sit on both sides of the gaps in the range. Having no name does not mean an event
  // is silent: 147 fades the crawl sounds and 157 plays a slam landing, both tested below. 154 and
  // 155 share the name "jump".
  struct Case {
    int32_t event;
    const char* name;
  } cases[] = {
      {0, "none"},          {136, "none"},        {137, "stationarycrouchscuff"}, {141, "sprintscuff"},
      {142, "proneenter"},  {143, "none"},        {144, "proneexit"},             {147, "none"},
      {151, "walk"},        {154, "jump"},        {155, "jump"},                  {156, "none"},
      {157, "none"},        {158, "lightland"},   {161, "damageland"},            {167, "mantleoverlow"},
      {168, "none"},        {171, "none"},        {-5, "none"},
  };
  for (const Case& c : cases) EXPECT_STREQ(SND_GetMovementEventName(c.event), c.name) << c.event;
}

TEST(MovementEventNames, ScriptNamesAnyCase) {
  // Where two events share a name the lookup gives one number: "jump" is 154, not 155. An unknown
  // name or a null pointer gives 0, the "none" event.
  struct Case {
    const char* name;
    int32_t event;
  } cases[] = {{"walk", 151}, {"RUN", 152}, {"Sprint", 153}, {"prone", 148}, {"jump", 154},
               {"land", 159}, {"mantle", 163}, {"scrape", 140}, {"crouchwalk", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(SND_GetMovementEventByName(c.name), c.event) << c.name;
  EXPECT_EQ(SND_GetMovementEventByName(nullptr), 0);
}

TEST(MovementFoley, TheLargestEventOfAFrameWinsAndSurfaceZeroIsNeverKept) {
  SndFoleyState s{};
  SND_RecordMovementEvent(&s, 151, 0);
  EXPECT_EQ(s.pendingEvent, 0u) << "surface 0";
  // 158 stays although 152 is recorded after it, because the larger number wins and not the later
  // call. The surface belongs to the winning event, so 4 is kept with it and not the 5 of the last
  // call.
  SND_RecordMovementEvent(&s, 151, 3);
  SND_RecordMovementEvent(&s, 158, 4);
  SND_RecordMovementEvent(&s, 152, 5);
  EXPECT_EQ(s.pendingEvent, 158u);
  EXPECT_EQ(s.surfaceType, 4u);
}

std::vector<std::string> g_script;
// Surfaces other than 4 and 9 have no name, which sends the sound choice to its "default" aliases.
const char* surfaceName(int32_t s) { return s == 4 ? "metal" : s == 9 ? "wood" : nullptr; }

TEST(MovementFoley, NotifiesTheEntityWithFootSurfaceAndMovementThenClears) {
  SndFoleyHooks hooks{};
  hooks.addInt = [](int32_t v) { g_script.push_back("int " + std::to_string(v)); };
  hooks.addString = [](const char* t) { g_script.push_back(std::string("string ") + t); };
  hooks.notify = [](int32_t ent, const char* name, int32_t n) {
    g_script.push_back("notify " + std::to_string(ent) + " " + name + " " + std::to_string(n));
  };
  hooks.surfaceTypeName = surfaceName;
  SND_SetFoleyHooks(&hooks);
  g_script.clear();
  // The last field is the foot, the "int 1" expected below; no event is pending yet.
  SndFoleyState s{0, 0, 1};
  SND_NotifyFoley(0, &s);
  EXPECT_TRUE(g_script.empty()) << "nothing pending";
  SND_RecordMovementEvent(&s, 159, 4);
  SND_NotifyFoley(0, &s);
  // The three values are pushed first, and the notify then carries their count, 3. Event 159
  // arrives as "mediumland".
  EXPECT_EQ(g_script, (std::vector<std::string>{"int 1", "string metal", "string mediumland", "notify 0 foley 3"}));
  EXPECT_EQ(s.pendingEvent, 0u);
  SND_NotifyFoley(0, &s);
  EXPECT_EQ(g_script.size(), 4u) << "once per event";
  // The hooks are taken out so that nothing later in the process writes to g_script.
  SND_SetFoleyHooks(nullptr);
}

// ---- playing ----

struct Played {
  // Either "play alias" or "fade alias ms". A fade records a volume of 0.
  std::string what;
  int32_t entity;
  float volume;
};
std::vector<Played> g_played;
// These three stand for the entity's state as the hooks report it; SetUp puts them back to a plain
// entity without boost.
bool g_boostMode = false;
uint32_t g_boostFlags = 0;
int32_t g_entityKind = 1;

class MovementSounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // Time moves only when a test advances it, so the delayed mantle sound comes due at an exact
    // millisecond.
    ShimClock_InstallVirtual(1000);
  }
  static void TearDownTestSuite() { ShimClock_UninstallVirtual(); }
  void SetUp() override {
    SndClientGameHooks hooks{};
    hooks.playSoundAliasByNameScaled = [](int32_t, int32_t ent, const float*, const SoundAliasList* list,
                                          float volume, float) {
      g_played.push_back({std::string("play ") + list->aliasName, ent, volume});
      return 1;
    };
    hooks.stopSoundAliasOnEntity = [](int32_t, int32_t ent, const SoundAliasList* list, int32_t ms) {
      g_played.push_back({std::string("fade ") + list->aliasName + " " + std::to_string(ms), ent, 0.0f});
    };
    hooks.isEntityBoostMode = [](int32_t, int32_t) { return g_boostMode; };
    hooks.entityType = [](int32_t, int32_t) { return g_entityKind; };
    // Mantle type 2 is the one with a sound. The delay hook below answers 0.3 seconds for any
    // type.
    hooks.mantleSoundAlias = [](int32_t type) -> const SoundAliasList* {
      return type == 2 ? snd_test::namedLists()["mantle_two"] : nullptr;
    };
    hooks.mantleSoundDelay = [](int32_t) { return 0.3f; };
    SND_SetClientGameHooks(&hooks);
    SndMovementHooks move{};
    move.surfaceTypeName = surfaceName;
    move.boostFlags = [](int32_t, int32_t) { return g_boostFlags; };
    SND_SetMovementHooks(&move);
    SND_StartForTest();
    // A dvar may already be registered by an earlier test, so it is added only if missing. Its
    // value may also be left over, hence the explicit sets that follow.
    for (const char* name : {"cg_footsteps", "cg_landingSounds"})
      if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, true, 0);
    Dvar_SetBoolByName("cg_footsteps", true);
    Dvar_SetBoolByName("cg_landingSounds", true);
    // What is left out matters as much as what is listed. There is no step_walk_plr_metal_l, so
    // the player's left foot on metal has to fall back to step_walk_plr_default_l. Adding a name
    // here can change which sound a test gets.
    for (const char* name :
         {"step_walk_metal", "step_walk_default", "step_walk_plr_metal_r", "step_walk_plr_default_l",
          "gear_rattle_walk", "gear_rattle_plr_walk_r", "gear_rattle_plr_walk_l", "step_jump_default",
          "gear_rattle_jump", "gear_rattle_crouch_drop", "gear_rattle_plr_crouch_stand", "step_prone_plr_metal_l",
          "step_prone_wood", "gear_rattle_prone", "gear_rattle_plr_prone_l", "step_land_med_metal",
          "gear_rattle_med_land", "boost_land_surface_med_metal", "gear_rattle_med_boost_land", "pc_boost_jump",
          "pc_boost_jump_sup", "npc_boost_jump", "npc_boost_slam_land_big_default", "gear_rattle_slam_land",
          "npc_boost_slam_land_dmg_default", "gear_rattle_mantle", "gear_rattle_plr_mantle", "mantle_two",
          "step_scrape_wood"})
      named.add(aliases.make(name));
    g_played.clear();
    g_boostMode = false;
    g_boostFlags = 0;
    g_entityKind = 1;
  }
  void TearDown() override {
    // The foley test halves the walk curve. It is made flat at 1 again here so that other tests
    // see unscaled volumes.
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    SND_SetMovementCurveLevels(151, one);
    SND_Shutdown();
    SND_SetClientGameHooks(nullptr);
    SND_SetMovementHooks(nullptr);
  }
  // Returns the names in call order and empties the list, so each call shows what happened since
  // the one before. The volumes are lost with it.
  static std::vector<std::string> played() {
    std::vector<std::string> out;
    for (const Played& p : g_played) out.push_back(p.what);
    g_played.clear();
    return out;
  }
  SndTestAliases aliases;
  SndTestNamedLists named;
};

using Names = std::vector<std::string>;

TEST_F(MovementSounds, EachEventPlaysItsStepAndGearForItsSurface) {
  // Foot 0 is the right and 1 the left, and the foot is part of the name for the player's walk
  // only, not for other entities. The fallback swaps just the surface: the player and foot parts
  // stay. Surface 2 has no name, so it goes to the default directly.
  struct Case {
    const char* what;
    int32_t event;
    int32_t surface;
    bool player;
    int32_t foot;
    Names sounds;
  } cases[] = {
      {"walk on metal", 151, 4, false, 0, {"play step_walk_metal", "play gear_rattle_walk"}},
      {"walk on an unnamed surface", 151, 2, false, 0, {"play step_walk_default", "play gear_rattle_walk"}},
      {"player's right foot", 151, 4, true, 0, {"play step_walk_plr_metal_r", "play gear_rattle_plr_walk_r"}},
      {"player's left foot falls back", 151, 4, true, 1,
       {"play step_walk_plr_default_l", "play gear_rattle_plr_walk_l"}},
      {"jump", 154, 4, false, 0, {"play step_jump_default", "play gear_rattle_jump"}},
      {"crouch enter: gear only", 145, 4, false, 0, {"play gear_rattle_crouch_drop"}},
      {"crouch exit, player", 146, 4, true, 0, {"play gear_rattle_plr_crouch_stand"}},
      {"scuff: step only", 138, 9, false, 0, {"play step_scrape_wood"}},
      {"medium landing", 159, 4, false, 0, {"play step_land_med_metal", "play gear_rattle_med_land"}},
  };
  for (const Case& c : cases) {
    SND_PlayMovementSound(0, 5, c.event, c.surface, c.player, c.foot, false);
    auto got = played();
    // Landings fade a boost jump first: only the plays are compared.
    std::erase_if(got, [](const std::string& s) { return s.rfind("fade", 0) == 0; });
    EXPECT_EQ(got, c.sounds) << c.what;
  }
}

TEST_F(MovementSounds, FootstepsOffSilenceStepsButNotJumpsOrCrouches) {
  Dvar_SetBoolByName("cg_footsteps", false);
  SND_PlayMovementSound(0, 5, 151, 4, false, 0, false);
  // 138 is a scuff, which cg_footsteps silences along with walking.
  SND_PlayMovementSound(0, 5, 138, 9, false, 0, false);
  EXPECT_TRUE(played().empty());
  SND_PlayMovementSound(0, 5, 154, 4, false, 0, false);
  SND_PlayMovementSound(0, 5, 145, 4, false, 0, false);
  EXPECT_EQ(played(), (Names{"play step_jump_default", "play gear_rattle_jump", "play gear_rattle_crouch_drop"}));
  // cg_footsteps is still off here, so this shows a landing silent with both settings off.
  Dvar_SetBoolByName("cg_landingSounds", false);
  SND_PlayMovementSound(0, 5, 159, 4, false, 0, false);
  EXPECT_TRUE(played().empty());
}

TEST_F(MovementSounds, EventOneFortySevenFadesTheCrawlSounds) {
  // This event starts nothing. It names the same prone step and gear as a crawl on that surface,
  // for that foot, and fades both over 250 ms.
  SND_PlayMovementSound(0, 5, 147, 9, false, 0, false);
  EXPECT_EQ(played(), (Names{"fade step_prone_wood 250", "fade gear_rattle_prone 250"}));
  SND_PlayMovementSound(0, 5, 147, 4, true, 1, false);
  EXPECT_EQ(played(), (Names{"fade step_prone_plr_metal_l 250", "fade gear_rattle_plr_prone_l 250"}));
}

TEST_F(MovementSounds, KindTwoEntitiesCarryNoGearAndBoostFormsFollowTheFlags) {
  g_entityKind = 2;
  // For kind 2 the step is unchanged and just the gear rattle drops out.
  SND_PlayMovementSound(0, 5, 151, 4, false, 0, false);
  EXPECT_EQ(played(), (Names{"play step_walk_metal"}));
  g_entityKind = 1;
  g_boostFlags = 1;
  // Flag 1 selects the "_sup" form of the boost jump, and this event brings no gear rattle.
  SND_PlayMovementSound(0, 5, 155, 4, true, 0, false);
  EXPECT_EQ(played(), (Names{"play pc_boost_jump_sup"}));
  g_boostFlags = 2;
  SND_PlayMovementSound(0, 5, 157, 4, false, 0, false);
  // The slam landing first fades the boost jump over 500 ms, then plays. The order is part of the
  // check.
  EXPECT_EQ(played(), (Names{"fade npc_boost_jump 500", "play npc_boost_slam_land_big_default",
                             "play gear_rattle_slam_land"}));
  SND_PlayMovementSound(0, 5, 157, 7, false, 0, false);
  auto got = played();
  // Index 0 is the fade of the boost jump, so the landing sound is at 1.
  EXPECT_EQ(got.at(1), "play npc_boost_slam_land_dmg_default") << "surface 7 lands on the damage sound";
  g_boostMode = true;
  // An ordinary medium landing, 159, changes both its step and its gear to the boost forms once
  // the entity is in boost mode.
  SND_PlayMovementSound(0, 5, 159, 4, false, 0, false);
  got = played();
  std::erase_if(got, [](const std::string& s) { return s.rfind("fade", 0) == 0; });
  EXPECT_EQ(got, (Names{"play boost_land_surface_med_metal", "play gear_rattle_med_boost_land"}));
}

TEST_F(MovementSounds, MantleGearAtOnceAndTheMantleSoundAfterItsDelay) {
  SND_PlayMantleSound(0, 5, 163, 2, false, 1.0f);
  EXPECT_EQ(played(), (Names{"play gear_rattle_mantle"})) << "others: the gear only";
  // The gear plays at once and the mantle sound is scheduled. The rate divides the delay: 0.3 s /
  // 2 = 150 ms.
  SND_PlayMantleSound(0, 5, 163, 2, true, 2.0f);
  EXPECT_EQ(played(), (Names{"play gear_rattle_plr_mantle"}));
  ShimClock_AdvanceMs(100);
  SND_Update();
  EXPECT_TRUE(played().empty()) << "0.3 s at rate 2: 150 ms";
  // 100 ms was too early; 160 ms in total is past the 150.
  ShimClock_AdvanceMs(60);
  SND_Update();
  EXPECT_EQ(played(), (Names{"play mantle_two"}));
  SND_PlayMantleSound(0, 5, 165, 2, true, 1.0f);
  EXPECT_TRUE(played().empty()) << "mantle over high: only the scheduled sound";
  SND_PlayMantleSound(0, 5, 161, 2, true, 1.0f);
  // 400 ms is past the 300 ms the call for 165 waits at rate 1. A single sound arrives, so neither
  // the call for 161 nor the first one, for another entity, left anything scheduled.
  ShimClock_AdvanceMs(400);
  SND_Update();
  EXPECT_EQ(played(), (Names{"play mantle_two"})) << "161 is no mantle event";
}

TEST_F(MovementSounds, SpeedComesFromSnapshotsForOthersAndScalesInsideTheCurves) {
  // Starts from the hooks already set, so the surface names and boost flags from SetUp stay in
  // use.
  SndMovementHooks move = SND_GetMovementHooks();
  move.snapshotPositions = [](int32_t, int32_t, float* prev, float* next, int32_t* interval) {
    for (int i = 0; i < 3; ++i) prev[i] = next[i] = 0.0f;
    next[0] = 88.0f;  // 88 inches in 100 ms: 880 in/s, 50 mph
    *interval = 100;
    return true;
  };
  // One mph is 17.6 inches per second, so 176 is 10 mph. The player's speed comes from this hook,
  // not from the snapshots.
  move.localPlayerSpeed = [](int32_t) { return 176.0f; };
  SND_SetMovementHooks(&move);
  EXPECT_NEAR(SND_GetMovementSpeedMph(0, 5, false), 50.0f, 1e-3f);
  EXPECT_NEAR(SND_GetMovementSpeedMph(0, 5, true), 10.0f, 1e-3f);
  // The curves are flat at 1, so standing still, slow and fast must all give the same scale.
  for (float mph : {0.0f, 0.5f, 6.0f, 20.0f}) {
    EXPECT_FLOAT_EQ(SND_GetMovementVolumeScale(151, mph), 1.0f) << mph;
    EXPECT_FLOAT_EQ(SND_GetMovementVolumeScale(148, mph), 1.0f) << mph;
  }
}

// Entity events follow the mover's speed; the server's "foley" plays at its
// own level. Every curve is flat at 1.0, so a curve at 0.5 shows the two.
TEST_F(MovementSounds, AFoleyIsNeverScaledByTheMoversSpeed) {
  SndMovementHooks move = SND_GetMovementHooks();
  move.localPlayerSpeed = [](int32_t) { return 105.6f; };  // 6 mph, inside the walk curve
  SND_SetMovementHooks(&move);
  // With all four levels equal the result is 0.5 wherever the speed falls on the curve.
  const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  ASSERT_TRUE(SND_SetMovementCurveLevels(151, half));
  EXPECT_FALSE(SND_SetMovementCurveLevels(147, half)) << "the crawl fade has no curve";
  // The refused null leaves the curve as it was: the 0.5 checked below is still the level set two
  // lines up.
  EXPECT_FALSE(SND_SetMovementCurveLevels(151, nullptr));
  struct Case {
    bool noSpeedScaling;
    float volume;
  };
  for (const Case c : {Case{false, 0.5f}, Case{true, 1.0f}}) {
    // Cleared directly rather than through played(), because the volumes are needed here.
    g_played.clear();
    SND_PlayMovementSound(0, 5, 151, 4, true, 0, c.noSpeedScaling);
    // Stops the test if a sound is missing; the loop after it would pass on an empty list.
    ASSERT_EQ(g_played.size(), 2u) << "step and gear";
    for (const Played& p : g_played) EXPECT_FLOAT_EQ(p.volume, c.volume) << p.what << " " << c.noSpeedScaling;
  }
}

}  // namespace
