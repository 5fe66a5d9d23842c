// Team movement over a corridor of path nodes on a floor: head-on walkers
// settle by entity number, a stopped actor waits a second for a standing
// teammate and then dodges, an actor that may not dodge hears
// "path_need_dodge", "ai_noDodge" keeps detours out, blockers beyond the
// 80-unit window are ignored, and teammates ahead slow the actor only when
// near and slower.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "actor_test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_team_move.h"
#include "game/g_sentry.h"

namespace {

// Puts actors by hand on a straight line of nine path nodes and asks the team movement code for
// its decision directly, without running game frames. Each test builds its actors with walker,
// calls Actor_CheckPathBlockers, and reads both the returned decision and what the call left in
// the actor's path and TeamMoveState. Time moves only when a test sets the clock, so a wait can be
// checked to the millisecond. Spawn order matters, because entity numbers settle who yields; tests
// that depend on it assert the order first.
class TeamMoveTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    PathGraphBuilder b;
    // Nodes 0 to 8 stand at x = -400, -300 and so on up to 400; node 3, for example, is at -100.
    // Neighbours are linked both ways, so paths can run east or west.
    for (int32_t i = 0; i <= 8; ++i) b.AddNode(NODE_PATH, -400.0f + 100.0f * static_cast<float>(i), 0, 0);
    for (uint32_t i = 0; i < 8; ++i) b.LinkBoth(i, i + 1);
    install(b);
    installMap();
    Actor_RegisterTeamMoveDvars();
    Dvar_SetBoolByName("ai_noDodge", false);
    G_StandInReset();
  }
  void TearDown() override {
    // A test may end with the dvar on, as the second case of the no-dodge test does, so it is
    // turned off while the engine is still up.
    Dvar_SetBoolByName("ai_noDodge", false);
    ActorTest::TearDown();
  }
  // An axis actor at (x, 0, z) with a path toward (goalX, 0, 0), moving
  // along it at `speed` (0: standing) in the movement mode given.
  Actor* walker(float x, float goalX, float speed, uint8_t moveMode, float z = 0.0f) {
    const float origin[3] = {x, 0.0f, z};
    Actor* a = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, origin);
    EXPECT_NE(a, nullptr);
    Actor_ResetTeamMove(a);
    ActorMotion& m = a->motion;
    std::memcpy(m.boxMid, a->ent->box.midPoint, sizeof(m.boxMid));
    std::memcpy(m.boxHalf, a->ent->box.halfSize, sizeof(m.boxHalf));
    m.up[2] = 1.0f;
    a->interval = 80.0f;
    a->walkdist = 256.0f;
    a->walkdistfacingmotion = 64.0f;
    ActorGoal& g = a->scriptGoal;
    g.pos[0] = goalX;
    g.pos[1] = 0.0f;
    g.pos[2] = 0.0f;
    Actor_SetGoalRadius(&g, 16.0f);
    Actor_SetGoalHeight(a, &g, 80.0f);
    // A goal equal to the start makes a standing teammate: it gets no path and only serves as an
    // obstacle.
    if (goalX != x) {
      Actor_UpdateGoalPath(a);
      EXPECT_TRUE(Path_Exists(&a->path));
      // No think runs here to carry the actor along its path, so the flag is put on by hand.
      a->path.flags |= PATH_LOOKAHEAD_EVER_PASSED;
    }
    const float sign = goalX >= x ? 1.0f : -1.0f;
    m.velocity[0] = sign * speed;
    // The delta is the displacement of one 50 ms frame, a twentieth of the speed: 190 a second
    // gives 9.5.
    m.prevanimdelta[0] = sign * speed / 20.0f;
    a->movemode = moveMode;
    a->animMode = ACTOR_ANIMMODE_NORMAL;
    return a;
  }
  int32_t notifies(const Actor* a, const char* name) {
    const auto all = Scr_StandInNotifies();
    return static_cast<int32_t>(std::count_if(all.begin(), all.end(), [&](const GameNotifyRecord& r) {
      return r.entityNum == a->ent->number && r.name == name;
    }));
  }
  void advance(int32_t ms) { G_SetTime(G_GetTime() + ms); }
};

TEST_F(TeamMoveTest, HeadOnTheSmallerEntityNumberKeepsGoing) {
  Actor* low = walker(-30.0f, 400.0f, 190.0f, ACTOR_MOVEMODE_RUN);
  Actor* high = walker(30.0f, -400.0f, 190.0f, ACTOR_MOVEMODE_RUN);
  ASSERT_LT(low->ent->number, high->ent->number);
  EXPECT_EQ(Actor_CheckPathBlockers(low, true, true, true), TEAM_MOVE_GO);
  EXPECT_EQ(low->path.avoidEntity, static_cast<int16_t>(ENTITYNUM_NONE)) << "the other is no blocker to it";
  // The returned decision is left open; what is checked is whom the actor avoids.
  Actor_CheckPathBlockers(high, true, true, true);
  EXPECT_EQ(high->path.avoidEntity, static_cast<int16_t>(low->ent->number)) << "the smaller one blocks the other";
}

