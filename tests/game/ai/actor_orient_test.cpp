// Actor orientation: the turn rate per frame with and without the turn
// fade, the relative direction's hysteresis, look angles capped per frame,
// face point at the actor's own position, and the script record winning
// over the code record until it is released.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actor_test_env.h"
#include "core/math/math_angles.h"
#include "anim/xanim.h"
#include "game/ai/actor_orient.h"

namespace {

// Drives one spawned actor through its orientation code without running game frames: a test writes
// the actor's fields directly, calls an orientation function once per simulated frame and compares
// the angles. A mode picked with Actor_SetOrientMode lets Actor_UpdateDesiredAngles put a wanted
// yaw into an orient record, and Actor_TurnToDesired then moves the entity's own yaw towards it.
// The actor holds two such records, codeOrient and scriptOrient, and cases in a loop share it, so
// each case must reset the fields that the one before it changed. The floor and the wall have to
// be in the map before installMap, and the actor is spawned after that.
class ActorOrientTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
    // The wall spans only y -20 to 20, so a check from the origin along +x meets it at 30 units
    // while one along +y never does. The gun test needs both results from one map.
    const float wmins[3] = {30, -20, 0}, wmaxs[3] = {40, 20, 200};
    map_.addBox(wmins, wmaxs);
    installMap();
    actor_ = rig().spawn(AI_SPECIES_HUMAN, 1);
  }
  void setEntityYaw(float yaw) {
    actor_->ent->currentAngles[0] = actor_->ent->currentAngles[2] = 0.0f;
    actor_->ent->currentAngles[1] = yaw;
  }
  // A path along +x whose goal lies far ahead, and a motion history along it.
  void moveAlongX() {
    ActorPath& p = actor_->path;
    p.pointCount = 2;
    p.builtCount = 2;
    p.lookaheadDir[0] = 1.0f;
    p.lookaheadDist = 500.0f;
    p.endPos[0] = 5000.0f;
    // Every entry gets the same direction, so whatever part of the history is read, the motion has
    // yaw 0. The expected angles of the relative direction test are measured from that.
    for (auto& dir : actor_->moveHistory) {
      dir[0] = 1.0f;
      dir[1] = dir[2] = 0.0f;
    }
  }
  Actor* actor_ = nullptr;
};

TEST_F(ActorOrientTest, TheYawTurnsAtMostTheTurnRateEachFrame) {
  struct Case {
    const char* what;
    float turnrate;
    bool fade;
    float from;
    float desired;
    float frames[3];  // entity yaw after each frame
  };
  const Case cases[] = {
      {"3.6: half a turn in one frame", 3.6f, false, 0.0f, 180.0f, {180.0f, 180.0f, 180.0f}},
      {"3.6: a quarter the short way", 3.6f, false, 0.0f, 270.0f, {270.0f, 270.0f, 270.0f}},
      {"0.3: 15 degrees a frame", 0.3f, false, 0.0f, 40.0f, {15.0f, 30.0f, 40.0f}},
      {"0.3: across zero", 0.3f, false, 10.0f, 340.0f, {355.0f, 340.0f, 340.0f}},
      {"fade on: 1.8 a frame", 3.6f, true, 0.0f, 90.0f, {1.8f, 3.6f, 5.4f}},
  };
  for (const Case& c : cases) {
    actor_->turnrate = c.turnrate;
    // A fresh timer keeps a fade set by one case from slowing the next.
    actor_->turnFade = FadeTimer{};
    if (c.fade) {
      actor_->turnFade.active = 1;
      // The loop below never advances the game time, so all three frames see the fade at its very
      // start. That is why the steps stay at 1.8 instead of growing.
      actor_->turnFade.startTime = G_GetTime();
    }
    setEntityYaw(c.from);
    Actor_SetOrientMode(actor_, ACTOR_ORIENT_HOLD);
    Actor_SetOrientAngles(&actor_->codeOrient, 0.0f, c.desired, false);
    for (float expected : c.frames) {
      Actor_TurnToDesired(actor_);
      EXPECT_NEAR(actor_->ent->currentAngles[1], expected, 1e-3f) << c.what;
    }
    // The wanted angle is stored whole even while the body is still on its way: in the fade case
    // it reads 90 with the entity only at 5.4.
    EXPECT_NEAR(actor_->desiredangle, c.desired, 1e-3f) << c.what;
  }
}

