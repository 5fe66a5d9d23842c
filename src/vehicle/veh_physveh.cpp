// Physics vehicles: pool, creation from the definition's physics block and
// the model's collision map, wheel and axle set-up, the step with its
// landing notifies, save and load, and the state queries.
#include "vehicle/veh_physveh.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/math/graph_file.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "game/g_client_services.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "game/g_traces.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_save.h"
#include "physics/library/qv_body.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"

namespace {

// The physics world passed to the body, entity-object and gravity calls below. A body handle or
// save number is looked up in this world, so one from another world must not be stored in a
// record.
constexpr PhysWorldId S = PHYS_ID_SERVER;
constexpr float PI = 3.14159265358979f;

struct PhysVehPool {
  PhysVehicle records[PHYSVEH_POOL_SIZE];
};
// Fixed storage, so a PhysVehicle pointer stays valid until its record is returned. A record is
// free exactly when its inUse is 0, and no separate free list has to be kept in step.
PhysVehPool g_pool;

float defFloat(const PhysVehicle* pv, size_t offset) { return PhysVeh_DefFloat(pv->block, offset); }
// Offsets count from the start of the whole vehicle definition, while the pointer is to the
// physics block inside it, hence the subtraction. Unlike PhysVeh_DefFloat this does no range
// check, so the offset must be a constant known to lie in the block. A null block reads 0, which
// PhysVeh_Setup takes as drive or steer type 0.
uint32_t defU32(const VehiclePhysDef* block, size_t offset) {
  uint32_t v = 0;
  if (block) std::memcpy(&v, reinterpret_cast<const uint8_t*>(block) + (offset - PHYSVEH_BLOCK_OFFSET), sizeof(v));
  return v;
}
const PhysPreset* presetOf(const VehiclePhysDef* block) { return block ? block->physPreset : nullptr; }
float presetMass(const VehiclePhysDef* block) {
  const PhysPreset* p = presetOf(block);
  return p ? p->mass : 0.0f;
}

// Hands out the first free record, zeroed so that flags, inputs and the wheel count of its last
// user are gone. Returns null when the pool is full, which each caller has to handle.
PhysVehicle* takeRecord() {
  for (PhysVehicle& r : g_pool.records) {
    if (r.inUse) continue;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.inUse = 1;
    return &r;
  }
  return nullptr;
}
// Zeroing clears inUse too, and that is what frees the record. The body handle is lost with it, so
// a caller that still owns the body must destroy it or keep the handle first.
void returnRecord(PhysVehicle* pv) { std::memset(static_cast<void*>(pv), 0, sizeof(*pv)); }

// A held or player-driven vehicle gives its body the reduced contents. PhysVeh_Sync tests the same
// condition to keep an entity object with the full contents beside it, so both must go on using
// this one test.
bool reduced(const PhysVehicle* pv) { return (pv->flags & (PHYSVEH_FLAG_HELD | PHYSVEH_FLAG_PLAYER_DRIVEN)) != 0; }
uint32_t contentsOf(const PhysVehicle* pv) { return reduced(pv) ? PHYSVEH_CONTENTS_REDUCED : PHYSVEH_CONTENTS; }

// The collision and inertia scale: 1 minus the definition's complement,
// kept positive and finite.
float collisionScale(const PhysVehicle* pv) {
  float s = 1.0f - defFloat(pv, PHYSVEH_DEF_SCALE_COMPLEMENT);
  // The negated comparison also catches NaN, which a plain "s < FLT_MIN" would let through. A
  // complement of 0.25 gives 0.75; a complement of 1.5 gives -0.5 and is raised to FLT_MIN.
  if (!(s >= FLT_MIN)) s = FLT_MIN;
  if (s > FLT_MAX) s = FLT_MAX;
  return s;
}

const char* modelNameOf(int32_t modelIndex) {
  const ScrString name = G_ModelName(modelIndex);
  const char* text = name ? ScrString_GetText(name) : nullptr;
  return text ? text : "";
}

// Collision, contents and mass of a new body; false (with the error text
// left to the caller) when the model has no physics collision map.
bool setUpCollision(PhysVehicle* pv) {
  const float s = collisionScale(pv);
  float targetMass = presetMass(pv->block);
  // A free body takes no collision map here, only its preset mass times the definition's factor.
  // With a preset mass of 200 and a factor of 0.5 the target is 100.
  if (pv->flags & PHYSVEH_FLAG_FREE_BODY) {
    targetMass *= defFloat(pv, PHYSVEH_DEF_FREE_MASS);
  } else {
    const PhysCollmap* collmap = G_GetModelPhysCollmap(pv->modelIndex);
    if (!collmap) return false;
    Phys_ObjAddCollmap(S, pv->body, collmap, s, false);
    Phys_ObjSetContents(S, pv->body, contentsOf(pv), PHYSVEH_CLIP_MASK, false);
    if (pv->block && pv->block->massProperties) {
      // Worked on as a copy because the definition's block is const and shared by its vehicles.
      // The third value alone takes the collision scale, so that it follows the scaled collision
      // map.
      float p[9];
      std::memcpy(p, pv->block->massProperties, sizeof(p));
      p[2] *= s;
      Phys_ObjSetMassProperties(S, pv->body, targetMass, p);
    }
  }
  // A body without collision pieces has no mass to rescale.
  const float mass = Phys_ObjGetMass(S, pv->body);
  if (targetMass > 0.0f && mass > 0.0f && mass != targetMass) Phys_ObjSetMass(S, pv->body, targetMass);
  pv->speedIntegral = 0.0f;
  pv->maxSpeed = defFloat(pv, PHYSVEH_DEF_MAX_SPEED);
  return true;
}

void axisOf(const PhysVehicle* pv, Axis axis) { Phys_ObjGetAxis(S, pv->body, axis); }

// Turns a point in the body's frame into a world point: rotated by the body's axes first, then
// moved by its position. The other order would rotate the position as well. The out array must not
// be the local one, since it is written while the transform still reads its input.
void toWorld(const PhysVehicle* pv, const float* local, float* out) {
  float pos[3];
  Axis axis;
  Phys_ObjGetPositionAndAxis(S, pv->body, pos, axis);
  MatrixTransformVector(local, axis, out);
  for (int i = 0; i < 3; ++i) out[i] += pos[i];
}

// Turns a world vector into the body's frame by a dot product with each axis row. This inverts the
// rotation because the axes are orthonormal. No position is subtracted, so it suits velocities and
// not points.
void toLocal(const Axis axis, const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = axis[i][0] * v[0] + axis[i][1] * v[1] + axis[i][2] * v[2];
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The surface type under a wheel: the touched object's kind (bodies
// without one read 0).
uint32_t surfaceOf(PhysObjHandle touched) {
  if (!touched) return 0;
  const int32_t kind = Phys_ObjGetSurfaceType(S, touched);
  // Negative kinds and those from PHYS_SURFACE_NONE upward become 0, so the result can be used as
  // an index below PHYS_SURFACE_NONE.
  return kind > 0 && kind < PHYS_SURFACE_NONE ? static_cast<uint32_t>(kind) : 0u;
}

// Scr_Notify itself drops the notify while the game's scripts do not run.
void notify(const PhysVehicle* pv, const char* name) {
  GameEntity* ent = G_GetEntity(static_cast<uint32_t>(pv->entnum));
  if (ent && ent->inUse) Scr_Notify(ent, ScrString_InternConst(name), 0);
}

}  // namespace

// Reads a float by its offset in the whole vehicle definition. A null block, or an offset whose
// four bytes do not lie fully inside the physics block, reads 0, so callers treat 0 as "not set".
// The memcpy avoids any demand on alignment or type.
float PhysVeh_DefFloat(const VehiclePhysDef* block, size_t defOffset) {
  float v = 0.0f;
  if (block && defOffset >= PHYSVEH_BLOCK_OFFSET && defOffset + 4 <= PHYSVEH_BLOCK_OFFSET + sizeof(VehiclePhysDef))
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(block) + (defOffset - PHYSVEH_BLOCK_OFFSET), sizeof(v));
  return v;
}

