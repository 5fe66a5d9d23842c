// The mech suit's client effects: shakes, footsteps, field of view, limp and
// tilt, barrel spin, rockets and the suit's part of the level save.
//
// There is one local client: the state below is its, and every operation
// runs on the main thread (the client frame and the command build).
#include "cgame/cg_mech.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "bgame/bg_events.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_info.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/memory/memfile.h"
#include "effects/fx_public.h"
#include "script/scr_stringlist.h"

namespace {

// Every suit dvar is a client-game tuning value (flag 64).
constexpr uint32_t MECH_DVAR_FLAGS = 64;
// Limits of the distances, times and scales.
constexpr float BIG = 100000.0f;
// Besides the two tilts, this bounds the limp's pause limit, the field-of-view blend speed and the
// two missile times, so changing it moves those ranges too.
constexpr float TILT_MAX = 10000.0f;
// The view-model blends the suit shortens.
constexpr float MECH_VIEWMODEL_BLEND = 0.2f;
constexpr uint32_t ANIM_RAISE = 4;
constexpr uint32_t ANIM_OFFHAND_START = 36;
// The two step phases of the limp, as fractions of the step cycle.
constexpr float LIMP_PHASE0_LOW = 0.3f;
constexpr float LIMP_PHASE0_HIGH = 0.5f;
constexpr float LIMP_PHASE1_LOW = 0.95f;
constexpr float LIMP_PHASE1_HIGH = 1.15f;
// The loop wrap of the kept idle time stays short of the loop's end.
constexpr float IDLE_TIME_MAX = 0.999f;

// These pointers are null until CG_RegisterMechDvars fills them. Readers go through fval, ival,
// bval and sval, which take a fallback for a null pointer instead of dereferencing it.
struct MechDvarTable {
  dvar* shakeDuration;
  dvar* shakeScaleBase;
  dvar* shakeLarge;
  dvar* shakeLargeLand;
  dvar* shakeMed;
  dvar* shakeSmall;
  dvar* hide;
  dvar* fovAdj;
  dvar* settleTime;
  dvar* barrelSpinSpeed;
  dvar* damageStep0Strength;
  dvar* damageStep1Strength;
  dvar* damageRollTilt;
  dvar* damagePitchTilt;
  dvar* damageMaxPause;
  dvar* fovBlendSpeed;
  dvar* fxLethalFlash;
  dvar* fxLethalFlashTag;
  dvar* fxTacticalFlash;
  dvar* fxTacticalFlashTag;
  dvar* missileTrackDelay;
  dvar* missileLerpTime;
  dvar* useCodeSounds;
  dvar* useCodeRumble;
};

// Only the state member is reset, saved and loaded. The dvar pointers and the two flash effects
// come from the registration calls and survive CG_ResetMechState.
struct ClientMech {
  MechDvarTable dv;
  CgMechState state;
  const FxEffectDef* lethalFlash;
  const FxEffectDef* tacticalFlash;
};
ClientMech mech;

// The fallbacks passed to these helpers repeat the defaults given in CG_RegisterMechDvars, so an
// unregistered dvar behaves like an untouched one. Change both places together when a default
// changes.
float fval(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
int32_t ival(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }
bool bval(const dvar* d, bool fallback) { return d ? d->current.enabled != 0 : fallback; }
const char* sval(const dvar* d) { return d ? Dvar_GetString(d) : "none"; }

// Accepts a null player state and answers false, which is why the functions below can test the
// suit first and read the player state afterwards without a null check of their own.
bool inSuit(const PlayerState* ps) { return ps && PM_IsInMechSuit(ps); }
// The damage state comes from the shared mech_dvars table, not from the dvars registered here; any
// nonzero value turns on both the limp and the view tilt.
bool damaged() { return ival(mech_dvars.mechDamageState, 0) != 0; }

// Turns the frame time from milliseconds into seconds, so 16 gives 0.016. Without a client game
// state it gives 0, and the timers and blends fed by it stand still.
float frameSeconds(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? float(cgs->frameTime) * 0.001f : 0.0f;
}

// The phase is copied bit for bit in and out of the state, so no numeric conversion by the field's
// own type can alter it. Go through this pair instead of reading the field directly.
float barrelPhase() {
  float f;
  std::memcpy(&f, &mech.state.barrelPhase, sizeof(f));
  return f;
}
void setBarrelPhase(float f) { std::memcpy(&mech.state.barrelPhase, &f, sizeof(f)); }

int32_t playerEntity(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? cgs->predictedPlayerState.clientNum : 0;
}

void rumble(int32_t lc, const char* name) { CG_RumbleOp(lc, 0, name, playerEntity(lc), nullptr); }

// "none" exactly is no effect; any other value names one under "vfx/".
const FxEffectDef* registerFlash(const dvar* d) {
  // A null dvar also reads as "none", so calling this before the dvars are registered yields no
  // effect. The comparison is case-sensitive, and a name too long for the path buffer is cut off
  // by snprintf.
  const char* name = sval(d);
  if (std::strcmp(name, "none") == 0) return nullptr;
  char path[256];
  std::snprintf(path, sizeof(path), "vfx/%s", name);
  return FX_Register(path);
}

}  // namespace

// ---- registration -------------------------------------------------------------

void CG_RegisterMechDvars() {
  MechDvarTable& d = mech.dv;
  d.shakeDuration = Dvar_RegisterInt("mechShakeDuration", 300, 0, 100000, MECH_DVAR_FLAGS);
  d.shakeScaleBase = Dvar_RegisterFloat("mechShakeScaleBase", 0.3f, 0.0f, BIG, MECH_DVAR_FLAGS);
  d.shakeLarge = Dvar_RegisterFloat("mechShakeLarge", 1.25f, 0.0f, BIG, MECH_DVAR_FLAGS);
  d.shakeLargeLand = Dvar_RegisterFloat("mechShakeLargeLand", 1.7f, 0.0f, BIG, MECH_DVAR_FLAGS);
  d.shakeMed = Dvar_RegisterFloat("mechShakeMed", 1.0f, 0.0f, BIG, MECH_DVAR_FLAGS);
  d.shakeSmall = Dvar_RegisterFloat("mechShakeSmall", 0.75f, 0.0f, BIG, MECH_DVAR_FLAGS);
  d.hide = Dvar_RegisterBool("mechHide", true, MECH_DVAR_FLAGS);
  d.fovAdj = Dvar_RegisterFloat("mechFOVAdj", 1.23f, 0.0f, 3.0f, MECH_DVAR_FLAGS);
  d.settleTime = Dvar_RegisterFloat("mechSettleTime", 0.5f, 0.0f, BIG, MECH_DVAR_FLAGS);
  d.barrelSpinSpeed = Dvar_RegisterFloat("mechBarrelSpinSpeed", 1.5f, 0.0f, BIG, MECH_DVAR_FLAGS);
  // The 0 to 1 range of both step strengths means the limp can only slow the player, and the
  // scaled move still fits the command's signed byte.
  d.damageStep0Strength = Dvar_RegisterFloat("mechDamageStep0Strength", 0.6f, 0.0f, 1.0f, MECH_DVAR_FLAGS);
  d.damageStep1Strength = Dvar_RegisterFloat("mechDamageStep1Strength", 0.7f, 0.0f, 1.0f, MECH_DVAR_FLAGS);
  d.damageRollTilt = Dvar_RegisterFloat("mechDamageRollTilt", 7.0f, 0.0f, TILT_MAX, MECH_DVAR_FLAGS);
  d.damagePitchTilt = Dvar_RegisterFloat("mechDamagePitchTilt", 3.0f, 0.0f, TILT_MAX, MECH_DVAR_FLAGS);
  d.damageMaxPause = Dvar_RegisterFloat("mechDamageMaxPause", 0.6f, 0.0f, TILT_MAX, MECH_DVAR_FLAGS);
  d.fovBlendSpeed = Dvar_RegisterFloat("mechFovBlendSpeed", 0.5f, 0.0f, TILT_MAX, MECH_DVAR_FLAGS);
  d.fxLethalFlash = Dvar_RegisterString("mechFxLethalFlash", "none", MECH_DVAR_FLAGS);
  d.fxLethalFlashTag = Dvar_RegisterString("mechFxLethalFlashTag", "none", MECH_DVAR_FLAGS);
  d.fxTacticalFlash = Dvar_RegisterString("mechFxTacticalFlash", "none", MECH_DVAR_FLAGS);
  d.fxTacticalFlashTag = Dvar_RegisterString("mechFxTacticalFlashTag", "none", MECH_DVAR_FLAGS);
  d.missileTrackDelay = Dvar_RegisterFloat("mechMissileTrackDelay", 0.2f, 0.0f, TILT_MAX, MECH_DVAR_FLAGS);
  d.missileLerpTime = Dvar_RegisterFloat("mechMissileLerpTime", 0.8f, 0.0f, TILT_MAX, MECH_DVAR_FLAGS);
  d.useCodeSounds = Dvar_RegisterBool("mechUseCodeSounds", false, MECH_DVAR_FLAGS);
  d.useCodeRumble = Dvar_RegisterBool("mechUseCodeRumble", false, MECH_DVAR_FLAGS);
}

// Needs CG_RegisterMechDvars to have run. The effect names are read only here, so a later change
// to either dvar shows no new flash until this is called again.
void CG_RegisterMechEffects(int32_t) {
  mech.lethalFlash = registerFlash(mech.dv.fxLethalFlash);
  mech.tacticalFlash = registerFlash(mech.dv.fxTacticalFlash);
}

const FxEffectDef* CG_GetMechLethalFlash() { return mech.lethalFlash; }
const FxEffectDef* CG_GetMechTacticalFlash() { return mech.tacticalFlash; }

// ---- events ---------------------------------------------------------------------

void CG_MechShake(int32_t lc, int32_t kind, const float* origin) {
  // The strength is the base scale times the factor of the kind: with the defaults a large shake
  // is 0.3 * 1.25 = 0.375. An unknown kind returns before any rumble or shake. The suit is not
  // tested here; CG_MechLandShake is the entry that does so.
  const MechDvarTable& d = mech.dv;
  float factor;
  switch (kind) {
    case CG_MECH_SHAKE_SMALL: factor = fval(d.shakeSmall, 0.75f); break;
    case CG_MECH_SHAKE_MED: factor = fval(d.shakeMed, 1.0f); break;
    case CG_MECH_SHAKE_LARGE: factor = fval(d.shakeLarge, 1.25f); break;
    case CG_MECH_SHAKE_LARGE_LAND: factor = fval(d.shakeLargeLand, 1.7f); break;
    default: return;
  }
  // A small shake never rumbles. Medium gives the light rumble and both large kinds the heavy one.
  if (kind != CG_MECH_SHAKE_SMALL && bval(d.useCodeRumble, false))
    rumble(lc, kind == CG_MECH_SHAKE_MED ? "damage_light" : "damage_heavy");
  CG_StartShakeCamera(lc, fval(d.shakeScaleBase, 0.3f) * factor, ival(d.shakeDuration, 300), origin,
                      CG_MECH_SHAKE_RADIUS);
}

void CG_MechLandShake(int32_t lc, const PlayerState* ps, int32_t kind, const float* origin) {
  if (inSuit(ps)) CG_MechShake(lc, kind, origin);
}

// Returns true only when the suit's own step sound was played. The rumble dvar is looked at after
// the sound dvar has passed, so turning on rumble alone does nothing for footsteps.
bool CG_MechFootstep(int32_t lc, const PlayerState* ps, uint32_t event) {
  if (!inSuit(ps) || !bval(mech.dv.useCodeSounds, false)) return false;
  const char* sound;
  const char* rumbleName;
  if (event == EV_FOOTSTEP_WALK) {
    sound = "mech_walk_plr";
    rumbleName = "damage_light";
  } else if (event == EV_FOOTSTEP_RUN) {
    sound = "mech_run_plr";
    rumbleName = "damage_heavy";
  } else {
    return false;
  }
  CG_PlaySoundAssetByName(lc, ps->clientNum, ps->origin, sound);
  if (bval(mech.dv.useCodeRumble, false)) rumble(lc, rumbleName);
  return true;
}

void CG_SetMechTrackedMissile(int32_t, int32_t entityNum) {
  // Entity 0, negative numbers and numbers past the limit all become "no missile". The range test
  // comes before the narrowing to 16 bits, so a large number cannot wrap round to some other
  // entity.
  const bool valid = entityNum > 0 && entityNum <= CG_MECH_MAX_TRACKED_ENTITY;
  mech.state.trackedMissile = valid ? uint16_t(entityNum) : CG_MECH_NO_MISSILE;
}

bool CG_IsMechTrackedMissile(int32_t, int32_t entityNum) {
  // The first test keeps the "no missile" marker from matching when a caller passes that same
  // number as an entity.
  return mech.state.trackedMissile != CG_MECH_NO_MISSILE && entityNum == mech.state.trackedMissile;
}

void CG_MechFxEvent(int32_t lc, uint32_t weapon, int32_t kind) {
  if (kind != CG_MECH_FX_OFFHAND_FLASH) Com_Error(ERR_DROP, "Unhandled mech fx event %d", kind);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  // The event must name the weapon now held in the secondary offhand slot; an event for another
  // weapon, or for weapon 0, is dropped.
  if (!cgs || weapon == 0 || weapon != cgs->predictedPlayerState.offhandSecondary) return;
  // The lethal offhand's flash belongs to the rocket's launch step.
  if (!mech.tacticalFlash) return;
  CG_PlayBoltedEffectOnTag(lc, mech.tacticalFlash, CG_GetViewModelEntityNum(lc, 0), sval(mech.dv.fxTacticalFlashTag));
}

// ---- view -----------------------------------------------------------------------

void CG_MechAdjustFov(int32_t lc, const PlayerState* ps, float* inOutFov) {
  // The blend goes from 0 on entering the suit to 1, and leaving the suit drops it to 0 at once
  // with the field of view untouched. It advances on each call, so a second call in the same frame
  // would speed it up.
  float& blend = mech.state.fovBlend;
  if (!inSuit(ps)) {
    blend = 0.0f;
    return;
  }
  // At the default speed of 0.5 the full change takes two seconds. Halfway, the scale is 0.5 *
  // 1.23 + 0.5 = 1.115. The min lands on exactly 1.0, which is what the equality test relies on.
  if (blend != 1.0f) blend = std::min(blend + frameSeconds(lc) * fval(mech.dv.fovBlendSpeed, 0.5f), 1.0f);
  *inOutFov *= blend * fval(mech.dv.fovAdj, 1.23f) + (1.0f - blend);
}

void CG_MechDamageViewTilt(int32_t, float* inOutAngles, const PlayerState* ps) {
  if (!inSuit(ps) || !damaged()) return;
  const float tilt[3] = {fval(mech.dv.damagePitchTilt, 3.0f), 0.0f, fval(mech.dv.damageRollTilt, 7.0f)};
  Axis tiltAxis;
  Axis viewAxis;
  Axis combined;
  AnglesToAxis(tilt, tiltAxis);
  AnglesToAxis(inOutAngles, viewAxis);
  // The tilt is multiplied in ahead of the view, so pitch and roll are applied about the view's
  // own axes whichever way the player faces. Adding the angles directly would give a different
  // result once pitch and roll combine.
  MatrixMultiply(tiltAxis, viewAxis, combined);
  AxisToAngles(combined, inOutAngles);
}

// Scales down the forward move during parts of the step cycle while the suit is damaged. Sprinting
// skips it, and sideways movement is left alone.
void CG_MechLimpCommand(int32_t lc, UserCmd* cmd) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs || !cmd) return;
  const PlayerState* ps = &cgs->predictedPlayerState;
  if (!inSuit(ps) || !damaged() || (ps->pmFlags & PMF_SPRINT)) return;
  // The low 16 bits of the bob cycle become a fraction from 0 to 1: 26214 gives 0.4, which falls
  // in the first step window. The window bounds themselves are excluded.
  const float f = float(ps->bobCycle & 0xFFFF) / 65535.0f;
  float strength;
  if (f > LIMP_PHASE0_LOW && f < LIMP_PHASE0_HIGH) {
    strength = fval(mech.dv.damageStep0Strength, 0.6f);
  } else if (f > LIMP_PHASE1_LOW && f < LIMP_PHASE1_HIGH) {
    strength = fval(mech.dv.damageStep1Strength, 0.7f);
  } else {
    // Leaving a window rearms the pause, so the next step gets its full allowance.
    mech.state.damagePauseTimer = 0.0f;
    return;
  }
  // Slower movement can hold the cycle inside a window, so the slowdown is limited in time: once
  // 0.6 seconds (the default) have built up in one window, the command passes unscaled until the
  // cycle leaves it.
  mech.state.damagePauseTimer += frameSeconds(lc);
  if (mech.state.damagePauseTimer < fval(mech.dv.damageMaxPause, 0.6f))
    cmd->forwardMove = int8_t(std::trunc(float(cmd->forwardMove) * strength));
}

