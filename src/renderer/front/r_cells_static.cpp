// Static geometry and dynamic entities of the visible cells. A cell's tree
// is walked with the plane set of the path the cell was seen through; each
// node drops the planes it lies wholly in front of, so a subtree inside
// every plane is marked without another test. The walk keeps an explicit
// stack of 20 entries and walks the children of a node that would not fit
// recursively instead.
#include "renderer/front/r_cells_static.h"

#include "renderer/device/r_mdao.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"

namespace {

// Decides which world surfaces, static models and dynamic entities of the visible cells are seen,
// separately for each view kind. A static job points the thread's culling record at its kind's
// bits and masks, then walks the cell's box tree and marks what passes; the dynamic jobs go
// through a cell's row of entity bits and set visible bytes. The results lie in shared arrays that
// concurrent jobs only add to, through relaxed atomics. R_SizeCellVisibility has to size the
// arrays for the world first, and R_ClearFrameVisibility has to empty them before a frame's jobs
// start.
DvarKeptLookup s_useDpvsCullDist{"r_umbraUseDpvsCullDist"};

// The arrays behind the getters below. Jobs hold raw pointers into these vectors, so resizing one
// while a job runs would leave that job with freed memory.
struct CellVisibility {
  uint32_t staticModelWords = 0;
  uint32_t maskWords = 0;  // static-model masks: count + 1 bits
  uint32_t surfaceWords = 0;
  std::vector<uint32_t> staticModelBits[R_STATIC_VIEW_KINDS];
  std::vector<uint32_t> staticModelMask[R_OCCLUSION_VIEW_KINDS];
  std::vector<uint32_t> surfaceMask[R_OCCLUSION_VIEW_KINDS];
  std::vector<uint8_t> dynModelBytes[R_OCCLUSION_VIEW_KINDS];
  std::vector<uint8_t> dynBrushBytes[R_OCCLUSION_VIEW_KINDS];
  // One row of dynModelWords words per cell, rows back to back. The rows outlast a frame, unlike
  // the visible bytes above.
  std::vector<uint32_t> dynModelCells;
  std::vector<uint32_t> dynBrushCells;
  uint32_t dynModelWords = 0;
  uint32_t dynBrushWords = 0;
  uint32_t cellCount = 0;
  uint32_t dynModelDrawCount = 0;
  uint32_t dynBrushDrawCount = 0;
};
CellVisibility g_vis;
std::atomic<int32_t> g_lightingState{0};

// Starts with null callbacks. The jobs test a callback before calling it, and entities whose
// callback is missing stay unseen.
RDynEntSource g_dynEntSource{};
const HookRecordRegistration R_DYN_ENT_SOURCE_RECORD{
    "RDynEntSource", [] { return hookRecord(&g_dynEntSource); },
    HOOK_MEMBERS(RDynEntSource, HOOK_NEEDED(modelSphere), HOOK_NEEDED(brushModel),
                 HOOK_NEEDED(modelPlacement))};

// One per thread, so that jobs for different views can walk trees at the same time. It keeps the
// last job's pointers until the next job on the thread replaces them.
thread_local CellCullRecord t_record{};

// Index 0 is the top bit of word 0, so a leading-zero count finds the lowest index first. Index 33
// is bit 0x40000000 of word 1.
inline uint32_t bitOf(uint32_t i) { return 0x80000000u >> (i & 31); }
// On an output set a stale 0 costs no more than a repeated test and OR, because bits are not
// cleared while jobs run.
inline bool testBit(const uint32_t* bits, uint32_t i) {
  return (__atomic_load_n(&bits[i >> 5], __ATOMIC_RELAXED) & bitOf(i)) != 0;
}
// The atomic OR keeps bits that other threads set in the same word at the same moment; a plain
// read and write could lose them.
inline void markBit(uint32_t* bits, uint32_t i) { __atomic_fetch_or(&bits[i >> 5], bitOf(i), __ATOMIC_RELAXED); }
inline bool byteSet(const uint8_t* b) { return __atomic_load_n(b, __ATOMIC_RELAXED) != 0; }
// Each writer stores the same 1, so the order of the writers does not matter.
inline void setByte(uint8_t* b) { __atomic_store_n(b, uint8_t{1}, __ATOMIC_RELAXED); }

// The planes of one walk with their absolute normals: with the sign vector
// s of the normal, dot(c -/+ s x h, n) = dot(c, n) -/+ dot(h, |n|).
struct WalkPlanes {
  DpvsPlane planes[R_CELL_CULL_MAX_PLANES];
  float absNormal[R_CELL_CULL_MAX_PLANES][3];
  int32_t count;
  // One bit per stored plane; a walk starts with this as its active mask.
  uint32_t allMask;
};

// Prepares the planes once, so that a box test is left with dot products. Planes past
// R_CELL_CULL_MAX_PLANES are dropped, which can only let more through, and a negative count
// becomes 0.
void buildWalkPlanes(const DpvsPlane* planes, int32_t planeCount, WalkPlanes* out) {
  out->count = std::clamp(planeCount, 0, R_CELL_CULL_MAX_PLANES);
  for (int32_t i = 0; i < out->count; ++i) {
    out->planes[i] = planes[i];
    for (int32_t k = 0; k < 3; ++k) out->absNormal[i][k] = planes[i].normal[k] < 0.0f ? -planes[i].normal[k] : planes[i].normal[k];
  }
  // Three planes give 7 and no planes give 0. With an empty mask every box counts as inside and
  // uncut.
  out->allMask = out->count ? (1u << out->count) - 1u : 0u;
}

// False when the box is outside; *cutting keeps the planes of active that
// still cut it.
inline bool boxInside(const WalkPlanes& wp, const float* c, const float* h, uint32_t active, uint32_t* cutting) {
  uint32_t still = 0;
  // Clearing the lowest set bit each round visits just the planes that are still active.
  for (uint32_t m = active; m; m &= m - 1) {
    const int32_t i = __builtin_ctz(m);
    const DpvsPlane& p = wp.planes[i];
    const float centre = c[0] * p.normal[0] + c[1] * p.normal[1] + c[2] * p.normal[2] + p.dist;
    const float reach = h[0] * wp.absNormal[i][0] + h[1] * wp.absNormal[i][1] + h[2] * wp.absNormal[i][2];
    // A box that touches the plane from behind is outside, while one that touches it from the
    // front is wholly inside and drops the plane. With centre 5 and reach 8 the far value is 13
    // and the near value -3, so the plane stays in the mask. This early return leaves *cutting
    // unwritten.
    if (centre + reach <= 0.0f) return false;
    if (centre - reach < 0.0f) still |= 1u << i;
  }
  *cutting = still;
  return true;
}

// The fixed inputs of one walk. The lighting state is a snapshot, so a change made meanwhile
// cannot split one tree between two states.
struct TreeWalk {
  const WalkPlanes* planes;
  const GfxWorldStatics* statics;
  CellCullRecord record;
  uint32_t lightingState;

