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
const EntityField& G_GetEntityField(uint32_t index);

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
