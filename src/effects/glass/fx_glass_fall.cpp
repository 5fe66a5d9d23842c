// What happens to a shard once it exists: it stays in its frame, hangs on
// a hinge and falls later, or falls at once (as a rigid body in the
// effects' physics world or on the cheap simple path the glass frame
// update moves itself); and the effects a shatter plays over the pane, at
// the impact marks on it and where it was hit.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_dvars.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_split.h"
#include "effects/marks/fx_marks.h"

namespace {

constexpr float HINGE_LIMIT = 0.7853982f;  // 45 degrees either way

// Null until a hook is installed. While one is set it replaces the FX_ calls in Glass_PlayEffect
// and Glass_PlayEffectAt instead of running beside them.
std::atomic<GlassEffectPlayFn> g_playHook{nullptr};
constexpr int16_t WORLD_ENTITY = 3998;

float dvarF(dvar* d, float fallback) { return d ? DvarFloat(d) : fallback; }
// vector[0] is the low end and vector[1] the high end. The order is not enforced here, so a caller
// that divides by the width has to check it.
void dvarRange(dvar* d, float lo, float hi, float* out) {
  out[0] = d ? d->current.vector[0] : lo;
  out[1] = d ? d->current.vector[1] : hi;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A null vector counts as zero, so an absent impulse and a zero one take the same branch.
bool isZero(const float* v) { return !v || (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f); }

// Checks the definition index but not the slot; callers pass a slot already known to be valid.
const GlassPieceDef* defOf(const GlassSystem* gs, uint32_t slot) {
  const uint32_t d = gs->states[slot].defIndex;
  return d < gs->defCount && gs->defs ? &gs->defs[d] : nullptr;
}

// The slot's outline block, or null when it does not lie in the pool.
// World position of a packed point of the slot.
void worldPoint(const GlassSystem* gs, uint32_t slot, const float (*axis)[3], int32_t x32, int32_t y32, float* out) {
  // Packed points are in 1/32 units on the pane's plane: x32 = 48 lies 1.5 units along axis[0]
  // from the piece origin.
  const float* o = gs->places[slot].origin;
  const float x = float(x32) / 32.0f, y = float(y32) / 32.0f;
  for (int k = 0; k < 3; ++k) out[k] = o[k] + axis[0][k] * x + axis[1][k] * y;
}

// The forward row is the direction; the other two come from the standard
// perpendicular construction.
bool axisFromDirection(const float* dir, float (*axis)[3]) {
  const float len = std::sqrt(dot3(dir, dir));
  // Written as a negated test so that a NaN length is refused as well as a zero one.
  if (!(len > 0.0f)) return false;
  for (int k = 0; k < 3; ++k) axis[0][k] = dir[k] / len;
  PerpendicularVector(axis[0], axis[1]);
  // Row 2 is row 0 cross row 1, which is unit length because those two are perpendicular unit
  // vectors.
  axis[2][0] = axis[0][1] * axis[1][2] - axis[0][2] * axis[1][1];
  axis[2][1] = axis[0][2] * axis[1][0] - axis[0][0] * axis[1][2];
  axis[2][2] = axis[0][0] * axis[1][1] - axis[0][1] * axis[1][0];
  return true;
}

// Prefers the client game's clock; the glass system's own time stands in when that hook is not
// set, and 0 when there is no system either.
int32_t clientTime() {
  if (const auto now = FX_GetClientGameHooks().currentTime) return now();
  const GlassSystem* gs = Glass_GetSystem();
  return gs ? int32_t(gs->time) : 0;
}

// Returns 0 when no body could be made, and callers then fall back to the simple path. It
// overwrites the slot's stored handle, so the slot must not own a body yet.
uint64_t createBody(GlassSystem* gs, uint32_t slot, const float* velocity) {
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  const GlassPieceDef* def = defOf(gs, slot);
  // Without a preset a body has no mass to fall with.
  if (!phys.objCreate || !def || !def->shardPhysPreset) return 0;
  const GlassPiecePlace& p = gs->places[slot];
  const uint64_t body = phys.objCreate(FX_PHYSICS_WORLD, p.origin, p.orientation, velocity, def->shardPhysPreset);
  if (body) {
    // The handle is stored first because Glass_SetPiecePhysicsShape finds the body through the
    // slot and returns early without one.
    gs->motions[slot].physicsObject = body;
    Glass_SetPiecePhysicsShape(slot, def, false);
  }
  return body;
}

void setAngular(uint64_t body, const float* w) {
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  if (body && phys.objSetAngularVelocity) phys.objSetAngularVelocity(FX_PHYSICS_WORLD, body, w);
}

}  // namespace

// Bigger shards move and spin more slowly: area 128 or less gives 1, 512 gives 0.5, 2048 or more
// gives 0.25.
float Glass_SizeScale(float area) { return std::sqrt(128.0f / std::clamp(area, 128.0f, 2048.0f)); }

// Physics reads the outline and the slot's definition from the system
// itself; def only says the slot has one.
void Glass_SetPiecePhysicsShape(uint32_t slot, const GlassPieceDef* def, bool restored) {
  GlassSystem* gs = Glass_GetSystem();
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  if (!def || !Glass_IsSlotLive(gs, slot) || !phys.objSetGlassShape || !gs->motions[slot].physicsObject) return;
  phys.objSetGlassShape(FX_PHYSICS_WORLD, gs->motions[slot].physicsObject, gs, slot, restored ? 1 : 0);
}

// Weighs the held edges against the piece's radius. False means the frame carries the piece and it
// stays; true means it will give way, with fallTime set to the moment. With the default ranges,
// radius 20 and one held edge 20 long: along the bottom the sum is 20 and the ratio 1, so it
// stays; on a vertical side the sum is 15, the ratio 1.78 and the delay 665 ms; along the top the
// sum is 10, the ratio 4 and the delay 200 ms.
bool Glass_SupportFallTime(GlassSplitContext* ctx, uint32_t slot, GlassPieceMotion* motion) {
  GlassSystem* gs = ctx->system;
  const GlassPieceState& s = gs->states[slot];
  const uint32_t* geo = Glass_PieceOutline(gs, slot);
  float axis[3][3];
  Glass_AxisFromOrientation(gs->places[slot].orientation, axis);
  const uint32_t n = s.outlineCount;
  // The outward side of an edge: shards' outlines run clockwise, so the
  // direction turned +90 degrees; a counter-clockwise outline turns the
  // other way.
  double area = 0.0;
  // Accumulates twice the signed area; only its sign is used, to tell the winding.
  for (uint32_t i = 0; geo && i < n; ++i) {
    const uint32_t a = geo[i], b = geo[(i + 1) % n];
    area += double(Glass_PointX(a)) * Glass_PointY(b) - double(Glass_PointX(b)) * Glass_PointY(a);
  }
  const float turn = area > 0.0 ? -1.0f : 1.0f;
  float sum = 0.0f;
  for (uint32_t i = 0; geo && i < n && i < 32; ++i) {
    // Edge i runs from vertex i to i + 1 and owns the mask's bit i counted from the top, so no
    // edge past the 32nd can be held.
    if (!(s.supportMask & (0x80000000u >> i))) continue;
    const uint32_t a = geo[i], b = geo[(i + 1) % n];
    const float dx = float(Glass_PointX(b) - Glass_PointX(a)) / 32.0f;
    const float dy = float(Glass_PointY(b) - Glass_PointY(a)) / 32.0f;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0.0f)) continue;
    const float nx = -dy / len * turn, ny = dx / len * turn;
    // World height of the edge's outward normal: 1 for a top edge, -1 for a bottom one. The weight
    // below goes from 0.5 to 1.0 accordingly, so a piece resting on its bottom edge is held twice
    // as well as one hanging from its top.
    const float up = axis[0][2] * nx + axis[1][2] * ny;
    sum += (0.75f - 0.25f * up * up * up) * len;
  }
  float ratioRange[2], delayRange[2];
  dvarRange(fxDvars.glass_fall_ratio, 1.5f, 3.0f, ratioRange);
  dvarRange(fxDvars.glass_fall_delay, 0.2f, 0.9f, delayRange);
  const float radius = gs->places[slot].radius;
  // With no held length the ratio becomes the largest float, which lands beyond the range and
  // gives the shortest delay.
  const float ratio = sum > 0.0f ? (radius / sum) * (radius / sum) : 3.4028235e38f;
  if (ratio <= ratioRange[0]) {
    motion->fallTime = GLASS_NOT_FALLING;
    return false;
  }
  float k = 1.0f;
  // The second test keeps an empty or reversed range from reaching the division; k then stays 1,
  // the shortest delay.
  if (ratio < ratioRange[1] && ratioRange[1] > ratioRange[0]) {
    k = (ratio - ratioRange[0]) / (ratioRange[1] - ratioRange[0]);
    // Eases out, so the delay shrinks quickly just past the lower ratio: halfway through the
    // range, k is already 0.75.
    k = k * (2.0f - k);
  }
  const float delay = delayRange[1] - (delayRange[1] - delayRange[0]) * k;
  // Seconds to whole milliseconds, rounded. The clamp keeps a negative delay from being converted
  // to unsigned.
  motion->fallTime = gs->time + uint32_t(std::max(0.0f, std::floor(delay * 1000.0f + 0.5f)));
  return true;
}

