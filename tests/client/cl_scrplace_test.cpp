// Screen placements: the virtual 4:3 area on wide and narrow displays, the
// safe area, the alignment codes and the clipped rectangle.
#include <gtest/gtest.h>

#include "client/cl_scrplace.h"
#include "core/dvars/dvar.h"
#include "renderer/device/r_2d.h"
#include "support/renderer/test_2d_frame.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Sets a display size, lets the placements be computed from it, and compares the scales, offsets
// and converted positions with numbers worked out by hand. The display config and the safe area
// dvars are global inputs that are read when the placements are set up, so a test changes a dvar
// before it calls setDisplay. Tests then read the view placement or pass it to the apply
// functions, which turn virtual 640 by 480 coordinates into pixels according to an alignment code.
// TearDown puts the shared inputs back, but placements already computed stay until the next setup.
class ScrPlaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dvar_Init();
    ScrPlace_Init();
  }
  void setDisplay(int32_t w, int32_t h, float pixelAspect = 1.0f) {
    *CL_GetDisplayConfig() = {w, h, static_cast<float>(w) / static_cast<float>(h), pixelAspect};
    // Changing the config alone has no effect on the placements; they are recomputed here.
    ScrPlace_SetupPlacements();
  }
  void TearDown() override {
    Dvar_SetFloatByName("safeArea_horizontal", 1.0f);
    *CL_GetDisplayConfig() = {};
  }
  static const ScreenPlacement* view() { return ScrPlace_GetViewPlacement(); }
};

TEST_F(ScrPlaceTest, TheVirtualAreaIsCentredOnWideDisplays) {
  struct Case {
    int32_t w, h;
    float virtualWidth, subScreenLeft;
  };
  // The wide rows use three quarters of the display's width, 1920 * 0.75 = 1440 and 1680 * 0.75 =
  // 1260, and not 4/3 of the height, which would give 1400 for 1050 lines. Half of what remains is
  // the left margin: (1680 - 1260) / 2 = 210. The other rows fill the width and have no margin.
  const Case cases[] = {{1920, 1080, 1440, 240}, {1280, 1024, 1280, 0}, {1680, 1050, 1260, 210}, {640, 480, 640, 0}};
  for (const Case& c : cases) {
    setDisplay(c.w, c.h);
    EXPECT_NEAR(view()->scaleToReal[0] * 640.0f, c.virtualWidth, 0.01f) << c.w << "x" << c.h;
    EXPECT_NEAR(view()->subScreenLeft, c.subScreenLeft, 0.01f) << c.w << "x" << c.h;
    // The full scale ignores the margins: 1920 / 640 = 3, against 2.25 for the centred area.
    EXPECT_FLOAT_EQ(view()->scaleToFull[0], c.w / 640.0f);
  }
  setDisplay(1920, 1080);
  EXPECT_NEAR(ScrPlace_ApplyX(view(), 0, SCRPLACE_SUBLEFT), 240.0f, 0.01f);
  EXPECT_NEAR(ScrPlace_ApplyX(view(), 640, SCRPLACE_SUBLEFT), 1680.0f, 0.01f);
  EXPECT_NEAR(ScrPlace_GetFullScreenPlacement()->scaleToReal[0] * 640.0f, 1440.0f, 0.01f)
      << "the full-screen placement follows the pixel aspect";
}

TEST_F(ScrPlaceTest, TheSafeAreaInsetsTheDisplay) {
  Dvar_SetFloatByName("safeArea_horizontal", 0.9f);
  setDisplay(1920, 1080);
  // A tenth of the width is left out, half on each side: 1920 * 0.1 / 2 = 96, and 1920 - 96 =
  // 1824.
  EXPECT_FLOAT_EQ(view()->safeMinReal[0], 96.0f);
  EXPECT_FLOAT_EQ(view()->safeMaxReal[0], 1824.0f);
  EXPECT_FLOAT_EQ(view()->adjustMinReal[0], 0.0f) << "the adjustable area has its own dvars";
  EXPECT_FLOAT_EQ(ScrPlace_ApplyX(view(), 0, SCRPLACE_LEFT), 96.0f);
  EXPECT_FLOAT_EQ(ScrPlace_ApplyX(view(), 0, SCRPLACE_RIGHT), 1824.0f);
  EXPECT_FLOAT_EQ(ScrPlace_ApplyX(view(), 0, SCRPLACE_CENTER_SAFEAREA), 960.0f);
}

