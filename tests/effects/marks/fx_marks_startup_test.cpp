// Impact marks through the engine's real start-up on the built-in test
// level: the level script's PlayFX of its decal against the +x wall leaves
// one world mark on the wall with the decal's world material and fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "effects/fx_defs.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/marks/fx_marks.h"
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

uint32_t worldMarkCount(const FxMarksSystem* s) {
  uint32_t n = 0;
  for (uint32_t i = s->worldMarks; i != FX_MARK_NONE && n <= FX_MARKS_LIMIT; i = s->marks[i].nextMark) ++n;
  return n;
}

TEST(MarksStartup, TheLevelsDecalAgainstTheWallLeavesOneWorldMarkOnIt) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_spawn 0\n");
    const FxMarksSystem* marks = FX_GetMarksSystem(0);
    ASSERT_EQ(worldMarkCount(marks), 0u);

    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_PLAY_DECAL_DVAR + " 1\n").c_str());
    for (int32_t i = 0; i < 40 && worldMarkCount(marks) == 0; ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_EQ(worldMarkCount(marks), 1u) << "one mark, made once";
    ASSERT_NO_FATAL_FAILURE(runFrames(3));
    EXPECT_EQ(worldMarkCount(marks), 1u);

    const FxMark& mark = marks->marks[marks->worldMarks];
    const FxEffectDef* def = FX_Register(TEST_LEVEL_FX_DECAL);
    ASSERT_NE(def, nullptr);
    const Material* worldMaterial;
    std::memcpy(&worldMaterial, def->elemDefs[0].markVisuals, sizeof(worldMaterial));
    EXPECT_EQ(mark.material, worldMaterial);
    EXPECT_EQ(mark.context.kind, FX_MARK_WORLD);
    EXPECT_FLOAT_EQ(mark.radius, TEST_LEVEL_DECAL_RADIUS);
    EXPECT_EQ(mark.fadeInTime, TEST_LEVEL_DECAL_FADE_IN);
    EXPECT_EQ(mark.fadeOutTime, TEST_LEVEL_DECAL_FADE_OUT);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(mark.origin[i], TEST_LEVEL_DECAL_ORIGIN[i], 1e-3f);
    // Every point on the wall's inner face, inside the decal's square.
    ASSERT_GT(mark.pointCount, 0);
    for (uint32_t g = mark.firstPointGroup; g != FX_MARK_NONE; g = marks->pointGroups[g].nextGroup)
      for (const FxMarkPoint& p : marks->pointGroups[g].points) {
        if (p.normal[0] == 0.0f && p.normal[1] == 0.0f && p.normal[2] == 0.0f) continue;  // a group's spare
        // (the trace stops its surface epsilon short of the face)
        EXPECT_NEAR(p.xyz[0], TEST_LEVEL_HALF_SIZE, 0.25f);
        EXPECT_LE(std::fabs(p.xyz[1] - TEST_LEVEL_DECAL_ORIGIN[1]), TEST_LEVEL_DECAL_RADIUS + 0.01f);
        EXPECT_LE(std::fabs(p.xyz[2] - TEST_LEVEL_DECAL_ORIGIN[2]), TEST_LEVEL_DECAL_RADIUS + 0.01f);
        EXPECT_NEAR(p.normal[0], -1.0f, 1e-4f);
      }
  });
}

}  // namespace
