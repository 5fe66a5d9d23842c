// The bus filters: per DSP bus the four EQ bands its voices are filtered
// with (two paths of two stages: stage 0 occlusion, stage 1 EQ), the global
// EQ-lerp weight, the two filter presets of the sound defaults table
// ("painvision" and "mute_device") and the pain-vision fade; and the
// per-voice assembly of the EQ part of a voice's mixer parameters. Main
// thread only: the mixer sees the results through the published parameter
// copies.
#pragma once

#include <cstdint>

#include "sound/mixer/snd_dsp.h"

struct StringTable;

inline constexpr int32_t SND_BUS_FILTER_BUSES = 32;
inline constexpr int32_t SND_BUS_FILTER_PATHS = 2;
inline constexpr int32_t SND_BUS_FILTER_STAGES = 2;
// Slot of a band: path x 2 + stage (the order SND_EqProcess runs them in).
inline constexpr int32_t SND_BUS_FILTER_BANDS = SND_BUS_FILTER_PATHS * SND_BUS_FILTER_STAGES;
static_assert(SND_BUS_FILTER_BANDS == SND_EQ_BANDS);

struct SndBusFilters {
  SndEqBand bands[SND_BUS_FILTER_BUSES][SND_BUS_FILTER_BANDS];
  float eqLerp;
};

inline constexpr int32_t SND_FILTER_PRESET_ENTRIES = 8;
// The bus of a preset entry that applies to every bus.
inline constexpr int32_t SND_FILTER_PRESET_ALL_BUSES = -2;
struct SndFilterPreset {
  uint32_t count;
  int32_t bus[SND_FILTER_PRESET_ENTRIES];
  SndEqBand bandA[SND_FILTER_PRESET_ENTRIES];  // replaces stage 0 of path B
  SndEqBand bandB[SND_FILTER_PRESET_ENTRIES];  // replaces stage 1 of path B
};

enum SndFilterPresetId : int32_t {
  SND_FILTER_PRESET_PAIN_VISION = 0,
  SND_FILTER_PRESET_MUTE_DEVICE = 1,
  SND_FILTER_PRESET_COUNT = 2,
};
inline constexpr int32_t SND_PAIN_VISION_FADE_MS = 500;

// Every band and both presets to {lowpass, 1 dB, 20000 Hz, Q 1, disabled},
// EQ-lerp 0, pain vision off, then the presets are read again.
void SND_InitBusFilters();
// The reset for a new level: the same.
void SND_ResetBusFilters();
// Reads "filter_names" of "soundtables/sp_defaults.csv" into the presets;
// a missing table or section leaves them empty (pain vision then has no
// filter either), a section without "painvision" rows gives pain vision its
// built-in two bands on the bus "default".
void SND_LoadFilterPresets();
// The rows of the named preset from `row` up to the next section keyword
// (or "END_OF_FILE"), at most SND_FILTER_PRESET_ENTRIES; bad rows are left
// out. Answers the entry count.
uint32_t SND_ParseFilterPreset(const StringTable* table, int32_t row, const char* name, SndFilterPreset* out);
// Whether the text begins a section of the sound defaults table.
bool SND_IsSoundDefaultsSection(const char* text);

// Stores the band and enables it; outside the table: nothing.
void SND_SetBusFilterBand(int32_t bus, int32_t path, int32_t stage, int32_t type, float gain, float frequency,
                          float q);
void SND_DisableBusFilterBand(int32_t bus, int32_t path, int32_t stage);
void SND_DisableAllBusFilterBands();
// Clamped to 0..1 (not a number: 0).
void SND_SetEqLerp(float weight);

void SND_PainVisionEqOn();
void SND_PainVisionEqOff();
void SND_UpdatePainVisionEq(int32_t ms);
float SND_GetPainVisionAmount();
bool SND_IsPainVisionBus(int32_t bus);

// The EQ part for a voice on `bus`: `occlusion` its occlusion amount,
// `eqAllowed` whether EQ applies to it, `muteAmount` its mute-device
// amount.
void SND_BuildVoiceFilters(int32_t bus, float occlusion, bool eqAllowed, float muteAmount, float lowpassCutoff,
                           SndEqParams* out);
// The per-voice update: builds the voice's EQ from its bus and stores it
// into the voice's mixer parameters with the sound time as generation.
void SND_UpdateVoiceFilters(int32_t voice, int32_t bus, float lowpassCutoff);

const SndBusFilters* SND_GetBusFilters();
const SndFilterPreset* SND_GetFilterPreset(int32_t which);

// The save's block of the bus filters, through the file's byte function:
// every band (bus, path, stage order; a disabled band is 20 zero bytes and
// is reset to the default band, on both sides), the EQ-lerp value, the
// per-bus pain-vision flags and the pain-vision fade. A read band of an
// unknown type is reset too.
struct MemFile;
void SND_ArchiveBusFilters(MemFile* file);
