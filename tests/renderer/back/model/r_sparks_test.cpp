// Sparks on the recording device: the 65th spark of a frame is dropped
// with one warning, a material without the spark technique warns naming
// "<sparksurf>", vertices are reserved up to the mesh's limit, the key
// order of three categories against a reference, the mesh's users, and
// the run skipping of the merged drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/back/model/r_sparks.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// The sink may run on a thread other than the test's own, such as the reserving threads of the
// vertex limit test, so g_printed grows only under this lock.
std::mutex g_printLock;
std::vector<std::string> g_printed;
void capture(int32_t channel, const char* text) {
  std::lock_guard<std::mutex> hold(g_printLock);
  // Text on other channels is let go, so unrelated printing cannot change the counts the tests
  // check.
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}
// Counts messages, not occurrences: a message holding the text twice still counts once. It reads
// g_printed without the lock, so call it only when no other thread can still print, as the vertex
// limit test does after its joins.
size_t printedContaining(const char* text) {
  return size_t(std::count_if(g_printed.begin(), g_printed.end(),
                              [&](const std::string& s) { return s.find(text) != std::string::npos; }));
}

// Materials with and without the effect pass's technique.
struct FakeMaterials {
  // Zeroed bytes stand in for a technique, and the tests use nothing but its address. The vector
  // has to stay declared above technique: members are initialised in declaration order, and
  // technique takes its pointer from the vector.
  std::vector<uint8_t> techniqueBytes = std::vector<uint8_t>(sizeof(GfxTechnique) + 64);
  GfxTechnique* technique = reinterpret_cast<GfxTechnique*>(techniqueBytes.data());
  GfxTechniqueSet withSpark{};
  GfxTechniqueSet without{};
  GfxMaterialRecord spark{};
  GfxMaterialRecord plain{};
  // The records point at sets inside this same object, so a copy would still refer to the object
  // it was copied from. The fixture holds one by value and never copies it.
  FakeMaterials() {
    withSpark.techniques[TECHNIQUE_LIST_LIT] = technique;
    spark.name = "spark_mat";
    spark.techniqueSet = &withSpark;
    plain.name = "wall_mat";
    // This set exists but all its slots are null. That is a different case from a record with no
    // set at all, which the never-loaded test covers.
    plain.techniqueSet = &without;
  }
  const Material* sparkMaterial() const { return reinterpret_cast<const Material*>(&spark); }
  const Material* plainMaterial() const { return reinterpret_cast<const Material*>(&plain); }
};

class Sparks : public ::testing::Test {
 protected:
  // The device starts once for the whole suite, so sparks, mesh users and warning times outlive a
  // single test. SetUp and TearDown have to bring them back to a known state.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    TestStartRenderDevice();
  }
  static void TearDownTestSuite() { TestStopRenderDevice(); }
  void SetUp() override {
    R_ResetFrameSparks(R_GetCommandListIndex());
    // Without this, a warning given in one test could hold back the same warning in the next, and
    // a test that counts on exactly one message would find none.
    R_ClearWarningTimes();
    g_printed.clear();
    Com_SetPrintSink(capture);
  }
  // A failed ASSERT leaves a test before its own calls to end the mesh use, so the loop ends
  // whatever uses are left. The next test can then rely on a count that starts at 0.
  void TearDown() override {
    while (R_GetSparkMeshUseCount() > 0) R_EndSparkMeshUse();
    R_ResetFrameSparks(R_GetCommandListIndex());
    Com_SetPrintSink(nullptr);
  }
  FakeMaterials m;
};

TEST_F(Sparks, The65thSparkIsDroppedWithOneWarningPerFrame) {
  uint32_t params[20] = {};
  // Sparks 0 to 63 fill the 64 places and 64 to 69 are refused, so six refusals must give one
  // warning. The loop number goes into params[0] to tell which spark ended up in the last place.
  for (uint32_t i = 0; i < 70; ++i) {
    params[0] = i;
    R_AddSparkSurface(m.sparkMaterial(), i * 8, 18, params, uint16_t(i));
  }
  EXPECT_EQ(R_GetSparkCount(), R_SPARK_MAX_SURFS);
  EXPECT_EQ(printedContaining("GFX_SPARK_SURF_LIMIT(64) exceeded - not drawing spark mesh"), 1u);
  const GfxSparkSurface* last = R_GetSparkSurface(63);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->params[0], 63u);
  // The 18 passed in counts indices, three to a triangle, so it is stored as 6 triangles.
  EXPECT_EQ(last->triCount, 6u);
  EXPECT_EQ(last->firstVertex, 63u * 8);
  EXPECT_EQ(R_GetSparkSurface(64), nullptr);
}

TEST_F(Sparks, AMaterialWithoutTheSparkTechniqueWarnsNamingSparksurf) {
  R_AddSparkSurface(m.plainMaterial(), 0, 18, nullptr, 0);
  EXPECT_EQ(R_GetSparkCount(), 0u);
  EXPECT_EQ(printedContaining("non effect material 'wall_mat' used for effect (or code geom) '<sparksurf>'"), 1u);
  R_ClearWarningTimes();
  // The material's set still holds the technique, so this flag alone can cause the refusal. The
  // fixture object is made anew for each test, so the change does not reach the others.
  m.spark.sortFlags |= 0x02;
  R_AddSparkSurface(m.sparkMaterial(), 0, 18, nullptr, 0);
  EXPECT_EQ(R_GetSparkCount(), 0u) << "the non-effect flag refuses it too";
}

