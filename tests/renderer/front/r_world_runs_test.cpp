// Draw-surface keys and the world's depth order, and the world runs: a
// small world of hand-made surfaces whose keys, vertex bases and index
// ranges decide which surfaces share a run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/dvars/dvar.h"
#include "support/expect_error.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"

namespace {

// Each test builds a few hand-made surfaces, gives the renderer a world that points at them, and
// compares the raw run words that come back. The run pool, the depth-sort state and the current
// world are shared by the whole process, so the fixture resets the first two around a test while
// the small world installs and removes itself. A run is two words, the number of surfaces after
// its first and then the first surface's number, and a list closes with R_RUN_END. A change of
// material or depth key is flagged in the first word of the run that follows it.
constexpr float kEye[3] = {0.0f, 0.0f, 0.0f};

// N surfaces along +x, one unit apart in the index buffer, all on the
// opaque template unless told otherwise; surfaces [r4First, N) are the
// depth-sortable range.
class MiniWorld {
 public:
  // Consecutive first indices, a shared vertex base and one material make neighbours mergeable by
  // default, so a test has to change something to split a run. With the default r4First the clamp
  // gives n, which leaves the R4 range empty.
  explicit MiniWorld(uint32_t n, uint32_t r4First = ~0u) : surfaces(n), bounds(n), drawSurfs(n), depth(n) {
    if (r4First > n) r4First = n;
    for (uint32_t i = 0; i < n; ++i) {
      surfaces[i].triCount = 1;
      surfaces[i].firstIndex = 3 * i;
      bounds[i].centre[0] = 100.0f * (i + 1);
      drawSurfs[i] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(0, 4, 0, 1), 0);
      depth[i] = {0, i};
    }
    materials.resize(2);
    // The image slots are filled with 0xFF bytes, so a streaming test has to put in the image
    // index it wants to measure.
    for (auto& m : materials) std::memset(m.images, 0xFF, sizeof(m.images));
    w.surfaces = surfaces.data();
    w.surfaceCount = n;
    w.bounds = bounds.data();
    w.drawSurfs = drawSurfs.data();
    w.depthOrder = depth.data();
    // Ranges start out empty at n, then R1 and R4 are opened. MiniWorld(6, 3) gives R1 = [0, 3)
    // and R4 = [3, 6).
    for (int32_t r = 0; r < WORLD_RANGE_COUNT; ++r) w.rangeFirst[r] = w.rangeEnd[r] = n;
    w.rangeFirst[WORLD_RANGE_R1] = 0;
    w.rangeEnd[WORLD_RANGE_R1] = r4First;
    w.rangeFirst[WORLD_RANGE_R4] = r4First;
    w.rangeEnd[WORLD_RANGE_R4] = n;
    // Sort byte 60 therefore counts as late in these tests, while 48 still gets a distance key.
    w.lateSortThreshold = 60;
    w.materials = materials.data();
    w.materialCount = 2;
    // The renderer is given the address of the member w, and w points into the vectors. The object
    // must not be copied or moved, nor its vectors resized, while it is the current world.
    R_SetWorld(&w);
  }
  // The destructor body runs before the members are destroyed, so the world is unset while its
  // arrays still exist.
  ~MiniWorld() { R_SetWorld(nullptr); }
  // A translucent surface of sort byte s, depth-keyed.
  void keyed(uint32_t i, uint8_t sortByte, float x) {
    surfaces[i].flags |= SURFACE_FLAG_DEPTH_SORTED;
    // Material 1 differs from the constructor's material 0, so a keyed surface does not share a
    // run with a plain one. Only the centre's x is changed afterwards; y and z stay 0, which makes
    // x the distance from kEye.
    drawSurfs[i] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(1, sortByte, 0, 3), 0);
    bounds[i].centre[0] = x;
  }
  // Bits past the last surface are set too, so the range passed to a builder is what bounds the
  // walk. Five surfaces give (5 + 31) / 32 + 1 = 2 words, one more than the bits need.
  std::vector<uint32_t> visibleAll() const { return std::vector<uint32_t>((surfaces.size() + 31) / 32 + 1, ~0u); }

  std::vector<GfxSurface> surfaces;
  std::vector<GfxSurfaceBounds> bounds;
  std::vector<DrawSurf> drawSurfs;
  std::vector<GfxDepthOrderEntry> depth;
  std::vector<RSortedMaterialInfo> materials;
  GfxWorldFront w{};
};

class WorldRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    R_RegisterWarningDvars();
    R_ClearWarningTimes();
    // One test marks the pool as fully used; without this reset the tests after it in the same
    // process would get no runs.
    R_ResetWorldRunPool();
    R_SetDepthSortState(true, 1000.0f);
  }
  void TearDown() override {
    // The sort state outlives the test, so the short 1000-unit range is replaced here.
    R_SetDepthSortState(true, 25000.0f);
    Dvar_Shutdown();
  }
  static std::vector<uint32_t> Words(const WorldSurfRunList& l) {
    return std::vector<uint32_t>(l.runs, l.runs + l.wordCount);
  }
  static std::vector<uint16_t> Depths(const WorldSurfRunList& l) {
    std::vector<uint16_t> out;
    // Depth words lie parallel to the run words, and a run's key sits at the index of its first
    // word. The bound i + 1 skips the terminator: five words yield the entries at 0 and 2.
    for (uint32_t i = 0; i + 1 < l.wordCount; i += 2) out.push_back(l.depthWords[i]);
    return out;
  }
};

// ---- keys ----

TEST_F(WorldRuns, DepthKeysAtTheEyeInsideAndPastTheRange) {
  // The expected keys fall linearly from 65280 at the eye to 0 at the range of 1000, with the bias
  // added after clamping. At 250 that is 0.75 * 65280 = 48960, plus 255; at 5000 only the bias 7
  // is left. The largest sum, 65280 + 255 = 65535, still fits in 16 bits.
  struct Case {
    float x;
    uint8_t bias;
    int32_t key;
  } cases[] = {
      {0.0f, 0, 65280},   {0.0f, 48, 65280 + 48}, {500.0f, 0, 32640}, {1000.0f, 7, 7},
      {5000.0f, 7, 7},    {250.0f, 255, 48960 + 255},
  };
  for (const Case& c : cases) {
    const float p[3] = {c.x, 0, 0};
    EXPECT_EQ(R_CalcDepthSortKey(p, kEye, c.bias), c.key) << c.x << " " << int(c.bias);
  }
  R_SetDepthSortState(false, 1000.0f);
  const float p[3] = {0, 0, 0};
  EXPECT_EQ(R_CalcDepthSortKey(p, kEye, 48), 0);
}

TEST_F(WorldRuns, MaterialTemplateFieldsAndTheSortedMaterialLimit) {
  const DrawSurf t = R_BuildMaterialDrawSurf(1234, 48, 0xC0, 3);
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(t), 1234u);
  EXPECT_EQ(DrawSurf_SortKey(t), 48u);
  EXPECT_EQ((t.fields >> drawsurf::PREPASS_SHIFT) & 3, 3u);
  EXPECT_EQ((t.fields >> 25) & 3, 3u);
  // The template leaves the low 24 bits clear; the run tests below put per-surface instance data
  // there.
  EXPECT_EQ(t.fields & 0xFFFFFFull, 0u);
  // Sort value 60 takes the last index whatever its place.
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(R_BuildMaterialDrawSurf(9000, 60, 0, 1)), 8191u);
  const DrawSurf world = R_BuildWorldDrawSurf(t, 0xBEEF);
  EXPECT_EQ(DrawSurf_LightSet(world), 0xBEEFu);
  // Adding the light set must leave the low 46 bits of the template as they were.
  EXPECT_EQ(world.fields & ((1ull << 46) - 1), t.fields);
  EXPECT_EQ(R_DepthPrepassClass(false, 0, 0), 3u);
  EXPECT_EQ(R_DepthPrepassClass(true, 0x4, 0), 3u);
  EXPECT_EQ(R_DepthPrepassClass(true, 0, 0x4), 0u);
  EXPECT_EQ(R_DepthPrepassClass(true, 0, 0), 1u);
  // Index 8191 is the one sort value 60 takes, so an ordinary material asking for it is a fatal
  // error. Exits throw only around this call, so that the test can go on and read the message.
  ShimProcess_SetExitThrows(true);
  const std::string text = ExpectFatalError([] { R_BuildMaterialDrawSurf(8191, 4, 0, 1); });
  ShimProcess_SetExitThrows(false);
  EXPECT_NE(text.find("Exceeded limit of 8191 sorted materials."), std::string::npos) << text;
}