bool CG_MechHidesViewWeapon(const PlayerState* ps) { return inSuit(ps) && bval(mech.dv.hide, true); }

// Leaves the caller's blend time as it is unless a raise is involved on either side, or an offhand
// start is requested while the offhand is in use.
void CG_MechViewModelBlendTime(const PlayerState* ps, uint32_t newAnim, uint32_t oldAnim, float* inOutBlend) {
  if (!inSuit(ps)) return;
  if (newAnim == ANIM_RAISE || oldAnim == ANIM_RAISE ||
      ((ps->weaponFlags & WF_OFFHAND_IN_USE) && newAnim == ANIM_OFFHAND_START))
    *inOutBlend = MECH_VIEWMODEL_BLEND;
}

// ---- view model -----------------------------------------------------------------

bool CG_MechBarrelSpin(int32_t lc, CgViewModelHand* hand) {
  // False means the spin does not apply to this hand; true means it was handled, including when
  // the barrel is at rest and nothing is changed.
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs || !hand || !hand->tree || !hand->tree->anims || !hand->dobj) return false;
  const PlayerState* ps = &cgs->predictedPlayerState;
  if (!inSuit(ps) || ps->barrelSpinAnim == 0) return false;
  const XAnims* anims = hand->tree->anims;
  if (CG_MECH_ANIM_BARREL_SPIN >= anims->size) return false;
  // The animation in the barrel slot must carry the name the dvar asks for. This keeps the code
  // from driving an unrelated animation when another view model's tree uses the same index.
  const char* want = mech_dvars.mechBarrelSpinAnim ? Dvar_GetString(mech_dvars.mechBarrelSpinAnim) : "";
  const char* name = XAnimGetAnimName(anims, CG_MECH_ANIM_BARREL_SPIN);
  if (!name || std::strcmp(name, want) != 0) return false;

  const uint32_t weaponState = ps->weaponHands[0].weaponState;
  const bool firing = weaponState == CG_MECH_WEAPON_STATE_FIRING || weaponState == CG_MECH_WEAPON_STATE_FIRING_LAST;
  float phase = barrelPhase();
  // Phase 0 stands for a barrel at rest, so without firing there is nothing to advance.
  if (phase == 0.0f && !firing) return true;
  phase += frameSeconds(lc) * fval(mech.dv.barrelSpinSpeed, 1.5f);
  // Releasing the trigger does not stop the barrel mid-turn; it runs on to the end of the turn,
  // then both weights fade out and the phase returns to 0. From 0.98, a 16 ms frame at speed 1.5
  // adds 0.024 and reaches 1.004: that ends the spin when not firing, but wraps to 0.004 when
  // firing.
  if (phase >= 1.0f && !firing) {
    XAnimSetGoalWeight(hand->dobj, CG_MECH_ANIM_BARREL_SPIN_BASE, 0.0f, MECH_VIEWMODEL_BLEND, 1.0f, 0, 0, false);
    XAnimSetGoalWeight(hand->dobj, CG_MECH_ANIM_BARREL_SPIN, 0.0f, MECH_VIEWMODEL_BLEND, 1.0f, 0, 0, false);
    setBarrelPhase(0.0f);
    XAnimSetTime(hand->tree, CG_MECH_ANIM_BARREL_SPIN, 0.0f);
    return true;
  }
  XAnimSetGoalWeight(hand->dobj, CG_MECH_ANIM_BARREL_SPIN_BASE, 1.0f, 0.0f, 1.0f, 0, 0, false);
  XAnimSetGoalWeight(hand->dobj, CG_MECH_ANIM_BARREL_SPIN, 1.0f, 0.0f, 1.0f, 0, 0, false);
  phase = std::clamp(phase - std::floor(phase), 0.0f, 1.0f);
  XAnimSetTime(hand->tree, CG_MECH_ANIM_BARREL_SPIN, phase);
  setBarrelPhase(phase);
  return true;
}

