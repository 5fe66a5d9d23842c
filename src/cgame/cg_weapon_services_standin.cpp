// Recording stand-in of the client game's looping and
// entity-stop sounds and frame clock that the weapon presentations use.
#include <cstring>
#include <mutex>
#include <vector>

#include "bgame/bg_helpers.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_start_standin.h"
#include "cgame/cg_standin.h"
#include "core/error.h"
#include "sound/snd_standin.h"

namespace {

// The lock covers the sound list, which is appended to, copied and cleared under it.
struct WeaponServices {
  std::mutex lock;
  std::vector<ClientSoundRecord> sounds;
  int32_t frameTime = 50;
  int32_t localPlayer = 0;
};
WeaponServices services;

// Most sounds kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_SOUNDS = 256;

// The list is a sliding window: at 256 records the oldest goes before the new one is added, so the
// order stays oldest first.
void keep(const ClientSoundRecord& r) {
  std::lock_guard<std::mutex> hold(services.lock);
  if (services.sounds.size() >= MAX_RECORDED_SOUNDS) services.sounds.erase(services.sounds.begin());
  services.sounds.push_back(r);
}

}  // namespace

// Entity -1 marks a record that names no entity.
void CG_PlayLoopSound(int32_t, const SoundAliasList* alias, float fraction) {
  ClientSoundRecord r{'l', -1, alias, {}, fraction};
  keep(r);
}

void CG_StopEntitySound(int32_t, int32_t entityNum, const SoundAliasList* alias) {
  ClientSoundRecord r{'s', entityNum, alias, {}, 0.0f};
  keep(r);
}


int32_t CG_GetFrameTime(int32_t) { return services.frameTime; }
int32_t CG_GetLocalPlayerEntityNum(int32_t) { return services.localPlayer; }

// Returns a copy taken under the lock, so later plays don't change what the caller holds.
std::vector<ClientSoundRecord> CG_StandInClientSounds() {
  std::lock_guard<std::mutex> hold(services.lock);
  return services.sounds;
}
std::vector<const LocalEntity*> CG_StandInLocalEntities() {
  // Sized to the maximum first because the call fills raw storage, then cut to the count it
  // returns.
  std::vector<const LocalEntity*> out(MAX_LOCAL_ENTITIES);
  out.resize(size_t(CG_GetActiveLocalEntities(0, out.data(), MAX_LOCAL_ENTITIES)));
  return out;
}
void CG_StandInSetFrameTime(int32_t msec) { services.frameTime = msec; }
void CG_StandInSetLocalPlayerEntityNum(int32_t entityNum) { services.localPlayer = entityNum; }
void CG_StandInSetThermalTracerMaterial(const Material* material) { CG_StandInMedia()->thermalTracerMaterial = material; }
// The lock is held to the end and isn't recursive, so nothing called from here may record a sound
// through keep.
void CG_StandInResetWeaponServices() {
  std::lock_guard<std::mutex> hold(services.lock);
  CG_InitLocalEntities(0);
  services.sounds.clear();
  // The plays the sound system recorded go with them.
  SND_StandInRecorder().clear();
  // These two repeat the initial values in WeaponServices and must change together with them.
  services.frameTime = 50;
  services.localPlayer = 0;
  CG_StandInMedia()->thermalTracerMaterial = nullptr;
}
