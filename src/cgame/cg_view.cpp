// The view calculation of each client-game frame.
#include "cgame/cg_view.h"
#include "cgame/cg_predict.h"
#include "cgame/cg_vehicle_hooks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_player.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_view.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_lens.h"
#include "cgame/cg_viewsupport.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_water.h"
#include "cgame/hud/cg_colorlut.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "collision/cm_contents.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/com_dvars.h"
#include "core/math/math_random.h"
#include "bgame/bg_weapon_queries.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/math/math_angles.h"
#include "effects/fx_public.h"
#include "localchan/lchan.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// Length in units of the upward trace in CG_MeasureHeadroom, and the factor that turns its hit
// fraction back into a distance.
constexpr float HEADROOM_PROBE = 1024.0f;
// Player-state bits the view reads: the third flag word's remote-missile
// control, the view flags' linked view and forced near plane, and the
// turret-or-vehicle bits of the entity flags.
constexpr uint32_t VIEW_LINKED = 1u << 2;
constexpr uint32_t VIEW_NEAR_PLANE_100 = 1u << 3;
constexpr uint8_t PM_DEAD_TYPE = 5;

CgViewState viewStates[CG_MAX_LOCAL_CLIENTS];

// Filled by CG_RegisterViewDvars and null until then. CG_ShakeRemoteMissileView reads the missile
// entries without a test, so registration has to come before any missile view.
struct ViewDvars {
  dvar* missileAngles;
  dvar* missileFreqs;
  dvar* missileSpeedRange;
  dvar* heloAngles;
  dvar* heloFreqs;
  dvar* heloSpeedRange;
  dvar* missileRemoteFov;
  dvar* viewposNow;
  dvar* viewangNow;
} dv;

// Looks the dvar up by name on each call. A missing dvar reads as 0, so callers have to give 0 a
// harmless meaning: no error decay, no step smoothing, a field of view scale of 1.
float dvarFloat(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : 0.0f;
}

bool dvarOn(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d && d->current.integer != 0;
}

void copy3(float* dst, const float* src) { std::memcpy(dst, src, 3 * sizeof(float)); }

// Null for an entity slot that is not in use as well as for a missing one, so one test covers both
// before a lerp origin or model is read.
const ClientEntity* validEntity(int32_t entityNum) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  return cent && cent->inUse ? cent : nullptr;
}

// The world position and axis of a tag of the entity's client model;
// false without a model instance or the tag.
bool entityTagMatrix(int32_t entityNum, uint32_t tag, float* origin, Axis axis) {
  // Tag 0 means no such name. tagName returns it while the string table is not up, so that case
  // ends here as a plain false.
  if (!validEntity(entityNum) || tag == 0) return false;
  DObj* obj = Com_GetClientDObj(entityNum, 0);
  uint8_t bone = DOBJ_BONE_NONE;
  CgModelPose pose;
  // The order matters: the model must exist before its bone is looked up, and the bone and pose
  // must be found before the matrix is built. The first failure ends the chain, so callers may use
  // the origin and axis only after true.
  return obj && DObjGetBoneIndex(obj, tag, &bone) && CG_GetEntityModelPose(0, entityNum, &pose) &&
         CG_DObjGetBoneWorldMatrix(&pose, obj, bone, axis, origin);
}

bool entityTag(int32_t entityNum, uint32_t tag, float* out) {
  Axis axis;
  return entityTagMatrix(entityNum, tag, out, axis);
}

uint32_t tagName(const char* name) { return ScrString_IsInitialized() ? ScrString_Find(name) : 0; }

// The cube-map faces' view axes (forward, left, up): +x, -x, +y, -y, +z, -z.
constexpr float CUBE_FACE_AXES[6][3][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
};

// Tested against the player state's otherFlags. When set, CG_ComputeTurretView takes the view
// angles from the turret's tag and not just the eye position.
constexpr uint32_t PS3_TURRET_TAG_AXIS = 1u << 27;

// The kick step: the kick springs settle over the frame and their angles
// are added, then the crosshair's vertical offset lifts the pitch.
void applyKickAngles(int32_t localClientNum, ClientGameState* cgs, CgViewState* vs) {
  const PlayerState& ps = cgs->predictedPlayerState;
  // The spring state lives in the view state from frame to frame. CG_AddViewKick adds velocity to
  // it, and this step turns that into the angles used below.
  BG_WeaponKickUpdate(&ps, cgs->frameTime, vs->kickVelocity, vs->kickAngles, vs->kickCenterSpeeds);
  // The whole kick angle is added each frame, not its change. This does not build up, because
  // CG_ComputeView restarts viewAngles from the player state every frame.
  for (int32_t i = 0; i < 3; ++i) cgs->viewAngles[i] += vs->kickAngles[i];
  // The last hit's kick, fading out.
  float damagePitch;
  float damageRoll;
  CG_GetDamageKickAngles(localClientNum, &damagePitch, &damageRoll);
  cgs->viewAngles[0] += damagePitch;
  cgs->viewAngles[2] += damageRoll;
  CG_ApplyCrosshairVerticalOffset(localClientNum, cgs);
}

