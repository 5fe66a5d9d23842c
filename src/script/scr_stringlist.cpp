// Interned script strings over the script memory tree, found by text through
// a chained hash table whose chains are locked in shards.
//
// Table invariant: the head of bucket b is the newest string of its chain (0
// when empty) and link[n] the string after n in its chain (0 at the end); a string
// is in exactly the chain of the bucket its text hashes to, which bucketOf[n]
// records. A chain, and the links and records of its strings, change only
// while a writer holds its bucket's shard; a record goes back to the memory
// tree (to be reused by any thread) only after it left its chain that way,
// so a string found in a chain while the shard cannot change is live and its
// record stable.
//
// Shards are held two ways. A writer takes the shard's lock; before it frees
// a record it bars the shard's readers and waits for those inside to leave.
// A reader (a lookup of an existing string, which then adds its reference
// atomically) goes in one of two ways. While the shard is biased towards
// readers, a reader raises a flag of its own for the shard, on cache lines
// only its thread writes, so that lookups of strings that exist, the common
// case, write nothing another thread reads and run on many threads at
// once; a writer that frees then has to look at every reading thread's
// flag. The first such writer therefore drops the bias, and from then on
// readers count themselves in the shard's own word, which a writer sees in
// one look; a run of readers with no free between them brings the bias
// back. A barred reader takes the writer's way. A reader does not move what
// it found to the front of its chain; a writer's lookup does. A new
// string's record is made before its shard is taken, and a freed string's
// record given back after, so that the lock covers only the chain.
// Reference counts and user bits change atomically without any lock; a count
// that falls to 0 is tested again under the lock before the string goes.
//
// The limit on strings is kept without a counter every thread updates: the
// numbers of strings not yet made are a budget, most of it in a shared pool,
// some of it held by threads, which make and free strings against their own
// part and trade with the pool in batches. The table is full when the pool
// and every thread's part are empty.
#include "script/scr_stringlist.h"

#include <algorithm>
#include <atomic>
#include <bit>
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
// Shards of buckets, each under its own lock, with the chain heads of its
// buckets on the lock's cache line: a writer that takes the lock then finds
// the heads it walks and changes already in its cache, so an intern or a
// free moves one line between cores instead of two. Four buckets a shard
// (16,384 lines, a megabyte) keep threads interning different texts on
// different lines: with whole lines of heads a shard, most of one thread's
// texts shared their line with another thread's, and every intern paid for
// fetching it from that thread's core. A thread that loses its core inside
// a shard seldom holds up the others.
constexpr uint32_t kBucketsPerShard = 4;
constexpr uint32_t kShardCount = (SCR_STRING_HASH_SIZE + kBucketsPerShard - 1) / kBucketsPerShard;
static_assert(SCR_STRING_MAX_REFS == kCountMask);
static_assert(SCR_STRING_HASH_SIZE <= 0x10000, "bucket numbers fit bucketOf's 16 bits");

// Strings a thread takes from the pool at once, and the part above which it
// gives a batch back.
constexpr int32_t kBudgetBatch = 64;
constexpr int32_t kBudgetKeep = 2 * kBudgetBatch;

// A shard's test-and-test-and-set lock, its readers' word, its count and its
// buckets' chain heads, on one cache line: the lock is held for a chain walk
// and an atomic update, so waiting spins briefly before it gives up the core.
struct alignas(64) ShardLock {
  std::atomic<uint32_t> held{0};
  // Readers counted here (bits 0-15), the writer's bar (kReadersBarred) and
  // the readers that came this way since the last bar (from kReadRun up).
  std::atomic<uint32_t> readers{0};
  // Strings of this shard's chains.
  std::atomic<uint32_t> count{0};
  // Written by writers only, read by readers too: release stores publish a
  // string's record and links, acquire loads see them.
  std::atomic<uint32_t> head[kBucketsPerShard];

  // Tries at once (a look first would fetch the line twice when another
  // core has it), then waits reading only.
  void lock() {
    if (held.exchange(1, std::memory_order_acquire) == 0) return;
    for (uint32_t spins = 0;; ++spins) {
      if (held.load(std::memory_order_relaxed) == 0 && held.exchange(1, std::memory_order_acquire) == 0) return;
      if (spins < 64) __builtin_ia32_pause();
      else std::this_thread::yield();
    }
  }
  void unlock() { held.store(0, std::memory_order_release); }
};
static_assert(sizeof(ShardLock) == 64, "a shard is one cache line");

