// The lens formulas and the depth-of-field update on the client-game state
// alone: clamps, minimum distances, the script modes, the first aimed frame
// and the view-model lens that freezes the world lens.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "cgame/cg_lens.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "renderer/back/post/r_dof_bokeh.h"

namespace {

TEST(LensMath, SmoothFstopStaysWithinItsRangeForAnyTarget) {
  struct Case {
    float target, speed, dt, current, expected;
  };
  const Case cases[] = {
      {4.0f, 0.5f, 1.0f, 8.0f, 1.0f / 0.1875f},  // half way in reciprocal terms
      {1000.0f, 1.0f, 1.0f, 8.0f, 512.0f},       // target above the range
      {0.01f, 1.0f, 1.0f, 8.0f, 0.125f},         // target below it
      {2000.0f, 2.0f, 1.0f, 8.0f, 512.0f},       // overshoot through zero
      {8.0f, 0.0f, 16.0f, 8.0f, 8.0f},           // no speed: unchanged
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Lens_SmoothFstop(c.target, c.speed, c.dt, c.current), c.expected) << c.target;
  }
}

TEST(LensMath, DistancesBelowTheMinimumCountAsTheMinimum) {
  const float f = 1.5f, m = 9.0f;
  EXPECT_FLOAT_EQ(Lens_ImageDistance(f, 2.0f, m), Lens_ImageDistance(f, m, m));
  EXPECT_FLOAT_EQ(Lens_ImageDistance(f, 100.0f, m), f * 100.0f / (100.0f - f));
  float n1, d1, n2, d2;
  Lens_AimFocus(f, 1.0f, 3.0f, 0.001f, 1.4f, 22.0f, m, &n1, &d1);
  Lens_AimFocus(f, m, m, 0.001f, 1.4f, 22.0f, m, &n2, &d2);
  EXPECT_FLOAT_EQ(d1, m);
  EXPECT_FLOAT_EQ(d1, d2);
  EXPECT_FLOAT_EQ(n1, n2);
  float s1, b1, s2, b2;
  const float p[3] = {1.0f, 0.5f, 2.0f};
  Lens_CocScaleBias(f, 4.0f, 0.0f, 640.0f, 480.0f, 10.0f, m, 4.0f, p, &s1, &b1);
  Lens_CocScaleBias(f, 4.0f, m, 640.0f, 480.0f, 10.0f, m, 4.0f, p, &s2, &b2);
  EXPECT_FLOAT_EQ(s1, s2);
  EXPECT_FLOAT_EQ(b1, b2);
}

TEST(LensMath, EqualAimDistancesFocusAtThatDistance) {
  struct Case {
    float nearDist, farDist, focus;
  };
  const Case cases[] = {{100.0f, 100.0f, 100.0f}, {40.0f, 40.0f, 40.0f}, {100.0f, 300.0f, 150.0f}};
  for (const Case& c : cases) {
    float N, D;
    Lens_AimFocus(1.5f, c.nearDist, c.farDist, 0.001f, 1.4f, 22.0f, 9.0f, &N, &D);
    EXPECT_FLOAT_EQ(D, c.focus) << c.nearDist << " " << c.farDist;
    EXPECT_GE(N, 1.4f);
    EXPECT_LE(N, 22.0f);
  }
}

TEST(LensMath, CocScaleAndBiasByHand) {
  // f 2, N 4, D 20, 300 x 400 (diagonal 500), divisor 5, z0 2, p (1, 0.5, 3).
  const float p[3] = {1.0f, 0.5f, 3.0f};
  float scale, bias;
  Lens_CocScaleBias(2.0f, 4.0f, 20.0f, 300.0f, 400.0f, 5.0f, 9.0f, 2.0f, p, &scale, &bias);
  // A = 0.5, d = 18: scale = -(0.5 * 3 * 2 * 20 / (2 * 18)), bias = (1 - 10 * 0.5) * 0.5 * 2 / 18.
  EXPECT_FLOAT_EQ(scale, -(60.0f / 36.0f) * 100.0f);
  EXPECT_FLOAT_EQ(bias, (-4.0f / 18.0f) * 100.0f);
}

// The bokeh dvars belong to the renderer, and the first registration fixes a
// dvar's default, range and flags: the client game's must match in either order.
TEST(LensDvars, TheRendererOwnedBokehDvarsHaveOneDefinitionWhicheverSideRegistersFirst) {
  for (const bool lensFirst : {true, false}) {
    SCOPED_TRACE(lensFirst ? "client game first" : "renderer first");
    if (Dvar_IsInitialized()) Dvar_Shutdown();
    Dvar_Init();
    if (lensFirst) CG_RegisterLensDvars();
    R_RegisterDofBokehDvars();
    if (!lensFirst) CG_RegisterLensDvars();
    const dvar* rotation = Dvar_FindVar("r_dof_physical_bokehRotation");
    const dvar* sharpness = Dvar_FindVar("r_dof_physical_bokehSharpness");
    ASSERT_NE(rotation, nullptr);
    ASSERT_NE(sharpness, nullptr);
    EXPECT_FLOAT_EQ(rotation->reset.value, 5.0f);
    EXPECT_FLOAT_EQ(rotation->domain.value.min, 0.0f);
    EXPECT_FLOAT_EQ(rotation->domain.value.max, 360.0f);
    EXPECT_EQ(rotation->flags & (DVAR_NO_CONFIG | DVAR_SAVEGAME), DVAR_NO_CONFIG);
    EXPECT_FLOAT_EQ(sharpness->reset.value, 0.8f);
    EXPECT_EQ(sharpness->flags & (DVAR_NO_CONFIG | DVAR_SAVEGAME), DVAR_SAVEGAME);
  }
  Dvar_Shutdown();
}

