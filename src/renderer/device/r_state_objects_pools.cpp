// The constant-buffer classes, the depth-stencil pool and the techniques'
// per-slot state sets; the database's zone-state hooks register and release
// the sets.
#include <cstring>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/error.h"
#include "core/print.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_public.h"

// Hands out reference-counted D3D11 buffers and state objects behind small indices and holds its
// references until the table, pool or zone they belong to is released. Zone loading enters through
// the R_CreateZoneStates hooks, which map a zone index to a slot, build that slot's objects and
// write the pointers into the zone's handle arrays. Look-ups by size or key go to shared tables
// instead, which gain an entry on first use. The tables and sets live in g_pools under one
// non-recursive mutex, so public functions that take it must not be called with it held.
std::atomic<uint32_t> g_constantBufferGeneration{1};

namespace {

// A zone index is 1..32 (0: none).
constexpr int32_t ZONE_INDEX_LIMIT = 33;
// The header's count sizes what the draw code indexes and this limit bounds the loops here, so the
// two must stay equal.
static_assert(ZONE_INDEX_LIMIT == int32_t(R_ZONE_STATE_SET_COUNT));

// One class's shared table plus the lists of each technique slot. A buffer may sit in several of
// these places at once, and each place holds its own reference, so one can be released without
// regard to the others.
struct ConstantBufferClass {
  // Index 0 stands for "no buffer"; indices 1..128 hold the table.
  ID3D11Buffer* table[R_CB_TABLE_SIZE + 1];
  // Widths after rounding, parallel to table, so a search must round the asked size first.
  uint32_t sizes[R_CB_TABLE_SIZE + 1];
  // Entries 1 to count are in use, which makes count also the highest valid index.
  int32_t count;
  // Slots 1-31: the buffers a technique set holds a reference on each, and
  // their rounded sizes (kept here: the zone's own arrays go with the zone).
  std::vector<ID3D11Buffer*> slotBuffers[R_STATE_SLOT_COUNT];
  // Parallel to slotBuffers: an entry of size 0 is stored as a null buffer with width 0, so
  // positions keep matching the zone's descriptors.
  std::vector<uint32_t> slotSizes[R_STATE_SLOT_COUNT];
};

struct DepthStencilEntry {
  // State word without its bias bits in the low half, the stencil pair in the high half.
  uint64_t key;
  // The pool's own reference, null when creation failed.
  ID3D11DepthStencilState* state;
};

// The hash of the pool: index + 1 of an entry, 0 empty. Twice the pool's
// size keeps probes short.
constexpr uint32_t DS_HASH_SIZE = 2 * R_DEPTH_STENCIL_POOL_SIZE;

// The state objects of one technique slot. Object i goes with keys 2i and 2i + 1 for depth-stencil
// or 3i to 3i + 2 for blend, and with handle i, so the lists must grow and be cleared together.
struct StateSlot {
  std::vector<ID3D11DepthStencilState*> depthStencil;
  std::vector<ID3D11BlendState*> blend;
  // The keys each object was made from and the zone's handle arrays they
  // were written to: a zone loaded before the device existed got null
  // objects, made from these once it does.
  std::vector<uint32_t> depthStencilKeys;  // pairs
  std::vector<uint32_t> blendKeys;         // triples
  // Points into the zone's memory and is not owned; it is reset when the set is released, so that
  // nothing is written there afterwards.
  ID3D11DepthStencilState** depthStencilHandles;
  ID3D11BlendState** blendHandles;
};

struct Pools {
  // Loading (the database thread) registers while the main thread and the
  // render thread look up.
  std::mutex lock;
  ConstantBufferClass classes[R_CB_CLASS_COUNT];
  ID3D11Buffer* sharedLarge;
  ID3D11Buffer* sharedSmall;
  DepthStencilEntry pool[R_DEPTH_STENCIL_POOL_SIZE];
  int32_t poolCount;
  // Entries leave only when the whole table is cleared. Removing a single one would break the
  // probe chains that run across it.
  uint16_t hash[DS_HASH_SIZE];
  StateSlot slots[R_STATE_SLOT_COUNT];
  // The technique slot of each zone (0: none yet).
  uint8_t zoneSlot[ZONE_INDEX_LIMIT];
};
// Static storage starts zeroed, so the tables, counts, hash and zone map are valid and empty
// before any setup call.
Pools g_pools;
// What the draw code addresses by zone index; written under the pool lock,
// one zone's entry at a time.
GfxStateSet g_zoneStateSets[ZONE_INDEX_LIMIT];

// The entries of the zones registered under a slot follow its objects
// (only those: the entries of other zones are being read while one loads).
void refreshZoneStateSetsLocked(int32_t slot) {
  // Slot 0 in zoneSlot means that a zone has no slot. Without this test a refresh of slot 0 would
  // match each unregistered zone and overwrite its entry.
  if (slot < 1 || slot >= R_STATE_SLOT_COUNT) return;
  const StateSlot& s = g_pools.slots[slot];
  for (int32_t z = 1; z < ZONE_INDEX_LIMIT; ++z) {
    if (g_pools.zoneSlot[z] != slot) continue;
    // These are raw pointers into the vectors' storage, so the entry must be refreshed after a
    // vector is cleared or grown. Replacing an element in place needs no refresh.
    g_zoneStateSets[z] = {s.depthStencil.data(), uint32_t(s.depthStencil.size()), s.blend.data(),
                          uint32_t(s.blend.size())};
  }
}
// Advanced by every change of a class table or a zone's set.
void bumpGeneration() { g_constantBufferGeneration.fetch_add(1, std::memory_order_release); }

// Indexed by RConstantBufferClass, so the order must follow the enum. The names go to buffer
// creation and into the fatal error text.
constexpr const char* CLASS_NAMES[R_CB_CLASS_COUNT] = {"per primitive", "per object", "stable"};

bool validClass(int32_t c) { return c >= 0 && c < R_CB_CLASS_COUNT; }
bool validSlot(int32_t s) { return s >= 0 && s < R_STATE_SLOT_COUNT; }

// The width the buffer gets: sizes round up to 16 bytes; one that would
// wrap is kept as asked (the device refuses it, the slot stays empty).
uint32_t bufferWidth(uint32_t size) { return size > 0xFFFFFFF0u ? size : (size + 15u) & ~15u; }

// The API's largest constant buffer: a larger size (from a damaged file)
// gets no buffer rather than a refused or enormous allocation.
constexpr uint32_t MAX_CONSTANT_BUFFER_BYTES = 4096 * 16;

// Gives null for a width of 0 or above 65536 bytes, and also when creation leaves the pointer
// unset. 65536 itself is still asked for; the next rounded width, 65552, is not.
ID3D11Buffer* newBuffer(int32_t cbClass, uint32_t width) {
  if (width == 0 || width > MAX_CONSTANT_BUFFER_BYTES) return nullptr;
  ID3D11Buffer* b = nullptr;
  R_CreateDynamicConstantBuffer(width, CLASS_NAMES[cbClass], &b);
  return b;
}

// Takes the pointer by reference and nulls it, so a table entry released twice gives up its
// reference once.
void releaseBuffer(ID3D11Buffer*& b) {
  if (b) R_ReleaseGpuBuffer(b);
  b = nullptr;
}

// A buffer of that width in any of the class's slots (the table included);
// null when none. The caller holds the lock.
ID3D11Buffer* findInClass(const ConstantBufferClass& c, uint32_t width, int32_t* tableIndex) {
  *tableIndex = 0;
  // A size the device refused keeps its table entry too, so that asking
  // again does not use up the table.
  for (int32_t i = 1; i <= c.count; ++i)
    if (c.sizes[i] == width) {
      *tableIndex = i;
      // May be null with a nonzero index: the size is known but has no buffer. Callers must
      // therefore test tableIndex, not the pointer, to learn whether the table has the size.
      return c.table[i];
    }
  // Slot lists are searched so that zones share buffers of one width. Null entries are passed
  // over, so a size that failed in one slot is tried again for the next.
  for (int32_t s = 1; s < R_STATE_SLOT_COUNT; ++s)
    for (size_t i = 0; i < c.slotBuffers[s].size(); ++i)
      if (c.slotBuffers[s][i] && c.slotSizes[s][i] == width) return c.slotBuffers[s][i];
  return nullptr;
}

// Folds the high half into the low bits before masking, because the stencil pair sits above bit 31
// and would otherwise not affect the bucket.
uint32_t hashKey(uint64_t key) {
  key ^= key >> 29;
  key *= 0xBF58476D1CE4E5B9ull;
  key ^= key >> 32;
  return uint32_t(key) & (DS_HASH_SIZE - 1);
}
// Masking with DS_HASH_SIZE - 1, here and in the probe loop, wraps correctly only for a power of
// two.
static_assert((DS_HASH_SIZE & (DS_HASH_SIZE - 1)) == 0);

uint64_t depthStencilKey(uint32_t stateWord, uint8_t front, uint8_t back) {
  // The bias level belongs to the rasterizer, so words that differ only there share one object.
  // Word 0x31 with front 2 and back 3 gives the key 0x0000030200000001.
  return uint64_t(stateWord & ~R_DEPTH_BIAS_BITS) | uint64_t(uint32_t(front) | uint32_t(back) << 8) << 32;
}

// The caller holds the lock.
uint8_t depthStencilIndexLocked(uint64_t key) {
  Pools& p = g_pools;
  uint32_t h = hashKey(key);
  // Linear probing ends at a match or an empty bucket. The table has 512 buckets for at most 256
  // entries, so an empty one is there to stop the loop.
  for (;; h = (h + 1) & (DS_HASH_SIZE - 1)) {
    const uint16_t at = p.hash[h];
    if (at == 0) break;
    // Stored values are index + 1, and the largest index, 255, still fits the returned byte.
    if (p.pool[at - 1].key == key) return uint8_t(at - 1);
  }
  if (p.poolCount >= R_DEPTH_STENCIL_POOL_SIZE) Com_Error(ERR_FATAL, "Too many depth stencil states\n");
  const int32_t index = p.poolCount++;
  // The entry is stored even when creation returns null, so later look-ups of the key get the same
  // index and the same null without asking the device again.
  p.pool[index] = {key, R_CreateDepthStencilState(uint32_t(key), uint32_t(key >> 32))};
  p.hash[h] = uint16_t(index + 1);
  return uint8_t(index);
}

template <typename T>
void writeHandle(T** array, uint32_t i, T* object) {
  // Handle arrays of loaded records may lie at 4-aligned places.
  std::memcpy(reinterpret_cast<unsigned char*>(array) + size_t(i) * sizeof(T*), &object, sizeof(T*));
}

// Reads word i by byte offset and copy, so the descriptor array needs no particular alignment.
uint32_t readWord(const void* words, uint32_t i) {
  uint32_t w;
  std::memcpy(&w, static_cast<const unsigned char*>(words) + size_t(i) * 4, 4);
  return w;
}

// The caller holds the lock. Slot 0 is accepted too, but its lists stay empty because both
// register functions refuse it.
void releaseStateSetsLocked(int32_t slot) {
  StateSlot& s = g_pools.slots[slot];
  for (ID3D11DepthStencilState*& d : s.depthStencil)
    if (d) d->Release();
  for (ID3D11BlendState*& b : s.blend)
    if (b) b->Release();
  s.depthStencil.clear();
  s.blend.clear();
  s.depthStencilKeys.clear();
  s.blendKeys.clear();
  s.depthStencilHandles = nullptr;
  s.blendHandles = nullptr;
  // Runs after the lists are cleared, so a zone still mapped to the slot shows zero counts rather
  // than pointers to released objects.
  refreshZoneStateSetsLocked(slot);
}

void releaseConstantBufferSetLocked(int32_t slot) {
  // Advanced while the lock is held and before the buffers go: a reader that sees the new number
  // and looks up again waits on the lock and gets the finished state.
  bumpGeneration();
  for (ConstantBufferClass& c : g_pools.classes) {
    for (ID3D11Buffer*& b : c.slotBuffers[slot]) releaseBuffer(b);
    c.slotBuffers[slot].clear();
    c.slotSizes[slot].clear();
  }
}

// The slot of a zone, taken on its first registration; 0 when every
// technique slot is taken (its sets are then not made).
int32_t slotForZone(uint16_t zone) {
  Pools& p = g_pools;
  if (zone == 0 || zone >= ZONE_INDEX_LIMIT) return 0;
  // The depth-stencil, blend and buffer hooks of one zone thus land in the same slot, whichever
  // comes first.
  if (p.zoneSlot[zone]) return p.zoneSlot[zone];
  bool used[R_STATE_SLOT_COUNT]{};
  // zoneSlot[0] is 0, so slot 0 is marked used as well. There are 32 zone indices for 31 slots, so
  // the last zone of a full set gets none. A freed slot is reused lowest first: with slots 1 and 3
  // taken, the next zone gets 2.
  for (uint8_t s : p.zoneSlot) used[s] = true;
  for (int32_t s = 1; s < R_STATE_SLOT_COUNT; ++s)
    if (!used[s]) {
      p.zoneSlot[zone] = uint8_t(s);
      return s;
    }
  return 0;
}

}  // namespace

