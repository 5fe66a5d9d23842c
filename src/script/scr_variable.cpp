// Script objects and variables over two fixed tables.
//
// Object table: entries 0 to 3 head four circular doubly linked free lists
// (free entries keep the previous entry in refCount and the next in extra);
// list k holds the free ids whose id mod 4 is k. A live entry's refCount is
// its references minus one.
//
// Child blocks: block b holds the variables of the objects whose id mod 4 is
// b. Entry 0 heads the block's circular free list (free entries keep their
// links in the value). A live variable sits in one hash chain of its block,
// keyed by (parent, name), and in its parent's child list, newest first.
//
// Freeing is iterative: an object whose last reference goes while another
// object is being freed waits on a pending stack, so long chains of nested
// objects never deepen the native call stack.
#include "script/scr_variable.h"
#include "script/scr_variable_local.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/hook_records.h"
#include "script/scr_memorytree.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"

namespace {
ScrClassFieldHooks g_classFieldHooks;
}  // namespace

void Scr_SetClassFieldHooks(const ScrClassFieldHooks* hooks) {
  g_classFieldHooks = hooks ? *hooks : ScrClassFieldHooks{};
}

namespace {
const HookRecordRegistration SCR_CLASS_FIELD_HOOKS_RECORD{
    "ScrClassFieldHooks", [] { return hookRecord(&g_classFieldHooks); },
    HOOK_MEMBERS(ScrClassFieldHooks,
                 HOOK_NEEDED(get),
                 HOOK_NEEDED(set))};
}  // namespace

