// The exposure convention shared by the device code and the backend:
// exposure values are base 2 with an offset of 2.84 and a key grey of 0.18;
// a calibration that is not above 0 counts as 0.001.
#pragma once

#include <cmath>

struct PhotometricConversions {
  static constexpr float EV_OFFSET = 2.84f;
  static constexpr float KEY_GREY = 0.18f;
  static constexpr float MIN_CALIBRATION = 0.001f;
  // The smallest half-float step, so that black has an exposure value.
  static constexpr float LUMINANCE_FLOOR = 6.1e-5f;

  static float Luminance(float ev) { return std::exp2(ev - EV_OFFSET); }
  static float Key(float ev) { return KEY_GREY * std::exp2(ev); }
  static float Scale(float ev, float calibration) {
    const float k = calibration > 0.0f ? calibration : MIN_CALIBRATION;
    return KEY_GREY / (Luminance(ev) * k);
  }
  static float Ev(float luminance) { return std::log2(luminance + LUMINANCE_FLOOR) + EV_OFFSET; }
};
