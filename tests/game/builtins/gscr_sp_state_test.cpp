// The single-player builtins over the player's script state, the eye, using
// an entity for another and the attached weapons; the shots no weapon fires
// (a named weapon's grenade, the spread end, the tracer); the map's points
// in a cone, the movement trace, the mission-failed sequence and the map's
// sun from the worldspawn keys. Called by id on a level in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapons.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "collision/cm_standin.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/sphere_tree.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_spawn.h"
#include "game/g_weapon.h"
#include "script/scr_stringlist.h"
#include "weapon_def_builder.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;
// The argument carries the entity's number, not its pointer, while the tests read the outcome back
// through the pointer they spawned.
A E(const GameEntity* ent) { return A::Entity(ent->number); }

// Ids below 0x8000 are functions and go through call(); ids from 0x8001 up are methods and go
// through on(), which needs a self entity.
enum : uint32_t {
  GET_BULLET_SPREAD_END = 0x1D, BULLET_TRACER = 0x1E, GET_SUN_LIGHT = 0x44, GET_SUN_DIRECTION = 0x47,
  MISSION_FAILED = 0x55, LAUNCH_GRENADE_AT_TARGET = 0x70, MOVEMENT_TRACE_INFO = 0x291, GET_POINTS_IN_CONE = 0x29A,
  SET_ENTITY_RECORD_VECTOR = 0x8001, GET_CLIENT_VECTOR = 0x8036, SET_PLAYER_STATE_FLOAT = 0x805F,
  SET_PLAYER_ANGLE_REFERENCE = 0x8091, GET_EYE_OR_ORIGIN = 0x8095, GET_EYE_POSITION = 0x8096, USE_BY = 0x8099,
  SET_ATTACHED_WEAPONS = 0x82DC,
};

// A slot in the entity handler table. SetUp fills it and TearDown empties it; an entity gets the
// recording handler only when a test writes this number into its handler field.
constexpr uint8_t TEST_HANDLER = 5;
struct UseCall {
  int32_t self, other, activator;
};
// The use handler is a lambda without captures, so it records here and not in the fixture. The
// list outlives a single test, which is why SetUp clears it.
std::vector<UseCall> g_uses;

// Gives each test a running level with one living player and a use handler that only records its
// calls. The builtins are then called by id, and their effects are read from the entities, the
// client or the level's recorded commands.
class SpStateBuiltins : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    startWorld(true);
    registerBuiltins();
    startLevel();
    BgTest_ResetWeapons();
    player_ = level_->addPlayer(0);
    player_->health = 100;
    g_uses.clear();
    // The row starts zeroed, so use is the only callback this handler has.
    EntityHandler row{};
    row.use = [](GameEntity* self, GameEntity* other, GameEntity* activator) {
      g_uses.push_back({self->number, other->number, activator->number});
    };
    G_SetEntityHandler(TEST_HANDLER, &row);
  }
  // Undoes SetUp and whatever a test installed before the world stops and the leftover check runs.
  // The last call names ScrVmTest directly, so a step added to a TearDown in BuiltinWorldTest
  // would not run for these tests.
  void TearDown() override {
    G_SetEntityHandler(TEST_HANDLER, nullptr);
    CM_StandInReset();
    BgTest_ResetWeapons();
    stopWorld();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }
  // Checks the script stack on every call, including the ones a test expects to be refused. Script
  // errors are left to the caller, since many cases want one.
  static BuiltinResult call(uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCall(id, args);
    EXPECT_EQ(r.stackFault, "");
    return r;
  }
  static BuiltinResult on(const GameEntity* self, uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCallMethod(id, E(self), args);
    EXPECT_EQ(r.stackFault, "");
    return r;
  }
  // Keeps the order in which the level recorded the commands, so a test can compare a whole
  // sequence at once.
  std::vector<std::string> commandTexts() const {
    std::vector<std::string> texts;
    for (const auto& c : level_->commands()) texts.push_back(c.text);
    return texts;
  }

  GameEntity* player_ = nullptr;
};

