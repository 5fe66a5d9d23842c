// Image streaming memory: the arena's free list and block list, eviction,
// the pending texture switches and the copy queue.
//
// One lock guards the arena's records. The texture work of the main-thread
// step runs under the GPU context lock, taken before the arena's lock;
// nothing that holds the arena's lock takes the GPU context lock, and the
// database's "uploads done" runs outside both.
#include "renderer/device/r_image_stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/hook_records.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_services.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Half-open: end is the first byte past the range. Ranges that touch are joined by freeInsert, so
// between two neighbours in the list there is space that is not free.
struct FreeRange {
  uint64_t start;
  uint64_t end;
};
struct Block {
  uint64_t address;
  uint32_t words;  // size in 4-byte words
  uint32_t image;
};
// For an upload, level is the one to create the texture at; for a drop, it is the level that goes,
// so the texture made then is that of level - 1.
struct PendingEntry {
  uint32_t kind;
  uint32_t image;
  uint32_t level;
};
// Copies run in the order queued. A block moved twice before they run has its first destination as
// its second source, so a different order would copy bytes that have not arrived yet.
struct CopyEntry {
  uint64_t destination;
  uint64_t source;
  uint64_t bytes;
};
struct Claim {
  uint64_t start;
  uint64_t end;
};

struct StreamState {
  // Recursive because code that holds it calls public functions that take it again:
  // dropLevelLocked calls R_QueueLevelDrop, and uploadLevel calls R_StreamBlockOf.
  std::recursive_mutex lock;
  RStreamDatabaseHooks db;
  std::vector<FreeRange> freeList;  // sorted, merged
  std::vector<Block> blocks;        // sorted by address
  uint64_t blockOf[R_STREAM_MAX_IMAGES];  // address of the image's block, 0 for none
  // The sum of the free list's sizes, kept by freeInsert and freeTake. Claimed space and space
  // allocated but not yet installed are not in it.
  uint64_t freeBytes;
  uint64_t arenaBytes;
  // The largest range handed over (where fixed reservations are placed).
  uint8_t* largestStart;
  uint8_t* largestEnd;
  uint32_t generation;  // counts the releases of every range
  PendingEntry pending[R_STREAM_PENDING_MAX];
  int32_t pendingCount;
  CopyEntry copies[R_STREAM_COPY_MAX];
  int32_t copyCount;
  // One bit per image, highest bit first, so that counting leading zeros gives the image's place
  // in the word. 10624 / 32 = 332 words, with nothing left over.
  uint32_t dirty[R_STREAM_MAX_IMAGES / 32];
  bool workPending;
  // Space was given back since the last fence was issued; the next R_StreamProcessPending turns
  // this into a new fence.
  bool freedMemory;
  bool fenceArmed;
  ID3D11Query* fence;
  uint32_t fenceWaits;
  // Ranges an allocation is claiming: nothing inside is a free range or a
  // block another allocation may take or move.
  std::vector<Claim> claims;
  uint64_t budgetLimit;
};
StreamState g_s;

const HookRecordRegistration R_STREAM_DATABASE_HOOKS_RECORD{
    "RStreamDatabaseHooks", [] { return hookRecord(&g_s.db); },
    HOOK_MEMBERS(RStreamDatabaseHooks,
                 HOOK_NEEDED(imageByNumber),
                 HOOK_NEEDED(numberOfImage),
                 HOOK_NEEDED(candidates),
                 HOOK_NEEDED(priority),
                 HOOK_NEEDED(isResident),
                 HOOK_NEEDED(clearResident),
                 HOOK_NEEDED(uploadsDone))};

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr uint64_t align4(uint64_t v) { return (v + 3) & ~uint64_t(3); }
uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }
uint8_t* ptr(uint64_t a) { return reinterpret_cast<uint8_t*>(a); }
uint64_t blockBytes(const Block& b) { return uint64_t(b.words) * 4; }

uint32_t levelBytes(const GfxImage* image, int32_t level) {
  return level < 0 ? 0 : image->streamedLevels[level].sizeAndLevels & R_STREAM_LEVEL_BYTES_MASK;
}
uint32_t levelMips(const GfxImage* image, int32_t level) {
  return image->streamedLevels[level].sizeAndLevels >> R_STREAM_LEVEL_MIPS_SHIFT;
}

GfxImage* imageAt(uint32_t number) {
  return g_s.db.imageByNumber && number < R_STREAM_MAX_IMAGES ? g_s.db.imageByNumber(number) : nullptr;
}
// R_STREAM_MAX_IMAGES stands for "no number"; callers test for it before they index blockOf or the
// dirty bits.
uint32_t numberOf(const GfxImage* image) {
  return image && g_s.db.numberOfImage ? g_s.db.numberOfImage(image) : R_STREAM_MAX_IMAGES;
}

// Touching does not count as overlap: with a claim on [1000, 1100), the range [1100, 1140) is
// outside it, since 1100 < 1100 is false.
bool inClaim(uint64_t start, uint64_t end) {
  for (const Claim& c : g_s.claims)
    if (start < c.end && end > c.start) return true;
  return false;
}

// ---- the free list ----

