// A level with code scripts, state scripts and a level script through the
// engine's start-up and spawn: the game's start makes the server's physics
// world, links the level's scripts in their two walks and runs the level
// script's main to its first wait; its end leaves no world and no script
// thread. Then the game's entry points in the order the server calls them,
// each checked for what it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "collision/cm_public.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_level.h"
#include "game/g_lifecycle.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "path_graph_builder.h"
#include "support/expect_error.h"
#include "game/ai/actor.h"
#include "game/ai/node_scripts.h"
#include "game/ai/path_node.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "server/sv_sync.h"
#include "sound/snd_public.h"
#include "test_map_builder.h"

// Each case starts the whole engine, which a process does once: the build
// makes one binary per case (ENGINE_CASE).
#ifndef ENGINE_CASE
#define ENGINE_CASE 1
#endif

namespace {

constexpr uint32_t MAIN_STARTED = 4250;   // set by the level script before it waits
constexpr uint32_t MAIN_RESUMED = 4251;   // set after its wait
constexpr uint32_t STRUCTS_SET_UP = 4252;  // set by the struct set-up thread

// The lifecycle level's scripts: the struct set-up thread marks the level,
// the level main marks it, waits and marks it again; the combat state has
// an end function, the other states none.
std::string levelScripts(const char* level) {
  MapScriptsBuilder scripts(level);
  scripts.label("1342", 522, "  PushU8 1\n  StoreLevelField 4252\n");
  scripts.label("animscripts/combat", MapScriptsBuilder::STATE_END);
  scripts.levelMain(
      "  PushU8 1\n  StoreLevelField 4250\n  PushF32 30\n  WaitSeconds\n  PushU8 1\n  StoreLevelField 4251\n");
  return scripts.source();
}

// The persistent array outlives games by design: every other object (a
// waiting thread among them) must be gone.
uint32_t objectsBeyondThePersistentArray() {
  const uint32_t persistent = Scr_GetVarPub().persistentVariable;
  const bool holdsArray = persistent && Scr_GetVariableType(0, persistent) == VAR_POINTER;
  return Scr_GetObjectCount() - (holdsArray ? 1u : 0u);
}

bool levelFieldSet(uint32_t field) {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  return v.type == VAR_INTEGER && v.u.intValue == 1;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n"
      "{\n\"classname\" \"script_origin\"\n\"targetname\" \"marker\"\n}\n");
  TestLevelContent level;
  level.name = "sp_lifecycle";
  level.map = &map;
  level.scripts = levelScripts("sp_lifecycle");
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_lifecycle", false, 0, 0, 1);
  SV_WaitServer();

  // The game's start: world 103 and the scripts of both walks.
  EXPECT_TRUE(Phys_WorldExists(PHYS_ID_SERVER));
  const GScrData* data = GScr_GetData();
  EXPECT_NE(data->levelScript, 0u);
  EXPECT_NE(data->scriptedAnim, 0u);
  EXPECT_NE(data->deleteThread, 0u);
  EXPECT_NE(data->structSetupThread, 0u);
  EXPECT_NE(data->structCreator, 0u);
  EXPECT_NE(data->messageThread, 0u);
  EXPECT_NE(data->structSetupThread, data->structCreator) << "two labels of one script";
  EXPECT_NE(data->genericHumanTree, nullptr);
  const AnimScriptSet& def = data->sets[ANIMSCRIPT_SET_DEFAULT];
  for (int32_t s = 0; s < ANIMSCRIPT_STATE_COUNT; ++s) EXPECT_NE(def.states[s].main, 0u) << s;
  EXPECT_NE(def.states[ANIMSCRIPT_COMBAT].end, 0u);
  EXPECT_EQ(def.states[ANIMSCRIPT_DEATH].end, 0u) << "no end function: accepted";
  EXPECT_STREQ(ScrString_GetText(def.states[ANIMSCRIPT_COVER_MULTI].name), "cover_multi");
  EXPECT_STREQ(ScrString_GetText(def.states[ANIMSCRIPT_COVER_SWIM_LEFT].name), "cover_swim_left");
  EXPECT_EQ(data->sets[ANIMSCRIPT_SET_DOG].states[ANIMSCRIPT_COMBAT].main, 0u) << "no actors: no dog set";
  EXPECT_EQ(GScr_GetSpeciesSet(0), &data->sets[ANIMSCRIPT_SET_DEFAULT]);
  EXPECT_EQ(GScr_GetSpeciesSet(4), &data->sets[ANIMSCRIPT_SET_DEFAULT]);
  // The level spawned; the struct set-up and the level main ran, the main
  // up to its wait.
  EXPECT_TRUE(G_GetLevel()->levelSpawned);
  EXPECT_FALSE(G_IsSpawning());
  EXPECT_TRUE(levelFieldSet(STRUCTS_SET_UP));
  EXPECT_TRUE(levelFieldSet(MAIN_STARTED));
  EXPECT_FALSE(levelFieldSet(MAIN_RESUMED));

