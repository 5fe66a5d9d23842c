// Script save and restore.
//
// Format (little-endian; strings in the memory file's string form):
//   u32 script time (full saves)
//   u16 object count, u16 count numbered before the root queues
//   one object record per save number, 1 to the count
//   u8 persistent array present, then its value when 1
//   references (tag 0) to the roots (full saves): level, global struct,
//   dead-entity list head, the six entity-class arrays, time array,
//   thread-self array, notify array, parked array
// A reference is one byte, a 3-bit tag the context gives and a 5-bit ring
// code, followed by the number as u16 when the code is 0. Code 2k+1 means
// "one more than the k-th newest ring entry", code 2k+2 "the k-th newest
// entry itself"; every reference then enters the ring.
// Object record: a header (by kind: a reference to the self with tag 1 to
// 4 for the thread kinds, plus the notify name, the wake time or the
// caller; the next dead entity with tag 5; byte 168, entity number and
// class for entities; the kind times 8 for the others), u16 child count,
// then each child from the last to the first: its value, then its name (3
// bytes; in arrays a tagged key).
//
// Loading: a reference to a number not read yet creates a struct, which
// the number's record later gives its kind. The numbering holds one
// reference to every object until Scr_FinishLoadVariables; every reference
// read adds one, which is the one the restored state holds (a value, a
// self, a caller, a stack's thread, a root). The references a waiting
// thread's frames hold for running are exactly those of its stack's thread
// and of its frames' caller links; an endon proxy's reference to itself is
// given back after the load. Once everything is read, the
// waiting threads are checked against the program and the queues they wait
// in; only then do the roots change. A refused load gives back every
// object, stack and reference it made.
#include "script/scr_save.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "script/scr_interp_local.h"
#include "script/scr_memorytree.h"
#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_variable_local.h"
#include "script/scr_vm.h"

