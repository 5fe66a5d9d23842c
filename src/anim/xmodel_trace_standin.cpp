// Stand-in of the DObj pose bounds physics asks for (all zero so far).
#include "anim/anim_public.h"

void DObjGetPoseBounds(const DObj*, float* outBounds) {
  for (int i = 0; i < 6; ++i) outBounds[i] = 0.0f;
}