// Takes the idle time and the walk and run weights so that CG_MechRestoreViewModelAnims can put
// them back. The output is reset first and marked kept only after all three values are filled, so
// an early return leaves no stale values behind.
void CG_MechSaveViewModelAnims(const PlayerState* ps, const CgViewModelHand* hand, CgMechViewModelAnims* out) {
  *out = CgMechViewModelAnims{};
  if (!inSuit(ps) || !hand || !hand->tree || !hand->tree->anims) return;
  const XAnims* anims = hand->tree->anims;
  if (CG_MECH_ANIM_RUN >= anims->size) return;
  float t = XAnimGetTime(hand->tree, CG_MECH_ANIM_IDLE);
  // Keeps only the position within the loop: 2.25 becomes 0.25.
  t -= std::floor(t);
  if (XAnimIsLooped(anims, CG_MECH_ANIM_IDLE)) t = std::min(t, IDLE_TIME_MAX);
  out->idleTime = t;
  out->walkWeight = XAnimGetWeight(hand->tree, CG_MECH_ANIM_WALK);
  out->runWeight = XAnimGetWeight(hand->tree, CG_MECH_ANIM_RUN);
  out->kept = true;
}

// Repeats the suit and tree checks because the hand may differ from the one saved. The weights are
// set with a zero blend time, so the restored pose applies at once.
void CG_MechRestoreViewModelAnims(const PlayerState* ps, CgViewModelHand* hand, const CgMechViewModelAnims* in) {
  if (!in || !in->kept || !inSuit(ps) || !hand || !hand->tree || !hand->tree->anims || !hand->dobj) return;
  if (CG_MECH_ANIM_RUN >= hand->tree->anims->size) return;
  XAnimSetTime(hand->tree, CG_MECH_ANIM_IDLE, in->idleTime);
  XAnimSetGoalWeight(hand->dobj, CG_MECH_ANIM_WALK, in->walkWeight, 0.0f, 1.0f, 0, 0, false);
  XAnimSetGoalWeight(hand->dobj, CG_MECH_ANIM_RUN, in->runWeight, 0.0f, 1.0f, 0, 0, false);
}

