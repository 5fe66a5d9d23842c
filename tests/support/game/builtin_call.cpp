/*
 * Turns typed C++ test values into script values on the VM stack, runs a builtin by its id and
 * copies what it returns into plain C++ data. The public entry points all go through one routine,
 * which notes the stack depth, pushes the arguments and the self, makes the call and reads the top
 * value. It then drops the stack to the noted depth, after a script error too, so a result holds
 * copies and no script references. The stack and its counters in scrVmPub are shared with the rest
 * of the script VM, which must be running before the first call.
 */
#include "builtin_call.h"

#include <vector>

#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm_local.h"

// The factories fill only the fields that push reads for their kind; the others keep their
// defaults.
BuiltinArg BuiltinArg::Int(int32_t v) {
  BuiltinArg a;
  a.kind = INT;
  a.intValue = v;
  return a;
}
BuiltinArg BuiltinArg::Float(float v) {
  BuiltinArg a;
  a.kind = FLOAT;
  a.floatValue = v;
  return a;
}
BuiltinArg BuiltinArg::String(const char* v) {
  BuiltinArg a;
  a.kind = STRING;
  a.text = v;
  return a;
}
BuiltinArg BuiltinArg::IString(const char* v) {
  BuiltinArg a;
  a.kind = ISTRING;
  a.text = v;
  return a;
}
BuiltinArg BuiltinArg::Vector(float x, float y, float z) {
  BuiltinArg a;
  a.kind = VECTOR;
  a.vector[0] = x;
  a.vector[1] = y;
  a.vector[2] = z;
  return a;
}
BuiltinArg BuiltinArg::Entity(uint32_t entnum, uint32_t classnum) {
  BuiltinArg a;
  a.kind = ENTITY;
  a.entnum = entnum;
  a.classnum = classnum;
  return a;
}
BuiltinArg BuiltinArg::Struct() {
  BuiltinArg a;
  a.kind = STRUCT;
  return a;
}
BuiltinArg BuiltinArg::Array() {
  BuiltinArg a;
  a.kind = ARRAY;
  return a;
}
BuiltinArg BuiltinArg::ArrayOf(std::vector<BuiltinArg> elements) {
  BuiltinArg a;
  a.kind = ARRAY;
  a.elements = std::move(elements);
  return a;
}
BuiltinArg BuiltinArg::StructAt(float x, float y, float z) {
  BuiltinArg a;
  a.kind = STRUCT;
  a.hasOrigin = true;
  a.vector[0] = x;
  a.vector[1] = y;
  a.vector[2] = z;
  return a;
}

// The value travels in entnum, which push reads back for this kind. Tree 2 with animation 5 is
// 0x20005.
BuiltinArg BuiltinArg::Anim(uint32_t value) {
  BuiltinArg a;
  a.kind = ANIM;
  a.entnum = value;
  return a;
}

BuiltinArg BuiltinArg::Object(uint32_t id) {
  BuiltinArg a;
  a.kind = OBJECT;
  a.entnum = id;
  return a;
}

// A found element is returned by reference into this result, so it must not be used after the
// result is gone. The answer for an unknown key is static and has no such limit.
const BuiltinResult& BuiltinResult::at(const std::string& key) const {
  static const BuiltinResult none = [] {
    BuiltinResult r;
    r.scriptError = true;
    return r;
  }();
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return elements[i];
  return none;
}

namespace {

// Leaves one more value on the stack, whatever the kind, because array elements are folded into
// their array as they are pushed.
void push(const BuiltinArg& a) {
  switch (a.kind) {
    case BuiltinArg::UNDEFINED: Scr_AddUndefined(); break;
    case BuiltinArg::INT: Scr_AddInt(a.intValue); break;
    case BuiltinArg::FLOAT: Scr_AddFloat(a.floatValue); break;
    case BuiltinArg::STRING: Scr_AddString(a.text.c_str()); break;
    case BuiltinArg::ISTRING: Scr_AddIString(a.text.c_str()); break;
    case BuiltinArg::VECTOR: Scr_AddVector(a.vector); break;
    case BuiltinArg::ENTITY: Scr_AddEntityNum(a.entnum, a.classnum); break;
    case BuiltinArg::STRUCT:
      Scr_AddStruct();
      if (a.hasOrigin) {
        // The new struct is still the top value here, so its object id can be taken from the stack
        // to set the field.
        const uint32_t object = scrVmPub.top->u.pointerValue;
        ScrValue v;
        v.type = VAR_VECTOR;
        v.u.vectorValue = Scr_AllocVector(a.vector);
        Scr_SetVariableValue(object, Scr_GetVariable(object, SCR_FIXED_VECTOR_FIELD_NAME), v);
      }
      break;
    case BuiltinArg::OBJECT: Scr_AddObject(a.entnum); break;
    case BuiltinArg::ANIM: Scr_AddAnim(a.entnum); break;
    case BuiltinArg::ARRAY:
      Scr_MakeArray();
      for (const BuiltinArg& e : a.elements) {
        // The recursion finishes a nested array before Scr_AddArray moves it from the top of the
        // stack into the array below.
        push(e);
        Scr_AddArray();
      }
      break;
  }
}

// A running script: script errors unwind to this scope's recovery point.
class RunningScript {
 public:
  // The recovery point is a member, so it exists before the depth goes up and is destroyed after
  // the depth comes down, also when an error unwinds.
  RunningScript() { ++scrVmPub.callDepth; }
  ~RunningScript() { --scrVmPub.callDepth; }
  RunningScript(const RunningScript&) = delete;
  RunningScript& operator=(const RunningScript&) = delete;

