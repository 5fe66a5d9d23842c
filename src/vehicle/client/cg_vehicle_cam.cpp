// The vehicle cameras: the orbit camera with free look, follow factors,
// smoothing, speed terms and a speed-driven shake, and the chase camera that
// trails the body and swings out with its turning; the two settings rows
// come from the definition or from the "vehCam_" dvars.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_noise.h"
#include "core/math/math_quat.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "script/scr_stringlist.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_record.h"

namespace {

// One mile per hour is 63360 inches in 3600 seconds, so 17.6 inches per second; 60 mph is 1056
// units per second.
constexpr float MPH_TO_UPS = 17.6f;
constexpr float UPS_TO_MPH = 0.056818184f;
constexpr float DEAD_ZONE = 0.27f;
// The stick scaling in VehicleCam_FreeLookStep divides by a literal 0.72, which is this value
// minus DEAD_ZONE. Changing either zone means changing that number as well.
constexpr float FULL_ZONE = 0.99f;
constexpr float STANDING_VIEW_HEIGHT = 60.0f;

// The position in this list is the stored mode number that VehicleCam_Calc tests: 0 for World, 1
// for Vehicle, 2 for View. The null ends the list.
const char* const Z_MODES[] = {"World", "Vehicle", "View", nullptr};

// In the paired entries index 0 belongs to the first-person row and index 1 to the third-person
// row. The pointers are null until VehicleCam_RegisterDvars runs, which is why the readers carry
// fallbacks.
struct CamDvars {
  const dvar* freeLook;
  const dvar* angles[2];
  const dvar* offset[2];
  const dvar* radius[2];
  const dvar* speedInfluence[2];
  const dvar* pitchTurnRate[2];
  const dvar* pitchClamp[2];
  const dvar* yawTurnRate[2];
  const dvar* yawClamp[2];
  const dvar* zOffsetMode[2];
  const dvar* chaseOffset;
  const dvar* chaseAngleOffset;
  const dvar* chaseDist;
  const dvar* chaseVertical;
  const dvar* chaseLateral;
  const dvar* chaseMinRoll;
  const dvar* chasePitchRate;
  const dvar* chaseYawRate;
  const dvar* chaseMinRollTime;
};
CamDvars g_cd{};

// A single copy serves the whole module, whichever local client is passed in. The rows are
// reloaded on each VehicleCam_Calc, whereas state and chase carry smoothed values from one frame
// to the next and must survive between calls.
struct CamModule {
  VehicleCamSettings rows[2];
  VehicleCamState state;
  VehicleChaseState chase;
  VehicleCamInput input;
  bool usedLastFrame;
};
CamModule g_cam{};

float fv(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
float norm180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void rowFromDef(const VehicleDef* def, size_t at, VehicleCamSettings* row, bool second) {
  for (int32_t i = 0; i < 3; ++i) row->angles[i] = VEH_ClDefRead<float>(def, at + 4 * size_t(i));
  for (int32_t i = 0; i < 3; ++i) row->offset[i] = VEH_ClDefRead<float>(def, at + 12 + 4 * size_t(i));
  row->radius = VEH_ClDefRead<float>(def, at + 24);
  row->speedInfluence = VEH_ClDefRead<float>(def, at + 28);
  row->pitchTurnRate = VEH_ClDefRead<float>(def, at + 32);
  row->pitchClamp = VEH_ClDefRead<float>(def, at + 36);
  row->yawTurnRate = VEH_ClDefRead<float>(def, at + 40);
  // The first row runs from 1272 to 1324, where the second begins. The second does not repeat its
  // tail: counting as the first row does would put the yaw clamp at 1368, but it is read from 1372
  // and the mode from 1376.
  if (second) {
    row->yawClamp = VEH_ClDefRead<float>(def, 1372);
    row->zOffsetMode = VEH_ClDefRead<uint32_t>(def, 1376);
  } else {
    row->yawClamp = VEH_ClDefRead<float>(def, at + 44);
    row->zOffsetMode = VEH_ClDefRead<uint32_t>(def, at + 48);
  }
}

// The fallbacks match the first-person defaults and apply to either row while its dvars are
// unregistered.
void rowFromDvars(int32_t r, VehicleCamSettings* row) {
  for (int32_t i = 0; i < 3; ++i) {
    row->angles[i] = g_cd.angles[r] ? g_cd.angles[r]->current.vector[i] : 0.0f;
    row->offset[i] = g_cd.offset[r] ? g_cd.offset[r]->current.vector[i] : 0.0f;
  }
  row->radius = fv(g_cd.radius[r], 0.0f);
  row->speedInfluence = fv(g_cd.speedInfluence[r], 0.0f);
  row->pitchTurnRate = fv(g_cd.pitchTurnRate[r], 90.0f);
  row->pitchClamp = fv(g_cd.pitchClamp[r], 15.0f);
  row->yawTurnRate = fv(g_cd.yawTurnRate[r], 260.0f);
  row->yawClamp = fv(g_cd.yawClamp[r], 45.0f);
  row->zOffsetMode = g_cd.zOffsetMode[r] ? uint32_t(g_cd.zOffsetMode[r]->current.integer) : 1u;
}

const ClientEntity* playerVehicle(int32_t localClientNum, const PlayerState** psOut) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return nullptr;
  const PlayerState* ps = &cgs->predictedPlayerState;
  // Written before the vehicle checks, so the caller can receive a player state together with a
  // null entity.
  if (psOut) *psOut = ps;
  if (!(ps->eFlags & VEH_PLAYER_IN_VEHICLE_FLAG)) return nullptr;
  const ClientEntity* cent = CG_GetEntity(ps->linkedEntityNum);
  return CG_IsVehicleEntity(cent) ? cent : nullptr;
}

const VehicleDef* defOf(const ClientEntity* cent) { return Vehicle_GetClientDef(Vehicle_GetClientState(cent)); }

// A tag's world position and axis on the entity's model.
bool tagFrame(const ClientEntity* cent, const char* name, float* origin, Axis axis) {
  DObj* obj = CG_VehicleGetDObj(cent);
  const ScrString tag = ScrString_IsInitialized() ? ScrString_Find(name) : 0;
  // On each failure path origin and axis stay unwritten, so callers must fill them from the entity
  // instead.
  if (!obj || !tag) return false;
  uint8_t bone = VEH_BONE_UNKNOWN;
  DObjAnimMat mat{};
  if (!DObjGetBoneIndex(obj, tag, &bone) || !DObjCalcBoneMatrix(obj, bone, &mat)) return false;
  CgModelPose pose;
  CG_ModelPoseFromAngles(cent->lerpOrigin, cent->lerpAngles, &pose);
  CG_PlaceBoneMatrix(&pose, &mat, axis, origin);
  return true;
}

// First person tries tag_camera, then tag_player, then the entity itself; third person skips
// tag_camera. The standing height is added along the base's own up axis, and only in first person
// without tag_camera, which already marks the eye position.
void getBase(const ClientEntity* cent, const VehicleClientState* st, float* origin, float* angles) {
  Axis axis;
  const bool thirdPerson = st && (st->stateFlags & VEH_CL_FLAG_THIRD_PERSON);
  bool found = false;
  bool camera = false;
  if (!thirdPerson) camera = found = tagFrame(cent, "tag_camera", origin, axis);
  if (!found) found = tagFrame(cent, "tag_player", origin, axis);
  if (found) {
    AxisToAngles(axis, angles);
  } else {
    std::memcpy(origin, cent->lerpOrigin, sizeof(float) * 3);
    std::memcpy(angles, cent->lerpAngles, sizeof(float) * 3);
    AnglesToAxis(angles, axis);
  }
  if (!thirdPerson && !camera)
    for (int32_t i = 0; i < 3; ++i) origin[i] += axis[2][i] * STANDING_VIEW_HEIGHT;
}

float speedOf(const ClientEntity* cent, const VehicleClientState* st) {
  const float value = VEH_ReadEntityNet(cent->nextState).speedValue;
  // Zero counts as no networked speed and falls back to the local forward velocity. The networked
  // value keeps its sign, the fallback does not.
  return value != 0.0f ? value : std::fabs(st ? st->localVelocity[0] : 0.0f);
}

float approach(float target, float current, float rate, float dt) { return ApproachValue(target, current, rate, dt); }

}  // namespace

