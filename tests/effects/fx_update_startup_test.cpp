// Element update through the engine's real start-up on the built-in test
// level: the level script's falling sprite lands on the floor, and the
// level's wind field pushes a sprite placed inside it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "effects/fx_update.h"
#include "effects/fx_vector_field.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "support/effects/fx_pending_requests.h"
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

// The newest effect the pending requests made.
FxEffect* createQueued(FxSystem* system) {
  FX_WriteLock(system->lockWord);
  FX_ProcessSpawnRequests(system, system->frameCount, nullptr, 0, nullptr);
  FX_WriteUnlock(system->lockWord);
  return FX_EffectFromHandle(system, system->effectRing[(system->firstNewEffect - 1) % FX_EFFECT_LIMIT]);
}

// A live effect of the definition.
FxEffect* liveOf(FxSystem* system, const FxEffectDef* def) {
  for (uint32_t i = system->firstActiveEffect; i != system->firstNewEffect; ++i) {
    FxEffect* e = FX_EffectFromHandle(system, system->effectRing[i % FX_EFFECT_LIMIT]);
    if (e && e->def == def && (e->status & FX_STATUS_REF_COUNT_MASK)) return e;
  }
  return nullptr;
}

// Updates the effect to msecEnd in 16-ms steps between frames (the test
// is the pass).
void updateTo(FxSystem* system, FxEffect* effect, int32_t msecEnd) {
  const uint32_t handle = FX_EffectToHandle(system, effect);
  FX_WriteLock(system->lockWord);
  for (int32_t t = effect->msecLastUpdate + 16; t <= msecEnd; t += 16) {
    system->msecDelta = 16;
    system->msecNow = t;
    FX_UpdateEffect(system, false, effect, handle);
  }
  FX_WriteUnlock(system->lockWord);
}

TEST(EffectsUpdateStartup, TheFallingSpriteLandsOnTheFloorAndTheWindFieldPushesASprite) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    FxSystem* system = FX_GetSystem(0);
    FX_TestDropPendingRequests();
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_spawn 0\n");
    ASSERT_TRUE(Dvar_FindVar("cg_vectorFieldsForceUniform")) << "registered with the client game's dvars";

    // The level script plays the falling sprite 64 units above the floor.
    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_PLAY_FALL_DVAR + " 1\n").c_str());
    const auto asked = [] { return std::string(Dvar_GetStringByName(TEST_LEVEL_PLAY_FALL_DVAR)) == "1"; };
    for (int32_t i = 0; i < 20 && asked(); ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_FALSE(asked()) << "the level script took the request";
    ASSERT_NO_FATAL_FAILURE(runFrames(3));
    const FxEffectDef* fallDef = FX_Register(TEST_LEVEL_FX_FALL);
    const FxEffectDef* impactDef = FX_Register(TEST_LEVEL_FX_FALL_IMPACT);
    // The frame's pass 4 made the effect and its passes have moved it since.
    FxEffect* fall = liveOf(system, fallDef);
    ASSERT_NE(fall, nullptr);
    ASSERT_EQ(FX_CountElems(system, fall, 0), 1);
    const uint32_t elemHandle = fall->firstElemHandle[0];
    EXPECT_LE(system->elems[elemHandle / 12].origin[2], TEST_LEVEL_FALL_ORIGIN[2] + 0.01f);
    EXPECT_GT(system->elems[elemHandle / 12].origin[2], 0.5f) << "still falling";
    updateTo(system, fall, fall->msecBegin + 1000);
    bool impactAtFloor = false;
    for (const FxSpawnRequest& r : FX_TestPendingRequests())
      if (r.def == impactDef && std::fabs(r.origin[2]) < 0.5f) impactAtFloor = true;
    const bool restsOnFloor = FX_CountElems(system, fall, 0) == 1 &&
                              std::fabs(system->elems[fall->firstElemHandle[0] / 12].origin[2]) < 0.5f;
    EXPECT_TRUE(impactAtFloor || restsOnFloor) << "after a second the sprite lies on the floor or died there";
    EXPECT_TRUE(impactAtFloor) << "it dies on touch with its impact effect at the floor";
    EXPECT_EQ(FX_CountElems(system, fall, 0), 0);
    FX_TestDropPendingRequests();

    // The wind field, placed at P, pushes a sprite placed inside it.
    const float P[3] = {200.0f, 0.0f, 40.0f};
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int32_t now = FX_GetClientGameHooks().currentTime();
    FX_PlayOrientedEffect(0, FX_Register(TEST_LEVEL_FX_WIND), now, P, axis);
    FxEffect* wind = createQueued(system);
    ASSERT_NE(wind, nullptr);
    ASSERT_EQ(FX_CountElems(system, wind, 1), 1) << "its vector-field element";
    uint8_t near[8];
    ASSERT_EQ(VectorField_FindNear(P, 1.0f, near, 8), 1) << "the field is placed";
    updateTo(system, wind, wind->msecBegin + 16);
    FX_PlayOrientedEffect(0, FX_Register(TEST_LEVEL_FX_SPRITE), wind->msecBegin + 16, P, axis);
    FxEffect* sprite = createQueued(system);
    ASSERT_NE(sprite, nullptr);
    ASSERT_GT(FX_CountElems(system, sprite, 0), 0);
    updateTo(system, sprite, sprite->msecBegin + 16);  // finds the field
    ASSERT_EQ(sprite->vectorFieldCount, 1);
    // The oldest element (newer ones join at the list's head).
    uint32_t h = sprite->firstElemHandle[0];
    while (system->elemNext[h / 12] != FX_HANDLE_NONE) h = system->elemNext[h / 12];
    const FxElem& after = system->elems[h / 12];
    const float before[3] = {after.origin[0], after.origin[1], after.origin[2]};
    updateTo(system, sprite, sprite->msecBegin + 16 + 96);
    EXPECT_NEAR(after.origin[0] - before[0], TEST_LEVEL_WIND[0] * 0.096f, 0.05f) << "carried along the wind";
    EXPECT_NEAR(after.origin[1] - before[1], 0.0f, 0.05f);
    EXPECT_NEAR(after.velocity[0], TEST_LEVEL_WIND[0], 1e-3f);
    FX_TestDropPendingRequests();
  });
}

}  // namespace
