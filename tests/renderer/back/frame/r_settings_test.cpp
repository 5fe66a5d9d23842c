// The renderer settings at frame start on the recording device with the
// render thread running: the order of the steps, the one pause a change of
// each paused dvar costs and the resume by the next frame, the sampler and
// shadow rasterizer rebuilds, the shadow offset presets, the one-frame lag
// of r_colorMap, the lighting-state key with and without its omnvar, and
// the light-grid lookup overrides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/frame/r_settings.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"

namespace {

// Applies the settings as any frame start does, and ends with a record that lets a paused render
// thread run. It can return before that thread has drawn, so callers use R_SyncRenderThread before
// they read what it did.
void drawFrame() {
  R_BeginFrame();
  const float color[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  R_AddClearScreenCmd(4, color, 1.0f, 0);
  R_EndFrame();
}

// Copies the names out, so a snapshot stays as it was when the trace is cleared or grows
// afterwards. With nothing recorded the range is empty and so is the result.
std::vector<std::string> trace() {
  const char* const* names = nullptr;
  const uint32_t n = R_GetRendererSettingsTrace(&names);
  return std::vector<std::string>(names, names + n);
}
// Matches whole names, so "samplers" does not count "R_UpdateSamplerFilters". Each comparison adds
// 0 or 1.
int32_t countOf(const std::vector<std::string>& t, const char* name) {
  int32_t n = 0;
  for (const std::string& s : t) n += s == name;
  return n;
}

// A fake omnvar table: the lighting state appears after a number of looks.
struct FakeOmnvars {
  // Counts calls of fakeFind for whatever name is asked, not just for the lighting state.
  int32_t looks = 0;
  // So high that a test which leaves it alone has a table without the lighting state.
  int32_t appearsAfter = 1 << 30;
  uint32_t base = 0;
  uint32_t stored = 0;
};
// Global because the hooks are plain function pointers and cannot carry state of their own. SetUp
// puts it back to its defaults.
FakeOmnvars g_fake;
int32_t fakeFind(const char* name) {
  ++g_fake.looks;
  if (std::strcmp(name, "lighting_state") != 0) return -1;
  // The look has been counted by now, so appearsAfter = 2 answers -1 to looks 1 and 2 and index 7
  // to look 3.
  return g_fake.looks > g_fake.appearsAfter ? 7 : -1;
}
bool fakeRead(int32_t client, int32_t index, uint32_t* base, uint32_t* stored) {
  // Accepts just the index that fakeFind hands out, for client 0. On a refusal the outputs are
  // left unwritten.
  if (client != 0 || index != 7) return false;
  *base = g_fake.base;
  *stored = g_fake.stored;
  return true;
}

class RendererSettings : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so dvar values live on from one test to the next. Tests
  // therefore change a value relative to what they find, or put it back when done.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_InitRenderThread();
    TestStartRenderDevice();
  }
  static void TearDownTestSuite() {
    R_SetRendererSettingsTrace(false);
    R_SetLightingStateOmnvarHooks(nullptr);
    TestStopRenderDevice();
  }
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to wait for a
    // render thread that was not started.
    ASSERT_TRUE(R_IsRenderThreadStarted());
    Dvar_SetBoolByName("r_smp_backend", true);
    R_SetLightingStateOmnvarHooks(nullptr);
    g_fake = FakeOmnvars{};
    R_ResetRendererSettings();
    // Every value applied once and the render thread running again.
    drawFrame();
    // The trace is switched on after this wait, so the warm-up frame's own steps and pauses are
    // not counted in the test.
    R_SyncRenderThread();
    R_SetRendererSettingsTrace(true);
    R_ClearRendererSettingsTrace();
  }
  // A test may end with the render thread still paused by its last change. The frame drawn here
  // resumes it, and the hooks are removed first so that this frame does not call the fakes.
  void TearDown() override {
    R_SetRendererSettingsTrace(false);
    R_SetLightingStateOmnvarHooks(nullptr);
    drawFrame();
    R_SyncRenderThread();
  }
};

