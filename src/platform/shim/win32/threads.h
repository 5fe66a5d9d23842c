// Threads in place of the Windows thread calls: threads created suspended and
// resumed, recorded priorities, processor affinity, a small id per thread and
// thread-local slots. Linux cannot stop a running thread from outside, so a
// suspend request only takes effect where the thread passes a check point
// (ShimThread_CheckPoint); threads created suspended wait before their entry.
#pragma once

#include <atomic>
#include <cstdint>

struct ShimThread;  // opaque; lives until the process ends
using ShimThreadEntry = uint32_t (*)(void* arg);

// Windows thread priority levels the engine uses.
inline constexpr int32_t SHIM_THREAD_PRIORITY_IDLE = -15;
inline constexpr int32_t SHIM_THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int32_t SHIM_THREAD_PRIORITY_NORMAL = 0;
inline constexpr int32_t SHIM_THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int32_t SHIM_THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int32_t SHIM_THREAD_PRIORITY_TIME_CRITICAL = 15;

// Every thread gets at least this much stack, whatever the process's default:
// what a Windows thread reserves, and room for the large work buffers engine
// code keeps on the stack (the skeleton pose buffer of renderer workers is
// 52944 bytes).
inline constexpr uint64_t SHIM_THREAD_MIN_STACK_SIZE = 1u << 20;

// Starts a thread running entry(arg); with suspended it waits until the first
// ShimThread_Resume. nullptr when the system refuses (or a test asked for
// failure through ShimThread_FailNextCreate). The thread is detached: the
// handle stays valid after the entry returns.
ShimThread* ShimThread_Create(ShimThreadEntry entry, void* arg, bool suspended);
// Lowers the suspend count; at zero a thread created suspended starts and a
// thread held at a check point goes on. Answers the previous count.
int32_t ShimThread_Resume(ShimThread* thread);
// Raises the suspend count; the thread stops at its next check point.
int32_t ShimThread_Suspend(ShimThread* thread);
int32_t ShimThread_GetSuspendCount(const ShimThread* thread);
// Blocks the calling engine thread while its suspend count is above zero.
void ShimThread_CheckPoint();

// A handle for the calling thread (made on first use; the main thread's
// handle is the one its start-up duplicates).
ShimThread* ShimThread_Current();
// Small non-zero number that names a thread for the life of the process.
uint32_t ShimThread_Id(const ShimThread* thread);
uint32_t ShimThread_CurrentId();
// True once the thread's entry has returned.
bool ShimThread_HasEnded(const ShimThread* thread);
// Waits (real time) until the thread's entry has returned.
void ShimThread_Join(ShimThread* thread);

// Forgets the record of a thread whose entry has returned (after
// ShimThread_Join); a thread still running keeps its record.
void ShimThread_Close(ShimThread* thread);

// Priority: recorded and answered back; no system call (raising priorities
// needs privileges the game does not have on this platform).
void ShimThread_SetPriority(ShimThread* thread, int32_t priority);
int32_t ShimThread_GetPriority(const ShimThread* thread);

// Affinity: a mask of processors the thread may run on. The mask is recorded
// and, unless tests switched pinning off, applied with pthread_setaffinity_np
// (bits naming processors that do not exist are ignored by the system).
void ShimThread_SetAffinity(ShimThread* thread, uint64_t mask);
uint64_t ShimThread_GetAffinity(const ShimThread* thread);  // 0 until set
void ShimThread_SetAffinityPinning(bool apply);

// The process affinity mask (which processors the process may use). Tests
// can install a mask of their own to model a given machine; 0 removes it.
uint64_t ShimProcess_GetAffinityMask();
void ShimProcess_SetAffinityMaskForTest(uint64_t mask);

// Tests: the next ShimThread_Create fails.
void ShimThread_FailNextCreate();

// Thread-local slots (like TlsAlloc): an index whose value is per thread.
inline constexpr int32_t SHIM_TLS_SLOTS = 64;
int32_t ShimTls_Alloc();  // -1 when all are taken
void ShimTls_Free(int32_t slot);
void* ShimTls_Get(int32_t slot);
void ShimTls_Set(int32_t slot, void* value);

// Waits on a 32-bit word, like WaitOnAddress: returns once another thread
// wakes the word's waiters, at once when the word no longer holds expected
// (the test and the sleep are one step, so a change made after the caller
// read the word cannot be slept through), or after timeoutUs microseconds
// of real time. It may also return for no reason: callers read the word
// again.
void ShimThread_WaitOnWord(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeoutUs);
// Wakes up to count of the threads waiting on the word (INT32_MAX: all).
void ShimThread_WakeWord(std::atomic<uint32_t>* word, int32_t count);
