// The actor's side of damage: the held-back share (a protected animscripted
// actor, the front shield), the hit record scripts read, the pain push
// against minpaindamage and allowpain, and the entry into death.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "actor_test_env.h"
#include "bgame/bg_entity_state.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/path_claims.h"
#include "game/g_combat.h"
#include "game/g_vehicle_hooks.h"

namespace {

// The observer is a lambda without captures, so the log has to live outside the fixture. It
// outlasts each test, and SetUp empties it.
std::vector<std::string>& notifies() {
  static std::vector<std::string> log;
  return log;
}

class ActorDamageTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    // Connects the actor's pain and die handlers to the common damage code; the tests that go
    // through G_Damage depend on it.
    Actor_InstallGameHooks();
    rig().record(AI_SPECIES_HUMAN);
    a = rig().spawn(AI_SPECIES_HUMAN);
    ASSERT_NE(a, nullptr);
    // A health of 100 is the base of the sums in this file, and `takeDamage` must be set or
    // G_Damage refuses the hit.
    a->ent->health = 100;
    a->ent->takeDamage = 1;
    notifies().clear();
    G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t argCount) {
      // Each entry is the notify's name and its argument count, such as "damage/0", so tests can
      // compare both the order and the number of values.
      notifies().push_back(std::string(ScrString_GetText(name)) + "/" + std::to_string(argCount));
    });
  }
  void TearDown() override {
    // Removed before the base tears down, so notifies sent during the teardown are not logged.
    G_SetNotifyObserver(nullptr);
    ActorTest::TearDown();
  }
  // Puts the animscripted state on the simulated stack (as a request would).
  void playAnimscripted() {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(Actor_PushState(a, AI_STATE_ANIMSCRIPTED));
  }
  Actor* a = nullptr;
};

TEST_F(ActorDamageTest, AProtectedAnimscriptedActorHoldsBackWhatWouldKill) {
  struct Case {
    const char* what;
    bool animscripted;
    uint8_t allowdeath;
    uint8_t damageshield;
    int32_t damage;
    int32_t held;
  };
  // The share held back is what leaves one point of health: 150 - 100 + 1 = 51, and 100 - 100 + 1
  // = 1. A hit of 99 already leaves 1, so nothing is held.
  for (const Case c : {Case{"protected, lethal", true, 0, 0, 150, 51}, Case{"exactly lethal", true, 0, 0, 100, 1},
                       Case{"not lethal", true, 0, 0, 99, 0}, Case{"allowdeath", true, 1, 0, 150, 0},
                       Case{"damageshield", true, 0, 1, 150, 0}, Case{"not animscripted", false, 0, 0, 150, 0}}) {
    // The stack is reset for each row, or the state pushed by an earlier row would still make the
    // last one animscripted.
    Actor_InitStateStack(a);
    if (c.animscripted) playAnimscripted();
    a->allowdeath = c.allowdeath;
    a->damageshield = c.damageshield;
    // Actor_GetDamageHeldBack sets this flag as a side effect when it holds something back, so it
    // must start clear.
    a->delayeddeath = 0;
    EXPECT_EQ(Actor_GetDamageHeldBack(a, c.damage, nullptr), c.held) << c.what;
    EXPECT_EQ(a->delayeddeath, c.held ? 1 : 0) << c.what;
  }
}

TEST_F(ActorDamageTest, TheFrontShieldHoldsBackItsShareOfHitsInItsCone) {
  Dvar_SetFloatByName("ai_frontShieldDamageReduction", 0.75f);
  a->frontshieldanglecos = 0.5f;  // a 60-degree half cone
  // The entity faces +x; a damage direction points from the attacker.
  struct Case {
    const char* what;
    float dir[3];
    int32_t held;
  };
  // The cosine between the facing and the reversed hit direction is compared with 0.5: head on
  // gives 1, 45 degrees about 0.71, the side 0 and behind -1. Inside the cone the full share of
  // 0.75 * 100 is held, whatever the angle.
  for (const Case& c : {Case{"head on", {-1.0f, 0.0f, 0.0f}, 75}, Case{"45 degrees off", {-1.0f, 1.0f, 0.0f}, 75},
                        Case{"from the side", {0.0f, -1.0f, 0.0f}, 0}, Case{"from behind", {1.0f, 0.0f, 0.0f}, 0}}) {
    EXPECT_EQ(Actor_GetDamageHeldBack(a, 100, c.dir), c.held) << c.what;
  }
  EXPECT_FALSE(Actor_IsHitOnFrontShield(a, nullptr)) << "no direction";
  // A cosine of 1 switches the shield off altogether; even an exactly frontal hit, whose cosine is
  // 1, does not count.
  a->frontshieldanglecos = 1.0f;
  const float headOn[3] = {-1.0f, 0.0f, 0.0f};
  EXPECT_FALSE(Actor_IsHitOnFrontShield(a, headOn)) << "no shield at 1";
}

