// Entity cell links and the scene-entity buffers (r_entity_cells.h).
#include "renderer/front/r_entity_cells.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory/mem_alloc.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_world.h"

namespace {

// A bounds slot: the box of a box link, or the radius of a sphere link.
struct BoundsSlot {
  // Null for a sphere link and in a zeroed slot, so a non-null pointer marks a box link. The slot
  // borrows the box and never frees it.
  const float* box;
  float radius;
};

// The rows an entity's link set bits in, so that a relink clears those
// alone; a link that reached more cells than this clears every row.
constexpr int32_t LINK_CELL_MEMORY = 6;
struct LinkCells {
  // Row numbers, already offset by cellCount for box links. A cell reached by several pieces of
  // one box is listed once per piece, so entries can repeat.
  uint16_t rows[LINK_CELL_MEMORY];
  uint8_t count;
  // Set when a seventh visit finds the list full. Repeats count too, so a link can overflow with
  // fewer than seven distinct cells.
  uint8_t overflow;
};

// Every pointer from culledBits to linkCells points into block, so only block and rows are ever
// freed. The rows are allocated apart because their size depends on the world, while block depends
// on the parameters alone.
struct SceneBuffers {
  RSceneBufferParms parms{R_SCENE_MAX_ENTITIES, R_SCENE_MAX_LOCAL_CLIENTS, R_SCENE_DEFAULT_NO_ENTITY};
  unsigned char* block = nullptr;
  uint32_t* culledBits = nullptr;
  uint8_t* visBytes[R_SCENE_VIS_VIEWS] = {};
  uint16_t* modelMap = nullptr;
  uint16_t* dobjMap = nullptr;
  uint32_t* linkedBits[R_SCENE_MAX_LOCAL_CLIENTS] = {};
  BoundsSlot* slots[R_SCENE_MAX_LOCAL_CLIENTS] = {};
  LinkCells* linkCells[R_SCENE_MAX_LOCAL_CLIENTS] = {};
  // The rows of the world they were made for.
  uint32_t* rows = nullptr;
  uint32_t rowCount = 0;
  const GfxWorldFront* rowsWorld = nullptr;
};
SceneBuffers g_sb;

// Words one client takes in a row. The entity count is kept a multiple of 32, so the division is
// exact: 4096 entities give 128 words, and two clients fill a row of 256.
uint32_t entityWords() { return uint32_t(g_sb.parms.entityCount) / 32; }

bool validEntity(int32_t localClientNum, int32_t entityNum) {
  return g_sb.block && localClientNum >= 0 && localClientNum < g_sb.parms.localClientCount && entityNum >= 0 &&
         entityNum < g_sb.parms.entityCount;
}

// The rows follow the current world; a new world starts with none set.
uint32_t* rows() {
  const GfxWorldFront* w = R_GetWorld();
  const uint32_t wanted = w ? 2 * w->cellCount : 0;
  if (w == g_sb.rowsWorld && wanted == g_sb.rowCount) return g_sb.rows;
  if (g_sb.rows) Mem_Free(g_sb.rows);
  g_sb.rows = wanted ? static_cast<uint32_t*>(Mem_AllocZeroed(size_t(wanted) * R_ENTITY_CELL_ROW_WORDS * 4)) : nullptr;
  g_sb.rowCount = wanted;
  g_sb.rowsWorld = w;
  // Links made in another world are gone with its rows.
  if (g_sb.block)
    for (int32_t k = 0; k < g_sb.parms.localClientCount; ++k) std::memset(g_sb.linkedBits[k], 0, entityWords() * 4);
  return g_sb.rows;
}

// Bit 33 lands in word 1 under mask 0x40000000. All link bits use this order; code that scans a
// row by words must count from the top bit down.
inline void setBit(uint32_t* words, uint32_t bit) { words[bit >> 5] |= 0x80000000u >> (bit & 31); }
inline void clearBit(uint32_t* words, uint32_t bit) { words[bit >> 5] &= ~(0x80000000u >> (bit & 31)); }
inline bool testBit(const uint32_t* words, uint32_t bit) { return (words[bit >> 5] & (0x80000000u >> (bit & 31))) != 0; }

// The box descent: every cell a piece of the box reaches. Straddling
// axis-aligned planes cut the box, so that a piece reaches only the side
// it overlaps; other planes send the whole box both ways (front first).
// visit returns false to stop the walk; the walk then answers false.
template <typename Visit>
bool descend(const GfxWorldFront* w, const uint16_t* nodes, uint32_t at, float c[3], float h[3], Visit& visit) {
  // Node values split three ways: 0 is solid, 1 to cellCount is cell value - 1, and anything from
  // cellCount + 1 up is a plane. With 10 cells, value 3 is cell 2 and value 14 is plane 3.
  const uint32_t boundary = w->cellCount + 1;
  for (;;) {
    if (at >= w->nodeCount) return true;
    const uint32_t value = nodes[at];
    if (value < boundary) {
      if (value == 0) return true;  // solid: no cell
      return visit(value - 1);
    }
    const uint32_t planeIndex = value - boundary;
    // A plane node takes two words, so the second must lie inside the stream before it is read
    // below. A bad index ends this branch without stopping the whole walk.
    if (planeIndex >= w->planeCount || at + 1 >= w->nodeCount) return true;
    const GfxMapPlane& p = w->planes[planeIndex];
    const float d = p.normal[0] * c[0] + p.normal[1] * c[1] + p.normal[2] * c[2] - p.dist;
    // The box's reach along the plane normal, cut by 0.001 so that a box merely touching the plane
    // counts as on one side. For a plane at x = 64 and a box at x = 74 with half size 10, d is 10
    // and r is 9.999, so only the front is walked.
    const float r =
        std::fabs(p.normal[0]) * h[0] + std::fabs(p.normal[1]) * h[1] + std::fabs(p.normal[2]) * h[2] - 0.001f;
    // The front child follows the node's two words directly; the back child is found by an offset
    // counted from the node itself.
    const uint32_t front = at + 2;
    const uint32_t back = at + nodes[at + 1];
    if (d > r) {
      at = front;
      continue;
    }
    if (-r > d) {
      at = back;
      continue;
    }
    if (p.type >= 3) {
      // The front walk gets copies, since it may cut them and the back walk still needs the whole
      // box.
      float fc[3] = {c[0], c[1], c[2]}, fh[3] = {h[0], h[1], h[2]};
      if (!descend(w, nodes, front, fc, fh, visit)) return false;
      at = back;
      continue;
    }
    const int a = p.type;
    const float hi = c[a] + h[a];
    const float lo = c[a] - h[a];
    // Cut example: plane at 64, centre 60, half size 10, so lo is 50 and hi is 70. The front piece
    // gets centre 67 and half size 3, the back piece centre 57 and half size 7. The sums use
    // p.dist as a coordinate on the axis, which relies on the normal pointing along the positive
    // axis.
    if (hi > p.dist) {
      float fc[3] = {c[0], c[1], c[2]}, fh[3] = {h[0], h[1], h[2]};
      fc[a] = (hi + p.dist) * 0.5f;
      fh[a] = (hi - p.dist) * 0.5f;
      if (!descend(w, nodes, front, fc, fh, visit)) return false;
    }
    // Safe to cut in place: the front piece has its own copy and hi and lo were taken beforehand.
    c[a] = (lo + p.dist) * 0.5f;
    h[a] = (p.dist - lo) * 0.5f;
    at = back;
  }
}

// True means the walk ran to its end, including when there was no world, box or nodes to walk;
// false means visit stopped it. The box is copied because descend changes its arguments.
template <typename Visit>
bool walkBox(const uint16_t* nodes, const float* box, Visit& visit) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !box) return true;
  if (!nodes) nodes = w->nodes;
  if (!nodes || w->nodeCount == 0 || w->cellCount == 0) return true;
  float c[3] = {box[0], box[1], box[2]};
  float h[3] = {box[3], box[4], box[5]};
  return descend(w, nodes, 0, c, h, visit);
}