// A cube-map face replaces the whole view: the eye, the face's axis, a
// square viewport of the face size and a 90 degree field of view.
void setupCubeMapView(ClientGameState* cgs, const CgViewState* vs) {
  ViewDefinition& refdef = cgs->refdef;
  const PlayerState& ps = cgs->predictedPlayerState;
  // The origin is set from scratch because CG_ComputeView returns right after this call, before
  // its own copy of the player's origin and before any bob, kick or shake.
  copy3(refdef.origin, ps.origin);
  refdef.origin[2] += ps.viewHeightCurrent;
  // Faces count from 1, so face 3 takes row 2, the +y axes. The caller has checked that the face
  // is 1 to 6; face 0 would index before the table.
  std::memcpy(refdef.axis, CUBE_FACE_AXES[vs->cubeMapFace - 1], sizeof(refdef.axis));
  refdef.x = refdef.y = 0;
  // The clamp keeps the cast to 16 bits from wrapping and the viewport from being empty: a size of
  // 0 becomes 1, and 70000 becomes 65535.
  refdef.width = refdef.height = static_cast<uint16_t>(std::clamp(vs->cubeMapSize, 1, 65535));
  // The tangent of 45 degrees, half of the face's 90.
  refdef.tanHalfFovX = refdef.tanHalfFovY = 1.0f;
}

bool hasModel(int32_t entityNum) { return Com_GetClientDObj(entityNum, 0) != nullptr; }

// The camera's bob: the movement angles and the weapon's bob turn the view,
// the eye bobs up and down and sideways.
void applyBob(ClientGameState* cgs, CgViewState* vs) {
  const PlayerState& ps = cgs->predictedPlayerState;
  float* origin = cgs->refdef.origin;
  // The camera's movement angles (landing tilt, idle drift, aimed bob) and
  // the weapon's bob turn the view.
  ViewBobState bob{};
  bob.ps = &ps;
  bob.landTime = vs->landTime;
  bob.time = cgs->time;
  bob.landPitchScale = vs->landPitchScale;
  bob.landRollScale = vs->landRollScale;
  bob.bobSpeed = vs->horizontalSpeed;
  bob.idleRate = static_cast<float>(cgs->frameTime);
  bob.idleScale = vs->idleScale;
  float angles[3];
  BG_CalculateViewBobAngles(&bob, angles);
  // The idle scale goes in and comes back changed, so it has to be stored for the next frame to
  // continue from it. CG_ResetViewState starts it at 1.
  vs->idleScale = bob.idleScale;
  // The low 16 bits of the bob cycle span one turn, and a further full turn is added, so the phase
  // runs from 2 pi to 4 pi. A cycle of 32768 gives about 0.5 * 2 pi + 2 pi = 9.42.
  const float phase = static_cast<float>(ps.bobCycle & 0xffff) / 65535.0f * PI * 2.0f + PI * 2.0f;
  // Read without a null test: the caller's check of bg_viewBobMax stands for the whole set of
  // shared movement dvars.
  const float amplitude = bg_dvars.bg_weaponBobAmplitudeBase->current.value * vs->horizontalSpeed;
  vs->weaponBobAngles[0] = BG_WeaponBobPitch(&ps, phase, amplitude);
  vs->weaponBobAngles[1] = BG_WeaponBobYaw(&ps, phase, amplitude);
  vs->weaponBobAngles[2] = 0.0f;
  for (int32_t i = 0; i < 3; ++i) cgs->viewAngles[i] += angles[i] + vs->weaponBobAngles[i];
  // The eye bobs up and down and sideways along the view's right.
  origin[2] += BG_ViewBobPitch(&ps, phase, vs->horizontalSpeed);
  // Worked out after the bob has been added to the view angles, so the sideways shift below
  // follows the right vector of the already turned view.
  const float lateral = BG_ViewBobYaw(&ps, phase, vs->horizontalSpeed);
  if (lateral != 0.0f) {
    float right[3];
    AngleVectors(cgs->viewAngles, nullptr, right, nullptr);
    for (int32_t i = 0; i < 3; ++i) origin[i] += lateral * right[i];
  }
}

// Spreads a prediction correction over time: the stored error is added to the eye in full strength
// at first and fades to nothing over cg_errordecay milliseconds. Linked players get no such
// correction.
void decayPredictionError(ClientGameState* cgs, CgViewState* vs) {
  const PlayerState& ps = cgs->predictedPlayerState;
  if (ps.pmType == PM_NORMAL_LINKED || ps.pmType == PM_DEAD_LINKED) return;
  // Standing on entity 1 to 3997 skips the correction. Ground entity 0 and the numbers above 3997
  // still get it.
  if (ps.groundEntityNum >= 1 && ps.groundEntityNum <= 3997) return;
  const float decay = dvarFloat("cg_errordecay");
  // Also covers a missing dvar, which reads as 0, and keeps the division below from dividing by
  // zero.
  if (!(decay > 0.0f)) return;
  // The share of the error still left. With a decay of 100 and 25 ms gone it is 0.75, so three
  // quarters of the error are added to the origin.
  const float f = (decay - static_cast<float>(cgs->time - vs->predictionErrorTime)) / decay;
  if (f > 0.0f && f < 1.0f) {
    for (int32_t i = 0; i < 3; ++i) cgs->refdef.origin[i] += cgs->predictionError[i] * f;
  } else {
    // Outside the open range 0 to 1 nothing is added and the start time is cleared, so later
    // frames work out a large elapsed time and stay without an offset.
    vs->predictionErrorTime = 0;
  }
}

}  // namespace

