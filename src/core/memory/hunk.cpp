// The hunk and its name table.
#include "core/memory/hunk.h"

#include <cstddef>
#include <cstring>

#include "core/error.h"
#include "core/files/fs.h"
#include "core/memory/mem_alloc.h"
#include "core/text/com_string.h"
#include "platform/shim/win32/vmem.h"
#include "platform/win/sys_messages.h"

namespace {

// Hands out memory from one reserved address range, growing up from the bottom and down from the
// top, and commits pages as the marks move over them. Each end has a permanent part and, beyond
// it, a temporary part that is given up first. g_hunk holds the marks and a hash table of named
// data whose entries may themselves live in the hunk. Hunk_Init must run before the allocators;
// releasing memory moves a mark back and decommits the whole pages that fell free.
constexpr uint64_t PAGE = SHIM_VM_PAGE_SIZE;

// Header of a temporary low block; the payload follows it.
struct TempHeader {
  uint64_t size;   // from the old low temporary mark to the new one
  uint32_t magic;
  uint32_t pad[5];
};
static_assert(sizeof(TempHeader) == HUNK_TEMP_HEADER_SIZE, "temporary header is 32 bytes");

// One name-table entry; the name's copy runs past the struct, so an entry
// takes offsetof(name) + length + 1 = length + 18 bytes.
struct NameEntry {
  uint64_t datum;
  NameEntry* next;
  uint8_t kind;
  char name[1];
};
static_assert(offsetof(NameEntry, name) == 17, "entry storage is the name's length + 18");

// The low marks are offsets from base, the high marks distances back from the end, so high memory
// starts at total - highTemp. Between calls lowPermanent <= lowTemp and highPermanent <= highTemp
// hold; equal marks mean that end has no temporary memory.
struct HunkState {
  uint8_t* base;
  uint64_t total;
  uint64_t lowPermanent;
  uint64_t lowTemp;
  uint64_t highPermanent;
  uint64_t highTemp;
  NameEntry* buckets[HUNK_HASH_SIZE];
};
HunkState g_hunk;

constexpr uint64_t roundUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
constexpr uint64_t roundDown(uint64_t v, uint64_t a) { return v / a * a; }

void commitSpan(uint64_t begin, uint64_t end) {
  if (end > begin) Mem_CommitOrDie(g_hunk.base + begin, end - begin);
}

// [begin, end) must be page-aligned offsets.
void decommitSpan(uint64_t begin, uint64_t end) {
  if (end > begin) ShimVm_Decommit(g_hunk.base + begin, end - begin);
}

// A power of two shares no bit with its predecessor: 32 & 31 is 0, but 24 & 23 is 16. Beyond a
// page, an aligned offset would no longer ensure an aligned address.
void checkAlignment(const char* who, int32_t alignment) {
  if (alignment <= 0 || (alignment & (alignment - 1)) != 0 || alignment > static_cast<int32_t>(PAGE))
    Com_Error(ERR_FATAL, "\x1f%s: bad alignment %i", who, alignment);
}

void checkSize(const char* who, int32_t size) {
  if (size < 0) Com_Error(ERR_FATAL, "\x1f%s: negative size %i", who, size);
}

// The low end's page may never pass the high end's page.
bool lowMeetsHigh(uint64_t lowEnd, uint64_t highEndFromTop) {
  if (highEndFromTop > g_hunk.total) return true;
  // Whole pages are compared so that the ends never share one; otherwise a decommit at one end
  // would wipe data of the other. With 4096-byte pages, a low end of 5000 (up to 8192) admits a
  // high start of 8200 but not 8000 (down to 4096).
  return roundUp(lowEnd, PAGE) > roundDown(g_hunk.total - highEndFromTop, PAGE);
}

// Forgets every entry whose own storage lies in [begin, end).
void pruneNames(const uint8_t* begin, const uint8_t* end) {
  // Reads next out of the entries, so it must run before their pages are decommitted. link holds
  // the address of the pointer to patch, which makes the bucket head no special case.
  for (NameEntry*& head : g_hunk.buckets) {
    NameEntry** link = &head;
    while (*link) {
      const uint8_t* at = reinterpret_cast<const uint8_t*>(*link);
      if (at >= begin && at < end)
        *link = (*link)->next;
      else
        link = &(*link)->next;
    }
  }
}

void requireInit(const char* who) {
  if (!g_hunk.base) Com_Error(ERR_FATAL, "\x1f%s: the hunk is not initialised", who);
}

}  // namespace