// The result depends on the previous direction as well as on the angle, so that an actor near a
// boundary does not flip between facings every frame. At 45 degrees front stays front, but none
// and back both give left. A strafe gives way to front at 25 and not yet at 35.
TEST_F(ActorOrientTest, TheRelativeDirectionKeepsFrontWiderThanItTakesIt) {
  struct Case {
    const char* what;
    uint8_t previous;
    float angle;  // of the point from the motion, counter-clockwise
    uint8_t expected;
  };
  const Case cases[] = {
      {"front keeps front at 45", ACTOR_RELDIR_FRONT, 45.0f, ACTOR_RELDIR_FRONT},
      {"front drops to strafe past 50", ACTOR_RELDIR_FRONT, 55.0f, ACTOR_RELDIR_LEFT},
      {"from none, 45 is a strafe", ACTOR_RELDIR_NONE, 45.0f, ACTOR_RELDIR_LEFT},
      {"from none, 35 is front", ACTOR_RELDIR_NONE, 35.0f, ACTOR_RELDIR_FRONT},
      {"from back, 45 is a strafe", ACTOR_RELDIR_BACK, 45.0f, ACTOR_RELDIR_LEFT},
      {"a strafe needs 30 to become front", ACTOR_RELDIR_LEFT, 35.0f, ACTOR_RELDIR_LEFT},
      {"a strafe within 30 is front", ACTOR_RELDIR_LEFT, 25.0f, ACTOR_RELDIR_FRONT},
      {"right side", ACTOR_RELDIR_FRONT, -90.0f, ACTOR_RELDIR_RIGHT},
      {"back keeps back to 120", ACTOR_RELDIR_BACK, 125.0f, ACTOR_RELDIR_BACK},
      {"strafe at 135 from a strafe", ACTOR_RELDIR_LEFT, 135.0f, ACTOR_RELDIR_LEFT},
      {"behind", ACTOR_RELDIR_FRONT, 180.0f, ACTOR_RELDIR_BACK},
  };
  moveAlongX();
  for (const Case& c : cases) {
    actor_->relativedir = c.previous;
    const float r = c.angle * DEG2RAD;
    // The point is so far off that the 15 units ahead of the origin hardly count: they shift its
    // bearing by at most 15 / 100000 radians, about 0.0086 degrees, which is inside the 1e-2
    // allowed on the yaw below.
    const float point[3] = {15.0f + 100000.0f * std::cos(r), 100000.0f * std::sin(r), 0.0f};
    Actor_FaceWhileMoving(actor_, &actor_->codeOrient, point, true);
    EXPECT_EQ(actor_->relativedir, c.expected) << c.what;
    // The direction held before the call must be saved before the new one is written, even when
    // the two are equal.
    EXPECT_EQ(actor_->prevRelativeDir, c.previous) << c.what;
    // Only front turns the body to the point itself. The other directions square it to the motion:
    // a point at 45 degrees that counts as left gives a yaw of 90, not 45.
    const float facing = c.expected == ACTOR_RELDIR_FRONT  ? Actor_NormalizeAngle(c.angle)
                         : c.expected == ACTOR_RELDIR_LEFT  ? 90.0f
                         : c.expected == ACTOR_RELDIR_RIGHT ? 270.0f
                                                            : 180.0f;
    EXPECT_NEAR(actor_->codeOrient.yaw, facing, 1e-2f) << c.what;
  }
}

