// The level's path-node store: the installed "aipaths" data, node binding
// at spawn, parents, transforms and the nodes' script objects.
//
// Invariant: once Path_SetLevelData accepted the data, every link target and
// every overlap node is an index below the node count, and the count is at
// most MAX_PATH_NODES; the rest of the AI code indexes through them freely.
#include "game/ai/path_node.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/math/math_angles.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "game/ai/path_node_fields.h"
#include "game/ai/sentient.h"
#include "game/g_spawn.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/g_entity.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace {

// Indexed directly by PathNode::type, so the order must follow PathNodeKind: entry 17 is "Begin"
// because NODE_NEGOTIATION_BEGIN is 17. Path_FindNodeKind compares against each entry up to
// NODE_KIND_COUNT, so a new kind needs its name here too; a gap would leave a null pointer.
constexpr const char* NODE_KIND_NAMES[NODE_KIND_COUNT] = {
    "Error",          "Path",          "Cover Stand",   "Cover Crouch", "Cover Crouch Window", "Cover Prone",
    "Cover Right",    "Cover Left",    "Cover Multi",   "Ambush",       "Exposed",             "Conceal Stand",
    "Conceal Crouch", "Conceal Prone", "Door",          "Door Interior", "Scripted",           "Begin",
    "End",            "Turret",        "Guard",         "Path 3D",      "Cover Up 3D",         "Cover Right 3D",
    "Cover Left 3D",  "Exposed 3D",    "Scripted 3D",   "Begin 3D",     "End 3D",              "Jump",
    "Jump Attack",
};

struct PathStore {
  // Borrowed from the asset database or the caller and never freed here; null means a level
  // without paths.
  PathData* data;
  // Both the number of bound nodes and the index of the next record to bind, so the spawned nodes
  // are exactly the indices 0 to spawnedCount - 1.
  uint32_t spawnedCount;
  uint32_t droppedCount;
};
PathStore g_paths;

// The version the stored data carries (the u16 after the parents-resolved
// byte).
constexpr size_t PATH_DATA_VERSION_OFFSET = 0x1A;
// The version shares the scriptStringsAt38 area of the record and has no field of its own. If the
// record layout moves, this assert stops the build before dataVersion can read the wrong bytes.
static_assert(offsetof(PathData, scriptStringsAt38) + 2 == PATH_DATA_VERSION_OFFSET &&
              PATH_DATA_VERSION_OFFSET + 2 <= offsetof(PathData, bytes20Count));

uint16_t dataVersion(const PathData* data) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(data) + PATH_DATA_VERSION_OFFSET, sizeof(v));
  return v;
}

float normalise180(float a) { return (a / 360.0f - std::floor(a / 360.0f + 0.5f)) * 360.0f; }

// Refuses data whose indices would reach outside the node array, and trees
// a search could not walk safely.
struct TreeCheck {
  const PathData* data;
  const char* name;
  uint32_t records;  // tree records walked so far, over every tree
};

