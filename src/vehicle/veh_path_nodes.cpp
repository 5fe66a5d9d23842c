// The level's vehicle path nodes: spawning from map blocks, linking into
// chains with interpolated speeds, lookaheads and rotations, and their
// script objects of class 3.
#include "vehicle/veh_path_nodes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "core/text/com_string.h"
#include "game/g_scr_classes.h"
#include "game/g_entity.h"
#include "game/g_scr_fields.h"
#include "game/g_spawn.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "vehicle/veh_path_watch.h"

namespace {

// Holds the level's vehicle path nodes in one array whose index is also the node's number as a
// script object. Spawning fills a node from its map keys, and linking, which needs the nodes it
// joins to be spawned, turns names into indices and completes directions, speeds, lookaheads and
// angles. Negative speeds and lookaheads and a marker angle mean "not given" until then.
// Interpolation walks the finished chain both ways to the nearest nodes with a value. Scripts read
// fields, look nodes up and receive triggers through the same indices, so objects have to be freed
// before the count is cleared.
constexpr float MPH_TO_UNITS = 17.6f;

// Entries 0 to count - 1 are in use. Links are stored as indices into this array, with -1 for
// none.
struct NodeStore {
  VehicleNode nodes[VEHICLE_NODE_MAX];
  int16_t count;
};
NodeStore veh_nodes;

VehNodeTriggerObserver triggerObserver;

// The position in NODE_FIELDS is the field number registered with the scripts and handed back to
// VehicleNode_GetField and the lookups, so all of them must use this one table.
struct NodeField {
  const char* name;
  size_t offset;
  ScrFieldType type;
};
constexpr NodeField NODE_FIELDS[] = {
    {"targetname", offsetof(VehicleNode, targetname), F_STRING},
    {"target", offsetof(VehicleNode, target), F_STRING},
    {"script_linkname", offsetof(VehicleNode, script_linkname), F_STRING},
    {"script_noteworthy", offsetof(VehicleNode, script_noteworthy), F_STRING},
    {"origin", offsetof(VehicleNode, origin), F_VECTOR},
    {"angles", offsetof(VehicleNode, angles), F_VECTOR},
    {"speed", offsetof(VehicleNode, speed), F_FLOAT},
    {"lookahead", offsetof(VehicleNode, lookahead), F_FLOAT},
};
constexpr uint32_t NODE_FIELD_COUNT = sizeof(NODE_FIELDS) / sizeof(NODE_FIELDS[0]);

bool objectsExist() { return Scr_GetClassEntityArrayId(VEH_ENTITY_CLASS_NODE) != 0; }

// One axis that differs from the marker is enough. The exact comparison works because the marker
// is stored, not computed.
bool hasAngles(const VehicleNode& n) {
  return n.angles[0] != VEHNODE_NO_ANGLE || n.angles[1] != VEHNODE_NO_ANGLE || n.angles[2] != VEHNODE_NO_ANGLE;
}

void readVector(const char* text, float* out) {
  // Components missing from the text stay 0: "10 20" gives 10, 20, 0.
  out[0] = out[1] = out[2] = 0.0f;
  std::sscanf(text, "%f %f %f", &out[0], &out[1], &out[2]);
}

// A key the node has no field for becomes a script variable of its object
// when the scripts declare the key; undeclared keys are ignored.
void setSpawnVariable(int32_t index, const char* key, const char* value) {
  if (!objectsExist()) return;
  const uint32_t canonical = Scr_GetCanonicalName(key);
  ScrValueType type = VAR_UNDEFINED;
  if (canonical == 0 || Scr_FindKeyType(canonical, &type) == 0) return;
  ScrValue v = Scr_UndefinedValue();
  switch (type) {
    case VAR_STRING:
      v.type = VAR_STRING;
      v.u.stringValue = ScrString_Intern(value, 0);
      break;
    case VAR_VECTOR: {
      float vec[3];
      readVector(value, vec);
      v.type = VAR_VECTOR;
      v.u.vectorValue = Scr_AllocVector(vec);
      break;
    }
    case VAR_FLOAT: v = Scr_FloatValue(float(std::strtod(value, nullptr))); break;
    case VAR_INTEGER: v = Scr_IntValue(std::atoi(value)); break;
    // A key declared with any other type cannot be written as map text and is a script error.
    default: Scr_Error(); return;
  }
  Scr_SetEntityFieldValue(Scr_GetEntityId(uint32_t(index), VEH_ENTITY_CLASS_NODE), canonical, v);
}

void parseFields(VehicleNode& node, const SpawnVars* vars) {
  // Without spawn variables the node keeps the "not given" values from VehicleNode_Clear.
  if (!vars) return;
  for (int32_t i = 0; i < vars->count; ++i) {
    const char* key = ScrString_GetText(vars->vars[i].key);
    const char* value = vars->vars[i].value ? vars->vars[i].value : "";
    if (!key) continue;
    const NodeField* field = nullptr;
    for (const NodeField& f : NODE_FIELDS)
      if (!I_stricmp(f.name, key)) field = &f;
    if (!field) {
      setSpawnVariable(node.index, key, value);
      continue;
    }
    auto* at = reinterpret_cast<uint8_t*>(&node) + field->offset;
    switch (field->type) {
      case F_FLOAT: *reinterpret_cast<float*>(at) = float(std::strtod(value, nullptr)); break;
      case F_STRING:
        // An empty value is stored as no string at all. An empty targetname therefore counts as
        // missing, and empty names never link two nodes.
        if (*value) ScrString_SetText(reinterpret_cast<ScrString*>(at), value);
        else ScrString_Set(reinterpret_cast<ScrString*>(at), 0);
        break;
      case F_VECTOR: readVector(value, reinterpret_cast<float*>(at)); break;
      default: break;
    }
  }
}

// The walks of the interpolations: from a node along prev (backward) or
// next (forward), summing segment lengths, to the first node that passes
// `accept`. They stop at a chain end, back at the start, or after count
// visits.
template <typename Accept>
int32_t walkBack(int32_t start, Accept accept, float* distance) {
  *distance = 0.0f;
  // A length belongs to the segment that leaves a node, so going back it is added before the node
  // is tested. With A to B 100 and B to C 50, the walk from C reaches B at 50 and A at 150.
  int32_t n = veh_nodes.nodes[start].prev;
  for (int32_t steps = 0; n >= 0 && n != start && steps < veh_nodes.count; ++steps) {
    *distance += veh_nodes.nodes[n].length;
    if (accept(veh_nodes.nodes[n])) return n;
    n = veh_nodes.nodes[n].prev;
  }
  return -1;
}

template <typename Accept>
int32_t walkForward(int32_t start, bool includeStart, Accept accept, float* distance) {
  *distance = 0.0f;
  int32_t n = start;
  for (int32_t steps = 0; n >= 0 && steps < veh_nodes.count; ++steps) {
    // Tested before the length is added: the distance to a node does not include the segment
    // beyond it.
    if ((n != start || includeStart) && accept(veh_nodes.nodes[n])) return n;
    *distance += veh_nodes.nodes[n].length;
    n = veh_nodes.nodes[n].next;
    if (n == start) break;
  }
  return -1;
}

template <typename Value, typename Accept>
float interpolate(int32_t index, Value value, Accept accept, float neither) {
  float back = 0.0f, forward = 0.0f;
  const int32_t before = walkBack(index, accept, &back);
  const int32_t after = walkForward(index, true, accept, &forward);
  if (before >= 0 && after >= 0) {
    const float total = back + forward;
    if (total <= 0.0f) return 0.0f;
    const float a = value(veh_nodes.nodes[before]);
    // Weighted by distance along the chain: 100 found 50 units behind and 200 found 150 units
    // ahead give 100 + 100 * 50 / 200 = 125.
    return a + (value(veh_nodes.nodes[after]) - a) * back / total;
  }
  // With a value on one side only, that value holds unchanged up to the chain's end.
  if (before >= 0) return value(veh_nodes.nodes[before]);
  if (after >= 0) return value(veh_nodes.nodes[after]);
  return neither;
}

// When several nodes target the same name, the one with the lowest index is returned.
int32_t findByTarget(ScrString name, int32_t except) {
  if (!name) return -1;
  for (int32_t j = 0; j < veh_nodes.count; ++j)
    if (j != except && veh_nodes.nodes[j].target == name) return j;
  return -1;
}

}  // namespace