// ---- set-up -----------------------------------------------------------------

void Hunk_Init() {
  if (g_hunk.base) {
    Hunk_Clear();
  } else {
    g_hunk = {};
    g_hunk.base = static_cast<uint8_t*>(ShimVm_Reserve(HUNK_SIZE));
    if (!g_hunk.base) Sys_OutOfMemError(MEM_OOM_HUNK_RESERVE);
    g_hunk.total = HUNK_SIZE;
  }
  // Hunk_Clear drops only names stored inside the hunk; this also forgets those whose allocator
  // used other memory.
  std::memset(g_hunk.buckets, 0, sizeof(g_hunk.buckets));
}

void Hunk_Shutdown() {
  if (g_hunk.base) ShimVm_Release(g_hunk.base, g_hunk.total);
  // A null base makes later allocations fail in requireInit and turns Hunk_Clear and the temporary
  // clears into no-ops.
  g_hunk = {};
}

HunkMarks Hunk_GetMarks() {
  return {g_hunk.base, g_hunk.total, g_hunk.lowPermanent, g_hunk.lowTemp, g_hunk.highPermanent,
          g_hunk.highTemp};
}

bool Hunk_Contains(const void* p) {
  const uint8_t* at = static_cast<const uint8_t*>(p);
  return g_hunk.base && at >= g_hunk.base && at < g_hunk.base + g_hunk.total;
}

// ---- permanent memory -------------------------------------------------------

void* Hunk_AllocAlign(int32_t size, int32_t alignment) {
  requireInit("Hunk_AllocAlign");
  checkSize("Hunk_AllocAlign", size);
  checkAlignment("Hunk_AllocAlign", alignment);
  // Rounds the distance from the end up: highPermanent 100, size 10 and alignment 32 sum to 141,
  // cut to 128. The start is then aligned as long as total is a multiple of the alignment.
  uint64_t newMark = roundDown(g_hunk.highPermanent + alignment - 1 + size, alignment);
  if (newMark > g_hunk.total || lowMeetsHigh(g_hunk.lowTemp, newMark))
    Sys_Error("Hunk_AllocAlign failed on %i bytes (total %i MB, low %i MB, high %i MB)", size,
              static_cast<int32_t>(g_hunk.total >> 20), static_cast<int32_t>(g_hunk.lowTemp >> 20),
              static_cast<int32_t>(newMark >> 20));
  uint64_t start = g_hunk.total - newMark;
  uint64_t oldEnd = g_hunk.total - g_hunk.highPermanent;
  // Temporary high memory beyond the new block is abandoned; give its pages
  // back so later blocks there read as zero again.
  if (g_hunk.highTemp > newMark)
    decommitSpan(roundDown(g_hunk.total - g_hunk.highTemp, PAGE), roundDown(start, PAGE));
  g_hunk.highPermanent = newMark;
  // A permanent high allocation thus ends the life of the temporary high blocks, even those it
  // does not overlap.
  g_hunk.highTemp = newMark;
  commitSpan(start, oldEnd);
  // Pages kept from temporary use still hold old bytes, so the zeros have to be written.
  std::memset(g_hunk.base + start, 0, size);
  return g_hunk.base + start;
}

void* Hunk_Alloc(int32_t size) { return Hunk_AllocAlign(size, 32); }

void* Hunk_AllocLowAlign(int32_t size, int32_t alignment) {
  requireInit("Hunk_AllocLowAlign");
  checkSize("Hunk_AllocLowAlign", size);
  checkAlignment("Hunk_AllocLowAlign", alignment);
  // Permanent low memory would be laid over the live temporary blocks, and
  // their later frees would pull the temporary mark below the permanent one.
  if (g_hunk.lowTemp != g_hunk.lowPermanent)
    Com_Error(ERR_FATAL, "\x1fHunk_AllocLowAlign: temporary memory is in use (%i bytes)",
              static_cast<int32_t>(g_hunk.lowTemp - g_hunk.lowPermanent));
  uint64_t start = roundUp(g_hunk.lowPermanent, alignment);
  uint64_t newMark = start + size;
  if (lowMeetsHigh(newMark, g_hunk.highTemp))
    Sys_Error("Hunk_AllocLowAlign failed on %i bytes (total %i MB, low %i MB, high %i MB)", size,
              static_cast<int32_t>(g_hunk.total >> 20), static_cast<int32_t>(newMark >> 20),
              static_cast<int32_t>(g_hunk.highTemp >> 20));
  commitSpan(g_hunk.lowPermanent, newMark);
  g_hunk.lowPermanent = newMark;
  g_hunk.lowTemp = newMark;
  // The page around an earlier mark stays committed after a release and may hold old data.
  std::memset(g_hunk.base + start, 0, size);
  return g_hunk.base + start;
}

