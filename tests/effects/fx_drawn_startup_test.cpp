// Trails, clouds, spark fountains and particle simulation animations
// through the engine's real start-up on the built-in test level: the
// effects are played there and run through the engine's frames (their
// elements, trail elements and sparks made by the real update); then one
// more frame's draw passes are run by hand and their records read: the
// trail's strip behind the moving effect, one particle-cloud record, the
// sparks' surfaces in the spark mesh and the simulation's 40 quads back to
// front.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_trajectory.h"
#include "cg_level_frames.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "effects/fx_camera.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_cloud.h"
#include "effects/fx_draw.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_added_lights.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/back/model/r_sparks.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_backend.h"
#include "renderer/r_fx_standin.h"
#include "renderer/r_public.h"
#include "support/effects/fx_pending_requests.h"

namespace {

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

void runPass(int32_t type, FxSystem* system) {
  FxVertsCmd cmd{};
  cmd.system = system;
  R_AddWorkerCmd(type, &cmd);
  R_WaitAllWorkerCmds();
}

const CodeMeshDrawSurf* surfNamed(const RFxCodeMeshRecord& mesh, const char* name) {
  for (const CodeMeshDrawSurf& s : mesh.surfs)
    if (s.name && std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

GfxCodeMeshVertex vertexOf(const CodeMeshDrawSurf& s, uint32_t v) {
  return R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, s.vertexBase + v);
}

TEST(EffectsDrawnStartup, TrailsCloudsSparksAndSimulationsReachTheFrameRecords) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    FxSystem* system = FX_GetSystem(0);
    ASSERT_TRUE(system->flags & FX_SYSTEM_INITIALISED);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    FX_TestDropPendingRequests();
    Dvar_SetBoolByName("fx_cull_elem_spawn", false);
    handOverView(system);
    const float* o = system->drawCamera.origin;
    const float* f = system->drawCamera.axis[0];
    const float* left = system->drawCamera.axis[1];
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int32_t now = FX_GetClientGameHooks().currentTime();
    auto ahead = [&](float d, float l, float* out) {
      for (int32_t k = 0; k < 3; ++k) out[k] = o[k] + d * f[k] + l * left[k];
    };

    // The trail's effect moves across the view at 200 units a second.
    float start[3];
    ahead(300.0f, -60.0f, start);
    Trajectory tr{};
    tr.trType = TR_LINEAR;
    tr.trTime = now;
    std::memcpy(tr.trBase, start, sizeof(start));
    for (int32_t k = 0; k < 3; ++k) tr.trDelta[k] = 200.0f * left[k];
    uint32_t words[9];
    std::memcpy(words, &tr, sizeof(words));
    FX_PlayTrajectoryEffect(0, FX_Register(TEST_LEVEL_FX_TRAIL), now, start, axis, words, uint32_t(now + 10000));
    float at[3];
    ahead(400.0f, 0.0f, at);
    FX_PlayOrientedEffect(0, FX_Register(TEST_LEVEL_FX_CLOUD), now, at, axis);
    ahead(250.0f, 40.0f, at);
    FX_PlayOrientedEffect(0, FX_Register(TEST_LEVEL_FX_SPARKS), now, at, axis);
    ahead(600.0f, 0.0f, at);
    FX_PlayOrientedEffect(0, FX_Register(TEST_LEVEL_FX_SIM), now, at, axis);
    // Six engine frames: 300 ms of movement, sparks out, the simulation at
    // its third frame.
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(6));

