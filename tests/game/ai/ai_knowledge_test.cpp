// What an actor knows of sentients: positions that ride on what the
// sentient stands on, stale learning, reacquisition, forgetting, the
// new-enemy reaction, sharing, and the highly-aware radius.
#include <gtest/gtest.h>

#include <cmath>

#include "ai_perception_env.h"

namespace {

// Each test puts an actor on the fixture's floor, lets it learn about a sentient at a set game
// time, moves the clock or the world, and reads the record back through info(actor, sentient).
// Records hold absolute level times, so the clock has to be set before the learning for an age to
// come out as written. The notification log is shared by the whole process; tests that count
// events clear it just before the call they measure.
class KnowledgeTest : public PerceptionTest {};

TEST_F(KnowledgeTest, AKnownPositionRidesOnALinkedCarrier) {
  struct Case {
    const char* what;
    bool linked;
    // The rider stands at (550, 0, 20), an offset of (50, 0, 20) from the carrier at (500, 0, 0).
    // Turned 90 degrees the offset becomes (0, 50, 20), which added to the new origin (600, 0, 0)
    // gives (600, 50, 20). Without a link the learned world position stays as it was.
    float expect[3];  // where the record says the sentient is after the carrier moved
  };
  // The carrier moves by (100, 0, 0) and turns 90 degrees about its origin
  // after the learning; the sentient stood 50 units ahead of its origin.
  for (const Case& c : {Case{"linked carrier", true, {600.0f, 50.0f, 20.0f}},
                        Case{"unlinked carrier", false, {550.0f, 0.0f, 20.0f}}}) {
    Actor* a = actorAt(0, 0);
    Actor* rider = actorAt(550, 0, 20, TEAM_ALLIES);
    ASSERT_TRUE(a && rider);
    GameEntity* carrier = spawn(nextEnt_++, 500, 0, 0);
    // This must be set before the learning: whether the record takes the carrier as its ground
    // entity is decided at that moment.
    carrier->linkFlags = c.linked ? ENT_LINKED : 0;
    rider->motion.groundEntNum = carrier->number;
    Actor_UpdateKnownPos(a, rider->sentient, AI_KNOWN_SEEN);
    const SentientInfo* r = info(a, rider->sentient);
    EXPECT_EQ(r->groundEntity, c.linked ? carrier->number : uint16_t(ENTITYNUM_NONE)) << c.what;
    // Nothing is learned again after this move. The new position comes from
    // SentientInfo_GetKnownPos combining the stored record with the carrier's current origin and
    // angles.
    carrier->currentOrigin[0] = 600.0f;
    carrier->currentAngles[1] = 90.0f;
    float p[3];
    SentientInfo_GetKnownPos(r, p);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.expect[k], 0.01f) << c.what << " axis " << k;
    dropActor(a);
    dropActor(rider);
  }
}

TEST_F(KnowledgeTest, StaleLearningWithinTenSecondsChangesNothing) {
  Actor* a = actorAt(0, 0);
  Sentient* s = targetAt(300, 0);
  struct Case {
    int32_t after;  // ms since the first learning
    bool learns;
  };
  // The limit is exclusive: at exactly 10000 ms the old record still stands, and one millisecond
  // later the new position, source and time replace it together.
  for (const Case c : {Case{0, false}, Case{9999, false}, Case{10000, false}, Case{10001, true}}) {
    G_SetTime(30000);
    Actor_ForgetSentientKnowledge(a, s);
    const float first[3] = {1, 2, 3};
    Actor_LearnStalePos(a, s, first, 30);
    ASSERT_EQ(info(a, s)->knownTime, 30000);
    // Clears the log after the first learning, so that a notification from it can't be counted as
    // one from the second.
    PerceptionNotifies().clear();
    G_SetTime(30000 + c.after);
    const float later[3] = {7, 8, 9};
    Actor_LearnStalePos(a, s, later, 31);
    const SentientInfo* r = info(a, s);
    EXPECT_EQ(r->knownTime, c.learns ? 30000 + c.after : 30000) << c.after;
    EXPECT_EQ(r->knownPos[0], c.learns ? 7.0f : 1.0f) << c.after;
    // The two learnings carry different sources, 30 and 31, so the field shows which of them the
    // record holds.
    EXPECT_EQ(r->source, c.learns ? 31 : 30) << c.after;
    EXPECT_EQ(r->knownNode, nullptr);
    EXPECT_EQ(notifyCount("known_event/"), c.learns ? 1 : 0) << c.after;
  }
}

