// The blur through the engine's start-up: the device's start finds the 32
// filter materials in the built-in tables, and the 2D drawing's UI blur runs
// through the separable blur.
#include <gtest/gtest.h>

#include <string>

#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_blur.h"

namespace {

TEST(BlurStartup, TheDevicesStartFindsEveryFilterMaterial) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    for (uint32_t variant = 0; variant < 2; ++variant)
      for (uint32_t taps = 1; taps <= R_BLUR_MAX_TAPS; ++taps) {
        const Material* m = R_GetBlurMaterial(variant, taps);
        ASSERT_NE(m, nullptr) << variant << " " << taps;
        const std::string want = "filter_symmetric_" + std::to_string(taps) + (variant ? "_lin" : "");
        EXPECT_EQ(std::string(R_MaterialName(m)), want);
      }
    GfxBlurPass passes[R_BLUR_MAX_PASSES];
    ASSERT_EQ(R_BuildGaussianPasses(6.0f, 1.0f, 640, 480, 640, 480, R_BLUR_MAX_PASSES, 1, 0, passes), 2u);
    EXPECT_EQ(passes[0].material, R_GetBlurMaterial(1, passes[0].tapCount));
  });
}

}  // namespace