void VehicleCam_RegisterDvars() {
  g_cd.freeLook = Dvar_RegisterBool("vehCam_freeLook", false, 4);
  // In each of these arrays entry 0 is the first-person default and entry 1 the third-person one,
  // matching the rows of NAMES.
  const float angles[2][3] = {{0, 0, 0}, {4, 0, 0}};
  const float offsets[2][3] = {{0, 0, 0}, {0, 0, 78}};
  const float radius[2] = {0, 160};
  const float influence[2] = {0, 0.05f};
  const float pitchRate[2] = {90, 90};
  const float pitchClamp[2] = {15, 12};
  const float yawRate[2] = {260, 160};
  const float yawClamp[2] = {45, 90};
  const int32_t zMode[2] = {1, 2};
  // The registry keeps the name pointers: the names are literals.
  struct RowNames {
    const char *angles, *offset, *radius, *speedInfluence, *pitchTurnRate, *pitchClamp, *yawTurnRate, *yawClamp,
        *zOffsetMode;
  };
  static constexpr RowNames NAMES[2] = {
      {"vehCam_angles", "vehCam_offset", "vehCam_radius", "vehCam_speedInfluence", "vehCam_pitchTurnRate",
       "vehCam_pitchClamp", "vehCam_yawTurnRate", "vehCam_yawClamp", "vehCam_zOffsetMode"},
      {"vehCam_angles3P", "vehCam_offset3P", "vehCam_radius3P", "vehCam_speedInfluence3P", "vehCam_pitchTurnRate3P",
       "vehCam_pitchClamp3P", "vehCam_yawTurnRate3P", "vehCam_yawClamp3P", "vehCam_zOffsetMode3P"}};
  for (int32_t r = 0; r < 2; ++r) {
    const RowNames& n = NAMES[r];
    g_cd.angles[r] = Dvar_RegisterVec3(n.angles, angles[r][0], angles[r][1], angles[r][2], -180.0f, 180.0f, 68);
    g_cd.offset[r] = Dvar_RegisterVec3(n.offset, offsets[r][0], offsets[r][1], offsets[r][2], -1000.0f, 1000.0f, 68);
    g_cd.radius[r] = Dvar_RegisterFloat(n.radius, radius[r], 0.0f, 1000.0f, 68);
    g_cd.speedInfluence[r] = Dvar_RegisterFloat(n.speedInfluence, influence[r], 0.0f, 0.5f, 68);
    g_cd.pitchTurnRate[r] = Dvar_RegisterFloat(n.pitchTurnRate, pitchRate[r], 0.0f, 360.0f, 68);
    g_cd.pitchClamp[r] = Dvar_RegisterFloat(n.pitchClamp, pitchClamp[r], 0.0f, 180.0f, 68);
    g_cd.yawTurnRate[r] = Dvar_RegisterFloat(n.yawTurnRate, yawRate[r], 0.0f, 360.0f, 68);
    g_cd.yawClamp[r] = Dvar_RegisterFloat(n.yawClamp, yawClamp[r], 0.0f, 180.0f, 68);
    g_cd.zOffsetMode[r] = Dvar_RegisterEnum(n.zOffsetMode, Z_MODES, zMode[r], 68);
  }
  g_cd.chaseOffset = Dvar_RegisterVec3("vehCam_chaseOffset", 0, 0, 100, -10000.0f, 10000.0f, 68);
  g_cd.chaseAngleOffset = Dvar_RegisterVec3("vehCam_chaseAngleOffset", -5, 0, 0, -10000.0f, 10000.0f, 68);
  g_cd.chaseDist = Dvar_RegisterFloat("vehCam_chaseDist", 800.0f, 0.0f, 10000.0f, 68);
  g_cd.chaseVertical = Dvar_RegisterFloat("vehCam_chaseVerticalInfluence", 2.0f, -10000.0f, 10000.0f, 68);
  g_cd.chaseLateral = Dvar_RegisterFloat("vehCam_chaseLateralInfluence", 0.25f, -10000.0f, 10000.0f, 68);
  g_cd.chaseMinRoll = Dvar_RegisterFloat("vehCam_chaseMinRollForLateralMovement", 5.0f, 0.0f, 100.0f, 68);
  g_cd.chasePitchRate = Dvar_RegisterFloat("vehCam_chasePitchLerpRateModifier", 2.0f, 0.01f, 100.0f, 68);
  g_cd.chaseYawRate = Dvar_RegisterFloat("vehCam_chaseYawLerpRateModifier", 0.75f, 0.01f, 100.0f, 68);
  g_cd.chaseMinRollTime = Dvar_RegisterFloat("vehCam_chaseMinRollTime", 0.1f, 0.0f, 10.0f, 68);
}