namespace {

constexpr uint32_t KIND_SHIFT = 8;
constexpr uint8_t ENTITY_HEADER = VAR_ENTITY << 3;
// A code position outside the program (the return position of frames an
// endon ended while they ran) is stored as this offset.
constexpr uint32_t OUTSIDE_PROGRAM = 0xFFFFFFFF;
constexpr const char* CORRUPT_TEXT = "Trying to read corrupted file";

enum : uint8_t {
  TAG_PLAIN = 0,
  TAG_VALUE = 1,       // an object reference value; the self of a thread
  TAG_NOTIFY = 2,
  TAG_TIME = 3,
  TAG_CHILD = 4,
  TAG_DEAD_ENTITY = 5, // also an array's object key
};
enum : uint8_t { KEY_ZERO = 0, KEY_I8 = 1, KEY_I16 = 2, KEY_I32 = 3, KEY_STRING = 4, KEY_OBJECT = 5 };

// Where a value is read: variables may hold saved stacks (checked against
// the queues afterwards), saved stacks may hold frame and argument markers.
enum class Context { VARIABLE, STACK };

struct SaveState {
  // Object id -> save number, and back (numbers from 1).
  uint16_t numbers[SCR_MAX_OBJECTS];
  uint16_t objects[SCR_MAX_OBJECTS];
  uint32_t count;
  uint32_t beforeRootQueues;
  uint32_t visited;
  uint16_t ring[SCR_SAVE_RING_SIZE];
  uint32_t ringPos;
  // While a load runs: what it made and has not stored yet.
  std::vector<ScrSavedStack*> stacks;
  std::vector<ScrValue> pending;
  std::string failure;
};

SaveState g_save;

ScrVarPub& pub() { return Scr_GetVarPub(); }

uint32_t kindOf(uint32_t id) { return Scr_GetObjectKindWord(id) & 0xFF; }
bool isThreadKind(uint32_t kind) { return kind >= VAR_THREAD && kind <= VAR_CHILD_THREAD; }

ScrValue pointerValue(uint32_t id) {
  ScrValue v;
  v.u.raw = 0;
  v.u.pointerValue = id;
  v.type = VAR_POINTER;
  return v;
}

void clearRing() {
  std::memset(g_save.ring, 0, sizeof(g_save.ring));
  g_save.ringPos = 0;
}

void enterRing(uint32_t n) {
  g_save.ring[g_save.ringPos] = uint16_t(n);
  g_save.ringPos = (g_save.ringPos - 1) & (SCR_SAVE_RING_SIZE - 1);
}

void clearNumbers() {
  for (uint32_t n = 1; n <= g_save.count; ++n) {
    g_save.numbers[g_save.objects[n]] = 0;
    g_save.objects[n] = 0;
  }
  g_save.count = 0;
  g_save.visited = 0;
  g_save.beforeRootQueues = 0;
}

// ======== numbering ========

void assignNumber(uint32_t id) {
  if (id == 0 || g_save.numbers[id] != 0) return;
  g_save.numbers[id] = uint16_t(++g_save.count);
  g_save.objects[g_save.count] = uint16_t(id);
}

void numberStack(const ScrSavedStack* stack) {
  assignNumber(stack->thread);
  for (uint32_t i = 0; i < stack->count; ++i) {
    const ScrValue v = Scr_GetSavedValue(stack, i);
    if (v.type == VAR_POINTER) assignNumber(v.u.pointerValue);
  }
}

void visit(uint32_t id) {
  const uint32_t kw = Scr_GetObjectKindWord(id);
  const uint32_t kind = kw & 0xFF;
  const ScrChildEntry* entries = Scr_GetChildEntries(id & (SCR_CHILD_BLOCK_COUNT - 1));
  for (uint32_t e = Scr_FindLastChild(id); e != 0; e = Scr_FindPrevSibling(id, e)) {
    const ScrValue v = Scr_ChildValue(entries[e]);
    if (v.type == VAR_POINTER) assignNumber(v.u.pointerValue);
    else if (v.type == VAR_STACK) numberStack(v.u.stackValue);
    if (kind == VAR_ARRAY) {
      const ScrVariableName name = Scr_GetVariableName(id, e);
      if (name >= SCR_OBJECT_KEY_BASE && name < SCR_INTEGER_KEY_BASE) assignNumber(name - SCR_OBJECT_KEY_BASE);
    }
  }
  if (isThreadKind(kind)) {
    assignNumber(Scr_GetObjectExtra(id));
    if (kind == VAR_CHILD_THREAD) assignNumber(kw >> KIND_SHIFT);
  } else if (kind == VAR_DEAD_ENTITY) {
    assignNumber(Scr_GetObjectExtra(id));
  }
}

void drain() {
  while (g_save.visited < g_save.count) visit(g_save.objects[++g_save.visited]);
}

uint32_t numberObject(uint32_t id) {
  if (id == 0) return 0;
  assignNumber(id);
  drain();
  return g_save.numbers[id];
}

// The object in a variable of parent, or 0.
uint32_t objectIn(uint32_t parent, uint32_t e) {
  return Scr_GetVariableType(parent, e) == VAR_POINTER ? Scr_GetVariableValueAddress(parent, e)->pointerValue : 0;
}

uint32_t keyObject(uint32_t parent, uint32_t e) {
  const ScrVariableName name = Scr_GetVariableName(parent, e);
  return name >= SCR_OBJECT_KEY_BASE && name < SCR_INTEGER_KEY_BASE ? name - SCR_OBJECT_KEY_BASE : 0;
}

// The parked saved stack of a thread, or null.
const ScrSavedStack* parkedStack(uint32_t thread) {
  if (pub().parkedArrayId == 0 || thread == 0) return nullptr;
  const uint32_t e = Scr_FindObjectVariable(pub().parkedArrayId, thread);
  if (e == 0 || Scr_GetVariableType(pub().parkedArrayId, e) != VAR_STACK) return nullptr;
  return Scr_GetVariableValueAddress(pub().parkedArrayId, e)->stackValue;
}

void numberWaitingThreads() {
  const ScrVarPub& p = pub();
  if (p.timeArrayId) {
    for (uint32_t e = Scr_FindLastChild(p.timeArrayId); e != 0; e = Scr_FindPrevSibling(p.timeArrayId, e)) {
      const uint32_t list = objectIn(p.timeArrayId, e);
      if (list == 0) continue;
      for (uint32_t t = Scr_FindLastChild(list); t != 0; t = Scr_FindPrevSibling(list, t)) {
        assignNumber(keyObject(list, t));
        if (Scr_GetVariableType(list, t) == VAR_STACK) numberStack(Scr_GetVariableValueAddress(list, t)->stackValue);
      }
    }
  }
  if (p.threadSelfArrayId) {
    for (uint32_t e = Scr_FindLastChild(p.threadSelfArrayId); e != 0; e = Scr_FindPrevSibling(p.threadSelfArrayId, e)) {
      assignNumber(keyObject(p.threadSelfArrayId, e));
      const uint32_t table = objectIn(p.threadSelfArrayId, e);
      if (table == 0) continue;
      for (uint32_t w = Scr_FindLastChild(table); w != 0; w = Scr_FindPrevSibling(table, w))
        assignNumber(keyObject(table, w));
    }
  }
  if (p.notifyArrayId) {
    for (uint32_t e = Scr_FindLastChild(p.notifyArrayId); e != 0; e = Scr_FindPrevSibling(p.notifyArrayId, e)) {
      const uint32_t table = objectIn(p.notifyArrayId, e);
      if (table == 0) continue;
      for (uint32_t n = Scr_FindLastChild(table); n != 0; n = Scr_FindPrevSibling(table, n)) {
        const uint32_t list = objectIn(table, n);
        if (list == 0) continue;
        for (uint32_t w = Scr_FindLastChild(list); w != 0; w = Scr_FindPrevSibling(list, w)) {
          const uint32_t waiter = keyObject(list, w);
          assignNumber(waiter);
          if (Scr_GetVariableType(list, w) == VAR_STACK) {
            numberStack(Scr_GetVariableValueAddress(list, w)->stackValue);
          } else if (waiter != 0) {
            // An endon proxy: the parked stack of its thread's start.
            if (const ScrSavedStack* s = parkedStack(Scr_GetStartThread(Scr_GetObjectExtra(waiter)))) numberStack(s);
          }
        }
      }
    }
  }
}

// ======== writing ========

class Writer {
 public:
  explicit Writer(MemFile* file) : file_(file) {}

  void u8(uint8_t v) { MemFile_WriteData(file_, 1, &v); }
  void u16(uint16_t v) { MemFile_WriteData(file_, 2, &v); }
  void u32(uint32_t v) { MemFile_WriteData(file_, 4, &v); }
  void text(const char* s) { MemFile_WriteString(file_, s); }

  void reference(uint32_t id, uint8_t tag) {
    uint32_t n = 0;
    if (id != 0) {
      n = g_save.numbers[id];
      if (n == 0) Sys_Error("\x1fScr_SaveVariables: object %u (kind %u) was never numbered", id, kindOf(id));
    }
    uint32_t code = 0;
    for (uint32_t k = 0; k < SCR_SAVE_RING_SIZE; ++k) {
      const uint32_t entry = g_save.ring[(g_save.ringPos + 1 + k) & (SCR_SAVE_RING_SIZE - 1)];
      if (n == entry + 1) {
        code = 2 * k + 1;
        break;
      }
      if (n == entry) {
        code = 2 * k + 2;
        break;
      }
    }
    if (code >= 32) code = 0;
    u8(uint8_t(code << 3 | tag));
    if (code == 0) u16(uint16_t(n));
    enterRing(n);
  }

