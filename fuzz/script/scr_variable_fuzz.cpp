// Input: a sequence of operations, each an opcode byte and two operand bytes.
//
// Builds structs and arrays, stores values of every counted kind in their
// fields and elements, aliases and copies them, writes through aliases (copy
// on write), removes elements and drops references. After the input every
// reference the target held is dropped and unreachable structs are cleared
// (which breaks cycles): no object, variable, string or vector may remain,
// and every array's size must match its elements at every step.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/dvars/dvar.h"
#include "fuzz_engine.h"
#include "script/scr_memorytree.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

const char* const STRINGS[] = {"a", "b", "origin", "targetname", ""};

std::vector<uint32_t> g_held;  // objects this target holds one reference to each

ScrValue makeValue(uint8_t kind, uint8_t operand) {
  ScrValue v;
  v.u.raw = 0;
  switch (kind % 5) {
    case 0: return Scr_IntValue(operand);
    case 1:
      v.type = VAR_STRING;
      v.u.stringValue = ScrString_Intern(STRINGS[operand % 5], 0);
      return v;
    case 2: {
      const float f[3] = {float(operand), 1, 2};
      v.type = VAR_VECTOR;
      v.u.vectorValue = Scr_AllocVector(f);
      return v;
    }
    case 3:
      if (g_held.empty()) return Scr_UndefinedValue();
      v.type = VAR_POINTER;
      v.u.pointerValue = g_held[operand % g_held.size()];
      Scr_AddRefToObject(v.u.pointerValue);
      return v;
    default: return Scr_UndefinedValue();
  }
}

// The variable a name byte selects in an object: canonical names in
// structs, integer keys in arrays.
uint32_t variableOf(uint32_t object, uint8_t name, bool create) {
  if (Scr_GetObjectType(object) == VAR_ARRAY) {
    const int32_t key = int32_t(name % 8);
    return create ? Scr_GetArrayVariable(object, key) : Scr_FindArrayVariable(object, key);
  }
  const ScrVariableName n = 1 + name % 8;
  return create ? Scr_GetVariable(object, n) : Scr_FindVariable(object, n);
}

// Stores as scripts do: an array is written only while nothing else holds
// it (scripts copy shared arrays first), so arrays never hold themselves.
void store(uint32_t object, uint8_t name, const ScrValue& value) {
  if (Scr_GetObjectType(object) == VAR_ARRAY && Scr_GetObjectRefCount(object) != 1) {
    Scr_RemoveRefToValue(value);
    return;
  }
  Scr_SetVariableValue(object, variableOf(object, name, true), value);
}

void checkArraySizes() {
  for (uint32_t id : g_held) {
    if (Scr_GetObjectType(id) != VAR_ARRAY) continue;
    uint32_t n = 0;
    for (uint32_t e = Scr_FindFirstChild(id); e; e = Scr_FindNextSibling(id, e)) ++n;
    if (n != Scr_GetArraySize(id)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  static uint32_t freeUnits = 0;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    Dvar_Init();
    started = true;
  }
  Scr_InitVariables();
  Scr_Init();
  if (!freeUnits) freeUnits = MT_GetFreeUnitCount();

  for (size_t i = 0; i + 2 < size && i < 3 * 512; i += 3) {
    const uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
    const uint32_t target = g_held.empty() ? 0 : g_held[a % g_held.size()];
    switch (op % 9) {
      case 0: g_held.push_back(Scr_AllocObject()); break;
      case 1: g_held.push_back(Scr_AllocArray()); break;
      case 2:  // object.field = value
        if (target) store(target, b, makeValue(op >> 4, b));
        break;
      case 3:  // another reference to the same object
        if (target) {
          Scr_AddRefToObject(target);
          g_held.push_back(target);
        }
        break;
      case 4:  // x.field[key] = value: the array in the field made writable first
        if (target) {
          // The value is taken first, as scripts evaluate it first.
          const ScrValue value = makeValue(op >> 3, a);
          if (Scr_GetObjectType(target) == VAR_ARRAY && Scr_GetObjectRefCount(target) != 1) {
            Scr_RemoveRefToValue(value);
            break;
          }
          const uint32_t array = Scr_EvalArrayRef(target, variableOf(target, b, true));
          if (array) store(array, uint8_t(op >> 5), value);
          else Scr_RemoveRefToValue(value);
        }
        break;
      case 5:  // copy a field's value into another object's field
        if (target && g_held.size() > 1) {
          const uint32_t from = variableOf(target, b, false);
          const uint32_t to = g_held[b % g_held.size()];
          if (from) store(to, op, Scr_GetVariableValue(target, from));
        }
        break;
      case 6:  // remove a field or element
        if (target) {
          const uint32_t var = variableOf(target, b, false);
          if (var) Scr_RemoveVariableValue(target, var);
        }
        break;
      case 7:  // drop a reference
        if (target) {
          g_held.erase(g_held.begin() + (a % g_held.size()));
          Scr_RemoveRefToObject(target);
        }
        break;
      case 8:  // copy a held array
        if (target && Scr_GetObjectType(target) == VAR_ARRAY) g_held.push_back(Scr_CopyArray(target));
        break;
    }
    checkArraySizes();
  }

  for (uint32_t id : g_held) Scr_RemoveRefToObject(id);
  g_held.clear();
  Scr_ClearReachabilityMarks();
  Scr_FreeUnreachableStructs();
  if (Scr_GetObjectCount() != 0 || Scr_GetVariableCount(0) != 1 || Scr_GetVariableCount(1) != 0 ||
      Scr_GetVariableCount(2) != 0 || Scr_GetVariableCount(3) != 0 || MT_GetFreeUnitCount() != freeUnits)
    std::abort();
  Scr_Shutdown();
  return 0;
}
