// The view model's weapon and ADS animation.
#include "cgame/cg_viewmodel_anim.h"

#include <cstring>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_notify.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_client_services.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_viewmodel_layers.h"
#include "core/dvars/dvar.h"
#include "script/scr_stringlist.h"

// Turns the player's weapon anim code into goal weights, rates and times on each hand's anim tree.
// CG_UpdateViewModelHandAnims is the way in: it runs the ADS step, then, if the anim or the weapon
// changed, fades out the old anim and picks a start routine, and last updates the layers and the
// sprint rate. It sets goals, and the XAnimUpdate that follows in CG_UpdateViewModel moves the
// weights towards them. The anim now playing is recorded on the hand, the fire timer in the view
// model's record, and the sound latch and last frame's weapon flags in g_anim.
// CG_ViewModelAnimEndFrame has to come after both hands.
const ViewModelAnimTransition CG_VIEWMODEL_ANIM_TRANSITIONS[CG_VM_TRANSITION_ROWS] = {
    {1, 49, 0.1f, 0.1f},  {52, 53, 0.1f, 0.1f}, {52, 1, 0.1f, 0.1f},  {52, 2, 0.1f, 0.1f},  {52, 24, 0.2f, 0.1f},
    {52, 26, 0.2f, 0.1f}, {52, 25, 0.2f, 0.1f}, {52, 32, 0.2f, 0.1f}, {52, 33, 0.2f, 0.1f}, {49, 53, 0.1f, 0.1f},
    {49, 51, 0.5f, 0.5f}, {49, 1, 0.1f, 0.1f},  {53, 24, 0.2f, 0.1f}, {53, 26, 0.2f, 0.1f}, {53, 25, 0.2f, 0.1f},
    {53, 32, 0.2f, 0.1f}, {53, 33, 0.2f, 0.1f}, {53, 3, 0.2f, 0.1f},  {51, 1, 0.1f, 0.1f},  {51, 3, 0.1f, 0.1f},
    {51, 24, 0.1f, 0.1f}, {51, 26, 0.1f, 0.1f}, {51, 25, 0.1f, 0.1f}, {51, 32, 0.1f, 0.1f}, {51, 33, 0.1f, 0.1f},
    {40, 49, 0.1f, 0.1f},
};

