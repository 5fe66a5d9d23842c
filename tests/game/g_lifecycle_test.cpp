// The game's level entry points on a level in memory: the configstring
// indexes of hint strings, vehicles and sound aliases, the spawner's
// routing of path nodes, the spawn helpers, the frame-history result and
// step, the change to the next level and the handler rows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collision/cm_public.h"
#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_client_services.h"
#include "game/ai/ai_entity.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/threat_bias.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_level.h"
#include "game/g_lifecycle.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "core/memory/memfile.h"
#include <algorithm>
#include "game/g_snapshot.h"
#include "game/g_spawn.h"
#include "path_graph_builder.h"
#include "support/expect_error.h"
#include "test_level.h"
#include "test_map_builder.h"

namespace {

// Base fixture for the cases below. SetUp starts the engine and only describes the floor; start()
// installs the map and makes the level, so a case can still choose its entity text first. A case
// has to call start() before it touches level_.
class GameLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CmTest_StartEngine();
    map_.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  }
  void TearDown() override {
    // The order matters. The path graph belongs to the case or to a derived fixture, so the engine
    // lets go of it first; the level is released while the engine still runs; Cbuf_Init drops
    // commands that a case left queued, such as those of G_NextLevel.
    Path_SetLevelData(nullptr);
    level_.reset();
    Cbuf_Init();
    CmTest_StopEngine();
  }
  // Installs the map (with its entity text) and a fresh level on it.
  void start(const char* entityText = nullptr) {
    // The text has to be in the builder before install() hands the map over. A null pointer leaves
    // the builder's text as it is, while an empty string would replace it.
    if (entityText) map_.setEntityString(entityText);
    map_.install();
    CM_ClearWorld();
    // The level starts at time 1000, which the spawn case reads back as an entity's spawnTime.
    level_ = std::make_unique<TestLevel>(1000);
  }
  static std::string commandText() {
    char text[256];
    // The string is built from the returned length, so nothing depends on a terminator in the
    // buffer, and a result of zero or less gives an empty string.
    const int32_t n = Cbuf_GetText(0, text, sizeof(text));
    return std::string(text, n > 0 ? size_t(n) : 0);
  }

  TestMapBuilder map_;
  std::unique_ptr<TestLevel> level_;
};

// ---- configstring indexes ----

struct IndexRange {
  const char* list;
  int32_t (*index)(const char* name);
  int32_t firstConfigstring;  // of index 1
  // Highest index the list accepts. Index i lies at firstConfigstring + i - 1, so the hint strings
  // run from 205 to 235, the vehicles from 3456 to 3518 and the sound aliases from 3520 to 3774.
  int32_t lastIndex;
};
int32_t soundAliasIndex(const char* name) { return G_SoundAliasIndex(name); }
const IndexRange INDEX_RANGES[] = {
    {"hint strings", G_HintStringIndex, 205, 31},
    {"vehicles", G_VehicleIndex, 3456, 63},
    {"sound aliases", soundAliasIndex, 3520, 255},
};

TEST_F(GameLifecycleTest, EachIndexListFillsItsConfigstringsFromIndexOneAndOverflowsPastItsLast) {
  start();
  for (const IndexRange& r : INDEX_RANGES) {
    SCOPED_TRACE(r.list);
    // Vehicles take new names only while the level is spawning, so the flag has to be up to fill
    // all three lists with one loop. It goes down again at the end of each row.
    G_GetLevel()->spawning = 1;
    // Index 0 is the answer for an empty name, so the first real entry gets 1. The names go in as
    // "Entry_i" and are expected back in lower case.
    for (int32_t i = 1; i <= r.lastIndex; ++i) {
      const std::string name = "Entry_" + std::to_string(i);
      ASSERT_EQ(r.index(name.c_str()), i);
    }
    EXPECT_EQ(level_->configstring(r.firstConfigstring), "entry_1");
    EXPECT_EQ(level_->configstring(r.firstConfigstring + r.lastIndex - 1), "entry_" + std::to_string(r.lastIndex));
    EXPECT_EQ(level_->configstring(r.firstConfigstring - 1), "") << "the entry before index 1 stays empty";
    // The list is full here, so this also shows that a known name is looked up before a lack of
    // room is reported; the empty name likewise gets its 0 without needing an entry.
    EXPECT_EQ(r.index("ENTRY_7"), 7) << "found whatever the case";
    EXPECT_EQ(r.index(""), 0);
    std::string text;
    // One name more than the range holds, for example the 32nd hint string. It has to stop with a
    // drop error and leave configstring 205 + 31 = 236 empty, since the numbers after a range can
    // belong to another list: the sound aliases start two past the last vehicle.
    EXPECT_EQ(ExpectComError([&] { r.index("one_too_many"); }, &text), ERR_DROP);
    EXPECT_NE(text.find("G_FindConfigstringIndex: overflow ("), std::string::npos) << text;
    EXPECT_EQ(level_->configstring(r.firstConfigstring + r.lastIndex), "") << "nothing written past the range";
    G_GetLevel()->spawning = 0;
  }
  // Vehicle index i is configstring 3455 + i, as the clients read names back.
  EXPECT_EQ(G_VehicleConfigstring(1), 3456);
  EXPECT_EQ(G_VehicleConfigstring(63), 3518);
}

