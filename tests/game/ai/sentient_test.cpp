// Sentients: allocation with the eviction of script sentients, teams and
// their enemy masks, enemies and attacker counts, the nearest-node cache and
// its staggered check, knowledge records, and the threat-bias groups.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ai_test_env.h"
#include "game/ai/ai_actor_hooks.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_query.h"
#include "support/expect_error.h"

namespace {

class SentientTest : public AiTest {};

TEST_F(SentientTest, EnemyMasksOfTheTeams) {
  struct Case {
    int32_t team;
    uint32_t mask;
  };
  // A mask has one bit per team, 1 << team. Axis gets 12 = 4 + 8, the bits of allies and team
  // three; allies get 10 = 2 + 8 and team three 6 = 2 + 4, so none of them counts itself.
  // TEAM_NONE is hostile to every bit, while neutral and dead have no enemies.
  for (const Case c : {Case{TEAM_NONE, 0xFFFFFFFFu}, Case{TEAM_AXIS, 12}, Case{TEAM_ALLIES, 10}, Case{TEAM_THREE, 6},
                       Case{TEAM_NEUTRAL, 0}, Case{TEAM_DEAD, 0}}) {
    EXPECT_EQ(Sentient_EnemyMask(c.team), c.mask) << c.team;
  }
}

TEST_F(SentientTest, TheSeventeenthScriptSentientEvictsTheLowestEvictableOne) {
  std::vector<Sentient*> made;
  // Two players do not count toward the limit.
  GameClient clients[2]{};
  for (uint32_t p = 0; p < 2; ++p) {
    GameEntity* e = spawn(p, 0, 0, 0);
    e->client = &clients[p];
    ASSERT_NE(sentientFor(e, TEAM_ALLIES, SENTIENT_PLAYER), nullptr);
  }
  // The first three cannot be evicted, so made[3] is the lowest candidate although three script
  // sentients sit below it.
  for (uint32_t i = 0; i < 16; ++i)
    made.push_back(sentientFor(spawn(10 + i, 0, 0, 0), TEAM_AXIS, i >= 3 ? SENTIENT_SCRIPT_EVICTABLE : SENTIENT_SCRIPT));
  // Saved before the next allocation, because the newcomer reuses this very slot and made[3]->ent
  // will then name entity 40.
  GameEntity* evicted = made[3]->ent;
  Sentient* next = sentientFor(spawn(40, 0, 0, 0), TEAM_AXIS, SENTIENT_SCRIPT_EVICTABLE);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next, made[3]) << "the freed slot is the lowest free one";
  EXPECT_EQ(Sentient_ForEntity(evicted), nullptr);
  EXPECT_EQ(Sentient_ForEntity(next->ent), next);
  // With none evictable: refused.
  Sentient_InitGame();
  for (uint32_t i = 0; i < 16; ++i) ASSERT_NE(sentientFor(spawn(10 + i, 0, 0, 0), TEAM_AXIS), nullptr);
  // Being evictable helps only the one already in place: a newcomer of either script kind is
  // refused when the 16 are all fixed.
  EXPECT_EQ(Sentient_Alloc(SENTIENT_SCRIPT_EVICTABLE), nullptr);
  EXPECT_EQ(Sentient_Alloc(SENTIENT_SCRIPT), nullptr);
  // Players and actors have their own slots up to 81.
  uint32_t more = 0;
  while (Sentient_Alloc(SENTIENT_PLAYER)) ++more;
  // With 81 slots and 16 held by script sentients, 65 remain for players.
  EXPECT_EQ(more, MAX_SENTIENTS - 16);
}

TEST_F(SentientTest, WalksByTeamMaskInSlotOrder) {
  Sentient* a = sentientFor(spawn(1, 0, 0, 0), TEAM_AXIS);
  Sentient* b = sentientFor(spawn(2, 0, 0, 0), TEAM_ALLIES);
  Sentient* c = sentientFor(spawn(3, 0, 0, 0), TEAM_THREE);
  std::vector<Sentient*> enemiesOfAxis;
  // The first call finds the lowest slot whose team bit is in the mask, and each next call goes on
  // from the slot it is given, so the same mask must be passed throughout.
  for (Sentient* s = Sentient_First(Sentient_EnemyMask(TEAM_AXIS)); s; s = Sentient_Next(s, Sentient_EnemyMask(TEAM_AXIS)))
    enemiesOfAxis.push_back(s);
  EXPECT_EQ(enemiesOfAxis, (std::vector<Sentient*>{b, c}));
  // Teams are looked at during the walk, not when it begins: once c is neutral its bit is no
  // longer in the mask and nothing follows b.
  Sentient_SetTeam(c, TEAM_NEUTRAL);
  EXPECT_EQ(Sentient_Next(b, Sentient_EnemyMask(TEAM_AXIS)), nullptr);
  EXPECT_EQ(Sentient_First(1u << TEAM_AXIS), a);
}

