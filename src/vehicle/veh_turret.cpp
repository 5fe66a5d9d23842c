// The vehicle turret: tag_turret turns in yaw, tag_barrel in pitch, toward
// the target a script set or the point a driver looks at, at the
// definition's rate and within its limits; scripts hear how it goes. The
// angles live in the entity state and reach the skeleton through the
// vehicle's bone controllers, which also tilt tag_body.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_player.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/text/com_string.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_traces.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "script/scr_value.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_local.h"

namespace {

// The time step one update hands to ApproachAngleLinear with the definition's rate, so
// VEH_UpdateTurret moves an axis by at most one step's worth of turning per call.
constexpr float STEP = 0.05f;
// Byte offsets into the vehicle definition, read through VEH_DefRead. The four limits are
// magnitudes: VEH_UpdateTurret negates the right and up ones, so left 90 and right 60 allow a yaw
// from -60 to 90.
constexpr size_t DEF_TURRET_YAW_LEFT = 1400;
constexpr size_t DEF_TURRET_YAW_RIGHT = 1404;
constexpr size_t DEF_TURRET_PITCH_UP = 1408;
constexpr size_t DEF_TURRET_PITCH_DOWN = 1412;
constexpr size_t DEF_TURRET_RATE = 1432;
// How far the driver's aim reaches.
constexpr float AIM_RANGE = 10240.0f;
constexpr int32_t AIM_TRACE_MASK = 0x280E091;
constexpr int32_t SIGHT_TRACE_MASK = 0x801;
constexpr uint32_t TURRET_FIRE_BUTTON = 0x1;
constexpr uint32_t STANCE_NO_FIRE = 0xC00;
// An axis this far from its goal is still turning; both this close is on
// target.
constexpr float TURNING_ERROR = 2.0f;
constexpr float ON_TARGET_ERROR = 1.0f;
// The vehicle-eye option and its first- and third-person eye offsets
// (forward, side, up) with their up modes.
constexpr size_t DEF_VEHICLE_EYE = 1268;
// Three floats in a row, at 1284, 1288 and 1292; the up mode is stored apart from them. The
// third-person set has the same layout.
constexpr size_t DEF_EYE_FIRST_PERSON = 1284;
constexpr size_t DEF_EYE_FIRST_PERSON_MODE = 1320;
constexpr size_t DEF_EYE_THIRD_PERSON = 1336;
constexpr size_t DEF_EYE_THIRD_PERSON_MODE = 1376;
// The first-person eye stands this far along the camera tag's up row.
constexpr float EYE_TAG_RAISE = 60.0f;
// A client flag: the helicopter pilot's head sways apart from the turret.
constexpr uint32_t CLIENT_HEAD_SWAY_FLAG = 0x1000000;

float defFloat(const VehicleDef* def, size_t offset) { return VEH_DefRead<float>(def, offset); }
void notify(GameEntity* ent, const char* name) { Scr_Notify(ent, ScrString_InternConst(name), 0); }

}  // namespace

