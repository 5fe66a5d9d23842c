// Script-moved vehicles on their paths: the length of timed moves and their
// end notify at the think, the turn to a goal yaw without yaw acceleration,
// the wait-speed notify, and the path drive stepping its path position as
// often as its path speed asks, turning about when the transmission turns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/g_sentry.h"
#include "game/g_spawn.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_path_drive.h"
#include "veh_test_env.h"

namespace {

// Reached from an observer that captures nothing, hence static; tests that loop over cases clear
// it between them.
std::vector<std::string>& notes() {
  static std::vector<std::string> n;
  return n;
}

// Records notifies by name and can lay a straight path of nodes. Node numbers restart for each
// test, so node 0 is the first one that straight() spawns.
class VehPathDriveTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    notes().clear();
    G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) { notes().push_back(ScrString_GetText(name)); });
    VehicleNode_ResetCount();
  }
  void TearDown() override {
    G_SetNotifyObserver(nullptr);
    // Frees the nodes while the base fixture is still up.
    VehicleNode_FreeAll();
    VehicleTest::TearDown();
  }
  int32_t count(const char* name) const {
    int32_t n = 0;
    // Counts exact matches, so other notifies sent by the same think do not disturb the result.
    for (const std::string& s : notes()) n += s == name ? 1 : 0;
    return n;
  }
  // Nodes every 100 units along x at 15 mph (264 units/s).
  static void straight(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      SpawnVars vars{};
      auto add = [&](const std::string& k, const std::string& v) {
        SpawnVar& var = vars.vars[vars.count++];
        var.key = ScrString_InternLowercase(k.c_str(), 0);
        var.value = vars.text + vars.textUsed;
        std::memcpy(vars.text + vars.textUsed, v.c_str(), v.size() + 1);
        vars.textUsed += int32_t(v.size() + 1);
      };
      add("classname", "info_vehicle_node");
      add("targetname", "p" + std::to_string(i));
      // The last node gets no target, which ends the path there.
      if (i + 1 < count) add("target", "p" + std::to_string(i + 1));
      add("origin", std::to_string(100 * i) + " 0 0");
      add("speed", "15");
      add("lookahead", "1");
      VehicleNode_SpawnFromVars(&vars);
      G_ClearSpawnVars(&vars);
    }
    // Each target names a node spawned later in the loop, so linking has to wait until the last
    // one exists.
    VehicleNode_LinkAll();
  }
};

TEST_F(VehPathDriveTest, ATimedMoveLastsTwiceTheDistanceOverTheSpeedsInWholeFrames) {
  struct Case {
    // Speed is in units per second but goalMph in miles per hour: 10 mph becomes 10 x 17.6 = 176.
    float distance, speed, goalMph, seconds;
  };
  const Case cases[] = {
      {100, 0, 0, 0.05f},       // no speed at all: one frame
      {100, 400, 0, 0.5f},
      {100, 0, 10, 1.1f},       // 200 / 176 = 1.136, cut to whole frames
      {1, 400, 0, 0.05f},       // never below one frame
  };
  GameEntity* ent = spawn("heli", "car4");
  Vehicle* veh = ent->vehicle;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.distance) + " at " + std::to_string(c.speed));
    veh->speed = c.speed;
    // Taken from the current origin, so the distance is exactly that of the case.
    const float goal[3] = {veh->origin[0] + c.distance, veh->origin[1], veh->origin[2]};
    const float angles[3] = {0, 0, 0};
    VEH_StartTimedMove(veh, goal, angles, c.goalMph, 0.0f);
    // The time is 2 x distance / (speed + goal speed): 200 / 400 = 0.5 s. One unit at 400 would
    // take 0.005 s and is raised to one frame of 0.05 s; with both speeds 0 the result is one
    // frame as well.
    EXPECT_NEAR(veh->timedMoveTimeLeft, c.seconds, 1e-4f);
    EXPECT_EQ(veh->timedMoveTotal, veh->timedMoveTimeLeft);
    EXPECT_NEAR(veh->timedMovePos[7], c.goalMph * 17.6f, 1e-3f);
  }
}