// ---- pool and creation ---------------------------------------------------------------

void PhysVeh_InitPool() {
  // Destroys no bodies: records still in use simply lose their handles. Call it when the bodies
  // are gone or have not been made yet.
  std::memset(static_cast<void*>(&g_pool), 0, sizeof(g_pool));
}

int32_t PhysVeh_CountInUse() {
  int32_t n = 0;
  for (const PhysVehicle& r : g_pool.records) n += r.inUse ? 1 : 0;
  return n;
}

// Makes the record, its body and its collision, but not the wheel simulation. The caller adds
// wheels with PhysVeh_SetWheel and then calls PhysVeh_Setup, before the first PhysVeh_Update.
// Returns null when the pool is full or the body can't be made, with nothing left allocated.
PhysVehicle* PhysVeh_Create(const float* origin, const float* angles, int32_t modelIndex, int32_t entnum,
                            const VehiclePhysDef* block, const GraphFloat* speedGraph) {
  PhysVehicle* pv = takeRecord();
  if (!pv) return nullptr;
  Axis axis;
  AnglesToAxis(angles, axis);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const PhysObjHandle body = Phys_ObjCreateAxis(S, origin, axis, zero, presetOf(block));
  if (!body) {
    returnRecord(pv);
    return nullptr;
  }
  PhysVehSim_Construct(&pv->sim);
  pv->body = body;
  pv->block = block;
  pv->entnum = static_cast<int16_t>(entnum);
  pv->speedGraph = speedGraph;
  pv->modelIndex = static_cast<uint16_t>(modelIndex);
  if (!setUpCollision(pv)) {
    // Nothing of the half-made vehicle outlives the error.
    Phys_ObjDestroy(S, body);
    returnRecord(pv);
    // The name comes from the parameter, since the record's own model index has just been zeroed.
    // The lines below would work on a freed record, so this relies on the error not returning.
    Com_Error(ERR_DROP, "Vehicle xmodel '%s' is lacking a phys collmap", modelNameOf(modelIndex));
  }
  Phys_ObjSetOwnerValue(S, body, static_cast<uint32_t>(entnum));
  return pv;
}

// Null and already freed records are accepted, so a second call does nothing. The entity object
// goes first because it is found by the record's entity number, which returnRecord wipes.
void PhysVeh_Destroy(PhysVehicle* pv) {
  if (!pv || !pv->inUse) return;
  Phys_EntityObjDestroy(S, pv->entnum);
  if (pv->body) Phys_ObjDestroy(S, pv->body);
  returnRecord(pv);
}