  void codeOffset(const char* pos) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pos);
    u32(Scr_IsInProgram(p) ? uint32_t(p - Scr_GetProgramBase()) : OUTSIDE_PROGRAM);
  }

  void value(const ScrValue& v) {
    if (v.type == VAR_POINTER) {
      reference(v.u.pointerValue, TAG_VALUE);
      return;
    }
    u8(uint8_t(v.type << 3));
    switch (v.type) {
      case VAR_STRING:
      case VAR_ISTRING: text(ScrString_GetText(v.u.stringValue)); break;
      case VAR_VECTOR: MemFile_WriteData(file_, 12, v.u.vectorValue); break;
      case VAR_FLOAT: case VAR_INTEGER: case VAR_BUILTIN_FUNCTION: case VAR_BUILTIN_METHOD: case VAR_ANIMATION:
        u32(v.u.idValue);
        break;
      case VAR_CODEPOS:
      case VAR_FUNCTION: codeOffset(v.u.codePosValue); break;
      case VAR_STACK: stack(v.u.stackValue); break;
      default: break;
    }
  }

  void stack(const ScrSavedStack* s) {
    u16(s->count);
    codeOffset(reinterpret_cast<const char*>(s->pos));
    reference(s->thread, TAG_PLAIN);
    u8(s->time);
    for (uint32_t i = 0; i < s->count; ++i) value(Scr_GetSavedValue(s, i));
  }

  void arrayKey(ScrVariableName name) {
    if (name < SCR_OBJECT_KEY_BASE) {
      u8(KEY_STRING);
      text(ScrString_GetText(name));
    } else if (name < SCR_INTEGER_KEY_BASE) {
      reference(name - SCR_OBJECT_KEY_BASE, TAG_DEAD_ENTITY);
    } else {
      const int32_t i = int32_t(name) - int32_t(SCR_INTEGER_KEY_BIAS);
      if (i == 0) {
        u8(KEY_ZERO);
      } else if (i >= -128 && i <= 127) {
        u8(KEY_I8);
        u8(uint8_t(int8_t(i)));
      } else if (i >= -32768 && i <= 32767) {
        u8(KEY_I16);
        u16(uint16_t(int16_t(i)));
      } else {
        u8(KEY_I32);
        u32(uint32_t(i));
      }
    }
  }

  void object(uint32_t id) {
    const uint32_t kw = Scr_GetObjectKindWord(id);
    const uint32_t kind = kw & 0xFF;
    switch (kind) {
      case VAR_THREAD: reference(Scr_GetObjectExtra(id), TAG_VALUE); break;
      case VAR_NOTIFY_THREAD:
        reference(Scr_GetObjectExtra(id), TAG_NOTIFY);
        text(ScrString_GetText(kw >> KIND_SHIFT));
        break;
      case VAR_TIME_THREAD:
        reference(Scr_GetObjectExtra(id), TAG_TIME);
        u32(kw >> KIND_SHIFT);
        break;
      case VAR_CHILD_THREAD:
        reference(Scr_GetObjectExtra(id), TAG_CHILD);
        reference(kw >> KIND_SHIFT, TAG_PLAIN);
        break;
      case VAR_DEAD_ENTITY: reference(Scr_GetObjectExtra(id), TAG_DEAD_ENTITY); break;
      case VAR_ENTITY:
        u8(ENTITY_HEADER);
        u16(uint16_t(Scr_GetObjectExtra(id)));
        u16(uint16_t(kw >> KIND_SHIFT));
        break;
      default: u8(uint8_t(kind << 3)); break;
    }
    uint32_t children = 0;
    for (uint32_t e = Scr_FindFirstChild(id); e != 0; e = Scr_FindNextSibling(id, e)) ++children;
    u16(uint16_t(children));
    const ScrChildEntry* entries = Scr_GetChildEntries(id & (SCR_CHILD_BLOCK_COUNT - 1));
    for (uint32_t e = Scr_FindLastChild(id); e != 0; e = Scr_FindPrevSibling(id, e)) {
      value(Scr_ChildValue(entries[e]));
      const ScrVariableName name = Scr_GetVariableName(id, e);
      if (kind == VAR_ARRAY) {
        arrayKey(name);
      } else {
        u8(uint8_t(name));
        u8(uint8_t(name >> 8));
        u8(uint8_t(name >> 16));
      }
    }
  }

 private:
  MemFile* file_;
};

// ======== reading ========