TEST_F(GameLifecycleTest, AfterTheSpawnOnlyHintStringsAndSoundAliasesGrowAVehicleMustBeRegistered) {
  start();
  G_GetLevel()->spawning = 1;
  // Registered during the spawn, so it stays usable afterwards. The refused "tank" would have been
  // index 2, which is configstring 3457, and that one has to stay empty.
  ASSERT_EQ(G_VehicleIndex("jeep"), 1);
  G_GetLevel()->spawning = 0;
  EXPECT_EQ(G_VehicleIndex("JEEP"), 1) << "a registered vehicle is found";
  EXPECT_EQ(G_VehicleIndex("tank"), 0) << "a new vehicle after the spawn is refused";
  EXPECT_EQ(level_->configstring(3457), "");
  EXPECT_EQ(G_HintStringIndex("Press Use"), 1);
  EXPECT_EQ(level_->configstring(205), "press use");
  EXPECT_EQ(G_SoundAliasIndex("door_open"), 1);
  EXPECT_EQ(level_->configstring(3520), "door_open");
}

// ---- spawning ----

TEST_F(GameLifecycleTest, NodeClassnamesOfAnyCaseBindPathNodesAndMakeNoEntity) {
  start(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"0 0 0\"\n}\n"
      "{\n\"classname\" \"NODE_Cover_Stand\"\n\"origin\" \"64 0 0\"\n}\n"
      "{\n\"classname\" \"script_origin\"\n\"targetname\" \"here\"\n}\n"
      "{\n\"classname\" \"Node_\"\n}\n"
      "{\n\"classname\" \"nodes_elsewhere\"\n}\n");
  // Registered only when it is absent, so a dvar that already exists keeps its value.
  if (!Dvar_FindVar("g_spawnai")) Dvar_RegisterBool("g_spawnai", true, DVAR_NO_CONFIG);
  PathGraphBuilder b;
  // One path node for each of the three node blocks in the text, including the bare "Node_". The
  // blocks name their classes in different case, and two of them carry the origins of the first
  // two nodes.
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_COVER_STAND, 64, 0, 0);
  b.AddNode(NODE_PATH, 128, 0, 0);
  PathGraph graph = b.Build("maps/test.d3dbsp");
  Path_SetLevelData(graph.data());
  const int32_t spawned = G_SpawnEntitiesFromString();
  EXPECT_EQ(Path_SpawnedNodeCount(), 3u) << "three node blocks, \"nodes_\" is no node";
  EXPECT_EQ(spawned, 2) << "the world and the origin";
  int32_t entities = 0;
  // The loop ends before the world's own slot, which is why it finds 1 entity where the spawner
  // reported 2.
  for (uint32_t i = 0; i < ENTITYNUM_WORLD; ++i) entities += G_GetEntity(i)->inUse ? 1 : 0;
  EXPECT_EQ(entities, 1) << "no entity for a node";
  // The slots below G_MAX_CLIENTS are kept for players, so the first entity made from the map's
  // text lands at this index.
  const GameEntity* origin = G_GetEntity(G_MAX_CLIENTS);
  ASSERT_TRUE(origin->inUse);
  EXPECT_STREQ(ScrString_GetText(origin->targetname), "here");
  EXPECT_EQ(origin->spawnTime, 1000) << "the level time it spawned at";
  EXPECT_EQ(G_GetCachedEntType(origin->number), origin->eType);
  EXPECT_FALSE(G_IsSpawning());
  EXPECT_FALSE(G_IsLevelSpawning());
  // The graph is a local of this case and is destroyed before TearDown runs, so the level data has
  // to be detached here.
  Path_SetLevelData(nullptr);
}

