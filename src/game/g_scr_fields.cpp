// The entity field table and the class field dispatch of the script code
// fields.
#include "game/g_scr_fields.h"
#include "game/builtins/gscr_shared.h"

#include <cstddef>
#include <cstring>

#include "core/hook_records.h"
#include "game/builtins/gscr_player.h"
#include "game/g_entity.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace {

// Scripts that move an entity go through the checks of its placement.
void setOriginField(GameEntity* ent, uint32_t) {
  float v[3];
  // The vector is read into a local first, so the entity changes only through GScr_SetEntityOrigin
  // and never by a direct write to its origin field.
  Scr_GetVector(0, v);
  GScr_SetEntityOrigin(ent, v);
}
// Angles take the same route as the origin: argument 0 goes into a local, then to the entity's own
// setter function.
void setAnglesField(GameEntity* ent, uint32_t) {
  float v[3];
  Scr_GetVector(0, v);
  GScr_SetEntityAngles(ent, v);
}

// A row's position is the index that G_AddEntityFields registers and that reads and writes come
// back with: health is row 6, so it is field 6. Each type must match the member at its offset,
// since the generic code casts by it. No row has a getter, so all of them are read generically,
// also those with a setter.
constexpr EntityField ENTITY_FIELDS[] = {
    {"classname", offsetof(GameEntity, classname), F_STRING, nullptr, nullptr},
    {"targetname", offsetof(GameEntity, targetname), F_STRING, nullptr, nullptr},
    {"target", offsetof(GameEntity, target), F_STRING, nullptr, nullptr},
    {"spawnflags", offsetof(GameEntity, spawnflags), F_INT, nullptr, nullptr},
    {"origin", offsetof(GameEntity, origin), F_VECTOR, setOriginField, nullptr},
    {"angles", offsetof(GameEntity, angles), F_VECTOR, setAnglesField, nullptr},
    {"health", offsetof(GameEntity, health), F_INT, G_SetHealthField, nullptr},
    {"maxhealth", offsetof(GameEntity, maxhealth), F_INT, nullptr, nullptr},
};
constexpr uint32_t ENTITY_FIELD_COUNT = sizeof(ENTITY_FIELDS) / sizeof(ENTITY_FIELDS[0]);
// The low 13 bits leave room for 8192 rows. A row numbered 0x2000 would carry the sentient
// selector bit and be looked up in the wrong table.
static_assert(ENTITY_FIELD_COUNT <= FIELD_INDEX_MASK + 1, "the entity's own rows fit below the selector bits");

// Zero-initialised, so a table that was not installed has null get and set, which callers test.
// Slot 0 stays empty because the entity's own rows live in ENTITY_FIELDS.
EntityFieldTableHooks fieldTables[FIELD_SELECTOR_COUNT];
ClassFieldHooks classFields[SCR_CLASS_COUNT];

// Drops the row bits and keeps the table number: 0x6003 gives slot 3. The result can reach 7, so
// it must be checked against FIELD_SELECTOR_COUNT before it is used as an index.
uint32_t selectorSlot(uint32_t index) { return (index & FIELD_SELECTOR_MASK) >> 13; }

// Whether the entity has the record the selector's table reads.
bool hasRecordFor(const GameEntity* ent, uint32_t selector) {
  switch (selector) {
    case FIELD_SELECTOR_SENTIENT: return ent->sentient != nullptr;
    case FIELD_SELECTOR_ACTOR: return ent->actor != nullptr;
    case FIELD_SELECTOR_CLIENT: return ent->client != nullptr;
    case FIELD_SELECTOR_VEHICLE: return ent->vehicle != nullptr;
    default: return false;
  }
}