// Sorts a new shard into one of three outcomes: linked and left in its frame, freed, or handed to
// Glass_MakePieceFall. The FAR flag has to be settled first, since the later steps choose between
// a body and the simple path by it.
void Glass_DecideShardFall(GlassSplitContext* ctx, uint32_t slot, uint32_t parent) {
  GlassSystem* gs = ctx->system;
  GlassPieceState& s = gs->states[slot];
  if (ctx->hasViewOrigin) {
    const float* o = gs->places[slot].origin;
    const float d[3] = {o[0] - ctx->viewOrigin[0], o[1] - ctx->viewOrigin[1], o[2] - ctx->viewOrigin[2]};
    const float maxDist = dvarF(fxDvars.glass_physics_maxdist, 512.0f);
    if (dot3(d, d) > maxDist * maxDist) s.flags |= GLASS_PIECE_FAR;
  }
  if (s.supportMask) {
    // The fall time set here only lasts if the shard ends up on a hinge; Glass_StartFall writes
    // its own value over it.
    if (!Glass_SupportFallTime(ctx, slot, &gs->motions[slot])) {
      Glass_LinkPiece(slot);
      return;
    }
    // A parent with a body was already moving, so its edges hold nothing any more and the shard
    // falls at once instead of hanging.
    if (parent < gs->pieceLimit && gs->motions[parent].physicsObject) s.supportMask = 0;
  }
  // At glass time 0 a shard that would fall is removed outright; those that stay were linked
  // above.
  if (gs->time == 0) {
    Glass_FreePiece(slot);
    return;
  }
  // The parent's own state as the split began (the parent slot is freed
  // once it split).
  const uint16_t parentFlags = parent == ctx->slot ? ctx->state.flags : gs->states[parent].flags;
  // The flag makes Glass_StartFall skip its random chance, so loose shards of a falling pane get a
  // body too unless they are far.
  if ((parentFlags & GLASS_PIECE_FALLING) && s.supportMask == 0) s.flags |= GLASS_PIECE_FALLING;
  Glass_MakePieceFall(ctx, slot, parent);
}

