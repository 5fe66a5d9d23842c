// The server game's level services on a level in memory: configstring name
// lists, the random number generator, taking and freeing entities (and what
// freeing tells the world and the AI), the game frame's thinks, moves and
// change of level, the map text's parser and the weapon names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bgame/bg_trajectory.h"
#include "collision/cm_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "support/expect_error.h"
#include "game/g_combat.h"
#include "game/g_configstrings.h"
#include "bgame/bg_exposure.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_spawn.h"
#include "game/g_standin.h"
#include "game/g_trace.h"
#include "game/g_traces.h"
#include "game/g_weapon.h"
#include "server/sv_client.h"
#include "server/sv_local.h"
#include "test_level.h"
#include "test_map_builder.h"

namespace {

// Gives each test a started engine, a flat floor at height 0 and a level whose clock starts at
// 1000 ms. Several expected times below are counted from that 1000.
class GameLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CmTest_StartEngine();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    map_.install();
    // The world is cleared after the map is installed and before the level exists, so no entity is
    // linked before the clear. useText repeats the same pair of calls when it changes the map.
    CM_ClearWorld();
    level_ = std::make_unique<TestLevel>(1000);
  }
  void TearDown() override {
    // The level goes first, while the engine it runs on is still up. The free hooks and handler
    // rows are set for the whole process, and tests pass in the addresses of locals, so they are
    // emptied before the next test.
    level_.reset();
    G_SetEntityFreeHooks(nullptr);
    for (uint8_t id = 1; id < ENT_HANDLER_COUNT; ++id) G_SetEntityHandler(id, nullptr);
    CmTest_StopEngine();
  }
  // The entities the world's sectors hold around a point.
  std::vector<uint16_t> around(const float* point) {
    // The box is a midpoint and half sizes, so it covers 8 units on each axis with the point at
    // its centre. The full mask leaves no entity out for its contents, and at most 16 numbers come
    // back.
    const CmBounds box = {{point[0], point[1], point[2]}, {4.0f, 4.0f, 4.0f}};
    uint16_t list[16];
    const uint32_t n = CM_AreaEntities(&box, list, 16, 0xFFFFFFFF);
    return std::vector<uint16_t>(list, list + n);
  }

  TestMapBuilder map_;
  std::unique_ptr<TestLevel> level_;
};

// ---- configstring name lists ----

struct RangeCase {
  // Passed to the lookup as the list's name and also shown in the trace of a failing case.
  const char* list;
  // Number of the range's first configstring, the one that stays empty.
  int32_t first;
  // Counts the empty first entry too, so a range holds count - 1 names.
  int32_t count;
};
// Each list's entry count: its names and the empty first entry.
const RangeCase RANGES[] = {
    {"hint strings", CS_HINTSTRINGS, G_ConfigstringEntries(MAX_HINTSTRINGS)},
    {"localized strings", CS_LOCALIZED_STRINGS, G_ConfigstringEntries(MAX_LOCALIZED_STRINGS)},
    {"rumbles", CS_RUMBLES, G_ConfigstringEntries(MAX_RUMBLES)},
    {"map overlays", CS_MAP_OVERLAYS, G_ConfigstringEntries(MAX_MAP_OVERLAYS)},
    {"effects", CS_EFFECTS, G_ConfigstringEntries(MAX_EFFECTS)},
    {"effect tags", CS_EFFECT_TAGS, G_ConfigstringEntries(MAX_EFFECT_TAGS)},
    {"shell shocks", CS_SHELLSHOCKS, G_ConfigstringEntries(MAX_SHELLSHOCKS)},
    {"menus", CS_MENUS, G_ConfigstringEntries(MAX_MENUS)},
    {"materials", CS_MATERIALS, G_ConfigstringEntries(MAX_MATERIALS)},
    {"head icons", CS_HEAD_ICONS, G_ConfigstringEntries(MAX_HEAD_ICONS)},
    {"state icons", CS_STATE_ICONS, G_ConfigstringEntries(MAX_STATE_ICONS)},
};

