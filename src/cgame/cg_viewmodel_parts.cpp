// The view model's part models, the knife blade and the alternate-mode
// release.
#include "cgame/cg_accessors.h"
#include "cgame/cg_viewmodel_parts.h"

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_notify.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_melee.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_media.h"
#include "cgame/cg_nightvision.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_viewmodel_dvars.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/cg_weapon_names.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "script/scr_stringlist.h"

namespace {

bool altOf(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }
uint32_t animOf(uint32_t weaponAnim) { return weaponAnim & ~WEAPON_ANIM_TOGGLE; }
// Reads weaponHands[hand] with no range check, so the caller must pass a valid hand. Both ends of
// the range count: animations 10 and 16 are melee, 9 and 17 are not, and the toggle bit is
// stripped before the comparison.
bool meleeAnim(const PlayerState* ps, int32_t hand) {
  const uint32_t a = animOf(ps->weaponHands[hand].weaponAnim);
  return a >= 10 && a <= 16;
}

XModel* knifeOf(uint32_t weapon, bool alt) { return const_cast<XModel*>(BG_GetKnifeModel(weapon, alt)); }

XModel* customModel(int32_t localClientNum, int32_t slot) {
  return CG_GetCustomAttachmentModel(localClientNum, slot);
}

// The DObj's first bone of the model in the given slot.
uint32_t firstBoneOf(const DObj* obj, int32_t slot) {
  // A DObj numbers its bones model after model, so the start of a slot is the sum of the bone
  // counts before it. With models of 40 and 12 bones in slots 0 and 1, slot 2 starts at bone 52;
  // an empty slot adds nothing.
  uint32_t base = 0;
  for (int32_t i = 0; i < slot; ++i)
    if (const XModel* m = DObjGetModel(obj, i)) base += m->numBones;
  return base;
}

int32_t modelSlot(const DObj* obj, const XModel* model) {
  // The null checks sit in the loop condition, so a null DObj or model falls through to -1. Models
  // are compared by pointer, and the first match wins.
  for (int32_t i = 0; obj && model && i < DObjGetNumModels(obj); ++i)
    if (DObjGetModel(obj, i) == model) return i;
  return -1;
}

// The knife model's "tag_knife_attach" bone on the DObj (searched from the
// knife model's own bones on); false when either is missing.
bool knifeBone(const DObj* obj, const XModel* knife, uint8_t* outBone) {
  const int32_t slot = modelSlot(obj, knife);
  const ScrString name = ScrString_Find("tag_knife_attach");
  // A slot of -1 must be turned away before firstBoneOf uses it, and a name of 0 means the string
  // table does not know the tag.
  if (slot < 0 || !name) return false;
  return XModelGetBoneIndex(knife, name, firstBoneOf(obj, slot), outBone);
}

}  // namespace

// ----- magazine and knife models of the definition -----

const XModel* CG_GetWeaponClipModel(uint32_t, bool, int32_t* outClipShownDelay) {
  // The definitions carry no separate magazine model: the magazine stays
  // part of the weapon's own model.
  if (outClipShownDelay) *outClipShownDelay = 0;
  // A null model makes CG_ViewModelClipModelShownFor answer false, so CG_ViewModelPartsChanged
  // records no extra part for the hand.
  return nullptr;
}

bool CG_WeaponKeepsKnifeModel(uint32_t, bool) {
  // No definition asks for the knife outside melee.
  return false;
}

// ----- the magazine -----

bool CG_ViewModelClipModelShownFor(const PlayerState* ps, uint32_t weapon, int32_t hand, const XModel* clipModel,
                                   int32_t clipShownDelay) {
  if (!ps || !clipModel || hand < 0 || hand >= WEAPON_HAND_COUNT) return false;
  const AmmoKey key = BG_GetClipIndexForWeapon(ps->weapon, altOf(ps));
  // A clip matches only when both its index and its alternate flag agree, and the rounds are
  // counted per hand, so one hand can show a magazine while the other is empty.
  for (const ClipEntry& c : ps->clips)
    if (c.key.index == key.index && c.key.alt == key.alt && c.count[hand] != 0) return true;
  const WeaponHandState& hs = ps->weaponHands[hand];
  if (hs.weaponState < WS_RELOADING || hs.weaponState > WS_RELOAD_END) return false;
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  // The reload time depends on whether the weapon is held in both hands. weaponTime is what is
  // left of it, so the difference is the time already run: 2000 ms with 1500 left gives 500, which
  // shows the magazine for a delay of 400 but not for one of 500.
  const int32_t reload = BG_GetReloadTime(weapon, altOf(ps), held && held->dualUse == 1);
  // The new magazine comes into view once the old one is out.
  return reload - hs.weaponTime > clipShownDelay;
}