[[noreturn]] void refuse(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void refuse(const char* fmt, ...) {
  char reason[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(reason, sizeof(reason), fmt, args);
  va_end(args);
  g_save.failure = reason;
  // As the memory file itself does with a damaged file: its stream ends.
  MemFile_Reset();
  Com_Error(ERR_DROP, "%s", CORRUPT_TEXT);
}

class Reader {
 public:
  explicit Reader(MemFile* file) : file_(file) {}

  uint8_t u8() {
    uint8_t v = 0;
    MemFile_ReadData(file_, 1, &v);
    return v;
  }
  uint16_t u16() {
    uint16_t v = 0;
    MemFile_ReadData(file_, 2, &v);
    return v;
  }
  uint32_t u32() {
    uint32_t v = 0;
    MemFile_ReadData(file_, 4, &v);
    return v;
  }
  const char* text() { return MemFile_ReadString(file_); }

  // The object of a number, created as a struct when new.
  uint32_t objectOf(uint32_t n) {
    if (n == 0) return 0;
    if (n > g_save.count) refuse("reference to object %u of %u", n, g_save.count);
    if (g_save.objects[n] == 0) g_save.objects[n] = uint16_t(Scr_AllocObject());
    return g_save.objects[n];
  }

  // The reference whose first byte is b; a reference is added for the
  // caller, who keeps it among the pending values until it is stored.
  uint32_t referenceFrom(uint8_t b) {
    const uint32_t code = b >> 3;
    uint32_t n;
    if (code == 0) {
      n = u16();
    } else {
      n = uint32_t(g_save.ring[(g_save.ringPos + (code + 1) / 2) & (SCR_SAVE_RING_SIZE - 1)]) + (code & 1);
    }
    enterRing(n);
    const uint32_t id = objectOf(n);
    if (id != 0) {
      Scr_AddRefToObject(id);
      g_save.pending.push_back(pointerValue(id));
    }
    return id;
  }
  uint32_t reference(uint8_t tag) {
    const uint8_t b = u8();
    if ((b & 7) != tag) refuse("reference with tag %u where %u belongs", b & 7u, tag);
    return referenceFrom(b);
  }

  const uint8_t* codePosition(bool allowOutside) {
    const uint32_t offset = u32();
    if (offset == OUTSIDE_PROGRAM && allowOutside) return Scr_GetReturnNothingPosition();
    if (!Scr_IsInstructionStart(offset)) refuse("code position %u is no instruction of the program", offset);
    return Scr_GetProgramBase() + offset;
  }

  // A value; its references stay pending until the caller stores it.
  ScrValue value(Context context) {
    ScrValue v;
    v.u.raw = 0;
    const uint8_t b = u8();
    if ((b & 7) == TAG_VALUE) {
      v.u.pointerValue = referenceFrom(b);
      if (v.u.pointerValue == 0) refuse("object value naming no object");
      v.type = VAR_POINTER;
      return v;
    }
    if ((b & 7) != TAG_PLAIN) refuse("value byte 0x%02x", b);
    v.type = static_cast<ScrValueType>(b >> 3);
    switch (v.type) {
      case VAR_UNDEFINED: break;
      case VAR_STRING:
      case VAR_ISTRING: {
        const char* t = text();
        if (t == nullptr) refuse("string value without text");
        v.u.stringValue = ScrString_InternWithType(t, 0, MT_TYPE_STRING);
        g_save.pending.push_back(v);
        break;
      }
      case VAR_VECTOR: {
        float f[3];
        MemFile_ReadData(file_, 12, f);
        v.u.vectorValue = Scr_AllocVector(f);
        g_save.pending.push_back(v);
        break;
      }
      case VAR_FLOAT: case VAR_INTEGER: case VAR_ANIMATION: v.u.idValue = u32(); break;
      case VAR_BUILTIN_FUNCTION:
        v.u.idValue = u32();
        if (v.u.idValue < 1 || v.u.idValue > SCR_BUILTIN_FUNCTION_COUNT) refuse("builtin function %u", v.u.idValue);
        break;
      case VAR_BUILTIN_METHOD:
        v.u.idValue = u32();
        if (v.u.idValue < SCR_BUILTIN_METHOD_BASE || v.u.idValue >= SCR_BUILTIN_METHOD_BASE + SCR_BUILTIN_METHOD_COUNT)
          refuse("builtin method 0x%x", v.u.idValue);
        break;
      case VAR_FUNCTION: {
        const uint32_t offset = u32();
        if (!Scr_IsFunctionStart(offset)) refuse("function value %u is no function of the program", offset);
        v.u.codePosValue = reinterpret_cast<const char*>(Scr_GetProgramBase() + offset);
        break;
      }
      case VAR_CODEPOS:
        if (context != Context::STACK) refuse("code position outside a saved stack");
        v.u.codePosValue = reinterpret_cast<const char*>(codePosition(true));
        break;
      case VAR_PRECODEPOS:
        if (context != Context::STACK) refuse("argument marker outside a saved stack");
        break;
      case VAR_STACK:
        if (context != Context::VARIABLE) refuse("saved stack inside a saved stack");
        v.u.stackValue = stack();
        break;
      default: refuse("value of kind %u", uint32_t(v.type));
    }
    return v;
  }

  ScrSavedStack* stack() {
    const uint32_t count = u16();
    if (count > SCR_VM_STACK_SIZE) refuse("saved stack of %u values", count);
    const uint8_t* pos = codePosition(false);
    ScrSavedStack* s = Scr_AllocSavedStack(count);
    for (uint32_t i = 0; i < count; ++i) Scr_SetSavedValue(s, i, Scr_UndefinedValue());
    g_save.stacks.push_back(s);
    s->pos = pos;
    const uint32_t thread = reference(TAG_PLAIN);
    if (thread == 0) refuse("saved stack of no thread");
    s->thread = uint16_t(thread);
    g_save.pending.pop_back();  // the stack holds the thread's reference
    s->time = u8();
    for (uint32_t i = 0; i < count; ++i) {
      const ScrValue v = value(Context::STACK);
      Scr_SetSavedValue(s, i, v);
      dropPending(v);
    }
    return s;
  }

  // The value was stored: its pending reference moved with it.
  static void dropPending(const ScrValue& v) {
    if (v.type == VAR_POINTER || Scr_IsCountedType(uint32_t(v.type))) g_save.pending.pop_back();
  }

  // A child's name; in arrays the key's own reference is pending.
  ScrVariableName name(bool array) {
    if (!array) {
      const uint32_t b0 = u8(), b1 = u8(), b2 = u8();
      return b0 | b1 << 8 | b2 << 16;
    }
    const uint8_t b = u8();
    if ((b & 7) == KEY_OBJECT) {
      const uint32_t id = referenceFrom(b);
      if (id == 0) refuse("object key naming no object");
      return Scr_ObjectKeyName(id);
    }
    int32_t i = 0;
    switch (b) {
      case KEY_ZERO: break;
      case KEY_I8: i = int8_t(u8()); break;
      case KEY_I16: i = int16_t(u16()); break;
      case KEY_I32: i = int32_t(u32()); break;
      case KEY_STRING: {
        const char* t = text();
        if (t == nullptr) refuse("string key without text");
        ScrValue s;
        s.u.raw = 0;
        s.u.stringValue = ScrString_InternWithType(t, 0, MT_TYPE_NUMBER_STRING);
        s.type = VAR_STRING;
        g_save.pending.push_back(s);
        return s.u.stringValue;
      }
      default: refuse("array key byte 0x%02x", b);
    }
    if (!Scr_IsValidArrayIndex(i)) refuse("array index %d", i);
    return Scr_IntegerKeyName(i);
  }

  void object(uint32_t n) {
    const uint32_t id = objectOf(n);
    const uint8_t b = u8();
    const uint8_t tag = b & 7;
    uint32_t kw;
    uint32_t extra = 0;
    size_t held = 0;  // pending references the header stores
    if (tag >= TAG_VALUE && tag <= TAG_CHILD) {
      extra = referenceFrom(b);
      if (extra == 0) refuse("thread %u without a self", n);
      held = 1;
      switch (tag) {
        case TAG_VALUE: kw = VAR_THREAD; break;
        case TAG_NOTIFY: {
          const char* t = text();
          uint32_t name = 0;
          if (t != nullptr) {
            name = ScrString_InternWithType(t, 0, MT_TYPE_STRING);
            ScrValue s;
            s.u.raw = 0;
            s.u.stringValue = name;
            s.type = VAR_STRING;
            g_save.pending.push_back(s);
            ++held;
          }
          kw = VAR_NOTIFY_THREAD | name << KIND_SHIFT;
          break;
        }
        case TAG_TIME: {
          const uint32_t wake = u32();
          if (wake > SCR_TIME_MASK) refuse("wake time %u", wake);
          kw = VAR_TIME_THREAD | wake << KIND_SHIFT;
          break;
        }
        default: {
          const uint32_t caller = reference(TAG_PLAIN);
          if (caller == 0) refuse("child thread %u without a caller", n);
          ++held;
          kw = VAR_CHILD_THREAD | caller << KIND_SHIFT;
          break;
        }
      }
    } else if (tag == TAG_DEAD_ENTITY) {
      extra = referenceFrom(b);
      held = extra != 0 ? 1 : 0;
      kw = VAR_DEAD_ENTITY;
    } else if (tag == TAG_PLAIN) {
      const uint32_t kind = b >> 3;
      if (kind == VAR_ENTITY) {
        extra = u16();
        const uint32_t classnum = u16();
        if (classnum >= SCR_CLASS_COUNT) refuse("entity of class %u", classnum);
        kw = VAR_ENTITY | classnum << KIND_SHIFT;
      } else if (kind == VAR_OBJECT || kind == VAR_ARRAY || kind == VAR_DEAD_THREAD) {
        kw = kind;
      } else {
        refuse("object %u of kind %u", n, kind);
      }
    } else {
      refuse("object header byte 0x%02x", b);
    }
    Scr_SetObjectKindWord(id, kw);
    Scr_SetObjectExtra(id, extra);
    g_save.pending.resize(g_save.pending.size() - held);

    const bool array = (kw & 0xFF) == VAR_ARRAY;
    const bool threadKind = isThreadKind(kw & 0xFF);
    const uint32_t children = u16();
    for (uint32_t c = 0; c < children; ++c) {
      const ScrValue v = value(Context::VARIABLE);
      const ScrVariableName key = name(array);
      const bool local = threadKind && key >= SCR_LOCAL_NAME_BASE && key < SCR_LOCAL_NAME_BASE + SCR_MAX_LOCALS;
      if (!local && Scr_FindVariable(id, key) != 0) refuse("object %u names variable 0x%x twice", n, key);
      const uint32_t e = Scr_GetNewVariable(id, key);
      if (array && (key < SCR_INTEGER_KEY_BASE)) {
        // The array took its own reference to the key.
        const ScrValue k = g_save.pending.back();
        g_save.pending.pop_back();
        Scr_RemoveRefToValue(k);
      }
      Scr_SetNewVariableValue(id, e, v);
      dropPending(v);
    }
  }

 private:
  MemFile* file_;
};

// ---- checking what was read ----

struct Roots {
  uint32_t level, global, deadEntityHead, classes[SCR_CLASS_COUNT], time, threadSelf, notify, parked;
};

bool ofKind(uint32_t id, uint32_t kind) { return id != 0 && kindOf(id) == kind; }

class Checker {
 public:
  // Every saved stack must wait where the thread module keeps waiting
  // threads, and resume into frames the program can run.
  void check(const Roots* roots) {
    uint32_t found = 0;
    if (roots != nullptr) {
      found += timeArray(roots->time);
      found += notifyArray(roots->notify);
      threadSelfArray(roots->threadSelf);
      found += parkedArray(roots->parked);
    }
    if (found != g_save.stacks.size())
      refuse("%zu saved stacks, %u of them where threads wait", g_save.stacks.size(), found);
  }

 private:
  static uint32_t arrayIn(uint32_t parent, uint32_t e) {
    const uint32_t a = objectIn(parent, e);
    if (!ofKind(a, VAR_ARRAY)) refuse("queue entry is no array");
    return a;
  }
  static uint32_t waiter(uint32_t list, uint32_t e) {
    const uint32_t w = keyObject(list, e);
    if (w == 0) refuse("queue entry keyed by no object");
    return w;
  }

  uint32_t timeArray(uint32_t time) {
    uint32_t found = 0;
    for (uint32_t e = Scr_FindFirstChild(time); e != 0; e = Scr_FindNextSibling(time, e)) {
      const uint32_t wake = Scr_GetVariableName(time, e);
      const uint32_t list = arrayIn(time, e);
      for (uint32_t t = Scr_FindFirstChild(list); t != 0; t = Scr_FindNextSibling(list, t)) {
        if (Scr_GetVariableName(list, t) == Scr_IntegerKeyName(0) && Scr_GetVariableType(list, t) == VAR_UNDEFINED)
          continue;  // the end of a time step's first pass
        const uint32_t thread = waiter(list, t);
        if (Scr_GetVariableType(list, t) != VAR_STACK || Scr_GetObjectKindWord(thread) != (VAR_TIME_THREAD | wake << KIND_SHIFT))
          refuse("thread %u queued at time %u does not wait for it", thread, wake);
        stack(thread, Scr_GetVariableValueAddress(list, t)->stackValue);
        ++found;
      }
    }
    return found;
  }

  uint32_t notifyArray(uint32_t notify) {
    uint32_t found = 0;
    for (uint32_t e = Scr_FindFirstChild(notify); e != 0; e = Scr_FindNextSibling(notify, e)) {
      if (keyObject(notify, e) == 0) refuse("notification table of no object");
      const uint32_t table = arrayIn(notify, e);
      for (uint32_t n = Scr_FindFirstChild(table); n != 0; n = Scr_FindNextSibling(table, n)) {
        const ScrVariableName name = Scr_GetVariableName(table, n);
        if (name >= SCR_OBJECT_KEY_BASE) refuse("notification list of no name");
        const uint32_t list = arrayIn(table, n);
        for (uint32_t w = Scr_FindFirstChild(list); w != 0; w = Scr_FindNextSibling(list, w)) {
          const uint32_t thread = waiter(list, w);
          if (Scr_GetObjectKindWord(thread) != (VAR_NOTIFY_THREAD | name << KIND_SHIFT))
            refuse("thread %u in the list of notification %u does not wait for it", thread, name);
          const ScrValueType type = Scr_GetVariableType(list, w);
          if (type == VAR_STACK) {
            stack(thread, Scr_GetVariableValueAddress(list, w)->stackValue);
            ++found;
          } else if (type != VAR_UNDEFINED) {
            refuse("notification waiter holding a value of kind %u", uint32_t(type));
          }
        }
      }
    }
    return found;
  }

  static void threadSelfArray(uint32_t threadSelf) {
    for (uint32_t e = Scr_FindFirstChild(threadSelf); e != 0; e = Scr_FindNextSibling(threadSelf, e)) {
      if (keyObject(threadSelf, e) == 0) refuse("thread-self table of no object");
      const uint32_t table = arrayIn(threadSelf, e);
      for (uint32_t w = Scr_FindFirstChild(table); w != 0; w = Scr_FindNextSibling(table, w))
        if (keyObject(table, w) == 0 || objectIn(table, w) == 0) refuse("thread-self entry of no waiter or object");
    }
  }

  uint32_t parkedArray(uint32_t parked) {
    uint32_t found = 0;
    for (uint32_t e = Scr_FindFirstChild(parked); e != 0; e = Scr_FindNextSibling(parked, e)) {
      const uint32_t thread = waiter(parked, e);
      if (Scr_GetVariableType(parked, e) != VAR_STACK || Scr_GetObjectKindWord(thread) != VAR_NOTIFY_THREAD)
        refuse("parked thread %u is not parked", thread);
      stack(thread, Scr_GetVariableValueAddress(parked, e)->stackValue);
      ++found;
    }
    return found;
  }

  // The stack's frames: from its innermost locals object through the
  // callers to the waiting thread, one code-position marker per call, each
  // frame resuming at an instruction with as many locals declared as its
  // locals object holds.
  void stack(uint32_t owner, const ScrSavedStack* s) {
    std::vector<uint32_t> frames;  // innermost first
    uint32_t l = s->thread;
    for (;;) {
      if (!Scr_IsLiveObject(l) || !isThreadKind(kindOf(l))) refuse("saved stack of thread %u has a broken chain", owner);
      if (frames.size() + 2 > SCR_MAX_FRAMES) refuse("saved stack of thread %u has too many frames", owner);
      frames.push_back(l);
      if (l == owner) break;
      if (kindOf(l) != VAR_CHILD_THREAD) refuse("saved stack of thread %u has a broken chain", owner);
      l = Scr_GetObjectKindWord(l) >> KIND_SHIFT;
    }
    for (uint32_t f : frames) {
      if (used_.size() <= f) used_.resize(f + 1, false);
      if (used_[f]) refuse("thread %u is a frame of two saved stacks", f);
      used_[f] = true;
    }
    std::vector<const uint8_t*> resume;  // outermost first
    for (uint32_t i = 0; i < s->count; ++i) {
      const ScrValue v = Scr_GetSavedValue(s, i);
      if (v.type == VAR_CODEPOS) resume.push_back(reinterpret_cast<const uint8_t*>(v.u.codePosValue));
    }
    if (resume.size() + 1 != frames.size())
      refuse("saved stack of thread %u has %zu calls for %zu frames", owner, resume.size(), frames.size());
    resume.push_back(s->pos);
    for (size_t k = 0; k < resume.size(); ++k) {
      const uint32_t locals = frames[frames.size() - 1 - k];
      if (resume[k] == Scr_GetReturnNothingPosition()) continue;  // ends before it reads a local
      uint32_t declared = 0;
      if (!Scr_GetDeclaredLocals(uint32_t(resume[k] - Scr_GetProgramBase()), &declared))
        refuse("frame of thread %u resumes where no path leads", owner);
      uint32_t held = 0;
      for (uint32_t e = Scr_FindFirstChild(locals); e != 0; e = Scr_FindNextSibling(locals, e)) {
        const ScrVariableName name = Scr_GetVariableName(locals, e);
        if (name >= SCR_LOCAL_NAME_BASE && name < SCR_LOCAL_NAME_BASE + SCR_MAX_LOCALS) ++held;
      }
      if (held != declared)
        refuse("frame of thread %u holds %u locals where %u are declared", owner, held, declared);
    }
  }

  std::vector<bool> used_;
};

void checkRoots(const Roots& r) {
  if (!ofKind(r.level, VAR_OBJECT) || !ofKind(r.global, VAR_OBJECT) || !ofKind(r.time, VAR_OBJECT) ||
      !ofKind(r.threadSelf, VAR_ARRAY) || !ofKind(r.notify, VAR_ARRAY) || !ofKind(r.parked, VAR_ARRAY))
    refuse("a root of the wrong kind");
  if (r.deadEntityHead != 0 && !ofKind(r.deadEntityHead, VAR_DEAD_ENTITY)) refuse("dead-entity list of a live object");
  std::vector<uint32_t> all = {r.level, r.global, r.time, r.threadSelf, r.notify, r.parked};
  if (r.deadEntityHead) all.push_back(r.deadEntityHead);
  for (uint32_t classnum = 0; classnum < SCR_CLASS_COUNT; ++classnum) {
    const uint32_t array = r.classes[classnum];
    if (array == 0) continue;
    if (!ofKind(array, VAR_ARRAY)) refuse("entity-class array of the wrong kind");
    all.push_back(array);
    // Entity numbers lead to the entity objects of that number and class.
    for (uint32_t e = Scr_FindFirstChild(array); e != 0; e = Scr_FindNextSibling(array, e)) {
      const ScrVariableName name = Scr_GetVariableName(array, e);
      const uint32_t entity = objectIn(array, e);
      const int32_t entnum = int32_t(name) - int32_t(SCR_INTEGER_KEY_BIAS);
      if (name < SCR_INTEGER_KEY_BASE || entnum < 0 || entity == 0 ||
          Scr_GetObjectKindWord(entity) != (VAR_ENTITY | classnum << KIND_SHIFT) ||
          Scr_GetObjectExtra(entity) != uint32_t(entnum))
        refuse("entity-class %u array entry is no entity of that number", classnum);
    }
  }
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = i + 1; j < all.size(); ++j)
      if (all[i] == all[j]) refuse("two roots are one object");
}

// An endon proxy holds a reference to itself that no variable shows (it
// goes when the endon fires or is cancelled), so the save cannot carry it:
// every proxy of the notification lists gets it back.
void giveProxiesTheirReference(uint32_t notify) {
  for (uint32_t e = Scr_FindFirstChild(notify); e != 0; e = Scr_FindNextSibling(notify, e)) {
    const uint32_t table = objectIn(notify, e);
    for (uint32_t n = Scr_FindFirstChild(table); n != 0; n = Scr_FindNextSibling(table, n)) {
      const uint32_t list = objectIn(table, n);
      for (uint32_t w = Scr_FindFirstChild(list); w != 0; w = Scr_FindNextSibling(list, w))
        if (Scr_GetVariableType(list, w) == VAR_UNDEFINED) Scr_AddRefToObject(keyObject(list, w));
    }
  }
}

// Gives back everything a refused load made.
void undoLoad() {
  // Every object made holds a reference of its own until the end, taken
  // before any other reference goes: an entity object whose count fell to
  // the numbering's alone would turn into a dead entity, whose extra word
  // (still the entity number) would then be taken for an object, and its
  // number's element would leave the live class array.
  std::vector<uint32_t> made;
  for (uint32_t n = 1; n <= g_save.count; ++n)
    if (g_save.objects[n]) made.push_back(g_save.objects[n]);
  for (uint32_t id : made) Scr_AddRefToObject(id);
  for (auto it = g_save.pending.rbegin(); it != g_save.pending.rend(); ++it)
    if (it->type != VAR_STACK) Scr_RemoveRefToValue(*it);
  g_save.pending.clear();
  // Headers next: what they hold goes, and every object becomes a plain
  // one, so that nothing treats it as an entity or a thread while it goes.
  for (uint32_t id : made) {
    const uint32_t kw = Scr_GetObjectKindWord(id);
    const uint32_t kind = kw & 0xFF;
    if (kind == VAR_ARRAY || kind == VAR_OBJECT) continue;
    const uint32_t extra = Scr_GetObjectExtra(id);
    Scr_SetObjectExtra(id, 0);
    Scr_SetObjectKindWord(id, VAR_OBJECT);
    if ((isThreadKind(kind) || kind == VAR_DEAD_ENTITY) && extra) Scr_RemoveRefToObject(extra);
    if (kind == VAR_NOTIFY_THREAD && (kw >> KIND_SHIFT)) ScrString_RemoveRefToString(kw >> KIND_SHIFT);
    if (kind == VAR_CHILD_THREAD) Scr_RemoveRefToObject(kw >> KIND_SHIFT);
  }
  for (ScrSavedStack* s : g_save.stacks) {
    for (uint32_t i = 0; i < s->count; ++i) Scr_RemoveRefToValue(Scr_GetSavedValue(s, i));
    if (s->thread) Scr_RemoveRefToObject(s->thread);
    Scr_FreeSavedStack(s);
  }
  g_save.stacks.clear();
  for (uint32_t id : made) Scr_FreeObjectChildren(id);
  for (uint32_t id : made) {
    Scr_RemoveRefToObject(id);
    Scr_RemoveRefToObject(id);
  }
  std::memset(g_save.objects, 0, sizeof(uint16_t) * (g_save.count + 1));
  g_save.count = 0;
}

// Undoes the load when it unwinds.
struct LoadGuard {
  bool done = false;
  ~LoadGuard() {
    if (!done) undoLoad();
  }
};

}  // namespace

