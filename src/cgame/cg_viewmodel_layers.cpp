// The view model's additive layers and the swimming layers.
#include "cgame/cg_viewmodel_layers.h"

#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_event.h"
#include "cgame/cg_viewmodel_anim.h"
#include "cgame/cg_viewmodel_dvars.h"
#include "cgame/cg_viewmodel_info.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "script/scr_stringlist.h"

// Drives the additive layers laid over the view model's weapon anim, and the swimming idle with
// them. CG_UpdateViewModelLayers runs them for one hand in a fixed order; a layer typically checks
// that the hand has its slots, reads the player state and sets goal weights on a group node
// together with its leaf. Some layers let their anim run, while others hold its rate at 0 and
// place its time by hand from a fraction such as aim or swim speed. What must last between frames
// sits in one record for local client 0, shared by both hands.
const CgAnimSuppression CG_SWIM_SUPPRESSION[CG_SWIM_SUPPRESSION_ROWS] = {
    {49, 0.35f, 1.0f}, {52, 0.0f, 1.0f}, {51, 0.0f, 0.35f}, {24, 0.35f, 0.8f},
    {25, 0.35f, 0.8f}, {32, 0.35f, 0.8f}, {33, 0.35f, 0.8f}, {41, 0.2f, 0.45f},
};

