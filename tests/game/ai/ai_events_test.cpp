// AI events: the listener table and its save, the broadcasts' reach and
// shapes, and the actors' reactions, on actors of the rig.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ai_perception_env.h"
#include "core/memory/memfile.h"
#include "game/ai/actor_grenade.h"
#include "game/ai/ai_events.h"
#include "game/ai/sentient.h"
#include "game/ai/badplace.h"
#include "game/g_entity.h"
#include "game/g_turret.h"
#include "script/scr_stringlist.h"

namespace {

// Listener calls take interned script strings, so the tests pass their event names through here.
ScrString name(const char* text) { return ScrString_InternConst(text); }

// The listener table is reached through free functions and is not owned by the fixture, so it is
// emptied on both sides of each test. Otherwise entries left by one test would shift the counts
// and slot numbers the next one checks.
class AIEventTest : public PerceptionTest {
 protected:
  void SetUp() override {
    PerceptionTest::SetUp();
    AIEvent_ClearListeners();
  }
  void TearDown() override {
    AIEvent_ClearListeners();
    PerceptionTest::TearDown();
  }
  // Entity numbers in table order. Comparing the whole list therefore checks the order too, which
  // a removal changes.
  std::vector<uint32_t> listenerEntities() const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < AIEvent_GetListenerCount(); ++i) out.push_back(AIEvent_GetListener(i)->entnum);
    return out;
  }
  // Whether the actor learned of the sentient now, from this source code.
  bool noticedNow(Actor* a, Sentient* s, uint8_t source) {
    // Both conditions matter: an old record with the same source fails on the time, and a record
    // refreshed by another kind of event fails on the source. This works only while game time
    // stands still between the broadcast and the check.
    const SentientInfo* i = info(a, s);
    return i->knownTime == G_GetTime() && i->source == source;
  }
};

// ---- listeners ----------------------------------------------------------

TEST_F(AIEventTest, TheSixtyFifthListenerFitsAndTheSixtySixthIsRefused) {
  // The table works on entity numbers alone, so this test fills it without spawning anything.
  for (uint32_t e = 0; e < AI_EVENT_MAX_LISTENERS; ++e) AIEvent_AddListener(300 + e, name("gunshot"));
  EXPECT_EQ(AIEvent_GetListenerCount(), AI_EVENT_MAX_LISTENERS);
  AIEvent_AddListener(999, name("gunshot"));
  EXPECT_EQ(AIEvent_GetListenerCount(), AI_EVENT_MAX_LISTENERS) << "a full table stays as it was";
  // The count alone would not show a refused listener that had overwritten an existing entry, so
  // every slot is checked for 999.
  for (int32_t i = 0; i < AI_EVENT_MAX_LISTENERS; ++i) EXPECT_NE(AIEvent_GetListener(i)->entnum, 999u);
  // An entity already listening still takes a further kind.
  AIEvent_AddListener(300, name("death"));
  // Kinds are gathered as bits in the entity's one entry. Entity 300 was added first and so sits
  // in slot 0, and its second kind needs no free slot.
  EXPECT_EQ(AIEvent_GetListener(0)->mask, (1u << AI_EVENT_GUNSHOT) | (1u << AI_EVENT_DEATH));
}