// Expects the entity to be unlinked already: it resets the remembered rows, and bits from an
// earlier link could then no longer be found through them.
void linkInto(int32_t localClientNum, int32_t entityNum, const float* box, bool sphere) {
  // Must come before the linked bit is set, because a world change in here clears the linked bits.
  uint32_t* r = rows();
  const GfxWorldFront* w = R_GetWorld();
  if (!r || !w) return;
  const uint32_t firstRow = sphere ? 0 : w->cellCount;
  // The client's share of the row comes first, then the entity. With 4096 entities, entity 5 of
  // client 1 is bit 4101, in word 128.
  const uint32_t bit = entityWords() * 32 * uint32_t(localClientNum) + uint32_t(entityNum);
  bool any = false;
  LinkCells& memory = g_sb.linkCells[localClientNum][entityNum];
  memory.count = 0;
  memory.overflow = 0;
  auto visit = [&](uint32_t cell) {
    setBit(r + size_t(firstRow + cell) * R_ENTITY_CELL_ROW_WORDS, bit);
    any = true;
    if (memory.count < LINK_CELL_MEMORY)
      memory.rows[memory.count++] = uint16_t(firstRow + cell);
    else
      memory.overflow = 1;
    return true;
  };
  walkBox(nullptr, box, visit);
  // A box that reaches no cell leaves the entity unlinked, though the callers still store its
  // bounds slot.
  if (any) setBit(g_sb.linkedBits[localClientNum], uint32_t(entityNum));
}

}  // namespace

