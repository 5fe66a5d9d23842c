// Recording stand-in of the client game's side of physics: impact sounds
// are recorded, glass pieces stand until a test breaks them, and the clock
// and the skeleton origins are what a test sets.
#include <cstring>
#include <map>
#include <mutex>

#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"
#include "core/calllog.h"

namespace {

struct ClientPhysics {
  std::mutex lock;
  std::vector<ImpactSoundRecord> sounds;
  std::map<uint16_t, uint8_t> partStates;
  int32_t time;
  float skelOrigin[3];
  float boneMatrixOrigin[3];
};
ClientPhysics client;

// Most sounds kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_SOUNDS = 256;

}  // namespace

void CG_PlayPhysicsImpactSound(const float* position, int32_t surfaceType, float impulse, uint8_t material) {
  CallLog_Recordf("CG_PlayPhysicsImpactSound %d %u", surfaceType, material);
  std::lock_guard<std::mutex> hold(client.lock);
  if (client.sounds.size() >= MAX_RECORDED_SOUNDS) client.sounds.erase(client.sounds.begin());
  ImpactSoundRecord r;
  std::memcpy(r.position, position, sizeof(r.position));
  r.surfaceType = surfaceType;
  r.impulse = impulse;
  r.material = material;
  client.sounds.push_back(r);
}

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

std::vector<ImpactSoundRecord> CG_StandInImpactSounds() {
  std::lock_guard<std::mutex> hold(client.lock);
  return client.sounds;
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
  client.sounds.clear();
  client.partStates.clear();
  client.time = 0;
  std::memset(client.skelOrigin, 0, sizeof(client.skelOrigin));
  std::memset(client.boneMatrixOrigin, 0, sizeof(client.boneMatrixOrigin));
}