TEST_F(RendererSettings, TheEighteenStepsRunInOrder) {
  R_ApplyRendererDvarChanges();
  const std::vector<std::string> expected = {
      "backend flags",        "sun settings",          "texture override",  "missing light grid",
      "samplers",             "shadow offset preset",  "shadow rasterizers", "outdoor feather",
      "distortion",           "code texture defaults", "depth sort",        "color map cache",
      "subdivision",          "tessellation budgets",  "uav overlap",       "lighting state",
      "model lighting override", "fx lighting override"};
  // The trace also holds the names of calls made inside the steps, such as "pause", and these are
  // left out. A repeated step is kept, so the comparison fails on a duplicate as well as on a
  // missing or misplaced step.
  std::vector<std::string> steps;
  for (const std::string& s : trace())
    if (std::find(expected.begin(), expected.end(), s) != expected.end()) steps.push_back(s);
  EXPECT_EQ(steps, expected);
  // Nothing changed since the last frame: no pause, nothing rebuilt.
  EXPECT_EQ(R_GetRendererSettingsPauseCount(), 0u);
  EXPECT_FALSE(R_IsRenderThreadPaused());
}

TEST_F(RendererSettings, AChangeOfEachPausedDvarPausesOnceAndTheNextFrameResumes) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(const char* name);
  };
  auto flipBool = [](const char* n) { Dvar_SetBoolByName(n, Dvar_GetIntByName(n) == 0); };
  // Gives a different value from any start: 16 goes to 1 and then 2, while 1 goes to 2 and back to
  // 1. The start value is thus not always restored.
  auto bumpInt = [](const char* n) { Dvar_SetIntByName(n, Dvar_GetIntByName(n) == 1 ? 2 : 1); };
  // Adds in both rounds, so the dvar ends 1.0 above where it began.
  auto bumpFloat = [](const char* n) { Dvar_SetFloatByName(n, Dvar_GetFloatByName(n) + 0.5f); };
  // An enum of three names: the next one, then back.
  auto nextName = [](const char* n) { Dvar_SetIntByName(n, Dvar_GetIntByName(n) == 2 ? 1 : 2); };
  const Case cases[] = {
      {"r_showMissingLightGrid", flipBool},
      {"r_texFilterAnisoMax", bumpInt},
      {"r_texFilterDisable", flipBool},
      {"r_texFilterAnisoMin", bumpInt},
      {"r_texFilterMipMode", bumpInt},
      {"r_texFilterMipBias", bumpFloat},
      {"sm_polygonOffsetBias", bumpInt},
      {"sm_polygonOffsetScale", bumpFloat},
      {"sm_polygonOffsetClamp", bumpFloat},
      {"r_distortion", flipBool},
      {"r_distortion_script_force_off", flipBool},
      {"r_depthSortEnable", flipBool},
      {"r_subdiv", flipBool},
      {"r_subdivLimit", bumpInt},
      {"r_adaptiveSubdiv", nextName},
      {"r_adaptiveSubdivBaseFactor", bumpFloat},
      {"r_adaptiveSubdivPatchFactor", bumpFloat},
      {"r_offchipTessellationAllowed", flipBool},
      {"r_offchipTessellationTfThreshold", bumpInt},
      {"r_offchipTessellationWaveThreshold", bumpInt},
      {"r_patchCountAllowed", flipBool},
      {"r_subdivPatchCount", bumpInt},
      {"r_displacementPatchCount", bumpInt},
      {"r_defaultPatchCount", bumpInt},
      {"r_lateAllocParamCacheAllowed", flipBool},
      {"r_lateAllocParamCacheSubdiv", bumpInt},
      {"r_lateAllocParamCacheDisplacement", bumpInt},
      {"r_lateAllocParamCacheDefault", bumpInt},
      {"r_uav_overlap", flipBool},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A name that is not registered stops the test here, with the name shown by the scoped trace.
    ASSERT_NE(Dvar_FindVar(c.name), nullptr);
    // Changed, then changed back (a boolean flips back), each a change.
    for (int32_t round = 0; round < 2; ++round) {
      c.change(c.name);
      R_ClearRendererSettingsTrace();
      R_ApplyRendererDvarChanges();
      EXPECT_EQ(R_GetRendererSettingsPauseCount(), 1u);
      // The settings call itself does not resume the thread: it returns with the thread still
      // paused, and the frame that follows has to let it go.
      EXPECT_TRUE(R_IsRenderThreadPaused());
      // The same values again: nothing to pause for.
      R_ClearRendererSettingsTrace();
      // Runs while the thread is still held from the first call, so a count of zero shows that the
      // values were taken over and no second pause was asked for.
      R_ApplyRendererDvarChanges();
      EXPECT_EQ(R_GetRendererSettingsPauseCount(), 0u);
      // The next frame record lets the render thread run, and it draws.
      const uint32_t executed = R_GetBackendFramesExecuted();
      drawFrame();
      EXPECT_FALSE(R_IsRenderThreadPaused());
      // Without this wait the frame count could be read before the render thread had drawn the
      // frame.
      R_SyncRenderThread();
      EXPECT_GT(R_GetBackendFramesExecuted(), executed);
    }
  }
}

