// The turret builtins called by id as a running script calls them, on a
// level in memory: turrets made by SpawnTurret with their records, the
// arcs, drop pitch, targets, team, timing and flag values they leave, the
// spin fraction's event-time rule, and the refusals that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "core/memory/scratch_stack.h"
#include "game/ai/sentient.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_standin.h"
#include "game/g_turret.h"
#include "script/scr_const_strings.h"
#include "script/scr_vm_test.h"
#include "server/sv_client.h"
#include "server/sv_world.h"
#include "test_level.h"
#include "test_map_builder.h"
#include "weapon_def_builder.h"
#include "xmodel_builder.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;
// Runs the turret builtins on one turret made by SPAWN_TURRET and compares the fields they leave
// in its TurretInfo record and on the entity. The fixture prepares a gun model and a weapon first,
// then the world and level, then the turret, a player, and a plain entity that has no record. No
// game frame runs: where a builtin depends on values the turret code would produce, the test
// writes them into the record by hand. Many tests also repeat a call with bad arguments and check
// that the earlier value is still there.
A E(const GameEntity* ent) { return A::Entity(ent->number); }

// A name without a value is the one before plus one: SET_RIGHT_ARC is 0x8155, SET_LEFT_ARC 0x8156,
// SET_TOP_ARC 0x8157. Keep the order inside a run and start a new run with an explicit id.
enum : uint32_t {
  SPAWN_TURRET = 0x18, CAN_SPAWN_TURRET = 0x19,
  SET_TURRET_BIT4 = 0x80E2, CLEAR_TURRET_BIT4, IS_TURRET_ACTIVE, SET_TURRET_BIT20, CLEAR_TURRET_BIT20,
  GET_TURRET_VALUE_A, TURRET_APPLY_OWNER = 0x80EA, GET_TURRET_OWNER,
  SET_TURRET_ENTITY_NUM_A = 0x8103, SET_TURRET_ENTITY_NUM_B, SET_TURRET_ENTITY_FLAG, SET_TARGET_ENTITY,
  SNAP_TO_TARGET_ENTITY, CLEAR_TARGET_ENTITY, GET_TURRET_USER, SET_TURRET_PARAM_A, SET_TURRET_PARAM_B,
  SET_TURRET_TIME_B,
  SET_TURRET_AIM_TIME = 0x8133, SET_TURRET_FRACTION, SET_TURRET_TEAM, FINISH_TURRET_PLACEMENT, CLEAR_TURRET_BIT9,
  SET_TURRET_BIT9,
  SET_RIGHT_ARC = 0x8155, SET_LEFT_ARC, SET_TOP_ARC, SET_BOTTOM_ARC, SET_TURRET_TIME_A, SET_DROP_PITCH,
  RESTORE_DEFAULT_DROP_PITCH, SET_TURRET_BIT1,
  CLEAR_TURRET_BIT1 = 0x8179, SET_TURRET_BIT22,
  SET_MODEL = 0x80B1,
  SET_TURRET_BIT21_OFF = 0x8424,
  GET_TURRET_SPIN_FRACTION = 0x844E, IS_TURRET_EVENT_PENDING,
  GET_TURRET_USER_VALUE_B = 0x8478, GET_TURRET_USER_VALUE_A,
  GET_TOP_ARC = 0x84AE, GET_BOTTOM_ARC,
  SET_TURRET_SPIN_FRACTION = 0x84EC,
};

constexpr float INF = std::numeric_limits<float>::infinity();

