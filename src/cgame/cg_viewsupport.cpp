/*
 * Adjusts the client's view and answers questions about an entity's place in it. The view steps
 * take the predicted player state and change the view angles, the refdef or the turret entity's
 * angles in place, so the order in which they run affects the result. CgViewState carries what
 * must outlast a step: the view before the crosshair and camera-tag changes, and the turret
 * smoothing from frame to frame. Part of that turret state also goes through a MemFile.
 */
#include "cgame/cg_viewsupport.h"

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_public.h"
#include "cgame/cg_tags.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_weapon_queries.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "cgame/cg_viewmodel.h"
#include "core/memory/memfile.h"
#include "script/scr_stringlist.h"

void CG_ComposeExtraViewAngles(int32_t lc, float* viewAngles, const PlayerState* ps) {
  if (!viewAngles || !ps) return;
  // The mech tilt is applied even when there are no extra angles, and it comes first so that the
  // extra rotation is combined with the tilted view.
  CG_MechDamageViewTilt(lc, viewAngles, ps);
  const float* extra = ps->extraViewAngles;
  // Skips the trip through matrices, which could change the angles slightly or give an equivalent
  // set of them.
  if (extra[0] == 0.0f && extra[1] == 0.0f && extra[2] == 0.0f) return;
  Axis extraAxis;
  Axis viewAxis;
  Axis combined;
  AnglesToAxis(extra, extraAxis);
  AnglesToAxis(viewAngles, viewAxis);
  // Rotations are combined as matrices because adding pitch, yaw and roll one by one goes wrong
  // once the view is pitched or rolled. The order of the operands matters.
  MatrixMultiply(extraAxis, viewAxis, combined);
  AxisToAngles(combined, viewAngles);
}

bool CG_GetEntityViewInfo(int32_t localClientNum, int32_t entityNum, CgEntityViewInfo* info) {
  if (!info) return false;
  const ClientEntity* cent = CG_GetEntityIfValid(localClientNum, entityNum, true);
  if (!cent) return false;
  // The caller sets request before the call: 0 asks for the pose word, 1 for the extents. A failed
  // call leaves info as it was, since the checks come before the first write.
  const int32_t request = info->request;
  if (request == 1) {
    const uint8_t type = cent->currentState.eType;
    // Extents are given only for entity types 1 and 13.
    if (type != 1 && type != 13) return false;
  } else if (request != 0) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    info->angles[i] = cent->lerpAngles[i];
    info->origin[i] = cent->lerpOrigin[i];
  }
  // The field that belongs to the other request is left untouched, so the caller must not read it.
  if (request == 0) {
    info->poseWord = cent->poseWord;
    return true;
  }
  constexpr float EXTENTS[6] = {0.0f, 0.0f, 35.0f, 15.0f, 15.0f, 35.0f};
  for (int i = 0; i < 6; ++i) info->extents[i] = EXTENTS[i];
  return true;
}

// ---- the view's later steps ------------------------------------------------------

namespace {


bool noViewOffsets(const PlayerState& ps) { return ps.pmType == PM_NOCLIP || ps.pmType == PM_UFO; }

// A tag of a view-model hand placed at (origin, axis): false without the
// DObj or the tag.
bool viewModelTag(int32_t lc, int32_t hand, uint32_t tag, const float* origin, const Axis axis, float* outOrigin,
                  Axis outAxis) {
  DObj* obj = Com_GetClientDObj(CG_GetViewModelHandEntityNum(lc, hand), lc);
  uint8_t bone = DOBJ_BONE_NONE;
  // Tag 0 is no string, so it is refused before the bone lookup.
  if (!obj || tag == 0 || !DObjGetBoneIndex(obj, tag, &bone)) return false;
  // The pose is built from the caller's placement, so the tag comes out relative to the camera
  // being composed.
  CgModelPose pose;
  std::memcpy(pose.origin, origin, sizeof(pose.origin));
  std::memcpy(pose.axis, axis, sizeof(pose.axis));
  return CG_DObjGetBoneWorldMatrix(&pose, obj, bone, outAxis, outOrigin);
}

float angleDelta(float a, float b) {
  // fmod leaves a value between -360 and 360, so one correction brings it into -180 to 180: from
  // 350 to 10 degrees gives -340, which becomes 20.
  float d = std::fmod(a - b, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d < -180.0f) d += 360.0f;
  return d;
}

}  // namespace

