// The mixer voices: the records, their loaded and streamed sources and
// decoders, and the front end's map.
#include "sound/voice/snd_mix_voices.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/memory/mem_alloc.h"
#include "sound/decode/snd_decode.h"
#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_voice.h"
#include "sound/mixer/snd_mix_voice.h"
#include "sound/mixer/snd_mixer.h"
#include "sound/output/snd_output.h"
#include "sound/stream/snd_stream.h"
#include "core/memory/static_state.h"

namespace {

struct MapEntry {
  SndMixVoice* voice;
  uint32_t generation;
};

struct MixVoices {
  SndMixVoice voices[SND_MIX_VOICE_POOL];
  MapEntry map[SND_MIX_VOICE_MAP];  // main thread
};
constinit StaticState<MixVoices> g_voices;  // the mix thread may outlive statics
MixVoices& mv() { return g_voices.value; }

const LoadedSound* loadedSoundOf(const SoundAlias* alias) {
  const SoundFile* f = alias ? alias->soundFile : nullptr;
  if (!f) return nullptr;
  if (f->type == SND_FILE_LOADED) return f->loadedSound;
  if (f->type == SND_FILE_PRIMED) return f->loadedStream.loadedSound;
  return nullptr;
}

SndSoundInfo infoOf(const LoadedSound* ls) {
  SndSoundInfo info{};
  if (ls) std::memcpy(&info, reinterpret_cast<const uint8_t*>(ls) + LOADED_SOUND_INFO_OFFSET, sizeof(info));
  return info;
}

// Mix thread: the ring refill of the voice's mixer slot, and a streamed
// source's chunk flow. True once the voice has nothing more to give.
bool fillVoice(void* context, int16_t* ring, uint32_t* writeIndex, uint32_t* framesQueued) {
  SndMixVoice& v = *static_cast<SndMixVoice*>(context);
  SndVoiceSource& s = v.source;
  const int32_t mixerSlot = v.mixerSlot.load(std::memory_order_acquire);
  // A streamed voice starts with its first chunk: the chunk's format
  // becomes the mixer slot's (the main thread names the slot just after
  // starting it: until then the start waits).
  if (s.stream && !v.decoder && !s.started && mixerSlot >= 0 && s.stream->current &&
      s.stream->current->ready.load(std::memory_order_acquire)) {
    if (SND_StreamStart(&s, v.startDelayCount, &v.decoder) && !SND_SetMixVoiceFormat(mixerSlot, s.channels, s.rate)) {
      SND_DecoderRelease(v.decoder);
      v.decoder = nullptr;
      s.failed = 1;
    }
  }
  if (v.decoder) SND_DecoderUpdate(v.decoder);
  SND_StreamUpdate(&s, v.decoder);
  if (s.stream && s.failed) {
    v.finished.store(1, std::memory_order_relaxed);
    return true;
  }
  // A loaded voice without a decoder has ended; a streamed one may still
  // wait for its first chunk.
  if (!v.decoder) return !s.stream || s.started;
  if (!s.headDone) return false;
  v.audible.store(1, std::memory_order_relaxed);
  SndSampleRing r{ring, *writeIndex, *framesQueued};
  const bool ended = SND_DecoderFill(v.decoder, &s, &r);
  *writeIndex = r.writeIndex;
  *framesQueued = r.framesQueued;
  if (ended) {
    SND_DecoderRelease(v.decoder);
    v.decoder = nullptr;
  }
  return ended;
}

void releaseFromMixer(void* context) { SND_ReleaseMixVoice(static_cast<SndMixVoice*>(context)); }

}  // namespace

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

void SND_MixVoicePoolsInit() {
  for (SndMixVoice& v : mv().voices) {
    v.state.store(SND_MIX_VOICE_FREE, std::memory_order_relaxed);
    v.finished.store(0, std::memory_order_relaxed);
    v.audible.store(0, std::memory_order_relaxed);
    v.source = SndVoiceSource{};
    v.decoder = nullptr;
    v.mixerSlot.store(-1, std::memory_order_relaxed);
  }
  for (MapEntry& e : mv().map) e = MapEntry{};
}