namespace {

// The driver's eye for aiming: the view origin, or with the definition's
// vehicle-eye option in player drive a tag of the vehicle moved by the eye
// offsets of the current view.
void aimEye(GameEntity* ent, const Vehicle* veh, const VehicleDef* def, const GameClient* client, float* eye) {
  // Filled before the checks, so the early returns below still leave the caller a usable eye.
  BG_GetPlayerViewOrigin(nullptr, &client->ps, eye, G_GetTime());
  if (veh->moveMode != VEH_MODE_PLAYER || !VEH_DefRead<int32_t>(def, DEF_VEHICLE_EYE)) return;
  const bool thirdPerson = (ent->vehState.eFlags2 & VEH_EFLAGS2_THIRD_PERSON) != 0;
  // Third person uses the player tag; first person prefers tag_camera and keeps the player tag
  // when the model has no such bone.
  int32_t bone = veh->tagBones[VEH_TAG_PLAYER];
  if (!thirdPerson) {
    const int32_t camera = VEH_GetBoneIndex(ent, "tag_camera");
    if (camera >= 0) bone = camera;
  }
  Axis axes;
  float origin[3];
  if (!VEH_GetBoneWorldAxis(ent, bone, axes, origin)) return;
  for (int i = 0; i < 3; ++i) eye[i] = origin[i] + (thirdPerson ? 0.0f : EYE_TAG_RAISE * axes[2][i]);
  const size_t set = thirdPerson ? DEF_EYE_THIRD_PERSON : DEF_EYE_FIRST_PERSON;
  const float f = defFloat(def, set);
  const float side = defFloat(def, set + 4);
  const float up = defFloat(def, set + 8);
  const int32_t mode = VEH_DefRead<int32_t>(def, thirdPerson ? DEF_EYE_THIRD_PERSON_MODE : DEF_EYE_FIRST_PERSON_MODE);
  for (int i = 0; i < 3; ++i) eye[i] += axes[0][i] * f + axes[1][i] * side;
  // Forward and side follow the tag's axes, but mode 0 raises the eye along world z, so it stays
  // upright on a tilted vehicle. Modes 1 and 2 raise it along the tag's own up row, and another
  // value adds no height.
  if (mode == 0) {
    eye[2] += up;
  } else if (mode == 1 || mode == 2) {
    for (int i = 0; i < 3; ++i) eye[i] += axes[2][i] * up;
  }
}

// The rows are unit axes, so the transpose of b is its inverse and the result is a as seen from b:
// a at yaw 90 and b at yaw 30 give yaw 60. The output must not be one of the inputs, which are
// still being read while it is written.
void transposeMul(const Axis a, const Axis b, Axis out) {
  // a x transpose(b)
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[j][0] + a[i][1] * b[j][1] + a[i][2] * b[j][2];
}

// The correction from the frame a bone's parent stands in to the frame
// given; the identity when the bone has no parent or its parent is skip.
void boneCorrection(const GameEntity* ent, int32_t bone, int32_t skip, const Axis frame, Axis out) {
  // Set first so that both early returns hand back a neutral factor for the matrix products in
  // VEH_UpdateTurret.
  AxisIdentity(out);
  const int32_t parent = VEH_GetParentBone(ent, bone);
  if (parent < 0 || parent == skip) return;
  Axis w;
  float origin[3];
  if (!VEH_GetBoneWorldAxis(ent, parent, w, origin)) return;
  transposeMul(frame, w, out);
}

}  // namespace

