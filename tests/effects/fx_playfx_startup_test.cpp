// The level script's PlayFX through the engine's real start-up on the
// built-in test level: the request becomes the effect in the frame;
// nothing while effects are off.
#include <gtest/gtest.h>

#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "support/effects/fx_pending_requests.h"
#include "platform/shim/win32/clock.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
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

// The level script's PlayFX, asked for through its dvar: the server's game
// frame plays it, the client's event queues the request.
void levelPlaysSprite() {
  Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_PLAY_FX_DVAR + " 1\n").c_str());
  const auto asked = [] { return std::string(Dvar_GetStringByName(TEST_LEVEL_PLAY_FX_DVAR)) == "1"; };
  for (int32_t i = 0; i < 20 && asked(); ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
  ASSERT_FALSE(asked()) << "the level script took the request";
  ASSERT_NO_FATAL_FAILURE(runFrames(3));  // its event reaches the client game
}

TEST(EffectsStartup, TheLevelScriptsPlayFxQueuesOneRequestThatBecomesTheEffectAndNothingWhileEffectsAreOff) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    FxSystem* system = FX_GetSystem(0);
    const FxEffectDef* sprite = FX_Register(TEST_LEVEL_FX_SPRITE);
    // Spawns are not culled against the effects' camera here.
    FX_TestDropPendingRequests();
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_spawn 0\n");

    ASSERT_NO_FATAL_FAILURE(levelPlaysSprite());
    // The frame's pass 4 turned the request into the effect.
    EXPECT_TRUE(FX_TestPendingRequests().empty());
    const FxEffect* effect = nullptr;
    for (uint32_t i = system->firstActiveEffect; i != system->firstNewEffect && !effect; ++i) {
      const FxEffect* e = FX_EffectFromHandle(system, system->effectRing[i % FX_EFFECT_LIMIT]);
      if (e && e->def == sprite && (e->status & FX_STATUS_REF_COUNT_MASK)) effect = e;
    }
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->def, sprite);
    for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(effect->frameAtSpawn.origin[i], TEST_LEVEL_PLAY_FX_ORIGIN[i]);
    ASSERT_EQ(FX_CountElems(system, effect, 0), TEST_LEVEL_FX_SPRITE_ELEMS) << "one billboard per definition";
    // Each at the origin its seed gives: the first of its definition's
    // loops (sequence 0) at the effect's start.
    bool seen[TEST_LEVEL_FX_SPRITE_ELEMS] = {};
    for (uint32_t h = effect->firstElemHandle[0]; h != FX_HANDLE_NONE; h = system->elemNext[h / 12]) {
      const FxElem& elem = system->elems[h / 12];
      const int32_t def = elem.defIndex & FX_ELEM_DEF_INDEX_MASK;
      ASSERT_LT(def, TEST_LEVEL_FX_SPRITE_ELEMS);
      seen[def] = true;
      EXPECT_EQ(elem.sequence, 0);
      EXPECT_EQ(elem.msecBegin, effect->msecBegin);
      const int32_t seed = FX_ElemSeed(0, effect->randomSeed, sprite->elemDefs[def].seedOffset, elem.msecBegin);
      for (int32_t k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(elem.origin[k], TEST_LEVEL_PLAY_FX_ORIGIN[k] - 8.0f + 16.0f * FX_RandomValue(seed, 6 + k));
    }
    for (bool s : seen) EXPECT_TRUE(s);

    // A model element simulated as a physics object gets its body in the
    // effects' physics world.
    const FxEffectDef* physics = FX_Register(TEST_LEVEL_FX_PHYSICS);
    ASSERT_NE(physics, nullptr);
    ASSERT_FALSE(DB_IsAssetDefault(ASSET_TYPE_FX, TEST_LEVEL_FX_PHYSICS));
    ASSERT_NE(physics->elemDefs[0].visual.model, nullptr);
    ASSERT_TRUE(Phys_WorldExists(FX_PHYSICS_WORLD));
    const float at[3] = {0.0f, 0.0f, 64.0f};
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    FX_PlayOrientedEffect(0, physics, FX_GetClientGameHooks().currentTime(), at, axis);
    FX_WriteLock(system->lockWord);
    FX_ProcessSpawnRequests(system, system->frameCount, nullptr, 0, nullptr);
    FX_WriteUnlock(system->lockWord);
    const FxEffect* model =
        FX_EffectFromHandle(system, system->effectRing[(system->firstNewEffect - 1) % FX_EFFECT_LIMIT]);
    ASSERT_EQ(model->def, physics);
    ASSERT_EQ(FX_CountElems(system, model, 1), 1) << "its model element";
    const FxElem& body = system->elems[model->firstElemHandle[1] / 12];
    ASSERT_NE(body.physObject, 0u);
    float position[3];
    Phys_ObjGetPosition(FX_PHYSICS_WORLD, body.physObject, position);
    EXPECT_NEAR(position[2], 64.0f, 0.01f) << "created where the effect plays";

    Cbuf_ExecuteText(0, 0, "fx_enable 0\n");
    ASSERT_FALSE(Dvar_GetBoolByName("fx_enable"));
    ASSERT_NO_FATAL_FAILURE(levelPlaysSprite());
    EXPECT_TRUE(FX_TestPendingRequests().empty()) << "nothing is queued while effects are off";
    Cbuf_ExecuteText(0, 0, "fx_enable 1\n");
  });
}

}  // namespace