// ======== the player's state ========

TEST_F(SpStateBuiltins, PlayerStateMethodsRefuseOtherEntitiesAndStoreForTheThink) {
  GameEntity* box = level_->spawn("script_model");
  GameEntity* turret = level_->spawn("script_model");
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<A> args;
  };
  // The arguments are all of the right kind here, so only the self entity can cause the error. The
  // two checks after the loop turn this round: a real player with a missing or wrong argument.
  const std::vector<Case> refused = {
      {"angle reference of a non-player", SET_PLAYER_ANGLE_REFERENCE, {E(turret)}},
      {"state float of a non-player", SET_PLAYER_STATE_FLOAT, {F(1)}},
      {"client vector of a non-player", GET_CLIENT_VECTOR, {}},
  };
  for (const Case& c : refused) EXPECT_TRUE(on(box, c.id, c.args).scriptError) << c.what;
  EXPECT_TRUE(on(player_, SET_PLAYER_STATE_FLOAT).scriptError) << "no value";
  EXPECT_TRUE(on(player_, SET_PLAYER_ANGLE_REFERENCE, {I(3)}).scriptError) << "neither entity nor undefined";

  GameClient* client = player_->client;
  ASSERT_FALSE(on(player_, SET_PLAYER_ANGLE_REFERENCE, {E(turret)}).scriptError);
  EXPECT_EQ(client->angleReferenceEntNum, turret->number);
  EXPECT_EQ(client->angleReferenceReset, 1);
  // Without this the flag would still be 1 from the call before, and the check after the undefined
  // call would prove nothing.
  client->angleReferenceReset = 0;
  ASSERT_FALSE(on(player_, SET_PLAYER_ANGLE_REFERENCE, {A::Undefined()}).scriptError);
  EXPECT_EQ(client->angleReferenceEntNum, ENTITYNUM_NONE);
  EXPECT_EQ(client->angleReferenceReset, 1) << "undefined also resets";

  ASSERT_FALSE(on(player_, SET_PLAYER_STATE_FLOAT, {F(0.625f)}).scriptError);
  EXPECT_FLOAT_EQ(client->scriptStateFloat, 0.625f);

  // The client holds a forward and a side part here; the script gets a full vector whose third
  // component is 0.
  client->moveVector[0] = 0.5f;
  client->moveVector[1] = -1.0f;
  const BuiltinResult v = on(player_, GET_CLIENT_VECTOR);
  EXPECT_EQ(v.type, VAR_VECTOR);
  EXPECT_FLOAT_EQ(v.vector[0], 0.5f);
  EXPECT_FLOAT_EQ(v.vector[1], -1.0f);
  EXPECT_FLOAT_EQ(v.vector[2], 0.0f);

  // Unlike the methods above, this one accepts an entity that is not a player.
  ASSERT_FALSE(on(box, SET_ENTITY_RECORD_VECTOR, {V(1, 2, 3)}).scriptError);
  EXPECT_FLOAT_EQ(box->attached[0], 1.0f);
  EXPECT_FLOAT_EQ(box->attached[2], 3.0f);
}

TEST_F(SpStateBuiltins, EyeOrOriginFollowsThePhysicsKindAndTheEyeTurnsWithTheEntity) {
  GameEntity* ent = level_->spawn("script_model");
  const float origin[3] = {100, 0, 0};
  const float angles[3] = {0, 90, 0};
  G_SetOrigin(ent, origin);
  G_SetAngle(ent, angles);
  // The offset is 10 forward and 20 up in the entity's own axes. At yaw 90 it turns into (0, 10,
  // 20), and with the origin (100, 0, 0) the eye is at (100, 10, 20).
  ent->eyeOffset[0] = 10.0f;
  ent->eyeOffset[2] = 20.0f;
  struct Case {
    uint8_t physicsKind;
    uint32_t id;
    float expected[3];
  };
  // Yawed a quarter turn, the forward offset points along +y.
  const Case cases[] = {
      {0, GET_EYE_OR_ORIGIN, {100, 0, 0}},
      {1, GET_EYE_OR_ORIGIN, {100, 10, 20}},
      {0, GET_EYE_POSITION, {100, 10, 20}},
  };
  // One entity serves all cases, so the kind is written before each call. The last case goes back
  // to kind 0 to show that the eye position ignores the kind, while eye-or-origin gives the bare
  // origin for it.
  for (const Case& c : cases) {
    ent->physicsKind = c.physicsKind;
    const BuiltinResult r = on(ent, c.id);
    ASSERT_EQ(r.type, VAR_VECTOR);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(r.vector[i], c.expected[i], 1e-3f) << "kind " << int(c.physicsKind) << " id " << c.id;
  }
}