namespace {

constexpr uint32_t KIND_MASK = 0xFF;
constexpr uint32_t KIND_SHIFT = 8;
constexpr uint32_t MAX_COUNT = SCR_MAX_OBJECT_REFS - 1;  // refCount field holds references minus one
constexpr uint32_t CACHE_LINE = 64;
static_assert(MAX_COUNT == 0xFFFF);

struct ObjectEntry {
  uint16_t refCount;  // references minus one; free: previous free entry
  uint16_t extra;     // array size, entity number, thread self; free: next free entry
  uint32_t kindWord;  // kind in bits 0-7, kind data above
  uint16_t firstChild;
  uint16_t lastChild;
};

using ChildEntry = ScrChildEntry;

struct ChildBlock {
  ChildEntry entries[SCR_CHILD_BLOCK_SIZE];
  uint16_t hash[SCR_VARIABLE_HASH_SIZE];
  uint32_t used;
  uint32_t hint;
  // Entries at and past this one are free and linked as the start-up links
  // them (after the one before, in increasing order, the last one last) but
  // not written yet: the free list code writes each when it first reaches
  // it, so a start-up writes one entry of the block's 64,000 and the
  // entries hand out the same numbers in the same order. No entry there is
  // read before it is written.
  uint32_t fresh;
};

struct ClassRow {
  uint32_t fieldsId;
  uint32_t entArrayId;
};

struct VariableTables {
  ObjectEntry objects[SCR_MAX_OBJECTS];
  ChildBlock blocks[SCR_CHILD_BLOCK_COUNT];
  uint32_t objectHint;
  uint32_t objectCount;
  // One past the highest object id handed out since the start-up: a free
  // list entry changes only when it or a neighbour of its list is taken,
  // or when it heads what remains, so every id from 4 past this one on
  // still holds what the start-up wrote.
  uint32_t objectEnd;
  ClassRow classes[SCR_CLASS_COUNT];
  // The entity code field Scr_GetFieldVariable found (index 0 stands for it).
  uint32_t codeFieldObject;
  ScrVariableName codeFieldName;
  // Objects whose last reference went while another free was running.
  uint16_t pending[SCR_MAX_OBJECTS];
  uint32_t pendingCount;
  bool freeing;
  // Reachability marks: marked when equal to the current stamp.
  uint16_t marks[SCR_MAX_OBJECTS];
  uint16_t markStamp;
  // Work stacks of the mark walk and of array copies (each object once).
  uint16_t work[SCR_MAX_OBJECTS];
  uint16_t copyWork[SCR_MAX_OBJECTS][2];
};

VariableTables g_vars;
ScrVarPub g_varPub;

constexpr ScrClassInfo CLASS_INFO[SCR_CLASS_COUNT] = {
    {'e', "entity"},   {'h', "hudelem"},             {'p', "pathnode"},
    {'v', "vehiclenode"}, {'t', "vehicletracksegment"}, {'f', "fxentity"},
};

// ---- small accessors ----

ObjectEntry& objectAt(uint32_t id) { return g_vars.objects[id]; }
ChildBlock& blockOf(uint32_t parent) { return g_vars.blocks[parent & (SCR_CHILD_BLOCK_COUNT - 1)]; }
uint32_t kindOf(uint32_t id) { return g_vars.objects[id].kindWord & KIND_MASK; }
uint32_t keyOf(uint32_t parent, ScrVariableName name) { return (parent << 16) | (name >> 8); }
uint32_t bucketOf(uint32_t parent, ScrVariableName name) { return (parent * 101 + name) & (SCR_VARIABLE_HASH_SIZE - 1); }
ScrVariableName nameOf(const ChildEntry& c) { return ((c.key & 0xFFFF) << 8) | c.nameLow; }
ScrValue valueOf(const ChildEntry& c) {
  ScrValue v;
  v.u = c.value;
  v.type = static_cast<ScrValueType>(c.type);
  return v;
}

[[noreturn]] void badObject(const char* where, uint32_t id) {
  Sys_Error("\x1f%s: %u is not a live script object", where, id);
}
[[noreturn]] void badVariable(const char* where, uint32_t parent, uint32_t index) {
  Sys_Error("\x1f%s: %u is not a live variable of script object %u", where, index, parent);
}

// Public entry points refuse ids and indices that would reach outside the
// tables or into free entries: a stale id is a fault of the caller that
// would otherwise corrupt both tables.
void checkObject(const char* where, uint32_t id) {
  if (id < SCR_FREE_LIST_COUNT || id >= SCR_MAX_OBJECTS || kindOf(id) == VAR_FREE) [[unlikely]]
    badObject(where, id);
}
ChildEntry& checkedChild(const char* where, uint32_t parent, uint32_t index) {
  if (parent >= SCR_MAX_OBJECTS || index == 0 || index >= SCR_CHILD_BLOCK_SIZE) [[unlikely]]
    badVariable(where, parent, index);
  ChildBlock& b = blockOf(parent);
  if (index >= b.fresh) [[unlikely]] badVariable(where, parent, index);
  ChildEntry& c = b.entries[index];
  if (c.type == VAR_FREE || (c.key >> 16) != parent) [[unlikely]] badVariable(where, parent, index);
  return c;
}

// ---- object free lists ----

void unlinkFreeObject(uint32_t id) {
  ObjectEntry& o = objectAt(id);
  objectAt(o.refCount).extra = o.extra;
  objectAt(o.extra).refCount = o.refCount;
}

void pushFreeObject(uint32_t id) {
  const uint32_t head = id & (SCR_FREE_LIST_COUNT - 1);
  ObjectEntry& o = objectAt(id);
  const uint32_t first = objectAt(head).extra;
  o.kindWord = VAR_FREE;
  o.refCount = static_cast<uint16_t>(head);
  o.extra = static_cast<uint16_t>(first);
  o.firstChild = o.lastChild = 0;
  objectAt(first).refCount = static_cast<uint16_t>(id);
  objectAt(head).extra = static_cast<uint16_t>(id);
}

uint32_t allocObjectEntry() {
  // The block with the fewest variables in use, ties to the lower block.
  uint32_t b = 0;
  for (uint32_t k = 1; k < SCR_CHILD_BLOCK_COUNT; ++k)
    if (g_vars.blocks[k].used < g_vars.blocks[b].used) b = k;

  uint32_t id = 0;
  const uint32_t group = g_vars.objectHint & ~15u;
  for (uint32_t step = (group >= SCR_FREE_LIST_COUNT ? 0 : 4); step < 16; step += 4) {
    const uint32_t candidate = group + b + step;
    if (candidate < SCR_MAX_OBJECTS && kindOf(candidate) == VAR_FREE) {
      id = candidate;
      break;
    }
  }
  if (id == 0) {
    for (uint32_t k = 0; k < SCR_FREE_LIST_COUNT && id == 0; ++k) {
      const uint32_t head = (b + k) & (SCR_FREE_LIST_COUNT - 1);
      if (objectAt(head).extra != head) id = objectAt(head).extra;
    }
    if (id == 0) Sys_Error("\x1f" "exceeded maximum number of parent script variables");
  }
  g_vars.objectHint = id;
  if (id >= g_vars.objectEnd) g_vars.objectEnd = id + 1;
  unlinkFreeObject(id);
  ObjectEntry& o = objectAt(id);
  o.refCount = 0;
  o.extra = 0;
  o.firstChild = o.lastChild = 0;
  ++g_vars.objectCount;
  return id;
}

uint32_t newObject(uint32_t kindWord, uint32_t extra) {
  const uint32_t id = allocObjectEntry();
  objectAt(id).kindWord = kindWord;
  objectAt(id).extra = static_cast<uint16_t>(extra);
  return id;
}

// ---- child free lists ----

uint32_t freePrev(const ChildEntry& c) { return uint32_t(c.value.raw & 0xFFFF); }
uint32_t freeNext(const ChildEntry& c) { return uint32_t((c.value.raw >> 16) & 0xFFFF); }
void setFreeLinks(ChildEntry& c, uint32_t prev, uint32_t next) { c.value.raw = prev | (uint64_t(next) << 16); }
void setFreePrev(ChildEntry& c, uint32_t prev) { setFreeLinks(c, prev, freeNext(c)); }
void setFreeNext(ChildEntry& c, uint32_t next) { setFreeLinks(c, freePrev(c), next); }

// Writes the entries below `end` that are still left to their first use,
// as the start-up would have written them.
void writeFreshEntries(ChildBlock& b, uint32_t end) {
  end = std::min(end, SCR_CHILD_BLOCK_SIZE);
  for (; b.fresh < end; ++b.fresh) {
    ChildEntry& c = b.entries[b.fresh];
    c = ChildEntry{};
    c.type = VAR_FREE;
    setFreeLinks(c, b.fresh - 1, b.fresh + 1 == SCR_CHILD_BLOCK_SIZE ? 0 : b.fresh + 1);
  }
}

bool isFreeChild(const ChildBlock& b, uint32_t e) { return e >= b.fresh || b.entries[e].type == VAR_FREE; }

void takeFreeChild(ChildBlock& b, uint32_t e) {
  ChildEntry* entries = b.entries;
  // A written free entry links to a later one only through the first entry
  // not written yet.
  writeFreshEntries(b, e + 1);
  writeFreshEntries(b, freeNext(entries[e]) + 1);
  const uint32_t prev = freePrev(entries[e]);
  const uint32_t next = freeNext(entries[e]);
  setFreeNext(entries[prev], next);
  setFreePrev(entries[next], prev);
}

uint32_t allocChildEntry(uint32_t blockNum) {
  ChildBlock& b = g_vars.blocks[blockNum];
  // Near the last allocation: the entry at or just below the start of the
  // hint's cache line, and the four after it.
  const uint32_t h = ((b.hint * uint32_t(sizeof(ChildEntry))) & ~(CACHE_LINE - 1)) / uint32_t(sizeof(ChildEntry));
  uint32_t e = 0;
  for (uint32_t k = 0; k < 5; ++k) {
    const uint32_t candidate = h + k;
    if (candidate != 0 && candidate < SCR_CHILD_BLOCK_SIZE && isFreeChild(b, candidate)) {
      e = candidate;
      break;
    }
  }
  if (e == 0) {
    e = freeNext(b.entries[0]);
    if (e == 0) Sys_Error("\x1f" "exceeded maximum number of child%d script variables", int(blockNum));
  }
  takeFreeChild(b, e);
  ++b.used;
  b.hint = e;
  return e;
}

void freeChildEntry(ChildBlock& b, uint32_t e) {
  ChildEntry* entries = b.entries;
  const uint32_t first = freeNext(entries[0]);
  writeFreshEntries(b, first + 1);
  entries[e].type = VAR_FREE;
  entries[e].key = 0;
  setFreeLinks(entries[e], 0, first);
  setFreePrev(entries[first], e);
  setFreeNext(entries[0], e);
  --b.used;
}

// ---- keys of array elements ----

void addRefToKey(ScrVariableName name) {
  if (name < SCR_OBJECT_KEY_BASE) {
    ScrString_AddRef(name);
  } else if (name < SCR_INTEGER_KEY_BASE) {
    Scr_AddRefToObject(name - SCR_OBJECT_KEY_BASE);
  }
}

void removeRefToKey(ScrVariableName name) {
  if (name < SCR_OBJECT_KEY_BASE) {
    ScrString_RemoveRefToString(name);
  } else if (name < SCR_INTEGER_KEY_BASE) {
    Scr_RemoveRefToObject(name - SCR_OBJECT_KEY_BASE);
  }
}

// ---- lookup, creation, removal ----

uint32_t newVariableOf(uint32_t parent, ScrVariableName name, bool atBack);

uint32_t findVariable(uint32_t parent, ScrVariableName name) {
  ChildBlock& b = blockOf(parent);
  uint16_t* head = &b.hash[bucketOf(parent, name)];
  const uint32_t key = keyOf(parent, name);
  uint32_t prev = 0;
  for (uint32_t e = *head; e != 0; prev = e, e = b.entries[e].hashNext) {
    if (b.entries[e].key != key) continue;
    if (prev != 0) {  // move to the front of the chain
      b.entries[prev].hashNext = b.entries[e].hashNext;
      b.entries[e].hashNext = *head;
      *head = static_cast<uint16_t>(e);
    }
    return e;
  }
  return 0;
}

uint32_t newVariable(uint32_t parent, ScrVariableName name, bool atBack) {
  // A variable of a running thread's locals object goes after the locals its
  // frame still keeps to itself, so those become variables first and the
  // object's children keep their creation order.
  if (kindOf(parent) - uint32_t(VAR_THREAD) <= uint32_t(VAR_CHILD_THREAD - VAR_THREAD)) [[unlikely]] Scr_MoveFrameLocalsToVariables(parent);
  return newVariableOf(parent, name, atBack);
}

uint32_t newVariableOf(uint32_t parent, ScrVariableName name, bool atBack) {
  const uint32_t blockNum = parent & (SCR_CHILD_BLOCK_COUNT - 1);
  const uint32_t e = allocChildEntry(blockNum);
  ChildBlock& b = g_vars.blocks[blockNum];
  ChildEntry& c = b.entries[e];
  c.value.raw = 0;
  c.type = VAR_UNDEFINED;
  c.key = keyOf(parent, name);
  c.nameLow = static_cast<uint8_t>(name & 0xFF);
  uint16_t& head = b.hash[bucketOf(parent, name)];
  c.hashNext = head;
  head = static_cast<uint16_t>(e);

  ObjectEntry& o = objectAt(parent);
  if (atBack) {
    c.nextSibling = 0;
    c.prevSibling = o.lastChild;
    if (o.lastChild) b.entries[o.lastChild].nextSibling = static_cast<uint16_t>(e);
    else o.firstChild = static_cast<uint16_t>(e);
    o.lastChild = static_cast<uint16_t>(e);
  } else {
    c.prevSibling = 0;
    c.nextSibling = o.firstChild;
    if (o.firstChild) b.entries[o.firstChild].prevSibling = static_cast<uint16_t>(e);
    else o.lastChild = static_cast<uint16_t>(e);
    o.firstChild = static_cast<uint16_t>(e);
  }
  if ((o.kindWord & KIND_MASK) == VAR_ARRAY) {
    ++o.extra;
    addRefToKey(name);
  }
  return e;
}

void unlinkFromHash(ChildBlock& b, uint32_t parent, ScrVariableName name, uint32_t e) {
  uint16_t* link = &b.hash[bucketOf(parent, name)];
  while (*link != e) link = &b.entries[*link].hashNext;
  *link = b.entries[e].hashNext;
}

// Takes a detached variable out of the tables and releases its key and value.
void dropVariable(uint32_t parent, uint32_t e) {
  ChildBlock& b = blockOf(parent);
  const ScrVariableName name = nameOf(b.entries[e]);
  const ScrValue value = valueOf(b.entries[e]);
  unlinkFromHash(b, parent, name, e);
  freeChildEntry(b, e);
  ObjectEntry& o = objectAt(parent);
  if ((o.kindWord & KIND_MASK) == VAR_ARRAY) {
    --o.extra;
    removeRefToKey(name);
  }
  if (Scr_IsCountedType(value.type)) Scr_RemoveRefToValue(value);
}

void removeVariable(uint32_t parent, uint32_t e) {
  ChildBlock& b = blockOf(parent);
  ChildEntry& c = b.entries[e];
  ObjectEntry& o = objectAt(parent);
  if (c.prevSibling) b.entries[c.prevSibling].nextSibling = c.nextSibling;
  else o.firstChild = c.nextSibling;
  if (c.nextSibling) b.entries[c.nextSibling].prevSibling = c.prevSibling;
  else o.lastChild = c.prevSibling;
  dropVariable(parent, e);
}

// ---- freeing objects ----

void freeObjectNow(uint32_t id) {
  Scr_FreeObjectChildren(id);
  pushFreeObject(id);
  --g_vars.objectCount;
}

void releaseObject(uint32_t id) {
  if (g_vars.freeing) {
    g_vars.pending[g_vars.pendingCount++] = static_cast<uint16_t>(id);
    return;
  }
  g_vars.freeing = true;
  freeObjectNow(id);
  while (g_vars.pendingCount > 0) freeObjectNow(g_vars.pending[--g_vars.pendingCount]);
  g_vars.freeing = false;
}

// ---- vectors ----

struct VectorHeader {
  uint16_t refCount;  // references minus one
  uint8_t unused;
  uint8_t constantFlag;  // 0: counted; program constants have their opcode here
};
static_assert(sizeof(VectorHeader) == 4);
constexpr int32_t VECTOR_BLOCK_SIZE = int32_t(sizeof(VectorHeader) + 3 * sizeof(float));
static_assert(VECTOR_BLOCK_SIZE == 16);

VectorHeader* vectorHeader(const float* v) {
  return reinterpret_cast<VectorHeader*>(const_cast<char*>(reinterpret_cast<const char*>(v)) - sizeof(VectorHeader));
}
bool isCountedVector(const float* v) { return reinterpret_cast<const uint8_t*>(v)[-1] == 0; }

// ---- class fields ----

int32_t classFieldIndex(uint32_t classnum, ScrVariableName canonicalName) {
  const uint32_t fields = g_vars.classes[classnum].fieldsId;
  if (fields == 0) return -1;
  const uint32_t v = findVariable(fields, Scr_IntegerKeyName(int32_t(canonicalName)));
  if (v == 0) return -1;
  const ChildEntry& c = blockOf(fields).entries[v];
  return c.type == VAR_INTEGER ? c.value.intValue : -1;
}

// Runs a class getter with the stack top on the two-slot getter area, so
// that the one value it pushes never disturbs the value stack.
ScrValue callFieldGetter(uint32_t classnum, uint32_t entnum, uint32_t fieldIndex) {
  struct SavedStack {
    ScrValue* top = scrVmPub.top;
    uint32_t argCount = scrVmPub.argCount;
    uint32_t pushedCount = scrVmPub.pushedCount;
    ~SavedStack() {
      // Whatever the getter left (or an unwinding error left) is released.
      while (scrVmPub.top > &scrVmPub.getterStack[0]) Scr_PopValue();
      scrVmPub.top = top;
      scrVmPub.argCount = argCount;
      scrVmPub.pushedCount = pushedCount;
    }
  } saved;
  scrVmPub.getterStack[0] = Scr_UndefinedValue();
  scrVmPub.top = &scrVmPub.getterStack[0];
  scrVmPub.argCount = 0;
  scrVmPub.pushedCount = 0;
  if (g_classFieldHooks.get) g_classFieldHooks.get(classnum, entnum, fieldIndex);
  ScrValue result = Scr_UndefinedValue();
  if (scrVmPub.top == &scrVmPub.getterStack[1]) {
    result = scrVmPub.getterStack[1];
    scrVmPub.top = &scrVmPub.getterStack[0];  // the value moves to the caller
  }
  return result;
}

}  // namespace