// Fills each range to its end through the lookup itself, then checks searches, the refusal of one
// name too many and the entry just after the range.
TEST_F(GameLevelTest, ARangeOfNEntriesHoldsNMinusOneNamesFromItsSecondEntry) {
  for (const RangeCase& r : RANGES) {
    SCOPED_TRACE(r.list);
    // Indexes are relative to the range and start at 1, so a filled range answers 1 to count - 1
    // in the order the names were added.
    for (int32_t i = 1; i < r.count; ++i) {
      const std::string name = "Name_" + std::to_string(i);
      EXPECT_EQ(G_FindConfigstringIndex(name.c_str(), r.first, r.count, true, r.list), i);
    }
    EXPECT_EQ(level_->configstring(r.first), "") << "the first entry stays empty";
    EXPECT_EQ(level_->configstring(r.first + 1), "name_1") << "stored lower-cased";
    EXPECT_EQ(G_FindConfigstringIndex("NAME_1", r.first, r.count, false, r.list), 1) << "found whatever the case";
    // An index of 0 means no name, which works because the first entry is never given one.
    EXPECT_EQ(G_FindConfigstringIndex("absent", r.first, r.count, false, r.list), 0);
    // An empty name answers 0 even with creation allowed and the range full, where any other new
    // name raises the error tested next.
    EXPECT_EQ(G_FindConfigstringIndex("", r.first, r.count, true, r.list), 0);
    std::string text;
    // By now each entry but the first is taken, so creating one more name has nowhere to go and
    // drops the level.
    EXPECT_EQ(ExpectComError([&] { G_FindConfigstringIndex("One_Too_Many", r.first, r.count, true, r.list); }, &text),
              ERR_DROP);
    EXPECT_EQ(text, "G_FindConfigstringIndex: overflow (" + std::to_string(r.first) + ", max is " +
                        std::to_string(r.count) + "): 'One_Too_Many'");
    EXPECT_EQ(level_->configstring(r.first + r.count), "") << "nothing written past the range";
  }
}

TEST_F(GameLevelTest, ANameGoesIntoTheFirstEmptyEntryAndTheMenuListGrowsOnlyWhileSpawning) {
  // Entry 2 is filled by hand, leaving a gap at 1. The first new name takes 1, the second skips to
  // 3, and the menu added later gets 4.
  G_SetConfigstring(CS_MENUS + 2, "taken");
  EXPECT_EQ(G_FindConfigstringIndex("first", CS_MENUS, G_ConfigstringEntries(MAX_MENUS), true, "menu"), 1);
  EXPECT_EQ(G_FindConfigstringIndex("second", CS_MENUS, G_ConfigstringEntries(MAX_MENUS), true, "menu"), 3);
  // Outside spawning an unknown menu answers 0 and is not added, which is why the same name can
  // still take entry 4 below.
  EXPECT_EQ(G_MenuIndex("late"), 0) << "the level has spawned";
  G_GetLevel()->spawning = 1;
  EXPECT_EQ(G_MenuIndex("late"), 4);
  G_GetLevel()->spawning = 0;
  // Names already in the list are still found after spawning ends, whatever their case.
  EXPECT_EQ(G_MenuIndex("LATE"), 4);
}

// ---- random numbers ----

TEST_F(GameLevelTest, TheGeneratorGivesBits17To31OfItsLinearCongruentialSequence) {
  // x' = x * 214013 + 2531011 (mod 2^32), value x' >> 17.
  const struct {
    // Traced from seed 0: the first state is 2531011, and shifted right by 17 it gives 19. The
    // next state is 2531011 * 214013 + 2531011 modulo 2^32, which is 505908858, and gives 3859.
    uint32_t seed;
    int32_t values[5];
  } cases[] = {{0, {19, 3859, 27003, 1218, 20811}}, {12345, {20176, 9582, 29281, 11062, 19298}}};
  for (const auto& c : cases) {
    G_SeedRandom(c.seed);
    for (int32_t v : c.values) EXPECT_EQ(G_RandomInt15(), v) << c.seed;
  }
  G_SeedRandom(0);
  // A 15-bit value over 32768 peaks at 32767 / 32768, so the result never reaches 1.
  EXPECT_FLOAT_EQ(G_Random(), 19.0f / 32768.0f);
  // The second call goes on with the sequence and draws 3859, which maps to about -0.764 in the
  // range from -1 up to but not including 1.
  EXPECT_FLOAT_EQ(G_CRandom(), 2.0f * (3859.0f / 32768.0f - 0.5f));
}

TEST_F(GameLevelTest, RandomRangesStayInsideTheirBounds) {
  // A fixed seed makes the 4000 rounds the same on each run, so the check that both ends were seen
  // cannot fail by chance.
  G_SeedRandom(7);
  bool sawMin = false, sawMax = false;
  for (int i = 0; i < 4000; ++i) {
    const float f = G_Random();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    const float c = G_CRandom();
    ASSERT_GE(c, -1.0f);
    ASSERT_LT(c, 1.0f);
    // The lower bound is included and the upper one is not: this call may answer -3 to 3, and both
    // of those ends must turn up.
    const int32_t n = G_RandomIntRange(-3, 4);
    ASSERT_GE(n, -3);
    ASSERT_LT(n, 4);
    sawMin |= n == -3;
    sawMax |= n == 3;
    const float r = G_RandomFloatRange(10.0f, 12.0f);
    ASSERT_GE(r, 10.0f);
    ASSERT_LT(r, 12.0f);
  }
  EXPECT_TRUE(sawMin && sawMax);
  // An empty or reversed range answers its lower bound.
  EXPECT_EQ(G_RandomIntRange(5, 5), 5);
  EXPECT_EQ(G_RandomIntRange(5, 2), 5);
}

