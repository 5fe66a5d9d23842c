// Path nodes: the waypoints of the AI navigation graph. The map's "aipaths"
// data holds them, already linked, as one array of PathNode records; the
// level keeps that array for its whole life and addresses nodes by index
// (u16, PATH_NODE_NONE for none) or by pointer into it. A node attached to
// an entity stores its origin and yaw in that entity's frame; every reader
// asks for world values through the transforms below.
//
// The record layout is the stored one (database/records/clipmap.rec); the
// run-time bytes from the owner on are cleared at level start. Server
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/records/db_records.h"

struct GameEntity;
struct SentientHandle;
struct SpawnVars;

// ======== limits ========

// Node indices are u16 (65535 is none) and the path searches keep one
// open-list slot per node: a level holds at most this many nodes.
inline constexpr uint32_t MAX_PATH_NODES = 8192;
inline constexpr uint16_t PATH_NODE_NONE = 65535;
// Names whose position in the path data's name list is a bit of actor
// masks.
inline constexpr uint32_t PATH_MAX_NODE_NAMES = 32;
// The tree records one level's kd-trees may hold together, counted as the
// searches walk them (a record reached twice counts twice). A compiled tree
// has fewer than two records per node; a chain of shared children that
// would make a search walk more is damaged data.
inline constexpr uint32_t PATH_MAX_TREE_RECORDS = 8 * 8192;
// Parents are honoured from this version of the path data on.
inline constexpr uint16_t PATH_VERSION_WITH_PARENTS = 21;
// The stored link count may not exceed what an index can address.
static_assert(MAX_PATH_NODES <= PATH_NODE_NONE);

// ======== the records ========

// One link of a node to a neighbour, as stored (12 bytes).
struct PathLink {
  float cost;                 // length: what a search adds for using it
  uint16_t nodeNum;           // the neighbour
  uint8_t disconnectCount;    // active disconnections; > 0 means disabled
  uint8_t reserved[2];
  uint8_t badplaceCounts[3];  // per team 1, 2, 3
};
static_assert(sizeof(PathLink) == 12);
static_assert(offsetof(PathLink, nodeNum) == 4 && offsetof(PathLink, disconnectCount) == 6 &&
              offsetof(PathLink, badplaceCounts) == 9);

// The five names at PathNode::names.
enum PathNodeName : uint32_t {
  PATH_NAME_TARGETNAME = 0,
  PATH_NAME_SCRIPT_LINKNAME = 1,
  PATH_NAME_SCRIPT_NOTEWORTHY = 2,
  PATH_NAME_TARGET = 3,
  PATH_NAME_ANIMSCRIPT = 4,
};

// The record's fields as this subsystem reads them.
static_assert(sizeof(PathNode) == 184);
static_assert(offsetof(PathNode, type) == 0 && offsetof(PathNode, spawnflags) == 4 && offsetof(PathNode, names) == 8 &&
              offsetof(PathNode, traverseScript) == 28 && offsetof(PathNode, origin) == 32 &&
              offsetof(PathNode, angles) == 44 && offsetof(PathNode, forward) == 48 &&
              offsetof(PathNode, name38) == 56 && offsetof(PathNode, minusedistsq) == 60 &&
              offsetof(PathNode, overlapNodes) == 64 && offsetof(PathNode, traverseBitIndex) == 68 &&
              offsetof(PathNode, linkCount) == 70 && offsetof(PathNode, links) == 72);
static_assert(offsetof(PathNode, ownerSlot) == 88 && offsetof(PathNode, teamBlockTimes) == 92 &&
              offsetof(PathNode, freeTime) == 104 && offsetof(PathNode, enabledLinkCount) == 108 &&
              offsetof(PathNode, overlapHoldCount) == 110 && offsetof(PathNode, turretEntity) == 112 &&
              offsetof(PathNode, traversePathCount) == 114 && offsetof(PathNode, badplaceTeams) == 115 &&
              offsetof(PathNode, dangerTimes) == 116 && offsetof(PathNode, searchStamp) == 136 &&
              offsetof(PathNode, searchCost) == 160);
// Run-time state cleared at level start: [88, 132) and [136, 184).
inline constexpr size_t PATH_NODE_RUNTIME_START = 88;
inline constexpr size_t PATH_NODE_RUNTIME_END = 132;
inline constexpr size_t PATH_NODE_SEARCH_START = 136;

