// The test level the server's spawn loads when a level's zones carry no
// collision map: a floor of 1024 x 1024 units with its top at z = 0, four
// walls 128 units high around it and a player start at (0, 0, 0) facing +x.
#pragma once

#include <cstdint>

// Half the floor's side; the walls stand just outside it.
inline constexpr float TEST_LEVEL_HALF_SIZE = 512.0f;
inline constexpr float TEST_LEVEL_WALL_HEIGHT = 128.0f;

// Makes the map load find the test level for every level map ("maps/...")
// whose zones hold no "col_map_sp" of their own (the database is asked
// first). Call after the
// engine started; stays until TestLevel_Uninstall.
void TestLevel_Install();
void TestLevel_Uninstall();
// The server's spawn of the map (a plain map, not a save) with the test
// level installed for its load only.
void TestLevel_SpawnMap(const char* mapName);
