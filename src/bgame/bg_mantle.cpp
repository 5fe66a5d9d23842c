// Mantle.
//
// The running mantle keeps only its type, flags, start, rate index and the
// four quantised distances in the player state; everything else (which
// animations play, their lengths, their notetracks, the stretched root
// motion) is worked out from those and the map's animation table each time,
// the same way on the server and in the client's prediction.
#include "bgame/bg_mantle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "anim/xanim.h"
#include "bgame/bg_dodge.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_player.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_xanim_reader.h"
#include "collision/cm_contents.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

// Finds a ledge in front of the player, starts a climb onto it or a vault over it, and moves the
// player along the stretched root motion of the matching animations. Mantle_Check runs the traces
// into a temporary MantleCheck and hands it to Mantle_Start, which decides whether to go, picks
// the type and end point, and lets Mantle_Begin write the player state. From then on Mantle_Move
// works out the position from the elapsed time until Mantle_Finish clears PMF_MANTLE. The view,
// yaw input and weapon functions read that same state while the flag is set. The animation table
// must be published before a check can succeed.
MantleDvars mantle_dvars;

namespace {

// A short name for the shared dvar record; the table below stores the addresses of its fields, and
// registering fills them.
MantleDvars& d = mantle_dvars;

// The mantle_over_dist entries run in the order of the mantle types, because
// Mantle_ComputeOverPoint indexes them by type: index 2 belongs to the 48 unit ledge.
constexpr BgDvarDef MANTLE_DVARS[] = {
    BG_DvarBool("mantle_enable", true, 0xC4, &d.mantle_enable),
    BG_DvarFloat("mantle_check_range", 40.0f, 0.0f, 64.0f, 0xC4, &d.mantle_check_range),
    BG_DvarFloat("mantle_check_radius", 0.1f, 0.0f, 15.0f, 0x84, &d.mantle_check_radius),
    BG_DvarFloat("mantle_check_angle", 60.0f, 0.0f, 180.0f, 0x84, &d.mantle_check_angle),
    BG_DvarFloat("mantle_view_yawcap", 60.0f, 0.0f, 180.0f, 0x84, &d.mantle_view_yawcap),
    BG_DvarFloat("mantle_max_vertical_end_velocity", 0.0f, 0.0f, 1000.0f, 0x84, &d.mantle_max_vertical_end_velocity),
    BG_DvarFloat("mantle_check_range_smooth", 64.0f, 0.0f, 64.0f, 0x84, &d.mantle_check_range_smooth),
    BG_DvarBool("mantle_use_approach_angle", true, 0x84, &d.mantle_use_approach_angle),
    BG_DvarInt("mantle_max_time", 2000, 0, 2000, 0x84, &d.mantle_max_time),
    BG_DvarFloat("mantle_over_height_offset", 5.0f, 0.0f, 12.0f, 0x84, &d.mantle_over_height_offset),
    BG_DvarFloat("mantle_end_height_tolerance", 24.0f, 0.0f, 48.0f, 0x84, &d.mantle_end_height_tolerance),
    BG_DvarFloat("mantle_anim_rate_max", 1.5f, 1.0f, 5.0f, 0x84, &d.mantle_anim_rate_max),
    BG_DvarInt("mantle_pitch_default_contact_time", 400, 0, 60000, 0x84, &d.mantle_pitch_default_contact_time),
    BG_DvarInt("mantle_pitch_default_return_time_over", 900, 0, 60000, 0x84,
               &d.mantle_pitch_default_return_time_over),
    BG_DvarInt("mantle_pitch_default_return_time_on", 500, 0, 60000, 0x84, &d.mantle_pitch_default_return_time_on),
    BG_DvarInt("mantle_pitch_return_lerp_time", 1000, 0, 60000, 0x84, &d.mantle_pitch_return_lerp_time),
    BG_DvarFloat("mantle_min_over_dist", 30.0f, 30.0f, 84.0f, 0x84, &d.mantle_min_over_dist),
    BG_DvarFloat("mantle_over_dist_64", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[0]),
    BG_DvarFloat("mantle_over_dist_56", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[1]),
    BG_DvarFloat("mantle_over_dist_48", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[2]),
    BG_DvarFloat("mantle_over_dist_40", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[3]),
    BG_DvarFloat("mantle_over_dist_32", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[4]),
    BG_DvarFloat("mantle_over_dist_24", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[5]),
    BG_DvarFloat("mantle_over_dist_16", 64.0f, 30.0f, 84.0f, 0x84, &d.mantle_over_dist[6]),
    BG_DvarFloat("mantle_on_dist_override", 0.0f, 0.0f, 10000.0f, 0xC4, &d.mantle_on_dist_override),
};

// Row i names animation i + 1 for the climb and i + 8 for the vault, both indices into
// MANTLE_ANIM_NAMES. Row 2 gives 3 and 10, the 48_up and 48_over animations. Mantle_Begin works
// out the same numbers from the type alone, so rows, names and offsets must change together.
constexpr MantleTypeInfo MANTLE_TYPES[MANTLE_TYPE_COUNT] = {
    {1, 8, 64.0f, 0.0f, 30.0f, EV_MANTLE_UP_HIGH, EV_MANTLE_OVER_HIGH},
    {2, 9, 56.0f, 0.0f, 30.0f, EV_MANTLE_UP_HIGH, EV_MANTLE_OVER_HIGH},
    {3, 10, 48.0f, 0.0f, 30.0f, EV_MANTLE_UP_MEDIUM, EV_MANTLE_OVER_MEDIUM},
    {4, 11, 40.0f, 5.0f, 30.0f, EV_MANTLE_UP_MEDIUM, EV_MANTLE_OVER_MEDIUM},
    {5, 12, 32.0f, 5.0f, 30.0f, EV_MANTLE_UP_MEDIUM, EV_MANTLE_OVER_MEDIUM},
    {6, 13, 24.0f, 30.0f, 30.0f, EV_MANTLE_UP_LOW, EV_MANTLE_OVER_LOW},
    {7, 14, 16.0f, 30.0f, 30.0f, EV_MANTLE_UP_LOW, EV_MANTLE_OVER_LOW},
};

constexpr const char* MANTLE_TABLE_NAME = "player_mantle";
// Entry 0 is the root node of the animation tree and has no animation of its own. The leaves after
// it are the seven climbs, then the seven vaults, each from the highest ledge to the lowest.
constexpr const char* MANTLE_ANIM_NAMES[MANTLE_ANIM_COUNT] = {
    "player_mantle_root",    "player_mantle_64_up",   "player_mantle_56_up",   "player_mantle_48_up",
    "player_mantle_40_up",   "player_mantle_32_up",   "player_mantle_24_up",   "player_mantle_16_up",
    "player_mantle_64_over", "player_mantle_56_over", "player_mantle_48_over", "player_mantle_40_over",
    "player_mantle_32_over", "player_mantle_24_over", "player_mantle_16_over",
};
// The map's table: built at the level start on the main thread, read by
// the movement of both sides.
struct MantleTable {
  XAnims* set;  // the animation table the leaves belong to
  // Indexed like MANTLE_ANIM_NAMES. Slot 0, the root, stays null.
  const XAnim* anims[MANTLE_ANIM_COUNT];
  // How far each type's vault comes down after the ledge, in units; Mantle_ComputeOverPoint uses
  // it to look for the landing floor.
  float drop[MANTLE_TYPE_COUNT];
};
// Null while no map table exists. It is stored with release order after the table is complete and
// loaded with acquire order, so a reader sees either nothing or a finished table.
std::atomic<const MantleTable*> table{nullptr};

// Notetrack names.
constexpr const char* NOTE_LEDGE = "ledge";
constexpr const char* NOTE_CONTACT = "contact";
constexpr const char* NOTE_FALLING = "falling";
constexpr const char* NOTE_LAND = "land";
constexpr const char* NOTE_RETURN_PITCH = "return_pitch";
constexpr const char* NOTE_BEGIN_FIRING = "begin_firing";

// Weapon kinds that rule a mantle out.
constexpr int32_t NO_MANTLE_KINDS[] = {9, 10, 12, 18, 19};
// The reach of a probe beyond the ledge face, on the ground.
constexpr float PROBE_EXTRA_REACH = 4.0f;
// The ledge's default depth for the reach and the probes.
constexpr float LEDGE_DEPTH = 16.0f;
// A ledge under the player's feet this high is still a ledge.
constexpr float LEDGE_MIN_RISE = 18.0f;
// Speed a sprinting player mantles with at least.
constexpr float SPRINT_MANTLE_SPEED = 175.0f;
// Speeds that make the fastest vault and the fastest rate (with the fast
// mantle perk, whose speeds count from SPEED_PERK_MIN on).
constexpr float OVER_SPEED_MAX = 300.0f;
constexpr float OVER_SPEED_PERK_MAX = 600.0f;
constexpr float SPEED_PERK_MIN = 150.0f;
// A forward push counts for at least this speed toward the ledge.
constexpr float RATE_FORWARD_SPEED = 115.0f;
// The rate index's steps, and the perk's rate at the top.
constexpr uint32_t RATE_STEPS = 15;
// At the top index the perk triples the animation speed, where mantle_anim_rate_max sets the top
// without the perk.
constexpr float RATE_PERK_MAX = 3.0f;
// Over distance for a type outside the table.
constexpr float OVER_DIST_UNKNOWN = 84.0f;
// A landing point found lies this much above the floor hit.
constexpr float OVER_REST = 0.125f;
// The fall after a vault takes the speed of its last FALL_SPEED_MS.
constexpr int32_t FALL_SPEED_MS = 50;
// Turns the distance covered in the last 50 ms into units per second: the factor is 20, so 10
// units become a speed of 200.
constexpr float FALL_SPEED_SCALE = 1000.0f / FALL_SPEED_MS;
// The event's rate field and its packing.
constexpr uint32_t EVENT_VAULT_ENTRY_OFFSET = 7;
// The mantle weapon animations: climb 44 + type, vault 51 + type.
constexpr uint32_t WEAPON_ANIM_MANTLE_UP = 44;
// Seven above the climbs, so the two ranges, 44 to 50 and 51 to 57, join without overlapping.
constexpr uint32_t WEAPON_ANIM_MANTLE_OVER = 51;
// A normal shorter than this gives no direction.
constexpr float MIN_DIRECTION_LENGTH = 0.0001f;

// The three dvar readers give the fallback while the pointer is still null, that is before
// Mantle_RegisterDvars has filled it.
float dvarValue(const dvar* var, float fallback) { return var ? var->current.value : fallback; }
int32_t dvarInt(const dvar* var, int32_t fallback) { return var ? var->current.integer : fallback; }
bool dvarOn(const dvar* var, bool fallback) { return var ? var->current.enabled : fallback; }

float radius() { return dvarValue(d.mantle_check_radius, 0.1f); }
float checkRange() { return dvarValue(d.mantle_check_range, 40.0f); }
float ledgeDepth() {
  // Only a value above 0 overrides; the dvar's default of 0 leaves the fixed depth in force.
  const float override = dvarValue(d.mantle_on_dist_override, 0.0f);
  return override > 0.0f ? override : LEDGE_DEPTH;
}
// The check's distance counts as within range up to this.
float inRangeDistance() { return MANTLE_PLAYER_RADIUS - radius() + checkRange(); }

// PMF_MANTLE alone says whether a mantle runs. The other mantle fields may still hold values of an
// earlier one.
bool mantling(const PlayerState* ps) { return (ps->pmFlags & PMF_MANTLE) != 0; }

// PM_IsAirborne on the player state alone (the script query has no
// movement record).
bool airborne(const PlayerState* ps) {
  return ps->groundEntityNum == ENTITYNUM_NONE && ps->pmType != PM_NORMAL_LINKED &&
         !(ps->otherFlags & POF_NEVER_AIRBORNE) && !(ps->pmFlags & PMF_SWIM);
}

// A shape of horizontal half size r spanning 0..h above the traced point.
bounds shapeOf(float r, float h) { return bounds{{0.0f, 0.0f, h * 0.5f}, {r, r, h * 0.5f}}; }

void trace(const Pmove* pm, TraceResult* results, const float* start, const float* end, const bounds* shape,
           uint32_t mask) {
  PM_TraceNoTouch(pm, results, start, end, shape, pm->ps->clientNum, mask);
}

// The player's shape fits at point.
bool roomAt(const Pmove* pm, const float* point, float height) {
  const bounds shape = shapeOf(BG_GetPlayerRadius(pm->ps), height);
  TraceResult results;
  // Start and end are the same point, so the trace only tests whether the shape overlaps something
  // there.
  trace(pm, &results, point, point, &shape, pm->tracemask);
  return !results.startSolid && !results.allSolid;
}

// Signed: the result is negative when the player moves away from dir. Vertical speed does not
// count.
float horizontalSpeedAlong(const PlayerState* ps, const float* dir) { return Vec2Dot(ps->velocity, dir); }

// The view's forward vector, level and of unit length.
void viewDirection(const PlayerState* ps, float* out) {
  // Levelled and normalized again, so looking up or down does not shorten the reach of the traces
  // that use it.
  AngleVectors(ps->viewAngles, out, nullptr, nullptr);
  out[2] = 0.0f;
  Vec3Normalize(out);
}

float quantizedToUnits(uint32_t steps) {
  // The inverse of Mantle_QuantizeDistance up to its rounding: MANTLE_QUANT_MAX steps give exactly
  // MANTLE_QUANT_RANGE units.
  return static_cast<float>(steps) * (MANTLE_QUANT_RANGE / static_cast<float>(MANTLE_QUANT_MAX));
}

// ---------------------------------------------------------------------------
// The animations a mantle plays
// ---------------------------------------------------------------------------

// The animations of the player's mantle and how their times lie on the
// mantle's timeline: a vault whose animation has a "ledge" notetrack plays
// that one animation for the climb and the vault; a vault without one plays
// the climb animation, then the vault animation; a climb plays the climb
// animation.
struct MantlePlay {
  const XAnim* up;
  const XAnim* over;
  bool vault;
  float ledge;        // the "ledge" notetrack of the vault animation, or -1
  int32_t climbMs;    // C
  int32_t overMs;     // V
};

// Splits the mantle into its climb and vault times. Without a table, or for a type out of range,
// both animations are null and both times 0, which stretchedOffset answers with no motion.
MantlePlay playOf(int32_t type, bool vault) {
  MantlePlay play{};
  play.ledge = -1.0f;
  const MantleTable* t = table.load(std::memory_order_acquire);
  if (!t || type < 0 || type >= MANTLE_TYPE_COUNT) return play;
  play.up = t->anims[MANTLE_TYPES[type].upAnim];
  play.over = t->anims[MANTLE_TYPES[type].overAnim];
  play.vault = vault;
  const int32_t upLength = BG_XAnimLengthMs(play.up);
  const int32_t overLength = BG_XAnimLengthMs(play.over);
  if (vault) play.ledge = BG_XAnimNotetrackTime(play.over, NOTE_LEDGE);
  if (vault && play.ledge > 0.0f) {
    // The notetrack is a fraction of the animation. At 0.25 in a vault of 1200 ms, the climb takes
    // 300 ms and the vault the other 900.
    play.climbMs = static_cast<int32_t>(play.ledge * static_cast<float>(overLength));
    play.overMs = overLength - play.climbMs;
  } else {
    play.climbMs = upLength;
    // The vault part gets what the vault animation's length exceeds the climb's by, so the whole
    // lasts as long as the vault animation. With 800 and 1500 ms the parts are 800 and 700.
    play.overMs = vault ? overLength - upLength : 0;
  }
  return play;
}

// Reads type and the vault flag from the player state, so the result changes as soon as either
// does. Mantle_CheckFallPhase relies on this when it turns a vault into a climb.
MantlePlay playOf(const PlayerState* ps) {
  return playOf(ps->mantle.type, (ps->mantle.flags & MANTLE_FLAG_VAULT) != 0);
}

int32_t totalOf(const MantlePlay& play) { return play.climbMs + play.overMs; }
bool oneAnimation(const MantlePlay& play) { return play.vault && play.ledge > 0.0f; }

// A time fraction of part of the timeline (0 to 1; a part of no length is
// over at once).
float fractionOf(int32_t t, int32_t length) {
  // Also keeps the division below from running on a length of 0.
  if (length <= 0) return 1.0f;
  return std::clamp(static_cast<float>(t) / static_cast<float>(length), 0.0f, 1.0f);
}

// A notetrack's place on the mantle's timeline in ms; -1 without it.
int32_t notetrackMs(const MantlePlay& play, const char* name) {
  if (oneAnimation(play)) {
    const float f = BG_XAnimNotetrackTime(play.over, name);
    return f < 0.0f ? -1 : static_cast<int32_t>(f * static_cast<float>(totalOf(play)));
  }
  // With two animations the climb is asked first, and its notetrack wins if both have one of that
  // name.
  const float up = BG_XAnimNotetrackTime(play.up, name);
  if (up >= 0.0f) return static_cast<int32_t>(up * static_cast<float>(play.climbMs));
  if (!play.vault) return -1;
  const float over = BG_XAnimNotetrackTime(play.over, name);
  // The vault's fraction is laid over the vault part and placed after the climb. With parts of 800
  // and 700 ms, a notetrack at 0.5 falls at 800 + 350 = 1150 ms.
  return over < 0.0f ? -1 : play.climbMs + static_cast<int32_t>(over * static_cast<float>(play.overMs));
}

// ---------------------------------------------------------------------------
// Stretching the root motion
// ---------------------------------------------------------------------------

struct Stretch {
  float climbH, climbV, overH, overV;  // the quantised distances in units
};

// Works from the quantised steps rather than the traced distances. Anyone holding the same player
// state then gets the same motion.
Stretch stretchOf(const PlayerState* ps) {
  return Stretch{quantizedToUnits(ps->mantle.startToLedgeH), quantizedToUnits(ps->mantle.startToLedgeV),
                 quantizedToUnits(ps->mantle.ledgeToOverH), quantizedToUnits(ps->mantle.ledgeToOverV)};
}

// Horizontal and vertical factors that stretch a motion of reference k onto
// the lengths h and v. A reference without a horizontal (or vertical) part
// gives no length to stretch: that part is left as it is.
float horizontalFactor(const float* k, float h) {
  const float length = Vec2Length(k);
  return length > 0.0f ? h / length : 1.0f;
}
// Dividing by the absolute value keeps the sign of the motion: a fall stays a fall, and only its
// size changes.
float verticalFactor(float kz, float v) { return kz != 0.0f ? v / std::fabs(kz) : 1.0f; }

// The climb part: raw scaled by the factors that take k (the motion at
// the ledge) onto the climb distances.
void fitClimb(const float* raw, const float* k, const Stretch& s, float* out) {
  const float h = horizontalFactor(k, s.climbH);
  out[0] = raw[0] * h;
  out[1] = raw[1] * h;
  out[2] = raw[2] * verticalFactor(k[2], s.climbV);
}

// The vault part: the climb's end k stretched, then the motion after it
// (raw - k) stretched so that e (the end) lands on the vault distances.
void fitVault(const float* raw, const float* k, const float* e, const Stretch& s, float* out) {
  float climb[3];
  // Passing k as both the motion and the reference gives the stretched ledge point, where the
  // vault part takes over without a jump.
  fitClimb(k, k, s, climb);
  // Only the motion after the ledge is measured and stretched here, so the vault's factors do not
  // depend on those of the climb.
  const float rest[3] = {e[0] - k[0], e[1] - k[1], e[2] - k[2]};
  const float h = horizontalFactor(rest, s.overH);
  const float v = verticalFactor(rest[2], s.overV);
  out[0] = climb[0] + (raw[0] - k[0]) * h;
  out[1] = climb[1] + (raw[1] - k[1]) * h;
  out[2] = climb[2] + (raw[2] - k[2]) * v;
}

// One animation covers climb and vault: before its "ledge" notetrack the
// climb, after it the vault. With a "contact" notetrack the climb keeps the
// animation's own motion, shifted so that it reaches the stretched ledge,
// and before contact it grows from nothing.
void fitWithLedge(const MantlePlay& play, float fraction, const Stretch& s, float* out) {
  float raw[3], k[3];
  BG_XAnimRootTranslation(play.over, fraction, raw);
  BG_XAnimRootTranslation(play.over, play.ledge, k);
  // Past the ledge the contact notetrack no longer matters; the vault part is always stretched.
  if (fraction >= play.ledge) {
    float e[3];
    BG_XAnimRootTranslation(play.over, 1.0f, e);
    fitVault(raw, k, e, s, out);
    return;
  }
  const float contact = BG_XAnimNotetrackTime(play.over, NOTE_CONTACT);
  if (contact < 0.0f) {
    fitClimb(raw, k, s, out);
    return;
  }
  const float h = horizontalFactor(k, s.climbH);
  // The height is set to climbV with the sign of the animation's own rise. A zero rise stays zero,
  // as in verticalFactor, instead of gaining a height the animation does not have.
  const float scaledK[3] = {k[0] * h, k[1] * h, k[2] == 0.0f ? k[2] : std::copysign(s.climbV, k[2])};
  // The shift is constant, so the animation keeps its own shape. At the ledge raw equals k and the
  // result is exactly scaledK, which is where fitVault starts.
  for (int i = 0; i < 3; ++i) out[i] = raw[i] + scaledK[i] - k[i];
  if (fraction < contact) {
    // Fades the shifted motion in: at time 0 the offset is zero, and at contact the factor reaches
    // 1, so the path has no step at either end. With contact at 0 this branch is not entered and
    // nothing divides by it.
    const float grow = fraction / contact;
    for (int i = 0; i < 3; ++i) out[i] *= grow;
  }
}

// The offset from the mantle's start after t ms of animation time, before it is turned to the
// mantle's direction. Mantle_GetOffsetAtTime adds the turn.
void stretchedOffset(const MantlePlay& play, const Stretch& s, int32_t t, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  if (!play.up || !play.over) return;
  if (oneAnimation(play)) {
    fitWithLedge(play, fractionOf(t, totalOf(play)), s, out);
    return;
  }
  float k[3];
  // The climb animation's end is the ledge for a mantle played in two parts.
  BG_XAnimRootTranslation(play.up, 1.0f, k);
  if (!play.vault || t <= play.climbMs) {
    float raw[3];
    BG_XAnimRootTranslation(play.up, fractionOf(t, play.climbMs), raw);
    fitClimb(raw, k, s, out);
    return;
  }
  float over[3], end[3];
  BG_XAnimRootTranslation(play.over, fractionOf(t - play.climbMs, play.overMs), over);
  BG_XAnimRootTranslation(play.over, 1.0f, end);
  // The vault animation's root motion counts from its own start, so the climb's end is added to
  // bring motion and end point into the frame fitVault works in.
  const float raw[3] = {k[0] + over[0], k[1] + over[1], k[2] + over[2]};
  const float e[3] = {k[0] + end[0], k[1] + end[1], k[2] + end[2]};
  fitVault(raw, k, e, s, out);
}

// Turns x and y counterclockwise and leaves z alone: a yaw of 90 takes (10, 0) to (0, 10).
void turnByYaw(float yaw, float* v) {
  const float r = yaw * DEG2RAD;
  const float c = std::cos(r), s = std::sin(r);
  const float x = v[0], y = v[1];
  v[0] = x * c - y * s;
  v[1] = x * s + y * c;
}

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------

bool weaponAllowsMantle(const PlayerState* ps) {
  if (ps->weaponFlags & WF_OFFHAND_IN_USE) return false;
  const uint32_t state = ps->weaponHands[0].weaponState;
  // Relies on the shield states lying next to each other in the weapon state numbering.
  if (state >= WS_SHIELD_PREPARE && state <= WS_SHIELD_LOWER) return false;
  const int32_t kind = BG_GetWeaponKind(BG_GetPlayerCurrentWeapon(ps));
  for (int32_t refused : NO_MANTLE_KINDS)
    if (kind == refused) return false;
  return true;
}

// The player's own conditions for a mantle check.
bool playerMayMantle(const PlayerState* ps) {
  // The comparison with PM_DEAD refuses that movement type and those numbered after it, so the
  // order of the types matters here.
  if (!dvarOn(d.mantle_enable, true) || (ps->pmFlags & PMF_NO_MANTLE) || ps->pmType >= PM_DEAD) return false;
  if (mantling(ps) || (ps->pmFlags & PMF_TIME_LAND) || (ps->eFlags & (EF_CROUCHING | EF_PRONE))) return false;
  return weaponAllowsMantle(ps);
}

// The high probes: ledges a jump of up to jumpHeight would reach.
bool probeJumpReach(Pmove* pm, MantleCheck* check, float jumpHeight) {
  // Starts at MANTLE_JUMP_PROBE_MAX and climbs in steps while within the jump height. A jump lower
  // than that maximum gets a single probe at its own height. The first hit ends the loop and
  // leaves its ledge in check.
  for (float h = std::min(MANTLE_JUMP_PROBE_MAX, jumpHeight); h <= jumpHeight; h += MANTLE_JUMP_PROBE_STEP)
    if (Mantle_TraceAtHeight(pm, check, h + MANTLE_PROBE_HIGH, true)) return true;
  return false;
}

bool probeNormal(Pmove* pm, MantleCheck* check) {
  // The order matters: the first probe that succeeds has written its ledge into check, and the
  // later ones do not run.
  return Mantle_TraceAtHeight(pm, check, MANTLE_PROBE_HIGH, false) ||
         Mantle_TraceAtHeight(pm, check, MANTLE_PROBE_MIDDLE, false) ||
         Mantle_TraceAtHeight(pm, check, MANTLE_PROBE_LOW, false);
}

}  // namespace

