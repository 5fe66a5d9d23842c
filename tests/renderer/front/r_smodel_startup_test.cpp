// The static-model surface lists through the engine's start-up: "map
// test_level" loads the level's world with its 50 static models of five
// models, the animation code's model source describes their levels at the
// world's load, and each frame's "add staticmodel" job lists the models
// the camera sees in the streams of their materials' regions: every
// surface once, nothing the walls or the frustum hide.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "renderer/front/r_world.h"
#include "test_level_content.h"
#include "test_world.h"

namespace {

// Starts the engine on a map, runs a few frames, then decodes the camera's static-model streams
// into a table from model index to the lists and surfaces that name it. Each stream is walked with
// visitGroup as the callback, and a WalkContext passed as a void pointer carries the state. The
// table is then held against the camera's visibility bits, a frustum test done here on a
// separately built reference world, and the list expected for each model's kind. The workers must
// be idle before any of this is read.
struct Listed {
  int32_t list;
  uint32_t surface;
};

// A new context is made for each list and draw mode, so the order check starts afresh with each
// stream. The byModel table is shared by them all, so a model listed in two streams shows up with
// two entries.
struct WalkContext {
  const uint8_t* records;
  int32_t list;
  std::map<uint32_t, std::vector<Listed>>* byModel;
  bool sorted = true;
  bool haveLast = false;
  StaticModelKey last = 0;
};

// Every group's entries name a model record { surfaces, u16 n, n u16
// static models } and a surface of its level.
void visitGroup(void* context, StaticModelKey key, const uint16_t* surfs, uint32_t count) {
  WalkContext& c = *static_cast<WalkContext*>(context);
  // The count bits are masked off, so groups are ordered by the rest of the key alone. Equal
  // neighbours pass; only a key strictly less than the one before clears sorted.
  const StaticModelKey bare = key & ~SMODEL_KEY_COUNT_MASK;
  if (c.haveLast && R_StaticModelKeyLess(bare, c.last)) c.sorted = false;
  c.last = bare;
  c.haveLast = true;
  for (uint32_t k = 0; k < count; ++k) {
    // An entry holds the record's offset in 4-byte units in its upper 12 bits and the surface in
    // its low 4. For example 0x0123 is record 0x12, byte 72 of the pool, surface 3.
    const uint8_t* record = c.records + 4u * (surfs[k] >> 4);
    uint16_t n = 0;
    // The pool is plain bytes, so the 16-bit fields are copied out rather than read through a cast
    // pointer. A count of 0 adds nothing to the table.
    std::memcpy(&n, record + 8, 2);
    for (uint16_t i = 0; i < n; ++i) {
      uint16_t model = 0;
      std::memcpy(&model, record + 10 + 2 * i, 2);
      (*c.byModel)[model].push_back(Listed{c.list, surfs[k] & 0xFu});
    }
  }
}

TEST(StaticModelStartup, TheCameraStreamsListTheStaticModelsInViewInTheirRegions) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    // Eight steps of 50 ms move the shim clock 400 ms. Checking for an error after each frame
    // stops the test at the first one that fails.
    for (int i = 0; i < 8; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_WaitAllWorkerCmds();
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->statics.staticModelCount, static_cast<uint32_t>(TEST_LEVEL_WORLD_STATIC_MODELS));
    ASSERT_NE(world->statics.staticModelInsts, nullptr) << "the map's draw records";
    // (The level's reactive bush has a model of its own, drawn as its kind's.)
    for (int32_t m = 0; m < TEST_LEVEL_WORLD_STATIC_MODELS; ++m) {
      // Models repeat with the period of the kinds: with five kinds, static model 7 must share its
      // model with static model 2.
      if (m == TEST_LEVEL_REACTIVE_BUSH) continue;
      EXPECT_EQ(world->statics.staticModelInsts[m].model,
                world->statics.staticModelInsts[m % TEST_LEVEL_WORLD_STATIC_MODEL_KINDS].model);
    }
    EXPECT_NE(world->statics.staticModelInsts[TEST_LEVEL_REACTIVE_BUSH].model,
              world->statics.staticModelInsts[TEST_LEVEL_REACTIVE_BUSH % TEST_LEVEL_WORLD_STATIC_MODEL_KINDS].model);