  // The game's end: no world, no thread, no script object.
  SV_ShutdownGameProgs();
  EXPECT_FALSE(Phys_WorldExists(PHYS_ID_SERVER));
  EXPECT_EQ(objectsBeyondThePersistentArray(), 0u) << "a script thread outlived the game";
  EXPECT_EQ(GScr_GetData()->levelScript, 0u);

  // The entry points in the server's order on the same map.
  const int32_t startTime = 7000;
  G_PreInit();
  EXPECT_EQ(G_GetLevel()->startState, G_LEVEL_START_SPAWNING);
  int32_t outTime = -1;
  ASSERT_TRUE(G_InitGame(startTime, 0, 0x1234u, 0, 0, &outTime));
  EXPECT_EQ(outTime, 0) << "no saved time: the server runs the spawn step";
  EXPECT_EQ(G_GetTime(), startTime);
  EXPECT_TRUE(Phys_WorldExists(PHYS_ID_SERVER));
  EXPECT_NE(GScr_GetData()->levelScript, 0u) << "the scripts link with the game's init";
  // The map's entities and the level's main wait for the spawn step.
  EXPECT_FALSE(G_GetLevel()->levelSpawned);
  EXPECT_FALSE(levelFieldSet(MAIN_STARTED));
  EXPECT_FALSE(G_IsSpawning());
  EXPECT_EQ(G_GetLevel()->playerCount, 1) << "solo play";
  for (int32_t i = 0; i < 5; ++i) {
    G_PreFrame();
    G_RunFrame(0, 0);
  }
  EXPECT_EQ(G_GetTime(), startTime + 5 * G_FRAME_MSEC);
  EXPECT_FALSE(levelFieldSet(MAIN_STARTED)) << "the settle frames spawn nothing";
  G_ClientBegin(0);
  EXPECT_TRUE(G_GetEntity(0)->inUse);
  G_PreFrame();
  G_SpawnLevel();
  EXPECT_TRUE(G_GetLevel()->levelSpawned);
  EXPECT_TRUE(levelFieldSet(STRUCTS_SET_UP));
  EXPECT_TRUE(levelFieldSet(MAIN_STARTED));
  EXPECT_FALSE(G_IsSpawning());
  EXPECT_FALSE(G_GetLevel()->initializing) << "the level's set-up ends with its spawn step";
  EXPECT_TRUE(G_GetEntity(0)->inUse) << "the player the server put in stays";
  const uint32_t spawned = G_GetEntityCount();
  G_SpawnLevel();  // once per game: nothing more
  EXPECT_EQ(G_GetEntityCount(), spawned);
  G_SetTimeHook(0x1234u, G_GetTime());
  EXPECT_EQ(G_GetLevel()->mapChecksum, 0x1234u);
  G_PreFrame();
  EXPECT_EQ(G_RunFrame(0, 0), 1) << "the history step is due in a running frame";
  G_RecordFrameHistory();
  int32_t recorded = 0;
  ASSERT_TRUE(G_GetFrameHistory(0, &recorded, nullptr));
  EXPECT_EQ(recorded, G_GetTime());
  EXPECT_FALSE(levelFieldSet(MAIN_RESUMED));
  // A Doppler preset the level chose (it may lie in the level's zone).
  static const uint64_t presetMarker[4] = {};
  SND_SetDopplerPreset(reinterpret_cast<const DopplerPreset*>(presetMarker));
  G_ShutdownGame(0);
  G_ClearLocalClients();
  EXPECT_FALSE(Phys_WorldExists(PHYS_ID_SERVER));
  EXPECT_EQ(SND_GetDopplerPreset(), nullptr) << "the level's Doppler preset went with the level";
  EXPECT_EQ(objectsBeyondThePersistentArray(), 0u);