namespace {

// Drag leaves and their nodes for the directions up, right, down, left: the
// order of the drag hand's four weights.
constexpr uint32_t DRAG_LEAVES[4] = {CG_VM_DRAG_UP, CG_VM_DRAG_RIGHT, CG_VM_DRAG_DOWN, CG_VM_DRAG_LEFT};
// Runs parallel to DRAG_LEAVES: index i of both arrays and of the weights must mean the same
// direction.
constexpr uint32_t DRAG_NODES[4] = {CG_VM_DRAG_UP_NODE, CG_VM_DRAG_RIGHT_NODE, CG_VM_DRAG_DOWN_NODE,
                                    CG_VM_DRAG_LEFT_NODE};

// Each pair is the group node, then its leaf. The leaf is the one tested with hasSlot, and both
// get goals, as the leaf shows only through its node.
constexpr uint32_t CRAWL_PAIRS[4][2] = {{CG_VM_CRAWL_IN_NODE, CG_VM_CRAWL_IN},
                                        {CG_VM_CRAWL_LOOP_NODE, CG_VM_CRAWL_LOOP},
                                        {CG_VM_CRAWL_LEFT_NODE, CG_VM_CRAWL_LEFT},
                                        {CG_VM_CRAWL_RIGHT_NODE, CG_VM_CRAWL_RIGHT}};

// Seconds over which a landing fades out a running jump, and a new jump a running landing.
constexpr float JUMP_LAND_CUT_BLEND = 0.25f;
// Milliseconds, while goal weights take seconds, hence the division by 1000 where it serves as a
// blend time.
constexpr float WALK_FADE_MS = 150.0f;
constexpr uint32_t SWIM_ATTACHMENT_TYPE = 1;

// CG_ClearViewModelLayerState repeats these starting values, so a change must be made in both
// places.
CgViewModelLayerState g_state = {0, -1, 0.0f, 1.0f, 0};

// Drops the toggle bit so that slot numbers can be compared: with a bit of 0x800, 0x805 and 5 both
// give 5.
uint32_t animOf(uint32_t weaponAnim) { return weaponAnim & ~WEAPON_ANIM_TOGGLE; }
bool altOf(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A hand's table can be smaller than the full one, so a slot is checked against the tree's size
// before the anim system is asked about it.
bool inTree(const XAnimTree* tree, uint32_t slot) { return tree && tree->anims && slot < tree->anims->size; }

// Sets a goal of weight w, blend time b in seconds and rate r. A slot outside the tree is skipped
// silently, so the layers can call it without a check of their own.
void goal(DObj* obj, uint32_t slot, float w, float b, float r, uint16_t notifyType = 0, bool restart = false) {
  if (!obj || !inTree(obj->tree, slot)) return;
  XAnimSetGoalWeight(obj, slot, w, b, r, 0, notifyType, restart);
}
// The getters from here on return 0 for a slot outside the tree, which the layers read as an anim
// that is not playing.
float weightOf(const XAnimTree* tree, uint32_t slot) { return inTree(tree, slot) ? XAnimGetWeight(tree, slot) : 0.0f; }
float goalWeightOf(const XAnimTree* tree, uint32_t slot) {
  return inTree(tree, slot) ? XAnimGetGoalWeight(tree, slot) : 0.0f;
}
float timeOf(const XAnimTree* tree, uint32_t slot) { return inTree(tree, slot) ? XAnimGetTime(tree, slot) : 0.0f; }
float blendLeft(const XAnimTree* tree, uint32_t slot) {
  return inTree(tree, slot) ? XAnimGetGoalTime(tree, slot) : 0.0f;
}
void setTime(XAnimTree* tree, uint32_t slot, float t) {
  if (inTree(tree, slot)) XAnimSetTime(tree, slot, t);
}
void setRate(XAnimTree* tree, uint32_t slot, float r) {
  if (inTree(tree, slot)) XAnimSetRate(tree, slot, r);
}

// The player's anim list of the hand (in the current mode) has the slot.
bool hasSlot(const PlayerState* ps, int32_t hand, uint32_t slot) {
  return BG_PlayerHasAnim(ps, int32_t(slot), hand, 0);
}

// Returns a DObj only if it also has a tree; the layers rely on that when they use obj->tree
// unchecked.
DObj* dobjOf(int32_t lc, int32_t hand) {
  const CgViewModelHand* h = CG_GetViewModelHand(lc, hand);
  return h && h->dobj && h->dobj->tree ? h->dobj : nullptr;
}

CgViewModelLayerState* stateOf(int32_t lc) { return lc == 0 ? &g_state : nullptr; }

int32_t clientTime(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? cgs->time : 0;
}
int32_t frameTime(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? cgs->frameTime : 0;
}

// The fallback covers dvars that are not registered yet, whose pointers are null.
float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
int32_t dvarInt(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }

// Both the attachment type and the name must match, as other attachments could share the type.
bool hasSwimAttachment(uint32_t weapon) {
  const WeaponAttachment* a = BG_GetAttachmentOfType(weapon, SWIM_ATTACHMENT_TYPE);
  return a && a->name && std::strcmp(a->name, "swim") == 0;
}

float swimSpeed() { return dvarFloat(bg_dvars.player_swimSpeed, 80.0f); }


// The view's forward and right vectors.
void viewVectors(const PlayerState* ps, float* forward, float* right, float* up) {
  AngleVectors(ps->viewAngles, forward, right, up);
}

// 1 - (6x^5 - 15x^4 + 10x^3): the walk's fade-out curve.
float walkFade(float x) { return 1.0f - x * x * x * (x * (6.0f * x - 15.0f) + 10.0f); }

// Both ends of the range count.
bool weaponStateIn(const PlayerState* ps, int32_t hand, uint32_t lo, uint32_t hi) {
  const uint32_t s = ps->weaponHands[hand].weaponState;
  return s >= lo && s <= hi;
}

}  // namespace

CgViewModelLayerState* CG_GetViewModelLayerState(int32_t lc) { return stateOf(lc); }

void CG_ClearViewModelLayerState(int32_t lc) {
  if (CgViewModelLayerState* s = stateOf(lc)) *s = CgViewModelLayerState{0, -1, 0.0f, 1.0f, 0};
}

void CG_UpdateViewModelLayers(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon, uint32_t prevSlot) {
  // Without a player state or a DObj with a tree nothing runs, so the layers can read ps without
  // testing it.
  if (!ps || !dobjOf(lc, hand)) return;
  CG_ViewModelAdsAdditive(lc, ps, hand, weapon);
  CG_ViewModelHybridSightLayer(lc, ps, hand, weapon);
  CG_ViewModelSwimDragLayer(lc, ps, hand, weapon);
  CG_ViewModelSwimLayer(lc, ps, hand, weapon);
  CG_ViewModelJumpLayer(lc, ps, hand);
  CG_ViewModelLandLayer(lc, ps, hand);
  CG_ViewModelCrawlLayer(lc, ps, hand, weapon);
  CG_ViewModelProneDropLayer(lc, ps, hand);
  // Walk and scripted additive layers run for the first hand only.
  if (hand == 0) {
    CG_ViewModelWalkLayer(lc, ps, hand);
    CG_ViewModelScriptedAdditiveLayer(lc, ps, hand);
  }
  CG_ViewModelOverheatLayer(lc, ps, hand, weapon, prevSlot);
  CG_ViewModelChargeLayer(lc, ps, hand);
  CG_ViewModelEmptyLayer(lc, ps, hand, weapon);
}

// ----- aiming -----

bool CG_ViewModelAdsAdditiveAllowed(const PlayerState* ps, const XAnimTree* tree) {
  // The reload test always looks at hand 0, whichever hand's tree is passed in.
  if (BG_HasPerk(ps, 1) && weaponStateIn(ps, 0, WS_RELOADING, WS_RELOAD_END)) return false;
  // Any weight at all on one of these slots blocks the layer, even in the middle of a blend.
  for (uint32_t slot : {64u, 39u, CG_VM_SLOT_SWIM_IDLE, 49u, 52u})
    if (weightOf(tree, slot) != 0.0f) return false;
  return true;
}

void CG_ViewModelHandOverToSlot(DObj* obj, uint32_t from, uint32_t to, float blend) {
  // A blend under way means that the hand-over has already begun. Without that test this would
  // restart the target anim on each frame of the fade.
  if (!obj || !(weightOf(obj->tree, from) > 0.0f) || blendLeft(obj->tree, from) != 0.0f) return;
  goal(obj, from, 0.0f, blend, 0.0f);
  goal(obj, to, 1.0f, blend, 0.0f, 1, true);
}

void CG_ViewModelAdsAdditive(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon) {
  DObj* obj = dobjOf(lc, hand);
  if (!obj || !hasSlot(ps, hand, CG_VM_ADS_ADDITIVE)) return;
  XAnimTree* tree = obj->tree;
  const bool swim = hasSwimAttachment(weapon);
  float f = ps->adsFraction;
  // With the swim attachment the larger fraction wins: aim 0.2 and swim weapon 0.6 give 0.6.
  if (swim && ps->swimWeaponFraction > f) f = ps->swimWeaponFraction;
  if (f >= 0.001f && CG_ViewModelAdsAdditiveAllowed(ps, tree)) {
    goal(obj, CG_VM_ADS_ADDITIVE_NODE, 1.0f, 0.0f, 0.0f);
    goal(obj, CG_VM_ADS_ADDITIVE, 1.0f, 0.0f, 0.0f);
    // The goals above have rate 0, so the anim does not advance by itself. The aim fraction is its
    // time, and 0.5 shows the pose halfway.
    setTime(tree, CG_VM_ADS_ADDITIVE, f);
    if (swim) {
      // Aiming underwater holds the idle still and gives it back the
      // weight of the anims that would fight the aim.
      setRate(tree, CG_VM_SLOT_IDLE, 0.0f);
      setTime(tree, CG_VM_SLOT_IDLE, 0.0f);
      CG_ViewModelHandOverToSlot(obj, 53, CG_VM_SLOT_IDLE, 0.05f);
      CG_ViewModelHandOverToSlot(obj, 51, CG_VM_SLOT_IDLE, 0.05f);
      CG_ViewModelHandOverToSlot(obj, 40, CG_VM_SLOT_IDLE, 0.1f);
      CG_ViewModelHandOverToSlot(obj, 37, CG_VM_SLOT_IDLE, 0.2f);
    }
    return;
  }
  goal(obj, CG_VM_ADS_ADDITIVE_NODE, 0.0f, 0.0f, 0.0f);
  goal(obj, CG_VM_ADS_ADDITIVE, 0.0f, 0.0f, 0.0f);
  // Undoes the rate of 0 that the underwater branch gives the idle; without it the idle would stay
  // frozen after aiming.
  setRate(tree, CG_VM_SLOT_IDLE, 1.0f);
}

void CG_ViewModelHybridSightLayer(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon) {
  DObj* obj = dobjOf(lc, hand);
  if (!obj || !hasSlot(ps, hand, CG_VM_HYBRID_SIGHT)) return;
  // Starts from the state stored last frame, because CG_UpdateTransitionRate moves on from the
  // state it is given. The result is stored again below.
  CgTransition t{1.0f, 0};
  if (CgViewModelLayerState* s = stateOf(lc)) t.state = s->transitionState;
  CG_UpdateTransitionRate(ps, obj->tree, hand, altOf(ps), &t);
  if (CgViewModelLayerState* s = stateOf(lc)) {
    s->transitionRate = t.rate;
    s->transitionState = t.state;
  }
  // The raised pose waits until slot 47 has finished, so the additive does not come on top of a
  // transition that is still moving the sight.
  const bool raised = BG_PlayerHasWeapon(ps, weapon) && BG_GetWeaponZoomLevel(ps, weapon) != 0 &&
                      !CG_ViewModelAnimInProgress(obj->tree, CG_TRANSITION_IN_SLOT);
  if (raised) {
    goal(obj, CG_VM_HYBRID_SIGHT_NODE, 1.0f, 0.0f, 1.0f);
    goal(obj, CG_VM_HYBRID_SIGHT, 1.0f, 0.0f, 1.0f);
    // Holds the end pose by writing the time on each call, even though the goal's rate is 1.
    setTime(obj->tree, CG_VM_HYBRID_SIGHT, 1.0f);
  } else {
    goal(obj, CG_VM_HYBRID_SIGHT_NODE, 0.0f, 0.0f, 1.0f);
    goal(obj, CG_VM_HYBRID_SIGHT, 0.0f, 0.0f, 1.0f);
  }
}

// ----- swimming -----

void CG_ViewModelSwimDragLayer(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon) {
  DObj* obj = dobjOf(lc, hand);
  float* point = CG_GetSwimDragPoint(lc);
  const int32_t ms = frameTime(lc);
  // A frame of no length moves nothing, so the point and the weights stay as they are.
  if (!obj || !point || ms == 0) return;
  if (!(ps->weaponFlags & WF_ALT_MODE) || !hasSwimAttachment(weapon)) {
    // The drag slots keep their goal weights: only the point is forgotten.
    point[0] = point[1] = point[2] = 0.0f;
    return;
  }
  bool any = false;
  for (uint32_t leaf : DRAG_LEAVES) any = any || hasSlot(ps, hand, leaf);
  if (!any) return;
  // The drag hand's frame: right, up, and forward toward the point it
  // looks at.
  float axis[3][3];
  // The rows are filled as axis[0] right, axis[1] up and axis[2] forward, which differs from the
  // argument order of viewVectors.
  viewVectors(ps, axis[2], axis[0], axis[1]);
  float weights[4] = {};
  // An all-zero point means "not placed yet". It is then put straight ahead of the player, and the
  // weights stay 0 for this call. With an offset of 64, an origin of (100, 0, 0) and a view along
  // x it lands at (164, 0, 0).
  if (point[0] == 0.0f && point[1] == 0.0f && point[2] == 0.0f) {
    const float l = dvarFloat(Dvar_FindVar("player_swimDragHandLookAtOffset"), 64.0f);
    for (int32_t i = 0; i < 3; ++i) point[i] = ps->origin[i] + axis[2][i] * l;
  } else {
    // The order matters: the point is moved, then clamped, and only then are the weights taken
    // from it.
    CG_UpdateSwimDragHand(lc, ps->adsFraction, float(ms) * 0.001f, ps, axis);
    CG_ClampSwimDragHand(lc, ps, axis);
    CG_GetSwimDragHandWeights(obj->tree, lc, ps, axis, weights);
  }
  for (int32_t i = 0; i < 4; ++i) {
    if (!hasSlot(ps, hand, DRAG_LEAVES[i])) continue;
    goal(obj, DRAG_NODES[i], weights[i], 0.0f, 0.0f);
    goal(obj, DRAG_LEAVES[i], weights[i], 0.0f, 0.0f);
  }
}

void CG_ViewModelSwimLayer(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon) {
  DObj* obj = dobjOf(lc, hand);
  CgViewModelLayerState* st = stateOf(lc);
  if (!obj || !st || !hasSwimAttachment(weapon)) return;
  XAnimTree* tree = obj->tree;
  const float speed = swimSpeed();
  float forward[3];
  viewVectors(ps, forward, nullptr, nullptr);
  const float v = Vec3Dot(ps->velocity, forward);
  const float delta = v - st->swimForwardSpeed;
  // Stores the full new speed first; the catch-up below pulls it back if the change is too large
  // for one frame.
  st->swimForwardSpeed = v;
  if (hasSlot(ps, hand, CG_VM_SWIM_FORWARD) && hasSlot(ps, hand, CG_VM_SWIM_BACKWARD)) {
    if (speed <= 0.0f) {
      // Relies on the forward and backward nodes and leaves having consecutive numbers.
      for (uint32_t slot = CG_VM_SWIM_FORWARD_NODE; slot <= CG_VM_SWIM_BACKWARD; ++slot) goal(obj, slot, 0.0f, 0.0f, 0.0f);
    } else {
      if (std::fabs(delta) > 0.001f) {
        // The swim pose lags a change of speed: it catches up by a step
        // that grows with the size of the change.
        const CgViewModelLayerDvars* d = CG_GetViewModelLayerDvars();
        // The share of the swim speed that changed picks the catch-up rate. With a speed of 80, a
        // change of 40 and the fallbacks 5 and 200, s is 0.5 and the rate 102.5 per second, so a
        // 16 ms frame allows a step of 1.64.
        const float s = std::fabs(delta / speed);
        float step = ((1.0f - s) * dvarFloat(d->swimCatchupMin, 5.0f) + s * dvarFloat(d->swimCatchupMax, 200.0f)) *
                     float(frameTime(lc)) / 1000.0f;
        if (delta < 0.0f) step = -step;
        // v - (delta - step) equals the old speed plus the step. A change no larger than the step
        // is taken whole, so the pose never overshoots.
        if (std::fabs(delta) > std::fabs(step)) st->swimForwardSpeed = v - (delta - step);
      }
      const float f = st->swimForwardSpeed / speed;
      const float m = CG_GetAnimSuppressScale(tree, ps->adsFraction, CG_SWIM_SUPPRESSION, CG_SWIM_SUPPRESSION_ROWS);
      // One signed ratio feeds both directions, so at most one of them is above 0. At 20 of 80 the
      // forward anim stands at time 0.25 and the backward one at 0.
      float fw = clampf(f, 0.0f, 1.0f), bw = clampf(-f, 0.0f, 1.0f);
      // The suppression scale caps the pose rather than multiplying it: 0.25 under a scale of 0.6
      // stays 0.25.
      if (fw > m) fw = m;
      if (bw > m) bw = m;
      // The weight is only on or off; how far the pose goes is carried by the anim time set below.
      const float fOn = fw != 0.0f ? 1.0f : 0.0f, bOn = bw != 0.0f ? 1.0f : 0.0f;
      goal(obj, CG_VM_SWIM_FORWARD_NODE, fOn, 0.0f, 0.0f);
      goal(obj, CG_VM_SWIM_FORWARD, fOn, 0.0f, 0.0f);
      goal(obj, CG_VM_SWIM_BACKWARD_NODE, bOn, 0.0f, 0.0f);
      goal(obj, CG_VM_SWIM_BACKWARD, bOn, 0.0f, 0.0f);
      setTime(tree, CG_VM_SWIM_FORWARD, fw);
      setTime(tree, CG_VM_SWIM_BACKWARD, bw);
    }
  }
  if (!hasSlot(ps, hand, CG_VM_SLOT_SWIM_IDLE)) return;
  if (speed <= 0.0f) {
    goal(obj, CG_VM_SLOT_SWIM_IDLE, 0.0f, 0.0f, 0.0f);
    return;
  }
  // The idle's rate is adjusted only while it has weight; this layer does not start it.
  if (!(weightOf(tree, CG_VM_SLOT_SWIM_IDLE) > 0.0f)) return;
  float rate = 0.0f;
  // The idle runs at half rate when still and at full rate at swim speed, so 40 of 80 gives 0.75.
  // Aiming, or a swim weapon fraction above 0, freezes it at its first frame.
  if (ps->adsFraction == 0.0f && ps->swimWeaponFraction == 0.0f)
    rate = 0.5f + 0.5f * clampf(st->swimForwardSpeed / speed, 0.0f, 1.0f);
  else
    setTime(tree, CG_VM_SLOT_SWIM_IDLE, 0.0f);
  setRate(tree, CG_VM_SLOT_SWIM_IDLE, rate);
}

// ----- jumping and landing -----

void CG_ViewModelJumpLayer(int32_t lc, const PlayerState* ps, int32_t hand) {
  DObj* obj = dobjOf(lc, hand);
  if (!obj || !hasSlot(ps, hand, CG_VM_JUMP) || !hasSlot(ps, hand, CG_VM_JUMP_HIGH) || !(ps->pmFlags & PMF_JUMPING))
    return;
  XAnimTree* tree = obj->tree;
  const bool high = (ps->highJumpFlags & HIGH_JUMP_ACTIVE) != 0;
  const uint32_t leaf = high ? CG_VM_JUMP_HIGH : CG_VM_JUMP;
  const uint32_t other = high ? CG_VM_JUMP : CG_VM_JUMP_HIGH;
  // Aiming flattens the jump, never to nothing.
  const float w = 1.0f - (ps->adsFraction < 0.95f ? ps->adsFraction : 0.95f);
  // True only for the command in which the jump began, so both goals are restarted just once per
  // jump.
  if (ps->jumpTime == ps->commandTime) {
    goal(obj, CG_VM_JUMP_NODE, w, 0.0f, 1.0f, 0, true);
    goal(obj, leaf, w, 0.0f, 1.0f, 0, true);
    // A landing counts as running while it has weight and has not reached its end; a finished one
    // needs no fade.
    const bool landing = (weightOf(tree, CG_VM_LAND) > 0.0f && timeOf(tree, CG_VM_LAND) < 1.0f) ||
                         (weightOf(tree, CG_VM_LAND_DOWN) > 0.0f && timeOf(tree, CG_VM_LAND_DOWN) < 1.0f);
    if (landing)
      for (uint32_t slot : {CG_VM_LAND_NODE, CG_VM_LAND, CG_VM_LAND_DOWN}) goal(obj, slot, 0.0f, JUMP_LAND_CUT_BLEND, 1.0f);
    return;
  }
  // If neither jump anim has weight, no jump was started on this hand, and one must not appear
  // halfway through the leap.
  if (!(weightOf(tree, leaf) > 0.0f) && !(weightOf(tree, other) > 0.0f)) return;
  // While the anim runs, the weight is set again on each call, so it follows the aim: aiming at
  // 0.5 halves it, and full aim leaves 0.05.
  if (timeOf(tree, leaf) < 1.0f) {
    goal(obj, CG_VM_JUMP_NODE, w, 0.0f, 1.0f);
    goal(obj, leaf, w, 0.0f, 1.0f, 1);
  } else {
    goal(obj, CG_VM_JUMP_NODE, 0.0f, 0.0f, 0.0f);
    goal(obj, leaf, 0.0f, 0.0f, 0.0f);
  }
  // Both jump leaves share one node, so the one not in use is cut at once.
  goal(obj, other, 0.0f, 0.0f, 0.0f);
}

void CG_ViewModelLandLayer(int32_t lc, const PlayerState* ps, int32_t hand) {
  DObj* obj = dobjOf(lc, hand);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!obj || !cgs || !hasSlot(ps, hand, CG_VM_LAND) || !hasSlot(ps, hand, CG_VM_LAND_DOWN)) return;
  XAnimTree* tree = obj->tree;
  // The landing dip the landing events start (its time and amount).
  const CgEventState* ev = CG_GetEventState();
  bool start = false;
  uint32_t leaf = CG_VM_LAND;
  // An event that starts in this very frame comes first and picks the leaf by the sign of its
  // amount. The land flag is only the second choice and uses the plain landing.
  if (ev && ev->landingDipStart == cgs->time) {
    start = true;
    leaf = ev->landingDipAmount < 0.0f ? CG_VM_LAND_DOWN : CG_VM_LAND;
  } else if ((ps->pmFlags & PMF_TIME_LAND) && !(cgs->predictedMoveFlags & PMF_TIME_LAND)) {
    start = true;
  }
  if (!start) {
    // Either leaf reaching its end clears the whole group. Without this the last pose would stay
    // added on.
    if (timeOf(tree, CG_VM_LAND) == 1.0f || timeOf(tree, CG_VM_LAND_DOWN) == 1.0f)
      for (uint32_t slot : {CG_VM_LAND_NODE, CG_VM_LAND, CG_VM_LAND_DOWN}) goal(obj, slot, 0.0f, 0.0f, 0.0f);
    return;
  }
  const float w = 1.0f - (ps->adsFraction < 0.95f ? ps->adsFraction : 0.95f);
  goal(obj, CG_VM_LAND_NODE, w, 0.0f, 1.0f, 0, true);
  goal(obj, leaf, w, 0.0f, 1.0f, 1, true);
  // A landing cuts a jump that still plays.
  const bool jumping = (weightOf(tree, CG_VM_JUMP) > 0.0f && timeOf(tree, CG_VM_JUMP) < 1.0f) ||
                       (weightOf(tree, CG_VM_JUMP_HIGH) > 0.0f && timeOf(tree, CG_VM_JUMP_HIGH) < 1.0f);
  if (jumping)
    for (uint32_t slot : {CG_VM_JUMP_NODE, CG_VM_JUMP, CG_VM_JUMP_HIGH}) goal(obj, slot, 0.0f, JUMP_LAND_CUT_BLEND, 1.0f);
}

