// The pyramid scene both world-step benchmarks build: rows of boxes, each
// row one box shorter and shifted half a box, and the stepping settings both
// engines share.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int32_t PYRAMID_BASE = 20;  // 210 boxes
inline constexpr float PYRAMID_STEP = 1.0f / 60.0f;
inline constexpr int32_t PYRAMID_VELOCITY_ITERATIONS = 8;  // the engine's setting
inline constexpr int32_t PYRAMID_POSITION_ITERATIONS = 2;
// A second run of each benchmark with more velocity iterations shows what
// the stack needs to hold.
inline constexpr int32_t PYRAMID_MORE_ITERATIONS = 20;
inline constexpr float PYRAMID_FRICTION = 0.5f;  // each surface; pairs combine to 0.5
inline constexpr float PYRAMID_GRAVITY = 9.80665f;  // m/s^2
// The sleep rule of the library, for Bullet's bodies: metres per second,
// radians per second, seconds.
inline constexpr float PYRAMID_SLEEP_SPEED = 0.05f;
inline constexpr float PYRAMID_SLEEP_TURN = 0.08726646f;
inline constexpr float PYRAMID_TIME_TO_SLEEP = 0.5f;
// Steps before throughput is measured (the pyramid takes its load), the
// longest wait for sleep (20 s) and the span over which drift is measured.
inline constexpr int32_t PYRAMID_WARM_UP_STEPS = 60;
inline constexpr int32_t PYRAMID_SETTLE_STEPS = 1200;
inline constexpr int32_t PYRAMID_DRIFT_STEPS = 600;

struct PyramidBox {
  float x;      // in box widths (with the gap) from the middle
  int32_t row;  // 0 on the ground
};

inline std::vector<PyramidBox> PyramidLayout(int32_t base) {
  std::vector<PyramidBox> boxes;
  for (int32_t row = 0; row < base; ++row)
    for (int32_t i = 0; i < base - row; ++i)
      boxes.push_back({static_cast<float>(i) - 0.5f * static_cast<float>(base - 1 - row), row});
  return boxes;
}
