// The camera's static-model job over small worlds of fake models: regions,
// LOD drops, draw modes and the stream checker over random worlds.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <tuple>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_smodel_lists.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"

namespace {

// Fake models: model k is the address of FakeModel k. Each has one level
// per 500 units (at most 3), and per level a few surfaces.
struct FakeModel {
  // The same surfaces serve every level, because the source's lodInfo ignores the level it is
  // asked for.
  std::vector<StaticModelLodSurface> surfaces;
  uint32_t flags = 0;
  uint8_t lodFlags = 0;
};

// Material i is built with i + 1 as its first draw-surface argument, so the templates differ. The
// vector gets its full size at once, since the fake models keep pointers to its elements.
struct Materials {
  std::vector<RModelSurfaceMaterial> m;
  explicit Materials(uint32_t n) : m(n) {
    for (uint32_t i = 0; i < n; ++i) {
      m[i].drawTemplate = R_BuildMaterialDrawSurf(i + 1, 5, 0, 3);
      m[i].cameraRegion = 0;
    }
  }
};

std::vector<FakeModel>* g_models = nullptr;

// Returns the same static object on each call. A test that needs another callback must change a
// copy, or it would alter the source for the tests that follow.
const StaticModelSource* fakeSource() {
  static StaticModelSource src{};
  // The cast truncates, so distances from 0 to just under 500 give level 0, 500 gives level 1 and
  // 1000 gives level 2. From 1500 on the result is -1, meaning that no level is drawn.
  src.chooseLod = [](const XModel*, float dist, float) -> int32_t {
    const int32_t lod = static_cast<int32_t>(dist / 500.0f);
    return lod > 2 ? -1 : lod;
  };
  src.modelFlags = [](const XModel* m) { return reinterpret_cast<const FakeModel*>(m)->flags; };
  src.lodInfo = [](const XModel* m, int32_t, StaticModelLodInfo* out) {
    const FakeModel* f = reinterpret_cast<const FakeModel*>(m);
    out->surfaces = f->surfaces.data();
    out->surfaceCount = static_cast<int32_t>(f->surfaces.size());
    out->flags = f->lodFlags;
    // The model's own address serves as the surfaces record, so it is the same for all levels of a
    // model and different between models.
    out->surfacesRecord = f;
    return true;
  };
  return &src;
}

// Holds the inputs and the output of one camera job. args points into insts and visible, so these
// vectors must not be resized after construction; tests adjust args or single elements and then
// call run.
struct CameraWorld {
  std::vector<GfxStaticModelDrawInst> insts;
  std::vector<uint32_t> visible;
  std::vector<uint32_t> sunVisible;
  StaticModelCameraArgs args{};
  std::unique_ptr<StaticModelCameraOutput> out = std::make_unique<StaticModelCameraOutput>();

  // The bit arrays round up to whole words, so 33 models take two. sunVisible takes its size from
  // visible and therefore has to stay declared after it.
  CameraWorld(std::vector<FakeModel>& models, const std::vector<uint32_t>& modelOf, const std::vector<float>& x)
      : insts(modelOf.size()), visible((modelOf.size() + 31) / 32), sunVisible(visible.size()) {
    for (size_t i = 0; i < insts.size(); ++i) {
      insts[i].model = reinterpret_cast<const XModel*>(&models[modelOf[i]]);
      insts[i].scale = 1.0f;
      insts[i].flags = 6;  // distance factor 1
      // Only x is set, so the tests use it as the model's distance when they predict its level.
      insts[i].origin[0] = x[i];
      insts[i].lightSet = 1;
      // Visibility bits run from the top of each word: model 0 is 0x80000000 in word 0 and model
      // 33 is 0x40000000 in word 1. All models start visible.
      visible[i / 32] |= 0x80000000u >> (i % 32);
    }
    g_models = &models;
    args.insts = insts.data();
    args.count = static_cast<uint32_t>(insts.size());
    // The job works on these bits in place and clears the models it drops, which is why tests read
    // visible again after run.
    args.visible = visible.data();
    args.lodScaleRigid = 1.0f;
    args.ramp = args.clampedRamp = 1.0f;
    args.instancedRenderer = true;
    // Kept low so that a batch of two or three models is enough to reach instancing in a small
    // world.
    args.instancedThreshold = 2;
    args.earlySortThreshold = 4;
    args.lateSortThreshold = 40;
    args.source = fakeSource();
  }
  void run() { R_AddStaticModelsCameraArgs(args, out.get()); }