// Clearing the state also clears its initialised mark, so the next VehicleCam_Calc jumps to its
// targets rather than gliding there from zero. The chase state and the stored input are left
// alone.
void VehicleCam_Reset() {
  std::memset(g_cam.rows, 0, sizeof(g_cam.rows));
  std::memset(&g_cam.state, 0, sizeof(g_cam.state));
  g_cam.usedLastFrame = false;
}

// One switch in the definition chooses the source for both rows together, so values from the two
// sources are never mixed. Since VehicleCam_Calc calls this every time, a changed dvar shows at
// once.
void VehicleCam_LoadSettings(const VehicleDef* def) {
  if (def && VEH_ClDefRead<uint32_t>(def, 1268)) {
    rowFromDef(def, 1272, &g_cam.rows[0], false);
    rowFromDef(def, 1324, &g_cam.rows[1], true);
  } else {
    rowFromDvars(0, &g_cam.rows[0]);
    rowFromDvars(1, &g_cam.rows[1]);
  }
}

// The pointer refers to live module storage, whose contents change at the next
// VehicleCam_LoadSettings.
const VehicleCamSettings* VehicleCam_GetSettings(int32_t row) { return row >= 0 && row < 2 ? &g_cam.rows[row] : nullptr; }
VehicleCamState* VehicleCam_GetState() { return &g_cam.state; }
VehicleChaseState* VehicleCam_GetChaseState() { return &g_cam.chase; }
void VehicleCam_SetInput(const VehicleCamInput& input) { g_cam.input = input; }

