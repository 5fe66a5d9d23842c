// Spot-shadow casters: the cone test, the world's shadow surfaces of a
// primary light into the cached or the every-caster list, the world's
// static models marked by the light's reach, and the scene entities that
// worker command 6 marks as casting into the shadow view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// Above the origin at height 200, shining down, a cone of cosine 0.7
// (about 45.6 degrees) reaching 500 units.
GfxSpotShadowLight downLight() {
  GfxSpotShadowLight l{};
  l.origin[2] = 200.0f;
  l.dir[2] = 1.0f;
  l.axis2[0] = 1.0f;
  l.cosHalfAngle = 0.7f;
  l.radius = 500.0f;
  return l;
}

TEST(SpotShadowCone, SpheresInAndOutOfTheCone) {
  struct Case {
    const char* what;
    float centre[3];
    float radius;
    bool inside;
  };
  const Case cases[] = {
      {"on the axis below", {0, 0, 0}, 1, true},
      {"behind the light", {0, 0, 300}, 1, false},
      {"on the axis past the radius", {0, 0, -400}, 1, false},
      {"past the radius, its sphere reaching back", {0, 0, -310}, 20, true},
      {"beside the cone", {200, 0, 100}, 1, false},
      {"beside the cone, its sphere across the edge", {200, 0, 100}, 100, true},
      {"around the apex", {0, 0, 210}, 20, true},
      {"a negative radius", {0, 0, 0}, -1, false},
      {"no radius", {0, 0, 0}, std::nanf(""), false},
  };
  const GfxSpotShadowLight l = downLight();
  for (const Case& c : cases) EXPECT_EQ(R_SpotShadowSphereInCone(&l, c.centre, c.radius), c.inside) << c.what;
  EXPECT_FALSE(R_SpotShadowSphereInCone(nullptr, cases[0].centre, 1.0f));
  // A cone cosine past the clamp still gives a cone, not a plane or a
  // line: just off the axis below is inside a nearly closed cone.
  GfxSpotShadowLight narrow = l;
  narrow.cosHalfAngle = 1.0f;
  const float nearAxis[3] = {1, 0, 0};
  EXPECT_TRUE(R_SpotShadowSphereInCone(&narrow, nearAxis, 0.5f));
  const float wide[3] = {150, 0, 150};
  EXPECT_FALSE(R_SpotShadowSphereInCone(&narrow, wide, 1.0f));
}

// A world of three primary lights (none, the sun, the down light) whose
// light 2 lists four shadow surfaces, and four static models.
struct SpotCasterWorld : ::testing::Test {
  std::unique_ptr<GfxSpotShadowFrame> frame = std::make_unique<GfxSpotShadowFrame>();
  std::vector<GfxWorldPrimaryLight> lights = std::vector<GfxWorldPrimaryLight>(3);
  std::vector<GfxSurfaceBounds> bounds = std::vector<GfxSurfaceBounds>(5);
  std::vector<DrawSurf> drawSurfs = std::vector<DrawSurf>(5);
  std::vector<GfxLightSurfaceList> lists = std::vector<GfxLightSurfaceList>(3);
  std::vector<uint32_t> light2 = {0, 1, 2, 4};
  std::vector<GfxStaticModelBounds> models = std::vector<GfxStaticModelBounds>(4);
  uint32_t noCache[1] = {};
  GfxWorldFront world{};

  void SetUp() override {
    const GfxSpotShadowLight l = downLight();
    lights[2].type = R_WORLD_LIGHT_SPOT;
    std::memcpy(lights[2].origin, l.origin, sizeof(l.origin));
    std::memcpy(lights[2].dir, l.dir, sizeof(l.dir));
    lights[2].radius = l.radius;
    lights[2].coneCos = l.cosHalfAngle;
    // 0 and 2 in the cone, 1 beside it, 3 in it but not the light's, 4
    // out of reach.
    const float at[5][3] = {{0, 0, 0}, {300, 0, 100}, {0, 20, -50}, {0, 0, 10}, {0, 0, -900}};
    for (size_t s = 0; s < bounds.size(); ++s) {
      std::memcpy(bounds[s].centre, at[s], sizeof(at[s]));
      bounds[s].radius = 8;
      drawSurfs[s].fields = 0x100 + s;  // each surface its own record
    }
    lists[2] = GfxLightSurfaceList{uint16_t(light2.size()), uint16_t(light2.size()), light2.data()};
    // 0 within reach, 1 far away, 2 just reaching by its size, 3 just
    // short of it.
    const float centres[4][3] = {{0, 0, 0}, {2000, 0, 0}, {0, 0, -310}, {0, 0, -330}};
    for (size_t m = 0; m < models.size(); ++m) {
      std::memcpy(models[m].centre, centres[m], sizeof(centres[m]));
      models[m].halfSize[0] = models[m].halfSize[1] = models[m].halfSize[2] = 10.0f;  // reaching ~17.3
    }
    world.primaryLights = lights.data();
    world.primaryLightCount = 3;
    world.sunLightCount = 1;
    world.staticLightCount = 1;
    world.surfaceCount = uint32_t(bounds.size());
    world.bounds = bounds.data();
    world.drawSurfs = drawSurfs.data();
    world.shadowSurfaceLists = lists.data();
    world.statics.staticModelCount = uint32_t(models.size());
    world.statics.staticModelBounds = models.data();
    R_SetWorld(&world);
    R_InitSpotShadowCache();
  }
  void TearDown() override { R_SetWorld(nullptr); }