void CG_RegisterViewDvars() {
  dv.missileAngles = Dvar_RegisterVec3("cameraShakeRemoteMissile_Angles", 0.05f, 0.7f, 0.07f, 0.0f, 90.0f, 4);
  dv.missileFreqs = Dvar_RegisterVec3("cameraShakeRemoteMissile_Freqs", 42.0f, 0.7f, 100.0f, 0.0f, FLT_MAX, 4);
  dv.missileSpeedRange = Dvar_RegisterVec2("cameraShakeRemoteMissile_SpeedRange", 1000.0f, 4000.0f, 0.0f, FLT_MAX, 4);
  dv.heloAngles = Dvar_RegisterVec3("cameraShakeRemoteHelo_Angles", 0.221f, 0.15f, 2.0f, 0.0f, 90.0f, 4);
  dv.heloFreqs = Dvar_RegisterVec3("cameraShakeRemoteHelo_Freqs", 31.0f, 90.0f, 0.5f, 0.0f, FLT_MAX, 4);
  dv.heloSpeedRange = Dvar_RegisterVec2("cameraShakeRemoteHelo_SpeedRange", 2000.0f, 5000.0f, 0.0f, FLT_MAX, 4);
  dv.missileRemoteFov = Dvar_RegisterFloat("missileRemoteFOV", 15.0f, 1.0f, 120.0f, 0x44);
  dv.viewposNow = Dvar_RegisterVec3("viewposNow", 0.0f, 0.0f, 0.0f, -FLT_MAX, FLT_MAX, 0x12000);
  dv.viewangNow = Dvar_RegisterVec3("viewangNow", 0.0f, 0.0f, 0.0f, -FLT_MAX, FLT_MAX, 0x12000);
  CG_RegisterWaterDvars();
}

// Null for a client number out of range. The setters below rely on this and quietly do nothing for
// such a client.
CgViewState* CG_GetViewState(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  return &viewStates[localClientNum];
}

bool CG_GetViewRecord(int32_t localClientNum, CgViewRecord* out) {
  if (!out) return false;
  *out = CgViewRecord{};
  // Only local client 0 has a record. The output was cleared above, so on false the caller finds
  // zeros and no leftovers.
  const ClientGameState* cgs = localClientNum == 0 ? CG_GetClientGameState(0) : nullptr;
  if (!cgs) return false;
  const ViewDefinition& v = cgs->refdef;
  std::memcpy(out->origin, v.origin, sizeof(out->origin));
  std::memcpy(out->axis, v.axis, sizeof(out->axis));
  std::memcpy(out->velocity, cgs->predictedPlayerState.velocity, sizeof(out->velocity));
  out->tanHalfFovX = v.tanHalfFovX;
  out->tanHalfFovY = v.tanHalfFovY;
  return true;
}

void CG_ResetViewState(int32_t localClientNum) {
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!vs) return;
  *vs = {};
  // Zero is not neutral for these fields, so they are set after the clear: scales start at 1, and
  // FLT_MAX is the headroom that CG_MeasureHeadroom also writes when it hits nothing.
  vs->idleScale = 1.0f;
  vs->headroom = FLT_MAX;
  vs->fovScaleCurrent = vs->fovScaleTarget = 1.0f;
}

// Hides the jump of the eye when the player climbs or drops a step: the eye is held back by the
// step's height and the offset shrinks to nothing over cg_viewZSmoothingTime. The player's real
// origin is not changed, only the view's.
void CG_SmoothViewHeight(ClientGameState* cgs) {
  const CgViewState* vs = CG_GetViewState(0);
  if (vs->stepViewHeightDelta == 0.0f) return;
  const int32_t e = cgs->time - vs->stepViewHeightTime;
  // A step stamped later than the current time has not started yet.
  if (e < 0) return;
  const int32_t n = static_cast<int32_t>(dvarFloat("cg_viewZSmoothingTime") * 1000.0f);
  // With a step of 16, a smoothing time of 150 ms and 50 ms gone, f is 1/3 and the eye is lowered
  // by 10.67. As e is not negative here, e < n also means n is above 0, so the division is sound;
  // a missing dvar gives f = 1 and no offset.
  const float f = e < n ? static_cast<float>(e) / static_cast<float>(n) : 1.0f;
  cgs->refdef.origin[2] -= (1.0f - f) * vs->stepViewHeightDelta;
}

