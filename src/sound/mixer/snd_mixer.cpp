// The mixer: voices into the dry and reverb-send buses, the reverb, the
// master chain and the conversion to the device rate, one 480-frame block
// per pass on the sound mix thread.
//
// Hand-over invariant: a voice slot moves free (0) -> reserved (1, the main
// thread setting it up) -> playing (2, store-release by the main thread) ->
// ending (3) -> free (store-release by the mix thread). The main thread
// owns a slot's set-up fields while it is free or reserved, the mix thread
// owns its ring, units and counters while it plays; parameter copies cross
// in blocks of a shared pool (a lock-free free list, one pending block per
// voice taken by atomic exchange), stop requests through atomics.
#include "sound/mixer/snd_mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "core/memory/static_state.h"

namespace {

constexpr uint32_t VOICE_FREE = 0, VOICE_RESERVED = 1, VOICE_PLAYING = 2, VOICE_ENDING = 3;
// Samples are 16 bits wide, hence two bytes each. A mono voice uses the ring as this many frames,
// a stereo voice as half as many.
constexpr uint32_t RING_SAMPLES = SND_MIX_RING_BYTES / 2;
constexpr uint32_t CONSUMED_MODULO = 0x7FFFFFFF;
// A voice's parameter block index when it holds none.
constexpr uint32_t NO_BLOCK = 0xFFFFFFFFu;
constexpr int32_t BUS_SAMPLES = SND_MIX_BLOCK_SAMPLES;
// The longest cinematic read of one block: floor(rate x 480 / 48000) + 8 at
// the highest rate a track may have.
constexpr uint32_t CINEMATIC_MAX_RATE = 192000;
// At the top rate this is 192000 x 480 / 48000 + 8 = 1928 frames. GatheredTrack::samples is sized
// from it and SND_CinematicAudioSetRate clamps to the same maximum, so a gather cannot run past
// that array; raising one limit means raising the other.
constexpr uint32_t CINEMATIC_MAX_GATHER = CINEMATIC_MAX_RATE * SND_MIX_BLOCK_FRAMES / SND_MIX_RATE + 8;
constexpr uint32_t CINEMATIC_RING_SAMPLES = SND_CINEMATIC_RING_BYTES / 2;

// One slot of the voice pool. No read position is stored: the queued frames end just before
// writeIndex and are `available` long, so the oldest one sits at (writeIndex - available) masked
// to the ring. SND_RefillMixVoices grows that span and SND_ReadVoiceSamples shrinks it.
struct MixVoice {
  std::atomic<uint32_t> state;
  // Set by SND_MixVoice when the sound is over; the slot itself is only given back later, by
  // SND_ReleaseStoppedMixVoices.
  std::atomic<uint32_t> finished;
  // Output frames, raised by a whole block per mixed block even when its tail was padded with
  // silence. 0 also means "not yet heard", which the preroll test and SND_SetMixVoiceFormat rely
  // on.
  std::atomic<uint64_t> samplesMixed;
  // Source frames used up, kept below CONSUMED_MODULO; it runs at the source's pace, unlike
  // samplesMixed.
  uint64_t consumed;
  // Position between two source frames in 1/32768 steps, carried from block to block so that a
  // resampled voice has no jump at the seam.
  uint32_t phase;
  // The source has no more to give. The voice still plays until the ring is empty, and refills
  // pass it by.
  uint32_t sourceComplete;
  uint32_t writeIndex;
  uint32_t available;  // frames (samples of a mono voice)
  // Generation of the copy whose filter and envelope settings are loaded in eq, lowpass and env; a
  // different one in the current copy triggers a new set-up.
  uint32_t appliedGeneration;
  SndEqState eq;
  SndBiquad lowpass;
  SndEnvFollower env;
  uint32_t channels;
  // Gains the last block ended on, stop fade included: the start of the next block's ramp.
  float prevDry[SND_MIX_VOICE_GAINS];
  float prevSend[SND_MIX_VOICE_GAINS];
  uint32_t rate;
  // Blocks of stop fade already done, up to SND_MIX_STOP_FADE_END. It counts only once stopFlag is
  // set, but its start value comes from SND_StartMixVoiceSource.
  std::atomic<int32_t> stopFade;

  std::atomic<uint32_t> stopFlag;
  SndMixSource source;
  std::atomic<uint32_t> pending;  // published, not yet taken (NO_BLOCK: none)
  uint32_t current;               // mix thread: the block it mixes with
  std::atomic<float> level;
  alignas(16) int16_t ring[RING_SAMPLES];
};

// A track's ring, filled by SND_CinematicAudioWrite and read by the mix thread. Positions count
// samples, not frames, and equal positions mean an empty ring.
struct CinematicTrack {
  bool open;
  uint32_t channels;
  uint32_t readPos;   // samples into the ring
  uint32_t writePos;
  uint32_t phase;     // the resampler's 15-bit fraction, carried
  float gains[12];
  int16_t ring[CINEMATIC_RING_SAMPLES];
};

// The mix thread's private copy of one track for one block. It lets the resampling and mixing run
// without the lock; only consumed and phase go back to the track afterwards.
struct GatheredTrack {
  bool active;
  uint32_t channels;
  uint32_t frames;    // copied this block
  uint32_t consumed;  // frames the mix used
  uint32_t phase;     // the track's, carried back under the lock
  float gains[12];
  int16_t samples[CINEMATIC_MAX_GATHER * 2];
};

// One parameter block; `next` links the free list (index + 1, 0 at its
// end).
struct ParamBlock {
  SndMixVoiceParams params;
  // Cleared before a block goes on the free list and set after it came off, so it is written only
  // by the thread that holds the block.
  uint32_t inUse;
  std::atomic<uint32_t> next;
};

struct Mixer {
  MixVoice voices[SND_MIX_VOICE_COUNT];
  ParamBlock paramBlocks[SND_MIX_PARAM_BLOCKS];
  // The free list's head: the top block's index + 1 (0: empty) in the low
  // word, a count of changes in the high word (no pop mistakes a block
  // popped and pushed again meanwhile for the same list).
  std::atomic<uint64_t> paramFree;
  // Each record is being filled, waiting in `pending`, in use as `current`, or free; its busy word
  // is 1 in all but the last case.
  SndMixSettings pool[SND_MIX_SETTINGS_POOL];
  std::atomic<SndMixSettings*> pending;
  SndMixSettings* current;  // mix thread
  alignas(128) float dryBus[BUS_SAMPLES];
  alignas(128) float sendBus[BUS_SAMPLES];
  alignas(128) float master[BUS_SAMPLES];
  SndReverb reverb;
  float reverbLines[SND_REVERB_LINES * SND_REVERB_LINE_SAMPLES];
  SndPeakLimiter limiter;
  SndOutputResampler resampler;
  std::atomic<int32_t> outputRate;
  // Slots started and not yet released: the mix thread looks at no slot
  // while it is 0.
  std::atomic<int32_t> liveVoices;
  // Mix thread: silent passes written without the chain, and whether they
  // may be.
  std::atomic<uint64_t> silentPasses;
  std::atomic<bool> lastPassSilence;
  bool skipSilence;
  bool masterSilent;  // the master block holds the silence a skipped pass wrote

