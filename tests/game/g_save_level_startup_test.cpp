// A save of the built-in test level, written and loaded again through the
// engine's start-up and its console commands: the server writes the save
// request between frames, "savegame_lastcommit" puts it in its file and
// "loadgame" restarts the map from that file. What the level script made
// comes back: the actor it spawned at its entity number with its record,
// the door where the script moved it, the level flag, and the script's
// waiting threads, which go on where they were.
//
// Case 1 saves once the door is open and the flag set; case 2 saves while
// the door is still rising, and after the load the restored threads finish
// the rise and set the flag; case 3 loads a save whose body is damaged.
//
// The level has no models: the actor gets a body from the test and the AI
// stays off around the save (a bodiless actor is freed at its first think).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "game/ai/actor.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

constexpr const char* SAVE_NAME = "test_level_door";

void frame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  SV_WaitServer();
}

std::mutex g_printedLock;
std::string g_printed;
void capturePrint(int32_t, const char* text) {
  std::lock_guard<std::mutex> hold(g_printedLock);
  g_printed += text;
}
std::string printed() {
  std::lock_guard<std::mutex> hold(g_printedLock);
  return g_printed;
}

ScrValue levelField(const char* name) {
  return Scr_EvalFieldValue(Scr_GetVarPub().levelId, Scr_GetCanonicalName(name));
}

bool flagSet() {
  const ScrValue flag = levelField(TEST_LEVEL_FLAG_FIELD);
  return flag.type == VAR_INTEGER && flag.u.intValue == 1;
}

GameEntity* firstActor() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR) return ent;
  }
  return nullptr;
}

GameEntity* door() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_SCRIPTMOVER && ent->targetname &&
        std::string(ScrString_GetText(ent->targetname)) == TEST_LEVEL_DOOR)
      return ent;
  }
  return nullptr;
}

float doorHeight() {
  const GameEntity* d = door();
  return d ? d->currentOrigin[2] : -1.0f;
}

// The level from its start until the actor is out, given a body, and has
// walked to its goal node; the frames then run until done() holds.
template <typename Done>
void playUntil(ActorRig& rig, Done done) {
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  Cbuf_ExecuteText(0, 0, "map test_level\n");
  ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  GameEntity* actorEnt = nullptr;
  for (int32_t i = 0; i < 40 && !(actorEnt = firstActor()); ++i) frame();
  ASSERT_NE(actorEnt, nullptr);
  ASSERT_TRUE(rig.giveBody(actorEnt->actor));
  Dvar_SetBoolByName("g_ai", true);
  int32_t frames = 0;
  for (; frames < 600 && !done(); ++frames) {
    frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    if (actorEnt->actor) ActorStartup_StepAlongPath(actorEnt, 8.0f, false);
  }
  ASSERT_LT(frames, 600) << "the level did not get there; step: " << Dvar_GetStringByName("test_level_step");
  // A bodiless actor would not outlive its next think.
  Dvar_SetBoolByName("g_ai", false);
}

// What the save is compared with after the load.
struct Taken {
  uint32_t actorNumber;
  float actorOrigin[3];
  int32_t actorSlot;
  int32_t spawnerCount;
  float doorHeight;
  int32_t levelTime;
  int32_t inUse;  // entities
};

int32_t entitiesInUse() {
  int32_t n = 0;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) n += G_GetEntity(i)->inUse ? 1 : 0;
  return n;
}

Taken take() {
  const GameEntity* actorEnt = firstActor();
  Taken t{};
  t.actorNumber = actorEnt->number;
  std::memcpy(t.actorOrigin, actorEnt->currentOrigin, sizeof(t.actorOrigin));
  t.actorSlot = Actor_GetSlotIndex(actorEnt->actor);
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i)
    if (G_GetEntity(i)->inUse && G_GetEntity(i)->eType == ET_ACTOR_SPAWNER) t.spawnerCount = G_GetEntity(i)->count;
  t.doorHeight = doorHeight();
  t.levelTime = G_GetTime();
  t.inUse = entitiesInUse();
  return t;
}

