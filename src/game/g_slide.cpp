// The server game's slide move, player push, touch reactions and glides.
#include "game/g_slide.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_player.h"
#include "bgame/bg_player_state.h"
#include "collision/cm_contents.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"

namespace {

// A plane the move already met: a hit normal this close means the same
// plane, and the velocity is nudged off it instead of clipped again.
constexpr float SAME_PLANE_DOT = 0.99f;
// The velocity enters a plane when it points into it by more than this.
constexpr float ENTERS_PLANE = 0.1f;

GTouchFunc g_touch;

void trace(TraceResult* r, const GSlideMoveRequest& q, const float* start, const float* end) {
  G_TraceCapsuleEx(r, start, end, q.box, q.passEntityNum, q.contentMask, nullptr);
}

int16_t hitEntity(const TraceResult& r) {
  if (r.hitType != TRACE_HITTYPE_ENTITY) return static_cast<int16_t>(ENTITYNUM_WORLD);
  return static_cast<int16_t>(Trace_GetEntityHitId(&r));
}

// The classic slide: each bump traces the rest of the move, stops at the hit
// and clips the velocity against every plane met so far, sliding along the
// crease of two planes and stopping dead in a corner of three.
bool slideMove(GSlideMoveRequest& q) {
  float* origin = q.origin;
  float* v = q.velocity;
  float endVelocity[3];
  Vec3Copy(v, endVelocity);
  if (q.gravity) {
    endVelocity[2] = v[2] - G_SLIDE_GRAVITY * q.step;
    v[2] = (v[2] + endVelocity[2]) * 0.5f;
    if (q.groundPlane) q.clipVelocity(v, q.groundNormal, v);
  }

  float planes[G_SLIDE_MAX_PLANES][3];
  int32_t numPlanes = 0;
  if (q.groundPlane) Vec3Copy(q.groundNormal, planes[numPlanes++]);
  Vec3NormalizeTo(v, planes[numPlanes++]);

  float timeLeft = q.step;
  int32_t bump = 0;
  for (; bump < G_SLIDE_BUMPS; ++bump) {
    float end[3];
    Vec3Mad(origin, timeLeft, v, end);
    TraceResult r;
    trace(&r, q, origin, end);
    if (r.allSolid) {
      // Stuck in something: no sense in moving on.
      if (!q.keepVertical) v[2] = 0.0f;
      if (q.stuckInSolid) *q.stuckInSolid = 1;
      return true;
    }
    if (r.fraction > 0.0f) Vec3Lerp(origin, end, r.fraction, origin);
    if (r.fraction == 1.0f) break;
    if (q.firstTouched == static_cast<int16_t>(ENTITYNUM_NONE)) q.firstTouched = hitEntity(r);
    timeLeft -= timeLeft * r.fraction;
    if (numPlanes >= G_SLIDE_MAX_PLANES) {
      Vec3Clear(v);
      return true;
    }
    bool samePlane = false;
    for (int32_t i = 0; i < numPlanes; ++i) {
      if (Vec3Dot(r.normal, planes[i]) > SAME_PLANE_DOT) {
        Vec3Add(r.normal, v, v);
        samePlane = true;
        break;
      }
    }
    if (samePlane) continue;
    Vec3Copy(r.normal, planes[numPlanes++]);

    for (int32_t i = 0; i < numPlanes; ++i) {
      if (Vec3Dot(v, planes[i]) >= ENTERS_PLANE) continue;
      float clipped[3], endClipped[3];
      q.clipVelocity(v, planes[i], clipped);
      q.clipVelocity(endVelocity, planes[i], endClipped);
      for (int32_t j = 0; j < numPlanes; ++j) {
        if (j == i || Vec3Dot(clipped, planes[j]) >= ENTERS_PLANE) continue;
        q.clipVelocity(clipped, planes[j], clipped);
        q.clipVelocity(endClipped, planes[j], endClipped);
        if (Vec3Dot(clipped, planes[i]) >= 0.0f) continue;
        // Into both planes: along their crease only.
        float dir[3];
        Vec3Cross(planes[i], planes[j], dir);
        Vec3Normalize(dir);
        Vec3Scale(dir, Vec3Dot(dir, v), clipped);
        Vec3Scale(dir, Vec3Dot(dir, endVelocity), endClipped);
        for (int32_t k = 0; k < numPlanes; ++k) {
          if (k == i || k == j || Vec3Dot(clipped, planes[k]) >= ENTERS_PLANE) continue;
          Vec3Clear(v);  // a corner of three planes
          return true;
        }
      }
      Vec3Copy(clipped, v);
      Vec3Copy(endClipped, endVelocity);
      break;
    }
  }
  if (q.gravity) Vec3Copy(endVelocity, v);
  return bump != 0;
}

bool overlaps(const GameEntity& a, const GameEntity& b) {
  for (int i = 0; i < 3; ++i)
    if (std::fabs(a.absMidPoint[i] - b.absMidPoint[i]) > a.absHalfSize[i] + b.absHalfSize[i]) return false;
  return true;
}

}  // namespace

