// The builtins scripts use on path nodes: finding nodes (by key, in a
// radius, linked), reading the properties that are not plain fields
// (stances, cover directions, held state) and the few changes scripts may
// make (turret entity, the shareable flag).
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "game/ai/path_node.h"
#include "game/ai/path_node_fields.h"
#include "game/ai/actor_path.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace {

// The node a method is called on; a script error for any other self.
PathNode* selfNode(ScrEntRef self) {
  // The class is checked before the number is used, because a number from another class would pick
  // an unrelated node. Callers use the result without a null test, so they rely on Scr_Error not
  // returning.
  PathNode* node = Scr_EntRefClass(self) == SCR_CLASS_PATHNODE ? Path_NodeByIndex(Scr_EntRefNum(self)) : nullptr;
  if (node == nullptr) Scr_Error("not a pathnode");
  return node;
}

// Callers run this before they read any argument; an extra argument is an error just like a
// missing one.
void needArgs(uint32_t count, const char* usage) {
  if (Scr_GetNumParam() != count) Scr_Error(usage);
}

// The kinds whose nodes may be made shareable, with the names the error
// lists them by.
struct ShareableKind {
  uint32_t kind;
  const char* name;
};
constexpr ShareableKind SHAREABLE_KINDS[] = {
    {NODE_TURRET, "NODE_TURRET"},
    {NODE_COVER_STAND, "NODE_COVER_STAND"},
    {NODE_COVER_CROUCH, "NODE_COVER_CROUCH"},
    {NODE_COVER_PRONE, "NODE_COVER_PRONE"},
    {NODE_CONCEAL_STAND, "NODE_CONCEALMENT_STAND"},
    {NODE_CONCEAL_CROUCH, "NODE_CONCEALMENT_CROUCH"},
    {NODE_CONCEAL_PRONE, "NODE_CONCEALMENT_PRONE"},
    {NODE_COVER_RIGHT, "NODE_COVER_RIGHT"},
    {NODE_COVER_LEFT, "NODE_COVER_LEFT"},
    {NODE_COVER_MULTI, "NODE_COVER_MULTI"},
    {NODE_COVER_UP_3D, "NODE_COVER_UP_3D"},
    {NODE_COVER_RIGHT_3D, "NODE_COVER_RIGHT_3D"},
    {NODE_COVER_LEFT_3D, "NODE_COVER_LEFT_3D"},
};

// The field of node at a canonical-string offset.
ScrString stringFieldOf(const PathNode* node, uint32_t offset) {
  // The offset is only known at run time, so the bytes are copied out instead of being read
  // through a cast pointer. The offset must be one that Path_FindNodeStringField gave for a string
  // field.
  ScrString s;
  std::memcpy(&s, reinterpret_cast<const uint8_t*>(node) + offset, sizeof(s));
  return s;
}

