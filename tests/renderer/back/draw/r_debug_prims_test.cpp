// Debug primitives: polygon lists (the oversized list refused with one
// warning, the indices moved past the batch's vertices, the overflow
// restart, packed normals), lines widened along their perpendicular,
// points as squares, and the 3D debug state entered once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch_scene.h"
#include "core/print.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_debug_prims.h"

namespace {

std::vector<GfxBatchVertex> g_vertices;
std::vector<uint16_t> g_indices;
void keep(GfxDrawContext, GfxBatchVertex* v, uint32_t n) {
  g_vertices.assign(v, v + n);
  const GfxBatchSurface* b = R_GetBatchSurface();
  g_indices.assign(b->indices, b->indices + b->indexCount);
}

int g_polyWarnings = 0;
void countWarnings(int32_t, const char* text) {
  if (std::strstr(text, "debug polygon list")) ++g_polyWarnings;
}

class DebugPrims : public BatchScene {
 protected:
  void SetUp() override {
    BatchScene::SetUp();
    R_SetBatchVertexFilter(keep);
    g_vertices.clear();
    g_indices.clear();
  }
  void TearDown() override {
    R_SetDebugViewParms(nullptr);
    BatchScene::TearDown();
  }
  // A list of n vertices in a fan of triangles over them.
  struct List {
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    GfxDebugPolyList list{};
  };
  static List fan(const Material* material, uint32_t vertices, uint32_t indices) {
    List l;
    l.positions.assign(size_t(vertices) * 3, 0.0f);
    for (uint32_t k = 0; k < vertices; ++k) l.positions[3 * k] = float(k);
    l.indices.resize(indices);
    for (uint32_t k = 0; k < indices; ++k) l.indices[k] = uint16_t(vertices ? k % vertices : 0);
    l.list = {material,     R_TECHNIQUE_2D, true,    indices, l.indices.data(), vertices,
              reinterpret_cast<const float(*)[3]>(l.positions.data()), nullptr, nullptr, nullptr};
    return l;
  }
};

TEST_F(DebugPrims, AListLargerThanTheBatchIsRefusedWithOneWarning) {
  Com_SetConsolePrintHook(countWarnings);
  g_polyWarnings = 0;
  struct Case {
    uint32_t vertices, indices;
    bool drawn;
  };
  for (const Case& c : {Case{5451, 3, false}, Case{5450, 3, true}, Case{3, 1048577, false}, Case{3, 1048575, true}}) {
    SCOPED_TRACE(std::to_string(c.vertices) + " vertices, " + std::to_string(c.indices) + " indices");
    const int before = g_polyWarnings;
    List l = fan(a.material(), c.vertices, c.indices);
    EXPECT_EQ(R_DrawDebugPolys(&l.list), c.drawn);
    EXPECT_EQ(g_polyWarnings - before, c.drawn ? 0 : 1);
    EXPECT_EQ(draws(takeFrame()).size(), c.drawn ? 1u : 0u);
    EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u);
  }
  Com_SetConsolePrintHook(nullptr);
}

TEST_F(DebugPrims, IndicesFollowTheOpenBatchAndAListThatDoesNotFitRestartsIt) {
  // Two vertices of the same pair already in the batch.
  R_BeginBatchSurface(a.material(), R_TECHNIQUE_2D);
  R_GetBatchSurface()->vertexCount = 2;
  List l = fan(a.material(), 3, 3);
  ASSERT_TRUE(R_DrawDebugPolys(&l.list));
  EXPECT_EQ(g_indices, (std::vector<uint16_t>{2, 3, 4}));
  EXPECT_EQ(g_vertices[2].xyzw[0], 0.0f);
  EXPECT_EQ(g_vertices[4].xyzw[0], 2.0f);
  // 5000 open and 500 more: drawn first, the list from vertex 0.
  R_BeginBatchSurface(a.material(), R_TECHNIQUE_2D);
  R_GetBatchSurface()->vertexCount = 5000;
  R_GetBatchSurface()->indexCount = 0;
  List big = fan(a.material(), 500, 6);
  ASSERT_TRUE(R_DrawDebugPolys(&big.list));
  EXPECT_EQ(g_vertices.size(), 500u);
  EXPECT_EQ(g_indices[0], 0);
  // An index past the list's vertices reads its first vertex, not another
  // list's.
  List bad = fan(a.material(), 3, 3);
  bad.indices[1] = 60000;
  ASSERT_TRUE(R_DrawDebugPolys(&bad.list));
  EXPECT_EQ(g_indices, (std::vector<uint16_t>{0, 0, 2}));
}