TEST_F(GameLifecycleTest, SpawnFieldsCopyWithTheirOwnStringReferencesAndTheTypeCacheFollows) {
  start();
  GameEntity* from = level_->spawn("script_model");
  ScrString_SetText(&from->targetname, "copied_name");
  from->spawnflags = 0x21;
  from->origin[0] = 5.0f;
  from->origin[2] = -3.0f;
  from->eType = ET_SCRIPTMOVER;
  GameEntity* to = level_->spawn("script_origin");
  G_CopySpawnFields(to, from);
  EXPECT_STREQ(ScrString_GetText(to->classname), "script_model");
  EXPECT_EQ(to->spawnflags, 0x21u);
  EXPECT_FLOAT_EQ(to->origin[0], 5.0f);
  EXPECT_FLOAT_EQ(to->origin[2], -3.0f);
  // Freeing the source drops its references only: the copy keeps its text.
  G_FreeEntity(from);
  EXPECT_STREQ(ScrString_GetText(to->targetname), "copied_name");
  // The cache holds the type as last recorded.
  EXPECT_EQ(G_GetCachedEntType(to->number), 0);
  // Writing eType does not reach the cache by itself; G_CacheEntType records the new value. Code
  // that changes an entity's type has to call it before anyone reads the cached one.
  to->eType = ET_VEHICLE;
  G_CacheEntType(to);
  EXPECT_EQ(G_GetCachedEntType(to->number), ET_VEHICLE);
  // MAX_GENTITIES is one past the last valid number. The lookup answers 0 for it instead of
  // reading beyond its array.
  EXPECT_EQ(G_GetCachedEntType(MAX_GENTITIES), 0) << "outside the array";
  // Outside a spawn no key is found.
  const char* value = nullptr;
  // The return value tells whether the key was found, while the output is filled with the fallback
  // either way, so a caller can use the value without testing the result.
  EXPECT_FALSE(G_SpawnString("targetname", "fallback", &value));
  EXPECT_STREQ(value, "fallback");
}

// ---- the frame-history result and step ----

TEST_F(GameLifecycleTest, TheHistoryStepIsDueInRunningFramesOfASpawnedLevelOnly) {
  start();
  LevelLocals* level = G_GetLevel();
  level->started = 1;
  EXPECT_FALSE(G_IsFrameHistoryDue(0)) << "the level has not spawned";
  G_SpawnLevel();
  EXPECT_TRUE(level->levelSpawned);
  EXPECT_EQ(level->startState, G_LEVEL_START_RUNNING);
  G_PreFrame();
  EXPECT_EQ(G_RunFrame(0, 0), 1);
  // The first argument is what differs from the call above: with 1 the frame still runs, but it
  // reports that no history step is due.
  EXPECT_EQ(G_RunFrame(1, 0), 0) << "not in a restart's frames";
  GameEntity* player = level_->addPlayer(0);
  // Three more records than the ring holds, so the first three are overwritten. The x origin
  // carries the loop count: the records left are 3 up to G_FRAME_HISTORY_SIZE + 2, the newest at
  // age 0 and the oldest at age G_FRAME_HISTORY_SIZE - 1.
  for (int32_t f = 0; f < G_FRAME_HISTORY_SIZE + 3; ++f) {
    player->currentOrigin[0] = float(f);
    G_PreFrame();
    G_RecordFrameHistory();
  }
  int32_t time = 0;
  float origin[3];
  ASSERT_TRUE(G_GetFrameHistory(0, &time, origin));
  EXPECT_EQ(time, G_GetTime());
  EXPECT_FLOAT_EQ(origin[0], float(G_FRAME_HISTORY_SIZE + 2));
  ASSERT_TRUE(G_GetFrameHistory(G_FRAME_HISTORY_SIZE - 1, &time, origin));
  EXPECT_EQ(time, G_GetTime() - (G_FRAME_HISTORY_SIZE - 1) * G_FRAME_MSEC);
  EXPECT_FLOAT_EQ(origin[0], 3.0f);
  EXPECT_FALSE(G_GetFrameHistory(G_FRAME_HISTORY_SIZE, &time, origin)) << "older than the ring";
  // A pause step lets no time pass.
  const int32_t before = G_GetTime();
  // The previous time is brought up to the current one as well, so the difference between the two
  // is zero after a pause step.
  G_PauseStep();
  EXPECT_EQ(G_GetTime(), before);
  EXPECT_EQ(G_GetPreviousTime(), before);
}

TEST_F(GameLifecycleTest, ASecondSpawnStepInOneGameSpawnsNothingMore) {
  start("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"script_origin\"\n}\n");
  G_SpawnLevel();
  const uint32_t count = G_GetEntityCount();
  G_SpawnLevel();
  EXPECT_EQ(G_GetEntityCount(), count);
  int32_t origins = 0;
  for (uint32_t i = 0; i < count; ++i) origins += G_GetEntity(i)->inUse ? 1 : 0;
  EXPECT_EQ(origins, 1);
}

// ---- the next level ----

