// Line quads through the engine's real start-up on the built-in test level:
// a tracer volume the client game queues is drawn by the "fx verts" pass
// into the emissive buffer ahead of the code sprites, and the client
// frame's start empties the queue and the beams.
#include <gtest/gtest.h>

#include <cstring>

#include "cg_level_frames.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "effects/fx_camera.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_frame.h"
#include "effects/fx_line_quads.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_flares.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_fx_standin.h"

namespace {

alignas(16) unsigned char g_tracerMaterial[512];

void handOverView(FxSystem* system) {
  const ViewDefinition& view = CG_GetClientGameState(0)->refdef;
  FxCameraView v{};
  std::memcpy(v.origin, view.origin, sizeof(v.origin));
  std::memcpy(v.axis, view.axis, sizeof(v.axis));
  v.tanHalfFov[0] = view.tanHalfFovX;
  v.tanHalfFov[1] = view.tanHalfFovY;
  v.zNear = view.zNear;
  FX_BuildCamera(&v, 0.0f, 0, &system->drawCamera);
  system->camera = system->drawCamera;
  system->msecDraw = FX_GetClientGameHooks().currentTime();
}

TEST(LineQuadsStartup, AQueuedTracerIsDrawnByTheEmissivePassAndTheNextClientFrameEmptiesTheQueue) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    FxSystem* system = FX_GetSystem(0);
    ASSERT_TRUE(system->flags & FX_SYSTEM_INITIALISED);
    handOverView(system);

    FX_ClearLineQuadQueue();
    const float* o = system->drawCamera.origin;
    const float* f = system->drawCamera.axis[0];
    FxLineQuad q{};
    for (int32_t k = 0; k < 3; ++k) {
      q.start[k] = o[k] + 100.0f * f[k];
      q.end[k] = o[k] + 400.0f * f[k];
    }
    q.end[2] += 20.0f;
    q.width = 1.5f;
    q.color[0] = q.color[1] = q.color[2] = q.color[3] = 1.0f;
    q.material = reinterpret_cast<const Material*>(g_tracerMaterial);
    FX_QueueLineQuad(&q);

    R_FxStandInResetCodeMesh();
    FxVertsCmd cmd{};
    cmd.system = system;
    R_AddWorkerCmd(WRKCMD_FX_VERTS, &cmd);
    R_WaitAllWorkerCmds();
    const RFxCodeMeshRecord emissive = R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE);
    int32_t volumes = 0;
    for (const CodeMeshDrawSurf& s : emissive.surfs)
      if (s.name && std::strcmp(s.name, FX_LINE_QUAD_SURF_NAME) == 0) {
        ++volumes;
        EXPECT_EQ(s.material, q.material);
        EXPECT_EQ(s.indexCount, FX_LINE_QUAD_INDICES);
      }
    EXPECT_EQ(volumes, 1);
    EXPECT_FALSE(R_FlareListOpen()) << "the emissive pass closes its flare list";

    FxBeam beam{};
    beam.material = q.material;
    ASSERT_TRUE(FX_AddBeam(&beam));
    const FxBeamList* drawnBeams = FX_GetBeams();
    const FxLineQuadList* drawnQuads = FX_GetLineQuadList();
    FX_BeginClientFrame(0);
    EXPECT_EQ(FX_GetLineQuadQueue().count, 0u);
    EXPECT_EQ(FX_GetBeams()->count, 0) << "the frame's start empties the beams too";
    // The last frame's lists stay as they were for a pass still drawing them.
    EXPECT_EQ(drawnBeams->count, 1);
    EXPECT_EQ(FX_LineQuadQueueOf(drawnQuads).count, 1u);
  });
}

}  // namespace
