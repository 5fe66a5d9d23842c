// Interned script strings over the script memory tree, found by text through
// an in-place chained hash table.
//
// Table invariant: entry 0 never holds a string; its link is the first free
// entry and its value the last, and every free entry links to the next free
// one and keeps the previous one in its value, so the free entries form a
// circular doubly linked list through entry 0. A bucket in state HEAD holds the
// newest string of its chain; further strings of the chain sit in NODE entries
// taken from the free list, linked circularly back to the head. A bucket in
// state NODE is occupied by a node of another bucket's chain.
#include "script/scr_stringlist.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "platform/win/sys_threads.h"
#include "script/scr_memorytree.h"

namespace {

constexpr uint32_t kLinkMask = 0x3FFFF;      // 18-bit link
constexpr uint32_t kStateNode = 1u << 18;    // chain node
constexpr uint32_t kStateHead = 1u << 19;    // chain head at its own bucket
constexpr uint32_t kStateMask = kStateNode | kStateHead;

constexpr uint32_t kCountMask = 0xFFFF;
constexpr uint32_t kUserShift = 16;
constexpr uint32_t kLengthShift = 24;
constexpr uint32_t kHeaderSize = sizeof(ScrStringRecord);

static_assert(SCR_STRING_HASH_SIZE - 1 <= kLinkMask);
static_assert(SCR_STRING_MAX_REFS == kCountMask);

struct StringEntry {
  uint32_t linkState;  // link in bits 0-17, state in bits 18-19
  uint32_t value;      // the string; for a free entry, the previous free entry
};

struct StringTable {
  StringEntry entries[SCR_STRING_HASH_SIZE];
  bool initialized;
  // Set by a free that moved the next string of a chain into its head entry,
  // so that a walk over the entries visits that entry again.
  bool headChanged;
  uint32_t count;
};

StringTable g_strings;

// Holds the table's critical section for a scope.
struct TableLock : CriticalSectionScope {
  TableLock() : CriticalSectionScope(CRITSECT_SCRIPT_STRING) {}
};

uint32_t linkOf(uint32_t e) { return g_strings.entries[e].linkState & kLinkMask; }
uint32_t stateOf(uint32_t e) { return g_strings.entries[e].linkState & kStateMask; }
void setLink(uint32_t e, uint32_t link) {
  g_strings.entries[e].linkState = (g_strings.entries[e].linkState & ~kLinkMask) | link;
}

std::atomic_ref<uint32_t> refWord(ScrString n) { return std::atomic_ref<uint32_t>(ScrString_GetRecord(n)->refWord); }
const char* textOf(ScrString n) { return static_cast<const char*>(MT_IndexToAddress(n)) + kHeaderSize; }

uint32_t bucketOf(const char* text, uint32_t length) {
  uint32_t h = 0;
  if (length < 256) {
    for (uint32_t i = 0; i < length; ++i) h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(text[i])));
  } else {
    h = length / 4;  // long texts of one length share a bucket; saves reading them
  }
  return h % SCR_STRING_BUCKET_COUNT + 1;
}

bool matches(ScrString n, const char* text, uint32_t length) {
  const uint32_t word = refWord(n).load(std::memory_order_relaxed);
  if ((word >> kLengthShift) != (length & 0xFF)) return false;
  const char* stored = textOf(n);
  // With equal length bytes a stored text can be shorter than the query only
  // by a multiple of 256; below that every stored text is long enough.
  if (length < 256) return std::memcmp(stored, text, length) == 0;
  // Stop at the first difference: never read past a shorter text's end.
  for (uint32_t i = 0; i < length; ++i) {
    if (stored[i] != text[i]) return false;
  }
  return true;
}

// Length of a stored text with its terminator, from the length byte; bounded
// by the largest record and the region so a stale record cannot run away.
uint32_t measuredLength(ScrString n) {
  const uint32_t lengthByte = refWord(n).load(std::memory_order_relaxed) >> kLengthShift;
  const char* text = textOf(n);
  const size_t room = size_t(MT_UNIT_COUNT - n) * MT_UNIT_SIZE - kHeaderSize;
  size_t candidate = (lengthByte + 255) & 0xFF;
  while (candidate < room && text[candidate] != '\0') candidate += 256;
  return static_cast<uint32_t>(candidate + 1);
}