// ---- taking and freeing entities ----

TEST_F(GameLevelTest, AnAreaQuerySeesASpawnedEntityAndNotAFreedOne) {
  const float origin[3] = {100.0f, -40.0f, 20.0f};
  const float half[3] = {16.0f, 16.0f, 16.0f};
  GameEntity* ent = level_->spawnSolid(origin, half);
  const uint16_t number = ent->number;
  // The query is made at the middle of the solid box, so the entity is found whatever the exact
  // size of its link bounds.
  EXPECT_EQ(around(origin), std::vector<uint16_t>{number});
  G_FreeEntity(ent);
  EXPECT_TRUE(around(origin).empty());
  // The record belongs to the entity array, so the pointer can still be read after the free. The
  // free has to unlink the entity as well as clear its use flag, or area queries would go on
  // finding it.
  EXPECT_FALSE(ent->inUse);
  EXPECT_FALSE(ent->linkFlags & ENT_LINKED);
}

TEST_F(GameLevelTest, SpawnTakesTheLowestFreeNumberPastTheClientsAndWaitsBeforeReusingOne) {
  GameEntity* a = level_->spawn();
  GameEntity* b = level_->spawn();
  EXPECT_EQ(a->number, G_MAX_CLIENTS);
  EXPECT_EQ(b->number, G_MAX_CLIENTS + 1);
  const uint16_t freed = a->number;
  G_FreeEntity(a);
  EXPECT_EQ(level_->spawn()->number, G_MAX_CLIENTS + 2) << "a record freed a moment ago waits";
  // Runs just as many frames as the reuse delay holds, so the level time reaches the end of the
  // wait and no further than needed.
  level_->runFrames(G_ENTITY_REUSE_DELAY_MS / G_FRAME_MSEC);
  EXPECT_EQ(level_->spawn()->number, freed) << "once the delay has passed";
}

TEST_F(GameLevelTest, SpawnWithEveryNumberTakenEndsTheMap) {
  std::string text;
  EXPECT_EQ(ExpectComError(
                [&] {
                  // The loop asks for more entities than there are numbers to give, so the error
                  // has to come before it ends.
                  for (uint32_t i = 0; i < MAX_GENTITIES; ++i) level_->spawn();
                },
                &text),
            ERR_DROP);
  EXPECT_EQ(text, "G_Spawn: no free entities");
  EXPECT_EQ(G_GetEntityCount(), ENTITYNUM_WORLD) << "the world's number is never handed out";
  G_FreeEntity(G_GetEntity(500));
  // No frame has run since the free, so the reuse delay has not passed. The delay only puts a
  // record off while a new number is left, and gives way once there is none.
  EXPECT_EQ(level_->spawn()->number, 500) << "a freed one is taken when no new number is left";
}

// Keeps the hook calls in the order they came, since the test checks the order of a free's steps
// as well as which of them run.
struct FreeLog {
  std::vector<std::string> calls;
};
// Kept outside the test because the hooks are lambdas without captures and cannot reach its
// locals.
FreeLog freeLog;