TEST_F(ActorDamageTest, PainRecordsTheHitWithItsYawWrapped) {
  const float angles[3] = {0.0f, 90.0f, 0.0f};
  G_SetAngle(a->ent, angles);
  // Directions of exact yaws, so that the truncation is the rule's.
  struct Case {
    float dir[3];
    int32_t damageyaw;
  };
  // The result is the direction's yaw minus the entity's 90, wrapped so that a half turn becomes
  // -180 and not 180. For (1, 1) that is 45 - 90 = -45; for (-1, 0) it is 180 - 90 = 90.
  for (const Case& c : {Case{{0.0f, 1.0f, 0.0f}, 0}, Case{{0.0f, -1.0f, 0.0f}, -180}, Case{{-1.0f, 0.0f, 0.0f}, 90},
                        Case{{1.0f, 0.0f, 0.0f}, -90}, Case{{1.0f, 1.0f, 0.0f}, -45}}) {
    Actor_Pain(a->ent, a->ent, 7, nullptr, 2, c.dir, 2, 0);
    EXPECT_EQ(a->damageyaw, c.damageyaw) << "direction " << c.dir[0] << " " << c.dir[1];
  }
  EXPECT_EQ(a->damagetaken, 7);
  EXPECT_EQ(a->damagemod, 2);
  // The hit location is passed as a number and recorded as a script string for scripts to read; 2
  // stands for "head".
  EXPECT_STREQ(ScrString_GetText(a->damagelocation), "head");
  EXPECT_EQ(EntHandle_GetEnt(a->sentient->lastattacker), a->ent);
}

TEST_F(ActorDamageTest, PainPushesThePainStateAboveMinPainDamageWhenAllowed) {
  struct Case {
    int32_t minpaindamage;
    uint8_t allowpain;
    int32_t damage;
    bool pushed;
  };
  // The comparison is strict: damage 20 against a minimum of 20 pushes nothing, against 19 it
  // does. Without `allowpain` even a minimum of 0 does not help.
  for (const Case c : {Case{20, 1, 20, false}, Case{19, 1, 20, true}, Case{0, 0, 20, false}, Case{0, 1, 1, true}}) {
    Actor_InitStateStack(a);
    a->minpaindamage = c.minpaindamage;
    a->allowpain = c.allowpain;
    Actor_Pain(a->ent, nullptr, c.damage, nullptr, 0, nullptr, 0, 0);
    // The push lands on the simulated stack first. The real stack would follow only with
    // Actor_ProcessTransitions, which is not called here.
    const bool pushed = a->simulatedStateStack[a->simulatedStateLevel] == AI_STATE_PAIN;
    EXPECT_EQ(pushed, c.pushed) << "minpaindamage " << c.minpaindamage << " allowpain " << int(c.allowpain)
                                << " damage " << c.damage;
  }
}

TEST_F(ActorDamageTest, DeathForcesTheDeathStateOnce) {
  // A name is given so that its removal by the death can be seen.
  ScrString_SetText(&a->ent->targetname, "guard");
  Actor_Die(a->ent, a->ent, a->ent, 120, 3, 0, nullptr, 4);
  EXPECT_EQ(a->motion.isAlive, 0);
  EXPECT_EQ(a->damagetaken, 120);
  EXPECT_EQ(a->ent->targetname, 0u);
  EXPECT_EQ(a->ent->flags & 0x1, 0x1u) << "marked while the actor's flag is clear";
  // Actor_Die only requests the state; processing the transitions is what brings it onto the real
  // stack.
  Actor_ProcessTransitions(a);
  EXPECT_EQ(a->stateStack[a->stateLevel], AI_STATE_DEATH);
  // A second death keeps the first record.
  Actor_Die(a->ent, a->ent, a->ent, 5, 3, 0, nullptr, 4);
  // The second call carried 5 damage, so 120 shows that a dead actor's record is not overwritten.
  EXPECT_EQ(a->damagetaken, 120);
}

