// Trail geometry through the draw passes over the renderer's code-mesh
// buffers: sections per living element, the section where an expired end
// reaches life 1, the 256-element cap, texture scrolling, the shared batch
// and the fade argument, path-following axes, and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/print.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_services.h"
#include "effects/fx_system.h"
#include "effects/fx_trail.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Builds trails by hand and checks the vertices, indices and surfaces that drawing them leaves
// behind. Most tests take the same path: makeEffect hangs a trail definition record on an effect,
// addTrail and addElem link trails and elements from the system's pools, and drawInto runs the
// draw into a locked buffer and returns what was recorded. The definition record is held by
// pointer from the fixture or a test's stack, so it has to outlive the draw. Two tests skip the
// draw and call the texture base and vertex emit functions directly. Elements are placed against a
// draw time of 500 ms, which SetUp sets and which has to be set again after a test restarts the
// system.
alignas(16) unsigned char g_materials[2][512];
Material* materialN(int32_t n) { return reinterpret_cast<Material*>(g_materials[n]); }
// A texture coordinate word packs two half floats: which 0 takes the low 16 bits, the coordinate
// along the trail, and which 1 the high 16 bits, the coordinate across the profile.
float halfAt(uint32_t word, int32_t which) { return HalfToFloat(static_cast<uint16_t>(word >> (16 * which))); }

std::vector<std::string> g_printed;
// Text on other channels is dropped, so a test that expects exactly one warning is not upset by
// unrelated prints.
void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}

// The trail definition record as the fast file lays it out.
struct TestTrailRecord {
  int32_t scrollTimeMsec;
  int32_t repeatDist;
  float rates[3];
  float fade[2];
  int32_t vertCount;
  const FxTrailProfileVertex* verts;
  int32_t indCount;
  int32_t pad44;
  const uint16_t* inds;
};
// The record reaches the drawer through a cast to FxElementMesh, so the compiler checks no field.
// With 8-byte pointers, verts starts at 4 + 4 + 12 + 8 + 4 = 32, and pad44 keeps inds on an 8-byte
// boundary at 48.
static_assert(sizeof(TestTrailRecord) == 56 && offsetof(TestTrailRecord, verts) == 32 &&
              offsetof(TestTrailRecord, inds) == 48);

// A flat ribbon: two vertices across the first axis, one pair.
const FxTrailProfileVertex kRibbon[2] = {{{-1, 0}, {0, 1}, 0, 0, {0, 1}}, {{1, 0}, {0, 1}, 0, 1, {0, 1}}};
const uint16_t kRibbonPair[2] = {0, 1};
// A square tube's four sides: four vertices, four pairs.
const FxTrailProfileVertex kTube[4] = {{{-1, -1}, {0, 1}, 0, 0, {0, 1}},
                                       {{1, -1}, {0, 1}, 0, 0.25f, {0, 1}},
                                       {{1, 1}, {0, 1}, 0, 0.5f, {0, 1}},
                                       {{-1, 1}, {0, 1}, 0, 0.75f, {0, 1}}};
// The last pair, 3 and 0, closes the tube. Vertices are shared between sides, so four sides need
// four vertices and not eight.
const uint16_t kTubePairs[8] = {0, 1, 1, 2, 2, 3, 3, 0};

class TrailGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    R_RegisterWarningDvars();
    R_FxStandInResetCodeMesh();
    R_ClearWarningTimes();
    g_printed.clear();
    Com_SetPrintSink(capture);
    FX_InitSystem(0);  // installs the trail drawer
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
    system->msecDraw = 500;
    // The repeat distance of 10 equals the spacing used by addRow, so element k of a row gets
    // texture coordinate k. The zero scroll time keeps the texture fixed to the trail.
    record = TestTrailRecord{0, 10, {0, 0, 0}, {FX_TRAIL_NO_FADE, FX_TRAIL_NO_FADE}, 2, kRibbon, 2, 0, kRibbonPair};
  }
  // The print sink goes first so that shutdown messages do not reach capture, and fxDvars is
  // emptied once the dvars are gone so that no test starts with the last one's values.
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    FX_ShutdownSystem(0);
    R_FxStandInResetCodeMesh();
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }
  // Every element definition gets the same record, the fixture's own when rec is null. Only the
  // pointer is stored, so a caller's record has to stay alive and in place until the effect is
  // drawn for the last time.
  FxEffect* makeEffect(FxTestDef& d, const TestTrailRecord* rec = nullptr) {
    FxEffect* effect = FxTest_MakeEffect(system, d, materialN(0), 0.0f);
    for (FxElemDef& e : d.elems) e.mesh = reinterpret_cast<FxElementMesh*>(const_cast<TestTrailRecord*>(rec ? rec : &record));
    return effect;
  }
  // The new trail goes to the head of the effect's list, so the trail added last is met first when
  // the list is walked.
  FxTrail* addTrail(FxEffect* effect, uint8_t defIndex = 0) {
    const uint32_t h = FX_AllocTrail(system);
    FxTrail* trail = FX_TrailFromHandle(system, h);
    trail->defIndex = defIndex;
    trail->nextTrailHandle = effect->firstTrailHandle;
    effect->firstTrailHandle = h;
    return trail;
  }
  // A trail element at p, spawned at msec, with axes left (0, 1, 0) and
  // up (0, 0, 1) unless told.
  void addElem(FxTrail* trail, const float* p, float distance, int32_t msec, const int8_t* basis = nullptr) {
    const uint32_t index = FX_PoolPop(&system->firstFreeTrailElem, system->trailElems, sizeof(FxTrailElem),
                                      FX_TRAIL_ELEM_LIMIT);
    // A fatal assertion returns from addElem alone; the calling test runs on with the element left
    // out.
    ASSERT_NE(index, FX_HANDLE_NONE);
    FxTrailElem& te = system->trailElems[index];
    std::memset(&te, 0, sizeof(te));
    std::memcpy(te.origin, p, sizeof(te.origin));
    te.distance = distance;
    te.msecBegin = msec;
    te.nextTrailElemHandle = FX_HANDLE_NONE;
    // Axis components are signed bytes with 127 standing for 1, so these six bytes are (0, 1, 0)
    // followed by (0, 0, 1).
    const int8_t stored[6] = {0, 127, 0, 0, 0, 127};
    std::memcpy(te.basis, basis ? basis : stored, 6);
    te.sequence = trail->sequence++;
    const uint32_t h = FX_TrailElemHandle(static_cast<int32_t>(index));
    // Elements join at the tail, so the list runs from oldest to newest as long as callers add
    // them in order of spawn time. Dividing a handle by 9 gives back its pool index.
    if (trail->lastTrailElemHandle != FX_HANDLE_NONE)
      system->trailElems[trail->lastTrailElemHandle / 9].nextTrailElemHandle = h;
    else
      trail->firstTrailElemHandle = h;
    trail->lastTrailElemHandle = h;
  }
  // Elements along +x, 10 units apart, spawned at the given times.
  void addRow(FxTrail* trail, const std::vector<int32_t>& msecs) {
    for (size_t i = 0; i < msecs.size(); ++i) {
      // Position and distance grow together, 10 per element, so a coordinate read from a vertex
      // can be checked against either one.
      const float p[3] = {100.0f + 10.0f * float(i), 0, 0};
      addElem(trail, p, 10.0f * float(i), msecs[i]);
    }
  }
  // The record is fetched after the unlock, once the draw has finished with the buffer. A test
  // that draws twice into the same buffer resets the code mesh in between, so that its counts
  // cover one draw.
  RFxCodeMeshRecord drawInto(int32_t bufferIndex) {
    CodeMeshBuffer* buffer = nullptr;
    EXPECT_TRUE(R_LockCodeMeshBuffer(1, bufferIndex, &buffer));
    FX_DrawSystemToCodeMesh(buffer, system, system->msecDraw);
    R_UnlockCodeMeshBuffer(buffer);
    return R_FxStandInCodeMesh(bufferIndex);
  }
  // The number i is a place in the surface's index list, not a vertex number. For a ribbon, places
  // 0 and 1 are the two sides of the first section and place 2 is the first side of the second.
  GfxCodeMeshVertex vertexOf(const CodeMeshDrawSurf& s, int32_t i) {
    return R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, s.vertexBase + s.firstIndex[i]);
  }
  FxSystem* system = nullptr;
  TestTrailRecord record{};
};

