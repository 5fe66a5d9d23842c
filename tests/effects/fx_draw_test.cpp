// The effect draw passes with the renderer's code-mesh buffers: element
// life and time, fades and the alpha threshold, the culls, which effects
// and elements each pass draws, trails kept in ring order, the dispatcher's
// refusals, batching and the deferred queue, the element sort, occlusion
// and the passes' switches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_public.h"
#include "effects/fx_services.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Tests compare materials by address alone, so four zeroed blocks cast to Material serve as four
// distinct ones. Valid arguments to materialN are 0 to 3.
alignas(16) unsigned char g_materials[4][512];
Material* materialN(int32_t n) { return reinterpret_cast<Material*>(g_materials[n]); }

// Every test runs on a freshly started effect system 0. makeEffect and addElem put live effects
// and elements into it, and drawInto draws them into one code-mesh buffer. Two separate logs can
// then be read: dispatched() gives what the dispatcher handed on, and FxTest_TakeDrawn() what the
// tests' drawer computed. Reading either log empties it, so a test that draws twice must read
// between the draws or it sees both results together.
class DrawPasses : public ::testing::Test {
 protected:
  // Services start first because the dvars and the system depend on them, and the system pointer
  // is taken only after FX_InitSystem. The draw time of 500 sets the ages used throughout: with
  // the 1000 ms life of FxTestDef, an element begun at 400 is 100 ms old and well alive.
  void SetUp() override {
    FxTest_StartServices();
    R_FxStandInResetCodeMesh();
    R_ClearWarningTimes();
    R_SetDepthSortState(true, 10000.0f);
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    // The camera stands at the origin looking along +x, so a point (x, 0, 0) is in view for
    // positive x and its distance is simply x.
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
    system->msecDraw = 500;
    // Clouds and models share the sprite drawer, because these tests ask whether an element
    // reaches a drawer and not how its type looks.
    FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_BILLBOARD, FxTest_SpriteDrawer);
    FX_SetElemDrawRoutine(FX_ELEM_TYPE_CLOUD, FxTest_SpriteDrawer);
    FX_SetElemDrawRoutine(FX_ELEM_TYPE_MODEL, FxTest_SpriteDrawer);
    FX_SetDrawRecordEnabled(true);
    FX_ClearDrawRecord();
    // The list of drawn elements is a global, so whatever an earlier test left in it is thrown
    // away here.
    FxTest_TakeDrawn();
  }
  // Draw routines, the record and the dvars outlive a single test, so each is put back. The system
  // shuts down while the dvars still exist, and fxDvars is emptied after Dvar_Shutdown so that it
  // keeps nothing of the dvars that are gone.
  void TearDown() override {
    for (int32_t t = 0; t < FX_DRAWN_ELEM_TYPE_COUNT; ++t) FX_SetElemDrawRoutine(t, nullptr);
    FX_SetTrailDrawRoutine(nullptr);
    FX_SetDrawRecordEnabled(false);
    FX_ClearDrawRecord();
    FX_ShutdownSystem(0);
    R_FxStandInResetCodeMesh();
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }
  // The live effect goes on reading its definition through effect->def and the element array
  // inside d, so d must outlive the effect. Changing d.elems later changes how the effect is
  // drawn, which several tests use. Every element gets material 0.
  FxEffect* makeEffect(FxTestDef& d, float x = 100.0f) { return FxTest_MakeEffect(system, d, materialN(0), x); }
  // An element of definition index d at local offset (0, 0, 0) + at.
  uint32_t addElem(FxEffect* effect, int32_t d, int32_t msecBegin, const float* at = nullptr) {
    // A type that belongs to no element list gives a negative number. Its element is put in list 1
    // instead, so that a handle still exists to offer to the dispatcher.
    const int32_t list = FX_ElemListOfType(effect->def->elemDefs[d].elemType);
    const uint32_t h = FX_AllocElem(system, effect, list < 0 ? 1 : list, d, msecBegin);
    // Handles advance by 12 per element, so handle 24 is slot 2. The same division finds the entry
    // in elemNext.
    if (at) std::memcpy(system->elems[h / 12].origin, at, 3 * sizeof(float));
    return h;
  }
  // Locks the buffer, draws the whole system at its draw time and reads the surfaces back after
  // the unlock. Tests call this repeatedly without a reset and expect only the surfaces of the
  // latest draw. The lock is checked with EXPECT because gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  RFxCodeMeshRecord drawInto(int32_t bufferIndex) {
    CodeMeshBuffer* buffer = nullptr;
    EXPECT_TRUE(R_LockCodeMeshBuffer(1, bufferIndex, &buffer));
    FX_DrawSystemToCodeMesh(buffer, system, system->msecDraw);
    R_UnlockCodeMeshBuffer(buffer);
    return R_FxStandInCodeMesh(bufferIndex);
  }
  // Copies into a vector of the largest possible size, then cuts it to the number of entries
  // really copied. Clearing the record afterwards makes the next call return only newer entries.
  std::vector<FxDrawRecordEntry> dispatched() {
    std::vector<FxDrawRecordEntry> out(FX_DRAW_RECORD_LIMIT);
    out.resize(size_t(FX_CopyDrawRecord(out.data(), FX_DRAW_RECORD_LIMIT)));
    FX_ClearDrawRecord();
    return out;
  }
  FxSystem* system = nullptr;
};

