// What the job system's files share (not part of its interface).
#pragma once

#include <atomic>
#include <cstdint>

// Internal to the renderer's library: every add, take and scan calls these,
// so they bind inside it (inlined in their own file) rather than through
// the library's exported table.
#pragma GCC visibility push(hidden)

bool R_WorkerQueuePending(int32_t type);
bool R_WorkerQueueReady(int32_t type);
// firstBusyQueue: lowered to type by compare-and-swap when higher; reset to
// none only while it still names type.
void R_LowerFirstBusyQueue(int32_t type);
void R_ResetFirstBusyQueue(int32_t type);
// A waiter wants queue type run: when the queue has records ready, sets the
// wake event for the threads that sleep on it and lets an idle worker out (a
// queue whose commands are all running gives nobody anything to take).
// R_ResetWorkerWake resets the event (every reset is followed by a scan of
// the queues).
void R_WakeSleepingWorkers(int32_t type);
void R_ResetWorkerWake();
std::atomic<int32_t>& R_WorkerPriorityQueue();
std::atomic<int32_t>& R_WorkerMainThreadWaitQueue();
std::atomic<int32_t>& R_WorkerSleepingThreadCount();
std::atomic<int32_t>& R_WorkerThreadCountValue();
// Warning 67 may print again at once (tests and the threads' shutdown).
void R_ResetWorkerQueueFullWarning();
// The calling thread is a worker thread (its commands are counted).
void R_MarkWorkerThread();
// Records the calling thread has taken from the queues so far.
uint32_t R_GetThreadTakenWorkerCmds();
// The queue has no blocked test: its records are taken in batches.
bool R_WorkerQueueTakesBatches(int32_t type);
// A queue other than type holds a batch's worth of ready records.
bool R_AnyOtherWorkerBatchReady(int32_t type);
#pragma GCC visibility pop
