// The argument coding the builtin fuzz targets share: per argument a kind
// byte and its payload, an integer (4 bytes), a float (4 bytes), a vector
// (12 bytes), a text or localized text (a 2-byte length, up to 4095, then
// that many bytes, cut at the first zero), an entity (1 byte choosing one
// of the target's entities; only targets that have entities code it), or
// undefined. The seeds of tools/mkcorpus use the same coding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <cstdlib>

#include "core/error.h"
#include "game/builtins/scr_builtins.h"
#include "script/scr_const_strings.h"
#include "script/scr_memorytree.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"

namespace fuzzargs {

enum Kind : uint8_t { INT, FLOAT, VECTOR, TEXT, ISTRING, ENTITY, UNDEFINED };

struct Arg {
  Kind kind = INT;
  int32_t i = 0;
  float f[3] = {0, 0, 0};
  std::string text;
};

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool take(void* out, size_t n) {
    if (size - pos < n) return false;
    std::memcpy(out, data + pos, n);
    pos += n;
    return true;
  }
  bool byte(uint8_t* out) { return take(out, 1); }
};

// With no entities the kind byte is taken modulo 6 and 5 is undefined;
// with entities, modulo 7, 5 an entity and 6 undefined.
inline bool readArg(Reader& r, Arg* a, uint32_t entityCount) {
  uint8_t kind;
  if (!r.byte(&kind)) return false;
  kind = entityCount ? kind % 7 : kind % 6;
  a->kind = !entityCount && kind == ENTITY ? UNDEFINED : static_cast<Kind>(kind);
  switch (a->kind) {
    case INT: return r.take(&a->i, 4);
    case FLOAT: return r.take(&a->f[0], 4);
    case VECTOR: return r.take(a->f, 12);
    case TEXT:
    case ISTRING: {
      uint16_t length;
      if (!r.take(&length, 2)) return false;
      length &= 0xFFF;
      if (r.size - r.pos < length) return false;
      const char* begin = reinterpret_cast<const char*>(r.data + r.pos);
      a->text.assign(begin, strnlen(begin, length));
      r.pos += length;
      return true;
    }
    case ENTITY: {
      uint8_t which;
      if (!r.byte(&which)) return false;
      a->i = int32_t(which % entityCount);
      return true;
    }
    default: return true;
  }
}

inline void push(const Arg& a) {
  switch (a.kind) {
    case INT: Scr_AddInt(a.i); break;
    case FLOAT: Scr_AddFloat(a.f[0]); break;
    case VECTOR: Scr_AddVector(a.f); break;
    case TEXT: Scr_AddString(a.text.c_str()); break;
    case ISTRING: Scr_AddIString(a.text.c_str()); break;
    case ENTITY: Scr_AddEntityNum(uint32_t(a.i), 0); break;
    default: Scr_AddUndefined(); break;
  }
}

// Pops what a call left above depth and forgets its argument counts.
inline void dropTo(uint32_t depth) {
  while (Scr_GetStackDepth() > depth) Scr_PopValue();
  scrVmPub.argCount = 0;
  scrVmPub.pushedCount = 0;
}

// Calls a builtin (a method when the id says so; its self is pushed
// already) as the VM would; true when it ended in a script error. Nothing
// these targets call may end the game on script input.
inline bool callFailed(uint32_t id, uint32_t argCount) {
  bool failed = false;
  ++scrVmPub.callDepth;
  ScrErrorRecoveryPoint point;
  try {
    if (id >= SCR_BUILTIN_METHOD_BASE)
      Scr_CallBuiltinMethod(id, argCount);
    else
      Scr_CallBuiltin(id, argCount);
  } catch (const ScrErrorUnwind&) {
    failed = true;
  } catch (const ComErrorUnwind&) {
    std::abort();
  }
  --scrVmPub.callDepth;
  return failed;
}

// One input's script VM with the game's builtin tables, game entities and
// hud elements (the objects that are no entity); returns the free memory
// units once the canonical strings are made, for stopVm's leak check.
inline uint32_t startVm() {
  Scr_InitVariables();
  Scr_Init();
  Scr_MakeConstStrings();
  const uint32_t freeUnits = MT_GetFreeUnitCount();
  Scr_AllocClassArrays(0);
  Scr_AllocClassArrays(1);
  Scr_ClearBuiltins();
  GScr_RegisterBuiltinFunctions();
  GScr_RegisterBuiltinMethods();
  return freeUnits;
}

// Ends startVm's VM: an input that leaves an object, a stack value or a
// memory unit behind stops the run.
inline void stopVm(uint32_t freeUnits) {
  Scr_FreeClassArrays(1);
  Scr_FreeClassArrays(0);
  if (Scr_GetObjectCount() != 0 || Scr_GetStackDepth() != 0 || MT_GetFreeUnitCount() != freeUnits) std::abort();
  Scr_Shutdown();
}

}  // namespace fuzzargs
