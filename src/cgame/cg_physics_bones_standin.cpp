// Recording stand-in of what the physics of animated models asks of the
// client game: the render origin, whether the local client is active, and
// the player proxy update (recorded per world).
#include <cstring>
#include <mutex>
#include <vector>

#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"

namespace {

struct BoneAnswers {
  std::mutex lock;
  float renderOrigin[3];
  bool active;
  std::vector<int32_t> proxyWorlds;
};
BoneAnswers bones;

// Most proxy updates kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_PROXIES = 256;

}  // namespace

void CG_GetRenderOrigin(float* out) {
  std::lock_guard<std::mutex> hold(bones.lock);
  std::memcpy(out, bones.renderOrigin, sizeof(bones.renderOrigin));
}

bool CG_IsLocalClientActive() {
  std::lock_guard<std::mutex> hold(bones.lock);
  return bones.active;
}

void CG_UpdatePlayerPhysicsProxy(int32_t physWorld) {
  std::lock_guard<std::mutex> hold(bones.lock);
  if (bones.proxyWorlds.size() >= MAX_RECORDED_PROXIES) bones.proxyWorlds.erase(bones.proxyWorlds.begin());
  bones.proxyWorlds.push_back(physWorld);
}

void CG_StandInSetRenderOrigin(const float* origin) {
  std::lock_guard<std::mutex> hold(bones.lock);
  std::memcpy(bones.renderOrigin, origin, sizeof(bones.renderOrigin));
}

void CG_StandInSetLocalClientActive(bool active) {
  std::lock_guard<std::mutex> hold(bones.lock);
  bones.active = active;
}

std::vector<int32_t> CG_StandInPlayerProxyWorlds() {
  std::lock_guard<std::mutex> hold(bones.lock);
  return bones.proxyWorlds;
}

void CG_StandInResetPhysicsBones() {
  std::lock_guard<std::mutex> hold(bones.lock);
  std::memset(bones.renderOrigin, 0, sizeof(bones.renderOrigin));
  bones.active = false;
  bones.proxyWorlds.clear();
}