TEST_F(GameLifecycleTest, TheNextLevelIsAnSpmapOfAMapNameOrADisconnect) {
  start();
  struct Case {
    const char* next;
    const char* command;
  };
  // A semicolon or a line break separates commands in the buffer, so "spmap sp_x;quit" would run
  // quit as a command of its own. Such names have to leave the buffer empty, and they do not fall
  // back to a disconnect either.
  const Case cases[] = {
      {"sp_second", "spmap sp_second\n"},
      {"", "disconnect\n"},
      {"sp_x;quit", ""},   // not a map name: nothing reaches the command buffer
      {"sp_x\nquit", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    // Emptied on every pass, so that the text compared below comes from this row alone.
    Cbuf_Init();
    G_SetNextMapName(c.next);
    G_NextLevel();
    EXPECT_EQ(commandText(), c.command);
  }
  // The next map's name is game state that the fixture does not reset, so it is cleared for the
  // cases that follow.
  G_SetNextMapName("");
}

std::vector<std::string> g_coopLaunches;

TEST_F(GameLifecycleTest, InACoopSessionTheNextLevelGoesToTheCoopLaunch) {
  start();
  // A copy of the whole table, so the co-op version differs in two hooks only and the solo one can
  // be put back at the end. The checks in between are EXPECTs, which do not return, so the
  // restoring line is reached even when one fails.
  const GServerHooks saved = *G_GetServerHooks();
  GServerHooks hooks = saved;
  hooks.coopPlayerCount = [] { return 2; };
  hooks.coopLaunchMap = [](const char* map) { g_coopLaunches.emplace_back(map); };
  G_SetServerHooks(&hooks);
  g_coopLaunches.clear();
  Cbuf_Init();
  // In solo play an empty name means a disconnect. In co-op it is handed to the launch hook as it
  // is, and the command buffer stays untouched.
  G_SetNextMapName("");
  G_NextLevel();
  EXPECT_EQ(g_coopLaunches, std::vector<std::string>{""});
  EXPECT_EQ(commandText(), "") << "no disconnect in co-op";
  G_SetServerHooks(&saved);
}

// ---- the level body's path nodes ----

std::vector<uint8_t> writeNodes() {
  std::vector<uint8_t> bytes(0x10000);
  MemFile file;
  MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
  G_WriteLevelPathNodes(&file);
  // Segment -1 closes the stream. This has to come before file.size is read, because the buffer is
  // then cut to that length and the reader gets exactly the written bytes.
  MemFile_StartSegment(&file, -1);
  bytes.resize(file.size);
  return bytes;
}

void readNodes(std::vector<uint8_t>& bytes) {
  MemFile file;
  MemFile_InitForReading(&file, bytes.size(), bytes.data(), true);
  G_ReadLevelPathNodes(&file);
  // Closes the reading side in the same way. A read that raises an error does not get here, which
  // is why the failure cases call MemFile_Reset themselves.
  MemFile_MoveToSegment(&file, -1);
}

PathLink* linksOf(PathNode* node) { return reinterpret_cast<PathLink*>(node->links); }

std::vector<uint16_t> targets(PathNode* node) {
  std::vector<uint16_t> out;
  // Walks linkCount and not enabledLinkCount, so disabled links are listed too, in their present
  // order.
  for (uint16_t l = 0; l < node->linkCount; ++l) out.push_back(linksOf(node)[l].nodeNum);
  return out;
}

// Adds four path nodes in a row, 64 units apart. Node 0 links to 1, 2 and 3, node 1 links back to
// 0, and nodes 2 and 3 have no links of their own. The graph is a member because the level data
// points into it for the whole case.
class LevelPathNodeSaveTest : public GameLifecycleTest {
 protected:
  void SetUp() override {
    GameLifecycleTest::SetUp();
    start();
    PathGraphBuilder b;
    for (int i = 0; i < 4; ++i) b.AddNode(NODE_PATH, float(64 * i), 0, 0);
    b.Link(0, 1).Link(0, 2).Link(0, 3).Link(1, 0);
    graph_ = b.Build("maps/test.d3dbsp");
    Path_SetLevelData(graph_.data());
  }
  void TearDown() override {
    Path_SetLevelData(nullptr);
    GameLifecycleTest::TearDown();
  }
  // Node 0 with its links to 2 and 3 disabled (3 the later one), an owner,
  // a hold and a danger time.
  PathNode* disableTwoLinks() {
    // The state is written straight into the node and not through the disconnect calls, so no
    // disconnect records stand behind it.
    PathNode* node = Path_NodeByIndex(0);
    // Map order 1, 2, 3; disabling 2 and then 3 moves them to the end.
    PathLink* links = linksOf(node);
    // Enabled links come first and the disabled ones follow. From 1, 2, 3, disabling 2 exchanges
    // it with the last enabled link and gives 1, 3, 2; disabling 3, by then the last enabled one,
    // leaves the order as it is. With an enabled count of 1, only the link to node 1 is open.
    std::swap(links[1], links[2]);  // 1, 3, 2
    node->enabledLinkCount = 1;
    node->ownerSlot = 5;
    node->ownerHandle = 2;
    node->freeTime = 0x7fffffff;
    node->dangerTimes[1] = 4321;
    node->turretEntity = -1;
    return node;
  }
  PathGraph graph_;
};

TEST_F(LevelPathNodeSaveTest, RuntimeBytesAndTheDisabledLinkOrderRoundTrip) {
  PathNode* node = disableTwoLinks();
  const std::vector<uint16_t> saved = targets(node);
  ASSERT_EQ(saved, (std::vector<uint16_t>{1, 3, 2}));
  std::vector<uint8_t> bytes = writeNodes();
  // A fresh level: every link enabled, in map order, no owner.
  Path_ResetDynamicState();
  // The count and the order are put right by hand, so the case does not rely on the reset for
  // either. The assertion after the swap makes sure that the order checked later can only come
  // from the saved bytes.
  node->enabledLinkCount = node->linkCount;
  if (targets(node) != std::vector<uint16_t>{1, 2, 3}) std::swap(linksOf(node)[1], linksOf(node)[2]);
  ASSERT_EQ(targets(node), (std::vector<uint16_t>{1, 2, 3}));
  readNodes(bytes);
  EXPECT_EQ(targets(node), saved) << "the disabled links back in their places";
  EXPECT_EQ(node->enabledLinkCount, 1);
  EXPECT_EQ(node->ownerSlot, 5);
  EXPECT_EQ(node->ownerHandle, 2);
  EXPECT_EQ(node->freeTime, 0x7fffffff);
  EXPECT_EQ(node->dangerTimes[1], 4321);
}

struct HostileNodeCase {
  const char* name;
  // Applied to the live node just before writing, so the normal writer produces the bad record and
  // no byte offsets are needed here.
  void (*damage)(PathNode* node);
  const char* text;  // part of the save error
};
// The limits follow from the fixture: node 0 has 3 links and the map has nodes 0 to 3, so 9 is out
// of range both as a count and as a target. Node 0 is a valid target number but has no link to
// itself. The two target rows change link index 2, which is one of the disabled links.
const HostileNodeCase HOSTILE_NODES[] = {
    {"enabled count above the links", [](PathNode* n) { n->enabledLinkCount = 9; }, "enables 9 of its 3 links"},
    {"owner past the sentients", [](PathNode* n) { n->ownerSlot = 82; }, "sentient slot 82"},
    {"turret outside the entities", [](PathNode* n) { n->turretEntity = -2; }, "turret entity -2"},
    {"a target outside the nodes", [](PathNode* n) { linksOf(n)[2].nodeNum = 9; }, "links to node 9 of 4"},
    {"a target it has no link to", [](PathNode* n) { linksOf(n)[2].nodeNum = 0; }, "has no link to node 0"},
};

TEST_F(LevelPathNodeSaveTest, AHostileNodeRecordFailsTheLoadWithoutTouchingTheNode) {
  for (const HostileNodeCase& c : HOSTILE_NODES) {
    SCOPED_TRACE(c.name);
    Path_ResetDynamicState();
    PathNode* node = disableTwoLinks();
    const PathLink original = linksOf(node)[2];
    c.damage(node);
    std::vector<uint8_t> bytes = writeNodes();
    // Undo the damage in memory: what the save says is the hostile part.
    linksOf(node)[2] = original;
    // Back to a clean node with every link enabled, so that anything the refused record stored
    // would show in the checks below.
    Path_ResetDynamicState();
    node->enabledLinkCount = node->linkCount;
    std::string text;
    EXPECT_EQ(ExpectComError([&] { readNodes(bytes); }, &text), ERR_DROP);
    MemFile_Reset();  // the error recovery's part: the stream the read left open
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    // Rows are picked by their name: one that contains "target" is checked for its message only,
    // which matters when a row is added or renamed.
    if (std::string(c.name).find("target") == std::string::npos) {
      EXPECT_EQ(node->ownerSlot, 0) << "the bad record is not stored";
      EXPECT_EQ(node->enabledLinkCount, node->linkCount);
    }
  }
}

// ---- the rest of the level body ----

std::vector<uint8_t> writeBody() {
  std::vector<uint8_t> bytes(0x20000);
  MemFile file;
  MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
  G_WriteLevelBody(&file);
  MemFile_StartSegment(&file, -1);
  bytes.resize(file.size);
  return bytes;
}

// Returns the level time stored in the body. Like readNodes, it leaves the stream open if the read
// raises an error.
int32_t readBody(std::vector<uint8_t>& bytes) {
  MemFile file;
  MemFile_InitForReading(&file, bytes.size(), bytes.data(), true);
  const int32_t time = G_ReadLevelBody(&file);
  MemFile_MoveToSegment(&file, -1);
  return time;
}

// Starts each case with no disconnect records, no badplaces and fresh threat-bias groups. TearDown
// reconnects the node groups before the parent detaches the path data, because that step still
// works on the nodes.
class LevelBodySaveTest : public LevelPathNodeSaveTest {
 protected:
  void SetUp() override {
    LevelPathNodeSaveTest::SetUp();
    Path_ClearDisconnects();
    ThreatBias_Init();
    BadPlace_ClearAll();
  }
  void TearDown() override {
    Path_ConnectAllNodeGroups();
    BadPlace_ClearAll();
    ThreatBias_Clear();
    LevelPathNodeSaveTest::TearDown();
  }
  // The state a level builds while it runs: the links into node 2 cut by a
  // script, two threat-bias groups that ignore one another one way, and an
  // arc badplace for team 1.
  void buildState() {
    // Only node 0 links to node 2, so a null source, meaning links from any node, cuts exactly one
    // link here.
    Path_DisconnectLinksTo(Path_NodeByIndex(2), nullptr);
    ThreatBias_CreateGroup(ScrString_InternConst("snipers"));
    ThreatBias_CreateGroup(ScrString_InternConst("convoy"));
    // Group 0 exists from ThreatBias_Init, so "snipers" becomes 1 and "convoy" 2. The bias has a
    // direction: 1 to 2 holds 250 while 2 to 1 holds the ignore value.
    ThreatBias_Set(1, 2, 250);
    ThreatBias_SetIgnore(2, 1);
    const BadPlaceArc arc{{64.0f, 0.0f, 0.0f}, 100.0f, 50.0f, 0.0f, 360.0f};
    // The mask has one bit per team, so 0x2 stands for team 1. A failed ASSERT leaves only this
    // helper, and the calling case carries on.
    ASSERT_EQ(BadPlace_AddArc(ScrString_InternConst("mortar"), 5000, 0x2, 0, arc), 1);
  }
  // The same level freshly spawned: nothing of that state.
  void forgetState() {
    Path_ConnectAllNodeGroups();
    ThreatBias_Init();
    BadPlace_ClearAll();
  }
};

TEST_F(LevelBodySaveTest, GroupsThreatBiasesAndBadplacesComeBackOverAFreshLevel) {
  buildState();
  G_SetTime(6000);
  PathNode* from = Path_NodeByIndex(0);
  ASSERT_EQ(Path_NodeGroupCount(), 1u);
  const uint32_t recordsInUse = Path_DisconnectRecordsInUse();
  ASSERT_GT(recordsInUse, 0u);
  const std::vector<uint16_t> order = targets(from);
  const uint16_t enabled = from->enabledLinkCount;
  const int32_t badplaceEnd = BadPlace_Get(0)->endTime;
  std::vector<uint8_t> bytes = writeBody();

  forgetState();
  ASSERT_EQ(from->enabledLinkCount, from->linkCount);
  // The spawned level cut something else before the body is laid over it.
  Path_DisconnectLinksTo(Path_NodeByIndex(3), nullptr);
  // A clock far from the saved 6000, so the time returned by the read must come from the bytes.
  // The cut into node 3 made just before must vanish: the load replaces the groups and records in
  // use instead of adding to them, so both counts match the saved ones.
  G_SetTime(50);
  EXPECT_EQ(readBody(bytes), 6000) << "the saved level time";
  EXPECT_EQ(Path_NodeGroupCount(), 1u);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), recordsInUse);
  EXPECT_EQ(from->enabledLinkCount, enabled);
  EXPECT_EQ(targets(from), order);
  EXPECT_EQ(linksOf(from)[from->linkCount - 1].disconnectCount, 1) << "the group's record counts on its link";
  // The group restored is a real one: undoing it enables the link again.
  EXPECT_EQ(Path_RestoreLinksTo(Path_NodeByIndex(2), nullptr), 1);
  EXPECT_EQ(from->enabledLinkCount, from->linkCount);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 0u);

  const ThreatBiasGroups& groups = ThreatBias_GetGroups();
  // The two groups made by the case and group 0.
  EXPECT_EQ(groups.count, 3);
  EXPECT_STREQ(ScrString_GetText(groups.names[1]), "snipers");
  EXPECT_STREQ(ScrString_GetText(groups.names[2]), "convoy");
  EXPECT_EQ(ThreatBias_Get(1, 2), 250);
  EXPECT_EQ(ThreatBias_Get(2, 1), THREAT_BIAS_IGNORE);

  const BadPlace* bp = BadPlace_Get(0);
  ASSERT_EQ(bp->kind, BADPLACE_ARC);
  EXPECT_STREQ(ScrString_GetText(bp->name), "mortar");
  EXPECT_EQ(bp->endTime, badplaceEnd);
  EXPECT_EQ(bp->teamMask, 0x2);
  EXPECT_EQ(bp->arc.radius, 100.0f);
  for (int32_t i = 1; i < MAX_BADPLACES; ++i) EXPECT_EQ(BadPlace_Get(i)->kind, BADPLACE_FREE) << i;
}

