// The view model's build and upkeep.
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_view_weapon.h"

#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "anim/xanim_notify.h"
#include "anim/xanim_update.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_public.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_servercmds_services.h"
#include "cgame/cg_start.h"
#include "cgame/cg_start_services.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_viewmodel_anim.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_viewmodel_layers.h"
#include "cgame/cg_viewmodel_parts.h"
#include "cgame/cg_viewmodel_notes.h"
#include "cgame/cg_weapon_names.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "effects/fx_public.h"
#include "renderer/r_public.h"

// Builds and keeps up the first-person DObjs, one per hand, and holds the client record that the
// rest of the view model code reads. Each frame CG_UpdateViewModelWeapon runs first and rebuilds
// on a weapon or mode change; CG_UpdateViewModel then rebuilds if parts are missing, sets anim
// goals, steps the trees and keeps the notetracks. Both go through CG_CreateViewModel, which
// replaces the DObjs but keeps the anim trees where it can. Anim progress therefore lives in the
// trees, while hide bits belong to the DObj and are set again after a build. The shared state is
// g_vm, which exists for local client 0 alone, and the hand and info records reached through
// getters.
const uint16_t CG_VIEWMODEL_KEPT_SLOT_LIST[CG_VIEWMODEL_KEPT_SLOTS] = {35,  154, 155, 162, 163, 164,
                                                                       165, 166, 167, 168, 169};

namespace {

constexpr int32_t WEAPON_NAME_BUFFER = 1024;
constexpr int32_t MODEL_LIST_MAX = DOBJ_MAX_MODELS;

// The weapon and dual-wield fields describe what the DObjs were last built for, not what the
// player holds now; a difference between the two is what triggers a rebuild.
struct ViewModelClient {
  uint32_t viewModelWeapon;
  // The weapon shown before viewModelWeapon, moved here by CG_SetViewModelWeapon. The anim table
  // update and the compatibility test use it as the weapon being left.
  uint32_t prevWeapon;
  uint8_t dualWieldState;
  // Which end of the ADS range the player last touched: 1 after a fraction of exactly 0, 0 after
  // exactly 1. It picks the in or the out fraction for the view model.
  uint8_t adsState;
  uint8_t adsHidden;
  int32_t fireAnimTimers[2];
  uint32_t lastWeaponState;
  uint32_t lastWeaponFlags;
  // Packed from the front: the first hiddenBoneCount entries are in use, without duplicates. The
  // list outlives a rebuild, unlike the hide bits on the DObjs.
  ScrString hiddenBones[CG_VIEWMODEL_HIDDEN_BONES];
  int32_t hiddenBoneCount;
  CgViewModelPose poses[2];
  int32_t buildCount;
  // The pose each hand had at the last CG_SaveViewModelPrevPlacement call, waiting to become the
  // previous pose at the next one.
  float sideOrigin[2][3];
  float sideAngles[2][3];
  // The notetracks each hand's anims passed in this frame's step, kept for
  // the end-of-anim handling that runs after the upkeep.
  XAnimNotifyInfo frameNotes[2][XANIM_MAX_CLIENT_NOTIFIES];
  int32_t frameNoteCount[2];
};

ViewModelClient g_vm;

// Any client but 0 gets null, so each caller has to test the result before using the record.
ViewModelClient* clientOf(int32_t lc) { return lc == 0 ? &g_vm : nullptr; }

uint8_t heldDualState(const PlayerState* ps, uint32_t weapon) {
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  return held && held->dualUse ? 1 : 0;
}

// Copies the notify list into the hand's own record, because the list is cleared before the next
// hand is stepped. The count is clamped to 0..XANIM_MAX_CLIENT_NOTIFIES so that the copy stays
// inside frameNotes.
void keepFrameNotes(ViewModelClient* c, int32_t hand) {
  int32_t count = 0;
  const XAnimNotifyInfo* list = XAnimGetNotifyList(&count);
  if (count > XANIM_MAX_CLIENT_NOTIFIES) count = XANIM_MAX_CLIENT_NOTIFIES;
  if (count < 0) count = 0;
  for (int32_t i = 0; i < count; ++i) c->frameNotes[hand][i] = list[i];
  c->frameNoteCount[hand] = count;
}

bool altActive(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }

// Falls back to the weapon itself when the alternate mode is on but BG_GetAltWeapon gives 0, so a
// valid weapon never turns into 0 here.
uint32_t modelWeaponOf(const PlayerState* ps, uint32_t weapon) {
  if (!altActive(ps)) return weapon;
  const uint32_t alt = BG_GetAltWeapon(weapon);
  return alt ? alt : weapon;
}

// Index 1 needs both the bit in the weapon value and a model at that index; otherwise the index is
// 0. The same index then selects the attachments' models, which keeps them matched to the
// weapon's.
int32_t viewModelIndex(uint32_t weapon, bool alt) {
  return (weapon & WEAPON_MODEL_BIT) && BG_GetWeaponViewModel(weapon, alt, 1) ? 1 : 0;
}

ScrString tagName(const char* text) { return ScrString_Find(text); }

struct ModelList {
  DObjModelEntry entries[MODEL_LIST_MAX];
  int32_t count = 0;
  // Null models and models beyond the array's end are dropped silently, so callers can pass
  // optional parts without a test and count never exceeds MODEL_LIST_MAX.
  void add(const XModel* model, ScrString tag, uint8_t flag) {
    if (!model || count >= MODEL_LIST_MAX) return;
    entries[count++] = {const_cast<XModel*>(model), tag, flag};
  }
};

void weaponName(uint32_t weapon, char* out) { BG_GetWeaponName(weapon, out, WEAPON_NAME_BUFFER); }

constexpr const char* RETICLE_TAGS[] = {"tag_reticle_acog",      "tag_reticle_red_dot",          "tag_eotech_reticle",
                                        "tag_magnifier_eotech_reticle", "tag_reticle_tavor_scope",
                                        "tag_reticle_thermal_scope"};

// Hides or shows every bone of a model on the DObj.
void setModelBonesHidden(DObj* obj, const XModel* model, bool hidden) {
  if (!obj || !model) return;
  for (int32_t slot = 0; slot < DObjGetNumModels(obj); ++slot) {
    // Matching is by model pointer and the loop goes on after a hit, so a model attached twice is
    // handled in both slots. The bones are then addressed by name through the DObj.
    if (DObjGetModel(obj, slot) != model) continue;
    for (uint32_t b = 0; b < model->numBones; ++b) CG_SetDObjBoneHidden(obj, model->boneNames[b], hidden);
  }
}

// Covers the weapon's model and its attachments' models at the same index; the hands model is left
// as it is. With hidden false it shows every bone of these models, including those the
// definition's hide tags had hidden.
void setWeaponModelsHidden(DObj* obj, uint32_t weapon, bool alt, bool hidden) {
  const int32_t index = viewModelIndex(weapon, alt);
  setModelBonesHidden(obj, BG_GetWeaponViewModel(weapon, alt, index), hidden);
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t n = BG_GetWeaponAttachments(weapon, attachments);
  for (int32_t i = 0; i < n; ++i)
    if (attachments[i]->viewModels) setModelBonesHidden(obj, attachments[i]->viewModels[index], hidden);
}

void applyHideTags(DObj* obj, uint32_t weapon, bool alt) {
  const ScrString* tags = BG_ReadWeaponDefRaw<const ScrString*>(BG_GetWeaponDef(weapon, alt), WEAPON_FIELD_HIDE_TAGS);
  if (!tags) return;
  // The list ends at the first zero name or after 32 entries. Bits are only set here, never
  // cleared, so a bone hidden for one mode stays hidden on this DObj until something shows it or
  // the DObj is rebuilt.
  for (int32_t i = 0; i < 32 && tags[i]; ++i) CG_SetDObjBoneHidden(obj, tags[i], true);
}

}  // namespace

