// The sentient field table.
#include "game/g_scr_classes.h"
#include "game/ai/sentient_fields.h"

#include <cstddef>
#include <cstring>

#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "core/text/com_string.h"
#include "game/g_scr_fields.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace {

// Team names as scripts read them (teams 1 to 5) and write them (1 to 4).
constexpr const char* TEAM_NAMES[] = {nullptr, "axis", "allies", "team3", "neutral", "dead"};
constexpr int32_t WRITABLE_TEAMS = TEAM_NEUTRAL;

// The range test keeps the index inside TEAM_NAMES and skips its null first entry, so a sentient
// with TEAM_NONE reads as undefined instead of passing a null string on.
void getTeam(Sentient* s) {
  if (s->team >= TEAM_AXIS && s->team <= TEAM_DEAD) Scr_AddString(TEAM_NAMES[s->team]);
  else Scr_AddUndefined();
}
// Compares the script's string with the writable names, case included. "dead" can be read back
// through getTeam but not assigned: the loop stops at team 4, so it ends in the error. The change
// goes through Sentient_SetTeam and not straight into the field.
bool setTeam(Sentient* s) {
  const char* name = Scr_GetString(0);
  for (int32_t t = TEAM_AXIS; t <= WRITABLE_TEAMS; ++t)
    if (!std::strcmp(name, TEAM_NAMES[t])) {
      Sentient_SetTeam(s, t);
      return true;
    }
  Scr_Error(va("unknown team '%s'", name));
  return true;
}

void addNode(const PathNode* node) {
  if (node) Scr_AddPathnode(node);
  else Scr_AddUndefined();
}
// A handle that resolves to an entity no longer in use reads as undefined, the same as an empty
// one.
void addHandle(EntHandle h) {
  const GameEntity* ent = EntHandle_GetEnt(h);
  if (ent && ent->inUse) Scr_AddEntity(ent);
  else Scr_AddUndefined();
}

// A row with both a getter and a setter never uses its offset and type, which is why those rows
// carry 0 and F_INT. When either function is null, both values must describe the real member.
struct SentientField {
  const char* name;
  uint32_t offset;
  ScrFieldType type;
  void (*getter)(Sentient* s);
  bool (*setter)(Sentient* s);  // null: generic by type; READ_ONLY refuses
};

// Returns true like the other setters here; false is what setField returns when there is no
// sentient or no such row.
bool readOnly(Sentient*) {
  Scr_Error("read-only field");
  return true;
}

