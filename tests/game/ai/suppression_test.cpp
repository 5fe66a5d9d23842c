// Suppression records: an enemy's bullets raise the meter and, at a corner
// cover node facing the shooter, record the corner's plane; teammates'
// bullets record the line of fire; records expire by their kind's limit and
// with the last enemy one comes "suppression_end".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_test_env.h"
#include "game/ai/actor.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_query.h"
#include "game/g_standin.h"

namespace {

// An actor record in no state and without path: what the suppression code
// reads of it.
Actor* fakeActor() {
  static Actor record{};
  return &record;
}

std::vector<std::string> notifiesOf(uint32_t entnum) {
  std::vector<std::string> out;
  for (const GameNotifyRecord& r : Scr_StandInNotifies())
    if (r.entityNum == entnum) out.push_back(r.name);
  return out;
}

class SuppressionTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    PathGraphBuilder b;
    // A Cover Left corner at the origin facing +x, and a plain node.
    b.AddNode(NODE_COVER_LEFT, 0, 0, 0, 0);
    b.AddNode(NODE_PATH, 0, 500, 0);
    b.LinkBoth(0, 1);
    install(b);
    G_SetTime(1000);
    self = sentientFor(spawn(1, 0, 0, 0), TEAM_AXIS);
    self->actor = fakeActor();
    enemy = sentientFor(spawn(2, 500, 0, 0), TEAM_ALLIES);
    G_StandInReset();
  }
  // A bullet from the shooter's side along -x past the actor.
  void shot(Sentient* shooter) {
    const float start[3] = {500, 0, 40}, end[3] = {-500, 0, 40}, closest[3] = {0, 0, 40};
    Actor_OnBulletPass(self, shooter, start, end, closest);
  }
  Sentient* self = nullptr;
  Sentient* enemy = nullptr;
};

TEST_F(SuppressionTest, AnEnemyBulletAtACornerRecordsItsPlane) {
  Sentient_ClaimNode(self, node(0));
  G_StandInReset();
  shot(enemy);
  const ActorSuppression& sup = *Actor_GetSuppression(self);
  EXPECT_FLOAT_EQ(sup.suppressionmeter, 0.15f);
  EXPECT_EQ(sup.suppressionstarttime, 1000);
  EXPECT_EQ(sup.suppressors[0].time, 1000);
  EXPECT_EQ(sup.suppressors[0].shooter, enemy);
  // Cover Left facing +x: the plane's normal (-f.y, f.x) = (0, 1), 32 out.
  EXPECT_FLOAT_EQ(sup.suppressors[0].normal[1], 1.0f);
  EXPECT_FLOAT_EQ(sup.suppressors[0].dist, 32.0f);
  EXPECT_EQ(notifiesOf(1), (std::vector<std::string>{"bulletwhizby", "suppression"}));
  EXPECT_TRUE(Actor_IsSuppressed(self));
  EXPECT_TRUE(Actor_IsSuppressionWaiting(self));
  PathPlanes planes{};
  EXPECT_EQ(Actor_BuildPathPlanes(self, &planes), 1);
  EXPECT_TRUE(Path_NodeIsDangerous(node(0), TEAM_AXIS)) << "the corner is marked for the team";
}

TEST_F(SuppressionTest, AwayFromACornerOnlyTheMeterRises) {
  self->ent->currentOrigin[1] = 500;  // at the plain node
  shot(enemy);
  shot(enemy);
  const ActorSuppression& sup = *Actor_GetSuppression(self);
  EXPECT_FLOAT_EQ(sup.suppressionmeter, 0.3f);
  EXPECT_EQ(sup.suppressors[0].time, 0);
  EXPECT_EQ(notifiesOf(1), (std::vector<std::string>{"bulletwhizby", "bulletwhizby"}));
  for (int i = 0; i < 31; ++i) Actor_UpdateSuppression(self);
  EXPECT_FLOAT_EQ(sup.suppressionmeter, 0.0f);
}

TEST_F(SuppressionTest, IgnoringSuppressionGivesTwoWhizbysAndNoSuppression) {
  Sentient_ClaimNode(self, node(0));
  Actor_GetSuppression(self)->ignoresuppression = 1;
  G_StandInReset();
  shot(enemy);
  EXPECT_EQ(notifiesOf(1), (std::vector<std::string>{"bulletwhizby", "bulletwhizby"}));
  EXPECT_EQ(Actor_GetSuppression(self)->suppressionstarttime, 0);
  PathPlanes planes{};
  EXPECT_EQ(Actor_BuildPathPlanes(self, &planes), 0);
}