void* Hunk_AllocLow(int32_t size) { return Hunk_AllocLowAlign(size, 32); }

// ---- temporary memory -------------------------------------------------------

void* Hunk_AllocateTempMemory(int32_t size) {
  requireInit("Hunk_AllocateTempMemory");
  checkSize("Hunk_AllocateTempMemory", size);
  // From lowTemp 100, a request for 10 bytes puts the header at 112, the payload at 144 and the
  // new mark at 154.
  uint64_t header = roundUp(g_hunk.lowTemp, 16);
  uint64_t newTemp = header + HUNK_TEMP_HEADER_SIZE + size;
  if (lowMeetsHigh(newTemp, g_hunk.highTemp))
    Sys_Error(
        "Hunk_AllocateTempMemory: failed on %i bytes (total %i MB, low %i MB, high %i MB), needs %i "
        "more hunk bytes",
        size + static_cast<int32_t>(HUNK_TEMP_HEADER_SIZE), static_cast<int32_t>(g_hunk.total >> 20),
        static_cast<int32_t>(newTemp >> 20), static_cast<int32_t>(g_hunk.highTemp >> 20),
        static_cast<int32_t>(newTemp + g_hunk.highTemp - g_hunk.total));
  commitSpan(g_hunk.lowTemp, newTemp);
  TempHeader* h = reinterpret_cast<TempHeader*>(g_hunk.base + header);
  // Includes the padding before the header (154 - 100 = 54 for that request), so a free can
  // restore the exact old mark.
  h->size = newTemp - g_hunk.lowTemp;
  h->magic = HUNK_TEMP_MAGIC;
  g_hunk.lowTemp = newTemp;
  return h + 1;
}

void Hunk_FreeTempMemory(void* p) {
  if (!Hunk_Contains(p))
    Com_Error(ERR_FATAL, "\x1fHunk_FreeTempMemory: pointer (%p) is not a hunk-allocated pointer", p);
  uint64_t payload = static_cast<uint8_t*>(p) - g_hunk.base;
  // Only headers inside live temporary memory are read: anything else is
  // either uncommitted or not a block.
  if (payload < g_hunk.lowPermanent + HUNK_TEMP_HEADER_SIZE || payload > g_hunk.lowTemp ||
      reinterpret_cast<TempHeader*>(p)[-1].magic != HUNK_TEMP_MAGIC)
    Com_Error(ERR_FATAL, "\x1fHunk_FreeTempMemory: bad magic with pointer (%p)", p);
  TempHeader* h = reinterpret_cast<TempHeader*>(p) - 1;
  // Header 112 with size 54 under a mark of 154 leads back to 100, which rounds up to 112. With a
  // newer block on top the result is higher and the free is refused, so blocks must be freed in
  // reverse order.
  uint64_t header = payload - HUNK_TEMP_HEADER_SIZE;
  // The newest block is the one whose recorded size leads from the current
  // mark back to a mark that rounds up to its own header.
  if (h->size > g_hunk.lowTemp - g_hunk.lowPermanent || roundUp(g_hunk.lowTemp - h->size, 16) != header)
    Com_Error(ERR_FATAL,
              "\x1fHunk_FreeTempMemory: pointer (%p) is not the most recent temporary block", p);
  // A newer block may later cover this header without clearing it; the changed magic makes a
  // second free fail.
  h->magic = HUNK_TEMP_MAGIC_FREED;
  uint64_t oldTemp = g_hunk.lowTemp;
  g_hunk.lowTemp -= h->size;
  // Rounding both ends up keeps the page that still holds bytes below the new mark: from 9000 back
  // to 5000, with 4096-byte pages, only 8192 to 12288 goes.
  decommitSpan(roundUp(g_hunk.lowTemp, PAGE), roundUp(oldTemp, PAGE));
}

