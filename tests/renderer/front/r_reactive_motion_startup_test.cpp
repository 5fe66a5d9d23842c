// Reactive motion through the engine's start-up on the test level: the
// level's reactive bush gets a slot each frame; with the wind's time held,
// its results stay the same until the player walks into it, change while
// he stands in it and come back when he leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_reactive_motion.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  R_WaitWorkerCmdQueueMainThread(WRKCMD_REACTIVE_MOTION);
}

struct BushResults {
  bool evaluated = false;
  float values[8] = {};
};
BushResults bushResults() {
  BushResults r;
  const uint16_t slot = R_GetReactiveSlotOfStaticModel(TEST_LEVEL_REACTIVE_BUSH);
  if (R_GetReactiveSlotCount() <= slot) return r;
  r.evaluated = true;
  std::memcpy(r.values, R_GetFrameReactiveSet()->slots[slot], sizeof(r.values));
  return r;
}

void movePlayer(const float* to) {
  SV_WaitServer();
  GameEntity* player = G_GetEntity(0);
  ASSERT_TRUE(player && player->inUse && player->client);
  std::copy(to, to + 3, player->client->ps.origin);
  G_SetOrigin(player, to);
  G_LinkEntity(player);
}

float difference(const BushResults& a, const BushResults& b) {
  float d = 0.0f;
  for (int k = 0; k < 8; ++k) d = std::max(d, std::fabs(a.values[k] - b.values[k]));
  return d;
}

TEST(ReactiveMotionStartup, ThePlayerWalkingThroughTheBushMovesIt) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "set r_reactiveMotionWindFrequencyScale 0\n");
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_NE(R_GetWorldReactiveBits(), nullptr);
    const GfxStaticModelDrawInst& bush = world->statics.staticModelInsts[TEST_LEVEL_REACTIVE_BUSH];
    EXPECT_TRUE(R_GetWorldReactiveBits()[0] & (0x80000000u >> TEST_LEVEL_REACTIVE_BUSH));

    const BushResults before = bushResults();
    ASSERT_TRUE(before.evaluated);
    EXPECT_FLOAT_EQ(before.values[3], 1.0f) << "wind strength squared";
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    EXPECT_LT(difference(bushResults(), before), 1e-5f) << "the wind's time is held";

    // Into the bush: the player's effector (40 units round, at his eye
    // less 15) reaches the bush's top bone.
    const float into[3] = {bush.origin[0] - 8.0f, bush.origin[1], 0.0f};
    ASSERT_NO_FATAL_FAILURE(movePlayer(into));
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    const BushResults inside = bushResults();
    ASSERT_TRUE(inside.evaluated);
    EXPECT_GT(difference(inside, before), 0.5f);

    const float away[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_NO_FATAL_FAILURE(movePlayer(away));
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    const BushResults after = bushResults();
    ASSERT_TRUE(after.evaluated);
    EXPECT_LT(difference(after, before), 1e-4f);
  });
}

}  // namespace
