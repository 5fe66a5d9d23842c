// The server game's side of player movement: the capsule trace through the
// collision world and the game entities, the entries of the server's
// handler row, and the slam's hit report.
#include "game/g_pmove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame_test_env.h"
#include "movement_course.h"
#include "notify_watch.h"
#include "script/scr_program.h"
#include "sound/frontend/snd_movement.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// Script threads that wait on entities for a notify and log its name each
// time it comes: the game's notifies reach the scripts through the VM.
constexpr const char* NOTIFY_WATCHERS = R"(
func watchSlam
  CheckArgumentCount
again:
  PushString "ground_slam"
  PushSelf
  WaitForNotify
  PushString "ground_slam"
  InvokeBuiltin1 1
  PopTop
  BranchBack @again

func watchSlamHit
  CheckArgumentCount
again:
  PushString "ground_slam_hit_player"
  PushSelf
  WaitForNotify
  PushString "ground_slam_hit_player"
  InvokeBuiltin1 1
  PopTop
  BranchBack @again
)";


class ServerMovementTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    // The course adds its geometry to the builder and returns the platform's model and placement,
    // so it comes before the map is installed and before the entity is filled in.
    course = MovementCourse_Add(&map);
    map.install();
    platform = G_InitEntity(40);
    platform->contents = CONTENTS_SOLID;
    platform->solid = SOLID_BRUSHMODEL;
    platform->collisionModel = course.platformModel;
    std::memcpy(platform->currentOrigin, course.platformOrigin, sizeof(platform->currentOrigin));
    std::memcpy(platform->box.midPoint, course.platformMidPoint, sizeof(platform->box.midPoint));
    std::memcpy(platform->box.halfSize, course.platformHalfSize, sizeof(platform->box.halfSize));
    G_LinkEntity(platform);
    player = G_InitEntity(0);
    // The type matters to the traces: entities made passable are skipped only when the passing
    // entity is a player.
    player->eType = ET_PLAYER;
  }
  void TearDown() override {
    CM_Shutdown();
    BgameTest::TearDown();
  }

  // A standing player's capsule traced down onto the platform from above.
  TraceResult traceOntoPlatform(int32_t pass, uint32_t mask) {
    // The path is 80 units long and passes z = 0 halfway, so a stop on the platform's top gives a
    // fraction of 40 / 80 = 0.5.
    const float start[3] = {course.platformOrigin[0], course.platformOrigin[1], 40.0f};
    const float end[3] = {course.platformOrigin[0], course.platformOrigin[1], -40.0f};
    TraceResult r;
    G_TraceCapsuleEx(&r, start, end, &shape, pass, mask, nullptr);
    return r;
  }

  TestMapBuilder map;
  MovementCourse course{};
  GameEntity* platform = nullptr;
  GameEntity* player = nullptr;
  // Mid point 35 and half height 35 put the capsule's bottom at the traced point and its top 70
  // above it, so trace starts and ends are positions of the feet.
  const bounds shape = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};
};

TEST_F(ServerMovementTest, TracesHitTheWorldAndTheSolidEntities) {
  TraceResult r = traceOntoPlatform(0, 1);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 40);
  EXPECT_EQ(r.hitType, TRACE_HITTYPE_ENTITY);
  EXPECT_NEAR(r.fraction, 40.0f / 80.0f, 0.01f);
  EXPECT_NEAR(r.normal[2], 1.0f, 1e-5f);

  // The same drop at the map's origin, away from the platform, has to report the world and not
  // entity 40.
  const float start[3] = {0.0f, 0.0f, 40.0f}, end[3] = {0.0f, 0.0f, -40.0f};
  G_TraceCapsuleEx(&r, start, end, &shape, 0, 1, nullptr);
  EXPECT_EQ(Trace_GetEntityHitId(&r), ENTITYNUM_WORLD) << "the floor lane";
}