namespace {

constexpr uint32_t LAST_WEAPON_SLOT = 127;
constexpr uint16_t ENTITY_NONE = 3999;

struct AnimClient {
  // 1 after the raise sound has played, 0 after the lower sound. It is shared by both hands, so
  // with two weapons one raise plays its sound once.
  uint8_t adsLatch;
  // The flags as they were at the end of the last frame, compared with the present ones to decide
  // whether a weapon change keeps its anims.
  uint32_t prevWeaponFlags;
};
AnimClient g_anim;

AnimClient* clientOf(int32_t lc) { return lc == 0 ? &g_anim : nullptr; }

bool altOf(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }
// Strips the toggle bit. The result is an anim code, which is a different numbering from the tree
// slots; slotOf translates one into the other.
uint32_t animOf(uint32_t weaponAnim) { return weaponAnim & ~WEAPON_ANIM_TOGGLE; }

DObj* dobjOf(int32_t lc, int32_t hand) {
  const CgViewModelHand* h = CG_GetViewModelHand(lc, hand);
  return h ? h->dobj : nullptr;
}
XAnimTree* treeOf(int32_t lc, int32_t hand) {
  const CgViewModelHand* h = CG_GetViewModelHand(lc, hand);
  return h ? h->tree : nullptr;
}
// The range test before direct tree access. Trees are built from tables of varying size, so a
// fixed slot number may lie beyond the end.
bool inTree(const XAnimTree* tree, uint32_t slot) { return tree && tree->anims && slot < tree->anims->size; }

// slot -> w over b at rate r.
void goal(DObj* obj, uint32_t slot, float w, float b, float r, uint16_t notifyType = 0, bool restart = false) {
  // Slots that the tree lacks are ignored, which lets callers loop over fixed slot ranges without
  // testing each one.
  if (!obj || !inTree(obj->tree, slot)) return;
  XAnimSetGoalWeight(obj, slot, w, b, r, 0, notifyType, restart);
}
// A slot outside the tree counts as weight 0, the same as one that is not playing.
float weightOf(const XAnimTree* tree, uint32_t slot) { return inTree(tree, slot) ? XAnimGetWeight(tree, slot) : 0.0f; }

bool dualWieldHands(const PlayerState* ps) {
  return ps->dualWieldActive == 1 && !BG_IsShieldClassNotRiotShieldType(ps->weapon, altOf(ps));
}

// Whether the player's anim list of the hand has the slot (the tables fill
// missing slots with the idle, so they cannot tell).
bool hasSlot(const PlayerState* ps, int32_t hand, uint32_t slot) {
  return BG_PlayerHasAnim(ps, int32_t(slot), hand, 0);
}

uint32_t slotOf(const PlayerState* ps, uint32_t anim, uint32_t weapon, int32_t hand) {
  return uint32_t(BG_MapWeaponAnim(ps, anim, weapon, altOf(ps), hand, 0));
}

// Gives the slot being left. No recorded anim, a recorded 0 or a bare toggle bit all count as
// idle. The old code is mapped with the weapon passed in, not with the one it was started for.
uint32_t prevSlotOf(const PlayerState* ps, const CgViewModelHand* h, uint32_t weapon, int32_t hand) {
  if (h->currentWeaponAnim <= 0) return CG_VM_SLOT_IDLE;
  const uint32_t a = animOf(uint32_t(h->currentWeaponAnim));
  if (a == 0) return CG_VM_SLOT_IDLE;
  return slotOf(ps, a, weapon, hand);
}

bool attachmentNameIs(uint32_t weapon, const char* name) {
  const WeaponAttachment* list[MAX_WEAPON_ATTACHMENTS];
  const int32_t n = BG_GetWeaponAttachments(weapon, list);
  for (int32_t i = 0; i < n; ++i)
    if (list[i] && list[i]->name && std::strcmp(list[i]->name, name) == 0) return true;
  return false;
}

// The definitions carry no separate ADS view fractions: a weapon with an
// ADS-up anim follows the player's fraction; one without shows the rest pose.
bool hasAdsViewFractions(const PlayerState* ps, int32_t hand) { return hasSlot(ps, hand, CG_VM_SLOT_ADS_UP); }

// Whether the hand's anim has passed its "interruptible" notetrack.
bool animInterruptible(const PlayerState* ps, const CgViewModelHand* h, uint32_t weapon, int32_t hand) {
  if (h->currentWeaponAnim < 0) return false;
  const int32_t slot = int32_t(slotOf(ps, animOf(uint32_t(h->currentWeaponAnim)), weapon, hand));
  int32_t length = 0;
  const uint32_t at = BG_GetPlayerAnimLength(ps, hand, altOf(ps), slot, 0, ScrString_Find("interruptible"), &length);
  if (at == BG_ANIM_LENGTH_NONE) return false;
  // weaponTime counts down, so length minus it is the time played. With a length of 2000 and the
  // notetrack at 1500, a remainder of 600 means 1400 played and false; a remainder of 400 means
  // 1600 and true.
  return length - ps->weaponHands[hand].weaponTime >= int32_t(at);
}

void releaseTimes(const PlayerState* ps, uint32_t weapon, int32_t* t1, int32_t* t2) {
  BG_GetFireTimePair(weapon, altOf(ps), dualWieldHands(ps), t1, t2);
}

void finishStart(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon) {
  CgViewModelHand* h = CG_GetViewModelHand(lc, hand);
  // Stores the full anim value with its toggle bit. The next frame then compares equal and leaves
  // the anim alone, while a flipped bit starts the same anim again.
  h->currentWeaponAnim = int32_t(ps->weaponHands[hand].weaponAnim);
  CG_SetViewModelWeapon(lc, weapon);
  CG_ViewModelSetAltModePose(lc, ps, hand, uint32_t(h->currentWeaponAnim), weapon, altOf(ps));
}

float perkScaled(const PlayerState* ps, float rate, uint32_t state) {
  const auto divide = [rate](const dvar* d, float fallback) {
    const float m = d ? d->current.value : fallback;
    // The perks' values shorten times, so the rate is divided: rate 1 with 0.5 becomes 2. A value
    // of 0 cannot divide and gives a rate of 1000 instead, which ends the anim almost at once.
    return m == 0.0f ? 1000.0f : rate / m;
  };
  // At most one perk applies, chosen by the hand's weapon state. The range tests depend on the
  // order of the state values, so new states placed between the bounds would be included.
  if (state >= WS_RELOADING && state <= WS_RELOAD_END && BG_HasPerk(ps, 1))
    return divide(perk_dvars.perk_weapReloadMultiplier, 0.5f);
  if (state == WS_RECHAMBERING && BG_HasPerk(ps, 2)) return divide(perk_dvars.perk_weapRateMultiplier, 0.75f);
  if (state == WS_SPRINT_DROP && BG_HasPerk(ps, 17))
    return divide(perk_dvars.perk_sprintRecoveryMultiplierVisual, 0.6f);
  if (state >= WS_OFFHAND_INIT && state <= WS_OFFHAND_END && BG_HasPerk(ps, 19)) return rate / 0.65f;
  return rate;
}

// ----- the ADS step -----

void playAdsSound(int32_t lc, const PlayerState* ps, uint32_t weapon, uint32_t field) {
  const auto* sound = BG_ReadWeaponDefRaw<const SoundAliasList*>(BG_GetWeaponDef(weapon, altOf(ps)), field);
  if (sound) CG_PlayEntitySoundAlias(lc, ps->clientNum, sound);
}

void fireBlendBack(DObj* obj) {
  // The down slot takes what the fire slot leaves: with fire at 0.3 it goes to 0.7 at once, while
  // fire fades over 0.15 seconds. A down slot with practically no weight is not brought in.
  if (weightOf(obj->tree, CG_VM_SLOT_ADS_DOWN) > 0.001f)
    goal(obj, CG_VM_SLOT_ADS_DOWN, 1.0f - weightOf(obj->tree, CG_VM_SLOT_ADS_FIRE), 0.0f, 0.0f);
  goal(obj, CG_VM_SLOT_ADS_FIRE, 0.0f, 0.15f, 0.0f);
}

bool isFireBlendBackAnim(uint32_t a) { return a == 3 || a == 20 || a == 21 || a == 24; }

// True when the step ended early (the ADS fire slot took this frame).
void adsStep(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t a, uint32_t weapon) {
  AnimClient* c = clientOf(lc);
  DObj* obj = dobjOf(lc, hand);
  if (!c || !obj) return;
  const bool swim = attachmentNameIs(weapon, "swim");
  const float f = CG_GetViewModelAdsFraction(ps, weapon);
  // Without an ADS-up anim there is nothing to raise. The down anim is then held at fraction 0,
  // which puts it at time 1, its last frame, as the rest pose.
  if (!hasAdsViewFractions(ps, hand)) {
    if (c->adsLatch == 1 && f > 0.0f) {
      c->adsLatch = 0;
      playAdsSound(lc, ps, weapon, WEAPON_FIELD_ADS_LOWER_SOUND);
    }
    // Fire comes first and ends the step, because CG_ViewModelSetAdsPair below fades the fire slot
    // out again.
    if (a == 2 && CG_ViewModelHasAdsFireAnims(lc, ps, hand)) {
      CG_ViewModelAdsFireAnim(lc, ps, weapon, hand, CG_VM_SLOT_ADS_FIRE);
      return;
    }
    if (hasSlot(ps, hand, CG_VM_SLOT_ADS_DOWN)) CG_ViewModelSetAdsPair(0.0f, obj, CG_VM_SLOT_ADS_DOWN, swim, 0.0f);
    if (isFireBlendBackAnim(a) && CG_ViewModelHasAdsFireAnims(lc, ps, hand)) fireBlendBack(obj);
    return;
  }
  const WeaponHandState& hs = ps->weaponHands[hand];
  // No definition carries an ADS block time: a reload blocks the raise
  // until its anim passes its "interruptible" notetrack.
  const bool blocked = hs.weaponState == WS_RELOADING && hs.weaponTime > 0 &&
                       !animInterruptible(ps, CG_GetViewModelHand(lc, hand), weapon, hand);
  const bool raising = (ps->pmFlags & PMF_ADS) && !(ps->weaponFlags & WF_OFFHAND_IN_USE);
  // A blocked raise goes on to the lowering branch, so during a reload the down anim still follows
  // the player's fraction. The raise takes over once the reload can be interrupted.
  if (raising && !blocked) {
    if (hasSlot(ps, hand, CG_VM_SLOT_ADS_UP)) {
      // The sound belongs to the start of the movement, so it needs a low fraction as well as an
      // open latch. Dropping to 0.5 and raising again does not repeat it.
      if (c->adsLatch == 0 && f < 0.4f) {
        c->adsLatch = 1;
        playAdsSound(lc, ps, weapon, WEAPON_FIELD_ADS_RAISE_SOUND);
      }
      CG_ViewModelSetAdsPair(f, obj, CG_VM_SLOT_ADS_UP, swim, 0.0f);
    }
    return;
  }
  if (a == 2 && CG_ViewModelHasAdsFireAnims(lc, ps, hand)) {
    CG_ViewModelAdsFireAnim(lc, ps, weapon, hand, CG_VM_SLOT_ADS_FIRE);
    return;
  }
  if (hasSlot(ps, hand, CG_VM_SLOT_ADS_DOWN)) {
    // Mirrors the raise: the latch must be closed and the fraction still above 0.6. A raise let go
    // at 0.5 therefore plays no lower sound.
    if (c->adsLatch == 1 && f > 0.6f) {
      c->adsLatch = 0;
      playAdsSound(lc, ps, weapon, WEAPON_FIELD_ADS_LOWER_SOUND);
    }
    CG_ViewModelSetAdsPair(f, obj, CG_VM_SLOT_ADS_DOWN, swim, 0.0f);
  }
  if (isFireBlendBackAnim(a) && CG_ViewModelHasAdsFireAnims(lc, ps, hand)) fireBlendBack(obj);
}

// ----- groups -----

void startIdleIfStill(int32_t lc, const PlayerState* ps, uint32_t weapon, int32_t hand, uint32_t p, float b) {
  // An idle that already carries weight is left running; starting it again would jump back to its
  // first frame.
  if (weightOf(treeOf(lc, hand), CG_VM_SLOT_IDLE) == 0.0f)
    CG_ViewModelStartAnim(lc, ps, weapon, hand, CG_VM_SLOT_IDLE, p, b);
}

void playOverlay(int32_t lc, const PlayerState* ps, uint32_t weapon, int32_t hand, uint32_t n, uint32_t p, float b) {
  DObj* obj = dobjOf(lc, hand);
  if (hasSlot(ps, hand, CG_VM_SLOT_ADS_UP)) goal(obj, CG_VM_SLOT_ADS_UP, 0.0f, b, 1.0f);
  if (hasSlot(ps, hand, CG_VM_SLOT_ADS_DOWN)) goal(obj, CG_VM_SLOT_ADS_DOWN, 0.0f, b, 1.0f);
  // The idle goes first because starting it sends the other weapon slots to 0. The overlay is
  // raised afterwards, so its goal of 1 replaces that 0 and it plays above the idle.
  CG_ViewModelStartAnim(lc, ps, weapon, hand, CG_VM_SLOT_IDLE, p, 0.1f);
  if (hasSlot(ps, hand, n)) goal(obj, n, 1.0f, b, 1.0f, 1, true);
  finishStart(lc, ps, hand, weapon);
}

void playCounted(int32_t lc, const PlayerState* ps, uint32_t weapon, int32_t hand, uint32_t n, uint32_t p, float b) {
  DObj* obj = dobjOf(lc, hand);
  startIdleIfStill(lc, ps, weapon, hand, p, b);
  goal(obj, CG_VM_SLOT_ADS_UP, 0.0f, b, 1.0f);
  goal(obj, CG_VM_SLOT_ADS_DOWN, 0.0f, b, 1.0f);
  // Starts the anim only from weight 0. A repeated code with a flipped toggle bit therefore lets
  // the running anim go on instead of restarting it.
  if (hasSlot(ps, hand, n) && weightOf(obj->tree, n) == 0.0f)
    goal(obj, n, 1.0f, b, CG_ViewModelAnimRate(ps, weapon, hand, obj->tree->anims, n), 0, true);
  finishStart(lc, ps, hand, weapon);
}

void playStaged(int32_t lc, const PlayerState* ps, uint32_t weapon, int32_t hand, uint32_t a, uint32_t n, uint32_t p,
                float b) {
  DObj* obj = dobjOf(lc, hand);
  // Only the first stage brings up the idle and clears the ADS pair; the later stages build on
  // what it left.
  if (a == 67) {
    startIdleIfStill(lc, ps, weapon, hand, p, b);
    goal(obj, CG_VM_SLOT_ADS_UP, 0.0f, b, 1.0f);
    goal(obj, CG_VM_SLOT_ADS_DOWN, 0.0f, b, 1.0f);
  }
  // Fades the stages before this one: for n = 81 these are slots 79 and 80, for n = 79 none.
  for (uint32_t s = 79; s < n; ++s) goal(obj, s, 0.0f, b, 1.0f, 0, true);
  if (hasSlot(ps, hand, n)) goal(obj, n, 1.0f, b, CG_ViewModelAnimRate(ps, weapon, hand, obj->tree->anims, n), 1, true);
  finishStart(lc, ps, hand, weapon);
}

void playGroup(int32_t lc, const PlayerState* ps, uint32_t weapon, int32_t hand, uint32_t a, uint32_t n, uint32_t p,
               float b) {
  DObj* obj = dobjOf(lc, hand);
  if (a == 62) {
    startIdleIfStill(lc, ps, weapon, hand, p, b);
    goal(obj, CG_VM_SLOT_ADS_DOWN, 0.0f, 0.0f, 1.0f);
    goal(obj, CG_VM_SLOT_ADS_FIRE, 0.0f, 0.15f, 0.0f);
  }
  const float r = CG_ViewModelAnimRate(ps, weapon, hand, obj->tree->anims, n);
  // The group's four slots exclude each other, so the other three fade while n rises over the same
  // time. Here n is not restarted, so a slot that is still playing keeps its place.
  for (uint32_t s = 71; s <= 74; ++s)
    if (s != n) goal(obj, s, 0.0f, b, r);
  goal(obj, n, 1.0f, b, r, 1);
  finishStart(lc, ps, hand, weapon);
}

void stopGroup(int32_t lc, int32_t hand, uint32_t a, float b) {
  const CgViewModelHand* h = CG_GetViewModelHand(lc, hand);
  if (h->currentWeaponAnim < 0) return;
  const uint32_t cur = animOf(uint32_t(h->currentWeaponAnim));
  // Acts only when the hand leaves codes 62 to 65 for one outside them. A change within the group
  // is cross-faded by playGroup instead.
  if ((a >= 62 && a <= 65) || cur < 62 || cur > 65) return;
  for (uint32_t s = 71; s <= 74; ++s) goal(h->dobj, s, 0.0f, b, 1.0f);
}

// Fades out the slot of code x if x is the anim being left. When x is also the new anim, nothing
// happens and its start routine decides.
void stopAnim(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon, uint32_t a, uint32_t x, float b) {
  const CgViewModelHand* h = CG_GetViewModelHand(lc, hand);
  if (a == x || h->currentWeaponAnim < 0 || animOf(uint32_t(h->currentWeaponAnim)) != x) return;
  goal(h->dobj, slotOf(ps, x, weapon, hand), 0.0f, b, 1.0f);
}

}  // namespace

