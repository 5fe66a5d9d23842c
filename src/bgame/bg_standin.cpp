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

// Weapon definition fields tests give values to; every other field of
// every weapon reads 0.
constexpr int32_t WEAPON_FIELD_SLOTS = 64;
struct WeaponFieldValue {
  uint32_t index;
  uint32_t fieldId;
  uint32_t bits;  // the value's bytes (an integer, a float or a byte)
};

struct BgState {
  int32_t scriptedViewmodelAnims;
  int32_t weaponFieldCount;
  WeaponFieldValue weaponFields[WEAPON_FIELD_SLOTS];
  uint32_t freezeWhenFiring[(WEAPON_INDEX_MASK + 1) / 32];
};
BgState bg;
std::mutex weaponFieldLock;

bool findField(uint32_t index, uint32_t fieldId, uint32_t* bits) {
  std::lock_guard<std::mutex> hold(weaponFieldLock);
  for (int32_t i = 0; i < bg.weaponFieldCount; ++i)
    if (bg.weaponFields[i].index == index && bg.weaponFields[i].fieldId == fieldId) {
      *bits = bg.weaponFields[i].bits;
      return true;
    }
  return false;
}

// The definition index the readers use: the alternate mode's when asked and
// the definition names one.
uint32_t resolveIndex(uint32_t weapon, bool altMode) {
  const uint32_t index = BG_GetWeaponIndex(weapon);
  uint32_t alt = 0;
  if (altMode && findField(index, WEAPON_FIELD_ALT_WEAPON, &alt) && BG_GetWeaponIndex(alt) != 0)
    return BG_GetWeaponIndex(alt);
  return index;
}

uint32_t fieldBits(uint32_t weapon, bool altMode, uint32_t fieldId) {
  const uint32_t index = resolveIndex(weapon, altMode);
  uint32_t bits = 0;
  if (index == 0 || !findField(index, fieldId, &bits)) return 0;
  return bits;
}

void setField(uint32_t index, uint32_t fieldId, uint32_t bits) {
  std::lock_guard<std::mutex> hold(weaponFieldLock);
  for (int32_t i = 0; i < bg.weaponFieldCount; ++i)
    if (bg.weaponFields[i].index == index && bg.weaponFields[i].fieldId == fieldId) {
      bg.weaponFields[i].bits = bits;
      return;
    }
  if (bg.weaponFieldCount < WEAPON_FIELD_SLOTS) bg.weaponFields[bg.weaponFieldCount++] = {index, fieldId, bits};
}

}  // namespace

// The shared game code's start-up step; it also installs the reset of the
// shared weapon registration that the core's owner record calls.
void BG_LoadOmnvarDefs() {
  CallLog_Record("BG_LoadOmnvarDefs");
  Com_SetWeaponDefResetHook(BG_ResetWeaponDefs);
}

void BG_ResetWeaponDefs() { CallLog_Record("BG_ResetWeaponDefs"); }

void BG_RegisterScriptedViewmodelAnim(XAnim* xanim) {
  CallLog_Record("BG_RegisterScriptedViewmodelAnim");
  if (!xanim) return;
  const void* data;
  std::memcpy(&data, reinterpret_cast<const unsigned char*>(xanim) + XANIM_SCRIPTED_VIEWMODEL_OFFSET,
              sizeof(data));
  if (data) ++bg.scriptedViewmodelAnims;
}

void BG_RefreshWeaponDefs() { CallLog_Record("BG_RefreshWeaponDefs"); }

const XModel* BG_GetWeaponViewModel(uint32_t, int32_t, int32_t) { return nullptr; }

int32_t BG_GetWeaponAttachments(uint32_t, const void** outList) {
  if (outList) *outList = nullptr;
  return 0;
}

void BG_GetWeaponWorldModelIndex(const WeaponDef*, uint32_t, int32_t* outIndex) {
  if (outIndex) *outIndex = 0;
}

uint8_t BG_GetWeaponDefByteField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  return static_cast<uint8_t>(fieldBits(weapon, altMode, fieldId));
}

int32_t BG_GetWeaponDefIntField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  return static_cast<int32_t>(fieldBits(weapon, altMode, fieldId));
}

float BG_GetWeaponDefFloatField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  const uint32_t bits = fieldBits(weapon, altMode, fieldId);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

bool BG_GetWeaponFreezeMovementWhenFiring(uint32_t weapon, bool altMode) {
  const uint32_t index = resolveIndex(weapon, altMode);
  std::lock_guard<std::mutex> hold(weaponFieldLock);
  return (bg.freezeWhenFiring[index / 32] >> (index % 32)) & 1u;
}

int32_t BG_StandInGetScriptedViewmodelAnimCount() { return bg.scriptedViewmodelAnims; }

void BG_StandInSetWeaponIntField(uint32_t index, uint32_t fieldId, int32_t value) {
  setField(BG_GetWeaponIndex(index), fieldId, static_cast<uint32_t>(value));
}

void BG_StandInSetWeaponFloatField(uint32_t index, uint32_t fieldId, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  setField(BG_GetWeaponIndex(index), fieldId, bits);
}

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
