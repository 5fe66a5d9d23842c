// The single-player builtins in the started engine: after Com_Init and the
// spawn of a writer-made level, the level script's precache of a shell
// shock without a file of its own loads the zone's default shock, its
// autosave reaches the server's save queue under its file name, its
// time-scale ramp moves "com_timescale" over the common frames to its end,
// its spawner gives one actor per game frame however often it asks, the
// worldspawn's sun keys give the map's sun the script reads, and a player
// made to follow an entity's angles copies them over the client's thinks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bgame/bg_shock.h"
#include "ff_zone.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

// The main precaches a shock that has no file, then spawns from every
// spawner the level hands it, twice each time.
constexpr const char* LEVEL_MAIN = R"(func 619
  DeclareLocal 0
  CheckArgumentCount
  PushString "i80_missing"
  InvokeBuiltin1 0x144
  PopTop
top:
  PushString "spawner"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 0
  DropArguments
  LoadLocal0
  SpawnMethodThread spawnTwice 0
  PopTop
  BranchBack @top
)";
constexpr const char* SPAWN_TWICE = R"(func spawnTwice
  CheckArgumentCount
  PushSelf
  InvokeBuiltinMethod0 0x8093
  PopTop
  PushSelf
  InvokeBuiltinMethod0 0x8093
  PopTop
  ReturnNothing
)";
// AutoSave("bridge"); SetTimescaleRamp(1, 0.5, 0.2).
constexpr const char* SAVE_AND_RAMP = R"(func saveAndRamp
  CheckArgumentCount
  PushString "bridge"
  InvokeBuiltin1 0x83
  PopTop
  PushF32 0.2
  PushF32 0.5
  PushF32 1
  InvokeBuiltin3 0x9
  PopTop
  ReturnNothing
)";

// SetSunDirection(GetSunDirection()): the map's sun reaches configstring 5.
constexpr const char* SUN_TO_CONFIG = R"(func sunToConfig
  CheckArgumentCount
  InvokeBuiltin0 0x47
  InvokeBuiltin1 0x49
  PopTop
  ReturnNothing
)";
// Each "angleref" notify with an entity: GetEntByNum(0)
// SetPlayerAngleReference(entity).
constexpr const char* WATCH_ANGLE_REFERENCE = R"(func watchAngleReference
  DeclareLocal 0
  CheckArgumentCount
top:
  PushString "angleref"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 0
  DropArguments
  LoadLocal0
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x8091
  PopTop
  BranchBack @top
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n\"suncolor\" \"1 0.5 0.25\"\n\"sunlight\" \"2\"\n"
    "\"sundirection\" \"45 0 0\"\n}\n"
    "{\n\"classname\" \"actor_enemy_spawner\"\n\"spawnflags\" \"1\"\n\"count\" \"5\"\n\"origin\" \"-400 0 0\"\n"
    "\"angles\" \"0 135 0\"\n}\n";

// A whole shock file whose blur blend time marks it.
std::string defaultShock() {
  std::string text;
  for (const char* line :
       {"bg_shock_screenType blurred", "bg_shock_screenBlurBlendTime 0.75", "bg_shock_screenBlurBlendFadeTime 1",
        "bg_shock_screenFlashWhiteFadeTime 0", "bg_shock_screenFlashShotFadeTime 0", "bg_shock_viewKickPeriod 0.75",
        "bg_shock_viewKickRadius 0.05", "bg_shock_viewKickFadeTime 3", "bg_shock_soundLoop a",
        "bg_shock_soundLoopSilent b", "bg_shock_soundEnd c", "bg_shock_soundEndAbort d", "bg_shock_sound 1",
        "bg_shock_soundFadeInTime 1", "bg_shock_soundFadeOutTime 1", "bg_shock_soundLoopFadeTime 1",
        "bg_shock_soundLoopEndDelay 1", "bg_shock_soundRoomType e", "bg_shock_soundDryLevel 1",
        "bg_shock_soundWetLevel 1", "bg_shock_soundModEndDelay 1", "bg_shock_soundSubmix f",
        "bg_shock_lookControl 1", "bg_shock_lookControl_maxpitchspeed 1", "bg_shock_lookControl_maxyawspeed 1",
        "bg_shock_lookControl_mousesensitivityscale 1", "bg_shock_lookControl_fadeTime 1", "bg_shock_movement 1"}) {
    text += line;
    text += '\n';
  }
  return text;
}