TEST_F(SentientTest, EnemiesKeepAttackerCountsAndTheSettleTime) {
  Sentient* a = sentientFor(spawn(1, 0, 0, 0), TEAM_AXIS);
  Sentient* b = sentientFor(spawn(2, 0, 0, 0), TEAM_ALLIES);
  GameEntity* crate = spawn(3, 0, 0, 0);
  G_SetTime(100);
  // A new enemy with a sentient gains one attacker, and the settle time becomes now plus 1000: 100
  // gives 1100.
  Sentient_SetEnemy(a, b->ent, false);
  EXPECT_EQ(b->attackerCount, 1);
  EXPECT_EQ(a->enemySettleTime, 1100);
  G_SetTime(500);
  // Setting the same enemy must change nothing. Otherwise a caller repeating its choice each frame
  // would push the settle time on forever and count itself twice.
  Sentient_SetEnemy(a, b->ent, false);  // the same enemy again
  EXPECT_EQ(a->enemySettleTime, 1100);
  EXPECT_EQ(b->attackerCount, 1);
  // Changing enemies takes the attacker away from the old one even though the crate has no count
  // to raise.
  Sentient_SetEnemy(a, crate, false);
  EXPECT_EQ(b->attackerCount, 0);
  EXPECT_EQ(a->enemySettleTime, 0) << "an entity without a sentient";
  EXPECT_EQ(Sentient_GetEnemy(a), crate);
  Sentient_SetEnemy(a, b->ent, false);
  // Dying drops the enemy; the others forget the dead.
  Sentient_SetEnemy(b, a->ent, false);
  // By now a and b are each other's enemy, so this one call has to undo the link in both
  // directions and bring both attacker counts back to 0.
  Sentient_SetDead(a);
  EXPECT_EQ(a->team, TEAM_DEAD);
  EXPECT_EQ(b->attackerCount, 0);
  EXPECT_EQ(Sentient_GetEnemy(b), nullptr);
  EXPECT_EQ(a->attackerCount, 0);
}

TEST_F(SentientTest, TheStaggeredCheckGivesEachEntityOneTurnASecond) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 0, 100, 0);
  b.LinkBoth(0, 1);
  install(b);
  Sentient* s = sentientFor(spawn(7, 0, 0, 0), TEAM_AXIS);
  std::vector<int32_t> due;
  // Sixty steps of 50 cover three seconds. Entity 7 has its turn at 650 and every 1000 after that;
  // asking does not fill the cache, so each turn is still due.
  for (int32_t t = 0; t < 3000; t += 50) {
    G_SetTime(t);
    if (Sentient_NearestNodeCheckDue(s, false)) due.push_back(t);
  }
  EXPECT_EQ(due, (std::vector<int32_t>{650, 1650, 2650})) << "no node cached";
  // Caching a node that has links is what makes the unforced check at 650 answer false.
  Sentient_GetNearestNode(s);
  G_SetTime(650);
  EXPECT_FALSE(Sentient_NearestNodeCheckDue(s, false)) << "a linked node cached";
  G_SetTime(700);
  // Forcing outside the turn does not make the check due, but the request is remembered: at 1650
  // the unforced call answers true.
  EXPECT_FALSE(Sentient_NearestNodeCheckDue(s, true)) << "not its turn";
  G_SetTime(1650);
  EXPECT_TRUE(Sentient_NearestNodeCheckDue(s, false)) << "forced at its next turn";
  // The true answer uses up the request, so a second call at the same time is false.
  EXPECT_FALSE(Sentient_NearestNodeCheckDue(s, false));
}

TEST_F(SentientTest, TheNearestNodeIsCachedUntilInvalidated) {
  installMap();
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 100, 0, 0);
  b.LinkBoth(0, 1);
  install(b);
  Sentient* s = sentientFor(spawn(4, 5, 0, 0), TEAM_AXIS);
  EXPECT_EQ(Sentient_GetNearestNode(s), node(0));
  // At 95 the sentient is 5 from node 1 and 95 from node 0, yet moving alone does not start a new
  // search; the cache has to be invalidated.
  s->ent->currentOrigin[0] = 95;
  EXPECT_EQ(Sentient_GetNearestNode(s), node(0)) << "cached";
  Sentient_InvalidateNearestNode(s);
  EXPECT_EQ(Sentient_GetNearestNode(s), node(1));
  EXPECT_EQ(s->nearestIsFallback, 0u);
}

