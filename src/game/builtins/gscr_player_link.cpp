// Player methods over the player's link: the link-flag word and style
// bytes of a running link, the timed blend into a link, timed blends of the
// view arcs, the second arc set, the motion offsets, projections of world
// points onto the player's screen, and the player references.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "bgame/bg_player.h"
#include "bgame/bg_player_state.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_world.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_player_script.h"
#include "game/g_public.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"

using gscr::fail;

namespace {

// A blended link whose easing times exceed its time runs this much longer.
constexpr float BLEND_TIME_SLACK = 1.0000005f;
// Compared with both entries of the link's motionTestPair when motion offsets are turned on.
// Exactly 170 still passes.
constexpr float MOTION_TEST_MAX = 170.0f;
constexpr float DEFAULT_MOTION_PERIOD = 3.2f;
// Half the default period. A script that gives a period below 1.6 must give a step as well,
// because a step longer than the period is refused.
constexpr float DEFAULT_MOTION_PERIOD_STEP = 1.6f;
constexpr float SCREEN_HALF_HEIGHT = 240.0f;
constexpr float SCREEN_HALF_WIDTH_4_3 = 320.0f;
// Half of 853, about the width of a 16:9 screen that is 480 units high.
constexpr float SCREEN_HALF_WIDTH_WIDE = 426.5f;
constexpr float DEG2RAD = 0.017453292f;

// A player who rides a link.
GameEntity* linkedSelf(ScrEntRef self) {
  GameEntity* ent = GetPlayerEntity(self);
  // A null player skips this test and is returned as null without a second error, so callers need
  // just one check.
  if (ent && !ent->tagInfo) {
    fail(va("player %d is not linked", ent->number));
    return nullptr;
  }
  return ent;
}

// Of the links made by the builtins here, the absolute one sets LINK_VIEW_FOLLOWS, while the
// plain, delta and both blended ones clear it.
GameEntity* linkedFollowingSelf(ScrEntRef self) {
  GameEntity* ent = linkedSelf(self);
  if (ent && !(ent->client->ps.linkFlags & LINK_VIEW_FOLLOWS)) {
    fail(va("player %d: the link's view does not follow it", ent->number));
    return nullptr;
  }
  return ent;
}

void setLinkBits(GameEntity* ent, uint16_t bits, bool on) {
  uint16_t& word = ent->client->ps.linkFlags;
  // The bit operators work on int, so the result is cut back to the 16 bits of the flag word.
  word = static_cast<uint16_t>(on ? (word | bits) : (word & ~bits));
}

// The time rule of blended links and arc blends: the three times are never
// negative; easing longer than the time stretches it by the slack, unless
// it exceeds even that. False after a script error.
bool blendTimes(float* time, float accel, float decel) {
  if (*time < 0.0f || accel < 0.0f || decel < 0.0f) return fail("the blend times must not be negative");
  // With time 1 and easing times of 0.6 each, the sum 1.2 is over the time but below 2.0000005, so
  // the time becomes 2.0000005. Easing times of 1.5 each sum to 3 and fail. A sum equal to the
  // time changes nothing.
  if (accel + decel > *time) {
    if (accel + decel > *time + BLEND_TIME_SLACK) return fail("the easing times exceed the blend time");
    *time += BLEND_TIME_SLACK;
  }
  return true;
}

// Needs lo <= hi. Callers with computed bounds have to ensure this, as
// GScr_WorldPointToScreenPosSafe does by keeping its half sizes at 0 or more.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The result is written while both inputs are still being read, so out must not be the same array
// as a or parent.
void transposeMultiply(const Axis a, const Axis parent, Axis out) {
  // out = a * transpose(parent): a's rows in the parent's frame.
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) out[r][c] = a[r][0] * parent[c][0] + a[r][1] * parent[c][1] + a[r][2] * parent[c][2];
}

