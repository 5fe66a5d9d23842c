// Prone body checks on the movement course: the torso and waist pitches on
// a flat floor and against the wall lane's wall (where the waist's bend is
// cut to its limits), and the validity check on the ground and in the air.
#include "bgame/bg_prone.h"

#include <gtest/gtest.h>

#include "bgame/bg_pmove.h"
#include "movement_world.h"

namespace {

using ProneTest = MovementWorldTest;

struct AngleCase {
  const char* name;
  MovementLane lane;
  float x, z;
  float yaw;
  bool facing;
  float height;
  float torso, waist;
};

TEST_F(ProneTest, TheWaistBendsAtMost70UpAnd50DownFromTheTorso) {
  const float top = 256.0f + MOVEMENT_REST_Z;  // the wall lane's wall top
  const AngleCase cases[] = {
      {"flat floor", LANE_FLOOR, 0.0f, MOVEMENT_REST_Z, 0.0f, false, 30.0f, 0.0f, 0.0f},
      {"flat floor, facing", LANE_FLOOR, 0.0f, MOVEMENT_REST_Z, 90.0f, true, 30.0f, 0.0f, 0.0f},
      // Feet on the wall's top 256 above the torso: 84 degrees up, cut to 70.
      {"feet far up", LANE_WALL, 100.0f, MOVEMENT_REST_Z, 0.0f, false, 300.0f, 0.0f, -70.0f},
      // Torso on the wall's top, feet on the floor far below: cut to 50 down.
      {"feet far down", LANE_WALL, 150.0f, top, 180.0f, false, 300.0f, 0.0f, 50.0f},
      // The same body seen facing: the vectors turn round with it.
      {"feet far up, facing", LANE_WALL, 100.0f, MOVEMENT_REST_Z, 180.0f, true, 300.0f, 0.0f, 50.0f},
  };
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(c.lane, c.x, c.z);
    float torso = -1.0f, waist = -1.0f;
    EXPECT_TRUE(BG_ComputeProneAngles(0, ps.origin, 15.0f, c.height, c.yaw, &torso, &waist, PMOVE_HANDLER_SERVER,
                                      false, 50.0f, c.facing));
    EXPECT_NEAR(torso, c.torso, 1e-3f);
    EXPECT_NEAR(waist, c.waist, 1e-3f);
  }
  // Either output may be left out.
  EXPECT_TRUE(BG_ComputeProneAngles(0, ps.origin, 15.0f, 30.0f, 0.0f, nullptr, nullptr, PMOVE_HANDLER_CLIENT, true,
                                    50.0f, false));
}

TEST_F(ProneTest, ThePlayersUpdateWritesThePitchesOfTheMovementRecord) {
  pm.proneTorsoPitch = 5.0f;
  pm.proneWaistPitch = 5.0f;
  EXPECT_TRUE(BG_UpdateProneAngles(&pm, &ps, 30.0f, PMOVE_HANDLER_SERVER));
  EXPECT_EQ(pm.proneTorsoPitch, 0.0f);
  EXPECT_EQ(pm.proneWaistPitch, 0.0f);
  EXPECT_TRUE(BG_UpdateProneAngles(nullptr, &ps, 30.0f, PMOVE_HANDLER_SERVER));
}

TEST_F(ProneTest, AProneBodyFitsOnAFlatFloor) {
  float torso = -1.0f, waist = -1.0f;
  int32_t hit = 0;
  EXPECT_TRUE(BG_CheckProneValid(0, ps.origin, 15.0f, 30.0f, 0.0f, &torso, &waist, false, true, true,
                                 PMOVE_HANDLER_SERVER, false, 50.0f, false, &hit));
  EXPECT_EQ(torso, 0.0f);
  EXPECT_EQ(waist, 0.0f);
  EXPECT_EQ(hit, static_cast<int32_t>(ENTITYNUM_NONE));
}

TEST_F(ProneTest, ABodyThatDoesNotFitFailsOnTheGroundAndLiesFlatInTheAir) {
  struct Case {
    const char* name;
    MovementLane lane;
    float x, z;
    bool walkable;
  };
  const Case cases[] = {
      {"inside a wall", LANE_WALL, MOVEMENT_FEATURE_X + 16.0f, 60.0f, true},
      {"facing a wall", LANE_WALL, MOVEMENT_FEATURE_X - 20.0f, MOVEMENT_REST_Z, true},
      {"ground not walkable", LANE_FLOOR, 0.0f, MOVEMENT_REST_Z, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(c.lane, c.x, c.z);
    for (bool onGround : {true, false}) {
      float torso = 9.0f, waist = 9.0f;
      const bool valid = BG_CheckProneValid(0, ps.origin, 15.0f, 30.0f, 0.0f, &torso, &waist, false, onGround,
                                            c.walkable, PMOVE_HANDLER_SERVER, false, 50.0f, false, nullptr);
      if (onGround) {
        EXPECT_FALSE(valid);
      } else if (c.walkable) {
        EXPECT_TRUE(valid) << "in the air a body never fails";
        EXPECT_EQ(torso, 0.0f);
        EXPECT_EQ(waist, 0.0f);
      }
    }
  }
  // The body not yet prone that starts inside something names it.
  standOn(LANE_WALL, MOVEMENT_FEATURE_X + 16.0f, 60.0f);
  float torso, waist;
  int32_t hit = 0;
  BG_CheckProneValid(0, ps.origin, 15.0f, 30.0f, 0.0f, &torso, &waist, false, true, true, PMOVE_HANDLER_SERVER, false,
                     50.0f, false, &hit);
  EXPECT_EQ(hit, static_cast<int32_t>(ENTITYNUM_WORLD));
}

}  // namespace
