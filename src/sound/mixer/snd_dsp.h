// The mixer's signal-processing units, all on the sound mix thread at
// 48000 Hz on 32-bit floats: the per-voice four-band EQ with its two
// crossfaded stages, the per-voice lowpass, the per-voice envelope follower
// and the one global four-line reverb that turns the reverb send bus into
// its return. Filters are second-order sections with the Audio EQ Cookbook
// coefficients (w0 = 2 pi f / fs, A = 10^(gain / 40)), direct form I.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Filter bands
// ---------------------------------------------------------------------------

// Filter type numbers (the front end's SND_GetFilterTypeIndex gives them
// from their names); SND_FILTER_TYPE_COUNT and above pass the signal
// unchanged.
enum SndFilterType : uint32_t {
  SND_FILTER_LOWPASS = 0,
  SND_FILTER_HIGHPASS = 1,
  SND_FILTER_LOWSHELF = 2,
  SND_FILTER_HIGHSHELF = 3,
  SND_FILTER_BELL = 4,
  SND_FILTER_BANDPASS = 5,
  SND_FILTER_TYPE_COUNT = 6,
};

// One band's parameters, as the main thread publishes them.
struct SndEqBand {
  uint32_t type;     // SndFilterType
  float gain;        // dB
  float frequency;   // Hz
  float q;           // for the lowpass type: bandwidth in octaves
  uint8_t enabled;
};
static_assert(sizeof(SndEqBand) == 20);
static_assert(offsetof(SndEqBand, enabled) == 16);

// The state of one second-order section: coefficients divided by a0,
// history of up to two channels, the parameters it was computed from.
struct SndBiquad {
  float b0, b1, b2, a1, a2;
  float x1[2], x2[2], y1[2], y2[2];
  uint32_t cachedType;
  float cachedGain;
  float cachedFrequency;
  float cachedQ;
  uint8_t active;
};

inline constexpr int32_t SND_EQ_BANDS = 4;
inline constexpr int32_t SND_EQ_STAGES = 2;
// Below this a stage weight counts as 0 (and above 1 minus it as 1): the
// band of the silent path is not run.
inline constexpr float SND_EQ_WEIGHT_EPSILON = 0.001f;
// Added to every EQ input sample so that the filter history never falls
// into the denormal range on silence (2^-32).
inline constexpr float SND_EQ_DENORMAL_OFFSET = 2.3283064e-10f;
// Lowpass and high-shelf bands at or above this (or half the rate) do
// nothing and are left inactive.
inline constexpr float SND_EQ_MAX_FREQUENCY = 20000.0f;

// The EQ part of a voice's parameter block. Bands 0 and 1 are path A, 2 and
// 3 path B; stage s runs band s (weight stageWeight[s]) and band s + 2
// (weight 1 - stageWeight[s]), so a front end that moves the weights
// gradually glides from one setting to the other without clicks.
struct SndEqParams {
  SndEqBand bands[SND_EQ_BANDS];
  float stageWeight[SND_EQ_STAGES];
  float lowpassCutoff;  // Hz; SND_LOWPASS_OFF: no lowpass
};
inline constexpr float SND_LOWPASS_OFF = -1.0f;

struct SndEqState {
  SndBiquad bands[SND_EQ_BANDS];
  uint8_t anyActive;
};

// Computes the band's coefficients when its parameters changed (clearing
// its history); unchanged parameters keep the history. Answers whether the
// band filters.
uint8_t SND_EqBandCoefficients(SndBiquad* band, const SndEqBand& params, float rate);
// Every enabled band's coefficients (a disabled band goes inactive); the
// any-band-active flag is their OR.
void SND_EqSetup(SndEqState* eq, const SndEqBand* bands, float rate);
// All bands inactive with cleared history and the cached parameters
// {lowpass, 1 dB, 20000 Hz, Q 1}.
void SND_EqReset(SndEqState* eq);
// Four disabled bands {lowpass, 1 dB, 20000 Hz, Q 1}, weights 0, no lowpass.
void SND_EqParamsReset(SndEqParams* params);
// Filters a planar block in place (channel c at samples + c * frames; 1 or
// 2 channels, any other count passes unchanged). Nothing when no band is
// active.
void SND_EqProcess(SndEqState* eq, const SndEqParams& params, float* samples, int32_t frames, int32_t channels);

// ---------------------------------------------------------------------------
// Voice lowpass (one octave of bandwidth)
// ---------------------------------------------------------------------------

void SND_LowpassReset(SndBiquad* lp);
// Cutoff limited to 20000 Hz and half the rate.
void SND_LowpassSetCutoff(SndBiquad* lp, float cutoff, float rate);
// 1 channel: SND_BiquadMono, 2: SND_BiquadStereo (planar), others nothing.
void SND_LowpassProcess(SndBiquad* lp, float* samples, int32_t frames, int32_t channels);
// The section over one channel (history channel 0) or two (0 and 1).
void SND_BiquadMono(SndBiquad* bq, float* samples, int32_t frames);
void SND_BiquadStereo(SndBiquad* bq, float* left, float* right, int32_t frames);

