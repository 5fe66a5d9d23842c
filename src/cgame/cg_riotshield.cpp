/*
 * Handles shield hits in two stages joined by a small queue per local client. An impact event
 * gives its shake, rumble and sound at once and stores the packed hit. Later
 * CG_ProcessShieldImpacts decodes each stored hit against the current view, traces it against the
 * posed view model and plays an effect at the point found. The trace borrows one static skeleton
 * buffer shared by all clients, so traces must not overlap.
 */
#include "cgame/cg_riotshield.h"

#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "anim/xmodel_trace.h"
#include "bgame/bg_player.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_info.h"
#include "core/math/math_angles.h"
#include "core/math/math_random.h"
#include "effects/fx_public.h"
#include "sound/snd_public.h"

namespace {

// count never exceeds CG_MAX_PENDING_SHIELD_HITS. Emptying resets only the count, so entries at or
// past it are stale.
struct ShieldQueue {
  CgPendingShieldHit hits[CG_MAX_PENDING_SHIELD_HITS];
  int32_t count;
};
ShieldQueue queues[CG_MAX_LOCAL_CLIENTS];

// The trace poses hand 0 in a skeleton of its own, leaving the DObj's frame
// skeleton as it was. The largest skeleton a DObj can ask for: 254 bones of
// 32 bytes and 1024 blend-shape weights.
constexpr int32_t SHIELD_SKEL_BYTES = DOBJ_MAX_BONES * 32 + DOBJ_MAX_BLEND_SHAPE_TARGETS * 4;
alignas(16) uint8_t shieldSkel[SHIELD_SKEL_BYTES];
constexpr uint32_t SHIELD_SKEL_STAMP = 0xFFFFFFFEu;

// Null for a client number out of range; the callers test for it.
ShieldQueue* queueOf(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &queues[lc] : nullptr; }

void shake(int32_t lc, float scale, int32_t duration) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs) return;
  // The shake is placed at the view's own origin.
  CG_StartShakeCamera(lc, scale, duration, cgs->refdef.origin, 100.0f);
}

void rumble(int32_t lc) { CG_RumbleOp(lc, 0, CG_RIOTSHIELD_RUMBLE, CG_GetLocalPlayerEntityNum(lc), nullptr); }

// The view-space point of the packed hit placed along the view axis rows.
void viewToWorld(const ClientGameState* cgs, const float* local, float* out) {
  const ViewDefinition& v = cgs->refdef;
  for (int32_t i = 0; i < 3; ++i)
    out[i] = v.origin[i] + local[0] * v.axis[0][i] + local[1] * v.axis[1][i] + local[2] * v.axis[2][i];
}

// Traces the world segment against hand 0 posed at its placement: the hit
// point (with the normal in world space) when the fraction is below 1.
bool traceHandZero(int32_t lc, DObj* obj, const float* start, const float* end, float* outHit, float* outNormal) {
  // On any false return outHit and outNormal are left unwritten.
  const CgViewModelPose* pose = CG_GetViewModelPose(lc, 0);
  if (!pose || DObjGetSkelAllocSize(obj) > SHIELD_SKEL_BYTES) return false;
  // From here to the restore below, the DObj points at the shared buffer. A return added in
  // between would leave it there, and the next trace would overwrite its pose.
  const DObjSkel saved = obj->skel;
  DObjSetSkel(obj, reinterpret_cast<DObjAnimMat*>(shieldSkel), SHIELD_SKEL_STAMP);
  DObjSkelClearAll(obj);
  uint32_t bones[DOBJ_BONE_MASK_WORDS];
  // Only the bones behind surfaces that match the contents mask are requested, not the whole
  // model.
  DObjGetSurfaceBoneBits(obj, CG_SHIELD_TRACE_CONTENTS, bones);
  DObjCalcSkel(obj, bones);
  // Into the model's space: relative to its placement, then through the
  // transpose of its axis.
  Axis axis;
  AnglesToAxis(pose->angles, axis);
  float localStart[3], localEnd[3];
  for (int32_t i = 0; i < 3; ++i) {
    const float ds[3] = {start[0] - pose->origin[0], start[1] - pose->origin[1], start[2] - pose->origin[2]};
    const float de[3] = {end[0] - pose->origin[0], end[1] - pose->origin[1], end[2] - pose->origin[2]};
    // The axis rows are perpendicular unit vectors, so a dot product with each row undoes the
    // rotation.
    localStart[i] = ds[0] * axis[i][0] + ds[1] * axis[i][1] + ds[2] * axis[i][2];
    localEnd[i] = de[0] * axis[i][0] + de[1] * axis[i][1] + de[2] * axis[i][2];
  }
  DObjTraceResult hit{};
  // Starts as a miss, so a trace that finds nothing fails the test below.
  hit.fraction = 1.0f;
  hit.partIndex = DOBJ_TRACE_NO_PART;
  DObjTraceSurfaces(obj, localStart, localEnd, CG_SHIELD_TRACE_CONTENTS, &hit);
  obj->skel = saved;
  if (!(hit.fraction < 1.0f)) return false;
  for (int32_t i = 0; i < 3; ++i) {
    // Multiplying by the rows turns the normal back to world space. The fraction is the same in
    // both spaces, so the hit is taken on the world segment: 0.25 of 200 units is 50 from the
    // start. Adding the normal lifts the point off the surface.
    outNormal[i] = hit.normal[0] * axis[0][i] + hit.normal[1] * axis[1][i] + hit.normal[2] * axis[2][i];
    outHit[i] = start[i] + (end[i] - start[i]) * hit.fraction + outNormal[i];
  }
  return true;
}

}  // namespace

