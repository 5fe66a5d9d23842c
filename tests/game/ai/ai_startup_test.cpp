// The AI's level state through the engine's own start-up: after Com_Init, a
// level whose zone carries path data (written by our zone writer) loads it
// at the game start, with its names, links, trees and visibility table;
// the next level without path data starts with none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/ai/threat_bias.h"
#include "mantle_anims.h"
#include "path_graph_builder.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "test_map_level.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A level zone (the mantle animations every game start needs, and the path
// data when given) with its empty English language zone.
void writeLevel(const std::filesystem::path& install, const std::string& name, const PathGraphBuilder* paths,
                void (*damage)(PathData* data) = nullptr) {
  FFZone zone(name);
  MantleAnims_AddToZone(&zone);
  if (paths) {
    PathData* data = paths->Write(zone, "maps/" + name + ".d3dbsp");
    if (damage) damage(data);
  }
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / (name + ".ff"), zone.write(write));
  FFZone language("eng_" + name);
  writeFile(install / "zone" / "english" / ("eng_" + name + ".ff"), language.write(write));
}

void spawn(const char* level) {
  try {
    TestLevel_SpawnMap(level);
  } catch (const ComErrorUnwind&) {
    FAIL() << Com_GetErrorText();
  }
}

TEST(AiStartup, TheGameStartLoadsTheLevelsPathData) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  // The common zone with the default animation the level changes need.
  MantleAnims_LoadDefaultAnimZone(install.path().string(), "ai_common");

  PathGraphBuilder paths;
  for (int i = 0; i < 12; ++i) paths.AddNode(i == 5 ? NODE_COVER_CROUCH : NODE_PATH, float(i) * 64, 0, 0, 0);
  for (uint16_t i = 0; i + 1 < 12; ++i) paths.LinkBoth(i, uint16_t(i + 1));
  paths.SetName(5, PATH_NAME_TARGETNAME, "crate_cover");
  paths.SetVisible(3, 5);
  writeLevel(install.path(), "ai_paths", &paths);
  writeLevel(install.path(), "ai_empty", nullptr);
  // The same graph stored with a tree split on axis 7.
  writeLevel(install.path(), "ai_damaged", &paths, [](PathData* data) { data->trees->axis = 7; });

  spawn("ai_paths");
  ASSERT_NE(Path_GetLevelData(), nullptr);
  EXPECT_EQ(Path_NodeCount(), 12u);
  const PathNode* cover = Path_NodeByIndex(5);
  EXPECT_EQ(cover->type, NODE_COVER_CROUCH);
  EXPECT_STREQ(ScrString_GetText(cover->names[PATH_NAME_TARGETNAME]), "crate_cover");
  EXPECT_EQ(cover->linkCount, 2u);
  EXPECT_EQ(cover->enabledLinkCount, 2u) << "links reset at level start";
  EXPECT_EQ(cover->turretEntity, -1);
  EXPECT_TRUE(Path_NodesVisible(Path_NodeByIndex(3), cover));
  EXPECT_FALSE(Path_NodesVisible(Path_NodeByIndex(4), cover));
  // The radius search walks the loaded tree.
  PathNodeHit hits[16];
  const float at[3] = {320, 0, 0};
  EXPECT_EQ(Path_NodesInCylinder(at, nullptr, 64, 10, hits, 16, PATH_KINDS_ALL_BUT_ERROR), 3);
  EXPECT_EQ(ThreatBias_GetGroups().count, 1) << "the groups started with the level";
  for (const char* name : {"ai_eventDistGunShot", "ai_busyEventDistGunShot", "ai_threatSightDelayDistMin"}) {
    const dvar* d = Dvar_FindVar(name);
    ASSERT_NE(d, nullptr) << name << " registered with the level";
  }
  EXPECT_EQ(Dvar_FindVar("ai_eventDistGunShot")->flags, 196u);
  EXPECT_NE(Sentient_Alloc(SENTIENT_SCRIPT), nullptr);

  // The next level has none, and starts with no sentient in use.
  spawn("ai_empty");
  EXPECT_EQ(Path_GetLevelData(), nullptr);
  EXPECT_EQ(Path_NodeCount(), 0u);
  EXPECT_EQ(Sentient_First(0xFFFFFFFFu), nullptr);

  // Stored data a search could not walk safely ends the map's start with
  // the recoverable error, before anything reads through it.
  bool refused = false;
  try {
    TestLevel_SpawnMap("ai_damaged");
  } catch (const ComErrorUnwind&) {
    refused = true;
    EXPECT_EQ(Com_GetErrorCode(), ERR_DROP);
    EXPECT_NE(std::string(Com_GetErrorText()).find("split on axis 7"), std::string::npos) << Com_GetErrorText();
    Com_ResetErrorState();
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(Path_GetLevelData(), nullptr);
}

}  // namespace
