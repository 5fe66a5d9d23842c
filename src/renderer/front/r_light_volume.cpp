// Spot-light cones and omni-light spheres as planes and spheres, and the
// containment tests the light lists run against them.
#include "renderer/front/r_light_volume.h"

#include <cmath>

#include "core/math/math_vector.h"
#include "renderer/front/r_dlights.h"

namespace {



// A zero-length vector is left as it is, which avoids a division by zero.
void normalize3(float* v) {
  const float len = std::sqrt(Vec3Dot(v, v));
  if (len <= 0.0f) return;
  const float inv = 1.0f / len;
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
}

// The distance is chosen so that normal . point + d is 0; it is a true distance only while the
// normal has unit length.
void setPlane(float* plane, const float* normal, const float* point) {
  plane[0] = normal[0];
  plane[1] = normal[1];
  plane[2] = normal[2];
  plane[3] = -Vec3Dot(normal, point);
}

// The outer cone's sine from its cosine (a cosine past 1 is a zero cone).
float coneSine(float c) {
  const float s2 = 1.0f - c * c;
  return s2 > 0.0f ? std::sqrt(s2) : 0.0f;
}

}  // namespace

void R_PerpendicularBasis(const float* dir, float* outU, float* outV) {
  // The smallest component gives the axis furthest from parallel to dir, so the cross product
  // below cannot shrink to zero for a unit dir. For (0, 0, -1) the axis stays x.
  int32_t axis = 0;
  if (std::fabs(dir[0]) > std::fabs(dir[1])) axis = 1;
  if (std::fabs(dir[axis]) > std::fabs(dir[2])) axis = 2;
  float e[3] = {0.0f, 0.0f, 0.0f};
  e[axis] = 1.0f;
  float v[3];
  Vec3Cross(dir, e, v);
  normalize3(v);
  float u[3];
  Vec3Cross(v, dir, u);
  normalize3(u);
  // Written last, from locals, so an output may share storage with dir.
  for (int32_t i = 0; i < 3; ++i) {
    outU[i] = u[i];
    outV[i] = v[i];
  }
}

void R_SpotLightPlanes(const SceneLight* light, LightPlanes* out) {
  const float* o = light->origin;
  const float* d = light->dir;
  const float e[3] = {-d[0], -d[1], -d[2]};
  const float c = light->cosOuter;
  const float s = coneSine(c);
  float u[3], v[3];
  R_PerpendicularBasis(d, u, v);

  const float nearPoint[3] = {o[0] + e[0] * light->nearDist, o[1] + e[1] * light->nearDist,
                              o[2] + e[2] * light->nearDist};
  setPlane(out->planes[0], d, nearPoint);

  const float* axes[2] = {u, v};
  for (int32_t side = 0; side < 4; ++side) {
    const float* a = axes[side & 1];
    const float sign = side < 2 ? 1.0f : -1.0f;
    // Tilts the axis outward by the cone's angle, so the plane holds the origin and touches the
    // cone along one line. With c 0.8 and s 0.6, the rim point 10 along and 7.5 aside gives 7.5 *
    // 0.8 - 10 * 0.6 = 0. The four sides form a square pyramid around the cone, so its corners
    // reach past the round cone.
    const float n[3] = {sign * a[0] * c + d[0] * s, sign * a[1] * c + d[1] * s, sign * a[2] * c + d[2] * s};
    setPlane(out->planes[1 + side], n, o);
  }

  const float farDist = light->nearDist + light->farLength;
  const float farPoint[3] = {o[0] + e[0] * farDist, o[1] + e[1] * farDist, o[2] + e[2] * farDist};
  setPlane(out->planes[5], e, farPoint);
}

void R_SpotLightBoundingSphere(LightSphere* out, const SceneLight* light) {
  const float* o = light->origin;
  const float e[3] = {-light->dir[0], -light->dir[1], -light->dir[2]};
  const float c = light->cosOuter;
  const float s = coneSine(c);
  const float t = c != 0.0f ? s / c : 0.0f;
  const float n = light->nearDist;
  const float l = light->farLength;
  const float pn[3] = {o[0] + e[0] * n, o[1] + e[1] * n, o[2] + e[2] * n};
  const float rn = n * t;
  const float rf = (n + l) * t;
  // The point along the axis equally far from both caps' rims; a cone
  // without length has only its far cap.
  const float h = l != 0.0f ? ((rf * rf - rn * rn) / l + l) * 0.5f : l;
  // h is measured from the near cap. Near 10, length 30 and t 0.5 give rims 5 and 20, h 21.25 and
  // radius about 21.8.
  if (l > h) {
    for (int32_t i = 0; i < 3; ++i) out->centre[i] = pn[i] + e[i] * h;
    out->radius = std::sqrt(h * h + rn * rn);
  } else {
    // In a wide cone the balance point falls at or past the far cap, whose rim alone then sets the
    // sphere: with t 1 above, h is 40 against a length of 30, so the radius is 40.
    for (int32_t i = 0; i < 3; ++i) out->centre[i] = pn[i] + e[i] * l;
    out->radius = rf;
  }
  out->radiusSq = out->radius * out->radius;
}

void R_OmniLightSphere(LightSphere* out, const SceneLight* light) {
  for (int32_t i = 0; i < 3; ++i) out->centre[i] = light->origin[i];
  out->radius = light->radius;
  out->radiusSq = light->radius * light->radius;
}

int32_t R_BoxInsidePlanes(const LightPlanes* planes, const LightBox* box) {
  for (const float* p : planes->planes) {
    // The box's half-extent along the normal; subtracting it tests the corner deepest inside the
    // plane.
    const float reach = std::fabs(p[0]) * box->halfSize[0] + std::fabs(p[1]) * box->halfSize[1] +
                        std::fabs(p[2]) * box->halfSize[2];
    if (Vec3Dot(p, box->centre) - reach + p[3] >= 0.0f) return 0;
  }
  // Not an exact overlap: a box beyond an edge of the volume, yet outside no single plane, also
  // gets 1.
  return 1;
}

// The radius is compared unscaled, so the plane normals must have unit length.
int32_t R_SphereInsidePlanes(const LightPlanes* planes, const float* centre, float radius) {
  for (const float* p : planes->planes)
    if (Vec3Dot(p, centre) + p[3] - radius > 0.0f) return 0;
  return 1;
}

bool R_BoxOutsideSphere(const LightBox* box, const float* centre, float radiusSq) {
  float sum = 0.0f;
  for (int32_t i = 0; i < 3; ++i) {
    const float gap = std::fabs(box->centre[i] - centre[i]) - box->halfSize[i];
    // An axis on which the centre lies within the box's extent adds nothing, so a centre inside
    // the box sums to 0.
    if (gap > 0.0f) sum += gap * gap;
  }
  return sum > radiusSq;
}