// The screen offset of a world point from the centre of the player's view
// (x right, y down, in units of the 640 by 480 virtual screen's height);
// false when the point is not in front of the view.
bool projectPoint(const GameEntity* ent, const float* point, float fov, float* x, float* y) {
  const GameClient* client = ent->client;
  float origin[3];
  BG_GetPlayerViewOrigin(nullptr, &client->ps, origin, G_GetLevel()->time);
  Axis view, reference, axis;
  AnglesToAxis(client->ps.viewAngles, view);
  AnglesToAxis(client->viewClamp.referenceAngles, reference);
  // The view angles are taken relative to the reference angles, so the two matrices are combined
  // to get the view's axes in the world. The rows of the result are used as forward, left and up.
  MatrixMultiply(view, reference, axis);
  const float d[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
  const float forward = d[0] * axis[0][0] + d[1] * axis[0][1] + d[2] * axis[0][2];
  const float left = d[0] * axis[1][0] + d[1] * axis[1][1] + d[2] * axis[1][2];
  const float up = d[0] * axis[2][0] + d[1] * axis[2][1] + d[2] * axis[2][2];
  // Guards the divisions that follow: forward must be above zero, and the tangent needs a field of
  // view strictly between 0 and 180 degrees. The negated form refuses a NaN as well.
  if (!(forward > 0.0f) || !(fov > 0.0f && fov < 180.0f)) return false;
  // At a field of view of 90 the tangent is 1 and the scale 320. A point 100 ahead and 50 to the
  // right has left = -50 and lands at x = 160. The same scale serves both axes, and it stays based
  // on the 4:3 width on a wide screen too.
  const float scale = SCREEN_HALF_WIDTH_4_3 / std::tan(fov * 0.5f * DEG2RAD);
  *x = -left / forward * scale;
  *y = -up / forward * scale;
  // A very small forward distance can overflow the quotients; such a point counts as not
  // projectable.
  return std::isfinite(*x) && std::isfinite(*y);
}

// The dvar is read at each call. It moves the left and right edges that points are tested against,
// not the projected position itself.
float halfScreenWidth() { return Dvar_GetBoolByName("wideScreen") ? SCREEN_HALF_WIDTH_WIDE : SCREEN_HALF_WIDTH_4_3; }

// Link-flag bits the link builtins own besides the named ones.
constexpr uint16_t LINK_ABSOLUTE = 0x8;
// Turned on by the ninth argument of PlayerLinkToDelta. The plain and absolute links and
// PlayerLinkToBlend leave it off.
constexpr uint16_t LINK_CLAMP = 0x10;

enum class LinkMode { Plain, Delta, Absolute };

// The tag of argument 1 when given and defined, lower-cased; empty: none.
std::string tagArg(uint32_t count) {
  // An undefined argument counts as absent, so a script can leave out the tag and still pass the
  // arguments after it.
  if (count > 1 && Scr_GetType(1) != VAR_UNDEFINED) return ScrString_GetText(Scr_GetConstLowercaseString(1));
  return {};
}

// The last step every player link shares: the ride itself on the
// parent's tag where the player is now.
void linkPlayer(GameEntity* ent, GameEntity* parent, const std::string& tag, const char* name) {
  // An empty tag text stands for "no tag" in this file, so it is turned into a null pointer for
  // the link call.
  if (G_EntLinkTo(ent, parent, tag.empty() ? nullptr : tag.c_str()) != G_LINK_OK)
    fail(va("%s: cannot link player %d to entity %d", name, ent->number, parent->number));
}

// PlayerLinkTo, PlayerLinkToDelta and PlayerLinkToAbsolute: (parent,
// [tag], [view fraction = 0], [right], [left], [top], [bottom] arcs (180),
// [style flag], [clamp flag]).
void playerLinkToCommon(ScrEntRef self, LinkMode mode, const char* name) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count < 1) {
    fail(va("USAGE: <player> %s( <parent>, [tag], [view fraction], [right], [left], [top], [bottom], [style], "
            "[clamp] )", name));
    return;
  }
  GameEntity* parent = Scr_GetEntity(0);
  if (!parent) return;
  // The old link is ended before any flag or style of the new one is written, so unlinking cannot
  // disturb the new values.
  if (ent->tagInfo) G_EntUnlink(ent);
  const std::string tag = tagArg(count);
  GameClient* client = ent->client;
  GClientLinkRecord& link = client->link;
  // The same argument ends up in different bytes: styleC for the delta and absolute links, styleB
  // for the plain one.
  const bool style = count > 7 && Scr_GetInt(7) != 0;
  setLinkBits(ent, LINK_CLAMP, false);
  switch (mode) {
    case LinkMode::Delta:
      setLinkBits(ent, LINK_VIEW_FOLLOWS, false);
      link.styleA = 1;
      link.styleC = style ? 1 : 0;
      link.styleB = 0;
      if (count > 8 && Scr_GetInt(8) != 0) setLinkBits(ent, LINK_CLAMP, true);
      break;
    case LinkMode::Plain:
      setLinkBits(ent, LINK_VIEW_FOLLOWS, false);
      link.styleA = 0;
      link.styleC = 1;
      link.styleB = style ? 1 : 0;
      break;
    case LinkMode::Absolute:
      // The name was lower-cased by tagArg, so a script may write it in any case. Without a tag
      // argument the text is empty and fails here too.
      if (tag != "tag_player") {
        fail(va("%s: the tag must be \"tag_player\"", name));
        return;
      }
      std::memcpy(client->viewClamp.referenceAngles, client->ps.viewAngles, sizeof(client->ps.viewAngles));
      setLinkBits(ent, LINK_VIEW_FOLLOWS | LINK_ABSOLUTE, true);
      link.styleA = 0;
      link.styleC = style ? 1 : 0;
      link.styleB = 0;
      link.absoluteParentNum = parent->number;
      break;
  }
  link.styleD = 0;
  link.viewFraction = count > 2 ? Scr_GetFloat(2) : 0.0f;
  link.stateFlags &= static_cast<uint8_t>(~LINK_STATE_VIEW_FRACTION);
  // The arcs: right, left, top, bottom; right and top turn the other way.
  float arcs[4];
  // Arguments 3 to 6. An arc that is not given stays at 180, fully open, and one that is given is
  // held to -180 through 180.
  for (uint32_t i = 0; i < 4; ++i) arcs[i] = count > 3 + i ? clampf(Scr_GetFloat(3 + i), -180.0f, 180.0f) : 180.0f;
  link.arcBlendTime = 0.0f;
  link.blendTime = 0.0f;
  GClientViewClamp& clamp = client->viewClamp;
  G_ResetViewClampBlend(&clamp);
  // Reordered to right, top, left, bottom, with the first two negated. Right 30, left 40, top 10
  // and bottom 20 give {-30, -10, 40, 20}.
  const float limits[4] = {-arcs[0], -arcs[2], arcs[1], arcs[3]};
  std::memcpy(clamp.limits, limits, sizeof(limits));
  // Limits and goal are set alike and both blend times are zero, so there is nothing to blend and
  // the arcs hold at once. The goal has to be right as well, because GScr_LerpViewAngleClamp
  // starts its next blend from it.
  std::memcpy(clamp.goalLimits, limits, sizeof(limits));
  // The flags a link begins without.
  setLinkBits(ent, LINK_FREE_VIEW | LINK_TURRET_ROLL | LINK_KEEP_VELOCITY | LINK_SEAT_ROLL | LINK_TAG_AIRBORNE, false);
  link.styleFirst = 0;
  // For a parent with this flag the player's mantle flag is dropped before the ride begins.
  if (parent->flags & FL_PARENT_ENDS_MANTLE) client->ps.pmFlags &= ~PMF_MANTLE;
  linkPlayer(ent, parent, tag, name);
}

}  // namespace

