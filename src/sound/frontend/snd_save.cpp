// The sound state of a save game.
//
// Every read value that selects something (a count, a slot, a kind) is
// checked before use: a hostile save reaches no voice, slot or queue entry
// outside its table. Voice records are always consumed whole, also when
// their alias no longer exists, so one missing alias never misreads the
// records after it.
#include "sound/frontend/snd_save.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/text/localize.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_env.h"
#include "sound/frontend/snd_focus_zoom.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_music.h"
#include "sound/frontend/snd_queue.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_submix.h"
#include "sound/frontend/snd_voice.h"
#include "sound/frontend/snd_volume.h"
#include "sound/frontend/snd_whizby.h"
#include "sound/mixer/snd_bus_filter.h"
#include "sound/snd_public.h"

namespace {

// Carries the sound state of a saved game into the file and back. SND_Save writes the shared sound
// settings first and then the voices by group, and SND_Restore reads everything in that same
// order, since the voice records are told apart by position alone. Loading takes two steps:
// SND_BeginRestore copies the sound segment into this buffer, and SND_ApplyRestoreBuffer later
// opens the copy and runs SND_Restore on it. A voice that may not play again is still read to its
// end, and only its subtitles are released.
struct RestoreBuffer {
  uint8_t bytes[SND_RESTORE_BUFFER_SIZE];
  uint32_t size;  // 0: nothing pending
  uint8_t compressed;
};
RestoreBuffer g_restore{};

// Does not return, so the checks that call it need no path of their own for going on with a bad
// value.
[[noreturn]] void badSave() { Sys_Error("%s", Loc_SafeGetLocalizedString("GAME_ERR_SAVEGAME_BAD")); }

// What a voice record holds besides its aliases.
struct SavedVoice {
  float origin[3];
  uint16_t entity;
  uint8_t saveByte;
  uint8_t masterPriority;
  float slaveAmount;
  float timescaleWeight;
  int32_t startDelay;
  float basePitch;
  float pitch[3];  // the pitch fade's value, goal, rate
  float mixVolume, volumeNoFade, falloff, focus, envelope;
  float baseVolume;
  float volume[5];  // the volume fade's value, goal, rate, progress, span
  uint8_t shaped;
  float lerp;
  uint32_t saveFlags;
  float offset[3];
  int32_t subtitleCount;
  SndSubtitleEntry subtitles[SND_SUBTITLE_QUEUE_SIZE];
};

// The file's byteFunc decides the direction, so the memory at `p` is the source while saving and
// is overwritten while loading.
void io(MemFile* file, void* p, int32_t n) { file->byteFunc(file, n, p); }

// The state part of a record, the same code both ways.
void archiveState(MemFile* file, SavedVoice* s) {
  io(file, s->origin, 12);
  io(file, &s->entity, 2);
  io(file, &s->saveByte, 1);
  io(file, &s->masterPriority, 1);
  io(file, &s->slaveAmount, 4);
  io(file, &s->timescaleWeight, 4);
  io(file, &s->startDelay, 4);
  io(file, &s->basePitch, 4);
  io(file, s->pitch, 12);
  io(file, &s->mixVolume, 4);
  io(file, &s->volumeNoFade, 4);
  io(file, &s->falloff, 4);
  io(file, &s->focus, 4);
  io(file, &s->envelope, 4);
  io(file, &s->baseVolume, 4);
  io(file, s->volume, 20);
  io(file, &s->shaped, 1);
  io(file, &s->lerp, 4);
  io(file, &s->saveFlags, 4);
  io(file, s->offset, 12);
  io(file, &s->subtitleCount, 4);
  // Has to stand before the loop: while loading, the count has just come from the file and is
  // about to index the fixed `subtitles` array. A count equal to the queue size still passes.
  if (s->subtitleCount < 0 || s->subtitleCount > SND_SUBTITLE_QUEUE_SIZE) badSave();
  for (int32_t i = 0; i < s->subtitleCount; ++i) {
    SndSubtitleEntry& e = s->subtitles[i];
    // The kind passes through one byte of its own, and the entry gets it back only after the
    // check, so a read value above 2 never reaches the entry.
    uint8_t kind = static_cast<uint8_t>(e.kind);
    io(file, &kind, 1);
    io(file, &e.payload, 8);
    io(file, &e.id, 2);
    io(file, &e.value1, 4);
    io(file, &e.value2, 4);
    if (kind > 2) badSave();
    e.kind = kind;
  }
}

SavedVoice stateOf(const SoundVoice& v) {
  SavedVoice s{};
  std::copy(v.origin, v.origin + 3, s.origin);
  s.entity = static_cast<uint16_t>(v.entityNum);
  s.saveByte = v.saveByte;
  s.masterPriority = v.masterPriority;
  s.slaveAmount = v.slaveAmount;
  s.timescaleWeight = v.timescaleWeight;
  s.startDelay = v.startDelayLeft;
  s.basePitch = v.basePitch;
  s.pitch[0] = v.pitchFade.value;
  s.pitch[1] = v.pitchFade.goal;
  s.pitch[2] = v.pitchFade.rate;
  s.mixVolume = v.mixVolume;
  s.volumeNoFade = v.volumeNoFade;
  s.falloff = v.falloff;
  s.focus = v.focus;
  s.envelope = v.meterLevel;
  s.baseVolume = v.baseVolume;
  s.volume[0] = v.volumeFade.value;
  s.volume[1] = v.volumeFade.goal;
  s.volume[2] = v.volumeFade.rate;
  s.volume[3] = v.volumeFade.progress;
  s.volume[4] = v.volumeFade.span;
  s.shaped = v.volumeFade.shaped ? 1 : 0;
  s.lerp = v.lerp;
  s.saveFlags = v.saveFlags;
  std::copy(v.entityOffset, v.entityOffset + 3, s.offset);
  // Clamped so that the copy below stays inside both arrays and archiveState does not reject the
  // game's own save for its count.
  s.subtitleCount = std::clamp(v.subtitleCount, 0, SND_SUBTITLE_QUEUE_SIZE);
  std::copy(v.subtitleQueue, v.subtitleQueue + s.subtitleCount, s.subtitles);
  return s;
}

// Gives the index of the music slot this voice plays for, or -1 for none. The index is saved
// instead of the voice number because the restarted voice may get another number.
int32_t musicSlotOf(int32_t slot) {
  for (int32_t m = 0; m < SND_MUSIC_SLOTS; ++m)
    if (SND_GetSlotVoice(SND_SLOT_MUSIC_FIRST + m) == slot) return m;
  return -1;
}

// A voice is saved only when `saveFlags` is exactly 1; any other value, also one with further bits
// set, leaves it out. Sounds of zero length and ambient voices are left out too.
bool isSaved(int32_t slot) {
  const SoundVoice* v = SND_GetVoice(slot);
  return v && v->state != SND_VOICE_FREE && v->saveFlags == 1 && v->alias &&
         SND_GetAliasLengthSeconds(v->alias) > 0.0f && !SND_IsAmbientVoice(slot);
}

// Both kinds of record begin alike, with two alias references and the state; the tails differ, so
// `stream` must match the reader: readVoice for false, readStreamVoice for true.
void writeVoice(MemFile* file, int32_t slot, bool stream) {
  const SoundVoice& v = *SND_GetVoice(slot);
  SND_WriteAliasRef(file, v.alias);
  SND_WriteAliasRef(file, v.alias2);
  SavedVoice s = stateOf(v);
  archiveState(file, &s);
  float fraction = SND_GetVoicePlayFraction(slot, true);
  int32_t music = musicSlotOf(slot);
  if (!stream) {
    MemFile_WriteData(file, 4, &fraction);
    MemFile_WriteData(file, 4, &music);
    return;
  }
  // The bus timescale counts only by the voice's weight. With weight 0.5 and a bus timescale of
  // 0.5 the blend is 0.25 + 0.5 = 0.75, and 1500 elapsed are stored as 2000.
  const float blend = v.timescaleWeight * SND_GetBusTimescale(SND_GetVoiceBus(slot)) + (1.0f - v.timescaleWeight);
  const float elapsed = static_cast<float>(SND_GetSoundTime() - v.startTime);
  // Adding 0.5 before the cast rounds to the nearest whole number; a blend of zero stores 0 and
  // avoids the division.
  uint32_t elapsedMs = blend > 0.0f ? static_cast<uint32_t>(elapsed / blend + 0.5f) : 0;
  float baseVolume = v.baseVolume, volume = v.volumeFade.value;
  uint32_t unused = 0;
  float origin[3] = {v.origin[0], v.origin[1], v.origin[2]};
  MemFile_WriteData(file, 4, &fraction);
  MemFile_WriteData(file, 4, &elapsedMs);
  MemFile_WriteData(file, 4, &baseVolume);
  MemFile_WriteData(file, 4, &volume);
  MemFile_WriteData(file, 4, &unused);
  MemFile_WriteData(file, 12, origin);
  MemFile_WriteData(file, 4, &music);
}

// Free or unsaved slots leave no trace in the file, so a group's records do not tell which slot
// they came from. The closing string is written even when the driver is not started, because
// readGroup reads until it meets the group's end.
void writeGroup(MemFile* file, int32_t first, int32_t count, bool started) {
  if (started)
    for (int32_t slot = first; slot < first + count; ++slot)
      if (isSaved(slot)) writeVoice(file, slot, false);
  MemFile_WriteString(file, "");
}

// Compares the stored bits, not the values: 0.0 and -0.0 differ, while two NaNs of the same
// pattern are equal. Taking the floats by value also keeps the addresses off the packed alias
// records.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Whether a saved pair may play as one voice again.
bool aliasesAgree(const SoundAlias* a, const SoundAlias* b) {
  // An alias paired with itself passes at once, even with a secondary alias; the tests below are
  // for two different aliases only.
  if (a == b) return true;
  constexpr uint32_t SHARED_FLAGS = SND_FLAG_LOOPING | SND_FLAG_LOAD_TYPE_MASK | SND_FLAG_FULL_DRY |
                                    SND_FLAG_REVERB_OVERRIDE;
  if (!sameBits(a->velocityMin, b->velocityMin) || a->volumeFalloffCurve != b->volumeFalloffCurve ||
      a->speakerMap != b->speakerMap || (a->flags & SHARED_FLAGS) != (b->flags & SHARED_FLAGS) ||
      a->dspBusIndex != b->dspBusIndex || a->masterPriority != b->masterPriority ||
      !sameBits(a->masterPercentage, b->masterPercentage) || !sameBits(a->slavePercentage, b->slavePercentage) ||
      a->startDelay != b->startDelay)
    return false;
  // The flags were found equal above, so testing `a` alone answers for both here and in the
  // looping test below.
  if ((a->flags & SND_FLAG_REVERB_OVERRIDE) && !sameBits(a->reverbOverride, b->reverbOverride)) return false;
  // Volume and pitch ranges have to match for looping sounds only; other pairs may differ in them.
  if ((a->flags & SND_FLAG_LOOPING) &&
      (!sameBits(a->pitchMin, b->pitchMin) || !sameBits(a->pitchMax, b->pitchMax) ||
       !sameBits(a->volMin, b->volMin) || !sameBits(a->volMax, b->volMax)))
    return false;
  auto named = [](const char* s) { return s && s[0]; };
  // Two different aliases are refused as soon as either one names a secondary list.
  return !named(a->secondaryAliasName) && !named(b->secondaryAliasName);
}

// Aliases may have changed since the save, so what they are now is tested, not what they were. A
// null alias, such as one whose name is no longer found, is refused first, before anything reads
// through it.
bool mayRestart(const SoundAlias* a, const SoundAlias* b, bool stream) {
  if (!a || !b) return false;
  if (stream) {
    // Streamed and primed may be mixed at this point, but aliasesAgree compares the load type bits
    // and so refuses two different aliases of unlike type.
    const uint32_t ta = SND_GetLoadType(a->flags), tb = SND_GetLoadType(b->flags);
    if ((ta != SND_LOAD_TYPE_STREAMED && ta != SND_LOAD_TYPE_PRIMED) ||
        (tb != SND_LOAD_TYPE_STREAMED && tb != SND_LOAD_TYPE_PRIMED))
      return false;
  } else {
    // Loaded pairs must share the very same SoundFile record, and its sound must be present.
    const SoundFile* f = a->soundFile;
    if (!f || f != b->soundFile || f->type != SND_FILE_LOADED || !f->exists) return false;
  }
  // A 3D voice needs a listener to be placed against.
  if (!(a->flags & SND_FLAG_2D) && !SND_AnyListenerActive()) return false;
  return aliasesAgree(a, b);
}

// For records that get no voice: their subtitle entries were read from the file and nobody else
// will release them.
void releaseSaved(const SavedVoice& s) {
  for (int32_t i = 0; i < s.subtitleCount; ++i) SND_ReleaseSubtitleEntry(s.subtitles[i], nullptr, 0);
}

// Takes over the record's subtitles: they end up either in the new voice's queue or released, so
// the caller must not release them again.
void restart(const SoundAlias* alias, const SoundAlias* alias2, const SavedVoice& s, float fraction, int32_t music,
             bool isVirtual) {
  SndStartParams p{};
  p.alias = alias;
  p.alias2 = alias2;
  p.lerp = s.lerp;
  p.entityNum = s.entity;
  std::copy(s.origin, s.origin + 3, p.origin);
  p.volume = s.baseVolume;
  p.baseVolume = s.baseVolume;
  p.pitch = s.basePitch;
  p.basePitch = s.basePitch;
  // A NaN is unequal to itself and becomes 0 here, since std::clamp would let it through. A
  // fraction of 1.2 becomes 1.0.
  p.startFraction = std::clamp(fraction == fraction ? fraction : 0.0f, 0.0f, 1.0f);
  p.startDelay = std::max(s.startDelay, 0);
  p.timescaleWeight = s.timescaleWeight;
  p.saveFlags = s.saveFlags;
  p.masterPriority = s.masterPriority;
  p.slaveAmount = s.slaveAmount;
  p.saveByte = s.saveByte;
  int32_t slot = -1;
  SND_StartVoice(&p, &slot, isVirtual);
  SoundVoice* v = SND_GetVoice(slot);
  // Covers a start that yields no voice; `slot` begins at -1 and changes only if SND_StartVoice
  // sets it.
  if (!v || v->state == SND_VOICE_FREE) {
    releaseSaved(s);
    return;
  }
  // The fades go in after the start, because the start parameters carry only the base volume and
  // pitch. A voice saved in the middle of a fade thus continues from its saved value.
  v->volumeFade = SndFade{s.volume[0], s.volume[1], s.volume[2], s.volume[3], s.volume[4], s.shaped};
  v->pitchFade.value = s.pitch[0];
  v->pitchFade.goal = s.pitch[1];
  v->pitchFade.rate = s.pitch[2];
  std::copy(s.offset, s.offset + 3, v->entityOffset);
  v->subtitleCount = s.subtitleCount;
  std::copy(s.subtitles, s.subtitles + s.subtitleCount, v->subtitleQueue);
  // The number comes from the file, so only 0 and 1 are let through; -1 marks a voice that was not
  // music.
  if (music == 0 || music == 1) SND_SetMusicSlotVoice(music, slot);
}

// One record of a loaded or virtual group; false at the group's end.
bool readVoice(MemFile* file, bool isVirtual) {
  bool named = false;
  const SoundAlias* alias = SND_ReadAliasRef(file, &named);
  // `named` and the pointer say different things: an unnamed reference ends the group, while a
  // named one with a null alias is a real record that must still be read to its end.
  if (!named) return false;
  bool partnerNamed = false;
  const SoundAlias* alias2 = SND_ReadAliasRef(file, &partnerNamed);
  // A record without a partner plays the same alias on both sides, which mayRestart then accepts
  // as an equal pair.
  if (!partnerNamed) alias2 = alias;
  SavedVoice s{};
  archiveState(file, &s);
  float fraction = 0.0f;
  int32_t music = -1;
  MemFile_ReadData(file, 4, &fraction);
  MemFile_ReadData(file, 4, &music);
  if (mayRestart(alias, alias2, false))
    restart(alias, alias2, s, fraction, music, isVirtual);
  else
    releaseSaved(s);
  return true;
}

// Reads the entry of one stream slot. An unnamed reference means the slot had nothing to save and
// nothing more belongs to it.
void readStreamVoice(MemFile* file) {
  bool named = false;
  const SoundAlias* alias = SND_ReadAliasRef(file, &named);
  if (!named) return;
  bool partnerNamed = false;
  const SoundAlias* alias2 = SND_ReadAliasRef(file, &partnerNamed);
  if (!partnerNamed) alias2 = alias;
  SavedVoice s{};
  archiveState(file, &s);
  float fraction = 0.0f, baseVolume = 0.0f, volume = 0.0f, origin[3];
  uint32_t elapsedMs = 0, unused = 0;
  int32_t music = -1;
  // All of these are read to bring the file to the music index and the next slot's entry. Only the
  // fraction and the music index go on to restart; volume and origin come from the archived state.
  MemFile_ReadData(file, 4, &fraction);
  MemFile_ReadData(file, 4, &elapsedMs);
  MemFile_ReadData(file, 4, &baseVolume);
  MemFile_ReadData(file, 4, &volume);
  MemFile_ReadData(file, 4, &unused);
  MemFile_ReadData(file, 12, origin);
  MemFile_ReadData(file, 4, &music);
  if (mayRestart(alias, alias2, true))
    restart(alias, alias2, s, fraction, music, false);
  else
    releaseSaved(s);
}

// Bounds the number of records a group may hold: a save never has more
// than the group's slots.
void readGroup(MemFile* file, int32_t slots, bool isVirtual) {
  // The check runs after a record was read: with 32 slots, the thirty-second leaves n at 31 and
  // passes, and a thirty-third makes n 32 and ends in badSave.
  for (int32_t n = 0; readVoice(file, isVirtual); ++n)
    if (n >= slots) badSave();
}

}  // namespace

