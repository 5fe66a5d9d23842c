// 3D UI panels: the windows' state after init, the aspect and scale-mode
// queries, the windows collected for drawing, the blur's radius and alpha,
// the view's set-up floats and the two-entry category stack.
#include <gtest/gtest.h>

#include <cmath>

#include "renderer/back/post/r_ui3d.h"
#include "renderer/device/r_2d.h"
#include "renderer/front/r_scene.h"

namespace {

// The panel state is global, so it is set up and shut down around each test and no window or blur
// setting carries over.
class UI3D : public ::testing::Test {
 protected:
  void SetUp() override { R_UI3DInit(2048, 512); }
  void TearDown() override { R_UI3DShutdown(); }
};

TEST_F(UI3D, InitResetsTheWindowsAndMarksThePanelsDirty) {
  const int16_t rect[4] = {0, 0, 300, 100};
  // A window and a blur are set first, so the second init has something to clear; it runs without
  // a shutdown in between.
  R_UI3DSetWindow(2, rect, 0, 1.0f, 1.0f);
  R_UI3DSetBlur(0.3f);
  R_UI3DInit(1024, 256);
  const GfxUI3DState s = R_UI3DGetState();
  EXPECT_EQ(s.width, 1024);
  EXPECT_EQ(s.height, 256);
  EXPECT_TRUE(s.initialised);
  EXPECT_TRUE(s.dirty);
  EXPECT_FALSE(s.clearNeeded);
  EXPECT_EQ(s.blurAmount, 0.0f);
  for (const GfxUI3DWindow& w : s.windows) {
    EXPECT_EQ(w.rect[2], 0);
    EXPECT_EQ(w.scaleMode, 2u);
  }
}

TEST_F(UI3D, WindowAspectAndScaleMode) {
  const int16_t wide[4] = {10, 20, 300, 100};
  // The zero height would make width / height a division by zero; the aspect falls back to 1.0.
  const int16_t flat[4] = {0, 0, 300, 0};
  R_UI3DSetWindow(0, wide, 1, 1.0f, 1.0f);
  R_UI3DSetWindow(5, flat, 0, 1.0f, 1.0f);
  struct Case {
    int32_t window;
    float aspect;
  };
  // Window 0 gives 300 / 100 = 3. Window 5 is flat, 3 was never set, and 6, -1 and 100 are no
  // windows at all; these give 1.0.
  const Case cases[] = {{0, 3.0f}, {5, 1.0f}, {6, 1.0f}, {-1, 1.0f}, {100, 1.0f}, {3, 1.0f}};
  for (const Case& c : cases) EXPECT_EQ(R_UI3DWindowAspect(c.window), c.aspect) << c.window;
  EXPECT_EQ(R_UI3DWindowScaleMode(0), 1u);
  EXPECT_EQ(R_UI3DWindowScaleMode(5), 0u);
  EXPECT_EQ(R_UI3DWindowScaleMode(1), 2u);
}

TEST_F(UI3D, OnlyWindowsWithCommandsWeightAndAnAreaAreCollected) {
  const int16_t rect[4] = {0, 0, 64, 64};
  const int16_t empty[4] = {0, 0, 64, 0};
  for (int32_t i = 0; i < R_UI3D_WINDOWS; ++i) R_UI3DSetWindow(i, i == 4 ? empty : rect, 2, 1.0f, 1.0f);
  // Both numbers of a pair must be non-zero, which drops windows 1, 2 and 5. Window 4 has both but
  // an empty rectangle, so 0 and 3 remain.
  const uint32_t counts[R_UI3D_WINDOWS][2] = {{1, 1}, {0, 0}, {3, 0}, {2, 5}, {1, 1}, {0, 4}};
  int32_t windows[R_UI3D_WINDOWS];
  ASSERT_EQ(R_UI3DCollectWindows(counts, windows), 2);
  EXPECT_EQ(windows[0], 0);
  EXPECT_EQ(windows[1], 3);
}

TEST_F(UI3D, BlurRadiusAndAlpha) {
  struct Case {
    float amount;
    bool blurs;
    float radius;
    uint8_t alpha;
  };
  // The radius is never below 0.5; smaller amounts fade through alpha instead. 0.25 is half of
  // 0.5, so alpha is 127.5 rounded to 128, and 0.001 gives 0.51, rounded to 1.
  const Case cases[] = {
      {0.0f, false, 0.0f, 0},   {-0.5f, false, 0.0f, 0}, {0.25f, true, 0.5f, 128},
      {0.8f, true, 0.8f, 255}, {0.5f, true, 0.5f, 255},  {0.001f, true, 0.5f, 1},
  };
  for (const Case& c : cases) {
    float radius = -1.0f;
    uint8_t alpha = 0;
    EXPECT_EQ(R_UI3DBlurPlan(c.amount, &radius, &alpha), c.blurs) << c.amount;
    // The outputs are not checked when there is no blur.
    if (!c.blurs) continue;
    EXPECT_EQ(radius, c.radius) << c.amount;
    EXPECT_EQ(alpha, c.alpha) << c.amount;
  }
}

TEST_F(UI3D, TheViewTakesTheSceneDefinitionsSetUpOrTheDefaults) {
  auto view = std::make_unique<GfxViewInfo>();
  auto def = std::make_unique<GfxSceneDef>();
  for (int32_t i = 0; i < R_UI3D_VIEW_PARMS; ++i) def->ui3dParms[i] = float(i);
  R_SetViewUI3D(view.get(), def.get());
  for (int32_t i = 0; i < R_UI3D_VIEW_PARMS; ++i) EXPECT_EQ(view->ui3dParms[i], float(i));
  // A null definition must overwrite the values copied just before, not leave them standing.
  R_SetViewUI3D(view.get(), nullptr);
  // The defaults repeat in six groups of four floats.
  for (int32_t g = 0; g < 6; ++g) {
    EXPECT_EQ(view->ui3dParms[4 * g], 0.0f);
    EXPECT_EQ(view->ui3dParms[4 * g + 1], 0.0f);
    EXPECT_EQ(view->ui3dParms[4 * g + 2], 0.01f);
    EXPECT_EQ(view->ui3dParms[4 * g + 3], 0.01f);
  }
  EXPECT_EQ(view->ui3dTexture, nullptr) << "no target made";
}

TEST(CmdCategories, TheStackHoldsTwoAndAPushOntoAFullStackIsIgnored) {
  R_ResetCmdCategories();
  EXPECT_EQ(R_CmdCategoryStackTop(), -1);
  R_PushCmdCategory(3);
  R_PushCmdCategory(4);
  // The push is dropped rather than replacing the top, so 4 stays there.
  R_PushCmdCategory(5);
  EXPECT_EQ(R_CmdCategoryStackTop(), 4);
  R_PopCmdCategory();
  EXPECT_EQ(R_CmdCategoryStackTop(), 3);
  R_PopCmdCategory();
  // One pop more than the stack holds; it must stay empty, reported as -1, and not go below.
  R_PopCmdCategory();
  EXPECT_EQ(R_CmdCategoryStackTop(), -1);
}

}  // namespace
