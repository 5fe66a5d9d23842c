// Helicopter avoidance of sentients by reciprocal velocity obstacles: each
// sentient near the helicopter forbids a half-plane of horizontal
// velocities, the permitted ones form a convex polygon inside the square of
// the speed limit, and the helicopter takes the permitted velocity nearest
// to the one it wanted whose way one second ahead is clear.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_traces.h"
#include "vehicle/veh_heli.h"

namespace {

// An obstacle's radius from its box: the box's corner at the larger extent.
constexpr float OBSTACLE_RADIUS_SCALE = 1.4142135f;

// Both helpers read only x and y, so three-component origins and velocities can be passed and
// their height is ignored.
float dot2(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1]; }
float len2(const float* a) { return std::sqrt(dot2(a, a)); }

// A zero vector stays zero instead of dividing by zero; VEH_AvoidOrcaPlane tests for that result
// and puts in a direction of its own.
void unit2(const float* in, float* out) {
  const float l = len2(in);
  if (l > 0.0f) {
    out[0] = in[0] / l;
    out[1] = in[1] / l;
  } else {
    out[0] = out[1] = 0.0f;
  }
}

}  // namespace

// out must have room for MAX_SENTIENTS entries, where the loop stops. The box test is strict on
// all three axes, so a half size of zero on one of them admits no one.
int32_t VEH_AvoidGather(const AvoidanceQuery* q, AvoidObstacle* out) {
  int32_t n = 0;
  for (Sentient* s = Sentient_First(VEH_AVOID_TEAM_MASK); s && n < static_cast<int32_t>(MAX_SENTIENTS);
       s = Sentient_Next(s, VEH_AVOID_TEAM_MASK)) {
    if (s->ent == q->entity) continue;
    float origin[3];
    Sentient_GetOrigin(s, origin);
    bool inside = true;
    for (int i = 0; i < 3; ++i) inside = inside && std::fabs(origin[i] - q->origin[i]) < q->boxHalfSize[i];
    if (!inside) continue;
    AvoidObstacle& o = out[n++];
    o.entity = s->ent;
    float b[6];
    Sentient_GetBounds(s, b);
    // Horizontal sums of 15 and 10 give a radius of about 21.2.
    o.radius = OBSTACLE_RADIUS_SCALE * std::max(b[0] + b[3], b[1] + b[4]);
    o.position[0] = origin[0];
    o.position[1] = origin[1];
    o.position[2] = 0.0f;
    Sentient_GetVelocity(s, o.velocity);
    // Zero leaves the whole correction to the helicopter, since a sentient without orca avoidance
    // is not counted on to give way.
    o.reciprocality = s->useorcaavoidance ? s->reciprocality : 0.0f;
  }
  return n;
}

// Circles of radius 5 at (0, 0) and (6, 0) have a = 3 and h = 4 and meet at (3, 4) and (3, -4).
// out1 lies left of the way from c1 to c2; VEH_AvoidOrcaPlane relies on that order for the sign of
// its legs.
void VEH_AvoidCircleIntersect(const float* c1, float r1, const float* c2, float r2, float* out1, float* out2) {
  const float delta[2] = {c2[0] - c1[0], c2[1] - c1[1]};
  const float d = len2(delta);
  if (d == 0.0f) {
    out1[0] = out2[0] = c1[0];
    out1[1] = out2[1] = c1[1];
    return;
  }
  const float a = (r1 * r1 - r2 * r2 + d * d) / (2.0f * d);
  const float base[2] = {c1[0] + delta[0] * a / d, c1[1] + delta[1] * a / d};
  if (std::fabs(r1 - r2) > d) {
    out1[0] = out2[0] = base[0];
    out1[1] = out2[1] = base[1];
    return;
  }
  // Circles too far apart to meet make the square negative; the clamp then gives two equal points
  // rather than NaN.
  const float h = std::sqrt(std::max(r1 * r1 - a * a, 0.0f));
  const float off[2] = {-delta[1] * h / d, delta[0] * h / d};
  out1[0] = base[0] + off[0];
  out1[1] = base[1] + off[1];
  out2[0] = base[0] - off[0];
  out2[1] = base[1] - off[1];
}