TEST_F(Sparks, AMaterialWhoseTechniquesWereNeverLoadedIsTakenWithoutAWarning) {
  GfxMaterialRecord unloaded{};
  unloaded.name = "unloaded_mat";
  R_AddSparkSurface(reinterpret_cast<const Material*>(&unloaded), 0, 18, nullptr, 0);
  EXPECT_EQ(R_GetSparkCount(), 1u);
  EXPECT_EQ(printedContaining("non effect material"), 0u);
  R_AddSparkSurface(nullptr, 0, 18, nullptr, 0);
  EXPECT_EQ(R_GetSparkCount(), 1u) << "no material at all is refused";
  EXPECT_EQ(printedContaining("non effect material '<none>'"), 1u);
}

TEST_F(Sparks, VerticesAreReservedFromSeveralThreadsUpToTheLimit) {
  R_BeginSparkMesh();
  R_BeginSparkMesh();
  EXPECT_EQ(R_GetSparkMeshUseCount(), 2);
  ASSERT_NE(R_GetSparkVertex(0), nullptr) << "the first user mapped the mesh";
  std::vector<std::thread> threads;
  // Sized before the threads start, so no element moves while they run. Each thread appends only
  // to its own got[t], which needs no lock.
  std::vector<std::vector<uint32_t>> got(4);
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      uint32_t first = 0;
      while (R_ReserveSparkVertices(96, &first)) got[t].push_back(first);
    });
  for (std::thread& t : threads) t.join();
  std::vector<uint32_t> all;
  for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
  // Which thread gets which block is left open, so the starts are sorted first. They must then
  // read 0, 96, 192 and so on: an overlap or a gap breaks the sequence, and a remainder of fewer
  // than 96 vertices is not handed out.
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), R_SPARK_MAX_VERTS / 96);
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i * 96) << "every block once";
  // Each of the four threads ends on a refusal, and the test leaves open how many of these print,
  // so it asks for at least one warning.
  EXPECT_GE(printedContaining("GFX_SPARK_MESH_VERT_LIMIT"), 1u);
  R_EndSparkMeshUse();
  R_EndSparkMeshUse();
  EXPECT_EQ(R_GetSparkMeshUseCount(), 0);
}

// The first user maps the mesh while the graphics context may be held a
// long while: the users behind it return only once the map is done, and
// then find the mesh mapped.
TEST_F(Sparks, UsersBehindTheFirstWaitForItsMapAndFindTheMeshMapped) {
  // Holding the context here stops the first user inside its map, which keeps the waiting state
  // open long enough to look at.
  R_LockGfxContext();
  std::atomic<int32_t> returned{0};
  std::atomic<int32_t> sawMapped{0};
  auto user = [&] {
    R_BeginSparkMesh();
    if (R_GetSparkVertex(0)) sawMapped.fetch_add(1);
    returned.fetch_add(1);
  };
  std::vector<std::thread> threads;
  threads.emplace_back(user);
  // The first is counted before it maps, and maps under the context lock.
  while (R_GetSparkMeshUseCount() < 1) std::this_thread::yield();
  // These start only after the first user is counted, so it is certain which thread does the
  // mapping.
  for (int32_t t = 0; t < 3; ++t) threads.emplace_back(user);
  // The sleep gives the waiting users time to return too early. On a slow machine the check below
  // may prove less, but it cannot fail for that reason.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(returned.load(), 0) << "no user draws before the map";
  EXPECT_EQ(R_GetSparkMeshUseCount(), 1) << "only the mapper is counted while it maps";
  // The unlock must come before the joins: the mapper needs the context to finish, so joining
  // first would wait for ever.
  R_UnlockGfxContext();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(returned.load(), 4);
  EXPECT_EQ(sawMapped.load(), 4) << "every user finds the mesh mapped";
  EXPECT_EQ(R_GetSparkMeshUseCount(), 4);
  // No user ends its use before the joins, so all four are open together and the highest count is
  // 4.
  EXPECT_EQ(R_GetSparkMeshMaxUseCount(), 4);
  for (int32_t i = 0; i < 4; ++i) R_EndSparkMeshUse();
}

