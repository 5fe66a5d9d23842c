// The value stack, the builtin tables and the script error.
//
// Stack invariant: scrVmPub.top points at the topmost used slot; stack[0]
// is the base and holds a code position. The argCount topmost slots are the
// running builtin's arguments; the first push releases them, so that the
// builtin's one result lands where its arguments were.
#include "script/scr_stack.h"

#include <cctype>
#include <cstring>

#include "core/error.h"
#include "core/memory/scratch_stack.h"
#include "script/scr_animtree.h"
#include "script/scr_variable.h"
#include "script/scr_vm_local.h"

// One shared block that the rest of this code reads and writes: the builtin tables, the value
// stack with its top, and the counters of the running call. A call sets argCount and clears
// pushedCount, the builtin reads its arguments through argSlot and pushes through pushSlot, and
// finishBuiltinCall leaves the result. Both counters describe only the call in progress.
ScrVmPub scrVmPub;

namespace {

// Every kind's display name is empty.
constexpr const char* TYPE_NAMES[VAR_COUNT] = {"", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                               "", "", "", "", "", "", "", "", "", "", "", "", ""};

// ---- slots ----

ScrValue* argSlot(uint32_t index) {
  // Index 0 is the topmost slot, so with argCount 3 the arguments lie at top, top - 1 and top - 2.
  // After a suppressed error the null return tells the readers that the error was already raised,
  // which is why they raise their own only for a non-null slot.
  if (index >= scrVmPub.argCount) {
    Scr_Error();
    return nullptr;
  }
  return scrVmPub.top - index;
}

// Room for one more value: never onto the last slot of the value stack or
// of the getter area.
ScrValue* pushSlot() {
  // Only the first push of a call finds argCount nonzero. With depth 5 and 2 arguments it drops to
  // depth 3 and the value lands at depth 4; a second push finds argCount 0 and goes on to depth 5.
  if (scrVmPub.argCount != 0) Scr_ClearOutParams();
  if (scrVmPub.top == &scrVmPub.stack[SCR_VM_STACK_SIZE - 1] || scrVmPub.top == &scrVmPub.getterStack[1])
    [[unlikely]] {
    Sys_Error("\x1f" "Internal script stack overflow");
  }
  ++scrVmPub.pushedCount;
  return ++scrVmPub.top;
}

// The slot takes over whatever reference the payload carries, so callers add or create that
// reference beforehand.
void push(ScrValueType type, ScrValuePayload u) {
  ScrValue* slot = pushSlot();
  slot->u = u;
  slot->type = type;
}

void releaseSlot(ScrValue* slot) {
  Scr_RemoveRefToValue(*slot);
  slot->u.raw = 0;
  slot->type = VAR_UNDEFINED;
}

// A wrong kind for a converting reader: the argument is released, made
// undefined, and the error raised.
void conversionError(ScrValue* slot) {
  // Released before the error is raised, because Scr_Error may throw and nothing after it would
  // run.
  releaseSlot(slot);
  Scr_Error();
}

// Converts a string, integer, float or vector argument in place to a string.
bool toConstString(ScrValue* slot) {
  // On success the slot owns the new string, so the returned id stays valid as long as the
  // argument does. On false the slot is untouched and the caller decides between an error and a
  // substitute text.
  ScrString s;
  switch (slot->type) {
    case VAR_STRING: return true;
    case VAR_INTEGER: s = ScrString_InternInt(slot->u.intValue); break;
    case VAR_FLOAT: s = ScrString_InternFloat(slot->u.floatValue); break;
    case VAR_VECTOR:
      s = ScrString_InternVector(slot->u.vectorValue);
      // The vector's reference is given up only after the text is made from it, since the
      // components are read through that pointer.
      Scr_RemoveRefToVector(slot->u.vectorValue);
      break;
    default: return false;
  }
  slot->u.raw = 0;
  slot->u.stringValue = s;
  slot->type = VAR_STRING;
  return true;
}

// The builtin's result in place of its arguments (step after every call).
void finishBuiltinCall() {
  // A builtin that pushed nothing still has its arguments on the stack here. They are released and
  // one undefined takes their place, so depth 5 with 2 arguments ends at depth 4. Not reached when
  // the builtin left by a throw.
  if (scrVmPub.argCount != 0) Scr_ClearOutParams();
  if (scrVmPub.pushedCount == 0) {
    ScrValue* slot = ++scrVmPub.top;
    slot->u.raw = 0;
    slot->type = VAR_UNDEFINED;
  } else {
    scrVmPub.pushedCount = 0;
  }
}

// The interpreter places the arguments; the stack must hold them.
void checkArgs(const char* where, uint32_t argCount) {
  // Sys_Error rather than Scr_Error: a bad count comes from the calling code and not from a
  // script.
  if (argCount > Scr_GetStackDepth())
    Sys_Error("\x1f%s: %u arguments but %u values on the stack", where, argCount, Scr_GetStackDepth());
}

}  // namespace

