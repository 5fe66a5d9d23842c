// Speaker-map gains and the small spatial helpers.
#include "sound/frontend/snd_speakermap.h"

#include <cmath>
#include <cstring>

#include "core/math/math_vector.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_panning.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_voice.h"
#include "sound/snd_public.h"

namespace {

// A value-initialised map has count 0, and that is how the functions below recognise a voice
// without a map.
struct VoiceSpeakerMap {
  uint16_t count;
  uint8_t rotation;
  SndSpeakerMapEntry entries[SND_SPEAKER_MAP_MAX_ENTRIES];
};
VoiceSpeakerMap g_maps[SND_VOICE_COUNT];

bool validVoice(int32_t voice) { return voice >= 0 && voice < SND_VOICE_COUNT; }


// The frame of an entity as the client game gives it (identity without an
// answer).
void entityAxis(int32_t entity, float (*axis)[3]) {
  float origin[3] = {0.0f, 0.0f, 0.0f};
  // The identity is set before the hook runs, so an axis it leaves untouched still holds a valid
  // facing.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
  const SndClientGameHooks& hooks = SND_GetClientGameHooks();
  if (hooks.entityOriginAndAxis) hooks.entityOriginAndAxis(0, entity, origin, axis);
}

}  // namespace

uint8_t SND_GetSpeakerMapRotation(const SpeakerMap* map) {
  if (!map) return SND_SPEAKER_MAP_FIXED;
  return reinterpret_cast<const uint8_t*>(map)[SND_SPEAKER_MAP_ROTATION_OFFSET];
}

void SND_SetVoiceSpeakerMap(int32_t voice, const SndSpeakerMatrix* matrix, uint8_t rotation, bool overrideFourth,
                            float value) {
  if (!validVoice(voice)) return;
  VoiceSpeakerMap& m = g_maps[voice];
  // Cleared before the null test, so a reused slot never keeps entries from its previous sound.
  m = VoiceSpeakerMap{};
  if (!matrix) return;
  SndSpeakerMatrixEntries stored;
  std::memcpy(&stored, matrix, sizeof(stored));
  // Later loops trust this count as an index bound: a stored 9 is held as 6.
  m.count = stored.count < SND_SPEAKER_MAP_MAX_ENTRIES ? stored.count : SND_SPEAKER_MAP_MAX_ENTRIES;
  m.rotation = rotation;
  for (int32_t i = 0; i < m.count; ++i) m.entries[i] = stored.entries[i];
  // Index 3 is a position in the entry list, not a speaker number; a map with three entries or
  // fewer ignores the override.
  if (overrideFourth && m.count > 3) {
    SndSpeakerMapEntry& e = m.entries[3];
    const int32_t channels = e.channels < 2 ? e.channels : 2;
    for (int32_t k = 0; k < channels; ++k) e.gains[k] = value;
  }
}

int32_t SND_GetVoiceSpeakerMapCount(int32_t voice) { return validVoice(voice) ? g_maps[voice].count : 0; }

void SND_ClearVoiceSpeakerMap(int32_t voice) {
  if (validVoice(voice)) g_maps[voice] = VoiceSpeakerMap{};
}

// The first half of the set holds source channel 0 per speaker and the second half channel 1, so
// with six speakers channel 1 on speaker 2 lands at index 8.
void SND_GetSpeakerMapGains(int32_t voice, float* gains, int32_t count) {
  if (count > SND_GAIN_SET_SIZE) count = SND_GAIN_SET_SIZE;
  for (int32_t i = 0; i < count; ++i) gains[i] = 0.0f;
  // The fill below writes the whole set, so a shorter buffer only gets its zeros.
  if (!validVoice(voice) || count < SND_GAIN_SET_SIZE) return;
  const VoiceSpeakerMap& m = g_maps[voice];
  if (m.rotation == SND_SPEAKER_MAP_FIXED) {
    for (int32_t i = 0; i < m.count; ++i) {
      const SndSpeakerMapEntry& e = m.entries[i];
      if (e.speaker >= SND_SPEAKER_COUNT) continue;
      const int32_t channels = e.channels < 2 ? e.channels : 2;
      for (int32_t k = 0; k < channels; ++k) gains[e.speaker + SND_SPEAKER_COUNT * k] = e.gains[k];
    }
  } else {
    const float theta = SND_GetEmitterAzimuth(voice);
    const float* angles = SND_GetSpeakerAngles();
    for (int32_t i = 0; i < m.count; ++i) {
      const SndSpeakerMapEntry& e = m.entries[i];
      if (e.speaker >= SND_SPEAKER_COUNT) continue;
      const int32_t channels = e.channels < 2 ? e.channels : 2;
      for (int32_t k = 0; k < channels; ++k) {
        float* set = gains + SND_SPEAKER_COUNT * k;
        // The LFE has no direction, so its gain is added as it stands instead of being turned with
        // the emitter.
        if (e.speaker == SND_SPEAKER_LFE)
          set[SND_SPEAKER_LFE] += e.gains[k];
        else
          SND_PanByAngle(theta + angles[e.speaker], e.gains[k], set);
      }
    }
  }
  float largest = 0.0f;
  // One divisor for both channels keeps the balance: 2.0 and 0.5 become 1.0 and 0.25.
  for (int32_t i = 0; i < SND_GAIN_SET_SIZE; ++i) largest = std::fmax(largest, gains[i]);
  if (largest > 1.0f)
    for (int32_t i = 0; i < SND_GAIN_SET_SIZE; ++i) gains[i] /= largest;
}