void R_InitSceneBuffers(const RSceneBufferParms* parms) {
  if (g_sb.block) return;
  RSceneBufferParms p = parms ? *parms : RSceneBufferParms{R_SCENE_MAX_ENTITIES, R_SCENE_MAX_LOCAL_CLIENTS,
                                                           R_SCENE_DEFAULT_NO_ENTITY};
  // Rounds up to whole words before clamping: 1000 becomes 1024, and 0 becomes 32.
  p.entityCount = std::clamp((p.entityCount + 31) / 32 * 32, 32, R_SCENE_MAX_ENTITIES);
  p.localClientCount = std::clamp(p.localClientCount, 1, R_SCENE_MAX_LOCAL_CLIENTS);
  g_sb.parms = p;
  const size_t e = size_t(p.entityCount);
  const size_t bitBytes = e / 8;
  // This sum must match the carving below piece for piece; a new array needs its bytes added here
  // as well.
  const size_t bytes = bitBytes + R_SCENE_VIS_VIEWS * e + 2 * e * sizeof(uint16_t) +
                       size_t(p.localClientCount) * (bitBytes + e * (sizeof(BoundsSlot) + sizeof(LinkCells)));
  g_sb.block = static_cast<unsigned char*>(Mem_VirtualAlloc(bytes));
  std::memset(g_sb.block, 0, bytes);
  // Slots first: they hold pointers and want their alignment.
  unsigned char* at = g_sb.block;
  for (int32_t k = 0; k < p.localClientCount; ++k) {
    g_sb.slots[k] = reinterpret_cast<BoundsSlot*>(at);
    at += e * sizeof(BoundsSlot);
  }
  // Entity counts are multiples of 32, so this array's size is a multiple of four and the 32-bit
  // words after it stay aligned.
  for (int32_t k = 0; k < p.localClientCount; ++k) {
    g_sb.linkCells[k] = reinterpret_cast<LinkCells*>(at);
    at += e * sizeof(LinkCells);
  }
  g_sb.culledBits = reinterpret_cast<uint32_t*>(at);
  at += bitBytes;
  for (int32_t k = 0; k < p.localClientCount; ++k) {
    g_sb.linkedBits[k] = reinterpret_cast<uint32_t*>(at);
    at += bitBytes;
  }
  g_sb.modelMap = reinterpret_cast<uint16_t*>(at);
  at += e * sizeof(uint16_t);
  g_sb.dobjMap = reinterpret_cast<uint16_t*>(at);
  at += e * sizeof(uint16_t);
  for (int32_t v = 0; v < R_SCENE_VIS_VIEWS; ++v) {
    g_sb.visBytes[v] = at;
    at += e;
  }
  // The block is zeroed, and 0 would read as a real scene index, so the maps need their own empty
  // value.
  R_ResetEntityIndexMaps();
}

void R_FreeSceneBuffers() {
  if (g_sb.block) Mem_VirtualFree(g_sb.block);
  if (g_sb.rows) Mem_Free(g_sb.rows);
  // Resetting the whole struct drops every pointer into the freed block, makes a second call
  // harmless and lets R_InitSceneBuffers run again.
  g_sb = SceneBuffers{};
}

bool R_SceneBuffersReady() { return g_sb.block != nullptr; }
const RSceneBufferParms& R_GetSceneBufferParms() { return g_sb.parms; }

