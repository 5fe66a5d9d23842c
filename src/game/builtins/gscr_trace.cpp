// Trace builtins: bullet and sight lines, point and player-sized sweeps,
// dropping to the ground, entity-shaped sweeps and exposure, each through
// the game's traces with a fixed shape and contents mask.
#include <cmath>
#include <cstring>

#include "bgame/bg_exposure.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_player_state.h"
#include "collision/cm_contents.h"
#include "collision/cm_public.h"
#include "core/math/math_vector.h"
#include "core/text/com_string.h"
#include "game/ai/ai_jump_arc.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_game_local.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_trace.h"
#include "game/g_traces.h"
#include "script/scr_const_strings.h"
#include "script/scr_stringlist.h"

using gscr::fail;

namespace {

// What EntityTrace's mask reduction takes off: bodies and players.
constexpr uint32_t ENTITY_TRACE_REDUCED = 0x200C000;
// Below this effects visibility a clear sight line counts as blocked.
constexpr float SIGHT_MIN_FX_VISIBILITY = 0.2f;

constexpr bounds POINT_BOX = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
constexpr bounds PLAYER_BOX = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};

// Argument index when present, read as an integer; fallback when absent.
int32_t optionalInt(uint32_t index, int32_t fallback) {
  return index < Scr_GetNumParam() ? Scr_GetInt(index) : fallback;
}

// Bullet masks: argument 2 chooses the characters' hit boxes, arguments 4,
// 6, 7, 8 and 9 (each only when present) add or take off bits.
uint32_t bulletMask() {
  uint32_t mask = Scr_GetInt(2) ? MASK_BULLET_CHARACTERS : MASK_BULLET;
  const uint32_t count = Scr_GetNumParam();
  if (count > 4 && Scr_GetInt(4)) mask |= 0x400;
  if (count > 6 && Scr_GetInt(6)) mask |= 0x200;
  if (count > 7 && Scr_GetInt(7)) mask &= ~0x2080u;
  if (count > 8 && !Scr_GetInt(8)) mask &= ~0x10u;
  if (count > 9 && !Scr_GetInt(9)) mask &= ~0x20u;
  return mask;
}

void endPosition(const TraceResult& trace, const float* start, const float* end, float* out) {
  Vec3Lerp(start, end, trace.fraction, out);
}

// The trace info array; "stairs" 1 is added for EntityTrace's stair hits.
void pushTraceInfo(const TraceResult& trace, const float* start, const float* end, bool stairs) {
  const bool hit = trace.fraction < 1.0f;
  float position[3];
  endPosition(trace, start, end, position);
  float normal[3];
  if (hit) {
    std::memcpy(normal, trace.normal, sizeof(normal));
  } else {
    Vec3Sub(end, start, normal);
    Vec3Normalize(normal);
  }
  const uint16_t entityNum = Trace_GetEntityHitId(&trace);
  const GameEntity* ent =
      entityNum < ENTITYNUM_WORLD ? G_GetEntity(entityNum) : nullptr;
  const uint16_t glass = Trace_GetGlassHitId(&trace);

  Scr_MakeArray();
  Scr_AddFloat(trace.fraction);
  Scr_AddArrayStringIndexed(scr_const.fraction);
  Scr_AddVector(position);
  Scr_AddArrayStringIndexed(scr_const.position);
  if (ent && ent->inUse) {
    Scr_AddEntity(ent);
    Scr_AddArrayStringIndexed(scr_const.entity);
  }
  if (glass != 0) {
    Scr_AddInt(glass - 1);
    Scr_AddArrayStringIndexed(scr_const.glass);
  }
  Scr_AddVector(normal);
  Scr_AddArrayStringIndexed(scr_const.normal);
  if (hit) {
    const int32_t type = static_cast<int32_t>((trace.surfaceFlags >> SURF_TYPE_SHIFT) & SURF_TYPE_MASK);
    Scr_AddString(BG_GetSurfaceTypeName(type));
  } else {
    Scr_AddConstString(scr_const.none);
  }
  Scr_AddArrayStringIndexed(scr_const.surfacetype);
  if (stairs) {
    Scr_AddInt(1);
    Scr_AddArrayStringIndexed(scr_const.stairs);
  }
}

// A sweep of the box from argument 0 to argument 1, passing the entity of
// argument 2 when there is one.
void boxSweep(const bounds* box, uint32_t mask, TraceResult* trace, float* start, float* end) {
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  G_TraceCapsule(trace, start, end, box, gscr::entityNumArg(2), static_cast<int32_t>(mask));
}

void pushSweepEnd(const bounds* box, uint32_t mask) {
  TraceResult trace;
  float start[3], end[3];
  boxSweep(box, mask, &trace, start, end);
  float position[3];
  endPosition(trace, start, end, position);
  Scr_AddVector(position);
}

