// The client's glass and the mech suit through the engine's real start-up
// on the built-in test level: the local server's snapshot messages carry a
// pane cracking and then shattering, and the client plays each once with
// its sound and reports the pane gone to physics; in the mech suit the
// player's run footstep shakes the camera by mechShakeScaleBase times
// mechShakeSmall.
#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"

#include <string>

#include "bgame/bg_events.h"
#include "bgame/bg_player_state.h"
#include "cg_level_frames.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_event.h"
#include "cgame/cg_glass.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_snapshot.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "effects/fx_standin.h"
#include "game/g_entity.h"
#include "game/g_glass.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "sound/snd_test_requests.h"

namespace {

constexpr int32_t PANE = 0;

int32_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int32_t n = 0;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

// The game cracks the pane (enough damage for the damaged threshold) or
// breaks it, while the server thread is idle.
void serverCracksPane() {
  SV_WaitServer();
  ASSERT_TRUE(Glass_DamagePiece(PANE, Glass_GetDamagedThreshold(), nullptr, nullptr));
  ASSERT_EQ(Glass_GetState(PANE), GLASS_STATE_DAMAGED);
}

void spawnWithPlayer(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
}

// One engine start a process: both behaviours on the same level.
TEST(GlassMechStartup, AServerPaneShattersOnTheClientAndTheSuitsRunStepShakesTheCamera) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(spawnWithPlayer(install));
    ASSERT_TRUE(CG_IsGlassActive()) << "the client game's state reset activated the glass";
    ASSERT_TRUE(CG_IsGlassPieceIntact(PANE));
    CallLog_Clear();
    SND_StandInRecorder().clear();
    CallLog_Enable(true);
    CgTest_RecordSounds(true);
    FX_StandInRecorder().clear();
    FX_StandInRecorder().enable(true);

    ASSERT_NO_FATAL_FAILURE(serverCracksPane());
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(6));
    EXPECT_EQ(CG_GetGlassShownState(PANE), CG_GLASS_CRACKED);
    EXPECT_TRUE(CG_IsGlassPieceIntact(PANE)) << "a cracked pane still stands";
    EXPECT_EQ(countPrefix(CgTest_AssetPlays(), "3998 "), 1)
        << "the crack sounds once";

    ASSERT_NO_FATAL_FAILURE(CgTest_ServerBreaksGlass(PANE));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(6));
    SV_WaitServer();
    CallLog_Enable(false);
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    FX_StandInRecorder().enable(false);
    EXPECT_EQ(CG_GetGlassShownState(PANE), CG_GLASS_SHATTERED);
    EXPECT_FALSE(CG_IsGlassPieceIntact(PANE)) << "physics sees the pane gone";
    EXPECT_EQ(countPrefix(CgTest_AssetPlays(), "3998 "), 2);

    // In the mech suit the player's run footstep shakes the camera.
    SV_WaitServer();
    G_GetEntity(0)->client->ps.pmFlags |= PMF_MECH;
    const ClientGameState* cgs = CG_GetClientGameState(0);
    for (int32_t i = 0; i < 40 && !(cgs->predictedPlayerState.pmFlags & PMF_MECH); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(cgs->predictedPlayerState.pmFlags & PMF_MECH) << "the client predicts the suit";

    *CG_GetCameraShakeSet(0) = CameraShakeSet{};
    CG_PlayPlayerStateEvent(0, cgs->predictedPlayerState.clientNum, EV_FOOTSTEP_RUN, 0);
    const CameraShake& shake = CG_GetCameraShakeSet(0)->shakes[0];
    const float scale = Dvar_GetFloatByName("mechShakeScaleBase") * Dvar_GetFloatByName("mechShakeSmall");
    EXPECT_EQ(shake.scale1, int16_t(scale * 100.0f));
    EXPECT_EQ(shake.duration, float(Dvar_GetIntByName("mechShakeDuration")));
    EXPECT_EQ(shake.radius, CG_MECH_SHAKE_RADIUS);

    // Out of the suit the same step shakes nothing.
    SV_WaitServer();
    G_GetEntity(0)->client->ps.pmFlags &= ~PMF_MECH;
    for (int32_t i = 0; i < 40 && (cgs->predictedPlayerState.pmFlags & PMF_MECH); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    *CG_GetCameraShakeSet(0) = CameraShakeSet{};
    CG_PlayPlayerStateEvent(0, cgs->predictedPlayerState.clientNum, EV_FOOTSTEP_RUN, 0);
    EXPECT_EQ(CG_GetCameraShakeSet(0)->shakes[0].duration, 0.0f);
  });
}

}  // namespace