// ======== tables ========

ScrVarPub& Scr_GetVarPub() { return g_varPub; }

const ScrClassInfo& Scr_GetClassInfo(uint32_t classnum) {
  if (classnum >= SCR_CLASS_COUNT) Sys_Error("\x1fScr_GetClassInfo: no entity class %u", classnum);
  return CLASS_INFO[classnum];
}

namespace {

// Links the objects below `end` into four free lists in increasing id
// order, the objects from `end` on holding the links this writes for them.
void linkFreeObjects(uint32_t end) {
  for (uint32_t head = 0; head < SCR_FREE_LIST_COUNT; ++head) {
    uint32_t prev = head;
    for (uint32_t id = head + SCR_FREE_LIST_COUNT; id < end; id += SCR_FREE_LIST_COUNT) {
      g_vars.objects[id].kindWord = VAR_FREE;
      g_vars.objects[id].refCount = static_cast<uint16_t>(prev);
      g_vars.objects[prev].extra = static_cast<uint16_t>(id);
      prev = id;
    }
    const uint32_t next = prev + SCR_FREE_LIST_COUNT;
    g_vars.objects[prev].extra = static_cast<uint16_t>(next < SCR_MAX_OBJECTS ? next : head);
    g_vars.objects[head].refCount = static_cast<uint16_t>(SCR_MAX_OBJECTS - SCR_FREE_LIST_COUNT + head);
    g_vars.objects[head].kindWord = VAR_FREE;
  }
}

}  // namespace

