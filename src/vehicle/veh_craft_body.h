// What the pushed craft read of their body each physics step, and the small
// vector and definition helpers their forces share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"
#include "core/math/graph_file.h"
#include "core/math/math_types.h"
#include "core/math/math_vector.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"

namespace veh_craft {

// One step is 1/128, so an input of 64 reads as 0.5, 127 as about 0.99 and -128 as exactly -1; the
// clamp in axisOf holds anything wider to that range.
constexpr float AXIS_SCALE = 0.0078125f;

inline float axisOf(int32_t byte) { return std::clamp(static_cast<float>(byte) * AXIS_SCALE, -1.0f, 1.0f); }
inline float len3(const float* v) { return std::sqrt(Vec3Dot(v, v)); }
// The result lies in [-180, 180): 190 becomes -170, and 180 itself becomes -180 because the floor
// rounds the half up.
inline float wrap180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }
// A local point (x, y, z) through the body axes with the centre of mass as
// origin.
inline void throughBody(const Axis a, const float* centre, const float* p, float* out) {
  // The rows of a are the body's forward, left and up in world space, so each local coordinate
  // scales its own row.
  for (int i = 0; i < 3; ++i) out[i] = centre[i] + a[0][i] * p[0] + a[1][i] * p[1] + a[2][i] * p[2];
}
inline void turnByBody(const Axis a, const float* d, float* out) {
  // The same turn without the centre added, for directions and other vectors that have no
  // position.
  for (int i = 0; i < 3; ++i) out[i] = a[0][i] * d[0] + a[1][i] * d[1] + a[2][i] * d[2];
}
// A vehicle without a definition reads 0 for every field, so gains and damping built on it drop
// out.
inline float defFloat(const Vehicle* veh, size_t offset) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? VEH_DefRead<float>(def, offset) : 0.0f;
}
inline float presetFriction(const Vehicle* veh) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def && def->phys.physPreset ? def->phys.physPreset->friction : 0.0f;
}

