// Console printing: formats once, hands the text to the current sink.
#include "core/hook_records.h"
#include "core/print.h"

#include <atomic>
#include <cstdio>

namespace {

// The terminal shows no colours: a colour code ('^' and '0' to ';') is left
// out of what reaches it, as the console window leaves it out of its box.
void defaultSink(int32_t /*channel*/, const char* text) {
  // The cut-off counts what is left after the codes are dropped: at most MAXPRINTMSG - 1 bytes
  // plus the terminator. "^1Error: x" comes out as "Error: x".
  char plain[MAXPRINTMSG];
  size_t n = 0;
  for (const char* in = text; *in && n + 1 < sizeof(plain);) {
    // Reading in[1] stays inside the text because in[0] is not the terminator; a '^' at the very
    // end sees the 0, fails the range and is printed as it stands.
    if (in[0] == '^' && in[1] >= '0' && in[1] <= ';') {
      in += 2;
      continue;
    }
    plain[n++] = *in++;
  }
  plain[n] = 0;
  std::fputs(plain, stdout);
  std::fflush(stdout);
}

std::atomic<PrintSink> g_sink{defaultSink};
std::atomic<ConsolePrintHook> g_consoleHook{nullptr};

void emit(int32_t channel, const char* prefix, const char* fmt, va_list ap) {
  char msg[MAXPRINTMSG];
  int n = 0;
  // n is the prefix's length, so the message is formatted right behind it into what remains of the
  // buffer, and longer text is cut there.
  if (prefix) n = std::snprintf(msg, sizeof(msg), "%s", prefix);
  std::vsnprintf(msg + n, sizeof(msg) - n, fmt, ap);
  // Sink and hook get a pointer into this stack buffer, colour codes included; it is gone once
  // emit returns.
  g_sink.load(std::memory_order_acquire)(channel, msg);
  // Loaded once into a local, so a removal on another thread between test and call cannot make
  // this a call through null.
  if (const ConsolePrintHook console = g_consoleHook.load(std::memory_order_acquire)) console(channel, msg);
}

}  // namespace

void Com_SetPrintSink(PrintSink sink) {
  // Null becomes defaultSink here, which lets emit call the sink untested.
  g_sink.store(sink ? sink : defaultSink, std::memory_order_release);
}

namespace {
const HookRecordRegistration COM_SET_PRINT_SINK_RECORD{
    "Com_SetPrintSink", [] {
      static thread_local decltype(g_sink.load()) now;
      now = g_sink.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_sink.load()), sink, HOOK_USE_SEAM)};
}  // namespace

void Com_SetConsolePrintHook(ConsolePrintHook hook) { g_consoleHook.store(hook, std::memory_order_release); }

namespace {
const HookRecordRegistration COM_SET_CONSOLE_PRINT_HOOK_RECORD{
    "Com_SetConsolePrintHook", [] {
      static thread_local ConsolePrintHook now;
      now = g_consoleHook.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(ConsolePrintHook, hook, HOOK_USE_NEEDED)};
}  // namespace

void Com_Printf(int32_t channel, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit(channel, nullptr, fmt, ap);
  va_end(ap);
}

void Com_PrintWarning(int32_t channel, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit(channel, "^3", fmt, ap);
  va_end(ap);
}

void Com_PrintError(int32_t channel, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit(channel, "^1Error: ", fmt, ap);
  va_end(ap);
}

void Com_DPrintf(int32_t channel, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit(channel, nullptr, fmt, ap);
  va_end(ap);
}