// Keyless first in material order, keyed far to near (equal keys in world
// order), late materials last.
TEST_F(WorldRuns, DepthOrderOfTheSortableRange) {
  // With r4First at 0 all seven surfaces lie in the sortable range.
  MiniWorld m(7, 0);
  m.keyed(1, 48, 300.0f);
  m.keyed(2, 48, 100.0f);
  m.keyed(3, 48, 300.0f);  // same distance and record as 1: stays after it
  m.keyed(4, 60, 50.0f);   // late material: last however near
  m.keyed(5, 48, 900.0f);
  // 0 and 6 take no key.
  m.drawSurfs[6] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(0, 2, 0, 1), 0);
  R_SortWorldSurfsByDepth(&m.w, 0, 7, kEye);
  std::vector<uint32_t> order;
  for (const auto& e : m.depth) order.push_back(e.surface);
  // Surface 6 precedes 0 because its sort byte is 2 against 4. The keyed ones follow at distances
  // 900, 300, 300 and 100. A farther surface has a smaller key, so ascending keys give far to
  // near, and the late surface's 0xFFFF comes last.
  EXPECT_EQ(order, (std::vector<uint32_t>{6, 0, 5, 1, 3, 2, 4}));
  EXPECT_EQ(m.depth[6].key, 0xFFFF);
  // The light lists' order leaves the table alone.
  const GfxSurface* list[] = {&m.surfaces[2], &m.surfaces[5], &m.surfaces[1]};
  R_SetDepthSortState(true, 1000.0f);
  std::vector<GfxDepthOrderEntry> before = m.depth;
  R_SortWorldSurfListByDepth(&m.w, 0, 3, list, kEye);
  EXPECT_EQ(list[0], &m.surfaces[5]);
  EXPECT_EQ(list[1], &m.surfaces[1]);
  EXPECT_EQ(list[2], &m.surfaces[2]);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(m.depth[i].surface, before[i].surface);
}

// ---- runs ----

TEST_F(WorldRuns, RunWordsForTheEdgeCases) {
  struct Case {
    const char* name;
    std::vector<uint32_t> visible;  // surface numbers
    std::function<void(MiniWorld&)> change;
    std::vector<uint32_t> words;
  };
  const std::vector<Case> cases = {
      {"one surface", {2}, nullptr, {0, 2, R_RUN_END}},
      {"three adjacent", {1, 2, 3}, nullptr, {2, 1, R_RUN_END}},
      {"a gap of one unseen surface", {1, 3}, nullptr, {0, 1, 0, 3, R_RUN_END}},
      {"instanceData and prepass differ",
       {0, 1},
       [](MiniWorld& m) { m.drawSurfs[1].fields |= 0x1234 | (1ull << 44) | (1ull << 45); },
       {1, 0, R_RUN_END}},
      {"material differs",
       {0, 1},
       [](MiniWorld& m) { m.drawSurfs[1] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(1, 4, 0, 1), 0); },
       {0, 0, R_RUN_STATE_CHANGE, 1, R_RUN_END}},
      {"vertex base differs", {0, 1}, [](MiniWorld& m) { m.surfaces[1].vertexBase = 7; }, {0, 0, 0, 1, R_RUN_END}},
      {"lighting bytes differ", {0, 1}, [](MiniWorld& m) { m.surfaces[1].lighting[0] = 1; }, {0, 0, 0, 1, R_RUN_END}},
      {"indices do not follow", {0, 1}, [](MiniWorld& m) { m.surfaces[1].firstIndex = 30; }, {0, 0, 0, 1, R_RUN_END}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case keeps one case's change out of the next.
    MiniWorld m(5);
    if (c.change) c.change(m);
    std::vector<uint32_t> bits(1, 0);
    // Visibility bits run from the top of the word down: surface 2 is 0x20000000.
    for (uint32_t s : c.visible) bits[0] |= 0x80000000u >> s;
    WorldSurfRunList out{};
    R_BuildWorldSurfRunsBits(bits.data(), 0, 5, {64, &out});
    EXPECT_EQ(Words(out), c.words);
  }
}

