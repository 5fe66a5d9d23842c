// Reader and writer counts of the asset database. A reader raises the reader
// count and then checks the exclusive count; a writer raises the exclusive
// count and then checks the reader count. With sequentially consistent
// operations on both, at least one side sees the other, so a reader and a
// writer are never inside together; the writer backs off and retries, the
// reader waits, which favours readers as lookups must not stall.
//
// The reader count is split into slots on cache lines of their own, one
// slot per thread as far as they go (threads beyond the slot count share).
// A lookup then writes only its own line, so lookups on many threads do not
// fight over one line. The reader count is the sum of the slots; the rule
// above holds slot by slot: a reader raises its slot before it reads the
// exclusive count, and the writer reads every slot after it raised the
// exclusive count, so a reader the writer misses in its slot is a reader
// that will see the writer.
#include "database/db_access.h"

#include <atomic>
#include <thread>

#include "core/error.h"
#include "platform/win/sys_threads.h"

namespace {

constexpr uint32_t READER_SLOTS = 32;

struct alignas(64) ReaderSlot {
  std::atomic<int32_t> count{0};
};

struct AccessState {
  ReaderSlot readers[READER_SLOTS];
  // Every lookup reads it; only writers write it.
  alignas(64) std::atomic<int32_t> exclusive{0};
  // The holder's raised priority; only the holder touches it.
  TempPriority priority{};
  // Hands out the slots in the order threads first read.
  alignas(64) std::atomic<uint32_t> nextSlot{0};
};
AccessState g_access;

thread_local bool t_holdsExclusive = false;
thread_local ReaderSlot* t_readerSlot = nullptr;

// A thread takes its slot before it first raises it, both sequentially
// consistent: a writer that reads the number of slots handed out after it
// raised the exclusive count sees every slot a reader it must see uses.
ReaderSlot& readerSlot() {
  if (!t_readerSlot) t_readerSlot = &g_access.readers[g_access.nextSlot.fetch_add(1) % READER_SLOTS];
  return *t_readerSlot;
}

// Only the slots handed out so far, so that a writer's look is short: every
// reader arriving while it looks makes it back off.
bool anyReader() {
  const uint32_t handedOut = g_access.nextSlot.load();
  const uint32_t used = handedOut < READER_SLOTS ? handedOut : READER_SLOTS;
  for (uint32_t i = 0; i < used; ++i)
    if (g_access.readers[i].count.load() != 0) return true;
  return false;
}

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
  readerSlot().count.fetch_add(1);
  while (g_access.exclusive.load() != 0) yieldSlice();
}

void DB_EndShared() { readerSlot().count.fetch_sub(1); }

void DB_BeginExclusive() {
  if (t_holdsExclusive) refuseNesting("DB_BeginExclusive");
  TempPriority priority{};
  Sys_TempPriorityBegin(&priority);
  for (;;) {
    if (!anyReader()) {
      if (g_access.exclusive.fetch_add(1) + 1 == 1 && !anyReader()) break;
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

int32_t DB_GetReaderCount() {
  int32_t n = 0;
  for (const ReaderSlot& slot : g_access.readers) n += slot.count.load();
  return n;
}
bool DB_IsExclusiveHeld() { return g_access.exclusive.load() != 0; }