// Fills a slot only; the simulation sees it at the next PhysVeh_Setup. Slots run in pairs per
// axle, so slot 3 is axle 1, side 1. The position is in the body's frame. An index out of range is
// ignored.
void PhysVeh_SetWheel(PhysVehicle* pv, int32_t wheel, const float* position) {
  if (wheel < 0 || wheel >= PHYSVEH_WHEEL_SLOTS) return;
  PhysVehWheelSlot& w = pv->wheels[wheel];
  std::memcpy(w.position, position, sizeof(w.position));
  w.radius = defFloat(pv, PHYSVEH_DEF_WHEEL_RADIUS);
  w.present = 1;
}

// The simulation's tuning is the library's record of 22 values. It starts
// from the library's defaults, which are this vehicle code's fixed values
// in their order (0.05, 0.4, 0.7, 364.538, 546.807, 2187.228, 2296.575,
// 1.0, 1.0, 0.1, 0.1, 0.02, 0.45, -0.75, 0, 0.8, 0.5, drive split 0,
// downforce 1.0, anti-roll 0, gravity scale 1.0), then takes the
// definition's values:
//   steerAtTopSpeed, steerAtRest     <- the steering value (316): radians of
//                                       steering per unit of the steer control
//   topSpeed                         <- speed graph at 0 x 17.6
//   boostTopSpeed                    <- the max speed (260)
//   unused3, unused4                 <- the values at 264 and 360 (kept, unread)
//   handbrake grips 4x, handbrakeBrake <- the five values at 332 ... 348
//   unused13                         <- the drive-force ratio (read by the drive code)
//   antiRollFrequency                <- sqrt((388) / inertia about x)
// The steering range (pi, or pi/4 with steer limits) bounds the steer
// control the drive code writes (veh_physveh_drive.cpp).
bool PhysVeh_Setup(PhysVehicle* pv) {
  const uint32_t driveType = defU32(pv->block, PHYSVEH_DEF_DRIVE_TYPE);
  const uint32_t steerType = defU32(pv->block, PHYSVEH_DEF_STEER_TYPE);
  PhysVehSimWheelDesc descs[PHYSVEH_WHEEL_SLOTS];
  std::memset(descs, 0, sizeof(descs));
  PhysVehSimParams params{};
  int32_t count = 0;
  int32_t presentWheels = 0;
  for (int32_t axle = 0; axle < 3; ++axle) {
    // Type 0 drives the front axle, 1 the second and 2 both. The third axle isn't driven by any
    // type, and it steers only with steer type 2. A type above 2 leaves every wheel undriven.
    const bool driven = (axle == 0 && (driveType == 0 || driveType == 2)) || (axle == 1 && (driveType == 1 || driveType == 2));
    const bool steered = (axle == 0 && (steerType == 0 || steerType == 2)) || (axle == 1 && (steerType == 1 || steerType == 2)) ||
                         (axle == 2 && steerType == 2);
    const bool front = axle == 0;
    const float travel = defFloat(pv, front ? PHYSVEH_DEF_TRAVEL_FRONT : PHYSVEH_DEF_TRAVEL_OTHER);
    const size_t suspension = front ? PHYSVEH_DEF_SUSPENSION_FRONT : PHYSVEH_DEF_SUSPENSION_OTHER;
    const float friction = defFloat(pv, front ? PHYSVEH_DEF_FRICTION_FRONT : PHYSVEH_DEF_FRICTION_OTHER);
    int32_t onAxle = 0;
    for (int32_t side = 0; side < 2; ++side) {
      const PhysVehWheelSlot& slot = pv->wheels[axle * 2 + side];
      if (!slot.present) continue;
      // Present slots are packed without gaps, so a simulation wheel has the same index as its
      // slot only while no lower slot is empty. With slot 1 empty, slot 2 becomes simulation wheel
      // 1.
      PhysVehSimWheelDesc& d = descs[count++];
      std::memcpy(d.position, slot.position, sizeof(d.position));
      d.radius = slot.radius;
      d.steer = steered ? 1.0f : 0.0f;
      d.side = static_cast<uint32_t>(side);
      // Travel below 1 is left out. A radius of 15 with a travel of 6 reaches 36; with a travel of
      // 0.5 it reaches 30.
      d.reach = 2.0f * slot.radius + (travel >= 1.0f ? travel : 0.0f);
      d.stiffness = defFloat(pv, suspension);
      d.damping = defFloat(pv, suspension + 4);
      d.lateralFriction = friction;
      d.longitudinalFriction = 3.0f * friction;
      d.back = axle == 1 ? 1 : 0;
      d.driven = driven ? 1 : 0;
      ++onAxle;
    }
    // Axles without wheels are skipped, so the counts line up with the packed descriptions: wheels
    // in slots 0 to 3 give the counts 2, 2 and an axle count of 2.
    if (onAxle > 0) params.axleWheelCounts[params.axleCount++] = onAxle;
    presentWheels += onAxle;
  }

  // Uses the first four slots whether present or not. An absent slot counts as the body's origin
  // and pulls the midpoint toward it.
  for (int i = 0; i < 3; ++i) {
    pv->frontAxle[i] = (pv->wheels[0].position[i] + pv->wheels[1].position[i]) * 0.5f;
    pv->backAxle[i] = (pv->wheels[2].position[i] + pv->wheels[3].position[i]) * 0.5f;
  }
  // Half the sideways distance between the even and odd slots, averaged over two axles. With y at
  // 30 and -30 on both, it is (30 - -30) * 0.5 = 30. It is positive when the even slots have the
  // larger y.
  pv->halfTrack = ((pv->wheels[0].position[1] + pv->wheels[2].position[1]) * 0.5f -
                   (pv->wheels[1].position[1] + pv->wheels[3].position[1]) * 0.5f) *
                  0.5f;
  bool valid;
  // The wheelbase is signed and runs from the drive centre toward the other axle, with x pointing
  // forward. For axles at x = 60 and -60, type 1 gives 120, type 2 gives -60 (half the distance)
  // and the rest give -120. The validity test thus also fails when the front axle lies behind the
  // back one.
  if (driveType == 1) {
    std::memcpy(pv->driveCentre, pv->backAxle, sizeof(pv->driveCentre));
    pv->wheelbase = pv->frontAxle[0] - pv->backAxle[0];
    valid = pv->wheelbase >= 1.0f;
  } else if (driveType == 2) {
    std::memcpy(pv->driveCentre, pv->frontAxle, sizeof(pv->driveCentre));
    pv->wheelbase = (pv->backAxle[0] - pv->frontAxle[0]) * 0.5f;
    valid = pv->wheelbase <= -1.0f;
  } else {
    std::memcpy(pv->driveCentre, pv->frontAxle, sizeof(pv->driveCentre));
    pv->wheelbase = pv->backAxle[0] - pv->frontAxle[0];
    valid = pv->wheelbase <= -1.0f;
  }

  // Constructing again discards any earlier simulation state and puts the library's default tuning
  // in place for the copy below. State that must survive has to be restored after this function,
  // as PhysVeh_Load does.
  PhysVehSim_Construct(&pv->sim);
  qvVehicleTuning& t = params.tuning;
  t = pv->sim.sim.tuning;
  const float steering = defFloat(pv, PHYSVEH_DEF_STEERING);
  // A zero or negative value keeps the library's steering. Both ends get the same number, so the
  // steering doesn't vary with speed.
  if (steering > 0.0f) t.steerAtTopSpeed = t.steerAtRest = steering;
  // The graph gives miles per hour and the simulation wants inches per second: 50 becomes 880. A
  // vehicle without a graph gets 0.
  const float topDrive = PhysVeh_EvalDefGraph(pv, 0.0f) * PHYSVEH_MPH_TO_IPS;
  t.topSpeed = topDrive;
  t.boostTopSpeed = pv->maxSpeed;
  t.unused3 = defFloat(pv, PHYSVEH_DEF_SIM_264);
  t.unused4 = defFloat(pv, PHYSVEH_DEF_SIM_360);
  t.handbrakeSteeredLongitudinalGrip = defFloat(pv, PHYSVEH_DEF_SIM_332);
  t.handbrakeSteeredLateralGrip = defFloat(pv, PHYSVEH_DEF_SIM_332 + 4);
  t.handbrakeOtherLongitudinalGrip = defFloat(pv, PHYSVEH_DEF_SIM_332 + 8);
  t.handbrakeOtherLateralGrip = defFloat(pv, PHYSVEH_DEF_SIM_332 + 12);
  t.handbrakeBrake = defFloat(pv, PHYSVEH_DEF_SIM_332 + 16);
  float gravity[3] = {0.0f, 0.0f, 0.0f};
  // Without a world gravity stays zero, the denominator below becomes 0 and the ratio is set to 0
  // instead of dividing.
  if (Phys_WorldExists(S)) Phys_GetGravity(S, gravity);
  const float g = std::sqrt(gravity[0] * gravity[0] + gravity[1] * gravity[1] + gravity[2] * gravity[2]);
  const float maxDef = defFloat(pv, PHYSVEH_DEF_MAX_SPEED);
  const float denominator = g * maxDef;
  // For example, 4 wheels, a top drive of 880, a reverse value of 100, gravity 800 and a max speed
  // of 1000 give 352000 / 800000 = 0.44. The max speed is read from the definition, so a limit set
  // by PhysVeh_SetMaxSpeed does not change the ratio.
  t.unused13 = denominator != 0.0f ? static_cast<float>(presentWheels) * topDrive *
                                         defFloat(pv, PHYSVEH_DEF_REVERSE_SPEED) / denominator
                                   : 0.0f;
  float inertia[9];
  Phys_ObjGetInertia(S, pv->body, inertia);
  const float roll = defFloat(pv, PHYSVEH_DEF_ROLL_NUMERATOR);
  // A numerator of 400 over an inertia of 100 gives sqrt(4) = 2. A body without inertia, or a
  // numerator that isn't positive, turns anti-roll off.
  t.antiRollFrequency = inertia[0] > 0.0f && roll > 0.0f ? std::sqrt(roll / inertia[0]) : 0.0f;
  params.up[2] = 1.0f;
  params.forward[0] = 1.0f;
  params.world = S;
  params.body = pv->body;
  // Runs even when the layout is invalid: the result only reports it, and the caller decides what
  // to do with the vehicle.
  PhysVehSim_Init(&pv->sim, &params, descs);
  if (pv->flags & (PHYSVEH_FLAG_100 | PHYSVEH_FLAG_200 | PHYSVEH_FLAG_400)) {
    // These types step without the simulation, which would otherwise own
    // the body's gravity.
    Phys_LockWorld(S);
    if (Phys_ObjGetMass(S, pv->body) > 0.0f) qvBody_SetGravityScale(pv->body, 1.0f);
    Phys_UnlockWorld(S);
  }
  return valid;
}