// Yaw and pitch are capped separately, each along its shorter arc. Pitch goes from 0 to 300 by way
// of 320, which is 40 and then 20 degrees down through zero, while yaw takes 40, 40 and 20.
TEST_F(ActorOrientTest, LookAnglesMoveAtMostFortyDegreesAFrame) {
  Actor_SetLookAngles(actor_, 0.0f, 0.0f);
  actor_->codeOrient.rawYaw = 100.0f;
  actor_->codeOrient.rawPitch = 300.0f;  // 60 up, the short way
  const float yaws[] = {40.0f, 80.0f, 100.0f, 100.0f};
  const float pitches[] = {320.0f, 300.0f, 300.0f, 300.0f};
  for (int i = 0; i < 4; ++i) {
    Actor_UpdateLookAngles(actor_);
    EXPECT_NEAR(actor_->lookYaw, yaws[i], 1e-3f);
    EXPECT_NEAR(actor_->lookPitch, pitches[i], 1e-3f);
  }
  // The look vector has to follow the angles actually reached, so it is compared with the forward
  // vector of the final pitch and yaw.
  const float angles[3] = {300.0f, 100.0f, 0.0f};
  float forward[3];
  AngleVectors(angles, forward, nullptr, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actor_->lookforward[k], forward[k], 1e-5f);
}

TEST_F(ActorOrientTest, FacePointAtTheActorsOwnPositionLeavesTheAngles) {
  Actor_SetOrientAngles(&actor_->scriptOrient, 0.0f, 123.0f, false);
  // Half a unit away on the ground, though 50 in height, is too close to give a usable bearing.
  // The bearing would be 0 here, so an unchanged 123 proves that the angles were left alone.
  const float own[3] = {actor_->ent->currentOrigin[0] + 0.5f, actor_->ent->currentOrigin[1], 50.0f};
  Actor_FacePoint(actor_, &actor_->scriptOrient, own);
  EXPECT_FLOAT_EQ(actor_->scriptOrient.yaw, 123.0f);
  const float north[3] = {actor_->ent->currentOrigin[0], actor_->ent->currentOrigin[1] + 10.0f, 0.0f};
  Actor_FacePoint(actor_, &actor_->scriptOrient, north);
  EXPECT_NEAR(actor_->scriptOrient.yaw, 90.0f, 1e-3f);
}

TEST_F(ActorOrientTest, TheScriptRecordWinsUntilReleased) {
  setEntityYaw(0.0f);
  // From 0 to 200 is 160 degrees the short way, less than the 180 a frame this rate allows, so a
  // single update is enough to show which record was used.
  actor_->turnrate = 3.6f;
  Actor_SetOrientMode(actor_, ACTOR_ORIENT_HOLD);
  Actor_SetOrientAngles(&actor_->codeOrient, 0.0f, 30.0f, false);
  actor_->scriptOrient.mode = ACTOR_ORIENT_HOLD_SET;
  Actor_SetOrientAngles(&actor_->scriptOrient, 0.0f, 200.0f, false);
  Actor_UpdateOrientation(actor_);
  EXPECT_NEAR(actor_->ent->currentAngles[1], 200.0f, 1e-3f);
  Actor_ReleaseScriptOrient(actor_);
  EXPECT_EQ(actor_->scriptOrient.mode, ACTOR_ORIENT_NONE);
  EXPECT_EQ(actor_->codeOrient.mode, ACTOR_ORIENT_HOLD_SET);
  // The release hands the script's yaw over to the code record, replacing its 30. Without this the
  // actor would swing back as soon as the script let go.
  EXPECT_NEAR(actor_->codeOrient.yaw, 200.0f, 1e-3f);

  // A locked orientation keeps the script record in force.
  actor_->lockorientation = 1;
  actor_->scriptOrient.mode = ACTOR_ORIENT_HOLD;
  Actor_ReleaseScriptOrient(actor_);
  EXPECT_EQ(actor_->scriptOrient.mode, ACTOR_ORIENT_HOLD);
}

