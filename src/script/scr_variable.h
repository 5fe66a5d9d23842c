// Script objects and variables: every struct, array, thread and entity
// object lives in one fixed object table, and every named slot of an object
// (field, local, array element) in one of four fixed child-variable blocks.
// Values that refer to objects, strings or vectors hold counted references.
// Server thread only; nothing here takes a lock (interned strings inside
// values have their own).
//
// A variable is named by its parent object id and its index within the
// parent's child block (parent id mod 4); index 0 means none. Free-standing
// variables (the temporary and the persistent array variable) use parent 0,
// which is never an object, so they live in block 0.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"
#include "script/scr_value.h"

// ======== limits ========

// Object ids fit the u16 fields of the tables; ids 0 to 3 are the heads of
// the four free lists, so 40,956 objects exist at once.
inline constexpr uint32_t SCR_MAX_OBJECTS = 40960;
inline constexpr uint32_t SCR_FREE_LIST_COUNT = 4;
// Four child blocks; entry 0 of each heads its free list (63,999 variables
// per block). Objects whose id mod 4 is b keep their children in block b.
inline constexpr uint32_t SCR_CHILD_BLOCK_COUNT = 4;
inline constexpr uint32_t SCR_CHILD_BLOCK_SIZE = 64000;
// Hash buckets per block.
inline constexpr uint32_t SCR_VARIABLE_HASH_SIZE = 16384;
// References are counted in 16 bits as references minus one.
inline constexpr uint32_t SCR_MAX_OBJECT_REFS = 0x10000;
static_assert(SCR_MAX_OBJECTS <= 0x10000 && SCR_CHILD_BLOCK_SIZE <= 0x10000, "ids and indices are u16");
static_assert(SCR_MAX_OBJECTS % SCR_FREE_LIST_COUNT == 0 && SCR_FREE_LIST_COUNT == SCR_CHILD_BLOCK_COUNT);
static_assert((SCR_VARIABLE_HASH_SIZE & (SCR_VARIABLE_HASH_SIZE - 1)) == 0);

// ======== variable names ========

// A 24-bit name: 0 to 0x3FFFF a canonical name, or in arrays a ScrString
// key; then object keys (object id + SCR_OBJECT_KEY_BASE); then integer
// keys ((integer + SCR_INTEGER_KEY_BIAS) mod 2^24).
using ScrVariableName = uint32_t;
inline constexpr ScrVariableName SCR_OBJECT_KEY_BASE = 0x40000;
inline constexpr ScrVariableName SCR_INTEGER_KEY_BASE = SCR_OBJECT_KEY_BASE + SCR_MAX_OBJECTS;
inline constexpr uint32_t SCR_INTEGER_KEY_BIAS = 0x800000;
inline constexpr uint32_t SCR_NAME_MASK = 0xFFFFFF;
// Integers that are valid array keys (they map above the object keys).
inline constexpr int32_t SCR_MIN_ARRAY_INDEX = int32_t(SCR_INTEGER_KEY_BASE) - int32_t(SCR_INTEGER_KEY_BIAS);
inline constexpr int32_t SCR_MAX_ARRAY_INDEX = int32_t(SCR_NAME_MASK - SCR_INTEGER_KEY_BIAS);
static_assert(SCR_INTEGER_KEY_BASE == 0x4A000);
static_assert(SCR_MIN_ARRAY_INDEX == -8085504 && SCR_MAX_ARRAY_INDEX == 8388607);

inline constexpr bool Scr_IsValidArrayIndex(int32_t i) { return i >= SCR_MIN_ARRAY_INDEX && i <= SCR_MAX_ARRAY_INDEX; }
inline constexpr ScrVariableName Scr_IntegerKeyName(int32_t i) {
  return (uint32_t(i) + SCR_INTEGER_KEY_BIAS) & SCR_NAME_MASK;
}
inline constexpr ScrVariableName Scr_ObjectKeyName(uint32_t id) { return id + SCR_OBJECT_KEY_BASE; }

// ======== entity classes ========

inline constexpr uint32_t SCR_CLASS_ENTITY = 0;
inline constexpr uint32_t SCR_CLASS_HUDELEM = 1;
inline constexpr uint32_t SCR_CLASS_PATHNODE = 2;
inline constexpr uint32_t SCR_CLASS_VEHICLENODE = 3;
inline constexpr uint32_t SCR_CLASS_VEHICLETRACKSEGMENT = 4;
inline constexpr uint32_t SCR_CLASS_FXENTITY = 5;
inline constexpr uint32_t SCR_CLASS_COUNT = 6;