// Removal does not keep the order: the last entry fills the gap. Taking 300 out of {300, 301, 302,
// 303} gives {303, 301, 302}, so a slot number held across a removal may name another entity
// afterwards.
TEST_F(AIEventTest, RemovingTheLastBitMovesTheLastEntryIntoItsPlace) {
  struct Case {
    const char* what;
    uint32_t removed;
    std::vector<uint32_t> after;
  };
  const Case cases[] = {
      {"first of four", 300, {303, 301, 302}},
      {"middle", 301, {300, 303, 302}},
      {"last", 303, {300, 301, 302}},
      {"not listening", 777, {300, 301, 302, 303}},
  };
  for (const Case& c : cases) {
    AIEvent_ClearListeners();
    for (uint32_t e : {300u, 301u, 302u, 303u}) AIEvent_AddListener(e, name("gunshot"));
    AIEvent_RemoveListener(c.removed, AI_EVENT_GUNSHOT);
    EXPECT_EQ(listenerEntities(), c.after) << c.what;
    // The slot just past the remaining entries is the one a removal vacated, and it must be
    // blanked, not merely dropped from the count. For "not listening" this is slot 4, which the
    // case never filled.
    const AIEventListener* freed = AIEvent_GetListener(static_cast<int32_t>(c.after.size()));
    if (freed) {
      EXPECT_EQ(freed->entnum, AI_EVENT_NO_LISTENER) << c.what;
      EXPECT_EQ(freed->mask, 0u) << c.what;
    }
  }
  // An entry with another bit left stays where it is.
  AIEvent_ClearListeners();
  AIEvent_AddListener(300, name("gunshot"));
  AIEvent_AddListener(300, name("explode"));
  AIEvent_AddListener(301, name("gunshot"));
  // Only the gunshot bit goes. The explosion bit keeps entry 300 alive, so 301 is not moved
  // forward.
  AIEvent_RemoveListener(300, AI_EVENT_GUNSHOT);
  EXPECT_EQ(listenerEntities(), (std::vector<uint32_t>{300, 301}));
  EXPECT_EQ(AIEvent_GetListener(0)->mask, 1u << AI_EVENT_EXPLOSION);
  // Freeing the entity takes it out whatever it listens to.
  GameEntity* ent = spawn(300, 0, 0, 0);
  // The spawned entity takes number 300, which the table already holds. Freeing it drops the entry
  // although its explosion bit is still set, and 301 moves to slot 0.
  G_FreeEntity(ent);
  EXPECT_EQ(listenerEntities(), (std::vector<uint32_t>{301}));
}

TEST_F(AIEventTest, GrenadeDangerMeansGrenadePingsOnly) {
  AIEvent_AddListener(300, name("grenade danger"));
  EXPECT_EQ(AIEvent_GetListener(0)->mask, 1u << AI_EVENT_GRENADE_PING);
  EXPECT_EQ(AIEvent_TypeForScriptName(name("grenade danger")), AI_EVENT_GRENADE_PING);
  // A listener in reach of a projectile ping is not told of it.
  Sentient* s = targetAt(0, 0);
  AIEvent_AddListener(s->ent->number, name("grenade danger"));
  GameEntity* missile = spawn(301, 10, 0, 0);
  PerceptionNotifies().clear();
  // The projectile ping has to go first: the notifies are cleared just once, so a grenade ping
  // sent earlier would spoil the count of zero.
  AIEvent_Broadcast(missile, AI_EVENT_PROJECTILE_PING, 0xFFFFFFFFu, missile->currentOrigin);
  EXPECT_EQ(notifyCount("ai_event"), 0);
  AIEvent_Broadcast(missile, AI_EVENT_GRENADE_PING, 0xFFFFFFFFu, missile->currentOrigin);
  EXPECT_EQ(notifyCount(std::to_string(s->ent->number) + " ai_event"), 1);
  // Names that are not event names change nothing.
  AIEvent_AddListener(302, name("footstep"));
  // The two are 300 and the sentient's entity; the unknown name made no entry for 302.
  EXPECT_EQ(AIEvent_GetListenerCount(), 2);
}