void freeInsert(uint64_t start, uint64_t end) {
  // Rounding the start can use up a tiny range: [1001, 1003) starts at 1004 after it and is
  // dropped. The range must not overlap one already in the list, as only exact contact is looked
  // for.
  start = align4(start);
  if (end <= start) return;
  auto& list = g_s.freeList;
  auto it = std::lower_bound(list.begin(), list.end(), start,
                             [](const FreeRange& r, uint64_t s) { return r.start < s; });
  g_s.freeBytes += end - start;
  const bool joinsPrevious = it != list.begin() && std::prev(it)->end == start;
  const bool joinsNext = it != list.end() && it->start == end;
  // Filling a gap makes three ranges one: with [1000, 1016) and [1032, 1048) in the list,
  // inserting [1016, 1032) leaves the single range [1000, 1048).
  if (joinsPrevious && joinsNext) {
    std::prev(it)->end = it->end;
    list.erase(it);
  } else if (joinsPrevious) {
    std::prev(it)->end = end;
  } else if (joinsNext) {
    it->start = start;
  } else {
    list.insert(it, FreeRange{start, end});
  }
}

// [start, end) must lie inside one free range.
void freeTake(uint64_t start, uint64_t end) {
  auto& list = g_s.freeList;
  // Finds the first range that starts after `start`; the one before it is the only range that can
  // hold `start`.
  auto it = std::upper_bound(list.begin(), list.end(), start,
                             [](uint64_t s, const FreeRange& r) { return s < r.start; });
  if (it == list.begin()) return;
  --it;
  // A span that is not wholly inside this range changes nothing, neither the list nor freeBytes.
  if (start < it->start || end > it->end) return;
  g_s.freeBytes -= end - start;
  if (it->start == start && it->end == end) {
    list.erase(it);
  } else if (it->start == start) {
    it->start = end;
  } else if (it->end == end) {
    it->end = start;
  } else {
    // A span from the middle splits the range. The tail is saved before the end is cut back, since
    // the old end would be lost.
    const FreeRange tail{end, it->end};
    it->end = start;
    list.insert(std::next(it), tail);
  }
}

// The free range holding [start, start + bytes), if any.
bool freeHolds(uint64_t start, uint64_t bytes) {
  for (const FreeRange& r : g_s.freeList)
    if (r.start <= start && start + bytes <= r.end) return true;
  return false;
}

// ---- the block list ----

auto blockAt(uint64_t address) {
  return std::lower_bound(g_s.blocks.begin(), g_s.blocks.end(), address,
                          [](const Block& b, uint64_t a) { return b.address < a; });
}

// The image must have no block at this point: blockOf keeps one address, and an older entry would
// stay in the list with nothing leading to it. The size has to be a multiple of 4, as it is stored
// in words.
void blockInsert(uint32_t image, uint64_t address, uint64_t bytes) {
  auto it = blockAt(address);
  g_s.blocks.insert(it, Block{address, uint32_t(bytes / 4), image});
  g_s.blockOf[image] = address;
}

// Removes the image's block; its range is handed back (null when none).
bool blockRemove(uint32_t image, uint64_t* start, uint64_t* bytes) {
  const uint64_t address = g_s.blockOf[image];
  // On false the outputs keep what the caller put there, which is why callers start them at 0.
  if (!address) return false;
  auto it = blockAt(address);
  if (it == g_s.blocks.end() || it->address != address) return false;
  *start = address;
  *bytes = blockBytes(*it);
  g_s.blocks.erase(it);
  g_s.blockOf[image] = 0;
  return true;
}

// Image 37 sets bit 0x80000000 >> 5 = 0x04000000 in word 1. R_StreamProcessPending reads it back
// as 1 * 32 + 5 leading zeros = 37.
void markDirty(uint32_t image) {
  g_s.dirty[image >> 5] |= 0x80000000u >> (image & 31);
  g_s.workPending = true;
}

void freeImageDataLocked(uint32_t number) {
  GfxImage* image = imageAt(number);
  uint64_t start = 0, bytes = 0;
  if (blockRemove(number, &start, &bytes)) {
    // Space inside a claim already belongs to the claiming allocation.
    if (!inClaim(start, start + bytes)) freeInsert(start, start + bytes);
    g_s.freedMemory = true;
  }
  // Cleared even when no block was found, so the image never keeps a pointer to space the arena
  // may hand out.
  if (image) image->streamedPixels = nullptr;
}

void removePendingOf(uint32_t number) {
  // The last entry fills the hole, so i stays where it is: the entry just moved in has to be
  // tested too.
  for (int32_t i = 0; i < g_s.pendingCount;)
    if (g_s.pending[i].image == number)
      g_s.pending[i] = g_s.pending[--g_s.pendingCount];
    else
      ++i;
}

int32_t findPending(uint32_t number, uint32_t kind, uint32_t level) {
  for (int32_t i = 0; i < g_s.pendingCount; ++i) {
    const PendingEntry& e = g_s.pending[i];
    if (e.image == number && e.kind == kind && e.level == level) return i;
  }
  return -1;
}

// With cardMemory at 0, evictLocked counts nothing to be gained from this image. The texture
// pointers are left alone; the caller in dropLevelLocked has released them before.
void setToEmpty(GfxImage* image) {
  image->width = 1;
  image->height = 1;
  image->mipCount = 1;
  image->cardMemory[0] = 0;
}

// ---- copies ----

void performCopiesLocked() {
  for (int32_t i = 0; i < g_s.copyCount; ++i) {
    const CopyEntry& c = g_s.copies[i];
    std::memmove(ptr(c.destination), ptr(c.source), c.bytes);
  }
  g_s.copyCount = 0;
}

// Ordinary requests give up at a full queue. A must-succeed request goes on, because moveBlock
// then performs the queued copies to make room.
bool copyAllowed(int32_t priority) {
  return priority == R_STREAM_PRIORITY_MUST_SUCCEED || g_s.copyCount < R_STREAM_COPY_MAX;
}