// ======== using an entity ========

TEST_F(SpStateBuiltins, UseByRunsTheUseHandlerUnlessThePlayerAlreadyUsesIt) {
  GameEntity* button = level_->spawn("script_model");
  button->handler = TEST_HANDLER;
  GameEntity* other = level_->spawn("script_model");
  ASSERT_FALSE(on(button, USE_BY, {E(other)}).scriptError);
  ASSERT_EQ(g_uses.size(), 1u);
  EXPECT_EQ(g_uses[0].self, button->number);
  EXPECT_EQ(g_uses[0].other, other->number);
  // The single argument fills both roles: the user is passed as other and as activator.
  EXPECT_EQ(g_uses[0].activator, other->number);
  EXPECT_TRUE(on(button, USE_BY, {I(1)}).scriptError);

  // A player using the entity lets go instead: use state 2 while he mans a
  // turret, else 0, and no handler runs.
  GameClient* client = player_->client;
  // Marks the button as the thing the player is using. The handle stays set for the rest of the
  // test, so the last call differs from the loop only in the use state.
  EntHandle_SetEnt(&client->turretHandle, button);
  struct Case {
    uint32_t eFlags;
    uint8_t expected;
  };
  for (const Case& c : {Case{0x1000, 2}, Case{0x2000, 2}, Case{0, 0}}) {
    // Each case must start from a non-zero use state: the case before leaves its own result
    // behind, and with 0 the handler would run.
    client->useState = 1;
    client->ps.eFlags = c.eFlags;
    g_uses.clear();
    ASSERT_FALSE(on(button, USE_BY, {E(player_)}).scriptError);
    EXPECT_EQ(client->useState, c.expected) << std::hex << c.eFlags;
    EXPECT_TRUE(g_uses.empty());
  }
  // Not in use: the handler runs for the player too.
  client->useState = 0;
  ASSERT_FALSE(on(button, USE_BY, {E(player_)}).scriptError);
  EXPECT_EQ(g_uses.size(), 1u);
  // The handle was set by hand, so it is also cleared by hand before the world is torn down.
  client->turretHandle = 0;
}

