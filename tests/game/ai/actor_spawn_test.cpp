// Actor spawn and the forced-spawn eviction: what a spawned actor entity
// and record are, the spawns that are refused, the eviction order against
// the player's sight, direction and view cone, and the drop errors.
#include <gtest/gtest.h>

#include <string>

#include "actor_test_env.h"
#include "core/dvars/dvar.h"
#include "support/expect_error.h"
#include "game/ai/actor_spawn.h"
#include "game/g_level.h"
#include "game/g_sentry.h"

namespace {

class ActorSpawnTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    // A wall on the player's left: what stands behind it is out of sight.
    const float mins[3] = {-400.0f, 90.0f, 0.0f};
    const float maxs[3] = {400.0f, 110.0f, 300.0f};
    map_.addBox(mins, maxs);
    installMap();
    Dvar_SetIntByName("ai_count", ACTOR_MAX_COUNT);
  }
  void TearDown() override {
    G_GetLevel()->spawning = 0;
    ActorTest::TearDown();
  }
  // A fresh entity at the point with spawn flags, spawned as an actor.
  GameEntity* entityAt(float x, float y, float z, uint32_t spawnflags = 0) {
    GameEntity* ent = G_Spawn();
    const float origin[3] = {x, y, z};
    G_SetOrigin(ent, origin);
    ent->spawnflags = spawnflags;
    return ent;
  }
  Actor* spawnAt(float x, float y, float z, uint32_t spawnflags = 0) {
    GameEntity* ent = entityAt(x, y, z, spawnflags);
    return Actor_Spawn(ent) ? ent->actor : nullptr;
  }
  // The player at the origin's eye height, looking along yaw.
  void placePlayer(float yaw) {
    GameEntity* player = G_GetEntity(0);
    if (!player->inUse) G_InitEntity(0);
    player->client = &G_GetLevel()->clients[0];
    PlayerState& ps = player->client->ps;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&ps, origin);
    ps.viewAngles[0] = 0.0f;
    ps.viewAngles[1] = yaw;
  }
};

TEST_F(ActorSpawnTest, ASpawnedEntityBecomesAnActorOnTheFloor) {
  GameEntity* ent = entityAt(32.0f, -16.0f, 40.0f);
  const float angles[3] = {0.0f, 90.0f, 0.0f};
  G_SetAngle(ent, angles);
  ASSERT_EQ(Actor_Spawn(ent), 1);
  Actor* a = ent->actor;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ent, ent);
  EXPECT_EQ(ent->sentient, a->sentient);
  EXPECT_EQ(a->sentient->team, TEAM_NEUTRAL);
  EXPECT_EQ(ent->eType, ET_ACTOR);
  EXPECT_EQ(ent->health, 100);
  EXPECT_EQ(ent->maxhealth, 100);
  EXPECT_EQ(ent->contents, ACTOR_ENTITY_CONTENTS);
  EXPECT_EQ(ent->clipmask, static_cast<uint32_t>(ACTOR_DEFAULT_PATH_CONTENTS));
  EXPECT_EQ(ent->box.midPoint[2], 36.0f);
  EXPECT_EQ(ent->box.halfSize[0], 15.0f);
  EXPECT_NEAR(ent->currentOrigin[2], 0.0f, 0.25f) << "dropped to the floor";
  EXPECT_TRUE(ent->linkFlags & ENT_LINKED);
  EXPECT_EQ(a->motion.groundEntNum, ENTITYNUM_WORLD);
  EXPECT_EQ(a->motion.isAlive, 1);
  EXPECT_EQ(a->motion.entnum, ent->number);
  EXPECT_FLOAT_EQ(a->accuracy, 0.2f);
  EXPECT_FLOAT_EQ(a->finalaccuracy, -6969.0f);
  EXPECT_EQ(a->missCount, 5);
  EXPECT_EQ(a->alertlevel, 1);
  EXPECT_FLOAT_EQ(a->desiredangle, 90.0f);
  EXPECT_FLOAT_EQ(a->scriptGoal.radius, 4.0f);
  EXPECT_FLOAT_EQ(a->scriptGoal.height, 80.0f);
  EXPECT_FLOAT_EQ(a->goal.pos[0], 32.0f);
  EXPECT_EQ(a->path.pathrandompercent, 50);
  // The first threat update: a 500 ms boundary less up to 500 ms.
  EXPECT_LE(a->nextThreatUpdateTime, 1000);
  EXPECT_GE(a->nextThreatUpdateTime, 500);
}

TEST_F(ActorSpawnTest, RefusedSpawnsFreeTheEntity) {
  struct Case {
    const char* what;
    bool spawnAi;
    int32_t aiCount;
    uint32_t spawnflags;
    int32_t result;
    bool entityKept;
    uint8_t eType;
  };
  for (const Case c : {Case{"g_spawnai off", false, ACTOR_MAX_COUNT, 0, 0, false, 0},
                       Case{"a spawner", true, ACTOR_MAX_COUNT, ACTOR_SPAWNFLAG_SPAWNER, 1, true, ET_ACTOR_SPAWNER},
                       Case{"no slot", true, 0, 0, 0, false, 0},
                       Case{"a slot", true, 1, 0, 1, true, ET_ACTOR}}) {
    Actor_ClearSlots();
    Dvar_SetBoolByName("g_spawnai", c.spawnAi);
    Dvar_SetIntByName("ai_count", c.aiCount);
    GameEntity* ent = entityAt(0.0f, 0.0f, 0.0f, c.spawnflags);
    EXPECT_EQ(Actor_Spawn(ent), c.result) << c.what;
    EXPECT_EQ(ent->inUse != 0, c.entityKept) << c.what;
    if (c.entityKept) {
      EXPECT_EQ(ent->eType, c.eType) << c.what;
    }
    if (ent->inUse) G_FreeEntity(ent);
  }
  Dvar_SetBoolByName("g_spawnai", true);
}