  void begin(uint32_t mode, uint32_t primaryLights = 3) {
    GfxSpotShadowFrame& f = *frame;
    f.count = 0;
    f.refused = 0;
    f.cacheMode = mode;
    f.caching = mode != R_SPOT_CACHE_DISABLED;
    f.primaryLightCount = primaryLights;
    f.noCacheLights = noCache;
    f.filterRadius = 4.0f;
    f.largeSize = 1024;
    f.smallSize = 512;
  }
  static std::vector<uint64_t> fields(const GfxDrawList& list) {
    std::vector<uint64_t> out;
    for (uint32_t k = 0; k < list.surfCount; ++k) out.push_back(list.surfs[k].fields);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(SpotCasterWorld, TheWorldInTheConeGoesToTheCachedListOnlyWhileTheCacheIsUsed) {
  const std::vector<uint64_t> inCone = {0x100, 0x102};
  struct Case {
    const char* what;
    uint32_t mode;
    bool noCacheBit;
    uint32_t primaryLights;
    std::vector<uint64_t> every, cached;
  };
  const Case cases[] = {
      {"cache in use", R_SPOT_CACHE_ENABLED, false, 3, {}, inCone},
      {"caching off", R_SPOT_CACHE_DISABLED, false, 3, inCone, {}},
      {"the light in the no-cache set", R_SPOT_CACHE_ENABLED, true, 3, inCone, {}},
      {"forced flush: still the cache's", R_SPOT_CACHE_FORCE_FLUSH, false, 3, {}, inCone},
      {"a light that is not primary", R_SPOT_CACHE_ENABLED, false, 2, {}, {}},
  };
  for (const Case& c : cases) {
    R_InitSpotShadowCache();
    frame = std::make_unique<GfxSpotShadowFrame>();
    begin(c.mode, c.primaryLights);
    noCache[0] = c.noCacheBit ? 0x80000000u >> 2 : 0u;
    const GfxSpotShadowLight l = downLight();
    ASSERT_TRUE(R_SetupSpotShadowIn(frame.get(), nullptr, &l, 2, 1.0f)) << c.what;
    R_AddSpotShadowSurfacesIn(frame.get(), nullptr);
    EXPECT_EQ(fields(frame->lists[0]), c.every) << c.what;
    EXPECT_EQ(fields(frame->cachedLists[0]), c.cached) << c.what;
    EXPECT_EQ(frame->lists[0].initialised, 1) << c.what;
  }
}

TEST_F(SpotCasterWorld, TheStaticModelsThatReachTheLightAreMarked) {
  begin(R_SPOT_CACHE_ENABLED);
  const GfxSpotShadowLight l = downLight();
  ASSERT_TRUE(R_SetupSpotShadowIn(frame.get(), nullptr, &l, 2, 1.0f));
  uint32_t count = 0;
  const uint8_t* map = R_GetSpotShadowStaticModelMap(frame.get(), 0, &count);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(std::vector<uint8_t>(map, map + count), (std::vector<uint8_t>{1, 0, 1, 0}));
  // A second shadow of another (dynamic) light marks none and leaves the
  // first's map alone.
  ASSERT_TRUE(R_SetupSpotShadowIn(frame.get(), nullptr, &l, 7, 1.0f));
  EXPECT_EQ(R_GetSpotShadowStaticModelMap(frame.get(), 1, &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_NE(R_GetSpotShadowStaticModelMap(frame.get(), 0, &count), nullptr);
  // A record past the view's four has no map.
  EXPECT_EQ(R_GetSpotShadowStaticModelMap(frame.get(), 4, &count), nullptr);
  // The next frame's set-up of the same index starts a new map.
  begin(R_SPOT_CACHE_ENABLED, 2);
  ASSERT_TRUE(R_SetupSpotShadowIn(frame.get(), nullptr, &l, 2, 1.0f));
  EXPECT_EQ(R_GetSpotShadowStaticModelMap(frame.get(), 0, &count), nullptr);
}

// Scene entities against the down light: the marking queues command 6 for
// those whose bounds reach the light and are neither hidden nor excluded;
// the job marks those inside the cone in the shadow's view kind.
int g_fakeDObj[5];

struct SpotCasterScene : ::testing::Test {
  std::unique_ptr<GfxSpotShadowFrame> frame = std::make_unique<GfxSpotShadowFrame>();
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_RegisterDvars();
    R_InitSceneBuffers(nullptr);
    R_InitWorkerCmdQueues();
    R_ResetSceneEntities();
    R_ResetEntityIndexMaps();
    R_InitSpotShadowCache();
    GfxSpotShadowFrame& f = *frame;
    f.cacheMode = R_SPOT_CACHE_DISABLED;
    f.primaryLightCount = 3;
    f.largeSize = 1024;
    f.smallSize = 512;
  }
  void TearDown() override {
    R_ResetSceneEntities();
    R_FreeSceneBuffers();
    Dvar_Shutdown();
  }
  // Scene DObj i as entity 10 + i, its bounds a cube of half size 4.
  void addDObj(int32_t i, const float* at, uint32_t renderFlags) {
    R_AddDObjToSceneNow(reinterpret_cast<const DObj*>(&g_fakeDObj[i]), nullptr, 10 + i,
                        renderFlags | RF_ALWAYS_SCENE_DOBJ, at, 0.0f, 0);
    GfxSceneEntity& e = R_GetSceneDObjs()[R_GetSceneDObjCount() - 1];
    std::memcpy(e.cullCentre, at, 12);
    e.cullHalfSize[0] = e.cullHalfSize[1] = e.cullHalfSize[2] = 4.0f;
  }
};

TEST_F(SpotCasterScene, EntitiesInTheConeAreMarkedAsCasting) {
  struct Ent {
    const char* what;
    float at[3];
    uint32_t flags;
    bool queued, casting;
  };
  const Ent ents[] = {
      {"below the light", {0, 0, 0}, 0, true, true},
      {"in reach but beside the cone", {300, 0, 150}, 0, true, false},
      {"out of reach", {0, 0, -900}, 0, false, false},
      {"hidden", {0, 0, 50}, 0x40, false, false},
      {"excluded", {0, 0, 60}, 0x1000, false, false},
  };
  for (int32_t i = 0; i < 5; ++i) addDObj(i, ents[i].at, ents[i].flags);
  ASSERT_EQ(R_GetSceneDObjCount(), 5u);
  const uint32_t entityCount = uint32_t(R_GetSceneBufferParms().entityCount);
  // Stale marks of the view kind from an earlier frame are cleared.
  std::memset(R_GetSceneEntVisBytes(4), 1, entityCount);
  const GfxSpotShadowLight l = downLight();
  ASSERT_TRUE(R_SetupSpotShadowIn(frame.get(), nullptr, &l, 2, 1.0f));
  const uint8_t* vis = R_GetSceneEntVisBytes(4);
  for (uint32_t e = 0; e < entityCount; ++e) EXPECT_EQ(vis[e], 0) << e;
  const WorkerCmdQueue* q = R_GetWorkerCmdQueue(WRKCMD_SPOT_SHADOW_ENT);
  EXPECT_EQ(q->pendingCount.load(), 2);
  R_WaitWorkerCmdQueueMainThread(WRKCMD_SPOT_SHADOW_ENT);
  EXPECT_EQ(q->pendingCount.load(), 0);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(vis[10 + i], ents[i].casting ? 1 : 0) << ents[i].what;
  // The other shadow views are not touched.
  EXPECT_EQ(R_GetSceneEntVisBytes(5)[10], 0);

  // Records the job cannot use change nothing: a shadow past the frame's
  // count, an entity past the scene's, no frame.
  std::memset(R_GetSceneEntVisBytes(4), 0, entityCount);
  const GfxSpotShadowEntCmd bad[] = {{R_SPOT_CASTER_DOBJ, 0, 1, frame.get()},
                                     {R_SPOT_CASTER_DOBJ, 7, 0, frame.get()},
                                     {R_SPOT_CASTER_MODEL, 0, 0, frame.get()},
                                     {9, 0, 0, frame.get()},
                                     {R_SPOT_CASTER_DOBJ, 0, 0, nullptr}};
  for (const GfxSpotShadowEntCmd& cmd : bad) R_SpotShadowEntityJob(&cmd);
  R_SpotShadowEntityJob(nullptr);
  for (uint32_t e = 0; e < entityCount; ++e) EXPECT_EQ(R_GetSceneEntVisBytes(4)[e], 0) << e;
  const GfxSpotShadowEntCmd good{R_SPOT_CASTER_DOBJ, 0, 0, frame.get()};
  R_SpotShadowEntityJob(&good);
  EXPECT_EQ(R_GetSceneEntVisBytes(4)[10], 1);
}

}  // namespace