const char* R_ConstantBufferClassName(int32_t cbClass) { return validClass(cbClass) ? CLASS_NAMES[cbClass] : ""; }

// ===========================================================================
// Constant buffers
// ===========================================================================

namespace {
// Every class's buffers and sizes and both shared buffers go; the lock is held.
void releaseConstantBuffersLocked(Pools& p) {
  // Only the class tables and shared buffers are released here. Buffers that technique slots also
  // hold survive through the slots' own references.
  bumpGeneration();
  for (ConstantBufferClass& c : p.classes) {
    for (ID3D11Buffer*& b : c.table) releaseBuffer(b);
    std::memset(c.sizes, 0, sizeof(c.sizes));
    // Indices handed out earlier are void from here on; the next size asked for gets index 1
    // again.
    c.count = 0;
  }
  releaseBuffer(p.sharedLarge);
  releaseBuffer(p.sharedSmall);
}
}  // namespace

void R_InitConstantBufferPools() {
  Pools& p = g_pools;
  std::lock_guard<std::mutex> hold(p.lock);
  // Releasing first lets this run again, for instance with a new device, without leaking the
  // earlier buffers.
  releaseConstantBuffersLocked(p);
  R_CreateDynamicConstantBuffer(R_SHARED_CB_LARGE_BYTES, "shared constants", &p.sharedLarge);
  R_CreateDynamicConstantBuffer(R_SHARED_CB_SMALL_BYTES, "shared constants small", &p.sharedSmall);
}