// ======== registration ========

void Scr_RegisterBuiltin(ScrBuiltin function, uint32_t /*flag*/, uint32_t id) {
  // Function ids start at 1, so id 1 uses entry 0 and id 0 is refused. Method ids start at
  // SCR_BUILTIN_METHOD_BASE, which itself uses entry 0 of the method table. Registering an id
  // again replaces its earlier entry.
  if (id >= 1 && id <= SCR_BUILTIN_FUNCTION_COUNT) {
    scrVmPub.functions[id - 1] = function;
  } else if (id >= SCR_BUILTIN_METHOD_BASE && id < SCR_BUILTIN_METHOD_BASE + SCR_BUILTIN_METHOD_COUNT) {
    scrVmPub.methods[id - SCR_BUILTIN_METHOD_BASE] = function;
  } else {
    Sys_Error("\x1fScr_RegisterBuiltin: builtin id 0x%x is neither a function (1 to %u) nor a method (0x%x to 0x%x)",
              id, SCR_BUILTIN_FUNCTION_COUNT, SCR_BUILTIN_METHOD_BASE,
              SCR_BUILTIN_METHOD_BASE + SCR_BUILTIN_METHOD_COUNT - 1);
  }
}

void Scr_ClearBuiltins() {
  std::memset(scrVmPub.functions, 0, sizeof(scrVmPub.functions));
  std::memset(scrVmPub.methods, 0, sizeof(scrVmPub.methods));
}

ScrBuiltin Scr_GetBuiltinFunction(uint32_t id) {
  // Null for an id out of range as well as for one with no registration; Scr_CallBuiltin turns
  // both into a script error.
  return id >= 1 && id <= SCR_BUILTIN_FUNCTION_COUNT ? scrVmPub.functions[id - 1] : nullptr;
}

ScrBuiltin Scr_GetBuiltinMethod(uint32_t id) {
  return id >= SCR_BUILTIN_METHOD_BASE && id < SCR_BUILTIN_METHOD_BASE + SCR_BUILTIN_METHOD_COUNT
             ? scrVmPub.methods[id - SCR_BUILTIN_METHOD_BASE]
             : nullptr;
}

// ======== calling ========

void Scr_CallBuiltin(uint32_t id, uint32_t argCount) {
  checkArgs("Scr_CallBuiltin", argCount);
  scrVmPub.argCount = argCount;
  scrVmPub.pushedCount = 0;
  const ScrBuiltin function = Scr_GetBuiltinFunction(id);
  if (function != nullptr) {
    // A function has no self, so it gets 0 as entity reference. It receives its id unchanged,
    // while a method gets its id less the base.
    function(0, id);
  } else {
    Scr_Error();
  }
  finishBuiltinCall();
}

