// The level's threat-bias groups.
#include "game/ai/threat_bias.h"

#include <cstddef>
#include <cstring>

#include "game/g_save.h"

namespace {
// Keeps one block of group names and a bias matrix, where a group's index is its row and column.
// Init opens it with the nameless group 0, creation appends names, and save and load move the
// block whole. Each stored name holds a string reference that Clear gives up.
ThreatBiasGroups g_groups;

// The names are canonical strings; the matrix and the count are plain.
constexpr SaveField GROUP_FIELDS[] = {
    {0, SAVE_FIELD_SCR_STRING},  {4, SAVE_FIELD_SCR_STRING},  {8, SAVE_FIELD_SCR_STRING},
    {12, SAVE_FIELD_SCR_STRING}, {16, SAVE_FIELD_SCR_STRING}, {20, SAVE_FIELD_SCR_STRING},
    {24, SAVE_FIELD_SCR_STRING}, {28, SAVE_FIELD_SCR_STRING}, {32, SAVE_FIELD_SCR_STRING},
    {36, SAVE_FIELD_SCR_STRING}, {40, SAVE_FIELD_SCR_STRING}, {44, SAVE_FIELD_SCR_STRING},
    {48, SAVE_FIELD_SCR_STRING}, {52, SAVE_FIELD_SCR_STRING}, {56, SAVE_FIELD_SCR_STRING},
    {60, SAVE_FIELD_SCR_STRING}, {0, SAVE_FIELD_END},
};
// Guards the hand-written offsets above: 16 names of 4 bytes end at 64, and 16 x 16 biases of 4
// bytes end at 1088.
static_assert(offsetof(ThreatBiasGroups, names) == 0 && offsetof(ThreatBiasGroups, bias) == 64 &&
              offsetof(ThreatBiasGroups, count) == 1088);
}  // namespace

void ThreatBias_Init() {
  std::memset(&g_groups, 0, sizeof(g_groups));
  g_groups.count = 1;
}

// With count 0 even group 0 is not found until Init or Load runs.
void ThreatBias_Clear() {
  for (ScrString& name : g_groups.names)
    if (name) ScrString_RemoveRefToString(name);
  std::memset(&g_groups, 0, sizeof(g_groups));
}

void ThreatBias_CreateGroup(ScrString name) {
  // Leaves before the reference is taken, so a duplicate name or a full table adds none.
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
void ThreatBias_SetRow(int32_t a, int32_t value) {
  // Fills columns of groups not created yet, so later groups start with this value.
  for (int32_t b = 0; b < MAX_THREAT_BIAS_GROUPS; ++b) g_groups.bias[a][b] = value;
}
void ThreatBias_SetIgnore(int32_t a, int32_t b) { g_groups.bias[a][b] = THREAT_BIAS_IGNORE; }
const ThreatBiasGroups& ThreatBias_GetGroups() { return g_groups; }

void ThreatBias_Save(MemFile* save) { WriteField(GROUP_FIELDS, &g_groups, sizeof(g_groups), save); }

void ThreatBias_Load(MemFile* save) {
  // Read into a local block and checked before the current groups are cleared.
  ThreatBiasGroups loaded{};
  ReadField(GROUP_FIELDS, &loaded, sizeof(loaded), save);
  if (save->failed) G_SaveError(0, "ThreatBias_Load: the save ends inside the threat-bias groups");
  if (loaded.count < 0 || loaded.count > MAX_THREAT_BIAS_GROUPS) {
    G_ReleaseSavedFields(GROUP_FIELDS, &loaded);
    G_SaveError(0, "ThreatBias_Load: %d threat-bias groups (at most %d)", loaded.count, MAX_THREAT_BIAS_GROUPS);
  }
  ThreatBias_Clear();
  // The copy hands over the loaded names' references, so none is added.
  g_groups = loaded;
}

// Compares with the current count, so it must follow ThreatBias_Load.
void ThreatBias_CheckLoadedGroup(int32_t group) {
  if (group < 0 || group >= g_groups.count)
    G_SaveError(0, "ThreatBias_CheckLoadedGroup: sentient in threat-bias group %d of %d", group, g_groups.count);
}
