// Vehicles meeting things: which damage a definition accepts and what a hit
// costs, the jolt's shake and the body spring, boat rocking, suspension
// events, the turret's turn and its notifies, crush damage by the angle of
// the hit, and a stuck grenade riding a turning vehicle.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "collision/cm_public.h"
#include "game/ai/actor.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "support/bgame/weapon_def_builder.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_def.h"
#include "veh_test_env.h"

namespace {

// Server vehicles are spawned from small test models, given definition values by byte offset and a
// state by hand, and then put through one vehicle function whose effects are read from the
// entities. Two shared stores link tests to the engine: the list of notify names, filled by an
// observer, and the answers for traces, contact and sight, asked through the server hooks. Both
// sit outside the fixtures because the callbacks capture nothing, so each SetUp clears them.
// Derived fixtures run their base SetUp first and their base TearDown last, since the hooks and
// the spawned world come from there.
std::vector<std::string>& seen() {
  static std::vector<std::string> s;
  return s;
}

class VehicleContactTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    seen().clear();
    // The names are stored as text in the order they arrive. A notify whose name has no text still
    // gets an entry, so counts and order stay true.
    G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) {
      const char* text = name ? ScrString_GetText(name) : nullptr;
      seen().push_back(text ? text : "");
    });
  }
  void TearDown() override {
    // Removed before the base teardown, so notifies sent while the world is cleared do not reach
    // this list.
    G_SetNotifyObserver(nullptr);
    VehicleTest::TearDown();
  }
  // Returns the record shared by every vehicle of that name, so a value written through it changes
  // all of them at once.
  static VehicleDef* def(const char* name) { return VEH_GetVehicleDef(VEH_GetDefIndex(name)); }
  static void setF(VehicleDef* d, size_t offset, float v) { VEH_DefWrite<float>(d, offset, v); }
  static void setI(VehicleDef* d, size_t offset, int32_t v) { VEH_DefWrite<int32_t>(d, offset, v); }
  static int32_t count(const char* name) {
    int32_t n = 0;
    // Counts exact matches since the last seen().clear(); tests that want the number for one think
    // clear the list first.
    for (const std::string& s : seen()) n += s == name ? 1 : 0;
    return n;
  }
};

// ---- damage -------------------------------------------------------------------------

struct AcceptCase {
  int32_t mod;
  int32_t dflags;
  // The order matches six consecutive 32-bit fields of the definition that start at byte 172.
  int32_t flags[6];  // bullet, armour piercing, grenade (other), projectile, splash, grenade class
  bool ignored;
};

TEST_F(VehicleContactTest, TheDefinitionsFlagsDecideWhichDamageIsTaken) {
  // Most cases set a single flag to 1 and pair it with damage it does or does not cover. An armour
  // piercing bullet, for example, answers to the second flag and a plain one to the first, and a
  // projectile's direct hit is not covered by the splash flag.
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
    // All six flags are rewritten for every case, bytes 172 to 192 in steps of 4, so nothing is
    // left over from the case before.
    for (int32_t i = 0; i < 6; ++i) setI(d, 172 + 4 * i, c.flags[i]);
    EXPECT_EQ(VEH_IgnoresDamage(ent, c.mod, c.dflags, 0, false), c.ignored) << c.mod << " " << c.dflags;
    // Health is not restored between cases, so each one compares with its own starting value.
    const int32_t before = ent->health;
    // The question and the deed have to agree: the damage call returns true exactly when the flags
    // do not ignore the hit, and only then do the 3 points come off.
    EXPECT_EQ(VEH_Damage(ent, nullptr, nullptr, nullptr, nullptr, 3, c.dflags, c.mod, 0, 0), !c.ignored);
    EXPECT_EQ(ent->health, c.ignored ? before : before - 3);
  }
}

TEST_F(VehicleContactTest, AHitRoundedToNothingCostsOneAndHealthStopsAtMinus999) {
  GameEntity* ent = spawn("car", "car4");
  ent->health = 10;
  // Damage of 0 that gets past the flags still costs 1, so 10 becomes 9.
  EXPECT_TRUE(VEH_Damage(ent, nullptr, nullptr, nullptr, nullptr, 0, 0, VEH_MOD_CRUSH, 0, 0));
  EXPECT_EQ(ent->health, 9);
  // 9 - 100000 would be far below the floor, so the result is held at -999.
  EXPECT_TRUE(VEH_Damage(ent, nullptr, nullptr, nullptr, nullptr, 100000, 0, VEH_MOD_CRUSH, 0, 0));
  EXPECT_EQ(ent->health, -999);
}

TEST_F(VehicleContactTest, OnlyAnAttachedDriverOfAShieldingVehicleIsProtected) {
  GameEntity* ent = spawn("car", "car4");
  GameEntity* player = G_Spawn();
  EXPECT_FALSE(VEH_IsDriverProtected(player));
  EXPECT_FALSE(VEH_IsDriverProtected(ent));
  // Even with the shielding value set the player stays unprotected, because nothing has attached
  // him to the vehicle.
  setI(def("car"), 168, 1);
  EXPECT_FALSE(VEH_IsDriverProtected(player));
}

// ---- jolt and body motion ------------------------------------------------------------------

