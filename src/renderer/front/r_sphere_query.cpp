// Sphere queries over the world's BSP and cell trees.
#include "renderer/front/r_sphere_query.h"

#include <cstring>

namespace {

// Finds the cells, surface entries and static models near a sphere, first coarsely and then by
// box. R_SphereQueryWorld descends the BSP to mark the cells reached, then walks those cells'
// trees to mark the contents of the leaves the sphere touches. The two filter functions take such
// bit sets, test each marked item's own box and pass the survivors through the caller's accept
// callbacks into output lists. The bit sets store the lowest index in the highest bit, and every
// reader here must keep that order.
inline void setBit(uint32_t* words, uint32_t bit) { words[bit >> 5] |= 0x80000000u >> (bit & 31); }
inline bool testBit(const uint32_t* words, uint32_t bit) {
  return (words[bit >> 5] & (0x80000000u >> (bit & 31))) != 0;
}
inline uint32_t wordsFor(uint32_t bits) { return (bits + 31) / 32; }

// Squared distance from a point to a box (0 inside it).
float boxDistSq(const float* p, const float* centre, const float* halfSize) {
  // Per axis, only the part beyond the half size counts: a point at 10 with centre 0 and half size
  // 4 is 6 away and adds 36.
  float sum = 0.0f;
  for (int32_t i = 0; i < 3; ++i) {
    float d = p[i] - centre[i];
    if (d < 0.0f) d = -d;
    d -= halfSize[i];
    if (d > 0.0f) sum += d * d;
  }
  return sum;
}

// A box that just touches the sphere counts as inside. This uses radiusSq while descend uses
// radius; neither is derived here, so the caller must set both to match.
bool withinSphere(const GfxSphereQuery& q, const float* centre, const float* halfSize) {
  return boxDistSq(q.centre, centre, halfSize) <= q.radiusSq;
}

// The BSP descent of the sphere: both sides of a plane it straddles,
// the front one first. The load's checks keep every node and plane index
// inside its table; the bounds are checked again so that a world built in
// memory cannot send the walk outside.
void descend(const GfxWorldFront* w, uint32_t at, GfxSphereQuery& q) {
  // Node values below this are leaves, the rest planes. With 10 cells the boundary is 11: value 3
  // is cell 2, and value 14 is plane 3.
  const uint32_t boundary = w->cellCount + 1;
  for (;;) {
    if (at >= w->nodeCount) return;
    const uint32_t value = w->nodes[at];
    if (value < boundary) {
      if (value != 0) setBit(q.cellBits, value - 1);  // 0: solid space, no cell
      return;
    }
    const uint32_t planeIndex = value - boundary;
    if (planeIndex >= w->planeCount || at + 1 >= w->nodeCount) return;
    const GfxMapPlane& p = w->planes[planeIndex];
    const float d = p.normal[0] * q.centre[0] + p.normal[1] * q.centre[1] + p.normal[2] * q.centre[2] - p.dist;
    // The front child follows the node's two words, and the second word is the distance to the
    // back child. At node 10 with 7 in word 11, front is 12 and back is 17.
    const uint32_t front = at + 2;
    const uint32_t back = at + w->nodes[at + 1];
    // With radius 5, d = 5 goes to the front only, d = -5 to the back only, and d = 3 to both.
    if (d >= q.radius) {
      at = front;
    } else if (d <= -q.radius) {
      at = back;
    } else {
      // Only a straddled plane recurses, and only for its front side; the back side continues in
      // this loop, which saves stack. A cell reached twice just sets its bit again.
      descend(w, front, q);
      at = back;
    }
  }
}

// childOffset counts bytes from the node itself, and the children lie side by side from there.
const GfxCellTreeNode* firstChild(const GfxCellTreeNode* node) {
  return reinterpret_cast<const GfxCellTreeNode*>(reinterpret_cast<const uint8_t*>(node) + node->childOffset);
}

// The load bounds a tree's depth (R_MAX_CELL_TREE_DEPTH), so the
// recursion is shallow.
void walkTree(const GfxWorldStatics& s, const GfxCellTreeNode* node, GfxSphereQuery& q) {
  // Skips the whole subtree, which is right only while a node's box encloses its children's boxes.
  if (!withinSphere(q, node->centre, node->halfSize)) return;
  if (node->childCount) {
    const GfxCellTreeNode* child = firstChild(node);
    for (uint32_t k = 0; k < node->childCount; ++k) walkTree(s, child + k, q);
    return;
  }
  const uint32_t end = node->firstSurface + node->surfaceCount;
  // Entries are marked without a test of their own boxes; R_FilterSphereSurfaces does that later.
  // The bit is the entry's index, not the surface's.
  for (uint32_t e = node->firstSurface; e < end && e < s.surfaceEntryCount; ++e) setBit(q.surfaceEntryBits, e);
  for (uint32_t k = 0; k < node->staticModelCount; ++k) {
    const uint32_t m = node->staticModels[k];
    if (m < s.staticModelCount) setBit(q.staticModelBits, m);
  }
}

}  // namespace

