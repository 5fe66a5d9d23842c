// The path-node field table of class 2.
#include "game/g_scr_classes.h"
#include "game/ai/path_node_fields.h"

#include <cstddef>
#include <cstring>

#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_scr_fields.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace {

// Lets scripts read path nodes through one table of named rows and connects that table to the
// path-node class. Path_InstallNodeFieldRow hands over the read and write hooks and a registrar;
// the registrar runs Path_AddNodeFields, which registers each row under its array index.
// Path_GetNodeFieldValue takes that same index, so registration and reading must agree on the row
// order. A row with a getter computes its value, and a row without one is read from the node by
// type and offset. Path_FindNodeStringField serves searches by key, which need a string field's
// byte offset instead of a pushed value.
struct PathNodeField {
  const char* name;
  uint32_t offset;
  ScrFieldType type;
  void (*getter)(const PathNode* node);
};

void getOrigin(const PathNode* node) {
  float o[3];
  Path_GetNodeOrigin(node, o);
  Scr_AddVector(o);
}

void getAngles(const PathNode* node) {
  float a[3];
  Path_GetNodeAngles(node, a);
  Scr_AddVector(a);
}

// Once parents are resolved the word holds the parent's entity number: the
// name scripts see is then that entity's targetname.
void getParentName(const PathNode* node) {
  const PathData* data = Path_GetLevelData();
  // While this flag is false, name38 is still a string and is pushed as it stands. With no path
  // data at all, the parent entity lookup below decides.
  if (data && !data->scriptStringsAt38) {
    if (node->name38) Scr_AddConstString(node->name38);
    else Scr_AddUndefined();
    return;
  }
  const GameEntity* parent = Path_NodeParent(node);
  if (parent && parent->targetname) Scr_AddConstString(parent->targetname);
  else Scr_AddUndefined();
}

void getType(const PathNode* node) { Scr_AddString(Path_NodeKindName(node->type)); }

void getOwner(const PathNode* node) {
  // ownerSlot is one-based so that 0 can stand for no owner: a stored 3 looks up slot 2.
  const Sentient* s = node->ownerSlot ? Sentient_BySlot(node->ownerSlot - 1u) : nullptr;
  if (s && s->inUse && s->ent) Scr_AddEntity(s->ent);
  else Scr_AddUndefined();
}

constexpr uint32_t nameOffset(PathNodeName which) {
  return uint32_t(offsetof(PathNode, names) + which * sizeof(ScrString));
}

// In rows with a getter the offset and type play no part in reading the value, but the type still
// decides how Path_FindNodeStringField answers.
constexpr PathNodeField NODE_FIELDS[] = {
    {"targetname", nameOffset(PATH_NAME_TARGETNAME), F_STRING, nullptr},
    {"target", nameOffset(PATH_NAME_TARGET), F_STRING, nullptr},
    {"animscript", nameOffset(PATH_NAME_ANIMSCRIPT), F_STRING, nullptr},
    {"script_linkname", nameOffset(PATH_NAME_SCRIPT_LINKNAME), F_STRING, nullptr},
    {"script_noteworthy", nameOffset(PATH_NAME_SCRIPT_NOTEWORTHY), F_STRING, nullptr},
    {"origin", offsetof(PathNode, origin), F_VECTOR, getOrigin},
    {"angles", offsetof(PathNode, angles), F_VECTOR, getAngles},
    {"minusedistsq", offsetof(PathNode, minusedistsq), F_FLOAT, nullptr},
    {"parentname", offsetof(PathNode, name38), F_STRING, getParentName},
    {"spawnflags", offsetof(PathNode, spawnflags), F_INT, nullptr},
    {"type", offsetof(PathNode, type), F_SHORT, getType},
    {"owner", offsetof(PathNode, ownerSlot), F_INT, getOwner},
};
constexpr uint32_t NODE_FIELD_COUNT = sizeof(NODE_FIELDS) / sizeof(NODE_FIELDS[0]);

}  // namespace

void Path_AddNodeFields(uint32_t (*canonicalOf)(const char* text)) {
  for (uint32_t i = 0; i < NODE_FIELD_COUNT; ++i) {
    const ScrString name = ScrString_Intern(NODE_FIELDS[i].name, 0);
    const uint32_t canonical = canonicalOf ? canonicalOf(NODE_FIELDS[i].name) : Scr_GetCanonicalName(NODE_FIELDS[i].name);
    Scr_AddClassField(SCR_CLASS_PATHNODE, name, canonical, i);
    ScrString_RemoveRefToString(name);  // the fields object holds its own
  }
}

int32_t Path_FindNodeStringField(const char* key, uint32_t* offset) {
  for (const PathNodeField& f : NODE_FIELDS) {
    if (std::strcmp(f.name, key) != 0) continue;
    // Asking for "origin" ends here with 0 and leaves *offset untouched.
    if (f.type != F_STRING) return 0;
    *offset = f.offset;
    return 1;
  }
  return -1;
}

uint32_t Path_GetNodeFieldCount() { return NODE_FIELD_COUNT; }
const char* Path_GetNodeFieldName(uint32_t index) { return index < NODE_FIELD_COUNT ? NODE_FIELDS[index].name : ""; }

void Path_GetNodeFieldValue(uint32_t nodeNum, uint32_t index) {
  const PathNode* node = Path_NodeByIndex(nodeNum);
  if (node == nullptr || index >= NODE_FIELD_COUNT) {
    Scr_AddUndefined();
    return;
  }
  const PathNodeField& f = NODE_FIELDS[index];
  if (f.getter) f.getter(node);
  else Scr_GetGenericField(node, f.type, f.offset);
}

void Path_InstallNodeFieldRow() {
  // The row is static because its address is handed out and must stay valid after this function
  // returns. The second hook refuses a write by returning false.
  static const ClassFieldHooks row{Path_GetNodeFieldValue, [](uint32_t, uint32_t) { return false; }};
  G_SetClassFieldHooks(SCR_CLASS_PATHNODE, &row);
  G_SetClassFieldRegistrar(SCR_CLASS_PATHNODE, [] { Path_AddNodeFields(); });
}