// ----- crawling and the prone drop -----

bool CG_ViewModelIsCrawling(const PlayerState* ps, int32_t hand) {
  if (!hasSlot(ps, hand, CG_VM_CRAWL_IN) || !hasSlot(ps, hand, CG_VM_CRAWL_LOOP) || !(ps->pmFlags & PMF_PRONE))
    return false;
  // Not while the weapon is put away or taken out, nor in a melee.
  const uint32_t s = ps->weaponHands[hand].weaponState;
  if (s == 6 || s == 7 || (s >= 14 && s <= 16)) return false;
  if (ps->adsFraction > 0.0f) return false;
  // Speeds are compared as squares, which saves a root, and vertical speed counts as well. With
  // the fallback of 1.75 the limit is 3.0625: a velocity of (1, 1.5, 0) gives 3.25 and crawls, (1,
  // 1, 0) gives 2 and does not.
  const float min = dvarFloat(CG_GetViewModelLayerDvars()->crawlMinSpeed, 1.75f);
  return Vec3Dot(ps->velocity, ps->velocity) >= min * min;
}

float CG_ViewModelCrawlBlendOut(const PlayerState* ps, int32_t hand, uint32_t weapon, float elapsed) {
  const CgViewModelLayerDvars* d = CG_GetViewModelLayerDvars();
  // The dvars are in milliseconds and the result in seconds. Firing replaces the normal time, and
  // weapon states 14 to 16 override both with an immediate cut.
  float b = float(dvarInt(d->crawlBlendTime, 250)) / 1000.0f;
  if (ps->eFlags & EF_FIRING) b = float(dvarInt(d->crawlBlendOutTimeFiring, 100)) / 1000.0f;
  if (weaponStateIn(ps, hand, 14, 16)) b = 0.0f;
  // Once the chosen time has passed since the last crawling frame, the answer is 0 and what is
  // left of the crawl is cut. With 0.25 and 0.1 elapsed the full 0.25 is returned, not the
  // remaining 0.15.
  if (b <= elapsed) return 0.0f;
  if (ps->adsFraction > 0.0f) {
    // Bounded by a thousand times the ADS-in speed (per millisecond): the
    // reciprocal of the ADS-in time in seconds.
    float in = 0.0f, out = 0.0f;
    BG_GetAdsTransRates(ps, weapon, altOf(ps), BG_GetWeaponZoomLevel(ps, weapon) != 0, &in, &out);
    const float bound = 1000.0f * in;
    if (b > bound) b = bound;
  }
  return b;
}

