// Actor corpses on actors of our rig over a floor, with a player looking
// along +x: which corpse a new one replaces, the limit following the dvars
// ("ai_corpseCount" 0 frees every body, "ai_corpseLimit" 10 the slots above
// it), timed removal postponed near the player and in his sight, the trim
// after a load, "removecorpse" through the game's client commands, the body
// plant on flat, stepped and solid ground, and the level save of the slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "actor_test_env.h"
#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "game/ai/actor_death.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/corpse.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/g_combat.h"
#include "game/g_level.h"
#include "game/g_lifecycle.h"
#include "game/g_save.h"
#include "support/expect_error.h"

namespace {

// Turns actors of the rig into corpses and follows their slots: a death claims a slot,
// Corpse_RunFrame applies the limit dvars and the timed removal, and freeing the entity gives back
// the slot and the animation tree. The map has a floor, a wall, a step and a solid block. The
// player stands at the origin with his eye at 60, because his place and view decide which corpse
// is given up and when one may vanish. The dvars are registered and set before Corpse_InitLevel,
// and TearDown puts them back to the full slot count.
class CorpseTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -4096.0f, -4096.0f, 4096.0f, 4096.0f);
    // A wall across +x at 500 .. 520 and a step ahead of (1000, 1000).
    const float wallMins[3] = {500.0f, -100.0f, 0.0f};
    const float wallMaxs[3] = {520.0f, 100.0f, 200.0f};
    map_.addBox(wallMins, wallMaxs);
    const float stepMins[3] = {1004.0f, 900.0f, 0.0f};
    const float stepMaxs[3] = {1100.0f, 1100.0f, 8.0f};
    map_.addBox(stepMins, stepMaxs);
    // This block is 200 high around (-1000, -1000), so a body origin at height 10 there starts
    // inside solid.
    const float solidMins[3] = {-1100.0f, -1100.0f, 0.0f};
    const float solidMaxs[3] = {-900.0f, -900.0f, 200.0f};
    map_.addBox(solidMins, solidMaxs);
    installMap();
    AI_InstallEntityFreeHooks();
    Actor_RegisterSpawnDvars();
    Dvar_SetIntByName("ai_corpseLimit", CORPSE_SLOT_COUNT);
    Dvar_SetIntByName("ai_corpseCount", CORPSE_SLOT_COUNT);
    Corpse_InitLevel();
    client_ = GameClient{};
    // The player is entity 0, the client number that the "removecorpse" command is sent for.
    player_ = G_InitEntity(0);
    player_->client = &client_;
    client_.ps.viewHeightCurrent = 60.0f;
    sentientFor(player_, TEAM_ALLIES, SENTIENT_PLAYER);
  }
  void TearDown() override {
    Dvar_SetIntByName("ai_corpseLimit", CORPSE_SLOT_COUNT);
    Dvar_SetIntByName("ai_corpseCount", CORPSE_SLOT_COUNT);
    ActorTest::TearDown();
  }
  // A corpse at (x, y) on the floor; its entity.
  GameEntity* corpseAt(float x, float y) {
    const float at[3] = {x, y, 0.0f};
    Actor* a = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
    EXPECT_NE(a, nullptr);
    GameEntity* ent = a->ent;
    EXPECT_TRUE(Actor_BecomeCorpse(a));
    ent->currentOrigin[2] = 1.0f;  // on the floor, not in it
    return ent;
  }
  // Tests keep entity pointers past a free and ask here. The type is checked as well, so an entity
  // that is in use as something else does not count as a corpse.
  bool alive(const GameEntity* ent) { return ent->inUse && ent->eType == ET_ACTOR_CORPSE; }

  GameClient client_{};
  GameEntity* player_ = nullptr;
};

TEST_F(CorpseTest, ANewCorpseTakesAFreeSlotAndKeepsTheTreeItDiedWith) {
  const float at[3] = {100.0f, 0.0f, 0.0f};
  Actor* a = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
  GameEntity* ent = a->ent;
  XAnimTree* tree = Actor_GetAnimTree(a);
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(Actor_BecomeCorpse(a));
  EXPECT_FALSE(a->inUse);
  EXPECT_EQ(ent->actor, nullptr);
  EXPECT_EQ(ent->eType, ET_ACTOR_CORPSE);
  EXPECT_EQ(ent->handler, ENT_HANDLER_ACTOR_CORPSE);
  EXPECT_EQ(ent->contents, 0x4000000u);
  EXPECT_EQ(ent->clipmask, 0x820011u);
  // The tree read before the death must be the very one that the slot and the entity hold
  // afterwards: the corpse takes over the actor's tree and gets no new one.
  EXPECT_EQ(Corpse_GetAnimTreeForEntity(ent), tree);
  EXPECT_EQ(ent->animTree, tree);
  EXPECT_NE(Com_GetServerDObjForEnt(ent), nullptr) << "the skeletal object stays";
  EXPECT_TRUE(Plant_IsCorpsePlant(&Corpse_GetSlot(0)->plant));
  // Counted while the corpse still holds its tree, so the free must raise the number by exactly
  // one.
  const int32_t freeTrees = Actor_GetFreeAnimTreeCount();
  G_FreeEntity(ent);
  EXPECT_EQ(Corpse_Count(), 0) << "freeing the entity releases its slot";
  EXPECT_EQ(Actor_GetFreeAnimTreeCount(), freeTrees + 1) << "and its tree";
}

