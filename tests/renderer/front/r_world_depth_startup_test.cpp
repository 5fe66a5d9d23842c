// What the portal walk lets through, in the frame's depth image, through
// the engine's start-up: "map test_level" with the player in cell 0 looking
// down the row of four cells. The recording device draws the camera's world
// runs of lists 0 and 1 into its depth target through its pass-through
// path, so the nearest world surface at a pixel is the one the walk reached
// and "add bsp" built a run for. Through the three openings the centre
// pixel holds the far end wall of the last cell; beside the first opening
// the first interior wall stands in front of it. With the walk held to the
// eye's cell ("r_singleCell") neither is drawn. The device rasterises the
// depth only for a frame whose image is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_view.h"
#include "renderer/r_public.h"
#include "test_level_content.h"
#include "test_world.h"

namespace {

struct DepthImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> texels;
  // Depth at a pixel (24-bit normalised, as the depth target stores it).
  float at(uint32_t x, uint32_t y) const {
    uint32_t v;
    std::memcpy(&v, texels.data() + 4 * (size_t(y) * width + x), 4);
    return float(v & 0xFFFFFFu) / 16777215.0f;
  }
};

// The depth image of the last frame presented, once the render thread is
// done with what was handed over.
bool lastDepth(DepthImage* out) {
  R_SyncRenderThread();
  ShimD3DFrame frame;
  if (!ShimD3D_LastFrame(&frame) || frame.depthFormat != DXGI_FORMAT_D24_UNORM_S8_UINT || frame.depth.empty())
    return false;
  out->width = frame.depthWidth;
  out->height = frame.depthHeight;
  out->texels = std::move(frame.depth);
  return out->texels.size() == size_t(4) * out->width * out->height;
}

// A world point as the view projects it: its pixel and its depth.
struct Projected {
  float x, y, depth;
};
Projected project(const GfxViewParms& v, const float* p, uint32_t width, uint32_t height) {
  const float rel[3] = {p[0] - v.origin[0], p[1] - v.origin[1], p[2] - v.origin[2]};
  float clip[4];
  for (int32_t c = 0; c < 4; ++c)
    clip[c] = rel[0] * v.viewProjectionMatrix[0][c] + rel[1] * v.viewProjectionMatrix[1][c] +
              rel[2] * v.viewProjectionMatrix[2][c] + v.viewProjectionMatrix[3][c];
  return {(clip[0] / clip[3] + 1.0f) * 0.5f * float(width), (1.0f - clip[1] / clip[3]) * 0.5f * float(height),
          clip[2] / clip[3]};
}

// Runs frames until the depth image's pixel satisfies `done` (a loaded
// machine may need many); false when it never does.
template <typename Done>
bool waitForDepth(uint32_t x, uint32_t y, DepthImage* image, Done done) {
  for (int32_t i = 0; i < 200; ++i) {
    if (!TestRunEngineFrames(1, 50)) return false;
    if (lastDepth(image) && x < image->width && y < image->height && done(image->at(x, y))) return true;
  }
  return false;
}