// The code fields of the classes' objects (an entity's health, a hud
// element's alpha): the server game owns them and installs this row when its
// entities start (G_InitEntities). Without it a class has no code fields:
// reads give undefined and writes make script variables.
struct ScrClassFieldHooks {
  // Pushes the value of field `index` of the object (one value).
  void (*get)(uint32_t classnum, uint32_t entnum, uint32_t index);
  // Takes the single pending argument into field `index`; whether the class
  // took it.
  bool (*set)(uint32_t classnum, uint32_t entnum, uint32_t index);
};
void Scr_SetClassFieldHooks(const ScrClassFieldHooks* hooks);  // null: none

struct ScrClassInfo {
  char letter;
  const char* name;
};
const ScrClassInfo& Scr_GetClassInfo(uint32_t classnum);

// ======== roots ========

// The roots the thread, interpreter and loading modules hang their state
// on. Object ids and variable indices; 0 for none.
struct ScrVarPub {
  uint32_t timeArrayId;       // struct: wake time -> threads queued for it
  uint32_t notifyArrayId;     // object -> name -> waiters
  uint32_t threadSelfArrayId; // waiter's self -> waiters
  uint32_t parkedArrayId;     // threads whose wait can no longer complete
  uint32_t levelId;           // the level object
  uint32_t globalId;          // the second script-visible global struct
  uint32_t persistentVariable;// free variable of block 0 holding an array
  uint32_t tempVariable;      // free variable of block 0
  uint32_t deadEntityHead;    // first dead entity awaiting its free
  uint32_t time;              // script time (24 bits)
  bool started;
  bool restart;
  // Start of the linked program; function values are offsets from it.
  const char* programBuffer;
};
ScrVarPub& Scr_GetVarPub();

// ======== start-up ========

// Scr_InitVariables (scr_vm.h) empties both tables. Tests and level
// restarts call it; nothing is released one by one.

// Objects in use, and variables in use in a block.
uint32_t Scr_GetObjectCount();
uint32_t Scr_GetVariableCount(uint32_t block);

// ======== objects ========

// New objects hold one reference (count 0). Exhaustion of the table is the
// fatal error "exceeded maximum number of parent script variables".
uint32_t Scr_AllocObject();                         // struct
uint32_t Scr_AllocArray();                          // array
uint32_t Scr_AllocThread(uint32_t self);            // thread on self
uint32_t Scr_AllocChildThread(uint32_t self, uint32_t callerThread);

// Adding a reference past SCR_MAX_OBJECT_REFS is fatal, never a wrap.
void Scr_AddRefToObject(uint32_t id);
// Drops a reference; the last frees the object (its variables first). An
// entity object left with only its entity array's reference and no
// variables becomes a dead entity and is freed.
void Scr_RemoveRefToObject(uint32_t id);
void Scr_RemoveRefToEmptyObject(uint32_t id);
// Releases every variable of the object, keeping the object itself unless
// that dropped its last reference.
void Scr_ClearObject(uint32_t id);
// Releases every variable of the object (the caller holds a reference).
void Scr_FreeObjectChildren(uint32_t id);

// Kind of the object (low 8 bits of its kind word) and the kind word.
ScrValueType Scr_GetObjectType(uint32_t id);
uint32_t Scr_GetObjectKindWord(uint32_t id);
void Scr_SetObjectKindWord(uint32_t id, uint32_t kindWord);
// Array size, entity number, or a thread's self object.
uint32_t Scr_GetObjectExtra(uint32_t id);
void Scr_SetObjectExtra(uint32_t id, uint32_t extra);
// References held (0 for a free entry).
uint32_t Scr_GetObjectRefCount(uint32_t id);
bool Scr_IsObjectFree(uint32_t id);

// ======== variables ========