// Relative velocities inside the cone from zero around the circle at p, beyond its near side,
// collide within the horizon. The shortest change u that brings r to the edge of that region is
// found, and the line is laid through the current velocity moved by the helicopter's share of u.
// Velocities with dot2(n, v) above o are permitted.
AvoidHalfPlane VEH_AvoidOrcaPlane(const AvoidanceQuery* q, const AvoidObstacle* ob) {
  const float horizon = q->horizon > 0.0f ? q->horizon : 1.0f;
  const float p[2] = {(ob->position[0] - q->origin[0]) / horizon, (ob->position[1] - q->origin[1]) / horizon};
  const float radius = (q->radius + ob->radius) / horizon;
  const float r[2] = {q->current[0] - ob->velocity[0], q->current[1] - ob->velocity[1]};
  AvoidHalfPlane plane{};
  const float pl = len2(p);
  // Past this test pl is above zero and above radius, so the divisions by pl hold and tangents
  // from zero exist.
  if (pl * pl <= radius * radius) {
    // Already overlapping: away from it through the zero velocity.
    if (pl > 0.0f) {
      plane.n[0] = -p[0] / pl;
      plane.n[1] = -p[1] / pl;
    } else {
      plane.n[0] = 1.0f;
    }
    plane.o = 0.0f;
    return plane;
  }
  float t[2][2];
  const float half[2] = {p[0] * 0.5f, p[1] * 0.5f};
  // The circle whose diameter runs from zero to p meets the obstacle's circle at the tangent
  // points. For p (5, 0) and radius 3 they are (3.2, -2.4) and (3.2, 2.4).
  VEH_AvoidCircleIntersect(p, radius, half, pl * 0.5f, t[0], t[1]);
  const int32_t legs = t[0][0] == t[1][0] && t[0][1] == t[1][1] ? 1 : 2;
  float bestN[2] = {1.0f, 0.0f};
  float bestU[2] = {0.0f, 0.0f};
  float bestLen = FLT_MAX;
  for (int32_t i = 0; i < legs; ++i) {
    const float s = i == 0 ? -1.0f : 1.0f;
    float th[2];
    unit2(t[i], th);
    // m points out of the cone: (-0.6, -0.8) for the tangent point (3.2, -2.4).
    const float m[2] = {-s * th[1], s * th[0]};
    float n[2], u[2];
    if (len2(t[i]) > dot2(th, r)) {
      // r projects onto the leg before the tangent point: the cut-off
      // circle is nearest.
      const float out[2] = {r[0] - p[0], r[1] - p[1]};
      unit2(out, n);
      if (n[0] == 0.0f && n[1] == 0.0f) {
        n[0] = -p[0] / pl;
        n[1] = -p[1] / pl;
      }
      u[0] = p[0] + n[0] * radius - r[0];
      u[1] = p[1] + n[1] * radius - r[1];
    } else {
      const float along = dot2(th, r);
      u[0] = th[0] * along - r[0];
      u[1] = th[1] * along - r[1];
      unit2(u, n);
      // On the leg itself the leg's normal stands in for the way off it.
      if (n[0] == 0.0f && n[1] == 0.0f) {
        n[0] = m[0];
        n[1] = m[1];
      }
      // r is already outside this leg, so u leads toward the cone and n is turned to keep pointing
      // out of it.
      if (dot2(m, r) > 0.0f) {
        n[0] = -n[0];
        n[1] = -n[1];
      }
    }
    const float ul = len2(u);
    // A tie keeps the first leg. With p (5, 0), radius 3 and r (10, 0) both changes have length 6,
    // and the first, (-3.6, -4.8), is taken.
    if (ul < bestLen) {
      bestLen = ul;
      std::memcpy(bestN, n, sizeof(n));
      std::memcpy(bestU, u, sizeof(u));
    }
  }
  // For that case with a still obstacle, reciprocality 0 puts the point at (6.4, -4.8) and o at 0;
  // reciprocality 0.5 puts it at (8.2, -2.4) and o at -3, which permits more.
  const float share = 1.0f - ob->reciprocality;
  const float point[2] = {q->current[0] + bestU[0] * share, q->current[1] + bestU[1] * share};
  unit2(bestN, plane.n);
  plane.o = dot2(plane.n, point);
  return plane;
}

