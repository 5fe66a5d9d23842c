// Type-9 instance runs drawn from scene surface data built here: how many
// draws a batch issues and where it leaves the iterator, which differences
// end a batch on each entry, part ranges, and the previous-frame matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "renderer/back/draw/r_code_matrices.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_model_instances.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_surface_kinds.h"

namespace {

// Builds instance lists in a word array, points draw surfaces at them and runs the static and
// subdivided instance entries over them. Scene installs a draw trace that appends each instance
// draw to the shared list behind draws(), and Levels installs fake level operations that write
// their calls to a log of their own. A test builds Scene first, then Levels if needed, adds lists,
// calls run and compares the two records with the expected batches. Both fixtures clear their
// record when built and uninstall their hook when destroyed.
struct Draw {
  uint32_t prims, first;
};
// The trace is a lambda without captures, so what it records has to live in static storage rather
// than in the scene.
std::vector<Draw>& draws() {
  static std::vector<Draw> d;
  return d;
}

// Scene surface data of instance lists over one surface of three parts.
struct Scene {
  alignas(16) uint32_t words[4096] = {};
  uint32_t used = 0;
  GfxXSurfaceHead surface{};
  // A part starts with its first triangle and its triangle count. The draw reports a first index,
  // three per triangle, so part {4, 6} is 6 triangles from index 12 and part {10, 7} is 7 from
  // index 30.
  GfxXSurfacePart parts[3] = {{0, 4, 0, 0, {}}, {4, 6, 0, 0, {}}, {10, 7, 0, 0, {}}};
  std::vector<GfxEntityDrawInfo> infos = std::vector<GfxEntityDrawInfo>(4);
  GfxMergeFrame frame{};
  GfxMergeEnv env{};
  std::unique_ptr<GfxSourceState> source = std::make_unique<GfxSourceState>();
  std::unique_ptr<GfxDeviceState> device = std::make_unique<GfxDeviceState>();
  GfxTechniquePass pass{};

  Scene() {
    surface.triCount = 100;
    surface.partCount = 3;
    surface.parts = parts;
    frame.surfaceData = words;
    frame.surfaceDataWords = 4096;
    frame.entityInfo = infos.data();
    frame.entityInfoCount = uint32_t(infos.size());
    env.frame = &frame;
    device->pass = &pass;
    source->eyeOrigin[3] = -1;
    source->prevEyeOrigin[3] = -1;
    // The record outlives each scene, so draws of an earlier test or case are dropped here.
    draws().clear();
    R_SetRoutineDrawTrace([](const GfxRoutineDraw& d) {
      if (std::string(d.routine) == "instance") draws().push_back({d.primCount, d.baseIndex});
    });
  }
  ~Scene() { R_SetRoutineDrawTrace(nullptr); }

