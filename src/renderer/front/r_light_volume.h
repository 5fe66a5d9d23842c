// The shapes through which the front end decides what a dynamic light can
// touch: the six planes bounding a spot light's cone, the smallest sphere
// around the lit part of the cone, and the box and sphere tests against
// such a set of planes. Plain functions of their arguments: any thread.
#pragma once

#include <cstdint>

struct SceneLight;

// Six planes (normal x, y, z, distance d) in the order near, four sides,
// far. Every normal points out of the volume: X is outside a plane when
// normal . X + d > 0.
inline constexpr int32_t R_LIGHT_PLANE_COUNT = 6;
struct LightPlanes {
  float planes[R_LIGHT_PLANE_COUNT][4];
};
static_assert(sizeof(LightPlanes) == 96);

// Centre, radius and radius squared.
struct LightSphere {
  float centre[3];
  float radius;
  float radiusSq;
};
static_assert(sizeof(LightSphere) == 20);

// A box for the plane tests: centre, then half-extents.
struct LightBox {
  float centre[3];
  float halfSize[3];
};
static_assert(sizeof(LightBox) == 24);

// Two unit vectors perpendicular to the unit direction dir and to each
// other; the cross products start from the axis of dir's smallest
// component (x on a tie with y, then z only when strictly smaller).
void R_PerpendicularBasis(const float* dir, float* outU, float* outV);
// The cone of a spot light: near plane, four sides through the origin, far
// plane at nearDist + farLength along the emission direction (-dir).
void R_SpotLightPlanes(const SceneLight* light, LightPlanes* out);
// The smallest sphere around the cone between its near and far caps.
void R_SpotLightBoundingSphere(LightSphere* out, const SceneLight* light);
// An omni light's sphere: its origin and radius.
void R_OmniLightSphere(LightSphere* out, const SceneLight* light);
// 0 when the box lies wholly outside one of the planes (a box whose
// nearest corner lies on a plane counts as outside), else 1.
int32_t R_BoxInsidePlanes(const LightPlanes* planes, const LightBox* box);
// 0 when the sphere lies wholly outside one of the planes (a sphere just
// touching a plane from outside passes), else 1.
int32_t R_SphereInsidePlanes(const LightPlanes* planes, const float* centre, float radius);
// True when the box lies outside the sphere: the gap from the centre to the
// box on each axis, squared and summed, exceeds radius squared.
bool R_BoxOutsideSphere(const LightBox* box, const float* centre, float radiusSq);