void CG_ViewModelCrawlLayer(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon) {
  DObj* obj = dobjOf(lc, hand);
  CgViewModelLayerState* st = stateOf(lc);
  if (!obj || !st || !hasSlot(ps, hand, CG_VM_CRAWL_IN) || !hasSlot(ps, hand, CG_VM_CRAWL_LOOP)) return;
  XAnimTree* tree = obj->tree;
  const CgViewModelLayerDvars* d = CG_GetViewModelLayerDvars();
  const int32_t now = clientTime(lc);
  if (!CG_ViewModelIsCrawling(ps, hand)) {
    const float b = CG_ViewModelCrawlBlendOut(ps, hand, weapon, float(now - st->crawlStartTime) / 1000.0f);
    for (const auto& pair : CRAWL_PAIRS) {
      if (!hasSlot(ps, hand, pair[1])) continue;
      // Sets goals only where there is weight to remove, or where a blend still running is longer
      // than the one now wanted.
      if (weightOf(tree, pair[1]) > 0.0f || blendLeft(tree, pair[1]) > b) {
        goal(obj, pair[0], 0.0f, b, 1.0f);
        goal(obj, pair[1], 0.0f, b, 1.0f);
      }
    }
    return;
  }
  // Written on each crawling frame, so afterwards it holds the time of the last one; the blend-out
  // measures its elapsed time from there.
  st->crawlStartTime = now;
  const float b = float(dvarInt(d->crawlBlendTime, 250)) / 1000.0f;
  const float maxSpeed = dvarFloat(d->crawlMaxSpeed, 27.5f);
  // Scales velocity so that 1 means full crawl speed for this player. A move scale of 0 is left
  // out, as it would divide by zero.
  const float k = ps->moveSpeedScale > 0.0f ? 1.0f / (ps->moveSpeedScale * maxSpeed) : 1.0f / maxSpeed;
  float forward[3], right[3];
  viewVectors(ps, forward, right, nullptr);
  const float f = clampf(Vec3Dot(ps->velocity, forward) * k, -1.0f, 1.0f);
  const float r = clampf(Vec3Dot(ps->velocity, right) * k, -1.0f, 1.0f);
  // The forward part counts four times over the sideways one when the
  // direction is split between the loops.
  const float len = std::sqrt(16.0f * f * f + r * r);
  const float nr = len > 0.0f ? r / len : 0.0f;
  // m is the larger part without its sign and paces the crawl-in; drive keeps the sign for the
  // loop.
  const float m = std::fabs(f) > std::fabs(r) ? std::fabs(f) : std::fabs(r);
  const float drive = std::fabs(f) > std::fabs(r) ? f : r;

  if (weightOf(tree, CG_VM_CRAWL_IN) != 1.0f) {
    goal(obj, CG_VM_CRAWL_IN_NODE, 1.0f, b, 1.0f);
    goal(obj, CG_VM_CRAWL_IN, 1.0f, b, m);
  }
  // Set on each call because the goal above stops being issued at full weight, while the speed can
  // still change.
  setRate(tree, CG_VM_CRAWL_IN, m);
  const float w = weightOf(tree, CG_VM_CRAWL_IN);
  // The loops wait until the crawl-in is mostly blended in. The last quarter of its weight is then
  // mapped to 0-1, so 0.9 gives x = 0.6.
  if (!(w >= 0.75f)) return;
  const float x = (w - 0.75f) * 4.0f;
  // What the side loops don't take goes to the forward loop. With x = 0.6 and nr = 0.447 the right
  // loop gets 0.268 and the forward one 0.332. A side loop the weapon lacks takes nothing, so its
  // share stays here.
  float rest = x;
  if (hasSlot(ps, hand, CG_VM_CRAWL_LEFT)) {
    const float l = nr < 0.0f ? -nr : 0.0f;
    goal(obj, CG_VM_CRAWL_LEFT_NODE, l * x, b, 1.0f);
    goal(obj, CG_VM_CRAWL_LEFT, l * x, b, std::fabs(drive));
    rest -= l * x;
  }
  if (hasSlot(ps, hand, CG_VM_CRAWL_RIGHT)) {
    const float rr = nr > 0.0f ? nr : 0.0f;
    goal(obj, CG_VM_CRAWL_RIGHT_NODE, rr * x, b, 1.0f);
    goal(obj, CG_VM_CRAWL_RIGHT, rr * x, b, std::fabs(drive));
    rest -= rr * x;
  }
  rest = clampf(rest, 0.0f, 1.0f);
  goal(obj, CG_VM_CRAWL_LOOP_NODE, rest, b, 1.0f);
  // A backward crawl plays the forward loop backwards.
  goal(obj, CG_VM_CRAWL_LOOP, rest, b, drive);
}