void Scr_InitVariables() {
  // Static storage starts zero; after use only what the tables used since
  // the last start-up is cleared and linked again, so that a start-up costs
  // no more than the last one's tables held.
  static bool s_started = false;
  uint32_t objectsEnd = SCR_MAX_OBJECTS;
  if (s_started) {
    objectsEnd = std::min(SCR_MAX_OBJECTS, std::max(2 * SCR_FREE_LIST_COUNT, g_vars.objectEnd + SCR_FREE_LIST_COUNT));
    for (ChildBlock& b : g_vars.blocks) {
      std::memset(b.entries, 0, size_t(b.fresh) * sizeof(ChildEntry));
      std::memset(b.hash, 0, sizeof(b.hash));
      b.used = b.hint = b.fresh = 0;
    }
    std::memset(g_vars.objects, 0, size_t(objectsEnd) * sizeof(ObjectEntry));
    char* const rest = reinterpret_cast<char*>(&g_vars.objectHint);
    std::memset(rest, 0, size_t(reinterpret_cast<char*>(&g_vars + 1) - rest));
  }
  s_started = true;
  linkFreeObjects(objectsEnd);
  // Each child block: entries 1 to 63,999 free, linked in order through 0
  // (those are written as the free list reaches them).
  for (ChildBlock& b : g_vars.blocks) {
    b.entries[0].type = VAR_FREE;
    setFreeLinks(b.entries[0], SCR_CHILD_BLOCK_SIZE - 1, 1);
    b.fresh = 1;
  }
  g_vars.markStamp = 1;
}

uint32_t Scr_GetObjectCount() { return g_vars.objectCount; }

uint32_t Scr_GetVariableCount(uint32_t block) {
  return block < SCR_CHILD_BLOCK_COUNT ? g_vars.blocks[block].used : 0;
}

// ======== objects ========

uint32_t Scr_AllocObject() { return newObject(VAR_OBJECT, 0); }
uint32_t Scr_AllocArray() { return newObject(VAR_ARRAY, 0); }

uint32_t Scr_AllocThread(uint32_t self) {
  checkObject("Scr_AllocThread", self);
  return newObject(VAR_THREAD, self);
}

uint32_t Scr_AllocChildThread(uint32_t self, uint32_t callerThread) {
  checkObject("Scr_AllocChildThread", self);
  checkObject("Scr_AllocChildThread", callerThread);
  return newObject(VAR_CHILD_THREAD | (callerThread << KIND_SHIFT), self);
}

void Scr_AddRefToObject(uint32_t id) {
  checkObject("Scr_AddRefToObject", id);
  ObjectEntry& o = objectAt(id);
  if (o.refCount == MAX_COUNT) [[unlikely]] {
    Sys_Error("\x1f" "exceeded maximum reference count %u of script object %u (kind %u)", SCR_MAX_OBJECT_REFS, id,
              o.kindWord & KIND_MASK);
  }
  ++o.refCount;
}

void Scr_RemoveRefToObject(uint32_t id) {
  checkObject("Scr_RemoveRefToObject", id);
  ObjectEntry& o = objectAt(id);
  if (o.refCount == 0) {
    releaseObject(id);
    return;
  }
  --o.refCount;
  // Only the entity array's reference is left: an entity object with no
  // script variables carries nothing worth keeping, and is made again on
  // demand.
  // (While the class's arrays are being freed the row is already empty and
  // the reference left is not the array's.)
  if (o.refCount == 0 && (o.kindWord & KIND_MASK) == VAR_ENTITY && o.firstChild == 0) {
    const uint32_t classnum = o.kindWord >> KIND_SHIFT;
    o.kindWord = VAR_DEAD_ENTITY | (classnum << KIND_SHIFT);
    const uint32_t array = g_vars.classes[classnum].entArrayId;
    if (array != 0) Scr_SafeRemoveVariable(array, Scr_IntegerKeyName(o.extra));
  }
}

void Scr_RemoveRefToEmptyObject(uint32_t id) { Scr_RemoveRefToObject(id); }

void Scr_ClearObject(uint32_t id) {
  Scr_AddRefToObject(id);
  Scr_FreeObjectChildren(id);
  Scr_RemoveRefToObject(id);
}

void Scr_FreeObjectChildren(uint32_t id) {
  ObjectEntry& o = objectAt(id);
  ChildBlock& b = blockOf(id);
  uint32_t e = o.firstChild;
  o.firstChild = o.lastChild = 0;
  while (e != 0) {
    const uint32_t next = b.entries[e].nextSibling;
    dropVariable(id, e);
    e = next;
  }
}

ScrValueType Scr_GetObjectType(uint32_t id) {
  checkObject("Scr_GetObjectType", id);
  return static_cast<ScrValueType>(kindOf(id));
}

uint32_t Scr_GetObjectKindWord(uint32_t id) {
  checkObject("Scr_GetObjectKindWord", id);
  return objectAt(id).kindWord;
}

void Scr_SetObjectKindWord(uint32_t id, uint32_t kindWord) {
  checkObject("Scr_SetObjectKindWord", id);
  if ((kindWord & KIND_MASK) < VAR_THREAD || (kindWord & KIND_MASK) >= VAR_FREE)
    Sys_Error("\x1fScr_SetObjectKindWord: %u is no object kind", kindWord & KIND_MASK);
  objectAt(id).kindWord = kindWord;
}

uint32_t Scr_GetObjectExtra(uint32_t id) {
  checkObject("Scr_GetObjectExtra", id);
  return objectAt(id).extra;
}

void Scr_SetObjectExtra(uint32_t id, uint32_t extra) {
  checkObject("Scr_SetObjectExtra", id);
  objectAt(id).extra = static_cast<uint16_t>(extra);
}

uint32_t Scr_GetObjectRefCount(uint32_t id) {
  if (id < SCR_FREE_LIST_COUNT || id >= SCR_MAX_OBJECTS || kindOf(id) == VAR_FREE) return 0;
  return objectAt(id).refCount + 1u;
}

bool Scr_IsObjectFree(uint32_t id) { return id >= SCR_MAX_OBJECTS || kindOf(id) == VAR_FREE; }

// ======== variables ========

uint32_t Scr_FindVariable(uint32_t parent, ScrVariableName name) { return findVariable(parent, name); }
uint32_t Scr_FindArrayVariable(uint32_t parent, int32_t index) {
  return findVariable(parent, Scr_IntegerKeyName(index));
}
uint32_t Scr_FindObjectVariable(uint32_t parent, uint32_t objectKey) {
  return findVariable(parent, Scr_ObjectKeyName(objectKey));
}

uint32_t Scr_GetVariable(uint32_t parent, ScrVariableName name) {
  const uint32_t e = findVariable(parent, name);
  return e != 0 ? e : newVariable(parent, name, false);
}
uint32_t Scr_GetArrayVariable(uint32_t parent, int32_t index) {
  return Scr_GetVariable(parent, Scr_IntegerKeyName(index));
}
uint32_t Scr_GetObjectVariable(uint32_t parent, uint32_t objectKey) {
  return Scr_GetVariable(parent, Scr_ObjectKeyName(objectKey));
}

uint32_t Scr_GetNewVariable(uint32_t parent, ScrVariableName name) {
  checkObject("Scr_GetNewVariable", parent);
  return newVariable(parent, name & SCR_NAME_MASK, false);
}
uint32_t Scr_GetNewObjectVariable(uint32_t parent, uint32_t objectKey) {
  return Scr_GetNewVariable(parent, Scr_ObjectKeyName(objectKey));
}
uint32_t Scr_GetNewArrayVariable(uint32_t parent, int32_t index) {
  checkObject("Scr_GetNewArrayVariable", parent);
  return newVariable(parent, Scr_IntegerKeyName(index), true);
}