// A field of a selected table: false when the entity lacks the record or
// the selector names no installed table.
const EntityFieldTableHooks* selectedTable(const GameEntity* ent, uint32_t index) {
  const uint32_t selector = index & FIELD_SELECTOR_MASK;
  const uint32_t slot = selectorSlot(index);
  // The slot is checked before the array is indexed. A table that passes may still be an empty
  // one, so callers also test the function pointer they need.
  if (slot >= FIELD_SELECTOR_COUNT || !hasRecordFor(ent, selector)) return nullptr;
  return &fieldTables[slot];
}

// The offset counts bytes, hence the step through char*. Nothing checks it: the caller must pass a
// type that really lies at that offset in the record.
template <typename T>
T* at(void* record, uint32_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}
template <typename T>
const T* at(const void* record, uint32_t offset) {
  return reinterpret_cast<const T*>(static_cast<const char*>(record) + offset);
}

}  // namespace

uint32_t G_GetEntityFieldCount() { return ENTITY_FIELD_COUNT; }

void G_AddEntityFields() {
  for (uint32_t i = 0; i < ENTITY_FIELD_COUNT; ++i) {
    const ScrString name = ScrString_Intern(ENTITY_FIELDS[i].name, 0);
    Scr_AddClassField(SCR_CLASS_ENTITY, name, Scr_GetCanonicalName(ENTITY_FIELDS[i].name), i);
    // Gives back the reference that ScrString_Intern took for this step; without it every script
    // link would leave one more on each of the eight names.
    ScrString_RemoveRefToString(name);
  }
}
// An index past the end answers with row 0, classname, so a caller that must tell a bad index
// apart compares it with G_GetEntityFieldCount first.
const EntityField& G_GetEntityField(uint32_t index) { return ENTITY_FIELDS[index < ENTITY_FIELD_COUNT ? index : 0]; }

// Every case pushes one value, so the script always finds a result. Narrow integers are widened by
// their own signedness: a byte 0xFF reads as 255, a short 0xFFFF as -1. A string slot of 0 and an
// unlisted type both read as undefined.
void Scr_GetGenericField(const void* record, ScrFieldType type, uint32_t offset) {
  switch (type) {
    case F_INT: Scr_AddInt(*at<int32_t>(record, offset)); break;
    case F_SHORT: Scr_AddInt(*at<int16_t>(record, offset)); break;
    case F_BYTE: Scr_AddInt(*at<uint8_t>(record, offset)); break;
    case F_FLOAT: Scr_AddFloat(*at<float>(record, offset)); break;
    case F_STRING: {
      const ScrString s = *at<ScrString>(record, offset);
      if (s) Scr_AddConstString(s);
      else Scr_AddUndefined();
      break;
    }
    case F_VECTOR: Scr_AddVector(at<float>(record, offset)); break;
    default: Scr_AddUndefined(); break;
  }
}

// Shorts and bytes keep only the low bits of the argument, with no range check: 300 written to a
// byte field is stored as 44. An unlisted type raises a script error and leaves the record
// untouched.
void Scr_SetGenericField(void* record, ScrFieldType type, uint32_t offset) {
  switch (type) {
    case F_INT: *at<int32_t>(record, offset) = Scr_GetInt(0); break;
    case F_SHORT: *at<int16_t>(record, offset) = static_cast<int16_t>(Scr_GetInt(0)); break;
    case F_BYTE: *at<uint8_t>(record, offset) = static_cast<uint8_t>(Scr_GetInt(0)); break;
    case F_FLOAT: *at<float>(record, offset) = Scr_GetFloat(0); break;
    // The slot owns a reference to its string, so the change goes through ScrString_Set and not a
    // plain assignment, which would lose the old reference.
    case F_STRING: ScrString_Set(at<ScrString>(record, offset), Scr_GetConstStringIncludeNull(0)); break;
    case F_VECTOR: Scr_GetVector(0, at<float>(record, offset)); break;
    default: Scr_Error(); break;
  }
}