TEST_F(ServerMovementTest, EntitiesWithoutAModelAreTracedAsTheCapsuleOfTheirBox) {
  GameEntity* actor = G_InitEntity(41);
  actor->eType = ET_ACTOR;
  // This contents bit is also in the mask of the traces below; without it the actor would be
  // filtered out before its shape counted.
  actor->contents = 0x2000000;
  actor->box = {{0.0f, 0.0f, 36.0f}, {16.0f, 16.0f, 36.0f}};
  actor->currentOrigin[0] = 60.0f;
  G_LinkEntity(actor);
  // The feet travel at z = 1, just clear of the floor, since the mask also contains the bit that
  // the world's floor answers to.
  const float start[3] = {0.0f, 0.0f, 1.0f}, end[3] = {120.0f, 0.0f, 1.0f};
  TraceResult r;
  G_TraceCapsuleEx(&r, start, end, &shape, 0, 0x2000001, nullptr);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 41);
  EXPECT_EQ(r.contents, 0x2000000u);
  // The capsules touch when their centres are 16 + 15 = 31 apart, so the player stops at x = 29
  // and the fraction is 29 / 120, about 0.24.
  EXPECT_NEAR(r.fraction, (60.0f - 16.0f - 15.0f) / 120.0f, 0.01f) << "the two capsules' radii";
  G_TraceCapsuleEx(&r, start, end, &shape, 41, 0x2000001, nullptr);
  EXPECT_EQ(r.fraction, 1.0f) << "the actor's own trace";
  actor->box = {};
  G_LinkEntity(actor);
  G_TraceCapsuleEx(&r, start, end, &shape, 0, 0x2000001, nullptr);
  EXPECT_EQ(r.fraction, 1.0f) << "no box, no capsule";
}

TEST_F(ServerMovementTest, TheTraceSkipsThePassEntityAndEntitiesOutsideTheMask) {
  struct Case {
    const char* name;
    int32_t pass;
    uint32_t mask;
    uint32_t contents;
    uint32_t model;
    uint8_t inUse;
    bool hits;
  };
  // Each later row differs from the first in one value. A miss can be told by a fraction of 1
  // because nothing else in the course stops this trace below the platform.
  const Case cases[] = {
      {"solid", 0, 1, 1, 1, 1, true},
      {"the pass entity", 40, 1, 1, 1, 1, false},
      {"contents outside the mask", 0, 2, 1, 1, 1, false},
      {"no collision model: the capsule of its box", 0, 1, 1, 0, 1, true},
      {"not in use", 0, 1, 1, 1, 0, false},
  };
  // Every field a case depends on is written again on each pass, so the order of the rows does not
  // matter.
  for (const Case& c : cases) {
    platform->contents = c.contents;
    platform->collisionModel = c.model ? course.platformModel : 0;
    // The solid kind changes together with the model: without a model the entity is traced by its
    // box, and the platform's box still stops the fall.
    platform->solid = c.model ? SOLID_BRUSHMODEL : SOLID_BOX;
    platform->inUse = c.inUse;
    G_LinkEntity(platform);
    const TraceResult r = traceOntoPlatform(c.pass, c.mask);
    EXPECT_EQ(r.fraction < 1.0f, c.hits) << c.name;
  }
}

TEST_F(ServerMovementTest, APlayersTracesPassThroughEntitiesMadePassable) {
  const PmoveHandler* row = G_GetPmoveHandler();
  // The last argument reads as "solid": 0 lets player 0 pass through entity 40, and 1 further down
  // makes it block again.
  row->setPassable(0, 40, 0);
  EXPECT_EQ(traceOntoPlatform(0, 1).fraction, 1.0f) << "for a player's trace";
  // The pass number stays 0 and the passable mark stays set; only the type changes, which shows
  // that the mark counts for players alone.
  player->eType = 0;
  EXPECT_LT(traceOntoPlatform(0, 1).fraction, 1.0f) << "not for another entity's";
  player->eType = ET_PLAYER;
  row->setPassable(0, 40, 1);
  EXPECT_LT(traceOntoPlatform(0, 1).fraction, 1.0f);
}