// The block's data goes to `destination` (queued); the image points there.
// Its old place is given back unless a claim owns it.
void moveBlock(const Block& block, uint64_t destination) {
  // A must-succeed move with a full queue performs what is queued first.
  if (g_s.copyCount >= R_STREAM_COPY_MAX) performCopiesLocked();
  // Callers have already taken the destination out of the free list; otherwise the same bytes
  // could be handed out twice.
  g_s.copies[g_s.copyCount++] = CopyEntry{destination, block.address, blockBytes(block)};
  // Copied before blockRemove erases from the list: if `block` referred into that vector, it would
  // name a different block afterwards.
  const Block moved = block;
  uint64_t start = 0, bytes = 0;
  blockRemove(moved.image, &start, &bytes);
  if (!inClaim(start, start + bytes)) freeInsert(start, start + bytes);
  blockInsert(moved.image, destination, bytes);
  // The pointer changes now, the bytes only when the queue is performed. Whoever reads through it
  // needs performCopiesLocked to have run first.
  if (GfxImage* image = imageAt(moved.image)) image->streamedPixels = ptr(destination);
  g_s.freedMemory = true;
  g_s.workPending = true;
}

// ---- dropping levels and eviction ----

// False when the drop cannot be queued (the pending list is full).
bool dropLevelLocked(uint32_t levelIndex) {
  // Level index 21285 is 2 x 10624 + 37: image 37, level 2.
  const uint32_t number = levelIndex % R_STREAM_MAX_IMAGES;
  const int32_t level = int32_t(levelIndex / R_STREAM_MAX_IMAGES);
  GfxImage* image = imageAt(number);
  if (!image) return false;
  // Tested before anything changes, so that residency is not cleared for a drop that then finds no
  // room. A level whose upload is still pending needs no new entry, as R_QueueLevelDrop removes
  // that upload instead.
  if (level > 0 && findPending(number, R_STREAM_PENDING_UPLOAD, uint32_t(level)) < 0 &&
      g_s.pendingCount >= R_STREAM_PENDING_MAX)
    return false;
  if (g_s.db.clearResident) g_s.db.clearResident(levelIndex);
  if (level > 0) {
    // The image's size and memory estimate fall to the lower level at once, while its texture is
    // switched later by dropToLevel. Later eviction passes therefore don't count the same gain
    // again.
    R_QueueLevelDrop(image, level);
    R_SetImageToLevel(image, level - 1);
  } else {
    // Below level 0 there is no smaller texture to switch to, so nothing is queued: pending
    // entries, resources and arena data go right here.
    removePendingOf(number);
    R_ReleaseImageResources(image);
    freeImageDataLocked(number);
    setToEmpty(image);
  }
  markDirty(number);
  return true;
}

// Walks the candidates from their least wanted end. *outAddress: the data
// of a dropped level that alone frees `bytes` (0 when none).
bool evictLocked(uint64_t bytes, int32_t priority, uint64_t* outAddress) {
  *outAddress = 0;
  if (!g_s.db.candidates || !g_s.db.isResident || !g_s.db.priority) return false;
  int32_t count = 0;
  const uint16_t* list = g_s.db.candidates(&count);
  int64_t lowest = -1;
  for (int32_t i = count - 1; i >= 0; --i) {
    const uint32_t levelIndex = list[i];
    if (!g_s.db.isResident(levelIndex)) continue;
    // Levels with a priority value above the request's may go; the walk ends at the first resident
    // one that is not. The must-succeed priority is a large negative number, so it reaches levels
    // that ordinary requests leave alone.
    if (g_s.db.priority(levelIndex) <= priority) break;
    const GfxImage* image = imageAt(levelIndex % R_STREAM_MAX_IMAGES);
    if (!image) continue;
    const int32_t level = int32_t(levelIndex / R_STREAM_MAX_IMAGES);
    const uint32_t current = image->cardMemory[0];
    const uint32_t below = level == 0 ? 0 : levelBytes(image, level - 1);
    // What dropping this level saves: at 700 bytes now and 200 for the level below, 500. An image
    // already at or under the lower size gives 0.
    const uint64_t freed = current > below ? current - below : 0;
    if (freed >= bytes) {
      // Read before the drop, which clears the pointer. Just level 0 reports an address, as its
      // drop gives the image's arena data back at once.
      const uint64_t data = level == 0 ? addr(image->streamedPixels) : 0;
      if (dropLevelLocked(levelIndex)) {
        *outAddress = data;
        return true;
      }
      // The pending list was full. A later candidate may still work, since a level 0 drop needs no
      // entry.
      continue;
    }
    // No single drop has been enough so far, so the lowest level index seen is kept as a fallback.
    // Indexes order by level first, then by image number: a level 0 entry comes before a level 1
    // entry.
    if (lowest < 0 || levelIndex < lowest) lowest = levelIndex;
  }
  // True here means that something was dropped, not that the request now fits; the address stays
  // 0.
  return lowest >= 0 && dropLevelLocked(uint32_t(lowest));
}

// ---- allocation ----

struct Item {
  uint64_t start;
  uint64_t end;
  bool block;
};

// Merges the two sorted lists by address. Claimed pieces are left out, and space allocated but not
// yet installed is in neither list, so two items in a row need not touch.
std::vector<Item> arenaItems() {
  std::vector<Item> items;
  items.reserve(g_s.freeList.size() + g_s.blocks.size());
  size_t f = 0, b = 0;
  while (f < g_s.freeList.size() || b < g_s.blocks.size()) {
    const bool takeFree =
        b == g_s.blocks.size() || (f < g_s.freeList.size() && g_s.freeList[f].start < g_s.blocks[b].address);
    Item item = takeFree ? Item{g_s.freeList[f].start, g_s.freeList[f].end, false}
                         : Item{g_s.blocks[b].address, g_s.blocks[b].address + blockBytes(g_s.blocks[b]), true};
    takeFree ? ++f : ++b;
    if (!inClaim(item.start, item.end)) items.push_back(item);
  }
  return items;
}