void Scr_CallBuiltinMethod(uint32_t id, uint32_t argCount) {
  // The self object counts as one more value. With 2 arguments at least 3 values must be present;
  // self is taken off first, and the result then replaces the 2 arguments.
  checkArgs("Scr_CallBuiltinMethod", argCount + 1);
  // The self object sits on top of the arguments.
  const ScrValue self = *scrVmPub.top;
  --scrVmPub.top;
  scrVmPub.argCount = argCount;
  scrVmPub.pushedCount = 0;
  if (self.type != VAR_POINTER || Scr_GetObjectType(self.u.pointerValue) != VAR_ENTITY) {
    // The self value has already left the stack, so nothing else would release it if Scr_Error
    // throws. When the error is suppressed, the finishing step still leaves one undefined as the
    // result.
    Scr_RemoveRefToValue(self);
    Scr_Error();
    finishBuiltinCall();
    return;
  }
  // Read before the reference is dropped, since dropping the last one may free the object.
  const ScrEntRef ref = Scr_GetObjectEntityRef(self.u.pointerValue);
  Scr_RemoveRefToObject(self.u.pointerValue);
  const ScrBuiltin method = Scr_GetBuiltinMethod(id);
  if (method != nullptr) {
    method(ref, id - SCR_BUILTIN_METHOD_BASE);
  } else {
    Scr_Error();
  }
  finishBuiltinCall();
}

// ======== errors ========

void Scr_Error(const char* /*text*/) {
  // With no script running or no recovery point alive there is nobody to catch the unwind, and
  // during a notify or a load it is held back. Scr_Error then simply returns, so every caller must
  // go on with a usable fallback and keep the stack consistent.
  if (scrVmPub.inNotify || scrVmPub.loading || scrVmPub.callDepth == 0 || scrVmPub.errorNesting < 0) return;
  throw ScrErrorUnwind{};
}

void Scr_ClearErrorSuppression() { scrVmPub.inNotify = false; }
void Scr_SetInNotify(bool on) { scrVmPub.inNotify = on; }
void Scr_SetLoading(bool on) { scrVmPub.loading = on; }
bool Scr_IsLoading() { return scrVmPub.loading; }

// The first recovery point gets level 0, because errorNesting is -1 after a stack reset. The limit
// is tested before the level is used as an index into savedScratchTop.
ScrErrorRecoveryPoint::ScrErrorRecoveryPoint() : level_(scrVmPub.errorNesting + 1) {
  if (level_ >= SCR_MAX_ERROR_NESTING) Sys_Error("\x1fScr_ErrorRecoveryPoint: more than %d nested script runs", SCR_MAX_ERROR_NESTING);
  scrVmPub.savedScratchTop[level_] = ScratchStack_GetTop();
  scrVmPub.errorNesting = level_;
}

// Sets the level back to the one below its own, so recovery points must end in the reverse order
// of their creation.
ScrErrorRecoveryPoint::~ScrErrorRecoveryPoint() { scrVmPub.errorNesting = level_ - 1; }

// Gives back the scratch memory taken since this point was made. The value stack and the call
// depth are not touched here.
void ScrErrorRecoveryPoint::restore() const { ScratchStack_SetTop(scrVmPub.savedScratchTop[level_]); }

// ======== reading arguments ========

uint32_t Scr_GetNumParam() { return scrVmPub.argCount; }

ScrValueType Scr_GetType(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  return slot ? slot->type : VAR_UNDEFINED;
}

const char* Scr_GetTypeName(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  return slot ? TYPE_NAMES[slot->type] : "";
}

int32_t Scr_GetInt(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  if (slot && slot->type == VAR_INTEGER) return slot->u.intValue;
  if (slot) Scr_Error();
  return 0;
}

float Scr_GetFloat(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  if (slot && slot->type == VAR_FLOAT) return slot->u.floatValue;
  // Integers are accepted and converted; Scr_GetInt has no such leniency for floats. Integers
  // beyond 24 bits may be rounded.
  if (slot && slot->type == VAR_INTEGER) return float(slot->u.intValue);
  if (slot) Scr_Error();
  return 0.0f;
}