TEST_F(SpStateBuiltins, SetAttachedWeaponsTakesPairsAndClearsTheRest) {
  BgTest_Weapons().at(2);  // weapons 1 and 2
  GameEntity* ent = level_->spawn("script_model");
  // An odd count leaves the last weapon without a tag, so the call is refused as a whole.
  EXPECT_TRUE(on(ent, SET_ATTACHED_WEAPONS, {S("test_weapon_1"), S("tag_a"), S("test_weapon_2")}).scriptError)
      << "three arguments";
  // Ten arguments form complete pairs, so the refusal comes from their number and not from a
  // missing tag.
  std::vector<A> ten;
  for (int i = 0; i < 5; ++i) {
    ten.push_back(S("test_weapon_1"));
    ten.push_back(S("tag_a"));
  }
  EXPECT_TRUE(on(ent, SET_ATTACHED_WEAPONS, ten).scriptError) << "five pairs";

  // Pairs fill the slots in order and tags are stored in lower case. The empty weapon name still
  // takes slot 1 and keeps its tag, so test_weapon_1 lands in slot 2.
  ASSERT_FALSE(on(ent, SET_ATTACHED_WEAPONS,
                  {S("test_weapon_2"), S("TAG_Weapon_Right"), S(""), S("tag_back"), S("test_weapon_1"), S("tag_c")})
                   .scriptError);
  EXPECT_EQ(ent->attachedWeapons[0], G_GetWeaponForName("test_weapon_2"));
  // Rules out that the comparison above held only because both sides were 0.
  EXPECT_NE(ent->attachedWeapons[0], 0u);
  EXPECT_STREQ(ScrString_GetText(ent->attachedWeaponTags[0]), "tag_weapon_right");
  EXPECT_EQ(ent->attachedWeapons[1], 0u) << "an empty name";
  EXPECT_STREQ(ScrString_GetText(ent->attachedWeaponTags[1]), "tag_back");
  EXPECT_EQ(ent->attachedWeapons[2], G_GetWeaponForName("test_weapon_1"));
  EXPECT_EQ(ent->attachedWeaponTags[3], 0u);

  // A call without arguments is valid and is the way to empty every slot.
  ASSERT_FALSE(on(ent, SET_ATTACHED_WEAPONS).scriptError);
  for (int i = 0; i < GENT_ATTACHED_WEAPON_SLOTS; ++i) {
    EXPECT_EQ(ent->attachedWeapons[i], 0u) << i;
    EXPECT_EQ(ent->attachedWeaponTags[i], 0u) << i;
  }
}

// ======== shots without a weapon ========

