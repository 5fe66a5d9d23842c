// Mark meshes and the dynamic buffer records on the recording device: the
// write phase and its carried counts, the vertex and index limits (both
// checked before anything is reserved), the surface lists and their limit,
// the draw order against a reference, element allocation that stays failed
// for the frame, the quad index pattern and single quads read back from
// the buffers, and the frame's dynamic data mapping.
#include <gtest/gtest.h>

#include "core/dvars/dvar.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

std::vector<std::string> g_printed;
// Keeps only text sent to the warning channel. An empty g_printed therefore means that no warning
// was printed, not that nothing was printed at all.
void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}
bool printedContaining(const char* text) {
  return std::any_of(g_printed.begin(), g_printed.end(),
                     [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

class MarkMeshes : public ::testing::Test {
 protected:
  // The device is started once and shared by every test of the suite, so mark counts, lists and
  // buffer contents outlive a single test. SetUp and TearDown clear the mark state for that
  // reason.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    TestStartRenderDevice();
  }
  static void TearDownTestSuite() { TestStopRenderDevice(); }
  // Warning times are cleared along with the marks so that a warning already printed by an earlier
  // test can't influence whether this one sees it.
  void SetUp() override {
    R_ResetFrameMarks(R_GetCommandListIndex());
    R_ClearWarningTimes();
    g_printed.clear();
    Com_SetPrintSink(capture);
  }
  // Several tests finish with their write phase still open, so it is ended here before the marks
  // are reset. Tests that ended it themselves pass through the same call. The null sink detaches
  // capture.
  void TearDown() override {
    R_EndMarkMeshes();
    R_ResetFrameMarks(R_GetCommandListIndex());
    Com_SetPrintSink(nullptr);
  }
  static GfxDynamicMesh* markMesh() { return R_GetRecordMeshForWrite(R_GetCommandListIndex(), R_MARK_MESH_SLOT); }
};

TEST_F(MarkMeshes, ReservationsAgainstTheLimitsReserveNothingWhenEitherFails) {
  struct Case {
    uint32_t usedVerts, usedIndices, verts, indices;
    bool ok;
    const char* warning;  // null: none
  };
  // The vertex limit is inclusive: 24572 + 4 = 24576 is accepted and 24573 + 4 = 24577 is refused.
  // For indices, 36858 + 6 = 36864 is accepted and 36860 + 6 = 36866 is refused. The last row
  // breaks both limits and expects the vertex warning, which is the one checked first.
  const Case cases[] = {
      {24573, 0, 4, 6, false, "GFX_MARK_SURF_VERT_LIMIT"},
      {24572, 0, 4, 6, true, nullptr},
      {0, 36860, 4, 6, false, "GFX_MARK_SURF_INDEX_LIMIT"},
      {0, 36858, 4, 6, true, nullptr},
      {24573, 36860, 4, 6, false, "GFX_MARK_SURF_VERT_LIMIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.usedVerts << " " << c.usedIndices << " + " << c.verts << " " << c.indices);
    R_ResetFrameMarks(R_GetCommandListIndex());
    R_ClearWarningTimes();
    g_printed.clear();
    ASSERT_TRUE(R_BeginMarkMeshes());
    uint16_t first = 0;
    uint16_t* indices = nullptr;
    // Brings the counts up to the row's starting point with one reservation. The rows with a zero
    // count also require that asking for no vertices or no indices succeeds.
    ASSERT_TRUE(R_ReserveMarkVertsAndIndices(c.usedVerts, &first, c.usedIndices, &indices));
    // The next reservation writes to the same pointer variable, so the start is saved to measure
    // the advance from it.
    uint16_t* const base = indices;
    EXPECT_EQ(R_ReserveMarkVertsAndIndices(c.verts, &first, c.indices, &indices), c.ok);
    if (c.ok) {
      EXPECT_EQ(first, c.usedVerts);
      EXPECT_EQ(indices, base + c.usedIndices);
    }
    if (c.warning) EXPECT_TRUE(printedContaining(c.warning));
    else EXPECT_TRUE(g_printed.empty());
    R_EndMarkMeshes();
    // The counts are compared after the phase has ended. A refused row must still show its
    // starting counts in both buffers, including the one whose own limit was not passed. The
    // vertex buffer counts bytes, while usedIndices counts indices.
    const uint32_t wantVerts = c.usedVerts + (c.ok ? c.verts : 0);
    const uint32_t wantIndices = c.usedIndices + (c.ok ? c.indices : 0);
    EXPECT_EQ(markMesh()->vertexBuffer.used, wantVerts * R_MARK_VERT_BYTES) << "a refused reservation takes nothing";
    EXPECT_EQ(markMesh()->usedIndices, wantIndices);
  }
}

TEST_F(MarkMeshes, IndexOnlyReservationWarnsAtTheLimit) {
  ASSERT_TRUE(R_BeginMarkMeshes());
  uint16_t* p = nullptr;
  // The whole index limit can be taken in one reservation; a single index more is then refused.
  ASSERT_TRUE(R_ReserveMarkIndices(R_MARK_MAX_INDICES, &p));
  EXPECT_FALSE(R_ReserveMarkIndices(1, &p));
  EXPECT_TRUE(printedContaining("GFX_MARK_SURF_INDEX_LIMIT"));
}

TEST_F(MarkMeshes, ASecondWritePhaseIsRefusedAndCountsCarryBetweenPhases) {
  ASSERT_TRUE(R_BeginMarkMeshes());
  EXPECT_FALSE(R_BeginMarkMeshes()) << "one write phase at a time";
  // Starts at a value the reservation can't return here, so the check for 0 proves that the output
  // was written.
  uint16_t first = 99;
  uint16_t* indices = nullptr;
  ASSERT_TRUE(R_ReserveMarkVertsAndIndices(10, &first, 12, &indices));
  EXPECT_EQ(first, 0);
  uint16_t* const base = indices;
  const GfxMarkDesc desc{1, 0, 0, 5, 7};
  R_AddMarkSurface(nullptr, &desc, indices, 12);
  R_EndMarkMeshes();
  EXPECT_EQ(markMesh()->vertexBuffer.used, 10 * R_MARK_VERT_BYTES);

  // No reset lies between the two phases, so this one continues behind the first: vertex 10
  // follows the ten already taken, and the index pointer stands 12 past the earlier base.
  ASSERT_TRUE(R_BeginMarkMeshes());
  ASSERT_TRUE(R_ReserveMarkVertsAndIndices(3, &first, 3, &indices));
  EXPECT_EQ(first, 10);
  EXPECT_EQ(indices, base + 12);
  EXPECT_EQ(R_GetMarkVertex(10), R_NextMarkVertex(R_GetMarkVertex(9)));
  uint32_t count = 0;
  R_GetMarkSurfaces(R_MARKS_WORLD, &count);
  EXPECT_EQ(count, 1u) << "the list carries over from the earlier phase";
}

TEST_F(MarkMeshes, MarksChooseTheirListAndFillTheRecord) {
  struct Case {
    uint8_t kind;
    uint32_t owner;
    int32_t list;
  };
  // A mark goes to the model list only with kind 3 and an owner of at least 128. Owner 127 falls
  // just short, and kind 2 stays in the world list even with owner 200.
  const Case cases[] = {{3, 128, R_MARKS_MODEL}, {3, 127, R_MARKS_WORLD}, {2, 200, R_MARKS_WORLD}, {0, 0, R_MARKS_WORLD}};
  ASSERT_TRUE(R_BeginMarkMeshes());
  uint16_t* indices = nullptr;
  ASSERT_TRUE(R_ReserveMarkIndices(9, &indices));
  // Indexed by list number, so the entry for c.list gives the length that list had before the mark
  // was added.
  uint32_t before[2] = {0, 0};
  for (const Case& c : cases) {
    R_GetMarkSurfaces(R_MARKS_WORLD, &before[0]);
    R_GetMarkSurfaces(R_MARKS_MODEL, &before[1]);
    // The object value 0x7FFFF has 19 bits set, one more than the record holds. The extra bit must
    // be cut off and not spill into the neighbouring fields of the packed word.
    const GfxMarkDesc desc{c.kind, 0x5A, 0xBEEF, c.owner, 0x7FFFFu};
    R_AddMarkSurface(nullptr, &desc, indices, 9);
    uint32_t n = 0;
    const GfxMarkSurface* list = R_GetMarkSurfaces(c.list, &n);
    ASSERT_EQ(n, before[c.list] + 1) << int(c.kind) << " " << c.owner;
    const GfxMarkSurface& r = list[n - 1];
    EXPECT_EQ((r.packed & R_MARK_PACKED_MODEL) != 0, c.list == R_MARKS_MODEL);
    EXPECT_EQ((r.packed >> 7) & 0x3F, R_MARK_SURF_TYPE);
    EXPECT_EQ((r.packed >> 13) & 0x3FFFF, 0x3FFFFu) << "18 bits of the object value";
    EXPECT_EQ(r.packed >> 48, 0u);
    EXPECT_EQ(r.firstIndex, indices);
    // Nine indices make three triangles.
    EXPECT_EQ(r.triCount, 3);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.zero, 0);
    EXPECT_EQ(r.param, 0x5A);
    EXPECT_EQ(r.extra, 0xBEEF);
  }
}

TEST_F(MarkMeshes, The6145thMarkOfAListIsDroppedWithItsWarning) {
  ASSERT_TRUE(R_BeginMarkMeshes());
  uint16_t* indices = nullptr;
  ASSERT_TRUE(R_ReserveMarkIndices(3, &indices));
  const GfxMarkDesc world{1, 0, 0, 0, 0};
  // Every mark points at the same three reserved indices, so the loop can reach the list limit of
  // 1536 * 4 = 6144 without using up the index buffer.
  for (uint32_t i = 0; i < R_MARK_MAX_SURFS; ++i) R_AddMarkSurface(nullptr, &world, indices, 3);
  EXPECT_TRUE(g_printed.empty());
  R_AddMarkSurface(nullptr, &world, indices, 3);
  EXPECT_TRUE(printedContaining("GFX_MARK_SURF_LIMIT((1536 * 4)) exceeded - not drawing mark mesh"));
  uint32_t n = 0;
  R_GetMarkSurfaces(R_MARKS_WORLD, &n);
  EXPECT_EQ(n, R_MARK_MAX_SURFS);
  const GfxMarkDesc model{3, 0, 0, 200, 0};
  R_AddMarkSurface(nullptr, &model, indices, 3);
  R_GetMarkSurfaces(R_MARKS_MODEL, &n);
  EXPECT_EQ(n, 1u) << "the other list has its own limit";

  // Sorting hands out at most the maximum and empties the list.
  std::vector<GfxMarkSurface> out(R_MARK_MAX_SURFS);
  GfxSortedMarks sorted{out.data(), 0};
  // Of the 6144 records only 100 are handed out, yet the list is empty afterwards: the remainder
  // is discarded, not kept for a later call.
  R_SortWorldMarks(&sorted, 100);
  EXPECT_EQ(sorted.count, 100u);
  R_GetMarkSurfaces(R_MARKS_WORLD, &n);
  EXPECT_EQ(n, 0u);
  R_SortModelMarks(&sorted, R_MARK_MAX_SURFS);
  // The count is set afresh by each sort; the 100 left from the world marks is not added to.
  EXPECT_EQ(sorted.count, 1u);
}

// Only the material bits are filled in. The tag travels in extra, which lets a test tell which
// input record ended up at each output position.
GfxMarkSurface recordOf(uint32_t material, uint32_t tag) {
  GfxMarkSurface r{};
  r.packed = uint64_t(material) << R_MARK_PACKED_MATERIAL_SHIFT;
  r.extra = uint16_t(tag);
  return r;
}
// The material takes 13 bits, so its values run from 0 to 8191.
uint32_t materialOf(const GfxMarkSurface& r) { return uint32_t(r.packed >> R_MARK_PACKED_MATERIAL_SHIFT) & 0x1FFF; }

TEST(MarkOrder, DecalCategoryMarksKeepTheirOrderWhateverTheirMaterials) {
  // Range [100, 200): B's material sorts before A's but A was added first.
  const GfxMarkSurface in[] = {recordOf(150, 0), recordOf(120, 1), recordOf(50, 2), recordOf(300, 3),
                               recordOf(40, 4)};
  GfxMarkSurface out[5];
  R_SortMarkRecords(in, 5, 100, 200, out);
  // Materials 40 and 50 lie below the range and are sorted, giving tags 4 and 2. Then 150 and 120
  // keep their input order as tags 0 and 1, and 300 comes last as tag 3.
  const uint32_t want[] = {4, 2, 0, 1, 3};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(out[i].extra, want[i]) << i;
}

TEST(MarkOrder, ThreeCategoriesAgainstTheReference) {
  // The fixed seed gives the same trials on every run, so a reported trial number can be
  // reproduced.
  std::mt19937 rng(7);
  for (uint32_t trial = 0; trial < 20; ++trial) {
    const uint32_t count = 1 + rng() % 600;
    // The range may be empty when end equals start; then no record belongs to the middle group.
    const uint32_t start = rng() % 4000, end = start + rng() % 3000;
    std::vector<GfxMarkSurface> in(count);
    for (uint32_t i = 0; i < count; ++i) in[i] = recordOf(rng() % 8192, i);
    std::vector<GfxMarkSurface> out(count);
    R_SortMarkRecords(in.data(), count, start, end, out.data());
    // Reference: below the range by material, then the range in insertion
    // order, then above by material; ties by insertion.
    std::vector<GfxMarkSurface> want = in;
    auto group = [&](const GfxMarkSurface& r) {
      const uint32_t m = materialOf(r);
      return m < start ? 0 : (m < end ? 1 : 2);
    };
    // Answering false for two records of the middle group makes them equal, and the stable sort
    // then leaves them in insertion order. The same stability settles equal materials in the outer
    // groups.
    std::stable_sort(want.begin(), want.end(), [&](const GfxMarkSurface& a, const GfxMarkSurface& b) {
      if (group(a) != group(b)) return group(a) < group(b);
      if (group(a) == 1) return false;
      return materialOf(a) < materialOf(b);
    });
    // Tags are compared instead of materials, so a swap between two records of equal material is
    // also caught.
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(out[i].extra, want[i].extra) << "trial " << trial << " at " << i;
  }
}

TEST_F(MarkMeshes, AFailedElementAllocationFailsForTheRestOfTheFrame) {
  GfxDynamicMesh* mesh = R_GetRecordMeshForWrite(R_GetCommandListIndex(), 5);  // 32-byte vertices
  ASSERT_NE(mesh, nullptr);
  // Slot 5 is used by more than one test, so its counts are reset before the arithmetic below
  // relies on starting from 0.
  R_ResetDynamicElements(mesh);
  const uint32_t capacity = mesh->vertexBuffer.capacity / mesh->vertexStride;
  uint32_t first = 0;
  ASSERT_TRUE(R_AllocDynamicElements(mesh, capacity - 10, &first));
  EXPECT_EQ(first, 0u);
  ASSERT_TRUE(R_AllocDynamicElements(mesh, 4, &first));
  EXPECT_EQ(first, capacity - 10);
  // The two allocations took capacity - 6 vertices, so six are left and a request for seven is one
  // too many.
  EXPECT_FALSE(R_AllocDynamicElements(mesh, 7, &first)) << "passes the capacity";
  EXPECT_FALSE(R_AllocDynamicElements(mesh, 1, &first)) << "would still fit, but the frame's record is spent";
  // Added to a 32-bit count, this request would wrap round to one less than the count and appear
  // to fit.
  EXPECT_FALSE(R_AllocDynamicElements(mesh, 0xFFFFFFFFu, &first));
  // Repeated refusals must not move the count round to a value at which a request fits again. Only
  // the reset below makes the record usable.
  for (int32_t i = 0; i < 100000; ++i) ASSERT_FALSE(R_AllocDynamicElements(mesh, capacity / 2, &first));
  R_ResetDynamicElements(mesh);
  EXPECT_TRUE(R_AllocDynamicElements(mesh, 1, &first));
  EXPECT_EQ(first, 0u);
  R_ResetDynamicElements(mesh);
}

TEST_F(MarkMeshes, QuadIndicesAndASingleQuadReadBackFromTheBuffers) {
  GfxDynamicMesh* mesh = R_GetRecordMeshForWrite(R_GetCommandListIndex(), 5);
  ASSERT_NE(mesh, nullptr);
  R_FillQuadIndices(mesh, 3);
  EXPECT_EQ(mesh->usedIndices, 18u);
  EXPECT_EQ(mesh->vertexBuffer.used, 3 * R_QUAD_VERTEX_BYTES);
  EXPECT_EQ(mesh->vertexWrite, nullptr) << "left unmapped";
  // Used this frame: mapped again without overwrite, the contents stay.
  R_MapDynamicBuffer(mesh);
  ASSERT_NE(mesh->indexWrite, nullptr);
  // Quad q uses vertices 4q to 4q + 3 in the pattern 3, 0, 2, 2, 0, 1. For q = 2 that gives 11, 8,
  // 10, 10, 8, 9.
  const uint16_t want[18] = {3, 0, 2, 2, 0, 1, 7, 4, 6, 6, 4, 5, 11, 8, 10, 10, 8, 9};
  EXPECT_EQ(std::memcmp(mesh->indexWrite, want, sizeof(want)), 0);
  R_UnmapDynamicBuffer(mesh);

  // Position 10, 20 with size 30 by 40, then the texture range 0.25 to 0.75 across and 0.5 to 1.0
  // down.
  const GfxQuadArea area{10, 20, 30, 40, 0.25f, 0.75f, 0.5f, 1.0f, 0xFF00FF00u};
  // The single quad replaces the three quads in the record and does not follow them: the index
  // count falls from 18 to 6.
  R_SetupSingleQuad(mesh, area);
  EXPECT_EQ(mesh->usedIndices, 6u);
  EXPECT_EQ(mesh->vertexBuffer.used, R_QUAD_VERTEX_BYTES);
  EXPECT_EQ(mesh->quadRect[2], 30.0f);
  R_MapDynamicBuffer(mesh);
  const uint16_t single[6] = {3, 0, 2, 2, 0, 1};
  EXPECT_EQ(std::memcmp(mesh->indexWrite, single, sizeof(single)), 0);
  const auto* v = reinterpret_cast<const GfxBatchVertex*>(mesh->vertexWrite);
  // Corners run around the rectangle from 10, 20, with the far edges at 10 + 30 = 40 and 20 + 40 =
  // 60. All the values are exact in floating point, so they can be compared for equality.
  const float corners[4][4] = {{10, 20, 0.25f, 0.5f}, {40, 20, 0.75f, 0.5f}, {40, 60, 0.75f, 1.0f}, {10, 60, 0.25f, 1.0f}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].xyzw[0], corners[i][0]) << i;
    EXPECT_EQ(v[i].xyzw[1], corners[i][1]) << i;
    EXPECT_EQ(v[i].texCoord[0], corners[i][2]) << i;
    EXPECT_EQ(v[i].texCoord[1], corners[i][3]) << i;
    EXPECT_EQ(v[i].color, 0xFF00FF00u);
  }
  // A second quad written into the mapped record lands 128 bytes on.
  R_WriteQuadVertices(mesh, 1, area);
  EXPECT_EQ(std::memcmp(v, v + 4, R_QUAD_VERTEX_BYTES), 0);
  R_UnmapDynamicBuffer(mesh);
  R_ResetDynamicElements(mesh);
}