class TurretBuiltins : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    // A gun whose barrel runs 30 units along +x from its butt, 40 up.
    gun_ = models_.model("mdl_gun", {"tag_origin", "tag_butt", "tag_aim"});
    // Poses are relative to the parent bone. The butt stands at (0, 0, 40) and the aim tag 30
    // further along x, so the barrel's end lies at (30, 0, 40).
    const float butt[3] = {0.0f, 0.0f, 40.0f};
    const float aim[3] = {30.0f, 0.0f, 0.0f};
    // Bones are addressed by their place in the name list: 1 is tag_butt, 2 is tag_aim. The base
    // pose is computed after both are set.
    XModelBuilder::setLocalPose(gun_, 1, butt);
    XModelBuilder::setLocalPose(gun_, 2, aim);
    XModelBuilder::computeBasePose(gun_);
    startWorld(true);
    registerBuiltins();
    startLevel();
    G_StandInReset();
    BgTest_ResetWeapons();
    // Set after the reset, which would wipe it. The spin test relies on these 2 seconds.
    BgTest_Weapons().set<float>(1, WEAPON_FIELD_SPIN_DOWN_TIME, 2.0f);
    // Makes the model known by name, so that the SET_MODEL builtin can put it on the turret later.
    // The turret starts without it.
    G_RegisterModel("mdl_gun", gun_);
    player_ = level_->addPlayer(0);
    turret_ = spawnTurret();
    // A live entity without a turret record, used as a target, as an owner and as the subject of
    // refused calls.
    other_ = level_->spawn("script_origin");
  }
  void TearDown() override {
    SV_GetClient(0)->state = SV_CLIENT_FREE;
    // The turrets' owner words name no entity; their script object goes too.
    Scr_FreeEntityNum(ENTITYNUM_NONE, 0);
    // The world is stopped before the leak check, and ScrVmTest::TearDown is called directly
    // because both steps are already done here.
    stopWorld(128);
    BgTest_ResetWeapons();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  // Goes through the builtin, so each turret is set up as a script's would be. It returns null
  // when the result is no entity, so callers that read the turret have to check it first.
  static GameEntity* spawnTurret() {
    const BuiltinResult r = BuiltinCall(SPAWN_TURRET, {S("misc_turret"), V(0, 0, 0), S("test_weapon_1")});
    EXPECT_FALSE(r.scriptError);
    EXPECT_EQ(r.type, VAR_POINTER);
    return r.type == VAR_POINTER ? G_GetEntity(r.entnum) : nullptr;
  }
  // Shorthand for the fixture's own turret; the static form below takes another entity.
  BuiltinResult on(uint32_t id, const std::vector<A>& args = {}) { return on(turret_, id, args); }
  // The stack check also covers calls that raise a script error.
  static BuiltinResult on(const GameEntity* self, uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCallMethod(id, E(self), args);
    EXPECT_EQ(r.stackFault, "");
    return r;
  }
  // Valid only while the turret holds a record. The spin test takes the record away at its end and
  // does not use this afterwards.
  TurretInfo& info() { return *turret_->turret; }

  XModelBuilder models_;
  XModel* gun_ = nullptr;
  GameEntity* player_ = nullptr;
  GameEntity* turret_ = nullptr;
  GameEntity* other_ = nullptr;
};

TEST_F(TurretBuiltins, ASpawnedTurretHasARecordWithItsDefaultsUntilTheRecordsRunOut) {
  ASSERT_NE(turret_, nullptr);
  ASSERT_NE(turret_->turret, nullptr);
  EXPECT_EQ(turret_->eType, ET_TURRET);
  EXPECT_EQ(info().team, TURRET_TEAM_SPAWN);
  EXPECT_FLOAT_EQ(info().fraction, 1.0f);
  // Both slots start as "no entity" and not as 0, because 0 is a real entity number, the player's.
  EXPECT_EQ(turret_->turretEntityNums[0], ENTITYNUM_NONE);
  EXPECT_EQ(turret_->turretEntityNums[1], ENTITYNUM_NONE);
  EXPECT_NE(turret_->weapon, 0u) << "the turret information names its weapon";
  EXPECT_EQ(BuiltinCall(CAN_SPAWN_TURRET).intValue, 1);
  std::vector<GameEntity*> more;
  // Counts from 1, since the fixture's turret already holds a record.
  for (int32_t i = 1; i < TURRET_MAX_RECORDS; ++i) more.push_back(spawnTurret());
  EXPECT_EQ(BuiltinCall(CAN_SPAWN_TURRET).intValue, 0);
  // One more turret is an entity without a record: its methods refuse it.
  GameEntity* extra = spawnTurret();
  // Running out of records does not make the spawn fail: the script gets an entity, and only its
  // turret methods refuse to work. CAN_SPAWN_TURRET is how a script finds out beforehand.
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->turret, nullptr);
  EXPECT_TRUE(on(extra, SET_TURRET_TEAM, {S("axis")}).scriptError);
  // Freeing a turret gives its record back; the next spawn takes it fresh.
  more.back()->turret->team = TURRET_TEAM_AXIS;
  // The team was changed just before, so a record handed out again without being reset would show
  // up as axis in the last check.
  G_FreeEntity(more.back());
  EXPECT_EQ(BuiltinCall(CAN_SPAWN_TURRET).intValue, 1);
  GameEntity* again = spawnTurret();
  ASSERT_NE(again->turret, nullptr);
  EXPECT_EQ(again->turret->team, TURRET_TEAM_SPAWN);
}