TEST_F(SpStateBuiltins, LaunchGrenadeAtTargetNeedsAKnownWeaponAndHasNoOwner) {
  BgTest_Weapons().set<int32_t>(1, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
  struct Refused {
    const char* what;
    std::vector<A> args;
  };
  // The builtin takes three to five arguments: weapon, start and target, then optionally the fuse
  // in seconds and whether to solve the throw. Two and six are the first counts outside that
  // range.
  const std::vector<Refused> refused = {
      {"too few", {S("test_weapon_1"), V(0, 0, 50)}},
      {"too many", {S("test_weapon_1"), V(0, 0, 50), V(200, 0, 10), F(1), I(1), I(1)}},
      {"unknown weapon", {S("no_such_weapon"), V(0, 0, 50), V(200, 0, 10)}},
  };
  for (const Refused& r : refused) EXPECT_TRUE(call(LAUNCH_GRENADE_AT_TARGET, r.args).scriptError) << r.what;

  const int32_t now = G_GetTime();
  // The fuse of 2.5 seconds becomes 2500 ms after the level time. No frame runs in this test, so
  // the same start time serves both launches.
  const BuiltinResult dropped = call(LAUNCH_GRENADE_AT_TARGET, {S("test_weapon_1"), V(0, 0, 50), V(200, 0, 10), F(2.5f), I(0)});
  ASSERT_EQ(dropped.objectType, VAR_ENTITY);
  const GameEntity* grenade = G_GetEntity(dropped.entnum);
  EXPECT_EQ(grenade->hasOwner, 0);
  EXPECT_EQ(grenade->explodeTime, now + 2500);
  EXPECT_FLOAT_EQ(grenade->pos.trDelta[0], 0.0f) << "not solved: dropped";

  // With both optional arguments left out, the fuse is 5000 ms and the throw is solved.
  const BuiltinResult thrown = call(LAUNCH_GRENADE_AT_TARGET, {S("test_weapon_1"), V(0, 0, 50), V(200, 0, 10)});
  ASSERT_EQ(thrown.objectType, VAR_ENTITY);
  const GameEntity* arc = G_GetEntity(thrown.entnum);
  EXPECT_EQ(arc->explodeTime, now + 5000);
  EXPECT_GT(arc->pos.trDelta[0], 0.0f) << "solved toward the target";
}

TEST_F(SpStateBuiltins, BulletSpreadEndStaysInTheConeAtTheRange) {
  struct Case {
    float spread;
  };
  for (const Case& c : {Case{0.0f}, Case{5.0f}, Case{30.0f}}) {
    // The second point is only 10 units away, yet the result lies 8192 along the line: the two
    // points give a direction, not a length.
    const BuiltinResult r = call(GET_BULLET_SPREAD_END, {V(0, 0, 0), V(0, 10, 0), F(c.spread)});
    ASSERT_EQ(r.type, VAR_VECTOR);
    EXPECT_NEAR(r.vector[1], 8192.0f, 1e-2f) << "the range along the line, spread " << c.spread;
    // The sideways distance is measured across the y axis, the line of fire. At 30 degrees it can
    // reach about 8192 * tan(30) = 4730, so a spread end lies further from the start than 8192.
    const float off = std::sqrt(r.vector[0] * r.vector[0] + r.vector[2] * r.vector[2]);
    EXPECT_LE(std::atan2(off, r.vector[1]) * 180.0f / 3.1415927f, c.spread + 1e-3f);
    if (c.spread == 0.0f) {
      EXPECT_NEAR(off, 0.0f, 1e-2f);
    }
    // The seed is the level time: the same frame gives the same shot.
    const BuiltinResult again = call(GET_BULLET_SPREAD_END, {V(0, 0, 0), V(0, 10, 0), F(c.spread)});
    EXPECT_FLOAT_EQ(again.vector[0], r.vector[0]);
  }
  // The cone check above would also pass for a shot that never left the line, so the widest spread
  // needs a lower bound as well.
  const BuiltinResult wide = call(GET_BULLET_SPREAD_END, {V(0, 0, 0), V(0, 10, 0), F(30)});
  EXPECT_GT(std::fabs(wide.vector[0]) + std::fabs(wide.vector[2]), 1.0f) << "a spread shot leaves the line";
}

TEST_F(SpStateBuiltins, BulletTracerIsAnEventEntityCarryingTheEnd) {
  struct Case {
    std::vector<A> args;
    int32_t parm;
  };
  // The optional third argument is reduced to a flag: 7 is stored as 1, while 0 and no argument
  // both give 0.
  const std::vector<Case> cases = {
      {{V(1, 2, 3), V(400, 5, 6)}, 0},
      {{V(1, 2, 3), V(400, 5, 6), I(7)}, 1},
      {{V(1, 2, 3), V(400, 5, 6), I(0)}, 0},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(call(BULLET_TRACER, c.args).scriptError);
    // Events from earlier cases may still be in use, and the first and third case share parm 0.
    // The scan therefore takes the matching entity with the highest number.
    const GameEntity* tracer = nullptr;
    for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
      const GameEntity* ent = G_GetEntity(i);
      if (ent->inUse && ent->eType == ET_EVENTS + EV_BULLET_TRACER && ent->s.eventParm == c.parm &&
          (!tracer || ent->number > tracer->number))
        tracer = ent;
    }
    ASSERT_NE(tracer, nullptr) << c.args.size();
    EXPECT_FLOAT_EQ(tracer->currentOrigin[0], 1.0f);
    // The entity's origin already holds the start, so the end travels in the base of the angle
    // trajectory.
    EXPECT_FLOAT_EQ(tracer->s.apos.trBase[0], 400.0f);
    EXPECT_FLOAT_EQ(tracer->s.apos.trBase[2], 6.0f);
    EXPECT_EQ(tracer->s.weapon, BG_GetDefaultWeaponIndex());
  }
}

// ======== the map's points, the movement trace ========