  // A list of instances at the given parts; answers its word position.
  uint32_t list(std::vector<uint16_t> partsOf, uint16_t info = 0, int32_t x = 0) {
    const uint32_t at = used;
    auto* l = reinterpret_cast<GfxModelInstanceList*>(words + at);
    *l = GfxModelInstanceList{};
    // The header counts down from its empty value, so two instances give that value minus 2 and an
    // empty list keeps it unchanged.
    l->header = R_INSTANCE_LIST_EMPTY_HEADER - uint32_t(partsOf.size());
    l->entityInfoIndex = info;
    // 0xFFFF means that the list has no previous transforms.
    l->prevTransformIndex = 0xFFFF;
    l->surface = reinterpret_cast<const XSurface*>(&surface);
    l->scale = 1.0f;
    // The instances follow the list head directly in the word array.
    auto* inst = reinterpret_cast<GfxModelInstance*>(l + 1);
    // A part of 0xFFFF stands for the whole surface; other values index the part table. The origin
    // is fixed point, 4096 to the unit.
    for (size_t k = 0; k < partsOf.size(); ++k) inst[k] = GfxModelInstance{{0, 0, 0, 1}, {x, 0, 0}, partsOf[k], 0};
    used += uint32_t((sizeof(GfxModelInstanceList) + partsOf.size() * sizeof(GfxModelInstance)) / 4);
    // Rounds up to an even word, so 15 becomes 16. The next list head holds a pointer and so
    // starts on an eight-byte boundary.
    used = (used + 1) & ~1u;
    return at;
  }
  GfxDrawContext context() { return {source.get(), device.get()}; }
  // Runs the entry over surfs and answers how many draw surfaces it took.
  long run(void (*entry)(GfxDrawContext, GfxDrawSurfRun*), const std::vector<DrawSurf>& surfs) {
    // The entry moves current forward past the batch it took, so the distance from the start is
    // the batch length. Each call starts again at the first surface.
    GfxDrawSurfRun r{surfs.data(), surfs.data() + surfs.size(), &env};
    entry(context(), &r);
    return r.current - surfs.data();
  }
};

// The material sits from bit 30 up in the first word and the list's word position in its low bits,
// so the two can be joined with an or. The surface type sits from bit 1 up in the second word.
constexpr uint64_t MATERIAL = uint64_t(5) << 30;
constexpr uint64_t TYPE9 = 9u << 1;
constexpr uint64_t INFO_BIT = uint64_t(1) << 24;

// Three lists of two instances share material 5 and give six draws; the fourth surface has
// material 6 and stays in the run.
TEST(InstanceDraw, ThreeListsUnderOneMaskDrawEveryInstanceAndStopAtTheNextMaterial) {
  Scene s;
  std::vector<DrawSurf> surfs;
  for (int l = 0; l < 3; ++l) surfs.push_back({MATERIAL | s.list({0xFFFF, 0xFFFF}), TYPE9});
  surfs.push_back({(uint64_t(6) << 30) | s.list({0xFFFF}), TYPE9});
  EXPECT_EQ(s.run(R_DrawStaticModelInstances, surfs), 3);
  ASSERT_EQ(draws().size(), 6u);
  for (const Draw& d : draws()) EXPECT_EQ(d.prims, 100u);
}

// Of the parts {0xFFFF, 2, 3, 1}, the first draws all 100 triangles, 2 draws 7 from index 30 and 1
// draws 6 from index 12. Part 3 lies past the three-entry table and leaves no draw.
TEST(InstanceDraw, PartRangesAndAPartPastTheTableIsSkipped) {
  Scene s;
  std::vector<DrawSurf> surfs = {{MATERIAL | s.list({0xFFFF, 2, 3, 1}), TYPE9}};
  EXPECT_EQ(s.run(R_DrawStaticModelInstances, surfs), 1);
  ASSERT_EQ(draws().size(), 3u);
  EXPECT_EQ(draws()[0].prims, 100u);
  EXPECT_EQ(draws()[0].first, 0u);
  EXPECT_EQ(draws()[1].prims, 7u);
  EXPECT_EQ(draws()[1].first, 30u);
  EXPECT_EQ(draws()[2].prims, 6u);
  EXPECT_EQ(draws()[2].first, 12u);
}

// Both surfaces are taken as one batch, though only the second has an instance to draw.
TEST(InstanceDraw, AnEmptyListDrawsNothingAndTheIteratorMovesOn) {
  Scene s;
  std::vector<DrawSurf> surfs = {{MATERIAL | s.list({}), TYPE9}, {MATERIAL | s.list({0xFFFF}), TYPE9}};
  EXPECT_EQ(s.run(R_DrawStaticModelInstances, surfs), 2);
  EXPECT_EQ(draws().size(), 1u);
}

// The two surfaces differ in bit 26 and in their list position. The plain entry takes both, while
// the lit entry stops after the first.
TEST(InstanceDraw, SurfaceFlagsContinueUnlitAndEndLit) {
  Scene s;
  const uint32_t a = s.list({0xFFFF}), b = s.list({0xFFFF});
  std::vector<DrawSurf> surfs = {{MATERIAL | a, TYPE9}, {MATERIAL | (1ull << 26) | b, TYPE9}};
  EXPECT_EQ(s.run(R_DrawStaticModelInstances, surfs), 2);
  EXPECT_EQ(s.run(R_DrawStaticModelInstancesLit, surfs), 1);
}

TEST(InstanceDraw, EntityInfoDifferencesEndTheBatch) {
  struct Case {
    const char* what;
    void (*edit)(GfxEntityDrawInfo& first, GfxEntityDrawInfo& second);
    long taken;
  } cases[] = {
      {"equal infos", [](GfxEntityDrawInfo&, GfxEntityDrawInfo&) {}, 2},
      {"flag bit", [](GfxEntityDrawInfo&, GfxEntityDrawInfo& b) { b.flags = 0x2; }, 1},
      {"NaN in both",
       [](GfxEntityDrawInfo& a, GfxEntityDrawInfo& b) {
         // A NaN is unequal even to itself, so two infos that both hold it still end the batch.
         a.scriptParm = b.scriptParm = std::numeric_limits<float>::quiet_NaN();
       },
       1},
  };
  for (const Case& c : cases) {
    // A new scene for each case keeps one edit from reaching the next. The edits go to infos 1 and
    // 2, the ones the two lists name.
    Scene s;
    c.edit(s.infos[1], s.infos[2]);
    s.source->eyeOrigin[3] = -1;
    std::vector<DrawSurf> surfs = {{MATERIAL | INFO_BIT | s.list({0xFFFF}, 1), TYPE9},
                                   {MATERIAL | INFO_BIT | s.list({0xFFFF}, 2), TYPE9}};
    EXPECT_EQ(s.run(R_DrawStaticModelInstancesEntity, surfs), c.taken) << c.what;
    // The plain entry never compares entity infos.
    EXPECT_EQ(s.run(R_DrawStaticModelInstances, surfs), 2) << c.what;
  }
}

TEST(InstanceDraw, WithoutAPreviousBlockThePreviousMatrixUsesTheCurrentTransformAndThePreviousEye) {
  Scene s;
  s.device->techniqueType = 0;  // writes velocity
  s.source->eyeOrigin[0] = 0.5f;
  s.source->prevEyeOrigin[0] = 0.25f;
  // An origin of 4096 is one unit. Less the current eye at 0.5 it gives 0.5, and less the previous
  // eye at 0.25 it gives 0.75, so the two matrices show which eye was used.
  std::vector<DrawSurf> surfs = {{MATERIAL | s.list({0xFFFF}, 0, 4096), TYPE9}};
  EXPECT_EQ(s.run(R_DrawStaticModelInstancesEntity, surfs), 1);
  const float* world = R_GetWorldMatrixForWrite(s.source.get());
  const float* prev = R_GetPrevWorldMatrixForWrite(s.source.get());
  EXPECT_EQ(world[12], 0.5f);
  EXPECT_EQ(prev[12], 0.75f);
  EXPECT_EQ(prev[0], 1.0f);
}

// Fixed level records: level l has 100 quads and 10 + l patches; parts
// (first quad, quads, first patch, patches).
struct Levels {
  static std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
  }
  // The highest level the fake resolver allows: a request for 5 with this at 2 resolves to 2. Each
  // test sets it, as the constructor leaves it alone.
  static uint32_t& last() {
    static uint32_t v = 0;
    return v;
  }
  static constexpr GfxSubdivLevelPart PARTS[3] = {{10, 5, 0, 3}, {0, 0, 3, 3}, {0, 0, 40, 3}};
  // The record is filled in for every level asked for, but only levels 0 to 3 are reported as
  // present.
  static bool level(const XSurface*, uint32_t l, GfxSubdivLevelInfo* out) {
    *out = {100, 10 + l, PARTS, 3};
    return l < 4;
  }
  static constexpr GfxSubdivDrawOps OPS{
      [](const XSurface*, uint32_t requested) { return std::min(requested, last()); }, level,
      [](GfxDrawContext, const XSurface*, uint32_t l) { log().push_back("output " + std::to_string(l)); },
      [](GfxDrawContext, const XSurface*, uint32_t l) { log().push_back("patch data " + std::to_string(l)); },
      [](GfxDrawContext, const XSurface*, uint32_t l) { log().push_back("level " + std::to_string(l)); },
      [](GfxDrawContext, uint32_t l, uint32_t, uint32_t first) {
        log().push_back("constants " + std::to_string(l) + " " + std::to_string(first));
      }};
  Levels() {
    log().clear();
    // OPS is static, so the installed pointer stays valid until the destructor takes it out.
    R_SetSubdivDrawOps(&OPS);
  }
  ~Levels() { R_SetSubdivDrawOps(nullptr); }
};

