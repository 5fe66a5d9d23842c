// The tone-map stage on the recording device: the exposure record's
// objects and their release, the measurement region, the exposure-info
// block through the staging copy (and a failed map), the reset, the GPU
// reduction's dispatches and constants, the CPU path's read-back of the
// measured mip, the material table, and the pass into the other target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "batch_scene.h"
#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_tonemap.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"

namespace {

// Reads subresource 0 as raw bytes and copies them into floats bit for bit, so an integer stored
// in the buffer comes out as a meaningless float and has to be copied back out with memcpy. A
// failed read records a test failure but does not stop the test.
std::vector<float> floatsOf(ID3D11Buffer* buffer) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ShimD3D_ReadTexels(buffer, 0, &bytes));
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// Gives each test newly made tone-map objects and a view covering the whole scene target, and
// checks afterwards that the release left nothing behind.
class ToneMap : public BatchScene {
 protected:
  void SetUp() override {
    BatchScene::SetUp();
    // The device's start made them once already.
    R_ShutdownToneMap();
    // Counted between the shutdown and the init, so the baseline holds none of the tone map's
    // objects. Counted after the init, it would be too high and the comparison in TearDown would
    // fail.
    liveBefore = ShimD3D_LiveObjectCount();
    R_InitToneMap();
    o = R_GetToneMapObjects();
    view.viewIndex = 0;
    // The view starts on the first of the pair, so a pass that flips must end on
    // R_RENDERTARGET_SCENE_PINGPONG.
    view.pingPong[0] = R_RENDERTARGET_SCENE;
    view.pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
    view.sceneTarget = R_RENDERTARGET_SCENE;
    uint16_t w = 0, h = 0;
    R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &w, &h);
    // Viewport and scissor are x, y, width, height. With both covering the target, the measured
    // region is the whole mip, which the pixel counts in the reduction test depend on.
    const int16_t full[4] = {0, 0, int16_t(w), int16_t(h)};
    std::memcpy(view.sceneViewport, full, sizeof(full));
    std::memcpy(view.scissor, full, sizeof(full));
    // Takes away the calls recorded during set-up, so a later takeFrame() holds just what the test
    // itself caused.
    takeFrame();
  }
  void TearDown() override {
    // The release must come before the count and before the base class tears down, as the count is
    // compared with one taken while the base scene was up.
    R_ShutdownToneMap();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << "the objects are all released";
    ShimD3D_ClearLastError();
    BatchScene::TearDown();
  }
  // Keeps the dispatches in call order, since the reduction test tells its passes apart by
  // position. Fields a and b of a record are compared with the group counts in x and y.
  static std::vector<ShimD3DCallRecord> dispatches(const ShimD3DFrame& f) {
    std::vector<ShimD3DCallRecord> out;
    for (const ShimD3DCallRecord& r : f.calls)
      if (r.op == SHIM_D3D_OP_DISPATCH) out.push_back(r);
    return out;
  }

  uint32_t liveBefore = 0;
  // Points at the module's own record, not a copy, so changes made by a reset or an update show
  // through it.
  const GfxToneMapObjects* o = nullptr;
  GfxScenePassView view{};
};

TEST_F(ToneMap, TheStartMakesEveryObjectAtItsSize) {
  ASSERT_NE(o->curveImage, nullptr);
  EXPECT_EQ(o->curveImage->width, R_TONEMAP_CURVE_WIDTH);
  EXPECT_EQ(o->curveImage->height, 1);
  EXPECT_STREQ(o->curveImage->name, "<tonemap curve>");
  ASSERT_NE(o->infoConstantBuffer, nullptr);
  EXPECT_EQ(R_GetGpuBufferSize(o->infoConstantBuffer), R_EXPOSURE_INFO_BYTES);
  EXPECT_EQ(R_GetGpuBufferSize(o->infoStaging), R_EXPOSURE_INFO_BYTES);
  // Direct3D 11 constant buffers are sized in multiples of 16 bytes, so 20 becomes 32.
  EXPECT_EQ(R_GetGpuBufferSize(o->fromTexConstants), 32u) << "20 bytes rounded up";
  EXPECT_EQ(R_GetGpuBufferSize(o->continueConstants), 16u);
  EXPECT_EQ(R_GetGpuBufferSize(o->finishConstants), 128u);
  EXPECT_EQ(R_GetGpuBufferSize(o->reductionBuffer), 512u);
  EXPECT_NE(o->infoUav, nullptr);
  EXPECT_NE(o->reductionView, nullptr);
  EXPECT_NE(o->reductionUav, nullptr);
  // A new block is zero throughout, float 3 included, whereas R_ResetExposure leaves 1.0 there.
  for (float f : floatsOf(o->infoConstantBuffer)) EXPECT_EQ(f, 0.0f);
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_RESOLVED_SCENE, &w, &h);
  EXPECT_EQ(R_GetExposureStartMip(), R_ComputeExposureStartMip(w, h));
  EXPECT_EQ(o->exposure.adaptedLogExposure, 1.0f);
  EXPECT_NE(Dvar_FindVar("r_tonemapGamma"), nullptr);
  EXPECT_NE(Dvar_FindVar("r_darkBlurPower"), nullptr);
}