// Declared ahead because claimSpan and allocLocked call each other: finding a new place for a
// block may claim a further span. The claims vector serves as the stack of these nested calls.
uint8_t* allocLocked(uint64_t bytes, int32_t priority);

// Takes the span [start, end) for an allocation of `bytes` at start: its
// free parts leave the list and its blocks move elsewhere.
uint8_t* claimSpan(uint64_t start, uint64_t end, uint64_t bytes, int32_t priority) {
  // The claim comes first. While it stands, nested allocations keep out of the span, and moveBlock
  // does not hand the old places of its blocks back to the free list.
  g_s.claims.push_back(Claim{start, end});
  std::vector<FreeRange> taken;
  // Gathered into a separate list first, because freeTake changes the vector this loop walks.
  for (const FreeRange& r : g_s.freeList)
    if (r.start >= start && r.end <= end) taken.push_back(r);
  for (const FreeRange& r : taken) freeTake(r.start, r.end);
  bool ok = true;
  for (;;) {
    // Looked up afresh in each round, since the nested allocation and the move both change the
    // block list.
    auto it = blockAt(start);
    if (it == g_s.blocks.end() || it->address >= end) break;
    if (!copyAllowed(priority)) {
      ok = false;
      break;
    }
    const Block block = *it;
    uint8_t* destination = allocLocked(blockBytes(block), priority);
    if (!destination) {
      ok = false;
      break;
    }
    moveBlock(block, addr(destination));
  }
  // Nested calls have popped their own claims by now, so the last one is this span's. It goes
  // before the span's free parts are returned.
  g_s.claims.pop_back();
  if (!ok) {
    // The span's free parts go back: every gap between its remaining blocks.
    uint64_t at = start;
    // Blocks already moved out stay where they went. If the span [1000, 1100) still holds a block
    // at [1040, 1060), then [1000, 1040) and [1060, 1100) become free.
    for (auto it = blockAt(start); it != g_s.blocks.end() && it->address < end; ++it) {
      freeInsert(at, it->address);
      at = it->address + blockBytes(*it);
    }
    freeInsert(at, end);
    return nullptr;
  }
  // The span ends where its last item ends, which may be past the request: for 80 bytes in [1000,
  // 1100), [1080, 1100) goes back.
  freeInsert(start + bytes, end);
  return ptr(start);
}

uint8_t* allocLocked(uint64_t bytes, int32_t priority) {
  // A request for 0 bytes still takes 4, so a returned address has space of its own.
  bytes = std::max<uint64_t>(align4(bytes), 4);
  const bool mustSucceed = priority == R_STREAM_PRIORITY_MUST_SUCCEED;
  // Sliding a block restarts the search for any priority. Otherwise a must-succeed request alone
  // comes round again, after an eviction or a move has changed something.
  for (;;) {
    // 1. The lowest free range that holds the request.
    for (const FreeRange& r : g_s.freeList)
      if (r.end - align4(r.start) >= bytes && !inClaim(r.start, r.end)) {
        const uint64_t at = align4(r.start);
        freeTake(at, at + bytes);
        return ptr(at);
      }
    const std::vector<Item> items = arenaItems();
    // 2. The best span of touching ranges and blocks: fewest block bytes,
    // then fewest blocks; and the first block a free range before it could
    // hold.
    bool haveBest = false;
    uint64_t bestStart = 0, bestEnd = 0, bestBlockBytes = 0;
    uint32_t bestBlocks = 0;
    size_t bestFirst = 0;
    int64_t compactFree = -1;
    for (size_t i = 0; i < items.size(); ++i) {
      // Remembers the first free range that could swallow the block right behind it, for the
      // compaction in step 4.
      if (compactFree < 0 && i > 0 && items[i].block && !items[i - 1].block &&
          items[i - 1].end == items[i].start &&
          items[i - 1].end - align4(items[i - 1].start) >= items[i].end - items[i].start)
        compactFree = int64_t(i - 1);
      uint64_t blockBytesIn = 0, freeIn = 0;
      uint32_t blocksIn = 0;
      for (size_t j = i; j < items.size(); ++j) {
        // A break in the addresses ends the run, as the bytes between belong to a claim or to
        // space not yet installed.
        if (j > i && items[j].start != items[j - 1].end) break;
        if (items[j].block) {
          blockBytesIn += items[j].end - items[j].start;
          ++blocksIn;
        } else {
          freeIn += items[j].end - items[j].start;
        }
        // The span from i is long enough at this j; going further would add bytes to move without
        // need.
        if (items[j].end - items[i].start >= bytes) {
          // Its blocks must have somewhere else to go.
          const bool movable = g_s.freeBytes - freeIn >= blockBytesIn;
          // movable compares totals, not contiguous room: with 100 bytes free, 40 of them in the
          // span, blocks of up to 60 bytes pass. claimSpan can still fail when that room is in
          // pieces.
          if (movable && (!haveBest || blockBytesIn < bestBlockBytes ||
                          (blockBytesIn == bestBlockBytes && blocksIn < bestBlocks))) {
            haveBest = true;
            bestStart = items[i].start;
            bestEnd = items[j].end;
            bestBlockBytes = blockBytesIn;
            bestBlocks = blocksIn;
            bestFirst = i;
          }
          break;
        }
      }
    }
    // 3. Claim it, sliding a block that follows its opening free range down
    // into it first.
    if (haveBest) {
      // Sliding turns the free range into one behind the block. With [1000, 1100) free and a block
      // at [1100, 1160), the block goes to 1000 and [1060, 1160) becomes free, joining any free
      // range at 1160.
      if (!items[bestFirst].block && bestFirst + 1 < items.size() && items[bestFirst + 1].block &&
          items[bestFirst + 1].start == items[bestFirst].end && copyAllowed(priority) &&
          items[bestFirst].end - align4(items[bestFirst].start) >= items[bestFirst + 1].end - items[bestFirst + 1].start) {
        const Block block = *blockAt(items[bestFirst + 1].start);
        const uint64_t at = align4(items[bestFirst].start);
        // The destination leaves the free list before the move, which gives the old place back and
        // merges it with what is left of the range.
        freeTake(at, at + blockBytes(block));
        moveBlock(block, at);
        // The item list no longer matches the arena, so the search starts again.
        continue;
      }
      if (uint8_t* p = claimSpan(bestStart, bestEnd, bytes, priority)) return p;
      // An ordinary request whose claim failed ends here without evicting anything.
      if (!mustSucceed) return nullptr;
    }
    // 4. Evict; or, when nothing was evicted, compact.
    uint64_t data = 0;
    const bool evicted = evictLocked(bytes, priority, &data);
    // The dropped level's data may be smaller than the request, or lie in a claim and so not be in
    // the free list; hence the test before taking it.
    if (data && freeHolds(data, bytes)) {
      freeTake(data, data + bytes);
      return ptr(data);
    }
    bool moved = false;
    if (!evicted && compactFree >= 0 && copyAllowed(priority)) {
      const Item& range = items[size_t(compactFree)];
      const Block block = *blockAt(items[size_t(compactFree) + 1].start);
      const uint64_t at = align4(range.start);
      freeTake(at, at + blockBytes(block));
      moveBlock(block, at);
      moved = true;
    }
    // 5.
    if (!mustSucceed) return nullptr;
    // With neither an eviction nor a move, another round would meet the same arena, so the program
    // ends instead of looping.
    if (!evicted && !moved) Sys_OutOfMemError(R_STREAM_OUT_OF_MEMORY_CODE);
  }
}