  // Cinematic tracks: under CRITSECT_SOUND_CINEMATIC_AUDIO.
  CinematicTrack tracks[SND_CINEMATIC_TRACKS];
  uint32_t cinematicRate;
  float cinematicVolume;
  bool cinematicPaused;
  bool cinematicEnabled;
  // What the mix thread gathered of them this block.
  GatheredTrack gathered[SND_CINEMATIC_TRACKS];
  uint32_t gatheredRate;
  float gatheredVolume;
  bool anyGathered;
};
constinit StaticState<Mixer> g_mixer;
Mixer& mx() { return g_mixer.value; }

// Puts a block on top of the free list. With a head of count 5 and low word 3, pushing index 7
// stores 3 as its next and makes the head count 6, low word 8. The release exchange makes that
// link visible to whoever pops the block.
void pushParamBlock(uint32_t index) {
  ParamBlock& b = mx().paramBlocks[index];
  b.inUse = 0;
  uint64_t head = mx().paramFree.load(std::memory_order_acquire);
  uint64_t next;
  do {
    b.next.store(static_cast<uint32_t>(head), std::memory_order_relaxed);
    next = (((head >> 32) + 1) << 32) | (index + 1);
  } while (!mx().paramFree.compare_exchange_weak(head, next, std::memory_order_release, std::memory_order_acquire));
}

// Takes the top block, or NO_BLOCK when the list is empty. The next link read here may be stale if
// another thread takes the block first, but then the count in the head has moved on, the exchange
// fails and the loop retries with the fresh head.
uint32_t popParamBlock() {
  uint64_t head = mx().paramFree.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t top = static_cast<uint32_t>(head);
    if (top == 0) return NO_BLOCK;
    const uint32_t after = mx().paramBlocks[top - 1].next.load(std::memory_order_relaxed);
    const uint64_t next = (((head >> 32) + 1) << 32) | after;
    if (mx().paramFree.compare_exchange_weak(head, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      mx().paramBlocks[top - 1].inUse = 1;
      return top - 1;
    }
  }
}

// A voice gives back the blocks it holds (the owner of its pending word
// and its current block: the mix thread while it plays, the main thread
// while it is free or reserved).
void returnParamBlocks(MixVoice& v) {
  // Taking the pending word by exchange means that a block is handed back once, even if the other
  // thread swaps the same word at that moment.
  const uint32_t pending = v.pending.exchange(NO_BLOCK, std::memory_order_acq_rel);
  if (pending != NO_BLOCK) pushParamBlock(pending);
  if (v.current != NO_BLOCK) pushParamBlock(v.current);
  v.current = NO_BLOCK;
}

// The busy word is a plain field of the settings record; going through this reference is what
// makes its hand-over between threads atomic.
std::atomic_ref<uint32_t> busyOf(SndMixSettings* s) { return std::atomic_ref<uint32_t>(s->busy); }

uint32_t ringFrames(const MixVoice& v) { return RING_SAMPLES / v.channels; }
// Masking replaces a modulo, which holds only while the ring's frame count is a power of two for
// both mono and stereo.
uint32_t ringMask(const MixVoice& v) { return ringFrames(v) - 1; }

// Masks the frame index itself, so callers may pass read + 1 at the ring's end without wrapping it
// first.
float frameSample(const MixVoice& v, uint32_t frame, uint32_t channel) {
  return static_cast<float>(v.ring[(frame & ringMask(v)) * v.channels + channel]) * (1.0f / 32767.0f);
}

// Clears what the slot's previous voice left behind. The caller must hold the slot reserved, since
// nearly all of these fields belong to the mix thread while a voice plays. Format, source and
// stopFade are left for SND_StartMixVoiceSource to set.
void resetVoiceForStart(MixVoice& v) {
  v.finished.store(0, std::memory_order_relaxed);
  v.samplesMixed.store(0, std::memory_order_relaxed);
  v.consumed = 0;
  v.phase = 0;
  v.sourceComplete = 0;
  v.writeIndex = 0;
  v.available = 0;
  v.appliedGeneration = 0;
  SND_EqReset(&v.eq);
  SND_LowpassReset(&v.lowpass);
  v.env = SndEnvFollower{};
  std::fill(std::begin(v.prevDry), std::end(v.prevDry), 0.0f);
  std::fill(std::begin(v.prevSend), std::end(v.prevSend), 0.0f);
  v.stopFlag.store(0, std::memory_order_relaxed);
  // A copy published while the mix thread released the slot's last voice.
  returnParamBlocks(v);
  v.level.store(0.0f, std::memory_order_relaxed);
}

// The first copy a voice receives: fresh units, no ramp on its first block.
void firstParams(MixVoice& v, const SndMixVoiceParams& p) {
  SND_EqReset(&v.eq);
  SND_LowpassReset(&v.lowpass);
  // Half the mix rate, so the filter has a defined cutoff even when the copy has its lowpass
  // switched off; a copy with a cutoff of its own replaces it below.
  SND_LowpassSetCutoff(&v.lowpass, 24000.0f, static_cast<float>(SND_MIX_RATE));
  SND_EqSetup(&v.eq, p.eq.bands, static_cast<float>(SND_MIX_RATE));
  if (p.eq.lowpassCutoff != SND_LOWPASS_OFF)
    SND_LowpassSetCutoff(&v.lowpass, p.eq.lowpassCutoff, static_cast<float>(SND_MIX_RATE));
  SND_EnvFollowerSetTimes(&v.env, p.attackMs, p.releaseMs, static_cast<float>(SND_MIX_RATE));
  // Marks the settings as loaded, so that SND_MixVoice does not repeat the set-up in the same
  // block.
  v.appliedGeneration = p.generation;
  // Starting the ramp at its own target makes the first block play at full gain from its first
  // sample instead of fading in from 0.
  std::memcpy(v.prevDry, p.dryGains, sizeof(v.prevDry));
  std::memcpy(v.prevSend, p.sendGains, sizeof(v.prevSend));
}

// The mix thread takes the newest published copy, if any.
const SndMixVoiceParams* takeParams(MixVoice& v) {
  // The plain load keeps the usual case, nothing new published, free of an atomic write to a word
  // the main thread also uses.
  if (v.pending.load(std::memory_order_relaxed) != NO_BLOCK) {
    const uint32_t taken = v.pending.exchange(NO_BLOCK, std::memory_order_acq_rel);
    if (taken != NO_BLOCK) {
      const bool first = v.current == NO_BLOCK;
      if (!first) pushParamBlock(v.current);
      // The block stays with the voice until a newer one arrives, so the pointer returned below
      // remains valid while the mix thread works on the block. Without a new copy the voice goes
      // on with the last one; before its first copy it gets nullptr and stays silent.
      v.current = taken;
      if (first) firstParams(v, mx().paramBlocks[taken].params);
    }
  }
  return v.current != NO_BLOCK ? &mx().paramBlocks[v.current].params : nullptr;
}

// Order matters here. The source's release callback runs while the slot is still out of reach, and
// the parameter blocks go back before the slot turns free, because the main thread may reserve it
// the moment it does. The live count drops last, so it may briefly be too high but never misses a
// playing voice.
void releaseVoice(MixVoice& v) {
  v.state.store(VOICE_ENDING, std::memory_order_relaxed);
  if (v.source.release) v.source.release(v.source.context);
  v.source = SndMixSource{};
  returnParamBlocks(v);
  v.state.store(VOICE_FREE, std::memory_order_release);
  mx().liveVoices.fetch_sub(1, std::memory_order_relaxed);
}

// ---- cinematic audio ----

void cinematicToBlock(GatheredTrack& t, uint32_t rate, uint32_t* phase, float (*out)[SND_MIX_BLOCK_FRAMES]) {
  for (uint32_t c = 0; c < 2; ++c) std::fill(out[c], out[c] + SND_MIX_BLOCK_FRAMES, 0.0f);
  const uint32_t ch = t.channels;
  auto sample = [&](uint32_t frame, uint32_t c) {
    return static_cast<float>(t.samples[frame * ch + c]) * (1.0f / 32767.0f);
  };
  // An open track with nothing queued gives a silent block and keeps its position and phase.
  if (t.frames == 0) {
    t.consumed = 0;
    return;
  }
  // At the mix rate frames are copied one to one and the phase is not used. A short track leaves
  // the rest of the block at the zeros written above.
  if (rate == static_cast<uint32_t>(SND_MIX_RATE)) {
    const uint32_t n = std::min<uint32_t>(t.frames, SND_MIX_BLOCK_FRAMES);
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t c = 0; c < ch; ++c) out[c][i] = sample(i, c);
    t.consumed = n;
    return;
  }
  // Source frames per output frame in 15-bit fixed point. At 44100 Hz it is 30105, so 480 output
  // frames from phase 0 use 440 source frames and leave a phase of 32480.
  const uint32_t step = static_cast<uint32_t>(static_cast<double>(rate) / SND_MIX_RATE * 32768.0);
  uint32_t k = 0, p = *phase & 0x7FFF;
  for (uint32_t i = 0; i < static_cast<uint32_t>(SND_MIX_BLOCK_FRAMES) && k < t.frames; ++i) {
    // The last gathered frame is its own neighbour, so the interpolation never reads beyond what
    // was copied.
    const uint32_t k1 = std::min(k + 1, t.frames - 1);
    const float w = static_cast<float>(p) / 32767.0f;
    for (uint32_t c = 0; c < ch; ++c) out[c][i] = sample(k, c) * (1.0f - w) + sample(k1, c) * w;
    p += step;
    k += p >> 15;
    p &= 0x7FFF;
  }
  *phase = p;
  // The final step may carry k past the gathered frames; the cap keeps the track's read position
  // from overtaking its writer.
  t.consumed = std::min(k, t.frames);
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

void SND_Int16ToFloat(const int16_t* in, float* out, int32_t count) {
  // Full scale is 32767, so 32767 becomes 1.0 while -32768 comes out slightly below -1.0.
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * (1.0f / 32767.0f);
}

// Splits interleaved frames into two planar halves, the layout the filters and ramps work on.
void SND_Int16StereoToFloat(const int16_t* in, float* left, float* right, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    left[i] = static_cast<float>(in[2 * i]) * (1.0f / 32767.0f);
    right[i] = static_cast<float>(in[2 * i + 1]) * (1.0f / 32767.0f);
  }
}