// ---- link adjustments ----

void GScr_SetLinkFlag8(ScrEntRef self, uint32_t) {
  GameEntity* ent = linkedFollowingSelf(self);
  // The bit 0x8 is LINK_ABSOLUTE, which PlayerLinkToAbsolute turns on. Passing 0 clears it while
  // LINK_VIEW_FOLLOWS stays set, so the builtin can be called again to restore it.
  if (ent) setLinkBits(ent, 0x8, Scr_GetInt(0) != 0);
}

void GScr_SetLinkStyleD(ScrEntRef self, uint32_t) {
  GameEntity* ent = linkedFollowingSelf(self);
  // Each PlayerLinkTo builtin resets styleD to 0, so this has to be called after linking and lasts
  // until the next link.
  if (ent) ent->client->link.styleD = Scr_GetInt(0) != 0 ? 1 : 0;
}

// The plain, delta, absolute and untimed blended links clear this bit as they begin, so a script
// has to set it after linking. The same goes for the flags 40, 80 and 100 below.
void GScr_SetLinkFlag20(ScrEntRef self, uint32_t) {
  GameEntity* ent = linkedSelf(self);
  if (ent) setLinkBits(ent, LINK_TURRET_ROLL, true);
}
void GScr_ClearLinkFlag20(ScrEntRef self, uint32_t) {
  GameEntity* ent = linkedSelf(self);
  if (ent) setLinkBits(ent, LINK_TURRET_ROLL, false);
}
void GScr_SetLinkFlag40(ScrEntRef self, uint32_t) {
  GameEntity* ent = linkedSelf(self);
  if (ent) setLinkBits(ent, LINK_KEEP_VELOCITY, Scr_GetInt(0) != 0);
}
void GScr_SetLinkFlag80(ScrEntRef self, uint32_t) {
  GameEntity* ent = linkedSelf(self);
  if (ent) setLinkBits(ent, LINK_SEAT_ROLL, true);
}
void GScr_ClearLinkFlag80(ScrEntRef self, uint32_t) {
  GameEntity* ent = linkedSelf(self);
  if (ent) setLinkBits(ent, LINK_SEAT_ROLL, false);
}
void GScr_SetLinkFlag100(ScrEntRef self, uint32_t) {
  GameEntity* ent = linkedSelf(self);
  if (ent) setLinkBits(ent, LINK_TAG_AIRBORNE, true);
}