// ---- the main-thread step ----

uint32_t textureMips(ID3D11Resource* texture) {
  // 0 covers a missing texture and one that is neither 2D nor 3D; uploadLevel takes it as having
  // no old mips to copy.
  if (!texture) return 0;
  D3D11_RESOURCE_DIMENSION dim{};
  texture->GetType(&dim);
  if (dim == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
    D3D11_TEXTURE2D_DESC d{};
    static_cast<ID3D11Texture2D*>(texture)->GetDesc(&d);
    return d.MipLevels;
  }
  if (dim == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
    D3D11_TEXTURE3D_DESC d{};
    static_cast<ID3D11Texture3D*>(texture)->GetDesc(&d);
    return d.MipLevels;
  }
  return 0;
}

// The references in t pass to the image without being counted again. Any copying from the old
// texture has to come before this call, which releases it.
void install(GfxImage* image, const RImageTexture& t) {
  R_ReleaseImageResources(image);
  image->texture = t.texture;
  image->view = t.view;
  image->alternateView = t.alternateView;
}

void uploadLevel(uint32_t number, GfxImage* image, int32_t level) {
  RImageTexture t{};
  if (R_CreateStreamedLevelTexture(image, level, &t)) {
    // With 10 new mips and 9 old ones, the old chain fills the new texture from mip 1 on, and the
    // arena data supplies the level itself.
    const uint32_t newMips = levelMips(image, level);
    const uint32_t oldMips = textureMips(image->texture);
    // The new level's smaller mips are the old texture's whole chain.
    if (level > 0 && image->texture && newMips > oldMips && oldMips > 0)
      R_CopyMips(t.texture, newMips - oldMips, image, 0, oldMips);
    uint32_t bytes = 0;
    const uint8_t* data = R_StreamBlockOf(number, &bytes);
    if (data) R_UploadImageLevels(t.texture, image, level, data, bytes);
    install(image, t);
    // R_QueueLevelUpload left the image's size and mip count as they were; they change here,
    // together with the texture that has them.
    R_SetImageToLevel(image, level);
  }
  // Also reached when the texture could not be created: the arena space is given back either way.
  freeImageDataLocked(number);
}

void dropToLevel(GfxImage* image, int32_t level) {
  if (level < 1 || !image->texture) return;
  RImageTexture t{};
  // If the smaller texture cannot be created, the image keeps its present one.
  if (!R_CreateStreamedLevelTexture(image, level - 1, &t)) return;
  const uint32_t newMips = levelMips(image, level - 1);
  const uint32_t oldMips = textureMips(image->texture);
  // Going from 10 mips to 8 copies 8 of them, starting at the old texture's mip 2. The smaller
  // texture needs no arena data.
  if (oldMips > newMips) R_CopyMips(t.texture, 0, image, oldMips - newMips, newMips);
  install(image, t);
}

}  // namespace

void R_StreamSetDatabaseHooks(const RStreamDatabaseHooks* hooks) {
  Guard hold(g_s.lock);
  g_s.db = hooks ? *hooks : RStreamDatabaseHooks{};
}