// ---------------------------------------------------------------------------
// Life, fades and culls
// ---------------------------------------------------------------------------

TEST_F(DrawPasses, LifeAndTimeFollowTheDrawTime) {
  // With the draw time at 500, a start of 250 gives an age of 250 and 250 / 1000 = 0.25 of the
  // life. A start of -500 gives an age of 1000: the normalised time reaches 1.0, but the elapsed
  // time is held at 990, 10 ms short of the life. A start of -2000 gives the same pair, so an
  // outlived element that has not been freed is still dispatched, at its last state.
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  FxEffect* effect = makeEffect(d);
  const struct {
    int32_t msecBegin;
    bool dispatched;
    float elapsed, norm;
  } cases[] = {
      {600, false, 0, 0},         // starts after the draw time
      {500, true, 0.0f, 0.0f},    // starts now
      {250, true, 250.0f, 0.25f},
      {-500, true, 990.0f, 1.0f},  // its life ran out exactly
      {-2000, true, 990.0f, 1.0f},
  };
  for (const auto& c : cases) {
    const uint32_t h = addElem(effect, 0, c.msecBegin);
    drawInto(R_CODE_MESH_TRANSLUCENT);
    const auto drawn = FxTest_TakeDrawn();
    ASSERT_EQ(drawn.size(), c.dispatched ? 1u : 0u) << c.msecBegin;
    if (c.dispatched) {
      EXPECT_FLOAT_EQ(drawn[0].msecElapsed, c.elapsed) << c.msecBegin;
      EXPECT_FLOAT_EQ(drawn[0].normTime, c.norm) << c.msecBegin;
    }
    // Freed before the next case, so that each draw meets exactly one element. Sprites live in
    // list 0, hence the literal.
    FX_FreeElem(system, effect, 0, h);
  }
}

TEST_F(DrawPasses, DistanceFadesAndTheAlphaThreshold) {
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  // With the effect at x = 0, an element's local x is also its distance from the camera.
  FxEffect* effect = makeEffect(d, 0.0f);
  // A far fade is 1 - (distance - start) / range, held within 0 and 1: at 100 with start 50 and
  // range 100 it is 0.5, and at 200 it would be -0.5 and becomes 0. A near fade is (distance -
  // start) / range, so 40 falls below 0 and becomes 0. A range of 0 turns that fade off. The
  // colours are white, so the alpha equals the fade: 0.5 lies under 128 / 255 = 0.502 but over 127
  // / 255 = 0.498.
  const struct {
    float x;
    float farStart, farRange, nearStart, nearRange;
    int32_t threshold;
    float fade;
    bool culled;
  } cases[] = {
      {100, 0, 0, 0, 0, 0, 1.0f, false},      // both ranges 0
      {100, 50, 100, 0, 0, 0, 0.5f, false},   // halfway through the far range
      {200, 50, 100, 0, 0, 0, 0.0f, true},    // past it: culled even at threshold 0
      {100, 0, 0, 50, 100, 0, 0.5f, false},   // halfway through the near range
      {40, 0, 0, 50, 100, 0, 0.0f, true},     // nearer than the near start
      {100, 50, 100, 0, 0, 128, 0.5f, true},   // 128 / 255 is above the fade
      {100, 50, 100, 0, 0, 127, 0.5f, false},
  };
  for (const auto& c : cases) {
    d.elems[0].fadeFarStart = c.farStart;
    d.elems[0].fadeFarRange = c.farRange;
    d.elems[0].fadeNearStart = c.nearStart;
    d.elems[0].fadeNearRange = c.nearRange;
    Dvar_SetInt(fxDvars.fx_alphaThreshold, c.threshold);
    const float at[3] = {c.x, 0, 0};
    const uint32_t h = addElem(effect, 0, 400, at);
    const RFxCodeMeshRecord r = drawInto(R_CODE_MESH_TRANSLUCENT);
    const auto drawn = FxTest_TakeDrawn();
    // A culled element is logged too, since the drawer notes it before it returns. Only the
    // surface count tells whether a quad was written.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NEAR(drawn[0].fadeFactor, c.fade, 1e-5f) << c.x;
    EXPECT_EQ(drawn[0].culled, c.culled) << c.x << " threshold " << c.threshold;
    EXPECT_EQ(r.surfs.size(), c.culled ? 0u : 1u);
    FX_FreeElem(system, effect, 0, h);
  }
}