SndMixVoice* SND_AllocMixVoice() {
  for (uint32_t pass = 0; pass < SND_MIX_VOICE_ALLOC_PASSES; ++pass) {
    for (SndMixVoice& v : mv().voices) {
      uint32_t expected = SND_MIX_VOICE_FREE;
      if (!v.state.compare_exchange_strong(expected, SND_MIX_VOICE_CLAIMED, std::memory_order_acq_rel)) continue;
      v.finished.store(0, std::memory_order_relaxed);
      v.audible.store(0, std::memory_order_relaxed);
      v.source = SndVoiceSource{};
      v.decoder = nullptr;
      v.startDelayCount = 0;
      v.mixerSlot.store(-1, std::memory_order_relaxed);
      return &v;
    }
    // The mix thread's release frees records.
    SND_WakeMixThread();
  }
  return nullptr;
}

void SND_SourceReset(SndVoiceSource* source) {
  if (source->stream) SND_StreamFree(source->stream);
  *source = SndVoiceSource{};
  source->failed = 1;
  source->finished = 1;
}

void SND_ReleaseMixVoice(SndMixVoice* v) {
  if (!v) return;
  v->finished.store(1, std::memory_order_relaxed);
  if (v->decoder) SND_DecoderRelease(v->decoder);
  v->decoder = nullptr;
  SND_SourceReset(&v->source);
  // The mixer slot stays named until the record is claimed again (on the
  // main thread, which reads it): a stop or a parameter copy sent to a
  // freed slot is dropped by the mixer.
  v->generation.fetch_add(1, std::memory_order_acq_rel);
  v->state.store(SND_MIX_VOICE_FREE, std::memory_order_release);
}

SndMixVoice* SND_StartLoadedMixVoice(uint32_t nameHash, const SoundAlias* alias, const LoadedSound* sound,
                                     uint32_t startMs, uint32_t delayCount, int32_t stopFadeStart) {
  const SndSoundInfo info = infoOf(sound);
  // A rate of 0 would give the mixer a resampling step of 0.
  if (!sound || !sound->data.data || !info.dataSize || !info.rate || (info.channels != 1 && info.channels != 2))
    return nullptr;
  // A header that claims more bytes than the sound's data holds would have
  // the decoder read past the data.
  if (info.dataSize > sound->data.size) return nullptr;
  SndMixVoice* v = SND_AllocMixVoice();
  if (!v) return nullptr;
  SndVoiceSource& s = v->source;
  s.channels = info.channels;
  s.rate = info.rate;
  s.totalFrames = info.frames;
  s.dataSize = info.dataSize;
  s.data = sound->data.data;
  s.nameHash = nameHash;
  s.headDone = 1;
  s.looping = alias && (alias->flags & SND_FLAG_LOOPING) ? 1 : 0;
  s.startTimeMs = startMs;
  s.startSilence = static_cast<uint32_t>(static_cast<uint64_t>(info.rate) * delayCount / 100000u);
  v->decoder = SND_DecoderCreate(&s, &info);
  if (!v->decoder) {
    SND_ReleaseMixVoice(v);
    return nullptr;
  }
  // The whole sound, from the start time's frame (PCM; FLAC from its start).
  const uint32_t frame = startMs ? SND_MsecToFrame128(startMs, info.frames, info.rate) : 0;
  s.startFrame = frame;
  SND_DecoderQueueBlock(v->decoder, s.data, s.dataSize, true, frame);
  SndMixSource mixSource{};
  mixSource.fill = fillVoice;
  mixSource.release = releaseFromMixer;
  mixSource.context = v;
  v->state.store(SND_MIX_VOICE_PLAYING, std::memory_order_release);
  v->mixerSlot.store(SND_StartMixVoiceSource(mixSource, info.channels, info.rate, stopFadeStart),
                    std::memory_order_release);
  if (v->mixerSlot.load(std::memory_order_relaxed) < 0) {
    SND_ReleaseMixVoice(v);
    return nullptr;
  }
  return v;
}

