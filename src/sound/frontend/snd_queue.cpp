// Subtitles and notices held by voices, sounds queued from other threads,
// and the pending sounds nearest to the listener.
#include "sound/frontend/snd_queue.h"

#include <algorithm>
#include <mutex>

#include "core/com_clock.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/text/localize.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_requests.h"
#include "sound/frontend/snd_voice.h"
#include "sound/snd_public.h"

namespace {

struct QueuedSounds {
  SndQueuedSound entries[SND_QUEUED_SOUNDS];
  int32_t count;
};
QueuedSounds g_queued;  // critical section 130

// entries[0..count) stays sorted by ascending distanceSq. The insertion's binary search and the
// dropping of the last entry both depend on that order.
struct PendingSounds {
  std::mutex lock;
  SndPendingSound entries[SND_PENDING_SOUNDS];
  int32_t count;
};
PendingSounds g_pending;

// The payload passes through uint32_t before it is widened, so -1 becomes 0xFFFFFFFF without sign
// extension. SND_HasVoiceNotify builds its search key with the same casts; change both together or
// notices will not be found.
SndSubtitleEntry makeEntry(int32_t payload, int32_t kind, int32_t id, uint32_t value1, uint32_t value2) {
  return SndSubtitleEntry{static_cast<uint32_t>(kind), static_cast<uint64_t>(static_cast<uint32_t>(payload)),
                          static_cast<uint16_t>(id), value1, value2};
}

SndHeldNoticeHooks g_held;

// The request seam's plays answer handles no voice holds: their notices wait
// for the test to end the voice, as a real voice's would.
bool seamHoldsHandle(int32_t handle, const SndSubtitleEntry& e) {
  const SndRequestHooks* hooks = SND_GetRequestHooks();
  // Only end-of-sound notices with a positive handle are handed over, and only while both the play
  // hook and the hold hook are set. On false the caller releases the entry itself.
  if (!hooks || !hooks->play || handle <= 0 || e.kind != 0 || !g_held.hold) return false;
  return g_held.hold(handle, static_cast<int32_t>(e.payload), e.id, e.value1 != 0, static_cast<int32_t>(e.value2));
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call. Null resets them to
// none.
void SND_SetHeldNoticeHooks(const SndHeldNoticeHooks* hooks) { g_held = hooks ? *hooks : SndHeldNoticeHooks{}; }

void SND_InitSoundQueues() { SND_ClearSoundQueues(); }

void SND_ClearSoundQueues() {
  {
    // The queue's section is left before the pending list's lock is taken, so the two are never
    // nested here.
    CriticalSectionScope queue(CRITSECT_SOUND_QUEUE);
    g_queued.count = 0;
  }
  SND_ClearPendingSounds();
}

// ===========================================================================
// Subtitles
// ===========================================================================

void SND_ShowSubtitleForVoice(int32_t handle, int32_t payload, int32_t kind, int32_t id, bool value1,
                              int32_t value2) {
  SND_NoteCall("SND_ShowSubtitleForVoice", "%d %d %d %d %d %d", handle, payload, kind, id, value1,
                               value2);
  const SndSubtitleEntry entry = makeEntry(payload, kind, id, value1 ? 1u : 0u, static_cast<uint32_t>(value2));
  // Held from the lookup to the queueing, so no other holder of this section can change the voice
  // in between.
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  // Handles of 0 and below skip the lookup and become slot -1, for which the code counts on
  // SND_GetVoice answering null.
  const int32_t slot = handle > 0 ? SND_FindVoiceByHandle(handle) : -1;
  const SoundVoice* v = SND_GetVoice(slot);
  if (!v || !v->alias) {
    if (seamHoldsHandle(handle, entry)) return;
    SND_ReleaseSubtitleEntry(entry, nullptr, 0);
    return;
  }
  // A negative lengthMs means the length is not known yet. With a length of 2500, a subtitle is
  // released at once with 2500, while a kind 0 notice still goes on to the queue because it waits
  // for the end of the sound, not for its length.
  if (v->lengthMs >= 0 && (kind == 1 || kind == 2)) {
    SND_ReleaseSubtitleEntry(entry, v->alias, v->lengthMs);
    return;
  }
  // A fourth distinct entry finds the queue full and is dropped (the voice
  // code reports it).
  SND_QueueVoiceSubtitle(slot, entry);
}

void SND_ShowSubtitle(int32_t handle, int32_t payload, int32_t kind, int32_t id) {
  SND_ShowSubtitleForVoice(handle, payload, kind, id, false, 0);
}
void SND_ShowSubtitleWithValue(int32_t handle, int32_t payload, int32_t kind, int32_t id, int32_t value2) {
  SND_ShowSubtitleForVoice(handle, payload, kind, id, false, value2);
}
// The flag travels as value1 = 1, which the request seam's hold hook receives as true; the other
// two short forms send 0.
void SND_ShowSubtitleWithFlag(int32_t handle, int32_t payload, int32_t kind, int32_t id) {
  SND_ShowSubtitleForVoice(handle, payload, kind, id, true, 0);
}

// The owner becomes the payload and soundIndex the id of a kind 0 entry, the same pair
// SND_HasVoiceNotify searches for. The third argument is ignored.
void SND_NotifyWhenVoiceEnds(int32_t voice, int32_t owner, int32_t, int32_t soundIndex) {
  SND_ShowSubtitleWithFlag(voice, owner, 0, soundIndex);
}

bool SND_HasVoiceNotify(int32_t owner, int32_t soundIndex) {
  // Notices waiting on voices are searched first; the held hook is asked only when none matches
  // and may be unset.
  return SND_HasQueuedNotification(static_cast<uint64_t>(static_cast<uint32_t>(owner)),
                                   static_cast<uint16_t>(soundIndex)) ||
         (g_held.held && g_held.held(owner, soundIndex));
}

void SND_FlushSubtitles(SoundVoice* voice) {
  if (!voice) return;
  // The count is limited to the array's size before it is used as an index. Each entry is released
  // with the voice's alias, and the count is reset only after the last one.
  const int32_t count = std::clamp(voice->subtitleCount, 0, SND_SUBTITLE_QUEUE_SIZE);
  for (int32_t i = 0; i < count; ++i) SND_ReleaseSubtitleEntry(voice->subtitleQueue[i], voice->alias, 0);
  voice->subtitleCount = 0;
}

bool SND_GetSoundLength(int32_t handle, int32_t* outMs) {
  // Cleared first, so the caller reads 0 on each path that fails. outMs may be null when only the
  // answer matters.
  if (outMs) *outMs = 0;
  if (handle == 0 || handle == -1) return true;
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  const SoundVoice* v = SND_GetVoice(SND_FindVoiceByHandle(handle));
  if (!v || v->lengthMs < 0) return false;
  if (outMs) *outMs = v->lengthMs;
  return true;
}

bool SND_GetLengthMs(int32_t voice, int32_t* outMs) {
  SND_NoteCall("SND_GetLengthMs", "%d", voice);
  return SND_GetSoundLength(voice, outMs);
}

// ===========================================================================
// Queued sounds
// ===========================================================================

void SND_QueueSoundAtOrigin(const SoundAliasList* list, const float* origin, float volume, float pitch) {
  CriticalSectionScope queue(CRITSECT_SOUND_QUEUE);
  // When the queue is full the new sound is dropped without notice; those already waiting keep
  // their places.
  if (g_queued.count >= SND_QUEUED_SOUNDS) return;
  SndQueuedSound& q = g_queued.entries[g_queued.count++];
  q.list = list;
  // A null origin is stored as the point 0, 0, 0.
  for (int i = 0; i < 3; ++i) q.origin[i] = origin ? origin[i] : 0.0f;
  q.volume = volume;
  q.pitch = pitch;
}

void SND_QueueSpeedSound(const SoundAliasList* list, const float* origin, float volume, float pitch) {
  SND_NoteCall("SND_QueueSpeedSound", "%p %g %g %g %g %g", static_cast<const void*>(list),
                               origin ? origin[0] : 0.0f, origin ? origin[1] : 0.0f, origin ? origin[2] : 0.0f,
                               volume, pitch);
  SND_QueueSoundAtOrigin(list, origin, volume, pitch);
}

void SND_PlayQueuedSounds() {
  // The entries are copied out under the section and played after it is left, so other threads can
  // go on queueing during the plays. What they add then waits for the next call.
  SndQueuedSound taken[SND_QUEUED_SOUNDS];
  int32_t count;
  {
    CriticalSectionScope queue(CRITSECT_SOUND_QUEUE);
    count = g_queued.count;
    std::copy_n(g_queued.entries, count, taken);
    g_queued.count = 0;
  }
  // A 3D sound without a listener would be an error: the taken sounds go.
  if (!SND_AnyListenerActive()) return;
  for (int32_t i = 0; i < count; ++i) {
    const SndQueuedSound& q = taken[i];
    // The alias is picked from the list at play time, not when the sound was queued. A list that
    // yields none is skipped.
    const SoundAlias* alias = SND_PickSoundAlias(q.list, SND_ID_WORLD);
    if (alias) SND_PlaySoundAliasWithParams(alias, q.volume, q.pitch, SND_ID_WORLD, q.origin, 0, 1);
  }
}

std::vector<SndQueuedSound> SND_GetQueuedSounds() {
  // Returns a copy made under the section, so the caller can read it while other threads queue.
  CriticalSectionScope queue(CRITSECT_SOUND_QUEUE);
  return std::vector<SndQueuedSound>(g_queued.entries, g_queued.entries + g_queued.count);
}

// ===========================================================================
// Pending sounds
// ===========================================================================

void SND_AddPendingSound(const SoundAlias* alias, int32_t entityNum, const float* origin) {
  if (!origin) return;
  // The distance is measured once, before the lock, and not updated if the listener moves while
  // the sound waits.
  SndPendingSound s{alias, entityNum, {origin[0], origin[1], origin[2]}, SND_DistanceSqToListener(origin)};
  // A distance that is not a number counts as the farthest.
  if (!(s.distanceSq == s.distanceSq)) return;
  std::lock_guard<std::mutex> hold(g_pending.lock);
  SndPendingSound* first = g_pending.entries;
  // upper_bound puts a sound behind those at an equal distance: with 100, 400 and 900 held, a new
  // 400 goes in at index 2, so earlier sounds keep their turn.
  SndPendingSound* at = std::upper_bound(first, first + g_pending.count, s.distanceSq,
                                         [](float d, const SndPendingSound& e) { return d < e.distanceSq; });
  if (g_pending.count >= SND_PENDING_SOUNDS) {
    // Farther than every held sound: not added; else the farthest goes.
    if (at == first + g_pending.count) return;
    // Lowering the count gives up the last entry, the farthest, and leaves room for the shift
    // below. A new sound that ties with the farthest has already returned above.
    g_pending.count = SND_PENDING_SOUNDS - 1;
  }
  // Source and destination overlap by all but one entry, so the move has to run from the back.
  // With nothing behind the new sound the range is empty.
  std::move_backward(at, first + g_pending.count, first + g_pending.count + 1);
  *at = s;
  ++g_pending.count;
}

void SND_AddEffectSound(const SoundAlias* alias, int32_t entityNum, const float* origin) {
  SND_NoteCall("SND_AddEffectSound", "%p %d %g %g %g", static_cast<const void*>(alias), entityNum,
                               origin ? origin[0] : 0.0f, origin ? origin[1] : 0.0f, origin ? origin[2] : 0.0f);
  SND_AddPendingSound(alias, entityNum, origin);
}

void SND_PlayPendingSounds() {
  // Taken as a copy so the lock is not held while playing; the sorted order means the nearest
  // sounds start first.
  SndPendingSound taken[SND_PENDING_SOUNDS];
  int32_t count;
  {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    count = g_pending.count;
    std::copy_n(g_pending.entries, count, taken);
    g_pending.count = 0;
  }
  // Without a listener only 2D sounds can play (a 3D one would be an
  // error); the rest of the list goes.
  const bool listener = SND_AnyListenerActive();
  for (int32_t i = 0; i < count; ++i) {
    const SoundAlias* alias = taken[i].alias;
    if (alias && (listener || (alias->flags & SND_FLAG_2D)))
      SND_PlaySoundAliasWithParams(alias, 1.0f, 1.0f, taken[i].entityNum, taken[i].origin, 0, 1);
  }
}

void SND_ClearPendingSounds() {
  std::lock_guard<std::mutex> hold(g_pending.lock);
  g_pending.count = 0;
}

std::vector<SndPendingSound> SND_GetPendingSounds() {
  std::lock_guard<std::mutex> hold(g_pending.lock);
  return std::vector<SndPendingSound>(g_pending.entries, g_pending.entries + g_pending.count);
}

// ===========================================================================
// Cinematic and delayed sounds
// ===========================================================================

namespace {

// The cinematic queue is filled from the server thread and read by the
// client's frame; the delayed ring by the main thread only.
struct CinematicQueue {
  std::mutex lock;
  SndCinematicSound slots[SND_CINEMATIC_SOUND_SLOTS];
  const SoundAlias* alias[SND_CINEMATIC_SOUND_SLOTS];
  bool used[SND_CINEMATIC_SOUND_SLOTS];
};
CinematicQueue g_cinematic{};

// `next` is the slot written next and, because the ring fills in order, also where the oldest
// entry lies. timeBase is the time of the last SND_PlayDueDelayedSounds or reset, not the current
// clock.
struct DelayedSounds {
  SndDelayedSound ring[SND_DELAYED_SOUNDS];
  int32_t next;
  uint32_t timeBase;
};
DelayedSounds g_delayed{};

int32_t playThroughClientGame(const SoundAliasList* list, int32_t entityNum, const float* origin, float volume,
                              float pitch) {
  const SndClientGameHooks& hooks = SND_GetClientGameHooks();
  // Without the client game's hook the sound is dropped and the caller gets SND_NO_HANDLE.
  if (!hooks.playSoundAliasByNameScaled) return SND_NO_HANDLE;
  return hooks.playSoundAliasByNameScaled(0, entityNum, origin, list, volume, pitch);
}

}  // namespace

bool SND_QueueCinematicSound(int32_t frame, int32_t entityNum, const SoundAliasList* list, int32_t startOffsetMs,
                             int32_t flag) {
  if (!list) return false;
  // The choice is made now, so the alias picked here is the one later played or saved. If none is
  // found, the entry still takes a slot and true is returned, but it is neither played nor saved.
  const SoundAlias* alias = SND_PickSoundAliasFromList(list, entityNum);
  std::lock_guard<std::mutex> hold(g_cinematic.lock);
  for (int32_t i = 0; i < SND_CINEMATIC_SOUND_SLOTS; ++i) {
    if (g_cinematic.used[i]) continue;
    g_cinematic.used[i] = true;
    g_cinematic.slots[i] = SndCinematicSound{frame, entityNum, list, startOffsetMs, flag};
    g_cinematic.alias[i] = alias;
    SND_NoteCall("SND_QueueCinematicSound", "%d %d %d", frame, entityNum, startOffsetMs);
    return true;
  }
  // Every slot is in use: the sound is dropped and the caller is told so.
  return false;
}

int32_t SND_StartCinematicSounds(int32_t frame) {
  const SoundAlias* due[SND_CINEMATIC_SOUND_SLOTS];
  SndCinematicSound dueSounds[SND_CINEMATIC_SOUND_SLOTS];
  int32_t started = 0;
  {
    std::lock_guard<std::mutex> hold(g_cinematic.lock);
    for (int32_t i = 0; i < SND_CINEMATIC_SOUND_SLOTS; ++i) {
      // Frames up to the given one are due, so a skipped frame loses nothing: an entry for frame
      // 120 stays at 118 and starts at 123.
      if (!g_cinematic.used[i] || g_cinematic.slots[i].frame > frame) continue;
      due[started] = g_cinematic.alias[i];
      dueSounds[started++] = g_cinematic.slots[i];
      g_cinematic.used[i] = false;
    }
  }
  // Played outside the queue's lock: a play takes the sound lock.
  for (int32_t i = 0; i < started; ++i) {
    const SndCinematicSound& s = dueSounds[i];
    SND_NoteCall("SND_StartCinematicSound", "%d %d %d", s.frame, s.entityNum, s.startOffsetMs);
    // An entry with no alias, or one that comes due before the driver has started, is used up
    // without playing and still counts in the result. A negative offset is raised to 0 first,
    // since -5 cast to unsigned would be 4294967291.
    if (due[i] && SND_IsDriverStarted())
      SND_PlaySoundAliasAtOrigin(due[i], s.entityNum, nullptr, static_cast<uint32_t>(std::max(s.startOffsetMs, 0)), 1,
                                 0);
  }
  return started;
}

std::vector<SndCinematicSound> SND_GetQueuedCinematicSounds() {
  std::lock_guard<std::mutex> hold(g_cinematic.lock);
  std::vector<SndCinematicSound> out;
  for (int32_t i = 0; i < SND_CINEMATIC_SOUND_SLOTS; ++i)
    if (g_cinematic.used[i]) out.push_back(g_cinematic.slots[i]);
  return out;
}

void SND_ClearCinematicSounds() {
  std::lock_guard<std::mutex> hold(g_cinematic.lock);
  // Only the flags are cleared; the old contents stay until the slot is filled again.
  for (bool& used : g_cinematic.used) used = false;
}

int32_t SND_QueueDelayedSound(int32_t delayMs, const char* aliasName, int32_t entityNum, const float* origin,
                              float volume, float pitch) {
  // A null name and an unknown one end alike, with SND_NO_HANDLE.
  const SoundAliasList* list = aliasName ? SND_FindAliasList(aliasName) : nullptr;
  if (!list) return SND_NO_HANDLE;
  if (delayMs < SND_DELAY_MIN_MS) return playThroughClientGame(list, entityNum, origin, volume, pitch);
  // The slot is taken without looking at `used`, so with 16 sounds still waiting a 17th replaces
  // the oldest, which then never plays.
  SndDelayedSound& e = g_delayed.ring[g_delayed.next];
  g_delayed.next = (g_delayed.next + 1) % SND_DELAYED_SOUNDS;
  e = SndDelayedSound{list, entityNum, {0.0f, 0.0f, 0.0f}, volume, pitch,
                      g_delayed.timeBase + static_cast<uint32_t>(delayMs), 1};
  // A null origin leaves 0, 0, 0 in the entry, so a delayed sound always hands the hook a point,
  // whereas the immediate path passes the null on.
  if (origin) std::copy(origin, origin + 3, e.origin);
  return 0;
}

void SND_PlayDueDelayedSounds(uint32_t now) {
  // The queue's time moves with the sound frames.
  g_delayed.timeBase = now;
  for (int32_t i = 0; i < SND_DELAYED_SOUNDS; ++i) {
    // Starting at `next` walks the ring from the oldest entry to the newest, so sounds due in the
    // same call play in the order they were queued.
    SndDelayedSound& e = g_delayed.ring[(g_delayed.next + i) % SND_DELAYED_SOUNDS];
    // The signed difference survives the wrap of the millisecond counter: with due 4294967291 and
    // now 5 it is 10, so the entry is due. A plain comparison would hold it back.
    if (!e.used || static_cast<int32_t>(now - e.due) < 0) continue;
    // Freed before the hook runs, so that clearing the flag cannot wipe out an entry written to
    // this slot during the play.
    e.used = 0;
    playThroughClientGame(e.list, e.entityNum, e.origin, e.volume, e.pitch);
  }
}

// Listed from oldest to newest. No lock is taken, since the ring belongs to the main thread.
std::vector<SndDelayedSound> SND_GetDelayedSounds() {
  std::vector<SndDelayedSound> out;
  for (int32_t i = 0; i < SND_DELAYED_SOUNDS; ++i) {
    const SndDelayedSound& e = g_delayed.ring[(g_delayed.next + i) % SND_DELAYED_SOUNDS];
    if (e.used) out.push_back(e);
  }
  return out;
}

void SND_ResetQueuedSounds() {
  SND_ClearCinematicSounds();
  g_delayed = DelayedSounds{};
  // Must follow the reset, which zeroes the time base. With a base of 0, a sound queued before the
  // next update would get a due time of just its delay and play far too early.
  g_delayed.timeBase = Sys_Milliseconds();
}

void SND_SaveCinematicSounds(MemFile* file) {
  // Held over both passes, so the count written first matches the number of records that follow.
  std::lock_guard<std::mutex> hold(g_cinematic.lock);
  uint32_t count = 0;
  for (int32_t i = 0; i < SND_CINEMATIC_SOUND_SLOTS; ++i) count += g_cinematic.used[i] && g_cinematic.alias[i];
  MemFile_WriteData(file, 4, &count);
  for (int32_t i = 0; i < SND_CINEMATIC_SOUND_SLOTS; ++i) {
    if (!g_cinematic.used[i] || !g_cinematic.alias[i]) continue;
    const SndCinematicSound& s = g_cinematic.slots[i];
    // The entity is stored in 16 bits, and the restore reads it back as unsigned. The order and
    // sizes of these writes must match the reads in SND_RestoreCinematicSounds.
    const uint16_t entity = static_cast<uint16_t>(s.entityNum);
    MemFile_WriteData(file, 4, &s.frame);
    MemFile_WriteData(file, 2, &entity);
    SND_WriteAliasRef(file, g_cinematic.alias[i]);
    MemFile_WriteData(file, 4, &s.startOffsetMs);
    MemFile_WriteData(file, 4, &s.flag);
  }
}

void SND_RestoreCinematicSounds(MemFile* file) {
  SND_ClearCinematicSounds();
  uint32_t count = 0;
  MemFile_ReadData(file, 4, &count);
  // Checked before any record is read, since a count beyond the slots cannot come from the save
  // above.
  if (count > SND_CINEMATIC_SOUND_SLOTS) Sys_Error("%s", Loc_SafeGetLocalizedString("GAME_ERR_SAVEGAME_BAD"));
  for (uint32_t i = 0; i < count; ++i) {
    SndCinematicSound s{};
    uint16_t entity = 0;
    MemFile_ReadData(file, 4, &s.frame);
    MemFile_ReadData(file, 2, &entity);
    const SoundAlias* alias = SND_ReadAliasRef(file);
    MemFile_ReadData(file, 4, &s.startOffsetMs);
    MemFile_ReadData(file, 4, &s.flag);
    // The skip comes only after the whole record has been read; leaving earlier would make the
    // next record start in the middle of this one.
    if (!alias) continue;
    s.entityNum = entity;
    // The list is not in the save, so it is looked up again by the alias's name.
    s.list = SND_FindLoadedAliasList(alias->aliasName);
    // The lock covers only the search for a free slot, not the file reads or the alias lookups. If
    // no slot is free, the entry is dropped.
    std::lock_guard<std::mutex> hold(g_cinematic.lock);
    for (int32_t k = 0; k < SND_CINEMATIC_SOUND_SLOTS; ++k) {
      if (g_cinematic.used[k]) continue;
      g_cinematic.used[k] = true;
      g_cinematic.slots[k] = s;
      g_cinematic.alias[k] = alias;
      break;
    }
  }
}