// The type must match the width of the member at the offset, since the generic path has nothing
// else to go by. The uint8_t flags sit side by side, so a wider type on ignoreme would reach into
// ignoreall.
constexpr SentientField SENTIENT_FIELDS[] = {
    {"team", 0, F_INT, getTeam, setTeam},
    {"threatbias", offsetof(Sentient, threatbias), F_INT, nullptr, nullptr},
    {"threatbiasgroup", offsetof(Sentient, threatbiasgroup), F_INT, nullptr, readOnly},
    {"node", 0, F_INT, [](Sentient* s) { addNode(s->node); }, readOnly},
    {"prevnode", 0, F_INT, [](Sentient* s) { addNode(s->prevnode); }, readOnly},
    {"enemy", 0, F_INT, [](Sentient* s) { addHandle(s->enemy); }, readOnly},
    {"syncedmeleetarget", 0, F_INT, [](Sentient* s) { addHandle(s->syncedmeleetarget); },
     [](Sentient* s) {
       // Undefined is tested first so that a script can clear the target; Scr_GetEntity is called
       // just for other values.
       EntHandle_SetEnt(&s->syncedmeleetarget, Scr_GetType(0) == VAR_UNDEFINED ? nullptr : Scr_GetEntity(0));
       return true;
     }},
    {"lastattacker", 0, F_INT, [](Sentient* s) { addHandle(s->lastattacker); }, readOnly},
    {"ignoreme", offsetof(Sentient, ignoreme), F_BYTE, nullptr, nullptr},
    {"ignoreall", offsetof(Sentient, ignoreall), F_BYTE, nullptr, nullptr},
    {"maxvisibledist", offsetof(Sentient, maxvisibledist), F_FLOAT, nullptr, nullptr},
    {"surprisedbymedistsq", offsetof(Sentient, surprisedbymedistsq), F_FLOAT, nullptr, nullptr},
    {"attackeraccuracy", offsetof(Sentient, attackeraccuracy), F_FLOAT, nullptr, nullptr},
    {"ignorerandombulletdamage", offsetof(Sentient, ignorerandombulletdamage), F_BYTE, nullptr, nullptr},
    {"dodamagetoall", offsetof(Sentient, dodamagetoall), F_BYTE, nullptr, nullptr},
    {"turretinvulnerability", offsetof(Sentient, turretinvulnerability), F_BYTE, nullptr, nullptr},
    {"useorcaavoidance", offsetof(Sentient, useorcaavoidance), F_BYTE, nullptr, nullptr},
    {"reciprocality", offsetof(Sentient, reciprocality), F_FLOAT, nullptr, nullptr},
    {"avoidanceboundshalfsize", offsetof(Sentient, avoidanceboundshalfsize), F_VECTOR, nullptr, nullptr},
    {"onlygoodnearestnodes", offsetof(Sentient, onlygoodnearestnodes), F_BYTE, nullptr, nullptr},
};
constexpr uint32_t SENTIENT_FIELD_COUNT = sizeof(SENTIENT_FIELDS) / sizeof(SENTIENT_FIELDS[0]);
// The row number is ORed into the field selector, so the last row must fit in the index bits or it
// would alter the selector.
static_assert(SENTIENT_FIELD_COUNT <= FIELD_INDEX_MASK + 1);

// An entity without a sentient reads undefined for each of these fields, while setField reports
// the same case by returning false.
void getField(GameEntity* ent, uint32_t row) {
  Sentient* s = ent->sentient;
  if (s == nullptr || row >= SENTIENT_FIELD_COUNT) {
    Scr_AddUndefined();
    return;
  }
  const SentientField& f = SENTIENT_FIELDS[row];
  if (f.getter) f.getter(s);
  else Scr_GetGenericField(s, f.type, f.offset);
}

bool setField(GameEntity* ent, uint32_t row) {
  Sentient* s = ent->sentient;
  if (s == nullptr || row >= SENTIENT_FIELD_COUNT) return false;
  const SentientField& f = SENTIENT_FIELDS[row];
  if (f.setter) return f.setter(s);
  Scr_SetGenericField(s, f.type, f.offset);
  return true;
}

}  // namespace

void Sentient_AddFields(uint32_t (*canonicalOf)(const char* text)) {
  for (uint32_t i = 0; i < SENTIENT_FIELD_COUNT; ++i) {
    // This reference is given back at the end of the pass, after the field has been added.
    const ScrString name = ScrString_Intern(SENTIENT_FIELDS[i].name, 0);
    const uint32_t canonical =
        canonicalOf ? canonicalOf(SENTIENT_FIELDS[i].name) : Scr_GetCanonicalName(SENTIENT_FIELDS[i].name);
    // The low bits carry the row: "node" is row 3, so it registers as FIELD_SELECTOR_SENTIENT | 3,
    // and getField and setField index the table with that row.
    Scr_AddClassField(SCR_CLASS_ENTITY, name, canonical, FIELD_SELECTOR_SENTIENT | i);
    ScrString_RemoveRefToString(name);
  }
}

uint32_t Sentient_GetFieldCount() { return SENTIENT_FIELD_COUNT; }
const char* Sentient_GetFieldName(uint32_t row) {
  return row < SENTIENT_FIELD_COUNT ? SENTIENT_FIELDS[row].name : "";
}

void Sentient_InstallFieldTable() {
  // Static because its address is handed over and has to stay valid after this function returns.
  static const EntityFieldTableHooks table{getField, setField};
  G_SetEntityFieldTable(FIELD_SELECTOR_SENTIENT, &table);
  G_SetEntityFieldRegistrar(FIELD_SELECTOR_SENTIENT, [] { Sentient_AddFields(); });
}
