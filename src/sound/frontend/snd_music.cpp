// The music and ambient slots.
//
// A slot names a voice slot or -1; a slot whose voice is free counts as
// free (the voice ended or was taken). Stopping a voice forgets it in every
// slot (SND_ForgetMusicVoice from the voice table), so a slot never names a
// voice another sound took over.
#include "sound/frontend/snd_music.h"

#include <cstring>

#include "core/math/math_random.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_requests.h"
#include "sound/frontend/snd_voice.h"
#include "sound/frontend/snd_volume.h"

namespace {

// The pick id of an ambient pair's secondary: the world's "no entity".
constexpr int32_t AMBIENT_PICK_ID = 3999;

// The slot table everything here reads and writes. Numbers 0 and 1 are music, 2 and 3 the first
// ambient pair, 4 and 5 the second.
struct SlotState {
  int32_t voices[SND_SLOT_COUNT];
  // The music slot chosen last, 0 or 1. It stays set after its voice ends, so it says which slot
  // to fade, not that something plays.
  int32_t currentMusic;
  // The first slot of the ambient pair chosen last, so 2 or 4. The secondary's slot is this plus
  // 1.
  int32_t currentAmbient;
};
SlotState g_slots{{-1, -1, -1, -1, -1, -1}, 0, SND_SLOT_AMBIENT_FIRST};

bool validSlot(int32_t slot) { return slot >= 0 && slot < SND_SLOT_COUNT; }

// Turns a slot into its live voice. An invalid slot, an empty one and one whose voice has gone
// free all give null, so callers need only the one test.
SoundVoice* slotVoice(int32_t slot) {
  if (!validSlot(slot) || g_slots.voices[slot] < 0) return nullptr;
  SoundVoice* v = SND_GetVoice(g_slots.voices[slot]);
  return v && v->state != SND_VOICE_FREE ? v : nullptr;
}

bool slotFree(int32_t slot) { return slotVoice(slot) == nullptr; }

// Any non-zero byte in the alias's stream slot lock is enough to refuse it, as is a null alias or
// a driver that is not started.
bool refused(const SoundAlias* alias) {
  if (!SND_IsDriverStarted() || !alias) return true;
  for (uint8_t b : alias->streamSlotLock)
    if (b) return true;
  return false;
}

// Compares names rather than pointers, so two alias records that share a name count as the same
// sound. A null on either side never matches.
bool sameName(const SoundAlias* a, const char* name) {
  return a && a->aliasName && name && std::strcmp(a->aliasName, name) == 0;
}

// pair must be the pair's first slot (2 or 4). A slot without a live voice is skipped, so a pair
// without a secondary is fine here.
void fadeOutPair(int32_t pair, int32_t ms) {
  SND_FadeOutSlot(pair, ms);
  SND_FadeOutSlot(pair + 1, ms);
}

int32_t otherPair(int32_t pair) { return pair == SND_SLOT_AMBIENT_FIRST ? SND_SLOT_AMBIENT_FIRST + 2 : SND_SLOT_AMBIENT_FIRST; }

}  // namespace

// Only resets the numbers; no voice is stopped. A voice still playing would no longer be reachable
// through its slot.
void SND_InitSlots() {
  for (int32_t& v : g_slots.voices) v = -1;
  g_slots.currentMusic = 0;
  g_slots.currentAmbient = SND_SLOT_AMBIENT_FIRST;
}

// Gives the stored number as it is, without the state check slotVoice makes.
int32_t SND_GetSlotVoice(int32_t slot) { return validSlot(slot) ? g_slots.voices[slot] : -1; }
int32_t SND_GetCurrentMusicSlot() { return g_slots.currentMusic; }
int32_t SND_GetCurrentAmbientPair() { return g_slots.currentAmbient; }

// ---- what the stops and the voice table ask of the slots ----