TEST_F(GameLevelTest, FreeingTellsTheAiAndDetachesTheEntitiesLinkedToIt) {
  // Hooks that receive the entity log its number and the other two only their name. The last hook
  // stays null, and the frees below run with it unset.
  const GEntityFreeHooks hooks{
      [](GameEntity* e) { freeLog.calls.push_back("restorePathLinks " + std::to_string(e->number)); },
      [](Actor*) { freeLog.calls.push_back("actorFree"); },
      [](Sentient*) { freeLog.calls.push_back("sentientFree"); },
      [](GameEntity* e) { freeLog.calls.push_back("corpseRelease " + std::to_string(e->number)); },
      [](GameEntity* e) { freeLog.calls.push_back("removeEventListener " + std::to_string(e->number)); },
      nullptr};
  G_SetEntityFreeHooks(&hooks);
  // The log outlives a single test run, so it is emptied before use.
  freeLog.calls.clear();

  GameEntity* plain = level_->spawn();
  G_FreeEntity(plain);
  // The 1 is the first number past the clients, G_MAX_CLIENTS, which an entity spawned on a fresh
  // level gets. A plain entity reaches only the event listener hook.
  EXPECT_EQ(freeLog.calls, (std::vector<std::string>{"removeEventListener 1"}));

  freeLog.calls.clear();
  GameEntity* corpse = level_->spawn();
  // Each of the next settings brings in one more hook: the corpse type its release, the flag the
  // path links, and the two pointers the actor and sentient frees.
  corpse->eType = ET_ACTOR_CORPSE;
  corpse->flags2 = FL2_PATH_LINKS_DISCONNECTED;
  // Only the addresses matter: they make the pointers non-null, and the hooks above never look
  // behind them.
  static int actorRecord, sentientRecord;
  corpse->actor = reinterpret_cast<Actor*>(&actorRecord);
  corpse->sentient = reinterpret_cast<Sentient*>(&sentientRecord);
  GameEntity* rider = level_->spawn();
  EntHandle_SetEnt(&rider->parent, corpse);
  const std::string n = std::to_string(corpse->number);
  G_FreeEntity(corpse);
  EXPECT_EQ(freeLog.calls, (std::vector<std::string>{"restorePathLinks " + n, "actorFree", "sentientFree",
                                                      "corpseRelease " + n, "removeEventListener " + n}));
  // A handle is the entity number plus one, so 0 means no entity and entity 0 can still be named.
  EXPECT_EQ(rider->parent, 0) << "the linked entity stays, unattached";
  EXPECT_TRUE(rider->inUse);
  EXPECT_EQ(corpse->actor, nullptr);
}

// ---- the game frame ----

int thinks;
// Frames are 50 ms long and the clock starts at 1000, so a think due at 1100 must miss the first
// frame and run in the second.
TEST_F(GameLevelTest, TheFrameRunsDueThinksOnceAndMovesTrajectories) {
  const EntityHandler row{[](GameEntity* self) {
                            ++thinks;
                            // Leaves the time of the think in a field the test can read back.
                            self->health = G_GetTime();
                          },
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  G_SetEntityHandler(ENT_HANDLER_ACTOR, &row);
  thinks = 0;
  GameEntity* due = level_->spawn();
  due->handler = ENT_HANDLER_ACTOR;
  due->nextthink = level_->time() + 100;
  GameEntity* mover = level_->spawn();
  mover->pos.trType = TR_LINEAR;
  mover->pos.trTime = level_->time();
  mover->pos.trDelta[0] = 200.0f;  // units per second

  level_->runFrames(1);
  EXPECT_EQ(level_->time(), 1050);
  EXPECT_EQ(thinks, 0);
  // 200 units a second for 0.05 s is 10 units.
  EXPECT_FLOAT_EQ(mover->currentOrigin[0], 10.0f);
  level_->runFrames(1);
  EXPECT_EQ(thinks, 1);
  EXPECT_EQ(due->health, 1100);
  // The frame clears the due time when it runs the think. A think that wants to run again has to
  // set a new one.
  EXPECT_EQ(due->nextthink, 0);
  level_->runFrames(3);
  EXPECT_EQ(thinks, 1) << "a think runs once until it is due again";
  // Five frames have passed since the start time: 200 units a second for 0.25 s is 50.
  EXPECT_FLOAT_EQ(mover->currentOrigin[0], 50.0f);
}

TEST_F(GameLevelTest, AChangeOfLevelWaitsItsDelayAndTakesOnlyMapNames) {
  // A semicolon or a line break separates commands in console text, so a name that holds one is
  // refused, as is an empty name. A refused request must not leave a change pending.
  EXPECT_FALSE(G_RequestChangeLevel("sp_next;quit", 0));
  EXPECT_FALSE(G_RequestChangeLevel("sp_next\nquit", 0));
  EXPECT_FALSE(G_RequestChangeLevel("", 0));
  EXPECT_FALSE(G_GetLevel()->changeLevelPending);
  ASSERT_TRUE(G_RequestChangeLevel("sp_next", 100));
  // A delay of 100 ms takes two frames of 50 ms: the change still waits after the first and is
  // carried out in the second.
  level_->runFrames(1);
  EXPECT_TRUE(G_GetLevel()->changeLevelPending);
  level_->runFrames(1);
  EXPECT_FALSE(G_GetLevel()->changeLevelPending);
  EXPECT_STREQ(G_GetLevel()->nextMap, "sp_next");
}

// ---- placement and traces ----

TEST_F(GameLevelTest, SetAngleMakesAStationaryAngleTrajectory) {
  GameEntity* ent = level_->spawn();
  // Starts from a moving type, so the check below shows that the call changed it.
  ent->apos.trType = TR_LINEAR;
  const float angles[3] = {10.0f, 90.0f, -5.0f};
  G_SetAngle(ent, angles);
  EXPECT_EQ(ent->apos.trType, TR_STATIONARY);
  for (int i = 0; i < 3; ++i) {
    // The angles are copied with no arithmetic, so the comparison can be exact.
    EXPECT_EQ(ent->apos.trBase[i], angles[i]);
    EXPECT_EQ(ent->currentAngles[i], angles[i]);
  }
}

TEST_F(GameLevelTest, TheNamedTracesMeetTheFloorAndTheSightTracePassesItsEntityAndOwner) {
  const float start[3] = {0.0f, 0.0f, 100.0f}, end[3] = {0.0f, 0.0f, -100.0f};
  TraceResult r;
  G_Trace(&r, start, end, ENTITYNUM_NONE, CONTENTS_SOLID);
  // The line runs from 100 above the floor to 100 below it and meets it half way.
  EXPECT_NEAR(r.fraction, 0.5f, 0.01f);
  const bounds box = {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 8.0f}};
  G_TraceCapsule(&r, start, end, &box, ENTITYNUM_NONE, CONTENTS_SOLID);
  // The capsule's half height of 8 stops its centre 8 units above the floor, after 92 of the 200
  // units: 0.46.
  EXPECT_NEAR(r.fraction, (100.0f - 8.0f) / 200.0f, 0.01f);

  const float wallAt[3] = {200.0f, 0.0f, 40.0f};
  const float half[3] = {8.0f, 8.0f, 32.0f};
  // The box spans x from 192 to 208 and the line runs from 150 to 250 at the height of its middle,
  // so the wall lies across it.
  GameEntity* wall = level_->spawnSolid(wallAt, half);
  GameEntity* shooter = level_->spawn();
  const float from[3] = {150.0f, 0.0f, 40.0f}, to[3] = {250.0f, 0.0f, 40.0f};
  int32_t hit = 0;
  G_SightTrace(&hit, from, to, shooter->number, CONTENTS_SOLID);
  // The sight trace answers only whether something is in the way, as 1 or 0, and not which entity
  // or how far along.
  EXPECT_EQ(hit, 1);
  G_SightTrace(&hit, from, to, wall->number, CONTENTS_SOLID);
  EXPECT_EQ(hit, 0) << "the pass entity";
  // With the owner set, the same trace that was blocked above passes through the wall.
  shooter->ownerNum = wall->number;
  G_SightTrace(&hit, from, to, shooter->number, CONTENTS_SOLID);
  EXPECT_EQ(hit, 0) << "the pass entity's owner";
}