// Turns the driver's view into a target point; the turret itself is turned by VEH_UpdateTurret.
// Writing the point also drops an entity target, which is what makes that function follow the
// driver's view yaw.
void VEH_UpdatePlayerTurretAim(GameEntity* ent) {
  Vehicle* veh = ent ? ent->vehicle : nullptr;
  const VehicleDef* def = veh ? VEH_DefOf(veh) : nullptr;
  if (!def || !ent->weapon) return;
  GameEntity* occupant = VEH_GetOccupant(ent);
  if (!occupant || !occupant->client || (ent->vehState.eFlags2 & VEH_EFLAGS2_UNATTACHED)) return;
  float flash[3], barrel[3];
  // Both tags must resolve before state changes: on failure the cooldown does not count down and
  // the previous target stays.
  if (!VEH_GetBoneWorldPos(ent, veh->flashTagBones[VEH_FLASH_TAG], flash) ||
      !VEH_GetBoneWorldPos(ent, veh->tagBones[VEH_TAG_BARREL], barrel))
    return;
  GameClient* client = occupant->client;
  // The call that brings the cooldown to zero does not fire yet: from 100, two calls count down
  // and the third can notify. Firing is only announced here; the cooldown is not restarted.
  if (veh->turretCooldown > 0) {
    veh->turretCooldown -= 50;
  } else if ((client->lastCmd.buttons & TURRET_FIRE_BUTTON) && !(client->ps.pmFlags & STANCE_NO_FIRE)) {
    notify(ent, "turret_fire");
  }
  veh->turretTargetActive = 1;
  float eye[3];
  aimEye(ent, veh, def, client, eye);
  float forward[3];
  // With the dvar on, a helicopter whose pilot has the sway flag aims along the vehicle's own
  // angles, so head movement does not drag the turret along.
  const dvar* sway = veh_dvars.vehHelicopterHeadSwayDontSwayTheTurret;
  if (def->type == VEH_TYPE_HELICOPTER && (client->ps.eFlags & CLIENT_HEAD_SWAY_FLAG) && sway && sway->current.enabled)
    AngleVectors(ent->currentAngles, forward, nullptr, nullptr);
  else
    AngleVectors(client->ps.viewAngles, forward, nullptr, nullptr);
  float target[3];
  for (int i = 0; i < 3; ++i) target[i] = eye[i] + forward[i] * AIM_RANGE;
  TraceResult tr;
  G_LocationalTrace(&tr, eye, target, occupant->number, AIM_TRACE_MASK);
  // Pulls the point back to what the view hits: a fraction of 0.25 leaves it 2560 units from the
  // eye. Without a hit it stays at full range.
  if (tr.fraction < 1.0f)
    for (int i = 0; i < 3; ++i) target[i] = eye[i] + (target[i] - eye[i]) * tr.fraction;
  std::memcpy(veh->turretTargetPoint, target, sizeof(target));
  veh->turretTargetEnt = VEH_NO_ENTITY;
  TraceResult line;
  // Looks for something between the barrel and the muzzle. A hit sets the flag; a clear line
  // leaves it as it was.
  G_Trace(&line, barrel, flash, ent->number, static_cast<int32_t>(ent->clipmask));
  if (line.fraction < 1.0f) veh->turretTraceBlocked = 1;
}