// Turns the player's origin in the refdef into the eye: view height, then bob, then the landing
// dip, then a lower limit. It adds to what is there, so it must run once per frame, after the
// origin was set, and not on a linked view.
void CG_ApplyFirstPersonOffsets(int32_t localClientNum, ClientGameState* cgs) {
  const PlayerState& ps = cgs->predictedPlayerState;
  CgViewState* vs = CG_GetViewState(localClientNum);
  // On a turret or vehicle weapon CG_ComputeTurretView has put the eye on a tag, and adding the
  // view height would lift it off.
  if (!vs || (ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON)) return;
  float* origin = cgs->refdef.origin;
  origin[2] += ps.viewHeightCurrent;
  // Free-flying players get the view height but no bob, landing dip or lower limit.
  if (ps.pmType == PM_NOCLIP || ps.pmType == PM_UFO) return;
  // The dead view replaces the angles composed so far with a fixed tilt and the yaw of the death.
  // The early return leaves out bob and landing, though CG_ComputeView still adds kick and shake
  // afterwards.
  if (ps.pmType == PM_DEAD_TYPE) {
    cgs->viewAngles[0] = -15.0f;
    cgs->viewAngles[1] = static_cast<float>(ps.deathYaw);
    cgs->viewAngles[2] = 40.0f;
    return;
  }
  if (ps.pmType == PM_DEAD_LINKED) return;
  // (A client game started without the shared movement dvars has no bob.)
  if (bg_dvars.bg_viewBobMax) applyBob(cgs, vs);
  // Landing: a dip that grows over 150 ms and recovers over the next 300.
  const int32_t t = cgs->time - vs->landTime;
  // With a landChange of -12 the offset is -6 at 75 ms, -12 at 150, -6 again at 300 and 0 at 450.
  // Both branches give the full value at 150, so the eye does not jump between them.
  if (t > 0 && t < 150) {
    origin[2] += static_cast<float>(t) / 150.0f * vs->landChange;
  } else if (t >= 150 && t < 450) {
    origin[2] += (1.0f - static_cast<float>(t - 150) / 300.0f) * vs->landChange;
  }
  // The eye never sinks below the feet + 8.
  origin[2] = std::max(origin[2], ps.origin[2] + 8.0f);
}

// Adds a sine wave to each view angle, with its own frequency and amplitude per axis, scaled by
// how fast the missile flies.
void CG_ShakeRemoteMissileView(ClientGameState* cgs, const ClientEntity* missile) {
  const float* range = dv.missileSpeedRange->current.vector;
  const float lo = std::max(0.0f, range[0]);
  // Forces the upper limit above the lower one. std::clamp needs ordered limits, and the division
  // by hi below needs a value above 0, whatever the dvar holds.
  const float hi = lo >= range[1] ? lo + 1.0f : range[1];
  float velocity[3];
  BG_EvaluateTrajectoryDelta(&missile->currentState.pos, cgs->time, velocity);
  float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  speed = std::clamp(speed, lo, hi);
  // The speed is divided by the upper limit, not by the width of the range, so a slow missile
  // still shakes. With 1000 to 4000, a speed of 500 counts as 1000 and gives 0.25, while 2000
  // gives 0.5.
  const float k = std::clamp(speed / hi, 0.0f, 1.0f);
  // Seconds times pi, so a frequency value of 42 makes 21 full swings per second.
  const float t = static_cast<float>(cgs->refdef.time) / 1000.0f * PI;
  for (int32_t i = 0; i < 3; ++i) {
    // The shake goes into the frame's view angles and not into the steered missileAngles, so it
    // neither piles up nor changes where the next frame's steering starts.
    cgs->viewAngles[i] +=
        std::sin(t * dv.missileFreqs->current.vector[i]) * dv.missileAngles->current.vector[i] * k;
  }
}

// Puts the camera on a tag of the entity the player steers. The refdef is written only after a tag
// was found, so on false the view is still the one composed before, and CG_ComputeView goes on
// with the first-person steps.
bool CG_ComputeRemoteMissileView(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!cgs || !vs) return false;
  const int32_t missileNum = cgs->predictedPlayerState.missileEntityNum;
  if (missileNum == int32_t(ENTITYNUM_NONE)) return false;
  const ClientEntity* missile = validEntity(missileNum);
  if (!missile) return false;
  // Other entity types can carry this camera too, but only a real missile gets the launch time
  // test, the shake and the active mark.
  const bool isMissile = missile->currentState.eType == ET_MISSILE;
  // The missile's trajectory begins in the future, so there is no flight to follow yet.
  if (isMissile && missile->currentState.pos.trTime > cgs->time) return false;
  // The tag's name is a configstring; an index past the table names none.
  const int32_t index = CG_REMOTE_MISSILE_TAG_CONFIGSTRING + cgs->predictedPlayerState.cameraTagIndex;
  if (index >= CG_VIEW_CONFIGSTRING_COUNT) return false;
  const char* tagName = CG_GetConfigString(index);
  if (!tagName || !*tagName || !ScrString_IsInitialized()) return false;
  const uint32_t tag = ScrString_Find(tagName);
  if (tag == 0 || !hasModel(missileNum)) return false;
  float origin[3];
  Axis axis;
  // The named tag is tried first and the model's tag_origin is the fallback.
  if (!entityTagMatrix(missileNum, tag, origin, axis) &&
      !entityTagMatrix(missileNum, ScrString_Find("tag_origin"), origin, axis))
    return false;
  copy3(cgs->refdef.origin, origin);
  // The flag is set once the starting angles have been taken. From then on the steered angles
  // count and the tag's axis is ignored. CG_ComputeView clears the flag in any frame without a
  // linked view, so the next missile starts from its own tag again.
  if (!vs->missileFirstFrame) {
    AxisToAngles(axis, vs->missileAngles);
    vs->missileFirstFrame = 1;
  }
  // Steers before the copy below, so this frame's command already shows in this frame's view.
  CG_SteerMissileCamera(localClientNum);
  copy3(cgs->viewAngles, vs->missileAngles);
  if (isMissile) {
    CG_ShakeRemoteMissileView(cgs, missile);
    vs->missileCameraActive = 1;
  }
  return true;
}

