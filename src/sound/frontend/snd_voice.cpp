// Play requests, voice allocation and voice start.
//
// A slot is free (state 0), filled (1: waiting for its mixer voice or its
// stream) or playing (2). A real slot that is in use is counted once on the
// DSP bus in `voiceBus`; stopping it gives the count back. `alias` and
// `alias2` of a slot in use are never null except between
// SND_UnlinkVoiceAliases and SND_RelinkVoiceAliases, when the slot keeps its
// lists and alias indices instead, and the sound lock is held throughout.
#include "sound/frontend/snd_voice.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/error.h"
#include "core/math/math_random.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_frontend.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_requests.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_speakermap.h"
#include "sound/frontend/snd_virtual.h"
#include "sound/mixer/snd_bus_filter.h"
#include "sound/mixer/snd_mix_voice.h"
#include "sound/snd_public.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
// Below this weight or level a voice counts as silent.
constexpr float SILENT = 0.001f;

struct VoiceTable {
  SoundVoice voices[SND_VOICE_COUNT];
  // The level findVoiceToReplace compares voices by. setupVoice fills it from the request, and
  // SND_SetVoiceLevel can change it while the voice plays.
  float voiceLevel[SND_VOICE_COUNT];
  // The bus index, or -1 for a free slot, a virtual voice or an alias without a valid bus. It is
  // kept apart from the alias because stopSlot needs it after the alias pointers have been
  // cleared.
  int32_t voiceBus[SND_VOICE_COUNT];
  // Runs from 1 up to the largest positive int32 and then starts again at 1. Looping voices take
  // no number from it; their handle is 0.
  uint32_t nextHandle;
  // One bit per slot whose startedThisFrame was set: the pass over new
  // voices visits these slots alone. A bit may outlive its flag (a voice
  // stopped before the pass); the pass checks the flag.
  uint64_t newVoices[(SND_VOICE_COUNT + 63) / 64];
  SndListener listener;
  // Set from SND_UnlinkVoiceAliases to SND_RelinkVoiceAliases, by the
  // thread that holds the sound lock for that time.
  bool unlinked;
};
VoiceTable g_table;

using VoiceLock = CriticalSectionScope;
constexpr int32_t VOICE_LOCK = CRITSECT_SOUND_VOICES;