// ---- the map text ----

class SpawnTextTest : public GameLevelTest {
 protected:
  // Replaces the fixture's map with one that carries the given entity text. The builder is handed
  // a bare pointer, so the characters are kept in text_, which is declared before map2_ and so
  // outlives it. Calling this again lets a test go through several texts.
  void useText(const std::string& text) {
    text_ = text;
    map2_ = std::make_unique<TestMapBuilder>();
    map2_->addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
    map2_->setEntityString(text_.c_str());
    map2_->install();
    CM_ClearWorld();
  }
  std::string text_;
  std::unique_ptr<TestMapBuilder> map2_;
};

TEST_F(SpawnTextTest, BlocksComeInOrderWithTheirKeysLowerCased) {
  useText("{\n\"classname\" \"worldspawn\"\n}\n{\n\"ClassName\" \"script_origin\"\n\"origin\" \"1 2 3\"\n\"script_noteworthy\" \"\"\n}\n");
  static SpawnVars vars;
  // The reading position is kept by the game and not in the SpawnVars passed in, so it has to be
  // set back before a new text is read.
  G_ResetSpawnVars();
  ASSERT_TRUE(G_ParseSpawnVars(&vars));
  EXPECT_STREQ(G_SpawnVarString(&vars, "classname", ""), "worldspawn");
  ASSERT_TRUE(G_ParseSpawnVars(&vars));
  // The pair with the empty value is counted too.
  EXPECT_EQ(vars.count, 3);
  EXPECT_STREQ(G_SpawnVarString(&vars, "CLASSNAME", ""), "script_origin");
  EXPECT_STREQ(G_SpawnVarString(&vars, "origin", ""), "1 2 3");
  // The default is answered only when the key is absent.
  EXPECT_STREQ(G_SpawnVarString(&vars, "target", "none"), "none");
  EXPECT_STREQ(G_SpawnVarString(&vars, "script_noteworthy", "none"), "") << "an empty value is a value";
  // The end of the text between two blocks is a plain false. Inside a block it is an error, as the
  // next test shows.
  EXPECT_FALSE(G_ParseSpawnVars(&vars));
  G_ResetSpawnVars();
  EXPECT_TRUE(G_ParseSpawnVars(&vars)) << "a reset starts at the first block again";
  G_ClearSpawnVars(&vars);
}

