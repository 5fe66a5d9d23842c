// The level's threat-bias groups.
#include "game/ai/threat_bias.h"

#include <cstring>

namespace {
ThreatBiasGroups g_groups;
}  // namespace

void ThreatBias_Init() {
  std::memset(&g_groups, 0, sizeof(g_groups));
  g_groups.count = 1;
}

void ThreatBias_Clear() {
  for (ScrString& name : g_groups.names)
    if (name) ScrString_RemoveRefToString(name);
  std::memset(&g_groups, 0, sizeof(g_groups));
}

void ThreatBias_AddGroup(ScrString name) {
  if (g_groups.count >= MAX_THREAT_BIAS_GROUPS || ThreatBias_FindGroup(name) >= 0) return;
  ScrString_AddRef(name);
  g_groups.names[g_groups.count++] = name;
}

int32_t ThreatBias_FindGroup(ScrString name) {
  for (int32_t i = 0; i < g_groups.count; ++i)
    if (g_groups.names[i] == name) return i;
  return -1;
}

int32_t ThreatBias_Get(int32_t a, int32_t b) { return g_groups.bias[a][b]; }
void ThreatBias_Set(int32_t a, int32_t b, int32_t value) { g_groups.bias[a][b] = value; }
void ThreatBias_SetAll(int32_t a, int32_t value) {
  for (int32_t b = 0; b < MAX_THREAT_BIAS_GROUPS; ++b) g_groups.bias[a][b] = value;
}
void ThreatBias_SetIgnore(int32_t a, int32_t b) { g_groups.bias[a][b] = THREAT_BIAS_IGNORE; }
const ThreatBiasGroups& ThreatBias_GetGroups() { return g_groups; }

void ThreatBias_Restore(const ThreatBiasGroups& groups) {
  ThreatBias_Clear();
  std::memcpy(&g_groups, &groups, sizeof(g_groups));
}