bool looping(const SoundAlias* a) { return a && (a->flags & SND_FLAG_LOOPING); }
bool is2D(const SoundAlias* a) { return (a->flags & SND_FLAG_2D) != 0; }
// Primed aliases count as streamed when a slot range is chosen, even though part of their sound is
// loaded and loadedSoundOf finds it.
bool streamed(const SoundAlias* a) {
  const uint32_t t = SND_GetLoadType(a->flags);
  return t == SND_LOAD_TYPE_STREAMED || t == SND_LOAD_TYPE_PRIMED;
}
bool isVirtualSlot(int32_t slot) { return slot >= SND_VOICES_VIRTUAL_FIRST; }
float blend(float a, float b, float lerp) { return a + (b - a) * lerp; }
float clampf(float v, float lo, float hi) {
  // The negated test sends a value that is not a number to lo, so a bad volume clamped to 0..1
  // becomes 0 and not an undefined level.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}
uint32_t now() { return SND_GetSoundTime(); }

// The loaded sound of a file that has one (types 1 and 3), else null.
const LoadedSound* loadedSoundOf(const SoundFile* f) {
  if (!f) return nullptr;
  if (f->type == SND_FILE_LOADED) return f->loadedSound;
  if (f->type == SND_FILE_PRIMED) return f->loadedStream.loadedSound;
  return nullptr;
}

SndSoundInfo soundInfo(const LoadedSound* ls) {
  SndSoundInfo info{};
  if (ls) std::memcpy(&info, reinterpret_cast<const uint8_t*>(ls) + LOADED_SOUND_INFO_OFFSET, sizeof(info));
  return info;
}

// Sample count * 1000 / rate, truncated; 0 without a loaded sound or rate.
int32_t loadedLengthMs(const SoundAlias* alias) {
  const SndSoundInfo info = soundInfo(loadedSoundOf(alias->soundFile));
  if (info.rate == 0) return 0;
  // The product needs 64 bits: 5,000,000 frames times 1000 no longer fits in 32. At a rate of
  // 48000 that sound gives 104166 ms.
  return static_cast<int32_t>(static_cast<uint64_t>(info.frames) * 1000u / info.rate);
}

// A nonzero pack index is enough by itself. With pack index 0 the stream must carry a second name
// that is not empty.
bool streamNamesFile(const SoundFileStream& s) {
  return s.packIndex != 0 || (s.names.second && s.names.second[0]);
}

// Whether the alias's sound file names data a voice could play.
bool fileCanPlay(const SoundAlias* alias) {
  const SoundFile* f = alias->soundFile;
  if (!f) return false;
  switch (f->type) {
    case SND_FILE_LOADED: {
      const LoadedSound* ls = f->loadedSound;
      // A loaded sound whose name compares equal to "null" is refused, while one without a name
      // passes.
      return f->exists && ls && !(ls->name && I_stricmp(ls->name, "null") == 0);
    }
    case SND_FILE_STREAMED:
      return streamNamesFile(f->stream);
    case SND_FILE_PRIMED:
      return streamNamesFile(f->loadedStream.stream);
    default:
      // No data the loader read: nothing to play.
      return false;
  }
}

// ---- listener and spatial helpers ----

float zoom() { return SND_GetListenerLens(0).zoom; }

// Returns how much of a sound's level is left for its angle off the listener's forward axis. It is
// 1 inside the inner angle, 1 - (1 - focusLevel) * sensitivity beyond the outer one, and follows
// half a cosine wave between them. With focusLevel 0.5 and sensitivity 1 the result goes from 1
// through 0.75 midway to 0.5.
float focusScale(const float* origin, float sensitivity) {
  const SndListenerLens lens = SND_GetListenerLens(0);
  if (lens.focusLevel == 1.0f || !g_table.listener.active) return 1.0f;
  float dir[3];
  float len = 0.0f;
  for (int i = 0; i < 3; ++i) {
    dir[i] = (origin ? origin[i] : 0.0f) - g_table.listener.origin[i];
    len += dir[i] * dir[i];
  }
  len = std::sqrt(len);
  // A sound exactly at the listener has no direction. It counts as straight ahead, which also
  // avoids a division by zero.
  float dot = 1.0f;
  if (len > 0.0f) {
    dot = 0.0f;
    for (int i = 0; i < 3; ++i) dot += dir[i] / len * g_table.listener.axis[0][i];
  }
  // Rounding can push the dot product slightly past 1, where acos would return something that is
  // not a number.
  const float angle = std::acos(clampf(dot, -1.0f, 1.0f));
  if (angle <= lens.focusInner) return 1.0f;
  if (angle >= lens.focusOuter) return 1.0f - (1.0f - lens.focusLevel) * sensitivity;
  float w = lens.focusOuter - lens.focusInner;
  // Keeps the division below from blowing up when the inner and outer angles nearly meet.
  if (w < 0.0175f) w = 0.0175f;
  const float k = (std::cos((angle - lens.focusInner) * PI / w) + 1.0f) * 0.5f;
  return 1.0f - (1.0f - k) * (1.0f - lens.focusLevel) * sensitivity;
}

// The entity's origin and axis as the client game gives them (the world's
// origin and no turn without an answer).
void entityFrame(int32_t entity, float* origin, float (*axis)[3]) {
  for (int i = 0; i < 3; ++i) {
    origin[i] = 0.0f;
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
  }
  const SndClientGameHooks& hooks = SND_GetClientGameHooks();
  if (hooks.entityOriginAndAxis) hooks.entityOriginAndAxis(0, entity, origin, axis);
}

// ---- slots ----

bool inUse(const SoundVoice& v) { return v.state != SND_VOICE_FREE; }

DspBus* busOf(int32_t slot) { return SND_GetDspBus(g_table.voiceBus[slot]); }

// Whether a playing voice has reached the end of its sound.
bool playFinished(int32_t slot) {
  const SoundVoice& v = g_table.voices[slot];
  if (v.state != SND_VOICE_PLAYING) return false;
  // A virtual voice has no mixer voice to ask, so its own clock decides. During a start delay
  // startTime lies in the future, the signed difference is negative and the voice is not finished.
  // A length of 0 or less counts as finished.
  if (isVirtualSlot(slot)) return v.lengthMs <= 0 || static_cast<int32_t>(now() - v.startTime) >= v.lengthMs;
  return SND_IsMixVoiceFinished(slot);
}

void releaseEntry(const SoundVoice& v, const SndSubtitleEntry& e, int32_t ms) { SND_ReleaseSubtitleEntry(e, v.alias, ms); }

// Hands out the queued entries and stores ms as the voice's length. With ms 0 every entry goes.
// With any other value the entries of kind 0 stay queued for the end of the voice: kinds 0, 1, 0
// with ms 1500 release the middle one and leave two.
void releaseQueue(int32_t slot, int32_t ms) {
  SoundVoice& v = g_table.voices[slot];
  v.lengthMs = ms;
  int32_t kept = 0;
  const int32_t count = v.subtitleCount < SND_SUBTITLE_QUEUE_SIZE ? v.subtitleCount : SND_SUBTITLE_QUEUE_SIZE;
  for (int32_t i = 0; i < count; ++i) {
    const SndSubtitleEntry e = v.subtitleQueue[i];
    if (e.kind == 0 && ms != 0) {
      // Compacts in place. kept never runs ahead of i, so no entry is overwritten before it has
      // been read.
      v.subtitleQueue[kept++] = e;
      continue;
    }
    releaseEntry(v, e, ms);
  }
  v.subtitleCount = kept;
}

void clearRecord(int32_t slot) {
  SoundVoice& v = g_table.voices[slot];
  // Has to come before the alias pointers are cleared, because releasing a subtitle entry passes
  // the voice's alias to the client game. A length of -1, given to a voice that has not reached
  // the mixer, also gets its queue released here.
  if (v.lengthMs != 0) releaseQueue(slot, 0);
  v.paused = 0;
  v.startDelayLeft = 0;
  v.state = SND_VOICE_FREE;
  v.alias = nullptr;
  v.alias2 = nullptr;
  v.aliasList = nullptr;
  v.alias2List = nullptr;
  v.ageTime = 0;
  v.volumeFade.shaped = 0;
  v.meterLevel = 0.0f;
  v.meterPeak = 0.0f;
  v.startedThisFrame = 0;
  v.subtitleCount = 0;
  if (slot >= SND_VOICES_3D_FIRST && slot < SND_VOICES_3D_FIRST + SND_VOICES_3D_COUNT) {
    for (float& p : v.dopplerPosition) p = 0.0f;
    v.dopplerFactor = 1.0f;
  }
}

// The one way a slot in use becomes free again. Stopping a free slot does nothing, which lets
// SND_StartVoice call it on a slot that SND_AllocVoice has already emptied.
void stopSlot(int32_t slot, bool immediate) {
  if (slot < 0 || slot >= SND_VOICE_COUNT) return;
  SoundVoice& v = g_table.voices[slot];
  if (!inUse(v)) return;
  // Read before clearRecord resets the state. A voice that is only filled has no mixer voice to
  // stop, although it is already counted on its bus.
  const bool hadMixer = !isVirtualSlot(slot) && v.state == SND_VOICE_PLAYING;
  clearRecord(slot);
  if (!isVirtualSlot(slot)) {
    // The count is given back before voiceBus is reset to -1, as busOf reads that entry. Virtual
    // slots are never counted, so they are left out.
    DspBus* bus = busOf(slot);
    if (bus && bus->voicesInUse > 0) --bus->voicesInUse;
    if (hadMixer) SND_StopMixVoice(slot, immediate);
  }
  g_table.voiceBus[slot] = -1;
  SND_ForgetMusicVoice(slot);
  SND_OnVoiceStopped(slot);
}

// ---- choosing a slot ----

float requestLevel(const SndStartParams& p) { return p.volumeNoFade * p.falloff * p.focus * p.smartpanLevel; }

// Picks the voice a request may push out of a range, or -1. Both sides are weighed as priority
// times level, and a request with top priority or a protect time counts at full level. With lower
// priorities, a request of 40 at level 0.5 weighs 20 and can take a voice of 60 at 0.3 (18), but
// not one of 50 at 0.4 (20).
int32_t findVoiceToSteal(const SndStartParams& p, int32_t first, int32_t count) {
  float weight = static_cast<float>(p.alias->priority);
  if (p.alias->priority != SND_PRIORITY_MAX && p.protectTime == 0) weight *= requestLevel(p);
  // The small margin means a voice of equal weight is not displaced, so equal sounds do not keep
  // pushing each other out. A request that weighs next to nothing takes no slot.
  weight -= SILENT;
  if (!(weight > SILENT)) return -1;
  int32_t best = -1;
  float bestWeight = weight;
  for (int32_t slot = first; slot < first + count; ++slot) {
    const SoundVoice& v = g_table.voices[slot];
    if (!v.alias) continue;
    // A sound that has ended is taken at once, before the subtitle, priority and protect-time
    // checks below get a say.
    if (v.state == SND_VOICE_PLAYING && !looping(v.alias) && playFinished(slot)) return slot;
    // A voice with a subtitle gives way only to a request that has one as well.
    if (v.alias->subtitle && !p.alias->subtitle) continue;
    // Voices still waiting for their start have not been heard yet, and those with top priority or
    // a protect time are exempt.
    if (v.state == SND_VOICE_FILLED || v.alias->priority == SND_PRIORITY_MAX || v.protectTime > 0) continue;
    const float w = static_cast<float>(v.alias->priority) * v.volumeNoFade * v.falloff * v.focus * v.smartpanLevel;
    if (!(w > SILENT)) return slot;
    if (w < bestWeight) {
      best = slot;
      bestWeight = w;
    }
  }
  return best;
}

// Picks a voice on a bus that has reached its limit. Only slots in the range that are counted on
// this same bus qualify, since stopping any other would not bring the bus below its limit.
// Priority plays no part here, only level or age. A request that is itself silent gets nothing
// under either policy.
int32_t findVoiceToReplace(const SndStartParams& p, int32_t bus, uint32_t policy, int32_t first, int32_t count) {
  float level = p.protectTime ? 1.0f : requestLevel(p);
  if (!(level > SILENT)) return -1;
  int32_t best = -1;
  for (int32_t slot = first; slot < first + count; ++slot) {
    const SoundVoice& v = g_table.voices[slot];
    if (!inUse(v) || !v.alias || g_table.voiceBus[slot] != bus) continue;
    if (policy == SND_BUS_POLICY_REPLACE_OLDEST) {
      // The smallest age time; the later slot on ties.
      if (best < 0 || static_cast<int32_t>(v.ageTime - g_table.voices[best].ageTime) <= 0) best = slot;
      continue;
    }
    const float vl = g_table.voiceLevel[slot];
    // level falls to that of the best candidate so far, so the quietest voice wins and a later
    // slot wins a tie. A request at 0.6 against voices at 0.7, 0.4 and 0.5 passes the first, takes
    // the second and passes the third.
    if (vl > level) continue;
    if (v.state == SND_VOICE_PLAYING && !looping(v.alias) && playFinished(slot)) return slot;
    if (v.alias->subtitle && !p.alias->subtitle) continue;
    best = slot;
    level = vl;
    if (!(level > SILENT)) return slot;
  }
  return best;
}

// ---- filling and starting ----

void setupVoice(int32_t slot, const SndStartParams& p) {
  SoundVoice& v = g_table.voices[slot];
  const uint32_t t = now();
  v.entityNum = p.entityNum;
  for (int i = 0; i < 3; ++i) {
    v.origin[i] = p.origin[i];
    v.entityOffset[i] = 0.0f;
  }
  if (p.entityNum != SND_ENTITY_NO_ENTITY && !is2D(p.alias)) {
    float eo[3];
    float axis[3][3];
    entityFrame(p.entityNum, eo, axis);
    const float rel[3] = {p.origin[0] - eo[0], p.origin[1] - eo[1], p.origin[2] - eo[2]};
    // Turns the offset into the entity's own axes so that it can follow the entity's turns. For an
    // entity at (100, 0, 0) whose first axis is (0, 1, 0), a sound at (100, 10, 0) gets an offset
    // of 10 along that first axis.
    for (int i = 0; i < 3; ++i) v.entityOffset[i] = rel[0] * axis[i][0] + rel[1] * axis[i][1] + rel[2] * axis[i][2];
  }
  // An alias index outside the bus table becomes -1, for which SND_GetVoiceBus reports no bus.
  g_table.voiceBus[slot] = p.alias->dspBusIndex < SND_MAX_DSP_BUSES ? p.alias->dspBusIndex : -1;
  v.mixVolume = p.mixVolume;
  v.volumeNoFade = p.volumeNoFade;
  v.falloff = p.falloff;
  v.focus = p.focus;
  v.smartpanLevel = p.smartpanLevel;
  v.smartpanBlend = p.smartpanBlend;
  v.baseVolume = p.baseVolume;
  v.volumeFade = SndFade{};
  const int32_t loopFade = SND_GetLoopFadeTime();
  // A loop starts from 0 and fades up to its volume when a loop fade time is set. Other sounds
  // stand at their volume from the first moment.
  if (looping(p.alias) && loopFade >= 1) {
    v.volumeFade.value = 0.0f;
    SND_StartFade(&v.volumeFade, p.volume, 0.0f, 1.0f, loopFade, 1.0f);
  } else {
    SND_SetFadeImmediate(&v.volumeFade, p.volume);
  }
  v.pitchFade = SndFade{};
  SND_SetFadeImmediate(&v.pitchFade, p.pitch);
  v.basePitch = p.basePitch;
  v.alias = p.alias;
  v.alias2 = p.alias2;
  v.aliasList = nullptr;
  v.alias2List = nullptr;
  v.lerp = p.lerp;
  v.startDelayLeft = p.startDelay;
  // With a start delay the start time lies ahead of the clock: at 5000 with a delay of 200 it is
  // 5200.
  v.startTime = t + static_cast<uint32_t>(p.startDelay);
  v.keepAliveTime = SND_GetLoopFrameTime();
  v.paused = p.paused;
  v.masterPriority = p.masterPriority;
  v.slaveAmount = p.slaveAmount;
  v.saveFlags = p.saveFlags;
  v.saveByte = p.saveByte;
  v.timescaleWeight = p.timescaleWeight;
  v.occlusion = SndFade{};
  v.occlusionTime = 0;
  v.subtitleCount = 0;
  v.ageTime = t;
  if (slot >= SND_VOICES_3D_FIRST && slot < SND_VOICES_3D_FIRST + SND_VOICES_3D_COUNT) {
    float eo[3];
    float axis[3][3];
    entityFrame(p.entityNum, eo, axis);
    for (int i = 0; i < 3; ++i) v.dopplerPosition[i] = eo[i];
    v.dopplerFactor = 1.0f;
  }
  v.startOffsetHundredths = p.startOffsetHundredths;
  v.protectTime = p.protectTime;
  v.secondaryHandle = SND_NO_HANDLE;
  v.meterLevel = 0.0f;
  v.meterPeak = 0.0f;
  v.index = slot;
  // The parameters are kept whole because the mixer start happens later and reads them from here.
  // SND_BuildPlayRequestFromVoice also takes the starting volume and pitch from this copy.
  v.start = p;
  g_table.voiceLevel[slot] = requestLevel(p);
}

// Where the mixer voice begins, in milliseconds.
uint32_t startPosition(const SoundVoice& v) {
  const int32_t length = loadedLengthMs(v.alias);
  // A start fraction goes before an offset, and an offset before a random start. A revived voice
  // comes in this way: 0.25 of a 4000 ms sound begins at 1000 ms.
  if (v.start.startFraction != 0.0f)
    return static_cast<uint32_t>(std::floor(v.start.startFraction * static_cast<float>(length) + 0.5f));
  // An offset at or past the end plays from the beginning: 5000 ms into a 4000 ms sound gives 0.
  // The same happens when the length is unknown and therefore 0.
  if (v.start.startOffsetMs != 0) return v.start.startOffsetMs < static_cast<uint32_t>(length) ? v.start.startOffsetMs : 0;
  // The random position is rounded down to a multiple of 256 ms, so 1000 becomes 768.
  if (v.alias->flags & SND_FLAG_RANDOM_START)
    return static_cast<uint32_t>(std::floor(RandomFloat() * static_cast<float>(length) + 0.5f)) & ~0xFFu;
  return 0;
}

// The first step of a filled real loaded voice: its mixer voice.
void startInMixer(int32_t slot) {
  SoundVoice& v = g_table.voices[slot];
  if (!v.alias || v.state != SND_VOICE_FILLED || slot >= SND_VOICES_STREAM_FIRST) return;
  // When the mixer refuses the voice, its queue is released in full and the slot moves on to the
  // chained alias, as though the sound had ended. The slot may then already hold another sound, so
  // nothing after this may touch v.
  if (SND_StartMixVoice(&v.start, slot, startPosition(v)) < 0) {
    releaseQueue(slot, 0);
    SND_PlayChainAlias(slot);
    return;
  }
  const SndSoundInfo info = soundInfo(loadedSoundOf(v.alias->soundFile));
  v.channelCount = info.channels;
  v.sampleRate = info.rate;
  v.state = SND_VOICE_PLAYING;
  const int32_t delay = v.startDelayLeft > 0 ? v.startDelayLeft : 0;
  // A loop has no length and gets 0. Without a start offset, a delay of 200 ms before a 1000 ms
  // sound gives 1200.
  v.lengthMs = looping(v.alias) ? 0 : delay + v.startOffsetHundredths / 100 + loadedLengthMs(v.alias);
  releaseQueue(slot, v.startOffsetHundredths / 100 + v.lengthMs);
}

bool aliasInList(const SoundAliasList* list, const SoundAlias* alias) {
  return list && list->head && alias >= list->head && alias < list->head + list->count;
}

// The list of the alias's name (made as a default when no zone has it) and
// the alias's index in it.
const SoundAliasList* keptReference(const SoundAlias* alias, int32_t* index) {
  // The list is looked up by name and need not be the one the alias came from. In that case index
  // 0 is kept, and the relinked voice uses the first alias of the list.
  const SoundAliasList* list = SND_LoadAliasListReference(alias->aliasName);
  *index = aliasInList(list, alias) ? static_cast<int32_t>(alias - list->head) : 0;
  return list;
}

}  // namespace