// ======== saving ========

void Scr_PrepareSave(bool full) {
  // A save still waiting from a check gives its objects back first.
  Scr_DiscardCheckedVariables();
  clearNumbers();
  ScrVarPub& p = pub();
  if (p.persistentVariable && Scr_GetVariableType(0, p.persistentVariable) == VAR_POINTER)
    numberObject(Scr_GetVariableValueAddress(0, p.persistentVariable)->pointerValue);
  if (!full) return;
  numberObject(p.levelId);
  numberObject(p.globalId);
  numberObject(p.deadEntityHead);
  for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) numberObject(Scr_GetClassEntityArrayId(c));
  numberWaitingThreads();
  drain();
}

void Scr_NumberRootQueues(bool full) {
  g_save.beforeRootQueues = g_save.count;
  if (!full) return;
  const ScrVarPub& p = pub();
  numberObject(p.timeArrayId);
  numberObject(p.threadSelfArrayId);
  numberObject(p.notifyArrayId);
  numberObject(p.parkedArrayId);
}

uint32_t Scr_GetObjectSaveNumber(uint32_t object) { return numberObject(object); }

void Scr_SaveVariables(MemFile* file, bool full) {
  Writer w(file);
  clearRing();
  const ScrVarPub& p = pub();
  if (full) w.u32(p.time);
  w.u16(uint16_t(g_save.count));
  w.u16(uint16_t(g_save.beforeRootQueues));
  for (uint32_t n = 1; n <= g_save.count; ++n) w.object(g_save.objects[n]);
  if (p.persistentVariable) {
    w.u8(1);
    w.value(Scr_ChildValue(Scr_GetChildEntries(0)[p.persistentVariable]));
  } else {
    w.u8(0);
  }
  if (!full) return;
  w.reference(p.levelId, TAG_PLAIN);
  w.reference(p.globalId, TAG_PLAIN);
  w.reference(p.deadEntityHead, TAG_PLAIN);
  for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) w.reference(Scr_GetClassEntityArrayId(c), TAG_PLAIN);
  w.reference(p.timeArrayId, TAG_PLAIN);
  w.reference(p.threadSelfArrayId, TAG_PLAIN);
  w.reference(p.notifyArrayId, TAG_PLAIN);
  w.reference(p.parkedArrayId, TAG_PLAIN);
}