TEST_F(ScrPlaceTest, AlignmentCodes) {
  setDisplay(1920, 1080);
  const float sx = 1440.0f / 640.0f, sy = 1080.0f / 480.0f;
  struct Case {
    int32_t code;
    float x, y;
  };
  // Both scales are 2.25 here, so 10 becomes 22.5 before an offset is added: 982.5 from the
  // centre, 262.5 from the left margin. The unknown code 99 falls back to the scaled position with
  // the left margin. The margin exists only in x, so the matching y values have no offset.
  const Case cases[] = {
      {SCRPLACE_CENTER, 10 * sx + 960, 10 * sy + 540}, {SCRPLACE_FULLSCREEN, 10 * 3.0f, 10 * sy},
      {SCRPLACE_NOSCALE, 10, 10},                      {SCRPLACE_TO640, 10 / sx, 10 / sy},
      {SCRPLACE_ONLYSCALE, 10 * sx + 240, 10 * sy},    {SCRPLACE_SCALEONLY_BOTH, 10 * sx, 10 * sy},
      {SCRPLACE_SCALEONLY_VERTICAL, 10 * sx + 240, 10 * sy}, {99, 10 * sx + 240, 10 * sy},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ScrPlace_ApplyX(view(), 10, c.code), c.x, 0.01f) << c.code;
    EXPECT_NEAR(ScrPlace_ApplyY(view(), 10, c.code), c.y, 0.01f) << c.code;
  }
  // "onlyscale" keeps the rectangle's centre where code 0 puts it.
  float x = 100, y = 100, w = 40, h = 20;
  ScrPlace_ApplyRect(view(), &x, &y, &w, &h, SCRPLACE_ONLYSCALE, SCRPLACE_ONLYSCALE);
  // The centre is 100 + 40 / 2 = 120 in virtual units, which lands on 120 * 2.25 + 240 = 510.
  EXPECT_NEAR(x + w * 0.5f, 120 * sx + 240, 0.01f);
  EXPECT_NEAR(w, 40 * sx, 0.01f);
  EXPECT_NEAR(y + h * 0.5f, 110 * sy, 0.01f);
  float x2 = 100, y2 = 100, w2 = 40, h2 = 20;
  ScrPlace_ApplyRect(view(), &x2, &y2, &w2, &h2, SCRPLACE_SUBLEFT, SCRPLACE_SUBLEFT);
  EXPECT_NEAR(x2, 100 * sx + 240, 0.01f);
  EXPECT_NEAR(w2, 40 * sx, 0.01f);
  float x3 = 5, y3 = 5, w3 = 8, h3 = 8;
  // The two axes take their codes separately: the width stays 8 while the height grows to 18.
  ScrPlace_ApplyRect(view(), &x3, &y3, &w3, &h3, SCRPLACE_NOSCALE, SCRPLACE_FULLSCREEN);
  EXPECT_FLOAT_EQ(w3, 8.0f);
  EXPECT_FLOAT_EQ(h3, 8 * sy);
}

TEST_F(ScrPlaceTest, ClippingKeepsRectanglesInsideTheSafeArea) {
  Dvar_SetFloatByName("safeArea_horizontal", 0.9f);
  setDisplay(1920, 1080);
  float x = 2000, y = 10, w = 50, h = 10;  // wholly right of the safe area
  // SCRPLACE_NOSCALE keeps the inputs in pixels, so only the clipping changes them. A rectangle
  // wholly outside ends up on the nearest edge with no width, never a negative one.
  ScrPlace_ApplyRectClipped(view(), &x, &y, &w, &h, SCRPLACE_NOSCALE, SCRPLACE_NOSCALE);
  EXPECT_FLOAT_EQ(x, 1824.0f);
  EXPECT_FLOAT_EQ(w, 0.0f);
  float x2 = 50, y2 = 10, w2 = 100, h2 = 10;  // starts left of it
  ScrPlace_ApplyRectClipped(view(), &x2, &y2, &w2, &h2, SCRPLACE_NOSCALE, SCRPLACE_NOSCALE);
  EXPECT_FLOAT_EQ(x2, 96.0f);
  // Moving the left edge from 50 to 96 takes 46 off the width, so the right edge stays at 150.
  EXPECT_FLOAT_EQ(w2, 54.0f);
  float x3 = 1800, y3 = 10, w3 = 100, h3 = 10;  // ends right of it
  ScrPlace_ApplyRectClipped(view(), &x3, &y3, &w3, &h3, SCRPLACE_NOSCALE, SCRPLACE_NOSCALE);
  // Only 1824 - 1800 = 24 pixels remain before the right edge.
  EXPECT_FLOAT_EQ(w3, 24.0f);
}