void frame(int32_t ms) {
  ShimClock_AdvanceMs(ms);
  Com_Frame();
  SV_WaitServer();
}

int32_t actorCount() {
  int32_t n = 0;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    const GameEntity* ent = G_GetEntity(i);
    n += ent->inUse && ent->eType == ET_ACTOR && ent->actor ? 1 : 0;
  }
  return n;
}

GameEntity* findSpawner() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR_SPAWNER) return ent;
  }
  return nullptr;
}

void handSpawner(GameEntity* spawner) {
  const ScrString name = ScrString_Intern("spawner", 0);
  Scr_AddEntity(spawner);
  Scr_NotifyLevel(name, 1);
  ScrString_RemoveRefToString(name);
}

std::vector<std::string> queuedSaves() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < SV_Static()->saveRequestCount; ++i) names.push_back(SV_Static()->saveRequests[i].name);
  return names;
}

std::vector<std::string> g_writtenSaves;

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  // A wall hides the spawner from the player at the origin.
  const float wallMins[3] = {-220.0f, -1000.0f, 0.0f};
  const float wallMaxs[3] = {-200.0f, 1000.0f, 400.0f};
  map.addBox(wallMins, wallMaxs);
  map.setEntityString(ENTITY_TEXT);
  MapScriptsBuilder scripts("sp_i80");
  const std::string file = "maps/sp_i80";
  scripts.function(file, "619", LEVEL_MAIN).function(file, "spawnTwice", SPAWN_TWICE);
  scripts.function(file, "saveAndRamp", SAVE_AND_RAMP);
  scripts.function(file, "sunToConfig", SUN_TO_CONFIG).function(file, "watchAngleReference", WATCH_ANGLE_REFERENCE);
  scripts.aiType("enemy_spawner", "  PushString \"axis\"\n  StoreSelfField team\n");
  TestLevelContent level;
  level.name = "sp_i80";
  level.map = &map;
  level.scripts = scripts.source();
  level.addAssets = [](FFZone& zone, const char*) { zone.addRawFile("shock/default.shock", defaultShock()); };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  frame(10);
  // The spawned actors have no bodies: they wait with "g_ai" off.
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  g_writtenSaves.clear();
  G_SetSaveRequestObserver([](const SaveRequest* r) { g_writtenSaves.push_back(r->name); });
  SV_SpawnServer("sp_i80", false, 0, 0, 1);
  frame(10);

  // The precache while the level spawned took the zone's default file.
  EXPECT_EQ(BG_GetShockParams(1)->blurBlendTime, 750);
  char shockName[64];
  G_GetConfigstring(5119 + 1, shockName, sizeof(shockName));
  EXPECT_STREQ(shockName, "i80_missing");

  // One actor per game frame, however often the script asks in a frame:
  // the notifies of one frame start two threads of two calls each.
  GameEntity* spawner = findSpawner();
  ASSERT_NE(spawner, nullptr);
  const int32_t before = actorCount();
  handSpawner(spawner);
  handSpawner(spawner);
  for (int32_t i = 0; i < 20 && actorCount() == before; ++i) frame(10);
  EXPECT_EQ(actorCount(), before + 1) << "four calls in one frame";
  const int32_t time = G_GetTime();
  for (int32_t i = 0; i < 20 && G_GetTime() == time; ++i) frame(50);
  ASSERT_GT(G_GetTime(), time);
  handSpawner(spawner);
  for (int32_t i = 0; i < 20 && actorCount() == before + 1; ++i) frame(10);
  EXPECT_EQ(actorCount(), before + 2) << "a later frame spawns again";

  // The autosave and the ramp, once the player is in the level.
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) frame(50);
  ASSERT_TRUE(player->inUse && player->client);
  // The level-start save goes first.
  for (int32_t i = 0; i < 100 && (SV_Static()->saveRequestCount > 0 || SV_Static()->levelStartSavePending); ++i)
    frame(50);
  ASSERT_EQ(SV_Static()->saveRequestCount, 0);
  const size_t savesBefore = g_writtenSaves.size();
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_i80", "saveAndRamp"));
  const std::vector<std::string> queued = queuedSaves();
  const bool queuedNow = !queued.empty() && queued.back() == "autosave\\sp_i80-bridge";
  ASSERT_TRUE(queuedNow) << "the script ran with the server held: the request waits in the queue";
  // The next server frame hands the save to the main thread, which writes
  // it (client part included) while the client frames go on.
  for (int32_t i = 0; i < 100 && g_writtenSaves.size() == savesBefore; ++i) frame(10);
  ASSERT_GT(g_writtenSaves.size(), savesBefore);
  EXPECT_EQ(SV_Static()->saveRequestCount, 0);
  EXPECT_EQ(g_writtenSaves.back(), "autosave\\sp_i80-bridge");
  // The console commits it before the script does: the game's own commit
  // leaves the mark the script's CommitSave consumes.
  ASSERT_EQ(SaveGame_GetCurrent()->state, SAVE_BUFFER_WRITTEN);
  EXPECT_FALSE(SaveGame_GetSelfCommitMark());
  Cbuf_AddText(0, "savegame_lastcommit\n");
  frame(10);
  EXPECT_EQ(SaveGame_GetBuffer(SAVE_BUFFER_LAST_COMMITTED)->state, SAVE_BUFFER_COMMITTED);
  EXPECT_TRUE(SaveGame_GetSelfCommitMark());

  const dvar* scale = Dvar_FindVar("com_timescale");
  ASSERT_NE(scale, nullptr);
  bool moved = false;
  for (int32_t i = 0; i < 100 && scale->current.value != 0.5f; ++i) {
    frame(10);
    moved |= scale->current.value < 1.0f && scale->current.value > 0.5f;
  }
  EXPECT_FLOAT_EQ(scale->current.value, 0.5f);
  EXPECT_TRUE(moved) << "the scale passed values between its ends";
  G_SetSaveRequestObserver(nullptr);
  Dvar_SetFloatByName("com_timescale", 1.0f);

  // The worldspawn's sun keys gave the map's sun; the script hands its
  // direction to the client.
  float color[3];
  float direction[3];
  GScr_GetMapSun(color, direction);
  EXPECT_FLOAT_EQ(color[0], 2.0f);
  EXPECT_FLOAT_EQ(color[1], 1.0f);
  EXPECT_FLOAT_EQ(color[2], 0.5f);
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_i80", "sunToConfig"));
  char expected[96];
  std::snprintf(expected, sizeof(expected), "%g %g %g", direction[0], direction[1], direction[2]);
  char sun[96];
  G_GetConfigstring(5, sun, sizeof(sun));
  EXPECT_STREQ(sun, expected);
  EXPECT_NEAR(direction[0], 0.70710677f, 1e-5f);
  EXPECT_NEAR(direction[2], -0.70710677f, 1e-5f);

  // The player's state copies the spawner's angles over the client's
  // thinks once a script makes it the angle reference.
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_i80", "watchAngleReference"));
  const ScrString angleref = ScrString_Intern("angleref", 0);
  Scr_AddEntity(spawner);
  Scr_NotifyLevel(angleref, 1);
  ScrString_RemoveRefToString(angleref);
  const GameClient* client = player->client;
  for (int32_t i = 0; i < 100 && client->angleReferenceAngles[1] != 135.0f; ++i) frame(10);
  EXPECT_EQ(client->angleReferenceEntNum, spawner->number);
  EXPECT_FLOAT_EQ(client->angleReferenceAngles[1], 135.0f);
  EXPECT_EQ(client->angleReferenceReset, 0) << "the think consumed the reset";
}

TEST(SpBuiltinsStartup, ALevelScriptsShockSaveRampAndSpawnerReachTheEngine) { TestRunInStartedEngine(run); }

}  // namespace