  bool modelShown(uint32_t s) const {
    // Tags take two bits per model, sixteen to a word from the low end: model 18 sits in word 1,
    // shifted by 4. Tag 0 passes in every state, and a world without tags skips this filter.
    if (const uint32_t* tags = statics->lightingTags) {
      const uint32_t tag = (tags[s >> 4] >> (2 * (s & 15))) & 3u;
      if (tag != 0 && tag != lightingState) return false;
    }
    return !record.staticModelMask || testBit(record.staticModelMask, s);
  }
  bool surfaceAllowed(uint32_t s) const { return !record.surfaceMask || testBit(record.surfaceMask, s); }

  // Everything of the node the filters allow: the box is inside every plane.
  void markAll(const GfxCellTreeNode* node) const {
    for (uint32_t k = 0; k < node->staticModelCount; ++k) {
      const uint32_t s = node->staticModels[k];
      // Reading first spares the atomic write, and the contention on its cache line, when the
      // model is already marked.
      if (modelShown(s) && !testBit(record.staticModelBits, s)) markBit(record.staticModelBits, s);
    }
    const uint32_t end = node->firstSurface + node->surfaceCount;
    for (uint32_t e = node->firstSurface; e < end; ++e) {
      // The node names a run of surfaceIndices, so the surface number has to be looked up before a
      // bit can be tested.
      const uint32_t s = statics->surfaceIndices[e];
      if (surfaceAllowed(s) && !testBit(record.surfaceBits, s)) markBit(record.surfaceBits, s);
    }
  }