void SND_Save(MemFile* file) {
  const uint64_t start = file->position;
  const bool started = SND_IsDriverStarted();
  SND_ArchiveEnvironmentEntries(file);
  SND_ArchiveStateStrings(file);
  SND_ArchiveBusTimescales(file);
  SND_ArchiveBusFilters(file);
  SND_ArchiveEntityOverrides(file);
  SND_ArchiveBusVolumes(file);
  SND_SaveSubmixes(file);
  SND_ArchiveFocusZoom(file);
  SND_ArchiveWhizbyParams(file);
  SND_SaveContextCache(file);
  SND_SavePlayHistory(file);
  {
    // Held across all the voice groups, so that the voices are written under a single hold of the
    // lock.
    CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
    writeGroup(file, SND_VOICES_3D_FIRST, SND_VOICES_3D_COUNT, started);
    writeGroup(file, SND_VOICES_2D_FIRST, SND_VOICES_2D_COUNT, started);
    // Streams are written one entry per slot, a record or the bare string, with no mark at the
    // end; SND_Restore makes exactly one read per slot over the same range.
    for (int32_t slot = SND_VOICES_STREAM_FIRST; slot < SND_VOICES_VIRTUAL_FIRST; ++slot) {
      if (started && isSaved(slot))
        writeVoice(file, slot, true);
      else
        MemFile_WriteString(file, "");
    }
    writeGroup(file, SND_VOICES_VIRTUAL_FIRST, SND_VOICES_VIRTUAL_COUNT, started);
  }
  SND_SaveCinematicSounds(file);
  const uint64_t bytes = file->position - start;
  // The limit is that of the buffer SND_BeginRestore copies into, so state too large to load again
  // already fails while saving.
  if (bytes > SND_RESTORE_BUFFER_SIZE)
    Sys_Error("SND_RESTORE_BUFFER_SIZE exceeded when saving, 0x%x out of 0x%x", static_cast<uint32_t>(bytes),
              SND_RESTORE_BUFFER_SIZE);
}

