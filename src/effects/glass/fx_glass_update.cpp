// The loose glass pieces each frame: pieces with a body follow it and end
// when it comes to rest; pieces on the simple path fly a ballistic curve,
// look for ground with a trace now and then, and end when they land or
// their time is up. Bullets crossing broken glass split the nearest pieces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_dvars.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_system.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_draw.h"
#include "effects/glass/fx_glass_split.h"
#include "renderer/front/r_workers.h"

namespace {

constexpr uint32_t GROUND_CONTENTS = 42000529;
// Counted from fallTime, inclusive. Within this time a trace wholly in solid is ignored, and any
// other hit ends the piece without an effect unless one is forced.
constexpr int64_t EARLY_LANDING_MS = 200;

// A null dvar pointer gives the fallback, so callers need no check of their own.
float dvarF(dvar* d, float fallback) { return d ? DvarFloat(d) : fallback; }
int32_t dvarI(dvar* d, int32_t fallback) { return d ? DvarInt(d) : fallback; }
float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Where a simply falling piece is at time t, from its place at prevTime.
void pathPosition(const GlassSystem* gs, uint32_t slot, int64_t t, float* out) {
  // linearVelocity is the velocity at fallTime and is not changed by the flight, so gravity is
  // worked out afresh from fallTime on each call. t may lie before prevTime; dt is then negative
  // and the curve is run backwards.
  const GlassPieceMotion& m = gs->motions[slot];
  const float* o = gs->places[slot].origin;
  const float dt = float(t - int64_t(gs->prevTime)) / 1000.0f;
  const float g = dvarF(fxDvars.glass_fall_gravity, 800.0f);
  // Under constant gravity the velocity at the middle of a span is its average, so one step gives
  // the curve exactly, up to whole milliseconds. With prevTime and fallTime 1000, t 1100 and
  // gravity 800, mid is 1050, the speed lost is 40 and the drop is 4 units.
  const int64_t mid = (int64_t(gs->prevTime) + t) / 2;
  out[0] = o[0] + m.linearVelocity[0] * dt;
  out[1] = o[1] + m.linearVelocity[1] * dt;
  out[2] = o[2] + (m.linearVelocity[2] - g * float(mid - int64_t(m.fallTime)) / 1000.0f) * dt;
}

// The last ground-check tick at or before t.
int64_t lastTick(int64_t t, int64_t phase, int64_t interval) {
  // The remainder takes the sign of t - phase, so a negative one is lifted into 0..interval-1.
  // With t 10, phase 34 and interval 100 it goes from -24 to 76, and the tick is -66.
  int64_t r = (t - phase) % interval;
  if (r < 0) r += interval;
  return t - r;
}

void quatMultiply(const float* a, const float* b, float* out) {
  // All four parts are computed before any is stored, so out may be the same array as a or b;
  // simpleFallStep passes the orientation as both b and out.
  const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

void physicsUpdate(GlassSystem* gs, uint32_t slot) {
  GlassPieceState& s = gs->states[slot];
  GlassPieceMotion& m = gs->motions[slot];
  GlassPiecePlace& p = gs->places[slot];
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  s.flags |= GLASS_PIECE_FALLING;
  // The body's state is written straight into the piece's place, so the relinking below works from
  // the new position.
  if (phys.objGetInterpolatedState) phys.objGetInterpolatedState(FX_PHYSICS_WORLD, m.physicsObject, p.origin, p.orientation);
  const bool asleep = phys.objIsAsleep && phys.objIsAsleep(FX_PHYSICS_WORLD, m.physicsObject);
  if (asleep) {
    s.flags |= GLASS_PIECE_SETTLED;
    // The joint goes before the body it is attached to.
    Glass_DestroyPieceHinge(&m);
    Glass_DestroyPiecePhysics(&m);
    // A body can come to rest on a piece that has no fall time. Such a piece is linked where it
    // lies and kept; one with a fall time is released.
    if (m.fallTime == GLASS_NOT_FALLING) {
      Glass_LinkPiece(slot);
      return;
    }
    Glass_ReleasePiece(gs, slot);
  } else if (m.hingeJoint && gs->time >= m.fallTime) {
    Glass_DestroyPieceHinge(&m);
    Glass_ReleasePiece(gs, slot);
  }
  // Asked again because the branches above may have released the piece; a slot that is no longer
  // live must not be linked.
  if (Glass_IsSlotLive(gs, slot)) Glass_LinkMovingPiece(slot);
}

void simpleFallStep(GlassSystem* gs, uint32_t slot) {
  GlassPieceState& s = gs->states[slot];
  GlassPieceMotion& m = gs->motions[slot];
  GlassPiecePlace& p = gs->places[slot];
  const int64_t time = gs->time, prevTime = gs->prevTime, fall = m.fallTime;
  const float dt = float(time - prevTime) / 1000.0f;
  float origin[3];
  pathPosition(gs, slot, time, origin);
  // At least 1, since the interval is used as a divisor.
  const int64_t interval = std::max(dvarI(fxDvars.glass_trace_interval, 100), 1);
  // Each slot gets its own offset, so the traces of many pieces spread over several frames. At
  // interval 100, slot 2 has phase 34 and slot 6 has phase 2.
  const int64_t phase = (int64_t(slot) * 17) % interval;
  const int64_t a = lastTick(std::max(prevTime, fall), phase, interval);
  const int64_t b = lastTick(time, phase, interval);
  // Trace only in a frame that passes a tick. Each trace reaches half an interval beyond its tick
  // and the next starts there, leaving no gap. For slot 0, interval 100 and a fall at 1030, the
  // frame passing 1100 traces 1030 to 1150, and the one passing 1200 traces 1150 to 1250.
  if (b > a) {
    float start[3], end[3];
    pathPosition(gs, slot, a > fall ? a + interval / 2 : fall, start);
    pathPosition(gs, slot, b + interval / 2, end);
    FxElemTraceResult tr{};
    // Without a trace hook this stays 1, meaning no ground, and the piece flies until its duration
    // runs out.
    tr.fraction = 1.0f;
    const FxClientGameHooks& hooks = FX_GetClientGameHooks();
    if (hooks.elemTrace) {
      const float zero[3] = {0.0f, 0.0f, 0.0f};
      hooks.elemTrace(0, start, end, zero, zero, GROUND_CONTENTS, &tr);
    }
    const bool early = time - fall <= EARLY_LANDING_MS;
    if (tr.fraction < 1.0f && !(tr.allSolid && early)) {
      const bool forced = (s.flags & GLASS_PIECE_FORCE_LANDING_FX) != 0;
      if ((tr.allSolid || early) && !forced) {
        Glass_FreePiece(slot);
        return;
      }
      // The sum is shared by all pieces, so effects come at a steady rate instead of by chance: at
      // 0.25 every fourth counted landing plays one. A forced effect skips the threshold but still
      // adds its share.
      gs->fxChanceAccum += dvarF(fxDvars.glass_fx_chance, 0.25f);
      if (gs->fxChanceAccum < 1.0f && !forced) {
        Glass_FreePiece(slot);
        return;
      }
      gs->fxChanceAccum -= std::floor(gs->fxChanceAccum);
      float at[3], normal[3] = {tr.normal[0], tr.normal[1], tr.normal[2]};
      for (int k = 0; k < 3; ++k) at[k] = start[k] + (end[k] - start[k]) * tr.fraction;
      // A trace may leave no normal; the effect then points straight up.
      if (normal[0] == 0.0f && normal[1] == 0.0f && normal[2] == 0.0f) normal[2] = 1.0f;
      if (s.defIndex < gs->defCount) Glass_PlayEffect(gs->defs[s.defIndex].landingEffect, at, normal);
      Glass_FreePiece(slot);
      return;
    }
  }
  std::memcpy(p.origin, origin, sizeof(origin));
  const float* w = m.angularVelocity;
  const float speed = std::sqrt(dot3(w, w));
  // With no spin the divisor is 1 and the sine 0, so q is the identity rather than a division by
  // zero.
  const float div = speed > 0.0f ? speed : 1.0f;
  const float half = speed * dt * 0.5f;
  const float sn = std::sin(half);
  const float q[4] = {w[0] / div * sn, w[1] / div * sn, w[2] / div * sn, std::cos(half)};
  // The spin is multiplied on the left, which turns the piece about world axes, not its own.
  quatMultiply(q, p.orientation, p.orientation);
  Glass_LinkMovingPiece(slot);
}

void updatePiece(GlassSystem* gs, void*, uint32_t slot) {
  const GlassPieceMotion& m = gs->motions[slot];
  if (m.physicsObject) {
    physicsUpdate(gs, slot);
    return;
  }
  const int64_t time = gs->time;
  // The fall has not begun yet, so the piece stays as it is.
  if (int64_t(m.fallTime) >= time) return;
  const int64_t duration = dvarI(fxDvars.glass_simple_duration, 5000);
  // Signed 64-bit arithmetic keeps this right early on: at time 3000 with duration 5000 the limit
  // is -2000, where unsigned values would wrap.
  if (int64_t(m.fallTime) < time - duration) {
    Glass_FreePiece(slot);
    return;
  }
  simpleFallStep(gs, slot);
}

struct Hit {
  // Packed plane coordinates in 1/32 unit; the bits are those of signed 16-bit values.
  uint16_t s, t;
  int32_t slot;
  float dist;
  float axis[9];
};
static_assert(sizeof(Hit) == 48);

// What one bullet test keeps: the segment and the nearest hits (a fifth
// record is room for sorting in a new one).
struct GlassHitQuery {
  float start[3];
  float dir[3];
  float length;
  uint32_t hitCount;
  Hit hits[5];
};
static_assert(sizeof(GlassHitQuery) == 272);

}  // namespace

void Glass_ForEachPiece(GlassSystem* gs, GlassPieceCallback callback, void* arg) {
  if (!gs || !gs->inUse || !callback) return;
  for (uint32_t w = 0; w < gs->pieceWordCount; ++w) {
    // The word is copied, so a callback may free its own slot during the walk. The highest bit is
    // the lowest slot: 0x40000000 in word 1 is slot 33.
    uint32_t bits = gs->inUse[w];
    while (bits) {
      const uint32_t b = uint32_t(__builtin_clz(bits));
      bits &= ~(0x80000000u >> b);
      const uint32_t slot = w * 32 + b;
      if (slot < gs->pieceLimit) callback(gs, arg, slot);
    }
  }
}

void Glass_FrameUpdate(int32_t localClientNum) {
  GlassSystem* gs = Glass_GetSystem();
  if (localClientNum != 0 || !gs || !gs->active || gs->initPieceCount == 0) return;
  const FxSystem* fx = FX_GetSystem(0);
  // Both times are set before the walk, because the pieces move over the span between them.
  // Without an effects system they become equal and the span is zero.
  gs->prevTime = gs->time;
  gs->time = fx ? uint32_t(std::max(fx->msecNow, 0)) : gs->time;
  Glass_ForEachPiece(gs, updatePiece, nullptr);
  // The geometry of the pieces that ended goes back to the pool.
  Glass_CompactGeometry();
}

void Glass_BulletHit(GlassSystem* gs, const float* start, const float* end, float impulse) {
  if (!gs || gs != Glass_GetSystem() || !gs->active || gs->initPieceCount == 0 || !start || !end) return;
  if (fxDvars.glass_break && !DvarBool(fxDvars.glass_break)) return;
  GlassHitQuery q{};
  std::memcpy(q.start, start, sizeof(q.start));
  for (int k = 0; k < 3; ++k) q.dir[k] = end[k] - start[k];
  q.length = std::sqrt(dot3(q.dir, q.dir));
  // Written as a negation so that a NaN length is refused as well.
  if (!(q.length > 0.0f)) return;
  for (float& c : q.dir) c /= q.length;
  struct Walk {
    GlassHitQuery* q;
  } walk{&q};
  Glass_ForEachPiece(
      gs,
      [](GlassSystem* gs, void* arg, uint32_t slot) {
        GlassHitQuery& q = *static_cast<Walk*>(arg)->q;
        const GlassPiecePlace& p = gs->places[slot];
        const float rel[3] = {p.origin[0] - q.start[0], p.origin[1] - q.start[1], p.origin[2] - q.start[2]};
        // Clamping gives the point of the segment nearest the piece's origin, for a cheap bounding
        // sphere test before the exact ones.
        const float along = std::clamp(dot3(rel, q.dir), 0.0f, q.length);
        const float off[3] = {rel[0] - q.dir[0] * along, rel[1] - q.dir[1] * along, rel[2] - q.dir[2] * along};
        if (dot3(off, off) > p.radius * p.radius) return;
        // Until four hits are held this is the next free record, afterwards the fifth, spare one.
        // A test that fails further down may leave it half written, as hitCount does not cover it.
        Hit& h = q.hits[std::min<uint32_t>(q.hitCount, 4)];
        float(*axis)[3] = reinterpret_cast<float(*)[3]>(h.axis);
        Glass_AxisFromOrientation(p.orientation, axis);
        const float dn = dot3(axis[2], q.dir);
        // The path runs almost along the pane, and dividing by dn would give a useless distance.
        if (std::fabs(dn) < 0.001f) return;
        const float d = dot3(axis[2], rel) / dn;
        if (!(d > 0.0f && d < q.length)) return;
        float at[3];
        for (int k = 0; k < 3; ++k) at[k] = q.start[k] + q.dir[k] * d - p.origin[k];
        // Rounds to the nearest 1/32 unit: 1.52 becomes 48.64, then 49. The limit is checked while
        // still in float, before the casts to integers.
        const float sx = std::floor(dot3(at, axis[0]) * 32.0f + 0.5f);
        const float sy = std::floor(dot3(at, axis[1]) * 32.0f + 0.5f);
        if (std::fabs(sx) > float(GLASS_PACKED_LIMIT) || std::fabs(sy) > float(GLASS_PACKED_LIMIT)) return;
        if (!Glass_PointInPiece(gs, slot, int32_t(sx), int32_t(sy))) return;
        h.s = uint16_t(int16_t(sx));
        h.t = uint16_t(int16_t(sy));
        h.slot = int32_t(slot);
        h.dist = d;
        if (q.hitCount < 4) {
          ++q.hitCount;
          return;
        }
        // Sorting all five moves the farthest into the spare record, where the next hit overwrites
        // it. At equal distance the piece found first stays.
        std::stable_sort(q.hits, q.hits + 5, [](const Hit& a, const Hit& b) { return a.dist < b.dist; });
      },
      &walk);
  // Splitting waits until the walk is over, so pieces made by it are not tested against the same
  // bullet.
  for (uint32_t i = 0; i < q.hitCount; ++i) {
    const Hit& h = q.hits[i];
    const uint32_t slot = uint32_t(h.slot);
    // An earlier split in this loop may have changed the slot, so it is checked again. Pieces not
    // yet broken are passed over.
    if (!Glass_IsSlotLive(gs, slot) || !(gs->states[slot].flags & GLASS_PIECE_BROKEN)) continue;
    float point[3], push[3];
    for (int k = 0; k < 3; ++k) {
      point[k] = q.start[k] + q.dir[k] * h.dist;
      push[k] = q.dir[k] * impulse;
    }
    Glass_ShatterPieceAt(gs, slot, point, push, q.start);
  }
  Glass_CompactGeometry();
}

void Glass_RegisterWorkerCmds() {
  // The glass queue's record is one value, the local client.
  R_SetWorkerCmdHandler(WRKCMD_GLASS, [](const void* value) {
    // The pointer is never followed; its bits are the client number, so client 0 arrives as null.
    Glass_FrameUpdate(int32_t(reinterpret_cast<uintptr_t>(value)));
  });
  Glass_RegisterDrawCmds();
}