bool VEH_AvoidSegmentPlane(const float* a, const float* b, const AvoidHalfPlane& plane, float* out) {
  const float da = dot2(plane.n, a) - plane.o;
  const float db = dot2(plane.n, b) - plane.o;
  if (da * db >= 0.0f) return false;
  // The signs differ here, so the divisor cannot be zero; da 3 and db -1 give t = 0.75.
  const float t = da / (da - db);
  out[0] = a[0] + (b[0] - a[0]) * t;
  out[1] = a[1] + (b[1] - a[1]) * t;
  return true;
}

// Each edge writes its crossing before its end, which keeps the winding. The plane n (-1, 0), o 0
// cuts a square of half side 10 to (0, 10), (-10, 10), (-10, -10), (0, -10). False means nothing
// is left.
bool VEH_AvoidClipPolygon(float (*polygon)[2], int32_t limit, int32_t* count, const AvoidHalfPlane& plane) {
  // Each edge adds at most two points, so the scratch never overflows;
  // only a result within the limit replaces the polygon.
  float next[2 * VEH_AVOID_MAX_VERTS][2];
  const int32_t n = *count;
  const int32_t cap = std::min(limit, VEH_AVOID_MAX_VERTS);
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float* a = polygon[i];
    const float* b = polygon[(i + 1) % n];
    float x[2];
    if (VEH_AvoidSegmentPlane(a, b, plane, x) && k < 2 * VEH_AVOID_MAX_VERTS) {
      next[k][0] = x[0];
      next[k][1] = x[1];
      ++k;
    }
    if (dot2(plane.n, b) > plane.o && k < 2 * VEH_AVOID_MAX_VERTS) {
      next[k][0] = b[0];
      next[k][1] = b[1];
      ++k;
    }
  }
  if (k > cap) return n > 0;  // too many vertices: this half-plane is skipped
  std::memcpy(polygon, next, sizeof(next[0]) * static_cast<size_t>(k));
  *count = k;
  return k > 0;
}

// Needs counterclockwise vertices; a point on an edge counts as inside. An empty polygon would
// return true, so VEH_AvoidSolve returns before this once clipping leaves nothing.
bool VEH_AvoidPointInPolygon(const float* point, const float (*polygon)[2], int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const float* a = polygon[i];
    const float* b = polygon[(i + 1) % count];
    const float cross = (b[0] - a[0]) * (point[1] - a[1]) - (b[1] - a[1]) * (point[0] - a[0]);
    if (cross < 0.0f) return false;
  }
  return true;
}

// Offers the ends, the point nearest to the preferred velocity and the crossings of the speed
// circle. The limit is checked because the square's corners lie outside that circle. out needs
// room for four points.
int32_t VEH_AvoidEdgeCandidates(const AvoidanceQuery* q, const float* a, const float* b, float (*out)[2]) {
  const float limit = q->speedLimit;
  if (a[0] == b[0] && a[1] == b[1]) {
    out[0][0] = out[0][1] = 0.0f;
    return 1;
  }
  int32_t k = 0;
  const auto add = [&](float x, float y) {
    out[k][0] = x;
    out[k][1] = y;
    ++k;
  };
  if (len2(a) <= limit) add(a[0], a[1]);
  if (len2(b) <= limit) add(b[0], b[1]);
  const float e[2] = {b[0] - a[0], b[1] - a[1]};
  const float ee = dot2(e, e);
  const float rel[2] = {q->preferred[0] - a[0], q->preferred[1] - a[1]};
  const float t = dot2(rel, e) / ee;
  if (t > 0.0f && t < 1.0f) {
    const float x[2] = {a[0] + e[0] * t, a[1] + e[1] * t};
    if (len2(x) <= limit) add(x[0], x[1]);
  }
  // With three points in, both ends are within the circle and the edge cannot leave it. For the
  // edge (0, 6) to (20, 6) and limit 10, tr is -0.4 or 0.4, and only the second is on the edge, at
  // (8, 6).
  if (k < 3) {
    // Where the edge crosses the speed circle.
    const float bq = 2.0f * dot2(a, e);
    const float cq = dot2(a, a) - limit * limit;
    const float disc = bq * bq - 4.0f * ee * cq;
    if (disc >= 0.0f) {
      const float root = std::sqrt(disc);
      for (float tr : {(-bq - root) / (2.0f * ee), (-bq + root) / (2.0f * ee)})
        if (tr >= 0.0f && tr <= 1.0f) add(a[0] + e[0] * tr, a[1] + e[1] * tr);
    }
  }
  return k;
}