void R_StreamAddFreeRange(uint8_t* start, uint8_t* end) {
  if (!start || end <= start) return;
  Guard hold(g_s.lock);
  // Measured as a difference because freeInsert rounds the start up: the bytes lost to rounding
  // don't count towards the arena.
  const uint64_t before = g_s.freeBytes;
  freeInsert(addr(start), addr(end));
  g_s.arenaBytes += g_s.freeBytes - before;
  // Both pointers start as null, so the first range always wins; of two equal ranges the earlier
  // one stays.
  if (end - start > g_s.largestEnd - g_s.largestStart) {
    g_s.largestStart = start;
    g_s.largestEnd = end;
  }
}

uint32_t R_StreamArenaGeneration() {
  Guard hold(g_s.lock);
  return g_s.generation;
}

bool R_StreamGetLargestRange(uint8_t** start, uint8_t** end) {
  Guard hold(g_s.lock);
  if (!g_s.largestStart) return false;
  *start = g_s.largestStart;
  *end = g_s.largestEnd;
  return true;
}

uint64_t R_StreamArenaBytes() {
  Guard hold(g_s.lock);
  return g_s.arenaBytes;
}

uint64_t R_StreamFreeBytes() {
  Guard hold(g_s.lock);
  return g_s.freeBytes;
}

uint8_t* R_StreamAlloc(uint32_t bytes, int32_t priority) {
  Guard hold(g_s.lock);
  // The space is in neither list until R_StreamInstallBlock or R_StreamReturnRange gets it. Moves
  // made on the way are merely queued, so it may still hold the source bytes of a block: the
  // queued copies must be performed before it is written.
  return allocLocked(bytes, priority);
}

void R_StreamSetBudgetLimit(uint64_t bytes) {
  Guard hold(g_s.lock);
  g_s.budgetLimit = bytes;
}

bool R_StreamCanFit(uint32_t bytes, int32_t priority) {
  Guard hold(g_s.lock);
  const uint64_t own = R_GetTextureMemoryBudget();
  // The smaller of the two that are set: limit 300 with own 500 gives 300, limit 700 gives 500,
  // and limit 0 gives 500.
  const uint64_t budget = g_s.budgetLimit && (own == 0 || g_s.budgetLimit < own) ? g_s.budgetLimit : own;
  // Before the device exists no budget is known and nothing limits.
  if (budget == 0) return true;
  const uint64_t total = R_GetGpuMemoryTotal();
  if (total + bytes <= budget) return true;
  uint64_t data = 0;
  // The result is not used: drops above level 0 free texture memory when the pending switch is
  // made, so the caller has to ask again later.
  evictLocked(bytes, priority, &data);
  // Uses the total read before the eviction. With budget 1000, allowance 100, total 980 and 90
  // more bytes, 1070 passes for the over-budget priority and fails for others.
  return priority == R_STREAM_PRIORITY_OVER_BUDGET && total + bytes <= budget + R_GetTextureMemoryExtraAllowance();
}

void R_StreamInstallBlock(GfxImage* image, uint8_t* address, uint32_t bytes) {
  const uint32_t number = numberOf(image);
  if (number >= R_STREAM_MAX_IMAGES || !address) return;
  Guard hold(g_s.lock);
  // Has to come before blockInsert, which overwrites blockOf and with it the way to the old block.
  if (g_s.blockOf[number]) freeImageDataLocked(number);
  image->streamedPixels = address;
  // This size is what goes back to the free list later, so it should be the size that was
  // allocated; a smaller one would leave the tail outside both lists.
  blockInsert(number, addr(address), align4(bytes));
  markDirty(number);
}

void R_StreamFreeImageData(GfxImage* image) {
  const uint32_t number = numberOf(image);
  if (number >= R_STREAM_MAX_IMAGES) return;
  Guard hold(g_s.lock);
  // Gives back the arena data alone; the texture, the size fields and any pending entries stay.
  freeImageDataLocked(number);
}

void R_SetImageToLevel(GfxImage* image, int32_t level) {
  if (!image || level < 0 || level >= R_STREAM_LEVELS) return;
  const GfxImageStreamPart& part = image->streamedLevels[level];
  // A width of 0 marks a level the image does not have; the image is then left as it was.
  if (part.width == 0) return;
  image->mipCount = uint8_t(levelMips(image, level));
  image->width = part.width;
  image->height = part.height;
  // evictLocked reads this value as the image's present size when it works out what a drop would
  // save.
  image->cardMemory[0] = levelBytes(image, level);
}

void R_StreamDropImage(GfxImage* image) {
  if (!image) return;
  R_ReleaseImageResources(image);
  const uint32_t number = numberOf(image);
  if (number >= R_STREAM_MAX_IMAGES) return;
  Guard hold(g_s.lock);
  removePendingOf(number);
  if (g_s.blockOf[number]) {
    freeImageDataLocked(number);
    setToEmpty(image);
  }
}

// The level's data must be installed first: uploadLevel finds it through the image's block when
// the entry is performed.
bool R_QueueLevelUpload(GfxImage* image, int32_t level) {
  const uint32_t number = numberOf(image);
  if (number >= R_STREAM_MAX_IMAGES || level < 0 || level >= R_STREAM_LEVELS) return false;
  Guard hold(g_s.lock);
  if (g_s.pendingCount >= R_STREAM_PENDING_MAX) {
    freeImageDataLocked(number);
    return false;
  }
  g_s.pending[g_s.pendingCount++] = PendingEntry{R_STREAM_PENDING_UPLOAD, number, uint32_t(level)};
  markDirty(number);
  return true;
}