TEST_F(SpStateBuiltins, PointsInConeOfTheMapsPointSet) {
  EXPECT_TRUE(call(GET_POINTS_IN_CONE, {V(0, 0, 0), V(1, 0, 0), F(200), F(90)}).elements.empty()) << "no tree";

  const SphereTreeSphere spheres[] = {
      {{100, 0, 0}, 0, 0}, {{0, 100, 0}, 0, 1}, {{-100, 0, 0}, 0, 2}, {{300, 0, 0}, 0, 3}, {{70, 70, 0}, 0, 4}};
  const uint32_t indices[] = {0, 1, 2, 3, 4};
  // A single leaf holds all five points, so nothing is dropped by the tree's shape and the results
  // come back in index order.
  const SphereTreeNode leaf{-1, 0.0f, 5, indices, 0, 0};
  const SphereTree tree{&leaf, 1, spheres, 5};
  CM_StandInSetSphereTree(&tree);
  struct Case {
    float radius, cone;
    std::vector<float> xs;  // the x of each point found, in order
  };
  // The cone is the full angle, so half of it counts to each side. The point (70, 70, 0) lies 45
  // degrees off the axis: a cone of 60 misses it and 90 just takes it. A cone of 181 reaches 90.5
  // degrees and adds (0, 100, 0), but not the point behind. The point at 300 needs the radius of
  // 400, and a radius of 50 finds nothing even in a full circle.
  const std::vector<Case> cases = {
      {200, 60, {100}},
      {200, 90, {100, 70}},
      {200, 181, {100, 0, 70}},
      {400, 10, {100, 300}},
      {50, 360, {}},
  };
  for (const Case& c : cases) {
    // The direction has length 2 on purpose: only where it points may matter, not how long it is.
    const BuiltinResult r = call(GET_POINTS_IN_CONE, {V(0, 0, 0), V(2, 0, 0), F(c.radius), F(c.cone)});
    ASSERT_EQ(r.elements.size(), c.xs.size()) << c.radius << " " << c.cone;
    for (size_t i = 0; i < c.xs.size(); ++i) EXPECT_FLOAT_EQ(r.elements[i].vector[0], c.xs[i]);
  }
}

TEST_F(SpStateBuiltins, MovementTraceInfoAddsValid) {
  const BuiltinResult down = call(MOVEMENT_TRACE_INFO, {V(0, 0, 100), V(0, 0, -100)});
  EXPECT_LT(down.at("fraction").floatValue, 1.0f) << "the floor stops it";
  EXPECT_EQ(down.at("valid").intValue, 1);
  // Undefined holds the place of the ignored entity so that the two flags after it can be given.
  const BuiltinResult point = call(MOVEMENT_TRACE_INFO, {V(0, 0, 100), V(0, 0, -100), A::Undefined(), I(0), I(1)});
  EXPECT_NEAR(point.at("position").vector[2], 0.0f, 1.0f) << "a locational point trace reaches the floor";
  EXPECT_EQ(point.at("valid").intValue, 1);

  // The block spans z 36 to 164 around the trace's start at z 100, so the trace begins inside it.
  // It stands at y 300, away from the traces down the middle.
  const float centre[3] = {0, 300, 100};
  const float half[3] = {64, 64, 64};
  GameEntity* block = level_->spawnSolid(centre, half);
  const BuiltinResult inside = call(MOVEMENT_TRACE_INFO, {V(0, 300, 100), V(0, 300, 300)});
  EXPECT_EQ(inside.at("valid").intValue, 0) << "starts in solid";
  const BuiltinResult ignoring = call(MOVEMENT_TRACE_INFO, {V(0, 300, 100), V(0, 300, 300), E(block)});
  EXPECT_EQ(ignoring.at("valid").intValue, 1) << "the ignored entity does not stop it";
  // The third argument may be an entity or undefined; a plain number is an error.
  EXPECT_TRUE(call(MOVEMENT_TRACE_INFO, {V(0, 0, 100), V(0, 0, -100), I(4)}).scriptError);
}

// ======== the mission's end, the map's sun ========