bool CG_ViewModelClipModelShown(int32_t localClientNum, uint32_t weapon, int32_t hand) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!ps) return false;
  int32_t delay = 0;
  const XModel* clip = CG_GetWeaponClipModel(weapon, altOf(ps), &delay);
  return CG_ViewModelClipModelShownFor(ps, weapon, hand, clip, delay);
}

// ----- the knife blade -----

bool ViewmodelKnifeBladeShouldBeHidden(int32_t localClientNum, uint32_t weapon, int32_t hand) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  const CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
  if (!ps || !h || !knifeOf(weapon, altOf(ps)) || !meleeAnim(ps, hand)) return false;
  // Alternate melee hides the blade for the whole animation, so it is decided before the anim time
  // or notetracks are needed.
  if (BG_MeleeAlternateForced(ps)) return true;
  // The weapon animation number is mapped to its slot in the anim tree. The time and both
  // notetracks are read from this one slot, otherwise they could not be compared.
  const uint32_t slot =
      uint32_t(BG_MapWeaponAnim(ps, animOf(ps->weaponHands[hand].weaponAnim), weapon, altOf(ps), hand, 0));
  const float t = CG_GetViewModelAnimTime(localClientNum, hand, slot);
  if (t < 0.0f || !h->tree || !h->tree->anims) return false;
  const ScrString hideName = ScrString_Find("blade_hide");
  const ScrString showName = ScrString_Find("blade_show");
  if (!hideName || !showName) return false;
  const float hide = XAnimGetNotetrackTime(h->tree->anims, slot, hideName);
  const float show = XAnimGetNotetrackTime(h->tree->anims, slot, showName);
  // Both notetracks are needed to form an interval; with either one missing the blade stays
  // visible.
  if (hide < 0.0f || show < 0.0f) return false;
  // Equal times raise the error too. With hide at 0.2 and show at 0.6 the blade is hidden at 0.2,
  // 0.4 and 0.6, and visible again at 0.7.
  if (hide >= show)
    Com_Error(ERR_DROP, "\x1f" "ViewmodelKnifeBladeShouldBeHidden: Anim '%s' is hiding knife (%f) after showing it (%f)\n",
              XAnimGetAnimName(h->tree->anims, slot), double(hide), double(show));
  return hide <= t && t <= show;
}

bool CG_ViewModelKnifeStateStale(int32_t localClientNum, uint32_t weapon, int32_t hand) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  const CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  const CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
  // Outside a melee anim, or before the knife has been recorded and the hand has its DObj, there
  // is no blade state to disagree with.
  if (!ps || !info || !h || !knifeOf(weapon, altOf(ps)) || !meleeAnim(ps, hand) || !info->knifeModel || !h->dobj)
    return false;
  uint8_t bone = 0;
  if (!knifeBone(h->dobj, info->knifeModel, &bone)) return false;
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(h->dobj, bits);
  // The hide mask holds 32 bones per word: bone 37 is bit 5 of word 1. One bone can stand for the
  // whole knife because CG_SetViewModelKnifeHidden changes the knife's bones together.
  const bool hidden = (bits[bone >> 5] >> (bone & 31)) & 1u;
  return ViewmodelKnifeBladeShouldBeHidden(localClientNum, weapon, hand) != hidden;
}

void CG_SetViewModelKnifeHidden(DObj* obj, const XModel* knife, bool hidden) {
  const int32_t slot = modelSlot(obj, knife);
  // This also covers a null DObj or knife, so knife->numBones can be read below.
  if (slot < 0) return;
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  // Starts from the current mask so that bones of the other models keep their hidden state when it
  // is written back.
  DObjGetHidePartBits(obj, bits);
  const uint32_t base = firstBoneOf(obj, slot);
  for (uint32_t b = base; b < base + knife->numBones && b < 32u * DOBJ_BONE_MASK_WORDS; ++b) {
    const uint32_t mask = 1u << (b & 31);
    if (hidden)
      bits[b >> 5] |= mask;
    else
      bits[b >> 5] &= ~mask;
  }
  DObjSetHidePartBits(obj, bits);
}

// ----- part changes -----