// ---------------------------------------------------------------------------
// Envelope follower
// ---------------------------------------------------------------------------

struct SndEnvFollower {
  float attackStep;
  float releaseStep;  // negative
  float level;
};
// Steps that cover full scale in the given times; a time of 0 (or less)
// follows at once.
void SND_EnvFollowerSetTimes(SndEnvFollower* env, float attackMs, float releaseMs, float rate);
void SND_EnvFollowerMono(SndEnvFollower* env, const float* samples, int32_t count);
// (|left| + |right|) at -3 dB.
void SND_EnvFollowerStereo(SndEnvFollower* env, const float* left, const float* right, int32_t count);
float SND_EnvFollowerLevel(const SndEnvFollower* env);

// ---------------------------------------------------------------------------
// Reverb
// ---------------------------------------------------------------------------

struct SndReverbSettings {
  float rate;
  uint32_t fadeTime;    // ms of a timed change; 0: continuous smoothing
  uint32_t generation;  // changes with every new preset
  float smoothing;
  float earlyGain;
  float feedbackGain;
  float earlyLevel;
  float lateLevel;
  float laneLevel[4];
  float outputLevel;
  float earlyDamping;
  float lateDamping;
  float inputDamping;
  float feedbackDamping;
  float earlyDecay[4];
  float directLevel;
  float earlySize;
  float lateSize;
  float rotation;
  uint32_t tapSet;  // 0: tap set A, other: B
  float rearLevel;
  uint32_t reserved;  // keeps the block at its published size
};
static_assert(sizeof(SndReverbSettings) == 112);
static_assert(offsetof(SndReverbSettings, laneLevel) == 32);
static_assert(offsetof(SndReverbSettings, earlyDecay) == 68);
static_assert(offsetof(SndReverbSettings, rearLevel) == 104);

// Each line holds this many samples: a power of two so positions wrap with
// a mask, and more than the longest tap (1949 x the largest size, 16).
inline constexpr uint32_t SND_REVERB_LINE_SAMPLES = 32768;
inline constexpr uint32_t SND_REVERB_LINES = 4;
inline constexpr float SND_REVERB_MAX_SIZE = 16.0f;
static_assert((SND_REVERB_LINE_SAMPLES & (SND_REVERB_LINE_SAMPLES - 1)) == 0);
static_assert(1949.0f * SND_REVERB_MAX_SIZE < SND_REVERB_LINE_SAMPLES);

struct SndReverb {
  float earlyMatrix[4][4];
  uint32_t earlyDelay[16];
  float feedbackMatrix[4][4];
  uint32_t feedbackDelay[16];
  float fin[4], fearly[4], flate[4], ffb[4];
  SndReverbSettings current;  // the smoothed values
  float laneGain[4];
  uint32_t baseDelay[32];
  uint32_t writePos;
  float fadeProgress;
  float fadeStep;
  uint32_t lastGeneration;
  // Frames since a write into the lines last left a bit set, held at
  // SND_REVERB_LINE_SAMPLES: there every line is all zero bits.
  uint32_t zeroWrites;
  float* lines;  // SND_REVERB_LINES x SND_REVERB_LINE_SAMPLES, the caller's
};

void SND_ReverbSettingsDefaults(SndReverbSettings* settings);
// Every field into its range (a NaN goes to the bottom of its range).
void SND_ReverbSettingsClamp(SndReverbSettings* settings);
// Base tap delays of set A (0) or B (other).
void SND_ReverbSetTapSet(SndReverb* reverb, uint32_t tapSet);
// Clears the whole state and the delay memory (lines: the caller's, of
// SND_REVERB_LINES x SND_REVERB_LINE_SAMPLES floats), and applies the
// default settings once.
void SND_ReverbInit(SndReverb* reverb, float* lines);
// Moves the smoothed values one block towards the target (clamped in place).
void SND_ReverbUpdateParams(SndReverbSettings* target, SndReverb* reverb, int32_t blockFrames);
// The block's update, then the send bus's four main channels (planar:
// front left, front right, surround left, surround right) become the
// return. Centre and LFE are not touched.
void SND_ReverbProcess(SndReverbSettings* target, SndReverb* reverb, int32_t frames, float* frontLeft,
                       float* frontRight, float* surroundLeft, float* surroundRight);
// Whether the lines and every filter hold only zero bits: a block of silence
// then leaves them so (the dampings are within 0..1) and returns silence.
bool SND_ReverbAtRest(const SndReverb* reverb);
// What SND_ReverbProcess does to a reverb at rest over a silent block,
// without the sample loop: the block's update and the write position.
void SND_ReverbSkipSilentBlock(SndReverbSettings* target, SndReverb* reverb, int32_t frames);
