// A script's looping sound on an entity through the engine's real start-up
// on the built-in test level: PlayLoopSound on a game entity reaches the
// client game in the snapshot's entity state, and the sound system then
// holds a voice of the alias on that entity; StopLoopSound clears the state
// and the voice goes.
#include <gtest/gtest.h>

#include <cstdint>

#include "builtin_call.h"
#include "cg_level_frames.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_voice.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

constexpr uint32_t METHOD_PLAY_LOOP_SOUND = 0x8075;
constexpr uint32_t METHOD_STOP_LOOP_SOUND = 0x80AB;
constexpr int32_t MAX_WAIT_FRAMES = 40;

// Voices of the list's aliases that sound on the entity.
int32_t voicesOn(int32_t entityNum, const SoundAliasList* list) {
  int32_t n = 0;
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    const SoundVoice* v = SND_GetVoice(slot);
    if (!v || v->state == SND_VOICE_FREE || v->entityNum != entityNum) continue;
    for (int32_t a = 0; a < list->count; ++a)
      if (v->alias == &list->head[a]) ++n;
  }
  return n;
}

void scriptLoopSoundIsHeardAndStops() {
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
  const SoundAliasList* loop = SND_FindAliasList(TEST_LEVEL_LOOP);
  ASSERT_NE(loop, nullptr) << "the level's looping alias is loaded";

  SV_WaitServer();
  GameEntity* box = G_Spawn();
  const int32_t num = int32_t(box->number);
  box->eType = ET_GENERAL;
  const float at[3] = {player->currentOrigin[0] + 64.0f, player->currentOrigin[1], player->currentOrigin[2]};
  G_SetOrigin(box, at);
  G_LinkEntity(box);
  const BuiltinResult played =
      BuiltinCallMethod(METHOD_PLAY_LOOP_SOUND, BuiltinArg::Entity(uint32_t(num)), {BuiltinArg::String(TEST_LEVEL_LOOP)});
  ASSERT_FALSE(played.scriptError);
  const uint16_t index = box->loopSound;
  ASSERT_NE(index, 0u) << "the game holds the alias's sound index";

  const ClientEntity* cent = CG_GetEntity(num);
  for (int32_t i = 0; i < MAX_WAIT_FRAMES && (cent->currentState.loopSound != index || voicesOn(num, loop) == 0); ++i)
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  EXPECT_EQ(cent->currentState.loopSound, index) << "the snapshot carries the entity's looping sound";
  EXPECT_GE(voicesOn(num, loop), 1) << "the client's sound plays the loop on the entity";
  // Kept alive frame after frame, it is one voice, not a new one per frame.
  ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
  EXPECT_EQ(voicesOn(num, loop), 1) << "one voice of the loop";

  SV_WaitServer();
  const BuiltinResult stopped = BuiltinCallMethod(METHOD_STOP_LOOP_SOUND, BuiltinArg::Entity(uint32_t(num)));
  ASSERT_FALSE(stopped.scriptError);
  for (int32_t i = 0; i < MAX_WAIT_FRAMES && (cent->currentState.loopSound != 0 || voicesOn(num, loop) != 0); ++i)
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  EXPECT_EQ(cent->currentState.loopSound, 0u) << "the stop reaches the client";
  EXPECT_EQ(voicesOn(num, loop), 0) << "the loop's voice ends once nothing keeps it alive";

  SV_WaitServer();
  G_FreeEntity(box);
}

TEST(LoopSoundStartup, AScriptsLoopSoundOnAnEntityIsHeardByTheClientAndStops) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(scriptLoopSoundIsHeardAndStops());
  });
}

}  // namespace
