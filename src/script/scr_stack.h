// The builtin calling interface: numbered builtin functions and methods,
// the value stack through which they read their arguments and push their
// result, and the script error. Game code that starts threads or sends
// notifications pushes their arguments with the same pushers. Server
// thread only.
//
// Argument i of the running builtin is the slot i places below the top
// (argument 0 is the topmost). The first push of a builtin releases its
// arguments, so a builtin reads all of them before it pushes; its one
// result then takes their place.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"
#include "script/scr_value.h"

struct XAnims;

// ======== limits ========

// Slots of the value stack; a push onto the last one is the fatal error
// "Internal script stack overflow".
inline constexpr uint32_t SCR_VM_STACK_SIZE = 2048;
// Builtin ids: functions 1 to 726, methods 0x8000 to 0x8548.
inline constexpr uint32_t SCR_BUILTIN_FUNCTION_COUNT = 726;
inline constexpr uint32_t SCR_BUILTIN_METHOD_COUNT = 1353;
inline constexpr uint32_t SCR_BUILTIN_METHOD_BASE = 0x8000;
// Interpreter invocations nest at most this deep (the call-depth limit
// keeps them below it).
inline constexpr int32_t SCR_MAX_ERROR_NESTING = 33;
// The fixed canonical name of the vector field Scr_GetFixedVectorField reads.
inline constexpr uint32_t SCR_FIXED_VECTOR_FIELD_NAME = 742;

// A builtin. A function is called with self 0 and its own id; a method with
// its entity's reference and its method index (id - SCR_BUILTIN_METHOD_BASE).
using ScrBuiltin = void (*)(ScrEntRef self, uint32_t index);

// ======== registration ========

// Stores a builtin by id (flag unused). An id outside both ranges is
// refused with a fatal error naming it.
void Scr_RegisterBuiltin(ScrBuiltin function, uint32_t flag, uint32_t id);
// Empties both tables (each script load refills them).
void Scr_ClearBuiltins();
ScrBuiltin Scr_GetBuiltinFunction(uint32_t id);   // null when empty or out of range
ScrBuiltin Scr_GetBuiltinMethod(uint32_t id);

// ======== calling (interpreter) ========

// Calls builtin function `id` with the argCount topmost values as its
// arguments and leaves its one result in their place (undefined when it
// pushed nothing). An empty slot is a script error.
void Scr_CallBuiltin(uint32_t id, uint32_t argCount);
// The same for a method: the self object sits on top of the arguments and
// must be an entity object, else a script error.
void Scr_CallBuiltinMethod(uint32_t id, uint32_t argCount);

// ======== errors ========

// Thrown by Scr_Error to unwind to the innermost interpreter recovery point.
struct ScrErrorUnwind {};

// A script runtime error; it carries no message. While a notification is
// delivered, while scripts are linked, or when no script executes, it
// returns and the caller goes on (argument readers then answer 0 or "");
// otherwise it throws ScrErrorUnwind.
void Scr_Error(const char* text = nullptr);
void Scr_ClearErrorSuppression();
void Scr_SetInNotify(bool on);
void Scr_SetLoading(bool on);
bool Scr_IsLoading();

// One interpreter invocation's recovery point: raises the error nesting and
// saves the scratch-stack top for the life of the object. After catching
// ScrErrorUnwind, restore() puts the scratch-stack top back.
class ScrErrorRecoveryPoint {
 public:
  ScrErrorRecoveryPoint();
  ~ScrErrorRecoveryPoint();
  ScrErrorRecoveryPoint(const ScrErrorRecoveryPoint&) = delete;
  ScrErrorRecoveryPoint& operator=(const ScrErrorRecoveryPoint&) = delete;
  void restore() const;

 private:
  int32_t level_;
};

// ======== reading arguments ========