void Scr_GetVector(uint32_t index, float* out) {
  const ScrValue* slot = argSlot(index);
  if (slot && slot->type == VAR_VECTOR) {
    out[0] = slot->u.vectorValue[0];
    out[1] = slot->u.vectorValue[1];
    out[2] = slot->u.vectorValue[2];
    return;
  }
  if (slot) Scr_Error();
  // The output is written on failure too, so a caller that goes on after a suppressed error reads
  // zeros.
  out[0] = out[1] = out[2] = 0.0f;
}

// Converts the argument in place, so a later Scr_GetType on the same index reports VAR_STRING. The
// id belongs to the argument: a builtin that needs it after its first push must hold a reference
// of its own.
ScrString Scr_GetConstString(uint32_t index) {
  ScrValue* slot = argSlot(index);
  if (!slot) return 0;
  if (toConstString(slot)) return slot->u.stringValue;
  conversionError(slot);
  return 0;
}

ScrString Scr_GetConstStringIncludeNull(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  // An undefined argument gives 0 without an error, where Scr_GetConstString would raise one.
  if (slot && slot->type == VAR_UNDEFINED) return 0;
  return slot ? Scr_GetConstString(index) : 0;
}

const char* Scr_GetString(uint32_t index) {
  const ScrString s = Scr_GetConstString(index);
  return s ? ScrString_GetText(s) : "";
}

ScrString Scr_GetConstLowercaseString(uint32_t index) {
  const ScrString s = Scr_GetConstString(index);
  if (s == 0) return 0;
  // The index needs no second check, since Scr_GetConstString returned a string for it.
  ScrValue* slot = scrVmPub.top - index;
  const ScrString lower = ScrString_InternLowercase(ScrString_GetText(s), 0);
  slot->u.stringValue = lower;
  // Must come after the lowercase string is interned, because its source text belongs to s. If the
  // text was already lowercase and both ids are equal, the new reference keeps the string alive.
  ScrString_RemoveRefToString(s);
  return lower;
}

ScrString Scr_GetConstIString(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  if (slot && slot->type == VAR_ISTRING) return slot->u.stringValue;
  if (slot) Scr_Error();
  return 0;
}

const char* Scr_GetIString(uint32_t index) {
  const ScrString s = Scr_GetConstIString(index);
  return s ? ScrString_GetText(s) : "";
}

const char* Scr_GetDebugString(uint32_t index) {
  ScrValue* slot = argSlot(index);
  if (!slot) return "";
  if (slot->type == VAR_ISTRING) {
    // Both kinds hold a string id in the same payload field, so only the type changes and the
    // reference carries over.
    slot->type = VAR_STRING;
  } else if (slot->type == VAR_ANIMATION) {
    const char* name = Scr_GetAnimName(slot->u.idValue);
    slot->u.raw = 0;
    slot->u.stringValue = ScrString_Intern(name ? name : "", 0);
    slot->type = VAR_STRING;
  } else if (!toConstString(slot)) {
    // Kept aside because releaseSlot resets the slot's type to undefined.
    const ScrValueType type = slot->type;
    releaseSlot(slot);
    slot->u.stringValue = ScrString_Intern(TYPE_NAMES[type], 0);
    slot->type = VAR_STRING;
  }
  return ScrString_GetText(slot->u.stringValue);
}

uint32_t Scr_GetObject(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  // No reference is added: the id is good only while the argument holds the object.
  if (slot && slot->type == VAR_POINTER) return slot->u.pointerValue;
  if (slot) Scr_Error();
  return 0;
}

ScrValueType Scr_GetPointerType(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  if (slot && slot->type == VAR_POINTER) return Scr_GetObjectType(slot->u.pointerValue);
  if (slot) Scr_Error();
  return VAR_UNDEFINED;
}