void R_ResetEntityIndexMaps() {
  if (!g_sb.block) return;
  std::fill_n(g_sb.modelMap, g_sb.parms.entityCount, R_NO_SCENE_INDEX);
  std::fill_n(g_sb.dobjMap, g_sb.parms.entityCount, R_NO_SCENE_INDEX);
}

uint16_t* R_GetEntitySceneModelMap() { return g_sb.modelMap; }
uint16_t* R_GetEntitySceneDObjMap() { return g_sb.dobjMap; }
uint32_t* R_GetSceneEntCulledBits() { return g_sb.culledBits; }
uint8_t* R_GetSceneEntVisBytes(int32_t view) {
  return view >= 0 && view < R_SCENE_VIS_VIEWS ? g_sb.visBytes[view] : nullptr;
}

void R_LinkEntityBox(int32_t localClientNum, int32_t entityNum, const float* box) {
  if (!validEntity(localClientNum, entityNum) || !box) return;
  // The unlink uses the row list of the old link, which linkInto then overwrites, so the order
  // matters.
  R_UnlinkEntity(localClientNum, entityNum);
  linkInto(localClientNum, entityNum, box, false);
  g_sb.slots[localClientNum][entityNum] = BoundsSlot{box, 0.0f};
}

void R_LinkEntitySphere(int32_t localClientNum, int32_t entityNum, const float* centre, float radius) {
  if (!validEntity(localClientNum, entityNum) || !centre) return;
  R_UnlinkEntity(localClientNum, entityNum);
  // The sphere is linked by its enclosing cube, so it may be listed in a cell that only a corner
  // of the cube reaches. The array is local, which is why the slot keeps the radius and no box
  // pointer.
  const float box[6] = {centre[0], centre[1], centre[2], radius, radius, radius};
  linkInto(localClientNum, entityNum, box, true);
  g_sb.slots[localClientNum][entityNum] = BoundsSlot{nullptr, radius};
}

void R_UnlinkEntity(int32_t localClientNum, int32_t entityNum) {
  if (!validEntity(localClientNum, entityNum)) return;
  // Every link that set a row bit set the linked bit too.
  if (!testBit(g_sb.linkedBits[localClientNum], uint32_t(entityNum))) return;
  // Cleared before rows() is called. If the world changed, the rows come back zeroed and clearing
  // the old row numbers does no harm; the range test below drops those that the new world lacks.
  clearBit(g_sb.linkedBits[localClientNum], uint32_t(entityNum));
  uint32_t* r = rows();
  if (!r) return;
  const uint32_t bit = entityWords() * 32 * uint32_t(localClientNum) + uint32_t(entityNum);
  const LinkCells& memory = g_sb.linkCells[localClientNum][entityNum];
  if (!memory.overflow) {
    for (uint8_t i = 0; i < memory.count; ++i)
      if (memory.rows[i] < g_sb.rowCount) clearBit(r + size_t(memory.rows[i]) * R_ENTITY_CELL_ROW_WORDS, bit);
    return;
  }
  // The list is incomplete after an overflow, so the bit is cleared in the sphere and box rows of
  // every cell.
  for (uint32_t row = 0; row < g_sb.rowCount; ++row) clearBit(r + size_t(row) * R_ENTITY_CELL_ROW_WORDS, bit);
}

bool R_IsEntityLinked(int32_t localClientNum, int32_t entityNum) {
  return validEntity(localClientNum, entityNum) && testBit(g_sb.linkedBits[localClientNum], uint32_t(entityNum));
}

const float* R_GetEntityLinkBox(int32_t localClientNum, int32_t entityNum) {
  return validEntity(localClientNum, entityNum) ? g_sb.slots[localClientNum][entityNum].box : nullptr;
}

float R_GetEntityLinkRadius(int32_t localClientNum, int32_t entityNum) {
  return validEntity(localClientNum, entityNum) ? g_sb.slots[localClientNum][entityNum].radius : 0.0f;
}

bool R_IsEntityInCellRow(int32_t localClientNum, int32_t entityNum, uint32_t row) {
  if (!validEntity(localClientNum, entityNum)) return false;
  // Goes through rows(), so this query can remake the rows after a world change, unlike
  // R_GetEntityCellRow.
  uint32_t* r = rows();
  if (!r || row >= g_sb.rowCount) return false;
  const uint32_t bit = entityWords() * 32 * uint32_t(localClientNum) + uint32_t(entityNum);
  return testBit(r + size_t(row) * R_ENTITY_CELL_ROW_WORDS, bit);
}

