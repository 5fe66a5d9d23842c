// Mantle: climbing onto a ledge in front of the player (a climb) or over it
// (a vault). Each command the check looks for a ledge by traces; once a
// mantle runs, the move places the player along the root motion of one of
// the player mantle animations, stretched so that it ends exactly on the
// ledge or the landing point beyond it. The view is held near the mantle's
// direction and its pitch returns at the end; the weapon is lowered.
//
// The distances a mantle stretches its animation to are stored quantised
// (0..63 in steps of 128/63 units) in the player state, so that the server
// and the client's prediction stretch it identically.
#pragma once

#include <cstdint>

#include "core/dvars/dvar.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct UserCmd;
struct XAnim;

// MantleState::flags bits.
inline constexpr uint32_t MANTLE_FLAG_VAULT = 0x1;
inline constexpr uint32_t MANTLE_FLAG_CROUCH_AT_CONTACT = 0x2;
inline constexpr uint32_t MANTLE_FLAG_STAND_AT_END = 0x4;
inline constexpr uint32_t MANTLE_FLAG_LEDGE_IN_RANGE = 0x8;
inline constexpr uint32_t MANTLE_FLAG_FINISHED = 0x10;
inline constexpr uint32_t MANTLE_FLAG_SCRIPT_ALLOWED = 0x20;
inline constexpr uint32_t MANTLE_FLAG_FALL = 0x40;
inline constexpr uint32_t MANTLE_FLAG_LANDED = 0x80;
inline constexpr uint32_t MANTLE_FLAG_LEDGE_IN_JUMP_REACH = 0x100;
inline constexpr uint32_t MANTLE_FLAG_WAIT_ADS = 0x200;
// MantleState::flags2 bits.
inline constexpr uint32_t MANTLE_FLAG2_STARTED = 0x1;
inline constexpr uint32_t MANTLE_FLAG2_FALL_SPRINT_ENDED = 0x2;
// MantleState::pitchReturnTarget when the pitch does not return.
inline constexpr int32_t MANTLE_NO_PITCH_RETURN = 255;

// The mantle types, tallest first; each has a climb and a vault animation.
inline constexpr int32_t MANTLE_TYPE_COUNT = 7;
// The animation table: the root, then the climbs, then the vaults.
inline constexpr int32_t MANTLE_ANIM_COUNT = 1 + 2 * MANTLE_TYPE_COUNT;
inline constexpr int32_t MANTLE_ANIM_ROOT = 0;
inline constexpr int32_t MANTLE_ANIM_FIRST_UP = 1;
inline constexpr int32_t MANTLE_ANIM_FIRST_OVER = 1 + MANTLE_TYPE_COUNT;
// The vault animations without a "ledge" notetrack must come down exactly
// this much (within MANTLE_VAULT_DROP_TOLERANCE).
inline constexpr float MANTLE_VAULT_DROP = 18.0f;
inline constexpr float MANTLE_VAULT_DROP_TOLERANCE = 1.0f;

// Quantised distances: 0..MANTLE_QUANT_MAX steps over MANTLE_QUANT_RANGE units.
inline constexpr uint32_t MANTLE_QUANT_MAX = 63;
inline constexpr float MANTLE_QUANT_RANGE = 128.0f;
// The player's shape the mantle traces use (radius and the ledge's room).
inline constexpr float MANTLE_PLAYER_RADIUS = 15.0f;
inline constexpr float MANTLE_PROBE_HEIGHT = 30.0f;
inline constexpr float MANTLE_ROOM_HEIGHT = 50.0f;
// Probe heights of the normal check, and the high probes' limits.
inline constexpr float MANTLE_PROBE_HIGH = 64.0f;
inline constexpr float MANTLE_PROBE_MIDDLE = 40.0f;
inline constexpr float MANTLE_PROBE_LOW = 18.0f;
inline constexpr float MANTLE_JUMP_PROBE_MAX = 82.0f;
inline constexpr float MANTLE_JUMP_PROBE_STEP = 18.0f;