TEST_F(KnowledgeTest, ASightingAfterMoreThanFourSecondsUnseenIsAReacquisition) {
  struct Case {
    int32_t unseen;
    bool reacquired;
  };
  // The gap runs from the last positive sighting at 20000, not from the check at 20050 that found
  // the sentient gone. With 4001 the gap is 4001 ms and counts; measured from the failed check it
  // would be 3951 ms and would not.
  for (const Case c : {Case{5000, true}, Case{3000, false}, Case{4000, false}, Case{4001, true}}) {
    SentientInfo r{};
    G_SetTime(20000);
    SentientInfo_SetVisible(&r, true);
    G_SetTime(20050);
    SentientInfo_SetVisible(&r, false);  // lost at the next check
    G_SetTime(20000 + c.unseen);
    SentientInfo_SetVisible(&r, true);
    // The zero also covers the first sighting: the record starts with a last-seen time of 0 and
    // the clock at 20000, yet a sentient never seen before is not reacquired.
    EXPECT_EQ(r.reacquireTime, c.reacquired ? 20000 + c.unseen : 0) << c.unseen;
    EXPECT_EQ(r.lastSeenTime, 20000 + c.unseen);
  }
  // Seen at every check: never a reacquisition, however long.
  SentientInfo r{};
  // The sightings span 8000 ms but lie 1000 ms apart, so this would fail if the gap were taken
  // from the first sighting instead of the latest.
  for (int32_t t = 1000; t <= 9000; t += 1000) {
    G_SetTime(t);
    SentientInfo_SetVisible(&r, true);
  }
  EXPECT_EQ(r.reacquireTime, 0);
}

TEST_F(KnowledgeTest, ForgettingTheEnemyClearsItAndTheRecord) {
  Actor* a = actorAt(0, 0);
  Sentient* s = targetAt(300, 0);
  Sentient* other = targetAt(-300, 0);
  Actor_UpdateKnownPos(a, s, AI_KNOWN_SEEN);
  Actor_UpdateKnownPos(a, other, AI_KNOWN_SEEN);
  Sentient_SetEnemy(a->sentient, s->ent, false);
  // Points the actor's look at the enemy, to show that forgetting the enemy also releases the look
  // target.
  a->ent->lookAtEntNum = s->ent->number;
  // The other sentient has to be forgotten first. Once the enemy itself is gone, this could no
  // longer show that the enemy survives it.
  Actor_ForgetSentientKnowledge(a, other);
  EXPECT_EQ(Sentient_GetEnemy(a->sentient), s->ent) << "forgetting someone else keeps the enemy";
  Actor_ForgetSentientKnowledge(a, s);
  EXPECT_EQ(Sentient_GetEnemy(a->sentient), nullptr);
  EXPECT_EQ(a->ent->lookAtEntNum, uint16_t(ENTITYNUM_NONE));
  const SentientInfo* r = info(a, s);
  EXPECT_EQ(r->knownTime, 0);
  EXPECT_EQ(r->groundEntity, uint16_t(ENTITYNUM_NONE));
  EXPECT_FALSE(Actor_IsEnemyKnown(a));
}

