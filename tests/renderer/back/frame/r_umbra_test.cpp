// Visibility from the occlusion runtime through a scripted runtime: the
// tome's binding, each part's camera and grid, the results merged into a
// view's sets through the remap tables, the failures that leave a view
// fully visible, the exclusive copy into the world's arrays with its tail
// bits clear, and the split clamped to the query slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/occlusion/occlusion.h"
#include "renderer/back/frame/r_umbra.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "test_world.h"

namespace {

// What the scripted runtime answers: per part its result and its ids.
struct Script {
  // Both callbacks hold this lock: query() writes `partOf`, which fetch() reads, and a lookup in
  // `ids` may insert an entry.
  std::mutex lock;
  std::map<uint32_t, OcclusionResult> results;
  std::map<uint32_t, std::vector<uint32_t>> ids;
  // A fetch is given the query object but not the part, so query() notes the part here and must
  // run first for that object.
  std::map<const OcclusionQueryObject*, uint32_t> partOf;
};
// The callbacks are plain functions with no context argument and reach the current test's script
// through this pointer, so it must be set while the runtime can call them.
Script* g_script = nullptr;
// Just an address to hand out as the tome; the callbacks here do not read its bytes.
char g_tomeBytes[16];

OcclusionTome* loadTome(const void* data, uint32_t) {
  return data ? reinterpret_cast<OcclusionTome*>(g_tomeBytes) : nullptr;
}
// Reports one list of ids whatever the result is. A part with no scripted result succeeds.
OcclusionResult query(const OcclusionQueryObject* q, uint32_t part, uint32_t, uint32_t* lists) {
  std::lock_guard<std::mutex> hold(g_script->lock);
  g_script->partOf[q] = part;
  *lists = 1;
  auto r = g_script->results.find(part);
  return r == g_script->results.end() ? OCCLUSION_OK : r->second;
}
uint32_t fetch(const OcclusionQueryObject* q, uint32_t list, uint32_t* ids, uint32_t max) {
  std::lock_guard<std::mutex> hold(g_script->lock);
  if (list != 0) return 0;
  const std::vector<uint32_t>& v = g_script->ids[g_script->partOf[q]];
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(v.size()), max);
  // A part without ids has an empty vector, whose data pointer may be null, so the copy is
  // skipped.
  if (n) std::memcpy(ids, v.data(), n * sizeof(uint32_t));
  return n;
}
const OcclusionRuntimeScript SCRIPT{loadTome, query, fetch};

// Or-ed into an id it selects set A, the static models; an id without it belongs to set B, the
// surfaces.
constexpr uint32_t A = R_UMBRA_SET_A_FLAGS;  // an id of set A

// Bits count from the top of each word: bit 1 is 0x40000000 of word 0, bit 33 the same bit of word
// 1.
bool bitSet(const uint32_t* words, uint32_t bit) { return (words[bit >> 5] & (0x80000000u >> (bit & 31))) != 0; }

class Umbra : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    R_RegisterWarningDvars();
    R_ClearWarningTimes();
    script_ = std::make_unique<Script>();
    g_script = script_.get();
    // Installed before the queries are initialised, because that is when the tome is loaded
    // through the script.
    Occlusion_SetRuntimeScript(&SCRIPT);
    TestWorldShape shape;
    shape.staticModelsPerCell = 5;  // 20 models: set A has 21 bits
    world_ = std::make_unique<TestWorld>(shape);
    R_SetWorld(world_->front());
    R_ClearFrameVisibility();
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    R_InitUmbraQueries(&slot_, data, sizeof(data));
    // A query takes its tome from the world, so the world has to carry the slot; with it null the
    // view stays fully visible.
    world_->front()->statics.occlusionData = slot_;
    // Runtime id i maps to bit 2i + 1 in both sets.
    for (uint32_t i = 0; i < 10; ++i) remap_[i] = 2 * i + 1;
    // Both sets share one table of ten entries, so id 3 gives bit 7 in whichever set it names.
    R_SetUmbraRemapTables(remap_, 10, remap_, 10);
  }
  void TearDown() override {
    // The queries are shut down while the script and the world are still in place.
    R_ShutdownUmbraQueries();
    Occlusion_SetRuntimeScript(nullptr);
    R_SetWorld(nullptr);
    g_script = nullptr;
    Dvar_Shutdown();
  }
  // A camera with identity axes for view 0, whose index is left at zero. The accurate distance of
  // 5 is outside the accepted range on purpose.
  GfxUmbraQueryJob job(uint32_t part, uint32_t x, uint32_t y, bool exclusive) const {
    GfxUmbraQueryJob j{};
    j.axis[0][0] = j.axis[1][1] = j.axis[2][2] = 1.0f;
    j.tanHalfFovX = 1.0f;
    j.tanHalfFovY = 0.75f;
    j.zNear = 4.0f;
    j.partIndex = part;
    j.partsX = x;
    j.partsY = y;
    j.accurateDistance = 5.0f;
    j.exclusive = exclusive ? 1 : 0;
    return j;
  }
  // Clamps first, so that the number of jobs run matches the grid each job names: 4 x 4 becomes 2
  // x 2 and runs four jobs. The view must be begun before its first part, and the parts run one
  // after another on this thread.
  void RunView(uint32_t x, uint32_t y, bool exclusive) {
    R_UmbraClampParts(0, &x, &y);
    R_UmbraBeginView(0);
    for (uint32_t p = 0; p < x * y; ++p) {
      const GfxUmbraQueryJob j = job(p, x, y, exclusive);
      R_UmbraQueryJob(&j);
    }
  }
  static bool AllOnes(const uint32_t* w, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
      if (w[i] != 0xFFFFFFFFu) return false;
    // An empty mask does not count as all ones, so a check cannot pass without having looked at a
    // word.
    return n > 0;
  }
  uint32_t* setA() const { return R_GetOcclusionStaticModelMask(0); }
  uint32_t* setB() const { return R_GetOcclusionSurfaceMask(0); }
  std::unique_ptr<Script> script_;
  std::unique_ptr<TestWorld> world_;
  void* slot_ = nullptr;
  uint32_t remap_[10];
};