// Result lies in [-180, 180): 190 becomes -170, and 180 becomes -180.
float VehicleNode_Wrap180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }

// Forgets the nodes without releasing their strings or script objects; VehicleNode_FreeAll does
// both.
void VehicleNode_ResetCount() { veh_nodes.count = 0; }
int32_t VehicleNode_Count() { return veh_nodes.count; }
// Returns null for -1, so a link field can be passed in directly and tested by the result.
VehicleNode* VehicleNode_Get(int32_t index) {
  return index >= 0 && index < veh_nodes.count ? &veh_nodes.nodes[index] : nullptr;
}

bool VehicleNode_IsNodeClassname(const char* classname) {
  return classname && I_stricmpPrefix(classname, "info_vehicle_node");
}

void VehicleNode_Clear(VehicleNode* node, int16_t index) {
  *node = VehicleNode{};
  node->index = index;
  node->speed = -1.0f;
  node->lookahead = -1.0f;
  for (float& a : node->angles) a = VEHNODE_NO_ANGLE;
  node->next = node->prev = node->notify = -1;
}

void VehicleNode_Spawn(const char* classname, const SpawnVars* vars) {
  if (veh_nodes.count >= VEHICLE_NODE_MAX)
    Com_Error(ERR_DROP, "ERROR: Hit max vehicle path node count [%d]\n", VEHICLE_NODE_MAX);
  // The index is taken before the keys are parsed, because keys without a field are stored on the
  // script object of that index.
  const int16_t index = veh_nodes.count++;
  VehicleNode& node = veh_nodes.nodes[index];
  VehicleNode_Clear(&node, index);
  parseFields(node, vars);
  if (I_stricmpPrefix(classname, "info_vehicle_node_rotate")) node.flags |= VEHNODE_FLAG_ROTATE;
  if (I_stricmpPrefix(classname, "info_vehicle_node_notify")) node.flags |= VEHNODE_FLAG_NOTIFY;
  // Nodes are joined by name, so one without a name could not be the target of another.
  if (!node.targetname)
    Com_Error(ERR_DROP, "ERROR: Vehicle path node( %f, %f, %f ) found with no name\n", node.origin[0], node.origin[1],
              node.origin[2]);
  // Map speeds are in miles per hour: 10 becomes 176 units per second. A negative speed is left
  // alone to keep its meaning of "not given".
  if (node.speed >= 0.0f) node.speed *= MPH_TO_UNITS;
}

