// Static models into shadow views: which casters each view keeps and how
// their surfaces are keyed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_smodel_shadow_cache.h"
#include "support/renderer/static_model_fakes.h"

namespace {

using FakeModel = FakeStaticModel;
using Found = FoundStaticModelSurface;
const StaticModelSource* fakeSource() { return FakeStaticModelSource(); }
// Decodes the finished streams back into model, surface and key, so the tests do not depend on how
// surfaces are grouped.
std::vector<Found> walk(const StaticModelShadowOutput& out) { return WalkStaticModelStreams(out.records, out.list); }

// One model with three surfaces, shared by all instances, and arguments that point into the
// members. The vectors must keep their size and the world must not be copied, or the arguments
// point to the wrong memory.
struct ShadowWorld {
  std::vector<RModelSurfaceMaterial> mats{3};
  FakeModel model;
  std::vector<GfxStaticModelDrawInst> insts;
  std::vector<uint32_t> visible;
  StaticModelShadowArgs args{};
  std::unique_ptr<StaticModelShadowOutput> out = std::make_unique<StaticModelShadowOutput>();
  // Visibility is rounded up to whole words with every bit set, so for 3 models there are 29 bits
  // that belong to no model. The count in the arguments keeps the walk from using them.
  explicit ShadowWorld(uint32_t n) : insts(n), visible((n + 31) / 32, 0xFFFFFFFFu) {
    mats[0].drawTemplate = R_BuildMaterialDrawSurf(10, 5, 0x40, 3);  // bit 6: an opaque caster
    mats[1].drawTemplate = R_BuildMaterialDrawSurf(20, 5, 0x80, 3);  // bit 7: its own material
    mats[2].drawTemplate = R_BuildMaterialDrawSurf(30, 5, 0x00, 3);  // casts nothing
    model.surfaces = {{&mats[0], false, false}, {&mats[1], false, false}, {&mats[2], false, false}};
    for (uint32_t i = 0; i < n; ++i) {
      // The fake model travels under the engine's pointer type, so it may only be read through the
      // fake source set below. Replacing that source means replacing the models too.
      insts[i].model = reinterpret_cast<const XModel*>(&model);
      insts[i].scale = 1.0f;
      insts[i].flags = 6;
      // Light set 0 would keep a model out of sun shadows, so the default is one that casts.
      insts[i].lightSet = 1;
      insts[i].origin[0] = static_cast<float>(10 * i);
    }
    args.insts = insts.data();
    args.count = n;
    args.visible = visible.data();
    args.lodScaleRigid = 1.0f;
    args.ramp = args.clampedRamp = 1.0f;
    args.instancedRenderer = true;
    args.instancedThreshold = 2;
    // Differs from the materials 10, 20 and 30, so a key with 1 can only come from the shared
    // default material.
    args.defaultMaterialSortedIndex = 1;
    args.streamBytes = R_StaticModelSunStreamBytes(0);
    args.source = fakeSource();
  }
  // Builds the list and reduces it to the models that have at least one surface in it. Surfaces
  // and keys are lost here, so tests that need them walk the output directly.
  std::set<uint32_t> drawn() {
    R_AddStaticModelsShadowArgs(args, out.get());
    std::set<uint32_t> s;
    for (const Found& f : walk(*out)) s.insert(f.smodel);
    return s;
  }
};

TEST(StaticModelShadowTest, CasterKeysShareTheDefaultMaterialOrKeepTheirOwn) {
  ShadowWorld w(3);
  w.args.filter.sun = true;
  R_AddStaticModelsShadowArgs(w.args, w.out.get());
  const std::vector<Found> f = walk(*w.out);
  ASSERT_EQ(f.size(), 6u);  // two caster surfaces of three models
  for (const Found& x : f) {
    EXPECT_NE(x.surface, 2u);
    // Shadow keys carry one fixed lighting value, so differences in lighting do not split casters
    // into more groups.
    EXPECT_EQ(x.key & 0xFF, SMODEL_HEATMAP_LIGHTING);
    const uint32_t material = static_cast<uint32_t>((x.key & SMODEL_KEY_MATERIAL_MASK) >> SMODEL_KEY_MATERIAL_SHIFT);
    // Surface 0 is opaque and moves to the default material, where it can share groups with other
    // opaque casters. Surface 1 has to keep its material 20.
    EXPECT_EQ(material, x.surface == 0 ? 1u : 20u);
  }
}

TEST(StaticModelShadowTest, EachViewKeepsItsCasters) {
  struct Case {
    const char* name;
    uint16_t flags;
    uint16_t lightSet;
    uint8_t cascadeMask;
    StaticModelShadowFilter filter;
    bool drawn;
  };
  // Light set 0 matters to the sun alone; the spot row still draws. In cache mode only the
  // every-frame caster is left, the kind that the cached tile's list skips. For cascades one
  // shared bit is enough: 0x3 and 0x2 meet, 0x1 and 0x2 do not.
  const Case cases[] = {
      {"sun", 6, 1, 0, {true, false, 0, false, nullptr, nullptr}, true},
      {"no sun shadow", 6 | SMODEL_FLAG_NO_SUN_SHADOW, 1, 0, {true, false, 0, false, nullptr, nullptr}, false},
      {"light set 0", 6, 0, 0, {true, false, 0, false, nullptr, nullptr}, false},
      {"spot, light set 0", 6, 0, 0, {false, false, 0, true, nullptr, nullptr}, true},
      {"cache mode", 6, 1, 0, {true, true, 0, false, nullptr, nullptr}, false},
      {"cache mode, every frame", 6 | SMODEL_FLAG_ALWAYS_SHADOW, 1, 0, {true, true, 0, false, nullptr, nullptr}, true},
      {"cascade missing", 6, 1, 0x1, {true, false, 0x2, false, nullptr, nullptr}, false},
      {"cascade present", 6, 1, 0x3, {true, false, 0x2, false, nullptr, nullptr}, true},
  };
  for (const Case& c : cases) {
    ShadowWorld w(1);
    w.insts[0].flags = c.flags;
    w.insts[0].lightSet = c.lightSet;
    w.insts[0].cascadeMask = c.cascadeMask;
    w.args.filter = c.filter;
    EXPECT_EQ(w.drawn().count(0), c.drawn ? 1u : 0u) << c.name;
  }
}

TEST(StaticModelShadowTest, ACachedSpotShadowDrawsOnlyCastersOnDirtyRectangles) {
  ShadowWorld w(4);
  const uint16_t list[] = {0, 1, 2, 3};
  w.args.list = list;
  w.args.listCount = 4;
  w.args.streamBytes = R_SMODEL_SPOT_STREAM_BYTES;
  // What the keep callback needs. The callback has no captures, so everything reaches it through
  // the context pointer.
  struct Keep {
    const GfxStaticModelDrawInst* insts;
    ShadowViewProjection view;
    std::unique_ptr<SpotShadowDirtyView> dirty = std::make_unique<SpotShadowDirtyView>();
  } keep{w.insts.data(), {}};
  // x from -100 to 100 covers 200 pixels, so one unit is one pixel and x = 0 is pixel 100.
  keep.view.matrix[0][0] = keep.view.matrix[1][1] = 1.0f / 100.0f;
  keep.view.matrix[3][3] = 1.0f;
  keep.view.width = keep.view.height = 200.0f;
  // Models sit at x = 0, 10, 20, 30: pixels 100, 110, 120, 130.
  keep.dirty->rects[keep.dirty->rectCount++] = ShadowRect{108, 122, 0, 200};
  // The callback is given the model number, not the position in the list, so it can index the
  // instances directly.
  w.args.filter.keep = [](void* ctx, uint32_t smodel) {
    auto* k = static_cast<Keep*>(ctx);
    const StaticModelBox box{{0, 0, 0}, {1, 1, 1}};
    return R_StaticModelTouchesDirtyRects(k->insts[smodel], box, k->view, *k->dirty);
  };
  // The filter stores only the address, so keep has to live until the list is built.
  w.args.filter.keepContext = &keep;
  // Pixels 110 and 120 lie between 108 and 122; models 0 and 3, at 100 and 130, are left out.
  EXPECT_EQ(w.drawn(), (std::set<uint32_t>{1, 2}));
}

// Every-frame casters and cached ones go to separate outputs, so the cached part can be redrawn
// only when needed while model 3 is drawn in each case.
TEST(StaticModelShadowTest, TheCachedSpotShadowSplitsEveryFrameCastersFromTheRefresh) {
  ShadowWorld w(4);
  const uint16_t list[] = {0, 1, 2, 3};
  w.args.list = list;
  w.args.listCount = 4;
  w.args.streamBytes = R_SMODEL_SPOT_STREAM_BYTES;
  w.insts[3].flags |= SMODEL_FLAG_ALWAYS_SHADOW;
  ShadowViewProjection view{};
  view.matrix[0][0] = view.matrix[1][1] = 1.0f / 100.0f;
  view.matrix[3][3] = 1.0f;
  view.width = view.height = 200.0f;
  auto dirty = std::make_unique<SpotShadowDirtyView>();
  dirty->rects[dirty->rectCount++] = ShadowRect{108, 112, 0, 200};  // model 1 only
  SpotShadowCacheParms cache{true, dirty.get(), &view,
                             [](const void*, StaticModelBox* out) { *out = StaticModelBox{{0, 0, 0}, {1, 1, 1}}; }};
  auto perFrame = std::make_unique<StaticModelShadowOutput>();
  auto refresh = std::make_unique<StaticModelShadowOutput>();
  const auto drawnIn = [](const StaticModelShadowOutput& out) {
    std::set<uint32_t> s;
    for (const Found& f : walk(out)) s.insert(f.smodel);
    return s;
  };
  struct Case {
    bool needsRefresh, fullRefresh;
    std::set<uint32_t> refreshed;
  };
  // A full refresh ignores the rectangles and takes all cached casters, but never model 3. Without
  // a needed refresh the output stays empty, even with the full flag set.
  const Case cases[] = {{true, false, {1}}, {true, true, {0, 1, 2}}, {false, false, {}}, {false, true, {}}};
  for (const Case& c : cases) {
    cache.needsRefresh = c.needsRefresh;
    dirty->fullRefresh = c.fullRefresh;
    // The same two outputs serve all cases, so each call must start them afresh; the empty results
    // after a full one would catch leftovers.
    R_AddStaticModelsSpotShadowCachedArgs(w.args, cache, perFrame.get(), refresh.get());
    EXPECT_EQ(drawnIn(*perFrame), (std::set<uint32_t>{3}));
    EXPECT_EQ(drawnIn(*refresh), c.refreshed) << c.needsRefresh << c.fullRefresh;
  }
}

TEST(StaticModelShadowTest, ModelsPastTheirCullDistanceCastNothing) {
  ShadowWorld w(2);
  // Its distance of 10 is past the limit of 5. The limit is applied here because the filter asks
  // for it.
  w.insts[1].cullDist = 5;  // at x = 10
  w.args.filter.cullByDistance = true;
  EXPECT_EQ(w.drawn(), (std::set<uint32_t>{0}));
}

}  // namespace