// Works out the shard's starting velocity and spin, then either hangs it on a hinge or passes both
// to Glass_StartFall. The velocity adds up the parent's motion, a push along the impulse and a
// spread away from the impact point.
void Glass_MakePieceFall(GlassSplitContext* ctx, uint32_t slot, uint32_t parent) {
  GlassSystem* gs = ctx->system;
  GlassPieceState& s = gs->states[slot];
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  const float g = Glass_SizeScale(s.area);
  float base[3] = {0.0f, 0.0f, 0.0f};
  // Shards carry on with the parent's motion; a parent without a body adds nothing.
  if (parent < gs->pieceLimit && gs->motions[parent].physicsObject && phys.objGetLinearVelocity)
    phys.objGetLinearVelocity(FX_PHYSICS_WORLD, gs->motions[parent].physicsObject, base);
  float linRange[2], angRange[2];
  dvarRange(fxDvars.glass_linear_vel, 200.0f, 400.0f, linRange);
  dvarRange(fxDvars.glass_angular_vel, 5.0f, 35.0f, angRange);
  const float speed = ((linRange[1] - linRange[0]) * Glass_RandomDraw() + linRange[0]) * g;
  float linear[3], angular[3];
  for (int k = 0; k < 3; ++k) linear[k] = ctx->impulse[k] * speed + base[k];
  if (!isZero(ctx->impulse)) {
    // The spread grows with distance from the impact and reaches half the speed at firstRadius.
    // For area 512 the default speed is 100 to 200; at 150, a shard firstRadius away gains 75
    // outward. A zero firstRadius gives neither spread nor spin.
    const float k = ctx->firstRadius > 0.0f ? speed * 0.5f / ctx->firstRadius : 0.0f;
    float o[3];
    for (int c = 0; c < 3; ++c) {
      o[c] = (gs->places[slot].origin[c] - ctx->impactWorld[c]) * k;
      linear[c] += o[c];
    }
    const float len = std::sqrt(dot3(o, o));
    if (len > 0.0f)
      for (float& c : o) c /= len;
    const float* n = ctx->axis[2];
    // The spin axis is the pane normal crossed with the outward direction, so shards tumble about
    // a line in the pane, with the sign taken from the side.
    const float spin = ((angRange[1] - angRange[0]) * Glass_RandomDraw() + angRange[0]) * g * ctx->side;
    angular[0] = (n[1] * o[2] - n[2] * o[1]) * spin;
    angular[1] = (n[2] * o[0] - n[0] * o[2]) * spin;
    angular[2] = (n[0] * o[1] - n[1] * o[0]) * spin;
  } else {
    // Without an impulse there is no direction to spin from, so each axis gets a small random
    // turn.
    for (float& c : angular) c = (2.0f * Glass_RandomDraw() - 1.0f) * 1.5f * g;
  }
  // A shard still held by part of its frame hangs from it. One shattered
  // far from the viewer never gets a body.
  if (s.supportMask && !(s.flags & GLASS_PIECE_FAR)) {
    // If no body comes back, control drops through to Glass_StartFall, which clears the support
    // and lets the shard fall now.
    const uint64_t body = createBody(gs, slot, linear);
    if (body) {
      setAngular(body, angular);
      Glass_AttachHinge(gs, slot);
      return;
    }
  }
  Glass_StartFall(gs, slot, linear, angular);
}