void R_ReleaseConstantBufferPoolsNow() {
  Pools& p = g_pools;
  std::lock_guard<std::mutex> hold(p.lock);
  releaseConstantBuffersLocked(p);
}

// Index 0 doubles as "no buffer" for a zero size or an unknown class. Sizes 20 and 32 both round
// to 32 and so share one index.
uint8_t R_GetConstantBufferIndex(int32_t cbClass, uint32_t size) {
  if (size == 0 || !validClass(cbClass)) return 0;
  Pools& p = g_pools;
  std::lock_guard<std::mutex> hold(p.lock);
  ConstantBufferClass& c = p.classes[cbClass];
  const uint32_t width = bufferWidth(size);
  int32_t tableIndex = 0;
  ID3D11Buffer* found = findInClass(c, width, &tableIndex);
  // Covers a size whose table buffer is null as well, which keeps one index per width.
  if (tableIndex) return uint8_t(tableIndex);
  if (c.count >= R_CB_TABLE_SIZE)
    Com_Error(ERR_FATAL, "Out of %s constant buffer size configurations", CLASS_NAMES[cbClass]);
  // Incremented before use, since entry 0 is reserved. With the limit tested above, the index
  // reaches at most 128.
  const int32_t index = ++c.count;
  if (found) {
    // The table releases its entry independently of the slot where the buffer was found, so it
    // needs a reference of its own.
    found->AddRef();
    c.table[index] = found;
  } else {
    c.table[index] = newBuffer(cbClass, width);
  }
  c.sizes[index] = width;
  return uint8_t(index);
}

