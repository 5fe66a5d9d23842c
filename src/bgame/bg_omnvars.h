// Omnvars: named, typed values that game scripts set on the server and the
// client game, HUD and menus read from the player's snapshot. The table of
// definitions comes from "sp/omnvars.csv"; every row of values (the
// defaults, each local client's, the server game's own) is an array of
// 8-byte slots in the encoding below.
//
// Slot encoding: the change stamp is 0 for the default and the level time
// (at least 1) after every set; the value holds booleans as 0 or 1 in its
// first byte, floats as their 32-bit pattern, integers as the offset from
// the definition's minValue (an unsigned difference) and times as integer
// milliseconds.
//
// The table is rebuilt by BG_LoadOmnvarDefs at the engine's start-up of the
// game data; readers on other threads only read it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

// Definitions the table holds; rows past the last accepted one are dropped.
inline constexpr int32_t OMNVAR_MAX_COUNT = 330;
// Bytes for every name with its terminator; a name that does not fit drops
// its row.
inline constexpr int32_t OMNVAR_NAME_POOL_SIZE = 11550;
// Local clients with a row of their own (the single-player client is 0).
inline constexpr int32_t OMNVAR_LOCAL_CLIENT_COUNT = 1;

inline constexpr const char* OMNVAR_TABLE_NAME = "sp/omnvars.csv";

enum OmnvarType : uint32_t {
  OMNVAR_TYPE_BOOL = 1,
  OMNVAR_TYPE_FLOAT = 2,
  OMNVAR_TYPE_INT = 3,
  OMNVAR_TYPE_TIME = 4,
};

// Notification flags (columns 1 and 2): the client game tells the menus
// about a new change stamp unless both are clear; with the second set every
// new stamp tells, otherwise only a changed value.
inline constexpr uint8_t OMNVAR_FLAG_NOTIFY = 1;
inline constexpr uint8_t OMNVAR_FLAG_NOTIFY_EVERY_SET = 2;

struct OmnvarDef {
  const char* name;  // in the name pool
  uint8_t flags;     // OMNVAR_FLAG_*
  uint8_t pad[3];
  uint32_t type;          // OmnvarType
  uint32_t defaultValue;  // in the slot encoding
  int32_t minValue;       // added to a stored integer to give its value
  int32_t bits;           // 1 booleans, -31 unranged integers, 0 otherwise
  int32_t lowerLimit;     // the smallest integer a script may set
  int64_t upperLimit;     // the largest
  uint32_t row;           // the csv row it came from
};
// The renderer reads the base of an integer omnvar (minValue, the fifth
// field counting the name as one) and the slot's second word, its value.
static_assert(sizeof(OmnvarDef) == 48 && offsetof(OmnvarDef, minValue) == 20);

struct OmnvarSlot {
  uint32_t changeStamp;
  uint32_t value;
};
static_assert(sizeof(OmnvarSlot) == 8 && offsetof(OmnvarSlot, value) == 4);

// Rebuilds the table from "sp/omnvars.csv" (a missing table leaves it
// empty) and the defaults row from it.
void BG_LoadOmnvarDefs();
int32_t BG_GetOmnvarCount();
// The first definition of that name (case-sensitive), or -1.
int32_t BG_FindOmnvarIndex(const char* name);
// Null for an index outside the table.
const OmnvarDef* BG_GetOmnvarDef(int32_t index);
// The local client's slot of the omnvar; null outside the rows.
OmnvarSlot* BG_GetOmnvarData(int32_t client, int32_t index);
uint32_t BG_GetOmnvarSlotValue(const OmnvarSlot* slot);
// An integer omnvar's value: the stored offset plus the definition's
// minValue.
int32_t BG_GetOmnvarIntValue(const OmnvarDef* def, const OmnvarSlot* slot);
// Copies the defaults over the client's row (nothing without definitions).
void BG_ResetClientOmnvars(int32_t client);
// Copies the defaults row (count slots) to the caller's row.
void BG_CopyOmnvarDefaults(OmnvarSlot* destination);
// Stamps the slot with the level time, or 1 when that is below 1.
void BG_SetOmnvarChangeTime(OmnvarSlot* slot);

// The server game's own row (count slots, filled with BG_CopyOmnvarDefaults
// at its start); null while no game runs.
void BG_SetGameOmnvarRow(OmnvarSlot* row);
// The server game's slot of the omnvar (the same row serves the level and
// the player in this single-player game); null without a row or outside
// the table.
OmnvarSlot* BG_GetGameOmnvarSlot(int32_t index);

// The level time the change stamps take; the server game installs its
// clock at its start. Without one the time is 0 (stamps of 1).
void BG_SetOmnvarTimeSource(int32_t (*levelTime)());