  // Tests each model and surface by its own box, against just the planes that still cut the leaf.
  // The bit tests come first because they are cheaper than a box test and skip whatever is already
  // marked.
  void testLeaf(const GfxCellTreeNode* node, uint32_t active) const {
    uint32_t unused;
    for (uint32_t k = 0; k < node->staticModelCount; ++k) {
      const uint32_t s = node->staticModels[k];
      if (!modelShown(s) || testBit(record.staticModelBits, s)) continue;
      const GfxStaticModelBounds& b = statics->staticModelBounds[s];
      if (boxInside(*planes, b.centre, b.halfSize, active, &unused)) markBit(record.staticModelBits, s);
    }
    const uint32_t end = node->firstSurface + node->surfaceCount;
    for (uint32_t e = node->firstSurface; e < end; ++e) {
      const uint32_t s = statics->surfaceIndices[e];
      if (testBit(record.surfaceBits, s) || !surfaceAllowed(s)) continue;
      const GfxCullBox& b = statics->surfaceBoxes[s];
      if (boxInside(*planes, b.centre, b.halfSize, active, &unused)) markBit(record.surfaceBits, s);
    }
  }

  // The children lie side by side, childOffset bytes from the node itself, so a node cannot be
  // copied elsewhere without its children.
  static const GfxCellTreeNode* firstChild(const GfxCellTreeNode* node) {
    return reinterpret_cast<const GfxCellTreeNode*>(reinterpret_cast<const uint8_t*>(node) + node->childOffset);
  }

  // Depth-first walk in which each entry carries the planes that still cut its parent. A box
  // outside one of them ends its whole subtree.
  void walk(const GfxCellTreeNode* root, uint32_t rootActive) const {
    struct Entry {
      const GfxCellTreeNode* node;
      uint32_t active;
    };
    Entry stack[R_CELL_TREE_STACK];
    int32_t depth = 0;
    stack[depth++] = {root, rootActive};
    while (depth > 0) {
      const Entry e = stack[--depth];
      uint32_t cutting = 0;
      if (!boxInside(*planes, e.node->centre, e.node->halfSize, e.active, &cutting)) continue;
      // No plane cuts the node, so its own lists are marked and its children are not visited. An
      // inner node's lists therefore have to cover everything below it.
      if (!cutting) {
        markAll(e.node);
        continue;
      }
      if (e.node->childCount) {
        const GfxCellTreeNode* child = firstChild(e.node);
        // The node itself is already popped. With 15 entries waiting, 5 children fill the stack to
        // 20 and 6 would overrun it. The recursive call brings a fresh stack, and the children get
        // the reduced mask either way.
        if (depth + e.node->childCount > R_CELL_TREE_STACK) {
          for (uint32_t k = 0; k < e.node->childCount; ++k) walk(child + k, cutting);
        } else {
          for (uint32_t k = 0; k < e.node->childCount; ++k) stack[depth++] = {child + k, cutting};
        }
        continue;
      }
      testLeaf(e.node, cutting);
    }
  }
};

// The thread's record for a view kind: its outputs and, for kinds 0-3,
// its occlusion masks.
void setRecordForKind(int32_t kind, bool withMasks) {
  CellCullRecord& r = t_record;
  r.staticModelBits = R_GetStaticModelVisBits(kind);
  r.surfaceBits = R_GetSurfaceVisBits(kind);
  // Null lifts the restriction. It has to be written for the kinds without masks, or the walk
  // would honour those of the thread's previous job.
  r.staticModelMask = withMasks ? R_GetOcclusionStaticModelMask(kind) : nullptr;
  r.surfaceMask = withMasks ? R_GetOcclusionSurfaceMask(kind) : nullptr;
}

// Writes without atomics, so no job may be using the array.
template <typename T>
void zero(std::vector<T>& v) {
  std::fill(v.begin(), v.end(), T{0});
}

}  // namespace

