// Code-mesh buffers: the limits of each buffer and their warnings, the
// 16-bit index window, the quad's corners, the claims, the emissive
// buffer's material rule, and the sort into a view list (by material with
// the in-order materials in submission order, or by key when depth sorted).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_warnings.h"
#include "r_codemesh_test_materials.h"

namespace {

// Gives each test empty buffers, no claims, an empty warning list and depth sorting off. The usual
// test claims a buffer with lock(), adds surfaces, unlocks it and reads the order back through
// sortedTags(). A test that changes controls_ must call apply() afterwards.
class CodeMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    R_ClearWarningTimes();
    g_printed.clear();
    Com_SetPrintSink(RTest_CaptureWarning);
    controls_ = RCodeMeshTestControls{};
    controls_.sortedIndexOf = sortedIndexOf;
    R_SetCodeMeshTestControls(&controls_);
    // Owner 0 means unclaimed. A claim left standing by a failed test would otherwise make every
    // later lock() of that buffer fail.
    for (int32_t n = 0; n < R_CODE_MESH_BUFFER_COUNT; ++n) R_SetCodeMeshOwnerForTest(n, 0);
    // The counts carry over from claim to claim within a frame, so only a new frame makes the
    // buffers empty.
    R_BeginCodeMeshFrame();
    R_SetDepthSortState(false, 25000.0f);
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    // controls_ is a member and dies with the fixture, so the renderer must let go of its address
    // here.
    R_SetCodeMeshTestControls(nullptr);
    R_BeginCodeMeshFrame();
    R_SetDepthSortState(true, 25000.0f);
    Dvar_Shutdown();
  }
  void apply() { R_SetCodeMeshTestControls(&controls_); }
  // Claims as owner 7. A refused claim is recorded as a test failure and gives null. The caller
  // has to unlock the buffer before it can be claimed again.
  CodeMeshBuffer* lock(int32_t n) {
    CodeMeshBuffer* b = nullptr;
    EXPECT_TRUE(R_LockCodeMeshBuffer(7, n, &b));
    return b;
  }
  bool warned(const char* text) {
    for (const std::string& line : g_printed)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // One surface of the given material and sort value over 3 fresh indices.
  void addSurf(CodeMeshBuffer* b, int32_t m, uint16_t sortValue, uint16_t tag) {
    CodeMeshReservation r{};
    // On failure ASSERT_TRUE leaves only this helper, and the calling test runs on without the
    // surface.
    ASSERT_TRUE(R_ReserveCodeMeshSpace(&r, b, 3, 3, 0));
    CodeMeshDrawSurf s{};
    s.material = material(m);
    s.vertexBase = r.baseVertex;
    s.firstIndex = r.indices;
    s.indexCount = 3;
    // The tag travels as the surface's first argument and comes back as valueA in the sorted list,
    // which is where sortedTags() reads it.
    s.firstArg = tag;
    s.name = "test";
    s.sortKey = sortValue;
    R_AddCodeMeshSurf(b, &s);
  }
  // Sorts the whole buffer into a list and returns the tags in drawing order. Sorting also empties
  // the buffer's surface counter, so a second call without new surfaces returns nothing.
  std::vector<uint16_t> sortedTags(int32_t n) {
    // Static because thousands of records are too much for the stack. Each call overwrites it, so
    // the tags are copied out before returning.
    static GfxCodeMeshSurf out[R_CODE_MESH_TRANS_SURFS];
    GfxCodeMeshList list{out, 0, R_CODE_MESH_TRANS_SURFS};
    R_SortCodeMeshSurfs(&list, n);
    std::vector<uint16_t> tags;
    for (uint32_t i = 0; i < list.count; ++i) tags.push_back(out[i].valueA);
    return tags;
  }
  RCodeMeshTestControls controls_{};
};

