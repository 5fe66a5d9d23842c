// Fade timers, surface types and small helpers.
#include "bgame/bg_helpers.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_events.h"
#include "bgame/bg_pmove.h"
#include "core/math/math_angles.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"

namespace {

// The position in this table is the surface number carried in the low six bits of movement events,
// so entries must keep their order and their indices must stay below 64.
constexpr const char* SURFACE_NAMES[SURF_TYPE_COUNT] = {
    "default",         "bark",         "brick",          "carpet",         "cloth",
    "concrete",        "dirt",         "flesh",          "foliage_debris", "glass",
    "grass",           "gravel",       "ice",            "metal_solid",    "metal_grate",
    "mud",             "paper",        "plaster",        "rock",           "sand",
    "snow",            "water_waist",  "wood_solid",     "asphalt",        "ceramic",
    "plastic_solid",   "rubber",       "fruit",          "paintedmetal",   "riotshield",
    "slush",           "asphalt_wet",  "asphalt_debris", "concrete_wet",   "concrete_debris",
    "foliage_vegetation", "foliage_leaves", "grass_tall", "metal_hollow",  "metal_vehicle",
    "metal_thin",      "metal_wet",    "metal_debris",   "plastic_hollow", "plastic_tarp",
    "rock_wet",        "rock_debris",  "water_ankle",    "water_knee",     "wood_hollow",
    "wood_wet",        "wood_debris",  "cushion",
};

// The fill constants act before the shift by 6. This one covers bits 5 to 8, which end up in bits
// 11 to 14, so value2 of the A layout reads 15.
constexpr uint32_t PARM_A_FILL = 0x1E0;
// Bits 12 to 15 land in bits 18 to 21, which the B layout reads as value3 = 15.
constexpr uint32_t PARM_B_FILL = 0xF000;
// Bit 7 lands in bit 13, the flag of the B layout.
constexpr uint32_t PARM_B_ALTERNATE = 0x80;
// Bits 9 to 12 land in bits 15 to 18, which the D layout reads as value3 = 15.
constexpr uint32_t PARM_D_FILL = 0x1E00;
constexpr float FRACTION_UNITS = 16384.0f;

}  // namespace

// ---------------------------------------------------------------------------
// Fade timers
// ---------------------------------------------------------------------------

bool BG_FadeTimerIsOn(FadeTimer* timer, int32_t now) {
  // A hold flag reports the timer as off without changing it, so the fade continues by the clock
  // and shows again when the flag clears.
  if (!timer->active || timer->holdFlags[0] || timer->holdFlags[1]) return false;
  // The sign of duration is the direction: positive fades in, negative fades out, zero is fully
  // on. A finished fade-in is stored as zero, so the query itself changes the timer.
  if (timer->duration > 0) {
    if (timer->startTime + timer->duration < now) timer->duration = 0;
  } else if (timer->duration < 0) {
    // Subtracting a negative duration gives the end time. With start 1000 and duration -500 the
    // end is 1500: still on at 1500, off for good from 1501.
    if (timer->startTime - timer->duration < now) {
      timer->active = 0;
      return false;
    }
  }
  return true;
}

// Hold flags play no part here, unlike in BG_FadeTimerIsOn. With start 1000, a duration of 500
// gives 0.5 at 1250, and a duration of -500 gives 1 - 400 / 500 = 0.2 at 1400.
float BG_FadeTimerFraction(FadeTimer* timer, int32_t now) {
  if (!timer->active) return 0.0f;
  if (timer->duration == 0) return 1.0f;
  const float elapsed = static_cast<float>(now - timer->startTime);
  if (timer->duration > 0) {
    if (timer->startTime + timer->duration >= now) return elapsed / static_cast<float>(timer->duration);
    timer->duration = 0;
    return 1.0f;
  }
  if (timer->startTime - timer->duration >= now) return 1.0f - elapsed / static_cast<float>(-timer->duration);
  timer->active = 0;
  return 0.0f;
}

// Takes no time and updates nothing: a fade-in counts as steady, while a fade-out does not, even
// if its time has already run out.
bool BG_FadeTimerIsShownSteadily(const FadeTimer* timer) {
  return timer->active && !timer->holdFlags[0] && !timer->holdFlags[1] && timer->duration >= 0;
}

// ---------------------------------------------------------------------------
// Surface types
// ---------------------------------------------------------------------------

const char* BG_GetSurfaceTypeName(int32_t type) {
  // Numbers out of range get the name of type 0, so the result is never a missing entry for a bad
  // number.
  return type >= 1 && type < SURF_TYPE_COUNT ? SURFACE_NAMES[type] : SURFACE_NAMES[0];
}

