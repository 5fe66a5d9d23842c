// The mixer voices the front end's voices start and stop (main thread).
#pragma once

#include <cstdint>

struct SndStartParams;

// Starts the mixer voice of front-end voice `slot` from its start
// parameters at startTimeMs into the sound: the play handle (the slot's
// own) or -1 when no mixer voice could be started.
int32_t SND_StartMixVoice(const SndStartParams* params, int32_t slot, uint32_t startTimeMs);
// Stops it: with a fade unless immediate.
void SND_StopMixVoice(int32_t slot, bool immediate);
// Whether the slot's mixer voice has ended (its source ran out or failed).
bool SND_IsMixVoiceFinished(int32_t slot);
struct SndMixVoiceParams;
// Hands the slot's newest parameters to its mixer voice (nothing when it
// has none).
void SND_HandMixVoiceParams(int32_t slot, const SndMixVoiceParams& params);
// A zone's sound data is about to be freed: every mixer voice stops at
// once and the mix thread lets two periods pass (any thread; nothing while
// the output is not running). The front-end voices see their mixer voices
// finished.
void SND_StopMixVoicesForUnload();

// ---------------------------------------------------------------------------
// What the main thread hands the mixer for one voice, published as a copy
// each frame (sound/mixer/snd_mixer.h: SND_PublishMixVoiceParams).
// ---------------------------------------------------------------------------

#include "sound/mixer/snd_dsp.h"

// Gains per speaker of the mixer's six channels: entries 0-5 take the left
// (or only) source channel to the speakers, 6-11 the right one.
inline constexpr int32_t SND_MIX_VOICE_GAINS = 12;
// The pitch factor of a published copy is kept within these.
inline constexpr float SND_MIX_PITCH_MIN = 0.001f;
inline constexpr float SND_MIX_PITCH_MAX = 2.0f;

struct SndMixVoiceParams {
  uint32_t generation;  // changed whenever filter or envelope parameters change
  SndEqParams eq;       // four bands, two stage weights, the lowpass cutoff
  float attackMs;
  float releaseMs;
  float dryGains[SND_MIX_VOICE_GAINS];
  float sendGains[SND_MIX_VOICE_GAINS];
  float pitch;
  uint32_t paused;
};
static_assert(offsetof(SndMixVoiceParams, eq) == 4);
static_assert(offsetof(SndMixVoiceParams, attackMs) == 4 + 4 * 20 + 8 + 4);
