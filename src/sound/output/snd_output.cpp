// The sound output: device, mix thread, fold and reopen.
//
// Ownership: the main thread opens the device in SND_StartOutput before the
// mix thread exists and closes it in SND_StopOutput after the thread has
// been joined; in between only the mix thread opens, writes, reopens and
// closes it. `deviceLock` guards the device pointer and its format for the
// other threads' wakes and queries, nothing more.
#include "sound/output/snd_output.h"

#include <pmmintrin.h>
#include <xmmintrin.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/event.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "sound/decode/snd_decode.h"
#include "sound/mixer/snd_mixer.h"
#include "sound/stream/snd_stream.h"
#include "sound/voice/snd_mix_voices.h"
#include "core/memory/static_state.h"

namespace {

// Fold gains: -3, -6 and -9 dB.
constexpr float GAIN_3DB = 0.70794576f;
constexpr float GAIN_6DB = 0.5011872f;
constexpr float GAIN_9DB = 0.3548134f;

struct FrontEndMixValues {
  SndReverbSettings reverb;
  float driverMasterVolume;
  bool menuActive;
  float lfeBleed;
  float lfeLevel;
};

struct OutputState {
  std::mutex deviceLock;
  ShimAudioDevice* device;
  ShimAudioFormat format;
  std::atomic<int32_t> outputRate;
  std::atomic<int32_t> detectedSpeakers;  // the class of the last format read
  int32_t detectedPublished;              // main thread: the dvar's value
  ShimEvent* deviceAvailable;             // manual reset; set by default-device changes
  bool restartPending;                    // mix thread
  std::atomic<uint32_t> opens;

  std::vector<float> scratch;   // one period in the device's layout
  std::vector<int16_t> pcm16;   // the same as 16-bit samples
  // The samples at the start of both that are known to be silence: a run
  // of silent periods writes them without folding or filling again.
  size_t silentSamples = 0;
  float block[SND_MIX_MAX_OUTPUT_FRAMES * SND_MIX_CHANNELS];

  std::atomic<uint32_t> running;
  std::atomic<uint32_t> exited;
  std::atomic<uint32_t> periods;
  ShimThread* mixThread;
  bool started;