// The orbit state goes out as one raw block, so a change to the layout of VehicleCamState changes
// the archived data. Rows, chase state and input are not included.
void CG_VehicleArchiveCamera(MemFile* file) { file->byteFunc(file, int32_t(sizeof(g_cam.state)), &g_cam.state); }

// Wraps before clamping, so the nearer limit wins: 350 with a clamp of 15 stays at -10, and 200
// with a clamp of 45 becomes -45. The clamp must not be negative.
float VehicleCam_ClampAngle(float angle, float clamp) { return clampf(norm180(angle), -clamp, clamp); }

// More than a query: a negative answer drops the initialised mark, so the camera starts afresh
// when it is next used instead of smoothing from an old position.
bool VehicleCam_UseVehicleCamera(int32_t localClientNum) {
  const ClientEntity* cent = playerVehicle(localClientNum, nullptr);
  const VehicleDef* def = cent ? defOf(cent) : nullptr;
  bool use = false;
  if (def) {
    use = VEH_ClDefRead<uint32_t>(def, 1268) != 0 || def->type == VEH_TYPE_PLANE || def->type == VEH_TYPE_SUBMARINE;
    if (!use && def->type == VEH_TYPE_HELICOPTER) {
      const dvar* d = Dvar_FindVar("vehHelicopterControlSystem");
      // A helicopter without the definition's own camera switch qualifies only under this control
      // scheme; a missing dvar or string counts as no.
      use = d && d->current.string && std::strcmp(d->current.string, "view_lock") == 0;
    }
  }
  if (!use) g_cam.state.initialised = 0;
  return use;
}