void Scr_RemoveVariable(uint32_t parent, ScrVariableName name) {
  const uint32_t e = findVariable(parent, name);
  if (e == 0) Sys_Error("\x1fScr_RemoveVariable: script object %u has no variable %u", parent, name);
  removeVariable(parent, e);
}

void Scr_SafeRemoveVariable(uint32_t parent, ScrVariableName name) {
  const uint32_t e = findVariable(parent, name);
  if (e != 0) removeVariable(parent, e);
}

void Scr_RemoveObjectVariable(uint32_t parent, uint32_t objectKey) {
  Scr_RemoveVariable(parent, Scr_ObjectKeyName(objectKey));
}

void Scr_RemoveVariableValue(uint32_t parent, uint32_t index) {
  checkedChild("Scr_RemoveVariableValue", parent, index);
  removeVariable(parent, index);
}

ScrValue Scr_GetVariableValue(uint32_t parent, uint32_t index) {
  const ScrValue v = valueOf(checkedChild("Scr_GetVariableValue", parent, index));
  if (Scr_IsCountedType(v.type)) Scr_AddRefToValue(v);
  return v;
}

void Scr_SetVariableValue(uint32_t parent, uint32_t index, const ScrValue& value) {
  ChildEntry& c = checkedChild("Scr_SetVariableValue", parent, index);
  const ScrValue old = valueOf(c);
  c.value = value.u;
  c.type = static_cast<uint8_t>(value.type);
  if (Scr_IsCountedType(old.type)) Scr_RemoveRefToValue(old);
}

void Scr_SetNewVariableValue(uint32_t parent, uint32_t index, const ScrValue& value) {
  ChildEntry& c = checkedChild("Scr_SetNewVariableValue", parent, index);
  c.value = value.u;
  c.type = static_cast<uint8_t>(value.type);
}

void Scr_ClearVariableValue(uint32_t parent, uint32_t index) {
  Scr_SetVariableValue(parent, index, Scr_UndefinedValue());
}

ScrValueType Scr_GetVariableType(uint32_t parent, uint32_t index) {
  return static_cast<ScrValueType>(checkedChild("Scr_GetVariableType", parent, index).type);
}

ScrValuePayload* Scr_GetVariableValueAddress(uint32_t parent, uint32_t index) {
  return &checkedChild("Scr_GetVariableValueAddress", parent, index).value;
}

ScrVariableName Scr_GetVariableName(uint32_t parent, uint32_t index) {
  return nameOf(checkedChild("Scr_GetVariableName", parent, index));
}

namespace {

uint32_t objectInVariable(const char* where, uint32_t parent, uint32_t index, ScrValueType kind) {
  ChildEntry& c = checkedChild(where, parent, index);
  if (c.type == VAR_UNDEFINED) {
    const uint32_t id = newObject(kind, 0);
    c.value.raw = 0;
    c.value.pointerValue = id;
    c.type = VAR_POINTER;
    return id;
  }
  if (c.type == VAR_POINTER && kindOf(c.value.pointerValue) == uint32_t(kind)) return c.value.pointerValue;
  Scr_Error();
  return 0;
}

}  // namespace

uint32_t Scr_GetObjectInVariable(uint32_t parent, uint32_t index) {
  return objectInVariable("Scr_GetObjectInVariable", parent, index, VAR_OBJECT);
}

uint32_t Scr_GetArrayInVariable(uint32_t parent, uint32_t index) {
  return objectInVariable("Scr_GetArrayInVariable", parent, index, VAR_ARRAY);
}

uint32_t Scr_FindFirstChild(uint32_t parent) { return objectAt(parent).firstChild; }
uint32_t Scr_FindLastChild(uint32_t parent) { return objectAt(parent).lastChild; }
uint32_t Scr_FindNextSibling(uint32_t parent, uint32_t index) {
  return checkedChild("Scr_FindNextSibling", parent, index).nextSibling;
}
uint32_t Scr_FindPrevSibling(uint32_t parent, uint32_t index) {
  return checkedChild("Scr_FindPrevSibling", parent, index).prevSibling;
}

uint32_t Scr_AllocFreeVariable() {
  const uint32_t e = allocChildEntry(0);
  ChildEntry& c = g_vars.blocks[0].entries[e];
  c.value.raw = 0;
  c.type = VAR_UNDEFINED;
  c.key = 0;  // parent 0: never an object, in no hash chain or child list
  c.nameLow = 0;
  c.hashNext = c.nextSibling = c.prevSibling = 0;
  return e;
}

void Scr_FreeFreeVariable(uint32_t index) {
  ChildEntry& c = checkedChild("Scr_FreeFreeVariable", 0, index);
  const ScrValue value = valueOf(c);
  freeChildEntry(g_vars.blocks[0], index);
  Scr_RemoveRefToValue(value);
}

// ======== values ========

void Scr_AddRefToValue(ScrValueType type, ScrValuePayload u) {
  switch (type) {
    case VAR_POINTER: Scr_AddRefToObject(u.pointerValue); break;
    case VAR_STRING:
    case VAR_ISTRING: ScrString_AddRef(u.stringValue); break;
    case VAR_VECTOR: Scr_AddRefToVector(u.vectorValue); break;
    default: break;
  }
}

void Scr_RemoveRefToValue(ScrValueType type, ScrValuePayload u) {
  switch (type) {
    case VAR_POINTER: Scr_RemoveRefToObject(u.pointerValue); break;
    case VAR_STRING:
    case VAR_ISTRING: ScrString_RemoveRefToString(u.stringValue); break;
    case VAR_VECTOR: Scr_RemoveRefToVector(u.vectorValue); break;
    default: break;
  }
}

const float* Scr_AllocVector(const float* v) {
  char* block = static_cast<char*>(MT_Alloc(VECTOR_BLOCK_SIZE, MT_TYPE_VECTOR));
  VectorHeader* header = reinterpret_cast<VectorHeader*>(block);
  header->refCount = 0;
  header->unused = 0;
  header->constantFlag = 0;
  float* out = reinterpret_cast<float*>(block + sizeof(VectorHeader));
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
  return out;
}

void Scr_AddRefToVector(const float* v) {
  if (!isCountedVector(v)) return;
  VectorHeader* header = vectorHeader(v);
  if (header->refCount == MAX_COUNT) [[unlikely]] {
    Sys_Error("\x1f" "exceeded maximum reference count %u of script vector (%g, %g, %g)", SCR_MAX_OBJECT_REFS,
              double(v[0]), double(v[1]), double(v[2]));
  }
  ++header->refCount;
}

void Scr_RemoveRefToVector(const float* v) {
  if (!isCountedVector(v)) return;
  VectorHeader* header = vectorHeader(v);
  if (header->refCount == 0) {
    MT_Free(header, VECTOR_BLOCK_SIZE);
    return;
  }
  --header->refCount;
}

uint32_t Scr_GetVectorRefCount(const float* v) {
  return isCountedVector(v) ? vectorHeader(v)->refCount + 1u : 0u;
}

// ======== arrays ========

uint32_t Scr_GetArraySize(uint32_t id) {
  checkObject("Scr_GetArraySize", id);
  return objectAt(id).extra;
}