// Turns planar channels, `frames` samples each and one after the other, into interleaved frames.
// The buffers must not overlap.
void SND_Interleave(const float* planar, float* out, int32_t frames, int32_t channels) {
  for (int32_t i = 0; i < frames; ++i)
    for (int32_t c = 0; c < channels; ++c) out[i * channels + c] = planar[c * frames + i];
}

void SND_ScaleBuffer(float* buffer, int32_t count, float gain) {
  for (int32_t i = 0; i < count; ++i) buffer[i] *= gain;
}

void SND_AddBuffer(float* dst, const float* src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] += src[i];
}

void SND_LerpBlocks(const float* a, const float* b, float* out, int32_t count, float t) {
  // t = 0 gives a and t = 1 gives b; t is not clamped, so values outside that range extrapolate.
  for (int32_t i = 0; i < count; ++i) out[i] = a[i] * (1.0f - t) + b[i] * t;
}

// ---------------------------------------------------------------------------
// Ramps
// ---------------------------------------------------------------------------

void SND_MixRampChannel(const float* source, float* bus, const float* oldGains6, const float* newGains6) {
  // Four frames at a time: the gain at frame i is g0 + (g1 - g0) i / 479.
  static_assert(SND_MIX_BLOCK_FRAMES % 4 == 0);
  // Dividing by 479 rather than 480 lets the last frame of the block reach the new gain, where the
  // next block's ramp begins. From 0 to 1, frame 0 gets 0 and frame 479 gets 1.
  constexpr float STEP = 1.0f / static_cast<float>(SND_MIX_BLOCK_FRAMES - 1);
  // _mm_set_ps takes the highest lane first, so lane 0, the earliest of the four frames, gets
  // offset 0.
  const __m128 lane = _mm_set_ps(3.0f * STEP, 2.0f * STEP, STEP, 0.0f);
  for (int32_t s = 0; s < SND_MIX_CHANNELS; ++s) {
    const float g0 = oldGains6[s], g1 = newGains6[s];
    // A speaker is skipped only when both ends of the ramp are silent; a voice fading out to 0 is
    // still mixed for its last ramp. Written as negated comparisons, the test also skips a speaker
    // whose gains are both NaN.
    if (!(g0 > SND_MIX_SILENT_GAIN) && !(g1 > SND_MIX_SILENT_GAIN)) continue;
    float* dst = bus + s * SND_MIX_BLOCK_FRAMES;
    const __m128 base = _mm_set1_ps(g0);
    const __m128 delta = _mm_set1_ps(g1 - g0);
    for (int32_t i = 0; i < SND_MIX_BLOCK_FRAMES; i += 4) {
      const __m128 t = _mm_add_ps(_mm_set1_ps(static_cast<float>(i) * STEP), lane);
      const __m128 gain = _mm_add_ps(base, _mm_mul_ps(delta, t));
      // Adds to the bus rather than overwriting it, so the bus has to be cleared once per pass,
      // before the first voice.
      const __m128 sum = _mm_add_ps(_mm_loadu_ps(dst + i), _mm_mul_ps(_mm_loadu_ps(source + i), gain));
      _mm_storeu_ps(dst + i, sum);
    }
  }
}

void SND_MixRampMono(const float* source, float* bus, const float* oldGains12, const float* newGains12) {
  // A mono voice uses entries 0-5 of its twelve gains; 6-11 have no effect.
  SND_MixRampChannel(source, bus, oldGains12, newGains12);
}

void SND_MixRampStereo(const float* left, const float* right, float* bus, const float* oldGains12,
                       const float* newGains12) {
  SND_MixRampChannel(left, bus, oldGains12, newGains12);
  SND_MixRampChannel(right, bus, oldGains12 + 6, newGains12 + 6);
}

// ---------------------------------------------------------------------------
// Settings records
// ---------------------------------------------------------------------------

void SND_MixSettingsDefaults(SndMixSettings* s) {
  SND_ReverbSettingsDefaults(&s->reverb);
  s->limiterRelease = 0.0;
  // A pre-gain below 1 leaves the limiter out of SND_MasterChain, so the defaults run without it.
  // Likewise an LFE bleed of 0 with a level of 1 selects the plain interleave.
  s->limiterPreGain = 0.0f;
  s->limiterHold = SND_MIX_BLOCK_FRAMES;
  s->outputRate = SND_MIX_RATE;
  s->masterGain = 1.0f;
  s->menuActive = 0;
  s->lfeBleed = 0.0f;
  s->lfeLevel = 1.0f;
}