TEST_F(CorpseTest, TheCorpseGivenUpIsBehindThePlayerElseOutsideHisViewElseTheFarthest) {
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> corpses;
    // Index into corpses of the one that must go.
    size_t freed;
  } cases[] = {
      {"the farthest behind", {{200, 0}, {-100, 0}, {-300, 0}, {400, 0}}, 2},
      {"the farthest outside the cone", {{200, 0}, {100, 150}, {50, 300}, {800, 10}}, 2},
      {"the farthest of all", {{200, 0}, {900, 0}, {300, 10}}, 1},
  };
  // In the first case (-300, 0) goes although (400, 0) is farther, since bodies behind the player
  // come first. In the second none is behind him, and (50, 300) goes, not the farther (800, 10),
  // which is in view. In the third all are in view, so the distance of 900 decides.
  for (const Case& c : cases) {
    std::vector<GameEntity*> ents;
    for (auto [x, y] : c.corpses) ents.push_back(corpseAt(x, y));
    G_ClientCommand(0, "removecorpse");
    for (size_t i = 0; i < ents.size(); ++i)
      EXPECT_EQ(alive(ents[i]), i != c.freed) << c.what << ": corpse " << i;
    EXPECT_EQ(Corpse_Count(), int32_t(ents.size()) - 1) << c.what;
    // The survivors are freed here, because the next case counts only its own corpses.
    for (GameEntity* e : ents)
      if (alive(e)) G_FreeEntity(e);
    ASSERT_EQ(Corpse_Count(), 0);
  }
  EXPECT_EQ(Corpse_FindSlot(0), -1) << "no corpse to give up";
}

TEST_F(CorpseTest, CorpseCountZeroFreesEveryBodyAndEveryDeathAfterIt) {
  std::vector<GameEntity*> ents;
  for (int i = 0; i < 5; ++i) ents.push_back(corpseAt(100.0f * float(i + 1), 300.0f));
  Dvar_SetIntByName("ai_corpseCount", 0);
  // The frame takes the limit from the dvars and frees the bodies above it, so the checks come
  // after it.
  Corpse_RunFrame();
  EXPECT_EQ(Corpse_GetLimit(), 0);
  for (GameEntity* e : ents) EXPECT_FALSE(e->inUse);
  EXPECT_EQ(Corpse_Count(), 0);

  // A dying actor: the death state ends at once without a death script, and
  // without a slot the entity is freed.
  Actor_InstallDeathState();
  const float at[3] = {300.0f, 300.0f, 0.0f};
  Actor* a = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
  GameEntity* ent = a->ent;
  ent->health = 10;
  ent->takeDamage = 1;
  // 50 damage against 10 health kills the actor; the think after it runs the death state.
  G_Damage(ent, nullptr, nullptr, nullptr, ent->currentOrigin, 50, 0, 0, 0, 0, 0);
  think(a);
  EXPECT_FALSE(ent->inUse);
  EXPECT_FALSE(a->inUse);
  // The handlers are shared by all actors, so the death state is taken out again before the next
  // test.
  Actor_ResetStateHandlers();
}

TEST_F(CorpseTest, TheScriptsRemovalOfAllCorpsesFreesThemAndTheLimitReturnsNextFrame) {
  std::vector<GameEntity*> ents;
  for (int i = 0; i < 4; ++i) ents.push_back(corpseAt(100.0f * float(i + 1), -300.0f));
  GScr_RemoveAllCorpses(0, 0x23);
  EXPECT_EQ(Corpse_Count(), 0);
  for (GameEntity* e : ents) EXPECT_FALSE(e->inUse);
  // The script call puts the limit to 0 without touching the dvars, which is why the next frame
  // brings the full count back.
  EXPECT_EQ(Corpse_GetLimit(), 0);
  Corpse_RunFrame();
  EXPECT_EQ(Corpse_GetLimit(), CORPSE_SLOT_COUNT) << "the dvars set the limit again";
  GameEntity* next = corpseAt(100.0f, -300.0f);
  EXPECT_TRUE(alive(next)) << "and a new death has a slot";
}

