// The fire-sound scheduler and the extra view models through the engine's
// real start-up on the built-in test level: a soldier armed with the level's
// automatic weapon fires on every server frame, and the sound recorder
// receives its shots at the weapon's interval, not at the events' rate, until
// soon after the fire stops; "addviewmodel" from the server hangs a level
// model on the player's view model, which the view-model code records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../cg_level_frames.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_weapon_names.h"
#include "cgame/hud/cg_fire_sounds.h"
#include "core/commands/cmd.h"
#include "game/g_entity.h"
#include "game/g_events.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_models.h"
#include "q7sp/test_engine.h"
#include "server/sv_configstrings.h"
#include "server/sv_public.h"
#include "sound/snd_standin.h"
#include "sound/snd_test_requests.h"
#include "level_writer.h"
#include "xmodel_builder.h"

namespace {

constexpr int32_t FRAME_MS = 50;

void spawnWithPlayer(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
}

// The recorded plays of the soldier's fire sound since the last clear.
int32_t firePlays(int32_t entityNum) {
  int32_t n = 0;
  for (const StandInCall& c : SND_StandInRecorder().calls()) {
    if (c.name != "SND_PlaySoundAliasAtOrigin") continue;
    void* alias = nullptr;
    int32_t entity = -1;
    if (std::sscanf(c.args.c_str(), "%p %d", &alias, &entity) == 2 && entity == entityNum) ++n;
  }
  return n;
}

void aSoldiersAutomaticFireSoundsAtItsInterval() {
  const uint32_t smg = BG_FindWeaponByName(TEST_LEVEL_SMG);
  ASSERT_NE(smg, 0u) << "the level's load registers its automatic weapon";
  XModelBuilder models;
  XModel* model = models.model("fire_sound_soldier", {"j_mainroot", "tag_flash"}, 1, {1});
  XModelBuilder::computeBasePose(model);

  SV_WaitServer();
  const GameEntity* player = G_GetEntity(0);
  GameEntity* soldier = G_Spawn();
  const int32_t num = int32_t(soldier - G_GetEntity(0));
  soldier->s.number = int16_t(num);
  soldier->eType = soldier->s.eType = ET_ACTOR;
  soldier->s.weapon = smg;
  const float at[3] = {player->currentOrigin[0] + 200.0f, player->currentOrigin[1], player->currentOrigin[2]};
  G_SetOrigin(soldier, at);
  soldier->pos.trType = TR_STATIONARY;
  G_LinkEntity(soldier);
  DObjModelEntry entry{model, 0, 0};
  ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, num), nullptr);
  for (int32_t i = 0; i < 20 && CG_GetEntity(num)->nextState.eType != ET_ACTOR; ++i)
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_EQ(CG_GetEntity(num)->nextState.eType, ET_ACTOR) << "the soldier reached the client";

  SND_StandInRecorder().clear();
  SND_StandInRecorder().enable(true);
  SndTest_SetPickFirstAlias(true);
  SndTest_RecordRequests(true);
  // A fire event on every 50 ms server frame for a second: twice the
  // weapon's rate.
  constexpr int32_t FIRING_FRAMES = 20;
  std::vector<int32_t> soundFrames;
  int32_t seen = 0;
  for (int32_t frame = 0; frame < FIRING_FRAMES + 12; ++frame) {
    SV_WaitServer();
    if (frame < FIRING_FRAMES) G_AddEvent(soldier, EV_FIRE_WEAPON, 0);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    const int32_t plays = firePlays(num);
    for (; seen < plays; ++seen) soundFrames.push_back(frame);
  }
  SV_WaitServer();
  SndTest_RecordRequests(false);
  SndTest_SetPickFirstAlias(false);
  SND_StandInRecorder().enable(false);

  ASSERT_GE(soundFrames.size(), 5u) << "the soldier's shots sound";
  const int32_t interval = TEST_LEVEL_SMG_FIRE_TIME / FRAME_MS;
  for (size_t i = 1; i < soundFrames.size(); ++i)
    EXPECT_EQ(soundFrames[i] - soundFrames[i - 1], interval) << "sound " << i << " at the weapon's interval";
  EXPECT_LE(int32_t(soundFrames.size()), FIRING_FRAMES / interval + 2) << "one sound per interval, not per event";
  // The stream stops at most 1.5 intervals after the last event, and the
  // slot is then free.
  EXPECT_LE(soundFrames.back(), FIRING_FRAMES + 3);
  bool held = false;
  for (const CgFireSoundSlot& s : CG_GetTimedSounds().slots) held |= s.entityNum == num;
  EXPECT_FALSE(held);

  SV_WaitServer();
  Com_SafeClientDObjFree(num);
  G_FreeEntity(soldier);
}

void addViewModelHangsAModelOnTheViewModel() {
  // The rifle in hand gives the player a view model to hang it on.
  Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_GIVE_RIFLE_DVAR + " 1\n").c_str());
  const ClientGameState* cgs = CG_GetClientGameState(0);
  for (int32_t i = 0; i < 100 && BG_GetWeaponIndex(cgs->predictedPlayerState.weapon) == 0; ++i)
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_NE(BG_GetWeaponIndex(cgs->predictedPlayerState.weapon), 0u);
  SV_WaitServer();
  const int32_t modelIndex = G_ModelIndex(TEST_LEVEL_FX_PHYS_MODEL);
  ASSERT_GT(modelIndex, 0);
  SV_SetConfigstring(2431 + modelIndex, TEST_LEVEL_FX_PHYS_MODEL);
  SV_SetConfigstring(5295 + 9, "tag_weapon");
  SV_GameSendServerCommand(0, ("addviewmodel " + std::to_string(modelIndex) + " 9 1 2 3 0 0 0").c_str());
  const CgCustomAttachments* slots = CG_GetCustomAttachments(0);
  const CgViewModelInfo* info = CG_GetViewModelInfo(0);
  ASSERT_NE(info, nullptr);
  for (int32_t i = 0; i < 100 && !(slots->count == 1 && info->customModels[0]); ++i)
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_EQ(slots->count, 1);
  ASSERT_NE(slots->slots[0].model, nullptr) << "the level's model";
  EXPECT_EQ(info->customModels[0], slots->slots[0].model) << "the view model's parts carry it";
  EXPECT_STREQ(ScrString_GetText(slots->slots[0].parentTag), "tag_weapon");
  SV_WaitServer();
  SV_GameSendServerCommand(0, "clearviewmodels");
  for (int32_t i = 0; i < 100 && slots->count != 0; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  EXPECT_EQ(slots->count, 0);
}

TEST(FireSoundsStartup, ASoldiersFireAndTheServersViewModelsReachTheClientGame) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(spawnWithPlayer(install));
    ASSERT_NO_FATAL_FAILURE(aSoldiersAutomaticFireSoundsAtItsInterval());
    ASSERT_NO_FATAL_FAILURE(addViewModelHangsAModelOnTheViewModel());
  });
}

}  // namespace
