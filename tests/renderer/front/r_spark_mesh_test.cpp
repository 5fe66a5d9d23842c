// The spark mesh: vertex claims up to its limit and given back when they do
// not fit, the 64 surfaces of a frame, the effect-pass material rule and
// the users counted under its critical section, from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_spark_mesh.h"
#include "renderer/front/r_warnings.h"
#include "r_codemesh_test_materials.h"

namespace {

// Exercises the spark mesh's frame-wide vertex and surface counters and its user count. The
// fixture sets up the critical sections, the main thread and the dvars, routes prints into
// g_printed so that warnings can be counted, and begins a new mesh frame before and after each
// test so that claims do not carry over.
class SparkMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    R_ClearWarningTimes();
    g_printed.clear();
    Com_SetPrintSink(RTest_CaptureWarning);
    R_BeginSparkMeshFrame();
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetCodeMeshTestControls(nullptr);
    R_BeginSparkMeshFrame();
    Dvar_Shutdown();
  }
  static int32_t printed(const char* text) {
    int32_t n = 0;
    // Adds one for each captured line holding the text, however often the text occurs in that
    // line.
    for (const std::string& line : g_printed) n += line.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(SparkMesh, VertexClaimsStopAtTheLimitAndARefusedClaimIsGivenBack) {
  uint32_t first = 99;
  ASSERT_TRUE(R_ReserveSparkVerts(512, &first));
  EXPECT_EQ(first, 0u);
  // The limit is 64 * 96 * 6 = 36864. This claim of 35840 brings the total to 36352, so 1024 no
  // longer fits but a last 512 fills the mesh exactly.
  ASSERT_TRUE(R_ReserveSparkVerts(R_SPARK_MESH_VERT_LIMIT - 1024, &first));
  EXPECT_EQ(first, 512u);
  EXPECT_FALSE(R_ReserveSparkVerts(1024, &first)) << "512 left";
  EXPECT_EQ(printed("GFX_SPARK_MESH_VERT_LIMIT(((64 * 96) * 6)) exceeded"), 1);
  ASSERT_TRUE(R_ReserveSparkVerts(512, &first)) << "the refused claim took nothing";
  EXPECT_EQ(R_GetSparkMeshVertCount(), R_SPARK_MESH_VERT_LIMIT);
  EXPECT_NE(R_GetSparkVerts(R_SPARK_MESH_VERT_LIMIT - 1), nullptr);
  EXPECT_EQ(R_GetSparkVerts(R_SPARK_MESH_VERT_LIMIT), nullptr);
  R_BeginSparkMeshFrame();
  EXPECT_EQ(R_GetSparkMeshVertCount(), 0u);
}

TEST_F(SparkMesh, SixtyFourSurfacesAFrameAndOnlyEffectMaterials) {
  float constants[20];
  for (int32_t i = 0; i < 20; ++i) constants[i] = float(i);
  const float cell[2] = {0.5f, 0.25f};
  RCodeMeshTestControls c{};
  // The control makes material 2 count as a non-effect material, so adding it must warn and leave
  // the surface count at 0.
  c.nonEffectMaterial = material(2);
  R_SetCodeMeshTestControls(&c);
  R_AddSparkSurf(material(2), 18, 0, constants, cell);
  EXPECT_EQ(R_GetSparkSurfCount(), 0u);
  EXPECT_EQ(printed("<sparksurf>"), 1);
  // Each surface gets its own numbers, so a mixed-up slot would show: surface 3 has 18 * 4 = 72
  // indices and first vertex 8 * 3 = 24.
  for (uint32_t i = 0; i < R_SPARK_SURF_LIMIT; ++i) R_AddSparkSurf(material(1), 18 * (i + 1), 8 * i, constants, cell);
  R_AddSparkSurf(material(1), 18, 0, constants, cell);
  EXPECT_EQ(R_GetSparkSurfCount(), R_SPARK_SURF_LIMIT);
  EXPECT_EQ(printed("GFX_SPARK_SURF_LIMIT(64) exceeded - not drawing spark mesh"), 1);
  const GfxSparkSurf* s = R_GetSparkSurf(3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->indexCount, 72u);
  EXPECT_EQ(s->firstVertex, 24u);
  EXPECT_EQ(s->constants[19], 19.0f);
  EXPECT_EQ(s->cellSize[1], 0.25f);
}

TEST_F(SparkMesh, FourThreadsClaimDisjointVerticesWhileCountedAsUsers) {
  constexpr int32_t THREADS = 4;
  std::vector<std::vector<uint32_t>> firsts(THREADS);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      // 80 claims of 512 for 72 blocks' room.
      for (int32_t i = 0; i < 20; ++i) {
        R_BeginSparkMeshFill();
        uint32_t first = 0;
        // Each thread writes only its own vector, and the vectors are read after the joins, so
        // they need no lock.
        if (R_ReserveSparkVerts(512, &first)) firsts[t].push_back(first);
        R_EndSparkMeshFill();
      }
    });
  for (std::thread& t : threads) t.join();
  std::set<uint32_t> all;
  for (const auto& f : firsts) all.insert(f.begin(), f.end());
  // 80 claims ask for 40960 vertices, so 8 must be refused. The set drops repeats: a block handed
  // out twice would leave fewer than 72 entries.
  EXPECT_EQ(all.size(), size_t(R_SPARK_MESH_VERT_LIMIT / 512)) << "every block of 512 once, the rest refused";
  EXPECT_EQ(R_GetSparkMeshUsers(), 0);
  // The threads may happen to run one after another, so no more than one user at a time can be
  // demanded.
  EXPECT_GE(R_GetSparkMeshMaxUsers(), 1);
}

}  // namespace