// 0xC3 and 0xC4: the nodes with an enabled link in the radius, not nearer
// than the minimum radius.
void nodesInRadius(bool sorted) {
  float origin[3];
  Scr_GetVector(0, origin);
  const float radius = Scr_GetFloat(1);
  const float minRadius = Scr_GetFloat(2);
  const uint32_t argc = Scr_GetNumParam();
  const float height = argc > 3 ? Scr_GetFloat(3) : 512.0f;
  uint32_t mask = 0xFFFFFFFFu;
  // Kind names start at argument 4, so a caller who wants them must also pass the height. The mask
  // then starts empty: a name that matches no kind adds nothing, and if none matches the result is
  // an empty array.
  if (argc > 4) {
    mask = 0;
    for (uint32_t i = 4; i < argc; ++i) {
      const char* name = Scr_GetString(i);
      if (strcasecmp(name, "Cover") == 0) {
        mask |= PATH_KINDS_COVER;
      } else {
        const int32_t kind = Path_FindNodeKind(name);
        // The kind number is the bit position that testNode checks, so kind 5 sets 0x20.
        if (kind >= 0) mask |= 1u << kind;
      }
    }
  }
  // The static buffer is overwritten by each call, so its hits must be used up before returning.
  // It also caps the result at 256 nodes, counted before the filters below.
  static PathNodeHit hits[256];
  const int32_t count = Path_NodesInCylinder(origin, nullptr, radius, height, hits, 256, mask);
  // The comparison puts nodes with enabled links first and the loop skips the others, so what
  // scripts receive runs nearest first.
  if (sorted) std::sort(hits, hits + count, Path_CompareNodeHits);
  const float minSq = minRadius * minRadius;
  Scr_MakeArray();
  for (int32_t i = 0; i < count; ++i) {
    const PathNode* node = hits[i].node;
    if (node->enabledLinkCount == 0) continue;
    if (minRadius != 0.0f) {
      float o[3];
      Path_GetNodeOrigin(node, o);
      const float dx = o[0] - origin[0], dy = o[1] - origin[1];
      // The distance is horizontal only, and a node exactly on the minimum radius stays in: with a
      // minimum of 100, offsets 60 and 80 give 10000, which is not less than 10000.
      if (dx * dx + dy * dy < minSq) continue;
    }
    Scr_AddPathnode(node);
    Scr_AddArray();
  }
}

// The key argument's field offset: false (with nothing pushed) for a key
// that names no node field; a field that is not a string is a script error.
bool keyField(uint32_t* offset, bool noFieldIsError) {
  const int32_t found = Path_FindNodeStringField(Scr_GetString(1), offset);
  if (found == 0) Scr_Error("key field is not a string");
  if (found < 0 && noFieldIsError) Scr_Error("key is not a pathnode field");
  return found > 0;
}

}  // namespace

// The array is made before any flag is tested, so a node with no cover direction yields an empty
// array instead of undefined. Each pushed string needs its own Scr_AddArray.
void PathScr_NodeCoverDirections(ScrEntRef self, uint32_t) {
  const PathNode* node = selfNode(self);
  Scr_MakeArray();
  if (node->spawnflags & PNF_USE_OVER) {
    Scr_AddString("over");
    Scr_AddArray();
  }
  if (node->spawnflags & PNF_USE_LEFT) {
    Scr_AddString("left");
    Scr_AddArray();
  }
  if (node->spawnflags & PNF_USE_RIGHT) {
    Scr_AddString("right");
    Scr_AddArray();
  }
}

// The flags forbid stances, so the tests go from tallest to lowest and the first one not forbidden
// wins. A node with only PNF_NO_STAND set answers "crouch".
void PathScr_NodeHighestStance(ScrEntRef self, uint32_t) {
  const PathNode* node = selfNode(self);
  if (!(node->spawnflags & PNF_NO_STAND)) Scr_AddString("stand");
  else if (!(node->spawnflags & PNF_NO_CROUCH)) Scr_AddString("crouch");
  else if (!(node->spawnflags & PNF_NO_PRONE)) Scr_AddString("prone");
  else Scr_Error("node does not allow any stance");
}

// The stance names are case-sensitive, and any other text returns without pushing a value.
void PathScr_NodeAllowsStance(ScrEntRef self, uint32_t) {
  const PathNode* node = selfNode(self);
  const char* stance = Scr_GetString(0);
  int32_t forbidden;
  if (std::strcmp(stance, "stand") == 0) forbidden = PNF_NO_STAND;
  else if (std::strcmp(stance, "crouch") == 0) forbidden = PNF_NO_CROUCH;
  else if (std::strcmp(stance, "prone") == 0) forbidden = PNF_NO_PRONE;
  else return;
  Scr_AddInt(!(node->spawnflags & forbidden));
}