void VehicleNode_SpawnFromVars(const SpawnVars* vars) {
  const char* classname = G_SpawnVarString(vars, "classname", "");
  if (VehicleNode_IsNodeClassname(classname)) VehicleNode_Spawn(classname, vars);
}

int32_t VehicleNode_FindByName(ScrString name) {
  if (!name) return -1;
  // Compares string ids, not text. Of several nodes with the same name the first one is found.
  for (int32_t j = 0; j < veh_nodes.count; ++j)
    if (veh_nodes.nodes[j].targetname == name) return j;
  return -1;
}

float VehicleNode_GetSpeed(int32_t index) {
  const VehicleNode& n = veh_nodes.nodes[index];
  // A speed of 0 counts as given and is returned as it is; VehicleNode_LinkAll then ends the chain
  // at this node.
  if (n.speed >= 0.0f) return n.speed;
  return interpolate(index, [](const VehicleNode& x) { return x.speed; },
                     [](const VehicleNode& x) { return x.speed >= 0.0f; }, 0.0f);
}

float VehicleNode_GetLookahead(int32_t index) {
  const VehicleNode& n = veh_nodes.nodes[index];
  if (n.lookahead >= 0.0f) return n.lookahead;
  // Unlike speeds, a lookahead of 0 is no anchor for other nodes, though the node that has it
  // keeps it.
  return interpolate(index, [](const VehicleNode& x) { return x.lookahead; },
                     [](const VehicleNode& x) { return x.lookahead > 0.0f; }, 1.0f);
}

