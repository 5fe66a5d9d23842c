// Glass drawing on panes built in the test: the visibility classes, the
// thick-pane mesh (walls only on free edges facing the viewer, the face
// toward the viewer unless it stands inside the pane), the far-to-near
// list and its 768 nearest surfaces in the renderer's glass buffers, and
// the triangles impact marks clip against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "effects/fx_public.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_draw.h"
#include "effects/glass/fx_glass_split.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_glass.h"
#include "renderer/front/r_mark_projection.h"
#include "renderer/front/r_warnings.h"
#include "support/effects/glass_map_fixture.h"

namespace {

std::vector<std::string> g_printed;
void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}
alignas(16) GfxMaterialRecord g_materials[2];
uint32_t sortedIndexOf(const Material* m) {
  return uint32_t(reinterpret_cast<const GfxMaterialRecord*>(m) - g_materials);
}

uint32_t packedNormal(const float* v) {
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) out |= uint32_t((std::clamp(v[k], -1.0f, 1.0f) + 1.0f) * 511.5f) << (10 * k);
  return out;
}

class GlassDraw : public ::testing::Test {
 protected:
  GlassMapFixture m{1, 1024, 8192};
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    R_ClearWarningTimes();
    g_printed.clear();
    Com_SetPrintSink(capture);
    RCodeMeshTestControls c{};
    c.sortedIndexOf = sortedIndexOf;
    R_SetCodeMeshTestControls(&c);
    R_ClearGlassSurfaces();
    m.defs[0].material = reinterpret_cast<const Material*>(&g_materials[0]);
    m.defs[0].damagedMaterial = reinterpret_cast<const Material*>(&g_materials[1]);
    m.defs[0].texMatrix[0] = m.defs[0].texMatrix[3] = 1.0f / 32.0f;
    m.makeRectangle(0, 16.0f, 16.0f);
    Glass_StartWith(&m.gs, "mp_test");
    m.gs.time = 1000;
    m.gs.lightingHandles[0] = 1;
  }
  void TearDown() override {
    Glass_Shutdown();
    Com_SetPrintSink(nullptr);
    R_SetCodeMeshTestControls(nullptr);
    R_ClearGlassSurfaces();
    Dvar_Shutdown();
  }
  uint32_t warnings(const char* text) const {
    return uint32_t(std::count_if(g_printed.begin(), g_printed.end(),
                                  [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  // A small broken triangle at x in the z = 0 plane (normal +z).
  uint32_t triangle(float x) {
    const uint32_t slot = Glass_AllocPiece(3, 0, 0, 0);
    EXPECT_NE(slot, GLASS_NO_PIECE);
    m.gs.places[slot] = GlassPiecePlace{{0, 0, 0, 1}, {x, 0, 0}, 1.0f};
    GlassPieceState& s = m.gs.states[slot];
    s.flags = GLASS_PIECE_BROKEN;
    s.area = 2.0f;
    m.gs.halfThickness[slot] = 0.1f;
    uint32_t* g = m.gs.geoData + s.geoDataStart;
    g[0] = Glass_PackPoint(-16, -16);
    g[1] = Glass_PackPoint(0, 16);
    g[2] = Glass_PackPoint(16, -16);
    return slot;
  }
  struct Mesh {
    std::vector<GfxGlassVertex> verts;
    std::vector<uint16_t> indices;
  };
  Mesh build(uint32_t slot, uint8_t vis, const float* view) {
    uint32_t nv = 0, ni = 0;
    Glass_CountPieceGeometry(&m.gs, slot, vis, &nv, &ni);
    Mesh out;
    out.verts.resize(nv);
    out.indices.resize(ni);
    uint32_t wv = 0, wi = 0;
    Glass_BuildPieceMesh(&m.gs, slot, vis, view, 48.0f, out.verts.data(), nv, out.indices.data(), ni, &wv, &wi);
    EXPECT_LE(wv, nv);
    EXPECT_LE(wi, ni);
    out.verts.resize(wv);
    out.indices.resize(wi);
    return out;
  }
};

TEST_F(GlassDraw, VisibilityClassesFollowDistanceAngleAndThePlanes) {
  // Pane 0: radius ~11.3, half thickness 0.5, normal +z, at the origin.
  const GlassPiecePlace& p = m.gs.places[0];
  const DpvsPlane behind{{1.0f, 0.0f, 0.0f}, -100.0f};  // keeps x >= 100
  struct Case {
    float view[3];
    const DpvsPlane* plane;
    uint8_t vis;
  } cases[] = {
      {{200.0f, 0.0f, 0.0f}, nullptr, 2},   // edge-on from afar: walls only
      {{1000.0f, 0.0f, 0.0f}, nullptr, 0},  // edge-on, farther: nothing
      {{0.0f, 0.0f, 200.0f}, nullptr, 1},   // face-on: the face only
      {{3.0f, 0.0f, 2.0f}, nullptr, 3},     // within the disc: both
      {{0.0f, 0.0f, 200.0f}, &behind, 0},   // wholly behind a plane
      {{0.0f, 0.0f, 9000.0f}, nullptr, 0},  // too far for its size
  };
  for (const Case& c : cases)
    EXPECT_EQ(Glass_PieceVisibility(p, 0.5f, c.view, c.plane, c.plane ? 1 : 0), c.vis)
        << c.view[0] << " " << c.view[2];
}

TEST_F(GlassDraw, WallsAreNeverDrawnAlongHeldEdges) {
  // The viewer left of the pane sees only the left edge's wall (edge 0):
  // with that edge free it gets one wall, held none; the face is drawn in
  // both cases.
  const float view[3] = {-100.0f, 0.0f, 50.0f};
  for (const uint32_t mask : {0x00000000u, 0x80000000u, 0xf0000000u}) {
    m.gs.states[0].supportMask = mask;
    const Mesh mesh = build(0, 3, view);
    const float n[3] = {0.0f, 0.0f, 1.0f};
    uint32_t walls = 0, face = 0;
    for (const GfxGlassVertex& v : mesh.verts) {
      if (v.words[4] == packedNormal(n)) {
        ++walls;
        EXPECT_FLOAT_EQ(v.xyz[0], -8.0f) << "a wall only along the left edge";
      } else {
        ++face;
        EXPECT_FLOAT_EQ(v.xyz[2], 0.5f) << "the face toward the viewer";
      }
    }
    EXPECT_EQ(walls, (mask & 0x80000000u) ? 0u : 4u) << std::hex << mask;
    EXPECT_EQ(face, 4u);
    EXPECT_EQ(mesh.indices.size(), ((mask & 0x80000000u) ? 0u : 6u) + 6u);
  }
}

TEST_F(GlassDraw, AViewerInsideThePaneSeesWallsButNoFace) {
  m.gs.states[0].supportMask = 0;
  const float inside[3] = {-30.0f, 0.0f, 0.2f};
  const Mesh mesh = build(0, 3, inside);
  ASSERT_FALSE(mesh.verts.empty());
  const float n[3] = {0.0f, 0.0f, 1.0f};
  for (const GfxGlassVertex& v : mesh.verts) EXPECT_EQ(v.words[4], packedNormal(n)) << "only wall vertices";
  EXPECT_EQ(mesh.indices.size() % 6, 0u);
  // From the other side the face is offset the other way, its normal and
  // handedness flipped.
  const float below[3] = {0.0f, 0.0f, -40.0f};
  const Mesh under = build(0, 1, below);
  ASSERT_EQ(under.verts.size(), 4u);
  for (const GfxGlassVertex& v : under.verts) {
    EXPECT_FLOAT_EQ(v.xyz[2], -0.5f);
    const float down[3] = {0.0f, 0.0f, -1.0f};
    EXPECT_EQ(v.words[3], packedNormal(down));
    float handed;
    std::memcpy(&handed, &v.words[0], sizeof(handed));
    EXPECT_EQ(handed, -1.0f);
  }
}

TEST_F(GlassDraw, ShardsMeshesStayInsideTheirReservationFromEveryView) {
  // A shattered pane's shards (holes, chains and face polygons among them)
  // seen from around: what is written never passes what was counted, and
  // every index names a written vertex.
  const float point[3] = {1.0f, 2.0f, 0.0f}, impulse[3] = {0.0f, 0.0f, 1.0f};
  Glass_ShatterPiece(0, point, impulse, nullptr);
  const float views[][3] = {{0, 0, 30}, {0, 0, -30}, {40, 5, 1}, {-3, 40, 0.2f}, {2, 1, 0.1f}, {300, 0, 0}};
  uint32_t pieces = 0;
  for (uint32_t slot = 0; slot < m.gs.pieceLimit; ++slot) {
    if (!Glass_IsSlotLive(&m.gs, slot)) continue;
    ++pieces;
    for (const auto& view : views) {
      const Mesh mesh = build(slot, 3, view);
      for (const uint16_t i : mesh.indices) EXPECT_TRUE(i == 65535 || i < mesh.verts.size()) << slot;
      EXPECT_EQ(mesh.indices.size() % 2, 0u);
    }
  }
  EXPECT_GT(pieces, 1u);
}

TEST_F(GlassDraw, MoreThan768VisiblePiecesDrawTheNearestWithOneWarning) {
  std::vector<uint32_t> slots;
  for (int i = 0; i < 769; ++i) slots.push_back(triangle(float(i) * 3.0f + 20.0f));
  for (const uint32_t s : slots) m.gs.visState[s] = GLASS_VIS_FACE;
  const float view[3] = {0.0f, 0.0f, 10.0f};
  GlassDrawList* list = Glass_GetDrawList();
  ASSERT_NE(list, nullptr);
  Glass_BuildDrawList(view, list);
  ASSERT_EQ(list->count, 769u);
  EXPECT_EQ(list->entries[0].slot, slots.back()) << "farthest first";
  EXPECT_EQ(m.gs.visState[slots[0]], 0) << "the visibility is spent";
  R_ClearGlassSurfaces();
  Glass_DrawList(list, view);
  EXPECT_EQ(list->count, 0u);
  EXPECT_EQ(R_GetGlassSurfCount(0) + R_GetGlassSurfCount(1), 768u);
  EXPECT_EQ(warnings("GFX_GLASS_SURF_LIMIT(768)"), 1u);
  EXPECT_EQ(R_GetGlassLightEntry(slots.back()), 0u) << "the farthest is not drawn";
  EXPECT_NE(R_GetGlassLightEntry(slots.front()), 0u);
  EXPECT_EQ(R_GetGlassVertexBytes(), 768u * 3u * 32u);
  EXPECT_TRUE(Glass_WasDrawnThisFrame());
}

struct StreamReports {
  std::vector<std::pair<uint32_t, float>> distances;
  int32_t marks = 0;
};
StreamReports g_stream;

TEST_F(GlassDraw, EverySurfaceDrawnReportsItsDefinitionsDistanceToTheEdgeAndTheDrawMarksIt) {
  static constexpr GlassStreamSink SINK{[](uint32_t def, float d) { g_stream.distances.push_back({def, d}); },
                                        [] { ++g_stream.marks; }};
  g_stream = StreamReports{};
  Glass_SetStreamSink(&SINK);
  // A second definition without a damaged material: its pieces are not
  // drawn, so they ask nothing of streaming.
  m.defs.push_back(m.defs[0]);
  m.defs[1].damagedMaterial = nullptr;
  m.gs.defs = m.defs.data();
  m.gs.defCount = 2;
  const uint32_t nearer = triangle(20.0f), farther = triangle(50.0f), undrawn = triangle(30.0f);
  m.gs.states[undrawn].defIndex = 1;
  const float view[3] = {0.0f, 0.0f, 10.0f};
  GlassDrawList* list = Glass_GetDrawList();
  for (const uint32_t s : {nearer, farther, undrawn}) m.gs.visState[s] = GLASS_VIS_FACE;
  Glass_BuildDrawList(view, list);
  R_ClearGlassSurfaces();
  Glass_DrawList(list, view);
  // Far to near; each at its distance from the view less its radius (1),
  // at the frame's streaming factor 1.
  ASSERT_EQ(g_stream.distances.size(), 2u);
  EXPECT_EQ(g_stream.distances[0].first, 0u);
  EXPECT_FLOAT_EQ(g_stream.distances[0].second, std::sqrt(50.0f * 50.0f + 100.0f) - 1.0f);
  EXPECT_EQ(g_stream.distances[1].first, 0u);
  EXPECT_FLOAT_EQ(g_stream.distances[1].second, std::sqrt(20.0f * 20.0f + 100.0f) - 1.0f);
  EXPECT_EQ(g_stream.marks, 1) << "one mark for the draw";
  // A draw of nothing but the undrawable piece reports and marks nothing.
  g_stream = StreamReports{};
  m.gs.visState[undrawn] = GLASS_VIS_FACE;
  Glass_BuildDrawList(view, list);
  ASSERT_EQ(list->count, 1u);
  Glass_DrawList(list, view);
  EXPECT_TRUE(g_stream.distances.empty());
  EXPECT_EQ(g_stream.marks, 0);
  Glass_SetStreamSink(nullptr);
}

TEST_F(GlassDraw, MarksGetStillPiecesNearASphereAndTrianglesFacingTheirProjection) {
  const uint32_t still = triangle(2.0f);
  const uint32_t falling = triangle(3.0f);
  m.gs.states[falling].flags |= GLASS_PIECE_SIMPLE_FALL;
  const float sphere[4] = {2.0f, 0.0f, 0.5f, 4.0f};
  uint16_t out[8];
  int32_t count = 0;
  ASSERT_TRUE(Glass_GetPiecesNearSphere(sphere, out, 8, &count));
  std::vector<uint16_t> got(out, out + count);
  EXPECT_NE(std::find(got.begin(), got.end(), uint16_t(0)), got.end()) << "the pane";
  EXPECT_NE(std::find(got.begin(), got.end(), uint16_t(still)), got.end());
  EXPECT_EQ(std::find(got.begin(), got.end(), uint16_t(falling)), got.end());
  EXPECT_FALSE(Glass_GetPiecesNearSphere(sphere, out, 1, &count)) << "more than the room";
  for (const float dz : {1.0f, -1.0f}) {
    const float dir[3] = {0.0f, 0.0f, dz};
    uint16_t tris[3 * 8];
    float verts[3 * 16];
    int32_t n = 0;
    float normal[3];
    ASSERT_TRUE(Glass_GetPieceTriangles(0, dir, tris, 8, verts, 16, &n, normal));
    ASSERT_EQ(n, 2);
    EXPECT_FLOAT_EQ(normal[2], 1.0f);
    for (int32_t t = 0; t < n; ++t)
      EXPECT_FALSE(R_MarkTriangleFacesAway(dir, &verts[3 * tris[3 * t]], &verts[3 * tris[3 * t + 1]],
                                           &verts[3 * tris[3 * t + 2]]))
          << dz;
    EXPECT_FALSE(Glass_GetPieceTriangles(0, dir, tris, 1, verts, 16, &n, normal)) << "too few triangles";
  }
  m.gs.states[0].flags |= GLASS_PIECE_DAMAGED;
  EXPECT_EQ(Glass_GetPieceMaterial(0), reinterpret_cast<Material*>(&g_materials[1]));
}

}  // namespace
