// The test level for levels whose zones carry no collision map: the
// built-in test level's map (test_level_content.h) held in memory, which the
// server's spawn loads for any level map whose zones have none of their
// own. The built-in level itself ("map test_level") is a real zone of the
// built-in content.
#pragma once

#include <cstdint>

#include "test_level_content.h"

// Makes the map load find the test level for every level map ("maps/...")
// whose zones hold no "col_map_sp" of their own (the database is asked
// first). Call after the
// engine started; stays until TestLevel_Uninstall.
void TestLevel_Install();
void TestLevel_Uninstall();
// The server's spawn of the map (a plain map, not a save) with the test
// level installed for its load only.
void TestLevel_SpawnMap(const char* mapName);
