// The 2D draw wrappers: each places its virtual rectangle or corners
// through the client shell's screen placement and queues its own renderer
// command with the placed pixels, the texture coordinates, colour and
// material it was given.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cgame/cg_draw2d.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_scrplace.h"
#include "renderer/device/r_2d.h"
#include "support/renderer/test_2d_frame.h"
#include "support/renderer/test_material.h"

namespace {

// Packs the four floats into a vector so that one EXPECT_EQ compares the whole rectangle exactly,
// with no tolerance. That suits values passed through unscaled; placed pixels are compared with
// EXPECT_FLOAT_EQ instead.
std::vector<float> rectOf(const Test2DDraw& d) { return {d.rect[0], d.rect[1], d.rect[2], d.rect[3]}; }

class Draw2D : public ::testing::Test {
 protected:
  void SetUp() override {
    // A wide 1280 x 720 display with its 4:3 area centred: left, centre
    // and right alignments give different pixels.
    ScrPlace_SetupView(&placement, 0, 0, 1280, 720, 1280, 720, true);
    // The wrappers reach the screen placement through these hooks. Without them coordinates arrive
    // unplaced, which the last test relies on.
    CL_InstallClientGameHandOffHooks();
    frame = std::make_unique<Test2DFrame>();
  }
  void TearDown() override {
    // Torn down in the reverse order of SetUp: the frame goes first, then the hooks.
    frame.reset();
    CL_RemoveClientGameHandOffHooks();
  }
  // Uses EXPECT, because gtest's ASSERT macros only work in functions that return void. With an
  // empty queue it returns a zeroed draw, so the caller's checks fail instead of reading past the
  // vector. Call frame->clear() between draws, or the count is no longer 1.
  Test2DDraw onlyDraw() {
    const std::vector<Test2DDraw> draws = frame->draws();
    EXPECT_EQ(draws.size(), 1u);
    return draws.empty() ? Test2DDraw{} : draws[0];
  }
  // Converts the fixture's float colour with R_ColorToRgba8 and compares byte by byte. The four
  // channels hold different values, so two swapped channels would show.
  void expectColor(const Test2DDraw& d) {
    uint8_t rgba[4];
    R_ColorToRgba8(color, rgba);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.color[i], rgba[i]) << i;
  }
  std::unique_ptr<Test2DFrame> frame;
  ScreenPlacement placement{};
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  TestMaterial picture{nullptr};
  // Must stay below picture: members are initialised in the order of their declaration, and this
  // one calls into picture.
  const Material* material = picture.material();
};

// Runs four wrappers through five alignments, 20 draws in all. The expected pixels come from
// ScrPlace_ApplyRect itself, so this proves that a wrapper places its rectangle with the
// alignments it was given, not that the placement arithmetic is right.
TEST_F(Draw2D, RectanglesArePlacedByTheirAlignmentAndQueueTheirCommand) {
  using Draw = void (*)(const ScreenPlacement*, float, float, float, float, int32_t, int32_t, const float*,
                        const Material*);
  struct Case {
    uint8_t command;
    Draw draw;
  };
  // The lambdas capture nothing, so they convert to the plain Draw pointer. Each fixes the texture
  // coordinates at 0.1 to 0.4, which gives wrappers with different parameter lists one signature.
  const Case cases[] = {
      {RC_STRETCH_PIC,
       [](const ScreenPlacement* p, float x, float y, float w, float h, int32_t ha, int32_t va, const float* c,
          const Material* m) { CG_DrawStretchPic(p, x, y, w, h, ha, va, 0.1f, 0.2f, 0.3f, 0.4f, c, m); }},
      {RC_STRETCH_PIC,
       [](const ScreenPlacement* p, float x, float y, float w, float h, int32_t ha, int32_t va, const float* c,
          const Material* m) { CG_DrawStretchPicAligned(p, x, y, w, h, ha, va, 0.1f, 0.2f, 0.3f, 0.4f, c, m); }},
      {RC_STRETCH_PIC_FLIP_ST,
       [](const ScreenPlacement* p, float x, float y, float w, float h, int32_t ha, int32_t va, const float* c,
          const Material* m) { CG_DrawStretchPicAlt(p, x, y, w, h, ha, va, 0.1f, 0.2f, 0.3f, 0.4f, c, m); }},
      {RC_STRETCH_PIC_ROTATE_ST,
       [](const ScreenPlacement* p, float x, float y, float w, float h, int32_t ha, int32_t va, const float* c,
          const Material* m) {
         const float rect2[4] = {0.5f, 0.6f, 0.7f, 0.8f};
         CG_DrawStretchPicExt(p, x, y, w, h, ha, va, 0.1f, 0.2f, 0.3f, 0.4f, rect2, 45.0f, c, m);
       }},
  };
  const int32_t aligns[][2] = {{SCRPLACE_LEFT, SCRPLACE_LEFT},
                               {SCRPLACE_CENTER, SCRPLACE_CENTER},
                               {SCRPLACE_RIGHT, SCRPLACE_RIGHT},
                               {SCRPLACE_FULLSCREEN, SCRPLACE_FULLSCREEN},
                               {SCRPLACE_ONLYSCALE, SCRPLACE_ONLYSCALE}};
  for (const Case& c : cases) {
    for (const auto& a : aligns) {
      // ScrPlace_ApplyRect changes its arguments in place, so each round needs fresh copies;
      // otherwise the second alignment would place pixels that were already placed.
      float x = 10, y = 20, w = 30, h = 40;
      ScrPlace_ApplyRect(&placement, &x, &y, &w, &h, a[0], a[1]);
      frame->clear();
      c.draw(&placement, 10, 20, 30, 40, a[0], a[1], color, material);
      const Test2DDraw d = onlyDraw();
      EXPECT_EQ(d.type, c.command);
      EXPECT_FLOAT_EQ(d.rect[0], x) << int(c.command) << " align " << a[0];
      EXPECT_FLOAT_EQ(d.rect[1], y) << int(c.command) << " align " << a[1];
      EXPECT_FLOAT_EQ(d.rect[2], w) << int(c.command);
      EXPECT_FLOAT_EQ(d.rect[3], h) << int(c.command);
      EXPECT_FLOAT_EQ(d.st[0], 0.1f);
      EXPECT_FLOAT_EQ(d.st[1], 0.2f);
      EXPECT_FLOAT_EQ(d.st[2], 0.3f);
      EXPECT_FLOAT_EQ(d.st[3], 0.4f);
      EXPECT_EQ(d.material, material);
      expectColor(d);
    }
  }
  // The centred 4:3 area moves a left-aligned rectangle off the screen's
  // edge, so placement really happened.
  float x = 10, y = 20, w = 30, h = 40;
  // Guards the loop above: had ApplyRect left its input alone, raw and expected values would agree
  // and prove nothing. At 720 high a 4:3 area is 960 wide, which leaves 160 pixels on either side
  // of a 1280 screen.
  ScrPlace_ApplyRect(&placement, &x, &y, &w, &h, SCRPLACE_LEFT, SCRPLACE_LEFT);
  EXPECT_GT(x, 10.0f);
}