void CG_ViewModelProneDropLayer(int32_t lc, const PlayerState* ps, int32_t hand) {
  DObj* obj = dobjOf(lc, hand);
  if (!obj || !hasSlot(ps, hand, CG_VM_PRONE_DROP)) return;
  if (ps->viewHeightLerpTarget == CG_VM_PRONE_VIEW_HEIGHT && ps->viewHeightLerpTime > 0) {
    const int32_t d = PM_ViewHeightLerpDuration(ps, CG_VM_PRONE_VIEW_HEIGHT, true);
    const int32_t e = ps->commandTime - ps->viewHeightLerpTime;
    // Fires on the one frame that crosses the point (a drop of no length
    // has none).
    if (d > 0 && (e - frameTime(lc)) * 100 / d < CG_VM_PRONE_DROP_PERCENT && e * 100 / d >= CG_VM_PRONE_DROP_PERCENT) {
      goal(obj, CG_VM_PRONE_DROP_NODE, 1.0f, 0.0f, 1.0f, 0, true);
      goal(obj, CG_VM_PRONE_DROP, 1.0f, 0.0f, 1.0f, 0, true);
      return;
    }
  }
  // Clears the drop once it has played to its end; until then it is left to run.
  if (timeOf(obj->tree, CG_VM_PRONE_DROP) == 1.0f) {
    goal(obj, CG_VM_PRONE_DROP_NODE, 0.0f, 0.0f, 0.0f, 0, true);
    goal(obj, CG_VM_PRONE_DROP, 0.0f, 0.0f, 0.0f, 0, true);
  }
}