// Chooses between the two entity cameras. The linked flag wins, and if its entity, model or tag is
// missing the result is false without trying the missile.
bool CG_ComputeLinkedView(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!cgs || !vs) return false;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (ps.linkFlags & VIEW_LINKED) {
    const int32_t linked = ps.linkedEntityNum;
    if (!validEntity(linked) || !hasModel(linked) || !ScrString_IsInitialized()) return false;
    float origin[3];
    if (!entityTag(linked, ScrString_Find("tag_player"), origin) &&
        !entityTag(linked, ScrString_Find("tag_origin"), origin))
      return false;
    // Only the position comes from the entity. The view angles stay those composed from the player
    // state.
    copy3(cgs->refdef.origin, origin);
    return true;
  }
  if (ps.otherFlags & POF_REMOTE_MISSILE) return CG_ComputeRemoteMissileView(localClientNum);
  return false;
}

// Builds the frame's view in layers, each adding to or replacing the last: player state, turret,
// vehicle, extra angles, prediction error, then an entity camera or the first-person offsets and
// kicks, then shake. Only then are the angles turned into the axis, so a step that changes angles
// belongs before that point and a step that changes the axis after it.
void CG_ComputeView(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!cgs || !vs) return;
  ViewDefinition& refdef = cgs->refdef;
  const PlayerState& ps = cgs->predictedPlayerState;
  const bool remoteMissile = (ps.otherFlags & POF_REMOTE_MISSILE) != 0;

  refdef.zNear = remoteMissile || (ps.linkFlags & VIEW_NEAR_PLANE_100) ? 100.0f : dvarFloat("sv_znear");
  refdef.time = cgs->time;
  refdef.frameTime = cgs->frameTime;
  refdef.rendererWord = 0;

  // Blur: the scripted blur, the pause blur while the paused screen is
  // drawn and the shell shock's, summed as lengths.
  const float scripted = vs->scriptedBlur;
  const float pauseBlur = dvarOn("cg_drawpaused") ? dvarFloat("cg_blurPaused") : 0.0f;
  const float shock = vs->shockBlur;
  // The root of the summed squares, so blurs of 3 and 4 give 5, and a single source keeps its own
  // radius.
  refdef.blurRadius = std::sqrt(scripted * scripted + pauseBlur * pauseBlur + shock * shock);
  refdef.blurFromPause = pauseBlur > 0.0f ? 1 : 0;

  // Cleared every frame because only CG_ComputeRemoteMissileView sets it again.
  vs->missileCameraActive = 0;
  refdef.viewReset = cgs->viewReset;

  // Tested after the near plane, times and blur are set, so a captured face has them too. The
  // return skips all the player's view steps and leaves their state as it was.
  if (vs->cubeMapFace >= 1 && vs->cubeMapFace <= 6) {
    setupCubeMapView(cgs, vs);
    return;
  }

  copy3(vs->playerOrigin, ps.origin);
  copy3(vs->playerViewAngles, ps.viewAngles);
  vs->hideViewWeapon = 0;
  vs->horizontalSpeed = BG_GetBobSpeed(&ps, cgs->time);
  copy3(refdef.origin, ps.origin);

  // Has to come after the origin is copied from the player state and before the turret and vehicle
  // steps, which may replace that origin.
  if (!cgs->viewReset && ps.pmType < 4 && ps.pmType != PM_NORMAL_LINKED) CG_SmoothViewHeight(cgs);
  copy3(cgs->viewAngles, ps.viewAngles);
  CG_ComputeTurretView(localClientNum);
  // The vehicles' vision set and camera (the camera takes the view while
  // the player rides a vehicle that asks for it).
  if (const CgVehicleHooks* vehicles = CG_GetVehicleHooks(); vehicles && vehicles->view)
    vehicles->view(localClientNum, refdef.origin, cgs->viewAngles);
  CG_ComposeExtraViewAngles(localClientNum, cgs->viewAngles, &ps);
  decayPredictionError(cgs, vs);

  bool linked = false;
  if (remoteMissile || (ps.linkFlags & VIEW_LINKED)) linked = CG_ComputeLinkedView(localClientNum);
  vs->linkedViewUsed = linked ? 1 : 0;
  if (!linked) {
    // Without an entity camera the next missile view counts as new and takes its angles from the
    // tag.
    vs->missileFirstFrame = 0;
    CG_ApplyFirstPersonOffsets(localClientNum, cgs);
    applyKickAngles(localClientNum, cgs, vs);
  }
  CG_ApplyCameraShake(localClientNum);

  copy3(vs->viewOrigin, refdef.origin);
  // Keeps the angles with the camera shake but without the shell shock kick, which is applied to
  // the axis only.
  copy3(vs->viewOffsetAngles, cgs->viewAngles);
  AnglesToAxis(cgs->viewAngles, refdef.axis);
  CG_ApplyShockViewKick(CG_GetShellShockState(localClientNum), refdef.axis);
  // An entity's view keeps its own camera; the first-person one may take
  // the view model's.
  if (!linked) CG_ComputeCameraTagView(localClientNum);
  // Stored again because the camera tag step may have moved the origin since the first copy.
  copy3(vs->viewOrigin, refdef.origin);
  float nightVisionFade = 0.0f;
  const bool nightVision = CG_NightVisionState(localClientNum, &nightVisionFade);
  CG_ApplyVisionToView(localClientNum, &refdef, nightVision, nightVisionFade);
  CG_ComputeFovAndFocalLength(localClientNum);
}

