// Glass surfaces: the pass's vertex and index limits, the 768 pieces of
// both lists together, the records and light entries, and the two copies
// (grouped by material, stable inside one; or depth-sorted).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_glass.h"
#include "renderer/front/r_warnings.h"
#include "r_codemesh_test_materials.h"

namespace {

// Every field except those derived from the arguments is fixed, so a test can state a whole
// record. The first vertex is number * 4, which lets numbers() recover the piece from a copied
// record; the largest number used, 767, gives 3068 and fits 16 bits.
GlassPieceDesc piece(int32_t m, uint8_t list, uint16_t sortValue, uint32_t number) {
  GlassPieceDesc p{};
  p.material = material(m);
  p.surfaceIndex = 0x40000 | number;  // only the low 18 bits are kept
  p.param = 9;
  p.list = list;
  p.firstVertex = uint16_t(number * 4);
  p.drawArg = 0x1122334455667788ull;
  p.indexCount = 6;
  p.pieceNumber = number;
  p.sortValue = sortValue;
  return p;
}

class Glass : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    R_ClearWarningTimes();
    g_printed.clear();
    Com_SetPrintSink(RTest_CaptureWarning);
    RCodeMeshTestControls c{};
    c.sortedIndexOf = sortedIndexOf;
    R_SetCodeMeshTestControls(&c);
    R_ClearGlassSurfaces();
    R_SetDepthSortState(false, 25000.0f);
  }
  // The print sink is detached first, so nothing printed during the rest of the teardown lands in
  // g_printed. Depth sorting is left on for whatever runs next in the process.
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetCodeMeshTestControls(nullptr);
    R_ClearGlassSurfaces();
    R_SetDepthSortState(true, 25000.0f);
    Dvar_Shutdown();
  }
  // Searches everything captured since g_printed was last cleared, so a true result doesn't say
  // which call printed the line.
  bool warned(const char* text) {
    for (const std::string& line : g_printed)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  static std::vector<uint32_t> numbers(const GlassSurf* s, uint32_t n) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(s[i].firstVertex / 4);
    return out;
  }
};

TEST_F(Glass, VerticesAndIndicesReserveUpToTheirLimitsAndGiveBackTheirTail) {
  R_BeginGlassSurfaces();
  uint16_t first = 0;
  ASSERT_TRUE(R_ReserveGlassVerts(8000, &first));
  EXPECT_EQ(first, 0u);
  // 8000 + 448 = 8448 = 768 * 11, so this request fills the space exactly and must still succeed
  // without a warning.
  ASSERT_TRUE(R_ReserveGlassVerts(448, &first));
  EXPECT_EQ(first, 8000u);
  EXPECT_FALSE(warned("GFX_GLASS_SURF_VERT_LIMIT"));
  EXPECT_FALSE(R_ReserveGlassVerts(1, &first));
  EXPECT_TRUE(warned("GFX_GLASS_SURF_VERT_LIMIT((768 * 11)) exceeded"));
  // Releasing moves the end back from 8448 to 8400, and the next reservation starts there.
  R_ReleaseGlassVerts(48);
  ASSERT_TRUE(R_ReserveGlassVerts(48, &first));
  EXPECT_EQ(first, 8400u);
  uint16_t* indices = nullptr;
  ASSERT_TRUE(R_ReserveGlassIndices(R_GLASS_INDEX_LIMIT, &indices));
  EXPECT_FALSE(R_ReserveGlassIndices(1, &indices));
  EXPECT_TRUE(warned("GFX_GLASS_SURF_INDEX_LIMIT((768 * 24)) exceeded"));
  R_ReleaseGlassIndices(6);
  uint16_t* again = nullptr;
  ASSERT_TRUE(R_ReserveGlassIndices(6, &again));
  EXPECT_EQ(again, indices + R_GLASS_INDEX_LIMIT - 6);
  EXPECT_EQ(R_GlassVertexAddress(1) - R_GlassVertexAddress(0), 1);
  R_EndGlassSurfaces();
  // The released tail was reserved again, so the published sizes are the full limits, at 32 bytes
  // a vertex.
  EXPECT_EQ(R_GetGlassVertexBytes(), R_GLASS_VERT_LIMIT * 32u);
  EXPECT_EQ(R_GetGlassIndexCount(), R_GLASS_INDEX_LIMIT);
}