TEST_F(SentientTest, WithOnlyGoodNearestNodesAFallbackKeepsTheCachedNode) {
  // A wall between the unlinked node 2 and where the sentient goes.
  const float mins[3] = {900, 50, -100}, maxs[3] = {1100, 100, 200};
  map_.addBox(mins, maxs);
  installMap();
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 100, 0, 0);
  b.LinkBoth(0, 1);
  b.AddNode(NODE_PATH, 1000, 0, 0);  // 2: no links
  install(b);
  // Both passes follow the same path; only the flag differs. The sentients are reset first so that
  // no cached node or fallback mark carries over from the other pass.
  for (bool onlyGood : {false, true}) {
    Sentient_InitGame();
    Sentient* s = sentientFor(spawn(4, 5, 0, 0), TEAM_AXIS);
    s->onlygoodnearestnodes = onlyGood;
    ASSERT_EQ(Sentient_GetNearestNode(s), node(0));
    EXPECT_EQ(s->nearestIsFallback, 0u);
    // Only node 2 is in reach, and the wall hides it.
    s->ent->currentOrigin[0] = 1000;
    s->ent->currentOrigin[1] = 150;
    // From (1000, 150) the line to node 2 at (1000, 0) crosses the wall between y 50 and 100, so
    // the search can offer that node only as a fallback.
    Sentient_InvalidateNearestNode(s);
    Sentient_GetNearestNode(s);
    EXPECT_EQ(s->nearestIsFallback, 1u);
    // The fallback mark is set in both passes, but the node differs: with the flag the old good
    // node 0 is kept, without it the hidden node 2 replaces it. A reader of the mark must not
    // assume that the cached node is the fallback.
    EXPECT_EQ(s->nearestNode, onlyGood ? node(0) : node(2)) << onlyGood;
    // No candidate at all: the cache stays.
    s->ent->currentOrigin[1] = 3000;
    Sentient_InvalidateNearestNode(s);
    // Invalidating asks for a new search but does not drop the old node, so a search that finds
    // nothing leaves each pass with the node it had.
    EXPECT_EQ(Sentient_GetNearestNode(s), onlyGood ? node(0) : node(2));
  }
}

TEST_F(SentientTest, KnowledgeRidesOnLinkedCarriers) {
  Sentient* watcher = sentientFor(spawn(1, 0, 0, 0), TEAM_AXIS);
  GameEntity* player = spawn(2, 110, 0, 0);
  GameClient client{};
  player->client = &client;
  Sentient* target = sentientFor(player, TEAM_ALLIES, SENTIENT_PLAYER);
  GameEntity* lift = spawn(3, 100, 0, 0);
  player->groundEntityNum = lift->number;
  // The lift goes back to 100 in each pass, since the pass before left it at 300.
  for (bool linked : {true, false}) {
    lift->currentOrigin[0] = 100;
    lift->linkFlags = linked ? ENT_LINKED : 0;
    G_SetTime(1000);
    Sentient_UpdateKnowledge(watcher, target, 25);
    const SentientInfo* info = Sentient_GetInfo(watcher, target);
    EXPECT_EQ(info->knownTime, 1000);
    EXPECT_EQ(info->source, 25u);
    lift->currentOrigin[0] = 300;
    float known[3];
    SentientInfo_GetKnownPos(info, known);
    // On a linked lift the position is kept relative to it: 110 - 100 = 10, and with the lift at
    // 300 that gives 310. Without the link it is a plain world position and stays 110.
    EXPECT_FLOAT_EQ(known[0], linked ? 310.0f : 110.0f) << linked;
    EXPECT_EQ(info->groundEntity, linked ? lift->number : uint16_t(ENTITYNUM_NONE));
  }
  // Freeing the target makes the watcher forget it.
  Sentient_Free(target);
  // The target is gone, so its record is reached through slot 1, the second one allocated. It has
  // to be empty there, or the next sentient in that slot would inherit the knowledge.
  EXPECT_EQ(Sentient_GetInfo(watcher, Sentient_BySlot(1))->knownTime, 0);
}

