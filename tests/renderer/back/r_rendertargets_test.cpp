// Render targets on the recording device: the names table against the
// list kept as test data, the targets of the default start, sizes and
// formats from small settings, the shadow-cache and letterbox variants, the
// rows each exclusion bit removes, and every reference released at
// shutdown and after a reset.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"

namespace {

// Blank lines are dropped, so entry i is the i-th line that holds text. A file that cannot be
// opened gives an empty vector, which the caller's size check then reports.
std::vector<std::string> readList(const char* file) {
  std::ifstream in(std::string(Q7_BACK_TEST_DATA) + "/" + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The ids whose record holds anything.
std::set<uint32_t> madeTargets() {
  std::set<uint32_t> ids;
  for (uint32_t id = 0; id < R_RENDERTARGET_COUNT; ++id) {
    const GfxRenderTarget* r = R_GetRenderTarget(id);
    // A record counts through any one of these three fields. The frame buffer without letterbox
    // has no image and is found by its colour view; a target that only has depth is found by its
    // depth view. The sRGB and unordered-access views are not looked at.
    if (r->image || r->colourView || r->depthView) ids.insert(id);
  }
  return ids;
}

// Asks the view itself for its format, not the record or the texture beneath it. The view must not
// be null, so callers assert or test that first.
DXGI_FORMAT depthViewFormat(ID3D11DepthStencilView* view) {
  D3D11_DEPTH_STENCIL_VIEW_DESC d{};
  view->GetDesc(&d);
  return d.Format;
}

TEST(RenderTargetNames, TheTableIsTheFullListInIdOrder) {
  const std::vector<std::string> expected = readList("render_target_names.txt");
  // Fatal on a mismatch, because the loop below indexes the list by table position and a short
  // list would be read past its end.
  ASSERT_EQ(expected.size(), R_RENDERTARGET_NAME_COUNT);
  for (uint32_t i = 0; i < R_RENDERTARGET_NAME_COUNT; ++i) {
    // The row for R_RENDERTARGET_NONE is not compared with the list; its name is checked through
    // R_RenderTargetName in the cases below.
    if (i == R_RENDERTARGET_NONE) continue;
    EXPECT_EQ(R_RenderTargetNames()[i], expected[i]) << i;
  }
  // Spot checks tie ids to literal names, so a list and a table shifted together would still fail
  // here. The last case passes 9999, which is no target id and has to give the name of
  // R_RENDERTARGET_NONE.
  struct Case {
    uint32_t id;
    const char* name;
  } cases[] = {
      {0, "R_RENDERTARGET_SAVED_SCREEN"},        {51, "R_RENDERTARGET_SSAO_BLURRED_W3H0"},
      {92, "R_RENDERTARGET_SCENE_MIP1_PINGPONG"}, {141, "R_RENDERTARGET_CACHED_SPOT_15"},
      {221, "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_79"}, {302, "R_RENDERTARGET_DEPTH_HACK_DOF"},
      {303, "R_RENDERTARGET_SUITE_GENERIC"},     {309, "R_RENDERTARGET_SUITE_DOF"},
      {R_RENDERTARGET_NONE, "R_RENDERTARGET_NONE"}, {9999, "R_RENDERTARGET_NONE"},
  };
  for (const Case& c : cases) EXPECT_STREQ(R_RenderTargetName(c.id), c.name) << c.id;
}

// Gives each test a started device with its default targets, and checks afterwards that stopping
// it brings the live-object count and the memory total back to where they were. A test may rebuild
// the targets as often as it likes; a reference lost on the way shows up in TearDown.
class RenderTargets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once for the suite, ahead of the first device start, with the critical sections set up
    // before the main thread is registered.
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    // Both figures are read before the device starts, so they act as a baseline and need not be
    // zero. Reading them later would count the device's own objects as already there.
    liveBefore = ShimD3D_LiveObjectCount();
    memoryBefore = R_GetGpuMemoryTotal();
    vid = TestStartRenderDevice();
  }
  void TearDown() override {
    // The device has to stop before the comparison, since its targets hold their references until
    // then.
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
    EXPECT_EQ(R_GetGpuMemoryTotal(), memoryBefore) << "every target's estimate left the total";
  }
  // Fields not named here stay zero: no shadow caches, no letterbox, no multi-GPU, no exclusion
  // bits, postAA 0. The display size is fixed at 640 x 480, apart from the render size, so a test
  // can tell which of the two a target follows.
  static GfxRenderTargetSettings settings(uint16_t w, uint16_t h) {
    GfxRenderTargetSettings s{};
    s.renderWidth = w, s.renderHeight = h;
    s.displayWidth = 640, s.displayHeight = 480;
    s.auxWidth = w, s.auxHeight = h;
    s.largeShadowSize = 64, s.smallShadowSize = 32;
    return s;
  }
  // Targets from a snapshot on the started device, its own set released.
  static void make(const GfxRenderTargetSettings& s) {
    R_InitRenderTargetsFrom(s, R_GetCreatedDevice(), R_GetWindowSwapChain(0));
  }
  uint32_t liveBefore = 0;
  uint64_t memoryBefore = 0;
  VidConfig vid{};
};

TEST_F(RenderTargets, TheDeviceStartMakesTheTargetsOfItsSettings) {
  const GfxRenderTarget* scene = R_GetRenderTarget(R_RENDERTARGET_SCENE);
  ASSERT_NE(scene->image, nullptr);
  ASSERT_NE(scene->image->texture, nullptr);
  // The texture carries its target's name as its debug name, which is what the live-object
  // description can print when something leaks.
  EXPECT_STREQ(ShimD3D_ObjectName(scene->image->texture), "R_RENDERTARGET_SCENE");
  EXPECT_EQ(scene->width, vid.renderWidth);
  EXPECT_EQ(scene->height, vid.renderHeight);
  EXPECT_EQ(scene->format, uint32_t(R_SCENE_COLOUR_FORMAT));
  EXPECT_NE(scene->colourView, nullptr);
  EXPECT_NE(scene->srgbView, nullptr);
  ASSERT_NE(scene->depthView, nullptr);
  EXPECT_EQ(depthViewFormat(scene->depthView), R_SCENE_DEPTH_VIEW_FORMAT);
  // The frame buffer is the back buffer without letterbox.
  const GfxRenderTarget* fb = R_GetRenderTarget(R_RENDERTARGET_FRAME_BUFFER);
  EXPECT_EQ(fb->image, nullptr);
  EXPECT_NE(fb->colourView, nullptr);
  EXPECT_EQ(fb->width, vid.displayWidth);
  EXPECT_EQ(fb->format, uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB));
  // Shadow maps: depth views of the shadow format, read-only ones beside.
  const GfxRenderTarget* large = R_GetRenderTarget(R_RENDERTARGET_SHADOWMAP_LARGE);
  ASSERT_NE(large->depthView, nullptr);
  ASSERT_NE(large->readOnlyDepthView, nullptr);
  EXPECT_EQ(depthViewFormat(large->depthView), R_SHADOW_DEPTH_FORMAT);
  // The large map is one tile wide and three tiles high: a tile of 64 gives 64 x 192.
  EXPECT_EQ(large->height, 3 * large->width);
  EXPECT_EQ(large->width, vid.largeShadowTileSize);
  // The translucent target has no depth view of its own here but holds the large map's read-only
  // view, the same pointer. In Direct3D 11 such a view lets the depth be tested while the texture
  // is also bound for reading.
  EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_TRANS_SHADOWMAP_LARGE)->depthView, large->readOnlyDepthView);
  EXPECT_NE(R_GetDepthReadImage(), nullptr);
  EXPECT_NE(R_GetDepthReadImage()->view, nullptr);
  EXPECT_NE(R_GetStencilReadImage()->view, nullptr);
  EXPECT_TRUE(R_IsFloatRenderTarget(R_RENDERTARGET_SCENE));
  EXPECT_FALSE(R_IsFloatRenderTarget(R_RENDERTARGET_FLOAT_Z)) << "R32_FLOAT is not a float colour target";
  EXPECT_GT(R_GetSceneMipCount(), 0u);
}