TEST_F(ActorDamageTest, AHeldBackHitLeavesOneHealthAndNotifiesDamageNotDone) {
  playAnimscripted();
  // Turns the simulated push into the actor's real state before the hit arrives.
  Actor_ProcessTransitions(a);
  a->allowdeath = 0;
  // Of 250 points, 250 - 100 + 1 = 151 are held back. The return value is the damage actually
  // taken, 99.
  EXPECT_EQ(Actor_ApplyDamage(a->ent, nullptr, nullptr, 250, nullptr, nullptr, 0, 0, 0), 99);
  EXPECT_EQ(a->ent->health, 1);
  EXPECT_EQ(a->delayeddeath, 1);
  EXPECT_NE(std::find(notifies().begin(), notifies().end(), "damage_notdone/0"), notifies().end());
  EXPECT_EQ(a->motion.isAlive, 1) << "not dead yet";
  // Allowed to die: the die handler runs.
  a->allowdeath = 1;
  // The actor has 1 health left. The return value is the full 5, not cut down to the health that
  // remained.
  EXPECT_EQ(Actor_ApplyDamage(a->ent, nullptr, nullptr, 5, nullptr, nullptr, 0, 0, 0), 5);
  EXPECT_EQ(a->motion.isAlive, 0);
}

// ---- the common damage path ----

TEST_F(ActorDamageTest, DamageThroughTheCommonPathPainsThenKillsTheActor) {
  const float dir[3] = {-1.0f, 0.0f, 0.0f}, point[3] = {0.0f, 0.0f, 40.0f};
  a->minpaindamage = 0;
  EXPECT_TRUE(G_Damage(a->ent, nullptr, nullptr, dir, point, 30, 0, 2, 0, 4, 0));
  EXPECT_EQ(a->ent->health, 70);
  EXPECT_EQ(notifies(), (std::vector<std::string>{"damage/0"})) << "no script system: the notify without values";
  EXPECT_EQ(a->damagetaken, 30) << "the pain handler of the actor row recorded the hit";
  EXPECT_EQ(a->simulatedStateStack[a->simulatedStateLevel], AI_STATE_PAIN);
  EXPECT_EQ(a->motion.isAlive, 1);

  notifies().clear();
  // The largest hit scripts deal: health stops at -999.
  EXPECT_TRUE(G_Damage(a->ent, nullptr, nullptr, dir, point, 0x3fffffff, 0, 0, 0, 0, 0));
  // The floor applies to the health alone: the record below keeps the full amount of the hit.
  EXPECT_EQ(a->ent->health, -999);
  EXPECT_EQ(notifies(), (std::vector<std::string>{"damage/0", "death/0"}));
  EXPECT_EQ(a->motion.isAlive, 0) << "the die handler ran";
  EXPECT_EQ(a->damagetaken, 0x3fffffff);
  // The largest damage on an entity already at the floor does not wrap.
  EXPECT_TRUE(G_Damage(a->ent, nullptr, nullptr, dir, point, INT32_MAX, 0, 0, 0, 0, 0));
  EXPECT_EQ(a->ent->health, -999);
}

TEST_F(ActorDamageTest, AHeldBackShareIsNotifiedBeforeTheRestIsTaken) {
  Dvar_SetFloatByName("ai_frontShieldDamageReduction", 0.75f);
  a->frontshieldanglecos = 0.5f;
  const float headOn[3] = {-1.0f, 0.0f, 0.0f};
  EXPECT_TRUE(G_Damage(a->ent, nullptr, nullptr, headOn, nullptr, 40, 0, 0, 0, 0, 0));
  EXPECT_EQ(a->ent->health, 90) << "75% of 40 held back: 10 taken";
  // The whole list is compared, so the order is part of the rule: the held-back notify comes
  // before the one for the damage taken.
  EXPECT_EQ(notifies(), (std::vector<std::string>{"damage_notdone/0", "damage/0"}));
}