TEST_F(ServerMovementTest, TheRowAnswersWithTheEntitiesCurrentPlacement) {
  const PmoveHandler* row = BG_GetPmoveHandler(PMOVE_HANDLER_SERVER);
  EXPECT_EQ(row, G_GetPmoveHandler()) << "installed by the game's start";
  // Set without linking again, so the answer below has to come from the entity's present angles
  // and not from a copy taken at link time.
  platform->currentAngles[1] = 45.0f;
  float origin[3], angles[3];
  uint32_t model = 0;
  bounds box{};
  ASSERT_TRUE(row->entityInfo(40, &model, origin, angles, &box));
  EXPECT_EQ(model, course.platformModel);
  EXPECT_EQ(origin[1], course.platformOrigin[1]);
  EXPECT_EQ(angles[1], 45.0f);
  EXPECT_EQ(box.halfSize[0], 64.0f);
  EXPECT_TRUE(BG_HandlerEntityOrigin(PMOVE_HANDLER_SERVER, 40, origin));
  EXPECT_TRUE(BG_HandlerEntityAngles(PMOVE_HANDLER_SERVER, 40, angles));
  EXPECT_EQ(BG_HandlerEntityRecord(PMOVE_HANDLER_SERVER, 40), platform);
  // Numbers without a live entity are refused, not read: 41 was never set up in this test, while
  // 5000 and -1 are no entity numbers at all.
  EXPECT_FALSE(row->entityInfo(41, &model, origin, angles, &box)) << "not in use";
  EXPECT_FALSE(BG_HandlerEntityOrigin(PMOVE_HANDLER_SERVER, 5000, origin));
  EXPECT_EQ(BG_HandlerEntityRecord(PMOVE_HANDLER_SERVER, -1), nullptr);

  // The actor type gets the call past any question of type, leaving the absent DObj as the reason
  // for the refusal.
  platform->eType = ET_ACTOR;
  EXPECT_FALSE(BG_GetActorAimTagPos(PMOVE_HANDLER_SERVER, 40, origin)) << "no DObj, no tags";
}

TEST_F(ServerMovementTest, ASlamReportsItsFirstHitOnAPlayerOrActor) {
  GameEntity* actor = G_InitEntity(41);
  actor->eType = ET_ACTOR;
  NotifyWatch watch(NOTIFY_WATCHERS);
  watch.watch(0, "watchSlam");
  watch.watch(41, "watchSlamHit");
  watch.watch(41, "watchSlam");  // the slam's own notify goes to the slammer only
  PlayerState ps;
  const float origin[3] = {};
  BgTest_InitPlayer(&ps, origin);
  Pmove pm;
  BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
  TraceResult hit{};
  hit.hitType = TRACE_HITTYPE_ENTITY;
  hit.hitId = 41;
  const PmoveHandler* row = G_GetPmoveHandler();

  EXPECT_EQ(row->traceHit(&pm, &hit, origin, origin), PMOVE_HIT_HANDLE) << "not slamming";
  EXPECT_EQ(ps.eventSequence, 0);

  // The first hit adds 0x20 to the slam bit 0x10, giving 0x30. That added bit marks the slam as
  // reported and holds back a second event and notify.
  ps.highJumpFlags = 0x10;  // slamming
  EXPECT_EQ(row->traceHit(&pm, &hit, origin, origin), PMOVE_HIT_HANDLE);
  EXPECT_EQ(ps.highJumpFlags, 0x30u);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_SLAM_LAND);
  EXPECT_EQ(ps.events[0].parm, 7u);
  // Entity 0 heard "ground_slam", entity 41 "ground_slam_hit_player".
  EXPECT_EQ(watch.seen(), (std::vector<std::string>{"ground_slam", "ground_slam_hit_player"}));

  // Now that entity 41 is passable to player 0 the same hit tells the move to go through it, and
  // with the flags still at 0x30 nothing more is reported.
  row->setPassable(0, 41, 0);
  EXPECT_EQ(row->traceHit(&pm, &hit, origin, origin), PMOVE_HIT_PASS_THROUGH);
  EXPECT_EQ(ps.eventSequence, 1) << "once per slam";
  EXPECT_EQ(watch.seen().size(), 2u);

  hit.hitId = 40;  // the platform is neither a player nor an actor
  // Back to a slam that has not reported yet; otherwise the missing event could be put down to the
  // earlier hit and not to the platform's type.
  ps.highJumpFlags = 0x10;
  EXPECT_EQ(row->traceHit(&pm, &hit, origin, origin), PMOVE_HIT_HANDLE);
  EXPECT_EQ(ps.eventSequence, 1);
}