// ===========================================================================
// The table
// ===========================================================================

SoundVoice* SND_GetVoice(int32_t slot) { return slot >= 0 && slot < SND_VOICE_COUNT ? &g_table.voices[slot] : nullptr; }
float SND_GetVoiceLevel(int32_t slot) { return slot >= 0 && slot < SND_VOICE_COUNT ? g_table.voiceLevel[slot] : 0.0f; }
void SND_SetVoiceLevel(int32_t slot, float level) {
  if (slot >= 0 && slot < SND_VOICE_COUNT) g_table.voiceLevel[slot] = level;
}
int32_t SND_GetVoiceBus(int32_t slot) { return slot >= 0 && slot < SND_VOICE_COUNT ? g_table.voiceBus[slot] : -1; }

int32_t SND_FindVoiceByHandle(int32_t handle) {
  // Handle 0 belongs to every looping voice and names none of them, so it is refused along with
  // negative values.
  if (handle < 1) return -1;
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    const SoundVoice& v = g_table.voices[slot];
    // The in-use test is needed because stopping a voice leaves its old handle in the record.
    if (inUse(v) && v.handle == static_cast<uint32_t>(handle)) return slot;
  }
  return -1;
}

bool SND_IsVoiceFree(int32_t slot) { return slot >= 0 && slot < SND_VOICE_COUNT && !inUse(g_table.voices[slot]); }

