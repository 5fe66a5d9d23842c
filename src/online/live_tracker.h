// The online stats tracker: values a level script reports for a player,
// by the column names of "mp/trackercolumns.csv" (column 0 the column
// number, at most 99; column 1 the name; column 2 how a second value for
// the same player and column combines: "add", "max", anything else sets).
// Pending values wait for the online service; offline nothing sends them.
// The user ids come from the online session's client slots.
#pragma once

#include <cstdint>

inline constexpr int32_t TRACKER_MAX_COLUMN = 99;
inline constexpr int32_t TRACKER_PENDING_ENTRIES = 96;
inline constexpr int32_t SESSION_MAX_CLIENTS = 18;

// The user id of the session slot of that client number; 0 when the slot
// is not in use (offline, every slot).
uint64_t Session_GetClientXuid(int32_t clientNum);

// Records the value for (column, user) among the pending entries; false
// (nothing recorded) without the table, with a name the table lacks, a
// column number past 99, user id 0 or every entry taken by other pairs.
bool Tracker_UpdateByColumnName(const char* columnName, uint64_t userId, int32_t value);

// ---- test controls ----
void Session_StandInSetClientXuid(int32_t clientNum, uint64_t xuid);
// The pending value of (column number, user); false when none waits.
bool Tracker_StandInGetPending(int32_t column, uint64_t userId, int32_t* value);
// Every slot out of use and no pending value.
void Tracker_StandInReset();