// Recurses into the first child and loops on the second, so the call stack is no deeper than the
// depth limit, and a cycle ends in one of the two limit errors. A null child simply ends its
// branch. The checks build on one another and count on Com_Error not returning.
void validateTree(TreeCheck& check, const PathNodeTree* tree, int32_t depth) {
  while (tree) {
    if (depth > DB_MAX_PATH_TREE_DEPTH)
      Com_Error(ERR_DROP, "\x1fPath data '%s' has a tree deeper than %d", check.name, DB_MAX_PATH_TREE_DEPTH);
    // Counted per visit and not per distinct record. The depth limit alone would not bound the
    // work, since records that share children can double the number of visits at each level.
    if (++check.records > PATH_MAX_TREE_RECORDS)
      Com_Error(ERR_DROP, "\x1fPath data '%s' has trees of more than %u records", check.name, PATH_MAX_TREE_RECORDS);
    // A negative axis marks a leaf; 0 to 2 is a split with two children.
    if (tree->axis < 0) {
      const PathNodeTreeLeaf& leaf = tree->leaf;
      // The count is bounded and the array pointer tested before the loop below reads through
      // them.
      if (leaf.nodeCount > check.data->nodeCount)
        Com_Error(ERR_DROP, "\x1fPath data '%s' has a tree leaf of %u nodes of %u", check.name, leaf.nodeCount,
                  check.data->nodeCount);
      if (leaf.nodeCount != 0 && leaf.nodes == nullptr)
        Com_Error(ERR_DROP, "\x1fPath data '%s' has a tree leaf without its nodes", check.name);
      for (uint32_t i = 0; i < leaf.nodeCount; ++i)
        if (leaf.nodes[i] >= check.data->nodeCount)
          Com_Error(ERR_DROP, "\x1fPath data '%s' has a tree leaf listing node %u of %u", check.name, leaf.nodes[i],
                    check.data->nodeCount);
      return;
    }
    if (tree->axis > 2) Com_Error(ERR_DROP, "\x1fPath data '%s' has a tree split on axis %d", check.name, tree->axis);
    ++depth;
    validateTree(check, tree->children[0], depth);
    tree = tree->children[1];
  }
}

void validateTrees(TreeCheck& check, const PathNodeTree* trees, int32_t count) {
  if (count < 0) Com_Error(ERR_DROP, "\x1fPath data '%s' has %d trees", check.name, count);
  if (count != 0 && trees == nullptr) Com_Error(ERR_DROP, "\x1fPath data '%s' has no tree array", check.name);
  for (int32_t t = 0; t < count; ++t) validateTree(check, &trees[t], 0);
}

// Works from the outside in: the node count, then the array, then each node's links and overlaps,
// then the trees. Each step reads only what the earlier ones have accepted, so the order matters.
void validate(const PathData* data) {
  const char* name = data->name ? data->name : "?";
  if (data->nodeCount > MAX_PATH_NODES)
    Com_Error(ERR_DROP, "\x1fPath data '%s' has %u nodes: MAX_PATH_NODES is %u", name, data->nodeCount,
              MAX_PATH_NODES);
  if (data->nodeCount != 0 && data->nodes == nullptr) Com_Error(ERR_DROP, "\x1fPath data '%s' has no node array", name);
  for (uint32_t i = 0; i < data->nodeCount; ++i) {
    const PathNode& n = data->nodes[i];
    if (n.linkCount != 0 && n.links == nullptr) Com_Error(ERR_DROP, "\x1fPath node %u of '%s' has no links", i, name);
    const PathLink* links = Path_NodeLinks(&n);
    for (uint32_t l = 0; l < n.linkCount; ++l)
      if (links[l].nodeNum >= data->nodeCount)
        Com_Error(ERR_DROP, "\x1fPath node %u of '%s' links to node %u of %u", i, name, links[l].nodeNum,
                  data->nodeCount);
    // A negative overlap entry means no node; only entries from 0 up are tested as indices.
    for (int16_t o : n.overlapNodes)
      if (o >= 0 && uint32_t(o) >= data->nodeCount)
        Com_Error(ERR_DROP, "\x1fPath node %u of '%s' overlaps node %d of %u", i, name, o, data->nodeCount);
  }
  if (data->bytes20Count != 0 && data->bytes20 == nullptr)
    Com_Error(ERR_DROP, "\x1fPath data '%s' has no visibility table", name);
  // One check object serves the static and the dynamic trees, so PATH_MAX_TREE_RECORDS limits
  // their total and not each tree.
  TreeCheck check{data, name, 0};
  // The stored count is unsigned but is passed on as int32_t. A value of 2^31 or more would turn
  // negative there, so it is refused here while it can still be printed as stored.
  if (int32_t(data->treeCount) < 0) Com_Error(ERR_DROP, "\x1fPath data '%s' has %u trees", name, data->treeCount);
  validateTrees(check, data->trees, int32_t(data->treeCount));
  if (data->treeListCount != 0 && data->treeLists == nullptr)
    Com_Error(ERR_DROP, "\x1fPath data '%s' has no dynamic tree array", name);
  for (uint32_t t = 0; t < data->treeListCount; ++t)
    validateTrees(check, data->treeLists[t].trees, data->treeLists[t].treeCount);
}

