// Spot-shadow set-up and caching: tiles and maps by index, clear flags,
// filter scales, the least-recently-used cache with its target and
// invalid rules, the bound of four shadows a view, and the shadow view's
// lookup matrix.
#include "renderer/back/frame/r_spot_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/print.h"
#include "renderer/back/frame/r_rendertargets.h"

namespace {

// The sizes differ, so a record's tile size shows which map it came from: the large map stacks
// three tiles (3 * 1024 = 3072 texels), the small one four (4 * 512 = 2048).
constexpr uint16_t LARGE = 1024;
constexpr uint16_t SMALL = 512;

// The cache lives outside the frame record. SetUp resets both, while a later begin() alone resets
// the frame's settings and keeps the cache, which is how a test plays the next frame.
struct SpotShadowFixture : ::testing::Test {
  std::unique_ptr<GfxSpotShadowFrame> frame = std::make_unique<GfxSpotShadowFrame>();
  void SetUp() override {
    R_InitSpotShadowCache();
    begin(R_SPOT_CACHE_ENABLED, true);
  }
  // Mode and caching are set apart, so a test can switch caching off by itself. With a
  // primary-light count of 100, indices 0 to 99 may use the cache and 150 or 200 may not.
  void begin(uint32_t mode, bool caching) {
    GfxSpotShadowFrame& f = *frame;
    f.count = 0;
    f.refused = 0;
    f.cacheMode = mode;
    f.caching = caching ? 1 : 0;
    f.primaryLightCount = 100;
    // Tests that need a no-cache set or a marked primary light must set it after begin(), which
    // puts both back.
    f.noCacheLights = nullptr;
    f.anyPrimaryLightMarked = false;
    f.filterRadius = 4.0f;
    f.largeSize = LARGE;
    f.smallSize = SMALL;
  }
  static GfxSpotShadowLight light() {
    GfxSpotShadowLight l{};
    l.origin[2] = 200.0f;
    l.dir[2] = 1.0f;  // shining down
    l.axis2[0] = 1.0f;
    l.cosHalfAngle = 0.7f;
    l.radius = 500.0f;
    return l;
  }
  // Returns the newest record by reference. After the next begin() the same index is filled again,
  // so a value needed across frames, such as a cache slot, has to be copied out first.
  const GfxSpotShadowRecord& setup(uint16_t lightIndex) {
    const GfxSpotShadowLight l = light();
    EXPECT_TRUE(R_SetupSpotShadowIn(frame.get(), nullptr, &l, lightIndex, 1.0f));
    return frame->records[frame->count - 1];
  }
};

TEST_F(SpotShadowFixture, TilesMapsAndClearFlagsByIndex) {
  struct Expect {
    uint32_t target;
    int16_t y, size;
    // The map's tile count, and whether this shadow clears the map: the first shadow drawn into
    // each map does, the later ones must keep their neighbours' depth.
    uint32_t tiles, clear;
  };
  // With caching: three large tiles, then the fourth shadow in tile 3 of the
  // small map (tiles 0-2 of the small map stay unused).
  const Expect cached[4] = {{R_RENDERTARGET_SHADOWMAP_LARGE, 0, LARGE, 3, 1},
                            {R_RENDERTARGET_SHADOWMAP_LARGE, LARGE, LARGE, 3, 0},
                            {R_RENDERTARGET_SHADOWMAP_LARGE, 2 * LARGE, LARGE, 3, 0},
                            {R_RENDERTARGET_SHADOWMAP_SMALL, 3 * SMALL, SMALL, 4, 1}};
  // Without caching the small map is shared from the start, so the first shadow has cleared it
  // already and the fourth must not.
  const Expect uncached[4] = {{R_RENDERTARGET_SHADOWMAP_SMALL, 0, SMALL, 4, 1},
                              {R_RENDERTARGET_SHADOWMAP_SMALL, SMALL, SMALL, 4, 0},
                              {R_RENDERTARGET_SHADOWMAP_SMALL, 2 * SMALL, SMALL, 4, 0},
                              {R_RENDERTARGET_SHADOWMAP_SMALL, 3 * SMALL, SMALL, 4, 0}};
  for (bool caching : {true, false}) {
    R_InitSpotShadowCache();
    begin(caching ? R_SPOT_CACHE_ENABLED : R_SPOT_CACHE_DISABLED, caching);
    for (uint16_t i = 0; i < 4; ++i) {
      const GfxSpotShadowRecord& r = setup(uint16_t(10 + i));
      const Expect& e = caching ? cached[i] : uncached[i];
      EXPECT_EQ(r.target, e.target) << caching << i;
      EXPECT_EQ(r.tile[1], e.y) << caching << i;
      EXPECT_EQ(r.tile[2], e.size);
      EXPECT_EQ(r.tileCount, e.tiles);
      EXPECT_EQ(r.clear, e.clear) << caching << i;
      // One filter radius in texels becomes a share of the tile and of the whole map: 4 / 1024 and
      // 4 / 3072 for a large tile, 4 / 512 and 4 / 2048 for a small one.
      EXPECT_FLOAT_EQ(r.filterScale, 4.0f / float(e.size));
      EXPECT_FLOAT_EQ(r.tileFilterScale, 4.0f / float(e.tiles * e.size));
      // The tile's top edge as a share of the map's height: the fourth shadow starts at 3 / 4 =
      // 0.75, which is row 1536 of 2048.
      EXPECT_FLOAT_EQ(r.tileV, float(i) / float(e.tiles));
      EXPECT_EQ(r.useCache, caching ? 1u : 0u);
    }
  }
  // A marked primary light keeps the fourth shadow from clearing the small map.
  R_InitSpotShadowCache();
  begin(R_SPOT_CACHE_ENABLED, true);
  frame->anyPrimaryLightMarked = true;
  for (uint16_t i = 0; i < 4; ++i) setup(uint16_t(10 + i));
  EXPECT_EQ(frame->records[3].clear, 0u);
}

// The print sink below captures nothing, so the text it receives has to go to a global.
std::vector<std::string> g_printed;

TEST_F(SpotShadowFixture, AFifthShadowIsRefusedAndTouchesNoList) {
  for (uint16_t i = 0; i < 4; ++i) setup(uint16_t(20 + i));
  // A marker value: if a refused shadow wrapped round to index 0 and reset its list, the 77 would
  // be lost.
  frame->cachedLists[0].surfCount = 77;
  const GfxSpotShadowLight l = light();
  g_printed.clear();
  Com_SetPrintSink([](int32_t, const char* text) { g_printed.emplace_back(text); });
  EXPECT_FALSE(R_SetupSpotShadowIn(frame.get(), nullptr, &l, 30, 1.0f));
  EXPECT_FALSE(R_SetupSpotShadowIn(frame.get(), nullptr, &l, 31, 1.0f));
  // The sink is removed before the checks, so later prints do not reach this list.
  Com_SetPrintSink(nullptr);
  // One warning for the frame, naming the limit.
  size_t warnings = 0;
  for (const std::string& t : g_printed) warnings += t.find("spot shadow limit (4) exceeded") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(frame->count, 4u);
  // Both refusals are counted although the warning is printed once.
  EXPECT_EQ(frame->refused, 2u);
  EXPECT_EQ(frame->cachedLists[0].surfCount, 77u);
  // Light 23 (20 + 3) was the last one accepted and still holds the fourth record.
  EXPECT_EQ(frame->records[3].lightIndex, 23);
}

TEST_F(SpotShadowFixture, ASeventeenthStaticLightEvictsTheLeastRecentlyUsedSlot) {
  uint32_t slotOf[17];
  for (uint16_t light = 0; light < 16; ++light) {
    // A frame takes four shadows at most, so each light gets a frame of its own and is shadow
    // index 0 there. The cache carries over and fills one slot per light.
    begin(R_SPOT_CACHE_ENABLED, true);
    const GfxSpotShadowRecord& r = setup(light);
    EXPECT_EQ(r.redrawCache, 1u);
    slotOf[light] = r.cacheSlot;
  }
  // Light 0 is the least recently used: light 16 takes its slot and redraws.
  begin(R_SPOT_CACHE_ENABLED, true);
  const GfxSpotShadowRecord& r = setup(16);
  EXPECT_EQ(r.redrawCache, 1u);
  EXPECT_EQ(r.cacheSlot, slotOf[0]);
  EXPECT_EQ(R_SpotShadowSlotOfLight(0), -1);
  EXPECT_EQ(R_SpotShadowSlotOfLight(16), int32_t(slotOf[0]));
  int32_t order[R_SPOT_SHADOW_CACHE_SLOTS];
  R_GetSpotShadowCacheOrder(order);
  // The order runs from the most to the least recently used: light 16's slot is now first, and
  // light 1's is last and would be the next to go.
  EXPECT_EQ(order[0], int32_t(slotOf[0]));
  EXPECT_EQ(order[R_SPOT_SHADOW_CACHE_SLOTS - 1], int32_t(slotOf[1]));
  // A light that kept its slot keeps its depth.
  begin(R_SPOT_CACHE_ENABLED, true);
  const GfxSpotShadowRecord& again = setup(5);
  // Two separate answers: the slot still holds light 5's depth, so nothing is redrawn, but the
  // shadow index shows another light than in the frame before.
  EXPECT_EQ(again.redrawCache, 0u);
  EXPECT_EQ(again.lightChanged, 1u);  // index 0 last showed light 16
  EXPECT_EQ(again.cacheSlot, slotOf[5]);
}

TEST_F(SpotShadowFixture, ADynamicLightLeavesItsSlotInvalid) {
  const GfxSpotShadowRecord& d = setup(150);  // not below the primary-light count
  EXPECT_EQ(d.useCache, 0u);
  EXPECT_EQ(d.redrawCache, 1u);
  EXPECT_EQ(d.lightChanged, 1u);
  // Even a light that cannot use the cache is given a slot. Marking it invalid keeps its contents
  // from being taken for current depth later.
  EXPECT_EQ(R_GetSpotShadowCacheSlot(int32_t(d.cacheSlot))->invalid, 1u);
  // A static light whose no-cache bit is set does the same; once the bit is
  // clear again the slot it kept redraws (it was invalid) and turns valid.
  begin(R_SPOT_CACHE_ENABLED, true);
  // Copied by value, because the record is reused by the set-ups that follow.
  const uint32_t first = setup(7).cacheSlot;
  begin(R_SPOT_CACHE_ENABLED, true);
  EXPECT_EQ(setup(7).redrawCache, 0u);
  // Four words hold 128 bits, enough for the 100 primary lights. Light 7 is 0x80000000 >> 7 =
  // 0x01000000 in word 0.
  uint32_t noCache[4] = {};
  noCache[0] = 0x80000000u >> 7;  // light 7, counted from the top bit
  begin(R_SPOT_CACHE_ENABLED, true);
  frame->noCacheLights = noCache;
  // Read this record before the next set-up: `back` below refers to the same one.
  const GfxSpotShadowRecord& off = setup(7);
  EXPECT_EQ(off.useCache, 0u);
  EXPECT_EQ(R_GetSpotShadowCacheSlot(int32_t(first))->invalid, 1u);
  begin(R_SPOT_CACHE_ENABLED, true);
  const GfxSpotShadowRecord& back = setup(7);
  EXPECT_EQ(back.cacheSlot, first);
  EXPECT_EQ(back.useCache, 1u);
  EXPECT_EQ(back.redrawCache, 1u);
  EXPECT_EQ(R_GetSpotShadowCacheSlot(int32_t(first))->invalid, 0u);
}

TEST_F(SpotShadowFixture, AShadowMovingFromTheLargeToTheSmallMapRedraws) {
  // Lights 1, 2 and 3 take the three large tiles, in that order.
  for (uint16_t l : {1, 2, 3}) setup(l);
  EXPECT_EQ(frame->records[2].target, uint32_t(R_RENDERTARGET_SHADOWMAP_LARGE));
  begin(R_SPOT_CACHE_ENABLED, true);
  for (uint16_t l : {1, 2}) setup(l);
  EXPECT_EQ(frame->records[1].redrawCache, 0u);
  EXPECT_EQ(frame->records[1].lightChanged, 0u);
  // Light 4 takes index 2, which pushes light 3 to index 3 and so into the small map. Its cached
  // depth was drawn for a large tile and cannot be reused at the other size.
  setup(4);
  const GfxSpotShadowRecord& moved = setup(3);
  EXPECT_EQ(moved.target, uint32_t(R_RENDERTARGET_SHADOWMAP_SMALL));
  EXPECT_EQ(moved.redrawCache, 1u);
  EXPECT_EQ(moved.lightChanged, 1u);
}

TEST_F(SpotShadowFixture, ForcedModesRedrawACurrentSlot) {
  for (uint32_t mode : {R_SPOT_CACHE_ENABLED, R_SPOT_CACHE_FORCE_FLUSH, R_SPOT_CACHE_FORCE_STENCIL_CLEAR,
                        R_SPOT_CACHE_FORCE_INVALIDATE, R_SPOT_CACHE_NO_STENCIL}) {
    // Starting from an empty cache, the first set-up of light 9 has to draw. The second one finds
    // a current slot, so a redraw there comes from the mode alone.
    R_InitSpotShadowCache();
    begin(mode, true);
    setup(9);
    begin(mode, true);
    const bool forced = mode == R_SPOT_CACHE_FORCE_FLUSH || mode == R_SPOT_CACHE_FORCE_INVALIDATE;
    EXPECT_EQ(setup(9).redrawCache, forced ? 1u : 0u) << mode;
  }
}

TEST_F(SpotShadowFixture, TheLookupMatrixMapsTheConeAxisToTheTileCentre) {
  // The fixed seed gives the same lights on every run, so a failing n can be repeated.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> pos(-1000.0f, 1000.0f), unit(-1.0f, 1.0f), cone(-0.5f, 1.5f),
      along(0.0f, 1.0f);
  for (int32_t n = 0; n < 200; ++n) {
    begin(R_SPOT_CACHE_ENABLED, n % 2 == 0);
    GfxSpotShadowLight l{};
    for (int32_t k = 0; k < 3; ++k) {
      l.origin[k] = pos(rng);
      l.dir[k] = unit(rng);
      l.axis2[k] = n % 5 == 0 ? l.dir[k] : unit(rng);  // some second axes along the direction
    }
    // A zero direction has no length to divide by further down, so it is replaced by a valid one.
    if (l.dir[0] == 0.0f && l.dir[1] == 0.0f && l.dir[2] == 0.0f) l.dir[2] = 1.0f;
    l.cosHalfAngle = cone(rng);  // outside 0..1 too: clamped
    l.radius = 50.0f + 900.0f * along(rng);
    // One to four shadows, within the frame's limit, so every set-up must succeed.
    const uint32_t count = 1 + uint32_t(n % 4);
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_TRUE(R_SetupSpotShadowIn(frame.get(), nullptr, &l, uint16_t(200 + i), 1.0f));
      const GfxSpotShadowRecord& r = frame->records[i];
      const float len = std::sqrt(l.dir[0] * l.dir[0] + l.dir[1] * l.dir[1] + l.dir[2] * l.dir[2]);
      // A depth between 5% and 95% of the near-far range, which stays clear of both planes.
      const float d = r.view.zNear + (r.view.zFar - r.view.zNear) * (0.05f + 0.9f * along(rng));
      float p[4] = {0, 0, 0, 1};
      // The light shines against `dir`, so the point on its axis lies at the origin minus the unit
      // direction times the depth.
      for (int32_t k = 0; k < 3; ++k) p[k] = l.origin[k] - l.dir[k] / len * d;
      float clip[4] = {};
      // The point is a row vector multiplied from the left, so the matrix keeps its translation in
      // row 3.
      for (int32_t c = 0; c < 4; ++c)
        for (int32_t k = 0; k < 4; ++k) clip[c] += p[k] * r.lookupMatrix[k][c];
      ASSERT_GT(clip[3], 0.0f);
      EXPECT_NEAR(clip[0] / clip[3], 0.5f, 1e-3f) << n;
      // The centre of tile i down the map: with three tiles the second is at 1.5 / 3 = 0.5, with
      // four the fourth is at 3.5 / 4 = 0.875.
      EXPECT_NEAR(clip[1] / clip[3], (float(i) + 0.5f) / float(r.tileCount), 1e-3f) << n << " " << i;
      EXPECT_TRUE(std::isfinite(r.view.tanHalfFov[0]));
      EXPECT_GT(r.view.tanHalfFov[0], 0.0f);
    }
  }
}

