// Movement sounds: the names of the movement event numbers shared by player
// movement, the server game and the client game; the frame's pending
// movement sound of a player and the "foley" notification it raises; and
// the step, gear-rattle, landing, boost and mantle sounds the client game
// plays for such an event. Main thread.
#pragma once

#include <cstdint>

struct SoundAliasList;

// ---------------------------------------------------------------------------
// Event numbers
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_MOVE_FIRST = 137;        // stationary crouch scuff
inline constexpr int32_t SND_MOVE_PRONE_EXIT_FADE = 147;  // fades the crawl sounds
inline constexpr int32_t SND_MOVE_JUMP = 154;
inline constexpr int32_t SND_MOVE_BOOST_JUMP = 155;
inline constexpr int32_t SND_MOVE_BOOST_SLAM = 157;
inline constexpr int32_t SND_MOVE_LAND_LIGHT = 158;
inline constexpr int32_t SND_MOVE_LAND_DAMAGE = 161;
inline constexpr int32_t SND_MOVE_MANTLE_UP_HIGH = 162;
inline constexpr int32_t SND_MOVE_MANTLE_OVER_HIGH = 165;
inline constexpr int32_t SND_MOVE_MANTLE_OVER_LOW = 167;
inline constexpr int32_t SND_MOVE_BOOST_SLIDE = 171;
inline constexpr int32_t SND_MOVE_BOOST_DODGE = 172;
// The surface type whose slam landing is the damage sound.
inline constexpr int32_t SND_MOVE_SLAM_DAMAGE_SURFACE = 7;

// "none" for every number without a name.
const char* SND_GetMovementEventName(int32_t event);
// The script's movement names (any case): "walk", "run", "sprint", "prone",
// "jump", "land", "mantle", "scrape"; 0 for any other name.
int32_t SND_GetMovementEventByName(const char* name);

// ---------------------------------------------------------------------------
// The pending movement sound of a player and "foley"
// ---------------------------------------------------------------------------

struct SndFoleyState {
  uint32_t pendingEvent;  // 0: none
  uint32_t surfaceType;
  uint32_t footToggle;  // flipped by player movement at each step
};

// Keeps the event when its number is larger than the pending one and the
// surface is not 0 (the frame's largest event wins).
void SND_RecordMovementEvent(SndFoleyState* state, uint32_t event, int32_t surfaceType);

// What "foley" needs of the server game: the script argument pushes and the
// notification of an entity, and the surface type names. Installed by the
// server game; null members do nothing.
struct SndFoleyHooks {
  void (*addInt)(int32_t value);
  void (*addString)(const char* text);
  void (*notify)(int32_t entityNum, const char* name, int32_t argCount);
  const char* (*surfaceTypeName)(int32_t surfaceType);
};
void SND_SetFoleyHooks(const SndFoleyHooks* hooks);
const SndFoleyHooks& SND_GetFoleyHooks();

// With an event pending: "foley" on the entity with the foot toggle, the
// surface type name and the event name; then nothing is pending.
void SND_NotifyFoley(int32_t entityNum, SndFoleyState* state);

// ---------------------------------------------------------------------------
// Playing
// ---------------------------------------------------------------------------

// What the client side adds to its sound hooks for movement sounds:
// surface names, the local player's speed (inches per second), an entity's
// positions at the previous and next snapshot times with the interval
// between them, and the boost flags of an entity (bit 0 the suppressed
// forms, bit 1 the big slam). Installed by the client game; null members
// answer nothing (speed 0, flags 0).
struct SndMovementHooks {
  const char* (*surfaceTypeName)(int32_t surfaceType);
  float (*localPlayerSpeed)(int32_t localClientNum);
  bool (*snapshotPositions)(int32_t localClientNum, int32_t entityNum, float* previous, float* next,
                            int32_t* intervalMs);
  uint32_t (*boostFlags)(int32_t localClientNum, int32_t entityNum);
};
void SND_SetMovementHooks(const SndMovementHooks* hooks);
const SndMovementHooks& SND_GetMovementHooks();

// The step and gear-rattle sounds of the event on the entity, through the
// client game's scaled play; foot 0 right, other left. "cg_footsteps" off
// silences events 137-144 and 147-153, "cg_landingSounds" off 158-161.
void SND_PlayMovementSound(int32_t localClientNum, int32_t entityNum, int32_t event, int32_t surfaceType,
                           bool isLocalPlayer, int32_t foot, bool noSpeedScaling);
// Events 162-167: the mantle gear sound, and for the local player the
// mantle type's own sound after its delay / rate.
void SND_PlayMantleSound(int32_t localClientNum, int32_t entityNum, int32_t event, int32_t mantleType,
                         bool isLocalPlayer, float rate);
float SND_GetMovementSpeedMph(int32_t localClientNum, int32_t entityNum, bool isLocalPlayer);
// The volume scale of a walking event at that speed (1 for other events).
float SND_GetMovementVolumeScale(int32_t event, float mph);
// The four levels of the speed curve the event scales by; false (nothing
// set) for an event without a curve or null levels. The engine keeps every
// level at 1.0.
bool SND_SetMovementCurveLevels(int32_t event, const float* levels);
// Scheduled mantle sounds whose time came are played (the sound frame).
void SND_UpdateMovementSounds();
// Forgets the scheduled sounds (a new level).
void SND_ResetMovementSounds();
// The alias list a surface table gives: "B_surface[_r|_l]", else
// "B_default[_r|_l]" (foot -1: no bank).
const SoundAliasList* SND_FindSurfaceSound(const char* base, int32_t surfaceType, int32_t foot);