TEST_F(KnowledgeTest, KnownAndStaleByAge) {
  Actor* a = actorAt(0, 0);
  Sentient* s = targetAt(300, 0);
  G_SetTime(50000);
  Actor_UpdateKnownPos(a, s, AI_KNOWN_SEEN);
  Sentient_SetEnemy(a->sentient, s->ent, false);
  struct Case {
    int32_t age;
    bool stale;
    bool known;
  };
  // Knowledge turns stale at exactly 2000 ms and stops counting as known at exactly 10000 ms.
  // Between the two it is both stale and known.
  for (const Case c : {Case{0, false, true}, Case{1999, false, true}, Case{2000, true, true}, Case{9999, true, true},
                       Case{10000, true, false}}) {
    G_SetTime(50000 + c.age);
    EXPECT_EQ(Actor_IsKnowledgeStale(a, s), c.stale) << c.age;
    EXPECT_EQ(Actor_IsEnemyKnown(a), c.known) << c.age;
    EXPECT_EQ(Actor_IsSentientKnown(a, s, false), c.known) << c.age;
  }
}

TEST_F(KnowledgeTest, OldKnowledgeStillCountsWhileTheSentientStaysInSightOfTheActorsNode) {
  struct Case {
    const char* what;
    bool nodesVisible;
    float movedBy;
    bool extended;
  };
  // The knowledge is 12000 ms old in every case, so the plain question is answered no. The
  // extension needs both nodes in sight of each other and a sentient still near its learned place:
  // 60 units pass, 100 do not.
  for (const Case& c : {Case{"still there, nodes in sight", true, 0, true},
                        Case{"moved 60 units", true, 60, true},
                        Case{"moved 100 units", true, 100, false},
                        Case{"nodes out of sight", false, 0, false}}) {
    PathGraphBuilder b;
    const uint16_t mine = b.AddNode(NODE_PATH, 0, 0, 0);
    const uint16_t theirs = b.AddNode(NODE_PATH, 600, 0, 0);
    b.LinkBoth(mine, theirs);
    if (c.nodesVisible) b.SetVisible(mine, theirs);
    install(b);
    G_SetTime(40000);
    Actor* a = actorAt(0, 0);
    Sentient* s = targetAt(600, 0);
    Actor_UpdateKnownPos(a, s, AI_KNOWN_SEEN);
    G_SetTime(40000 + 12000);
    moveTo(s, 600 + c.movedBy, 0);
    // moveTo writes the origin directly, so the cached nearest node has to be dropped by hand
    // before the extended question is asked.
    Sentient_InvalidateNearestNode(s);
    EXPECT_FALSE(Actor_IsSentientKnown(a, s, false)) << c.what;
    EXPECT_EQ(Actor_IsSentientKnown(a, s, true), c.extended) << c.what;
    dropActor(a);
    Sentient_Free(s);
  }
}

TEST_F(KnowledgeTest, TheNewEnemyReactionComesOnceForAnUnknownSentientClose) {
  Actor* a = actorAt(0, 0);
  struct Case {
    const char* what;
    float x, y, z;
    int32_t alert;
    bool reacts;
  };
  // The case at height 100 is only about 141 units away in all, well inside the 300 that reacts,
  // so the height alone rules it out. At alert level 2 the same distance reacts behind the actor
  // but not in front.
  for (const Case& c : {Case{"near and unknown", 300, 0, 0, 1, true}, Case{"too far", 600, 0, 0, 1, false},
                        Case{"too high", 100, 0, 100, 1, false}, Case{"alert, in front", 300, 0, 0, 2, false},
                        Case{"alert, behind", -300, 0, 0, 2, true}}) {
    // A new sentient for each case, because the reaction needs one the actor knows nothing about.
    Sentient* s = targetAt(c.x, c.y, c.z);
    a->alertlevel = c.alert;
    Actor_CheckNewEnemyReaction(a, s);
    EXPECT_EQ(info(a, s)->reactionPending, c.reacts ? 1 : 0) << c.what;
    if (c.reacts) {
      EXPECT_EQ(a->reactiontargetpos[0], c.x) << c.what;
    }
  }
  // A fresh actor does not react.
  Actor* young = actorAt(0, 500);
  // An age of 1999 ms is still too young. The target is near, level and unknown, so nothing but
  // the age holds the reaction back; actorAt sets the spawn time to 0 to avoid this elsewhere.
  young->ent->spawnTime = G_GetTime() - 1999;
  Sentient* s = targetAt(200, 500);
  Actor_CheckNewEnemyReaction(young, s);
  EXPECT_EQ(info(young, s)->reactionPending, 0);
}