    // Region k of model k: lists 0 or 1 (region 0, with or without the
    // sun), 14, 15, 16 and 28.
    constexpr int32_t LIST_OF_REGION[TEST_LEVEL_WORLD_STATIC_MODEL_KINDS] = {R_LIST_CAMERA, R_LIST_R2, R_LIST_R3,
                                                                             R_LIST_R4, R_LIST_R5};
    std::map<uint32_t, std::vector<Listed>> byModel;
    for (const int32_t list : {R_LIST_CAMERA_SUN, R_LIST_CAMERA, R_LIST_R2, R_LIST_R3, R_LIST_R4, R_LIST_R5}) {
      const StaticModelViewList* view = R_GetStaticModelViewList(0, list);
      ASSERT_NE(view, nullptr);
      for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode) {
        const StaticModelStreamDesc& d = view->modes[mode];
        if (d.bytes == 0) continue;
        WalkContext c{static_cast<const uint8_t*>(d.recordPool), list, &byModel};
        uint32_t bad = 0;
        ASSERT_TRUE(R_WalkStaticModelStream(d.stream, d.bytes, visitGroup, &c, &bad)) << "list " << list << " at " << bad;
        EXPECT_TRUE(c.sorted) << "list " << list << " mode " << mode;
      }
    }
    // The camera's set after the job: the models it kept.
    const uint32_t* bits = R_GetStaticModelVisBits(0);
    ASSERT_NE(bits, nullptr);
    // Bit 0 is the top bit of a word: model 33 is word 1, mask 0x40000000.
    auto visible = [&](uint32_t m) { return (bits[m >> 5] & (0x80000000u >> (m & 31))) != 0; };
    const CullFrustum* frustum = R_GetCullFrustum(0, 0);
    ASSERT_NE(frustum, nullptr);
    // A box is outside only when it lies wholly behind one plane. With normal (1, 0, 0), dist 0
    // and centre x -10, a half size of 4 gives -6 and is outside, while 12 gives 2 and is kept.
    auto insideFrustum = [&](const float* c, const float* h) {
      for (uint32_t i = 0; i < frustum->planeCount; ++i) {
        const DpvsPlane& p = frustum->planes[i];
        const float d = c[0] * p.normal[0] + c[1] * p.normal[1] + c[2] * p.normal[2] + p.dist;
        const float r = std::abs(p.normal[0]) * h[0] + std::abs(p.normal[1]) * h[1] + std::abs(p.normal[2]) * h[2];
        if (d + r < 0.0f) return false;
      }
      return true;
    };
    const TestWorld reference(TestLevel_RendererWorldShape());
    ASSERT_EQ(reference.staticModelCount(), static_cast<uint32_t>(TEST_LEVEL_WORLD_STATIC_MODELS));
    int32_t listedKinds[TEST_LEVEL_WORLD_STATIC_MODEL_KINDS] = {};
    int32_t outsideCell0 = 0;
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c)
      for (uint32_t m : reference.cellStaticModels(c)) {
        const GfxStaticModelBounds& b = reference.staticModelBounds()[m];
        // The first model of each per-cell run is expected to be unlisted wherever it stands, so
        // inView is false for it without asking the frustum.
        const bool tagged = m % TEST_LEVEL_WORLD_STATIC_MODELS_PER_CELL == 0;
        const bool inView = !tagged && insideFrustum(b.centre, b.halfSize);
        auto it = byModel.find(m);
        const bool listed = it != byModel.end();
        EXPECT_EQ(listed, visible(m)) << "static model " << m << ": listed exactly when the camera keeps it";
        // In the eye's own cell the frustum alone decides, so the match is checked both ways. In
        // other cells a model inside the frustum may still be hidden by walls, so only a listed
        // one is checked against the view.
        if (c == 0) {
          EXPECT_EQ(listed, inView) << "static model " << m << " of the eye's cell";
        }
        if (!listed) continue;
        EXPECT_TRUE(inView) << "static model " << m << " of cell " << c << " listed outside the view";
        const int32_t kind = static_cast<int32_t>(m) % TEST_LEVEL_WORLD_STATIC_MODEL_KINDS;
        ASSERT_EQ(it->second.size(), 1u) << "static model " << m << ": its one surface once";
        const int32_t list = it->second[0].list;
        if (kind == 0) {
          EXPECT_TRUE(list == R_LIST_CAMERA || list == R_LIST_CAMERA_SUN) << "static model " << m << " in list " << list;
        } else {
          EXPECT_EQ(list, LIST_OF_REGION[kind]) << "static model " << m;
        }
        EXPECT_EQ(it->second[0].surface, 0u);
        ++listedKinds[kind];
        if (c != 0) ++outsideCell0;
      }
    // Without these counts the test could pass with some kind, or the far cells, never listed.
    for (int32_t k = 0; k < TEST_LEVEL_WORLD_STATIC_MODEL_KINDS; ++k)
      EXPECT_GT(listedKinds[k], 0) << "models of kind " << k << " in view";
    EXPECT_GT(outsideCell0, 0) << "models seen through the openings";
    for (const auto& [m, entries] : byModel) EXPECT_LT(m, static_cast<uint32_t>(TEST_LEVEL_WORLD_STATIC_MODELS));
  });
}

}  // namespace
