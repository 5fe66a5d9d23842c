// Lens flares through the emissive pass into the renderer's flare list:
// the projection and the quad's corners, the size by depth, the fade by
// screen position, the passes and views that write nothing, and the list's
// limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_flare.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_flares.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Zero-filled static storage that serves as a material by its address: the centre test checks that
// the emitted surface carries exactly this pointer.
alignas(16) unsigned char g_material[512];
Material* material() { return reinterpret_cast<Material*>(g_material); }

// Two half floats share one word: `which` 0 takes the low 16 bits, 1 the high 16. The word
// 0x3C000000 gives 0 and then 1, since 0x3C00 is 1.0 as a half.
float halfAt(uint32_t word, int32_t which) { return HalfToFloat(static_cast<uint16_t>(word >> (16 * which))); }

class Flares : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    R_FxStandInResetCodeMesh();
    R_ClearWarningTimes();
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
    system->msecDraw = 500;
    // Zero is the neutral setting: no flags, no depth range and no curves, so size and alpha stay
    // unscaled until a test fills in the fields it is about.
    std::memset(&flare, 0, sizeof(flare));
    flare.screenScale = 1.0f;
    flare.widthCentre = 2.0f;
  }
  // Opening and closing the flare list empties it, so the counts of one test cannot reach the
  // next.
  void TearDown() override {
    FX_ShutdownSystem(0);
    R_FxStandInResetCodeMesh();
    R_BeginFlareList();
    R_EndFlareList();
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }
  // One flare element of the test's block at the point; emissive unless
  // told otherwise.
  void addFlare(FxTestDef& d, const float* at, bool emissive = true) {
    FxElemDef& e = d.elems[0];
    // The element keeps a pointer to the fixture's `flare`, not a copy, so what counts is what
    // `flare` holds when the pass draws.
    e.curves = reinterpret_cast<FxElementCurves*>(&flare);
    // The element and its effect definition are marked together; with `emissive` false neither is.
    if (emissive) {
      e.flags2 |= FX_ELEM2_EMISSIVE_A;
      d.def.flags |= FX_DEF_EMISSIVE;
    }
    FxEffect* effect = FxTest_MakeEffect(system, d, material(), at[0]);
    // All three frames get the same origin, so the effect stands still whichever of them is read.
    for (FxSpatialFrame* f : {&effect->frameAtSpawn, &effect->frameNow, &effect->framePrev})
      std::memcpy(f->origin, at, sizeof(f->origin));
    // Element handles step by 12, so dividing gives the array index: handle 24 is `elems[2]`.
    const uint32_t h = FX_AllocElem(system, effect, 0, 0, 400);
    std::memcpy(system->elems[h / 12].origin, at, 3 * sizeof(float));
  }
  // The fixture does not open the flare list: for the emissive buffer the calls made here open and
  // close it. A failed lock ends only this helper, and the calling test runs on.
  void draw(int32_t bufferIndex) {
    CodeMeshBuffer* buffer = nullptr;
    ASSERT_TRUE(R_LockCodeMeshBuffer(1, bufferIndex, &buffer));
    FX_DrawSystemToCodeMesh(buffer, system, system->msecDraw);
    R_UnlockCodeMeshBuffer(buffer);
  }
  // A fresh system between the cases of a table.
  void restart() {
    // Only the effect system starts afresh. `flare`, the dvars and the flare list keep their
    // state, so each case has to set what it depends on.
    FX_ShutdownSystem(0);
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
    system->msecDraw = 500;
  }
  FxSystem* system = nullptr;
  FxFlareDef flare;
};