// Pushes a node only when exactly one matches. No match, or a key that names no field, pushes
// nothing, and a second match is a script error.
void PathScr_GetNodeByKey(ScrEntRef, uint32_t) {
  const ScrString value = Scr_GetConstString(0);
  uint32_t offset = 0;
  if (!keyField(&offset, false)) return;
  const PathNode* match = nullptr;
  for (uint32_t i = 0; i < Path_SpawnedNodeCount(); ++i) {
    const PathNode* node = Path_NodeByIndex(i);
    const ScrString s = stringFieldOf(node, offset);
    // Interned strings are compared by id, not by text. An unset field holds 0 and is skipped, so
    // it cannot match.
    if (s == 0 || s != value) continue;
    if (match) Scr_Error("GetNode used with more than one node");
    match = node;
  }
  if (match) Scr_AddPathnode(match);
}

// Unlike the single-node lookup, a key that names no field is an error here, and no match gives an
// empty array.
void PathScr_GetNodesByKey(ScrEntRef, uint32_t) {
  const ScrString value = Scr_GetConstString(0);
  uint32_t offset = 0;
  keyField(&offset, true);
  Scr_MakeArray();
  for (uint32_t i = 0; i < Path_SpawnedNodeCount(); ++i) {
    const PathNode* node = Path_NodeByIndex(i);
    const ScrString s = stringFieldOf(node, offset);
    if (s == 0 || s != value) continue;
    Scr_AddPathnode(node);
    Scr_AddArray();
  }
}

void PathScr_GetAllNodes(ScrEntRef, uint32_t) {
  Scr_MakeArray();
  for (uint32_t i = 0; i < Path_SpawnedNodeCount(); ++i) {
    Scr_AddPathnode(Path_NodeByIndex(i));
    Scr_AddArray();
  }
}

void PathScr_GetNodesInRadius(ScrEntRef, uint32_t) { nodesInRadius(false); }
void PathScr_GetNodesInRadiusSorted(ScrEntRef, uint32_t) { nodesInRadius(true); }

void PathScr_GetLinkedNodes(ScrEntRef, uint32_t) {
  const PathNode* node = Scr_GetPathnode(0);
  if (node == nullptr) return;
  const bool enabledOnly = Scr_GetNumParam() > 1 && Scr_GetInt(1) != 0;
  // Both counts index the same array from its start, so enabled links must occupy the leading
  // entries: with 5 links of which 3 are enabled, entries 0 to 2 are returned.
  const uint32_t count = enabledOnly ? node->enabledLinkCount : node->linkCount;
  const PathLink* links = Path_NodeLinks(node);
  Scr_MakeArray();
  for (uint32_t l = 0; l < count; ++l) {
    Scr_AddPathnode(Path_NodeByIndex(links[l].nodeNum));
    Scr_AddArray();
  }
}

void PathScr_SetNodeTurret(ScrEntRef, uint32_t) {
  needArgs(2, "usage: SetTurretNode( node, turret )");
  PathNode* node = Scr_GetPathnode(0);
  GameEntity* turret = Scr_GetEntity(1);
  if (node == nullptr || turret == nullptr) return;
  if (node->type != NODE_TURRET) Scr_Error("node is not a turret node");
  if (turret->eType != ET_TURRET) Scr_Error("entity is not a turret");
  // The node keeps the entity's number, not a pointer; Path_GetTurretNodeYawLimits looks the
  // entity up again on each call.
  node->turretEntity = int32_t(turret->number);
}

void PathScr_ClearNodeTurret(ScrEntRef, uint32_t) {
  needArgs(1, "usage: UnsetTurretNode( node )");
  PathNode* node = Scr_GetPathnode(0);
  if (node == nullptr) return;
  if (node->type != NODE_TURRET) Scr_Error("node is not a turret node");
  // Cleared to -1 because 0 would be taken for a valid entity number.
  node->turretEntity = -1;
}