// Client 0 gets 4000 and 4001, client 1 would get 4002 and 4003, so the two hands of different
// clients never share a number.
int32_t CG_GetViewModelHandEntityNum(int32_t localClientNum, int32_t hand) {
  return (localClientNum + 2000) * 2 + hand;
}

uint32_t CG_GetViewModelWeapon(int32_t localClientNum) {
  const ViewModelClient* c = clientOf(localClientNum);
  return c ? c->viewModelWeapon : 0;
}
// The old weapon moves to prevWeapon on each call, even when the weapon is unchanged. A second
// call with the same weapon therefore makes both fields equal and loses the weapon that came
// before.
void CG_SetViewModelWeapon(int32_t localClientNum, uint32_t weapon) {
  if (ViewModelClient* c = clientOf(localClientNum)) {
    c->prevWeapon = c->viewModelWeapon;
    c->viewModelWeapon = weapon;
  }
}

// ----- bones -----

void CG_SetDObjBoneHidden(DObj* obj, ScrString bone, bool hidden) {
  if (!obj || !bone) return;
  uint8_t index = DOBJ_BONE_NONE;
  // A bone that this DObj lacks is ignored. Callers rely on that when they pass fixed tag names
  // that only some weapons have.
  if (!DObjGetBoneIndex(obj, bone, &index)) return;
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, bits);
  // The mask is an array of 32-bit words: the index divided by 32 picks the word and the remainder
  // the bit. Bone 37 is bit 5 of word 1. The whole mask is read, changed and written back so that
  // other bones keep their state.
  const uint32_t mask = 1u << (index & 31);
  if (hidden)
    bits[index >> 5] |= mask;
  else
    bits[index >> 5] &= ~mask;
  DObjSetHidePartBits(obj, bits);
}

// False also covers a null DObj, an empty name and a bone the DObj does not have, so false alone
// does not prove that the bone is there and visible.
bool CG_IsDObjBoneHidden(const DObj* obj, ScrString bone) {
  if (!obj || !bone) return false;
  uint8_t index = DOBJ_BONE_NONE;
  if (!DObjGetBoneIndex(obj, bone, &index)) return false;
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, bits);
  return (bits[index >> 5] >> (index & 31)) & 1u;
}