uint32_t Scr_FindVariable(uint32_t parent, ScrVariableName name);
uint32_t Scr_FindArrayVariable(uint32_t parent, int32_t index);
uint32_t Scr_FindObjectVariable(uint32_t parent, uint32_t objectKey);
// Creating forms: the variable, created undefined at the front of the
// child list when absent. Block exhaustion is the fatal error "exceeded
// maximum number of child%d script variables".
uint32_t Scr_GetVariable(uint32_t parent, ScrVariableName name);
uint32_t Scr_GetArrayVariable(uint32_t parent, int32_t index);
uint32_t Scr_GetObjectVariable(uint32_t parent, uint32_t objectKey);
// A new variable the caller knows to be absent.
uint32_t Scr_GetNewVariable(uint32_t parent, ScrVariableName name);
uint32_t Scr_GetNewObjectVariable(uint32_t parent, uint32_t objectKey);
// A new variable at the back of the child list (copies keep their order).
uint32_t Scr_GetNewArrayVariable(uint32_t parent, int32_t index);

void Scr_RemoveVariable(uint32_t parent, ScrVariableName name);  // must exist
void Scr_SafeRemoveVariable(uint32_t parent, ScrVariableName name);
void Scr_RemoveObjectVariable(uint32_t parent, uint32_t objectKey);
void Scr_RemoveVariableValue(uint32_t parent, uint32_t index);

// The value with a reference added for the caller.
ScrValue Scr_GetVariableValue(uint32_t parent, uint32_t index);
// Stores value, taking over the caller's reference; the old value is
// released (SetNew: the variable is known to hold nothing counted).
void Scr_SetVariableValue(uint32_t parent, uint32_t index, const ScrValue& value);
void Scr_SetNewVariableValue(uint32_t parent, uint32_t index, const ScrValue& value);
void Scr_ClearVariableValue(uint32_t parent, uint32_t index);
ScrValueType Scr_GetVariableType(uint32_t parent, uint32_t index);
ScrValuePayload* Scr_GetVariableValueAddress(uint32_t parent, uint32_t index);
ScrVariableName Scr_GetVariableName(uint32_t parent, uint32_t index);
// The struct (or array) in the variable, created in an undefined one.
uint32_t Scr_GetObjectInVariable(uint32_t parent, uint32_t index);
uint32_t Scr_GetArrayInVariable(uint32_t parent, uint32_t index);

// The child list runs from the newest variable (first) to the oldest
// (last), except where Scr_GetNewArrayVariable appended at the back.
uint32_t Scr_FindFirstChild(uint32_t parent);
uint32_t Scr_FindLastChild(uint32_t parent);
uint32_t Scr_FindNextSibling(uint32_t parent, uint32_t index);   // toward the last
uint32_t Scr_FindPrevSibling(uint32_t parent, uint32_t index);   // toward the first

// Free-standing variables of block 0 (parent 0).
uint32_t Scr_AllocFreeVariable();
void Scr_FreeFreeVariable(uint32_t index);

// ======== values ========

void Scr_AddRefToValue(ScrValueType type, ScrValuePayload u);
void Scr_RemoveRefToValue(ScrValueType type, ScrValuePayload u);
inline void Scr_AddRefToValue(const ScrValue& v) { Scr_AddRefToValue(v.type, v.u); }
inline void Scr_RemoveRefToValue(const ScrValue& v) { Scr_RemoveRefToValue(v.type, v.u); }

// A counted vector (one reference), a 16-byte block of the memory tree:
// u16 count (references minus one), then the constant flag byte 0 right
// before the three floats. Vectors whose preceding byte is not 0 (program
// constants) are never counted.
const float* Scr_AllocVector(const float* v);
void Scr_AddRefToVector(const float* v);
void Scr_RemoveRefToVector(const float* v);
uint32_t Scr_GetVectorRefCount(const float* v);  // 0 for constants

// ======== arrays ========