// Copies the callbacks, so the caller's struct need not outlive the call; null removes them. The
// copy is not synchronised with the jobs and has to be made while none runs.
void R_SetDynEntSource(const RDynEntSource* source) { g_dynEntSource = source ? *source : RDynEntSource{}; }
const RDynEntSource& R_GetDynEntSource() { return g_dynEntSource; }

bool R_GetDynModelSphere(uint32_t dynModel, float* centreRadius) {
  return centreRadius && g_dynEntSource.modelSphere && g_dynEntSource.modelSphere(dynModel, centreRadius);
}

int32_t R_GetDynBrushModelIndex(uint32_t dynBrush) {
  return g_dynEntSource.brushModel ? g_dynEntSource.brushModel(dynBrush) : -1;
}

CellCullRecord* R_GetThreadCullRecord() { return &t_record; }

// Relaxed order is enough because the value publishes no other data.
void R_SetLightingState(int32_t state) { g_lightingState.store(state, std::memory_order_relaxed); }
int32_t R_GetLightingState() { return g_lightingState.load(std::memory_order_relaxed); }

bool R_BoxOutsidePlanes(const float* centre, const float* halfSize, const DpvsPlane* planes, int32_t planeCount,
                        uint32_t activeMask, uint32_t* stillCutting) {
  WalkPlanes wp;
  buildWalkPlanes(planes, planeCount, &wp);
  uint32_t cutting = 0;
  // Bits for planes that were not given are masked off, since their entries in wp were never
  // filled.
  const bool inside = boxInside(wp, centre, halfSize, activeMask & wp.allMask, &cutting);
  if (stillCutting) *stillCutting = inside ? cutting : 0;
  return !inside;
}

// Marks into whatever the thread's record points at, so that record has to be filled on the same
// thread first; without both output sets nothing is walked. With no planes the whole tree is
// marked, apart from what the masks and lighting tags hold back.
void R_CullBoxTree(const GfxCellTreeNode* root, const DpvsPlane* planes, int32_t planeCount) {
  const GfxWorldFront* w = R_GetWorld();
  const CellCullRecord& r = t_record;
  if (!w || !root || !r.staticModelBits || !r.surfaceBits) return;
  WalkPlanes wp;
  buildWalkPlanes(planes, planeCount, &wp);
  const TreeWalk walk{&wp, &w->statics, r, static_cast<uint32_t>(R_GetLightingState())};
  walk.walk(root, wp.allMask);
}

void R_CullCellStaticGeometry(const void* record) {
  GfxCellStaticCmd cmd;
  // The record arrives as untyped memory, and copying it out makes no assumption about its
  // alignment.
  std::memcpy(&cmd, record, sizeof(cmd));
  if (cmd.viewKind >= R_STATIC_VIEW_KINDS) return;
  setRecordForKind(cmd.viewKind, cmd.viewKind < R_OCCLUSION_VIEW_KINDS);
  if (!cmd.treeRoot) return;
  R_CullBoxTree(static_cast<const GfxCellTreeNode*>(cmd.treeRoot), cmd.planes, cmd.planeCount);
}