TEST_F(AIEventTest, AGrenadePingAlertsTheActorAndAHostileThrowersWarnsItsScripts) {
  Actor_InstallGrenadeReactions();
  struct Case {
    const char* what;
    float awareness;
    int32_t throwerTeam;  // TEAM_NONE: no thrower
    bool throwingBack;
    bool alerted;
    bool warned;
  };
  // The alert and the warning are separate results. Any ping alerts an actor that is aware and not
  // throwing a grenade back, even when nobody owns the grenade, while the script warning also
  // needs a thrower of another team.
  const Case cases[] = {
      {"aware, hostile thrower", 1.0f, TEAM_ALLIES, false, true, true},
      {"aware, friendly thrower", 1.0f, TEAM_AXIS, false, true, false},
      {"aware, nobody threw it", 1.0f, TEAM_NONE, false, true, false},
      {"awareness 0", 0.0f, TEAM_ALLIES, false, false, false},
      {"throwing a grenade back", 1.0f, TEAM_ALLIES, true, false, false},
  };
  for (const Case& c : cases) {
    Actor* a = actorAt(0, 0);
    a->grenadeawareness = c.awareness;
    a->alertlevel = 0;
    // Throwing back is recognised by the state and the substate together, both at the actor's
    // current stack level.
    if (c.throwingBack) {
      a->stateStack[a->stateLevel] = AI_STATE_GRENADE;
      a->subStateStack[a->stateLevel] = ACTOR_GRENADE_THROWBACK;
    }
    Sentient* thrower = c.throwerTeam != TEAM_NONE ? targetAt(300, 0, 0, c.throwerTeam) : nullptr;
    GameEntity* grenade = spawn(nextEnt_++, 40, 0, 0);
    // The owner is stored as the plain entity number, so 0 would be a valid owner and hasOwner has
    // to say whether there is one. Other links in these tests store the number plus one instead.
    if (thrower) {
      grenade->ownerNum = static_cast<uint16_t>(thrower->ent->number);
      grenade->hasOwner = 1;
    }
    PerceptionNotifies().clear();
    G_BroadcastMissilePingEvent(grenade, true);
    EXPECT_EQ(a->alertlevel >= 2, c.alerted) << c.what;
    EXPECT_EQ(notifyCount(std::to_string(a->ent->number) + " grenade danger"), c.warned ? 1 : 0) << c.what;
    // The actor takes no grenade until its grenade state can let it go.
    EXPECT_EQ(a->grenade, 0u) << c.what;
    // The state was written straight into the stack, so it is put back before the actor is
    // dropped.
    a->stateStack[a->stateLevel] = AI_STATE_EXPOSED;
    dropActor(a);
    G_FreeEntity(grenade);
    if (thrower) G_FreeEntity(thrower->ent);
  }
  // Busy with an enemy, an actor of awareness 0.5 notices about half.
  Actor* a = actorAt(0, 0);
  a->grenadeawareness = 0.5f;
  // The enemy is also the grenade's thrower, so each ping the actor notices gives a warning and
  // the warnings can be counted as notices.
  Sentient* enemy = targetAt(500, 0);
  Sentient_SetEnemy(a->sentient, enemy->ent, false);
  ASSERT_NE(Sentient_GetEnemy(a->sentient), nullptr);
  GameEntity* grenade = spawn(nextEnt_++, 40, 0, 0);
  grenade->ownerNum = static_cast<uint16_t>(enemy->ent->number);
  grenade->hasOwner = 1;
  PerceptionNotifies().clear();
  // With a chance of one half, 400 pings give about 200 warnings. The bounds of 160 and 240 lie
  // four standard deviations (10 each) away, so independent draws will hardly ever fail the test
  // by chance.
  constexpr int32_t PINGS = 400;
  for (int32_t i = 0; i < PINGS; ++i) Actor_Grenade_OnPing(a, grenade);
  const int32_t warned = notifyCount(std::to_string(a->ent->number) + " grenade danger");
  EXPECT_GT(warned, PINGS * 4 / 10);
  EXPECT_LT(warned, PINGS * 6 / 10);
  // The reaction is a global hook, so it is taken out again for the tests that follow.
  AIEvent_SetGrenadePingReaction(nullptr);
}