int32_t BG_GetSurfaceTypeFromName(const char* name) {
  // -1 marks a null or unknown name, which keeps it apart from 0, the valid result for "default".
  // Case is ignored.
  if (!name) return -1;
  if (I_stricmp(name, SURFACE_NAMES[0]) == 0) return 0;
  for (int32_t type = 1; type < SURF_TYPE_COUNT; ++type)
    if (I_stricmp(name, SURFACE_NAMES[type]) == 0) return type;
  return -1;
}

// ---------------------------------------------------------------------------
// Atlas cells
// ---------------------------------------------------------------------------

void Atlas_GetCellUV(int32_t index, int32_t columns, int32_t rows, float* outU, float* outWidth, float* outV,
                     float* outHeight) {
  // Cells are numbered along each row first, and both counts must be nonzero. Index 5 in 4 columns
  // and 2 rows is column 1, row 1: u 0.25, v 0.5, width 0.25, height 0.5.
  const float width = 1.0f / static_cast<float>(columns);
  const float height = 1.0f / static_cast<float>(rows);
  *outWidth = width;
  *outHeight = height;
  *outU = static_cast<float>(index % columns) * width;
  *outV = static_cast<float>(index / columns) * height;
}

void Atlas_GetCellUVPow2(int32_t index, int32_t columnShift, int32_t rowShift, float* outU, float* outWidth,
                         float* outV, float* outHeight) {
  // The mask and shift stand in for remainder and division. With shifts 2 and 1, index 5 gives 5 &
  // 3 = 1 and 5 >> 2 = 1, the same cell as in a 4 by 2 atlas above.
  const int32_t columns = 1 << columnShift;
  const float width = 1.0f / static_cast<float>(columns);
  const float height = 1.0f / static_cast<float>(1 << rowShift);
  *outWidth = width;
  *outHeight = height;
  *outU = static_cast<float>(index & (columns - 1)) * width;
  *outV = static_cast<float>(index >> columnShift) * height;
}

// ---------------------------------------------------------------------------
// Movement event parameters
// ---------------------------------------------------------------------------

uint32_t BG_PackMovementEventParm(int32_t surface, uint32_t extra) {
  // The surface must fit in six bits or it would run into extra. Surface 16 with extra 1 packs to
  // 0x7850, which layout A reads back as surface 16, flag 1, value1 0 and value2 15.
  return static_cast<uint32_t>(surface) | ((extra | PARM_A_FILL) << 6);
}

MovementEventParm BG_UnpackMovementEventParmA(uint32_t parm) {
  MovementEventParm out{};
  out.surface = static_cast<int32_t>(parm & 0x3F);
  out.flag = static_cast<int32_t>((parm >> 6) & 1);
  out.value1 = static_cast<int32_t>((parm >> 7) & 0xF);
  out.value2 = static_cast<int32_t>((parm >> 11) & 0xF);
  return out;
}

uint32_t BG_PackLandEventParm(uint32_t value, bool alternate, int32_t surface) {
  // The value must stay within seven bits, or it would set the alternate flag. Value 40,
  // alternate, on surface 5 packs to 0x3C2A05, and layout B returns value1 40, flag 1, value2 0
  // and value3 15.
  return static_cast<uint32_t>(surface) | (((alternate ? PARM_B_FILL | PARM_B_ALTERNATE : PARM_B_FILL) | value) << 6);
}

MovementEventParm BG_UnpackMovementEventParmB(uint32_t parm) {
  MovementEventParm out{};
  out.surface = static_cast<int32_t>(parm & 0x3F);
  out.value1 = static_cast<int32_t>((parm >> 6) & 0x7F);
  out.flag = static_cast<int32_t>((parm >> 13) & 1);
  out.value2 = static_cast<int32_t>((parm >> 14) & 0xF);
  out.value3 = static_cast<int32_t>((parm >> 18) & 0xF);
  return out;
}

uint32_t BG_PackFractionEventParm(float fraction, uint32_t low, uint32_t high) {
  // The conversion truncates to steps of 1/16384, so 0.5 becomes 8192. The field has 16 bits, so
  // the fraction must lie from 0 to below 4; anything outside would spill into high.
  const uint32_t units = static_cast<uint32_t>(static_cast<int32_t>(fraction * FRACTION_UNITS));
  // Low must fit in four bits. High starts at bit 20, where the unpacking reads six bits of it.
  return low | ((units | (high << 16)) << 4);
}

