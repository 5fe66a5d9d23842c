// Speaker maps: the per-voice copy of the alias's speaker map, its gains
// (fixed, or turned with the emitter's facing), their blend into a voice's
// panned gains, and the small spatial helpers the voice start and update
// use. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/frontend/snd_records.h"

inline constexpr int32_t SND_SPEAKER_MAP_MAX_ENTRIES = 6;

// One entry of a speaker matrix: how much of each source channel goes to
// one speaker.
struct SndSpeakerMapEntry {
  uint8_t speaker;   // 0 front left .. 5 surround right (SND_SPEAKER_*)
  uint8_t channels;  // source channels the entry carries (1 or 2)
  uint8_t pad2[2];
  float gains[2];
};
static_assert(sizeof(SndSpeakerMapEntry) == 12);
static_assert(offsetof(SndSpeakerMapEntry, gains) == 4);

// The inside of a stored SndSpeakerMatrix (76 bytes).
struct SndSpeakerMatrixEntries {
  uint16_t count;  // entries used; more than SND_SPEAKER_MAP_MAX_ENTRIES are read as that many
  uint8_t pad2[2];
  SndSpeakerMapEntry entries[SND_SPEAKER_MAP_MAX_ENTRIES];
};
static_assert(sizeof(SndSpeakerMatrixEntries) == sizeof(SndSpeakerMatrix));
static_assert(offsetof(SndSpeakerMatrixEntries, entries) == 4);

// The byte of a stored SpeakerMap that says how its map turns: 0 fixed,
// 1 with the local player's facing, any other value with the voice's entity.
inline constexpr size_t SND_SPEAKER_MAP_ROTATION_OFFSET = 16;
inline constexpr uint8_t SND_SPEAKER_MAP_FIXED = 0;
inline constexpr uint8_t SND_SPEAKER_MAP_ROTATE_WITH_PLAYER = 1;
uint8_t SND_GetSpeakerMapRotation(const SpeakerMap* map);

// The voice's copy: the map's count and entries (at most 6), its rotation
// mode; with `overrideFourth` the fourth entry's gains become `value`. A
// null matrix leaves the voice without a map.
void SND_SetVoiceSpeakerMap(int32_t voice, const SndSpeakerMatrix* matrix, uint8_t rotation, bool overrideFourth,
                            float value);
// The voice's map entries (0 without a map).
int32_t SND_GetVoiceSpeakerMapCount(int32_t voice);
void SND_ClearVoiceSpeakerMap(int32_t voice);
// Clears `count` gains (at most 12) and fills the twelve from the voice's
// map; when a gain ends above 1 all are divided by the largest.
void SND_GetSpeakerMapGains(int32_t voice, float* gains, int32_t count);
// gains[i] = gains[i] * k + map[i] * max(m, 1 - k) over `count` gains.
void SND_BlendSpeakerMapGains(int32_t voice, float keep, float mapWeight, float* gains, int32_t count);
// A 2D voice's speaker levels from its map, its dry level and its reverb
// send, handed to its mixer parameters.
void SND_UpdateVoiceSpeakerGains(int32_t voice);
// The emitter's facing relative to the listener's (radians); 0 without a map.
float SND_GetEmitterAzimuth(int32_t voice);
// 1 - (1 - x) * t.
float SND_LerpToOne(float t, float x);
// 0..1 from the listener's distance to the position: a step at a when a
// and b meet (0 nearer, 1 from a on); else rising from a to b (falling
// when b < a).
float SND_DistanceBlend(const float* position, float a, float b);
