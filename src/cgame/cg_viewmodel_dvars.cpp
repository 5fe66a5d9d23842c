// View-model dvars, offsets, swim drag and anim queries.
#include "cgame/cg_viewmodel_dvars.h"
#include "cgame/cg_weapon_flash.h"

#include <cfloat>
#include <cmath>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_notify.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_info.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "core/text/com_string.h"


// Keeps the view model's shared numeric state: registered dvars, a swim drag point that trails the
// player, ADS angles and offset, and the callbacks run on "end" notetracks. The drag point is
// eased towards a target by one function, limited and flattened by a second, and read by a third
// as four hand weights, so they belong in that order within a frame. Registration fills the dvar
// pointers; until then the drag and gun offset readers use fallbacks. Drag and ADS state exist for
// local client 0, and other clients get null from the accessors.
const CgAnimSuppression CG_SWIM_DRAG_SUPPRESSION[CG_SWIM_DRAG_SUPPRESSION_ROWS] = {
    {49, 0.35f, 1.0f}, {52, 0.0f, 1.0f},  {53, 0.0f, 1.0f},  {51, 0.0f, 0.35f}, {24, 0.1f, 0.8f},
    {25, 0.1f, 0.8f},  {32, 0.35f, 0.8f}, {33, 0.35f, 0.8f}, {40, 0.0f, 0.1f},  {133, 0.25f, 1.0f},
};

