// The level script's PlayFX through the engine's real start-up on the
// built-in test level: one request, then the effect; nothing while effects
// are off.
#include <gtest/gtest.h>

#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "support/effects/fx_pending_requests.h"
#include "platform/shim/win32/clock.h"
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
    // Nothing turns requests into effects in the running frame yet: the
    // test is the pass.
    FX_TestDropPendingRequests();

    ASSERT_NO_FATAL_FAILURE(levelPlaysSprite());
    const std::vector<FxSpawnRequest> queued = FX_TestPendingRequests();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].def, sprite);
    const int32_t live = FX_LiveEffectCount(system);
    FX_WriteLock(system->lockWord);
    FX_ProcessSpawnRequests(system, system->frameCount, nullptr, 0, FX_GetGameEntityRecords());
    FX_WriteUnlock(system->lockWord);
    ASSERT_EQ(FX_LiveEffectCount(system), live + 1);
    const FxEffect* effect =
        FX_EffectFromHandle(system, system->effectRing[(system->firstNewEffect - 1) % FX_EFFECT_LIMIT]);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->def, sprite);
    for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(effect->frameAtSpawn.origin[i], TEST_LEVEL_PLAY_FX_ORIGIN[i]);
    EXPECT_EQ(FX_CountElems(system, effect, 0), 1) << "its sprite element";

    Cbuf_ExecuteText(0, 0, "fx_enable 0\n");
    ASSERT_FALSE(Dvar_GetBoolByName("fx_enable"));
    ASSERT_NO_FATAL_FAILURE(levelPlaysSprite());
    EXPECT_TRUE(FX_TestPendingRequests().empty()) << "nothing is queued while effects are off";
    Cbuf_ExecuteText(0, 0, "fx_enable 1\n");
  });
}

}  // namespace
