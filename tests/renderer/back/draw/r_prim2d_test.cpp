// The 2D builders and full-screen passes: corner and texture order of each
// shape, the resident check, the unit cube's winding, glyph quads, the
// choice between the cover triangle and the viewport quad, target
// rectangles, state quads, the UI blur's copies, and on the rasteriser the
// pixel rectangles of a full-screen pass, a viewport pass and view borders.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "batch_scene.h"
#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/device/r_font.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_dvars.h"

namespace {

// The vertices of every flush, as the builders wrote them.
std::vector<GfxBatchVertex> g_flushed;
// Each call replaces the copy from the call before, so a test that installs this filter sees the
// vertices of the last flush. They are copied by value because the pointer is only known to be
// good during the call.
void keepVertices(GfxDrawContext, GfxBatchVertex* v, uint32_t n) { g_flushed.assign(v, v + n); }
// The 2D shaders' transform in front of the pass-through rasteriser.
void toClipSpace(GfxDrawContext c, GfxBatchVertex* v, uint32_t n) {
  // Row-vector convention: the position is multiplied from the left, so a translation sits in row
  // 3 of the matrix.
  const Mat44& m = c.source->viewParms.viewProjectionMatrix;
  for (uint32_t k = 0; k < n; ++k) {
    // The position is copied first because the result goes back into the same vertex. Without the
    // copy, the new x would already feed the sum for y.
    const float in[4] = {v[k].xyzw[0], v[k].xyzw[1], v[k].xyzw[2], v[k].xyzw[3]};
    for (int j = 0; j < 4; ++j) v[k].xyzw[j] = in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j] + in[3] * m[3][j];
  }
}

// Fixture for the builders and passes. Builder tests read the open batch through positions and
// texCoords before anything is flushed. Pass tests install keepVertices and read g_flushed, since
// the pass has already emptied the batch when it returns.
class Prim2D : public BatchScene {
 protected:
  void SetUp() override {
    BatchScene::SetUp();
    // g_flushed is a global and outlives the fixture. Left filled, it could satisfy a size check
    // in a test whose own pass flushed nothing.
    g_flushed.clear();
  }
  // Reads n vertices from index first of the open batch, so one test can append several shapes and
  // check each at its own offset. Callers compare the floats exactly, which works because their
  // inputs and sums are exact in binary.
  static std::vector<std::pair<float, float>> positions(const GfxBatchSurface* b, uint32_t first, uint32_t n) {
    std::vector<std::pair<float, float>> out;
    for (uint32_t k = first; k < first + n; ++k) out.emplace_back(b->vertices[k].xyzw[0], b->vertices[k].xyzw[1]);
    return out;
  }
  static std::vector<std::pair<float, float>> texCoords(const GfxBatchSurface* b, uint32_t first, uint32_t n) {
    std::vector<std::pair<float, float>> out;
    for (uint32_t k = first; k < first + n; ++k)
      out.emplace_back(b->vertices[k].texCoord[0], b->vertices[k].texCoord[1]);
    return out;
  }
  using Pairs = std::vector<std::pair<float, float>>;
};