void R_QueueLevelDrop(GfxImage* image, int32_t level) {
  const uint32_t number = numberOf(image);
  if (number >= R_STREAM_MAX_IMAGES || level < 0 || level >= R_STREAM_LEVELS) return;
  Guard hold(g_s.lock);
  // An upload of the same level that has not run is cancelled instead of followed by a drop. Its
  // data has no reader left and goes back.
  const int32_t upload = findPending(number, R_STREAM_PENDING_UPLOAD, uint32_t(level));
  if (upload >= 0) {
    g_s.pending[upload] = g_s.pending[--g_s.pendingCount];
    freeImageDataLocked(number);
    return;
  }
  // The drop is lost without notice when the list is full, which is why dropLevelLocked tests for
  // room beforehand.
  if (g_s.pendingCount >= R_STREAM_PENDING_MAX) return;
  g_s.pending[g_s.pendingCount++] = PendingEntry{R_STREAM_PENDING_DROP, number, uint32_t(level)};
  markDirty(number);
}

bool R_StreamHasPending(uint32_t imageNumber) {
  Guard hold(g_s.lock);
  for (int32_t i = 0; i < g_s.pendingCount; ++i)
    if (g_s.pending[i].image == imageNumber) return true;
  return false;
}

void R_StreamProcessPending() {
  R_LockGfxContextForThread();
  bool told = false;
  {
    Guard hold(g_s.lock);
    // Copies may land in space given back earlier: the GPU must be done.
    if (g_s.copyCount > 0 && g_s.fenceArmed && R_WaitGpuFence(&g_s.fenceArmed, &g_s.fence)) ++g_s.fenceWaits;
    // Before the uploads, because moved images already point at the destinations of these copies.
    performCopiesLocked();
    for (uint32_t w = 0; w < R_STREAM_MAX_IMAGES / 32; ++w) {
      while (g_s.dirty[w]) {
        const uint32_t bit = uint32_t(__builtin_clz(g_s.dirty[w]));
        g_s.dirty[w] &= ~(0x80000000u >> bit);
        const uint32_t number = w * 32 + bit;
        GfxImage* image = imageAt(number);
        // Every entry of the image, in the order queued.
        for (;;) {
          int32_t first = -1;
          for (int32_t i = 0; i < g_s.pendingCount && first < 0; ++i)
            if (g_s.pending[i].image == number) first = i;
          if (first < 0) break;
          // Copied out because the next line puts the last entry in its slot.
          const PendingEntry e = g_s.pending[first];
          g_s.pending[first] = g_s.pending[--g_s.pendingCount];
          // The entry is already gone from the list, so an image that can't be found does not keep
          // this loop running.
          if (!image) continue;
          if (e.kind == R_STREAM_PENDING_UPLOAD)
            uploadLevel(number, image, int32_t(e.level));
          else
            dropToLevel(image, int32_t(e.level));
        }
      }
    }
    g_s.copyCount = 0;
    g_s.workPending = false;
    told = g_s.db.uploadsDone != nullptr;
    if (g_s.freedMemory) {
      g_s.freedMemory = false;
      // Issued after the texture work above, so that once it has passed, the GPU is done with
      // those commands too. One fence covers all the space given back since the previous one.
      R_IssueGpuFence(&g_s.fence);
      g_s.fenceArmed = g_s.fence != nullptr;
    }
  }
  R_UnlockGfxContext();
  if (told) g_s.db.uploadsDone();
}

void R_StreamFlushPending() {
  {
    Guard hold(g_s.lock);
    if (g_s.pendingCount == 0 && g_s.copyCount == 0 && !g_s.workPending && !g_s.freedMemory) return;
  }
  // The render thread draws only while it holds the device lock; holding
  // it here, no frame uses a texture being switched. The render thread
  // also keeps the lock while it waits for its next frame, so a lock it
  // holds is not waited for: the switch then relies on the GPU context
  // lock alone, under which the backend binds what it draws.
  const bool took = !R_HoldsDeviceLock() && Sys_TryAcquireRenderLock();
  R_StreamProcessPending();
  // Released just when this call took it; a caller that already held the lock keeps it.
  if (took) R_ReleaseDeviceLock();
}

bool R_StreamWaitFreedMemory() {
  bool armed = false;
  ID3D11Query* fence = nullptr;
  {
    Guard hold(g_s.lock);
    // The fence is picked up under the lock but waited for without it, so other threads can use
    // the arena during the wait.
    armed = g_s.fenceArmed;
    fence = g_s.fence;
    g_s.fenceArmed = false;
  }
  if (!armed) return false;
  const bool waited = R_WaitGpuFence(&armed, &fence);
  if (waited) {
    Guard hold(g_s.lock);
    ++g_s.fenceWaits;
  }
  return true;
}