TEST_F(RenderTargets, SizesFollowTheRenderSize) {
  // W = 3: the half-size targets are one pixel wide.
  make(settings(3, 3));
  // Halving truncates, so 3 gives 1, the smallest size a texture can have. The image check shows
  // that creation really took place at that size.
  for (uint32_t id : {uint32_t(R_RENDERTARGET_DOF_HALF_PREPASS), uint32_t(R_RENDERTARGET_MDAO),
                      uint32_t(R_RENDERTARGET_SSAO + 1), uint32_t(R_RENDERTARGET_DEPTH_BLUR_0),
                      uint32_t(R_RENDERTARGET_SCENE_MIPMAP)}) {
    EXPECT_EQ(R_GetRenderTarget(id)->width, 1u) << R_RenderTargetName(id);
    EXPECT_NE(R_GetRenderTarget(id)->image, nullptr) << R_RenderTargetName(id);
  }
  // One level only: 3 >> 1 = 1 is made, while 3 >> 2 = 0 ends the chain.
  EXPECT_EQ(R_GetSceneMipCount(), 1u);
  // 1280 x 720.
  make(settings(1280, 720));
  // Sizes are worked out from 1280 x 720 with fractions dropped: SSAO + 5 is 1280 >> 5 = 40 by 720
  // >> 5 = 22, a velocity tile is a twentieth (64 x 36), a depth-of-field tile a sixteenth (80 x
  // 45). Pingpong rows have the two axes reduced by different amounts, such as 64 x 720 or 320 x
  // 90. The saved screen takes the display size instead, and the small shadow map is four tiles of
  // 32 high.
  struct Case {
    uint32_t id;
    uint16_t w, h;
    DXGI_FORMAT format;
  } cases[] = {
      {R_RENDERTARGET_SSAO_BLURRED_W3H0, 160, 180, DXGI_FORMAT_R8_UNORM},
      {R_RENDERTARGET_SSAO_BLURRED_W1H0, 640, 720, DXGI_FORMAT_R8_UNORM},
      {R_RENDERTARGET_SSAO + 5, 40, 22, DXGI_FORMAT_R8_UNORM},
      {R_RENDERTARGET_SSAO_FLOATZ_MIP1, 640, 360, DXGI_FORMAT_R32_FLOAT},
      {R_RENDERTARGET_SCENE_VELOCITY_TILE0, 64, 36, DXGI_FORMAT_R8G8B8A8_UNORM},
      {R_RENDERTARGET_SCENE_VELOCITY_TILE0_PINGPONG, 64, 720, DXGI_FORMAT_R8G8B8A8_UNORM},
      {R_RENDERTARGET_DOF_TILE0, 80, 45, DXGI_FORMAT_R16G16B16A16_FLOAT},
      {R_RENDERTARGET_DOF_TILE0_PINGPONG_HALF, 80, 360, DXGI_FORMAT_R16G16B16A16_FLOAT},
      {R_RENDERTARGET_POST_EFFECT_0, 320, 180, DXGI_FORMAT_R8G8B8A8_UNORM},
      {R_RENDERTARGET_SAVED_SCREEN, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM},
      {R_RENDERTARGET_UI3D, 2048, 512, DXGI_FORMAT_R8G8B8A8_UNORM},
      {R_RENDERTARGET_SHADOWMAP_SMALL, 32, 128, DXGI_FORMAT_D32_FLOAT},
      {R_RENDERTARGET_BLUR_DISTORTION_MIP0 + 5, 8, 8, DXGI_FORMAT_R11G11B10_FLOAT},
      {R_RENDERTARGET_SCENE_MIP1 + 1, 320, 180, DXGI_FORMAT_R11G11B10_FLOAT},
      {R_RENDERTARGET_SCENE_MIP1_PINGPONG + 1, 320, 90, DXGI_FORMAT_R11G11B10_FLOAT},
      {R_RENDERTARGET_VEIL_MIP1 + 1, 320, 180, DXGI_FORMAT_R11G11B10_FLOAT},
      {R_RENDERTARGET_SCENE_ALBEDO, 1280, 720, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
  };
  for (const Case& c : cases) {
    const GfxRenderTarget* r = R_GetRenderTarget(c.id);
    EXPECT_EQ(r->width, c.w) << R_RenderTargetName(c.id);
    EXPECT_EQ(r->height, c.h) << R_RenderTargetName(c.id);
    EXPECT_EQ(r->format, uint32_t(c.format)) << R_RenderTargetName(c.id);
    EXPECT_NE(r->image, nullptr) << R_RenderTargetName(c.id);
    // The small shadow map has depth and no colour, so either view will do. The cast to void
    // pointer gives both arms of the conditional a common type, as the two view interfaces do not
    // convert to one another.
    EXPECT_NE(r->colourView ? static_cast<void*>(r->colourView) : r->depthView, nullptr) << R_RenderTargetName(c.id);
  }
  // A mip view reads its level of the chain's texture.
  const GfxRenderTarget* mip2 = R_GetRenderTarget(R_RENDERTARGET_SCENE_MIP1 + 1);
  // The chain's texture begins at half the render size, so entry 1 is mip level 1 and measures
  // 1280 >> 2 = 320 across. Entry and level share a number; the shift is one more.
  EXPECT_EQ(mip2->mipLevel, 1u);
  EXPECT_EQ(mip2->image->texture, R_GetRenderTarget(R_RENDERTARGET_SCENE_MIPMAP)->image->texture);
  // The MDAO target alone has an unordered-access view.
  EXPECT_NE(R_GetRenderTarget(R_RENDERTARGET_MDAO)->uavView, nullptr);
  EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_SSAO)->uavView, nullptr);
}