    // One more frame's passes, by hand.
    handOverView(system);
    ASSERT_LT(system->msecDraw - now, 1000) << "everything still plays";
    ++system->frameCount;
    R_ClearParticleClouds();
    // The backend is done with the record before its spark mesh is emptied.
    R_SyncRenderThread();
    R_ResetFrameSparks(R_GetCommandListIndex());
    R_FxStandInResetCodeMesh();
    runPass(WRKCMD_FX_TRANS_VERTS, system);
    FxPass5Cmd pass5{};
    pass5.system = system;
    FX_DrawNonSpriteElems(&pass5);
    const RFxCodeMeshRecord trans = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);

    // The trail: a strip of two vertices per section behind the effect.
    const CodeMeshDrawSurf* trail = surfNamed(trans, TEST_LEVEL_FX_TRAIL);
    ASSERT_NE(trail, nullptr) << "the trail's strip";
    ASSERT_GE(trail->indexCount, 12u);
    ASSERT_EQ(trail->indexCount % 6, 0u);
    EXPECT_STREQ(R_MaterialName(trail->material), TEST_LEVEL_FX_DRAWN_MATERIAL);
    const uint32_t sections = trail->indexCount / 6 + 1;
    const uint16_t first = trail->firstIndex[0];
    uint16_t highest = first;
    for (uint32_t i = 0; i < trail->indexCount; ++i) highest = std::max(highest, trail->firstIndex[i]);
    EXPECT_EQ(uint32_t(highest - first + 1), 2 * sections) << "two vertices per section";
    const float effectAlong = (system->msecDraw - now) * 0.2f - 60.0f;
    float lastAlong = -1e30f;
    for (uint32_t s = 0; s < sections; ++s) {
      const GfxCodeMeshVertex a = vertexOf(*trail, first + 2 * s);
      const GfxCodeMeshVertex b = vertexOf(*trail, first + 2 * s + 1);
      float mid[3];
      for (int32_t k = 0; k < 3; ++k) mid[k] = 0.5f * (a.xyzw[k] + b.xyzw[k]) - o[k];
      const float along = mid[0] * left[0] + mid[1] * left[1] + mid[2] * left[2];
      EXPECT_GE(along, lastAlong - 1e-3f) << "oldest first, toward the effect";
      EXPECT_LE(along, effectAlong + 1.0f) << "behind the moving effect";
      lastAlong = along;
    }

    // The cloud: one particle-cloud record where it was played.
    ASSERT_EQ(R_GetParticleCloudCount(), 1u);
    FxCloudRecord cloud;
    std::memcpy(&cloud, R_GetParticleCloud(0), sizeof(cloud));
    float cloudAt[3];
    ahead(400.0f, 0.0f, cloudAt);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(cloud.origin[k], cloudAt[k], 1e-2f);
    EXPECT_FLOAT_EQ(cloud.scale, 4.0f);

    // The sparks: surfaces in the spark mesh, 8 vertices and 18 indices a
    // spark, each surface's sparks within its own reserved vertices.
    ASSERT_GE(R_GetSparkCount(), 1u);
    const GfxDynamicMesh* sparkMesh = R_GetRecordMeshForWrite(R_GetCommandListIndex(), R_SPARK_MESH_SLOT);
    EXPECT_NE(sparkMesh->vertexWrite, nullptr) << "the frame record's spark mesh, mapped";
    const uint32_t reserved = sparkMesh->vertexBuffer.used / sizeof(GfxSparkVertex);
    for (uint32_t i = 0; i < R_GetSparkCount(); ++i) {
      const GfxSparkSurface* s = R_GetSparkSurface(i);
      EXPECT_STREQ(R_MaterialName(s->material), TEST_LEVEL_FX_DRAWN_MATERIAL);
      ASSERT_EQ(s->triCount * 3 % R_SPARK_INDICES_PER_SPARK, 0u);
      const uint32_t sparks = s->triCount * 3 / R_SPARK_INDICES_PER_SPARK;
      EXPECT_GE(sparks, 1u);
      EXPECT_LE(s->firstVertex + sparks * R_SPARK_VERTS_PER_SPARK, reserved);
    }

    // The simulation: 40 quads in one surface, farthest first.
    const CodeMeshDrawSurf* sim = surfNamed(trans, "ParticleSimAnimation");
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(sim->indexCount, 6u * TEST_LEVEL_SIM_PARTICLES);
    float last = 1e30f;
    for (int32_t q = 0; q < TEST_LEVEL_SIM_PARTICLES; ++q) {
      const uint16_t v = sim->firstIndex[6 * q];
      float c[3] = {0, 0, 0};
      for (uint16_t k = 0; k < 4; ++k) {
        const GfxCodeMeshVertex corner = vertexOf(*sim, uint16_t(v + k));
        for (int32_t i = 0; i < 3; ++i) c[i] += 0.25f * corner.xyzw[i];
      }
      const float d[3] = {c[0] - o[0], c[1] - o[1], c[2] - o[2]};
      const float dSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      EXPECT_LE(dSq, last + 1.0f) << "quad " << q;
      last = dSq;
    }
    FX_TestDropPendingRequests();
  });
}

}  // namespace
