// The actor record in level saves: every species written and read back
// gives the same record (links, strings, stacks and queue), a dog takes a
// fresh dog record or goes without when none is left, and records holding
// values the state machine would index out of range are refused as
// corrupt with the slot left free.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actor_test_env.h"
#include "core/memory/memfile.h"
#include "support/expect_error.h"

namespace {

class ActorSaveTest : public ActorTest {
 protected:
  void TearDown() override {
    MemFile_Reset();
    ActorTest::TearDown();
  }
  std::vector<uint8_t> save(const std::vector<Actor*>& actors) {
    std::vector<uint8_t> bytes(0x40000);
    MemFile file;
    MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
    for (Actor* a : actors) Actor_Save(a, &file);
    MemFile_StartSegment(&file, -1);
    bytes.resize(file.size);
    return bytes;
  }
  // Reads `count` records; the first refusal's text (empty when all load).
  std::string load(std::vector<uint8_t>& bytes, int32_t count, std::vector<Actor*>* out = nullptr) {
    std::string text;
    MemFile file;
    MemFile_InitForReading(&file, bytes.size(), bytes.data(), true);
    try {
      for (int32_t i = 0; i < count; ++i) {
        Actor* a = Actor_Load(&file);
        if (out) out->push_back(a);
      }
      MemFile_MoveToSegment(&file, -1);
    } catch (const ComErrorUnwind&) {
      text = Com_GetErrorText();
      Com_ResetErrorState();
      MemFile_Reset();
    }
    return text;
  }
  // A level load starts with the slots empty; the sentients stay.
  static void emptySlots() { Actor_ClearSlots(); }

  static void fill(Actor* a, int32_t seed) {
    a->name = ScrString_InternConst(("actor_" + std::to_string(seed)).c_str());
    ScrString_AddRef(a->name);
    a->anim_pose = ScrString_InternConst("prone");
    ScrString_AddRef(a->anim_pose);
    a->accuracy = 0.2f + float(seed);
    a->alertlevel = 3;
    a->goal.pos[0] = float(seed) * 10.0f;
    a->goal.radius = 128.0f;
    EntHandle_SetEnt(&a->goalEnt, a->ent);
    a->weaponDrops[1] = {{1, 2, 3}, {0, 90, 0}, 500, 7, WEAPON_DROP_DROPPED, 12};
    for (int k = 0; k < 3; ++k) a->moveHistory[k][0] = float(k + seed);
    a->moveHistoryCount = 3;
  }
};

TEST_F(ActorSaveTest, EverySpeciesReadsBackAsItWasSaved) {
  std::vector<Actor*> actors;
  for (int32_t s = 0; s < AI_SPECIES_COUNT; ++s) actors.push_back(rig().spawn(s, s % 2 ? TEAM_AXIS : TEAM_ALLIES));
  for (int32_t s = 0; s < AI_SPECIES_COUNT; ++s) fill(actors[s], s);
  // Stacks and queues in every shape the requests make.
  ASSERT_TRUE(Actor_PushState(actors[0], AI_STATE_PAIN));
  Actor_ProcessTransitions(actors[0]);
  // The grenade state starts only for an actor with a grenade.
  GameEntity* grenade = G_Spawn();
  grenade->eType = ET_MISSILE;
  EntHandle_SetEnt(&actors[0]->grenade, grenade);
  Actor_SetCurrentState(actors[0], AI_STATE_GRENADE);
  ASSERT_TRUE(Actor_PushState(actors[1], AI_STATE_ANIMSCRIPTED));
  Actor_SetSubState(actors[2], 101);
  actors[3]->waitsFor = actors[4];
  actors[3]->waitsForEnt = actors[4]->ent;
  actors[1]->dogInfo->requestedSubState = 4;
  actors[1]->dogInfo->drivenSpeed = 2.5f;

  std::vector<std::vector<uint8_t>> before;
  ActorDogInfo dogBefore = *actors[1]->dogInfo;
  for (Actor* a : actors) {
    const auto* p = reinterpret_cast<const uint8_t*>(a);
    before.emplace_back(p, p + ACTOR_SAVED_SIZE);
  }
  std::vector<uint8_t> bytes = save(actors);
  emptySlots();
  std::vector<Actor*> loaded;
  ASSERT_EQ(load(bytes, AI_SPECIES_COUNT, &loaded), "");
  ASSERT_EQ(Actor_GetInUseCount(), AI_SPECIES_COUNT);
  for (int32_t s = 0; s < AI_SPECIES_COUNT; ++s) {
    Actor* a = loaded[s];
    EXPECT_EQ(a, actors[s]) << "the same slot";
    EXPECT_STREQ(a->debugStateName, "");
    EXPECT_EQ(a->weaponDrops[1].state, WEAPON_DROP_FREE) << "drops are cleared at load";
    // Apart from what the load resets, the record is what was saved.
    std::vector<uint8_t> now(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(a) + ACTOR_SAVED_SIZE);
    Actor expected;
    std::memcpy(&expected, before[s].data(), ACTOR_SAVED_SIZE);
    expected.weaponDrops[1].state = WEAPON_DROP_FREE;
    expected.dogInfo = a->dogInfo;
    EXPECT_EQ(std::memcmp(&expected, a, ACTOR_SAVED_SIZE), 0) << "species " << s;
    EXPECT_EQ(a->ent->actor, a);
    EXPECT_EQ(a->sentient->actor, a);
  }
  ASSERT_NE(loaded[1]->dogInfo, nullptr);
  EXPECT_EQ(loaded[1]->dogInfo->requestedSubState, dogBefore.requestedSubState);
  EXPECT_FLOAT_EQ(loaded[1]->dogInfo->drivenSpeed, 2.5f);
  EXPECT_EQ(loaded[3]->waitsFor, loaded[4]);
  EXPECT_STREQ(ScrString_GetText(loaded[2]->name), "actor_2");
  // The loaded actors run on.
  Actor_ProcessTransitions(loaded[0]);
  EXPECT_EQ(loaded[0]->stateStack[loaded[0]->stateLevel], AI_STATE_GRENADE);
}

TEST_F(ActorSaveTest, ADogLoadedWhenEveryDogRecordIsTakenGoesWithout) {
  Actor* dog = rig().spawn(AI_SPECIES_DOG);
  std::vector<uint8_t> bytes = save({dog});
  emptySlots();
  for (int i = 0; i < ACTOR_MAX_DOGS; ++i) ASSERT_NE(Actor_AllocDogInfo(), nullptr);
  std::vector<Actor*> loaded;
  ASSERT_EQ(load(bytes, 1, &loaded), "");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->dogInfo, nullptr);
  EXPECT_EQ(loaded[0]->species, AI_SPECIES_DOG);
}