// ======== loading ========

namespace {

// What a read save holds beside its objects.
struct ReadSave {
  uint32_t time;
  uint8_t present;
  ScrValue persistent;
  Roots roots;
};

// Reads and checks a whole save; the objects it makes are the numbering's.
// The guard undoes them when a check fails.
void readSave(MemFile* file, bool full, ReadSave* out) {
  g_save.failure.clear();
  MT_ResetHints();
  clearNumbers();
  clearRing();
  Reader r(file);
  const uint32_t time = full ? r.u32() : 0;
  if (time > SCR_TIME_MASK) refuse("script time %u", time);
  const uint32_t count = r.u16();
  const uint32_t before = r.u16();
  if (before > count) refuse("%u objects before the root queues of %u", before, count);
  const uint32_t room = SCR_MAX_OBJECTS - SCR_FREE_LIST_COUNT - Scr_GetObjectCount();
  if (count > room) refuse("%u objects where %u are free", count, room);
  g_save.count = count;
  g_save.beforeRootQueues = before;
  for (uint32_t n = 1; n <= count; ++n) r.object(n);
  const uint8_t present = r.u8();
  if (present > 1) refuse("persistent array byte %u", present);
  ScrValue persistent = Scr_UndefinedValue();
  if (present) persistent = r.value(Context::VARIABLE);
  Roots roots{};
  if (full) {
    roots.level = r.reference(TAG_PLAIN);
    roots.global = r.reference(TAG_PLAIN);
    roots.deadEntityHead = r.reference(TAG_PLAIN);
    for (uint32_t& c : roots.classes) c = r.reference(TAG_PLAIN);
    roots.time = r.reference(TAG_PLAIN);
    roots.threadSelf = r.reference(TAG_PLAIN);
    roots.notify = r.reference(TAG_PLAIN);
    roots.parked = r.reference(TAG_PLAIN);
    checkRoots(roots);
  }
  for (uint32_t n = 1; n <= count; ++n)
    if (g_save.objects[n] == 0) refuse("object %u was never read", n);
  Checker().check(full ? &roots : nullptr);
  *out = ReadSave{time, present, persistent, roots};
}

// A save read by Scr_CheckVariables waits for its discard.
bool g_checked = false;

}  // namespace

