// Light volumes: the perpendicular basis, a spot light's six planes against
// points known to be inside and outside its cone, the bounding sphere's two
// cases against a brute-force check that it holds both caps' rims, and the
// box and sphere tests at their touching edges.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/math/math_vector.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_light_volume.h"

namespace {


// A spot light at o shining along the emission direction e (unit).
SceneLight spot(const float* o, const float* e, float halfAngleDeg, float nearDist, float radius) {
  SceneLight l{};
  l.type = R_LIGHT_SPOT;
  for (int i = 0; i < 3; ++i) {
    l.origin[i] = o[i];
    l.dir[i] = -e[i];
  }
  l.cosOuter = std::cos(halfAngleDeg * 3.14159265f / 180.0f);
  l.nearDist = nearDist;
  l.farLength = radius - nearDist;
  l.radius = radius;
  return l;
}

bool pointInside(const LightPlanes& p, const float* x) {
  for (const float* plane : p.planes)
    if (Vec3Dot(plane, x) + plane[3] > 1e-3f) return false;
  return true;
}

TEST(LightVolume, PerpendicularBasisPicksTheSmallestAxisAndIsOrthonormal) {
  struct Case {
    float dir[3];
    float v[3];  // D x e_k
  };
  // Straight down (0, 0, 1): the x axis (a tie with y keeps x), v = D x e_x.
  const Case cases[] = {
      {{0, 0, 1}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, 1}},   // |x| > |y| keeps y; |y| is not above |z|: y
      {{0, 1, 0}, {0, 0, -1}},  // x is smallest
  };
  for (const Case& c : cases) {
    float u[3], v[3];
    R_PerpendicularBasis(c.dir, u, v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.v[i], 1e-6f) << i;
    EXPECT_NEAR(Vec3Dot(u, u), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec3Dot(u, v), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec3Dot(u, c.dir), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec3Dot(v, c.dir), 0.0f, 1e-5f);
  }
  // Straight down gives u = (1, 0, 0).
  float u[3], v[3];
  const float down[3] = {0, 0, 1};
  R_PerpendicularBasis(down, u, v);
  EXPECT_NEAR(u[0], 1.0f, 1e-6f);
}

TEST(LightVolume, SpotPlanesHoldTheConeBetweenNearAndFar) {
  std::mt19937 rng(132);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 50; ++trial) {
    float e[3] = {unit(rng), unit(rng), unit(rng)};
    const float len = std::sqrt(Vec3Dot(e, e));
    if (len < 0.1f) continue;
    for (float& x : e) x /= len;
    const float o[3] = {unit(rng) * 100, unit(rng) * 100, unit(rng) * 100};
    const float half = 10.0f + 60.0f * std::fabs(unit(rng));
    const SceneLight l = spot(o, e, half, 8.0f, 200.0f);
    LightPlanes p;
    R_SpotLightPlanes(&l, &p);
    float u[3], v[3];
    R_PerpendicularBasis(l.dir, u, v);
    const float t = std::tan(half * 3.14159265f / 180.0f);
    // Points on the axis between the caps, and just inside the cone's
    // square cross-section (the four side planes bound a square pyramid
    // around the round cone) are inside; past the caps or far off to the
    // side they are outside.
    for (float along : {10.0f, 100.0f, 199.0f}) {
      const float side = along * t * 0.99f;
      float onAxis[3], offAxis[3], farOff[3];
      for (int i = 0; i < 3; ++i) {
        onAxis[i] = o[i] + e[i] * along;
        offAxis[i] = onAxis[i] + u[i] * side;
        farOff[i] = onAxis[i] + v[i] * (along * t * 1.6f + 1.0f);
      }
      EXPECT_TRUE(pointInside(p, onAxis)) << trial << " " << along;
      EXPECT_TRUE(pointInside(p, offAxis)) << trial << " " << along;
      EXPECT_FALSE(pointInside(p, farOff)) << trial << " " << along;
    }
    float beforeNear[3], pastFar[3];
    for (int i = 0; i < 3; ++i) {
      beforeNear[i] = o[i] + e[i] * 4.0f;
      pastFar[i] = o[i] + e[i] * 205.0f;
    }
    EXPECT_FALSE(pointInside(p, beforeNear)) << "between the light and its near plane";
    EXPECT_FALSE(pointInside(p, pastFar));
  }
}

