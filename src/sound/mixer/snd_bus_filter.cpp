/*
 * Keeps the equalizer bands of each DSP bus and builds from them the filter set of a single voice.
 * Two presets, read from the sound defaults table, can replace a voice's path-1 bands: pain
 * vision, which fades in and out on flagged buses, and the mute device, driven by an amount per
 * voice. All state sits in one static record that the setters, the fade update and the save code
 * share. Initialization looks presets up by bus name, so the DSP bus table has to be loaded before
 * it.
 */
#include "sound/mixer/snd_bus_filter.h"

#include <cstdlib>
#include <cstring>

#include "core/com_assets.h"
#include "core/memory/memfile.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_mute_device.h"
#include "sound/frontend/snd_requests.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_volume.h"

namespace {

// Disabled, so its other numbers only matter as a defined state for unused slots.
constexpr SndEqBand DEFAULT_BAND{SND_FILTER_LOWPASS, 1.0f, 20000.0f, 1.0f, 0};
// Indexed by the preset constants, so the order must match them. Names are compared with the
// table's first column case-sensitively.
constexpr const char* PRESET_NAMES[SND_FILTER_PRESET_COUNT] = {"painvision", "mute_device"};

// The section keywords of the sound defaults table: each ends the rows of
// the section before it.
constexpr const char* SECTION_KEYWORDS[] = {
    "filter_names",      "zone_names",   "reverb_names",         "occlusion_names",   "whizby_name",
    "mix_names",         "timescale_names", "dynamic_ambience_names", "dynamic_component", "adsr_name",
    "adsr_zone_player",  "adsr_zone_npc",   "healthfx_params",
};

struct BusFilterState {
  SndBusFilters filters;
  SndFilterPreset presets[SND_FILTER_PRESET_COUNT];
  // The pain-vision amount: 0 is off, 1 is full.
  SndFade painVision;
  // Nonzero while the pain-vision preset governs the bus, which includes the whole fade-out.
  uint32_t painVisionBus[SND_BUS_FILTER_BUSES];
};
BusFilterState g_filters{};

bool inTable(int32_t bus, int32_t path, int32_t stage) {
  return bus >= 0 && bus < SND_BUS_FILTER_BUSES && path >= 0 && path < SND_BUS_FILTER_PATHS && stage >= 0 &&
         stage < SND_BUS_FILTER_STAGES;
}

// Bands lie path by path: with two stages, path 1 stage 0 is slot 2 and path 1 stage 1 is slot 3.
int32_t slotOf(int32_t path, int32_t stage) { return path * SND_BUS_FILTER_STAGES + stage; }

// Resets every entry, not just the count, so no band of an earlier load stays behind.
void clearPreset(SndFilterPreset* p) {
  p->count = 0;
  for (int32_t i = 0; i < SND_FILTER_PRESET_ENTRIES; ++i) {
    p->bus[i] = 0;
    p->bandA[i] = DEFAULT_BAND;
    p->bandB[i] = DEFAULT_BAND;
  }
}

// Text that does not start with a number reads as 0.
float number(const StringTable* t, int32_t row, int32_t column) {
  return static_cast<float>(std::strtod(StringTable_GetColumnValueForRow(t, row, column), nullptr));
}

const StringTable* defaultsTable() {
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  // Without the database (or with only a default standing in) there is no
  // table to read.
  if (!hooks.isStringTableDefault || hooks.isStringTableDefault(SND_DEFAULTS_TABLE)) return nullptr;
  const StringTable* table = nullptr;
  StringTable_GetAsset(SND_DEFAULTS_TABLE, &table);
  return table;
}

// Fills both band A and band B, whereas a preset parsed from the table fills band B only.
void builtInPainVision(SndFilterPreset* p) {
  clearPreset(p);
  const int32_t bus = SND_GetDspBusIndex("default");
  // Without a "default" bus the built-in filter would land on no bus.
  if (bus < 0) return;
  p->count = 1;
  p->bus[0] = bus;
  p->bandA[0] = SndEqBand{SND_FILTER_HIGHSHELF, -12.0f, 2800.0f, 1.0f, 1};
  p->bandB[0] = SndEqBand{SND_FILTER_LOWSHELF, -6.0f, 1000.0f, 1.0f, 1};
}

// Band A goes to stage 0 and band B to stage 1, both on path 1; path 0 keeps the bus's bands. When
// several entries match the bus, the last enabled one wins in each stage.
void applyPreset(const SndFilterPreset& p, int32_t bus, float amount, SndEqParams* out) {
  bool anyA = false;
  bool anyB = false;
  const uint32_t count = p.count < SND_FILTER_PRESET_ENTRIES ? p.count : SND_FILTER_PRESET_ENTRIES;
  for (uint32_t i = 0; i < count; ++i) {
    if (p.bus[i] != SND_FILTER_PRESET_ALL_BUSES && p.bus[i] != bus) continue;
    if (p.bandA[i].enabled) {
      out->bands[slotOf(1, 0)] = p.bandA[i];
      anyA = true;
    }
    if (p.bandB[i].enabled) {
      out->bands[slotOf(1, 1)] = p.bandB[i];
      anyB = true;
    }
  }
  // The weight falls as the amount rises: amount 0.25 gives 0.75, amount 1 gives 0. A stage the
  // preset did not fill keeps the weight the caller set.
  if (anyA) out->stageWeight[0] = 1.0f - amount;
  if (anyB) out->stageWeight[1] = 1.0f - amount;
}

}  // namespace

