// The actor slots: the "ai_count" cap and the slot count, first-free reuse,
// the team-mask walk, the dog records, the round-robin anim trees, the
// record's defaults, the species names, the compass and the client summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "actor_test_env.h"
#include "core/dvars/dvar.h"

namespace {

// Exercises the pools behind actors: slots, dog records and anim trees, plus the queries that read
// an actor's fields. Most tests spawn through the rig and release with G_FreeEntity, which hands
// back what the actor held; a few call Actor_Alloc directly to see the bare record. The pools, the
// "ai_count" dvar and the compass switch are shared by the whole process, so a test that changes a
// setting or drops the trees puts it back at its end. The client's view is a copy that follows the
// actors only when Actor_UpdateClientSummary runs.
class ActorSlotsTest : public ActorTest {};

TEST_F(ActorSlotsTest, TheCapAndTheSlotCountRefuseAllocation) {
  struct Case {
    int32_t aiCount;
    int32_t made;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{10, 10}, Case{ACTOR_MAX_COUNT, ACTOR_MAX_COUNT}}) {
    // Each case starts from empty slots, so the count made is the cap itself and not what the case
    // before left over.
    Actor_ClearSlots();
    Dvar_SetIntByName("ai_count", c.aiCount);
    // The loop's own bound lets it go one past ACTOR_MAX_COUNT. An allocator that never refused
    // would therefore end the loop and fail the comparison instead of hanging.
    int32_t made = 0;
    while (Actor_Alloc() && made <= ACTOR_MAX_COUNT) ++made;
    EXPECT_EQ(made, c.made) << "ai_count " << c.aiCount;
    EXPECT_EQ(Actor_GetInUseCount(), c.made);
  }
  // Lowered below the count in use: nothing more, whatever is free.
  Dvar_SetIntByName("ai_count", 5);
  EXPECT_EQ(Actor_Alloc(), nullptr);
  // With the slots emptied the same cap of 5 allows allocation again, so the refusal came from the
  // number in use.
  Actor_ClearSlots();
  EXPECT_EQ(Actor_GetInUseCount(), 0);
  EXPECT_NE(Actor_Alloc(), nullptr);
  // The dvar outlives the test, and a cap left at 5 would starve later tests that spawn more
  // actors.
  Dvar_SetIntByName("ai_count", ACTOR_MAX_COUNT);
}

TEST_F(ActorSlotsTest, AFreedSlotIsTheNextOneTaken) {
  std::vector<Actor*> made;
  for (int i = 0; i < 5; ++i) made.push_back(rig().spawn(AI_SPECIES_HUMAN));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Actor_GetSlotIndex(made[i]), i);
  G_FreeEntity(made[3]->ent);
  G_FreeEntity(made[1]->ent);
  // Slot 3 was freed first, yet slot 1 is taken first: the lowest free index wins, not the one
  // free the longest. Slot 5 comes only after both holes are filled.
  EXPECT_EQ(Actor_GetSlotIndex(rig().spawn(AI_SPECIES_HUMAN)), 1);
  EXPECT_EQ(Actor_GetSlotIndex(rig().spawn(AI_SPECIES_HUMAN)), 3);
  EXPECT_EQ(Actor_GetSlotIndex(rig().spawn(AI_SPECIES_HUMAN)), 5);
}

TEST_F(ActorSlotsTest, FreshRecordsCarryTheirDefaults) {
  // Taken straight from the allocator, so these values are the record's own and nothing a spawn
  // adds is mixed in.
  Actor* a = Actor_Alloc();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->stateStack[0], AI_STATE_EXPOSED);
  EXPECT_EQ(a->simulatedStateStack[0], AI_STATE_EXPOSED);
  EXPECT_EQ(a->species, AI_SPECIES_HUMAN);
  EXPECT_EQ(a->speciesMask, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(a->fovcosine, 0.01f);
  EXPECT_FLOAT_EQ(a->fovcosinebusy, 0.574f);
  // The field holds a squared distance: 8192 * 8192 = 67108864.
  EXPECT_FLOAT_EQ(a->maxsightdistsqrd, 67108864.0f);
  EXPECT_EQ(a->sightlatency, 100);
  EXPECT_EQ(a->pacifistwait, 20000);
  EXPECT_FLOAT_EQ(a->interval, 80.0f);
  EXPECT_FLOAT_EQ(a->walkdist, 256.0f);
  EXPECT_FLOAT_EQ(a->walkdistfacingmotion, 64.0f);
  EXPECT_FLOAT_EQ(a->grenadeawareness, 0.33f);
  EXPECT_FLOAT_EQ(a->badplaceawareness, 0.75f);
  EXPECT_FLOAT_EQ(a->maxfaceenemydist, 262144.0f);
  EXPECT_EQ(a->codeOrient.mode, 1);
  EXPECT_EQ(a->scriptOrient.mode, 0);
  EXPECT_EQ(a->path.usechokepoints, 1);
  EXPECT_EQ(a->path.pathrandompercent, 50);
  EXPECT_EQ(a->path.contentMask, 0x2820011u);
  // Allocation alone attaches no dog record; a dog gets its own when it is spawned as one.
  EXPECT_EQ(a->dogInfo, nullptr);
}

