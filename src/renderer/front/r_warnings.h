// Renderer warnings: soft limits the renderer meets while it keeps running
// (a full list, an exhausted pool) raise a numbered warning, printed on the
// "gfx" console channel and then held back for "r_warningRepeatDelay"
// seconds' worth of renderer frames.
#pragma once

#include <cstdarg>
#include <cstdint>

inline constexpr int32_t R_WARNING_COUNT = 115;
// The longest printed warning, terminator included; longer texts are cut.
inline constexpr int32_t R_WARNING_TEXT_SIZE = 1024;
// The console's "gfx" channel.
inline constexpr int32_t R_WARNING_CHANNEL = 8;
// A worker command larger than its queue's record ("%s": the queue's name).
inline constexpr int32_t R_WARN_WORKER_CMD_SIZE = 67;

// Raises warning `number` with the arguments its format needs unless the
// same number was raised too recently; any thread. True when it printed
// (callers need not look). Numbers outside the table print nothing.
bool R_WarnOncePerFrame(int32_t number, ...);
bool R_WarnOncePerFrameV(int32_t number, va_list args);
// The printf format of a warning; null outside the table.
const char* R_GetWarningFormat(int32_t number);
// Every warning may be raised again (renderer start-up).
void R_ClearWarningTimes();
// Registers "r_warningRepeatDelay" (part of the renderer's registration).
void R_RegisterWarningDvars();
// Frames per second of the last renderer frame, measured at the first call
// in each frame: 0 before two consecutive frames were seen and in a frame
// that follows skipped ones.
float R_GetMeasuredFrameRate();
void R_ResetFrameRateMeasurement();
// The renderer frame until which (inclusive) a warning is held back.
uint32_t R_GetWarningNextFrame(int32_t number);
