// The client game's start, map restart, shutdown and save. The client game
// has no start-up of its own: the local server drives it. A map spawn
// registers the client-game dvars (cg_dvars.h), then runs CG_StartMap once
// the level's collision and physics worlds and its game are in, then
// CG_ResetAimAssistFromPlayer and the first-snapshot step
// (CG_MapStartSnapshots), and at its end the client shell's
// CG_SetConnectionActive. A restart runs CG_ResetForMapRestart in place of
// the start. Level save and load hand the client game its segments of the
// save (CG_SaveRestore).
#pragma once

#include <cstdint>

struct MemFile;
struct SoundAlias;
struct SoundAliasList;
struct SoundSubmix;

// ---- configstrings -----------------------------------------------------------

inline constexpr int32_t CG_MAX_CONFIGSTRINGS = 5472;
// The memory type of the configstring table's strings.
inline constexpr int32_t CG_CONFIGSTRING_STRING_TYPE = 19;
inline constexpr int32_t CS_MUSIC_TRACK_FIRST = 2386;
inline constexpr int32_t CS_MUSIC_TRACK_SECOND = 2387;
inline constexpr int32_t CS_SENTRIES = 2424;
inline constexpr int32_t CS_NIGHT_VISION = 2425;
inline constexpr int32_t CS_DISTORTION = 2426;
inline constexpr int32_t CS_VISION_MATERIALS = 2427;
inline constexpr int32_t CS_MODELS = 2432;
inline constexpr int32_t CS_MODELS_LAST = 3454;
inline constexpr int32_t CS_SOUNDS = 3519;
inline constexpr int32_t CS_SUBMIXES = 4031;
inline constexpr int32_t CS_EFFECTS = 4096;
inline constexpr int32_t CS_EFFECTS_LAST = 4606;
inline constexpr int32_t CS_SHOCKS = 5120;
inline constexpr int32_t CS_SHOCKS_LAST = 5134;

// The text of the client's configstring (the empty string before the server
// sent it, or outside the table).
const char* CL_GetConfigstring(int32_t index);
// The server sends a configstring (null: empty). Main thread.
void CG_SetConfigstring(int32_t index, const char* text);
// The one configstring table of the client: the client shell brings it up
// to the server's canonical strings with each hand-over (the handle form:
// the table takes its own reference on handle and drops the old one; 0
// empties the slot), the "cs" command sets single texts.
using ScrString = uint32_t;
ScrString CG_GetConfigstringHandle(int32_t index);
void CG_SetConfigstringHandle(int32_t index, ScrString handle);
// Every configstring the empty string again.
void CG_ClearConfigstrings();
// Releases the table's strings (the engine's shutdown).
void CG_ReleaseConfigstrings();

// ---- sound and submix caches -------------------------------------------------

inline constexpr int32_t CG_SOUND_CACHE_SIZE = 512;
inline constexpr int32_t CG_SUBMIX_CACHE_SIZE = 64;
// Fill one entry from its configstring: null when the asset is missing, a
// sound with no aliases, or a submix that is only the default.
void CG_CacheSoundConfigstring(int32_t index);
void CG_CacheSubmixConfigstring(int32_t index);
// The sound cache and the submix cache emptied, each on its own.
void CG_ClearSoundCache();
void CG_ClearSubmixCache();
const SoundAliasList* CG_GetCachedSound(int32_t index);
const SoundSubmix* CG_GetCachedSubmix(int32_t index);
// One alias of cached entry index / of a list (null for none).
const SoundAlias* CG_PickCachedSoundAlias(int32_t index, int32_t selector);
const SoundAlias* CG_PickSoundAlias(const SoundAliasList* list, int32_t selector);

// ---- music tracks --------------------------------------------------------------