TEST_F(ActorSpawnTest, AForcedSpawnAmongUndeletableActorsEndsTheMap) {
  placePlayer(0.0f);
  for (int32_t i = 0; i < ACTOR_MAX_COUNT; ++i)
    ASSERT_NE(spawnAt(-1000.0f + 30.0f * static_cast<float>(i), -500.0f, 0.0f, ACTOR_SPAWNFLAG_UNDELETABLE), nullptr);
  GameEntity* ent = entityAt(0.0f, -300.0f, 0.0f, ACTOR_SPAWNFLAG_FORCE);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { Actor_Spawn(ent); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Tried to force spawning of an AI when all AI slots are used by undeletable AI\n");
  EXPECT_EQ(Actor_GetInUseCount(), ACTOR_MAX_COUNT);
  // One deletable actor among them is the one taken.
  G_FreeEntity(Actor_GetBySlot(10)->ent);
  ASSERT_NE(spawnAt(200.0f, -500.0f, 0.0f), nullptr);
  GameEntity* forced = entityAt(0.0f, -300.0f, 0.0f, ACTOR_SPAWNFLAG_FORCE);
  EXPECT_EQ(Actor_Spawn(forced), 1);
  EXPECT_EQ(forced->actor, Actor_GetBySlot(10));
}

TEST_F(ActorSpawnTest, AForcedSpawnWhileTheMapSpawnsEndsTheMap) {
  Dvar_SetIntByName("ai_count", 1);
  ASSERT_NE(spawnAt(100.0f, 0.0f, 0.0f), nullptr);
  G_GetLevel()->spawning = 1;
  GameEntity* ent = entityAt(0.0f, -300.0f, 0.0f, ACTOR_SPAWNFLAG_FORCE);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { Actor_Spawn(ent); }, &text), ERR_DROP);
  EXPECT_EQ(text, "too many actors in bsp file");
}

// Which of the actors in use a forced spawn evicts, the player at the
// origin looking along +x and a wall hiding y 90 .. 110.
TEST_F(ActorSpawnTest, EvictionPrefersTheUnseenThenBehindThenOutsideTheCone) {
  struct Spot {
    float x, y;
  };
  struct Case {
    const char* what;
    std::vector<Spot> actors;
    int32_t evicted;  // index into actors
  };
  const std::vector<Case> cases = {
      // A nearer actor behind the wall goes before a farther visible one.
      {"unseen before seen", {{600.0f, 0.0f}, {0.0f, 200.0f}}, 1},
      // Of two unseen ones, the farther.
      {"farther unseen", {{0.0f, 200.0f}, {50.0f, 400.0f}, {900.0f, 0.0f}}, 1},
      // All seen: one behind the player goes before a farther one ahead.
      {"behind before ahead", {{900.0f, 0.0f}, {-100.0f, -10.0f}}, 1},
      // All seen and ahead: outside the 45-degree cone before inside it.
      {"outside the cone", {{900.0f, 0.0f}, {100.0f, -300.0f}}, 1},
      // All inside the cone: the farthest.
      {"the farthest", {{300.0f, 0.0f}, {900.0f, 10.0f}, {500.0f, -20.0f}}, 1},
  };
  placePlayer(0.0f);
  for (const Case& c : cases) {
    Actor_ClearSlots();
    G_InitEntities();
    placePlayer(0.0f);
    Dvar_SetIntByName("ai_count", static_cast<int32_t>(c.actors.size()));
    std::vector<GameEntity*> ents;
    for (const Spot& s : c.actors) {
      Actor* a = spawnAt(s.x, s.y, 0.0f);
      ASSERT_NE(a, nullptr) << c.what;
      ents.push_back(a->ent);
    }
    GameEntity* forced = entityAt(0.0f, -50.0f, 0.0f, ACTOR_SPAWNFLAG_FORCE);
    ASSERT_EQ(Actor_Spawn(forced), 1) << c.what;
    for (size_t i = 0; i < ents.size(); ++i)
      EXPECT_EQ(ents[i]->inUse == 0, static_cast<int32_t>(i) == c.evicted) << c.what << ": actor " << i;
  }
}

TEST_F(ActorSpawnTest, LoweringTheCountTrimsOneActorPerEviction) {
  placePlayer(0.0f);
  for (int32_t i = 0; i < 5; ++i) ASSERT_NE(spawnAt(100.0f * static_cast<float>(i + 1), 0.0f, 0.0f), nullptr);
  Dvar_SetIntByName("ai_count", 2);
  Actor_TrimToCount();
  EXPECT_EQ(Actor_GetInUseCount(), 2);
  // The nearest two stay.
  EXPECT_TRUE(Actor_GetBySlot(0)->inUse);
  EXPECT_TRUE(Actor_GetBySlot(1)->inUse);
}

}  // namespace
