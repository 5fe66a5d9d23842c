// Recording stand-in of the shared game code.
#include "bgame/bg_public.h"
#include "bgame/bg_standin.h"
#include "bgame/bg_weapons.h"

#include <cstring>
#include <mutex>

#include "core/calllog.h"
#include "core/com_weapondefs.h"

namespace {

// Offset of the scripted-viewmodel data pointer in a loaded XAnim.
constexpr int32_t XANIM_SCRIPTED_VIEWMODEL_OFFSET = 208;

struct BgState {
  int32_t scriptedViewmodelAnims;
  uint32_t freezeWhenFiring[(WEAPON_INDEX_MASK + 1) / 32];
};
BgState bg;
std::mutex weaponFieldLock;

}  // namespace

// The shared game code's start-up step; it also installs the reset of the
// shared weapon registration that the core's owner record calls.
void BG_LoadOmnvarDefs() {
  CallLog_Record("BG_LoadOmnvarDefs");
  Com_SetWeaponDefResetHook(BG_ClearWeaponDefs);
}

void BG_RegisterScriptedViewmodelAnim(XAnim* xanim) {
  CallLog_Record("BG_RegisterScriptedViewmodelAnim");
  if (!xanim) return;
  const void* data;
  std::memcpy(&data, reinterpret_cast<const unsigned char*>(xanim) + XANIM_SCRIPTED_VIEWMODEL_OFFSET,
              sizeof(data));
  if (data) ++bg.scriptedViewmodelAnims;
}

const XModel* BG_GetWeaponViewModel(uint32_t, int32_t, int32_t) { return nullptr; }

void BG_GetWeaponWorldModelIndex(const WeaponDef*, uint32_t, int32_t* outIndex) {
  if (outIndex) *outIndex = 0;
}

bool BG_GetWeaponFreezeMovementWhenFiring(uint32_t weapon, bool altMode) {
  uint32_t index = BG_GetWeaponIndex(weapon);
  if (altMode && BG_GetWeaponIndex(BG_GetAltWeapon(weapon)) != 0) index = BG_GetWeaponIndex(BG_GetAltWeapon(weapon));
  std::lock_guard<std::mutex> hold(weaponFieldLock);
  return (bg.freezeWhenFiring[index / 32] >> (index % 32)) & 1u;
}

int32_t BG_StandInGetScriptedViewmodelAnimCount() { return bg.scriptedViewmodelAnims; }

void BG_StandInSetWeaponFreezeWhenFiring(uint32_t index, bool freeze) {
  index = BG_GetWeaponIndex(index);
  std::lock_guard<std::mutex> hold(weaponFieldLock);
  if (freeze) bg.freezeWhenFiring[index / 32] |= 1u << (index % 32);
  else bg.freezeWhenFiring[index / 32] &= ~(1u << (index % 32));
}

void BG_StandInReset() {
  std::lock_guard<std::mutex> hold(weaponFieldLock);
  bg = BgState{};
}