// Applies configstrings 2386 and 2387 in that order.
void CG_UpdateMusicTracks(int32_t localClientNum);
// A track configstring: an info string with "t" (fade ms, negative is 0),
// "v" (volume in thousandths, clamped to 0..1), "e" (handed to the music
// player), "s" (stop flag) and "n" (alias name). Empty: nothing.
void CG_ApplyMusicTrack(int32_t localClientNum, int32_t configstringIndex);

// ---- the server's steps --------------------------------------------------------

void CG_StartMap(int32_t localClientNum);
void CG_ResetForMapRestart(int32_t localClientNum);
void CG_ResetAimAssistFromPlayer(int32_t localClientNum);
void CG_MapStartSnapshots(int32_t localClientNum);
// The client-game server time, and the client-game state's time and old
// time when the local client is connected (those only from the main
// thread: the frame takes the server time at its start). The client's
// configstring updates call it.
void CG_SetTimeFromServer(int32_t serverTime);
int32_t CG_GetServerTime();
// Releases what the client game holds at the end of a map; the client
// shell's client-game stop runs it when the client game was started.
void CG_Shutdown(int32_t localClientNum);
// The client's rows of the shared code: its movement handler row, the
// exposure trace, the renderer's and animation's rows, and the impact
// bursts' settings. The engine's start-up runs it (the shared code reads the
// rows before any map), and so does CG_StartMap.
void CG_InitSharedCode(int32_t localClientNum);

// Told each of the steps above (and CG_RegisterDvars, CG_RegisterMedia) by
// name as it starts (tests; null: none).
using CgStepObserver = void (*)(const char* step);
void CG_SetStepObserver(CgStepObserver observer);
void CG_NotifyStep(const char* step);

// ---- save games -----------------------------------------------------------------

// Memory-file segments of the client game's part of a save.
inline constexpr int32_t CG_SAVE_SEGMENT_SOUND = 6;
inline constexpr int32_t CG_SAVE_SEGMENT_CLIENT = 7;
// Writes or reads (by the file's direction) segments 6 and 7. A read that
// runs out of its segment is the memory file's corrupt-save error.
void CG_SaveRestore(MemFile* file);
// The client shell's blocks of segment 7, both directions (by the file's
// direction): its flags, and the stance of its input. The client installs
// the row at its start-up; without it neither block is archived.
struct CgShellSaveHooks {
  void (*archiveClientFlags)(int32_t localClientNum, MemFile* file);
  void (*archiveStance)(int32_t localClientNum, MemFile* file);
};
void CG_SetShellSaveHooks(const CgShellSaveHooks* hooks);  // null: none

// ---- what the client game asks of the client shell ------------------------------

// What the client game's start and shutdown change in the client's own
// records; installed by the client's start-up (members left empty do
// nothing). The client marks the client game ready itself once the
// map-start snapshots ran. The other services of the client have rows of
// their own, each installed by its owner: the connection (CgClientHooks),
// the sound step and the frame's command (cg_frame.h), the skeleton scratch
// (cg_tags.h), the save blocks (CgShellSaveHooks), the controller motors
// (hud/cg_rumble.h), the aim-down-sights toggle (the hand-off's client flag
// byte, cg_handoff.h); the HUD's interface is the interface's (hud/cg_hud.h),
// the cinematic player and the console's game-message windows install their
// own records (cg_cinematic_hooks.h, cg_game_message_hooks.h), and the map's
// renderer world is the renderer's, called directly.
struct CgShellHooks {
  // The client game's started and configstring-forwarding flags.
  void (*markStarted)(int32_t localClientNum);
  // Shutdown (after the rumble stop, the physics worker's wait, the
  // entities' ragdolls and bodies and the HUD's close): the player's bodies
  // in the physics worlds. (The client's physics worlds are made afresh
  // when its next level starts.)
  void (*destroyPlayerBodies)(int32_t localClientNum);
};
void CG_SetShellHooks(const CgShellHooks* hooks);  // null: none
const CgShellHooks* CG_GetShellHooks();
