// The map's primary lights through the engine's start-up and the test
// level: the world's load turns the level's records into scene lights
// (its spot light casting shadows), and with spot-shadow caching on the
// front end gives that light a cached shadow whose static depth is drawn
// on the first frame only; later frames copy it. The shadow's cached list
// holds the level's surfaces in the spot's cone, and the static models
// that reach the light are marked (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_primary_lights.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

void runFrame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  R_SyncRenderThread();
}

int32_t countWith(const std::vector<std::string>& trace, const std::string& prefix) {
  return int32_t(std::count_if(trace.begin(), trace.end(),
                               [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

// The bytes of the static-model streams the front end gave list `list` of
// the main view in the frame's record.
uint32_t staticModelBytes(const GfxBackEndData* frame, int32_t list) {
  const StaticModelViewList* l = R_GetFrameStaticModelViewList(frame->recordIndex, 0, list);
  uint32_t bytes = 0;
  for (const StaticModelStreamDesc& d : l->modes) bytes += d.bytes;
  return bytes;
}

TEST(PrimaryLightsInEngine, TheLevelsSpotLightDrawsItsCachedShadowOnceThenCopiesIt) {
  // The cache's targets are made with the render targets at the start:
  // the saved setting comes from the player's configuration.
  TestInstallFolder install;
  std::ofstream(install.path() / "players2" / "config.cfg", std::ios::app) << "seta sm_cacheSpotShadows 1\n";
  TestConsoleInput console;
  TestStartEngine();
  try {
    EXPECT_EQ(Dvar_GetIntByName("sm_cacheSpotShadows"), 1);
    ASSERT_TRUE(R_CachedSpotShadowsAvailable());
    // Every pass from the level's first frame on is traced.
    R_TraceScenePasses(true);
    R_ClearScenePassTrace();
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrame();

    // The world's lights: none, the sun, then the shadow-casting spot.
    const GfxWorldFront* w = R_GetWorld();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(R_GetWorldPrimaryLightCount(), 3u);
    std::vector<SceneLight> lights(3);
    ASSERT_EQ(R_CopyWorldPrimaryLights(lights.data()), 3u);
    EXPECT_EQ(lights[1].type, R_LIGHT_DIRECTIONAL);
    EXPECT_EQ(lights[2].type, R_LIGHT_SPOT);
    EXPECT_EQ(lights[2].dynamicShadow, 1);
    EXPECT_EQ(lights[2].inverseSquare, 1);
    EXPECT_FLOAT_EQ(lights[2].diffuseW, 1.0f);

    // The spot's shadow casters of the world: its surfaces whose bounds lie
    // in the cone (the lit cell's walls).
    const GfxLightSurfaceList* casters = R_GetPrimaryLightSurfaces(2);
    ASSERT_NE(casters, nullptr);
    std::vector<uint32_t> inCone;
    std::vector<uint64_t> inConeSurfs;
    GfxSpotShadowLight cone{};
    std::memcpy(cone.origin, w->primaryLights[2].origin, sizeof(cone.origin));
    std::memcpy(cone.dir, w->primaryLights[2].dir, sizeof(cone.dir));
    cone.cosHalfAngle = w->primaryLights[2].coneCos;
    cone.radius = w->primaryLights[2].radius;
    for (uint32_t k = 0; k < casters->count; ++k) {
      const GfxSurfaceBounds& b = w->bounds[casters->surfaces[k]];
      if (!R_SpotShadowSphereInCone(&cone, b.centre, float(b.radius))) continue;
      inCone.push_back(casters->surfaces[k]);
      inConeSurfs.push_back(w->drawSurfs[casters->surfaces[k]].fields);
    }
    std::sort(inConeSurfs.begin(), inConeSurfs.end());
    EXPECT_GE(inCone.size(), 4u);  // the cell's four walls at least
    EXPECT_LT(inCone.size(), casters->count);  // and not every surface the sphere reaches
    // The frame the level's load ran in may already hold the first shadow.
    int32_t redraws = 0, copies = 0, framesWithShadow = 0, marked = 0;
    for (int frame = 0; frame < 60 && framesWithShadow < 50; ++frame) {
      if (frame > 0) {
        R_ClearScenePassTrace();
        runFrame();
      }
      const std::vector<std::string> trace = R_ScenePassTrace();
      const GfxScenePassView* v = R_GetScenePassView(0);
      ASSERT_NE(v->frame, nullptr);
      const GfxSpotShadowFrame* shadows = R_GetSpotShadowFrame(v->frame);
      ASSERT_NE(shadows, nullptr);
      if (shadows->count == 0) continue;
      ++framesWithShadow;
      EXPECT_EQ(shadows->cacheMode, uint32_t(R_SPOT_CACHE_ENABLED));
      EXPECT_EQ(shadows->records[0].lightIndex, 2u) << frame;
      EXPECT_TRUE(shadows->records[0].useCache) << frame;
      // The static world in the cone is the cached depth's: the walls of
      // the lit cell, each once; the list of every caster keeps none.
      const GfxSpotShadowRecord& r = shadows->records[0];
      std::vector<uint64_t> cached;
      for (uint32_t k = 0; k < shadows->cachedLists[0].surfCount; ++k) cached.push_back(shadows->cachedLists[0].surfs[k].fields);
      std::sort(cached.begin(), cached.end());
      EXPECT_EQ(cached, inConeSurfs) << frame;
      for (uint32_t k = 0; k < shadows->lists[0].surfCount; ++k)
        EXPECT_EQ(std::count(inConeSurfs.begin(), inConeSurfs.end(), shadows->lists[0].surfs[k].fields), 0) << frame;
      // The world's static models that reach the light are marked.
      uint32_t mapCount = 0;
      const uint8_t* map = R_GetSpotShadowStaticModelMap(shadows, 0, &mapCount);
      ASSERT_EQ(mapCount, w->statics.staticModelCount);
      ASSERT_NE(map, nullptr);
      for (uint32_t m = 0; m < mapCount; ++m) {
        const GfxStaticModelBounds& b = w->statics.staticModelBounds[m];
        float d2 = 0.0f, h2 = 0.0f;
        for (int32_t k = 0; k < 3; ++k) {
          d2 += (b.centre[k] - r.light.origin[k]) * (b.centre[k] - r.light.origin[k]);
          h2 += b.halfSize[k] * b.halfSize[k];
        }
        const float reach = r.light.radius + std::sqrt(h2);
        EXPECT_EQ(map[m] != 0, d2 < reach * reach) << m;
        marked += map[m] != 0 ? 1 : 0;
      }
      // Those models cast with the static world: into the cached list's
      // static-model streams, none into the list of every caster.
      EXPECT_GT(staticModelBytes(v->frame, R_DRAWLIST_SPOT_SHADOW_CACHED_0), 0u) << frame;
      EXPECT_EQ(staticModelBytes(v->frame, R_DRAWLIST_SPOT_SHADOW_0), 0u) << frame;
      const int32_t redrawn = countWith(trace, "spot cache 0 redraw full");
      redraws += redrawn;
      EXPECT_EQ(redrawn != 0, framesWithShadow == 1) << frame;
      EXPECT_EQ(shadows->records[0].redrawCache != 0, framesWithShadow == 1) << frame;
      if (framesWithShadow > 1) {
        EXPECT_GE(countWith(trace, "spot copy 0 "), 1) << frame;
        ++copies;
      }
    }
    R_TraceScenePasses(false);
    EXPECT_EQ(framesWithShadow, 50);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(copies, 49);
    EXPECT_GT(marked, 0) << "static models reach the light";

    // Without the cache the static models go to the shadow's own list.
    Dvar_SetIntByName("sm_cacheSpotShadows", 0);
    bool uncached = false;
    for (int frame = 0; frame < 40 && !uncached; ++frame) {
      runFrame();
      const GfxScenePassView* v = R_GetScenePassView(0);
      const GfxSpotShadowFrame* shadows = v->frame ? R_GetSpotShadowFrame(v->frame) : nullptr;
      if (!shadows || shadows->count == 0 || shadows->cacheMode != R_SPOT_CACHE_DISABLED) continue;
      uncached = true;
      EXPECT_GT(staticModelBytes(v->frame, R_DRAWLIST_SPOT_SHADOW_0), 0u);
      EXPECT_EQ(staticModelBytes(v->frame, R_DRAWLIST_SPOT_SHADOW_CACHED_0), 0u);
    }
    EXPECT_TRUE(uncached) << "a frame drew the shadow without the cache";
  } catch (const ComErrorUnwind&) {
    ADD_FAILURE() << Com_GetErrorText();
  }
  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

}  // namespace