void SND_SetMusicSlotVoice(int32_t musicSlot, int32_t voiceSlot) {
  if (musicSlot >= 0 && musicSlot < SND_MUSIC_SLOTS) g_slots.voices[musicSlot] = voiceSlot;
}
// ambientSlot counts from the first ambient slot, so 1 means slot 3 of the table.
void SND_SetAmbientSlotVoice(int32_t ambientSlot, int32_t voiceSlot) {
  if (ambientSlot >= 0 && ambientSlot < SND_AMBIENT_SLOTS) g_slots.voices[SND_SLOT_AMBIENT_FIRST + ambientSlot] = voiceSlot;
}
// Empty slots hold -1, so a negative number is turned away first; otherwise it would match every
// empty slot.
bool SND_IsMusicVoice(int32_t voiceSlot) {
  return voiceSlot >= 0 && (g_slots.voices[0] == voiceSlot || g_slots.voices[1] == voiceSlot);
}
bool SND_IsAmbientVoice(int32_t voiceSlot) {
  if (voiceSlot < 0) return false;
  for (int32_t s = SND_SLOT_AMBIENT_FIRST; s < SND_SLOT_COUNT; ++s)
    if (g_slots.voices[s] == voiceSlot) return true;
  return false;
}
// Searches the ambient slots as well as the music ones.
void SND_ForgetMusicVoice(int32_t voiceSlot) {
  for (int32_t& v : g_slots.voices)
    if (v == voiceSlot) v = -1;
}

// ---- slot operations ----

bool SND_StartSlotVoice(int32_t localClientNum, int32_t slot, const SoundAlias* alias, float volume, int32_t ms,
                        float startFraction, int32_t saveValue) {
  (void)localClientNum;
  // Rejected before anything is touched, so a bad call leaves the slot's present voice playing.
  if (!validSlot(slot) || !alias || !(alias->flags & SND_FLAG_2D)) return false;
  // SND_PlayMusic and SND_PlayAmbientPair already hold this lock when they get here, so it has to
  // admit its owner again.
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  if (slotVoice(slot)) SND_StopVoice(g_slots.voices[slot]);
  g_slots.voices[slot] = -1;
  SndStartParams p{};
  p.alias = alias;
  p.alias2 = alias;
  p.entityNum = SND_ENTITY_NO_ENTITY;
  const SndListener* listener = SND_GetListener();
  for (int i = 0; i < 3; ++i) p.origin[i] = listener->origin[i];
  float chosenVolume = 0.0f, chosenPitch = 1.0f;
  SND_ChooseVolumeAndPitch(alias, alias, 0.0f, 1.0f, &chosenVolume, &chosenPitch);
  p.volume = chosenVolume;
  p.pitch = chosenPitch;
  p.baseVolume = chosenVolume;
  p.basePitch = 1.0f;
  p.startFraction = startFraction;
  // A negative start delay counts as none.
  p.startDelay = alias->startDelay > 0 ? alias->startDelay : 0;
  p.timescaleWeight = SND_GetBusTimescale(alias->dspBusIndex);
  p.saveFlags = static_cast<uint32_t>(saveValue);
  p.masterPriority = alias->masterPriority;
  p.slaveAmount = SND_GetSlaveStartAmount(p.masterPriority);
  int32_t voice = -1;
  SND_StartVoice(&p, &voice, false);
  SoundVoice* v = SND_GetVoice(voice);
  if (!v || v->state == SND_VOICE_FREE) return false;
  // The fade works on the final volume: a requested 0.5 on a voice with base volume 0.8 heads for
  // 0.4.
  const float target = volume * v->baseVolume;
  v->volumeFade.shaped = 0;
  if (ms < 1) {
    SND_SetFadeImmediate(&v->volumeFade, target);
  } else {
    // Silent from the outset, before the new voice takes its first step below. The goal above 0 is
    // what keeps SND_UpdateSlots from stopping it at this value.
    v->volumeFade.value = 0.0f;
    SND_SetFadeLinear(&v->volumeFade, target, 0.0f, 1.0f, ms);
  }
  g_slots.voices[slot] = voice;
  SND_UpdateNewVoices();
  // The first step may have found the sound unplayable.
  if (v->state == SND_VOICE_FREE) g_slots.voices[slot] = -1;
  return g_slots.voices[slot] >= 0;
}

// Does nothing for an empty or invalid slot, which lets callers fade slots without looking first.
void SND_FadeOutSlot(int32_t slot, int32_t ms) {
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  SoundVoice* v = slotVoice(slot);
  if (!v) return;
  if (ms == 0) {
    SND_StopVoice(g_slots.voices[slot]);
    g_slots.voices[slot] = -1;
    return;
  }
  // A voice already heading for 0 keeps its running fade. Asking again each frame would otherwise
  // keep pushing the end back.
  if (v->volumeFade.goal > 0.0f) {
    v->volumeFade.shaped = 0;
    SND_SetFadeLinear(&v->volumeFade, 0.0f, 0.0f, 1.0f, ms);
  }
}