// ----- per hand -----

void CG_UpdateViewModelHandAnims(int32_t lc, const PlayerState* ps, int32_t hand) {
  AnimClient* c = clientOf(lc);
  CgViewModelHand* h = CG_GetViewModelHand(lc, hand);
  // Slot 131 has to exist before anything runs, so the fixed slot numbers used below up to that
  // one lie inside the tree.
  if (!c || !ps || !h || !h->dobj || !inTree(h->tree, CG_VM_SLOT_IDLE) || h->tree->anims->size <= 131) return;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const uint32_t handAnim = ps->weaponHands[hand].weaponAnim;
  const uint32_t a = animOf(handAnim);
  // Taken at the top, because the start routines overwrite currentWeaponAnim and the slot being
  // left would be lost.
  const uint32_t p = prevSlotOf(ps, h, weapon, hand);

  // Codes 58 to 70 set the ADS slots through their own start routines, so the ADS step stays out
  // of their way. It also pauses on a turret or vehicle weapon.
  if ((a < 58 || a > 70) && !(ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON)) {
    adsStep(lc, ps, hand, a, weapon);
    // With the hand back at code 0 or 1, this lets the fire pose run into its settle anim if any
    // of its weight is left.
    if (a <= 1 && CG_ViewModelHasAdsFireAnims(lc, ps, hand))
      CG_ViewModelAdsFireAnim(lc, ps, weapon, hand, CG_VM_SLOT_ADS_SETTLE);
  }

  const uint32_t vmWeapon = CG_GetViewModelWeapon(lc);
  const bool keeps = BG_WeaponChangeKeepsAnims(ps, c->prevWeaponFlags, vmWeapon, weapon);
  // The comparison uses the full value, so the same code with the other toggle bit counts as new
  // and restarts. A changed weapon also restarts, unless the change is one that keeps its anims.
  if (!(int32_t(handAnim) == h->currentWeaponAnim && (weapon == vmWeapon || keeps))) {
    const uint32_t n = slotOf(ps, a, weapon, hand);
    // The special groups are faded out first, while currentWeaponAnim still names the old anim;
    // these calls test that field.
    stopGroup(lc, hand, a, 0.1f);
    stopAnim(lc, ps, hand, weapon, a, 66, 0.1f);
    if ((a < 67 || a > 69) && h->currentWeaponAnim >= 0) {
      const uint32_t cur = animOf(uint32_t(h->currentWeaponAnim));
      if (cur >= 67 && cur <= 69)
        for (uint32_t s = 79; s <= 81; ++s) goal(h->dobj, s, 0.0f, 0.1f, 1.0f);
    }
    stopAnim(lc, ps, hand, weapon, a, 70, 0.1f);

    float b = 0.0f;
    if (a <= 1) {
      int32_t t1 = 0, t2 = 0;
      releaseTimes(ps, weapon, &t1, &t2);
      for (uint32_t s = 1; s <= LAST_WEAPON_SLOT; ++s) {
        if (!hasSlot(ps, hand, s) || !CG_ViewModelAnimInProgress(h->tree, s)) continue;
        if (s == CG_VM_SLOT_FIRE && t1 == 0) goal(h->dobj, CG_VM_SLOT_FIRE, 0.0f, 0.0f, 1.0f);
        // Anim code 0 does not cut off an anim still in progress. Recording -1 makes the next
        // frame come through here again, and so on until nothing is running and the idle can
        // start. Code 1 goes ahead at once, but blends over 0.5 seconds.
        h->currentWeaponAnim = -1;
        if (a == 0) {
          CG_SetViewModelWeapon(lc, weapon);
          CG_ViewModelSetAltModePose(lc, ps, hand, handAnim, weapon, altOf(ps));
          CG_UpdateViewModelLayers(lc, ps, hand, weapon, p);
          return;
        }
        b = 0.5f;
      }
    }
    if (a >= 62 && a <= 65) {
      playGroup(lc, ps, weapon, hand, a, n, p, 0.1f);
    } else if (a == 66) {
      const float r = CG_ViewModelAnimRate(ps, weapon, hand, h->tree->anims, n);
      if (weightOf(h->tree, CG_VM_SLOT_IDLE) == 0.0f)
        CG_ViewModelStartAnim(lc, ps, weapon, hand, CG_VM_SLOT_IDLE, p, 0.1f);
      goal(h->dobj, CG_VM_SLOT_ADS_UP, 0.0f, 0.0f, 1.0f);
      if (hasSlot(ps, hand, n)) {
        goal(h->dobj, CG_VM_SLOT_ADS_DOWN, 0.0f, 0.0f, 1.0f);
        goal(h->dobj, n, 1.0f, 0.1f, r, 1, true);
      } else {
        // With no anim of its own for this code the hand shows the down pose at full weight, so it
        // is not left without a pose.
        goal(h->dobj, CG_VM_SLOT_ADS_DOWN, 1.0f, 0.0f, 1.0f);
      }
      finishStart(lc, ps, hand, weapon);
    } else if (a >= 67 && a <= 69) {
      playStaged(lc, ps, weapon, hand, a, n, p, 0.1f);
    } else if (a == 70) {
      playCounted(lc, ps, weapon, hand, n, p, 0.1f);
    } else if (a >= 58 && a <= 61) {
      playOverlay(lc, ps, weapon, hand, n, p, 0.1f);
    } else {
      CG_ViewModelPlayWeaponAnim(lc, ps, weapon, hand, n, p, b);
    }
  }
  // A change that keeps its anims may skip the start routines, which normally record the weapon,
  // so it is recorded here.
  if (keeps) CG_SetViewModelWeapon(lc, weapon);
  CG_UpdateViewModelLayers(lc, ps, hand, weapon, p);
  CG_ViewModelUpdateSprintJumpRate(lc, ps, hand, weapon);
}