// Only the two rocket tags are handled. Outside a launch the rocket is hidden and tracking is
// reset; during one, the timer decides between showing the bone, waiting out the delay and pulling
// the bone towards the tracked missile. Returns before that last stage leave the caller's axis and
// origin as passed in.
void CG_MechRocketBoneTransform(int32_t lc, float (*inOutAxis)[3], float* inOutOrigin, CgViewModelHand* hand,
                                const char* tag, ClientEntity* ent) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs || !tag) return;
  const PlayerState* ps = &cgs->predictedPlayerState;
  if (!inSuit(ps)) return;
  const bool primaryTag = std::strcmp(tag, "j_rocket") == 0;
  const bool secondaryTag = std::strcmp(tag, "j_exo_rcket_arm02") == 0;
  if (!primaryTag && !secondaryTag) return;

  const uint32_t offhand = ps->offhandWeapon;
  // Each tag answers to one offhand slot: "j_rocket" to the primary and "j_exo_rcket_arm02" to the
  // secondary. The weapon in use must be the one in that slot.
  const bool ownOffhand = offhand != 0 && ((primaryTag && offhand == ps->offhandPrimary) ||
                                           (secondaryTag && offhand == ps->offhandSecondary));
  const ScrString bone = ScrString_Find(tag);
  if (ps->weaponHands[0].weaponState != CG_MECH_WEAPON_STATE_ROCKET || !ownOffhand) {
    if (hand && hand->dobj) CG_SetDObjBoneHidden(hand->dobj, bone, true);
    if (ent) ent->currentState.eFlags |= EF_HIDDEN;
    mech.state.rocketTrackTimer = 0.0f;
    mech.state.trackedMissile = CG_MECH_NO_MISSILE;
    return;
  }
  float& timer = mech.state.rocketTrackTimer;
  // A timer of 0 marks the first call of a launch, when the lethal flash is played; later calls
  // unhide the bone instead. This test must therefore come before the timer is advanced.
  if (timer > 0.0f) {
    if (hand && hand->dobj) CG_SetDObjBoneHidden(hand->dobj, bone, false);
  } else if (primaryTag && mech.lethalFlash && ent) {
    CG_PlayBoltedEffectOnTag(lc, mech.lethalFlash, ent->nextState.number, "tag_origin");
  }
  timer += frameSeconds(lc);

  const float delay = fval(mech.dv.missileTrackDelay, 0.2f);
  if (timer < delay || mech.state.trackedMissile == CG_MECH_NO_MISSILE) return;
  // The missile may disappear while it is tracked. Forgetting its number keeps a later entity with
  // the same number from being followed.
  const ClientEntity* missile = CG_GetEntityIfValid(lc, mech.state.trackedMissile, true);
  if (!missile) {
    mech.state.trackedMissile = CG_MECH_NO_MISSILE;
    return;
  }
  // The tag's matrix comes in the view model's frame; the missile is in the
  // world's: express the bone in the view's frame before moving it.
  const ViewDefinition& view = cgs->refdef;
  // The view's axes rotate the bone's origin and the view's origin is added, so the position can
  // be mixed with the missile's lerpOrigin. From here on the caller receives world coordinates.
  float world[3];
  for (int32_t k = 0; k < 3; ++k)
    world[k] = view.origin[k] + inOutOrigin[0] * view.axis[0][k] + inOutOrigin[1] * view.axis[1][k] +
               inOutOrigin[2] * view.axis[2][k];
  Axis rotated;
  MatrixMultiply(inOutAxis, view.axis, rotated);
  AxisCopy(rotated, inOutAxis);
  const float lerpTime = fval(mech.dv.missileLerpTime, 0.8f);
  // With the defaults of 0.2 and 0.8, a timer of 0.6 gives 0.5, halfway to the missile, and from
  // 1.0 on the bone sits on it. A lerp time of 0 jumps straight there and avoids the division.
  // Only the origin follows the missile, not the orientation.
  const float f = lerpTime > 0.0f ? std::clamp((timer - delay) / lerpTime, 0.0f, 1.0f) : 1.0f;
  for (int32_t k = 0; k < 3; ++k) inOutOrigin[k] = world[k] + (missile->lerpOrigin[k] - world[k]) * f;
}

