// Stance, eye height and bounds.
#include "bgame/bg_stance.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_player.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_prone.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_contents.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {

// Transition lengths outside the mech suit.
constexpr int32_t LERP_SHORT_MS = 200;
constexpr int32_t LERP_LONG_MS = 400;

// The curves, percent: eye height.
constexpr ViewHeightCurvePoint CURVES[PM_CURVE_COUNT][PM_VIEW_HEIGHT_CURVE_MAX] = {
    {{0, 60.0f, 0}, {1, 59.5f, 0}, {4, 58.5f, 0}, {30, 56.0f, 0}, {80, 44.0f, 0}, {90, 41.5f, 0},
     {95, 40.5f, 0}, {100, 40.0f, 0}, {-1, 0.0f, 0}},
    {{0, 40.0f, 0}, {5, 40.5f, 0}, {10, 41.5f, 0}, {20, 44.0f, 0}, {70, 56.0f, 0}, {96, 58.5f, 0},
     {99, 59.5f, 0}, {100, 60.0f, 0}, {-1, 0.0f, 0}},
    {{0, 40.0f, 0}, {11, 38.0f, 0}, {22, 33.0f, 0}, {34, 25.0f, 0}, {45, 16.0f, 0}, {50, 15.0f, 0},
     {55, 16.0f, 0}, {70, 18.0f, 0}, {90, 17.0f, 0}, {100, 11.0f, 0}, {-1, 0.0f, 0}},
    {{0, 11.0f, 0}, {5, 10.0f, 0}, {30, 21.0f, 0}, {50, 25.0f, 0}, {67, 31.0f, 0}, {83, 34.0f, 0},
     {100, 40.0f, 0}, {-1, 0.0f, 0}},
};

// A seated player of this vehicle type stands when the helicopter's
// altitude is on the stance buttons.
constexpr int32_t VEHICLE_TYPE_HELICOPTER = 5;
constexpr int32_t HELICOPTER_ALTITUDE_ON_BUTTONS = 3;
// Entering prone settles the origin by this rise and fall.
constexpr float PRONE_SETTLE_RISE = 10.0f;
// Prone body checks: size, height and feet distance.
constexpr float PRONE_BODY_SIZE = 15.0f;
constexpr float PRONE_BODY_HEIGHT = 30.0f;
constexpr float PRONE_FEET_DISTANCE = 50.0f;
// Stance-room traces ignore these contents.
constexpr uint32_t STANCE_ROOM_IGNORED = CONTENTS_BLOCKING;
// Neither bit set means standing; setStanceFlags keeps the two from being set together.
constexpr uint32_t STANCE_FLAGS = PMF_PRONE | PMF_DUCKED;
constexpr uint32_t STANCE_EFLAGS = EF_CROUCHING | EF_PRONE;
constexpr uint32_t STANCE_BUTTONS = BUTTON_PRONE | BUTTON_CROUCH;

// Standing has no button of its own: it is the request made by pressing neither stance button.
enum Request { REQUEST_STAND, REQUEST_CROUCH, REQUEST_PRONE };

// These heights go through the mech hooks, so they depend on the player and must not be swapped
// for fixed numbers in the comparisons below.
int32_t standHeight(const PlayerState* ps) { return PM_MechStandViewHeight(ps); }
int32_t crouchHeight(const PlayerState* ps) { return PM_MechCrouchViewHeight(ps); }
int32_t proneHeight(const PlayerState* ps) { return PM_MechProneViewHeight(ps); }

// The shape stands on the origin rather than around it: a height of 70 gives a middle at 35 and a
// half size of 35, spanning 0 to 70.
void setBoundsHeight(Pmove* pm, float height) {
  const float half = height * 0.5f;
  Vec3Set(pm->bounds.midPoint, 0.0f, 0.0f, half);
  Vec3Set(pm->bounds.halfSize, PLAYER_RADIUS, PLAYER_RADIUS, half);
}

// Clears the entity flags too, unlike setStanceFlags; the paths of PM_CheckStance that return
// before applyStanceShape rely on this.
void clearStance(PlayerState* ps) {
  ps->eFlags &= ~STANCE_EFLAGS;
  ps->pmFlags &= ~STANCE_FLAGS;
}

// Replaces the stance as a whole; passing 0 means standing. The matching entity flags follow later
// in applyStanceShape.
void setStanceFlags(PlayerState* ps, uint32_t pmFlag) {
  ps->pmFlags = (ps->pmFlags & ~STANCE_FLAGS) | pmFlag;
}

void forceEvent(PlayerState* ps, uint32_t event, uint32_t reason) { BG_AddPlayerStateEvent(event, reason, ps); }

// Whether a shape of that height fits at the origin.
bool roomFor(Pmove* pm, float height) {
  const PlayerState* ps = pm->ps;
  bounds shape;
  const float half = height * 0.5f;
  Vec3Set(shape.midPoint, 0.0f, 0.0f, half);
  Vec3Set(shape.halfSize, PLAYER_RADIUS, PLAYER_RADIUS, half);
  TraceResult trace;
  // Start and end are the same point, so this is a pure overlap test and allSolid is its whole
  // answer.
  PM_TraceNoTouch(pm, &trace, ps->origin, ps->origin, &shape, ps->clientNum, pm->tracemask & ~STANCE_ROOM_IGNORED);
  return !trace.allSolid;
}

bool standingRoom(Pmove* pm) { return roomFor(pm, BG_GetPlayerHeight(pm->ps)); }

uint32_t requestButtons(Request r) {
  return r == REQUEST_PRONE ? BUTTON_PRONE : r == REQUEST_CROUCH ? BUTTON_CROUCH : 0;
}