const uint32_t* R_GetEntityCellRow(int32_t localClientNum, uint32_t row) {
  if (!g_sb.block || localClientNum < 0 || localClientNum >= g_sb.parms.localClientCount) return nullptr;
  // Worker jobs call this: the rows are only read here, never made for a
  // new world (the main thread's first link does that). Rows of another
  // world hold no link of this one.
  const GfxWorldFront* w = R_GetWorld();
  if (!g_sb.rows || !w || g_sb.rowsWorld != w || g_sb.rowCount != 2 * w->cellCount || row >= g_sb.rowCount)
    return nullptr;
  // With 4096 entities, row 3 of client 1 starts at word 3 x 256 + 128 = 896.
  return g_sb.rows + size_t(row) * R_ENTITY_CELL_ROW_WORDS + entityWords() * uint32_t(localClientNum);
}

uint32_t R_GetEntityCellRowCount() {
  rows();
  return g_sb.rowCount;
}

void R_UnlinkFromCellBits(uint32_t index, uint32_t* bits, uint32_t wordsPerCell) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !bits || index >= wordsPerCell * 32) return;
  for (uint32_t c = 0; c < w->cellCount; ++c) clearBit(bits + size_t(c) * wordsPerCell, index);
}

void R_LinkToCellBits(uint32_t index, const float* box, uint32_t* bits, uint32_t wordsPerCell) {
  // Clearing first drops cells the box has left. With a null box nothing is set again, so the call
  // acts as an unlink.
  R_UnlinkFromCellBits(index, bits, wordsPerCell);
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !bits || index >= wordsPerCell * 32) return;
  auto visit = [&](uint32_t cell) {
    setBit(bits + size_t(cell) * wordsPerCell, index);
    return true;
  };
  walkBox(nullptr, box, visit);
}

void R_ResetLocalClientLinks(int32_t localClientNum) {
  // Runs before the checks, so it happens even without buffers or with a client out of range.
  R_ResolvePortalGroupNames();
  if (!g_sb.block || localClientNum < 0 || localClientNum >= g_sb.parms.localClientCount) return;
  if (uint32_t* r = rows()) {
    const uint32_t first = entityWords() * uint32_t(localClientNum);
    for (uint32_t row = 0; row < g_sb.rowCount; ++row)
      std::memset(r + size_t(row) * R_ENTITY_CELL_ROW_WORDS + first, 0, entityWords() * 4);
  }
  // The remembered row lists can stay: an unlink ignores them while the linked bit is clear, and
  // the next link resets them.
  std::memset(g_sb.linkedBits[localClientNum], 0, entityWords() * 4);
  std::memset(static_cast<void*>(g_sb.slots[localClientNum]), 0, size_t(g_sb.parms.entityCount) * sizeof(BoundsSlot));
}

bool R_IsCellVisible(int32_t cell, int32_t view) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || cell < 0 || uint32_t(cell) >= w->cellCount) return false;
  const uint32_t* bits = R_GetViewCellBits(view);
  // Null bits for the view count as not visible.
  return bits && testBit(bits, uint32_t(cell));
}

bool R_EntityHasSceneDObj(int32_t entityNum) {
  // Entries hold R_NO_SCENE_INDEX, the largest 16-bit value, until a scene index is written, so
  // any smaller value means a DObj.
  return g_sb.block && entityNum >= 0 && entityNum < g_sb.parms.entityCount &&
         g_sb.dobjMap[entityNum] < R_NO_SCENE_INDEX;
}

bool R_BoxTouchesCell(const uint16_t* nodes, int32_t cell, const float* box) {
  if (cell < 0) return false;
  // The walk stops at the first piece that reaches the cell.
  auto visit = [cell](uint32_t reached) { return reached != uint32_t(cell); };
  // The result is inverted because walkBox answers false when visit stopped it, which here means
  // the cell was found. Without a world or box the walk completes and the answer is false.
  return !walkBox(nodes, box, visit);
}

void R_ForEachCellTouchingBox(const float* box, void (*visitCell)(void* context, uint32_t cell), void* context) {
  if (!visitCell) return;
  // Always returns true, so the callback cannot end the walk early.
  auto visit = [&](uint32_t cell) {
    visitCell(context, cell);
    return true;
  };
  walkBox(nullptr, box, visit);
}
