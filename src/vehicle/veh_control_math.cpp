// Rate-limited steps and stick shaping of the vehicle controls.
#include "vehicle/veh_control_math.h"

#include <algorithm>
#include <cmath>

float Vehicle_StepToward(float current, float target, float rate, float dt) {
  const float step = rate * dt;
  if (target > current) {
    const float r = current + step;
    return r > target ? target : r;
  }
  const float r = current - step;
  return target > r ? target : r;
}

void Stick_CircleToSquare(float strength, float* a, float* b) {
  if (*a == 0.0f && *b == 0.0f) return;
  const float theta = std::atan2(*b, *a);
  // Never below 1/sqrt(2), so the division is safe.
  const float m = std::max(std::fabs(std::cos(theta)), std::fabs(std::sin(theta)));
  const float scale = strength / m + (1.0f - strength);
  *a *= scale;
  *b *= scale;
}
