// Whether a primary light reaches a point: the sphere of its radius, and for
// a cone light the cone widened by its extra angle.
#include <gtest/gtest.h>

#include <cmath>

#include "core/com_world.h"

namespace {

constexpr float DEG = 3.14159265f / 180.0f;

// A light at (0, 0, 100) of radius 200 shining down the z axis.
ComPrimaryLight light(uint8_t type, float halfAngleDeg, float wideningDeg) {
  ComPrimaryLight l{};
  l.type = type;
  l.direction[2] = 1.0f;  // from the lit region toward the light
  l.origin[2] = 100.0f;
  l.radius = 200.0f;
  l.coneCosine = std::cos(halfAngleDeg * DEG);
  l.wideningCosine = std::cos(wideningDeg * DEG);
  return l;
}

// The point at distance r from the light, at an angle (degrees) from the
// direction the light shines in, in the x-z plane.
struct Point {
  float v[3];
};
Point at(float r, float angleDeg) {
  return {{r * std::sin(angleDeg * DEG), 0.0f, 100.0f - r * std::cos(angleDeg * DEG)}};
}

struct Case {
  const char* what;
  ComPrimaryLight light;
  Point point;
  bool reached;
};

TEST(PrimaryLightReach, SpheresAndCones) {
  const Case cases[] = {
      {"omni inside", light(PRIMARY_LIGHT_OMNI, 10, 0), at(199.0f, 170), true},
      {"omni at the radius", light(PRIMARY_LIGHT_OMNI, 10, 0), {{0, 0, -100}}, false},
      {"omni outside", light(PRIMARY_LIGHT_OMNI, 10, 0), at(250.0f, 0), false},
      {"cone on its axis", light(0, 30, 0), at(50, 0), true},
      {"cone inside its angle", light(0, 30, 0), at(150, 25), true},
      {"cone outside its angle", light(0, 30, 0), at(150, 35), false},
      {"cone beside the light", light(0, 30, 0), at(50, 90), false},
      {"cone behind the light", light(0, 30, 0), at(50, 180), false},
      {"cone at the radius", light(0, 30, 0), {{0, 0, -100}}, false},
      {"widened cone inside", light(0, 20, 10), at(150, 28), true},
      {"widened cone outside", light(0, 20, 10), at(150, 32), false},
      {"widened to every direction", light(0, 100, 80), at(150, 180), true},
      {"widened past every direction", light(0, 120, 90), at(150, 170), true},
      // Wider than a half space: everything in front and beside is lit.
      {"past a half space, on the axis", light(0, 60, 40), at(150, 0), true},
      {"past a half space, beside", light(0, 60, 40), at(150, 90), true},
      {"past a half space, behind the edge", light(0, 60, 40), at(150, 170), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Com_PrimaryLightReachesPoint(&c.light, c.point.v), c.reached) << c.what;
}

TEST(PrimaryLightReach, WithoutTheDatabaseNoMapIsFound) {
  Com_SetWorldHooks({});
  EXPECT_EQ(Com_GetComMap("maps/anything"), nullptr);
}

}  // namespace