TEST_F(CodeMesh, ReservingUpToEachLimitSucceedsAndOneMoreFailsWithThatBuffersWarning) {
  struct Case {
    int32_t buffer;
    uint32_t verts, indices, args;
    const char* warning;
  };
  // Each row fills one kind of space and asks for 0 of the others, so the refusal can come only
  // from the limit that its warning names.
  const Case cases[] = {
      {0, 70656, 0, 0, "GFX_CODE_TRANS_SURF_VERT_LIMIT"},
      {0, 0, 105984, 0, "GFX_CODE_TRANS_SURF_INDEX_LIMIT"},
      {0, 0, 0, 256, "GFX_CODE_TRANS_SURF_ARGS_LIMIT"},
      {1, 65536, 0, 0, "GFX_CODE_EMISSIVE_SURF_VERT_LIMIT"},
      {1, 0, 98304, 0, "GFX_CODE_EMISSIVE_SURF_INDEX_LIMIT"},
      {1, 0, 0, 256, "GFX_CODE_EMISSIVE_SURF_ARGS_LIMIT"},
      {2, 16384, 0, 0, "GFX_CODE_EMISSIVE_SHADOW_SURF_VERT_LIMIT_PER_CASCADE"},
      {3, 0, 24576, 0, "GFX_CODE_EMISSIVE_SHADOW_SURF_INDEX_LIMIT_PER_CASCADE"},
      {4, 0, 0, 2048, "GFX_CODE_EMISSIVE_SHADOW_SURF_ARGS_LIMIT_PER_CASCADE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    // Several rows use the same buffer, and without a new frame the second would start with the
    // first one's counts.
    R_BeginCodeMeshFrame();
    R_ClearWarningTimes();
    g_printed.clear();
    CodeMeshBuffer* b = lock(c.buffer);
    ASSERT_NE(b, nullptr);
    // Two reservations that end exactly at the limit.
    EXPECT_TRUE(R_ReserveCodeMeshSpace(nullptr, b, c.verts / 2, c.indices / 2, c.args / 2));
    // The remainder, not a second half, so the two always add up to the limit. Each part also
    // stays below the 65535 vertices that 16-bit indices can reach, which 70656 at once would not.
    EXPECT_TRUE(R_ReserveCodeMeshSpace(nullptr, b, c.verts - c.verts / 2, c.indices - c.indices / 2,
                                       c.args - c.args / 2));
    EXPECT_TRUE(g_printed.empty());
    // A refused reservation must take nothing, not even of the kinds that still had room.
    const uint32_t before[3] = {b->vertCount, b->indexCount, b->argCount};
    EXPECT_FALSE(R_ReserveCodeMeshSpace(nullptr, b, c.verts ? 1 : 0, c.indices ? 1 : 0, c.args ? 1 : 0));
    EXPECT_TRUE(warned(c.warning));
    EXPECT_EQ(b->vertCount, before[0]);
    EXPECT_EQ(b->indexCount, before[1]);
    EXPECT_EQ(b->argCount, before[2]);
    R_UnlockCodeMeshBuffer(b);
  }
}

TEST_F(CodeMesh, AReservationPastTheSixteenBitWindowStartsANewOne) {
  CodeMeshBuffer* b = lock(R_CODE_MESH_TRANSLUCENT);
  CodeMeshReservation r{};
  ASSERT_TRUE(R_ReserveCodeMeshSpace(&r, b, 65000, 0, 0));
  EXPECT_EQ(r.baseVertex, 0u);
  EXPECT_EQ(r.firstVertex, 0u);
  // 65000 + 535 = 65535 still fits the window.
  ASSERT_TRUE(R_ReserveCodeMeshSpace(&r, b, 535, 6, 0));
  EXPECT_EQ(r.baseVertex, 0u);
  EXPECT_EQ(r.firstVertex, 65000u);
  // 65535 + 4 is past the window, so a new one starts at the current vertex count and its own
  // vertices count from 0 again.
  ASSERT_TRUE(R_ReserveCodeMeshSpace(&r, b, 4, 6, 1));
  EXPECT_EQ(r.baseVertex, 65535u) << "the old vertex count";
  EXPECT_EQ(r.firstVertex, 0u);
  // The indices run on across windows: the six taken by the reservation before come first.
  EXPECT_EQ(r.indices, R_GetCodeMeshIndexData(b) + 6);
  EXPECT_EQ(r.firstArg, 0u);
  // A returned tail is given out again.
  R_ReturnCodeMeshVerts(b, 2);
  uint32_t base = 0;
  uint16_t first = 0;
  ASSERT_TRUE(R_ReserveCodeMeshVerts(b, 2, &base, &first));
  EXPECT_EQ(base, 65535u);
  EXPECT_EQ(first, 2u);
  // Nothing before the window's start can be given back: surfaces of the
  // earlier window name those vertices.
  R_ReturnCodeMeshVerts(b, 1000);
  // 65537 + 2 - 1000 would be 64539, but the count stops at the window's start.
  EXPECT_EQ(b->vertCount, 65535u);
  ASSERT_TRUE(R_ReserveCodeMeshVerts(b, 4, &base, &first));
  EXPECT_EQ(base, 65535u);
  EXPECT_EQ(first, 0u);
  R_UnlockCodeMeshBuffer(b);
  // The counts carry into the next claim of the frame.
  b = lock(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(b->vertCount, 65539u);
  // A new claim opens its own window at the count it finds, although the old window had plenty of
  // room left.
  EXPECT_EQ(b->baseVertex, 65539u);
  EXPECT_EQ(b->indexCount, 12u);
  R_UnlockCodeMeshBuffer(b);
}

TEST_F(CodeMesh, AQuadPutsItsTextureCornersOnTheHalfWidthAndHeight) {
  CodeMeshBuffer* b = lock(R_CODE_MESH_TRANSLUCENT);
  CodeMeshReservation r{};
  ASSERT_TRUE(R_ReserveCodeMeshSpace(&r, b, 4, 6, 0));
  ASSERT_TRUE(R_ReserveCodeMeshSpace(&r, b, 4, 6, 0));  // the second quad of the buffer: v = 4
  const float origin[3] = {10, 20, 30};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // The quad lies in the plane of axis[1] and axis[2] around the origin. Width 4 puts y at 20 plus
  // or minus 2, height 2 puts z at 30 plus or minus 1, and x stays 10.
  R_AddCodeMeshQuad(b, r.baseVertex, r.firstVertex, r.indices, origin, axis, 4.0f, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                    color, material(3));
  // Two triangles, 0 1 2 and 2 3 0, moved up by the first vertex 4. A writer that ignored
  // firstVertex would pass on the buffer's first quad but fail on this one.
  const uint16_t want[6] = {4, 5, 6, 6, 7, 4};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(r.indices[i], want[i]) << i;
  struct Corner {
    float y, z, s, t;
  } corners[4] = {{22, 31, 0, 0}, {18, 31, 1, 0}, {18, 29, 1, 1}, {22, 29, 0, 1}};
  for (int32_t k = 0; k < 4; ++k) {
    // Vertices are found from the window's base first and then by the 16-bit number that the
    // indices hold.
    const GfxCodeMeshVertex& v = R_GetCodeMeshVerts(b, r.baseVertex)[r.firstVertex + k];
    EXPECT_FLOAT_EQ(v.xyzw[0], 10.0f);
    EXPECT_FLOAT_EQ(v.xyzw[1], corners[k].y) << k;
    EXPECT_FLOAT_EQ(v.xyzw[2], corners[k].z) << k;
    EXPECT_FLOAT_EQ(v.xyzw[3], 1.0f);
    // Both texture coordinates share one 32-bit word as half floats, s in the low 16 bits and t in
    // the high 16.
    EXPECT_EQ(v.texCoord & 0xFFFF, FloatToHalf(corners[k].s)) << k;
    EXPECT_EQ(v.texCoord >> 16, FloatToHalf(corners[k].t)) << k;
    EXPECT_FLOAT_EQ(v.color[2], 0.75f);
    EXPECT_EQ(v.normal, 0u);
    EXPECT_EQ(v.tangent, 0u);
  }
  // Two reservations but one surface: reserving space alone adds no record.
  ASSERT_EQ(b->surfCount, 1u);
  const GfxCodeMeshSurf& s = b->surfaces[0];
  EXPECT_EQ(s.sortKey, (uint64_t(3) << 34) | (uint64_t(15) << 7));
  EXPECT_EQ(s.triCount, 2u);
  EXPECT_EQ(s.indices, r.indices);
  R_UnlockCodeMeshBuffer(b);
  EXPECT_EQ(R_GetCodeMeshSurfCount(R_CODE_MESH_TRANSLUCENT), 1u);
}

TEST_F(CodeMesh, AClaimIsExclusiveAndFailsWhileRenderingIsOff) {
  CodeMeshBuffer* a = lock(R_CODE_MESH_EMISSIVE);
  // A non-null start value, so that the check below proves a refused claim writes null.
  CodeMeshBuffer* b = reinterpret_cast<CodeMeshBuffer*>(1);
  EXPECT_FALSE(R_LockCodeMeshBuffer(8, R_CODE_MESH_EMISSIVE, &b));
  EXPECT_EQ(b, nullptr);
  R_UnlockCodeMeshBuffer(a);
  EXPECT_FALSE(R_LockCodeMeshBuffer(8, R_CODE_MESH_BUFFER_COUNT, &b));
  // The claim was given up above, so the refusal below can come only from rendering being off.
  controls_.renderingOff = true;
  apply();
  EXPECT_FALSE(R_LockCodeMeshBuffer(8, R_CODE_MESH_EMISSIVE, &b));
}

TEST_F(CodeMesh, TheEmissiveBufferRefusesMaterialsThatCannotDrawInTheEffectPassAndAFullOneDrops) {
  controls_.nonEffectMaterial = material(2);
  apply();
  CodeMeshBuffer* b = lock(R_CODE_MESH_EMISSIVE);
  addSurf(b, 2, 0, 0);
  EXPECT_EQ(b->surfCount, 0u);
  EXPECT_TRUE(warned("non effect material"));
  R_UnlockCodeMeshBuffer(b);
  // The translucent buffer has no such rule; its 8833rd surface drops.
  b = lock(R_CODE_MESH_TRANSLUCENT);
  // Each surface takes 3 vertices and 3 indices, so 8832 of them use 26496 of each, well below the
  // 70656 and 105984 allowed. The surface limit is therefore the first one met.
  for (uint32_t i = 0; i < R_CODE_MESH_TRANS_SURFS; ++i) addSurf(b, 2, 0, 0);
  EXPECT_EQ(b->surfCount, R_CODE_MESH_TRANS_SURFS);
  EXPECT_FALSE(warned("GFX_CODE_TRANS_SURF_LIMIT"));
  addSurf(b, 2, 0, 0);
  EXPECT_EQ(b->surfCount, R_CODE_MESH_TRANS_SURFS);
  EXPECT_TRUE(warned("GFX_CODE_TRANS_SURF_LIMIT"));
  R_UnlockCodeMeshBuffer(b);
}

TEST_F(CodeMesh, InOrderMaterialsKeepSubmissionOrderBetweenLowerAndHigherOnes) {
  controls_.inOrderRangeSet = true;
  controls_.inOrderLo = 4;
  // The upper end is not part of the range: 4 and 5 are in order, 6 would not be.
  controls_.inOrderHi = 6;
  apply();
  for (int32_t buffer : {R_CODE_MESH_EMISSIVE, R_CODE_MESH_TRANSLUCENT}) {
    SCOPED_TRACE(buffer);
    CodeMeshBuffer* b = lock(buffer);
    // tag: material, sort value
    addSurf(b, 5, 0, 1);  // in order
    addSurf(b, 9, 0, 2);  // higher
    addSurf(b, 2, 0, 3);  // lower: still drawn before the in-order ones
    addSurf(b, 4, 0, 4);  // in order, a lower index than tag 1 but added later
    addSurf(b, 2, 0, 5);
    addSurf(b, 7, 0, 6);
    R_UnlockCodeMeshBuffer(b);
    // Tags 3 and 5 have material 2, tags 1 and 4 share the in-order place however their indices
    // compare, then come 7 and 9.
    EXPECT_EQ(sortedTags(buffer), (std::vector<uint16_t>{3, 5, 1, 4, 6, 2}));
    EXPECT_EQ(R_GetCodeMeshSurfCount(buffer), 0u) << "the sort empties the buffer's counter";
  }
}

TEST_F(CodeMesh, WithDepthSortingTheTranslucentBufferGoesByKeyAndEqualKeysKeepTheirOrder) {
  R_SetDepthSortState(true, 25000.0f);
  CodeMeshBuffer* b = lock(R_CODE_MESH_TRANSLUCENT);
  addSurf(b, 1, 300, 1);
  addSurf(b, 9, 100, 2);
  addSurf(b, 1, 300, 3);
  addSurf(b, 0, 300, 4);
  addSurf(b, 1, 100, 5);
  R_UnlockCodeMeshBuffer(b);
  // The sort value decides first and the material second: 100 with materials 1 and 9, then 300
  // with material 0, then the two equal keys, tags 1 and 3, as they were added.
  EXPECT_EQ(sortedTags(R_CODE_MESH_TRANSLUCENT), (std::vector<uint16_t>{5, 2, 4, 1, 3}));
  EXPECT_TRUE(sortedTags(R_CODE_MESH_TRANSLUCENT).empty());
}

// Short lists and long ones are sorted by different means: around the
// switch both give the documented order (a stable sort by the rule).
TEST_F(CodeMesh, ShortAndLongListsSortAlike) {
  controls_.inOrderRangeSet = true;
  controls_.inOrderLo = 4;
  controls_.inOrderHi = 7;
  apply();
  struct Case {
    bool depthSort;
    uint32_t count;
  };
  // The sizes stand on both sides of 64, once for each rule.
  const Case cases[] = {{false, 1}, {false, 64}, {false, 65}, {false, 200},
                        {true, 2},  {true, 64},  {true, 65},  {true, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "depth sort " << c.depthSort << ", " << c.count << " surfaces");
    R_SetDepthSortState(c.depthSort, 25000.0f);
    struct Submitted {
      int32_t material;
      uint16_t sortValue;
      uint16_t tag;
    };
    std::vector<Submitted> in;
    // A fixed start value makes each run submit the same surfaces. The unsigned arithmetic wraps
    // by definition.
    uint32_t x = 12345;
    CodeMeshBuffer* b = lock(R_CODE_MESH_TRANSLUCENT);
    for (uint32_t i = 0; i < c.count; ++i) {
      x = x * 1103515245u + 12345u;
      // Only 12 materials and 5 sort values give 60 pairs, so 200 surfaces must contain equal keys
      // and an unstable sort would show.
      const Submitted sub{int32_t((x >> 16) % 12), uint16_t(((x >> 8) % 5) * 100), uint16_t(i)};
      in.push_back(sub);
      addSurf(b, sub.material, sub.sortValue, sub.tag);
    }
    R_UnlockCodeMeshBuffer(b);
    // The expected rule, written independently of the renderer. With depth sorting the in-order
    // range plays no part. Without it, materials 4 to 6 all take key 4, so the stable sort keeps
    // them as submitted.
    auto key = [&](const Submitted& s) {
      const uint32_t m = uint32_t(s.material);
      if (c.depthSort) return (uint32_t(s.sortValue) << 14) | m;
      return m >= controls_.inOrderLo && m < controls_.inOrderHi ? controls_.inOrderLo : m;
    };
    std::vector<Submitted> expected = in;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Submitted& a, const Submitted& b2) { return key(a) < key(b2); });
    std::vector<uint16_t> tags;
    for (const Submitted& e : expected) tags.push_back(e.tag);
    EXPECT_EQ(sortedTags(R_CODE_MESH_TRANSLUCENT), tags);
  }
}

