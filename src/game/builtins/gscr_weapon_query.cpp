// Weapon queries by full name: the name test, the clip and ammunition
// figures, fire behaviour, the type, class and inventory names, the
// alternate weapon, models, attachments, camouflage and scope names, the
// means-of-death test, and the item ammunition setter. None changes a
// definition.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_weapon_sounds.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_weapon.h"
#include "game/builtins/gscr_weapon_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_weapon.h"
#include "anim/xmodel.h"
#include "script/scr_stack.h"

using gscr::fail;
using gscr::WeaponArg;

namespace gscr {

// A null name counts as not asking, so callers need no check of their own. Just the first four
// characters are compared: "ALT_" and "alt_" both ask.
bool weaponNameAsksAlt(const char* name) { return name && strncasecmp(name, "alt_", 4) == 0; }

// Raises no error for an unknown name; each caller decides whether weapon 0 means "none", a
// default answer or a script error.
WeaponArg weaponArg(uint32_t arg) {
  WeaponArg w{Scr_GetString(arg), 0, false};
  w.alt = weaponNameAsksAlt(w.name);
  w.weapon = G_GetWeaponForName(w.name);
  // A packed value can be nonzero and still carry index 0. Folding it to 0 lets callers test
  // w.weapon alone.
  if (BG_GetWeaponIndex(w.weapon) == 0) w.weapon = 0;
  return w;
}

// True does not promise a weapon: "none" passes with weapon 0, so callers must cope with that
// value.
bool checkedWeaponArg(uint32_t arg, WeaponArg* out) {
  *out = weaponArg(arg);
  // "None" passes here, but empty text does not, unlike in weaponOrNone.
  if (out->weapon == 0) return strcasecmp(out->name, "none") == 0 || fail(va("unknown weapon '%s'", out->name));
  char rebuilt[WEAPON_NAME_BUFFER];
  // The rebuilt text, with its terminator, must fit the buffer, so a name of 1024 or more
  // characters can never match. The comparison below respects case, although the "alt_" test does
  // not.
  BG_GetWeaponNameComplete(out->weapon, out->alt, rebuilt, sizeof(rebuilt));
  return std::strcmp(rebuilt, out->name) == 0 ||
         fail(va("weapon name '%s' is not the complete name '%s'", out->name, rebuilt));
}

}  // namespace gscr

namespace {

// Name-or-none: a weapon, or (nothing pushed) the empty text or "none";
// any other name is a script error. False when there is nothing to do.
bool weaponOrNone(WeaponArg* w) {
  *w = gscr::weaponArg(0);
  // The caller cannot tell "none" from a script error by the result, and needn't: in both cases it
  // returns without pushing.
  if (w->weapon) return true;
  if (w->name[0] && strcasecmp(w->name, "none") != 0) fail(va("unknown weapon '%s'", w->name));
  return false;
}

// The query also runs for "none", so it must accept weapon 0. After a failed check nothing is
// pushed. Queries are plain function pointers, so the lambdas passed in cannot capture anything.
void pushChecked(int32_t (*query)(const WeaponArg&)) {
  WeaponArg w;
  if (gscr::checkedWeaponArg(0, &w)) Scr_AddInt(query(w));
}

}  // namespace

void GScr_WeaponClipSize(ScrEntRef, uint32_t) {
  pushChecked([](const WeaponArg& w) { return BG_GetClipSize(nullptr, w.weapon, w.alt); });
}

void GScr_WeaponStartAmmo(ScrEntRef, uint32_t) {
  pushChecked([](const WeaponArg& w) { return BG_GetWeaponStartAmmo(w.weapon, w.alt); });
}

void GScr_WeaponIsAuto(ScrEntRef, uint32_t) {
  pushChecked([](const WeaponArg& w) {
    // Both tests must hold: a fully automatic weapon that is not of the bullet type answers 0.
    return int32_t(BG_GetWeaponFireType(w.weapon, w.alt) == WEAPON_FIRETYPE_FULLAUTO &&
                   BG_GetWeaponType(w.weapon, w.alt) == WEAPTYPE_BULLET);
  });
}