// Records the name and hides the bone on both hands at once. The record is what makes it last:
// CG_UpdateViewModelHidePartsForWeapon sets the bits again from the list after each build. A name
// already listed returns its index without touching the DObjs.
int32_t CG_HideViewModelBone(int32_t localClientNum, ScrString bone) {
  ViewModelClient* c = clientOf(localClientNum);
  if (!c) return CG_VIEWMODEL_HIDDEN_BONES;
  for (int32_t i = 0; i < c->hiddenBoneCount; ++i)
    if (c->hiddenBones[i] == bone) return i;
  if (c->hiddenBoneCount >= CG_VIEWMODEL_HIDDEN_BONES) return CG_VIEWMODEL_HIDDEN_BONES;
  c->hiddenBones[c->hiddenBoneCount] = bone;
  for (int32_t hand = 0; hand < 2; ++hand)
    CG_SetDObjBoneHidden(CG_GetViewModelHand(localClientNum, hand)->dobj, bone, true);
  // The count grows after its old value is taken as the result, so the first bone added returns 0
  // and the list then holds one.
  return c->hiddenBoneCount++;
}

void CG_UnhideViewModelBone(int32_t localClientNum, ScrString bone) {
  ViewModelClient* c = clientOf(localClientNum);
  if (!c) return;
  for (int32_t i = 0; i < c->hiddenBoneCount; ++i) {
    if (c->hiddenBones[i] != bone) continue;
    // Closing the gap keeps the list packed but moves later names down by one. With A, B, C
    // listed, removing A leaves B at 0 and C at 1, so an index returned earlier by
    // CG_HideViewModelBone may no longer fit.
    for (int32_t k = i; k + 1 < c->hiddenBoneCount; ++k) c->hiddenBones[k] = c->hiddenBones[k + 1];
    c->hiddenBones[--c->hiddenBoneCount] = 0;
    for (int32_t hand = 0; hand < 2; ++hand)
      CG_SetDObjBoneHidden(CG_GetViewModelHand(localClientNum, hand)->dobj, bone, false);
    return;
  }
}

int32_t CG_GetHiddenViewModelBoneCount(int32_t localClientNum) {
  const ViewModelClient* c = clientOf(localClientNum);
  return c ? c->hiddenBoneCount : 0;
}

ScrString CG_GetHiddenViewModelBone(int32_t localClientNum, int32_t index) {
  const ViewModelClient* c = clientOf(localClientNum);
  return c && index >= 0 && index < c->hiddenBoneCount ? c->hiddenBones[index] : 0;
}

// Works only while info->hideReticleTags is set, and only hides. Clearing the flag does not bring
// the tags back by itself.
void CG_HideReticleTags(int32_t localClientNum, DObj* obj) {
  const CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  if (!info || !info->hideReticleTags) return;
  for (const char* tag : RETICLE_TAGS) CG_SetDObjBoneHidden(obj, tagName(tag), true);
}

// Sets three groups of hide bits again on each hand that has a DObj: the definition's hide tags
// for the given mode, the reticle tags and the listed bones. All three only add bits, so their
// order does not matter. The mode is a parameter because CG_UpdateViewModelWeapon passes the
// opposite one at times.
void CG_UpdateViewModelHidePartsForWeapon(int32_t localClientNum, bool alt) {
  ViewModelClient* c = clientOf(localClientNum);
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!c || !ps) return;
  for (int32_t hand = 0; hand < 2; ++hand) {
    DObj* obj = CG_GetViewModelHand(localClientNum, hand)->dobj;
    if (!obj) continue;
    applyHideTags(obj, ps->weapon, alt);
    CG_HideReticleTags(localClientNum, obj);
    for (int32_t i = 0; i < c->hiddenBoneCount; ++i) CG_SetDObjBoneHidden(obj, c->hiddenBones[i], true);
  }
}

// ----- ADS -----

