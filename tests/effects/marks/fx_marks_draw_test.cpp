// Impact-mark drawing into the frame's mapped mark buffer (on the
// recording device): runs of one context
// make one surface, indices go out as whole words, the vertex cache is
// copied and only recoloured, fades, the frame's vertex limit and marks on
// hidden bones.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/fx_dvars.h"
#include "effects/fx_frame.h"
#include "effects/marks/fx_marks.h"
#include "effects/marks/fx_marks_draw.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"
#include "support/effects/fx_test_services.h"

namespace {

// These tests put impact marks into the pool, run a draw pass, then read back what the pass wrote:
// vertices, indices and surfaces in the frame's mesh, and lastDrawTime in the pool's records.
// MarkDraw supplies add, which makes a mark and finds its record, and drawWorld, which draws the
// world marks into an emptied frame; markFrame collects the output. EntityMarkDraw adds fake model
// and bone hooks for marks that follow an entity. The pool, the mesh and the hooks are shared
// state, so the fixture resets them around each test.
alignas(8) uint8_t g_materialBytes[2][64];
// Two materials told apart by address only: both byte blocks are zero.
const Material* const MAT_A = reinterpret_cast<const Material*>(g_materialBytes[0]);
const Material* const MAT_B = reinterpret_cast<const Material*>(g_materialBytes[1]);
const float AXIS_S[3] = {0.0f, 1.0f, 0.0f};
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Fields not set here stay 0, modelFlags among them, so a mark counts as a view-model mark only
// where a test sets that flag itself.
FxMarkContext context(uint8_t kind, uint16_t owner = 0, uint32_t lighting = 0, uint8_t bone = 0) {
  FxMarkContext c{};
  c.kind = kind;
  c.owner = owner;
  c.boneIndex = bone;
  c.lightingHandle = lighting;
  return c;
}

// What the frame's mark buffer and lists hold so far.
struct MarkFrame {
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  const uint8_t* vertices = nullptr;
  const uint16_t* indices = nullptr;
  uint32_t surfCount[R_MARK_LISTS] = {};
  const GfxMarkSurface* surfs[R_MARK_LISTS] = {};
};
GfxDynamicMesh* markMesh() { return R_GetRecordMeshForWrite(R_GetCommandListIndex(), R_MARK_MESH_SLOT); }
MarkFrame markFrame() {
  MarkFrame f;
  const GfxDynamicMesh* mesh = markMesh();
  // The buffer counts used bytes, so dividing by the vertex size gives vertices: three vertices
  // are 3 * R_MARK_VERT_BYTES used bytes.
  f.vertexCount = mesh->vertexBuffer.used / R_MARK_VERT_BYTES;
  f.indexCount = mesh->usedIndices;
  f.vertices = mesh->vertexWrite;
  f.indices = mesh->indexWrite;
  for (int32_t list = 0; list < R_MARK_LISTS; ++list) f.surfs[list] = R_GetMarkSurfaces(list, &f.surfCount[list]);
  return f;
}
void resetMarkFrame() { R_ResetFrameMarks(R_GetCommandListIndex()); }
// The object value is an 18-bit field (mask 0x3FFFF, at most 262143) within the packed word. The
// tests find in it the mark's lighting handle, or the value a draw call passed to replace it.
uint32_t objectValueOf(const GfxMarkSurface& surf) {
  return uint32_t(surf.packed >> R_MARK_PACKED_OBJECT_SHIFT) & 0x3FFFFu;
}

// The services and the device live for the whole suite; the pool, the frame's marks and the hooks
// are renewed for each test.
class MarkDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FxTest_StartServices();
    TestStartRenderDevice();
  }
  static void TearDownTestSuite() {
    TestStopRenderDevice();
    Dvar_Shutdown();
  }
  void SetUp() override {
    Dvar_SetInt(fxDvars.fx_marks_nearlimit, 0);
    FX_InitMarksSystem(0);
    s = FX_GetMarksSystem(0);
    resetMarkFrame();
    R_ClearWarningTimes();
  }
  // Hooks outlive a test, so both sets are cleared here; otherwise the next test would still run
  // with the fakes. R_EndMarkMeshes covers a test whose ASSERT returned between beginning and
  // ending its meshes.
  void TearDown() override {
    FX_SetMarksDrawHooks(nullptr);
    FX_SetMarksClientHooks(nullptr);
    R_EndMarkMeshes();
    resetMarkFrame();
  }
  // A strip of tris triangles over tris + 2 points in the y-z plane.
  uint32_t add(const float* origin, const FxMarkContext& c, uint32_t tris = 1, const Material* material = MAT_A,
               uint8_t fadeIn = 0, uint8_t fadeOut = 0) {
    std::vector<FxMarkPoint> points(tris + 2);
    // Seven points to a row: y grows by i % 7 and z by i / 7. Point 8 lies at y + 1, z + 1.
    for (uint32_t i = 0; i < points.size(); ++i)
      points[i] = FxMarkPoint{{origin[0], origin[1] + float(i % 7), origin[2] + float(i / 7)}, {7, 9}, {1, 0, 0}};
    std::vector<FxMarkTri> t(tris);
    // Triangle i uses points i, i + 1 and i + 2, so each further triangle needs just one more
    // point.
    for (uint32_t i = 0; i < tris; ++i) {
      t[i] = FxMarkTri{};
      t[i].indices[0] = uint16_t(i), t[i].indices[1] = uint16_t(i + 1), t[i].indices[2] = uint16_t(i + 2);
      t[i].context = c;
    }
    // The count must rise by exactly one: a mark that pushed an older one out of the pool would
    // leave it unchanged and fail here.
    const uint32_t before = s->allocedMarkCount;
    FX_AllocAndLinkMark(0, tris, uint32_t(points.size()), material, fadeIn, fadeOut, 0, t.data(), points.data(),
                        origin, 8.0f, AXIS_S, WHITE, 0);
    EXPECT_EQ(s->allocedMarkCount, before + 1);
    // the record just taken: the one whose createTime is newest and used
    for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i)
      if (s->marks[i].lastDrawTime != -1 && s->marks[i].origin[0] == origin[0] && s->marks[i].origin[1] == origin[1] &&
          s->marks[i].origin[2] == origin[2] && s->marks[i].triCount == tris && s->marks[i].material == material &&
          std::memcmp(&s->marks[i].context, &c, sizeof(c)) == 0)
        last = i;
    // The record is recognised by its origin, triangle count, material and context, and the
    // highest matching slot wins. A test that needs the index of each mark must therefore make its
    // marks differ in one of these, such as the bone or a tiny step in z.
    return last;
  }
  // Emptying the frame first means the newest draw's vertices start at the front of the buffer,
  // where the tests read them. Don't use this where earlier vertices of the frame must stay
  // counted.
  void drawWorld() {
    resetMarkFrame();
    FX_GenerateWorldMarkVerts(nullptr);
  }
  FxMarksSystem* s = nullptr;
  uint32_t last = FX_MARK_NONE;
};