// Node kinds (PathNode::type).
enum PathNodeKind : uint16_t {
  NODE_ERROR = 0,
  NODE_PATH = 1,
  NODE_COVER_STAND = 2,
  NODE_COVER_CROUCH = 3,
  NODE_COVER_CROUCH_WINDOW = 4,
  NODE_COVER_PRONE = 5,
  NODE_COVER_RIGHT = 6,
  NODE_COVER_LEFT = 7,
  NODE_COVER_MULTI = 8,
  NODE_AMBUSH = 9,
  NODE_EXPOSED = 10,
  NODE_CONCEAL_STAND = 11,
  NODE_CONCEAL_CROUCH = 12,
  NODE_CONCEAL_PRONE = 13,
  NODE_DOOR = 14,
  NODE_DOOR_INTERIOR = 15,
  NODE_SCRIPTED = 16,
  NODE_NEGOTIATION_BEGIN = 17,
  NODE_NEGOTIATION_END = 18,
  NODE_TURRET = 19,
  NODE_GUARD = 20,
  NODE_PATH_3D = 21,
  NODE_COVER_UP_3D = 22,
  NODE_COVER_RIGHT_3D = 23,
  NODE_COVER_LEFT_3D = 24,
  NODE_EXPOSED_3D = 25,
  NODE_SCRIPTED_3D = 26,
  NODE_NEGOTIATION_BEGIN_3D = 27,
  NODE_NEGOTIATION_END_3D = 28,
  NODE_JUMP = 29,
  NODE_JUMP_ATTACK = 30,
  NODE_KIND_COUNT = 31,
};
// The kind's name as scripts see it ("Cover Stand"); "" beyond the table.
const char* Path_NodeKindName(uint32_t kind);
// The kind of that name (case-insensitive), or -1.
int32_t Path_FindNodeKind(const char* name);

// Kind masks: bit k for kind k.
inline constexpr uint32_t PATH_KINDS_COVER = 0x03C83DFCu;
inline constexpr uint32_t PATH_KINDS_3D = 0x1FE00000u;
inline constexpr uint32_t PATH_KINDS_WIDE_DISCONNECT = 0x70040000u;
inline constexpr uint32_t PATH_KINDS_DIRECTIONAL_COVER = 0x01C801FCu;
inline constexpr uint32_t PATH_KINDS_TURNED_COVER = 0x018000C0u;
inline constexpr uint32_t PATH_KINDS_TRAVERSAL_START = 0x68020000u;
inline constexpr uint32_t PATH_KINDS_ALL_BUT_ERROR = 0xFFFFFFFEu;

inline bool Path_NodeIsKind(const PathNode* node, uint32_t mask) { return node->type < 32 && (mask >> node->type & 1u); }

// Spawnflags read by the AI code.
inline constexpr int32_t PNF_SKIP_RADIUS = 0x1;
inline constexpr int32_t PNF_NO_STAND = 0x4;
inline constexpr int32_t PNF_NO_CROUCH = 0x8;
inline constexpr int32_t PNF_NO_PRONE = 0x10;
inline constexpr int32_t PNF_CHOKEPOINT = 0x20;
inline constexpr int32_t PNF_SHAREABLE = 0x40;
inline constexpr int32_t PNF_NOT_HUMAN = 0x100;
inline constexpr int32_t PNF_NOT_DOG = 0x200;
inline constexpr int32_t PNF_KEEP_PARTNER_LINK = 0x400;
inline constexpr int32_t PNF_TRAVERSAL_MASKED = 0x800;
inline constexpr int32_t PNF_USE_OVER = 0x2000;
inline constexpr int32_t PNF_USE_LEFT = 0x4000;
inline constexpr int32_t PNF_USE_RIGHT = 0x8000;
inline constexpr int32_t PNF_NEAREST_FLAGGED = 0x20000;
inline constexpr int32_t PNF_FACE_ANGLE = 0x80000;

// The owner field: a sentient handle (slot + 1, position in its list).
static_assert(offsetof(PathNode, ownerHandle) == offsetof(PathNode, ownerSlot) + 2);
inline SentientHandle* Path_NodeOwner(PathNode* node) { return reinterpret_cast<SentientHandle*>(&node->ownerSlot); }
inline const SentientHandle* Path_NodeOwner(const PathNode* node) {
  return reinterpret_cast<const SentientHandle*>(&node->ownerSlot);
}

inline ScrString Path_NodeName(const PathNode* node, PathNodeName which) { return node->names[which]; }
// The node's links (linkCount of them; the first enabledLinkCount enabled).
inline PathLink* Path_NodeLinks(const PathNode* node) { return reinterpret_cast<PathLink*>(node->links); }
// After parent resolution: the parent's entity number, 0 for none.
inline uint32_t Path_NodeParentNum(const PathNode* node) { return node->name38; }

// ======== the level's node store ========

// The map's path data: installs it as the level's (null: a level without
// paths). The data comes from a fast file and every index in it is checked
// before anything reads through it: a store of more than MAX_PATH_NODES
// nodes, a link or overlap node the data does not have, a missing array
// its count promises, a kd-tree split on an axis above 2, a leaf listing a
// node the data does not have (or more nodes than there are), or trees
// deeper than DB_MAX_PATH_TREE_DEPTH or larger than PATH_MAX_TREE_RECORDS
// is damaged content: the recoverable error (code 1) and no data installed.
// Resets the run-time state of every node and the links (Path_ResetLinks).
void Path_SetLevelData(PathData* data);
// The checks alone (the same error on damaged data).
void Path_ValidateLevelData(const PathData* data);
PathData* Path_GetLevelData();
uint32_t Path_NodeCount();