// The node fields: spawn values of these names are the record's own, never
// script variables.
bool isNodeFieldKey(const char* key) {
  for (uint32_t i = 0; i < Path_GetNodeFieldCount(); ++i)
    if (!std::strcmp(Path_GetNodeFieldName(i), key)) return true;
  return false;
}

// The key's value as the script variable the key-type table declares; keys
// the table does not declare are left alone (and make no object).
void setSpawnVariable(uint32_t nodeIndex, const char* key, const char* value) {
  const uint32_t canonical = Scr_GetCanonicalName(key);
  ScrValueType type = VAR_UNDEFINED;
  // Leaving here, before any value is built, is what keeps undeclared keys from creating a script
  // object for the node.
  if (canonical == 0 || Scr_FindKeyType(canonical, &type) == 0) return;
  ScrValue v = Scr_UndefinedValue();
  switch (type) {
    case VAR_STRING:
      v.type = VAR_STRING;
      v.u.stringValue = ScrString_Intern(value, 0);
      break;
    // Text that is not a number becomes 0 here and in the integer case; an integer key stops at
    // the first character that does not fit, so "12.7" gives 12.
    case VAR_FLOAT: v = Scr_FloatValue(float(std::strtod(value, nullptr))); break;
    case VAR_INTEGER: v = Scr_IntValue(std::atoi(value)); break;
    case VAR_VECTOR:
      Scr_Error(va("path node key '%s' cannot be a vector", key));
      return;
    default: return;
  }
  Scr_SetEntityFieldValue(Scr_GetEntityId(nodeIndex, SCR_CLASS_PATHNODE), canonical, v);
}

// The 3D cover kinds keep the map's full angles as "script_angles", the yaw
// relative to the node's own.
void setScriptAngles(uint32_t nodeIndex, const PathNode* node, const char* angles) {
  const uint32_t canonical = Scr_GetCanonicalName("script_angles");
  if (canonical == 0 || Scr_FindKeyType(canonical, nullptr) == 0) return;
  // Zeroed first because sscanf writes only the numbers it finds: "10 90" leaves the roll at 0.
  float a[3] = {0.0f, 0.0f, 0.0f};
  std::sscanf(angles, "%f %f %f", &a[0], &a[1], &a[2]);
  // With a map yaw of 135 and a stored yaw of 90 the script sees 45. floor rounds towards minus
  // infinity, so -0.5 becomes -1.
  const float v[3] = {std::floor(a[0]), std::floor(a[1] - node->angles), std::floor(a[2])};
  ScrValue value = Scr_UndefinedValue();
  value.type = VAR_VECTOR;
  value.u.vectorValue = Scr_AllocVector(v);
  Scr_SetEntityFieldValue(Scr_GetEntityId(nodeIndex, SCR_CLASS_PATHNODE), canonical, value);
}

// The nodes' owners leave their sentients' handle lists before the records
// are cleared or the data goes.
void releaseOwners() {
  for (uint32_t i = 0; i < Path_NodeCount(); ++i) {
    PathNode& n = g_paths.data->nodes[i];
    if (n.ownerSlot) SentientHandle_Set(Path_NodeOwner(&n), nullptr);
  }
}

}  // namespace

const char* Path_NodeKindName(uint32_t kind) { return kind < NODE_KIND_COUNT ? NODE_KIND_NAMES[kind] : ""; }

int32_t Path_FindNodeKind(const char* name) {
  for (uint32_t k = 0; k < NODE_KIND_COUNT; ++k)
    if (I_stricmp(NODE_KIND_NAMES[k], name) == 0) return int32_t(k);
  return -1;
}

// ======== the store ========

void Path_ValidateLevelData(const PathData* data) {
  if (data) validate(data);
}