void Mantle_RegisterDvars() { BG_RegisterDvarTable(MANTLE_DVARS); }

const MantleTypeInfo* Mantle_GetTypeInfo(int32_t type) {
  return type >= 0 && type < MANTLE_TYPE_COUNT ? &MANTLE_TYPES[type] : nullptr;
}

// Drops the results of the last check. The flags that must outlive one check, such as the wait for
// the sights and the script's permission, are left alone.
void Mantle_ClearCheckFlags(PlayerState* ps) {
  ps->mantle.flags &= ~(MANTLE_FLAG_LEDGE_IN_RANGE | MANTLE_FLAG_FINISHED | MANTLE_FLAG_LEDGE_IN_JUMP_REACH);
}

// ---------------------------------------------------------------------------
// The animation table
// ---------------------------------------------------------------------------

void Mantle_CreateAnims(MantleAllocator allocator) {
  // A table already published is kept, so a new level gets its own only after Mantle_ClearAnims.
  if (table.load(std::memory_order_acquire)) return;
  MantleTable* t = static_cast<MantleTable*>(allocator(static_cast<int32_t>(sizeof(MantleTable))));
  // The zeroed block leaves the root's slot null and the drops at 0 until they are worked out
  // below.
  std::memset(t, 0, sizeof(*t));
  XAnims* anims = XAnimCreateAnims(MANTLE_TABLE_NAME, MANTLE_ANIM_COUNT, allocator);
  for (int32_t i = 0; i < MANTLE_ANIM_COUNT; ++i) {
    anims->entries[i] = XAnimEntry{};
    anims->entries[i].firstTransition = -1;
    anims->entries[i].name = MANTLE_ANIM_NAMES[i];
  }
  XAnimSetNodeChildren(anims, MANTLE_ANIM_ROOT, MANTLE_ANIM_FIRST_UP, MANTLE_ANIM_COUNT - 1, 0);
  // The index doubles as the tree node and as the slot in the table, which is why MANTLE_TYPES can
  // hold one number for both.
  for (int32_t i = MANTLE_ANIM_FIRST_UP; i < MANTLE_ANIM_COUNT; ++i)
    t->anims[i] = XAnimSetLeafAnim(anims, static_cast<uint32_t>(i), MANTLE_ANIM_NAMES[i]);
  XAnimSetupSync(anims);
  t->set = anims;

  // Each vault's fall after the ledge: measured between its "ledge"
  // notetrack and its end, or fixed for the vaults that play after a climb.
  for (int32_t type = 0; type < MANTLE_TYPE_COUNT; ++type) {
    const XAnim* over = t->anims[MANTLE_TYPES[type].overAnim];
    const float ledge = BG_XAnimNotetrackTime(over, NOTE_LEDGE);
    float end[3];
    BG_XAnimRootTranslation(over, 1.0f, end);
    if (ledge > 0.0f) {
      float atLedge[3];
      BG_XAnimRootTranslation(over, ledge, atLedge);
      // The measured fall is capped at the ledge's own height, so a vault over a 24 unit ledge
      // counts as dropping 24 at most.
      t->drop[type] = std::min(std::fabs(end[2] - atLedge[2]), MANTLE_TYPES[type].height);
      continue;
    }
    // A vault without a ledge notetrack must end MANTLE_VAULT_DROP below its start. The end height
    // is negative then, so the sum is near 0 for a fitting animation.
    if (std::fabs(end[2] + MANTLE_VAULT_DROP) > MANTLE_VAULT_DROP_TOLERANCE)
      Com_Error(ERR_DROP, "\x1f" "Mantle anim [%s] has Z translation %f, should be %f\n",
                MANTLE_ANIM_NAMES[MANTLE_TYPES[type].overAnim], static_cast<double>(end[2]),
                static_cast<double>(-MANTLE_VAULT_DROP));
    t->drop[type] = MANTLE_VAULT_DROP;
  }
  // Must stay last: from here on other threads may read the table.
  table.store(t, std::memory_order_release);
}