uint32_t Scr_CopyArray(uint32_t id) {
  checkObject("Scr_CopyArray", id);
  const uint32_t result = Scr_AllocArray();
  uint32_t depth = 0;
  g_vars.copyWork[depth][0] = static_cast<uint16_t>(id);
  g_vars.copyWork[depth][1] = static_cast<uint16_t>(result);
  ++depth;
  while (depth > 0) {
    --depth;
    const uint32_t from = g_vars.copyWork[depth][0];
    const uint32_t to = g_vars.copyWork[depth][1];
    ChildBlock& fb = blockOf(from);
    for (uint32_t e = objectAt(from).firstChild; e != 0; e = fb.entries[e].nextSibling) {
      const ChildEntry& c = fb.entries[e];
      const ScrVariableName name = nameOf(c);
      ScrValue value = valueOf(c);
      const uint32_t copy = newVariable(to, name, true);
      if (value.type == VAR_POINTER && kindOf(value.u.pointerValue) == VAR_ARRAY) {
        const uint32_t nested = Scr_AllocArray();
        g_vars.copyWork[depth][0] = static_cast<uint16_t>(value.u.pointerValue);
        g_vars.copyWork[depth][1] = static_cast<uint16_t>(nested);
        ++depth;
        value.u.raw = 0;
        value.u.pointerValue = nested;
      } else {
        Scr_AddRefToValue(value);
      }
      ChildEntry& out = blockOf(to).entries[copy];
      out.value = value.u;
      out.type = static_cast<uint8_t>(value.type);
    }
  }
  return result;
}

uint32_t Scr_EvalArrayRef(uint32_t parent, uint32_t index) {
  if (index == 0) {
    // An entity code field: only an undefined one may become an array,
    // kept as a script variable of the entity under the field's name.
    const uint32_t object = g_vars.codeFieldObject;
    const ScrVariableName name = g_vars.codeFieldName;
    if (object == 0) {
      Scr_Error();
      return 0;
    }
    const ScrValue current = Scr_GetEntityFieldValue(object, name);
    if (current.type != VAR_UNDEFINED) {
      Scr_RemoveRefToValue(current);
      Scr_Error();
      return 0;
    }
    const uint32_t array = Scr_AllocArray();
    ScrValue v;
    v.u.raw = 0;
    v.u.pointerValue = array;
    v.type = VAR_POINTER;
    Scr_SetVariableValue(object, Scr_GetVariable(object, name), v);
    return array;
  }
  return Scr_EvalArrayRefInEntry(checkedChild("Scr_EvalArrayRef", parent, index));
}

uint32_t Scr_EvalArrayRefInEntry(ScrChildEntry& c) {
  if (c.type == VAR_UNDEFINED) {
    const uint32_t array = Scr_AllocArray();
    c.value.raw = 0;
    c.value.pointerValue = array;
    c.type = VAR_POINTER;
    return array;
  }
  if (c.type == VAR_POINTER && kindOf(c.value.pointerValue) == VAR_ARRAY) {
    const uint32_t array = c.value.pointerValue;
    if (objectAt(array).refCount == 0) return array;
    const uint32_t copy = Scr_CopyArray(array);
    c.value.pointerValue = copy;
    Scr_RemoveRefToObject(array);
    return copy;
  }
  Scr_Error();
  return 0;
}

void Scr_ClearArrayElement(uint32_t parent, uint32_t index, const ScrValue& key) {
  Scr_RemoveArrayElement(Scr_EvalArrayRef(parent, index), key);
}

void Scr_RemoveArrayElement(uint32_t array, const ScrValue& key) {
  if (array == 0) return;
  if (key.type == VAR_INTEGER) {
    if (!Scr_IsValidArrayIndex(key.u.intValue)) {
      Scr_Error();
      return;
    }
    Scr_SafeRemoveVariable(array, Scr_IntegerKeyName(key.u.intValue));
  } else if (key.type == VAR_STRING) {
    Scr_SafeRemoveVariable(array, key.u.stringValue);
  } else {
    Scr_Error();
  }
}

ScrValue Scr_GetKeyValue(ScrVariableName name) {
  ScrValue v;
  v.u.raw = 0;
  if (name < SCR_OBJECT_KEY_BASE) {
    v.type = VAR_STRING;
    v.u.stringValue = name;
  } else if (name < SCR_INTEGER_KEY_BASE) {
    v.type = VAR_POINTER;
    v.u.pointerValue = name - SCR_OBJECT_KEY_BASE;
  } else {
    v.type = VAR_INTEGER;
    v.u.intValue = int32_t(name) - int32_t(SCR_INTEGER_KEY_BIAS);
  }
  Scr_AddRefToValue(v);
  return v;
}

bool Scr_GetArrayKeyName(const ScrValue& key, ScrVariableName* name) {
  switch (key.type) {
    case VAR_INTEGER:
      if (!Scr_IsValidArrayIndex(key.u.intValue)) return false;
      *name = Scr_IntegerKeyName(key.u.intValue);
      return true;
    case VAR_STRING: *name = key.u.stringValue; return true;
    case VAR_POINTER: *name = Scr_ObjectKeyName(key.u.pointerValue); return true;
    default: return false;
  }
}

bool Scr_ArrayTestAndAddKey(uint32_t array, const char* text) {
  const ScrString key = ScrString_InternLowercase(text, 0);
  const bool present = Scr_FindVariable(array, key) != 0;
  // The new variable takes its own reference to its name.
  if (!present) Scr_GetNewVariable(array, key);
  ScrString_RemoveRefToString(key);
  return present;
}

uint32_t Scr_GetArrayKeys(uint32_t id) {
  checkObject("Scr_GetArrayKeys", id);
  const uint32_t result = Scr_AllocArray();
  int32_t i = 0;
  ChildBlock& b = blockOf(id);
  for (uint32_t e = objectAt(id).lastChild; e != 0; e = b.entries[e].prevSibling) {
    const ScrValue key = Scr_GetKeyValue(nameOf(b.entries[e]));
    Scr_SetNewVariableValue(result, newVariable(result, Scr_IntegerKeyName(i++), false), key);
  }
  return result;
}

ScrValue Scr_GetFirstArrayKey(uint32_t id) {
  checkObject("Scr_GetFirstArrayKey", id);
  const uint32_t e = objectAt(id).lastChild;
  return e != 0 ? Scr_GetKeyValue(nameOf(blockOf(id).entries[e])) : Scr_UndefinedValue();
}

ScrValue Scr_GetNextArrayKey(uint32_t id, const ScrValue& key) {
  checkObject("Scr_GetNextArrayKey", id);
  ScrVariableName name;
  if (!Scr_GetArrayKeyName(key, &name)) return Scr_UndefinedValue();
  const uint32_t e = findVariable(id, name);
  if (e == 0) return Scr_UndefinedValue();
  const uint32_t prev = blockOf(id).entries[e].prevSibling;
  return prev != 0 ? Scr_GetKeyValue(nameOf(blockOf(id).entries[prev])) : Scr_UndefinedValue();
}

// ======== entities ========

namespace {

uint32_t entityArrayOf(const char* where, uint32_t classnum) {
  if (classnum >= SCR_CLASS_COUNT) Sys_Error("\x1f%s: no entity class %u", where, classnum);
  const uint32_t array = g_vars.classes[classnum].entArrayId;
  if (array == 0) Sys_Error("\x1f%s: entity class \"%s\" has no arrays", where, CLASS_INFO[classnum].name);
  return array;
}

}  // namespace

