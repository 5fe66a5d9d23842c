// The origin the client's skeletons are placed against: the skeleton
// offset of the published view. A skeleton translation plus the offset is
// a world position; a world position written into a bone matrix loses it.
// Physics (ragdolls, the physics parts of models) asks for it from its own
// threads: the offset is written only while the client game starts.
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"

namespace {

void publishedSkeletonOffset(float* out) {
  const ClientGameState* cgs = CG_GetClientGameState(0);
  for (int i = 0; i < 3; ++i) out[i] = cgs ? cgs->refdef.skeletonOffset[i] : 0.0f;
}

}  // namespace

void CG_GetSkelOrigin(float* out) { publishedSkeletonOffset(out); }

void CG_GetBoneMatrixOrigin(float* out) { publishedSkeletonOffset(out); }

void CG_GetRenderOrigin(float* out) { publishedSkeletonOffset(out); }
