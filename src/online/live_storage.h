// Game-side online services the script builtins use: the stats groups of
// the player data and their reserved integers, item unlocks, the user's
// ids, name and the online clock, and the match data record with its
// send. The offline stand-in answers as a signed-in user who is not
// online: no connection id, no online clock, sends that never leave the
// machine.
#pragma once

#include <cstdint>

#include "core/structured_data.h"

struct StringTable;

// ---- stats groups ----
// Group types: sub-trees of the player data. Type 6 (none) is the root.
inline constexpr int32_t STATS_GROUP_RANKED = 0;
inline constexpr int32_t STATS_GROUP_PRIVATE = 1;
inline constexpr int32_t STATS_GROUP_COOP = 2;
inline constexpr int32_t STATS_GROUP_HORDE = 3;
inline constexpr int32_t STATS_GROUP_COMMON = 4;
inline constexpr int32_t STATS_GROUP_NONE = 6;
// Every group: the mask while "useStatsGroups" is off.
inline constexpr uint8_t STATS_GROUPS_ALL = 127;
// The name of a group's member at the definition's root (null for 6 and
// types no group has).
const char* LiveStorage_GetStatsGroupName(int32_t groupType);
// Type 6, or "useStatsGroups" off, or the group's bit in the available
// mask (LiveStorage_GetAvailableStatsGroups).
bool LiveStorage_IsStatsGroupAvailable(int32_t groupType);
// A lookup at the definition's root, stepped into the group by its name
// unless the type is 6 or "useStatsGroups" is off. A missing group, or one
// that is a value, is error code 1 (the definition is broken); false then.
bool LiveStorage_InitStatsGroupLookup(const StructuredDataDef* def, StructuredDataLookup* lookup, int32_t groupType);

// ---- the player data file's own texts ----
inline constexpr const char* PLAYER_DATA_DEF_NAME = "sp/playerdata.def";
inline constexpr int32_t PLAYER_DATA_SIZE = 8188;
inline constexpr const char* UNLOCK_TABLE_NAME = "sp/unlocktable.csv";
// The member of a group holding its reserved integers, by name.
inline constexpr const char* RESERVED_INTS_MEMBER = "reservedInts";

// A reserved integer of the group (an int or byte leaf under the group's
// "reservedInts"): its value, 0 when the name is not one of them.
int32_t LiveStorage_GetReservedInt(const uint8_t* data, const char* name, int32_t groupType);
// Writes it (tracked in mask when given); true on success. A byte-sized
// entry refuses values outside 0..255 with the console error "Supported
// size for %s is [0, 255], %d is out of range.".
bool LiveStorage_SetReservedInt(uint8_t* data, const char* name, int32_t value, uint8_t* mask, int32_t groupType);

// Unlock table rows: column 0 the item, column 1 the rank it needs (empty:
// none). The player's rank is the int leaf "rank" at the root; an unlock
// sets the bool "unlockedItems" -> item (tracked in mask when given).
inline constexpr int32_t UNLOCK_OK = 0;
inline constexpr int32_t UNLOCK_RANK_TOO_LOW = 1;
inline constexpr int32_t UNLOCK_NO_RECORD = 2;  // the definition has no place for it
int32_t LiveStorage_UnlockItem(int32_t controller, uint8_t* data, uint8_t* mask, const StringTable* table,
                               int32_t row, int32_t* outRequirement);

// ---- the user ----
bool Live_IsSignedIn(int32_t controller);
bool Live_IsUserOnline(int32_t controller);
// The online connection's user id; false (id 0) when not online.
bool Live_GetConnectionUserId(int32_t controller, uint64_t* outId);
// The platform's user id, queried once and cached; always true.
bool Live_GetPlatformUserId(int32_t controller, uint64_t* outId);
// The local user's name; a buffer of zeros and false when not signed in.
bool Live_GetPlayerName(int32_t controller, char* buffer, int32_t size);
// UTC seconds corrected by the measured offset to the online clock (the
// local clock while it was never measured).
int64_t Live_GetServerTime();
bool Live_IsServerTimeKnown();

// ---- match data ----
inline constexpr int32_t MATCH_DATA_SIZE = 13282;
// The definition name's buffer: at most 63 characters.
inline constexpr int32_t MATCH_DATA_DEF_NAME_SIZE = 64;
uint8_t* MatchData_GetBuffer();
// The definition name; "" while none is set.
const char* MatchData_GetDefName();
void MatchData_SetDefName(const char* name);
// Zeroes the buffer and clears the definition name.
void MatchData_Clear();
// The command-buffer callback: sends the buffer (the definition's size of
// it) for the primary controller. Offline no send can go out: the failure
// clears the buffer and its definition name.
void SendSPMatchDataCallback(int32_t localClientNum);
// The end of a send, and a failure to pack the data: resets the record.
void MatchData_Send();
// Told after each reset by a send (the game keeps values beside the
// record that go with it); null: nobody.
void MatchData_SetSendResetListener(void (*listener)());
