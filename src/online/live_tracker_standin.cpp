// The tracker and session slots of the offline stand-in: pending values are
// kept and combined but never sent, and no slot is in use until a test
// puts a user into it.
#include "online/live_tracker.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/stringtable.h"

namespace {

// Keeps one pending value for each pair of column and user, in a fixed array where user id 0 marks
// a free entry. An update turns the column name into a number and a combining rule through the
// string table, then merges into the pair's entry or takes a free one. Session slots and pending
// values share one state that a reset clears together.
constexpr const char* TRACKER_TABLE = "mp/trackercolumns.csv";
constexpr int32_t NUMBER_COLUMN = 0;
constexpr int32_t NAME_COLUMN = 1;
constexpr int32_t KIND_COLUMN = 2;

enum class Combine { SET, ADD, MAX };

struct Pending {
  uint64_t userId;  // 0: the entry is free
  int32_t column;
  int32_t value;
};

struct TrackerState {
  uint64_t sessionXuids[SESSION_MAX_CLIENTS] = {};
  Pending pending[TRACKER_PENDING_ENTRIES] = {};
};
TrackerState tracker;

// Null and unknown texts fall through to SET, so the newest value wins.
Combine combineOf(const char* kind) {
  if (kind && !std::strcmp(kind, "add")) return Combine::ADD;
  if (kind && !std::strcmp(kind, "max")) return Combine::MAX;
  return Combine::SET;
}

int32_t combined(Combine how, int32_t old, int32_t value) {
  switch (how) {
    case Combine::ADD: {
      // Wraps as the service's 32-bit counters do, without signed overflow.
      return static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(value));
    }
    case Combine::MAX:
      return value > old ? value : old;
    case Combine::SET:
      break;
  }
  return value;
}

}  // namespace

uint64_t Session_GetClientXuid(int32_t clientNum) {
  return clientNum >= 0 && clientNum < SESSION_MAX_CLIENTS ? tracker.sessionXuids[clientNum] : 0;
}

bool Tracker_UpdateByColumnName(const char* columnName, uint64_t userId, int32_t value) {
  // User id 0 must be refused here, since an entry stored with it would count as free.
  if (!columnName || !columnName[0] || userId == 0) return false;
  const StringTable* table = nullptr;
  StringTable_GetAsset(TRACKER_TABLE, &table);
  if (!table) return false;
  const int32_t row = StringTable_LookupRowNumForValue(table, NAME_COLUMN, columnName);
  if (row < 0) return false;
  const char* text = StringTable_GetColumnValueForRow(table, row, NUMBER_COLUMN);
  if (!text || !text[0]) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would refuse a
  // good number.
  errno = 0;
  const long column = std::strtol(text, &end, 10);
  // The end test refuses trailing text such as "12a"; the range test refuses 100.
  if (errno != 0 || *end != '\0' || column < 0 || column > TRACKER_MAX_COLUMN) return false;
  const Combine how = combineOf(StringTable_GetColumnValueForRow(table, row, KIND_COLUMN));
  Pending* free = nullptr;
  for (Pending& p : tracker.pending) {
    if (p.userId == userId && p.column == column) {
      p.value = combined(how, p.value, value);
      return true;
    }
    // The first free entry is noted while the scan goes on looking for the pair, so a full array
    // still updates pairs it holds.
    if (!p.userId && !free) free = &p;
  }
  if (!free) return false;
  *free = Pending{userId, static_cast<int32_t>(column), value};
  return true;
}

void Session_StandInSetClientXuid(int32_t clientNum, uint64_t xuid) {
  if (clientNum >= 0 && clientNum < SESSION_MAX_CLIENTS) tracker.sessionXuids[clientNum] = xuid;
}

bool Tracker_StandInGetPending(int32_t column, uint64_t userId, int32_t* value) {
  for (const Pending& p : tracker.pending) {
    // Free entries hold user 0 and column 0, so without the first test a query for that pair would
    // succeed.
    if (p.userId && p.userId == userId && p.column == column) {
      if (value) *value = p.value;
      return true;
    }
  }
  return false;
}

void Tracker_StandInReset() { tracker = TrackerState{}; }
