// The client's collision world through the engine's real start-up: "map
// test_level", then common frames on the virtual clock. The client's trace
// from the view down meets the floor where the server's does; a mover the
// server links reaches the client's tree through the snapshot, where point
// traces hit it and box traces skip it once it is excluded; given a client
// model, the locational trace hits the model instead of its box; a mover
// with a client model gets physics proxies that a dropped box lands on.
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
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_traces.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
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

// Runs frames (at most 40) until the entity is, or is no longer, in the
// client's tree; whether it got there.
bool runUntilLinked(int32_t n, bool linked) {
  for (int32_t frame = 0; frame < 40; ++frame) {
    if (CG_EntityIsLinked(0, n) == linked) return true;
    runFrame();
    if (::testing::Test::HasFatalFailure()) return false;
  }
  return CG_EntityIsLinked(0, n) == linked;
}

// Frees the server's entity and runs frames until the client's tree has
// let it go.
void freeAndWaitForUnlink(GameEntity* ent, int32_t n) {
  G_FreeEntity(ent);
  EXPECT_TRUE(runUntilLinked(n, false));
  SV_WaitServer();
}

constexpr float MOVER_AT[3] = {200.0f, 64.0f, 0.0f};

constexpr float CRATE_AT[3] = {-200.0f, -150.0f, 0.0f};
constexpr float CRATE_TOP = 64.0f;
constexpr float CRATE_SLIDE = 40.0f;
constexpr int32_t CRATE_SLIDE_MS = 400;