ScrEntRef Scr_GetEntityRef(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  if (slot && slot->type == VAR_POINTER && Scr_GetObjectType(slot->u.pointerValue) == VAR_ENTITY)
    return Scr_GetObjectEntityRef(slot->u.pointerValue);
  if (slot) Scr_Error();
  return 0;
}

uint32_t Scr_GetFunction(uint32_t index) {
  const ScrValue* slot = argSlot(index);
  if (slot && slot->type == VAR_FUNCTION) {
    const char* base = Scr_GetVarPub().programBuffer;
    // A function value points into the program; the result is its offset from the start of the
    // program buffer.
    return uint32_t(slot->u.codePosValue - base);
  }
  if (slot) Scr_Error();
  return 0;
}

uint32_t Scr_GetAnim(uint32_t index, const XAnims* tree) {
  ScrValue* slot = argSlot(index);
  if (!slot) return 0;
  // The upper 16 bits of the value select the tree: 0x00030005 belongs to tree 3. A null tree
  // accepts an animation of any tree.
  if (slot->type == VAR_ANIMATION && (tree == nullptr || Scr_GetAnimTreeSet(slot->u.idValue >> 16) == tree))
    return slot->u.idValue;
  conversionError(slot);
  return 0;
}

const XAnims* Scr_GetAnimTree(uint32_t index) {
  ScrValue* slot = argSlot(index);
  if (!slot) return Scr_GetAnimTreeSet(0);
  // The lower bound is tested on the signed value first, so a negative number never reaches the
  // unsigned comparison. Index 0 is not accepted from a script; its entry is what failures return.
  if (slot->type == VAR_INTEGER && slot->u.intValue >= 1 && uint32_t(slot->u.intValue) <= Scr_GetAnimTreeCount())
    return Scr_GetAnimTreeSet(uint32_t(slot->u.intValue));
  conversionError(slot);
  return Scr_GetAnimTreeSet(0);
}

// The slot itself, not a copy. Its contents last until the first push releases the arguments.
ScrValue* Scr_GetArgumentAddress(uint32_t index) { return argSlot(index); }

// Collects entity ids in sibling order without adding references. For the elements entity, dead
// entity, entity, 5 and max 8 it returns 2 and sets stopType to VAR_INTEGER. stopType stays
// VAR_FREE when the array ends or max is reached first.
uint32_t Scr_GetArrayEntities(uint32_t array, uint32_t max, uint32_t* out, ScrValueType* stopType) {
  uint32_t count = 0;
  *stopType = VAR_FREE;
  for (uint32_t e = Scr_FindFirstChild(array); e != 0 && count < max; e = Scr_FindNextSibling(array, e)) {
    const ScrValueType type = Scr_GetVariableType(array, e);
    if (type != VAR_POINTER) {
      *stopType = type;
      break;
    }
    const uint32_t id = Scr_GetVariableValueAddress(array, e)->pointerValue;
    const ScrValueType kind = Scr_GetObjectType(id);
    // Dead entities are passed over without using up any of max.
    if (kind == VAR_DEAD_ENTITY) continue;
    if (kind != VAR_ENTITY) {
      *stopType = kind;
      break;
    }
    out[count++] = id;
  }
  return count;
}

uint32_t Scr_GetArrayObjects(uint32_t array, uint32_t max, uint32_t* out, bool skipUndefined, ScrValueType* stopType) {
  uint32_t count = 0;
  *stopType = VAR_FREE;
  for (uint32_t e = Scr_FindFirstChild(array); e != 0 && count < max; e = Scr_FindNextSibling(array, e)) {
    const ScrValueType type = Scr_GetVariableType(array, e);
    // Undefined elements are skipped only on request; otherwise they end the walk like any other
    // value that is not a pointer. Unlike Scr_GetArrayEntities, this accepts every kind of object.
    if (type == VAR_UNDEFINED && skipUndefined) continue;
    if (type != VAR_POINTER) {
      *stopType = type;
      break;
    }
    out[count++] = Scr_GetVariableValueAddress(array, e)->pointerValue;
  }
  return count;
}

