/*
 * Keeps one process-wide list of text entries behind a mutex, with an atomic flag read ahead of
 * the lock so that a recorder returns without locking or formatting while recording is off.
 */
#include "core/calllog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
struct CallLogState {
  std::mutex lock;
  std::vector<std::string> entries;
  std::atomic<bool> enabled{false};
};
CallLogState g_log;
}  // namespace

void CallLog_Record(const char* entry) {
  if (!g_log.enabled.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> guard(g_log.lock);
  g_log.entries.emplace_back(entry);
}

void CallLog_Recordf(const char* fmt, ...) {
  if (!g_log.enabled.load(std::memory_order_relaxed)) return;
  // vsnprintf stops at the buffer's size, so a 600-character text is recorded as its first 511.
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  CallLog_Record(text);
}

void CallLog_Enable(bool enable) { g_log.enabled.store(enable); }

void CallLog_Clear() {
  std::lock_guard<std::mutex> guard(g_log.lock);
  g_log.entries.clear();
}

std::vector<std::string> CallLog_Entries() {
  std::lock_guard<std::mutex> guard(g_log.lock);
  return g_log.entries;
}
