// The drop-down console: a ring of the text the engine prints, cut into
// lines, drawn over the screen while the console catches keys
// (KEYCATCH_CONSOLE): its background in the "console" material over the
// game-message layout's rectangle, the newest lines that fit, a "white"
// rule and the input line with its cursor.
//
// Start-up: Con_InitConsole (from CL_Init) empties the ring, registers
// "toggleconsole" and installs the core's console print hook;
// Con_ShutdownConsole takes both away. Prints may come from any thread (a
// lock guards the ring); drawing runs on the main thread inside the screen
// refresh.
#pragma once

#include <cstdint>

// The ring holds the newest CON_TEXT_RING_BYTES of text (a power of two: the
// 2D text command reads it with wrapping indices) in at most CON_MAX_LINES
// lines; a longer line is cut into pieces of CON_LINE_MAX_BYTES.
inline constexpr int32_t CON_TEXT_RING_BYTES = 32768;
inline constexpr int32_t CON_MAX_LINES = 1024;
inline constexpr int32_t CON_LINE_MAX_BYTES = 512;
static_assert((CON_TEXT_RING_BYTES & (CON_TEXT_RING_BYTES - 1)) == 0, "ring positions are taken modulo the size");
static_assert((CON_MAX_LINES & (CON_MAX_LINES - 1)) == 0, "line slots are taken modulo the count");

void Con_InitConsole();
void Con_ShutdownConsole();
// Appends printed text: each line feed ends a line, a carriage return is
// dropped, text after the last line feed stays open and the next print
// continues it. Channel 6 ("logfile_only") never reaches the console.
void Con_ConsolePrint(int32_t channel, const char* text);
// Empties the ring.
void Con_ClearConsole();
// "toggleconsole": opens or closes the console for local client 0.
void Con_ToggleConsole_f();
bool Con_IsConsoleOpen();
// The screen refresh's last 2D step: nothing while the console is closed
// or the client has no console font.
void Con_DrawConsole();

// Read-only views for the engine's tests and tools.
// Finished lines held (the open line not counted).
int32_t Con_GetConsoleHeldLines();
// The text of a finished line, 0 the newest, into out; false past the held
// lines.
bool Con_GetConsoleLine(int32_t fromNewest, char* out, int32_t size);
// Where Con_DrawConsole puts things, in screen pixels: the background
// rectangle, the first baseline and the line height, the number of lines
// drawn and the input line's baseline.
struct ConConsoleLayout {
  float x, y, w, h;
  float textX;
  float firstBaseline;
  float lineHeight;
  int32_t visibleLines;
  float ruleY;
  float inputBaseline;
};
bool Con_GetConsoleLayout(ConConsoleLayout* out);