ID3D11Buffer* R_GetConstantBuffer(uint32_t size) {
  // Both calls lock for themselves, so the lock must not be held around them.
  const uint8_t index = R_GetConstantBufferIndex(R_CB_PER_PRIMITIVE, size);
  return R_GetConstantBufferAt(R_CB_PER_PRIMITIVE, index);
}

ID3D11Buffer* R_GetConstantBufferAt(int32_t cbClass, uint8_t index) {
  if (!validClass(cbClass)) return nullptr;
  std::lock_guard<std::mutex> hold(g_pools.lock);
  const ConstantBufferClass& c = g_pools.classes[cbClass];
  return index >= 1 && index <= c.count ? c.table[index] : nullptr;
}

int32_t R_GetConstantBufferCount(int32_t cbClass) {
  if (!validClass(cbClass)) return 0;
  std::lock_guard<std::mutex> hold(g_pools.lock);
  return g_pools.classes[cbClass].count;
}

ID3D11Buffer* R_GetGroupConstantBuffer(int32_t cbClass, uint16_t group, uint8_t index) {
  if (!validClass(cbClass)) return nullptr;
  // Handled before locking because R_GetConstantBufferAt takes the same mutex.
  if (group == 0) return R_GetConstantBufferAt(cbClass, index);
  std::lock_guard<std::mutex> hold(g_pools.lock);
  if (group >= ZONE_INDEX_LIMIT) return nullptr;
  const int32_t slot = g_pools.zoneSlot[group];
  const std::vector<ID3D11Buffer*>& buffers = g_pools.classes[cbClass].slotBuffers[slot];
  // Set indices count from 0, unlike table indices. A zone without a slot has slot 0, whose list
  // can be read but must not count as a match, hence the test of slot.
  return slot && index < buffers.size() ? buffers[index] : nullptr;
}


ID3D11Buffer* R_GetSharedConstantBuffer(bool large) { return large ? g_pools.sharedLarge : g_pools.sharedSmall; }