void Path_SetLevelData(PathData* data) {
  // Validation comes before any change, so refused data leaves the previously installed data and
  // its owners as they were.
  if (data) validate(data);
  releaseOwners();
  g_paths.data = data;
  g_paths.spawnedCount = 0;
  g_paths.droppedCount = 0;
  Path_ResetDynamicState();
}

PathData* Path_GetLevelData() { return g_paths.data; }
uint32_t Path_NodeCount() { return g_paths.data ? g_paths.data->nodeCount : 0; }

// The store is emptied before the asset is looked up. If that asset then fails validation, the
// level is left without paths and not with the previous level's nodes.
void Path_InitLevel() {
  Path_ClearDisconnects();
  BadPlace_ClearAll();
  releaseOwners();
  g_paths = PathStore{};
  char bspName[256];
  Com_GetBspFilename(bspName, sizeof(bspName), Dvar_GetStringByName("mapname"));
  PathData* data = bspName[0] ? static_cast<PathData*>(DB_FindAssetHeader(ASSET_TYPE_AIPATHS, bspName, false).data)
                              : nullptr;
  Path_SetLevelData(data);
}

// The order matters: groups are reconnected while the node records can still be reached, and the
// script objects are freed while spawnedCount still says how many there are. Clearing g_paths has
// to come last.
void Path_ShutdownLevel() {
  Path_ConnectAllNodeGroups();
  // Node objects exist only while the game's class arrays do.
  Path_FreeNodeScriptObjects();
  releaseOwners();
  g_paths = PathStore{};
}

// spawnedCount is left alone, so the nodes stay bound and Path_LoadNode still accepts their
// numbers afterwards.
void Path_FreeNodeScriptObjects() {
  BadPlace_ClearAll();
  if (Scr_GetClassEntityArrayId(SCR_CLASS_PATHNODE) != 0)
    for (uint32_t i = 0; i < g_paths.spawnedCount; ++i) Scr_FreeEntityNum(i, SCR_CLASS_PATHNODE);
}

void Path_ForEachNode(void (*fn)(PathNode* node, void* arg), void* arg) {
  for (uint32_t i = 0; i < Path_NodeCount(); ++i) fn(&g_paths.data->nodes[i], arg);
}

void Path_ResetDynamicState() {
  releaseOwners();
  for (uint32_t i = 0; i < Path_NodeCount(); ++i) {
    auto* bytes = reinterpret_cast<uint8_t*>(&g_paths.data->nodes[i]);
    // Clears two ranges and keeps the four bytes at 132 to 135 between them, as well as everything
    // stored below 88, such as type, origin and links.
    std::memset(bytes + PATH_NODE_RUNTIME_START, 0, PATH_NODE_RUNTIME_END - PATH_NODE_RUNTIME_START);
    std::memset(bytes + PATH_NODE_SEARCH_START, 0, sizeof(PathNode) - PATH_NODE_SEARCH_START);
    // Has to follow the memset, which covers this field: -1 means no turret, while the cleared
    // value 0 would read as an entity number.
    g_paths.data->nodes[i].turretEntity = -1;
  }
  // The memset also zeroed enabledLinkCount, which would make every link count as disabled.
  // Path_ResetLinks enables them again, so it must come after the loop.
  Path_ResetLinks();
}

PathNode* Path_NodeByIndex(uint32_t index) {
  if (index == PATH_NODE_NONE || index >= Path_NodeCount()) return nullptr;
  return &g_paths.data->nodes[index];
}

// Plain pointer subtraction: the node must be non-null and lie in the installed array.
uint32_t Path_NodeIndex(const PathNode* node) { return uint32_t(node - g_paths.data->nodes); }

