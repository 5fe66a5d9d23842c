// Shared set-up of the dvar tests: script strings, the command module wired
// to the dvars, and a fresh registry per test.
#pragma once

#include <string>
#include <vector>

void DvarTestEnv_Begin();
void DvarTestEnv_End();
// Executes one console line through the command module; a line that is
// neither a command nor a dvar lands in DvarTestEnv_Forwarded().
void DvarTestEnv_ExecuteLine(const char* line);
std::vector<std::string>& DvarTestEnv_Forwarded();