  // In a co-op session the level counts the session's players and the
  // consistency checksum starts from the level seed.
  const GServerHooks solo = *G_GetServerHooks();
  GServerHooks coop = solo;
  coop.coopPlayerCount = [] { return 2; };
  G_SetServerHooks(&coop);
  SV_SyncHashReset();
  SV_SyncHashEnable();
  SV_SyncHashInt(startTime, __FILE__, __LINE__);
  const uint32_t expected = SV_SyncHashGet();
  SV_SyncHashReset();
  EXPECT_FALSE(SV_SyncHashIsEnabled());
  G_PreInit();
  ASSERT_TRUE(G_InitGame(startTime, 0, 0x1234u, 0, 0, &outTime));
  EXPECT_EQ(G_GetLevel()->playerCount, 2);
  EXPECT_TRUE(SV_SyncHashIsEnabled());
  EXPECT_EQ(SV_SyncHashGet(), expected) << "the seed went into the checksum first";
  G_ShutdownGame(0);
  G_ClearLocalClients();
  G_SetServerHooks(&solo);
  SV_SyncHashReset();
}

#if ENGINE_CASE == 1
TEST(GameLifecycleStartup, ALevelWithScriptsStartsItsWorldAndMainAndEndsWithNeither) {
  TestRunInStartedEngine(run);
}
#endif

void writeLevel(const TestInstallFolder& install, const char* name, const std::string& entities,
                const std::string& scripts, const PathGraphBuilder* paths = nullptr) {
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(entities.c_str());
  TestLevelContent level;
  level.name = name;
  level.map = &map;
  level.scripts = scripts;
  // Each level carries exactly the scripts its case gives.
  level.completeScripts = false;
  level.pathGraph = paths;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
}

std::string entity(const std::string& classname) { return "{\n\"classname\" \"" + classname + "\"\n}\n"; }
const std::string WORLD = entity("worldspawn");