void CG_ViewModelAnimEndFrame(int32_t lc, const PlayerState* ps) {
  // Called earlier, for example between the hands, this would make the second hand compare the
  // flags with themselves and miss the change.
  if (AnimClient* c = clientOf(lc); c && ps) c->prevWeaponFlags = ps->weaponFlags;
}

void CG_ClearViewModelAnimState(int32_t lc) {
  if (AnimClient* c = clientOf(lc)) *c = AnimClient{};
}

uint8_t CG_GetViewModelAdsSoundLatch(int32_t lc) {
  const AnimClient* c = clientOf(lc);
  return c ? c->adsLatch : 0;
}

// ----- starts -----

void CG_ViewModelPlayWeaponAnim(int32_t lc, const PlayerState* ps, uint32_t weapon, int32_t hand, uint32_t n,
                                uint32_t p, float b) {
  // The blend time is settled in order: the caller's value, then the mech adjustment, then a
  // scripted anim's own time, which wins over both.
  CG_MechViewModelBlendTime(ps, n, p, &b);
  if (n == CG_WEAPON_ANIM_SCRIPTED) {
    if (ps->scriptedAnimIndex != 0) b = BG_GetScriptedAnimBlendTime(int32_t(ps->scriptedAnimIndex), true);
  } else if (p == CG_WEAPON_ANIM_SCRIPTED) {
    const XAnimTree* tree0 = treeOf(lc, 0);
    if (inTree(tree0, CG_WEAPON_ANIM_SCRIPTED)) {
      // When a scripted anim is being left, the player state may no longer name it. It is found
      // again by the name in hand 0's tree, and an unknown one leaves the blend time alone.
      const int32_t k = BG_FindRegisteredScriptedAnim(XAnimGetAnimName(tree0->anims, CG_WEAPON_ANIM_SCRIPTED));
      if (k > 0) b = BG_GetScriptedAnimBlendTime(k, false);
    }
  }
  CG_ViewModelStartAnim(lc, ps, weapon, hand, n, p, b);
  finishStart(lc, ps, hand, weapon);
}