TEST_F(SentientTest, SeenAgainAfterMoreThanFourSecondsIsAReacquisition) {
  Sentient* a = sentientFor(spawn(1, 0, 0, 0), TEAM_AXIS);
  Sentient* b = sentientFor(spawn(2, 0, 0, 0), TEAM_ALLIES);
  SentientInfo* info = Sentient_GetInfo(a, b);
  struct Case {
    int32_t gap;
    bool reacquired;
  };
  for (const Case c : {Case{5000, true}, Case{3000, false}}) {
    // The record is cleared in place, so the info pointer taken before the loop serves both cases.
    Sentient_Forget(a, b);
    G_SetTime(10000);
    SentientInfo_SetVisible(info, true);
    G_SetTime(10050);
    // Sight has to be lost in between, so that the last call is a change from hidden to visible.
    // The gaps of 5000 and 3000 lie on either side of the four seconds.
    SentientInfo_SetVisible(info, false);
    G_SetTime(10000 + c.gap);
    SentientInfo_SetVisible(info, true);
    // For the short gap this asks only that the reacquire time is not the new time; the last seen
    // time moves on in both cases.
    EXPECT_EQ(info->reacquireTime == 10000 + c.gap, c.reacquired) << c.gap;
    EXPECT_EQ(info->lastSeenTime, 10000 + c.gap);
  }
}

TEST_F(SentientTest, AccuracyHeadAndEyeOfSentientsWithoutActors) {
  Sentient* crate = sentientFor(spawn(1, 0, 0, 10), TEAM_AXIS);
  struct Case {
    float distance, accuracy;
  };
  // Accuracy is flat at 2.5 up to 800 and at 0.5 from 2000 on. 1400 lies halfway between them and
  // gets the halfway value 1.5.
  for (const Case c : {Case{100, 2.5f}, Case{800, 2.5f}, Case{1400, 1.5f}, Case{2000, 0.5f}, Case{5000, 0.5f}})
    EXPECT_FLOAT_EQ(Sentient_GetAccuracyAtDistance(crate, c.distance), c.accuracy) << c.distance;
  float head[3];
  Sentient_GetHeadPosition(crate, head);
  // Without a client or an actor the head is a fixed 56 above the origin: 10 + 56 = 66.
  EXPECT_EQ(head[2], 66.0f);
  EXPECT_EQ(Sentient_GetEyeToTopOffset(crate), 0.0f);

  GameEntity* p = spawn(0, 0, 0, 10);
  GameClient client{};
  client.ps.viewHeightCurrent = 60.0f;
  client.ps.velocity[0] = 190.0f;
  p->client = &client;
  Sentient* player = sentientFor(p, TEAM_ALLIES, SENTIENT_PLAYER);
  Sentient_GetHeadPosition(player, head);
  // A player's head follows the current view height: origin 10 + 60 = 70.
  EXPECT_EQ(head[2], 70.0f);
  EXPECT_EQ(Sentient_GetEyeToTopOffset(player), 10.0f);
  float v[3];
  Sentient_GetVelocity(player, v);
  EXPECT_EQ(v[0], 190.0f);
  // Without a client there is no player state to take a velocity from, so the result is written as
  // zero instead of keeping the player's 190.
  Sentient_GetVelocity(crate, v);
  EXPECT_EQ(v[0], 0.0f);
}

TEST_F(SentientTest, FlaggedNearestNodesOfSelfAndEnemy) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0, 0, PNF_NEAREST_FLAGGED);
  b.AddNode(NODE_PATH, 0, 60, 0);
  b.LinkBoth(0, 1);
  install(b);
  Sentient* a = sentientFor(spawn(1, 0, 0, 0), TEAM_AXIS);
  Sentient* e = sentientFor(spawn(2, 0, 0, 0), TEAM_ALLIES);
  // This asks about the cached node only and starts no search, so it is false even though the
  // sentient stands right on the flagged node.
  EXPECT_FALSE(Sentient_NearestNodeFlagged(a)) << "nothing cached yet";
  Sentient_SetEnemy(a, e->ent, false);
  EXPECT_EQ(Sentient_GetEnemyNearestNode(a), node(0));
  EXPECT_TRUE(Sentient_EnemyNodeFlagged(a));
  // Looking up the enemy's node did not serve as a's own lookup; this call caches node 0 for a,
  // and only then is the flag seen.
  Sentient_GetNearestNode(a);
  EXPECT_TRUE(Sentient_NearestNodeFlagged(a));
}

