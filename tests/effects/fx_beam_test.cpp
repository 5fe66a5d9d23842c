// The frame's beams: the list and its halves, the view and clip matrices,
// the clipping, and the geometry of tracers, flat beams and rounded tubes
// as the camera sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "core/math/math_half.h"
#include "effects/fx_beam.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "renderer/r_fx_standin.h"

namespace {

// The tests use this storage only as an address: a surface is checked for carrying the same
// pointer its beam was given, and no test here fills in the bytes.
alignas(16) unsigned char g_material[512];
Material* material() { return reinterpret_cast<Material*>(g_material); }

constexpr int32_t BUFFER = R_CODE_MESH_TRANSLUCENT;

// endWidth depends on the kind: for a flat beam it is the width at the far end, for a tracer the
// wiggle's amplitude, so a tracer made here runs straight until a test sets it. Each colour names
// its key and channel: key 3, channel 2 holds 0.3 + 0.02 = 0.32, so a red value read back from a
// vertex tells which keys were blended.
FxBeam beam(uint8_t kind, const float* start, const float* end, float width, uint8_t segments) {
  FxBeam b{};
  b.kind = kind;
  std::memcpy(b.start, start, sizeof(b.start));
  std::memcpy(b.end, end, sizeof(b.end));
  b.width = width;
  b.endWidth = kind == FX_BEAM_KIND_TRACER ? 0.0f : width;
  b.material = material();
  b.segmentCount = segments;
  for (int32_t k = 0; k < FX_BEAM_COLOR_KEYS; ++k)
    for (int32_t c = 0; c < 4; ++c) b.colors[k][c] = 0.1f * float(k) + 0.01f * float(c);
  return b;
}

// Distance of p from the line through a along unit direction d.
float lineDistance(const float* p, const float* a, const float* d) {
  float r[3];
  for (int32_t k = 0; k < 3; ++k) r[k] = p[k] - a[k];
  const float along = r[0] * d[0] + r[1] * d[1] + r[2] * d[2];
  for (int32_t k = 0; k < 3; ++k) r[k] -= along * d[k];
  return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

class Beams : public ::testing::Test {
 protected:
  void SetUp() override {
    R_FxStandInResetCodeMesh();
    camera = FxTest_CameraAlongX();  // at the origin looking along +x, left +y, up +z
    FX_ClearBeams();
  }
  void TearDown() override {
    FX_ClearBeams();
    R_FxStandInResetCodeMesh();
  }
  // Fills a list directly instead of going through FX_AddBeam, so drawing is tested apart from the
  // queue's two halves. The count must not exceed the list's capacity, as the copy does not check
  // it. Returns the number of beams FX_DrawBeams reports as drawn.
  int32_t draw(const FxBeam* beams, int32_t count) {
    static FxBeamList list;
    list.count = count;
    std::memcpy(list.beams, beams, sizeof(FxBeam) * size_t(count));
    CodeMeshBuffer* buffer = nullptr;
    EXPECT_TRUE(R_LockCodeMeshBuffer(1, BUFFER, &buffer));
    const int32_t drawn = FX_DrawBeams(buffer, &list, &camera);
    R_UnlockCodeMeshBuffer(buffer);
    return drawn;
  }
  // The surface's vertices, first to last, in the order written.
  std::vector<GfxCodeMeshVertex> vertices(const CodeMeshDrawSurf& s, uint32_t count) {
    // Indices count from the surface's vertexBase, and the surface's own vertices need not start
    // at index 0. The lowest index marks its first vertex; the rest are taken to follow it without
    // gaps, which the tests of unique indices confirm for a tracer and a tube.
    uint16_t lowest = 0xFFFF;
    for (uint32_t i = 0; i < s.indexCount; ++i) lowest = std::min(lowest, s.firstIndex[i]);
    std::vector<GfxCodeMeshVertex> out;
    for (uint32_t k = 0; k < count; ++k) out.push_back(R_FxStandInCodeMeshVertex(BUFFER, s.vertexBase + lowest + k));
    return out;
  }
  FxCamera camera{};
};

TEST_F(Beams, TheRecordKeepsItsLayoutAndTheListDropsThe49thBeam) {
  const float a[3] = {100, 0, 0}, b[3] = {100, 50, 0};
  FxBeam one = beam(FX_BEAM_KIND_BEAM, a, b, 1.0f, 1);
  for (int32_t i = 0; i < FX_BEAM_LIMIT; ++i) {
    // The width doubles as a serial number: slot 47 must hold 47, and the 99 set after the loop
    // would show up if the refused beam had overwritten a slot.
    one.width = float(i);
    EXPECT_TRUE(FX_AddBeam(&one)) << i;
  }
  one.width = 99.0f;
  EXPECT_FALSE(FX_AddBeam(&one)) << "the 49th is dropped";
  EXPECT_FALSE(FX_AddBeam(nullptr));
  const FxBeamList* list = FX_GetBeams();
  ASSERT_EQ(list->count, FX_BEAM_LIMIT);
  EXPECT_EQ(list->beams[47].width, 47.0f);
  EXPECT_EQ(std::memcmp(&list->beams[3].start, one.start, sizeof(one.start)), 0);

  // The next frame starts an empty half and leaves the last one as it was
  // for the worker still drawing it.
  FX_ClearBeams();
  const FxBeamList* next = FX_GetBeams();
  EXPECT_NE(next, list);
  EXPECT_EQ(next->count, 0);
  EXPECT_EQ(list->count, FX_BEAM_LIMIT);
  EXPECT_TRUE(FX_AddBeam(&one));
  // The beam just added has width 99 and went into the new half, so slot 0 of the old half still
  // holds the 0 of the first loop pass.
  EXPECT_EQ(list->beams[0].width, 0.0f);
  FX_ClearBeams();
  // With two halves the second clear comes back to the first one and only now empties it. A reader
  // may therefore keep its list through one clear, but not through two.
  EXPECT_EQ(FX_GetBeams(), list);
  EXPECT_EQ(list->count, 0);
}

TEST_F(Beams, TheViewMatrixAndProjectionPlaceWorldPointsOnTheScreen) {
  camera.origin[0] = 10.0f;
  camera.tanHalfFov[0] = 0.5f;
  camera.tanHalfFov[1] = 0.25f;
  camera.zNear = 4.0f;
  Mat44 view, proj;
  FX_BuildBeamViewMatrix(view, camera.axis, camera.origin);
  FX_BuildBeamProjection(proj, &camera);
  // Points are row vectors: each row of the matrix is scaled by one coordinate, and row 3 is the
  // translation.
  auto apply = [](const Mat44 m, const float* p, float* out) {
    for (int32_t c = 0; c < 4; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
  };
  // 100 ahead, 20 to the left, 5 up.
  const float p[3] = {110.0f, 20.0f, 5.0f};
  float v[4], c[4];
  apply(view, p, v);
  EXPECT_FLOAT_EQ(v[0], -20.0f) << "x runs to the right";
  EXPECT_FLOAT_EQ(v[1], 5.0f);
  EXPECT_FLOAT_EQ(v[2], 100.0f);
  EXPECT_FLOAT_EQ(v[3], 1.0f);
  // The projection is applied to the world point, not to v, so it has to contain the view
  // transform as well. Relative to the camera the point is 20 left, 5 up and 100 ahead, which
  // gives x = -20 / 50 = -0.4 and y = 5 / 25 = 0.2 after the divide by w; z is compared undivided,
  // 100 - 4 = 96.
  apply(proj, p, c);
  EXPECT_FLOAT_EQ(c[0] / c[3], -20.0f / (100.0f * 0.5f));
  EXPECT_FLOAT_EQ(c[1] / c[3], 5.0f / (100.0f * 0.25f));
  EXPECT_FLOAT_EQ(c[2], 96.0f) << "the depth past the near distance";
  EXPECT_FLOAT_EQ(c[3], 100.0f);
}

TEST_F(Beams, SegmentsAreClippedAgainstTheNearPlane) {
  const struct {
    const char* what;
    float zs, ze;
    bool kept;
    float t0, t1;
  } cases[] = {
      {"both in front", 2.0f, 6.0f, true, 0.0f, 1.0f},
      {"both behind", -2.0f, -6.0f, false, 0.0f, 0.0f},
      {"start behind", -2.0f, 6.0f, true, 0.25f, 1.0f},
      {"end behind", 6.0f, -2.0f, true, 0.0f, 0.75f},
      {"touching from behind", -2.0f, 0.0f, false, 0.0f, 0.0f},
  };
  // The plane is z = 0 and the fractions are measured along the original segment. From z = -2 to 6
  // the crossing is at 2 / 8 = 0.25, so x moves from 1 to 2; from 6 to -2 it is at 6 / 8 = 0.75,
  // so the end's y becomes 8. A segment that only touches the plane from behind is rejected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    float s[4] = {1.0f, 2.0f, c.zs, c.zs + 1.0f}, e[4] = {5.0f, 10.0f, c.ze, c.ze + 1.0f};
    float t0 = -1.0f, t1 = -1.0f;
    ASSERT_EQ(FX_ClipBeamSegment(s, e, &t0, &t1), c.kept);
    if (!c.kept) continue;
    EXPECT_FLOAT_EQ(t0, c.t0);
    EXPECT_FLOAT_EQ(t1, c.t1);
    EXPECT_GE(s[2], 0.0f);
    EXPECT_GE(e[2], 0.0f);
    EXPECT_FLOAT_EQ(s[0], 1.0f + 4.0f * c.t0) << "the other coordinates move with it";
    EXPECT_FLOAT_EQ(e[1], 2.0f + 8.0f * c.t1);
  }
}

TEST_F(Beams, ATracerIsARibbonWithCapsItsKeysBlendedAndItsWiggle) {
  // Across the view, 100 ahead, 10 segments: samples at every tenth.
  const float a[3] = {100, 50, 0}, b[3] = {100, -50, 0};
  FxBeam t = beam(FX_BEAM_KIND_TRACER, a, b, 2.0f, 10);
  t.endWidth = 0.5f;  // the wiggle's amplitude
  ASSERT_EQ(draw(&t, 1), 1);
  const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(BUFFER);
  // Ten segments have eleven samples of two vertices each, plus one vertex per cap: 22 + 2 = 24.
  // The indices are ten quads and two cap triangles, 60 + 6 = 66.
  EXPECT_EQ(mesh.vertexCount, 10 * 2 + 4);
  EXPECT_EQ(mesh.indexCount, 11 * 6);
  EXPECT_EQ(mesh.argCount, 2);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  const CodeMeshDrawSurf& s = mesh.surfs[0];
  EXPECT_STREQ(s.name, "Beam");
  EXPECT_EQ(s.material, material());
  EXPECT_EQ(s.indexCount, 66u);
  EXPECT_EQ(s.argCount, 2);
  std::set<uint16_t> used(s.firstIndex, s.firstIndex + s.indexCount);
  EXPECT_EQ(used.size(), 24u) << "the indices cover every vertex";

  const std::vector<GfxCodeMeshVertex> v = vertices(s, 24);
  // The caps lie on the beam's line one width past each end.
  EXPECT_NEAR(v[0].xyzw[1], 52.0f, 1e-3f);
  EXPECT_NEAR(v[23].xyzw[1], -52.0f, 1e-3f);
  EXPECT_EQ(v[0].texCoord, FX_BEAM_CAP_TEXCOORD);
  EXPECT_EQ(v[23].texCoord, FX_BEAM_CAP_TEXCOORD);
  for (const GfxCodeMeshVertex& x : v) {
    EXPECT_EQ(x.xyzw[3], 1.0f);
    EXPECT_EQ(x.normal, FX_BEAM_NORMAL_WORD);
    EXPECT_EQ(x.tangent, FX_BEAM_TANGENT_WORD);
  }
  // Offsets as (side, axis) pairs, one eighth of a turn per sample and scaled by the amplitude.
  // The pattern repeats after eight samples, so samples 8 to 10 use entries 0 to 2 again. Sample 0
  // moves only along the axis, to y = 50 - 0.5 = 49.5.
  const float wiggle[8][2] = {{0, 1},  {0.7071f, 0.7071f},   {1, 0},  {0.7071f, -0.7071f},
                              {0, -1}, {-0.7071f, -0.7071f}, {-1, 0}, {-0.7071f, 0.7071f}};
  for (int32_t i = 0; i <= 10; ++i) {
    SCOPED_TRACE(i);
    const GfxCodeMeshVertex& lo = v[1 + 2 * i];
    const GfxCodeMeshVertex& hi = v[2 + 2 * i];
    // The pair's midpoint is the sample point moved by the wiggle: its side
    // runs along z here, its axis along -y.
    const float mid[3] = {(lo.xyzw[0] + hi.xyzw[0]) / 2, (lo.xyzw[1] + hi.xyzw[1]) / 2,
                          (lo.xyzw[2] + hi.xyzw[2]) / 2};
    EXPECT_NEAR(mid[0], 100.0f, 1e-3f);
    EXPECT_NEAR(mid[1], 50.0f - 10.0f * float(i) - 0.5f * wiggle[i % 8][1], 1e-3f);
    // Compared without sign, because the test leaves open which way along z the side vector
    // points.
    EXPECT_NEAR(std::fabs(mid[2]), 0.5f * std::fabs(wiggle[i % 8][0]), 1e-3f);
    // The width is measured from the centre line to each edge, so a width of 2 makes a ribbon 4
    // across.
    EXPECT_NEAR(std::fabs(hi.xyzw[2] - lo.xyzw[2]), 4.0f, 1e-3f) << "the width all along";
    EXPECT_EQ(HalfToFloat(uint16_t(lo.texCoord)), 0.0f);
    EXPECT_EQ(HalfToFloat(uint16_t(hi.texCoord)), 1.0f);
  }
  // Keys at 0, 0.1, 0.5, 0.9, 1: the samples at those fractions take them
  // whole, the one at 0.3 halfway between keys 1 and 2.
  const struct {
    int32_t sample;
    float red;
  } keys[] = {{0, 0.0f}, {1, 0.1f}, {3, 0.15f}, {5, 0.2f}, {9, 0.3f}, {10, 0.4f}};
  // Sample 3 lies at 0.3, which is (0.3 - 0.1) / (0.5 - 0.1) = 0.5 of the way from key 1 to key 2,
  // so its red is 0.15.
  for (const auto& k : keys) EXPECT_NEAR(v[1 + 2 * k.sample].color[0], k.red, 1e-5f) << k.sample;

  // The arguments: the plane across the beam at its start, the start.
  CodeMeshBuffer* buffer = nullptr;
  ASSERT_TRUE(R_LockCodeMeshBuffer(1, BUFFER, &buffer));
  float plane[4], origin[4];
  std::memcpy(plane, R_GetCodeMeshArgs(buffer, uint32_t(s.firstArg)), sizeof(plane));
  std::memcpy(origin, R_GetCodeMeshArgs(buffer, uint32_t(s.firstArg) + 1), sizeof(origin));
  R_UnlockCodeMeshBuffer(buffer);
  // The normal is the beam's direction, (0, -1, 0), and the start point satisfies the plane
  // equation: -1 * 50 + 50 = 0.
  EXPECT_FLOAT_EQ(plane[1], -1.0f);
  EXPECT_FLOAT_EQ(plane[3], 50.0f);
  EXPECT_FLOAT_EQ(origin[0], 100.0f);
  EXPECT_FLOAT_EQ(origin[1], 50.0f);
  EXPECT_FLOAT_EQ(origin[3], 1.0f);
}

TEST_F(Beams, AFlatBeamWidensAlongItsLengthOrKeepsOneWidthAndOffsetsItsTexture) {
  const float a[3] = {100, 50, 0}, b[3] = {100, -50, 0};
  const struct {
    float width, endWidth;
  } cases[] = {{3.0f, 3.0f}, {1.0f, 5.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endWidth);
    R_FxStandInResetCodeMesh();
    FxBeam f = beam(FX_BEAM_KIND_BEAM, a, b, c.width, 4);
    f.endWidth = c.endWidth;
    f.texOffset = 0.25f;
    ASSERT_EQ(draw(&f, 1), 1);
    const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(BUFFER);
    ASSERT_EQ(mesh.surfs.size(), 1u);
    const std::vector<GfxCodeMeshVertex> v = vertices(mesh.surfs[0], 12);
    for (int32_t i = 0; i <= 4; ++i) {
      const float t = float(i) / 4.0f;
      const GfxCodeMeshVertex& lo = v[1 + 2 * i];
      const GfxCodeMeshVertex& hi = v[2 + 2 * i];
      // Halving the distance between the edges gives the width at that sample. In the case from 1
      // to 5, sample 1 is at t = 0.25 and has width 1 + 4 * 0.25 = 2.
      EXPECT_NEAR(std::fabs(hi.xyzw[2] - lo.xyzw[2]) / 2, c.width + (c.endWidth - c.width) * t, 1e-4f) << i;
      EXPECT_NEAR(lo.xyzw[1], 50.0f - 100.0f * t, 1e-3f) << "no wiggle";
      // The offset pushes both edges outward from the usual 0 to 1, here to -0.25 and 1.25.
      EXPECT_EQ(HalfToFloat(uint16_t(lo.texCoord)), -0.25f);
      EXPECT_EQ(HalfToFloat(uint16_t(hi.texCoord)), 1.25f);
      // Two keys, blended along the length.
      EXPECT_NEAR(lo.color[0], 0.1f * t, 1e-5f);
    }
    EXPECT_NEAR(v[11].xyzw[1], -50.0f - c.endWidth, 1e-3f) << "the end cap is an end width past the end";
  }
}

TEST_F(Beams, ARoundedBeamIsAHalfTubeOfSeventeenVertexRingsFacingTheCamera) {
  const float a[3] = {100, 50, 0}, b[3] = {100, -50, 0};
  FxBeam r = beam(FX_BEAM_KIND_BEAM, a, b, 2.0f, 3);
  r.rounded = 1;
  ASSERT_EQ(draw(&r, 1), 1);
  const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(BUFFER);
  // Three segments need four rings and there are no cap vertices. The 17 vertices of a ring span
  // 16 quads, so each segment takes 16 * 6 = 96 indices.
  EXPECT_EQ(mesh.vertexCount, 4 * 17);
  EXPECT_EQ(mesh.indexCount, 3 * 96);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  const CodeMeshDrawSurf& s = mesh.surfs[0];
  std::set<uint16_t> used(s.firstIndex, s.firstIndex + s.indexCount);
  EXPECT_EQ(used.size(), 68u);
  const std::vector<GfxCodeMeshVertex> v = vertices(s, 68);
  const float line[3] = {0, -1, 0};
  for (int32_t i = 0; i < 68; ++i) {
    EXPECT_NEAR(lineDistance(v[i].xyzw, a, line), 2.0f, 1e-4f) << "on the tube " << i;
    EXPECT_LE(v[i].xyzw[0], 100.0f + 1e-4f) << "the camera's side of the axis " << i;
  }
  // Each ring runs from one side over the top to the other.
  EXPECT_NEAR(std::fabs(v[0].xyzw[2] - v[16].xyzw[2]), 4.0f, 1e-4f);
  // Vertex 8 is the middle of the ring and points straight at the camera, one radius nearer than
  // the axis: 100 - 2 = 98.
  EXPECT_NEAR(v[8].xyzw[0], 98.0f, 1e-4f);
  EXPECT_NEAR(v[17].xyzw[1], 50.0f - 100.0f / 3.0f, 1e-3f) << "the second ring a third along";
  // A tracer is never rounded.
  R_FxStandInResetCodeMesh();
  FxBeam t = beam(FX_BEAM_KIND_TRACER, a, b, 2.0f, 3);
  t.rounded = 1;
  ASSERT_EQ(draw(&t, 1), 1);
  // The flag is ignored for this kind: the result is the flat ribbon's 10 vertices, not the 68 of
  // a tube.
  EXPECT_EQ(R_FxStandInCodeMesh(BUFFER).vertexCount, 3 * 2 + 4);
}

TEST_F(Beams, BeamsBehindTheCameraOrSeenEndOnDrawNothing) {
  // ahead and ahead2 both satisfy y = x / 10, so the eye sees them at one point and the beam has
  // no direction on the screen, though it is not parallel to the view.
  const float ahead[3] = {100, 10, 0}, ahead2[3] = {200, 20, 0}, behind[3] = {-100, 10, 0},
              behind2[3] = {-50, -10, 0}, far[3] = {300, 0, 0}, near[3] = {50, 0, 0};
  const struct {
    const char* what;
    const float *a, *b;
    bool drawn;
  } cases[] = {
      {"both ends behind", behind, behind2, false},
      {"end-on along the view", near, far, false},
      {"on one line through the eye", ahead, ahead2, false},
      {"one end behind", behind, ahead, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    R_FxStandInResetCodeMesh();
    const FxBeam f = beam(FX_BEAM_KIND_BEAM, c.a, c.b, 1.0f, 2);
    EXPECT_EQ(draw(&f, 1), c.drawn ? 1 : 0);
    const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(BUFFER);
    EXPECT_EQ(mesh.vertexCount, c.drawn ? 8 : 0);
    EXPECT_EQ(mesh.surfs.size(), c.drawn ? 1u : 0u);
    if (!c.drawn) continue;
    // Only the part in front of the eye is built.
    for (const GfxCodeMeshVertex& v : vertices(mesh.surfs[0], 6)) EXPECT_GT(v.xyzw[0], -1.0f);
  }
}

TEST_F(Beams, WhenTheBufferIsFullNoFurtherBeamIsDrawn) {
  const float a[3] = {100, 50, 0}, b[3] = {100, -50, 0};
  // Room for one 4-segment ribbon (12 vertices) and no more.
  R_FxStandInSetCodeMeshLimits(BUFFER, -1, 20, -1, -1);
  const FxBeam beams[3] = {beam(FX_BEAM_KIND_BEAM, a, b, 1.0f, 4), beam(FX_BEAM_KIND_BEAM, a, b, 1.0f, 4),
                           beam(FX_BEAM_KIND_BEAM, a, b, 1.0f, 1)};
  // The first ribbon takes 12 of the 20 vertices and leaves 8. The second needs 12 and fails. The
  // third would need only 6 and would fit, so a result of 1 shows that drawing stops at the first
  // beam that finds no room.
  EXPECT_EQ(draw(beams, 3), 1) << "the small third one is not drawn either";
  EXPECT_EQ(R_FxStandInCodeMesh(BUFFER).surfs.size(), 1u);
}

}  // namespace