float CG_GetViewModelAdsFraction(const PlayerState* ps, uint32_t weapon) {
  const ViewModelClient* c = clientOf(0);
  const float f = ps->adsFraction;
  if (f <= 0.0f) return 0.0f;
  if (f >= 1.0f) return 1.0f;
  float in = 1.0f, out = 1.0f;
  CG_GetWeaponAdsViewFractions(weapon, &in, &out);
  const float t = c && c->adsState == 1 ? in : out;
  if (t <= 0.0f) return 0.0f;
  // Stretches the last part t of the player's range over 0 to 1. With t = 0.8 and f = 0.6 this is
  // (0.6 - 0.2) / 0.8 = 0.5, and anything up to f = 0.2 clamps to 0. With t = 1 the result is f
  // itself.
  const float v = (f - (1.0f - t)) / t;
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

bool CG_GetWeaponAdsViewFractions(uint32_t, float* outIn, float* outOut) {
  // The definitions carry no separate view-model fractions: the view model
  // follows the player's fraction itself.
  *outIn = 1.0f;
  *outOut = 1.0f;
  return false;
}

void CG_UpdateAdsState(const PlayerState* ps) {
  ViewModelClient* c = clientOf(0);
  float in, out;
  if (!c || !CG_GetWeaponAdsViewFractions(ps->weapon, &in, &out)) return;
  // The exact comparisons are intended to catch only the two ends. In between, the flag keeps its
  // value, so the chosen fraction does not switch in the middle of a raise or a lowering.
  if (ps->adsFraction == 1.0f) c->adsState = 0;
  if (ps->adsFraction == 0.0f) c->adsState = 1;
}

// ----- DObjs -----

void CG_FreeViewModelDObjs(int32_t localClientNum) {
  for (int32_t hand = 0; hand < 2; ++hand) {
    CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
    if (!h || !h->dobj) continue;
    const int32_t entity = CG_GetViewModelHandEntityNum(localClientNum, hand);
    // Everything tied to the hand's entity number goes before the DObj itself: first its local
    // effect entities, then the effects of each bolt, then the bolt list that names those effects.
    // Clearing the list earlier would leave nothing to stop them by.
    CG_FreeLocalEntitiesOfEffectEntity(localClientNum, entity);
    const CgViewModelBolt* bolts = nullptr;
    const int32_t n = CG_GetViewModelBolts(localClientNum, hand, &bolts);
    for (int32_t i = 0; i < n; ++i) FX_StopEntityEffect(localClientNum, bolts[i].effect, entity, 0);
    CG_ClearViewModelBolts(localClientNum, hand);
    h->effectCount = 0;
    Com_SafeClientDObjFree(entity);
    // The null pointer is how the rest of the code sees that a hand is not built. The anim tree is
    // deliberately not touched here: CG_CreateViewModel calls this on each build and may attach
    // the same tree to the new DObj.
    h->dobj = nullptr;
  }
}

void CG_FreeViewModels(int32_t localClientNum) {
  if (!clientOf(localClientNum)) return;
  // The DObjs were created with the trees, so they are freed before the trees are.
  CG_FreeViewModelDObjs(localClientNum);
  for (int32_t hand = 0; hand < 2; ++hand) {
    CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
    if (h->tree) Com_XAnimFreeTree(h->tree);
  }
  CG_ClearViewModelInfo(localClientNum);
  CG_ClearViewModelAnimState(localClientNum);
  CG_ClearViewModelLayerState(localClientNum);
  CG_ClearViewModelNotes();
  // Also drops the hidden-bone list, the poses, the fire timers and the build count.
  // viewModelWeapon becomes 0, so the next upkeep with a weapon in hand sees a change and builds
  // again.
  g_vm = ViewModelClient{};
}

// Collects the models both hands share, frees the old DObjs, then gives each hand a kept or new
// tree and a new DObj. Weapon index 0, a missing view model or null hands return before anything
// is freed, so the old DObjs stay. forceNewTrees replaces even trees that could be kept, and
// forceAnimRebuild is passed on to the anim table update.
void CG_CreateViewModel(int32_t localClientNum, const PlayerState* ps, uint32_t weapon, XModel* handsModel,
                        bool blendIn, bool forceNewTrees, bool forceAnimRebuild) {
  ViewModelClient* c = clientOf(localClientNum);
  CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  if (!c || !info || BG_GetWeaponIndex(weapon) == 0) return;
  const bool alt = altActive(ps);
  const uint32_t modelWeapon = modelWeaponOf(ps, weapon);
  const int32_t vmIndex = viewModelIndex(weapon, alt);
  // The same weapon with only its mode flipped. This case alone carries the kept slots over into
  // the new tree further down.
  const bool altToggled = c->viewModelWeapon == weapon && (info->builtAlt != 0) != alt;
  // Must be worked out before lastWeaponFlags is overwritten below, since it compares the flags of
  // the last build with the present state.
  const bool compatible = BG_BothWeaponsHaveAnim107(ps, c->lastWeaponFlags, c->prevWeapon, weapon) &&
                          (info->builtAlt != 0) == alt;
  c->lastWeaponFlags = ps->weaponFlags;
  const XModel* viewModel = BG_GetWeaponViewModel(weapon, alt, vmIndex);
  if (!viewModel) return;
  CG_UpdateViewModelWeaponAnims(localClientNum, ps, c->prevWeapon, weapon, info, forceAnimRebuild);
  const uint8_t dualState = heldDualState(ps, modelWeapon);
  // The trees survive only if the weapon is the same or compatible, and mode, dual-wield state and
  // hands are all unchanged. It has to come before info->handsModel is replaced, or the hands
  // would always compare equal.
  const bool reuse = (c->viewModelWeapon == weapon || compatible) && (info->builtAlt != 0) == alt &&
                     c->dualWieldState == dualState && handsModel == info->handsModel;
  info->handsModel = handsModel;
  if (!handsModel) return;

  ModelList base;
  base.add(handsModel, 0, 0);
  if (!info->hideWeapon) base.add(viewModel, tagName("tag_weapon"), 0);
  if (info->headgearModel) base.add(info->headgearModel, tagName("tag_gasmask"), 0);
  // The parts are written straight into the free tail of the array. With three entries in use it
  // gets a pointer to entry 3 and room for MODEL_LIST_MAX - 3, and the return value is taken as
  // the number added.
  base.count += CG_BuildCustomAttachmentParts(localClientNum, base.entries + base.count, MODEL_LIST_MAX - base.count);
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t attachmentCount = BG_GetWeaponAttachments(weapon, attachments);
  if (!info->hideWeapon) {
    for (int32_t i = 0; i < attachmentCount; ++i)
      if (attachments[i]->viewModels) base.add(attachments[i]->viewModels[vmIndex], 0, 0);
    if (!info->hideReticleTags)
      if (const WeaponAttachment* scope = BG_GetAttachmentOfType(weapon, 0); scope && scope->scopeModels)
        base.add(scope->scopeModels[BG_GetWeaponScopeIndex(weapon)], 0, 0);
  }

  // The old DObjs have to go before the loop, because the loop may free the trees they were
  // created with.
  CG_FreeViewModelDObjs(localClientNum);
  const WeaponDef* def = BG_GetWeaponDef(weapon, alt);
  for (int32_t hand = 0; hand < 2; ++hand) {
    CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
    // Remembered now because h->tree may be freed and replaced below, while the restore step still
    // needs to know whether there was anything to save.
    const bool hadValidTree = h->tree && h->tree->anims && h->tree->anims->size != 0;
    // Without dual wield the second hand keeps neither a tree nor a DObj. Its tree is dropped here
    // so that a later dual-wield build starts a new one.
    if (dualState == 0 && hand == 1) {
      if (h->tree) Com_XAnimFreeTree(h->tree);
      h->tree = nullptr;
      continue;
    }
    float keptWeights[CG_VIEWMODEL_KEPT_SLOTS] = {};
    float keptTimes[CG_VIEWMODEL_KEPT_SLOTS] = {};
    CgMechViewModelAnims mechAnims{};
    bool newTree = false;
    if ((!reuse || forceNewTrees) && h->tree) {
      if (hadValidTree) CG_MechSaveViewModelAnims(ps, h, &mechAnims);
      if (hadValidTree && altToggled)
        for (int32_t i = 0; i < CG_VIEWMODEL_KEPT_SLOTS; ++i) {
          // Weights and times are read before the tree is freed, and kept in locals until the new
          // DObj exists.
          keptWeights[i] = XAnimGetWeight(h->tree, CG_VIEWMODEL_KEPT_SLOT_LIST[i]);
          keptTimes[i] = XAnimGetTime(h->tree, CG_VIEWMODEL_KEPT_SLOT_LIST[i]);
        }
      Com_XAnimFreeTree(h->tree);
      h->tree = nullptr;
    }
    if (!h->tree) {
      // Table 0 is the last resort of the choice below for a single weapon, so an empty one ends
      // the game session with an error instead of building a tree without anims.
      if (info->tables[0].size == 0) {
        char name[WEAPON_NAME_BUFFER];
        weaponName(weapon, name);
        Com_Error(ERR_DROP, "\x1f" "CG_RegisterWeapon: No idle anim specified for [%s]", name);
      }
      int32_t table = 0;
      // Even tables are the normal mode and the odd one after each is its alternate: 0 and 1 for a
      // single weapon, 2 and 3 for the right hand, 4 and 5 for the left. A left hand in alternate
      // mode wants 5; if that is empty, clearing the low bit gives 4.
      if (dualState && info->tables[2].size != 0) table = hand == 0 ? 2 : 4;
      if (alt) ++table;
      if (info->tables[table].size == 0) table &= ~1;
      h->tree = Com_XAnimCreateTree(info->tables[table].anims());
      newTree = true;
    }
    // A copy for each hand, so that one hand's extra part and the knife do not end up in the other
    // hand's list.
    ModelList list = base;
    if (h->extraPartModel) list.add(h->extraPartModel, tagName("tag_clip"), 0);
    if (info->knifeModel) {
      const ScrString knifeTag = BG_ReadWeaponDefRaw<ScrString>(def, WEAPON_FIELD_KNIFE_TAG);
      list.add(info->knifeModel, knifeTag ? knifeTag : tagName("tag_knife_attach"), 0);
    }
    const int32_t entity = CG_GetViewModelHandEntityNum(localClientNum, hand);
    h->dobj = Com_ClientDObjCreate(list.entries, list.count, h->tree, entity);
    if (newTree) {
      // No anim is recorded for a new tree, so CG_UpdateViewModelHandAnims finds a mismatch with
      // the player's anim and starts it. A reused tree keeps its record and goes on playing.
      h->currentWeaponAnim = -1;
      XAnimSetRate(h->tree, 0, 0.0f);
      XAnimSetGoalWeight(h->dobj, 0, 1.0f, 0.0f, 1.0f, 0, 0, true);
      XAnimSetGoalWeight(h->dobj, CG_WEAPON_ANIM_IDLE, 1.0f, 0.0f, 1.0f, 0, 0, true);
      if (hadValidTree && altToggled)
        for (int32_t i = 0; i < CG_VIEWMODEL_KEPT_SLOTS; ++i) {
          if (keptWeights[i] <= 0.0f) continue;
          const uint32_t slot = CG_VIEWMODEL_KEPT_SLOT_LIST[i];
          // Carried slots get their old weight with no blend and rate 0, so they hold their pose
          // instead of playing on. Slots that had no weight are skipped.
          XAnimSetGoalWeight(h->dobj, slot, keptWeights[i], 0.0f, 0.0f, 0, 0, false);
          if (keptTimes[i] > 0.0f && slot < h->tree->anims->size) XAnimSetTime(h->tree, slot, keptTimes[i]);
        }
      // Runs for each new tree, also when nothing was saved; mechAnims is then still zeroed from
      // its declaration.
      CG_MechRestoreViewModelAnims(ps, h, &mechAnims);
    }
    if (!info->hideWeapon) {
      applyHideTags(h->dobj, weapon, alt);
      CG_HideReticleTags(localClientNum, h->dobj);
      if (info->knifeModel)
        CG_SetViewModelKnifeHidden(h->dobj, info->knifeModel,
                                   ViewmodelKnifeBladeShouldBeHidden(localClientNum, weapon, hand));
    }
    if (blendIn) XAnimUpdate(h->dobj, 0.05f, false, 0);
  }
  // The new DObjs have none of the listed bones hidden yet, so the list is applied once more over
  // both hands.
  CG_UpdateViewModelHidePartsForWeapon(localClientNum, alt);
  ++c->buildCount;
  // The hands now show this weapon: later frames compare against it.
  c->dualWieldState = dualState;
  // The test protects prevWeapon: rebuilding the same weapon, for example with other hands, must
  // not overwrite the weapon that was shown before.
  if (c->viewModelWeapon != weapon) CG_SetViewModelWeapon(localClientNum, weapon);
}

// Gives out the address inside the record because callers also write it: CG_ViewModelAdsFireAnim
// sets it to -1 and back to 0.
int32_t* CG_GetViewModelFireAnimTimer(int32_t localClientNum, int32_t hand) {
  ViewModelClient* c = clientOf(localClientNum);
  return c && (hand == 0 || hand == 1) ? &c->fireAnimTimers[hand] : nullptr;
}

int32_t CG_GetViewModelBuildCount(int32_t localClientNum) {
  const ViewModelClient* c = clientOf(localClientNum);
  return c ? c->buildCount : 0;
}

void CG_UpdateHeldWeaponViewModels(int32_t localClientNum) { CG_UpdateViewModelWeapon(localClientNum); }

void CG_SetHandsModel(int32_t localClientNum, int32_t configstringIndex) {
  XModel* model = R_RegisterModel(CL_GetConfigstring(configstringIndex));
  // A name the renderer does not know leaves the hands in use.
  if (model) CG_SetViewModelHands(localClientNum, model);
}

void CG_SetViewModelHands(int32_t localClientNum, XModel* handsModel) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  const CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  // The return also covers hands already in use, so repeated calls cost no rebuild. When the
  // weapon has no view model, the new hands are not recorded either.
  if (!ps || !info || handsModel == info->handsModel) return;
  if (!BG_GetWeaponViewModel(ps->weapon, altActive(ps), 0)) return;
  CG_CreateViewModel(localClientNum, ps, ps->weapon, handsModel, true, false, false);
}

