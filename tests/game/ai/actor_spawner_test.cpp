// Actor spawners: the count rules, the player-view refusal and its skips,
// the ground drop at game start (and a buried spawner), and a spawner that
// gives its actor knowledge of every sentient.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/actor_spawner.h"
#include "game/ai/ai_perception.h"
#include "game/g_level.h"
#include "game/g_sentry.h"
#include "game/g_standin.h"

namespace {

// The fixture lays a wide floor and one solid block, and it holds the player's client record
// itself. A test that needs a player must call placePlayer(); without that call player_ stays
// null.
class ActorSpawnerTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    // A solid block the buried spawner stands in, out of the player's way.
    const float mins[3] = {-600.0f, -600.0f, 0.0f};
    const float maxs[3] = {-400.0f, -400.0f, 300.0f};
    map_.addBox(mins, maxs);
    installMap();
    Dvar_SetIntByName("ai_count", ACTOR_MAX_COUNT);
    Actor_RegisterSpawnerDvars();
    G_GetLevel()->startState = G_LEVEL_START_RUNNING;
  }
  void TearDown() override {
    // client_ is a member of the fixture and dies with it, so the player entity has to let go of
    // the pointer before that happens.
    if (player_) player_->client = nullptr;
    // googletest runs TearDown() even after a failed ASSERT, so the start state and the dvar are
    // put back here rather than at the end of the tests that change them.
    G_GetLevel()->startState = G_LEVEL_START_RUNNING;
    Dvar_SetBoolByName("ai_disableSpawn", false);
    ActorTest::TearDown();
  }
  GameEntity* spawnerAt(float x, float y, float z, uint32_t extraFlags = 0) {
    GameEntity* ent = G_Spawn();
    const float origin[3] = {x, y, z};
    G_SetOrigin(ent, origin);
    ent->spawnflags = ACTOR_SPAWNFLAG_SPAWNER | extraFlags;
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a pointer.
    EXPECT_EQ(Actor_Spawn(ent), 1);
    return ent;
  }
  // The allied player at the origin's eye height looking along +x.
  void placePlayer() {
    client_ = GameClient{};
    player_ = spawn(0, 0.0f, 0.0f, 0.0f);
    player_->client = &client_;
    BgTest_InitPlayer(&client_.ps, player_->currentOrigin);
    client_.ps.viewAngles[1] = 0.0f;
    // The sentient makes the player one of the two the knowledge test counts.
    player_->sentient = sentientFor(player_, TEAM_ALLIES, SENTIENT_PLAYER);
  }
  GameEntity* player_ = nullptr;
  GameClient client_{};
};

// A count above zero goes down by one per spawn, zero refuses, and -1 spawns without being
// changed.
TEST_F(ActorSpawnerTest, ASpawnerIsMadeOnceAndItsCountRules) {
  GameEntity* sp = spawnerAt(300.0f, 800.0f, 0.0f);
  EXPECT_EQ(sp->eType, ET_ACTOR_SPAWNER);
  EXPECT_EQ(sp->s.stateByte, SPAWNER_STATE_ON_GROUND);
  EXPECT_EQ(sp->contents, 0u);
  EXPECT_EQ(sp->clipmask, 0u);
  EXPECT_EQ(sp->lastSpawnTime, -1);
  EXPECT_EQ(sp->count, 1) << "no \"count\" key: one spawn";
  GameEntity* first = Actor_SpawnFromSpawner(sp, "first", false, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->eType, ET_ACTOR);
  // With this flag Actor_Spawn() makes a spawner instead of an actor, as spawnerAt() relies on, so
  // the spawned entity must not carry it.
  EXPECT_FALSE(first->spawnflags & ACTOR_SPAWNFLAG_SPAWNER);
  EXPECT_STREQ(ScrString_GetText(first->targetname), "first");
  EXPECT_EQ(sp->count, 0);
  EXPECT_EQ(Actor_SpawnFromSpawner(sp, nullptr, true, false), nullptr) << "used up, even forced";

  sp->count = -1;  // a script made it unlimited
  for (int32_t i = 0; i < 3; ++i) EXPECT_NE(Actor_SpawnFromSpawner(sp, nullptr, false, false), nullptr) << i;
  EXPECT_EQ(sp->count, -1);

  sp->count = 5;
  Dvar_SetBoolByName("ai_disableSpawn", true);
  // The dvar wins over the forced argument, and a refused call must not use up the count: it stays
  // 5.
  EXPECT_EQ(Actor_SpawnFromSpawner(sp, nullptr, true, false), nullptr);
  EXPECT_EQ(sp->count, 5);
}