// The shapes are appended to one batch without a flush, so the offsets in the checks are running
// totals: quads at vertices 0, 4 and 8, then the triangle at 12. Inserting a shape shifts the
// offsets behind it and both totals at the end.
TEST_F(Prim2D, RectangleBuildersWriteTheirCornersAndTextureOrder) {
  const GfxBatchSurface* b = R_GetBatchSurface();
  const Pairs corners = {{10, 20}, {40, 20}, {40, 60}, {10, 60}};
  // The arguments are a corner and a size, then two texture corners: the far corner is (10 + 30,
  // 20 + 40) = (40, 60).
  R_BatchStretchPic(a.material(), 10, 20, 30, 40, 0.1f, 0.2f, 0.3f, 0.4f, 0x80FF00FF);
  EXPECT_EQ(positions(b, 0, 4), corners);
  EXPECT_EQ(texCoords(b, 0, 4), (Pairs{{0.1f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.4f}, {0.1f, 0.4f}}));
  EXPECT_EQ(b->vertices[2].color, 0x80FF00FFu);
  EXPECT_EQ(b->vertices[2].normal, R_BATCH_NORMAL_2D);
  EXPECT_EQ(b->vertices[2].xyzw[3], 1.0f);
  // Corners run clockwise on screen from the top left. Both triangles share the diagonal from
  // corner 0 to corner 2.
  const uint16_t expected[6] = {3, 0, 2, 2, 0, 1};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(b->indices[k], expected[k]);
  // The positions stay as before and the texture turns over its diagonal: corner 1 now takes (s0,
  // t1) and corner 3 takes (s1, t0), while corners 0 and 2 keep theirs.
  R_BatchStretchPicTransposed(a.material(), 10, 20, 30, 40, 0.1f, 0.2f, 0.3f, 0.4f, R_COLOR_WHITE);
  EXPECT_EQ(positions(b, 4, 4), corners);
  EXPECT_EQ(texCoords(b, 4, 4), (Pairs{{0.1f, 0.2f}, {0.1f, 0.4f}, {0.3f, 0.4f}, {0.3f, 0.2f}}));
  EXPECT_EQ(b->indices[6], 7) << "the second quad's indices start at its own vertices";
  const GfxStretchPicRecord record{a.material(), {{1, 2}, {5, 3}, {6, 9}, {0, 8}}, R_COLOR_WHITE};
  R_BatchStretchPicRecord(&record);
  EXPECT_EQ(positions(b, 8, 4), (Pairs{{1, 2}, {5, 3}, {6, 9}, {0, 8}}));
  EXPECT_EQ(texCoords(b, 8, 4), (Pairs{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  // The triangle has legs twice the rectangle's size: 5 + 2 * 100 = 205 and 6 + 2 * 50 = 106. Its
  // long side passes through the rectangle's far corner (105, 56), so the rectangle is just
  // covered. The texture span doubles too, 2 * 0.5 = 1.0, which leaves the intended 0.5 at the
  // rectangle's own right edge.
  R_BatchCoverTriangle(a.material(), 5, 6, 100, 50, 0, 0, 0.5f, 0.25f, R_COLOR_WHITE);
  EXPECT_EQ(positions(b, 12, 3), (Pairs{{5, 6}, {205, 6}, {5, 106}}));
  EXPECT_EQ(texCoords(b, 12, 3), (Pairs{{0, 0}, {1.0f, 0}, {0, 0.5f}}));
  // Three quads and a triangle: 3 * 4 + 3 vertices and 3 * 6 + 3 indices. The triangle's indices
  // therefore start at 18.
  EXPECT_EQ(b->vertexCount, 15u);
  EXPECT_EQ(b->indexCount, 21u);
  EXPECT_EQ(b->indices[18], 12);
}

// The query receives nothing but a material, so the test names the one to hold back through this
// global.
const Material* g_pending = nullptr;
bool isPending(const Material* m) { return m == g_pending; }

// A vertex count of 0 means the builder asked the query and dropped the shape; 4 means it wrote
// its quad regardless. The material is the same in each case, so the builder alone decides the
// outcome.
TEST_F(Prim2D, AMaterialWaitingForItsImagesDrawsOnlyThroughTheUncheckedBuilders) {
  g_pending = a.material();
  R_SetMaterialStreamQuery(isPending);
  const GfxStretchPicRecord record{a.material(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, R_COLOR_WHITE};
  struct Case {
    const char* name;
    void (*build)(const Material*, const GfxStretchPicRecord*);
    uint32_t vertices;
  };
  // Lambdas without captures convert to plain function pointers, which lets builders with
  // different parameter lists share one table. Each lambda ignores the argument it has no use for.
  const Case cases[] = {
      {"stretch pic", [](const Material* m, const GfxStretchPicRecord*) { R_BatchStretchPic(m, 0, 0, 4, 4, 0, 0, 1, 1, ~0u); },
       0},
      {"record", [](const Material*, const GfxStretchPicRecord* r) { R_BatchStretchPicRecord(r); }, 0},
      {"cover triangle",
       [](const Material* m, const GfxStretchPicRecord*) { R_BatchCoverTriangle(m, 0, 0, 4, 4, 0, 0, 1, 1, ~0u); }, 0},
      {"transposed",
       [](const Material* m, const GfxStretchPicRecord*) { R_BatchStretchPicTransposed(m, 0, 0, 4, 4, 0, 0, 1, 1, ~0u); },
       4},
      {"glyph", [](const Material* m, const GfxStretchPicRecord*) {
         R_BatchGlyphQuad(m, 0, 0, 4, 4, 0, 0, 0, 0, 0, 1, 1, 0, 1, ~0u);
       }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count checked below must come from this builder alone, not from the quad of an earlier
    // case.
    R_ResetSurfaceBatch();
    c.build(a.material(), &record);
    EXPECT_EQ(R_GetBatchSurface()->vertexCount, c.vertices);
  }
  // With a null here isPending answers false for any real material, even while the query is still
  // installed.
  g_pending = nullptr;
}

// A cube needs four vertices per face, 6 * 4 = 24, and two triangles per face, 6 * 6 = 36 indices.
// The check uses the sign of each triangle's normal rather than a fixed index list, so the builder
// may reorder faces or corners as long as the winding holds.
TEST_F(Prim2D, TheInsideCubeWindsEveryFaceTheOtherWay) {
  // The geometric normal of each triangle (right-handed), against the
  // direction from the cube's centre to the face.
  auto faceSigns = [this](bool inside) {
    // Emptying the batch makes this cube start at vertex 0 and index 0, which the index arithmetic
    // below relies on.
    R_ResetSurfaceBatch();
    R_BatchUnitCube(a.material(), inside);
    const GfxBatchSurface* b = R_GetBatchSurface();
    EXPECT_EQ(b->vertexCount, 24u);
    EXPECT_EQ(b->indexCount, 36u);
    std::vector<int> signs;
    for (uint32_t t = 0; t < 12; ++t) {
      const float* p[3];
      for (int k = 0; k < 3; ++k) p[k] = b->vertices[b->indices[3 * t + k]].xyzw;
      float e1[3], e2[3], n[3], centre[3];
      for (int k = 0; k < 3; ++k) {
        e1[k] = p[1][k] - p[0][k];
        e2[k] = p[2][k] - p[0][k];
        centre[k] = (p[0][k] + p[1][k] + p[2][k]) / 3.0f;
      }
      // Cross product of the two edges. For corners (1,-1,-1), (1,1,-1), (1,1,1) the edges are
      // (0,2,0) and (0,2,2), and the normal is (4,0,0).
      n[0] = e1[1] * e2[2] - e1[2] * e2[1];
      n[1] = e1[2] * e2[0] - e1[0] * e2[2];
      n[2] = e1[0] * e2[1] - e1[1] * e2[0];
      // The cube is centred on the origin, so a triangle's centre also serves as the outward
      // direction. In the example above the centre is (1, 1/3, -1/3) and d = 4, which counts as
      // outward.
      const float d = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2];
      signs.push_back(d > 0 ? 1 : -1);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(std::fabs(p[0][k]) <= 1.0f, true);
    }
    return signs;
  };
  const std::vector<int> outside = faceSigns(false);
  const std::vector<int> inside = faceSigns(true);
  EXPECT_EQ(outside, std::vector<int>(12, 1)) << "every face wound outwards";
  EXPECT_EQ(inside, std::vector<int>(12, -1)) << "every face wound inwards";
  R_ResetSurfaceBatch();
}

TEST_F(Prim2D, GlyphQuadsShiftTheTopEdgeAndTurnWithThePixelAspect) {
  const GfxBatchSurface* b = R_GetBatchSurface();
  // The three values after the size are shifts: 1 moves the left corners down, 2 the right corners
  // down, and 3 the top edge to the right. The top left becomes (10 + 3, 20 + 1), the top right
  // (10 + 8 + 3, 20 + 2), and the bottom right (10 + 8, 20 + 16 + 2) without the 3. The last two
  // numbers are the sine and cosine, here no turn.
  R_BatchGlyphQuad(a.material(), 10, 20, 8, 16, 1, 2, 3, 0, 0, 1, 1, 0.0f, 1.0f, R_COLOR_WHITE);
  EXPECT_EQ(positions(b, 0, 4), (Pairs{{13, 21}, {21, 22}, {18, 38}, {10, 37}}));
  source->aspect2D = 2.0f;
  // A quarter turn, sine 1 and cosine 0. The 8 wide edge now runs down the screen and is
  // multiplied by the aspect, 8 * 2 = 16; the 16 high edge runs left and is divided by it, 16 / 2
  // = 8.
  R_BatchGlyphQuad(a.material(), 0, 0, 8, 16, 0, 0, 0, 0, 0, 1, 1, 1.0f, 0.0f, R_COLOR_WHITE);
  EXPECT_EQ(positions(b, 4, 4), (Pairs{{0, 0}, {0, 16}, {-8, 16}, {-8, 0}}));
  // The same turn with aspect2D still at 2 keeps the plain lengths 8 and 16. The extra last
  // argument becomes z in the vertices.
  R_BatchGlyphQuadDepth(a.material(), 0, 0, 8, 16, 0, 0, 0, 0, 0, 1, 1, 1.0f, 0.0f, R_COLOR_WHITE, 0.5f);
  EXPECT_EQ(positions(b, 8, 4), (Pairs{{0, 0}, {0, 8}, {-16, 8}, {-16, 0}})) << "no pixel aspect";
  EXPECT_EQ(b->vertices[10].xyzw[2], 0.5f);
  // The translation is in row 3, so the corner (1, 2) lands at (101, 202) and the far corner (1 +
  // 3, 2 + 4) at (104, 206).
  const float shift[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {100, 200, 0, 1}};
  R_BatchGlyphQuadTransformed(1, 2, 3, 4, 0, 0, 1, 1, R_COLOR_WHITE, shift);
  EXPECT_EQ(positions(b, 12, 4), (Pairs{{101, 202}, {104, 202}, {104, 206}, {101, 206}}));
  source->aspect2D = 1.0f;
}

TEST_F(Prim2D, AViewPassCoversTheTargetWithATriangleOrItsPartWithAQuad) {
  R_SetBatchVertexFilter(keepVertices);
  // A pass view is x, y, width and height. This one equals the 640 x 480 target, the case that
  // gets the triangle.
  GfxPassView whole{{0, 0, 640, 480}};
  R_DrawViewPass(a.material(), &whole);
  auto d = draws(takeFrame());
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].count, 3u) << "one triangle";
  ASSERT_EQ(g_flushed.size(), 3u);
  // The second corner of the cover triangle lies at twice the target's width, 2 * 640.
  EXPECT_EQ(g_flushed[1].xyzw[0], 1280.0f);
  GfxPassView part{{160, 120, 320, 240}};
  float tx0, ty0, tx1, ty1;
  // Edges over the target's size: 160 / 640 and 120 / 480 give 0.25, (160 + 320) / 640 and (120 +
  // 240) / 480 give 0.75. The pass below must put the same values into its quad.
  R_GetViewportTexRect(&part, &tx0, &ty0, &tx1, &ty1);
  EXPECT_EQ(tx0, 0.25f);
  EXPECT_EQ(ty0, 0.25f);
  EXPECT_EQ(tx1, 0.75f);
  EXPECT_EQ(ty1, 0.75f);
  R_DrawViewPass(a.material(), &part);
  d = draws(takeFrame());
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].count, 6u) << "a quad";
  ASSERT_EQ(g_flushed.size(), 4u);
  EXPECT_EQ(g_flushed[0].xyzw[0], 160.0f);
  EXPECT_EQ(g_flushed[2].xyzw[1], 360.0f);
  EXPECT_EQ(g_flushed[2].texCoord[0], 0.75f);
  // The open batch of another material is drawn before the pass.
  R_BatchStretchPic(b.material(), 0, 0, 4, 4, 0, 0, 1, 1, R_COLOR_WHITE);
  // The pass uses the same material as the open quad and still comes out as a draw of its own, so
  // it does not join the batch it finds.
  R_DrawViewPass(b.material(), &whole);
  EXPECT_EQ(draws(takeFrame()).size(), 2u);
}

