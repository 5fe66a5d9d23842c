// The 2D draw wrappers: each places its virtual rectangle or corners
// through the client shell's screen placement and queues its own renderer
// command with the placed pixels, the texture coordinates, colour and
// material it was given.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cgame/cg_draw2d.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_scrplace.h"
#include "renderer/r_standin.h"

namespace {

std::vector<float> numbers(const std::string& args, size_t count) {
  std::istringstream in(args);
  std::vector<float> out;
  float f;
  while (out.size() < count && in >> f) out.push_back(f);
  return out;
}

class Draw2D : public ::testing::Test {
 protected:
  void SetUp() override {
    // A wide 1280 x 720 display with its 4:3 area centred: left, centre
    // and right alignments give different pixels.
    ScrPlace_SetupView(&placement, 0, 0, 1280, 720, 1280, 720, true);
    CL_InstallClientGameHandOffHooks();
    R_StandInRecorder().clear();
    R_StandInRecorder().enable(true);
  }
  void TearDown() override {
    R_StandInRecorder().enable(false);
    R_StandInRecorder().clear();
    CL_RemoveClientGameHandOffHooks();
  }
  StandInCall onlyCall() {
    const std::vector<StandInCall> calls = R_StandInRecorder().calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? StandInCall{} : calls[0];
  }
  ScreenPlacement placement{};
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const Material* material = reinterpret_cast<const Material*>(&placement);
};

TEST_F(Draw2D, RectanglesArePlacedByTheirAlignmentAndQueueTheirCommand) {
  using Draw = void (*)(const ScreenPlacement*, float, float, float, float, int32_t, int32_t, const float*,
                        const Material*);
  struct Case {
    const char* command;
    Draw draw;
  };
  const Case cases[] = {
      {"R_AddCmdDrawStretchPic",
       [](const ScreenPlacement* p, float x, float y, float w, float h, int32_t ha, int32_t va, const float* c,
          const Material* m) { CG_DrawStretchPic(p, x, y, w, h, ha, va, 0.1f, 0.2f, 0.3f, 0.4f, c, m); }},
      {"R_AddCmdDrawStretchPic",
       [](const ScreenPlacement* p, float x, float y, float w, float h, int32_t ha, int32_t va, const float* c,
          const Material* m) { CG_DrawStretchPicAligned(p, x, y, w, h, ha, va, 0.1f, 0.2f, 0.3f, 0.4f, c, m); }},
      {"R_AddCmdDrawStretchPicFlipST",
       [](const ScreenPlacement* p, float x, float y, float w, float h, int32_t ha, int32_t va, const float* c,
          const Material* m) { CG_DrawStretchPicAlt(p, x, y, w, h, ha, va, 0.1f, 0.2f, 0.3f, 0.4f, c, m); }},
      {"R_AddCmdDrawStretchPicRotateST",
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
      float x = 10, y = 20, w = 30, h = 40;
      ScrPlace_ApplyRect(&placement, &x, &y, &w, &h, a[0], a[1]);
      R_StandInRecorder().clear();
      c.draw(&placement, 10, 20, 30, 40, a[0], a[1], color, material);
      const StandInCall call = onlyCall();
      EXPECT_EQ(call.name, c.command);
      const std::vector<float> v = numbers(call.args, 8);
      ASSERT_EQ(v.size(), 8u) << call.args;
      EXPECT_FLOAT_EQ(v[0], x) << c.command << " align " << a[0];
      EXPECT_FLOAT_EQ(v[1], y) << c.command << " align " << a[1];
      EXPECT_FLOAT_EQ(v[2], w) << c.command;
      EXPECT_FLOAT_EQ(v[3], h) << c.command;
      EXPECT_FLOAT_EQ(v[4], 0.1f);
      EXPECT_FLOAT_EQ(v[5], 0.2f);
      EXPECT_FLOAT_EQ(v[6], 0.3f);
      EXPECT_FLOAT_EQ(v[7], 0.4f);
    }
  }
  // The centred 4:3 area moves a left-aligned rectangle off the screen's
  // edge, so placement really happened.
  float x = 10, y = 20, w = 30, h = 40;
  ScrPlace_ApplyRect(&placement, &x, &y, &w, &h, SCRPLACE_LEFT, SCRPLACE_LEFT);
  EXPECT_GT(x, 10.0f);
}

TEST_F(Draw2D, PhysicalFormsTakePixelsAndPassTheirExtraValuesThrough) {
  CG_DrawStretchPicPhysical(5, 6, 7, 8, 0, 0, 1, 1, color, material);
  StandInCall call = onlyCall();
  EXPECT_EQ(call.name, "R_AddCmdDrawStretchPic");
  EXPECT_EQ(numbers(call.args, 12), (std::vector<float>{5, 6, 7, 8, 0, 0, 1, 1, 0.25f, 0.5f, 0.75f, 1.0f}));

  R_StandInRecorder().clear();
  CG_DrawStretchPicPhysicalAlt(5, 6, 7, 8, 0, 0, 1, 1, color, material);
  EXPECT_EQ(onlyCall().name, "R_AddCmdDrawStretchPicFlipST");

  R_StandInRecorder().clear();
  CG_DrawStretchPicPhysicalExt(5, 6, 7, 8, 0, 0, 1, 1, 30.0f, color, material);
  call = onlyCall();
  EXPECT_EQ(call.name, "R_AddCmdDrawStretchPicRotate");
  EXPECT_EQ(numbers(call.args, 9), (std::vector<float>{5, 6, 7, 8, 0, 0, 1, 1, 30.0f}));

  // The material goes to the renderer unchanged.
  char expected[32];
  std::snprintf(expected, sizeof(expected), "%p", static_cast<const void*>(material));
  EXPECT_NE(call.args.find(expected), std::string::npos) << call.args;
}

TEST_F(Draw2D, QuadCornersArePlacedOneByOneAndKeepTheirTextureCoordinates) {
  const CgQuadCorners corners{{{0, 0, 0, 0}, {100, 0, 1, 0}, {100, 50, 1, 1}, {0, 50, 0, 1}}};
  const float rect[4] = {0.0f, 0.0f, 0.5f, 0.5f};
  const float centre[2] = {0.5f, 0.5f};
  const float scale[2] = {2.0f, 2.0f};
  struct Case {
    const char* command;
    bool rotating;
  };
  for (const Case c : {Case{"R_AddCmdDrawQuadSTRotate", true}, Case{"R_AddCmdDrawQuadST", false}}) {
    R_StandInRecorder().clear();
    if (c.rotating) {
      CG_DrawQuadPic(&placement, corners, SCRPLACE_RIGHT, SCRPLACE_CENTER, centre, scale, rect, 90.0f, color,
                     material);
    } else {
      CG_DrawQuadPicAlt(&placement, corners, SCRPLACE_RIGHT, SCRPLACE_CENTER, rect, color, material);
    }
    const StandInCall call = onlyCall();
    EXPECT_EQ(call.name, c.command);
    const std::vector<float> v = numbers(call.args, 16);
    ASSERT_EQ(v.size(), 16u) << call.args;
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(v[i * 4 + 0], ScrPlace_ApplyX(&placement, corners.v[i][0], SCRPLACE_RIGHT)) << i;
      EXPECT_FLOAT_EQ(v[i * 4 + 1], ScrPlace_ApplyY(&placement, corners.v[i][1], SCRPLACE_CENTER)) << i;
      EXPECT_FLOAT_EQ(v[i * 4 + 2], corners.v[i][2]) << i;
      EXPECT_FLOAT_EQ(v[i * 4 + 3], corners.v[i][3]) << i;
    }
  }
}

TEST_F(Draw2D, WithoutThePlacementRowCoordinatesPassUnplaced) {
  CL_RemoveClientGameHandOffHooks();
  CG_DrawStretchPic(&placement, 10, 20, 30, 40, SCRPLACE_CENTER, SCRPLACE_CENTER, 0, 0, 1, 1, color, material);
  EXPECT_EQ(numbers(onlyCall().args, 4), (std::vector<float>{10, 20, 30, 40}));
}

}  // namespace