// Publishes the eye position and angles as dvars, writing them only when a value changed.
void CG_UpdateViewPositionDvars(const ClientGameState* cgs) {
  // Both dvars are registered together, so this one test stands for viewangNow as well.
  if (!dv.viewposNow) return;
  const float* pos = dv.viewposNow->current.vector;
  const float* o = cgs->refdef.origin;
  if (pos[0] != o[0] || pos[1] != o[1] || pos[2] != o[2]) Dvar_SetVec3(dv.viewposNow, o[0], o[1], o[2]);
  const float* ang = dv.viewangNow->current.vector;
  const float yaw = cgs->viewAngles[1];
  const float pitch = cgs->viewAngles[0];
  // The order is yaw, pitch, 0, unlike viewAngles: a pitch of 10 and a yaw of 90 are stored as 90,
  // 10, 0.
  if (ang[0] != yaw || ang[1] != pitch || ang[2] != 0.0f) Dvar_SetVec3(dv.viewangNow, yaw, pitch, 0.0f);
}

void CG_ComputeSunPosition(int32_t localClientNum, const float* sunDirection) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!cgs || !vs) return;
  const float distance = dvarFloat("r_sunInfDist");
  // The sun is a point at r_sunInfDist along the direction from the eye, so it moves with the view
  // and has to be worked out after the frame's origin is final. Without the dvar the distance is 0
  // and the point is the eye itself.
  for (int32_t i = 0; i < 3; ++i) vs->sunPosition[i] = cgs->refdef.origin[i] + distance * sunDirection[i];
}

void CG_SetSunVisibility(int32_t localClientNum, float fraction) {
  if (CgViewState* vs = CG_GetViewState(localClientNum)) vs->sunVisibility = fraction;
}

// Replaces the one repeating effect of this client. A null name becomes an empty one, a name too
// long for the buffer is cut, and a null origin keeps the previous position. A period below 1
// stops the replay.
void CG_SetRepeatingViewEffect(int32_t localClientNum, const char* name, const float* origin, int32_t period) {
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!vs) return;
  std::snprintf(vs->effectName, sizeof(vs->effectName), "%s", name ? name : "");
  if (origin) copy3(vs->effectOrigin, origin);
  vs->effectPeriod = period;
  // Makes the effect due as soon as the game time exceeds one period.
  vs->effectLastPlayTime = 0;
}

// Plays at once without looking at the period; CG_ReplayViewEffect is the timed way in. The play
// time is stored, so a direct call also delays the next replay.
void CG_RepeatViewEffect(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!cgs || !vs) return;
  static const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const FxEffectDef* def = FX_Register(vs->effectName);
  FX_PlayOrientedEffect(localClientNum, def, cgs->time, vs->effectOrigin, identity);
  vs->effectLastPlayTime = cgs->time;
}

// The frame's gate of the repeating effect.
void CG_ReplayViewEffect(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const CgViewState* vs = CG_GetViewState(localClientNum);
  if (!cgs || !vs || vs->effectPeriod < 1) return;
  // Strictly later than the period: last played at 1000 with a period of 500, the effect plays at
  // 1501 and not yet at 1500.
  if (cgs->time > vs->effectLastPlayTime + vs->effectPeriod) CG_RepeatViewEffect(localClientNum);
}

void CG_MeasureHeadroom(ClientGameState* cgs) {
  CgViewState* vs = CG_GetViewState(0);
  const PlayerState& ps = cgs->predictedPlayerState;
  bounds box;
  BG_GetPlayerBounds(&ps, &box);
  const float end[3] = {ps.origin[0], ps.origin[1], ps.origin[2] + HEADROOM_PROBE};
  TraceResult trace{};
  CG_TraceCapsuleEx(&trace, ps.origin, end, &box, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID, nullptr);
  // The result is how far the player's own bounds can rise before touching something solid, not
  // the height from floor to ceiling. A fraction of 0.125 gives 128 units; no hit within the probe
  // gives FLT_MAX.
  vs->headroom = trace.fraction >= 1.0f ? FLT_MAX : trace.fraction * HEADROOM_PROBE;
}

// The frame's headroom step.
void CG_UpdateCeilingHeight(int32_t localClientNum) {
  if (ClientGameState* cgs = CG_GetClientGameState(localClientNum)) CG_MeasureHeadroom(cgs);
}

