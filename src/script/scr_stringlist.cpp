// Interned script strings over the script memory tree, found by text through
// a chained hash table whose chains are locked in shards.
//
// Table invariant: head[b] is the newest string of bucket b's chain (0 when
// empty) and link[n] the string after n in its chain (0 at the end); a string
// is in exactly the chain of the bucket its text hashes to, which bucketOf[n]
// records. A chain, and the links and records of its strings, change only
// under the lock of its bucket's shard; a record leaves the memory tree (to
// be reused by any thread) only after it left its chain under that lock, so
// a string found in a chain under the lock is live and its record stable.
// Reference counts and user bits change atomically without any lock; a count
// that falls to 0 is tested again under the lock before the string goes.
#include "script/scr_stringlist.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/error.h"
#include "script/scr_memorytree.h"

namespace {

constexpr uint32_t kCountMask = 0xFFFF;
constexpr uint32_t kUserShift = 16;
constexpr uint32_t kLengthShift = 24;
constexpr uint32_t kHeaderSize = sizeof(ScrStringRecord);

// At most this many strings exist at once (entry 0 of the table never held
// one).
constexpr uint32_t kMaxStrings = SCR_STRING_HASH_SIZE - 1;
// Shards of buckets, each under its own lock: enough that threads interning
// different texts rarely meet, few enough that a walk over all of them is
// cheap.
constexpr uint32_t kShardCount = 256;
static_assert((kShardCount & (kShardCount - 1)) == 0 && kShardCount <= SCR_STRING_BUCKET_COUNT);
static_assert(SCR_STRING_MAX_REFS == kCountMask);
static_assert(SCR_STRING_HASH_SIZE <= 0x10000, "bucket numbers fit bucketOf's 16 bits");

// A test-and-test-and-set lock on its own cache line: held for a chain walk
// and an atomic update, so waiting spins briefly before it gives up the core.
struct alignas(64) ShardLock {
  std::atomic<uint32_t> held{0};

  void lock() {
    for (uint32_t spins = 0;; ++spins) {
      if (held.load(std::memory_order_relaxed) == 0 && held.exchange(1, std::memory_order_acquire) == 0) return;
      if (spins < 64) __builtin_ia32_pause();
      else std::this_thread::yield();
    }
  }
  void unlock() { held.store(0, std::memory_order_release); }
};

struct StringTable {
  uint32_t head[SCR_STRING_HASH_SIZE];
  uint32_t link[MT_UNIT_COUNT];
  std::atomic<uint16_t> bucketOf[MT_UNIT_COUNT];
  ShardLock locks[kShardCount];
  std::atomic<uint32_t> count{0};
  std::atomic<bool> initialized{false};
};

StringTable g_strings;

ShardLock& lockOf(uint32_t bucket) { return g_strings.locks[bucket & (kShardCount - 1)]; }

// Holds one bucket's shard for a scope.
struct ShardScope {
  explicit ShardScope(uint32_t bucket) : lock_(lockOf(bucket)) { lock_.lock(); }
  ~ShardScope() { lock_.unlock(); }
  ShardScope(const ShardScope&) = delete;
  ShardScope& operator=(const ShardScope&) = delete;