// ----- walking and the scripted additive (hand 0) -----

void CG_ViewModelWalkLayer(int32_t lc, const PlayerState* ps, int32_t hand) {
  DObj* obj = dobjOf(lc, hand);
  CgViewModelLayerState* st = stateOf(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!obj || !st || !cgs) return;
  const bool has = hasSlot(ps, hand, CG_VM_WALK);
  // A mech walks with the layer unless it sprints, whatever its aim. Other players need to be out
  // of prone and aimed less than a quarter.
  const bool active = (ps->pmFlags & PMF_MECH) ? !(ps->pmFlags & PMF_SPRINT) && has
                                               : !(ps->pmFlags & PMF_PRONE) && has && ps->adsFraction < 0.25f;
  if (!active) {
    goal(obj, CG_VM_WALK, 0.0f, 0.05f, 1.0f);
    goal(obj, CG_VM_WALK_NODE, 0.0f, 0.05f, 1.0f);
    return;
  }
  goal(obj, CG_VM_WALK, 1.0f, 0.0f, 1.0f);
  // Crouching halves the layer's strength on the node; the leaf keeps its full weight.
  const float k = (ps->pmFlags & PMF_DUCKED) ? 0.5f : 1.0f;
  // The low 16 bits are the phase of the step and set the anim's time directly: 32768 is about
  // half of it. This keeps the gun in step with the bob, and 0 is read as standing still.
  const int32_t amount = ps->bobCycle & 0xFFFF;
  if (amount != 0) {
    goal(obj, CG_VM_WALK_NODE, k, 0.1f, 1.0f);
    // -1 means that no fade is running, so the next stop can start one.
    st->walkFadeStart = -1;
    setTime(obj->tree, CG_VM_WALK, float(amount) / 65535.0f);
    return;
  }
  const PlayerState* prev = cgs->prevPlayerState;
  // The fade starts only on the change from a moving bob to a still one, and only once. The start
  // time then stays until the player walks again.
  if (prev && (prev->bobCycle & 0xFFFF) != 0 && st->walkFadeStart == -1) st->walkFadeStart = cgs->time;
  if (st->walkFadeStart == -1) return;
  // The curve runs from 1 to 0 over 150 ms and is 0.5 at 75 ms, so a crouched player has a node
  // weight of 0.25 there. After the end x stays at 1 and the weight at 0.
  const float x = clampf(float(cgs->time - st->walkFadeStart) / WALK_FADE_MS, 0.0f, 1.0f);
  goal(obj, CG_VM_WALK_NODE, k * walkFade(x), WALK_FADE_MS / 1000.0f, 1.0f);
}