void CG_ViewModelStartAnim(int32_t lc, const PlayerState* ps, uint32_t weapon, int32_t hand, uint32_t n, uint32_t p,
                           float b) {
  DObj* obj = dobjOf(lc, hand);
  if (!obj || !inTree(obj->tree, n)) return;
  XAnimTree* tree = obj->tree;
  // Done before the weights below change, while the old slot still has its time to copy from.
  CG_ViewModelCarryAnimTime(ps, obj, n, p);
  const float r = CG_ViewModelAnimRate(ps, weapon, hand, tree->anims, n);
  bool paired = false;
  // Used for slots 92 to 105 when the anim has no usable start_blend notetrack; a matching row of
  // the transition table replaces both values.
  float out = 0.1f, in = 0.15f;
  if (n >= 92 && n <= 105) {
    paired = true;
  } else if (p >= 92 && p <= 105) {
    paired = true;
    const float t = XAnimGetNotetrackTimeByText(tree->anims, p, "start_blend");
    // The notetrack time is a fraction of the anim, and what remains after it becomes both blend
    // times: 0.7 gives 0.3.
    if (t > 0.0f) out = in = 1.0f - t;
  } else {
    for (const ViewModelAnimTransition& row : CG_VIEWMODEL_ANIM_TRANSITIONS)
      if (row.from == p && row.to == n) {
        // The first matching row wins. Going from slot 49 to 51, for example, blends out and in
        // over 0.5 instead of the caller's time.
        out = row.out;
        in = row.in;
        paired = true;
        break;
      }
  }
  if (paired) {
    // The old slot fades at the rate it already has, so it does not change speed on the way out.
    // The remaining slots fade over the caller's time b.
    goal(obj, p, 0.0f, out, XAnimGetRate(tree, p));
    goal(obj, n, 1.0f, in, r, 1, true);
    for (uint32_t s = 1; s <= LAST_WEAPON_SLOT; ++s)
      if (s != 54 && s != 55 && s != 56 && s != p && s != n) goal(obj, s, 0.0f, b, 1.0f);
  } else {
    // A beam weapon's fire anim is not restarted, so firing on does not throw the loop back to its
    // beginning.
    const bool beamFire = n == CG_VM_SLOT_FIRE && BG_GetWeaponClass(weapon, altOf(ps)) == WEAPCLASS_BEAM;
    for (uint32_t s = 1; s <= LAST_WEAPON_SLOT; ++s) {
      // Slots 54 to 56 are left out of the sweep, so starting a weapon anim does not change their
      // weights.
      if (s == 54 || s == 55 || s == 56) continue;
      if (s == n)
        goal(obj, s, 1.0f, b, r, 1, !beamFire);
      else
        goal(obj, s, 0.0f, b, 1.0f);
    }
  }
  if (hand == 0 && ps->weaponHands[0].weaponState == WS_SCRIPTED_ANIM) {
    const int32_t total = BG_GetScriptedAnimDuration(ps);
    if (total > 0) {
      // Places the scripted anim by the time left, so it matches the player state even when it is
      // started late: with 500 of 2000 left the time is 0.75. The clamp covers a remainder larger
      // than the duration.
      float t = 1.0f - float(ps->weaponHands[0].weaponTime) / float(total);
      t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
      if (inTree(tree, CG_WEAPON_ANIM_SCRIPTED)) XAnimSetTime(tree, CG_WEAPON_ANIM_SCRIPTED, t);
    }
  }
}

