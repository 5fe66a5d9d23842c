// Muzzle flash and brass ejection.
#include "cgame/cg_weapon_flash.h"

#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_event_services.h"
#include "core/dvars/dvar.h"
#include "core/error.h"

namespace {

// Null until CG_RegisterBrassDvar runs. brassAllowed reads null as casings off, so an ejection
// asked for before then plays nothing.
const dvar* cg_brass;

// The four casing effects: view and world eject, view and world last shot.
constexpr uint8_t FX_VIEW_EJECT = 4;
constexpr uint8_t FX_WORLD_EJECT = 5;
constexpr uint8_t FX_VIEW_LAST_EJECT = 6;
constexpr uint8_t FX_WORLD_LAST_EJECT = 7;

// The casing checks: false when nothing is to play.
bool brassAllowed(uint32_t weapon, const char* message) {
  // Tested before the weapon index, so with casings off even an index past the loaded weapons
  // raises no error.
  if (!cg_brass || !cg_brass->current.enabled) return false;
  const uint32_t index = BG_GetWeaponIndex(weapon);
  if (index == 0) return false;
  if (index >= BG_GetNumWeapons()) {
    // The return after the error keeps the bad index away from the callers' effect lookups.
    Com_Error(ERR_DROP, "%s", message);
    return false;
  }
  return true;
}

}  // namespace

void CG_RegisterBrassDvar() { cg_brass = Dvar_RegisterBool("cg_brass", true, 1); }

void CG_PlayWeaponFlash(int32_t mask, int32_t entityNum, uint32_t weapon, bool alt, int32_t weaponModelIndex,
                        bool firstPerson, const char* flashTag, bool fullyAimed) {
  // The definitions carry no separate aimed flash: a fully aimed view
  // shows the view flash.
  const FxEffectDef* light = nullptr;
  const FxEffectDef* fx =
      BG_GetFlashEffects(weapon, alt, weaponModelIndex != 0, firstPerson, fullyAimed ? 1 : 0, false, &light);
  // The light depends on the flash: a weapon without a flash effect plays no light either.
  if (!fx) return;
  CG_PlayBoltedEffectOnTagForMask(mask, fx, entityNum, flashTag);
  if (light) CG_PlayBoltedEffectOnTagForMask(mask, light, entityNum, "j_gun");
}

void WeaponEjectBrass(int32_t mask, int32_t entityNum, uint32_t weapon, bool alt, bool lastShot, bool firstPerson) {
  if (!brassAllowed(weapon, "WeaponEjectBrass: ent->weapon >= BG_GetNumWeapons()")) return;
  const FxEffectDef* fx = nullptr;
  // The last-shot casing counts only when both its view and world effects are set. With effect 6
  // set and 7 missing, a first-person last shot falls through to the normal view casing, effect 4.
  if (lastShot && BG_GetWeaponFx(weapon, alt, FX_VIEW_LAST_EJECT) && BG_GetWeaponFx(weapon, alt, FX_WORLD_LAST_EJECT))
    fx = BG_GetWeaponFx(weapon, alt, firstPerson ? FX_VIEW_LAST_EJECT : FX_WORLD_LAST_EJECT);
  if (!fx) fx = BG_GetWeaponFx(weapon, alt, firstPerson ? FX_VIEW_EJECT : FX_WORLD_EJECT);
  if (fx) CG_PlayBoltedEffectOnTagForMask(mask, fx, entityNum, "tag_brass");
}

void WeaponEjectBrassLeftHand(int32_t mask, int32_t entityNum, uint32_t weapon, bool alt, bool lastShot) {
  if (!brassAllowed(weapon, "WeaponEjectBrassLeftHand: ent->weapon >= BG_GetNumWeapons()")) return;
  // This hand uses the world effects only, so a world last-shot effect is enough here without its
  // view partner. Without one, the last shot ejects the normal world casing.
  const FxEffectDef* fx = lastShot ? BG_GetWeaponFx(weapon, alt, FX_WORLD_LAST_EJECT) : nullptr;
  if (!fx) fx = BG_GetWeaponFx(weapon, alt, FX_WORLD_EJECT);
  if (fx) CG_PlayBoltedEffectOnSecondTag(mask, fx, entityNum, "tag_brass");
}
