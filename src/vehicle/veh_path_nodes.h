// Vehicle path nodes: the points script-driven vehicles drive along. They
// live in one fixed array of their own (no game entities), spawn from the
// map's "info_vehicle_node..." blocks, are linked into chains once the map's
// entities exist, and are script objects of entity class 3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/scr_value.h"

#include "script/scr_stringlist.h"

struct SpawnVars;

inline constexpr int32_t VEHICLE_NODE_MAX = 4000;
inline constexpr uint32_t VEH_ENTITY_CLASS_NODE = 3;

// Node flag values.
inline constexpr uint16_t VEHNODE_FLAG_ROTATE = 2;
inline constexpr uint16_t VEHNODE_FLAG_NOTIFY = 4;

// The value of every angle component that was not given.
inline constexpr float VEHNODE_NO_ANGLE = 3.1415927f;

// Saved byte for byte inside the vehicle records (two copies in every path
// position): the layout is fixed.
struct VehicleNode {
  ScrString targetname;
  ScrString target;
  ScrString script_linkname;
  ScrString script_noteworthy;
  int16_t index;
  uint16_t flags;
  float speed;      // inches per second; negative: not given
  float lookahead;  // seconds; negative: not given
  float origin[3];
  float dir[3];     // unit vector to the next node, zero without one
  float angles[3];  // (pi, pi, pi): not given
  float length;     // distance to the next node
  int16_t next;
  int16_t prev;
  int16_t notify;  // the notify node whose point lies on this segment
  uint16_t reserved;
};
static_assert(sizeof(VehicleNode) == 76);
static_assert(offsetof(VehicleNode, index) == 16 && offsetof(VehicleNode, speed) == 20 &&
              offsetof(VehicleNode, origin) == 28 && offsetof(VehicleNode, dir) == 40 &&
              offsetof(VehicleNode, angles) == 52 && offsetof(VehicleNode, length) == 64 &&
              offsetof(VehicleNode, next) == 68 && offsetof(VehicleNode, notify) == 72);

// The level's node array.
void VehicleNode_ResetCount();
int32_t VehicleNode_Count();
// Null outside 0 .. count - 1.
VehicleNode* VehicleNode_Get(int32_t index);

// A map block whose classname is a vehicle-node classname. More than
// VEHICLE_NODE_MAX nodes, or a node without "targetname", is the common
// error code 1.
void VehicleNode_Spawn(const char* classname, const SpawnVars* vars);
// The spawn route of the game row: the classname read from the block.
void VehicleNode_SpawnFromVars(const SpawnVars* vars);
// True for "info_vehicle_node" followed by the end or '_' (any case).
bool VehicleNode_IsNodeClassname(const char* classname);

// Links every node into its chain; once after the map's entities spawned.
void VehicleNode_LinkAll();
// The interpolated values the linking stores.
float VehicleNode_GetSpeed(int32_t index);
float VehicleNode_GetLookahead(int32_t index);
void VehicleNode_GetRotation(int32_t index, float* angles);

// A blank record (strings 0, links -1, no speed, no angles).
void VehicleNode_Clear(VehicleNode* node, int16_t index);
// Copies a whole record; the destination takes references on its strings
// and drops its old ones.
void VehicleNode_Copy(const VehicleNode* from, VehicleNode* to);
void VehicleNode_ReleaseStrings(VehicleNode* node);
// The lowest-numbered node named name, -1 when none (or name is 0).
int32_t VehicleNode_FindByName(ScrString name);

// The level's end: script objects freed, strings released, count 0.
void VehicleNode_FreeAll();
// A saved game being loaded: script objects freed, records kept.
void VehicleNode_FreeScriptObjects();

// Script side: the node's script object receives "trigger" with the
// vehicle entity as its argument.
void VehicleNode_Trigger(int32_t index, int32_t entnum);
// Code fields of class 3 and their reader.
void VehicleNode_AddClassFields();
void VehicleNode_GetField(uint32_t nodeIndex, uint32_t row);
void VehicleNode_InstallFieldRow();

// The node index of script argument argIndex; an argument that is not a
// vehicle node is a script error (-1).
int32_t Scr_GetVehicleNode(uint32_t argIndex);
// The script functions that find nodes: by the value of one of their
// string fields (one node, or every match in an array), and every node.
void GScr_VehNodeGetVehicleNode(ScrEntRef self, uint32_t id);
void GScr_VehNodeGetVehicleNodeArray(ScrEntRef self, uint32_t id);
void GScr_VehNodeGetAllVehicleNodes(ScrEntRef self, uint32_t id);

// Where along the segment of node index the point of its notify node lies
// (0..1); 0 without a notify node or length.
float VehicleNode_NotifyFraction(int32_t index);

// Angle in [-180, 180).
float VehicleNode_Wrap180(float a);
