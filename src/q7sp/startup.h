// Start-up and the main loop: the process entry, the command line, the
// order in which every subsystem starts, the front end, and the wiring of
// the common services the application itself provides.
#pragma once

#include <cstdint>
#include <string>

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

// Joins the process arguments (argv[1] on) into the one command line that
// start-up splits: separated by blanks, with an argument that holds a blank
// or a double quote, or is empty, put in double quotes (its own quotes
// escaped) so that the command's tokenizer gives it back whole.
std::string Com_JoinArguments(int argc, const char* const* argv);

// Splits text in place at "+" and line feeds into at most 32 commands and
// clears every command that does not begin with an allowed prefix. An
// allowed command keeps only its first line (up to a ";", a carriage
// return or a line feed, which the 32nd command may still hold), so it
// cannot bring a second command with it.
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