// Covers text outside a block, a block cut short, a key without its value, one pair too many, and
// values whose total length is too great though there are only three pairs.
TEST_F(SpawnTextTest, BrokenBlocksEndTheMapWithTheirReason) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"\"classname\" \"x\"\n", "G_ParseSpawnVars: found classname when expecting {"},
      {"{\n\"classname\" \"x\"\n", "G_ParseSpawnVars: EOF without closing brace"},
      {"{\n\"classname\"\n}\n", "G_ParseSpawnVars: closing brace without data"},
      {"{\n\"classname\"", "G_ParseSpawnVars: EOF without closing brace"},
      {[] {
         // Counting up to and including the limit writes one pair more than a block may hold.
         std::string t = "{\n";
         for (int i = 0; i <= MAX_SPAWN_VARS; ++i) t += "\"k" + std::to_string(i) + "\" \"v\"\n";
         return t + "}\n";
       }(),
       "G_ParseSpawnVars: MAX_SPAWN_VARS"},
      {"{\n\"a\" \"" + std::string(1000, 'x') + "\"\n\"b\" \"" + std::string(1000, 'y') + "\"\n\"c\" \"" +
           std::string(100, 'z') + "\"\n}\n",
       "G_ParseSpawnVars: MAX_SPAWN_VARS_CHARS"},
  };
  static SpawnVars vars;
  for (const auto& c : cases) {
    useText(c.text);
    // Each case installs a new text, so the position left by the case before has to go.
    G_ResetSpawnVars();
    std::string text;
    EXPECT_EQ(ExpectComError([&] { G_ParseSpawnVars(&vars); }, &text), ERR_DROP) << c.error;
    EXPECT_EQ(text, c.error);
    // The error leaves a block half read, so the pairs taken so far are dropped before the next
    // case.
    G_ClearSpawnVars(&vars);
  }
  // A block at the limits still reads.
  std::string full = "{\n";
  // Stops one pair short of the failing case above, so the block holds the full number and reads
  // without an error.
  for (int i = 0; i < MAX_SPAWN_VARS; ++i) full += "\"k" + std::to_string(i) + "\" \"v\"\n";
  useText(full + "}\n");
  G_ResetSpawnVars();
  ASSERT_TRUE(G_ParseSpawnVars(&vars));
  EXPECT_EQ(vars.count, MAX_SPAWN_VARS);
  G_ClearSpawnVars(&vars);
}

TEST_F(SpawnTextTest, TheClassnameTableSpawnsItsKindsAndSkipsOthers) {
  useText(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"script_origin\"\n\"targetname\" \"spot\"\n\"origin\" \"10 20 30\"\n\"angles\" \"0 90 0\"\n}\n"
      "{\n\"classname\" \"no_such_thing\"\n}\n"
      "{\n\"classname\" \"script_model\"\n\"spawnflags\" \"3\"\n}\n"
      "{\n\"classname\" \"actor_enemy_rifle\"\n\"spawnflags\" \"1\"\n}\n");
  // The unknown classname is skipped without using up a number, so the three entities of the table
  // sit next to each other from G_MAX_CLIENTS on.
  EXPECT_EQ(G_SpawnEntitiesFromString(), 4) << "the world (in its own record) and three of the table";
  EXPECT_FALSE(G_IsSpawning());
  const GameEntity* world = G_GetEntity(ENTITYNUM_WORLD);
  EXPECT_TRUE(world->inUse);
  EXPECT_STREQ(ScrString_GetText(world->classname), "worldspawn");
  const GameEntity* spot = G_GetEntity(G_MAX_CLIENTS);
  EXPECT_STREQ(ScrString_GetText(spot->classname), "script_origin");
  EXPECT_STREQ(ScrString_GetText(spot->targetname), "spot");
  EXPECT_EQ(spot->currentOrigin[1], 20.0f);
  EXPECT_EQ(spot->currentAngles[1], 90.0f);
  EXPECT_TRUE(spot->linkFlags & ENT_LINKED);
  const GameEntity* model = G_GetEntity(G_MAX_CLIENTS + 1);
  EXPECT_EQ(model->eType, ET_SCRIPTMOVER);
  EXPECT_EQ(model->spawnflags, 3u);
  // An actor classname in the map makes a spawner record here, not an actor.
  EXPECT_EQ(G_GetEntity(G_MAX_CLIENTS + 2)->eType, ET_ACTOR_SPAWNER);
  EXPECT_FALSE(G_GetEntity(G_MAX_CLIENTS + 3)->inUse);
}

