// Writes a level the engine's spawn loads: one level zone (and its empty
// English language zone) in an install folder holding the level's
// collision map with its entity string (a TestMapBuilder map, named
// "maps/<level>.d3dbsp" as the spawn looks it up), its path data when
// given, script files assembled by tools/scrasm, and the player mantle
// animations every game start needs, and any string tables.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "database/db_file.h"

class FFZone;
struct ColMap;
class TestMapBuilder;
struct PathData;
class PathGraphBuilder;

struct TestLevelContent {
  std::string name;                  // the level (and zone) name
  TestMapBuilder* map = nullptr;     // null: a level without a map
  const PathData* pathData = nullptr;  // listed as the "aipaths" asset when set
  std::string scripts;               // scrasm source ("file <name>" blocks); empty: none
  // Every level's load needs its code scripts, the default state scripts,
  // "animscripts/scripted" and the script of each AI type its entities
  // name: the writer adds each of those (and the level's main) that
  // `scripts` does not hold as a file whose labels do nothing, and the
  // "generic_human" tree's text with the code scripts; a map without
  // entities gets the world's. Off: exactly `scripts` and the map's own
  // entities, for levels whose load is to fail.
  bool completeScripts = true;
  // Further assets of the level's zone (path data of a PathGraphBuilder, its
  // physics world map, raw files), given the map's file name
  // ("maps/<level>.d3dbsp"); empty: none.
  std::function<void(FFZone& zone, const char* bspName)> addAssets;
  // What the level adds to its collision map once it is built (its dynamic
  // entities), with the assets that needs; empty: nothing.
  std::function<void(FFZone& zone, ColMap* map)> addToMap;
  // String tables of the zone: name and rows of cells.
  std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> stringTables;
  // Path nodes written as the level's "aipaths" asset (under the map's BSP
  // name); used when pathData is not set.
  const PathGraphBuilder* pathGraph = nullptr;
  // The zone header's stream records, one run of four per streamed image in
  // the order the zone holds the images; empty: none.
  std::vector<XStreamRecord> streamRecords;
};

// Writes and loads (synchronously) the common zone levels stand on: the
// default assets the database copies into what an unloaded level zone
// leaves referenced (the "void" animation, the "$default" script file),
// and the text of the "generic_human" anim tree.
void TestLevel_LoadCommonZone(const std::filesystem::path& install);

// Writes and loads (synchronously, once per started engine) a zone that
// level changes keep, holding the scripts every level's load needs (the
// code scripts, the default state scripts, "animscripts/scripted") with
// labels that do nothing, and the "generic_human" tree's text: for levels
// whose own zones carry no scripts (the map in memory of test_map_level.h).
void TestLevel_LoadStandardScripts(const std::filesystem::path& install);

// False with the reason (the assembler's "line N: ...") when the scripts do
// not assemble.
bool TestLevel_WriteZone(const std::filesystem::path& install, const TestLevelContent& content, std::string* error);
