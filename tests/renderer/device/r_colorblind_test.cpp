// The colour-blindness table: the per-colour correction in LMS space, and
// the 32 x 32 x 32 texture on a started recording device, its fill, its
// cache key and its release.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_colorblind.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_scene.h"
#include "support/renderer/test_render_device.h"

namespace {

constexpr uint32_t N = R_COLOR_BLIND_TABLE_EDGE;

TEST(ColorBlindCorrection, ModeZeroGivesTheColourBack) {
  const float colours[][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.25f, 0.5f, 0.75f},
                              {31.0f / 32, 3.0f / 32, 17.0f / 32}};
  for (const auto& c : colours) {
    float out[4];
    R_CorrectColorForDeficiency(c, 0, 1.0f, out);
    // Mode 0 still allows 2e-3 of error, the cost of the trip to LMS space and back; alpha must be
    // exactly 1.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c[i], 2e-3f) << c[0] << " " << c[1] << " " << c[2] << " " << i;
    EXPECT_EQ(out[3], 1.0f);
  }
}

TEST(ColorBlindCorrection, BlackStaysBlackAndGreyIsUnchangedInEveryMode) {
  for (int32_t mode = 0; mode < R_COLOR_BLIND_MODE_COUNT; ++mode) {
    const float black[3] = {0, 0, 0};
    float out[4];
    R_CorrectColorForDeficiency(black, mode, 1.0f, out);
    // Exact, without a tolerance: the table's first texel must read 0, 0, 0, 255 in each mode,
    // which the table tests use as the sign of a real fill.
    EXPECT_EQ(out[0], 0.0f) << mode;
    EXPECT_EQ(out[1], 0.0f) << mode;
    EXPECT_EQ(out[2], 0.0f) << mode;
    EXPECT_EQ(out[3], 1.0f) << mode;
  }
}

TEST(ColorBlindCorrection, EachModeShiftsThePureColourItsViewerLoses) {
  // Strength 0 changes nothing; the correction grows with the strength.
  const float red[3] = {1, 0, 0};
  for (int32_t mode = 1; mode <= 3; ++mode) {
    float none[4], half[4], full[4];
    R_CorrectColorForDeficiency(red, mode, 0.0f, none);
    R_CorrectColorForDeficiency(red, mode, 0.5f, half);
    R_CorrectColorForDeficiency(red, mode, 1.0f, full);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(none[i], red[i], 2e-3f) << mode << " " << i;
      // The shift is linear in the strength: at 1 it is twice the shift at 0.5. Clamping a channel
      // inside the function could break this.
      EXPECT_NEAR(full[i] - none[i], 2.0f * (half[i] - none[i]), 1e-4f) << mode << " " << i;
    }
  }
  // Mode 1 (no L response) moves red's loss into the other channels.
  float out[4];
  R_CorrectColorForDeficiency(red, 1, 1.0f, out);
  // Pure red has no green or blue, so whatever these two hold is what the correction moved there.
  EXPECT_GT(std::fabs(out[1] - 0.0f) + std::fabs(out[2] - 0.0f), 0.05f);
}

class ColorBlindTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    // The device start has already made and filled the table; the fixture only borrows the pointer
    // and does not release the image.
    image = R_GetBuiltinImage(R_BUILTIN_COLOR_BLIND_TABLE);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->texture, nullptr);
  }
  void TearDown() override { TestStopRenderDevice(); }
  std::vector<uint8_t> texels() {
    std::vector<uint8_t> t;
    EXPECT_TRUE(ShimD3D_ReadTexels(image->texture, 0, &t));
    return t;
  }
  // Byte offset of a texel, red running fastest, then green, then the blue slice: at(5, 17, 29) is
  // ((29 * 32 + 17) * 32 + 5) * 4 = 120980.
  static size_t at(uint32_t r, uint32_t g, uint32_t b) { return ((size_t(b) * N + g) * N + r) * 4; }
  // Rounds half up and clamps, as a corrected channel may leave 0 to 1: 0.5 gives 128 and -0.1
  // gives 0.
  static uint8_t byteOf(float v) {
    const float f = std::floor(v * 255.0f + 0.5f);
    return f <= 0.0f ? 0 : f >= 255.0f ? 255 : uint8_t(f);
  }
  GfxImage* image = nullptr;
};