// ---- the server's services through the row ----

TEST_F(GameLevelTest, CommandsAndSavesGoThroughTheServersRowInOrder) {
  G_SendServerCommand(0, "first");
  G_SendServerCommand(-1, "second\n");
  // The text and client number arrive unchanged: the line break stays and -1 is passed on as it
  // is.
  const auto commands = level_->commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].clientNum, 0);
  EXPECT_EQ(commands[0].text, "first");
  EXPECT_EQ(commands[1].clientNum, -1);
  EXPECT_EQ(commands[1].text, "second\n");

  // The server's queue: internal saves answer 0, a level-start save the
  // game's next save id, one level-start save and three saves at a time.
  SV_ClearSaveRequests();
  // Three saves fit: "a", "b" and "d". The second level-start save, "c", is refused because "b"
  // still waits, and it takes up no place, so "d" is accepted and only "e" finds the queue full.
  EXPECT_EQ(G_QueueSave("a", "", "$default", 0, 0, false), 0);
  const int32_t levelStartId = G_QueueSave("b", "", "$default", 1, 0, false);
  EXPECT_GT(levelStartId, 0);
  EXPECT_EQ(G_QueueSave("c", "", "$default", 1, 0, false), G_SAVE_QUEUE_AUTOSAVE_PENDING);
  EXPECT_EQ(G_QueueSave("d", "", "$default", 0, 0, false), 0);
  EXPECT_EQ(G_QueueSave("e", "", "$default", 0, 0, false), G_SAVE_QUEUE_FULL);
  // (The refusal while reloading is the map commands' test: it needs the
  // server's dvars.)
  SV_ClearSaveRequests();
  // The queue was just emptied, so this save with its last argument set is accepted like any
  // other.
  EXPECT_EQ(G_QueueSave("g", "", "$default", 0, 0, true), 0);
  SV_ClearSaveRequests();
  ASSERT_NE(G_GetPersistentData(0), nullptr);
  // Local client numbers run from 0 to the limit minus one, and the limit itself answers null.
  EXPECT_EQ(G_GetPersistentData(SV_MAX_LOCAL_CLIENTS), nullptr);
}