// Makes a loose piece fall, either as a rigid body or on the simple path. Far pieces always take
// the simple path; others get a body when flagged FALLING or when the random draw is within
// glass_physics_chance. Exactly one of the two ends up driving the piece.
void Glass_StartFall(GlassSystem* gs, uint32_t slot, const float* linear, const float* angular) {
  if (!Glass_IsSlotLive(gs, slot)) return;
  GlassPieceState& s = gs->states[slot];
  GlassPieceMotion& m = gs->motions[slot];
  s.supportMask = 0;
  const float r = Glass_RandomDraw();
  if (!(s.flags & GLASS_PIECE_FAR) &&
      ((s.flags & GLASS_PIECE_FALLING) || dvarF(fxDvars.glass_physics_chance, 0.15f) >= r)) {
    const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
    // A new body receives the velocity as it is created; one left from hanging on a hinge has to
    // be given it.
    if (!m.physicsObject) {
      createBody(gs, slot, linear);
    } else if (phys.objSetLinearVelocity) {
      phys.objSetLinearVelocity(FX_PHYSICS_WORLD, m.physicsObject, linear);
    }
    // The joint has to go before the body can fall freely.
    Glass_DestroyPieceHinge(&m);
    if (m.physicsObject) {
      // The body does the falling from here, so the timer is switched off.
      m.fallTime = GLASS_NOT_FALLING;
      setAngular(m.physicsObject, angular);
      return;
    }
    // No body could be made: the piece falls on the simple path.
  }
  // On the simple path fallTime is the start of the fall, and the stored velocities take over from
  // any body, which is dropped here.
  m.fallTime = gs->time;
  Glass_DestroyPiecePhysics(&m);
  std::memcpy(m.linearVelocity, linear, sizeof(m.linearVelocity));
  std::memcpy(m.angularVelocity, angular, sizeof(m.angularVelocity));
  s.flags |= GLASS_PIECE_SIMPLE_FALL;
}

// Lets go of a piece that was hanging or held. Setting FALLING guarantees that Glass_StartFall
// tries for a body, unless the piece is far.
void Glass_ReleasePiece(GlassSystem* gs, uint32_t slot) {
  if (!Glass_IsSlotLive(gs, slot)) return;
  GlassPieceState& s = gs->states[slot];
  const GlassPieceMotion& m = gs->motions[slot];
  if (!(s.flags & GLASS_PIECE_FAR)) s.flags |= GLASS_PIECE_FALLING;
  float linear[3] = {0.0f, 0.0f, 0.0f}, angular[3];
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  if (m.physicsObject) {
    angular[0] = angular[1] = angular[2] = 0.0f;
    // The body's current motion is read before Glass_StartFall, which may destroy the body, so a
    // swinging piece carries on without a jump.
    if (phys.objGetLinearVelocity) phys.objGetLinearVelocity(FX_PHYSICS_WORLD, m.physicsObject, linear);
    if (phys.objGetAngularVelocity) phys.objGetAngularVelocity(FX_PHYSICS_WORLD, m.physicsObject, angular);
  } else {
    for (float& c : angular) c = (2.0f * Glass_RandomDraw() - 1.0f) * 1.5f;
  }
  Glass_StartFall(gs, slot, linear, angular);
}