// ---- state ----------------------------------------------------------------------

const CgMechState* CG_GetMechState(int32_t) { return &mech.state; }

void CG_ResetMechState(int32_t) { mech.state = CgMechState{}; }

// The fields go out raw, with no tags or version, so their order and sizes must match
// CG_MechLoadState exactly. Adding or moving a field means changing both functions.
void CG_MechSaveState(MemFile* file) {
  const CgMechState& s = mech.state;
  MemFile_WriteData(file, sizeof(s.barrelPhase), &s.barrelPhase);
  MemFile_WriteData(file, sizeof(s.damagePauseTimer), &s.damagePauseTimer);
  MemFile_WriteData(file, sizeof(s.trackedMissile), &s.trackedMissile);
  MemFile_WriteData(file, sizeof(s.fovBlend), &s.fovBlend);
  MemFile_WriteData(file, sizeof(s.rocketTrackTimer), &s.rocketTrackTimer);
}

void CG_MechLoadState(MemFile* file) {
  // Reads into a local copy and commits it only if the whole read succeeded, so a short or broken
  // file leaves the current state as it was.
  CgMechState read{};
  MemFile_ReadData(file, sizeof(read.barrelPhase), &read.barrelPhase);
  MemFile_ReadData(file, sizeof(read.damagePauseTimer), &read.damagePauseTimer);
  MemFile_ReadData(file, sizeof(read.trackedMissile), &read.trackedMissile);
  MemFile_ReadData(file, sizeof(read.fovBlend), &read.fovBlend);
  MemFile_ReadData(file, sizeof(read.rocketTrackTimer), &read.rocketTrackTimer);
  if (file->failed) return;
  // A missile number past the entities cannot be looked up: none.
  if (read.trackedMissile > CG_MECH_MAX_TRACKED_ENTITY) read.trackedMissile = CG_MECH_NO_MISSILE;
  mech.state = read;
}