TEST_F(Draw2D, PhysicalFormsTakePixelsAndPassTheirExtraValuesThrough) {
  // The physical forms take no placement and no alignment, so 5, 6, 7, 8 must reach the command
  // unchanged.
  CG_DrawStretchPicPhysical(5, 6, 7, 8, 0, 0, 1, 1, color, material);
  Test2DDraw d = onlyDraw();
  EXPECT_EQ(d.type, RC_STRETCH_PIC);
  EXPECT_EQ(rectOf(d), (std::vector<float>{5, 6, 7, 8}));
  EXPECT_EQ((std::vector<float>{d.st[0], d.st[1], d.st[2], d.st[3]}), (std::vector<float>{0, 0, 1, 1}));
  expectColor(d);

  frame->clear();
  CG_DrawStretchPicPhysicalAlt(5, 6, 7, 8, 0, 0, 1, 1, color, material);
  EXPECT_EQ(onlyDraw().type, RC_STRETCH_PIC_FLIP_ST);

  frame->clear();
  CG_DrawStretchPicPhysicalExt(5, 6, 7, 8, 0, 0, 1, 1, 30.0f, color, material);
  d = onlyDraw();
  EXPECT_EQ(d.type, RC_STRETCH_PIC_ROTATE);
  EXPECT_EQ(rectOf(d), (std::vector<float>{5, 6, 7, 8}));
  EXPECT_FLOAT_EQ(d.angle, 30.0f);

  // The material goes to the renderer unchanged.
  EXPECT_EQ(d.material, material);
}

TEST_F(Draw2D, QuadCornersArePlacedOneByOneAndKeepTheirTextureCoordinates) {
  // Each corner is x, y and then its two texture coordinates: the loop places the first two and
  // expects the last two untouched.
  const CgQuadCorners corners{{{0, 0, 0, 0}, {100, 0, 1, 0}, {100, 50, 1, 1}, {0, 50, 0, 1}}};
  const float rect[4] = {0.0f, 0.0f, 0.5f, 0.5f};
  const float centre[2] = {0.5f, 0.5f};
  const float scale[2] = {2.0f, 2.0f};
  struct Case {
    uint8_t command;
    bool rotating;
  };
  // Both forms use right alignment across and centre alignment down, so a wrapper that swapped the
  // two axes would fail.
  for (const Case c : {Case{RC_QUAD_ST_ROTATE, true}, Case{RC_QUAD_ST, false}}) {
    frame->clear();
    if (c.rotating) {
      CG_DrawQuadPic(&placement, corners, SCRPLACE_RIGHT, SCRPLACE_CENTER, centre, scale, rect, 90.0f, color,
                     material);
    } else {
      CG_DrawQuadPicAlt(&placement, corners, SCRPLACE_RIGHT, SCRPLACE_CENTER, rect, color, material);
    }
    const Test2DDraw d = onlyDraw();
    EXPECT_EQ(d.type, c.command);
    EXPECT_EQ(d.material, material);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(d.quad.corners[i][0], ScrPlace_ApplyX(&placement, corners.v[i][0], SCRPLACE_RIGHT)) << i;
      EXPECT_FLOAT_EQ(d.quad.corners[i][1], ScrPlace_ApplyY(&placement, corners.v[i][1], SCRPLACE_CENTER)) << i;
      EXPECT_FLOAT_EQ(d.quad.st[i][0], corners.v[i][2]) << i;
      EXPECT_FLOAT_EQ(d.quad.st[i][1], corners.v[i][3]) << i;
    }
  }
}

TEST_F(Draw2D, WithoutThePlacementRowCoordinatesPassUnplaced) {
  // The calls still pass a valid placement, so the missing hooks alone make the difference.
  // TearDown then removes the hooks a second time.
  CL_RemoveClientGameHandOffHooks();
  CG_DrawStretchPic(&placement, 10, 20, 30, 40, SCRPLACE_CENTER, SCRPLACE_CENTER, 0, 0, 1, 1, color, material);
  EXPECT_EQ(rectOf(onlyDraw()), (std::vector<float>{10, 20, 30, 40}));
}

}  // namespace
