// The mixer's EQ bands, voice lowpass, envelope follower and reverb.
#include "sound/mixer/snd_dsp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/memory/mem_alloc.h"

namespace {

// Filters voices through second-order sections, follows their envelope and turns a four-channel
// send into reverb in place. Coefficients are computed in double, then one shared loop runs a
// section and keeps its history in the struct so that consecutive blocks join. EQ setup has to
// precede EQ processing, because it decides which bands are active. The reverb first moves its
// smoothed settings by one block, rebuilds matrices and taps from them, then runs four delay lines
// sample by sample. It also counts all-zero writes, which lets a caller detect a reverb at rest
// and skip the sample loop for silence.
constexpr double PI = 3.14159265358979323846;
// ln 2 / 2: the bandwidth-in-octaves form of the lowpass alpha.
constexpr double HALF_LN2 = 0.34657359027997264;
// A band's gain is kept within this many dB: beyond it the coefficients of
// a shelf or bell overflow a float and the voice would turn to infinities.
constexpr float MAX_BAND_GAIN_DB = 48.0f;
// The smallest Q (or bandwidth) a band is computed with: Q 0 gives an
// infinite alpha, and a lowpass bandwidth of 0 puts its poles on the unit
// circle.
constexpr float MIN_BAND_Q = 0.01f;
// Frequencies are kept between these (the upper one times the rate) so that
// w0 stays inside (0, pi) and no section becomes unstable.
constexpr float MIN_BAND_FREQUENCY = 1.0f;
constexpr float MAX_BAND_FREQUENCY_OF_RATE = 0.499f;
// Bounds the stack copies in eqChunk; longer blocks are split, so 1024 frames run as 480, 480 and
// 64.
constexpr int32_t CHUNK_FRAMES = 480;

float keepFinite(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // also NaN
  if (!(v <= hi)) return hi;
  return v;
}

void clearHistory(SndBiquad* bq) {
  for (int c = 0; c < 2; ++c) bq->x1[c] = bq->x2[c] = bq->y1[c] = bq->y2[c] = 0.0f;
}

// The division happens in double before narrowing. At 1 Hz and a rate of 48000 Hz, 1 - cos(w0) is
// only about 8.6e-9, which would vanish to 0 if the cosine were rounded to a float first.
void setCoefficients(SndBiquad* bq, double b0, double b1, double b2, double a0, double a1, double a2) {
  bq->b0 = static_cast<float>(b0 / a0);
  bq->b1 = static_cast<float>(b1 / a0);
  bq->b2 = static_cast<float>(b2 / a0);
  bq->a1 = static_cast<float>(a1 / a0);
  bq->a2 = static_cast<float>(a2 / a0);
}

// Direct form I over one channel's samples, history `ch`, each input plus
// `offset`.
void runSection(SndBiquad* bq, int ch, float* x, int32_t count, float offset) {
  const float b0 = bq->b0, b1 = bq->b1, b2 = bq->b2, a1 = bq->a1, a2 = bq->a2;
  // The history is kept in locals during the loop and written back once after it; the next block
  // has to continue from it, or block boundaries would click.
  float x1 = bq->x1[ch], x2 = bq->x2[ch], y1 = bq->y1[ch], y2 = bq->y2[ch];
  for (int32_t i = 0; i < count; ++i) {
    const float in = x[i] + offset;
    // The terms that do not wait for the last output first: only a1 y1
    // stays on the chain from one sample to the next.
    const float y = (b0 * in + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    x[i] = y;
  }
  bq->x1[ch] = x1;
  bq->x2[ch] = x2;
  bq->y1[ch] = y1;
  bq->y2[ch] = y2;
}

// `a` carries path A and `b` path B. Both enter each stage equal, and the blend makes them equal
// again, so stage 1 filters the mix that stage 0 left. `stride` is the length of the whole block,
// not of this chunk, because that is where channel 1 begins.
void eqChunk(SndEqState* eq, const SndEqParams& params, float* samples, int32_t stride, int32_t frames,
             int32_t channels) {
  float a[2][CHUNK_FRAMES];
  float b[2][CHUNK_FRAMES];
  for (int32_t c = 0; c < channels; ++c) {
    std::memcpy(a[c], samples + c * stride, sizeof(float) * static_cast<size_t>(frames));
    std::memcpy(b[c], samples + c * stride, sizeof(float) * static_cast<size_t>(frames));
  }
  for (int32_t s = 0; s < SND_EQ_STAGES; ++s) {
    const float w = params.stageWeight[s];
    bool ran = false;
    SndBiquad* bandA = &eq->bands[s];
    SndBiquad* bandB = &eq->bands[s + 2];
    if (bandA->active && w > SND_EQ_WEIGHT_EPSILON) {
      for (int32_t c = 0; c < channels; ++c) runSection(bandA, c, a[c], frames, SND_EQ_DENORMAL_OFFSET);
      ran = true;
    }
    // A band that is inactive or whose share is within the epsilon leaves its copy unfiltered, yet
    // the blend still counts that copy: with w = 0.3 and only band A active, the result is 0.3
    // filtered plus 0.7 unfiltered.
    if (bandB->active && 1.0f - w > SND_EQ_WEIGHT_EPSILON) {
      for (int32_t c = 0; c < channels; ++c) runSection(bandB, c, b[c], frames, SND_EQ_DENORMAL_OFFSET);
      ran = true;
    }
    // Neither copy was touched, so both still hold the same samples and need no blend.
    if (!ran) continue;
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t i = 0; i < frames; ++i) a[c][i] = b[c][i] = a[c][i] * w + b[c][i] * (1.0f - w);
  }
  for (int32_t c = 0; c < channels; ++c)
    std::memcpy(samples + c * stride, a[c], sizeof(float) * static_cast<size_t>(frames));
}

// Base tap delays in samples: early set (index 4k + j: early tap k on line
// j), then the feedback set. Zero feedback taps meet zeros in the feedback
// matrix.
constexpr uint32_t TAPS_A[32] = {941,  149,  673, 277, 211,  797,  421, 577, 751, 349, 1009,
                                 173,  499,  613, 239, 877,  1103, 1283, 0,   0,   1439, 1619,
                                 0,    0,    0,   0,   1759, 1949, 0,    0,   751, 941};
constexpr uint32_t TAPS_B[32] = {587, 1439, 1373, 643, 1493, 373,  911, 1091, 1201, 773, 521,
                                 1637, 997, 1297, 1579, 439, 293, 479,  0,    0,    1051, 1237,
                                 0,    0,   0,    0,    1169, 1663, 0,  0,    113,  607};

// t is the share of the target: 0 keeps the current value, 1 lands on the target.
float lerp(float target, float current, float t) { return t * target + (1.0f - t) * current; }

}  // namespace