// Traces to both sides of the helicopter's width one second ahead: v (100, 0, 0) and radius 50
// give ends at offsets (100, -50) and (100, 50).
bool VEH_AvoidTraceTest(const AvoidanceQuery* q, const float* v) {
  float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l == 0.0f) l = 1.0f;
  const float vh[3] = {v[0] / l, v[1] / l, v[2] / l};
  const float e[3] = {vh[1], -vh[0], 0.0f};
  const int32_t pass = q->entity ? q->entity->number : ENTITYNUM_NONE;
  for (float side : {1.0f, -1.0f}) {
    float end[3];
    for (int i = 0; i < 3; ++i) end[i] = q->origin[i] + v[i] + e[i] * q->radius * side;
    int32_t hit = 0;
    G_SightTrace(&hit, q->origin, end, pass, VEH_AVOID_TRACE_MASK);
    if (hit) return false;
  }
  return true;
}

void VEH_AvoidBestVelocity(const AvoidanceQuery* q, const float (*polygon)[2], int32_t count, float* velocity,
                           VehAvoidTraceFunc trace) {
  if (VEH_AvoidPointInPolygon(q->preferred, polygon, count)) {
    std::memcpy(velocity, q->preferred, 3 * sizeof(float));
    return;
  }
  float best[2] = {0.0f, 0.0f};
  float bestDist = FLT_MAX;
  for (int32_t i = 0; i < count; ++i) {
    float cands[5][2];
    const int32_t n = VEH_AvoidEdgeCandidates(q, polygon[i], polygon[(i + 1) % count], cands);
    for (int32_t j = 0; j < n; ++j) {
      const float d[2] = {cands[j][0] - q->preferred[0], cands[j][1] - q->preferred[1]};
      const float dd = dot2(d, d);
      // Tested before the trace, so traces are spent only on candidates at least as near as the
      // best so far.
      if (dd > bestDist) continue;
      const float v[3] = {cands[j][0], cands[j][1], 0.0f};
      if (trace && !trace(q, v)) continue;
      bestDist = dd;
      best[0] = cands[j][0];
      best[1] = cands[j][1];
    }
  }
  // If no candidate passed, best is still zero and only the wanted vertical speed remains.
  velocity[0] = best[0];
  velocity[1] = best[1];
  velocity[2] = q->preferred[2];
}

void VEH_AvoidSolve(const AvoidanceQuery* q, const AvoidObstacle* obstacles, int32_t count, float* velocity,
                    VehAvoidTraceFunc trace) {
  const float s = q->speedLimit;
  // Counterclockwise, as VEH_AvoidPointInPolygon needs.
  float polygon[VEH_AVOID_MAX_VERTS][2] = {{s, s}, {-s, s}, {-s, -s}, {s, -s}};
  int32_t vertices = 4;
  for (int32_t i = 0; i < count; ++i) {
    const AvoidHalfPlane plane = VEH_AvoidOrcaPlane(q, &obstacles[i]);
    // Such a line permits nothing inside the speed circle, so it is left out.
    if (plane.o >= s) continue;
    if (!VEH_AvoidClipPolygon(polygon, VEH_AVOID_MAX_VERTS, &vertices, plane)) {
      velocity[0] = velocity[1] = 0.0f;
      velocity[2] = q->preferred[2];
      return;
    }
  }
  VEH_AvoidBestVelocity(q, polygon, vertices, velocity, trace);
}

// velocity stays untouched when no one is near, so the caller must fill it first, as VEH_HeliFlyTo
// does.
void VEH_AvoidSentients(const AvoidanceQuery* q, float* velocity, VehAvoidTraceFunc trace) {
  AvoidObstacle obstacles[MAX_SENTIENTS];
  const int32_t n = VEH_AvoidGather(q, obstacles);
  if (n == 0) return;
  VEH_AvoidSolve(q, obstacles, n, velocity, trace);
}