TEST_F(TrailGeometry, SectionsBecomeAStripJoinedByTheProfilePairs) {
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  FxEffect* effect = makeEffect(d);
  addRow(addTrail(effect), {0, 100, 200});
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(mesh.vertexCount, 6) << "two vertices per section";
  // Two gaps between three sections, one profile pair and six indices for each pair in each gap: 2
  // * 1 * 6 = 12.
  EXPECT_EQ(mesh.indexCount, 12);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  const CodeMeshDrawSurf& s = mesh.surfs[0];
  EXPECT_EQ(s.material, materialN(0));
  EXPECT_STREQ(s.name, "draw_test");
  EXPECT_EQ(s.argCount, 0);
  const uint16_t a = s.firstIndex[0];
  // Section k owns vertices a + 2k and a + 2k + 1. Each gap is two triangles, (0, 1, 2) and (2, 3,
  // 1) counted from its older section, and the second gap repeats them two vertices further on.
  const uint16_t want[12] = {a,        uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 2), uint16_t(a + 3), uint16_t(a + 1),
                             uint16_t(a + 2), uint16_t(a + 3), uint16_t(a + 4), uint16_t(a + 4), uint16_t(a + 5),
                             uint16_t(a + 3)};
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(s.firstIndex[i], want[i]) << i;
  for (int32_t k = 0; k < 3; ++k) {
    const GfxCodeMeshVertex left = R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, s.vertexBase + a + 2 * k);
    const GfxCodeMeshVertex right = R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, s.vertexBase + a + 2 * k + 1);
    EXPECT_FLOAT_EQ(left.xyzw[0], 100.0f + 10.0f * float(k));
    // Profile x runs along the first axis (left, +y), scaled by the width.
    EXPECT_FLOAT_EQ(left.xyzw[1], -1.0f);
    EXPECT_FLOAT_EQ(right.xyzw[1], 1.0f);
    EXPECT_FLOAT_EQ(halfAt(left.texCoord, 0), float(k)) << "distance / repeat";
    EXPECT_FLOAT_EQ(halfAt(right.texCoord, 1), 1.0f);
    EXPECT_EQ(left.tangent, FX_TRAIL_TANGENT_WORD);
  }
}

TEST_F(TrailGeometry, OneDrawableElementWritesItsSectionButNoTriangles) {
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  FxEffect* effect = makeEffect(d);
  addRow(addTrail(effect), {100, 600});  // the second starts after the draw time
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  // The element at 100 is alive and gives its two vertices, but a triangle needs a second section
  // and the element at 600 has not begun at 500.
  EXPECT_EQ(mesh.vertexCount, 2);
  EXPECT_EQ(mesh.indexCount, 0);
  EXPECT_TRUE(mesh.surfs.empty());
}