TEST_F(Prim2D, FullScreenPassesResetTheTextureScaleOffset) {
  // Starts from values that are not the neutral ones, so that the reset has something to change.
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_TEXCOORD_CLAMP_0, 0.5f, 0.5f, 2, 2);
  // Taken after the set above, so a different version later can only come from the pass.
  const uint16_t version = source->constVersions[CONST_SRC_CODE_TEXCOORD_CLAMP_0];
  R_DrawFullScreenPass(a.material());
  const float* v = source->input.consts[CONST_SRC_CODE_TEXCOORD_CLAMP_0];
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[2], 1.0f);
  EXPECT_NE(source->constVersions[CONST_SRC_CODE_TEXCOORD_CLAMP_0], version);
  const uint16_t reset = source->constVersions[CONST_SRC_CODE_TEXCOORD_CLAMP_0];
  // A second kind of pass applies the same reset, but the constant already holds the neutral
  // values. Keeping the version tells users of the constant that nothing changed.
  R_DrawClipPass(a.material());
  EXPECT_EQ(source->constVersions[CONST_SRC_CODE_TEXCOORD_CLAMP_0], reset) << "already reset: no new version";
}

TEST_F(Prim2D, TargetRectanglesScaleTheirTextureAndUseTheCoverTriangleForTheWholeTarget) {
  R_SetBatchVertexFilter(keepVertices);
  // x, y, width and height in pixels. Matching the whole target selects the three-vertex cover
  // triangle.
  const int16_t whole[4] = {0, 0, 640, 480};
  R_DrawTargetRectWhite(a.material(), whole, true);
  EXPECT_EQ(g_flushed.size(), 3u);
  // As fractions of 640 x 480 the rectangle starts at 64 / 640 = 48 / 480 = 0.1 and ends at 384 /
  // 640 = 288 / 480 = 0.6. The texture values below are built from these two numbers.
  const int16_t part[4] = {64, 48, 320, 240};
  R_DrawTargetRect(a.material(), R_COLOR_WHITE, 2.0f, 0.5f, part, true, false);
  ASSERT_EQ(g_flushed.size(), 4u);
  EXPECT_EQ(g_flushed[0].xyzw[0], 0.0f) << "drawn at the target's corner";
  EXPECT_EQ(g_flushed[2].xyzw[0], 320.0f);
  EXPECT_FLOAT_EQ(g_flushed[0].texCoord[0], 0.2f) << "0.1 scaled by 2";
  EXPECT_FLOAT_EQ(g_flushed[2].texCoord[0], 1.2f);
  EXPECT_FLOAT_EQ(g_flushed[2].texCoord[1], 0.3f) << "0.6 scaled by 0.5";
  // With the last flag set, the scale applies to the rectangle's extent instead of to both
  // corners: 0.1 + 0.5 * 2 = 1.1 across and 0.1 + 0.5 * 0.5 = 0.35 down.
  R_DrawTargetRect(a.material(), R_COLOR_WHITE, 2.0f, 0.5f, part, true, true);
  EXPECT_FLOAT_EQ(g_flushed[0].texCoord[0], 0.1f) << "the first corner stays";
  EXPECT_FLOAT_EQ(g_flushed[2].texCoord[0], 1.1f);
  EXPECT_FLOAT_EQ(g_flushed[2].texCoord[1], 0.35f);
  // With the flag off the quad keeps its own place instead of moving to the target's corner: x
  // starts at 64 and the bottom edge is 48 + 240 = 288.
  R_DrawTargetRectWhite(a.material(), part, false);
  EXPECT_EQ(g_flushed[0].xyzw[0], 64.0f) << "the render rectangle on a target of the render size";
  EXPECT_EQ(g_flushed[2].xyzw[1], 288.0f);
}