// Advances the look angles and returns whether the player is steering the view. The gamepad adds
// rate times dt, while the mouse sets the angles outright. Roll is zeroed either way.
bool VehicleCam_FreeLookStep(const VehicleDef* def, const VehicleCamSettings& row, float speed, float dt,
                             const float* viewAngles, bool blockInput) {
  VehicleCamState& s = g_cam.state;
  // The first step starts from the current view, so taking over the camera does not throw away
  // where the player was looking.
  if (!s.initialised)
    for (int32_t i = 0; i < 3; ++i) s.freeLook[i] = norm180(viewAngles[i]);
  bool input = false;
  if (g_cam.input.gamepad) {
    if (!blockInput) {
      float x = g_cam.input.axis4 * (g_cam.input.invertLook ? 1.0f : -1.0f);
      float y = -g_cam.input.axis3;
      const float m = std::sqrt(x * x + y * y);
      // The deflection past the dead zone, as a share of the stick's travel
      // up to the full zone, sets the rate; the direction stays.
      const float k = m < DEAD_ZONE ? 0.0f : (m > FULL_ZONE ? 1.0f : (m - DEAD_ZONE) / 0.72f);
      // Rescales the stick vector to length k while keeping its direction. At m = 0.63, k is 0.5
      // and the scale 0.794, so a yaw rate of 260 turns at 130 degrees per second for a purely
      // sideways push. The test avoids dividing by zero for a centred stick.
      const float scale = m > 0.0f ? k / m : 0.0f;
      x *= scale;
      y *= scale;
      s.freeLook[1] += y * row.yawTurnRate * dt;
      s.freeLook[0] += x * row.pitchTurnRate * dt;
      input = x != 0.0f || y != 0.0f;
    }
    s.freeLook[2] = 0.0f;
  } else {
    s.freeLook[2] = 0.0f;
    if (!blockInput) {
      if (g_cam.rows[0].pitchTurnRate != 0.0f) s.freeLook[0] = norm180(g_cam.input.mouseDelta[0]);
      if (g_cam.rows[0].yawTurnRate != 0.0f) s.freeLook[1] = norm180(g_cam.input.mouseDelta[1]);
    }
    // Mouse look has no dead zone, so input is judged by whether the new angles differ from the
    // present view by at least 0.001 degrees.
    input = std::fabs(viewAngles[0] - s.freeLook[0]) >= 0.001f || std::fabs(viewAngles[1] - s.freeLook[1]) >= 0.001f;
  }
  // With the free look dvar on, neither the clamps nor the recentring apply.
  if (!(g_cd.freeLook && g_cd.freeLook->current.enabled)) {
    s.freeLook[0] = VehicleCam_ClampAngle(s.freeLook[0], row.pitchClamp);
    s.freeLook[1] = VehicleCam_ClampAngle(s.freeLook[1], row.yawClamp);
    if (!input) {
      const float centreSpeed = VEH_ClDefRead<float>(def, 1200);
      // Recentring grows with speed and stops at standstill: with a centre speed of 400, moving at
      // 100 uses a quarter of the rate. A centre speed of zero or less turns it off.
      const float k = centreSpeed > 0.0f ? clampf(speed / centreSpeed, 0.0f, 1.0f) : 0.0f;
      const float rate = k * VEH_ClDefRead<float>(def, 1204);
      s.freeLook[0] = approach(0.0f, s.freeLook[0], rate, dt);
      s.freeLook[1] = approach(0.0f, s.freeLook[1], rate, dt);
    }
  }
  return input;
}

// Gives 0 at or below the low speed and 1 at or above the high one, both in mph. With limits 20
// and 60, 704 units per second is 40 mph and gives 0.5. Limits that are practically equal return
// 1, which avoids a division by zero.
float VehicleCam_ShakeFactor(const VehicleDef* def, float speed) {
  const float low = VEH_ClDefRead<float>(def, 1220);
  const float high = VEH_ClDefRead<float>(def, 1224);
  if (std::fabs(high - low) <= 1.1920929e-7f) return 1.0f;
  return clampf((speed * UPS_TO_MPH - low) / (high - low), 0.0f, 1.0f);
}

// Adds the offset that the latest VehicleCam_Calc stored, so the field of view follows the same
// smoothing as the camera. The chase camera does not update it.
float VehicleCam_AddFovOffset(float fov) { return fov + g_cam.state.fovOffset; }