// ---- blended link and view limits ----

void GScr_PlayerLinkToBlendTimed(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count < 1) {
    fail("USAGE: <player> PlayerLinkToBlendTimed( <parent>, <tag>, <time>, <accel>, <decel> )");
    return;
  }
  GameEntity* parent = Scr_GetEntity(0);
  if (!parent) return;
  std::string tag;
  if (count > 1 && Scr_GetType(1) != VAR_UNDEFINED) tag = ScrString_GetText(Scr_GetConstLowercaseString(1));
  float time = count > 2 ? Scr_GetFloat(2) : 1.0f;
  const float accel = count > 3 ? Scr_GetFloat(3) : 0.0f;
  const float decel = count > 4 ? Scr_GetFloat(4) : 0.0f;
  // The times are checked before anything is stored, so a refused call leaves the current link and
  // its record untouched. The time may come back longer than the script gave it.
  if (!blendTimes(&time, accel, decel)) return;

  GameClient* client = ent->client;
  GClientLinkRecord& link = client->link;
  // The view where it points now, in the frame of the link it leaves.
  Axis view;
  AnglesToAxis(client->ps.viewAngles, view);
  if (ent->tagInfo) {
    GameEntity* oldParent = EntHandle_GetEnt(ent->tagInfo->parent);
    if (oldParent) {
      float tagOrigin[3];
      Axis tagAxis, local;
      G_GetTagWorldFrame(oldParent, ent->tagInfo->bone, tagOrigin, tagAxis);
      // The view axes are expressed in the frame of the tag being left. If the player has no link,
      // or its parent is gone, they stay in world space.
      transposeMultiply(view, tagAxis, local);
      std::memcpy(view, local, sizeof(view));
    }
  }
  // Orientation, origin and velocity are recorded before G_EntLinkTo makes the new link below,
  // while the player still has the state from which the blend starts.
  AxisToQuat(view, link.blendOrientation);
  std::memcpy(link.blendOrigin, ent->currentOrigin, sizeof(link.blendOrigin));
  std::memcpy(link.blendVelocity, client->ps.velocity, sizeof(link.blendVelocity));
  link.blendAccel = accel;
  link.blendDecel = decel;
  link.blendTime = time;
  // Level time is in milliseconds and the blend in seconds: 12500 becomes 12.5.
  link.blendStart = static_cast<float>(G_GetLevel()->time) * 0.001f;
  link.blendActive = 1;
  // Saves the flag word as it was before the setLinkBits calls below. Moved behind them, this line
  // would store LINK_FREE_VIEW as part of the earlier state.
  link.blendStateValue = client->ps.linkFlags;

  link.viewFraction = 1.0f;
  link.styleA = 1;
  link.styleC = 1;
  link.styleD = 0;
  link.styleFirst = 0;
  // This bit marks a blended link. While it is set, GScr_LerpViewAngleClamp and
  // GScr_EnablePlayerMotionOffsets refuse the player.
  setLinkBits(ent, LINK_FREE_VIEW, true);
  setLinkBits(ent, LINK_VIEW_FOLLOWS | LINK_KEEP_VELOCITY, false);

  // There is no unlink first, in contrast to playerLinkToCommon: a player already on a link is
  // passed to the link call as it is.
  if (G_EntLinkTo(ent, parent, tag.empty() ? nullptr : tag.c_str()) != G_LINK_OK) {
    fail(va("PlayerLinkToBlendTimed: cannot link player %d to entity %d", ent->number, parent->number));
    return;
  }
  // The link blends its rider onto the tag (the link record is the link's own).
  if (ent->tagInfo) const_cast<TagInfo*>(ent->tagInfo)->blend = 1;
}