TEST_F(TrailGeometry, AnExpiredEndStopsWhereLifeReachesOne) {
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  FxEffect* effect = makeEffect(d);
  // Life 1000 at draw time 500: n = 1.3, 1.2 (expired), 0.4, 0.2.
  addRow(addTrail(effect), {-800, -700, 100, 300});
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  // The element at x 100 adds nothing because its newer neighbour has expired too. Life 1 is
  // crossed between x 110 and x 120, so the sections stand at 112.5, 120 and 130.
  EXPECT_EQ(mesh.vertexCount, 6) << "the end section, then two living ones";
  EXPECT_EQ(mesh.indexCount, 12);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  const GfxCodeMeshVertex end = vertexOf(mesh.surfs[0], 0);
  // f = (1 - 1.2) / (0.4 - 1.2) = 0.25 of the way from x 110 to x 120.
  EXPECT_NEAR(end.xyzw[0], 112.5f, 1e-3f);
  // Distance is interpolated by the same fraction as position: 10 + 0.25 * 10 = 12.5, and divided
  // by the repeat of 10 that is 1.25.
  EXPECT_NEAR(halfAt(end.texCoord, 0), 1.25f, 1e-3f);
  const GfxCodeMeshVertex own = vertexOf(mesh.surfs[0], 2);
  EXPECT_FLOAT_EQ(own.xyzw[0], 120.0f);
}

TEST_F(TrailGeometry, ATrailOf300ElementsDrawsIts256OldestAndWarns) {
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  FxEffect* effect = makeEffect(d);
  FxTrail* trail = addTrail(effect);
  // All 300 spawn at 0 and are alive at 500, so the cap alone decides how many are drawn. With one
  // unit between them, the x of a vertex tells which element it came from.
  for (int32_t i = 0; i < 300; ++i) {
    const float p[3] = {100.0f + float(i), 0, 0};
    addElem(trail, p, float(i), 0);
  }
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(mesh.vertexCount, 2 * FX_TRAIL_ELEMS_MAX_PER_TRAIL);
  EXPECT_EQ(mesh.indexCount, 6 * (FX_TRAIL_ELEMS_MAX_PER_TRAIL - 1));
  ASSERT_EQ(mesh.surfs.size(), 1u);
  // The list has 6 * 255 = 1530 indices, so this reads place 1528, the fifth of the last six,
  // which names the second vertex of the final section.
  const GfxCodeMeshVertex last = vertexOf(mesh.surfs[0], 6 * (FX_TRAIL_ELEMS_MAX_PER_TRAIL - 1) - 2);
  EXPECT_FLOAT_EQ(last.xyzw[0], 100.0f + 255.0f) << "the oldest 256";
  ASSERT_EQ(g_printed.size(), 1u);
  // The warning gives the trail's full length, not the number drawn.
  EXPECT_NE(g_printed[0].find("exceeded (300 trail elements)"), std::string::npos) << g_printed[0];
}

TEST_F(TrailGeometry, ScrollPeriodsMoveTheTextureOneRepeatPerPeriodEitherWay) {
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  FxDrawState ds{};
  ds.elemDef = &d.elems[0];
  struct Case {
    int32_t period;
    int32_t msecDraw;
    float firstDistance;
    float base;
  };
  // Whole repeats in the first distance are taken off: 25 / 10 removes 2. A positive period then
  // subtracts the fraction of the period gone by, so 1750 of 1000 gives -2 - 0.75 = -2.75. A
  // negative period adds 1 plus that fraction, giving -2 + 1 + 0.75 = -0.25. Whole periods drop
  // out.
  const Case cases[] = {
      {0, 250, 0.0f, 0.0f},       {0, 750, 25.0f, -2.0f},   // fixed to the trail
      {1000, 250, 0.0f, -0.25f},  {1000, 1750, 25.0f, -2.75f},
      {-1000, 250, 0.0f, 1.25f},  {-1000, 1750, 25.0f, -0.25f},
  };
  for (const Case& c : cases) {
    TestTrailRecord rec = record;
    rec.scrollTimeMsec = c.period;
    d.elems[0].mesh = reinterpret_cast<FxElementMesh*>(&rec);
    ds.msecDraw = c.msecDraw;
    EXPECT_FLOAT_EQ(FX_GetTrailTexCoordBase(&ds, c.firstDistance), c.base) << c.period << " at " << c.msecDraw;
  }
}