MovementEventParm BG_UnpackFractionEventParm(uint32_t parm) {
  MovementEventParm out{};
  out.value1 = static_cast<int32_t>(parm & 0xF);
  out.fraction = static_cast<float>((parm >> 4) & 0xFFFF) * (1.0f / FRACTION_UNITS);
  out.value2 = static_cast<int32_t>((parm >> 20) & 0x3F);
  return out;
}

uint32_t BG_PackMovementEventParmD(uint32_t value, int32_t surface) {
  // A value up to 31 comes back as value1; larger ones run into value2.
  return static_cast<uint32_t>(surface) | ((value | PARM_D_FILL) << 6);
}

MovementEventParm BG_UnpackMovementEventParmD(uint32_t parm) {
  MovementEventParm out{};
  out.surface = static_cast<int32_t>(parm & 0x3F);
  out.value1 = static_cast<int32_t>((parm >> 6) & 0x1F);
  out.value2 = static_cast<int32_t>((parm >> 11) & 0xF);
  out.value3 = static_cast<int32_t>((parm >> 15) & 0xF);
  return out;
}

// ---------------------------------------------------------------------------
// Movement sounds
// ---------------------------------------------------------------------------

void SND_RecordMovementEvent(PlayerState* ps, uint32_t event, int32_t surfaceType) {
  // A sound without a surface has nothing to play; a later event number is
  // the stronger sound.
  if (surfaceType == 0 || event <= ps->movementSoundEvent) return;
  // Reached only by a strictly higher event number, so a repeated event keeps the surface recorded
  // first.
  ps->movementSoundEvent = event;
  ps->movementSoundSurface = static_cast<uint32_t>(surfaceType);
}

// ---------------------------------------------------------------------------
// Scuffs
// ---------------------------------------------------------------------------

void PM_TurnScuff(Pmove* pm, const PmoveLocals* pml, bool stationary) {
  PlayerState* ps = pm->ps;
  const float yaw = ps->viewAngles[1];
  // Measured before the timer below can move the reference yaw, so a large turn in the very slice
  // the timer runs out still counts.
  const float d = AngleDelta(ps->scuffYaw, yaw);
  ps->scuffCooldown = std::max(ps->scuffCooldown - pml->msec, 0);
  ps->scuffYawTimer -= pml->msec;
  // When the time runs out without a large enough turn, the reference moves to the current yaw.
  // Slow turning therefore does not add up to a scuff. The cooldown is cleared as well.
  if (ps->scuffYawTimer < 0) {
    ps->scuffYawTimer = PM_SCUFF_YAW_TIMER_MS;
    ps->scuffCooldown = 0;
    ps->scuffYaw = yaw;
  }
  if (std::fabs(d) <= PM_SCUFF_TURN) return;
  // The reference moves even when the cooldown suppresses the sound, so a turn made during the
  // cooldown is not played later.
  ps->scuffYawTimer = PM_SCUFF_YAW_TIMER_MS;
  ps->scuffYaw = yaw;
  if (ps->scuffCooldown != 0) return;
  ps->scuffCooldown = PM_SCUFF_COOLDOWN_MS;
  // A prone turn makes no scuff but has already started the cooldown.
  if (ps->pmFlags & PMF_PRONE) return;
  uint32_t event;
  if (ps->pmFlags & PMF_DUCKED) {
    event = stationary ? EV_SCUFF_STATIONARY_CROUCH : EV_SCUFF_CROUCH;
  } else if (ps->pmFlags & PMF_SPRINT) {
    event = EV_SCUFF_SPRINT;
  } else {
    event = stationary ? EV_SCUFF_STATIONARY : EV_SCUFF_RUN;
  }
  // Only a scuff on the spot shifts the weight to the other foot.
  if (event == EV_SCUFF_STATIONARY || event == EV_SCUFF_STATIONARY_CROUCH) ps->scuffFoot ^= 1u;
  const int32_t surface = PM_GroundSurfaceType(pml);
  SND_RecordMovementEvent(ps, event, surface);
  // The foot travels as the lowest extra bit, which layout A returns as flag.
  BG_AddPlayerStateEvent(event, BG_PackMovementEventParm(surface, ps->scuffFoot), ps);
}

// ---------------------------------------------------------------------------
// Asset lookups
// ---------------------------------------------------------------------------

const TracerDef* BG_FindTracer(const char* name) {
  // The cast is correct only because the lookup names the tracer type; the two must be changed
  // together.
  return static_cast<const TracerDef*>(DB_FindAssetHeader(ASSET_TYPE_TRACER, name, true).data);
}

const LaserDef* BG_FindLaser(const char* name) {
  return static_cast<const LaserDef*>(DB_FindAssetHeader(ASSET_TYPE_LASER, name, true).data);
}