  // (model, surface) pairs found in a region's streams, with their modes.
  struct Found {
    uint32_t smodel, surface;
    int32_t mode;
    bool operator<(const Found& o) const {
      return std::tie(smodel, surface, mode) < std::tie(o.smodel, o.surface, o.mode);
    }
  };
  // Walks the region's stream for each draw mode and resolves each entry through the shared record
  // buffer, giving one Found for each model and surface. A failed walk or keys out of order fail
  // the calling test.
  std::vector<Found> found(int32_t region, bool checkOrder = true) const {
    std::vector<Found> f;
    for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode) {
      const StaticModelStreamDesc& d = out->lists[region].modes[mode];
      // The walker's callback receives its state through a void pointer, so what it needs is
      // gathered here. last restarts at 0 for each mode, as each stream is sorted on its own.
      struct Ctx {
        const uint8_t* records;
        int32_t mode;
        std::vector<Found>* f;
        StaticModelKey last;
        bool checkOrder;
      } ctx{out->records, mode, &f, 0, checkOrder};
      uint32_t bad = 0;
      EXPECT_TRUE(R_WalkStaticModelStream(
          d.stream, d.bytes,
          [](void* c, StaticModelKey key, const uint16_t* surfs, uint32_t n) {
            Ctx& x = *static_cast<Ctx*>(c);
            // The group's entry count is stored inside the key. It is masked out so that the order
            // check compares only the sorting part.
            const StaticModelKey k = key & ~SMODEL_KEY_COUNT_MASK;
            if (x.checkOrder) {
              // Equal keys may follow one another; only a step backwards is an error.
              EXPECT_FALSE(R_StaticModelKeyLess(k, x.last));
            }
            x.last = k;
            for (uint32_t i = 0; i < n; ++i) {
              // An entry packs the record's position in four-byte units above a four-bit surface
              // index: 0x0023 is unit 2, surface 3.
              const uint32_t unit = surfs[i] >> 4, surface = surfs[i] & 0xF;
              uint16_t count;
              // The record of unit 2 starts at byte 8, its model count is at byte 16 and its
              // 16-bit model numbers begin at byte 18. Reading with memcpy avoids treating the
              // byte buffer as another type.
              std::memcpy(&count, x.records + unit * 4 + 8, 2);
              for (uint16_t j = 0; j < count; ++j) {
                uint16_t smodel;
                std::memcpy(&smodel, x.records + unit * 4 + 10 + 2 * j, 2);
                x.f->push_back(Found{smodel, surface, x.mode});
              }
            }
          },
          &ctx, &bad));
    }
    return f;
  }
};

TEST(StaticModelCameraTest, RegionsLevelsAndTheSunBit) {
  Materials mats(4);
  mats.m[1].cameraRegion = 1;
  mats.m[2].cameraRegion = 13;  // not drawn by static models
  std::vector<FakeModel> models(1);
  models[0].surfaces = {{&mats.m[0], false, false}, {&mats.m[1], false, false}, {&mats.m[2], false, false}};
  // Models at 100 (level 0), 600 (level 1) and 2000 (no level).
  CameraWorld w(models, {0, 0, 0}, {100, 600, 2000});
  w.sunVisible[0] = 0x80000000u;  // model 0 is lit by the sun's partitions
  // Only partition 0 is given bits; being visible in one partition is enough for a model to count
  // as sunlit.
  w.args.partitionVisible[0] = w.sunVisible.data();
  w.run();
  // Surfaces of camera region 0 are split by the sun bit: the sunlit model 0 goes to region 0 and
  // the unlit model 1 to region 8. Region 1 is not split, so it holds both models.
  const auto region0 = w.found(0), region8 = w.found(8), region1 = w.found(1);
  ASSERT_EQ(region0.size(), 1u);
  EXPECT_EQ(region0[0].smodel, 0u);
  ASSERT_EQ(region8.size(), 1u);
  EXPECT_EQ(region8[0].smodel, 1u);
  EXPECT_EQ(region1.size(), 2u);
  // The model without a level is dropped from the camera's set.
  EXPECT_EQ(w.visible[0], 0xC0000000u);
  EXPECT_EQ(R_StaticModelRegionList(8), R_LIST_CAMERA);
  EXPECT_EQ(R_StaticModelRegionList(0), R_LIST_CAMERA_SUN);
  EXPECT_EQ(R_StaticModelRegionList(4), R_LIST_R5);
}

