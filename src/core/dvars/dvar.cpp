// The dvar registry: the record pool, the name hash, creation and
// re-registration, the one checked change path and the reader-writer lock
// that lets any thread look dvars up while the main thread creates them.
#include "core/dvars/dvar.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/dvars/dvar_local.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "platform/win/sys_threads.h"

using namespace dvar_internal;

namespace {

// Holds every dvar record in a fixed pool filled in creation order. Records never move, so a dvar
// pointer handed out stays usable until Dvar_Shutdown clears the pool. The list array and the hash
// buckets only point into the pool, and records of one bucket are chained through hashNext.
struct DvarRegistry {
  dvar pool[DVAR_COUNT];
  dvar* list[DVAR_COUNT];  // registration order until sorted by name
  int32_t count;
  dvar* hash[DVAR_HASH_SIZE];
  // Set to 0 by each creation and back to 1 by sortList, so the list is sorted only when
  // Dvar_ForEach next needs it.
  std::atomic<uint8_t> sorted;
  // Several readers may find the list unsorted at once; the one that moves this from 0 to 1 sorts
  // and the others wait for 0.
  std::atomic<int32_t> sortGuard;
  std::atomic<int32_t> readers;
  // A counter rather than a bool: with two writers competing it may briefly read 2, and only the
  // one that raised it from 0 to 1 may go on.
  std::atomic<int32_t> writer;
  bool initialised;
  // While this is 0, console changes to dvars flagged DVAR_NO_CONFIG are refused. Shutdown sets it
  // back to 1.
  uint8_t permit = 1;
  // Called on the main thread before it changes a dvar that carries a flag outside its allowed
  // set. Null means there is nothing to wait for.
  void (*serverSync)();
};

DvarRegistry g_dvar;
// Counts the shutdowns of the registry: a kept lookup of an older one is
// searched again. Apart from the registry, which every change writes.
alignas(64) std::atomic<uint32_t> g_registryGeneration{1};

// Collects the flags of dvars registered or changed by this thread. Clearing it on one thread
// leaves the bits of the others alone.
thread_local uint32_t t_modifiedFlags = 0;
// Starts at 0 on each thread, so a thread other than the main one can change only dvars without
// flags until Dvar_SetAllowedFlags gives it more.
thread_local uint32_t t_allowedFlags = 0;

// Replaced texts wait here until a point where no other thread can be
// reading dvar values (Dvar_ReclaimRetiredStrings), because other threads
// read record values without a lock and may still hold the old pointer,
// however long they take. Each retired pointer is held once; retiring it
// again drops the extra reference at once, so the set holds each text once.
struct RetiredStrings {
  std::mutex lock;
  // Keyed by address, not by characters: the set hashes and compares the pointers themselves.
  std::unordered_set<const char*> members;
};
RetiredStrings g_retired;

void yieldProcessor() { std::this_thread::yield(); }

// Writer side of the lock (creation, shutdown). A writer never waits while
// holding the flag, so readers cannot starve it into a deadlock.
// The writer runs at normal priority at least while it waits and holds the
// flag; each writer keeps its own saved priority, so two threads competing
// for the flag cannot overwrite each other's.
void writerLock(TempPriority* priority) {
  Sys_TempPriorityBegin(priority);
  for (;;) {
    if (g_dvar.readers.load() == 0) {
      // The readers are checked again after the flag is raised, because one may have entered since
      // the first check. A reader counts itself before it looks at the flag, so at least one side
      // always sees the other. With two writers, the first reads 1 and wins, the second reads 2
      // and backs out.
      if (g_dvar.writer.fetch_add(1) + 1 == 1 && g_dvar.readers.load() == 0) return;
      g_dvar.writer.fetch_sub(1);
    }
    yieldProcessor();
  }
}

void writerUnlock(TempPriority* priority) {
  // The flag goes down before the priority is restored, so the thread never holds the flag at its
  // own, possibly lower, priority.
  g_dvar.writer.fetch_sub(1);
  Sys_TempPriorityEnd(priority);
}

// Sums the lower-cased characters weighted by position, so case does not matter but order does:
// "ab" and "AB" give 97*119 + 98*120 = 23303, while "ba" gives 23302. The final mask picks a
// bucket and needs DVAR_HASH_SIZE to be a power of two.
uint32_t hashName(const char* name) {
  if (!name) Com_Error(ERR_DROP, "\x1fnull name in generateHashValue");
  uint32_t sum = 0;
  for (int32_t i = 0; name[i]; ++i) {
    int32_t c = static_cast<signed char>(name[i]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    sum += static_cast<uint32_t>(c * (119 + i));
  }
  return sum & (DVAR_HASH_SIZE - 1);
}

bool isStringType(uint8_t type) { return type == DVAR_TYPE_STRING; }

const char* nonNull(const char* text) { return text ? text : ""; }

// ---------------------------------------------------------------------------
// String slots: current, latched and reset share one copy when equal
// ---------------------------------------------------------------------------

// Other threads load string slots at any time (Dvar_LoadString, acquire):
// every store publishes with release order, so a reader that sees the new
// pointer sees its text, and the old text stays alive (retired) until the
// threads are synchronised. The main thread, the only writer, may read its
// own slots plainly.
void storeString(DvarValue* slot, const char* text) {
  std::atomic_ref<const char*>(slot->string).store(text, std::memory_order_release);
}

// Other threads read number dvars by name while the main thread changes
// them (a server-thread wait reading its time-out, say): the first word,
// which holds the whole value of every one-word type, goes out atomically.
// Vector values are only ever read on the main thread.
void storeWords(DvarValue* slot, const DvarValue& value) {
  constexpr size_t word = sizeof(uint32_t);
  std::memcpy(reinterpret_cast<unsigned char*>(slot) + word, reinterpret_cast<const unsigned char*>(&value) + word,
              sizeof(DvarValue) - word);
  // Relaxed order is enough because a one-word value has no other data that must become visible
  // with it; the atomic store only prevents a torn read.
  std::atomic_ref<uint32_t>(slot->unsignedInt).store(value.unsignedInt, std::memory_order_relaxed);
}

// Compares addresses, to tell whether a text just removed from one slot is still in use by another
// slot of the same record.
bool slotHolds(const dvar* dv, const DvarValue* except, const char* pointer) {
  const DvarValue* slots[3] = {&dv->current, &dv->latched, &dv->reset};
  for (const DvarValue* s : slots)
    if (s != except && s->string == pointer) return true;
  return false;
}

// Keeps the rule that a record owns one reference for each distinct pointer in its three slots.
// Example: all slots share "a" and current becomes "b". A new copy is made, and "a" is not retired
// because latched and reset still hold it. Setting latched to "b" then reuses the pointer in
// current.
void assignStringSlot(dvar* dv, DvarValue* slot, const char* text) {
  text = nonNull(text);
  const char* old = slot->string;
  // Equal text keeps the old pointer. This also covers a caller passing the slot's own text. A
  // null slot always goes on, so it receives a real string even when the text is empty.
  if (old && (old == text || std::strcmp(old, text) == 0)) return;
  const char* shared = nullptr;
  const DvarValue* slots[3] = {&dv->current, &dv->latched, &dv->reset};
  for (const DvarValue* s : slots) {
    if (s != slot && s->string && std::strcmp(s->string, text) == 0) {
      shared = s->string;
      break;
    }
  }
  storeString(slot, shared ? shared : copyString(text));
  // The old text is retired only after the new pointer is published and only when no other slot
  // still holds it.
  if (old && !slotHolds(dv, slot, old)) retireString(old);
}

// Stores a value of the record's type into one slot.
void assignSlot(dvar* dv, DvarValue* slot, DvarValue value) {
  if (isStringType(dv->type)) {
    assignStringSlot(dv, slot, value.string);
    return;
  }
  storeWords(slot, value);
}

// Releases all string slots of a string dvar, each distinct pointer once.
void releaseStringSlots(dvar* dv) {
  // The slots may share one pointer that carries a single reference, so each address is remembered
  // and retired only once. After registration, for example, three equal slots lead to one
  // retirement.
  const char* seen[3] = {};
  DvarValue* slots[3] = {&dv->current, &dv->latched, &dv->reset};
  for (int32_t i = 0; i < 3; ++i) {
    const char* p = slots[i]->string;
    storeString(slots[i], nullptr);
    if (!p || p == seen[0] || p == seen[1] || p == seen[2]) continue;
    seen[i] = p;
    retireString(p);
  }
}

// ---------------------------------------------------------------------------
// Change steps
// ---------------------------------------------------------------------------

void storeValue(dvar* dv, DvarValue value) {
  // Setting the value a dvar already has cancels a pending change: with current 1 and latched 2,
  // setting 1 brings latched back to 1.
  if (Dvar_ValuesEqual(static_cast<DvarType>(dv->type), value, dv->current)) {
    // A pending latched value is dropped; modified stays as it is.
    if (isStringType(dv->type))
      assignStringSlot(dv, &dv->latched, dv->current.string);
    else
      storeWords(&dv->latched, dv->current);
    return;
  }
  if (isStringType(dv->type)) {
    // The value's text may live in one of the slots about to change.
    const char* keep = copyString(nonNull(value.string));
    assignStringSlot(dv, &dv->current, keep);
    assignStringSlot(dv, &dv->latched, keep);
    FreeString(keep);  // the slots hold their own references
  } else {
    storeWords(&dv->current, value);
    storeWords(&dv->latched, value);
  }
  // Reached only when the value really differed. It stays set until Dvar_ClearModified.
  dv->modified = 1;
}

// Steps 1, 2, 4 and 5 (and 3 when sourceRules) of the change path.
void changeSteps(dvar* dv, DvarValue value, DvarSetSource source, bool sourceRules) {
  // Each refusal below returns silently, so a caller that must know the outcome has to compare the
  // value afterwards.
  const DvarType type = static_cast<DvarType>(dv->type);
  if (!Dvar_ValueInDomain(type, value, dv->domain)) {
    // An out-of-domain value is dropped, except for enums, which fall back to the reset value:
    // index 5 in a list of three names becomes the reset index. The domain function then judges
    // that replacement.
    if (type != DVAR_TYPE_ENUM) return;
    value = dv->reset;
  }
  if (dv->domainFunc && !dv->domainFunc(dv, value)) return;
  if (sourceRules && source != DVAR_SOURCE_CODE) {
    if (dv->flags & (DVAR_READ_ONLY | DVAR_WRITE_PROTECTED)) return;
    // Only the console source depends on the permit; the other sources pass this check.
    if (source == DVAR_SOURCE_CONSOLE && (dv->flags & DVAR_NO_CONFIG) && !g_dvar.permit) return;
    // For a latched dvar the new value waits in the latched slot and current stays as it is, until
    // Dvar_MakeLatchedValueCurrent applies it. Menu scripts and code skip the wait. This return
    // comes before the modified flags are recorded.
    if (source != DVAR_SOURCE_MENU_SCRIPT && (dv->flags & DVAR_LATCHED)) {
      Dvar_SetLatchedValue(dv, value);
      return;
    }
  }
  // A flag outside the calling thread's allowed set means the dvar is shared with other work:
  // other threads are refused, and the main thread synchronises with the server before it writes.
  if (dv->flags & ~t_allowedFlags) {
    if (!Sys_IsMainThread()) return;
    if (g_dvar.serverSync) g_dvar.serverSync();
  }
  // Recorded even when storeValue then finds the value unchanged.
  t_modifiedFlags |= dv->flags;
  storeValue(dv, value);
}

// Turns a record into a string dvar that owns its name. The current text is taken from the latched
// value, so a pending change is taken over here.
void convertToStringType(dvar* dv) {
  if (!(dv->flags & DVAR_EXTERNAL)) {
    dv->flags |= DVAR_EXTERNAL;
    dv->name = copyString(dv->name);
  }
  if (isStringType(dv->type)) return;
  char latchedText[VA_BUFFER_SIZE];
  char resetText[VA_BUFFER_SIZE];
  // Both texts are rendered while the type still describes the slots; after the type changes, the
  // same bytes would be read as pointers.
  Dvar_ValueToStringBuffer(dv, dv->latched, latchedText, sizeof(latchedText));
  Dvar_ValueToStringBuffer(dv, dv->reset, resetText, sizeof(resetText));
  // The number bits must be cleared first, since assignStringSlot would otherwise treat them as
  // the address of an old text.
  storeString(&dv->current, nullptr);
  storeString(&dv->latched, nullptr);
  storeString(&dv->reset, nullptr);
  dv->type = DVAR_TYPE_STRING;
  assignStringSlot(dv, &dv->reset, resetText);
  assignStringSlot(dv, &dv->current, latchedText);
  assignStringSlot(dv, &dv->latched, latchedText);
}

// Gives a record a new type and domain while carrying its current value over as text. If that text
// parses as 5 and the new type is an int from 0 to 3, the dvar ends up at 3. The reset slot takes
// the new registration's default.
void retype(dvar* dv, DvarType type, uint32_t flags, DvarValue resetValue, DvarLimits domain) {
  char currentText[DVAR_TEXT_BUFFER];
  Dvar_ValueToStringBuffer(dv, dv->current, currentText, sizeof(currentText));
  const bool wasString = isStringType(dv->type);
  dv->type = type;
  dv->domain = domain;
  DvarValue value;
  // A read-only registration does not accept the earlier value and starts from its own default.
  if (!(flags & DVAR_READ_ONLY)) {
    value = Dvar_StringToValue(type, domain, currentText);
    value = Dvar_ClampValueToDomain(type, value, resetValue, domain);
  } else {
    value = resetValue;
  }
  // The new texts are copied before the old ones go.
  const char* held[2] = {};
  if (isStringType(type)) {
    held[0] = copyString(nonNull(resetValue.string));
    held[1] = copyString(nonNull(value.string));
    resetValue.string = held[0];
    value.string = held[1];
  }
  // Either way the slots end up zeroed before the assignments below, which for strings look at the
  // old pointer. Old texts are retired, while plain numbers are just wiped.
  if (wasString) {
    releaseStringSlots(dv);  // the pointers become null
  } else {
    std::memset(&dv->current, 0, sizeof(dv->current));
    std::memset(&dv->latched, 0, sizeof(dv->latched));
    std::memset(&dv->reset, 0, sizeof(dv->reset));
  }
  assignSlot(dv, &dv->reset, resetValue);
  assignSlot(dv, &dv->current, value);
  assignSlot(dv, &dv->latched, value);
  if (held[0]) FreeString(held[0]);  // the slots hold their own references
  if (held[1]) FreeString(held[1]);
  t_modifiedFlags |= flags;
}

// The caller must hold the lock. Names match without regard to case, in line with hashName. New
// records go to the head of the chain, so the newest is met first.
dvar* findLocked(const char* name) {
  for (dvar* dv = g_dvar.hash[hashName(name)]; dv; dv = dv->hashNext)
    if (I_stricmp(name, dv->name) == 0) return dv;
  return nullptr;
}

dvar* registerVariant(const char* name, DvarType type, uint32_t flags, DvarValue value, DvarLimits domain) {
  t_modifiedFlags |= flags;
  // The lookup has released its reader lock by the time Dvar_RegisterNew takes the writer side; a
  // thread still counted as a reader would wait for itself forever.
  dvar* dv = Dvar_FindVar(name);
  if (dv) {
    Dvar_Reregister(dv, name, type, flags, value, domain);
    return dv;
  }
  return Dvar_RegisterNew(name, type, flags, value, domain);
}

// Also used for the vector types, whose checks read domain.vector, so both members must share the
// same layout.
DvarLimits floatDomain(float min, float max) {
  DvarLimits d{};
  d.value.min = min;
  d.value.max = max;
  return d;
}

bool nameLess(const dvar* a, const dvar* b) { return I_stricmp(a->name, b->name) < 0; }

// Callers hold the reader lock, so neither the list nor the count can grow during the sort. The
// sorted mark is set before the guard is released, so a waiting thread leaves its loop with the
// list in order.
void sortList() {
  int32_t expected = 0;
  if (g_dvar.sortGuard.compare_exchange_strong(expected, 1)) {
    std::sort(g_dvar.list, g_dvar.list + g_dvar.count, nameLess);
    g_dvar.sorted.store(1);
    g_dvar.sortGuard.store(0);
    return;
  }
  while (g_dvar.sortGuard.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// ===========================================================================
// Internals shared with the other dvar files
// ===========================================================================

namespace dvar_internal {

// Counts itself first and then waits for the writer, the mirror image of writerLock. A writer that
// notices the count backs out, so the wait ends. A thread that holds the writer flag must not
// create a ReaderLock, because its own flag would never drop.
ReaderLock::ReaderLock() {
  g_dvar.readers.fetch_add(1);
  while (g_dvar.writer.load() != 0) yieldProcessor();
}

ReaderLock::~ReaderLock() { g_dvar.readers.fetch_sub(1); }

const char* copyString(const char* text) { return CopyString(nonNull(text)); }

// Takes over the caller's reference, so the caller must not free the text afterwards.
void retireString(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> guard(g_retired.lock);
  if (!g_retired.members.insert(text).second) FreeString(text);  // the set already holds a reference
}

void setVariant(dvar* record, DvarValue value, DvarSetSource source, bool sourceRules) {
  changeSteps(record, value, source, sourceRules);
}

// Takes no lock itself. The order is by bucket, and within a bucket from the newest record to the
// oldest.
void forEachInHashOrder(void (*callback)(dvar* record, void* userData), void* userData) {
  for (int32_t bucket = 0; bucket < DVAR_HASH_SIZE; ++bucket)
    for (dvar* dv = g_dvar.hash[bucket]; dv; dv = dv->hashNext) callback(dv, userData);
}

int32_t registeredCount() { return g_dvar.count; }
// Creation order, not name order. The index must lie from 0 to registeredCount() - 1.
dvar* registeredAt(int32_t index) { return &g_dvar.pool[index]; }

// Accepts no sign or point: "12" passes and "-5" fails. An empty text passes, so callers must test
// for it where it matters.
bool isDigits(const char* text) {
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

}  // namespace dvar_internal

// ===========================================================================
// Lifecycle
// ===========================================================================

void Dvar_Init() {
  g_dvar.initialised = true;
  // The allowed flags are per thread, so only the thread that calls Dvar_Init gets every flag.
  t_allowedFlags = ~0u;
  Dvar_AddCommands();
}

void Dvar_Shutdown() {
  TempPriority priority;
  writerLock(&priority);
  for (int32_t i = 0; i < g_dvar.count; ++i) {
    dvar* dv = &g_dvar.pool[i];
    if (isStringType(dv->type)) releaseStringSlots(dv);
    // Only external dvars own a copy of their name; other names belong to whoever registered them.
    if (dv->flags & DVAR_EXTERNAL) retireString(dv->name);
    *dv = dvar{};
  }
  // Clears the bits of the calling thread only.
  t_modifiedFlags = 0;
  g_dvar.count = 0;
  g_dvar.initialised = false;
  // Records found before now name nothing any more.
  g_registryGeneration.fetch_add(1, std::memory_order_acq_rel);
  g_dvar.sorted.store(0);
  std::memset(g_dvar.hash, 0, sizeof(g_dvar.hash));
  std::memset(g_dvar.list, 0, sizeof(g_dvar.list));
  g_dvar.permit = 1;
  writerUnlock(&priority);
  // No dvar remains, so no reader can hold any of their texts.
  Dvar_ReclaimRetiredStrings();
}

// Drains both counters to 0. It must run only when no thread is inside the lock, because a later
// release would take a count below zero and writers wait for exactly 0.
void Dvar_ResetLocks() {
  while (g_dvar.readers.load() > 0) g_dvar.readers.fetch_sub(1);
  while (g_dvar.writer.load() > 0) g_dvar.writer.fetch_sub(1);
}

void Dvar_ClearRestoreFlag() {}

bool Dvar_IsInitialized() { return g_dvar.initialised; }

uint32_t Dvar_GetModifiedFlags() { return t_modifiedFlags; }
// Adds bits to those already set, unlike Dvar_SetAllowedFlags, which replaces the whole mask.
void Dvar_SetModifiedFlags(uint32_t flags) { t_modifiedFlags |= flags; }
void Dvar_ClearModifiedFlags(uint32_t flags) { t_modifiedFlags &= ~flags; }
uint32_t Dvar_GetAllowedFlags() { return t_allowedFlags; }
void Dvar_SetAllowedFlags(uint32_t flags) { t_allowedFlags = flags; }

void Dvar_SetServerSyncFunc(void (*func)()) { g_dvar.serverSync = func; }

namespace {
const HookRecordRegistration DVAR_SET_SERVER_SYNC_FUNC_RECORD{
    "Dvar_SetServerSyncFunc", [] { return hookRecord(&g_dvar.serverSync); },
    HOOK_POINTER(decltype(g_dvar.serverSync), serverSync, HOOK_USE_NEEDED)};
}  // namespace

// Call it only when no other thread can still hold a dvar text. The set is swapped out under the
// lock and freed outside it, so a text retired meanwhile lands in the fresh set and waits for the
// next call.
void Dvar_ReclaimRetiredStrings() {
  std::unordered_set<const char*> members;
  {
    std::lock_guard<std::mutex> guard(g_retired.lock);
    members.swap(g_retired.members);
  }
  for (const char* text : members) FreeString(text);
}

int32_t Dvar_RetiredStringCount() {
  std::lock_guard<std::mutex> guard(g_retired.lock);
  return static_cast<int32_t>(g_retired.members.size());
}

// ===========================================================================
// Lookup and iteration
// ===========================================================================

dvar* Dvar_FindVar(const char* name) {
  // Checked before the reader lock is taken, so the error is raised with no reader counted.
  if (!name) Com_Error(ERR_DROP, "\x1fnull name in generateHashValue");
  ReaderLock lock;
  return findLocked(name);
}

// Skips the hash search while the registry has not been shut down since the last hit. A missing
// dvar is not remembered: each call searches again until it is registered.
dvar* Dvar_FindVarKept(DvarKeptLookup* lookup) {
  // Read before the search, so a shutdown in between leaves an old number in the lookup and forces
  // a new search next time.
  const uint32_t generation = g_registryGeneration.load(std::memory_order_acquire);
  if (lookup->record && lookup->generation == generation) return lookup->record;
  lookup->record = Dvar_FindVar(lookup->name);
  lookup->generation = generation;
  return lookup->record;
}

float Dvar_GetKeptFloat(DvarKeptLookup* lookup, float fallback) {
  const dvar* record = Dvar_FindVarKept(lookup);
  if (!record) return fallback;
  // Reads the word that storeWords publishes atomically, then copies its bits into a float. The
  // record's type is not checked, so the name must belong to a float dvar.
  const uint32_t word = Dvar_LoadWord(record->current);
  float value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}

bool Dvar_GetKeptBool(DvarKeptLookup* lookup, bool fallback) {
  const dvar* record = Dvar_FindVarKept(lookup);
  // Only the low byte of the word holds the bool. The fallback is used for a missing dvar, not for
  // a false one.
  return record ? (Dvar_LoadWord(record->current) & 0xFF) != 0 : fallback;
}

// The callback runs under the reader lock and must not register a dvar: the writer would wait for
// this very reader to leave.
void Dvar_ForEach(void (*callback)(const dvar* record, void* userData), void* userData) {
  ReaderLock lock;
  if (!g_dvar.sorted.load()) sortList();
  for (int32_t i = 0; i < g_dvar.count; ++i) callback(g_dvar.list[i], userData);
}

bool Dvar_AnyLatchedValues() {
  ReaderLock lock;
  for (int32_t i = 0; i < g_dvar.count; ++i) {
    const dvar* dv = &g_dvar.pool[i];
    // Strings are compared by text, so two slots with different pointers but equal characters do
    // not count as a pending change.
    if (!Dvar_ValuesEqual(static_cast<DvarType>(dv->type), dv->current, dv->latched)) return true;
  }
  return false;
}

int32_t Dvar_GetCount() { return g_dvar.count; }

// ===========================================================================
// Registration
// ===========================================================================

dvar* Dvar_RegisterNew(const char* name, DvarType type, uint32_t flags, DvarValue value, DvarLimits domain) {
  const uint32_t bucket = hashName(name);
  TempPriority priority;
  writerLock(&priority);
  if (g_dvar.count >= DVAR_COUNT) {
    // The flag is dropped before the error is raised, so error handling never runs with readers
    // locked out.
    writerUnlock(&priority);
    Com_Error(ERR_FATAL, "Can't create dvar '%s': %i dvars already exist", name, DVAR_COUNT);
    return nullptr;
  }
  g_dvar.sorted.store(0);
  dvar* dv = &g_dvar.pool[g_dvar.count];
  g_dvar.list[g_dvar.count] = dv;
  ++g_dvar.count;
  *dv = dvar{};
  dv->type = type;
  // A name without DVAR_EXTERNAL is kept by pointer and must outlive the record, as a string
  // literal does. An external name is copied because its text may be temporary.
  dv->name = (flags & DVAR_EXTERNAL) ? copyString(name) : name;
  switch (type) {
    case DVAR_TYPE_STRING: {
      // The three slots share a single reference, as assignStringSlot and releaseStringSlots
      // expect.
      const char* copy = copyString(nonNull(value.string));
      storeString(&dv->current, copy);
      storeString(&dv->latched, copy);
      storeString(&dv->reset, copy);
      break;
    }
    case DVAR_TYPE_VEC2:
      // Only the components the type uses are copied; the rest stay zero from the cleared record.
      std::memcpy(dv->current.vector, value.vector, 2 * sizeof(float));
      std::memcpy(dv->latched.vector, value.vector, 2 * sizeof(float));
      std::memcpy(dv->reset.vector, value.vector, 2 * sizeof(float));
      break;
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_COLOR_VEC3:
      std::memcpy(dv->current.vector, value.vector, 3 * sizeof(float));
      std::memcpy(dv->latched.vector, value.vector, 3 * sizeof(float));
      std::memcpy(dv->reset.vector, value.vector, 3 * sizeof(float));
      break;
    default:
      dv->current = value;
      dv->latched = value;
      dv->reset = value;
      break;
  }
  dv->domain = domain;
  dv->modified = 0;
  dv->domainFunc = nullptr;
  dv->flags = flags;
  // The record joins its chain last, when all its fields are filled in.
  dv->hashNext = g_dvar.hash[bucket];
  g_dvar.hash[bucket] = dv;
  writerUnlock(&priority);
  return dv;
}

// Settles a second registration of a name. A dvar that code already owns keeps its type, domain
// and reset value and only gains flags. An external one, say the text "5" set before the code ran,
// is taken over when code registers it as an int: it becomes an int dvar that keeps 5 if the
// domain allows it.
void Dvar_Reregister(dvar* dv, const char* name, DvarType type, uint32_t flags, DvarValue value,
                     DvarLimits domain) {
  const uint32_t old = dv->flags;
  bool resetNow = false;
  if ((old ^ flags) & DVAR_EXTERNAL) {
    // A saved external value does not survive when the new registration is not saved itself or is
    // barred from configs; it goes back to the default below.
    if ((old & DVAR_EXTERNAL) && (old & DVAR_SAVED))
      resetNow = (flags & DVAR_NO_CONFIG) || !(flags & DVAR_SAVED);
    if ((old & DVAR_EXTERNAL) && !(flags & DVAR_EXTERNAL)) {
      convertToStringType(dv);
      // The copied name is retired only after the record points at the new one, so dv->name never
      // refers to a retired text.
      const char* copiedName = dv->name;
      dv->flags &= ~DVAR_EXTERNAL;
      dv->name = name;
      retireString(copiedName);
      retype(dv, type, flags, value, domain);
    }
  }
  // Covers an external dvar registered again as external with another type. After a takeover the
  // flag is gone, so retype does not run twice.
  if ((dv->flags & DVAR_EXTERNAL) && dv->type != type) retype(dv, type, flags, value, domain);
  if (resetNow) {
    // Here the flags are replaced, not merged, so the old saved flag disappears with the old
    // value.
    dv->flags = flags;
    changeSteps(dv, dv->reset, DVAR_SOURCE_CODE, false);
    assignSlot(dv, &dv->latched, dv->reset);
  } else {
    // Into the record's flags, which no longer hold DVAR_EXTERNAL when the
    // registration took the dvar over.
    dv->flags |= flags;
  }
  // Registration is the moment when a pending latched value takes effect: with current 1 and
  // latched 2, the dvar leaves here as 2, provided the domain accepts it.
  if (dv->flags & DVAR_LATCHED) Dvar_MakeLatchedValueCurrent(dv);
}

dvar* Dvar_RegisterBool(const char* name, bool value, uint32_t flags) {
  DvarValue v{};
  v.enabled = value ? 1 : 0;
  return registerVariant(name, DVAR_TYPE_BOOL, flags, v, DvarLimits{});
}

dvar* Dvar_RegisterInt(const char* name, int32_t value, int32_t min, int32_t max, uint32_t flags) {
  DvarValue v{};
  v.integer = value;
  DvarLimits d{};
  d.integer.min = min;
  d.integer.max = max;
  return registerVariant(name, DVAR_TYPE_INT, flags, v, d);
}

dvar* Dvar_RegisterFloat(const char* name, float value, float min, float max, uint32_t flags) {
  DvarValue v{};
  v.value = value;
  return registerVariant(name, DVAR_TYPE_FLOAT, flags, v, floatDomain(min, max));
}

dvar* Dvar_RegisterString(const char* name, const char* value, uint32_t flags) {
  DvarValue v{};
  v.string = nonNull(value);
  return registerVariant(name, DVAR_TYPE_STRING, flags, v, DvarLimits{});
}

// The names must end with a null pointer: {"low", "high", nullptr} gives a count of 2. The array
// is kept by pointer and must live as long as the dvar uses it.
dvar* Dvar_RegisterEnum(const char* name, const char* const* names, int32_t defaultIndex, uint32_t flags) {
  DvarValue v{};
  v.integer = defaultIndex;
  DvarLimits d{};
  int32_t n = 0;
  if (names)
    while (names[n]) ++n;
  d.enumeration.stringCount = n;
  d.enumeration.strings = names;
  return registerVariant(name, DVAR_TYPE_ENUM, flags, v, d);
}

dvar* Dvar_RegisterVec2(const char* name, float x, float y, float min, float max, uint32_t flags) {
  DvarValue v{};
  v.vector[0] = x;
  v.vector[1] = y;
  return registerVariant(name, DVAR_TYPE_VEC2, flags, v, floatDomain(min, max));
}

dvar* Dvar_RegisterVec2v(const char* name, const float* a, float min, float max, uint32_t flags) {
  return Dvar_RegisterVec2(name, a[0], a[1], min, max, flags);
}

dvar* Dvar_RegisterVec3(const char* name, float x, float y, float z, float min, float max, uint32_t flags) {
  DvarValue v{};
  v.vector[0] = x;
  v.vector[1] = y;
  v.vector[2] = z;
  return registerVariant(name, DVAR_TYPE_VEC3, flags, v, floatDomain(min, max));
}

dvar* Dvar_RegisterVec3v(const char* name, const float* a, float min, float max, uint32_t flags) {
  return Dvar_RegisterVec3(name, a[0], a[1], a[2], min, max, flags);
}

dvar* Dvar_RegisterVec4(const char* name, float x, float y, float z, float w, float min, float max,
                        uint32_t flags) {
  DvarValue v{};
  v.vector[0] = x;
  v.vector[1] = y;
  v.vector[2] = z;
  v.vector[3] = w;
  return registerVariant(name, DVAR_TYPE_VEC4, flags, v, floatDomain(min, max));
}

dvar* Dvar_RegisterColor(const char* name, float r, float g, float b, float a, uint32_t flags) {
  DvarValue v{};
  const float c[4] = {r, g, b, a};
  for (int32_t i = 0; i < 4; ++i) {
    const float k = std::clamp(c[i], 0.0f, 1.0f);
    // Rounds to the nearest byte after clamping: 0.5 gives floor(128.001) = 128 and 1.0 gives
    // floor(255.501) = 255, so the result cannot pass 255.
    v.color[i] = static_cast<uint8_t>(std::floor(k * 255.0f + 0.001f + 0.5f));
  }
  return registerVariant(name, DVAR_TYPE_COLOR, flags, v, DvarLimits{});
}

dvar* Dvar_RegisterColorVec3(const char* name, float r, float g, float b, float max, uint32_t flags) {
  DvarValue v{};
  v.vector[0] = r;
  v.vector[1] = g;
  v.vector[2] = b;
  return registerVariant(name, DVAR_TYPE_COLOR_VEC3, flags, v, floatDomain(0.0f, max));
}

// ===========================================================================
// Changing values
// ===========================================================================

void Dvar_SetVariant(dvar* record, DvarValue value, DvarSetSource source) {
  changeSteps(record, value, source, true);
}

// The source rules apply here too: a read-only dvar is reset only by code, and a latched one reset
// from the console merely gets its default as the pending value.
void Dvar_Reset(dvar* record, DvarSetSource source) { Dvar_SetVariant(record, record->reset, source); }

void Dvar_ResetDvars(uint32_t flagMask, DvarSetSource source) {
  // The records are chosen under the reader lock and reset after it: a reset
  // may wait for the server thread, which may itself be waiting inside a
  // registration for the readers to leave.
  std::vector<dvar*> chosen;
  {
    ReaderLock lock;
    // One shared bit is enough to be chosen. The pointers stay good after the lock is released
    // because pool records do not move.
    for (int32_t i = 0; i < g_dvar.count; ++i)
      if (g_dvar.pool[i].flags & flagMask) chosen.push_back(&g_dvar.pool[i]);
  }
  for (dvar* dv : chosen) Dvar_Reset(dv, source);
}

// Stores without a domain check and leaves modified alone; the checks come when the value is made
// current.
void Dvar_SetLatchedValue(dvar* record, DvarValue value) { assignSlot(record, &record->latched, value); }

void Dvar_MakeLatchedValueCurrent(dvar* record) {
  // Runs without the source rules, otherwise a latched dvar could be sent back to its latched
  // slot.
  changeSteps(record, record->latched, DVAR_SOURCE_CODE, false);
}

// Swaps the list of names of an enum dvar, which is kept by pointer. With current at 3 and a new
// list of two names, both current and latched take the reset index. The slots are written
// directly, so modified and the modified flags do not change.
void Dvar_UpdateEnumDomain(dvar* record, const char* const* names) {
  int32_t n = 0;
  if (names)
    while (names[n]) ++n;
  record->domain.enumeration.stringCount = n;
  record->domain.enumeration.strings = names;
  const DvarValue v = Dvar_ClampValueToDomain(static_cast<DvarType>(record->type), record->current, record->reset,
                                              record->domain);
  storeWords(&record->current, v);
  storeWords(&record->latched, v);
}

void Dvar_SetDomainFunc(dvar* record, DvarDomainFunc func) {
  record->domainFunc = func;
  // The current value is tested at once. The reset value must pass the same function inside
  // changeSteps; if it is refused as well, the current value stays. A null function removes the
  // check.
  if (func && !func(record, record->current)) changeSteps(record, record->reset, DVAR_SOURCE_CODE, false);
}

// Reports the added bits as modified, while Dvar_SetFlags replaces the whole mask and reports
// nothing.
void Dvar_AddFlags(dvar* record, uint32_t flags) {
  record->flags |= flags;
  t_modifiedFlags |= flags;
}

void Dvar_SetFlags(dvar* record, uint32_t flags) { record->flags = flags; }
void Dvar_SetModified(dvar* record) { record->modified = 1; }
void Dvar_ClearModified(dvar* record) { record->modified = 0; }
void Dvar_SetPermit(uint8_t permit) { g_dvar.permit = permit; }

// ===========================================================================
// Domains
// ===========================================================================

DvarValue Dvar_ClampValueToDomain(DvarType type, DvarValue value, DvarValue resetValue, const DvarLimits& domain) {
  switch (type) {
    case DVAR_TYPE_BOOL:
      value.enabled = value.enabled ? 1 : 0;
      break;
    case DVAR_TYPE_FLOAT:
      if (value.value < domain.value.min)
        value.value = domain.value.min;
      else if (value.value > domain.value.max)
        value.value = domain.value.max;
      break;
    case DVAR_TYPE_VEC2:
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_VEC4: {
      const int32_t n = type == DVAR_TYPE_VEC2 ? 2 : type == DVAR_TYPE_VEC3 ? 3 : 4;
      for (int32_t i = 0; i < n; ++i) {
        if (value.vector[i] < domain.vector.min)
          value.vector[i] = domain.vector.min;
        else if (value.vector[i] > domain.vector.max)
          value.vector[i] = domain.vector.max;
      }
      break;
    }
    case DVAR_TYPE_INT:
      if (value.integer < domain.integer.min)
        value.integer = domain.integer.min;
      else if (value.integer > domain.integer.max)
        value.integer = domain.integer.max;
      break;
    case DVAR_TYPE_ENUM:
      // An index has no nearest valid neighbour, so it falls back instead of being clamped: with
      // three names, both -1 and 3 become the reset index.
      if (value.integer < 0 || value.integer >= domain.enumeration.stringCount) value.integer = resetValue.integer;
      break;
    case DVAR_TYPE_COLOR_VEC3:
      for (int32_t i = 0; i < 3; ++i) {
        if (value.vector[i] < 0.0f)
          value.vector[i] = 0.0f;
        else if (value.vector[i] > 1.0f)
          value.vector[i] = 1.0f;
      }
      break;
    default:
      break;
  }
  return value;
}

bool Dvar_ValueInDomain(DvarType type, DvarValue value, const DvarLimits& domain) {
  switch (type) {
    case DVAR_TYPE_FLOAT:
      // Written as two comparisons that must hold, so a NaN is rejected.
      return value.value >= domain.value.min && value.value <= domain.value.max;
    case DVAR_TYPE_VEC2:
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_VEC4: {
      const int32_t n = type == DVAR_TYPE_VEC2 ? 2 : type == DVAR_TYPE_VEC3 ? 3 : 4;
      for (int32_t i = 0; i < n; ++i)
        if (!(value.vector[i] >= domain.vector.min && value.vector[i] <= domain.vector.max)) return false;
      return true;
    }
    case DVAR_TYPE_INT:
      return value.integer >= domain.integer.min && value.integer <= domain.integer.max;
    case DVAR_TYPE_ENUM:
      // Index 0 is accepted even when the list of names is empty, so an enum without names can
      // still hold its first value.
      if (value.integer == 0) return true;
      return value.integer >= 0 && value.integer < domain.enumeration.stringCount;
    case DVAR_TYPE_COLOR_VEC3:
      for (int32_t i = 0; i < 3; ++i)
        if (!(value.vector[i] >= 0.0f && value.vector[i] <= domain.vector.max)) return false;
      return true;
    // Bools, strings and packed colours have no range, so any value passes.
    default:
      return true;
  }
}

// Decides whether a set counts as a change. Floats use plain ==, so 0.0 equals -0.0, while a NaN
// differs even from itself.
bool Dvar_ValuesEqual(DvarType type, DvarValue a, DvarValue b) {
  switch (type) {
    case DVAR_TYPE_BOOL:
      return a.enabled == b.enabled;
    case DVAR_TYPE_FLOAT:
      return a.value == b.value;
    case DVAR_TYPE_VEC2:
      return a.vector[0] == b.vector[0] && a.vector[1] == b.vector[1];
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_COLOR_VEC3:
      return a.vector[0] == b.vector[0] && a.vector[1] == b.vector[1] && a.vector[2] == b.vector[2];
    case DVAR_TYPE_VEC4:
      return a.vector[0] == b.vector[0] && a.vector[1] == b.vector[1] && a.vector[2] == b.vector[2] &&
             a.vector[3] == b.vector[3];
    case DVAR_TYPE_INT:
    case DVAR_TYPE_ENUM:
    case DVAR_TYPE_COLOR:
      // Comparing the whole word covers all four colour bytes at once.
      return a.unsignedInt == b.unsignedInt;
    case DVAR_TYPE_STRING:
      // A null text counts as equal to an empty one.
      return std::strcmp(nonNull(a.string), nonNull(b.string)) == 0;
    default:
      return false;
  }
}