namespace {

// The pointers stay null until CG_RegisterViewModelDvars runs, so they are read through value(),
// whose fallbacks equal the registered defaults.
struct ViewModelDvars {
  const dvar* gunX;
  const dvar* gunY;
  const dvar* gunZ;
  const dvar* lookAtOffset;
  const dvar* frictionMax;
  const dvar* frictionMin;
};
ViewModelDvars g_dvars;
CgViewModelLayerDvars g_layerDvars;

// World-space position that persists between frames; the lag of the hand is the distance from this
// point to the current target.
float g_dragPoint[3];
CgAdsViewModelState g_ads;
CgViewModelEndHandlers g_endHandlers;

// In the unit of the anim length it is compared with in CG_UpdateTransitionRate.
constexpr float DEFAULT_TRANSITION_TIME = 1.0f / 6.0f;

// fmod keeps the sign, so -30 becomes 330. A tiny negative such as -0.000001 rounds to exactly 360
// when 360 is added, which the last line turns into 0 to keep the result below 360.
float wrap360(float a) {
  float v = std::fmod(a, 360.0f);
  if (v < 0.0f) v += 360.0f;
  return v >= 360.0f ? 0.0f : v;
}

float value(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// T and L of the drag hand: the point the hand looks at and its distance.
float dragTarget(const PlayerState* ps, const float (*axis)[3], float* target) {
  // The offset's registered minimum is 1, which lets callers divide by the returned distance.
  const float l = value(g_dvars.lookAtOffset, 64.0f);
  for (int32_t i = 0; i < 3; ++i) target[i] = ps->origin[i] + l * axis[2][i];
  return l;
}

}  // namespace

void CG_RegisterViewModelDvars() {
  g_dvars.gunX = Dvar_RegisterFloat("cg_gun_x", 0.0f, -FLT_MAX, FLT_MAX, 0x4);
  g_dvars.gunY = Dvar_RegisterFloat("cg_gun_y", 0.0f, -FLT_MAX, FLT_MAX, 0x4);
  g_dvars.gunZ = Dvar_RegisterFloat("cg_gun_z", 0.0f, -FLT_MAX, FLT_MAX, 0x4);
  Dvar_RegisterBool("viewModelHacks", true, 0x4);
  Dvar_RegisterBool("viewModelDebugNotetracks", false, 0x4);
  CG_RegisterBrassDvar();
  Dvar_RegisterBool("cg_cullBullets", true, 0x4);
  Dvar_RegisterFloat("cg_minCullBulletDist", 128.0f, 0.0f, FLT_MAX, 0x4);
  Dvar_RegisterFloat("cg_cullBulletAngle", 50.0f, 0.0f, 90.0f, 0x4);
  Dvar_RegisterFloat("FoFIconScale", 1.3f, 0.1f, FLT_MAX, 0x4);
  Dvar_RegisterFloat("FoFIconMinSize", 30.0f, 0.0f, FLT_MAX, 0x4);
  Dvar_RegisterFloat("FoFIconMaxSize", 640.0f, 0.0f, FLT_MAX, 0x4);
  g_dvars.lookAtOffset = Dvar_RegisterFloat("player_swimDragHandLookAtOffset", 64.0f, 1.0f, 1000.0f, 0xC0);
  g_dvars.frictionMax = Dvar_RegisterFloat("player_swimDragHandFrictionMax", 87.0f, 1.0f, 1000.0f, 0xC0);
  g_dvars.frictionMin = Dvar_RegisterFloat("player_swimDragHandFrictionMin", 7.0f, 1.0f, 1000.0f, 0xC0);
  g_layerDvars.swimCatchupMin = Dvar_RegisterFloat("player_swimForwardAnimCatchupMin", 5.0f, 1.0f, 1000.0f, 0xC0);
  g_layerDvars.swimCatchupMax = Dvar_RegisterFloat("player_swimForwardAnimCatchupMax", 200.0f, 1.0f, 1000.0f, 0xC0);
  g_layerDvars.crawlBlendTime = Dvar_RegisterInt("cg_crawlBlendTime", 250, 0, 2000, 0);
  g_layerDvars.crawlBlendOutTimeFiring = Dvar_RegisterInt("cg_crawlBlendOutTimeFiring", 100, 0, 2000, 0);
  g_layerDvars.crawlMinSpeed = Dvar_RegisterFloat("cg_crawlMinSpeed", 1.75f, 1.0f, 1000.0f, 0);
  g_layerDvars.crawlMaxSpeed = Dvar_RegisterFloat("cg_crawlMaxSpeed", 27.5f, 1.0f, 1000.0f, 0);
  Dvar_RegisterBool("depthSortViewmodel", false, 0x40);
}

const CgViewModelLayerDvars* CG_GetViewModelLayerDvars() { return &g_layerDvars; }

// Adds to the position rather than setting it, so call it once per freshly built position or the
// offset accumulates. The dvars are measured along the view axes: cg_gun_x at 2 moves the gun 2
// units along axis[0].
void CG_ApplyGunOffsetDvars(const float (*axis)[3], float* position) {
  const float x = value(g_dvars.gunX, 0.0f), y = value(g_dvars.gunY, 0.0f), z = value(g_dvars.gunZ, 0.0f);
  for (int32_t i = 0; i < 3; ++i) position[i] += x * axis[0][i] + y * axis[1][i] + z * axis[2][i];
}

float* CG_GetSwimDragPoint(int32_t localClientNum) { return localClientNum == 0 ? g_dragPoint : nullptr; }

void CG_UpdateSwimDragHand(int32_t localClientNum, float adsFraction, float frameSeconds, const PlayerState* ps,
                           const float (*axis)[3]) {
  float* p = CG_GetSwimDragPoint(localClientNum);
  if (!p) return;
  float target[3];
  const float l = dragTarget(ps, axis, target);
  float delta[3] = {p[0] - target[0], p[1] - target[1], p[2] - target[2]};
  const float d = std::sqrt(dot(delta, delta));
  // A scale of 0 puts the point exactly on the target, which is what full ADS and a step longer
  // than the remaining distance both give.
  float scale = 0.0f;
  if (adsFraction != 1.0f) {
    const float t = clampf(d / l, 0.0f, 1.0f);
    // Friction grows with distance, so a far point catches up faster. With the defaults and d at
    // 32, t is 0.5 and friction 47; a 0.016 second frame moves the point 0.752 units.
    const float friction = (1.0f - t) * value(g_dvars.frictionMin, 7.0f) + t * value(g_dvars.frictionMax, 87.0f);
    const float step = friction * frameSeconds;
    // With a non-negative frame time this test also keeps d at 0 away from the division.
    if (d - step > 0.0f) scale = (d - step) / d;
  }
  for (int32_t i = 0; i < 3; ++i) p[i] = target[i] + delta[i] * scale;
}

// Limits the point to a sphere of radius l around the target, then removes the part along axis[2],
// leaving it in the plane of the first two axes. With l at 64, an offset of (96, 0, 72) along the
// axes is shortened to (51.2, 0, 38.4) and ends as (51.2, 0, 0).
void CG_ClampSwimDragHand(int32_t localClientNum, const PlayerState* ps, const float (*axis)[3]) {
  float* p = CG_GetSwimDragPoint(localClientNum);
  if (!p) return;
  float target[3];
  const float l = dragTarget(ps, axis, target);
  float delta[3] = {p[0] - target[0], p[1] - target[1], p[2] - target[2]};
  const float len = std::sqrt(dot(delta, delta));
  if (len > l)
    for (float& v : delta) v *= l / len;
  // A point practically on the target is left as it is, without being flattened.
  if (std::sqrt(dot(delta, delta)) < 0.001f) return;
  const float a = dot(delta, axis[0]);
  const float b = dot(delta, axis[1]);
  for (int32_t i = 0; i < 3; ++i) p[i] = target[i] + a * axis[0][i] + b * axis[1][i];
}

// Returns the lowest scale that ADS and the weighted slots ask for, from 1 for no suppression down
// to 0. A null tree leaves just the ADS part.
float CG_GetAnimSuppressScale(const XAnimTree* tree, float adsFraction, const CgAnimSuppression* table,
                              int32_t rows) {
  float s = 1.0f;
  // Fades out before the aim completes: a fraction of 0.4 gives 0.5, and 0.8 or more gives 0.
  if (adsFraction > 0.0f) s = adsFraction < 0.8f ? (0.8f - adsFraction) / 0.8f : 0.0f;
  for (int32_t i = 0; tree && i < rows; ++i) {
    const CgAnimSuppression& row = table[i];
    // The slot is checked against the anim count before its weight is read, since a table may name
    // slots this tree lacks.
    if (!tree->anims || row.slot >= tree->anims->size || XAnimGetWeight(tree, row.slot) <= 0.0f) continue;
    const float t = XAnimGetTime(tree, row.slot);
    float v;
    // The scale falls to 0 at in, stays there until out, then climbs back. With in 0.1 and out
    // 0.8, time 0.05 gives 0.5, time 0.5 gives 0 and time 0.9 gives 0.5. An out of 1 has no climb,
    // which also avoids dividing by zero.
    if (t < row.in)
      v = row.in <= 0.0f ? 1.0f : (row.in - t) / row.in;
    else if (t > row.out && row.out < 1.0f)
      v = (t - row.out) / (1.0f - row.out);
    else
      v = 0.0f;
    if (v < s) s = v;
  }
  return s;
}

void CG_GetSwimDragHandWeights(const XAnimTree* tree, int32_t localClientNum, const PlayerState* ps,
                               const float (*axis)[3], float* outWeights) {
  // Cleared first so that a client without a drag point still gets valid zero weights.
  for (int32_t i = 0; i < 4; ++i) outWeights[i] = 0.0f;
  const float* p = CG_GetSwimDragPoint(localClientNum);
  if (!p) return;
  float target[3];
  const float l = dragTarget(ps, axis, target);
  const float delta[3] = {p[0] - target[0], p[1] - target[1], p[2] - target[2]};
  const float a = clampf(dot(delta, axis[0]) / l, -1.0f, 1.0f);
  const float b = clampf(dot(delta, axis[1]) / l, -1.0f, 1.0f);
  // Each axis feeds two opposing weights, of which at least one is 0. An a of -0.5 with b of 0.25
  // yields 0.25, 0, 0, 0.5.
  outWeights[0] = b > 0.0f ? b : 0.0f;
  outWeights[1] = a > 0.0f ? a : 0.0f;
  outWeights[2] = b < 0.0f ? -b : 0.0f;
  outWeights[3] = a < 0.0f ? -a : 0.0f;
  const float s = CG_GetAnimSuppressScale(tree, ps->adsFraction, CG_SWIM_DRAG_SUPPRESSION,
                                          CG_SWIM_DRAG_SUPPRESSION_ROWS);
  // Suppression is a ceiling, not a multiplier: at s of 0.3 a weight of 0.5 drops to 0.3 while
  // 0.25 is untouched.
  if (s < 1.0f)
    for (int32_t i = 0; i < 4; ++i)
      if (outWeights[i] > s) outWeights[i] = s;
}

// Derives the transition state from whichever of the two slots has weight; with neither,
// out->state keeps its old value while the rate is still reset to 1. The in slot gives 2 while
// running and 1 when done, the out slot 3 and 0.
void CG_UpdateTransitionRate(const PlayerState* ps, const XAnimTree* tree, int32_t hand, bool alt, CgTransition* out) {
  out->rate = 1.0f;
  if (!tree || !tree->anims || !ps) return;
  const int32_t list = (hand == 1 ? WEAPON_ANIMS_LEFT : WEAPON_ANIMS_RIGHT) + (alt ? 1 : 0);
  const int32_t slots[2] = {CG_TRANSITION_IN_SLOT, CG_TRANSITION_OUT_SLOT};
  const int32_t running[2] = {2, 3};
  const int32_t done[2] = {1, 0};
  // The out slot comes second, so its state wins when both have weight.
  for (int32_t k = 0; k < 2; ++k) {
    const uint32_t slot = uint32_t(slots[k]);
    if (!ps->weaponAnimTables[list][slot] || slot >= tree->anims->size) continue;
    if (XAnimGetWeight(tree, slot) <= 0.0f) continue;
    const float t = XAnimGetTime(tree, slot);
    if (t >= 1.0f) {
      out->state = done[k];
      continue;
    }
    const float length = XAnimGetLength(tree->anims, slot);
    const float time = DEFAULT_TRANSITION_TIME;
    // The rate ramps up with the part already played: length 1 at time 0.1 gives 0.1 / (1/6) =
    // 0.6. Once a sixth has been played it stays at 1.
    if (time > length * t) out->rate = length * t / time;
    out->state = running[k];
  }
}

// Returns -1 when the slot is absent or has no weight, which callers can tell apart from a slot
// that is at time 0.
float CG_GetViewModelAnimTime(int32_t localClientNum, int32_t hand, uint32_t slot) {
  const CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
  const XAnimTree* tree = h && h->dobj ? h->dobj->tree : nullptr;
  if (!tree || !tree->anims || slot >= tree->anims->size) return -1.0f;
  if (XAnimGetWeight(tree, slot) == 0.0f) return -1.0f;
  return XAnimGetTime(tree, slot);
}

// ----- ADS placement -----

CgAdsViewModelState* CG_GetAdsViewModelState(int32_t localClientNum) {
  return localClientNum == 0 ? &g_ads : nullptr;
}

bool CG_ViewModelHasAdsViewFractions(const PlayerState* ps) {
  // 128 is the value of CG_VM_SLOT_ADS_UP.
  return ps && BG_GetWeaponIndex(BG_GetPlayerCurrentWeapon(ps)) != 0 && BG_PlayerHasAnim(ps, 128, 0, 0);
}

// outQuat always receives the combined rotation, but angles is rewritten just while aiming.
// baseAngles is only read here, so it must be current before the call.
void CG_UpdateAdsViewModelAngles(const ClientGameState* cgs, float* angles, float* outQuat) {
  CgAdsViewModelState& st = g_ads;
  const float base[3] = {st.baseAngles[0], st.baseAngles[1], 0.0f};
  Axis a;
  Axis b;
  Axis m;
  AnglesToAxis(angles, a);
  AnglesToAxis(base, b);
  // Matrix products do not commute, so swapping a and b would give a different orientation.
  MatrixMultiply(a, b, m);
  AxisToQuat(m, outQuat);
  Vec4Normalize(outQuat);
  const PlayerState* ps = cgs ? &cgs->predictedPlayerState : nullptr;
  // No definition exempts a weapon from the ADS angles here: a weapon with
  // ADS view fractions always takes them while aimed.
  if (ps && CG_ViewModelHasAdsViewFractions(ps) && ps->adsFraction != 0.0f) {
    UnitQuatToAngles(outQuat, angles);
    st.storedAngles[0] = wrap360(angles[0]);
    st.storedAngles[1] = wrap360(angles[1]);
  } else {
    st.storedAngles[0] = st.baseAngles[0];
    st.storedAngles[1] = st.baseAngles[1];
  }
}

// Stores the gun's displacement from the view origin, scaled by the ADS fraction: 4 units away at
// 0.5 stores 2. A null cgs forces f to 0, so refdef is not touched then.
void CG_UpdateAdsViewModelOffset(const ClientGameState* cgs, const float* position) {
  CgAdsViewModelState& st = g_ads;
  const PlayerState* ps = cgs ? &cgs->predictedPlayerState : nullptr;
  const float f = ps && CG_ViewModelHasAdsViewFractions(ps) ? ps->adsFraction : 0.0f;
  for (int32_t i = 0; i < 3; ++i) st.adsOffset[i] = f != 0.0f ? (position[i] - cgs->refdef.origin[i]) * f : 0.0f;
}

// ----- end-of-anim notetracks -----

void CG_SetViewModelEndHandlers(const CgViewModelEndHandlers* handlers) {
  // The whole set is copied and replaced, so the caller's struct need not outlive the call; null
  // clears every handler.
  g_endHandlers = handlers ? *handlers : CgViewModelEndHandlers{};
}

namespace {
const HookRecordRegistration CG_VIEW_MODEL_END_HANDLERS_RECORD{
    "CgViewModelEndHandlers", [] { return hookRecord(&g_endHandlers); },
    HOOK_MEMBERS(CgViewModelEndHandlers,
                 HOOK_UNOWNED(weaponAnimEnd),
                 HOOK_UNOWNED(animSetEnd),
                 HOOK_UNOWNED(stateEnd),
                 HOOK_UNOWNED(handAnimEnd))};
}  // namespace

void CG_ProcessViewModelEndNotetracks(int32_t localClientNum) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!ps || ps->pmType == PM_NOCLIP || ps->pmType == PM_UFO) return;
  // Weapon and alt mode are read once before the loops, so both hands and all handlers get the
  // same values.
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (BG_GetWeaponIndex(weapon) == 0) return;
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, ps->weapon);
  const int32_t hands = held && held->dualUse ? 2 : 1;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  for (int32_t hand = 0; hand < hands; ++hand) {
    const CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
    if (!h || !h->dobj) continue;
    int32_t count = 0;
    const XAnimNotifyInfo* notes = CG_GetViewModelFrameNotetracks(localClientNum, hand, &count);
    // Notes are matched on the hand's entity number plus one, so the offset must agree with the
    // one used when they were recorded.
    const uint16_t entnum = uint16_t(CG_GetViewModelHandEntityNum(localClientNum, hand) + 1);
    for (int32_t i = 0; notes && i < count; ++i) {
      if (notes[i].entnum != entnum || !notes[i].name || I_stricmp(notes[i].name, "end") != 0) continue;
      const CgViewModelEndHandlers& e = g_endHandlers;
      // The handlers run in this fixed order for each matching note, so two "end" notes in one
      // frame run them twice. Unset ones are skipped.
      if (e.weaponAnimEnd) e.weaponAnimEnd(localClientNum, ps, hand, weapon, alt);
      if (e.animSetEnd) e.animSetEnd(localClientNum, ps, hand, weapon, alt);
      if (e.stateEnd) e.stateEnd(localClientNum, ps, hand, weapon, alt);
      if (e.handAnimEnd) e.handAnimEnd(localClientNum, ps, hand, weapon, alt);
    }
  }
}