TEST_F(LevelBodySaveTest, ABrushBadplaceWhoseEntityIsGoneIsNotRestored) {
  GameEntity* brush = level_->spawn();
  brush->box = bounds{{0.0f, 0.0f, 0.0f}, {32.0f, 32.0f, 32.0f}};
  ASSERT_EQ(BadPlace_AddBrush(ScrString_InternConst("fire"), 0, 0x2, 0, brush), 1);
  std::vector<uint8_t> kept = writeBody();
  // Cleared before the read, so the badplace found afterwards was rebuilt from the bytes, with its
  // brush resolved to the same entity.
  BadPlace_ClearAll();
  readBody(kept);
  ASSERT_EQ(BadPlace_Get(0)->kind, BADPLACE_BRUSH);
  EXPECT_EQ(BadPlace_Get(0)->brush.entity, brush);

  std::vector<uint8_t> orphaned = writeBody();
  BadPlace_ClearAll();
  // Freed after the body was written, so the bytes refer to an entity that is no longer in use.
  // The load then leaves the slot free and raises no error.
  G_FreeEntity(brush);
  readBody(orphaned);
  EXPECT_EQ(BadPlace_Get(0)->kind, BADPLACE_FREE);
}

TEST_F(LevelBodySaveTest, AnEntitysRingComesBackFromTheHeadItsFieldsRestore) {
  // A solid block between nodes 0 and 1 cuts every link across it: 0 to
  // 1, 2 and 3 (all along the x axis) and 1 to 0.
  const float at[3] = {32.0f, 0.0f, 40.0f}, half[3] = {8.0f, 8.0f, 40.0f};
  // The block spans x from 24 to 40 and z from 0 to 80, which puts it across the line between node
  // 0 at x 0 and node 1 at x 64.
  GameEntity* block = level_->spawnSolid(at, half);
  Path_DisconnectEntityPaths(block);
  const uint32_t cut = Path_DisconnectRecordsInUse();
  ASSERT_EQ(cut, 4u);
  // The entity keeps only the number of one record, and the others are reached from it through the
  // ring. Zero means the entity has no ring.
  const uint16_t head = AI_GetEntityState(block->number)->disconnectHead;
  ASSERT_NE(head, 0);
  std::vector<uint8_t> bytes(0x10000);
  MemFile file;
  MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
  G_WriteLevelPathNodes(&file);
  Path_SaveEntityDisconnects(block, &file);
  MemFile_StartSegment(&file, -1);
  bytes.resize(file.size);

  // The same level with the block's links whole again, then restored.
  Path_ConnectEntityPaths(block);
  ASSERT_EQ(Path_DisconnectRecordsInUse(), 0u);
  // Has to be set before Path_LoadEntityDisconnects, which begins at this record. The reads below
  // also keep the order of the writes, path nodes first and then the entity's ring, since both use
  // one stream.
  AI_GetEntityState(block->number)->disconnectHead = head;  // as the entity's fields bring it back
  MemFile in;
  MemFile_InitForReading(&in, bytes.size(), bytes.data(), true);
  G_ReadLevelPathNodes(&in);
  Path_LoadEntityDisconnects(block, &in);
  MemFile_MoveToSegment(&in, -1);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), cut);
  EXPECT_EQ(Path_NodeByIndex(1)->enabledLinkCount, 0) << "1's only link, to 0, is cut";
  EXPECT_EQ(Path_NodeByIndex(0)->enabledLinkCount, 0);
  EXPECT_EQ(linksOf(Path_NodeByIndex(0))[0].disconnectCount, 1);
  // The ring restored is a real one: reconnecting the block enables all.
  Path_ConnectEntityPaths(block);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 0u);
  EXPECT_EQ(Path_NodeByIndex(1)->enabledLinkCount, 1);
  EXPECT_EQ(Path_NodeByIndex(0)->enabledLinkCount, Path_NodeByIndex(0)->linkCount);
}

