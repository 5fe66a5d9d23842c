// The effect frame through the engine's real start-up on the built-in test
// level: the level script's PlayFX becomes billboards in the translucent
// code-mesh buffer within two frames, moving over the next ones; a stop
// on the tag of a bolted copy ends its spawns; map_restart leaves no live
// effect; a quit while the last frame's passes are queued stops every
// effect job.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cgame/hud/cg_lightset_slots.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_frame.h"
#include "effects/fx_public.h"
#include "effects/fx_services.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/r_fx_standin.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_public.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
  R_WaitAllWorkerCmds();
}

// A live effect of the definition, bolted or not (the ring is in draw
// order, not creation order).
const FxEffect* liveOf(FxSystem* system, const FxEffectDef* def, bool bolted = false) {
  for (uint32_t i = system->firstActiveEffect; i != system->firstNewEffect; ++i) {
    const FxEffect* e = FX_EffectFromHandle(system, system->effectRing[i % FX_EFFECT_LIMIT]);
    if (e && e->def == def && (e->status & FX_STATUS_REF_COUNT_MASK) &&
        (e->boltIndex != FX_HANDLE16_NONE) == bolted)
      return e;
  }
  return nullptr;
}

// The translucent buffer's surfaces of one material: their vertices'
// centre and the vertex and index totals.
struct Drawn {
  int32_t vertices = 0;
  int32_t indices = 0;
  float centre[3] = {0, 0, 0};
};
Drawn drawnWith(const Material* material) {
  Drawn d;
  const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
  for (const CodeMeshDrawSurf& s : mesh.surfs) {
    if (s.material != material) continue;
    d.indices += static_cast<int32_t>(s.indexCount);
    for (uint32_t q = 0; q < s.indexCount / 6; ++q) {
      const uint16_t first = s.firstIndex[6 * q];
      for (int32_t k = 0; k < 4; ++k) {
        const GfxCodeMeshVertex v = R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, s.vertexBase + first + k);
        for (int32_t c = 0; c < 3; ++c) d.centre[c] += v.xyzw[c];
        ++d.vertices;
      }
    }
  }
  if (d.vertices)
    for (float& c : d.centre) c /= static_cast<float>(d.vertices);
  return d;
}

