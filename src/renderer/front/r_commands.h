// The renderer's console commands, registered when the render device
// starts and removed when it shuts down: "imagelist" (the loaded images),
// "r_savesun <name>" and "r_loadsun <name>" (the sun settings file
// "sun/<name>.sun", one "name \"value\"" line per sun variable).
#pragma once

#include <cstdint>

// (R_RegisterCommands and R_UnregisterCommands: renderer/device/r_device_steps.h.)

inline constexpr int32_t R_SUN_DVAR_COUNT = 21;
inline constexpr int32_t R_SUN_FILE_BUFFER_BYTES = 8192;
// The sun variables in the file's order.
const char* const* R_GetSunDvarNames();

// Whether the sun commands may run for the local client: the client shell
// answers whether its game is running (none: never).
void R_SetSunCommandGate(bool (*inGame)(int32_t localClientNum));

// The file of a map: "sun/<map>.sun"; false for a name that would leave
// the folder (separators, "..") or does not fit.
bool R_SunFileName(const char* mapName, char* out, int32_t size);
// The two commands' work: writes the current values to the map's file;
// sets the 21 variables from a file's text (every other line is ignored).
bool R_SaveSunSettings(const char* mapName);
bool R_LoadSunSettingsFromText(const char* text, const char* fileName);
// How many loads the backend was asked to apply (each successful load).
uint32_t R_GetSunSettingsLoadCount();

void R_SaveSun_f();
void R_LoadSun_f();