TEST_F(Sparks, ADrawMaterialTechniqueIsSetOnlyWhenTheMaterialHasIt) {
  GfxDeviceState device{};
  EXPECT_TRUE(R_SetDrawMaterialTechnique(&device, m.sparkMaterial(), TECHNIQUE_LIST_LIT));
  EXPECT_EQ(device.material, m.sparkMaterial());
  EXPECT_EQ(device.techniqueType, TECHNIQUE_LIST_LIT);
  EXPECT_EQ(device.technique, m.technique);
  EXPECT_FALSE(R_SetDrawMaterialTechnique(&device, m.plainMaterial(), TECHNIQUE_LIST_LIT));
  EXPECT_EQ(device.material, m.sparkMaterial()) << "a refused material leaves the device state alone";
  // The count is one past the last technique type, so this tests the range check and not an empty
  // slot.
  EXPECT_FALSE(R_SetDrawMaterialTechnique(&device, m.sparkMaterial(), R_TECHNIQUE_TYPE_COUNT));
  // Without the 2D technique a quad mesh draws nothing and keeps the state.
  GfxSourceState source{};
  const GfxDynamicMesh mesh{};
  R_DrawQuadMesh(GfxDrawContext{&source, &device}, m.sparkMaterial(), &mesh, 4);
  EXPECT_EQ(device.techniqueType, TECHNIQUE_LIST_LIT);
}

TEST(SparkOrder, ThreeCategoriesAgainstTheReference) {
  // The fixed seed gives the same 50 trials on every run, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(11);
  for (int32_t trial = 0; trial < 50; ++trial) {
    // The count runs from 1 to 64 and lo from 0 to 3999. hi may equal lo, which leaves the middle
    // group empty.
    const uint32_t count = 1 + rng() % 64, lo = rng() % 4000, hi = lo + rng() % 2000;
    std::vector<GfxSparkKey> keys(count);
    // The second field is the input position. Comparing it later also checks the order of keys
    // whose materialSort is equal.
    for (uint32_t i = 0; i < count; ++i) keys[i] = GfxSparkKey{uint16_t(rng() % 8192), uint16_t(i), 0, 0};
    std::vector<GfxSparkKey> out(count);
    ASSERT_EQ(R_SortSparkKeysInRange(keys.data(), count, lo, hi, out.data()), count);
    std::vector<GfxSparkKey> want = keys;
    // With lo 10 and hi 20, a materialSort of 9 falls in group 0, 10 and 19 in group 1, and 20 in
    // group 2.
    auto group = [&](const GfxSparkKey& k) { return k.materialSort < lo ? 0 : (k.materialSort < hi ? 1 : 2); };
    std::stable_sort(want.begin(), want.end(), [&](const GfxSparkKey& a, const GfxSparkKey& b) {
      if (group(a) != group(b)) return group(a) < group(b);
      // Two keys of the middle group compare as equal, so the stable sort leaves them in input
      // order. With lo 10 and hi 20, the keys 25, 15, 5, 12 become 5, 15, 12, 25.
      return group(a) != 1 && a.materialSort < b.materialSort;
    });
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(out[i].spark, want[i].spark) << trial << " " << i;
  }
}

// A packed record of n extra 16-byte units: (n + 5) x 2 words, key in word 1.
void addRecord(std::vector<uint64_t>* words, uint32_t n, uint64_t key) {
  words->push_back(uint64_t(n) << 39);
  words->push_back(key);
  for (uint32_t i = 2; i < (n + 5) * 2; ++i) words->push_back(0);
}

TEST(RunSkipping, SameSortKeyRunsEndAtTheFirstOtherKeyOrTheEnd) {
  std::vector<uint64_t> w;
  addRecord(&w, 0, 7);
  addRecord(&w, 3, 7);
  addRecord(&w, 1, 7);
  // The three records with key 7 take 10, 16 and 12 words, so the first record with key 9 starts
  // at word 38.
  const size_t third = w.size();
  addRecord(&w, 0, 9);
  addRecord(&w, 2, 9);
  const auto key = [](const uint64_t* r, uint32_t) { return r[1]; };
  // The cursor holds raw pointers into w, so w must not grow from here on.
  GfxSurfaceRecordCursor c{w.data(), w.data() + w.size(), key};
  R_SkipSameSortKey(&c);
  EXPECT_EQ(c.position, w.data() + third);
  R_SkipSameSortKey(&c);
  EXPECT_EQ(c.position, w.data() + w.size());
  // A record cut short by the end stops the walk at the end.
  std::vector<uint64_t> cut;
  addRecord(&cut, 0, 1);
  addRecord(&cut, 6, 1);
  // The records take 10 and 22 words, 32 in all, and the end is set at 28. A step by the second
  // record's full length would land four words past it.
  GfxSurfaceRecordCursor d{cut.data(), cut.data() + cut.size() - 4, key};
  R_SkipSameSortKey(&d);
  EXPECT_LE(d.position, d.end);
}

TEST(RunSkipping, SameMaterialRecords) {
  // The first three differ only above their low 16 bits and count as one material, so the walk
  // stops at 3, then 4, then 5. A further call at the end stays there.
  const uint64_t records[] = {0x10005, 0x20005, 0x30005, 0x10006, 0x5};
  GfxMaterialRecordCursor c{records, records + 5};
  R_SkipSameMaterialRecords(&c);
  EXPECT_EQ(c.position, records + 3);
  R_SkipSameMaterialRecords(&c);
  EXPECT_EQ(c.position, records + 4);
  R_SkipSameMaterialRecords(&c);
  EXPECT_EQ(c.position, records + 5);
  R_SkipSameMaterialRecords(&c);
  EXPECT_EQ(c.position, records + 5);
}

}  // namespace