// The last limit works out to 1536 * 4 * 4 = 24576 vertices, the number the test of the mark that
// does not fit counts on.
TEST_F(MarkDraw, TheWarningNumbersNameTheMarkLimits) {
  EXPECT_STREQ(R_GetWarningFormat(R_WARN_MARK_SURFS),
               "GFX_MARK_SURF_LIMIT((1536 * 4)) exceeded - not drawing mark mesh\n");
  EXPECT_STREQ(R_GetWarningFormat(R_WARN_MARK_INDICES), "GFX_MARK_SURF_INDEX_LIMIT(((1536 * 4) * 6)) exceeded\n");
  EXPECT_STREQ(R_GetWarningFormat(R_WARN_MARK_VERTS), "GFX_MARK_SURF_VERT_LIMIT(((1536 * 4) * 4)) exceeded\n");
}

// Only neighbours in the list are joined. Lighting 1, 2, 1, 2 gives four surfaces although there
// are just two different contexts, while 1, 1, 2, 2 gives two.
TEST_F(MarkDraw, RunsOfOneContextMakeOneSurfaceEach) {
  struct Case {
    const char* what;
    std::vector<uint32_t> lighting;  // one mark each, in list order
    uint32_t surfaces;
  };
  const std::vector<Case> cases = {
      {"alternating", {1, 2, 1, 2}, 4},
      {"paired", {1, 1, 2, 2}, 2},
      {"one context", {5, 5, 5}, 1},
  };
  for (const Case& c : cases) {
    // A fresh pool for each case, or the marks of the case before would be drawn and counted too.
    FX_InitMarksSystem(0);
    // All at one spot: each overlaps the last, so the list keeps their order.
    const float at[3] = {0, 0, 0};
    for (uint32_t l : c.lighting) add(at, context(FX_MARK_WORLD, 0, l));
    drawWorld();
    const MarkFrame f = markFrame();
    EXPECT_EQ(f.surfCount[R_MARKS_WORLD], c.surfaces) << c.what;
    uint32_t tris = 0;
    for (uint32_t i = 0; i < f.surfCount[R_MARKS_WORLD]; ++i) {
      tris += f.surfs[R_MARKS_WORLD][i].triCount;
      const uint32_t lighting = objectValueOf(f.surfs[R_MARKS_WORLD][i]);
      // Surface i belongs to mark i only when no marks were joined; in the joined cases the two
      // lists have different lengths.
      if (c.surfaces == c.lighting.size()) {
        EXPECT_EQ(lighting, c.lighting[i]) << c.what;
      }
    }
    EXPECT_EQ(tris, c.lighting.size()) << c.what;
  }
  // One context, two materials: a surface draws with one material only.
  FX_InitMarksSystem(0);
  const float at[3] = {0, 0, 0};
  add(at, context(FX_MARK_WORLD, 0, 5), 1, MAT_A);
  add(at, context(FX_MARK_WORLD, 0, 5), 1, MAT_B);
  drawWorld();
  const MarkFrame f = markFrame();
  ASSERT_EQ(f.surfCount[R_MARKS_WORLD], 2u);
  EXPECT_EQ(objectValueOf(f.surfs[R_MARKS_WORLD][0]), 5u);
  EXPECT_EQ(objectValueOf(f.surfs[R_MARKS_WORLD][1]), 5u);
  EXPECT_EQ(f.surfs[R_MARKS_WORLD][0].triCount, 1u);
  EXPECT_EQ(f.surfs[R_MARKS_WORLD][1].triCount, 1u);
  // firstIndex is a pointer, and one triangle takes 3 indices. The second surface follows
  // directly, with no filler between them even though the first has an odd count.
  EXPECT_EQ(f.surfs[R_MARKS_WORLD][1].firstIndex, f.surfs[R_MARKS_WORLD][0].firstIndex + 3) << "split at MAT_B";
}