TEST_F(TurretBuiltins, ArcsKeepTheirSignsAndTheDropPitchMovesTheGunUnlessKept) {
  struct Case {
    uint32_t id;
    float degrees;
    // Points into the turret's record, which is the same one throughout the test.
    const float* field;
    float stored;
  };
  const Case cases[] = {
      {SET_RIGHT_ARC, 30, &info().yawLimits[0], -30},  {SET_LEFT_ARC, -10, &info().yawLimits[1], 0},
      {SET_LEFT_ARC, 45, &info().yawLimits[1], 45},    {SET_RIGHT_ARC, -5, &info().yawLimits[0], 0},
      {SET_TOP_ARC, -5, &info().pitchLimits[0], 0},    {SET_TOP_ARC, 20, &info().pitchLimits[0], -20},
      {SET_BOTTOM_ARC, -3, &info().pitchLimits[1], 0}, {SET_BOTTOM_ARC, 40, &info().pitchLimits[1], 40},
  };
  // Right and top arcs are stored negated in element 0, left and bottom arcs as given in element
  // 1. A negative argument becomes 0, so a limit pair always includes straight ahead. The order of
  // the rows matters: the last top and bottom values, 20 and 40, are the ones read back below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    ASSERT_FALSE(on(c.id, {F(c.degrees)}).scriptError);
    EXPECT_FLOAT_EQ(*c.field, c.stored);
  }
  // The getter turns the sign back: -20 is stored and 20 returned, the number the script had set.
  EXPECT_FLOAT_EQ(on(GET_TOP_ARC).floatValue, 20.0f);
  EXPECT_FLOAT_EQ(on(GET_BOTTOM_ARC).floatValue, 40.0f);

  ASSERT_FALSE(on(SET_DROP_PITCH, {F(12)}).scriptError);
  EXPECT_FLOAT_EQ(info().dropPitch, 12.0f);
  // Setting the drop pitch also moves the gun there at once.
  EXPECT_FLOAT_EQ(info().aimAngles[0], 12.0f);
  info().flags |= TURRET_FLAG_KEEP_PITCH;
  ASSERT_FALSE(on(SET_DROP_PITCH, {F(7)}).scriptError);
  EXPECT_FLOAT_EQ(info().dropPitch, 7.0f);
  // With the keep flag the new pitch is stored for later, but the gun stays at the 12 of the first
  // call.
  EXPECT_FLOAT_EQ(info().aimAngles[0], 12.0f);
  EXPECT_TRUE(on(SET_DROP_PITCH, {F(1), F(2)}).scriptError);
  // The extra argument is refused before the first one is stored.
  EXPECT_FLOAT_EQ(info().dropPitch, 7.0f);
}

TEST_F(TurretBuiltins, TheDefaultDropPitchIsTheFirstBarrelPitchThatABoxBlocks) {
  // Without a model there are no tags: nothing changes.
  info().dropPitch = 4.0f;
  ASSERT_FALSE(on(RESTORE_DEFAULT_DROP_PITCH).scriptError);
  EXPECT_FLOAT_EQ(info().dropPitch, 4.0f);
  // The tags come with the model, so from here on the same builtin has a barrel to test.
  ASSERT_FALSE(on(SET_MODEL, {S("mdl_gun")}).scriptError);
  // The barrel from (0 0 40) to (30 0 40) reaches the box (z 10 to 30,
  // x 15 to 35) first when pitched 21 degrees down.
  const float boxOrigin[3] = {25.0f, 0.0f, 20.0f};
  const float boxHalf[3] = {10.0f, 10.0f, 10.0f};
  // The box has to be in the world before the call, since the pitch is found by testing the barrel
  // against what is there.
  level_->spawnSolid(boxOrigin, boxHalf);
  ASSERT_FALSE(on(RESTORE_DEFAULT_DROP_PITCH).scriptError);
  EXPECT_FLOAT_EQ(info().dropPitch, 21.0f);
  EXPECT_TRUE(on(RESTORE_DEFAULT_DROP_PITCH, {I(1)}).scriptError);
}