void Scr_LoadVariables(MemFile* file, bool full) {
  g_save.failure.clear();
  if (full && Scr_IsSystemActive()) Com_Error(ERR_DROP, "\x1fScr_LoadVariables: the game's variables were not freed");
  Scr_DiscardCheckedVariables();
  LoadGuard guard;
  ReadSave read{};
  readSave(file, full, &read);

  // Everything holds together: the state takes over what was read.
  ScrVarPub& p = pub();
  if (read.present) {
    if (p.persistentVariable == 0) p.persistentVariable = Scr_AllocFreeVariable();
    Scr_SetVariableValue(0, p.persistentVariable, read.persistent);
  }
  if (full) {
    const Roots& roots = read.roots;
    giveProxiesTheirReference(roots.notify);
    p.time = read.time;
    p.levelId = roots.level;
    p.globalId = roots.global;
    p.deadEntityHead = roots.deadEntityHead;
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_SetClassEntityArrayId(c, roots.classes[c]);
    p.timeArrayId = roots.time;
    p.threadSelfArrayId = roots.threadSelf;
    p.notifyArrayId = roots.notify;
    p.parkedArrayId = roots.parked;
  }
  g_save.pending.clear();
  g_save.stacks.clear();
  guard.done = true;
}

void Scr_CheckVariables(MemFile* file, bool full) {
  Scr_DiscardCheckedVariables();
  LoadGuard guard;
  ReadSave read{};
  readSave(file, full, &read);
  // The objects stay, beside the live ones, until the discard.
  g_checked = true;
  guard.done = true;
}

void Scr_DiscardCheckedVariables() {
  if (!g_checked) return;
  g_checked = false;
  undoLoad();
  MT_ResetHints();
}

ScrValueType Scr_GetSavedObjectType(uint32_t number) {
  if (number == 0 || number > g_save.count || g_save.objects[number] == 0) return VAR_UNDEFINED;
  return Scr_GetObjectType(g_save.objects[number]);
}

uint32_t Scr_GetSavedObject(uint32_t number) {
  if (number == 0 || number > g_save.count || g_save.objects[number] == 0) return 0;
  const uint32_t id = g_save.objects[number];
  Scr_AddRefToObject(id);
  return id;
}

void Scr_FinishLoadVariables() {
  for (uint32_t n = 1; n <= g_save.count; ++n) {
    const uint32_t id = g_save.objects[n];
    g_save.objects[n] = 0;
    if (id) Scr_RemoveRefToObject(id);
  }
  g_save.count = 0;
  g_save.visited = 0;
  MT_ResetHints();
}

const char* Scr_GetSaveLoadFailure() { return g_save.failure.c_str(); }