TEST_F(WorldRuns, EmptyRangeSmallCapacityAndSpentPool) {
  MiniWorld m(5);
  const std::vector<uint32_t> all = m.visibleAll();
  // The odd starting count shows whether the list was written at all. An empty range and a spent
  // pool leave it as it was, while too small a capacity writes a lone terminator, so a caller must
  // initialise its list before the call.
  WorldSurfRunList untouched{99, nullptr, nullptr};
  R_BuildWorldSurfRunsBits(all.data(), 3, 3, {64, &untouched});
  EXPECT_EQ(untouched.wordCount, 99u);
  EXPECT_EQ(untouched.runs, nullptr);
  // Four words cannot hold a run and its terminator: warning 23, no runs.
  WorldSurfRunList small{};
  R_BuildWorldSurfRunsBits(all.data(), 0, 5, {4, &small});
  EXPECT_EQ(Words(small), (std::vector<uint32_t>{R_RUN_END}));
  R_GetWorldRunPool()->used.store(R_WORLD_RUN_POOL_WORDS);
  WorldSurfRunList spent{7, nullptr, nullptr};
  R_BuildWorldSurfRunsBits(all.data(), 0, 5, {64, &spent});
  EXPECT_EQ(spent.wordCount, 7u);
  EXPECT_EQ(spent.runs, nullptr);
}

TEST_F(WorldRuns, OverflowKeepsTheRunsBuiltAndTerminates) {
  MiniWorld m(8);
  for (uint32_t i = 0; i < 8; ++i) m.surfaces[i].vertexBase = i;  // no merging
  const std::vector<uint32_t> all = m.visibleAll();
  WorldSurfRunList out{};
  // Four runs of two words and the terminator fill the nine words exactly; surfaces 4 to 7 are
  // dropped.
  R_BuildWorldSurfRunsBits(all.data(), 0, 8, {9, &out});
  // The limit (4 words before the end) leaves room for the open run and
  // the terminator: four runs, then the list ends.
  EXPECT_EQ(Words(out), (std::vector<uint32_t>{0, 0, 0, 1, 0, 2, 0, 3, R_RUN_END}));
}