void CG_UpdateViewModelWeapon(int32_t localClientNum) {
  ViewModelClient* c = clientOf(localClientNum);
  CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!c || !info || !ps) return;
  for (uint32_t held : ps->heldWeapons)
    if (BG_GetWeaponIndex(held)) CG_StreamHeldWeaponModels(localClientNum, held);
  const bool alt = altActive(ps);
  const bool inUse = BG_GetWeaponIndex(ps->weapon) != 0;
  // The mode is compared only with a weapon in use, because builtAlt is only updated for one;
  // otherwise an empty hand in alternate mode would ask for a build on each call.
  if (info->builtWeapon != ps->weapon || (inUse && (info->builtAlt != 0) != alt)) {
    XModel* hands = info->handsModel ? info->handsModel : CG_GetWeaponDefaultHandsModel(ps->weapon);
    CG_CreateViewModel(localClientNum, ps, ps->weapon, hands, true, false, false);
    // Set after the build on purpose. CG_CreateViewModel compares the old builtAlt with the new
    // mode to detect a flip and carry the kept slots over.
    if (inUse) info->builtAlt = alt ? 1 : 0;
  }
  const uint32_t state = ps->weaponHands[0].weaponState;
  // While hand 0 is in state 2 the hide tags follow the mode opposite to the built one, on each
  // frame. The first frame after it applies the player's actual mode, and later frames do nothing.
  // For states 0, 2, 2, 0 that means no pass, two opposite passes and one actual pass.
  if (c->lastWeaponState == 2)
    CG_UpdateViewModelHidePartsForWeapon(localClientNum, state != 2 ? alt : !info->builtAlt);
  else if (state == 2)
    CG_UpdateViewModelHidePartsForWeapon(localClientNum, !info->builtAlt);
  c->lastWeaponState = state;

  for (int32_t hand = 0; hand < 2; ++hand) {
    DObj* obj = CG_GetViewModelHand(localClientNum, hand)->dobj;
    if (!obj) continue;
    const float ads = CG_GetViewModelAdsFraction(ps, ps->weapon);
    // The two scope bones are exclusive: above 0.99 only the on bone may show, below it only the
    // off bone. Both are set each frame, so a rebuild needs no special case.
    if (ads > 0.99f) {
      CG_SetDObjBoneHidden(obj, tagName("tag_scope_ads_off"), true);
      CG_SetDObjBoneHidden(obj, tagName("tag_scope_ads_on"), false);
    } else {
      if (c->adsHidden) {
        setWeaponModelsHidden(obj, ps->weapon, alt, false);
        applyHideTags(obj, ps->weapon, alt);
        c->adsHidden = 0;
        info->hideReticleTags = 0;
      }
      CG_SetDObjBoneHidden(obj, tagName("tag_scope_ads_off"), false);
      CG_SetDObjBoneHidden(obj, tagName("tag_scope_ads_on"), true);
    }
  }
}