TEST_F(Prim2D, AStateQuadOverridesCodeTexturesForItselfAndLeavesNoViewMode) {
  GfxImage* scene = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
  GfxImage* other = R_GetRenderTarget(R_RENDERTARGET_FLOAT_Z)->image;
  // The scene image and the override differ in both image and sampler byte, so the checks after
  // the draw can tell which of the two bindings is in force.
  R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_FEEDBACK, scene, 0x62);
  GfxCodeTextureOverride override{1, {{TEXTURE_SRC_CODE_FEEDBACK, other, 0x61}}};
  // Enters 2D mode first, so that finding no view mode afterwards is a change made by the quad.
  R_Set2DMode(source.get());
  R_DrawQuadWithState(a.material(), R_COLOR_WHITE, &override, 0, 0, 10, 10, 0, 0, 1, 1);
  // The quad is drawn within the call. It has to be, because the override is already gone when the
  // call returns.
  EXPECT_EQ(draws(takeFrame()).size(), 1u);
  uint8_t sampler = 0;
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_FEEDBACK, &sampler), scene);
  EXPECT_EQ(sampler, 0x62);
  // Mode none with the viewport dirty and not set means that no later draw can rely on the view
  // state this quad used; it must be set up again.
  EXPECT_EQ(source->viewMode, R_VIEW_MODE_NONE);
  EXPECT_TRUE(source->flags & R_SOURCE_FLAG_VIEWPORT_DIRTY);
  EXPECT_FALSE(source->flags & R_SOURCE_FLAG_VIEWPORT_SET);
}