TEST_F(VehPathDriveTest, AOneFrameTimedMoveEndsAtTheNextThinkWithOneNotify) {
  GameEntity* ent = spawn("heli", "car4");
  Vehicle* veh = ent->vehicle;
  const float goal[3] = {veh->origin[0] + 100, veh->origin[1], veh->origin[2]};
  const float angles[3] = {0, 90, 0};
  // No speed at either end, which gives the shortest move, a single frame.
  veh->speed = 0.0f;
  VEH_StartTimedMove(veh, goal, angles, 0.0f, 0.0f);
  ASSERT_TRUE(VEH_TimedMoveRunning(veh));
  // Uses up the one frame but sends nothing; the end and its notify belong to the think that
  // follows.
  VEH_TimedMoveStep(veh);
  EXPECT_GT(veh->origin[0], 0.0f) << "moved toward the goal";
  VEH_Think(ent);
  EXPECT_FALSE(VEH_TimedMoveRunning(veh));
  EXPECT_EQ(veh->timedMoveTimeLeft, 0.0f);
  EXPECT_EQ(count("orientto_complete"), 1);
  // A second think with the move already over must stay silent.
  VEH_Think(ent);
  EXPECT_EQ(count("orientto_complete"), 1) << "once";
}

TEST_F(VehPathDriveTest, NinetyDegreesAtFortyFiveASecondWithoutYawAccelerationTakesFortyThinks) {
  GameEntity* ent = spawn("heli", "car4");
  Vehicle* veh = ent->vehicle;
  VehicleDef* def = VEH_GetVehicleDef(veh->defIndex);
  // Sets the yaw rate limit: 45 degrees a second is 2.25 per frame of 0.05 s, and 90 / 2.25 = 40
  // thinks.
  VEH_DefWrite<float>(def, VEH_DEF_RATE_LIMITS + 8, 45.0f);
  veh->angles[1] = 0.0f;
  veh->targetYaw = 90.0f;
  veh->targetYawActive = 1;
  veh->targetYawRate = 0.0f;
  int32_t thinks = 0;
  // The bound keeps a turn that never finishes from hanging the test; the count check then fails
  // instead.
  while (veh->targetYawActive && thinks < 100) {
    VEH_TurnToGoalYaw(veh, def);
    ++thinks;
  }
  EXPECT_EQ(thinks, 40);
  EXPECT_NEAR(veh->angles[1], 90.0f, 1e-3f);
  EXPECT_EQ(count("rotatedone"), 1);
  // With a yaw acceleration the turn speeds up and brakes onto the goal.
  veh->targetYaw = 0.0f;
  // The vehicle still stands at 90 from the first turn, so this one runs back to 0.
  veh->targetYawActive = 1;
  veh->targetYawRate = 90.0f;
  // Starts from rest, so the speed has to be built up by the acceleration.
  veh->angVelocity[1] = 0.0f;
  thinks = 0;
  while (veh->targetYawActive && thinks < 200) {
    VEH_TurnToGoalYaw(veh, def);
    ++thinks;
  }
  EXPECT_LT(thinks, 200);
  EXPECT_NEAR(veh->angles[1], 0.0f, 1e-2f);
}

TEST_F(VehPathDriveTest, TheWaitSpeedNotifiesWhenThePathSpeedPassesOrMeetsIt) {
  struct Case {
    // The notify is due when wait lies between the two speeds or equals them: 150 to 250 passes
    // 200, 100 to 150 stays below it.
    float wait, before, after;
    bool notifies;
  };
  const Case cases[] = {
      {200, 150, 250, true}, {200, 250, 150, true}, {200, 200, 200, true},
      {200, 100, 150, false}, {-1, 100, 150, false},
  };
  GameEntity* ent = spawn("heli", "car4");
  Vehicle* veh = ent->vehicle;
  for (const Case& c : cases) {
    notes().clear();
    veh->waitSpeed = c.wait;
    // The speed after the change is read from the vehicle, the one before it is handed in.
    veh->pathSpeed = c.after;
    VEH_PathNotifies(veh, false, c.before);
    EXPECT_EQ(count("reached_wait_speed"), c.notifies ? 1 : 0) << c.before << " to " << c.after;
  }
}