void CG_ViewModelSetAltModePose(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weaponAnim, uint32_t,
                                bool alt) {
  DObj* obj = dobjOf(lc, hand);
  const uint32_t x = animOf(weaponAnim);
  // Outside the alternate mode, and for codes 40 and 41 within it, both pose slots go to 0 at the
  // end. Otherwise the first pose is preferred and the second is used only when the hand lacks the
  // first.
  if (alt && x != 40 && x != 41) {
    if (hasSlot(ps, hand, CG_VM_SLOT_ALT_POSE)) {
      goal(obj, CG_VM_SLOT_ALT_POSE, 1.0f, 0.0f, 1.0f, 1);
      return;
    }
    goal(obj, CG_VM_SLOT_ALT_POSE, 0.0f, 0.0f, 1.0f);
    if (hasSlot(ps, hand, CG_VM_SLOT_ALT_POSE_2))
      goal(obj, CG_VM_SLOT_ALT_POSE_2, 1.0f, 0.0f, 1.0f, 1);
    else
      goal(obj, CG_VM_SLOT_ALT_POSE_2, 0.0f, 0.0f, 1.0f);
    return;
  }
  goal(obj, CG_VM_SLOT_ALT_POSE_2, 0.0f, 0.0f, 1.0f);
  goal(obj, CG_VM_SLOT_ALT_POSE, 0.0f, 0.0f, 1.0f);
}