void R_RegisterConstantBufferSet(int32_t cbClass, int32_t slot, ID3D11Buffer** array, const uint32_t* sizes,
                                 uint32_t count) {
  if (!validClass(cbClass) || slot < 1 || slot >= R_STATE_SLOT_COUNT) return;
  Pools& p = g_pools;
  std::lock_guard<std::mutex> hold(p.lock);
  bumpGeneration();
  ConstantBufferClass& c = p.classes[cbClass];
  // A slot registered again lets its earlier buffers go first.
  for (ID3D11Buffer*& b : c.slotBuffers[slot]) releaseBuffer(b);
  c.slotBuffers[slot].clear();
  c.slotSizes[slot].clear();
  // Tested only after the old buffers are gone, so a call with null arrays empties the slot.
  if (!array || !sizes) return;
  c.slotBuffers[slot].reserve(count);
  c.slotSizes[slot].reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = readWord(sizes, i);
    ID3D11Buffer* b = nullptr;
    uint32_t width = 0;
    if (size) {
      width = bufferWidth(size);
      int32_t tableIndex = 0;
      // Earlier entries of this same call are found too. Sizes 64 and 60 both round to 64, so the
      // second takes another reference on the first one's buffer.
      b = findInClass(c, width, &tableIndex);
      if (b)
        b->AddRef();
      else
        b = newBuffer(cbClass, width);
    }
    // Pushed even when null, because passes address the set by descriptor position.
    c.slotBuffers[slot].push_back(b);
    c.slotSizes[slot].push_back(width);
    writeHandle(array, i, b);
  }
}

void R_ReleaseConstantBufferSet(int32_t slot) {
  if (slot < 1 || slot >= R_STATE_SLOT_COUNT) return;
  std::lock_guard<std::mutex> hold(g_pools.lock);
  releaseConstantBufferSetLocked(slot);
}

// ===========================================================================
// Depth-stencil pool
// ===========================================================================

uint8_t R_GetDepthStencilStateIndex(uint32_t stateWord, uint8_t frontStencil, uint8_t backStencil) {
  const uint64_t key = depthStencilKey(stateWord, frontStencil, backStencil);
  std::lock_guard<std::mutex> hold(g_pools.lock);
  return depthStencilIndexLocked(key);
}

ID3D11DepthStencilState* R_GetDepthStencilState(uint32_t stateWord, uint8_t frontStencil, uint8_t backStencil) {
  const uint64_t key = depthStencilKey(stateWord, frontStencil, backStencil);
  std::lock_guard<std::mutex> hold(g_pools.lock);
  // Index and entry are read under a single hold of the lock, so the pool cannot be released in
  // between.
  return g_pools.pool[depthStencilIndexLocked(key)].state;
}

ID3D11DepthStencilState* R_GetDepthStencilStateAt(uint8_t index) {
  std::lock_guard<std::mutex> hold(g_pools.lock);
  return index < g_pools.poolCount ? g_pools.pool[index].state : nullptr;
}

int32_t R_GetDepthStencilPoolCount() {
  std::lock_guard<std::mutex> hold(g_pools.lock);
  return g_pools.poolCount;
}

void R_ReleaseDepthStencilPool() {
  Pools& p = g_pools;
  std::lock_guard<std::mutex> hold(p.lock);
  for (int32_t i = 0; i < p.poolCount; ++i)
    if (p.pool[i].state) p.pool[i].state->Release();
  // Entries, hash and count must be reset together: a hash value left behind would lead to a
  // cleared entry. Indices handed out earlier are void afterwards.
  std::memset(p.pool, 0, sizeof(p.pool));
  std::memset(p.hash, 0, sizeof(p.hash));
  p.poolCount = 0;
  releaseStateSetsLocked(0);
}

// ===========================================================================
// Blend states
// ===========================================================================