// Wipes the records only. No mixer voice is stopped, no bus count is given back and no queued
// entry is released, so running voices have to be stopped first. Handles start again at 1, which
// means one held from before can match a new voice.
void SND_ClearVoices() {
  VoiceLock lock(VOICE_LOCK);
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    g_table.voices[slot] = SoundVoice{};
    g_table.voices[slot].index = slot;
    g_table.voices[slot].secondaryHandle = SND_NO_HANDLE;
    g_table.voices[slot].dopplerFactor = 1.0f;
    g_table.voiceLevel[slot] = 0.0f;
    g_table.voiceBus[slot] = -1;
    SND_OnVoiceStopped(slot);
  }
  g_table.nextHandle = 1;
  for (uint64_t& bits : g_table.newVoices) bits = 0;
}

// ===========================================================================
// Listener
// ===========================================================================

void SND_SetListener(int32_t listener, int32_t clientNum, const float* origin, const float (*axis)[3],
                     const float* velocity) {
  if (listener != 0 || !SND_IsStarted()) return;
  VoiceLock lock(VOICE_LOCK);
  SndListener& l = g_table.listener;
  for (int i = 0; i < 3; ++i) {
    l.origin[i] = origin ? origin[i] : 0.0f;
    for (int j = 0; j < 3; ++j) l.axis[i][j] = axis ? axis[i][j] : (i == j ? 1.0f : 0.0f);
  }
  // Only the speed is kept, for the velocityMin test in SND_IsAliasAudible.
  l.speed = velocity ? std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2])
                     : 0.0f;
  l.clientNum = clientNum;
  l.active = 1;
}

void SND_ClearListener(int32_t listener) {
  if (listener != 0) return;
  const bool wasActive = g_table.listener.active != 0;
  {
    VoiceLock lock(VOICE_LOCK);
    g_table.listener = SndListener{};
  }
  // The voices are stopped only if there was a listener to clear, so a repeated call does not cut
  // off sounds started since.
  if (wasActive && SND_IsStarted()) SND_StopAllVoices();
}

const SndListener* SND_GetListener() { return &g_table.listener; }
bool SND_AnyListenerActive() { return g_table.listener.active != 0; }

float SND_DistanceSqToListener(const float* point) {
  // Without a listener every point is as far away as a float allows, which puts it beyond any
  // ordinary maximum distance.
  if (!g_table.listener.active) return FLT_MAX;
  float d = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float x = (point ? point[i] : 0.0f) - g_table.listener.origin[i];
    d += x * x;
  }
  return d;
}

// ===========================================================================
// The steps of a request
// ===========================================================================

bool SND_IsAliasAudible(const SoundAlias* alias, const SoundAlias* alias2, float lerp, const float* origin) {
  if (!alias) return false;
  if (!alias2) alias2 = alias;
  // A 2D alias passes with no distance or speed test unless it carries the minimum-distance flag,
  // in which case it goes through all the tests below.
  if (is2D(alias) && !(alias->flags & SND_FLAG_DIST_MIN_CULL)) return true;
  const float d2 = SND_DistanceSqToListener(origin);
  const float scale = zoom();
  // The listener's zoom scales both distances: at zoom 0.5 a sound with a maximum of 1000 is heard
  // only up to 500.
  const float distMin = blend(alias->distMin, alias2->distMin, lerp) * scale;
  const float distMax = blend(alias->distMax, alias2->distMax, lerp) * scale;
  if ((alias->flags & SND_FLAG_DIST_MIN_CULL) && d2 < distMin * distMin) return false;
  if (d2 > distMax * distMax) return false;
  // A listener slower than the alias's velocityMin does not hear it. Only the first alias's value
  // counts; it is not blended.
  return g_table.listener.speed >= alias->velocityMin;
}

void SND_ChooseVolumeAndPitch(const SoundAlias* alias, const SoundAlias* alias2, float lerp, float volumeScale,
                              float* outVolume, float* outPitch) {
  if (!alias2) alias2 = alias;
  const float volMin = blend(alias->volMin, alias2->volMin, lerp);
  const float volMax = blend(alias->volMax, alias2->volMax, lerp);
  const float pitchMin = blend(alias->pitchMin, alias2->pitchMin, lerp);
  const float pitchMax = blend(alias->pitchMax, alias2->pitchMax, lerp);
  // With a range of 0.6 to 0.8, a roll of 0.5 and a scale of 0.5, the volume is 0.35. The result
  // is clamped to 0..1, while the pitch below is left unclamped and unscaled for the caller to
  // deal with.
  const float volume = (volMin + RandomFloat() * (volMax - volMin)) * volumeScale;
  *outVolume = clampf(volume, 0.0f, 1.0f);
  *outPitch = pitchMin + RandomFloat() * (pitchMax - pitchMin);
}

// Finds the voice to drop when an entity already plays as many sounds of this kind as the alias
// allows. With a limit of 2 and two running, the older is returned; stopping it leaves room for
// the new one. Below the limit outSlot goes back to -1.
bool SND_FindEntityLimitVictim(const SoundAlias* alias, int32_t entityNum, int32_t* outSlot) {
  *outSlot = -1;
  if (alias->poly == SND_POLY_UNLIMITED) return false;
  int32_t first = SND_VOICES_3D_FIRST, count = SND_VOICES_3D_COUNT;
  if (streamed(alias)) {
    first = SND_VOICES_STREAM_FIRST;
    count = SND_VOICES_STREAM_COUNT;
  } else if (is2D(alias)) {
    first = SND_VOICES_2D_FIRST;
    count = SND_VOICES_2D_COUNT;
  }
  const uint32_t t = now();
  int32_t counted = 0;
  uint32_t oldestAge = 0;
  auto scan = [&](int32_t from, int32_t n) {
    for (int32_t slot = from; slot < from + n; ++slot) {
      const SoundVoice& v = g_table.voices[slot];
      if (!inUse(v) || !v.alias || v.entityNum != entityNum) continue;
      // Aliases with a limit group count together whatever their names. Without one, only voices
      // whose alias has the same name count, compared as text.
      const bool same = alias->limitGroup > 0
                            ? v.alias->limitGroup == alias->limitGroup
                            : (v.alias->aliasName && alias->aliasName && std::strcmp(v.alias->aliasName, alias->aliasName) == 0);
      if (!same) continue;
      ++counted;
      const uint32_t age = t - v.ageTime;
      if (*outSlot < 0 || age > oldestAge) {
        *outSlot = slot;
        oldestAge = age;
      }
    }
  };
  scan(first, count);
  // Sounds carrying on silently still count towards the entity's limit, and the oldest of them can
  // be the one dropped.
  scan(SND_VOICES_VIRTUAL_FIRST, SND_VOICES_VIRTUAL_COUNT);
  if (counted >= alias->poly && *outSlot >= 0) return true;
  *outSlot = -1;
  return false;
}

