// The vehicle methods of the turret, the weapon, occupants, physics control
// and per-type values by their ids, on a vehicle whose model carries a
// barrel and four flash tags in a level in memory: the aim test's tag and
// arc, dual fire's alternating pairs and events, the weapon kinds refused,
// the turret target a player-driven vehicle keeps, the wheel names, the
// helicopter options and the per-type fallbacks stored before their tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_standin.h"
#include "script/scr_const_strings.h"
#include "test_level.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_public.h"
#include "weapon_def_builder.h"
#include "xmodel_builder.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;

// Builds one vehicle entity on a model with known tag positions, calls script methods on it
// through call(), and reads the outcome from the vehicle, its state, the entity's event ring or
// the recorded bullet shots. The vehicle module holds a pointer to the fixture's definition, so a
// test switches the vehicle type by writing def_ between calls. Set-up builds the models first,
// then starts the world and the module, and resolves the bones last, because that lookup goes
// through the model registered for the entity. Tear-down breaks these links before the module
// shuts down.
enum : uint32_t {
  CLEAR_TURRET_TARGET = 0x8263, CAN_TURRET_AIM_AT = 0x8264, FIRE_WEAPON = 0x8268, SET_HELI_HOVER = 0x8253,
  GET_WHEEL_SURFACE = 0x8256, SET_HELI_GOAL_WITH_OPTIONS = 0x8260, SET_DIVEBOAT_AI_DIVE = 0x84d4,
  SET_HOVER_POWER = 0x8456, SET_JETBIKE_HOVER_POWER = 0x8445, SET_TURRET_TARGET_ENT = 0x8262,
  UNSUPPORTED = 0x83f9, SET_PLANE_THROTTLE = 0x83bc,
};
// Indices into the test weapon table. They start at 1 because a weapon of 0 on the entity means it
// has none.
constexpr uint32_t BULLET = 1, GRENADE = 2;