TEST_F(MarkDraw, IndicesAreWrittenInWholeWordsAndAnOddCountEndsWithZero) {
  const float a[3] = {0, 0, 0};
  const float b[3] = {0, 0, 1};  // overlaps a: drawn after it
  add(a, context(FX_MARK_WORLD), 1);
  add(b, context(FX_MARK_WORLD), 2);
  drawWorld();
  const MarkFrame f = markFrame();
  // 3 + 6 indices: 10 slots, the last a 0.
  ASSERT_EQ(f.indexCount, 10u);
  // The second mark's indices are shifted by the 3 vertices before it: its triangles 0 1 2 and 1 2
  // 3 become 3 4 5 and 4 5 6.
  ASSERT_EQ(f.vertexCount, 3u + 4u);
  const std::vector<uint16_t> indices(f.indices, f.indices + 10);
  EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 4, 5, 6, 0}));
  ASSERT_EQ(f.surfCount[R_MARKS_WORLD], 1u);
  EXPECT_EQ(f.surfs[R_MARKS_WORLD][0].firstIndex, f.indices);
  // The closing 0 belongs to no triangle: 1 + 2 triangles use 9 of the 10 slots.
  EXPECT_EQ(f.surfs[R_MARKS_WORLD][0].triCount, 3u);
}

