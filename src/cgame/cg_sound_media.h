// The player and world sound media of one map: footsteps, landings,
// slides, boost jumps, bullet impacts, melee hits, gear rattle, breathing
// and the mantle timing table, resolved once per map from name patterns of
// a base name and a surface-type name, so that the entity events and the
// sound system's movement sounds pick a list by table index. Filled by the
// server's spawn after the level's zones are in (CG_RegisterSoundMedia);
// the collision and whiz-by sets it registers are kept by cg_sound_sets.h.
#pragma once

#include <cstdint>

struct SoundAliasList;

inline constexpr int32_t CG_SOUND_SURFACES = 53;
inline constexpr int32_t CG_MANTLE_TIMING_ROWS = 15;
inline constexpr int32_t CG_BREATH_LEVELS = 2;

using CgSurfaceSounds = const SoundAliasList* [CG_SOUND_SURFACES];

// The flesh variants of a bullet's impact.
struct CgFleshSounds {
  const SoundAliasList* player;
  const SoundAliasList* playerHead;
  const SoundAliasList* playerFatal;
  const SoundAliasList* playerFatalHead;
  const SoundAliasList* npc;
  const SoundAliasList* npcFatalHead;
};

// Places of the per-surface bullet tables after "null_material" and
// "bullet_explode".
enum CgBulletImpact : int32_t {
  CG_IMPACT_BULLET_SMALL,
  CG_IMPACT_BULLET_LARGE,
  CG_IMPACT_BULLET_AP,
  CG_IMPACT_BULLETSPRAY_SMALL,
  CG_IMPACT_BULLET_SMALL_EXIT,
  CG_IMPACT_BULLET_LARGE_EXIT,
  CG_IMPACT_BULLET_AP_EXIT,
  CG_IMPACT_BULLETSPRAY_SMALL_EXIT,
  CG_BULLET_IMPACT_COUNT
};
inline constexpr int32_t CG_ACTOR_STEP_COUNT = 13;        // "step_sprint" .. "step_land_damage"
inline constexpr int32_t CG_PLAYER_FOOT_STEP_COUNT = 5;   // "step_sprint_plr" .. "step_prone_plr"
inline constexpr int32_t CG_PLAYER_STEP_COUNT = 8;        // "step_prone_plr_drop" .. "step_land_plr_dmg"
inline constexpr int32_t CG_GEAR_RATTLE_COUNT = 16;
inline constexpr int32_t CG_PLAYER_GEAR_RATTLE_COUNT = 21;
inline constexpr int32_t CG_MANTLE_KINDS = 6;
inline constexpr int32_t CG_MELEE_SOUND_COUNT = 13;
inline constexpr int32_t CG_ITEM_SOUND_COUNT = 9;
inline constexpr int32_t CG_WHIZBY_BEAM_SOUND_COUNT = 6;

struct CgSoundMedia {
  // ---- impacts ----
  CgSurfaceSounds nullMaterial[2];
  CgSurfaceSounds bulletExplode;
  const SoundAliasList* null;
  CgSurfaceSounds bulletImpacts[CG_BULLET_IMPACT_COUNT];
  // ---- flesh variants ----
  const SoundAliasList* bulletExplodeNpc;
  CgFleshSounds bulletFlesh[3];  // small, large, armour-piercing
  const SoundAliasList* bulletsprayFleshPlayer;
  const SoundAliasList* bulletsprayFleshNpc;
  const SoundAliasList* bulletsprayFleshNpcFatalHead;
  CgSurfaceSounds beamHit;
  // ---- footsteps ----
  CgSurfaceSounds actorSteps[CG_ACTOR_STEP_COUNT];
  CgSurfaceSounds playerFootSteps[CG_PLAYER_FOOT_STEP_COUNT][2];  // right, then left
  CgSurfaceSounds playerSteps[CG_PLAYER_STEP_COUNT];
  // ---- boost ----
  const SoundAliasList* boostJump[10];
  CgSurfaceSounds boostSlamLand[4];
  const SoundAliasList* boostSlamStartSup[2];
  CgSurfaceSounds boostSlamLandSup[4];
  const SoundAliasList* boostMoves[25];
  CgSurfaceSounds boostLandSurface[4];
  // ---- gear rattle ----
  const SoundAliasList* gearRattle[CG_GEAR_RATTLE_COUNT];
  const SoundAliasList* playerGearRattle[CG_PLAYER_GEAR_RATTLE_COUNT];
  const SoundAliasList* playerMantleRattle[CG_MANTLE_KINDS];
  // ---- mantle timing ----
  float mantleTimes[CG_MANTLE_TIMING_ROWS];
  const SoundAliasList* mantleAliases[CG_MANTLE_TIMING_ROWS];
  // ---- whiz-by beams ----
  const SoundAliasList* whizbyBeam[CG_WHIZBY_BEAM_SOUND_COUNT];
  // ---- slides ----
  CgSurfaceSounds slideStart[2];  // player, actor
  const SoundAliasList* slideStartRattle[2];
  CgSurfaceSounds slideEaseOut[2];
  const SoundAliasList* slideEaseOutRattle[2];
  CgSurfaceSounds slideLoop[2];
  // ---- melee ----
  const SoundAliasList* melee[CG_MELEE_SOUND_COUNT];
  CgSurfaceSounds meleeKnifeHit;
  // ---- items ----
  const SoundAliasList* items[CG_ITEM_SOUND_COUNT];
  // ---- breathing, by level 1 and 2 ----
  const SoundAliasList* breathSprintInhale[CG_BREATH_LEVELS];
  const SoundAliasList* breathSprintExhale[CG_BREATH_LEVELS];
  const SoundAliasList* breathNoSprintInhale[CG_BREATH_LEVELS];
  const SoundAliasList* breathNoSprintExhale[CG_BREATH_LEVELS];
};

// The client game's sound for a melee swing that hits a dynamic entity,
// played at the hit point: the melee media's "melee_hit_other" (null while
// no map's media are registered).
inline constexpr int32_t CG_MELEE_HIT_OTHER = 1;
extern const SoundAliasList* cgMeleeDynEntSound;
const CgSoundMedia* CG_GetSoundMedia();
// Fills the whole record, then the collision and whiz-by sets, and resets
// the sound system's movement state.
void CG_RegisterSoundMedia();
void CG_ClearSoundMedia();

// A per-surface table: entry s is the loaded "<base>_<surface s>", else
// "<base>_default".
void CG_RegisterSurfaceSounds(const char* base, const SoundAliasList** out);
// The flesh variants of a base (outputs given as null are skipped): a
// missing variant falls back along player, fatal and base as the bullet
// flesh table gives.
void CG_ResolveFleshSounds(const char* base, CgFleshSounds* out);
// The 15 rows of "sounddata/mantle_timing.csv" (no header row): time in
// seconds, alias list; rows the table lacks are cleared.
void CG_LoadMantleTiming();
// Null and 0 outside rows 0 to 14.
const SoundAliasList* CG_GetMantleTimingAlias(int32_t row);
float CG_GetMantleTimingTime(int32_t row);
