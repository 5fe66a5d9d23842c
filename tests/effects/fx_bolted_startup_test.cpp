// Effects bolted to an entity through the engine's real start-up on the
// built-in test level: played on the player's origin the effect keeps a
// bolt and follows him as the server moves him; a stop on its tag lets it
// play out and end, a kill ends it at once, and the stop of every effect on
// the entity reaches it without a bone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

// The live effects of the definition (reference count above 0).
std::vector<FxEffect*> liveOf(const FxEffectDef* def) {
  FxSystem* system = FX_GetSystem(0);
  std::vector<FxEffect*> out;
  for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
    FxEffect* e = FX_EffectFromHandle(system, system->effectRing[pos % FX_EFFECT_LIMIT]);
    if (e && e->def == def && (e->status & FX_STATUS_REF_COUNT_MASK)) out.push_back(e);
  }
  return out;
}

// Plays the definition on the entity's origin and runs frames until it lives.
FxEffect* playOn(const FxEffectDef* def, int32_t entityNum) {
  FX_PlayBoltedEffect(0, def, FX_GetClientGameHooks().currentTime(), entityNum, FX_SPAWN_ORIGIN_BONE, false);
  for (int32_t i = 0; i < 10 && liveOf(def).empty(); ++i) runFrames(1);
  const std::vector<FxEffect*> live = liveOf(def);
  return live.size() == 1 ? live[0] : nullptr;
}

// Runs frames until the definition has no live effect; false when it
// still had one after maxFrames.
bool endsWithin(const FxEffectDef* def, int32_t maxFrames) {
  for (int32_t i = 0; i < maxFrames; ++i) {
    if (liveOf(def).empty()) return true;
    runFrames(1);
  }
  return liveOf(def).empty();
}

// Moves the player: the server's record and the player state the
// snapshots are built from.
void movePlayer(GameEntity* ent, const float* to) {
  G_SetOrigin(ent, to);
  for (int32_t k = 0; k < 3; ++k) ent->client->ps.origin[k] = to[k];
  G_LinkEntity(ent);
}

bool near3(const float* a, const float* b) {
  return std::fabs(a[0] - b[0]) < 0.01f && std::fabs(a[1] - b[1]) < 0.01f && std::fabs(a[2] - b[2]) < 0.01f;
}

TEST(EffectsBoltedStartup, AnEffectBoltedToThePlayerFollowsHimAndItsStopsEndIt) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_spawn 0\n");
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    GameEntity* player = G_GetEntity(0);
    ASSERT_NE(player->client, nullptr);
    const int32_t ownerNum = 0;
    const FxEffectDef* def = FX_Register(TEST_LEVEL_FX_BOLTED);
    ASSERT_NE(def, nullptr);
    ASSERT_STREQ(def->name, TEST_LEVEL_FX_BOLTED);
    FxSystem* system = FX_GetSystem(0);

    // Played on the player's origin: one effect with a bolt, where the
    // client game has the player.
    FxEffect* effect = playOn(def, ownerNum);
    ASSERT_NE(effect, nullptr);
    ASSERT_LT(effect->boltIndex, FX_BOLT_LIMIT) << "a play that follows keeps a bolt";
    EXPECT_EQ(system->bolts[effect->boltIndex].packed & FX_BOLT_ENTITY_MASK, uint32_t(ownerNum));
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    float axis[3][3];
    float at[3];
    FX_GetClientGameHooks().entityOrientation(0, ownerNum, axis, at);
    EXPECT_TRUE(near3(effect->frameNow.origin, at));

    // The server moves the player: the effect follows him in the next frames.
    const float moved[3] = {at[0] + 40.0f, at[1] - 24.0f, at[2]};
    movePlayer(player, moved);
    for (int32_t i = 0; i < 20 && !near3(effect->frameNow.origin, moved); ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(effect->frameNow.origin[k], moved[k], 0.01f) << k;
    EXPECT_GT(FX_CountElems(system, effect, 0), 0) << "it keeps spawning while it follows";
    ASSERT_EQ(liveOf(def).size(), 1u);

    // A stop on its tag: it stops looping, its elements play out and it ends.
    FX_StopBoltedEffect(0, def, ownerNum, FX_SPAWN_ORIGIN_BONE);
    ASSERT_NO_FATAL_FAILURE(runFrames(1));
    if (!liveOf(def).empty()) {
      EXPECT_FALSE(effect->status & FX_STATUS_LOOPING);
      EXPECT_TRUE(effect->effectFlags & FX_EFFECT_STOPPING);
    }
    EXPECT_TRUE(endsWithin(def, 40)) << "a stopped effect ends once its last element died";

    // A stop of another bone reaches nothing; a kill on the
    // tag ends it at the next flush, elements and all.
    effect = playOn(def, ownerNum);
    ASSERT_NE(effect, nullptr);
    FX_StopBoltedEffect(0, def, ownerNum, 3);
    FX_KillBoltedEffect(0, FX_Register(TEST_LEVEL_FX_SPRITE), ownerNum, FX_SPAWN_ORIGIN_BONE);
    ASSERT_NO_FATAL_FAILURE(runFrames(3));
    ASSERT_EQ(liveOf(def).size(), 1u) << "another bone or definition stops nothing";
    EXPECT_TRUE(effect->status & FX_STATUS_LOOPING);
    FX_KillBoltedEffect(0, def, ownerNum, FX_SPAWN_ORIGIN_BONE);
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    EXPECT_TRUE(liveOf(def).empty()) << "a killed effect ends at once";

    // A kill asked in the frame of the play reaches the request still
    // queued: the effect never outlives the frame's command flush.
    FX_PlayBoltedEffect(0, def, FX_GetClientGameHooks().currentTime(), ownerNum, FX_SPAWN_ORIGIN_BONE, false);
    FX_KillBoltedEffect(0, def, ownerNum, FX_SPAWN_ORIGIN_BONE);
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    EXPECT_TRUE(liveOf(def).empty()) << "killed with its request";

    // The stop of every effect on the entity: at once, whatever the bone.
    effect = playOn(def, ownerNum);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(FX_StopEntityEffect(0, def, ownerNum + 1, 0), 0) << "another entity";
    EXPECT_EQ(FX_StopEntityEffect(0, def, ownerNum, 0), 1);
    EXPECT_TRUE(effect->effectFlags & FX_EFFECT_STOPPING);
    EXPECT_FALSE(effect->status & FX_STATUS_LOOPING);
    EXPECT_EQ(FX_StopEntityEffect(0, nullptr, ownerNum, 0), 0) << "stopped once";
    EXPECT_TRUE(endsWithin(def, 40));

    Cbuf_ExecuteText(0, 0, "fx_cull_elem_spawn 1\n");
  });
}

}  // namespace