// "END_OF_FILE" must match exactly, while the section keywords match in any case. Null is not a
// section.
bool SND_IsSoundDefaultsSection(const char* text) {
  if (!text) return false;
  if (std::strcmp(text, "END_OF_FILE") == 0) return true;
  for (const char* k : SECTION_KEYWORDS)
    if (I_stricmp(text, k) == 0) return true;
  return false;
}

void SND_InitBusFilters() {
  for (auto& bus : g_filters.filters.bands)
    for (SndEqBand& band : bus) band = DEFAULT_BAND;
  g_filters.filters.eqLerp = 0.0f;
  for (SndFilterPreset& p : g_filters.presets) clearPreset(&p);
  // A zeroed fade is in linear mode, and SND_SetFadeLinear leaves the mode alone, so this is what
  // makes the pain-vision fade linear.
  g_filters.painVision = SndFade{};
  for (uint32_t& flag : g_filters.painVisionBus) flag = 0;
  SND_LoadFilterPresets();
}

void SND_ResetBusFilters() { SND_InitBusFilters(); }

// Collects the rows of that name from the given row until the next section keyword, the end of the
// table or a full preset. Returns the number of entries; 0 lets the caller choose a fallback. A
// negative row starts at 0.
uint32_t SND_ParseFilterPreset(const StringTable* table, int32_t row, const char* name, SndFilterPreset* out) {
  clearPreset(out);
  if (!table || !name) return 0;
  const int32_t rows = StringTable_GetRowCount(table);
  for (int32_t r = row < 0 ? 0 : row; r < rows && out->count < SND_FILTER_PRESET_ENTRIES; ++r) {
    const char* first = StringTable_GetColumnValueForRow(table, r, 0);
    if (SND_IsSoundDefaultsSection(first)) break;
    // Rows of other presets may lie in between: they are skipped and do not end the search.
    if (std::strcmp(first, name) != 0) continue;
    const char* busName = StringTable_GetColumnValueForRow(table, r, 1);
    if (!busName[0]) continue;
    int32_t bus = SND_GetDspBusIndex(busName);
    if (bus < 0) {
      // "all" names every bus, and only as the preset's first entry.
      if (out->count != 0 || I_stricmp(busName, "all") != 0) continue;
      bus = SND_FILTER_PRESET_ALL_BUSES;
    }
    const uint32_t i = out->count++;
    out->bus[i] = bus;
    // Columns 3 and 4 hold frequency and gain, while the band takes gain first, hence the swapped
    // reads. Band A stays disabled.
    out->bandB[i] = SndEqBand{static_cast<uint32_t>(SND_GetFilterTypeIndex(StringTable_GetColumnValueForRow(table, r, 2))),
                              number(table, r, 4), number(table, r, 3), number(table, r, 5), 1};
  }
  return out->count;
}

