// Stand-in of the client game's side of physics: the clock and the
// skeleton origins are what a test sets.
#include <cstring>
#include <mutex>

#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"

namespace {

struct ClientPhysics {
  std::mutex lock;
  int32_t time;
  float skelOrigin[3];
  float boneMatrixOrigin[3];
};
ClientPhysics client;

}  // namespace

int32_t CG_GetTime() {
  std::lock_guard<std::mutex> hold(client.lock);
  return client.time;
}

void CG_GetSkelOrigin(float* out) {
  std::lock_guard<std::mutex> hold(client.lock);
  std::memcpy(out, client.skelOrigin, sizeof(client.skelOrigin));
}

void CG_GetBoneMatrixOrigin(float* out) {
  std::lock_guard<std::mutex> hold(client.lock);
  std::memcpy(out, client.boneMatrixOrigin, sizeof(client.boneMatrixOrigin));
}

void CG_StandInSetSkelOrigin(const float* origin) {
  std::lock_guard<std::mutex> hold(client.lock);
  std::memcpy(client.skelOrigin, origin, sizeof(client.skelOrigin));
}

void CG_StandInSetBoneMatrixOrigin(const float* origin) {
  std::lock_guard<std::mutex> hold(client.lock);
  std::memcpy(client.boneMatrixOrigin, origin, sizeof(client.boneMatrixOrigin));
}

void CG_StandInSetTime(int32_t time) {
  std::lock_guard<std::mutex> hold(client.lock);
  client.time = time;
}

void CG_StandInResetPhysics() {
  std::lock_guard<std::mutex> hold(client.lock);
  client.time = 0;
  std::memset(client.skelOrigin, 0, sizeof(client.skelOrigin));
  std::memset(client.boneMatrixOrigin, 0, sizeof(client.boneMatrixOrigin));
}
