// Enemy selection: the favourite enemy, engageable candidates, entity
// targets, pacifists, ignored groups, the score's terms, and the further
// threat directions kept beside the enemy.
#include <gtest/gtest.h>

#include <climits>

#include "ai_perception_env.h"
#include "bgame/bg_weapon_fields.h"
#include "support/bgame/weapon_def_builder.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/suppression.h"
#include "game/ai/threat_bias.h"

namespace {

// Fixture for the selection tests. Candidates are placed as sentients with a perception record per
// actor, a selection is forced, and the outcome is read back as an entity. Score functions are
// also called directly, so a single term can be checked without a full selection.
class EnemyTest : public PerceptionTest {
 protected:
  // A sentient of the enemy team the actor has just seen there.
  Sentient* seenAt(Actor* a, float x, float y) {
    Sentient* s = targetAt(x, y);
    // The record belongs to the pair of actor and target, so being seen by one actor tells nothing
    // about another.
    SentientInfo* r = info(a, s);
    SentientInfo_SetVisible(r, true);
    // Visibility and knowledge are separate inputs to the score: known but unseen earns 500 where
    // seen and known earns 1000, so both are set here.
    Actor_UpdateKnownPos(a, s, AI_KNOWN_SEEN);
    return s;
  }
  // Selection returns without choosing until its scheduled time has come. Setting that time to now
  // makes the call take effect whatever phase the actor was given.
  void select(Actor* a) {
    a->nextThreatUpdateTime = G_GetTime();
    Actor_SelectEnemy(a);
  }
  // The result is an entity, not a sentient, because an entity target can be the enemy as well.
  GameEntity* enemy(Actor* a) { return Sentient_GetEnemy(a->sentient); }
};

TEST_F(EnemyTest, TheNearestSeenEnemyIsChosenAndTheActorIsEngaged) {
  Actor* a = actorAt(0, 0);
  Sentient* far = seenAt(a, 1500, 0);
  Sentient* near = seenAt(a, 400, 0);
  select(a);
  EXPECT_EQ(enemy(a), near->ent);
  EXPECT_TRUE(Actor_IsEngaged(a));
  EXPECT_GT(Actor_GetThreatScore(a, near, 400), Actor_GetThreatScore(a, far, 1500));
}

TEST_F(EnemyTest, AFavouriteEnemyWinsUnlessItCannotBeEngaged) {
  struct Case {
    const char* what;
    bool favouriteEngageable;
    bool favouriteChosen;
  };
  for (const Case& c : {Case{"engageable favourite", true, true}, Case{"favourite out of reach", false, false}}) {
    Actor* a = actorAt(0, 0);
    Sentient* favourite = seenAt(a, 1800, 0);  // earlier slot, lower score
    Sentient* near = seenAt(a, 300, 0);
    // A delay that ends in the future leaves the favourite known and visible but not engageable,
    // which is the only difference between the two cases.
    if (!c.favouriteEngageable) info(a, favourite)->enemyDelayTime = G_GetTime() + 1000;
    SentientHandle_Set(&a->favoriteenemy, favourite);
    select(a);
    EXPECT_EQ(enemy(a), c.favouriteChosen ? favourite->ent : near->ent) << c.what;
    // The handle is emptied before its sentient is freed, and both candidates go before the next
    // case, or they would compete in it from their old places.
    SentientHandle_Set(&a->favoriteenemy, nullptr);
    dropActor(a);
    Sentient_Free(favourite);
    Sentient_Free(near);
  }
}

TEST_F(EnemyTest, AnEngageableCandidateBeatsABetterScoredOneThatIsNot) {
  Actor* a = actorAt(0, 0);
  Sentient* delayed = seenAt(a, 300, 0);
  Sentient* far = seenAt(a, 1500, 0);
  // The delayed target is the nearer one and keeps its better score; it loses because engageable
  // candidates are ranked ahead of the others before scores are compared.
  info(a, delayed)->enemyDelayTime = G_GetTime() + 5000;
  select(a);
  EXPECT_EQ(enemy(a), far->ent);
  EXPECT_TRUE(Actor_IsEngaged(a));
}

TEST_F(EnemyTest, AnEntityTargetWinsByItsThreatFraction) {
  struct Case {
    const char* what;
    float threat;
    float enemyDistance;  // 0: no enemy known
    bool targetChosen;
  };
  // A fraction of 1 wins over whatever is known, even an enemy 100 units away. A fraction of 0.5
  // stands for a score of 3500 to beat: the enemy at 100 is above it and keeps the actor's
  // attention, the one at 2400 falls below it and loses to the target.
  for (const Case& c : {Case{"threat 1, nothing known", 1.0f, 0, true},
                        Case{"threat 1 over a close enemy", 1.0f, 100, true},
                        Case{"threat 0.5, best score above 3500", 0.5f, 100, false},
                        Case{"threat 0.5, best score below 3500", 0.5f, 2400, true}}) {
    Actor* a = actorAt(0, 0);
    Sentient* s = c.enemyDistance > 0 ? seenAt(a, c.enemyDistance, 0) : nullptr;
    GameEntity* target = spawn(nextEnt_++, 0, 800, 0);
    EntHandle_SetEnt(&a->sentient->entityTarget, target);
    a->sentient->targetThreat = c.threat;
    // This checks the premise of the 0.5 cases, that the distance really puts the score on the
    // intended side of 3500. A failure here points at the score, one after the selection at the
    // comparison.
    if (s && c.threat != 1.0f) {
      const int32_t score = Actor_GetThreatScore(a, s, c.enemyDistance);
      EXPECT_EQ(score < 3500, c.targetChosen) << c.what << " score " << score;
    }
    select(a);
    EXPECT_EQ(enemy(a), c.targetChosen ? target : (s ? s->ent : nullptr)) << c.what;
    // The enemy is let go first, so that neither the sentient nor the target entity is freed while
    // the actor still has it as enemy.
    Sentient_SetEnemy(a->sentient, nullptr, false);
    dropActor(a);
    if (s) Sentient_Free(s);
    G_FreeEntity(target);
  }
}

TEST_F(EnemyTest, APacifistWaitsUntilShotAt) {
  // The clock has to be well past 25000, or the oldest attack time below would come out negative.
  G_SetTime(60000);
  Actor* a = actorAt(0, 0);
  Sentient* s = seenAt(a, 400, 0);
  a->pacifist = 1;
  struct Case {
    int32_t shotAgo;  // -1: never
    bool ignored;
  };
  // The limit is exact: a shot 20000 ms ago no longer counts, one 19999 ms ago still does.
  for (const Case c : {Case{-1, true}, Case{25000, true}, Case{20000, true}, Case{19999, false}, Case{100, false}}) {
    info(a, s)->attackTime = c.shotAgo < 0 ? 0 : G_GetTime() - c.shotAgo;
    EXPECT_EQ(Actor_GetThreatScore(a, s, 400) == INT_MIN, c.ignored) << c.shotAgo;
  }
  // The last case left a shot from 100 ms ago, which would make the target eligible; 0 means it
  // never attacked.
  info(a, s)->attackTime = 0;
  select(a);
  EXPECT_EQ(enemy(a), nullptr);
  // Being hit is what records the attack.
  const float point[3] = {0, 0, 40};
  const float dir[3] = {-1, 0, 0};
  Actor_Pain(a->ent, s->ent, 1, point, 0, dir, 0, 0);
  EXPECT_EQ(info(a, s)->attackTime, G_GetTime());
  select(a);
  EXPECT_EQ(enemy(a), s->ent);
}

TEST_F(EnemyTest, IgnoredGroupsAndSentientsAreLeftOut) {
  Actor* a = actorAt(0, 0);
  Sentient* s = seenAt(a, 400, 0);
  ThreatBias_CreateGroup(ScrString_Intern("snipers", 0));
  // The target joins group 1 while the actor stays in group 0, so the entries for the pair 1 and 0
  // apply to them.
  s->threatbiasgroup = 1;
  ThreatBias_SetIgnore(1, 0);
  EXPECT_TRUE(Sentient_IsIgnoredBy(a->sentient, s));
  EXPECT_EQ(Actor_GetThreatScore(a, s, 400), INT_MIN);
  select(a);
  EXPECT_EQ(enemy(a), nullptr);
  // Writing a plain bias of 0 replaces the ignore mark of the pair. From here on only the entity
  // flag keeps the target out, so each reason is tested alone.
  ThreatBias_Set(1, 0, 0);
  s->ent->flags |= FL_NOTARGET;
  EXPECT_TRUE(Sentient_IsIgnoredBy(a->sentient, s));
  select(a);
  EXPECT_EQ(enemy(a), nullptr);
  s->ent->flags &= ~FL_NOTARGET;
  select(a);
  EXPECT_EQ(enemy(a), s->ent);
  // The bias adds to the score.
  const int32_t before = Actor_GetThreatScore(a, s, 400);
  ThreatBias_Set(1, 0, 777);
  EXPECT_EQ(Actor_GetThreatScore(a, s, 400), before + 777);
}

TEST_F(EnemyTest, TheScoresTermsAddUp) {
  Actor* a = actorAt(0, 0);
  Sentient* s = targetAt(400, 0);
  // The actor's weapon is as accurate against actors as a sentient without
  // an actor is: 2.5 up to 800 units, 0.5 from 2000, straight between.
  static const float sameAsTarget[] = {0.0f, 2.5f, 0.2f, 2.5f, 0.5f, 0.5f, 1.0f, 0.5f};
  BgTest_ResetWeapons();
  // The weapon field keeps a pointer to the knots, not a copy, hence the static array.
  BgTest_Weapons().set<const float*>(1, WEAPON_FIELD_ACCURACY_GRAPH_KNOTS[0], sameAsTarget);
  // The count is in knots, not floats: eight floats make four pairs of range fraction and
  // accuracy. With 800 units at 0.2 and 2000 at 0.5, the full range is 4000.
  BgTest_Weapons().set<uint16_t>(1, WEAPON_FIELD_ACCURACY_GRAPH_KNOT_COUNT[0], 4);
  ScrString_SetText(&a->weapon, "test_weapon_1");
  struct Case {
    const char* what;
    bool visible;
    bool known;
    float d;
    int32_t attackers;
    int32_t threatbias;
    int32_t score;
  };
  // Equal accuracy on both sides: that term is 0, and no nodes: no exposure.
  for (const Case& c : {
           // The distance part is 5000 at 0, 800 at 1500 and 0 at 2500, which fits 5000 * (1 - d /
           // 2500) squared: at 1500 that is 5000 * 0.16. Two attackers cost 300 and ten cost 1000,
           // not 1500, so that deduction has a ceiling.
           Case{"unseen, unknown, far", false, false, 3000, 0, 0, 0},
           Case{"seen at 2500", true, true, 2500, 0, 0, 1000},
           Case{"seen at 0", true, true, 0, 0, 0, 6000},
           Case{"known, not seen, at 1500", false, true, 1500, 0, 0, 500 + 800},
           Case{"two attackers", true, true, 2500, 2, 0, 1000 - 300},
           Case{"ten attackers", true, true, 2500, 10, 0, 1000 - 1000},
           Case{"its own bias", true, true, 2500, 0, 50, 1050},
       }) {
    SentientInfo* r = info(a, s);
    *r = SentientInfo{};
    // A zeroed record would name entity 0 as the ground entity, so the field is set to none by
    // hand.
    r->groundEntity = uint16_t(ENTITYNUM_NONE);
    r->visible = c.visible;
    r->knownTime = c.known ? G_GetTime() : 0;
    s->attackerCount = c.attackers;
    s->threatbias = c.threatbias;
    EXPECT_EQ(Actor_GetThreatScore(a, s, c.d), c.score) << c.what;
  }
  // Without a weapon the actor has no accuracy: the target's 0.5 at 2500
  // counts for it.
  ScrString_SetText(&a->weapon, "");
  *info(a, s) = SentientInfo{};
  info(a, s)->groundEntity = uint16_t(ENTITYNUM_NONE);
  info(a, s)->visible = 1;
  info(a, s)->knownTime = G_GetTime();
  s->attackerCount = 0;
  s->threatbias = 0;
  // The accuracy difference of 0.5 is worth 50 points; with equal weapons above the same term was
  // 0.
  EXPECT_EQ(Actor_GetThreatScore(a, s, 2500), 1000 + 50);
  // The weapon table is shared between tests, so the graph is removed again.
  BgTest_ResetWeapons();
}

TEST_F(EnemyTest, AnEnemyWhoseNodeSeesTheActorsUncoveredNodeScoresHigher) {
  struct Case {
    const char* what;
    PathNodeKind mine;
    float yaw;
    bool visible;
    float d;
    int32_t bonus;
  };
  // The actor's node is at the origin and the enemy lies along +x, so yaw 0 faces the enemy and
  // counts as covered, while yaw 180 turns the cover's back to him and earns the bonus like an
  // open node.
  for (const Case& c : {Case{"open node in sight", NODE_PATH, 0, true, 1000, 1000},
                        Case{"nodes out of sight", NODE_PATH, 0, false, 1000, 0},
                        Case{"cover facing the enemy", NODE_COVER_STAND, 0, true, 1000, 0},
                        Case{"cover facing away", NODE_COVER_STAND, 180, true, 1000, 1000},
                        Case{"too far to matter", NODE_PATH, 0, true, 2500, 0}}) {
    PathGraphBuilder b;
    const uint16_t mine = b.AddNode(c.mine, 0, 0, 0, c.yaw);
    const uint16_t theirs = b.AddNode(NODE_PATH, c.d, 0, 0);
    b.LinkBoth(mine, theirs);
    // The nodes are linked in every case, so only the visibility entry separates the first two.
    if (c.visible) b.SetVisible(mine, theirs);
    install(b);
    Actor* a = actorAt(0, 0);
    Sentient* s = targetAt(c.d, 0);
    EXPECT_EQ(Actor_ExposedTargetBonus(a, s, c.d), c.bonus) << c.what;
    dropActor(a);
    Sentient_Free(s);
  }
}

TEST_F(EnemyTest, CoveringFireTurnsAwayFromTargetsItCannotSuppress) {
  Actor* a = actorAt(0, 0);
  Actor* other = actorAt(400, 0, 0, TEAM_ALLIES);
  Sentient* plain = targetAt(0, 400);
  ActorSuppression* sup = Actor_GetSuppression(other->sentient);
  ASSERT_NE(sup, nullptr);
  struct Case {
    const char* what;
    uint8_t covering;
    uint8_t movemode;
    bool plainTarget;
    int32_t ignores;
    float meter;
    int32_t adjust;
  };
  // The adjustment is all or nothing. A target already suppressed to 0.5 costs the same 3000 as
  // one that cannot be suppressed, while 0.25 costs nothing, and move mode 3 switches the term
  // off.
  for (const Case& c : {Case{"not covering", 0, 0, false, 0, 0.5f, 0},
                        Case{"covering while running", 1, 3, false, 0, 0.5f, 0},
                        Case{"a target that is no actor", 1, 0, true, 0, 0.5f, -3000},
                        Case{"a target that ignores suppression", 1, 0, false, 1, 0.5f, -3000},
                        Case{"a target hardly suppressed", 1, 0, false, 0, 0.25f, 0},
                        Case{"a suppressed target", 1, 0, false, 0, 0.5f, -3000}}) {
    a->providecoveringfire = c.covering;
    a->movemode = c.movemode;
    sup->ignoresuppression = c.ignores;
    sup->suppressionmeter = c.meter;
    EXPECT_EQ(Actor_CoveringFireAdjust(a, c.plainTarget ? plain : other->sentient), c.adjust) << c.what;
  }
  // The term counts only beyond 256 units.
  a->providecoveringfire = 1;
  a->movemode = 0;
  // Each distance is scored with the flag on and off, so all other terms cancel out. At exactly
  // 256 the flag changes nothing; at 300 it takes off the full 3000.
  const int32_t near = Actor_GetThreatScore(a, plain, 256);
  a->providecoveringfire = 0;
  EXPECT_EQ(Actor_GetThreatScore(a, plain, 256), near);
  const int32_t far = Actor_GetThreatScore(a, plain, 300);
  a->providecoveringfire = 1;
  EXPECT_EQ(Actor_GetThreatScore(a, plain, 300), far - 3000);
}

TEST_F(EnemyTest, ThreatsInTheEnemysDirectionAreOneAndOneBehindTurnsTheActor) {
  struct Case {
    const char* what;
    float other[2];
    int32_t count;
    bool inFront;
  };
  // Another threat is counted only if it lies in a clearly different direction and within range.
  // At a right angle it is counted yet still in front; straight behind, it also clears the
  // in-front result.
  for (const Case& c : {Case{"same way at 1200", {1200, 0}, 0, true}, Case{"behind at 1000", {-1000, 0}, 1, false},
                        Case{"beside at 1000", {0, 1000}, 1, true}, Case{"beyond 2048", {-2100, 0}, 0, true}}) {
    Actor* a = actorAt(0, 0);
    Sentient* e = seenAt(a, 1000, 0);
    Sentient* o = seenAt(a, c.other[0], c.other[1]);
    select(a);
    // In two cases both targets stand 1000 away, so the one made first has to win the tie. With
    // the other as enemy, the counts below would describe the wrong direction.
    ASSERT_EQ(enemy(a), e->ent) << c.what;
    EXPECT_EQ(Actor_GetOtherThreatCount(a), c.count) << c.what;
    EXPECT_EQ(Actor_HasOtherThreats(a), c.count > 0) << c.what;
    EXPECT_EQ(Actor_AreThreatsInFront(a), c.inFront) << c.what;
    EXPECT_EQ(a->perceptionFlags[ACTOR_PERCEPTION_THREATS_FRONT], c.inFront ? 1 : 0) << c.what;
    // Index 0 is read only when there is an entry.
    if (c.count) {
      EXPECT_EQ(EntHandle_GetEnt(Actor_GetOtherThreat(a, 0)->ent), o->ent) << c.what;
    }
    Sentient_SetEnemy(a->sentient, nullptr, false);
    dropActor(a);
    Sentient_Free(e);
    Sentient_Free(o);
  }
}

TEST_F(EnemyTest, SelectionKeepsItsPhaseOnTheHalfSecondGrid) {
  Actor* a = actorAt(0, 0);
  G_SetTime(10000);
  a->nextThreatUpdateTime = 9870;
  Actor_SelectEnemy(a);
  // One period on from the old due time: 9870 + 500, which keeps the offset of 370 from the
  // half-second grid.
  EXPECT_EQ(a->nextThreatUpdateTime, 10370);
  G_SetTime(12000);  // fell behind: the slot after the next grid point, same phase
  Actor_SelectEnemy(a);
  // The grid point after 12000 is 12500, and 370 more gives 12870. The slot at 12370 is passed
  // over.
  EXPECT_EQ(a->nextThreatUpdateTime, 12870);
  G_SetTime(12100);
  Actor_SelectEnemy(a);
  EXPECT_EQ(a->nextThreatUpdateTime, 12870) << "not due yet";
  Actor_ScheduleEnemyUpdate(a);
  // The new time lies in the half second up to the last grid point, 12000, so at 12100 it is
  // already due and the next selection runs at once.
  EXPECT_LE(a->nextThreatUpdateTime, 12000);
  EXPECT_GT(a->nextThreatUpdateTime, 11500);
}

TEST_F(EnemyTest, AlertLevelsDelaysAndTheScriptedThreatDirection) {
  Actor* a = actorAt(0, 0);
  a->alertlevel = 0;
  Actor_RaiseAlertLevel(a);
  EXPECT_EQ(a->alertlevel, 2);
  Actor_SetCombatAlert(a);
  // Raising lifts a lower level to 2 but must not pull the combat level of 3 back down.
  Actor_RaiseAlertLevel(a);
  EXPECT_EQ(a->alertlevel, 3);
  Sentient* s = seenAt(a, 400, 0);
  // The delay applies to whichever enemy is current, so one is set directly without a selection.
  Sentient_SetEnemy(a->sentient, s->ent, false);
  Actor_DelayCurrentEnemy(a);
  EXPECT_EQ(info(a, s)->enemyDelayTime, G_GetTime() + 5000);
  Actor_ClearEnemyDelays(a);
  EXPECT_EQ(info(a, s)->enemyDelayTime, 0);
  ActorThreatDirection dir{};
  float x = 0, y = 0;
  // A zeroed direction counts as unset, and the getter reports that by returning false.
  EXPECT_FALSE(Actor_GetThreatDirection(&dir, &x, &y));
  // The yaw is in degrees and is read back as a unit vector: 90 gives (0, 1).
  Actor_SetThreatDirection(&dir, 90.0f);
  ASSERT_TRUE(Actor_GetThreatDirection(&dir, &x, &y));
  EXPECT_NEAR(x, 0.0f, 1e-6f);
  EXPECT_NEAR(y, 1.0f, 1e-6f);
  Actor_ClearThreatDirection(&dir);
  EXPECT_FALSE(Actor_GetThreatDirection(&dir, &x, &y));
}

}  // namespace
