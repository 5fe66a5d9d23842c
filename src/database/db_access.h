// The asset database's access rule: many readers (lookups from any thread)
// or one writer (linking, overrides, unloading, defaults). Readers announce
// themselves in a reader count and wait while a writer is inside; a writer
// waits for the readers to leave and for no other writer to hold the
// exclusive count. Both only spin (yielding the processor), so neither side
// ever sleeps on the other's behalf.
#pragma once

#include <cstdint>

// Shared access: any number of threads at once, never while a writer holds
// exclusive access. The thread that holds exclusive access asking for either
// access again (it would wait for itself) is a fatal error.
void DB_BeginShared();
void DB_EndShared();

// Exclusive access: raises the calling thread's priority to normal for the
// time it holds it. Not re-entrant.
void DB_BeginExclusive();
// Leaves exclusive access and restores the priority when the calling thread
// holds it; otherwise does nothing. Every fatal path calls it before the
// error, so that the error path cannot deadlock on the database; the scopes
// below then find nothing left to release.
void DB_EndExclusive();
bool DB_HoldsExclusive();

// Test inspection: readers inside, and whether any thread holds exclusive
// access.
int32_t DB_GetReaderCount();
bool DB_IsExclusiveHeld();

class DBSharedScope {
 public:
  DBSharedScope() { DB_BeginShared(); }
  ~DBSharedScope() { DB_EndShared(); }
  DBSharedScope(const DBSharedScope&) = delete;
  DBSharedScope& operator=(const DBSharedScope&) = delete;
};

class DBExclusiveScope {
 public:
  DBExclusiveScope() { DB_BeginExclusive(); }
  ~DBExclusiveScope() { DB_EndExclusive(); }
  DBExclusiveScope(const DBExclusiveScope&) = delete;
  DBExclusiveScope& operator=(const DBExclusiveScope&) = delete;
};