// Only forgets the pointer. The memory belongs to the allocator given to Mantle_CreateAnims, so
// this must run before that memory is reused.
void Mantle_ClearAnims() { table.store(nullptr, std::memory_order_release); }

bool Mantle_HasAnims() { return table.load(std::memory_order_acquire) != nullptr; }

const XAnim* Mantle_GetAnim(int32_t entry) {
  const MantleTable* t = table.load(std::memory_order_acquire);
  if (!t || entry < 0 || entry >= MANTLE_ANIM_COUNT) return nullptr;
  return t->anims[entry];
}

// Without a table or with an unknown type the fixed drop stands in, so callers get a usable
// distance.
float Mantle_GetVaultDrop(int32_t type) {
  const MantleTable* t = table.load(std::memory_order_acquire);
  if (!t || type < 0 || type >= MANTLE_TYPE_COUNT) return MANTLE_VAULT_DROP;
  return t->drop[type];
}

// ---------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------

void Mantle_Check(Pmove* pm, PmoveLocals* pml, uint32_t savedPmFlags, const int32_t* savedSprint) {
  PlayerState* ps = pm->ps;
  // Without the map's animations there is no motion to mantle along.
  if (!playerMayMantle(ps) || !Mantle_HasAnims()) {
    // A player who may not mantle also loses a pending wait for the sights, so the mantle does not
    // start later by itself.
    ps->mantle.flags &= ~MANTLE_FLAG_WAIT_ADS;
    return;
  }
  MantleCheck check;
  std::memset(&check, 0, sizeof(check));
  // The order is needed: Mantle_FindLedge fills start, dist and dir, which the reach test and the
  // height probes read.
  if (!Mantle_FindLedge(pm, &check) || !Mantle_IsWithinReach(pm, &check)) {
    ps->mantle.flags &= ~MANTLE_FLAG_WAIT_ADS;
    return;
  }
  if (probeNormal(pm, &check)) {
    Mantle_Start(pm, pml, &check, savedPmFlags, savedSprint);
    return;
  }
  // Only ledges above the normal probes get here. They do not start a mantle; they only set the
  // flag that says a jump would bring the ledge within reach.
  const float reach = Jump_GetHeight(ps) - 3.0f;
  if (reach <= 0.0f) return;
  if (!probeJumpReach(pm, &check, reach)) {
    ps->mantle.flags &= ~MANTLE_FLAG_WAIT_ADS;
    return;
  }
  if (check.dist <= inRangeDistance() && !(ps->pmFlags & (PMF_NO_JUMP | PMF_JUMPING | PMF_LADDER)))
    ps->mantle.flags |= MANTLE_FLAG_LEDGE_IN_JUMP_REACH;
}