// ---------------------------------------------------------------------------
// EQ
// ---------------------------------------------------------------------------

uint8_t SND_EqBandCoefficients(SndBiquad* band, const SndEqBand& params, float rate) {
  // Comparing `enabled` with `active` makes a band that was switched off recompute and lose its
  // old history when it returns, even with the same four values. An enabled band that the
  // frequency test below left inactive never matches either, so it takes that test again on each
  // setup.
  if (params.type == band->cachedType && params.gain == band->cachedGain &&
      params.frequency == band->cachedFrequency && params.q == band->cachedQ && params.enabled == band->active)
    return params.enabled;
  band->cachedType = params.type;
  band->cachedGain = params.gain;
  band->cachedFrequency = params.frequency;
  band->cachedQ = params.q;
  if (!(rate > 0.0f)) rate = 48000.0f;
  // Only these two types are dropped for a high frequency. The others are clamped instead: a
  // highpass at 30000 Hz with a rate of 48000 Hz is computed at 23952 Hz.
  if ((params.type == SND_FILTER_LOWPASS || params.type == SND_FILTER_HIGHSHELF) &&
      (params.frequency >= SND_EQ_MAX_FREQUENCY || params.frequency >= rate * 0.5f))
    return 0;
  // Past outputs belong to the previous coefficients and could make the new section jump, so a
  // changed band starts from silence.
  clearHistory(band);
  const double f = keepFinite(params.frequency, MIN_BAND_FREQUENCY, rate * MAX_BAND_FREQUENCY_OF_RATE);
  const double q = keepFinite(params.q, MIN_BAND_Q, 1.0e6f);
  const double gain = keepFinite(params.gain, -MAX_BAND_GAIN_DB, MAX_BAND_GAIN_DB);
  const double w0 = 2.0 * PI * f / rate;
  const double cw = std::cos(w0), sw = std::sin(w0);
  // A is the square root of the linear gain. The bell uses it once in the numerator and once in
  // the denominator, so its centre gain is A squared: 6 dB gives A of about 1.41 and a centre gain
  // of about 2.
  const double A = std::pow(10.0, gain / 40.0);
  double alpha = sw / (2.0 * q);
  // The clamp on f keeps w0 below pi and sw above 0, so this division is defined.
  if (params.type == SND_FILTER_LOWPASS) alpha = sw * std::sinh(HALF_LN2 * q * w0 / sw);
  const double sa = 2.0 * std::sqrt(A) * alpha;
  switch (params.type) {
    case SND_FILTER_LOWPASS:
      setCoefficients(band, (1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
      break;
    case SND_FILTER_HIGHPASS:
      setCoefficients(band, (1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
      break;
    case SND_FILTER_LOWSHELF:
      setCoefficients(band, A * ((A + 1) - (A - 1) * cw + sa), 2 * A * ((A - 1) - (A + 1) * cw),
                      A * ((A + 1) - (A - 1) * cw - sa), (A + 1) + (A - 1) * cw + sa, -2 * ((A - 1) + (A + 1) * cw),
                      (A + 1) + (A - 1) * cw - sa);
      break;
    case SND_FILTER_HIGHSHELF:
      setCoefficients(band, A * ((A + 1) + (A - 1) * cw + sa), -2 * A * ((A - 1) + (A + 1) * cw),
                      A * ((A + 1) + (A - 1) * cw - sa), (A + 1) - (A - 1) * cw + sa, 2 * ((A - 1) - (A + 1) * cw),
                      (A + 1) - (A - 1) * cw - sa);
      break;
    case SND_FILTER_BELL:
      setCoefficients(band, 1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A);
      break;
    case SND_FILTER_BANDPASS:
      setCoefficients(band, A * alpha, 0, -A * alpha, 1 + alpha, -2 * cw, 1 - alpha);
      break;
    // An unknown type counts as active but passes its input through with b0 = 1 and the rest 0.
    default:
      setCoefficients(band, 1, 0, 0, 1, 0, 0);
      break;
  }
  return params.enabled;
}

// A disabled band bypasses the coefficient function, so its cached values and history stay as they
// are; the lowered active flag is what forces a fresh start once it is enabled again.
void SND_EqSetup(SndEqState* eq, const SndEqBand* bands, float rate) {
  uint8_t any = 0;
  for (int32_t i = 0; i < SND_EQ_BANDS; ++i) {
    SndBiquad* band = &eq->bands[i];
    band->active = bands[i].enabled ? (SND_EqBandCoefficients(band, bands[i], rate) ? 1 : 0) : 0;
    any |= band->active;
  }
  eq->anyActive = any;
}

void SND_EqReset(SndEqState* eq) {
  for (SndBiquad& band : eq->bands) {
    band = SndBiquad{};
    band.cachedType = SND_FILTER_LOWPASS;
    band.cachedGain = 1.0f;
    band.cachedFrequency = SND_EQ_MAX_FREQUENCY;
    band.cachedQ = 1.0f;
    // With this at 0 the first enabled band is computed even if its parameters equal the cached
    // defaults above.
    band.active = 0;
  }
  eq->anyActive = 0;
}

void SND_EqParamsReset(SndEqParams* params) {
  for (SndEqBand& band : params->bands) band = SndEqBand{SND_FILTER_LOWPASS, 1.0f, SND_EQ_MAX_FREQUENCY, 1.0f, 0};
  // Weights of 0 give the whole signal to path B, bands 2 and 3.
  params->stageWeight[0] = params->stageWeight[1] = 0.0f;
  params->lowpassCutoff = SND_LOWPASS_OFF;
}

void SND_EqProcess(SndEqState* eq, const SndEqParams& params, float* samples, int32_t frames, int32_t channels) {
  // The channel test also protects eqChunk, whose copies have room for two channels.
  if (!eq->anyActive || (channels != 1 && channels != 2)) return;
  for (int32_t start = 0; start < frames; start += CHUNK_FRAMES)
    eqChunk(eq, params, samples + start, frames, std::min(CHUNK_FRAMES, frames - start), channels);
}

// ---------------------------------------------------------------------------
// Lowpass
// ---------------------------------------------------------------------------

void SND_LowpassReset(SndBiquad* lp) { *lp = SndBiquad{}; }

// Unlike an EQ band, this recomputes on every call and keeps the history, so the cutoff can move
// between blocks without restarting the filter. SND_LOWPASS_OFF is not recognised here: -1 would
// be clamped to 1 Hz and all but mute the voice, so the caller has to leave the lowpass out
// itself.
void SND_LowpassSetCutoff(SndBiquad* lp, float cutoff, float rate) {
  if (!(rate > 0.0f)) rate = 48000.0f;
  const double fc = keepFinite(std::min({cutoff, SND_EQ_MAX_FREQUENCY, rate * 0.5f}), MIN_BAND_FREQUENCY,
                               rate * MAX_BAND_FREQUENCY_OF_RATE);
  const double w0 = 2.0 * PI * fc / rate;
  const double cw = std::cos(w0), sw = std::sin(w0);
  const double alpha = sw * std::sinh(HALF_LN2 * w0 / sw);
  setCoefficients(lp, (1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}

void SND_BiquadMono(SndBiquad* bq, float* samples, int32_t frames) { runSection(bq, 0, samples, frames, 0.0f); }

void SND_BiquadStereo(SndBiquad* bq, float* left, float* right, int32_t frames) {
  runSection(bq, 0, left, frames, 0.0f);
  runSection(bq, 1, right, frames, 0.0f);
}

void SND_LowpassProcess(SndBiquad* lp, float* samples, int32_t frames, int32_t channels) {
  if (channels == 1)
    SND_BiquadMono(lp, samples, frames);
  else if (channels == 2)
    SND_BiquadStereo(lp, samples, samples + frames, frames);
}

// ---------------------------------------------------------------------------
// Envelope follower
// ---------------------------------------------------------------------------

void SND_EnvFollowerSetTimes(SndEnvFollower* env, float attackMs, float releaseMs, float rate) {
  // Each time becomes a number of samples and the step its reciprocal: 10 ms at 48000 Hz is 480
  // samples, a step of about 0.0021. The infinite steps never limit the change in follow().
  const float a = attackMs * 0.001f * rate;
  const float r = releaseMs * 0.001f * rate;
  env->attackStep = a > 0.0f ? 1.0f / a : INFINITY;
  env->releaseStep = r > 0.0f ? -1.0f / r : -INFINITY;
}

namespace {
// The level moves in a straight line and stops exactly on x once it is less than a step away, so
// it cannot overshoot. The release step is negative, hence max: a drop of -0.5 against a step of
// -0.001 is cut to -0.001.
void follow(SndEnvFollower* env, float x, float* level) {
  float d = x - *level;
  d = d > 0.0f ? std::min(d, env->attackStep) : std::max(d, env->releaseStep);
  *level += d;
}
}  // namespace

void SND_EnvFollowerMono(SndEnvFollower* env, const float* samples, int32_t count) {
  float level = env->level;
  for (int32_t i = 0; i < count; ++i) follow(env, std::fabs(samples[i]), &level);
  env->level = level;
}

void SND_EnvFollowerStereo(SndEnvFollower* env, const float* left, const float* right, int32_t count) {
  float level = env->level;
  // Two full-scale channels give about 1.416, so the stereo level can exceed 1.
  for (int32_t i = 0; i < count; ++i) follow(env, (std::fabs(left[i]) + std::fabs(right[i])) * 0.70794576f, &level);
  env->level = level;
}

float SND_EnvFollowerLevel(const SndEnvFollower* env) { return env->level; }

// ---------------------------------------------------------------------------
// Reverb
// ---------------------------------------------------------------------------

void SND_ReverbSettingsDefaults(SndReverbSettings* s) {
  *s = SndReverbSettings{};
  // Fields not set here stay 0: the dampings and the direct level, tapSet (set A) and fadeTime,
  // which selects continuous smoothing.
  s->rate = 48000.0f;
  s->smoothing = 0.5f;
  s->earlyGain = 0.8f;
  s->feedbackGain = 0.8f;
  s->earlyLevel = 1.0f;
  s->lateLevel = 1.0f;
  for (float& v : s->laneLevel) v = 1.0f;
  s->outputLevel = 1.0f;
  for (float& v : s->earlyDecay) v = 0.5f;
  s->earlySize = 1.0f;
  s->lateSize = 1.0f;
  s->rotation = 0.5f;
  s->rearLevel = 1.0f;
}

void SND_ReverbSettingsClamp(SndReverbSettings* s) {
  auto unit = [](float& v) { v = keepFinite(v, 0.0f, 1.0f); };
  auto level = [](float& v) { v = keepFinite(v, 0.0f, 4.0f); };
  unit(s->smoothing);
  unit(s->earlyGain);
  unit(s->feedbackGain);
  level(s->earlyLevel);
  level(s->lateLevel);
  for (float& v : s->laneLevel) level(v);
  level(s->outputLevel);
  // A damping is the weight of a one-pole filter's own last output; above 1 that output would grow
  // without limit.
  unit(s->earlyDamping);
  unit(s->lateDamping);
  unit(s->inputDamping);
  unit(s->feedbackDamping);
  for (float& v : s->earlyDecay) unit(v);
  unit(s->directLevel);
  // A larger size could push a tap beyond the line, where the mask would fold it into a much
  // shorter delay.
  s->earlySize = keepFinite(s->earlySize, 0.1f, SND_REVERB_MAX_SIZE);
  s->lateSize = keepFinite(s->lateSize, 0.1f, SND_REVERB_MAX_SIZE);
  unit(s->rotation);
  unit(s->rearLevel);
}

void SND_ReverbSetTapSet(SndReverb* reverb, uint32_t tapSet) {
  std::memcpy(reverb->baseDelay, tapSet ? TAPS_B : TAPS_A, sizeof(reverb->baseDelay));
}

void SND_ReverbInit(SndReverb* reverb, float* lines) {
  *reverb = SndReverb{};
  reverb->lines = lines;
  // The lines are zeroed below, so the count starts at its ceiling and a new reverb is already at
  // rest.
  reverb->zeroWrites = SND_REVERB_LINE_SAMPLES;
  // The delay lines are large and mostly silent until the reverb runs:
  // their whole pages go back zero rather than being written.
  if (lines) Mem_ClearPages(lines, sizeof(float) * SND_REVERB_LINES * SND_REVERB_LINE_SAMPLES);
  SND_ReverbSettingsDefaults(&reverb->current);
  // The current values already are the defaults: applying them once builds
  // the matrices, lane gains and taps that follow from them.
  SndReverbSettings target = reverb->current;
  SND_ReverbUpdateParams(&target, reverb, 480);
}

void SND_ReverbUpdateParams(SndReverbSettings* target, SndReverb* reverb, int32_t blockFrames) {
  SND_ReverbSettingsClamp(target);
  const float rate = target->rate > 0.0f && std::isfinite(target->rate) ? target->rate : 48000.0f;
  const float block = blockFrames > 0 ? static_cast<float>(blockFrames) : 480.0f;
  float t;
  // A new generation restarts the fade at 0, so its first block moves nothing; later blocks add
  // fadeStep, which is 0.01 for 480 frames at 48000 Hz and 1000 ms. The lerps below start from
  // values already moved, so the gap shrinks by the factor 1 - t per block and closes when t
  // reaches 1.
  if (target->fadeTime != 0) {
    if (target->generation != reverb->lastGeneration) {
      reverb->fadeProgress = 0.0f;
      reverb->fadeStep = block / rate / (static_cast<float>(target->fadeTime) / 1000.0f);
      reverb->lastGeneration = target->generation;
    } else {
      reverb->fadeProgress = std::min(1.0f, reverb->fadeProgress + reverb->fadeStep);
    }
    t = reverb->fadeProgress;
  } else {
    // Scaled by block length so that the speed hardly depends on it: smoothing 0.5 with 480 frames
    // at 48000 Hz gives 0.5 / 10 = 0.05, and 960 frames give 0.1. Smoothing 1 gives 0 and freezes
    // the values.
    t = std::min(1.0f, (1.0f - target->smoothing) / (rate / block / 10.0f));
  }
  SndReverbSettings& c = reverb->current;
  c.earlyGain = lerp(target->earlyGain, c.earlyGain, t);
  c.feedbackGain = lerp(target->feedbackGain, c.feedbackGain, t);
  c.earlyLevel = lerp(target->earlyLevel, c.earlyLevel, t);
  c.lateLevel = lerp(target->lateLevel, c.lateLevel, t);
  c.outputLevel = lerp(target->outputLevel, c.outputLevel, t);
  c.earlyDamping = lerp(target->earlyDamping, c.earlyDamping, t);
  c.lateDamping = lerp(target->lateDamping, c.lateDamping, t);
  c.inputDamping = lerp(target->inputDamping, c.inputDamping, t);
  c.feedbackDamping = lerp(target->feedbackDamping, c.feedbackDamping, t);
  for (int k = 0; k < 4; ++k) c.earlyDecay[k] = lerp(target->earlyDecay[k], c.earlyDecay[k], t);
  c.directLevel = lerp(target->directLevel, c.directLevel, t);
  c.rotation = lerp(target->rotation, c.rotation, t);
  c.rearLevel = lerp(target->rearLevel, c.rearLevel, t);
  // Lane levels, tap set and sizes are taken over at once, whatever t is; the lane gain glides
  // only through the smoothed lateLevel.
  for (int k = 0; k < 4; ++k) {
    c.laneLevel[k] = target->laneLevel[k];
    reverb->laneGain[k] = c.lateLevel * target->laneLevel[k];
  }
  c.tapSet = target->tapSet;
  c.earlySize = target->earlySize;
  c.lateSize = target->lateSize;
  SND_ReverbSetTapSet(reverb, c.tapSet);

  // Rotation 0 to 1 spans 0 to 90 degrees. Lanes 0 and 1 form one pair, 2 and 3 the other: at 0.5
  // sine and cosine are both about 0.707 and each pair mixes evenly, at 0 its lanes stay apart.
  const double angle = c.rotation * PI / 2.0;
  const float cs = static_cast<float>(std::cos(angle)), sn = static_cast<float>(std::sin(angle));
  const float fb[4][4] = {{cs, sn, 0, 0}, {sn, -cs, 0, 0}, {0, 0, -cs, sn}, {0, 0, sn, cs}};
  std::memcpy(reverb->feedbackMatrix, fb, sizeof(fb));
  float g[4];
  // A decay of 0.5 in all four gives about 0.707, 0.530, 0.354 and 0.177. A decay of 0 would take
  // the last one to about -0.354, which max() holds at 0.
  for (int k = 0; k < 4; ++k) g[k] = std::max(0.0f, 0.707f + (c.earlyDecay[k] - 1.0f) * 0.3535f * static_cast<float>(k));
  // Each row and each column holds every gain once, with g[0] on the diagonal.
  const float early[4][4] = {
      {g[0], g[3], g[2], g[1]}, {g[3], g[0], g[1], g[2]}, {g[2], g[1], g[0], g[3]}, {g[1], g[2], g[3], g[0]}};
  std::memcpy(reverb->earlyMatrix, early, sizeof(early));
  for (int i = 0; i < 16; ++i) {
    // Fractions are cut off, as taps read whole samples: 941 at size 1.5 becomes 1411.
    reverb->earlyDelay[i] = static_cast<uint32_t>(static_cast<float>(reverb->baseDelay[i]) * target->earlySize);
    reverb->feedbackDelay[i] = static_cast<uint32_t>(static_cast<float>(reverb->baseDelay[16 + i]) * target->lateSize);
  }
}

void SND_ReverbProcess(SndReverbSettings* target, SndReverb* reverb, int32_t frames, float* frontLeft,
                       float* frontRight, float* surroundLeft, float* surroundRight) {
  SND_ReverbUpdateParams(target, reverb, frames);
  // Without delay lines the settings still advance, but the four channels keep the send signal.
  if (!reverb->lines) return;
  constexpr uint32_t MASK = SND_REVERB_LINE_SAMPLES - 1;
  const SndReverbSettings& c = reverb->current;
  float* lines[4];
  for (uint32_t j = 0; j < 4; ++j) lines[j] = reverb->lines + j * SND_REVERB_LINE_SAMPLES;
  const float earlyIn = (1.0f - c.earlyDamping) * c.earlyGain;
  const float fbIn = (1.0f - c.feedbackDamping) * c.feedbackGain;
  const float rear[4] = {c.rearLevel, 1.0f, c.rearLevel, 1.0f};
  uint32_t p = reverb->writePos & MASK;
  uint32_t zeroWrites = reverb->zeroWrites;
  for (int32_t i = 0; i < frames; ++i) {
    // The inputs are read first because the return overwrites the same buffers. Lanes 0 and 2 take
    // the front channels and leave through the surrounds, lanes 1 and 3 the reverse, which is why
    // `rear` scales lanes 0 and 2.
    const float x[4] = {frontLeft[i], surroundRight[i], frontRight[i], surroundLeft[i]};
    float e[4], r[4], h[4], y[4];
    for (int k = 0; k < 4; ++k) {
      float se = 0.0f, sr = 0.0f;
      for (int j = 0; j < 4; ++j) {
        // The unsigned subtraction may wrap and the mask corrects it: position 10 minus delay 941
        // reads index 31837.
        se += lines[j][(p - reverb->earlyDelay[4 * k + j]) & MASK] * reverb->earlyMatrix[k][j];
        sr += lines[j][(p - reverb->feedbackDelay[4 * k + j]) & MASK] * reverb->feedbackMatrix[k][j];
      }
      e[k] = se;
      r[k] = sr;
    }
    for (int k = 0; k < 4; ++k) {
      reverb->fin[k] = (1.0f - c.inputDamping) * x[k] + c.inputDamping * reverb->fin[k];
      reverb->fearly[k] = earlyIn * e[k] + c.earlyDamping * reverb->fearly[k];
      reverb->ffb[k] = fbIn * r[k] + c.feedbackDamping * reverb->ffb[k];
    }
    const float* f = reverb->ffb;
    // Crosses the two lane pairs. The feedback matrix mixes only within a pair, so without this
    // step their lines would never exchange sound.
    h[0] = 0.707f * (f[2] + f[3]);
    h[1] = 0.707f * (f[3] - f[2]);
    h[2] = 0.707f * (f[0] - f[1]);
    h[3] = 0.707f * (f[0] + f[1]);
    for (int j = 0; j < 4; ++j) {
      // Only the filtered input and the crossed feedback enter the lines; the early taps are heard
      // but never recirculate.
      lines[j][p] = reverb->fin[j] + h[j];
      reverb->flate[j] = (1.0f - c.lateDamping) * h[j] + c.lateDamping * reverb->flate[j];
      y[j] = (reverb->flate[j] * reverb->laneGain[j] + reverb->fin[j] * c.directLevel +
              reverb->fearly[j] * c.earlyLevel) *
             rear[j] * c.outputLevel;
    }
    surroundLeft[i] = y[0];
    frontRight[i] = y[1];
    surroundRight[i] = y[2];
    frontLeft[i] = y[3];
    // Bits are tested rather than values, so -0.0 and denormals also count as non-zero. After
    // 32768 zero writes in a row every slot has been overwritten, and the count stops there.
    const uint32_t bits = std::bit_cast<uint32_t>(lines[0][p]) | std::bit_cast<uint32_t>(lines[1][p]) |
                          std::bit_cast<uint32_t>(lines[2][p]) | std::bit_cast<uint32_t>(lines[3][p]);
    zeroWrites = bits ? 0u : std::min(zeroWrites + 1, SND_REVERB_LINE_SAMPLES);
    p = (p + 1) & MASK;
  }
  reverb->writePos = p;
  reverb->zeroWrites = zeroWrites;
}

bool SND_ReverbAtRest(const SndReverb* reverb) {
  // The filters are tested as well, since a damping filter can still be decaying when the lines
  // are empty.
  if (reverb->lines && reverb->zeroWrites < SND_REVERB_LINE_SAMPLES) return false;
  uint32_t bits = 0;
  for (int k = 0; k < 4; ++k)
    bits |= std::bit_cast<uint32_t>(reverb->fin[k]) | std::bit_cast<uint32_t>(reverb->fearly[k]) |
            std::bit_cast<uint32_t>(reverb->flate[k]) | std::bit_cast<uint32_t>(reverb->ffb[k]);
  return bits == 0;
}

// Requires that SND_ReverbAtRest holds and the block is silent; neither is checked here. Fades
// keep advancing through the silence, and zeroWrites stays at its ceiling because the skipped
// writes would all be zero.
void SND_ReverbSkipSilentBlock(SndReverbSettings* target, SndReverb* reverb, int32_t frames) {
  SND_ReverbUpdateParams(target, reverb, frames);
  if (!reverb->lines) return;
  reverb->writePos = (reverb->writePos + static_cast<uint32_t>(frames)) & (SND_REVERB_LINE_SAMPLES - 1);
}