void G_SetEntityFieldTable(uint32_t selector, const EntityFieldTableHooks* hooks) {
  if (selector == FIELD_SELECTOR_ENTITY || (selector & ~FIELD_SELECTOR_MASK) != 0) return;
  const uint32_t slot = selector >> 13;
  if (slot >= FIELD_SELECTOR_COUNT) return;
  // The hooks are copied, so the caller's struct need not outlive the call. Null stores an empty
  // pair, after which reads give undefined and writes are refused.
  fieldTables[slot] = hooks ? *hooks : EntityFieldTableHooks{};
}

namespace {
// The tables are plain storage, so the callback can hand out the address of the live entry.
const HookRecordRegistration ENTITY_FIELD_TABLE_HOOKS_SENTIENT_RECORD{
    "EntityFieldTableHooks[FIELD_SELECTOR_SENTIENT]", [] { return hookRecord(&fieldTables[FIELD_SELECTOR_SENTIENT >> 13]); },
    HOOK_MEMBERS(EntityFieldTableHooks,
                 HOOK_NEEDED(get),
                 HOOK_NEEDED(set))};
const HookRecordRegistration ENTITY_FIELD_TABLE_HOOKS_ACTOR_RECORD{
    "EntityFieldTableHooks[FIELD_SELECTOR_ACTOR]", [] { return hookRecord(&fieldTables[FIELD_SELECTOR_ACTOR >> 13]); },
    HOOK_MEMBERS(EntityFieldTableHooks,
                 HOOK_NEEDED(get),
                 HOOK_NEEDED(set))};
const HookRecordRegistration ENTITY_FIELD_TABLE_HOOKS_CLIENT_RECORD{
    "EntityFieldTableHooks[FIELD_SELECTOR_CLIENT]", [] { return hookRecord(&fieldTables[FIELD_SELECTOR_CLIENT >> 13]); },
    HOOK_MEMBERS(EntityFieldTableHooks,
                 HOOK_NEEDED(get),
                 HOOK_NEEDED(set))};
const HookRecordRegistration ENTITY_FIELD_TABLE_HOOKS_VEHICLE_RECORD{
    "EntityFieldTableHooks[FIELD_SELECTOR_VEHICLE]", [] { return hookRecord(&fieldTables[FIELD_SELECTOR_VEHICLE >> 13]); },
    HOOK_MEMBERS(EntityFieldTableHooks,
                 HOOK_NEEDED(get),
                 HOOK_NEEDED(set))};
}  // namespace

void G_SetClassFieldHooks(uint32_t classnum, const ClassFieldHooks* hooks) {
  // Class 0 has its own path through the entity tables, so hooks for it would not be consulted.
  if (classnum == SCR_CLASS_ENTITY || classnum >= SCR_CLASS_COUNT) return;
  classFields[classnum] = hooks ? *hooks : ClassFieldHooks{};
}

namespace {
const HookRecordRegistration CLASS_FIELD_HOOKS_PATHNODE_RECORD{
    "ClassFieldHooks[SCR_CLASS_PATHNODE]", [] { return hookRecord(&classFields[SCR_CLASS_PATHNODE]); },
    HOOK_MEMBERS(ClassFieldHooks,
                 HOOK_NEEDED(get),
                 HOOK_NEEDED(set))};
const HookRecordRegistration CLASS_FIELD_HOOKS_HUDELEM_RECORD{
    "ClassFieldHooks[SCR_CLASS_HUDELEM]", [] { return hookRecord(&classFields[SCR_CLASS_HUDELEM]); },
    HOOK_MEMBERS(ClassFieldHooks,
                 HOOK_NEEDED(get),
                 HOOK_NEEDED(set))};
const HookRecordRegistration CLASS_FIELD_HOOKS_VEHICLENODE_RECORD{
    "ClassFieldHooks[SCR_CLASS_VEHICLENODE]", [] { return hookRecord(&classFields[SCR_CLASS_VEHICLENODE]); },
    HOOK_MEMBERS(ClassFieldHooks,
                 HOOK_NEEDED(get),
                 HOOK_NEEDED(set))};
const HookRecordRegistration CLASS_FIELD_HOOKS_VEHICLETRACKSEGMENT_RECORD{
    "ClassFieldHooks[SCR_CLASS_VEHICLETRACKSEGMENT]", [] { return hookRecord(&classFields[SCR_CLASS_VEHICLETRACKSEGMENT]); },
    HOOK_MEMBERS(ClassFieldHooks,
                 HOOK_NEEDED(get),
                 HOOK_NEEDED(set))};
}  // namespace