TEST_F(TeamMoveTest, AStoppedActorWaitsASecondForAStandingTeammateThenDodges) {
  Actor* a = walker(-100.0f, 400.0f, 0.0f, ACTOR_MOVEMODE_STOP);
  Actor* mate = walker(-50.0f, -50.0f, 0.0f, ACTOR_MOVEMODE_STOP);
  const int32_t start = G_GetTime();
  EXPECT_EQ(Actor_CheckPathBlockers(a, true, true, false), TEAM_MOVE_WAIT);
  TeamMoveState* st = Actor_GetTeamMoveState(a);
  // The blocker is stored as its entity number plus one, which leaves 0 to mean nobody, even
  // though 0 is itself a valid entity number.
  EXPECT_EQ(st->blockedBy, mate->ent->number + 1);
  // Despite its name, the field holds the time at which the grace ends, not the time the block
  // began.
  EXPECT_EQ(st->firstBlockedTime, start + TEAM_MOVE_BLOCKED_GRACE_MS);
  G_SetTime(start + 999);
  EXPECT_EQ(Actor_CheckPathBlockers(a, true, true, false), TEAM_MOVE_WAIT);
  EXPECT_EQ(st->blockedBy, mate->ent->number + 1);
  G_SetTime(start + 1000);
  Actor_CheckPathBlockers(a, true, true, false);
  EXPECT_EQ(st->blockedBy, 0) << "the grace is over and the teammate does not move";
  EXPECT_TRUE(a->path.insertedCount > 0 || st->dodgeLeader == a) << "a detour or a dodge of its own";
  EXPECT_EQ(a->path.avoidEntity, static_cast<int16_t>(mate->ent->number));
}

TEST_F(TeamMoveTest, NoDodgeMovesAndTheDvarKeepDetoursOut) {
  struct Case {
    const char* what;
    bool nododgemove;
    bool dvar;
    int32_t needDodge;
  };
  for (const Case c : {Case{"nododgemove", true, false, 1}, Case{"ai_noDodge", false, true, 0}}) {
    G_StandInReset();
    Dvar_SetBoolByName("ai_noDodge", c.dvar);
    Actor* a = walker(-100.0f, 400.0f, 0.0f, ACTOR_MOVEMODE_STOP);
    a->nododgemove = c.nododgemove;
    Actor* mate = walker(-50.0f, -50.0f, 0.0f, ACTOR_MOVEMODE_STOP);
    const int8_t before = a->path.insertedCount;
    // The calls fall at 0, 600, 1200 and 1800 ms, two before the one-second grace ends and two
    // after it. The notify is expected from each call, hence the factor of 4 below.
    for (int32_t i = 0; i < 4; ++i) {
      Actor_CheckPathBlockers(a, true, true, false);
      advance(600);
    }
    EXPECT_EQ(notifies(a, "path_need_dodge"), c.needDodge * 4) << c.what;
    // A negative count from before the loop may still rise to 0, but not above it.
    EXPECT_LE(a->path.insertedCount, std::max<int8_t>(before, 0)) << c.what << ": no detour";
    EXPECT_NE(Actor_GetTeamMoveState(a)->dodgeLeader, a) << c.what;
    // The next case spawns at the same places, where leftover actors would act as extra blockers.
    G_FreeEntity(a->ent);
    G_FreeEntity(mate->ent);
  }
}

TEST_F(TeamMoveTest, BlockersOutsideTheHeightWindowAreIgnored) {
  for (const float z : {79.0f, 80.0f}) {
    Actor* a = walker(-100.0f, 400.0f, 0.0f, ACTOR_MOVEMODE_STOP);
    Actor* mate = walker(-50.0f, -50.0f, 0.0f, ACTOR_MOVEMODE_STOP);
    G_SetOrigin(mate->ent, std::array<float, 3>{-50.0f, 0.0f, z}.data());
    const int32_t r = Actor_CheckPathBlockers(a, true, true, false);
    // The limit is exclusive: 79 units up still blocks, exactly 80 no longer does.
    if (z < 80.0f) {
      EXPECT_EQ(r, TEAM_MOVE_WAIT) << z;
    } else {
      EXPECT_EQ(r, TEAM_MOVE_GO) << z;
      EXPECT_EQ(Actor_GetTeamMoveState(a)->blockedBy, 0) << z;
    }
    G_FreeEntity(a->ent);
    G_FreeEntity(mate->ent);
  }
}

TEST_F(TeamMoveTest, ASlowerTeammateNearAheadMakesItWalkAFasterOneFarAheadDoesNot) {
  Actor* a = walker(-200.0f, 400.0f, 190.0f, ACTOR_MOVEMODE_RUN);
  Actor* slow = walker(-150.0f, 400.0f, 50.0f, ACTOR_MOVEMODE_WALK);
  // The actor has the smaller number, so its slowing cannot come from yielding to a larger one.
  ASSERT_GT(slow->ent->number, a->ent->number);
  EXPECT_EQ(Actor_CheckPathBlockers(a, true, true, true), TEAM_MOVE_WALK);
  EXPECT_EQ(Actor_UpdateTeamMove(a, ACTOR_MOVEMODE_RUN, true, true), ACTOR_MOVEMODE_WALK);
  G_SetOrigin(slow->ent, std::array<float, 3>{-100.0f, 0.0f, 0.0f}.data());
  slow->motion.prevanimdelta[0] = 20.0f;  // 400 a second, faster than the actor
  slow->movemode = ACTOR_MOVEMODE_RUN;
  EXPECT_EQ(Actor_CheckPathBlockers(a, true, true, true), TEAM_MOVE_GO);
  // The same request for running returned walking a moment ago, so the slowdown does not stick
  // once the teammate is out of the way.
  EXPECT_EQ(Actor_UpdateTeamMove(a, ACTOR_MOVEMODE_RUN, true, true), ACTOR_MOVEMODE_RUN);
}

}  // namespace