void SND_BeginRestore(MemFile* file) {
  if (SND_IsDriverStarted()) SND_StopSounds(SND_STOP_KEEP_MUSIC | SND_STOP_KEEP_AMBIENCE);
  SND_PauseSounds();
  // Drops an earlier pending restore first, so each early exit below leaves nothing to apply.
  g_restore.size = 0;
  const uint64_t length = file->segmentLength;
  if (length > SND_RESTORE_BUFFER_SIZE)
    Sys_Error("SND_RESTORE_BUFFER_SIZE exceeded, 0x%x out of 0x%x", static_cast<uint32_t>(length),
              SND_RESTORE_BUFFER_SIZE);
  // Without a selected segment, with less than 4 bytes, or with a segment reaching past the file's
  // end, nothing becomes pending. A start of 100 and a length of 50 in a file of 140 bytes is
  // refused, as 150 exceeds 140.
  if (file->segmentIndex < 0 || length < 4 || file->segmentStart + length > file->size) return;
  std::memcpy(g_restore.bytes, file->buffer + file->segmentStart, length);
  g_restore.size = static_cast<uint32_t>(length);
  // Kept with the bytes because the copy is later opened through a new MemFile, which has to be
  // told again.
  g_restore.compressed = file->compressed;
  SND_SetRestorePending(true);
}

