// Small shared pieces: the fade timer kept in the records of actors, client
// entities and others; the names of the surface types; the cell of a
// texture atlas; the packing of movement event parameters; the frame's
// movement sound; the scuff sound of a player turning on the spot; and the
// lookups of tracer and laser assets.
#pragma once

#include <cstdint>

#include "collision/cm_contents.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct TracerDef;
struct LaserDef;

// ---------------------------------------------------------------------------
// Fade timers
// ---------------------------------------------------------------------------

struct FadeTimer {
  uint8_t holdFlags[2];  // while either is set the timer reads as off
  uint8_t active;
  uint8_t pad;
  int32_t startTime;  // ms
  int32_t duration;   // ms: positive fades in, negative fades out, 0 steady
};
static_assert(sizeof(FadeTimer) == 12);

// Whether the timer reads as on at now. A finished fade-in becomes steady;
// a finished fade-out ends the timer.
bool BG_FadeTimerIsOn(FadeTimer* timer, int32_t now);
// How far the fade has come at now (0 to 1), hold flags not looked at; the
// same bookkeeping as BG_FadeTimerIsOn when the fade is over.
float BG_FadeTimerFraction(FadeTimer* timer, int32_t now);
// Active, not held, and not fading out.
bool BG_FadeTimerIsShownSteadily(const FadeTimer* timer);

// ---------------------------------------------------------------------------
// Surface types
// ---------------------------------------------------------------------------

// The names of the surface types (SURF_TYPE_COUNT of them, cm_contents.h):
// type 0 is "default". A surface's type lives in bits 20-25 of its surface
// flags.

// "default" outside 1..52.
const char* BG_GetSurfaceTypeName(int32_t type);
// 0 for "default"; the type of the name (ignoring case); -1 for none.
int32_t BG_GetSurfaceTypeFromName(const char* name);

// ---------------------------------------------------------------------------
// Texture atlas cells
// ---------------------------------------------------------------------------

// The cell of index in an atlas of columns x rows, row by row.
void Atlas_GetCellUV(int32_t index, int32_t columns, int32_t rows, float* outU, float* outWidth, float* outV,
                     float* outHeight);
// The same with 2^columnShift columns and 2^rowShift rows.
void Atlas_GetCellUVPow2(int32_t index, int32_t columnShift, int32_t rowShift, float* outU, float* outWidth,
                         float* outV, float* outHeight);

// ---------------------------------------------------------------------------
// Movement event parameters
// ---------------------------------------------------------------------------

// The fields of a packed parameter, low bits first; unused fields read 0.
struct MovementEventParm {
  int32_t surface;
  int32_t flag;
  int32_t value1;
  int32_t value2;
  int32_t value3;
  float fraction;
};

// Layout A (dodge, scuff, slide, stance and footstep events): surface in
// bits 0-5, extra from bit 6 (bit 6 a flag, bits 7-10 a value), bits
// 11-14 set.
uint32_t BG_PackMovementEventParm(int32_t surface, uint32_t extra);
MovementEventParm BG_UnpackMovementEventParmA(uint32_t parm);
// Layout B (landings): surface, a 7-bit value, the alternate flag (bit 13),
// bits 18-21 set.
uint32_t BG_PackLandEventParm(uint32_t value, bool alternate, int32_t surface);
MovementEventParm BG_UnpackMovementEventParmB(uint32_t parm);
// Layout C (mantles): a 4-bit low value, the fraction in 16384ths (bits
// 4-19), a 6-bit high value.
uint32_t BG_PackFractionEventParm(float fraction, uint32_t low, uint32_t high);
MovementEventParm BG_UnpackFractionEventParm(uint32_t parm);
// Layout D (landings): surface, a 5-bit value, bits 15-18 set.
uint32_t BG_PackMovementEventParmD(uint32_t value, int32_t surface);
MovementEventParm BG_UnpackMovementEventParmD(uint32_t parm);

// ---------------------------------------------------------------------------
// Movement sounds
// ---------------------------------------------------------------------------

// Keeps the frame's strongest movement sound in the player state, where the
// sound system finds the one to play: movement queues its footstep, stance
// and scuff sounds here. When the surface type is nonzero and the event
// number is above movementSoundEvent, the event and the surface replace the
// kept ones.
void SND_RecordMovementEvent(PlayerState* ps, uint32_t event, int32_t surfaceType);

// ---------------------------------------------------------------------------
// Turn scuffs
// ---------------------------------------------------------------------------

// Scuff timers: a turn of more than PM_SCUFF_TURN degrees plays a scuff,
// then none for PM_SCUFF_COOLDOWN_MS; the reference yaw follows the view
// every PM_SCUFF_YAW_TIMER_MS.
inline constexpr float PM_SCUFF_TURN = 45.0f;
inline constexpr int32_t PM_SCUFF_COOLDOWN_MS = 500;
inline constexpr int32_t PM_SCUFF_YAW_TIMER_MS = 1000;
// Once per command from the footsteps.
void PM_TurnScuff(Pmove* pm, const PmoveLocals* pml, bool stationary);

// ---------------------------------------------------------------------------
// Asset lookups
// ---------------------------------------------------------------------------

// The tracer or laser asset of that name; the type's default stands in for
// a missing one.
const TracerDef* BG_FindTracer(const char* name);
const LaserDef* BG_FindLaser(const char* name);