bool Mantle_FindLedge(Pmove* pm, MantleCheck* check) {
  PlayerState* ps = pm->ps;
  const float r = radius();
  const bounds probe = shapeOf(r, BG_GetPlayerHeight(ps));
  float view[3];
  viewDirection(ps, view);
  // On the ground the search goes 64 units ahead by default, in the air 40. Mantle_IsWithinReach
  // later decides whether a far ledge counts.
  const float reach = airborne(ps) ? checkRange() : dvarValue(d.mantle_check_range_smooth, 64.0f);
  float start[3], end[3];
  // The trace begins behind the player's centre by the radius less the probe's own size. A player
  // pressed against a wall would otherwise start it at or in the face.
  Vec3Mad(ps->origin, -(MANTLE_PLAYER_RADIUS - r), view, start);
  Vec3Mad(ps->origin, MANTLE_PLAYER_RADIUS - r + reach, view, end);
  TraceResult hit;
  trace(pm, &hit, start, end, &probe, CONTENTS_MANTLE);
  // A trace that ran its full length met nothing, and one that began in solid gives no usable
  // face.
  if (hit.allSolid || hit.startSolid || hit.fraction == 1.0f) return false;
  if (!(hit.surfaceFlags & (SURF_MANTLE_ON | SURF_MANTLE_OVER))) return false;
  if (Trace_GetEntityHitId(&hit) == 0) return false;

  float point[3];
  Vec3Lerp(start, end, hit.fraction, point);
  // The free space between the player's edge and the face; 0 or less means he already touches it,
  // and the way needs no test.
  const float gap = Vec3Distance(point, ps->origin) - MANTLE_PLAYER_RADIUS;
  if (gap > 0.0f) {
    // Nothing in the way up to the face.
    float dir[3], toFace[3];
    Vec3Sub(point, ps->origin, dir);
    Vec3Normalize(dir);
    Vec3Mad(ps->origin, gap, dir, toFace);
    bounds player;
    BG_GetPlayerBounds(ps, &player);
    TraceResult way;
    // Uses the player's full shape, since the thin probe above can pass through gaps he cannot.
    trace(pm, &way, ps->origin, toFace, &player, CONTENTS_BLOCKING);
    if (way.startSolid || way.fraction != 1.0f) return false;
  }

  // Points into the wall, against its normal. A face that looks straight up or down has no level
  // part and is refused just below.
  float dir[3] = {-hit.normal[0], -hit.normal[1], 0.0f};
  if (Vec3Normalize(dir) < MIN_DIRECTION_LENGTH) return false;
  // Clamped because rounding can push the dot product a little past 1, where acos gives no number.
  // With the default limit of 60 degrees, a view 45 degrees off the wall passes and one at 70 does
  // not.
  const float angle = std::acos(std::clamp(Vec3Dot(view, dir), -1.0f, 1.0f)) * RAD2DEG;
  if (angle > dvarValue(d.mantle_check_angle, 60.0f)) return false;

  Vec3Copy(ps->origin, check->start);
  check->dist = Vec3Distance(point, ps->origin);
  // Only this surface flag offers a vault by itself. Sprinting can still add one in
  // Mantle_KeepSprint.
  if (hit.surfaceFlags & SURF_MANTLE_OVER) check->flags |= MANTLE_FLAG_VAULT;
  // This direction is used for the later traces, the speed tests and the mantle's yaw, so the dvar
  // chooses between moving where the player looks and moving straight at the wall.
  Vec3Copy(dvarOn(d.mantle_use_approach_angle, true) ? view : dir, check->dir);
  return true;
}

// A near ledge counts at once. A farther one counts only for a player on the ground who moves
// toward it fast enough to arrive in time.
bool Mantle_IsWithinReach(Pmove* pm, const MantleCheck* check) {
  const PlayerState* ps = pm->ps;
  if (check->dist <= inRangeDistance()) return true;
  if (airborne(ps)) return false;
  const float speed = horizontalSpeedAlong(ps, check->dir);
  // Also keeps the division below away from zero.
  if (speed <= 0.001f) return false;
  // Half of mantle_max_time, in seconds: 2000 gives 1. For a ledge 60 units away with the default
  // depth of 16, the path is 8 + 60 = 68 units, so a speed of 68 just passes and 50 is refused.
  const float seconds = static_cast<float>(dvarInt(d.mantle_max_time, 2000)) / 2000.0f;
  return (ledgeDepth() * 0.5f + check->dist) / speed <= seconds;
}