uint32_t forceEventFor(Request r) {
  return r == REQUEST_PRONE ? EV_STANCE_FORCE_PRONE : r == REQUEST_CROUCH ? EV_STANCE_FORCE_CROUCH
                                                                           : EV_STANCE_FORCE_STAND;
}

// Prone wins when both buttons are down.
Request requestOf(uint32_t buttons) {
  if (buttons & BUTTON_PRONE) return REQUEST_PRONE;
  if (buttons & BUTTON_CROUCH) return REQUEST_CROUCH;
  return REQUEST_STAND;
}

// The rewriting rules need at least one stance to fall back on, so a player with none left is an
// error that drops the game.
void checkSomeStanceAllowed(const PlayerState* ps) {
  constexpr uint32_t ALL = PMF_STAND_DISALLOWED | PMF_CROUCH_DISALLOWED | PMF_PRONE_DISALLOWED;
  // The literal is split because A is a hexadecimal digit and would otherwise be read as part of
  // the \x1f escape.
  if ((ps->pmFlags & ALL) == ALL) Com_Error(ERR_DROP, "\x1f" "All stances disallowed for player");
}

// A linked player cannot lie down: prone requests become crouch or stand,
// and requests for disallowed stances are rewritten.
void linkedStance(Pmove* pm) {
  PlayerState* ps = pm->ps;
  checkSomeStanceAllowed(ps);
  const bool standOk = !(ps->pmFlags & PMF_STAND_DISALLOWED);
  const bool crouchOk = !(ps->pmFlags & PMF_CROUCH_DISALLOWED);
  const bool standing = !(ps->pmFlags & STANCE_FLAGS);
  Request r = requestOf(pm->cmd.buttons);
  Request rewritten = r;
  // A standing player who asks for prone stays standing if that is allowed; one already lowered
  // gets crouch first.
  if (r == REQUEST_PRONE) rewritten = (standOk && standing) ? REQUEST_STAND : crouchOk ? REQUEST_CROUCH : REQUEST_STAND;
  else if (r == REQUEST_CROUCH && !crouchOk) rewritten = REQUEST_STAND;
  else if (r == REQUEST_STAND && !standOk && crouchOk) rewritten = REQUEST_CROUCH;
  if (rewritten != r || r == REQUEST_PRONE) {
    pm->cmd.buttons = (pm->cmd.buttons & ~STANCE_BUTTONS) | requestButtons(rewritten);
    forceEvent(ps, forceEventFor(rewritten), PM_FORCE_BY_RULE);
  }
  // The buttons have been rewritten by now and no longer hold prone, so any stance button left
  // means crouch. If neither standing nor crouching is allowed and no button is down, the flags
  // stay as they are.
  if (ps->otherFlags & POF_NEVER_AIRBORNE) setStanceFlags(ps, PMF_PRONE);
  else if (pm->cmd.buttons & STANCE_BUTTONS) setStanceFlags(ps, PMF_DUCKED);
  else if (standOk || crouchOk) setStanceFlags(ps, 0);
}

// Rewrites a request for a disallowed stance (or no request while standing
// is disallowed) and queues the matching force event.
void applyDisallowRules(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // This check is what makes the last fallback in each rule below sound: once the other two
  // stances are ruled out, the third must be allowed.
  checkSomeStanceAllowed(ps);
  const bool standOk = !(ps->pmFlags & PMF_STAND_DISALLOWED);
  const bool crouchOk = !(ps->pmFlags & PMF_CROUCH_DISALLOWED);
  const bool proneOk = !(ps->pmFlags & PMF_PRONE_DISALLOWED);
  const bool standing = !(ps->pmFlags & STANCE_FLAGS);
  const bool prone = (ps->pmFlags & PMF_PRONE) != 0;
  const Request r = requestOf(pm->cmd.buttons);
  Request rewritten;
  // The first choice depends on the present stance. A standing player refused prone stays
  // standing; a standing player refused crouch goes on down to prone; a prone player refused
  // standing stays prone. Only then are the other stances tried.
  if (r == REQUEST_PRONE && !proneOk)
    rewritten = (standing && standOk) ? REQUEST_STAND : crouchOk ? REQUEST_CROUCH : REQUEST_STAND;
  else if (r == REQUEST_CROUCH && !crouchOk)
    rewritten = (standing && proneOk) ? REQUEST_PRONE : standOk ? REQUEST_STAND : REQUEST_PRONE;
  else if (r == REQUEST_STAND && !standOk)
    rewritten = (prone && proneOk) ? REQUEST_PRONE : crouchOk ? REQUEST_CROUCH : REQUEST_PRONE;
  else
    return;
  // The command itself is changed, so carryOutRequest and later readers of the buttons see the
  // permitted request.
  pm->cmd.buttons = (pm->cmd.buttons & ~STANCE_BUTTONS) | requestButtons(rewritten);
  forceEvent(ps, forceEventFor(rewritten), PM_FORCE_BY_RULE);
}