class VehicleControlTest : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    // The barrel 60 ahead and 10 up; the flash tags past it, two a side.
    tank_ = models_.model("mdl_tank", {"tag_origin", "tag_barrel", "tag_flash", "tag_flash_11", "tag_flash_2",
                                       "tag_flash_22", "tag_flash_3"});
    // Positions relative to the model's origin, in the order of the tag names after tag_origin;
    // positive y is left.
    const float poses[6][3] = {{60, 0, 10}, {100, 5, 10}, {100, -5, 10}, {100, 10, 10}, {100, -10, 10}, {90, 0, 20}};
    // Each bone hangs from the one before it: the local poses are the steps.
    for (int b = 0; b < 6; ++b) {
      float step[3];
      // The barrel's parent sits at the origin, so its step is its position. For tag_flash the
      // step is (100, 5, 10) - (60, 0, 10) = (40, 5, 0); for tag_flash_3 it is (-10, 10, 10).
      for (int k = 0; k < 3; ++k) step[k] = poses[b][k] - (b ? poses[b - 1][k] : 0.0f);
      // Bone 0 is tag_origin and keeps its own pose, hence b + 1.
      XModelBuilder::setLocalPose(tank_, b + 1, step);
    }
    XModelBuilder::computeBasePose(tank_);
    bare_ = models_.model("mdl_bare", {"tag_origin"});
    XModelBuilder::computeBasePose(bare_);
    startWorld(true);
    VEH_Init();
    registerBuiltins();
    startLevel();
    G_StandInReset();
    BgTest_ResetWeapons();
    BgTest_Weapons().set<int32_t>(BULLET, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    // The dual fire test expects this number back as the turret's cooldown.
    BgTest_Weapons().set<int32_t>(BULLET, WEAPON_FIELD_FIRE_TIME, 150);
    BgTest_Weapons().set<int32_t>(GRENADE, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
    G_RegisterModel("mdl_tank", tank_);
    G_RegisterModel("mdl_bare", bare_);
    def_ = VehicleDef{};
    def_.type = VEH_TYPE_BOAT;
    const float limits[4] = {45, 45, 20, 20};  // yaw left, yaw right, pitch up, pitch down
    // The four limits lie one after another as floats at this byte offset, so their order in the
    // array matters.
    std::memcpy(reinterpret_cast<uint8_t*>(&def_) + 1400, limits, sizeof(limits));
    // The table keeps the address, not a copy: later writes to def_ take effect at once, and
    // TearDown has to clear the entry before the fixture goes away.
    veh_module.defs[1] = &def_;
    ent_ = level_->spawn("script_vehicle");
    ent_->eType = ET_VEHICLE;
    ent_->health = 100;
    veh_ = VEH_GetVehicle(0);
    std::memset(static_cast<void*>(veh_), 0, sizeof(*veh_));
    veh_->ent = ent_;
    veh_->defIndex = 1;
    // The memset left 0 here, and 0 is itself a node index, so having no node must be written as
    // -1.
    veh_->stopNode = veh_->waitNode = -1;
    veh_->turretTargetEnt = VEH_NO_ENTITY;
    VehPathPos_Reset(VEH_GetPathPos(veh_));
    ent_->vehicle = veh_;
    ent_->weapon = BULLET;
    // Comes last because it reads bones through ent_ and writes them into veh_.
    setModel("mdl_tank");
  }
  void TearDown() override {
    veh_->ent = nullptr;
    ent_->vehicle = nullptr;
    veh_module.defs[1] = nullptr;
    VEH_Shutdown();
    stopWorld(128);
    BgTest_ResetWeapons();
    ScrVmTest::TearDown();
  }
  // Bone indices belong to one model, so a model change has to look up the flash tags and the
  // barrel again. A swap of modelIndex alone would leave indices that point into the previous
  // skeleton.
  void setModel(const char* name) {
    ent_->modelIndex = static_cast<uint16_t>(G_ModelIndex(name));
    const char* tags[] = {"tag_flash", "tag_flash_11", "tag_flash_2", "tag_flash_22", "tag_flash_3"};
    for (int i = 0; i < 5; ++i) veh_->flashTagBones[i] = VEH_GetBoneIndex(ent_, tags[i]);
    // Clears every tag first, so a turret bone set by hand for one model does not outlive the
    // change to the next.
    for (int32_t& b : veh_->tagBones) b = -1;
    veh_->tagBones[VEH_TAG_BARREL] = VEH_GetBoneIndex(ent_, "tag_barrel");
  }
  // Checks after each call that the script stack was left in order. It is an EXPECT, so the test
  // still goes on to look at the result.
  BuiltinResult call(uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCallMethod(id, A::Entity(ent_->number), args);
    EXPECT_EQ(r.stackFault, "");
    return r;
  }
  // The sequence number is one past the newest event, and the mask wraps it into the ring, which
  // needs a power of two as its size. With 4 slots, sequence 5 reads slot (5 - 1) & 3 = 0.
  int32_t lastEvent() const { return ent_->s.events[(ent_->s.eventSequence - 1) & (ES_EVENT_COUNT - 1)]; }
  // Uses the same slot as lastEvent(), so the two describe one event as long as nothing fires
  // between the calls.
  uint32_t lastEventParm() const { return ent_->s.eventParms[(ent_->s.eventSequence - 1) & (ES_EVENT_COUNT - 1)]; }

  XModelBuilder models_;
  XModel* tank_ = nullptr;
  XModel* bare_ = nullptr;
  VehicleDef def_;
  GameEntity* ent_ = nullptr;
  Vehicle* veh_ = nullptr;
};

TEST_F(VehicleControlTest, TheAimTestNeedsABarrelAndKeepsToTheTurretsArc) {
  ASSERT_GE(veh_->tagBones[VEH_TAG_BARREL], 0);
  // Seen from the barrel at (60, 0, 10), the point at y -800 is 940 ahead and 800 aside, about
  // 40.4 degrees and within 45; y -1100 gives about 49.5 and is out. Height 600 is 590 up over
  // 940, about 32 degrees against a pitch limit of 20.
  struct Case {
    float point[3];
    int32_t result;
  };
  // Measured against the vehicle's angles: there is no turret base tag.
  const Case cases[] = {
      {{1000, 0, 10}, 1},    // straight ahead
      {{1000, 500, 10}, 1},  // 27 degrees left
      {{60, 1000, 10}, 0},   // 90 degrees left
      {{1000, -800, 10}, 1}, // 40 degrees right
      {{1000, -1100, 10}, 0}, // 50 degrees right
      {{1000, 0, 600}, 0},   // 30 degrees up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point[1]);
    const BuiltinResult r = call(CAN_TURRET_AIM_AT, {V(c.point[0], c.point[1], c.point[2])});
    // A point outside the arc is an ordinary answer of 0; the error is kept for a vehicle that
    // lacks the barrel tag.
    ASSERT_FALSE(r.scriptError);
    EXPECT_EQ(r.intValue, c.result);
  }
  setModel("mdl_bare");
  EXPECT_TRUE(call(CAN_TURRET_AIM_AT, {V(1000, 0, 10)}).scriptError) << "no tag_barrel";
}

