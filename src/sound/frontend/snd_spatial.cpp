// The per-frame voice update, doppler, occlusion and the hand-over of each
// voice's parameters to the mixer.
#include "sound/frontend/snd_spatial.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_frontend.h"
#include "sound/frontend/snd_mute_device.h"
#include "sound/frontend/snd_panning.h"
#include "sound/frontend/snd_speakermap.h"
#include "sound/frontend/snd_volume.h"
#include "sound/mixer/snd_bus_filter.h"
#include "sound/snd_public.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr int32_t WORLD_ENTITY = SND_ID_WORLD;  // keeps its occlusion in the voice
// Entity numbers from here up, like the world entity, skip the entity type check in
// SND_TraceOcclusion and go straight to the trace.
constexpr int32_t POSITION_ENTITY_FIRST = 4000;
// The occlusion trace's point sits this far above the sound.
constexpr float OCCLUSION_RAISE = 10.0f;
// This bit of a bus's occlusion mask selects the kind of trace and is stripped before the mask
// reaches the client game hook.
constexpr uint32_t OCCLUSION_SECOND_TRACE_KIND = 0x800;
// Caps the environment's wet level after the alias override and before the alias's send curve.
constexpr float MAX_WET_LEVEL = 4.0f;
// The pitch range is applied to the published copy; the voice's working parameters keep the
// unclamped value.
constexpr float PITCH_MIN = 0.001f;
constexpr float PITCH_MAX = 2.0f;

// The pointers are null before SND_RegisterSpatialDvars and again after SND_ShutdownSpatial, so
// they are read through boolOf, floatOf and intOf, whose fallbacks repeat the registered defaults.
struct SpatialDvars {
  dvar* useOldPanning;
  dvar* enableReverb;
  dvar* musicDisabled;
  dvar* dopplerEnable;
  dvar* dopplerAudition;
  dvar* dopplerSpeed;
  dvar* dopplerVelocityScale;
  dvar* dopplerPitchMin;
  dvar* dopplerPitchMax;
  dvar* dopplerSmoothing;
  dvar* occlusionEnabled;
  dvar* occlusionDelay;
  dvar* occlusionLerpTime;
};

bool boolOf(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }
float floatOf(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
int32_t intOf(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }

// One voice's published parameter copies: a triple buffer. The main thread
// owns `back`, the mix side `front`; `middle` (with NEW_COPY while it holds
// a copy not yet taken) passes buffers between them.
constexpr uint32_t NEW_COPY = 0x4;
// The indices in back, middle and front start as 0, 1 and 2 and change hands by exchange alone, so
// they stay a permutation: neither side can touch the buffer the other owns, and neither has to
// wait. NEW_COPY lies above the two index bits, hence the mask with 3.
struct PublishedParams {
  SndMixVoiceParams copies[3];
  std::atomic<uint32_t> middle{1};
  uint32_t back = 0;
  uint32_t front = 2;
  // A plain count of publishes; no other data is ordered by it, so relaxed access is enough.
  std::atomic<uint32_t> published{0};
};

struct VoiceSpatialState {
  // The working copy that the update steps fill in piece by piece; the mix side sees it once
  // publish has copied it whole.
  SndMixVoiceParams params;
  // Set by SND_StartMixVoiceParams and cleared by resetVoiceState. While false, parameter updates
  // are not published, and a real voice whose start delay is over counts as ended.
  bool hasParams;
  // The voice's sample rate times its pitch, rounded to whole samples per second; also kept for
  // virtual voices.
  int32_t playbackRate;
  float mixVolume;  // as last given to the mixer
  const SoundAlias* mapAlias;  // the alias whose speaker map the voice holds
  // Voices of the world entity keep their occlusion here and in the voice.
  int32_t occlusionLastUpdate;
  // Zero until the first trace, whose result is taken at once instead of being faded in.
  uint8_t occlusionTraced;
};

struct DopplerState {
  uint32_t initialised;  // the first frame's milliseconds; 0: not yet
  // The listener's position at the previous doppler update; the difference to the current one is
  // the listener's movement over the frame.
  float listener[3];
  std::atomic<const DopplerPreset*> audition{nullptr};
};

// Voices of one entity share a record. The index is only a hint: different entities can fall on
// the same entry, so a record's entity number has to be compared before the record is used.
// Entries are bytes, so record numbers must fit in 0..255.
struct OcclusionCache {
  SndEntityOcclusion records[SND_OCCLUSION_RECORDS];
  int32_t lastUse[SND_OCCLUSION_RECORDS];
  uint8_t index[1024];  // entity number & 1023 -> record
};

struct Spatial {
  SpatialDvars dvars{};
  VoiceSpatialState voices[SND_VOICE_COUNT];
  PublishedParams published[SND_VOICE_COUNT];
  DopplerState doppler;
  OcclusionCache occlusion;
  float gameTimescale = 1.0f;
  float envDry = 1.0f;
  float envWet = 0.0f;
};
constinit Spatial g_spatial{};

bool isVirtualSlot(int32_t slot) { return slot >= SND_VOICES_VIRTUAL_FIRST; }
bool is3DSlot(int32_t slot) { return slot >= SND_VOICES_3D_FIRST && slot < SND_VOICES_3D_FIRST + SND_VOICES_3D_COUNT; }
bool looping(const SoundAlias* a) { return a && (a->flags & SND_FLAG_LOOPING); }
bool is2D(const SoundAlias* a) { return a && (a->flags & SND_FLAG_2D); }
float blend(float a, float b, float t) { return a + (b - a) * t; }
// The negated comparison also catches a NaN, which fails every comparison and so comes back as lo.
float clampf(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}
uint32_t now() { return SND_GetSoundTime(); }
SoundVoice* voiceAt(int32_t slot) { return SND_GetVoice(slot); }
bool hasEntity(const SoundVoice& v) { return v.entityNum != SND_ENTITY_NO_ENTITY; }

// A primed file keeps its loaded part inside its stream data. Other types, streamed ones included,
// give null, and soundInfo then returns all zeros.
const LoadedSound* loadedSoundOf(const SoundAlias* alias) {
  const SoundFile* f = alias ? alias->soundFile : nullptr;
  if (!f) return nullptr;
  if (f->type == SND_FILE_LOADED) return f->loadedSound;
  if (f->type == SND_FILE_PRIMED) return f->loadedStream.loadedSound;
  return nullptr;
}

// The result is zeroed when there is no loaded sound, so callers must test rate, channels or
// frames before relying on them.
SndSoundInfo soundInfo(const SoundAlias* alias) {
  SndSoundInfo info{};
  if (const LoadedSound* ls = loadedSoundOf(alias))
    std::memcpy(&info, reinterpret_cast<const uint8_t*>(ls) + LOADED_SOUND_INFO_OFFSET, sizeof(info));
  return info;
}

const SndCurve* asCurve(const void* curve) { return static_cast<const SndCurve*>(curve); }

// The distance fraction of the voice between its blended distances.
float distanceFraction(const SoundVoice& v) {
  // The voice must have an alias. A missing second alias is replaced by the first, which makes the
  // blend neutral. With minimum distances 100 and 200, a lerp of 0.5 and a zoom of 2, the minimum
  // used is 150 * 2 = 300.
  const SoundAlias* a = v.alias;
  const SoundAlias* a2 = v.alias2 ? v.alias2 : a;
  const float d = std::sqrt(SND_DistanceSqToListener(v.origin));
  const float s = SND_GetListenerLens(0).zoom;
  return SND_DistanceFraction(d, blend(a->distMin, a2->distMin, v.lerp) * s, blend(a->distMax, a2->distMax, v.lerp) * s);
}

// Copies the working parameters into the back buffer and swaps it into the middle. Starting from
// back 0 and middle 1, the exchange stores 4 (index 0 with NEW_COPY) and back becomes 1. If the
// mix side takes nothing before the next publish, buffer 0 comes back and is overwritten, so the
// reader gets the newest copy and not a queue.
void publish(int32_t slot) {
  PublishedParams& p = g_spatial.published[slot];
  SndMixVoiceParams& copy = p.copies[p.back];
  copy = g_spatial.voices[slot].params;
  copy.pitch = clampf(copy.pitch, PITCH_MIN, PITCH_MAX);
  // The release half makes the finished copy visible before its index; the acquire half makes sure
  // the reader is done with the buffer received in return.
  p.back = p.middle.exchange(p.back | NEW_COPY, std::memory_order_acq_rel) & 3u;
  p.published.fetch_add(1, std::memory_order_relaxed);
  // The copy is already in the middle and may be read by the mix side at this moment, so from here
  // on it must not be written.
  if (slot < SND_REAL_VOICE_COUNT) SND_HandMixVoiceParams(slot, copy);
}

void resetVoiceState(int32_t slot) {
  VoiceSpatialState& s = g_spatial.voices[slot];
  // Clearing mapAlias belongs with clearing the speaker map below: the next takeSpeakerMap then
  // sees a different alias and sets the map again. The gains become zero and the next occlusion
  // trace counts as the first.
  s = VoiceSpatialState{};
  // The same value SND_GetVoiceLowPass returns when no low pass applies; a zero left by the reset
  // would not say that.
  s.params.eq.lowpassCutoff = -1.0f;
  s.params.pitch = 1.0f;
  SND_ClearVoiceSpeakerMap(slot);
}

// ---- occlusion values ----

SndOcclusionValue* occlusionValueOf(int32_t slot, SndEntityOcclusion** record) {
  *record = nullptr;
  SoundVoice* v = voiceAt(slot);
  // Voices without an entity and 2D voices have no occlusion value, so callers must expect null.
  if (!v || !hasEntity(*v) || is2D(v->alias)) return nullptr;
  // World voices share one entity number but not one position, so each keeps its own value. The
  // record stays null, which tells callers to use the voice's own timing fields too.
  if (v->entityNum == WORLD_ENTITY) return reinterpret_cast<SndOcclusionValue*>(&v->occlusion.value);
  *record = SND_GetOcclusionRecord(v->entityNum);
  return *record ? &(*record)->value : nullptr;
}
static_assert(offsetof(SndFade, value) == 0 && offsetof(SndFade, goal) == 4 && offsetof(SndFade, rate) == 8,
              "a voice's occlusion fade holds current, goal and rate in the order of SndOcclusionValue");

// Starts a linear fade to the target. The rate is per millisecond and spans the whole lerp time
// whatever the distance: from 0 to 1 in 500 ms gives 0.002, and turning back at 0.4 gives -0.0008.
void setTarget(SndOcclusionValue* o, float target) {
  const int32_t ms = intOf(g_spatial.dvars.occlusionLerpTime, 500);
  const float goal = clampf(target, 0.0f, 1.0f);
  // A trace that confirms the target keeps the fade's pace.
  if (goal == o->goal && (o->rate != 0.0f || o->current == goal)) return;
  o->goal = goal;
  // A lerp time of 0 is allowed by the dvar and is taken as 1 ms to avoid dividing by zero.
  o->rate = (o->goal - o->current) / static_cast<float>(ms < 1 ? 1 : ms);
}

void advance(SndOcclusionValue* o, int32_t ms) {
  if (o->current == o->goal) {
    o->rate = 0.0f;
    return;
  }
  o->current += o->rate * static_cast<float>(ms);
  // Ends the fade on the goal instead of running past it: 0.99 plus 0.002 * 16 would be 1.022 and
  // becomes 1.0. A zero rate with the goal not yet reached also jumps there, since it could never
  // arrive.
  if ((o->rate >= 0.0f && o->current > o->goal) || (o->rate < 0.0f && o->current < o->goal) || o->rate == 0.0f) {
    o->current = o->goal;
    o->rate = 0.0f;
  }
}

}  // namespace