// Looks for the same loop already running on this entity and refreshes it, so that asking for a
// loop again and again does not stack voices. The virtual range is not searched, as looping sounds
// never go there. alias2 must not be null.
bool SND_RetriggerLoopingVoice(const SoundAlias* alias, const SoundAlias* alias2, float lerp, float volumeScale,
                               float pitchScale, int32_t entityNum, const float* origin, int32_t* outSlot,
                               uint32_t updateFlags) {
  *outSlot = -1;
  static constexpr int32_t ORDER[3][2] = {{SND_VOICES_3D_FIRST, SND_VOICES_3D_COUNT},
                                          {SND_VOICES_2D_FIRST, SND_VOICES_2D_COUNT},
                                          {SND_VOICES_STREAM_FIRST, SND_VOICES_STREAM_COUNT}};
  for (const auto& range : ORDER) {
    for (int32_t slot = range[0]; slot < range[0] + range[1]; ++slot) {
      SoundVoice& v = g_table.voices[slot];
      if (!inUse(v) || !looping(v.alias) || !v.alias2 || v.entityNum != entityNum) continue;
      // The names are compared as pointers, not as text, so both requests must refer to the same
      // name string.
      if (v.alias->aliasName != alias->aliasName || v.alias2->aliasName != alias2->aliasName) continue;
      const bool blended = v.alias != v.alias2;
      // A blended pair follows the new blend on each call. A plain loop changes only when the
      // caller asks for it and no fade is moving, so a running fade is not cut short.
      if (blended || ((updateFlags & SND_UPDATE_VOLUME) && std::fabs(v.volumeFade.rate) <= SILENT)) {
        // The lower bound is used without a random roll, so repeated calls with the same arguments
        // give the same level.
        const float volume = clampf(blend(alias->volMin, alias2->volMin, lerp) * volumeScale, 0.0f, 1.0f);
        v.volumeFade.value = volume;
        v.volumeFade.goal = volume;
      }
      if (blended || ((updateFlags & SND_UPDATE_PITCH) && std::fabs(v.pitchFade.rate) <= SILENT)) {
        const float pitch = clampf(blend(alias->pitchMin, alias2->pitchMin, lerp) * pitchScale, 0.001f, 2.0f);
        v.pitchFade.value = pitch;
        v.pitchFade.goal = pitch;
      }
      v.keepAliveTime = SND_GetLoopFrameTime();
      v.lerp = lerp;
      // Only streamed loops are moved to the request's origin here; voices in the other two ranges
      // keep the one they have.
      if (slot >= SND_VOICES_STREAM_FIRST && origin)
        for (int i = 0; i < 3; ++i) v.origin[i] = origin[i];
      *outSlot = slot;
      return true;
    }
  }
  return false;
}

// Finds a slot in the given range. While the bus has room, or there is no bus, that is the first
// free slot or else one taken by weight. Once the bus is full, free slots do not help: only a
// voice on the same bus can make way, and with no policy the request fails.
int32_t SND_AllocVoice(const SndStartParams* params, int32_t bus, int32_t first, int32_t count) {
  DspBus* b = SND_GetDspBus(bus);
  int32_t slot = -1;
  bool taken = false;
  if (!b || b->voicesInUse < b->voiceLimit) {
    for (int32_t s = first; s < first + count; ++s) {
      if (!inUse(g_table.voices[s])) return s;
    }
    slot = findVoiceToSteal(*params, first, count);
    taken = true;
  } else if (b->policy != SND_BUS_POLICY_NONE) {
    slot = findVoiceToReplace(*params, bus, b->policy, first, count);
    taken = true;
  }
  if (slot >= 0 && taken) {
    // The voice has to be copied to the virtual range before the stop wipes its record. This calls
    // back into SND_StartVoice and this function for the virtual range, and goes no deeper because
    // a virtual slot is never virtualized itself.
    if (SND_MayVirtualizeVoice(slot)) SND_VirtualizeVoice(slot);
    stopSlot(slot, false);
  }
  return slot;
}

uint32_t SND_AssignVoiceHandle(int32_t slot, int32_t lengthMs) {
  SoundVoice& v = g_table.voices[slot];
  v.startedThisFrame = 1;
  // Slot 70 is bit 6 of word 1.
  g_table.newVoices[slot / 64] |= uint64_t{1} << (slot % 64);
  if (looping(v.alias)) {
    v.handle = 0;
    v.lengthMs = 0;
    return 0;
  }
  v.handle = g_table.nextHandle;
  v.lengthMs = lengthMs;
  ++g_table.nextHandle;
  // Handles stay positive because SND_FindVoiceByHandle refuses anything below 1.
  if (static_cast<int32_t>(g_table.nextHandle) <= 0) g_table.nextHandle = 1;
  return v.handle;
}

void SND_SetVoiceState(int32_t slot, uint32_t channels, uint32_t rate, uint32_t state) {
  SoundVoice* v = SND_GetVoice(slot);
  if (!v) return;
  v->channelCount = channels;
  v->sampleRate = rate;
  v->state = state;
}

void SND_ClearHandle(int32_t* handle) {
  if (handle) *handle = 0;
}

// Works out the request's levels, takes a slot and fills it. A real voice is only filled here and
// reaches the mixer in a later step, while a virtual one counts as playing at once. outSlot stays
// -1 on every failure.
int32_t SND_StartVoice(SndStartParams* p, int32_t* outSlot, bool isVirtual) {
  *outSlot = -1;
  const SoundAlias* alias = p->alias;
  const SoundFile* file = alias->soundFile;
  if (!file || !file->exists) return SND_NO_HANDLE;
  if (!streamed(alias)) {
    const LoadedSound* ls = loadedSoundOf(file);
    if (ls && ls->info.packIndex != 0) return SND_NO_HANDLE;
  }
  // 2D sounds may start without a listener, for example in a menu. The others need one, since
  // their levels depend on the distance to it.
  if (!is2D(alias) && !g_table.listener.active) {
    Com_Error(ERR_DROP,
              "Attempted to play spatialized alias '%s' while there is no active listener. Most likely this means you "
              "tried to play a spatialized sound while not in a level.\n",
              alias->aliasName ? alias->aliasName : "");
    return SND_NO_HANDLE;
  }
  const float formula = SND_VolumeFormula(alias, p->slaveAmount, false, 1.0f, 1.0f);
  p->mixVolume = formula * p->volume;
  p->volumeNoFade = formula * p->volume;
  p->falloff = 1.0f;
  p->focus = 1.0f;
  p->smartpanLevel = 1.0f;
  p->smartpanBlend = 0.0f;
  if (!is2D(alias)) {
    const SoundAlias* a2 = p->alias2 ? p->alias2 : alias;
    const float d = std::sqrt(SND_DistanceSqToListener(p->origin));
    const float scale = zoom();
    const float x = SND_DistanceFraction(d, blend(alias->distMin, a2->distMin, p->lerp) * scale,
                                         blend(alias->distMax, a2->distMax, p->lerp) * scale);
    // Without a falloff curve the level falls linearly with the distance.
    const SndCurve* curve = alias->volumeFalloffCurve;
    float falloff = curve ? SND_EvalCurve(curve->knotCount, curve->knots, x) : 1.0f - x;
    const float e = SND_DistanceBlend(p->origin, alias->smartpanDistance2d, alias->smartpanDistance3d);
    // The smartpan blend e decides how far distance counts at all. Without a curve, x = 0.25 gives
    // 0.75; that stays 0.75 with e = 1, becomes 0.875 with e = 0.5 and 1 with e = 0.
    falloff = 1.0f - (1.0f - falloff) * e;
    p->falloff = falloff;
    p->smartpanBlend = e;
    p->smartpanLevel = 1.0f - (1.0f - alias->smartpanAttenuation3d) * e;
    p->focus = focusScale(p->origin, alias->focusPercentage);
  }
  int32_t first = SND_VOICES_2D_FIRST, count = SND_VOICES_2D_COUNT;
  if (isVirtual) {
    first = SND_VOICES_VIRTUAL_FIRST;
    count = SND_VOICES_VIRTUAL_COUNT;
  } else if (streamed(alias)) {
    first = SND_VOICES_STREAM_FIRST;
    count = SND_VOICES_STREAM_COUNT;
  } else if (!is2D(alias)) {
    first = SND_VOICES_3D_FIRST;
    count = SND_VOICES_3D_COUNT;
  }
  // The levels above have to be ready by now, because the search for a voice to displace weighs
  // the request by them.
  const int32_t slot = SND_AllocVoice(p, alias->dspBusIndex, first, count);
  if (slot < 0) return SND_NO_HANDLE;
  stopSlot(slot, false);
  setupVoice(slot, *p);
  SoundVoice& v = g_table.voices[slot];
  uint32_t handle = 0;
  if (isVirtual) {
    // setupVoice entered the alias's bus. A virtual voice must not appear on one, since it was
    // never added to the bus's count.
    g_table.voiceBus[slot] = -1;
    v.state = SND_VOICE_PLAYING;
    handle = SND_AssignVoiceHandle(slot, p->startDelay + loadedLengthMs(alias));
  } else {
    // Pairs with the decrement in stopSlot, so it may happen only once for each filled slot.
    if (DspBus* bus = busOf(slot)) ++bus->voicesInUse;
    v.state = SND_VOICE_FILLED;
    // The length is not known until the mixer voice starts; -1 marks that and, not being 0, still
    // lets an early stop release the queue.
    handle = SND_AssignVoiceHandle(slot, -1);
  }
  if (!inUse(v)) {
    v.handle = static_cast<uint32_t>(SND_NO_HANDLE);
    return SND_NO_HANDLE;
  }
  SND_StampVoiceStart(slot);
  *outSlot = slot;
  return static_cast<int32_t>(handle);
}