void runWalks(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  // Actors of three AI types (one named twice in two cases), two of them
  // dogs, one also a civilian; two jump nodes sharing one traversal script,
  // a traversal begin without one and a jump without one but named.
  MapScriptsBuilder scripts("sp_actors");
  for (const char* type : {"dog_a", "dog_b", "civilian_dogs"}) scripts.aiType(type);
  scripts.speciesSet("dog").speciesSet("civilian").traversal("jump_over");
  for (const std::string& file : MapScriptsBuilder::speciesScripts("civilian"))
    scripts.label(file, MapScriptsBuilder::STATE_END);
  PathGraphBuilder paths;
  const uint16_t jumpA = paths.AddNode(NODE_JUMP, 0, 0, 0);
  const uint16_t jumpB = paths.AddNode(NODE_JUMP, 64, 0, 0);
  const uint16_t bare = paths.AddNode(NODE_NEGOTIATION_BEGIN, 128, 0, 0);
  const uint16_t named = paths.AddNode(NODE_JUMP, 192, 0, 0);
  paths.SetName(jumpA, PATH_NAME_ANIMSCRIPT, "jump_over").SetName(jumpB, PATH_NAME_ANIMSCRIPT, "JUMP_OVER");
  paths.SetName(named, PATH_NAME_TARGETNAME, "named_jump");
  writeLevel(install, "sp_actors",
             WORLD + entity("actor_dog_a") + entity("ACTOR_Dog_A") + entity("actor_dog_b") +
                 entity("actor_civilian_dogs"),
             scripts.source(), &paths);

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_actors", false, 0, 0, 1);
  SV_WaitServer();
  const GScrData* data = GScr_GetData();
  const AITypeScripts* dogA = GScr_FindAITypeScripts("DOG_A");
  ASSERT_NE(dogA, nullptr);
  EXPECT_NE(dogA->spawn, 0u);
  EXPECT_NE(dogA->main, 0u);
  EXPECT_NE(dogA->spawner, 0u);
  EXPECT_NE(dogA->spawn, dogA->main);
  EXPECT_NE(GScr_FindAITypeScripts("dog_b"), nullptr);
  EXPECT_NE(GScr_FindAITypeScripts("civilian_dogs"), nullptr);
  EXPECT_EQ(GScr_FindAITypeScripts("ghost"), nullptr);
  const AnimScriptSet& dog = data->sets[ANIMSCRIPT_SET_DOG];
  EXPECT_NE(dog.states[ANIMSCRIPT_COMBAT].main, 0u);
  EXPECT_STREQ(ScrString_GetText(dog.states[ANIMSCRIPT_REACTIONS].name), "dog_reactions");
  EXPECT_EQ(dog.states[ANIMSCRIPT_COVER_CROUCH].main, 0u) << "a slot the dog set does not list";
  const AnimScriptSet& civilian = data->sets[ANIMSCRIPT_SET_CIVILIAN];
  EXPECT_NE(civilian.states[ANIMSCRIPT_GRENADE_COWER].main, 0u) << "civilian_grenade_response";
  EXPECT_NE(civilian.states[ANIMSCRIPT_GRENADE_COWER].end, 0u);
  EXPECT_STREQ(ScrString_GetText(civilian.states[ANIMSCRIPT_COVER_ARRIVAL].name), "cover_arrival");
  EXPECT_STREQ(ScrString_GetText(civilian.states[ANIMSCRIPT_COVER_LEFT].name), "civilian_cover_left");
  EXPECT_EQ(data->sets[ANIMSCRIPT_SET_SCRIPTABLE].states[ANIMSCRIPT_COMBAT].main, 0u) << "no scriptable type";
  EXPECT_EQ(GScr_GetSpeciesSet(1), &dog);
  EXPECT_EQ(GScr_GetSpeciesSet(2), &civilian);
  // The cover scripts by node type point into the default and civilian sets.
  const AnimScriptSet& def = data->sets[ANIMSCRIPT_SET_DEFAULT];
  struct NodeCase {
    int32_t species;
    uint32_t type;
    const AnimScriptRecord* record;
  };
  for (const NodeCase& c : {NodeCase{AI_SPECIES_HUMAN, NODE_COVER_STAND, &def.states[ANIMSCRIPT_COVER_STAND]},
                            NodeCase{AI_SPECIES_HUMAN, NODE_CONCEAL_CROUCH, &def.states[ANIMSCRIPT_COVER_CROUCH]},
                            NodeCase{AI_SPECIES_MECH, NODE_GUARD, &def.states[ANIMSCRIPT_COMBAT]},
                            NodeCase{AI_SPECIES_HUMAN, NODE_COVER_LEFT_3D, &def.states[ANIMSCRIPT_COVER_SWIM_LEFT]},
                            NodeCase{AI_SPECIES_HUMAN, NODE_PATH, nullptr},
                            NodeCase{AI_SPECIES_CIVILIAN, NODE_COVER_PRONE, &civilian.states[ANIMSCRIPT_COVER_PRONE]},
                            NodeCase{AI_SPECIES_CIVILIAN, NODE_COVER_MULTI, nullptr},  // no civilian_cover_multi
                            NodeCase{AI_SPECIES_DOG, NODE_COVER_STAND, nullptr},
                            NodeCase{AI_SPECIES_HUMAN, NODE_KIND_COUNT, nullptr}}) {
    EXPECT_EQ(Actor_GetNodeScriptTableRecord(c.species, c.type), c.record) << c.species << " " << c.type;
  }
  // One traversal handle for both spellings; the bare begin is disabled,
  // the named jump is kept.
  ASSERT_EQ(Path_NodeCount(), 4u);
  EXPECT_NE(Path_NodeByIndex(jumpA)->traverseScript, 0u);
  EXPECT_EQ(Path_NodeByIndex(jumpB)->traverseScript, Path_NodeByIndex(jumpA)->traverseScript);
  EXPECT_EQ(GScr_FindTraverseScript("jump_over"), Path_NodeByIndex(jumpA)->traverseScript);
  EXPECT_EQ(Path_NodeByIndex(bare)->type, NODE_ERROR);
  EXPECT_EQ(Path_NodeByIndex(named)->type, NODE_JUMP);

  // The same level again: the second load finds everything anew.
  SV_SpawnServer("sp_actors", false, 0, 0, 1);
  SV_WaitServer();
  EXPECT_NE(GScr_GetData()->levelScript, 0u);
  EXPECT_NE(GScr_FindAITypeScripts("dog_a"), nullptr);
  EXPECT_NE(Path_NodeByIndex(jumpB)->traverseScript, 0u);
}

