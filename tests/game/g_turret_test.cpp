// The turret code's answers to the AI: aim limits, who may use a turret, and
// the resets with their notifies.
#include "game/g_turret.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bgame_test_env.h"
#include "notify_watch.h"

namespace {

// Threads on the turret that log the two notifies a release sends.
constexpr const char* TURRET_WATCHERS = R"(
func watchStateChange
  CheckArgumentCount
again:
  PushString "turretstatechange"
  PushSelf
  WaitForNotify
  PushString "turretstatechange"
  InvokeBuiltin1 1
  PopTop
  BranchBack @again

func watchDeactivate
  CheckArgumentCount
again:
  PushString "turret_deactivate"
  PushSelf
  WaitForNotify
  PushString "turret_deactivate"
  InvokeBuiltin1 1
  PopTop
  BranchBack @again
)";

// Each test gets a turret at entity 30 whose turret data is the fixture's own info, so a test
// changes info directly and the code under test reads it through turret->turret. Entity 31 is the
// actor who asks to use it.
class TurretTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    turret = G_InitEntity(30);
    turret->turret = &info;
    // Points at z 40 are level with the turret, so their pitch is 0.
    turret->currentOrigin[2] = 40.0f;
    turret->currentAngles[1] = 90.0f;  // facing +y
    info.pitchLimits[0] = -20.0f, info.pitchLimits[1] = 45.0f;
    // Unequal limits tell the two sides apart: a yaw of -45 is inside and one of +45 is outside.
    info.yawLimits[0] = -60.0f, info.yawLimits[1] = 30.0f;
    actor = G_InitEntity(31);
  }
  TurretInfo info{};
  GameEntity* turret = nullptr;
  GameEntity* actor = nullptr;
};

TEST_F(TurretTest, APointIsInReachWhenItsPitchAndYawFromTheTurretLieInTheLimits) {
  struct Case {
    float point[3];
    float pitch, yaw;
    bool reachable;
  };
  // Yaw is measured from the turret's facing (+y); positive pitch is down.
  const Case cases[] = {
      {{0.0f, 100.0f, 40.0f}, 0.0f, 0.0f, true},
      {{100.0f, 100.0f, 40.0f}, 0.0f, -45.0f, true},
      {{100.0f, 0.0f, 40.0f}, 0.0f, -90.0f, false},
      {{-100.0f, 100.0f, 40.0f}, 0.0f, 45.0f, false},
      {{0.0f, 100.0f, -60.0f}, 45.0f, 0.0f, true},   // the lowest pitch allowed
      {{0.0f, 100.0f, 140.0f}, -45.0f, 0.0f, false},  // too high
  };
  for (const Case& c : cases) {
    float aim[2];
    // The angles are checked for refused points too: (-100, 100) lies at world yaw 135, less the
    // turret's 90 gives 45, which is past 30 but still reported in aim.
    EXPECT_EQ(Turret_CanAimAtPoint(turret, c.point, aim), c.reachable) << c.point[0] << " " << c.point[2];
    EXPECT_NEAR(aim[0], c.pitch, 1e-3f);
    EXPECT_NEAR(aim[1], c.yaw, 1e-3f);
  }
  GameEntity* target = G_InitEntity(32);
  target->absMidPoint[1] = 200.0f;
  target->absMidPoint[2] = 40.0f;
  float aim[2], at[3];
  EXPECT_TRUE(Turret_CanAimAtEntity(turret, target, aim, at));
  EXPECT_EQ(at[1], 200.0f);
  turret->turret = nullptr;
  EXPECT_FALSE(Turret_CanAimAtPoint(turret, at, aim)) << "not a turret";
}

TEST_F(TurretTest, AnActorMayUseAFreeTurretOrOneItAlreadyUses) {
  EXPECT_TRUE(Turret_AcceptUser(turret, actor));
  // The owner is stored as the entity number plus one, 32 for actor 31, which leaves 0 to mean
  // nobody.
  turret->turretOwner = static_cast<uint16_t>(actor->number + 1);
  EXPECT_TRUE(Turret_AcceptUser(turret, actor));
  GameEntity* other = G_InitEntity(33);
  EXPECT_FALSE(Turret_AcceptUser(turret, other)) << "held by the first actor";
  // Clearing the owner first leaves aiUser as the one reason for the next refusal.
  turret->turretOwner = 0;
  turret->aiUser = 1;
  EXPECT_FALSE(Turret_AcceptUser(turret, other)) << "manned by an AI";
  turret->aiUser = 0;
  info.flags = TURRET_FLAG_AI_MANNED;
  EXPECT_FALSE(Turret_AcceptUser(turret, other));
}

TEST_F(TurretTest, ResetsNotifyOnlyWhenTheyChangeSomething) {
  NotifyWatch watch(TURRET_WATCHERS);
  watch.watch(30, "watchStateChange");
  watch.watch(30, "watchDeactivate");
  G_SetTime(500);
  // Automatic is the one flag set here that must survive the reset; the two target flags go
  // together with the handle.
  info.flags = TURRET_FLAG_TARGET_LOCKED | TURRET_FLAG_TARGET_VISIBLE | TURRET_FLAG_AUTOMATIC;
  info.targetHandle = 8;
  info.fireState = TURRET_FIRE_LOW;
  Turret_ResetFireState(turret);
  EXPECT_EQ(info.fireState, TURRET_FIRE_IDLE);
  EXPECT_EQ(info.fireStateTime, 500);
  EXPECT_EQ(info.targetHandle, 0u);
  EXPECT_EQ(info.flags, TURRET_FLAG_AUTOMATIC);
  // The turret is already idle, yet a repeated reset still moves the state time on to 550.
  G_SetTime(550);
  Turret_ResetFireState(turret);
  EXPECT_EQ(info.fireStateTime, 550);

  turret->aiUser = 1;
  Turret_ReleaseUser(turret);
  EXPECT_EQ(turret->aiUser, 0);
  // The second release finds aiUser already 0, so the log below holds one of each notify for the
  // four calls, deactivation first.
  Turret_ReleaseUser(turret);
  EXPECT_EQ(watch.seen(), (std::vector<std::string>{"turret_deactivate", "turretstatechange"}));
}

}  // namespace