int32_t SND_PlaySecondaryAlias(const SoundAlias* parent, float lerp, float volume, float pitch, float volumeScale,
                               float pitchScale, int32_t entityNum, const float* origin, const SndPlayRequest* request,
                               int32_t depth) {
  const char* name = parent->secondaryAliasName;
  const SoundAliasList* list = SND_FindLoadedAliasList(name);
  if (!list) {
    if (SND_GetErrorOnMissing()) Com_Error(ERR_DROP, "\x1f" "Error: unable to find '%s' secondary alias\n", name);
    return SND_NO_HANDLE;
  }
  const SoundAlias* secondary = SND_PickSoundAlias(list, entityNum);
  if (!secondary) return SND_NO_HANDLE;
  // A looping secondary is accepted only under a looping parent and only when its list holds a
  // single alias. Under a parent that plays once, nothing would ask for the loop again.
  if (looping(secondary) && (!looping(parent) || list->count != 1)) return SND_NO_HANDLE;
  // Bounds the recursion when secondaries name further secondaries, including aliases that name
  // each other in a circle.
  if (depth >= SND_MAX_SECONDARY_DEPTH) return SND_NO_HANDLE;
  SndPlayRequest r = *request;
  r.alias = secondary;
  r.alias2 = secondary;
  r.lerp = lerp;
  r.entityNum = entityNum;
  if (origin)
    for (int i = 0; i < 3; ++i) r.origin[i] = origin[i];
  r.volumeScale = volume;
  r.pitchScale = pitch;
  if (SND_GetInheritSecondary()) {
    if (secondary->flags & SND_FLAG_INHERIT_REQUEST_PITCH) r.pitchScale = pitchScale;
    if (secondary->flags & SND_FLAG_INHERIT_REQUEST_VOLUME) r.volumeScale = volumeScale;
  }
  int32_t slot = -1;
  return SND_PlaySoundAliasRequest(&r, &slot, 0, depth + 1);
}

int32_t SND_PlaySoundAliasRequest(const SndPlayRequest* request, int32_t* outSlot, uint32_t, int32_t depth) {
  if (outSlot) *outSlot = -1;
  const SoundAlias* alias = request ? request->alias : nullptr;
  if (!alias) return SND_NO_HANDLE;
  const SoundAlias* alias2 = request->alias2 ? request->alias2 : alias;
  // The same thread takes this lock again for each secondary, so it has to be one its owner can
  // re-enter.
  VoiceLock lock(VOICE_LOCK);
  const int32_t hitMarker = SND_GetHitMarkerVolModIndex();
  if (hitMarker >= 0 && alias->volModIndex == hitMarker && SND_GetHitsoundDisabled()) return SND_NO_HANDLE;
  if (!SND_IsStarted() || !fileCanPlay(alias)) return SND_NO_HANDLE;

  const bool hasSecondary = alias->secondaryAliasName != nullptr;
  // A sound out of hearing is not started, but its secondary still gets its own audibility test,
  // so a distant variant can play alone. The secondary's handle is returned then, and outSlot
  // stays -1.
  if (!SND_IsAliasAudible(alias, alias2, request->lerp, request->origin)) {
    if (!hasSecondary) return SND_NO_HANDLE;
    return SND_PlaySecondaryAlias(alias, request->lerp, request->volumeScale, request->pitchScale,
                                  request->volumeScale, request->pitchScale, request->entityNum, request->origin,
                                  request, depth);
  }

  int32_t slot = -1;
  if (looping(alias) &&
      SND_RetriggerLoopingVoice(alias, alias2, request->lerp, request->volumeScale, request->pitchScale,
                                request->entityNum, request->origin, &slot, request->updateFlags)) {
    if (hasSecondary) {
      const float volume = g_table.voices[slot].volumeFade.value;
      const float pitch = g_table.voices[slot].pitchFade.value;
      g_table.voices[slot].secondaryHandle =
          SND_PlaySecondaryAlias(alias, request->lerp, volume, pitch, request->volumeScale, request->pitchScale,
                                 request->entityNum, request->origin, request, depth);
    }
    if (outSlot) *outSlot = slot;
    // 0 is the handle of a loop, not a failure; failures return SND_NO_HANDLE.
    return 0;
  }

  int32_t victim = -1;
  // Done before the new start, so that the slot and the bus count given up here are available to
  // it.
  if (SND_FindEntityLimitVictim(alias, request->entityNum, &victim)) stopSlot(victim, false);

  const float volumeScale = depth >= 1 && SND_GetInheritSecondary() ? 1.0f : request->volumeScale;
  float volume = 0.0f, pitch = 1.0f;
  SND_ChooseVolumeAndPitch(alias, alias2, request->lerp, volumeScale, &volume, &pitch);
  // Kept from before the entity overrides and the request's pitch scale, so the secondary receives
  // the parent's own roll without them.
  const float chosenVolume = volume;
  const float chosenPitch = pitch;
  SndStartParams p{};
  SND_ApplyEntityOverrides(request->entityNum, &volume, &pitch, &p.baseVolume, &p.basePitch);
  pitch *= request->pitchScale;

  p.alias = alias;
  p.alias2 = alias2;
  p.lerp = request->lerp;
  p.entityNum = request->entityNum;
  for (int i = 0; i < 3; ++i) p.origin[i] = request->origin[i];
  p.volume = volume;
  p.pitch = pitch;
  p.startOffsetMs = request->startOffsetMs;
  p.startFraction = 0.0f;
  p.startDelay = alias->startDelay > 0 ? alias->startDelay : 0;
  // A start offset cancels the start delay.
  if (p.startOffsetMs != 0) p.startDelay = 0;
  p.timescaleWeight = SND_GetBusTimescale(alias->dspBusIndex) * request->timescaleScale;
  p.saveFlags = request->saveFlags;
  p.masterPriority = request->isMaster ? SND_PRIORITY_MAX : alias->masterPriority;
  // A pausable sound asked for while the game is paused starts paused.
  p.paused = SND_IsPaused() && (alias->flags & SND_FLAG_PAUSABLE) ? 1 : 0;
  p.slaveAmount = SND_GetSlaveStartAmount(p.masterPriority);
  p.startOffsetHundredths = request->startOffsetHundredths;
  p.saveByte = request->saveByte;
  p.protectTime = request->protectTime;

  int32_t handle = SND_StartVoice(&p, &slot, false);
  // When the real start fails, the same parameters are tried on the virtual range. SND_StartVoice
  // works the levels out afresh, and a cause such as a missing file makes this attempt fail as
  // well.
  if (handle == SND_NO_HANDLE && SND_MayStartVirtual(request)) handle = SND_StartVoice(&p, &slot, true);

  if (hasSecondary) {
    const int32_t secondary = SND_PlaySecondaryAlias(alias, request->lerp, chosenVolume, chosenPitch,
                                                     request->volumeScale, request->pitchScale, request->entityNum,
                                                     request->origin, request, depth);
    // The secondary plays whether or not the parent got a slot, so there may be no record to note
    // its handle in.
    if (slot >= 0) g_table.voices[slot].secondaryHandle = secondary;
  }
  if (outSlot) *outSlot = slot;
  return handle;
}

// ===========================================================================
// Entry points
// ===========================================================================

