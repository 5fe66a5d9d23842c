// Virtual voices.
//
// A voice moves between the real and the virtual range with its play
// handle, so the game's stops and queries by handle keep finding it, and
// with its subtitle queue, so its notices are released exactly once.
#include "sound/frontend/snd_virtual.h"

#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_voice.h"

namespace {

// Saved with save games and refused from the console while the permit is
// off, like the other voice settings.
constexpr uint32_t VIRTUAL_DVAR_FLAGS = DVAR_SAVEGAME | DVAR_NO_CONFIG;
constexpr int32_t INT_MAX_VALUE = 0x7FFFFFFF;

// The dvar pointers are null until SND_RegisterVirtualVoiceDvars has run. Until then the readers
// below return the fallback their caller passes, which equals the registered default, so a change
// of default has to be made in both places.
struct VirtualState {
  dvar* minPri;
  dvar* minDur;
  dvar* reviveVoices;
  dvar* waitToRevive;
  dvar* minTimeLeftToRevive;
  uint32_t startStamp[SND_VOICE_COUNT];
};
VirtualState g_virtual;

int32_t intOf(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }
float floatOf(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool boolOf(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }

// An alias whose load type is 0 counts as loaded too. Streamed and primed aliases fail here, so
// they never get a virtual slot.
bool loadsWhole(const SoundAlias* a) {
  const uint32_t t = SND_GetLoadType(a->flags);
  return t == 0 || t == SND_LOAD_TYPE_LOADED;
}
bool looping(const SoundAlias* a) { return (a->flags & SND_FLAG_LOOPING) != 0; }

// Whether a sound of that alias with `fraction` played may live on silently.
bool worthKeeping(const SoundAlias* a, float fraction, int32_t lengthMs) {
  if (!a || !loadsWhole(a) || looping(a)) return false;
  if (static_cast<int32_t>(a->priority) < intOf(g_virtual.minPri, 0)) return false;
  // The setting is in seconds and the comparison in milliseconds. With the default 0.5 a 2000 ms
  // sound that is 70% through has about 600 ms left and is kept, while at 80% it has about 400 ms
  // left and is refused.
  const int32_t minMs = static_cast<int32_t>(floatOf(g_virtual.minDur, 0.5f) * 1000.0f);
  return (1.0f - fraction) * static_cast<float>(lengthMs) > static_cast<float>(minMs);
}

// Volume and pitch are copied as they stand, because they were already rolled and scaled when the
// voice first started; the request's volumeScale and pitchScale are not applied again. The level
// fields (mixVolume, falloff, focus and so on) stay zero here, since SND_StartVoice works them
// out.
SndStartParams paramsFromRequest(const SndPlayRequest& r) {
  SndStartParams p{};
  p.alias = r.alias;
  p.alias2 = r.alias2 ? r.alias2 : r.alias;
  p.lerp = r.lerp;
  p.entityNum = r.entityNum;
  for (int i = 0; i < 3; ++i) p.origin[i] = r.origin[i];
  p.volume = r.volume;
  p.pitch = r.pitch;
  p.baseVolume = r.baseVolume;
  p.basePitch = r.basePitch;
  p.startOffsetMs = 0;
  p.startFraction = r.startFraction;
  p.startDelay = r.startDelay;
  p.timescaleWeight = r.timescaleWeight;
  p.saveFlags = r.saveFlags;
  p.masterPriority = r.masterPriority;
  p.slaveAmount = r.slaveAmount;
  p.saveByte = r.saveByte;
  return p;
}

// What a voice hands on when it changes range.
struct Carried {
  SndFade volumeFade;
  float mixVolume;
  SndFade pitchFade;
  float entityOffset[3];
  uint32_t handle;
  int32_t secondaryHandle;
  SndSubtitleEntry queue[SND_SUBTITLE_QUEUE_SIZE];
  int32_t queueCount;
};

// Takes a copy, so the result stays good when the source slot is stopped or refilled. The queue
// count is forced into 0..SND_SUBTITLE_QUEUE_SIZE, and the whole array is copied whatever the
// count.
Carried takeFrom(SoundVoice& v) {
  Carried c{};
  c.volumeFade = v.volumeFade;
  c.mixVolume = v.mixVolume;
  c.pitchFade = v.pitchFade;
  for (int i = 0; i < 3; ++i) c.entityOffset[i] = v.entityOffset[i];
  c.handle = v.handle;
  c.secondaryHandle = v.secondaryHandle;
  c.queueCount = v.subtitleCount < SND_SUBTITLE_QUEUE_SIZE ? v.subtitleCount : SND_SUBTITLE_QUEUE_SIZE;
  if (c.queueCount < 0) c.queueCount = 0;
  std::memcpy(c.queue, v.subtitleQueue, sizeof(c.queue));
  return c;
}

void giveTo(SoundVoice& v, const Carried& c) {
  v.volumeFade = c.volumeFade;
  v.mixVolume = c.mixVolume;
  v.pitchFade = c.pitchFade;
  for (int i = 0; i < 3; ++i) v.entityOffset[i] = c.entityOffset[i];
  // This replaces the fresh handle that SND_StartVoice gave the target slot. Until the source slot
  // is stopped, both slots answer to the same handle.
  v.handle = c.handle;
  v.secondaryHandle = c.secondaryHandle;
  std::memcpy(v.subtitleQueue, c.queue, sizeof(c.queue));
  v.subtitleCount = c.queueCount;
}

// The voice's clock set so that it reports `fraction` of lengthMs played.
void setPosition(SoundVoice& v, float fraction, int32_t lengthMs) {
  // For 0.25 of 4000 ms, played is 1000 and the start time lies 1000 ms back, so a virtual voice
  // ends 3000 ms from now. Should played exceed the sound time, the unsigned start time wraps and
  // later differences still come out right.
  const uint32_t played = static_cast<uint32_t>(fraction * static_cast<float>(lengthMs));
  v.startTime = SND_GetSoundTime() - played;
}

}  // namespace

void SND_RegisterVirtualVoiceDvars() {
  VirtualState& s = g_virtual;
  s.minPri = Dvar_RegisterInt("snd_virtualMinPri", 0, 0, INT_MAX_VALUE, VIRTUAL_DVAR_FLAGS);
  s.minDur = Dvar_RegisterFloat("snd_virtualMinDur", 0.5f, 0.0f, 3.40282347e38f, VIRTUAL_DVAR_FLAGS);
  s.reviveVoices = Dvar_RegisterBool("snd_virtualReviveVoices", true, VIRTUAL_DVAR_FLAGS);
  s.waitToRevive = Dvar_RegisterInt("snd_virtualWaitToReviveTime", 60, 0, INT_MAX_VALUE, VIRTUAL_DVAR_FLAGS);
  s.minTimeLeftToRevive = Dvar_RegisterInt("snd_virtualMinTimeLeftToRevive", 100, 0, INT_MAX_VALUE, VIRTUAL_DVAR_FLAGS);
}

void SND_StampVoiceStart(int32_t slot) {
  if (slot >= 0 && slot < SND_VOICE_COUNT) g_virtual.startStamp[slot] = SND_GetSoundTime();
}

uint32_t SND_GetVoiceStartStamp(int32_t slot) {
  return slot >= 0 && slot < SND_VOICE_COUNT ? g_virtual.startStamp[slot] : 0;
}

bool SND_MayStartVirtual(const SndPlayRequest* request) {
  if (!request || !request->alias) return false;
  return worthKeeping(request->alias, request->startFraction, SND_GetAliasSoundLengthMs(request->alias));
}

bool SND_MayVirtualizeVoice(int32_t slot) {
  // Streamed voices (64..77) and the virtual ones themselves never move.
  if (slot < 0 || slot >= SND_VOICES_STREAM_FIRST) return false;
  const SoundVoice* v = SND_GetVoice(slot);
  if (!v || v->state == SND_VOICE_FREE || !v->alias || SND_IsShuttingDown()) return false;
  const float fraction = SND_GetVoicePlayFraction(slot, false);
  // Written as a negated comparison so that a fraction that is not a number is refused along with
  // finished sounds.
  if (!(fraction < 1.0f)) return false;
  return worthKeeping(v->alias, fraction, SND_GetVoiceSoundLengthMs(slot));
}

void SND_BuildPlayRequestFromVoice(SndPlayRequest* out, int32_t slot) {
  if (!out) return;
  *out = SndPlayRequest{};
  const SoundVoice* v = SND_GetVoice(slot);
  if (!v || !v->alias) return;
  out->alias = v->alias;
  out->alias2 = v->alias2 ? v->alias2 : v->alias;
  out->lerp = v->lerp;
  out->volumeScale = 1.0f;
  out->pitchScale = 1.0f;
  out->entityNum = v->entityNum;
  for (int i = 0; i < 3; ++i) out->origin[i] = v->origin[i];
  out->timescaleScale = 1.0f;
  out->fromVoice = 1;
  // The volume and pitch come from the start parameters, not from the running fades. Callers that
  // move a voice carry the fades separately and put them over the new slot afterwards.
  out->volume = v->start.volume;
  out->pitch = v->start.pitch;
  out->baseVolume = v->baseVolume;
  out->basePitch = v->basePitch;
  out->startDelay = v->startDelayLeft > 0 ? v->startDelayLeft : 0;
  out->timescaleWeight = v->timescaleWeight;
  out->masterPriority = v->masterPriority;
  out->slaveAmount = v->slaveAmount;
  out->startFraction = SND_GetVoicePlayFraction(slot, false);
}

// Copies a real voice into the virtual range and leaves the source slot in use for the caller to
// stop. When no virtual slot can be had it returns with the source untouched, queue included, so
// the caller's stop then ends the sound in the ordinary way.
void SND_VirtualizeVoice(int32_t slot) {
  SoundVoice* source = SND_GetVoice(slot);
  if (!source || source->state == SND_VOICE_FREE || !source->alias) return;
  SndPlayRequest r;
  SND_BuildPlayRequestFromVoice(&r, slot);
  SndStartParams p = paramsFromRequest(r);
  int32_t target = -1;
  SND_StartVoice(&p, &target, true);
  SoundVoice* v = SND_GetVoice(target);
  if (!v || v->state == SND_VOICE_FREE) return;
  // A virtual voice never passes through the mixer start that fills in these two fields, so they
  // are copied over.
  v->channelCount = source->channelCount;
  v->sampleRate = source->sampleRate;
  SND_StampVoiceStart(target);
  const int32_t length = SND_GetVoiceSoundLengthMs(slot);
  giveTo(*v, takeFrom(*source));
  // Length and position are set after the start, because SND_StartVoice has filled them in as for
  // a sound that begins now.
  v->lengthMs = length;
  setPosition(*v, r.startFraction, length);
  // The caller frees the source slot: nothing of its queue is released
  // twice.
  source->subtitleCount = 0;
}

void SND_ReviveVirtualVoices() {
  if (!boolOf(g_virtual.reviveVoices, true)) return;
  const uint32_t now = SND_GetSoundTime();
  const int32_t wait = intOf(g_virtual.waitToRevive, 60);
  const int32_t minLeft = intOf(g_virtual.minTimeLeftToRevive, 100);
  bool revived = false;
  for (int32_t slot = SND_VOICES_VIRTUAL_FIRST; slot < SND_VOICE_COUNT; ++slot) {
    SoundVoice* v = SND_GetVoice(slot);
    if (v->state == SND_VOICE_FREE || !v->alias || v->paused) continue;
    // The unsigned difference read as signed survives a wrap of the sound clock. With a wait of
    // 60, a voice stamped at 1000 is passed over at 1050 and considered from 1060 on.
    if (static_cast<int32_t>(now - g_virtual.startStamp[slot]) < wait) continue;
    const float fraction = SND_GetVoicePlayFraction(slot, false);
    const int32_t length = SND_GetAliasSoundLengthMs(v->alias);
    const int32_t remaining = static_cast<int32_t>(static_cast<float>(length) * (1.0f - fraction));
    if (remaining <= minLeft || !(v->volumeNoFade > 0.0f)) continue;
    if (!SND_IsAliasAudible(v->alias, v->alias2 ? v->alias2 : v->alias, v->lerp, v->origin)) continue;
    SndPlayRequest r;
    SND_BuildPlayRequestFromVoice(&r, slot);
    // Taken before the real start, because that start may push another voice into the virtual
    // range and reuse this slot.
    const Carried carried = takeFrom(*v);
    SndStartParams p = paramsFromRequest(r);
    int32_t real = -1;
    SND_StartVoice(&p, &real, false);
    SoundVoice* to = SND_GetVoice(real);
    // Without a real slot the virtual voice keeps its time and is tried again on the next call.
    if (!to || to->state == SND_VOICE_FREE) continue;
    giveTo(*to, carried);
    setPosition(*to, fraction, length);
    // The start may have taken this very slot for a voice it displaced;
    // only the sound that was here is let go.
    if (v->state != SND_VOICE_FREE && v->handle == carried.handle) {
      // The queue now belongs to the real voice, so it is emptied here and the stop releases
      // nothing from it.
      v->subtitleCount = 0;
      SND_StopVoiceNow(slot);
    }
    revived = true;
  }
  // Gives the revived voices their first update step now instead of leaving them for a later pass.
  if (revived) SND_UpdateNewVoices();
}

int32_t SND_CountVirtualVoices() {
  int32_t n = 0;
  for (int32_t slot = SND_VOICES_VIRTUAL_FIRST; slot < SND_VOICE_COUNT; ++slot)
    if (!SND_IsVoiceFree(slot)) ++n;
  return n;
}