bool Scr_GetFixedVectorField(uint32_t object, float* out) {
  const ScrValue v = Scr_EvalFieldValue(object, SCR_FIXED_VECTOR_FIELD_NAME);
  const bool isVector = v.type == VAR_VECTOR;
  if (isVector) {
    out[0] = v.u.vectorValue[0];
    out[1] = v.u.vectorValue[1];
    out[2] = v.u.vectorValue[2];
  }
  // The evaluated value is released whatever its kind, and only after the components are copied,
  // as the release may free the vector. When the field is not a vector, out keeps its old
  // contents.
  Scr_RemoveRefToValue(v);
  return isVector;
}

// ======== pushing ========

void Scr_AddUndefined() {
  ScrValuePayload u;
  u.raw = 0;
  push(VAR_UNDEFINED, u);
}

void Scr_AddInt(int32_t value) {
  ScrValuePayload u;
  u.raw = 0;
  u.intValue = value;
  push(VAR_INTEGER, u);
}

void Scr_AddFloat(float value) {
  ScrValuePayload u;
  u.raw = 0;
  u.floatValue = value;
  push(VAR_FLOAT, u);
}

// The pushers take their value before the push releases the arguments: the
// value may be (or point into) one of them, as in Scr_AddString(Scr_GetString(0)).

void Scr_AddVector(const float* v) {
  ScrValuePayload u;
  u.raw = 0;
  u.vectorValue = Scr_AllocVector(v);
  push(VAR_VECTOR, u);
}

void Scr_AddString(const char* text) {
  ScrValuePayload u;
  u.raw = 0;
  u.stringValue = ScrString_Intern(text, 0);
  push(VAR_STRING, u);
}

void Scr_AddConstString(ScrString s) {
  // The added reference keeps the string alive when s is one of the arguments that the push is
  // about to release.
  ScrString_AddRef(s);
  ScrValuePayload u;
  u.raw = 0;
  u.stringValue = s;
  push(VAR_STRING, u);
}

void Scr_AddIString(const char* text) {
  ScrValuePayload u;
  u.raw = 0;
  u.stringValue = ScrString_Intern(text, 0);
  push(VAR_ISTRING, u);
}

void Scr_AddObject(uint32_t id) {
  // Taken before the push for the same reason: the object may be held by nothing but an argument.
  Scr_AddRefToObject(id);
  ScrValuePayload u;
  u.raw = 0;
  u.pointerValue = id;
  push(VAR_POINTER, u);
}

void Scr_AddEntityNum(uint32_t entnum, uint32_t classnum) { Scr_AddObject(Scr_GetEntityId(entnum, classnum)); }

void Scr_AddStruct() {
  ScrValue* slot = pushSlot();
  slot->u.raw = 0;
  // The slot is already counted as part of the stack, so it is given a valid undefined value
  // before the allocation runs.
  slot->type = VAR_UNDEFINED;
  slot->u.pointerValue = Scr_AllocObject();
  slot->type = VAR_POINTER;
}

void Scr_AddAnim(uint32_t anim) {
  ScrValuePayload u;
  u.raw = 0;
  u.idValue = anim;
  push(VAR_ANIMATION, u);
}

void Scr_AddValue(const ScrValue& value) {
  Scr_AddRefToValue(value);
  push(value.type, value.u);
}

void Scr_MakeArray() {
  ScrValue* slot = pushSlot();
  slot->u.raw = 0;
  slot->type = VAR_UNDEFINED;
  slot->u.pointerValue = Scr_AllocArray();
  slot->type = VAR_POINTER;
}

