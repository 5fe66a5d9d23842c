// Script code fields of the server game's entity classes: the entity field
// table, its generic readers and writers, and the class-wide get and set
// the script variables call when a field of an entity object is not a
// script variable.
#pragma once

#include <cstdint>

// Kinds of a code field's storage.
enum ScrFieldType : int32_t {
  F_INT = 0,
  F_SHORT = 1,
  F_BYTE = 2,
  F_FLOAT = 3,
  F_STRING = 5,  // a ScrString holding one reference
  F_VECTOR = 7,  // three floats
};

struct GameEntity;

// A row of the entity field table. A row without setter or getter is
// written or read generically by its type at its offset.
struct EntityField {
  const char* name;
  uint32_t offset;
  ScrFieldType type;
  void (*setter)(GameEntity* ent, uint32_t index);
  void (*getter)(GameEntity* ent, uint32_t index);
};

uint32_t G_GetEntityFieldCount();
// Registers every row of the entity's own table with the entity class
// under its text and its canonical name (the open load's).
void G_AddEntityFields();
const EntityField& G_GetEntityField(uint32_t index);

// An entity field index carries its table in bits 13-15: none the entity's
// own table, the others the tables of the records an entity may have. The
// field's row in that table is the index's low 13 bits.
inline constexpr uint32_t FIELD_SELECTOR_MASK = 0xE000;
inline constexpr uint32_t FIELD_INDEX_MASK = 0x1FFF;
inline constexpr uint32_t FIELD_SELECTOR_ENTITY = 0x0000;
inline constexpr uint32_t FIELD_SELECTOR_SENTIENT = 0x2000;  // needs the entity's sentient
inline constexpr uint32_t FIELD_SELECTOR_ACTOR = 0x4000;     // needs its actor
inline constexpr uint32_t FIELD_SELECTOR_CLIENT = 0x6000;    // needs its client
inline constexpr uint32_t FIELD_SELECTOR_VEHICLE = 0x8000;   // needs its vehicle
inline constexpr uint32_t FIELD_SELECTOR_COUNT = 5;          // 0x0000 .. 0x8000

// The table of one selector (the sentient, actor, client and vehicle code
// install theirs). get pushes one value; set takes argument 0 and answers
// whether the table took it. Rows without an installed table read
// undefined and refuse writes.
struct EntityFieldTableHooks {
  void (*get)(GameEntity* ent, uint32_t row);
  bool (*set)(GameEntity* ent, uint32_t row);
};
// selector is one of FIELD_SELECTOR_SENTIENT .. FIELD_SELECTOR_VEHICLE;
// null removes the table. Others are ignored.
void G_SetEntityFieldTable(uint32_t selector, const EntityFieldTableHooks* hooks);

// The code fields of the other script classes (path nodes, vehicle nodes,
// track segments, hud elements, effect entities) by object number, installed
// by the module that owns the class. A class without a row reads undefined;
// writes are refused with a script error for path nodes, vehicle nodes and
// track segments unless the row takes them.
struct ClassFieldHooks {
  void (*get)(uint32_t entnum, uint32_t index);
  bool (*set)(uint32_t entnum, uint32_t index);
};
void G_SetClassFieldHooks(uint32_t classnum, const ClassFieldHooks* hooks);  // null: none

// Pushes the field of type `type` at byte `offset` of the record.
void Scr_GetGenericField(const void* record, ScrFieldType type, uint32_t offset);
// Stores the running builtin's argument 0 into that field.
void Scr_SetGenericField(void* record, ScrFieldType type, uint32_t offset);

// Pushes the value of field `index` of the entity of a class (one value).
void Scr_GetClassFieldValue(uint32_t classnum, uint32_t entnum, uint32_t index);
// Takes the single pending argument into field `index`; returns whether the
// class took it (entities: whether the index names a field; hud elements and
// effect entities always; path nodes, vehicle nodes and track segments
// refuse with a script error).
bool Scr_SetClassFieldValue(uint32_t classnum, uint32_t entnum, uint32_t index);
// Installs the two above as the script VM's class-field row
// (ScrClassFieldHooks); G_Init and G_InitEntities run it.
void G_InstallScrFieldHooks();