void GScr_LerpViewAngleClamp(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  if (!gscr::countIs(7, "USAGE: <player> LerpViewAngleClamp( <time>, <accel>, <decel>, <right>, <left>, <top>, "
                        "<bottom> )"))
    return;
  GameClient* client = ent->client;
  // Either condition is enough: the linked movement type, or a link whose view follows it.
  if (client->ps.pmType != PM_NORMAL_LINKED && !(client->ps.linkFlags & LINK_VIEW_FOLLOWS)) {
    fail("LerpViewAngleClamp: the player is in no link that limits the view");
    return;
  }
  if (client->ps.linkFlags & LINK_FREE_VIEW) {
    fail("LerpViewAngleClamp: a blended link is still running");
    return;
  }
  float time = Scr_GetFloat(0);
  // Runs before the clamp is touched, so refused times leave the arcs alone. It may lengthen the
  // time, which is why the variable is stored below and not argument 0 again.
  if (!blendTimes(&time, Scr_GetFloat(1), Scr_GetFloat(2))) return;
  const float right = clampf(Scr_GetFloat(3), -180.0f, 180.0f);
  const float left = clampf(Scr_GetFloat(4), -180.0f, 180.0f);
  const float top = clampf(Scr_GetFloat(5), -180.0f, 180.0f);
  const float bottom = clampf(Scr_GetFloat(6), -180.0f, 180.0f);
  GClientViewClamp& clamp = client->viewClamp;
  GClientLinkRecord& link = client->link;
  // The former goal becomes the start of the new blend, so this copy must come before the goal is
  // overwritten.
  std::memcpy(clamp.limits, clamp.goalLimits, sizeof(clamp.limits));
  // Same order and signs as in playerLinkToCommon: right 45 and top 30 are stored as -45 and -30,
  // while left and bottom keep their sign.
  clamp.goalLimits[0] = -right;
  clamp.goalLimits[1] = -top;
  clamp.goalLimits[2] = left;
  clamp.goalLimits[3] = bottom;
  link.arcBlendTime = time;
  link.arcBlendAccel = Scr_GetFloat(1);
  link.arcBlendDecel = Scr_GetFloat(2);
  link.arcBlendStart = static_cast<float>(G_GetLevel()->time) * 0.001f;
  link.arcBlendState[0] = link.arcBlendState[1] = 0.0f;
  clamp.blend = 0.0f;
}

