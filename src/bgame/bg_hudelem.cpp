/*
 * Blends a hud element's colour between its two stored colours, one byte channel at a time, and
 * leaves the output untouched when either pointer is null.
 */
#include "bgame/bg_hudelem.h"

void BG_LerpHudColors(const HudElem* elem, int32_t time, uint8_t* out) {
  if (!elem || !out) return;
  // Subtracted in 64 bits, so two distant times cannot overflow.
  const int64_t elapsed = int64_t(time) - elem->fadeStartTime;
  if (elem->fadeTime <= 0 || elapsed >= elem->fadeTime) {
    for (int i = 0; i < 4; ++i) out[i] = elem->color[i];
    return;
  }
  if (elapsed <= 0) {
    for (int i = 0; i < 4; ++i) out[i] = elem->fromColor[i];
    return;
  }
  const float f = float(elapsed) / float(elem->fadeTime);
  for (int i = 0; i < 4; ++i) {
    const float v = float(elem->fromColor[i]) + (float(elem->color[i]) - float(elem->fromColor[i])) * f;
    // Between two bytes: always within 0..255.
    out[i] = uint8_t(v);
  }
}