TEST(WorldDepthStartup, TheDepthImageShowsTheCellsThePortalsLetThrough) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_TRUE(TestRunEngineFrames(4, 50));
    R_SyncRenderThread();
    ASSERT_NE(R_GetWorld(), nullptr);
    // The camera stands in cell 0 and sees every cell down the row.
    ASSERT_EQ(R_GetLastWalkStartCell(0), 0);
    const uint32_t* bits = R_GetViewCellBits(0);
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c) EXPECT_TRUE(bits[0] & (0x80000000u >> c)) << "cell " << c;

    // The view the frames are drawn with: the player stands still, looking
    // along +x with no pitch.
    const GfxViewParms* parms = R_GetPreviousViewParms(0);
    ASSERT_NE(parms, nullptr);
    const GfxViewParms view = *parms;
    ASSERT_NEAR(view.axis[0][0], 1.0f, 1e-4f) << "the player looks down the row";
    const ClientGameState* cgs = CG_GetClientGameState(0);
    ASSERT_NE(cgs, nullptr);
    for (int32_t k = 0; k < 3; ++k) ASSERT_NEAR(view.origin[k], cgs->refdef.origin[k], 1e-3f);
    const float* eye = view.origin;

    // The level's geometry: the far end wall closes the last cell; the
    // first interior wall (cell 1's -x wall) is solid beside its opening.
    const TestWorldShape shape = TestLevel_RendererWorldShape();
    const float farX = shape.origin[0] + float(shape.cellsX) * shape.cellSize;
    const float firstX = shape.origin[0] + shape.cellSize;
    const float rowMid = shape.origin[1] + 0.5f * shape.cellSize;
    ASSERT_LT(std::fabs(eye[1] - rowMid), shape.openingHalfWidth) << "the eye looks through the openings";
    const float openingMid = shape.origin[2] + 0.5f * shape.height;
    ASSERT_LT(std::fabs(eye[2] - openingMid), shape.openingHalfHeight);
    const float farPoint[3] = {farX, eye[1], eye[2]};

    DepthImage image;
    ASSERT_TRUE(lastDepth(&image)) << "no depth image was presented";
    const uint32_t cx = image.width / 2, cy = image.height / 2;
    const Projected far = project(view, farPoint, image.width, image.height);
    // The first wall's solid part seen beside the opening: the point of the
    // wall (at eye height) that lands halfway between the opening's edge and
    // the image's edge on that side.
    const float edgePoint[3] = {firstX, rowMid + shape.openingHalfWidth, eye[2]};
    const Projected edge = project(view, edgePoint, image.width, image.height);
    const float border = edge.x < float(cx) ? 0.0f : float(image.width);
    const float lateral = (edgePoint[1] - eye[1]) * (0.5f * (edge.x + border) - float(cx)) / (edge.x - float(cx));
    const float wallPoint[3] = {firstX, eye[1] + lateral, eye[2]};
    const Projected wall = project(view, wallPoint, image.width, image.height);
    ASSERT_LT(std::fabs(wallPoint[1] - rowMid), 0.5f * shape.cellSize) << "the point lies on the wall";
    ASSERT_NEAR(far.x, float(cx), 1.0f);
    ASSERT_NEAR(far.y, float(cy), 1.0f);
    ASSERT_GE(wall.x, 0.0f);
    ASSERT_LT(wall.x, float(image.width));
    const uint32_t wx = uint32_t(wall.x), wy = uint32_t(wall.y);
    // Reversed depth: nearer is greater, nothing drawn is 0.
    ASSERT_GT(wall.depth, far.depth);
    ASSERT_GT(far.depth, 0.0f);
    const float tolerance = 1e-4f * wall.depth;
    ASSERT_TRUE(waitForDepth(cx, cy, &image, [&](float d) { return std::fabs(d - far.depth) <= tolerance; }))
        << "the centre pixel holds " << image.at(cx, cy) << ", not the far wall's " << far.depth;
    EXPECT_NEAR(image.at(wx, wy), wall.depth, tolerance) << "the first wall beside its opening";
    EXPECT_GT(image.at(wx, wy), image.at(cx, cy)) << "the first wall is in front of the far one";
    // The frames that follow, the camera standing still, keep the image.
    ASSERT_TRUE(TestRunEngineFrames(3, 50));
    ASSERT_TRUE(lastDepth(&image));
    EXPECT_NEAR(image.at(cx, cy), far.depth, tolerance) << "a later frame of the same view";
    EXPECT_NEAR(image.at(wx, wy), wall.depth, tolerance) << "a later frame of the same view";

    // The walk held to the eye's cell: the other cells' runs are not built,
    // and the depth image keeps nothing of their walls. The frames draw the
    // changed runs into the device, which rasterises them only once the
    // image is read: frames nobody reads cost no rasterising.
    R_SyncRenderThread();
    const ShimD3DDepthDrawCounts before = ShimD3D_DepthDrawCounts();
    Dvar_SetBoolByName("r_singleCell", true);
    bool redrawn = false;
    for (int32_t i = 0; i < 200 && !redrawn; ++i) {
      ASSERT_TRUE(TestRunEngineFrames(1, 50));
      redrawn = ShimD3D_DepthDrawCounts().deferred > before.deferred;
    }
    ASSERT_TRUE(redrawn) << "the eye's cell alone was never drawn into the depth target";
    ASSERT_TRUE(TestRunEngineFrames(2, 50));
    R_SyncRenderThread();
    EXPECT_EQ(ShimD3D_DepthDrawCounts().drawnLate, before.drawnLate) << "frames nobody read rasterised their depth";
    EXPECT_TRUE(waitForDepth(cx, cy, &image, [](float d) { return d == 0.0f; }))
        << "the centre pixel still holds " << image.at(cx, cy);
    EXPECT_EQ(image.at(wx, wy), 0.0f) << "the first wall belongs to cell 1";
    Dvar_SetBoolByName("r_singleCell", false);
  });
}

}  // namespace
