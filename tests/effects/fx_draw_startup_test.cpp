// The draw passes through the engine's real start-up on the built-in test
// level: the client game adds an actor's overhead icon as a code sprite
// and the emissive pass draws it facing the camera; effects the test plays
// there have their elements sorted, culled and handed to the dispatcher, and
// come out of the translucent buffer back to front. The passes are run by
// hand here, between the engine's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cg_level_frames.h"
#include "cgame/cg_actors.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "effects/fx_camera.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_draw.h"
#include "effects/fx_public.h"
#include "effects/fx_services.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_fx_standin.h"
#include "renderer/r_standin.h"
#include "server/sv_configstrings.h"
#include "server/sv_public.h"
#include "support/effects/fx_pending_requests.h"

namespace {

alignas(16) unsigned char g_iconMaterial[512];

// What the effect frame does before the draw passes: the camera from the
// client game's view, the frame's draw time.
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

TEST(EffectsDrawStartup, AnActorsIconIsDrawnFacingTheCameraAndPlayedEffectsComeOutBackToFront) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    FxSystem* system = FX_GetSystem(0);
    ASSERT_TRUE(system->flags & FX_SYSTEM_INITIALISED);

    // An actor beside the player with overhead icon 1.
    R_StandInSetMaterialLookup([](const char* name) -> Material* {
      return std::strcmp(name, "hud_icon_draw") == 0 ? reinterpret_cast<Material*>(g_iconMaterial) : nullptr;
    });
    SV_WaitServer();
    const GameEntity* player = G_GetEntity(0);
    ASSERT_TRUE(player && player->client);
    GameEntity* actor = G_Spawn();
    actor->s.number = int16_t(actor - G_GetEntity(0));
    actor->eType = actor->s.eType = 13;
    const uint16_t none = 3999;
    std::memcpy(actor->s.typeData + CG_ACTOR_LOOK_AT_OFFSET, &none, 2);
    const float at[3] = {player->currentOrigin[0] + 200.0f, player->currentOrigin[1], player->currentOrigin[2]};
    G_SetOrigin(actor, at);
    actor->pos.trType = TR_STATIONARY;
    std::memcpy(actor->pos.trBase, at, sizeof(at));
    SV_SetConfigstring(CS_ACTOR_ICONS + 1, "hud_icon_draw");
    actor->s.typeData[CG_ACTOR_ICON_BYTE] = 1;
    actor->s.typeData[CG_ACTOR_ICON_MODE_BYTE] = CG_ACTOR_ICON_SHOWN;
    G_LinkEntity(actor);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));

    // One frame: the client game adds the icon.
    FX_ClearCodeSprites();  // the client frame's reset
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    const FxCodeSpriteList* sprites = FX_GetCodeSpriteList();
    ASSERT_GE(sprites->count, 1) << "the icon became a code sprite";
    EXPECT_EQ(sprites->sprites[sprites->count - 1].material, reinterpret_cast<const Material*>(g_iconMaterial));

    handOverView(system);
    R_FxStandInResetCodeMesh();
    runPass(WRKCMD_FX_VERTS, system);
    RFxCodeMeshRecord emissive = R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE);
    ASSERT_EQ(emissive.surfs.size(), size_t(sprites->count));
    const CodeMeshDrawSurf& icon = emissive.surfs.back();
    EXPECT_EQ(icon.material, reinterpret_cast<const Material*>(g_iconMaterial));
    const float* f = system->drawCamera.axis[0];
    const float back[3] = {-f[0], -f[1], -f[2]};
    for (int32_t k = 0; k < 4; ++k) {
      const GfxCodeMeshVertex v = R_FxStandInCodeMeshVertex(R_CODE_MESH_EMISSIVE, icon.vertexBase + k);
      EXPECT_EQ(v.normal, FX_PackCodeMeshUnitVec(back)) << "facing the camera";
    }
    // The quad's corners lie in the plane across the view at the icon.
    const GfxCodeMeshVertex v0 = R_FxStandInCodeMeshVertex(R_CODE_MESH_EMISSIVE, icon.vertexBase);
    const GfxCodeMeshVertex v2 = R_FxStandInCodeMeshVertex(R_CODE_MESH_EMISSIVE, icon.vertexBase + 2);
    const float diagonal[3] = {v0.xyzw[0] - v2.xyzw[0], v0.xyzw[1] - v2.xyzw[1], v0.xyzw[2] - v2.xyzw[2]};
    EXPECT_NEAR(diagonal[0] * f[0] + diagonal[1] * f[1] + diagonal[2] * f[2], 0.0f, 1e-3f);

    // Effects played in front of the player, farthest first (the ring order
    // the frame's sort leaves), and one behind.
    FX_TestDropPendingRequests();
    Dvar_SetBoolByName("fx_cull_elem_spawn", false);
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float* o = system->drawCamera.origin;
    const float places[3][3] = {{o[0] + 400 * f[0], o[1] + 400 * f[1], o[2] + 400 * f[2]},
                                {o[0] + 150 * f[0], o[1] + 150 * f[1], o[2] + 150 * f[2]},
                                {o[0] - 300 * f[0], o[1] - 300 * f[1], o[2] - 300 * f[2]}};
    const int32_t now = FX_GetClientGameHooks().currentTime();
    std::vector<FxEffect*> effects;
    for (const auto& p : places) {
      FX_PlayOrientedEffect(0, FX_Register(TEST_LEVEL_FX_SPRITE), now - 200, p, axis);
      FX_WriteLock(system->lockWord);
      FX_ProcessSpawnRequests(system, system->frameCount, nullptr, 0, nullptr);
      FX_WriteUnlock(system->lockWord);
      effects.push_back(
          FX_EffectFromHandle(system, system->effectRing[(system->firstNewEffect - 1) % FX_EFFECT_LIMIT]));
      ASSERT_NE(effects.back(), nullptr);
      ASSERT_GT(FX_CountElems(system, effects.back(), 0), 0);
    }
    // The new-element sort of the frame: farther elements first.
    for (FxEffect* e : effects) {
      std::vector<uint32_t> fresh;
      for (uint32_t h = e->firstElemHandle[0]; h != FX_HANDLE_NONE; h = system->elemNext[h / 12]) fresh.push_back(h);
      for (uint32_t h : fresh) FX_InsertSortedElem(system, e, &system->elems[h / 12], h);
    }
    FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_BILLBOARD, FxTest_SpriteDrawer);
    FX_SetDrawRecordEnabled(true);
    FX_ClearDrawRecord();
    FxTest_TakeDrawn();
    runPass(WRKCMD_FX_TRANS_VERTS, system);
    std::vector<FxDrawRecordEntry> record(FX_DRAW_RECORD_LIMIT);
    record.resize(size_t(FX_CopyDrawRecord(record.data(), FX_DRAW_RECORD_LIMIT)));
    const auto drawn = FxTest_TakeDrawn();
    ASSERT_EQ(record.size(), drawn.size());
    int32_t handed = 0;
    for (FxEffect* e : effects)
      for (uint32_t h = e->firstElemHandle[0]; h != FX_HANDLE_NONE; h = system->elemNext[h / 12])
        handed += system->elems[h / 12].msecBegin <= system->msecDraw;
    EXPECT_EQ(int32_t(record.size()), handed) << "every started element is handed to the dispatcher";
    // In ring order, and within each effect back to front.
    float lastDistance = 1e30f;
    uint32_t lastRing = 0;
    int32_t culledBehind = 0, drawnInFront = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_GE(record[i].ringPosition, lastRing);
      const float rel[3] = {drawn[i].origin[0] - o[0], drawn[i].origin[1] - o[1], drawn[i].origin[2] - o[2]};
      const float depth = rel[0] * f[0] + rel[1] * f[1] + rel[2] * f[2];
      const float distance = std::sqrt(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]);
      if (record[i].ringPosition != lastRing) lastDistance = 1e30f;
      EXPECT_LE(distance, lastDistance + 1.0f) << "farther elements first within an effect";
      lastDistance = distance;
      lastRing = record[i].ringPosition;
      if (depth < 0) culledBehind += drawn[i].culled;
      else drawnInFront += !drawn[i].culled;
    }
    EXPECT_GT(culledBehind, 0) << "the effect behind the player is culled";
    EXPECT_GT(drawnInFront, 0);
    const RFxCodeMeshRecord trans = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
    ASSERT_GE(trans.surfs.size(), 2u) << "the two effects in front";
    for (size_t i = 1; i < trans.surfs.size(); ++i)
      EXPECT_GE(trans.surfs[i].sortKey, trans.surfs[i - 1].sortKey) << "back to front: nearer keys are larger";

    // "fx_draw 0": the effects are not drawn; the code sprites still are.
    Cbuf_ExecuteText(0, 0, "fx_draw 0\n");
    R_FxStandInResetCodeMesh();
    runPass(WRKCMD_FX_TRANS_VERTS, system);
    runPass(WRKCMD_FX_VERTS, system);
    EXPECT_TRUE(R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT).surfs.empty());
    EXPECT_EQ(R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE).surfs.size(), size_t(sprites->count));
    Cbuf_ExecuteText(0, 0, "fx_draw 1\n");

    FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_BILLBOARD, nullptr);
    FX_SetDrawRecordEnabled(false);
    R_StandInSetMaterialLookup(nullptr);
    FX_TestDropPendingRequests();
    SV_WaitServer();
    G_FreeEntity(actor);
  });
}

}  // namespace