TEST_F(SpStateBuiltins, MissionFailedRunsTheSequenceOnce) {
  Dvar_RegisterInt("g_reloading", 0, 0, 4, 0);
  Dvar_RegisterInt("g_deathDelay", 3000, 0, 60000, 0);
  Dvar_RegisterBool("specialops", false, 0);
  Dvar_RegisterBool("arcademode", false, 0);
  // Moves the delay off its registered 3000, so the 2000 in the reload time and in the commands
  // must come from the dvar.
  Dvar_SetIntByName("g_deathDelay", 2000);
  LevelLocals* level = G_GetLevel();
  const int32_t now = G_GetTime();
  ASSERT_FALSE(call(MISSION_FAILED).scriptError);
  EXPECT_EQ(level->failure, 1);
  EXPECT_EQ(Dvar_GetIntByName("g_reloading"), 1);
  EXPECT_EQ(level->reloadTime, now + 2000);
  const std::vector<std::string> expected = {"snd_fade 0 2000", "clear_blur", "scr_blur 2000 3.000000 0 1",
                                             "time_slow 2000 1.000000 0.250000"};
  EXPECT_EQ(commandTexts(), expected);
  ASSERT_FALSE(call(MISSION_FAILED).scriptError);
  EXPECT_EQ(commandTexts().size(), expected.size()) << "a reload already runs";

  // Both marks of the first failure are cleared. Otherwise the running reload would be what holds
  // the commands back, and the failure check below would see the old value.
  Dvar_SetIntByName("g_reloading", 0);
  level->failure = 0;
  Dvar_SetBoolByName("specialops", true);
  ASSERT_FALSE(call(MISSION_FAILED).scriptError);
  EXPECT_EQ(commandTexts().size(), expected.size()) << "the special mode ends it its own way";
  EXPECT_EQ(level->failure, 1) << "the failure is recorded all the same";
}

TEST_F(SpStateBuiltins, TheWorldspawnSetsTheMapsSun) {
  // Builds the spawn variables by hand. The values are packed one after another in the text
  // buffer, each with its terminator: "worldspawn" takes 11 bytes, so the next value starts at
  // offset 11. The value pointers refer to that same buffer, so vars must stay in place until the
  // spawn returns.
  auto spawnWorld = [](std::vector<std::pair<const char*, const char*>> keys) {
    SpawnVars vars{};
    keys.insert(keys.begin(), {"classname", "worldspawn"});
    for (const auto& [key, value] : keys) {
      SpawnVar& v = vars.vars[vars.count++];
      v.key = ScrString_Intern(key, 0);
      std::snprintf(vars.text + vars.textUsed, sizeof(vars.text) - static_cast<size_t>(vars.textUsed), "%s", value);
      v.value = vars.text + vars.textUsed;
      vars.textUsed += static_cast<int32_t>(std::strlen(value)) + 1;
    }
    G_SpawnFromVars(&vars);
    // Gives back the reference that each ScrString_Intern above took for a key.
    for (int32_t i = 0; i < vars.count; ++i) ScrString_RemoveRefToString(vars.vars[i].key);
  };
  // The light is the colour times the strength: (1, 0.5, 0.25) * 2 = (2, 1, 0.5). A pitch of 45
  // points down, so the direction is (cos 45, 0, -sin 45).
  spawnWorld({{"suncolor", "1 0.5 0.25"}, {"sunlight", "2"}, {"sundirection", "45 0 0"}});
  const BuiltinResult light = call(GET_SUN_LIGHT);
  ASSERT_EQ(light.elements.size(), 3u);
  EXPECT_FLOAT_EQ(light.elements[0].floatValue, 2.0f);
  EXPECT_FLOAT_EQ(light.elements[1].floatValue, 1.0f);
  EXPECT_FLOAT_EQ(light.elements[2].floatValue, 0.5f);
  const BuiltinResult dir = call(GET_SUN_DIRECTION);
  EXPECT_NEAR(dir.vector[0], 0.70710677f, 1e-5f);
  EXPECT_NEAR(dir.vector[1], 0.0f, 1e-5f);
  EXPECT_NEAR(dir.vector[2], -0.70710677f, 1e-5f);

  // Without keys: a white sun straight down.
  spawnWorld({});
  EXPECT_FLOAT_EQ(call(GET_SUN_LIGHT).elements[1].floatValue, 1.0f);
  // The first spawn left -0.707 here, so -1 shows that a worldspawn without keys sets the default
  // direction and does not keep the old one.
  EXPECT_NEAR(call(GET_SUN_DIRECTION).vector[2], -1.0f, 1e-5f);
}

}  // namespace