void R_StreamReserveRange(uint8_t* start, uint32_t bytes) {
  if (!start || bytes == 0) return;
  {
    Guard hold(g_s.lock);
    const uint64_t lo = addr(start), hi = lo + bytes;
    // The whole of every block that reaches into the range moves.
    uint64_t spanLo = lo, spanHi = hi;
    // With the range [1000, 1100) and a block at [980, 1010), the span becomes [980, 1100), since
    // a block can only move whole.
    for (const Block& b : g_s.blocks)
      if (b.address < hi && b.address + blockBytes(b) > lo) {
        spanLo = std::min(spanLo, b.address);
        spanHi = std::max(spanHi, b.address + blockBytes(b));
      }
    g_s.claims.push_back(Claim{spanLo, spanHi});
    std::vector<FreeRange> taken;
    // Unlike in claimSpan, the span may cut through a free range, so just the overlap is taken: of
    // [1050, 1200) free, [1050, 1100) for a span that ends at 1100.
    for (const FreeRange& r : g_s.freeList)
      if (r.start < spanHi && r.end > spanLo) taken.push_back({std::max(r.start, spanLo), std::min(r.end, spanHi)});
    for (const FreeRange& r : taken) freeTake(r.start, r.end);
    for (;;) {
      auto it = blockAt(spanLo);
      if (it == g_s.blocks.end() || it->address >= spanHi) break;
      const Block block = *it;
      // No failure branch is needed: a must-succeed allocation returns an address or ends the
      // program.
      moveBlock(block, addr(allocLocked(blockBytes(block), R_STREAM_PRIORITY_MUST_SUCCEED)));
    }
    g_s.claims.pop_back();
    // The parts of the span outside the requested range go back, [980, 1000) in the case above. An
    // empty part is ignored by freeInsert.
    freeInsert(spanLo, lo);
    freeInsert(hi, spanHi);
  }
  // Outside the arena's lock, as this takes the GPU context lock first. It performs the copies
  // that carry the moved blocks out of the range; with the wait after it, the range can then be
  // overwritten.
  R_StreamProcessPending();
  R_StreamWaitFreedMemory();
}

void R_StreamReturnRange(uint8_t* start, uint32_t bytes) {
  if (!start || bytes == 0) return;
  Guard hold(g_s.lock);
  // The range must come from the arena's present generation: after R_StreamReleaseRanges the
  // address no longer belongs to it.
  freeInsert(addr(start), addr(start) + bytes);
  g_s.freedMemory = true;
}

void R_StreamShutdown() {
  const bool took = !R_HoldsDeviceLock() && Sys_TryAcquireRenderLock();
  R_LockGfxContextForThread();
  // Waited for before the blocks go back, while the fence is still recorded; the state below
  // forgets it.
  R_StreamWaitFreedMemory();
  {
    Guard hold(g_s.lock);
    while (!g_s.blocks.empty()) freeImageDataLocked(g_s.blocks.back().image);
    g_s.pendingCount = 0;
    // Queued copies can be discarded, because the blocks they were moving no longer exist. The
    // free ranges themselves stay in the arena.
    g_s.copyCount = 0;
    std::memset(g_s.dirty, 0, sizeof(g_s.dirty));
    g_s.workPending = false;
    g_s.freedMemory = false;
    g_s.fenceArmed = false;
    g_s.fence = nullptr;
  }
  R_UnlockGfxContext();
  if (took) R_ReleaseDeviceLock();
}

void R_StreamReleaseRanges() {
  Guard hold(g_s.lock);
  // Done while the block list still exists, as it is what leads to the images holding pointers
  // into the arena.
  for (const Block& b : g_s.blocks)
    if (GfxImage* image = imageAt(b.image)) image->streamedPixels = nullptr;
  g_s.freeList.clear();
  g_s.blocks.clear();
  g_s.largestStart = g_s.largestEnd = nullptr;
  // Lets the holder of a reservation see that its range is void. The hooks and the budget limit
  // are kept across the release.
  ++g_s.generation;
  std::memset(g_s.blockOf, 0, sizeof(g_s.blockOf));
  g_s.freeBytes = 0;
  g_s.arenaBytes = 0;
  g_s.pendingCount = 0;
  g_s.copyCount = 0;
  std::memset(g_s.dirty, 0, sizeof(g_s.dirty));
  g_s.workPending = g_s.freedMemory = g_s.fenceArmed = false;
  g_s.fence = nullptr;
  g_s.fenceWaits = 0;
  g_s.claims.clear();
}

RStreamCounts R_StreamGetCounts() {
  // Read under one hold of the lock, so the counts describe the same moment.
  Guard hold(g_s.lock);
  return RStreamCounts{int32_t(g_s.freeList.size()), int32_t(g_s.blocks.size()), g_s.pendingCount, g_s.copyCount,
                       g_s.fenceArmed, g_s.freedMemory, g_s.fenceWaits};
}

const uint8_t* R_StreamBlockOf(uint32_t imageNumber, uint32_t* bytes) {
  if (bytes) *bytes = 0;
  if (imageNumber >= R_STREAM_MAX_IMAGES) return nullptr;
  Guard hold(g_s.lock);
  const uint64_t address = g_s.blockOf[imageNumber];
  if (!address) return nullptr;
  auto it = blockAt(address);
  if (bytes && it != g_s.blocks.end() && it->address == address) *bytes = uint32_t(blockBytes(*it));
  // The address holds until the block is next moved or freed. uploadLevel uses it while the
  // arena's lock is held, which rules both out.
  return ptr(address);
}

RStreamImageView R_StreamDescribeImage(const GfxImage* image) {
  RStreamImageView v{};
  if (!image) return v;
  R_LockGfxContextForThread();
  {
    Guard hold(g_s.lock);
    v.width = image->width;
    v.height = image->height;
    v.mipCount = image->mipCount;
    v.cardMemory = image->cardMemory[0];
    if (image->texture) {
      D3D11_RESOURCE_DIMENSION dim{};
      image->texture->GetType(&dim);
      // A 3D texture leaves the texture's width and mip count at 0, the same as no texture.
      if (dim == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
        D3D11_TEXTURE2D_DESC d{};
        static_cast<ID3D11Texture2D*>(image->texture)->GetDesc(&d);
        v.textureWidth = d.Width;
        v.textureMips = d.MipLevels;
      }
    }
  }
  R_UnlockGfxContext();
  return v;
}