TEST_F(SentientTest, ThreatBiasGroupsAndTheIgnoreValue) {
  // Group 0 is there from the start, and the empty name finds it.
  EXPECT_EQ(ThreatBias_GetGroups().count, 1);
  const ScrString g1 = ScrString_Intern("squad", 0);
  ThreatBias_CreateGroup(g1);
  ThreatBias_CreateGroup(g1);
  EXPECT_EQ(ThreatBias_GetGroups().count, 2) << "one group per name";
  EXPECT_EQ(ThreatBias_FindGroup(g1), 1);
  EXPECT_EQ(ThreatBias_FindGroup(0), 0);
  // Directional biases.
  ThreatBias_Set(1, 0, 300);
  EXPECT_EQ(ThreatBias_Get(1, 0), 300);
  EXPECT_EQ(ThreatBias_Get(0, 1), 0);
  // A row of the ignore value: ignored by every group, its own too.
  ThreatBias_SetRow(1, THREAT_BIAS_IGNORE);
  for (int32_t b = 0; b < MAX_THREAT_BIAS_GROUPS; ++b) EXPECT_EQ(ThreatBias_Get(1, b), THREAT_BIAS_IGNORE);
  Sentient* viewer = sentientFor(spawn(1, 0, 0, 0), TEAM_AXIS);
  Sentient* other = sentientFor(spawn(2, 0, 0, 0), TEAM_ALLIES);
  EXPECT_FALSE(Sentient_IsIgnoredBy(viewer, other));
  other->threatbiasgroup = 1;
  // The bias is read from the other's group toward the viewer's: the entry (1, 0) holds the ignore
  // value, while (0, 1) was never set.
  EXPECT_TRUE(Sentient_IsIgnoredBy(viewer, other));
  // Back in group 0 the bias no longer hides it, so ignoreme must be enough by itself.
  other->threatbiasgroup = 0;
  other->ignoreme = 1;
  EXPECT_TRUE(Sentient_IsIgnoredBy(viewer, other));
  // Sixteen groups at most.
  std::vector<ScrString> names;
  // Two groups exist already, so g0 to g13 fill the sixteen. The last six are dropped without an
  // error, and looking one up gives -1.
  for (int i = 0; i < 20; ++i) {
    names.push_back(ScrString_Intern(("g" + std::to_string(i)).c_str(), 0));
    ThreatBias_CreateGroup(names.back());
  }
  EXPECT_EQ(ThreatBias_GetGroups().count, MAX_THREAT_BIAS_GROUPS);
  EXPECT_EQ(ThreatBias_FindGroup(names.back()), -1);
  // The groups are cleared before the test gives back its own string references, one for each
  // intern call.
  ThreatBias_Clear();
  for (ScrString s : names) ScrString_RemoveRefToString(s);
  ScrString_RemoveRefToString(g1);
}

// What the actor code's row was told, for sentients with a (stand-in)
// actor record.
struct ActorCalls {
  std::vector<int32_t> events;  // broadcast event types
  std::vector<std::pair<GameEntity*, GameEntity*>> enemies;  // (new, previous)
  std::vector<const Sentient*> forgotten;
  std::vector<int32_t> teams;  // what the actor was told of its team
  int32_t moves = 0;
  float minY = 0.0f;  // moves ending below this y fail
} g_calls;
// Only the address of this record matters. All actor sentients share it and its bytes are no real
// actor, so the hooks leave their actor argument alone and nothing under test may read through it.
alignas(8) char g_actorRecord[8];
Actor* fakeActor() { return reinterpret_cast<Actor*>(g_actorRecord); }

// The hooks capture nothing and therefore record into the global g_calls. Members not set here
// stay null from the value initialization, so a test that reaches another hook has to add it
// first.
const AiActorHooks RECORDING_HOOKS = [] {
  AiActorHooks h{};
  h.weaponAccuracy = [](const Actor*, float distance) { return distance / 1000.0f; };
  h.enemyChanged = [](Actor*, GameEntity* enemy, GameEntity* previous, bool) {
    g_calls.enemies.emplace_back(enemy, previous);
  };
  h.forgetSentient = [](Actor*, const Sentient* gone) { g_calls.forgotten.push_back(gone); };
  h.broadcastEvent = [](const Sentient*, int32_t type) { g_calls.events.push_back(type); };
  h.moveTest = [](const Actor*, const float*, const float* end) {
    ++g_calls.moves;
    return end[1] >= g_calls.minY;
  };
  h.teamChanged = [](Actor*, int32_t team) { g_calls.teams.push_back(team); };
  return h;
}();

class SentientActorTest : public SentientTest {
 protected:
  void SetUp() override {
    SentientTest::SetUp();
    // g_calls outlives each test, so the records of the one before are dropped here.
    g_calls = ActorCalls{};
    AI_SetActorHooks(&RECORDING_HOOKS);
  }
  void TearDown() override {
    AI_SetActorHooks(nullptr);
    for (uint32_t e = 0; e < 16; ++e) G_GetEntity(e)->actor = nullptr;
    SentientTest::TearDown();
  }
  Sentient* actorSentient(uint32_t num, float x, float y, int32_t team) {
    GameEntity* e = spawn(num, x, y, 0);
    e->actor = fakeActor();
    e->health = 100;
    return sentientFor(e, team, SENTIENT_ACTOR);
  }
};