TEST_F(Umbra, TheTomeIsBoundToEveryQueryObjectWithItsWorkMemory) {
  ASSERT_NE(slot_, nullptr);
  EXPECT_EQ(R_GetUmbraTome(), slot_);
  for (uint32_t i = 0; i < R_UMBRA_QUERY_SLOTS; ++i) {
    const OcclusionQueryInfo info = Occlusion_GetQueryInfo(R_GetUmbraQueryObject(i));
    EXPECT_EQ(info.tome, slot_);
    // 256 KiB for each query object; the check further down makes sure that neighbours do not
    // share a block.
    EXPECT_EQ(info.workBytes, 262144u);
    EXPECT_NE(info.workMemory, nullptr);
    EXPECT_GE(info.resets, 1u);
    if (i) {
      EXPECT_NE(info.workMemory, Occlusion_GetQueryInfo(R_GetUmbraQueryObject(i - 1)).workMemory);
    }
  }
  // No data clears the slot.
  R_InitUmbraQueries(&slot_, nullptr, 0);
  EXPECT_EQ(slot_, nullptr);
  EXPECT_EQ(Occlusion_GetQueryInfo(R_GetUmbraQueryObject(0)).tome, nullptr);
}

TEST_F(Umbra, EachPartSetsTheCameraAndGridOfItsOwnSlot) {
  // The second of two parts of view 0, which uses query object 1.
  GfxUmbraQueryJob j = job(1, 2, 1, false);
  j.viewIndex = 0;
  j.farDistance = 0.0f;
  R_UmbraBeginView(0);
  R_UmbraQueryJob(&j);
  const OcclusionQueryInfo info = Occlusion_GetQueryInfo(R_GetUmbraQueryObject(1));
  ASSERT_TRUE(info.cameraSet);
  // The half-angle tangent 0.75 gives a full vertical angle of about 1.287 radians, and the aspect
  // is 1 / 0.75 = 1.333.
  EXPECT_FLOAT_EQ(info.camera.fovY, 2.0f * std::atan(0.75f));
  EXPECT_FLOAT_EQ(info.camera.aspect, 1.0f / 0.75f);
  EXPECT_EQ(info.camera.zNear, 4.0f);
  EXPECT_EQ(info.camera.zFar, 5000000.0f) << "a far distance of 0";
  EXPECT_EQ(info.partsX, 2u);
  EXPECT_EQ(info.partsY, 1u);
  EXPECT_EQ(info.accurateDistance, -1.0f) << "5 lies outside 0..1";
  j.accurateDistance = 0.5f;
  j.farDistance = 3000.0f;
  R_UmbraQueryJob(&j);
  const OcclusionQueryInfo again = Occlusion_GetQueryInfo(R_GetUmbraQueryObject(1));
  EXPECT_EQ(again.accurateDistance, 0.5f);
  EXPECT_EQ(again.camera.zFar, 3000.0f);
}