// The two content bit sets are optional, and when given must hold one bit per surface entry or
// static model, rounded up to whole words. Without a world only cellBits is cleared and the others
// stay as they were.
void R_SphereQueryWorld(GfxSphereQuery* query) {
  if (!query) return;
  GfxSphereQuery& q = *query;
  std::memset(q.cellBits, 0, sizeof(q.cellBits));
  const GfxWorldFront* w = R_GetWorld();
  if (!w) return;
  const GfxWorldStatics& s = w->statics;
  if (q.surfaceEntryBits) std::memset(q.surfaceEntryBits, 0, wordsFor(s.surfaceEntryCount) * 4);
  if (q.staticModelBits) std::memset(q.staticModelBits, 0, wordsFor(s.staticModelCount) * 4);
  const uint32_t cells = w->cellCount < R_MAX_WORLD_CELLS ? w->cellCount : R_MAX_WORLD_CELLS;
  if (w->nodes && w->nodeCount && cells) descend(w, 0, q);
  // The tree walk needs both sets: with just one given, that one is left cleared and only cellBits
  // carries a result.
  if (!q.surfaceEntryBits || !q.staticModelBits || !s.trees) return;
  for (uint32_t c = 0; c < cells; ++c) {
    if (!testBit(q.cellBits, c) || !s.trees[c]) continue;
    walkTree(s, s.trees[c], q);
  }
}

// Writes indices in ascending order and stops at max, without telling whether more would have
// passed. A null accept takes every model within the sphere.
uint32_t R_FilterSphereStaticModels(const GfxSphereQuery* query, const uint32_t* staticModelBits,
                                    RSphereStaticModelAccept accept, void* context, uint16_t* outIndices,
                                    uint32_t max) {
  const GfxWorldFront* w = R_GetWorld();
  if (!query || !staticModelBits || !w || !outIndices) return 0;
  const GfxWorldStatics& s = w->statics;
  uint32_t count = 0;
  for (uint32_t m = 0; m < s.staticModelCount && count < max; ++m) {
    if (!testBit(staticModelBits, m)) continue;
    const GfxStaticModelBounds& b = s.staticModelBounds[m];
    if (!withinSphere(*query, b.centre, b.halfSize)) continue;
    if (accept && !accept(m, context)) continue;
    outIndices[count++] = uint16_t(m);
  }
  return count;
}

// Returns 1 only when an accepted surface finds its list full; exactly max surfaces still give 0.
// Missing input gives 0 too, with both counts at zero.
int32_t R_FilterSphereSurfaces(const GfxSphereQuery* query, const uint32_t* surfaceEntryBits,
                               const RSphereSurfaceAccept accepts[2], void* context,
                               const GfxSurface** const outLists[2], uint32_t max, uint32_t counts[2],
                               int32_t mode) {
  counts[0] = counts[1] = 0;
  const GfxWorldFront* w = R_GetWorld();
  if (!query || !surfaceEntryBits || !w) return 0;
  const GfxWorldStatics& s = w->statics;
  // In first-list mode the second accept and output list are not read, and counts[1] stays 0.
  const int32_t lists = mode == R_SPHERE_SURFACES_FIRST_LIST_ONLY ? 1 : 2;
  for (uint32_t e = 0; e < s.surfaceEntryCount; ++e) {
    if (!testBit(surfaceEntryBits, e)) continue;
    const uint32_t surface = s.surfaceIndices[e];
    if (surface >= w->surfaceCount) continue;
    const GfxCullBox& b = s.surfaceBoxes[surface];
    if (!withinSphere(*query, b.centre, b.halfSize)) continue;
    for (int32_t l = 0; l < lists; ++l) {
      // A refusal moves on to the next list, so one surface may end up in either list, both or
      // neither.
      if (accepts[l] && !accepts[l](surface, context)) continue;
      if (counts[l] >= max) return 1;
      outLists[l][counts[l]++] = &w->surfaces[surface];
    }
  }
  return 0;
}