// The save, as a level script's save builtin asks for one: written between
// frames, then committed to its file by the console command. The door may
// rise one more step before it is written.
void saveToFile() {
  ASSERT_GE(SV_QueueSaveRequest(SAVE_NAME, "the test level", "", 0, 0, 0), 0);
  // The server thread hands the queue to the main thread after its frame;
  // the main thread writes it in its next one.
  for (int32_t i = 0; i < 5 && SaveGame_GetCurrent()->state != SAVE_BUFFER_WRITTEN; ++i) frame();
  ASSERT_EQ(SaveGame_GetCurrent()->state, SAVE_BUFFER_WRITTEN) << "the server wrote no save";
  Cbuf_ExecuteText(0, 0, "savegame_lastcommit\n");
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path("main") / "save" / (std::string(SAVE_NAME) + ".svg")));
}

void loadFromFile(const char* name) {
  g_printed.clear();
  Com_SetPrintSink(capturePrint);
  Cbuf_ExecuteText(0, 0, (std::string("loadgame ") + name + "\n").c_str());
  // The running server takes the pending load in its next frame.
  for (int32_t i = 0; i < 3; ++i) frame();
  Com_SetPrintSink(nullptr);
}

// What must be back after the load, compared with the state saved.
void expectRestored(const Taken& t, bool doorOpen) {
  ASSERT_NE(printed().find("SV_MapRestart: completed"), std::string::npos) << printed();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  // The level's clock goes on from the save's.
  EXPECT_GE(G_GetTime(), t.levelTime);
  // No entity twice: the spawned level's own and the saved ones are one set.
  EXPECT_EQ(entitiesInUse(), t.inUse);
  const GameEntity* actorEnt = G_GetEntity(t.actorNumber);
  ASSERT_TRUE(actorEnt && actorEnt->inUse) << "the actor the script spawned is not back";
  EXPECT_EQ(actorEnt->eType, ET_ACTOR);
  ASSERT_NE(actorEnt->actor, nullptr);
  EXPECT_EQ(actorEnt->actor->ent, actorEnt);
  EXPECT_EQ(Actor_GetSlotIndex(actorEnt->actor), t.actorSlot);
  EXPECT_EQ(Actor_GetInUseCount(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actorEnt->currentOrigin[i], t.actorOrigin[i], 0.01f) << i;
  EXPECT_LT(std::hypot(actorEnt->currentOrigin[0] - TEST_LEVEL_GOAL[0], actorEnt->currentOrigin[1] - TEST_LEVEL_GOAL[1]),
            32.0f);
  // The spawner's count went down with the spawn, and stays so: the
  // spawned level's own spawner is the saved one.
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    if (G_GetEntity(i)->inUse && G_GetEntity(i)->eType == ET_ACTOR_SPAWNER) {
      EXPECT_EQ(G_GetEntity(i)->count, t.spawnerCount);
    }
  }
  // The script's own reference to its actor names the restored entity.
  const ScrValue actorField = levelField("test_actor");
  ASSERT_EQ(actorField.type, VAR_POINTER);
  EXPECT_EQ(actorField.u.pointerValue, Scr_FindEntityId(t.actorNumber, 0));
  Scr_RemoveRefToValue(actorField);
  if (doorOpen) {
    EXPECT_NEAR(doorHeight(), TEST_LEVEL_DOOR_START[2] + TEST_LEVEL_DOOR_RISE, 0.01f);
    EXPECT_TRUE(flagSet());
  }
}