TEST_F(ScrPlaceTest, AZeroSizedDisplayLaysOutForTheVirtualScreen) {
  // Size and pixel aspect are both zero, so dividing by either would spoil the scales; the 640 by
  // 480 fallback makes them all 1.
  setDisplay(0, 0, 0.0f);
  EXPECT_FLOAT_EQ(view()->scaleToReal[0], 1.0f);
  EXPECT_FLOAT_EQ(view()->scaleToReal[1], 1.0f);
  EXPECT_FLOAT_EQ(view()->scaleToVirtual[0], 1.0f);
  EXPECT_FLOAT_EQ(view()->subScreenLeft, 0.0f);
  EXPECT_FLOAT_EQ(ScrPlace_ApplyX(view(), 320, SCRPLACE_SUBLEFT), 320.0f);
}

TEST_F(ScrPlaceTest, AViewportWithoutASizeIsLaidOutAsTheVirtualScreen) {
  struct Case {
    float w, h, realW, realH;
  };
  // One zero, in the viewport or in the real size, is enough to bring in the fallback for both
  // axes.
  const Case cases[] = {{0, 0, 0, 0}, {0, 480, 640, 480}, {640, 0, 640, 480}, {640, 480, 0, 0}};
  for (const Case& c : cases) {
    ScreenPlacement p{};
    ScrPlace_SetupView(&p, 0, 0, c.w, c.h, c.realW, c.realH, false);
    // A division by zero would leave an infinity or a NaN in one of these.
    for (float v : {p.scaleToReal[0], p.scaleToReal[1], p.scaleToVirtual[0], p.scaleToVirtual[1],
                    p.safeMaxVirtual[0], p.safeMaxVirtual[1], p.subScreenLeft})
      EXPECT_TRUE(std::isfinite(v)) << c.w << " x " << c.h;
    EXPECT_FLOAT_EQ(p.scaleToReal[0], 1.0f);
    EXPECT_FLOAT_EQ(p.viewportSize[1], 480.0f);
  }
}

TEST_F(ScrPlaceTest, TextIsPlacedByItsAlignmentBeforeItIsDrawn) {
  setDisplay(1920, 1080);
  Test2DFrame frame;
  const float white[4] = {1, 1, 1, 1};
  // Position and alignment are resolved before the command is recorded: x is the margin of 240 and
  // y is 10 * 2.25 = 22.5. The physical call below must keep its 5 and 6 as given.
  CL_DrawText(view(), "hi", 8, nullptr, 0.0f, 10.0f, SCRPLACE_SUBLEFT, SCRPLACE_LEFT, 1.0f, 1.0f, white, 3);
  CL_DrawTextPhysical("raw", 8, nullptr, 5.0f, 6.0f, 1.0f, 1.0f, white, 0);
  struct Expected {
    const char* text;
    float x, y;
    int32_t style;
  };
  const Expected expected[] = {{"hi", 240.0f, 22.5f, 3}, {"raw", 5.0f, 6.0f, 0}};
  const std::vector<Test2DDraw> draws = frame.draws();
  // Stops the test on a wrong count, since the loop indexes both draws.
  ASSERT_EQ(draws.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const RTextCmd& t = draws[i].text;
    ASSERT_TRUE(draws[i].isText()) << i;
    EXPECT_EQ(t.text, expected[i].text);
    EXPECT_EQ(t.maxChars, 8);
    EXPECT_EQ(t.font, nullptr);
    EXPECT_FLOAT_EQ(t.x, expected[i].x) << t.text;
    EXPECT_FLOAT_EQ(t.y, expected[i].y) << t.text;
    for (uint8_t c : t.color) EXPECT_EQ(c, 255) << t.text;
    EXPECT_EQ(t.renderFlags, R_TextRenderFlagsFromStyle(expected[i].style)) << t.text;
  }
}

TEST_F(ScrPlaceTest, PlacementModes) {
  EXPECT_EQ(ScrPlace_GetMode(), 3u);
  ScrPlace_PushFullScreen();
  EXPECT_EQ(ScrPlace_GetActivePlacement(0), ScrPlace_GetFullScreenPlacement());
  // The mode is shared state, so a push must be matched by a pop, which brings back mode 3 and the
  // view placement.
  ScrPlace_PopMode();
  EXPECT_EQ(ScrPlace_GetMode(), 3u);
  EXPECT_EQ(ScrPlace_GetActivePlacement(0), view());
  EXPECT_EQ(ScrPlace_GetScale(), 1.0f);
}

}  // namespace