TEST_F(DrawPasses, TheFrustumTestIsLeftOutWhileElementCullingIsOff) {
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  FxEffect* effect = makeEffect(d, 0.0f);
  const float behind[3] = {-50, 0, 0};
  addElem(effect, 0, 400, behind);
  drawInto(R_CODE_MESH_TRANSLUCENT);
  auto drawn = FxTest_TakeDrawn();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_TRUE(drawn[0].culled) << "behind the camera";
  // Only the frustum test goes away. The alpha test still runs, but with no fade ranges the alpha
  // stays 1, so the element passes and leaves a quad.
  Dvar_SetBool(fxDvars.fx_cull_elem_draw, false);
  const RFxCodeMeshRecord r = drawInto(R_CODE_MESH_TRANSLUCENT);
  drawn = FxTest_TakeDrawn();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_FALSE(drawn[0].culled);
  EXPECT_EQ(r.surfs.size(), 1u);
  // Nor for lights or tails.
  FxDrawState ds{};
  // The light and tail culls are called directly, so the draw state is filled by hand with
  // positions already in world space.
  ds.system = system;
  ds.camera = &system->drawCamera;
  ds.elemDef = &d.elems[0];
  ds.cascade = -2;
  std::memcpy(ds.origin, behind, sizeof(behind));
  ds.visState.size[0] = 1.0f;
  const float end[3] = {-60, 0, 0};
  EXPECT_FALSE(FX_CullOmniLight(&ds));
  EXPECT_FALSE(FX_CullSpotLight(&ds, 2.0f));
  EXPECT_FALSE(FX_CullTail(&ds, behind, end, 1.0f));
  Dvar_SetBool(fxDvars.fx_cull_elem_draw, true);
  EXPECT_TRUE(FX_CullOmniLight(&ds));
  EXPECT_TRUE(FX_CullTail(&ds, behind, end, 1.0f));
  // This tail runs from x = -50 to x = 60. One end is behind the camera, yet a tail is culled only
  // when no part of it can be seen, so testing the start point alone would be wrong.
  const float across[3] = {60, 0, 0};
  EXPECT_FALSE(FX_CullTail(&ds, behind, across, 1.0f)) << "a tail reaching into view";
}

// ---------------------------------------------------------------------------
// Which pass draws what
// ---------------------------------------------------------------------------

TEST_F(DrawPasses, TheEmissivePassDrawsOnlyEffectsWithEmissiveFlagsAndOnlyTheirEmissiveElements) {
  // An element reaches the emissive pass only if its effect has an emissive flag and the element
  // itself counts as emissive, through flags2 or through the occlusion-query flag. The first
  // effect fails the first condition, and the second effect's plain sprite fails the second.
  FxTestDef plain({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_CLOUD});
  plain.elems[1].flags2 = FX_ELEM2_EMISSIVE_B;  // emissive, yet its effect has no emissive flag
  FxEffect* a = makeEffect(plain);
  const uint32_t aSprite = addElem(a, 0, 400);
  const uint32_t aEmissive = addElem(a, 1, 400);
  addElem(a, 2, 400);  // a cloud (list 2)
  FxTestDef glowing({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD});
  glowing.def.flags = FX_DEF_EMISSIVE;
  glowing.elems[1].flags = FX_ELEM_USE_OCCLUSION_QUERY;  // emissive by its flags
  FxEffect* b = makeEffect(glowing);
  const uint32_t bSprite = addElem(b, 0, 400);
  const uint32_t bEmissive = addElem(b, 1, 400);

  drawInto(R_CODE_MESH_EMISSIVE);
  // Reading here also empties the record, so the list read after the translucent draw holds that
  // pass alone.
  auto record = dispatched();
  ASSERT_EQ(record.size(), 1u) << "nothing of the effect without emissive flags, not even its cloud";
  EXPECT_EQ(record[0].elemHandle, bEmissive);
  EXPECT_EQ(record[0].bufferIndex, R_CODE_MESH_EMISSIVE);

  drawInto(R_CODE_MESH_TRANSLUCENT);
  record = dispatched();
  std::vector<uint32_t> handles;
  for (const auto& e : record)
    if (e.bufferIndex == R_CODE_MESH_TRANSLUCENT) handles.push_back(e.elemHandle);
  // Element aEmissive comes out of neither pass: the translucent one skips it as emissive, and the
  // emissive one skips its whole effect. The handles are in the order in which the effects were
  // made.
  EXPECT_EQ(handles, (std::vector<uint32_t>{aSprite, bSprite})) << "emissive elements are skipped";
  EXPECT_EQ(record.size(), 3u) << "and the cloud through the list without a buffer";
  (void)aEmissive;
}

