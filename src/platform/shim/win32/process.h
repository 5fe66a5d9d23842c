// The process in place of the Windows process calls: its id, whether another
// process still runs, the small id files the single-instance check keeps, and
// the exit. Tests can switch the exit into a throw so that code paths which
// end the process can be run and checked.
#pragma once

#include <cstdint>

uint32_t ShimProcess_Id();
// True when a process with this id exists (and is not a zombie).
bool ShimProcess_IsRunning(uint32_t pid);

// Reads the 4-byte id stored in path; false when the file is missing or
// shorter than 4 bytes.
bool ShimProcess_ReadIdFile(const char* path, uint32_t* outPid);
// Creates path anew (always) holding the 4-byte id; false when it cannot be
// created or written. The file is created hidden where the platform knows
// the notion; here its name already starts with "__".
bool ShimProcess_WriteIdFile(const char* path, uint32_t pid);
bool ShimProcess_DeleteFile(const char* path);

// Thrown by ShimProcess_Exit while exit throwing is on.
struct ShimProcessExit {
  int32_t code;
};
// Ends the process with code; in test mode throws ShimProcessExit instead.
[[noreturn]] void ShimProcess_Exit(int32_t code);
void ShimProcess_SetExitThrows(bool throws);

// Process priority class (recorded; the values are the Windows ones).
inline constexpr uint32_t SHIM_PRIORITY_CLASS_IDLE = 0x40;
inline constexpr uint32_t SHIM_PRIORITY_CLASS_NORMAL = 0x20;
inline constexpr uint32_t SHIM_PRIORITY_CLASS_HIGH = 0x80;
void ShimProcess_SetPriorityClass(uint32_t priorityClass);
uint32_t ShimProcess_GetPriorityClass();