TEST(StaticModelCameraTest, DrawModesFollowInstancingAndTheThreshold) {
  Materials mats(1);
  std::vector<FakeModel> models(2);
  models[0].surfaces = {{&mats.m[0], false, false}};
  models[1].surfaces = {{&mats.m[0], false, false}};
  // Three of model 0 (a batch of 3: instanced), one of model 1 (below the
  // threshold of 2: plain).
  CameraWorld w(models, {0, 0, 0, 1}, {10, 20, 30, 40});
  w.run();
  std::map<uint32_t, int32_t> modeOf;
  // Each model has a single surface, so the model number alone identifies the entry and its mode.
  for (const auto& f : w.found(8)) modeOf[f.smodel] = f.mode;
  // Mode 1 is the instanced draw and mode 0 the plain one. The choice is made per batch, so models
  // 0 to 2 share a mode while model 3 differs.
  EXPECT_EQ(modeOf, (std::map<uint32_t, int32_t>{{0, 1}, {1, 1}, {2, 1}, {3, 0}}));
  // Instancing off: modes 0 and 2 only.
  CameraWorld off(models, {0, 0, 0, 1}, {10, 20, 30, 40});
  off.args.instancedRenderer = false;
  off.run();
  // The batch of three still passes the threshold, so only the renderer switch can have moved it
  // to mode 0.
  for (const auto& f : off.found(8)) EXPECT_EQ(f.mode, 0);
}

TEST(StaticModelCameraTest, HiddenModelsAndCullDistanceDrop) {
  Materials mats(1);
  std::vector<FakeModel> models(2);
  models[0].surfaces = {{&mats.m[0], false, false}};
  models[1].surfaces = models[0].surfaces;
  models[1].flags = XMODEL_FLAG_HIDDEN;
  CameraWorld w(models, {0, 1, 0}, {10, 20, 300});
  // The model stands at 300, where chooseLod would still give level 0, so only the cull distance
  // of 200 can drop it. Model 1 is close by and drops through its flag alone.
  w.insts[2].cullDist = 200;
  w.run();
  const auto f = w.found(8);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].smodel, 0u);
  EXPECT_EQ(w.visible[0], 0x80000000u);
}

TEST(StaticModelCameraTest, SubdivisionModelsDrawTheirSubdivisionSurfacesInModeTwo) {
  Materials mats(2);
  std::vector<FakeModel> models(1);
  // The first flag marks a subdivision surface. Having one of each kind in a model shows that the
  // mode is chosen per surface, not per model.
  models[0].surfaces = {{&mats.m[0], true, false}, {&mats.m[1], false, false}};
  CameraWorld w(models, {0, 0}, {10, 20});
  // A copy, so that the shared source stays without a subdivision callback. It is local and has to
  // outlive run, because args keeps only its address.
  StaticModelSource src = *fakeSource();
  src.subdivCount = [](const XModel*, int32_t, const GfxStaticModelDrawInst&, const GfxStaticModelLighting*) {
    return uint8_t{3};
  };
  w.args.source = &src;
  w.run();
  std::set<std::tuple<uint32_t, uint32_t, int32_t>> got;
  for (const auto& f : w.found(8)) got.insert({f.smodel, f.surface, f.mode});
  // The tuples are model, surface and mode: surface 0 of both models goes to mode 2 and surface 1
  // to mode 0.
  EXPECT_EQ(got, (std::set<std::tuple<uint32_t, uint32_t, int32_t>>{{0, 0, 2}, {1, 0, 2}, {0, 1, 0}, {1, 1, 0}}));
  // The record keeps each model's subdivision count - 1 after the numbers.
  EXPECT_EQ(w.out->records[10 + 4], 2u);
  // Two model numbers of two bytes fill bytes 10 to 13 of the first record, so the counts follow
  // at 14 and 15, each stored as 3 - 1 = 2.
  EXPECT_EQ(w.out->records[10 + 5], 2u);
}