TEST_F(DrawPasses, AShadowPassDrawsOnlyCastingEffectsAndElementsWithTheirAlphaScaled) {
  // One sun-shadow cascade is switched on, so one buffer is expected, the first shadow buffer for
  // cascade 0.
  R_FxStandInSetSunShadows(true, 1);
  FxTestDef casting({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD});
  casting.def.flags = FX_DEF_DRAW_IN_SHADOWS;
  casting.elems[0].flags = FX_ELEM_DRAW_IN_SHADOWS;
  // The element is white and unfaded, so its alpha in the cascade comes to 1 * 0.25 = 0.25.
  casting.elems[0].shadowAlphaScale = 0.25f;
  FxEffect* a = makeEffect(casting);
  const uint32_t aCasts = addElem(a, 0, 400);
  addElem(a, 1, 400);
  // The mirror case: the element has its shadow flag but the effect lacks its own, and both are
  // needed.
  FxTestDef notCasting({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  notCasting.elems[0].flags = FX_ELEM_DRAW_IN_SHADOWS;
  FxEffect* b = makeEffect(notCasting);
  addElem(b, 0, 400);
  // The cascade sees everything: no planes.
  FX_GetCameraCascade(&system->drawCamera, 0)->planeCount = 0;
  FxVertsCmd cmd{};
  cmd.system = system;
  FX_DrawShadowCascades(&cmd);
  const auto record = dispatched();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].elemHandle, aCasts);
  EXPECT_EQ(record[0].bufferIndex, R_CODE_MESH_FIRST_SHADOW);
  const auto drawn = FxTest_TakeDrawn();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].cascade, 0);
  EXPECT_FLOAT_EQ(drawn[0].alpha, 0.25f);
  EXPECT_EQ(R_FxStandInCodeMesh(R_CODE_MESH_FIRST_SHADOW).surfs.size(), 1u);
  // Without sun shadows, or with effect shadows off, no cascade is claimed.
  const int32_t claims = R_FxStandInCodeMesh(R_CODE_MESH_FIRST_SHADOW).claims;
  // The claim count was taken just before. Each call has a single switch off, as fx_cast_shadow is
  // turned on again before the sun shadows go, so either switch alone must keep the count
  // unchanged.
  Dvar_SetBool(fxDvars.fx_cast_shadow, false);
  FX_DrawShadowCascades(&cmd);
  Dvar_SetBool(fxDvars.fx_cast_shadow, true);
  R_FxStandInSetSunShadows(false, 1);
  FX_DrawShadowCascades(&cmd);
  EXPECT_EQ(R_FxStandInCodeMesh(R_CODE_MESH_FIRST_SHADOW).claims, claims);
  EXPECT_TRUE(dispatched().empty());
}

// Trails drawn by the tests: one quad of material 1 at the effect.
void drawTestTrail(const FxDrawState* parent, CodeMeshBuffer* buffer, FxSystem* system, FxEffect* effect, int32_t) {
  uint32_t base = 0;
  uint16_t first = 0;
  uint16_t* indices = nullptr;
  // Without space nothing has been written, so the trail is dropped and the running batch stays as
  // it was.
  if (!R_ReserveCodeMeshSpace(buffer, 4, 6, 0, &base, &first, &indices, nullptr)) return;
  // Gives the corner order 0, 1, 2, 2, 3, 0: the first three count up, then (i - 1) % 4 yields 2,
  // 3, 0. That makes two triangles over four vertices.
  for (int32_t i = 0; i < 6; ++i) indices[i] = uint16_t(first + (i < 3 ? i : (i - 1) % 4));
  FX_BeginBatch(buffer, indices, &system->codeMeshBatch, materialN(1), base, effect->def->name, 0);
  // FX_BeginBatch only makes the batch ready for this material. Whoever writes the indices must
  // add their number, or the surface comes out short.
  system->codeMeshBatch.indexCount += 6;
  (void)parent;
}

