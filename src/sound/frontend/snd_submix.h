// Submixes: up to 16 named sets of per-volume-mod-group levels that fade in
// and out, blend and stack (their levels multiply per group). A slot holds
// one reference on its canonical name string. Main thread.
#pragma once

#include <cstdint>

#include "sound/frontend/snd_volume.h"

struct SoundSubmix;

inline constexpr int32_t SND_MAX_SUBMIXES = 16;
// The group of a submix entry that sets every group.
inline constexpr uint16_t SND_SUBMIX_ALL_GROUPS = 65534;
// The group of a command's pair that sets every group.
inline constexpr int32_t SND_SUBMIX_PAIR_ALL_GROUPS = -2;
// The submix update runs once this much sound time has passed.
inline constexpr uint32_t SND_SUBMIX_UPDATE_MS = 21;
// The fade the changed group levels are handed over with.
inline constexpr int32_t SND_SUBMIX_LEVEL_FADE_MS = 20;

enum SndSubmixState : uint32_t { SND_SUBMIX_FREE = 0, SND_SUBMIX_ACTIVE = 1, SND_SUBMIX_CLEARING = 2 };
enum SndSubmixGroupState : uint32_t { SND_SUBMIX_GROUP_IDLE = 0, SND_SUBMIX_GROUP_SET = 1, SND_SUBMIX_GROUP_RETURNING = 2 };

struct SndSubmixGroup {
  uint32_t state;  // SndSubmixGroupState
  int32_t fadeOutMs;
  float current;
  float target;
  float step;  // per ms
};

struct SndSubmixSlot {
  uint32_t name;   // canonical string number; 0 while free
  uint32_t state;  // SndSubmixState
  SndSubmixGroup groups[SND_MAX_VOLMOD_GROUPS];
  float blendCurrent;
  float blendTarget;
  float blendStep;
  uint32_t sticky;
};

// The "soundsubmix" asset of that name (null for none or a default), asked
// of the client game.
const SoundSubmix* SND_FindSubmix(const char* name);

// Every slot freed (their name references dropped).
void SND_InitSubmixes();
// Every slot freed and `now` taken as the time of the last update (the
// reset for a new level and for a restore).
void SND_ResetSubmixesForRestore(uint32_t now);
// fadeMs -1: the entries' own fade-in times (pairs then change at once).
void SND_AddSubmix(uint32_t name, int32_t fadeMs, float scale, int32_t pairCount, const int32_t* groups,
                   const float* levels);
void SND_ClearSubmix(uint32_t name, int32_t fadeMs);
void SND_ClearAllSubmixes(int32_t fadeMs);
// The blend clamped to 0..1; not a number: nothing.
void SND_BlendSubmix(uint32_t name, float blend, int32_t ms);
void SND_SetSubmixSticky(uint32_t name, bool sticky);
// Advances every slot by dt ms and hands the changed group levels (every
// level when forced) to SND_SetVolModLevel.
void SND_UpdateSubmixes(int32_t dt, bool force);
// From the sound frame: SND_UpdateSubmixes once SND_SUBMIX_UPDATE_MS of
// sound time have passed since its last run.
void SND_UpdateSubmixesTimed(uint32_t now, bool force);

const SndSubmixSlot* SND_GetSubmixSlot(int32_t index);

// The save's submix block: the slots in use, each by its name, with its
// blend and one 20-byte record per volume-mod group (a record not in use is
// written as zeros and reset to idle). The restore frees every slot first,
// reads the slots into slots 0, 1, ... (records past the ones saved are
// idle) and applies them at once with a forced update. A count past the
// table is the fatal "GAME_ERR_SAVEGAME_BAD".
struct MemFile;
void SND_SaveSubmixes(MemFile* file);
void SND_RestoreSubmixes(MemFile* file);
