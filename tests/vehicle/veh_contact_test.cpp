// Vehicles meeting things: which damage a definition accepts and what a hit
// costs, the jolt's shake and the body spring, boat rocking, suspension
// events, the turret's turn and its notifies, crush damage by the angle of
// the hit, and a stuck grenade riding a turning vehicle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "game/g_entity.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_def.h"
#include "veh_test_env.h"

namespace {

std::vector<std::string>& seen() {
  static std::vector<std::string> s;
  return s;
}

class VehicleContactTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    seen().clear();
    G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) {
      const char* text = name ? ScrString_GetText(name) : nullptr;
      seen().push_back(text ? text : "");
    });
  }
  void TearDown() override {
    G_SetNotifyObserver(nullptr);
    VehicleTest::TearDown();
  }
  static VehicleDef* def(const char* name) { return VEH_GetVehicleDef(VEH_GetDefIndex(name)); }
  static void setF(VehicleDef* d, size_t offset, float v) { VEH_DefWrite<float>(d, offset, v); }
  static void setI(VehicleDef* d, size_t offset, int32_t v) { VEH_DefWrite<int32_t>(d, offset, v); }
  static int32_t count(const char* name) {
    int32_t n = 0;
    for (const std::string& s : seen()) n += s == name ? 1 : 0;
    return n;
  }
};

// ---- damage -------------------------------------------------------------------------

struct AcceptCase {
  int32_t mod;
  int32_t dflags;
  int32_t flags[6];  // bullet, armour piercing, grenade (other), projectile, splash, grenade class
  bool ignored;
};

TEST_F(VehicleContactTest, TheDefinitionsFlagsDecideWhichDamageIsTaken) {
  const AcceptCase cases[] = {
      {VEH_MOD_RIFLE_BULLET, 0, {0, 1, 0, 0, 0, 0}, true},
      {VEH_MOD_RIFLE_BULLET, VEH_DFLAG_ARMOR_PIERCING, {0, 1, 0, 0, 0, 0}, false},
      {VEH_MOD_PISTOL_BULLET, VEH_DFLAG_ARMOR_PIERCING, {0, 0, 0, 0, 0, 0}, true},
      {VEH_MOD_PISTOL_BULLET, 0, {1, 0, 0, 0, 0, 0}, false},
      // Without a weapon a grenade counts as not of the grenade class.
      {VEH_MOD_GRENADE, 0, {0, 0, 1, 0, 0, 0}, false},
      {VEH_MOD_GRENADE_SPLASH, 0, {0, 0, 0, 0, 0, 1}, true},
      {VEH_MOD_PROJECTILE, 0, {0, 0, 0, 1, 0, 0}, false},
      {VEH_MOD_PROJECTILE, 0, {0, 0, 0, 0, 1, 0}, true},
      {VEH_MOD_PROJECTILE_SPLASH, 0, {0, 0, 0, 0, 1, 0}, false},
      // Everything else is always taken, and unknown kinds too.
      {VEH_MOD_EXPLOSIVE_BULLET, 0, {0, 0, 0, 0, 0, 0}, false},
      {VEH_MOD_CRUSH, 0, {0, 0, 0, 0, 0, 0}, false},
      {40, 0, {0, 0, 0, 0, 0, 0}, false},
  };
  GameEntity* ent = spawn("car", "car4");
  VehicleDef* d = def("car");
  for (const AcceptCase& c : cases) {
    for (int32_t i = 0; i < 6; ++i) setI(d, 172 + 4 * i, c.flags[i]);
    EXPECT_EQ(VEH_IgnoresDamage(ent, c.mod, c.dflags, 0, false), c.ignored) << c.mod << " " << c.dflags;
    const int32_t before = ent->health;
    EXPECT_EQ(VEH_Damage(ent, nullptr, nullptr, nullptr, nullptr, 3, c.dflags, c.mod, 0, 0), !c.ignored);
    EXPECT_EQ(ent->health, c.ignored ? before : before - 3);
  }
}

TEST_F(VehicleContactTest, AHitRoundedToNothingCostsOneAndHealthStopsAtMinus999) {
  GameEntity* ent = spawn("car", "car4");
  ent->health = 10;
  EXPECT_TRUE(VEH_Damage(ent, nullptr, nullptr, nullptr, nullptr, 0, 0, VEH_MOD_CRUSH, 0, 0));
  EXPECT_EQ(ent->health, 9);
  EXPECT_TRUE(VEH_Damage(ent, nullptr, nullptr, nullptr, nullptr, 100000, 0, VEH_MOD_CRUSH, 0, 0));
  EXPECT_EQ(ent->health, -999);
}