// Tests the models linked to one cell by their bounding spheres. A model linked to several cells
// is tested again until the planes of one let it through; its byte then skips the remaining tests
// for that view kind.
void R_CellDynModelJob(const void* record) {
  GfxCellDynCmd cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  const GfxWorldFront* w = R_GetWorld();
  if (!w || cmd.viewKind >= R_OCCLUSION_VIEW_KINDS || cmd.cell >= g_vis.cellCount || !g_vis.dynModelWords) return;
  const uint32_t* row = R_GetDynModelCellBits(cmd.cell);
  uint8_t* visible = g_vis.dynModelBytes[cmd.viewKind].data();
  const uint32_t count = w->statics.dynModelCount;
  const int32_t planeCount = std::min<int32_t>(cmd.planeCount, R_CELL_CULL_MAX_PLANES);
  for (uint32_t word = 0; word < g_vis.dynModelWords; ++word) {
    const uint32_t bits = __atomic_load_n(&row[word], __ATOMIC_RELAXED);
    // Each round clears the highest set bit, which gives ascending indices: bits 0x50000000 in
    // word 2 yield models 65 and 67.
    for (uint32_t m = bits; m; m &= ~(0x80000000u >> __builtin_clz(m))) {
      const uint32_t b = word * 32 + static_cast<uint32_t>(__builtin_clz(m));
      // The row's words can have room for indices past the count, and those would land outside the
      // byte array.
      if (b >= count || byteSet(&visible[b])) continue;
      float sphere[4];
      if (!g_dynEntSource.modelSphere || !g_dynEntSource.modelSphere(b, sphere)) continue;
      bool outside = false;
      for (int32_t i = 0; i < planeCount && !outside; ++i) {
        const DpvsPlane& p = cmd.planes[i];
        // The signed distance plus the radius is the sphere's far value. At 0 the sphere counts as
        // outside, the same rule as in boxInside.
        outside = sphere[0] * p.normal[0] + sphere[1] * p.normal[1] + sphere[2] * p.normal[2] + p.dist + sphere[3] <= 0.0f;
      }
      if (!outside) setByte(&visible[b]);
    }
  }
  // The camera's cells hand their models to the model ambient-occlusion
  // gathering, which claims each once a frame.
  if (cmd.viewKind == 0) {
    const uint32_t index = R_GetMdaoGatherIndex();
    // The whole row is handed over, including the models that the planes have just rejected.
    R_AddMdaoVolumesForCellModels(R_GetMdaoFrame(index), R_GetMdaoFrameView(index), row, g_vis.dynModelWords);
  }
}

// Follows the model job, but tests a box built from the brush model's world bounds, so the result
// depends on the placement last written to that record.
void R_CellDynBrushJob(const void* record) {
  GfxCellDynCmd cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  const GfxWorldFront* w = R_GetWorld();
  if (!w || cmd.viewKind >= R_OCCLUSION_VIEW_KINDS || cmd.cell >= g_vis.cellCount || !g_vis.dynBrushWords) return;
  const uint32_t* row = R_GetDynBrushCellBits(cmd.cell);
  uint8_t* visible = g_vis.dynBrushBytes[cmd.viewKind].data();
  const uint32_t count = w->statics.dynBrushCount;
  WalkPlanes wp;
  buildWalkPlanes(cmd.planes, cmd.planeCount, &wp);
  for (uint32_t word = 0; word < g_vis.dynBrushWords; ++word) {
    const uint32_t bits = __atomic_load_n(&row[word], __ATOMIC_RELAXED);
    for (uint32_t m = bits; m; m &= ~(0x80000000u >> __builtin_clz(m))) {
      const uint32_t b = word * 32 + static_cast<uint32_t>(__builtin_clz(m));
      if (b >= count || byteSet(&visible[b])) continue;
      const int32_t index = g_dynEntSource.brushModel ? g_dynEntSource.brushModel(b) : -1;
      const GfxBrushModel* brush = index >= 0 ? R_GetBrushModel(static_cast<uint32_t>(index)) : nullptr;
      // A brush without a source, an index or a record stays unseen.
      if (!brush) continue;
      float c[3], h[3];
      for (int32_t k = 0; k < 3; ++k) {
        // Bounds of 10 and 30 become centre 20 and half-size 10, the form boxInside takes.
        c[k] = 0.5f * (brush->worldMins[k] + brush->worldMaxs[k]);
        h[k] = 0.5f * (brush->worldMaxs[k] - brush->worldMins[k]);
      }
      uint32_t unused;
      if (wp.count == 0 || boxInside(wp, c, h, wp.allMask, &unused)) setByte(&visible[b]);
    }
  }
}