// A capsule standing on the traced point: radius and height.
bounds capsuleBox(float radius, float height) {
  return bounds{{0.0f, 0.0f, height * 0.5f}, {radius, radius, height * 0.5f}};
}

void pushExposure(ScrEntRef self, uint32_t mask) {
  const GameEntity* ent = GetEntity(self);
  if (!ent) return;
  float point[3];
  Scr_GetVector(0, point);
  const uint16_t ignore = static_cast<uint16_t>(gscr::entityNumArg(1));
  float box[6];
  std::memcpy(box, ent->absMidPoint, sizeof(ent->absMidPoint));
  std::memcpy(box + 3, ent->absHalfSize, sizeof(ent->absHalfSize));
  Scr_AddFloat(BG_GetExposureFraction(ent->number, ent->currentOrigin, box, ignore, point, false, 0.0f,
                                      BG_EXPOSURE_NO_CONE, nullptr, false, 0.0f, 0.0f, static_cast<int32_t>(mask),
                                      BG_EXPOSURE_POINTS, BG_EXPOSURE_TRACE_LOCATIONAL, 1));
}

}  // namespace

// ======== lines ========

void GScr_BulletTrace(ScrEntRef, uint32_t) {
  float start[3], end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  const uint32_t mask = bulletMask();
  // (Argument 5 asks for the hit-location options of the characters' hit
  // boxes; the locational trace always gives the part hit.)
  TraceResult trace;
  G_LocationalTrace(&trace, start, end, gscr::entityNumArg(3), static_cast<int32_t>(mask));
  pushTraceInfo(trace, start, end, false);
}

void GScr_BulletTracePassed(ScrEntRef, uint32_t) {
  float start[3], end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  const uint32_t mask = bulletMask();
  const uint16_t ignore = static_cast<uint16_t>(gscr::entityNumArg(3));
  Scr_AddInt(G_LocationalTracePassed(start, end, ignore, static_cast<uint16_t>(ENTITYNUM_NONE),
                                     static_cast<int32_t>(mask)));
}

void GScr_SightTracePassed(ScrEntRef, uint32_t) {
  float start[3], end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  uint32_t mask = Scr_GetInt(2) ? MASK_SIGHT_CHARACTERS : MASK_SIGHT;
  if (Scr_GetNumParam() > 5 && !Scr_GetInt(5)) mask &= ~0x2u;
  const int32_t ignore0 = gscr::entityNumArg(3);
  const int32_t ignore1 = gscr::entityNumArg(4);
  const float zero[3] = {};
  int32_t blocked = 0;
  G_ServerSightTrace(&blocked, start, end, zero, zero, ignore0, ignore1, static_cast<int32_t>(mask));
  if (!blocked && G_FxVisibility(start, end) < SIGHT_MIN_FX_VISIBILITY) blocked = 1;
  Scr_AddInt(!blocked);
}

// ======== sweeps ========

void GScr_PointTrace(ScrEntRef, uint32_t) { pushSweepEnd(&POINT_BOX, MASK_POINT_TRACE); }
void GScr_PlayerPhysicsTrace(ScrEntRef, uint32_t) { pushSweepEnd(&PLAYER_BOX, MASK_PLAYER_PHYSICS); }

void GScr_PlayerPhysicsTraceInfo(ScrEntRef, uint32_t) {
  TraceResult trace;
  float start[3], end[3];
  boxSweep(&PLAYER_BOX, MASK_PLAYER_PHYSICS, &trace, start, end);
  pushTraceInfo(trace, start, end, false);
}

void GScr_DropToGround(ScrEntRef, uint32_t) {
  float origin[3];
  Scr_GetVector(0, origin);
  const float radius = Scr_GetFloat(1);
  const uint32_t count = Scr_GetNumParam();
  const float down = count > 2 ? Scr_GetFloat(2) : 1000.0f;
  const float up = count > 3 ? Scr_GetFloat(3) : std::fmax(64.0f, radius);
  const float start[3] = {origin[0], origin[1], origin[2] + up};
  const float end[3] = {origin[0], origin[1], origin[2] - down};
  // A cube of the radius standing on the traced point.
  const bounds cube = {{0.0f, 0.0f, radius}, {radius, radius, radius}};
  TraceResult trace;
  G_TraceCapsule(&trace, start, end, &cube, static_cast<int32_t>(ENTITYNUM_NONE),
                 static_cast<int32_t>(MASK_POINT_TRACE));
  if (trace.startSolid) {
    Scr_AddVector(origin);
    return;
  }
  float position[3];
  endPosition(trace, start, end, position);
  Scr_AddVector(position);
}