// Level start, before the map's entities spawn: clears the disconnect store
// and the badplaces, then installs the "aipaths" asset named by the map's
// BSP file name (none: no paths).
void Path_InitLevel();
// Level end: reconnects every node group, clears the badplaces, frees the
// node script objects, forgets the data and the spawned-node count.
void Path_ShutdownLevel();
// Level start: the run-time bytes of every node cleared, turrets none, and
// the links reset.
void Path_ResetDynamicState();

// The node of an index, or null for PATH_NODE_NONE and indices the level
// does not have.
PathNode* Path_NodeByIndex(uint32_t index);
inline PathNode* Path_NodeFromIndex(int32_t index) { return index < 0 ? nullptr : Path_NodeByIndex(uint32_t(index)); }
// The node's index (0 to 8191).
uint32_t Path_NodeIndex(const PathNode* node);

// Binds the next stored record to the map entity being spawned (a
// classname beginning "node_"; vars its spawn values, may be null): nothing
// while "g_spawnai" is off, past MAX_PATH_NODES (counted as dropped) or past
// the stored count. The entity's spawn values other than the twelve node
// fields become script variables of the node as the key-type table declares
// them (string, float or integer; a key declared as a vector is a script
// error); the 3D cover and exposed kinds also get "script_angles" from
// their "angles" when the table declares it: (floor(pitch), floor(yaw -
// stored yaw), floor(roll)). Returns the node bound, or null.
PathNode* Path_SpawnNode(const SpawnVars* vars = nullptr);
uint32_t Path_SpawnedNodeCount();
uint32_t Path_DroppedNodeCount();

// Once per level, after the map's entities exist: each parent name becomes
// the number of the first entity whose targetname it is (no match: the
// fatal error "Could not find parent %s"); data older than version 21 has
// no parents. Dynamic trees learn their carrier.
void Path_ResolveNodeParents();
inline void Path_ResolveNodeParentsOnce() { Path_ResolveNodeParents(); }
// Whether a dynamic tree of the data rides on that entity.
bool Path_IsNodeTreeOwner(uint32_t entnum);
// Before a saved level is restored: the badplaces cleared and the script
// object of every spawned node freed.
void Path_FreeNodeScriptObjects();
// fn(node, arg) for every record of the data, in index order.
void Path_ForEachNode(void (*fn)(PathNode* node, void* arg), void* arg);

// Save-game numbering: index + 1, 0 for none; a number past the spawned
// count is the recoverable error "Path_LoadNode: node out of range (%i)".
uint32_t Path_SaveNodeIndex(const PathNode* node);
PathNode* Path_LoadNode(uint32_t number);

// Scans of the spawned nodes in index order.
PathNode* Path_FirstNodeOfKinds(uint32_t kindMask);
PathNode* Path_NextNodeOfKinds(const PathNode* node, uint32_t kindMask);
// Case-insensitive position in the data's name list, -1 when absent.
int32_t Path_FindNameIndex(const char* text);
// Sets the kind to NODE_ERROR (a traversal without its script).
void Path_DisableNode(PathNode* node);

// ======== positions and directions ========

// The parent entity of an attached node, or null.
GameEntity* Path_NodeParent(const PathNode* node);
// World origin: the stored one moved with the parent entity.
void Path_GetNodeOrigin(const PathNode* node, float* out);
void Path_NodeLocalToWorld(const PathNode* node, float* point);
void Path_NodeWorldToLocal(const PathNode* node, float* point);
// The yaw, plus the parent's yaw (normalised to [-180, 180)) when attached.
float Path_GetNodeWorldYaw(const PathNode* node);
// The yaw turned for side cover: -90 for Cover Right (3D), +90 for Cover
// Left (3D).
float Path_NodeFacingYaw(const PathNode* node);
// The 2D forward: from Path_GetNodeWorldYaw when attached, else the stored one.
void Path_GetNodeWorldForward(const PathNode* node, float* out);
// (0, world yaw, 0).
void Path_GetNodeAngles(const PathNode* node, float* out);
// Stance mask: bit 0 stand, 1 crouch, 2 prone, each unless forbidden.
inline uint32_t Path_GetNodeAllowedStances(const PathNode* node) { return (~uint32_t(node->spawnflags) >> 2) & 7u; }
// The actor box tested against nodes: (0, 0, 36) / (25, 25, 36) for mechs
// (species 4), else (0, 0, 36) / (15, 15, 36).
void Path_GetActorNodeBox(int32_t species, float* outBox6);

// ======== script objects (class 2) ========

// Pushes the node's script object (entity number = index).
void Scr_AddPathnode(const PathNode* node);
// The node an argument refers to; anything but a path-node object is a
// script error (null).
PathNode* Scr_GetPathnode(uint32_t index);
// The node of a script entity reference of class 2, else a script error.
PathNode* Path_NodeFromEntityRef(uint32_t ref);
