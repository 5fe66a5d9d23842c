// Files read with overlapped reads and completion routines, in place of the
// Windows calls (CreateFile for overlapped reads, ReadFileEx, SleepEx).
//
// One reader thread performs the reads in the order they were issued
// (positioned reads, so one file serves any number of readers). A finished
// read is not reported where it ran: its completion routine is queued for
// the thread that issued it and runs there, during that thread's next
// alertable wait, as an asynchronous procedure call would. Completions of
// one thread therefore run in issue order and never on another thread.
//
// The handles are ordinary descriptors, so the fast-file reader's positioned
// reads can use them too (ShimFile_Descriptor). Reads go through the system
// cache: the same descriptors serve readers whose buffers are not sector
// aligned, which unbuffered reads refuse.
#pragma once

#include <cstdint>

struct ShimFile;  // opaque

// What a failed open answers (never null, never a real file).
inline ShimFile* const SHIM_INVALID_FILE = reinterpret_cast<ShimFile*>(~uintptr_t{0});

// Error codes a completion receives: 0 success; a read that starts at or
// past the end of the file gets SHIM_ERROR_HANDLE_EOF; any other failure of
// the system call SHIM_ERROR_SYSTEM_BASE + errno.
inline constexpr uint32_t SHIM_ERROR_HANDLE_EOF = 38;
inline constexpr uint32_t SHIM_ERROR_SYSTEM_BASE = 0x20000000u;

// SleepEx's answers: the time ran out, or completion routines ran.
inline constexpr uint32_t SHIM_WAIT_TIMEOUT = 0x102;
inline constexpr uint32_t SHIM_WAIT_IO_COMPLETION = 0xC0;

// Opens an existing file for reading, shared with other readers. The path is
// in the engine's form ("\" separators). SHIM_INVALID_FILE when it cannot be
// opened (missing, a folder, no rights).
ShimFile* ShimFile_OpenRead(const char* path);
// Closes the handle (nothing for null or SHIM_INVALID_FILE). A read still in
// flight finishes on its own copy of the file and reports as usual.
void ShimFile_Close(ShimFile* file);
// The descriptor behind a handle, or -1 for null and SHIM_INVALID_FILE.
int ShimFile_Descriptor(const ShimFile* file);

// Runs on the issuing thread during an alertable wait.
using ShimReadCompletion = void (*)(uint32_t errorCode, uint32_t bytesTransferred, void* context);

// Issues a read of size bytes at offset into buffer. The buffer must stay
// valid until the completion ran. False (nothing queued) when the handle is
// not a file or completion is null. A read that reaches past the end of the
// file transfers what there is.
bool ShimFile_ReadEx(ShimFile* file, void* buffer, uint32_t size, uint64_t offset, ShimReadCompletion completion,
                     void* context);

// Reads size bytes at offset into buffer on the calling thread, as a read
// without overlapped I/O does: the error code (0, or as for ShimFile_ReadEx)
// and the bytes transferred come back at once. False when the handle is not
// a file. Held reads and test faults apply as to ShimFile_ReadEx.
bool ShimFile_Read(ShimFile* file, void* buffer, uint32_t size, uint64_t offset, uint32_t* errorCode,
                   uint32_t* bytesTransferred);
// True while a read the calling thread issued with ShimFile_ReadEx has not
// had its completion run.
bool ShimFile_HasReadsInFlight();

// Waits up to ms (SHIM_INFINITE from event.h: no limit). An alertable wait
// ends as soon as completions of the calling thread are queued, runs all of
// them in issue order and answers SHIM_WAIT_IO_COMPLETION; otherwise it
// answers SHIM_WAIT_TIMEOUT. A wait that is not alertable only sleeps (real
// time).
uint32_t ShimThread_SleepEx(uint32_t ms, bool alertable);

// ---------------------------------------------------------------------------
// Test controls
// ---------------------------------------------------------------------------

// While held, the reader thread performs no reads: issued reads wait in
// their queue (so tests can see a waiter wait, and order several reads).
void ShimFile_HoldReadsForTest(bool hold);
// After `skip` more reads succeed, the next `count` reads fail with the
// error code (bytes transferred 0). count 0 removes the fault.
void ShimFile_FailReadsForTest(uint32_t skip, uint32_t count, uint32_t errorCode);
// The position and size the system was last asked to read, and the number of
// reads performed since the process started.
struct ShimFileReadRecord {
  uint64_t offset;
  uint32_t size;
  uint64_t count;
};
ShimFileReadRecord ShimFile_LastReadForTest();