// One row of the type table.
struct MantleTypeInfo {
  int32_t upAnim;
  int32_t overAnim;
  float height;
  float pitchBeforeContact;  // degrees
  float returnPitchClamp;    // degrees
  uint32_t upEvent;
  uint32_t overEvent;
};
const MantleTypeInfo* Mantle_GetTypeInfo(int32_t type);

// What the checks find, cleared before each: the horizontal mantle
// direction, the player's origin at the check, the point on the ledge, the
// end point of a vault, the distance from the origin to the hit on the
// ledge's face, the mantle flags found (0x1, 0x2, 0x4, 0x8, 0x40), and the
// entity the ledge's floor belongs to (refEntity the same unless the floor
// is a glass piece).
struct MantleCheck {
  float dir[3];
  float start[3];
  float ledge[3];
  float over[3];
  float dist;
  uint32_t flags;
  uint32_t hitEntity;
  uint16_t refEntity;
  uint8_t pad[2];
};
static_assert(sizeof(MantleCheck) == 64);

struct MantleDvars {
  dvar* mantle_enable;
  dvar* mantle_check_range;
  dvar* mantle_check_radius;
  dvar* mantle_check_angle;
  dvar* mantle_view_yawcap;
  dvar* mantle_max_vertical_end_velocity;
  dvar* mantle_check_range_smooth;
  dvar* mantle_use_approach_angle;
  dvar* mantle_max_time;
  dvar* mantle_over_height_offset;
  dvar* mantle_end_height_tolerance;
  dvar* mantle_anim_rate_max;
  dvar* mantle_pitch_default_contact_time;
  dvar* mantle_pitch_default_return_time_over;
  dvar* mantle_pitch_default_return_time_on;
  dvar* mantle_pitch_return_lerp_time;
  dvar* mantle_min_over_dist;
  dvar* mantle_over_dist[MANTLE_TYPE_COUNT];  // "mantle_over_dist_64" ... "mantle_over_dist_16"
  dvar* mantle_on_dist_override;
};
// Null until Mantle_RegisterDvars has run.
extern MantleDvars mantle_dvars;

void Mantle_RegisterDvars();

// ---------------------------------------------------------------------------
// The animation table (one per map)
// ---------------------------------------------------------------------------

// Memory for the table; it must live until Mantle_ClearAnims.
using MantleAllocator = void* (*)(int32_t size);
// Binds the 15 player mantle animations and works out each type's vault
// drop; nothing when the table exists. A vault animation without a
// "ledge" notetrack whose translation does not end 18 units down raises
// the recoverable error "Mantle anim [%s] has Z translation %f, should be
// %f\n", and no table is kept.
void Mantle_CreateAnims(MantleAllocator allocator);
// Forgets the table (the map's end).
void Mantle_ClearAnims();
bool Mantle_HasAnims();
// An entry's animation record (null without a table or outside 0..14).
const XAnim* Mantle_GetAnim(int32_t entry);
// The expected fall after the ledge of a type's vault.
float Mantle_GetVaultDrop(int32_t type);

// ---------------------------------------------------------------------------
// The movement frame's stages
// ---------------------------------------------------------------------------

// Per slice, before the move: finds a ledge and starts a mantle when it is
// asked for. savedPmFlags and savedSprint are the movement flags and the
// five sprint words as the slice found them (a mantle keeps a sprint the
// slice's start had).
void Mantle_Check(Pmove* pm, PmoveLocals* pml, uint32_t savedPmFlags, const int32_t* savedSprint);
// Per slice while mantling, instead of the normal moves.
void Mantle_Move(Pmove* pm, PlayerState* ps, PmoveLocals* pml);
// Clears the ledge-in-range, finished and ledge-in-jump-reach flags; the
// movement frame does it at the start of every slice.
void Mantle_ClearCheckFlags(PlayerState* ps);

// ---------------------------------------------------------------------------
// The steps of the check and the start
// ---------------------------------------------------------------------------