// ---- the step ----------------------------------------------------------------------------

void PhysVeh_Update(PhysVehicle* pv, float dt, uint32_t* wheelSurfaces, float* wheelSuspension) {
  // A one-shot switch: it is cleared as soon as one vehicle has used it, so the others stepped in
  // that frame stay put. The body is woken because a sleeping one would hang at the raised
  // position.
  if (dvar* jump = Dvar_FindVar("physVeh_jump"); jump && jump->current.enabled) {
    float pos[3];
    Phys_ObjGetPosition(S, pv->body, pos);
    pos[2] += 12.0f;
    Phys_ObjSetPosition(S, pv->body, pos);
    Phys_ObjSetAwake(S, pv->body, true);
    Dvar_SetBool(jump, false);
  }
  PhysVehSim_Step(&pv->sim, dt);
  int32_t touching = 0;
  for (int32_t i = 0; i < PHYSVEH_WHEEL_SLOTS; ++i) {
    wheelSurfaces[i] = 0;
    wheelSuspension[i] = 0.0f;
  }
  for (int32_t i = 0; i < pv->sim.wheelCount && i < PHYSVEH_WHEEL_SLOTS; ++i) {
    const PhysVehSimWheelState& w = pv->sim.wheels[i];
    if (!w.contact) continue;
    ++touching;
    wheelSurfaces[i] = surfaceOf(w.touchedBody);
    wheelSuspension[i] = w.contactValue;
  }
  // The last step's count is kept so that each notify fires on a change and not on every step. A
  // new record starts at 0, so its first contact counts as a landing.
  const int32_t before = pv->wheelsTouching;
  pv->wheelsTouching = touching;
  const PhysPreset* preset = presetOf(pv->block);
  if (touching == 0) {
    Phys_ObjSetFriction(S, pv->body, defFloat(pv, PHYSVEH_DEF_AIR_FRICTION));
    // In the air the stick turns the body about its y axis (pitch) and the steering about its z
    // axis (yaw). Skipping a zero impulse avoids a needless call on the body.
    const float impulse[3] = {0.0f, defFloat(pv, PHYSVEH_DEF_AIR_STICK) * pv->stickInput,
                              defFloat(pv, PHYSVEH_DEF_AIR_STEER) * pv->steerInput};
    if (impulse[1] != 0.0f || impulse[2] != 0.0f) Phys_ObjAddLocalAngularImpulse(S, pv->body, impulse);
    if (before > 0) notify(pv, "veh_leftground");
  } else {
    // Puts back the preset's friction, which the airborne branch replaces. Without a preset the
    // air friction would stay.
    if (preset) Phys_ObjSetFriction(S, pv->body, preset->friction);
    const float assist = defFloat(pv, PHYSVEH_DEF_YAW_ASSIST);
    if (pv->sim.assist && assist > 0.0f) {
      float scale = assist;
      const float full = defFloat(pv, PHYSVEH_DEF_YAW_ASSIST_SPEED);
      if (full > 0.0f) {
        float forward[3], v[3];
        PhysVeh_GetForward(pv, forward);
        Phys_ObjGetLinearVelocity(S, pv->body, v);
        const float f = (forward[0] * v[0] + forward[1] * v[1] + forward[2] * v[2]) / full;
        // The assist grows with forward speed up to the full-speed value. With an assist of 2, a
        // full speed of 400 and a forward speed of 100 the factor is 0.25 and the scale 0.5.
        // Driving backward gives 0, and with no full speed set the assist applies unscaled.
        scale *= f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
      }
      const float impulse[3] = {0.0f, 0.0f, scale * pv->steerInput};
      if (impulse[2] != 0.0f) Phys_ObjAddLocalAngularImpulse(S, pv->body, impulse);
    }
    if (before == 0) notify(pv, "veh_landed");
  }
  PhysVeh_Sync(pv);
}