// The n-th successful call binds the n-th stored record, so map entities must spawn in the order
// in which the data lists them. Nothing here compares the entity with the record. A call refused
// by the dvar does not use up a record.
PathNode* Path_SpawnNode(const SpawnVars* vars) {
  if (!Dvar_GetBoolByName("g_spawnai")) return nullptr;
  if (g_paths.spawnedCount >= MAX_PATH_NODES) {
    ++g_paths.droppedCount;
    return nullptr;
  }
  // Unlike the limit above, running past the stored records, or having no path data at all, is not
  // counted as dropped.
  if (g_paths.spawnedCount >= Path_NodeCount()) return nullptr;
  const uint32_t index = g_paths.spawnedCount++;
  PathNode* node = &g_paths.data->nodes[index];
  // Script variables need the class's object array (a running game).
  const bool objects = vars && Scr_GetClassEntityArrayId(SCR_CLASS_PATHNODE) != 0;
  if (objects) {
    for (int32_t i = 0; i < vars->count; ++i) {
      const char* key = ScrString_GetText(vars->vars[i].key);
      if (!isNodeFieldKey(key)) setSpawnVariable(index, key, vars->vars[i].value);
    }
  }
  // The stored angle is a single yaw in degrees: 0 gives the forward (1, 0), 90 gives (0, 1). For
  // an attached node this is still in the parent's frame; Path_GetNodeWorldForward takes care of
  // the parent's turn.
  const float yaw = node->angles * float(M_PI / 180.0);
  node->forward[0] = std::cos(yaw);
  node->forward[1] = std::sin(yaw);
  if (node->type == NODE_TURRET) {
    node->turretEntity = -1;
    return node;
  }
  // Tests a range of kinds, 22 to 25, and so depends on the 3D cover kinds and NODE_EXPOSED_3D
  // staying adjacent in PathNodeKind.
  if (objects && node->type >= NODE_COVER_UP_3D && node->type <= NODE_EXPOSED_3D) {
    if (const char* angles = G_SpawnVarString(vars, "angles", nullptr))
      setScriptAngles(index, node, angles);
  }
  return node;
}

uint32_t Path_SpawnedNodeCount() { return g_paths.spawnedCount; }
uint32_t Path_DroppedNodeCount() { return g_paths.droppedCount; }

void Path_ResolveNodeParents() {
  PathData* data = g_paths.data;
  // name38 holds a string before this pass and an entity number after it, so a second pass would
  // look up numbers as names. The flag lives in the data beside those values and tells
  // Path_NodeParent which of the two it will find.
  if (data == nullptr || data->scriptStringsAt38) return;
  data->scriptStringsAt38 = 1;
  if (dataVersion(data) < PATH_VERSION_WITH_PARENTS) {
    for (uint32_t i = 0; i < data->nodeCount; ++i) data->nodes[i].name38 = 0;
    return;
  }
  for (uint32_t i = 0; i < data->nodeCount; ++i) {
    PathNode& n = data->nodes[i];
    if (n.name38 == 0) continue;
    const ScrString name = n.name38;
    uint32_t found = 0;
    // Kept apart from found because 0 is also an index the search can return.
    bool matched = false;
    for (uint32_t e = 0; e < G_GetEntityCount() && !matched; ++e) {
      const GameEntity* ent = G_GetEntity(e);
      if (ent->inUse && ent->targetname == name) {
        found = e;
        matched = true;
      }
    }
    if (!matched) Com_Error(ERR_FATAL, "\x1f" "Could not find parent %s", ScrString_GetText(name));
    n.name38 = found;
  }
  // Runs after the parent loop because it reads the resolved numbers. The first node of a tree's
  // leftmost leaf stands for the whole tree: its parent becomes the carrier.
  for (uint32_t t = 0; t < data->treeListCount; ++t) {
    PathNodeTreeList& list = data->treeLists[t];
    const PathNodeTree* tree = list.treeCount > 0 ? list.trees : nullptr;
    // The step limit equals the depth that validation allows, so the leaf of any accepted tree is
    // reached.
    for (uint32_t depth = 0; tree && tree->axis >= 0 && depth < DB_MAX_PATH_TREE_DEPTH; ++depth)
      tree = tree->children[0];
    if (tree == nullptr || tree->axis >= 0 || tree->leaf.nodeCount == 0) continue;
    const uint16_t first = tree->leaf.nodes[0];
    const uint16_t carrier = first < data->nodeCount ? uint16_t(Path_NodeParentNum(&data->nodes[first])) : 0;
    // The carrier is kept as a u16 in the list's padding bytes; Path_IsNodeTreeOwner reads it back
    // the same way, so both must change together.
    std::memcpy(list.pad_0x0, &carrier, sizeof(carrier));
  }
}

