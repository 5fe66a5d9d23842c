// The sun's cell table. Rows accumulate over the directional lights; a
// row's cells are those whose geometry the sun can carry into the row's
// cell, so a partition only needs the rows of the cells the camera sees.
#include "renderer/front/r_sun_vis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"

namespace {

DvarKeptLookup s_shadowGeomOpt{"r_useShadowGeomOpt"};
DvarKeptLookup s_strictCull{"sm_strictCull"};

// The table is row-major: row c starts at word c * rowWords. litCells has its own size, set by
// R_BuildSunLitCells, so the two tables can briefly belong to different worlds between a clear and
// the rebuilds.
struct SunVisState {
  std::vector<uint32_t> table;  // cellCount rows
  std::vector<uint32_t> litCells;
  uint32_t rowWords = 0;
  uint32_t cellCount = 0;
};
SunVisState g_sun;

// Cell 0 is the top bit of word 0; cell 33 is word 1, mask 0x40000000. The camera view's cell bits
// are read with the same helper, so the layouts must stay equal.
inline bool testBit(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] & (0x80000000u >> (i & 31))) != 0; }
inline void setBit(uint32_t* bits, uint32_t i) { bits[i >> 5] |= 0x80000000u >> (i & 31); }

// The row doubles as the visited set. On a second directional light the starting cell's bit is
// already set, so the flood ends at once; that loses nothing, because connectivity does not depend
// on the light.
void floodConnectivity(const GfxWorldFront* w, uint32_t cell, uint32_t* row) {
  // An explicit stack: a long chain of cells must not exhaust the thread's.
  std::vector<uint32_t> stack{cell};
  while (!stack.empty()) {
    const uint32_t c = stack.back();
    stack.pop_back();
    // Two neighbours can both push a cell before it is popped; the second copy is dropped here.
    if (testBit(row, c)) continue;
    setBit(row, c);
    const GfxCell& cc = w->cells[c];
    for (uint32_t p = 0; p < cc.portalCount; ++p) {
      const uint32_t target = cc.portals[p].targetCell;
      if (target < w->cellCount && !testBit(row, target)) stack.push_back(target);
    }
  }
}

// Every word starts at zero, since the walks and floods only add bits. 70 cells give 3 words a row
// and 210 words in all; no world gives an empty table.
void sizeTables(const GfxWorldFront* w) {
  g_sun.cellCount = w ? w->cellCount : 0;
  g_sun.rowWords = (g_sun.cellCount + 31) / 32;
  g_sun.table.assign(size_t{g_sun.rowWords} * g_sun.cellCount, 0u);
}

// Lights 1 to the returned count are the directional ones; entry 0 is never used. The clamp keeps
// that last index inside the array: a sunLightCount of 2 with 2 primary lights yields 1.
uint32_t sunLightCount(const GfxWorldFront* w) {
  if (!w->primaryLights) return 0;
  return std::min(w->sunLightCount, w->primaryLightCount ? w->primaryLightCount - 1 : 0u);
}

}  // namespace

void R_ClearSunVisibility() {
  g_sun.table.clear();
  g_sun.litCells.clear();
  g_sun.rowWords = 0;
  g_sun.cellCount = 0;
}

void R_BuildSunVisibility() {
  const GfxWorldFront* w = R_GetWorld();
  sizeTables(w);
  if (!w || w->cellCount == 0) return;
  // With no directional light the loop below does not run and the rows stay zero, so strict
  // culling then finds no candidate cells.
  const uint32_t n = sunLightCount(w);
  const bool fill = w->shadowGeometry && Dvar_GetKeptBool(&s_shadowGeomOpt, true);
  DpvsWalkPlanes* walk = R_GetWalkPlanes();
  const DpvsWalkPlanes saved = *walk;
  for (uint32_t l = 1; l <= n; ++l) {
    const GfxWorldPrimaryLight& light = w->primaryLights[l];
    // A fourth component of 0 makes the eye a direction, the negated light direction, instead of a
    // point.
    walk->eye[0] = -light.dir[0];
    walk->eye[1] = -light.dir[1];
    walk->eye[2] = -light.dir[2];
    walk->eye[3] = 0.0f;
    walk->orthographic = true;
    // The sun's walk has no near or far plane; ones left by an earlier walk must not limit it.
    walk->nearPlane = DpvsPlane{};
    walk->farPlanePtr = nullptr;
    walk->currentNearPlane = nullptr;
    for (uint32_t c = 0; c < w->cellCount; ++c) {
      uint32_t* row = &g_sun.table[size_t{c} * g_sun.rowWords];
      if (fill)
        floodConnectivity(w, c, row);
      else
        R_SunPortalWalk(static_cast<int32_t>(c), row);
    }
  }
  // The camera's set-up gives the walk its own eye again; until then the
  // sun's stays, as a walk of the next view expects nothing of it.
  walk->currentViewPlanes = saved.currentViewPlanes;
}

void R_BuildSunLitCells() {
  const GfxWorldFront* w = R_GetWorld();
  g_sun.litCells.assign(w ? (w->cellCount + 31) / 32 : 0, 0u);
  if (!w) return;
  const uint32_t n = sunLightCount(w);
  if (n == 0 || !w->statics.trees || !w->drawSurfs || !w->statics.surfaceIndices) return;
  for (uint32_t c = 0; c < w->cellCount; ++c) {
    // Only the root node's own surface range is read, and one surface lit by lights 1 to n is
    // enough to mark the cell.
    const GfxCellTreeNode* root = w->statics.trees[c];
    if (!root) continue;
    for (uint32_t k = 0; k < root->surfaceCount; ++k) {
      const uint32_t surface = w->statics.surfaceIndices[root->firstSurface + k];
      const uint32_t light = DrawSurf_LightSet(w->drawSurfs[surface]);
      if (light >= 1 && light <= n) {
        setBit(g_sun.litCells.data(), c);
        break;
      }
    }
  }
}

