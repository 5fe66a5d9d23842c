// Jitters, impulse waves and bullet impacts.
//
// A jitter recorded before a run of steps pushes every body that rests on
// the ground near it with a random upward force sized to toss it by a
// displacement between the jitter's min and max: the force comes from the
// speed sqrt(2 g v / s) that such a hop needs, growing as the contact lies
// closer to the edge of the jitter's reach (s being the distance left to
// it), scaled by the body's effective mass at the point and faded out for
// heavy bodies.
#include "physics/engine/phys_impulse.h"

#include <cmath>

#include "core/dvars/dvar.h"
#include "physics/engine/phys_local.h"
#include "physics/phys_game_hooks.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_contact_listener.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_world.h"
#include "physics/library/qv_world_query.h"

namespace {

// Turns jitters and impulse waves into forces on dynamic bodies, and a bullet into one immediate
// impulse. Phys_AddJitter and Phys_AddImpulseWave store records in the world's own fixed tables;
// Phys_ApplyJitter then reads the jitters for one contact report at a time, and
// Phys_ApplyImpulseWaves searches the box of each active wave. Applying a jitter does not remove
// it, so later reports meet the same records. The two apply functions index the world without
// checking that it is made, so their caller must know it is.
constexpr float BULLET_MIN_INERTIA = 1.1920929e-7f;
// The wave's cosine: an odd polynomial for sin(2 pi y) with y folded into
// [-1/4, 1/4] (6.283185 is one unit below the float nearest 2 pi).
constexpr float WAVE_INV_TWO_PI = 0.15915494f;
constexpr float WAVE_C1 = 6.283185f;
constexpr float WAVE_C3 = 41.341675f;
constexpr float WAVE_C5 = 81.602226f;
constexpr float WAVE_C7 = 76.574959f;
constexpr float WAVE_C9 = 39.710659f;

bool worldExists(PhysWorldId world) { return Phys_WorldIsMade(world); }

// The clock of a world's waves.
int32_t waveTime(PhysWorldId world) {
  // Client and server worlds keep separate clocks, so a wave must be started and aged through this
  // same choice. Without a time hook the clock reads 0.
  int32_t (*time)() = Phys_IsClientWorld(world) ? Phys_GetClientGameHooks()->time : Phys_GetServerGameHooks()->time;
  return time ? time() : 0;
}

const qvFilter QUERY_ALL = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};

float waveCosine(float phase) {
  const float x = -std::fabs(phase) * WAVE_INV_TWO_PI;
  const float n = std::nearbyint(x + 0.5f);  // ties to even
  // The distance to the nearest integer, 0 to 1/2, is shifted to -1/4 to 1/4. Phase 0 gives n = 0
  // and y = 1/4, a cosine of 1; phase pi gives x = -1/2, n = 0 and y = -1/4, a cosine of -1.
  const float y = std::fabs(n - x - 0.5f) - 0.25f;
  const float y2 = y * y, y3 = y2 * y, y5 = y3 * y2, y7 = y5 * y2, y9 = y7 * y2;
  return WAVE_C1 * y - WAVE_C3 * y3 + WAVE_C5 * y5 - WAVE_C7 * y7 + WAVE_C9 * y9;
}

float lane0(qvVec v) { return qvVec_X(v); }

}  // namespace

// ---- jitter ----------------------------------------------------------------------------