void R_MarkEyeVolumeSurfaces(const float* eye, const DpvsPlane* planes, int32_t planeCount) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !eye) return;
  // With r_umbraUseDpvsCullDist on, the masks are left out and the planes alone decide. Either way
  // the thread's record points at kind 0 from here on.
  setRecordForKind(0, !Dvar_GetKeptBool(&s_useDpvsCullDist, false));
  const CellCullRecord& r = t_record;
  const GfxWorldStatics& st = w->statics;
  if (!r.surfaceBits) return;
  const GfxEyeVolume* found = nullptr;
  // The first volume that holds the eye wins, so their order matters where they overlap. The
  // strict comparison puts an eye exactly on a face outside.
  for (uint32_t v = 0; v < st.eyeVolumeCount && !found; ++v) {
    const GfxEyeVolume& vol = st.eyeVolumes[v];
    bool inside = true;
    for (int32_t k = 0; k < 3; ++k) {
      const float d = eye[k] - vol.centre[k];
      inside = inside && (d < 0.0f ? -d : d) < vol.halfSize[k];
    }
    if (inside) found = &vol;
  }
  if (!found || !found->surfaceCount) return;
  WalkPlanes wp;
  buildWalkPlanes(planes, planeCount, &wp);
  for (uint32_t k = 0; k < found->surfaceCount; ++k) {
    // The volume lists positions in surfaceIndices, so it takes two lookups to reach the surface
    // number.
    const uint32_t s = st.surfaceIndices[found->surfaces[k]];
    if (testBit(r.surfaceBits, s) || (r.surfaceMask && !testBit(r.surfaceMask, s))) continue;
    const GfxCullBox& b = st.surfaceBoxes[s];
    uint32_t unused;
    if (boxInside(wp, b.centre, b.halfSize, wp.allMask, &unused)) markBit(r.surfaceBits, s);
  }
}

// A null world leaves the arrays empty and the counts 0. Pointers fetched earlier must not be used
// afterwards, since assign can move the storage.
void R_SizeCellVisibility(const GfxWorldFront* world) {
  CellVisibility& v = g_vis;
  const uint32_t models = world ? world->statics.staticModelCount : 0;
  const uint32_t surfaces = world ? world->surfaceCount : 0;
  v.staticModelWords = (models + 31) / 32;
  // The masks hold one bit more than there are models: 32 models need one visibility word but two
  // mask words.
  v.maskWords = (models + 1 + 31) / 32;
  v.surfaceWords = (surfaces + 31) / 32;
  for (auto& bits : v.staticModelBits) bits.assign(v.staticModelWords, 0u);
  for (uint32_t k = 0; k < R_OCCLUSION_VIEW_KINDS; ++k) {
    v.staticModelMask[k].assign(v.maskWords, 0u);
    v.surfaceMask[k].assign(v.surfaceWords, 0u);
    v.dynModelBytes[k].assign(world ? world->statics.dynModelCount : 0, 0);
    v.dynBrushBytes[k].assign(world ? world->statics.dynBrushCount : 0, 0);
  }
  v.cellCount = world ? world->cellCount : 0;
  v.dynModelWords = world ? world->statics.dynModelWords : 0;
  v.dynBrushWords = world ? world->statics.dynBrushWords : 0;
  // Widened before the multiplication, so that the product cannot wrap at 32 bits.
  v.dynModelCells.assign(size_t{v.cellCount} * v.dynModelWords, 0u);
  v.dynBrushCells.assign(size_t{v.cellCount} * v.dynBrushWords, 0u);
  v.dynModelDrawCount = v.dynBrushDrawCount = 0;
}