// Three tests in turn: the way ahead at this height is free, there is a walkable floor below its
// end, and the player has room on it. The ledge is written into check before the last test, so its
// value counts only when this returns true.
bool Mantle_TraceAtHeight(Pmove* pm, MantleCheck* check, float height, bool highMode) {
  const PlayerState* ps = pm->ps;
  const float depth = ledgeDepth();
  float reach;
  if (!highMode && (!airborne(ps) || (ps->linkFlags & LINK_TAG_AIRBORNE))) {
    // On the ground the probe goes just past the face. In the air, and for the jump probes, it
    // goes one ledge depth, and a face farther off than that is refused: at 30 units against a
    // depth of 16 nothing is traced.
    reach = check->dist + PROBE_EXTRA_REACH;
  } else {
    if (check->dist > depth) return false;
    reach = depth;
  }
  const bounds probe = shapeOf(MANTLE_PLAYER_RADIUS, MANTLE_PROBE_HEIGHT);
  const float top[3] = {check->start[0], check->start[1], check->start[2] + height};
  float ahead[3];
  Vec3Mad(top, reach, check->dir, ahead);
  TraceResult results;
  trace(pm, &results, top, ahead, &probe, pm->tracemask);
  if (results.startSolid || results.fraction != 1.0f) return false;

  const bool waterSurface = (ps->pmFlags & PMF_SWIM) && bg_dvars.player_swimWaterSurfaceEnabled &&
                            bg_dvars.player_swimWaterSurfaceEnabled->current.enabled;
  // A swimmer at the surface may climb onto a floor at his own level; otherwise the floor must lie
  // at least 18 units above his origin.
  const float floorZ = check->start[2] + (waterSurface ? 0.0f : LEDGE_MIN_RISE);
  const float below[3] = {ahead[0], ahead[1], floorZ};
  trace(pm, &results, ahead, below, &probe, pm->tracemask);
  // Refuses a drop that meets no floor, one that starts in solid, blocking contents, and floors
  // too steep to walk on.
  if (results.fraction == 1.0f || results.startSolid || (results.contents & CONTENTS_BLOCKING) || !results.walkable)
    return false;
  Vec3Lerp(ahead, below, results.fraction, check->ledge);
  check->hitEntity = Trace_GetEntityHitId(&results);
  // Glass can be hit but is not taken as a reference to ride on, so the mantle is not tied to it.
  check->refEntity = results.hitType == TRACE_HITTYPE_GLASS ? static_cast<uint16_t>(ENTITYNUM_NONE)
                                                            : static_cast<uint16_t>(check->hitEntity);

  const bounds room = shapeOf(MANTLE_PLAYER_RADIUS, MANTLE_ROOM_HEIGHT);
  trace(pm, &results, check->ledge, check->ledge, &room, pm->tracemask);
  return !results.startSolid;
}

// Takes the type whose height is nearest to the rise. A rise of 50 gives type 2 (48), and 80 gives
// type 0, the highest. The strict comparison keeps the earlier, higher type on a tie, so 44 also
// gives type 2.
int32_t Mantle_GetType(const MantleCheck* check) {
  const float rise = check->ledge[2] - check->start[2];
  int32_t best = 0;
  for (int32_t type = 1; type < MANTLE_TYPE_COUNT; ++type)
    if (std::fabs(MANTLE_TYPES[type].height - rise) < std::fabs(MANTLE_TYPES[best].height - rise)) best = type;
  return best;
}

// ---------------------------------------------------------------------------
// The start
// ---------------------------------------------------------------------------

void Mantle_Start(Pmove* pm, PmoveLocals* pml, MantleCheck* check, uint32_t savedPmFlags, const int32_t* savedSprint) {
  PlayerState* ps = pm->ps;
  MantleState& m = ps->mantle;
  if (check->dist <= inRangeDistance()) {
    m.flags |= MANTLE_FLAG_LEDGE_IN_RANGE;
    check->flags |= MANTLE_FLAG_LEDGE_IN_RANGE;
  }
  bool released = false;
  // The wait ends once the sights are nearly down. released remembers that for this call, where it
  // stands in for the jump button.
  if ((m.flags & MANTLE_FLAG_WAIT_ADS) && ps->adsFraction <= 0.1f) {
    m.flags &= ~MANTLE_FLAG_WAIT_ADS;
    released = true;
  }

  // Without the jump button one of three things must allow the start: a finished wait for the
  // sights, the script's permission, or an automatic mantle out of a jump while moving toward the
  // ledge.
  if (!(pm->cmd.buttons & BUTTON_JUMP)) {
    const bool slam = (ps->highJumpFlags & HIGH_JUMP_SLAMMING) != 0;
    const bool highJump = (ps->highJumpFlags & HIGH_JUMP_ACTIVE) != 0;
    const float maxRise = dvarValue(jump_dvars.jump_auto_mantle_max_z_vel, 0.0f);
    const float speed = horizontalSpeedAlong(ps, check->dir);
    // A player held still by the wall has no speed toward it, so pushing forward counts as well.
    const bool pushing = speed > 0.0f || (speed == 0.0f && pm->cmd.forwardMove >= 1);
    const bool autoHigh = dvarOn(jump_dvars.high_jump_auto_mantle, false) && highJump && !slam &&
                          ps->velocity[2] <= maxRise;
    const bool autoJump =
        dvarOn(jump_dvars.jump_auto_mantle, false) && (ps->pmFlags & PMF_JUMPING) && ps->velocity[2] <= maxRise;
    const bool waited = released && !slam && !(highJump && ps->velocity[2] > 0.0f);
    if (!waited && !(m.flags & MANTLE_FLAG_SCRIPT_ALLOWED) && !((autoHigh || autoJump) && pushing)) return;
  }
  if (m.flags & MANTLE_FLAG_WAIT_ADS) return;
  // The request is remembered rather than dropped: a later check starts the mantle when the sights
  // have come down.
  if (ps->adsFraction > 0.1f) {
    m.flags |= MANTLE_FLAG_WAIT_ADS;
    return;
  }

  // Ends the jump first, so its state does not act on the player while the mantle moves him.
  Jump_ClearState(ps);
  // A player riding a tag climbs off it.
  if (const auto unlink = BG_GetPmoveHandler(pm->handler)->unlinkPlayer) unlink(ps->clientNum);
  // The bytes from flags2 to the distances start from zero.
  m.flags2 = 0;
  m.rateIndex = 0;
  m.startToLedgeH = m.ledgeToOverH = m.startToLedgeV = m.ledgeToOverV = 0;
  // The steps from here depend on each other. The end point needs the type for its distance and
  // drop, and it needs the vault flag and the speed that Mantle_KeepSprint may change.
  m.type = Mantle_GetType(check);
  Mantle_KeepSprint(pm, check, savedPmFlags, savedSprint);
  Mantle_ComputeOverPoint(pm, check, false);
  if (!(ps->eFlags & EF_CROUCHING)) {
    const float height = BG_GetPlayerHeight(ps);
    // Standing room is tested at the end point. A vault with room there but none on the ledge
    // ducks at contact and stands up at the end; with no room at the end the player stays
    // crouched.
    if (roomAt(pm, check->over, height)) {
      check->flags |= MANTLE_FLAG_STAND_AT_END;
      if ((check->flags & MANTLE_FLAG_VAULT) && !roomAt(pm, check->ledge, height))
        check->flags |= MANTLE_FLAG_CROUCH_AT_CONTACT;
    } else {
      check->flags |= MANTLE_FLAG_CROUCH_AT_CONTACT;
    }
  }
  // Mantle_Begin copies the check's flags over the player's, and this one describes the check, not
  // the running mantle.
  check->flags &= ~MANTLE_FLAG_LEDGE_IN_RANGE;
  Mantle_Begin(pm, pml, check);
  // Asked only after Mantle_Begin, which may have withdrawn the fall.
  if (m.flags & MANTLE_FLAG_FALL) {
    m.flags2 |= MANTLE_FLAG2_FALL_SPRINT_ENDED;
    PM_StopSprint(ps, pm);
  }
}

void Mantle_KeepSprint(Pmove* pm, MantleCheck* check, uint32_t savedPmFlags, const int32_t* savedSprint) {
  PlayerState* ps = pm->ps;
  // Gives back a sprint that was on in the saved flags but has since been cleared, together with
  // its timers. The five saved values must come in the order read here.
  if ((savedPmFlags & PMF_SPRINT) && !(ps->pmFlags & PMF_SPRINT)) {
    ps->pmFlags |= PMF_SPRINT;
    ps->sprintButtonUpRequired = static_cast<uint32_t>(savedSprint[0]);
    ps->sprintExhausted = static_cast<uint32_t>(savedSprint[1]);
    ps->sprintStartTime = savedSprint[2];
    ps->sprintEndTime = savedSprint[3];
    ps->sprintBudget = savedSprint[4];
  }
  const bool sprinting = (ps->pmFlags & PMF_SPRINT) != 0;
  // A player who could sprint may vault even where the surface itself does not offer it.
  // Mantle_ComputeOverPoint can still take the vault back.
  if (sprinting || PM_CanStartSprint(pm)) check->flags |= MANTLE_FLAG_VAULT;
  if (!sprinting) return;
  const float speed = horizontalSpeedAlong(ps, check->dir);
  if (speed < SPRINT_MANTLE_SPEED) {
    // Adds just what is missing along dir: at a speed of 100 it adds 75. Motion across dir stays
    // as it was.
    ps->velocity[0] += check->dir[0] * (SPRINT_MANTLE_SPEED - speed);
    ps->velocity[1] += check->dir[1] * (SPRINT_MANTLE_SPEED - speed);
  }
}