TEST_F(WorldRuns, CameraRunsSplitBySunPartitionsAndCarryDepthKeys) {
  MiniWorld m(6, 3);
  m.keyed(3, 48, 100.0f);
  m.keyed(4, 48, 900.0f);
  m.keyed(5, 48, 500.0f);
  const std::vector<uint32_t> all = m.visibleAll();
  std::vector<uint32_t> partition(1, 0x80000000u >> 1);  // surface 1 is lit by partition 0
  WorldCameraArgs args{};
  args.visible = all.data();
  args.partitionVisible[0] = partition.data();
  args.viewOrigin = kEye;
  args.streamScale = 1.0f;
  WorldSurfRunList sun{}, rest{};
  // The first list takes what a sun partition sees and the second takes the rest. Pulling surface
  // 1 out leaves 0 and 2 apart, hence two runs there.
  R_BuildCameraWorldSurfRuns(args, 0, 3, {64, &sun}, {64, &rest});
  EXPECT_EQ(Words(sun), (std::vector<uint32_t>{0, 1, R_RUN_END}));
  EXPECT_EQ(Words(rest), (std::vector<uint32_t>{0, 0, 0, 2, R_RUN_END}));
  EXPECT_EQ(Depths(rest), (std::vector<uint16_t>{0, 0}));
  // R4 in depth order, far first; each run keeps its key, and differing
  // keys are a state change.
  WorldSurfRunList sun4{}, rest4{};
  // No sort is called beforehand, so the far-to-near order comes out of the camera build itself.
  R_BuildCameraWorldSurfRuns(args, 3, 6, {64, &sun4}, {64, &rest4});
  EXPECT_EQ(Words(rest4), (std::vector<uint32_t>{0, 4, R_RUN_STATE_CHANGE, 5, R_RUN_STATE_CHANGE, 3, R_RUN_END}));
  // The bias is the sort byte 48 given to keyed(), so the run's depth word must equal this key.
  const uint16_t far = static_cast<uint16_t>(R_CalcDepthSortKey(m.bounds[4].centre, kEye, 48));
  const uint16_t near = static_cast<uint16_t>(R_CalcDepthSortKey(m.bounds[3].centre, kEye, 48));
  EXPECT_EQ(Depths(rest4).front(), far);
  EXPECT_EQ(Depths(rest4).back(), near);
  // With sorting off: surface order, depth words 0.
  R_SetDepthSortState(false, 1000.0f);
  WorldSurfRunList offSun{}, off{};
  R_BuildCameraWorldSurfRuns(args, 3, 6, {64, &offSun}, {64, &off});
  // With the keys gone nothing separates the three surfaces, and they merge into one run.
  EXPECT_EQ(Words(off), (std::vector<uint32_t>{2, 3, R_RUN_END}));
  EXPECT_EQ(Depths(off), (std::vector<uint16_t>{0}));
}

TEST_F(WorldRuns, CameraRunsMarkTheirPrimaryLights) {
  MiniWorld m(3);
  // Set 1 is used by no surface, so its light 3 must stay unmarked.
  GfxLightSet sets[2] = {{2, 0, {5, 9, 0, 0}}, {1, 0, {3, 0, 0, 0}}};
  m.w.lightSets = sets;
  m.w.lightSetCount = 2;
  m.w.firstSingleLight = 100;
  m.surfaces[1].vertexBase = 1;
  m.surfaces[2].vertexBase = 2;
  m.drawSurfs[0] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(0, 4, 0, 1), 0);  // set 0: lights 5 and 9
  // A light-set value from lightSetCount up names a single light: 4 - 2 = 2, counted from
  // firstSingleLight.
  m.drawSurfs[2] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(0, 4, 0, 1), 4);  // single light 100 + 2
  const std::vector<uint32_t> all = m.visibleAll();
  R_ClearPrimaryLightsInView();
  WorldCameraArgs args{};
  args.visible = all.data();
  args.viewOrigin = kEye;
  WorldSurfRunList a{}, b{};
  R_BuildCameraWorldSurfRuns(args, 0, 3, {64, &a}, {64, &b});
  const uint32_t* lights = R_GetPrimaryLightsInView();
  // Light 102 is word 3, bit 6 from the top.
  auto lit = [&](uint32_t l) { return (lights[l >> 5] & (0x80000000u >> (l & 31))) != 0; };
  EXPECT_TRUE(lit(5) && lit(9) && lit(102));
  EXPECT_FALSE(lit(3));
}

