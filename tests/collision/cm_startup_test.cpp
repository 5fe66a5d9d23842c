// The collision model as the engine's own start-up leaves it: no map, the
// main thread tracing through its context's stamp record, a map loaded
// afterwards taking its stamps from the hunk start-up made, and the entity
// sectors linking the engine's game entities.
#include <gtest/gtest.h>

#include "collision/cm_local.h"
#include "q7sp/startup.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "test_map_builder.h"
#include "q7sp/test_engine.h"

namespace {

TEST(CollisionStartup, TheEngineStartsWithoutAMapAndTracesOnTheMainThreadsRecord) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  EXPECT_STREQ(CM_GetCurrentMapName(), "");
  EXPECT_EQ(CM_GetModelCount(), 0u);
  const CmBounds box = {{0.0f, 0.0f, 0.0f}, {16.0f, 16.0f, 36.0f}};
  const float s[3] = {0.0f, 0.0f, 100.0f}, e[3] = {0.0f, 0.0f, -100.0f};
  TraceResult r;
  CM_BoxTrace(&r, s, e, &box, TEST_CONTENTS_SOLID, nullptr);
  EXPECT_EQ(r.fraction, 1.0f);
  EXPECT_EQ(Sys_GetCurrentThreadSlot(), THREAD_CONTEXT_MAIN);
  EXPECT_EQ(CM_GetThreadTraceInfo(), &g_cm.threadInfo[THREAD_CONTEXT_MAIN]);

  TestMapBuilder b;
  b.setName("sp_startup");
  b.beginPatch(0);
  b.addRamp(-256.0f, 256.0f, -256.0f, 256.0f, 0.0f, 0.0f, 4);
  b.install();
  for (const CmTraceThreadInfo& info : g_cm.threadInfo) EXPECT_TRUE(Hunk_Contains(info.partitionStamps));
  CM_BoxTrace(&r, s, e, &box, TEST_CONTENTS_SOLID, nullptr);
  EXPECT_NEAR(r.fraction, (100.0f - 36.0f - 0.125f) / 200.0f, 1e-6f);
  EXPECT_EQ(g_cm.threadInfo[THREAD_CONTEXT_MAIN].checkCount, 1u);
  // Sight traces share the thread's record (the ramp's first triangle tree
  // blocks: id brush count + 1 + 0); the entity sectors start empty and
  // take the map's world when cleared for it.
  EXPECT_EQ(CM_BoxSightTrace(0, s, e, &box, 0, TEST_CONTENTS_SOLID, nullptr), b.brushCount() + 1u);
  EXPECT_EQ(g_cm.threadInfo[THREAD_CONTEXT_MAIN].checkCount, 2u);
  EXPECT_EQ(CM_GetStaticModelLayer(), 0u);
  EXPECT_EQ(CM_GetSector(1)->firstEntity, 0);
  CM_ClearWorld();
  EXPECT_EQ(CM_GetSector(1)->axis, 1);
  EXPECT_EQ(CM_GetSector(1)->dist, 0.0f);
  const float mins[3] = {100.0f, 100.0f, 0.0f}, maxs[3] = {116.0f, 116.0f, 72.0f};
  CmTest_LinkEntity(12, mins, maxs, 0x2000000);
  const CmBounds around = {{108.0f, 108.0f, 36.0f}, {32.0f, 32.0f, 32.0f}};
  uint16_t found[2];
  ASSERT_EQ(CM_AreaEntities(&around, found, 2, 0x2000000), 1u);
  EXPECT_EQ(found[0], 12);
  CM_Shutdown();
  ShimClock_UninstallVirtual();
}

}  // namespace