TEST_F(TrailGeometry, WithoutAFadeTrailsShareTheBatchAndWithOneEachIsItsOwnSurface) {
  struct Case {
    float fade[2];
    size_t surfaces;
  };
  // One end with a fade is enough to give each trail its own surface, as the middle case shows.
  const Case cases[] = {{{FX_TRAIL_NO_FADE, FX_TRAIL_NO_FADE}, 1}, {{0.5f, FX_TRAIL_NO_FADE}, 2}, {{0.25f, 0.75f}, 2}};
  for (const Case& c : cases) {
    TestTrailRecord rec = record;
    rec.fade[0] = c.fade[0];
    rec.fade[1] = c.fade[1];
    FxTestDef d({FX_ELEM_TYPE_TRAIL});
    FxEffect* effect = makeEffect(d, &rec);
    addRow(addTrail(effect), {0, 100});
    addRow(addTrail(effect), {200, 300, 400});
    R_FxStandInResetCodeMesh();
    const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
    ASSERT_EQ(mesh.surfs.size(), c.surfaces) << c.fade[0];
    // Two sections give 6 indices and three give 12, so the total is 18 however the surfaces are
    // split.
    EXPECT_EQ(mesh.indexCount, 18);
    if (c.surfaces == 2) {
      for (const CodeMeshDrawSurf& s : mesh.surfs) {
        ASSERT_EQ(s.argCount, 1);
        float arg[4];
        CodeMeshBuffer* buffer = nullptr;
        // The buffer is locked again only to read the argument, so the check relies on the drawn
        // contents outliving a second lock.
        ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
        std::memcpy(arg, R_GetCodeMeshArg(buffer, s.firstArg), sizeof(arg));
        R_UnlockCodeMeshBuffer(buffer);
        EXPECT_GT(arg[0], arg[1]) << "the newest section's s, then the oldest's";
        EXPECT_EQ(arg[2], c.fade[0]);
        EXPECT_EQ(arg[3], c.fade[1]);
      }
    }
    // The effect points at d and rec, which end with this pass of the loop, so the system is shut
    // down while both still exist. The fresh system then needs its camera and draw time again.
    FX_ShutdownSystem(0);
    FX_InitSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->msecDraw = 500;
  }
}

TEST_F(TrailGeometry, PathAxesFollowAHorizontalPathAndAVerticalPathKeepsTheStoredAxes) {
  const int8_t stored[6] = {127, 0, 0, 0, 127, 0};  // x, then y
  struct Case {
    float step[3];
    float across[3];  // where the profile's x axis points
  };
  // On a level path the profile's x axis is the path direction crossed with world up: +x gives -y,
  // and +y gives +x. A vertical path makes that product zero, so the stored x axis stands. The
  // second row's answer equals the stored axis, so it is the first row that proves the path is
  // followed.
  const Case cases[] = {{{10, 0, 0}, {0, -1, 0}}, {{0, 10, 0}, {1, 0, 0}}, {{0, 0, 10}, {1, 0, 0}}};
  for (const Case& c : cases) {
    FxTestDef d({FX_ELEM_TYPE_TRAIL});
    d.elems[0].flags |= FX_ELEM_TRAIL_AXES_FOLLOW_PATH;
    FxEffect* effect = makeEffect(d);
    FxTrail* trail = addTrail(effect);
    for (int32_t i = 0; i < 3; ++i) {
      const float p[3] = {100 + c.step[0] * float(i), c.step[1] * float(i), c.step[2] * float(i)};
      addElem(trail, p, 10.0f * float(i), 100 * i, stored);
    }
    R_FxStandInResetCodeMesh();
    const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
    ASSERT_EQ(mesh.surfs.size(), 1u);
    for (int32_t k = 0; k < 3; ++k) {
      const GfxCodeMeshVertex left = vertexOf(mesh.surfs[0], 0);
      const GfxCodeMeshVertex right = vertexOf(mesh.surfs[0], 1);
      // The profile runs from -1 to 1, so the difference between the two sides is twice the unit
      // axis.
      EXPECT_NEAR((right.xyzw[k] - left.xyzw[k]) / 2.0f, c.across[k], 1e-3f) << c.step[0] << c.step[1] << c.step[2];
    }
    FX_ShutdownSystem(0);
    FX_InitSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->msecDraw = 500;
  }
}