#if ENGINE_CASE == 1
TEST(GameSaveLevelStartup, ASaveAfterTheDoorOpenedBringsBackTheActorTheDoorAndTheFlag) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ActorRig rig;
    playUntil(rig, flagSet);
    if (HasFatalFailure()) return;
    const Taken t = take();
    ASSERT_NEAR(t.doorHeight, TEST_LEVEL_DOOR_START[2] + TEST_LEVEL_DOOR_RISE, 0.01f);
    saveToFile();
    if (HasFatalFailure()) return;
    loadFromFile(SAVE_NAME);
    expectRestored(t, true);
    if (HasFatalFailure()) return;
    // The restored level runs on: nothing moves the open door again.
    for (int32_t i = 0; i < 20; ++i) frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    EXPECT_NEAR(doorHeight(), TEST_LEVEL_DOOR_START[2] + TEST_LEVEL_DOOR_RISE, 0.01f);
    EXPECT_TRUE(flagSet());
  });
}
#endif

#if ENGINE_CASE == 2
TEST(GameSaveLevelStartup, ASaveWhileTheDoorRisesResumesTheScriptThatOpensItAndSetsTheFlag) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ActorRig rig;
    playUntil(rig, [] { return doorHeight() >= TEST_LEVEL_DOOR_START[2] + 40.0f; });
    if (HasFatalFailure()) return;
    const Taken t = take();
    ASSERT_LT(t.doorHeight, TEST_LEVEL_DOOR_START[2] + TEST_LEVEL_DOOR_RISE - 1.0f);
    ASSERT_FALSE(flagSet());
    saveToFile();
    if (HasFatalFailure()) return;
    loadFromFile(SAVE_NAME);
    expectRestored(t, false);
    if (HasFatalFailure()) return;
    // Where the save left it, not where the map puts it.
    EXPECT_GE(doorHeight(), t.doorHeight - 0.01f);
    EXPECT_FALSE(flagSet());
    // The door's thread and main's wait for its notify were saved: the
    // rise ends at its height and main sets the flag after it.
    int32_t frames = 0;
    for (; frames < 40 && !flagSet(); ++frames) {
      frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    EXPECT_TRUE(flagSet()) << "step: " << Dvar_GetStringByName("test_level_step");
    EXPECT_NEAR(doorHeight(), TEST_LEVEL_DOOR_START[2] + TEST_LEVEL_DOOR_RISE, 0.01f);
    EXPECT_EQ(std::string(Dvar_GetStringByName("test_level_step")),
              TEST_LEVEL_STEPS[std::size(TEST_LEVEL_STEPS) - 1]);
  });
}
#endif

#if ENGINE_CASE == 3
// Damaged bytes in the middle of the save's body: the load is refused with the translated error, the map ends and the engine
// plays the level again on the next map command.
TEST(GameSaveLevelStartup, ADamagedSaveIsRefusedWithItsErrorAndTheEngineGoesOn) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ActorRig rig;
    playUntil(rig, flagSet);
    if (HasFatalFailure()) return;
    saveToFile();
    if (HasFatalFailure()) return;
    const std::filesystem::path folder = std::filesystem::path("main") / "save";
    std::ifstream in(folder / (std::string(SAVE_NAME) + ".svg"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), SAVE_HEADER_SIZE + 64);
    // The body just past its first segment's start, where the memory
    // file's own checks meet the damage before any block's reader does
    // (a block reader may refuse a damaged block as a fatal error).
    const size_t from = SAVE_HEADER_SIZE + 16;
    for (size_t i = from; i < from + 32 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream(folder / "damaged.svg", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    loadFromFile("damaged");
    // Where the flipped bytes land decides which of the memory file's two
    // refusals answers: data that does not add up, or a segment whose
    // marker is wrong (the "damaged save" text).
    const std::string text = printed();
    EXPECT_TRUE(text.find("Error: Trying to read corrupted file") != std::string::npos ||
                text.find("The saved game is damaged") != std::string::npos)
        << text;
    EXPECT_FALSE(Dvar_GetBoolByName("sv_running"));
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    EXPECT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int32_t i = 0; i < 5; ++i) frame();
    EXPECT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  });
}
#endif

}  // namespace
