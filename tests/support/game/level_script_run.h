// Steps of the builtin start-up tests on a level the running engine has
// spawned: writing and spawning the level, one more game frame, and a
// function of the level's script run as a thread.
#pragma once

#include <filesystem>
#include <string>

#include "level_writer.h"

// Writes the level's zone into the install folder, lets one common frame
// run, spawns the level through the server's map start and runs its first
// game frame. False with `error` set when the zone cannot be written or the
// level did not start.
bool TestLevel_WriteAndSpawn(const std::filesystem::path& install, const TestLevelContent& level, std::string* error);

// Common frames until at least one more game frame has run (at most 20): a
// common frame that finds the server thread still busy leaves its frame for
// the next.
void TestLevel_RunGameFrame();

// Links the script "maps/<level>" and runs its function `name` as a thread
// up to its first wait. False when the script or the function is missing.
bool TestLevel_RunScriptFunction(const char* level, const char* name);
