// Path search on a level the engine spawns: a writer-made level zone carries
// the map and its "aipaths" data; after the map starts, a search between
// two of the loaded nodes gives the route the builder's in-memory graph
// gives, and a badplace added on that route turns the search aside; the
// walk tests meet the level's linked entities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "ff_zone.h"
#include "game/ai/actor_path.h"
#include "game/ai/badplace.h"
#include "game/ai/path_node.h"
#include "game/ai/path_search.h"
#include "game/ai/path_trace.h"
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
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

// A square: the short way 0-1-2 along x, the long way round through 3.
PathGraphBuilder graph() {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 200, 0, 0);
  b.AddNode(NODE_PATH, 400, 0, 0);
  b.AddNode(NODE_PATH, 200, 200, 0);
  b.LinkBoth(0, 1).LinkBoth(1, 2).LinkBoth(0, 3).LinkBoth(3, 2);
  return b;
}

std::vector<int32_t> route(uint32_t from, uint32_t to) {
  ActorPath path;
  Path_Init(&path);
  path.team = 1;
  path.pathrandompercent = 0;
  path.contentMask = 0x2820011u;
  PathSearchRequest r;
  Path_ClearRequest(&r);
  float start[3], goal[3];
  Path_GetNodeOrigin(Path_NodeByIndex(from), start);
  Path_GetNodeOrigin(Path_NodeByIndex(to), goal);
  r.path = &path;
  r.startPos = start;
  r.goalPos = goal;
  r.startNode = Path_NodeByIndex(from);
  r.goalNode = Path_NodeByIndex(to);
  r.jumpFactor = 1.0f;
  std::vector<int32_t> out;
  if (!Path_FindPath(&r)) return out;
  for (int32_t i = path.pointCount - 1; i >= 0; --i) out.push_back(path.points[i].node);
  Path_Clear(&path);
  return out;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 1024.0f, 1024.0f);
  std::string text = "{\n\"classname\" \"worldspawn\"\n}\n";
  for (const char* origin : {"0 0 0", "200 0 0", "400 0 0", "200 200 0"})
    text += std::string("{\n\"classname\" \"node_pathnode\"\n\"origin\" \"") + origin + "\"\n}\n";
  map.setEntityString(text.c_str());
  char bspName[64];
  Com_GetBspFilename(bspName, sizeof(bspName), "sp_paths");
  TestLevelContent level;
  level.name = "sp_paths";
  level.map = &map;
  level.addAssets = [&](FFZone& zone, const char*) { graph().Write(zone, bspName); };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_paths", false, 0, 0, 1);
  ASSERT_TRUE(G_GetLevel()->started);
  PathData* loaded = Path_GetLevelData();
  ASSERT_NE(loaded, nullptr);
  ShimClock_AdvanceMs(50);
  Com_Frame();
  SV_WaitServer();

  const std::vector<int32_t> fromLevel = route(0, 2);
  EXPECT_EQ(fromLevel, (std::vector<int32_t>{0, 1, 2}));
  {
    // The same search over the builder's graph in memory.
    PathGraph memory = graph().Build("maps/sp_paths_memory.d3dbsp");
    Path_SetLevelData(memory.data());
    EXPECT_EQ(route(0, 2), fromLevel);
    Path_SetLevelData(loaded);
  }

  BadPlaceArc arc{};
  arc.origin[0] = 200;
  arc.radius = 40;
  arc.halfHeight = 100;
  arc.endYaw = 360;
  ASSERT_EQ(BadPlace_AddArc(ScrString_Intern("middle", 0), 60000, 0x2, 0, arc), 1);
  EXPECT_EQ(route(0, 2), (std::vector<int32_t>{0, 3, 2}));

  // The level keeps running with the badplace.
  ShimClock_AdvanceMs(50);
  Com_Frame();
  SV_WaitServer();
  EXPECT_EQ(route(0, 2), (std::vector<int32_t>{0, 3, 2}));

  // The walk tests of path following see the level's linked game entities
  // through the server's world: a crate on the straight way blocks it.
  const uint32_t walkMask = 0x2820011u & ~0x2000000u;
  const float from[3] = {0, 0, 0}, to[3] = {400, 0, 0};
  float end[3];
  EXPECT_TRUE(Path_TraceMove(from, to, int32_t(ENTITYNUM_NONE), walkMask, end, PATH_WALK_STEP, true, false, nullptr, 0));
  GameEntity* crate = G_Spawn();
  ASSERT_NE(crate, nullptr);
  crate->contents = 1;
  crate->solid = SOLID_BOX;
  crate->box = {{0.0f, 0.0f, 36.0f}, {16.0f, 16.0f, 36.0f}};
  crate->currentOrigin[0] = 300.0f;
  G_LinkEntity(crate);
  EXPECT_FALSE(Path_TraceMove(from, to, int32_t(ENTITYNUM_NONE), walkMask, end, PATH_WALK_STEP, true, false, nullptr, 0));
  EXPECT_LT(end[0], 300.0f);
  G_UnlinkEntity(crate);
  EXPECT_TRUE(Path_TraceMove(from, to, int32_t(ENTITYNUM_NONE), walkMask, end, PATH_WALK_STEP, true, false, nullptr, 0));
  G_FreeEntity(crate);
}

TEST(PathLevel, SearchesTheLoadedPathDataAndAvoidsABadplace) {
  TestRunInStartedEngine(run);
}

}  // namespace