 private:
  ShardLock& lock_;
};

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

// ---- chains (the bucket's shard held) ----

// The string of the text in bucket b's chain, moved to the head when found
// further down; 0 when missing.
ScrString findInChain(uint32_t b, const char* text, uint32_t length) {
  uint32_t* head = &g_strings.head[b];
  uint32_t* link = g_strings.link;
  uint32_t prev = 0;
  for (uint32_t n = *head; n != 0; prev = n, n = link[n]) {
    if (!matches(n, text, length)) continue;
    if (prev != 0) {  // move to front
      link[prev] = link[n];
      link[n] = *head;
      *head = n;
    }
    return n;
  }
  return 0;
}

// Takes n out of bucket b's chain; false when it is not there.
bool unlinkFromChain(uint32_t b, ScrString n) {
  uint32_t* at = &g_strings.head[b];
  while (*at != 0 && *at != n) at = &g_strings.link[*at];
  if (*at == 0) return false;
  *at = g_strings.link[n];
  g_strings.link[n] = 0;
  return true;
}

bool inChain(uint32_t b, ScrString n) {
  for (uint32_t m = g_strings.head[b]; m != 0; m = g_strings.link[m])
    if (m == n) return true;
  return false;
}

// Bytes of the record of a text of `length` bytes; absurd lengths stay above
// the tree's limit so that its error reports them.
int32_t recordBytes(uint32_t length) {
  return static_cast<int32_t>(std::min<uint64_t>(uint64_t(length) + kHeaderSize, INT32_MAX));
}

// A new string at the head of bucket b's chain.
ScrString newString(uint32_t b, const char* text, uint32_t user, uint32_t length, int32_t type) {
  uint32_t count = g_strings.count.load(std::memory_order_relaxed);
  do {
    if (count >= kMaxStrings) tooManyStrings();
  } while (!g_strings.count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));
  const ScrString n = MT_AllocIndex(recordBytes(length), type);
  std::memcpy(static_cast<char*>(MT_IndexToAddress(n)) + kHeaderSize, text, length);
  refWord(n).store(1u | (user << kUserShift) | ((length & 0xFF) << kLengthShift), std::memory_order_relaxed);
  g_strings.bucketOf[n].store(static_cast<uint16_t>(b), std::memory_order_relaxed);
  g_strings.link[n] = g_strings.head[b];
  g_strings.head[b] = n;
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

// Frees string n of bucket b (its shard held) when its count is still 0 and
// `length` is its length; a string found again after its count fell lives
// on, and a stale free (the number already reused) gives back nothing.
void freeLocked(uint32_t b, ScrString n, uint32_t length) {
  if (!inChain(b, n)) return;
  const uint32_t word = refWord(n).load(std::memory_order_acquire);
  if ((word & kCountMask) != 0) return;
  if (length == 0 || (word >> kLengthShift) != (length & 0xFF) || textOf(n)[length - 1] != '\0') return;
  unlinkFromChain(b, n);
  g_strings.count.fetch_sub(1, std::memory_order_relaxed);
  MT_FreeIndex(n, recordBytes(length));
}

// Frees n after its count fell to 0 (no lock held).
void freeString(ScrString n, uint32_t length) {
  if (n == 0 || n >= MT_UNIT_COUNT) return;
  // The bucket comes from the side table, not the record: until the chain
  // says otherwise the record may already belong to another string.
  const uint32_t b = g_strings.bucketOf[n].load(std::memory_order_relaxed);
  if (b == 0) return;
  ShardScope lock(b);
  freeLocked(b, n, length);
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
  for (ShardLock& l : g_strings.locks) l.lock();
  std::memset(g_strings.head, 0, sizeof(g_strings.head));
  std::memset(g_strings.link, 0, sizeof(g_strings.link));
  for (auto& b : g_strings.bucketOf) b.store(0, std::memory_order_relaxed);
  g_strings.count.store(0, std::memory_order_relaxed);
  g_strings.initialized.store(true, std::memory_order_release);
  for (ShardLock& l : g_strings.locks) l.unlock();
}

void SL_Init() { ScrString_Init(); }

void ScrString_Shutdown() { g_strings.initialized.store(false, std::memory_order_release); }

void ScrString_ClearUserState() { ScrString_Shutdown(); }

bool ScrString_IsInitialized() { return g_strings.initialized.load(std::memory_order_acquire); }

// ======== interning ========

ScrString ScrString_InternOfSize(const char* text, uint32_t user, uint32_t length, int32_t type) {
  checkUser(user);
  if (length == 0) Sys_Error("\x1fScrString_InternOfSize: zero length");
  const uint32_t b = bucketOf(text, length);  // outside the lock: it reads only the caller's text
  if (!g_strings.initialized.load(std::memory_order_acquire))
    Sys_Error("\x1fScrString_InternOfSize: script strings are not initialised");
  ShardScope lock(b);
  const ScrString found = findInChain(b, text, length);
  if (found != 0) {
    addReference(found, user);
    return found;
  }
  return newString(b, text, user, length, type);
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
  if (!g_strings.initialized.load(std::memory_order_acquire)) return 0;
  ShardScope lock(b);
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
  if (n == 0 || n >= MT_UNIT_COUNT || !g_strings.initialized.load(std::memory_order_acquire)) return false;
  // A number is a live string only while its chain holds it; the number of
  // a freed string may already be memory of something else.
  const uint32_t b = g_strings.bucketOf[n].load(std::memory_order_relaxed);
  if (b == 0) return false;
  ShardScope lock(b);
  return inChain(b, n);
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
  if ((old & kCountMask) == 1) freeString(n, length);
}

void ScrString_RemoveRefToString(ScrString n) {
  if (n == 0) return;
  ScrString_RemoveRef(n, measuredLength(n));
}

void ScrString_Free(ScrString n, ScrStringRecord* record) {
  if (n == 0) return;
  if (record != ScrString_GetRecord(n)) Sys_Error("\x1fScrString_Free: %p is not the record of string %u", static_cast<void*>(record), n);
  if (n >= MT_UNIT_COUNT) return;
  const uint32_t b = g_strings.bucketOf[n].load(std::memory_order_relaxed);
  if (b == 0) return;
  ShardScope lock(b);
  // Measured under the lock, once the chain shows the string still stands:
  // a string freed by another thread meanwhile is no longer in its chain.
  if (!inChain(b, n)) return;
  if ((std::atomic_ref<uint32_t>(record->refWord).load(std::memory_order_acquire) & kCountMask) != 0) return;
  freeLocked(b, n, measuredLength(n));
}

void ScrString_FreeOfSize(ScrString n, uint32_t length) { freeString(n, length); }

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
  const uint32_t bits = user << kUserShift;
  for (uint32_t b = 1; b < SCR_STRING_HASH_SIZE; ++b) {
    ShardScope lock(b);
    for (uint32_t n = g_strings.head[b]; n != 0;) {
      const uint32_t next = g_strings.link[n];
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
      if (held && (old & kCountMask) == 1) freeLocked(b, n, measuredLength(n));
      n = next;
    }
  }
}

