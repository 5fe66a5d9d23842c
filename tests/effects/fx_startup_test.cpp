// The effect system through the engine's real start-up on the built-in test
// level: "map test_level" initialises the system and the level's effect
// definitions are found by name (an unknown name is the default
// definition); "map_restart" and "quit" leave no live effect.
#include <gtest/gtest.h>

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

// A live effect of the definition with one element, as spawning leaves it.
void startEffect(const FxEffectDef* def) {
  FxSystem* system = FX_GetSystem(0);
  FX_WriteLock(system->lockWord);
  FxEffect* effect = FX_AllocEffect(system);
  ASSERT_NE(effect, nullptr);
  FX_SetupNewEffect(system, effect, def, system->msecNow, nullptr, 1);
  FX_PublishNewEffects(system);
  FX_AllocElem(system, effect, 0, 0, system->msecNow);
  FX_ReleaseEffect(system, effect);
  FX_WriteUnlock(system->lockWord);
}

TEST(EffectsStartup, TheTestLevelsDefinitionsLoadAndRestartAndQuitLeaveNoLiveEffect) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    const FxSystem* system = FX_GetSystem(0);
    EXPECT_NE(system->flags & FX_SYSTEM_INITIALISED, 0u) << "the client game's map start initialised it";

    const FxEffectDef* sprite = FX_Register(TEST_LEVEL_FX_SPRITE);
    ASSERT_NE(sprite, nullptr);
    EXPECT_STREQ(sprite->name, TEST_LEVEL_FX_SPRITE);
    ASSERT_EQ(FX_ElemDefCount(sprite), TEST_LEVEL_FX_SPRITE_ELEMS);
    EXPECT_EQ(sprite->elemDefCountLooping, TEST_LEVEL_FX_SPRITE_ELEMS);
    EXPECT_EQ(sprite->elemDefs[0].elemType, FX_ELEM_TYPE_SPRITE_BILLBOARD);
    // Its graph of one sample samples as that sample at any age.
    FxVisStateSampler sampler;
    FxVisualState state{};
    FX_SetupVisStateSampler(&sprite->elemDefs[0], nullptr, 0, 1.0f, &sampler);
    FX_SampleVisStateSize(&sampler, &state);
    EXPECT_FLOAT_EQ(state.size[0], 8.0f);

    const FxEffectDef* empty = FX_Register(TEST_LEVEL_FX_EMPTY);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(FX_ElemDefCount(empty), 0);
    // An unknown name is the default definition (the database's copy of
    // "vfx/code/missing_fx_vizu" under the name asked for).
    const FxEffectDef* unknown = FX_Register("fx/not_in_any_zone");
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_FX, "fx/not_in_any_zone"));
    const FxEffectDef* missing = FX_Register("vfx/code/missing_fx_vizu");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(FX_ElemDefCount(unknown), FX_ElemDefCount(missing));
    EXPECT_EQ(unknown->elemDefs, missing->elemDefs);
    EXPECT_EQ(FX_Register("fx/not_in_any_zone"), unknown) << "made once";

    startEffect(sprite);
    startEffect(empty);
    EXPECT_EQ(FX_LiveEffectCount(system), 2);
    Cbuf_ExecuteText(0, 0, "map_restart\n");
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    EXPECT_EQ(FX_LiveEffectCount(system), 0);
    startEffect(sprite);
  });
  // The quit shut the system down.
  EXPECT_EQ(FX_GetSystem(0)->flags, 0u);
  EXPECT_EQ(FX_LiveEffectCount(FX_GetSystem(0)), 0);
}

}  // namespace