// Carries the (possibly rewritten) request out where there is room for it.
void carryOutRequest(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // While this button is held a refused request stays silent, so no force event overrides what the
  // player is asking for.
  const bool held = (pm->cmd.buttons & BUTTON_STANCE_HELD) != 0;
  const bool prone = (ps->pmFlags & PMF_PRONE) != 0;
  const bool ducked = (ps->pmFlags & PMF_DUCKED) != 0;
  switch (requestOf(pm->cmd.buttons)) {
    case REQUEST_PRONE:
      // A refusal is reported on the ground only; in the air the request simply has no effect for
      // now. The event names crouch for a player who is already lowered, and standing otherwise.
      if (PM_CanGoProne(pm)) setStanceFlags(ps, PMF_PRONE);
      else if (ps->groundEntityNum != ENTITYNUM_NONE && !held)
        forceEvent(ps, (prone || ducked) ? EV_STANCE_FORCE_CROUCH : EV_STANCE_FORCE_STAND, PM_FORCE_PRONE_REFUSED);
      break;
    case REQUEST_CROUCH:
      // Going down from standing needs no trace because the shape shrinks. Coming up from prone it
      // grows, so there must be room.
      if (!prone) setStanceFlags(ps, PMF_DUCKED);
      else if (roomFor(pm, PM_CROUCH_BOUNDS_HEIGHT)) setStanceFlags(ps, PMF_DUCKED);
      else if (!held) forceEvent(ps, EV_STANCE_FORCE_PRONE, PM_FORCE_NO_ROOM_TO_CROUCH);
      break;
    case REQUEST_STAND:
      // Rising from prone tries the full height, then crouch, and otherwise stays down. Under a
      // ceiling that admits only the crouch shape, a request to stand therefore ends in a crouch.
      if (prone) {
        if (standingRoom(pm)) setStanceFlags(ps, 0);
        else if (roomFor(pm, PM_CROUCH_BOUNDS_HEIGHT)) setStanceFlags(ps, PMF_DUCKED);
        else if (!held) forceEvent(ps, EV_STANCE_FORCE_PRONE, PM_FORCE_NO_ROOM_TO_RISE);
      } else if (ducked && !(ps->pmFlags & PMF_MANTLE)) {
        // Not reached during a mantle, which keeps a crouched player crouched.
        if (standingRoom(pm)) setStanceFlags(ps, 0);
        else if (!held) forceEvent(ps, EV_STANCE_FORCE_CROUCH, PM_FORCE_NO_ROOM_TO_RISE);
      }
      break;
  }
}

// Only sets the stance wished for; applyStanceShape has the last word once the eye-height target
// is known. The cases run from the strongest rule to the weakest, and the first that applies
// decides, so their order matters.
void decideStance(Pmove* pm) {
  PlayerState* ps = pm->ps;
  if (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) {
    const uint32_t mount = ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON;
    // The whole masked value is compared: exactly 0x1000 lies prone, exactly 0x2000 crouches, and
    // any other mount value stands.
    setStanceFlags(ps, mount == 0x1000 ? PMF_PRONE : mount == 0x2000 ? PMF_DUCKED : 0);
    return;
  }
  // Returning without a change keeps the present stance flags while the player cannot act.
  if ((ps->pmFlags & (PMF_FROZEN | PMF_WAIT_BUTTON_RELEASE)) || PM_WeaponStopsMovement(ps)) return;
  if (ps->pmType == PM_NORMAL_LINKED || (ps->eFlags & EF_STANCE_LINKED)) {
    linkedStance(pm);
    return;
  }
  if (ps->otherFlags & POF_NEVER_AIRBORNE) {
    setStanceFlags(ps, PMF_PRONE);
    return;
  }
  if ((ps->pmFlags & PMF_LADDER) && (pm->cmd.buttons & STANCE_BUTTONS)) {
    // With the buttons gone the request reads as standing, so this has to come before the rules
    // and the request are handled.
    pm->cmd.buttons &= ~STANCE_BUTTONS;
    forceEvent(ps, EV_STANCE_FORCE_STAND, PM_FORCE_BY_RULE);
  }
  applyDisallowRules(pm);
  carryOutRequest(pm);
}

// The eye-height target of the decided stance; a change between standing
// and prone passes through the crouch height.
void chooseTarget(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // A running transition keeps its target. This is what splits standing to prone into two legs:
  // the second is chosen when the first is over.
  if (ps->viewHeightLerpTime != 0) return;
  if (ps->otherFlags & POF_NEVER_AIRBORNE) {
    ps->viewHeightTarget = PM_REDUCED_VIEW_HEIGHT;
  } else if ((ps->pmFlags & PMF_SLIDE) && !(pm->cmd.buttons & BUTTON_JUMP)) {
    // With jump held this case is passed over, and a sliding player follows the ordinary stance
    // rules.
    Slide_SetViewHeight(pm);
  } else if (ps->pmFlags & PMF_PRONE) {
    if (ps->viewHeightTarget == standHeight(ps)) {
      // First leg of going down. applyStanceShape reads this target as a crouch and sets the
      // crouch flags, so the player is not prone until the second leg begins.
      ps->viewHeightTarget = crouchHeight(ps);
    } else if (ps->viewHeightTarget != proneHeight(ps)) {
      ps->viewHeightTarget = proneHeight(ps);
      // Reached once per descent, as the target turns prone, so the slowdown is not applied again
      // on later updates.
      Jump_ForceSlowdown(ps);
    }
  } else if (ps->viewHeightTarget == proneHeight(ps) || (ps->pmFlags & PMF_DUCKED)) {
    // A player leaving prone comes here even when standing was asked for; the rise to full height
    // is chosen after the crouch has been reached.
    ps->viewHeightTarget = crouchHeight(ps);
  } else {
    ps->viewHeightTarget = standHeight(ps);
  }
}

