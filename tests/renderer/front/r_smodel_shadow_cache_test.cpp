// Shadow-cache invalidation: caster levels, dirty rectangles and full
// refresh of cached spot shadows, and the cached sun tiles' caster lists.
#include "renderer/front/r_smodel_shadow_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "renderer/front/r_smodel_lists.h"

namespace {

// A model's level steps every 100 units of distance; none past 500.
int32_t stepLod(const void*, float dist, float) {
  // The cast truncates, so 99 gives level 0 and 499 gives level 4. From 500 on the result is above
  // 4 and becomes -1, no level. The scale argument is ignored.
  const int32_t lod = static_cast<int32_t>(dist / 100.0f);
  return lod > 4 ? -1 : lod;
}
// The two triples are the centre and the half size, so the box reaches from -1 to 1 on each axis.
void unitBox(const void*, StaticModelBox* out) { *out = StaticModelBox{{0, 0, 0}, {1, 1, 1}}; }

// An orthographic top view of x, y in [-1000, 1000] onto 1024 pixels.
ShadowViewProjection topView() {
  // The depth row stays zero and w is always 1, so a pixel is (x / 1000 * 0.5 + 0.5) * 1024: x = 0
  // lands on 512, and one unit is 0.512 pixels wide.
  ShadowViewProjection v{};
  v.matrix[0][0] = 1.0f / 1000.0f;
  v.matrix[1][1] = 1.0f / 1000.0f;
  v.matrix[3][3] = 1.0f;
  v.width = v.height = 1024.0f;
  return v;
}

// Casters with unit axes in a row along x, and a source that points into their vector. Tests may
// change the elements in place and the source sees it, but the vector must not grow and a World
// must not be copied.
struct World {
  std::vector<GfxStaticModelDrawInst> insts;
  StaticCasterSource src{};
  explicit World(uint32_t n) : insts(n) {
    for (uint32_t i = 0; i < n; ++i) {
      insts[i].scale = 1.0f;
      insts[i].axis[0][0] = insts[i].axis[1][1] = insts[i].axis[2][2] = 1.0f;
      // Positions wrap at 1000 to stay inside the top view, so model 1000 is at x = 0 again.
      insts[i].origin[0] = static_cast<float>(i % 1000);
      insts[i].lightSet = 1;
    }
    src.insts = insts.data();
    src.instCount = n;
    src.chooseLod = stepLod;
    src.modelBounds = unitBox;
    src.lodScaleRigid = 1.0f;
    src.clampedRamp = 1.0f;
  }
  // Moves only the point that levels are measured from. The shadow projection is separate, so
  // levels can change while the rectangles stay where they are.
  void placeEye(float x) { src.lodOrigin[0] = x; }
};

TEST(SpotShadowCacheTest, OnlyChangedLevelsMakeRectangles) {
  World w(3);
  w.insts[0].origin[0] = 50;   // level 0
  w.insts[1].origin[0] = 150;  // level 1
  w.insts[2].origin[0] = 250;  // level 2
  const uint16_t casters[] = {0, 1, 2};
  // These are already the levels for an eye at 0, so the first update must find nothing to do.
  uint8_t cache[3] = {0, 1, 2};
  auto dirty = std::make_unique<SpotShadowDirtyView>();
  R_UpdateSpotShadowCasters(w.src, casters, 3, cache, topView(), dirty.get());
  EXPECT_EQ(dirty->rectCount, 0u);
  EXPECT_FALSE(dirty->dirty);
  w.placeEye(-60);  // model 0 to level 1; the others moved to keep theirs
  // With the eye at -60, model 0 is 110 away (level 1). Model 1 is now 160 away and model 2 is 250
  // away, which keeps them at levels 1 and 2.
  w.insts[1].origin[0] = 100;
  w.insts[2].origin[0] = 190;
  R_UpdateSpotShadowCasters(w.src, casters, 3, cache, topView(), dirty.get());
  EXPECT_EQ(dirty->rectCount, 1u);
  EXPECT_TRUE(dirty->dirty);
  EXPECT_EQ(cache[0], 1);
  // The rectangle holds the model's box around x = 50 (pixel 537.6).
  EXPECT_NEAR(dirty->rects[0].left, (49.0f / 1000.0f * 0.5f + 0.5f) * 1024.0f, 0.01f);
  // The box spans x = 49 to 51, which is pixel 537.088 to 538.112.
  EXPECT_NEAR(dirty->rects[0].right, (51.0f / 1000.0f * 0.5f + 0.5f) * 1024.0f, 0.01f);
}

TEST(SpotShadowCacheTest, ACasterCulledByDistanceMakesItsRectangleOnce) {
  World w(1);
  w.insts[0].origin[0] = 300;
  w.insts[0].cullDist = 200;  // culled at distance 300
  const uint16_t casters[] = {0};
  // Level 3 is what distance 300 gives without culling, so the change seen below can only come
  // from the cull distance.
  uint8_t cache[1] = {3};
  auto dirty = std::make_unique<SpotShadowDirtyView>();
  for (int32_t frame = 0; frame < 4; ++frame) {
    R_UpdateSpotShadowCasters(w.src, casters, 1, cache, topView(), dirty.get());
    EXPECT_EQ(cache[0], R_SPOT_CASTER_CULLED);
    EXPECT_EQ(dirty->rectCount, 1u) << frame;
    // The flag tells about the latest call alone: it is cleared again on frame 1, when the stored
    // value already says culled. The rectangle stays in the list until its owner resets it.
    EXPECT_EQ(dirty->dirty, frame == 0);
  }
}

TEST(SpotShadowCacheTest, SkippedCastersNeverChange) {
  World w(2);
  w.insts[0].flags = SMODEL_FLAG_NO_SUN_SHADOW;
  w.insts[1].flags = SMODEL_FLAG_ALWAYS_SHADOW;
  const uint16_t casters[] = {0, 1};
  // No level has the value 9, so finding it unchanged shows that nothing was stored for either
  // caster.
  uint8_t cache[2] = {9, 9};
  auto dirty = std::make_unique<SpotShadowDirtyView>();
  R_UpdateSpotShadowCasters(w.src, casters, 2, cache, topView(), dirty.get());
  EXPECT_EQ(cache[0], 9);
  EXPECT_EQ(cache[1], 9);
  EXPECT_EQ(dirty->rectCount, 0u);
}

TEST(SpotShadowCacheTest, The1024thRectangleIsKeptAndTheNextChangeTurnsToFullRefresh) {
  World w(1030);
  std::vector<uint16_t> casters(1030);
  // The cache runs parallel to the caster list and is not indexed by model number, so slices of
  // both must start at the same offset, as the later calls do.
  std::vector<uint8_t> cache(1030, 200);  // every level differs
  for (uint16_t i = 0; i < 1030; ++i) {
    casters[i] = i;
    // All models share one place at level 0. The stored 200 differs from that, so each caster
    // counts as one change.
    w.insts[i].origin[0] = 10;
  }
  auto dirty = std::make_unique<SpotShadowDirtyView>();
  R_UpdateSpotShadowCasters(w.src, casters.data(), 1024, cache.data(), topView(), dirty.get());
  EXPECT_EQ(dirty->rectCount, 1024u);
  EXPECT_TRUE(dirty->dirty);
  EXPECT_FALSE(dirty->fullRefresh);
  // The 1025th change: no rectangle, full refresh, the dirty flag cleared.
  dirty->dirty = true;
  R_UpdateSpotShadowCasters(w.src, casters.data() + 1024, 1, cache.data() + 1024, topView(), dirty.get());
  EXPECT_EQ(dirty->rectCount, 1024u);
  EXPECT_TRUE(dirty->fullRefresh);
  EXPECT_FALSE(dirty->dirty);
  EXPECT_EQ(cache[1024], 0);  // the level is stored all the same
  // Further changes under full refresh store levels only.
  R_UpdateSpotShadowCasters(w.src, casters.data() + 1025, 5, cache.data() + 1025, topView(), dirty.get());
  EXPECT_EQ(dirty->rectCount, 1024u);
  EXPECT_EQ(cache[1029], 0);
}

TEST(SpotShadowCacheTest, DirtyRectanglesOverlapAsOpenIntervals) {
  auto dirty = std::make_unique<SpotShadowDirtyView>();
  const ShadowRect r{10, 20, 10, 20};
  EXPECT_FALSE(R_RectTouchesDirtyRects(r, *dirty));  // an empty list
  // Two rectangles that only meet at x = 20 do not count as touching.
  dirty->rects[dirty->rectCount++] = ShadowRect{20, 30, 10, 20};  // shares an edge only
  EXPECT_FALSE(R_RectTouchesDirtyRects(r, *dirty));
  // This one overlaps by half a pixel on both axes, which is enough. One hit in the list decides.
  dirty->rects[dirty->rectCount++] = ShadowRect{19.5f, 30, 19.5f, 30};
  EXPECT_TRUE(R_RectTouchesDirtyRects(r, *dirty));
  // Through a model's projection.
  GfxStaticModelDrawInst inst{};
  // The scale of 10 widens the box to x = -10 to 10, pixel 506.88 to 517.12. The first rectangle
  // below ends at 100 and misses it; the second, 510 to 514, lies inside.
  inst.scale = 10.0f;
  inst.axis[0][0] = inst.axis[1][1] = inst.axis[2][2] = 1.0f;
  const StaticModelBox box{{0, 0, 0}, {1, 1, 1}};
  auto far = std::make_unique<SpotShadowDirtyView>();
  far->rects[far->rectCount++] = ShadowRect{0, 100, 0, 100};
  EXPECT_FALSE(R_StaticModelTouchesDirtyRects(inst, box, topView(), *far));
  far->rects[far->rectCount++] = ShadowRect{510, 514, 510, 514};
  EXPECT_TRUE(R_StaticModelTouchesDirtyRects(inst, box, topView(), *far));
}

// Half of the box's corners have z = -1 and so a negative w. Dividing by it would mirror those
// points and give a wrong, possibly small rectangle, so the result falls back to the whole view
// and no change is missed.
TEST(SpotShadowCacheTest, ABoxBehindTheProjectionCoversTheView) {
  GfxStaticModelDrawInst inst{};
  inst.scale = 1.0f;
  inst.axis[0][0] = inst.axis[1][1] = inst.axis[2][2] = 1.0f;
  ShadowViewProjection v{};
  v.matrix[0][0] = v.matrix[1][1] = 1.0f;
  v.matrix[2][3] = 1.0f;  // w = z: a perspective view down +z
  v.width = 512;
  v.height = 256;
  ShadowRect r;
  R_ProjectStaticModelRect(inst, StaticModelBox{{0, 0, 0}, {1, 1, 1}}, v, &r);
  EXPECT_EQ(r.left, 0.0f);
  EXPECT_EQ(r.right, 512.0f);
  EXPECT_EQ(r.bottom, 256.0f);
}

// ---- sun tiles -------------------------------------------------------------

TEST(SunTileCacheTest, BuildSkipsNonCastersAndUpdateFindsLevelChanges) {
  // Models 0 and 5 are the only ones that qualify. The others fail one test each: no sun shadow,
  // drawn every frame, light set 0, and a cascade mask of 0x2 that shares no bit with the tile's
  // 0x1.
  World w(6);
  w.insts[1].flags = SMODEL_FLAG_NO_SUN_SHADOW;
  w.insts[2].flags = SMODEL_FLAG_ALWAYS_SHADOW;
  w.insts[3].lightSet = 0;
  w.insts[4].cascadeMask = 0x2;
  w.insts[5].cascadeMask = 0x1;
  w.insts[0].cascadeMask = 0x1;
  // Model 0 is the highest bit of the first word, so six models fill the top six bits.
  const uint32_t visible[1] = {0xFC000000u};  // models 0-5
  ShadowViewProjection tile = topView();
  // Half the pixels over the same area, so one unit is 0.256 pixels here.
  tile.width = tile.height = 512.0f;
  auto list = std::make_unique<SunTileCasterList>();
  R_BuildSunTileCasters(w.src, SunTileBuildParms{visible, 1, 0x1, &tile}, list.get());
  ASSERT_EQ(list->count, 2u);
  EXPECT_EQ(list->casters[0].smodel, 0u);
  EXPECT_EQ(list->casters[1].smodel, 5u);
  // The level sits above bit 12 and the left edge below it. A new caster starts as not drawn, so
  // the first update that sees it reports a change.
  EXPECT_EQ(list->casters[0].levelLeft >> 12, R_SUN_CASTER_NOT_DRAWN);
  // Model 0 at x 0: the box from 255.744 to 256.256 rounds out to 255..257.
  EXPECT_EQ(list->casters[0].levelLeft & 0xFFF, 255u);
  EXPECT_EQ(list->casters[0].rightFlags & 0x7FFF, 257u);

  const uint32_t partition[1] = {0x80000000u};  // only model 0 is visible
  R_UpdateSunTileCasters(w.src, partition, list.get());
  // Model 5 is hidden in this partition and was not drawn before, so it adds no change.
  ASSERT_EQ(list->changeCount, 1u);
  EXPECT_EQ(list->changes[0].left, 255u);
  EXPECT_EQ(list->casters[0].levelLeft >> 12, 0u);
  // The top bit of rightFlags marks a caster that changed in the latest update; the lower 15 bits
  // keep the right edge.
  EXPECT_TRUE(list->casters[0].rightFlags & 0x8000);
  EXPECT_FALSE(list->casters[1].rightFlags & 0x8000);
  // Nothing moved: no change, the changed marks cleared.
  R_UpdateSunTileCasters(w.src, partition, list.get());
  EXPECT_EQ(list->changeCount, 0u);
  EXPECT_FALSE(list->casters[0].rightFlags & 0x8000);
}

TEST(SunTileCacheTest, MoreThan4096CastersStopTheList) {
  World w(4100);
  // Rounded up to 129 words, or 4128 bits. The list is full before the walk gets to the bits past
  // the last model.
  std::vector<uint32_t> visible((4100 + 31) / 32, 0xFFFFFFFFu);
  ShadowViewProjection tile = topView();
  auto list = std::make_unique<SunTileCasterList>();
  R_BuildSunTileCasters(w.src, SunTileBuildParms{visible.data(), static_cast<uint32_t>(visible.size()), 0, &tile},
                        list.get());
  EXPECT_EQ(list->count, GFX_MAX_SMODEL_PER_CACHE_CELL);
  // The list keeps the first 4096 models in model order. Later ones are dropped and do not replace
  // earlier entries.
  EXPECT_EQ(list->casters[4095].smodel, 4095u);
}

}  // namespace
