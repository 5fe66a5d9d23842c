// Physics as the engine's own start-up leaves it: the settings registered,
// the library's allocator, messages and filter hook those of the engine, no
// world yet; a server world made afterwards steps a body in the library
// from the physics heap.
#include <gtest/gtest.h>

#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "physics/engine/phys_bones.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "physics/library/qv_body.h"
#include "physics/phys_public.h"
#include "physics/library/qv_world.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"

namespace {

TEST(PhysicsStartup, TheEngineStartsPhysicsWithoutWorldsAndAServerWorldStepsInTheLibrary) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  EXPECT_TRUE(Phys_IsInitialized());
  const dvar* gravity = Dvar_FindVar("phys_gravity");
  ASSERT_NE(gravity, nullptr);
  EXPECT_EQ(gravity->current.value, -800.0f);
  ASSERT_NE(Dvar_FindVar("physVeh_StepsPerFrame"), nullptr);
  for (PhysWorldId w = 0; w < PHYS_ID_COUNT; ++w) EXPECT_FALSE(Phys_WorldExists(w));
  for (uint16_t i = 0; i < QV_MAX_WORLDS; ++i) EXPECT_EQ(qvWorld_Get(i), nullptr);

  Phys_CreateServerWorld();
  ASSERT_TRUE(Phys_WorldExists(PHYS_ID_SERVER));
  const uint16_t lib = g_phys.worlds[PHYS_ID_SERVER].libWorld;
  ASSERT_NE(qvWorld_Get(lib), nullptr);
  // The library world lives in the physics arena.
  void* block = Phys_Alloc(16, 16);
  EXPECT_NE(block, nullptr);
  Phys_Free(block);

  const float origin[3] = {0, 0, 100}, quat[4] = {0, 0, 0, 1}, zero[3] = {0, 0, 0};
  const PhysObjHandle h = Phys_ObjCreate(PHYS_ID_SERVER, origin, quat, zero, nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(qvWorld_GetBodyCount(lib), 2);  // with the ground body
  const float v[3] = {0, 0, -100};
  Phys_ObjSetLinearVelocity(PHYS_ID_SERVER, h, v);
  Phys_RunToTimeNow(PHYS_ID_SERVER, 50);
  float p[3];
  Phys_ObjGetPosition(PHYS_ID_SERVER, h, p);
  EXPECT_NEAR(p[2], 95.0f, 1e-3f);  // a kinematic body moves with its velocity

  // The client worlds bring the animated models' records and their clock,
  // which the engine's frame time advances; without a map no water flows.
  EXPECT_FALSE(DObjPhysics_IsEnabled());
  Phys_CreateClientWorlds();
  EXPECT_TRUE(DObjPhysics_IsEnabled());
  EXPECT_TRUE(Phys_WorldExists(PHYS_ID_MODEL_FIRST + DOBJ_PHYS_RECORD_COUNT - 1));
  EXPECT_EQ(g_phys.worlds[PHYS_ID_CLIENT_ENTS].waterCount, 0u);
  const uint32_t before = DObjPhysics_GetTime();
  Phys_AccumulateFrameMsec(16);
  EXPECT_EQ(DObjPhysics_GetTime(), before + 16);
  Phys_DestroyClientWorlds();
  EXPECT_FALSE(DObjPhysics_IsEnabled());

  Phys_FreeMemory();
  EXPECT_FALSE(Phys_IsInitialized());
  EXPECT_FALSE(Phys_WorldExists(PHYS_ID_SERVER));
  EXPECT_EQ(qvWorld_Get(lib), nullptr);
  ShimClock_UninstallVirtual();
}

}  // namespace
