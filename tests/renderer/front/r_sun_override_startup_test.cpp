// Sun overrides through the engine's start-up on the test level: a sun move
// the server sets in its sun configstring turns the frame's sun from the
// level's own direction, from one direction to another over the move's
// time, and a reset gives the level's sun back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "game/g_public.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_sun_override.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

constexpr int32_t CS_SUN_DIRECTION = 5;

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

// The direction the frame handed the client game for its sun position.
void frameSun(float* out) {
  const ClientGameState* cgs = CG_GetClientGameState(0);
  const CgViewState* vs = CG_GetViewState(0);
  ASSERT_TRUE(cgs && vs);
  float len = 0.0f;
  for (int i = 0; i < 3; ++i) {
    out[i] = vs->sunPosition[i] - cgs->refdef.origin[i];
    len += out[i] * out[i];
  }
  len = std::sqrt(len);
  ASSERT_GT(len, 0.0f);
  for (int i = 0; i < 3; ++i) out[i] /= len;
}

int32_t clientTime() { return CG_GetClientGameState(0)->time; }

TEST(SunOverrideStartup, AServerSunMoveTurnsTheFramesSun) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    float sun[3];
    ASSERT_NO_FATAL_FAILURE(frameSun(sun));
    const float n = std::sqrt(TEST_LEVEL_SUN_DIRECTION[0] * TEST_LEVEL_SUN_DIRECTION[0] +
                              TEST_LEVEL_SUN_DIRECTION[1] * TEST_LEVEL_SUN_DIRECTION[1] +
                              TEST_LEVEL_SUN_DIRECTION[2] * TEST_LEVEL_SUN_DIRECTION[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sun[i], TEST_LEVEL_SUN_DIRECTION[i] / n, 1e-3f) << "the level's sun";

    // From +x to +y over two seconds, starting half a second from now.
    const int32_t start = clientTime() + 500, end = start + 2000;
    SV_WaitServer();
    G_SetConfigstring(CS_SUN_DIRECTION, va("1 0 0 0 1 0 %d %d", start, end));
    float lastY = -1.0f;
    bool sawMiddle = false;
    for (int32_t frame = 0; frame < 80 && clientTime() < end + 200; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      if (!R_GetSunOverrideState()->directionActive) continue;  // not yet through to the client
      ASSERT_NO_FATAL_FAILURE(frameSun(sun));
      EXPECT_NEAR(sun[2], 0.0f, 1e-4f);
      EXPECT_GE(sun[1], lastY - 1e-4f) << "turns one way";
      lastY = sun[1];
      const int32_t t = clientTime();
      if (t <= start) {
        EXPECT_NEAR(sun[0], 1.0f, 1e-4f);
      }
      if (t > start + 500 && t < end - 500) {
        sawMiddle = true;
        EXPECT_GT(sun[0], 0.05f);
        EXPECT_GT(sun[1], 0.05f);
      }
    }
    EXPECT_TRUE(sawMiddle);
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    ASSERT_NO_FATAL_FAILURE(frameSun(sun));
    EXPECT_NEAR(sun[1], 1.0f, 1e-4f) << "at the end of the move";

    SV_WaitServer();
    G_SetConfigstring(CS_SUN_DIRECTION, "");
    for (int32_t frame = 0; frame < 20 && R_GetSunOverrideState()->directionActive; ++frame)
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_NO_FATAL_FAILURE(frameSun(sun));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sun[i], TEST_LEVEL_SUN_DIRECTION[i] / n, 1e-3f) << "the level's sun again";
  });
}

}  // namespace