// Clears first, so without a table or a "filter_names" section both presets stay empty. The
// built-in pain filter stands in only when the section exists but gives no pain-vision entry.
void SND_LoadFilterPresets() {
  for (SndFilterPreset& p : g_filters.presets) clearPreset(&p);
  const StringTable* table = defaultsTable();
  if (!table) return;
  const int32_t rows = StringTable_GetRowCount(table);
  if (rows <= 0) return;
  int32_t row = 0;
  while (row < rows && I_stricmp(StringTable_GetColumnValueForRow(table, row, 0), "filter_names") != 0) ++row;
  if (row >= rows) return;
  SndFilterPreset& pain = g_filters.presets[SND_FILTER_PRESET_PAIN_VISION];
  // Parsing starts one row below the heading: the heading is itself a section keyword and would
  // end the parse at once.
  if (SND_ParseFilterPreset(table, row + 1, PRESET_NAMES[SND_FILTER_PRESET_PAIN_VISION], &pain) == 0)
    builtInPainVision(&pain);
  // No fallback here: without rows the mute-device preset stays empty and changes no voice.
  SND_ParseFilterPreset(table, row + 1, PRESET_NAMES[SND_FILTER_PRESET_MUTE_DEVICE],
                        &g_filters.presets[SND_FILTER_PRESET_MUTE_DEVICE]);
}

// Setting a band also enables it. A negative type is stored as SND_FILTER_TYPE_COUNT instead of
// wrapping to a huge unsigned number. Indices outside the table are ignored.
void SND_SetBusFilterBand(int32_t bus, int32_t path, int32_t stage, int32_t type, float gain, float frequency,
                          float q) {
  if (!inTable(bus, path, stage)) return;
  g_filters.filters.bands[bus][slotOf(path, stage)] =
      SndEqBand{type < 0 ? static_cast<uint32_t>(SND_FILTER_TYPE_COUNT) : static_cast<uint32_t>(type), gain,
                frequency, q, 1};
}

void SND_DisableBusFilterBand(int32_t bus, int32_t path, int32_t stage) {
  if (!inTable(bus, path, stage)) return;
  // Only the flag changes; type, gain, frequency and q stay in the slot until it is set again,
  // archived or reset.
  g_filters.filters.bands[bus][slotOf(path, stage)].enabled = 0;
}

void SND_DisableAllBusFilterBands() {
  for (auto& bus : g_filters.filters.bands)
    for (SndEqBand& band : bus) band.enabled = 0;
}

// One weight for all buses. It reaches a voice as its stage-1 weight the next time that voice's
// filters are built.
void SND_SetEqLerp(float weight) {
  SND_NoteCall("SND_SetEqLerp", "%g", weight);
  // A stage weight is a fraction; one that is not a number is none.
  g_filters.filters.eqLerp = weight > 0.0f ? (weight < 1.0f ? weight : 1.0f) : 0.0f;
}