uint32_t Scr_GetEntityId(uint32_t entnum, uint32_t classnum) {
  const uint32_t array = entityArrayOf("Scr_GetEntityId", classnum);
  if (entnum > 0xFFFF) Sys_Error("\x1fScr_GetEntityId: entity number %u out of range", entnum);
  const uint32_t e = Scr_FindArrayVariable(array, int32_t(entnum));
  if (e != 0) return blockOf(array).entries[e].value.pointerValue;
  const uint32_t id = newObject(VAR_ENTITY | (classnum << KIND_SHIFT), entnum);
  const uint32_t slot = newVariable(array, Scr_IntegerKeyName(int32_t(entnum)), false);
  ChildEntry& c = blockOf(array).entries[slot];
  c.value.pointerValue = id;  // the element holds the object's one reference
  c.type = VAR_POINTER;
  return id;
}

uint32_t Scr_FindEntityId(uint32_t entnum, uint32_t classnum) {
  const uint32_t array = entityArrayOf("Scr_FindEntityId", classnum);
  const uint32_t e = Scr_FindArrayVariable(array, int32_t(entnum & 0xFFFF));
  return e != 0 ? blockOf(array).entries[e].value.pointerValue : 0;
}

ScrEntRef Scr_GetObjectEntityRef(uint32_t id) {
  checkObject("Scr_GetObjectEntityRef", id);
  const ObjectEntry& o = objectAt(id);
  return Scr_MakeEntRef(o.extra, o.kindWord >> KIND_SHIFT);
}

void Scr_FreeEntityNum(uint32_t entnum, uint32_t classnum) {
  if (!g_varPub.started) return;
  const uint32_t array = entityArrayOf("Scr_FreeEntityNum", classnum);
  const ScrVariableName name = Scr_IntegerKeyName(int32_t(entnum & 0xFFFF));
  const uint32_t e = findVariable(array, name);
  if (e == 0) return;
  const uint32_t id = blockOf(array).entries[e].value.pointerValue;
  ObjectEntry& o = objectAt(id);
  o.kindWord = VAR_DEAD_ENTITY | (classnum << KIND_SHIFT);
  Scr_AddRefToObject(id);  // the dead-entity list's reference
  o.extra = static_cast<uint16_t>(g_varPub.deadEntityHead);
  g_varPub.deadEntityHead = id;
  removeVariable(array, e);
}

void Scr_FreeDeadEntities() {
  while (g_varPub.deadEntityHead != 0) {
    const uint32_t id = g_varPub.deadEntityHead;
    g_varPub.deadEntityHead = objectAt(id).extra;
    objectAt(id).extra = 0;
    Scr_CancelObjectWaits(id);
    Scr_FreeObjectChildren(id);
    Scr_RemoveRefToObject(id);
  }
}

void Scr_CopyEntityNum(uint32_t fromEntnum, uint32_t toEntnum, uint32_t classnum) {
  const uint32_t from = Scr_FindEntityId(fromEntnum, classnum);
  if (from == 0) return;
  const uint32_t to = Scr_GetEntityId(toEntnum, classnum);
  if (from == to) return;
  // Oldest first, each created at the front: the copy keeps the order.
  ChildBlock& b = blockOf(from);
  for (uint32_t e = objectAt(from).lastChild; e != 0; e = b.entries[e].prevSibling) {
    const ScrValue value = valueOf(b.entries[e]);
    Scr_AddRefToValue(value);
    Scr_SetVariableValue(to, Scr_GetVariable(to, nameOf(b.entries[e])), value);
  }
}

void Scr_AllocClassArrays(uint32_t classnum) {
  if (classnum >= SCR_CLASS_COUNT) Sys_Error("\x1fScr_AllocClassArrays: no entity class %u", classnum);
  ClassRow& row = g_vars.classes[classnum];
  if (row.fieldsId == 0) row.fieldsId = Scr_AllocArray();
  if (row.entArrayId == 0) row.entArrayId = Scr_AllocArray();
}

void Scr_FreeClassArrays(uint32_t classnum) {
  if (classnum >= SCR_CLASS_COUNT) Sys_Error("\x1fScr_FreeClassArrays: no entity class %u", classnum);
  const ClassRow old = g_vars.classes[classnum];
  g_vars.classes[classnum] = ClassRow{};
  if (old.fieldsId) Scr_RemoveRefToObject(old.fieldsId);
  if (old.entArrayId) Scr_RemoveRefToObject(old.entArrayId);
}

void Scr_ResetClassArrays() {
  for (ClassRow& row : g_vars.classes) row = ClassRow{};
}

uint32_t Scr_GetClassFieldsId(uint32_t classnum) {
  return classnum < SCR_CLASS_COUNT ? g_vars.classes[classnum].fieldsId : 0;
}
uint32_t Scr_GetClassEntityArrayId(uint32_t classnum) {
  return classnum < SCR_CLASS_COUNT ? g_vars.classes[classnum].entArrayId : 0;
}

void Scr_SetClassEntityArrayId(uint32_t classnum, uint32_t arrayId) {
  if (classnum >= SCR_CLASS_COUNT) Sys_Error("\x1fScr_SetClassEntityArrayId: no entity class %u", classnum);
  // The old array goes while the row is empty, so that none of its
  // entities turning dead looks for its number in the new array.
  const uint32_t old = g_vars.classes[classnum].entArrayId;
  g_vars.classes[classnum].entArrayId = 0;
  if (old) Scr_RemoveRefToObject(old);
  g_vars.classes[classnum].entArrayId = arrayId;
}

// ======== fields ========

void Scr_AddClassField(uint32_t classnum, ScrString fieldName, uint32_t canonicalName, uint32_t fieldIndex) {
  if (classnum >= SCR_CLASS_COUNT || g_vars.classes[classnum].fieldsId == 0)
    Sys_Error("\x1fScr_AddClassField: entity class %u has no fields object", classnum);
  const uint32_t fields = g_vars.classes[classnum].fieldsId;
  if (fieldName != 0) Scr_SetVariableValue(fields, Scr_GetVariable(fields, fieldName), Scr_IntValue(int32_t(fieldIndex)));
  Scr_SetVariableValue(fields, Scr_GetArrayVariable(fields, int32_t(canonicalName)), Scr_IntValue(int32_t(fieldIndex)));
}

int32_t Scr_FindClassField(uint32_t classnum, const char* text) {
  if (classnum >= SCR_CLASS_COUNT || text == nullptr) return -1;
  const uint32_t fields = g_vars.classes[classnum].fieldsId;
  if (fields == 0) return -1;
  const ScrString s = ScrString_IsInMemory(text) ? ScrString_FromText(text) : ScrString_Find(text);
  if (s == 0) return -1;
  const uint32_t e = findVariable(fields, s);
  if (e == 0) return -1;
  const ChildEntry& c = blockOf(fields).entries[e];
  return c.type == VAR_INTEGER ? c.value.intValue : -1;
}

uint32_t Scr_GetFieldVariable(uint32_t object, ScrVariableName name) {
  checkObject("Scr_GetFieldVariable", object);
  g_vars.codeFieldObject = 0;
  const uint32_t kind = kindOf(object);
  if (kind < VAR_DEAD_ENTITY) return Scr_GetVariable(object, name);
  if (kind == VAR_ENTITY) {
    const uint32_t e = findVariable(object, name);
    if (e != 0) return e;
    g_vars.codeFieldObject = object;
    g_vars.codeFieldName = name;
    return 0;
  }
  Scr_Error();
  return 0;
}