// Finds where a vault comes down. A climb ends on the ledge itself, and so does a vault for which
// no good landing is found; in that case the vault flag is cleared.
void Mantle_ComputeOverPoint(Pmove* pm, MantleCheck* check, bool force) {
  PlayerState* ps = pm->ps;
  if (!(check->flags & MANTLE_FLAG_VAULT)) {
    Vec3Copy(check->ledge, check->over);
    return;
  }
  const bounds shape = shapeOf(BG_GetPlayerRadius(ps), MANTLE_ROOM_HEIGHT);
  float start[3];
  Vec3Copy(check->ledge, start);
  // Lifted by one unit so that the shape does not scrape the ledge it starts on.
  if (force || airborne(ps)) start[2] += 1.0f;

  float speed = horizontalSpeedAlong(ps, check->dir);
  float most = OVER_SPEED_MAX;
  if (BG_HasPerk(ps, PERK_FASTMANTLE)) {
    // The perk gives a floor of 150 even to a standing player, so his share of the range below is
    // at least 150 / 600 = 0.25.
    speed = std::max(speed * dvarValue(perk_dvars.perk_mantleSpeedMultiplier, 1.0f), SPEED_PERK_MIN);
    most = OVER_SPEED_PERK_MAX;
  }
  const float f = std::clamp(speed, 0.0f, most) / most;
  const int32_t type = ps->mantle.type;
  const float minDist = dvarValue(d.mantle_min_over_dist, 30.0f);
  float typeDist = OVER_DIST_UNKNOWN;
  if (type >= 0 && type < MANTLE_TYPE_COUNT) typeDist = dvarValue(d.mantle_over_dist[type], 64.0f);
  typeDist = std::max(typeDist, minDist);
  // Blends from the shortest vault to the type's own distance. With the defaults 30 and 64, a
  // speed of 150 without the perk gives f = 0.5 and a distance of 47.
  const float distance = (1.0f - f) * minDist + f * typeDist;

  const float offset = dvarValue(d.mantle_over_height_offset, 5.0f);
  const float tolerance = dvarValue(d.mantle_end_height_tolerance, 24.0f);
  const float drop = Mantle_GetVaultDrop(type);
  float end[3];
  Vec3Mad(start, distance, check->dir, end);
  // The path over the ledge rises by the offset, which the downward probe takes off again.
  end[2] += offset;

  bool ok = false;
  TraceResult results;
  trace(pm, &results, start, end, &shape, pm->tracemask);
  if (!results.startSolid && results.fraction == 1.0f) {
    // With a ledge at 100 traced from that height, an offset of 5, a drop of 40 and a tolerance of
    // 24, the probe goes from 105 down to 36.
    const float low[3] = {end[0], end[1], end[2] - (offset + drop + tolerance)};
    trace(pm, &results, end, low, &shape, pm->tracemask);
    if (!results.startSolid) {
      if (results.fraction == 1.0f) {
        // No floor within reach: the vault ends in a fall.
        check->flags |= MANTLE_FLAG_FALL;
        Vec3Copy(low, check->over);
        ok = true;
      } else {
        float hit[3];
        Vec3Lerp(end, low, results.fraction, hit);
        // The floor must differ from the ledge by at least the offset and lie near the expected
        // height. In the example above that height is 55, so a floor at 70 is taken, while one at
        // 90 misses it by 35 and leaves a climb.
        const float expected = start[2] - drop - offset;
        ok = !(results.contents & CONTENTS_BLOCKING) && std::fabs(hit[2] - check->ledge[2]) >= offset &&
             std::fabs(hit[2] - expected) <= tolerance;
        if (ok) {
          Vec3Copy(hit, check->over);
          check->over[2] += OVER_REST;
        }
      }
    }
  }
  if (!ok) {
    check->flags &= ~MANTLE_FLAG_VAULT;
    Vec3Copy(check->ledge, check->over);
  }
}

// Writes the mantle into the player state. Yaw, flags and type must stand before
// Mantle_ComputeDeltas, since the offset it asks for is worked out from them.
void Mantle_Begin(Pmove* pm, PmoveLocals* pml, MantleCheck* check) {
  PlayerState* ps = pm->ps;
  MantleState& m = ps->mantle;
  m.yaw = VecToYaw(check->dir);
  m.flags = check->flags;
  const MantleTypeInfo& info = MANTLE_TYPES[std::clamp(m.type, 0, MANTLE_TYPE_COUNT - 1)];

  // The pitch the view returns to after the mantle, within the type's
  // clamp.
  float pitch = AngleDelta(ps->viewAngles[0], 0.0f);
  if (std::fabs(pitch) > info.returnPitchClamp) pitch = std::copysign(info.returnPitchClamp, pitch);
  const float pitchUp = bg_dvars.player_view_pitch_up ? bg_dvars.player_view_pitch_up->current.value : 85.0f;
  // Stored as the pitch plus the upper view limit, so that looking up gives no negative number.
  // With a limit of 85, a pitch of -30 is kept as 55, and Mantle_UpdateViewPitch takes the 85 off
  // again.
  m.pitchReturnTarget = static_cast<int32_t>(pitch + pitchUp) & 0xFF;
  m.flags &= ~MANTLE_FLAG_SCRIPT_ALLOWED;
  // Set before the rate is asked for, because Mantle_GetAnimRate answers 1 for a player who is not
  // mantling.
  ps->pmFlags |= PMF_MANTLE;

  const uint32_t event = (m.flags & MANTLE_FLAG_VAULT) ? info.overEvent : info.upEvent;
  const int32_t surface = PM_GroundSurfaceType(pml);
  SND_RecordMovementEvent(ps, event, surface);

  m.flags2 |= MANTLE_FLAG2_STARTED;
  Mantle_ComputeDeltas(pm, check);
  Mantle_CheckFallPhase(pm, check);
  const float rate = Mantle_ComputeRate(pm, check);

  // Read from the state again, since Mantle_CheckFallPhase may have turned the vault into a climb.
  const bool vault = (m.flags & MANTLE_FLAG_VAULT) != 0;
  // The animation's index in MANTLE_ANIM_NAMES: type 2 gives 3 for a climb and 3 + 7 = 10 for a
  // vault.
  const uint32_t entry =
      static_cast<uint32_t>(m.type) + MANTLE_ANIM_FIRST_UP + (vault ? EVENT_VAULT_ENTRY_OFFSET : 0u);
  BG_AddPlayerStateEvent(event, BG_PackFractionEventParm(rate, entry, static_cast<uint32_t>(surface)), ps);

  const MantlePlay play = playOf(ps);
  const uint32_t animation = (vault ? WEAPON_ANIM_MANTLE_OVER : WEAPON_ANIM_MANTLE_UP) + static_cast<uint32_t>(m.type);
  // The weapon gets the real duration: 1500 ms of animation at a rate of 1.5 lasts 1000 ms.
  PM_Weapon_StartMantle(ps, static_cast<int32_t>(static_cast<float>(totalOf(play)) / rate), animation);

  m.startTime = ps->commandTime;
  // Taken after Mantle_ComputeDeltas has moved the origin. Mantle_Move adds its offsets to this
  // point, so the value from before the shift would miss the target.
  Vec3Copy(ps->origin, m.startOrigin);

  // The entity the ledge belongs to becomes the player's reference. The world and entity 0 do not
  // count, and a reference left from before is dropped then.
  if (check->refEntity >= 1 && check->refEntity < ENTITYNUM_WORLD) {
    ps->groundRefEntityNum = static_cast<int16_t>(check->refEntity);
    ps->otherFlags &= ~POF_ON_PLATFORM;
  } else if (ps->groundRefEntityNum >= 1 && ps->groundRefEntityNum < static_cast<int32_t>(ENTITYNUM_WORLD)) {
    ps->groundRefEntityNum = static_cast<int16_t>(ENTITYNUM_NONE);
    ps->otherFlags &= ~POF_ON_PLATFORM;
  }
}

// Moves the points to fit the stored steps instead of storing exact distances. It works backward
// from the end point, which stays fixed, so rounding shifts the player's start and not his
// landing.
void Mantle_ComputeDeltas(Pmove* pm, MantleCheck* check) {
  PlayerState* ps = pm->ps;
  MantleState& m = ps->mantle;
  // Each point is pulled along its horizontal line onto the quantised
  // distance from the next, and its height set from the quantised drop.
  auto pull = [](float* point, const float* toward, uint32_t steps) {
    float away[2] = {point[0] - toward[0], point[1] - toward[1]};
    Vec2Normalize(away);
    const float length = quantizedToUnits(steps);
    point[0] = toward[0] + away[0] * length;
    point[1] = toward[1] + away[1] * length;
  };
  if (m.flags & MANTLE_FLAG_VAULT) {
    // The order runs from the end: the ledge is fitted to the end point first, then the start to
    // the ledge.
    m.ledgeToOverH = Mantle_QuantizeDistance(Vec2Distance(check->ledge, check->over));
    m.ledgeToOverV = Mantle_QuantizeDistance(check->ledge[2] - check->over[2]);
    float ledge[3];
    Vec3Copy(check->ledge, ledge);
    pull(ledge, check->over, m.ledgeToOverH);
    ledge[2] = check->over[2] + quantizedToUnits(m.ledgeToOverV);
    // The start moves along with the ledge, so the climb distances measured next are still those
    // of the trace.
    for (int i = 0; i < 3; ++i) check->start[i] += ledge[i] - check->ledge[i];
    Vec3Copy(ledge, check->ledge);
  }
  m.startToLedgeH = Mantle_QuantizeDistance(Vec2Distance(check->start, check->ledge));
  m.startToLedgeV = Mantle_QuantizeDistance(check->ledge[2] - check->start[2]);
  pull(check->start, check->ledge, m.startToLedgeH);
  check->start[2] = check->ledge[2] - quantizedToUnits(m.startToLedgeV);

  // The start is where the stretched motion must begin to end on the
  // target.
  float offset[3];
  // Runs the motion to its end and takes the result off the target. This also covers animations
  // whose missing horizontal or vertical part could not be stretched.
  Mantle_GetOffsetAtTime(ps, Mantle_GetTotalTime(ps), offset);
  Vec3Sub(check->over, offset, check->start);
  Vec3Copy(check->start, ps->origin);
}