[[noreturn]] void tooManyStrings() {
  Sys_Error("\x1f" "exceeded maximum number of script strings %u (see console log for more info)", SCR_STRING_HASH_SIZE);
}

[[noreturn]] void tooManyRefs(ScrString n) {
  Sys_Error("\x1f" "exceeded maximum reference count %u of script string \"%.256s\"", SCR_STRING_MAX_REFS, textOf(n));
}

void checkUser(uint32_t user) {
  if ((user & ~SCR_USER_ALL) != 0) Sys_Error("\x1fScrString: invalid user bits 0x%x", user);
}

// ---- free list ----

void unlinkFree(uint32_t e) {
  const uint32_t prev = g_strings.entries[e].value;
  const uint32_t next = linkOf(e);
  setLink(prev, next);
  g_strings.entries[next].value = prev;
}

uint32_t takeFirstFree() {
  const uint32_t f = linkOf(0);
  if (f == 0) tooManyStrings();
  unlinkFree(f);
  return f;
}

void pushFree(uint32_t e) {
  const uint32_t first = linkOf(0);
  g_strings.entries[e].linkState = first;  // state 0
  g_strings.entries[e].value = 0;
  g_strings.entries[first].value = e;
  setLink(0, e);
}

// The entry whose link is `e` in e's circular chain.
uint32_t predecessorOf(uint32_t e) {
  uint32_t p = linkOf(e);
  while (linkOf(p) != e) p = linkOf(p);
  return p;
}

// ---- lookup ----

// The string of the text in bucket b's chain, moved to the head when found in
// a node; 0 when missing.
ScrString findInChain(uint32_t b, const char* text, uint32_t length) {
  if (stateOf(b) != kStateHead) return 0;
  StringEntry* entries = g_strings.entries;
  if (matches(entries[b].value, text, length)) return entries[b].value;
  uint32_t prev = b;
  for (uint32_t node = linkOf(b); node != b; prev = node, node = linkOf(node)) {
    if (!matches(entries[node].value, text, length)) continue;
    // Move to front: relink the node right after the head and swap the
    // strings, so the found one sits in the head.
    setLink(prev, linkOf(node));
    setLink(node, linkOf(b));
    setLink(b, node);
    const ScrString found = entries[node].value;
    entries[node].value = entries[b].value;
    entries[b].value = found;
    return found;
  }
  return 0;
}

// Bytes of the record of a text of `length` bytes; absurd lengths stay above
// the tree's limit so that its error reports them.
int32_t recordBytes(uint32_t length) {
  return static_cast<int32_t>(std::min<uint64_t>(uint64_t(length) + kHeaderSize, INT32_MAX));
}

ScrString newRecord(const char* text, uint32_t user, uint32_t length, int32_t type) {
  const ScrString n = MT_AllocIndex(recordBytes(length), type);
  std::memcpy(static_cast<char*>(MT_IndexToAddress(n)) + kHeaderSize, text, length);
  refWord(n).store(1u | (user << kUserShift) | ((length & 0xFF) << kLengthShift), std::memory_order_relaxed);
  ++g_strings.count;
  return n;
}

// One reference for `user` on a found string (none when the user already
// held it). Fatal instead of wrapping the 16-bit count.
void addReference(ScrString n, uint32_t user) {
  auto word = refWord(n);
  uint32_t old = word.load(std::memory_order_relaxed);
  const uint32_t bits = user << kUserShift;
  for (;;) {
    uint32_t desired;
    if (bits != 0 && (old & bits) != 0) {
      if ((old & bits) == bits) return;
      desired = old | bits;
    } else {
      if ((old & kCountMask) == kCountMask) tooManyRefs(n);
      desired = (old | bits) + 1;
    }
    if (word.compare_exchange_weak(old, desired, std::memory_order_relaxed)) return;
  }
}

// Removes string n (count 0, text length `length`) from its chain; false when
// it is not in the table (already freed).
bool unlinkString(ScrString n, uint32_t length) {
  const uint32_t b = bucketOf(textOf(n), length);
  if (stateOf(b) != kStateHead) return false;
  StringEntry* entries = g_strings.entries;
  if (entries[b].value == n) {
    const uint32_t next = linkOf(b);
    if (next != b) {
      entries[b].value = entries[next].value;
      setLink(b, linkOf(next));
      pushFree(next);
      g_strings.headChanged = true;
    } else {
      pushFree(b);
    }
    return true;
  }
  uint32_t prev = b;
  for (uint32_t node = linkOf(b); node != b; prev = node, node = linkOf(node)) {
    if (entries[node].value != n) continue;
    setLink(prev, linkOf(node));
    pushFree(node);
    return true;
  }
  return false;
}