TEST_F(VehicleControlTest, DualFireAlternatesItsPairsAndANamedTagFiresOnce) {
  VEH_DefWrite<int32_t>(&def_, VEH_DEF_DUAL_FIRE, 1);
  struct Shot {
    int32_t event;
    float y[2];
  };
  // The first pair is tag_flash and tag_flash_11 at y 5 and -5, the second tag_flash_2 and
  // tag_flash_22 at y 10 and -10. The third call returns to the first pair, with its own event
  // number again.
  const Shot expected[] = {{67, {5, -5}}, {68, {10, -10}}, {67, {5, -5}}};
  for (const Shot& s : expected) {
    // Empties the shot record so that the count of two belongs to this call. The alternation
    // carries on across the reset.
    G_StandInReset();
    // Zeroed so that the 150 checked below can come from this call alone.
    veh_->turretCooldown = 0;
    ASSERT_FALSE(call(FIRE_WEAPON).scriptError);
    const std::vector<BulletShotRecord> shots = G_StandInBulletShots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_FLOAT_EQ(shots[0].start[1], s.y[0]);
    EXPECT_FLOAT_EQ(shots[1].start[1], s.y[1]);
    EXPECT_EQ(lastEvent(), s.event);
    EXPECT_EQ(lastEventParm(), 0u);
    EXPECT_EQ(veh_->turretCooldown, 150) << "the weapon's fire time";
  }
  G_StandInReset();
  // The name is given in capitals while the model has it in lower case, so the tag lookup must
  // ignore case. Dual fire is still set, yet a named tag gives one shot.
  ASSERT_FALSE(call(FIRE_WEAPON, {S("TAG_FLASH_3")}).scriptError);
  const std::vector<BulletShotRecord> shots = G_StandInBulletShots();
  ASSERT_EQ(shots.size(), 1u);
  // Height 20 identifies tag_flash_3, as the other flash tags sit at 10.
  EXPECT_FLOAT_EQ(shots[0].start[2], 20.0f);
  EXPECT_EQ(lastEvent(), 39);
  const uint32_t bone = static_cast<uint32_t>(VEH_GetBoneIndex(ent_, "tag_flash_3"));
  // The low part holds the bone plus one and the upper 16 bits the weapon; the shift binds before
  // the or. Bone 6 with weapon 1 would give 7 | 65536 = 65543.
  EXPECT_EQ(lastEventParm(), (bone + 1) | BULLET << 16);
  EXPECT_TRUE(call(FIRE_WEAPON, {S("tag_nothing")}).scriptError);
}

TEST_F(VehicleControlTest, FiringRefusesGrenadesADeadVehicleAndNoWeapon) {
  ent_->weapon = GRENADE;
  EXPECT_TRUE(call(FIRE_WEAPON).scriptError);
  ent_->weapon = 0;
  EXPECT_TRUE(call(FIRE_WEAPON).scriptError);
  // Puts the accepted weapon back, so that the next refusal can only be due to the health of 0.
  ent_->weapon = BULLET;
  ent_->health = 0;
  EXPECT_TRUE(call(FIRE_WEAPON).scriptError);
  EXPECT_TRUE(G_StandInBulletShots().empty());
}

TEST_F(VehicleControlTest, ClearingAPlayerDrivenTurretKeepsItAiming) {
  GameEntity* target = level_->spawn("script_origin");
  ASSERT_FALSE(call(SET_TURRET_TARGET_ENT, {A::Entity(target->number), V(1, 2, 3)}).scriptError);
  EXPECT_EQ(veh_->turretTargetEnt, static_cast<int32_t>(target->number));
  EXPECT_TRUE(target->flags & VEH_ENT_FLAG_TURRET_TARGET);
  veh_->moveMode = VEH_MODE_PLAYER;
  // A non-zero value put in by hand, so that the 0 checked after the clear proves a write.
  veh_->turretTargetPoint[0] = 7;
  ASSERT_FALSE(call(CLEAR_TURRET_TARGET).scriptError);
  // In player mode the clear drops the entity, point and offset but leaves the turret active; the
  // same call in VEH_MODE_NONE below switches it off.
  EXPECT_EQ(veh_->turretTargetActive, 1u);
  EXPECT_EQ(veh_->turretTargetEnt, VEH_NO_ENTITY);
  EXPECT_EQ(veh_->turretTargetPoint[0], 0.0f);
  EXPECT_EQ(veh_->turretTargetOffset[2], 0.0f);
  veh_->moveMode = VEH_MODE_NONE;
  ASSERT_FALSE(call(CLEAR_TURRET_TARGET).scriptError);
  EXPECT_EQ(veh_->turretTargetActive, 0u);
}