TEST(StaticModelCameraTest, HeatMapMaterialsTakeTheMarkerLighting) {
  Materials mats(2);
  std::vector<FakeModel> models(1);
  models[0].surfaces = {{&mats.m[0], false, true}, {&mats.m[1], false, false}};
  CameraWorld w(models, {0}, {10});
  // An ordinary lighting value, distinct from the light set of 1, so the expected keys show which
  // field each came from.
  w.insts[0].lightingByte = 3;
  w.args.heatMap = true;
  w.run();
  std::map<uint32_t, StaticModelKey> keyOf;
  for (int32_t mode = 0; mode < R_SMODEL_DRAW_MODES; ++mode) {
    const StaticModelStreamDesc& d = w.out->lists[8].modes[mode];
    R_WalkStaticModelStream(
        d.stream, d.bytes,
        [](void* c, StaticModelKey key, const uint16_t* surfs, uint32_t n) {
          // The world holds one model, so the surface index is enough to tell the entries apart.
          for (uint32_t i = 0; i < n; ++i) (*static_cast<std::map<uint32_t, StaticModelKey>*>(c))[surfs[i] & 0xF] = key;
        },
        &keyOf, nullptr);
  }
  ASSERT_EQ(keyOf.size(), 2u);
  // The low 26 bits of the key hold the lighting value, with the light field from bit 8 up. For
  // the heat-map surface both are replaced by the marker values.
  EXPECT_EQ(keyOf[0] & 0x3FFFFFFull, SMODEL_HEATMAP_LIGHTING | (SMODEL_HEATMAP_LIGHT_FIELD << 8));
  // The ordinary surface keeps its instance's values even with the heat map on: lighting 3 and
  // light set 1, together 259.
  EXPECT_EQ(keyOf[1] & 0x3FFFFFFull, 3u | (1u << 8));
}

// The checker: random worlds of up to 5,000 static models of 50 models;
// every group sorted by key, counts in bits 39-42, every surface of every
// model with a level present exactly once.
TEST(StaticModelCameraTest, RandomWorldsKeepEverySurfaceOnceInSortedStreams) {
  std::mt19937 rng(118);
  Materials mats(40);
  // Regions 0 to 4 are used evenly, so the later collection can name every region a surface may
  // reach.
  for (uint32_t i = 0; i < 40; ++i) mats.m[i].cameraRegion = static_cast<uint8_t>(i % 5);
  for (int32_t world = 0; world < 6; ++world) {
    std::vector<FakeModel> models(50);
    for (FakeModel& m : models) {
      const uint32_t n = 1 + rng() % 4;
      // A model may draw the same material twice; its surfaces are still told apart by their
      // index.
      for (uint32_t s = 0; s < n; ++s) m.surfaces.push_back({&mats.m[rng() % 40], false, false});
    }
    // The map orders its static models by their leading material (the
    // surface of the smallest key), so leading entries arrive in order.
    const auto leadingOf = [](const FakeModel& m) {
      // The strict comparison keeps the first surface when two share the smallest index.
      uint32_t best = 0;
      for (uint32_t s = 1; s < m.surfaces.size(); ++s)
        if (DrawSurf_MaterialSortedIndex(m.surfaces[s].material->drawTemplate) <
            DrawSurf_MaterialSortedIndex(m.surfaces[best].material->drawTemplate))
          best = s;
      return best;
    };
    std::sort(models.begin(), models.end(), [&](const FakeModel& a, const FakeModel& b) {
      return DrawSurf_MaterialSortedIndex(a.surfaces[leadingOf(a)].material->drawTemplate) <
             DrawSurf_MaterialSortedIndex(b.surfaces[leadingOf(b)].material->drawTemplate);
    });
    // The first world always has the full 5000 models, so the largest size is covered whatever the
    // generator returns.
    const uint32_t count = world == 0 ? 5000 : 1 + rng() % 5000;
    std::vector<uint32_t> modelOf(count);
    std::vector<float> x(count);
    // The map places a model's copies together, as the camera walk meets them.
    for (uint32_t i = 0; i < count; ++i) {
      // Spreads the models in consecutive runs: 5000 instances give 100 of each, while 10
      // instances use only models 0, 5, 10 and so on.
      modelOf[i] = (i * 50) / count;
      x[i] = static_cast<float>(rng() % 2000);
    }
    CameraWorld w(models, modelOf, x);
    // The leading surface belongs to the instance, not to the fake model, so it must be filled in
    // before run.
    for (uint32_t i = 0; i < count; ++i) w.insts[i].leadingSurface = static_cast<uint8_t>(leadingOf(models[modelOf[i]]));
    w.run();
    // A multiset, so that a surface emitted twice is counted twice instead of being merged.
    std::multiset<std::pair<uint32_t, uint32_t>> seen;
    // No sun bits are set in these worlds, so materials of region 0 turn up in region 8; both are
    // collected.
    for (int32_t r : {0, 1, 2, 3, 4, 8})
      for (const auto& f : w.found(r)) seen.insert({f.smodel, f.surface});
    for (uint32_t i = 0; i < count; ++i) {
      // 1500 is the distance at which chooseLod stops returning a level, so about a quarter of the
      // models must vanish from the bits and the streams.
      const bool drawn = x[i] < 1500.0f;
      EXPECT_EQ((w.visible[i / 32] & (0x80000000u >> (i % 32))) != 0, drawn);
      const FakeModel& m = models[modelOf[i]];
      for (uint32_t s = 0; s < m.surfaces.size(); ++s)
        ASSERT_EQ(seen.count({i, s}), drawn ? 1u : 0u) << "model " << i << " surface " << s;
    }
  }
}