void GScr_WeaponIsSemiAuto(ScrEntRef, uint32_t) {
  pushChecked([](const WeaponArg& w) {
    const int32_t fire = BG_GetWeaponFireType(w.weapon, w.alt);
    // Double-barrel fire counts as semi-automatic, again for bullet weapons alone.
    return int32_t((fire == WEAPON_FIRETYPE_SINGLESHOT || fire == WEAPON_FIRETYPE_DOUBLE_BARREL) &&
                   BG_GetWeaponType(w.weapon, w.alt) == WEAPTYPE_BULLET);
  });
}

void GScr_WeaponBurstCount(ScrEntRef, uint32_t) {
  // The burst fire types are numbered by their burst length.
  pushChecked([](const WeaponArg& w) {
    const int32_t fire = BG_GetWeaponFireType(w.weapon, w.alt);
    // Fire type 3 answers 3; types below 2 or above 5 are not bursts and answer 0.
    return fire >= 2 && fire <= 5 ? fire : 0;
  });
}

void GScr_WeaponFireTime(ScrEntRef, uint32_t) {
  WeaponArg w;
  if (!gscr::checkedWeaponArg(0, &w)) return;
  int32_t ms = 0;
  BG_GetWeaponFireTime(w.weapon, w.alt, &ms);
  // Scripts get seconds: 750 ms becomes 0.75.
  Scr_AddFloat(float(ms) * 0.001f);
}

void GScr_WeaponType(ScrEntRef, uint32_t) {
  WeaponArg w;
  if (gscr::checkedWeaponArg(0, &w)) Scr_AddString(BG_GetWeaponTypeName(BG_GetWeaponType(w.weapon, w.alt)));
}

void GScr_WeaponClass(ScrEntRef, uint32_t) {
  // Uses the unchecked lookup, so an unknown name answers "none" where GScr_WeaponType would raise
  // a script error.
  const WeaponArg w = gscr::weaponArg(0);
  Scr_AddString(w.weapon ? BG_GetWeaponClassName(BG_GetWeaponClass(w.weapon, w.alt)) : "none");
}

void GScr_WeaponInventoryType(ScrEntRef, uint32_t) {
  // The prefix decides before any lookup, so an "alt_" name gets this answer even when the rest of
  // it names no weapon.
  if (gscr::weaponNameAsksAlt(Scr_GetString(0))) {
    Scr_AddString(BG_GetWeaponInventoryTypeName(3));
    return;
  }
  WeaponArg w;
  if (gscr::checkedWeaponArg(0, &w)) Scr_AddString(BG_GetWeaponInventoryTypeName(BG_GetWeaponInventoryType(w.weapon)));
}

void GScr_WeaponAltWeaponName(ScrEntRef, uint32_t) {
  // An alternate has no alternate of its own. The rest of the name is not checked on this path.
  if (gscr::weaponNameAsksAlt(Scr_GetString(0))) {
    Scr_AddString("none");
    return;
  }
  WeaponArg w;
  if (!gscr::checkedWeaponArg(0, &w)) return;
  if (!w.weapon || !BG_GetAltWeapon(w.weapon)) {
    Scr_AddString("none");
    return;
  }
  char name[gscr::WEAPON_NAME_BUFFER];
  // The alternate mode shares the packed weapon; asking for the name with the alt flag set is all
  // that tells the two apart.
  Scr_AddString(BG_GetWeaponNameComplete(w.weapon, true, name, sizeof(name)));
}

namespace {
GScrWeaponNameHooks weaponNameHooks;
}  // namespace

// The record is copied whole, so the caller's copy may go away, and a later call replaces the
// earlier hook.
void GScr_SetWeaponNameHooks(const GScrWeaponNameHooks& hooks) { weaponNameHooks = hooks; }

namespace {
const HookRecordRegistration G_SCR_WEAPON_NAME_HOOKS_RECORD{
    "GScrWeaponNameHooks", [] { return hookRecord(&weaponNameHooks); },
    HOOK_MEMBERS(GScrWeaponNameHooks,
                 HOOK_NEEDED(displayName))};
}  // namespace

