// Reader and writer counts of the asset database. A reader raises the reader
// count and then checks the exclusive count; a writer raises the exclusive
// count and then checks the reader count. With sequentially consistent
// operations on both, at least one side sees the other, so a reader and a
// writer are never inside together; the writer backs off and retries, the
// reader waits, which favours readers as lookups must not stall.
#include "database/db_access.h"

#include <atomic>
#include <thread>

#include "core/error.h"
#include "platform/win/sys_threads.h"

namespace {

struct AccessState {
  // Separate cache lines: every lookup writes the reader count.
  alignas(64) std::atomic<int32_t> readers{0};
  alignas(64) std::atomic<int32_t> exclusive{0};
  // The holder's raised priority; only the holder touches it.
  TempPriority priority{};
};
AccessState g_access;

thread_local bool t_holdsExclusive = false;

// Gives up the rest of the time slice.
void yieldSlice() { std::this_thread::yield(); }

// A thread inside exclusive access that asks for access again would wait for
// itself for ever.
void refuseNesting(const char* who) {
  DB_EndExclusive();
  Com_Error(ERR_FATAL, "\x1f" "%s: the asset database's exclusive access is held by this thread", who);
}

}  // namespace

void DB_BeginShared() {
  if (t_holdsExclusive) refuseNesting("DB_BeginShared");
  g_access.readers.fetch_add(1);
  while (g_access.exclusive.load() != 0) yieldSlice();
}

void DB_EndShared() { g_access.readers.fetch_sub(1); }

void DB_BeginExclusive() {
  if (t_holdsExclusive) refuseNesting("DB_BeginExclusive");
  TempPriority priority{};
  Sys_TempPriorityBegin(&priority);
  for (;;) {
    if (g_access.readers.load() == 0) {
      if (g_access.exclusive.fetch_add(1) + 1 == 1 && g_access.readers.load() == 0) break;
      g_access.exclusive.fetch_sub(1);
    }
    yieldSlice();
  }
  g_access.priority = priority;
  t_holdsExclusive = true;
}

void DB_EndExclusive() {
  if (!t_holdsExclusive) return;
  t_holdsExclusive = false;
  TempPriority priority = g_access.priority;
  g_access.exclusive.fetch_sub(1);
  Sys_TempPriorityEnd(&priority);
}

bool DB_HoldsExclusive() { return t_holdsExclusive; }

int32_t DB_GetReaderCount() { return g_access.readers.load(); }
bool DB_IsExclusiveHeld() { return g_access.exclusive.load() != 0; }
