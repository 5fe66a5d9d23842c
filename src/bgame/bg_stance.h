// Stance, eye height and bounds: the command's stance requests turned into
// the player's stance (standing, crouched, prone, reduced) when there is
// room for it, the trace shape and eye height of the stance, the eye
// height's transitions along fixed curves, the stance events, and the prone
// body's orientation. PM_GetStance and PM_ViewHeightLerpDuration are in
// bg_pmove.h.
#pragma once

#include <cstdint>

struct Pmove;
struct PmoveLocals;
struct PlayerState;

// Eye heights that are not a stance's standard height: the reduced
// posture, the slide, death.
inline constexpr int32_t PM_REDUCED_VIEW_HEIGHT = 22;
inline constexpr int32_t PM_SLIDE_VIEW_HEIGHT = 32;
inline constexpr int32_t PM_DEAD_VIEW_HEIGHT = 8;
// Swimming outside space mode: bounds 30 high, eye at 11.
inline constexpr int32_t PM_SWIM_VIEW_HEIGHT = 11;
inline constexpr float PM_SWIM_BOUNDS_HEIGHT = 30.0f;
// Bounds heights of the stances (standing is the player's height).
inline constexpr float PM_PRONE_BOUNDS_HEIGHT = 30.0f;
inline constexpr float PM_CROUCH_BOUNDS_HEIGHT = 50.0f;
// Linear eye-height moves (to a height that is no stance's) run at this
// many units per second.
inline constexpr float PM_VIEW_HEIGHT_LINEAR_RATE = 180.0f;
// A stance footstep is not queued within this many ms of the other kind's.
inline constexpr int32_t PM_STANCE_EVENT_GAP_MS = 501;
// The prone body pitches turn toward the ground by at most this many
// degrees per second.
inline constexpr float PM_PRONE_PITCH_RATE = 70.0f;
// Aiming while prone keeps the view pitch within this of the body's.
inline constexpr float PM_PRONE_VIEW_PITCH_LIMIT = 45.0f;

// Parameters of the stance force events.
enum PmStanceForceReason : uint32_t {
  PM_FORCE_BY_RULE = 0,
  PM_FORCE_NO_ROOM_TO_RISE = 1,
  PM_FORCE_NO_ROOM_TO_CROUCH = 2,
  PM_FORCE_PRONE_REFUSED = 3,
};

// One record of an eye-height curve; a percent of -1 ends the curve.
struct ViewHeightCurvePoint {
  int32_t percent;
  float height;
  int32_t third;
};
static_assert(sizeof(ViewHeightCurvePoint) == 12);
// Records of the longest curve, with the terminator.
inline constexpr int32_t PM_VIEW_HEIGHT_CURVE_MAX = 11;

enum PmViewHeightCurve : int32_t {
  PM_CURVE_STAND_TO_CROUCH,
  PM_CURVE_CROUCH_TO_STAND,
  PM_CURVE_TO_PRONE,
  PM_CURVE_PRONE_TO_CROUCH,
  PM_CURVE_COUNT,
};
const ViewHeightCurvePoint* PM_GetViewHeightCurve(PmViewHeightCurve curve);

// The per-slice stance update: bounds, flags, eye-height target and
// transition, and the stance events. All three stances disallowed raise
// the recoverable error "All stances disallowed for player".
void PM_CheckStance(Pmove* pm, PmoveLocals* pml);
// True when the player stands, or the standing bounds fit at the origin.
bool PM_CanStand(const PlayerState* ps, Pmove* pm);
// The eye height's step of one slice toward viewHeightTarget.
void PM_UpdateViewHeight(Pmove* pm, PmoveLocals* pml);
// The elapsed share (0 to 1) of the running transition from eye height
// `from` toward `to`; -1 when no such transition runs.
float PM_ViewHeightLerpFraction(const Pmove* pm, int32_t from, int32_t to);
// The curve's height at percent (0 to 100), interpolated between records;
// the third column likewise into outThird when given.
float PM_ViewHeightTableLerp(int32_t percent, const ViewHeightCurvePoint* curve, float* outThird);
// The curve to follow toward targetHeight: the curve itself, or, when the
// transition started from a height that is no stance's (viewHeightLerpStart),
// a copy in out with the same percents and the heights on the straight line
// from that height to targetHeight (out holds PM_VIEW_HEIGHT_CURVE_MAX).
const ViewHeightCurvePoint* PM_ScaleViewHeightCurve(const Pmove* pm, ViewHeightCurvePoint* out,
                                                    const ViewHeightCurvePoint* curve, int32_t targetHeight);

bool PM_CanGoProne(Pmove* pm);
// Both write the prone body pitches of the movement record; always true.
bool PM_ProneCheckGoingProne(Pmove* pm);
bool PM_ProneCheckInPlace(Pmove* pm, PmoveLocals* pml, PlayerState* ps, float* normalOut);
// Prone upkeep, once per normal slice.
void PM_UpdateProne(Pmove* pm, PmoveLocals* pml);
void PM_SetProneMoveBlocked(PlayerState* ps);

// The stance footstep events.
void PM_EnterProne(Pmove* pm, PmoveLocals* pml);
void PM_ProneExitEvent(Pmove* pm, PmoveLocals* pml);
void PM_CrouchEnterEvent(Pmove* pm, PmoveLocals* pml);
void PM_CrouchExitEvent(Pmove* pm, PmoveLocals* pml);