struct BlurCall {
  uint32_t target, pingPong;
  float radius;
  int calls;
};
BlurCall g_blur{};
bool recordBlur(GfxDrawContext, uint32_t target, uint32_t pingPong, float radius, const int16_t*) {
  // The right side is built completely before the assignment, so the count goes up by one while
  // the other fields are replaced.
  g_blur = {target, pingPong, radius, g_blur.calls + 1};
  return true;
}

TEST_F(Prim2D, TheUiBlurCopiesTheTargetAndDrawsItBack) {
  // The dvar must be registered before the sets by name below can have an effect on the blur.
  ASSERT_NE(rdv.r_uiBlurDstMode, nullptr);
  const int16_t rect[4] = {0, 0, 640, 480};
  // The radius is already above zero, so mode 0 alone is the reason that nothing is drawn.
  Dvar_SetFloatByName("r_blurdstGaussianBlurRadius", 4.0f);
  Dvar_SetIntByName("r_uiBlurDstMode", 0);
  R_DrawUiBlur(rect, 640, 480, R_RENDERTARGET_SCENE);
  EXPECT_TRUE(draws(takeFrame()).empty()) << "mode 0 blurs nothing";
  Dvar_SetIntByName("r_uiBlurDstMode", 2);
  // Without a blur the copy goes back unblurred.
  R_SetUiBlurFunction(nullptr);
  R_DrawUiBlur(rect, 640, 480, R_RENDERTARGET_SCENE);
  EXPECT_EQ(draws(takeFrame()).size(), 2u) << "the copy, then the copy drawn over the target";
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_FEEDBACK, nullptr),
            R_GetRenderTarget(R_RENDERTARGET_HDR_POSTFX_0)->image);
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_SCENE)) << "the source target bound again";
  // Restarts the count, so the 1 expected below stands for exactly this call.
  g_blur = {};
  R_SetUiBlurFunction(recordBlur);
  R_DrawUiBlur(rect, 640, 480, R_RENDERTARGET_SCENE);
  R_SetUiBlurFunction(nullptr);
  EXPECT_EQ(g_blur.calls, 1);
  // The blur works on the image that received the copy and gets a second target to alternate with;
  // the source target is not handed to it.
  EXPECT_EQ(g_blur.target, uint32_t(R_RENDERTARGET_HDR_POSTFX_0));
  EXPECT_EQ(g_blur.pingPong, uint32_t(R_RENDERTARGET_HDR_POSTFX_1));
  EXPECT_EQ(g_blur.radius, 4.0f);
  Dvar_SetFloatByName("r_blurdstGaussianBlurRadius", 0.0f);
  R_DrawUiBlur(rect, 640, 480, R_RENDERTARGET_SCENE);
  EXPECT_EQ(g_blur.calls, 1) << "radius 0 blurs nothing";
  Dvar_SetIntByName("r_uiBlurDstMode", 0);
  takeFrame();
}