void CG_SetViewRenderCmdFlag(int32_t localClientNum, uint8_t flag) {
  if (ClientGameState* cgs = CG_GetClientGameState(localClientNum)) cgs->refdef.renderCmdFlag = flag;
}

void CG_SetViewTangents(int32_t localClientNum, float fovDegrees) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!cgs || !vs) return;
  const float tanHalf = std::tan(fovDegrees * 0.5f * PI / 180.0f);
  // A viewport without a height counts as 4:3, which avoids a division by zero, and an unset
  // aspect scale counts as 1.
  const float aspect =
      (cgs->refdef.height ? float(cgs->refdef.width) / float(cgs->refdef.height) : 4.0f / 3.0f) *
      (cgs->refdef.aspectScale > 0.0f ? cgs->refdef.aspectScale : 1.0f);
  // The given angle is the horizontal one of a 4:3 picture, and wider pictures see more at the
  // sides. For 90 degrees at 1280 by 720 with scale 1, tanHalf is 1, the vertical tangent 0.75 and
  // the horizontal one 0.75 * 1.778 = 1.333.
  cgs->refdef.tanHalfFovY = tanHalf * 0.75f;
  cgs->refdef.tanHalfFovX = cgs->refdef.tanHalfFovY * aspect;
  vs->zoomRatio = tanHalf / 0.63707024f;
  // Counts the scale's blend down by the frame time and lands exactly on the target at the end, so
  // no rounding rest of the blend remains.
  if (vs->fovScaleLerpRemaining > 0) {
    vs->fovScaleLerpRemaining -= cgs->frameTime;
    if (vs->fovScaleLerpRemaining <= 0) {
      vs->fovScaleLerpRemaining = 0;
      vs->fovScaleCurrent = vs->fovScaleTarget;
    }
  }
  if (vs->fovLerpRemaining > 0) {
    vs->fovLerpRemaining -= cgs->frameTime;
    if (vs->fovLerpRemaining <= 0) {
      vs->fovLerpRemaining = 0;
      vs->vehicleFov = fovDegrees;
      const char* scaleName = localClientNum == 0 ? "cg_playerFovScale0" : "cg_playerFovScale1";
      const char* fovName = localClientNum == 0 ? "cg_fov" : "cg_fov1";
      float scale = dvarFloat("cg_fovScale");
      float playerScale = dvarFloat(scaleName);
      // A missing dvar reads as 0, and the division below needs a scale that is not 0.
      if (scale == 0.0f) scale = 1.0f;
      if (playerScale == 0.0f) playerScale = 1.0f;
      // The finished angle is stored without the two scales, so multiplying them in again gives
      // the same view. An angle of 80 with scales 1 and 1.25 is stored as 64.
      if (dvar* fov = Dvar_FindVar(fovName)) Dvar_SetFloat(fov, fovDegrees / scale / playerScale);
    }
  } else {
    // While no blend runs the start value follows the current angle, so a new blend begins from
    // what was last shown.
    vs->fovLerpStart = fovDegrees;
  }
}

// The radius stays until it is set again; CG_ComputeView adds it to the other blurs every frame.
void CG_SetScriptedViewBlur(int32_t localClientNum, float radius) {
  if (CgViewState* vs = CG_GetViewState(localClientNum)) vs->scriptedBlur = radius;
}

void CG_SetShockViewBlur(int32_t localClientNum, float radius) {
  if (CgViewState* vs = CG_GetViewState(localClientNum)) vs->shockBlur = radius;
}

void CG_SetCubeMapCapture(int32_t localClientNum, int32_t face, int32_t size) {
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!vs) return;
  // A face outside 1 to 6 turns the capture off and the normal view returns. The size is stored as
  // given, since setupCubeMapView clamps it.
  vs->cubeMapFace = face >= 1 && face <= 6 ? face : 0;
  vs->cubeMapSize = size;
}

// Velocities add up, so kicks in quick succession strengthen each other, while the centering
// speeds are replaced by the latest ones. Null centering speeds keep those in force.
void CG_AddViewKick(int32_t localClientNum, const float* velocity, const float* centerSpeeds) {
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!vs) return;
  for (int32_t i = 0; i < 3; ++i) vs->kickVelocity[i] += velocity[i];
  if (centerSpeeds) {
    vs->kickCenterSpeeds[0] = centerSpeeds[0];
    vs->kickCenterSpeeds[1] = centerSpeeds[1];
  }
}