TEST_F(TurretBuiltins, TargetsTakeAnOffsetAndTheSnapRefusesOneThatIsNotFinite) {
  GameEntity* target = level_->spawn("script_origin");
  const float at[3] = {100.0f, 100.0f, 0.0f};
  // As far to the left as ahead, so it lies 45 degrees off the turret's forward direction and at
  // its own height.
  G_SetOrigin(target, at);
  ASSERT_FALSE(on(SET_TARGET_ENTITY, {E(target), V(1, 2, 3)}).scriptError);
  // The handle is the entity number plus one, which leaves 0 free to mean no target, as the last
  // check of this test uses it.
  EXPECT_EQ(info().targetHandle, target->number + 1u);
  EXPECT_FLOAT_EQ(info().targetOffset[2], 3.0f);
  ASSERT_FALSE(on(SET_TARGET_ENTITY, {E(other_)}).scriptError);
  EXPECT_EQ(info().targetHandle, other_->number + 1u);
  // A call without an offset clears the old one; the 3 from the first target does not carry over.
  EXPECT_FLOAT_EQ(info().targetOffset[2], 0.0f);
  EXPECT_FALSE(info().flags & TURRET_FLAG_SNAPPED) << "setting a target does not snap";

  // Any infinite component refuses the snap and leaves the old target.
  for (const A& offset : {V(INF, 0, 0), V(0, -INF, 0), V(0, 0, INF)}) {
    EXPECT_TRUE(on(SNAP_TO_TARGET_ENTITY, {E(target), offset}).scriptError);
    // The refusal comes before the target is changed, so the turret still follows the entity set
    // by SET_TARGET_ENTITY.
    EXPECT_EQ(info().targetHandle, other_->number + 1u);
    EXPECT_FALSE(info().flags & TURRET_FLAG_SNAPPED);
  }
  // A finite snap aims at once inside the arcs: the target lies 45 degrees
  // left, the left arc allows 30.
  info().yawLimits[0] = -30.0f, info().yawLimits[1] = 30.0f;
  info().pitchLimits[0] = -20.0f, info().pitchLimits[1] = 20.0f;
  ASSERT_FALSE(on(SNAP_TO_TARGET_ENTITY, {E(target)}).scriptError);
  EXPECT_TRUE(info().flags & TURRET_FLAG_SNAPPED);
  // The 45 degrees to the target are cut to the left limit of 30. The snap still counts as done,
  // although the gun does not point at the target.
  EXPECT_FLOAT_EQ(info().aimAngles[1], 30.0f);
  EXPECT_NEAR(info().aimAngles[0], 0.0f, 1e-4f);

  ASSERT_FALSE(on(CLEAR_TARGET_ENTITY).scriptError);
  EXPECT_EQ(info().targetHandle, 0u);
}