// Hands the caller a record to fill, or nullptr when all are busy. The record keeps the values of
// its last use, so the caller has to set each field it cares about. It stays reserved until it is
// published and later replaced.
SndMixSettings* SND_AcquireMixSettings() {
  for (SndMixSettings& s : mx().pool) {
    uint32_t expected = 0;
    if (busyOf(&s).compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return &s;
  }
  return nullptr;
}

void SND_PublishMixSettings(SndMixSettings* settings) {
  if (!settings) return;
  // A record still waiting here was never seen by the mix thread and is freed at once; one it
  // already took is freed by SND_MixPass when the next arrives. After this call the caller no
  // longer owns the settings and must not write to them.
  SndMixSettings* old = mx().pending.exchange(settings, std::memory_order_acq_rel);
  if (old) busyOf(old).store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Voices
// ---------------------------------------------------------------------------

void SND_MixVoiceParamsDefaults(SndMixVoiceParams* p) {
  *p = SndMixVoiceParams{};
  SND_EqParamsReset(&p->eq);
  p->pitch = 1.0f;
}

// Starts a voice in the first free slot and returns that slot, or -1 for a bad format, a source
// with neither callback, or a full pool. On -1 the source's release callback is not called, so its
// context stays with the caller. The voice is silent until a first parameter copy is published for
// the slot.
int32_t SND_StartMixVoiceSource(const SndMixSource& source, uint32_t channels, uint32_t rate,
                                int32_t stopFadeStart) {
  // A rate of 0 would give the resampler a step of 0 and never advance.
  if ((!source.read && !source.fill) || (channels != 1 && channels != 2) || rate == 0 ||
      rate > static_cast<uint32_t>(SND_MIX_MAX_OUTPUT_RATE))
    return -1;
  for (int32_t slot = 0; slot < SND_MIX_VOICE_COUNT; ++slot) {
    MixVoice& v = mx().voices[slot];
    uint32_t expected = VOICE_FREE;
    // The exchange both tests and claims the slot, so two starts can never set up the same one.
    if (!v.state.compare_exchange_strong(expected, VOICE_RESERVED, std::memory_order_acq_rel)) continue;
    resetVoiceForStart(v);
    v.source = source;
    v.channels = channels;
    v.rate = rate;
    // A higher start value shortens a later stop fade: from 0 it lasts ten blocks, from 7 only
    // three.
    v.stopFade.store(std::clamp(stopFadeStart, 0, SND_MIX_STOP_FADE_END), std::memory_order_relaxed);
    // Counted before it plays: a mix thread that sees the slot playing
    // never finds the count at 0 for it.
    mx().liveVoices.fetch_add(1, std::memory_order_relaxed);
    // The release store publishes the set-up above; the mix thread's acquire load of the state
    // sees all of it or does not see the slot playing.
    v.state.store(VOICE_PLAYING, std::memory_order_release);
    return slot;
  }
  return -1;
}

void SND_PublishMixVoiceParams(int32_t slot, const SndMixVoiceParams& params) {
  if (slot < 0 || slot >= SND_MIX_VOICE_COUNT) return;
  MixVoice& v = mx().voices[slot];
  if (v.state.load(std::memory_order_acquire) != VOICE_PLAYING) return;
  // With the pool empty this copy is dropped and the voice carries on with its previous one until
  // a later publish gets through.
  const uint32_t block = popParamBlock();
  if (block == NO_BLOCK) return;
  SndMixVoiceParams& copy = mx().paramBlocks[block].params;
  copy = params;
  // The clamp also keeps the pitch above 0, since SND_ReadVoiceSamples divides by a ratio built
  // from it.
  copy.pitch = std::isfinite(params.pitch) ? std::clamp(params.pitch, SND_MIX_PITCH_MIN, SND_MIX_PITCH_MAX) : 1.0f;
  // What the mix thread multiplies the voice by stays finite and bounded: a
  // gain or weight that is not would turn the whole mix into infinities.
  auto bounded = [](float v, float hi) { return v >= 0.0f ? std::min(v, hi) : 0.0f; };
  for (int32_t i = 0; i < SND_MIX_VOICE_GAINS; ++i) {
    copy.dryGains[i] = bounded(params.dryGains[i], SND_MIX_MAX_VOICE_GAIN);
    copy.sendGains[i] = bounded(params.sendGains[i], SND_MIX_MAX_VOICE_GAIN);
  }
  for (float& w : copy.eq.stageWeight) w = bounded(w, 1.0f);
  // Only the newest copy waits. One the mix thread has not taken yet goes straight back to the
  // pool, so a voice holds at most one pending and one current block.
  const uint32_t replaced = v.pending.exchange(block, std::memory_order_acq_rel);
  if (replaced != NO_BLOCK) pushParamBlock(replaced);
}

int32_t SND_CountFreeMixParamBlocks() {
  int32_t n = 0;
  // Walks the list without stopping other threads, so the count is exact only while nobody pushes
  // or pops. The bound on n ends the walk even if links change underneath it.
  for (uint32_t at = static_cast<uint32_t>(mx().paramFree.load(std::memory_order_acquire));
       at != 0 && n <= SND_MIX_PARAM_BLOCKS; at = mx().paramBlocks[at - 1].next.load(std::memory_order_relaxed))
    ++n;
  return n;
}

void SND_RequestMixVoiceStop(int32_t slot, bool immediate) {
  if (slot < 0 || slot >= SND_MIX_VOICE_COUNT) return;
  MixVoice& v = mx().voices[slot];
  // The fade counter is written before the flag's release store, so a mix thread that sees the
  // flag also sees the fade as done and does not start a fade.
  if (immediate) v.stopFade.store(SND_MIX_STOP_FADE_END, std::memory_order_relaxed);
  v.stopFlag.store(1, std::memory_order_release);
}

bool SND_SetMixVoiceFormat(int32_t slot, uint32_t channels, uint32_t rate) {
  if (slot < 0 || slot >= SND_MIX_VOICE_COUNT || (channels != 1 && channels != 2) || rate == 0 ||
      rate > static_cast<uint32_t>(SND_MIX_MAX_OUTPUT_RATE))
    return false;
  MixVoice& v = mx().voices[slot];
  // Only before the first frame: the ring's layout follows the channels.
  if (v.available != 0 || v.samplesMixed.load(std::memory_order_relaxed) != 0) return false;
  v.channels = channels;
  v.rate = rate;
  // Index and phase were counted in the old format's frames and mean nothing in the new one.
  v.writeIndex = 0;
  v.phase = 0;
  return true;
}

bool SND_IsMixVoiceSlotFree(int32_t slot) {
  if (slot < 0 || slot >= SND_MIX_VOICE_COUNT) return true;
  return mx().voices[slot].state.load(std::memory_order_acquire) == VOICE_FREE;
}

float SND_GetMixVoiceLevel(int32_t slot) {
  if (slot < 0 || slot >= SND_MIX_VOICE_COUNT) return 0.0f;
  return mx().voices[slot].level.load(std::memory_order_relaxed);
}

uint64_t SND_GetMixVoiceBlocksMixed(int32_t slot) {
  if (slot < 0 || slot >= SND_MIX_VOICE_COUNT) return 0;
  return mx().voices[slot].samplesMixed.load(std::memory_order_relaxed) / SND_MIX_BLOCK_FRAMES;
}

// Tops up the rings of playing voices from their sources. A fill callback writes into the ring and
// moves both counters itself, while a read callback gets plain spans and the counters are kept
// here. Either one reporting its end sets sourceComplete, after which the voice is not asked
// again.
void SND_RefillMixVoices() {
  // Each voice carries its ring: with none playing, the walk over every slot
  // is skipped rather than touching 176 records spread over the pool.
  if (mx().liveVoices.load(std::memory_order_acquire) == 0) return;
  for (MixVoice& v : mx().voices) {
    if (v.state.load(std::memory_order_acquire) != VOICE_PLAYING || v.sourceComplete) continue;
    if (v.source.fill) {
      if (v.source.fill(v.source.context, v.ring, &v.writeIndex, &v.available)) v.sourceComplete = 1;
      continue;
    }
    const uint32_t frames = ringFrames(v);
    while (v.available < frames) {
      // Limited to the room left and to the stretch before the ring's end, so a wrap takes two
      // reads. In a ring of 1024 frames with 900 queued and writeIndex at 1000, the first read
      // asks for 24 frames and the second for 100 at index 0.
      const uint32_t chunk = std::min(frames - v.available, frames - v.writeIndex);
      bool complete = false;
      uint32_t got = v.source.read(v.source.context, v.ring + v.writeIndex * v.channels, chunk, &complete);
      // A count above what was asked for must not push the indices beyond the ring.
      got = std::min(got, chunk);
      v.writeIndex = (v.writeIndex + got) & ringMask(v);
      v.available += got;
      if (complete) {
        v.sourceComplete = 1;
        break;
      }
      // Fewer frames than asked for, without the end being reported, means the source has no more
      // for now; the next refill tries again instead of spinning here.
      if (got < chunk) break;
    }
  }
}

// Gives back the slots of voices that ended by themselves or whose stop fade is complete.
// SND_MixVoice only marks these conditions, so without this call slots would stay taken and the
// pool would fill up.
void SND_ReleaseStoppedMixVoices() {
  if (mx().liveVoices.load(std::memory_order_acquire) == 0) return;
  for (MixVoice& v : mx().voices) {
    if (v.state.load(std::memory_order_acquire) != VOICE_PLAYING) continue;
    // Both halves are needed: a voice may be started with its fade counter already at the end, and
    // that alone does not stop it.
    const bool stopped = v.stopFlag.load(std::memory_order_acquire) &&
                         v.stopFade.load(std::memory_order_relaxed) >= SND_MIX_STOP_FADE_END;
    if (stopped || v.finished.load(std::memory_order_relaxed)) releaseVoice(v);
  }
}

// Frees each playing slot at once, without a fade and whatever is still queued in its ring.
void SND_StopAllMixVoices() {
  if (mx().liveVoices.load(std::memory_order_acquire) == 0) return;
  for (MixVoice& v : mx().voices)
    if (v.state.load(std::memory_order_acquire) == VOICE_PLAYING) releaseVoice(v);
}

// Puts every slot and parameter block into the free state. Sources are dropped without calling
// their release, so no voice may be playing.
void SND_MixVoicePoolInit() {
  for (MixVoice& v : mx().voices) {
    v.state.store(VOICE_FREE, std::memory_order_release);
    v.source = SndMixSource{};
    // 0 is a valid block index, so an untouched word would look like a voice holding block 0 and
    // give it back a second time.
    v.pending.store(NO_BLOCK, std::memory_order_relaxed);
    v.current = NO_BLOCK;
  }
  mx().paramFree.store(0, std::memory_order_relaxed);
  // Pushed from the last to the first, so block 0 ends up on top of the list.
  for (int32_t i = SND_MIX_PARAM_BLOCKS - 1; i >= 0; --i) pushParamBlock(static_cast<uint32_t>(i));
  mx().liveVoices.store(0, std::memory_order_release);
}

// Takes one block from the ring into planar halves, 480 left then 480 right samples, at pitchRatio
// source frames per output frame. False means that a voice not yet heard lacks a full block, and
// nothing is consumed. Once a voice has been mixed it always gets a block, with silence where the
// ring ran short. The ratio must be above 0 and the slot valid.
bool SND_ReadVoiceSamples(int32_t slot, float* out, float pitchRatio) {
  MixVoice& v = mx().voices[slot];
  const bool mixedBefore = v.samplesMixed.load(std::memory_order_relaxed) != 0;
  // Output frames the queued ones can give, with one held back as the neighbour for interpolation:
  // 481 queued at ratio 1 give 480, and 241 queued at ratio 0.5 also give 480.
  uint32_t n = v.available ? static_cast<uint32_t>(static_cast<float>(v.available - 1) / pitchRatio) : 0;
  if (n >= static_cast<uint32_t>(SND_MIX_BLOCK_FRAMES))
    n = SND_MIX_BLOCK_FRAMES;
  else if (!mixedBefore)
    return false;
  std::fill(out, out + 2 * SND_MIX_BLOCK_FRAMES, 0.0f);
  float* left = out;
  float* right = out + SND_MIX_BLOCK_FRAMES;
  const uint32_t mask = ringMask(v);
  uint32_t read = (v.writeIndex - v.available) & mask;
  uint32_t taken = 0;
  // Near ratio 1 the frames are copied without interpolation, leaving the phase as it was.
  if (std::fabs(1.0f - pitchRatio) <= 0.001f) {
    // A remainder this small is dropped, which lets a voice come to an end. With 300 frames left
    // at ratio 1, one block takes 299 and the next drops the last one; available is then 0 and
    // SND_MixVoice can mark a complete source finished.
    if (v.available <= 4) {
      taken = v.available;
      v.available = 0;
    } else {
      const uint32_t m = std::min(v.available, n);
      // The copy is split where the ring wraps: `first` frames up to its end, the rest from index
      // 0.
      const uint32_t first = std::min(m, ringFrames(v) - read);
      const int16_t* ring = v.ring;
      if (v.channels == 1) {
        SND_Int16ToFloat(ring + read, left, static_cast<int32_t>(first));
        SND_Int16ToFloat(ring, left + first, static_cast<int32_t>(m - first));
      } else {
        SND_Int16StereoToFloat(ring + 2 * read, left, right, static_cast<int32_t>(first));
        SND_Int16StereoToFloat(ring, left + first, right + first, static_cast<int32_t>(m - first));
      }
      v.available -= m;
      taken = m;
    }
  } else {
    // Fixed-point step with 15 fraction bits: ratio 1.5 gives 49152, so 480 output frames use 720
    // source frames. A ratio under 1/32768 gives 0, which the next statement keeps out of the
    // division.
    const uint32_t step = static_cast<uint32_t>(pitchRatio * 32768.0f);
    const uint64_t possible =
        step ? (static_cast<uint64_t>(v.available ? v.available - 1 : 0) * 32768u) / step : 0;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(possible, n));
    // Too little left for a useful block: the remainder is dropped and the block stays silent, as
    // in the copy path.
    if (count < 5) {
      taken = v.available;
      v.available = 0;
    } else {
      int64_t available = v.available;
      uint32_t phase = v.phase & 0x7FFF;
      for (uint32_t i = 0; i < count && available > 0; ++i) {
        // The last queued frame is paired with itself, because the slot after it holds old or
        // unwritten data.
        const uint32_t next = available > 1 ? read + 1 : read;
        const float w = static_cast<float>(phase) / 32767.0f;
        left[i] = frameSample(v, read, 0) * (1.0f - w) + frameSample(v, next, 0) * w;
        if (v.channels == 2) right[i] = frameSample(v, read, 1) * (1.0f - w) + frameSample(v, next, 1) * w;
        phase += step;
        const uint32_t advance = phase >> 15;
        read = (read + advance) & mask;
        available -= advance;
        taken += advance;
        phase &= 0x7FFF;
      }
      // Drops a remainder of one or two frames, and turns a count that stepped below 0 into 0
      // before the cast to unsigned could make it huge.
      if (available < 3 || available > static_cast<int64_t>(ringFrames(v))) available = 0;
      v.available = static_cast<uint32_t>(available);
      v.phase = phase;
    }
  }
  v.consumed = (v.consumed + taken) % CONSUMED_MODULO;
  return true;
}

// Adds one block of a voice to the two buses: newest parameters, stop fade, samples, lowpass,
// equalizer, envelope, then the gain ramps. It never frees the slot, only sets finished or
// advances stopFade for the release step. The slot must be a valid index, as it is not checked.
void SND_MixVoice(int32_t slot, float* dryBus, float* sendBus) {
  MixVoice& v = mx().voices[slot];
  if (v.state.load(std::memory_order_acquire) != VOICE_PLAYING) return;
  const SndMixVoiceParams* p = takeParams(v);
  const bool stop = v.stopFlag.load(std::memory_order_acquire) != 0;
  if (v.finished.load(std::memory_order_relaxed) || !p || p->paused) {
    // A voice that is not being heard has nothing to fade, so its stop is completed at once;
    // counting down would never happen while it stays paused.
    if (stop) v.stopFade.store(SND_MIX_STOP_FADE_END, std::memory_order_relaxed);
    return;
  }
  // The first block waits until enough frames are queued to start without running dry. A complete
  // source is let through, since a short sound may never reach that amount.
  if (v.samplesMixed.load(std::memory_order_relaxed) == 0 && v.available < SND_MIX_PREROLL_FRAMES &&
      !v.sourceComplete) {
    if (stop) v.stopFade.store(SND_MIX_STOP_FADE_END, std::memory_order_relaxed);
    return;
  }
  // Source frames per output frame: a 44100 Hz source at pitch 1 gives 0.91875.
  const float ratio = static_cast<float>(v.rate) / static_cast<float>(SND_MIX_RATE) * p->pitch;

  float dry[SND_MIX_VOICE_GAINS], send[SND_MIX_VOICE_GAINS];
  float f = 1.0f;
  if (stop) {
    // An add, not a store: an immediate stop the main thread writes
    // meanwhile (10) is never lowered again.
    const int32_t counter = v.stopFade.fetch_add(1, std::memory_order_relaxed);
    // A counter of 0 gives 0.9 and 9 gives 0, so the fade falls by a tenth per block, and the
    // ramps below spread each step over the block's 480 frames.
    f = counter < SND_MIX_STOP_FADE_END ? static_cast<float>(9 - counter) / 10.0f : 0.0f;
  }
  for (int32_t i = 0; i < SND_MIX_VOICE_GAINS; ++i) {
    dry[i] = p->dryGains[i] * f;
    send[i] = p->sendGains[i] * f;
  }

  alignas(128) float samples[2 * SND_MIX_BLOCK_FRAMES];
  if (!SND_ReadVoiceSamples(slot, samples, ratio)) {
    // A complete source that cannot give its first block never will.
    if (v.sourceComplete) v.finished.store(1, std::memory_order_relaxed);
    return;
  }
  v.samplesMixed.fetch_add(SND_MIX_BLOCK_FRAMES, std::memory_order_relaxed);
  if (p->generation != v.appliedGeneration) {
    SND_EqSetup(&v.eq, p->eq.bands, static_cast<float>(SND_MIX_RATE));
    if (p->eq.lowpassCutoff != SND_LOWPASS_OFF)
      SND_LowpassSetCutoff(&v.lowpass, p->eq.lowpassCutoff, static_cast<float>(SND_MIX_RATE));
    SND_EnvFollowerSetTimes(&v.env, p->attackMs, p->releaseMs, static_cast<float>(SND_MIX_RATE));
    v.appliedGeneration = p->generation;
  }
  const int32_t ch = static_cast<int32_t>(v.channels);
  // The lowpass is skipped while it is off, leaving its state untouched. Filters come before the
  // envelope follower, so the reported level is that of the filtered sound before gains and stop
  // fade.
  if (p->eq.lowpassCutoff != SND_LOWPASS_OFF) SND_LowpassProcess(&v.lowpass, samples, SND_MIX_BLOCK_FRAMES, ch);
  SND_EqProcess(&v.eq, p->eq, samples, SND_MIX_BLOCK_FRAMES, ch);
  if (ch == 1) {
    SND_EnvFollowerMono(&v.env, samples, SND_MIX_BLOCK_FRAMES);
    SND_MixRampMono(samples, dryBus, v.prevDry, dry);
    SND_MixRampMono(samples, sendBus, v.prevSend, send);
  } else {
    SND_EnvFollowerStereo(&v.env, samples, samples + SND_MIX_BLOCK_FRAMES, SND_MIX_BLOCK_FRAMES);
    SND_MixRampStereo(samples, samples + SND_MIX_BLOCK_FRAMES, dryBus, v.prevDry, dry);
    SND_MixRampStereo(samples, samples + SND_MIX_BLOCK_FRAMES, sendBus, v.prevSend, send);
  }
  v.level.store(SND_EnvFollowerLevel(&v.env), std::memory_order_relaxed);
  // Stores the faded gains, not the published ones, so that the next ramp starts where this one
  // ended and no click arises.
  std::memcpy(v.prevDry, dry, sizeof(dry));
  std::memcpy(v.prevSend, send, sizeof(send));
  // The source's last frames are out: the output side ends the voice.
  if (v.sourceComplete && v.available == 0) v.finished.store(1, std::memory_order_relaxed);
}

void SND_MixAllVoices(float* dryBus, float* sendBus) {
  // The ramps only add, so both buses start from zero in each pass.
  std::fill(dryBus, dryBus + BUS_SAMPLES, 0.0f);
  std::fill(sendBus, sendBus + BUS_SAMPLES, 0.0f);
  for (int32_t slot = 0; slot < SND_MIX_VOICE_COUNT; ++slot) SND_MixVoice(slot, dryBus, sendBus);
}

// ---------------------------------------------------------------------------
// Master
// ---------------------------------------------------------------------------

void SND_PeakLimit(SndPeakLimiter* limiter, float* interleaved, int32_t frames, float preGain, double release,
                   uint32_t holdSamples) {
  // Works on a copy of the state and stores it after the loop. A frame's six channels share one
  // gain taken from their loudest sample, which keeps the balance between speakers. The gain drops
  // in the same frame as the peak: a peak of 2.0 scales that frame by 0.5.
  double envelope = limiter->envelope;
  int32_t hold = limiter->hold;
  for (int32_t i = 0; i < frames; ++i) {
    float* f = interleaved + i * SND_MIX_CHANNELS;
    float peak = 0.0f;
    for (int32_t c = 0; c < SND_MIX_CHANNELS; ++c) {
      f[c] *= preGain;
      peak = std::max(peak, std::fabs(f[c]));
    }
    // Only a peak above the current envelope restarts the hold; an equal one does not. After the
    // hold the envelope falls by `release` per frame, down to 1.0, where the signal passes
    // unscaled.
    if (peak > envelope) {
      envelope = peak;
      hold = static_cast<int32_t>(holdSamples);
    }
    if (envelope > 1.0) {
      const float scale = static_cast<float>(1.0 / envelope);
      for (int32_t c = 0; c < SND_MIX_CHANNELS; ++c) f[c] *= scale;
    }
    if (hold > 0)
      --hold;
    else
      envelope = std::max(1.0, envelope - release);
  }
  limiter->envelope = envelope;
  limiter->hold = hold;
}

// Interleaves the bus while spreading the LFE: front and side speakers get lfeBleed times the LFE
// added, the centre gets none, and the LFE channel itself is scaled by lfeLevel.
void SND_DownmixLfe(const float* bus, float* out, float lfeBleed, float lfeLevel) {
  const float* lfe = bus + SND_MIX_LFE * SND_MIX_BLOCK_FRAMES;
  for (int32_t i = 0; i < SND_MIX_BLOCK_FRAMES; ++i) {
    float* f = out + i * SND_MIX_CHANNELS;
    const float bleed = lfeBleed * lfe[i];
    f[SND_MIX_FL] = bus[SND_MIX_FL * SND_MIX_BLOCK_FRAMES + i] + bleed;
    f[SND_MIX_FR] = bus[SND_MIX_FR * SND_MIX_BLOCK_FRAMES + i] + bleed;
    f[SND_MIX_C] = bus[SND_MIX_C * SND_MIX_BLOCK_FRAMES + i];
    f[SND_MIX_LFE] = lfeLevel * lfe[i];
    f[SND_MIX_SL] = bus[SND_MIX_SL * SND_MIX_BLOCK_FRAMES + i] + bleed;
    f[SND_MIX_SR] = bus[SND_MIX_SR * SND_MIX_BLOCK_FRAMES + i] + bleed;
  }
}

// Turns the two planar buses into the interleaved master block; dryBus is changed on the way. The
// limiter sees only the voices and reverb, because cinematic audio is added after it, while the
// master gain applies to everything.
void SND_MasterChain(const SndMixSettings& s, float* dryBus, const float* sendBus, float* out) {
  // With menuActive set the send bus is left out, so the reverb is not heard.
  if (!s.menuActive) SND_AddBuffer(dryBus, sendBus, BUS_SAMPLES);
  if (s.lfeBleed > 0.0f || s.lfeLevel < 1.0f)
    SND_DownmixLfe(dryBus, out, s.lfeBleed, s.lfeLevel);
  else
    SND_Interleave(dryBus, out, SND_MIX_BLOCK_FRAMES, SND_MIX_CHANNELS);
  if (s.limiterPreGain >= 1.0f)
    SND_PeakLimit(&mx().limiter, out, SND_MIX_BLOCK_FRAMES, s.limiterPreGain, s.limiterRelease, s.limiterHold);
  if (mx().anyGathered) SND_MixCinematicAudio(out);
  SND_ScaleBuffer(out, BUS_SAMPLES, s.masterGain);
}

// Rounds down: 44100 Hz gives 441 frames per block. An output buffer must hold this many frames of
// SND_MIX_CHANNELS floats.
int32_t SND_MixOutputFrames(int32_t rate) { return rate * SND_MIX_BLOCK_FRAMES / SND_MIX_RATE; }

int32_t SND_ResampleOutput(SndOutputResampler* rs, const float* in, float* out, int32_t rate) {
  const int32_t frames = SND_MixOutputFrames(rate);
  // Mix frames per output frame in 15-bit fixed point: 35665 for 44100 Hz.
  const uint32_t step = static_cast<uint32_t>(static_cast<double>(SND_MIX_RATE) / rate * 32768.0);
  uint32_t phase = rs->phase & 0x7FFF;
  int32_t k = -1;  // -1: the last frame of the previous block
  // The stored frame lets the first output frames blend from the previous block into this one
  // rather than starting abruptly at its first frame.
  auto frame = [&](int32_t index) { return index < 0 ? rs->last : in + index * SND_MIX_CHANNELS; };
  for (int32_t i = 0; i < frames; ++i) {
    const float* a = frame(std::min(k, SND_MIX_BLOCK_FRAMES - 1));
    const float* b = frame(std::min(k + 1, SND_MIX_BLOCK_FRAMES - 1));
    const float w = static_cast<float>(phase) / 32767.0f;
    for (int32_t c = 0; c < SND_MIX_CHANNELS; ++c) out[i * SND_MIX_CHANNELS + c] = a[c] * (1.0f - w) + b[c] * w;
    phase += step;
    k += static_cast<int32_t>(phase >> 15);
    phase &= 0x7FFF;
  }
  std::memcpy(rs->last, in + (SND_MIX_BLOCK_FRAMES - 1) * SND_MIX_CHANNELS, sizeof(rs->last));
  rs->phase = phase;
  return frames;
}

// ---------------------------------------------------------------------------
// Cinematic audio
// ---------------------------------------------------------------------------

void SND_CinematicAudioResetRings() {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  Mixer& m = mx();
  for (CinematicTrack& t : m.tracks) {
    t.open = false;
    t.readPos = t.writePos = t.phase = 0;
  }
  // Rate, volume, pause and enable are shared by all tracks, not kept for each.
  m.cinematicRate = SND_MIX_RATE;
  m.cinematicVolume = 1.0f;
  m.cinematicPaused = false;
  m.cinematicEnabled = true;
}

bool SND_CinematicAudioOpenTrack(int32_t index, uint32_t channels) {
  if (index < 0 || index >= SND_CINEMATIC_TRACKS || (channels != 1 && channels != 2)) return false;
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  CinematicTrack& t = mx().tracks[index];
  t.open = true;
  t.channels = channels;
  // Opening drops whatever an earlier use left queued. The gains start at 0, so the track stays
  // silent until SND_CinematicAudioSetGains is called.
  t.readPos = t.writePos = t.phase = 0;
  std::fill(std::begin(t.gains), std::end(t.gains), 0.0f);
  return true;
}

void SND_CinematicAudioCloseTrack(int32_t index) {
  if (index < 0 || index >= SND_CINEMATIC_TRACKS) return;
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  mx().tracks[index].open = false;
}

// Queues as many frames as fit and returns that number, without waiting. A smaller result than
// frameCount means the ring is full, and the caller has to offer the remaining frames again.
uint32_t SND_CinematicAudioWrite(int32_t index, const int16_t* frames, uint32_t frameCount) {
  if (index < 0 || index >= SND_CINEMATIC_TRACKS || !frames) return 0;
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  CinematicTrack& t = mx().tracks[index];
  if (!t.open) return 0;
  // One frame of the ring stays empty so that a full ring differs from an
  // empty one.
  const uint32_t ringFramesTotal = CINEMATIC_RING_SAMPLES / t.channels;
  // Adding the ring size before subtracting keeps the unsigned result right after a wrap: with
  // readPos 10 samples before the ring's end and writePos at 20, it gives 30 samples.
  const uint32_t used = ((t.writePos + CINEMATIC_RING_SAMPLES - t.readPos) % CINEMATIC_RING_SAMPLES) / t.channels;
  const uint32_t n = std::min(frameCount, ringFramesTotal - 1 - used);
  for (uint32_t i = 0; i < n * t.channels; ++i) {
    t.ring[t.writePos] = frames[i];
    t.writePos = (t.writePos + 1) % CINEMATIC_RING_SAMPLES;
  }
  return n;
}

uint32_t SND_CinematicAudioRoom(int32_t index) {
  if (index < 0 || index >= SND_CINEMATIC_TRACKS) return 0;
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  const CinematicTrack& t = mx().tracks[index];
  if (!t.open) return 0;
  const uint32_t used = ((t.writePos + CINEMATIC_RING_SAMPLES - t.readPos) % CINEMATIC_RING_SAMPLES) / t.channels;
  return CINEMATIC_RING_SAMPLES / t.channels - 1 - used;
}

void SND_CinematicAudioSetGains(int32_t index, const float* gains12) {
  if (index < 0 || index >= SND_CINEMATIC_TRACKS || !gains12) return;
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  std::memcpy(mx().tracks[index].gains, gains12, sizeof(float) * 12);
}

void SND_CinematicAudioSetRate(uint32_t rate) {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  // The lower bound keeps the resampling step from coming from a rate of 0, the upper one keeps a
  // gather within its sample array.
  mx().cinematicRate = std::clamp<uint32_t>(rate, 1, CINEMATIC_MAX_RATE);
}

void SND_CinematicAudioSetVolume(float volume) {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  // Only non-finite values are replaced; the volume is otherwise taken as given, with no upper
  // limit.
  mx().cinematicVolume = std::isfinite(volume) ? volume : 0.0f;
}

void SND_CinematicAudioSetPaused(bool paused) {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  mx().cinematicPaused = paused;
}

void SND_CinematicAudioSetEnabled(bool enabled) {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  mx().cinematicEnabled = enabled;
}

// Copies the next frames of the open tracks under the lock and returns whether any track is open.
// It does not move the read positions, so gathering again without advancing yields the same
// frames. While paused or disabled nothing is copied and the queued audio is kept.
bool SND_GatherCinematicAudio() {
  Mixer& m = mx();
  m.anyGathered = false;
  for (GatheredTrack& g : m.gathered) g.active = false;
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  if (!m.cinematicEnabled || m.cinematicPaused) return false;
  m.gatheredRate = m.cinematicRate;
  m.gatheredVolume = m.cinematicVolume;
  // Frames one block can use at the shared rate, plus a margin of 8 for the fraction and the
  // interpolation's neighbour: 44100 Hz asks for 449.
  const uint32_t wanted = m.cinematicRate == static_cast<uint32_t>(SND_MIX_RATE)
                              ? static_cast<uint32_t>(SND_MIX_BLOCK_FRAMES)
                              : m.cinematicRate * SND_MIX_BLOCK_FRAMES / SND_MIX_RATE + 8;
  for (int32_t i = 0; i < SND_CINEMATIC_TRACKS; ++i) {
    const CinematicTrack& t = m.tracks[i];
    if (!t.open) continue;
    GatheredTrack& g = m.gathered[i];
    g.active = true;
    g.channels = t.channels;
    std::memcpy(g.gains, t.gains, sizeof(g.gains));
    const uint32_t queued = ((t.writePos + CINEMATIC_RING_SAMPLES - t.readPos) % CINEMATIC_RING_SAMPLES) / t.channels;
    g.frames = std::min(queued, wanted);
    uint32_t pos = t.readPos;
    for (uint32_t s = 0; s < g.frames * t.channels; ++s) {
      g.samples[s] = t.ring[pos];
      pos = (pos + 1) % CINEMATIC_RING_SAMPLES;
    }
    g.consumed = 0;
    g.phase = t.phase;
    m.anyGathered = true;
  }
  return m.anyGathered;
}

// Adds the gathered tracks to an interleaved block, without the lock. It records in each gathered
// track how far it got, which advanceCinematicTracks then applies.
void SND_MixCinematicAudio(float* interleaved) {
  Mixer& m = mx();
  for (int32_t i = 0; i < SND_CINEMATIC_TRACKS; ++i) {
    GatheredTrack& g = m.gathered[i];
    if (!g.active) continue;
    float block[2][SND_MIX_BLOCK_FRAMES];
    cinematicToBlock(g, m.gatheredRate, &g.phase, block);
    for (int32_t f = 0; f < SND_MIX_BLOCK_FRAMES; ++f) {
      float* o = interleaved + f * SND_MIX_CHANNELS;
      const float l = block[0][f] * m.gatheredVolume;
      const float r = block[1][f] * m.gatheredVolume;
      for (int32_t c = 0; c < SND_MIX_CHANNELS; ++c) {
        o[c] += l * g.gains[c];
        if (g.channels == 2) o[c] += r * g.gains[6 + c];
      }
    }
  }
}

namespace {
// Carries back what the mix used. Frames that were gathered but not consumed stay queued for the
// next block.
void advanceCinematicTracks() {
  Mixer& m = mx();
  if (!m.anyGathered) return;
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  for (int32_t i = 0; i < SND_CINEMATIC_TRACKS; ++i) {
    const GatheredTrack& g = m.gathered[i];
    CinematicTrack& t = m.tracks[i];
    // The lock was released during the mix, so a track may have been closed or reopened with
    // another channel count since; the old advance does not fit it then.
    if (!g.active || !t.open || t.channels != g.channels) continue;
    t.readPos = (t.readPos + g.consumed * g.channels) % CINEMATIC_RING_SAMPLES;
    t.phase = g.phase;
  }
}
}  // namespace

// ---------------------------------------------------------------------------
// The pass
// ---------------------------------------------------------------------------

void SND_MixerInit() {
  // Resets settings records, buses, master state and cinematic tracks. Voice slots and parameter
  // blocks are not touched here; SND_MixVoicePoolInit sets those up.
  Mixer& m = mx();
  for (SndMixSettings& s : m.pool) {
    busyOf(&s).store(0, std::memory_order_relaxed);
    SND_MixSettingsDefaults(&s);
  }
  m.pending.store(nullptr, std::memory_order_release);
  m.current = nullptr;
  std::fill(std::begin(m.dryBus), std::end(m.dryBus), 0.0f);
  std::fill(std::begin(m.sendBus), std::end(m.sendBus), 0.0f);
  m.limiter = SndPeakLimiter{};
  m.resampler = SndOutputResampler{};
  m.outputRate.store(SND_MIX_RATE, std::memory_order_relaxed);
  SND_ReverbInit(&m.reverb, m.reverbLines);
  SND_CinematicAudioResetRings();
  for (GatheredTrack& g : m.gathered) g.active = false;
  m.anyGathered = false;
  m.silentPasses.store(0, std::memory_order_relaxed);
  m.lastPassSilence.store(false, std::memory_order_relaxed);
  m.skipSilence = true;
  m.masterSilent = false;
}

// Turned off, each pass walks the slots and runs the whole chain even when nothing plays.
void SND_SetMixSilenceSkip(bool enabled) { mx().skipSilence = enabled; }
uint64_t SND_GetMixSilentPasses() { return mx().silentPasses.load(std::memory_order_relaxed); }
bool SND_LastMixPassWroteSilence() { return mx().lastPassSilence.load(std::memory_order_relaxed); }

namespace {
// Whether the chain, given silent buses and no cinematic audio, would give a
// block of +0.0 and leave every state it has as it is: the reverb at rest,
// the limiter off or settled (no hold left, its release step changes
// nothing), and no gain that turns a zero into -0.0 (a negative finite
// master gain, or an LFE downmix with a negative or non-finite factor).
bool chainAtRest(const Mixer& m, const SndMixSettings& s) {
  if (!SND_ReverbAtRest(&m.reverb)) return false;
  if (s.limiterPreGain >= 1.0f) {
    const SndPeakLimiter& l = m.limiter;
    // Settled means another frame would not change the envelope. With a release of 0.001, 1.0
    // stays 1.0 and passes, while 1.5 would become 1.499 and does not. An envelope of 0 would rise
    // to 1.0, so the chain has to run first.
    if (l.hold != 0 || !(l.envelope >= 0.0) || std::max(1.0, l.envelope - s.limiterRelease) != l.envelope)
      return false;
  }
  // A non-finite gain needs no test: it turns zeros into NaN, and SND_MixPass replaces such a
  // block with silence anyway.
  if (std::signbit(s.masterGain) && std::isfinite(s.masterGain)) return false;
  const bool downmix = s.lfeBleed > 0.0f || s.lfeLevel < 1.0f;
  // The sign of lfeBleed does not matter, since +0.0 plus -0.0 is +0.0; lfeLevel multiplies the
  // zero directly and would leave -0.0.
  if (downmix && !(std::isfinite(s.lfeBleed) && std::isfinite(s.lfeLevel) && !std::signbit(s.lfeLevel)))
    return false;
  return true;
}
}  // namespace

void SND_MixMaster(const SndMixSettings& settings, float* out) {
  Mixer& m = mx();
  // Gather, mix, then advance: the middle step is the only long one and runs without the cinematic
  // lock, so track writers are not held up by it.
  SND_GatherCinematicAudio();
  SND_MasterChain(settings, m.dryBus, m.sendBus, out);
  advanceCinematicTracks();
}

void SND_SetMixOutputRate(int32_t rate) {
  // The clamp bounds the frames a pass can write. A new rate takes effect with the next pass.
  mx().outputRate.store(std::clamp(rate, SND_MIX_MIN_OUTPUT_RATE, SND_MIX_MAX_OUTPUT_RATE), std::memory_order_relaxed);
}

int32_t SND_GetMixOutputRate() { return mx().outputRate.load(std::memory_order_relaxed); }

// Produces one block at the device rate and returns the frames written to out, which must have
// room for the highest rate in use. 0 means that no settings have been published yet and out was
// left untouched.
int32_t SND_MixPass(float* out) {
  Mixer& m = mx();
  m.lastPassSilence.store(false, std::memory_order_relaxed);
  if (SndMixSettings* taken = m.pending.exchange(nullptr, std::memory_order_acq_rel)) {
    // The replaced record is free for SND_AcquireMixSettings from here on, so nothing may keep a
    // pointer to it.
    if (m.current) busyOf(m.current).store(0, std::memory_order_release);
    m.current = taken;
  }
  // With no voice started the buses would come out all zero: no slot is
  // looked at.
  const bool voices = m.liveVoices.load(std::memory_order_acquire) != 0 || !m.skipSilence;
  if (voices) SND_MixAllVoices(m.dryBus, m.sendBus);
  if (!m.current) return 0;
  SndMixSettings& s = *m.current;
  // An idle mixer: what the chain would give is exactly silence and its
  // states would stay as they are, so the silence is written without it
  // (the reverb's smoothed settings and write position still move on).
  bool silent = false;
  // The gather comes last because it takes a lock, and is reached only when the other tests pass.
  // When it finds a track, SND_MixMaster gathers again, which does no harm as nothing was
  // consumed. An open track prevents the shortcut even with an empty ring.
  if (!voices && chainAtRest(m, s) && !SND_GatherCinematicAudio()) {
    SND_ReverbSkipSilentBlock(&s.reverb, &m.reverb, SND_MIX_BLOCK_FRAMES);
    // Cleared only on the first silent pass of a run; the flag says the block still holds zeros
    // after that.
    if (!m.masterSilent) std::memset(m.master, 0, sizeof(m.master));
    m.masterSilent = true;
    m.silentPasses.fetch_add(1, std::memory_order_relaxed);
    silent = true;
  } else {
    m.masterSilent = false;
    // The voice walk, which normally clears the buses, was skipped, so they still hold an earlier
    // pass's sound.
    if (!voices) {
      std::fill(std::begin(m.dryBus), std::end(m.dryBus), 0.0f);
      std::fill(std::begin(m.sendBus), std::end(m.sendBus), 0.0f);
    }
    float* send = m.sendBus;
    // The reverb gets the front and side channels of the send bus, without centre and LFE, and has
    // to run before SND_MixMaster adds that bus to the dry one.
    SND_ReverbProcess(&s.reverb, &m.reverb, SND_MIX_BLOCK_FRAMES, send + SND_MIX_FL * SND_MIX_BLOCK_FRAMES,
                      send + SND_MIX_FR * SND_MIX_BLOCK_FRAMES, send + SND_MIX_SL * SND_MIX_BLOCK_FRAMES,
                      send + SND_MIX_SR * SND_MIX_BLOCK_FRAMES);
    SND_MixMaster(s, m.master);
    // A block that came out non-finite (settings or parameters whose
    // arithmetic overflowed) is silence, never noise at full scale.
    bool finite = true;
    for (const float sample : m.master) finite = finite && std::isfinite(sample);
    if (!finite) std::memset(m.master, 0, sizeof(m.master));
  }

  const int32_t rate = m.outputRate.load(std::memory_order_relaxed);
  if (rate == SND_MIX_RATE) {
    std::memcpy(out, m.master, sizeof(m.master));
    m.lastPassSilence.store(silent, std::memory_order_relaxed);
    return SND_MIX_BLOCK_FRAMES;
  }
  // Whole multiples of the mix rate repeat each frame instead of interpolating: 96000 Hz writes it
  // twice, for 960 frames, and 192000 Hz four times, for 1920.
  if (rate == 2 * SND_MIX_RATE || rate == 4 * SND_MIX_RATE) {
    const int32_t repeat = rate / SND_MIX_RATE;
    m.lastPassSilence.store(silent, std::memory_order_relaxed);
    for (int32_t i = 0; i < SND_MIX_BLOCK_FRAMES; ++i)
      for (int32_t r = 0; r < repeat; ++r)
        std::memcpy(out + (i * repeat + r) * SND_MIX_CHANNELS, m.master + i * SND_MIX_CHANNELS,
                    sizeof(float) * SND_MIX_CHANNELS);
    return SND_MIX_BLOCK_FRAMES * repeat;
  }
  // The silence flag stays false on this path, because the first frames blend from the previous
  // block's last frame and may still carry sound when this block is silent.
  return SND_ResampleOutput(&m.resampler, m.master, out, rate);
}