TEST_F(Umbra, AScriptedMergeOfTwoPartsIsTheUnionOfTheirIds) {
  // Through the table, part 0 gives model bits 1 and 7 and surface bit 3; part 1 gives model bits
  // 7 and 19 and surface bits 11 and 15. Model bit 7 comes from both parts and must survive the
  // merge.
  script_->ids[0] = {A | 0, A | 3, 1};
  script_->ids[1] = {A | 3, 5, 7, A | 9};
  // The counter is not reset between tests, so its growth is compared and not its value.
  const uint32_t merges = R_GetUmbraMergeCount();
  RunView(2, 1, true);
  EXPECT_EQ(R_GetUmbraFinishedParts(0), 2u);
  EXPECT_EQ(R_GetUmbraMergeCount(), merges + 1);
  const uint32_t* models = R_GetStaticModelVisBits(0);
  const uint32_t* surfaces = R_GetSurfaceVisBits(0);
  for (uint32_t bit = 0; bit < 20; ++bit) {
    const bool wantA = bit == 1 || bit == 7 || bit == 19;  // ids 0, 3, 9
    EXPECT_EQ(bitSet(setA(), bit), wantA) << bit;
    EXPECT_EQ(bitSet(models, bit), wantA) << bit;
    const bool wantB = bit == 3 || bit == 11 || bit == 15;  // ids 1, 5, 7
    EXPECT_EQ(bitSet(setB(), bit), wantB) << bit;
    EXPECT_EQ(bitSet(surfaces, bit), wantB) << bit;
  }
}

TEST_F(Umbra, IdsPastTheirTableAreIgnored) {
  // Two entries make id 2 the first one out of range. Id 1 maps to bit 2, and 0x80000000 >> 2 is
  // 0x20000000.
  const uint32_t shortTable[2] = {0, 2};
  R_SetUmbraRemapTables(shortTable, 2, shortTable, 2);
  script_->ids[0] = {A | 1, A | 2, A | 0xFFFFFF, 1, 3, 0x00ABCDEF};
  RunView(1, 1, false);
  EXPECT_EQ(setA()[0], 0x20000000u) << "only id 1 -> bit 2";
  EXPECT_EQ(setB()[0], 0x20000000u);
}

TEST_F(Umbra, AFailedPartLeavesTheViewFullyVisible) {
  for (OcclusionResult result : {OCCLUSION_OUT_OF_MEMORY, OCCLUSION_OUTSIDE_VOLUME, OCCLUSION_INTERNAL_FAILURE}) {
    SCOPED_TRACE(result);
    // Cleared each time round, so ones left by the previous failure are not mistaken for this
    // one's.
    R_ClearFrameVisibility();
    script_->ids[0] = {A | 1};
    script_->results[1] = result;  // the second part fails, the first found one id
    RunView(2, 1, false);
    EXPECT_TRUE(AllOnes(setA(), R_GetOcclusionStaticModelMaskWords()));
    EXPECT_TRUE(AllOnes(setB(), R_GetSurfaceVisWordCount()));
  }
  EXPECT_NE(std::strstr(R_GetWarningFormat(95), "out of memory"), nullptr);
}

TEST_F(Umbra, WithoutExclusiveTheWorldsArraysAreUntouched) {
  uint32_t* models = R_GetStaticModelVisBits(0);
  uint32_t* surfaces = R_GetSurfaceVisBits(0);
  // Marker patterns that a copy into the world's arrays would overwrite.
  models[0] = 0x12345000u;
  surfaces[0] = 0x00000F00u;
  script_->ids[0] = {A | 0, 2};
  const uint32_t merges = R_GetUmbraMergeCount();
  RunView(4, 1, false);
  EXPECT_EQ(models[0], 0x12345000u);
  EXPECT_EQ(surfaces[0], 0x00000F00u);
  // The counter follows the exclusive copy, so it stands still here although the parts' ids did
  // reach the occlusion masks.
  EXPECT_EQ(R_GetUmbraMergeCount(), merges);
  EXPECT_TRUE(bitSet(setA(), 1));
}

TEST_F(Umbra, TheTailBitsStayClearAfterTheMerge) {
  // A failure marks the view all ones; the copy keeps the words' unused
  // bits clear.
  script_->results[0] = OCCLUSION_OUT_OF_MEMORY;
  RunView(1, 1, true);
  const uint32_t models = world_->staticModelCount();
  const uint32_t surfaces = world_->front()->surfaceCount;
  // With a multiple of 32 models there would be no tail to check. Here 20 models leave bits 20 to
  // 31 of their word unused.
  ASSERT_EQ(models % 32 != 0, true);
  const uint32_t* m = R_GetStaticModelVisBits(0);
  const uint32_t* s = R_GetSurfaceVisBits(0);
  for (uint32_t bit = 0; bit < R_GetStaticModelVisWordCount() * 32; ++bit)
    EXPECT_EQ(bitSet(m, bit), bit < models) << bit;
  for (uint32_t bit = 0; bit < R_GetSurfaceVisWordCount() * 32; ++bit)
    EXPECT_EQ(bitSet(s, bit), bit < surfaces) << bit;
}