TEST_F(ActorSaveTest, OutOfRangeValuesAreRefusedAsCorrupt) {
  struct Case {
    const char* fault;
    void (*corrupt)(Actor*);
  };
  const Case cases[] = {
      {"species", [](Actor* a) { a->species = AI_SPECIES_COUNT; }},
      {"species", [](Actor* a) { a->species = -1; }},
      {"state level", [](Actor* a) { a->stateLevel = ACTOR_STATE_STACK_SIZE; }},
      {"simulated state level", [](Actor* a) { a->simulatedStateLevel = 0xFFFFFFFFu; }},
      {"transition count", [](Actor* a) { a->transitionCount = ACTOR_MAX_TRANSITIONS + 1; }},
      {"state id", [](Actor* a) { a->stateStack[0] = AI_STATE_COUNT; }},
      {"state id", [](Actor* a) { a->stateStack[0] = AI_STATE_NONE; }},
      {"simulated state id", [](Actor* a) { a->simulatedStateStack[0] = -3; }},
      {"transition kind", [](Actor* a) {
         a->transitions[0] = {4, 1};
         a->transitionCount = 1;
       }},
      {"transition state", [](Actor* a) {
         a->transitions[0] = {ACTOR_TRANSITION_PUSH, 99};
         a->transitionCount = 1;
       }},
      {"move history count", [](Actor* a) { a->moveHistoryCount = ACTOR_MOVE_HISTORY_SIZE + 1; }},
      {"touched count", [](Actor* a) { a->motion.touchedCount = -1; }},
  };
  for (const Case& c : cases) {
    Actor* a = rig().spawn(AI_SPECIES_HUMAN);
    a->name = ScrString_InternConst("victim");
    ScrString_AddRef(a->name);
    c.corrupt(a);
    std::vector<uint8_t> bytes = save({a});
    const int32_t slot = Actor_GetSlotIndex(a);
    emptySlots();
    const std::string text = load(bytes, 1);
    EXPECT_NE(text.find(std::string("Actor_Load: corrupt actor data (") + c.fault + ")"), std::string::npos)
        << c.fault << ": " << text;
    EXPECT_FALSE(Actor_GetBySlot(slot)->inUse) << c.fault;
    EXPECT_EQ(Actor_GetInUseCount(), 0) << c.fault;
  }
  // A record for a slot already in use.
  Actor* a = rig().spawn(AI_SPECIES_HUMAN);
  std::vector<uint8_t> bytes = save({a});
  EXPECT_NE(load(bytes, 1).find("slot already in use"), std::string::npos);
  EXPECT_EQ(Actor_GetInUseCount(), 1);
}