void Phys_AddJitter(PhysWorldId world, const float* origin, float innerRadius, float outerRadius, float minDisplacement,
                    float maxDisplacement) {
  if (!worldExists(world)) return;
  PhysWorld& w = g_phys.worlds[world];
  // With the table full the count stays at PHYS_MAX_JITTERS and the last slot is written over, so
  // the loops over jitterCount stay inside the array.
  PhysJitter* e = w.jitterCount < PHYS_MAX_JITTERS ? &w.jitters[w.jitterCount++] : &w.jitters[PHYS_MAX_JITTERS - 1];
  for (int i = 0; i < 3; ++i) e->origin[i] = origin[i];
  e->zero = 0.0f;
  e->innerRadius = innerRadius;
  e->outerRadius = outerRadius;
  e->minDisplacement = minDisplacement;
  e->maxDisplacement = maxDisplacement;

  const qvVec o = Phys_Vec3(origin), r = qvVec_Splat(outerRadius);
  qvQueryResult found;
  qvQueryResult_Init(&found);
  qvWorld_QueryBox(w.libWorld, &found, qvVec_Sub(o, r), qvVec_Add(o, r), QUERY_ALL);
  // The hits are fixtures, so a body with several can come up more than once. The search is a box
  // while Phys_ApplyJitter measures a sphere, so a body near a corner may be woken and still get
  // no push.
  for (int32_t i = 0; i < found.count; ++i) {
    const qvHandle body = qvFixture_GetBody(found.handles[i]);
    if (qvBody_GetType(body) == static_cast<uint32_t>(PHYS_BODY_DYNAMIC)) qvBody_SetAwake(body, 0);
  }
  qvQueryResult_Release(&found);
}

void Phys_ApplyJitter(PhysWorldId world, const qvContactReport& report) {
  PhysWorld& w = g_phys.worlds[world];
  if (w.jitterCount == 0 || qvVec_Z(report.normal) < PHYS_JITTER_MIN_NORMAL_Z) return;
  const qvHandle ground = Phys_ToLib(Phys_GetGroundBody(world));
  const qvHandle a = qvFixture_GetBody(report.fixtureA), b = qvFixture_GetBody(report.fixtureB);
  qvHandle jittered;
  if (qvBody_HandlesEqual(a, ground))
    jittered = b;
  else if (qvBody_HandlesEqual(b, ground))
    jittered = a;
  else
    return;

  const float maxMass = g_physDvars.jitterMaxMass->current.value;
  // The mass is capped at the limit so that the fade ends at 0 and never turns negative. At half
  // the limit the ratio is 0.5 and the fade 1 - 0.125 = 0.875; at or above the limit no force is
  // left.
  const float massRatio = std::fmin(qvBody_GetMass(jittered), maxMass) / maxMass;
  const float fade = 1.0f - massRatio * massRatio * massRatio;
  const float g = std::fabs(g_physDvars.gravity->current.value);
  const float minStep = static_cast<float>(Phys_GetMinStepMsec(world));
  const float inverseMass = qvBody_GetInverseMass(jittered);
  const qvMat33 inverseInertia = qvBody_GetInverseInertia(jittered);
  const qvVec orientation = qvBody_GetOrientation(jittered);
  const qvVec center = qvBody_GetWorldCenter(jittered);
  const qvVec up = qvVec_Set(0.0f, 0.0f, 1.0f);

  for (int32_t j = 0; j < w.jitterCount; ++j) {
    const PhysJitter& e = w.jitters[j];
    const qvVec origin = Phys_Vec3(e.origin);
    for (int32_t i = 0; i < report.pointCount && i < QV_MANIFOLD_POINTS; ++i) {
      const qvVec p = report.points[i].position;
      const float s = e.outerRadius - lane0(qvVec_Length3(qvVec_Sub(p, origin)));
      // Points at or beyond the outer radius are skipped before s is used as a divisor and under
      // the square root. The random number is drawn after this test, so only points within reach
      // advance the world's seed.
      if (s <= 0.0f) continue;
      const float r = Phys_RandomFloat(&w.randSeed);
      const float v = e.minDisplacement + (e.maxDisplacement - e.minDisplacement) * r;
      // Inverse effective mass along +z at the point.
      const qvVec arm = qvQuat_RotateInverse(orientation, qvVec_Cross(qvVec_Sub(p, center), up));
      // The arm is turned into the body's frame to match the inertia tensor. A point straight
      // below the mass centre has a zero arm, leaving k as the plain inverse mass; a point off to
      // the side raises k and so lowers the force.
      const float k = inverseMass + std::fabs(qvVec_Dot3f(arm, qvMat33_MulVec(inverseInertia, arm)));
      const float inverseS = lane0(qvVec_RcpNewtonExpanded(qvVec_Splat(s)));
      // Dividing by the step in seconds makes the force yield the wanted speed over one step of
      // minStep. With g 800, v 8 and s 100 that speed is sqrt(128), about 11.3; at s 25 it doubles
      // to about 22.6. Each contact point in reach adds its own force.
      const float force = (1.0f / k) * fade * 1000.0f / minStep * std::sqrt(2.0f * g * v * inverseS);
      qvBody_ApplyForce(jittered, qvVec_Set(0.0f, 0.0f, force), p, 0);
    }
  }
}