void VehicleNode_GetRotation(int32_t index, float* angles) {
  const VehicleNode& n = veh_nodes.nodes[index];
  if (hasAngles(n)) {
    Vec3Copy(n.angles, angles);
    return;
  }
  float back = 0.0f, forward = 0.0f;
  const int32_t before = walkBack(index, hasAngles, &back);
  const int32_t after = walkForward(index, false, hasAngles, &forward);
  if (before < 0 && after < 0) {
    Vec3Set(angles, 0.0f, 0.0f, 0.0f);
    return;
  }
  if (before < 0 || after < 0) {
    Vec3Copy(veh_nodes.nodes[before >= 0 ? before : after].angles, angles);
    return;
  }
  const float total = back + forward;
  if (total <= 0.0f) {
    Vec3Set(angles, 0.0f, 0.0f, 0.0f);
    return;
  }
  const float t = back / total;
  const float* a = veh_nodes.nodes[before].angles;
  const float* b = veh_nodes.nodes[after].angles;
  // Turns the short way: from 170 to -170 at t = 0.25 gives 175. The result may leave the range,
  // and VehicleNode_LinkAll wraps it afterwards.
  for (int k = 0; k < 3; ++k) angles[k] = a[k] + t * VehicleNode_Wrap180(b[k] - a[k]);
}

// The passes depend on their order: links first, then notify nodes taken out, then directions and
// lengths along the final links, then the interpolations that measure with those lengths.
void VehicleNode_LinkAll() {
  const int32_t count = veh_nodes.count;
  VehicleNode* nodes = veh_nodes.nodes;
  for (int32_t i = 0; i < count; ++i) {
    VehicleNode& n = nodes[i];
    n.next = int16_t(VehicleNode_FindByName(n.target));
    // Remembered now, because the next pass makes next skip the notify node.
    if (n.next >= 0 && (nodes[n.next].flags & VEHNODE_FLAG_NOTIFY)) n.notify = n.next;
    n.prev = int16_t(findByTarget(n.targetname, i));
    // A node that targets its own name would form a chain of one that never advances.
    if (n.next == i) n.next = -1;
    if (n.prev == i) n.prev = -1;
  }
  // Notify nodes leave the chain; their own links stay.
  for (int32_t i = 0; i < count; ++i) {
    const VehicleNode& n = nodes[i];
    if (!(n.flags & VEHNODE_FLAG_NOTIFY)) continue;
    // For A, N, B with N a notify node, A's next becomes B and B's prev becomes A, while A's
    // notify still names N.
    if (n.prev >= 0) nodes[n.prev].next = n.next;
    if (n.next >= 0) nodes[n.next].prev = n.prev;
  }
  for (int32_t i = 0; i < count; ++i) {
    VehicleNode& n = nodes[i];
    if ((n.flags & VEHNODE_FLAG_NOTIFY) || n.next < 0) continue;
    Vec3Sub(nodes[n.next].origin, n.origin, n.dir);
    n.length = Vec3Length(n.dir);
    // Two nodes at the same place keep length 0 and an unscaled direction; the path code tests for
    // length 0 before it divides.
    if (n.length > 0.0f) Vec3Scale(n.dir, 1.0f / n.length, n.dir);
    // Plain nodes face along their segment whatever angles the map gave them. Rotate nodes keep
    // the map's angles, or get interpolated ones below.
    if (!(n.flags & VEHNODE_FLAG_ROTATE)) {
      VecToAngles(n.dir, n.angles);
      n.angles[2] = 0.0f;
    }
  }
  // Speeds and lookaheads are interpolated from the map's values alone: the
  // 1.0 that a chain end receives below must not become an anchor for the
  // nodes after it (a chain without speeds is cut at every node).
  static float speeds[VEHICLE_NODE_MAX];
  static float lookaheads[VEHICLE_NODE_MAX];
  for (int32_t i = 0; i < count; ++i) {
    if (nodes[i].flags & VEHNODE_FLAG_NOTIFY) continue;
    speeds[i] = VehicleNode_GetSpeed(i);
    lookaheads[i] = VehicleNode_GetLookahead(i);
  }
  for (int32_t i = 0; i < count; ++i) {
    VehicleNode& n = nodes[i];
    if (n.flags & VEHNODE_FLAG_NOTIFY) {
      // The marker value must not remain as a real angle once linking is done.
      if (!hasAngles(n)) Vec3Set(n.angles, 0.0f, 0.0f, 0.0f);
      continue;
    }
    n.speed = speeds[i];
    n.lookahead = lookaheads[i];
    if (n.flags & VEHNODE_FLAG_ROTATE) VehicleNode_GetRotation(i, n.angles);
    for (float& a : n.angles) a = VehicleNode_Wrap180(a);
    // Without a positive speed and lookahead a vehicle could not move on from here, so the chain
    // ends at this node.
    if (n.speed <= 0.0f || n.lookahead <= 0.0f) n.next = -1;
    if (n.next < 0) {
      if (n.speed <= 0.0f) n.speed = 1.0f;
      if (n.lookahead <= 0.0f) n.lookahead = 1.0f;
    }
  }
}