namespace {

SndPlayRequest plainRequest(const SoundAlias* alias, int32_t entityNum, const float* origin) {
  SndPlayRequest r{};
  r.alias = alias;
  r.alias2 = alias;
  r.lerp = 0.0f;
  // The scales have to be set to 1, because a zeroed request would come out with no volume, no
  // pitch and no timescale weight.
  r.volumeScale = 1.0f;
  r.pitchScale = 1.0f;
  r.entityNum = entityNum;
  for (int i = 0; i < 3; ++i) r.origin[i] = origin ? origin[i] : 0.0f;
  r.timescaleScale = 1.0f;
  return r;
}

int32_t play(const char* entry, const SndPlayRequest& r) {
  // An installed play hook takes over the whole request, and its return value is passed on as the
  // handle. Neither the voice start nor the pass over new voices then runs here.
  if (const SndRequestHooks* h = SND_GetRequestHooks(); h && h->play) return h->play(entry, &r);
  int32_t slot = -1;
  const int32_t handle = SND_PlaySoundAliasRequest(&r, &slot, 0, 0);
  SND_UpdateNewVoices();
  return handle;
}

}  // namespace

int32_t SND_PlaySoundAliasWithParams(const SoundAlias* alias, float volume, float pitch, int32_t entityNum,
                                     const float* origin, uint32_t startOffsetMs, uint32_t saveFlags) {
  SndPlayRequest r = plainRequest(alias, entityNum, origin);
  // An argument that is not a number becomes 0 here, through clampf.
  r.volumeScale = clampf(volume, 0.0f, 1.0f);
  r.pitchScale = pitch;
  r.startOffsetMs = startOffsetMs;
  r.saveFlags = saveFlags;
  r.updateFlags = SND_UPDATE_VOLUME;
  return play("SND_PlaySoundAliasWithParams", r);
}

int32_t SND_PlaySoundAliasAtOrigin(const SoundAlias* alias, int32_t entityNum, const float* origin,
                                   uint32_t startOffsetMs, uint32_t saveFlags, uint32_t updateFlags,
                                   int32_t protectTime) {
  SndPlayRequest r = plainRequest(alias, entityNum, origin);
  r.startOffsetMs = startOffsetMs;
  r.saveFlags = saveFlags;
  r.updateFlags = updateFlags;
  r.protectTime = protectTime;
  return play("SND_PlaySoundAliasAtOrigin", r);
}

int32_t SND_PlaySoundAliasAsMaster(const SoundAlias* alias, int32_t entityNum, const float* origin,
                                   uint32_t startOffsetMs, uint32_t saveFlags, int32_t protectTime) {
  SndPlayRequest r = plainRequest(alias, entityNum, origin);
  r.startOffsetMs = startOffsetMs;
  r.saveFlags = saveFlags;
  r.isMaster = 1;
  r.protectTime = protectTime;
  return play("SND_PlaySoundAliasAsMaster", r);
}

int32_t SND_PlaySoundAliasWithOffset(const SoundAlias* alias, int32_t entityNum, const float* origin,
                                     uint32_t startOffsetMs, uint32_t saveFlags, int32_t, int32_t,
                                     int32_t startOffsetHundredths) {
  SndPlayRequest r = plainRequest(alias, entityNum, origin);
  r.startOffsetMs = startOffsetMs;
  r.saveFlags = saveFlags;
  r.startOffsetHundredths = startOffsetHundredths;
  r.saveByte = 1;
  return play("SND_PlaySoundAliasWithOffset", r);
}

int32_t SND_PlayBlendedSoundAlias(const SoundAlias* alias, const SoundAlias* alias2, float lerp, float volume,
                                  float pitch, int32_t entityNum, const float* origin, uint32_t startOffsetMs,
                                  uint32_t saveFlags) {
  SndPlayRequest r = plainRequest(alias, entityNum, origin);
  r.alias2 = alias2 ? alias2 : alias;
  r.lerp = lerp;
  r.volumeScale = volume;
  r.pitchScale = pitch;
  r.startOffsetMs = startOffsetMs;
  r.saveFlags = saveFlags;
  return play("SND_PlayBlendedSoundAlias", r);
}

int32_t SND_PlayLocalSoundAlias(int32_t, const SoundAlias* alias, uint32_t saveFlags) {
  // Placed where the listener stands at this moment and attached to entity 0. The origin is copied
  // into the request and is not updated later.
  SndPlayRequest r = plainRequest(alias, 0, g_table.listener.origin);
  r.saveFlags = saveFlags;
  return play("SND_PlayLocalSoundAlias", r);
}

int32_t SND_PlayLocalSoundAliasByName(int32_t localClientNum, const char* name, uint32_t saveFlags) {
  const SoundAlias* alias = SND_PickSoundAliasByName(name, localClientNum);
  if (!alias) return SND_NO_HANDLE;
  return SND_PlayLocalSoundAlias(localClientNum, alias, saveFlags);
}

// ===========================================================================
// Ends of voices
// ===========================================================================

bool SND_CheckVoiceFinished(int32_t slot) {
  if (slot < 0 || slot >= SND_VOICE_COUNT) return false;
  const SoundVoice& v = g_table.voices[slot];
  if (v.state != SND_VOICE_PLAYING || looping(v.alias) || !playFinished(slot)) return false;
  SND_PlayChainAlias(slot);
  return true;
}

void SND_PlayChainAlias(int32_t slot) {
  if (slot < 0 || slot >= SND_VOICE_COUNT) return;
  VoiceLock lock(VOICE_LOCK);
  SoundVoice& v = g_table.voices[slot];
  const SoundAlias* alias = v.alias;
  if (!alias || !alias->chainAliasName) {
    stopSlot(slot, false);
    return;
  }
  // Entity, origin and chained alias are read before the stop, which clears the alias and frees
  // the slot for the chained sound to use.
  const int32_t entity = v.entityNum;
  float origin[3] = {v.origin[0], v.origin[1], v.origin[2]};
  const SoundAlias* chained = SND_PickSoundAlias(SND_FindLoadedAliasList(alias->chainAliasName), entity);
  stopSlot(slot, false);
  // If the chain picks the very alias that has just ended, it stops here instead of repeating
  // forever.
  if (chained && chained != alias) {
    SndPlayRequest r = plainRequest(chained, entity, origin);
    r.saveFlags = 1;
    r.updateFlags = SND_UPDATE_VOLUME;
    int32_t chainedSlot = -1;
    SND_PlaySoundAliasRequest(&r, &chainedSlot, 0, 0);
  }
}

namespace {

// The first slot from `from` on whose new-voice bit is set (its bit
// cleared), or -1. A start made on the way (a chained alias) is seen when
// its slot lies ahead, as a pass over every slot would see it.
int32_t takeNewVoice(int32_t from) {
  for (int32_t word = from / 64; word < static_cast<int32_t>(std::size(g_table.newVoices)); ++word) {
    uint64_t bits = g_table.newVoices[word];
    // In the first word the bits below the starting slot are masked out: from 70 on, word 1 loses
    // bits 0 to 5. Later words are taken whole.
    if (word == from / 64) bits &= ~uint64_t{0} << (from % 64);
    if (!bits) continue;
    const int32_t slot = word * 64 + std::countr_zero(bits);
    // The bit is cleared before the caller runs the voice's step, so a voice started again in that
    // slot can set it anew.
    g_table.newVoices[word] &= ~(uint64_t{1} << (slot % 64));
    return slot;
  }
  return -1;
}

}  // namespace

void SND_UpdateNewVoices() {
  VoiceLock lock(VOICE_LOCK);
  for (int32_t slot = takeNewVoice(0); slot >= 0; slot = takeNewVoice(slot + 1)) {
    SoundVoice& v = g_table.voices[slot];
    if (!v.startedThisFrame) continue;
    v.startedThisFrame = 0;
    SND_UpdateVoiceStep(slot, 0);
  }
}

bool SND_StartVoiceInMixer(int32_t slot) {
  if (slot < 0 || slot >= SND_VOICES_STREAM_FIRST) return false;
  VoiceLock lock(VOICE_LOCK);
  startInMixer(slot);
  // Also true for a voice that was playing already. If the mixer refuses and a chained sound takes
  // over the slot, that sound is only filled and the result is false.
  return g_table.voices[slot].state == SND_VOICE_PLAYING;
}

