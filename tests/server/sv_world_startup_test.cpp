// The server world as the engine's own start-up leaves it: SV_Init
// installed the collision model's entity row and the game's server row, so
// an entity the game links is found by the sector walks and the game's
// movement and locational traces meet it.
#include <gtest/gtest.h>

#include "core/common/test_env.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "game/g_trace.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "server/sv_world.h"
#include "test_map_builder.h"

namespace {

TEST(ServerWorldStartup, TheGamesTracesWalkTheServersSectorsAfterStartUp) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.install();
  CM_ClearWorld();
  GameEntity* actor = G_InitEntity(17);
  actor->contents = 0x2000000;
  actor->solid = SOLID_BOX;
  actor->box = {{0.0f, 0.0f, 36.0f}, {16.0f, 16.0f, 36.0f}};
  actor->currentOrigin[0] = 100.0f;
  G_LinkEntity(actor);
  EXPECT_NE(CM_GetEntityLink(17)->sector, 0) << "linked through the game's row";

  const bounds shape = {{0.0f, 0.0f, 10.0f}, {8.0f, 8.0f, 10.0f}};
  const float start[3] = {0.0f, 0.0f, 20.0f}, end[3] = {200.0f, 0.0f, 20.0f};
  TraceResult r;
  G_TraceCapsuleEx(&r, start, end, &shape, int32_t(ENTITYNUM_NONE), 0x2000000, nullptr);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 17);
  EXPECT_FALSE(G_LocationalTracePassed(start, end, uint16_t(ENTITYNUM_NONE), uint16_t(ENTITYNUM_NONE), 0x2000000));
  EXPECT_TRUE(G_LocationalTracePassed(start, end, 17, uint16_t(ENTITYNUM_NONE), 0x2000000));

  // Unlinked, it is gone from the walks.
  SV_UnlinkEntity(actor);
  G_TraceCapsuleEx(&r, start, end, &shape, int32_t(ENTITYNUM_NONE), 0x2000000, nullptr);
  EXPECT_EQ(r.fraction, 1.0f);
  G_InitEntities();
  CM_Shutdown();
}

}  // namespace
