// The vehicle's controlled bones before it is drawn: the five part angles
// between the two snapshot states, the tag caches, the ground contact of
// each wheel or foot and, for legged vehicles, the hip and knee angles that
// put each foot on the ground, bounded by a distance level of detail; and
// the part angles turned onto the model's skeleton passes.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "collision/cm_public.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "database/records/db_records.h"
#include "script/scr_stringlist.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_record.h"

// Refreshes one vehicle's shared bone record, then hands it out for posing.
// CG_VehicleBoneControllers blends the networked angles, looks up tags and, when the vehicle is
// near enough, traces the ground under its wheels; for legged vehicles solveLeg adds traces of its
// own and moves the stored hip and knee angles toward the pose they suggest. CG_VehicleGetControls
// traces nothing and copies the record, so it returns whatever the latest update left there. Both
// pick the record by the same masked vehicle index, and angles stay in 16-bit units between them.
float VEH_ClientLodDist();
float VEH_ClientUnLodDist();

namespace {

constexpr uint32_t GROUND_MASK = 529;
constexpr float SHORT_ANGLE = 182.04445f;
constexpr float FROM_SHORT = 360.0f / 65536.0f;

// The order is a contract: entry i fills partBones[i], and CG_VehicleGetControls reads those slots
// as body, turret, barrel and tilt.
const char* const PART_TAGS[4] = {"tag_body", "tag_turret", "tag_barrel", "tag_mobile_cover_upright"};
const char* const WHEEL_TAGS[6] = {"tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
                                   "tag_wheel_back_right", "tag_wheel_middle_left", "tag_wheel_middle_right"};
// Runs parallel to WHEEL_TAGS, so one index names a wheel tag and its leg. solveLeg treats index 2
// and up as rear, which takes in the middle pair.
const char* const LEG_SUFFIX[6] = {"fl", "fr", "kl", "kr", "ml", "mr"};

// Rounds to the nearest of 65536 units per turn and wraps on the narrowing cast: 270 degrees is
// 49152 units, stored as -16384, the same direction as -90.
int16_t toShort(float degrees) { return int16_t(int32_t(std::floor(degrees * SHORT_ANGLE + 0.5f))); }
float norm180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }

ScrString tagOf(const char* name) { return ScrString_IsInitialized() ? ScrString_Find(name) : 0; }
bool bone(const DObj* obj, const char* name, uint8_t* cache) {
  const ScrString tag = tagOf(name);
  if (!tag) {
    *cache = VEH_BONE_MISSING;
    return false;
  }
  return DObjGetBoneIndex(obj, tag, cache);
}

// The bone's base-pose position in world space.
bool basePoseWorld(const DObj* obj, uint8_t index, const float* origin, const Axis axis, float* out) {
  const XModel* model = DObjGetFirstModel(obj);
  if (!model || index >= XModelNumBones(model)) return false;
  const DObjAnimMat* pose = XModelGetBasePose(model);
  if (!pose) return false;
  const float* t = pose[index].trans;
  // The pose is the model's rest pose, not the animated one, so solveLeg measures from the same
  // leg shape on each call and its targets do not build on earlier results.
  for (int32_t i = 0; i < 3; ++i) out[i] = origin[i] + t[0] * axis[0][i] + t[1] * axis[1][i] + t[2] * axis[2][i];
  return true;
}

float dist(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
void normalize(float* v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0.0f)
    for (int32_t i = 0; i < 3; ++i) v[i] /= l;
}
float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float angleBetween(const float* a, const float* b) {
  float x[3] = {a[0], a[1], a[2]}, y[3] = {b[0], b[1], b[2]};
  normalize(x);
  normalize(y);
  float c = dot(x, y);
  // Rounding can push the dot product of two unit vectors just past 1, where acos would return
  // NaN.
  c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
  return std::acos(c) * 57.29578f;
}

