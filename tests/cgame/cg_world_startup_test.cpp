// The client's collision world through the engine's real start-up: "map
// test_level", then common frames on the virtual clock. The client's trace
// from the view down meets the floor where the server's does; a mover the
// server links reaches the client's tree through the snapshot, where point
// traces hit it and box traces skip it once it is excluded; given a client
// model, the locational trace hits the model instead of its box.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_world.h"
#include "client/cl_main.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_traces.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"
#include "xmodel_builder.h"

namespace {

void runFrame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

constexpr float MOVER_AT[3] = {200.0f, 64.0f, 0.0f};

TEST(ClientWorldStartup, TheViewTraceMeetsTheServersFloorAndALinkedMoverIsTraced) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int32_t frame = 0; frame < 20; ++frame) ASSERT_NO_FATAL_FAILURE(runFrame());
    ClientGameState* cgs = CG_GetClientGameState(0);
    ASSERT_NE(cgs->snap, nullptr);

    // Straight down from the eye: the same fraction on both sides.
    SV_WaitServer();
    const float* eye = cgs->refdef.origin;
    const float start[3] = {eye[0], eye[1], eye[2]};
    const float end[3] = {eye[0], eye[1], eye[2] - 1000.0f};
    TraceResult client, server;
    CG_Trace(&client, start, end, nullptr, cgs->clientNum, CONTENTS_SOLID);
    G_Trace(&server, start, end, 0, CONTENTS_SOLID);
    ASSERT_LT(server.fraction, 1.0f);
    EXPECT_FLOAT_EQ(client.fraction, server.fraction);
    EXPECT_EQ(Trace_GetEntityHitId(&client), ENTITYNUM_WORLD);

    // A box mover linked on the server.
    GameEntity* mover = G_Spawn();
    mover->eType = CG_ET_SCRIPTMOVER;
    mover->s.eType = CG_ET_SCRIPTMOVER;
    mover->solid = SOLID_BOX;
    mover->contents = CONTENTS_SOLID;
    mover->box = {{0.0f, 0.0f, 48.0f}, {32.0f, 32.0f, 48.0f}};
    for (int32_t i = 0; i < 3; ++i) {
      mover->currentOrigin[i] = MOVER_AT[i];
      mover->s.pos.trBase[i] = MOVER_AT[i];
    }
    mover->s.pos.trType = TR_STATIONARY;
    G_LinkEntity(mover);
    const int32_t n = mover->number;
    bool linked = false;
    for (int32_t frame = 0; frame < 40 && !linked; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrame());
      linked = CG_EntityIsLinked(0, n);
    }
    ASSERT_TRUE(linked) << "the mover reaches the client's tree";
    SV_WaitServer();
    EXPECT_TRUE(CG_EntityHasCollision(0, n));

    const float above[3] = {MOVER_AT[0], MOVER_AT[1], 300.0f};
    const float below[3] = {MOVER_AT[0], MOVER_AT[1], -10.0f};
    const bounds box = {{0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}};
    TraceResult r;
    CG_Trace(&r, above, below, nullptr, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
    EXPECT_EQ(Trace_GetEntityHitId(&r), n);
    EXPECT_NEAR(r.fraction, (300.0f - 96.0f) / 310.0f, 0.01f);
    CG_Trace(&r, above, below, &box, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
    EXPECT_EQ(Trace_GetEntityHitId(&r), n);
    uint16_t list[8];
    const float half[3] = {64.0f, 64.0f, 64.0f};
    const int32_t found = CG_AreaEntities(MOVER_AT, half, list, 8, CONTENTS_SOLID);
    EXPECT_TRUE(std::find(list, list + found, uint16_t(n)) != list + found);

    CG_SetEntityTraceIgnore(0, n, 0);
    CG_Trace(&r, above, below, &box, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
    EXPECT_EQ(Trace_GetEntityHitId(&r), ENTITYNUM_WORLD) << "box traces pass the excluded mover";
    CG_Trace(&r, above, below, nullptr, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
    EXPECT_EQ(Trace_GetEntityHitId(&r), n) << "point traces still hit it";
    CG_SetEntityTraceIgnore(0, n, 1);
    CG_Trace(&r, above, below, &box, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
    EXPECT_EQ(Trace_GetEntityHitId(&r), n);

    // Given a client model lower than its box, the mover is hit on the
    // model (posed in the client's skeleton scratch) by the locational
    // trace, on its box by the others.
    XModelBuilder models;
    const float modelMins[3] = {-16.0f, -16.0f, 0.0f}, modelMaxs[3] = {16.0f, 16.0f, 40.0f};
    XModel* model = models.boxModel("world_startup_mover", modelMins, modelMaxs, CONTENTS_SOLID);
    SV_WaitServer();
    DObjModelEntry entry{model, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, n), nullptr);
    ASSERT_NO_FATAL_FAILURE(runFrame());
    SV_WaitServer();
    const uint32_t usedBefore = CL_GetSkelUsed();
    CG_TraceLocational(&r, above, below, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
    EXPECT_EQ(Trace_GetEntityHitId(&r), n);
    EXPECT_NEAR(r.fraction, (300.0f - 40.0f) / 310.0f, 0.001f);
    EXPECT_EQ(r.hitPartIndex, 0);
    EXPECT_GT(CL_GetSkelUsed(), usedBefore) << "posed in the client's scratch";
    CG_Trace(&r, above, below, &box, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
    EXPECT_EQ(Trace_GetEntityHitId(&r), n);
    EXPECT_EQ(r.hitPartIndex, -1) << "box traces take the box";
    Com_SafeClientDObjFree(n);

    // Gone from the server, gone from the client's tree.
    G_FreeEntity(mover);
    bool unlinked = false;
    for (int32_t frame = 0; frame < 40 && !unlinked; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrame());
      unlinked = !CG_EntityIsLinked(0, n);
    }
    EXPECT_TRUE(unlinked);
    SV_WaitServer();
  });
}

}  // namespace