void CG_ApplyCrosshairVerticalOffset(int32_t lc, ClientGameState* cgs) {
  CgViewState* vs = CG_GetViewState(lc);
  if (!cgs || !vs) return;
  // Saved before the early return, so the copy is current even when no offset is applied.
  for (int32_t i = 0; i < 3; ++i) vs->anglesBeforeCrosshairOffset[i] = cgs->viewAngles[i];
  const PlayerState& ps = cgs->predictedPlayerState;
  if (noViewOffsets(ps) || (ps.eFlags & EF_VEHICLE_SEAT)) return;
  // The offset scales the tangent of the half field of view, and atan turns that into an angle:
  // 0.5 times 0.1 gives atan(0.05), about 2.86 degrees. It is added to the pitch, so running it
  // twice on the same angles would double it.
  cgs->viewAngles[0] += std::atan(cgs->refdef.tanHalfFovY * CG_GetCrosshairVerticalOffset()) * 57.2958f;
}

void CG_ComputeCameraTagView(int32_t lc) {
  ClientGameState* cgs = CG_GetClientGameState(lc);
  CgViewState* vs = CG_GetViewState(lc);
  if (!cgs || !vs) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  if ((ps.eFlags & EF_USES_ENTITY_WEAPON) || noViewOffsets(ps) || ps.weapon == 0) return;
  ViewDefinition& refdef = cgs->refdef;
  // The untouched view is saved before the tag lookup, so the copy is valid even when no camera
  // tag is found. The early return above leaves the older copy in place.
  std::memcpy(vs->cameraTagSavedAxis, refdef.axis, sizeof(vs->cameraTagSavedAxis));
  std::memcpy(vs->cameraTagSavedOrigin, refdef.origin, sizeof(vs->cameraTagSavedOrigin));
  const uint32_t tag = ScrString_IsInitialized() ? ScrString_Find("tag_camera") : 0;
  if (tag == 0) return;
  // A weapon held in both hands has a view model per hand; the second
  // hand's camera (when it has one) wins.
  const HeldWeaponState* held = BG_PlayerHasWeapon(&ps, ps.weapon);
  const int32_t hands = held && held->dualUse ? 2 : 1;
  for (int32_t hand = 0; hand < hands; ++hand) {
    DObj* obj = Com_GetClientDObj(CG_GetViewModelHandEntityNum(lc, hand), lc);
    if (!obj) break;
    // The hand is placed at the current refdef before its tag is read. After hand 0 has moved the
    // refdef, hand 1 is placed from that new view.
    CG_SetViewModelPlacement(obj, lc, hand, refdef.origin, refdef.axis);
    // The tag is read into locals because the refdef is also the input, and it must stay whole
    // when the lookup fails.
    float origin[3];
    Axis axis;
    if (!viewModelTag(lc, hand, tag, refdef.origin, refdef.axis, origin, axis)) break;
    std::memcpy(refdef.axis, axis, sizeof(refdef.axis));
    std::memcpy(refdef.origin, origin, sizeof(refdef.origin));
    // The angles are derived from the new axis so that both describe the same view.
    AxisToAngles(axis, cgs->viewAngles);
  }
}