TEST_F(ServerMovementTest, APlayerMoveUsesItsClipMaskAndKeepsTheCommand) {
  GameClient client{};
  player->client = &client;
  player->clipmask = PM_PLAYER_TRACE_MASK;
  const float spot[3] = {0.0f, 0.0f, 0.0f};
  BgTest_InitPlayer(&client.ps, spot);
  client.ps.commandTime = 100;
  // Static, so that the stage's lambda, which captures nothing, can write them.
  static uint32_t seenMask;
  static uint8_t seenHandler;
  // Replaces the weapon stage with a probe that notes which mask and handler the move was set up
  // with.
  BgTest_SetStage(PMSTAGE_WEAPON, [](PmoveStage, Pmove* pm, PmoveLocals*, PlayerState*) {
    seenMask = pm->tracemask;
    seenHandler = pm->handler;
    return false;
  });
  UserCmd cmd{};
  cmd.serverTime = 150;
  cmd.buttons = BUTTON_JUMP;
  G_PlayerMove(player, &cmd);
  EXPECT_EQ(client.ps.commandTime, 150);
  EXPECT_EQ(seenMask, PM_PLAYER_TRACE_MASK);
  EXPECT_EQ(seenHandler, PMOVE_HANDLER_SERVER);
  EXPECT_EQ(client.lastCmd.buttons, BUTTON_JUMP);
  client.ps.pmType = PM_DEAD;
  // The time moves on past the 150 the first move reached, so there are another 50 ms to move. The
  // clip mask is unchanged, so the different mask seen comes from the dead state.
  cmd.serverTime = 200;
  G_PlayerMove(player, &cmd);
  EXPECT_EQ(seenMask, PM_DEAD_TRACE_MASK & ~PM_DEAD_TRACE_MASK_REMOVED);
}

// The move's pending movement sound goes to "foley" with the foot player
// movement keeps (flipped at each step), then nothing is pending.
TEST_F(ServerMovementTest, FoleyCarriesTheFootOfTheMove) {
  GameClient client{};
  player->client = &client;
  player->clipmask = PM_PLAYER_TRACE_MASK;
  const float spot[3] = {0.0f, 0.0f, 0.0f};
  BgTest_InitPlayer(&client.ps, spot);
  client.ps.commandTime = 100;
  static std::vector<int32_t> ints;
  static int32_t notices;
  // The lists are static and would keep their entries if the test were repeated in one process.
  ints.clear();
  notices = 0;
  // The hooks are shared by the whole process, so the ones in place are kept here and put back
  // after the moves.
  const SndFoleyHooks saved = SND_GetFoleyHooks();
  static const SndFoleyHooks recording{[](int32_t v) { ints.push_back(v); }, [](const char*) {},
                                       [](int32_t, const char*, int32_t) { ++notices; },
                                       [](int32_t) -> const char* { return "metal"; }};
  SND_SetFoleyHooks(&recording);
  // A step of the move: the stage stands in for the footstep code.
  BgTest_SetStage(PMSTAGE_WEAPON, [](PmoveStage, Pmove*, PmoveLocals*, PlayerState* ps) {
    ps->movementSoundEvent = EV_FOOTSTEP_WALK;
    ps->movementSoundSurface = 4;
    // The foot flips inside the move, before the sound is sent, so a start at 0 gives 1, 0, 1 over
    // the three moves.
    ps->scuffFoot ^= 1u;
    return false;
  });
  UserCmd cmd{};
  for (int32_t move = 0; move < 3; ++move) {
    cmd.serverTime = 150 + 50 * move;
    G_PlayerMove(player, &cmd);
    // The pending event has to be gone after each move, or the next one could sound it again.
    EXPECT_EQ(client.ps.movementSoundEvent, 0u) << move;
  }
  SND_SetFoleyHooks(&saved);
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(ints, (std::vector<int32_t>{1, 0, 1})) << "the foot of each step";
}

