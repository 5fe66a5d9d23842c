// Threat-bias groups: the level's named groups of sentients and the bias
// each ordered pair adds to threat scores, or the ignore value. One block,
// cleared whole and saved with the level. Server thread only.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

inline constexpr int32_t MAX_THREAT_BIAS_GROUPS = 16;
// bias[a][b] == THREAT_BIAS_IGNORE: group a is ignored by group b.
inline constexpr int32_t THREAT_BIAS_IGNORE = INT32_MIN;

struct ThreatBiasGroups {
  ScrString names[MAX_THREAT_BIAS_GROUPS];  // group 0 has none
  int32_t bias[MAX_THREAT_BIAS_GROUPS][MAX_THREAT_BIAS_GROUPS];
  int32_t count;
};
static_assert(sizeof(ThreatBiasGroups) == 1092);

// Names and biases zeroed, one group (group 0).
void ThreatBias_Init();
// Releases the names and zeroes the block (count 0): game end, before a load.
void ThreatBias_Clear();
// Adds the group unless it exists or 16 exist (silently ignored).
void ThreatBias_AddGroup(ScrString name);
// The group's index, -1 when none; the empty name (0) finds group 0.
int32_t ThreatBias_FindGroup(ScrString name);
// Indices are not checked here: callers pass groups found by name.
int32_t ThreatBias_Get(int32_t a, int32_t b);
void ThreatBias_Set(int32_t a, int32_t b, int32_t value);
// bias[a][b] for all 16 b.
void ThreatBias_SetAll(int32_t a, int32_t value);
void ThreatBias_SetIgnore(int32_t a, int32_t b);
const ThreatBiasGroups& ThreatBias_GetGroups();
// A restored level's block replaces the current one (whose names are
// released); the block's names hold one reference each, which it takes.
void ThreatBias_Restore(const ThreatBiasGroups& groups);