TEST_F(RenderTargets, TheSceneMipChainStopsWhenAShiftedSizeReachesZero) {
  make(settings(640, 360));
  // Level i measures the render size shifted by i + 1, and both dimensions must stay above zero.
  // The height decides here: 360 >> 8 = 1 is still made and 360 >> 9 would be 0.
  EXPECT_EQ(R_GetSceneMipCount(), 8u) << "640 >> 8 = 2, 360 >> 8 = 1";
  for (uint32_t i = 0; i < 8; ++i) EXPECT_NE(R_GetRenderTarget(R_RENDERTARGET_SCENE_MIP1 + i)->image, nullptr) << i;
  // Starts at 1 because the first veil and pingpong entries have no image, as the two checks after
  // the loop confirm.
  for (uint32_t i = 1; i < 8; ++i) {
    EXPECT_NE(R_GetRenderTarget(R_RENDERTARGET_VEIL_MIP1 + i)->image, nullptr) << i;
    EXPECT_NE(R_GetRenderTarget(R_RENDERTARGET_SCENE_MIP1_PINGPONG + i)->image, nullptr) << i;
  }
  EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_VEIL_MIP1)->image, nullptr) << "id 100 is never made";
  EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_SCENE_MIP1_PINGPONG)->image, nullptr) << "id 92 is never made";
  // 8 x 4: two levels (4 x 2, 2 x 1; then 4 >> 3 = 0).
  make(settings(8, 4));
  // Rebuilding smaller has to lower the count as well, from the eight levels of the previous size
  // to two.
  EXPECT_EQ(R_GetSceneMipCount(), 2u);
}