TEST_F(DrawPasses, TwoEffectsWithTrailsComeOutInRingOrderEachWithItsTrails) {
  FX_SetTrailDrawRoutine(drawTestTrail);
  // The surface name tells the effects apart, and material 0 or 1 tells sprites from trails, so
  // the four pairs fix the complete order.
  FxTestDef a({FX_ELEM_TYPE_SPRITE_BILLBOARD}, "effect_a");
  FxTestDef b({FX_ELEM_TYPE_SPRITE_BILLBOARD}, "effect_b");
  FxEffect* ea = makeEffect(a);
  FxEffect* eb = makeEffect(b);
  for (FxEffect* e : {ea, eb}) {
    addElem(e, 0, 400);
    // Any handle other than FX_HANDLE_NONE marks the effect as having trails, which is enough for
    // the trail routine to be called.
    e->firstTrailHandle = FX_AllocTrail(system);
  }
  const RFxCodeMeshRecord r = drawInto(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(r.surfs.size(), 4u);
  const struct {
    const char* name;
    const Material* material;
  } want[] = {{"effect_a", materialN(0)}, {"effect_a", materialN(1)}, {"effect_b", materialN(0)},
              {"effect_b", materialN(1)}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(r.surfs[i].name, want[i].name) << i;
    EXPECT_EQ(r.surfs[i].material, want[i].material) << i;
  }
  EXPECT_EQ(FX_DeferredSurfCount(), 0) << "the queue is left empty";
}

TEST_F(DrawPasses, From513EffectsWithTrailsTheLastOnesTrailsAreNotDrawnButItsSpritesAre) {
  // The routine is a plain function pointer, so its lambda cannot capture. A static can be named
  // without capture, but it keeps its value between runs and must be zeroed each time.
  static int32_t trailDraws;
  trailDraws = 0;
  FX_SetTrailDrawRoutine([](const FxDrawState*, CodeMeshBuffer*, FxSystem*, FxEffect*, int32_t) { ++trailDraws; });
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  std::vector<uint32_t> last;
  // Makes 513 effects, one more than the list of effects with trails can hold.
  for (int32_t i = 0; i < FX_TRAIL_EFFECT_LIST_LIMIT + 1; ++i) {
    FxEffect* e = makeEffect(d);
    last.push_back(addElem(e, 0, 400));
    // Zero is a real handle, unlike FX_HANDLE_NONE. All effects can share it because the routine
    // above only counts its calls and never looks at a trail.
    e->firstTrailHandle = 0;  // a trail handle (the drawer is the test's)
  }
  drawInto(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(trailDraws, FX_TRAIL_EFFECT_LIST_LIMIT);
  const auto record = dispatched();
  ASSERT_EQ(record.size(), last.size());
  EXPECT_EQ(record.back().elemHandle, last.back()) << "the 513th effect's sprite is drawn";
  // All the sprites share one material and, standing at the same place, one sort key, so nothing
  // else would keep them apart. The last effect still gets a surface of its own although its
  // trails were left out.
  EXPECT_EQ(R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT).surfs.size(), last.size())
      << "each effect's sprites are one surface, cut by its trails' place";
}

TEST_F(DrawPasses, TheDispatcherRefusesSoundsVectorFieldsAndDefinitionsWithoutVisuals) {
  FxTestDef d({FX_ELEM_TYPE_SOUND, FX_ELEM_TYPE_VECTOR_FIELD, FX_ELEM_TYPE_MODEL, FX_ELEM_TYPE_MODEL,
               FX_ELEM_TYPE_MODEL, FX_ELEM_TYPE_MODEL});
  d.elems[3].visualCount = 0;
  d.elems[4].flags = FX_ELEM_DRAW_VIEW_MODE_SET;    // view-mode byte is 0
  d.elems[5].flags = FX_ELEM_DRAW_VIEW_MODE_CLEAR;  // drawn while it is 0
  FxEffect* effect = makeEffect(d);
  // The dispatcher is called directly, without a buffer. The drawer then logs the element and
  // returns before writing any geometry, so the dispatch record is what counts.
  FxDrawState ds{};
  ds.system = system;
  ds.effect = effect;
  ds.drawEffect = effect;
  ds.camera = &system->drawCamera;
  ds.msecDraw = 500;
  ds.cascade = -1;
  // Of the six, only definitions 2 and 5 pass: a model with no conditions, and a model drawn while
  // the view-mode byte is 0.
  for (int32_t i = 0; i < 6; ++i) {
    const uint32_t h = addElem(effect, i, 400);
    FX_DrawElement(&d.elems[i], &system->elems[h / 12], h, &ds);
  }
  const auto record = dispatched();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].elemType, FX_ELEM_TYPE_MODEL);
  // With the camera's view-mode byte set the two swap.
  system->drawCamera.viewModeFlags = 0x100;  // only the low byte counts
  // With 0x100 the low byte is still 0, so definition 4 stays refused. The draw state points at
  // system->drawCamera, so the change is seen without rebuilding it.
  const uint32_t h4 = addElem(effect, 4, 400);
  FX_DrawElement(&d.elems[4], &system->elems[h4 / 12], h4, &ds);
  EXPECT_TRUE(dispatched().empty());
  system->drawCamera.viewModeFlags = 1;
  FX_DrawElement(&d.elems[4], &system->elems[h4 / 12], h4, &ds);
  const uint32_t h5 = addElem(effect, 5, 400);
  FX_DrawElement(&d.elems[5], &system->elems[h5 / 12], h5, &ds);
  // Now the byte is 1, so definition 4 passes and definition 5 is refused.
  const auto swapped = dispatched();
  ASSERT_EQ(swapped.size(), 1u);
  EXPECT_EQ(swapped[0].elemHandle, h4);
}

// ---------------------------------------------------------------------------
// Batching and the deferred queue
// ---------------------------------------------------------------------------

TEST_F(DrawPasses, QuadsJoinOneSurfaceUntilMaterialBaseOrKeyChanges) {
  CodeMeshBuffer* buffer = nullptr;
  ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
  FxCodeMeshBatch batch{};
  // The queue is reset by hand because this test drives the batch itself and does not go through a
  // draw pass.
  FX_ResetDeferredSurfs(buffer);
  uint16_t* base = R_GetCodeMeshIndexBase(buffer);
  // Quads 0 and 1 agree and join into 12 indices. Quad 2 changes the material and quad 3 the key,
  // so each starts a surface; quad 4 changes the vertex base, and quad 5 joins it. That gives
  // counts 12, 6, 6, 12 starting at indices 0, 12, 18 and 24.
  const struct {
    int32_t material;
    uint32_t vertexBase;
    uint16_t key;
  } quads[] = {{0, 0, 5}, {0, 0, 5}, {1, 0, 5}, {1, 0, 6}, {1, 4, 6}, {1, 4, 6}};
  for (size_t i = 0; i < std::size(quads); ++i) {
    // Each quad's indices follow directly on the previous ones. This is needed because a surface
    // is just a first index and a count, so a joined batch cannot have gaps.
    FX_BeginBatch(buffer, base + 6 * i, &batch, materialN(quads[i].material), quads[i].vertexBase, "q",
                  quads[i].key);
    batch.indexCount += 6;
  }
  // A batch is queued when the next one differs from it. The last has no successor, so it must be
  // queued explicitly, and the queue flushed while the buffer is still locked.
  FX_DeferBatch(buffer, &batch);
  FX_FlushDeferredSurfs(buffer);
  R_UnlockCodeMeshBuffer(buffer);
  const RFxCodeMeshRecord r = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(r.surfs.size(), 4u);
  const uint32_t counts[] = {12, 6, 6, 12};
  const uint32_t firsts[] = {0, 12, 18, 24};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.surfs[i].indexCount, counts[i]) << i;
    EXPECT_EQ(r.surfs[i].firstIndex, base + firsts[i]) << i;
  }
}