void GScr_GetWeaponDisplayName(ScrEntRef, uint32_t) {
  WeaponArg w;
  if (!weaponOrNone(&w)) return;
  char name[gscr::WEAPON_NAME_BUFFER] = "";
  if (weaponNameHooks.displayName) weaponNameHooks.displayName(w.weapon, w.alt, name, sizeof(name));
  Scr_AddString(name);
}

void GScr_GetWeaponFlashTagName(ScrEntRef, uint32_t) {
  // Here "none" is a script error too, since there is no tag to answer with.
  const WeaponArg w = gscr::weaponArg(0);
  if (!w.weapon) {
    fail(va("unknown weapon '%s'", w.name));
    return;
  }
  // The shared flash-tag rule of the base mode, answered as text: a tag no
  // loaded model carries has no canonical string to look up.
  const char* tag = "tag_flash";
  // The grenade test comes first, so a silenced weapon of that type still answers
  // "tag_flash_launcher". The silenced tag also needs its dvar to exist and be enabled.
  if (BG_GetWeaponType(w.weapon, false) == WEAPTYPE_GRENADE)
    tag = "tag_flash_launcher";
  else if (bg_dvars.useTagFlashSilenced && bg_dvars.useTagFlashSilenced->current.enabled &&
           BG_WeaponIsSilenced(w.weapon, false))
    tag = "tag_flash_silenced";
  Scr_AddString(tag);
}

void GScr_GetWeaponBaseName(ScrEntRef, uint32_t) {
  WeaponArg w;
  if (!weaponOrNone(&w)) return;
  char name[gscr::WEAPON_NAME_BUFFER];
  Scr_AddString(BG_GetWeaponBaseName(w.weapon, name, sizeof(name)));
}