// Makes sure a vault that ends in a fall can hand over to it. Without a "falling" notetrack the
// vault plays to its end; without standing room at that moment it becomes a climb.
void Mantle_CheckFallPhase(Pmove* pm, MantleCheck* check) {
  PlayerState* ps = pm->ps;
  MantleState& m = ps->mantle;
  if (!(m.flags & MANTLE_FLAG_VAULT) || !(m.flags & MANTLE_FLAG_FALL) || !(check->flags & MANTLE_FLAG_FALL)) return;
  const int32_t falling = notetrackMs(playOf(ps), NOTE_FALLING);
  if (falling < 0) {
    m.flags &= ~MANTLE_FLAG_FALL;
    check->flags &= ~MANTLE_FLAG_FALL;
    return;
  }
  float offset[3], at[3];
  Mantle_GetOffsetAtTime(ps, falling, offset);
  Vec3Add(check->start, offset, at);
  if (roomAt(pm, at, BG_GetPlayerHeight(ps))) return;
  // No room where the fall begins: climb onto the ledge instead.
  m.flags &= ~(MANTLE_FLAG_VAULT | MANTLE_FLAG_FALL);
  check->flags &= ~(MANTLE_FLAG_VAULT | MANTLE_FLAG_FALL);
  Vec3Copy(check->ledge, check->over);
  // The distances and the start were made for the vault, so they are worked out again with the
  // ledge as the end point.
  Mantle_ComputeDeltas(pm, check);
}

// Turns speed toward the ledge into one of 16 rate steps and returns the rate. Without the perk
// and without any speed or push, the index stays at the 0 that Mantle_Start has set.
float Mantle_ComputeRate(Pmove* pm, const MantleCheck* check) {
  PlayerState* ps = pm->ps;
  float speed = horizontalSpeedAlong(ps, check->dir);
  if (pm->cmd.forwardMove > 0)
    speed = std::max(speed, static_cast<float>(pm->cmd.forwardMove) / 127.0f * RATE_FORWARD_SPEED);
  float f;
  if (BG_HasPerk(ps, PERK_FASTMANTLE)) {
    speed = std::max(speed * dvarValue(perk_dvars.perk_mantleSpeedMultiplier, 1.0f), SPEED_PERK_MIN);
    f = std::min(speed, OVER_SPEED_PERK_MAX) / OVER_SPEED_PERK_MAX;
    ps->mantle.rateIndex = static_cast<uint32_t>(static_cast<float>(RATE_STEPS) * f);
  } else if (speed > 0.0f) {
    f = std::min(speed, OVER_SPEED_MAX) / OVER_SPEED_MAX;
    ps->mantle.rateIndex =
        dvarValue(d.mantle_anim_rate_max, 1.5f) <= 1.0f ? 0u : static_cast<uint32_t>(static_cast<float>(RATE_STEPS) * f);
  }
  return Mantle_GetAnimRate(ps);
}

// ---------------------------------------------------------------------------
// The running mantle
// ---------------------------------------------------------------------------

uint32_t Mantle_QuantizeDistance(float distance) {
  const float clamped = std::clamp(distance, 0.0f, MANTLE_QUANT_RANGE);
  // Rounds up to the next step, so within the range the stored length is not shorter than the real
  // one. Negative distances become 0 and those beyond the range become its maximum.
  return static_cast<uint32_t>(std::ceil(clamped * (static_cast<float>(MANTLE_QUANT_MAX) / MANTLE_QUANT_RANGE)));
}

void Mantle_QuantizedToFloat(const uint32_t* quantized, float* out) {
  // The first two of the six values are plain numbers and pass as they are; the other four are
  // distance steps and become units.
  out[0] = static_cast<float>(quantized[0]);
  out[1] = static_cast<float>(quantized[1]);
  for (int i = 2; i < 6; ++i) out[i] = quantizedToUnits(quantized[i]);
}

int32_t Mantle_GetClimbDuration(const PlayerState* ps) { return playOf(ps).climbMs; }
int32_t Mantle_OverDuration(const PlayerState* ps) { return playOf(ps).overMs; }
int32_t Mantle_GetTotalTime(const PlayerState* ps) { return totalOf(playOf(ps)); }

// The offset from startOrigin in the world's axes. t is animation time, so a caller with real time
// scales it by the rate first, as Mantle_GetElapsed does.
void Mantle_GetOffsetAtTime(const PlayerState* ps, int32_t t, float* out) {
  stretchedOffset(playOf(ps), stretchOf(ps), t, out);
  turnByYaw(ps->mantle.yaw, out);
}

float Mantle_GetAnimRate(const PlayerState* ps) {
  if (!mantling(ps)) return 1.0f;
  // The share of the way from rate 1 to the top. Index 3 gives 0.2, which is a rate of 1.4 with
  // the perk and 1.1 without it at a top rate of 1.5.
  const float g = static_cast<float>(ps->mantle.rateIndex) / static_cast<float>(RATE_STEPS);
  if (BG_HasPerk(ps, PERK_FASTMANTLE)) return (1.0f - g) + RATE_PERK_MAX * g;
  return (1.0f - g) + g * dvarValue(d.mantle_anim_rate_max, 1.5f);
}

int32_t Mantle_GetElapsed(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  if (!mantling(ps)) return 0;
  // Animation time, not real time: 400 ms at a rate of 1.5 count as 600.
  return static_cast<int32_t>(Mantle_GetAnimRate(ps) * static_cast<float>(ps->commandTime - ps->mantle.startTime));
}

// Sets the position from the start point and the elapsed time, not from the last frame's position,
// so frame length and rounding do not add up.
void Mantle_Move(Pmove* pm, PlayerState* ps, PmoveLocals*) {
  if (!dvarOn(d.mantle_enable, true)) return;
  MantleState& m = ps->mantle;
  const MantlePlay play = playOf(ps);
  int32_t total = totalOf(play);
  if (m.flags & MANTLE_FLAG_FALL) {
    const int32_t falling = notetrackMs(play, NOTE_FALLING);
    // A vault that falls ends at the notetrack; the rest of the animation does not play as a
    // mantle.
    if (falling >= 0) total = falling;
  }
  // Held at the end, so a long frame does not carry the player past it.
  const int32_t t = std::min(total, Mantle_GetElapsed(pm));
  const int32_t contact = notetrackMs(play, NOTE_CONTACT);
  // Without a contact notetrack the crouch comes at once. Clearing the flag makes sure the event
  // is sent a single time.
  if ((contact < 0 || t >= contact || t >= total) && (m.flags & MANTLE_FLAG_CROUCH_AT_CONTACT)) {
    m.flags &= ~MANTLE_FLAG_CROUCH_AT_CONTACT;
    BG_AddPlayerStateEvent(EV_STANCE_FORCE_CROUCH, 0, ps);
  }
  float offset[3];
  Mantle_GetOffsetAtTime(ps, t, offset);
  Vec3Add(m.startOrigin, offset, ps->origin);
  if (!(m.flags & (MANTLE_FLAG_FALL | MANTLE_FLAG_LANDED))) {
    const int32_t land = notetrackMs(play, NOTE_LAND);
    // Without a "land" notetrack the landing counts from the end of the mantle. A mantle that
    // falls does not set the flag here.
    if (t >= (land < 0 ? total : land)) m.flags |= MANTLE_FLAG_LANDED;
  }
  if (t < total) return;
  if (m.flags & MANTLE_FLAG_FALL) {
    // The fall goes on with the speed of the animation's last moment.
    float before[3];
    // For a mantle shorter than 50 ms the earlier moment is its start.
    Mantle_GetOffsetAtTime(ps, std::max(total - FALL_SPEED_MS, 0), before);
    for (int i = 0; i < 3; ++i) ps->velocity[i] = (offset[i] - before[i]) * FALL_SPEED_SCALE;
  }
  Mantle_Finish(pm);
}

void Mantle_Finish(Pmove* pm) {
  PlayerState* ps = pm->ps;
  ps->pmFlags &= ~PMF_MANTLE;
  if (ps->mantle.flags & MANTLE_FLAG_STAND_AT_END) BG_AddPlayerStateEvent(EV_STANCE_FORCE_STAND, 0, ps);
  // Applied after Mantle_Move has set a falling vault's velocity. With the default limit of 0 an
  // upward speed of 50 is removed, while a fall at -200 goes on unchanged.
  ps->velocity[2] = std::min(ps->velocity[2], dvarValue(d.mantle_max_vertical_end_velocity, 0.0f));
  ps->mantle.flags |= MANTLE_FLAG_FINISHED;
}