TEST_F(TurretBuiltins, TeamsAimTimesFractionsAndTimesCheckTheirValues) {
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<A> args;
    bool refused;
  };
  const Case cases[] = {
      {"axis", SET_TURRET_TEAM, {S("axis")}, false},
      {"neutral", SET_TURRET_TEAM, {S("neutral")}, true},
      {"aim 1.5", SET_TURRET_AIM_TIME, {F(1.5f)}, false},
      {"aim 0.25 pitch", SET_TURRET_AIM_TIME, {F(0.25f), S("pitch")}, false},
      {"aim 9 roll", SET_TURRET_AIM_TIME, {F(9), S("roll")}, true},
      {"fraction 0.5", SET_TURRET_FRACTION, {F(0.5f)}, false},
      {"fraction 1.5", SET_TURRET_FRACTION, {F(1.5f)}, true},
      {"fraction twice", SET_TURRET_FRACTION, {F(0.2f), F(0.2f)}, true},
      {"time A 0.0015", SET_TURRET_TIME_A, {F(0.0015f)}, false},
      {"time A negative", SET_TURRET_TIME_A, {F(-1)}, true},
      {"time B 0.0019", SET_TURRET_TIME_B, {F(0.0019f)}, false},
  };
  // The rows share one turret on purpose: a refused row follows an accepted one of the same kind,
  // so a value it wrongly stored would show in the checks after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(on(c.id, c.args).scriptError, c.refused);
  }
  // The refused calls left what the accepted ones stored.
  EXPECT_EQ(info().team, TURRET_TEAM_AXIS);
  // Seconds become milliseconds. Naming "pitch" in the second call left this 1500 alone, and the 9
  // seconds for "roll" reached neither field.
  EXPECT_EQ(info().aimTimeYaw, 1500);
  EXPECT_EQ(info().aimTimePitch, 250);
  EXPECT_FLOAT_EQ(info().fraction, 0.5f);
  // The two times convert differently. Time A is rounded, so 0.0015 s is 1.5 ms and becomes 2;
  // time B below is cut off, so 0.0019 s is 1.9 ms and becomes 1.
  EXPECT_EQ(info().timeA, 2);
  EXPECT_EQ(info().timeB, 1);
  ASSERT_FALSE(on(SET_TURRET_TEAM, {S("allies")}).scriptError);
  EXPECT_EQ(info().team, TURRET_TEAM_ALLIES);
  ASSERT_FALSE(on(SET_TURRET_TEAM, {S("team3")}).scriptError);
  EXPECT_EQ(info().team, TURRET_TEAM_TEAM3);
  ASSERT_FALSE(on(SET_TURRET_AIM_TIME, {F(2), S("yaw")}).scriptError);
  EXPECT_EQ(info().aimTimeYaw, 2000);
  // Naming "yaw" leaves the pitch time as it was.
  EXPECT_EQ(info().aimTimePitch, 250);
}