  const dvar* speakerConfig;
  FrontEndMixValues frontEnd;  // main thread
};
constinit StaticState<OutputState> g_output;  // a late thread must not find it gone
OutputState& out() { return g_output.value; }

int32_t clampRate(int32_t rate) { return std::clamp(rate, SND_OUTPUT_MIN_RATE, SND_OUTPUT_MAX_RATE); }

void registerDvars() {
  OutputState& o = out();
  auto intDvar = [](const char* name, int32_t value, int32_t min, int32_t max, uint32_t flags) -> const dvar* {
    if (const dvar* d = Dvar_FindVar(name)) return d;
    return Dvar_RegisterInt(name, value, min, max, flags);
  };
  o.speakerConfig = intDvar("snd_speakerConfig", 0, 0, 100, DVAR_SAVED);
  intDvar("snd_detectedSpeakerConfig", 0, 0, 100, 0);
  if (!Dvar_FindVar("snd_peakLimiterCompression")) Dvar_RegisterFloat("snd_peakLimiterCompression", 1.0f, 0.0f, 16.0f, 0);
  if (!Dvar_FindVar("snd_peakLimiterDecay")) Dvar_RegisterFloat("snd_peakLimiterDecay", 10.0f, 1.0f, 100.0f, 0);
  intDvar("snd_peakLimiterSustainFrames", 8, 1, 100, 0);
}

// Reads the format of a device just opened: rate, speaker class, scratch
// buffers. False for a sample kind the output does not write.
bool initialiseClient(const ShimAudioFormat& format) {
  OutputState& o = out();
  const int32_t rate = clampRate(format.rate);
  o.outputRate.store(rate, std::memory_order_relaxed);
  SND_SetMixOutputRate(rate);
  o.detectedSpeakers.store(SND_SpeakerClassOfChannels(format.channels), std::memory_order_relaxed);
  const size_t samples = static_cast<size_t>(rate) * static_cast<size_t>(std::max(format.channels, 1)) / 100;
  o.scratch.assign(samples, 0.0f);
  o.pcm16.assign(samples, 0);
  o.silentSamples = samples;
  return SND_OutputSampleKindAccepted(format.sampleKind);
}

void setDevice(ShimAudioDevice* device, const ShimAudioFormat& format) {
  std::lock_guard<std::mutex> hold(out().deviceLock);
  out().device = device;
  out().format = format;
}

void closeDevice() {
  OutputState& o = out();
  ShimAudioDevice* device;
  {
    std::lock_guard<std::mutex> hold(o.deviceLock);
    device = o.device;
    o.device = nullptr;
  }
  if (device) ShimAudio_Close(device);
}

// Opens the default device and initialises the output for it. The layer
// fills the device's buffer with silence before it answers.
bool openDefault() {
  OutputState& o = out();
  ShimAudioFormat format{};
  ShimAudioDevice* device = ShimAudio_OpenDefault(&format);
  if (!device) return false;
  if (!initialiseClient(format)) {
    ShimAudio_Close(device);
    return false;
  }
  setDevice(device, format);
  o.opens.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

// A first open (at start, or on a pass of the thread while closed): the
// device-available state starts set, as for a fresh session.
bool SND_OpenOutputDevice() {
  OutputState& o = out();
  o.outputRate.store(SND_MIX_RATE, std::memory_order_relaxed);
  if (!openDefault()) return false;
  ShimEvent_Set(o.deviceAvailable);
  o.restartPending = false;
  return true;
}

// The device layer's reports in place of the session and device notifiers:
// a loss asks for a restart, a new default also says a device is there.
static void takeDeviceEvents() {
  OutputState& o = out();
  if (!o.device) return;
  for (;;) {
    const ShimAudioEvent ev = ShimAudio_TakeEvent(o.device);
    if (ev == SHIM_AUDIO_EVENT_NONE) return;
    o.restartPending = true;
    if (ev == SHIM_AUDIO_EVENT_DEFAULT_CHANGED) ShimEvent_Set(o.deviceAvailable);
  }
}

// Waits in real time: the engine's clock may be virtual, and a timed event
// wait would move it from this thread.
static bool waitDeviceAvailable() {
  constexpr uint32_t POLL_MS = 5;
  for (uint32_t waited = 0;; waited += POLL_MS) {
    if (ShimEvent_IsSet(out().deviceAvailable)) return true;
    if (waited >= SND_OUTPUT_REOPEN_WAIT_MS || !out().running.load(std::memory_order_acquire)) return false;
    ShimClock_SleepReal(POLL_MS);
  }
}

void SND_RestartOutputDevice() {
  OutputState& o = out();
  closeDevice();
  if (!waitDeviceAvailable()) {
    // No new device: closed until a later pass opens the default afresh.
    o.restartPending = false;
    return;
  }
  o.outputRate.store(SND_MIX_RATE, std::memory_order_relaxed);
  if (openDefault()) ShimEvent_Reset(o.deviceAvailable);
  o.restartPending = false;
}

void SND_CheckOutputDevice() {
  OutputState& o = out();
  if (!o.device) {
    SND_OpenOutputDevice();
    return;
  }
  takeDeviceEvents();
  if (o.restartPending) SND_RestartOutputDevice();
}

static uint32_t periodFrames() {
  return static_cast<uint32_t>(SND_MixOutputFrames(out().outputRate.load(std::memory_order_relaxed)));
}

static bool hasRoom() {
  OutputState& o = out();
  if (!o.device) return true;
  return ShimAudio_FreeFrames(o.device) >= periodFrames();
}

// A block the mixer reports as exact silence folds to silence in any
// layout (every fold is a sum of scaled samples), so its period is written
// from zeros already in place.
static void writeOutput(const float* block, int32_t blockFrames, bool silence) {
  OutputState& o = out();
  const int32_t rate = o.outputRate.load(std::memory_order_relaxed);
  if (!o.device || rate < SND_OUTPUT_MIN_RATE || rate > SND_OUTPUT_MAX_RATE) {
    ShimClock_SleepReal(SND_OUTPUT_NO_DEVICE_SLEEP_MS);
    return;
  }
  if (o.scratch.empty()) return;
  const int32_t frames = SND_MixOutputFrames(rate);
  const int32_t channels = o.format.channels;
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  if (silence && count <= o.scratch.size()) {
    if (o.silentSamples < count) {
      std::fill(o.scratch.begin(), o.scratch.begin() + static_cast<ptrdiff_t>(count), 0.0f);
      std::fill(o.pcm16.begin(), o.pcm16.begin() + static_cast<ptrdiff_t>(count), int16_t{0});
      o.silentSamples = count;
    }
  } else {
    const int32_t config = o.speakerConfig ? static_cast<int32_t>(Dvar_LoadWord(o.speakerConfig->current)) : 0;
    // A block mixed at another rate (settings published before a reopen)
    // gives what it has; the rest of the period is silence.
    const int32_t have = std::clamp(blockFrames, 0, frames);
    SND_FoldOutput(block, have, channels, config, o.scratch.data());
    std::fill(o.scratch.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(have) * channels),
              o.scratch.begin() + static_cast<ptrdiff_t>(count), 0.0f);
    if (o.format.sampleKind == SHIM_AUDIO_SAMPLE_INT16)
      SND_FloatToInt16Output(o.scratch.data(), o.pcm16.data(), static_cast<int32_t>(count));
    o.silentSamples = 0;
  }
  if (o.format.sampleKind == SHIM_AUDIO_SAMPLE_INT16) {
    ShimAudio_Write(o.device, o.pcm16.data(), static_cast<uint32_t>(frames));
  } else {
    ShimAudio_Write(o.device, o.scratch.data(), static_cast<uint32_t>(frames));
  }
}

void SND_WriteOutput(const float* block, int32_t blockFrames) { writeOutput(block, blockFrames, false); }

static void runPeriod() {
  OutputState& o = out();
  SND_ReleaseStoppedMixVoices();
  // Chunks of freed streams come back once their released decoders have
  // been reset by the decode thread.
  SND_StreamReleaseLetGoChunks();
  // The FLAC rings are asked to refill twice per period: before the voices
  // take from them and after the pass.
  SND_PostFlacRefills();
  SND_RefillMixVoices();
  const int32_t frames = SND_MixPass(o.block);
  writeOutput(o.block, frames, frames > 0 && SND_LastMixPassWroteSilence());
  SND_ReleaseStoppedMixVoices();
  SND_PostFlacRefills();
  o.periods.fetch_add(1, std::memory_order_release);
}

void SND_WaitOutputEvent() {
  OutputState& o = out();
  if (!o.device) return;
  if (ShimAudio_Wait(o.device, periodFrames(), SHIM_AUDIO_INFINITE) == SHIM_AUDIO_WAIT_EVENT) {
    takeDeviceEvents();
    if (o.restartPending) SND_RestartOutputDevice();
  }
}

void SND_MixThread(uint32_t) {
  OutputState& o = out();
  o.exited.store(0, std::memory_order_release);
  // Subnormals flush to zero on this thread: a decaying reverb tail then
  // reaches exact zero, where the mixer stops running its chain, instead of
  // circling among the smallest subnormals for ever.
  _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
  while (o.running.load(std::memory_order_acquire)) {
    SND_CheckOutputDevice();
    if (hasRoom()) runPeriod();
    if (!o.running.load(std::memory_order_acquire)) break;
    if (!hasRoom()) {
      SND_ReleaseStoppedMixVoices();
      SND_WaitOutputEvent();
    }
  }
  o.exited.store(1, std::memory_order_release);
  Sys_ForgetSoundMixThread();
}

namespace {

// Two further periods, bounded by SND_OUTPUT_WAIT_POLLS polls of 1 ms.
void waitTwoPeriods() {
  OutputState& o = out();
  const uint32_t start = o.periods.load(std::memory_order_acquire);
  for (int32_t i = 0; i < SND_OUTPUT_WAIT_POLLS; ++i) {
    if (o.exited.load(std::memory_order_acquire) || !o.mixThread) return;
    if (o.periods.load(std::memory_order_acquire) - start >= 2) return;
    ShimClock_SleepReal(1);
  }
}

void publishDetectedSpeakers() {
  OutputState& o = out();
  const int32_t detected = o.detectedSpeakers.load(std::memory_order_relaxed);
  if (detected == o.detectedPublished) return;
  if (dvar* d = Dvar_FindVar("snd_detectedSpeakerConfig")) {
    Dvar_SetInt(d, 0);
    Dvar_SetInt(d, detected);
  }
  o.detectedPublished = detected;
}

}  // namespace

// ---------------------------------------------------------------------------
// Folds and formats
// ---------------------------------------------------------------------------

int32_t SND_SpeakerClassOfChannels(int32_t channels) {
  switch (channels) {
    case 1: return 1;
    case 2:
    case 3: return 2;
    case 4: return 4;
    case 5:
    case 6: return 6;
    default: return 8;
  }
}

bool SND_OutputSampleKindAccepted(int32_t sampleKind) {
  return sampleKind == SHIM_AUDIO_SAMPLE_INT16 || sampleKind == SHIM_AUDIO_SAMPLE_FLOAT32;
}

void SND_FoldOutput(const float* mix, int32_t frames, int32_t d, int32_t speakerConfig, float* outFrames) {
  if (d < 1) return;
  const int32_t wanted = speakerConfig == SND_SPEAKER_CONFIG_STEREO ? 2 : (speakerConfig > 0 ? speakerConfig : d);
  const int32_t e = std::min(d, wanted);
  std::fill(outFrames, outFrames + static_cast<size_t>(frames) * d, 0.0f);
  for (int32_t i = 0; i < frames; ++i) {
    const float* m = mix + i * SND_MIX_CHANNELS;
    const float l = m[SND_MIX_FL], r = m[SND_MIX_FR], c = m[SND_MIX_C], lfe = m[SND_MIX_LFE];
    const float ls = m[SND_MIX_SL], rs = m[SND_MIX_SR];
    float* o = outFrames + static_cast<size_t>(i) * d;
    if (d == 1 || e < 2) {
      // The centre counts twice at -9 dB; the LFE is not heard.
      const float mono = GAIN_3DB * l + GAIN_3DB * r + 2.0f * GAIN_9DB * c + GAIN_6DB * ls + GAIN_6DB * rs;
      o[0] = mono;
      if (d > 1) o[1] = mono;
    } else if (e <= 3) {
      o[0] = l + GAIN_6DB * c + GAIN_3DB * ls;
      o[1] = r + GAIN_6DB * c + GAIN_3DB * rs;
    } else if (e <= 5) {
      // The surround pair goes to channels 4 and 5, or to the frame's last
      // two where it has no channel 5 (2 and 3 of four, 3 and 4 of five).
      const int32_t s = d >= 6 ? 4 : d - 2;
      o[0] = l + GAIN_6DB * c;
      o[1] = r + GAIN_6DB * c;
      o[s] = ls;
      o[s + 1] = rs;
    } else if (e <= 7 && d == 6) {
      std::memcpy(o, m, sizeof(float) * SND_MIX_CHANNELS);
    } else if (e <= 7 && d != 7) {
      o[0] = l;
      o[1] = r;
      o[2] = c;
      o[3] = lfe;
      o[6] = ls;
      o[7] = rs;
    } else {
      // Eight channels, or seven taking the eight-channel fold without its
      // last channel.
      o[0] = l;
      o[1] = r;
      o[2] = c;
      o[3] = lfe;
      o[4] = GAIN_6DB * (ls - rs);
      o[5] = GAIN_6DB * (rs - ls);
      o[6] = GAIN_6DB * (ls + rs);
      if (d >= 8) o[7] = GAIN_6DB * (ls + rs);
    }
  }
}

void SND_FloatToInt16Output(const float* in, int16_t* outSamples, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Clamped before the conversion: beyond full scale a truncated value's
    // low 16 bits would wrap into loud noise.
    float v = in[i] * 32767.0f;
    if (!(v > -32767.0f)) v = -32767.0f;  // also NaN
    if (v > 32767.0f) v = 32767.0f;
    outSamples[i] = static_cast<int16_t>(v);
  }
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void SND_SetOutputReverbSettings(const SndReverbSettings& reverb) { out().frontEnd.reverb = reverb; }
void SND_SetOutputMasterVolume(float driverMasterVolume) { out().frontEnd.driverMasterVolume = driverMasterVolume; }
void SND_SetOutputMenuActive(bool active) { out().frontEnd.menuActive = active; }
void SND_SetOutputLfe(float bleed, float level) {
  out().frontEnd.lfeBleed = bleed;
  out().frontEnd.lfeLevel = level;
}

SndMixSettings* SND_FillMixSettings(SndMixSettings* s) {
  OutputState& o = out();
  SND_MixSettingsDefaults(s);
  s->reverb = o.frontEnd.reverb;
  // Filled every frame: kept lookups, found again after a re-registration.
  static DvarKeptLookup compressionLookup{"snd_peakLimiterCompression"};
  static DvarKeptLookup decayLookup{"snd_peakLimiterDecay"};
  static DvarKeptLookup sustainLookup{"snd_peakLimiterSustainFrames"};
  static DvarKeptLookup volumeLookup{"snd_volume"};
  const dvar* compression = Dvar_FindVarKept(&compressionLookup);
  const dvar* decay = Dvar_FindVarKept(&decayLookup);
  const dvar* sustain = Dvar_FindVarKept(&sustainLookup);
  if (compression && decay && sustain) {
    s->limiterPreGain = compression->current.value;
    s->limiterRelease =
        static_cast<double>(compression->current.value) / (static_cast<double>(decay->current.value) * 480.0);
    s->limiterHold = static_cast<uint32_t>(std::max(sustain->current.integer, 0)) * SND_MIX_BLOCK_FRAMES;
  } else {
    s->limiterPreGain = 0.0f;
    s->limiterRelease = 0.0;
    s->limiterHold = SND_MIX_BLOCK_FRAMES;
  }
  s->outputRate = static_cast<uint32_t>(o.outputRate.load(std::memory_order_relaxed));
  const dvar* volume = Dvar_FindVarKept(&volumeLookup);
  s->masterGain = o.frontEnd.driverMasterVolume * (volume ? volume->current.value : 1.0f);
  s->menuActive = o.frontEnd.menuActive ? 1u : 0u;
  s->lfeBleed = o.frontEnd.lfeBleed;
  s->lfeLevel = o.frontEnd.lfeLevel;
  return s;
}

void SND_UpdateMixSettings() {
  if (!out().started) return;
  publishDetectedSpeakers();
  if (SndMixSettings* s = SND_AcquireMixSettings()) SND_PublishMixSettings(SND_FillMixSettings(s));
}

// ---------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------

void SND_StartOutput() {
  OutputState& o = out();
  if (o.started) return;
  registerDvars();
  if (!o.deviceAvailable) o.deviceAvailable = ShimEvent_Create(true, true);
  SND_ReverbSettingsDefaults(&o.frontEnd.reverb);
  o.frontEnd.driverMasterVolume = 1.0f;
  o.frontEnd.menuActive = false;
  o.frontEnd.lfeBleed = 0.0f;
  o.frontEnd.lfeLevel = 1.0f;
  o.periods.store(0, std::memory_order_relaxed);
  o.opens.store(0, std::memory_order_relaxed);
  o.detectedPublished = -1;
  o.detectedSpeakers.store(0, std::memory_order_relaxed);

  SND_StreamBuffersInit();
  SND_MixerInit();
  if (!SND_OpenOutputDevice()) Com_Printf(CON_CHANNEL_SYSTEM, "Sound: no audio device opened; mixing without one\n");
  SND_DecodersInit();
  SND_StartStreamThread();
  SND_MixVoicePoolInit();
  SND_MixVoicePoolsInit();
  o.started = true;
  SND_UpdateMixSettings();
  o.running.store(1, std::memory_order_release);
  o.exited.store(0, std::memory_order_release);
  SND_CinematicAudioResetRings();
  Sys_SpawnSoundMixThread(SND_MixThread);
  o.mixThread = Sys_GetThreadHandle(THREAD_CONTEXT_SOUND_MIX);
}

void SND_StopOutput() {
  OutputState& o = out();
  if (!o.started) return;
  waitTwoPeriods();
  o.running.store(0, std::memory_order_release);
  SND_WakeMixThread();
  waitTwoPeriods();
  if (o.mixThread) {
    SND_WakeMixThread();
    ShimThread_Join(o.mixThread);
    ShimThread_Close(o.mixThread);
    o.mixThread = nullptr;
  }
  SND_StopAllMixVoices();
  SND_DecodersShutdown();
  SND_FlushStreamThread();
  SND_ShutdownOutputDevice();
  SND_StreamBuffersFree();
  o.started = false;
}

void SND_ShutdownOutputDevice() {
  closeDevice();
  out().scratch.clear();
  out().silentSamples = 0;
  out().pcm16.clear();
}

bool SND_IsOutputRunning() { return out().started; }

void SND_WaitMixPeriods() { waitTwoPeriods(); }

void SND_SyncMixThread() {
  SND_WakeMixThread();
  SND_WaitMixPeriods();
}

void SND_WakeMixThread() {
  OutputState& o = out();
  std::lock_guard<std::mutex> hold(o.deviceLock);
  if (o.device) ShimAudio_Wake(o.device);
}

uint32_t SND_GetMixPeriodCount() { return out().periods.load(std::memory_order_acquire); }
bool SND_HasMixThreadExited() { return out().exited.load(std::memory_order_acquire) != 0; }
int32_t SND_GetOutputRate() { return out().outputRate.load(std::memory_order_relaxed); }
uint32_t SND_GetOutputDeviceOpens() { return out().opens.load(std::memory_order_relaxed); }

bool SND_GetOutputDeviceFormat(ShimAudioFormat* format) {
  OutputState& o = out();
  std::lock_guard<std::mutex> hold(o.deviceLock);
  if (!o.device) return false;
  *format = o.format;
  return true;
}