TEST_F(RendererSettings, AMipBiasChangeRebuildsTheSamplersOnceWhilePaused) {
  Dvar_SetFloatByName("r_texFilterMipBias", Dvar_GetFloatByName("r_texFilterMipBias") + 1.0f);
  R_ApplyRendererDvarChanges();
  const std::vector<std::string> t = trace();
  EXPECT_EQ(countOf(t, "R_UpdateSamplerFilters"), 1);
  const auto pause = std::find(t.begin(), t.end(), "pause");
  const auto rebuild = std::find(t.begin(), t.end(), "R_UpdateSamplerFilters");
  ASSERT_NE(pause, t.end());
  // Samplers may be replaced only once the render thread is held, so the pause has to come earlier
  // in the trace. A missing rebuild is caught by the count above, since its iterator would be the
  // end and still pass here.
  EXPECT_LT(pause - t.begin(), rebuild - t.begin());
  EXPECT_FALSE(Dvar_FindVar("r_texFilterMipBias")->modified);
  R_ClearRendererSettingsTrace();
  R_ApplyRendererDvarChanges();
  EXPECT_EQ(countOf(trace(), "R_UpdateSamplerFilters"), 0);
}

// The preset step comes before the rasterizer step, so the offsets it writes are picked up in the
// same call. In the opposite order the rasterizers would lag one frame behind the preset.
TEST_F(RendererSettings, ShadowOffsetPresetsWriteTheirOffsetsAndRebuildTheRasterizersInTheSameCall) {
  struct Case {
    int32_t preset;
    float scale;
    int32_t bias;
    float clamp;
  };
  // Each case starts from another preset, so every one is a change.
  const Case cases[] = {{2, 2.0f, 64, 0.0f}, {1, 4.0f, 128, 0.00005f}, {0, 4.0f, 128, 0.0f}, {2, 2.0f, 64, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    Dvar_SetIntByName("sm_polygonOffsetPreset", c.preset);
    R_ClearRendererSettingsTrace();
    R_ApplyRendererDvarChanges();
    EXPECT_FLOAT_EQ(Dvar_GetFloatByName("sm_polygonOffsetScale"), c.scale);
    EXPECT_EQ(Dvar_GetIntByName("sm_polygonOffsetBias"), c.bias);
    EXPECT_FLOAT_EQ(Dvar_GetFloatByName("sm_polygonOffsetClamp"), c.clamp);
    const std::vector<std::string> t = trace();
    // A preset writes three offset dvars, yet they share one rebuild and one pause.
    EXPECT_EQ(countOf(t, "R_RebuildShadowRasterizerStates"), 1);
    EXPECT_EQ(R_GetRendererSettingsPauseCount(), 1u);
    // The rasterizer of the shadow level carries the new offsets.
    ID3D11RasterizerState* shadow = R_GetRasterizerState(12);
    ASSERT_NE(shadow, nullptr);
    D3D11_RASTERIZER_DESC desc{};
    shadow->GetDesc(&desc);
    // The device gets the offsets with their sign turned: preset 2 with bias 64 and scale 2.0
    // gives a depth bias of -64 and a slope bias of -2.0. The clamp is checked through its dvar
    // alone.
    EXPECT_EQ(desc.DepthBias, -c.bias);
    EXPECT_FLOAT_EQ(desc.SlopeScaledDepthBias, -c.scale);
    // Resumes the render thread, so that the next preset's pause starts from a running one.
    drawFrame();
    R_SyncRenderThread();
  }
  // An unmodified preset leaves offsets set by hand alone.
  Dvar_SetIntByName("sm_polygonOffsetBias", 100);
  R_ApplyRendererDvarChanges();
  EXPECT_EQ(Dvar_GetIntByName("sm_polygonOffsetBias"), 100);
}

// The texture override step runs before the color map cache step, so it sees the r_colorMap value
// cached by the previous call. Setting 1 caches it in the first call and activates the override in
// the second, and going back to 0 lags in the same way.
TEST_F(RendererSettings, AColorMapChangeShowsOneFrameLaterThanTheOtherTextureMaps) {
  ASSERT_FALSE(R_IsTextureOverrideActive());
  Dvar_SetIntByName("r_colorMap", 1);
  R_ApplyRendererDvarChanges();
  EXPECT_FALSE(R_IsTextureOverrideActive());
  R_ApplyRendererDvarChanges();
  EXPECT_TRUE(R_IsTextureOverrideActive());
  Dvar_SetIntByName("r_colorMap", 0);
  R_ApplyRendererDvarChanges();
  EXPECT_TRUE(R_IsTextureOverrideActive());
  R_ApplyRendererDvarChanges();
  EXPECT_FALSE(R_IsTextureOverrideActive());

  const char* others[] = {"r_detailMap", "r_normalMap", "r_specularMap", "r_displacementMap",
                          "r_specOccMap", "r_envBrdfLutMap", "r_texShowMipMode"};
  for (const char* name : others) {
    SCOPED_TRACE(name);
    Dvar_SetIntByName(name, 1);
    R_ApplyRendererDvarChanges();
    EXPECT_TRUE(R_IsTextureOverrideActive());
    // Also leaves the map off for the next name, whose check would otherwise pass because of this
    // one.
    Dvar_SetIntByName(name, 0);
    R_ApplyRendererDvarChanges();
    EXPECT_FALSE(R_IsTextureOverrideActive());
  }
}

TEST_F(RendererSettings, AMapWithoutTheLightingStateKeepsKeyZeroAndLooksTheNameUpEveryFrame) {
  const RLightingStateOmnvarHooks hooks{fakeFind, fakeRead};
  R_SetLightingStateOmnvarHooks(&hooks);
  // Values that are not zero, so a read made without a valid index would show up as key 14 instead
  // of 0.
  g_fake.base = 5;
  g_fake.stored = 9;
  for (int32_t frame = 0; frame < 4; ++frame) {
    R_ClearRendererSettingsTrace();
    R_ApplyRendererDvarChanges();
    const std::vector<std::string> t = trace();
    EXPECT_EQ(countOf(t, "find lighting_state"), 1);
    EXPECT_EQ(countOf(t, "R_ResetLightGridCache"), 0);
    EXPECT_EQ(R_GetLightingStateKey(), 0u);
    EXPECT_FALSE(R_LightingStateKeyChanged());
  }
  // The fakes are installed after SetUp's warm-up frame, so exactly the four calls of the loop are
  // counted.
  EXPECT_EQ(g_fake.looks, 4);
  EXPECT_EQ(R_GetLightingStateOmnvarIndex(), -1);
}

TEST_F(RendererSettings, TheLightingStateKeyIsTheDefinitionBasePlusTheSlotValueAndResetsTheCacheOnChange) {
  const RLightingStateOmnvarHooks hooks{fakeFind, fakeRead};
  R_SetLightingStateOmnvarHooks(&hooks);
  g_fake.appearsAfter = 2;
  g_fake.base = 0xFFFFFFFEu;  // -2: the sum wraps as unsigned words
  g_fake.stored = 5;
  R_ApplyRendererDvarChanges();
  R_ApplyRendererDvarChanges();
  EXPECT_EQ(R_GetLightingStateOmnvarIndex(), -1);
  R_ClearRendererSettingsTrace();
  R_ApplyRendererDvarChanges();
  EXPECT_EQ(R_GetLightingStateOmnvarIndex(), 7);
  // 0xFFFFFFFE + 5 is 0x100000003, which leaves 3 in 32 bits. The key was 0 until now, so this
  // also counts as a change.
  EXPECT_EQ(R_GetLightingStateKey(), 3u);
  EXPECT_TRUE(R_LightingStateKeyChanged());
  EXPECT_EQ(countOf(trace(), "R_ResetLightGridCache"), 1);
  // Found once: no more looks; an unchanged key resets nothing.
  R_ClearRendererSettingsTrace();
  R_ApplyRendererDvarChanges();
  EXPECT_EQ(g_fake.looks, 3);
  EXPECT_FALSE(R_LightingStateKeyChanged());
  EXPECT_EQ(countOf(trace(), "R_ResetLightGridCache"), 0);
  // The index is remembered but the value is read again in each call, so the new slot value moves
  // the key from 3 to 4 without another look.
  g_fake.stored = 6;
  R_ClearRendererSettingsTrace();
  R_ApplyRendererDvarChanges();
  EXPECT_EQ(R_GetLightingStateKey(), 4u);
  EXPECT_TRUE(R_LightingStateKeyChanged());
  EXPECT_EQ(countOf(trace(), "R_ResetLightGridCache"), 1);
}

// The expected values follow floor(x / 32) + 4096 for the first two components and floor(z / 64) +
// 2048 for the third, held to 0..8192 and 0..4096. Rounding down matters below zero: -0.5 gives
// 4095, where cutting off the fraction would give 4096, and -64.5 in the third gives 2046.
TEST_F(RendererSettings, OverrideGridCoordinatesClampAndFloorEachComponent) {
  struct Case {
    float point[3];
    uint32_t coords[3];
  };
  const Case cases[] = {
      {{0.0f, 0.0f, 0.0f}, {4096, 4096, 2048}},
      {{31.9f, 32.0f, 63.9f}, {4096, 4097, 2048}},
      {{-0.5f, -32.0f, -64.5f}, {4095, 4095, 2046}},
      {{1.0e9f, -1.0e9f, 131072.0f}, {8192, 0, 4096}},
      {{-131072.0f, 131071.5f, -1.0e30f}, {0, 8191, 0}},
  };
  for (const Case& c : cases) {
    // Left without a value on purpose, as the function has to write all three components.
    uint32_t out[3];
    R_LightGridOverrideCoords(c.point, out);
    EXPECT_EQ(out[0], c.coords[0]);
    EXPECT_EQ(out[1], c.coords[1]);
    EXPECT_EQ(out[2], c.coords[2]);
  }
}

TEST_F(RendererSettings, LookupOverridesApplyInTheFrameTheirPointChanges) {
  dvar* modelUse = Dvar_FindVar("r_useLightGridDefaultModelLightingLookup");
  dvar* modelPoint = Dvar_FindVar("r_lightGridDefaultModelLightingLookup");
  dvar* fxUse = Dvar_FindVar("r_useLightGridDefaultFXLightingLookup");
  dvar* fxPoint = Dvar_FindVar("r_lightGridDefaultFXLightingLookup");
  ASSERT_TRUE(modelUse && modelPoint && fxUse && fxPoint);
  Dvar_SetBool(modelUse, true);
  Dvar_SetBool(fxUse, true);
  Dvar_SetVec3(modelPoint, 64.0f, -64.0f, 128.0f);
  Dvar_SetVec3(fxPoint, 1.0f, 2.0f, 3.0f);
  R_ClearRendererSettingsTrace();
  R_ApplyRendererDvarChanges();
  // Both pointers are read again after later calls, so they must refer to the live records that
  // each call updates.
  const GfxLightGridLookupOverride* model = R_GetModelLightingLookupOverride();
  const GfxLightGridLookupOverride* fx = R_GetFxLightingLookupOverride();
  EXPECT_TRUE(model->active);
  // 64 / 32 is 2 above 4096, -64 / 32 is 2 below it, and the third component has cells of 64, so
  // 128 is 2 above 2048.
  EXPECT_EQ(model->coords[0], 4098u);
  EXPECT_EQ(model->coords[1], 4094u);
  EXPECT_EQ(model->coords[2], 2050u);
  // No world grid here: the zero sample.
  EXPECT_EQ(model->sample.entry, 0u);
  EXPECT_TRUE(fx->active);
  EXPECT_FALSE(modelPoint->modified);
  const std::vector<std::string> t = trace();
  // Two points changed, but the trace holds a single cache reset, and the effects lookup has an
  // update of its own.
  EXPECT_EQ(countOf(t, "R_ResetLightGridCache"), 1);
  EXPECT_EQ(countOf(t, "R_UpdateFxLightingLookup"), 1);
  // Unchanged points: the flags clear.
  R_ApplyRendererDvarChanges();
  EXPECT_FALSE(model->active);
  EXPECT_FALSE(fx->active);
  // A changed point without its use flag applies nothing.
  Dvar_SetBool(modelUse, false);
  Dvar_SetVec3(modelPoint, 0.0f, 0.0f, 0.0f);
  R_ApplyRendererDvarChanges();
  EXPECT_FALSE(model->active);
  // The point is not written again: turning its use dvar on is enough to apply the point that was
  // set while it was off.
  Dvar_SetBool(modelUse, true);
  Dvar_SetBool(fxUse, false);
  R_ApplyRendererDvarChanges();
  EXPECT_TRUE(model->active);
}

TEST_F(RendererSettings, PerFrameValuesArePublished) {
  Dvar_SetBoolByName("r_cmdbuf_worker", true);
  Dvar_SetFloatByName("r_outdoorFeather", 3.5f);
  Dvar_SetFloatByName("r_depthSortRange", 1234.0f);
  R_ApplyRendererDvarChanges();
  EXPECT_EQ(R_GetBackendStateFlags() & R_BACKEND_STATE_CMDBUF_WORKER, R_BACKEND_STATE_CMDBUF_WORKER);
  // The single dvar value is spread over all four components of the constant.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(R_GetOutdoorFeatherConstant()[i], 3.5f);
  EXPECT_FLOAT_EQ(R_GetDepthSortRange(), 1234.0f);
  Dvar_SetBoolByName("r_cmdbuf_worker", false);
  R_ApplyRendererDvarChanges();
  // The flag has to follow the dvar down as well, so the flags cannot simply gather bits from
  // frame to frame.
  EXPECT_EQ(R_GetBackendStateFlags() & R_BACKEND_STATE_CMDBUF_WORKER, 0);
  // The sun step is only recorded with a world loaded.
  Dvar_SetBoolByName("r_sun_from_dvars", true);
  R_ClearRendererSettingsTrace();
  R_ApplyRendererDvarChanges();
  EXPECT_EQ(countOf(trace(), "R_ApplySunSettings"), 0);
  // Put back because the dvar outlives this test.
  Dvar_SetBoolByName("r_sun_from_dvars", false);
}

}  // namespace