TEST_F(TurretBuiltins, FlagMethodsSetAndClearTheirBits) {
  struct Case {
    uint32_t set, clear, bit;
  };
  const Case cases[] = {
      {SET_TURRET_BIT1, CLEAR_TURRET_BIT1, 0x2},
      {SET_TURRET_BIT4, CLEAR_TURRET_BIT4, 0x10},
      {SET_TURRET_BIT9, CLEAR_TURRET_BIT9, 0x200},
      {SET_TURRET_BIT20, CLEAR_TURRET_BIT20, 0x100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    // One unrelated bit is set beforehand, so a method that overwrites the whole word instead of
    // changing its own bit fails.
    info().flags = 0x1;
    ASSERT_FALSE(on(c.set).scriptError);
    EXPECT_EQ(info().flags, 0x1u | c.bit);
    ASSERT_FALSE(on(c.clear).scriptError);
    EXPECT_EQ(info().flags, 0x1u);
  }
  info().valueB = 3.0f;
  // Clearing this bit has a side effect the other clear methods here are not tested for: it also
  // sets valueB to 0.
  ASSERT_FALSE(on(CLEAR_TURRET_BIT20).scriptError);
  EXPECT_FLOAT_EQ(info().valueB, 0.0f);
  // Bit 21 is set by a zero, bit 22 by anything else.
  ASSERT_FALSE(on(SET_TURRET_BIT21_OFF, {I(0)}).scriptError);
  // This method works the other way round from SET_TURRET_BIT22 below: 0 sets the bit, and the 3
  // that follows clears it.
  EXPECT_TRUE(info().flags & 0x200000);
  ASSERT_FALSE(on(SET_TURRET_BIT21_OFF, {I(3)}).scriptError);
  EXPECT_FALSE(info().flags & 0x200000);
  EXPECT_TRUE(on(SET_TURRET_BIT21_OFF).scriptError);
  ASSERT_FALSE(on(SET_TURRET_BIT22, {I(2)}).scriptError);
  EXPECT_TRUE(info().flags & 0x400000);
  ASSERT_FALSE(on(SET_TURRET_BIT22, {I(0)}).scriptError);
  EXPECT_FALSE(info().flags & 0x400000);
  ASSERT_FALSE(on(SET_TURRET_ENTITY_FLAG, {I(5)}).scriptError);
  // The argument is reduced to 0 or 1, so 5 is stored as 1.
  EXPECT_EQ(turret_->turretEntityFlag, 1);
  EXPECT_TRUE(on(SET_TURRET_ENTITY_FLAG, {I(0), I(0)}).scriptError);
  EXPECT_EQ(turret_->turretEntityFlag, 1);
  // Values the turret code writes, read back; values scripts write.
  EXPECT_EQ(on(IS_TURRET_ACTIVE).intValue, 0);
  // Written by hand because no frame runs to make the turret fire.
  info().fireState = TURRET_FIRE_HIGH;
  EXPECT_EQ(on(IS_TURRET_ACTIVE).intValue, 1);
  info().valueA = 0.75f;
  EXPECT_FLOAT_EQ(on(GET_TURRET_VALUE_A).floatValue, 0.75f);
  ASSERT_FALSE(on(SET_TURRET_PARAM_A, {F(6)}).scriptError);
  ASSERT_FALSE(on(SET_TURRET_PARAM_B, {F(-2)}).scriptError);
  EXPECT_FLOAT_EQ(info().paramA, 6.0f);
  EXPECT_FLOAT_EQ(info().paramB, -2.0f);
}

TEST_F(TurretBuiltins, EntityNumbersNeedTheirFlagBits) {
  EXPECT_TRUE(on(SET_TURRET_ENTITY_NUM_A, {E(other_)}).scriptError);
  info().flags |= TURRET_FLAG_ENTITY_NUM_A;
  ASSERT_FALSE(on(SET_TURRET_ENTITY_NUM_A, {E(other_)}).scriptError);
  EXPECT_EQ(turret_->turretEntityNums[0], other_->number);
  // The flag for slot A does not open slot B; each slot has a permission bit of its own.
  EXPECT_TRUE(on(SET_TURRET_ENTITY_NUM_B, {E(other_)}).scriptError) << "slot B asks for bit 0x8";
  EXPECT_EQ(turret_->turretEntityNums[1], ENTITYNUM_NONE);
  // Assigned, not added, so slot A's bit is gone from here on.
  info().flags = TURRET_FLAG_ENTITY_NUM_B;
  ASSERT_FALSE(on(SET_TURRET_ENTITY_NUM_B, {E(player_)}).scriptError);
  EXPECT_EQ(turret_->turretEntityNums[1], player_->number);
  // Without an argument the slot is emptied. This works although slot A's bit is no longer set, so
  // the bit guards storing an entity, not clearing one.
  ASSERT_FALSE(on(SET_TURRET_ENTITY_NUM_A).scriptError);
  EXPECT_EQ(turret_->turretEntityNums[0], ENTITYNUM_NONE);
}

TEST_F(TurretBuiltins, OwnersAndUsers) {
  // No owner: nothing back; an owner byte with no entity: entity 3999.
  EXPECT_EQ(on(GET_TURRET_OWNER).type, VAR_UNDEFINED);
  // The owner byte and the owner number are separate: the byte alone decides whether something is
  // returned.
  turret_->hasOwner = 1;
  turret_->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  BuiltinResult r = on(GET_TURRET_OWNER);
  ASSERT_EQ(r.type, VAR_POINTER);
  // The script gets a reference to the "no entity" number, not undefined. That reference creates a
  // script object for it, which TearDown has to free.
  EXPECT_EQ(r.entnum, ENTITYNUM_NONE);
  // The user values are readable only when the owner number leads to a player, which "no entity"
  // does not.
  EXPECT_TRUE(on(GET_TURRET_USER_VALUE_A).scriptError);
  // A player owner: its user values can be read.
  turret_->ownerNum = player_->number;
  EXPECT_EQ(on(GET_TURRET_OWNER).entnum, player_->number);
  info().userValueA = 0.25f;
  info().userValueB = 0.5f;
  EXPECT_FLOAT_EQ(on(GET_TURRET_USER_VALUE_A).floatValue, 0.25f);
  EXPECT_FLOAT_EQ(on(GET_TURRET_USER_VALUE_B).floatValue, 0.5f);
  turret_->ownerNum = other_->number;
  EXPECT_TRUE(on(GET_TURRET_USER_VALUE_B).scriptError) << "the owner is no player";
  // The owner's sentient team passes to the turret.
  Sentient sentient{};
  // A sentient on the test's own stack, enough for the team to be read. It is detached below,
  // before the entity could outlive it.
  sentient.team = TURRET_TEAM_AXIS;
  other_->sentient = &sentient;
  ASSERT_FALSE(on(TURRET_APPLY_OWNER).scriptError);
  EXPECT_EQ(info().team, TURRET_TEAM_AXIS);
  other_->sentient = nullptr;
  // The user: with a non-zero argument only once the turret snapped.
  EntHandle_SetEnt(&turret_->turretOwner, player_);
  // The user is read from the turretOwner handle, which is independent of ownerNum: that still
  // names the other entity here.
  EXPECT_EQ(on(GET_TURRET_USER, {I(0)}).entnum, player_->number);
  // With a non-zero argument the same user is withheld until the snapped flag is set.
  EXPECT_EQ(on(GET_TURRET_USER, {I(1)}).type, VAR_UNDEFINED);
  info().flags |= TURRET_FLAG_SNAPPED;
  EXPECT_EQ(on(GET_TURRET_USER, {I(1)}).entnum, player_->number);
  turret_->turretOwner = 0;
  EXPECT_EQ(on(GET_TURRET_USER, {I(0)}).type, VAR_UNDEFINED);
}

TEST_F(TurretBuiltins, TheSpinFractionMovesOnlyWhileItsEventIsPending) {
  const int32_t now = G_GetTime();
  info().spinFraction = 1.0f;
  // 65535 is the full scale of the 16-bit fraction and matches the spin fraction of 1.
  turret_->turretEventFraction = 65535;
  // A past event: nothing changes, not even the fraction.
  turret_->turretEventTime = now - 1;
  EXPECT_EQ(on(IS_TURRET_EVENT_PENDING).intValue, 0);
  // Not an error: the call is accepted and changes nothing, so a script cannot tell from the
  // outcome alone.
  ASSERT_FALSE(on(SET_TURRET_SPIN_FRACTION, {F(0.25f)}).scriptError);
  EXPECT_FLOAT_EQ(info().spinFraction, 1.0f);
  EXPECT_EQ(turret_->turretEventTime, now - 1);
  EXPECT_EQ(turret_->turretEventFraction, 65535);
  // An event due this very frame still counts as pending, but the spin it
  // carries is settled: the fraction stays.
  turret_->turretEventTime = now;
  // Two limits differ by one step: an event counts as pending from the current time on, but the
  // fraction can be changed only while the event lies strictly later.
  EXPECT_EQ(on(IS_TURRET_EVENT_PENDING).intValue, 1);
  ASSERT_FALSE(on(SET_TURRET_SPIN_FRACTION, {F(0.25f)}).scriptError);
  EXPECT_FLOAT_EQ(info().spinFraction, 1.0f);
  // Pending: -0.75 of the weapon's 2 s spin-down moves the event 1.5 s.
  turret_->turretEventTime = now + 100;
  ASSERT_FALSE(on(SET_TURRET_SPIN_FRACTION, {F(0.25f)}).scriptError);
  EXPECT_FLOAT_EQ(on(GET_TURRET_SPIN_FRACTION).floatValue, 0.25f);
  // The change is 0.25 - 1 = -0.75, times 2000 ms of spin-down is -1500 ms, so the event may end
  // up in the past.
  EXPECT_EQ(turret_->turretEventTime, now + 100 - 1500);
  // 0.25 * 65535 is 16383.75, and the fraction part is cut off.
  EXPECT_EQ(turret_->turretEventFraction, 16383);
  // The event is in the past by now, when a good value would be ignored quietly. The error shows
  // that the arguments are checked before the event time.
  EXPECT_TRUE(on(SET_TURRET_SPIN_FRACTION, {F(1.5f)}).scriptError);
  EXPECT_TRUE(on(SET_TURRET_SPIN_FRACTION, {F(0.5f), F(0.5f)}).scriptError);
  // The pending test asks for a turret entity, not a record.
  EXPECT_TRUE(on(other_, IS_TURRET_EVENT_PENDING).scriptError);
  // Leaves a turret by entity type but without its record, the case in which this query and the
  // other methods part ways.
  turret_->turret = nullptr;
  EXPECT_FALSE(on(IS_TURRET_EVENT_PENDING).scriptError);
}

TEST_F(TurretBuiltins, EveryOtherMethodRefusesAnEntityWithoutARecord) {
  // IS_TURRET_EVENT_PENDING is left out because it looks at the entity's type, not at the record.
  // A new method that needs a record belongs in this list.
  const uint32_t ids[] = {
      SET_TOP_ARC, SET_BOTTOM_ARC, SET_RIGHT_ARC, SET_LEFT_ARC, GET_TOP_ARC, GET_BOTTOM_ARC, SET_DROP_PITCH,
      RESTORE_DEFAULT_DROP_PITCH, SET_TARGET_ENTITY, SNAP_TO_TARGET_ENTITY, CLEAR_TARGET_ENTITY,
      SET_TURRET_ENTITY_NUM_A, SET_TURRET_ENTITY_NUM_B, SET_TURRET_TEAM, GET_TURRET_OWNER, GET_TURRET_USER,
      TURRET_APPLY_OWNER, FINISH_TURRET_PLACEMENT, SET_TURRET_BIT1, CLEAR_TURRET_BIT1, SET_TURRET_BIT4,
      CLEAR_TURRET_BIT4, SET_TURRET_BIT9, CLEAR_TURRET_BIT9, SET_TURRET_BIT20, CLEAR_TURRET_BIT20,
      SET_TURRET_BIT21_OFF, SET_TURRET_BIT22, SET_TURRET_ENTITY_FLAG, IS_TURRET_ACTIVE, SET_TURRET_PARAM_A,
      SET_TURRET_PARAM_B, SET_TURRET_FRACTION, SET_TURRET_AIM_TIME, SET_TURRET_TIME_A, SET_TURRET_TIME_B,
      GET_TURRET_VALUE_A, GET_TURRET_USER_VALUE_A, GET_TURRET_USER_VALUE_B, GET_TURRET_SPIN_FRACTION,
      SET_TURRET_SPIN_FRACTION,
  };
  // Arguments every method would accept on a turret.
  const std::vector<A> args = {I(0)};
  for (uint32_t id : ids) {
    SCOPED_TRACE(id);
    const BuiltinResult r = on(other_, id, args);
    EXPECT_TRUE(r.scriptError);
    // A refused getter returns nothing, so a script cannot mistake a leftover value for an answer.
    EXPECT_EQ(r.type, VAR_UNDEFINED);
  }
}

TEST_F(TurretBuiltins, FinishingThePlacementLinksTheTurretSolidWhereItStands) {
  const float at[3] = {64.0f, 32.0f, 8.0f};
  // The position is written straight into the entity, without moving its trajectory, so the
  // finishing call has something to bring into line.
  turret_->currentOrigin[0] = at[0], turret_->currentOrigin[1] = at[1], turret_->currentOrigin[2] = at[2];
  turret_->currentAngles[1] = 90.0f;
  turret_->box.halfSize[0] = turret_->box.halfSize[1] = turret_->box.halfSize[2] = 8.0f;
  ASSERT_FALSE(on(FINISH_TURRET_PLACEMENT).scriptError);
  EXPECT_TRUE(turret_->linkFlags & ENT_LINKED);
  EXPECT_TRUE(turret_->contents & CONTENTS_SOLID);
  // The trajectory bases take over the current position and angles. Left behind, they would still
  // describe the place where the turret was spawned.
  EXPECT_FLOAT_EQ(turret_->pos.trBase[0], 64.0f);
  EXPECT_FLOAT_EQ(turret_->apos.trBase[1], 90.0f);
}

}  // namespace