// Keeps the entity object only while the body has the reduced contents. It then follows the body's
// pose and velocities and carries the full contents in its place. Once neither flag is set, the
// next call removes it.
void PhysVeh_Sync(PhysVehicle* pv) {
  if (!reduced(pv)) {
    if (Phys_EntityObjGet(S, pv->entnum)) Phys_EntityObjDestroy(S, pv->entnum);
    return;
  }
  float pos[3], quat[4], v[3], w[3];
  Phys_ObjGetPositionAndQuat(S, pv->body, pos, quat);
  Phys_ObjGetLinearVelocity(S, pv->body, v);
  Phys_ObjGetAngularVelocity(S, pv->body, w);
  Phys_EntityObjUpdate(S, pv->entnum, pos, quat, v, w, pv->modelIndex, PHYSVEH_CONTENTS, PHYSVEH_CLIP_MASK);
}

void PhysVeh_SetAnimScripted(PhysVehicle* pv, bool animScripted) { pv->animScripted = animScripted ? 1 : 0; }

// Moves the body and sets its motion. The rates are given per angle and need the new angles to
// become an angular velocity vector, so they are converted with the same angles as the axes.
void PhysVeh_Teleport(PhysVehicle* pv, const float* origin, const float* angles, const float* velocity,
                      const float* angularRates) {
  Axis axis;
  AnglesToAxis(angles, axis);
  Phys_ObjSetTransformAxis(S, pv->body, origin, axis);
  Phys_ObjSetLinearVelocity(S, pv->body, velocity);
  float w[3];
  AngleRatesToAngularVelocity(angularRates, angles, w);
  Phys_ObjSetAngularVelocity(S, pv->body, w);
  Phys_ObjSetAwake(S, pv->body, true);
  // The stored history is set to the new motion, and the accelerations to zero, so that the jump
  // from the old velocity is not taken for a real acceleration.
  std::memcpy(pv->prevVelocity, velocity, sizeof(pv->prevVelocity));
  toLocal(axis, velocity, pv->localVelocity);
  std::memset(pv->acceleration, 0, sizeof(pv->acceleration));
  std::memset(pv->prevAcceleration, 0, sizeof(pv->prevAcceleration));
  std::memset(pv->localAcceleration, 0, sizeof(pv->localAcceleration));
}