void CG_SmoothTurretViewAngles(int32_t lc) {
  ClientGameState* cgs = CG_GetClientGameState(lc);
  CgViewState* vs = CG_GetViewState(lc);
  if (!cgs || !vs) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (!(ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON)) {
    // Leaving the turret clears the flag, so the next one starts from its own angles and does not
    // swing over from the old ones.
    vs->turretSmoothingStarted = 0;
    return;
  }
  ClientEntity* cent = CG_GetEntity(ps.linkedEntityNum);
  if (!cent || !cent->inUse || !(cent->currentState.eFlags & EF_TURRET_OR_VEHICLE_WEAPON)) return;
  // Also keeps perFrame below from dividing by zero.
  if (cgs->frameTime <= 0) return;
  WeaponTurretView view{};
  BG_GetWeaponTurretView(cent->currentState.weapon, &view);
  if (view.speed[0] == 0.0f && view.speed[1] == 0.0f) return;
  // Must be read before the loop overwrites lerpAngles with the smoothed values.
  const float raw[2] = {cent->lerpAngles[0], cent->lerpAngles[1]};
  if (!vs->turretSmoothingStarted) {
    // The first frame on the turret starts from where it points.
    for (int32_t i = 0; i < 2; ++i) vs->turretPrevAngles[i] = vs->turretSmoothedAngles[i] = raw[i];
    vs->turretSmoothingStarted = 1;
    return;
  }
  const float ads = ps.adsFraction;
  // The change per 60 Hz frame, limited to the speeds.
  const float perFrame = 1000.0f / (float(cgs->frameTime) * 60.0f);
  const float seconds = float(cgs->frameTime) * 0.001f;
  const float follow = std::min(view.accel * seconds, 1.0f);
  for (int32_t i = 0; i < 2; ++i) {
    float speed = view.speed[i];
    // An aimed speed of 0 means that none is set, and the hip speed stays in force. Otherwise the
    // two are blended: 4 and 2 at half aim give 3.
    if (view.adsSpeed[i] != 0.0f) speed = (1.0f - ads) * speed + ads * view.adsSpeed[i];
    // std::clamp needs its lower bound not above the upper one, which a negative speed would
    // break.
    speed = std::fabs(speed);
    // The drawn angle turns toward the raw one at most at the speed; a
    // limit on the raw change alone would lose what it cut off for good.
    const float rate = std::clamp(angleDelta(raw[i], vs->turretSmoothedAngles[i]) * perFrame, -speed, speed);
    const float clamped = vs->turretSmoothedAngles[i] + rate / perFrame;
    // Only the follow share of the allowed step is taken: 2.4 degrees at 0.2 moves 0.48. A follow
    // of 0 takes the whole step, as the turret would otherwise never turn.
    vs->turretSmoothedAngles[i] += angleDelta(clamped, vs->turretSmoothedAngles[i]) * (follow > 0.0f ? follow : 1.0f);
    cent->lerpAngles[i] = vs->turretSmoothedAngles[i];
    vs->turretPrevAngles[i] = raw[i];
  }
}

void CG_ArchiveVehicleViewState(int32_t lc, MemFile* file) {
  CgViewState* vs = CG_GetViewState(lc);
  if (!vs || !file) return;
  // Ties the total size of the four fields to the save constant, so a resized field stops the
  // build. It does not notice a change of order.
  static_assert(sizeof(vs->turretSmoothingStarted) + sizeof(vs->turretViewAxis) + sizeof(vs->turretViewActive) +
                    sizeof(vs->turretViewAngles) ==
                CG_VEHICLE_VIEW_SAVE_BYTES);
  // The order of these calls is the layout of the data, so it must stay the same for both writing
  // and reading.
  file->byteFunc(file, int32_t(sizeof(vs->turretSmoothingStarted)), &vs->turretSmoothingStarted);
  file->byteFunc(file, int32_t(sizeof(vs->turretViewAxis)), vs->turretViewAxis);
  file->byteFunc(file, int32_t(sizeof(vs->turretViewActive)), &vs->turretViewActive);
  file->byteFunc(file, int32_t(sizeof(vs->turretViewAngles)), vs->turretViewAngles);
}
