// AI turret use: who may take a turret, the manning at the state's start,
// the gunner that forgets an enemy after 10 s, pain that retargets the gun
// once and makes the gunner leave the second time, a gunner that dies on
// the gun keeping its weapon, a turret without its tags left at once, the
// gun's own script for the gunner and the stop of the map without one; the
// yaw child a gun's yaw picks, the glide onto the pose and the sweep a prop
// narrows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "actor_test_env.h"
#include "bgame/bg_weapon_defs.h"
#include "support/expect_error.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_turret.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/g_scr_load.h"
#include "game/g_sentry.h"
#include "game/g_turret.h"

namespace {

// The level's script sets as the loader would leave them: the turret
// weapon's entry names the gunner's script.
AnimScriptSet g_sets;
const AnimScriptSet* setsOf(int32_t) { return &g_sets; }
constexpr uint32_t GUNNER_SCRIPT = 77;

class ActorTurretTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    g_sets = AnimScriptSet{};
    Actor_SetAnimScriptSetSource(setsOf);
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
    g_sets.turrets[BG_GetWeaponIndex(turret_->weapon)].main = GUNNER_SCRIPT;
    enemyEnt_ = spawn(20, 600.0f, 0.0f, 0.0f);
    enemy_ = sentientFor(enemyEnt_, TEAM_ALLIES);
    enemyEnt_->sentient = enemy_;
  }
  void TearDown() override {
    Actor_SetAnimScriptSetSource(nullptr);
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

TEST_F(ActorTurretTest, TheGunnerRunsTheGunsScriptAndAGunWithoutOneStopsTheMap) {
  man();
  AIState_TurretThink(gunner_);
  const AnimScriptRecord* script = Actor_GetTurretScript(BG_GetWeaponIndex(turret_->weapon));
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->main, GUNNER_SCRIPT);
  EXPECT_EQ(gunner_->script, script) << "the gun's own script drives the gunner";
  Actor_ClearTurret(gunner_);

  g_sets.turrets[BG_GetWeaponIndex(turret_->weapon)].main = 0;
  man();
  std::string text;
  EXPECT_EQ(ExpectComError([&] { AIState_TurretThink(gunner_); }, &text), ERR_DROP);
  EXPECT_EQ(text.rfind("no script specified for weapon info '", 0), 0u) << text;
  EXPECT_NE(text.find("' being used by AI"), std::string::npos) << text;
  // Before any level's scripts are loaded no weapon has one either.
  Actor_SetAnimScriptSetSource([](int32_t) -> const AnimScriptSet* { return nullptr; });
  EXPECT_EQ(Actor_GetTurretScript(BG_GetWeaponIndex(turret_->weapon)), nullptr);
}

// The gun's yaw over the yaw children of one height level: 5 children 10
// degrees apart, the middle one (2) straight ahead.
TEST(TurretPose, TheGunsYawPicksAndBlendsItsYawChildren) {
  struct Case {
    float yaw;
    uint32_t child;
    float frac;
  };
  const Case cases[] = {
      {20.0f, 4, 0.0f},   // at the edge: the last child alone
      {15.0f, 3, 0.5f},   // between the last two: evenly
      {35.0f, 4, 0.0f},   // beyond the edge: clamped to it
      {0.0f, 2, 0.0f},    // straight ahead
      {-12.5f, 0, 0.75f}, // the other side
      {-40.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    uint32_t child = 99;
    float frac = -1.0f;
    Turret_PickYawChild(c.yaw, 10.0f, 5, &child, &frac);
    EXPECT_EQ(child, c.child) << c.yaw;
    EXPECT_FLOAT_EQ(frac, c.frac) << c.yaw;
  }
  uint32_t child = 99;
  float frac = -1.0f;
  Turret_PickYawChild(30.0f, 0.0f, 3, &child, &frac);
  EXPECT_EQ(child, 1u) << "a weapon without a step: the middle child";
  EXPECT_FLOAT_EQ(frac, 0.0f);
}

// A gunner 40 units from its pose: within 3 of it from the first update on,
// while the offset left is worked off 3 units an update.
TEST(TurretPose, AGunner40UnitsOffGlidesOntoThePose) {
  TurretInfo info{};
  const float pose[3] = {100.0f, 50.0f, 0.0f};
  const float start[3] = {124.0f, 82.0f, 0.0f};  // 40 units off
  for (int k = 0; k < 3; ++k) info.positionOffset[k] = start[k] - pose[k];
  info.angleOffset[1] = 60.0f;
  for (int32_t update = 1; update <= 15; ++update) {
    float target[3] = {pose[0], pose[1], pose[2]};
    float angles[3] = {0.0f, 90.0f, 0.0f};
    Turret_GlideToPose(&info, target, angles);
    const float off = std::hypot(target[0] - pose[0], target[1] - pose[1]);
    EXPECT_LE(off, 3.0f + 1e-4f) << "update " << update;
    const float left = std::hypot(info.positionOffset[0], info.positionOffset[1]);
    EXPECT_NEAR(left, std::fmax(0.0f, 40.0f - 3.0f * static_cast<float>(update)), 1e-3f) << "update " << update;
    if (update == 1) {
      EXPECT_NEAR(off, 3.0f, 1e-4f) << "the first step toward where it stood";
      EXPECT_GT(target[0], pose[0]);
      EXPECT_NEAR(angles[1], 117.0f, 1e-3f) << "turned by at most 27 degrees";
      EXPECT_NEAR(info.angleOffset[1], 33.0f, 1e-3f);
    }
  }
  EXPECT_FLOAT_EQ(info.positionOffset[0], 0.0f);
  EXPECT_FLOAT_EQ(info.angleOffset[1], 0.0f);
}

// A prop at the edge of the sweep the gun points into: that edge comes in a
// degree an update until it reaches straight ahead and the gunner is
// blocked; the other edge stays.
TEST(TurretPose, APropInTheWayNarrowsThatEdgeOfTheSweepADegreeAnUpdate) {
  for (const float yaw : {30.0f, -30.0f}) {
    TurretInfo info{};
    info.yawLimits[0] = -3.0f;
    info.yawLimits[1] = 3.0f;
    const int side = yaw < 0.0f ? 0 : 1;
    EXPECT_FALSE(Turret_NarrowSweep(&info, yaw)) << yaw;
    EXPECT_FLOAT_EQ(info.yawLimits[side], side ? 2.0f : -2.0f) << yaw;
    EXPECT_FALSE(Turret_NarrowSweep(&info, yaw)) << yaw;
    EXPECT_FLOAT_EQ(info.yawLimits[side], side ? 1.0f : -1.0f) << yaw;
    EXPECT_TRUE(Turret_NarrowSweep(&info, yaw)) << yaw << ": the edge reached straight ahead";
    EXPECT_FLOAT_EQ(info.yawLimits[side], 0.0f) << yaw;
    EXPECT_FLOAT_EQ(info.yawLimits[1 - side], side ? -3.0f : 3.0f) << yaw << ": the other edge stays";
  }
}

}  // namespace