// Finds where the foot meets the ground, then solves the hip-knee-ankle triangle for it. The
// caller must have filled wheelBones[leg] first. Each early return leaves the stored angles as
// they were.
void solveLeg(const DObj* obj, VehicleClientBones* b, int32_t leg, const float* origin, const Axis axis, int32_t skip,
              float dt) {
  char name[32];
  uint8_t ankle = VEH_BONE_UNKNOWN;
  std::snprintf(name, sizeof(name), "tag_ik_hip_%s", LEG_SUFFIX[leg]);
  const bool hip = bone(obj, name, &b->hipBones[leg]);
  std::snprintf(name, sizeof(name), "tag_ik_knee_%s", LEG_SUFFIX[leg]);
  const bool knee = bone(obj, name, &b->kneeBones[leg]);
  std::snprintf(name, sizeof(name), "tag_ik_ankle_%s", LEG_SUFFIX[leg]);
  const bool ank = bone(obj, name, &ankle);
  std::snprintf(name, sizeof(name), "tag_ik_footflat_%s", LEG_SUFFIX[leg]);
  const bool flat = bone(obj, name, &b->footFlatBones[leg]);
  // The four lookups run before this test, so the bones that do exist are cached even when another
  // is missing.
  if (!hip || !knee || !ank || !flat) return;
  float H[3], K[3], A[3], P[3];
  if (!basePoseWorld(obj, b->hipBones[leg], origin, axis, H) || !basePoseWorld(obj, b->kneeBones[leg], origin, axis, K) ||
      !basePoseWorld(obj, ankle, origin, axis, A) || !basePoseWorld(obj, b->wheelBones[leg], origin, axis, P))
    return;
  // Rest lengths: a is the thigh, bb the shin, d the straight line from hip to ankle, and r the
  // gap from ankle to wheel tag that sizes the trace box.
  const float a = dist(K, H), bb = dist(A, K), d = dist(A, H), r = dist(P, A);
  float F[3] = {axis[0][0], axis[0][1], axis[0][2]};
  const float* U = axis[2];
  const bool rear = leg >= 2;
  if (rear)
    for (float& f : F) f = -f;
  float down[3] = {F[0] - U[0], F[1] - U[1], F[2] - U[2]};
  normalize(down);
  float s0[3], e0[3], e1[3];
  // All three points lie d from the hip, so the two traces follow the foot's arc as two straight
  // cuts. For a level front leg with d = 50 they are 50 ahead, then 35.4 ahead and 35.4 down, then
  // 50 straight down.
  for (int32_t i = 0; i < 3; ++i) {
    s0[i] = H[i] + F[i] * d;
    e0[i] = H[i] + down[i] * d;
    e1[i] = H[i] - U[i] * d;
  }
  const bounds box{{r * 0.5f, r * 0.5f, r * 0.5f}, {r * 0.5f, r * 0.5f, r * 0.5f}};
  TraceResult tr{};
  CG_Trace(&tr, s0, e0, &box, skip, GROUND_MASK);
  ++b->traceCount;
  const float* from = s0;
  const float* to = e0;
  if (tr.fraction >= 1.0f) {
    CG_Trace(&tr, e0, e1, &box, skip, GROUND_MASK);
    ++b->traceCount;
    from = e0;
    to = e1;
    if (tr.fraction >= 1.0f) return;  // the leg keeps its angles
  }
  float G[3];
  for (int32_t i = 0; i < 3; ++i) G[i] = from[i] + (to[i] - from[i]) * tr.fraction;
  const float c = dist(G, H);
  // Law of cosines for the angle at the hip. With a = bb = 30 and c = 30 it gives 0.5, so 60
  // degrees. With c = 70 the ground is out of reach, 1.17 is clamped to 1, and the leg points
  // straight at it.
  float cosAlpha = c > 0.0f && a > 0.0f ? (c * c + a * a - bb * bb) / (2.0f * a * c) : 1.0f;
  cosAlpha = cosAlpha < -1.0f ? -1.0f : (cosAlpha > 1.0f ? 1.0f : cosAlpha);
  const float alpha = std::acos(cosAlpha) * 57.29578f;
  float hg[3] = {G[0] - H[0], G[1] - H[1], G[2] - H[2]}, local[3], ang[3];
  MatrixTransposeTransformVector(hg, axis, local);  // into the body's axes
  VecToAngles(local, ang);
  // Pitching by alpha away from the hip-to-ground line leaves room for the bent knee. Yaw is kept,
  // so the leg bends in the plane that holds the target.
  ang[0] -= alpha;
  ang[2] = 0.0f;
  float fwd[3], t[3];
  AngleVectors(ang, fwd, nullptr, nullptr);
  MatrixTransformVector(fwd, axis, t);
  float K2[3];
  for (int32_t i = 0; i < 3; ++i) K2[i] = H[i] + t[i] * a;
  const float thigh[3] = {K[0] - H[0], K[1] - H[1], K[2] - H[2]};
  float hipTarget = angleBetween(thigh, t);
  // Toward the body's down side: -U without its part along the thigh.
  float thighN[3] = {thigh[0], thigh[1], thigh[2]};
  normalize(thighN);
  float downPerp[3];
  const float k = -dot(U, thighN);
  for (int32_t i = 0; i < 3; ++i) downPerp[i] = -U[i] - thighN[i] * k;
  // angleBetween has no sign, so the side the new thigh lies on supplies it: toward the body's
  // underside is negative for a front leg, and rear legs are mirrored.
  if (dot(t, downPerp) > 0.0f) hipTarget = -hipTarget;
  if (rear) hipTarget = -hipTarget;
  const float shin[3] = {A[0] - K[0], A[1] - K[1], A[2] - K[2]};
  const float backThigh[3] = {-thigh[0], -thigh[1], -thigh[2]};
  const float newShin[3] = {G[0] - K2[0], G[1] - K2[1], G[2] - K2[2]};
  const float backT[3] = {-t[0], -t[1], -t[2]};
  // The rest angle at the knee minus the new one: 150 at rest and 120 now gives 30, and an
  // unchanged leg gives 0.
  float kneeTarget = angleBetween(shin, backThigh) - angleBetween(newShin, backT);
  if (rear) kneeTarget = -kneeTarget;
  const float hipNow = float(b->hipAngles[leg]) * FROM_SHORT;
  const float kneeNow = float(b->kneeAngles[leg]) * FROM_SHORT;
  b->hipAngles[leg] = toShort(ApproachAngle(hipTarget, hipNow, hipTarget > 0.0f ? 5.0f : 10.0f, dt));
  b->kneeAngles[leg] = toShort(ApproachAngle(kneeTarget, kneeNow, 10.0f, dt));
}

}  // namespace