TEST_F(SuppressionTest, SuppressionEndsAfterItsDurationOrWithTheShooter) {
  Sentient_ClaimNode(self, node(0));
  shot(enemy);
  G_SetTime(5999);
  Actor_UpdateSuppression(self);
  EXPECT_TRUE(Actor_HasSuppressor(self));
  G_StandInReset();
  G_SetTime(6000);
  Actor_UpdateSuppression(self);
  EXPECT_FALSE(Actor_HasSuppressor(self));
  EXPECT_EQ(notifiesOf(1), (std::vector<std::string>{"suppression_end"}));
  // The shooter's death clears its records at once.
  shot(enemy);
  EXPECT_TRUE(Actor_HasSuppressor(self));
  Sentient_SetDead(enemy);
  EXPECT_FALSE(Actor_HasSuppressor(self));
}

TEST_F(SuppressionTest, FriendlyFireBlocksAndTheirSlots) {
  Sentient* mate = sentientFor(spawn(3, 60, 0, 0), TEAM_AXIS);
  mate->actor = fakeActor();
  const float start[3] = {60, -50, 40}, end[3] = {60, 500, 40}, closest[3] = {60, 0, 40};
  Actor_OnBulletPass(self, mate, start, end, closest);
  EXPECT_TRUE(Actor_HasFriendlyFireBlock(self));
  PathPlanes planes{};
  ASSERT_EQ(Actor_GetFriendlyFirePlanes(self, &planes), 1);
  // The actor lies on the allowed side of the line of fire.
  EXPECT_LE(planes.normals[0][0] * 0 + planes.normals[0][1] * 0, planes.dists[0]);
  EXPECT_FALSE(Actor_IsSuppressed(self)) << "a teammate does not suppress";
  // Moves across the line of fire (or ending within 30 of it) are refused.
  const float here[3] = {0, 0, 0};
  const float across[3] = {100, 0, 0}, near[3] = {40, 0, 0}, along[3] = {0, 100, 0}, shortOf[3] = {20, 0, 0};
  EXPECT_TRUE(Actor_CrossesFriendlyFire(self, here, across));
  EXPECT_TRUE(Actor_CrossesFriendlyFire(self, here, near));
  EXPECT_FALSE(Actor_CrossesFriendlyFire(self, here, along));
  EXPECT_FALSE(Actor_CrossesFriendlyFire(self, here, shortOf));
  // A walking teammate blocks nothing; one too far neither.
  Actor_ResetSuppression(self);
  Actor_GetSuppression(mate)->moveMode = 2;
  Actor_OnBulletPass(self, mate, start, end, closest);
  EXPECT_FALSE(Actor_HasFriendlyFireBlock(self));
  Actor_GetSuppression(mate)->moveMode = 0;
  mate->ent->currentOrigin[0] = 300;
  Actor_OnBulletPass(self, mate, start, end, closest);
  EXPECT_FALSE(Actor_HasFriendlyFireBlock(self));
  // The block lasts "ai_friendlyFireBlockDuration".
  mate->ent->currentOrigin[0] = 60;
  Actor_OnBulletPass(self, mate, start, end, closest);
  G_SetTime(2999);
  Actor_UpdateSuppression(self);
  EXPECT_TRUE(Actor_HasFriendlyFireBlock(self));
  G_SetTime(3000);
  Actor_UpdateSuppression(self);
  EXPECT_FALSE(Actor_HasFriendlyFireBlock(self));
}

TEST_F(SuppressionTest, FourFriendlyBlocksGiveWayToAnEnemyAtTheOldest) {
  Sentient_ClaimNode(self, node(0));
  std::vector<Sentient*> mates;
  for (uint32_t i = 0; i < 4; ++i) {
    G_SetTime(1000 + int32_t(i) * 10);
    GameEntity* e = spawn(10 + i, 60, 0, 0);
    Sentient* m = sentientFor(e, TEAM_AXIS);  // not an actor: the player
    const float start[3] = {60, -50, 40}, end[3] = {60, 500, 40}, closest[3] = {60, 0, 40};
    Actor_OnBulletPass(self, m, start, end, closest);
    mates.push_back(m);
  }
  const ActorSuppression& sup = *Actor_GetSuppression(self);
  for (const Suppressor& s : sup.suppressors) EXPECT_EQ(s.kind, SUPPRESSOR_FRIENDLY);
  G_SetTime(1100);
  shot(enemy);
  int32_t enemies = 0;
  for (const Suppressor& s : sup.suppressors) enemies += s.kind == SUPPRESSOR_ENEMY;
  EXPECT_EQ(enemies, 1);
  EXPECT_EQ(sup.suppressors[0].shooter, enemy) << "the oldest friendly record";
}

}  // namespace