TEST_F(CorpseTest, LoweringTheLimitTo10FreesTheSlotsAboveItInTheNextFrame) {
  std::vector<GameEntity*> ents;
  // Rows of seven, 60 apart, from y 200 on: corpse 8 lies at (60, 260).
  for (int i = 0; i < CORPSE_SLOT_COUNT; ++i) ents.push_back(corpseAt(float(i % 7) * 60.0f, 200.0f + float(i / 7) * 60.0f));
  ASSERT_EQ(Corpse_Count(), CORPSE_SLOT_COUNT);
  // Creation order and slot number must agree, because the check after the trim uses the index as
  // the slot.
  for (int i = 0; i < CORPSE_SLOT_COUNT; ++i) ASSERT_EQ(Corpse_SlotOf(ents[i]), i);
  Dvar_SetIntByName("ai_corpseLimit", 10);
  Corpse_RunFrame();
  EXPECT_EQ(Corpse_GetLimit(), 10);
  // Slots 0 to 9 stay and the rest go: the limit works by slot number.
  for (int i = 0; i < CORPSE_SLOT_COUNT; ++i) EXPECT_EQ(alive(ents[i]), i < 10) << "slot " << i;
  // Raising it again keeps what is there.
  Dvar_SetIntByName("ai_corpseLimit", CORPSE_SLOT_COUNT);
  Corpse_RunFrame();
  EXPECT_EQ(Corpse_GetLimit(), CORPSE_SLOT_COUNT);
  EXPECT_EQ(Corpse_Count(), 10);
}