TEST_F(KnowledgeTest, ARecordedSightingOfTheEnemyAlertsTheActor) {
  Actor* a = actorAt(0, 0);
  Sentient* s = targetAt(300, 0);
  Sentient_SetEnemy(a->sentient, s->ent, false);
  PerceptionNotifies().clear();
  // A delay still 5000 ms in the future, to show that the sighting cancels it rather than waits
  // for it.
  info(a, s)->enemyDelayTime = G_GetTime() + 5000;
  Actor_RecordVisibility(a, s->ent, info(a, s), true);
  EXPECT_EQ(notifyCount("enemy_visible/0"), 1);
  EXPECT_EQ(notifyCount("known_event/"), 1);
  EXPECT_EQ(a->alertlevel, 3);
  EXPECT_EQ(info(a, s)->enemyDelayTime, 0);
  EXPECT_EQ(info(a, s)->source, AI_KNOWN_SEEN);
  // Still visible: no second "enemy_visible".
  G_SetTime(G_GetTime() + 50);
  Actor_RecordVisibility(a, s->ent, info(a, s), true);
  // The log was not cleared, so a count still at 1 means the notification comes on the change to
  // visible and not on every sighting.
  EXPECT_EQ(notifyCount("enemy_visible/0"), 1);
}

TEST_F(KnowledgeTest, SharingTakesOnlyNewerKnowledgeAndTellsTheTeammate) {
  Actor* a = actorAt(0, 0);
  Actor* mate = actorAt(0, 100);
  Sentient* s = targetAt(300, 0);
  G_SetTime(30000);
  Actor_UpdateKnownPos(mate, s, AI_KNOWN_SEEN);
  PerceptionNotifies().clear();
  Actor_ShareKnowledge(a, mate, Sentient_Slot(s), AI_KNOWN_SHARED);
  EXPECT_EQ(info(a, s)->knownTime, 30000);
  EXPECT_EQ(info(a, s)->source, AI_KNOWN_SHARED);
  // A log entry begins with the number of the notified entity, so this match proves that the
  // teammate got the event and not the actor that learned.
  EXPECT_EQ(notifyCount(std::to_string(mate->ent->number) + " known_event/"), 1);
  // Nothing newer: nothing happens.
  PerceptionNotifies().clear();
  // Both records now hold the time 30000. Equal is not newer, so a repeated share does not notify
  // again.
  Actor_ShareKnowledge(a, mate, Sentient_Slot(s), AI_KNOWN_SHARED);
  EXPECT_EQ(notifyCount("known_event"), 0);
}

TEST_F(KnowledgeTest, TheHighlyAwareRadiusLearnsTheListUpToTheFirstOutside) {
  Actor* a = actorAt(0, 0);
  Sentient* near1 = targetAt(100, 0);
  Sentient* far = targetAt(900, 0);
  Sentient* near2 = targetAt(150, 0);
  a->highlyawareradius = 200.0f;
  // The last value is the squared distance, compared with 200 * 200 = 40000. 10000 is inside,
  // 810000 ends the walk, and 22500 is never reached although it is inside. A list that is not
  // sorted nearest first therefore loses entries.
  const PerceptionEntry list[] = {{near1, 1, 100 * 100}, {far, 1, 900 * 900}, {near2, 1, 150 * 150}};
  Actor_UpdateHighlyAware(a, list, 3);
  EXPECT_EQ(info(a, near1)->source, AI_KNOWN_HIGHLY_AWARE);
  EXPECT_EQ(info(a, far)->knownTime, 0);
  EXPECT_EQ(info(a, near2)->knownTime, 0) << "the walk stops at the first entry outside";
}

}  // namespace