// ===========================================================================
// Start and frame
// ===========================================================================

void SND_RegisterSpatialDvars() {
  // The defaults here and the fallbacks passed to boolOf, floatOf and intOf at the points of use
  // must stay equal, or behaviour would differ before and after registration.
  SpatialDvars& d = g_spatial.dvars;
  d.useOldPanning = Dvar_RegisterBool("snd_useOldPanning", false, DVAR_NO_CONFIG);
  d.enableReverb = Dvar_RegisterBool("snd_enableReverb", true, DVAR_NO_CONFIG);
  d.musicDisabled = Dvar_RegisterBool("snd_musicDisabledForCustomSoundtrack", false, 0);
  d.dopplerEnable = Dvar_RegisterBool("snd_dopplerEnable", true, DVAR_NO_CONFIG);
  d.dopplerAudition = Dvar_RegisterBool("snd_dopplerAuditionEnable", false, DVAR_NO_CONFIG);
  d.dopplerSpeed = Dvar_RegisterFloat("snd_dopplerBaseSpeedOfSound", 900.0f, 1.0f, 9999.0f, DVAR_NO_CONFIG);
  d.dopplerVelocityScale = Dvar_RegisterFloat("snd_dopplerPlayerVelocityScale", 0.1f, 0.0f, 9999.0f, DVAR_NO_CONFIG);
  d.dopplerPitchMin = Dvar_RegisterFloat("snd_dopplerPitchMin", 0.1f, 0.01f, 1.0f, DVAR_NO_CONFIG);
  d.dopplerPitchMax = Dvar_RegisterFloat("snd_dopplerPitchMax", 4.0f, 1.01f, 8.0f, DVAR_NO_CONFIG);
  d.dopplerSmoothing = Dvar_RegisterFloat("snd_dopplerSmoothing", 6.0f, 1.0f, 1024.0f, DVAR_NO_CONFIG);
  d.occlusionDelay = Dvar_RegisterInt("snd_occlusionDelay", 150, 0, 2147483647, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.occlusionLerpTime = Dvar_RegisterInt("snd_occlusionLerpTime", 500, 0, 2147483647, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.occlusionEnabled = Dvar_RegisterBool("snd_occlusionEnabled", true, DVAR_NO_CONFIG | DVAR_SAVEGAME);
}

// Needs the voice table to be there already, since SND_ResetDoppler writes into the voices of the
// 3D slots.
void SND_InitSpatial() {
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) resetVoiceState(slot);
  SND_ResetDoppler();
  SND_ClearOcclusionRecords();
  g_spatial.gameTimescale = 1.0f;
  g_spatial.envDry = 1.0f;
  g_spatial.envWet = 0.0f;
}

void SND_ShutdownSpatial() {
  SND_InitSpatial();
  // Dropped after the reset; from here the fallbacks apply until the dvars are registered again.
  g_spatial.dvars = SpatialDvars{};
}

// Zero, negative and NaN scales fall back to 1, so the stored scale is positive.
void SND_SetGameTimescale(float scale) { g_spatial.gameTimescale = scale > 0.0f ? scale : 1.0f; }
float SND_GetGameTimescale() { return g_spatial.gameTimescale; }
void SND_SetEnvironmentLevels(float dry, float wet) {
  g_spatial.envDry = dry;
  g_spatial.envWet = wet;
}

// The listener keeps its last position when the hook is not set or reports no view.
void SND_UpdateListenerFromView() {
  const SndClientGameHooks& hooks = SND_GetClientGameHooks();
  if (hooks.listenerView) {
    float origin[3], axis[3][3], velocity[3];
    if (hooks.listenerView(0, origin, axis, velocity)) SND_SetListener(0, 0, origin, axis, velocity);
  }
}

// The order matters: the listener is placed first because doppler and panning measure against it,
// and doppler runs before the voices because SND_UpdateVoice multiplies its factor into the pitch.
void SND_UpdateVoiceFrame(int32_t frameMs, bool paused) {
  SND_UpdateListenerFromView();
  if (!paused) SND_UpdateDoppler(frameMs);
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    SoundVoice* v = voiceAt(slot);
    v->startedThisFrame = 0;
    SND_UpdateVoiceStep(slot, frameMs);
    // Counted down after the voice's step, so the level computed there still sees this frame's
    // protection. It stops at 0: 40 ms with 16 ms frames gives 24, 8, 0. Paused voices count down
    // as well.
    v->protectTime = v->protectTime > frameMs ? v->protectTime - frameMs : 0;
  }
}

