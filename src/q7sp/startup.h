// Start-up and the main loop: the process entry, the command line, the
// order in which every subsystem starts, the front end, and the wiring of
// the common services the application itself provides.
#pragma once

#include <cstdint>

#include "core/com_startup.h"

// The command-line split makes at most 32 commands.
inline constexpr int32_t MAX_COMMAND_LINES = 32;

// The process entry. Returns 0 when start-up is refused; otherwise the loop
// runs until the quit path ends the process.
int32_t WinMain(void* instance, void* previousInstance, char* commandLine, int32_t showCommand);

// Starts every subsystem in order (the table "Com_Init"), then runs the
// command-line commands and loads the front end. Any error during the table
// is fatal.
void Com_Init(char* commandLine);

// Installs the application's handlers of the common services that any layer
// may call (quit, ending a game, the pre-graphics zone, the interface's
// dvars). WinMain and Com_Init do it first.
void Com_InstallApplicationHooks();

// Splits text in place at "+" and line feeds into at most 32 commands and
// clears every command that does not begin with an allowed prefix.
void Com_ParseCommandLine(char* text);
int32_t Com_GetCommandLineCount();
const char* Com_GetCommandLineEntry(int32_t index);
// Runs the surviving command-line commands; an error in one runs the error
// cleanup and skips the rest.
void Com_AddStartupCommands();
// True when a command line asked for safe mode (the command is cleared) or
// the improper-quit question did.
bool Com_SafeMode();

void Com_LoadFrontEnd();
void Com_LoadUiZone();

// One pass of the main loop (WinMain loops over it forever).
void Com_MainLoopPass();

// Returns start-up to its process-start state (tests).
void Com_ResetStartupState();