TEST_F(ActorSpawnerTest, APlayerInViewStopsTheSpawnUnlessForcedOrStarting) {
  placePlayer();
  GameEntity* inView = spawnerAt(300.0f, 0.0f, 0.0f);
  // Unlimited, so that a null result below can come from the player's view and not from a used-up
  // count.
  inView->count = -1;
  EXPECT_EQ(Actor_SpawnFromSpawner(inView, nullptr, false, false), nullptr);
  EXPECT_NE(Actor_SpawnFromSpawner(inView, nullptr, true, false), nullptr);
  // While the level is still starting, the same visible spot is accepted without force.
  for (uint8_t state : {G_LEVEL_START_SPAWNING, G_LEVEL_START_LOADING}) {
    G_GetLevel()->startState = state;
    EXPECT_NE(Actor_SpawnFromSpawner(inView, nullptr, false, false), nullptr) << int(state);
  }
  G_GetLevel()->startState = G_LEVEL_START_RUNNING;
  // Behind the solid block the spot is hidden.
  GameEntity* hidden = spawnerAt(-650.0f, -650.0f, 0.0f);
  // The line from the player at (0, 0) to (-650, -650) runs through the block from (-400, -400) to
  // (-600, -600).
  EXPECT_NE(Actor_SpawnFromSpawner(hidden, nullptr, false, false), nullptr);
}

TEST_F(ActorSpawnerTest, SpawnersDropToTheFloorAtGameStartAndABuriedOneLosesItsBit) {
  GameEntity* floating = spawnerAt(300.0f, 800.0f, 500.0f);
  // A height of 100 lies inside the block, which reaches from 0 to 300, so there is no free spot
  // to drop from.
  GameEntity* buried = spawnerAt(-500.0f, -500.0f, 100.0f);
  AI_DropSpawnersToGround();
  EXPECT_NEAR(floating->currentOrigin[2], 0.0f, 0.25f);
  EXPECT_EQ(floating->s.stateByte & SPAWNER_STATE_ON_GROUND, SPAWNER_STATE_ON_GROUND);
  EXPECT_FLOAT_EQ(buried->currentOrigin[2], 100.0f);
  EXPECT_EQ(buried->s.stateByte & SPAWNER_STATE_ON_GROUND, 0);
  EXPECT_EQ(buried->contents, 0u) << "contents come back as they were";
}

TEST_F(ActorSpawnerTest, SpawnFlag8GivesKnowledgeOfEverySentient) {
  placePlayer();
  GameEntity* other = spawn(5, 900.0f, 900.0f, 0.0f);
  Sentient* otherSentient = sentientFor(other, TEAM_AXIS);
  other->sentient = otherSentient;
  // The hidden spot again: the spawn below is not forced, and a spot in the player's view would
  // refuse it.
  GameEntity* sp = spawnerAt(-650.0f, -650.0f, 0.0f, SPAWNER_FLAG_KNOWS_ALL);
  G_StandInReset();
  GameEntity* ent = Actor_SpawnFromSpawner(sp, nullptr, false, false);
  ASSERT_NE(ent, nullptr);
  int32_t known = 0;
  for (const GameNotifyRecord& r : Scr_StandInNotifies())
    if (r.entityNum == ent->number && std::string(r.name) == "known_event") ++known;
  // One notify for the player and one for the axis entity; the new actor gets none about itself.
  EXPECT_EQ(known, 2);
  for (Sentient* s : {player_->sentient, otherSentient}) {
    const SentientInfo* info = Actor_GetSentientInfo(ent->sentient, s);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->source, 15);
    EXPECT_GT(info->knownTime, 0);
  }
}

// A drone has the size and contents of an actor but no actor record. Its half height of 36 gives a
// box 72 units tall, and it drops from 200 to the floor.
TEST_F(ActorSpawnerTest, ADroneIsAScriptModelInTheActorBox) {
  GameEntity* sp = spawnerAt(300.0f, 800.0f, 200.0f);
  GameEntity* drone = Actor_SpawnDroneFromSpawner(sp, "drone");
  ASSERT_NE(drone, nullptr);
  EXPECT_EQ(drone->eType, ET_SCRIPTMOVER);
  EXPECT_EQ(drone->actor, nullptr);
  EXPECT_STREQ(ScrString_GetText(drone->classname), "script_model");
  EXPECT_EQ(drone->contents & ACTOR_BOUNDS_CONTENTS, ACTOR_BOUNDS_CONTENTS);
  EXPECT_EQ(drone->s.stateByte & ENTITY_STATE_ACTOR_BOUNDS, ENTITY_STATE_ACTOR_BOUNDS);
  EXPECT_FLOAT_EQ(drone->box.halfSize[2], 36.0f);
  EXPECT_NEAR(drone->currentOrigin[2], 0.0f, 0.25f);
  EXPECT_TRUE(Entity_HasActorContents(drone));
}

}  // namespace
