// The client's dynamic entities through the engine's real start-up on the
// built-in test level: the map's crate and barrel are placed at the level's
// start, the crate breaks at the second bullet of 25 (its break effect
// shows the broken crate), and an explosion beside the barrel gives it a
// body in physics world 0 that moves it and, once it rests away from the
// viewer, is let go.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "effects/dynent/fx_dynent.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "platform/shim/win32/clock.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "cg_level_frames.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "support/effects/fx_pending_requests.h"
#include "test_level_content.h"

namespace {


DynEntityClient clientOf(uint16_t index) {
  DynEntityClient c{};
  EXPECT_TRUE(DynEnt_GetClient(DYNENT_LIST_MODEL, index, &c));
  return c;
}

TEST(DynEntStartup, TheCrateBreaksAtTheSecondBulletAndTheBarrelMovesInWorld0UntilItRests) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));

    // Placed from the collision map at the level's start.
    ASSERT_EQ(DynEnt_GetCount(DYNENT_LIST_MODEL), 2);
    EXPECT_EQ(DynEnt_GetCount(DYNENT_LIST_BRUSH), 0);
    const DynEntityClient crate = clientOf(TEST_LEVEL_CRATE_DYNENT);
    EXPECT_EQ(crate.health, TEST_LEVEL_CRATE_HEALTH);
    EXPECT_EQ(crate.flags & (DYNENT_CF_PRESENT | DYNENT_CF_INTACT | DYNENT_CF_LINKED),
              DYNENT_CF_PRESENT | DYNENT_CF_INTACT | DYNENT_CF_LINKED);
    DynEntityDef crateDef{};
    ASSERT_TRUE(DynEnt_GetDef(DYNENT_LIST_MODEL, TEST_LEVEL_CRATE_DYNENT, &crateDef));
    ASSERT_NE(crateDef.destroyFx, nullptr);
    const DynEntityPose* cratePose = DynEnt_GetPose(DYNENT_LIST_MODEL, TEST_LEVEL_CRATE_DYNENT);
    EXPECT_FLOAT_EQ(cratePose->origin[0], TEST_LEVEL_CRATE_ORIGIN[0]);
    EXPECT_NEAR(cratePose->radius, TEST_LEVEL_DYNENT_HALF_SIZE * 1.7320508f, 0.01f) << "the model's radius";

    // The local player's bullets from the start towards the crate.
    const float eye[3] = {0.0f, 0.0f, 12.0f};
    const float beyond[3] = {2.0f * TEST_LEVEL_CRATE_ORIGIN[0], 2.0f * TEST_LEVEL_CRATE_ORIGIN[1], 12.0f};
    FX_TestDropPendingRequests();
    EXPECT_TRUE(DynEnt_BulletHit(0, 0, eye, beyond, 25, 2, false, 0));
    EXPECT_EQ(clientOf(TEST_LEVEL_CRATE_DYNENT).health, TEST_LEVEL_CRATE_HEALTH - 25);
    EXPECT_TRUE(clientOf(TEST_LEVEL_CRATE_DYNENT).flags & DYNENT_CF_PRESENT);
    EXPECT_TRUE(DynEnt_BulletHit(0, 0, eye, beyond, 25, 2, false, 0));
    EXPECT_FALSE(clientOf(TEST_LEVEL_CRATE_DYNENT).flags & DYNENT_CF_PRESENT) << "broken at the second hit";
    bool breakPlayed = false;
    for (const FxTestPlay& p : FX_TestPlays()) breakPlayed = breakPlayed || p.def == crateDef.destroyFx;
    EXPECT_TRUE(breakPlayed) << "the break effect";
    EXPECT_FALSE(DynEnt_BulletHit(0, 0, eye, beyond, 25, 2, false, 0)) << "nothing is left to hit";
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    // The effect stands the broken crate where the crate was.
    FxSystem* system = FX_GetSystem(0);
    const FxEffect* broken = nullptr;
    for (uint32_t i = system->firstActiveEffect; i != system->firstNewEffect && !broken; ++i) {
      const FxEffect* e = FX_EffectFromHandle(system, system->effectRing[i % FX_EFFECT_LIMIT]);
      if (e && e->def == crateDef.destroyFx) broken = e;
    }
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(FX_CountElems(system, broken, 1), 1) << "the broken crate's model";
    EXPECT_FLOAT_EQ(broken->frameAtSpawn.origin[0], TEST_LEVEL_CRATE_ORIGIN[0]);

    // An explosion beside the barrel.
    ASSERT_TRUE(Phys_WorldExists(DYNENT_PHYSICS_WORLD));
    const float blast[3] = {TEST_LEVEL_BARREL_ORIGIN[0] - 40.0f, TEST_LEVEL_BARREL_ORIGIN[1], 4.0f};
    DynEnt_ExplosionEvent(0, 3998, false, blast, 20.0f, 128.0f, nullptr, 1.0f, 0, 0, false);
    const uint64_t body = clientOf(TEST_LEVEL_BARREL_DYNENT).physObj;
    ASSERT_NE(body, 0u) << "a body in world 0";
    const DynEntityPose* barrel = DynEnt_GetPose(DYNENT_LIST_MODEL, TEST_LEVEL_BARREL_DYNENT);
    float moved = 0.0f;
    bool letGo = false;
    for (int32_t frame = 0; frame < 600 && !letGo; ++frame) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      const float dx = barrel->origin[0] - TEST_LEVEL_BARREL_ORIGIN[0];
      const float dy = barrel->origin[1] - TEST_LEVEL_BARREL_ORIGIN[1];
      moved = std::max(moved, std::sqrt(dx * dx + dy * dy));
      letGo = clientOf(TEST_LEVEL_BARREL_DYNENT).physObj == 0;
    }
    EXPECT_GT(moved, 1.0f) << "the blast pushed it away";
    EXPECT_TRUE(letGo) << "asleep more than 30 units from the viewer, its body is let go";
    EXPECT_GT(barrel->origin[2], 0.0f) << "it rests on the floor";
    EXPECT_TRUE(clientOf(TEST_LEVEL_BARREL_DYNENT).flags & DYNENT_CF_PRESENT);
  });
}

}  // namespace