TEST_F(Prim2D, Text3DLaysGlyphsAlongItsAxesAndIconsKeepOnlyTheAlpha) {
  R_SetBatchVertexFilter(keepVertices);
  // The direct glyphs are indexed by character minus FONT_FIRST_DIRECT_CHAR, so each letter has to
  // match its index. The font keeps a pointer into this vector, which must not be resized or
  // destroyed before the last draw.
  std::vector<Glyph> glyphs(FONT_DIRECT_GLYPHS);
  for (int32_t k = 0; k < FONT_DIRECT_GLYPHS; ++k) glyphs[k].letter = uint16_t(FONT_FIRST_DIRECT_CHAR + k);
  Glyph& g = glyphs['A' - FONT_FIRST_DIRECT_CHAR];
  g.x0 = 1, g.y0 = 2, g.dx = 10, g.pixelWidth = 8, g.pixelHeight = 12;
  g.s0 = 0.1f, g.t0 = 0.2f, g.s1 = 0.3f, g.t1 = 0.4f;
  Font font{"test_font", 16, FONT_DIRECT_GLYPHS, const_cast<Material*>(a.material()), nullptr, glyphs.data()};
  // The Y axis has length 2, so heights double while widths do not. That makes a mix-up of the
  // axes visible in the numbers.
  const float origin[3] = {0, 0, 5}, x[3] = {1, 0, 0}, y[3] = {0, 2, 0};
  R_DrawText3D({source.get(), device}, &font, "AA", origin, x, y, 0x80402010);
  EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u) << "flushed at the end";
  ASSERT_EQ(g_flushed.size(), 8u);
  // The pen starts at origin - X/2 - Y/2 = (-0.5, -1, 5).
  EXPECT_FLOAT_EQ(g_flushed[0].xyzw[0], 0.5f);
  // Glyph offset 2 along the doubled axis: -1 + 2 * 2 = 3. Across, -0.5 + 1 = 0.5.
  EXPECT_FLOAT_EQ(g_flushed[0].xyzw[1], 3.0f);
  EXPECT_FLOAT_EQ(g_flushed[0].xyzw[2], 5.0f);
  // The far corner adds the glyph's size to its offset: -0.5 + 1 + 8 = 8.5 across and -1 + (2 +
  // 12) * 2 = 27 down the Y axis.
  EXPECT_FLOAT_EQ(g_flushed[2].xyzw[0], 8.5f);
  EXPECT_FLOAT_EQ(g_flushed[2].xyzw[1], 27.0f);
  EXPECT_FLOAT_EQ(g_flushed[2].texCoord[0], 0.3f);
  // The advance is dx and not the glyph's width: 0.5 + 10 = 10.5.
  EXPECT_FLOAT_EQ(g_flushed[4].xyzw[0], 10.5f) << "the second glyph one advance along X";
  EXPECT_EQ(g_flushed[0].color, 0x80402010u);
  R_DrawText3D({source.get(), device}, &font, "\x01", origin, x, y, 0x80402010);
  ASSERT_EQ(g_flushed.size(), 4u);
  EXPECT_EQ(g_flushed[0].color, 0x80FFFFFFu) << "an icon is white with the text's alpha";
}