void VehicleNode_ReleaseStrings(VehicleNode* node) {
  ScrString_Set(&node->targetname, 0);
  ScrString_Set(&node->target, 0);
  ScrString_Set(&node->script_linkname, 0);
  ScrString_Set(&node->script_noteworthy, 0);
}

void VehicleNode_Copy(const VehicleNode* from, VehicleNode* to) {
  // Copying a node onto itself needs no work and would only drop and take the same references.
  if (from == to) return;
  VehicleNode copy = *from;
  // Strings go through ScrString_Set so that the target releases its old references and takes new
  // ones. A plain struct copy would do neither, which is why the last assignment uses the target's
  // own string values.
  ScrString_Set(&to->targetname, from->targetname);
  ScrString_Set(&to->target, from->target);
  ScrString_Set(&to->script_linkname, from->script_linkname);
  ScrString_Set(&to->script_noteworthy, from->script_noteworthy);
  copy.targetname = to->targetname;
  copy.target = to->target;
  copy.script_linkname = to->script_linkname;
  copy.script_noteworthy = to->script_noteworthy;
  *to = copy;
}

void VehicleNode_FreeScriptObjects() {
  if (!objectsExist()) return;
  for (int32_t i = 0; i < veh_nodes.count; ++i) Scr_FreeEntityNum(uint32_t(i), VEH_ENTITY_CLASS_NODE);
}

void VehicleNode_FreeAll() {
  // Has to come first: the objects are counted by veh_nodes.count, which is cleared at the end.
  VehicleNode_FreeScriptObjects();
  for (int32_t i = 0; i < veh_nodes.count; ++i) VehicleNode_ReleaseStrings(&veh_nodes.nodes[i]);
  veh_nodes.count = 0;
}