void CG_UpdateViewModel(int32_t localClientNum) {
  ViewModelClient* c = clientOf(localClientNum);
  CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!c || !info || !ps) return;
  // Cleared before the early returns, so a frame that does not step a hand reports no notetracks
  // instead of those of the frame before.
  c->frameNoteCount[0] = c->frameNoteCount[1] = 0;
  // A dead player leaves the alternate mode.
  if (ps->pmType >= PM_DEAD && altActive(ps)) CG_ReleaseWeaponAltMode(localClientNum);
  if (BG_GetWeaponIndex(ps->weapon) == 0) return;
  CG_UpdateViewModelWeaponAnims(localClientNum, ps, c->prevWeapon, ps->weapon, info, false);
  const uint8_t dualState = heldDualState(ps, modelWeaponOf(ps, ps->weapon));
  // Compared before the next line stores the new dual-wield state, since afterwards there would be
  // no difference to see.
  bool changed = c->viewModelWeapon != ps->weapon || c->dualWieldState != dualState;
  c->dualWieldState = dualState;
  const int32_t hands = dualState ? 2 : 1;
  for (int32_t hand = 0; hand < hands; ++hand) {
    if (!CG_GetViewModelHand(localClientNum, hand)->dobj) changed = true;
    if (CG_ViewModelPartsChanged(localClientNum, hand)) changed = true;
  }
  // The weapon is hidden only for an armless grenade held in its throw; no
  // definition here asks for that.
  const uint8_t hideWeapon = 0;
  XModel* handsModel = info->handsModel ? info->handsModel : CG_GetWeaponDefaultHandsModel(ps->weapon);
  if (hideWeapon != info->hideWeapon) {
    info->hideWeapon = hideWeapon;
    CG_CreateViewModel(localClientNum, ps, ps->weapon, handsModel, false, false, false);
  } else if (changed) {
    CG_CreateViewModel(localClientNum, ps, ps->weapon, handsModel, false, false, false);
  }
  // A weapon without any view model has nothing to show in first person;
  // only one that has one but got no hands is an error.
  if (!BG_GetWeaponViewModel(ps->weapon, altActive(ps), viewModelIndex(ps->weapon, altActive(ps)))) return;
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  for (int32_t hand = 0; hand < hands; ++hand) {
    CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
    if (!h->dobj) {
      char name[WEAPON_NAME_BUFFER];
      weaponName(ps->weapon, name);
      Com_Error(ERR_DROP,
                "\x1f" "no viewmodel set for player %d for '%s' in '%s' hand. Set viewmodel hands in script or weapon "
                "settings",
                localClientNum, name, hand == 0 ? "right" : "left");
    }
    // Only the toggle bit is removed, which leaves the anim code. The full value with the bit is
    // what the anim code compares to notice a repeat of the same anim.
    const uint32_t anim = ps->weaponHands[hand].weaponAnim & ~WEAPON_ANIM_TOGGLE;
    if (ps->pmFlags & (0x800u | 0x10000000u))
      c->fireAnimTimers[hand] = 0;
    else if (anim == 2) {
      // The start time is taken once. While the fire anim goes on, a positive timer is left alone,
      // so elapsed time counts from its first frame.
      if (c->fireAnimTimers[hand] <= 0 && cgs) c->fireAnimTimers[hand] = cgs->time;
    } else if (anim != 0 || c->fireAnimTimers[hand] > 0) {
      // Any other anim, or a timer still running at anim 0, ends the fire. A value of -1 at anim 0
      // does not get here, so a pending settle is kept.
      c->fireAnimTimers[hand] = 0;
    }
    CG_UpdateViewModelHandAnims(localClientNum, ps, hand);
    if (!cgs) continue;
    // The notetracks this frame's step passes go to the hand's reactions.
    XAnimClearNotifyList();
    // Frame time is in milliseconds and the anim step takes seconds: 16 becomes 0.016. The goals
    // set just above take effect in this step, so the order matters.
    XAnimUpdate(h->dobj, float(cgs->frameTime) * 0.001f, true, 0);
    keepFrameNotes(c, hand);
    CG_ViewModelHandNotetracks(localClientNum, ps, hand);
  }
  // Has to wait until both hands are done, since each compares the player's weapon flags with
  // those recorded here on the frame before.
  CG_ViewModelAnimEndFrame(localClientNum, ps);
}