TEST_F(TrailGeometry, EachProfilePairJoinsTwoTrianglesSoATubeTakesTwelveIndicesPerPairOfPairs) {
  TestTrailRecord rec = record;
  rec.vertCount = 4;
  rec.verts = kTube;
  rec.indCount = 8;
  rec.inds = kTubePairs;
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  FxEffect* effect = makeEffect(d, &rec);
  addRow(addTrail(effect), {0, 100, 200});
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  // Three sections of four vertices each.
  EXPECT_EQ(mesh.vertexCount, 12);
  // Four pairs, six indices each, between each of the two pairs of sections:
  // every reserved index is written.
  EXPECT_EQ(mesh.indexCount, 48);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  EXPECT_EQ(mesh.surfs[0].indexCount, 48u);
  // The first pair starts at profile vertex 0 of the oldest section, so this is the lowest vertex
  // number and every other index lies within the 12 that follow from it.
  const uint16_t a = mesh.surfs[0].firstIndex[0];
  for (int32_t i = 0; i < 48; ++i) {
    EXPECT_GE(mesh.surfs[0].firstIndex[i], a);
    EXPECT_LT(mesh.surfs[0].firstIndex[i], a + 12);
  }
}

TEST_F(TrailGeometry, NoRoomForIndicesKeepsTheVerticesAndDrawsNothingNoRoomForVerticesSkipsIt) {
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  FxEffect* effect = makeEffect(d);
  addRow(addTrail(effect), {0, 100, 200});
  // Room for 6 indices is half of the 12 that three sections need. The strip is dropped whole and
  // not cut to the one gap that would fit.
  R_FxStandInSetCodeMeshLimits(R_CODE_MESH_TRANSLUCENT, -1, -1, 6, -1);
  RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(mesh.vertexCount, 6);
  EXPECT_EQ(mesh.indexCount, 0);
  EXPECT_TRUE(mesh.surfs.empty());
  R_FxStandInResetCodeMesh();
  // Five vertices would hold two full sections, yet the trail needs six and so writes none.
  R_FxStandInSetCodeMeshLimits(R_CODE_MESH_TRANSLUCENT, -1, 5, -1, -1);
  mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(mesh.vertexCount, 0);
  EXPECT_TRUE(mesh.surfs.empty());
}

TEST_F(TrailGeometry, AProfileNamingAMissingVertexIsNotDrawn) {
  // With two profile vertices the valid numbers are 0 and 1, so 2 is the first one out of range.
  const uint16_t bad[2] = {0, 2};
  TestTrailRecord rec = record;
  rec.inds = bad;
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  FxEffect* effect = makeEffect(d, &rec);
  addRow(addTrail(effect), {0, 100});
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  // Unlike a shortage of indices, a bad profile leaves no vertices behind either.
  EXPECT_EQ(mesh.vertexCount, 0);
  EXPECT_TRUE(mesh.surfs.empty());
}

TEST_F(TrailGeometry, EmissiveTrailsDrawOnlyInTheEmissiveBuffer) {
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  d.def.flags |= FX_DEF_EMISSIVE;
  d.elems[0].flags2 |= FX_ELEM2_EMISSIVE_A;
  FxEffect* effect = makeEffect(d);
  addRow(addTrail(effect), {0, 100});
  // The first draw has to leave its buffer empty; the second goes to another buffer, so no reset
  // is needed between them.
  EXPECT_EQ(drawInto(R_CODE_MESH_TRANSLUCENT).vertexCount, 0);
  EXPECT_EQ(drawInto(R_CODE_MESH_EMISSIVE).vertexCount, 4);
}