TEST_F(SpotShadowFixture, TheConeIsClamped) {
  struct Case {
    float cos, expectedTan;
  };
  // The cosine is held to 0.001..0.999 and the tangent is sqrt(1 - c * c) / c: about 0.0448 for
  // 1.0, about 1000 for -0.2 and 1.732 for 0.5.
  const Case cases[] = {{1.0f, std::sqrt(1.0f - 0.999f * 0.999f) / 0.999f},
                        {-0.2f, std::sqrt(1.0f - 0.001f * 0.001f) / 0.001f},
                        {0.5f, std::sqrt(0.75f) / 0.5f}};
  for (const Case& k : cases) {
    GfxSpotShadowLight l = light();
    l.cosHalfAngle = k.cos;
    GfxSpotShadowView v;
    R_SetupSpotShadowView(&v, &l, true);
    // The tolerance scales with the expected value, since the tangents span more than four orders
    // of magnitude.
    EXPECT_NEAR(v.tanHalfFov[0], k.expectedTan, k.expectedTan * 1e-4f) << k.cos;
    EXPECT_EQ(v.zNear, 1.0f);
  }
  GfxSpotShadowLight l = light();
  l.nearOffset = 8.0f;
  GfxSpotShadowView v;
  R_SetupSpotShadowView(&v, &l, false);
  // The offset is added to the base near distance: 1 + 8 = 9.
  EXPECT_EQ(v.zNear, 9.0f);
}

TEST_F(SpotShadowFixture, ClosingTheListsClosesTheCachedOneOnlyToRedraw) {
  // An earlier frame draws light 40 into the cache, so the next frame has one current slot and one
  // new one.
  setup(40);
  begin(R_SPOT_CACHE_ENABLED, true);
  setup(40);  // current: no redraw
  setup(41);  // new: redraw
  R_AddSpotShadowSurfacesIn(frame.get(), nullptr);
  EXPECT_EQ(frame->lists[0].initialised, 1);
  EXPECT_EQ(frame->lists[1].initialised, 1);
  // Light 40's depth is reused, so its cached list stays open and unused, while light 41's is
  // closed for drawing. The every-caster lists are closed for both.
  EXPECT_EQ(frame->cachedListClosed[0], 0);
  EXPECT_EQ(frame->cachedListClosed[1], 1);
}

}  // namespace