TEST_F(AIEventTest, ARestoredTableIsCheckedBeforeItIsTaken) {
  AIEvent_AddListener(300, name("gunshot"));
  const AIEventListener good[] = {{301, 1u << AI_EVENT_DEATH}, {302, 1u << AI_EVENT_GUNSHOT}};
  // MAX_GENTITIES is the first number past the entity array, so it tests the exact bound.
  const AIEventListener badEntity[] = {{MAX_GENTITIES, 1u << AI_EVENT_DEATH}};
  const AIEventListener badMask[] = {{303, 0}};
  struct Case {
    const char* what;
    int32_t count;
    const AIEventListener* entries;
    bool taken;
  };
  AIEventListener many[AI_EVENT_MAX_LISTENERS + 1];
  // One array serves two cases: with a count of AI_EVENT_MAX_LISTENERS it is accepted, and with
  // one more it is refused. Since the entries are the same kind in both, only the count can
  // decide.
  for (uint32_t i = 0; i <= uint32_t(AI_EVENT_MAX_LISTENERS); ++i) many[i] = {400 + i, 1};
  const Case cases[] = {
      {"a sound table", 2, good, true},
      {"a full table", AI_EVENT_MAX_LISTENERS, many, true},
      {"one past the table", AI_EVENT_MAX_LISTENERS + 1, many, false},
      {"a negative count", -1, good, false},
      {"an entity past the array", 1, badEntity, false},
      {"an entry without bits", 1, badMask, false},
  };
  for (const Case& c : cases) {
    AIEvent_ClearListeners();
    // A known entry is put back before each case, so that a refused restore which had already
    // cleared or partly filled the table would show.
    AIEvent_AddListener(300, name("gunshot"));
    EXPECT_EQ(AIEvent_RestoreListeners(c.count, c.entries), c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(AIEvent_GetListenerCount(), c.count) << c.what;
    } else {
      EXPECT_EQ(listenerEntities(), std::vector<uint32_t>{300}) << c.what << ": the table is left as it was";
    }
  }
  // Through a memory file: what is written reads back; a count past the
  // table in the file is refused.
  AIEvent_ClearListeners();
  AIEvent_AddListener(310, name("gunshot"));
  AIEvent_AddListener(311, name("explode"));
  std::vector<uint8_t> buffer(4096);
  MemFile file;
  MemFile_InitForWriting(&file, buffer.size(), buffer.data(), false, false);
  AIEvent_SaveListeners(&file);
  MemFile_StartSegment(&file, -1);
  // Emptied between saving and loading, so the entries found afterwards can only have come from
  // the file.
  AIEvent_ClearListeners();
  MemFile_InitForReading(&file, file.size, buffer.data(), false);
  ASSERT_TRUE(AIEvent_LoadListeners(&file));
  MemFile_MoveToSegment(&file, -1);
  EXPECT_EQ(listenerEntities(), (std::vector<uint32_t>{310, 311}));
  // A file whose count lies past the table.
  MemFile_InitForWriting(&file, buffer.size(), buffer.data(), false, false);
  const int32_t tooMany = AI_EVENT_MAX_LISTENERS + 1;
  MemFile_WriteData(&file, sizeof(tooMany), &tooMany);
  // All the entries the count promises are written, so the refusal comes from the count itself and
  // not from the data running out.
  for (int32_t i = 0; i < tooMany; ++i) {
    const AIEventListener e{500u + i, 1u << AI_EVENT_GUNSHOT};
    MemFile_WriteData(&file, sizeof(e), &e);
  }
  MemFile_StartSegment(&file, -1);
  MemFile_InitForReading(&file, file.size, buffer.data(), false);
  EXPECT_FALSE(AIEvent_LoadListeners(&file));
  MemFile_MoveToSegment(&file, -1);
  MemFile_Reset();
  // These are the entries of the earlier successful load; the refused one must not have touched
  // them.
  EXPECT_EQ(listenerEntities(), (std::vector<uint32_t>{310, 311}));
}

// ---- reach ----------------------------------------------------------------