// ---- where the pixels land ----

struct Rect {
  // Half open: x1 and y1 are the first column and row outside the rectangle, so neighbouring
  // rectangles share a number without sharing a pixel.
  int32_t x0, y0, x1, y1;
};

class Prim2DPixels : public Prim2D {
 protected:
  void SetUp() override {
    Prim2D::SetUp();
    // This replaces the filter that records vertices, so tests on this fixture judge pixels and
    // g_flushed stays empty.
    R_SetBatchVertexFilter(toClipSpace);
    target = R_GetRenderTarget(R_RENDERTARGET_SCENE);
    width = target->width;
    height = target->height;
  }
  void clear() {
    // Alpha is zero as well, because mismatches counts a pixel as lit when any of its bytes is not
    // zero.
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(target->colourView, black);
  }
  // Pixels lit now against the union of the rectangles; the mismatches.
  std::string mismatches(const std::vector<Rect>& lit) {
    // The frame is taken before the texels are read, and its list of draws is dropped: here only
    // the pixels matter.
    takeFrame();
    std::vector<uint8_t> texels;
    EXPECT_TRUE(ShimD3D_ReadTexels(target->image->texture, 0, &texels));
    // The pixel size follows from the amount of data read back, so the check does not depend on
    // the target's format. It does expect tightly packed rows.
    const size_t bpp = texels.size() / (size_t(width) * height);
    uint32_t wrong = 0;
    std::string first;
    for (int32_t y = 0; y < int32_t(height); ++y)
      for (int32_t x = 0; x < int32_t(width); ++x) {
        bool on = false;
        for (size_t k = 0; k < bpp; ++k) on = on || texels[(size_t(y) * width + x) * bpp + k] != 0;
        bool want = false;
        // Overlapping rectangles count as a union, so a case may list its strips and corners in
        // any order.
        for (const Rect& r : lit) want = want || (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1);
        if (on == want) continue;
        if (!wrong) first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + (on ? ") lit" : ") unlit");
        ++wrong;
      }
    return wrong ? std::to_string(wrong) + " pixels wrong, " + first : "";
  }
  const GfxRenderTarget* target = nullptr;
  uint32_t width = 0, height = 0;
};