// ---- impulse waves ----------------------------------------------------------------------

void Phys_AddImpulseWave(PhysWorldId world, const float* origin, float radius, float amplitude, int32_t durationMsec) {
  if (!worldExists(world)) return;
  PhysWorld& w = g_phys.worlds[world];
  const int32_t now = waveTime(world);
  PhysImpulseWave* wave = nullptr;
  for (PhysImpulseWave& candidate : w.waves) {
    if (!candidate.active) {
      wave = &candidate;
      break;
    }
    // An expired wave's slot is taken over here, without waiting for Phys_ApplyImpulseWaves to
    // clear it. The test is strict in both places: a wave of 1000 ms started at 5000 still runs at
    // 6000 and ends at 6001.
    if (now - candidate.startTime > candidate.duration) {
      candidate.active = 0;
      wave = &candidate;
      break;
    }
  }
  if (!wave) return;  // sixteen waves running
  for (int i = 0; i < 3; ++i) wave->origin[i] = origin[i];
  wave->radius = radius;
  wave->invRadius = 1.0f / radius;
  wave->amplitude = amplitude;
  wave->startTime = now;
  wave->duration = durationMsec;
  wave->active = 1;
}

void Phys_ApplyImpulseWaves(PhysWorldId world) {
  PhysWorld& w = g_phys.worlds[world];
  const int32_t now = waveTime(world);
  const qvWorld* lib = qvWorld_Get(w.libWorld);
  const float omega = QV_TWO_PI;
  // Phase grows by a full turn per wavelength and falls by one per second, so crests travel
  // outward at 400 units a second.
  const float kappa = lane0(qvVec_RcpNewton(qvVec_Splat(PHYS_WAVE_LENGTH))) * QV_TWO_PI;
  for (PhysImpulseWave& wave : w.waves) {
    if (!wave.active) continue;
    const int32_t age = now - wave.startTime;
    if (age > wave.duration) {
      wave.active = 0;
      continue;
    }
    const float t = static_cast<float>(age) * 0.001f;
    const qvVec origin = Phys_Vec3(wave.origin), r = qvVec_Splat(wave.radius);
    qvQueryResult found;
    qvQueryResult_Init(&found);
    qvWorld_QueryBox(w.libWorld, &found, qvVec_Sub(origin, r), qvVec_Add(origin, r), QUERY_ALL);
    for (int32_t i = 0; i < found.count; ++i) {
      const qvHandle fixture = found.handles[i];
      const qvHandle body = qvFixture_GetBody(fixture);
      if (qvBody_GetType(body) != static_cast<uint32_t>(PHYS_BODY_DYNAMIC)) continue;
      const qvFixture* record = qvWorld_ResolveRecord<qvFixture>(lib, QV_POOL_FIXTURES, fixture);
      if (!record) continue;
      const qvAABB box = qvFixture_GetProxyBox(record, lib);
      const qvVec c = qvVec_Scale(qvVec_Add(box.lower, box.upper), 0.5f);
      const qvVec offset = qvVec_Sub(c, origin);
      const qvVec lengthSq = qvVec_Dot3(offset, offset);
      if (lane0(lengthSq) <= QV_TINY) continue;  // at the centre: no direction to push
      const float d = lane0(qvVec_Sqrt(lengthSq));
      const qvVec u = qvVec_Mul(offset, qvVec_RsqrtNewton(lengthSq));
      // At t = 0 a fixture 200 units out has phase pi and is pulled inward; half a second later
      // its phase is 0 and it is pushed outward. The whole box feels the wave from the start, with
      // no fading by distance.
      const float phase = d * kappa - omega * t;
      // The force is shared out by mass, because the loop runs per fixture: two fixtures of mass 3
      // and 1 on a body of mass 4 get 0.75 and 0.25 of it.
      const float strength = waveCosine(phase) * wave.amplitude * 1000.0f *
                             (qvFixture_GetMass(fixture) * qvBody_GetInverseMass(body));
      qvBody_ApplyForce(body, qvVec_Scale(u, strength), c, 0);
    }
    qvQueryResult_Release(&found);
  }
}