// ---- save --------------------------------------------------------------------------------

void PhysVeh_Save(const PhysVehicle* pv, MemFile* file) {
  // The definition's block and graph are this process's addresses, which a
  // load takes from the definition again: the save holds zeros there.
  static PhysVehicle copy;
  std::memcpy(static_cast<void*>(&copy), pv, sizeof(copy));
  copy.block = nullptr;
  copy.speedGraph = nullptr;
  MemFile_WriteData(file, static_cast<int32_t>(sizeof(copy)), &copy);
  // The handle inside the copied record means nothing in another session, so the body is
  // identified by this number instead.
  const uint32_t number = Phys_ObjGetSaveNumber(S, pv->body);
  MemFile_WriteData(file, sizeof(number), &number);
}

PhysVehicle* PhysVeh_Load(MemFile* file, const VehiclePhysDef* block, const GraphFloat* speedGraph) {
  // Read whole before anything is taken: a cut section ends in the memory
  // file's own error with the pool untouched.
  static PhysVehicle image;
  MemFile_ReadData(file, static_cast<int32_t>(sizeof(image)), &image);
  uint32_t number = 0;
  MemFile_ReadData(file, sizeof(number), &number);

  // The checks that follow depend on G_SaveError not returning, since later lines use the values
  // without testing them again. They all come before takeRecord, so a rejected save leaves no
  // record to give back.
  const PhysObjHandle body = Phys_ObjFromSaveNumber(S, number);
  if (!body) G_SaveError(1, "PhysVeh_Load: body %u of the save names no physics body", number);
  // Two records sharing a body would both step it and destroy it twice.
  for (const PhysVehicle& r : g_pool.records)
    if (r.inUse && r.body == body) G_SaveError(1, "PhysVeh_Load: body %u already belongs to a vehicle", number);
  // The saved index is the saving level's: the restored level may have
  // registered that model under another.
  const int32_t modelIndex = image.modelIndex < MAX_MODELS ? G_MapSavedModelIndex(image.modelIndex) : image.modelIndex;
  if (modelIndex <= 0 || modelIndex >= MAX_MODELS || !G_GetCachedModel(modelIndex))
    G_SaveError(1, "PhysVeh_Load: model index %d is not a model of the restored level", modelIndex);
  // The entity number selects the entity object's slot in PhysVeh_Sync, so it must fit that range.
  if (image.entnum < 0 || image.entnum >= PHYS_ENTITY_SLOT_COUNT)
    G_SaveError(1, "PhysVeh_Load: entity number %d out of range", image.entnum);
  // The positions and radii feed the axle midpoints and the simulation in PhysVeh_Setup, where one
  // NaN would spread through the results.
  for (const PhysVehWheelSlot& w : image.wheels)
    if (w.present > 1 || !finite3(w.position) || !std::isfinite(w.radius) || w.radius < 0.0f)
      G_SaveError(1, "PhysVeh_Load: corrupt wheel slot");
  PhysVehicle* pv = takeRecord();
  if (!pv) G_SaveError(1, "PhysVeh_Load: no free physics-vehicle record");

  // The copy overwrites the whole record, including inUse, the handle and the null pointers the
  // save holds, so those are set again below.
  std::memcpy(static_cast<void*>(pv), &image, sizeof(*pv));
  pv->modelIndex = static_cast<uint16_t>(modelIndex);
  pv->inUse = 1;
  pv->body = body;
  pv->block = block;
  pv->speedGraph = speedGraph;
  // Kept within the slot count because the next step compares against it: a vehicle saved on the
  // ground must not report a landing again.
  pv->wheelsTouching = pv->wheelsTouching < 0 ? 0 : (pv->wheelsTouching > PHYSVEH_WHEEL_SLOTS ? PHYSVEH_WHEEL_SLOTS : pv->wheelsTouching);
  const float s = (pv->flags & PHYSVEH_FLAG_FREE_BODY) ? 1.0f : collisionScale(pv);
  Phys_ObjAddCollmap(S, body, G_GetModelPhysCollmap(modelIndex), s, true);
  // The simulation's layout is rebuilt from the kept wheel slots and the
  // definition, never trusted from the file; what its last step left for
  // the next one is taken from the file once checked, so that the vehicle
  // drives on as it was.
  const float maxSpeed = pv->maxSpeed;
  const float integral = pv->speedIntegral;
  if (!PhysVeh_Setup(pv)) {
    returnRecord(pv);
    G_SaveError(1, "PhysVeh_Load: the saved wheel layout is invalid");
  }
  // Reads from the image, because PhysVeh_Setup has just reset the record's own simulation. It has
  // to come after the set-up, which builds the wheels this state belongs to.
  if (!PhysVehSim_RestoreState(&pv->sim, &image.sim)) {
    returnRecord(pv);
    G_SaveError(1, "PhysVeh_Load: the saved simulation state is invalid");
  }
  pv->maxSpeed = maxSpeed;
  pv->speedIntegral = integral;
  // The flag came with the record, but the body has to be frozen again to match it.
  if (pv->flags & PHYSVEH_FLAG_FROZEN) Phys_ObjFreeze(S, body);
  Phys_ObjSetOwnerValue(S, body, static_cast<uint32_t>(pv->entnum));
  return pv;
}