// Builds a target orientation from base and look angles, eases the stored state toward it, adds
// shake to copies, and places the view last. Without a definition or client state it returns with
// both outputs untouched.
void VehicleCam_Calc(int32_t localClientNum, ClientEntity* cent, float dt, float* viewOrigin, float* viewAngles) {
  VehicleClientState* st = Vehicle_GetClientState(cent);
  const VehicleDef* def = defOf(cent);
  if (!def || !st) return;
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  VehicleCamState& s = g_cam.state;
  float baseOrigin[3], baseAngles[3];
  getBase(cent, st, baseOrigin, baseAngles);
  // Mode.
  VehicleCam_LoadSettings(def);
  const uint32_t row = (st->stateFlags & VEH_CL_FLAG_THIRD_PERSON) ? 1u : 0u;
  if (row != s.row) {
    s.row = row;
    s.freeLook[0] = s.freeLook[2] = 0.0f;
    // A change between first and third person then snaps to the new row, and an enabled free look
    // is seeded again from the view.
    s.initialised = 0;
  }
  const VehicleCamSettings& set = g_cam.rows[row];
  const float speed = speedOf(cent, st);
  if (VEH_ClDefRead<uint32_t>(def, 1152)) {
    // Blocking stops new look input only; clamping and recentring still run.
    const bool block = cgs && (cgs->predictedPlayerState.eFlags & 0x800);
    VehicleCam_FreeLookStep(def, set, speed, dt, viewAngles, block);
  } else {
    std::memset(s.freeLook, 0, sizeof(s.freeLook));
  }
  // Orientation.
  float base[3];
  // Wrapping must come before the follow factors below. With a factor of 0.5, 350 becomes -10 and
  // then -5; unwrapped it would become 175. The factors are skipped on the first frame, which uses
  // the full base angles.
  for (int32_t i = 0; i < 3; ++i) base[i] = norm180(baseAngles[i]);
  if (s.initialised) {
    base[0] *= VEH_ClDefRead<float>(def, 1176);
    base[1] *= VEH_ClDefRead<float>(def, 1180);
    base[2] *= VEH_ClDefRead<float>(def, 1184);
  }
  float off[3];
  for (int32_t i = 0; i < 3; ++i) off[i] = norm180(set.angles[i]) + norm180(s.freeLook[i]);
  Axis baseAxis, offAxis, camAxis;
  AnglesToAxis(base, baseAxis);
  AnglesToAxis(off, offAxis);
  // The offset is applied inside the base's frame, so looking up or aside stays relative to the
  // vehicle when it pitches or rolls. Adding the angles directly would not do that.
  MatrixMultiply(offAxis, baseAxis, camAxis);
  float target[3];
  AxisToAngles(camAxis, target);
  // Speed terms.
  const float full = VEH_ClDefRead<float>(def, 1196);
  float fovTarget = VEH_ClDefRead<float>(def, 1188);
  float extraTarget = VEH_ClDefRead<float>(def, 1192);
  // The full-effect speed is in mph: at 50 it is 880 units per second, so 440 gives half the
  // offsets. A value of zero or less applies them whole at any speed.
  if (full > 0.0f) {
    const float f = clampf(speed / (full * MPH_TO_UPS), 0.0f, 1.0f);
    fovTarget *= f;
    extraTarget *= f;
  }
  // At 800 units per second, an influence of 0.05 and a radius of 160 pull the camera back to 200.
  const float radiusTarget = speed * set.speedInfluence + set.radius;
  const float smoothing = VEH_ClDefRead<float>(def, 1164);
  if (smoothing > 0.0f && s.initialised) {
    for (int32_t i = 0; i < 3; ++i) {
      // Angles need the angle version so that they ease across the 180 wrap; offsets and distances
      // are plain values.
      s.angles[i] = ApproachAngle(target[i], s.angles[i], smoothing, dt);
      s.offset[i] = approach(set.offset[i], s.offset[i], smoothing, dt);
    }
    s.radius = approach(radiusTarget, s.radius, smoothing, dt);
    s.fovOffset = approach(fovTarget, s.fovOffset, smoothing, dt);
    s.extraDistance = approach(extraTarget, s.extraDistance, smoothing, dt);
  } else {
    std::memcpy(s.angles, target, sizeof(target));
    std::memcpy(s.offset, set.offset, sizeof(s.offset));
    s.radius = radiusTarget;
    s.fovOffset = fovTarget;
    s.extraDistance = extraTarget;
    s.shakePhase = 0.0f;
    s.initialised = 1;
  }
  // Shake.
  float angles[3] = {s.angles[0], s.angles[1], s.angles[2]};
  // Shake is added to these copies. Written into the state, it would be carried into the next
  // frame's smoothing.
  float offset[3] = {s.offset[0], s.offset[1], s.offset[2]};
  const float lowPhase = VEH_ClDefRead<float>(def, 1228);
  const float highPhase = VEH_ClDefRead<float>(def, 1232);
  if (lowPhase != 0.0f || highPhase != 0.0f) {
    const float f = VehicleCam_ShakeFactor(def, speed);
    // Only the accumulated phase is stored, so a change of speed alters how fast the noise runs
    // without making it jump. Rates of 1 and 5 at f = 0.25 advance it by 2 per second.
    s.shakePhase += (f * highPhase + (1.0f - f) * lowPhase) * dt;
    const float scale = VEH_ClDefRead<float>(def, 1260);
    float noise[3];
    for (int32_t i = 0; i < 3; ++i) {
      const float a = VEH_ClDefRead<float>(def, 1236 + 4 * size_t(i));
      // The second coordinate, in steps of 42, gives each of the three angles and three offsets
      // its own noise track. Angle strength runs from a * scale at low speed to a at high speed: a
      // = 2, scale = 0.25 and f = 0.5 give 1.25. Offset strength does not vary with speed.
      noise[i] = FractalNoise2D(s.shakePhase, float(i) * 42.0f, 3, 2.0f, 0.75f) * (a * scale * (1.0f - f) + a * f);
      const float o = VEH_ClDefRead<float>(def, 1248 + 4 * size_t(i));
      offset[i] += FractalNoise2D(s.shakePhase, float(3 + i) * 42.0f, 3, 2.0f, 0.75f) * o;
    }
    Axis shakeAxis, angleAxis, out;
    AnglesToAxis(noise, shakeAxis);
    AnglesToAxis(angles, angleAxis);
    // Shake goes on the inside of the product, so it turns about the camera's own axes.
    MatrixMultiply(shakeAxis, angleAxis, out);
    AxisToAngles(out, angles);
  }
  // Position.
  Axis cam;
  AnglesToAxis(angles, cam);
  // The forward and side offsets follow the base's axes, not the look direction, so looking around
  // leaves the pivot in place. The speed-driven extra distance moves it along the base's forward
  // axis.
  for (int32_t i = 0; i < 3; ++i)
    viewOrigin[i] = baseOrigin[i] + baseAxis[0][i] * (offset[0] + s.extraDistance) + baseAxis[1][i] * offset[1];
  if (set.zOffsetMode == 0)
    viewOrigin[2] += offset[2];
  else
    for (int32_t i = 0; i < 3; ++i) viewOrigin[i] += (set.zOffsetMode == 1 ? baseAxis[2][i] : cam[2][i]) * offset[2];
  // Backing off along the shaken view direction comes last, which keeps the pivot straight ahead
  // of the camera at the orbit radius.
  for (int32_t i = 0; i < 3; ++i) viewOrigin[i] -= cam[0][i] * s.radius;
  std::memcpy(viewAngles, angles, sizeof(angles));
}