TEST_F(Flares, AFlareAtTheScreenCentreHasTheCentreSizeAndNoScreenAngleRotation) {
  flare.widthChange = 5.0f;        // r = 0: no change
  flare.rotationMultiplier = 3;    // atan2(0, 0) = 0
  FxTestDef d({FX_ELEM_TYPE_FLARE});
  const float at[3] = {100, 0, 0};
  addFlare(d, at);
  draw(R_CODE_MESH_EMISSIVE);
  EXPECT_FALSE(R_FlareListOpen()) << "the pass closes the list";
  ASSERT_EQ(R_GetFlareSurfCount(), 1u);
  const GfxFlareSurf s = R_GetFlareSurfs()[0];
  EXPECT_EQ(s.material, material());
  EXPECT_EQ(s.firstIndex, 0u);
  EXPECT_EQ(s.triCount, 2u);
  EXPECT_EQ(s.vertCount, 4u);
  ASSERT_EQ(R_GetFlareVertCount(), 4u);
  ASSERT_EQ(R_GetFlareIndexCount(), 6u);
  // Two triangles, 0-1-2 and 2-3-0, share the diagonal between corners 0 and 2.
  const uint16_t want[6] = {0, 1, 2, 2, 3, 0};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(R_GetFlareIndexBase()[i], want[i]);
  // w = h = 2 at depth 100, tan 1: e1 = (0.02, 0.02), e2 = (-0.02, 0.02).
  const float corners[4][2] = {{0.02f, 0.02f}, {0.02f, -0.02f}, {-0.02f, -0.02f}, {-0.02f, 0.02f}};
  // The corners run e1, -e2, -e1, e2. The first coordinate is 1 where x is positive, the second 0
  // where y is positive.
  const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  const GfxCodeMeshVertex* v = R_GetFlareVerts();
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(v[k].xyzw[0], corners[k][0], 1e-6f) << k;
    EXPECT_NEAR(v[k].xyzw[1], corners[k][1], 1e-6f) << k;
    EXPECT_EQ(v[k].xyzw[2], 1.0f);
    EXPECT_EQ(halfAt(v[k].texCoord, 0), st[k][0]) << k;
    EXPECT_EQ(halfAt(v[k].texCoord, 1), st[k][1]) << k;
    EXPECT_EQ(v[k].color[3], 1.0f);
    EXPECT_EQ(v[k].normal, 0u);
    EXPECT_EQ(v[k].tangent, 0u);
  }
}

TEST_F(Flares, SizeByDepthScalesOnlyWhenTheRangeIsNonZero) {
  struct Case {
    float range;
    float wantHalfWidth;  // the quad's x extent from the centre
  };
  // Start 50, start scale 3, change 7; at depth 100 with range 100:
  // z = 0.5 × 7 + 3 = 6.5, so w = 13 and e1.x = 0.13.
  const Case cases[] = {{0.0f, 0.02f}, {100.0f, 0.13f}};
  for (const Case& c : cases) {
    // Start, size and change are the same in both cases, so the range alone decides. With range 0
    // the width stays 2 and 2 / 100 = 0.02; with range 100 the depth fraction is (100 - 50) / 100
    // = 0.5.
    flare.depthScaleStart = 50.0f;
    flare.depthScaleStartSize = 3.0f;
    flare.depthScaleSizeChange = 7.0f;
    flare.depthScaleRange = c.range;
    FxTestDef d({FX_ELEM_TYPE_FLARE});
    const float at[3] = {100, 0, 0};
    addFlare(d, at);
    draw(R_CODE_MESH_EMISSIVE);
    ASSERT_EQ(R_GetFlareVertCount(), 4u) << c.range;
    EXPECT_NEAR(R_GetFlareVerts()[0].xyzw[0], c.wantHalfWidth, 1e-5f) << c.range;
    restart();
  }
}

TEST_F(Flares, AFlareAtTheScreenEdgeFadesByTheLastCurveSegmentsEnd) {
  // `curveCount` counts segments, so a count of 2 needs three samples. At x = 1 the lookup must
  // end on the third, 0.8, without reading past it.
  const float screenX[3] = {0.2f, 0.5f, 0.8f};
  const float screenY[2] = {1.0f, 1.0f};
  flare.flags = FX_FLARE_FADE_BY_SCREEN_POS;
  flare.curveCount[FX_FLARE_CURVE_SCREEN_X] = 2;
  flare.curveSamples[FX_FLARE_CURVE_SCREEN_X] = screenX;
  flare.curveCount[FX_FLARE_CURVE_SCREEN_Y] = 1;
  flare.curveSamples[FX_FLARE_CURVE_SCREEN_Y] = screenY;
  FxTestDef d({FX_ELEM_TYPE_FLARE});
  // Right of the camera is -y: x = 100 / (100 × 1) = 1.
  const float at[3] = {100, -100, 0};
  addFlare(d, at);
  draw(R_CODE_MESH_EMISSIVE);
  ASSERT_EQ(R_GetFlareVertCount(), 4u);
  const GfxCodeMeshVertex* v = R_GetFlareVerts();
  // The corner offsets cancel in the mean, which leaves the quad's centre.
  EXPECT_NEAR(0.25f * (v[0].xyzw[0] + v[1].xyzw[0] + v[2].xyzw[0] + v[3].xyzw[0]), 1.0f, 1e-5f);
  // The y curve is 1 throughout, so alpha is the x curve's value alone: 0.8 × 1.
  EXPECT_NEAR(v[0].color[3], 0.8f, 1e-6f);
}