// The new goal replaces a fade-out in progress, so a sound on its way to silence comes back. A
// volume of 0 ends in SND_UpdateSlots stopping the voice.
void SND_SetSlotVolume(int32_t slot, float volume, int32_t ms) {
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  const bool pair = slot == SND_SLOT_AMBIENT_FIRST || slot == SND_SLOT_AMBIENT_FIRST + 2;
  // Slot 4 covers 4 and 5; slot 3, 5 or a music slot covers only itself.
  for (int32_t s = slot; s < slot + (pair ? 2 : 1); ++s) {
    SoundVoice* v = slotVoice(s);
    if (!v) continue;
    v->volumeFade.shaped = 0;
    SND_SetFadeLinear(&v->volumeFade, volume * v->baseVolume, 0.0f, 1.0f, ms);
  }
}

bool SND_IsSlotPlayingAlias(const SoundAlias* alias, int32_t slot) {
  const SoundVoice* v = slotVoice(slot);
  return v && alias && sameName(v->alias, alias->aliasName);
}

void SND_UpdateSlots() {
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  for (int32_t s = 0; s < SND_SLOT_COUNT; ++s) {
    SoundVoice* v = slotVoice(s);
    // Both must be 0: a voice fading in starts at value 0 with a goal above it, and one fading out
    // has goal 0 with some value left.
    if (v && v->volumeFade.value <= 0.0f && v->volumeFade.goal <= 0.0f) {
      SND_StopVoice(g_slots.voices[s]);
      g_slots.voices[s] = -1;
    } else if (v) {
      // The slot asks for its loop every frame, so the keep-alive sweep
      // does not end the music or ambience nobody re-requests.
      v->keepAliveTime = SND_GetLoopFrameTime();
    }
  }
}

// ---- music ----

void SND_PlayMusic(int32_t localClientNum, const SoundAlias* alias, float volume, int32_t ms, int32_t crossfade,
                   int32_t saveValue) {
  // Noted ahead of the refusal test, so refused calls are recorded too.
  SND_NoteCall("SND_PlayMusic", "%d %p %g %d %d %d", localClientNum, static_cast<const void*>(alias), volume, ms,
               crossfade, saveValue);
  if (refused(alias)) return;
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  const int32_t cur = g_slots.currentMusic;
  const int32_t other = 1 - cur;
  const int32_t freeCount = (slotFree(0) ? 1 : 0) + (slotFree(1) ? 1 : 0);
  int32_t chosen;
  if (freeCount == 2) {
    if (crossfade) SND_FadeOutSlot(cur, ms);
    // With both slots empty the music goes to slot 1, whichever slot was current.
    chosen = 1;
  } else if (!crossfade) {
    // Looks in both slots, so a track still fading out is raised again instead of being started a
    // second time. The current slot does not change.
    for (int32_t s = 0; s < 2; ++s) {
      if (SND_IsSlotPlayingAlias(alias, s)) {
        SND_SetSlotVolume(s, volume, ms);
        return;
      }
    }
    if (freeCount == 0) {
      SND_FadeOutSlot(other, 0);
      chosen = other;
    } else {
      chosen = slotFree(0) ? 0 : 1;
    }
  } else if (freeCount == 1) {
    const int32_t freeSlot = slotFree(0) ? 0 : 1;
    SND_FadeOutSlot(cur, ms);
    chosen = freeSlot;
  } else {
    // Two slots cannot hold three tracks, so the one that is not current is cut to make room. With
    // slot 0 current, slot 1 stops at once, slot 0 fades out, and the new music starts in slot 1,
    // which becomes current.
    SND_FadeOutSlot(other, 0);
    SND_FadeOutSlot(cur, ms);
    chosen = other;
  }
  // Stays in place even if the start below fails; the slot then simply counts as free at the next
  // call.
  g_slots.currentMusic = chosen;
  SND_StartSlotVoice(localClientNum, chosen, alias, volume, ms, 0.0f, saveValue);
}

void SND_StopMusic(int32_t ms) {
  SND_NoteCall("SND_StopMusic", "%d", ms);
  SND_FadeOutSlot(0, ms);
  SND_FadeOutSlot(1, ms);
}