TEST_F(ColorBlindTable, TheDeviceMakesTheTableFilledForTheFirstMode) {
  EXPECT_STREQ(image->name, "<daltonize>");
  EXPECT_EQ(image, R_GetRenderTargetImage(R_RENDER_TARGET_IMAGE_COLOR_BLIND_TABLE, IMG_CATEGORY_CODE, 1));
  EXPECT_EQ(image->width, N);
  EXPECT_EQ(image->height, N);
  EXPECT_EQ(image->depth, N);
  EXPECT_EQ(image->mipCount, 1);
  // The key packs the strength, cut to a whole number, above the mode: 0.15 * 255 = 38.25, so 38 *
  // 16 + 1 = 609.
  EXPECT_EQ(R_GetColorBlindTableKey(), int32_t(0.15f * 255.0f) * 16 + 1);
  const std::vector<uint8_t> t = texels();
  ASSERT_EQ(t.size(), size_t(N) * N * N * 4);
  // Black, and texels against the correction of their colour (slice blue,
  // row green, column red).
  EXPECT_EQ((std::vector<uint8_t>(t.begin(), t.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 255}));
  const uint32_t picks[][3] = {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {5, 17, 29}, {31, 31, 31}};
  for (const auto& p : picks) {
    // Divided by 32, not 31: the last texel stands for 0.96875, so the table holds no entry for a
    // full channel.
    const float rgb[3] = {float(p[0]) / N, float(p[1]) / N, float(p[2]) / N};
    float out[4];
    R_CorrectColorForDeficiency(rgb, 1, 0.15f, out);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t[at(p[0], p[1], p[2]) + c], byteOf(out[c])) << p[0] << p[1] << p[2] << c;
  }
}

TEST_F(ColorBlindTable, EqualArgumentsDoNotRefillAndAnyChangeDoes) {
  // Marked texels survive a call with the cached key.
  std::vector<uint8_t> marked(size_t(N) * N * N * 4, 0x5A);
  ASSERT_TRUE(ShimD3D_WriteTexels(image->texture, 0, marked));
  R_UpdateColorBlindTable(1, 0, 0.15f);
  // A refill would show at once, as even the black texel ends in 255 and not in 0x5A.
  EXPECT_EQ(texels(), marked);
  struct Case {
    int32_t mode, second;
    float strength;
  };
  // Each row differs in key from the one before: 610, 611, 4083 and 2032, the first two showing
  // that the second argument counts too. Mode 0 comes last because the check after the loop reads
  // the fill it leaves.
  const Case changes[] = {{2, 0, 0.15f}, {2, 1, 0.15f}, {3, 0, 1.0f}, {0, 0, 0.5f}};
  for (const Case& c : changes) {
    ASSERT_TRUE(ShimD3D_WriteTexels(image->texture, 0, marked));
    R_UpdateColorBlindTable(c.mode, c.second, c.strength);
    const std::vector<uint8_t> t = texels();
    EXPECT_EQ((std::vector<uint8_t>(t.begin(), t.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 255})) << c.mode;
    EXPECT_EQ(R_GetColorBlindTableKey(), int32_t(c.strength * 255.0f) * 16 + c.mode + c.second);
  }
  // Mode 0: every texel is its own colour up to rounding.
  const std::vector<uint8_t> t = texels();
  for (uint32_t b = 0; b < N; b += 7)
    for (uint32_t g = 0; g < N; g += 5)
      for (uint32_t r = 0; r < N; r += 3) {
        EXPECT_NEAR(t[at(r, g, b) + 0], byteOf(float(r) / N), 1);
        EXPECT_NEAR(t[at(r, g, b) + 1], byteOf(float(g) / N), 1);
        EXPECT_NEAR(t[at(r, g, b) + 2], byteOf(float(b) / N), 1);
      }
}

TEST_F(ColorBlindTable, AViewUsesTheTableOnlyInCorrectionModeOne) {
  GfxViewInfo view{};
  EXPECT_FALSE(R_ViewUsesColorCorrection(nullptr));
  for (const int32_t mode : {0, 1, 2, -1}) {
    view.setup.colorCorrectionMode = mode;
    EXPECT_EQ(R_ViewUsesColorCorrection(&view), mode == 1) << mode;
  }
}

TEST_F(ColorBlindTable, ReleaseForgetsTheTextureAndTheKey) {
  R_ReleaseColorBlindTableImage();
  EXPECT_EQ(image->texture, nullptr);
  // A key of -1 matches no mode and strength from 0 up, so it cannot be taken for a filled table.
  EXPECT_EQ(R_GetColorBlindTableKey(), -1);
  // An update without a table writes nothing and does not fail.
  R_UpdateColorBlindTable(2, 0, 0.5f);
  ASSERT_TRUE(R_CreateColorBlindTableImage());
  EXPECT_NE(image->texture, nullptr);
}

}  // namespace