constexpr uint64_t TYPE11 = 11u << 1, TYPE13 = 13u << 1;

// Gives access to the fields that list() leaves at zero, such as the level and the patch data
// base.
GfxModelInstanceList* listAt(Scene& s, uint32_t word) { return reinterpret_cast<GfxModelInstanceList*>(s.words + word); }

TEST(SubdivInstanceDraw, RefinedQuadsOfTheWholeLevelAndOfAPart) {
  Scene s;
  Levels levels;
  Levels::last() = 3;
  const uint32_t a = s.list({0xFFFF, 0, 7});
  listAt(s, a)->subdivLevel = 2;
  std::vector<DrawSurf> surfs = {{MATERIAL | a, TYPE11}};
  EXPECT_EQ(s.run(R_DrawSubdivModelInstances, surfs), 1);
  // Level 2 is allowed as asked. Its 100 quads make 200 triangles; part 0 has 5 quads, so 10
  // triangles, and starts at quad 10, six indices each, so at index 60.
  ASSERT_EQ(draws().size(), 2u);  // the part past the level's table is skipped
  EXPECT_EQ(draws()[0].prims, 200u);
  EXPECT_EQ(draws()[0].first, 0u);
  EXPECT_EQ(draws()[1].prims, 10u);
  EXPECT_EQ(draws()[1].first, 60u);
  EXPECT_EQ(Levels::log(), std::vector<std::string>{"output 2"});
}

