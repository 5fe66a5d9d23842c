// The map's light volumes through the engine's start-up: the test level's
// world gives its spot light one influence volume, the world's load hands
// it to that light, and the light's shadow-surface list keeps the surfaces
// inside the volume while one its sphere and cone reach, lying outside the
// volume, is left out (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_primary_lights.h"
#include "renderer/front/r_world.h"
#include "test_level_content.h"

namespace {

// The draw-surface record's shadow bits: the surfaces the lists take.
bool castsShadow(const GfxWorldFront* w, uint32_t s) { return ((w->drawSurfs[s].fields >> 25) & 0x1F) != 0; }

std::vector<uint32_t> g_reaching;
void collect(GfxWorldFront*, uint32_t light, uint32_t) { g_reaching.push_back(light); }

bool reaches(GfxWorldFront* w, uint32_t s, uint32_t light) {
  const GfxSurfaceBounds& b = w->bounds[s];
  float mins[3], maxs[3];
  for (int32_t k = 0; k < 3; ++k) {
    mins[k] = b.centre[k] - float(b.radius);
    maxs[k] = b.centre[k] + float(b.radius);
  }
  g_reaching.clear();
  R_ForEachLightReachingSurface(w, w->surfaces[s], mins, maxs, s, collect);
  return std::count(g_reaching.begin(), g_reaching.end(), light) != 0;
}

TEST(LightVolumesStartup, TheSpotLightsVolumeKeepsOutsideSurfacesOffItsShadowList) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    // A few frames: the surfaces are put in draw order (and the lists
    // built again over their new numbers) at a frame start.
    for (int i = 0; i < 6; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_GT(world->primaryLightCount, TEST_LEVEL_SPOT_LIGHT);
    // The map's table, and the spot light (alone) given its one volume.
    EXPECT_EQ(world->lightVolumes.volumeCount, 1u);
    const GfxWorldPrimaryLight& spot = world->primaryLights[TEST_LEVEL_SPOT_LIGHT];
    ASSERT_EQ(spot.volumeCount, 1u);
    ASSERT_NE(spot.volumes, nullptr);
    EXPECT_FLOAT_EQ(spot.volumes[0].centres[0] + spot.origin[0],
                    0.5f * (TEST_LEVEL_SPOT_VOLUME_X[0] + TEST_LEVEL_SPOT_VOLUME_X[1]));
    EXPECT_FLOAT_EQ(spot.volumes[0].halfWidths[0], 0.5f * (TEST_LEVEL_SPOT_VOLUME_X[1] - TEST_LEVEL_SPOT_VOLUME_X[0]));
    for (uint32_t l = 0; l < world->primaryLightCount; ++l) {
      if (l != TEST_LEVEL_SPOT_LIGHT) {
        EXPECT_EQ(world->primaryLights[l].volumeCount, 0u) << l;
      }
    }

    // The same world with the spot unlimited: what its sphere and cone
    // alone reach.
    GfxWorldFront* w = const_cast<GfxWorldFront*>(world);
    std::vector<GfxWorldPrimaryLight> openLights(world->primaryLights, world->primaryLights + world->primaryLightCount);
    openLights[TEST_LEVEL_SPOT_LIGHT].volumes = nullptr;
    openLights[TEST_LEVEL_SPOT_LIGHT].volumeCount = 0;
    GfxWorldFront open = *world;
    open.primaryLights = openLights.data();

    const GfxLightSurfaceList* list = R_GetPrimaryLightSurfaces(TEST_LEVEL_SPOT_LIGHT);
    ASSERT_NE(list, nullptr);
    const std::vector<uint32_t> listed(list->surfaces, list->surfaces + list->count);
    int32_t outside = 0, inside = 0;
    for (uint32_t s = 0; s < world->surfaceCount; ++s) {
      if (!castsShadow(world, s)) continue;
      const bool inList = std::count(listed.begin(), listed.end(), s) != 0;
      const bool limited = reaches(w, s, TEST_LEVEL_SPOT_LIGHT);
      const bool unlimited = reaches(&open, s, TEST_LEVEL_SPOT_LIGHT);
      EXPECT_EQ(inList, limited) << "surface " << s;
      EXPECT_TRUE(unlimited || !limited) << "surface " << s;
      const GfxSurfaceBounds& b = world->bounds[s];
      if (unlimited && !limited) {
        // Cut by the volume alone: it lies on the first cell's side.
        ++outside;
        EXPECT_LE(b.centre[0] + float(b.radius), TEST_LEVEL_SPOT_VOLUME_X[0]) << "surface " << s;
      }
      if (limited) {
        ++inside;
        EXPECT_GT(b.centre[0] + float(b.radius) + 1.0f, TEST_LEVEL_SPOT_VOLUME_X[0]) << "surface " << s;
      }
    }
    EXPECT_GE(outside, 1) << "no surface the light reaches lies outside its volume";
    EXPECT_GE(inside, 4) << "the lit cell's walls";
  });
}

}  // namespace