void SND_StopMusicByName(const char* name, int32_t ms) {
  // A null name must not reach %s, so a text stands in for it in the note.
  SND_NoteCall("SND_StopMusicByName", "%s %d", name ? name : "(null)", ms);
  for (int32_t s = 0; s < 2; ++s) {
    const SoundVoice* v = slotVoice(s);
    if (v && sameName(v->alias, name)) SND_FadeOutSlot(s, ms);
  }
}

bool SND_IsMusicPlaying(const SoundAlias* alias) {
  return SND_IsSlotPlayingAlias(alias, 0) || SND_IsSlotPlayingAlias(alias, 1);
}

// ---- ambience ----

void SND_PlayAmbientPair(int32_t localClientNum, const SoundAlias* alias, float volume, int32_t ms,
                         int32_t crossfade, int32_t saveValue) {
  if (refused(alias)) return;
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  constexpr int32_t FIRST = SND_SLOT_AMBIENT_FIRST, SECOND = SND_SLOT_AMBIENT_FIRST + 2;
  int32_t freeCount = 0, lastFree = -1;
  for (int32_t pair : {FIRST, SECOND}) {
    // The first slot alone decides whether a pair is free; the secondary's slot is not looked at.
    if (slotFree(pair)) {
      ++freeCount;
      lastFree = pair;
    }
  }
  if (freeCount < 2) {
    for (int32_t pair : {FIRST, SECOND}) {
      // The alias is already the main sound of this pair, so it is not restarted. Both voices take
      // the new volume, and with crossfade the other pair fades and this one becomes current.
      if (!SND_IsSlotPlayingAlias(alias, pair)) continue;
      SND_SetSlotVolume(pair, volume, ms);
      if (crossfade) {
        fadeOutPair(otherPair(pair), ms);
        g_slots.currentAmbient = pair;
      }
      return;
    }
  }
  const SoundAlias* secondary = nullptr;
  if (alias->secondaryAliasName) {
    // Picked before any slot is changed, so the refusal below leaves the playing ambience as it
    // was.
    secondary = SND_PickSoundAlias(SND_FindAliasList(alias->secondaryAliasName), AMBIENT_PICK_ID);
    // A secondary of a secondary would need a third slot.
    if (secondary && secondary->secondaryAliasName) return;
  }
  // Drawn once and given to both starts, so the alias and its secondary begin at the same
  // fraction.
  const float fraction = (alias->flags & SND_FLAG_RANDOM_START) ? RandomFloat() : 0.0f;
  const int32_t cur = g_slots.currentAmbient;
  int32_t chosen;
  if (!crossfade) {
    if (freeCount == 0) {
      SND_FadeOutSlot(cur, 0);
      chosen = cur;
    } else {
      chosen = freeCount == 2 ? SECOND : lastFree;
    }
  } else if (freeCount == 0) {
    fadeOutPair(cur, 0);
    fadeOutPair(otherPair(cur), ms);
    chosen = cur;
  } else if (freeCount == 1) {
    // The pair that is not free is the one playing. With pair 4 playing and pair 2 free, 4 and 5
    // fade out while the new sounds start in 2 and 3.
    fadeOutPair(otherPair(lastFree), ms);
    chosen = lastFree;
  } else {
    chosen = SECOND;
  }
  g_slots.currentAmbient = chosen;
  SND_StartSlotVoice(localClientNum, chosen, alias, volume, ms, fraction, saveValue);
  if (secondary) SND_StartSlotVoice(localClientNum, chosen + 1, secondary, volume, ms, fraction, saveValue);
}

// Fades all four slots one by one, so it does not depend on which pair is current.
void SND_StopAmbience(int32_t ms) {
  for (int32_t s = SND_SLOT_AMBIENT_FIRST; s < SND_SLOT_COUNT; ++s) SND_FadeOutSlot(s, ms);
}

void SND_StopAmbienceByName(const char* name, int32_t ms) {
  for (int32_t pair : {SND_SLOT_AMBIENT_FIRST, SND_SLOT_AMBIENT_FIRST + 2}) {
    // Only the main sound's name is compared, but a match fades its secondary too. The name of a
    // secondary stops nothing.
    const SoundVoice* v = slotVoice(pair);
    if (v && sameName(v->alias, name)) fadeOutPair(pair, ms);
  }
}
