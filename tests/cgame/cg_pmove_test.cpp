// The client game's side of player movement: its entities, its traces
// through the same world, its handler row and the prediction's record.
#include "cgame/cg_public.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bgame/bg_events.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_snapshot.h"
#include "bgame_test_env.h"
#include "game/g_pmove.h"
#include "movement_course.h"

namespace {

// Checks the client's movement code on a built map: its traces, its handler row, the prediction's
// setup and the ride on a moving platform. The fixture makes client entity 40 the platform and
// builds the solid list that client traces search. Tests then change that shared entity, and some
// changes take effect only after the list is built again. Server entities are added in one test
// alone, to compare both sides' traces over the same world.
constexpr float PLATFORM_Y = MOVEMENT_LANE_SPACING * static_cast<float>(LANE_PLATFORM);

class ClientMovementTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    // The course adds its geometry to the builder and returns the platform's model and placement,
    // so it has to run before the map is installed and before the entity is filled from it.
    course = MovementCourse_Add(&map);
    map.install();
    cent = CG_GetEntity(40);
    cent->inUse = 1;
    // The platform carries the actor type although it has a brush model; the type lookup, the
    // handler record and the slam test all count on that.
    cent->currentState.eType = ET_ACTOR;
    // The same bit is the mask the traces below pass, so clearing it is enough to make the
    // platform passable.
    cent->contents = 1;
    cent->collisionModel = course.platformModel;
    std::memcpy(cent->lerpOrigin, course.platformOrigin, sizeof(cent->lerpOrigin));
    std::memcpy(cent->box.midPoint, course.platformMidPoint, sizeof(cent->box.midPoint));
    std::memcpy(cent->box.halfSize, course.platformHalfSize, sizeof(cent->box.halfSize));
    // The list takes in entities as they are at this moment, so entity 40 must be marked in use
    // first.
    CG_BuildSolidList();
  }
  void TearDown() override {
    CM_Shutdown();
    BgameTest::TearDown();
  }
  TestMapBuilder map;
  MovementCourse course{};
  ClientEntity* cent = nullptr;
};

TEST_F(ClientMovementTest, ClientTracesAnswerWhatTheServersAnswerForTheSameEntities) {
  GameEntity* platform = G_InitEntity(40);
  platform->contents = 1;
  platform->solid = SOLID_BRUSHMODEL;
  platform->collisionModel = course.platformModel;
  // The server's platform is placed from the client's interpolated origin, so both sides hold it
  // at exactly the same spot.
  std::memcpy(platform->currentOrigin, cent->lerpOrigin, sizeof(platform->currentOrigin));
  platform->box = cent->box;
  G_LinkEntity(platform);
  // An actor standing in the wall lane, a box on both sides.
  const bounds actorBox = {{0.0f, 0.0f, 36.0f}, {16.0f, 16.0f, 36.0f}};
  const float actorAt[3] = {60.0f, 512.0f, 0.0f};
  GameEntity* actor = G_InitEntity(41);
  actor->eType = ET_ACTOR;
  actor->contents = 1;
  actor->box = actorBox;
  std::memcpy(actor->currentOrigin, actorAt, sizeof(actorAt));
  G_LinkEntity(actor);
  ClientEntity* clientActor = CG_GetEntity(41);
  clientActor->inUse = 1;
  clientActor->currentState.eType = ET_ACTOR;
  clientActor->contents = 1;
  clientActor->box = actorBox;
  std::memcpy(clientActor->lerpOrigin, actorAt, sizeof(actorAt));
  // Entity 41 was filled after the fixture built the list, so without a second build the client's
  // last trace would miss the actor.
  CG_BuildSolidList();
  const bounds shape = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};
  // In order: down onto the platform, down onto the floor of lane 0, along the wall lane into the
  // wall, and into the actor. The actor's box spans x 44 to 76 and the capsule's radius is 15, so
  // the third trace, starting at x 100, is clear of the actor, and the fourth meets it at about x
  // 29.
  const float starts[][3] = {{0, PLATFORM_Y, 40}, {0, 0, 40}, {100, 512, 10}, {0, 512, 1}};
  const float ends[][3] = {{60, PLATFORM_Y, -40}, {0, 0, -40}, {200, 512, 10}, {120, 520, 1}};
  const uint16_t hits[] = {40, static_cast<uint16_t>(ENTITYNUM_WORLD), static_cast<uint16_t>(ENTITYNUM_WORLD), 41};
  for (size_t i = 0; i < 4; ++i) {
    TraceResult server, client;
    G_TraceCapsuleEx(&server, starts[i], ends[i], &shape, 0, 1, nullptr);
    CG_TraceCapsuleEx(&client, starts[i], ends[i], &shape, 0, 1, nullptr);
    // The whole struct is compared, so the two traces must agree on every member and not just on
    // fraction and hit.
    EXPECT_EQ(std::memcmp(&server, &client, sizeof(TraceResult)), 0) << i;
    // Two misses would also compare equal; this makes sure that each trace really hits something.
    EXPECT_LT(server.fraction, 1.0f) << i;
    EXPECT_EQ(Trace_GetEntityHitId(&server), hits[i]) << i;
  }
}