// ----- poses -----

void CG_SetViewModelPlacement(DObj*, int32_t localClientNum, int32_t hand, const float* origin,
                              const float (*axis)[3]) {
  ViewModelClient* c = clientOf(localClientNum);
  if (!c || hand < 0 || hand > 1) return;
  CgViewModelPose& p = c->poses[hand];
  for (int32_t i = 0; i < 3; ++i) p.origin[i] = origin[i];
  // The angles of the axis (forward, left, up).
  const float* f = axis[0];
  const float* l = axis[1];
  const float* u = axis[2];
  // Length of the forward vector on the ground plane. It is 0 when the hand points straight up or
  // down; yaw and roll are then set to 0 because the axis no longer defines them separately.
  const float flat = std::sqrt(f[0] * f[0] + f[1] * f[1]);
  constexpr float DEG = 57.29577951308232f;
  // Pitch is negative upwards: a forward vector with equal flat and vertical parts gives -45, one
  // pointing straight up gives -90.
  p.angles[0] = -std::atan2(f[2], flat) * DEG;
  p.angles[1] = flat > 0.0f ? std::atan2(f[1], f[0]) * DEG : 0.0f;
  p.angles[2] = flat > 0.0f ? std::atan2(l[2], u[2]) * DEG : 0.0f;
}

