// What start-up records for every layer: the command line as the process got
// it, the build identity, the safe-mode request and whether start-up has
// finished. The start-up itself (the order in which the subsystems start) is
// the application's.
#pragma once

#include <cstdint>

// The command-line copies keep 1023 characters and the terminator.
inline constexpr int32_t MAX_COMMAND_LINE = 1024;

// Build identity.
inline constexpr const char* PRODUCT_CODE = "Q7";
inline constexpr const char* PRODUCT_VERSION = "1.3";
inline constexpr int32_t BUILD_NUMBER = 1120409;
inline constexpr const char* BUILD_DATE = "Mon Nov 03 15:57:46 2014";
inline constexpr const char* BUILD_PLATFORM = "win64";

// Keeps at most 1023 characters of the process's command line; never
// changed afterwards (the message boxes search it for "+unattended").
void Com_SetCommandLine(const char* text);
const char* Com_GetCommandLine();

// The improper-quit question asked for safe mode; start-up reads it.
void Com_RequestSafeMode();
bool Com_IsSafeModeRequested();

// Set as the last step of start-up; the configuration writer does nothing
// before.
void Com_SetInitDone();
bool Com_IsInitDone();

// "%d %s" of the build number and date, formatted on each call.
const char* Com_GetBuildString();
int32_t Com_GetBuildNumber();
// The text of the "version" dvar: "%s %s build %s %s" of product code,
// version, build string and platform.
const char* Com_GetVersionString();

// Back to the process-start state (tests).
void Com_ResetStartupFacts();