// Takes one turning step: the target becomes a direction from the barrel, then angles in the
// turret base's frame, which the stored pitch and yaw approach and are clamped to. The notifies
// then report the outcome.
void VEH_UpdateTurret(GameEntity* ent) {
  Vehicle* veh = ent ? ent->vehicle : nullptr;
  const VehicleDef* def = veh ? VEH_DefOf(veh) : nullptr;
  if (!def) return;
  // Losing the target or dying ends the movement silently, without turret_rotate_stopped.
  if (!veh->turretTargetActive || ent->health < 1) {
    veh->turretMoving = 0;
    return;
  }
  GameEntity* targetEnt = nullptr;
  float target[3];
  if (veh->turretTargetEnt != VEH_NO_ENTITY) {
    targetEnt = G_GetEntity(static_cast<uint32_t>(veh->turretTargetEnt));
    // A target entity that is gone falls back to the stored point. Clearing targetEnt also skips
    // the sight trace below, so such a turret reports turret_no_vis.
    if (!targetEnt || !targetEnt->inUse) {
      targetEnt = nullptr;
      std::memcpy(target, veh->turretTargetPoint, sizeof(target));
    } else {
      // The offset is added along the world axes; it does not turn with the target.
      for (int i = 0; i < 3; ++i) target[i] = targetEnt->currentOrigin[i] + veh->turretTargetOffset[i];
    }
  } else {
    std::memcpy(target, veh->turretTargetPoint, sizeof(target));
  }
  float barrel[3];
  if (!VEH_GetBoneWorldPos(ent, veh->tagBones[VEH_TAG_BARREL], barrel)) return;
  float base[3];
  // The vehicle's own angles stand in when the base tag cannot be resolved.
  std::memcpy(base, ent->currentAngles, sizeof(base));
  {
    Axis baseAxis;
    float baseOrigin[3];
    if (VEH_GetBoneWorldAxis(ent, veh->tagBones[VEH_TAG_TURRET_BASE], baseAxis, baseOrigin))
      AxisToAngles(baseAxis, base);
  }
  float d[3] = {target[0] - barrel[0], target[1] - barrel[1], target[2] - barrel[2]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A target exactly at the barrel has no direction; the guard avoids dividing by zero.
  if (len > 0.0f)
    for (float& c : d) c /= len;
  float goal[3];
  VecToAngles(d, goal);
  GameEntity* occupant = VEH_GetOccupant(ent);
  // Under a driver's aim, yaw comes straight from the view, while pitch still comes from the line
  // between barrel and aim point.
  if (occupant && occupant->client && veh->turretTargetEnt == VEH_NO_ENTITY) {
    goal[1] = occupant->client->ps.viewAngles[1];
    goal[2] = 0.0f;
    // For the remaining types the base takes the view yaw too, so on a level base the relative yaw
    // comes out as 0 and the turret stays straight ahead.
    const int32_t type = def->type;
    if (!(occupant->client->ps.eFlags & CLIENT_HEAD_SWAY_FLAG) && type != VEH_TYPE_HELICOPTER &&
        type != VEH_TYPE_WALKER && type != VEH_TYPE_ROVER)
      base[1] = occupant->client->ps.viewAngles[1];
  }
  // The goal in the turret base's frame.
  Axis g, b, r;
  AnglesToAxis(goal, g);
  AnglesToAxis(base, b);
  // On a level base, a goal yaw of 100 with the base at 30 becomes 70, the kind of relative angle
  // that turretYaw stores.
  transposeMul(g, b, r);
  AxisToAngles(r, goal);
  // A turret whose bones do not hang straight below the base: the goal is
  // carried through each bone's own frame.
  const int32_t turretBone = veh->tagBones[VEH_TAG_TURRET];
  const int32_t barrelBone = veh->tagBones[VEH_TAG_BARREL];
  const int32_t flashBone = veh->flashTagBones[VEH_FLASH_TAG];
  if (turretBone > 0 && flashBone > 0) {
    Axis t1, t2, t3, w, tmp, a, pitchFrame;
    float origin[3];
    // Each correction covers one link: base to turret, turret to barrel, barrel to flash. The last
    // two stay the identity where a bone hangs directly below the one before it.
    boneCorrection(ent, turretBone, -1, b, t1);
    AxisIdentity(t2);
    if (VEH_GetBoneWorldAxis(ent, turretBone, w, origin)) boneCorrection(ent, barrelBone, turretBone, w, t2);
    AxisIdentity(t3);
    if (VEH_GetBoneWorldAxis(ent, barrelBone, w, origin)) boneCorrection(ent, flashBone, barrelBone, w, t3);
    // The order matters, since matrix products do not commute. Yaw is read before the flash
    // correction and pitch after it; with three identities both equal the plain goal.
    MatrixMultiply(r, t1, tmp);
    MatrixMultiply(tmp, t2, a);
    float yawAngles[3], pitchAngles[3];
    AxisToAngles(a, yawAngles);
    MatrixMultiply(t3, a, pitchFrame);
    AxisToAngles(pitchFrame, pitchAngles);
    goal[0] = pitchAngles[0];
    goal[1] = yawAngles[1];
    goal[2] = pitchAngles[2];
  }

  float& pitch = ent->vehState.turretPitch;
  float& yaw = ent->vehState.turretYaw;
  // Errors are measured before the step, so a call that closes the last 3 degrees still reports
  // turret_not_on_target; the next one can report turret_on_target.
  const float ep = std::fabs(AngleDelta(goal[0], pitch));
  const float ey = std::fabs(AngleDelta(goal[1], yaw));
  const float rate = defFloat(def, DEF_TURRET_RATE);
  float newPitch = ApproachAngleLinear(goal[0], pitch, rate, STEP);
  float newYaw = ApproachAngleLinear(goal[1], yaw, rate, STEP);
  // Negative pitch is up: limits of 20 up and 10 down keep it between -20 and 10.
  const float clampedPitch =
      std::clamp(newPitch, -defFloat(def, DEF_TURRET_PITCH_UP), defFloat(def, DEF_TURRET_PITCH_DOWN));
  const float clampedYaw = std::clamp(newYaw, -defFloat(def, DEF_TURRET_YAW_RIGHT), defFloat(def, DEF_TURRET_YAW_LEFT));
  // Nonzero when the limit cut the step short: a yaw stepping to 63 against a limit of 60 gives
  // -3. Such an axis does not count as turning, so a turret pressed against its stop can come to
  // rest.
  const float dp = AngleDelta(clampedPitch, newPitch);
  const float dy = AngleDelta(clampedYaw, newYaw);
  if (clampedPitch != newPitch) notify(ent, "turret_pitch_clamped");
  if (clampedYaw != newYaw) notify(ent, "turret_yaw_clamped");
  pitch = clampedPitch;
  yaw = clampedYaw;
  if ((ep >= TURNING_ERROR && dp == 0.0f) || (ey >= TURNING_ERROR && dy == 0.0f)) {
    veh->turretMoving = 1;
  } else if (veh->turretMoving) {
    notify(ent, "turret_rotate_stopped");
    veh->turretMoving = 0;
  }
  // Between the two thresholds the turret is neither turning nor on target: an error of 1.5 clears
  // turretMoving but still reports turret_not_on_target.
  if (ep < ON_TARGET_ERROR && ey < ON_TARGET_ERROR) {
    notify(ent, "turret_on_target");
    if (targetEnt) {
      const float zero[3] = {0.0f, 0.0f, 0.0f};
      int32_t hit = 0;
      // Only an entity target gets this check. The return below keeps a visible target from also
      // raising the closing turret_no_vis.
      G_ServerSightTrace(&hit, barrel, target, zero, zero, ent->number, targetEnt->number, SIGHT_TRACE_MASK);
      veh->sightTrace = hit ? 1u : 0u;
      notify(ent, hit ? "turret_no_vis" : "turret_on_vistarget");
      return;
    }
  } else {
    notify(ent, "turret_not_on_target");
  }
  notify(ent, "turret_no_vis");
}

// Hands the stored angles to the skeleton as local bone rotations: pitch and roll for the body,
// yaw alone for the turret, pitch alone for the barrel. Bones the model lacks are skipped.
void VEH_BoneControllers(const GameEntity* ent, int32_t* partBits) {
  const Vehicle* veh = ent ? ent->vehicle : nullptr;
  if (!veh || !partBits) return;
  DObj* obj = Com_GetServerDObjForEnt(ent);
  if (!obj) return;
  const struct {
    int32_t bone;
    float angles[3];
  } poses[3] = {
      {veh->tagBones[VEH_TAG_BODY], {ent->vehState.bodyPitch, 0.0f, ent->vehState.bodyRoll}},
      {veh->tagBones[VEH_TAG_TURRET], {0.0f, ent->vehState.turretYaw, 0.0f}},
      {veh->tagBones[VEH_TAG_BARREL], {ent->vehState.turretPitch, 0.0f, 0.0f}},
  };
  for (const auto& p : poses)
    if (p.bone >= 0)
      DObjSetLocalBoneAngles(obj, reinterpret_cast<const uint32_t*>(partBits), p.bone, nullptr, p.angles);
}

// A tag name passed as the script's first argument wins over flashIndex.
int32_t VEH_GetFireTagBone(GameEntity* ent, int32_t flashIndex) {
  Vehicle* veh = ent ? ent->vehicle : nullptr;
  if (!veh) return -1;
  if (Scr_GetNumParam() > 0 && Scr_GetType(0) == VAR_STRING) {
    const char* tag = Scr_GetString(0);
    const int32_t bone = VEH_GetBoneIndex(ent, tag);
    if (bone < 0) Scr_Error(va("the vehicle has no tag %s", tag));
    return bone;
  }
  // Indices outside 0 to 4 become -1 and so end in the same script error as a missing flash tag.
  const int32_t bone =
      flashIndex >= 0 && flashIndex < 5 ? veh->flashTagBones[flashIndex] : -1;
  if (bone < 0) Scr_Error("the vehicle has no flash tag to fire from");
  return bone;
}