SndMixVoice* SND_StartStreamedMixVoice(uint32_t nameHash, const SoundAlias* alias, uint32_t fileSlot,
                                       uint32_t fileId, uint32_t startMs, const LoadedSound* primed,
                                       uint32_t delayCount, int32_t stopFadeStart) {
  // A primed head plays only from the start; it holds the file's first
  // bytes, its FLAC header included.
  const uint8_t* head = nullptr;
  uint32_t headBytes = 0;
  uint32_t headerSize = 0;
  SndSoundInfo info = infoOf(primed);
  if (primed && startMs == 0 && primed->data.data && primed->data.size > 0) {
    SndSoundInfo parsed{};
    SndFlacSeekPoint* points = nullptr;
    uint32_t count = 0;
    if (SND_FlacReadHeader(&parsed, &headerSize, primed->data.data, primed->data.size, &points, &count) &&
        headerSize < primed->data.size) {
      head = primed->data.data + headerSize;
      headBytes = primed->data.size - headerSize;
      if (!info.dataSize) info = parsed;
    }
    SND_FlacFreeSeekPoints(points);
  }
  SndMixVoice* v = SND_AllocMixVoice();
  if (!v) return nullptr;
  SndVoiceSource& s = v->source;
  s.nameHash = nameHash;
  s.startTimeMs = startMs;
  v->startDelayCount = delayCount;
  SND_StreamOpen(&s, alias, fileSlot, fileId, head, headBytes);
  if (s.failed) {
    SND_ReleaseMixVoice(v);
    return nullptr;
  }
  // A voice that waits for its first chunk starts in the mixer with a
  // format of its own, replaced by the chunk's before its first frame.
  uint32_t channels = 2;
  uint32_t rate = SND_MIX_RATE;
  if (s.started) {
    if (!SND_StreamTakePrimedFormat(&s, &info, headerSize)) {
      SND_ReleaseMixVoice(v);
      return nullptr;
    }
    s.startFrame = 0;
    s.startSilence = static_cast<uint32_t>(uint64_t{info.rate} * delayCount / 100000u);
    v->decoder = SND_DecoderCreate(&s, &info);
    if (!v->decoder) {
      SND_ReleaseMixVoice(v);
      return nullptr;
    }
    SND_StreamNoteFileInfo(fileSlot, fileId, &info);
    channels = info.channels;
    rate = info.rate;
  }
  SndMixSource mixSource{};
  mixSource.fill = fillVoice;
  mixSource.release = releaseFromMixer;
  mixSource.context = v;
  v->state.store(SND_MIX_VOICE_PLAYING, std::memory_order_release);
  v->mixerSlot.store(SND_StartMixVoiceSource(mixSource, channels, rate, stopFadeStart), std::memory_order_release);
  if (v->mixerSlot.load(std::memory_order_relaxed) < 0) {
    SND_ReleaseMixVoice(v);
    return nullptr;
  }
  return v;
}

bool SND_MixVoiceFinishedFlag(const SndMixVoice* v) { return v && v->finished.load(std::memory_order_relaxed) != 0; }

SndMixVoice* SND_GetFrontEndMixVoice(int32_t slot) {
  if (slot < 0 || slot >= SND_MIX_VOICE_MAP) return nullptr;
  const MapEntry& e = mv().map[slot];
  if (!e.voice || e.voice->generation.load(std::memory_order_acquire) != e.generation) return nullptr;
  return e.voice;
}

float SND_GetVoiceEnvelope(int32_t slot) {
  const SndMixVoice* v = SND_GetFrontEndMixVoice(slot);
  const int32_t m = v ? v->mixerSlot.load(std::memory_order_acquire) : -1;
  return m >= 0 ? SND_GetMixVoiceLevel(m) : 0.0f;
}

uint32_t SND_HashSoundName(const char* name) {
  if (!name || !name[0]) return 0xFFFFFFFFu;
  uint32_t h = 5381;
  for (const char* c = name; *c; ++c)
    h = h * 65599u + static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(*c)));
  return h == 0xFFFFFFFFu ? 1u : h;
}

void* SND_AllocAligned(size_t size, size_t) { return Mem_AllocZeroed(size); }

// ---------------------------------------------------------------------------
// The front end's calls
// ---------------------------------------------------------------------------