// The spot setting picks between depth with and without stencil, while the sun cache uses plain
// 32-bit depth. The multi-GPU row asks for both caches and must get neither, so that switch
// outranks the settings.
TEST_F(RenderTargets, ShadowCacheSettingsChooseTheirDepthFormats) {
  struct Case {
    int32_t spot, sun;
    bool multiGpu;
    bool spotMade, sunMade;
    DXGI_FORMAT spotFormat;
  } cases[] = {
      {5, 0, false, true, false, DXGI_FORMAT_D32_FLOAT},             // "Enabled No Stencil"
      {2, 1, false, true, true, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},   // "Enabled Force Cache Flush"
      {1, 2, true, false, false, DXGI_FORMAT_UNKNOWN},               // skipped on multi-GPU
      {0, 0, false, false, false, DXGI_FORMAT_UNKNOWN},
  };
  for (const Case& c : cases) {
    GfxRenderTargetSettings s = settings(64, 64);
    s.cacheSpotShadows = c.spot, s.cacheSunShadow = c.sun, s.multiGpu = c.multiGpu;
    make(s);
    const GfxRenderTarget* spot = R_GetRenderTarget(R_RENDERTARGET_CACHED_SPOT_0 + 15);
    const GfxRenderTarget* sun = R_GetRenderTarget(R_RENDERTARGET_CACHED_SUN_BSP_ONLY_0);
    // Fatal, because the format checks below call into the view whenever the case expects one.
    ASSERT_EQ(spot->depthView != nullptr, c.spotMade) << c.spot;
    EXPECT_EQ(R_CachedSpotShadowsAvailable(), c.spotMade) << c.spot;
    ASSERT_EQ(sun->depthView != nullptr, c.sunMade) << c.sun;
    EXPECT_EQ(R_CachedSunShadowsAvailable(), c.sunMade) << c.sun;
    if (c.spotMade) {
      EXPECT_EQ(depthViewFormat(spot->depthView), c.spotFormat) << c.spot;
      EXPECT_EQ(spot->width, 64u);
      // Image records are numbered apart from target ids, 13 higher in this range: cached spot 15
      // is target 141 and uses image record 154.
      EXPECT_EQ(spot->image, R_RenderTargetImageRecord(R_RENDERTARGET_CACHED_SPOT_0 + 15 + 13));
    }
    if (c.sunMade) {
      EXPECT_EQ(depthViewFormat(sun->depthView), DXGI_FORMAT_D32_FLOAT);
      EXPECT_EQ(sun->width, 32u) << "half the large size";
      // The second sun family is checked too, at index 79, so building only the BSP-only family
      // would not pass.
      EXPECT_NE(R_GetRenderTarget(R_RENDERTARGET_CACHED_SUN_0 + 79)->depthView, nullptr);
    }
  }
}