// A body whose groups part is the given bytes (u16 count, then per group 6
// bytes and its 8-byte records): the read stops there.
std::vector<uint8_t> bodyWithGroups(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes(0x20000);
  MemFile file;
  MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
  const int32_t time = 1000;
  // The time, the model index map and the path nodes come in the order the body reader takes them,
  // so the given words land exactly where it expects the groups.
  MemFile_WriteData(&file, sizeof(time), &time);
  G_WriteModelIndexMap(&file);
  G_WriteLevelPathNodes(&file);
  MemFile_WriteData(&file, int32_t(words.size() * sizeof(uint16_t)), words.data());
  MemFile_StartSegment(&file, -1);
  bytes.resize(file.size);
  return bytes;
}

TEST_F(LevelBodySaveTest, AHostileGroupFailsTheLoad) {
  buildState();
  // Stands in the source field for links from every node, as the null source does in buildState.
  constexpr uint16_t ALL = PATH_NODE_NONE;
  struct Case {
    const char* what;
    // For example {1, 2, ALL, 7, 0, 2, 7, 7}: one group for links into node 2 from any source,
    // with its head at record 7; then that record, the link from 0 to 2, whose previous and next
    // are both 7, a ring of one.
    std::vector<uint16_t> words;  // count; node, source, head; records: node, target, prev, next
    const char* text;
  };
  // Each row breaks one rule of that layout. In the last one record 7 leads to 5, and record 5
  // leads to itself instead of back to 7, so the walk meets 5 a second time before it returns to
  // the head.
  const Case cases[] = {
      {"too many groups", {513}, "513 node groups"},
      {"a node outside the map", {1, 9, ALL, 7, 0, 9, 7, 7}, "names node 9"},
      {"record 0, the free ring's head", {1, 2, ALL, 0, 0, 2, 0, 0}, "names record 0"},
      {"a record outside the pool", {1, 2, ALL, 8192, 0, 2, 8192, 8192}, "names record 8192"},
      {"a node without that link", {1, 2, ALL, 7, 3, 2, 7, 7}, "node 3 has no link to node 2"},
      {"a link that is still enabled", {1, 0, ALL, 7, 1, 0, 7, 7}, "from node 1 to 0 is not disabled"},
      {"a ring that runs into itself", {1, 2, ALL, 7, 0, 2, 7, 5, 0, 2, 7, 5}, "names record 5 again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = bodyWithGroups(c.words);
    forgetState();
    std::string text;
    EXPECT_EQ(ExpectComError([&] { readBody(bytes); }, &text), ERR_DROP);
    MemFile_Reset();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    // Drops the records that the stopped load may have taken, so the next row starts with a free
    // pool.
    Path_ClearDisconnects();
  }
  // The well-formed group of the same shape restores.
  std::vector<uint8_t> bytes = bodyWithGroups({1, 2, ALL, 7, 0, 2, 7, 7});
  forgetState();
  std::string text;
  // These bytes end after the groups, so an error from a later part is allowed and the result is
  // not checked. What counts is that the text does not complain about a node group and that one
  // group is there afterwards.
  ExpectComError([&] { readBody(bytes); }, &text);
  MemFile_Reset();
  EXPECT_EQ(text.find("node group"), std::string::npos) << "the groups read; the read ends after them: " << text;
  EXPECT_EQ(Path_NodeGroupCount(), 1u);
}

// ---- client commands ----

std::vector<std::pair<int32_t, std::string>> g_buttonNotifies;

TEST_F(GameLifecycleTest, AnNClientCommandNotifiesTheButtonsItsClientListensFor) {
  start();
  Cmd_ClearButtonNotifies();
  // The hook is a plain function pointer, so the lambda cannot capture anything and collects into
  // a namespace-level list.
  Cmd_SetButtonNotifyHook([](int32_t entityNum, uint32_t notify) {
    g_buttonNotifies.emplace_back(entityNum, ScrString_GetText(notify));
  });
  const int32_t attack = Key_GetCommandIndex("+attack");
  // The index is sent as a number in the command text, and 0 is used below as the number that
  // names no key command, so "+attack" must not be 0.
  ASSERT_GT(attack, 0);
  Cmd_AddButtonNotify(0, "+attack", "attack_pressed");
  // Client -1 listens for any client, yet the notify arrives with the number of the client that
  // pressed, 0 in the rows below. Matches are expected in the order they were added, and "+melee"
  // is there to show that other buttons stay silent.
  Cmd_AddButtonNotify(-1, "+attack", "anyone_attacks");
  Cmd_AddButtonNotify(0, "+melee", "melee_pressed");
  struct Case {
    int32_t client;
    std::string text;
    std::vector<std::pair<int32_t, std::string>> notified;
  };
  const Case cases[] = {
      {0, "n " + std::to_string(attack), {{0, "attack_pressed"}, {0, "anyone_attacks"}}},
      {0, "N " + std::to_string(attack), {{0, "attack_pressed"}, {0, "anyone_attacks"}}},
      {0, "n 0", {}},                                   // no key command
      {0, "bogus " + std::to_string(attack), {}},       // unknown commands are ignored
      {1, "n " + std::to_string(attack), {}},           // no such local client
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_buttonNotifies.clear();
    G_ClientCommand(c.client, c.text.c_str());
    EXPECT_EQ(g_buttonNotifies, c.notified);
  }
  Cmd_ClearButtonNotifies();
  Cmd_SetButtonNotifyHook(nullptr);
}

// ---- handler rows ----

TEST_F(GameLifecycleTest, HandlerRowTenStaysEmpty) {
  start();
  EntityHandler row{};
  row.think = [](GameEntity*) {};
  G_SetEntityHandler(ENT_HANDLER_VEHICLE, &row);
  // The same row is given to both slots. The vehicle slot takes it, while the freed-vehicle slot
  // keeps a null think function even after an explicit set.
  G_SetEntityHandler(ENT_HANDLER_VEHICLE_FREED, &row);
  EXPECT_NE(G_GetEntityHandler(ENT_HANDLER_VEHICLE)->think, nullptr);
  EXPECT_EQ(G_GetEntityHandler(ENT_HANDLER_VEHICLE_FREED)->think, nullptr);
  // Takes the case's row out of the vehicle slot again.
  G_SetEntityHandler(ENT_HANDLER_VEHICLE, nullptr);
}

}  // namespace
