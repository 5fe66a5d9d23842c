// Exposure sampling in the engine as its own start-up leaves it: the server
// game's start installs its locational trace, the client game's its line
// trace, and both see a wall of the current collision map between an
// explosion and a target.
#include <gtest/gtest.h>

#include "bgame/bg_exposure.h"
#include "bgame/bg_weapon_sounds.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "game/g_entity.h"
#include "game/g_trace.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "test_map_builder.h"
#include "q7sp/test_engine.h"

namespace {

TEST(ExposureStartup, BothSidesTracesSeeTheWallBetweenSourceAndTarget) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  EXPECT_EQ(BG_GetExposureLocationalTrace(), &G_LocationalTracePassed);
  ASSERT_NE(BG_GetExposureLineTrace(), nullptr);

  // A wall across x = 100..110, 200 units tall.
  TestMapBuilder map;
  const float mins[3] = {100, -500, 0}, maxs[3] = {110, 500, 200};
  map.addBox(mins, maxs);
  map.install();
  const float base[3] = {200, 0, 0};
  struct Case {
    float sourceX;
    int32_t kind;
    float expected;
  };
  for (const Case& c : {Case{0, 1, 0.0f}, Case{0, 0, 0.0f}, Case{300, 1, 1.0f}, Case{300, 0, 1.0f}}) {
    SCOPED_TRACE(c.sourceX + float(c.kind));
    const float source[3] = {c.sourceX, 0, 36};
    EXPECT_EQ(BG_GetExposureFraction(0, base, nullptr, 3999, source, true, 512.0f, -1.0f, nullptr, true, 32.0f, 72.0f,
                                     TEST_CONTENTS_SOLID, 1, c.kind, 1),
              c.expected);
  }

  // The server game's start also lets the shared bullet code read the number
  // a firer holds for its traces to skip; no firer skips the world.
  GameEntity firer{};
  firer.bulletIgnoreNum = 17;
  EXPECT_EQ(BG_GetSecondIgnoreEntity(1, &firer), 17);
  EXPECT_EQ(BG_GetSecondIgnoreEntity(1, nullptr), 3998);
  ShimClock_UninstallVirtual();
}

}  // namespace