TEST_F(Flares, CurveSamplesBetweenNeighboursAndClampsToTheUnitRange) {
  const float samples[3] = {0.0f, 2.0f, -1.0f};
  flare.curveCount[0] = 2;
  flare.curveSamples[0] = samples;
  struct Case {
    float x, want;
  };
  // Two segments: 0.2 × 2 = 0.4 of the way from 0 to 2 gives 0.8, and 0.75 × 2 = 1.5 lies midway
  // between 2 and -1, giving 0.5. At 1 the sample is -1 and is raised to 0.
  const Case cases[] = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.2f, 0.8f}, {0.75f, 0.5f}, {1.0f, 0.0f}, {-3.0f, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(FX_SampleFlareCurve(flare, 0, c.x), c.want, 1e-6f) << c.x;
  EXPECT_EQ(FX_SampleFlareCurve(flare, 1, 0.5f), 1.0f) << "a curve without samples";
}

TEST_F(Flares, NothingIsWrittenOutsideTheEmissivePassBehindTheCameraOrWithFlaresOff) {
  struct Case {
    const char* what;
    float at[3];
    bool emissive;
    bool flaresOn;
    int32_t buffer;
    uint32_t wantSurfs;
  };
  // The first row proves that the set-up does draw, so the zeros in the others come from what they
  // change.
  const Case cases[] = {
      {"in front, emissive", {100, 0, 0}, true, true, R_CODE_MESH_EMISSIVE, 1},
      {"translucent pass", {100, 0, 0}, false, true, R_CODE_MESH_TRANSLUCENT, 0},
      {"behind the camera", {-100, 0, 0}, true, true, R_CODE_MESH_EMISSIVE, 0},
      {"fx_flare off", {100, 0, 0}, true, false, R_CODE_MESH_EMISSIVE, 0},
  };
  for (const Case& c : cases) {
    Dvar_SetBoolByName("fx_flare", c.flaresOn);
    FxTestDef d({FX_ELEM_TYPE_FLARE});
    addFlare(d, c.at, c.emissive);
    // The list is open around the translucent pass too: the pass itself
    // must refuse.
    R_BeginFlareList();
    draw(c.buffer);
    // The emissive pass closes the list itself; after a pass that leaves it open, it is closed
    // here.
    if (R_FlareListOpen()) R_EndFlareList();
    // The list was emptied just before the draw, so a 0 cannot be hidden by the surface of an
    // earlier case.
    EXPECT_EQ(R_GetFlareSurfCount(), c.wantSurfs) << c.what;
    EXPECT_EQ(R_GetFlareVertCount(), 4 * c.wantSurfs) << c.what;
    restart();
  }
}

TEST(FlareList, AFullListRefusesTheQuadWithItsWarningAndClosedListsTakeNothing) {
  R_ClearWarningTimes();
  // The call returns true when the warning was not raised recently, and raises it. The times are
  // cleared again afterwards, or the later checks for false would pass without any refusal.
  ASSERT_TRUE(R_WarnOncePerFrame(R_WARN_MAX_FLARE_VERTS)) << "a warning not raised recently prints";
  R_ClearWarningTimes();
  uint32_t first = 0;
  uint16_t* indices = nullptr;
  EXPECT_FALSE(R_ReserveFlareSpace(4, 6, &first, &indices)) << "closed";
  R_BeginFlareList();
  // Reserving no indices fills the vertices alone, so the next refusal can only come from the
  // vertex limit.
  for (uint32_t i = 0; i < R_MAX_FLARE_VERTS / 4; ++i) ASSERT_TRUE(R_ReserveFlareSpace(4, 0, &first, &indices));
  EXPECT_FALSE(R_ReserveFlareSpace(4, 6, &first, &indices));
  EXPECT_FALSE(R_WarnOncePerFrame(R_WARN_MAX_FLARE_VERTS)) << "raised by the refusal";
  EXPECT_EQ(R_GetFlareVertCount(), R_MAX_FLARE_VERTS) << "nothing claimed by the refused call";
  EXPECT_EQ(R_GetFlareIndexCount(), 0u);
  R_BeginFlareList();
  // The reverse: only indices are used up. The refused call also asks for 4 vertices, which would
  // fit, yet the vertex count must stay 0.
  for (uint32_t i = 0; i < R_MAX_FLARE_INDICES / 6; ++i) ASSERT_TRUE(R_ReserveFlareSpace(0, 6, &first, &indices));
  EXPECT_FALSE(R_ReserveFlareSpace(4, 6, &first, &indices));
  EXPECT_FALSE(R_WarnOncePerFrame(R_WARN_MAX_FLARE_INDICES)) << "raised by the refusal";
  EXPECT_EQ(R_GetFlareVertCount(), 0u);
  // A surface past the written indices is refused.
  R_BeginFlareList();
  // Two triangles from index 0 need 6 indices, and the reopened list has none.
  R_AddFlareSurf(nullptr, 0, 2, 4);
  EXPECT_EQ(R_GetFlareSurfCount(), 0u);
  EXPECT_FALSE(R_WarnOncePerFrame(R_WARN_TOO_MANY_FLARES)) << "raised by the refusal";
  R_EndFlareList();
}

}  // namespace