// Flags the preset's buses and fades from the present amount, so switching on during a fade-out
// does not jump. From 0.5 the remaining half still takes the full SND_PAIN_VISION_FADE_MS.
void SND_PainVisionEqOn() {
  SND_NoteCall("SND_PainVisionEqOn");
  const SndFilterPreset& p = g_filters.presets[SND_FILTER_PRESET_PAIN_VISION];
  const uint32_t count = p.count < SND_FILTER_PRESET_ENTRIES ? p.count : SND_FILTER_PRESET_ENTRIES;
  for (uint32_t i = 0; i < count; ++i) {
    if (p.bus[i] == SND_FILTER_PRESET_ALL_BUSES) {
      // Flags only buses the loaded table has, and no more than the flag array holds.
      const int32_t buses = SND_GetDspBusCount();
      for (int32_t b = 0; b < buses && b < SND_BUS_FILTER_BUSES; ++b) g_filters.painVisionBus[b] = 1;
    } else if (p.bus[i] >= 0 && p.bus[i] < SND_BUS_FILTER_BUSES) {
      g_filters.painVisionBus[p.bus[i]] = 1;
    }
  }
  SND_SetFadeLinear(&g_filters.painVision, 1.0f, 0.0f, 1.0f, SND_PAIN_VISION_FADE_MS);
}

// The bus flags stay set, otherwise the filter would cut off at once instead of fading out.
void SND_PainVisionEqOff() {
  SND_NoteCall("SND_PainVisionEqOff");
  SND_SetFadeLinear(&g_filters.painVision, 0.0f, 0.0f, 1.0f, SND_PAIN_VISION_FADE_MS);
}

void SND_UpdatePainVisionEq(int32_t ms) {
  SND_AdvanceFade(&g_filters.painVision, ms);
  // The goal is tested as well because a fade-in also starts at 0: value 0 with goal 1 must keep
  // its flags.
  if (g_filters.painVision.value == 0.0f && g_filters.painVision.goal == 0.0f)
    for (uint32_t& flag : g_filters.painVisionBus) flag = 0;
}

float SND_GetPainVisionAmount() { return g_filters.painVision.value; }

bool SND_IsPainVisionBus(int32_t bus) {
  return bus >= 0 && bus < SND_BUS_FILTER_BUSES && g_filters.painVisionBus[bus] != 0;
}

// Works in layers, and the order matters: the bus's bands, then the voice's own switches, then at
// most one preset. The preset comes last, so it can put an enabled band where a switch has just
// disabled one.
void SND_BuildVoiceFilters(int32_t bus, float occlusion, bool eqAllowed, float muteAmount, float lowpassCutoff,
                           SndEqParams* out) {
  if (!out) return;
  if (bus >= 0 && bus < SND_BUS_FILTER_BUSES) {
    for (int32_t i = 0; i < SND_BUS_FILTER_BANDS; ++i) out->bands[i] = g_filters.filters.bands[bus][i];
  } else {
    for (SndEqBand& band : out->bands) band = DEFAULT_BAND;
  }
  // Stage 0 is the occlusion stage, switched off on both paths when there is none. The negated
  // test also catches NaN.
  if (!(occlusion > 0.0f)) {
    out->bands[slotOf(0, 0)].enabled = 0;
    out->bands[slotOf(1, 0)].enabled = 0;
  }
  // Stage 1 is the equalizer stage, switched off on both paths for voices that may not use it.
  if (!eqAllowed) {
    out->bands[slotOf(0, 1)].enabled = 0;
    out->bands[slotOf(1, 1)].enabled = 0;
  }
  // Both weights are set before the presets, which may overwrite them.
  out->stageWeight[0] = occlusion;
  out->stageWeight[1] = g_filters.filters.eqLerp;
  // Pain vision wins over the mute device; the two are not mixed. A flagged bus takes this branch
  // even while the amount is still 0, which gives the filled stages weight 1.
  if (SND_IsPainVisionBus(bus))
    applyPreset(g_filters.presets[SND_FILTER_PRESET_PAIN_VISION], bus, g_filters.painVision.value, out);
  else if (muteAmount != 0.0f)
    applyPreset(g_filters.presets[SND_FILTER_PRESET_MUTE_DEVICE], bus, muteAmount, out);
  out->lowpassCutoff = lowpassCutoff;
}

