// Path nodes in a level the engine spawns: a writer-made level zone carries
// the map (a floor and its entity text with "node_" entities), the level's
// "aipaths" data and the key-type table. At the map's start each "node_"
// entity binds the next stored record instead of becoming an entity, its
// declared spawn keys become script variables of the node, and the 3D cover
// node gets "script_angles"; while the server thread runs game frames
// headless, nearest-node queries answer from the bound graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/common/test_env.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "ff_zone.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The map's entities in spawn order.
const std::vector<KeyValues> ENTITIES = {
    {{"classname", "worldspawn"}},
    {{"classname", "node_pathnode"}, {"origin", "0 0 0"}, {"script_delay", "1.5"}, {"script_count", "3"},
     {"script_label", "left"}, {"script_unlisted", "9"}},
    {{"classname", "script_origin"}, {"targetname", "marker"}, {"origin", "0 64 16"}},
    {{"classname", "NODE_PATHNODE"}, {"origin", "256 0 0"}, {"script_offset", "1 2 3"}},
    {{"classname", "node_cover_up_3d"}, {"origin", "256 256 0"}, {"angles", "10.7 95.2 -3.5"}},
    {{"classname", "node_turret"}, {"origin", "0 256 0"}, {"script_label", "gun"}},
};

std::string entityText() {
  std::string text;
  for (const KeyValues& e : ENTITIES) {
    text += "{\n";
    for (const auto& [k, v] : e) text += "\"" + k + "\" \"" + v + "\"\n";
    text += "}\n";
  }
  return text;
}

// The key-type table names keys by canonical id. A load's canonical names
// start from an empty table, so the ids of the keys asked for in the order
// the spawn asks for them are the ids the spawn will get.
std::string keyTypeTable(uint32_t* scriptAnglesId) {
  Scr_BeginLoadScripts();
  struct Declared {
    const char* key;
    ScrValueType type;
  };
  const Declared declared[] = {{"script_delay", VAR_FLOAT}, {"script_count", VAR_INTEGER},
                               {"script_label", VAR_STRING}, {"script_offset", VAR_VECTOR},
                               {"script_angles", VAR_VECTOR}};
  // Every key the spawn asks about, in its order (the node fields are never
  // asked about).
  for (const KeyValues& e : ENTITIES) {
    if (e[0].second.rfind("node_", 0) != 0 && e[0].second.rfind("NODE_", 0) != 0) continue;
    for (const auto& [k, v] : e)
      if (k != "origin" && k != "angles" && k != "targetname") Scr_GetCanonicalName(k.c_str());
    if (e[0].second == "node_cover_up_3d") Scr_GetCanonicalName("script_angles");
  }
  std::string table;
  for (const Declared& d : declared) {
    const uint32_t id = Scr_GetCanonicalName(d.key);
    if (!std::strcmp(d.key, "script_angles")) *scriptAnglesId = id;
    table.push_back(char(id & 0xFF));
    table.push_back(char(id >> 8));
    table.push_back(char(d.type));
  }
  table.push_back(0);
  table.push_back(0);
  Scr_EndLoadScripts();
  return table;
}

// The level's script set up as the game's start loads it: the key types
// are read while the load is open, before the map's entities spawn.
void loadKeyTypes() {
  Scr_BeginLoadScripts();
  Scr_LoadKeyTypes();
  Scr_EndLoadScripts();
}
const GLevelListener KEY_TYPES_AT_LEVEL_START{loadKeyTypes, nullptr};