// Hangs the piece's body from its held edges. It needs supportMask still set and the body already
// made, and it uses up the mask.
void Glass_AttachHinge(GlassSystem* gs, uint32_t slot) {
  if (!Glass_IsSlotLive(gs, slot)) return;
  GlassPieceState& s = gs->states[slot];
  GlassPieceMotion& m = gs->motions[slot];
  const uint32_t* geo = Glass_PieceOutline(gs, slot);
  float axis[3][3];
  Glass_AxisFromOrientation(gs->places[slot].orientation, axis);
  // The two lowest end vertices of the held edges; a vertex two held edges
  // share counts once, so the hinge runs between two distinct points.
  int32_t lowest = -1, second = -1;
  float pts[32][3];
  const uint32_t n = std::min<uint32_t>(s.outlineCount, 32);
  for (uint32_t i = 0; geo && i < n; ++i) worldPoint(gs, slot, axis, Glass_PointX(geo[i]), Glass_PointY(geo[i]), pts[i]);
  bool candidate[32] = {};
  // Marks both ends of each held edge; the last edge wraps round to vertex 0.
  for (uint32_t i = 0; geo && i < n; ++i)
    if (s.supportMask & (0x80000000u >> i)) candidate[i] = candidate[(i + 1) % n] = true;
  for (uint32_t i = 0; i < n; ++i) {
    if (!candidate[i]) continue;
    // Keeps the two smallest heights in one pass: for 5, 3, 4 the 3 pushes 5 into second place,
    // then 4 replaces it.
    if (lowest < 0 || pts[i][2] < pts[lowest][2]) {
      second = lowest;
      lowest = int32_t(i);
    } else if (second < 0 || pts[i][2] < pts[second][2]) {
      second = int32_t(i);
    }
  }
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  if (lowest >= 0 && second >= 0 && m.physicsObject && phys.hingeCreate) {
    const float* a = pts[lowest];
    const float* b = pts[second];
    float dir[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float len = std::sqrt(dot3(dir, dir));
    const float scale = len > 0.0f ? len : 1.0f;
    for (float& c : dir) c /= scale;
    const float* o = gs->places[slot].origin;
    const float rel[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
    const float along = dot3(rel, dir);
    // A hinge is made only if the piece origin projects between its two ends and the line rises
    // less than 30 degrees from horizontal (the sine is below 0.5).
    if (along >= 0.0f && along <= len && std::fabs(dir[2]) < 0.5f) {
      const float friction = dvarF(fxDvars.glass_hinge_friction, 50.0f);
      m.hingeJoint = phys.hingeCreate(FX_PHYSICS_WORLD, m.physicsObject, a, dir, friction, -HINGE_LIMIT, HINGE_LIMIT);
    }
  }
  // Cleared even when no hinge was made; the body then has no joint and simply falls.
  s.supportMask = 0;
}

// Plays a grid of large effects over a big pane or a single small one otherwise. The budget caps
// how many are played, with its fraction settled by a random draw.
void Glass_PlayShatterEffects(GlassSystem* gs, uint32_t slot, const float (*axis)[3], const float* impulse,
                              float budget) {
  if (!Glass_IsSlotLive(gs, slot)) return;
  const GlassPieceDef* def = defOf(gs, slot);
  if (!def) return;
  const GlassPieceState& s = gs->states[slot];
  float n[3] = {axis[2][0], axis[2][1], axis[2][2]};
  // Turns the normal to the side the impulse heads for, so the effects fly with the hit.
  if (impulse && dot3(n, impulse) < 0.0f)
    for (float& c : n) c = -c;
  float nudged[3];
  worldPoint(gs, slot, axis, 0, 1, nudged);
  if (s.area >= 2048.0f) {
    const uint32_t* geo = Glass_PieceOutline(gs, slot);
    if (!geo || s.outlineCount == 0) return;
    int32_t minX = Glass_PointX(geo[0]), maxX = minX, minY = Glass_PointY(geo[0]), maxY = minY;
    for (uint32_t i = 1; i < s.outlineCount; ++i) {
      minX = std::min(minX, Glass_PointX(geo[i]));
      maxX = std::max(maxX, Glass_PointX(geo[i]));
      minY = std::min(minY, Glass_PointY(geo[i]));
      maxY = std::max(maxY, Glass_PointY(geo[i]));
    }
    const int32_t w = maxX - minX, h = maxY - minY;
    // One cell per whole 64 units (2048 / 32) each way, at least one: a 192 by 128 pane gets 3 by
    // 2.
    int32_t cols = std::max(1, w / 2048), rows = std::max(1, h / 2048);
    if (float(cols) * float(rows) > budget) {
      const float whole = std::floor(budget);
      int32_t count = int32_t(whole);
      // A budget of 2.25 allows two effects, or three when the draw is below 0.25.
      if (budget - whole > Glass_RandomDraw()) ++count;
      // Needed for the loop below to end: the grid never shrinks under 1 by 1, so a count of 0
      // could not be met.
      if (count < 1) return;
      while (cols * rows > count) {
        // Both sides shrink together, so the result can fall below the count: 3 by 2 with a count
        // of 4 becomes 2 by 1.
        cols = std::max(1, cols - 1);
        rows = std::max(1, rows - 1);
      }
    }
    bool played = false;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < cols; ++c) {
        // Cell centres: a width of 6144 in three columns gives offsets 1024, 3072 and 5120.
        const int32_t x = minX + w * (2 * c + 1) / (2 * cols);
        const int32_t y = minY + h * (2 * r + 1) / (2 * rows);
        // The grid covers the bounding box, so on an irregular outline some centres miss the
        // glass.
        if (!Glass_PointInPiece(gs, slot, x, y)) continue;
        float at[3];
        worldPoint(gs, slot, axis, x, y, at);
        Glass_PlayEffect(def->largeShatterEffect, at, n);
        played = true;
      }
    }
    // When every centre missed, one effect at the origin still shows the break.
    if (!played) Glass_PlayEffect(def->largeShatterEffect, nudged, n);
    return;
  }
  // A budget of 0.5 or more always plays; at 0.2 it plays only when the draw is at most 0.4.
  if (budget < 0.5f && Glass_RandomDraw() * 0.5f > budget) return;
  Glass_PlayEffect(def->smallShatterEffect, nudged, n);
}