TEST_F(ActorSlotsTest, TheWalkFollowsTheTeamBitsModulo32) {
  Actor* axis = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS);
  Actor* allies = rig().spawn(AI_SPECIES_HUMAN, TEAM_ALLIES);
  Actor* wrapped = rig().spawn(AI_SPECIES_HUMAN, TEAM_ALLIES);
  // The team is written after the spawn, as the walk reads it from the sentient each time. 33
  // modulo 32 is 1, so the mask 1 << 1 picks up teams 1 and 33 alike.
  wrapped->sentient->team = 33;  // bit 1, as axis
  struct Case {
    uint32_t mask;
    std::vector<Actor*> walk;
  };
  const Case cases[] = {
      {0, {}},
      {1u << TEAM_AXIS, {axis, wrapped}},
      {1u << TEAM_ALLIES, {allies}},
      {0xFFFFFFFFu, {axis, allies, wrapped}},
  };
  for (const Case& c : cases) {
    std::vector<Actor*> walk;
    // Both calls need the same mask, as Actor_Next applies it afresh from the given actor. The
    // walk goes in slot order, which here is the order of spawning.
    for (Actor* a = Actor_First(c.mask); a; a = Actor_Next(a, c.mask)) walk.push_back(a);
    EXPECT_EQ(walk, c.walk) << c.mask;
  }
}

TEST_F(ActorSlotsTest, SixteenDogsHaveRecordsAndTheSeventeenthGoesWithout) {
  std::vector<Actor*> dogs;
  // One dog more than there are records. The spawn still succeeds, so code that handles a dog must
  // accept a null dogInfo.
  for (int i = 0; i < ACTOR_MAX_DOGS + 1; ++i) dogs.push_back(rig().spawn(AI_SPECIES_DOG));
  for (int i = 0; i < ACTOR_MAX_DOGS; ++i) {
    ASSERT_NE(dogs[i]->dogInfo, nullptr) << i;
    EXPECT_FLOAT_EQ(dogs[i]->dogInfo->attackRadius, 1024.0f);
    EXPECT_EQ(dogs[i]->dogInfo->handler, int32_t(ENTITYNUM_NONE));
    EXPECT_EQ(dogs[i]->dogInfo->bumpTarget, int32_t(ENTITYNUM_NONE));
    EXPECT_EQ(dogs[i]->dogInfo->lastBumped, int32_t(ENTITYNUM_NONE));
    EXPECT_EQ(dogs[i]->dogInfo->attackWhileDriven, 1);
  }
  EXPECT_EQ(dogs[ACTOR_MAX_DOGS]->dogInfo, nullptr);
  EXPECT_EQ(Actor_GetFreeDogInfoCount(), 0);
  // The dog without a record still thinks.
  dogs[ACTOR_MAX_DOGS]->ent->nextthink = 0;
  Actor_Think(dogs[ACTOR_MAX_DOGS]->ent);
  // The time was zeroed before the call, so this value can only come from the think itself.
  EXPECT_EQ(dogs[ACTOR_MAX_DOGS]->ent->nextthink, G_GetTime() + ACTOR_THINK_INTERVAL);
  // A released dog gives its record back; other species take none.
  ActorDogInfo* given = dogs[4]->dogInfo;
  // The record's address was saved first, as the actor gives it up here. It is then the only free
  // one, so the next dog must receive that very record, and the human spawned in between must
  // leave it alone.
  G_FreeEntity(dogs[4]->ent);
  EXPECT_EQ(Actor_GetFreeDogInfoCount(), 1);
  EXPECT_EQ(rig().spawn(AI_SPECIES_HUMAN)->dogInfo, nullptr);
  EXPECT_EQ(rig().spawn(AI_SPECIES_DOG)->dogInfo, given);
  ActorDogInfo stray{};
  Actor_FreeSpeciesInfo(AI_SPECIES_DOG, &stray);  // not of the pool: left alone
  // The last record went to the dog just spawned, so a stray taken into the pool would show here
  // as a count of 1.
  EXPECT_EQ(Actor_GetFreeDogInfoCount(), 0);
}

