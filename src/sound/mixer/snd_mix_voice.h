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

// ---------------------------------------------------------------------------
// What the main thread hands to the mixer for each voice: the front end
// keeps one record per front-end voice and publishes copies, which the mix
// side takes whole (never a record half written).
// ---------------------------------------------------------------------------

struct SndEqBand {
  uint32_t type;  // the filter type index (SND_GetFilterTypeIndex)
  float gain;     // dB
  float frequency;
  float q;        // lowpass: bandwidth in octaves
  uint8_t enabled;
};

inline constexpr int32_t SND_MIX_EQ_BANDS = 4;
inline constexpr int32_t SND_MIX_GAINS = 12;  // 0..5 left (or only) channel, 6..11 right

struct SndMixVoiceParams {
  uint32_t generation;  // changes whenever filter or envelope values change
  SndEqBand eq[SND_MIX_EQ_BANDS];
  float stageWeight[2];  // [1]: the voice's occlusion
  float lowpassHz;       // -1: no lowpass
  float envAttackMs;
  float envReleaseMs;
  float dryGains[SND_MIX_GAINS];
  float sendGains[SND_MIX_GAINS];
  float pitch;  // clamped to 0.001..2.0 when the copy is made
  uint32_t paused;
};
