// Stand-in of the client game's side of physics: glass pieces stand until
// a test breaks them, and the clock and the skeleton origins are what a
// test sets.
#include <cstring>
#include <map>
#include <mutex>

#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"

namespace {

struct ClientPhysics {
  std::mutex lock;
  std::map<uint16_t, uint8_t> partStates;
  int32_t time;
  float skelOrigin[3];
  float boneMatrixOrigin[3];
};
ClientPhysics client;

}  // namespace

bool CG_IsPhysicsPartPresent(uint16_t pieceIndex) {
  std::lock_guard<std::mutex> hold(client.lock);
  const auto it = client.partStates.find(pieceIndex);
  return it == client.partStates.end() || it->second < 2;
}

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

void CG_StandInSetPhysicsPartState(uint16_t pieceIndex, uint8_t state) {
  std::lock_guard<std::mutex> hold(client.lock);
  client.partStates[pieceIndex] = state;
}

void CG_StandInSetTime(int32_t time) {
  std::lock_guard<std::mutex> hold(client.lock);
  client.time = time;
}

void CG_StandInResetPhysics() {
  std::lock_guard<std::mutex> hold(client.lock);
  client.partStates.clear();
  client.time = 0;
  std::memset(client.skelOrigin, 0, sizeof(client.skelOrigin));
  std::memset(client.boneMatrixOrigin, 0, sizeof(client.boneMatrixOrigin));
}
