// Starting another program (the launcher the quit path's queued program
// start uses, installed by the online layer at start-up).
#pragma once

// Starts a program; false on failure.
bool Sys_CreateProcess(const char* path, const char* arguments);