// ===========================================================================
// One voice
// ===========================================================================

void SND_GetEntitySoundOrigin(int32_t entity, const float* offset, float* out) {
  // The offset is given in the entity's own axes. With origin (100, 0, 0), a first axis of (0, 1,
  // 0) and offset (10, 0, 0) the result is (100, 10, 0). Without the hook the zero origin and unit
  // axes stand, and the result is the offset itself.
  float origin[3] = {0.0f, 0.0f, 0.0f};
  float axis[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  const SndClientGameHooks& hooks = SND_GetClientGameHooks();
  if (hooks.entityOriginAndAxis) hooks.entityOriginAndAxis(0, entity, origin, axis);
  for (int i = 0; i < 3; ++i)
    out[i] = origin[i] + offset[0] * axis[0][i] + offset[1] * axis[1][i] + offset[2] * axis[2][i];
}

namespace {

// Ends a voice that could not start or that finished: its chain plays on.
void endVoice(int32_t slot) {
  SND_ReleaseSubtitles(slot, 0);
  SND_PlayChainAlias(slot);
}

// A filled stream slot: the stream is taken as ready at once (the stream
// service hands its data to the mixer voice), the mixer voice is set up
// from the sound's description and the subtitles released.
bool startStream(int32_t slot) {
  SoundVoice& v = *voiceAt(slot);
  const SndSoundInfo info = soundInfo(v.alias);
  // A negative result means the mixer voice did not start. The slot is then ended, and false keeps
  // the caller from running a step on it.
  if (SND_StartMixVoice(&v.start, slot, v.start.startOffsetMs) < 0) {
    endVoice(slot);
    return false;
  }
  // The description is all zeros for a sound without loaded data, so one channel and 48000 stand
  // in. Both must be set before the first running step, which uses them for the speaker map and
  // the playback rate.
  v.channelCount = info.channels ? info.channels : 1;
  v.sampleRate = info.rate ? info.rate : 48000;
  v.state = SND_VOICE_PLAYING;
  const SoundFile* f = v.alias->soundFile;
  // A streamed file brings its own length; for other types it is worked out from the frames of the
  // loaded part.
  const int32_t length = f && f->type == SND_FILE_STREAMED ? static_cast<int32_t>(f->streamLengthMs)
                                                           : SND_GetAliasSoundLengthMs(v.alias);
  v.lengthMs = looping(v.alias) ? 0 : length;
  // The start offset is in hundredths of a millisecond: 150000 / 100 adds 1500 ms to the length.
  SND_ReleaseSubtitles(slot, v.startOffsetHundredths / 100 + v.lengthMs);
  return true;
}

// The voice holds its alias's speaker map (copied when the alias changes).
void takeSpeakerMap(int32_t slot) {
  SoundVoice& v = *voiceAt(slot);
  VoiceSpatialState& s = g_spatial.voices[slot];
  // Compares the pointers only, so the map is fetched once per alias and not each frame.
  // resetVoiceState clears mapAlias, which makes a reused slot fetch it again even for the same
  // alias.
  if (s.mapAlias == v.alias) return;
  s.mapAlias = v.alias;
  const SndSpeakerMatrix* matrix =
      SND_GetSpeakerMatrix(v.alias, static_cast<int32_t>(v.channelCount), SND_GetOutputChannelCount());
  SND_SetVoiceSpeakerMap(slot, matrix, SND_GetSpeakerMapRotation(v.alias->speakerMap),
                         (v.alias->flags & SND_FLAG_LFE_OVERRIDE) != 0, v.alias->lfePercentage);
}

// One frame of a voice that has been filled: check for the end, update, publish, then count down
// the start delay. A startDelayLeft of -1 means the delay is over; other values are the
// milliseconds still to wait.
void runningStep(int32_t slot, int32_t frameMs, bool spatialReady) {
  SoundVoice& v = *voiceAt(slot);
  const bool real = !isVirtualSlot(slot);
  if (v.startDelayLeft == -1) {
    // A real voice ends when the mixer says so or when it has no parameters; a virtual one has no
    // mixer voice, so its end comes from the time elapsed.
    const bool ended = real ? !SND_MixVoiceHasParams(slot) || SND_MixVoiceFinished(slot)
                            : SND_GetVoicePlayFraction(slot, false) >= 1.0f;
    if (ended) {
      // A looping voice is stopped without playing its chain. Either call may change the slot, so
      // nothing after this touches the voice.
      if (looping(v.alias))
        SND_StopVoice(slot);
      else
        SND_PlayChainAlias(slot);
      return;
    }
    if (real) SND_UpdateVoiceMeter(slot);
  }
  // Must come before SND_UpdateVoice, whose spatial part blends this map into the gains.
  takeSpeakerMap(slot);
  SND_UpdateVoice(slot, frameMs, spatialReady);
  // Published after the update so that the mixer gets this frame's gains, pitch and filters.
  if (real && spatialReady) SND_UpdateMixVoiceParams(slot, frameMs);
  if (v.startDelayLeft != -1) {
    v.startDelayLeft = v.startDelayLeft > frameMs ? v.startDelayLeft - frameMs : 0;
    // The voice has been fully updated earlier in this step, so its first published copy is
    // complete. A delay of 40 ms with 16 ms frames gives 24, then 8, then 0, and the voice is
    // handed over in the third step; a delay of 0 is over in the first.
    if (v.startDelayLeft == 0) {
      v.startDelayLeft = -1;
      if (real) SND_StartMixVoiceParams(slot);
    }
  }
}

}  // namespace

void SND_UpdateLoadedVoice(int32_t slot, int32_t frameMs) {
  SoundVoice* v = voiceAt(slot);
  if (!v || v->state == SND_VOICE_FREE || v->paused || !v->alias) return;
  // Virtual voices skip the mixer start and only have their state advanced.
  if (!isVirtualSlot(slot) && v->state == SND_VOICE_FILLED && !SND_StartVoiceInMixer(slot)) return;
  // Looks at the state again because starting the voice in the mixer may have changed it.
  if (v->state == SND_VOICE_FREE) return;
  runningStep(slot, frameMs, true);
}

void SND_UpdateStreamVoice(int32_t slot, int32_t frameMs) {
  SoundVoice* v = voiceAt(slot);
  if (!v || v->state == SND_VOICE_FREE || v->paused || !v->alias) return;
  if (v->state == SND_VOICE_FILLED && !startStream(slot)) return;
  runningStep(slot, frameMs, true);
}

void SND_UpdateVoiceStep(int32_t slot, int32_t frameMs) {
  // Virtual slots lie above the stream slots and take the loaded path, which knows how to skip the
  // mixer.
  if (slot >= SND_VOICES_STREAM_FIRST && slot < SND_VOICES_VIRTUAL_FIRST)
    SND_UpdateStreamVoice(slot, frameMs);
  else
    SND_UpdateLoadedVoice(slot, frameMs);
}

// Pitch and volume are settled first because the gains depend on them; the spatial part then
// refreshes origin, falloff and focus, which the occlusion, the low pass and the final level read.
void SND_UpdateVoice(int32_t slot, int32_t frameMs, bool spatial) {
  SoundVoice* v = voiceAt(slot);
  if (!v || !v->alias) return;
  const SpatialDvars& d = g_spatial.dvars;
  SND_UpdateVoiceMuteAmount(slot);
  // The weight sets how far the voice follows the game's timescale: at timescale 0.5 a weight of 1
  // gives 0.5, a weight of 0.5 gives 0.75 and a weight of 0 leaves 1.
  float pitch = g_spatial.gameTimescale * v->timescaleWeight + (1.0f - v->timescaleWeight);
  if (is3DSlot(slot) && boolOf(d.dopplerEnable, true)) pitch *= v->dopplerFactor;
  SND_AdvanceFade(&v->pitchFade, frameMs);
  SND_SetVoicePitch(slot, pitch * v->pitchFade.value);

  SND_AdvanceFade(&v->volumeFade, frameMs);
  const float mute = SND_GetMuteVolumeScale(v);
  // Computed with a fade of 1 for SND_ComputeVoiceLevel, so a voice does not lose level merely
  // because it is fading in or out.
  v->volumeNoFade = SND_VolumeFormula(v->alias, v->slaveAmount, true, mute, 1.0f);
  v->mixVolume = SND_VolumeFormula(v->alias, v->slaveAmount, true, mute, v->volumeFade.value);
  if (boolOf(d.musicDisabled, false)) {
    const DspBus* bus = SND_GetDspBus(v->alias->dspBusIndex);
    // Only the mixed volume is silenced; volumeNoFade and with it the voice's level stay as they
    // are.
    if (bus && !std::strcmp(bus->name, "music")) v->mixVolume = 0.0f;
  }
  // Has to be stored before the gains are computed, since SND_SetVoiceSpeakerLevels multiplies
  // this volume into them.
  SND_SetVoiceMixVolume(slot, v->mixVolume);

  if (spatial) {
    if (is2D(v->alias))
      SND_UpdateVoiceSpeakerGains(slot);
    else
      SND_UpdateVoiceSpatial(slot);
  }
  const bool occluded = !is2D(v->alias) && SND_UpdateOcclusion(slot, frameMs);
  // SND_UpdateOcclusion moves the value itself and returns true while it is above zero, so a value
  // left above zero here belongs to a voice it refused, as when the dvar turns occlusion off.
  SndEntityOcclusion* record = nullptr;
  if (SndOcclusionValue* o = occlusionValueOf(slot, &record); o && !occluded && o->current > 0.0f) {
    // Out of occlusion (or with occlusion turned off) the value fades out.
    if (o->goal != 0.0f) setTarget(o, 0.0f);
    SND_AdvanceOcclusion(slot, frameMs, now());
  }
  if (!isVirtualSlot(slot)) SND_UpdateVoiceFilters(slot, v->alias->dspBusIndex, SND_GetVoiceLowPass(slot));
  // Comes last because it multiplies the falloff, focus and smartpan level written above.
  SND_ComputeVoiceLevel(slot);
}

void SND_GetVoiceDryWet(int32_t slot, float x, bool curve, float* dry, float* wet) {
  const SoundVoice* v = voiceAt(slot);
  *dry = 1.0f;
  *wet = 0.0f;
  // The outputs already hold full dry and no wet, so a caller gets usable levels even without a
  // voice or alias.
  if (!v || !v->alias) return;
  const SoundAlias* a = v->alias;
  *dry = (a->flags & SND_FLAG_FULL_DRY) ? 1.0f : g_spatial.envDry;
  float w = g_spatial.envWet;
  if (a->flags & SND_FLAG_REVERB_OVERRIDE) w *= a->reverbOverride;
  // Capped before the send curve: an environment level of 2 with an override of 3 gives 6, is cut
  // to 4, and a curve value of 0.5 then leaves 2.
  if (w > MAX_WET_LEVEL) w = MAX_WET_LEVEL;
  // The negated test turns a NaN or negative level into zero as well.
  if (!boolOf(g_spatial.dvars.enableReverb, true) || !(w > 0.0f)) w = 0.0f;
  const SndCurve* send = asCurve(a->reverbSendCurve);
  // The default curve is skipped, leaving the send independent of distance.
  if (curve && send && !send->isDefault) w *= SND_EvalCurve(send->knotCount, send->knots, x);
  *wet = w;
}

void SND_UpdateVoiceSpatial(int32_t slot) {
  SoundVoice* v = voiceAt(slot);
  if (!v || !v->alias) return;
  const SoundAlias* a = v->alias;
  // A voice on an entity follows it, so the origin is refreshed before the distance is measured
  // from it. Other voices keep the origin they were given.
  if (hasEntity(*v)) SND_GetEntitySoundOrigin(v->entityNum, v->entityOffset, v->origin);
  const float x = distanceFraction(*v);
  const SndCurve* falloffCurve = a->volumeFalloffCurve;
  // Without a falloff curve the level falls linearly with the distance.
  float falloff = falloffCurve ? SND_EvalCurve(falloffCurve->knotCount, falloffCurve->knots, x) : 1.0f - x;
  const float e = SND_DistanceBlend(v->origin, a->smartpanDistance2d, a->smartpanDistance3d);
  v->smartpanBlend = e;
  // Smartpan fades the distance effect in: at a blend of 0 the falloff is 1 whatever the distance,
  // at 1 it applies in full. A falloff of 0.4 at a blend of 0.5 gives 1 - 0.6 * 0.5 = 0.7. The 3D
  // attenuation below blends the same way.
  v->falloff = 1.0f - (1.0f - falloff) * e;
  v->smartpanLevel = 1.0f - (1.0f - a->smartpanAttenuation3d) * e;
  v->focus = SND_GetFocusScale(v->origin, a->focusPercentage);
  // The panners spread this combined gain over the speakers; the voice's volume is not in it and
  // is multiplied in later.
  const float g = v->smartpanLevel * v->falloff * v->focus;

  const SndListener* l = SND_GetListener();
  float rel[3];
  for (int i = 0; i < 3; ++i) rel[i] = v->origin[i] - l->origin[i];
  const float f = Vec3Dot(rel, l->axis[0]);
  const float left = Vec3Dot(rel, l->axis[1]);
  const float up = Vec3Dot(rel, l->axis[2]);
  // The listener's second axis points left, so it is negated to make angles grow to the right: a
  // sound 10 ahead and 10 to the right gives a theta of PI / 4.
  const float r = -left;
  const float theta = (f == 0.0f && r == 0.0f) ? 0.0f : std::atan2(r, f);
  const bool oldPanning = boolOf(g_spatial.dvars.useOldPanning, false) || (a->flags & SND_FLAG_OLD_PANNING);
  const float dir[3] = {f, left, up};

  // Two sets in a row, one per input channel. The second starts at SND_SPEAKER_COUNT and begins as
  // zeros, so it carries no pan unless a branch below writes it.
  float gains[SND_GAIN_SET_SIZE] = {};
  const bool stereo = v->channelCount >= 2;
  const bool asPair = (a->flags & SND_FLAG_STEREO_AS_PAIR) != 0;
  // Both channels are placed as separate points. The angle panner puts the second half a turn
  // away, while the vector panner mirrors it left to right, so (10, -10, 0) becomes (10, 10, 0).
  if (stereo && (a->flags & SND_FLAG_STEREO_SPLIT)) {
    if (oldPanning) {
      SND_PanByAngle(theta, g, gains);
      SND_PanByAngle(theta + PI, g, gains + SND_SPEAKER_COUNT);
    } else {
      const float mirrored[3] = {f, -left, up};
      SND_PanVector(dir, gains, g);
      SND_PanVector(mirrored, gains + SND_SPEAKER_COUNT, g);
    }
  } else if (stereo && !asPair) {
    // The two channels are set apart around the sound's direction by an angle that depends on the
    // distance. It is in radians, first channel to the left and second to the right.
    const float d = std::sqrt(SND_DistanceSqToListener(v->origin));
    const float s = SND_StereoSpread(static_cast<float>(a->stereo3dAngle), a->stereo3dStart, a->stereo3dEnd, d);
    if (oldPanning) {
      SND_PanByAngle(theta - s, g, gains);
      SND_PanByAngle(theta + s, g, gains + SND_SPEAKER_COUNT);
    } else {
      const float degrees = s * (180.0f / PI);
      // The vector panner works in degrees here. A spread within one degree of 45 takes the
      // dedicated stereo panner, for example 0.7854 radians; others go to the general one.
      if (std::fabs(degrees - 45.0f) <= 1.0f)
        SND_PanVectorStereo(dir, gains, g);
      else
        SND_PanVectorSpread(dir, gains, degrees, g);
    }
  } else if (oldPanning) {
    SND_PanByAngle(theta, g, gains);
  } else {
    SND_PanVector(dir, gains, g);
  }
  SND_ApplyCenterAndLfe(gains, a->lfePercentage, a->centerPercentage);
  if (stereo) SND_ApplyCenterAndLfe(gains + SND_SPEAKER_COUNT, a->lfePercentage, a->centerPercentage);

  // For a pair, the first set carries the 3D pan scaled by the smartpan blend and the speaker map
  // is blended into the second set alone. Otherwise the map is blended over both sets together.
  if (asPair) {
    for (int i = 0; i < SND_SPEAKER_COUNT; ++i) gains[i] *= v->smartpanBlend;
    SND_BlendSpeakerMapGains(slot, v->smartpanBlend, a->speakerMapWeight, gains + SND_SPEAKER_COUNT, SND_SPEAKER_COUNT);
  } else {
    SND_BlendSpeakerMapGains(slot, v->smartpanBlend, a->speakerMapWeight, gains, SND_GAIN_SET_SIZE);
  }

  float dry = 1.0f, wet = 0.0f;
  SND_GetVoiceDryWet(slot, x, true, &dry, &wet);
  // The second set of a pair holds the speaker map part, which plays fully dry and sends nothing
  // to the reverb.
  SND_SetVoiceSpeakerLevels(slot, gains, dry, asPair ? 1.0f : dry, wet, asPair ? 0.0f : wet);
}

void SND_ComputeVoiceLevel(int32_t slot) {
  const SoundVoice* v = voiceAt(slot);
  if (!v) return;
  float level;
  // A finished one-shot voice gets the smallest normal positive float, so it ranks below
  // practically any audible voice. This test comes before the protection, which therefore cannot
  // hold a voice that is done.
  if (v->state == SND_VOICE_PLAYING && !looping(v->alias) && v->startDelayLeft == -1 &&
      (isVirtualSlot(slot) ? SND_GetVoicePlayFraction(slot, false) >= 1.0f : SND_MixVoiceFinished(slot)))
    level = FLT_MIN;
  else if (v->protectTime != 0)
    level = 1.0f;
  else
    level = v->volumeNoFade * v->falloff * v->focus * v->smartpanLevel;
  SND_SetVoiceLevel(slot, level);
}

float SND_GetVoicePlayFraction(int32_t slot, bool wrap) {
  const SoundVoice* v = voiceAt(slot);
  // A free slot counts as fully played.
  if (!v || v->state == SND_VOICE_FREE || !v->alias) return 1.0f;
  const int32_t elapsed = static_cast<int32_t>(now() - v->startTime);
  float fraction;
  if (isVirtualSlot(slot)) {
    if (v->lengthMs <= 0) return 1.0f;
    fraction = static_cast<float>(elapsed) / static_cast<float>(v->lengthMs);
  } else {
    // The mixer reports no position yet: the time since the start stands for
    // the samples played, at the voice's playback rate.
    const SndSoundInfo info = soundInfo(v->alias);
    const double rate = info.rate ? info.rate : v->sampleRate;
    // Works in samples at the sound's own rate. With no start offset, 96000 frames at 48000 and
    // 500 ms elapsed, 24000 / 96000 gives 0.25.
    const double total = static_cast<double>(v->startOffsetHundredths) * rate / 100000.0 + info.frames;
    // A start time still ahead gives 0; a sound without any samples gives 1, which also keeps the
    // division below from a zero total.
    if (!(total > 0.0) || elapsed < 0) return elapsed < 0 ? 0.0f : 1.0f;
    const double played = static_cast<double>(elapsed) * rate / 1000.0;
    fraction = static_cast<float>(played / total);
  }
  // Leaves the position within the current pass: 2.25 becomes 0.25, and exactly 1 becomes 0.
  if (wrap && fraction >= 1.0f) fraction -= std::floor(fraction);
  return fraction < 0.0f ? 0.0f : fraction;
}

float SND_GetVoiceLowPass(int32_t slot) {
  const SoundVoice* v = voiceAt(slot);
  if (!v || !v->alias || is2D(v->alias)) return -1.0f;
  const SndCurve* curve = asCurve(v->alias->lpfCurve);
  // The knot count is checked before evaluation so that the curve is not read outside its knots.
  // -1 stands for no low pass.
  if (!curve || curve->knotCount < 1 || curve->knotCount > SND_CURVE_MAX_KNOTS) return -1.0f;
  const float value = SND_EvalCurve(curve->knotCount, curve->knots, distanceFraction(*v));
  // The floor of 1 keeps a real cutoff apart from the -1 that means none.
  return value > 1.0f ? value : 1.0f;
}

void SND_SetVoicePitch(int32_t slot, float pitch) {
  const SoundVoice* v = voiceAt(slot);
  if (!v) return;
  VoiceSpatialState& s = g_spatial.voices[slot];
  // Adding 0.5 before the floor rounds to the nearest whole rate: 44100 * 0.33 = 14553 stays 14553
  // even if the product lands a little below it.
  s.playbackRate = static_cast<int32_t>(std::floor(static_cast<float>(v->sampleRate) * pitch + 0.5f));
  // A virtual voice has no mixer voice, so only its playback rate is kept.
  if (!isVirtualSlot(slot)) s.params.pitch = pitch;
}

int32_t SND_GetVoicePlaybackRate(int32_t slot) {
  return slot >= 0 && slot < SND_VOICE_COUNT ? g_spatial.voices[slot].playbackRate : 0;
}

void SND_SetVoiceMixVolume(int32_t slot, float volume) {
  if (slot >= 0 && slot < SND_VOICE_COUNT) g_spatial.voices[slot].mixVolume = volume;
}

void SND_SetVoiceSpeakerLevels(int32_t slot, const float* gains, float dry0, float dry1, float wet0, float wet1) {
  const SoundVoice* v = voiceAt(slot);
  if (!v || isVirtualSlot(slot) || v->channelCount == 0) return;
  VoiceSpatialState& s = g_spatial.voices[slot];
  SndMixVoiceParams& p = s.params;
  // Everything is cleared first, so the second channel's gains of a mono voice are silent and not
  // left over from an earlier frame.
  for (int i = 0; i < SND_MIX_VOICE_GAINS; ++i) p.dryGains[i] = p.sendGains[i] = 0.0f;
  const float volume = s.mixVolume;
  const int32_t outputs = SND_GetOutputChannelCount();
  // Only the first two channels get gains; further ones are not given any.
  const int32_t inputs = v->channelCount >= 2 ? 2 : 1;
  for (int32_t in = 0; in < inputs; ++in) {
    const float* g = gains + SND_SPEAKER_COUNT * in;
    const float dry = in == 0 ? dry0 : dry1;
    const float wet = in == 0 ? wet0 : wet1;
    float* out = p.dryGains + SND_SPEAKER_COUNT * in;
    // Folds the speakers down to two outputs, with centre and surround at 0.707. A front left of
    // 0.5 and a centre of 0.5 give 0.8535; at volume 0.5 and full dry the left output is about
    // 0.427. Sums can exceed 1, hence the clamp.
    if (outputs == 2) {
      const float l = g[SND_SPEAKER_FRONT_LEFT] + 0.707f * (g[SND_SPEAKER_CENTER] + g[SND_SPEAKER_SURROUND_LEFT]);
      const float r = g[SND_SPEAKER_FRONT_RIGHT] + 0.707f * (g[SND_SPEAKER_CENTER] + g[SND_SPEAKER_SURROUND_RIGHT]);
      out[0] = clampf(l * volume * dry, 0.0f, 1.0f);
      out[1] = clampf(r * volume * dry, 0.0f, 1.0f);
    } else if (outputs == 6) {
      for (int i = 0; i < SND_SPEAKER_COUNT; ++i) out[i] = g[i] * volume * dry;
    }
    // The reverb sends keep the full speaker layout whatever the number of outputs, and use the
    // wet level in place of the dry one.
    for (int i = 0; i < SND_SPEAKER_COUNT; ++i) p.sendGains[SND_SPEAKER_COUNT * in + i] = g[i] * volume * wet;
  }
}

void SND_SetVoiceFilterParams(int32_t slot, const float* values) {
  if (slot < 0 || slot >= SND_VOICE_COUNT || !values) return;
  SndMixVoiceParams& p = g_spatial.voices[slot].params;
  // Expects at least 23 floats: five per band (type, gain, frequency, q, enabled), then two stage
  // weights at 20 and 21 and the cutoff at 22. The fixed indices rely on the bands ending at 20,
  // that is on four bands.
  for (int32_t b = 0; b < SND_EQ_BANDS; ++b) {
    const float* v = values + 5 * b;
    // A negative type becomes 0, because converting a negative float to an unsigned integer is
    // undefined.
    p.eq.bands[b].type = v[0] >= 0.0f ? static_cast<uint32_t>(v[0]) : 0u;
    p.eq.bands[b].gain = v[1];
    p.eq.bands[b].frequency = v[2];
    p.eq.bands[b].q = v[3];
    p.eq.bands[b].enabled = v[4] != 0.0f ? 1 : 0;
  }
  p.eq.stageWeight[0] = values[20];
  p.eq.stageWeight[1] = values[21];
  p.eq.lowpassCutoff = values[22];
  p.generation = now();
}

void SND_SetVoiceOrigin(int32_t slot, const float* point) {
  SoundVoice* v = voiceAt(slot);
  if (!v || !point) return;
  // On a voice with an entity this holds until the next spatial update, which computes the origin
  // from the entity again.
  for (int i = 0; i < 3; ++i) v->origin[i] = point[i];
}

void SND_GetVoiceSaveInfo(int32_t slot, SndVoiceSaveInfo* out) {
  *out = SndVoiceSaveInfo{};
  // Set before the voice is looked up, so an empty result also says that no music slot applies.
  out->musicSlot = -1;
  const SoundVoice* v = voiceAt(slot);
  if (!v) return;
  // Wrapped, so a voice that has looped saves its place within the current pass.
  out->playFraction = SND_GetVoicePlayFraction(slot, true);
  const float scale = g_spatial.gameTimescale * v->timescaleWeight + 1.0f - v->timescaleWeight;
  const float rate = static_cast<float>(g_spatial.voices[slot].playbackRate);
  // The game's timescale is divided out, since the rate already contains it: 24000 at a scale of
  // 0.5 is saved as 48000. Doppler and pitch fade stay in the saved rate.
  out->playbackRate = scale > 0.0f ? static_cast<int32_t>(std::floor(rate / scale + 0.5f)) : static_cast<int32_t>(rate);
  out->baseVolume = v->baseVolume;
  const float premix = SND_GetPremixVolume();
  // The premix volume is divided out here and multiplied back in by SND_SetVoiceMixVolumeFromSave,
  // so a save follows the premix in force at load. 0.4 at a premix of 0.8 is saved as 0.5. With a
  // premix of 0 there is nothing to divide by and the fade's value is saved.
  out->volume = premix != 0.0f ? g_spatial.voices[slot].mixVolume / premix : v->volumeFade.value;
  for (int i = 0; i < 3; ++i) out->origin[i] = v->origin[i];
}

void SND_SetVoiceMixVolumeFromSave(int32_t slot, const SndVoiceSaveInfo* saved) {
  if (slot < 0 || slot >= SND_VOICE_COUNT || !saved) return;
  SND_SetVoiceMixVolume(slot, SND_GetPremixVolume() * saved->volume);
}

int32_t SND_GetAliasSoundLengthMs(const SoundAlias* alias) {
  const SndSoundInfo info = soundInfo(alias);
  if (info.rate == 0) return 0;
  // The product needs 64 bits: in 32 it would overflow above 4294967 frames, about 89 seconds at
  // 48000. 96000 frames at 48000 give 2000 ms.
  return static_cast<int32_t>(static_cast<uint64_t>(info.frames) * 1000u / info.rate);
}

int32_t SND_GetVoiceSoundLengthMs(int32_t slot) {
  const SoundVoice* v = voiceAt(slot);
  return v ? SND_GetAliasSoundLengthMs(v->alias) : 0;
}

// ===========================================================================
// Doppler
// ===========================================================================

void SND_ResetDoppler() {
  DopplerState& d = g_spatial.doppler;
  // Makes the next SND_UpdateDoppler only note the listener's position, so a jump across the reset
  // is not heard as movement.
  d.initialised = 0;
  for (float& x : d.listener) x = 0.0f;
  d.audition.store(nullptr);
  for (int32_t slot = SND_VOICES_3D_FIRST; slot < SND_VOICES_3D_FIRST + SND_VOICES_3D_COUNT; ++slot) {
    SoundVoice* v = voiceAt(slot);
    for (float& x : v->dopplerPosition) x = 0.0f;
    v->dopplerFactor = 1.0f;
  }
}

// Only the pointer is stored and SND_UpdateDoppler reads through it each frame, so the preset must
// outlive its use or be replaced with null first.
void SND_SetDopplerPreset(const DopplerPreset* preset) { g_spatial.doppler.audition.store(preset); }
const DopplerPreset* SND_GetDopplerPreset() { return g_spatial.doppler.audition.load(); }

void SND_UpdateDoppler(int32_t frameMs) {
  if (frameMs == 0) return;
  DopplerState& ds = g_spatial.doppler;
  const SndListener* l = SND_GetListener();
  // There is no earlier listener position on the first frame. Going on would measure a movement
  // from the zero point and bend the pitch.
  if (ds.initialised == 0) {
    for (int i = 0; i < 3; ++i) ds.listener[i] = l->origin[i];
    ds.initialised = static_cast<uint32_t>(frameMs);
    return;
  }
  const SpatialDvars& dv = g_spatial.dvars;
  const bool enabled = boolOf(dv.dopplerEnable, true);
  const bool auditionOn = boolOf(dv.dopplerAudition, false);
  const DopplerPreset* audition = ds.audition.load();
  DopplerPreset global{nullptr, floatOf(dv.dopplerSpeed, 900.0f), floatOf(dv.dopplerVelocityScale, 0.1f),
                       floatOf(dv.dopplerPitchMin, 0.1f), floatOf(dv.dopplerPitchMax, 4.0f),
                       floatOf(dv.dopplerSmoothing, 6.0f), {}};
  // With the audition dvar on, the dvar values apply to every doppler voice. With it off, an
  // alias's own preset comes first and the preset set here serves aliases that have none.
  if (audition && !auditionOn) global = *audition;
  const float seconds = static_cast<float>(frameMs) / 1000.0f;
  float L[3];
  for (int i = 0; i < 3; ++i) L[i] = l->origin[i] - ds.listener[i];
  for (int32_t slot = SND_VOICES_3D_FIRST; slot < SND_VOICES_3D_FIRST + SND_VOICES_3D_COUNT; ++slot) {
    SoundVoice& v = *voiceAt(slot);
    const SoundAlias* a = v.alias;
    if (!enabled || v.state == SND_VOICE_FREE || !a || !a->dopplerEnabled ||
        (!a->dopplerPreset && !audition && !auditionOn)) {
      v.dopplerFactor = 1.0f;
      continue;
    }
    const DopplerPreset& values = a->dopplerPreset && !auditionOn ? *a->dopplerPreset : global;
    // The distance sound travels in this frame: 900 units a second over 16 ms is 14.4. Movements
    // are compared with it directly, so no velocities are needed.
    const float c = values.speedOfSound * seconds;
    float p[3];
    // The entity's position is asked for anew, because v.origin is not refreshed until the voice's
    // own step later in the frame.
    if (hasEntity(v))
      SND_GetEntitySoundOrigin(v.entityNum, v.entityOffset, p);
    else
      for (int i = 0; i < 3; ++i) p[i] = v.origin[i];
    float u[3];
    for (int i = 0; i < 3; ++i) u[i] = p[i] - l->origin[i];
    const float dist = std::sqrt(Vec3Dot(u, u));
    // The direction is undefined this close to the listener, so the pitch is neutral. The position
    // is still noted, so the next frame measures one frame's movement.
    if (dist <= 0.001f) {
      v.dopplerFactor = 1.0f;
      for (int i = 0; i < 3; ++i) v.dopplerPosition[i] = p[i];
      continue;
    }
    for (float& x : u) x /= dist;
    float S[3];
    for (int i = 0; i < 3; ++i) S[i] = p[i] - v.dopplerPosition[i];
    // Both terms are held between 0.1 and four times the sound's travel, which keeps the divisor
    // positive and limits the effect of a teleport.
    const float hi = 4.0f * c > 0.1f ? 4.0f * c : 0.1f;
    const float la = clampf(Vec3Dot(u, L) * values.playerVelocityScale + c, 0.1f, hi);
    const float sb = clampf(Vec3Dot(u, S) + c, 0.1f, hi);
    // Above 1 when the listener and sound close in, below 1 when they part. With a travel of 14.4
    // and a sound moving 1.44 away from a still listener, 14.4 / 15.84 is about 0.91.
    float ratio = la / sb;
    // Lowered pitches are stretched so that the range down to pitchMin mirrors the range up to
    // pitchMax. With limits 0.1 and 4, a ratio of 0.7 gives t = 0.1 and a new ratio of 0.01 + 0.9
    // = 0.91.
    if (ratio < 1.0f && values.pitchMax > 1.0f) {
      const float t = (1.0f - ratio) / (values.pitchMax - 1.0f);
      ratio = t * values.pitchMin + (1.0f - t);
    }
    ratio = clampf(ratio, values.pitchMin, values.pitchMax);
    // A running average that hides jumps between frames: with a smoothing of 6, a factor of 1 and
    // a ratio of 0.93 give 6.93 / 7 = 0.99.
    v.dopplerFactor = (values.smoothing * v.dopplerFactor + ratio) / (values.smoothing + 1.0f);
    for (int i = 0; i < 3; ++i) v.dopplerPosition[i] = p[i];
  }
  for (int i = 0; i < 3; ++i) ds.listener[i] = l->origin[i];
}

// ===========================================================================
// Occlusion
// ===========================================================================

void SND_ClearOcclusionRecords() {
  OcclusionCache& c = g_spatial.occlusion;
  for (int32_t i = 0; i < SND_OCCLUSION_RECORDS; ++i) {
    c.records[i] = SndEntityOcclusion{};
    // -1 marks a record as unused. The index entries may then all point at record 0, since its
    // entity number will not match.
    c.records[i].entity = -1;
    c.lastUse[i] = 0;
  }
  for (uint8_t& i : c.index) i = 0;
}

// Finds or creates the entity's record and marks it as used. The pointer holds until another
// entity takes the record over, so it should be fetched again and not kept.
SndEntityOcclusion* SND_GetOcclusionRecord(int32_t entity) {
  if (entity < 0) return nullptr;
  OcclusionCache& c = g_spatial.occlusion;
  const int32_t t = static_cast<int32_t>(now());
  // Entities 6 and 1030 share index entry 6. When the entry points at the other one, the search
  // below finds the right record, and the entry is then moved to it.
  uint8_t& slot = c.index[static_cast<uint32_t>(entity) & 1023u];
  int32_t found = c.records[slot].entity == entity ? slot : -1;
  for (int32_t i = 0; found < 0 && i < SND_OCCLUSION_RECORDS; ++i)
    if (c.records[i].entity == entity) found = i;
  if (found < 0) {
    // The record used least recently (the first on ties) is taken over.
    found = 0;
    // Compares ages relative to now: at time 1000, a record last used at 400 gives -600 and is
    // older than one used at 900, which gives -100.
    for (int32_t i = 1; i < SND_OCCLUSION_RECORDS; ++i)
      if (c.lastUse[i] - t < c.lastUse[found] - t) found = i;
    c.records[found] = SndEntityOcclusion{};
    c.records[found].entity = entity;
  }
  slot = static_cast<uint8_t>(found);
  c.lastUse[found] = t;
  return &c.records[found];
}

// Reads without creating a record or marking it as used, so asking for a value cannot push out
// another entity's record. An entity without a record is not occluded.
float SND_GetVoiceOcclusion(int32_t slot) {
  const SoundVoice* v = voiceAt(slot);
  if (!v || !v->alias || !hasEntity(*v) || is2D(v->alias)) return 0.0f;
  if (v->entityNum == WORLD_ENTITY) return v->occlusion.value;
  const OcclusionCache& c = g_spatial.occlusion;
  const uint8_t i = c.index[static_cast<uint32_t>(v->entityNum) & 1023u];
  if (c.records[i].entity == v->entityNum) return c.records[i].value.current;
  for (const SndEntityOcclusion& r : c.records)
    if (r.entity == v->entityNum) return r.value.current;
  return 0.0f;
}

bool SND_IsVoiceOccluded(int32_t slot) { return SND_GetVoiceOcclusion(slot) > 0.0f; }

void SND_SetOcclusionTarget(int32_t slot, float target) {
  SndEntityOcclusion* record = nullptr;
  if (SndOcclusionValue* o = occlusionValueOf(slot, &record)) setTarget(o, target);
}

// A trace knows only blocked or clear; the steps in between come from the fade that setTarget
// starts.
void SND_SetOcclusionFromTrace(int32_t slot, bool occluded) { SND_SetOcclusionTarget(slot, occluded ? 1.0f : 0.0f); }

void SND_SnapOcclusion(int32_t slot) {
  SndEntityOcclusion* record = nullptr;
  if (SndOcclusionValue* o = occlusionValueOf(slot, &record)) {
    o->current = o->goal;
    o->rate = 0.0f;
  }
}

void SND_AdvanceOcclusion(int32_t slot, int32_t ms, uint32_t time) {
  SndEntityOcclusion* record = nullptr;
  SndOcclusionValue* o = occlusionValueOf(slot, &record);
  if (!o) return;
  // The time stamp lives beside the value it guards: in the shared record, or with the voice for
  // the world entity.
  int32_t& last = record ? record->lastUpdate : g_spatial.voices[slot].occlusionLastUpdate;
  // Once per frame per entity: the voices sharing a record move it once.
  if (last == static_cast<int32_t>(time)) return;
  last = static_cast<int32_t>(time);
  advance(o, ms);
}

bool SND_TraceOcclusion(int32_t slot) {
  const SoundVoice* v = voiceAt(slot);
  if (!v || !v->alias) return false;
  const SndClientGameHooks& hooks = SND_GetClientGameHooks();
  const int32_t entity = v->entityNum;
  if (entity < POSITION_ENTITY_FIRST && entity != WORLD_ENTITY) {
    // Only the entity kinds the client game marks as blocking their sound.
    const int32_t type = hooks.entityType ? hooks.entityType(0, entity) : -1;
    const bool occludes = (type >= 0 && type <= 6) || type == 8 || type == 9 || type == 13 || type >= 16;
    if (!occludes) return false;
  }
  float end[3];
  if (hasEntity(*v))
    SND_GetEntitySoundOrigin(entity, v->entityOffset, end);
  else
    for (int i = 0; i < 3; ++i) end[i] = v->origin[i];
  end[2] += OCCLUSION_RAISE;
  float start[3];
  // With no point to trace from, the sound counts as clear.
  if (!hooks.occlusionStart || !hooks.occlusionStart(0, start)) return false;
  uint32_t mask = SND_GetBusOcclusionMask(v->alias->dspBusIndex);
  if (mask == 0) mask = 1;
  // A mask of 0x810 becomes 0x10 with the second kind of trace. A bare 0x800 would leave nothing
  // to test against and is replaced by 1.
  const bool pointTrace = (mask & OCCLUSION_SECOND_TRACE_KIND) != 0;
  if (pointTrace) {
    mask &= ~OCCLUSION_SECOND_TRACE_KIND;
    if (mask == 0) mask = 1;
  }
  return hooks.occlusionBlocked && hooks.occlusionBlocked(0, start, end, entity, mask, pointTrace);
}

bool SND_UpdateOcclusion(int32_t slot, int32_t frameMs) {
  const SoundVoice* v = voiceAt(slot);
  if (!boolOf(g_spatial.dvars.occlusionEnabled, true) || !v || !v->alias || is2D(v->alias) || !hasEntity(*v))
    return false;
  SndEntityOcclusion* record = nullptr;
  SndOcclusionValue* o = occlusionValueOf(slot, &record);
  if (!o) return false;
  const uint32_t t = now();
  VoiceSpatialState& s = g_spatial.voices[slot];
  // Trace time and first-trace flag belong to the record where there is one, so voices on the same
  // entity share one trace per delay. World voices keep their own.
  int32_t& nextTrace = record ? record->nextTrace : reinterpret_cast<int32_t&>(voiceAt(slot)->occlusionTime);
  uint8_t& traced = record ? record->traced : s.occlusionTraced;
  // The signed difference keeps working when the clock wraps. With the next trace at 1100, time
  // 1000 gives -100 and the value is only advanced.
  if (!traced || static_cast<int32_t>(t - static_cast<uint32_t>(nextTrace)) >= 0) {
    SND_SetOcclusionFromTrace(slot, SND_TraceOcclusion(slot));
    // The first result applies at once, so a voice that starts behind an obstacle does not begin
    // clear and then fade.
    if (!traced) SND_SnapOcclusion(slot);
    traced = 1;
    nextTrace = static_cast<int32_t>(t + static_cast<uint32_t>(intOf(g_spatial.dvars.occlusionDelay, 150)));
  } else {
    SND_AdvanceOcclusion(slot, frameMs, t);
  }
  return o->current > 0.0f;
}

// ===========================================================================
// The hand-over to the mixer voice
// ===========================================================================

const SndMixVoiceParams* SND_GetVoiceMixParams(int32_t slot) {
  // Points at the working copy, which later update steps go on changing; the mix side takes its
  // copies through SND_TakeMixVoiceParams.
  return slot >= 0 && slot < SND_VOICE_COUNT ? &g_spatial.voices[slot].params : nullptr;
}

void SND_StartMixVoiceParams(int32_t slot) {
  if (slot < 0 || slot >= SND_REAL_VOICE_COUNT) return;
  // Must be set before later frames run, since SND_UpdateMixVoiceParams publishes nothing without
  // it.
  g_spatial.voices[slot].hasParams = true;
  publish(slot);
}

void SND_UpdateMixVoiceParams(int32_t slot, int32_t) {
  if (slot < 0 || slot >= SND_REAL_VOICE_COUNT || !g_spatial.voices[slot].hasParams) return;
  publish(slot);
}

void SND_SetMixVoicePaused(int32_t slot, bool paused) {
  if (slot < 0 || slot >= SND_REAL_VOICE_COUNT) return;
  // Stored even when the voice has not been handed over yet, so that the first published copy
  // carries the pause.
  g_spatial.voices[slot].params.paused = paused ? 1u : 0u;
  if (g_spatial.voices[slot].hasParams) publish(slot);
}

bool SND_MixVoiceHasParams(int32_t slot) {
  return slot >= 0 && slot < SND_REAL_VOICE_COUNT && g_spatial.voices[slot].hasParams;
}

bool SND_MixVoiceFinished(int32_t slot) { return SND_IsMixVoiceFinished(slot); }

void SND_UpdateVoiceMeter(int32_t slot) {
  // The mixer's envelope follower reports no level yet: the meter decays.
  SoundVoice* v = voiceAt(slot);
  if (!v) return;
  // The peak follows a louder level at once and otherwise loses 5% per call: 1.0, 0.95, 0.9025.
  v->meterPeak = v->meterLevel > v->meterPeak ? v->meterLevel : v->meterPeak * 0.95f;
}

bool SND_TakeMixVoiceParams(int32_t slot, SndMixVoiceParams* out) {
  if (slot < 0 || slot >= SND_VOICE_COUNT || !out) return false;
  PublishedParams& p = g_spatial.published[slot];
  // Without this check the exchange would bring back a buffer already taken, with older
  // parameters. On false, out is left untouched.
  if (!(p.middle.load(std::memory_order_acquire) & NEW_COPY)) return false;
  // Hands back the old front buffer without NEW_COPY, so a second call returns false until the
  // next publish. With middle 4 and front 2, the middle becomes 2 and the front 0.
  p.front = p.middle.exchange(p.front, std::memory_order_acq_rel) & 3u;
  *out = p.copies[p.front];
  return true;
}

uint32_t SND_GetMixVoicePublishCount(int32_t slot) {
  return slot >= 0 && slot < SND_VOICE_COUNT ? g_spatial.published[slot].published.load(std::memory_order_relaxed) : 0;
}

void SND_OnVoiceStopped(int32_t slot) {
  if (slot >= 0 && slot < SND_VOICE_COUNT) {
    // Read before the reset clears it. A voice the mixer knew about then gets one last copy with
    // zero gains; for others there is nothing to silence.
    const bool had = g_spatial.voices[slot].hasParams;
    resetVoiceState(slot);
    if (had) publish(slot);
  }
}