void PathScr_SetNodeShareable(ScrEntRef, uint32_t) {
  needArgs(2, "usage: SetNodeShareable( node, shareable )");
  PathNode* node = Scr_GetPathnode(0);
  if (node == nullptr) return;
  const bool shareable = Scr_GetInt(1) != 0;
  bool allowed = false;
  for (const ShareableKind& k : SHAREABLE_KINDS) allowed |= node->type == k.kind;
  if (!allowed) {
    char text[512] = "node must be one of:";
    for (const ShareableKind& k : SHAREABLE_KINDS) {
      // The size passed is the room left minus one for the terminator, so a longer list would be
      // cut short instead of running past the buffer.
      std::strncat(text, " ", sizeof(text) - std::strlen(text) - 1);
      std::strncat(text, k.name, sizeof(text) - std::strlen(text) - 1);
    }
    Scr_Error(text);
  }
  if (shareable) node->spawnflags |= PNF_SHAREABLE;
  else node->spawnflags &= ~PNF_SHAREABLE;
}

void PathScr_IsNodeHeld(ScrEntRef, uint32_t) {
  const PathNode* node = Scr_GetPathnode(0);
  if (node == nullptr) return;
  // The end time itself still counts as held: with a freeTime of 5000 the answer is 1 at time 5000
  // and 0 at 5001.
  Scr_AddInt(G_GetTime() <= node->freeTime);
}

void PathScr_GetNearestNode(ScrEntRef, uint32_t) {
  float origin[3];
  Scr_GetVector(0, origin);
  // A non-zero flag lets the line test pass through what only blocks sight.
  const bool seeThrough = Scr_GetNumParam() > 1 && Scr_GetInt(1) != 0;
  // Zero initialisation leaves planes and box null and unlimitedHeight off, so the search uses its
  // height band and its own line-test boxes.
  PathNearestQuery q{};
  q.origin = origin;
  q.traceMask = seeThrough ? 0x02020011u : PATH_TRACE_MASK;
  q.kindMask = PATH_KINDS_ALL_BUT_ERROR;
  q.radius = PATH_NEAREST_RADIUS;
  q.referenceEntity = 3999;
  q.allowFallback = 1;
  static PathNodeHit work[PATH_NEAREST_CANDIDATES];
  int32_t candidates = 0;
  // When no node qualifies, no value is pushed.
  if (const PathNode* node = Path_FindNearestNode(&q, work, PATH_NEAREST_CANDIDATES, &candidates))
    Scr_AddPathnode(node);
}

void PathScr_NodesVisible(ScrEntRef, uint32_t) {
  const PathNode* a = Scr_GetPathnode(0);
  const PathNode* b = Scr_GetPathnode(1);
  if (a == nullptr || b == nullptr) return;
  Scr_AddInt(Path_NodesVisible(a, b));
}

void PathScr_FindPathNodes(ScrEntRef, uint32_t) {
  const uint32_t argc = Scr_GetNumParam();
  if (argc < 2) Scr_Error("usage: FindPath( start, end, [allowNegotiation], [startNode], [endNode] )");
  float start[3], goal[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, goal);
  static ActorPath path;
  // The path is static and keeps its contents between calls, so it is initialised before each
  // search and cleared on both ways out.
  Path_Init(&path);
  path.contentMask = PATH_TRACE_MASK;
  PathSearchRequest r;
  Path_ClearRequest(&r);
  r.path = &path;
  r.startPos = start;
  r.goalPos = goal;
  // Negotiation is allowed unless the script passes 0 as the third argument.
  r.allowNegotiation = argc > 2 ? uint32_t(Scr_GetInt(2)) : 1u;
  if (argc > 3) r.startNode = Scr_GetPathnode(3);
  if (argc > 4) r.goalNode = Scr_GetPathnode(4);
  if (!Path_FindPath(&r)) {
    Path_Clear(&path);
    return;
  }
  Scr_MakeArray();
  for (int32_t i = path.pointCount - 1; i >= 0; --i) {
    // A negative node number marks a point that belongs to no node. Such points are left out, so
    // the array can be shorter than the path.
    if (path.points[i].node < 0) continue;
    Scr_AddPathnode(Path_NodeByIndex(uint32_t(path.points[i].node)));
    Scr_AddArray();
  }
  Path_Clear(&path);
}
