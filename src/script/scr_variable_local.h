// What the interpreter and the thread module need of the variable tables
// beyond their public interface: the layout of a child entry, so that a
// local variable access is one indexed load. Nothing outside src/script
// includes this.
#pragma once

#include <cstdint>

#include "script/scr_value.h"
#include "script/scr_variable.h"

struct ScrChildEntry {
  ScrValuePayload value;  // free: previous free entry in bits 0-15, next in 16-31
  uint32_t key;           // parent << 16 | name >> 8: the one compare of a lookup
  uint16_t hashNext;
  uint8_t type;
  uint8_t nameLow;
  uint16_t nextSibling;   // toward the parent's last child
  uint16_t prevSibling;   // toward the parent's first child
};
static_assert(sizeof(ScrChildEntry) == 24);

// The entries of a child block (block = parent id mod 4). Valid for the life
// of the tables; an index the caller holds for a live variable stays valid
// until that variable is removed.
ScrChildEntry* Scr_GetChildEntries(uint32_t block);

inline ScrValue Scr_ChildValue(const ScrChildEntry& c) {
  ScrValue v;
  v.u = c.value;
  v.type = static_cast<ScrValueType>(c.type);
  return v;
}

// Whether the id names a live object, and the index a live variable of
// that parent (parent 0: the free-standing variables). Non-fatal forms of
// the checks the public entry points make, for registers the byte code may
// have left stale.
bool Scr_IsLiveObject(uint32_t id);
bool Scr_IsLiveVariable(uint32_t parent, uint32_t index);

// A local variable of a running frame's locals object: as Scr_GetNewVariable,
// without moving the frames' own locals (the interpreter makes them).
uint32_t Scr_GetNewLocalVariable(uint32_t parent, ScrVariableName name);
// Scr_EvalArrayRef on a variable the caller holds (a frame's local).
uint32_t Scr_EvalArrayRefInEntry(ScrChildEntry& c);
// Removes the element of an integer or string key (other keys are a script
// error); no-op for array 0.
void Scr_RemoveArrayElement(uint32_t array, const ScrValue& key);
// Turns the locals a running frame of `localsId` keeps to itself into
// variables of that object (interpreter; no-op for objects with no such
// frame).
void Scr_MoveFrameLocalsToVariables(uint32_t localsId);

// A new variable at the back of the child list (it becomes the oldest).
uint32_t Scr_GetNewVariableAtBack(uint32_t parent, ScrVariableName name);
// The value (reference added) of the entity code field that the last
// Scr_GetFieldVariable recorded; undefined when none is recorded.
ScrValue Scr_EvalCodeFieldValue();

// Kinds whose values hold a counted reference.
inline bool Scr_IsCountedType(uint32_t type) { return type - 1u < 4u; }
