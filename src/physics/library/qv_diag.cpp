// Log and warning channels, stage timer and atomic accumulators of the
// rigid-body library.
#include "physics/library/qv_diag.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/msgbox.h"

namespace {

// Keeps the box above every window, as the library's warning box is.
constexpr uint32_t MB_TOPMOST = 0x00040000;
constexpr const char* DEFAULT_SUPPORT_CONTACT = "the physics maintainers";

// Worlds are created and stepped on several threads at once, so every
// process-wide item that a step or a creation may write is atomic.
struct DiagState {
  // A null handler stands for the default delivery, so both channels work before the host installs
  // anything.
  std::atomic<qvMessageHandler> logHandler{nullptr};
  std::atomic<qvMessageHandler> warningHandler{nullptr};
  std::atomic<bool> warningShown{false};
  std::atomic<bool> stackWarningLogged{false};
  std::atomic<const char*> supportContact{DEFAULT_SUPPORT_CONTACT};
  std::atomic<int64_t> timerFrequency{0};
  // Stays 0 until a positive frequency has been read, so intervals measured before that come out
  // as 0 ms.
  std::atomic<float> msPerTick{0.0f};
};
DiagState diag;

// The handler is loaded once into a local: a concurrent reset to null between the test and the
// call cannot turn it into a call through null.
void deliverLog(const char* text) {
  if (qvMessageHandler h = diag.logHandler.load(std::memory_order_acquire)) {
    h(text);
  } else {
    // The text is already formatted, so it goes through "%s"; a percent sign left in it must not
    // be read as a conversion.
    std::printf("%s", text);
    std::fflush(stdout);
  }
}

}  // namespace

// ---- channels ---------------------------------------------------------------

void qvSetLogHandler(qvMessageHandler handler) { diag.logHandler.store(handler, std::memory_order_release); }
void qvSetWarningHandler(qvMessageHandler handler) {
  diag.warningHandler.store(handler, std::memory_order_release);
}

void qvLog(const char* format, ...) {
  char text[QV_MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // A longer message keeps its first 255 characters; this write guarantees the terminator whatever
  // vsnprintf returned.
  text[QV_MESSAGE_SIZE - 1] = '\0';
  deliverLog(text);
}

void qvWarning(const char* format, ...) {
  // The flag is taken before formatting: of two threads warning at once,
  // exactly one delivers.
  if (diag.warningShown.exchange(true, std::memory_order_acq_rel)) return;
  char text[QV_MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  text[QV_MESSAGE_SIZE - 1] = '\0';
  if (qvMessageHandler h = diag.warningHandler.load(std::memory_order_acquire)) {
    h(text);
  } else {
    ShimMsgBox_Show(text, QV_WARNING_TITLE, SHIM_MB_OK | MB_TOPMOST, SHIM_IDOK);
  }
}

bool qvDiag_LogStackWarningOnce(const char* text) {
  // The exchange returns the previous value, so exactly one caller sees false and goes on to log.
  // The flag is separate from warningShown: a delivered warning does not use up this message.
  if (diag.stackWarningLogged.exchange(true, std::memory_order_acq_rel)) return false;
  qvLog("%s", text);
  return true;
}

void qvSetSupportContact(const char* contact) {
  // Only the pointer is kept, so the caller's string must stay alive for as long as anyone may
  // read the contact.
  diag.supportContact.store(contact ? contact : DEFAULT_SUPPORT_CONTACT, std::memory_order_release);
}
const char* qvGetSupportContact() { return diag.supportContact.load(std::memory_order_acquire); }

// The five stores are independent, so a thread that logs or warns meanwhile can see a mixture of
// old and new state. The timer scale is left as it is.
void qvDiag_Reset() {
  diag.logHandler.store(nullptr);
  diag.warningHandler.store(nullptr);
  diag.warningShown.store(false);
  diag.stackWarningLogged.store(false);
  diag.supportContact.store(DEFAULT_SUPPORT_CONTACT);
}

// ---- timer ------------------------------------------------------------------

void qvTimer_InitFrequency() {
  const int64_t frequency = ShimClock_PerformanceFrequency();
  diag.timerFrequency.store(frequency, std::memory_order_relaxed);
  // A frequency of zero or less keeps the previous scale and avoids the division. At 10,000,000
  // ticks per second the scale is 0.0001 ms.
  if (frequency > 0)
    diag.msPerTick.store(static_cast<float>(1000.0 / static_cast<double>(frequency)), std::memory_order_relaxed);
}

float qvTimer_GetMillisecondsPerTick() { return diag.msPerTick.load(std::memory_order_relaxed); }

void qvTimer_Start(qvTimer* timer) { timer->start = ShimClock_PerformanceCounter(); }

float qvTimer_GetMilliseconds(const qvTimer* timer) {
  // The subtraction is done in 64-bit integers, since a float could not tell two large counter
  // values apart. With a scale of 0.0001, 25,000 ticks give 2.5 ms.
  const int64_t ticks = ShimClock_PerformanceCounter() - timer->start;
  return static_cast<float>(ticks) * diag.msPerTick.load(std::memory_order_relaxed);
}

// ---- atomics ----------------------------------------------------------------

void qvAtomicAddFloat(qvAtomicFloat* target, float value) {
  // A failed exchange reloads seen with the current bits, so each retry adds to the newest total
  // and no concurrent addition is lost. Comparing bits instead of floats also lets the loop finish
  // when the total is NaN.
  uint32_t seen = target->bits.load(std::memory_order_relaxed);
  while (!target->bits.compare_exchange_weak(seen, std::bit_cast<uint32_t>(std::bit_cast<float>(seen) + value),
                                             std::memory_order_relaxed)) {
  }
}

void qvAtomicStoreFloat(qvAtomicFloat* target, float value) {
  // Overwrites without looking at the old value, so an addition that lands just before it is
  // discarded.
  target->bits.store(std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
}

float qvAtomicLoadFloat(const qvAtomicFloat* target) {
  return std::bit_cast<float>(target->bits.load(std::memory_order_relaxed));
}

uint32_t qvAtomicLoad(const std::atomic<uint32_t>* target) { return target->load(std::memory_order_relaxed); }
void qvAtomicStore(std::atomic<uint32_t>* target, uint32_t value) {
  target->store(value, std::memory_order_relaxed);
}