// Each path pushes one value, and undefined stands in wherever the class, entity, table or row is
// absent.
void Scr_GetClassFieldValue(uint32_t classnum, uint32_t entnum, uint32_t index) {
  if (classnum != SCR_CLASS_ENTITY) {
    const ClassFieldHooks* row = classnum < SCR_CLASS_COUNT ? &classFields[classnum] : nullptr;
    if (row && row->get) row->get(entnum, index);
    else Scr_AddUndefined();
    return;
  }
  GameEntity* ent = G_GetEntity(entnum);
  if (ent == nullptr) {
    Scr_AddUndefined();
    return;
  }
  if ((index & FIELD_SELECTOR_MASK) != FIELD_SELECTOR_ENTITY) {
    const EntityFieldTableHooks* table = selectedTable(ent, index);
    // The table's owner sees only its own row number: index 0x4005 calls the actor table's get
    // with 5.
    if (table && table->get) table->get(ent, index & FIELD_INDEX_MASK);
    else Scr_AddUndefined();
    return;
  }
  // No selector bits are set at this point, so the index is the row number itself.
  if (index >= ENTITY_FIELD_COUNT) {
    Scr_AddUndefined();
    return;
  }
  const EntityField& f = ENTITY_FIELDS[index];
  if (f.getter) f.getter(ent, index);
  else Scr_GetGenericField(ent, f.type, f.offset);
}

bool Scr_SetClassFieldValue(uint32_t classnum, uint32_t entnum, uint32_t index) {
  switch (classnum) {
    case SCR_CLASS_ENTITY: {
      GameEntity* ent = G_GetEntity(entnum);
      if (ent == nullptr) return false;
      if ((index & FIELD_SELECTOR_MASK) != FIELD_SELECTOR_ENTITY) {
        const EntityFieldTableHooks* table = selectedTable(ent, index);
        // Stops at the first missing piece: without a table or a set function the answer is false,
        // otherwise it is whatever the table's set returns.
        return table && table->set && table->set(ent, index & FIELD_INDEX_MASK);
      }
      if (index >= ENTITY_FIELD_COUNT) return false;
      const EntityField& f = ENTITY_FIELDS[index];
      if (f.setter) f.setter(ent, index);
      else Scr_SetGenericField(ent, f.type, f.offset);
      return true;
    }
    case SCR_CLASS_HUDELEM:
    case SCR_CLASS_FXENTITY:
      // The set function's own answer is dropped, and a missing one is passed over: both classes
      // report the write as taken. Both case labels are class constants, so the array needs no
      // bound check here.
      if (classFields[classnum].set) classFields[classnum].set(entnum, index);
      return true;
    default: {
      // Path nodes, vehicle nodes and track segments are read-only to
      // scripts unless their owner's row takes the field.
      const ClassFieldHooks* row = classnum < SCR_CLASS_COUNT ? &classFields[classnum] : nullptr;
      // A missing hook, an out-of-range class number and a hook that refuses the field all fall
      // through to the same script error.
      if (row && row->set && row->set(entnum, index)) return true;
      Scr_Error();
      return false;
    }
  }
}

void G_InstallScrFieldHooks() {
  const ScrClassFieldHooks hooks{Scr_GetClassFieldValue, Scr_SetClassFieldValue};
  Scr_SetClassFieldHooks(&hooks);
}