TEST_F(CodeMesh, AListTakesNoMoreThanItsRoomAndGroupsRunOverEqualKeys) {
  CodeMeshBuffer* b = lock(R_CODE_MESH_FIRST_SHADOW);
  for (int32_t m : {3, 1, 3, 1, 2}) addSurf(b, m, 0, uint16_t(m));
  R_UnlockCodeMeshBuffer(b);
  GfxCodeMeshSurf out[8];
  // The array has room for 8, but the list admits only 4, so the fifth surface, material 2, must
  // stay out.
  GfxCodeMeshList list{out, 0, 4};
  R_SortCodeMeshSurfs(&list, R_CODE_MESH_FIRST_SHADOW);
  ASSERT_EQ(list.count, 4u);
  GfxCodeMeshCursor c{out, out + list.count};
  std::vector<uint32_t> groups;
  while (c.current < c.end) {
    const GfxCodeMeshSurf* start = c.current;
    // Moves the cursor past the run of surfaces with the same key, so the distance from start is
    // the size of the group.
    R_NextCodeMeshSurfGroup(&c);
    groups.push_back(uint32_t(c.current - start));
  }
  EXPECT_EQ(groups, (std::vector<uint32_t>{2, 2})) << "the first four submitted, sorted: materials 1, 1 | 3, 3";
  // The frame's view-list room shrinks by what each view used.
  GfxCodeMeshList first = R_TakeCodeMeshListSpace(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(first.capacity, R_CODE_MESH_TRANS_SURFS);
  // Taking list space does not use it up. Only this call moves the next view's start, here by 100
  // records.
  R_UseCodeMeshListSpace(R_CODE_MESH_TRANSLUCENT, 100);
  GfxCodeMeshList second = R_TakeCodeMeshListSpace(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(second.capacity, R_CODE_MESH_TRANS_SURFS - 100);
  EXPECT_EQ(second.surfs, first.surfs + 100);
}

}  // namespace