// ---------------------------------------------------------------------------
// View
// ---------------------------------------------------------------------------

namespace {

float wrap360(float angle) {
  // fmod keeps the sign of the angle, so -30 comes out as -30 and is raised to 330.
  const float a = std::fmod(angle, 360.0f);
  return a < 0.0f ? a + 360.0f : a;
}

// Moves the view pitch the fraction f of the way to target; deltaAngles
// takes the change so that the command's absolute angles stay right.
void pitchToward(PlayerState* ps, float target, float f) {
  const float pitch = AngleDelta(ps->viewAngles[0], 0.0f);
  // With a pitch of 40, a target of 0 and f = 0.5 the next pitch is 20, and deltaAngles changes by
  // -20.
  const float next = (1.0f - f) * pitch + f * target;
  ps->deltaAngles[0] += AngleDelta(next, pitch);
  ps->viewAngles[0] = wrap360(next);
}

}  // namespace

// Works in two stages. Until contact the pitch is drawn inside the type's limit; later, from the
// return time on, it is led to the pitch stored at the start unless the player moves his view.
void Mantle_UpdateViewPitch(PlayerState* ps, const UserCmd*, bool angleChanged) {
  MantleState& m = ps->mantle;
  const MantlePlay play = playOf(ps);
  const float rate = Mantle_GetAnimRate(ps);
  const float elapsed = static_cast<float>(ps->commandTime - m.startTime);
  int32_t contact = notetrackMs(play, NOTE_CONTACT);
  if (contact <= 0) contact = dvarInt(d.mantle_pitch_default_contact_time, 400);
  // elapsed is real time, so the animation times are divided by the rate before they are compared:
  // contact at 600 ms comes after 400 at a rate of 1.5.
  const float contactTime = static_cast<float>(contact) / rate;
  if (elapsed < contactTime) {
    const MantleTypeInfo& info = MANTLE_TYPES[std::clamp(m.type, 0, MANTLE_TYPE_COUNT - 1)];
    const float pitch = AngleDelta(ps->viewAngles[0], 0.0f);
    if (std::fabs(pitch) <= info.pitchBeforeContact) return;
    // The limit takes the sign of the present pitch, so the view comes back from the side it is
    // on.
    pitchToward(ps, std::copysign(info.pitchBeforeContact, pitch), contactTime > 0.0f ? elapsed / contactTime : 1.0f);
    return;
  }
  // The marker that the return is over or given up for this mantle.
  if (m.pitchReturnTarget == MANTLE_NO_PITCH_RETURN) return;
  if (angleChanged) {
    // The player looks around himself: the view stays where he puts it.
    m.pitchReturnTarget = MANTLE_NO_PITCH_RETURN;
    return;
  }
  int32_t returnAt = notetrackMs(play, NOTE_RETURN_PITCH);
  if (returnAt < 0)
    returnAt = (m.flags & MANTLE_FLAG_VAULT) ? dvarInt(d.mantle_pitch_default_return_time_over, 900)
                                             : dvarInt(d.mantle_pitch_default_return_time_on, 500);
  const float returnTime = static_cast<float>(returnAt) / rate;
  if (elapsed < returnTime) return;
  const float end = static_cast<float>(totalOf(play)) / rate;
  // The return must not outlast the mantle: with the end at 1500, the return at 900 and a lerp
  // time of 1000, only 600 ms are left for it.
  const float lerp = std::min(static_cast<float>(dvarInt(d.mantle_pitch_return_lerp_time, 1000)), end - returnTime);
  const float pitchUp = bg_dvars.player_view_pitch_up ? bg_dvars.player_view_pitch_up->current.value : 85.0f;
  const float target = static_cast<float>(m.pitchReturnTarget) - pitchUp;
  if (lerp <= 0.0f) {
    pitchToward(ps, target, 1.0f);
    m.pitchReturnTarget = MANTLE_NO_PITCH_RETURN;
    return;
  }
  const float into = elapsed - returnTime;
  if (into > lerp) return;
  // The fraction is taken from the pitch of this moment, not from the one at the return's start,
  // so repeated calls close in faster than a straight line.
  pitchToward(ps, target, into / lerp);
}

void Mantle_ApplyViewLimits(PlayerState* ps, const UserCmd* cmd, bool angleChanged) {
  if (!mantling(ps)) return;
  MantleState& m = ps->mantle;
  const float cap = dvarValue(d.mantle_view_yawcap, 60.0f);
  // Positive when the view has turned to the negative side of the mantle's yaw.
  const float delta = AngleDelta(m.yaw, ps->viewAngles[1]);
  if (std::fabs(delta) > cap) {
    if (cap <= 0.0f) {
      // No turning at all: the view is held on the mantle's direction.
      ps->deltaAngles[1] += delta;
      ps->viewAngles[1] = wrap360(m.yaw);
    } else {
      // Whole caps are taken off the difference (what the view may keep
      // of it lies within one cap).
      float kept = std::fmod(std::fabs(delta), cap);
      // A difference of exactly two caps leaves no remainder; one whole cap must then be taken off
      // to bring the view back to the limit.
      if (kept == 0.0f) kept = cap;
      ps->deltaAngles[1] += std::copysign(kept, delta);
      // The view is put on the nearer limit. With a cap of 60 and a difference of 90, deltaAngles
      // takes 30 and the view stands 60 from the mantle's yaw.
      ps->viewAngles[1] = wrap360(delta > 0.0f ? m.yaw - cap : m.yaw + cap);
    }
  }
  Mantle_UpdateViewPitch(ps, cmd, angleChanged);
}

// Slows turning as the view nears the yaw cap, so it eases into the limit that
// Mantle_ApplyViewLimits enforces.
float Mantle_ScaleYawInput(const PlayerState* ps, float yawInput) {
  if (!mantling(ps)) return yawInput;
  const float cap = dvarValue(d.mantle_view_yawcap, 60.0f);
  if (cap <= 0.0f) return 0.0f;
  const float delta = AngleDelta(ps->mantle.yaw, ps->viewAngles[1]);
  if (std::fabs(delta) > cap) return 0.0f;
  // Only input that leads farther from the mantle's yaw is damped; turning back runs at full
  // speed. With a cap of 60 and a difference of 45, an input of -10 becomes -2.5.
  if ((delta > 0.0f && yawInput < 0.0f) || (delta < 0.0f && yawInput > 0.0f))
    return yawInput * (1.0f - std::fabs(delta) / cap);
  return yawInput;
}

bool Mantle_WeaponCanFire(const Pmove* pm, bool refuse) {
  const PlayerState* ps = pm->ps;
  if (!mantling(ps)) return true;
  // A held weapon whose hand flag is set does not fire at any time during the mantle.
  if (refuse || BG_GetHeldWeaponHandFlag(ps, BG_GetPlayerCurrentWeapon(ps), 0) != 0) return false;
  const int32_t beginFiring = notetrackMs(playOf(ps), NOTE_BEGIN_FIRING);
  // Without a "begin_firing" notetrack nothing holds the weapon back from the first moment on.
  if (beginFiring >= 0 &&
      Mantle_GetAnimRate(ps) * static_cast<float>(ps->commandTime - ps->mantle.startTime) < static_cast<float>(beginFiring))
    return false;
  return true;
}

// ---------------------------------------------------------------------------
// Script requests
// ---------------------------------------------------------------------------

int32_t Mantle_CanMantle(PlayerState* ps, uint8_t handler, uint32_t mask, bool fullCheck, float maxJumpHeight,
                         MantleCheck* check) {
  // Answers 0 for no mantle, 1 for a ledge in reach now and 2 for one that a jump up to
  // maxJumpHeight would reach. It starts nothing, but a hit writes the ledge into check. The
  // caller must have filled the start, direction and distance in check, since the probes read
  // them.
  if (!dvarOn(d.mantle_enable, true) || (ps->pmFlags & PMF_NO_MANTLE)) return 0;
  Pmove pm;
  // The helpers take a movement record, so one is made with just the fields they read here; the
  // rest stays zero.
  std::memset(&pm, 0, sizeof(pm));
  pm.ps = ps;
  pm.tracemask = mask;
  pm.handler = handler;
  BG_GetPlayerBounds(ps, &pm.bounds);
  if (fullCheck && (!playerMayMantle(ps) || !Mantle_IsWithinReach(&pm, check))) return 0;
  if (probeNormal(&pm, check)) return 1;
  if (maxJumpHeight > 0.0f && probeJumpReach(&pm, check, maxJumpHeight)) return 2;
  return 0;
}

// Stands in for the jump button in Mantle_Start. The permission lasts until Mantle_Begin uses it
// up.
void Mantle_Allow(PlayerState* ps) { ps->mantle.flags |= MANTLE_FLAG_SCRIPT_ALLOWED; }

void Mantle_Cancel(PlayerState* ps) {
  // Nothing runs to cancel: no stand event from a mantle long over.
  if (!mantling(ps)) return;
  // Ends the mantle where the player is. Unlike Mantle_Finish it leaves his velocity as it stands.
  ps->pmFlags &= ~PMF_MANTLE;
  if (ps->mantle.flags & MANTLE_FLAG_STAND_AT_END) BG_AddPlayerStateEvent(EV_STANCE_FORCE_STAND, 0, ps);
  ps->mantle.flags |= MANTLE_FLAG_FINISHED;
}
