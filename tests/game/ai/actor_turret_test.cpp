// AI turret use: who may take a turret, the manning at the state's start,
// the gunner that forgets an enemy after 10 s, pain that retargets the gun
// once and makes the gunner leave the second time, a gunner that dies on
// the gun keeping its weapon, and a turret without its tags left at once.
#include <gtest/gtest.h>

#include "actor_test_env.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_turret.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/g_sentry.h"
#include "game/g_turret.h"

namespace {

class ActorTurretTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    installMap();
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    gunner_ = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, origin);
    ASSERT_NE(gunner_, nullptr);
    gunner_->goal.radius = 512.0f;
    gunner_->goal.height = 80.0f;
    turret_ = G_Spawn();
    const float at[3] = {40.0f, 0.0f, 0.0f};
    G_SetOrigin(turret_, at);
    ASSERT_TRUE(Turret_InitRecord(turret_, "none"));
    enemyEnt_ = spawn(20, 600.0f, 0.0f, 0.0f);
    enemy_ = sentientFor(enemyEnt_, TEAM_ALLIES);
    enemyEnt_->sentient = enemy_;
  }
  void TearDown() override {
    if (turret_ && turret_->inUse) G_FreeEntity(turret_);
    ActorTest::TearDown();
  }
  void man() {
    ASSERT_TRUE(Actor_SetTurret(gunner_, turret_));
    ASSERT_TRUE(AIState_TurretStart(gunner_, AI_STATE_TURRET));
  }
  Actor* gunner_ = nullptr;
  GameEntity* turret_ = nullptr;
  GameEntity* enemyEnt_ = nullptr;
  Sentient* enemy_ = nullptr;
};

TEST_F(ActorTurretTest, ATurretIsTakenAndMannedOnlyByOneActor) {
  ASSERT_TRUE(Actor_SetTurret(gunner_, turret_));
  EXPECT_TRUE(turret_->flags & TURRET_ENTITY_FLAG_GIVEN);
  EXPECT_FALSE(Actor_IsUsingTurret(gunner_)) << "manned from the state's start";
  ASSERT_TRUE(AIState_TurretStart(gunner_, AI_STATE_TURRET));
  EXPECT_TRUE(Actor_IsUsingTurret(gunner_));
  EXPECT_EQ(turret_->aiUser, 1);
  EXPECT_TRUE(turret_->turret->flags & TURRET_FLAG_AI_MANNED);
  const float other[3] = {-100.0f, 0.0f, 0.0f};
  Actor* second = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, other);
  EXPECT_FALSE(Actor_SetTurret(second, turret_));
  EXPECT_EQ(second->turret, nullptr);
  Actor_ClearTurret(gunner_);
  EXPECT_EQ(gunner_->turret, nullptr);
  EXPECT_EQ(turret_->aiUser, 0);
  EXPECT_EQ(turret_->turretOwner, 0);
  EXPECT_TRUE(Actor_SetTurret(second, turret_));
}

TEST_F(ActorTurretTest, AnEnemyUnheardOfForTenSecondsClearsTheEnemyGoal) {
  struct Case {
    int32_t age;
    uint8_t flag;
  };
  for (const Case c : {Case{9999, 1}, Case{10001, 0}}) {
    man();
    Sentient_SetEnemy(gunner_->sentient, enemyEnt_, false);
    SentientInfo* info = Actor_GetSentientInfo(gunner_->sentient, enemy_);
    info->knownTime = G_GetTime() - c.age;
    gunner_->goalFlag = 1;
    gunner_->keepclaimednode = 1;
    AIState_TurretThink(gunner_);
    EXPECT_EQ(gunner_->goalFlag, c.flag) << c.age;
    Actor_ClearTurret(gunner_);
  }
}

TEST_F(ActorTurretTest, ShotOnceTheGunRetargetsShotTwiceTheGunnerLeaves) {
  man();
  AIState_TurretPain(gunner_, enemyEnt_, 10, nullptr, 0, nullptr, 0);
  EXPECT_TRUE(turret_->turret->flags & TURRET_FLAG_RETARGETED);
  EXPECT_EQ(turret_->turret->retargetHandle, Sentient_Slot(enemy_) + 1);
  EXPECT_TRUE(Actor_IsUsingTurret(gunner_));
  AIState_TurretPain(gunner_, enemyEnt_, 10, nullptr, 0, nullptr, 0);
  EXPECT_EQ(gunner_->turret, nullptr);
  EXPECT_EQ(turret_->aiUser, 0);
  // A teammate's hit changes nothing; nor does one with pain kept off.
  man();
  GameEntity* mateEnt = spawn(21, -300.0f, 0.0f, 0.0f);
  mateEnt->sentient = sentientFor(mateEnt, TEAM_AXIS);
  AIState_TurretPain(gunner_, mateEnt, 10, nullptr, 0, nullptr, 0);
  EXPECT_FALSE(turret_->turret->flags & TURRET_FLAG_RETARGETED);
  turret_->turret->flags |= TURRET_FLAG_PAIN_KEEPS_TARGET;
  AIState_TurretPain(gunner_, enemyEnt_, 10, nullptr, 0, nullptr, 0);
  EXPECT_FALSE(turret_->turret->flags & TURRET_FLAG_RETARGETED);
}

TEST_F(ActorTurretTest, AGunnerDyingOnTheGunKeepsItsWeapon) {
  for (const int32_t next : {AI_STATE_DEATH, AI_STATE_EXPOSED}) {
    man();
    gunner_->dropweapon = 1;
    AIState_TurretFinish(gunner_, next);
    EXPECT_FALSE(Actor_IsUsingTurret(gunner_)) << next;
    EXPECT_EQ(gunner_->dropweapon, next == AI_STATE_DEATH ? 0 : 1) << next;
    Actor_ClearTurret(gunner_);
  }
}

TEST_F(ActorTurretTest, ATurretWithoutItsTagsIsLeftAtOnce) {
  man();
  EXPECT_EQ(Actor_UpdateTurretPose(gunner_), TURRET_POSE_NO_TAG_WEAPON);
  EXPECT_EQ(AIState_TurretThink(gunner_), 1);
  EXPECT_EQ(gunner_->turret, nullptr);
  EXPECT_EQ(turret_->aiUser, 0);
}

}  // namespace