int32_t CG_GetPendingShieldHitCount(int32_t localClientNum) {
  const ShieldQueue* q = queueOf(localClientNum);
  return q ? q->count : 0;
}

const CgPendingShieldHit* CG_GetPendingShieldHit(int32_t localClientNum, int32_t index) {
  const ShieldQueue* q = queueOf(localClientNum);
  return q && index >= 0 && index < q->count ? &q->hits[index] : nullptr;
}

// Either output may be null. Without a client-game state the flag is still written but the
// position is not.
void CG_ShieldHitToWorld(int32_t, const ClientGameState* cgs, uint32_t packed, float* outPosition, bool* outDamaged) {
  float local[3];
  bool damaged = false;
  BG_DecodeShieldHit(packed, local, &damaged);
  if (outDamaged) *outDamaged = damaged;
  if (outPosition && cgs) viewToWorld(cgs, local, outPosition);
}

void CG_RiotShieldImpactEvent(int32_t localClientNum, int32_t attacker, uint32_t weapon, bool alt, int32_t surface,
                              int32_t, uint32_t packed) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  ShieldQueue* q = queueOf(localClientNum);
  if (!cgs || !q) return;
  float at[3];
  bool damaged = false;
  CG_ShieldHitToWorld(localClientNum, cgs, packed, at, &damaged);
  // Only the sound's position is pushed; the queued hit keeps its packed form.
  for (int32_t i = 0; i < 3; ++i) at[i] += cgs->refdef.axis[0][i] * CG_SHIELD_HIT_SOUND_PUSH;
  rumble(localClientNum);
  shake(localClientNum, 0.25f, 500);
  const FxEffectDef* effect = nullptr;
  const SoundAliasList* sound = nullptr;
  CG_GetImpactEffectAndSound(localClientNum, attacker, weapon, alt, surface, 0, &effect, &sound);
  if (sound) CG_PlaySoundAliasByName(localClientNum, SND_ENTITY_WORLD, at, sound);
  // Tested last, so that a full queue costs only the effect.
  if (q->count >= CG_MAX_PENDING_SHIELD_HITS) return;
  q->hits[q->count++] = {packed, uint8_t(damaged ? 1 : 0)};
}

void CG_ExplosiveImpactOnShieldEvent(int32_t localClientNum) {
  shake(localClientNum, 0.5f, 1500);
  rumble(localClientNum);
}

void CG_ExplosiveSplashOnShieldEvent(int32_t localClientNum) {
  shake(localClientNum, 0.5f, 1250);
  rumble(localClientNum);
}

// Hits that can't be placed are dropped, not kept for the next frame.
void CG_ProcessShieldImpacts(int32_t localClientNum) {
  ShieldQueue* q = queueOf(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!q) return;
  const CgViewModelHand* hand = CG_GetViewModelHand(localClientNum, 0);
  DObj* obj = hand ? hand->dobj : nullptr;
  // The state is tested here and not by an early return, so the queue is emptied even without one.
  for (int32_t i = 0; i < q->count && cgs; ++i) {
    // Every hit uses the same model, so one failure ends the loop; a failed trace or missing
    // effect below skips just that hit.
    if (!obj || !(DObjGetContents(obj) & CG_SHIELD_TRACE_CONTENTS)) break;
    float local[3];
    bool damaged = false;
    BG_DecodeShieldHit(q->hits[i].packed, local, &damaged);
    float point[3];
    viewToWorld(cgs, local, point);
    const float* forward = cgs->refdef.axis[0];
    float start[3], end[3];
    for (int32_t k = 0; k < 3; ++k) {
      // The segment runs from beyond the hit back towards the viewer, so the shield's far face is
      // met first. The decoded point lies at fraction 0.5.
      start[k] = point[k] + forward[k] * CG_SHIELD_TRACE_REACH;
      end[k] = point[k] - forward[k] * CG_SHIELD_TRACE_REACH;
    }
    float hit[3], normal[3];
    if (!traceHandZero(localClientNum, obj, start, end, hit, normal)) continue;
    const CgMedia* media = CG_GetMedia();
    const FxEffectDef* fx = media->riotShieldEffects[damaged ? CG_RIOTFX_DAMAGED_VIEWMODEL_HIT : CG_RIOTFX_VIEWMODEL_HIT];
    if (!fx) continue;
    float axis[3][3];
    // The surface normal becomes the effect's forward axis; the other two are chosen at random
    // around it.
    std::memcpy(axis[0], normal, sizeof(axis[0]));
    RandomPerpendicularVectors(axis[0], axis[1], axis[2]);
    FX_PlayOrientedEffectOwnedMarks(localClientNum, fx, cgs->time, hit, axis);
  }
  q->count = 0;
}

void CG_ResetShieldImpacts() {
  for (ShieldQueue& q : queues) q = ShieldQueue{};
}