// The translucent buffer holds 105,984 indices and a batch over one vertex
// base up to 98,304: neither fits the 16 bits a queued surface could give
// them.
TEST_F(DrawPasses, AQueuedSurfaceKeepsFirstIndicesAndCountsPast16Bits) {
  CodeMeshBuffer* buffer = nullptr;
  ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
  FX_ResetDeferredSurfs(buffer);
  uint16_t* base = R_GetCodeMeshIndexBase(buffer);
  FxCodeMeshBatch batch{};
  // Cut to 16 bits, 70000 would become 4464 and 70002 would become 4466, so either loss would show
  // in the checks below.
  FX_BeginBatch(buffer, base + 70000, &batch, materialN(0), 0, "far", 0);
  batch.indexCount = 70002;
  FX_DeferBatch(buffer, &batch);
  FX_FlushDeferredSurfs(buffer);
  R_UnlockCodeMeshBuffer(buffer);
  const RFxCodeMeshRecord r = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(r.surfs.size(), 1u);
  EXPECT_EQ(r.surfs[0].firstIndex, base + 70000);
  EXPECT_EQ(r.surfs[0].indexCount, 70002u);
}

TEST_F(DrawPasses, AFullDeferredQueueDropsBatchesAndEmitsWhatItHolds) {
  CodeMeshBuffer* buffer = nullptr;
  ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
  FX_ResetDeferredSurfs(buffer);
  uint16_t* base = R_GetCodeMeshIndexBase(buffer);
  FxCodeMeshBatch batch{};
  // Alternating two materials makes every call close the batch before it. The loop queues all
  // batches but its last, which the call after it adds, leaving exactly one entry free.
  for (int32_t i = 0; i < FX_DEFERRED_SURF_LIMIT - 1; ++i) {
    FX_BeginBatch(buffer, base, &batch, materialN(i & 1), 0, "q", 0);
    batch.indexCount += 3;
  }
  FX_DeferBatch(buffer, &batch);
  EXPECT_EQ(FX_DeferredSurfCount(), FX_DEFERRED_SURF_LIMIT - 1);
  // A reservation takes an entry now, to be filled later, and returns its index. It uses the same
  // entries as finished batches, so this one fills the queue.
  const int32_t reserved = FX_ReserveDeferredSurf();
  EXPECT_EQ(reserved, FX_DEFERRED_SURF_LIMIT - 1) << "the last entry";
  EXPECT_EQ(FX_ReserveDeferredSurf(), -1) << "full";
  FX_BeginBatch(buffer, base, &batch, materialN(2), 0, "dropped", 0);
  batch.indexCount += 3;
  FX_DeferBatch(buffer, &batch);
  // A dropped batch must still be cleared, or its indices would be counted again in the next
  // batch.
  EXPECT_EQ(batch.indexCount, 0u) << "dropped and cleared";
  EXPECT_EQ(FX_DeferredSurfCount(), FX_DEFERRED_SURF_LIMIT);
  // An effect whose reservation failed: everything written goes out first.
  FX_FlushDeferredSurfsUpTo(buffer, -1);
  // Passing -1 stands for a failed reservation and lets everything through. The count covers all
  // entries taken from the queue, including the reserved one that was never filled, so it can
  // exceed the number of surfaces the buffer accepts.
  EXPECT_EQ(FX_DeferredSurfEmittedCount(), FX_DEFERRED_SURF_LIMIT);
  FX_FlushDeferredSurfs(buffer);
  R_UnlockCodeMeshBuffer(buffer);
  const RFxCodeMeshRecord r = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(r.surfs.size(), size_t(8832)) << "the buffer's surface limit";
  for (const CodeMeshDrawSurf& s : r.surfs) ASSERT_STRNE(s.name, "dropped");
}

