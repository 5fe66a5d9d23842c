// The engine's own start-up makes the colour-blindness table: after
// Com_Init the table image is the 32 x 32 x 32 texture whose black texel
// reads back (0, 0, 0, 255).
#include <gtest/gtest.h>

#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_colorblind.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"

namespace {

TEST(ColorBlindTableInEngine, ComInitMakesTheTableWithBlackAtItsFirstTexel) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    GfxImage* image = R_GetBuiltinImage(R_BUILTIN_COLOR_BLIND_TABLE);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->texture, nullptr);
    EXPECT_STREQ(image->name, "<daltonize>");
    EXPECT_EQ(image->width, 32u);
    EXPECT_EQ(image->height, 32u);
    EXPECT_EQ(image->depth, 32u);
    std::vector<uint8_t> t;
    ASSERT_TRUE(ShimD3D_ReadTexels(image->texture, 0, &t));
    ASSERT_EQ(t.size(), 32u * 32u * 32u * 4u);
    EXPECT_EQ((std::vector<uint8_t>(t.begin(), t.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_NE(R_GetColorBlindTableKey(), -1);
  });
}

}  // namespace