TEST_F(SentientActorTest, AFreshEnemyChoiceIsAnnouncedOnceWhenTheNextIsMade) {
  Sentient* a = actorSentient(1, 0, 0, TEAM_AXIS);
  Sentient* b = sentientFor(spawn(2, 0, 0, 0), TEAM_ALLIES);
  Sentient* c = sentientFor(spawn(3, 0, 0, 0), TEAM_ALLIES);
  Sentient* d = sentientFor(spawn(4, 0, 0, 0), TEAM_ALLIES);
  struct Step {
    int32_t time;
    Sentient* enemy;
    bool notify;
    size_t events;  // broadcasts so far
    int32_t settle;
  };
  // Each row starts from the state the row before left, so rows cannot be reordered or removed
  // alone.
  for (const Step st : {Step{100, b, true, 0, 1100},    // nothing to announce yet
                        Step{500, c, true, 1, 1500},    // b still fresh: announced on the change
                        Step{600, c, true, 1, 1500},    // the same enemy keeps its settle time
                        Step{2000, c, true, 2, 0},      // settled: announced once, cleared
                        Step{2100, d, true, 2, 3100},   // nothing fresh left to announce
                        Step{2200, b, false, 2, 3200}}) {  // without notify nothing is announced
    G_SetTime(st.time);
    Sentient_SetEnemy(a, st.enemy->ent, st.notify);
    EXPECT_EQ(g_calls.events.size(), st.events) << "at " << st.time;
    EXPECT_EQ(a->enemySettleTime, st.settle) << "at " << st.time;
  }
  for (int32_t type : g_calls.events) EXPECT_EQ(type, AI_EVENT_NEW_ENEMY);
  // The last choice was b, so it alone still has an attacker after four changes.
  EXPECT_EQ(b->attackerCount, 1);
  EXPECT_EQ(c->attackerCount + d->attackerCount, 0);
  // The actor heard of every change, with the enemy it had before.
  ASSERT_EQ(g_calls.enemies.size(), 4u);
  EXPECT_EQ(g_calls.enemies[1], std::make_pair(c->ent, b->ent));
  EXPECT_EQ(g_calls.enemies[3], std::make_pair(b->ent, d->ent));
}

TEST_F(SentientActorTest, TheDeadAreForgottenByEveryoneElse) {
  Sentient* watcher = actorSentient(1, 0, 0, TEAM_AXIS);
  Sentient* target = sentientFor(spawn(2, 0, 0, 0), TEAM_ALLIES);
  // The list holds entity numbers, with 0 for an empty place. The target is entity 2 and stands in
  // it twice, so both places must be cleared while the 7 stays.
  watcher->recentEntities[0] = 2;
  watcher->recentEntities[2] = 2;
  watcher->recentEntities[3] = 7;
  Sentient_SetDead(target);
  Sentient_SetDead(watcher);
  EXPECT_EQ(g_calls.teams, (std::vector<int32_t>{TEAM_AXIS, TEAM_DEAD})) << "the actor keeps its team's copy";
  EXPECT_EQ(target->team, TEAM_DEAD);
  // The watcher's death adds no entry here, since the target has no actor to be told.
  EXPECT_EQ(g_calls.forgotten, (std::vector<const Sentient*>{target}));
  EXPECT_EQ(watcher->recentEntities[0], 0u);
  EXPECT_EQ(watcher->recentEntities[2], 0u);
  EXPECT_EQ(watcher->recentEntities[3], 7u);
  watcher->team = TEAM_AXIS;
  // The hook answers for an actor: 1500 / 1000 = 1.5.
  EXPECT_FLOAT_EQ(Sentient_GetAccuracyAtDistance(watcher, 1500), 1.5f) << "the actor's weapon";
}

TEST_F(SentientActorTest, TheKnownPositionNeedsAgeElseTheCurrentOne) {
  Sentient* watcher = actorSentient(1, 0, 0, TEAM_AXIS);
  Sentient* target = sentientFor(spawn(2, 100, 0, 0), TEAM_ALLIES);
  G_SetTime(1000);
  float p[3];
  Sentient_GetLastKnownPosition(watcher, target->ent, p);
  EXPECT_EQ(p[0], 100.0f) << "never learned: where it is";
  Sentient_UpdateKnowledge(watcher, target, 0);
  target->ent->currentOrigin[0] = 300;
  struct Case {
    int32_t time, minAge;
    float x;
  };
  // The stored position counts only when it is strictly older than the minimum age. Learned at
  // 1000 with age 500, it gives the current 300 at 1500 and the remembered 100 at 1501.
  for (const Case c : {Case{1000, 0, 300}, Case{1001, 0, 100}, Case{1500, 500, 300}, Case{1501, 500, 100}}) {
    G_SetTime(c.time);
    Sentient_GetKnownPosition(watcher, target->ent, c.minAge, p);
    EXPECT_EQ(p[0], c.x) << c.time << " " << c.minAge;
  }
  GameEntity* crate = spawn(3, 40, 0, 0);
  Sentient_GetKnownPosition(watcher, crate, 0, p);
  EXPECT_EQ(p[0], 40.0f) << "an entity without a sentient";
}

