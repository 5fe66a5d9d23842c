// Sound alias lists and the choice of one alias out of a list: the lookups
// by name, the chance gate, sub-lists by sound context, the four pick modes
// with their per-caller play history, the blend test of two aliases, the
// curve evaluation the spatial code shares, and the sound system's own
// random generator. Everything here runs on the main thread, where sounds
// are played; the alias records belong to their zone.
#pragma once

#include <cstdint>

#include "sound/frontend/snd_records.h"

// ---------------------------------------------------------------------------
// Where the lists come from
// ---------------------------------------------------------------------------

// How the asset database looks a "sound" asset up for the sound system.
enum SndAliasListFind : uint32_t {
  SND_FIND_WAIT = 0,             // waits for zones still loading; no default made
  SND_FIND_LOADED_ONLY = 0x1,    // only an entry that exists now (no wait)
  SND_FIND_MAKE_DEFAULT = 0x2,   // a missing name gets the default placeholder
};

// Installed by the asset database at its start-up (DB_InitThread). `find`
// answers the asset of the name in whatever state it is (null when none, or
// the default placeholder, with *isDefault set), never checking its aliases.
struct SndAliasListSource {
  SoundAliasList* (*find)(const char* name, uint32_t findFlags, bool* isDefault);
};
void SND_SetAliasListSource(const SndAliasListSource* source);
const SndAliasListSource* SND_GetAliasListSource();

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

// The usable list of that name (found, with aliases, not a default), else
// null. Never makes a default.
const SoundAliasList* SND_FindAliasList(const char* name);
// The list when found and its alias array is set, even a default.
const SoundAliasList* SND_FindAliasListAllowDefault(const char* name);
// The usable list only when an asset entry of the name exists already.
const SoundAliasList* SND_FindLoadedAliasList(const char* name);
// Whether the usable list of that name holds exactly one alias.
bool SND_IsSingleAliasList(const char* name);
// The alias at offset in the named list; an offset at or past the count
// gives the first alias. A missing, default or empty list is the error
// "SND_GetAliasWithOffset: could not find sound alias '%s' with offset %d"
// (code 1).
const SoundAlias* SND_GetAliasWithOffset(const char* name, int32_t offset);
// The index of alias in the usable list its name names; 0 when that list is
// not usable or does not hold the alias.
int32_t SND_GetAliasIndexInList(const SoundAlias* alias);
// For the database's loaders of records that name a sound: the list of that
// name, made as the default placeholder when no zone has it (null name:
// null).
SoundAliasList* SND_LoadAliasListReference(const char* name);

// ---------------------------------------------------------------------------
// The pick
// ---------------------------------------------------------------------------

// Ids the play history keeps records for: entity numbers below 3998, the
// world (3998), none (3999) and position entities from 4000.
inline constexpr int32_t SND_HISTORY_RECORDS = 128;
inline constexpr int32_t SND_HISTORY_ENTRIES = 8;
// A shuffle bag holds this many aliases: a longer list or sub-list in pick
// mode 3 shuffles its first SND_SHUFFLE_BAG_SIZE only (with one warning).
inline constexpr int32_t SND_SHUFFLE_BAG_SIZE = 8;
// One index entry per id 0..SND_HISTORY_INDEX_SIZE - 1; other ids get no
// history and pick as a fresh request every time.
inline constexpr int32_t SND_HISTORY_INDEX_SIZE = 5056;
inline constexpr uint16_t SND_HISTORY_INDEX_NONE = SND_HISTORY_RECORDS;
static_assert(SND_HISTORY_RECORDS <= 0xFFFF, "the index holds record numbers in 16 bits");
// Pick mode 0 holds its choice while it is requested again within this many
// milliseconds of sound time.
inline constexpr uint32_t SND_HELD_PICK_MS = 400;
inline constexpr int32_t SND_ID_WORLD = 3998;
inline constexpr int32_t SND_ID_NONE = 3999;

enum SndPickMode : uint8_t {
  SND_PICK_HELD = 0,        // weighted, held for SND_HELD_PICK_MS
  SND_PICK_ONCE = 1,        // weighted once, then always the same
  SND_PICK_SEQUENTIAL = 2,  // by ascending `sequence`, wrapping
  SND_PICK_SHUFFLE = 3,     // each alias once per round
};