TEST_F(RenderTargets, LetterboxMakesTheFrameBufferAnOffscreenTarget) {
  GfxRenderTargetSettings s = settings(320, 240);
  make(s);
  EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_FRAME_BUFFER)->image, nullptr);
  EXPECT_NE(R_GetRenderTarget(R_RENDERTARGET_FRAME_BUFFER)->colourView, nullptr);
  // This pointer is taken before the second make and read again after it, which relies on a
  // target's record staying at the same address when the targets are rebuilt.
  const GfxRenderTarget* lb = R_GetRenderTarget(R_RENDERTARGET_LETTERBOX_FRAME_BUFFER);
  EXPECT_EQ(lb->colourView, nullptr);
  EXPECT_EQ(lb->srgbView, nullptr);
  EXPECT_EQ(lb->width, 0u) << "without letterbox id 3 has no views";
  s.letterbox = true;
  make(s);
  const GfxRenderTarget* fb = R_GetRenderTarget(R_RENDERTARGET_FRAME_BUFFER);
  ASSERT_NE(fb->image, nullptr);
  EXPECT_EQ(fb->image, R_RenderTargetImageRecord(17));
  // The offscreen frame buffer takes the display size, 640 x 480, and not the 320 x 240 render
  // size.
  EXPECT_EQ(fb->width, 640u);
  EXPECT_EQ(fb->height, 480u);
  // The recorded format differs by mode: plain UNORM with letterbox, the sRGB variant when the
  // frame buffer is the back buffer, as the device start test expects.
  EXPECT_EQ(fb->format, uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM));
  EXPECT_NE(fb->srgbView, nullptr);
  EXPECT_NE(lb->colourView, nullptr) << "id 3 is the back buffer";
  EXPECT_EQ(lb->format, uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM));
  // The no-depth alias shares the views, one reference more each.
  const GfxRenderTarget* nd = R_GetRenderTarget(R_RENDERTARGET_FRAME_BUFFER_NODEPTH);
  EXPECT_EQ(nd->colourView, fb->colourView);
  EXPECT_EQ(nd->depthView, nullptr);
}