TEST_F(ClientMovementTest, TheLineTraceAndTheEntityType) {
  const float start[3] = {0, PLATFORM_Y, 40}, end[3] = {0, start[1], -40};
  TraceResult r;
  CG_TraceLine(&r, start, end, static_cast<int32_t>(ENTITYNUM_NONE), 1);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 40);
  // The line falls 80 units, from 40 to -40, so half of it puts the platform's top near z 0.
  EXPECT_NEAR(r.fraction, 0.5f, 0.01f);
  const bounds point{};
  CG_Trace(&r, start, end, &point, 40, 1);
  EXPECT_EQ(r.fraction, 1.0f) << "the skipped entity; no floor in this lane";
  EXPECT_EQ(CG_GetEntityType(0, 40), ET_ACTOR);
  EXPECT_EQ(CG_GetEntityType(0, 41), 0);
  // Valid entity numbers run from 0 to MAX_GENTITIES - 1; one step outside at either end gives
  // null.
  EXPECT_EQ(CG_GetEntity(-1), nullptr);
  EXPECT_EQ(CG_GetEntity(static_cast<int32_t>(MAX_GENTITIES)), nullptr);
}

TEST_F(ClientMovementTest, TracesSeeTheSolidListAsLastBuilt) {
  const float start[3] = {0, PLATFORM_Y, 40}, end[3] = {0, PLATFORM_Y, -40};
  TraceResult r;
  // The list is left as it was, so the miss shows that a trace reads the contents from the entity
  // itself each time.
  cent->contents = 0;
  CG_TraceLine(&r, start, end, static_cast<int32_t>(ENTITYNUM_NONE), 1);
  EXPECT_EQ(r.fraction, 1.0f) << "on the list, but no longer solid";
  cent->contents = 1;
  cent->inUse = 0;
  CG_BuildSolidList();
  // The entity is in use again before the trace, but the list was built while it was not. Being on
  // the list is settled at build time and does not follow the flag.
  cent->inUse = 1;
  CG_TraceLine(&r, start, end, static_cast<int32_t>(ENTITYNUM_NONE), 1);
  EXPECT_EQ(r.fraction, 1.0f) << "not on the list";
  CG_BuildSolidList();
  CG_TraceLine(&r, start, end, static_cast<int32_t>(ENTITYNUM_NONE), 1);
  EXPECT_LT(r.fraction, 1.0f);
}

TEST_F(ClientMovementTest, TheClientRowGivesTheInterpolatedPlacement) {
  EXPECT_EQ(BG_GetPmoveHandler(PMOVE_HANDLER_CLIENT), CG_GetPmoveHandler()) << "installed by the client's start";
  cent->lerpAngles[1] = 12.0f;
  float origin[3], angles[3];
  EXPECT_TRUE(BG_HandlerEntityOrigin(PMOVE_HANDLER_CLIENT, 40, origin));
  EXPECT_EQ(origin[1], cent->lerpOrigin[1]);
  EXPECT_TRUE(BG_HandlerEntityAngles(PMOVE_HANDLER_CLIENT, 40, angles));
  EXPECT_EQ(angles[1], 12.0f);
  EXPECT_EQ(BG_HandlerEntityRecord(PMOVE_HANDLER_CLIENT, 40), &cent->currentState);
  // The record is read as raw bytes here, so the entity type has to stay the first byte of the
  // state.
  EXPECT_EQ(*static_cast<const uint8_t*>(BG_HandlerEntityRecord(PMOVE_HANDLER_CLIENT, 40)), ET_ACTOR);
  // Entity 40 has the actor type, so the refusal comes from the client's row and not from the kind
  // of entity.
  EXPECT_FALSE(BG_GetActorAimTagPos(PMOVE_HANDLER_CLIENT, 40, origin));
}

TEST_F(ClientMovementTest, ASlamHitOnAnActorQueuesTheLandingOnce) {
  PlayerState ps;
  const float origin[3] = {};
  BgTest_InitPlayer(&ps, origin);
  Pmove pm;
  BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_CLIENT);
  ps.highJumpFlags = 0x10;
  TraceResult hit{};
  hit.hitType = TRACE_HITTYPE_ENTITY;
  hit.hitId = 40;
  const PmoveHandler* row = CG_GetPmoveHandler();
  EXPECT_EQ(row->traceHit(&pm, &hit, origin, origin), PMOVE_HIT_HANDLE);
  // After this call the very same hit changes its answer from handled to passed through.
  row->setPassable(0, 40, 0);
  EXPECT_EQ(row->traceHit(&pm, &hit, origin, origin), PMOVE_HIT_PASS_THROUGH);
  // Two hits were reported but one event is queued. The flags went from 0x10 to 0x30, so bit 0x20
  // was added.
  EXPECT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_SLAM_LAND);
  EXPECT_EQ(ps.highJumpFlags, 0x30u);
}