TEST_F(SentientActorTest, TheNearestBlockerAhead) {
  Sentient* self = actorSentient(1, 0, 0, TEAM_AXIS);
  const float east[2] = {1, 0};
  struct Other {
    float x, y, z;
    int32_t health;
  };
  struct Case {
    const char* what;
    std::vector<Other> others;  // entities 2, 3, ...
    int32_t blocker;            // entity number, -1 none
  };
  // The pairs of rows pin the limits: 10 behind counts and 11 does not, and sideways 15 + 3 = 18
  // still blocks while 19 does not. Entities are numbered from 2 in list order, so in the second
  // row the nearer one is 3.
  const std::vector<Case> cases = {
      {"nobody", {}, -1},
      {"the nearer of two", {{120, 0, 0, 100}, {60, 10, 0, 100}}, 3},
      {"10 behind still counts", {{-10, 0, 0, 100}}, 2},
      {"11 behind does not", {{-11, 0, 0, 100}}, -1},
      {"beyond the distance", {{201, 0, 0, 100}}, -1},
      // Own half width 15; a script sentient has no box of its own.
      {"beside, inside both half widths and 3", {{50, 18, 0, 100}}, 2},
      {"beside, outside them", {{50, 19, 0, 100}}, -1},
      {"above 36", {{50, 0, 37, 100}}, -1},
      {"dead", {{50, 0, 0, 0}}, -1},
  };
  for (const Case& c : cases) {
    // Entities 2 to 5 are freed first, or those of the row before would still stand in the way. A
    // row with more than four others needs a wider range.
    for (uint32_t e = 2; e < 6; ++e) AI_EntityFreed(G_GetEntity(e)), G_GetEntity(e)->inUse = 0;
    uint32_t num = 2;
    for (const Other& o : c.others) {
      GameEntity* e = spawn(num++, o.x, o.y, o.z);
      e->health = o.health;
      sentientFor(e, TEAM_AXIS);
    }
    GameEntity* found = Sentient_FindBlockerAhead(self, east, 200, nullptr, false);
    EXPECT_EQ(found ? int32_t(found->number) : -1, c.blocker) << c.what;
  }
  // The excluded entity and the enemy are never blockers.
  GameEntity* ahead = G_GetEntity(2);
  ahead->inUse = 1;
  Sentient_SetEnemy(self, ahead, false);
  EXPECT_EQ(Sentient_FindBlockerAhead(self, east, 200, nullptr, false), nullptr);
}

TEST_F(SentientActorTest, ASidestepTriesTheFarSideFirstThenTheOther) {
  Sentient* mover = actorSentient(1, 0, 0, TEAM_AXIS);
  Sentient* other = sentientFor(spawn(2, 100, 10, 0), TEAM_AXIS);
  struct Case {
    const char* what;
    float minY;  // moves ending below this y fail
    bool found;
    float sign;      // of the chosen direction's y
    int32_t moves;
  };
  // The other stands left of the way east: the first try passes right of it.
  for (const Case c : {Case{"right of it", -1e9f, true, -1, 1}, Case{"then left of it", 0, true, 1, 2},
                       Case{"neither", 1e9f, false, 0, 2}}) {
    g_calls.moves = 0;
    g_calls.minY = c.minY;
    // The direction is both input and output. It starts with length 2 to show that success returns
    // a unit vector, while failure gives back the caller's own values.
    float dir[2] = {2, 0};
    EXPECT_EQ(Sentient_FindSidestep(mover, other->ent, dir), c.found) << c.what;
    EXPECT_EQ(g_calls.moves, c.moves) << c.what;
    if (c.found) {
      EXPECT_GT(dir[1] * c.sign, 0.0f) << c.what;
      EXPECT_NEAR(dir[0] * dir[0] + dir[1] * dir[1], 1.0f, 1e-5) << c.what;
    } else {
      EXPECT_EQ(dir[0], 2.0f) << "restored: " << c.what;
    }
  }
}