TEST_F(WorldRuns, StreamingDistancesTakeTheNearestSurface) {
  MiniWorld m(2);
  m.materials[0].images[0] = 17;
  m.bounds[0].radius = 50;
  m.bounds[0].density[0] = 2;
  m.bounds[1].density[0] = 1;
  // The distances keep a minimum, so they have to be reset before the build that is measured.
  R_ResetImageMinDistances();
  const std::vector<uint32_t> all = m.visibleAll();
  WorldCameraArgs args{};
  args.visible = all.data();
  args.viewOrigin = kEye;
  args.streamScale = 0.5f;
  WorldSurfRunList a{}, b{};
  R_BuildCameraWorldSurfRuns(args, 0, 2, {64, &a}, {64, &b});
  // Surface 0: (100 - 50) * 0.5 * 2 = 50; surface 1: 200 * 0.5 * 1 = 100.
  EXPECT_FLOAT_EQ(R_GetImageMinDistance(17), 50.0f);
}

TEST_F(WorldRuns, FilteredMembersAndTheLightLists) {
  MiniWorld m(4);
  m.drawSurfs[1] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(1, 4, 0, 1), 0);
  m.drawSurfs[3] = m.drawSurfs[1];
  // Surfaces 1 and 3 use this material, so the dynamic build keeps them and the static build keeps
  // 0 and 2.
  m.materials[1].everyFrameShadow = true;
  const uint32_t list[] = {0, 1, 2, 3};
  WorldSurfRunList dyn{}, stat{}, all{};
  R_BuildWorldSurfRunsIndicesDynamic(list, 0, 4, {64, &dyn});
  R_BuildWorldSurfRunsIndicesStatic(list, 0, 4, {64, &stat});
  R_BuildWorldSurfRunsIndices(list, 0, 4, {64, &all});
  // The skipped surfaces cause no state change: 1 and 3 share a material, so only the gap between
  // them splits the runs.
  EXPECT_EQ(Words(dyn), (std::vector<uint32_t>{0, 1, 0, 3, R_RUN_END}));
  EXPECT_EQ(Words(stat), (std::vector<uint32_t>{0, 0, 0, 2, R_RUN_END}));
  EXPECT_EQ(Words(all), (std::vector<uint32_t>{0, 0, R_RUN_STATE_CHANGE, 1, R_RUN_STATE_CHANGE, 2,
                                               R_RUN_STATE_CHANGE, 3, R_RUN_END}));
  // A light's pointers come in any order; its runs are in surface order.
  const GfxSurface* ptrs[] = {&m.surfaces[2], &m.surfaces[0]};
  WorldSurfRunList light{};
  R_AddWorldSurfacesLight(ptrs, 2, {64, &light});
  EXPECT_EQ(Words(light), (std::vector<uint32_t>{0, 0, 0, 2, R_RUN_END}));
}

TEST_F(WorldRuns, RunGroupsEndAtAStateChangeOfAnotherMaterialOrDepth) {
  MiniWorld m(4);
  m.drawSurfs[2] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(1, 4, 0, 1), 0);
  m.drawSurfs[3] = m.drawSurfs[2];
  m.surfaces[1].vertexBase = 1;
  const std::vector<uint32_t> all = m.visibleAll();
  WorldSurfRunList out{};
  R_BuildWorldSurfRunsBits(all.data(), 0, 4, {64, &out});
  // Runs: {0}, {1} (same material: no state change), {2, 3}.
  ASSERT_EQ(Words(out), (std::vector<uint32_t>{0, 0, 0, 1, 1 | R_RUN_STATE_CHANGE, 2, R_RUN_END}));
  // The cursor's end leaves out the terminator, so the walk stops after the last run and the third
  // call returns 0.
  WorldRunCursor cursor{out.runs, out.runs + out.wordCount - 1, out.depthWords};
  EXPECT_EQ(R_NextWorldRunGroup(&cursor), 2);
  EXPECT_EQ(R_NextWorldRunGroup(&cursor), 1);
  EXPECT_EQ(R_NextWorldRunGroup(&cursor), 0);
}

}  // namespace