// A level load reads every actor record before it changes any actor: the
// staged records leave the slots alone, give their strings back when
// discarded, and once the level's records give way they go to their own
// slots with their links, their entity's sentient and the tree given.
TEST_F(ActorSaveTest, StagedRecordsChangeNothingUntilTheyArePlaced) {
  Actor* a = rig().spawn(AI_SPECIES_HUMAN, TEAM_ALLIES);
  Actor* b = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS);
  fill(a, 1);
  fill(b, 2);
  // Strings of their own, which only these records hold.
  ScrString_SetText(&a->weapon, "staged_weapon_a");
  ScrString_SetText(&b->weapon, "staged_weapon_b");
  a->waitsFor = b;
  a->animScriptThread = 0;
  std::vector<uint8_t> bytes = save({a, b});
  const uint32_t strings = ScrString_GetCount();
  a->accuracy = 9.0f;
  b->alertlevel = 0;

  auto stage = [&](int32_t count) {
    MemFile file;
    MemFile_InitForReading(&file, bytes.size(), bytes.data(), true);
    for (int32_t i = 0; i < count; ++i) Actor_StageLoad(&file, i);
    MemFile_MoveToSegment(&file, -1);
  };
  stage(2);
  EXPECT_FLOAT_EQ(a->accuracy, 9.0f);
  EXPECT_EQ(Actor_GetInUseCount(), 2);
  const ActorStagedInfo info = Actor_GetStagedInfo(0);
  EXPECT_EQ(info.slot, Actor_GetSlotIndex(a));
  EXPECT_EQ(info.entnum, a->ent->number);
  EXPECT_EQ(info.waitsForSlot, Actor_GetSlotIndex(b) + 1);
  EXPECT_EQ(Actor_GetStagedInfo(2).slot, -1) << "an empty entry";
  // Placing into a slot still in use is refused and empties the entry.
  std::string text;
  EXPECT_EQ(ExpectComError([&] { Actor_PlaceStaged(1, b->ent, nullptr); }, &text), ERR_DROP);
  EXPECT_NE(text.find("slot already in use"), std::string::npos) << text;
  EXPECT_EQ(Actor_GetStagedInfo(1).slot, -1);
  Actor_DiscardStaged();
  EXPECT_EQ(ScrString_GetCount(), strings) << "the staged strings are given back";

  stage(2);
  GameEntity* entA = a->ent;
  GameEntity* entB = b->ent;
  Sentient* sentientA = a->sentient;
  XAnimTree* treeA = Actor_GetAnimTree(a);
  Actor_ReleaseForLoad(a);
  Actor_ReleaseForLoad(b);
  EXPECT_EQ(Actor_GetInUseCount(), 0);
  // A record placed for another entity than its own is refused.
  EXPECT_EQ(ExpectComError([&] { Actor_PlaceStaged(0, entB, nullptr); }, &text), ERR_DROP);
  EXPECT_NE(text.find("(entity)"), std::string::npos) << text;
  stage(2);
  Actor* placedA = Actor_PlaceStaged(0, entA, treeA);
  Actor* placedB = Actor_PlaceStaged(1, entB, nullptr);
  EXPECT_EQ(placedA, a);
  EXPECT_EQ(placedB, b);
  EXPECT_FLOAT_EQ(a->accuracy, 1.2f);
  EXPECT_EQ(b->alertlevel, 3);
  EXPECT_EQ(a->waitsFor, b);
  EXPECT_EQ(a->sentient, sentientA);
  EXPECT_EQ(entA->actor, a);
  EXPECT_EQ(Actor_GetAnimTree(a), treeA);
  EXPECT_EQ(Actor_GetInUseCount(), 2);
  EXPECT_EQ(ScrString_GetCount(), strings) << "the records given up released their strings";
}

}  // namespace
