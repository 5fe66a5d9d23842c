// Line quads drawn as capsule volumes: the 16 vertices on two octagons,
// the 84 indices, the two shader arguments and the surface, and the
// records that draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "effects/fx_dvars.h"
#include "effects/fx_line_quads.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Draws hand-made line quad records into the translucent code mesh buffer and checks the recorded
// vertices, indices, arguments and surfaces. quad() fills a record, draw() locks the buffer,
// passes the records on as a queue and unlocks it, and the tests then read the mesh record back.
// The fixture resets that record before and after each test, so the counts belong to one test's
// draws.
alignas(16) unsigned char g_material[512];
// The tests compare only this address and never read a material through it.
Material* material() { return reinterpret_cast<Material*>(g_material); }

class LineQuads : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    R_FxStandInResetCodeMesh();
    R_ClearWarningTimes();
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    // Moves the camera off the world's origin; the segments starting at x = 100 are then 90 away
    // along x.
    system->drawCamera.origin[0] = 10.0f;
  }
  void TearDown() override {
    FX_ShutdownSystem(0);
    R_FxStandInResetCodeMesh();
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }
  // Returns how many records were drawn, which can be fewer than count.
  uint32_t draw(const FxLineQuad* quads, uint32_t count) {
    CodeMeshBuffer* buffer = nullptr;
    EXPECT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
    const FxLineQuadQueue queue{count, quads};
    const uint32_t drawn = FX_DrawLineQuads(buffer, &queue, system);
    R_UnlockCodeMeshBuffer(buffer);
    return drawn;
  }
  static FxLineQuad quad(const float* start, const float* end, float width) {
    FxLineQuad q{};
    std::memcpy(q.start, start, sizeof(q.start));
    std::memcpy(q.end, end, sizeof(q.end));
    q.width = width;
    // Four different values, so a swapped channel would show in a vertex's colour.
    q.color[0] = 0.25f, q.color[1] = 0.5f, q.color[2] = 0.75f, q.color[3] = 1.0f;
    q.material = material();
    return q;
  }
  FxSystem* system = nullptr;
};

TEST_F(LineQuads, ARecordBecomesTwoOctagonsJoinedIntoOneSurfaceWithItsArguments) {
  const float start[3] = {100, 0, 0}, end[3] = {100, 0, 50};
  const FxLineQuad q = quad(start, end, 2.0f);
  ASSERT_EQ(draw(&q, 1), 1u);
  const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(mesh.vertexCount, 16);
  EXPECT_EQ(mesh.indexCount, 84);
  EXPECT_EQ(mesh.argCount, 2);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  const CodeMeshDrawSurf& s = mesh.surfs[0];
  EXPECT_EQ(s.material, material());
  EXPECT_EQ(s.indexCount, 84u);
  EXPECT_EQ(s.argCount, 2);
  EXPECT_STREQ(s.name, "PostLight");
  EXPECT_EQ(s.sortKey, 0u);
  // Every vertex is w√2 from the segment's line, w before the start (the
  // first octagon) or w past it (the second).
  const uint16_t first = s.firstIndex[0] < s.firstIndex[1] ? s.firstIndex[0] : s.firstIndex[1];
  // The set drops repeats and sorts, so its size is the number of vertices used and its first
  // entry the lowest index. Later checks are relative to that entry, wherever the vertices landed
  // in the buffer.
  std::set<uint16_t> used;
  for (uint32_t i = 0; i < 84; ++i) used.insert(s.firstIndex[i]);
  ASSERT_EQ(used.size(), 16u) << "the indices cover the 16 vertices and no others";
  const uint16_t lowest = *used.begin();
  EXPECT_LE(lowest, first);
  for (uint16_t k = 0; k < 16; ++k) {
    const GfxCodeMeshVertex v = R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, s.vertexBase + lowest + k);
    // The segment runs along z, so the distance from its line lies in x and y alone: 2√2, about
    // 2.83, for width 2.
    const float radial = std::hypot(v.xyzw[0] - 100.0f, v.xyzw[1]);
    EXPECT_NEAR(radial, 2.0f * std::sqrt(2.0f), 1e-4f) << k;
    // Both octagons lie around the start at z = 0, the second at 2 and not near the segment's end
    // at 50.
    EXPECT_NEAR(v.xyzw[2], k < 8 ? -2.0f : 2.0f, 1e-4f) << k;
    EXPECT_EQ(v.color[2], 0.75f);
    EXPECT_EQ(v.texCoord, 0u);
  }
  // Side triangles share the winding around the axis: the first is
  // (0, 1, 8) from the first vertex.
  EXPECT_EQ(s.firstIndex[0] - lowest, 0);
  EXPECT_EQ(s.firstIndex[1] - lowest, 1);
  EXPECT_EQ(s.firstIndex[2] - lowest, 8);
  // The 84 indices fall into three parts: 16 side triangles (0 to 47), then two fans of 6
  // triangles each, from 48 and from 66.
  EXPECT_EQ(s.firstIndex[48] - lowest, 2) << "the first fan triangle is (2, 1, 0)";
  EXPECT_EQ(s.firstIndex[66] - lowest, 8) << "the second fan starts at 8";
}

TEST_F(LineQuads, RecordsThatDrawNothingAreSkippedAndTheRestStillDrawn) {
  const float a[3] = {100, 0, 0}, b[3] = {100, 0, 50}, nearA[3] = {100.005f, 0, 0};
  // In order: no length, a length of about 0.005, no width, and a good record. The good one comes
  // last, so stopping at a bad record instead of skipping it would fail the test.
  const FxLineQuad quads[] = {quad(a, a, 2.0f), quad(a, nearA, 2.0f), quad(a, b, 0.0f), quad(a, b, 1.0f)};
  EXPECT_EQ(draw(quads, 4), 1u);
  const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
  // One record's worth of vertices: the skipped ones must leave none behind.
  EXPECT_EQ(mesh.vertexCount, 16);
  EXPECT_EQ(mesh.surfs.size(), 1u);
}

}  // namespace