TEST(SubdivInstanceDraw, PatchesAreDrawnLevelMajorWithThePatchCounterAdvancing) {
  Scene s;
  Levels levels;
  Levels::last() = 2;
  const uint32_t a = s.list({0, 0, 2});
  listAt(s, a)->subdivLevel = 5;
  // The counter starts at 100 and moves by 12 for each draw of three patches: 100 and 112 on level
  // 0, 124 and 136 on level 1, 148 and 160 on level 2. It is not reset between levels.
  listAt(s, a)->patchDataBase = 100;
  std::vector<DrawSurf> surfs = {{MATERIAL | a, TYPE13}};
  EXPECT_EQ(s.run(R_DrawSubdivPatchInstances, surfs), 1);
  // Part 2's first patch (40) lies past every level's count: never drawn,
  // and the counter does not move for it.
  const std::vector<std::string> want = {
      "patch data 0", "level 0", "constants 0 100", "constants 0 112", "patch data 1", "level 1",
      "constants 1 124", "constants 1 136", "patch data 2", "level 2", "constants 2 148", "constants 2 160"};
  EXPECT_EQ(Levels::log(), want);
  ASSERT_EQ(draws().size(), 6u);
  // Part 0 starts at patch 0 on every level, so each draw has three patches from index 0.
  for (const Draw& d : draws()) {
    EXPECT_EQ(d.prims, 3u);
    EXPECT_EQ(d.first, 0u);
  }
}

TEST(SubdivInstanceDraw, WholeLevelPatchesAndAPartClippedAtTheLevelsCount) {
  Scene s;
  Levels levels;
  Levels::last() = 0;
  const uint32_t a = s.list({0xFFFF, 1});
  std::vector<DrawSurf> surfs = {{MATERIAL | a, TYPE13}};
  s.run(R_DrawSubdivPatchInstancesEntity, surfs);
  // Level 0 has 10 patches, all drawn for the whole surface. Part 1 holds 3 patches from patch 3,
  // and at 16 indices a patch that is index 48.
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_EQ(draws()[0].prims, 10u);
  EXPECT_EQ(draws()[1].prims, 3u);
  EXPECT_EQ(draws()[1].first, 48u);
}

}  // namespace