void CG_SaveViewModelPrevPlacement(int32_t localClientNum, int32_t hand) {
  ViewModelClient* c = clientOf(localClientNum);
  if (!c || hand < 0 || hand > 1) return;
  CgViewModelPose& p = c->poses[hand];
  for (int32_t i = 0; i < 3; ++i) {
    // Each value moves one step: the stored pose becomes the previous one, then the present pose
    // is stored. If the hand is at A on one call and at B on the next, the second call leaves
    // prevOrigin at A. Swapping the two steps would make previous and present equal.
    p.prevOrigin[i] = c->sideOrigin[hand][i];
    p.prevAngles[i] = c->sideAngles[hand][i];
    c->sideOrigin[hand][i] = p.origin[i];
    c->sideAngles[hand][i] = p.angles[i];
  }
}

const XAnimNotifyInfo* CG_GetViewModelFrameNotetracks(int32_t localClientNum, int32_t hand, int32_t* outCount) {
  const ViewModelClient* c = clientOf(localClientNum);
  *outCount = 0;
  if (!c || hand < 0 || hand > 1) return nullptr;
  *outCount = c->frameNoteCount[hand];
  // Points into the record, so the contents last until the hand is stepped again or the client is
  // reset.
  return c->frameNotes[hand];
}

const CgViewModelPose* CG_GetViewModelPose(int32_t localClientNum, int32_t hand) {
  const ViewModelClient* c = clientOf(localClientNum);
  return c && (hand == 0 || hand == 1) ? &c->poses[hand] : nullptr;
}

// ----- save game -----

void CG_SaveViewModelAnimTrees(MemFile* file) {
  const PlayerState* ps = CG_GetPredictedPlayerState(0);
  const bool weaponInUse = ps && BG_GetWeaponIndex(ps->weapon) != 0;
  for (int32_t hand = 0; hand < 2; ++hand) {
    CgViewModelHand* h = CG_GetViewModelHand(0, hand);
    // Decided at the moment of saving. Without a weapon in use the hand counts as absent even if a
    // DObj is still there, and no tree is written for it.
    h->dobjPresent = weaponInUse && h->dobj ? 1 : 0;
    MemFile_WriteData(file, int32_t(sizeof(h->dobjPresent)), &h->dobjPresent);
    MemFile_WriteData(file, int32_t(sizeof(h->currentWeaponAnim)), &h->currentWeaponAnim);
  }
  // Trees come after the flags and anims of both hands. CG_RestoreViewModel reads in the same
  // order, because it needs both flags before it can build and know which trees follow.
  for (int32_t hand = 0; hand < 2; ++hand) {
    const CgViewModelHand* h = CG_GetViewModelHand(0, hand);
    if (!h->dobjPresent) continue;
    if (!h->dobj) Com_Error(ERR_DROP, "CG_SaveViewModelAnimTrees: viewmodel has no dobj\n");
    XAnimSaveTree(h->dobj, file);
  }
}

void CG_RestoreViewModel(MemFile* file, const PlayerState* ps, int32_t localClientNum) {
  CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  if (!info) return;
  for (int32_t hand = 0; hand < 2; ++hand) {
    CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
    MemFile_ReadData(file, int32_t(sizeof(h->dobjPresent)), &h->dobjPresent);
    MemFile_ReadData(file, int32_t(sizeof(h->currentWeaponAnim)), &h->currentWeaponAnim);
  }
  // The trees are the last of the client's save: a view model that cannot
  // be built leaves them unread.
  if (!ps || BG_GetWeaponIndex(ps->weapon) == 0) return;
  XModel* hands = info->handsModel ? info->handsModel : CG_GetWeaponDefaultHandsModel(ps->weapon);
  if (!hands) return;
  // Copied first because the build below creates new trees and resets currentWeaponAnim to -1; the
  // saved values are put back afterwards.
  const int32_t anims[2] = {CG_GetViewModelHand(localClientNum, 0)->currentWeaponAnim,
                            CG_GetViewModelHand(localClientNum, 1)->currentWeaponAnim};
  if (CG_GetViewModelHand(localClientNum, 0)->dobjPresent)
    CG_CreateViewModel(localClientNum, ps, ps->weapon, hands, true, true, false);
  for (int32_t hand = 0; hand < 2; ++hand) {
    CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
    h->currentWeaponAnim = anims[hand];
    if (!h->dobjPresent) continue;
    if (!h->dobj) return;
    // The build has already given the new tree an idle pose. It is cleared so that the loaded
    // state does not mix with it.
    if (h->tree) XAnimClearTree(h->tree);
    XAnimLoadTree(h->dobj, file);
  }
}
