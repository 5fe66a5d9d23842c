// What effects and sound ask of the client game, through the engine's real
// start-up on the built-in test level: the client's start installs both
// records and its shutdown takes them away; on the running level the effect
// trace meets the floor under the player, the local player is entity 0,
// the view's field of view and record are this frame's, and the effects'
// physics step moves the player's body.
#include <gtest/gtest.h>

#include <cmath>

#include "cg_level_frames.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_effects_hooks.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_fov.h"
#include "cgame/cg_init.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_view.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_world.h"
#include "collision/cm_contents.h"
#include "collision/cm_public.h"
#include "effects/fx_client_hooks.h"
#include "game/g_entity.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "sound/snd_public.h"

namespace {

void runUntilPlayer() {
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client);
  ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
}

TEST(EffectsHooksStartup, TheClientGameAnswersEffectsAndSoundFromStartUpToQuit) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    const FxClientGameHooks& fx = FX_GetClientGameHooks();
    EXPECT_EQ(fx.entityOrientation, &CG_GetEntityAxisAndOrigin);
    EXPECT_EQ(fx.boneOrientation, &CG_GetDObjBoneOrientation);
    EXPECT_EQ(fx.currentTime, &CG_CurrentTime);
    EXPECT_EQ(fx.isBeforePreviousFrameTime, &CG_IsTimeBeforeOldTime);
    EXPECT_EQ(fx.viewFov, &CG_GetViewFov);
    EXPECT_EQ(fx.effectTrace, &CG_EffectTrace);
    EXPECT_EQ(fx.playSoundAliasAt, &CG_PlaySoundAliasIfCurrent);
    EXPECT_EQ(fx.queueSoundAliasAt, &CG_QueueSoundAliasAt);
    EXPECT_EQ(fx.playSoundAliasByName, &CG_PlaySoundAliasByName);
    EXPECT_NE(fx.meleeDynEntSound, nullptr);
    EXPECT_EQ(fx.impactTables, &CG_GetImpactTables);
    EXPECT_EQ(fx.surfaceEffects, &CG_GetSurfaceEffects);
    EXPECT_EQ(fx.stepEffectsPhysics, &CG_UpdatePlayerPhysicsBody);
    EXPECT_EQ(fx.updateAfterEffects, &CG_UpdateAfterEffects);
    EXPECT_EQ(fx.updateAfterEffects2, &CG_UpdateAfterEffects2);
    EXPECT_NE(fx.mapLightExposure, nullptr);
    EXPECT_EQ(SND_GetClientGameHooks().pointTrace, &CG_PointTrace);
    EXPECT_EQ(SND_GetClientGameHooks().entityNotice, &CG_TurretSoundModifier);

    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(runUntilPlayer());
    SV_WaitServer();

    // The local player's own entity, and no other.
    EXPECT_TRUE(CG_IsLocalPlayerEntity(0));
    EXPECT_FALSE(CG_IsLocalPlayerEntity(1));
    EXPECT_FALSE(CG_IsLocalPlayerEntity(-1));
    EXPECT_EQ(fx.currentTime(), CG_GetClientGameState(0)->time);

    // The view of this frame: its field of view and its record.
    const float fov = fx.viewFov(0);
    EXPECT_GT(fov, 1.0f);
    EXPECT_LE(fov, CG_FOV_MAX);
    CgViewRecord view;
    ASSERT_TRUE(CG_GetViewRecord(0, &view));
    const ViewDefinition& refdef = CG_GetClientGameState(0)->refdef;
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(view.origin[i], refdef.origin[i]);
    EXPECT_EQ(view.tanHalfFovY, refdef.tanHalfFovY);
    // The vertical tangent follows the field of view (tan(fov / 2) x 0.75).
    EXPECT_NEAR(std::atan(refdef.tanHalfFovY / 0.75f) * 2.0f * 57.29578f, fov, 0.5f);
    EXPECT_FALSE(CG_GetViewRecord(1, &view));

    // An element falling from the eye meets the floor under the player.
    const float* eye = refdef.origin;
    const float below[3] = {eye[0], eye[1], eye[2] - 4096.0f};
    const float mins[3] = {-1.0f, -1.0f, -1.0f}, maxs[3] = {1.0f, 1.0f, 1.0f};
    TraceResult tr{};
    fx.effectTrace(&tr, eye, below, mins, maxs, CONTENTS_SOLID, 0);
    EXPECT_LT(tr.fraction, 1.0f);
    EXPECT_GT(tr.normal[2], 0.7f);
    EXPECT_FALSE(tr.startSolid);

    // The effects' physics step and the end of their update pass run on
    // the live level without an error.
    fx.stepEffectsPhysics(1);
    fx.updateAfterEffects(0);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
  });
  // The client's shutdown took both records away.
  EXPECT_EQ(FX_GetClientGameHooks().effectTrace, nullptr);
  EXPECT_EQ(FX_GetClientGameHooks().updateAfterEffects, nullptr);
  EXPECT_EQ(SND_GetClientGameHooks().pointTrace, nullptr);
}

}  // namespace
