// A vehicle's place on a chain of vehicle path nodes: the segment, how far
// along, the path speed and lookahead there, and the steering point ahead.
// Steps of one 50-ms frame, re-location after the vehicle moved by other
// means, and the "trigger" notifies of the nodes a vehicle passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vehicle/veh_path_nodes.h"

inline constexpr uint16_t VEHPATHPOS_FLAG_END = 1;

// Saved byte for byte inside the vehicle record.
struct VehiclePathPos {
  int16_t node;  // -1: not on a path
  uint16_t flags;
  float fraction;
  float speed;
  float lookahead;
  float origin[3];
  float angles[3];
  float lookaheadPoint[3];
  VehicleNode attachedNode;
  VehicleNode attachedNodeAfterStep;
};
static_assert(sizeof(VehiclePathPos) == 204);
static_assert(offsetof(VehiclePathPos, fraction) == 4 && offsetof(VehiclePathPos, origin) == 16 &&
              offsetof(VehiclePathPos, angles) == 28 && offsetof(VehiclePathPos, lookaheadPoint) == 40 &&
              offsetof(VehiclePathPos, attachedNode) == 52 && offsetof(VehiclePathPos, attachedNodeAfterStep) == 128);

struct Vehicle;
// The position inside a vehicle record.
VehiclePathPos* VEH_GetPathPos(Vehicle* veh);

// Fresh: no node, everything 0, both copies blank (strings dropped without
// releasing: for records that hold none).
void VehPathPos_Reset(VehiclePathPos* pos);
void VehPathPos_ReleaseCopies(VehiclePathPos* pos);
// False (nothing changed) for a notify node or an index that names none.
bool VehPathPos_InitAtNode(VehiclePathPos* pos, int32_t node);
void VehPathPos_InitSegment(VehiclePathPos* pos, int32_t nodeA, int32_t nodeB);
bool VehPathPos_AtEnd(const VehiclePathPos* pos);
void VehPathPos_ClearEnd(VehiclePathPos* pos);

// One frame of movement at the path speed.
void VehPathPos_Step(VehiclePathPos* pos, bool reverse);
// The vehicle's real pose is known: lookahead point from the old state,
// then the pose, located forward. Nothing at the end of the path.
void VehPathPos_Place(VehiclePathPos* pos, const float* origin, const float* angles);
void VehPathPos_PlaceAt(VehiclePathPos* pos, const float* origin, const float* angles, bool reverse);
void VehPathPos_UpdateLookahead(VehiclePathPos* pos, float extra, bool reverse);

// The points lookahead·speed + extra ahead of / behind the position along
// the chain.
void VehPathPos_PointAhead(const VehiclePathPos* pos, float extra, float* out);
void VehPathPos_PointBehind(const VehiclePathPos* pos, float extra, float* out);

// Sends "trigger" for every node and notify node passed between old and
// next (nothing when quiet); true when the stop node was passed.
bool VehPathPos_TriggerCrossed(VehiclePathPos* old, const VehiclePathPos* next, int32_t entnum, int32_t stopNode,
                               bool quiet, bool reverse);