TEST_F(MarkMeshes, ModelFragmentsAreAskedOfTheHitModelsUnderTheLightLimit) {
  // Static because the generators are lambdas without captures, which can reach static variables
  // but not ordinary locals. It is cleared because its contents would survive a repeated run.
  static std::vector<std::string> calls;
  calls.clear();
  static const GfxMarkFragmentGenerators gens{
      [](void*, const void*, const void*, uint32_t i, uint32_t l) { calls.push_back("s" + std::to_string(i) + ":" + std::to_string(l)); },
      [](void*, const void*, const void*, uint32_t i, uint32_t l) { calls.push_back("e" + std::to_string(i) + ":" + std::to_string(l)); },
      [](void*, const void*, const void*, uint32_t i, uint32_t l) { calls.push_back("b" + std::to_string(i) + ":" + std::to_string(l)); }};
  R_SetMarkFragmentGenerators(&gens);
  const uint8_t sHits[] = {1, 1, 0, 3, 1};
  // The light number sits above the low eight bits. With the limit of 10, entries 0 and 3 pass
  // with lights 5 and 9, and entry 1 is dropped for light 50. Entry 2 has no hit. Entry 4 is the
  // index named last in the query, so it is asked for with the separately passed light 77 despite
  // its own 60.
  const uint32_t sFlags[] = {5u << 8, 50u << 8, 1u << 8, 9u << 8, 60u << 8};
  int dummy = 0;
  // The middle entry has a hit and a low light number but a null model, so it is skipped. The last
  // has a model but light 99, which leaves only e0.
  const void* models[] = {&dummy, nullptr, &dummy};
  const uint8_t eHits[] = {1, 1, 1};
  const uint32_t eFlags[] = {2u << 8, 2u << 8, 99u << 8};
  const uint8_t bHits[] = {0, 1};
  // The first entry has no hit and the second is far above the limit, so no call starting with b
  // is expected.
  const uint32_t bFlags[] = {0, 0xFFFu << 8 | 0xFF};
  const GfxMarkModelQuery q{sHits, sFlags, 5, eHits, eFlags, models, 3, bHits, bFlags, 2, 10, 4};
  R_MarkModelFragments(nullptr, nullptr, &q, nullptr, 77);
  const std::vector<std::string> want = {"s0:5", "s3:9", "s4:77", "e0:2"};
  EXPECT_EQ(calls, want);
  R_SetMarkFragmentGenerators(nullptr);
}