TEST_F(Umbra, EverySplitStillFinishesItsView) {
  struct Case {
    uint32_t view, x, y;
    uint32_t wantX, wantY;
  };
  // A view may use the query slots from its own index up to the fourth: view 0 has four (4 x 4
  // becomes 2 x 2), view 1 has three (4 x 1 becomes 3 x 1), view 3 has one. A zero on either side
  // gives 1 x 1, as does view 7, past the slots.
  const Case cases[] = {
      {0, 4, 4, 2, 2}, {0, 0, 1, 1, 1}, {0, 2, 2, 2, 2}, {0, 1, 4, 1, 4}, {0, 3, 3, 2, 2},
      {1, 4, 1, 3, 1}, {3, 2, 2, 1, 1}, {7, 4, 4, 1, 1}, {0, 4, 0, 1, 1},
  };
  for (const Case& c : cases) {
    uint32_t x = c.x, y = c.y;
    R_UmbraClampParts(c.view, &x, &y);
    EXPECT_EQ(x, c.wantX) << c.view << " " << c.x << "x" << c.y;
    EXPECT_EQ(y, c.wantY) << c.view << " " << c.x << "x" << c.y;
    EXPECT_LE(c.view < 4 ? c.view + x * y : 1, 4u);
  }
  // The 0 x 1 split would run no job at all if it were not clamped, and its view would not finish.
  for (const auto& parts : {std::pair<uint32_t, uint32_t>{4, 4}, {0, 1}}) {
    const uint32_t merges = R_GetUmbraMergeCount();
    RunView(parts.first, parts.second, true);
    uint32_t x = parts.first, y = parts.second;
    // RunView clamps its own copies, so the same clamp is repeated to learn how many parts to
    // expect.
    R_UmbraClampParts(0, &x, &y);
    EXPECT_EQ(R_GetUmbraFinishedParts(0), x * y);
    EXPECT_EQ(R_GetUmbraMergeCount(), merges + 1) << parts.first << "x" << parts.second;
  }
}

TEST_F(Umbra, WithoutATomeOrWhenSkippedTheViewIsAllVisible) {
  for (bool skip : {true, false}) {
    R_ClearFrameVisibility();
    const uint32_t merges = R_GetUmbraMergeCount();
    // Taking the tome away lasts for the rest of the test, so the skipped pass, which still has
    // one, comes first.
    if (!skip) world_->front()->statics.occlusionData = nullptr;
    GfxUmbraQueryJob j = job(0, 1, 1, true);
    j.skip = skip ? 1 : 0;
    R_UmbraBeginView(0);
    R_UmbraQueryJob(&j);
    EXPECT_TRUE(AllOnes(setA(), R_GetOcclusionStaticModelMaskWords())) << skip;
    // View 3 was neither begun nor queried; clearing the frame's visibility already leaves a view
    // fully visible.
    EXPECT_TRUE(AllOnes(R_GetOcclusionSurfaceMask(3), R_GetSurfaceVisWordCount())) << "the other views";
    // The job asks for the exclusive copy, yet a view without query results does not make one.
    EXPECT_EQ(R_GetUmbraMergeCount(), merges);
  }
  // The layer alone makes no tome of any data.
  Occlusion_SetRuntimeScript(nullptr);
  const uint8_t data[4] = {};
  // Starts as a non-null dummy, so the null found afterwards must have been written by the
  // initialisation.
  void* slot = reinterpret_cast<void*>(1);
  R_InitUmbraQueries(&slot, data, sizeof(data));
  EXPECT_EQ(slot, nullptr);
}

TEST_F(Umbra, ExclusiveIsTheMainViewsWithTheDvar) {
  // Registered here with a default of false, so the first check sees view 0 refused by the dvar
  // alone.
  dvar* exclusive = Dvar_RegisterBool("r_umbraExclusive", false, 0);
  EXPECT_FALSE(R_UmbraExclusive(0));
  Dvar_SetBool(exclusive, true);
  EXPECT_TRUE(R_UmbraExclusive(0));
  EXPECT_FALSE(R_UmbraExclusive(1));
}

}  // namespace
