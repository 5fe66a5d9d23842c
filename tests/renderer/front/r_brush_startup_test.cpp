// The test level's door through the engine's start-up: "map test_level"
// loads its brush models into the renderer's table, the door's entity
// carries brush model 1 to the client, and each frame the client game adds
// it to the scene where its entity stands; turned towards it, the camera's
// merge finds it visible and its draw record names the brush's surfaces,
// and it follows the door when the door moves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_sentry.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "server/sv_world.h"
#include "test_level_content.h"

namespace {

GameEntity* door() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_SCRIPTMOVER && ent->targetname &&
        std::string(ScrString_GetText(ent->targetname)) == TEST_LEVEL_DOOR)
      return ent;
  }
  return nullptr;
}

void frames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

// The door's scene brush of the last frame (-1: none).
int32_t doorBrush(uint32_t entityNum) {
  for (uint32_t i = 0; i < R_GetSceneBrushCount(); ++i)
    if (R_GetSceneBrushes()[i].entityNum == entityNum) return int32_t(i);
  return -1;
}

TEST(BrushStartup, TheDoorIsABrushModelTheSceneDrawsWhereItStands) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    frames(4);
    ASSERT_EQ(R_GetBrushModelCount(), 2u) << "the world's own and the door's";
    const GfxBrushModel* brush = R_GetBrushModel(TEST_LEVEL_DOOR_BRUSH);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->surfaceCount, 5u);
    EXPECT_FLOAT_EQ(brush->localHalfSize[1], 0.5f * (TEST_LEVEL_DOOR_BOX[4] - TEST_LEVEL_DOOR_BOX[1]));
    GameEntity* d = door();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->s.modelWord, ES_MODEL_WORD_BRUSH);
    EXPECT_EQ(d->s.index, TEST_LEVEL_DOOR_BRUSH);

    // The player turns towards the door (it stands at -45 degrees).
    GameEntity* player = G_GetEntity(0);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->client, nullptr);
    const float towards[3] = {0.0f, -45.0f, 0.0f};
    G_SetClientViewAngles(player, towards);
    frames(6);
    int32_t at = doorBrush(uint32_t(d->number));
    ASSERT_GE(at, 0) << "the client game adds the door's brush each frame";
    const GfxSceneBrush& b = R_GetSceneBrushes()[at];
    EXPECT_EQ(b.brushIndex, TEST_LEVEL_DOOR_BRUSH);
    EXPECT_EQ(b.bmodel, brush);
    EXPECT_NEAR(b.origin[0], TEST_LEVEL_DOOR_START[0], 0.01f);
    EXPECT_NEAR(b.origin[1], TEST_LEVEL_DOOR_START[1], 0.01f);
    ASSERT_TRUE(R_IsSceneBrushVisible(uint32_t(at), 0)) << "unlinked, inside the view: drawn";
    const GfxBrushDrawSurface* s = R_GetBrushDrawSurfaces(b.firstSurfaceRecord);
    ASSERT_NE(s, nullptr);
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    for (uint32_t k = 0; k < brush->surfaceCount; ++k) {
      EXPECT_EQ(s[k].surface, world->surfaces + brush->firstSurface + k);
      EXPECT_NEAR(s[k].pose->origin[1], TEST_LEVEL_DOOR_START[1], 0.01f);
    }
    EXPECT_LT(R_GetBrushModelClosestUse(TEST_LEVEL_DOOR_BRUSH), 1.0e30f);
    // The camera's opaque region holds each of the door's surfaces, each
    // naming its record of the draw record.
    const DrawSurf* opaque = R_GetSceneSurfaceList(R_SceneListForCameraRegion(0));
    const uint32_t opaqueCount = R_GetSceneSurfaceListCount(R_SceneListForCameraRegion(0));
    ASSERT_NE(opaque, nullptr);
    for (uint32_t k = 0; k < brush->surfaceCount; ++k) {
      const uint64_t record = b.firstSurfaceRecord + k * (R_BRUSH_SURFACE_RECORD_BYTES / 4);
      bool found = false;
      for (uint32_t i = 0; i < opaqueCount && !found; ++i) found = (opaque[i].fields & 0xFFFF) == record;
      EXPECT_TRUE(found) << "surface " << k;
    }

    // The door moves: the scene's brush follows it.
    const float raised[3] = {TEST_LEVEL_DOOR_START[0], TEST_LEVEL_DOOR_START[1], TEST_LEVEL_DOOR_START[2] + 40.0f};
    // Only the game's trajectory moves: the snapshot's preparation carries
    // it into the state the client is sent.
    d->pos.trBase[2] = raised[2];
    d->currentOrigin[2] = raised[2];
    SV_LinkEntity(d);
    frames(6);
    at = doorBrush(uint32_t(d->number));
    ASSERT_GE(at, 0);
    EXPECT_NEAR(R_GetSceneBrushes()[at].origin[2], raised[2], 0.01f);
  });
}

}  // namespace