class DepthOfField : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Dvar_IsInitialized()) Dvar_Init();
    CG_RegisterLensDvars();
    Dvar_SetBool(Dvar_FindVar("r_dof_physical_hipEnable"), false);
    CG_ResetLens();
    CG_SetViewModelFocus(0, 0.0f);
    CG_ResetSnapshotState();
    cgs().frameTime = 50;
    cgs().refdef.focalLength = 1.5f;
    cgs().refdef.tanHalfFovY = 0.5f;
    cgs().refdef.tanHalfFovX = 0.5f * 4.0f / 3.0f;
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  PlayerState& ps() { return cgs().predictedPlayerState; }
  CgLensBlock& lens() { return *CG_GetLensBlock(0); }
  void script(int32_t mode, float fStop, float focus) {
    ps().scriptLens.physicalMode = mode;
    ps().scriptLens.fStop = fStop;
    ps().scriptLens.focusDistance = focus;
    ps().scriptLens.focusSpeed = 1.0f;
    ps().scriptLens.apertureSpeed = 1.0f;
  }
  // Automatic hip lens without the trace: the hyperfocal distance at the hip f-stop.
  float hyperfocal() {
    const float coc = Lens_ScaleCoc(CG_ReadHipSharpCoc() * LENS_MM_TO_INCH, 43.2f);
    return Lens_Hyperfocal(1.5f, CG_ReadHipFstop(), coc);
  }
};

TEST_F(DepthOfField, TheFirstAimedFrameSnapsToTheTargetByScriptMode) {
  struct Case {
    int32_t mode;
    float ads;
    float fStop, focus, blend;  // expected after the one frame
  };
  const float H = hyperfocal();
  const Case cases[] = {
      {3, 0.25f, 2.0f, 300.0f, 1.0f},                                        // script lens, aiming ignored
      {3, 1.0f, 2.0f, 300.0f, 1.0f},
      {2, 0.25f, 0.75f * 8.0f + 0.25f * 2.0f, 0.75f * H + 0.25f * 300.0f, 0.25f},  // hip to script
  };
  for (const Case& c : cases) {
    SetUp();
    script(c.mode, 2.0f, 300.0f);
    ps().adsFraction = c.ads;
    ps().adsFractionPrev = 0.0f;
    CG_UpdatePhysicalDof(0);
    EXPECT_FLOAT_EQ(lens().fStop, c.fStop) << c.mode << " " << c.ads;
    EXPECT_FLOAT_EQ(lens().focusDistance, c.focus) << c.mode << " " << c.ads;
    EXPECT_FLOAT_EQ(lens().blend, c.blend) << c.mode << " " << c.ads;
    EXPECT_EQ(lens().focusVelocity, 0.0f);
    EXPECT_EQ(lens().scriptedLens, 1);
    EXPECT_EQ(lens().physicalDofEnabled, 1);
  }
}

TEST_F(DepthOfField, ModeTwoAtTheHipMovesTowardTheAutomaticLens) {
  script(2, 2.0f, 300.0f);
  ps().adsFraction = 0.0f;
  lens().fStop = 16.0f;
  lens().blend = 0.5f;
  CG_UpdatePhysicalDof(0);
  // Smoothed toward the hip f-stop 8 and blend 0, not snapped, and nothing of the script's.
  EXPECT_LT(lens().fStop, 16.0f);
  EXPECT_GT(lens().fStop, 8.0f);
  EXPECT_FLOAT_EQ(lens().blend, 0.5f - 0.5f * 50.0f * 0.01f);
}

TEST_F(DepthOfField, AViewModelFocusFreezesTheWorldLensWhileAimingAndOneFrameAfter) {
  script(0, 0.0f, 0.0f);
  CG_SetViewModelFocus(0, 20.0f);
  lens().fStop = 16.0f;
  lens().focusDistance = 500.0f;
  lens().vmFStop = 22.0f;
  lens().vmFocusDistance = 30.0f;
  const float fractions[] = {0.5f, 1.0f, 0.0f};
  for (float a : fractions) {
    ps().adsFractionPrev = ps().adsFraction;
    ps().adsFraction = a;
    CG_UpdatePhysicalDof(0);
    EXPECT_EQ(lens().fStop, 16.0f) << a;
    EXPECT_EQ(lens().focusDistance, 500.0f) << a;
    EXPECT_EQ(lens().vmLensOverride, 1) << a;
    EXPECT_FLOAT_EQ(lens().vmFocusDistance, a * 40.0f + (1.0f - a) * 30.0f) << a;
    EXPECT_FLOAT_EQ(lens().vmFStop, (1.0f - a) * 22.0f + a * 0.125f) << a;
  }
  // Back at the hip for a second frame: the world lens moves again.
  CG_UpdatePhysicalDof(0);
  EXPECT_EQ(lens().vmLensOverride, 0);
  EXPECT_NE(lens().fStop, 16.0f);
}

}  // namespace
