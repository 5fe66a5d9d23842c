// What image streaming reads of the world: the view query against a
// brute-force pass over every static model and surface (the radius, the
// camera's drawn marks, the world's own surface range), a brush model's
// surfaces, and the reset seed's walk of the static models, the surfaces
// and the model dynamic entities.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_stream_world.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "test_world.h"

namespace {

// Checks which models and surfaces image streaming reports from a world. A Recorder supplies the
// sink whose callbacks store each report, and the tests compare these with their own loops over
// the world's arrays. The fixture gives each static model and surface a distinct pointer as its
// model or material, so a report can be traced back to one item. It also installs the world and
// brush models and clears the visibility bits, which the tests then mark to stand for items
// already drawn.
struct SurfaceReport {
  const Material* material;
  const uint8_t* densities;
  int32_t count;
  float distance;
  float radius;
};

// Models are keyed by pointer with a vector of reports, so a model reported twice has two entries
// instead of overwriting the first.
struct Recorder {
  std::map<const XModel*, std::vector<std::array<float, 2>>> models;  // distance, scale
  std::vector<SurfaceReport> surfaces;
  std::vector<const XModel*> dynModels;

  // The callbacks capture nothing and find the Recorder through the context pointer, so it must
  // outlive each use of the sink.
  RStreamWorldSink sink() {
    return RStreamWorldSink{
        [](const XModel* m, float d, float s, void* a) { static_cast<Recorder*>(a)->models[m].push_back({d, s}); },
        [](const Material* const* mats, const uint8_t* dens, int32_t n, float d, float r, void* a) {
          // The first material is read only when the count says there is one; otherwise null is
          // stored.
          static_cast<Recorder*>(a)->surfaces.push_back({n > 0 ? mats[0] : nullptr, dens, n, d, r});
        },
        [](const XModel* m, void* a) { static_cast<Recorder*>(a)->dynModels.push_back(m); }, this};
  }
};

float distanceTo(const float* a, const float* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Bit 0 is the top bit of the word: item 5 sets 0x04000000 in word 0.
void markBit(uint32_t* bits, uint32_t i) { bits[i >> 5] |= 0x80000000u >> (i & 31); }

TestWorldShape streamShape() {
  TestWorldShape shape;
  shape.cellsX = 4;
  shape.staticModelsPerCell = 3;
  shape.dynModels = 6;
  // Two boxes make three brush models, as model 0 is the world's own surface range.
  shape.brushModelBoxes = {{-8, -8, -8, 8, 8, 8}, {-16, -16, 0, 16, 16, 32}};
  return shape;
}

class StreamWorld : public ::testing::Test {
 protected:
  StreamWorld() : world_(streamShape()) {}

  void SetUp() override {
    GfxWorldFront* w = world_.front();
    // Each static model its own model and a scale of its own, placed at
    // its bounds' centre.
    const uint32_t n = world_.staticModelCount();
    // The vectors get their full size before addresses are taken from them. Growing one later
    // could move its elements and break the pointers placed in the world. The elements serve only
    // as identities, not as real models.
    models_.resize(n);
    insts_.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      GfxStaticModelDrawInst& inst = insts_[i];
      for (int k = 0; k < 3; ++k) inst.origin[k] = world_.staticModelBounds()[i].centre[k];
      // The scales run 1.0, 1.25, 1.5, 1.75 and repeat, so a scale taken from a neighbouring model
      // is noticed.
      inst.scale = 1.0f + 0.25f * static_cast<float>(i % 4);
      inst.model = reinterpret_cast<const XModel*>(&models_[i]);
    }
    w->statics.staticModelInsts = insts_.data();
    // Every surface its own material and densities.
    materials_.resize(world_.surfaceCount());
    auto* surfaces = const_cast<GfxSurface*>(w->surfaces);
    auto* bounds = const_cast<GfxSurfaceBounds*>(w->bounds);
    for (uint32_t s = 0; s < world_.surfaceCount(); ++s) {
      surfaces[s].material = reinterpret_cast<const Material*>(&materials_[s]);
      // Stays in 1 to 200, which fits a byte and is never 0: surface 199 gets 200 and surface 200
      // starts again at 1.
      bounds[s].density[0] = static_cast<uint8_t>(1 + s % 200);
    }
    R_SetBrushModels(world_.brushModels().data(), static_cast<uint32_t>(world_.brushModels().size()));
    R_SetWorld(w);
    // Marks left by another test would hide items from the view query, so both sets are cleared.
    R_ClearFrameVisibility();
    R_ClearSurfaceVisBits();
  }
  void TearDown() override {
    R_SetDynEntSource(nullptr);
    R_SetWorld(nullptr);
    R_SetBrushModels(nullptr, 0);
  }

  const Material* materialOf(uint32_t s) const { return reinterpret_cast<const Material*>(&materials_[s]); }
  // One past the last surface of brush model 0. Surfaces from here on belong to the other brush
  // models and must not appear in the view query or the seed.
  uint32_t ownSurfaceEnd() const { return world_.brushModels()[0].firstSurface + world_.brushModels()[0].surfaceCount; }

  TestWorld world_;
  std::vector<uint64_t> models_;
  std::vector<uint64_t> materials_;
  std::vector<GfxStaticModelDrawInst> insts_;
};

// Origins and radii across the grid; every third static model and every
// fifth surface drawn by the camera, and every other item drawn only in a
// sun partition's set (which does not count).
TEST_F(StreamWorld, TheViewQueryReportsEveryItemInsideTheRadiusTheCameraDidNotDraw) {
  ASSERT_GE(world_.staticModelCount(), 12u);
  ASSERT_EQ(world_.brushModels().size(), 3u);
  uint32_t* modelBits = R_GetStaticModelVisBits(0);
  uint32_t* surfaceBits = R_GetSurfaceVisBits(0);
  ASSERT_NE(modelBits, nullptr);
  ASSERT_NE(surfaceBits, nullptr);
  std::set<uint32_t> drawnModels, drawnSurfaces;
  for (uint32_t i = 0; i < world_.staticModelCount(); i += 3) drawnModels.insert(i), markBit(modelBits, i);
  for (uint32_t s = 0; s < world_.surfaceCount(); s += 5) drawnSurfaces.insert(s), markBit(surfaceBits, s);
  // Odd surfaces are marked in set 1 alone. They must still be reported unless set 0 has them too,
  // as it has surface 5.
  if (uint32_t* sunBits = R_GetSurfaceVisBits(1))
    for (uint32_t s = 1; s < world_.surfaceCount(); s += 2) markBit(sunBits, s);

  struct Case {
    int32_t cell;
    float radius;
  };
  // The cases run from a radius that covers everything near one cell to 0, where only an item
  // centred exactly on the origin can still be expected.
  for (const Case& c : {Case{0, 100.0f}, Case{1, 300.0f}, Case{3, 700.0f}, Case{2, 5000.0f}, Case{0, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << "cell " << c.cell << " radius " << c.radius);
    const auto origin = world_.cellCentre(c.cell);
    Recorder rec;
    R_StreamQueryView(origin.data(), c.radius, rec.sink());

    size_t expectedModels = 0;
    for (uint32_t i = 0; i < world_.staticModelCount(); ++i) {
      const float d = distanceTo(origin.data(), insts_[i].origin);
      const auto it = rec.models.find(insts_[i].model);
      // A static model is measured from its placement origin, and one exactly at the radius is
      // still expected.
      if (d > c.radius || drawnModels.count(i)) {
        EXPECT_EQ(it, rec.models.end()) << "static model " << i;
        continue;
      }
      ++expectedModels;
      ASSERT_NE(it, rec.models.end()) << "static model " << i;
      ASSERT_EQ(it->second.size(), 1u);
      EXPECT_NEAR(it->second[0][0], d, 1e-3f);
      EXPECT_EQ(it->second[0][1], insts_[i].scale);
    }
    // The loop looks up known models only; the total also catches a report for a pointer that
    // belongs to none of them.
    EXPECT_EQ(rec.models.size(), expectedModels);

    std::map<const Material*, SurfaceReport> bySurface;
    // Each surface has its own material, so a failed insertion means that a surface was reported
    // twice.
    for (const SurfaceReport& r : rec.surfaces) EXPECT_TRUE(bySurface.emplace(r.material, r).second);
    size_t expectedSurfaces = 0;
    const GfxWorldFront* w = world_.front();
    for (uint32_t s = 0; s < world_.surfaceCount(); ++s) {
      const float d = distanceTo(origin.data(), w->bounds[s].centre);
      const auto it = bySurface.find(materialOf(s));
      // Distance is to the centre of the bounds. The surface's own radius is reported but does not
      // extend the reach: a centre at 101 is out for a query radius of 100, however large the
      // surface.
      if (s >= ownSurfaceEnd() || d > c.radius || drawnSurfaces.count(s)) {
        EXPECT_EQ(it, bySurface.end()) << "surface " << s;
        continue;
      }
      ++expectedSurfaces;
      ASSERT_NE(it, bySurface.end()) << "surface " << s;
      EXPECT_EQ(it->second.count, 1);
      EXPECT_EQ(it->second.densities, w->bounds[s].density);
      EXPECT_NEAR(it->second.distance, d, 1e-3f);
      EXPECT_EQ(it->second.radius, static_cast<float>(w->bounds[s].radius));
    }
    EXPECT_EQ(rec.surfaces.size(), expectedSurfaces);
  }
}

TEST_F(StreamWorld, ABrushModelReportsEachOfItsSurfacesAndAnUnknownOneNothing) {
  // Starts at 1, since model 0 holds the world's own surfaces.
  for (uint32_t b = 1; b < world_.brushModels().size(); ++b) {
    SCOPED_TRACE(testing::Message() << "brush " << b);
    Recorder rec;
    R_StreamBrushSurfaces(b, rec.sink());
    const GfxBrushModel& brush = world_.brushModels()[b];
    ASSERT_GT(brush.surfaceCount, 0u);
    ASSERT_EQ(rec.surfaces.size(), brush.surfaceCount);
    for (uint32_t k = 0; k < brush.surfaceCount; ++k) {
      EXPECT_EQ(rec.surfaces[k].material, materialOf(brush.firstSurface + k));
      EXPECT_EQ(rec.surfaces[k].densities, world_.front()->bounds[brush.firstSurface + k].density);
    }
  }
  Recorder none;
  // The first index past the end and one beyond the array's maximum must both report nothing.
  R_StreamBrushSurfaces(static_cast<uint32_t>(world_.brushModels().size()), none.sink());
  R_StreamBrushSurfaces(R_MAX_BRUSH_MODELS + 5, none.sink());
  EXPECT_TRUE(none.surfaces.empty());
}

TEST_F(StreamWorld, TheSeedTakesEveryStaticModelOwnSurfaceAndModelDynamicEntityDrawnOrNot) {
  // Model 0 and surface 0 are marked as drawn. The view query would skip them, but the seed must
  // report them all the same.
  markBit(R_GetStaticModelVisBits(0), 0);
  markBit(R_GetSurfaceVisBits(0), 0);
  // The placement callback captures nothing, so what it reads has to be static. The extra elements
  // keep the vector from being empty even with no dynamic entities.
  static std::vector<uint64_t> dynModels(world_.front()->statics.dynModelCount + 3);
  static RDynEntSource source{};
  source.modelPlacement = [](uint32_t d, const XModel** model, float*, float*) {
    // Odd entities have no model, so of six only 0, 2 and 4 are expected, in that order.
    if (d % 2) return false;  // no pose: no model
    *model = reinterpret_cast<const XModel*>(&dynModels[d]);
    return true;
  };
  R_SetDynEntSource(&source);

  Recorder rec;
  R_StreamSeedWorld(rec.sink());
  EXPECT_EQ(rec.models.size(), world_.staticModelCount());
  for (uint32_t i = 0; i < world_.staticModelCount(); ++i) EXPECT_EQ(rec.models.count(insts_[i].model), 1u) << i;
  ASSERT_EQ(rec.surfaces.size(), ownSurfaceEnd());
  // The order is checked as well: report s must be surface s.
  for (uint32_t s = 0; s < ownSurfaceEnd(); ++s) EXPECT_EQ(rec.surfaces[s].material, materialOf(s)) << s;
  std::vector<const XModel*> expected;
  for (uint32_t d = 0; d < world_.front()->statics.dynModelCount; d += 2)
    expected.push_back(reinterpret_cast<const XModel*>(&dynModels[d]));
  EXPECT_EQ(rec.dynModels, expected);
}

TEST_F(StreamWorld, WithoutAWorldOrStaticModelRecordsNothingIsReported) {
  // Only the draw records are taken away, so the models drop out while the surfaces are still
  // reported.
  world_.front()->statics.staticModelInsts = nullptr;
  const auto origin = world_.cellCentre(0);
  Recorder noModels;
  R_StreamQueryView(origin.data(), 5000.0f, noModels.sink());
  EXPECT_TRUE(noModels.models.empty()) << "static models without draw records have no model";
  EXPECT_FALSE(noModels.surfaces.empty());

  // The world object itself lives on in the fixture, so the origin stays valid. Only the
  // current-world pointer is gone, and all three entry points must then report nothing.
  R_SetWorld(nullptr);
  Recorder rec;
  R_StreamQueryView(origin.data(), 5000.0f, rec.sink());
  R_StreamBrushSurfaces(1, rec.sink());
  R_StreamSeedWorld(rec.sink());
  EXPECT_TRUE(rec.models.empty());
  EXPECT_TRUE(rec.surfaces.empty());
  EXPECT_TRUE(rec.dynModels.empty());
}

}  // namespace
