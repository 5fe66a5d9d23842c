// Diagnostics of the rigid-body library: its log and warning channels (each
// redirectable by the host), a millisecond stage timer and the atomic float
// accumulators that concurrent step jobs add their times to. Nothing here
// depends on a world.
#pragma once

#include <atomic>
#include <cstdint>

// Formatted texts are cut to this many bytes, the last always 0.
inline constexpr int32_t QV_MESSAGE_SIZE = 256;
// Title of the box that shows the first warning of the process.
inline constexpr const char* QV_WARNING_TITLE = "Quillon Warning";

using qvMessageHandler = void (*)(const char* text);

// ---- channels ---------------------------------------------------------------

// Install the handlers; null restores the defaults (the log prints to the
// standard output, the warning shows a topmost message box).
void qvSetLogHandler(qvMessageHandler handler);
void qvSetWarningHandler(qvMessageHandler handler);

// Formats into a 256-byte buffer (truncating) and hands the text on.
void qvLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Only the first warning of a process is ever delivered; later ones return
// at once without being formatted, whichever thread raises them.
void qvWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs the stack allocator's overflow text the first time any thread calls
// it in the process; returns whether this call logged it.
bool qvDiag_LogStackWarningOnce(const char* text);

// Support contact named in the library's messages; a setting of the host.
void qvSetSupportContact(const char* contact);
const char* qvGetSupportContact();

// Returns the channels to their process-start state: default handlers, no
// warning shown, no stack warning logged, default support contact. For the
// host's shutdown and for tests.
void qvDiag_Reset();

// ---- timer ------------------------------------------------------------------

struct qvTimer {
  int64_t start;
};

// Reads the performance-counter frequency; when positive, milliseconds per
// tick become 1000 / frequency (computed in double, stored as float). World
// creation refreshes it, possibly on several threads at once.
void qvTimer_InitFrequency();
float qvTimer_GetMillisecondsPerTick();
void qvTimer_Start(qvTimer* timer);
// (now - start) in milliseconds.
float qvTimer_GetMilliseconds(const qvTimer* timer);

// ---- atomics ----------------------------------------------------------------

// A float shared by concurrent jobs, kept as its 32-bit pattern.
struct qvAtomicFloat {
  std::atomic<uint32_t> bits{0};
};

// Adds by a compare-and-exchange loop on the bit pattern.
void qvAtomicAddFloat(qvAtomicFloat* target, float value);
void qvAtomicStoreFloat(qvAtomicFloat* target, float value);
float qvAtomicLoadFloat(const qvAtomicFloat* target);
// Plain 32-bit load and store of a world's step lock.
uint32_t qvAtomicLoad(const std::atomic<uint32_t>* target);
void qvAtomicStore(std::atomic<uint32_t>* target, uint32_t value);
