// The actor's side of damage: the held-back share (a protected animscripted
// actor, the front shield), the hit record scripts read, the pain push
// against minpaindamage and allowpain, and the entry into death.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "actor_test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_spawn.h"

namespace {

std::vector<std::string>& notifies() {
  static std::vector<std::string> log;
  return log;
}

class ActorDamageTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    Actor_InstallGameHooks();
    rig().record(AI_SPECIES_HUMAN);
    a = rig().spawn(AI_SPECIES_HUMAN);
    ASSERT_NE(a, nullptr);
    a->ent->health = 100;
    a->ent->takeDamage = 1;
    notifies().clear();
    G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t argCount) {
      notifies().push_back(std::string(ScrString_GetText(name)) + "/" + std::to_string(argCount));
    });
  }
  void TearDown() override {
    G_SetNotifyObserver(nullptr);
    ActorTest::TearDown();
  }
  // Puts the animscripted state on the simulated stack (as a request would).
  void playAnimscripted() {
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
  for (const Case c : {Case{"protected, lethal", true, 0, 0, 150, 51}, Case{"exactly lethal", true, 0, 0, 100, 1},
                       Case{"not lethal", true, 0, 0, 99, 0}, Case{"allowdeath", true, 1, 0, 150, 0},
                       Case{"damageshield", true, 0, 1, 150, 0}, Case{"not animscripted", false, 0, 0, 150, 0}}) {
    Actor_InitStateStack(a);
    if (c.animscripted) playAnimscripted();
    a->allowdeath = c.allowdeath;
    a->damageshield = c.damageshield;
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
  for (const Case& c : {Case{"head on", {-1.0f, 0.0f, 0.0f}, 75}, Case{"45 degrees off", {-1.0f, 1.0f, 0.0f}, 75},
                        Case{"from the side", {0.0f, -1.0f, 0.0f}, 0}, Case{"from behind", {1.0f, 0.0f, 0.0f}, 0}}) {
    EXPECT_EQ(Actor_GetDamageHeldBack(a, 100, c.dir), c.held) << c.what;
  }
  EXPECT_FALSE(Actor_IsHitOnFrontShield(a, nullptr)) << "no direction";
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
  for (const Case& c : {Case{{0.0f, 1.0f, 0.0f}, 0}, Case{{0.0f, -1.0f, 0.0f}, -180}, Case{{-1.0f, 0.0f, 0.0f}, 90},
                        Case{{1.0f, 0.0f, 0.0f}, -90}, Case{{1.0f, 1.0f, 0.0f}, -45}}) {
    Actor_Pain(a->ent, a->ent, 7, nullptr, 2, c.dir, 2, 0);
    EXPECT_EQ(a->damageyaw, c.damageyaw) << "direction " << c.dir[0] << " " << c.dir[1];
  }
  EXPECT_EQ(a->damagetaken, 7);
  EXPECT_EQ(a->damagemod, 2);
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
  for (const Case c : {Case{20, 1, 20, false}, Case{19, 1, 20, true}, Case{0, 0, 20, false}, Case{0, 1, 1, true}}) {
    Actor_InitStateStack(a);
    a->minpaindamage = c.minpaindamage;
    a->allowpain = c.allowpain;
    Actor_Pain(a->ent, nullptr, c.damage, nullptr, 0, nullptr, 0, 0);
    const bool pushed = a->simulatedStateStack[a->simulatedStateLevel] == AI_STATE_PAIN;
    EXPECT_EQ(pushed, c.pushed) << "minpaindamage " << c.minpaindamage << " allowpain " << int(c.allowpain)
                                << " damage " << c.damage;
  }
}

TEST_F(ActorDamageTest, DeathForcesTheDeathStateOnce) {
  ScrString_SetText(&a->ent->targetname, "guard");
  Actor_Die(a->ent, a->ent, a->ent, 120, 3, 0, nullptr, 4);
  EXPECT_EQ(a->motion.isAlive, 0);
  EXPECT_EQ(a->damagetaken, 120);
  EXPECT_EQ(a->ent->targetname, 0u);
  EXPECT_EQ(a->ent->flags & 0x1, 0x1u) << "marked while the actor's flag is clear";
  Actor_ProcessTransitions(a);
  EXPECT_EQ(a->stateStack[a->stateLevel], AI_STATE_DEATH);
  // A second death keeps the first record.
  Actor_Die(a->ent, a->ent, a->ent, 5, 3, 0, nullptr, 4);
  EXPECT_EQ(a->damagetaken, 120);
}

TEST_F(ActorDamageTest, AHeldBackHitLeavesOneHealthAndNotifiesDamageNotDone) {
  playAnimscripted();
  Actor_ProcessTransitions(a);
  a->allowdeath = 0;
  EXPECT_EQ(Actor_ApplyDamage(a->ent, nullptr, nullptr, 250, nullptr, nullptr, 0, 0, 0), 99);
  EXPECT_EQ(a->ent->health, 1);
  EXPECT_EQ(a->delayeddeath, 1);
  EXPECT_NE(std::find(notifies().begin(), notifies().end(), "damage_notdone/0"), notifies().end());
  EXPECT_EQ(a->motion.isAlive, 1) << "not dead yet";
  // Allowed to die: the die handler runs.
  a->allowdeath = 1;
  EXPECT_EQ(Actor_ApplyDamage(a->ent, nullptr, nullptr, 5, nullptr, nullptr, 0, 0, 0), 5);
  EXPECT_EQ(a->motion.isAlive, 0);
}

}  // namespace