float VehicleNode_NotifyFraction(int32_t index) {
  const VehicleNode* n = VehicleNode_Get(index);
  const VehicleNode* notify = n ? VehicleNode_Get(n->notify) : nullptr;
  if (!notify || n->length == 0.0f) return 0.0f;
  float d[3];
  Vec3Sub(notify->origin, n->origin, d);
  // Projects the notify node onto the segment, so it may stand beside the path. On a 200-unit
  // segment, one that lies 50 along and 30 to the side gives 0.25.
  const float t = Vec3Dot(d, n->dir) / n->length;
  // A notify node before or beyond the segment is moved to its nearer end, so the fraction can
  // still be reached.
  return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

void VehicleNode_SetTriggerObserver(VehNodeTriggerObserver observer) { triggerObserver = observer; }

namespace {
const HookRecordRegistration VEHICLE_NODE_SET_TRIGGER_OBSERVER_RECORD{
    "VehicleNode_SetTriggerObserver", [] { return hookRecord(&triggerObserver); },
    HOOK_POINTER(decltype(triggerObserver), observer, HOOK_USE_SEAM)};
}  // namespace

void VehicleNode_Trigger(int32_t index, int32_t entnum) {
  if (!VehicleNode_Get(index)) return;
  // The observer hears of the trigger even when no script object exists for the node.
  if (triggerObserver) triggerObserver(index, entnum);
  // Without a script object no script can be waiting on the node, so no notify is needed.
  if (!objectsExist() || !Scr_FindEntityId(uint32_t(index), VEH_ENTITY_CLASS_NODE)) return;
  const GameEntity* ent = G_GetEntity(uint32_t(entnum));
  if (!ent) return;
  // Pushed before the notify, which passes it on as its one parameter.
  Scr_AddEntity(ent);
  Scr_NotifyNum(uint32_t(index), VEH_ENTITY_CLASS_NODE, ScrString_InternConst("trigger"), 1);
}

void VehicleNode_AddClassFields() {
  for (uint32_t i = 0; i < NODE_FIELD_COUNT; ++i) {
    const ScrString name = ScrString_Intern(NODE_FIELDS[i].name, 0);
    Scr_AddClassField(VEH_ENTITY_CLASS_NODE, name, Scr_GetCanonicalName(NODE_FIELDS[i].name), i);
    // Drops the reference taken by the intern call above, once the field has been registered.
    ScrString_RemoveRefToString(name);
  }
}

void VehicleNode_GetField(uint32_t nodeIndex, uint32_t row) {
  const VehicleNode* node = VehicleNode_Get(int32_t(nodeIndex));
  if (!node || row >= NODE_FIELD_COUNT) {
    Scr_AddUndefined();
    return;
  }
  Scr_GetGenericField(node, NODE_FIELDS[row].type, uint32_t(NODE_FIELDS[row].offset));
}

void VehicleNode_InstallFieldRow() {
  // Static, so that its address stays valid after this function returns.
  static const ClassFieldHooks row{VehicleNode_GetField, [](uint32_t, uint32_t) { return false; }};
  G_SetClassFieldHooks(VEH_ENTITY_CLASS_NODE, &row);
  G_SetClassFieldRegistrar(VEH_ENTITY_CLASS_NODE, VehicleNode_AddClassFields);
}

// ---- script lookups ----------------------------------------------------------------------

namespace {

// The row of the string field a lookup names: -1 for a key that is no
// field (nothing is found); a field of another type is a script error (-2).
int32_t lookupRow(const char* key) {
  const int32_t row = key ? Scr_FindClassField(VEH_ENTITY_CLASS_NODE, key) : -1;
  // Also rejects field numbers outside the table, since the callers use the row as an index into
  // it.
  if (row < 0 || uint32_t(row) >= NODE_FIELD_COUNT) return -1;
  if (NODE_FIELDS[row].type != F_STRING) {
    Scr_Error(va("key '%s' does not correspond to a string field of vehicle nodes", key));
    return -2;
  }
  return row;
}

ScrString stringField(const VehicleNode& n, int32_t row) {
  ScrString s;
  // Copied bytewise at the field's offset; the row must be one that lookupRow accepted as a string
  // field.
  std::memcpy(&s, reinterpret_cast<const uint8_t*>(&n) + NODE_FIELDS[row].offset, sizeof(s));
  return s;
}

}  // namespace

int32_t Scr_GetVehicleNode(uint32_t argIndex) {
  const ScrEntRef ref = Scr_GetEntityRef(argIndex);
  if (Scr_EntRefClass(ref) != VEH_ENTITY_CLASS_NODE || !VehicleNode_Get(int32_t(Scr_EntRefNum(ref)))) {
    Scr_Error("not a vehicle node");
    return -1;
  }
  return int32_t(Scr_EntRefNum(ref));
}

void GScr_VehNodeGetVehicleNode(ScrEntRef, uint32_t) {
  const ScrString value = Scr_GetConstString(0);
  const int32_t row = lookupRow(Scr_GetString(1));
  if (row < 0) return;
  int32_t found = -1;
  for (int32_t i = 0; i < veh_nodes.count; ++i) {
    const ScrString s = stringField(veh_nodes.nodes[i], row);
    // A node without the string never matches, not even when the value searched for is itself 0.
    if (!s || s != value) continue;
    if (found >= 0) {
      Scr_Error("GetVehicleNode used with more than one node");
      return;
    }
    found = i;
  }
  // With no match nothing is pushed as a result.
  if (found >= 0) Scr_AddEntityNum(uint32_t(found), VEH_ENTITY_CLASS_NODE);
}

void GScr_VehNodeGetVehicleNodeArray(ScrEntRef, uint32_t) {
  const ScrString value = Scr_GetConstString(0);
  const int32_t row = lookupRow(Scr_GetString(1));
  // A field of the wrong type stops before the array is made, while an unknown key gives the
  // script an empty array.
  if (row == -2) return;
  Scr_MakeArray();
  if (row < 0) return;
  for (int32_t i = 0; i < veh_nodes.count; ++i) {
    const ScrString s = stringField(veh_nodes.nodes[i], row);
    if (!s || s != value) continue;
    Scr_AddEntityNum(uint32_t(i), VEH_ENTITY_CLASS_NODE);
    Scr_AddArray();
  }
}

void GScr_VehNodeGetAllVehicleNodes(ScrEntRef, uint32_t) {
  Scr_MakeArray();
  // Includes notify nodes, although they were taken out of the chains.
  for (int32_t i = 0; i < veh_nodes.count; ++i) {
    Scr_AddEntityNum(uint32_t(i), VEH_ENTITY_CLASS_NODE);
    Scr_AddArray();
  }
}