// Bounds and flags are derived from the eye-height target, not from the request, so all three
// agree during a two-leg change. This may undo what decideStance set a moment earlier.
void applyStanceShape(Pmove* pm) {
  PlayerState* ps = pm->ps;
  switch (PM_GetStance(ps)) {
    case PM_STANCE_PRONE:
      setBoundsHeight(pm, PM_PRONE_BOUNDS_HEIGHT);
      ps->eFlags = (ps->eFlags & ~EF_CROUCHING) | EF_PRONE;
      setStanceFlags(ps, PMF_PRONE);
      break;
    case PM_STANCE_CROUCH:
      setBoundsHeight(pm, PM_CROUCH_BOUNDS_HEIGHT);
      ps->eFlags = (ps->eFlags & ~EF_PRONE) | EF_CROUCHING;
      setStanceFlags(ps, PMF_DUCKED);
      break;
    case PM_STANCE_REDUCED:
      // The reduced stance carries the prone flags but keeps the crouch height for its bounds.
      setBoundsHeight(pm, PM_CROUCH_BOUNDS_HEIGHT);
      ps->eFlags = (ps->eFlags & ~EF_CROUCHING) | EF_PRONE;
      setStanceFlags(ps, PMF_PRONE);
      break;
    default:
      setBoundsHeight(pm, BG_GetPlayerHeight(ps));
      clearStance(ps);
      break;
  }
}

// Strictly less than the gap, so an event exactly that old no longer counts.
bool recent(const PlayerState* ps, int32_t time) { return ps->commandTime - time < PM_STANCE_EVENT_GAP_MS; }

void stanceFootstep(Pmove* pm, const PmoveLocals* pml, uint32_t event) {
  PlayerState* ps = pm->ps;
  const int32_t surface = PM_GroundSurfaceType(pml);
  SND_RecordMovementEvent(ps, event, surface);
  BG_AddPlayerStateEvent(event, BG_PackMovementEventParm(surface, 0), ps);
}

// Exact float comparison works here because settled heights are stored from whole numbers.
bool isStandardHeight(const PlayerState* ps, float height) {
  const int32_t standard[] = {PM_STAND_VIEW_HEIGHT, crouchHeight(ps), proneHeight(ps), PM_REDUCED_VIEW_HEIGHT,
                              PM_DEAD_VIEW_HEIGHT};
  for (int32_t h : standard)
    if (height == static_cast<float>(h)) return true;
  return false;
}

// The curve of a transition toward target in a direction.
PmViewHeightCurve curveFor(const PlayerState* ps, int32_t target, bool down) {
  if (target == proneHeight(ps)) return PM_CURVE_TO_PRONE;
  // Crouch can be reached from above or below and needs the direction to pick its curve; prone and
  // standing are each entered from one side.
  if (target == crouchHeight(ps)) return down ? PM_CURVE_STAND_TO_CROUCH : PM_CURVE_PRONE_TO_CROUCH;
  return PM_CURVE_CROUCH_TO_STAND;
}

// Whole percent of the running transition: 50 ms into 200 ms is 25. A duration of zero or less
// counts as finished, which also avoids the division.
int32_t transitionPercent(const PlayerState* ps) {
  const int32_t duration = PM_ViewHeightLerpDuration(ps, ps->viewHeightLerpTarget, ps->viewHeightLerpDown != 0);
  if (duration <= 0) return 100;
  const int64_t p = (static_cast<int64_t>(ps->commandTime) - ps->viewHeightLerpTime) * 100 / duration;
  return static_cast<int32_t>(std::clamp<int64_t>(p, 0, 100));
}

// A lerp time of 0 is the mark for no transition; chooseTarget and PM_UpdateViewHeight both wait
// on it.
void endTransition(PlayerState* ps, int32_t height) {
  ps->viewHeightCurrent = static_cast<float>(height);
  ps->viewHeightLerpTime = 0;
  ps->viewHeightLerpStart = 0;
}

float curveHeight(const Pmove* pm, PmViewHeightCurve which, int32_t percent, bool scaled) {
  const PlayerState* ps = pm->ps;
  ViewHeightCurvePoint line[PM_VIEW_HEIGHT_CURVE_MAX];
  const ViewHeightCurvePoint* curve = CURVES[which];
  // The scaled curve may live in the local buffer, so it is read here and never handed out.
  if (scaled) curve = PM_ScaleViewHeightCurve(pm, line, curve, ps->viewHeightLerpTarget);
  return PM_ViewHeightTableLerp(percent, curve, nullptr);
}

// The stance one step up or down from a transition's target.
int32_t stepStance(const PlayerState* ps, int32_t target, bool down) {
  if (down) return target == standHeight(ps) ? crouchHeight(ps) : proneHeight(ps);
  return target == proneHeight(ps) ? crouchHeight(ps) : standHeight(ps);
}

}  // namespace

// ---------------------------------------------------------------------------
// Stances and their curves
// ---------------------------------------------------------------------------

int32_t PM_GetStance(const PlayerState* ps) {
  // The stance follows the eye-height target rather than the flags, and a slide's height counts as
  // a crouch. The swim test sits before the prone one, so a swimmer whose target happens to equal
  // the prone height still counts as standing.
  const int32_t target = ps->viewHeightTarget;
  if (target == PM_REDUCED_VIEW_HEIGHT) return PM_STANCE_REDUCED;
  if (target == PM_MechCrouchViewHeight(ps) || target == PM_SLIDE_VIEW_HEIGHT) return PM_STANCE_CROUCH;
  if (ps->pmFlags & PMF_SWIM) return PM_STANCE_STAND;
  if (target == PM_MechProneViewHeight(ps)) return PM_STANCE_PRONE;
  return PM_STANCE_STAND;
}

// Outside the mech suit, changes between standing and crouch take 200 ms, and both legs that touch
// prone take 400 ms. Standing to prone therefore needs 200 + 400 ms.
int32_t PM_ViewHeightLerpDuration(const PlayerState* ps, int32_t target, bool down) {
  if (PM_IsInMechSuit(ps)) return PM_MechStanceChangeTime(ps, target, down);
  if (target == PM_MechProneViewHeight(ps)) return LERP_LONG_MS;
  if (target == PM_MechCrouchViewHeight(ps)) return down ? LERP_SHORT_MS : LERP_LONG_MS;
  return LERP_SHORT_MS;
}