void GScr_SetViewArcsSecondary(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count != 4 && count != 5) {
    fail("USAGE: <player> SetViewArcsSecondary( <arc1>, <arc2>, <arc3>, <arc4>, <apply now> )");
    return;
  }
  float arcs[4];
  // These arcs are plain sizes from 0 to 180; a negative argument becomes 0, unlike the main arcs,
  // which may go down to -180.
  for (uint32_t i = 0; i < 4; ++i) arcs[i] = clampf(Scr_GetFloat(i), 0.0f, 180.0f);
  GClientLinkRecord& link = ent->client->link;
  // Pairs: arcs 1 and 3, then 2 and 4.
  link.secondaryArcs[0] = arcs[0];
  // The middle two change places: arguments 10, 20, 30, 40 are stored as 10, 30, 20, 40.
  link.secondaryArcs[1] = arcs[2];
  link.secondaryArcs[2] = arcs[1];
  link.secondaryArcs[3] = arcs[3];
  // Four arguments, or a nonzero fifth, also copy the arcs into the current set at once. A fifth
  // argument of 0 leaves the current set as it is.
  if (count < 5 || Scr_GetInt(4) != 0) std::memcpy(link.secondaryArcsCurrent, link.secondaryArcs, sizeof(link.secondaryArcs));
}

void GScr_EnablePlayerMotionOffsets(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count < 1) {
    fail("USAGE: <player> EnablePlayerMotionOffsets( <amplitude>, <period>, <period step> )");
    return;
  }
  GameClient* client = ent->client;
  // A settled link means the linked movement type with no blended link running, so the call has to
  // wait until LINK_FREE_VIEW is cleared.
  if (client->ps.pmType != PM_NORMAL_LINKED || (client->ps.linkFlags & LINK_FREE_VIEW)) {
    fail("EnablePlayerMotionOffsets: the player is in no settled link");
    return;
  }
  GClientLinkRecord& link = client->link;
  if (link.motionTestPair[0] > MOTION_TEST_MAX || link.motionTestPair[1] > MOTION_TEST_MAX) {
    fail("EnablePlayerMotionOffsets: the link's arcs are too wide");
    return;
  }
  client->flags3 |= PF3_MOTION_OFFSETS;
  link.motionAmplitude = Scr_GetFloat(0);
  link.motionPeriod = count > 1 ? Scr_GetFloat(1) : DEFAULT_MOTION_PERIOD;
  const float step = count > 2 ? Scr_GetFloat(2) : DEFAULT_MOTION_PERIOD_STEP;
  if (step > link.motionPeriod) {
    // The flag and the two values stored stay.
    fail("EnablePlayerMotionOffsets: the period step exceeds the period");
    return;
  }
  link.motionPeriodStep = step;
}

void GScr_DisablePlayerMotionOffsets(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  if (ent->client->ps.pmType != PM_NORMAL_LINKED) {
    fail("DisablePlayerMotionOffsets: the player is in no settled link");
    return;
  }
  ent->client->flags3 &= ~PF3_MOTION_OFFSETS;
  // Without an argument the amplitude keeps its last value, although the flag is already off.
  if (Scr_GetNumParam() > 0) ent->client->link.motionAmplitude = Scr_GetFloat(0);
}