void GScr_GetWeaponAttachments(ScrEntRef, uint32_t) {
  WeaponArg w;
  if (!weaponOrNone(&w)) return;
  const WeaponAttachment* list[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetWeaponAttachments(w.weapon, list);
  // Made before the loop, so a weapon with nothing to list answers an empty array, while "none"
  // pushes nothing at all.
  Scr_MakeArray();
  for (int32_t i = 0; i < count; ++i) {
    // Leading attachments apply beneath the weapon and are never listed.
    if (!list[i] || BG_GetAttachmentType(list[i]) == ATTACHMENT_TYPE_LEADING) continue;
    Scr_AddString(BG_GetAttachmentName(list[i]));
    Scr_AddArray();
  }
}

void GScr_GetWeaponCamoName(ScrEntRef, uint32_t) {
  WeaponArg w;
  // Padded to two digits: camouflage 3 gives "camo03", 12 gives "camo12". The scope name below is
  // not padded.
  if (weaponOrNone(&w)) Scr_AddString(va("camo%02u", BG_GetWeaponCamo(w.weapon)));
}

void GScr_GetWeaponScopeName(ScrEntRef, uint32_t) {
  WeaponArg w;
  if (weaponOrNone(&w)) Scr_AddString(va("scope%u", BG_GetWeaponScopeIndex(w.weapon)));
}

void GScr_GetWeaponModel(ScrEntRef, uint32_t) {
  const WeaponArg w = gscr::weaponArg(0);
  if (!w.weapon) {
    // Written out rather than left to weaponOrNone because "none" and empty text must push an
    // empty string here.
    if (w.name[0] && strcasecmp(w.name, "none") != 0) {
      fail(va("unknown weapon '%s'", w.name));
      return;
    }
    Scr_AddString("");
    return;
  }
  int32_t modelIndex = Scr_GetNumParam() > 1 ? Scr_GetInt(1) : 0;
  // The range tests run first, so the model lookup never sees a bad index. An index of 2, or 1
  // without a model, falls back to 0.
  if (modelIndex < 0 || modelIndex > 1 || !BG_GetWeaponWorldModel(w.weapon, w.alt, modelIndex)) modelIndex = 0;
  const XModel* model = BG_GetWeaponWorldModel(w.weapon, w.alt, modelIndex);
  Scr_AddString(model ? XModelGetName(model) : "");
}

void GScr_GetEntityWeaponName(ScrEntRef, uint32_t) {
  const ScrEntRef ref = Scr_GetEntityRef(0);
  if (Scr_EntRefClass(ref) != 0) {
    fail("not a game entity");
    return;
  }
  const GameEntity* ent = GetEntity(ref);
  if (!ent) return;
  if (BG_GetWeaponIndex(ent->weapon) == 0) {
    Scr_AddUndefined();
    return;
  }
  char name[gscr::WEAPON_NAME_BUFFER];
  Scr_AddString(BG_GetWeaponName(ent->weapon, name, sizeof(name)));
}

void GScr_IsExplosiveDamageMOD(ScrEntRef, uint32_t) {
  Scr_AddInt(G_IsExplosiveMeansOfDeath(G_MeansOfDeathForName(Scr_GetConstString(0))) ? 1 : 0);
}

// Takes clip, stock, [second clip = clip], [slot = 0]. Every check comes before the first store,
// so a script error leaves the record as it was.
void GScr_ItemWeaponSetAmmo(ScrEntRef self, uint32_t) {
  GameEntity* item = GetEntity(self);
  if (!item) return;
  if (item->eType != ET_ITEM) {
    fail(va("entity %d is not an item", item->number));
    return;
  }
  const uint32_t n = Scr_GetNumParam();
  const int32_t clip = Scr_GetInt(0);
  const int32_t stock = Scr_GetInt(1);
  const int32_t secondClip = n > 2 ? Scr_GetInt(2) : clip;
  const int32_t slot = n > 3 ? Scr_GetInt(3) : 0;
  if (clip < 0 || stock < 0 || secondClip < 0) {
    fail("ammunition may not be negative");
    return;
  }
  // Either of the item's two records; a negative slot would reach outside
  // them.
  if (slot < 0 || slot >= GITEM_WEAPON_RECORDS) {
    fail(va("item weapon slot %d must be 0 or 1", slot));
    return;
  }
  GameItemWeapon& record = item->itemWeapons[slot];
  // An empty record is left alone without an error.
  if (BG_GetWeaponIndex(record.weapon) == 0) return;
  // Record 1 is measured by the weapon's alternate mode, record 0 by its base mode.
  const int32_t clipSize = BG_GetClipSize(nullptr, record.weapon, slot == 1);
  record.stock = stock;
  // With a clip size of 30, a request for 50 stores 30. The stock above is stored without a cap.
  record.clip = clip < clipSize ? clip : clipSize;
  if (record.dualClip) record.secondClip = secondClip < clipSize ? secondClip : clipSize;
}

void GScr_GetAmmoCount(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  WeaponArg w;
  if (!gscr::checkedWeaponArg(0, &w)) return;
  Scr_AddInt(w.weapon ? BG_GetTotalAmmo(&player->client->ps, w.weapon, w.alt) : 0);
}

void GScr_HasWeapon(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  // Unchecked, so an unknown name answers 0. The whole packed value must match: the same gun with
  // other attachments or camouflage is not held.
  const WeaponArg w = gscr::weaponArg(0);
  int32_t held = 0;
  // Weapon 0 is kept out of the search, so a zero entry in the list cannot make "none" look held.
  if (w.weapon)
    for (uint32_t h : player->client->ps.heldWeapons)
      if (h == w.weapon) held = 1;
  Scr_AddInt(held);
}

void GScr_GetWeaponSlotValue(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  // The one float of the held weapon's record: an energy weapon's heat.
  const WeaponArg w = gscr::weaponArg(0);
  // A weapon that is unknown or not held answers 0, the same as one with no heat.
  const HeldWeaponState* held = w.weapon ? BG_PlayerHasWeapon(&player->client->ps, w.weapon) : nullptr;
  Scr_AddFloat(held ? held->heat : 0.0f);
}