TEST_F(ActorOrientTest, FaceMotionFollowsTheMoveHistory) {
  moveAlongX();
  // The history now points along +y while the path still runs along +x. A yaw of 90 can therefore
  // only come from the history, as the path would give 0.
  for (auto& dir : actor_->moveHistory) {
    dir[0] = 0.0f;
    dir[1] = 1.0f;
  }
  actor_->animMode = 1;
  actor_->movemode = 3;
  actor_->goingtoruntopos = 1;  // no lookahead rule
  Actor_SetOrientMode(actor_, ACTOR_ORIENT_MOTION);
  Actor_UpdateDesiredAngles(actor_);
  EXPECT_EQ(actor_->facemotion, 1);
  EXPECT_NEAR(actor_->codeOrient.yaw, 90.0f, 1e-3f);
}

TEST_F(ActorOrientTest, TheGunIsBlockedByAWallAheadButNotNearThePathGoal) {
  const float origin[3] = {0, 0, 0};
  struct Case {
    const char* what;
    float dir[2];
    bool nearGoal;
    bool blocked;
  };
  // A wall 30 units along +x (built in the map below).
  const Case cases[] = {
      {"wall ahead", {1, 0}, false, true},
      {"open side", {0, 1}, false, false},
      {"wall ahead, goal within 32", {1, 0}, true, false},
  };
  for (const Case& c : cases) {
    actor_->gunblockedbywall = 0;
    // The goal position is the same 20 units ahead in every case, but with no points there is no
    // path and it must be ignored. Only the last case has a goal that counts, and it is nearer
    // than the wall at 30.
    actor_->path.pointCount = c.nearGoal ? 1 : 0;
    actor_->path.endPos[0] = 20.0f;
    EXPECT_EQ(Actor_CheckGunBlocked(actor_, origin, c.dir), c.blocked) << c.what;
    EXPECT_EQ(actor_->gunblockedbywall, c.blocked ? 1 : 0) << c.what;
  }
}

TEST_F(ActorOrientTest, FacingASeenEnemyWithoutAPathLooksAtIt) {
  const float there[3] = {100, 100, 0};
  Actor* enemy = rig().spawn(AI_SPECIES_HUMAN, 2, there);
  Sentient_SetEnemy(actor_->sentient, enemy->ent, false);
  SentientInfo* info = Sentient_GetInfo(actor_->sentient, enemy->sentient);
  SentientInfo_SetVisible(info, true);
  // The enemy is set, visible and seen at this very moment, so the test takes the seen branch and
  // not the one for an enemy out of sight. Its place at (100, 100) gives the yaw of 45.
  info->lastSeenTime = G_GetTime();
  Actor_SetOrientMode(actor_, ACTOR_ORIENT_ENEMY);
  Actor_UpdateDesiredAngles(actor_);
  EXPECT_EQ(actor_->facemotion, 0);
  EXPECT_NEAR(actor_->codeOrient.yaw, 45.0f, 1e-3f);
  // No enemy: the angles stay.
  Sentient_SetEnemy(actor_->sentient, nullptr, false);
  // The yaw is moved off 45 first, so that a leftover look at the former enemy would show.
  Actor_SetOrientAngles(&actor_->codeOrient, 0.0f, 10.0f, false);
  Actor_UpdateDesiredAngles(actor_);
  EXPECT_NEAR(actor_->codeOrient.yaw, 10.0f, 1e-3f);
}