bool CG_ViewModelPartsChanged(int32_t localClientNum, int32_t hand) {
  // Compares and records in one pass, so a change is reported once and the caller has to act on a
  // true result. The knife blade check is the exception: it repeats until the DObj's hide bits
  // agree.
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
  if (!ps || !info || !h) return false;
  const uint32_t weapon = info->builtWeapon;
  const bool alt = altOf(ps);
  XModel* knife = knifeOf(weapon, alt);
  bool changed = false;

  XModel* headgear = nullptr;
  if (CG_NightVisionDark(localClientNum)) {
    const dvar* d = cg_dvars.overrideNVGModelWithKnife;
    const CgMedia* media = CG_GetMedia();
    // With the override on, the knife takes the headgear's place, and a weapon without a knife
    // then shows none. A missing dvar counts as off.
    headgear = d && d->current.enabled ? knife : (media ? const_cast<XModel*>(media->nightVisionModel) : nullptr);
  }
  // The loop goes through all slots even after a difference; stopping early would leave later
  // slots unrecorded and report them again on the next call.
  for (int32_t i = 0; i < CG_CUSTOM_ATTACHMENT_SLOTS; ++i) {
    XModel* m = customModel(localClientNum, i);
    if (info->customModels[i] != m) changed = true;
    info->customModels[i] = m;
  }
  int32_t delay = 0;
  const XModel* clip = CG_GetWeaponClipModel(weapon, alt, &delay);
  XModel* extra =
      CG_ViewModelClipModelShownFor(ps, weapon, hand, clip, delay) ? const_cast<XModel*>(clip) : nullptr;
  XModel* knifePart = knife && (CG_WeaponKeepsKnifeModel(weapon, alt) || meleeAnim(ps, hand)) ? knife : nullptr;

  if (info->headgearModel != headgear) changed = true;
  if (h->extraPartModel != extra) changed = true;
  if (info->knifeModel != knifePart) changed = true;
  info->headgearModel = headgear;
  h->extraPartModel = extra;
  info->knifeModel = knifePart;
  // Must follow the recording above, since the stale check reads info->knifeModel. It is skipped
  // when a change is already known, because the result would be the same.
  if (!changed) changed = CG_ViewModelKnifeStateStale(localClientNum, weapon, hand);

  const uint8_t hideReticle = CG_IsPlayerStateInSpecialState(ps) ? 1 : 0;
  if (info->hideReticleTags != hideReticle) changed = true;
  info->hideReticleTags = hideReticle;

  if (const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon)) {
    // The early returns for the zoom level lose nothing: the other parts and flags have been
    // recorded by now.
    if (held->hybridToggle != info->zoomLevel) {
      info->zoomLevel = held->hybridToggle;
      return true;
    }
  } else if (info->zoomLevel != 0) {
    // A weapon the player no longer holds counts as zoom level 0, which is reported once.
    info->zoomLevel = 0;
    return true;
  }
  return changed;
}

// ----- the alternate mode -----

bool CG_ReleaseWeaponAltMode(int32_t localClientNum) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!ps) return false;
  const uint32_t weapon = ps->weapon;
  const uint32_t state = ps->weaponHands[0].weaponState;
  // Only hand 0's state is looked at, and states 2 to 5 refuse the switch, as does an exclusive
  // weapon.
  if ((state >= 2 && state <= 5) || BG_GetWeaponInventoryType(weapon) == WEAPINVENTORY_EXCLUSIVE) return false;
  // Flips the flag of the current selection, not the mode in the predicted player state: a
  // selection with the flag set is asked for again with 0. The true result says that a request was
  // made, not that the switch has happened.
  const auto toggleSelected = [localClientNum]() {
    CG_SelectWeapon(localClientNum, CG_GetWeaponSelection(localClientNum),
                    CG_GetWeaponSelectionAltFlag(localClientNum) ? 0u : 1u);
    return true;
  };
  // Leaving the mode comes first, so a player already in it never reaches the search through the
  // other held weapons.
  if (altOf(ps)) return toggleSelected();
  if (BG_GetWeaponIndex(weapon) != 0 && BG_AttachmentGivesAltMode(weapon)) return toggleSelected();
  // Reached only when no attachment gives the mode. Zero means that the weapon has no alternate
  // weapon either.
  if (BG_GetAltWeapon(weapon) == 0) {
    // The weapon has no mode of its own: the first other held weapon that
    // has one is taken in it.
    for (uint32_t held : ps->heldWeapons)
      if (held != 0 && held != weapon && BG_WeaponHasAltMode(held)) {
        CG_SelectWeapon(localClientNum, held, 1);
        return true;
      }
    return false;
  }
  return toggleSelected();
}