// ---- screen projection ----

void GScr_WorldPointToScreenPos(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  float point[3];
  Scr_GetVector(0, point);
  float x = 0.0f, y = 0.0f;
  // If the point cannot be projected or lies off the screen, nothing is pushed, so the script gets
  // no position to use.
  if (!projectPoint(ent, point, Scr_GetFloat(1), &x, &y)) return;
  // The offsets count from the screen's centre, so they are compared with half sizes. On a 4:3
  // screen x = 320 still passes and 321 does not.
  if (std::fabs(x) > halfScreenWidth() || std::fabs(y) > SCREEN_HALF_HEIGHT) return;
  const float v[3] = {x, y, 0.0f};
  Scr_AddVector(v);
}

void GScr_WorldPointToScreenPosSafe(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  float point[3];
  Scr_GetVector(0, point);
  const float fov = Scr_GetFloat(1);
  const float margin = Scr_GetFloat(2);
  // Clipping is on unless a fourth argument of 0 turns it off.
  const bool clip = Scr_GetNumParam() < 4 || Scr_GetInt(3) != 0;
  float x = 0.0f, y = 0.0f;
  if (!projectPoint(ent, point, fov, &x, &y)) return;
  // The point is held inside the screen less the margin; without clipping
  // a point past that edge fails.
  const float halfW = std::fmax(0.0f, halfScreenWidth() - margin);
  // A margin larger than half the screen would make the size negative. With a margin of 300 the
  // half height is 0, so clipped points land on y = 0 and clampf still gets lo <= hi.
  const float halfH = std::fmax(0.0f, SCREEN_HALF_HEIGHT - margin);
  if (std::fabs(x) > halfW || std::fabs(y) > halfH) {
    if (!clip) return;
    // Each axis is held on its own, so a point is not pulled along the line to the centre. On a
    // 4:3 screen with a margin of 20, (400, 100) becomes (300, 100).
    x = clampf(x, -halfW, halfW);
    y = clampf(y, -halfH, halfH);
  }
  const float v[3] = {x, y, 0.0f};
  Scr_AddVector(v);
}

void GScr_WorldPointInReticle(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  float point[3];
  Scr_GetVector(0, point);
  const float radius = Scr_GetFloat(2);
  float x = 0.0f, y = 0.0f;
  // Squares are compared, which avoids a square root; a point exactly on the circle counts as
  // outside. A failed projection skips the distance test and gives 0, so the script gets an answer
  // for points behind the player too.
  const bool inside = projectPoint(ent, point, Scr_GetFloat(1), &x, &y) && x * x + y * y < radius * radius;
  Scr_AddInt(inside ? 1 : 0);
}

void GScr_WorldPointInReticleBox(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  float point[3];
  Scr_GetVector(0, point);
  const float width = Scr_GetFloat(2);
  const float height = Scr_GetFloat(3);
  float x = 0.0f, y = 0.0f;
  // Width and height are full sizes around the centre, so they are halved: a box of 100 by 60
  // accepts x from -50 to 50 and y from -30 to 30. The edges count as inside, unlike the rim of
  // the circle above.
  const bool inside = projectPoint(ent, point, Scr_GetFloat(1), &x, &y) && std::fabs(x) <= width * 0.5f &&
                      std::fabs(y) <= height * 0.5f;
  Scr_AddInt(inside ? 1 : 0);
}

// ---- player references ----

void GScr_GetPlayerVelocity(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (ent) Scr_AddVector(ent->client->ps.velocity);
}

void GScr_GetPlayerRefEntity(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  if (!gscr::countIs(0, "USAGE: <player> GetPlayerRefEntity()")) return;
  const uint32_t num = ent->client->ps.linkedEntityNum;
  // A player linked to nothing leaves the script without a result; this is not an error.
  if (num == ENTITYNUM_NONE) return;
  GameEntity* ref = G_GetEntity(num);
  // The slot is tested as well as the number, since an entity number alone does not prove that the
  // entity is still in use.
  if (ref && ref->inUse) Scr_AddEntity(ref);
}