// Levels that stop the map while their scripts load, each with its
// message.
struct Failure {
  const char* level;
  std::string entities;
  std::string scripts;
  std::string text;
  const PathGraphBuilder* paths = nullptr;
};

void runFailures(const TestInstallFolder& install, const std::vector<Failure>& failures) {
  TestLevel_LoadCommonZone(install.path());
  for (const Failure& f : failures) writeLevel(install, f.level, f.entities, f.scripts, f.paths);
  ShimClock_AdvanceMs(10);
  Com_Frame();
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.level);
    std::string text;
    EXPECT_EQ(ExpectComError([&] { SV_SpawnServer(f.level, false, 0, 0, 1); }, &text), ERR_DROP);
    EXPECT_EQ(text, f.text);
  }
}

#if ENGINE_CASE == 2
TEST(GameLifecycleStartup, TheScriptWalksTakeEachScriptOnceAndStoreItsHandles) {
  TestRunInStartedEngine(runWalks);
}
#endif

#if ENGINE_CASE == 3
// An AI type without its script; a state script that exists without its
// main label.
TEST(GameLifecycleStartup, AMissingRequiredLabelStopsTheMapNamingItsScript) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    runFailures(install,
                {{"sp_ghost", WORLD + entity("actor_ghost"), MapScriptsBuilder("sp_ghost").source(),
                  "\x1f" "Could not find label in script 'aitype/ghost'"},
                 {"sp_nopain", WORLD,
                  MapScriptsBuilder("sp_nopain").removeLabel("animscripts/pain", MapScriptsBuilder::MAIN).source(),
                  "\x1f" "Could not find label in script 'animscripts/pain'"}});
  });
}
#endif

#if ENGINE_CASE == 4
// No entities at all; a turret whose weapon the level does not have.
TEST(GameLifecycleStartup, AMapWithoutEntitiesOrATurretsWeaponStopsInTheWalks) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    runFailures(install, {{"sp_empty", "", MapScriptsBuilder("sp_empty").source(),
                           "\x1f" "GScr_LoadScriptsAndAnimsForEntities: no entities"},
                          {"sp_turret", WORLD + "{\n\"classname\" \"misc_turret_left\"\n\"weaponinfo\" \"ghost_mg\"\n}\n",
                           MapScriptsBuilder("sp_turret").source(),
                           "could not find weapon info 'ghost_mg' for misc_turret_left"}});
  });
}
#endif

#if ENGINE_CASE == 5
// The civilians' cover-arrival script is reported under the file the load
// asked for; a level whose scripts never name the human anim tree cannot
// run its actors.
TEST(GameLifecycleStartup, TheCivilianCoverArrivalAndTheHumanTreeAreRequired) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    runFailures(install,
                {{"sp_civilian", WORLD + entity("actor_civilian_guide"),
                  MapScriptsBuilder("sp_civilian")
                      .aiType("civilian_guide")
                      .speciesSet("civilian")
                      .removeLabel("animscripts/civilian/civilian_cover_arrival", MapScriptsBuilder::MAIN)
                      .source(),
                  "\x1f" "Could not find label in script 'animscripts/civilian/civilian_cover_arrival'"},
                 {"sp_treeless", WORLD, MapScriptsBuilder("sp_treeless").withoutHumanTree().source(),
                  "\x1f" "Could not find animation tree 'generic_human'"}});
  });
}
#endif