// A number outside the table gives null instead of a read past its end.
const ViewHeightCurvePoint* PM_GetViewHeightCurve(PmViewHeightCurve curve) {
  return curve >= 0 && curve < PM_CURVE_COUNT ? CURVES[curve] : nullptr;
}

// The curve must have rising percents and end with a record of percent -1. Between two records the
// height is linear: on the first curve, 55 lies halfway from 30 (56.0) to 80 (44.0) and gives
// 50.0. outThird may be null.
float PM_ViewHeightTableLerp(int32_t percent, const ViewHeightCurvePoint* curve, float* outThird) {
  if (percent == 0 || curve[0].percent == -1 || curve[0].percent >= percent) {
    if (outThird) *outThird = static_cast<float>(curve[0].third);
    return curve[0].height;
  }
  for (int32_t i = 1; curve[i].percent != -1; ++i) {
    const ViewHeightCurvePoint& hi = curve[i];
    if (hi.percent < percent) continue;
    if (hi.percent == percent) {
      if (outThird) *outThird = static_cast<float>(hi.third);
      return hi.height;
    }
    // The loop starts at 1, so there is a record before this one.
    const ViewHeightCurvePoint& lo = curve[i - 1];
    const float t = static_cast<float>(percent - lo.percent) / static_cast<float>(hi.percent - lo.percent);
    if (outThird)
      *outThird = static_cast<float>(lo.third) + (static_cast<float>(hi.third) - static_cast<float>(lo.third)) * t;
    return lo.height + (hi.height - lo.height) * t;
  }
  // Past the last record: its height.
  int32_t last = 0;
  while (curve[last + 1].percent != -1) ++last;
  if (outThird) *outThird = static_cast<float>(curve[last].third);
  return curve[last].height;
}

// Used when a transition starts away from a standard height. The percents are kept, but the
// heights are replaced by a straight line from the remembered start to the target: from 50 to 40,
// the record at 30 percent becomes 47. With no start remembered the curve comes back as it is, and
// out is untouched.
const ViewHeightCurvePoint* PM_ScaleViewHeightCurve(const Pmove* pm, ViewHeightCurvePoint* out,
                                                    const ViewHeightCurvePoint* curve, int32_t targetHeight) {
  const int32_t start = pm->ps->viewHeightLerpStart;
  if (start == 0) return curve;
  int32_t i = 0;
  // Stops one short of the buffer's size so that the end record always fits.
  for (; curve[i].percent != -1 && i < PM_VIEW_HEIGHT_CURVE_MAX - 1; ++i) {
    const float line = static_cast<float>(curve[i].percent) / 100.0f * static_cast<float>(targetHeight - start) +
                       static_cast<float>(start);
    out[i] = {curve[i].percent, line, static_cast<int32_t>(line)};
  }
  out[i] = {-1, 0.0f, 0};
  return out;
}