// Works in stages of rising cost, and each return skips the stages below it. Part angles and part
// tags are refreshed on every call that has an object and an entity; ground contact needs a near
// vehicle plus force, legs or a re-entry.
void CG_VehicleBoneControllers(int32_t localClientNum, DObj* obj, ClientEntity* cent, bool force) {
  if (!obj || !cent) return;
  VehicleClientBones* b = Vehicle_GetClientBones(VEH_ReadEntityNet(cent->nextState).vehicleIndex & 63);
  const VehicleClientState* st = Vehicle_GetClientState(cent);
  const VehicleDef* def = cent->nextState.eType == ET_VEHICLE_CORPSE ? nullptr : Vehicle_GetClientDef(st);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const float f = cgs ? cgs->frameInterpolation : 0.0f;
  b->traceCount = 0;
  // 1. Part angles.
  const VehicleEntityNet cur = VEH_ReadEntityNet(cent->currentState);
  const VehicleEntityNet next = VEH_ReadEntityNet(cent->nextState);
  float v[5];
  // Blends along the shorter way round: from 350 to 10 at f = 0.5 the step is 20 * 0.5, giving
  // 360, which toShort stores as 0.
  for (int32_t i = 0; i < 5; ++i) v[i] = cur.angles[i] + norm180(next.angles[i] - cur.angles[i]) * f;
  const bool fifthZero = !def || VEH_ClDefRead<uint32_t>(def, 504) != 0;
  // Network slots 0, 4, 1, 3, 2 fill controller slots 0 to 4. CG_VehicleGetControls depends on
  // this order.
  b->controllerAngles[0] = toShort(v[0]);
  b->controllerAngles[1] = toShort(v[4]);
  b->controllerAngles[2] = toShort(v[1]);
  b->controllerAngles[3] = toShort(v[3]);
  b->controllerAngles[4] = fifthZero ? 0 : toShort(v[2]);
  // 2. Foot search distance, surfaces, part tags.
  b->footSearchDistance = float(next.footSearch) * 0.001f;
  if (next.eFlags2 & VEH_CL_FLAG_NO_FOOT_TRACE) b->footSearchDistance = -1.0f;
  // Surfaces restart at zero on each call, while fractions and leg angles keep their last values
  // through the returns below.
  std::memset(b->surface, 0, sizeof(b->surface));
  for (int32_t i = 0; i < 4; ++i) bone(obj, PART_TAGS[i], &b->partBones[i]);
  // 3. Only for an entity of the current snapshot.
  if (!(cent->flags & CG_ENT_IN_SNAPSHOT) && !cent->inUse) {
    std::memset(b->wheelBones, VEH_BONE_UNKNOWN, sizeof(b->wheelBones));
    return;
  }
  // 4. Level of detail.
  float d = 0.0f;
  if (cgs) {
    const float* view = cgs->refdef.origin;
    const float dd[3] = {cent->lerpOrigin[0] - view[0], cent->lerpOrigin[1] - view[1], cent->lerpOrigin[2] - view[2]};
    d = std::sqrt(dot(dd, dd));
    const CgViewState* vs = CG_GetViewState(localClientNum);
    // A ratio below 1 brings the vehicle nearer for detail purposes: 3000 units at 0.5 count as
    // 1500.
    if (vs && vs->zoomRatio > 0.0f) d *= vs->zoomRatio;
  }
  if (d > VEH_ClientLodDist()) {
    std::memset(b->wheelBones, VEH_BONE_UNKNOWN, sizeof(b->wheelBones));
    return;
  }
  // The returns above reset the wheel bones to unknown, so an unknown first wheel means the
  // vehicle was out of range or out of the snapshot. It then gets one ground pass even without
  // force.
  const bool reentry = d < VEH_ClientUnLodDist() && b->wheelBones[0] == VEH_BONE_UNKNOWN;
  const bool legs = def && VEH_ClDefRead<uint32_t>(def, 72) != 0;
  // 5. Only the caches.
  if (!force && !legs && !reentry) {
    for (int32_t w = 0; w < VEH_CLIENT_WHEELS; ++w)
      if (b->wheelBones[w] == VEH_BONE_UNKNOWN) bone(obj, WHEEL_TAGS[w], &b->wheelBones[w]);
    return;
  }
  // 6. Ground contact of each wheel or foot.
  Axis axis;
  AnglesToAxis(cent->lerpAngles, axis);
  const float dt = cgs ? float(cgs->frameTime) * 0.001f : 0.0f;
  for (int32_t w = 0; w < VEH_CLIENT_WHEELS; ++w) {
    if (!bone(obj, WHEEL_TAGS[w], &b->wheelBones[w])) continue;
    if (b->footSearchDistance == -1.0f) {
      b->fraction[w] = 0;
      b->surface[w] = 0;
      continue;
    }
    float p[3];
    if (!basePoseWorld(obj, b->wheelBones[w], cent->lerpOrigin, axis, p)) continue;
    float start[3], end[3];
    for (int32_t i = 0; i < 3; ++i) {
      // Starting above the wheel lets a wheel that is slightly sunk still meet the surface. With a
      // search distance of 20 the trace is 60 long, and ground level with the tag gives 40/60,
      // stored as 43690.
      start[i] = p[i] + axis[2][i] * 40.0f;
      end[i] = p[i] - axis[2][i] * b->footSearchDistance;
    }
    const bounds point{{0, 0, 0}, {0, 0, 0}};
    TraceResult tr{};
    CG_Trace(&tr, start, end, &point, cent->nextState.number, GROUND_MASK);
    ++b->traceCount;
    b->fraction[w] = uint16_t(tr.fraction * 65535.0f + 0.5f);
    b->surface[w] = uint8_t((tr.surfaceFlags >> 20) & 63);
    if (legs) solveLeg(obj, b, w, cent->lerpOrigin, axis, cent->nextState.number, dt);
  }
  // 7.
  b->legsUpdated = 1;
}