TEST_F(VehicleContactTest, AJoltFromAheadPitchesAndFromTheSideRollsThenFadesInTwentyThinks) {
  GameEntity* ent = spawn("car", "car4");
  Vehicle* veh = ent->vehicle;
  VehicleDef* d = def("car");
  // The largest pitch, 10 degrees, and after it the largest roll, 5. The jolt scales its push by
  // these, so a full hit from straight ahead gives (10, 0).
  setF(d, 64, 10.0f);
  setF(d, 68, 5.0f);
  const float ahead[3] = {1, 0, 0};
  VEH_Jolt(ent, ahead, 1.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(veh->pushDir[0], 10.0f);
  EXPECT_FLOAT_EQ(veh->pushDir[1], 0.0f);
  std::vector<float> pitch;
  // Two thinks more than the twenty the jolt lasts, so the last two can show that the body has
  // come to rest.
  for (int32_t k = 0; k < 22; ++k) {
    VEH_UpdateBodySway(veh);
    pitch.push_back(ent->vehState.bodyPitch);
    EXPECT_FLOAT_EQ(ent->vehState.bodyRoll, 0.0f);
  }
  // Think k shows sin(36 k) x (1 - 0.05 k): zero at 5 and 10, the largest
  // swing near the start.
  EXPECT_NEAR(pitch[0], 0.0f, 1e-4f);
  // At k = 2 the phase is 72 degrees and a tenth of the strength is gone: 0.951 * 0.9 * 10 = 8.56.
  EXPECT_NEAR(pitch[2], std::sin(72.0f * 3.14159265f / 180.0f) * 0.9f * 10.0f, 1e-3f);
  EXPECT_NEAR(pitch[5], 0.0f, 1e-3f);
  EXPECT_NEAR(pitch[10], 0.0f, 1e-3f);
  // At k = 7 the phase is 252 degrees, past half a turn, so the body leans the other way: about
  // -0.95 * 0.65 * 10 = -6.2.
  EXPECT_LT(pitch[7], 0.0f);
  EXPECT_LE(veh->pushAmount, 0.0f + 1e-5f);
  EXPECT_FLOAT_EQ(pitch[21], pitch[20]);

  const float side[3] = {0, 1, 0};
  VEH_Jolt(ent, side, 0.5f, 0.0f, 0.0f);
  // The phase is moved to 90 degrees, where the sine is 1, so a single think shows the full swing:
  // 0.5 * 5 = 2.5.
  veh->pushPhase = 90.0f;
  // Cleared so that the check sees only what this jolt does. A push purely from the side must add
  // no pitch.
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
  // Strong braking from forward motion, which tips the body toward positive pitch.
  veh->localAcceleration[0] = -2000.0f;
  float most = 0.0f;
  bool stopped = false;
  for (int32_t k = 0; k < 40; ++k) {
    VEH_UpdateBodySway(veh);
    most = std::max(most, ent->vehState.bodyPitch);
    // Comparing exactly is right here, because at the limit the pitch is set to the limit value
    // itself. The rate has to be zero at that point, or the body would go on pressing against the
    // limit.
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
    // Swinging past zero on the way back is allowed; only the opposite limit must not be reached.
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
  // The speed at which the rocking ends. At 50 of 100 half of the motion is left, at 100 none.
  setF(d, 124, 100.0f);
  float p0, r0, p1, r1;
  veh->speed = 0.0f;
  veh->rockingPhase = 30.0f;
  VEH_BoatRocking(veh, &p0, &r0);
  veh->speed = 50.0f;
  // The phase is set again so both calls sample the same point of the wave; then speed is the only
  // difference between them.
  veh->rockingPhase = 30.0f;
  VEH_BoatRocking(veh, &p1, &r1);
  // With no motion at rest the two comparisons below would hold for any scaling, so this is
  // checked first.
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
  // Only the address matters: the event check asks whether a sound is set, and the bytes are not
  // meant to be played.
  static uint8_t sound[64];
  d->suspensionSoftSound = reinterpret_cast<SoundAliasList*>(sound);
  d->suspensionHardSound = reinterpret_cast<SoundAliasList*>(sound);
  d->suspensionSoftThreshold = 1.0f;
  d->suspensionHardThreshold = 5.0f;
  const int32_t first = ent->s.eventSequence;
  // Wheel 2 has moved by 6, over the hard threshold of 5, and wheel 3 by 2, over the soft one of
  // 1. The harder one wins and a single event goes out for the vehicle.
  veh->wheelSuspension[2] = 6.0f;
  veh->wheelSuspension[3] = 2.0f;
  VEH_CheckSuspensionEvents(ent);
  ASSERT_EQ(ent->s.eventSequence, first + 1);
  // Events go into a ring, so the entry for sequence number first is found at its remainder by the
  // ring's size.
  EXPECT_EQ(ent->s.events[first % ES_EVENT_COUNT], EV_VEHICLE_SUSPENSION_HARD);
  // Without the hard sound the same jump is soft.
  d->suspensionHardSound = nullptr;
  // The previous suspension values have not been updated, so the same jump is seen a second time.
  // With no hard sound it falls back to the soft event.
  VEH_CheckSuspensionEvents(ent);
  ASSERT_EQ(ent->s.eventSequence, first + 2);
  EXPECT_EQ(ent->s.events[(first + 1) % ES_EVENT_COUNT], EV_VEHICLE_SUSPENSION_SOFT);
  // Nothing moved: nothing sent.
  std::memcpy(veh->prevWheelSuspension, veh->wheelSuspension, sizeof(veh->wheelSuspension));
  VEH_CheckSuspensionEvents(ent);
  EXPECT_EQ(ent->s.eventSequence, first + 2);
  // The definition is shared, so the pointer to the test's buffer is not left in it.
  d->suspensionSoftSound = nullptr;
}

// ---- turret ---------------------------------------------------------------------------

class VehicleTurretTest : public VehicleContactTest {
 protected:
  // Sets how far the turret may turn to the left and right, and a rate of 45 degrees a second.
  // With 20 thinks a second that is 45 / 20 = 2.25 degrees a think.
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
    // With no target entity the turret aims at turretTargetPoint, which each test fills in.
    veh->turretTargetEnt = VEH_NO_ENTITY;
    return ent;
  }
};

TEST_F(VehicleTurretTest, TheTurretTurnsItsRatePerThink) {
  GameEntity* ent = turret("car_gun", 180.0f, 180.0f);
  // The barrel of this model is at (60, 0, 10), so the point lies exactly to its left at the same
  // height: 90 degrees of yaw and no pitch.
  const float left[3] = {60.0f, 1000.0f, 10.0f};
  std::memcpy(ent->vehicle->turretTargetPoint, left, sizeof(left));
  VEH_UpdateTurret(ent);
  EXPECT_NEAR(ent->vehState.turretYaw, 2.25f, 1e-4f);
  VEH_UpdateTurret(ent);
  EXPECT_NEAR(ent->vehState.turretYaw, 4.5f, 1e-4f);
  EXPECT_EQ(ent->vehicle->turretMoving, 1u);
  // Both notifies come on every think while the turret is still turning, so two thinks give two of
  // each.
  EXPECT_EQ(count("turret_not_on_target"), 2);
  EXPECT_EQ(count("turret_no_vis"), 2);
}

TEST_F(VehicleTurretTest, ATargetBehindTurnsToTheLimitThenTheClampIsHeardEveryThink) {
  GameEntity* ent = turret("car_gun", 90.0f, 90.0f);
  // Slightly to the left of straight behind, so the shorter way round is to the left. The wanted
  // yaw of almost 180 lies beyond the limit of 90.
  const float behind[3] = {-1000.0f, 1.0f, 10.0f};
  std::memcpy(ent->vehicle->turretTargetPoint, behind, sizeof(behind));
  int32_t firstClamp = -1;
  for (int32_t k = 0; k < 45; ++k) {
    // Cleared for each think, so the counts below are per think: the clamp is heard every time,
    // the stop only once.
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
  // Thinks 0 to 39 turn 40 * 2.25 = 90 degrees without being cut short, so think 40 is the first
  // that wants more than it may have.
  EXPECT_EQ(firstClamp, 40);  // 40 free turns of 2.25 reach the limit exactly
  EXPECT_FLOAT_EQ(ent->vehState.turretYaw, 90.0f);
}

TEST_F(VehicleTurretTest, WithoutTagBarrelTheTurretNeverTurns) {
  // The same definition and the same kind of target as above with another model, so the missing
  // tag alone keeps the turret still. It also sends no notify.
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
  // Both crush damage values are 100, so the angle of the hit alone decides how much of that is
  // dealt.
  setF(d, 148, 100.0f);
  setF(d, 152, 100.0f);
  veh->origin[0] = 5.0f;
  // The vehicle drives along +x, so the case's angle is measured from its direction of travel.
  veh->velocity[0] = 100.0f;
  ent->currentOrigin[0] = 5.0f;
  struct Case {
    float degrees;
    int32_t damage;
  };
  // Straight ahead deals all 100 points. At 36 degrees 4 are left and at 38 none, so the edge of
  // the crushing cone lies between those two.
  for (const Case c : {Case{0.0f, 100}, Case{36.0f, 4}, Case{38.0f, 0}}) {
    GameEntity* other = G_Spawn();
    other->eType = ET_ACTOR;
    other->takeDamage = 1;
    other->health = 1000;
    // Standing on the world and not on the vehicle, so he is something to run into and not a
    // rider.
    other->groundEntityNum = ENTITYNUM_WORLD;
    const float a = c.degrees * 3.14159265f / 180.0f;
    // Placed 100 units from the vehicle's own origin, which is at x = 5 and not 0, so a mix-up of
    // the two would change the angle.
    other->currentOrigin[0] = 5.0f + 100.0f * std::cos(a);
    other->currentOrigin[1] = 100.0f * std::sin(a);
    VEH_Touch(ent, other, 1);
    EXPECT_EQ(other->health, 1000 - c.damage) << c.degrees;
    // Freed before the next case, so just one victim stands near the vehicle at a time.
    G_FreeEntity(other);
  }
  // A script mover is destroyed outright; one standing still is not.
  GameEntity* mover = G_Spawn();
  mover->eType = ET_SCRIPTMOVER;
  mover->takeDamage = 1;
  mover->health = 1000;
  // Directly behind a vehicle that drives forward. For a script mover the angle does not count,
  // only that the vehicle is moving.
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
  // Standing on the vehicle is what makes the grenade a rider that is carried along.
  grenade->groundEntityNum = ent->number;
  grenade->currentOrigin[0] = 50.0f;
  grenade->currentOrigin[2] = 30.0f;
  float translation[3] = {0, 0, 0};
  float rotation[3] = {0, 90.0f, 0};
  const float dir[3] = {1, 0, 0};
  // The push is to be tried on a vehicle that is solid, so that is made sure of first.
  ASSERT_NE(ent->contents, 0u);
  VEH_PushEntity(ent, grenade, dir, translation, rotation);
  // A quarter turn about the vehicle's origin takes (50, 0, 30) to (0, 50, 30); the height stays.
  EXPECT_NEAR(grenade->currentOrigin[0], 0.0f, 1e-3f);
  EXPECT_NEAR(grenade->currentOrigin[1], 50.0f, 1e-3f);
  EXPECT_NEAR(grenade->currentOrigin[2], 30.0f, 1e-3f);
  EXPECT_NEAR(grenade->currentAngles[1], 90.0f, 1e-3f);
  // The trajectory's base must follow the new origin, or the next evaluation of the trajectory
  // would put the grenade back where it was.
  EXPECT_NEAR(grenade->pos.trBase[1], 50.0f, 1e-3f);
}

// ---- the world around: traces, contact and sight through the server row ------------------

// The server's traces, contact and sight tests as each test describes them.
struct WorldAnswers {
  // An unset function means open space: a trace runs its full length, nothing touches and no sight
  // is blocked. A negative fraction says that the trace starts inside something solid.
  std::function<float(const float* start, const float* end, const bounds* box)> trace;  // the fraction
  std::function<bool(const float* mins, const float* maxs)> contact;
  std::function<bool(const float* start, const float* end, int32_t pass0, int32_t pass1)> sightBlocked;
};
WorldAnswers& world() {
  // A local static, because the hooks are lambdas without captures and have no other way to reach
  // the test's answers.
  static WorldAnswers w;
  return w;
}

class VehicleWorldTest : public VehicleContactTest {
 protected:
  void SetUp() override {
    VehicleContactTest::SetUp();
    world() = WorldAnswers{};
    // A copy of the hooks now in place, so everything except the three replaced below goes on
    // working as the base fixture set it up.
    GServerHooks hooks = *G_GetServerHooks();
    hooks.trace = [](TraceResult* r, const float* start, const float* end, const bounds* box, const int32_t*,
                     uint32_t, uint8_t, uint8_t, uint8_t, uint32_t, const TraceOptions*) {
      *r = TraceResult{};
      r->fraction = world().trace ? world().trace(start, end, box) : 1.0f;
      // The start flag is taken from the sign before the fraction is raised to 0. An answer of -1
      // thus becomes startSolid with fraction 0, while a plain 0 is a trace blocked at once from a
      // free start.
      r->startSolid = r->fraction < 0.0f;
      if (r->fraction < 0.0f) r->fraction = 0.0f;
    };
    hooks.entityContact = [](const float* mins, const float* maxs, const GameEntity*) {
      return world().contact ? world().contact(mins, maxs) : false;
    };
    hooks.sightTrace = [](int32_t* hit, const float* start, const float* end, const float*, const float*,
                          int32_t pass0, int32_t pass1, int32_t) {
      *hit = world().sightBlocked && world().sightBlocked(start, end, pass0, pass1) ? 1 : 0;
    };
    G_SetServerHooks(&hooks);
  }
  void TearDown() override {
    // The answers may refer to a test's own values, so they are dropped before the world is torn
    // down.
    world() = WorldAnswers{};
    VehicleContactTest::TearDown();
  }
  // A player standing at the point on the ground entity.
  GameEntity* player(const float* at, uint16_t ground) {
    // All players share the fixture's one client record and every call resets it, so a test can
    // have only one player at a time.
    client_ = GameClient{};
    GameEntity* p = G_Spawn();
    p->eType = ET_PLAYER;
    p->client = &client_;
    p->takeDamage = 1;
    p->health = 100;
    // The position is held in both the player state and the entity, and so is the ground entity
    // below. They have to start out equal.
    std::memcpy(client_.ps.origin, at, sizeof(client_.ps.origin));
    std::memcpy(p->currentOrigin, at, sizeof(p->currentOrigin));
    client_.ps.groundEntityNum = ground;
    p->groundEntityNum = ground;
    return p;
  }
  // Sets the vehicle's move of this frame: from the origin and yaw before
  // to those after.
  static void move(GameEntity* ent, const float* from, float fromYaw, const float* to, float toYaw) {
    Vehicle* veh = ent->vehicle;
    // The carry is worked out from the difference between the previous and the present pose, so
    // both are set, with pitch and roll at zero to leave a pure yaw turn.
    std::memcpy(veh->prevOrigin, from, sizeof(veh->prevOrigin));
    std::memcpy(veh->origin, to, sizeof(veh->origin));
    std::memcpy(ent->currentOrigin, to, sizeof(ent->currentOrigin));
    veh->prevAngles[0] = veh->prevAngles[2] = veh->angles[0] = veh->angles[2] = 0.0f;
    veh->prevAngles[1] = fromYaw;
    veh->angles[1] = toYaw;
    ent->currentAngles[1] = toYaw;
  }
  GameClient client_{};
};

TEST_F(VehicleWorldTest, ARiderTurnsWithThePlatformAndARotationInPlaceStillCarriesHim) {
  GameEntity* ent = spawn("car", "car4");
  const float centre[3] = {0, 0, 0};
  const float at[3] = {50, 0, 40};
  // The ground entity is the vehicle itself. No contact answer is set in this test, so that link
  // is the only way he can be found.
  GameEntity* rider = player(at, static_cast<uint16_t>(ent->number));
  // A quarter turn without moving: found by what he stands on.
  move(ent, centre, 0.0f, centre, 90.0f);
  VEH_TouchEntities(ent);
  EXPECT_NEAR(client_.ps.origin[0], 0.0f, 1e-3f);
  EXPECT_NEAR(client_.ps.origin[1], 50.0f, 1e-3f);
  EXPECT_NEAR(client_.ps.origin[2], 40.0f, 1e-3f);
  EXPECT_NEAR(client_.ps.deltaAngles[1], 90.0f, 1e-3f) << "his view turns with it";
  EXPECT_EQ(rider->health, 100);
  // Driving on: he moves with it.
  const float ahead[3] = {0, 10, 0};
  // He stands at (0, 50) now, and the 10 units the vehicle moves along y bring him to 60.
  move(ent, centre, 90.0f, ahead, 90.0f);
  VEH_TouchEntities(ent);
  EXPECT_NEAR(client_.ps.origin[1], 60.0f, 1e-3f);
  // Standing still again: nothing moves.
  move(ent, ahead, 90.0f, ahead, 90.0f);
  VEH_TouchEntities(ent);
  EXPECT_NEAR(client_.ps.origin[1], 60.0f, 1e-3f);
  // Turning while driving: he turns about where the vehicle stood and goes
  // along with its move, keeping his place on it (50 ahead of its centre).
  const float on[3] = {10, 10, 0};
  // From the old centre (0, 10) he is 50 away along +y. A quarter turn makes that (-50, 0), so he
  // is at (-50, 10), and the move of (10, 0) takes him to (-40, 10). The quarter turn also brings
  // his view from 90 to 180.
  move(ent, ahead, 90.0f, on, 180.0f);
  VEH_TouchEntities(ent);
  EXPECT_NEAR(client_.ps.origin[0], -40.0f, 1e-3f);
  EXPECT_NEAR(client_.ps.origin[1], 10.0f, 1e-3f);
  EXPECT_NEAR(client_.ps.deltaAngles[1], 180.0f, 1e-3f);
}

TEST_F(VehicleWorldTest, APlayerInFrontIsPushedAndWhenTrappedCrushed) {
  GameEntity* ent = spawn("car", "car4");
  const float from[3] = {0, 0, 0}, to[3] = {10, 0, 0};
  move(ent, from, 0.0f, to, 0.0f);
  ent->vehicle->velocity[0] = 200.0f;
  const float at[3] = {80, 0, 0};
  // On the world's ground, so he is pushed as an obstacle and not carried as a rider.
  GameEntity* p = player(at, static_cast<uint16_t>(ENTITYNUM_WORLD));
  const float dir[3] = {1, 0, 0};
  const float translation[3] = {10, 0, 0}, rotation[3] = {0, 0, 0};
  VEH_PushEntity(ent, p, dir, translation, rotation);
  // The push moves him by the vehicle's own translation: 80 + 10 = 90.
  EXPECT_NEAR(client_.ps.origin[0], 90.0f, 1e-3f);
  EXPECT_EQ(p->health, 100);
  // A wall just beyond: where he would go is solid.
  world().trace = [](const float* start, const float*, const bounds*) { return start[0] > 95.0f ? -1.0f : 1.0f; };
  move(ent, to, 0.0f, from, 0.0f);
  move(ent, from, 0.0f, to, 0.0f);
  VEH_PushEntity(ent, p, dir, translation, rotation);
  EXPECT_NEAR(client_.ps.origin[0], 90.0f, 1e-3f) << "not moved into the wall";
  EXPECT_LE(p->health, 0) << "crushed";
  // The client record belongs to the fixture, so the entity lets go of it before the teardown.
  p->client = nullptr;
}

TEST_F(VehicleWorldTest, APushedBoxClimbsEighteenUnitStepsAtMostTenTimes) {
  GameEntity* ent = spawn("car", "car4");
  const float from[3] = {0, 0, 0}, to[3] = {10, 0, 0};
  move(ent, from, 0.0f, to, 0.0f);
  // Static, so the lambdas below can use them without capturing. They are set again for every
  // case.
  static int32_t ups;
  static float stepTop;
  // A step ahead of the box: the way forward is blocked below its top, the
  // way up is clear, and the vehicle's bumper reaches as high as the step.
  world().trace = [](const float* start, const float* end, const bounds* box) {
    // A trace straight up is one attempt to climb; counting these gives the number of steps tried.
    if (end[0] == start[0] && end[1] == start[1] && end[2] > start[2]) {
      ++ups;
      return 1.0f;
    }
    // Moving on: blocked by the step's face below its top, landing on its
    // top when coming down onto it.
    const float from = start[2] + box->midPoint[2] - box->halfSize[2];
    const float toward = end[2] + box->midPoint[2] - box->halfSize[2];
    if (from < stepTop) return 0.0f;
    // Coming down, the box stops where its underside meets the top. From 60 toward 48 with the top
    // at 54 that is (60 - 54) / 12 = 0.5.
    return toward < stepTop ? (from - stepTop) / (from - toward) : 1.0f;
  };
  // The vehicle still touches the box for as long as its underside is below the top, so staying
  // where it is does not get it out of the way.
  world().contact = [](const float* mins, const float*) { return mins[2] < stepTop; };
  struct Case {
    int32_t steps;  // step height in 18-unit climbs
    bool moved;
  };
  // Three climbs clear a step of 54 and ten one of 180. A step of 198 would need eleven, one more
  // than is tried, so that box stays where it was.
  for (const Case c : {Case{3, true}, Case{10, true}, Case{11, false}}) {
    GameEntity* box = G_Spawn();
    box->eType = ET_SCRIPTMOVER;
    box->takeDamage = 1;
    box->health = 1000;
    box->groundEntityNum = ENTITYNUM_WORLD;
    box->currentOrigin[0] = 60.0f;
    box->currentOrigin[2] = 10.0f;
    box->box.halfSize[0] = box->box.halfSize[1] = box->box.halfSize[2] = 10.0f;
    ups = 0;
    stepTop = 18.0f * static_cast<float>(c.steps);
    const float translation[3] = {10, 0, 0}, rotation[3] = {0, 0, 0};
    EXPECT_EQ(VEH_PushNonPlayer(box, ent, translation, rotation), c.moved ? 1 : 0) << c.steps;
    // A climb is tried only for as long as the way is blocked, so the count equals the steps
    // needed, up to the limit of 10.
    EXPECT_EQ(ups, std::min(c.steps, 10)) << c.steps;
    EXPECT_NEAR(box->currentOrigin[2], c.moved ? 10.0f + stepTop : 10.0f, 1e-3f) << "lifted onto the step";
    // Blocked for good, a box that takes damage is crushed.
    ups = 0;
    const float dir[3] = {1, 0, 0};
    // A box that was lifted now has its underside level with the top, so there is no contact and
    // it keeps its health. The one left below is still touched and cannot move.
    VEH_PushEntity(ent, box, dir, translation, rotation);
    if (c.moved) {
      EXPECT_EQ(box->health, 1000) << c.steps;
    } else {
      EXPECT_LE(box->health, 0) << "crushed";
    }
    G_FreeEntity(box);
  }
}

TEST_F(VehicleWorldTest, AnAnimScriptedActorIsLeftAloneAndAPushedOneTurnsBothFacings) {
  GameEntity* ent = spawn("car", "car4");
  const float centre[3] = {0, 0, 0};
  move(ent, centre, 0.0f, centre, 90.0f);
  static Actor actor;
  // The actor is static, so it is reset here to carry nothing over from an earlier run.
  actor = Actor{};
  actor.inUse = 1;
  actor.codeOrient.yaw = 300.0f;
  actor.scriptOrient.yaw = 10.0f;
  GameEntity* a = G_Spawn();
  a->eType = ET_ACTOR;
  a->actor = &actor;
  actor.ent = a;
  a->groundEntityNum = static_cast<uint16_t>(ent->number);
  a->currentOrigin[0] = 50.0f;
  const float dir[3] = {1, 0, 0}, translation[3] = {0, 0, 0}, rotation[3] = {0, 90, 0};
  // The level picks the entry of the stack that counts: 1 is the animation-scripted state, 0 the
  // ordinary one beneath it.
  actor.simulatedStateStack[0] = AI_STATE_EXPOSED;
  actor.simulatedStateStack[1] = AI_STATE_ANIMSCRIPTED;
  actor.simulatedStateLevel = 1;
  VEH_PushEntity(ent, a, dir, translation, rotation);
  EXPECT_FLOAT_EQ(a->currentOrigin[0], 50.0f) << "it moves itself";
  // Only the level changes before the same push is repeated, so the state alone explains why the
  // actor moves now.
  actor.simulatedStateLevel = 0;
  VEH_PushEntity(ent, a, dir, translation, rotation);
  EXPECT_NEAR(a->currentOrigin[0], 0.0f, 1e-3f);
  EXPECT_NEAR(a->currentOrigin[1], 50.0f, 1e-3f);
  // 300 + 90 = 390, which becomes 30. The script's facing turns by the same 90, from 10 to 100,
  // and needs no wrapping.
  EXPECT_NEAR(actor.codeOrient.yaw, 30.0f, 1e-3f) << "wrapped into 0..360";
  EXPECT_NEAR(actor.scriptOrient.yaw, 100.0f, 1e-3f);
  a->actor = nullptr;
}

// ---- damage by weapon, and the death notify -----------------------------------------------

TEST_F(VehicleContactTest, AGrenadeLaunchersGrenadeAndAThrownGrenadeAnswerToDifferentFlags) {
  constexpr uint32_t LAUNCHER = 1, THROWN = 2;
  BgTest_ResetWeapons();
  // Both weapons have the grenade type and only the class differs. A launcher's grenade therefore
  // counts as one of the other weapons, although the damage kind is the same.
  BgTest_Weapons().set<int32_t>(LAUNCHER, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
  BgTest_Weapons().set<int32_t>(LAUNCHER, WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_RIFLE);
  BgTest_Weapons().set<int32_t>(THROWN, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
  BgTest_Weapons().set<int32_t>(THROWN, WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_GRENADE);
  GameEntity* ent = spawn("car", "car4");
  VehicleDef* d = def("car");
  for (int32_t i = 0; i < 6; ++i) setI(d, 172 + 4 * i, 0);
  setI(d, 172 + 4 * 2, 1);  // grenades of other weapons only
  for (const int32_t mod : {VEH_MOD_GRENADE, VEH_MOD_GRENADE_SPLASH}) {
    // The kind of damage is the same for both weapons, so the answer can only come from the
    // weapon's class.
    EXPECT_FALSE(VEH_IgnoresDamage(ent, mod, 0, LAUNCHER, false)) << mod;
    EXPECT_TRUE(VEH_IgnoresDamage(ent, mod, 0, THROWN, false)) << mod;
  }
  setI(d, 172 + 4 * 2, 0);
  setI(d, 172 + 4 * 5, 1);  // thrown grenades only
  EXPECT_TRUE(VEH_IgnoresDamage(ent, VEH_MOD_GRENADE, 0, LAUNCHER, false));
  EXPECT_FALSE(VEH_IgnoresDamage(ent, VEH_MOD_GRENADE, 0, THROWN, false));
  // The shared definition and the weapon table are put back, so later tests do not inherit these
  // values.
  setI(d, 172 + 4 * 5, 0);
  BgTest_ResetWeapons();
}

TEST_F(VehicleContactTest, ProjectileHoldersJoltTheVehicleThroughPainAndDeath) {
  constexpr uint32_t ROCKET = 1, RIFLE = 2;
  BgTest_ResetWeapons();
  BgTest_Weapons().set<int32_t>(ROCKET, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_PROJECTILE);
  BgTest_Weapons().set<int32_t>(RIFLE, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
  GameEntity* ent = spawn("car", "car4");
  VehicleDef* d = def("car");
  setF(d, 64, 10.0f);
  setF(d, 68, 5.0f);
  GameEntity* shooter = G_Spawn();
  const float dir[3] = {1, 0, 0};
  // The weapon the attacker holds decides, not the one the damage names.
  shooter->s.weapon = RIFLE;
  // The damage kind and the weapon argument both say projectile, but the shooter holds the rifle,
  // so there is no jolt. The next call turns all of that around and gives a full one.
  VEH_Pain(ent, shooter, 10, nullptr, VEH_MOD_PROJECTILE, dir, 0, ROCKET);
  EXPECT_EQ(ent->vehicle->pushAmount, 0.0f);
  shooter->s.weapon = ROCKET;
  VEH_Pain(ent, shooter, 10, nullptr, VEH_MOD_RIFLE_BULLET, dir, 0, RIFLE);
  EXPECT_FLOAT_EQ(ent->vehicle->pushAmount, 1.0f);
  // Strength 1 times the pitch limit of 10, with the direction straight along the vehicle.
  EXPECT_FLOAT_EQ(ent->vehicle->pushDir[0], 10.0f);
  // Cleared so that the value read after the death call can come only from that call.
  ent->vehicle->pushAmount = 0.0f;
  VEH_Die(ent, shooter, shooter, 10, VEH_MOD_PROJECTILE, ROCKET, dir, 0);
  EXPECT_FLOAT_EQ(ent->vehicle->pushAmount, 1.0f);
  ent->vehicle->pushAmount = 0.0f;
  VEH_Die(ent, nullptr, nullptr, 10, VEH_MOD_PROJECTILE, ROCKET, dir, 0);
  EXPECT_EQ(ent->vehicle->pushAmount, 0.0f) << "no attacker, no jolt";
  BgTest_ResetWeapons();
}

// ---- missile interception ---------------------------------------------------------------------

int32_t& explosions() {
  // Kept in a static because the explode callback captures nothing.
  static int32_t n;
  return n;
}

TEST_F(VehicleContactTest, TwoInterceptionsWithASecondsCoolDownDestroyOneMissileASecond) {
  GameEntity* ent = spawn("car", "car4");
  Vehicle* veh = ent->vehicle;
  VehicleDef* d = def("car");
  // Switches the interception on for this definition; it is switched off again at the end because
  // the definition is shared.
  setI(d, 1456, 1);
  setF(d, 1460, 200.0f);  // interception radius
  setF(d, 1464, 500.0f);  // detection radius
  setF(d, 1472, 1.0f);    // cool-down, seconds
  veh->interceptionsLeft = 2;
  veh->nextInterceptionTime = 0;
  explosions() = 0;
  VEH_SetMissileExplodeFunc([](GameEntity*, const float* dir, GameEntity* other) {
    ++explosions();
    // The missile flies toward -x and the direction handed over is +x, so it points away from the
    // vehicle and back along the flight path.
    EXPECT_NEAR(dir[0], 1.0f, 1e-4f);
    EXPECT_NE(other, nullptr);
  });
  // A missile fired from afar (its spawn point) that moved from prev to next.
  auto missile = [](float firedFrom) {
    GameEntity* m = G_Spawn();
    m->eType = ET_MISSILE;
    // The entity's origin is where the missile was fired, and that is compared with the detection
    // radius. Its path is passed to the call separately as prev and next.
    m->origin[0] = firedFrom;
    return m;
  };
  // The path runs from 300 to 100 on the x axis and enters the sphere of radius 200 at x = 200,
  // which is where the missile is put.
  const float prev[3] = {300, 0, 0}, next[3] = {100, 0, 0};
  struct Step {
    int32_t time;
    int32_t total;
  };
  // The cool-down of one second blocks 1500 and 1999 but no longer 2000. At 3500 the time is
  // right, but both interceptions are used up.
  for (const Step s : {Step{1000, 1}, Step{1500, 1}, Step{1999, 1}, Step{2000, 2}, Step{3500, 2}}) {
    G_GetLevel()->time = s.time;
    GameEntity* m = missile(1000.0f);
    VEH_InterceptMissile(m, prev, next);
    EXPECT_EQ(explosions(), s.total) << s.time;
    if (s.time == 1000) {
      EXPECT_NEAR(m->currentOrigin[0], 200.0f, 1e-3f) << "where its path met the sphere";
    }
  }
  EXPECT_EQ(veh->interceptionsLeft, 0);
  // One fired from inside the detection radius is let through.
  veh->interceptionsLeft = 1;
  G_GetLevel()->time = 10000;
  // Fired at 400, inside the detection radius of 500, so it passes and uses nothing up. The one
  // interception left is still there for the missile fired at 600.
  VEH_InterceptMissile(missile(400.0f), prev, next);
  EXPECT_EQ(explosions(), 2);
  VEH_InterceptMissile(missile(600.0f), prev, next);
  EXPECT_EQ(explosions(), 3);
  VEH_SetMissileExplodeFunc(nullptr);
  setI(d, 1456, 0);
}

// ---- turret notifies, sight and fire --------------------------------------------------------

class VehicleTurretWorldTest : public VehicleWorldTest {
 protected:
  void SetUp() override {
    VehicleWorldTest::SetUp();
    // The driver's view origin reads the shared movement's view bob.
    BG_RegisterDvars();
  }
  GameEntity* turret() {
    // Limits of 90 degrees to both sides and a rate of 45 a second, so again 2.25 degrees a think
    // and 40 thinks to the limit.
    GameEntity* ent = spawn("gun0", "car_gun");
    VehicleDef* d = def("gun0");
    setF(d, 1400, 90.0f);
    setF(d, 1404, 90.0f);
    setF(d, 1408, 30.0f);
    setF(d, 1412, 30.0f);
    setF(d, 1432, 45.0f);
    ent->vehicle->turretTargetActive = 1;
    ent->vehicle->turretTargetEnt = VEH_NO_ENTITY;
    return ent;
  }
};

TEST_F(VehicleTurretWorldTest, ATargetBehindAWallIsOnTargetWithoutSight) {
  GameEntity* ent = turret();
  GameEntity* target = G_Spawn();
  // The barrel already points along +x at height 10, so the turret is on target in its first think
  // without turning.
  target->currentOrigin[0] = 1000.0f;
  target->currentOrigin[2] = 10.0f;  // straight down the barrel
  ent->vehicle->turretTargetEnt = target->number;
  // Static so that the sight callback, which captures nothing, can store the two entities it is
  // told to ignore.
  static int32_t passes[2];
  static bool wall;
  world().sightBlocked = [](const float*, const float*, int32_t p0, int32_t p1) {
    passes[0] = p0;
    passes[1] = p1;
    return wall;
  };
  wall = true;
  seen().clear();
  VEH_UpdateTurret(ent);
  // The whole list is compared, so the order counts as well as the names. Aim and sight are
  // reported separately, and a wall changes only the second.
  EXPECT_EQ(seen(), (std::vector<std::string>{"turret_on_target", "turret_no_vis"}));
  EXPECT_EQ(passes[0], ent->number);
  EXPECT_EQ(passes[1], target->number) << "the target does not hide itself";
  seen().clear();
  wall = false;
  VEH_UpdateTurret(ent);
  EXPECT_EQ(seen(), (std::vector<std::string>{"turret_on_target", "turret_on_vistarget"}));
}

TEST_F(VehicleTurretWorldTest, TheFirstClampedThinkNotifiesInItsOrder) {
  GameEntity* ent = turret();
  const float behind[3] = {-1000.0f, 1.0f, 10.0f};
  std::memcpy(ent->vehicle->turretTargetPoint, behind, sizeof(behind));
  // These 40 thinks use up the free turn to 90 degrees. The next one is the first to be clamped,
  // and its notifies are read on their own.
  for (int32_t k = 0; k < 40; ++k) VEH_UpdateTurret(ent);
  seen().clear();
  VEH_UpdateTurret(ent);
  EXPECT_EQ(seen(), (std::vector<std::string>{"turret_yaw_clamped", "turret_rotate_stopped", "turret_not_on_target",
                                              "turret_no_vis"}));
}

TEST_F(VehicleTurretWorldTest, HeldAttackFiresWheneverTheCoolDownHasRunOut) {
  GameEntity* ent = turret();
  ent->weapon = 1;
  const float seat[3] = {0, 0, 40};
  GameEntity* driver = player(seat, static_cast<uint16_t>(ENTITYNUM_NONE));
  // The owner number is what makes the player the one who aims and fires this turret.
  ent->ownerNum = static_cast<uint16_t>(driver->number);
  client_.lastCmd.buttons = 1;
  std::vector<int32_t> fired;
  for (int32_t k = 0; k < 7; ++k) {
    seen().clear();
    VEH_UpdatePlayerTurretAim(ent);
    fired.push_back(count("turret_fire"));
    // The firing method sets its cool-down after the first shot.
    if (k == 0) ent->vehicle->turretCooldown = 200;
  }
  EXPECT_EQ(fired, (std::vector<int32_t>{1, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(ent->vehicle->turretTargetActive, 1u);
  // A stance that keeps the hands busy holds the fire.
  client_.ps.pmFlags |= 0x400;
  // The button is still held and the cool-down is over, so the movement flag alone holds the fire.
  seen().clear();
  VEH_UpdatePlayerTurretAim(ent);
  EXPECT_EQ(count("turret_fire"), 0);
  // Nothing aims without the weapon.
  ent->weapon = 0;
  // Cleared first, since the calls before this one left it at 1. Staying at 0 shows that the aim
  // returned without touching the target.
  ent->vehicle->turretTargetActive = 0;
  VEH_UpdatePlayerTurretAim(ent);
  EXPECT_EQ(ent->vehicle->turretTargetActive, 0u);
  // The seat is emptied before the player's client pointer is dropped, so the vehicle is not left
  // with a driver who has no client.
  ent->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  driver->client = nullptr;
}

TEST_F(VehicleTurretWorldTest, TheVehicleEyeAimsFromTheCameraTagMovedByTheEyeOffsets) {
  GameEntity* ent = turret();
  ent->weapon = 1;
  VehicleDef* d = def("gun0");
  const float seat[3] = {0, 0, 40};
  GameEntity* driver = player(seat, static_cast<uint16_t>(ENTITYNUM_NONE));
  ent->ownerNum = static_cast<uint16_t>(driver->number);
  ent->vehicle->moveMode = VEH_MODE_PLAYER;
  setI(d, 1268, 1);
  setF(d, 1284, 5.0f);  // forward
  setF(d, 1288, 0.0f);  // side
  setF(d, 1292, 7.0f);  // up
  setI(d, 1320, 0);     // up along world z
  // tag_player stands where the barrel is in this model.
  ent->vehicle->tagBones[VEH_TAG_PLAYER] = ent->vehicle->tagBones[VEH_TAG_BARREL];
  static float start[3];
  // The aim's long trace along the view stops half way.
  world().trace = [](const float* s, const float* e, const bounds*) {
    const float d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    // Traces shorter than 1000 units are answered as clear and not recorded, so start holds only
    // the origin of the long aim trace. Squared lengths spare the root.
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 1000.0f * 1000.0f) return 1.0f;
    std::memcpy(start, s, sizeof(start));
    return 0.5f;
  };
  VEH_UpdatePlayerTurretAim(ent);
  // Barrel (60, 0, 10) raised 60 along its up row, 5 forward, 7 up.
  EXPECT_NEAR(start[0], 65.0f, 1e-3f);
  EXPECT_NEAR(start[2], 77.0f, 1e-3f);
  // The trace stopped half way along the view: there is the target.
  EXPECT_NEAR(ent->vehicle->turretTargetPoint[0], 65.0f + 5120.0f, 0.5f);
  // Third person: tag_player itself, without the raise.
  ent->vehState.eFlags2 |= VEH_EFLAGS2_THIRD_PERSON;
  setF(d, 1336, 0.0f);
  setF(d, 1344, 3.0f);
  // With this mode the 3 units set above are not added, so the height stays at the tag's own 10.
  setI(d, 1376, 7);  // no up offset for this mode
  VEH_UpdatePlayerTurretAim(ent);
  EXPECT_NEAR(start[0], 60.0f, 1e-3f);
  EXPECT_NEAR(start[2], 10.0f, 1e-3f);
  // The eye setting is switched off again in the shared definition, and the driver is detached as
  // in the test before.
  setI(d, 1268, 0);
  ent->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  driver->client = nullptr;
}

}  // namespace