int32_t SND_StartMixVoice(const SndStartParams* params, int32_t slot, uint32_t startTimeMs) {
  if (!params || slot < 0 || slot >= SND_REAL_VOICE_COUNT) return -1;
  if (SND_MixVoiceLogStartsFail()) return -1;
  if (slot < SND_MIX_VOICE_MAP) mv().map[slot] = MapEntry{};
  // Without the output (tests of the front end alone) the start is only
  // logged.
  if (SND_IsOutputRunning() && slot < SND_MIX_VOICE_MAP) {
    const SoundAlias* alias = params->alias;
    const int32_t hundredths = params->startDelay > 0 ? params->startDelay * 100 : 0;
    const float pitch = params->pitch > 0.0f ? params->pitch : 1.0f;
    const uint32_t delayCount = static_cast<uint32_t>(static_cast<float>(hundredths) * pitch);
    const int32_t fade = params->saveByte ? 0 : 5;
    const uint32_t nameHash = SND_HashSoundName(alias ? alias->aliasName : nullptr);
    SndMixVoice* v = nullptr;
    if (slot >= SND_VOICES_STREAM_FIRST) {
      SndStreamRef ref{};
      const uint32_t fileId = SND_StreamRefOfAlias(alias, &ref) ? StreamFile_HashInfo(&ref) : 0;
      const SoundFile* f = alias ? alias->soundFile : nullptr;
      const LoadedSound* primed = f && f->type == SND_FILE_PRIMED ? f->loadedStream.loadedSound : nullptr;
      v = SND_StartStreamedMixVoice(nameHash, alias, static_cast<uint32_t>(slot - SND_VOICES_STREAM_FIRST), fileId,
                                    startTimeMs, primed, delayCount, fade);
    } else {
      v = SND_StartLoadedMixVoice(nameHash, alias, loadedSoundOf(alias), startTimeMs, delayCount, fade);
    }
    if (!v) return -1;
    mv().map[slot] = MapEntry{v, v->generation.load(std::memory_order_acquire)};
  }
  SND_MixVoiceLogStart(params, slot, startTimeMs);
  return slot;
}

void SND_StopMixVoice(int32_t slot, bool immediate) {
  if (SndMixVoice* v = SND_GetFrontEndMixVoice(slot); v && v->mixerSlot.load() >= 0)
    SND_RequestMixVoiceStop(v->mixerSlot.load(), immediate);
  if (slot >= 0 && slot < SND_MIX_VOICE_MAP) mv().map[slot] = MapEntry{};
  SND_MixVoiceLogStop(slot, immediate);
}

void SND_StopMixVoicesForUnload() {
  if (!SND_IsOutputRunning()) return;
  bool stopping[SND_MIX_VOICE_COUNT] = {};
  for (SndMixVoice& v : mv().voices) {
    const int32_t mixerSlot = v.mixerSlot.load(std::memory_order_acquire);
    if (v.state.load(std::memory_order_acquire) == SND_MIX_VOICE_PLAYING && mixerSlot >= 0 &&
        mixerSlot < SND_MIX_VOICE_COUNT) {
      SND_RequestMixVoiceStop(mixerSlot, true);
      stopping[mixerSlot] = true;
    }
  }
  SND_SyncMixThread();
  // The data may go only once the mix thread has released every stopped
  // voice (its release also frees the voice's decoder, whose thread reads
  // the same data): two periods of time are not enough on a slow machine.
  const auto released = [&stopping] {
    for (int32_t slot = 0; slot < SND_MIX_VOICE_COUNT; ++slot)
      if (stopping[slot] && !SND_IsMixVoiceSlotFree(slot)) return false;
    for (uint32_t format : {SND_FORMAT_PCM16, SND_FORMAT_FLAC}) {
      const SndDecoder* pool = SND_GetDecoderPool(format);
      for (int32_t i = 0; pool && i < SND_DECODER_POOL; ++i)
        if (pool[i].state.load(std::memory_order_acquire) != SND_DECODER_FREE) return false;
    }
    return true;
  };
  for (int32_t waits = 0; waits < 5000 && !released() && !SND_HasMixThreadExited(); ++waits) {
    SND_WakeMixThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SND_HandMixVoiceParams(int32_t slot, const SndMixVoiceParams& params) {
  if (const SndMixVoice* v = SND_GetFrontEndMixVoice(slot); v && v->mixerSlot.load() >= 0)
    SND_PublishMixVoiceParams(v->mixerSlot.load(), params);
}

bool SND_IsMixVoiceFinished(int32_t slot) {
  if (slot < 0 || slot >= SND_REAL_VOICE_COUNT) return true;
  if (SND_MixVoiceLogForcedFinished(slot)) return true;
  if (slot >= SND_MIX_VOICE_MAP) return false;
  const MapEntry& e = mv().map[slot];
  if (!e.voice) return false;  // logged only
  return e.voice->generation.load(std::memory_order_acquire) != e.generation ||
         e.voice->finished.load(std::memory_order_relaxed) != 0;
}