void ScrString_ReleaseConst() { ScrString_ReleaseUser(SCR_USER_CONST); }

void ScrString_TransferUser(uint32_t from, uint32_t to) {
  checkUser(from);
  checkUser(to);
  if (from == 0) return;
  const uint32_t fromBits = from << kUserShift;
  const uint32_t toBits = to << kUserShift;
  for (uint32_t b = 1; b < SCR_STRING_HASH_SIZE; ++b) {
    ShardScope lock(b);
    for (uint32_t n = g_strings.head[b]; n != 0; n = g_strings.link[n]) {
      auto word = refWord(n);
      uint32_t old = word.load(std::memory_order_relaxed);
      while ((old & fromBits) != 0 &&
             !word.compare_exchange_weak(old, (old & ~fromBits) | toBits, std::memory_order_relaxed)) {
      }
    }
  }
}

// ======== inspection ========

uint32_t ScrString_GetRefCount(ScrString n) { return n == 0 ? 0 : refWord(n).load(std::memory_order_relaxed) & kCountMask; }

uint32_t ScrString_GetUserBits(ScrString n) {
  return n == 0 ? 0 : (refWord(n).load(std::memory_order_relaxed) >> kUserShift) & SCR_USER_ALL;
}

uint32_t ScrString_GetCount() { return g_strings.count.load(std::memory_order_relaxed); }
