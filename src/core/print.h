// Console printing. Every line the engine prints goes through Com_Printf with
// a console channel; the console window and the game-message windows filter
// by channel.
#pragma once

#include <cstdarg>
#include <cstdint>

// Channel numbers of the console channel table.
inline constexpr int32_t CON_CHANNEL_DONT_FILTER = 0;
inline constexpr int32_t CON_CHANNEL_ERROR = 1;
inline constexpr int32_t CON_CHANNEL_SYSTEM = 16;

inline constexpr int32_t MAXPRINTMSG = 4096;

void Com_Printf(int32_t channel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Com_PrintWarning(int32_t channel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Com_PrintError(int32_t channel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Com_DPrintf(int32_t channel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Where printed text goes. The default sink writes to the console window
// (standard output on this platform). Tests install their own sink to capture
// what was printed; passing nullptr restores the default.
using PrintSink = void (*)(int32_t channel, const char* text);
void Com_SetPrintSink(PrintSink sink);

// The in-game console's copy of every printed text, beside the sink: the
// client installs it once it can hold lines. It may be called from any
// thread; nullptr removes it.
using ConsolePrintHook = void (*)(int32_t channel, const char* text);
void Com_SetConsolePrintHook(ConsolePrintHook hook);
