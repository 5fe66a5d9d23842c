// The built-in test level plays through the engine's own start-up: "map
// test_level" at the console spawns it and runs its level script's main,
// which waits for the player, plays the level's sounds on him, spawns the
// actor from the map's spawner and sends it along the map's path nodes to
// the goal node, then slides the door up and sets the level flag once the
// door is open, in that order, within a bounded number of server frames.
// The client receives the actor and the door in its snapshots. The player
// is in the level before its spawn step, so main runs at once to its first
// wait, the actor sent off: only those steps' lines reach the console
// window, the others run on the server thread, where the window is not
// written.
//
// The level has no models, so its actor has no body until the test gives
// it one (the AI held off until then) and no walking animation moves it:
// the test moves it along its path's lookahead as the animation's
// displacement would; where it walks stays the engine's path search.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "cgame/cg_entities.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_path.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_traces.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_console.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_const_strings.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_public.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"
#include "test_level_content.h"

namespace {

void frame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  SV_WaitServer();
}

ScrValue levelField(const char* name) {
  return Scr_EvalFieldValue(Scr_GetVarPub().levelId, Scr_GetCanonicalName(name));
}

GameEntity* firstOf(uint8_t type) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == type) return ent;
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

std::string step() { return Dvar_GetStringByName("test_level_step"); }

// An 8-unit walking stride along the path's lookahead.
void legs(GameEntity* ent) { ActorStartup_StepAlongPath(ent, 8.0f, false); }

#if ENGINE_CASE == 1
std::atomic<int32_t> g_goalAt{-1};

// The last step main writes during the level's spawn step: "sent the actor
// to the goal node", before it waits for the walk.
constexpr size_t SPAWN_STEP_LAST = 4;