 private:
  ScrErrorRecoveryPoint point_;
};

// Releases every value above `depth`, as the interpreter does when a
// builtin's script error unwinds to it.
void dropTo(uint32_t depth) {
  while (Scr_GetStackDepth() > depth) {
    // The value is copied and taken off the stack before its reference is released, so the stack
    // no longer holds it by then.
    const ScrValue v = *scrVmPub.top;
    --scrVmPub.top;
    Scr_RemoveRefToValue(v);
  }
  scrVmPub.argCount = 0;
  scrVmPub.pushedCount = 0;
}

// Declared early because readArray and readValue call each other for nested arrays.
void readValue(const ScrValue& v, BuiltinResult& r);

void readArray(uint32_t array, BuiltinResult& r) {
  for (uint32_t e = Scr_FindLastChild(array); e != 0; e = Scr_FindPrevSibling(array, e)) {
    const ScrValue key = Scr_GetKeyValue(Scr_GetVariableName(array, e));
    r.keys.push_back(key.type == VAR_INTEGER ? std::to_string(key.u.intValue)
                     : key.type == VAR_STRING ? std::string(ScrString_GetText(key.u.stringValue))
                                              : std::string("?"));
    // The key's text was copied above, so its reference can go now; the value's goes once it has
    // been read.
    Scr_RemoveRefToValue(key);
    const ScrValue value = Scr_GetVariableValue(array, e);
    // Keys and elements grow together, so that at() can use one index for both.
    r.elements.emplace_back();
    readValue(value, r.elements.back());
    Scr_RemoveRefToValue(value);
  }
}

void readResult(BuiltinResult& r) { readValue(*scrVmPub.top, r); }

void readValue(const ScrValue& v, BuiltinResult& r) {
  r.type = v.type;
  switch (v.type) {
    case VAR_INTEGER: r.intValue = v.u.intValue; break;
    case VAR_FLOAT: r.floatValue = v.u.floatValue; break;
    case VAR_STRING:
    case VAR_ISTRING: r.text = ScrString_GetText(v.u.stringValue); break;
    case VAR_VECTOR:
      for (int i = 0; i < 3; ++i) r.vector[i] = v.u.vectorValue[i];
      break;
    case VAR_POINTER:
      r.objectType = Scr_GetObjectType(v.u.pointerValue);
      if (r.objectType == VAR_ARRAY) readArray(v.u.pointerValue, r);
      // The entity number is the low 16 bits of the reference; the upper bits are dropped.
      if (r.objectType == VAR_ENTITY) r.entnum = Scr_GetObjectEntityRef(v.u.pointerValue) & 0xFFFF;
      if (r.objectType == VAR_OBJECT) Scr_GetFixedVectorField(v.u.pointerValue, r.vector);
      break;
    default: break;
  }
}

BuiltinResult call(uint32_t id, const BuiltinArg* self, const std::vector<BuiltinArg>& list) {
  BuiltinResult r;
  const uint32_t base = Scr_GetStackDepth();
  // Argument 0 ends on top: push from the last argument to the first.
  for (auto it = list.rbegin(); it != list.rend(); ++it) push(*it);
  // The self goes on last, above argument 0, and is not part of argCount.
  if (self) push(*self);
  const uint32_t argCount = static_cast<uint32_t>(list.size());
  {
    RunningScript running;
    try {
      if (self)
        Scr_CallBuiltinMethod(id, argCount);
      else
        Scr_CallBuiltin(id, argCount);
    } catch (const ScrErrorUnwind&) {
      // Only noted here; the values left on the stack are released after the running-script scope
      // has closed.
      r.scriptError = true;
    }
  }
  if (r.scriptError) {
    dropTo(base);
    return r;
  }
  const uint32_t depth = Scr_GetStackDepth();
  // A correct call uses up its arguments and self and leaves one value. The difference is signed:
  // from a base of 5, a depth of 8 reports 3 values and a depth of 4 reports -1.
  if (depth != base + 1) {
    r.stackFault = "the call left " + std::to_string(int64_t(depth) - int64_t(base)) + " values on the stack";
    dropTo(base);
    return r;
  }
  // Must come before dropTo, which releases the value being read.
  readResult(r);
  dropTo(base);
  return r;
}

}  // namespace

BuiltinResult BuiltinCall(uint32_t id, std::initializer_list<BuiltinArg> args) {
  return call(id, nullptr, std::vector<BuiltinArg>(args));
}

BuiltinResult BuiltinCall(uint32_t id, const std::vector<BuiltinArg>& args) { return call(id, nullptr, args); }

BuiltinResult BuiltinCallMethod(uint32_t id, const BuiltinArg& self, std::initializer_list<BuiltinArg> args) {
  return call(id, &self, std::vector<BuiltinArg>(args));
}

BuiltinResult BuiltinCallMethod(uint32_t id, const BuiltinArg& self, const std::vector<BuiltinArg>& args) {
  return call(id, &self, args);
}