TEST_F(AIEventTest, BusyActorsHearShotsOfOthersFromCloserOnly) {
  struct Case {
    const char* what;
    bool engaged;
    bool targetIsShooter;
    float distance;
    bool heard;
  };
  // In the idle cases the actor also has another enemy, so it is the engaged flag that shortens
  // the reach, not the enemy itself. The shots of the enemy it is busy with still carry the full
  // distance. The pairs 2000/2100 and 390/410 bracket the two limits.
  const Case cases[] = {
      {"idle, 2000 away", false, false, 2000, true},
      {"idle, 2100 away", false, false, 2100, false},
      {"busy with the shooter, 2000 away", true, true, 2000, true},
      {"busy with another, 2000 away", true, false, 2000, false},
      {"busy with another, 390 away", true, false, 390, true},
      {"busy with another, 410 away", true, false, 410, false},
  };
  for (const Case& c : cases) {
    Actor* a = actorAt(0, 0);
    ASSERT_NE(a, nullptr);
    Sentient* shooter = targetAt(c.distance, 0);
    Sentient* other = targetAt(-100, 0);
    a->perceptionFlags[ACTOR_PERCEPTION_ENGAGED] = c.engaged;
    Sentient_SetEnemy(a->sentient, c.targetIsShooter ? shooter->ent : other->ent, false);
    a->alertlevel = 0;  // the new enemy alerted the actor; the shot alone is measured
    AIEvent_Broadcast(shooter->ent, AI_EVENT_GUNSHOT, 1u << TEAM_AXIS, shooter->ent->currentOrigin);
    EXPECT_EQ(noticedNow(a, shooter, 9), c.heard) << c.what;
    EXPECT_EQ(a->alertlevel >= 2, c.heard) << c.what;
    dropActor(a);
    G_FreeEntity(shooter->ent);
    G_FreeEntity(other->ent);
  }
}

TEST_F(AIEventTest, FootstepsOfARecentlyNoticedSentientAreIgnored) {
  struct Case {
    const char* what;
    int32_t noticedAgo;  // 0: never
    bool onActiveTurret;
    bool noticed;
  };
  // A turret turns the rule round. On foot, a recent record (1500 ms) makes the step ignored and
  // an older one (2500 ms) lets it through; on an active turret the 2500 ms record is refreshed,
  // while an older one or none at all leaves the step unheard.
  const Case cases[] = {
      {"never noticed", 0, false, true},
      {"noticed 1500 ms ago", 1500, false, false},
      {"noticed 2500 ms ago", 2500, false, true},
      {"on a turret, noticed 2500 ms ago", 2500, true, true},
      {"on a turret, noticed 3500 ms ago", 3500, true, false},
      {"on a turret, never noticed", 0, true, false},
  };
  for (const Case& c : cases) {
    Actor* a = actorAt(0, 0);
    Sentient* walker = targetAt(100, 0);
    if (c.noticedAgo) {
      info(a, walker)->knownTime = G_GetTime() - c.noticedAgo;
      // Differs from the 0 a footstep leaves, so the prepared record cannot pass for a new notice.
      info(a, walker)->source = 25;
    }
    static TurretInfo turretInfo;
    // The static object lives on from case to case, so it is reset here or the fireState of an
    // earlier case would remain.
    turretInfo = TurretInfo{};
    GameEntity* turret = spawn(250, 0, 0, 0);
    if (c.onActiveTurret) {
      turretInfo.fireState = 1;
      turret->turret = &turretInfo;
      a->turret = turret;
      // The owner is stored as the entity number plus one, which leaves 0 to mean that nobody mans
      // the gun.
      turret->turretOwner = static_cast<uint16_t>(a->ent->number + 1);  // manned by the actor
    }
    // A team mask of 0 does not shut everyone out: the axis actor still hears the step.
    AIEvent_Broadcast(walker->ent, AI_EVENT_FOOTSTEP, 0, walker->ent->currentOrigin);
    EXPECT_EQ(noticedNow(a, walker, 0), c.noticed) << c.what;
    // The links are undone before the turret is freed, so the actor is not dropped while still
    // pointing at a freed entity.
    a->turret = nullptr;
    turret->turretOwner = 0;
    turret->turret = nullptr;
    G_FreeEntity(turret);
    dropActor(a);
    G_FreeEntity(walker->ent);
  }
}