// The body as one physics step sees it.
struct BodyState {
  float origin[3];
  float angles[3];
  float velocity[3];
  float mass;
  float centre[3];
  float localVelocity[3];
  float omega[3];  // angular velocity along forward, left, up
  float gravityDir[3];
  float gravity;  // |gravity|
  Axis axis;
};
// The vehicle must have a physics vehicle, since its body is read without a null test. The axis is
// fetched before omega, which is projected onto it.
inline void readBody(const Vehicle* veh, BodyState* b) {
  PhysVehicle* pv = veh->physVehicle;
  PhysVeh_GetState(pv, b->origin, b->angles, b->velocity, false);
  Phys_ObjGetAxis(PHYS_ID_SERVER, pv->body, b->axis);
  b->mass = PhysVeh_GetMass(pv);
  PhysVeh_GetCenterOfMass(pv, b->centre);
  PhysVeh_GetLocalVelocity(pv, b->localVelocity);
  float w[3];
  Phys_ObjGetAngularVelocity(PHYS_ID_SERVER, pv->body, w);
  for (int i = 0; i < 3; ++i) b->omega[i] = Vec3Dot(b->axis[i], w);
  // Without a physics world g stays zero, which gives zero gravity and a zero direction below
  // instead of a division by zero.
  float g[3] = {0.0f, 0.0f, 0.0f};
  if (Phys_WorldExists(PHYS_ID_SERVER)) Phys_GetGravity(PHYS_ID_SERVER, g);
  b->gravity = len3(g);
  for (int i = 0; i < 3; ++i) b->gravityDir[i] = b->gravity > 0.0f ? g[i] / b->gravity : 0.0f;
}
inline void impulseAt(const Vehicle* veh, const float* point, const float* impulse) {
  Phys_ObjAddImpulse(PHYS_ID_SERVER, veh->physVehicle->body, point, impulse);
}
inline void angularImpulse(const Vehicle* veh, const float* impulse) {
  Phys_ObjAddAngularImpulse(PHYS_ID_SERVER, veh->physVehicle->body, impulse);
}
// The damping impulse about the body's own axes.
inline void dampingImpulse(const Vehicle* veh, const BodyState& b, float dt, float* out) {
  const float roll = defFloat(veh, CRAFT_DEF_DAMP_ROLL);
  const float pitch = defFloat(veh, CRAFT_DEF_DAMP_PITCH);
  const float yaw = defFloat(veh, CRAFT_DEF_DAMP_YAW);
  // Each body rate is scaled by its own coefficient and turned back into world axes; the minus
  // sign opposes the spin. A rate of 2 about forward with a roll coefficient of 3 and dt 0.05
  // gives 0.3 against the forward axis.
  for (int i = 0; i < 3; ++i)
    out[i] = -dt * (b.axis[0][i] * b.omega[0] * roll + b.axis[1][i] * b.omega[1] * pitch +
                    b.axis[2][i] * b.omega[2] * yaw);
}
// A zero vector stays zero. The length is taken first, so v and out may be the same array.
inline void unit(const float* v, float* out) {
  const float l = len3(v);
  for (int i = 0; i < 3; ++i) out[i] = l > 0.0f ? v[i] / l : 0.0f;
}
inline GameClient* driverClient(const Vehicle* veh) {
  GameEntity* driver = VEH_GetOccupant(veh->ent);
  return driver ? driver->client : nullptr;
}
// The view of a driver who steers: blended, pitch held.
inline void holdDriverView(GameClient* client, bool drivingFlag) {
  // The flag is only ever set here, never cleared on false; freeDriverView is what clears it.
  if (drivingFlag) client->ps.eFlags |= VEH_CLIENT_DRIVING_FLAG;
  client->viewClamp.blend = 1.0f;
  // Entries 0 and 2 are the pitch pair, as the limits in freeDriverView show, so zeroing them
  // leaves the yaw range alone.
  client->viewClamp.limits[0] = 0.0f;
  client->viewClamp.limits[2] = 0.0f;
  client->viewClamp.goalLimits[0] = 0.0f;
  client->viewClamp.goalLimits[2] = 0.0f;
}
// The view of a driver the AI drives for: his own, unclamped.
inline void freeDriverView(const Vehicle* veh) {
  GameClient* client = driverClient(veh);
  if (!client) return;
  client->ps.eFlags &= ~VEH_CLIENT_DRIVING_FLAG;
  client->viewClamp.blend = 0.0f;
  const float limits[4] = {-90.0f, -180.0f, 90.0f, 180.0f};
  std::memcpy(client->viewClamp.limits, limits, sizeof(limits));
  std::memcpy(client->viewClamp.goalLimits, limits, sizeof(limits));
}
// The AI's throttle and steer of the hover craft and the jetbike.
inline void aiHoverInput(const Vehicle* veh, const PhysVehDriveInput* in, float* forward, float* steer) {
  float vl[3];
  PhysVeh_GetLocalVelocity(veh->physVehicle, vl);
  const float top = defFloat(veh, CRAFT_DEF_TOP_SPEED);
  const float target = in->targetSpeed;
  // A throttle given outright is passed on as it is; the speed control runs only when it is
  // exactly zero.
  if (in->throttle != 0.0f) {
    *forward = in->throttle;
  } else {
    // The squared speed ratio is the throttle that remains once the target is reached, and the
    // gain term corrects the error. With top 400, target 200, speed 150 and gain 0.01 that is 0.25
    // + 0.5 = 0.75.
    const float ratio = top != 0.0f ? target * target / (top * top) : 0.0f;
    *forward = std::clamp(ratio + (target - vl[0]) * defFloat(veh, CRAFT_DEF_AI_THROTTLE_GAIN), -1.0f, 1.0f);
  }
  const float bias = defFloat(veh, CRAFT_DEF_AI_STEER_BIAS);
  // Steering is weakened near standstill and whole from a forward or backward speed of 1 upward.
  // With a bias of 0.25 the share at rest is 0.25 / 1.25 = 0.2. A bias of -1 would divide by zero
  // and gives 0.
  const float share = bias + 1.0f != 0.0f ? (bias + std::clamp(std::fabs(vl[0]), 0.0f, 1.0f)) / (bias + 1.0f) : 0.0f;
  *steer = std::clamp(share * defFloat(veh, CRAFT_DEF_AI_STEER_GAIN) * in->steering, -1.0f, 1.0f);
}

}  // namespace veh_craft