TEST_F(ClientMovementTest, PredictionRecordsUseTheClientsRowAndMasks) {
  // Static, so the lambda below can write to it without a capture.
  static Pmove seen;
  BgTest_SetStage(PMSTAGE_WEAPON, [](PmoveStage, Pmove* pm, PmoveLocals*, PlayerState*) {
    // The whole record is copied, so it can be examined after CG_PredictMove has returned.
    seen = *pm;
    return false;
  });
  PlayerState ps;
  const float origin[3] = {};
  BgTest_InitPlayer(&ps, origin);
  UserCmd cmd{}, old{};
  cmd.serverTime = 16;
  old.buttons = BUTTON_ATTACK;
  // 777 is an arbitrary number, easy to recognise when it turns up as the step time.
  CG_PredictMove(&ps, &cmd, &old, 777);
  EXPECT_EQ(seen.handler, PMOVE_HANDLER_CLIENT);
  EXPECT_EQ(seen.tracemask, PM_PLAYER_TRACE_MASK);
  EXPECT_EQ(seen.stepTime, 777);
  EXPECT_EQ(seen.lastBumpEntity, ENTITYNUM_NONE);
  EXPECT_EQ(seen.oldcmd.buttons, BUTTON_ATTACK);
  ps.pmType = PM_DEAD;
  cmd.serverTime = 32;
  CG_PredictMove(&ps, &cmd, &old, 777);
  // A dead player gets a mask of his own, with some bits taken out again, so comparing against
  // PM_DEAD_TRACE_MASK alone would not do.
  EXPECT_EQ(seen.tracemask, PM_DEAD_TRACE_MASK & ~PM_DEAD_TRACE_MASK_REMOVED);
}

TEST_F(ClientMovementTest, APlayerStandingOnTheMovingPlatformRidesIt) {
  // The platform moves 100 units a second along x; the snapshots are
  // 1000 and 1500 ms.
  static ServerSnapshot prev, next;
  prev.serverTime = 1000;
  next.serverTime = 1500;
  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->prevSnap = &prev;
  cgs->snap = &next;
  cent->currentState.eType = CG_ET_SCRIPTMOVER;
  cent->currentState.pos = {};
  cent->currentState.pos.trType = TR_LINEAR;
  // The motion starts at the earlier snapshot's time: at 1000 ms the platform is at its base, and
  // at 1500 ms it is 100 * 0.5 = 50 units further along x.
  cent->currentState.pos.trTime = 1000;
  std::memcpy(cent->currentState.pos.trBase, course.platformOrigin, sizeof(float) * 3);
  cent->currentState.pos.trDelta[0] = 100.0f;
  cent->currentState.apos = {};
  // Both states of the entity get the same trajectory, so it makes no difference which of them a
  // position is worked out from.
  CG_GetTransitionState(40)->nextState = cent->currentState;
  const float top = course.platformOrigin[2] + course.platformMidPoint[2] + course.platformHalfSize[2];
  // The player stands over the middle of the platform, a quarter unit above its top, so 50 units
  // of travel are the platform's doing alone.
  const float base[3] = {course.platformOrigin[0] + course.platformMidPoint[0],
                         course.platformOrigin[1] + course.platformMidPoint[1], top + 0.25f};
  PlayerState ps;
  BgTest_InitPlayer(&ps, base);
  ps.groundEntityNum = 40;
  float position[3], change[3], turn[3];
  // The platform's pose is noted before the call, because a pose left at another time would
  // mislead every later trace against it.
  const float placed[3] = {cent->lerpOrigin[0], cent->lerpOrigin[1], cent->lerpOrigin[2]};
  CG_GetEntityPositionAtTime(base, 40, 1000, 1500, position, change, turn, 0, &ps);
  EXPECT_NEAR(change[0], 50.0f, 0.01f);
  EXPECT_NEAR(position[0], base[0] + 50.0f, 0.01f);
  EXPECT_NEAR(position[2], base[2], 0.25f) << "it stays on top";
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(cent->lerpOrigin[i], placed[i]) << "the platform's pose is put back";
  // Linked to something, the player is not carried.
  ps.pmType = 1;
  CG_GetEntityPositionAtTime(base, 40, 1000, 1500, position, change, turn, 0, &ps);
  EXPECT_EQ(change[0], 0.0f);
  // The client state outlives this test, so it must not go on pointing at these two snapshots.
  cgs->prevSnap = cgs->snap = nullptr;
}

}  // namespace