TEST(ToneMapRegion, TheScissorClippedToTheViewportAndScaledToTheMip) {
  // tw and th are the target's size, mw and mh the mip's; the expected region is in mip texels.
  struct Case {
    int16_t viewport[4], scissor[4];
    uint32_t tw, th, mw, mh;
    GfxExposureRegion want;
  };
  // The last pixel counts as inclusive. In the second case rows 50 to 149 at a quarter scale give
  // 12.5, rounded up to 13, and 37.25, rounded down to 37, so the height is 37 - 13 + 1 = 25. In
  // the fourth, column 639 would round up to 160, one past the mip, and is held at 159.
  const Case cases[] = {
      // The whole target onto a mip of a quarter's size.
      {{0, 0, 640, 480}, {0, 0, 640, 480}, 640, 480, 160, 120, {0, 0, 160, 120}},
      // A scissor inside: first texel rounded up, last rounded down.
      {{0, 0, 640, 480}, {100, 50, 200, 100}, 640, 480, 160, 120, {25, 13, 50, 25}},
      // A scissor past the viewport is clipped to it.
      {{0, 0, 320, 240}, {-50, -50, 1000, 1000}, 640, 480, 160, 120, {0, 0, 80, 60}},
      // A scissor wholly outside is clamped onto the viewport's last column.
      {{0, 0, 640, 480}, {700, 0, 10, 10}, 640, 480, 160, 120, {159, 0, 1, 3}},
      // An empty viewport.
      {{0, 0, 0, 0}, {0, 0, 640, 480}, 640, 480, 160, 120, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const GfxExposureRegion r = R_ExposureRegion(c.viewport, c.scissor, c.tw, c.th, c.mw, c.mh);
    SCOPED_TRACE(testing::Message() << c.scissor[0] << "," << c.scissor[1] << " " << c.scissor[2] << "x"
                                    << c.scissor[3]);
    // An empty region may have either side at zero, and its position is not checked.
    if (c.want.width == 0 || c.want.height == 0) {
      EXPECT_TRUE(r.width == 0 || r.height == 0);
      continue;
    }
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
  }
}

TEST_F(ToneMap, TheBlockGoesThroughTheStagingCopyAndAFailedMapWritesNothing) {
  float block[R_EXPOSURE_INFO_FLOATS];
  // Distinct values, none of them zero, so a float that is swapped or left unwritten shows up in
  // the comparison.
  for (uint32_t i = 0; i < R_EXPOSURE_INFO_FLOATS; ++i) block[i] = float(i) + 0.5f;
  // The depth is compared after both the good and the failed upload, because an early return on a
  // failed map could otherwise keep the context locked.
  const uint32_t depth = R_GetGfxContextDepth();
  R_UploadExposureInfo(block);
  EXPECT_EQ(floatsOf(o->infoConstantBuffer), std::vector<float>(block, block + R_EXPOSURE_INFO_FLOATS));
  EXPECT_EQ(R_GetGfxContextDepth(), depth);

  // Zeroes differ from the block already uploaded, so even a partial write after the failed map
  // would be seen.
  float other[R_EXPOSURE_INFO_FLOATS] = {};
  ShimD3D_FailCall(SHIM_D3D_CALL_MAP, 0, E_FAIL);
  R_UploadExposureInfo(other);
  EXPECT_EQ(floatsOf(o->infoConstantBuffer), std::vector<float>(block, block + R_EXPOSURE_INFO_FLOATS));
  EXPECT_EQ(R_GetGfxContextDepth(), depth) << "the lock is given back";

  // The reset: zeroes with float 3 at 1.0, the adapted value and start mip.
  R_ResetExposure();
  std::vector<float> want(R_EXPOSURE_INFO_FLOATS, 0.0f);
  want[3] = 1.0f;
  EXPECT_EQ(floatsOf(o->infoConstantBuffer), want);
  EXPECT_EQ(o->exposure.adaptedLogExposure, 1.0f);
  EXPECT_EQ(R_GetExposureStartMip(), 0u);
}

TEST_F(ToneMap, TheGpuReductionFoldsUntilAtMost128PartialsRemain) {
  GfxToneMapSettings s{};
  s.mode = R_TONEMAP_FILMIC;
  s.gpuExposure = true;
  s.black = 0.0f, s.white = 512.0f, s.crossover = 2.0f, s.shoulder = 0.95f, s.toe = 0.2f;
  s.gamma = 2.0f;
  s.highlightRange = 16.0f;
  s.calibration = 1.0f;
  s.curve[0] = 2.84f;
  s.curve[7] = 2.3f;
  // The list is built before the first pass of the loop, so its third entry is the start mip
  // chosen by the init, not the 0 that R_ResetExposure sets inside the loop.
  for (uint32_t startMip : {0u, 1u, R_GetExposureStartMip()}) {
    SCOPED_TRACE(startMip);
    R_ResetExposure();
    // Must follow the reset, which puts the start mip back to 0.
    const_cast<GfxToneMapObjects*>(o)->exposure.startMip = startMip;
    takeFrame();
    R_UpdateExposure(&view, &s);
    const std::vector<ShimD3DCallRecord> d = dispatches(takeFrame());
    uint16_t mw = 0, mh = 0;
    R_GetRenderTargetSize(R_RENDERTARGET_SCENE_MIPMAP + startMip, &mw, &mh);
    // A group covers 16 x 8 texels, rounded up at the edges, and leaves one partial. A 160 x 120
    // mip takes 10 x 15 = 150 groups.
    const uint32_t gx = (mw + 15) / 16, gy = (mh + 7) / 8;
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(d[0].a, gx);
    EXPECT_EQ(d[0].b, gy);
    uint32_t n = gx * gy;
    size_t i = 1;
    // A continue pass folds up to 128 partials into one and dispatches one group per result. From
    // 150 partials, (150 + 127) / 128 = 2 remain and the loop ends; 128 or fewer need no continue
    // pass.
    while (n >= 129) {
      n = (n + 127) / 128;
      ASSERT_LT(i, d.size());
      EXPECT_EQ(d[i].a, n) << "a continue pass";
      ++i;
    }
    ASSERT_EQ(d.size(), i + 1) << "then the finish pass alone";
    // Here n is between 1 and 128, so the finish pass is a single group.
    EXPECT_EQ(d[i].a, (n + 127) / 128);
    // The finish constants: the partials left and the settings.
    std::vector<float> f = floatsOf(o->finishConstants);
    uint32_t left = 0;
    // Slot 26 holds an integer, so its bits are copied rather than converted.
    std::memcpy(&left, &f[26], 4);
    EXPECT_EQ(left, n);
    EXPECT_FLOAT_EQ(f[8], 1.0f / float(mw * mh)) << "one over the region's pixels";
    EXPECT_FLOAT_EQ(f[28], std::exp2(8.0f));
    EXPECT_FLOAT_EQ(f[29], 0.5f);
    // The first and last of the eight curve values land in slots 18 and 25, directly before the
    // partial count in slot 26.
    EXPECT_FLOAT_EQ(f[18], 2.84f);
    EXPECT_FLOAT_EQ(f[25], 2.3f);
    EXPECT_FLOAT_EQ(f[1], std::pow(0.95f, 0.25f)) << "the shoulder before the exposure scaling";
  }
  ShimD3D_ClearLastError();
}

TEST_F(ToneMap, TheCpuPathReadsTheMeasuredMipBackAndUploadsTheBlock) {
  // A flat mip of 0.18 grey in the measured target.
  R_ResetExposure();
  // The reset has set the start mip to 0, so the measured target is the first of the mip chain.
  const uint32_t target = R_RENDERTARGET_SCENE_MIPMAP;
  GfxRenderTarget* rt = R_GetRenderTarget(target);
  ASSERT_NE(rt, nullptr);
  ASSERT_NE(rt->image, nullptr);
  std::vector<uint8_t> texels;
  ASSERT_NE(rt->image->texture, nullptr);
  // The first read is there to learn the mip's byte size; the texels are then overwritten in
  // place.
  ASSERT_TRUE(ShimD3D_ReadTexels(rt->image->texture, rt->mipLevel, &texels)) << rt->mipLevel << " " << rt->format;
  // 0.18 as 11:11:10: exponent 12 (2^-3), mantissa 0.44 x 64.
  const uint32_t grey11 = (12u << 6) | 28u, grey10 = (12u << 5) | 14u;
  // Red sits in the low 11 bits, green in the next 11 and blue in the top 10.
  const uint32_t grey = grey11 | (grey11 << 11) | (grey10 << 22);
  for (size_t i = 0; i + 4 <= texels.size(); i += 4) std::memcpy(&texels[i], &grey, 4);
  ASSERT_TRUE(ShimD3D_WriteTexels(rt->image->texture, rt->mipLevel, texels));
  // gpuExposure stays false from the zero initialisation, which selects the CPU path.
  GfxToneMapSettings s{};
  s.mode = R_TONEMAP_REINHARD;
  s.autoExposure = true;
  s.blend = false;
  s.fixedAutoTarget = true;
  s.autoTargetEv = 0.0f;
  s.maxExposureEv = 20.0f;
  s.gamma = 1.0f;
  s.calibration = 1.0f;
  R_UpdateExposure(&view, &s);
  // The grey's luminance through the fast logarithm (a few percent low).
  EXPECT_NEAR(s.measuredLuminance, 0.1797f, 0.01f);
  EXPECT_GT(s.exposure, 0.0f);
  std::vector<float> block = floatsOf(o->infoConstantBuffer);
  // The update writes its results back into the settings, and slots 12 and 15 of the uploaded
  // block must carry the same two numbers.
  EXPECT_FLOAT_EQ(block[12], s.exposure);
  EXPECT_FLOAT_EQ(block[15], s.measuredLuminance);
}

TEST(ToneMapTable, VariantsNameTheirMaterials) {
  struct Case {
    uint32_t mode;
    bool veil, blur, dark;
    const char* name;
  };
  const Case cases[] = {
      {R_TONEMAP_LINEAR, false, false, false, "tonemap_linear"},
      {R_TONEMAP_REINHARD, true, false, false, "tonemap_veil_reinhard"},
      {R_TONEMAP_PERCEPTUAL, false, true, false, "tonemap_blur_hist"},
      {R_TONEMAP_FILMIC, true, true, false, "tonemap_veil_blur_filmic"},
      {R_TONEMAP_LINEAR, false, false, true, "tonemap_dark_linear"},
      {R_TONEMAP_FILMIC, true, false, true, "tonemap_veil_dark_filmic"},
      {R_TONEMAP_REINHARD, false, true, true, "tonemap_blur_dark_reinhard"},
      {R_TONEMAP_PERCEPTUAL, true, true, true, "tonemap_veil_blur_dark_hist"},
  };
  for (const Case& c : cases) EXPECT_STREQ(R_ToneMapMaterialName(R_ToneMapVariant(c.mode, c.veil, c.blur, c.dark)), c.name);
  // Kind 3 is no curve: its entries stay empty.
  for (uint32_t base = 0; base < 64; base += 8) EXPECT_EQ(R_ToneMapMaterialName(base + 3), nullptr);
  EXPECT_EQ(R_ToneMapVariant(R_TONEMAP_LUMINANCE, false, false, false), 2u) << "luminance reads the curve too";
}

TEST_F(ToneMap, TheSceneStageDrawsIntoTheOtherTargetAndFlips) {
  // Read before the pass, because the flip changes what this call returns.
  const uint32_t before = R_CurrentSceneTarget(&view);
  R_ToneMapScene(&view, nullptr);
  ASSERT_EQ(before, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(R_CurrentSceneTarget(&view), uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  const GfxSourceState* s = source.get();
  // The material samples the target that was current before the pass. Direct3D 11 cannot sample a
  // texture while it is bound as the render target, hence the second target.
  EXPECT_EQ(R_GetCodeTexture(s, TEXTURE_SRC_CODE_RESOLVED_SCENE, nullptr), R_GetRenderTarget(before)->image);
  EXPECT_EQ(device->renderTarget, R_CurrentSceneTarget(&view)) << "the pass wrote the target now current";
  ShimD3D_ClearLastError();
}

}  // namespace