float SND_GetFocusScale(const float* origin, float sensitivity) { return focusScale(origin, sensitivity); }

// ===========================================================================
// Stopping
// ===========================================================================

void SND_StopVoice(int32_t slot) {
  VoiceLock lock(VOICE_LOCK);
  stopSlot(slot, false);
}

void SND_StopVoiceNow(int32_t slot) {
  VoiceLock lock(VOICE_LOCK);
  stopSlot(slot, true);
}

bool SND_StopSoundByHandle(int32_t handle) {
  // One lock covers both the search and the stop, so the slot cannot pass to another sound in
  // between.
  VoiceLock lock(VOICE_LOCK);
  const int32_t slot = SND_FindVoiceByHandle(handle);
  if (slot < 0) return false;
  stopSlot(slot, false);
  return true;
}

bool SND_IsHandlePlaying(int32_t handle) {
  VoiceLock lock(VOICE_LOCK);
  return SND_FindVoiceByHandle(handle) >= 0;
}

void SND_StopAllVoices() {
  {
    VoiceLock lock(VOICE_LOCK);
    // Goes through stopSlot and not SND_PlayChainAlias, so no chained sound starts while the table
    // is being emptied.
    for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) stopSlot(slot, true);
  }
  SND_DisableAllBusFilterBands();
}

// ===========================================================================
// Subtitles
// ===========================================================================

SndQueueResult SND_QueueVoiceSubtitle(int32_t slot, const SndSubtitleEntry& entry) {
  VoiceLock lock(VOICE_LOCK);
  SoundVoice* v = SND_GetVoice(slot);
  if (!v) return SND_QUEUE_FULL;
  for (int32_t i = 0; i < v->subtitleCount && i < SND_SUBTITLE_QUEUE_SIZE; ++i) {
    const SndSubtitleEntry& q = v->subtitleQueue[i];
    // Only kind, payload and id are compared. An entry that differs just in its two values counts
    // as a repeat, and the one queued first stands.
    if (q.kind == entry.kind && q.payload == entry.payload && q.id == entry.id) return SND_QUEUE_ALREADY;
  }
  if (v->subtitleCount >= SND_SUBTITLE_QUEUE_SIZE) {
    Com_DPrintf(CON_CHANNEL_DONT_FILTER, "sound voice %d: its subtitle queue is full; an entry of kind %u is dropped\n",
                slot, entry.kind);
    return SND_QUEUE_FULL;
  }
  v->subtitleQueue[v->subtitleCount++] = entry;
  return SND_QUEUE_ADDED;
}

bool SND_HasQueuedNotification(uint64_t payload, uint16_t id) {
  VoiceLock lock(VOICE_LOCK);
  for (const SoundVoice& v : g_table.voices) {
    if (!inUse(v)) continue;
    // Only entries of kind 0 are looked for; subtitles and entity notices with the same payload do
    // not match.
    for (int32_t i = 0; i < v.subtitleCount && i < SND_SUBTITLE_QUEUE_SIZE; ++i)
      if (v.subtitleQueue[i].kind == 0 && v.subtitleQueue[i].payload == payload && v.subtitleQueue[i].id == id)
        return true;
  }
  return false;
}

void SND_ReleaseSubtitleEntry(const SndSubtitleEntry& e, const SoundAlias* alias, int32_t ms) {
  const SndClientGameHooks& hooks = SND_GetClientGameHooks();
  switch (e.kind) {
    case 0:
      if (hooks.voiceNotice)
        hooks.voiceNotice(static_cast<int32_t>(e.payload), e.id, e.value1 != 0, static_cast<int32_t>(e.value2));
      break;
    case 1:
      // The client game's payload names who asked (an entity number), never
      // the alias: the subtitle is the voice's own (none without a voice).
      if (hooks.showSubtitle) hooks.showSubtitle(ms, alias);
      break;
    default:
      if (hooks.entityNotice) hooks.entityNotice(ms, static_cast<uint32_t>(e.payload));
      break;
  }
}

void SND_ReleaseSubtitles(int32_t slot, int32_t ms) {
  if (slot < 0 || slot >= SND_VOICE_COUNT) return;
  VoiceLock lock(VOICE_LOCK);
  releaseQueue(slot, ms);
}

// ===========================================================================
// Zone changes
// ===========================================================================

void SND_UnlinkVoiceAliases() {
  // Entered directly and not through the scope object, because the lock must stay held after this
  // function returns. The same thread has to call SND_RelinkVoiceAliases to let it go.
  Sys_EnterCriticalSection(VOICE_LOCK);
  // A second call gives back only the entry it has just made, so one relink is still enough to
  // release the lock.
  if (g_table.unlinked) {
    Sys_LeaveCriticalSection(VOICE_LOCK);
    return;
  }
  g_table.unlinked = true;
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    SoundVoice& v = g_table.voices[slot];
    if (!inUse(v) || !v.alias) continue;
    // The list and index must be noted while the old alias can still be read; its name and its
    // place in the list both come from it.
    v.aliasList = keptReference(v.alias, &v.aliasIndex);
    if (v.alias2) v.alias2List = keptReference(v.alias2, &v.alias2Index);
    v.alias = nullptr;
    v.alias2 = nullptr;
  }
  // The mixer voices read the zone's sound data: none is left reading it.
  SND_StopMixVoicesForUnload();
}

void SND_RelinkVoiceAliases() {
  {
    VoiceLock lock(VOICE_LOCK);
    // Without a matching unlink this returns before the final leave, which would otherwise give up
    // an entry that was never made.
    if (!g_table.unlinked) return;
    g_table.unlinked = false;
    for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
      SoundVoice& v = g_table.voices[slot];
      if (!inUse(v) || v.alias) continue;
      auto relink = [](const SoundAliasList* list, int32_t index) -> const SoundAlias* {
        if (!list || !list->head || list->count == 0) return nullptr;
        // A list that comes back shorter may no longer have the index: 5 in a list of 3 falls back
        // to the first alias.
        return index >= 0 && index < list->count ? &list->head[index] : list->head;
      };
      const SoundAlias* alias = relink(v.aliasList, v.aliasIndex);
      // A voice with no second list uses its first alias for both sides of the blend.
      const SoundAlias* alias2 = v.alias2List ? relink(v.alias2List, v.alias2Index) : alias;
      v.aliasList = nullptr;
      v.alias2List = nullptr;
      if (!alias || !alias2) {
        // A list that went without being stopped: its voice ends here rather
        // than play from a default.
        stopSlot(slot, true);
        continue;
      }
      v.alias = alias;
      v.alias2 = alias2;
      // The stored start parameters hold alias pointers as well. A filled voice is handed to the
      // mixer from them later, so they have to change together with the voice.
      v.start.alias = alias;
      v.start.alias2 = alias2;
    }
  }
  // The lock taken by SND_UnlinkVoiceAliases.
  Sys_LeaveCriticalSection(VOICE_LOCK);
}

bool SND_StopVoicesUsingAliasList(const SoundAliasList* list) {
  if (!list) return false;
  VoiceLock lock(VOICE_LOCK);
  bool any = false;
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    SoundVoice& v = g_table.voices[slot];
    if (!inUse(v)) continue;
    // Covers both situations: between unlink and relink the voice holds the list itself, otherwise
    // it holds an alias whose address lies inside the list.
    const bool first = v.aliasList == list || aliasInList(list, v.alias);
    const bool second = v.alias2List == list;
    if (first) {
      any = true;
      v.aliasList = nullptr;
      v.aliasIndex = 0;
      stopSlot(slot, true);
      continue;
    }
    // A voice that only blends towards this list keeps playing. With its second list forgotten,
    // the relink gives it the first alias for both sides.
    if (second) {
      any = true;
      v.alias2List = nullptr;
      v.alias2Index = 0;
    }
  }
  return any;
}