// The answer means something only after Path_ResolveNodeParents has written the carriers.
bool Path_IsNodeTreeOwner(uint32_t entnum) {
  const PathData* data = g_paths.data;
  if (data == nullptr) return false;
  for (uint32_t t = 0; t < data->treeListCount; ++t) {
    uint16_t carrier;
    std::memcpy(&carrier, data->treeLists[t].pad_0x0, sizeof(carrier));
    if (carrier == entnum) return true;
  }
  return false;
}

uint32_t Path_SaveNodeIndex(const PathNode* node) { return node ? Path_NodeIndex(node) + 1 : 0; }

PathNode* Path_LoadNode(uint32_t number) {
  if (number == 0) return nullptr;
  // Checked against the spawned count, not the stored one: with 10 nodes spawned, number 10 is
  // node 9 and 11 is the error.
  if (number > g_paths.spawnedCount) Com_Error(ERR_DROP, "\x1fPath_LoadNode: node out of range (%i)", int32_t(number));
  return &g_paths.data->nodes[number - 1];
}

PathNode* Path_FirstNodeOfKinds(uint32_t kindMask) {
  for (uint32_t i = 0; i < g_paths.spawnedCount; ++i)
    if (Path_NodeIsKind(&g_paths.data->nodes[i], kindMask)) return &g_paths.data->nodes[i];
  return nullptr;
}

// Continues a scan begun with Path_FirstNodeOfKinds; the node must not be null, so stop as soon as
// either returns null.
PathNode* Path_NextNodeOfKinds(const PathNode* node, uint32_t kindMask) {
  for (uint32_t i = Path_NodeIndex(node) + 1; i < g_paths.spawnedCount; ++i)
    if (Path_NodeIsKind(&g_paths.data->nodes[i], kindMask)) return &g_paths.data->nodes[i];
  return nullptr;
}

int32_t Path_FindNameIndex(const char* text) {
  if (g_paths.data == nullptr || text == nullptr) return -1;
  // The list ends at its first null entry or after 32 names, so a name behind a gap is not found.
  for (uint32_t i = 0; i < PATH_MAX_NODE_NAMES && g_paths.data->texts[i]; ++i)
    if (I_stricmp(g_paths.data->texts[i], text) == 0) return int32_t(i);
  return -1;
}

// The type lies outside the bytes that Path_ResetDynamicState clears, so the node stays disabled
// across a reset. Masks without bit 0 skip it from then on.
void Path_DisableNode(PathNode* node) { node->type = NODE_ERROR; }

// ======== positions and directions ========

GameEntity* Path_NodeParent(const PathNode* node) {
  // Before resolution name38 is still a string and must not be used as an entity number.
  if (g_paths.data == nullptr || !g_paths.data->scriptStringsAt38) return nullptr;
  const uint32_t num = Path_NodeParentNum(node);
  if (num == 0) return nullptr;
  GameEntity* ent = G_GetEntity(num);
  // When the parent entity is no longer in use the node counts as unattached, and its stored local
  // values are then returned as world values.
  return ent && ent->inUse ? ent : nullptr;
}

// Changes the point in place, or leaves it alone without a parent. With the parent at (100, 0, 0)
// and yaw 90, the local point (10, 0, 0) becomes (100, 10, 0). The result is built in a separate
// array because each component needs all three inputs.
void Path_NodeLocalToWorld(const PathNode* node, float* point) {
  const GameEntity* parent = Path_NodeParent(node);
  if (parent == nullptr) return;
  Axis axis;
  AnglesToAxis(parent->currentAngles, axis);
  float out[3];
  for (int k = 0; k < 3; ++k)
    out[k] = point[0] * axis[0][k] + point[1] * axis[1][k] + point[2] * axis[2][k] + parent->currentOrigin[k];
  std::memcpy(point, out, sizeof(out));
}