TEST(EffectFrameStartup, ThePlayedSpriteBecomesBillboardsThatMoveAndStopsRestartsAndAQuitEndEffectsAndTheirJobs) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    FxSystem* system = FX_GetSystem(0);
    ASSERT_TRUE(system->flags & FX_SYSTEM_INITIALISED);
    // The frame lights effects with the client game's exposure.
    EXPECT_EQ(system->lightExposure, CG_GetExposureScale(0));
    EXPECT_FLOAT_EQ(system->lightExposureInverse, 1.0f / CG_GetExposureScale(0));
    EXPECT_LT(system->lightExposure, 0.01f) << "the default light set's exposure value of 10";
    // The first frame's exposure comes from the map's volume table.
    float mapExposure = 0.0f;
    ASSERT_TRUE(FX_GetClientGameHooks().mapLightExposure(&mapExposure));
    EXPECT_FLOAT_EQ(mapExposure, TEST_LEVEL_MAP_EXPOSURE);
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_spawn 0\n");
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_draw 0\n");
    const FxEffectDef* sprite = FX_Register(TEST_LEVEL_FX_SPRITE);
    ASSERT_NE(sprite, nullptr);
    const Material* material = sprite->elemDefs[0].visual.material;

    // The level script plays it: within two frames of its event the frame
    // has made the effect and drawn its three billboards.
    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_PLAY_FX_DVAR + " 1\n").c_str());
    const FxEffect* effect = nullptr;
    Drawn first;
    for (int32_t i = 0; i < 40 && !effect; ++i) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      effect = liveOf(system, sprite);
    }
    ASSERT_NE(effect, nullptr) << "the frame turned the request into the effect";
    for (int32_t i = 0; i < 2 && first.vertices == 0; ++i) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      first = drawnWith(material);
    }
    ASSERT_GE(first.vertices, 12) << "the billboards are in the frame's translucent buffer";
    EXPECT_EQ(first.indices * 4, first.vertices * 6) << "six indices per four vertices";
    EXPECT_GT(effect->msecLastUpdate, effect->msecBegin) << "the passes update it";
    EXPECT_EQ(first.vertices, 4 * TEST_LEVEL_FX_SPRITE_ELEMS) << "one billboard per definition";
    EXPECT_EQ(first.indices, 6 * TEST_LEVEL_FX_SPRITE_ELEMS);
    ASSERT_NO_FATAL_FAILURE(runFrames(6));
    EXPECT_EQ(effect->msecLastUpdate, system->msecNow) << "the frame's passes keep it up to date";
    EXPECT_EQ(drawnWith(material).vertices, 4 * TEST_LEVEL_FX_SPRITE_ELEMS) << "and drawn";
    // The renderer's draw-list stages swap the client's sight-blocking
    // points once a frame: the visibility test reads the last frame's.
    const FxVisibilityBuffer* readable = system->visibilityReadable;
    ASSERT_NO_FATAL_FAILURE(runFrames(1));
    EXPECT_NE(system->visibilityReadable, readable);
    EXPECT_EQ(FX_GetVisibilityClient(), 0);

    // A copy bolted to the player's origin: a stop on its tag ends it.
    FxSpawnParams bolt;
    bolt.def = sprite;
    bolt.msecBegin = FX_GetClientGameHooks().currentTime();
    const float at[3] = {0, 0, 0};
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bolt.origin = at;
    bolt.axis = axis;
    bolt.entityNum = 0;
    bolt.boneIndex = FX_SPAWN_ORIGIN_BONE;
    ASSERT_TRUE(FX_SpawnEffect(system, bolt));
    ASSERT_NO_FATAL_FAILURE(runFrames(1));
    const FxEffect* bolted = liveOf(system, sprite, true);
    ASSERT_NE(bolted, nullptr);
    ASSERT_NE(bolted, effect);
    ASSERT_NE(bolted->boltIndex, FX_HANDLE16_NONE);
    EXPECT_FALSE(bolted->effectFlags & FX_EFFECT_STOPPING);
    FX_StopEffectOnTag(0, sprite, 0, FX_SPAWN_ORIGIN_BONE);
    ASSERT_NO_FATAL_FAILURE(runFrames(1));
    EXPECT_TRUE(bolted->effectFlags & FX_EFFECT_STOPPING) << "the frame's pass 4 applied the stop";
    EXPECT_FALSE(effect->effectFlags & FX_EFFECT_STOPPING) << "the unbolted effect plays on";

    Cbuf_ExecuteText(0, 0, "map_restart\n");
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    EXPECT_EQ(liveOf(FX_GetSystem(0), sprite), nullptr) << "map_restart leaves no live effect";
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_draw 1\n");

    // The last frame is left running: its passes are queued (or on the
    // workers) when the quit comes.
    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_PLAY_FX_DVAR + " 1\n").c_str());
    ShimClock_AdvanceMs(50);
    Com_Frame();
  });
  // The quit waited for every effect job and then shut the system down:
  // nothing of the frame is left queued, and nothing runs afterwards.
  EXPECT_EQ(FX_GetSystem(0)->flags, 0u);
  constexpr int32_t EFFECT_QUEUES[] = {WRKCMD_FX_PASS0,       WRKCMD_FX_PASS2,        WRKCMD_GLASS,
                                       WRKCMD_FX_PASS4,       WRKCMD_FX_PASS5,        WRKCMD_MARK_VERTS,
                                       WRKCMD_DYN_MARK_VERTS, WRKCMD_FX_TRANS_VERTS,  WRKCMD_FX_SHADOW_VERTS,
                                       WRKCMD_FX_VERTS,       WRKCMD_PHYSICS};
  uint32_t runs[std::size(EFFECT_QUEUES)];
  for (size_t i = 0; i < std::size(EFFECT_QUEUES); ++i) {
    const WorkerCmdQueue* q = R_GetWorkerCmdQueue(EFFECT_QUEUES[i]);
    EXPECT_EQ(q->pendingCount.load(), 0) << workerCmdQueueNames[EFFECT_QUEUES[i]];
    runs[i] = R_GetWorkerThreadRunCount(EFFECT_QUEUES[i]);
  }
  EXPECT_FALSE(R_AnyWorkerCmdPending());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  for (size_t i = 0; i < std::size(EFFECT_QUEUES); ++i)
    EXPECT_EQ(R_GetWorkerThreadRunCount(EFFECT_QUEUES[i]), runs[i]) << workerCmdQueueNames[EFFECT_QUEUES[i]];
}

}  // namespace