// Frees the record without destroying the body and returns the handle, so the body becomes the
// caller's. Returns 0 for a null or unused record.
PhysObjHandle PhysVeh_ReleaseForLoad(PhysVehicle* pv) {
  if (!pv || !pv->inUse) return 0;
  const PhysObjHandle body = pv->body;
  // A world restored from the save has replaced the spawn's bodies: the
  // handle may name a restored body now, which is not this record's to
  // change.
  if (body && !Phys_IsLoadBetweenPhases()) Phys_ObjRemoveCollision(S, body);
  returnRecord(pv);
  return body;
}

// ---- state ----------------------------------------------------------------------------------

void PhysVeh_GetState(PhysVehicle* pv, float* origin, float* angles, float* velocity, bool clamp) {
  Axis axis;
  Phys_ObjGetPositionAndAxis(S, pv->body, origin, axis);
  AxisToAngles(axis, angles);
  Phys_ObjGetLinearVelocity(S, pv->body, velocity);
  if (!clamp) return;
  const float cap = defFloat(pv, PHYSVEH_DEF_SPEED_CAP);
  const float len = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  if (len > cap && len > 0.0f) {
    // Scales to one unit below the cap, so rounding doesn't leave the speed over it on the next
    // call. With a cap of 1000, a velocity of (1500, 0, 0) becomes (999, 0, 0); the direction is
    // kept.
    const float k = (cap - 1.0f) / len;
    for (int i = 0; i < 3; ++i) velocity[i] *= k;
    Phys_ObjSetLinearVelocity(S, pv->body, velocity);
  }
}