TEST_F(AIEventTest, ABulletLineStartingBeyondTheActorNeverReachesIt) {
  struct Case {
    const char* what;
    float start[3];
    float end[3];
    bool reached;
  };
  // The actor stands at the origin; the lines pass 20 units beside it.
  const Case cases[] = {
      {"passing from in front", {-500, 20, 40}, {500, 20, 40}, true},
      {"starting just past it", {5, 20, 40}, {500, 20, 40}, false},
      {"ending well short of it", {-500, 20, 40}, {-300, 20, 40}, false},
      {"ending just short of it", {-500, 20, 40}, {-100, 20, 40}, true},
      {"passing too high", {-500, 20, 120}, {500, 20, 120}, false},
  };
  for (const Case& c : cases) {
    Actor* a = actorAt(0, 0);
    Sentient* shooter = targetAt(-600, 20);
    AIEvent_BroadcastLine(shooter->ent, AI_EVENT_BULLET, 0, c.start, c.end);
    EXPECT_EQ(noticedNow(a, shooter, 13), c.reached) << c.what;
    // A bullet passing close is also recorded as an attack, not just as a sighting.
    EXPECT_EQ(info(a, shooter)->attackTime == G_GetTime(), c.reached) << c.what;
    dropActor(a);
    G_FreeEntity(shooter->ent);
  }
}

TEST_F(AIEventTest, AFarExplosionRefreshesOnlyStaleKnowledgeButAlwaysNotifies) {
  struct Case {
    const char* what;
    uint8_t ignore;
    int32_t knownAgo;
    bool learned;
    bool alerted;
  };
  // The limit between fresh and stale lies between 5000 and 11000 ms. A fresh record is left alone
  // but the actor is still alerted; ignoring explosions stops both, yet the script notify goes out
  // in all three cases.
  const Case cases[] = {
      {"stale record", 0, 11000, true, true},
      {"fresh record", 0, 5000, false, true},
      {"ignoring explosions, stale record", 1, 11000, false, false},
  };
  for (const Case& c : cases) {
    Actor* a = actorAt(0, 0);
    Sentient* thrower = targetAt(600, 0);
    a->ignoreexplosionevents = c.ignore;
    info(a, thrower)->knownTime = G_GetTime() - c.knownAgo;
    // About 551 units from the actor, and so outside the 512 within which the thrower is noticed
    // directly. Its y of 30 differs from the thrower's 0, so the known position shows which point
    // was recorded.
    const float blast[3] = {550, 30, 0};
    PerceptionNotifies().clear();
    AIEvent_Broadcast(thrower->ent, AI_EVENT_EXPLOSION, AI_EVENT_TEAMS_LIVING, blast);
    float known[3];
    SentientInfo_GetKnownPos(info(a, thrower), known);
    EXPECT_EQ(info(a, thrower)->knownTime == G_GetTime(), c.learned) << c.what;
    if (c.learned) {
      EXPECT_FLOAT_EQ(known[1], 30.0f) << c.what << ": the blast's point, not the thrower's";
    }
    EXPECT_EQ(a->alertlevel >= 2, c.alerted) << c.what;
    EXPECT_EQ(notifyCount(std::to_string(a->ent->number) + " explode"), 1) << c.what;
    dropActor(a);
    G_FreeEntity(thrower->ent);
  }
  // Within 512 units the thrower itself is noticed at once.
  Actor* a = actorAt(0, 0);
  Sentient* thrower = targetAt(300, 0);
  // The same age that counted as fresh in the far case; this near the record is renewed all the
  // same.
  info(a, thrower)->knownTime = G_GetTime() - 5000;
  AIEvent_Broadcast(thrower->ent, AI_EVENT_EXPLOSION, AI_EVENT_TEAMS_LIVING, thrower->ent->currentOrigin);
  EXPECT_TRUE(noticedNow(a, thrower, 6));
}

