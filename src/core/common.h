// Start-up and the main loop: the process entry, the command line, the
// order in which every subsystem starts, and the build identity.
#pragma once

#include <cstdint>

// Command-line limits: the copy keeps 1023 characters and the split makes at
// most 32 commands.
inline constexpr int32_t MAX_COMMAND_LINE = 1024;
inline constexpr int32_t MAX_COMMAND_LINES = 32;

// Build identity.
inline constexpr const char* PRODUCT_CODE = "Q7";
inline constexpr const char* PRODUCT_VERSION = "1.3";
inline constexpr int32_t BUILD_NUMBER = 1120409;
inline constexpr const char* BUILD_DATE = "Mon Nov 03 15:57:46 2014";
inline constexpr const char* BUILD_PLATFORM = "win64";

// The process entry. Returns 0 when start-up is refused; otherwise the loop
// runs until the quit path ends the process.
int32_t WinMain(void* instance, void* previousInstance, char* commandLine, int32_t showCommand);

// Starts every subsystem in order. Any error here is fatal.
void Com_Init(char* commandLine);

void Com_SetCommandLine(const char* text);
const char* Com_GetCommandLine();
// Splits text in place at "+" and line feeds into at most 32 commands and
// clears every command that does not begin with an allowed prefix.
void Com_ParseCommandLine(char* text);
int32_t Com_GetCommandLineCount();
const char* Com_GetCommandLineEntry(int32_t index);
void Com_AddStartupCommands();
bool Com_SafeMode();
void Com_RequestSafeMode();

void Com_LoadPreGfxZone();
void Com_ResetPreGfxZone();
void Com_LoadFrontEnd();
void Com_LoadUiZone();

const char* Com_GetBuildString();
int32_t Com_GetBuildNumber();
// The text of the "version" dvar.
const char* Com_GetVersionString();

void Com_RegisterDvars();
void UI_RegisterMapDvars();

void Com_SetWeaponDefOwner(int32_t owner);
void Com_ClearWeaponDefOwner(int32_t owner);

// True once Com_Init has run to its end.
bool Com_IsInitDone();

// One pass of the main loop (WinMain loops over it forever).
void Com_MainLoopPass();

// Returns the module to its process-start state (tests).
void Com_ResetStartupState();