TEST_F(Glass, TheSevenHundredSixtyNinthPieceIsDroppedWhicheverListItWouldJoin) {
  for (uint8_t list : {0, 1}) {
    SCOPED_TRACE(list);
    R_ClearGlassSurfaces();
    R_ClearWarningTimes();
    // Without this the second round would find the first round's warning and fail the check that
    // 768 pieces raise none.
    g_printed.clear();
    R_BeginGlassSurfaces();
    for (uint32_t i = 0; i < R_GLASS_SURF_LIMIT; ++i) {
      // Alternating lists puts 384 pieces in each, so the refusal of one more shows that the limit
      // counts both together.
      const GlassPieceDesc p = piece(1, uint8_t(i & 1), 0, i);
      R_AddGlassSurface(&p);
    }
    EXPECT_FALSE(warned("GFX_GLASS_SURF_LIMIT"));
    const GlassPieceDesc extra = piece(1, list, 0, 5);
    R_AddGlassSurface(&extra);
    EXPECT_TRUE(warned("GFX_GLASS_SURF_LIMIT(768) exceeded"));
    R_EndGlassSurfaces();
    EXPECT_EQ(R_GetGlassSurfCount(0) + R_GetGlassSurfCount(1), R_GLASS_SURF_LIMIT);
  }
}

TEST_F(Glass, ARecordCarriesThePiecesFieldsAndALitPieceItsLightEntry) {
  R_BeginGlassSurfaces();
  GlassPieceDesc p = piece(3, 1, 0xABCD, 7);
  p.lit = 1;
  R_AddGlassSurface(&p);
  GlassPieceDesc dark = piece(3, 1, 0, 8);
  R_AddGlassSurface(&dark);
  R_EndGlassSurfaces();
  GlassSurf out[4];
  ASSERT_EQ(R_CopyGlassSurfacesByMaterial(out, 4), 2u);
  // The sort value takes the top 16 bits and the material sits above the piece's 7, so keys with
  // equal sort values order by material first.
  const uint64_t key = (uint64_t(0xABCD) << 48) | (uint64_t(3) << 34) | (uint64_t(7) << 13) | (1u << 11);
  EXPECT_EQ(out[0].key, key);
  EXPECT_EQ(out[0].zero, 0u);
  EXPECT_EQ(out[0].param, 9u);
  EXPECT_EQ(out[0].triCount, 2u);
  EXPECT_EQ(out[0].drawArg, 0x1122334455667788ull);
  EXPECT_EQ(out[0].firstVertex, 28u);
  // Entries are looked up by piece number and pack the lit flag, param from bit 8 and first vertex
  // from bit 16; the unlit piece 8 leaves its entry zero.
  EXPECT_EQ(R_GetGlassLightEntry(7), 1u | (9u << 8) | (28u << 16));
  EXPECT_EQ(R_GetGlassLightEntry(8), 0u);
  EXPECT_EQ(R_CopyGlassSurfacesByMaterial(out, 4), 0u) << "the copy resets the published count";
}

TEST_F(Glass, GroupingByMaterialKeepsTheOrderInsideAMaterialAndDepthSortingGoesBySortValue) {
  R_BeginGlassSurfaces();
  // number: material, sort value
  const int32_t materials[] = {5, 2, 5, 9, 2, 5};
  const uint16_t sorts[] = {40, 10, 30, 20, 50, 10};
  for (uint32_t i = 0; i < 6; ++i) {
    const GlassPieceDesc a = piece(materials[i], 1, sorts[i], i);
    const GlassPieceDesc b = piece(materials[i], 0, sorts[i], i);
    R_AddGlassSurface(&a);
    R_AddGlassSurface(&b);
  }
  R_EndGlassSurfaces();
  GlassSurf out[8];
  // Material 2 holds 1 and 4, material 5 holds 0, 2 and 5, and material 9 holds 3. Piece 0 stays
  // before 2 although its sort value is higher (40 against 30).
  EXPECT_EQ(numbers(out, R_CopyGlassSurfacesByMaterial(out, 8)), (std::vector<uint32_t>{1, 4, 0, 2, 5, 3}));
  R_SetDepthSortState(true, 25000.0f);
  // By sort value the order is 1 and 5 (10), 3 (20), 2 (30), 0 (40), 4 (50); room for four cuts
  // off the last two.
  EXPECT_EQ(numbers(out, R_CopyGlassSurfaces(out, 4)), (std::vector<uint32_t>{1, 5, 3, 2}))
      << "sort value, then key (material 2 before 5 at 10), at most the room given";
}

}  // namespace
