// The terminal in place of the console window: output goes to standard
// output; typed lines come from standard input through a reader thread that
// feeds a queue, so the frame never blocks on input. The end of input, and
// SIGINT or SIGTERM, count as the console window being closed.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest line kept; the rest of a longer line is dropped, so endless input
// without line ends cannot grow the queue without bound.
inline constexpr size_t SHIM_CONSOLE_LINE_MAX = 4096;

// Starts reading lines from fd (0 for standard input) on a reader thread.
// A second start while one reader runs does nothing.
void ShimConsole_StartInput(int fd);
// Stops the reader (waits for it) and forgets queued lines, the closed
// state and a stop signal's grace period; tests use it between cases.
void ShimConsole_StopInput();
bool ShimConsole_IsReading();

// Takes the oldest complete line (without its line end) into out (size
// bytes, cut to fit); false when none is waiting.
bool ShimConsole_TakeLine(char* out, size_t size);
// True once input ended (or a stop signal arrived) and every line read before
// was taken.
bool ShimConsole_IsClosed();

// SIGINT and SIGTERM close the console instead of killing the process (the
// first of them; a second one kills as usual). The first one also gives the
// orderly quit a grace period: should the process still run when it is
// over, the signal ends it as it would have without the handler, so that a
// quit that never comes cannot keep the program alive.
void ShimConsole_InstallSignalHandlers();
inline constexpr unsigned SHIM_CONSOLE_STOP_GRACE_SECONDS = 10;
// Tests: a shorter grace period (at least 1 s) for the signals after it.
void ShimConsole_SetStopGraceSecondsForTest(unsigned seconds);
// True once a stop signal arrived (or ShimConsole_SimulateClose ran): the
// user asked the program to end, whatever lines are still queued.
bool ShimConsole_IsInterrupted();
// Marks the console closed, as the signal handlers do (tests).
void ShimConsole_SimulateClose();

// Writes text to standard output (or to the test sink).
void ShimConsole_Write(const char* text);
using ShimConsoleSink = void (*)(const char* text);
void ShimConsole_SetOutputSinkForTest(ShimConsoleSink sink);