struct SndPlayHistoryEntry {
  const SoundAlias* list;     // the range's first alias; null: free
  uint32_t lastUsed;
  const SoundAlias* current;  // the alias last chosen
  const SoundAlias* bag[SND_SHUFFLE_BAG_SIZE];
};
struct SndPlayHistory {
  uint32_t key;  // the caller's id; SND_ID_NONE: free
  uint32_t lastUsed;
  SndPlayHistoryEntry entries[SND_HISTORY_ENTRIES];
};

// One alias of the list for the caller id, or null: no usable list, no
// sub-list for the context, the chance gate said no, or a shuffle bag that
// lost its place.
const SoundAlias* SND_PickSoundAlias(const SoundAliasList* list, int32_t id);
// The same pick under the names other subsystems call; the extra argument
// has no effect.
const SoundAlias* SND_PickSoundAliasFromList(const SoundAliasList* list, int32_t id);
const SoundAlias* SND_PickSoundAliasForVehicle(const SoundAliasList* list, int32_t id);
const SoundAlias* SND_PickBlendedSoundAlias(const SoundAliasList* list, int32_t id, int32_t extra);
// The pick on the usable list of that name (null without one).
const SoundAlias* SND_PickSoundAliasByName(const char* name, int32_t id);

// The sub-list of a list split by context: the first whose first alias has
// the active context, else (id other than SND_ID_NONE) the entity's context
// at its origin, else the first when its first alias has no context. False
// when none fits; a sub-list naming aliases past the list is none.
bool SND_PickContextSubList(const SoundAliasList* list, int32_t id, SndSubList* out);
// The active sound context (null: none) the sub-lists are chosen by.
void SND_SetActiveContext(const SndContext* context);
const SndContext* SND_GetActiveContext();

// Clears the play history (key none, index none, entries with lastUsed =
// now) and the context cache.
void SND_InitPlayHistory(uint32_t now);
// The history records, for inspection.
const SndPlayHistory* SND_GetPlayHistory();

// ---------------------------------------------------------------------------
// Blending, curves, speaker maps
// ---------------------------------------------------------------------------

// Whether a and b may play as one blended voice; with report set a failure
// is the error of code 1 naming the failed test.
bool SND_AliasesCanBlend(const SoundAlias* a, const SoundAlias* b, bool report);
// Piecewise linear y at x; -1 when knotCount <= 1 or x lies past the last
// knot. Knots past SND_CURVE_MAX_KNOTS are not read.
float SND_EvalCurve(int32_t knotCount, const float (*knots)[2], float x);
// 0 when d <= nearDist, else (d - nearDist) / (farDist - nearDist), at most 1.
float SND_DistanceFraction(float d, float nearDist, float farDist);
// The speaker map's matrix for a mono or stereo input and an output of
// outputChannels; null for an alias without a speaker map. A stereo alias
// placed as a pair uses the mono matrices.
const SndSpeakerMatrix* SND_GetSpeakerMatrix(const SoundAlias* alias, int32_t inputChannels, int32_t outputChannels);

// ---------------------------------------------------------------------------
// The sound system's random generator
// ---------------------------------------------------------------------------

// seed = seed * 214013 + 2531011, values (seed >> 16) & 0x7FFF. The seed is
// 0 at the process's start and persists for the whole process.
uint32_t SND_GetRandomSeed();
void SND_SetRandomSeed(uint32_t seed);
// Steps the seed; 0..32767.
int32_t SND_Random();

// ---------------------------------------------------------------------------
// Sound time
// ---------------------------------------------------------------------------

// Milliseconds of Sys_Milliseconds sampled once per sound frame: what the
// history, the voices and the fades count in.
uint32_t SND_GetSoundTime();
void SND_SetSoundTime(uint32_t now);

// ---------------------------------------------------------------------------
// Save and restore
// ---------------------------------------------------------------------------

struct MemFile;
// An alias reference: the list's name, then the u16 index of the alias in
// its list; the empty string for none (no index then).
void SND_WriteAliasRef(MemFile* file, const SoundAlias* alias);
// The reference read back: null for none, and also for a name no loaded
// list has or an index past its list (*named then says a name was read).
const SoundAlias* SND_ReadAliasRef(MemFile* file, bool* named = nullptr);
// The context cache (times relative to the sound time, contexts by name),
// its entity index and the active context's name.
void SND_SaveContextCache(MemFile* file);
void SND_RestoreContextCache(MemFile* file);
// The play history (times relative to the sound time, aliases by
// reference) and its index. A record the save names with an index past
// the table is the fatal "GAME_ERR_SAVEGAME_BAD"; aliases no longer loaded
// leave their entries free.
void SND_SavePlayHistory(MemFile* file);
void SND_RestorePlayHistory(MemFile* file);