TEST_F(RenderTargets, TheVelocityFormatFollowsTheTemporalAntiAliasing) {
  for (int32_t postAA = 0; postAA <= 5; ++postAA) {
    GfxRenderTargetSettings s = settings(64, 64);
    s.postAA = postAA;
    make(s);
    // The step lies between 2 and 3: values 0 to 2 keep 8-bit signed channels and 3 to 5 take
    // 16-bit ones. Running through all six covers both sides of it.
    const DXGI_FORMAT expected = postAA >= 3 ? DXGI_FORMAT_R16G16_SNORM : DXGI_FORMAT_R8G8_SNORM;
    const GfxRenderTarget* v = R_GetRenderTarget(R_RENDERTARGET_SCENE_VELOCITY);
    EXPECT_EQ(v->format, uint32_t(expected)) << postAA;
    EXPECT_EQ(v->depthView, R_GetRenderTarget(R_RENDERTARGET_SCENE)->depthView) << "the scene's depth, shared";
  }
}

TEST_F(RenderTargets, TheMultiGpuHintSkipsThePerFrameTargets) {
  GfxRenderTargetSettings s = settings(128, 64);
  make(s);
  // The function returns how many targets it hinted. It needs both nvidiaGpu and multiGpu, so no
  // switch and the first switch alone both give 0.
  EXPECT_EQ(R_HintMultiGpuTargets(s), 0u) << "off unless both switches are set";
  s.nvidiaGpu = true;
  EXPECT_EQ(R_HintMultiGpuTargets(s), 0u);
  s.multiGpu = true;
  // The targets are rebuilt under the new settings before counting, because the switches also
  // change what is made, such as the edges format checked at the end.
  make(s);
  uint32_t expected = 0;
  for (uint32_t id = 0; id < R_RENDERTARGET_COUNT; ++id) {
    const GfxRenderTarget* r = R_GetRenderTarget(id);
    // The expected number is counted from the records. Ids 92 to 283 are left out, and a target
    // needs both an image and a colour view, which drops depth-only targets and a back buffer
    // without an image.
    if ((id < 92 || id > 283) && r->image && r->colourView) ++expected;
  }
  // Guards the comparison below: had creation failed altogether, both sides could be 0 and still
  // agree.
  EXPECT_GT(expected, 40u);
  EXPECT_EQ(R_HintMultiGpuTargets(s), expected);
  EXPECT_EQ(R_GetRenderTarget(R_RENDERTARGET_SMAA_EDGES)->format, uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM))
      << "NVIDIA takes the four-channel edges";
}