void GScr_IsJumpArcClear(ScrEntRef, uint32_t) {
  if (!gscr::countIs(6, "USAGE: IsJumpArcClear( <start>, <start dir>, <end>, <end dir>, <gravity>, <speed scale> )"))
    return;
  float startPos[3], startDir[3], endPos[3], endDir[3];
  Scr_GetVector(0, startPos);
  Scr_GetVector(1, startDir);
  Scr_GetVector(2, endPos);
  Scr_GetVector(3, endDir);
  const float gravity = Scr_GetFloat(4);
  const float speedScale = Scr_GetFloat(5);
  Scr_AddInt(JumpArcTest(startPos, startDir, endPos, endDir, gravity, speedScale));
}

// ======== entity methods ========

void GScr_EntityTrace(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  float start[3], end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  const uint32_t count = Scr_GetNumParam();
  const auto isNumber = [](uint32_t i) {
    const ScrValueType t = Scr_GetType(i);
    return t == VAR_INTEGER || t == VAR_FLOAT;
  };
  bounds box = ent->box;
  if (count > 3 && isNumber(2) && isNumber(3)) box = capsuleBox(Scr_GetFloat(2), Scr_GetFloat(3));
  uint32_t mask = MASK_ENTITY_TRACE;
  if (count > 6 && Scr_GetType(6) == VAR_INTEGER && Scr_GetInt(6) != 0) {
    if (!ent->actor) {
      fail(va("EntityTrace: entity %d has no actor", ent->number));
      return;
    }
    // An actor moves with its entity's clip mask.
    mask = ent->clipmask;
  }
  if (optionalInt(4, 1) != 0) mask &= ~ENTITY_TRACE_REDUCED;
  TraceResult trace;
  G_TraceCapsule(&trace, start, end, &box, ent->number, static_cast<int32_t>(mask));
  if (optionalInt(5, 0) == 0) {
    float position[3];
    endPosition(trace, start, end, position);
    Scr_AddVector(position);
    return;
  }
  pushTraceInfo(trace, start, end, trace.fraction < 1.0f && (trace.surfaceFlags & SURF_STAIRS));
}

void GScr_CapsuleTracePassed(ScrEntRef self, uint32_t) {
  const GameEntity* ent = GetEntity(self);
  if (!ent) return;
  float start[3], end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  const bounds box = capsuleBox(Scr_GetFloat(2), Scr_GetFloat(3));
  const uint32_t mask = optionalInt(4, 1) != 0 ? MASK_POINT_TRACE : MASK_ENTITY_TRACE;
  TraceResult trace;
  G_TraceCapsule(&trace, start, end, &box, ent->number, static_cast<int32_t>(mask));
  Scr_AddInt(trace.fraction == 1.0f);
}

void GScr_GetDamageExposure(ScrEntRef self, uint32_t) { pushExposure(self, MASK_DAMAGE_EXPOSURE); }
void GScr_GetSightExposure(ScrEntRef self, uint32_t) { pushExposure(self, MASK_SIGHT_EXPOSURE); }

// ======== movement trace ========

namespace {

// The movement trace of the script: the player's shape swept through what
// stops a player, or with `locational` a point trace that names the part
// it hits. False (not a valid move) when the sweep starts in solid. The
// option is the caller's and changes nothing in the sweep.
bool movementTrace(TraceResult* trace, const float* start, const float* end, int32_t ignore, int32_t, bool locational) {
  if (locational) G_LocationalTrace(trace, start, end, ignore, static_cast<int32_t>(MASK_PLAYER_PHYSICS));
  else G_TraceCapsule(trace, start, end, &PLAYER_BOX, ignore, static_cast<int32_t>(MASK_PLAYER_PHYSICS));
  return !trace->startSolid && !trace->allSolid;
}

}  // namespace

void GScr_MovementTraceInfo(ScrEntRef, uint32_t) {
  float start[3], end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  const uint32_t count = Scr_GetNumParam();
  int32_t ignore = static_cast<int32_t>(ENTITYNUM_NONE);
  if (count > 2 && Scr_GetType(2) != VAR_UNDEFINED) {
    const GameEntity* ent = Scr_GetEntity(2);
    if (!ent) return;
    ignore = ent->number;
  }
  const int32_t option = optionalInt(3, 0);
  const bool locational = optionalInt(4, 0) != 0;
  TraceResult trace;
  const bool valid = movementTrace(&trace, start, end, ignore, option, locational);
  pushTraceInfo(trace, start, end, false);
  ScrString key = 0;
  ScrString_SetText(&key, "valid");
  Scr_AddInt(valid ? 1 : 0);
  Scr_AddArrayStringIndexed(key);
  ScrString_Set(&key, 0);
}