void SND_BlendSpeakerMapGains(int32_t voice, float keep, float mapWeight, float* gains, int32_t count) {
  // The map fills at least what keep gives up. With keep 0.75 and mapWeight 0.1 the weight is
  // 0.25, so a gain of 0.4 and a map gain of 0.8 give 0.3 + 0.2 = 0.5. A larger mapWeight can push
  // the sum above 1; nothing rescales it here.
  const float weight = std::fmax(mapWeight, 1.0f - keep);
  if (keep >= 1.0f && weight <= 0.0f) return;
  if (count > SND_GAIN_SET_SIZE) count = SND_GAIN_SET_SIZE;
  float map[SND_GAIN_SET_SIZE];
  // The full set is requested even for a small count, because a shorter request would return only
  // zeros.
  SND_GetSpeakerMapGains(voice, map, SND_GAIN_SET_SIZE);
  for (int32_t i = 0; i < count; ++i) gains[i] = gains[i] * keep + map[i] * weight;
}

void SND_UpdateVoiceSpeakerGains(int32_t voice) {
  const SoundVoice* v = SND_GetVoice(voice);
  if (!v || !v->alias) return;
  float gains[SND_GAIN_SET_SIZE];
  SND_GetSpeakerMapGains(voice, gains, SND_GAIN_SET_SIZE);
  if (g_maps[voice].count == 0) {
    // Without a map of its own a 2D sound plays on the front pair (a stereo
    // one channel to each side) rather than on no speaker at all.
    gains[SND_SPEAKER_FRONT_LEFT] = 1.0f;
    gains[SND_SPEAKER_FRONT_RIGHT] = v->channelCount >= 2 ? 0.0f : 1.0f;
    // Written for mono voices too, which is harmless because the second set is read for stereo
    // only.
    gains[SND_SPEAKER_COUNT + SND_SPEAKER_FRONT_RIGHT] = 1.0f;
  }
  float dry = 0.0f, wet = 0.0f;
  SND_GetVoiceDryWet(voice, 0.0f, false, &dry, &wet);
  SND_SetVoiceSpeakerLevels(voice, gains, dry, dry, wet, wet);
}

float SND_GetEmitterAzimuth(int32_t voice) {
  const SoundVoice* v = SND_GetVoice(voice);
  if (!v || g_maps[voice].count == 0) return 0.0f;
  // A voice without an entity has no facing of its own, so it also turns with entity 0.
  const bool player = g_maps[voice].rotation == SND_SPEAKER_MAP_ROTATE_WITH_PLAYER || v->entityNum == SND_ENTITY_NO_ENTITY;
  float axis[3][3];
  entityAxis(player ? 0 : v->entityNum, axis);
  const SndListener* l = SND_GetListener();
  // The sign makes angles grow away from the listener's axis[1]: an emitter facing along axis[0]
  // gives 0, one facing opposite to axis[1] gives +pi/2.
  const float y = -Vec3Dot(axis[0], l->axis[1]);
  const float x = Vec3Dot(axis[0], l->axis[0]);
  // A facing at right angles to both listener axes has no azimuth; atan2 of two zeros could give 0
  // or pi depending on their signs.
  if (x == 0.0f && y == 0.0f) return 0.0f;
  return std::atan2(y, x);
}

// t is the strength of x: t 0 gives 1, t 1 gives x, and t 0.5 with x 0.2 gives 0.6.
float SND_LerpToOne(float t, float x) { return 1.0f - (1.0f - x) * t; }

float SND_DistanceBlend(const float* position, float a, float b) {
  const float d = std::sqrt(SND_DistanceSqToListener(position));
  // Nearly equal bounds are handled as a step, which also keeps the division below away from zero.
  if (std::fabs(a - b) < 0.01f) return a > d ? 0.0f : 1.0f;
  const float lo = a < b ? a : b;
  const float hi = a < b ? b : a;
  const float c = d < lo ? lo : (d > hi ? hi : d);
  float t = (c - lo) / (hi - lo);
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  // At distance 200, a 100 and b 500 give 0.25; swapping a and b gives 0.75.
  return b > a ? t : 1.0f - t;
}
