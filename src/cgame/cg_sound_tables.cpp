// Sound-table presets: a sound table is a string table cut into named
// sections; each row of a section names a preset in its first column and
// holds one setting. A loader applies every row of the preset in table
// order, so a later row for the same bus overrides an earlier one.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_soundcmds.h"
#include "core/stringtable.h"
#include "sound/frontend/snd_env.h"
#include "sound/frontend/snd_whizby.h"
#include "sound/snd_public.h"

const char* const CG_SOUND_TABLE_SECTIONS[CG_SOUND_TABLE_SECTION_COUNT] = {
    "zone_names",      "filter_names",           "whizby_name",       "timescale_names", "occlusion_names",
    "mix_names",       "reverb_names",           "dynamic_ambience_names", "dynamic_component", "adsr_name",
    "adsr_zone_player", "adsr_zone_npc",         "healthfx_params",
};

namespace {

// Numbers are read as floating-point text; a cell that is no number is 0.
float number(const StringTable* t, int32_t row, int32_t column) {
  return float(std::atof(StringTable_GetColumnValueForRow(t, row, column)));
}
const char* cell(const StringTable* t, int32_t row, int32_t column) {
  return StringTable_GetColumnValueForRow(t, row, column);
}

// The section's header row, -1 when the table has none. Headers are cells
// of column 0 equal to the section word.
int32_t headerRow(const StringTable* table, const char* section) {
  if (!table || table->rowCount <= 0 || table->columnCount <= 0) return -1;
  return StringTable_LookupRowNumForValue(table, 0, section);
}

// Calls apply for every row of the preset in the section; true when any.
template <typename Apply>
bool searchPreset(const char* tableName, const char* section, const char* preset, Apply apply) {
  if (!tableName || !preset) return false;
  const StringTable* table = nullptr;
  StringTable_GetAsset(tableName, &table);
  const int32_t header = headerRow(table, section);
  if (header < 0) return false;
  const int32_t end = CG_SoundTableSectionEnd(table, section, header);
  // Only the filter section may carry comment rows between its presets.
  const bool commentsEnd = std::strcmp(section, "filter_names") != 0;
  bool applied = false;
  for (int32_t row = header + 1; row < end; ++row) {
    const char* name = cell(table, row, 0);
    if (commentsEnd && name[0] == '#') break;
    if (std::strcmp(name, preset) != 0) continue;
    apply(table, row);
    applied = true;
  }
  return applied;
}

}  // namespace

int32_t CG_SoundTableSectionEnd(const StringTable* table, const char* section, int32_t header) {
  if (!table) return 0;
  int32_t end = table->rowCount;
  for (const char* other : CG_SOUND_TABLE_SECTIONS) {
    if (std::strcmp(other, section) == 0) continue;
    const int32_t row = StringTable_LookupRowNumForValue(table, 0, other);
    if (row > header) end = std::min(end, row);
  }
  return end;
}

int32_t CG_SoundSecondsToMs(float seconds) {
  const double ms = std::floor(double(seconds) * 1000.0 + 0.5);
  if (!(ms > 0.0)) return 0;
  return ms >= 2147483647.0 ? 2147483647 : int32_t(ms);
}

bool CG_LoadFilterPreset(const char* tableName, const char* preset, int32_t eqSlot) {
  return searchPreset(tableName, "filter_names", preset, [eqSlot](const StringTable* t, int32_t row) {
    const char* bus = cell(t, row, 1);
    if (SND_GetDspBusIndex(bus) < 0) return;
    SND_SetEqFilter(bus, eqSlot, SND_GetFilterTypeIndex(cell(t, row, 3)), number(t, row, 5), number(t, row, 4),
                    number(t, row, 6));
  });
}

bool CG_LoadOcclusionPreset(const char* tableName, const char* preset) {
  return searchPreset(tableName, "occlusion_names", preset, [](const StringTable* t, int32_t row) {
    const int32_t bus = SND_GetDspBusIndex(cell(t, row, 1));
    if (bus < 0) return;
    SND_SetOcclusionFilter(bus, number(t, row, 2), SND_GetFilterTypeIndex(cell(t, row, 3)), number(t, row, 4),
                           number(t, row, 5));
  });
}

bool CG_LoadReverbPreset(const char* tableName, const char* preset, int32_t reverbSlot) {
  return searchPreset(tableName, "reverb_names", preset, [reverbSlot](const StringTable* t, int32_t row) {
    SND_SetEnvironment(reverbSlot, cell(t, row, 1), number(t, row, 2), number(t, row, 3),
                       CG_SoundSecondsToMs(number(t, row, 4)));
  });
}

bool CG_LoadTimescalePreset(const char* tableName, const char* preset) {
  return searchPreset(tableName, "timescale_names", preset, [](const StringTable* t, int32_t row) {
    const int32_t bus = SND_GetDspBusIndex(cell(t, row, 1));
    if (bus < 0) return;
    SND_SetBusTimescale(bus, number(t, row, 2));
  });
}

bool CG_LoadMixPreset(const char* tableName, const char* preset, float fadeOverrideSeconds) {
  return searchPreset(tableName, "mix_names", preset, [fadeOverrideSeconds](const StringTable* t, int32_t row) {
    const int32_t group = SND_GetVolModIndex(cell(t, row, 1));
    if (group < 0) return;
    const float level = std::clamp(number(t, row, 2), 0.0f, 1.0f);
    const float fade = fadeOverrideSeconds != -1.0f ? fadeOverrideSeconds : number(t, row, 3);
    SND_SetVolModLevel(group, level, CG_SoundSecondsToMs(fade));
  });
}

bool CG_LoadWhizbyPreset(const char* tableName, const char* preset) {
  return searchPreset(tableName, "whizby_name", preset, [](const StringTable* t, int32_t row) {
    SND_SetWhizbyRadii(number(t, row, 2), number(t, row, 3), number(t, row, 4));
    SND_SetWhizbyOffset(std::max(0.0f, number(t, row, 5)));
    SND_SetWhizbyBandValues(number(t, row, 6), number(t, row, 7), number(t, row, 8));
    float weights[3] = {number(t, row, 9), number(t, row, 10), number(t, row, 11)};
    SND_SetWhizbyKindWeights(&weights[0], &weights[1], &weights[2]);
  });
}