bool Mantle_FindLedge(Pmove* pm, MantleCheck* check);
bool Mantle_IsWithinReach(Pmove* pm, const MantleCheck* check);
// Probes for a floor height above the check's start; high mode probes the
// ledges only a jump would reach.
bool Mantle_TraceAtHeight(Pmove* pm, MantleCheck* check, float height, bool highMode);
// The type whose height lies nearest the ledge's height above the start
// (the taller on a tie).
int32_t Mantle_GetType(const MantleCheck* check);
void Mantle_Start(Pmove* pm, PmoveLocals* pml, MantleCheck* check, uint32_t savedPmFlags, const int32_t* savedSprint);
void Mantle_KeepSprint(Pmove* pm, MantleCheck* check, uint32_t savedPmFlags, const int32_t* savedSprint);
// The landing point of a vault (the ledge point for a climb, and for a
// vault that finds no room or no floor it may land on).
void Mantle_ComputeOverPoint(Pmove* pm, MantleCheck* check, bool force);
void Mantle_Begin(Pmove* pm, PmoveLocals* pml, MantleCheck* check);
void Mantle_ComputeDeltas(Pmove* pm, MantleCheck* check);
void Mantle_CheckFallPhase(Pmove* pm, MantleCheck* check);
// The animation rate from the speed toward the ledge (stored as the rate
// index); the rate.
float Mantle_ComputeRate(Pmove* pm, const MantleCheck* check);

// ---------------------------------------------------------------------------
// The running mantle
// ---------------------------------------------------------------------------

// ceil(min(max(d, 0), 128) * 63 / 128).
uint32_t Mantle_QuantizeDistance(float distance);
// Entries 0 and 1 as they are, 2 to 5 (the distances) in units.
void Mantle_QuantizedToFloat(const uint32_t* quantized, float* out);
// The player's offset from the mantle's start origin at t ms of the
// animation time: the root motion stretched to the quantised distances and
// turned to the mantle's yaw.
void Mantle_GetOffsetAtTime(const PlayerState* ps, int32_t t, float* out);
// Climb and vault lengths of the running mantle's animations, in ms of
// animation time.
int32_t Mantle_GetClimbDuration(const PlayerState* ps);
int32_t Mantle_OverDuration(const PlayerState* ps);
// The whole animation time of the running mantle.
int32_t Mantle_GetTotalTime(const PlayerState* ps);
// The animation time elapsed (rate times the time since the start).
int32_t Mantle_GetElapsed(const Pmove* pm);
// 1.0 when not mantling.
float Mantle_GetAnimRate(const PlayerState* ps);
void Mantle_Finish(Pmove* pm);

// The view while mantling: the yaw held within mantle_view_yawcap of the
// mantle's direction (with a cap of 0, at it), then the pitch moved toward
// the type's limit before contact and back to where it was after the
// return point. angleChanged: the command's angles differ from the
// previous command's (turning cancels the pitch return).
void Mantle_ApplyViewLimits(PlayerState* ps, const UserCmd* cmd, bool angleChanged);
void Mantle_UpdateViewPitch(PlayerState* ps, const UserCmd* cmd, bool angleChanged);
// The client's yaw input scaled down as the view nears the yaw cap.
float Mantle_ScaleYawInput(const PlayerState* ps, float yawInput);
// Whether the weapon may fire during the mantle (true when not mantling);
// after this the weapon's own test decides.
bool Mantle_WeaponCanFire(const Pmove* pm, bool refuse);

// ---------------------------------------------------------------------------
// Script requests
// ---------------------------------------------------------------------------

// 0: no mantle; 1: a mantle at the check's place; 2: one only a jump of up
// to maxJumpHeight would reach. fullCheck adds the player's own conditions
// and the reach test.
int32_t Mantle_CanMantle(PlayerState* ps, uint8_t handler, uint32_t mask, bool fullCheck, float maxJumpHeight,
                         MantleCheck* check);
void Mantle_Allow(PlayerState* ps);
void Mantle_Cancel(PlayerState* ps);