void CG_ViewModelScriptedAdditiveLayer(int32_t lc, const PlayerState* ps, int32_t hand) {
  CgViewModelHand* h = CG_GetViewModelHand(lc, hand);
  DObj* obj = dobjOf(lc, hand);
  // When CG_MechBarrelSpin reports true, this layer leaves the slots alone.
  if (!obj || CG_MechBarrelSpin(lc, h)) return;
  const XAnimTree* tree = obj->tree;
  const int32_t index = ps->barrelSpinAnim;
  if (index == 0) {
    // The goal, not the present weight, is tested: it drops to 0 as soon as the fade-out is set,
    // so later frames don't start the fade again.
    if (!(goalWeightOf(tree, CG_VM_SCRIPTED_ADDITIVE_NODE) > 0.0f)) return;
    const CgViewModelHand* hand0 = CG_GetViewModelHand(lc, 0);
    const XAnimTree* tree0 = hand0 ? hand0->tree : nullptr;
    float b = 0.0f;
    if (inTree(tree0, CG_VM_SCRIPTED_ADDITIVE)) {
      // The player's index is already 0 here, so the anim that is ending is found by the name in
      // hand 0's tree. If it is not registered the blend time stays 0 and the layer is cut.
      const int32_t k = BG_FindRegisteredScriptedAnim(XAnimGetAnimName(tree0->anims, CG_VM_SCRIPTED_ADDITIVE));
      if (k != 0) b = BG_GetScriptedAnimBlendTime(k, false);
    }
    goal(obj, CG_VM_SCRIPTED_ADDITIVE_NODE, 0.0f, b, 1.0f);
    goal(obj, CG_VM_SCRIPTED_ADDITIVE, 0.0f, b, 1.0f);
    return;
  }
  // Mirrors the fade-out test: once the goal is set to 1, later frames return here and the blend
  // runs undisturbed.
  if (!(goalWeightOf(tree, CG_VM_SCRIPTED_ADDITIVE_NODE) < 0.001f)) return;
  const float b = BG_GetScriptedAnimBlendTime(index, true);
  goal(obj, CG_VM_SCRIPTED_ADDITIVE_NODE, 1.0f, b, 1.0f);
  goal(obj, CG_VM_SCRIPTED_ADDITIVE, 1.0f, b, 1.0f);
}

// ----- overheat, charge, empty magazine -----