TEST_F(DebugPrims, PolygonVerticesPackTheirNormalsAndDefaultToWhite) {
  const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const float normals[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
  const uint16_t indices[3] = {0, 1, 2};
  const GfxDebugPolyList list{a.material(), R_TECHNIQUE_2D, false, 3, indices, 3, positions, nullptr, nullptr, normals};
  ASSERT_TRUE(R_DrawDebugPolys(&list));
  ASSERT_EQ(g_vertices.size(), 3u);
  EXPECT_EQ(g_vertices[0].normal, R_PackNormal1010102(0, 0, 1));
  EXPECT_EQ(g_vertices[2].normal, R_PackNormal1010102(0, -1, 0));
  EXPECT_EQ(g_vertices[1].color, R_COLOR_WHITE);
  EXPECT_EQ(source->viewMode, R_VIEW_MODE_3D);
}

TEST_F(DebugPrims, LinesAreWidenedAlongTheirPerpendicularWithAColourPerEnd) {
  const GfxDebugLine2D line{{0, 0}, {10, 0}, {0xFF0000FF, 0xFF00FF00}};
  R_DrawDebugLines2D(1, 2.0f, &line);
  ASSERT_EQ(g_vertices.size(), 4u);
  const float expected[4][2] = {{0, 1}, {10, 1}, {10, -1}, {0, -1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(g_vertices[k].xyzw[0], expected[k][0]) << k;
    EXPECT_FLOAT_EQ(g_vertices[k].xyzw[1], expected[k][1]) << k;
  }
  EXPECT_EQ(g_vertices[0].color, 0xFF0000FFu);
  EXPECT_EQ(g_vertices[1].color, 0xFF00FF00u);
  EXPECT_EQ(g_vertices[2].color, 0xFF00FF00u);
  EXPECT_EQ(g_vertices[3].color, 0xFF0000FFu);
  const GfxDebugPoint2D point{{50, 60}, 7};
  R_DrawDebugPoints2D(1, 4.0f, &point);
  ASSERT_EQ(g_vertices.size(), 4u);
  EXPECT_EQ(g_vertices[0].xyzw[0], 48.0f);
  EXPECT_EQ(g_vertices[2].xyzw[1], 62.0f);
}

TEST_F(DebugPrims, The3DDebugStateIsEnteredOnceAndPointsAreSizedInClipSpace) {
  GfxViewParms view{};
  for (int k = 0; k < 4; ++k) view.viewProjectionMatrix[k][k] = 1.0f;
  view.viewProjectionMatrix[3][3] = 2.0f;  // w = 2 for every point
  R_SetDebugViewParms(&view);
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_TEXCOORD_CLAMP_0, 3, 3, 3, 3);
  R_Setup3DDebugState();
  EXPECT_EQ(source->viewMode, R_VIEW_MODE_DEBUG_3D);
  EXPECT_EQ(source->input.consts[CONST_SRC_CODE_TEXCOORD_CLAMP_0][2], 1.0f);
  // Once in the mode, a second set-up draws nothing and resets nothing.
  R_BatchStretchPic(a.material(), 0, 0, 4, 4, 0, 0, 1, 1, R_COLOR_WHITE);
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_TEXCOORD_CLAMP_0, 3, 3, 3, 3);
  R_Setup3DDebugState();
  EXPECT_EQ(R_GetBatchSurface()->vertexCount, 4u);
  EXPECT_EQ(source->input.consts[CONST_SRC_CODE_TEXCOORD_CLAMP_0][2], 3.0f);
  R_ResetSurfaceBatch();
  const GfxDebugPoint3D point{{0.25f, 0.5f, 0.75f}, R_COLOR_WHITE};
  R_DrawDebugPoints3D(1, 64.0f, &point, true);
  ASSERT_EQ(g_vertices.size(), 4u);
  // Half of 64 pixels on each side: 64 / 640 and 64 / 480 of clip space,
  // times w.
  EXPECT_FLOAT_EQ(g_vertices[0].xyzw[0], 0.25f - 0.2f);
  EXPECT_FLOAT_EQ(g_vertices[0].xyzw[1], 0.5f + 2.0f * 64.0f / 480.0f);
  EXPECT_FLOAT_EQ(g_vertices[2].xyzw[0], 0.25f + 0.2f);
  EXPECT_FLOAT_EQ(g_vertices[0].xyzw[3], 2.0f);
  // A state quad leaves the mode: the next 3D drawing enters it again.
  R_DrawQuadWithState(a.material(), R_COLOR_WHITE, nullptr, 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_EQ(source->viewMode, R_VIEW_MODE_NONE);
}

}  // namespace
