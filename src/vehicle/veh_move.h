// The kinematic toolkit of vehicles the physics library does not simulate:
// the ground trace and the way out of solid, velocity clipping, slide moves
// over one step, the placement of wheeled vehicles on the ground, and the
// helicopter's world-collision check.
#pragma once

#include <cstdint>

#include "collision/cm_public.h"

struct GameEntity;
struct Vehicle;

// A surface with a normal z at least this is walkable ground.
inline constexpr float VEH_WALKABLE_NORMAL_Z = 0.7f;
inline constexpr int32_t VEH_UNSTICK_OFFSET_COUNT = 26;
extern const float VEH_UNSTICK_OFFSETS[VEH_UNSTICK_OFFSET_COUNT][3];

// What the last ground trace found; cleared at the start of each vehicle's
// frame.
struct VehMoveScratch {
  TraceResult ground;
  bool onGround;
  bool onWalkableGround;
};
const VehMoveScratch& VEH_GetMoveScratch();
// The kinds with a ground trace of their own write it here.
VehMoveScratch* VEH_MoveScratch();
void VEH_ClearMoveScratch();
void VEH_ClearGroundFlag();

// Zero when the vehicle lies wholly in solid with no way out.
int32_t VEH_GroundTrace(GameEntity* ent);
// 1 when a position out of solid was found among the offsets and taken.
int32_t VEH_Unstick(GameEntity* ent, TraceResult* trace);

// Horizontal motion over walkable ground is laid onto it keeping its
// direction; anything else loses its part into the plane with 1.01
// overbounce. in and out may be the same vector.
void VEH_ClipVelocity(const float* in, const float* normal, float* out);

// Moves the vehicle by velocity x step with collision; true when blocked.
bool VEH_SlideMove(GameEntity* ent, int32_t flag, float step);
bool VEH_SlideMoveReport(GameEntity* ent, int32_t flag, float step, int32_t* firstTouched);
bool VEH_GroundSlideMove(GameEntity* ent, int32_t flag, float step);
void VEH_GroundMoveKeepSpeed(GameEntity* ent, float step);

// Wheel heights = the world z of each present wheel tag.
void VEH_UpdateWheelHeights(GameEntity* ent);
// Wheeled ground placement: mode 0 snaps (first think), mode 1 lets the
// wheels fall (driving).
void VEH_PlaceOnWheels(GameEntity* ent, int32_t mode);
// The placement's first part: each present wheel traced down from 64 above
// to 256 below, its surface noted and its height falling (mode 1) or
// snapping (mode 0) to the contact; points = (contact x, y, height). The
// wheel tags are placed from base (null: the vehicle's origin); wheels, when
// given, receives each wheel's world position. The count of wheels.
int32_t VEH_WheelGroundPoints(GameEntity* ent, int32_t mode, float (*points)[3], const float* base = nullptr,
                              float (*wheels)[3] = nullptr);

// The pieces of the placement, on plain values.
// One wheel's height toward its contact: mode 1 falls 40 units/s more
// every frame, mode 0 snaps.
void VEH_WheelFall(int32_t mode, float contactZ, float* height, float* fallSpeed);
// The ground plane of the wheels' ground points (the first four are front
// left, front right, back left, back right): its up vector and the offset
// h of the plane along it, lifted so that no wheel is more than travel
// above it.
void VEH_WheelPlane(const float (*points)[3], int32_t count, float travel, float* up, float* h);
// New angles from the plane's up vector: yaw kept, pitch and roll moved
// toward the plane's from the previous ones (30 % of the gap a frame),
// within +-60 degrees.
void VEH_AnglesOnPlane(const float* up, const float* angles, const float* prevAngles, float* out);

// A trace that passes the entities riding the vehicle.
void VEH_TraceIgnoringRiders(Vehicle* veh, TraceResult* result, const float* start, const float* end,
                             const float* centre, const float* halfSize, uint32_t mask);
// A helicopter that moved into the world this frame notifies
// "script_vehicle_collision" with the surface normal.
void VEH_HeliCollisionCheck(GameEntity* ent);