bool CG_VehicleGetControls(int32_t, const ClientEntity* cent, CgVehicleControl* out) {
  if (!cent || !out) return false;
  const VehicleClientBones* b = Vehicle_GetClientBones(VEH_ReadEntityNet(cent->nextState).vehicleIndex & 63);
  if (!b) return false;
  // The controller angles in their update's order: body pitch, turret yaw,
  // body roll, turret pitch, steer.
  const int16_t* c = b->controllerAngles;
  out->bodyPitch = c[0];
  out->turretYaw = c[1];
  out->bodyRoll = c[2];
  out->barrelPitch = c[3];
  out->steeringYaw = c[4];
  out->bodyBone = b->partBones[0];
  out->turretBone = b->partBones[1];
  out->barrelBone = b->partBones[2];
  out->tiltBone = b->partBones[3];  // "tag_mobile_cover_upright" keeps the body upright
  // The wheels' ground traces start 40 units above a wheel and reach the
  // search distance below it, so a fraction read over 40 + that distance is
  // where the ground stands; no foot traces (-1) is no suspension.
  out->suspensionHeight = b->footSearchDistance;
  // Bone slots are copied as they are, including the unknown and missing markers, so the reader
  // has to test them.
  for (int32_t w = 0; w < VEH_CLIENT_WHEELS; ++w) {
    out->wheelBones[w] = b->wheelBones[w];
    out->wheelCompression[w] = b->fraction[w];
    // A leg's hip swing and knee bend turn its hip, knee and flat foot.
    out->linkAnglesA[w] = b->hipAngles[w];
    out->linkAnglesB[w] = b->kneeAngles[w];
    out->linkBones[0][w] = b->hipBones[w];
    out->linkBones[1][w] = b->kneeBones[w];
    out->linkBones[2][w] = b->footFlatBones[w];
  }
  return true;
}