// A crate mover with a client model in the running level: proxies in the
// client physics worlds, a box dropped in the effects world lands on it,
// and the proxies go with the mover.
void checkModelMoverProxies() {
  // A crate mover; its client model is made here for its entity number
  // (what the client would make from the mover's model).
  SV_WaitServer();
  GameEntity* mover = G_Spawn();
  mover->eType = CG_ET_SCRIPTMOVER;
  mover->s.eType = CG_ET_SCRIPTMOVER;
  mover->solid = SOLID_BOX;
  mover->contents = CONTENTS_SOLID;
  mover->box = {{0.0f, 0.0f, CRATE_TOP * 0.5f}, {32.0f, 32.0f, CRATE_TOP * 0.5f}};
  // It slides the last CRATE_SLIDE units along x to its place, then stops.
  for (int32_t i = 0; i < 3; ++i) {
    mover->currentOrigin[i] = CRATE_AT[i];
    mover->pos.trBase[i] = CRATE_AT[i];
  }
  mover->pos.trBase[0] -= CRATE_SLIDE;
  mover->pos.trType = TR_LINEAR_STOP;
  mover->pos.trTime = G_GetTime() + 500;
  mover->pos.trDuration = CRATE_SLIDE_MS;
  mover->pos.trDelta[0] = CRATE_SLIDE * 1000.0f / float(CRATE_SLIDE_MS);
  const int32_t n = mover->number;
  XModelBuilder models;
  const float mins[3] = {-32.0f, -32.0f, 0.0f}, maxs[3] = {32.0f, 32.0f, CRATE_TOP};
  DObjModelEntry entry{models.boxModel("proxy_crate", mins, maxs, CONTENTS_SOLID), 0, 0};
  ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, n), nullptr);
  G_LinkEntity(mover);
  ASSERT_TRUE(runUntilLinked(n, true)) << "the mover reaches the client's tree";
  SV_WaitServer();
  Phys_WaitForWorkerCmds();
  for (PhysWorldId w = 0; w < CG_PHYS_PROXY_WORLD_COUNT; ++w) {
    ASSERT_NE(Phys_EntityObjGet(w, n), 0u) << "world " << w;
    EXPECT_EQ(Phys_GetEntitySlot(w, n)->kind, uint32_t(PHYS_ENTITY_MODEL)) << "world " << w;
  }
  EXPECT_EQ(Phys_EntityObjGet(PHYS_ID_MODEL_FIRST, n), 0u);

  // While it slides its proxies carry its speed; slid and stopped, they
  // stand where the crate stands, still.
  float slideSpeed = 0.0f;
  for (int32_t frame = 0; frame < 40; ++frame) {
    ASSERT_NO_FATAL_FAILURE(runFrame());
    SV_WaitServer();
    Phys_WaitForWorkerCmds();
    float v[3];
    Phys_ObjGetLinearVelocity(PHYS_ID_CLIENT_ENTS, Phys_EntityObjGet(PHYS_ID_CLIENT_ENTS, n), v);
    slideSpeed = std::max(slideSpeed, v[0]);
  }
  EXPECT_NEAR(slideSpeed, CRATE_SLIDE * 1000.0f / float(CRATE_SLIDE_MS), 0.01f);
  SV_WaitServer();
  Phys_WaitForWorkerCmds();
  ASSERT_NEAR(CG_GetEntity(n)->lerpOrigin[0], CRATE_AT[0], 1e-3f) << "the crate has arrived";
  for (PhysWorldId w = 0; w < CG_PHYS_PROXY_WORLD_COUNT; ++w) {
    const PhysObjHandle h = Phys_EntityObjGet(w, n);
    float at[3], v[3];
    Phys_ObjGetPosition(w, h, at);
    Phys_ObjGetLinearVelocity(w, h, v);
    EXPECT_EQ(v[0], 0.0f) << "world " << w;
    EXPECT_NEAR(at[0], CRATE_AT[0], 0.01f) << "world " << w;
  }

  // A box dropped above the crate in the effects world comes to rest on
  // its top.
  const PhysWorldId world = PHYS_ID_EFFECTS;
  static PhysPreset preset{};
  preset.type = 3;
  preset.mass = 5.0f;
  preset.friction = 0.5f;
  preset.contents = MASK_PHYSICS;
  preset.bulletForceScale = 1.0f;
  const float dropAt[3] = {CRATE_AT[0], CRATE_AT[1], CRATE_TOP + 60.0f};
  const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const PhysObjHandle box = Phys_ObjCreate(world, dropAt, identity, nullptr, &preset);
  ASSERT_NE(box, 0u);
  const PhysBounds shape = {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 8.0f}};
  Phys_ObjAddBox(world, box, &shape, false);
  int32_t t = Phys_GetCurTime(world);
  for (int32_t i = 0; i < 120; ++i) Phys_RunToTimeNow(world, t += 17);
  float p[3];
  Phys_ObjGetPosition(world, box, p);
  EXPECT_NEAR(p[2], CRATE_TOP + 8.0f, 2.0f) << "resting on the crate, not on the floor at 8";
  Phys_ObjDestroy(world, box);

  // Gone from the server: gone from the client's tree with its proxies.
  ASSERT_NO_FATAL_FAILURE(freeAndWaitForUnlink(mover, n));
  Phys_WaitForWorkerCmds();
  for (PhysWorldId w = 0; w < PHYS_ID_SERVER; ++w) EXPECT_EQ(Phys_EntityObjGet(w, n), 0u) << "world " << w;
  Com_SafeClientDObjFree(n);
}

TEST(ClientWorldStartup, TheViewTraceMeetsTheServersFloorAndLinkedMoversAreTracedAndGetProxies) {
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
      mover->pos.trBase[i] = MOVER_AT[i];
    }
    mover->pos.trType = TR_STATIONARY;
    G_LinkEntity(mover);
    const int32_t n = mover->number;
    ASSERT_TRUE(runUntilLinked(n, true)) << "the mover reaches the client's tree";
    SV_WaitServer();
    EXPECT_TRUE(CG_EntityHasCollision(0, n));
    // A box mover gives the physics no shape: no proxies.
    for (PhysWorldId w = 0; w < PHYS_ID_SERVER; ++w) EXPECT_EQ(Phys_EntityObjGet(w, n), 0u) << "world " << w;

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
    ASSERT_NO_FATAL_FAILURE(freeAndWaitForUnlink(mover, n));

    ASSERT_NO_FATAL_FAILURE(checkModelMoverProxies());
  });
}

}  // namespace