TEST_F(MarkDraw, WorldVerticesAreBuiltOnceIntoTheCacheThenCopiedAndOnlyRecoloured) {
  const float at[3] = {0, 0, 0};
  const uint32_t m = add(at, context(FX_MARK_WORLD), 1, MAT_A, 2, 4);
  // A new mark has its cache range reserved but not yet written; the flag in the handle says so
  // until the first draw clears it.
  EXPECT_NE(s->marks[m].vertexRangeHandle & FX_MARK_VERTS_UNFILLED, 0u);
  FX_BeginMarksFrame(0, 125);  // age 125 (made at frame time 1): alpha 255 / 2
  drawWorld();
  EXPECT_EQ(s->marks[m].vertexRangeHandle & FX_MARK_VERTS_UNFILLED, 0u) << "filled";
  // The frame time is one more than the number given to FX_BeginMarksFrame: 125 becomes 126 here,
  // as 499 becomes 500 in the hidden bone test.
  EXPECT_EQ(s->marks[m].lastDrawTime, 126);
  FxMarkLitVertex v;
  std::memcpy(&v, markFrame().vertices, sizeof(v));
  EXPECT_EQ(v.w, -1.0f);
  EXPECT_EQ(v.aux[0], 7u);
  EXPECT_EQ(v.color >> 24, 127u);
  EXPECT_FLOAT_EQ(v.st[0], 0.5f) << "the point at the mark's origin";
  EXPECT_EQ(v.normal, FX_PackMarkVector(std::array<float, 3>{1, 0, 0}.data()));
  // Spoil the cached position: a copy from the cache shows it, a rebuild
  // would not.
  FxMarkVertexCache* cache = FX_GetMarkVertexCache(0);
  // With the unfilled flag cleared by the draw above, the handle is the plain unit number counted
  // from 1, hence the - 1. While the flag is set it can't be used as an index like this.
  uint8_t* cached = cache->units[(s->marks[m].vertexRangeHandle) - 1];
  const float spoiled = 1234.0f;
  std::memcpy(cached, &spoiled, sizeof(spoiled));
  FX_BeginMarksFrame(0, 250);  // age 250: faded in
  drawWorld();
  std::memcpy(&v, markFrame().vertices, sizeof(v));
  EXPECT_EQ(v.xyz[0], spoiled);
  EXPECT_EQ(v.color >> 24, 255u) << "the colour rewritten in the cache";
}

TEST_F(MarkDraw, FadesInOverFadeInTimeAndOutOverFadeOutTime) {
  FxMark m{};
  for (float& c : m.color) c = 1.0f;
  m.createTime = 1000;
  m.fadeInTime = 2;
  m.fadeOutTime = 4;
  struct Case {
    int32_t age;
    uint32_t linear, quadratic;
  };
  // Fade times count in steps of 125 ms: 2 fades in over 250, and 4 then fades out over the next
  // 500. At age 625 a quarter is left, so alpha is 255 / 4 = 63, or 255 / 16 = 15 when quadratic.
  // The quadratic flag leaves the fade-in alone: age 125 gives 127 both ways.
  for (const Case c : {Case{0, 0, 0}, Case{125, 127, 127}, Case{250, 255, 255}, Case{500, 127, 63},
                       Case{625, 63, 15}, Case{750, 0, 0}, Case{5000, 0, 0}}) {
    m.fadeFlags = 0;
    EXPECT_EQ(FX_MarkFadedColor(&m, uint32_t(1000 + c.age)) >> 24, c.linear) << "age " << c.age;
    m.fadeFlags = FX_MARK_FADE_QUADRATIC;
    EXPECT_EQ(FX_MarkFadedColor(&m, uint32_t(1000 + c.age)) >> 24, c.quadratic) << "age " << c.age;
  }
  m.fadeOutTime = 0;
  EXPECT_EQ(FX_MarkFadedColor(&m, 100000) >> 24, 255u) << "never fades out";
}