namespace {

// D3D11_BLEND values begin at 1, so 0 names no factor; it fills index 15 of both tables.
constexpr D3D11_BLEND NO_FACTOR = D3D11_BLEND(0);
constexpr D3D11_BLEND COLOR_FACTORS[16] = {
    D3D11_BLEND_ZERO,           D3D11_BLEND_ZERO,          D3D11_BLEND_ONE,          D3D11_BLEND_SRC_COLOR,
    D3D11_BLEND_INV_SRC_COLOR,  D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA,
    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_DEST_COLOR,    D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_SRC1_COLOR,
    D3D11_BLEND_INV_SRC1_COLOR, D3D11_BLEND_SRC1_ALPHA,    D3D11_BLEND_INV_SRC1_ALPHA, NO_FACTOR};
// D3D11 does not accept colour factors in the alpha fields, so each colour entry is replaced by
// its alpha counterpart: index 3 is SRC_COLOR above and SRC_ALPHA here.
constexpr D3D11_BLEND ALPHA_FACTORS[16] = {
    D3D11_BLEND_ZERO,           D3D11_BLEND_ZERO,          D3D11_BLEND_ONE,           D3D11_BLEND_SRC_ALPHA,
    D3D11_BLEND_INV_SRC_ALPHA,  D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA,
    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_DEST_ALPHA,    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC1_ALPHA,
    D3D11_BLEND_INV_SRC1_ALPHA, D3D11_BLEND_SRC1_ALPHA,    D3D11_BLEND_INV_SRC1_ALPHA, NO_FACTOR};
// Entry 0 keeps the description valid when blending is off; 6 and 7 fall back to addition.
constexpr D3D11_BLEND_OP OPERATIONS[8] = {D3D11_BLEND_OP_ADD,    D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT,
                                          D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX,
                                          D3D11_BLEND_OP_ADD,    D3D11_BLEND_OP_ADD};

// Only the colour operation decides. A key with just an alpha operation leaves blending disabled.
bool blends(uint32_t key) { return (key & 0x700u) != 0; }

// Key 0x0F000165 has source 5, destination 6 and operation 1: SRC_ALPHA, INV_SRC_ALPHA and ADD.
// Its alpha operation is 0, so alpha uses the same indices through the alpha table, and all four
// channels are written.
D3D11_RENDER_TARGET_BLEND_DESC targetFromKey(uint32_t k) {
  D3D11_RENDER_TARGET_BLEND_DESC t{};
  t.BlendEnable = blends(k);
  t.SrcBlend = COLOR_FACTORS[k & 15];
  t.DestBlend = COLOR_FACTORS[(k >> 4) & 15];
  t.BlendOp = OPERATIONS[(k >> 8) & 7];
  if (k & 0x700000u) {
    t.SrcBlendAlpha = ALPHA_FACTORS[(k >> 12) & 15];
    t.DestBlendAlpha = ALPHA_FACTORS[(k >> 16) & 15];
    t.BlendOpAlpha = OPERATIONS[(k >> 20) & 7];
  } else {
    t.SrcBlendAlpha = ALPHA_FACTORS[k & 15];
    t.DestBlendAlpha = ALPHA_FACTORS[(k >> 4) & 15];
    t.BlendOpAlpha = t.BlendOp;
  }
  t.RenderTargetWriteMask = uint8_t((k >> 24) & 15);
  return t;
}

// Source times one plus destination times zero gives the source unchanged, so enabling it draws
// the same as no blending. A mask of 0 stops writes to the target.
D3D11_RENDER_TARGET_BLEND_DESC passThrough(bool enable, uint8_t mask) {
  return {enable, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
          D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, mask};
}

}  // namespace

void R_BuildBlendDesc(const uint32_t* keys, int32_t count, D3D11_BLEND_DESC* out) {
  *out = D3D11_BLEND_DESC{};
  // Without keys no target is written at all.
  if (!keys || count <= 0) {
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : out->RenderTarget) t = passThrough(false, 0);
    return;
  }
  // D3D11 has eight render targets; further keys are ignored.
  count = count > 8 ? 8 : count;
  bool independent = false, anyBlends = false;
  for (int32_t i = 0; i < count; ++i) {
    // One differing key is enough to need a description per target. With equal keys, target 0
    // alone is built from the key, and the API applies it to all targets.
    if (keys[i] != keys[0]) independent = true;
    if (blends(keys[i])) anyBlends = true;
  }
  independent = independent && count >= 2;
  out->AlphaToCoverageEnable = 0;
  out->IndependentBlendEnable = independent;
  out->RenderTarget[0] = targetFromKey(keys[0]);
  // With independent blending the first target must blend when any does;
  // a first key without blending blends as a pass-through.
  if (independent && anyBlends && !blends(keys[0]))
    out->RenderTarget[0] = passThrough(true, uint8_t((keys[0] >> 24) & 15));
  int32_t set = 1;
  if (independent)
    for (; set < count; ++set) out->RenderTarget[set] = targetFromKey(keys[set]);
  // Targets without a key get a write mask of 0. With three differing keys these are targets 3 to
  // 7; without independent blending the API ignores all but target 0.
  if (count <= 7)
    for (int32_t i = set; i < 8; ++i) out->RenderTarget[i] = passThrough(false, 0);
}

ID3D11BlendState* R_CreateBlendState(const uint32_t* keys, int32_t count) {
  ID3D11Device* device = R_GetCreatedDevice();
  if (!device) return nullptr;
  D3D11_BLEND_DESC desc;
  R_BuildBlendDesc(keys, count, &desc);
  ID3D11BlendState* state = nullptr;
  // For a description it already knows, D3D11 returns the existing object with one more reference,
  // so each successful call must be matched by one Release.
  if (FAILED(device->CreateBlendState(&desc, &state))) return nullptr;
  return state;
}

// ===========================================================================
// Per-slot sets
// ===========================================================================