TEST_F(VehicleContactTest, OnlyAnAttachedDriverOfAShieldingVehicleIsProtected) {
  GameEntity* ent = spawn("car", "car4");
  GameEntity* player = G_Spawn();
  EXPECT_FALSE(VEH_IsDriverProtected(player));
  EXPECT_FALSE(VEH_IsDriverProtected(ent));
  setI(def("car"), 168, 1);
  EXPECT_FALSE(VEH_IsDriverProtected(player));
}

// ---- jolt and body motion ------------------------------------------------------------------

TEST_F(VehicleContactTest, AJoltFromAheadPitchesAndFromTheSideRollsThenFadesInTwentyThinks) {
  GameEntity* ent = spawn("car", "car4");
  Vehicle* veh = ent->vehicle;
  VehicleDef* d = def("car");
  setF(d, 64, 10.0f);
  setF(d, 68, 5.0f);
  const float ahead[3] = {1, 0, 0};
  VEH_Jolt(ent, ahead, 1.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(veh->pushDir[0], 10.0f);
  EXPECT_FLOAT_EQ(veh->pushDir[1], 0.0f);
  std::vector<float> pitch;
  for (int32_t k = 0; k < 22; ++k) {
    VEH_UpdateBodySway(veh);
    pitch.push_back(ent->vehState.bodyPitch);
    EXPECT_FLOAT_EQ(ent->vehState.bodyRoll, 0.0f);
  }
  // Think k shows sin(36 k) x (1 - 0.05 k): zero at 5 and 10, the largest
  // swing near the start.
  EXPECT_NEAR(pitch[0], 0.0f, 1e-4f);
  EXPECT_NEAR(pitch[2], std::sin(72.0f * 3.14159265f / 180.0f) * 0.9f * 10.0f, 1e-3f);
  EXPECT_NEAR(pitch[5], 0.0f, 1e-3f);
  EXPECT_NEAR(pitch[10], 0.0f, 1e-3f);
  EXPECT_LT(pitch[7], 0.0f);
  EXPECT_LE(veh->pushAmount, 0.0f + 1e-5f);
  EXPECT_FLOAT_EQ(pitch[21], pitch[20]);

  const float side[3] = {0, 1, 0};
  VEH_Jolt(ent, side, 0.5f, 0.0f, 0.0f);
  veh->pushPhase = 90.0f;
  ent->vehState.bodyPitch = 0.0f;
  VEH_UpdateBodySway(veh);
  EXPECT_FLOAT_EQ(ent->vehState.bodyPitch, 0.0f);
  // Half strength of the roll limit, toward the right.
  EXPECT_NEAR(ent->vehState.bodyRoll, -2.5f, 1e-4f);
}

TEST_F(VehicleContactTest, BrakingPitchesTheBodyToItsLimitWhereTheRateStops) {
  GameEntity* ent = spawn("car", "car4");
  Vehicle* veh = ent->vehicle;
  VehicleDef* d = def("car");
  setF(d, 64, 4.0f);
  setF(d, 68, 4.0f);
  setF(d, 76, 0.2f);   // c19: acceleration
  setF(d, 96, 20.0f);  // c24: spring
  setF(d, 104, 8.0f);  // c26: damping
  veh->localVelocity[0] = 200.0f;
  veh->localAcceleration[0] = -2000.0f;
  float most = 0.0f;
  bool stopped = false;
  for (int32_t k = 0; k < 40; ++k) {
    VEH_UpdateBodySway(veh);
    most = std::max(most, ent->vehState.bodyPitch);
    if (ent->vehState.bodyPitch == 4.0f) stopped = stopped || veh->bodyPitchRate == 0.0f;
    EXPECT_LE(std::fabs(ent->vehState.bodyPitch), 4.0f);
  }
  EXPECT_FLOAT_EQ(most, 4.0f);
  EXPECT_TRUE(stopped);
  // Rolling along again it settles back without passing the other limit.
  veh->localAcceleration[0] = 0.0f;
  veh->localVelocity[0] = 0.0f;
  for (int32_t k = 0; k < 200; ++k) {
    VEH_UpdateBodySway(veh);
    EXPECT_GT(ent->vehState.bodyPitch, -4.0f);
  }
  EXPECT_NEAR(ent->vehState.bodyPitch, 0.0f, 0.05f);
}

TEST_F(VehicleContactTest, ABoatRocksLessWhenFasterAndNotAtItsCutOff) {
  GameEntity* ent = spawn("car", "car4");
  Vehicle* veh = ent->vehicle;
  VehicleDef* d = def("car");
  setF(d, 112, 6.0f);
  setF(d, 116, 1.0f);
  setF(d, 120, 1.0f);
  setF(d, 124, 100.0f);
  float p0, r0, p1, r1;
  veh->speed = 0.0f;
  veh->rockingPhase = 30.0f;
  VEH_BoatRocking(veh, &p0, &r0);
  veh->speed = 50.0f;
  veh->rockingPhase = 30.0f;
  VEH_BoatRocking(veh, &p1, &r1);
  ASSERT_GT(std::fabs(p0) + std::fabs(r0), 0.0f);
  EXPECT_NEAR(p1, p0 * 0.5f, 1e-4f);
  EXPECT_NEAR(r1, r0 * 0.5f, 1e-4f);
  veh->speed = 100.0f;
  VEH_BoatRocking(veh, &p1, &r1);
  EXPECT_EQ(p1, 0.0f);
  EXPECT_EQ(r1, 0.0f);
}

TEST_F(VehicleContactTest, ASuspensionJumpGivesOneHardEventAndNoSoftOne) {
  GameEntity* ent = spawn("car", "car4");
  Vehicle* veh = ent->vehicle;
  VehicleDef* d = def("car");
  static uint8_t sound[64];
  d->suspensionSoftSound = reinterpret_cast<SoundAliasList*>(sound);
  d->suspensionHardSound = reinterpret_cast<SoundAliasList*>(sound);
  d->suspensionSoftThreshold = 1.0f;
  d->suspensionHardThreshold = 5.0f;
  const int32_t first = ent->s.eventSequence;
  veh->wheelSuspension[2] = 6.0f;
  veh->wheelSuspension[3] = 2.0f;
  VEH_CheckSuspensionEvents(ent);
  ASSERT_EQ(ent->s.eventSequence, first + 1);
  EXPECT_EQ(ent->s.events[first % ES_EVENT_COUNT], EV_VEHICLE_SUSPENSION_HARD);
  // Without the hard sound the same jump is soft.
  d->suspensionHardSound = nullptr;
  VEH_CheckSuspensionEvents(ent);
  ASSERT_EQ(ent->s.eventSequence, first + 2);
  EXPECT_EQ(ent->s.events[(first + 1) % ES_EVENT_COUNT], EV_VEHICLE_SUSPENSION_SOFT);
  // Nothing moved: nothing sent.
  std::memcpy(veh->prevWheelSuspension, veh->wheelSuspension, sizeof(veh->wheelSuspension));
  VEH_CheckSuspensionEvents(ent);
  EXPECT_EQ(ent->s.eventSequence, first + 2);
  d->suspensionSoftSound = nullptr;
}

// ---- turret ---------------------------------------------------------------------------

class VehicleTurretTest : public VehicleContactTest {
 protected:
  GameEntity* turret(const char* model, float left, float right) {
    GameEntity* ent = spawn("gun0", model);
    VehicleDef* d = def("gun0");
    setF(d, 1400, left);
    setF(d, 1404, right);
    setF(d, 1408, 30.0f);
    setF(d, 1412, 30.0f);
    setF(d, 1432, 45.0f);
    Vehicle* veh = ent->vehicle;
    veh->turretTargetActive = 1;
    veh->turretTargetEnt = VEH_NO_ENTITY;
    return ent;
  }
};

TEST_F(VehicleTurretTest, TheTurretTurnsItsRatePerThink) {
  GameEntity* ent = turret("car_gun", 180.0f, 180.0f);
  const float left[3] = {60.0f, 1000.0f, 10.0f};
  std::memcpy(ent->vehicle->turretTargetPoint, left, sizeof(left));
  VEH_UpdateTurret(ent);
  EXPECT_NEAR(ent->vehState.turretYaw, 2.25f, 1e-4f);
  VEH_UpdateTurret(ent);
  EXPECT_NEAR(ent->vehState.turretYaw, 4.5f, 1e-4f);
  EXPECT_EQ(ent->vehicle->turretMoving, 1u);
  EXPECT_EQ(count("turret_not_on_target"), 2);
  EXPECT_EQ(count("turret_no_vis"), 2);
}

TEST_F(VehicleTurretTest, ATargetBehindTurnsToTheLimitThenTheClampIsHeardEveryThink) {
  GameEntity* ent = turret("car_gun", 90.0f, 90.0f);
  const float behind[3] = {-1000.0f, 1.0f, 10.0f};
  std::memcpy(ent->vehicle->turretTargetPoint, behind, sizeof(behind));
  int32_t firstClamp = -1;
  for (int32_t k = 0; k < 45; ++k) {
    seen().clear();
    VEH_UpdateTurret(ent);
    if (count("turret_yaw_clamped") && firstClamp < 0) {
      firstClamp = k;
      EXPECT_EQ(count("turret_rotate_stopped"), 1);
    } else if (firstClamp >= 0) {
      EXPECT_EQ(count("turret_yaw_clamped"), 1) << k;
      EXPECT_EQ(count("turret_rotate_stopped"), 0) << k;
    }
    EXPECT_LE(std::fabs(ent->vehState.turretYaw), 90.0f);
  }
  EXPECT_EQ(firstClamp, 40);  // 40 free turns of 2.25 reach the limit exactly
  EXPECT_FLOAT_EQ(ent->vehState.turretYaw, 90.0f);
}

TEST_F(VehicleTurretTest, WithoutTagBarrelTheTurretNeverTurns) {
  GameEntity* ent = turret("car4", 180.0f, 180.0f);
  const float left[3] = {0.0f, 1000.0f, 10.0f};
  std::memcpy(ent->vehicle->turretTargetPoint, left, sizeof(left));
  for (int32_t k = 0; k < 5; ++k) VEH_UpdateTurret(ent);
  EXPECT_EQ(ent->vehState.turretYaw, 0.0f);
  EXPECT_TRUE(seen().empty());
}

// ---- crushing and carrying --------------------------------------------------------------

TEST_F(VehicleContactTest, CrushDamageFollowsTheAngleOfTheHit) {
  GameEntity* ent = spawn("car", "car4");
  Vehicle* veh = ent->vehicle;
  VehicleDef* d = def("car");
  setF(d, 148, 100.0f);
  setF(d, 152, 100.0f);
  veh->origin[0] = 5.0f;
  veh->velocity[0] = 100.0f;
  ent->currentOrigin[0] = 5.0f;
  struct Case {
    float degrees;
    int32_t damage;
  };
  for (const Case c : {Case{0.0f, 100}, Case{36.0f, 4}, Case{38.0f, 0}}) {
    GameEntity* other = G_Spawn();
    other->eType = ET_ACTOR;
    other->takeDamage = 1;
    other->health = 1000;
    other->groundEntityNum = ENTITYNUM_WORLD;
    const float a = c.degrees * 3.14159265f / 180.0f;
    other->currentOrigin[0] = 5.0f + 100.0f * std::cos(a);
    other->currentOrigin[1] = 100.0f * std::sin(a);
    VEH_Touch(ent, other, 1);
    EXPECT_EQ(other->health, 1000 - c.damage) << c.degrees;
    G_FreeEntity(other);
  }
  // A script mover is destroyed outright; one standing still is not.
  GameEntity* mover = G_Spawn();
  mover->eType = ET_SCRIPTMOVER;
  mover->takeDamage = 1;
  mover->health = 1000;
  mover->currentOrigin[0] = -200.0f;
  VEH_Touch(ent, mover, 1);
  EXPECT_LE(mover->health, 0);
  veh->velocity[0] = 0.0f;
  mover->health = 1000;
  VEH_Touch(ent, mover, 1);
  EXPECT_EQ(mover->health, 1000);
}

TEST_F(VehicleContactTest, AStuckGrenadeKeepsItsPlaceOnAVehicleTurningInPlace) {
  GameEntity* ent = spawn("car", "car4");
  Vehicle* veh = ent->vehicle;
  veh->angles[1] = 90.0f;  // turned a quarter since the frame began
  GameEntity* grenade = G_Spawn();
  grenade->eType = ET_MISSILE;
  grenade->groundEntityNum = ent->number;
  grenade->currentOrigin[0] = 50.0f;
  grenade->currentOrigin[2] = 30.0f;
  float translation[3] = {0, 0, 0};
  float rotation[3] = {0, 90.0f, 0};
  const float dir[3] = {1, 0, 0};
  ASSERT_NE(ent->contents, 0u);
  VEH_PushEntity(ent, grenade, dir, translation, rotation);
  EXPECT_NEAR(grenade->currentOrigin[0], 0.0f, 1e-3f);
  EXPECT_NEAR(grenade->currentOrigin[1], 50.0f, 1e-3f);
  EXPECT_NEAR(grenade->currentOrigin[2], 30.0f, 1e-3f);
  EXPECT_NEAR(grenade->currentAngles[1], 90.0f, 1e-3f);
  EXPECT_NEAR(grenade->pos.trBase[1], 50.0f, 1e-3f);
}

}  // namespace