TEST(LightVolume, BoundingSphereHoldsBothCapsInItsTwoCases) {
  const float o[3] = {0, 0, 0};
  const float e[3] = {0, 0, -1};
  struct Case {
    float halfAngle, nearDist, radius;
    bool farCap;  // the sphere is the far cap's
  };
  const Case cases[] = {
      {89.0f, 2.0f, 20.0f, true},     // wide and short: the far cap's sphere
      {10.0f, 10.0f, 1000.0f, false},  // narrow and long: through both rims
      {30.0f, 0.0f, 100.0f, false},
  };
  for (const Case& c : cases) {
    const SceneLight l = spot(o, e, c.halfAngle, c.nearDist, c.radius);
    LightSphere s;
    R_SpotLightBoundingSphere(&s, &l);
    EXPECT_FLOAT_EQ(s.radiusSq, s.radius * s.radius);
    const float t = std::tan(c.halfAngle * 3.14159265f / 180.0f);
    const float rn = c.nearDist * t, rf = c.radius * t;
    if (c.farCap) {
      EXPECT_NEAR(s.centre[2], -c.radius, 1e-3f);
      EXPECT_NEAR(s.radius, rf, 1e-2f);
    } else {
      // Both rims lie on the sphere.
      const float dn = std::sqrt(rn * rn + (s.centre[2] + c.nearDist) * (s.centre[2] + c.nearDist));
      const float df = std::sqrt(rf * rf + (s.centre[2] + c.radius) * (s.centre[2] + c.radius));
      EXPECT_NEAR(dn, s.radius, s.radius * 1e-4f) << c.halfAngle;
      EXPECT_NEAR(df, s.radius, s.radius * 1e-4f) << c.halfAngle;
      EXPECT_LT(s.radius, c.radius) << "smaller than the light's whole sphere";
    }
    EXPECT_NEAR(s.centre[0], 0.0f, 1e-4f);
    EXPECT_NEAR(s.centre[1], 0.0f, 1e-4f);
  }
}

TEST(LightVolume, BoxAndSphereTestsAtTheTouchingEdges) {
  // One plane x + d: outside when x > 10 (the rest far away).
  LightPlanes p{};
  p.planes[0][0] = 1.0f;
  p.planes[0][3] = -10.0f;
  for (int k = 1; k < R_LIGHT_PLANE_COUNT; ++k) {
    p.planes[k][2] = 1.0f;
    p.planes[k][3] = -1e6f;
  }
  struct BoxCase {
    float cx, hx;
    int32_t inside;
  };
  const BoxCase boxes[] = {
      {12.0f, 2.0f, 0},    // nearest corner exactly on the plane: culled
      {12.0f, 2.01f, 1},   // reaches past it
      {0.0f, 1.0f, 1},
      {20.0f, 5.0f, 0},
  };
  for (const BoxCase& c : boxes) {
    const LightBox b{{c.cx, 0, 0}, {c.hx, 3, 3}};
    EXPECT_EQ(R_BoxInsidePlanes(&p, &b), c.inside) << c.cx << " " << c.hx;
  }
  struct SphereCase {
    float cx, r;
    int32_t inside;
  };
  const SphereCase spheres[] = {
      {12.0f, 2.0f, 1},  // exactly tangent from outside passes
      {12.0f, 1.99f, 0},
      {5.0f, 0.0f, 1},
  };
  for (const SphereCase& c : spheres) {
    const float centre[3] = {c.cx, 0, 0};
    EXPECT_EQ(R_SphereInsidePlanes(&p, centre, c.r), c.inside) << c.cx << " " << c.r;
  }
}

TEST(LightVolume, OmniSphereAgainstBoxesUsesTheGapPerAxis) {
  const float o[3] = {0, 0, 0};
  struct Case {
    LightBox box;
    bool outside;
  };
  const Case cases[] = {
      {{{15, 0, 0}, {5, 5, 5}}, false},   // touches at x = 10
      {{{15.1f, 0, 0}, {5, 5, 5}}, true},
      {{{17, 17, 0}, {10, 10, 1}}, false},  // corner gap (7, 7): 98 <= 100
      {{{18, 18, 0}, {10, 10, 1}}, true},   // corner gap (8, 8): 128 > 100
      {{{0, 0, 0}, {100, 100, 100}}, false},  // the light inside the box
  };
  for (const Case& c : cases) EXPECT_EQ(R_BoxOutsideSphere(&c.box, o, 100.0f), c.outside) << c.box.centre[0];
}

}  // namespace