void R_RegisterDepthStencilSet(int32_t slot, ID3D11DepthStencilState** array, const uint32_t* keyPairs,
                               uint32_t count) {
  if (slot < 1 || slot >= R_STATE_SLOT_COUNT) return;
  std::lock_guard<std::mutex> hold(g_pools.lock);
  StateSlot& s = g_pools.slots[slot];
  for (ID3D11DepthStencilState*& d : s.depthStencil)
    if (d) d->Release();
  s.depthStencil.clear();
  s.depthStencilKeys.clear();
  s.depthStencilHandles = nullptr;
  // Empties the zones' entries before the list grows again, as growth may move its storage. They
  // show zero objects until the refresh at the end publishes the new set.
  refreshZoneStateSetsLocked(slot);
  if (!array || !keyPairs) return;
  s.depthStencil.reserve(count);
  s.depthStencilKeys.reserve(size_t{count} * 2);
  s.depthStencilHandles = array;
  for (uint32_t i = 0; i < count; ++i) {
    // The cleaned word is also the one kept in the keys, so an object made later from them matches
    // one made now.
    const uint32_t word = readWord(keyPairs, 2 * i) & ~R_DEPTH_BIAS_BITS, stencil = readWord(keyPairs, 2 * i + 1);
    ID3D11DepthStencilState* d = R_CreateDepthStencilState(word, stencil);
    s.depthStencil.push_back(d);
    s.depthStencilKeys.insert(s.depthStencilKeys.end(), {word, stencil});
    writeHandle(array, i, d);
  }
  refreshZoneStateSetsLocked(slot);
}

void R_RegisterBlendStateSet(int32_t slot, ID3D11BlendState** array, const uint32_t* keyTriples, uint32_t count) {
  if (slot < 1 || slot >= R_STATE_SLOT_COUNT) return;
  std::lock_guard<std::mutex> hold(g_pools.lock);
  StateSlot& s = g_pools.slots[slot];
  for (ID3D11BlendState*& b : s.blend)
    if (b) b->Release();
  s.blend.clear();
  s.blendKeys.clear();
  s.blendHandles = nullptr;
  refreshZoneStateSetsLocked(slot);
  // A null array leaves the slot released and empty, as in the depth-stencil set.
  if (!array || !keyTriples) return;
  s.blend.reserve(count);
  s.blendKeys.reserve(size_t{count} * 3);
  s.blendHandles = array;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t keys[3] = {readWord(keyTriples, 3 * i), readWord(keyTriples, 3 * i + 1),
                              readWord(keyTriples, 3 * i + 2)};
    // Each object covers three targets. A null result is still stored with its keys, which keeps
    // later indices in place and lets the object be made afterwards.
    ID3D11BlendState* b = R_CreateBlendState(keys, 3);
    s.blend.push_back(b);
    s.blendKeys.insert(s.blendKeys.end(), keys, keys + 3);
    writeHandle(array, i, b);
  }
  refreshZoneStateSetsLocked(slot);
}

uint32_t R_CreateMissingZoneStateObjects() {
  if (!R_GetCreatedDevice()) return 0;
  std::lock_guard<std::mutex> hold(g_pools.lock);
  uint32_t made = 0;
  for (int32_t slot = 1; slot < R_STATE_SLOT_COUNT; ++slot) {
    StateSlot& s = g_pools.slots[slot];
    for (size_t i = 0; i < s.depthStencil.size() && 2 * i + 1 < s.depthStencilKeys.size(); ++i) {
      // Existing objects are skipped, so the function can run repeatedly and retries only what is
      // still null.
      if (s.depthStencil[i]) continue;
      // Written in place, so the vector's storage does not move and the zones' entries see the new
      // object without a refresh.
      s.depthStencil[i] = R_CreateDepthStencilState(s.depthStencilKeys[2 * i], s.depthStencilKeys[2 * i + 1]);
      if (!s.depthStencil[i]) continue;
      // The zone's records received null at registration, so the new pointer has to be written
      // there as well.
      if (s.depthStencilHandles) writeHandle(s.depthStencilHandles, uint32_t(i), s.depthStencil[i]);
      ++made;
    }
    for (size_t i = 0; i < s.blend.size() && 3 * i + 2 < s.blendKeys.size(); ++i) {
      if (s.blend[i]) continue;
      s.blend[i] = R_CreateBlendState(&s.blendKeys[3 * i], 3);
      if (!s.blend[i]) continue;
      if (s.blendHandles) writeHandle(s.blendHandles, uint32_t(i), s.blend[i]);
      ++made;
    }
  }
  return made;
}

void R_ReleaseStateSets(int32_t slot) {
  // Accepts slot 0, unlike the register functions. Constant buffers stay; R_ReleaseTechniqueSlot
  // drops both.
  if (!validSlot(slot)) return;
  std::lock_guard<std::mutex> hold(g_pools.lock);
  releaseStateSetsLocked(slot);
}

void R_ReleaseTechniqueSlot(int32_t slot) {
  if (slot < 1 || slot >= R_STATE_SLOT_COUNT) return;
  // One hold of the lock spans both releases, so no look-up sees the slot with only one of them
  // done.
  std::lock_guard<std::mutex> hold(g_pools.lock);
  releaseStateSetsLocked(slot);
  releaseConstantBufferSetLocked(slot);
}