void lowercaseCopy(char* out, const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    const char c = text[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

}  // namespace

// ======== start-up and shutdown ========

void ScrString_Init() {
  MT_Init();
  TableLock lock;
  StringEntry* entries = g_strings.entries;
  entries[0] = {1, SCR_STRING_HASH_SIZE - 1};
  for (uint32_t i = 1; i < SCR_STRING_HASH_SIZE; ++i) {
    entries[i].linkState = (i + 1) & (SCR_STRING_HASH_SIZE - 1);
    entries[i].value = i - 1;
  }
  g_strings.count = 0;
  g_strings.headChanged = false;
  g_strings.initialized = true;
}

void SL_Init() { ScrString_Init(); }

void ScrString_Shutdown() {
  TableLock lock;
  g_strings.initialized = false;
}

void ScrString_ClearUserState() { ScrString_Shutdown(); }

bool ScrString_IsInitialized() {
  TableLock lock;
  return g_strings.initialized;
}

// ======== interning ========

ScrString ScrString_InternOfSize(const char* text, uint32_t user, uint32_t length, int32_t type) {
  checkUser(user);
  if (length == 0) Sys_Error("\x1fScrString_InternOfSize: zero length");
  const uint32_t b = bucketOf(text, length);  // outside the lock: it reads only the caller's text
  TableLock lock;
  if (!g_strings.initialized) Sys_Error("\x1fScrString_InternOfSize: script strings are not initialised");
  StringEntry* entries = g_strings.entries;
  const uint32_t state = stateOf(b);
  if (state == kStateHead) {
    const ScrString found = findInChain(b, text, length);
    if (found != 0) {
      addReference(found, user);
      return found;
    }
    // The newest string goes to the head; the old head string moves to a node.
    const uint32_t f = takeFirstFree();
    const ScrString n = newRecord(text, user, length, type);
    entries[f] = {kStateNode | linkOf(b), entries[b].value};
    setLink(b, f);
    entries[b].value = n;
    return n;
  }
  if (state == 0) {
    unlinkFree(b);
    const ScrString n = newRecord(text, user, length, type);
    entries[b] = {kStateHead | b, n};
    return n;
  }
  // The bucket is a node of another chain: move that node elsewhere first.
  const uint32_t f = takeFirstFree();
  const ScrString n = newRecord(text, user, length, type);
  const uint32_t prev = predecessorOf(b);
  entries[f] = entries[b];
  setLink(prev, f);
  entries[b] = {kStateHead | b, n};
  return n;
}

ScrString ScrString_Intern(const char* text, uint32_t user) {
  return ScrString_InternOfSize(text, user, static_cast<uint32_t>(std::strlen(text) + 1), MT_TYPE_STRING);
}

ScrString ScrString_InternWithType(const char* text, uint32_t user, int32_t type) {
  return ScrString_InternOfSize(text, user, static_cast<uint32_t>(std::strlen(text) + 1), type);
}

ScrString ScrString_InternConst(const char* text) { return ScrString_Intern(text, SCR_USER_CONST); }

ScrString ScrString_InternLowercaseOfSize(const char* text, uint32_t user, uint32_t length, int32_t type) {
  if (length > SCR_STRING_MAX_LOWERCASE) Com_Error(ERR_DROP, "max string length exceeded: \"%s\"", text);
  char lower[SCR_STRING_MAX_LOWERCASE];
  lowercaseCopy(lower, text, length);
  return ScrString_InternOfSize(lower, user, length, type);
}

ScrString ScrString_InternLowercase(const char* text, uint32_t user) {
  return ScrString_InternLowercaseOfSize(text, user, static_cast<uint32_t>(std::strlen(text) + 1), MT_TYPE_STRING);
}

ScrString ScrString_InternLowercaseWithType(const char* text, uint32_t user, int32_t type) {
  return ScrString_InternLowercaseOfSize(text, user, static_cast<uint32_t>(std::strlen(text) + 1), type);
}

ScrString ScrString_InternFilename(const char* text) {
  char form[SCR_STRING_MAX_FILENAME];
  int32_t length = 0;
  const char* p = text;
  for (;;) {
    while (*p == '\\' || *p == '/') ++p;
    if (*p == '\0') break;
    // One component, ending after its first separator (stored as "/").
    for (;;) {
      char c = *p;
      if (c == '\0') break;
      ++p;
      if (static_cast<unsigned char>(c) < 32) continue;
      if (c == '\\') c = '/';
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (length + 1 >= SCR_STRING_MAX_FILENAME) {
        Com_Error(ERR_DROP, "Filename '%s' exceeds maximum length of %d", text, SCR_STRING_MAX_FILENAME);
      }
      form[length++] = c;
      if (c == '/') break;
    }
  }
  form[length] = '\0';
  return ScrString_InternOfSize(form, 0, static_cast<uint32_t>(length + 1), MT_TYPE_FILENAME);
}

ScrString ScrString_InternInt(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%i", value);
  return ScrString_InternWithType(text, 0, MT_TYPE_NUMBER_STRING);
}

ScrString ScrString_InternFloat(float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return ScrString_InternWithType(text, 0, MT_TYPE_NUMBER_STRING);
}

ScrString ScrString_InternVector(const float* v) {
  char text[192];
  std::snprintf(text, sizeof(text), "(%g, %g, %g)", static_cast<double>(v[0]), static_cast<double>(v[1]),
                static_cast<double>(v[2]));
  return ScrString_InternWithType(text, 0, MT_TYPE_NUMBER_STRING);
}

// ======== lookup ========

ScrString ScrString_FindOfSize(const char* text, uint32_t length) {
  if (length == 0) return 0;
  const uint32_t b = bucketOf(text, length);
  TableLock lock;
  if (!g_strings.initialized) return 0;
  return findInChain(b, text, length);
}

ScrString ScrString_Find(const char* text) {
  return ScrString_FindOfSize(text, static_cast<uint32_t>(std::strlen(text) + 1));
}

ScrString ScrString_FindLowercase(const char* text) {
  const size_t length = std::strlen(text) + 1;
  if (length > SCR_STRING_MAX_LOWERCASE) return 0;
  char lower[SCR_STRING_MAX_LOWERCASE];
  lowercaseCopy(lower, text, static_cast<uint32_t>(length));
  return ScrString_FindOfSize(lower, static_cast<uint32_t>(length));
}

// ======== text ========

bool ScrString_IsLive(ScrString n) {
  if (n == 0 || n >= MT_UNIT_COUNT) return false;
  TableLock lock;
  if (!g_strings.initialized) return false;
  // A number is a live string only while an entry of the table holds it;
  // the number of a freed string may already be memory of something else.
  for (uint32_t e = 1; e < SCR_STRING_HASH_SIZE; ++e)
    if (stateOf(e) != 0 && g_strings.entries[e].value == n) return true;
  return false;
}

const char* ScrString_GetText(ScrString n) { return n == 0 ? nullptr : textOf(n); }

const char* ScrString_GetTextOrNull(ScrString n) { return n == 0 ? "(NULL)" : textOf(n); }

uint32_t ScrString_GetLength(ScrString n) { return n == 0 ? 0 : measuredLength(n) - 1; }

ScrString ScrString_FromText(const char* text) {
  return static_cast<ScrString>((text - MT_GetBase() - kHeaderSize) / MT_UNIT_SIZE);
}

bool ScrString_IsInMemory(const void* text) { return MT_Contains(text); }

ScrStringRecord* ScrString_GetRecord(ScrString n) { return static_cast<ScrStringRecord*>(MT_IndexToAddress(n)); }

// ======== references and users ========

void ScrString_AddUser(ScrString n, uint32_t user) {
  if (n == 0) return;
  checkUser(user);
  addReference(n, user);
}

void ScrString_AddRef(ScrString n) { ScrString_AddUser(n, 0); }

void ScrString_RemoveRef(ScrString n, uint32_t length) {
  if (n == 0) return;
  auto word = refWord(n);
  uint32_t old = word.load(std::memory_order_relaxed);
  do {
    // A decrement at 0 would borrow from the user bits.
    if ((old & kCountMask) == 0) Sys_Error("\x1fScrString_RemoveRef: string %u \"%.256s\" has no reference", n, textOf(n));
  } while (!word.compare_exchange_weak(old, old - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  if ((old & kCountMask) == 1) ScrString_FreeOfSize(n, length);
}

void ScrString_RemoveRefToString(ScrString n) {
  if (n == 0) return;
  ScrString_RemoveRef(n, measuredLength(n));
}

void ScrString_Free(ScrString n, ScrStringRecord* record) {
  if (n == 0) return;
  if (record != ScrString_GetRecord(n)) Sys_Error("\x1fScrString_Free: %p is not the record of string %u", static_cast<void*>(record), n);
  TableLock lock;
  // Measured under the lock: a string freed by another thread meanwhile is no
  // longer in its chain and the free does nothing.
  if ((std::atomic_ref<uint32_t>(record->refWord).load(std::memory_order_acquire) & kCountMask) != 0) return;
  ScrString_FreeOfSize(n, measuredLength(n));
}

void ScrString_FreeOfSize(ScrString n, uint32_t length) {
  TableLock lock;
  // Found again after its count fell: it lives on.
  if ((refWord(n).load(std::memory_order_acquire) & kCountMask) != 0) return;
  // Unlinked first: once the record is back in the tree another thread may
  // reuse its bytes, and the bucket is computed from them.
  // A stale free (the number already reused) must not give back a block of
  // another size.
  if (length == 0 || (refWord(n).load(std::memory_order_relaxed) >> kLengthShift) != (length & 0xFF) ||
      textOf(n)[length - 1] != '\0') {
    return;
  }
  if (!unlinkString(n, length)) return;
  --g_strings.count;
  MT_FreeIndex(n, recordBytes(length));
}

void ScrString_Set(ScrString* slot, ScrString n) {
  if (n != 0) ScrString_AddRef(n);
  const ScrString old = *slot;
  if (old != 0) ScrString_RemoveRefToString(old);
  *slot = n;
}

ScrString ScrString_SetText(ScrString* slot, const char* text) {
  const ScrString old = *slot;
  *slot = 0;
  if (old != 0) ScrString_RemoveRefToString(old);
  *slot = ScrString_Intern(text, 0);
  return *slot;
}

void ScrString_ReleaseUser(uint32_t user) {
  checkUser(user);
  if (user == 0) return;
  TableLock lock;
  const uint32_t bits = user << kUserShift;
  StringEntry* entries = g_strings.entries;
  for (uint32_t i = 1; i < SCR_STRING_HASH_SIZE;) {
    if (stateOf(i) == 0) {
      ++i;
      continue;
    }
    const ScrString n = entries[i].value;
    auto word = refWord(n);
    uint32_t old = word.load(std::memory_order_relaxed);
    bool held = true;
    for (;;) {
      if ((old & bits) == 0) {
        held = false;
        break;
      }
      if ((old & kCountMask) == 0) Sys_Error("\x1fScrString_ReleaseUser: string %u \"%.256s\" has no reference", n, textOf(n));
      if (word.compare_exchange_weak(old, (old & ~bits) - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
    }
    if (held && (old & kCountMask) == 1) {
      g_strings.headChanged = false;
      ScrString_FreeOfSize(n, measuredLength(n));
      if (g_strings.headChanged) continue;  // another string now sits in entry i
    }
    ++i;
  }
}

void ScrString_ReleaseConst() { ScrString_ReleaseUser(SCR_USER_CONST); }

void ScrString_TransferUser(uint32_t from, uint32_t to) {
  checkUser(from);
  checkUser(to);
  if (from == 0) return;
  TableLock lock;
  const uint32_t fromBits = from << kUserShift;
  const uint32_t toBits = to << kUserShift;
  for (uint32_t i = 1; i < SCR_STRING_HASH_SIZE; ++i) {
    if (stateOf(i) == 0) continue;
    auto word = refWord(g_strings.entries[i].value);
    uint32_t old = word.load(std::memory_order_relaxed);
    while ((old & fromBits) != 0 &&
           !word.compare_exchange_weak(old, (old & ~fromBits) | toBits, std::memory_order_relaxed)) {
    }
  }
}

// ======== inspection ========

uint32_t ScrString_GetRefCount(ScrString n) { return n == 0 ? 0 : refWord(n).load(std::memory_order_relaxed) & kCountMask; }

uint32_t ScrString_GetUserBits(ScrString n) {
  return n == 0 ? 0 : (refWord(n).load(std::memory_order_relaxed) >> kUserShift) & SCR_USER_ALL;
}

uint32_t ScrString_GetCount() {
  TableLock lock;
  return g_strings.count;
}