uint32_t Scr_GetArraySize(uint32_t id);
// A new array that copies every element of `id` (same keys, same order,
// references added, nested arrays copied likewise).
uint32_t Scr_CopyArray(uint32_t id);
// Makes the variable hold an array only it refers to and returns it:
// shared arrays are copied, an undefined variable gets a new one, anything
// else is a script error (0). Index 0 is the entity code field recorded by
// Scr_GetFieldVariable: undefined gives a new array kept as a script
// variable of the entity; an array the getter returns is a script error
// (writing into it would be lost or would change another holder's copy).
uint32_t Scr_EvalArrayRef(uint32_t parent, uint32_t index);
// Makes the array writable, then removes the element of the key (integer
// in range, or string). Other keys are a script error.
void Scr_ClearArrayElement(uint32_t parent, uint32_t index, const ScrValue& key);
// The key of a variable as a value: string keys as strings, object keys as
// object references, integer keys as integers (reference added).
ScrValue Scr_GetKeyValue(ScrVariableName name);
// A new array (one reference) holding the keys of `id` under 0, 1, 2, ...
// oldest element first.
uint32_t Scr_GetArrayKeys(uint32_t id);
// Iteration oldest first: the first key, and the key after `key`;
// undefined at the end. References added.
ScrValue Scr_GetFirstArrayKey(uint32_t id);
ScrValue Scr_GetNextArrayKey(uint32_t id, const ScrValue& key);
// The variable name of an array key value (integer in range, string or
// object reference); false for other values.
bool Scr_GetArrayKeyName(const ScrValue& key, ScrVariableName* name);
// The array as a set of names: true when it already has the lower-cased
// text as a key; otherwise the key is added, holding undefined, and the
// answer is false.
bool Scr_ArrayTestAndAddKey(uint32_t array, const char* text);

// ======== entities ========

// The entity's object, created on first use (its class's entity array
// holds that reference).
uint32_t Scr_GetEntityId(uint32_t entnum, uint32_t classnum);
// 0 when the entity has no object.
uint32_t Scr_FindEntityId(uint32_t entnum, uint32_t classnum);
ScrEntRef Scr_GetObjectEntityRef(uint32_t id);
// The entity was freed: its object (if any) becomes a dead entity and waits
// on the dead-entity list for Scr_FreeDeadEntities.
void Scr_FreeEntityNum(uint32_t entnum, uint32_t classnum);
void Scr_FreeDeadEntities();
// Copies every variable of one entity's object into another's.
void Scr_CopyEntityNum(uint32_t fromEntnum, uint32_t toEntnum, uint32_t classnum);

// The fields object and the entity array of a class.
void Scr_AllocClassArrays(uint32_t classnum);
void Scr_FreeClassArrays(uint32_t classnum);
// Forgets every class row without freeing (the tables were reset).
void Scr_ResetClassArrays();
uint32_t Scr_GetClassFieldsId(uint32_t classnum);
uint32_t Scr_GetClassEntityArrayId(uint32_t classnum);
// Makes the array (the caller's reference moves into the row; 0 for none)
// the class's entity array and releases the one it had (a restored game).
void Scr_SetClassEntityArrayId(uint32_t classnum, uint32_t arrayId);

// Ends the waits registered on an object's notifications (threads module).
void Scr_CancelObjectWaits(uint32_t id);

// ======== fields ========

// Registers a code field of a class under its text's string and under its
// canonical name (as an integer key); both hold the field index.
void Scr_AddClassField(uint32_t classnum, ScrString fieldName, uint32_t canonicalName, uint32_t fieldIndex);
// The field index of a code field by text, or -1.
int32_t Scr_FindClassField(uint32_t classnum, const char* text);
// The variable for a field store: created on threads and structs; on an
// entity an absent variable is a code field, recorded for the store, and 0
// is returned; arrays and dead entities are a script error (0).
uint32_t Scr_GetFieldVariable(uint32_t object, ScrVariableName name);
// Stores into a variable; index 0 stores into the recorded code field
// through the class's setter, or, when the class has no such field or
// declines the value, into a new script variable of that name.
void Scr_SetVariableFieldValue(uint32_t parent, uint32_t index, const ScrValue& value);
void Scr_SetEntityFieldValue(uint32_t object, ScrVariableName name, const ScrValue& value);
// The field's value (reference added): the variable, else an entity code
// field through the class's getter, else undefined.
ScrValue Scr_EvalFieldValue(uint32_t object, ScrVariableName name);
ScrValue Scr_GetEntityFieldValue(uint32_t object, ScrVariableName name);
// Creates a variable named by the lowercased text holding 0 when the object
// has none; returns whether it did. The name's string stays as long as the
// key: an array's key holds it, other objects' names are held by the
// linker's user (SCR_USER_CONST) like every canonical name.
bool Scr_AddLowercaseKeyOnce(uint32_t object, const char* text);

// ======== reachability ========

// Marks the object and everything its variables hold.
void Scr_MarkReachable(uint32_t id);
void Scr_ClearReachabilityMarks();
bool Scr_IsMarkedReachable(uint32_t id);
// Clears (with a temporary reference) every struct that is not marked,
// which breaks reference cycles between structs.
void Scr_FreeUnreachableStructs();