TEST_F(ActorOrientTest, TheLookAtOffsetSpringsToItsLimitAndBack) {
  setEntityYaw(0.0f);
  Actor::LookAt& la = actor_->lookAt;
  la.active = 1;
  la.hasTarget = 1;
  la.target[1] = 1000.0f;  // 90 degrees to the left
  la.target[2] = 64.0f;
  la.range = 60.0f;
  la.limit = 45.0f;
  la.maxSpeed = 1000.0f;
  la.anims[0] = ACTOR_RIG_ANIM_IDLE;
  la.anims[1] = ACTOR_RIG_ANIM_WALK;
  // Speed grows by 50 a frame while far, at most 220 (11 degrees a frame),
  // slows near the target and snaps within a degree; never past the limit.
  const float first[] = {2.5f, 7.5f, 15.0f, 25.0f};
  // Each step is a twentieth of the speed: 50, 100, 150 and 200 give 2.5, 5, 7.5 and 10 degrees,
  // which add up to the four offsets listed.
  for (float expected : first) {
    Actor_UpdateLookAtBlend(actor_);
    EXPECT_NEAR(la.yawOffset, expected, 1e-3f);
  }
  float last = la.yawOffset;
  int32_t frames = 0;
  // The exact comparison works because the offset snaps onto its limit instead of creeping up to
  // it. The bound of 40 frames turns a spring that never arrives into a failed test rather than a
  // hang.
  while (la.yawOffset != 45.0f && frames < 40) {
    Actor_UpdateLookAtBlend(actor_);
    EXPECT_GT(la.yawOffset, last);
    EXPECT_LE(la.yawOffset, 45.0f);
    EXPECT_LE(la.yawOffset - last, 11.0f + 1e-3f);
    last = la.yawOffset;
    ++frames;
  }
  EXPECT_EQ(la.yawOffset, 45.0f);
  EXPECT_LT(frames, 40);
  la.hasTarget = 0;
  Actor_UpdateLookAtBlend(actor_);
  // The first step back is again 2.5 degrees, so the speed was zeroed on arrival at the limit and
  // builds up afresh from there.
  EXPECT_NEAR(la.yawOffset, 42.5f, 1e-3f);
  for (frames = 0; la.yawOffset != 0.0f && frames < 40; ++frames) {
    last = la.yawOffset;
    Actor_UpdateLookAtBlend(actor_);
    EXPECT_LT(la.yawOffset, last);
    EXPECT_GE(la.yawOffset, 0.0f);
  }
  EXPECT_EQ(la.yawOffset, 0.0f);
  EXPECT_EQ(la.yawSpeed, 0.0f);
}

TEST_F(ActorOrientTest, ALookAtRangeFadedToZeroGivesTheWholeSideWeight) {
  setEntityYaw(0.0f);
  XAnimTree* tree = Actor_GetAnimTree(actor_);
  ASSERT_NE(tree, nullptr);
  Actor::LookAt& la = actor_->lookAt;
  la.active = 1;
  la.hasTarget = 1;
  la.target[1] = 1000.0f;
  la.target[2] = 64.0f;
  la.range = 60.0f;
  la.limit = 45.0f;
  la.maxSpeed = 1000.0f;
  la.anims[0] = ACTOR_RIG_ANIM_IDLE;  // centre
  la.anims[2] = ACTOR_RIG_ANIM_WALK;  // the side a positive offset uses
  // The range fades in over a second from 0: now it is 0.
  la.fadeEndTime = G_GetTime() + 1000;
  // The fade takes 0.06 off the range for each millisecond left: 1000 of them take 60, the whole
  // range. The side weight cannot be a share of a range of 0, so any offset must give the side all
  // the weight and the centre none.
  la.rangeFade = 0.06f;
  Actor_UpdateLookAtBlend(actor_);
  // Without an offset neither side would be in use and the weights below would prove nothing.
  ASSERT_GT(la.yawOffset, 0.0f);
  EXPECT_EQ(XAnimGetGoalWeight(tree, ACTOR_RIG_ANIM_WALK), 1.0f);
  EXPECT_EQ(XAnimGetGoalWeight(tree, ACTOR_RIG_ANIM_IDLE), 0.0f);
}