TEST_F(DrawPasses, TheEmissiveBufferRefusesANonEffectMaterial) {
  R_FxStandInSetNonEffectMaterial(materialN(0));
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  d.def.flags = FX_DEF_EMISSIVE;
  d.elems[0].flags2 = FX_ELEM2_EMISSIVE_A;
  addElem(makeEffect(d), 0, 400);
  EXPECT_TRUE(drawInto(R_CODE_MESH_EMISSIVE).surfs.empty());
  // Only one material at a time is marked as non-effect. Moving the mark to material 3, which no
  // element uses, frees material 0, and the same scene then draws. This shows that the mark alone
  // caused the refusal.
  R_FxStandInSetNonEffectMaterial(materialN(3));
  EXPECT_EQ(drawInto(R_CODE_MESH_EMISSIVE).surfs.size(), 1u) << "an effect material draws there";
}

TEST_F(DrawPasses, AnArgumentGoesWithTheSurfaceWhenASlotIsFree) {
  // The last limit leaves room for a single argument in this buffer.
  R_FxStandInSetCodeMeshLimits(R_CODE_MESH_TRANSLUCENT, -1, -1, -1, 1);
  CodeMeshBuffer* buffer = nullptr;
  ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
  uint16_t* base = R_GetCodeMeshIndexBase(buffer);
  const float argument[4] = {1, 2, 3, 4};
  for (int32_t i = 0; i < 2; ++i) {
    FxCodeMeshBatch batch{};
    FX_BeginBatch(buffer, base, &batch, materialN(0), 0, "arg", 0);
    batch.indexCount = 6;
    // FX_FlushBatch sends the surface straight to the buffer, so no deferred flush is needed
    // before the unlock. When no argument slot is left, the surface is kept and only its argument
    // is lost.
    FX_FlushBatch(buffer, &batch, true, argument);
  }
  R_UnlockCodeMeshBuffer(buffer);
  const RFxCodeMeshRecord r = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(r.surfs.size(), 2u) << "the second goes without its argument";
  EXPECT_EQ(r.surfs[0].argCount, 1);
  EXPECT_EQ(r.surfs[1].argCount, 0);
}

// ---------------------------------------------------------------------------
// Element order, occlusion, the passes' switches
// ---------------------------------------------------------------------------

TEST_F(DrawPasses, NewElementsAreInsertedByOrderThenFartherFirst) {
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  d.elems[1].sortOrder = 1;
  FxEffect* effect = makeEffect(d, 0.0f);
  auto at = [](float x) { return std::vector<float>{x, 0, 0}; };
  struct Add {
    int32_t def;
    float x;
  };
  // Sort order is compared first and distance second. The element at 400 is the farthest of all,
  // yet it comes after the one at 10 because its definition has order 1.
  const Add adds[] = {{0, 100}, {0, 300}, {1, 50}, {0, 200}, {1, 400}, {0, 10}};
  std::vector<uint32_t> handles;
  for (const Add& a : adds) {
    // The temporary vector lives until the end of this statement, and addElem copies the three
    // floats before then.
    const uint32_t h = addElem(effect, a.def, 400, at(a.x).data());
    // Allocation has already linked the element into its list. This call moves it to its sorted
    // place, so it must run once for each new element, against a list that is already sorted.
    FX_InsertSortedElem(system, effect, &system->elems[h / 12], h);
    handles.push_back(h);
  }
  std::vector<float> order;
  for (uint32_t h = effect->firstElemHandle[0]; h != FX_HANDLE_NONE; h = system->elemNext[h / 12])
    order.push_back(system->elems[h / 12].origin[0]);
  EXPECT_EQ(order, (std::vector<float>{300, 200, 100, 10, 400, 50})) << "order 0 back to front, then order 1";
  const FxElemSortKey key{0, 1.0f};
  EXPECT_TRUE(FX_ElemSortsBefore(&d.elems[0], FxElemSortKey{0, 4.0f}, key));
  EXPECT_FALSE(FX_ElemSortsBefore(&d.elems[0], FxElemSortKey{0, 1.0f}, key)) << "equal distance";
  // Order 9 and distance 0 would both put this element behind the key, so its type alone decides
  // the answer.
  FxElemDef above = d.elems[2];
  above.elemType = FX_ELEM_TYPE_CLOUD;
  EXPECT_TRUE(FX_ElemSortsBefore(&above, FxElemSortKey{9, 0.0f}, key)) << "types above 7 stay ahead";
  // Order 0 and distance 9 would win against the key, but a definition without visuals never goes
  // ahead.
  FxElemDef invisible = d.elems[0];
  invisible.visualCount = 0;
  EXPECT_FALSE(FX_ElemSortsBefore(&invisible, FxElemSortKey{0, 9.0f}, key));
}