TEST_F(VehicleControlTest, WheelNamesFitTheDefinitionAndSurfaceZeroIsNone) {
  def_.type = VEH_TYPE_CAR;
  EXPECT_TRUE(call(GET_WHEEL_SURFACE, {S("middle_left")}).scriptError) << "four wheels";
  EXPECT_TRUE(call(GET_WHEEL_SURFACE, {S("roof")}).scriptError);
  BuiltinResult r = call(GET_WHEEL_SURFACE, {S("back_left")});
  ASSERT_FALSE(r.scriptError);
  // The zeroed vehicle has surface 0 at its wheels, which is reported by name and not as an error.
  EXPECT_EQ(r.text, "none");
  def_.type = VEH_TYPE_HELICOPTER;
  EXPECT_TRUE(call(GET_WHEEL_SURFACE, {S("front_left")}).scriptError);
}

TEST_F(VehicleControlTest, TheHeliOptionsWithThirteenArgumentsLeaveStrictTurnsAndHoverTakesOnlyTheRadius) {
  def_.type = VEH_TYPE_HELICOPTER;
  // Non-zero values, so that a field left alone can be told from one reset to 0.
  veh_->heliControl.strictTurns = 1;
  veh_->heliControl.hoverSpeed = 3;
  veh_->heliControl.hoverAccel = 4;
  // Arguments 9 to 13 are the stop flags, of which the last alone is set here. Strict turns would
  // be the fourteenth, and leaving it out must keep the stored 1.
  std::vector<A> args = {V(100, 0, 500), F(20), F(5), F(5), A::Undefined(), A::Undefined(), F(90), A::Undefined(),
                         I(0), I(0), I(0), I(0), I(1)};
  ASSERT_FALSE(call(SET_HELI_GOAL_WITH_OPTIONS, args).scriptError);
  EXPECT_EQ(veh_->heliControl.strictTurns, 1u);
  EXPECT_EQ(veh_->heliControl.stopAtGoal, 1u) << "the or of the five";
  EXPECT_EQ(veh_->moveMode, VEH_MODE_GOAL);
  ASSERT_FALSE(call(SET_HELI_HOVER, {F(50)}).scriptError);
  EXPECT_EQ(veh_->heliControl.hoverRadius, 50.0f);
  EXPECT_EQ(veh_->heliControl.hoverSpeed, 3.0f);
  EXPECT_EQ(veh_->heliControl.hoverAccel, 4.0f);
}

TEST_F(VehicleControlTest, PerTypeValuesStoreTheirFallbacksAndRampsOfNoTimeJump) {
  def_.type = VEH_TYPE_DIVEBOAT;
  // The call raises an error and still leaves 0.1 in the timer, so a script error here does not
  // mean that nothing was stored.
  EXPECT_TRUE(call(SET_DIVEBOAT_AI_DIVE, {F(0)}).scriptError);
  EXPECT_FLOAT_EQ(VEH_DiveboatState(veh_)->aiDiveTimer, 0.1f);
  ASSERT_FALSE(call(SET_DIVEBOAT_AI_DIVE, {F(2)}).scriptError);
  EXPECT_FLOAT_EQ(VEH_DiveboatState(veh_)->aiDiveTimer, 2.0f);
  EXPECT_TRUE(call(SET_HOVER_POWER, {F(1)}).scriptError) << "not a hover craft";

  def_.type = VEH_TYPE_HOVER;
  HoverState* hover = VEH_HoverState(veh_);
  // A second argument of 0 moves the power to its target within the call and leaves no rate
  // behind.
  ASSERT_FALSE(call(SET_HOVER_POWER, {F(4), F(0)}).scriptError);
  EXPECT_EQ(hover->power, 4.0f);
  EXPECT_EQ(hover->powerTarget, 4.0f);
  EXPECT_EQ(hover->powerRate, 0.0f);
  ASSERT_FALSE(call(SET_HOVER_POWER, {F(8), F(2)}).scriptError);
  EXPECT_EQ(hover->power, 4.0f) << "ramped";
  EXPECT_EQ(hover->powerTarget, 8.0f);
  EXPECT_EQ(hover->powerRate, 2.0f);
  // 8 was accepted above and 11 is refused, so the power has an upper bound between them; the next
  // line refuses a negative ramp.
  EXPECT_TRUE(call(SET_HOVER_POWER, {F(11)}).scriptError);
  EXPECT_TRUE(call(SET_HOVER_POWER, {F(1), F(-1)}).scriptError);

  def_.type = VEH_TYPE_JETBIKE;
  ASSERT_FALSE(call(SET_JETBIKE_HOVER_POWER, {F(3)}).scriptError);
  EXPECT_EQ(VEH_JetbikeState(veh_)->power, 3.0f);
  EXPECT_TRUE(call(SET_PLANE_THROTTLE, {F(0.5f)}).scriptError) << "not a plane";
  EXPECT_TRUE(call(UNSUPPORTED).scriptError);
}

