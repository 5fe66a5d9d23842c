// Stand-in of what the physics of animated models asks of the client game:
// whether the local client is active.
#include <mutex>

#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"

namespace {

struct BoneAnswers {
  std::mutex lock;
  bool active;
};
BoneAnswers bones;

}  // namespace

bool CG_IsLocalClientActive() {
  std::lock_guard<std::mutex> hold(bones.lock);
  return bones.active;
}

void CG_StandInSetLocalClientActive(bool active) {
  std::lock_guard<std::mutex> hold(bones.lock);
  bones.active = active;
}

void CG_StandInResetPhysicsBones() {
  std::lock_guard<std::mutex> hold(bones.lock);
  bones.active = false;
}