#if ENGINE_CASE == 6
// Script names are made from map-supplied names into 64 bytes: one that
// does not fit ends the map naming it rather than loading a cut-off name.
TEST(GameLifecycleStartup, ANameTooLongForAScriptFileEndsTheMapNamingIt) {
  const std::string longType = "enemy_" + std::string(54, 'x');  // "aitype/" makes it 67
  const std::string longJump = "jump_" + std::string(40, 'z');  // "animscripts/traverse/" makes it 66
  static PathGraphBuilder paths;
  paths.SetName(paths.AddNode(NODE_JUMP, 0, 0, 0), PATH_NAME_ANIMSCRIPT, longJump.c_str());
  TestRunInStartedEngine([&](const TestInstallFolder& install) {
    runFailures(install,
                {{"sp_longtype", WORLD + entity("actor_" + longType),
                  MapScriptsBuilder("sp_longtype").source(), "\x1f" "script name too long: '" + longType + "'"},
                 {"sp_longjump", WORLD, MapScriptsBuilder("sp_longjump").source(),
                  "\x1f" "script name too long: '" + longJump + "'", &paths}});
  });
}
#endif

#if ENGINE_CASE == 7
// A map of the "mp" folder has no level script, even when the zone holds
// one under its name (the game's start on the loaded level, named so); a
// map whose scripts need more entries than the level's handle list has
// stops in the second walk.
void runMpAndFullList(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  MapScriptsBuilder arena("sp_arena");
  arena.label("maps/mp/arena", MapScriptsBuilder::MAIN, "  PushU8 1\n  StoreLevelField 4250\n");
  writeLevel(install, "sp_arena", WORLD, arena.source());
  // Code scripts 4, default states 42, "scripted" 1, level script 1: 330
  // AI types of three entries each run past the 1024 entries.
  MapScriptsBuilder crowd("sp_crowd");
  std::string entities = WORLD;
  for (int32_t i = 0; i < 330; ++i) {
    const std::string type = "type" + std::to_string(i);
    crowd.aiType(type);
    entities += entity("actor_" + type);
  }
  writeLevel(install, "sp_crowd", entities, crowd.source());
  ShimClock_AdvanceMs(10);
  Com_Frame();

  SV_SpawnServer("sp_arena", false, 0, 0, 1);
  SV_WaitServer();
  EXPECT_NE(GScr_GetData()->levelScript, 0u);
  SV_ShutdownGameProgs();
  for (const char* mp : {"mp/arena", "MP\\arena"}) {
    SCOPED_TRACE(mp);
    Dvar_SetStringByName("mapname", mp);
    G_PreInit();
    ASSERT_TRUE(G_InitGame(1000, 0, 0, 0, 0, nullptr));
    G_SpawnLevel();
    EXPECT_EQ(GScr_GetData()->levelScript, 0u);
    EXPECT_NE(GScr_GetData()->scriptedAnim, 0u) << "the rest of the load ran, without a count mismatch";
    EXPECT_TRUE(G_GetLevel()->levelSpawned);
    EXPECT_FALSE(levelFieldSet(MAIN_STARTED));
    G_ShutdownGame(0);
    G_ClearLocalClients();
  }
  Dvar_SetStringByName("mapname", "sp_arena");

  std::string text;
  EXPECT_EQ(ExpectComError([&] { SV_SpawnServer("sp_crowd", false, 0, 0, 1); }, &text), ERR_DROP);
  EXPECT_EQ(text, "CODE ERROR: GScr_SetScriptAndLabel: functions->maxSize exceeded");
}

TEST(GameLifecycleStartup, AnMpMapHasNoLevelScriptAndAFullListStopsTheSecondWalk) {
  TestRunInStartedEngine(runMpAndFullList);
}
#endif

}  // namespace