// Plays the impact effect again at each mark the slot owns, along the impulse or, without one, the
// pane normal. It has to run while the marks still carry this slot as owner.
void Glass_PlayMarkEffects(GlassSystem* gs, uint32_t slot, const float* impulse, const float (*axis)[3]) {
  if (!Glass_IsSlotLive(gs, slot)) return;
  const GlassPieceDef* def = defOf(gs, slot);
  FxMarksSystem* marks = FX_GetMarksSystem(0);
  if (!def || !def->impactEffect || !marks || !marks->marks) return;
  const float* dir = isZero(impulse) ? axis[2] : impulse;
  uint32_t visited = 0;
  // Walks the linked list of glass marks; the visit count ends the walk even if the links form a
  // loop.
  for (uint32_t i = marks->glassMarks; i != FX_MARK_NONE && i < FX_MARKS_LIMIT && visited < FX_MARKS_LIMIT;
       ++visited) {
    const FxMark& mark = marks->marks[i];
    if (mark.context.owner == slot) Glass_PlayEffectAt(def->impactEffect, mark.origin, dir);
    i = mark.nextMark;
  }
}

// Plays nothing for a null argument or a zero direction, as no axis can be built from it.
void Glass_PlayEffect(const FxEffectDef* effect, const float* origin, const float* dir) {
  float axis[3][3];
  if (!effect || !origin || !dir || !axisFromDirection(dir, axis)) return;
  // The pointer is loaded once into a local, so clearing the hook on another thread cannot null it
  // between test and call.
  if (const GlassEffectPlayFn hook = g_playHook.load(std::memory_order_acquire)) return hook(effect, origin, axis, false);
  FX_PlayOrientedEffect(0, effect, clientTime(), origin, axis);
}

// Same path as Glass_PlayEffect, but through the call that allows marks; the hook tells the two
// apart by its last argument.
void Glass_PlayEffectAt(const FxEffectDef* effect, const float* origin, const float* dir) {
  float axis[3][3];
  if (!effect || !origin || !dir || !axisFromDirection(dir, axis)) return;
  if (const GlassEffectPlayFn hook = g_playHook.load(std::memory_order_acquire)) return hook(effect, origin, axis, true);
  FX_PlayOrientedEffectWithMarks(0, effect, clientTime(), origin, axis, WORLD_ENTITY, false);
}

// The release store pairs with the acquire loads above, so what the installer wrote beforehand is
// visible to the hook. Storing null brings back direct playback.
void Glass_SetEffectPlayHook(GlassEffectPlayFn hook) { g_playHook.store(hook, std::memory_order_release); }