float CG_ViewModelAnimRate(const PlayerState* ps, uint32_t weapon, int32_t hand, const XAnims* anims, uint32_t slot) {
  // Rate 1 is the neutral answer for a slot that the table does not hold, and it keeps the length
  // queries below within range.
  if (!ps || !anims || slot >= anims->size) return 1.0f;
  const bool alt = altOf(ps) && BG_WeaponHasAltMode(weapon);
  // The alternate weapon is taken only if the weapon has that mode, so a mode flag left set on
  // another weapon does not lead to a wrong definition.
  const uint32_t w = alt ? BG_GetAltWeapon(weapon) : weapon;
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  const bool dual = held && held->dualUse == 1;
  const uint32_t state = ps->weaponHands[hand].weaponState;
  float rate;
  if (slot == 46 && state == WS_DROPPING_QUICK) {
    const int32_t t = BG_GetEmptyDropTime(w, alt, dual);
    // Fits the anim into the drop time: 800 ms of anim in 400 ms gives rate 2. A drop time of 0
    // gives rate 0 instead of a division by zero.
    rate = t == 0 ? 0.0f : float(XAnimGetLengthMsec(anims, 46)) / float(t);
  } else if (slot >= 92 && slot <= 105) {
    rate = Mantle_GetAnimRate(ps);
  } else {
    const HeldWeaponState* wHeld = BG_PlayerHasWeapon(ps, w);
    rate = CG_GetWeaponAnimRate(ps, w, alt, dual, anims, int32_t(slot), slot, wHeld && wHeld->dualUse == 1);
  }
  rate = perkScaled(ps, rate, state);
  // Comes after the perk scaling and replaces it, so the anim always takes 250 ms: a length of 500
  // ms gives rate 2.
  if (slot == 43 && state == WS_OFFHAND_END && BG_IsShieldClassNotRiotShieldType(ps->offhandWeapon, false))
    rate = float(XAnimGetLengthMsec(anims, 43)) / 250.0f;
  return rate;
}

void CG_ViewModelCarryAnimTime(const PlayerState*, DObj* obj, uint32_t n, uint32_t p) {
  // Only moves from slot 10 or 13 to 11, 12, 14 or 15 carry their time over. The new slot is
  // restarted first and given its time afterwards, as a restart would undo it.
  if (!(p == 10 || p == 13) || !(n == 11 || n == 12 || n == 14 || n == 15) || n == p) return;
  goal(obj, n, 1.0f, 0.0f, 1.0f, 1, true);
  goal(obj, p, 0.0f, 0.0f, 0.0f);
  CG_ViewModelMatchAnimTime(obj, n, p);
}

void CG_ViewModelMatchAnimTime(DObj* obj, uint32_t n, uint32_t p) {
  if (!obj || !inTree(obj->tree, n) || !inTree(obj->tree, p)) return;
  const float ln = XAnimGetLength(obj->tree->anims, n);
  if (!(ln > 0.0f)) return;
  // Anim times are fractions, so they are converted through seconds. Half of a 2-second anim is 1
  // second, which is 0.25 of a 4-second one. If the new anim is shorter than the time played, the
  // clamp leaves it at its end.
  float t = XAnimGetTime(obj->tree, p) * XAnimGetLength(obj->tree->anims, p) / ln;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  XAnimSetTime(obj->tree, n, t);
}

void CG_ViewModelUpdateSprintJumpRate(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon) {
  const float R = bg_dvars.player_sprintJumpAnimRate ? bg_dvars.player_sprintJumpAnimRate->current.value : 0.15f;
  XAnimTree* tree = treeOf(lc, hand);
  // The weight test does two jobs: it limits the change to a playing sprint loop, and it shows
  // that the tree and the slot exist before they are used below.
  if (!(R > 0.0f) || !(ps->pmFlags & PMF_SPRINT) || (ps->pmFlags & PMF_SWIM) ||
      !(weightOf(tree, CG_VM_SLOT_SPRINT_LOOP) > 0.0f))
    return;
  // A player with the jumping flag still counts as grounded while pmTime is not 0, but a ground
  // entity is needed in either case. Off the ground the loop runs at the slower dvar rate, except
  // during a mantle.
  const bool grounded = (!(ps->pmFlags & PMF_JUMPING) || ps->pmTime != 0) && ps->groundEntityNum != ENTITY_NONE;
  const float rate = grounded || (ps->pmFlags & PMF_MANTLE)
                         ? CG_ViewModelAnimRate(ps, weapon, hand, tree->anims, CG_VM_SLOT_SPRINT_LOOP)
                         : R;
  XAnimSetRate(tree, CG_VM_SLOT_SPRINT_LOOP, rate);
}

bool CG_ViewModelAnimInProgress(const XAnimTree* tree, uint32_t slot) {
  // Looks at the goal, not the present weight, so a slot that is already fading out does not count
  // as in progress.
  return inTree(tree, slot) && XAnimGetGoalWeight(tree, slot) > 0.0f && !XAnimIsFinished(tree, slot);
}

// ----- ADS -----