TEST_F(Prim2DPixels, AFullScreenPassCoversEveryPixel) {
  clear();
  R_DrawFullScreenPass(a.material());
  EXPECT_EQ(mismatches({{0, 0, int32_t(width), int32_t(height)}}), "");
}

TEST_F(Prim2DPixels, AViewportPassCoversTheViewsPartOnly) {
  clear();
  // Width and height again, so the lit area ends at 100 + 200 = 300 and 60 + 120 = 180.
  GfxPassView view{{100, 60, 200, 120}};
  R_DrawViewPass(a.material(), &view);
  EXPECT_EQ(mismatches({{100, 60, 300, 180}}), "");
}

TEST_F(Prim2DPixels, ViewBordersCoverTheSelectedSidesAndTheirCorners) {
  struct Case {
    const char* name;
    GfxPassView view;
    uint32_t mask;
    std::vector<Rect> lit;
  };
  // View (100, 80)-(540, 400), margins 20 and 10: outer (80, 70)-(560, 410).
  const GfxPassView view{{100, 80, 440, 320}};
  // A single side covers just its strip beside the view and stops short of the corners. A corner,
  // such as (80, 70)-(100, 80), is lit when both sides meeting there are selected. In the clamped
  // case the strip would start at 10 - 20 = -10 and is cut to 0, leaving ten columns; a view that
  // starts at 0 leaves none.
  const Case cases[] = {
      {"left", view, R_BORDER_LEFT, {{80, 80, 100, 400}}},
      {"top", view, R_BORDER_TOP, {{100, 70, 540, 80}}},
      {"right", view, R_BORDER_RIGHT, {{540, 80, 560, 400}}},
      {"bottom", view, R_BORDER_BOTTOM, {{100, 400, 540, 410}}},
      {"left and top with their corner", view, R_BORDER_LEFT | R_BORDER_TOP,
       {{80, 80, 100, 400}, {100, 70, 540, 80}, {80, 70, 100, 80}}},
      {"all round", view, 15, {{80, 70, 560, 80}, {80, 400, 560, 410}, {80, 80, 100, 400}, {540, 80, 560, 400}}},
      {"at the target's edge nothing is left to cover", GfxPassView{{0, 0, 300, 200}}, R_BORDER_LEFT | R_BORDER_TOP,
       {}},
      {"clamped to the target", GfxPassView{{10, 0, 300, 200}}, R_BORDER_LEFT, {{0, 0, 10, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a black target, or the strips of the case before would count as wrong
    // pixels.
    clear();
    R_DrawViewBorder({source.get(), device}, &c.view, c.mask, 20, 10);
    EXPECT_EQ(mismatches(c.lit), "");
    EXPECT_EQ(source->viewport[2], 640) << "the viewport the border found is back";
  }
}

}  // namespace