void Phys_ClearImpulseWaves() {
  for (PhysWorld& w : g_phys.worlds)
    for (PhysImpulseWave& wave : w.waves) wave.active = 0;
}

// ---- bullets ------------------------------------------------------------------------------

void Phys_ObjBulletImpact(PhysWorldId, PhysObjHandle h, const float* point, const float* direction, float speed,
                          float forceScale) {
  const qvHandle body = Phys_ToLib(h);
  const qvVec c = qvBody_GetWorldCenter(body);
  const qvVec biased = qvVec_Add(Phys_Vec3(direction), qvVec_Set(0.0f, 0.0f, g_physDvars.bulletUpBias->current.value));
  const float biasedLength = lane0(qvVec_Length3(biased));
  // A direction cancelled out by the bias has no length to normalise; the negated test also turns
  // away NaN.
  if (!(biasedLength > 0.0f)) return;
  const qvVec n = qvVec_Scale(biased, 1.0f / biasedLength);
  // The lever arm grows by the spin scale; -1 puts the hit at the centre.
  const qvVec p = Phys_Vec3(point);
  // With a scale of 0.5, a point 10 units from the centre is treated as 15 units away; 0 leaves it
  // where it was hit.
  const qvVec hit = qvVec_Add(p, qvVec_Scale(qvVec_Sub(p, c), g_physDvars.bulletSpinScale->current.value));
  float s = speed - qvVec_Dot3f(qvBody_GetLinearVelocity(body), n);

  const qvVec a = qvVec_Cross(qvVec_Sub(hit, c), n);
  float lever = lane0(qvVec_Length3(a));
  float inertia = 0.0f, spin = 0.0f;
  if (lever > PHYS_BULLET_MIN_LEVER) {
    const qvVec axis = qvVec_Scale(a, 1.0f / lever);
    const qvVec local = qvQuat_RotateInverse(qvBody_GetOrientation(body), axis);
    inertia = qvVec_Dot3f(local, qvMat33_MulVec(qvBody_GetInertia(body), local));
    spin = qvVec_Dot3f(qvBody_GetAngularVelocity(body), axis);
  } else {
    lever = 0.0f;
  }
  // The spin about the lever axis times the lever is the speed the hit point already has along n.
  // What remains is the closing speed, and a body moving away at least that fast gets no push.
  s -= spin * lever;
  if (s <= 0.0f) return;
  const float m = qvBody_GetMass(body);
  float denominator = m + 0.5f;
  if (inertia > BULLET_MIN_INERTIA) denominator += 0.5f * m * lever * lever / inertia;
  // For mass 9.5, scale 1, closing speed 1000 and no lever, the impulse is 9500 / 10 = 950, a
  // speed change of 100. A lever enlarges the denominator, so an off-centre hit gives a smaller
  // impulse.
  const float impulse = m * forceScale * s / denominator;
  qvBody_ApplyLinearImpulse(body, qvVec_Scale(n, impulse), hit, 0);
}