// Gathers the voice's occlusion, equalizer switch and mute amount, builds its filter set and hands
// it over as a flat array of numbers.
void SND_UpdateVoiceFilters(int32_t voice, int32_t bus, float lowpassCutoff) {
  SndEqParams eq{};
  SND_BuildVoiceFilters(bus, SND_GetVoiceOcclusion(voice), SND_IsVoiceEqEnabled(voice), SND_GetVoiceMuteAmount(voice),
                        lowpassCutoff, &eq);
  // The voice's parameter block takes the bands as five numbers each, then
  // the two weights and the cutoff; it stamps the sound time as generation.
  float values[SND_EQ_BANDS * 5 + 3];
  // Band b starts at 5 * b, so the gain of band 2 is at index 11.
  for (int32_t b = 0; b < SND_EQ_BANDS; ++b) {
    values[5 * b + 0] = static_cast<float>(eq.bands[b].type);
    values[5 * b + 1] = eq.bands[b].gain;
    values[5 * b + 2] = eq.bands[b].frequency;
    values[5 * b + 3] = eq.bands[b].q;
    values[5 * b + 4] = eq.bands[b].enabled ? 1.0f : 0.0f;
  }
  // Four bands of five numbers fill 0 to 19; these fixed indices must move if the number of bands
  // changes.
  values[20] = eq.stageWeight[0];
  values[21] = eq.stageWeight[1];
  values[22] = eq.lowpassCutoff;
  SND_SetVoiceFilterParams(voice, values);
}

// Points at the live state, so later changes show through it.
const SndBusFilters* SND_GetBusFilters() { return &g_filters.filters; }

const SndFilterPreset* SND_GetFilterPreset(int32_t which) {
  return which >= 0 && which < SND_FILTER_PRESET_COUNT ? &g_filters.presets[which] : nullptr;
}

// ===========================================================================
// Save and restore
// ===========================================================================

void SND_ArchiveBusFilters(MemFile* file) {
  // Saving and loading run the same steps: pack the band, pass the bytes through the file, unpack
  // them again. On a load the packed bytes are overwritten by the file's before they are unpacked.
  for (auto& bus : g_filters.filters.bands) {
    for (SndEqBand& band : bus) {
      // Field by field: the record's padding never reaches the file.
      uint8_t bytes[sizeof(SndEqBand)] = {};
      // A disabled band is written as zeros, so leftover numbers in an unused slot do not alter
      // the save.
      if (band.enabled) {
        std::memcpy(bytes, &band.type, 4);
        std::memcpy(bytes + 4, &band.gain, 4);
        std::memcpy(bytes + 8, &band.frequency, 4);
        std::memcpy(bytes + 12, &band.q, 4);
        bytes[16] = 1;
      }
      file->byteFunc(file, static_cast<int32_t>(sizeof(bytes)), bytes);
      SndEqBand read = DEFAULT_BAND;
      std::memcpy(&read.type, bytes, 4);
      std::memcpy(&read.gain, bytes + 4, 4);
      std::memcpy(&read.frequency, bytes + 8, 4);
      std::memcpy(&read.q, bytes + 12, 4);
      read.enabled = bytes[16] ? 1 : 0;
      // Disabled bands come back as DEFAULT_BAND, in a save as well as in a load. A type above
      // SND_FILTER_BANDPASS is replaced too, so it does not come back from a file as an active
      // band.
      band = read.enabled && read.type <= SND_FILTER_BANDPASS ? read : DEFAULT_BAND;
    }
  }
  // Weight, flags and fade follow the bands in this order, which is the file layout. Flags and
  // fade belong together: a restored fade-out needs its buses still flagged. The presets are not
  // saved, as they come from the defaults table.
  file->byteFunc(file, 4, &g_filters.filters.eqLerp);
  file->byteFunc(file, static_cast<int32_t>(sizeof(g_filters.painVisionBus)), g_filters.painVisionBus);
  // The fade is archived as raw bytes, so a change of its size would shift whatever follows it in
  // the file.
  static_assert(sizeof(SndFade) == 24);
  file->byteFunc(file, static_cast<int32_t>(sizeof(g_filters.painVision)), &g_filters.painVision);
}