RStateSlotCounts R_GetStateSlotCounts(int32_t slot) {
  RStateSlotCounts counts{};
  if (!validSlot(slot)) return counts;
  std::lock_guard<std::mutex> hold(g_pools.lock);
  const StateSlot& s = g_pools.slots[slot];
  // Slot 0 reports the shared pool and class tables, the other slots their lists. List sizes
  // include null entries, so a count can exceed the number of live objects.
  counts.depthStencil = uint32_t(slot == 0 ? g_pools.poolCount : int32_t(s.depthStencil.size()));
  counts.blend = uint32_t(s.blend.size());
  for (int32_t c = 0; c < R_CB_CLASS_COUNT; ++c)
    counts.constantBuffers[c] =
        uint32_t(slot == 0 ? g_pools.classes[c].count : int32_t(g_pools.classes[c].slotBuffers[slot].size()));
  return counts;
}

const GfxStateSet* R_GetZoneStateSets() { return g_zoneStateSets; }

int32_t R_GetZoneStateSlot(uint16_t zoneIndex) {
  std::lock_guard<std::mutex> hold(g_pools.lock);
  return zoneIndex < ZONE_INDEX_LIMIT ? g_pools.zoneSlot[zoneIndex] : 0;
}

// ===========================================================================
// The database's zone-state hooks: descriptors of 8 bytes are depth-stencil
// key pairs, of 12 bytes blend key triples, and the three 4-byte kinds the
// constant-buffer sizes of the classes in order.
// ===========================================================================

namespace {

int32_t zoneSlotLocked(uint16_t zoneIndex, const char* what) {
  // Takes the lock itself, unlike the other helpers whose names end in Locked, so the caller must
  // not hold it. It is released on return, before the register function locks again.
  std::lock_guard<std::mutex> hold(g_pools.lock);
  const int32_t slot = slotForZone(zoneIndex);
  if (!slot) Com_PrintWarning(8, "No technique state slot left for zone %u: its %s are not made\n", zoneIndex, what);
  return slot;
}

// Overwrites whatever the loaded records held, so a zone without a slot ends up with null handles.
void clearHandles(void** handles, uint32_t count) {
  if (!handles) return;
  for (uint32_t i = 0; i < count; ++i) writeHandle(handles, i, static_cast<void*>(nullptr));
}

}  // namespace

void R_CreateZoneStates8(uint16_t zoneIndex, void** handles, const void* descriptors, uint32_t count) {
  const int32_t slot = zoneSlotLocked(zoneIndex, "depth-stencil states");
  if (!slot) return clearHandles(handles, count);
  R_RegisterDepthStencilSet(slot, reinterpret_cast<ID3D11DepthStencilState**>(handles),
                            static_cast<const uint32_t*>(descriptors), count);
}

void R_CreateZoneStates12(uint16_t zoneIndex, void** handles, const void* descriptors, uint32_t count) {
  const int32_t slot = zoneSlotLocked(zoneIndex, "blend states");
  if (!slot) return clearHandles(handles, count);
  R_RegisterBlendStateSet(slot, reinterpret_cast<ID3D11BlendState**>(handles),
                          static_cast<const uint32_t*>(descriptors), count);
}

void R_CreateZoneStatesKind(uint16_t zoneIndex, void** handles, const void* descriptors, uint32_t count,
                            int32_t kind) {
  // Tested before a slot is asked for, so an unknown kind does not use one up.
  if (!validClass(kind)) return clearHandles(handles, count);
  const int32_t slot = zoneSlotLocked(zoneIndex, "constant buffers");
  if (!slot) return clearHandles(handles, count);
  // The kind is the class index itself. Registering replaces only this class's list, so a zone's
  // three kinds can arrive in any order.
  R_RegisterConstantBufferSet(kind, slot, reinterpret_cast<ID3D11Buffer**>(handles),
                              static_cast<const uint32_t*>(descriptors), count);
}

void R_ReleaseZoneRenderStates(uint16_t zoneIndex) {
  int32_t slot = 0;
  {
    std::lock_guard<std::mutex> hold(g_pools.lock);
    if (zoneIndex < ZONE_INDEX_LIMIT) {
      slot = g_pools.zoneSlot[zoneIndex];
      g_pools.zoneSlot[zoneIndex] = 0;
      // With the mapping and the entry both cleared, the refresh inside the slot's release finds
      // no zone to update.
      g_zoneStateSets[zoneIndex] = GfxStateSet{};
    }
  }
  // Called after the inner scope has given up the lock, because R_ReleaseTechniqueSlot takes it
  // again. A zone that never registered anything has slot 0 and needs no release.
  if (slot) R_ReleaseTechniqueSlot(slot);
}