ScrValue nodeVariable(uint32_t node, const char* key) {
  const uint32_t object = Scr_FindEntityId(node, SCR_CLASS_PATHNODE);
  if (object == 0) return Scr_UndefinedValue();
  const uint32_t id = Scr_GetCanonicalName(key);
  const uint32_t var = Scr_FindVariable(object, id);
  return var ? Scr_GetVariableValue(object, var) : Scr_UndefinedValue();
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  const std::string text = entityText();
  map.setEntityString(text.c_str());

  // Five records: four "node_" entities bind the first four; the fifth
  // stays unbound but the trees still see it.
  PathGraphBuilder paths;
  paths.AddNode(NODE_PATH, 0, 0, 0);
  paths.AddNode(NODE_PATH, 256, 0, 0);
  paths.AddNode(NODE_COVER_UP_3D, 256, 256, 0, 90);
  paths.AddNode(NODE_TURRET, 0, 256, 0);
  paths.AddNode(NODE_PATH, -256, 0, 0);
  paths.LinkBoth(0, 1).LinkBoth(1, 2).LinkBoth(0, 3).LinkBoth(0, 4);
  char bspName[64];
  Com_GetBspFilename(bspName, sizeof(bspName), "sp_nodes");
  uint32_t scriptAnglesId = 0;
  const std::string keyTypes = keyTypeTable(&scriptAnglesId);
  TestLevelContent level;
  level.name = "sp_nodes";
  level.map = &map;
  level.addAssets = [&](FFZone& zone, const char*) {
    paths.Write(zone, bspName);
    zone.addRawFile("*", keyTypes);
  };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  G_SetLevelListener(G_LEVEL_LISTENER_SCRIPTS, &KEY_TYPES_AT_LEVEL_START);
  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_nodes", false, 0, 0, 1);
  ASSERT_TRUE(G_GetLevel()->started);
  ASSERT_NE(Path_GetLevelData(), nullptr);
  EXPECT_EQ(Path_NodeCount(), 5u);
  EXPECT_EQ(Path_SpawnedNodeCount(), 4u) << "one record per node_ entity, in order";
  int32_t entities = 0;
  for (uint32_t i = G_MAX_CLIENTS; i < ENTITYNUM_WORLD; ++i) entities += G_GetEntity(i)->inUse ? 1 : 0;
  EXPECT_EQ(entities, 1) << "the nodes became no entities; the script origin did";
  EXPECT_EQ(Path_FirstNodeOfKinds(1u << NODE_TURRET), Path_NodeByIndex(3));
  EXPECT_EQ(Path_NodeByIndex(3)->turretEntity, -1);
  EXPECT_NEAR(Path_NodeByIndex(2)->forward[1], 1.0f, 1e-6) << "the forward of the stored yaw";

  // The declared keys as script variables; an undeclared key and a vector
  // key are not stored.
  ScrValue v = nodeVariable(0, "script_delay");
  EXPECT_EQ(v.type, VAR_FLOAT);
  EXPECT_FLOAT_EQ(v.u.floatValue, 1.5f);
  v = nodeVariable(0, "script_count");
  EXPECT_EQ(v.type, VAR_INTEGER);
  EXPECT_EQ(v.u.intValue, 3);
  v = nodeVariable(0, "script_label");
  ASSERT_EQ(v.type, VAR_STRING);
  EXPECT_STREQ(ScrString_GetText(v.u.stringValue), "left");
  EXPECT_EQ(nodeVariable(0, "script_unlisted").type, VAR_UNDEFINED);
  EXPECT_EQ(nodeVariable(1, "script_offset").type, VAR_UNDEFINED) << "a vector key is a script error";
  EXPECT_EQ(Scr_FindEntityId(1, SCR_CLASS_PATHNODE), 0u) << "no declared key: no object";
  v = nodeVariable(3, "script_label");
  ASSERT_EQ(v.type, VAR_STRING) << "a turret node keeps its keys";
  EXPECT_STREQ(ScrString_GetText(v.u.stringValue), "gun");
  // "Cover Up 3D", stored yaw 90, angles 10.7 95.2 -3.5.
  const uint32_t cover = Scr_FindEntityId(2, SCR_CLASS_PATHNODE);
  ASSERT_NE(cover, 0u);
  const uint32_t anglesVar = Scr_FindVariable(cover, scriptAnglesId);
  ASSERT_NE(anglesVar, 0u);
  v = Scr_GetVariableValue(cover, anglesVar);
  ASSERT_EQ(v.type, VAR_VECTOR);
  EXPECT_EQ(v.u.vectorValue[0], 10.0f);
  EXPECT_EQ(v.u.vectorValue[1], 5.0f);
  EXPECT_EQ(v.u.vectorValue[2], -4.0f);

  // Headless game frames; between them the parked server answers queries.
  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_WaitServer();
  const int32_t start = G_GetTime();
  struct Query {
    float at[3];
    int32_t node;  // -1 none
  };
  const Query queries[] = {{{10, 5, 0}, 0}, {{250, 10, 0}, 1}, {{-250, 0, 0}, 4}, {{0, -400, 0}, -1}};
  for (int32_t frame = 0; frame < 10; ++frame) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    SV_WaitServer();
    const Query& q = queries[frame % 4];
    const PathNode* found = Path_NearestNodeFromPoint(q.at, PATH_TRACE_MASK, nullptr);
    EXPECT_EQ(found, q.node < 0 ? nullptr : Path_NodeByIndex(uint32_t(q.node))) << "frame " << frame;
  }
  EXPECT_GT(G_GetTime(), start) << "game frames ran";
  // A sentient made during the run caches its nearest node.
  GameEntity* marker = G_GetEntity(G_MAX_CLIENTS);
  ASSERT_TRUE(marker->inUse);
  Sentient* s = Sentient_Alloc(SENTIENT_SCRIPT);
  ASSERT_NE(s, nullptr);
  Sentient_Init(s, marker, TEAM_AXIS);
  EXPECT_EQ(Sentient_GetNearestNode(s), Path_NodeByIndex(0));
  EXPECT_EQ(marker->sentient, s);
  // Freeing the entity frees its sentient.
  G_FreeEntity(marker);
  EXPECT_FALSE(s->inUse);
  EXPECT_EQ(Sentient_First(0xFFFFFFFFu), nullptr);
  G_SetLevelListener(G_LEVEL_LISTENER_SCRIPTS, nullptr);
}

TEST(AiLevel, AWrittenLevelBindsItsNodesAtMapStartAndAnswersQueriesHeadless) {
  TestRunInStartedEngine(run, [] { G_SetLevelListener(G_LEVEL_LISTENER_SCRIPTS, nullptr); });
}

}  // namespace