void Scr_SetVariableFieldValue(uint32_t parent, uint32_t index, const ScrValue& value) {
  if (index != 0) {
    Scr_SetVariableValue(parent, index, value);
    return;
  }
  const uint32_t object = g_vars.codeFieldObject;
  g_vars.codeFieldObject = 0;
  if (object == 0 || kindOf(object) != VAR_ENTITY) {
    Scr_RemoveRefToValue(value);
    return;
  }
  Scr_SetEntityFieldValue(object, g_vars.codeFieldName, value);
}

void Scr_SetEntityFieldValue(uint32_t object, ScrVariableName name, const ScrValue& value) {
  checkObject("Scr_SetEntityFieldValue", object);
  const ObjectEntry& o = objectAt(object);
  const uint32_t classnum = o.kindWord >> KIND_SHIFT;
  const int32_t fieldIndex = (o.kindWord & KIND_MASK) == VAR_ENTITY ? classFieldIndex(classnum, name) : -1;
  if (fieldIndex >= 0) {
    // The setter takes the value as its one pending argument.
    struct SavedStack {
      ScrValue* top = scrVmPub.top;
      uint32_t argCount = scrVmPub.argCount;
      uint32_t pushedCount = scrVmPub.pushedCount;
      ~SavedStack() {
        while (scrVmPub.top > top) Scr_PopValue();
        scrVmPub.argCount = argCount;
        scrVmPub.pushedCount = pushedCount;
      }
    } saved;
    scrVmPub.argCount = 0;
    Scr_AddValue(value);
    scrVmPub.argCount = 1;
    if (g_classFieldHooks.set && g_classFieldHooks.set(classnum, o.extra, uint32_t(fieldIndex))) {
      Scr_RemoveRefToValue(value);
      return;
    }
  }
  Scr_SetVariableValue(object, Scr_GetVariable(object, name), value);
}

ScrValue Scr_GetEntityFieldValue(uint32_t object, ScrVariableName name) {
  checkObject("Scr_GetEntityFieldValue", object);
  const ObjectEntry& o = objectAt(object);
  if ((o.kindWord & KIND_MASK) != VAR_ENTITY) return Scr_UndefinedValue();
  const uint32_t classnum = o.kindWord >> KIND_SHIFT;
  const int32_t fieldIndex = classFieldIndex(classnum, name);
  if (fieldIndex < 0) return Scr_UndefinedValue();
  ScrValue v = callFieldGetter(classnum, o.extra, uint32_t(fieldIndex));
  if (v.type == VAR_POINTER && kindOf(v.u.pointerValue) == VAR_ARRAY && objectAt(v.u.pointerValue).refCount != 0) {
    const uint32_t shared = v.u.pointerValue;
    v.u.pointerValue = Scr_CopyArray(shared);
    Scr_RemoveRefToObject(shared);
  }
  return v;
}

ScrValue Scr_EvalFieldValue(uint32_t object, ScrVariableName name) {
  checkObject("Scr_EvalFieldValue", object);
  const uint32_t e = findVariable(object, name);
  if (e != 0) return Scr_GetVariableValue(object, e);
  if (kindOf(object) == VAR_ENTITY) return Scr_GetEntityFieldValue(object, name);
  return Scr_UndefinedValue();
}

bool Scr_AddLowercaseKeyOnce(uint32_t object, const char* text) {
  checkObject("Scr_AddLowercaseKeyOnce", object);
  // An array's key holds a reference to its string, so the one interning
  // took goes again. The variables of other objects count no names (those
  // are canonical names, which the linker's user holds): the string is held
  // the same way, once however many keys name it, until that user lets go.
  const bool array = kindOf(object) == VAR_ARRAY;
  const ScrString s = ScrString_InternLowercase(text, array ? 0 : SCR_USER_CONST);
  const bool added = findVariable(object, s) == 0;
  if (added) Scr_SetNewVariableValue(object, newVariable(object, s, false), Scr_IntValue(0));
  if (array) ScrString_RemoveRefToString(s);
  return added;
}


// ======== interpreter access ========

ScrChildEntry* Scr_GetChildEntries(uint32_t block) { return g_vars.blocks[block & (SCR_CHILD_BLOCK_COUNT - 1)].entries; }

bool Scr_IsLiveObject(uint32_t id) {
  return id >= SCR_FREE_LIST_COUNT && id < SCR_MAX_OBJECTS && kindOf(id) != VAR_FREE;
}

bool Scr_IsLiveVariable(uint32_t parent, uint32_t index) {
  if (parent >= SCR_MAX_OBJECTS || index == 0 || index >= SCR_CHILD_BLOCK_SIZE) return false;
  if (parent != 0 && !Scr_IsLiveObject(parent)) return false;
  const ChildEntry& c = blockOf(parent).entries[index];
  return c.type != VAR_FREE && (c.key >> 16) == parent;
}

uint32_t Scr_GetNewLocalVariable(uint32_t parent, ScrVariableName name) {
  checkObject("Scr_GetNewLocalVariable", parent);
  return newVariableOf(parent, name & SCR_NAME_MASK, false);
}

uint32_t Scr_GetNewVariableAtBack(uint32_t parent, ScrVariableName name) {
  checkObject("Scr_GetNewVariableAtBack", parent);
  return newVariable(parent, name & SCR_NAME_MASK, true);
}

ScrValue Scr_EvalCodeFieldValue() {
  const uint32_t object = g_vars.codeFieldObject;
  if (object == 0 || kindOf(object) != VAR_ENTITY) return Scr_UndefinedValue();
  return Scr_GetEntityFieldValue(object, g_vars.codeFieldName);
}

// ======== reachability ========

void Scr_ClearReachabilityMarks() {
  if (++g_vars.markStamp == 0) {
    std::memset(g_vars.marks, 0, sizeof(g_vars.marks));
    g_vars.markStamp = 1;
  }
}

bool Scr_IsMarkedReachable(uint32_t id) { return id < SCR_MAX_OBJECTS && g_vars.marks[id] == g_vars.markStamp; }

void Scr_MarkReachable(uint32_t id) {
  checkObject("Scr_MarkReachable", id);
  if (g_vars.marks[id] == g_vars.markStamp) return;
  g_vars.marks[id] = g_vars.markStamp;
  uint32_t depth = 0;
  g_vars.work[depth++] = static_cast<uint16_t>(id);
  while (depth > 0) {
    const uint32_t object = g_vars.work[--depth];
    ChildBlock& b = blockOf(object);
    for (uint32_t e = objectAt(object).firstChild; e != 0; e = b.entries[e].nextSibling) {
      const ChildEntry& c = b.entries[e];
      const ScrVariableName name = nameOf(c);
      // Object keys hold their object as firmly as values do.
      uint32_t held[2] = {0, 0};
      if (c.type == VAR_POINTER) held[0] = c.value.pointerValue;
      if ((objectAt(object).kindWord & KIND_MASK) == VAR_ARRAY && name >= SCR_OBJECT_KEY_BASE &&
          name < SCR_INTEGER_KEY_BASE)
        held[1] = name - SCR_OBJECT_KEY_BASE;
      for (uint32_t h : held) {
        if (h == 0 || g_vars.marks[h] == g_vars.markStamp) continue;
        g_vars.marks[h] = g_vars.markStamp;
        g_vars.work[depth++] = static_cast<uint16_t>(h);
      }
    }
  }
}

void Scr_FreeUnreachableStructs() {
  for (uint32_t id = SCR_FREE_LIST_COUNT; id < SCR_MAX_OBJECTS; ++id) {
    if (kindOf(id) == VAR_OBJECT && g_vars.marks[id] != g_vars.markStamp) Scr_ClearObject(id);
  }
}