TEST_F(ActorSlotsTest, AnimTreesGoRoundRobinAndRunOut) {
  // The trees are dropped and made again so that all of them are free, whatever was taken before.
  Actor_FreeAnimTrees();
  Actor_CreateAnimTrees(rig().anims());
  EXPECT_EQ(Actor_GetFreeAnimTreeCount(), ACTOR_ANIM_TREE_COUNT);
  std::vector<XAnimTree*> taken;
  // Emptying the pool records the trees in the order of the search and leaves the search position
  // at the last one.
  for (int i = 0; i < ACTOR_ANIM_TREE_COUNT; ++i) taken.push_back(Actor_AllocAnimTree());
  EXPECT_EQ(Actor_AllocAnimTree(), nullptr) << "all taken";
  // A tree given back is not the next one taken while later ones are free:
  // the search goes on from the one after the last taken.
  Actor_FreeAnimTree(taken[5]);
  Actor_FreeAnimTree(taken[2]);
  // The search wraps past the end and meets 2 before 5, though 5 was freed first. It then stands
  // after 5, so with 7 and 6 given back it finds 6 and then 7. The order of freeing plays no part.
  EXPECT_EQ(Actor_AllocAnimTree(), taken[2]) << "from the start again after the last";
  EXPECT_EQ(Actor_AllocAnimTree(), taken[5]);
  Actor_FreeAnimTree(taken[7]);
  Actor_FreeAnimTree(taken[6]);
  EXPECT_EQ(Actor_AllocAnimTree(), taken[6]);
  EXPECT_EQ(Actor_AllocAnimTree(), taken[7]);
  for (int32_t c = 0; c < ACTOR_CORPSE_SLOT_COUNT; ++c) {
    ASSERT_NE(Corpse_GetAnimTree(c), nullptr) << "corpse slot " << c;
    // With the whole pool in taken, a count of zero proves that a corpse's tree is never one an
    // actor could be given.
    EXPECT_EQ(std::count(taken.begin(), taken.end(), Corpse_GetAnimTree(c)), 0) << "its own tree";
  }
  // An index equal to the count is just past the last slot and gives null.
  EXPECT_EQ(Corpse_GetAnimTree(ACTOR_CORPSE_SLOT_COUNT), nullptr);
  // Drops the actors' and the corpses' trees together, even those still taken. Pointers in taken
  // must not be used after this.
  Actor_FreeAnimTrees();
  EXPECT_EQ(Actor_GetFreeAnimTreeCount(), 0);
  EXPECT_EQ(Corpse_GetAnimTree(0), nullptr);
  EXPECT_EQ(Actor_AllocAnimTree(), nullptr);
  // Makes the trees again, as later spawns need them.
  Actor_CreateAnimTrees(rig().anims());
}

TEST_F(ActorSlotsTest, FreeingAnActorGivesItsTreeAndSentientBack) {
  const int32_t trees = Actor_GetFreeAnimTreeCount();
  Actor* a = rig().spawn(AI_SPECIES_HUMAN);
  // The sentient and the entity are kept in locals because the free cuts the links that lead to
  // them. The records stay readable afterwards, which lets the test look at their inUse flags.
  Sentient* s = a->sentient;
  EXPECT_EQ(Actor_GetFreeAnimTreeCount(), trees - 1);
  GameEntity* ent = a->ent;
  G_FreeEntity(ent);
  EXPECT_EQ(Actor_GetFreeAnimTreeCount(), trees);
  EXPECT_FALSE(s->inUse);
  EXPECT_EQ(ent->actor, nullptr);
  EXPECT_EQ(ent->sentient, nullptr);
  EXPECT_FALSE(a->inUse);
}