TEST_F(ServerMovementTest, GlassBreaksUnderASlamHighJumpPowerSlideOrDodge) {
  struct Case {
    const char* name;
    uint32_t highJumpFlags;
    uint8_t slideFlags;
    uint32_t dodgeFlags;
    bool breaks;
  };
  // The near misses matter as much as the hits: slide flag 0x40 alone is an ordinary slide and
  // leaves the glass whole, while 0x80 breaks it.
  const Case cases[] = {
      {"walking", 0, 0, 0, false},        {"slamming", 0x10, 0, 0, true},
      {"high-jumping", 0x2, 0, 0, true},  {"power-sliding", 0, 0x80, 0, true},
      {"sliding", 0, 0x40, 0, false},     {"dodging", 0, 0, 0x1, true},
  };
  PlayerState ps;
  const float origin[3] = {};
  Pmove pm;
  TraceResult glass{};
  glass.hitType = TRACE_HITTYPE_GLASS;
  // A glass hit id is the piece number plus one, so 6 is reported as piece 5.
  glass.hitId = 6;  // piece 5
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the breaks recorded for the case before, so that the count below belongs to this case
    // alone.
    G_StandInReset();
    BgTest_InitPlayer(&ps, origin);
    BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
    ps.highJumpFlags = c.highJumpFlags;
    ps.slideFlags = c.slideFlags;
    ps.dodgeFlags = c.dodgeFlags;
    EXPECT_EQ(G_GetPmoveHandler()->traceHit(&pm, &glass, origin, origin), PMOVE_HIT_HANDLE);
    const std::vector<GlassBreakRecord> breaks = G_StandInGlassBreaks();
    // Stops the test on a wrong count, so the first record is not read from an empty list.
    ASSERT_EQ(breaks.size(), c.breaks ? 1u : 0u);
    if (c.breaks) {
      EXPECT_EQ(breaks[0].pieceId, 5);
      EXPECT_EQ(breaks[0].breakerNum, 0);
    }
  }
}

TEST_F(ServerMovementTest, ADodgingPlayerThatRunsIntoAGlassPaneBreaksIt) {
  GameClient client{};
  player->client = &client;
  player->clipmask = PM_PLAYER_TRACE_MASK;
  float spot[3];
  MovementCourse_Spot(LANE_GLASS, spot);
  spot[0] = 100.0f;
  spot[2] = 0.125f;
  BgTest_InitPlayer(&client.ps, spot);
  client.ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  client.ps.commandTime = 1000;
  client.ps.dodgeFlags = 0x3;  // allowed, dodging
  // Later than the command's time of 1050, so the dodge still runs for the whole move.
  client.ps.dodgeEndTime = 1300;
  // At 400 units a second, 50 ms carry the player about 20 units, from x = 100 to about 120 with
  // nothing in the way. The start has to stay this close to the pane for a single move to reach
  // it.
  client.ps.velocity[0] = 400.0f;
  UserCmd cmd{};
  cmd.serverTime = 1050;
  cmd.forwardMove = 127;
  G_PlayerMove(player, &cmd);
  // Here the break comes out of a real trace inside the move, not from a hit result filled in by
  // hand as in the test above.
  const std::vector<GlassBreakRecord> breaks = G_StandInGlassBreaks();
  ASSERT_FALSE(breaks.empty());
  EXPECT_EQ(breaks[0].pieceId, 0);
  EXPECT_EQ(breaks[0].breakerNum, 0);
  EXPECT_LT(client.ps.origin[0], MOVEMENT_FEATURE_X) << "the pane stays solid to this move";
}

TEST_F(ServerMovementTest, TheLevelTime) {
  G_SetTime(1234);
  EXPECT_EQ(G_GetTime(), 1234);
}

}  // namespace