TEST_F(GameLevelTest, APlayerHasHisClientAndTheSpawnValuesTheSharedCodeExpects) {
  const float origin[3] = {0.0f, 64.0f, 0.0f};
  GameEntity* player = level_->addPlayer(0, origin);
  ASSERT_NE(player->client, nullptr);
  EXPECT_EQ(player->eType, ET_PLAYER);
  // Entity 0 is the player himself, so a player state that was only zeroed would name him in these
  // fields. Each has to be set to the none value.
  EXPECT_EQ(player->client->ps.throwbackEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(player->client->ps.throwbackCandidateEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(player->client->ps.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(player->client->ps.origin[1], 64.0f);
  // A point 35 units above the player's origin, inside his box, which both the area query and the
  // contact test must find.
  const float at[3] = {0.0f, 64.0f, 35.0f};
  EXPECT_EQ(around(at), std::vector<uint16_t>{0});
  EXPECT_TRUE(G_EntityContactPoint(at, player));
}

TEST_F(GameLevelTest, RadiusDamageFallsOffToItsEdgeAndSparesTheShieldedTheIgnoredAndImmunePlayers) {
  // The blast decides who is exposed through this trace. It is set for the process, so the test
  // takes it away again at its end.
  BG_SetExposureLocationalTrace(G_LocationalTracePassed);
  const float half[3] = {16.0f, 16.0f, 16.0f};
  // Each target is a box reaching 16 units from its centre at the height of the blast. Damage is
  // measured to the nearest point of the box, so a centre 40 units away counts as 24.
  auto target = [&](float x, float y) {
    const float at[3] = {x, y, 40.0f};
    GameEntity* ent = level_->spawnSolid(at, half);
    ent->takeDamage = 1;
    ent->health = 1000;
    return ent;
  };
  GameEntity* near = target(0, 40);     // its box 24 from the blast
  GameEntity* middle = target(96, 0);   // 80
  // Its nearest side is 184 units away, past the radius of 128.
  GameEntity* outside = target(200, 0);
  // Its nearest edge is about 68 units away, well inside the radius, so only being the ignored
  // entity spares it.
  GameEntity* ignored = target(64, 64);
  // As far from the blast as the middle target, so the wall alone makes the difference.
  GameEntity* shielded = target(-96, 0);
  const float wallAt[3] = {-48.0f, 0.0f, 40.0f}, wallHalf[3] = {4.0f, 64.0f, 64.0f};
  level_->spawnSolid(wallAt, wallHalf);  // takes no damage itself
  const float blast[3] = {0.0f, 0.0f, 40.0f};
  // The answer counts the entities damaged: the near one and the middle one. The wall is inside
  // the radius too but has no takeDamage set.
  EXPECT_EQ(G_RadiusDamage(blast, 128.0f, 100.0f, 20.0f, nullptr, nullptr, ignored, 17, 0, 1.0f, 1), 2);
  // 24 of 128 units take 15 off the full 100, so 85 points are lost.
  EXPECT_EQ(near->health, 915) << "100 + (20 - 100) * 24 / 128";
  EXPECT_EQ(middle->health, 950) << "100 + (20 - 100) * 80 / 128";
  EXPECT_EQ(outside->health, 1000);
  EXPECT_EQ(ignored->health, 1000);
  EXPECT_EQ(shielded->health, 1000) << "behind the wall";

  // Players are spared while the immunity is on; the scale applies.
  const float playerAt[3] = {0.0f, -64.0f, 0.0f};
  GameEntity* player = level_->addPlayer(0, playerAt);
  player->takeDamage = 1;
  player->health = 100;
  G_SetRadiusDamagePlayerImmunity(1);
  G_RadiusDamage(blast, 128.0f, 100.0f, 20.0f, nullptr, nullptr, nullptr, 17, 0, 0.5f, 1);
  EXPECT_EQ(player->health, 100);
  // The scaled damage of 42.5 is cut to 42, and 915 less 42 is 873.
  EXPECT_EQ(near->health, 873) << "half of 85, cut to whole points";
  G_SetRadiusDamagePlayerImmunity(0);
  G_RadiusDamage(blast, 128.0f, 100.0f, 20.0f, nullptr, nullptr, nullptr, 17, 0, 1.0f, 1);
  // Only a loss is checked, since the exact amount depends on the size of the player's box.
  EXPECT_LT(player->health, 100);
  // The falloff divides by the radius, so a radius of 0 damages nobody and answers 0.
  EXPECT_EQ(G_RadiusDamage(blast, 0.0f, 100.0f, 20.0f, nullptr, nullptr, nullptr, 17, 0, 1.0f, 1), 0) << "no range";
  BG_SetExposureLocationalTrace(nullptr);
}

TEST_F(GameLevelTest, AFiredGrenadeIsAnOwnedMissileOnAGravityArcThatTheFrameMoves) {
  // Empties the log of combat calls, so that the single entry expected below is this grenade's.
  G_StandInReset();
  GameEntity* thrower = level_->spawn();
  const float start[3] = {0.0f, 0.0f, 64.0f}, velocity[3] = {100.0f, 0.0f, 0.0f};
  GameEntity* grenade = G_FireGrenade(thrower, start, velocity, 7, 1, 3000);
  ASSERT_NE(grenade, nullptr);
  EXPECT_EQ(grenade->eType, ET_MISSILE);
  EXPECT_STREQ(ScrString_GetText(grenade->classname), "grenade");
  EXPECT_STREQ(ScrString_GetText(grenade->targetname), "grenade");
  EXPECT_EQ(grenade->ownerNum, thrower->number);
  // The last argument is a fuse in milliseconds, counted from the level time of the throw.
  EXPECT_EQ(grenade->explodeTime, level_->time() + 3000);
  const auto calls = G_StandInCombatCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].routine, "G_FireGrenade");
  EXPECT_EQ(calls[0].otherNum, thrower->number);
  EXPECT_EQ(calls[0].weapon, 7u);
  level_->runFrames(2);
  EXPECT_FLOAT_EQ(grenade->currentOrigin[0], 10.0f) << "100 units a second for 0.1 s";
  // Only the direction is checked: the throw had no upward speed, so gravity alone must have
  // brought it below its start height.
  EXPECT_LT(grenade->currentOrigin[2], 64.0f) << "falling";
  // A grenade without a thrower is still created. It is told apart by hasOwner, because an owner
  // number of 0 would name a real entity.
  EXPECT_EQ(G_FireGrenade(nullptr, start, velocity, 7, 1, 100)->hasOwner, 0) << "an ownerless grenade";
}

TEST_F(GameLevelTest, UnknownOrEmptyWeaponNamesAreNoWeapon) {
  // Weapon 0 means none, so a null, empty or unknown name gives an answer and not an error. A name
  // with a part after a plus sign is refused in the same way when its weapon is unknown.
  EXPECT_EQ(G_GetWeaponForName(""), 0u);
  EXPECT_EQ(G_GetWeaponForName(nullptr), 0u);
  EXPECT_EQ(G_GetWeaponForName("no_such_weapon+grip"), 0u);
}

}  // namespace
