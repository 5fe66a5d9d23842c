// Three small services that tie sounds to the rest of the client:
// subtitles and end-of-sound notices held by the voice they belong to until
// its length is known or it ends; sounds queued from any thread at a point,
// played by the next sound frame; and the short list of pending sounds,
// nearest to the listener first, that the client game fills and plays in
// one go.
//
// The queue is the only state other threads touch (critical section 130);
// the subtitle entries run on the main thread. The pending list is filled by
// the effects' workers through the client game, so it keeps a lock of its
// own.
#pragma once

#include <cstdint>
#include <vector>

struct SoundAlias;
struct SoundAliasList;
struct SoundVoice;

// Both queues empty (start-up and shutdown).
void SND_InitSoundQueues();
void SND_ClearSoundQueues();

// ---------------------------------------------------------------------------
// Subtitles and notices (kinds: 0 end-of-sound notice, 1 subtitle, 2 entity
// notification)
// ---------------------------------------------------------------------------

// Handle 0 (a looping sound) or -1 (none), a handle no voice holds, or a
// voice whose alias is gone: released at once with time 0. A voice whose
// length is known releases kinds 1 and 2 at once with it. Otherwise the
// entry waits on the voice (the same kind, payload and id only once).
void SND_ShowSubtitleForVoice(int32_t handle, int32_t payload, int32_t kind, int32_t id, bool value1,
                              int32_t value2);
void SND_ShowSubtitle(int32_t handle, int32_t payload, int32_t kind, int32_t id);
void SND_ShowSubtitleWithValue(int32_t handle, int32_t payload, int32_t kind, int32_t id, int32_t value2);
void SND_ShowSubtitleWithFlag(int32_t handle, int32_t payload, int32_t kind, int32_t id);
// Releases every queued entry of the record with time 0 (a restored voice).
void SND_FlushSubtitles(SoundVoice* voice);
// Handle 0 or -1: true with 0; a handle no voice holds or whose length is
// not known yet: false; else true with the length.
bool SND_GetSoundLength(int32_t handle, int32_t* outMs);

// ---------------------------------------------------------------------------
// Queued sounds (any thread)
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_QUEUED_SOUNDS = 32;
struct SndQueuedSound {
  const SoundAliasList* list;
  float origin[3];
  float volume;
  float pitch;
};
// Appended while fewer than 32 wait; a 33rd is dropped.
void SND_QueueSoundAtOrigin(const SoundAliasList* list, const float* origin, float volume, float pitch);
// The sound frame: takes and empties the queue; without an active listener
// the taken sounds are dropped, else each plays at its point on the world
// entity (its alias picked with id 3998).
void SND_PlayQueuedSounds();
std::vector<SndQueuedSound> SND_GetQueuedSounds();

// ---------------------------------------------------------------------------
// Pending sounds
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_PENDING_SOUNDS = 32;
struct SndPendingSound {
  const SoundAlias* alias;
  int32_t entityNum;
  float origin[3];
  float distanceSq;
};
// Inserted by squared distance to listener 0 (the largest float without
// one); a full list drops its farthest for a nearer sound, and a sound
// farther than all 32 held is not added.
void SND_AddPendingSound(const SoundAlias* alias, int32_t entityNum, const float* origin);
// Plays the list (volume and pitch 1, save flags 1) and empties it.
void SND_PlayPendingSounds();
void SND_ClearPendingSounds();
std::vector<SndPendingSound> SND_GetPendingSounds();

// ---------------------------------------------------------------------------
// Delayed sounds and sounds waiting for a cinematic frame (both saved with
// the level; the cinematic queue's interface is in sound/snd_public.h)
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_DELAYED_SOUNDS = 16;
// Shorter delays play at once.
inline constexpr int32_t SND_DELAY_MIN_MS = 10;
struct SndDelayedSound {
  const SoundAliasList* list;
  int32_t entityNum;
  float origin[3];
  float volume;
  float pitch;
  uint32_t due;  // in the queue's time (Sys_Milliseconds)
  uint8_t used;
};
// A delay of SND_DELAY_MIN_MS or more goes into the ring (due = the
// queue's time base + delay; the oldest entry is overwritten when the ring
// wraps) and answers 0; a shorter one plays now through the client game and
// answers its handle. A missing list: -1, nothing queued.
int32_t SND_QueueDelayedSound(int32_t delayMs, const char* aliasName, int32_t entityNum, const float* origin,
                              float volume, float pitch);
// Plays (through the client game) and frees every entry due by `now`.
void SND_PlayDueDelayedSounds(uint32_t now);
std::vector<SndDelayedSound> SND_GetDelayedSounds();
// Both queues empty and the time base set to Sys_Milliseconds (the level
// reset).
void SND_ResetQueuedSounds();

struct MemFile;
// The cinematic queue's entries that hold an alias: frame, entity, alias
// reference and the two words. The restore empties the queue first; a
// count past the queue is the fatal "GAME_ERR_SAVEGAME_BAD" and an entry
// whose alias is gone is dropped.
void SND_SaveCinematicSounds(MemFile* file);
void SND_RestoreCinematicSounds(MemFile* file);