TEST_F(SentientTest, HandlesAreClearedWhenTheirSentientGoes) {
  Sentient* a = sentientFor(spawn(1, 0, 0, 0), TEAM_AXIS);
  Sentient* b = sentientFor(spawn(2, 0, 0, 0), TEAM_AXIS);
  SentientHandle h{};
  SentientHandle_Set(&h, a);
  // The number is the slot plus one, which leaves 0 to mean an empty handle even for slot 0.
  EXPECT_EQ(h.number, Sentient_Slot(a) + 1);
  EXPECT_EQ(SentientHandle_Get(&h), a);
  SentientHandle_Set(&h, b);  // leaves a's list
  EXPECT_EQ(SentientHandle_Get(&h), b);
  Sentient_Free(a);
  EXPECT_EQ(SentientHandle_Get(&h), b) << "a's going leaves a handle of b alone";
  Sentient_Free(b);
  // Freeing the sentient empties the handles that point at it, so a holder reads none instead of
  // whoever takes the slot next.
  EXPECT_EQ(h.number, 0u);
  EXPECT_EQ(h.index, 0u);

  // A full list refuses the next handle and leaves it empty.
  Sentient* c = sentientFor(spawn(3, 0, 0, 0), TEAM_AXIS);
  // Sized once and never grown: the sentient's list refers to these handles, so they must not move
  // while they are set.
  std::vector<SentientHandle> many(MAX_SENTIENT_HANDLES + 1);
  for (uint32_t i = 0; i < MAX_SENTIENT_HANDLES; ++i) SentientHandle_Set(&many[i], c);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { SentientHandle_Set(&many.back(), c); }, &text), ERR_DROP);
  EXPECT_NE(text.find("Sentient handle list full"), std::string::npos) << text;
  EXPECT_EQ(many.back().number, 0u);
  // Clearing a handle gives its place in the list back, so the handle refused before now fits and
  // takes index 5.
  SentientHandle_Set(&many[5], nullptr);
  SentientHandle_Set(&many.back(), c);
  EXPECT_EQ(many.back().index, 5u) << "the freed position is taken again";
  Sentient_Free(c);
  for (const SentientHandle& each : many) EXPECT_EQ(each.number, 0u);
}

TEST_F(SentientTest, ANodeOwnerGoesWithItsSentient) {
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_STAND, 0, 0, 0);
  install(b);
  Sentient* s = sentientFor(spawn(1, 0, 0, 0), TEAM_AXIS);
  GameEntity* ent = s->ent;
  EXPECT_EQ(ent->sentient, s);
  Path_ClaimNodeDirect(node(0), s);
  // As with handles, the owner is stored as slot plus one, and 0 means that the node is free.
  EXPECT_EQ(node(0)->ownerSlot, Sentient_Slot(s) + 1);
  Sentient_Free(s);
  EXPECT_EQ(node(0)->ownerSlot, 0u);
  EXPECT_EQ(ent->sentient, nullptr);
  // A claim of data that goes leaves no handle behind in the sentient.
  Sentient* t = sentientFor(spawn(2, 0, 0, 0), TEAM_AXIS);
  Path_ClaimNodeDirect(node(0), t);
  // Detaching the data has to release the claim on both sides. The node is then read through
  // graph_, which still holds it, and freeing t must find no claim left.
  Path_SetLevelData(nullptr);
  EXPECT_EQ(graph_.node(0)->ownerSlot, 0u);
  Sentient_Free(t);
}

TEST_F(SentientTest, NearestNodeInPlanesLeavesTheCacheAlone) {
  map_.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  installMap();
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, -40, 0, 0);
  b.AddNode(NODE_PATH, 60, 0, 0);
  b.LinkBoth(0, 1);
  install(b);
  Sentient* s = sentientFor(spawn(4, 0, 0, 0), TEAM_AXIS);
  EXPECT_EQ(Sentient_GetNearestNode(s), node(0));
  // Keep x >= 0: -x <= 0.
  PathPlanes planes{};
  planes.normals[0][0] = -1.0f;
  planes.count = 1;
  // A point is kept when its dot product with the normal is at most the plane's distance, here 0.
  // Node 0 at -40 gives 40 and is rejected, node 1 at 60 gives -60 and stays, though it is farther
  // away.
  EXPECT_EQ(Sentient_GetNearestNodeInPlanes(s, &planes), node(1));
  EXPECT_EQ(s->nearestNode, node(0)) << "the cache stays";
  // The normal is still in the array; the count alone decides whether it is used, and 0 acts like
  // passing no planes.
  planes.count = 0;
  EXPECT_EQ(Sentient_GetNearestNodeInPlanes(s, &planes), node(0)) << "no plane: the cached nearest node";
  EXPECT_EQ(Sentient_GetNearestNodeInPlanes(s, nullptr), node(0));
}

}  // namespace