// The inverse of Path_NodeLocalToWorld: the origin is subtracted first, then the offset is
// projected on each axis, which undoes the rotation because the axes are perpendicular unit
// vectors. (100, 10, 0) from the example there comes back as (10, 0, 0).
void Path_NodeWorldToLocal(const PathNode* node, float* point) {
  const GameEntity* parent = Path_NodeParent(node);
  if (parent == nullptr) return;
  Axis axis;
  AnglesToAxis(parent->currentAngles, axis);
  const float d[3] = {point[0] - parent->currentOrigin[0], point[1] - parent->currentOrigin[1],
                      point[2] - parent->currentOrigin[2]};
  for (int r = 0; r < 3; ++r) point[r] = d[0] * axis[r][0] + d[1] * axis[r][1] + d[2] * axis[r][2];
}

void Path_GetNodeOrigin(const PathNode* node, float* out) {
  std::memcpy(out, node->origin, sizeof(node->origin));
  Path_NodeLocalToWorld(node, out);
}

// Only the attached case is normalised: parent yaw 170 plus 30 gives -160, while an unattached
// node returns its stored yaw unchanged. The parent's pitch and roll play no part.
float Path_GetNodeWorldYaw(const PathNode* node) {
  const GameEntity* parent = Path_NodeParent(node);
  if (parent == nullptr) return node->angles;
  return normalise180(parent->currentAngles[1] + node->angles);
}

// The turned yaw is not normalised again: -170 for right cover gives -260, so callers comparing
// angles must wrap the difference.
float Path_NodeFacingYaw(const PathNode* node) {
  const float yaw = Path_GetNodeWorldYaw(node);
  switch (node->type) {
    case NODE_COVER_RIGHT:
    case NODE_COVER_RIGHT_3D: return yaw - 90.0f;
    case NODE_COVER_LEFT:
    case NODE_COVER_LEFT_3D: return yaw + 90.0f;
    default: return yaw;
  }
}

// Writes two floats only; a third component in the caller's vector keeps its old value.
void Path_GetNodeWorldForward(const PathNode* node, float* out) {
  if (Path_NodeParent(node) == nullptr) {
    out[0] = node->forward[0];
    out[1] = node->forward[1];
    return;
  }
  const float yaw = Path_GetNodeWorldYaw(node) * float(M_PI / 180.0);
  out[0] = std::cos(yaw);
  out[1] = std::sin(yaw);
}

void Path_GetNodeAngles(const PathNode* node, float* out) {
  out[0] = 0.0f;
  out[1] = Path_GetNodeWorldYaw(node);
  out[2] = 0.0f;
}

void Path_GetActorNodeBox(int32_t species, float* outBox6) {
  const float half = species == 4 ? 25.0f : 15.0f;
  const float box[6] = {0.0f, 0.0f, 36.0f, half, half, 36.0f};
  std::memcpy(outBox6, box, sizeof(box));
}

// ======== script objects ========

void Scr_AddPathnode(const PathNode* node) { Scr_AddEntityNum(Path_NodeIndex(node), SCR_CLASS_PATHNODE); }

PathNode* Path_NodeFromEntityRef(uint32_t ref) {
  if (Scr_EntRefClass(ref) == SCR_CLASS_PATHNODE) {
    // A reference of the right class can still carry a number the level does not have; that falls
    // through to the same script error.
    if (PathNode* node = Path_NodeByIndex(Scr_EntRefNum(ref))) return node;
  }
  Scr_Error();
  return nullptr;
}

PathNode* Scr_GetPathnode(uint32_t index) {
  // The parameter count is tested first so that the type calls only ever see an argument that was
  // passed.
  if (index < Scr_GetNumParam() && Scr_GetType(index) == VAR_POINTER && Scr_GetPointerType(index) == VAR_ENTITY)
    return Path_NodeFromEntityRef(Scr_GetEntityRef(index));
  Scr_Error();
  return nullptr;
}