void CG_ViewModelSetAdsPair(float f, DObj* obj, uint32_t k, bool swim, float b) {
  if (!obj) return;
  if (k == CG_VM_SLOT_ADS_UP) {
    goal(obj, CG_VM_SLOT_ADS_UP, 1.0f, b, 0.0f, 1);
    goal(obj, CG_VM_SLOT_ADS_DOWN, 0.0f, b, 0.0f);
  } else {
    goal(obj, CG_VM_SLOT_ADS_UP, 0.0f, b, 0.0f);
    goal(obj, CG_VM_SLOT_ADS_DOWN, 1.0f, b, 0.0f, 1);
  }
  if (swim && inTree(obj->tree, CG_VM_SLOT_IDLE)) {
    if (k == CG_VM_SLOT_ADS_UP) {
      // With the swim attachment the idle is frozen on its first frame while the weapon is raised,
      // and runs again when it is lowered.
      XAnimSetRate(obj->tree, CG_VM_SLOT_IDLE, 0.0f);
      XAnimSetTime(obj->tree, CG_VM_SLOT_IDLE, 0.0f);
    } else {
      XAnimSetRate(obj->tree, CG_VM_SLOT_IDLE, 1.0f);
    }
  }
  if (inTree(obj->tree, CG_VM_SLOT_ADS_DOWN)) {
    // Both anims have rate 0 and are placed by hand, in opposite directions: at fraction 0.3 the
    // up anim is at 0.3 and the down anim at 0.7. Keeping both in place lets a change of direction
    // continue from the same point.
    XAnimSetTime(obj->tree, CG_VM_SLOT_ADS_UP, f);
    XAnimSetTime(obj->tree, CG_VM_SLOT_ADS_DOWN, 1.0f - f);
  }
  goal(obj, CG_VM_SLOT_ADS_FIRE, 0.0f, 0.15f, 0.0f);
}

void CG_ViewModelAdsFireAnim(int32_t lc, const PlayerState* ps, uint32_t weapon, int32_t hand, uint32_t k) {
  if (ps->pmFlags & PMF_FIRE_SUPPRESSED) return;
  DObj* obj = dobjOf(lc, hand);
  int32_t* timer = CG_GetViewModelFireAnimTimer(lc, hand);
  if (!obj || !timer) return;
  XAnimTree* tree = obj->tree;
  if (k == CG_VM_SLOT_ADS_FIRE) {
    if (*timer <= 0) {
      // The blend time shrinks with the weight that is left, so the fade keeps one speed: from 0.5
      // it takes 0.075 seconds instead of 0.15.
      goal(obj, CG_VM_SLOT_ADS_FIRE, 0.0f, 0.15f * weightOf(tree, CG_VM_SLOT_ADS_FIRE), 0.0f);
      return;
    }
    int32_t t1 = 0, t2 = 0;
    BG_GetFireTimePair(weapon, altOf(ps), BG_WeaponHasAkimboAttachment(weapon), &t1, &t2);
    const int32_t burst = BG_ReadWeaponDefRaw<int32_t>(BG_GetWeaponDef(weapon, altOf(ps)), WEAPON_FIELD_BURST_COUNT);
    // Covers the whole burst: 3 shots at t1 = 50 with t2 = 200 last 350 ms. Without a positive t1
    // the anim's own length is used.
    const int32_t duration =
        t1 > 0 ? burst * t1 + t2 : int32_t(inTree(tree, k) ? XAnimGetLengthMsec(tree->anims, k) : 0);
    const ClientGameState* cgs = CG_GetClientGameState(lc);
    const int32_t now = cgs ? cgs->time : 0;
    const float x = duration > 0 ? float(now - *timer) / float(duration) : 0.0f;
    const float y = x < 1.0f ? x : 1.0f;
    // On the frame the timer starts, no time has passed and nothing changes; the fire pose comes
    // in from the next one.
    if (x <= 0.0f || y <= 0.0f) return;
    goal(obj, CG_VM_SLOT_ADS_FIRE, 1.0f, 0.15f, 0.0f, 1);
    // The fire anim has rate 0 and is placed by elapsed time: 70 of 350 ms is 0.2. It stays at its
    // end once the duration is over.
    if (inTree(tree, k)) XAnimSetTime(tree, k, y);
    goal(obj, CG_VM_SLOT_ADS_DOWN, 0.0f, 0.15f, 0.0f);
    goal(obj, CG_VM_SLOT_ADS_UP, 0.0f, 0.15f, 0.0f);
    return;
  }
  const float w = weightOf(tree, CG_VM_SLOT_ADS_FIRE);
  // Only a fire pose that is still visible asks for the settle anim. Resetting the timer to 0 at
  // the end makes it start once for each fire.
  if (w > 0.001f) *timer = -1;
  goal(obj, CG_VM_SLOT_ADS_FIRE, 0.0f, 0.15f * w, 0.0f);
  if (weightOf(tree, CG_VM_SLOT_ADS_DOWN) > 0.001f)
    goal(obj, CG_VM_SLOT_ADS_DOWN, 1.0f - weightOf(tree, CG_VM_SLOT_ADS_FIRE), 0.0f, 0.0f);
  if (*timer == -1) {
    float blend = 0.02f;
    // The 0.02 seconds are a starting value that the mech code can replace through the pointer.
    BG_GetMechBlendTime(ps, &blend);
    goal(obj, CG_VM_SLOT_ADS_SETTLE, 1.0f, blend, 1.0f);
    goal(obj, CG_VM_SLOT_FIRE, 0.0f, blend, 1.0f);
    *timer = 0;
  }
}

bool CG_ViewModelHasAdsFireAnims(int32_t, const PlayerState* ps, int32_t hand) {
  // The second-hand lists when both hands hold the weapon, else the main.
  const int32_t listHand = dualWieldHands(ps) ? hand : 0;
  return hasSlot(ps, listHand, CG_VM_SLOT_ADS_FIRE) && hasSlot(ps, listHand, CG_VM_SLOT_ADS_SETTLE);
}
