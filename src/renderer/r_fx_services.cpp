// The renderer services effects use that need no renderer state.
#include "renderer/r_fx_services.h"

#include <algorithm>

float R_StepVisibility(float current, float target, int32_t fadeInMsec, int32_t fadeOutMsec, float frameMsec) {
  if (target > current) {
    if (fadeInMsec <= 0) return target;
    return std::min(target, current + frameMsec / static_cast<float>(fadeInMsec));
  }
  if (target < current) {
    if (fadeOutMsec <= 0) return target;
    return std::max(target, current - frameMsec / static_cast<float>(fadeOutMsec));
  }
  return current;
}