TEST_F(DrawPasses, AnEffectsVisibilityMovesTowardItsQueryAtTheFadeRates) {
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  d.def.occlusionFadeInMsec = 100;
  d.def.occlusionFadeOutMsec = 0;
  FxEffect* effect = makeEffect(d);
  effect->occlusionQuery = 7;
  FxDrawState ds{};
  ds.system = system;
  ds.effect = ds.drawEffect = effect;
  R_FxStandInSetOcclusionVisibility(1.0f);
  system->msecDelta = 25;
  // Visibility starts at 0 and gains 25 / 100 = 0.25 per update, stopping at the query's answer of
  // 1.0, as the repeated last value checks.
  const float want[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
  for (float w : want) {
    FX_UpdateEffectOcclusion(&ds);
    EXPECT_FLOAT_EQ(effect->visibility, w);
  }
  R_FxStandInSetOcclusionVisibility(0.2f);
  FX_UpdateEffectOcclusion(&ds);
  EXPECT_FLOAT_EQ(effect->visibility, 0.2f) << "a fade-out time of 0 jumps";
  // With no time passed the visibility stays at 0.2, although the query again answers 1.0.
  system->msecDelta = 0;
  R_FxStandInSetOcclusionVisibility(1.0f);
  FX_UpdateEffectOcclusion(&ds);
  EXPECT_FLOAT_EQ(effect->visibility, 0.2f) << "no time passed";
}

TEST_F(DrawPasses, TheEmissivePassDrawsCodeSpritesEvenWithDrawingOffButNotWithoutACamera) {
  FxCodeSprite sprite{};
  sprite.material = materialN(2);
  sprite.origin[0] = 100.0f;
  sprite.size = 4.0f;
  // Code sprites are kept outside the effect system, so they are cleared before and after the
  // test.
  FX_ClearCodeSprites();
  ASSERT_TRUE(FX_AddCodeSprite(&sprite));
  FxVertsCmd cmd{};
  cmd.system = system;
  Dvar_SetBool(fxDvars.fx_draw, false);
  FX_DrawEmissive(&cmd);
  ASSERT_EQ(R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE).surfs.size(), 1u);
  EXPECT_EQ(R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE).surfs[0].material, materialN(2));
  // The buffer is not reset between the two calls, so the empty list shows that the second pass
  // replaced the first one's surface.
  system->drawCamera.isValid = 0;
  FX_DrawEmissive(&cmd);
  EXPECT_TRUE(R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE).surfs.empty());
  FX_ClearCodeSprites();
}

TEST_F(DrawPasses, SpotLightsOfTheTwoOwningEffectsAreDrawnWithTheCallersCamera) {
  // SetUp gives spot lights no drawer, so the test sets one; TearDown clears the routines of all
  // drawn types.
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPOT_LIGHT, FxTest_SpriteDrawer);
  FxTestDef d({FX_ELEM_TYPE_SPOT_LIGHT});
  FxEffect* shown = makeEffect(d);
  FxEffect* hidden = makeEffect(d);
  // The lights are allocated with FX_ELEM_LIST_COUNT as the list, one past the last ordinary list
  // index, and not through addElem.
  const uint32_t light = FX_AllocElem(system, shown, FX_ELEM_LIST_COUNT, 0, 400);
  FX_AllocElem(system, hidden, FX_ELEM_LIST_COUNT, 0, 400);
  // The flag is added to the present status so that its other bits survive.
  FX_SetEffectStatus(system, hidden, FX_GetEffectStatus(system, hidden) | FX_STATUS_HIDDEN);
  system->spotLightEffect[0] = FX_EffectToHandle(system, shown);
  system->spotLightEffect[1] = FX_EffectToHandle(system, hidden);
  FxCamera other = system->drawCamera;
  other.origin[2] = 50.0f;
  FX_DrawSpotLightEffects(system, &other);
  auto record = dispatched();
  ASSERT_EQ(record.size(), 1u) << "the hidden effect's light is not drawn";
  EXPECT_EQ(record[0].elemHandle, light);
  // A buffer index of -1 means the light was dispatched without a code-mesh buffer, so no surface
  // comes of it.
  EXPECT_EQ(record[0].bufferIndex, -1);
  Dvar_SetBool(fxDvars.fx_draw_spotLight, false);
  FX_DrawSpotLightEffects(system, &other);
  EXPECT_TRUE(dispatched().empty());
}

TEST_F(DrawPasses, ThePassesDoNothingWhenCodeMeshesAreOffOrTheDrawTimeIsNegative) {
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  addElem(makeEffect(d), 0, 400);
  FxVertsCmd cmd{};
  cmd.system = system;
  // The last case differs from the two before it: with fx_draw off the pass still claims its
  // buffer and only leaves out the elements, while code meshes off or a negative draw time stop it
  // before the claim.
  const struct {
    bool codeMeshOff;
    int32_t drawTime;
    bool drawOff;
    int32_t claims;
    size_t dispatched;
  } cases[] = {{false, 500, false, 1, 1}, {true, 500, false, 0, 0}, {false, -1, false, 0, 0},
               {false, 500, true, 1, 0}};
  for (const auto& c : cases) {
    // Brings the claim count back to 0, so that each case counts only its own pass.
    R_FxStandInResetCodeMesh();
    R_FxStandInSetCodeMeshOff(c.codeMeshOff);
    system->msecDraw = c.drawTime;
    Dvar_SetBool(fxDvars.fx_draw, !c.drawOff);
    FX_DrawTranslucent(&cmd);
    EXPECT_EQ(R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT).claims, c.claims);
    EXPECT_EQ(dispatched().size(), c.dispatched);
  }
}

}  // namespace
