// An effect's shadow quads through the engine's real start-up on the
// built-in test level: "fx/test_shadow_caster" is played in front of the
// camera; the effects draw its billboard into the sun-shadow code-mesh
// buffers of the camera's cascades, the front end moves them into the
// transparent sun-shadow lists, and the backend draws them in those lists'
// passes of the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cg_level_frames.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "platform/shim/d3d11/d3d11.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/r_fx_services.h"
#include "renderer/r_public.h"
#include "support/effects/fx_pending_requests.h"

namespace {

// Draws issued between the marker of a list and the next marker, over the
// kept frames.
uint32_t drawsInList(const std::vector<ShimD3DFrame>& frames, int32_t listId) {
  const char* name = R_DrawListMarker(listId);
  uint32_t draws = 0;
  for (const ShimD3DFrame& f : frames) {
    bool inside = false;
    for (const ShimD3DCallRecord& c : f.calls) {
      if (c.op == SHIM_D3D_OP_MARKER)
        inside = c.a < f.markers.size() && name && f.markers[c.a] == name;
      else if (inside && c.op == SHIM_D3D_OP_DRAW)
        ++draws;
    }
  }
  return draws;
}

TEST(EffectsShadowStartup, AShadowCastersQuadsReachTheSunShadowPasses) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    FxSystem* system = FX_GetSystem(0);
    ASSERT_TRUE(system->flags & FX_SYSTEM_INITIALISED);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(R_SunShadowsActive()) << "the test level's camera has sun partitions";
    ASSERT_EQ(R_GetSunShadowCascadeCount(), 2);
    FX_TestDropPendingRequests();
    Dvar_SetBoolByName("fx_cull_elem_spawn", false);

    // Nothing casts yet: the transparent shadow lists draw nothing. The
    // render thread draws a frame after the frame that issued it returns:
    // the recorded frames are read, and cleared, once it is idle.
    R_SyncRenderThread();
    ShimD3D_ClearFrames();
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    R_SyncRenderThread();
    const std::vector<ShimD3DFrame> before = ShimD3D_RecentFrames();
    ASSERT_FALSE(before.empty());
    for (int32_t p = 0; p < 2; ++p)
      EXPECT_EQ(drawsInList(before, R_DRAWLIST_TRANS_SHADOW_MAP_0 + p), 0u) << "partition " << p;

    const ViewDefinition& view = CG_GetClientGameState(0)->refdef;
    float at[3];
    for (int32_t k = 0; k < 3; ++k) at[k] = view.origin[k] + 200.0f * view.axis[0][k];
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int32_t now = FX_GetClientGameHooks().currentTime();
    const FxEffectDef* caster = FX_Register(TEST_LEVEL_FX_SHADOW_CASTER);
    ASSERT_NE(caster, nullptr);
    FX_PlayOrientedEffect(0, caster, now, at, axis);
    ShimD3D_ClearFrames();
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
    R_SyncRenderThread();
    const std::vector<ShimD3DFrame> after = ShimD3D_RecentFrames();
    ASSERT_FALSE(after.empty());
    // Both cascades get the billboard's quad; the opaque partition lists
    // stay as they were.
    for (int32_t p = 0; p < 2; ++p)
      EXPECT_GT(drawsInList(after, R_DRAWLIST_TRANS_SHADOW_MAP_0 + p), 0u) << "partition " << p;
    EXPECT_EQ(drawsInList(after, R_DRAWLIST_TRANS_SHADOW_MAP_0 + 2), 0u) << "no third partition";
    FX_TestDropPendingRequests();
  });
}

}  // namespace