void PhysVeh_GetAngularVelocity(const PhysVehicle* pv, float* out) {
  float w[3];
  Phys_ObjGetAngularVelocity(S, pv->body, w);
  // Reordered from x, y, z to the order of the angles: pitch turns about y, yaw about z and roll
  // about x. The values are not converted to degrees.
  out[0] = w[1];
  out[1] = w[2];
  out[2] = w[0];
}
void PhysVeh_GetCenterOfMass(const PhysVehicle* pv, float* out) { Phys_ObjGetCenterOfMass(S, pv->body, out); }
void PhysVeh_GetLinearVelocity(const PhysVehicle* pv, float* out) { Phys_ObjGetLinearVelocity(S, pv->body, out); }
float PhysVeh_GetMass(const PhysVehicle* pv) { return Phys_ObjGetMass(S, pv->body); }
void PhysVeh_GetForward(const PhysVehicle* pv, float* out) {
  Axis axis;
  axisOf(pv, axis);
  std::memcpy(out, axis[0], sizeof(axis[0]));
}
void PhysVeh_GetFrontAxleWorld(const PhysVehicle* pv, float* out) { toWorld(pv, pv->frontAxle, out); }
void PhysVeh_GetBackAxleWorld(const PhysVehicle* pv, float* out) { toWorld(pv, pv->backAxle, out); }
void PhysVeh_GetDriveCentreWorld(const PhysVehicle* pv, float* out) { toWorld(pv, pv->driveCentre, out); }
// The stored value, not a fresh reading of the body; PhysVeh_GetLinearVelocity asks the body
// itself.
void PhysVeh_GetLocalVelocity(const PhysVehicle* pv, float* out) {
  std::memcpy(out, pv->localVelocity, sizeof(pv->localVelocity));
}
void PhysVeh_GetLocalAcceleration(const PhysVehicle* pv, float* out) {
  std::memcpy(out, pv->localAcceleration, sizeof(pv->localAcceleration));
}
float PhysVeh_GetHalfTrack(const PhysVehicle* pv) { return pv->halfTrack; }
float PhysVeh_GetWheelbase(const PhysVehicle* pv) { return pv->wheelbase; }
float PhysVeh_GetMaxSpeed(const PhysVehicle* pv) { return pv->maxSpeed; }
float PhysVeh_GetMaxReverseSpeed(const PhysVehicle* pv) { return defFloat(pv, PHYSVEH_DEF_REVERSE_SPEED); }
int32_t PhysVeh_GetWheelsTouching(const PhysVehicle* pv) { return pv->wheelsTouching; }
// Looks at the first two simulation wheels, which are the front pair when both front slots are
// filled.
bool PhysVeh_FrontWheelsAirborne(const PhysVehicle* pv) {
  return !pv->sim.wheels[0].contact && !pv->sim.wheels[1].contact;
}
bool PhysVeh_IsWheelCompressed(const PhysVehicle* pv, int32_t wheel) {
  // Bounded by the simulation's wheel count, so every index gives false before PhysVeh_Setup has
  // added wheels.
  if (wheel < 0 || wheel >= pv->sim.wheelCount) return false;
  return pv->sim.wheels[wheel].contactValue < 1.0f;
}
bool PhysVeh_IsAwake(const PhysVehicle* pv) { return !Phys_ObjIsAsleep(S, pv->body); }
bool PhysVeh_IsHeld(const PhysVehicle* pv) { return (pv->flags & PHYSVEH_FLAG_HELD) != 0; }
bool PhysVeh_IsFreeBody(const PhysVehicle* pv) { return (pv->flags & PHYSVEH_FLAG_FREE_BODY) != 0; }
// Changes the flag alone. The entity object follows at the end of the next PhysVeh_Update, through
// PhysVeh_Sync; the same goes for PhysVeh_Release.
void PhysVeh_Hold(PhysVehicle* pv) { pv->flags |= PHYSVEH_FLAG_HELD; }
void PhysVeh_Release(PhysVehicle* pv) { pv->flags &= ~PHYSVEH_FLAG_HELD; }
void PhysVeh_Freeze(PhysVehicle* pv) {
  pv->flags |= PHYSVEH_FLAG_FROZEN;
  Phys_ObjFreeze(S, pv->body);
}
void PhysVeh_SetFlag40(PhysVehicle* pv) { pv->flags |= PHYSVEH_FLAG_DIRECT_DRIVE; }
// Set this and the two flags below before PhysVeh_Setup, which checks them once to give the body
// its gravity back.
void PhysVeh_SetFlag100(PhysVehicle* pv) { pv->flags |= PHYSVEH_FLAG_100; }
void PhysVeh_SetFlag200(PhysVehicle* pv) { pv->flags |= PHYSVEH_FLAG_200; }
void PhysVeh_SetFlag400(PhysVehicle* pv) { pv->flags |= PHYSVEH_FLAG_400; }
void PhysVeh_SetPlayerDriven(PhysVehicle* pv, bool on) {
  if (on)
    pv->flags |= PHYSVEH_FLAG_PLAYER_DRIVEN;
  else
    pv->flags &= ~PHYSVEH_FLAG_PLAYER_DRIVEN;
  // The contents depend on the held flag as well, so they are worked out from all flags: a held
  // vehicle keeps the reduced contents when its player leaves.
  Phys_ObjSetContents(S, pv->body, contentsOf(pv), PHYSVEH_CLIP_MASK, false);
}
// Takes degrees and stores radians, so 45 becomes about 0.785. The order of the two limits is kept
// and not checked.
void PhysVeh_SetSteerLimits(PhysVehicle* pv, float a, float b) {
  pv->flags |= PHYSVEH_FLAG_STEER_LIMITS;
  pv->steerLimits[0] = a * (PI / 180.0f);
  pv->steerLimits[1] = b * (PI / 180.0f);
}
// The definition's cap wins: with a cap of 1000, a request for 1200 gives 1000. A NaN fails the
// comparison and gives the cap too. Without a definition block the cap reads 0.
void PhysVeh_SetMaxSpeed(PhysVehicle* pv, float speed) {
  const float cap = defFloat(pv, PHYSVEH_DEF_SPEED_CAP);
  pv->maxSpeed = speed < cap ? speed : cap;
}
void PhysVeh_SetVelocity(PhysVehicle* pv, const float* velocity) { Phys_ObjSetLinearVelocity(S, pv->body, velocity); }
void PhysVeh_SetGroundDrift(PhysVehicle* pv, const float* drift2d) {
  pv->groundDrift[0] = drift2d[0];
  pv->groundDrift[1] = drift2d[1];
  // A sleeping body isn't moved by the solver, so the drift would have no effect until something
  // else woke it.
  Phys_ObjSetAwake(S, pv->body, true);
}
void PhysVeh_SetAwake(PhysVehicle* pv, bool awake) { Phys_ObjSetAwake(S, pv->body, awake); }
void PhysVeh_SetFriction(PhysVehicle* pv, float friction) { Phys_ObjSetFriction(S, pv->body, friction); }
float PhysVeh_EvalDefGraph(const PhysVehicle* pv, float x) {
  return pv->speedGraph ? GraphFloat_GetValue(pv->speedGraph, x) : 0.0f;
}
// Traces against the contents the vehicle's flags call for at this moment, so a held or
// player-driven vehicle may pass what another one hits. The full result stays in out, which must
// not be null.
float PhysVeh_TraceFraction(const PhysVehicle* pv, const float* start, const float* end, TraceResult* out) {
  G_Trace(out, start, end, pv->entnum, static_cast<int32_t>(contentsOf(pv)));
  return out->fraction;
}