void GScr_SetStreamingOrigin(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  Scr_GetVector(0, ent->client->link.streamingOrigin);
  ent->client->link.streamingOriginSet = 1;
}

void GScr_ClearStreamingOrigin(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  // Only the flag is cleared. The old origin stays in the record, so readers must test the flag
  // before using it.
  if (ent) ent->client->link.streamingOriginSet = 0;
}

// ---- links ----

void GScr_PlayerLinkTo(ScrEntRef self, uint32_t) { playerLinkToCommon(self, LinkMode::Plain, "PlayerLinkTo"); }
void GScr_PlayerLinkToDelta(ScrEntRef self, uint32_t) {
  playerLinkToCommon(self, LinkMode::Delta, "PlayerLinkToDelta");
}
void GScr_PlayerLinkToAbsolute(ScrEntRef self, uint32_t) {
  playerLinkToCommon(self, LinkMode::Absolute, "PlayerLinkToAbsolute");
}

void GScr_PlayerLinkToBlend(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count < 1) {
    fail("USAGE: <player> PlayerLinkToBlend( <parent>, [tag] )");
    return;
  }
  GameEntity* parent = Scr_GetEntity(0);
  if (!parent) return;
  const std::string tag = tagArg(count);
  GClientLinkRecord& link = ent->client->link;
  link.viewFraction = 1.0f;
  // This state bit is turned on here and turned off again by playerLinkToCommon when a plain,
  // delta or absolute link begins.
  link.stateFlags |= LINK_STATE_VIEW_FRACTION;
  link.styleA = 1;
  link.styleC = 1;
  link.styleD = 0;
  // As in the timed variant, LINK_FREE_VIEW marks the link as blended, but no start state, times
  // or blendActive are written here.
  setLinkBits(ent, LINK_FREE_VIEW, true);
  setLinkBits(ent, LINK_VIEW_FOLLOWS | LINK_CLAMP | LINK_TURRET_ROLL | LINK_KEEP_VELOCITY | LINK_SEAT_ROLL | LINK_TAG_AIRBORNE,
              false);
  linkPlayer(ent, parent, tag, "PlayerLinkToBlend");
}

void GScr_SetLinkedFlag2(ScrEntRef self, uint32_t) {
  // Works on the player state's eFlags word, not on linkFlags, although the player still has to be
  // on a link.
  if (GameEntity* ent = linkedSelf(self)) ent->client->ps.eFlags |= EF_TELEPORT_BIT;
}
void GScr_ClearLinkedFlag2(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = linkedSelf(self)) ent->client->ps.eFlags &= ~EF_TELEPORT_BIT;
}

void GScr_LinkViewToTag(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent || !gscr::countIs(2, "USAGE: <player> LinkViewToTag( <entity>, <tag> )")) return;
  GameEntity* target = Scr_GetEntity(0);
  if (!target) return;
  const ScrString tag = Scr_GetConstLowercaseString(1);
  // A zero handle and an empty text both count as no tag. The handle is tested first, so the text
  // of a zero handle is not looked up.
  if (tag == 0 || *ScrString_GetText(tag) == '\0') {
    fail("LinkViewToTag: no tag named");
    return;
  }
  PlayerScriptState* s = G_GetPlayerScriptState(ent);
  if (!s) return;
  s->viewLinkTag = tag;
  s->viewLinkEntityNum = target->number;
  // The flag is raised last, once tag and entity number are in place, so it never stands for a
  // half-filled view link. The player's own link record is not touched; just the view is tied to
  // the tag.
  ent->client->ps.otherFlags |= POF_VIEW_LINKED_TO_TAG;
}
