// The engine's one error path: Com_Error with a code, the fatal exit and the
// orderly quit. Recoverable codes unwind the calling thread by throwing
// ComErrorUnwind to that thread's error-recovery point (the top of a thread,
// the common frame's guard, the start-up guard). Anything that must be given
// back on the way (scratch blocks, locks) is held by RAII.
#pragma once

#include <cstdint>

// Error codes of Com_Error.
enum ErrorCode : int32_t {
  ERR_FATAL = 0,           // unwinds; the cleanup ends the process
  ERR_DROP = 1,            // end the game
  ERR_SERVERDISCONNECT = 2,// lost the own local server
  ERR_DISCONNECT = 3,      // quiet disconnect
  ERR_NOTICE = 4,          // menu notice
  ERR_CLIENT_DROP = 5,     // client-side end
  ERR_NOTICE_ALT = 6,      // menu notice (as 4)
  ERR_POPUP = 7,           // pop-up only
};

inline constexpr int32_t ERROR_TEXT_SIZE = 4096;

// Thrown by Com_Error (and Com_CheckError) to unwind to the thread's
// error-recovery point. Catch it by reference at a recovery point only.
struct ComErrorUnwind {
  int32_t code;
};

// Reports an error. Formats the message, then (by code) unwinds the caller by
// throwing ComErrorUnwind, or returns for the non-unwinding cases of codes
// 4, 6 and 7.
void Com_Error(int32_t code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The text of the last error (kept for the pop-up and the fatal message).
const char* Com_GetErrorText();

// Fatal message and exit; never returns.
[[noreturn]] void Sys_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Leaves the process at once; never returns.
[[noreturn]] void Sys_Quit();

// Orderly shutdown; never returns.
[[noreturn]] void Com_Quit();
