// The online service's global counters: 64-bit totals shared by every
// player, named by the rows of "mp/globalcounters.csv" (column 0 the id,
// column 1 the name). Offline the service is not reached and the counters
// are not available; a test may make them so.
#pragma once

#include <cstdint>

// The id of a counter name, -1 when the table is missing or has no such
// row (or its id is not a number in 0 .. GLOBAL_COUNTER_MAX_ID).
inline constexpr int32_t GLOBAL_COUNTER_MAX_ID = 255;
int32_t GlobalCounter_GetId(const char* name);
bool GlobalCounter_IsAvailable();
// The counter's value (0 for an id out of range or while unavailable).
uint64_t GlobalCounter_Get(int32_t id);
// Adds to the counter while counters are available (wrapping at 2^64).
void GlobalCounter_Add(int32_t id, uint64_t amount);

// ---- test controls ----
void GlobalCounter_StandInSetAvailable(bool available);
void GlobalCounter_StandInSet(int32_t id, uint64_t value);
void GlobalCounter_StandInReset();