TEST_F(ActorSlotsTest, SpeciesNamesAndTheFieldTests) {
  // The order must match the species numbers, as the loop uses one index for both. A new species
  // needs its name here, or the loop reads past the array.
  const char* names[] = {"human", "dog", "civilian", "scriptableActor", "mech"};
  for (int32_t s = 0; s < AI_SPECIES_COUNT; ++s) {
    EXPECT_STREQ(ScrString_GetText(Actor_GetSpeciesName(s)), names[s]);
    EXPECT_EQ(Actor_GetSpeciesForName(ScrString_Find(names[s])), s);
  }
  EXPECT_EQ(Actor_GetSpeciesName(AI_SPECIES_COUNT), 0u);
  // The name is interned first, so the lookup gets a real string that is no species, and answers
  // -1.
  EXPECT_EQ(Actor_GetSpeciesForName(ScrString_InternConst("robot")), -1);
  for (int32_t s : {0, 2, 4}) EXPECT_TRUE(AI_IsHumanCivilianOrMechSpecies(s));
  for (int32_t s : {1, 3}) EXPECT_FALSE(AI_IsHumanCivilianOrMechSpecies(s));

  Actor* a = rig().spawn(AI_SPECIES_HUMAN);
  EXPECT_TRUE(Actor_IsFlagClear(a));
  // The sense is inverted: storing 0 makes the test false and storing 1 makes it true.
  Actor_SetFlag(a, 0);
  EXPECT_FALSE(Actor_IsFlagClear(a));
  Actor_SetFlag(a, 1);
  EXPECT_TRUE(Actor_IsFlagClear(a));
  EXPECT_FALSE(Actor_IsScriptDrivenStateInStack(a));
  ASSERT_TRUE(Actor_PushState(a, AI_STATE_NEGOTIATION));
  // The pushed state counts at once, before any think has run. Negotiation is script driven but
  // not scripted, so the two queries must differ here.
  EXPECT_TRUE(Actor_IsScriptDrivenStateInStack(a)) << "the prediction counts";
  EXPECT_FALSE(Actor_IsScriptedStateInStack(a));
  a->movemode = 1;
  EXPECT_FALSE(Actor_GetMoveModeAtLeastWalk(a));
  a->movemode = 2;
  EXPECT_TRUE(Actor_GetMoveModeAtLeastWalk(a));
  EXPECT_TRUE(Actor_PathIsEmptyOrFlagged(a));
  a->path.pointCount = 3;
  EXPECT_TRUE(Actor_HasPath(a));
  EXPECT_FALSE(Actor_PathIsEmptyOrFlagged(a));
  // The points stay in the path, yet the finished flag alone makes it count as empty.
  a->path.flags |= ACTOR_PATH_FINISHED;
  EXPECT_TRUE(Actor_PathIsEmptyOrFlagged(a));
}

TEST_F(ActorSlotsTest, TheCompassAndTheClientSummary) {
  Actor* axis = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS);
  Actor* allies = rig().spawn(AI_SPECIES_HUMAN, TEAM_ALLIES);
  Actor* hidden = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS);
  hidden->drawoncompass = 0;
  struct Case {
    bool alliesSwitch;
    bool axisShown;
    bool alliesShown;
  };
  // Switching the allies off hides only them; the axis actor stays visible. The hidden actor stays
  // off the compass in both cases, because its own drawoncompass is 0.
  for (const Case c : {Case{true, true, true}, Case{false, true, false}}) {
    Actor_SetCompassForAllies(c.alliesSwitch);
    EXPECT_EQ(Actor_ShowOnCompass(axis->ent->number), c.axisShown);
    EXPECT_EQ(Actor_ShowOnCompass(allies->ent->number), c.alliesShown);
    EXPECT_FALSE(Actor_ShowOnCompass(hidden->ent->number));
    // Must follow the switch, since the client queries below read the copy made here and not the
    // actors.
    Actor_UpdateClientSummary();
    int32_t team = -1;
    EXPECT_EQ(Actor_GetClientSlotAndTeam(allies->ent->number, &team), Actor_GetSlotIndex(allies));
    EXPECT_EQ(team, TEAM_ALLIES);
    EXPECT_EQ(Actor_ClientShowOnCompass(allies->ent->number), c.alliesShown);
  }
  EXPECT_FALSE(Actor_ShowOnCompass(0)) << "not an actor";
  EXPECT_EQ(Actor_GetClientSlotAndTeam(MAX_GENTITIES + 5, nullptr), -1);
  // The copy is the client's: it changes at the next summary only.
  const uint32_t axisNum = axis->ent->number;
  const int32_t axisSlot = Actor_GetSlotIndex(axis);
  G_FreeEntity(axis->ent);
  EXPECT_EQ(Actor_GetClientSlotAndTeam(axisNum, nullptr), axisSlot);
  Actor_UpdateClientSummary();
  EXPECT_EQ(Actor_GetClientSlotAndTeam(axisNum, nullptr), -1);
  // Turns the allies back on, as the loop left them off for the whole process.
  Actor_SetCompassForAllies(true);
}

}  // namespace