TEST_F(AIEventTest, AHurtActorHearsItsOwnPainAndNoticesItsAttacker) {
  Actor* hurt = actorAt(0, 0);
  Actor* mate = actorAt(200, 0);
  Actor* far = actorAt(900, 0);
  Sentient* attacker = targetAt(1500, 0);
  // The attacker is also stored as entity number plus one. It stands 1500 units off, so the actors
  // learn of it through this field of the hurt sentient and not by being near it.
  hurt->sentient->lastattacker = static_cast<EntHandle>(attacker->ent->number + 1);
  AIEvent_BroadcastFromSentient(hurt->sentient, AI_EVENT_PAIN);
  EXPECT_TRUE(noticedNow(hurt, attacker, 4)) << "pain includes its source";
  EXPECT_EQ(info(hurt, attacker)->attackTime, G_GetTime());
  EXPECT_TRUE(noticedNow(mate, attacker, 4));
  EXPECT_FALSE(noticedNow(far, attacker, 4)) << "beyond the 512 of a pain event";
  // A gunshot does not include its source.
  Actor* shooter = actorAt(-50, 0);
  // The shooter's own team is in the mask and its distance is zero, so only leaving out the source
  // can keep its alert level at 0.
  shooter->alertlevel = 0;
  AIEvent_Broadcast(shooter->ent, AI_EVENT_GUNSHOT, 1u << TEAM_AXIS, shooter->ent->currentOrigin);
  EXPECT_EQ(shooter->alertlevel, 0);
}

TEST_F(AIEventTest, ATeammatesShotSharesItsTarget) {
  Actor* shooter = actorAt(0, 0);
  Actor* mate = actorAt(300, 0);
  Sentient* target = targetAt(1000, 0);
  // Both calls are needed: the enemy names the target to share, and the update gives the shooter a
  // record newer than its mate's.
  Sentient_SetEnemy(shooter->sentient, target->ent, false);
  Sentient_UpdateKnowledge(shooter->sentient, target, 25);
  AIEvent_BroadcastFromSentient(shooter->sentient, AI_EVENT_GUNSHOT_TEAM);
  EXPECT_EQ(info(mate, target)->knownTime, G_GetTime()) << "the mate took the shooter's newer record";
  EXPECT_GE(mate->alertlevel, 2);
  // An enemy of the shooter's team does not hear it.
  Actor* axisEnemy = actorAt(100, 100, 0, TEAM_ALLIES);
  axisEnemy->alertlevel = 0;
  AIEvent_BroadcastFromSentient(shooter->sentient, AI_EVENT_GUNSHOT_TEAM);
  EXPECT_EQ(axisEnemy->alertlevel, 0);
}

TEST_F(AIEventTest, BadplaceArcsReachActorsInsideTheirArcOnly) {
  struct Case {
    const char* what;
    float at[2];
    bool inside;
  };
  // A quarter arc from yaw 0 to 90 of radius 200.
  const Case cases[] = {
      {"inside", {100, 100}, true},
      {"within the slack past the radius", {212, 0.5f}, true},
      {"outside the yaw range", {-100, 100}, false},
      {"too far", {300, 10}, false},
  };
  for (const Case& c : cases) {
    Actor* a = actorAt(c.at[0], c.at[1]);
    a->badplaceawareness = 1.0f;
    const float centre[3] = {0, 0, 0};
    // The arc is broadcast without a source entity, so the code must cope with null here.
    AIEvent_BroadcastArc(nullptr, AI_EVENT_BADPLACE_ARC, 1u << TEAM_AXIS, centre, 200, 0, 90, 100);
    EXPECT_EQ(a->inBadplace != 0, c.inside) << c.what;
    dropActor(a);
  }
  // Equal angles make no arc at all.
  Actor* a = actorAt(100, 100);
  a->badplaceawareness = 1.0f;
  const float centre[3] = {0, 0, 0};
  // The actor stands exactly at yaw 45 and within the radius, so it would be caught if equal
  // angles were taken as a full circle or as an arc that includes its edges.
  AIEvent_BroadcastArc(nullptr, AI_EVENT_BADPLACE_ARC, 1u << TEAM_AXIS, centre, 200, 45, 45, 100);
  EXPECT_EQ(a->inBadplace, 0);
}

}  // namespace