TEST_F(RenderTargets, EachExclusionBitSkipsExactlyItsRows) {
  make(settings(256, 128));
  // The baseline is built with no exclusion bit set; the cases below are measured against it.
  const std::set<uint32_t> all = madeTargets();
  // Both ends are included, so range(30, 31) holds two ids.
  auto range = [](uint32_t first, uint32_t last) {
    std::set<uint32_t> ids;
    for (uint32_t id = first; id <= last; ++id) ids.insert(id);
    return ids;
  };
  auto join = [](std::set<uint32_t> a, const std::set<uint32_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  struct Case {
    uint32_t bit;
    std::set<uint32_t> skipped;
  } cases[] = {
      {R_RT_EXCLUDE_SMAA, join(join(range(14, 21), range(52, 54)), {5, 80})},
      {R_RT_EXCLUDE_VELOCITY, range(64, 68)},
      {R_RT_EXCLUDE_SSAO, range(32, 51)},
      {R_RT_EXCLUDE_MDAO, range(30, 31)},
      {R_RT_EXCLUDE_DOF, range(69, 78)},
      {R_RT_EXCLUDE_HIGHLIGHTDIR, range(108, 109)},
      {R_RT_EXCLUDE_SSS, range(22, 23)},
      {R_RT_EXCLUDE_FLOAT_Z_COPY, {9}},
  };
  for (const Case& c : cases) {
    GfxRenderTargetSettings s = settings(256, 128);
    s.exclusionFlags = c.bit;
    make(s);
    const std::set<uint32_t> made = madeTargets();
    // Holds ids present in the baseline but gone under this bit. An id that newly appears cannot
    // show here, which is why the sizes are compared as well: with the missing set already equal
    // to the skipped one, any extra id would make the sum too large.
    std::set<uint32_t> missing;
    for (uint32_t id : all)
      if (!made.count(id)) missing.insert(id);
    EXPECT_EQ(missing, c.skipped) << "bit 0x" << std::hex << c.bit;
    EXPECT_EQ(made.size() + c.skipped.size(), all.size()) << "nothing else appears";
  }
}

TEST_F(RenderTargets, EveryReferenceGoesAtShutdownAndAfterAReset) {
  R_ShutdownRenderTargets();
  // The device is still running, so this baseline holds its other objects without the targets.
  const uint32_t without = ShimD3D_LiveObjectCount();
  const uint64_t memory = R_GetGpuMemoryTotal();
  EXPECT_EQ(madeTargets().size(), 0u);
  EXPECT_EQ(R_GetDepthReadImage(), nullptr);
  // A reset makes them again over what exists; shutdown releases all.
  GfxRenderTargetSettings s = settings(200, 100);
  // Both caches and the letterbox are switched on to build far more targets than the default
  // settings of this fixture would.
  s.cacheSpotShadows = 1, s.cacheSunShadow = 1, s.letterbox = true;
  // Compared as a difference, so errors recorded earlier do not count against this build.
  const uint64_t errors = ShimD3D_ErrorCount();
  make(s);
  EXPECT_EQ(ShimD3D_ErrorCount(), errors) << "no call the device refuses: " << ShimD3D_LastError();
  // A floor, not an exact count. It shows the build really created objects, so that returning to
  // the baseline later means something.
  EXPECT_GT(ShimD3D_LiveObjectCount(), without + 300);
  // Two starts in a row with no shutdown between them: each has to let go of what the records
  // already hold. If one overwrote a reference, the single shutdown below could not bring the
  // count back to the baseline.
  R_InitRenderTargets();
  R_InitRenderTargets();
  R_ShutdownRenderTargets();
  EXPECT_EQ(ShimD3D_LiveObjectCount(), without) << ShimD3D_DescribeLiveObjects();
  EXPECT_EQ(R_GetGpuMemoryTotal(), memory);
  // The device's own path: release, then creation, as a reset runs them.
  R_ReleaseDeviceObjects(0, true);
  EXPECT_TRUE(R_CreateDeviceObjects(true));
  // Finding the scene's image shows that creating the device objects brings the targets back too,
  // with no separate call from the test.
  EXPECT_NE(R_GetRenderTarget(R_RENDERTARGET_SCENE)->image, nullptr);
}

TEST_F(RenderTargets, AFailedCreationLeavesItsFieldsNullAndGoesOn) {
  // Arms a failure for the first texture creation that follows, so it must come after the
  // fixture's device start and right before make.
  ShimD3D_FailCall(SHIM_D3D_CALL_CREATE_TEXTURE, 0, E_INVALIDARG);
  make(settings(64, 64));
  // The first texture made is the first cached or scene-side one: the
  // scene's target itself when no cache is asked for.
  const GfxRenderTarget* scene = R_GetRenderTarget(R_RENDERTARGET_SCENE);
  EXPECT_EQ(scene->image, nullptr);
  EXPECT_EQ(scene->colourView, nullptr);
  // The size is kept although image and view are null, so a non-zero width does not prove that a
  // target exists.
  EXPECT_EQ(scene->width, 64u) << "the record keeps its size";
  EXPECT_NE(R_GetRenderTarget(R_RENDERTARGET_FLOAT_Z)->image, nullptr) << "creation went on";
  // The injected fault is cleared so that it cannot reach anything run after this test.
  ShimD3D_ClearFaults();
}

}  // namespace
