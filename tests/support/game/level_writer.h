// Writes a level the engine's spawn loads: one level zone (and its empty
// English language zone) in an install folder holding the level's
// collision map with its entity string (a TestMapBuilder map, named
// "maps/<level>.d3dbsp" as the spawn looks it up), its path data when
// given, script files assembled by tools/scrasm, and the player mantle
// animations every game start needs.
#pragma once

#include <filesystem>
#include <string>

class TestMapBuilder;
struct PathData;
class PathGraphBuilder;

struct TestLevelContent {
  std::string name;                  // the level (and zone) name
  TestMapBuilder* map = nullptr;     // null: a level without a map
  const PathData* pathData = nullptr;  // listed as the "aipaths" asset when set
  std::string scripts;               // scrasm source ("file <name>" blocks); empty: none
  // Path nodes written as the level's "aipaths" asset (under the map's BSP
  // name); used when pathData is not set.
  const PathGraphBuilder* pathGraph = nullptr;
};

// Writes and loads (synchronously) the common zone levels stand on: the
// default assets the database copies into what an unloaded level zone
// leaves referenced (the "void" animation, the "$default" script file).
void TestLevel_LoadCommonZone(const std::filesystem::path& install);

// False with the reason (the assembler's "line N: ...") when the scripts do
// not assemble.
bool TestLevel_WriteZone(const std::filesystem::path& install, const TestLevelContent& content, std::string* error);