TEST(TestLevelPlayStartup, MapTestLevelPlaysItsScriptToTheEnd) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // The console window exists, as after a fatal error shows it: the
    // script's lines written during the spawn land there.
    Sys_CreateConsole(nullptr);
    SND_StandInClearMixVoices();
    G_SetNotifyObserver([](const GameEntity* ent, ScrString name, uint32_t) {
      if (ent && ent->eType == ET_ACTOR && name == scr_const.goal && g_goalAt.load() < 0) g_goalAt = G_GetTime();
    });
    // A level without models gives its actor no body; the AI holds off
    // until the test has given it one (an actor without one is freed at
    // its first think).
    Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
    Dvar_SetBoolByName("g_ai", false);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    // The player came in before the level's spawn step: main found him
    // there and ran on, in the spawn, up to its wait for the actor's walk.
    const std::string console = Sys_GetConsoleTextForTest();
    for (size_t i = 0; i < std::size(TEST_LEVEL_STEPS); ++i)
      EXPECT_EQ(console.find(std::string("test_level: ") + TEST_LEVEL_STEPS[i]) != std::string::npos,
                i <= SPAWN_STEP_LAST)
          << TEST_LEVEL_STEPS[i] << "\n" << console;

    GameEntity* spawner = firstOf(ET_ACTOR_SPAWNER);
    ASSERT_NE(spawner, nullptr);
    GameEntity* doorEnt = door();
    ASSERT_NE(doorEnt, nullptr);

    // Until the actor is out, the frames run on their own.
    GameEntity* actorEnt = nullptr;
    for (int32_t i = 0; i < 40 && !(actorEnt = firstOf(ET_ACTOR)); ++i) frame();
    ASSERT_NE(actorEnt, nullptr) << "step: " << step();
    EXPECT_NEAR(actorEnt->currentOrigin[0], TEST_LEVEL_SPAWNER[0], 1.0f);
    EXPECT_NEAR(actorEnt->currentOrigin[1], TEST_LEVEL_SPAWNER[1], 1.0f);
    ActorRig rig;
    ASSERT_TRUE(rig.giveBody(actorEnt->actor));
    Dvar_SetBoolByName("g_ai", true);

    // The sounds the script played on the player: the beep first,
    // into the first 2D voice, with the alias's volume and pitch; four
    // plays of the shuffled list name four different aliases.
    const auto starts = SND_StandInMixVoiceStarts();
    ASSERT_GE(starts.size(), 5u);
    EXPECT_STREQ(starts[0].alias->aliasName, TEST_LEVEL_BEEP);
    EXPECT_EQ(starts[0].slot, 0);
    EXPECT_FLOAT_EQ(starts[0].volume, 0.75f);
    EXPECT_FLOAT_EQ(starts[0].pitch, 1.0f);
    ASSERT_FALSE(SND_IsVoiceFree(0));
    EXPECT_STREQ(SND_GetVoice(0)->alias->aliasName, TEST_LEVEL_BEEP);
    EXPECT_GT(SND_GetVoice(0)->handle, 0u);
    std::set<const SoundAlias*> shuffled;
    for (size_t i = 1; i < 5; ++i) {
      EXPECT_STREQ(starts[i].alias->aliasName, TEST_LEVEL_SHUFFLE);
      shuffled.insert(starts[i].alias);
    }
    EXPECT_EQ(shuffled.size(), 4u);

    // The walk to the goal node, the door and the flag, in that order.
    int32_t doorOpenAt = -1, flagAt = -1, frames = 0;
    bool actorSeen = false, doorSeen = false;
    for (; frames < 600 && flagAt < 0; ++frames) {
      frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      if (actorEnt->actor) legs(actorEnt);
      actorSeen |= CG_GetEntityIfValid(0, static_cast<int32_t>(actorEnt->number), true) != nullptr;
      doorSeen |= CG_GetEntityIfValid(0, static_cast<int32_t>(doorEnt->number), true) != nullptr;
      if (doorOpenAt < 0 && doorEnt->currentOrigin[2] >= TEST_LEVEL_DOOR_RISE - 0.5f) doorOpenAt = G_GetTime();
      const ScrValue flag = levelField(TEST_LEVEL_FLAG_FIELD);
      if (flagAt < 0 && flag.type == VAR_INTEGER && flag.u.intValue == 1) flagAt = G_GetTime();
    }
    G_SetNotifyObserver(nullptr);
    ASSERT_GT(g_goalAt.load(), 0) << "the actor at " << actorEnt->currentOrigin[0] << " " << actorEnt->currentOrigin[1]
                                  << ", step: " << step();
    EXPECT_LT(std::hypot(actorEnt->currentOrigin[0] - TEST_LEVEL_GOAL[0], actorEnt->currentOrigin[1] - TEST_LEVEL_GOAL[1]),
              32.0f);
    ASSERT_GT(doorOpenAt, 0) << "step: " << step() << ", the door at height " << doorEnt->currentOrigin[2];
    ASSERT_GT(flagAt, 0) << "step: " << step();
    EXPECT_LE(g_goalAt.load(), doorOpenAt);
    EXPECT_LE(doorOpenAt, flagAt);
    EXPECT_NEAR(doorEnt->currentOrigin[0], TEST_LEVEL_DOOR_START[0], 0.01f);
    EXPECT_NEAR(doorEnt->currentOrigin[2], TEST_LEVEL_DOOR_START[2] + TEST_LEVEL_DOOR_RISE, 0.01f);
    EXPECT_EQ(step(), TEST_LEVEL_STEPS[std::size(TEST_LEVEL_STEPS) - 1]);
    // The player stayed where he started: the door, not he, went up.
    EXPECT_NEAR(G_GetEntity(0)->currentOrigin[2], 0.0f, 0.5f);
    EXPECT_TRUE(actorSeen) << "the actor reached the client's snapshots";
    EXPECT_TRUE(doorSeen) << "the door reached the client's snapshots";
    // The later steps ran in the server's frames: not one of their lines
    // reached the console window.
    const std::string window = Sys_GetConsoleTextForTest();
    for (size_t i = SPAWN_STEP_LAST + 1; i < std::size(TEST_LEVEL_STEPS); ++i)
      EXPECT_EQ(window.find(TEST_LEVEL_STEPS[i]), std::string::npos) << TEST_LEVEL_STEPS[i];
    Sys_DestroyConsole();
  });
}

#endif

#if ENGINE_CASE == 2
// As at the console: the AI runs from the start, the actor without a body
// is freed at its first think, and after the goal's minute the level goes
// on with the door and the flag.
TEST(TestLevelPlayStartup, WithoutItsActorTheLevelOpensTheDoorAfterAMinute) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    const int32_t start = G_GetTime();
    GameEntity* doorEnt = door();
    ASSERT_NE(doorEnt, nullptr);
    int32_t doorMovedAt = -1, flagAt = -1;
    for (int32_t i = 0; i < 1400 && flagAt < 0; ++i) {
      frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      if (doorMovedAt < 0 && doorEnt->currentOrigin[2] > TEST_LEVEL_DOOR_START[2]) doorMovedAt = G_GetTime();
      const ScrValue flag = levelField(TEST_LEVEL_FLAG_FIELD);
      if (flag.type == VAR_INTEGER && flag.u.intValue == 1) flagAt = G_GetTime();
    }
    EXPECT_EQ(firstOf(ET_ACTOR), nullptr) << "an actor without a body does not stay";
    ASSERT_GT(flagAt, 0) << "step: " << step();
    EXPECT_GE(doorMovedAt - start, 60000) << "the goal's minute ran out before the door moved";
    EXPECT_NEAR(doorEnt->currentOrigin[2], TEST_LEVEL_DOOR_START[2] + TEST_LEVEL_DOOR_RISE, 0.01f);
  });
}
#endif

}  // namespace