void SND_Restore(MemFile* file) {
  if (!SND_IsDriverStarted()) return;
  // These calls must keep the order of SND_Save: each one starts reading where the one before it
  // stopped. Calls in between that take no file do not disturb this.
  SND_ArchiveEnvironmentEntries(file);
  SND_ArchiveStateStrings(file);
  SND_ArchiveBusTimescales(file);
  SND_ArchiveBusFilters(file);
  SND_ArchiveEntityOverrides(file);
  SND_ArchiveBusVolumes(file);
  SND_ResetVolModLevels();
  SND_RestoreSubmixes(file);
  SND_ArchiveFocusZoom(file);
  SND_ArchiveWhizbyParams(file);
  SND_RestoreContextCache(file);
  SND_RestorePlayHistory(file);
  SND_ApplyRestoredEnvironment();
  // Taken only once the settings are in place and held to the end, over the restart of all voices
  // and the cinematic sounds.
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  readGroup(file, SND_VOICES_3D_COUNT, false);
  readGroup(file, SND_VOICES_2D_COUNT, false);
  for (int32_t slot = SND_VOICES_STREAM_FIRST; slot < SND_VOICES_VIRTUAL_FIRST; ++slot) readStreamVoice(file);
  readGroup(file, SND_VOICES_VIRTUAL_COUNT, true);
  SND_RestoreCinematicSounds(file);
}

bool SND_ApplyRestoreBuffer() {
  if (!g_restore.size) return false;
  MemFile file;
  // Has to come before the size is cleared, as it takes the size from the buffer. The bytes are
  // not copied here, so they must stay untouched until the read is over.
  MemFile_InitForReadingFrom(&file, g_restore.size, g_restore.bytes, g_restore.compressed != 0, SND_SAVE_SEGMENT);
  // Whatever the read does, the data is applied once.
  g_restore.size = 0;
  MemFile_MoveToSegment(&file, SND_SAVE_SEGMENT);
  SND_Restore(&file);
  MemFile_MoveToSegment(&file, -1);
  return true;
}

uint32_t SND_GetPendingRestoreSize() { return g_restore.size; }
// Clearing the size is enough, as SND_ApplyRestoreBuffer tests nothing else before it reads; the
// old bytes stay until the next copy.
void SND_ClearRestoreBuffer() { g_restore.size = 0; }