TEST_F(MarkDraw, TheMarkThatDoesNotFitIsDeletedAndTheRestOfItsListWaits) {
  // Marks of 2000 points each, after an earlier pass of the frame took
  // 20000 of the 24576 vertices: two fit, the third does not.
  const uint32_t tris = 1998;
  std::vector<uint32_t> marks;
  for (int i = 0; i < 5; ++i) {
    const float at[3] = {0, 0, float(i) * 0.001f};  // one spot: list order is creation order
    // The lighting handle differs per mark, so no two marks share a surface and the surface count
    // below equals the marks drawn.
    marks.push_back(add(at, context(FX_MARK_WORLD, 0, uint32_t(i)), tris));
  }
  FX_BeginMarksFrame(0, 99);
  resetMarkFrame();
  ASSERT_TRUE(R_BeginMarkMeshes());
  uint16_t base;
  uint16_t* indices;
  // This takes 20000 vertices and no indices. Two marks bring the total to 24000; a third would
  // need 26000, over 24576. The draw below is called directly because drawWorld would reset the
  // frame and lose this reservation.
  ASSERT_TRUE(R_ReserveMarkVertsAndIndices(20000, &base, 0, &indices));
  R_EndMarkMeshes();
  FX_GenerateWorldMarkVerts(nullptr);
  const MarkFrame f = markFrame();
  EXPECT_EQ(f.vertexCount, 24000u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(s->marks[marks[i]].lastDrawTime, 100) << i;
  // A lastDrawTime of -1 means a free record, and 0 a live mark that has not been drawn yet. The
  // pass stops at the mark that fails, so the two after it stay alive at 0.
  EXPECT_EQ(s->marks[marks[2]].lastDrawTime, -1) << "deleted";
  for (int i = 3; i < 5; ++i) EXPECT_EQ(s->marks[marks[i]].lastDrawTime, 0) << "not drawn this frame";
  EXPECT_EQ(f.surfCount[R_MARKS_WORLD], 2u);
  // 11988 indices: an even count, so no closing 0 is added.
  EXPECT_EQ(f.indexCount, 2u * 3u * tris);
}

// ---- entity marks ----

struct FakeObj {
  std::vector<const XModel*> models;
};
// A made-up address used only as an identity. The fake hooks ignore the model they are given, and
// nothing may read through it.
const XModel* const BODY = reinterpret_cast<const XModel*>(0x100);

class EntityMarkDraw : public MarkDraw {
 protected:
  void SetUp() override {
    MarkDraw::SetUp();
    obj.models = {BODY};
    FxMarksClientHooks client{};
    client.dobjModelCount = [](const DObj* o) { return uint32_t(reinterpret_cast<const FakeObj*>(o)->models.size()); };
    client.dobjModel = [](const DObj* o, uint32_t i) { return reinterpret_cast<const FakeObj*>(o)->models[i]; };
    FX_SetMarksClientHooks(&client);
    FxMarksDrawHooks draw{};
    draw.skeletonReady = [](const DObj*) { return true; };
    // Eight bones, so bones 1, 2 and 3 used by the tests are in range.
    draw.modelBoneCount = [](const XModel*) { return 8u; };
    // The base pose is the identity, so a vertex moves only by what boneMatrix adds: a point at z
    // 0 ends at z 100.
    draw.basePose = [](const XModel*, uint32_t, float* q, float* t) {
      q[0] = q[1] = q[2] = 0, q[3] = 1, t[0] = t[1] = t[2] = 0;
      return true;
    };
    draw.boneHidden = [](const DObj*, uint32_t bone) { return bone == 3; };
    // Every bone moved 100 units up.
    draw.boneMatrix = [](const DObj*, uint32_t, float* q, float* t, float* f) {
      q[0] = q[1] = q[2] = 0, q[3] = 1, t[0] = t[1] = 0, t[2] = 100, *f = 2.0f;
      return true;
    };
    FX_SetMarksDrawHooks(&draw);
  }
  FakeObj obj;
};

TEST_F(EntityMarkDraw, MarksOnAHiddenBoneAreNotDrawnAndAreEvictedFirst) {
  const uint16_t ent = 20;
  const float at[3] = {0, 0, 0};
  const uint32_t shown = add(at, context(FX_MARK_ANIMATED_MODEL, ent, 0, 2));
  const uint32_t hidden = add(at, context(FX_MARK_ANIMATED_MODEL, ent, 0, 3));
  FX_BeginMarksFrame(0, 499);
  resetMarkFrame();
  FxMarksPass pass;
  ASSERT_TRUE(FX_BeginMarksPass(&pass, s, nullptr));
  FxMarksPass other;
  EXPECT_FALSE(FX_BeginMarksPass(&other, s, nullptr)) << "one thread adds marks at a time";
  FX_DrawEntityModelMarks(&pass, reinterpret_cast<const DObj*>(&obj), ent, 0, 127, 0);
  // The pass must be ended before another can begin. The refused one was never opened, so it is
  // not ended.
  FX_EndMarksPass(&pass);
  EXPECT_EQ(s->marks[shown].lastDrawTime, 500);
  // The hidden bone's mark keeps time 0 while the shown one has 500. That makes it the least
  // recently drawn, and so the first that FX_FreeLeastRecentMark takes.
  EXPECT_EQ(s->marks[hidden].lastDrawTime, 0);
  const MarkFrame f = markFrame();
  ASSERT_EQ(f.vertexCount, 3u);
  // Model form, moved by the bone (100 up).
  FxMarkModelVertex v;
  std::memcpy(&v, f.vertices, sizeof(v));
  EXPECT_FLOAT_EQ(v.xyz[2], 100.0f);
  ASSERT_EQ(f.surfCount[R_MARKS_WORLD], 1u);
  EXPECT_EQ(f.surfs[R_MARKS_WORLD][0].kind, FX_MARK_ANIMATED_MODEL);
  EXPECT_EQ(f.surfs[R_MARKS_WORLD][0].extra, ent) << "the owning entity";
  EXPECT_TRUE(FX_FreeLeastRecentMark(s));
  EXPECT_EQ(s->marks[hidden].lastDrawTime, -1) << "the hidden one goes first";
  EXPECT_NE(s->marks[shown].lastDrawTime, -1);
}

TEST_F(EntityMarkDraw, OverridesReplaceTheBatchContextAndViewModelMarksGoToTheirList) {
  const float at[3] = {0, 0, 0};
  add(at, context(FX_MARK_ANIMATED_MODEL, 0, 4, 1));
  FxMarkContext vm = context(FX_MARK_ANIMATED_MODEL, 0, 4, 1);
  // The two marks differ in this flag alone, so it decides which draw call picks up which mark.
  vm.modelFlags = FX_MARK_ON_VIEW_MODEL;
  add(at, vm);
  resetMarkFrame();
  FxMarksPass pass;
  ASSERT_TRUE(FX_BeginMarksPass(&pass, s, nullptr));
  // The last three arguments replace the surface's extra, param and object value. The view-model
  // call below passes 0 for the object value, which leaves the mark's own lighting handle 4 in
  // place.
  FX_DrawEntityModelMarks(&pass, reinterpret_cast<const DObj*>(&obj), 0, 77, 9, 1234);
  FX_DrawViewModelMarks(&pass, reinterpret_cast<const DObj*>(&obj), 0, 0, 0, 127, 0);
  FX_EndMarksPass(&pass);
  const MarkFrame f = markFrame();
  ASSERT_EQ(f.surfCount[R_MARKS_WORLD], 1u);
  ASSERT_EQ(f.surfCount[R_MARKS_MODEL], 1u);
  const GfxMarkSurface& entity = f.surfs[R_MARKS_WORLD][0];
  EXPECT_EQ(entity.extra, 77);
  EXPECT_EQ(entity.param, 9);
  EXPECT_EQ(objectValueOf(entity), 1234u);
  EXPECT_EQ(entity.packed & R_MARK_PACKED_MODEL, 0u);
  const GfxMarkSurface& viewModel = f.surfs[R_MARKS_MODEL][0];
  EXPECT_EQ(objectValueOf(viewModel), 4u) << "kept";
  EXPECT_EQ(viewModel.ownerByte, FX_MARK_ON_VIEW_MODEL);
  EXPECT_NE(viewModel.packed & R_MARK_PACKED_MODEL, 0u);
}

TEST_F(EntityMarkDraw, BrushModelMarksAreMovedByTheirEntity) {
  const float at[3] = {1, 2, 3};
  add(at, context(FX_MARK_BRUSH_MODEL, 30));
  resetMarkFrame();
  FxMarksPass pass;
  ASSERT_TRUE(FX_BeginMarksPass(&pass, s, nullptr));
  // A quarter turn about z, at (100, 0, 0).
  const float quat[4] = {0, 0, 0.70710678f, 0.70710678f};
  const float origin[3] = {100, 0, 0};
  // Brush models have no bones: the rotation and position come straight from the caller, and only
  // marks owned by entity 30 are asked for.
  FX_DrawBrushModelMarks(&pass, 30, quat, origin, 0, 127, 0);
  FX_EndMarksPass(&pass);
  const MarkFrame f = markFrame();
  ASSERT_EQ(f.vertexCount, 3u);
  FxMarkLitVertex v;
  std::memcpy(&v, f.vertices, sizeof(v));
  // (1, 2, 3) turned to (-2, 1, 3), then moved.
  EXPECT_NEAR(v.xyz[0], 98.0f, 1e-4f);
  EXPECT_NEAR(v.xyz[1], 1.0f, 1e-4f);
  EXPECT_NEAR(v.xyz[2], 3.0f, 1e-4f);
  // The first point is the mark's own origin, which maps to the texture's middle, 0.5. Measured
  // from the moved point (98, 1, 3) it would land elsewhere, and the mark's image would slide as
  // the entity moves.
  EXPECT_FLOAT_EQ(v.st[0], 0.5f) << "texture coordinates from the untransformed point";
}

}  // namespace
