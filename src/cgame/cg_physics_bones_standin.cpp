// Stand-in of what the physics of animated models asks of the client game:
// the render origin and whether the local client is active.
#include <cstring>
#include <mutex>

#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"

namespace {

struct BoneAnswers {
  std::mutex lock;
  float renderOrigin[3];
  bool active;
};
BoneAnswers bones;

}  // namespace

void CG_GetRenderOrigin(float* out) {
  std::lock_guard<std::mutex> hold(bones.lock);
  std::memcpy(out, bones.renderOrigin, sizeof(bones.renderOrigin));
}

bool CG_IsLocalClientActive() {
  std::lock_guard<std::mutex> hold(bones.lock);
  return bones.active;
}

void CG_StandInSetRenderOrigin(const float* origin) {
  std::lock_guard<std::mutex> hold(bones.lock);
  std::memcpy(bones.renderOrigin, origin, sizeof(bones.renderOrigin));
}

void CG_StandInSetLocalClientActive(bool active) {
  std::lock_guard<std::mutex> hold(bones.lock);
  bones.active = active;
}

void CG_StandInResetPhysicsBones() {
  std::lock_guard<std::mutex> hold(bones.lock);
  std::memset(bones.renderOrigin, 0, sizeof(bones.renderOrigin));
  bones.active = false;
}