// Cleared masks hide everything in the kinds that use them until they are filled or
// R_OpenOcclusionMasks runs. The cell rows are left alone, because links outlast a frame.
void R_ClearFrameVisibility() {
  CellVisibility& v = g_vis;
  for (auto& bits : v.staticModelBits) zero(bits);
  R_ClearSurfaceVisBits();
  for (uint32_t k = 0; k < R_OCCLUSION_VIEW_KINDS; ++k) {
    zero(v.staticModelMask[k]);
    zero(v.surfaceMask[k]);
    zero(v.dynModelBytes[k]);
    zero(v.dynBrushBytes[k]);
  }
  v.dynModelDrawCount = v.dynBrushDrawCount = 0;
}

// The dynamic jobs find entities only through these rows, so each entity has to be linked again
// before it can be seen.
void R_ClearDynEntCellBits() {
  zero(g_vis.dynModelCells);
  zero(g_vis.dynBrushCells);
  g_vis.dynModelDrawCount = g_vis.dynBrushDrawCount = 0;
}

uint32_t* R_GetStaticModelVisBits(int32_t viewKind) {
  if (viewKind < 0 || viewKind >= static_cast<int32_t>(R_STATIC_VIEW_KINDS) || !R_GetWorld()) return nullptr;
  return g_vis.staticModelBits[viewKind].data();
}
uint32_t R_GetStaticModelVisWordCount() { return g_vis.staticModelWords; }
uint32_t* R_GetOcclusionStaticModelMask(int32_t viewKind) {
  if (viewKind < 0 || viewKind >= static_cast<int32_t>(R_OCCLUSION_VIEW_KINDS) || !R_GetWorld()) return nullptr;
  return g_vis.staticModelMask[viewKind].data();
}
uint32_t* R_GetOcclusionSurfaceMask(int32_t viewKind) {
  if (viewKind < 0 || viewKind >= static_cast<int32_t>(R_OCCLUSION_VIEW_KINDS) || !R_GetWorld()) return nullptr;
  return g_vis.surfaceMask[viewKind].data();
}
uint32_t R_GetOcclusionStaticModelMaskWords() { return g_vis.maskWords; }
// Has to come before the kind's tree walks, which would otherwise find the cleared masks and mark
// nothing. The spare bits past the last model and surface are set too, so a reader has to bound
// its own indices.
void R_OpenOcclusionMasks(int32_t viewKind) {
  if (viewKind < 0 || viewKind >= static_cast<int32_t>(R_OCCLUSION_VIEW_KINDS)) return;
  for (uint32_t& word : g_vis.staticModelMask[viewKind]) __atomic_store_n(&word, 0xFFFFFFFFu, __ATOMIC_RELAXED);
  for (uint32_t& word : g_vis.surfaceMask[viewKind]) __atomic_store_n(&word, 0xFFFFFFFFu, __ATOMIC_RELAXED);
}
uint8_t* R_GetDynModelVisBytes(int32_t viewKind) {
  if (viewKind < 0 || viewKind >= static_cast<int32_t>(R_OCCLUSION_VIEW_KINDS)) return nullptr;
  return g_vis.dynModelBytes[viewKind].data();
}
uint8_t* R_GetDynBrushVisBytes(int32_t viewKind) {
  if (viewKind < 0 || viewKind >= static_cast<int32_t>(R_OCCLUSION_VIEW_KINDS)) return nullptr;
  return g_vis.dynBrushBytes[viewKind].data();
}
// With 3 words per row, cell 2 starts at element 6. Row 0 is also the start of the whole table.
uint32_t* R_GetDynModelCellBits(uint32_t cell) {
  return cell < g_vis.cellCount && g_vis.dynModelWords ? &g_vis.dynModelCells[size_t{cell} * g_vis.dynModelWords]
                                                        : nullptr;
}
uint32_t* R_GetDynBrushCellBits(uint32_t cell) {
  return cell < g_vis.cellCount && g_vis.dynBrushWords ? &g_vis.dynBrushCells[size_t{cell} * g_vis.dynBrushWords]
                                                        : nullptr;
}
// Hands out the counter itself, so that a list builder can raise it in place.
uint32_t* R_GetDynModelDrawCount() { return &g_vis.dynModelDrawCount; }
uint32_t* R_GetDynBrushDrawCount() { return &g_vis.dynBrushDrawCount; }