uint32_t R_GetSunVisibilityRowWords() { return g_sun.rowWords; }
// The pointer leads into the table itself, so R_BuildSunVisibility and R_ClearSunVisibility
// invalidate it.
const uint32_t* R_GetSunVisibilityRow(uint32_t cell) {
  return cell < g_sun.cellCount && !g_sun.table.empty() ? &g_sun.table[size_t{cell} * g_sun.rowWords] : nullptr;
}
const uint32_t* R_GetSunLitCells() { return g_sun.litCells.empty() ? nullptr : g_sun.litCells.data(); }

bool R_IsSunShadowNeeded(int32_t sunShadowMode, bool sunCastsShadow, int32_t viewIndex) {
  if (sunShadowMode == 1) return true;
  if (sunShadowMode == 2 || !sunCastsShadow) return false;
  const GfxWorldFront* w = R_GetWorld();
  const uint32_t* lit = R_GetSunLitCells();
  // The lit table must cover this world's cells: 70 cells need 3 words. A shorter one would be
  // read past its end below.
  if (!w || !lit || g_sun.litCells.size() * 32 < w->cellCount) return false;
  const uint32_t* view = R_GetViewCellBits(viewIndex);
  for (uint32_t i = 0; i < (w->cellCount + 31) / 32; ++i)
    if (view[i] & lit[i]) return true;
  return false;
}

// Adding |n| * h to the centre's distance gives the distance of the corner farthest along the
// normal; at 0 or less the whole box is out. For normal (1, 0, 0), dist -10 and centre x 5, a half
// size of 4 gives -1, outside, and 6 gives 1, kept.
bool R_BoxOutsidePlane(const float* c, const float* h, const DpvsPlane& p) {
  const float* n = p.normal;
  return c[0] * n[0] + c[1] * n[1] + c[2] * n[2] + p.dist + std::fabs(n[0]) * h[0] + std::fabs(n[1]) * h[1] +
             std::fabs(n[2]) * h[2] <=
         0.0f;
}

namespace {
// Conservative: a box is dropped only when a single plane excludes all of it, so one beyond a
// corner of the volume may be kept.
bool cellOutside(const GfxCell& cell, const DpvsPlane* planes, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (R_BoxOutsidePlane(cell.centre, cell.halfSize, planes[i])) return true;
  return false;
}
}  // namespace

void R_AddSunPartitionCells(const CullFrustum* record, int32_t recordIndex, int32_t viewIndex) {
  R_AddSunPartitionCellsFrom(record, recordIndex, R_GetViewCellBits(viewIndex));
}

void R_AddSunPartitionCellsFrom(const CullFrustum* record, int32_t recordIndex, const uint32_t* view) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !record || !view || w->cellCount == 0) return;
  const int32_t count = static_cast<int32_t>(record->planeCount);
  // Without strict culling every cell is a candidate. Bits past cellCount are set too, but the
  // loop below stops at cellCount.
  std::vector<uint32_t> candidates((w->cellCount + 31) / 32, ~0u);
  if (Dvar_GetKeptBool(&s_strictCull, true)) {
    std::fill(candidates.begin(), candidates.end(), 0u);
    for (uint32_t c = 0; c < w->cellCount; ++c) {
      if (!testBit(view, c)) continue;
      const uint32_t* row = R_GetSunVisibilityRow(c);
      if (!row) continue;
      // Rows are read candidates.size() words long, so the table must have been built for the
      // current world.
      for (uint32_t i = 0; i < candidates.size(); ++i) candidates[i] |= row[i];
    }
  }
  for (uint32_t c = 0; c < w->cellCount; ++c) {
    if (!testBit(candidates.data(), c) || cellOutside(w->cells[c], record->planes, count)) continue;
    R_AddCellToView(recordIndex, static_cast<int32_t>(c), record->planes, count, count);
  }
}

void R_AddCellsInsideVolume(const DpvsPlane* planes, int32_t viewKind) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !planes) return;
  // The cells' commands go in a few at a time, in cell order.
  constexpr uint32_t AT_ONCE = 16;
  // Each command carries the caller's planes pointer, not a copy, so the four planes must stay in
  // place until the jobs have read them.
  GfxCellStaticCmd cmds[AT_ONCE];
  uint32_t held = 0;
  for (uint32_t c = 0; c < w->cellCount; ++c) {
    if (cellOutside(w->cells[c], planes, 4)) continue;
    const void* tree = w->statics.trees ? w->statics.trees[c] : nullptr;
    cmds[held++] = GfxCellStaticCmd{planes, tree, 4, 4, static_cast<uint16_t>(viewKind), c};
    if (held == AT_ONCE) {
      R_AddWorkerCmds(WRKCMD_CELL_STATIC, cmds, held, sizeof(cmds[0]));
      held = 0;
    }
  }
  // The remainder of the last batch: 35 cells go in as 16, 16 and 3.
  if (held) R_AddWorkerCmds(WRKCMD_CELL_STATIC, cmds, held, sizeof(cmds[0]));
}