struct StringTable {
  // The links of chains: written and read as the shards' heads are.
  alignas(64) std::atomic<uint32_t> link[MT_UNIT_COUNT];
  std::atomic<uint16_t> bucketOf[MT_UNIT_COUNT];
  ShardLock locks[kShardCount];
  // Whether shard s's readers raise flags of their own instead of counting
  // in its word; apart from the busy words, as it changes seldom and every
  // reader looks at it first.
  // Held inverted (0: biased) so that the table over static storage starts
  // with every shard biased without a write.
  alignas(64) std::atomic<uint8_t> unbiased[kShardCount];
  alignas(64) std::atomic<int32_t> pool{0};
  std::atomic<bool> initialized{false};
  // One past the highest record number whose link or bucket was ever
  // written, so that a start-up clears no more of those tables than were
  // used; zero before the first start-up, whose tables are static storage
  // and zero already.
  std::atomic<uint32_t> usedEnd{0};
  bool started = false;
};

StringTable g_strings;

[[noreturn]] void tooManyStrings();

uint32_t shardOf(uint32_t bucket) { return bucket / kBucketsPerShard; }
ShardLock& lockOf(uint32_t bucket) { return g_strings.locks[shardOf(bucket)]; }

// ---- readers ----

// Threads that may read through flags of their own; threads beyond these
// always count themselves in the shard's word.
constexpr uint32_t kReaderSlots = 16;

constexpr uint32_t kReaderCountMask = 0xFFFF;
constexpr uint32_t kReadersBarred = 1u << 16;
constexpr uint32_t kReadRunShift = 17;
constexpr uint32_t kReadRun = 1u << kReadRunShift;
// After this many readers counted in the word with no bar between them the
// shard is biased again: a scan of every thread's flag costs about as much
// as this many lookups through the shared word.
constexpr uint32_t kReadRunToBias = 64;

// Slot i's flags for every shard: written by that thread alone.
alignas(64) std::atomic<uint32_t> g_readers[kReaderSlots][kShardCount];
// Slots held by live threads (bit i: slot i); a writer waits on these only.
std::atomic<uint32_t> g_readerSlotsUsed{0};
static_assert(kReaderSlots <= 32);

// A thread's reader slot, given back when the thread ends.
struct ReaderSlot {
  int32_t slot = -1;  // -1 not asked yet, -2 none was free
  ~ReaderSlot();
};
thread_local ReaderSlot t_readerSlot;

void returnBudget(int32_t slot);

ReaderSlot::~ReaderSlot() {
  if (slot < 0) return;
  returnBudget(slot);
  g_readerSlotsUsed.fetch_and(~(1u << slot), std::memory_order_acq_rel);
}

int32_t readerSlot() {
  ReaderSlot& r = t_readerSlot;
  if (r.slot == -1) [[unlikely]] {
    uint32_t used = g_readerSlotsUsed.load(std::memory_order_relaxed);
    r.slot = -2;
    while (used != (1ull << kReaderSlots) - 1) {
      const int32_t free = std::countr_one(used);
      // Ordered with a writer's look at the used slots: a writer that does
      // not see this slot is seen by its first flag.
      if (g_readerSlotsUsed.compare_exchange_weak(used, used | (1u << free), std::memory_order_seq_cst)) {
        r.slot = free;
        break;
      }
    }
  }
  return r.slot;
}

// ---- the budget ----

// Strings a reading thread may still make without the pool; others take
// from it only when the pool is empty.
struct alignas(64) ThreadBudget {
  std::atomic<int32_t> budget{0};
};
ThreadBudget g_budgets[kReaderSlots];

