// The view through the engine's real start-up: "map test_level" on the
// built-in test level, then common frames on the virtual clock. The view
// published each frame is the player's origin raised by the view height
// with the axis of the view angles; a shake started through the default
// entry moves the angles until its duration has passed; the blurs, a kick
// and a cube-map face reach the published view.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cgame/cg_camera_shake.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

void runFrame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

float angleGap(const float* a, const float* b) {
  float gap = 0.0f;
  for (int32_t i = 0; i < 3; ++i) gap = std::max(gap, std::fabs(AngleDelta(a[i], b[i])));
  return gap;
}

TEST(ViewStartup, ThePublishedViewIsThePlayersEyeAndAShakeMovesItForItsDuration) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    // The view's dvars come with the client game's registration at the spawn.
    ASSERT_NE(Dvar_FindVar("viewposNow"), nullptr);
    ASSERT_NE(Dvar_FindVar("cameraShakeRemoteMissile_SpeedRange"), nullptr);
    for (int32_t frame = 0; frame < 20; ++frame) ASSERT_NO_FATAL_FAILURE(runFrame());

    ClientGameState* cgs = CG_GetClientGameState(0);
    const PlayerState& ps = cgs->predictedPlayerState;
    ASSERT_GT(ps.viewHeightCurrent, 0.0f);
    EXPECT_FLOAT_EQ(cgs->refdef.origin[0], ps.origin[0]);
    EXPECT_FLOAT_EQ(cgs->refdef.origin[1], ps.origin[1]);
    EXPECT_FLOAT_EQ(cgs->refdef.origin[2], ps.origin[2] + ps.viewHeightCurrent);
    EXPECT_LT(angleGap(cgs->viewAngles, ps.viewAngles), 1e-4f);
    Axis axis;
    AnglesToAxis(cgs->viewAngles, axis);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(cgs->refdef.axis[r][c], axis[r][c], 1e-6f) << r << c;
    const float* published = Dvar_FindVar("viewposNow")->current.vector;
    EXPECT_FLOAT_EQ(published[2], cgs->refdef.origin[2]);
    // The field of view reaches the view as the tangents of a 4:3 screen.
    EXPECT_NEAR(cgs->refdef.tanHalfFovY, std::tan(65.0f * 0.5f * 3.14159265f / 180.0f) * 0.75f, 1e-5f);
    // (A view with no viewport yet counts as a 4:3 screen.)
    const float aspect = cgs->refdef.height ? float(cgs->refdef.width) / float(cgs->refdef.height) : 4.0f / 3.0f;
    EXPECT_NEAR(cgs->refdef.tanHalfFovX,
                cgs->refdef.tanHalfFovY * aspect * (cgs->refdef.aspectScale > 0.0f ? cgs->refdef.aspectScale : 1.0f),
                1e-5f);

    // A shake at the eye, everywhere, 1 s long.
    CG_StartShakeCameraDefault(1.0f, 1000, cgs->refdef.origin, 0.0f);
    const int32_t start = cgs->time;
    int32_t moved = 0;
    bool stillAfterEnd = true;
    for (int32_t frame = 0; frame < 40; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrame());
      const float gap = angleGap(cgs->viewAngles, cgs->predictedPlayerState.viewAngles);
      const int32_t elapsed = cgs->time - start;
      if (elapsed > 0 && elapsed < 900 && gap > 1e-3f) ++moved;
      if (elapsed >= 1000 && gap > 1e-4f) stillAfterEnd = false;
    }
    EXPECT_GE(moved, 10);
    EXPECT_TRUE(stillAfterEnd);
    // Effects, local entities and the client worlds' physics take their
    // start times from the client game's clock: the frame's time.
    EXPECT_GT(cgs->time, start);
    EXPECT_EQ(CG_CurrentTime(), cgs->time);

    // The scripted and shell-shock blurs add up as lengths in the view.
    CG_SetScriptedViewBlur(0, 3.0f);
    CG_SetShockViewBlur(0, 4.0f);
    ASSERT_NO_FATAL_FAILURE(runFrame());
    EXPECT_FLOAT_EQ(cgs->refdef.blurRadius, 5.0f);
    CG_SetScriptedViewBlur(0, 0.0f);
    CG_SetShockViewBlur(0, 0.0f);
    ASSERT_NO_FATAL_FAILURE(runFrame());
    EXPECT_FLOAT_EQ(cgs->refdef.blurRadius, 0.0f);

    // A kick lifts the view and its springs bring it back.
    const float kick[3] = {-300.0f, 0.0f, 0.0f};
    const float speeds[2] = {10.0f, 10.0f};
    CG_AddViewKick(0, kick, speeds);
    ASSERT_NO_FATAL_FAILURE(runFrame());
    EXPECT_GT(angleGap(cgs->viewAngles, cgs->predictedPlayerState.viewAngles), 0.1f);
    for (int32_t frame = 0; frame < 60; ++frame) ASSERT_NO_FATAL_FAILURE(runFrame());
    EXPECT_LT(angleGap(cgs->viewAngles, cgs->predictedPlayerState.viewAngles), 1e-3f);

    // A cube-map face looks along its axis from the eye.
    CG_SetCubeMapCapture(0, 5, 128);
    ASSERT_NO_FATAL_FAILURE(runFrame());
    EXPECT_EQ(cgs->refdef.width, 128);
    EXPECT_EQ(cgs->refdef.axis[0][2], 1.0f);
    EXPECT_FLOAT_EQ(cgs->refdef.origin[2], cgs->predictedPlayerState.origin[2] + cgs->predictedPlayerState.viewHeightCurrent);
    CG_SetCubeMapCapture(0, 0, 0);
    ASSERT_NO_FATAL_FAILURE(runFrame());
    EXPECT_LT(angleGap(cgs->viewAngles, cgs->predictedPlayerState.viewAngles), 1e-3f);
    SV_WaitServer();
  });
}

}  // namespace