// How far the transition from one height to the other has run, 0 to 1, or -1 when that one is not
// running. Only the target and the direction are compared: from serves to tell up from down and is
// not checked against the real start.
float PM_ViewHeightLerpFraction(const Pmove* pm, int32_t from, int32_t to) {
  const PlayerState* ps = pm->ps;
  if (ps->viewHeightLerpTime == 0 || ps->viewHeightLerpTarget != to) return -1.0f;
  if ((ps->viewHeightLerpDown != 0) != (from > to)) return -1.0f;
  const int32_t duration = PM_ViewHeightLerpDuration(ps, to, from > to);
  if (duration <= 0) return 1.0f;
  const float f = static_cast<float>(ps->commandTime - ps->viewHeightLerpTime) / static_cast<float>(duration);
  return std::clamp(f, 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------
// Eye height
// ---------------------------------------------------------------------------

void PM_UpdateViewHeight(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  const int32_t target = ps->viewHeightTarget;
  // With no target, or no eye height yet, there is nothing to move smoothly from, so the height
  // jumps.
  if (target == 0 || ps->viewHeightCurrent == 0.0f) {
    ps->viewHeightCurrent = static_cast<float>(target);
    return;
  }
  if (ps->viewHeightCurrent == static_cast<float>(target) && ps->viewHeightLerpTime == 0) return;

  const bool sliding = (ps->pmFlags & PMF_SLIDE) != 0;
  const bool jumpHeld = (pm->cmd.buttons & BUTTON_JUMP) != 0;
  const bool stanceHeight = target == proneHeight(ps) || target == crouchHeight(ps) || target == standHeight(ps);
  // Heights outside the three stances have no curve. For them, and for slides and swimming, any
  // running transition is dropped and the eye moves at a fixed rate; min and max keep it from
  // passing the target.
  if (!stanceHeight || (sliding && !jumpHeld) || (ps->pmFlags & PMF_SWIM)) {
    ps->viewHeightLerpTime = 0;
    ps->viewHeightLerpStart = 0;
    const float step = PM_VIEW_HEIGHT_LINEAR_RATE * pml->frametime;
    const float t = static_cast<float>(target);
    if (ps->viewHeightCurrent < t) ps->viewHeightCurrent = std::min(ps->viewHeightCurrent + step, t);
    else ps->viewHeightCurrent = std::max(ps->viewHeightCurrent - step, t);
    return;
  }

  if (ps->viewHeightLerpTime != 0) {
    const int32_t p = transitionPercent(ps);
    if (p >= 100) {
      // This leg is over, and the function returns below. If the real target lies further on, the
      // next leg starts on a later call.
      endTransition(ps, ps->viewHeightLerpTarget);
    } else {
      const bool down = ps->viewHeightLerpDown != 0;
      ps->viewHeightCurrent = curveHeight(pm, curveFor(ps, ps->viewHeightLerpTarget, down), p, true);
      // chooseTarget holds the target still during a transition, but PM_CheckStance sets it
      // directly in some cases, such as a sprint standing the player up. This catches a target
      // that now lies behind the motion.
      const bool reverse = down ? target > ps->viewHeightLerpTarget : target < ps->viewHeightLerpTarget;
      if (reverse) {
        // The way back starts where the way down had got to. Turned around at 30 percent of
        // standing to crouch, the eye is at 56.0; 70 percent of crouch to standing is 56.0 as
        // well, so the view does not jump.
        const int32_t back = 100 - p;
        const bool newDown = !down;
        const int32_t newTarget = stepStance(ps, ps->viewHeightLerpTarget, newDown);
        ps->viewHeightLerpDown = newDown ? 1 : 0;
        ps->viewHeightLerpTarget = newTarget;
        // Nothing had moved yet, so there is no way back to travel.
        if (back >= 100) {
          endTransition(ps, newTarget);
        } else {
          const int32_t duration = PM_ViewHeightLerpDuration(ps, newTarget, newDown);
          // In whole numbers: the share of the duration already gone must
          // not lose a millisecond to rounding.
          ps->viewHeightLerpTime = ps->commandTime - static_cast<int32_t>(static_cast<int64_t>(back) * duration / 100);
          const PmViewHeightCurve curve = curveFor(ps, newTarget, newDown);
          // In this call the remembered start is applied to the two curves between standing and
          // crouch; the curves that touch prone are read from the table as they are.
          const bool lineAllowed = curve == PM_CURVE_STAND_TO_CROUCH || curve == PM_CURVE_CROUCH_TO_STAND;
          ps->viewHeightCurrent = curveHeight(pm, curve, back, lineAllowed);
        }
      }
    }
    return;
  }

  // A new transition from the current height.
  const float current = ps->viewHeightCurrent;
  const float crouch = static_cast<float>(crouchHeight(ps));
  bool down;
  int32_t lerpTarget;
  if (target == proneHeight(ps)) {
    down = true;
    // From above the crouch height the descent stops at crouch first. The target stays prone, so a
    // further transition follows when this one ends.
    lerpTarget = current > crouch ? crouchHeight(ps) : proneHeight(ps);
  } else if (target == crouchHeight(ps)) {
    down = current > crouch;
    lerpTarget = crouchHeight(ps);
  } else {
    down = false;
    // Rising from below crouch passes through it, except in a mech suit or on a jump out of a
    // slide, where the eye goes straight to the standing height.
    const bool viaCrouch = current < crouch && !PM_IsInMechSuit(ps) && !(sliding && jumpHeld);
    lerpTarget = viaCrouch ? crouchHeight(ps) : standHeight(ps);
  }
  ps->viewHeightLerpTime = ps->commandTime;
  ps->viewHeightLerpDown = down ? 1 : 0;
  ps->viewHeightLerpTarget = lerpTarget;
  // The table's curves begin at standard heights, so a start is remembered only when the eye is
  // elsewhere, or in a mech suit, whose heights differ.
  const bool remember = PM_IsInMechSuit(ps) || !isStandardHeight(ps, current);
  // Fits the height into a byte and drops the fraction: 47.6 is kept as 47. A stored 0 means that
  // no start is remembered.
  ps->viewHeightLerpStart = remember ? static_cast<uint8_t>(std::clamp(current, 0.0f, 255.0f)) : 0;
}

// ---------------------------------------------------------------------------
// The stance update
// ---------------------------------------------------------------------------

bool PM_CanStand(const PlayerState* ps, Pmove* pm) {
  // A player without a stance flag already stands, so no trace is spent on it.
  if (!(ps->pmFlags & STANCE_FLAGS)) return true;
  return standingRoom(pm);
}

void PM_CheckStance(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  // Taken before anything can change the flags, because the events at the end compare against it.
  const uint32_t before = ps->pmFlags & STANCE_FLAGS;
  // The standing shape is the default for the paths that return early; the swim and ordinary paths
  // set their own afterwards.
  setBoundsHeight(pm, BG_GetPlayerHeight(ps));

  // The dead get only an eye height: flags stay as they were and no stance event is raised.
  if (ps->pmType >= PM_DEAD) {
    ps->viewHeightTarget = PM_DEAD_VIEW_HEIGHT;
    PM_UpdateViewHeight(pm, pml);
    return;
  }
  if (ps->pmFlags & PMF_SWIM) {
    const BgDvars& d = bg_dvars;
    if (d.player_spaceEnabled && d.player_spaceEnabled->current.enabled) {
      setBoundsHeight(pm, d.player_spaceCapsuleHeight->current.value);
      ps->viewHeightTarget = d.player_spaceViewHeight->current.integer;
    } else {
      setBoundsHeight(pm, PM_SWIM_BOUNDS_HEIGHT);
      ps->viewHeightTarget = PM_SWIM_VIEW_HEIGHT;
    }
    // Swimming drops any stance and returns before the comparison below, so entering water prone
    // makes no stance sound.
    clearStance(ps);
    PM_UpdateViewHeight(pm, pml);
    return;
  }

  bool seatedStand = false;
  if ((ps->eFlags & EF_VEHICLE_SEAT) && !(ps->eFlags & EF_STANCE_LINKED)) {
    const dvar* altitude = Dvar_FindVar("vehHelicopterControlsAltitude");
    if (ps->vehicleType == VEHICLE_TYPE_HELICOPTER && altitude &&
        altitude->current.integer == HELICOPTER_ALTITUDE_ON_BUTTONS) {
      // The stance buttons steer the altitude here, so they must not be read as stance requests.
      ps->viewHeightTarget = standHeight(ps);
      clearStance(ps);
      PM_UpdateViewHeight(pm, pml);
      return;
    }
    seatedStand = true;
  }

  // Remembered before the check so that the force event is queued when the slam begins and not on
  // each update while it lasts.
  const bool wasSlamming = (ps->highJumpFlags & HIGH_JUMP_SLAMMING) != 0;
  HighJump_CheckSlam(pm, pml);
  if (ps->highJumpFlags & HIGH_JUMP_SLAMMING) {
    pm->cmd.buttons &= ~STANCE_BUTTONS;
    if (!wasSlamming) forceEvent(ps, EV_STANCE_FORCE_STAND, PM_FORCE_BY_RULE);
  }

  // Sprinting and sitting both require standing, so the stance is dropped at once and without a
  // room test here. The bounds set at the top already have the standing height.
  if (((ps->pmFlags & PMF_SPRINT) || seatedStand) && (ps->pmFlags & STANCE_FLAGS)) {
    ps->viewHeightTarget = standHeight(ps);
    clearStance(ps);
    forceEvent(ps, EV_STANCE_FORCE_STAND, PM_FORCE_BY_RULE);
    PM_UpdateViewHeight(pm, pml);
    return;
  }

  // The order matters: the request sets the flags, the flags choose the target, the eye moves
  // toward it, and the shape and final flags are then read back from that target.
  decideStance(pm);
  chooseTarget(pm);
  PM_UpdateViewHeight(pm, pml);
  applyStanceShape(pm);

  const uint32_t after = ps->pmFlags & STANCE_FLAGS;
  const bool wasProne = (before & PMF_PRONE) != 0, isProne = (after & PMF_PRONE) != 0;
  const bool wasDucked = (before & PMF_DUCKED) != 0, isDucked = (after & PMF_DUCKED) != 0;
  // Prone is compared first because moving between prone and crouch changes both flags; going from
  // crouch to prone should count as entering prone and not as leaving the crouch. At most one
  // event function runs per update.
  if (isProne && !wasProne) PM_EnterProne(pm, pml);
  else if (wasProne && !isProne) PM_ProneExitEvent(pm, pml);
  else if (isDucked && !wasDucked) PM_CrouchEnterEvent(pm, pml);
  else if (wasDucked && !isDucked) PM_CrouchExitEvent(pm, pml);
}

// ---------------------------------------------------------------------------
// Prone
// ---------------------------------------------------------------------------

bool PM_CanGoProne(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // Both the weapon in hand and the one the command asks for must permit it, so prone is refused
  // during a switch to a weapon that forbids it.
  if (BG_GetWeaponDefByteField(BG_GetPlayerCurrentWeapon(ps), false, WEAPON_FIELD_NO_PRONE) ||
      BG_GetWeaponDefByteField(pm->cmd.weapon, false, WEAPON_FIELD_NO_PRONE))
    return false;
  const uint32_t state = ps->weaponHands[0].weaponState;
  // The riot shield refuses prone.
  if (state >= WS_SHIELD_PREPARE && state <= WS_SHIELD_LOWER) return false;
  // Someone already lying may stay down without ground below; only the way into prone needs it.
  if (ps->pmFlags & PMF_PRONE) return true;
  if (ps->groundEntityNum == ENTITYNUM_NONE) return false;
  // Called for the body pitches it writes into pm; its answer does not decide.
  PM_ProneCheckGoingProne(pm);
  return true;
}

bool PM_ProneCheckGoingProne(Pmove* pm) {
  PlayerState* ps = pm->ps;
  return BG_ComputeProneAngles(ps->clientNum, ps->origin, pm->bounds.halfSize[0], PRONE_BODY_HEIGHT,
                               ps->viewAngles[1], &pm->proneTorsoPitch, &pm->proneWaistPitch, pm->handler, false,
                               PRONE_FEET_DISTANCE, BG_IsNotReducedStance(ps));
}

bool PM_ProneCheckInPlace(Pmove* pm, PmoveLocals* pml, PlayerState* ps, float* normalOut) {
  // Uses the direction the body lies in, where PM_ProneCheckGoingProne uses the view yaw because
  // no lying direction has been set yet.
  BG_ComputeProneAngles(ps->clientNum, ps->origin, PRONE_BODY_SIZE, PRONE_BODY_HEIGHT, ps->proneDirection,
                        &pm->proneTorsoPitch, &pm->proneWaistPitch, pm->handler, false, PRONE_FEET_DISTANCE,
                        BG_IsNotReducedStance(ps));
  if (normalOut) {
    // Without a ground plane the normal given is straight up.
    if (pml->groundPlane) Vec3Copy(pml->groundTrace.normal, normalOut);
    else Vec3Set(normalOut, 0.0f, 0.0f, 1.0f);
  }
  return true;
}

void PM_UpdateProne(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (!(ps->pmFlags & PMF_PRONE)) return;
  if (ps->groundEntityNum == ENTITYNUM_NONE) PM_ProneCheckInPlace(pm, pml, ps, nullptr);
  // Ground too steep to lie on leaves the player without a ground entity
  // too, so this is not the air's alternative.
  if (pml->groundPlane && !pml->groundTrace.walkable) forceEvent(ps, EV_STANCE_FORCE_CROUCH, PM_FORCE_BY_RULE);

  // Off the ground both goals stay 0, so body and view ease back to level.
  float bodyGoal = 0.0f, viewGoal = 0.0f;
  if (pml->groundPlane) {
    // The same slope gives two different pitches: one along the body and one along the view, which
    // may be turned away from it.
    bodyGoal = AngleDelta(PitchForYawOnNormal(ps->proneDirection, pml->groundTrace.normal), 0.0f);
    viewGoal = AngleDelta(PitchForYawOnNormal(ps->viewAngles[1], pml->groundTrace.normal), 0.0f);
  }
  // The most either pitch may turn this frame. With a limit of 2, a pitch at 0 heading for 5 goes
  // to 2, 4 and then 5, so crossing an edge does not snap the view.
  const float most = PM_PRONE_PITCH_RATE * pml->frametime;
  auto approach = [most](float current, float goal) {
    const float d = AngleDelta(goal, current);
    return AngleDelta(current + std::clamp(d, -most, most), 0.0f);
  };
  ps->proneBodyPitch = approach(ps->proneBodyPitch, bodyGoal);
  ps->proneViewPitch = approach(ps->proneViewPitch, viewGoal);
}

void PM_SetProneMoveBlocked(PlayerState* ps) {
  if (ps->pmFlags & PMF_PRONE) ps->pmFlags |= PMF_PRONE_MOVE_BLOCKED;
}

// ---------------------------------------------------------------------------
// Stance events
// ---------------------------------------------------------------------------

void PM_EnterProne(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  // Movement input while going down lifts the movement block and leaves aiming.
  if (pm->cmd.forwardMove || pm->cmd.rightMove) {
    ps->pmFlags &= ~PMF_PRONE_MOVE_BLOCKED;
    PM_ExitAds(ps);
  }
  // Comes after the input check, so an offhand in use blocks movement even when the player is
  // pushing a direction.
  if (ps->weaponFlags & WF_OFFHAND_IN_USE) ps->pmFlags |= PMF_PRONE_MOVE_BLOCKED;

  // Settle the origin: up by the rise, then back down.
  bounds shape;
  Vec3Set(shape.midPoint, 0.0f, 0.0f, PM_PRONE_BOUNDS_HEIGHT * 0.5f);
  Vec3Set(shape.halfSize, PLAYER_RADIUS, PLAYER_RADIUS, PM_PRONE_BOUNDS_HEIGHT * 0.5f);
  TraceResult trace;
  // The shape is lifted as far as it is free and then lowered toward the old origin. If the ground
  // stops it earlier, it comes to rest above; if nothing does, it ends where it began.
  const float raised[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + PRONE_SETTLE_RISE};
  PM_TraceAndTouch(pm, &trace, ps->origin, raised, &shape, ps->clientNum, pm->tracemask);
  float top[3];
  Vec3Lerp(ps->origin, raised, trace.fraction, top);
  float origin[3];
  Vec3Copy(ps->origin, origin);
  PM_TraceAndTouch(pm, &trace, top, origin, &shape, ps->clientNum, pm->tracemask);
  Vec3Lerp(top, origin, trace.fraction, ps->origin);

  // Fixed from the view as the player lies down, and used for the body pitch from here on.
  ps->proneDirection = ps->viewAngles[1];
  const float below[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - 0.25f};
  PM_TraceAndTouch(pm, &trace, ps->origin, below, &shape, ps->clientNum, pm->tracemask);
  ps->proneBodyPitch = 0.0f;
  // The slope counts only if the short probe really met a surface from outside; otherwise the body
  // lies level.
  if (trace.fraction < 1.0f && !trace.startSolid)
    ps->proneBodyPitch = AngleDelta(PitchForYawOnNormal(ps->proneDirection, trace.normal), 0.0f);
  // The view keeps its pitch but is held within the limit around the body's, so lying down on a
  // slope cannot leave the head bent too far.
  const float viewDelta = std::clamp(AngleDelta(ps->viewAngles[0], ps->proneBodyPitch), -PM_PRONE_VIEW_PITCH_LIMIT,
                                     PM_PRONE_VIEW_PITCH_LIMIT);
  ps->proneViewPitch = AngleDelta(ps->proneBodyPitch + viewDelta, 0.0f);

  // Coming from standing, the crouch leg has just stamped its own event time, which is how the two
  // sounds are told apart.
  stanceFootstep(pm, pml, recent(ps, ps->crouchEventTime) ? EV_FOOTSTEP_PRONE_ENTER_FROM_STAND
                                                         : EV_FOOTSTEP_PRONE_ENTER);
  // Read by the crouch events, which keep quiet while this is recent.
  ps->proneEventTime = ps->commandTime;
}

void PM_ProneExitEvent(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  // Crouch and prone changes close together make one sound instead of two. The silent case leaves
  // the time stamp alone, so it does not lengthen the quiet period.
  if (recent(ps, ps->crouchEventTime)) return;
  stanceFootstep(pm, pml, EV_FOOTSTEP_PRONE_EXIT);
  ps->proneEventTime = ps->commandTime;
}

void PM_CrouchEnterEvent(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (recent(ps, ps->proneEventTime)) return;
  stanceFootstep(pm, pml, EV_FOOTSTEP_CROUCH_ENTER);
  ps->crouchEventTime = ps->commandTime;
}

void PM_CrouchExitEvent(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  // Rising from prone to standing passes through crouch; if the prone exit has just sounded, this
  // second leg stays silent.
  if (recent(ps, ps->proneEventTime)) return;
  stanceFootstep(pm, pml, EV_FOOTSTEP_CROUCH_EXIT);
  ps->crouchEventTime = ps->commandTime;
}