namespace {

uint32_t arrayBelowTop(const char* where) {
  const ScrValue* below = scrVmPub.top - 1;
  // Depth 2 is the least that holds an array and a value, as the base slot is not counted. It is
  // tested first, so the slot below is read only when it holds a value.
  if (Scr_GetStackDepth() < 2 || below->type != VAR_POINTER || Scr_GetObjectType(below->u.pointerValue) != VAR_ARRAY)
    Sys_Error("\x1f%s: no array below the top of the script stack", where);
  return below->u.pointerValue;
}

}  // namespace

void Scr_AddArray() {
  const uint32_t array = arrayBelowTop("Scr_AddArray");
  // The value moves into the array with its reference, so top is lowered directly instead of
  // through Scr_PopValue, which would release it. The array is left on top, ready for the next
  // element.
  const ScrValue value = *scrVmPub.top--;
  // The current size serves as the new key: an array of 3 elements filled this way has keys 0 to 2
  // and gets key 3.
  const uint32_t e = Scr_GetNewVariable(array, Scr_IntegerKeyName(int32_t(Scr_GetArraySize(array))));
  Scr_SetNewVariableValue(array, e, value);
}

void Scr_AddArrayStringIndexed(ScrString key) {
  const uint32_t array = arrayBelowTop("Scr_AddArrayStringIndexed");
  const ScrValue value = *scrVmPub.top--;
  Scr_SetVariableValue(array, Scr_GetVariable(array, key), value);
}

void Scr_ClearOutParams() {
  const uint32_t count = scrVmPub.argCount;
  // Cleared before the pops, so that no code run by a release still sees arguments that are going
  // away.
  scrVmPub.argCount = 0;
  for (uint32_t i = 0; i < count; ++i) Scr_PopValue();
}

// ======== the stack ========

void Scr_ResetValueStack() {
  // Slots are overwritten, not released, so references held by values still on the stack are not
  // given back here. The loading flag is left as it is.
  std::memset(scrVmPub.stack, 0, sizeof(scrVmPub.stack));
  scrVmPub.stack[0].type = VAR_CODEPOS;
  scrVmPub.top = &scrVmPub.stack[0];
  scrVmPub.argCount = 0;
  scrVmPub.pushedCount = 0;
  scrVmPub.callDepth = 0;
  // No recovery point is alive, which makes Scr_Error return instead of throwing.
  scrVmPub.errorNesting = -1;
  scrVmPub.inNotify = false;
}

uint32_t Scr_GetStackDepth() {
  // top may point into the separate getter area, whose own slot 0 is its base; the depth there is
  // 0 or 1. Otherwise it is the distance from stack[0], so top at stack[3] means 3 values.
  if (scrVmPub.top >= &scrVmPub.getterStack[0] && scrVmPub.top <= &scrVmPub.getterStack[1])
    return uint32_t(scrVmPub.top - &scrVmPub.getterStack[0]);
  return uint32_t(scrVmPub.top - &scrVmPub.stack[0]);
}

const ScrValue& Scr_GetTopValue() { return *scrVmPub.top; }

// Declares the topmost values to be the arguments, without moving them. From then on the readers
// can index them, and the next push releases them.
void Scr_SetArgCount(uint32_t argCount) {
  if (argCount > Scr_GetStackDepth()) Sys_Error("\x1fScr_SetArgCount: %u arguments but %u values on the stack", argCount, Scr_GetStackDepth());
  scrVmPub.argCount = argCount;
}

uint32_t Scr_GetPushedCount() { return scrVmPub.pushedCount; }
void Scr_ClearPushedCount() { scrVmPub.pushedCount = 0; }

void Scr_PopValue() {
  if (Scr_GetStackDepth() == 0) Sys_Error("\x1fScr_PopValue: the script stack is empty");
  ScrValue* slot = scrVmPub.top--;
  // The slot is emptied and top lowered before the reference is released, so the stack no longer
  // shows the value while its release runs.
  const ScrValue value = *slot;
  slot->u.raw = 0;
  slot->type = VAR_UNDEFINED;
  Scr_RemoveRefToValue(value);
}
