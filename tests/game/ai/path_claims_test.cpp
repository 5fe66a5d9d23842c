// Path node claims: holding a node after leaving it, displacing an actor
// (its team kept off for 3 s), players keeping their claims, the shareable
// node rule, overlap nodes held together, and danger times.
#include <gtest/gtest.h>

#include "ai_test_env.h"
#include "game/ai/actor.h"
#include "game/ai/ai_geom.h"
#include "game/ai/path_claims.h"
#include "game/g_standin.h"

namespace {

// An actor record standing still: the claim code asks whether there is one
// and whether it is walking.
Actor* fakeActor() {
  // One zero-filled record is shared by all the actors of these tests and is never freed. A test
  // that needs a certain movemode must use a record of its own, or it would change every other
  // actor too.
  static Actor* record = new Actor();
  return record;
}

class PathClaimsTest : public AiTest {
 protected:
  // Nodes 0 and 2 lie on the same spot and overlap, node 3 is linked to 0, and node 1 stands apart
  // at x = 200. The clock starts at 1000, and the times expected in the tests are counted from
  // there.
  void SetUp() override {
    AiTest::SetUp();
    PathGraphBuilder b;
    b.AddNode(NODE_COVER_STAND, 0, 0, 0);    // 0
    b.AddNode(NODE_COVER_STAND, 200, 0, 0);  // 1
    b.AddNode(NODE_COVER_STAND, 0, 0, 0);    // 2: overlaps 0
    b.AddNode(NODE_PATH, 0, 100, 0);         // 3: linked to 0
    b.Overlap(0, 2);
    b.LinkBoth(0, 3);
    install(b);
    G_SetTime(1000);
  }
  Sentient* actor(uint32_t num, int32_t team, float x, float y = 0) {
    Sentient* s = sentientFor(spawn(num, x, y, 0), team);
    s->actor = fakeActor();
    return s;
  }
};

TEST_F(PathClaimsTest, ANodeLeftForAnotherStaysHeldFiveSeconds) {
  Sentient* a = actor(1, TEAM_AXIS, 0);
  Sentient* b = actor(2, TEAM_AXIS, 300);
  Sentient_ClaimNode(a, node(0));
  EXPECT_EQ(a->node, node(0));
  EXPECT_EQ(node(0)->freeTime, PATH_HELD_INDEFINITELY);
  EXPECT_EQ(Path_GetNodeClaimant(node(0), 0), a);
  // The overlap node is held with it.
  EXPECT_EQ(node(2)->freeTime, PATH_HELD_INDEFINITELY);
  EXPECT_EQ(Path_GetNodeClaimant(node(2), 1), a);
  EXPECT_FALSE(Path_NodeAvailableTo(node(2), b));

  // Claiming another node lets go of the first, which stays held for 5000 ms: 1000 + 5000 = 6000.
  // The overlap node gets the same time, and 6001 is past it.
  Sentient_ClaimNode(a, node(1));
  EXPECT_EQ(a->prevnode, node(0));
  EXPECT_EQ(node(0)->freeTime, 6000);
  EXPECT_EQ(node(2)->freeTime, 6000);
  EXPECT_FALSE(Path_NodeAvailableTo(node(0), b));
  G_SetTime(6001);
  EXPECT_TRUE(Path_NodeAvailableTo(node(0), b));
  EXPECT_FALSE(Scr_StandInNotifies().empty());
  EXPECT_EQ(Scr_StandInNotifies().back().name, "node_relinquished");
}

TEST_F(PathClaimsTest, ADisplacedActorsTeamIsKeptOffForThreeSeconds) {
  Sentient* holder = actor(1, TEAM_AXIS, 0);
  Sentient* taker = actor(2, TEAM_ALLIES, 50);
  Sentient* mate = actor(3, TEAM_AXIS, 60);
  Sentient_ClaimNode(holder, node(0));
  Sentient_ClaimNode(taker, node(0));
  EXPECT_EQ(holder->node, nullptr);
  EXPECT_EQ(taker->node, node(0));
  // The taker gives the node up so that no claim stands in the way. What still keeps the teammate
  // off is the team's block alone, which runs to 1000 + 3000 = 4000 and is over at 4001.
  Path_ReleaseNode(taker, 0);
  EXPECT_FALSE(Path_NodeAvailableTo(node(0), mate)) << "the displaced team";
  EXPECT_TRUE(Path_NodeAvailableTo(node(0), taker));
  G_SetTime(4001);
  EXPECT_TRUE(Path_NodeAvailableTo(node(0), mate));
}

TEST_F(PathClaimsTest, APlayerKeepsItsClaim) {
  GameEntity* p = spawn(0, 0, 0, 0);
  // The client is what makes the entity a player here. The claim made first survives, and the
  // actor that asks later is left without a node, the reverse of what happens between two actors.
  GameClient client{};
  p->client = &client;
  Sentient* player = sentientFor(p, TEAM_ALLIES, SENTIENT_PLAYER);
  Sentient* a = actor(2, TEAM_AXIS, 50);
  Sentient_ClaimNode(player, node(0));
  Sentient_ClaimNode(a, node(0));
  EXPECT_EQ(player->node, node(0));
  EXPECT_EQ(a->node, nullptr);
}

TEST_F(PathClaimsTest, AShareableNodeGoesToAClearlyCloserTeammate) {
  node(1)->spawnflags |= PNF_SHAREABLE;
  // The teammate stands 16 from the node (squared 256), too far to take the
  // node over by standing on it: only the sharing rule can give it.
  struct Case {
    const char* what;
    float holderDist;
    int32_t holderTeam;
    bool shared;
  };
  // The distances are compared squared, and the holder must be more than 225 beyond the teammate's
  // 256, which is 481. At 30 away the holder has 900 and shares; at 20 he has 400 and does not. At
  // 14 his 196 is below even the plain minimum of 225. The last case is far enough but on another
  // team.
  for (const Case c : {Case{"holder 30 away", 30, TEAM_AXIS, true}, Case{"holder 14 away", 14, TEAM_AXIS, false},
                       Case{"holder 20 away: not 225 farther", 20, TEAM_AXIS, false},
                       Case{"another team", 30, TEAM_ALLIES, false}}) {
    // Sentients and claims are reset for each case, so a holder from the case before cannot affect
    // the result.
    Sentient_InitGame();
    Path_ResetDynamicState();
    Sentient* holder = actor(1, c.holderTeam, 200 + c.holderDist);
    Sentient* mate = actor(2, TEAM_AXIS, 200 - 16);
    Path_ClaimNodeDirect(node(1), holder);
    EXPECT_EQ(Path_NodeAvailableTo(node(1), mate), c.shared) << c.what;
    EXPECT_EQ(Path_CanShareClaim(node(1), mate), c.shared) << c.what;
  }
  // A teammate 10 from the node and a holder 20 away: 400 is at least 225
  // and above 100 + 225.
  Sentient_InitGame();
  Path_ResetDynamicState();
  Sentient* holder = actor(1, TEAM_AXIS, 220);
  Sentient* mate = actor(2, TEAM_AXIS, 190);
  Path_ClaimNodeDirect(node(1), holder);
  EXPECT_TRUE(Path_CanShareClaim(node(1), mate));
}

TEST_F(PathClaimsTest, BlockingANodeForATeamReleasesThatTeamsClaim) {
  Sentient* a = actor(1, TEAM_AXIS, 0);
  Sentient_ClaimNode(a, node(1));
  // The block runs to 1000 + 2000 = 3000 in the axis entry. It works against the team's own holder
  // too, who loses the node at once, while the allies may still use it.
  Path_BlockNodeForTeam(node(1), TEAM_AXIS, 2000);
  EXPECT_EQ(a->node, nullptr);
  EXPECT_EQ(node(1)->teamBlockTimes[0], 3000);
  EXPECT_FALSE(Path_NodeAvailableTo(node(1), a));
  Sentient* b = actor(2, TEAM_ALLIES, 0);
  EXPECT_TRUE(Path_NodeAvailableTo(node(1), b));
  // Teams above 3 use the third entry.
  Path_BlockNodeForTeam(node(1), 5, 100);
  EXPECT_EQ(node(1)->teamBlockTimes[2], 1100);
}

TEST_F(PathClaimsTest, DangerTwiceWithin15SecondsLasts60) {
  Path_MarkNodeDangerous(node(0), TEAM_AXIS);
  EXPECT_EQ(node(0)->dangerTimes[0], 16000);
  EXPECT_EQ(node(3)->dangerTimes[0], 16000) << "its linked node";
  EXPECT_TRUE(Path_NodeIsDangerous(node(0), TEAM_AXIS));
  EXPECT_FALSE(Path_NodeIsDangerous(node(0), TEAM_ALLIES));
  EXPECT_FALSE(Path_NodeIsDangerousLong(node(0), TEAM_AXIS));
  // At 5000 the first mark, 1000 + 15000 = 16000, is still running. The second mark therefore
  // lasts 60 seconds and ends at 5000 + 60000 = 65000, on the linked node as well.
  G_SetTime(5000);
  Path_MarkNodeDangerous(node(0), TEAM_AXIS);
  EXPECT_EQ(node(0)->dangerTimes[0], 65000);
  EXPECT_EQ(node(3)->dangerTimes[0], 65000);
  EXPECT_TRUE(Path_NodeIsDangerousLong(node(0), TEAM_AXIS));
  // Use by a team sets the plain 15 seconds, 5000 + 15000 = 20000, in the allied entry and also
  // reaches the overlap node.
  Path_MarkNodeUsedByTeam(node(0), TEAM_ALLIES);
  EXPECT_EQ(node(0)->dangerTimes[1], 20000);
  EXPECT_EQ(node(2)->dangerTimes[1], 20000) << "its overlap node";
}

TEST_F(PathClaimsTest, AFreedSentientGivesUpItsNode) {
  Sentient* a = actor(1, TEAM_AXIS, 0);
  Sentient_ClaimNode(a, node(1));
  // Freeing the entity clears the claim and leaves the free time at 0, so the node is not held on
  // for five seconds as it is when an actor moves to another one.
  AI_EntityFreed(a->ent);
  EXPECT_EQ(Path_GetNodeClaimant(node(1), 0), nullptr);
  EXPECT_EQ(node(1)->freeTime, 0);
}

TEST_F(PathClaimsTest, PointsNearEachOtherAndNearNodes) {
  struct Case {
    float p[3];
    bool within2, within30, nearNode0;
  };
  const float origin[3] = {0, 0, 0};
  // The cases sit on the limits. The two wider checks treat height apart from the flat distance:
  // 80 up still counts and 81 does not. Flat, 15 is near the node and 16 is not, while exactly 30
  // is still within 30. The narrow check takes 2 but not (2, 1), which is about 2.24 away.
  for (const Case& c : {Case{{2, 0, 0}, true, true, true}, Case{{2, 1, 0}, false, true, true},
                        Case{{15, 0, 80}, false, true, true}, Case{{15, 0, 81}, false, false, false},
                        Case{{16, 0, 0}, false, true, false}, Case{{30, 0, -80}, false, true, false}}) {
    EXPECT_EQ(AI_PointsWithin2(c.p, origin), c.within2) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    EXPECT_EQ(AI_PointsWithin30(c.p, origin), c.within30) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    EXPECT_EQ(Actor_PointNearNode(c.p, node(0)), c.nearNode0) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  }
  EXPECT_TRUE(AI_IsHumanCivilianOrMechSpecies(4));
  EXPECT_FALSE(AI_IsHumanCivilianOrMechSpecies(1));
}

TEST_F(PathClaimsTest, AnActorStandingOnAHeldNodeTakesItUnlessItIsWalking) {
  // The holder stands 60 away from node 1; the other actor stands on it.
  Sentient* holder = actor(1, TEAM_AXIS, 260);
  // A record of its own, because the test changes the movemode and the shared one must stay as it
  // is.
  Actor standing{};
  Sentient* onIt = sentientFor(spawn(2, 200, 0, 0), TEAM_AXIS);
  onIt->actor = &standing;
  Path_ClaimNodeDirect(node(1), holder);
  standing.movemode = 2;
  EXPECT_FALSE(Path_CanTakeOverHeldNode(node(1), onIt)) << "walking past";
  EXPECT_FALSE(Path_NodeAvailableTo(node(1), onIt));
  EXPECT_EQ(holder->node, node(1));
  standing.movemode = 1;
  // Asking whether the node is available is not a plain question here: when the actor may take it
  // over, the call itself makes the holder let go.
  EXPECT_TRUE(Path_NodeAvailableTo(node(1), onIt));
  EXPECT_EQ(holder->node, nullptr) << "the holder let go";
  // The record lives on this function's stack, so the sentient must not keep pointing at it when
  // the test ends.
  onIt->actor = nullptr;
}

TEST_F(PathClaimsTest, CoverNodesAheadFacingTheSameWayAreBarredToTheTeam) {
  // This graph replaces the fixture's. Every other node differs from "same" in what should spare
  // it: its facing, its missing angle flag, its holder, its distance or its type.
  PathGraphBuilder b;
  const uint16_t same = b.AddNode(NODE_COVER_STAND, 100, 0, 0, 0, PNF_FACE_ANGLE);
  const uint16_t facing = b.AddNode(NODE_COVER_STAND, 100, 40, 0, 180, PNF_FACE_ANGLE);
  const uint16_t noAngle = b.AddNode(NODE_COVER_STAND, 100, -40, 0, 0);
  const uint16_t held = b.AddNode(NODE_COVER_STAND, 120, 0, 0, 0, PNF_FACE_ANGLE);
  const uint16_t beyond = b.AddNode(NODE_COVER_STAND, 300, 0, 0, 0, PNF_FACE_ANGLE);
  const uint16_t path = b.AddNode(NODE_PATH, 100, 20, 0, 0, PNF_FACE_ANGLE);
  install(b);
  Sentient* s = actor(1, TEAM_AXIS, 0);
  Sentient* other = actor(3, TEAM_ALLIES, 500);
  Path_ClaimNodeDirect(node(held), other);
  Sentient_MarkCoverNodesAhead(s, 200);
  const int32_t until = G_GetTime() + 2500;
  struct Case {
    const char* what;
    uint16_t node;
    bool barred;
  };
  for (const Case& c : {Case{"same facing", same, true}, Case{"facing back", facing, false},
                        Case{"no angle kept", noAngle, false}, Case{"held", held, false},
                        Case{"beyond the radius", beyond, false}, Case{"not cover", path, false}}) {
    // The mark is the scan's time plus 2500, here 3500, in the entry of the scanning actor's team.
    EXPECT_EQ(node(c.node)->teamBlockTimes[0] == until, c.barred) << c.what;
    EXPECT_EQ(node(c.node)->teamBlockTimes[1], 0) << c.what << ": the other teams are not barred";
  }
  // The scan waits 2450 ms before it looks again.
  node(same)->teamBlockTimes[0] = 0;
  G_SetTime(G_GetTime() + 2449);
  Sentient_MarkCoverNodesAhead(s, 200);
  EXPECT_EQ(node(same)->teamBlockTimes[0], 0);
  G_SetTime(G_GetTime() + 1);
  Sentient_MarkCoverNodesAhead(s, 200);
  EXPECT_EQ(node(same)->teamBlockTimes[0], G_GetTime() + 2500);
}

}  // namespace
