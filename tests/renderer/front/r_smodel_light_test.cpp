// A dynamic light's static models: lit entries under the light's own
// value, none for an OPL light, casters in a shadow group only for a spot
// light with a shadow view, and the models a light must skip.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_smodel_lists.h"
#include "support/renderer/static_model_fakes.h"

namespace {

using FakeModel = FakeStaticModel;
using Found = FoundStaticModelSurface;
const StaticModelSource* fakeSource() { return FakeStaticModelSource(); }
std::vector<Found> walk(const StaticModelLightOutput& out, const StaticModelViewList& list) {
  return WalkStaticModelStreams(out.records, list);
}

uint32_t materialOf(StaticModelKey key) {
  return static_cast<uint32_t>((key & SMODEL_KEY_MATERIAL_MASK) >> SMODEL_KEY_MATERIAL_SHIFT);
}
uint32_t lightFieldOf(StaticModelKey key) { return static_cast<uint32_t>((key >> SMODEL_KEY_LIGHT_FIELD_SHIFT) & 0x3FFFF); }

struct LightWorld {
  std::vector<RModelSurfaceMaterial> mats{3};
  FakeModel model, hidden;
  std::vector<GfxStaticModelDrawInst> insts;
  std::vector<uint16_t> list;
  StaticModelLightArgs args{};
  std::unique_ptr<StaticModelLightOutput> out = std::make_unique<StaticModelLightOutput>();
  explicit LightWorld(uint32_t n) : insts(n) {
    mats[0].drawTemplate = R_BuildMaterialDrawSurf(10, 5, 0x40, 3);  // bit 6: an opaque caster
    mats[1].drawTemplate = R_BuildMaterialDrawSurf(20, 5, 0x80, 3);  // bit 7: casts under its own material
    mats[2].drawTemplate = R_BuildMaterialDrawSurf(30, 5, 0x00, 3);  // lit, casts nothing
    model.surfaces = {{&mats[0], false, false}, {&mats[1], false, false}, {&mats[2], false, false}};
    hidden.surfaces = model.surfaces;
    hidden.flags = XMODEL_FLAG_HIDDEN;
    for (uint32_t i = 0; i < n; ++i) {
      insts[i].model = reinterpret_cast<const XModel*>(&model);
      insts[i].scale = 1.0f;
      insts[i].flags = 6;
      insts[i].lightingByte = 9;
      insts[i].origin[0] = static_cast<float>(10 * i);
      list.push_back(static_cast<uint16_t>(i));
    }
    args.insts = insts.data();
    args.count = n;
    args.list = list.data();
    args.listCount = n;
    args.lodScaleRigid = 1.0f;
    args.ramp = args.clampedRamp = 1.0f;
    args.instancedThreshold = 2;
    args.defaultMaterialSortedIndex = 1;
    args.lightField = 4097;
    args.lit = true;
    args.source = fakeSource();
  }
  void run() { R_AddStaticModelsLightArgs(args, out.get()); }
};

TEST(StaticModelLightTest, LitEntriesCarryTheLightsValueAndEveryMaterial) {
  LightWorld w(3);
  w.run();
  const std::vector<Found> lit = walk(*w.out, w.out->lit);
  ASSERT_EQ(lit.size(), 9u);  // three surfaces of three models
  for (const Found& f : lit) {
    EXPECT_EQ(lightFieldOf(f.key), 4097u);
    EXPECT_EQ(f.key & 0xFF, 9u);
    EXPECT_EQ(materialOf(f.key), f.surface == 0 ? 10u : f.surface == 1 ? 20u : 30u);
  }
  // Without a shadow view there is no shadow group.
  EXPECT_TRUE(walk(*w.out, w.out->shadow).empty());
}

TEST(StaticModelLightTest, ShadowGroupAndOplLight) {
  struct Case {
    const char* name;
    bool lit, shadow;
    size_t litEntries, shadowEntries;
  };
  const Case cases[] = {
      {"spot with a shadow view", true, true, 6, 4},
      {"OPL spot with a shadow view: casters only", false, true, 0, 4},
      {"OPL omni: nothing", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LightWorld w(2);
    w.args.lit = c.lit;
    w.args.shadow = c.shadow;
    w.run();
    EXPECT_EQ(walk(*w.out, w.out->lit).size(), c.litEntries);
    const std::vector<Found> shadow = walk(*w.out, w.out->shadow);
    ASSERT_EQ(shadow.size(), c.shadowEntries);
    for (const Found& f : shadow) {
      EXPECT_NE(f.surface, 2u);  // a material without a shadow bit casts nothing
      if (f.surface == 0) {
        EXPECT_EQ(materialOf(f.key), 1u);  // the default material's groups
        EXPECT_EQ(lightFieldOf(f.key), 4097u);
      } else {
        EXPECT_EQ(materialOf(f.key), 20u);
        EXPECT_EQ(f.key & 0xFF, SMODEL_HEATMAP_LIGHTING);
      }
    }
  }
}

TEST(StaticModelLightTest, SkipsHiddenCulledAndTooDistantModels) {
  LightWorld w(4);
  w.insts[0].model = reinterpret_cast<const XModel*>(&w.hidden);
  w.insts[1].cullDist = 5;  // 10 units away: culled
  w.insts[2].origin[0] = 6000.0f;  // past the last level
  w.list.push_back(1000);  // outside the world's models
  w.args.listCount = static_cast<uint32_t>(w.list.size());
  w.args.list = w.list.data();
  w.run();
  const std::vector<Found> lit = walk(*w.out, w.out->lit);
  ASSERT_EQ(lit.size(), 3u);
  for (const Found& f : lit) EXPECT_EQ(f.smodel, 3u);
}

TEST(StaticModelLightTest, StreamsStayInKeyOrderAcrossModels) {
  // Two models that lead with the same material, alternating in the list
  // (as a map orders its models by leading material): each change of
  // model emits, and the held-back materials join the stream in order.
  LightWorld w(6);
  FakeModel other;
  other.surfaces = {{&w.mats[0], false, false}, {&w.mats[2], false, false}};
  for (uint32_t i = 1; i < 6; i += 2) w.insts[i].model = reinterpret_cast<const XModel*>(&other);
  w.run();
  const std::vector<Found> lit = walk(*w.out, w.out->lit);
  EXPECT_EQ(lit.size(), 3u * 3u + 3u * 2u);
  for (size_t i = 1; i < lit.size(); ++i) EXPECT_FALSE(R_StaticModelKeyLess(lit[i].key, lit[i - 1].key)) << i;
}

}  // namespace