void Hunk_ClearTempMemory() {
  if (!g_hunk.base) return;
  decommitSpan(roundUp(g_hunk.lowPermanent, PAGE), roundUp(g_hunk.lowTemp, PAGE));
  g_hunk.lowTemp = g_hunk.lowPermanent;
}

void* Hunk_AllocateTempMemoryHigh(int32_t size) {
  requireInit("Hunk_AllocateTempMemoryHigh");
  checkSize("Hunk_AllocateTempMemoryHigh", size);
  // No header is stored, so these blocks cannot be freed singly, only together.
  uint64_t newTemp = roundDown(g_hunk.highTemp + size + 15, 16);
  if (newTemp > g_hunk.total || lowMeetsHigh(g_hunk.lowTemp, newTemp))
    Sys_Error("Hunk_AllocateTempMemoryHigh: failed on %i bytes (total %i MB, low %i MB, high %i MB)",
              size, static_cast<int32_t>(g_hunk.total >> 20),
              static_cast<int32_t>(g_hunk.lowTemp >> 20), static_cast<int32_t>(newTemp >> 20));
  uint64_t start = g_hunk.total - newTemp;
  commitSpan(start, g_hunk.total - g_hunk.highTemp);
  g_hunk.highTemp = newTemp;
  return g_hunk.base + start;
}

void Hunk_ClearTempMemoryHigh() {
  if (!g_hunk.base) return;
  decommitSpan(roundDown(g_hunk.total - g_hunk.highTemp, PAGE),
               roundDown(g_hunk.total - g_hunk.highPermanent, PAGE));
  g_hunk.highTemp = g_hunk.highPermanent;
}

// ---- marks ------------------------------------------------------------------

uint64_t Hunk_GetLowMark() { return g_hunk.lowPermanent; }

void Hunk_ClearToMarkLow(uint64_t mark) {
  requireInit("Hunk_ClearToMarkLow");
  if (mark > g_hunk.lowPermanent)
    Com_Error(ERR_FATAL, "\x1fHunk_ClearToMarkLow: mark %llu is above the low mark %llu",
              static_cast<unsigned long long>(mark),
              static_cast<unsigned long long>(g_hunk.lowPermanent));
  // The range reaches up to permanent high memory, so names kept in either temporary part go too,
  // while those in permanent high memory stay.
  pruneNames(g_hunk.base + mark, g_hunk.base + g_hunk.total - g_hunk.highPermanent);
  uint64_t oldTemp = g_hunk.lowTemp;
  g_hunk.lowPermanent = mark;
  g_hunk.lowTemp = mark;
  decommitSpan(roundUp(mark, PAGE), roundUp(oldTemp, PAGE));
}

void Hunk_Clear() {
  if (!g_hunk.base) return;
  pruneNames(g_hunk.base, g_hunk.base + g_hunk.total);
  g_hunk.lowPermanent = g_hunk.lowTemp = 0;
  g_hunk.highPermanent = g_hunk.highTemp = 0;
  decommitSpan(0, g_hunk.total);
}

// ---- name table -------------------------------------------------------------

uint64_t Hunk_FindDataForName(int32_t kind, const char* name) {
  for (NameEntry* e = g_hunk.buckets[FS_HashFileName(name, HUNK_HASH_SIZE)]; e; e = e->next)
    if (e->kind == static_cast<uint8_t>(kind) && I_stricmp(e->name, name) == 0) return e->datum;
  return 0;
}

// Does not look for an earlier entry: the new one goes in front and hides it, and the older datum
// shows again if the newer entry is pruned first. alloc must return pointer-aligned memory that
// outlives the entry; clearing temporary memory unlinks nothing.
const char* Hunk_SetDataForName(int32_t kind, const char* name, uint64_t datum,
                                HunkNameAllocator alloc) {
  size_t len = std::strlen(name);
  NameEntry* e = static_cast<NameEntry*>(alloc(static_cast<int32_t>(len + 18)));
  e->datum = datum;
  e->kind = static_cast<uint8_t>(kind);
  char* copy = reinterpret_cast<char*>(e) + offsetof(NameEntry, name);
  std::memcpy(copy, name, len + 1);
  NameEntry*& head = g_hunk.buckets[FS_HashFileName(name, HUNK_HASH_SIZE)];
  e->next = head;
  head = e;
  return copy;
}