bool G_SlideMoveReport(GSlideMoveRequest* request) {
  request->firstTouched = static_cast<int16_t>(ENTITYNUM_NONE);
  return slideMove(*request);
}

bool G_SlideMove(GSlideMoveRequest* request) {
  const int16_t kept = request->firstTouched;
  const bool blocked = G_SlideMoveReport(request);
  request->firstTouched = kept;
  return blocked;
}

bool G_PushPlayer(GameEntity* player, const GameEntity* pusher, const float* translation, const float* rotation) {
  GameClient* client = player->client;
  if (!client) return false;
  // The player's place relative to the pusher, turned with it.
  float rel[3], turned[3], dest[3];
  Vec3Sub(client->ps.origin, pusher->currentOrigin, rel);
  Axis axis;
  AnglesToAxis(rotation, axis);
  // Axis rows are forward, left and up: the turned point in world terms.
  for (int i = 0; i < 3; ++i) turned[i] = rel[0] * axis[0][i] + rel[1] * axis[1][i] + rel[2] * axis[2][i];
  Vec3Add(pusher->currentOrigin, turned, dest);
  Vec3Add(dest, translation, dest);

  bounds box;
  BG_GetPlayerBounds(&client->ps, &box);
  TraceResult r;
  G_TraceCapsuleEx(&r, dest, dest, &box, player->number, player->clipmask ? player->clipmask : MASK_PLAYER_MOVE,
                   nullptr);
  if (r.startSolid || r.allSolid) return false;
  Vec3Copy(dest, client->ps.origin);
  Vec3Copy(dest, player->currentOrigin);
  client->ps.deltaAngles[1] += rotation[1];
  return true;
}

void G_SetTouchFunc(GTouchFunc touch) { g_touch = touch; }

namespace {
const HookRecordRegistration G_SET_TOUCH_FUNC_RECORD{
    "G_SetTouchFunc", [] { return hookRecord(&g_touch); },
    HOOK_POINTER(decltype(g_touch), touch, HOOK_USE_SEAM)};
}  // namespace

namespace {

// A touch runs the touched entity's handler row, as a contact does.
void runEntityTouch(GameEntity* self, GameEntity* other) {
  const EntityHandler* row = G_GetEntityHandler(self->handler);
  if (row->touch) row->touch(self, other, 1);
}

GTouchFunc touchFunc() { return g_touch ? g_touch : runEntityTouch; }

}  // namespace

void G_TouchTriggers(GameEntity* ent) {
  if (!ent->inUse) return;
  const GTouchFunc touch = touchFunc();
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* other = G_GetEntity(i);
    if (other == ent || !other->inUse || !(other->contents & CONTENTS_TRIGGER)) continue;
    if (overlaps(*ent, *other)) touch(other, ent);
    if (!ent->inUse) return;  // a trigger may free what touched it
  }
}

void G_TouchRecordedEntities(GameEntity* ent, int32_t count, const int32_t* entityNums) {
  const GTouchFunc touch = touchFunc();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t num = entityNums[i];
    if (num < 0 || static_cast<uint32_t>(num) >= ENTITYNUM_WORLD || num == ent->number) continue;
    if (std::find(entityNums, entityNums + i, num) != entityNums + i) continue;  // touched already
    GameEntity* other = G_GetEntity(static_cast<uint32_t>(num));
    if (!other->inUse) continue;
    touch(ent, other);
    if (!ent->inUse || !other->inUse) continue;
    touch(other, ent);
    if (!ent->inUse) return;
  }
}

void G_ApproachPoint(float* point, float* offset, float maxStep) {
  const float length = Vec3Length(offset);
  if (length <= maxStep) {
    Vec3Add(point, offset, point);
    Vec3Clear(offset);
    return;
  }
  float move[3];
  Vec3Scale(offset, maxStep / length, move);
  Vec3Add(point, move, point);
  Vec3Sub(offset, move, offset);
}

void G_ApproachAngles(float* angles, float* offset, float maxStep) {
  for (int i = 0; i < 3; ++i) {
    const float move = std::clamp(offset[i], -maxStep, maxStep);
    float a = std::fmod(angles[i] + move, 360.0f);
    if (a < 0.0f) a += 360.0f;
    if (a >= 360.0f) a = 0.0f;
    angles[i] = a;
    offset[i] -= move;
  }
}
