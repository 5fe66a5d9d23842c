// What the client game answers the render back end: the 480-line scale,
// the shadow marks, the world sight trace, the depth-of-field lens routine
// against the thin-lens equation written out, and the HUD effects' switch.
#include <gtest/gtest.h>

#include <cmath>

#include "cgame/cg_lens.h"
#include "cgame/cg_public.h"
#include "cgame/cg_render_services.h"
#include "cgame/cg_snapshot.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "test_map_builder.h"

namespace {

// The value is multiplied by height / 480. The scale call takes no client index; the height it
// follows is set here in client 0's refdef.
TEST(RenderServices, ScaleBy480FollowsTheSceneHeight) {
  CG_ResetSnapshotState();
  ClientGameState* cgs = CG_GetClientGameState(0);
  ASSERT_NE(cgs, nullptr);
  struct Case {
    uint16_t height;
    float value, scaled;
  };
  // 1080 / 480 is 2.25, so 12 becomes 27; 720 gives 1.5 and 240 gives 0.5. A height of 0 returns
  // the value unscaled instead of collapsing it to 0.
  const Case cases[] = {{480, 12, 12}, {1080, 12, 27}, {720, 32, 48}, {240, 4, 2}, {0, 7, 7}};
  for (const Case& c : cases) {
    cgs->refdef.height = c.height;
    EXPECT_FLOAT_EQ(CG_ScaleBy480(c.value), c.scaled) << c.height;
  }
  CG_ResetSnapshotState();
}

TEST(RenderServices, CastingWinsOverCulledAndCulledMarksOnlyUntested) {
  struct Case {
    const char* what;
    bool cast, cullFirst, cullAfter;
    uint8_t mark;
  };
  const Case cases[] = {
      {"nothing", false, false, false, CG_SHADOW_UNTESTED},
      {"culled", false, true, false, CG_SHADOW_CULLED},
      {"casting", true, false, false, CG_SHADOW_CASTING},
      {"culled, then casting", true, true, false, CG_SHADOW_CASTING},
      {"casting, then culled", true, false, true, CG_SHADOW_CASTING},
  };
  for (const Case& c : cases) {
    // A fresh zeroed entity for each case, so no mark carries over. The "nothing" case also pins
    // that a zeroed entity reads as untested.
    ClientEntity cent{};
    // The order of these three calls is the subject: a cull before the cast must be overwritten,
    // and a cull after it must leave the casting mark alone.
    if (c.cullFirst) CG_MarkShadowCulled(&cent);
    if (c.cast) CG_MarkShadowCasting(&cent);
    if (c.cullAfter) CG_MarkShadowCulled(&cent);
    EXPECT_EQ(cent.shadowMark, c.mark) << c.what;
    EXPECT_EQ(cent.ragdoll, 0) << c.what;  // the byte beside it untouched
  }
}

class RenderSightTrace : public ::testing::Test {
 protected:
  void SetUp() override { CmTest_StartEngine(); }
  void TearDown() override { CmTest_StopEngine(); }
};

TEST_F(RenderSightTrace, AWallOfTheMaskBlocksAndOthersDoNot) {
  TestMapBuilder b;
  const float wallMin[3] = {100, -64, -64}, wallMax[3] = {108, 64, 64};
  const float ladderMin[3] = {200, -64, -64}, ladderMax[3] = {208, 64, 64};
  b.addBox(wallMin, wallMax, TEST_CONTENTS_SOLID);
  b.addBox(ladderMin, ladderMax, TEST_CONTENTS_LADDER);
  b.install();
  // Zero bounds make the trace a plain line, so the hit positions follow directly from the box
  // faces.
  const CmBounds point = {};
  struct Case {
    const char* what;
    float start[3], end[3];
    uint32_t mask;
    bool hit;
  };
  // The wall fills x 100 to 108 and y -64 to 64, so a line at y = 100 passes beside it. The ladder
  // traces start at x = 150, beyond the wall, which leaves the mask to decide whether the ladder
  // at 200 to 208 blocks.
  const Case cases[] = {
      {"through the wall", {0, 0, 0}, {150, 0, 0}, TEST_CONTENTS_SOLID, true},
      {"short of the wall", {0, 0, 0}, {90, 0, 0}, TEST_CONTENTS_SOLID, false},
      {"past the wall's edge", {0, 100, 0}, {150, 100, 0}, TEST_CONTENTS_SOLID, false},
      {"ladder outside the mask", {150, 0, 0}, {250, 0, 0}, TEST_CONTENTS_SOLID, false},
      {"ladder inside the mask", {150, 0, 0}, {250, 0, 0}, TEST_CONTENTS_SOLID | TEST_CONTENTS_LADDER, true},
  };
  for (const Case& c : cases) EXPECT_EQ(SightTraceHit(0, c.start, c.end, &point, 0, c.mask) != 0, c.hit) << c.what;
}

// The thin-lens circle-of-confusion scale and bias, written out term by term.
void thinLens(float focal, float fNumber, float focus, float width, float height, float filmDiagonal,
              float minFocus, float nearPlane, const float* k, float* scale, float* bias) {
  // The focus distance is raised to the minimum first, and the later terms use the raised value:
  // focus 3 with minimum 9 gives S = 9 and, for focal length 2, d = 7.
  const double S = std::max(focus, minFocus);
  // Working in double keeps the reference's own rounding well below the tolerance allowed for the
  // float routine.
  const double A = double(focal) / fNumber;
  // The floor keeps the divisor above zero. With focus and focal length both 1, S - focal is 0 and
  // the scale and bias would otherwise divide by it.
  const double d = std::max(S - focal, 1.1920929e-7);
  // Converts a size on the film to pixels through the two diagonals: 640 by 480 has a diagonal of
  // 800, so a film diagonal of 1 gives a factor of 800.
  const double toScreen = std::sqrt(double(width) * width + double(height) * height) / filmDiagonal;
  *scale = static_cast<float>(-(A * k[2] * focal * S) / (nearPlane * k[0] * d) * toScreen);
  *bias = static_cast<float>((1.0 - S / (nearPlane * k[0]) * k[1]) * A * focal / d * toScreen);
}

TEST(RenderServices, TheLensRoutineIsTheThinLensEquation) {
  struct Case {
    float focal, fNumber, focus, width, height, filmDiagonal, minFocus, nearPlane;
    float k[3];
  };
  const Case cases[] = {
      {1.5f, 4.0f, 120.0f, 1920.0f, 1080.0f, 1.7f, 9.0f, 4.0f, {1.0f, 0.5f, 2.0f}},
      {2.0f, 1.4f, 3.0f, 1280.0f, 720.0f, 1.7f, 9.0f, 1.0f, {0.9f, 1.1f, 0.3f}},     // focus below the minimum
      {1.0f, 22.0f, 1.0f, 640.0f, 480.0f, 1.0f, 0.0f, 2.0f, {1.0f, 1.0f, 1.0f}},    // focus at the focal length
      {3.5f, 8.0f, 5000.0f, 3840.0f, 2160.0f, 3.4f, 25.0f, 0.5f, {2.0f, 0.25f, 4.0f}},
  };
  for (const Case& c : cases) {
    float scale, bias, wantScale, wantBias;
    Lens_CocScaleBias(c.focal, c.fNumber, c.focus, c.width, c.height, c.filmDiagonal, c.minFocus, c.nearPlane, c.k,
                      &scale, &bias);
    thinLens(c.focal, c.fNumber, c.focus, c.width, c.height, c.filmDiagonal, c.minFocus, c.nearPlane, c.k, &wantScale,
             &wantBias);
    EXPECT_NEAR(scale, wantScale, std::fabs(wantScale) * 1e-5f) << c.focal << " " << c.focus;
    // The bias contains a difference that can cancel to nearly 0, where a purely relative
    // tolerance would shrink to nothing; the added 1e-6 covers that.
    EXPECT_NEAR(bias, wantBias, std::fabs(wantBias) * 1e-5f + 1e-6f) << c.focal << " " << c.focus;
    EXPECT_TRUE(std::isfinite(scale) && std::isfinite(bias));
  }
}

TEST(RenderServices, EachFrameCopiesTheHudFxSwitchAndItsTime) {
  if (!Dvar_IsInitialized()) Dvar_Init();
  // The lens dvars must be registered before r_hudFx is looked up below, or the lookup would have
  // nothing to find.
  CG_RegisterLensDvars();
  CG_ResetLens();
  CG_ResetSnapshotState();
  ClientGameState* cgs = CG_GetClientGameState(0);
  static ServerSnapshot snap{};
  // The client state holds a bare pointer to this snapshot, so the test clears it again at the
  // end, before the state is reset.
  cgs->snap = &snap;
  dvar* hudFx = Dvar_FindVar("r_hudFx");
  ASSERT_NE(hudFx, nullptr);
  struct Step {
    bool on;
    int32_t time;
    uint8_t enabled;
    int32_t storedTime;
  };
  // Off, the time stays at the last frame the effects were on.
  const Step steps[] = {{true, 1000, 1, 1000}, {true, 1050, 1, 1050}, {false, 1100, 0, 1050}, {true, 1150, 1, 1150}};
  // The steps build on one another: the third, at 1100 with the switch off, still expects the 1050
  // stored by the second, so they can't be reordered or run alone.
  for (const Step& s : steps) {
    Dvar_SetBool(hudFx, s.on);
    cgs->time = s.time;
    CG_UpdateLensAndHud(0);
    const HudFxState* state = CG_GetHudFxState(0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->enabled, s.enabled) << s.time;
    EXPECT_EQ(state->time, s.storedTime) << s.time;
  }
  EXPECT_EQ(CG_GetHudFxState(1), nullptr);
  // The dvar outlives this test, which does not shut the dvars down, so the switch is left on.
  Dvar_SetBool(hudFx, true);
  cgs->snap = nullptr;
  CG_ResetSnapshotState();
}

}  // namespace