// A turret mounted on a bone turned a quarter left of the hull: the goal
// is carried into the mount's frame, so aiming straight ahead turns the
// turret a quarter right on its mount.
TEST_F(VehicleControlTest, ATurretOnATurnedMountAimsInTheMountsFrame) {
  XModel* mounted = models_.model("mdl_mounted", {"tag_origin", "tag_mount", "tag_turret", "tag_barrel", "tag_flash"});
  // Sine and cosine of 45 degrees: a quarter turn about z is the quaternion (0, 0, sin 45, cos
  // 45), built from half the angle.
  const float s45 = std::sqrt(0.5f);
  // The pass without the turn is the control: same target, same barrel offsets, and a yaw of 0.
  for (const bool turned : {false, true}) {
    const float quarterLeft[4] = {0.0f, 0.0f, turned ? s45 : 0.0f, turned ? s45 : 1.0f};
    const float mount[3] = {0, 0, 20}, none[3] = {0, 0, 0}, barrel[3] = {30, 0, 0}, flash[3] = {40, 0, 0};
    XModelBuilder::setLocalPose(mounted, 1, mount, quarterLeft);
    XModelBuilder::setLocalPose(mounted, 2, none);
    XModelBuilder::setLocalPose(mounted, 3, barrel);
    XModelBuilder::setLocalPose(mounted, 4, flash);
    G_RegisterModel("mdl_mounted", mounted);
    setModel("mdl_mounted");
    // setModel() has just put -1 here, so the turret bone is looked up after it in each pass.
    veh_->tagBones[VEH_TAG_TURRET] = VEH_GetBoneIndex(ent_, "tag_turret");
    ASSERT_GT(veh_->tagBones[VEH_TAG_TURRET], 0);
    // Wide yaw limits, because the expected 90 degrees would not fit in the 45 from SetUp.
    const float limits[4] = {180, 180, 20, 20};
    std::memcpy(reinterpret_cast<uint8_t*>(&def_) + 1400, limits, sizeof(limits));
    // So high that a single VEH_UpdateTurret call can cover the whole quarter turn.
    const float rate = 100000.0f;
    std::memcpy(reinterpret_cast<uint8_t*>(&def_) + 1432, &rate, sizeof(rate));
    float at[3];
    ASSERT_TRUE(VEH_GetBoneWorldPos(ent_, veh_->tagBones[VEH_TAG_BARREL], at));
    // Straight ahead of the barrel along the hull.
    veh_->turretTargetActive = 1;
    veh_->turretTargetEnt = VEH_NO_ENTITY;
    // The target shares the barrel's y and z, so its direction along the hull is yaw 0 and pitch 0
    // wherever the turned mount has carried the barrel.
    const float target[3] = {at[0] + 1000.0f, at[1], at[2]};
    std::memcpy(veh_->turretTargetPoint, target, sizeof(target));
    ent_->vehState.turretYaw = 0.0f;
    ent_->vehState.turretPitch = 0.0f;
    VEH_UpdateTurret(ent_);
    // Hull yaw 0 less the mount's 90 gives -90 on the turned mount.
    EXPECT_NEAR(ent_->vehState.turretYaw, turned ? -90.0f : 0.0f, 0.05f) << turned;
    EXPECT_NEAR(ent_->vehState.turretPitch, 0.0f, 0.05f) << turned;
  }
}

}  // namespace