void CG_ComputeTurretView(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!cgs || !vs) return;
  // Cleared before the tests, so each early return below leaves the turret view marked as
  // inactive.
  vs->turretViewActive = 0;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (!(ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON)) return;
  const int32_t linked = ps.linkedEntityNum;
  const ClientEntity* cent = validEntity(linked);
  if (!cent || !hasModel(linked)) return;
  const uint8_t type = cent->currentState.eType;
  if (type != CG_ET_TURRET && type != ET_VEHICLE) return;
  // The turret's own axis is what its entity is drawn with.
  AnglesToAxis(cent->lerpAngles, vs->turretViewAxis);
  vs->turretViewActive = 1;
  float origin[3];
  Axis axis;
  // A turret or vehicle model that gives no such tag is an error that drops the game: ERR_DROP
  // does not return, so the origin is never read unset.
  if (!entityTagMatrix(linked, tagName("tag_player"), origin, axis))
    Com_Error(ERR_DROP, "Turret has no bone: tag_player");
  copy3(cgs->refdef.origin, origin);
  // Without this flag only the eye sits on the tag, and the view keeps the player's own angles.
  if (ps.otherFlags & PS3_TURRET_TAG_AXIS) {
    AxisToAngles(axis, vs->turretViewAngles);
    copy3(cgs->viewAngles, vs->turretViewAngles);
  }
  if (ps.turretViewMode != CG_TURRET_VIEW_MODE_SWAY) return;
  // The sway is a new random amount each frame, so without this return the picture would tremble
  // while paused.
  if (com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0) return;
  WeaponTurretView view{};
  BG_GetWeaponTurretView(cent->currentState.weapon, &view);
  // Added to the frame's angles only. The stored turretViewAngles stay steady and the sway does
  // not add up.
  cgs->viewAngles[0] += RandomSignedFloat() * view.sway[0];
  cgs->viewAngles[1] += RandomSignedFloat() * view.sway[1];
}

void CG_SteerMissileCamera(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  CgViewState* vs = CG_GetViewState(localClientNum);
  if (!cgs || !vs) return;
  UserCmd cmd{};
  // Without a readable current command the angles stay as they are, and the camera keeps its
  // direction for this frame.
  if (LChan_ReadUserCmd(localClientNum, LChan_GetCmdNumber(localClientNum), &cmd) != LCHAN_CMD_READ) return;
  BG_SteerRemoteMissile(vs->missileAngles, &cmd, cgs->frameTime);
}

namespace {
// The renderer's description of the client's view, rebuilt from the
// client game's view each frame.
RefDef s_rendererView[R_MAX_LOCAL_CLIENTS];
DvarKeptLookup s_postAA{"r_postAA"};

// Starts from a blank description, so a field not copied here has its default and nothing of the
// last frame. For the same reason it must run before the light set, colour table and HUD effects
// are put in, or it would wipe them.
void fillRendererView(const ViewDefinition& view, RefDef* out) {
  *out = RefDef{};
  out->x = int16_t(view.x);
  out->y = int16_t(view.y);
  out->width = int16_t(view.width);
  out->height = int16_t(view.height);
  out->time = uint32_t(view.time);
  out->tonemapAdaptation = 1;
  out->view.tanHalfFovX = view.tanHalfFovX;
  out->view.tanHalfFovY = view.tanHalfFovY;
  std::memcpy(out->view.origin, view.origin, sizeof(out->view.origin));
  std::memcpy(out->view.axis, view.axis, sizeof(out->view.axis));
  out->view.zNear = view.zNear;
  out->view.extra = view.focalLength;
  out->sceneBlur = view.blurRadius;
  // If the dvar does not exist the mode keeps its default.
  if (const dvar* postAA = Dvar_FindVarKept(&s_postAA)) out->antiAlias.mode = postAA->current.integer;
  out->ragdollLocalClient = 0;
}
}  // namespace

// Points into static storage that the next CG_SubmitScene for this client overwrites, so a caller
// that needs the values longer has to copy them. Null for a client number out of range.
const RefDef* CG_GetRendererView(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < R_MAX_LOCAL_CLIENTS ? &s_rendererView[localClientNum] : nullptr;
}

// The renderer builds the view's scene and calls back into the client game
// (the shell shock's screen step and the 2D HUD among others).
void CG_SubmitScene(int32_t localClientNum, int32_t sceneNumber, int32_t hudMode) {
  (void)sceneNumber;
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  // The range is checked against the renderer's own client limit because the number indexes the
  // renderer views below.
  if (!cgs || localClientNum < 0 || localClientNum >= R_MAX_LOCAL_CLIENTS) return;
  RefDef* refdef = &s_rendererView[localClientNum];
  fillRendererView(cgs->refdef, refdef);
  CG_ApplyLightSetToView(localClientNum, refdef, CG_GetLightSetState(localClientNum));
  CG_SetupColorLUTForView(localClientNum, refdef, CG_GetColorLUTState(localClientNum));
  // The HUD effects travel with the view to the renderer's pass.
  if (const HudFxState* hudFx = CG_GetHudFxState(localClientNum)) refdef->hudFx = *hudFx;
  // The effects' draw passes add their lights and models to the scene on
  // the workers: they are done before the view reads the scene. Every
  // deferred add is in the arrays before the first view reads them; what is
  // added from here on counts as late.
  R_WaitWorkerCmdQueueMainThread(WRKCMD_FX_PASS5);
  // Must follow the wait above: closing the deferred adds while effect passes still run would
  // leave their lights and models out of what the first view reads.
  R_EndDeferredSceneAdds();
  R_MarkLateModels();
  R_SetClientFrameView(refdef, 1.0f);
  int32_t viewIndex = -1;
  R_AllocViewIndex(&viewIndex);
  R_RenderScene(localClientNum, refdef, viewIndex, 1.0f, uint32_t(hudMode));
}