bool takeOne(std::atomic<int32_t>& budget) {
  int32_t b = budget.load(std::memory_order_relaxed);
  while (b > 0) {
    if (budget.compare_exchange_weak(b, b - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// One string's worth of budget for this thread (no lock needed): its own
// part, a batch from the pool, or, with the pool empty, one taken from any
// thread's part.
void takeBudget() {
  const int32_t slot = readerSlot();
  if (slot >= 0 && takeOne(g_budgets[slot].budget)) return;
  const int32_t want = slot >= 0 ? kBudgetBatch : 1;
  int32_t pool = g_strings.pool.load(std::memory_order_relaxed);
  int32_t batch = 0;
  do {
    batch = std::min(pool, want);
  } while (batch > 0 && !g_strings.pool.compare_exchange_weak(pool, pool - batch, std::memory_order_relaxed));
  if (batch > 0) {
    if (batch > 1) g_budgets[slot].budget.fetch_add(batch - 1, std::memory_order_relaxed);
    return;
  }
  for (ThreadBudget& other : g_budgets) {
    if (takeOne(other.budget)) return;
  }
  tooManyStrings();
}

// A thread's part goes back to the pool when the thread ends.
void returnBudget(int32_t slot) {
  const int32_t part = g_budgets[slot].budget.exchange(0, std::memory_order_relaxed);
  if (part != 0) g_strings.pool.fetch_add(part, std::memory_order_relaxed);
}

// The budget of a freed string goes back to this thread's part, and a batch
// of it on to the pool when the part holds more than the thread needs.
void giveBudget() {
  const int32_t slot = readerSlot();
  if (slot < 0) {
    g_strings.pool.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::atomic<int32_t>& budget = g_budgets[slot].budget;
  int32_t b = budget.load(std::memory_order_relaxed);
  int32_t next;
  do {
    next = b + 1 > kBudgetKeep ? b + 1 - kBudgetBatch : b + 1;
  } while (!budget.compare_exchange_weak(b, next, std::memory_order_relaxed));
  if (next <= b) g_strings.pool.fetch_add(kBudgetBatch, std::memory_order_relaxed);
}

// Holds one bucket's shard as its writer for a scope.
struct ShardScope {
  explicit ShardScope(uint32_t bucket) : lock_(g_strings.locks[shardOf(bucket)]) { lock_.lock(); }
  ~ShardScope() {
    // Lifting the bar also ends the run of readers since it.
    if ((lock_.readers.load(std::memory_order_relaxed) & kReadersBarred) != 0)
      lock_.readers.fetch_and(kReaderCountMask, std::memory_order_release);
    lock_.unlock();
  }
  ShardScope(const ShardScope&) = delete;
  ShardScope& operator=(const ShardScope&) = delete;

 private:
  ShardLock& lock_;
};

void waitWhile(const std::atomic<uint32_t>& word, uint32_t mask) {
  for (uint32_t spins = 0; (word.load(std::memory_order_acquire) & mask) != 0; ++spins) {
    if (spins < 64) __builtin_ia32_pause();
    else std::this_thread::yield();
  }
}

// The writer of bucket's shard (held) bars readers until its scope ends and
// waits for those inside to leave: before anything it does could free a
// record a reader may be looking at.
void drainReaders(uint32_t bucket) {
  const uint32_t s = shardOf(bucket);
  ShardLock& shard = g_strings.locks[s];
  if ((shard.readers.load(std::memory_order_relaxed) & kReadersBarred) != 0) return;
  // The bar goes up before the bias is looked at (and a reader with a flag
  // looks at the bias before the bar), so a reader that missed the bar has
  // a flag up that the scan below sees, or counted itself in the word.
  shard.readers.fetch_or(kReadersBarred, std::memory_order_seq_cst);
  std::atomic<uint8_t>& unbiased = g_strings.unbiased[s];
  if (unbiased.load(std::memory_order_seq_cst) == 0) {
    unbiased.store(1, std::memory_order_seq_cst);
    for (uint32_t used = g_readerSlotsUsed.load(std::memory_order_seq_cst); used != 0; used &= used - 1)
      waitWhile(g_readers[std::countr_zero(used)][s], ~0u);
  }
  waitWhile(shard.readers, kReaderCountMask);
}

// Holds one bucket's shard as a reader when no writer bars it; held() is
// false when the caller must take the writer's way instead.
struct ReadScope {
  explicit ReadScope(uint32_t bucket) : shard_(g_strings.locks[shardOf(bucket)]) {
    const uint32_t s = shardOf(bucket);
    std::atomic<uint8_t>& unbiased = g_strings.unbiased[s];
    if (unbiased.load(std::memory_order_relaxed) == 0) {
      const int32_t slot = readerSlot();
      if (slot >= 0) {
        std::atomic<uint32_t>& flag = g_readers[slot][s];
        flag.store(1, std::memory_order_seq_cst);
        if (unbiased.load(std::memory_order_seq_cst) == 0 &&
            (shard_.readers.load(std::memory_order_seq_cst) & kReadersBarred) == 0) {
          flag_ = &flag;
          return;
        }
        flag.store(0, std::memory_order_release);
      }
    }
    const uint32_t old = shard_.readers.fetch_add(1 + kReadRun, std::memory_order_seq_cst);
    if ((old & kReadersBarred) != 0) {
      shard_.readers.fetch_sub(1, std::memory_order_release);
      return;
    }
    counted_ = true;
    // Lookups only since the last free: flags are cheaper again.
    if ((old >> kReadRunShift) + 1 == kReadRunToBias) unbiased.store(0, std::memory_order_seq_cst);
  }
  ~ReadScope() {
    if (flag_ != nullptr) flag_->store(0, std::memory_order_release);
    else if (counted_) shard_.readers.fetch_sub(1, std::memory_order_release);
  }
  bool held() const { return flag_ != nullptr || counted_; }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  ShardLock& shard_;
  std::atomic<uint32_t>* flag_ = nullptr;
  bool counted_ = false;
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

// ---- chains ----
// Writers hold the bucket's shard; a reader may walk a chain while a writer
// adds to it or reorders it (it then may miss a string, and takes the
// writer's way to be sure), never while one frees.

std::atomic<uint32_t>& headWord(uint32_t b) { return lockOf(b).head[b % kBucketsPerShard]; }
uint32_t headOf(uint32_t b) { return headWord(b).load(std::memory_order_acquire); }
uint32_t linkOf(uint32_t n) { return g_strings.link[n].load(std::memory_order_acquire); }
void setHead(uint32_t b, uint32_t n) { headWord(b).store(n, std::memory_order_release); }
void setLink(uint32_t m, uint32_t n) { g_strings.link[m].store(n, std::memory_order_release); }

// The string of the text in bucket b's chain, moved to the head when found
// further down; 0 when missing. A writer's lookup.
ScrString findInChain(uint32_t b, const char* text, uint32_t length) {
  uint32_t prev = 0;
  for (uint32_t n = headOf(b); n != 0; prev = n, n = linkOf(n)) {
    if (!matches(n, text, length)) continue;
    if (prev != 0) {  // move to front
      setLink(prev, linkOf(n));
      setLink(n, headOf(b));
      setHead(b, n);
    }
    return n;
  }
  return 0;
}

// The string of the text in bucket b's chain as a reader sees it (nothing
// moves); 0 when missing.
ScrString findInChainRead(uint32_t b, const char* text, uint32_t length) {
  for (uint32_t n = headOf(b); n != 0; n = linkOf(n))
    if (matches(n, text, length)) return n;
  return 0;
}

// Takes n out of bucket b's chain; false when it is not there.
bool unlinkFromChain(uint32_t b, ScrString n) {
  if (headOf(b) == n) {
    setHead(b, linkOf(n));
    return true;
  }
  for (uint32_t m = headOf(b); m != 0; m = linkOf(m)) {
    if (linkOf(m) == n) {
      setLink(m, linkOf(n));
      return true;
    }
  }
  return false;
}

bool inChain(uint32_t b, ScrString n) {
  for (uint32_t m = headOf(b); m != 0; m = linkOf(m))
    if (m == n) return true;
  return false;
}

// Bytes of the record of a text of `length` bytes; absurd lengths stay above
// the tree's limit so that its error reports them.
int32_t recordBytes(uint32_t length) {
  return static_cast<int32_t>(std::min<uint64_t>(uint64_t(length) + kHeaderSize, INT32_MAX));
}

// The record of a new string of bucket b, made but in no chain yet. Its
// budget, memory and text need no lock: the shard is held only to link it.
ScrString makeRecord(uint32_t b, const char* text, uint32_t user, uint32_t length, int32_t type) {
  takeBudget();
  const ScrString n = MT_AllocIndex(recordBytes(length), type);
  std::memcpy(static_cast<char*>(MT_IndexToAddress(n)) + kHeaderSize, text, length);
  refWord(n).store(1u | (user << kUserShift) | ((length & 0xFF) << kLengthShift), std::memory_order_relaxed);
  g_strings.bucketOf[n].store(static_cast<uint16_t>(b), std::memory_order_relaxed);
  // Rises only while the tree hands out numbers it never did before.
  uint32_t end = g_strings.usedEnd.load(std::memory_order_relaxed);
  while (end <= n && !g_strings.usedEnd.compare_exchange_weak(end, n + 1, std::memory_order_relaxed)) {
  }
  return n;
}

// Puts a made record at the head of bucket b's chain (its shard held).
void linkRecord(uint32_t b, ScrString n) {
  lockOf(b).count.fetch_add(1, std::memory_order_relaxed);
  setLink(n, headOf(b));
  setHead(b, n);  // publishes the record to readers
}

// Gives back a record that no chain holds (no lock needed: no reader can
// reach it) and its string's budget.
void dropRecord(ScrString n, int32_t bytes) {
  MT_FreeIndex(n, bytes);
  giveBudget();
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

// Takes string n out of bucket b's chain (its shard held) when its count
// is still 0 and `length` is its length, and says how many bytes its record
// holds, for dropRecord once the shard is let go; 0 when the string lives
// on (found again after its count fell) or the free is stale (the number
// already reused).
int32_t unlinkFreed(uint32_t b, ScrString n, uint32_t length) {
  if (!inChain(b, n)) return 0;
  // No reader may still look at the record, nor add a reference to it after
  // the count is tested.
  drainReaders(b);
  const uint32_t word = refWord(n).load(std::memory_order_acquire);
  if ((word & kCountMask) != 0) return 0;
  if (length == 0 || (word >> kLengthShift) != (length & 0xFF) || textOf(n)[length - 1] != '\0') return 0;
  unlinkFromChain(b, n);
  lockOf(b).count.fetch_sub(1, std::memory_order_relaxed);
  return recordBytes(length);
}

// Frees n after its count fell to 0 (no lock held).
void freeString(ScrString n, uint32_t length) {
  if (n == 0 || n >= MT_UNIT_COUNT) return;
  // The bucket comes from the side table, not the record: until the chain
  // says otherwise the record may already belong to another string.
  const uint32_t b = g_strings.bucketOf[n].load(std::memory_order_relaxed);
  if (b == 0) return;
  int32_t bytes = 0;
  {
    ShardScope lock(b);
    bytes = unlinkFreed(b, n, length);
  }
  if (bytes != 0) dropRecord(n, bytes);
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
  // The first start-up finds every table as static storage left it: empty,
  // with every shard biased. Later ones empty what the strings since used.
  if (!g_strings.started) {
    g_strings.started = true;
    g_strings.pool.store(int32_t(kMaxStrings), std::memory_order_relaxed);
    g_strings.initialized.store(true, std::memory_order_release);
    return;
  }
  for (ShardLock& l : g_strings.locks) l.lock();
  const uint32_t usedEnd = g_strings.usedEnd.exchange(0, std::memory_order_relaxed);
  for (uint32_t n = 0; n < usedEnd; ++n) {
    g_strings.link[n].store(0, std::memory_order_relaxed);
    g_strings.bucketOf[n].store(0, std::memory_order_relaxed);
  }
  for (ThreadBudget& t : g_budgets) t.budget.store(0, std::memory_order_relaxed);
  for (ShardLock& l : g_strings.locks) {
    for (auto& h : l.head) h.store(0, std::memory_order_relaxed);
    l.count.store(0, std::memory_order_relaxed);
    l.readers.store(0, std::memory_order_relaxed);
  }
  for (auto& b : g_strings.unbiased) b.store(0, std::memory_order_relaxed);
  g_strings.pool.store(int32_t(kMaxStrings), std::memory_order_relaxed);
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
  bool missing = false;
  {
    ReadScope read(b);
    if (read.held()) {
      const ScrString found = findInChainRead(b, text, length);
      if (found != 0) {
        addReference(found, user);
        return found;
      }
      missing = true;
    }
  }
  // A text the reader missed is most likely new: its record is made before
  // the shard is taken, so that the shard is held only to look again and
  // link it.
  ScrString made = missing ? makeRecord(b, text, user, length, type) : 0;
  ScrString found = 0;
  {
    ShardScope lock(b);
    found = findInChain(b, text, length);
    if (found == 0) {
      if (made == 0) made = makeRecord(b, text, user, length, type);
      linkRecord(b, made);
      return made;
    }
    addReference(found, user);
  }
  // Another thread made the same text meanwhile.
  if (made != 0) dropRecord(made, recordBytes(length));
  return found;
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
  {
    // A reader can miss a string that a writer is moving: only a string
    // found is an answer.
    ReadScope read(b);
    if (read.held()) {
      const ScrString found = findInChainRead(b, text, length);
      if (found != 0) return found;
    }
  }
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
  int32_t bytes = 0;
  {
    ShardScope lock(b);
    // Measured under the lock, once the chain shows the string still stands:
    // a string freed by another thread meanwhile is no longer in its chain.
    if (!inChain(b, n)) return;
    if ((std::atomic_ref<uint32_t>(record->refWord).load(std::memory_order_acquire) & kCountMask) != 0) return;
    bytes = unlinkFreed(b, n, measuredLength(n));
  }
  if (bytes != 0) dropRecord(n, bytes);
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

namespace {

// Visits every bucket of a shard that holds strings, in bucket order, with
// the shard held once for its buckets. The sweeps of a user's strings run
// at every zone unload over 65,535 buckets of which a level fills a few
// thousand: a shard with no string is passed over without its lock, as a
// string linked into it meanwhile would be one linked after the sweep
// passed it.
template <typename Visit>
void forEachHeldBucket(Visit visit) {
  for (uint32_t s = 0; s < kShardCount; ++s) {
    if (g_strings.locks[s].count.load(std::memory_order_relaxed) == 0) continue;
    const uint32_t first = s * kBucketsPerShard;
    ShardScope lock(first);
    for (uint32_t b = first == 0 ? 1 : first; b < first + kBucketsPerShard && b < SCR_STRING_HASH_SIZE; ++b) visit(b);
  }
}

}  // namespace

void ScrString_ReleaseUser(uint32_t user) {
  checkUser(user);
  if (user == 0) return;
  const uint32_t bits = user << kUserShift;
  forEachHeldBucket([bits](uint32_t b) {
    for (uint32_t n = headOf(b); n != 0;) {
      const uint32_t next = linkOf(n);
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
        const int32_t bytes = unlinkFreed(b, n, measuredLength(n));
        if (bytes != 0) dropRecord(n, bytes);
      }
      n = next;
    }
  });
}

void ScrString_ReleaseConst() { ScrString_ReleaseUser(SCR_USER_CONST); }

void ScrString_TransferUser(uint32_t from, uint32_t to) {
  checkUser(from);
  checkUser(to);
  if (from == 0) return;
  const uint32_t fromBits = from << kUserShift;
  const uint32_t toBits = to << kUserShift;
  forEachHeldBucket([fromBits, toBits](uint32_t b) {
    for (uint32_t n = headOf(b); n != 0; n = linkOf(n)) {
      auto word = refWord(n);
      uint32_t old = word.load(std::memory_order_relaxed);
      while ((old & fromBits) != 0 &&
             !word.compare_exchange_weak(old, (old & ~fromBits) | toBits, std::memory_order_relaxed)) {
      }
    }
  });
}

// ======== inspection ========

uint32_t ScrString_GetRefCount(ScrString n) { return n == 0 ? 0 : refWord(n).load(std::memory_order_relaxed) & kCountMask; }

uint32_t ScrString_GetUserBits(ScrString n) {
  return n == 0 ? 0 : (refWord(n).load(std::memory_order_relaxed) >> kUserShift) & SCR_USER_ALL;
}

uint32_t ScrString_GetCount() {
  uint32_t count = 0;
  for (const ShardLock& l : g_strings.locks) count += l.count.load(std::memory_order_relaxed);
  return count;
}