TEST_F(MarkMeshes, TheFrameDynamicDataIsMappedAtTheFrameStartAndUnmappedOnce) {
  // The front end skins on the CPU: neither the setting nor asynchronous
  // subdivision asks for compute skinning.
  const bool computeSkinning = Dvar_GetBoolByName("r_useComputeSkinning");
  const bool subdiv = Dvar_GetBoolByName("r_subdiv");
  Dvar_SetBoolByName("r_useComputeSkinning", false);
  Dvar_SetBoolByName("r_subdiv", false);
  R_BeginFrameData();
  GfxBackEndData* frame = R_GetFrameData();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(R_GetFrameDynamicData(frame), nullptr);
  {
    uint8_t* p = R_GetMappedFrameDynamicData();
    ASSERT_NE(p, nullptr);
    // The mapped data must start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 15u, 0u);
  }
  R_UnmapPendingDynamicBuffer();
  EXPECT_EQ(R_GetMappedFrameDynamicData(), nullptr);
  R_UnmapPendingDynamicBuffer();  // a second unmap does nothing
  // The flag is set directly on the frame data, so mapping again within the same frame takes the
  // compute path. It is cleared before the frame ends, which then finishes with the setting it
  // started with.
  frame->computeSkinning = true;
  R_MapFrameDynamicBuffer(frame);
  EXPECT_EQ(R_GetMappedFrameDynamicData(), nullptr) << "compute skinning writes the data on the GPU";
  frame->computeSkinning = false;
  R_EndFrameData();
  Dvar_SetBoolByName("r_useComputeSkinning", computeSkinning);
  Dvar_SetBoolByName("r_subdiv", subdiv);
}

}  // namespace