TEST_F(TrailGeometry, DirectionalLightRaisesTheLitSideAndTheViewAlongTheTrailRaisesItToFull) {
  // Zeroed structs leave the segment with no colour but its alpha, so any red in the result comes
  // from the directional light or the view raise.
  FxTrailDefView view{};
  view.vertCount = 2;
  view.verts = kRibbon;
  FxTrailSegment seg{};
  seg.axis[0][1] = 1.0f;  // left
  seg.axis[1][2] = 1.0f;  // up
  seg.width = seg.height = 1.0f;
  seg.color[3] = 1.0f;
  seg.hasDirLight = true;
  seg.dirColor[0] = 1.0f;
  seg.lightDir[2] = -1.0f;  // the light normal (profile y) is -up: facing the light
  seg.lightWrap = 0.0f;
  seg.viewThreshold = -1.0f;
  seg.pathDir[0] = 1.0f;
  GfxCodeMeshVertex v[2];
  // The segment sits at the origin and its path runs along +x, so a camera on the -x axis looks
  // straight down the trail.
  const float camera[3] = {-100, 0, 0};
  FX_EmitTrailSegmentVerts(&view, &seg, v, camera);
  EXPECT_FLOAT_EQ(v[0].color[0], 1.0f) << "lit fully from its side";
  seg.lightDir[2] = 1.0f;
  FX_EmitTrailSegmentVerts(&view, &seg, v, camera);
  EXPECT_FLOAT_EQ(v[0].color[0], 0.0f) << "facing away, no raise below a negative threshold";
  // The light still faces away, so the full red here can come only from the view: 1 is above the
  // threshold of 0.5.
  seg.viewThreshold = 0.5f;  // looking straight along the trail: v = 1
  FX_EmitTrailSegmentVerts(&view, &seg, v, camera);
  EXPECT_FLOAT_EQ(v[0].color[0], 1.0f);
}

}  // namespace

// Sections reuse the previous section's rotated axes and packed normals
// only while its stored basis is the same: a trail whose bases change and
// change back gets each section's own axes, exactly.
TEST_F(TrailGeometry, EachSectionTakesTheAxesOfItsOwnStoredBasis) {
  const int8_t a[6] = {0, 127, 0, 0, 0, 127};  // across +y, up +z
  const int8_t b[6] = {127, 0, 0, 0, 127, 0};  // across +x, up +y
  // The order covers a repeat (a, a), a change to b, a return to a and another change, so axes
  // kept from a section other than the previous one would show up as a wrong direction.
  const int8_t* bases[5] = {a, a, b, a, b};
  const float across[2][3] = {{0, 1, 0}, {1, 0, 0}};
  const float normal[2][3] = {{0, 0, -1}, {0, -1, 0}};  // the profile's normal (0, 1): minus up
  FxTestDef d({FX_ELEM_TYPE_TRAIL});
  FxEffect* effect = makeEffect(d);
  FxTrail* trail = addTrail(effect);
  for (int32_t i = 0; i < 5; ++i) {
    const float p[3] = {100.0f + 10.0f * float(i), 0, 0};
    addElem(trail, p, 10.0f * float(i), 50 * i, bases[i]);
  }
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(mesh.vertexCount, 10);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  const CodeMeshDrawSurf& s = mesh.surfs[0];
  const uint16_t first = s.firstIndex[0];
  for (int32_t k = 0; k < 5; ++k) {
    // This compares pointers, not bytes, which works because each entry of bases is one of the two
    // arrays themselves.
    const int32_t w = bases[k] == a ? 0 : 1;
    const GfxCodeMeshVertex left = R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, s.vertexBase + first + 2 * k);
    const GfxCodeMeshVertex right = R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, s.vertexBase + first + 2 * k + 1);
    for (int32_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ((right.xyzw[c] - left.xyzw[c]) / 2.0f, across[w][c]) << k;
    // The normal is compared in packed form, so it has to match bit for bit and not within a
    // tolerance.
    EXPECT_EQ(left.normal, FX_PackCodeMeshUnitVec(normal[w])) << k;
    EXPECT_EQ(right.normal, left.normal) << k;
    EXPECT_FLOAT_EQ(halfAt(right.texCoord, 1), 1.0f) << k;
  }
}