uint32_t Scr_GetNumParam();
// Kind of an argument (VAR_UNDEFINED, with a script error, when missing).
ScrValueType Scr_GetType(uint32_t index);
const char* Scr_GetTypeName(uint32_t index);
int32_t Scr_GetInt(uint32_t index);
// Floats, and integers converted.
float Scr_GetFloat(uint32_t index);
void Scr_GetVector(uint32_t index, float* out);
// Strings; integers, floats and vectors are converted to strings in place.
ScrString Scr_GetConstString(uint32_t index);
// As Scr_GetConstString, and 0 for an undefined argument.
ScrString Scr_GetConstStringIncludeNull(uint32_t index);
const char* Scr_GetString(uint32_t index);
// The lowercased string, which replaces the argument.
ScrString Scr_GetConstLowercaseString(uint32_t index);
ScrString Scr_GetConstIString(uint32_t index);
const char* Scr_GetIString(uint32_t index);
// Any argument converted in place to a string (objects and the other kinds
// give their kind's name, which is empty).
const char* Scr_GetDebugString(uint32_t index);
uint32_t Scr_GetObject(uint32_t index);
ScrValueType Scr_GetPointerType(uint32_t index);
ScrEntRef Scr_GetEntityRef(uint32_t index);
// Offset of a function value from the start of the linked program.
uint32_t Scr_GetFunction(uint32_t index);
// An animation, of `tree`'s set unless tree is null.
uint32_t Scr_GetAnim(uint32_t index, const XAnims* tree);
// The animation set of the built tree the integer names (1 to the count of
// trees); the empty entry of index 0 on error.
const XAnims* Scr_GetAnimTree(uint32_t index);
ScrValue* Scr_GetArgumentAddress(uint32_t index);

// Collects, newest element first, the entity objects held by the array's
// elements, skipping dead entities, until an element that is no entity
// object or `max` of them. Returns the count; *stopType is the kind it
// stopped at (the value type, or the object kind of an object reference),
// VAR_FREE when it ran out of elements or room.
uint32_t Scr_GetArrayEntities(uint32_t array, uint32_t max, uint32_t* out, ScrValueType* stopType);
// The same for object references of any kind; undefined elements are
// skipped when skipUndefined.
uint32_t Scr_GetArrayObjects(uint32_t array, uint32_t max, uint32_t* out, bool skipUndefined, ScrValueType* stopType);
// Copies the object's field SCR_FIXED_VECTOR_FIELD_NAME when it is a vector.
bool Scr_GetFixedVectorField(uint32_t object, float* out);

// ======== pushing results and arguments ========

void Scr_AddUndefined();
void Scr_AddInt(int32_t value);
void Scr_AddFloat(float value);
void Scr_AddVector(const float* v);
void Scr_AddString(const char* text);
void Scr_AddConstString(ScrString s);
void Scr_AddIString(const char* text);
void Scr_AddObject(uint32_t id);
void Scr_AddEntityNum(uint32_t entnum, uint32_t classnum);
void Scr_AddStruct();
void Scr_AddAnim(uint32_t anim);
// Pushes the value with a reference added.
void Scr_AddValue(const ScrValue& value);
void Scr_MakeArray();
// Pops the top value into the array below it, under the integer key equal
// to its size.
void Scr_AddArray();
// Pops the top value into the array below it under a string key.
void Scr_AddArrayStringIndexed(ScrString key);
// Releases the pending arguments and lowers the top by their number.
void Scr_ClearOutParams();

// ======== the stack (threads, tests) ========

// Empties the stack to its base slot and clears both counters.
void Scr_ResetValueStack();
// Values on the stack above its base.
uint32_t Scr_GetStackDepth();
// The topmost value.
const ScrValue& Scr_GetTopValue();
// Makes the argCount topmost values the arguments of a builtin (threads and
// notifications pass their arguments this way).
void Scr_SetArgCount(uint32_t argCount);
uint32_t Scr_GetPushedCount();
void Scr_ClearPushedCount();
// Releases and removes the topmost value.
void Scr_PopValue();