void CG_ViewModelOverheatLayer(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon, uint32_t prevSlot) {
  DObj* obj = dobjOf(lc, hand);
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  if (!obj || !held || !hasSlot(ps, hand, CG_VM_OVERHEAT_IN) || !hasSlot(ps, hand, CG_VM_OVERHEAT_LOOP) ||
      !hasSlot(ps, hand, CG_VM_COOLDOWN))
    return;
  XAnimTree* tree = obj->tree;
  const float heat = held->heat / 1000.0f;
  const uint32_t a = animOf(ps->weaponHands[hand].weaponAnim);
  // Any heat at all turns on both the overheat-in and its loop, except while the weapon anim is
  // 77.
  if (heat > 0.0f && a != 77) {
    goal(obj, CG_VM_OVERHEAT_IN_NODE, 1.0f, 0.0f, 1.0f);
    goal(obj, CG_VM_OVERHEAT_LOOP_NODE, 1.0f, 0.0f, 1.0f);
    goal(obj, CG_VM_OVERHEAT_IN, 1.0f, 0.0f, 1.0f, 1);
    goal(obj, CG_VM_OVERHEAT_LOOP, 1.0f, 0.0f, 1.0f);
    // Coming from slot 110, the overheat-in jumps to its end rather than playing again, and slot
    // 110 is cut in the same frame.
    if (prevSlot == 110) {
      setTime(tree, CG_VM_OVERHEAT_IN, 1.0f);
      goal(obj, 110, 0.0f, 0.0f, 1.0f);
    }
    return;
  }
  // Reached only without heat, or with weapon anim 77. Anim 75 gets the cooldown alone; other
  // anims also get the overheat-in.
  if ((ps->weaponFlags & WF_VENTING_HEAT) && a != 76) {
    goal(obj, CG_VM_COOLDOWN_NODE, 1.0f, 0.0f, 1.0f);
    goal(obj, CG_VM_COOLDOWN, 1.0f, 0.0f, 1.0f);
    if (a != 75) {
      goal(obj, CG_VM_OVERHEAT_IN_NODE, 1.0f, 0.0f, 1.0f);
      goal(obj, CG_VM_OVERHEAT_IN, 1.0f, 0.0f, 1.0f, 1);
      if (prevSlot == 109) {
        setTime(tree, CG_VM_OVERHEAT_IN, 1.0f);
        goal(obj, 109, 0.0f, 0.0f, 1.0f);
      }
    }
    return;
  }
  // Neither hot nor venting: the whole group is cut without a blend.
  for (uint32_t slot : {CG_VM_OVERHEAT_IN_NODE, CG_VM_OVERHEAT_IN, CG_VM_OVERHEAT_LOOP_NODE, CG_VM_OVERHEAT_LOOP,
                        CG_VM_COOLDOWN_NODE, CG_VM_COOLDOWN})
    goal(obj, slot, 0.0f, 0.0f, 1.0f);
}

void CG_ViewModelChargeLayer(int32_t lc, const PlayerState* ps, int32_t hand) {
  DObj* obj = dobjOf(lc, hand);
  if (!obj || !hasSlot(ps, hand, CG_VM_CHARGE_IN) || !hasSlot(ps, hand, CG_VM_CHARGE_LOOP)) return;
  if (ps->chargeTime <= 0) {
    // Relies on the charge nodes and leaves being numbered consecutively.
    for (uint32_t slot = CG_VM_CHARGE_IN_NODE; slot <= CG_VM_CHARGE_LOOP; ++slot) goal(obj, slot, 0.0f, 0.0f, 1.0f);
    return;
  }
  // Weight on the loop means that the hand-over below has been made, so there is nothing to do
  // until the charge ends.
  if (weightOf(obj->tree, CG_VM_CHARGE_LOOP) != 0.0f) return;
  if (timeOf(obj->tree, CG_VM_CHARGE_IN) < 1.0f) {
    goal(obj, CG_VM_CHARGE_IN_NODE, 1.0f, 0.0f, 1.0f, 1);
    goal(obj, CG_VM_CHARGE_IN, 1.0f, 0.2f, 1.0f, 1);
    return;
  }
  // The charge-in has reached its end. It fades over 0.2 s while the loop is at full goal weight
  // from the start, so the pose does not dip between them.
  goal(obj, CG_VM_CHARGE_IN_NODE, 0.0f, 0.2f, 1.0f);
  goal(obj, CG_VM_CHARGE_IN, 0.0f, 0.2f, 1.0f);
  goal(obj, CG_VM_CHARGE_LOOP_NODE, 1.0f, 0.0f, 1.0f, 1);
  goal(obj, CG_VM_CHARGE_LOOP, 1.0f, 0.0f, 1.0f, 1);
}

void CG_ViewModelEmptyLayer(int32_t lc, const PlayerState* ps, int32_t hand, uint32_t weapon) {
  DObj* obj = dobjOf(lc, hand);
  if (!obj || !hasSlot(ps, hand, CG_VM_EMPTY)) return;
  const uint32_t a = animOf(ps->weaponHands[hand].weaponAnim);
  // These anims, and the four slots below while they still play, move the empty part themselves or
  // are about to, so the layer stays off until they are done.
  bool busy = a == 2 || a == 3 || a == 5 || a == 6;
  for (uint32_t slot : {3u, 5u, 64u, 65u}) busy = busy || CG_ViewModelAnimInProgress(obj->tree, slot);
  const bool blocked = a == 4 || a == 7 || a == 20 || a == 21 || a == 24;
  const AmmoKey key = BG_GetClipIndexForWeapon(weapon, altOf(ps));
  const ClipEntry* clip = nullptr;
  // Alternate mode has its own key, so both the index and the mode must match.
  for (const ClipEntry& c : ps->clips)
    if (c.key.index == key.index && c.key.alt == key.alt) {
      clip = &c;
      break;
    }
  // A weapon with no clip entry counts as empty. Each hand has its own count, so one of two
  // dual-wielded guns can show empty alone.
  const bool empty = !clip || clip->count[hand] == 0;
  const float w = empty && !busy && !blocked ? 1.0f : 0.0f;
  // w serves as both weight and rate: at 1 the anim plays on, and at 0 it is cut and stopped.
  goal(obj, CG_VM_EMPTY_NODE, w, 0.0f, w);
  goal(obj, CG_VM_EMPTY, w, 0.0f, w);
}