TEST_F(VehPathDriveTest, ThePathDriveStepsAsOftenAsItsSpeedAsksAndTurnsAboutWithTheTransmission) {
  straight(12);
  GameEntity* ent = spawn("heli", "car4");
  Vehicle* veh = ent->vehicle;
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  VehPathPos_Reset(pos);
  ASSERT_TRUE(VehPathPos_InitAtNode(pos, 0));
  veh->moveMode = VEH_MODE_PATH_DRIVE;
  // Below any speed used here, which keeps the wait-speed notify out of the test.
  veh->waitSpeed = -1.0f;
  // Twice the path's speed: two steps a frame, 2 x 264 x 0.05 units.
  veh->speedMode = 1;
  veh->targetSpeed = 528.0f;
  // Already at the target, so the acceleration has nothing to change and the step count is exact.
  veh->pathSpeed = 528.0f;
  veh->accel = 1000.0f;
  VEH_PathDrive(veh);
  EXPECT_NEAR(pos->origin[0], 26.4f, 0.01f);
  EXPECT_NEAR(veh->origin[0], 26.4f, 0.01f);
  // 528 / 264 is two whole steps, so no fraction is carried over.
  EXPECT_EQ(veh->pathStepAccum, 0.0f);
  // Half the speed: the blend sits halfway to the next step.
  veh->speedMode = 1;
  veh->targetSpeed = 132.0f;
  veh->pathSpeed = 132.0f;
  VEH_PathDrive(veh);
  EXPECT_NEAR(veh->pathStepAccum, 0.5f, 1e-4f);
  // 132 / 264 is half a step of 13.2 units, which moves the vehicle 6.6 further.
  EXPECT_NEAR(veh->origin[0], 26.4f + 6.6f, 0.01f);
  // The transmission turns this frame: about-face, the blend mirrored.
  veh->transmission = 1;
  // The turn counts for this frame because its time equals the current one.
  veh->transmissionTime = G_GetTime();
  // With the half step of this frame the blend reaches 0.75. Facing the other way, the same point
  // is 1 - 0.75 = 0.25 along the step.
  veh->pathStepAccum = 0.25f;
  for (int i = 0; i < 3; ++i) veh->prevAngles[i] = veh->angles[i];
  VEH_PathDrive(veh);
  EXPECT_NEAR(veh->pathStepAccum, 0.25f, 1e-4f) << "1 - (0.25 + 0.5)";
  // The path ran along +x at yaw 0. The absolute value accepts 180 and -180, which are the same
  // heading.
  EXPECT_NEAR(std::fabs(VehicleNode_Wrap180(pos->angles[1])), 180.0f, 1e-3f) << "the path position turned about";
}

TEST_F(VehPathDriveTest, AScriptMovedVehicleDoesNotMoveIntoAPlayerDrivenOne) {
  GServerHooks server{};
  // Stands in for the server's linking by keeping just the flag up to date.
  server.linkEntity = [](GameEntity* e) { e->linkFlags |= ENT_LINKED; };
  server.unlinkEntity = [](GameEntity* e) { e->linkFlags &= ~ENT_LINKED; };
  // Contact: the entity's origin inside the box.
  server.entityContact = [](const float* mins, const float* maxs, const GameEntity* e) {
    for (int i = 0; i < 3; ++i)
      if (e->currentOrigin[i] < mins[i] || e->currentOrigin[i] > maxs[i]) return false;
    return true;
  };
  G_SetServerHooks(&server);
  struct Case {
    uint32_t otherMode;
    bool undone;
  };
  for (const Case& c : {Case{VEH_MODE_PLAYER, true}, Case{VEH_MODE_NONE, false}}) {
    SCOPED_TRACE(c.otherMode);
    GameEntity* scripted = spawn("heli", "car4");
    scripted->solid = SOLID_MODEL;
    GameEntity* driven = spawn("car", "car4");
    const float at[3] = {500, 0, 0};
    G_SetOrigin(driven, at);
    // A box from 490 to 510 in x, grown by 64, covers 426 to 574, so the 450 set below lies inside
    // it.
    driven->vehicle->traceHalfSize[0] = driven->vehicle->traceHalfSize[1] = driven->vehicle->traceHalfSize[2] = 10;
    Vehicle* veh = scripted->vehicle;
    veh->moveMode = VEH_MODE_PATH_DRIVE;
    // Must run before the vehicle is moved by hand: the pose held at the frame's start is the one
    // a blocked move goes back to.
    VEH_RunVehicles();  // the frame's start
    const float start[3] = {veh->origin[0], veh->origin[1], veh->origin[2]};
    driven->vehicle->moveMode = c.otherMode;
    veh->origin[0] = 450.0f;  // inside the other's box grown by 64
    // Both speeds are set so that the stop after a blocked move can be seen.
    veh->speed = veh->pathSpeed = 100.0f;
    VEH_Think(scripted);
    if (c.undone) {
      // An exact match: the vehicle is put back where it started, not pushed to the edge of the
      // box.
      EXPECT_EQ(veh->origin[0], start[0]);
      EXPECT_EQ(scripted->currentOrigin[0], start[0]);
      EXPECT_EQ(veh->speed, 0.0f);
      EXPECT_EQ(veh->pathSpeed, 0.0f);
    } else {
      // The same overlap with a vehicle that nobody drives lets the move stand.
      EXPECT_EQ(veh->origin[0], 450.0f);
    }
    // Freed so that the next pass meets only its own pair of vehicles.
    G_FreeEntity(scripted);
    G_FreeEntity(driven);
  }
}

}  // namespace