// Trails the body at a fixed distance and adds sideways and vertical swing, each kept in the chase
// state and blended anew per call. Without tag_body the entity's own origin and angles stand in.
void VehicleCam_CalcChase(int32_t localClientNum, ClientEntity* cent, float dt, float* viewOrigin, float* viewAngles) {
  VehicleClientState* st = Vehicle_GetClientState(cent);
  if (!st) return;
  VehicleChaseState& c = g_cam.chase;
  float base[3], angles[3];
  Axis tagAxis;
  if (tagFrame(cent, "tag_body", base, tagAxis)) {
    AxisToAngles(tagAxis, angles);
  } else {
    std::memcpy(base, cent->lerpOrigin, sizeof(base));
    std::memcpy(angles, cent->lerpAngles, sizeof(angles));
  }
  const bool upsideDown = std::fabs(norm180(angles[2])) > 90.0f;
  // Roll is snapped to 0 or 180, so the camera does not bank with the body. When it flips to 180
  // the side axis reverses too, which is why the swing below changes sign.
  const float chaseAngles[3] = {angles[0], angles[1], upsideDown ? 180.0f : 0.0f};
  Axis axis;
  AnglesToAxis(chaseAngles, axis);
  const float* off = g_cd.chaseOffset ? g_cd.chaseOffset->current.vector : nullptr;
  float anchor[3];
  for (int32_t i = 0; i < 3; ++i)
    anchor[i] = base[i] + (off ? off[0] * axis[0][i] + off[1] * axis[1][i] + off[2] * axis[2][i] : 0.0f);
  c.distance = fv(g_cd.chaseDist, 800.0f);
  // The cap keeps at least a tenth of the old value however long the frame was: dt = 0.5 at rate 2
  // would otherwise replace it completely.
  float r = std::min(dt * fv(g_cd.chasePitchRate, 2.0f), 0.9f);
  c.vertical = (1.0f - r) * c.vertical + fv(g_cd.chaseVertical, 2.0f) * st->angularVelocity[0] * r;
  const float w = st->angularVelocity[1];
  const int32_t now = CG_GetClientGameState(localClientNum) ? CG_GetClientGameState(localClientNum)->time : 0;
  r = std::min(dt * fv(g_cd.chaseYawRate, 0.75f), 0.9f);
  if (std::fabs(w) > fv(g_cd.chaseMinRoll, 5.0f)) {
    // Reads the stamp left by the loop at the end of an earlier call. Until the turn has kept its
    // direction for the set time, 100 ms by default, the sideways offset is held, neither growing
    // nor fading.
    if (float(now - c.lastSignChange[1]) >= fv(g_cd.chaseMinRollTime, 0.1f) * 1000.0f) {
      const float sign = w > 0.0f ? 1.0f : -1.0f;
      // Only the direction of the turn counts, not its strength. With a distance of 800 and an
      // influence of 0.25, the offset closes in on 200 units to one side.
      const float swing = c.distance * fv(g_cd.chaseLateral, 0.25f) * sign * r;
      c.lateral = (1.0f - r) * c.lateral + (upsideDown ? swing : -swing);
    }
  } else {
    c.lateral = (1.0f - r) * c.lateral;
  }
  for (int32_t i = 0; i < 3; ++i)
    viewOrigin[i] = anchor[i] - c.distance * axis[0][i] - c.lateral * axis[1][i] - c.vertical * axis[2][i];
  const float* ao = g_cd.chaseAngleOffset ? g_cd.chaseAngleOffset->current.vector : nullptr;
  viewAngles[0] = angles[0] + (ao ? ao[0] : 0.0f);
  viewAngles[1] = angles[1] + (ao ? ao[1] : 0.0f);
  viewAngles[2] = 0.0f;
  // Must stay after the sideways step, which needs the earlier stamps. Zero counts as a direction
  // of its own, so stopping a turn also restarts the timer.
  for (int32_t i = 0; i < 3; ++i) {
    const float sign = st->angularVelocity[i] > 0.0f ? 1.0f : (st->angularVelocity[i] < 0.0f ? -1.0f : 0.0f);
    if (sign != c.lastSign[i]) {
      c.lastSign[i] = sign;
      c.lastSignChange[i] = now;
    }
  }
}

// Per-frame entry point; the input should be set beforehand. False means the vehicle camera does
// not apply and the caller's view was not written.
bool VehicleCam_CalcForClient(int32_t localClientNum, float* viewOrigin, float* viewAngles) {
  if (!VehicleCam_UseVehicleCamera(localClientNum)) return false;
  const PlayerState* ps = nullptr;
  ClientEntity* cent = const_cast<ClientEntity*>(playerVehicle(localClientNum, &ps));
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cent || !cgs) return false;
  const float dt = float(cgs->frameTime) * 0.001f;
  // The networked flag picks the camera each frame. Times passed on are in seconds, so a 16 ms
  // frame gives 0.016.
  if (VEH_ReadEntityNet(cent->nextState).eFlags2 & VEH_CL_FLAG_CHASE)
    VehicleCam_CalcChase(localClientNum, cent, dt, viewOrigin, viewAngles);
  else
    VehicleCam_Calc(localClientNum, cent, dt, viewOrigin, viewAngles);
  return true;
}