TEST_F(ActorDamageTest, RefusedHitsChangeNothing) {
  a->ent->takeDamage = 0;
  EXPECT_FALSE(G_Damage(a->ent, nullptr, nullptr, nullptr, nullptr, 50, 0, 0, 0, 0, 0));
  EXPECT_EQ(a->ent->health, 100);
  // A null target is refused like an entity that takes no damage, and neither sends a notify.
  EXPECT_FALSE(G_Damage(nullptr, nullptr, nullptr, nullptr, nullptr, 50, 0, 0, 0, 0, 0));
  EXPECT_TRUE(notifies().empty());
  a->ent->takeDamage = 1;
  // Any accepted hit costs at least one point.
  EXPECT_TRUE(G_Damage(a->ent, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(a->ent->health, 99);
}

namespace {
// Serves both ways for the hooks, which cannot capture: the first three fields record what the
// hook received, the last two tell it what to answer.
struct VehicleDamageLog {
  int32_t calls = 0;
  int32_t damage = 0;
  int32_t mod = 0;
  bool answer = true;
  bool protectDriver = false;
};
VehicleDamageLog& vehicleLog() {
  static VehicleDamageLog log;
  return log;
}
}  // namespace

TEST_F(ActorDamageTest, VehiclesTakeTheirOwnPathAndProtectedDriversAreSpared) {
  // The log is static, so it is put back to its defaults before use.
  vehicleLog() = VehicleDamageLog{};
  GameEntity* vehicle = spawn(900, 0, 0, 0);
  vehicle->eType = ET_VEHICLE;
  vehicle->takeDamage = 1;
  vehicle->health = 500;
  // Without the vehicles' row a vehicle takes nothing.
  G_SetVehicleDamageHooks(nullptr);
  EXPECT_FALSE(G_Damage(vehicle, nullptr, nullptr, nullptr, nullptr, 50, 0, 6, 0, 0, 0));
  EXPECT_EQ(vehicle->health, 500);

  // Value-initialised, so a hook that is not assigned below is null.
  GVehicleDamageHooks hooks{};
  hooks.damage = [](GameEntity*, GameEntity*, GameEntity*, const float*, const float*, int32_t damage, int32_t,
                    int32_t mod, uint32_t, int32_t) {
    ++vehicleLog().calls;
    vehicleLog().damage = damage;
    vehicleLog().mod = mod;
    return vehicleLog().answer;
  };
  hooks.driverProtected = [](const GameEntity*) { return vehicleLog().protectDriver; };
  G_SetVehicleDamageHooks(&hooks);
  // G_Damage hands back the hook's own answer, so a refusal by the vehicles' path reaches the
  // caller.
  for (const bool answer : {true, false}) {
    vehicleLog().answer = answer;
    EXPECT_EQ(G_Damage(vehicle, nullptr, nullptr, nullptr, nullptr, 50, 0, 6, 0, 0, 0), answer);
  }
  // One call for each of the two hits; the hit made before the hooks were set did not get this
  // far.
  EXPECT_EQ(vehicleLog().calls, 2);
  EXPECT_EQ(vehicleLog().damage, 50);
  EXPECT_EQ(vehicleLog().mod, 6);
  EXPECT_EQ(vehicle->health, 500) << "the vehicles' path owns the health";
  EXPECT_TRUE(notifies().empty());

  GameEntity* player = G_InitEntity(0);
  GameClient client{};
  player->client = &client;
  player->eType = ET_PLAYER;
  player->takeDamage = 1;
  player->health = 100;
  vehicleLog().protectDriver = true;
  // The protection of the driver is asked before any health is taken. The same hit lands in full
  // once the answer changes.
  EXPECT_FALSE(G_Damage(player, nullptr, nullptr, nullptr, nullptr, 50, 0, 1, 0, 0, 0));
  EXPECT_EQ(player->health, 100);
  vehicleLog().protectDriver = false;
  EXPECT_TRUE(G_Damage(player, nullptr, nullptr, nullptr, nullptr, 50, 0, 1, 0, 0, 0));
  EXPECT_EQ(player->health, 50);
  // `client` and `hooks` are locals, while the entity and the hook registration outlive this body,
  // so both links are cut before it returns.
  player->client = nullptr;
  G_SetVehicleDamageHooks(nullptr);
}

TEST_F(ActorDamageTest, AnAttackingSentientIsRecordedAndRaisesTheAlertLevel) {
  Actor* shooter = rig().spawn(AI_SPECIES_HUMAN);
  ASSERT_NE(shooter, nullptr);
  a->alertlevel = 1;
  G_SetTime(4000);
  Actor_Pain(a->ent, shooter->ent, 5, nullptr, 1, nullptr, 0, 0);
  EXPECT_EQ(Sentient_GetInfo(a->sentient, shooter->sentient)->attackTime, 4000);
  // An attack lifts the level from 1 to 2 but does not lower it: an actor already at 3 stays
  // there.
  EXPECT_EQ(a->alertlevel, 2) << "alert";
  a->alertlevel = 3;
  Actor_Pain(a->ent, shooter->ent, 5, nullptr, 1, nullptr, 0, 0);
  EXPECT_EQ(a->alertlevel, 3) << "combat stays";
}

TEST_F(ActorDamageTest, AnAmbushingActorHitAtItsNodeStartsItsAmbushWait) {
  PathGraphBuilder b;
  b.AddNode(NODE_AMBUSH, 0, 0, 0);
  install(b);
  G_SetTime(2000);
  struct Case {
    const char* what;
    uint8_t doingambush;
    float offset;  // of the node offset position from the actor, in the plane
    bool waits;
  };
  // The offset decides whether the actor counts as at its node, with the limit between 15 and 16
  // units in the plane.
  for (const Case& c : {Case{"at its node", 1, 0.0f, true}, Case{"15 away", 1, 15.0f, true},
                        Case{"16 away", 1, 16.0f, false}, Case{"not ambushing", 0, 0.0f, false}}) {
    a->sentient->team = 1;
    Sentient_SetClaimedNode(a->sentient, node(0));
    a->doingambush = c.doingambush;
    a->atAmbushNode = 0;
    // Starts set, so the rows that begin a wait can show that it is cleared and the others that it
    // is left alone.
    a->keepclaimednode = 1;
    a->nodeoffsetpos[0] = a->ent->currentOrigin[0] + c.offset;
    a->nodeoffsetpos[1] = a->ent->currentOrigin[1];
    a->nodeoffsetpos[2] = a->ent->currentOrigin[2];
    // Rows that begin a wait mark the node as dangerous, so the marks are wiped to keep one row
    // from satisfying the next.
    node(0)->dangerTimes[0] = node(0)->dangerTimes[1] = node(0)->dangerTimes[2] = 0;
    Actor_Pain(a->ent, nullptr, 1, nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(a->atAmbushNode, c.waits ? 1 : 0) << c.what;
    EXPECT_EQ(a->keepclaimednode, c.waits ? 0 : 1) << c.what;
    EXPECT_EQ(Path_NodeIsDangerous(node(0), a->sentient->team), c.waits) << c.what << ": an ambush node is kept";
  }
}

// ---- the corpse limit ----

TEST_F(ActorDamageTest, TheCorpseLimitFollowsTheLowerOfItsTwoDvarsOutsideCoop) {
  // Static so that the sink, a lambda without captures, can reach it; it is cleared in case the
  // test runs more than once in a process.
  static std::vector<int32_t> limits;
  limits.clear();
  Actor_SetCorpseLimitSink([](int32_t limit) { limits.push_back(limit); });
  Actor_ResetCorpseLimit();
  struct Case {
    int32_t limitDvar, countDvar;
    bool coop;
    int32_t limit;
  };
  for (const Case& c : {Case{28, 28, false, 28}, Case{10, 28, false, 10}, Case{28, 0, false, 0},
                        Case{12, 20, true, 0}, Case{12, 20, false, 12}}) {
    Dvar_SetIntByName("ai_corpseLimit", c.limitDvar);
    Dvar_SetIntByName("ai_corpseCount", c.countDvar);
    // One copy is altered for the row and the other puts the previous hooks back, so the co-op
    // answer lasts for a single update.
    GServerHooks hooks = *G_GetServerHooks();
    const GServerHooks saved = hooks;
    if (c.coop) hooks.coopPlayerCount = [] { return 2; };
    G_SetServerHooks(&hooks);
    Actor_UpdateCorpseLimit();
    G_SetServerHooks(&saved);
    EXPECT_EQ(Actor_GetCorpseLimit(), c.limit) << c.limitDvar << "/" << c.countDvar << (c.coop ? " co-op" : "");
  }
  // The limits run 28, 10, 0, 0, 12. The first 28 is not reported, as the limit already stands
  // there after the reset, and the second 0 repeats the one before it.
  EXPECT_EQ(limits, (std::vector<int32_t>{10, 0, 12})) << "the sink hears every change and nothing else";
  Actor_SetCorpseLimitSink(nullptr);
  // Dvars keep their values beyond this body, so both are set to the full number of slots again.
  Dvar_SetIntByName("ai_corpseLimit", ACTOR_CORPSE_SLOTS);
  Dvar_SetIntByName("ai_corpseCount", ACTOR_CORPSE_SLOTS);
}

}  // namespace