// "add staticmodel" and "add staticmodel sun" through the worker queues:
// the current world's visible static models reach the view's lists.
TEST(StaticModelCameraTest, TheWorkerCommandsFillTheViewsLists) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Dvar_Init();
  // Worker threads and handlers are process-wide, so they are reset before anything is queued; a
  // handler set by an earlier test would otherwise take these commands.
  R_ShutdownWorkerThreads();
  R_SetWorkerCmdHandler(WRKCMD_ADD_STATICMODEL, nullptr);
  R_SetWorkerCmdHandler(WRKCMD_ADD_STATICMODEL_SUN, nullptr);
  Materials mats(2);
  mats.m[1].drawTemplate = R_BuildMaterialDrawSurf(2, 5, 0x40, 3);  // a caster
  std::vector<FakeModel> models(1);
  models[0].surfaces = {{&mats.m[1], false, false}};
  std::vector<GfxStaticModelDrawInst> insts(3);
  for (size_t i = 0; i < insts.size(); ++i) {
    insts[i].model = reinterpret_cast<const XModel*>(&models[0]);
    insts[i].scale = 1.0f;
    insts[i].flags = 6;
    insts[i].lightSet = 1;
    insts[i].origin[0] = 100.0f * static_cast<float>(i);
  }
  GfxWorldFront world{};
  world.statics.staticModelCount = 3;
  world.statics.staticModelInsts = insts.data();
  R_SetWorld(&world);
  R_SetStaticModelSource(fakeSource());
  // 0xA is binary 1010, which from the top bit down selects models 0 and 2; model 1 must not reach
  // any list.
  R_GetStaticModelVisBits(0)[0] = 0xA0000000u;  // models 0 and 2 in view
  R_GetStaticModelVisBits(1)[0] = 0x20000000u;  // model 2 lit by partition 0
  GfxViewInfo view{};
  view.viewIndex = 1;
  view.sunShadowActive = 1;
  // The command carries the view's address, not its contents, so view has to stay alive until both
  // waits have returned.
  uint64_t word = reinterpret_cast<uintptr_t>(&view);
  R_AddWorkerCmd(WRKCMD_ADD_STATICMODEL, &word);
  R_AddWorkerCmd(WRKCMD_ADD_STATICMODEL_SUN, &word);
  // The lists may be read only after both queues have drained, since the two commands fill
  // different lists of the same view.
  R_WaitWorkerCmdQueue(WRKCMD_ADD_STATICMODEL);
  R_WaitWorkerCmdQueue(WRKCMD_ADD_STATICMODEL_SUN);
  // Adds up all draw modes, so the check does not depend on which mode a single model is given.
  const auto bytesOf = [](int32_t list) {
    uint32_t total = 0;
    for (const StaticModelStreamDesc& d : R_GetStaticModelViewList(1, list)->modes) total += d.bytes;
    return total;
  };
  // Ten bytes are an eight-byte key and one two-byte entry.
  EXPECT_EQ(bytesOf(R_LIST_CAMERA), 10u);      // model 0: one group of one entry
  EXPECT_EQ(bytesOf(R_LIST_CAMERA_SUN), 10u);  // model 2
  EXPECT_EQ(bytesOf(R_LIST_SUN_PARTITION), 10u);
  // Partition 1 was given no visible models, so its list must stay empty even though the sun
  // command ran.
  EXPECT_EQ(bytesOf(R_LIST_SUN_PARTITION + 1), 0u);
  EXPECT_EQ(bytesOf(R_LIST_R2), 0u);
  // The source, the world and the view lists are global. They are cleared before the local world
  // and instances go out of scope, or later tests would find dangling pointers.
  R_SetStaticModelSource(nullptr);
  R_SetWorld(nullptr);
  R_ClearStaticModelViewLists(1);
  R_ShutdownWorkerThreads();
}

}  // namespace