TEST_F(ActorOrientTest, FreeOrientationTurnsTheShortWayAtTheTurnRate) {
  actor_->freeOrientation = 1;
  actor_->turnrate = 0.3f;  // 15 degrees a frame
  Actor_SetOrientMode(actor_, ACTOR_ORIENT_HOLD);
  struct Case {
    const char* what;
    float from;
    float desired;
    float afterOne;
    int32_t framesToArrive;
  };
  const Case cases[] = {
      {"a quarter turn", 0.0f, 90.0f, 15.0f, 6},
      {"across zero, within one step", 5.0f, 355.0f, 355.0f, 1},
      {"across zero, the short way", 20.0f, 340.0f, 5.0f, 3},
      // The rotation between the two records reads as 200 degrees one way:
      // the turn still takes the 160 the other way, 15 at a time.
      {"more than a half turn apart as stored", 100.0f, 260.0f, 115.0f, 11},
  };
  for (const Case& c : cases) {
    setEntityYaw(c.from);
    Actor_SetOrientAngles(&actor_->codeOrient, 0.0f, c.desired, false);
    Actor_TurnToDesired(actor_);
    EXPECT_NEAR(actor_->ent->currentAngles[1], c.afterOne, 0.05f) << c.what;
    int32_t frames = 1;
    // The difference is taken as an angle, so 359.9995 and 0 count as equal. The count starts at 1
    // for the turn made above: 160 degrees at 15 a frame needs ten full steps and one of 10, which
    // makes 11.
    while (std::fabs(AngleDelta(actor_->ent->currentAngles[1], c.desired)) > 1e-3f && frames < 50) {
      Actor_TurnToDesired(actor_);
      ++frames;
    }
    EXPECT_EQ(frames, c.framesToArrive) << c.what;
    // A free orientation could tilt the body on its way between two yaws, so the pitch must still
    // be level at the end.
    EXPECT_NEAR(actor_->ent->currentAngles[0], 0.0f, 1e-3f) << c.what;
  }
}

TEST_F(ActorOrientTest, AnEnemyOutOfSightNearTheEndOfAPathFacesThePathGoal) {
  const float there[3] = {-300, 300, 0};
  Actor* enemy = rig().spawn(AI_SPECIES_HUMAN, 2, there);
  Sentient_SetEnemy(actor_->sentient, enemy->ent, false);
  SentientInfo* info = Sentient_GetInfo(actor_->sentient, enemy->sentient);
  Sentient_UpdateKnowledge(actor_->sentient, enemy->sentient, 0);
  SentientInfo_SetVisible(info, false);
  // Visibility and sighting time are written after Sentient_UpdateKnowledge so that these values
  // are the ones in force: out of sight, last seen 2 seconds ago.
  info->lastSeenTime = G_GetTime() - 2000;
  ActorPath& p = actor_->path;
  p.pointCount = 1;
  p.builtCount = 1;
  // The goal lies exactly opposite the enemy: yaw 315 against 135. The result shows without doubt
  // which of the two was faced.
  p.endPos[0] = 30.0f;
  p.endPos[1] = -30.0f;
  p.flags |= ACTOR_PATH_FINISHED;
  Actor_SetOrientMode(actor_, ACTOR_ORIENT_ENEMY);
  Actor_UpdateDesiredAngles(actor_);
  EXPECT_NEAR(actor_->codeOrient.yaw, 315.0f, 1e-3f);
  // Without a path it keeps its angles for 10 s after the last sighting.
  p.pointCount = 0;
  // 10 is neither the enemy's bearing nor the old goal's, so keeping it shows that neither was
  // used.
  Actor_SetOrientAngles(&actor_->codeOrient, 0.0f, 10.0f, false);
  Actor_UpdateDesiredAngles(actor_);
  EXPECT_NEAR(actor_->codeOrient.yaw, 10.0f, 1e-3f);
}

}  // namespace