TEST_F(CorpseTest, TimedRemovalWaitsNearThePlayerAndWhileHeSeesTheCorpse) {
  struct Case {
    const char* what;
    float x, y;
    bool removed;
  } cases[] = {
      {"within 64 of his eye", 30.0f, 0.0f, false},
      {"in front and seen", 300.0f, 0.0f, false},
      {"in front behind the wall", 800.0f, 0.0f, true},
      {"behind him", -300.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    GameEntity* ent = corpseAt(c.x, c.y);
    // From height 40 the eye is sqrt(30 * 30 + 20 * 20), about 36, away. At height 1 it would be
    // about 66, just outside the 64 that this case needs.
    if (c.x == 30.0f) ent->currentOrigin[2] = 40.0f;  // near the eye at 60
    ASSERT_TRUE(Corpse_SetRemovalTime(ent, 100));
    // The clock runs on from case to case, so it is moved relative to now. 200 ms pass the 100 ms
    // set above, so the removal is due in each case and only the player can hold it up.
    G_SetTime(G_GetTime() + 200);
    Corpse_RunFrame();
    EXPECT_EQ(!alive(ent), c.removed) << c.what;
    if (!c.removed) {
      // A corpse that may not go yet gets a new time counted from the present frame.
      EXPECT_EQ(Corpse_GetSlot(Corpse_SlotOf(ent))->removeTime, G_GetTime() + CORPSE_POSTPONE_MS) << c.what;
      G_FreeEntity(ent);
    }
  }
}

TEST_F(CorpseTest, AfterALoadTheSixNearestOfTenRemain) {
  std::vector<GameEntity*> ents;
  // Slot order mixes the distances.
  const float xs[] = {700, 100, 900, 300, 1000, 200, 800, 400, 600, 500};
  // The negative x puts the corpses behind the player, so none of them is kept for being in his
  // sight.
  for (float x : xs) ents.push_back(corpseAt(-x, 0.0f));
  Corpse_TrimAfterLoad();
  EXPECT_EQ(Corpse_Count(), 6);
  // The distances 100 to 600 stand in slots 1, 3, 5, 7, 8 and 9, so keeping the first six slots
  // would fail here.
  for (size_t i = 0; i < ents.size(); ++i) EXPECT_EQ(alive(ents[i]), xs[i] <= 600.0f) << xs[i];
  Corpse_TrimAfterLoad();
  EXPECT_EQ(Corpse_Count(), 6) << "six or fewer stay as they are";
}

TEST_F(CorpseTest, ABodyIsPlantedOnTheGroundUnderIt) {
  struct Case {
    const char* what;
    float x, y, z;
    float yaw;
    float pitchMin, pitchMax;
    float heightMin, heightMax;
  } cases[] = {
      {"flat floor", 200.0f, 200.0f, 0.0f, 0.0f, -0.5f, 0.5f, -0.25f, 0.25f},
      {"a step ahead", 1000.0f, 1000.0f, 0.0f, 0.0f, -60.0f, -5.0f, 0.5f, 8.0f},
      {"a step behind", 1000.0f, 1000.0f, 0.0f, 180.0f, 5.0f, 60.0f, 0.5f, 8.0f},
      {"inside solid", -1000.0f, -1000.0f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  // The step is 8 high and begins at x 1004, just ahead of the body at x 1000. Facing it gives a
  // negative pitch, facing away a positive one, and the height ends between the floor and the top
  // of the step. A body that starts in solid gets 0 for both.
  for (const Case& c : cases) {
    const float origin[3] = {c.x, c.y, c.z};
    // 99 lies outside the ranges of the table, so an output that is not written fails.
    float pitch = 99.0f;
    float roll = 99.0f;
    float height = 99.0f;
    Body_ComputePlant(int32_t(ENTITYNUM_NONE), 0x1, origin, c.yaw, &pitch, &roll, &height);
    EXPECT_GE(pitch, c.pitchMin) << c.what;
    EXPECT_LE(pitch, c.pitchMax) << c.what;
    EXPECT_GE(height, c.heightMin) << c.what;
    EXPECT_LE(height, c.heightMax) << c.what;
  }
  const float solid[3] = {-1000.0f, -1000.0f, 10.0f};
  const float forward[3] = {1.0f, 0.0f, 0.0f};
  const float up[3] = {0.0f, 0.0f, 1.0f};
  float angle = 99.0f;
  EXPECT_FLOAT_EQ(Body_ProbeSlope(int32_t(ENTITYNUM_NONE), 0x1, solid, forward, &angle, false, up), 10.0f)
      << "both probes in solid: the origin's height";
  // The angle is written even where no slope was found: the 99 must not survive.
  EXPECT_EQ(angle, 0.0f);
}

// Saves the live slots to memory. The buffer is cut to file.size only after the last segment call,
// so the result holds what was written and no spare bytes.
std::vector<uint8_t> writeSlots() {
  std::vector<uint8_t> bytes(0x4000);
  MemFile file;
  MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
  Corpse_Save(&file);
  MemFile_StartSegment(&file, -1);
  bytes.resize(file.size);
  return bytes;
}

// Loads into the live slots. An error in Corpse_Load leaves before the last segment call, so a
// caller that expects one resets the memory file itself.
void readSlots(std::vector<uint8_t>& bytes) {
  MemFile file;
  MemFile_InitForReading(&file, bytes.size(), bytes.data(), true);
  Corpse_Load(&file);
  MemFile_MoveToSegment(&file, -1);
}

TEST_F(CorpseTest, TheSlotsGoThroughTheLevelSaveAndABadTableIsRefused) {
  GameEntity* kept = corpseAt(-100.0f, 0.0f);
  GameEntity* other = corpseAt(-200.0f, 0.0f);
  ASSERT_TRUE(Corpse_SetRemovalTime(kept, 5000));
  std::vector<uint8_t> bytes = writeSlots();
  // A copy, because the load writes over the live slot.
  const CorpseSlot saved = *Corpse_GetSlot(Corpse_SlotOf(kept));

  // The restored level holds the first corpse only.
  G_FreeEntity(other);
  readSlots(bytes);
  // The bytes hold two corpses, but the entity of the second is free by now, so its slot must come
  // back empty.
  EXPECT_EQ(Corpse_Count(), 1);
  const CorpseSlot* slot = Corpse_GetSlot(Corpse_SlotOf(kept));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->removeTime, saved.removeTime);
  EXPECT_EQ(slot->tree, saved.tree);

  // Damaged tables, written by the same code with one slot changed.
  struct Bad {
    const char* message;
    // Changes slot 1 of the live table, which the next save writes out. The entity passed in lies
    // in slot 0.
    void (*damage)(GameEntity* kept);
  } bad[] = {
      {"Corpse_Load: corpse slot 1 holds entity 5000",
       [](GameEntity*) { const_cast<CorpseSlot*>(Corpse_GetSlot(1))->entnum = 5000; }},
      {"lies in two corpse slots",
       [](GameEntity* k) { const_cast<CorpseSlot*>(Corpse_GetSlot(1))->entnum = int32_t(k->number); }},
      {"Corpse_Load: corpse slot 1 removal time -5",
       [](GameEntity*) { const_cast<CorpseSlot*>(Corpse_GetSlot(1))->removeTime = -5; }},
  };
  for (const Bad& b : bad) {
    // Slot 1 is put back before the load, so the live table is good again and only the bytes are
    // damaged.
    const CorpseSlot before = *Corpse_GetSlot(1);
    b.damage(kept);
    std::vector<uint8_t> damaged = writeSlots();
    *const_cast<CorpseSlot*>(Corpse_GetSlot(1)) = before;
    std::string text;
    EXPECT_EQ(ExpectComError([&] { readSlots(damaged); }, &text), ERR_DROP) << b.message;
    MemFile_Reset();  // what the error recovery does
    EXPECT_NE(text.find(b.message), std::string::npos) << text;
    EXPECT_EQ(Corpse_SlotOf(kept), 0) << "a refused table leaves the slots as they were";
  }
  // Half of the bytes end before the table does, and that too must drop with an error.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { readSlots(cut); }, &text), ERR_DROP);
  MemFile_Reset();
}

}  // namespace
