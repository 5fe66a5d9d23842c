// Light-grid point sampling (corners, weights, visibility and the chosen
// light set), the grid log and its ".grid" file, model lighting blocks and
// the lighting-state override of grid entry 1.
//
// The log is kept sorted ascending by (x, y, z) without duplicates: every
// insert goes to the place a binary search gives, and a loaded file is
// taken only when it already is in that order, so the written file always
// is too.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/math/math_half.h"
#include "core/memory/mem_alloc.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_light_grid_tree.h"
#include "core/print.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

namespace {

// The corner visibility of sampled cells: blocked-corner masks keyed by
// cell, direct-mapped.
constexpr uint32_t VIS_CACHE_SIZE = 4096;
// The slot number alone does not identify a cell, so the full cell is kept for comparison. The
// used flag tells an empty zeroed record from one that really holds cell (0, 0, 0).
struct VisRecord {
  int32_t cell[3];
  uint8_t blocked;
  bool used;
};

// Module state shared by the functions below. visLock covers the vis array. log is null or one
// block of R_LIGHT_GRID_LOG_BYTES, owned here and released by R_FreeLightGridLog.
struct SampleState {
  RLightGridTraceFn trace;
  std::mutex visLock;
  VisRecord vis[VIS_CACHE_SIZE];
  // the log
  GfxLightGridLogEntry* log;
  // Entries in use at the front of log; everything past it is stale or untouched memory, so
  // searches must stop here.
  uint32_t logCount;
  char logWorld[256];
  // blocks
  uint32_t rowStep;    // row pitch in halves
  uint32_t sliceStep;  // (slice pitch - 3 rows) in halves
  uint32_t rowPitch, slicePitch;
  // lighting state
  GfxLightingState current;
  // The state last handed to R_SetLightingState; current is the one whose effect is already in the
  // grid.
  GfxLightingState pending;
  bool changed;
  uint8_t outdoorByte;
  // Raw copy of grid entry 1 from before any override, put back when a state of kind 0 is applied.
  // It means nothing until saved is set.
  uint8_t savedEntry[sizeof(GfxLightGridEntry)];
  bool saved;
  GfxFxLightingLookup fxLookup;
};

SampleState g_ss;

bool dvarOn(const dvar* d) { return d && d->current.enabled; }

uint32_t visSlot(const int32_t* cell) {
  // Unsigned: the products wrap by design.
  const uint32_t x = static_cast<uint32_t>(cell[0]), y = static_cast<uint32_t>(cell[1]), z = static_cast<uint32_t>(cell[2]);
  // Multiplication binds tighter than the xor, so each axis is scattered before mixing. Cell (1,
  // 0, 0), for example, gives 73856093 % 4096 = slot 1117.
  return (x * 73856093u ^ y * 19349663u ^ z * 83492791u) % VIS_CACHE_SIZE;
}

bool visFind(const int32_t* cell, uint8_t* blocked) {
  std::lock_guard<std::mutex> hold(g_ss.visLock);
  const VisRecord& r = g_ss.vis[visSlot(cell)];
  // Different cells can share a slot, so a mismatch on any axis counts as a miss and the caller
  // traces again.
  if (!r.used || r.cell[0] != cell[0] || r.cell[1] != cell[1] || r.cell[2] != cell[2]) return false;
  *blocked = r.blocked;
  return true;
}

// Overwrites whatever cell held the slot before; losing a record costs a new trace, not a wrong
// answer, because visFind compares the whole cell.
void visStore(const int32_t* cell, uint8_t blocked) {
  std::lock_guard<std::mutex> hold(g_ss.visLock);
  VisRecord& r = g_ss.vis[visSlot(cell)];
  std::memcpy(r.cell, cell, sizeof(r.cell));
  r.blocked = blocked;
  r.used = true;
}

bool isReservedSingle(const GfxLightGrid* grid, uint32_t set) { return R_IsReservedLightSet(grid, set); }

// x decides first, then y, then z, so (1, 9, 9) sorts before (2, 0, 0). The load check, the insert
// search and the display search all depend on this one order; changing it would also make existing
// files fail the order check.
int compareLog(const GfxLightGridLogEntry& a, const GfxLightGridLogEntry& b) {
  if (a.x != b.x) return a.x < b.x ? -1 : 1;
  if (a.y != b.y) return a.y < b.y ? -1 : 1;
  if (a.z != b.z) return a.z < b.z ? -1 : 1;
  return 0;
}

// The shell triple of each block texel: layers 0 and 3 and the outer ring
// of layers 1 and 2 are the shell; the four inner texels of layer 1 (2)
// repeat the inner corners of layer 0 (3).
constexpr uint8_t BLOCK_TRIPLES[4][4][4] = {
    {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}},
    {{16, 17, 18, 19}, {20, 0, 3, 21}, {22, 12, 15, 23}, {24, 25, 26, 27}},
    {{28, 29, 30, 31}, {32, 40, 43, 33}, {34, 52, 55, 35}, {36, 37, 38, 39}},
    {{40, 41, 42, 43}, {44, 45, 46, 47}, {48, 49, 50, 51}, {52, 53, 54, 55}},
};

}  // namespace

// ===========================================================================
// Sampling
// ===========================================================================

void R_SetLightGridTrace(RLightGridTraceFn trace) { g_ss.trace = trace; }

// With no trace installed the result is 0, which R_LightGridCornerVisible reads as a clear line,
// so every corner then counts as visible.
uint32_t R_LightGridTrace(uint32_t hint, const float* start, const float* end, const void* bounds,
                          uint32_t modelIndex, uint32_t contentsMask) {
  return g_ss.trace ? g_ss.trace(hint, start, end, bounds, modelIndex, contentsMask) : 0;
}

// Records carry no link to a grid or trace function, so a mask stays in use until its slot is
// overwritten or cleared here.
void R_ClearLightGridVisCache() {
  std::lock_guard<std::mutex> hold(g_ss.visLock);
  for (auto& r : g_ss.vis) r = VisRecord{};
}

// A grid that follows the lighting state ignores its own layer field, and a negative state is
// treated as layer 0 rather than wrapping to a huge index.
uint32_t R_LightGridLayer(const GfxLightGrid* grid) {
  if (!grid) return 0;
  if (!grid->followsLightingState) return grid->layer;
  const int32_t state = R_GetLightingState();
  return state > 0 ? static_cast<uint32_t>(state) : 0u;
}

bool R_LightGridFindPoint(const GfxLightGrid* grid, uint32_t x, uint32_t y, uint32_t z, GfxLightGridPoint* out) {
  *out = GfxLightGridPoint{};
  // The record was zeroed above, so after any false return the caller can simply test entry
  // against 0.
  if (!grid || !grid->trees || grid->treeCount == 0) return false;
  // The lookup takes 16-bit coordinates. Without this test 65536 would be cut to 0 and find a
  // point on the far side of the grid; a negative cell cast to unsigned is refused here too.
  if (x > 0xFFFF || y > 0xFFFF || z > 0xFFFF) return false;
  const uint16_t cell[3] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z)};
  LightGridSample sample{};
  if (!R_LightGridLookup(grid->trees, grid->treeCount, R_LightGridLayer(grid), cell, &sample)) return false;
  *out = GfxLightGridPoint{cell[0], cell[1], cell[2], sample.subEntry, sample.entry, sample.flags, {}};
  return true;
}

// Corner bits are 4 for x, 2 for y and 1 for z, the same numbering as in R_LightGridSamplePoint,
// whose masks use the corner as a bit index.
bool R_LightGridCornerVisible(int32_t corner, const int32_t* cell, const float* point) {
  // Turns the corner back into world units: cell x 4096 gives 4096 * 32 - 131072 = 0, or 32 when
  // bit 4 is set.
  float pos[3] = {static_cast<float>(cell[0] * 32 - R_LIGHT_GRID_OFFSET + ((corner & 4) ? 32 : 0)),
                  static_cast<float>(cell[1] * 32 - R_LIGHT_GRID_OFFSET + ((corner & 2) ? 32 : 0)),
                  static_cast<float>(cell[2] * 64 - R_LIGHT_GRID_OFFSET + ((corner & 1) ? 64 : 0))};
  float d[3] = {point[0] - pos[0], point[1] - pos[1], point[2] - pos[2]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A point exactly on the corner has no direction. The factor 1 avoids a division by zero, and
  // since d is all zeros the corner then stays where it is.
  const float inv = len > 0.0f ? 1.0f / len : 1.0f;
  // Pulls the trace's end 0.01 units from the corner towards the point, so a surface touching the
  // corner itself does not end the trace.
  for (int i = 0; i < 3; ++i) pos[i] += d[i] * inv * 0.01f;
  return R_LightGridTrace(0, point, pos, nullptr, 0, R_LIGHT_GRID_TRACE_MASK) == 0;
}

// Works in two passes. The first looks up all eight corners and marks the usable ones; the second
// drops corners without entry, weight or sight and picks the light set from the rest. Dropped
// corners get entry 0 and weight 0, and the remaining weights are not rescaled here.
uint16_t R_LightGridSamplePoint(const GfxLightGrid* grid, const float* point, uint32_t fallback, float* weights,
                                GfxLightGridCorner* corners, uint16_t* inRange, uint32_t traceFree) {
  int32_t cell[3];
  R_LightGridCellOf(point, true, cell);
  // fz, the height fraction within the cell, decides below which half of the cell the point is in.
  const float fz = R_LightGridCellWeights(point, cell, weights);
  uint8_t flags[8] = {};
  for (int32_t k = 0; k < 8; ++k) {
    GfxLightGridPoint g{};
    R_LightGridFindPoint(grid, static_cast<uint32_t>(cell[0] + ((k >> 2) & 1)),
                         static_cast<uint32_t>(cell[1] + ((k >> 1) & 1)), static_cast<uint32_t>(cell[2] + (k & 1)), &g);
    corners[k] = GfxLightGridCorner{g.entry, g.entry ? g.lightSet : uint16_t(0), 255, 0};
    flags[k] = g.entry ? g.flags : 0;
    // A substituted corner gets set 0, so it adds light but no primary lights, and flags 3, so it
    // lights both halves. Trace-free sampling ignores the fallback.
    if (!traceFree && fallback && corners[k].entry == 0) {
      corners[k].entry = fallback;
      corners[k].lightSet = 0;
      flags[k] = 3;
    }
  }
  int32_t masked = 0;
  for (int32_t k = 0; k < 8; ++k) {
    if (!corners[k].entry) continue;
    bool usable;
    if (traceFree) {
      // Corners 0 and 1, the cell's own lower and upper grid points, answer for the whole cell, so
      // this test gives the same result for every k.
      usable = (flags[0] & 1) || (flags[1] & 2);
    } else {
      const bool up = (k & 1) != 0;
      // Lower corners need the lower half lit, or the upper half when the point is in it; upper
      // corners the reverse. With just the lower half lit, fz 0.25 makes all corners that have an
      // entry usable, while fz 0.75 leaves the lower four.
      usable = ((!up || fz < 0.5f) && (flags[0] & 1)) || ((up || fz >= 0.5f) && (flags[1] & 2));
    }
    if (usable) {
      corners[k].visibilityMask = static_cast<uint8_t>(1u << k);
      ++masked;
    }
  }
  if (Dvar_GetInt(rdv.r_vc_makelog) != 0) R_LightGridLogCorners(grid, cell);
  *inRange = (grid && grid->belowRangeLit == 0 && static_cast<uint32_t>(cell[2]) <= grid->lowestZ) ? 0 : 1;

  bool cached = false;
  uint8_t blockedMask = 0;
  // The mask is stored per cell, not per point: later points in the same cell take the result
  // traced from the first one.
  if (!traceFree && masked > 0) cached = visFind(cell, &blockedMask);
  // Trace when there is a usable corner and no stored mask; the mask gathered in traced is then
  // stored after the loop.
  const bool tracing = !traceFree && masked > 0 && !cached;
  uint8_t traced = 0;

  uint32_t best = 0;
  float bestWeight = 0.0f;
  bool haveUnblocked = false;
  for (int32_t k = 0; k < 8; ++k) {
    GfxLightGridCorner& c = corners[k];
    if (!c.entry) {
      weights[k] = 0.0f;
      continue;
    }
    // Also spares the trace for a corner that would add next to nothing.
    if (weights[k] < 0.001f) {
      weights[k] = 0.0f;
      c.entry = 0;
      continue;
    }
    if (!traceFree) {
      // A corner that was not marked usable is never traced and stays unblocked here.
      bool blocked = false;
      if (c.visibilityMask) {
        if (tracing) {
          blocked = !R_LightGridCornerVisible(k, cell, point);
          if (blocked) traced |= static_cast<uint8_t>(1u << k);
        } else if (cached) {
          blocked = (blockedMask >> k) & 1;
        }
      }
      // The first unblocked corner throws out all earlier ones, which were blocked, and restarts
      // the choice of set from itself. If corners 0 and 1 are blocked and 2 is clear, 0 and 1 are
      // wiped. When every corner is blocked none is wiped, so the point still gets light.
      if (!blocked && !haveUnblocked) {
        for (int32_t j = 0; j < k; ++j) {
          corners[j].entry = 0;
          weights[j] = 0.0f;
        }
        haveUnblocked = true;
        best = c.lightSet;
        bestWeight = weights[k];
        continue;
      }
      // Once a clear corner is known, later blocked ones are dropped. Before that they are kept as
      // a last resort and take part in the choice below.
      if (blocked && haveUnblocked) {
        c.entry = 0;
        weights[k] = 0.0f;
        continue;
      }
    }
    // Ranking of sets: any set beats 0, an ordinary set beats a reserved one whatever the weights,
    // and otherwise the heavier corner wins.
    if (best == 0) {
      best = c.lightSet;
      bestWeight = weights[k];
    } else if (c.lightSet == 0) {
      continue;
    } else if (isReservedSingle(grid, best)) {
      best = c.lightSet;
      bestWeight = weights[k];
    } else if (isReservedSingle(grid, c.lightSet)) {
      // best is an ordinary set at this point, so a reserved set cannot replace it even with a
      // larger weight.
      continue;
    } else if (weights[k] > bestWeight) {
      // The comparison is strict, so equal weights keep the lower-numbered corner. With set 5 at
      // 0.3 and then set 7 at 0.4, set 7 is chosen.
      best = c.lightSet;
      bestWeight = weights[k];
    }
  }
  if (tracing) visStore(cell, traced);
  return static_cast<uint16_t>(best);
}

// ===========================================================================
// The grid log
// ===========================================================================

bool R_LightGridLogName(const char* worldName, char* out, size_t outSize, bool* tooLong) {
  if (tooLong) *tooLong = false;
  if (!worldName || !worldName[0]) return false;
  // The log is written into the game folder: a name that climbs out of it
  // or names another root is refused.
  if (worldName[0] == '/' || worldName[0] == '\\' || std::strchr(worldName, ':')) return false;
  for (const char* p = worldName; *p; ++p) {
    // Any two dots in a row refuse the name, even inside a file name such as "a..b".
    if (p[0] == '.' && p[1] == '.') return false;
  }
  size_t len = std::strlen(worldName);
  // Looking for the dot after the last slash keeps folder names whole: "maps/v1.2/town" loses
  // nothing, while "maps/town.bsp" becomes "maps/town.grid".
  const char* slash = nullptr;
  for (const char* p = worldName; *p; ++p)
    if (*p == '/' || *p == '\\') slash = p;
  const char* dot = std::strrchr(slash ? slash : worldName, '.');
  if (dot) len = static_cast<size_t>(dot - worldName);
  // The suffix and its terminator take 6 bytes, so the longest stem is 58 characters: 58 + 6 just
  // fills the 64.
  if (len + 5 >= R_LIGHT_GRID_LOG_NAME_MAX || len + 6 > outSize) {
    if (tooLong) *tooLong = true;
    // Leaves the stem, cut to fit, in out so that the caller can name it in its error message.
    if (out && outSize) std::snprintf(out, outSize, "%.*s", static_cast<int>(std::min<size_t>(len, outSize - 1)), worldName);
    return false;
  }
  std::memcpy(out, worldName, len);
  // Six bytes: the five characters and the terminating zero.
  std::memcpy(out + len, ".grid", 6);
  return true;
}

void R_StartLightGridLog() {
  // An existing block is reused, so starting again empties the log without a new allocation.
  if (!g_ss.log) g_ss.log = static_cast<GfxLightGridLogEntry*>(Mem_VirtualAlloc(R_LIGHT_GRID_LOG_BYTES));
  g_ss.logCount = 0;
}

void R_FreeLightGridLog() {
  if (g_ss.log) Mem_VirtualFree(g_ss.log);
  g_ss.log = nullptr;
  g_ss.logCount = 0;
}

void R_SetLightGridLogWorld(const char* worldName) {
  std::snprintf(g_ss.logWorld, sizeof(g_ss.logWorld), "%s", worldName ? worldName : "");
}

const char* R_GetLightGridLogWorld() { return g_ss.logWorld; }

void R_LoadLightGridLogBytes(const uint8_t* bytes, size_t size) {
  if (!g_ss.log) return;
  g_ss.logCount = 0;
  // The count is already 0, so bad input leaves an empty log that can still be added to.
  if (!bytes || size % sizeof(GfxLightGridLogEntry) != 0) return;
  // Keeps the copy within the block. The cap is itself a multiple of 6, so no entry is cut in
  // half.
  const size_t take = std::min(size, R_LIGHT_GRID_LOG_BYTES);
  const uint32_t count = static_cast<uint32_t>(take / sizeof(GfxLightGridLogEntry));
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* b = bytes + size_t(i) * 6;
    // Each coordinate is read low byte first, as R_WriteLightGridLog writes it, whatever the
    // machine's byte order: bytes 0x34, 0x12 give 0x1234.
    g_ss.log[i] = GfxLightGridLogEntry{static_cast<uint16_t>(b[0] | (b[1] << 8)),
                                       static_cast<uint16_t>(b[2] | (b[3] << 8)),
                                       static_cast<uint16_t>(b[4] | (b[5] << 8))};
    // The binary-search insert needs a strictly ascending log.
    if (i > 0 && compareLog(g_ss.log[i - 1], g_ss.log[i]) >= 0) {
      Com_Printf(8, "^3light grid log is not in order - ignored\n");
      return;
    }
  }
  // Set after the last entry has passed, so a file that breaks the order halfway leaves the log
  // empty, not partly loaded.
  g_ss.logCount = count;
}

void R_LoadLightGridLog(const char* worldName) {
  R_FreeLightGridLog();
  R_SetLightGridLogWorld(worldName);
  // 0: no log; 1: a new, empty log; 2: the log goes on from the map's
  // ".grid" file of an earlier run.
  const int32_t mode = Dvar_GetInt(rdv.r_vc_makelog);
  if (mode == 0) return;
  char name[R_LIGHT_GRID_LOG_NAME_MAX];
  bool tooLong = false;
  const bool named = R_LightGridLogName(worldName, name, sizeof(name), &tooLong);
  if (!named && !tooLong) {
    Com_Printf(8, "^3light grid log: refusing the world name '%s'\n", worldName ? worldName : "");
    // The emptied name makes R_WriteLightGridLog write nothing, even if sampling starts a log
    // later.
    g_ss.logWorld[0] = 0;
    return;
  }
  R_StartLightGridLog();
  // A new log forms no file name now: a name too long fails when the log
  // is written.
  if (mode != 2) return;
  if (tooLong) {
    // Freed before the error is raised, so no log is left behind if Com_Error does not return.
    R_FreeLightGridLog();
    Com_Error(ERR_DROP, "\x1flight grid log filename '%s.grid' is too long\n", name);
  }
  void* buffer = nullptr;
  const int64_t size = FS_ReadFile(name, &buffer);
  // A failed read is not an error: the log started above simply stays empty.
  if (size >= 0 && buffer) R_LoadLightGridLogBytes(static_cast<const uint8_t*>(buffer), static_cast<size_t>(size));
  if (buffer) FS_FreeFile(buffer);
}

// Inserts at index without checking order or duplicates. The caller must pass the lower-bound
// position and must already have ruled out an equal entry, as R_LightGridLogCorners does.
bool R_LogLightGridPoint(uint16_t x, uint16_t y, uint16_t z, uint32_t index) {
  if (!g_ss.log) R_StartLightGridLog();
  if (g_ss.logCount >= R_LIGHT_GRID_LOG_MAX) {
    R_WarnOncePerFrame(R_WARN_LIGHT_GRID_LOG_FULL);
    return false;
  }
  // An index past the end becomes an append; otherwise the move below would get a wrapped, huge
  // size.
  if (index > g_ss.logCount) index = g_ss.logCount;
  // Opens a gap for the new entry; the ranges overlap, hence memmove. With 5 entries and index 2,
  // three entries move up by one.
  std::memmove(g_ss.log + index + 1, g_ss.log + index, size_t(g_ss.logCount - index) * sizeof(GfxLightGridLogEntry));
  g_ss.log[index] = GfxLightGridLogEntry{x, y, z};
  ++g_ss.logCount;
  return true;
}

void R_LightGridLogCorners(const GfxLightGrid* grid, const int32_t* cell) {
  // The swap changes the order in which the corners are visited, not which eight points they are.
  const int32_t bx = grid && grid->axisFlag ? 2 : 4;
  const int32_t by = grid && grid->axisFlag ? 4 : 2;
  for (int32_t k = 0; k < 8; ++k) {
    const int32_t x = cell[0] + ((k & bx) ? 1 : 0);
    const int32_t y = cell[1] + ((k & by) ? 1 : 0);
    const int32_t z = cell[2] + (k & 1);
    // Skips corners that the 16-bit entry could not hold, which would otherwise wrap to other
    // points.
    if (x < 0 || y < 0 || z < 0 || x > 0xFFFF || y > 0xFFFF || z > 0xFFFF) continue;
    const GfxLightGridLogEntry e{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z)};
    // Read again for each corner, because an insert raises the count and the first one may
    // allocate the block.
    const GfxLightGridLogEntry* begin = g_ss.log;
    const GfxLightGridLogEntry* end = g_ss.log ? g_ss.log + g_ss.logCount : nullptr;
    const GfxLightGridLogEntry* at =
        g_ss.log ? std::lower_bound(begin, end, e, [](const auto& a, const auto& b) { return compareLog(a, b) < 0; })
                 : nullptr;
    if (at && at != end && compareLog(*at, e) == 0) continue;
    // Without a log the position is 0, and R_LogLightGridPoint allocates the block before
    // inserting.
    R_LogLightGridPoint(e.x, e.y, e.z, at ? static_cast<uint32_t>(at - begin) : 0);
  }
}

// Ends the log on every path: it is freed whether the file was written, the name was refused or
// there was nothing to write.
void R_WriteLightGridLog() {
  if (!g_ss.log || !g_ss.logWorld[0]) {
    R_FreeLightGridLog();
    return;
  }
  char name[R_LIGHT_GRID_LOG_NAME_MAX];
  bool tooLong = false;
  const bool named = R_LightGridLogName(g_ss.logWorld, name, sizeof(name), &tooLong);
  if (named) {
    const size_t bytes = size_t(g_ss.logCount) * sizeof(GfxLightGridLogEntry);
    // An empty log still asks for one byte, so the allocation size is never 0; the file is then
    // written with length 0.
    uint8_t* out = static_cast<uint8_t*>(Mem_AllocZeroed(bytes ? bytes : 1));
    for (uint32_t i = 0; i < g_ss.logCount; ++i) {
      const uint16_t v[3] = {g_ss.log[i].x, g_ss.log[i].y, g_ss.log[i].z};
      for (int j = 0; j < 3; ++j) {
        out[i * 6 + j * 2] = static_cast<uint8_t>(v[j] & 0xFF);
        out[i * 6 + j * 2 + 1] = static_cast<uint8_t>(v[j] >> 8);
      }
    }
    FS_WriteFile(name, out, static_cast<int64_t>(bytes));
    Mem_Free(out);
  }
  // Must come before the error below, which may not return.
  R_FreeLightGridLog();
  if (tooLong) Com_Error(ERR_DROP, "\x1flight grid log filename '%s.grid' is too long\n", name);
}

// Draws nothing itself: it counts the logged points near the viewer that lie on the inner side of
// all the planes. A radius below 1 turns it off.
uint32_t R_ShowLightGridLog(const float* viewOrigin, const float (*planes)[4], int32_t planeCount) {
  const dvar* show = rdv.r_vc_showlog;
  if (!g_ss.log || !show) return 0;
  const int32_t radius = show->current.integer;
  if (radius < 1) return 0;
  int32_t origin[3];
  R_LightGridCellOf(viewOrigin, true, origin);
  uint32_t found = 0;
  // One layer above and below the viewer's, against radius cells sideways: radius 2 tests up to 5
  // * 5 * 3 = 75 points.
  for (int32_t z = origin[2] - 1; z <= origin[2] + 1; ++z)
    for (int32_t y = origin[1] - radius; y <= origin[1] + radius; ++y)
      for (int32_t x = origin[0] - radius; x <= origin[0] + radius; ++x) {
        if (x < 0 || y < 0 || z < 0 || x > 8192 || y > 8192 || z > 4096) continue;
        const float p[3] = {static_cast<float>(x * 32 - R_LIGHT_GRID_OFFSET),
                            static_cast<float>(y * 32 - R_LIGHT_GRID_OFFSET),
                            static_cast<float>(z * 64 - R_LIGHT_GRID_OFFSET)};
        // Plane normals point inwards, with the distance in the fourth value; a point exactly on a
        // plane counts as inside. With no planes every point passes.
        bool inside = true;
        for (int32_t i = 0; i < planeCount && inside; ++i)
          inside = p[0] * planes[i][0] + p[1] * planes[i][1] + p[2] * planes[i][2] - planes[i][3] >= 0.0f;
        if (!inside) continue;
        const GfxLightGridLogEntry e{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z)};
        if (std::binary_search(g_ss.log, g_ss.log + g_ss.logCount, e,
                               [](const auto& a, const auto& b) { return compareLog(a, b) < 0; }))
          ++found;
      }
  return found;
}

// The pointer lasts until the log is freed, and entries shift whenever a point is inserted, so
// callers should not hold on to positions.
const GfxLightGridLogEntry* R_GetLightGridLog(uint32_t* count) {
  if (count) *count = g_ss.logCount;
  return g_ss.log;
}

// ===========================================================================
// Model lighting blocks
// ===========================================================================

uint8_t R_ModelLightingBlockTriple(int32_t x, int32_t y, int32_t z) { return BLOCK_TRIPLES[z & 3][y & 3][x & 3]; }

// Must run before R_WriteModelLightingBlock: while both pitches are 0, every row of a block would
// land on the same 32 bytes.
void R_SetModelLightingPitch(uint32_t rowPitch, uint32_t slicePitch) {
  g_ss.rowPitch = rowPitch;
  g_ss.slicePitch = slicePitch;
  g_ss.rowStep = rowPitch / 2;
  g_ss.sliceStep = (slicePitch - 3 * rowPitch) / 2;
}

// Writes 64 texels of four halves each. triples must hold all 56 entries, and dest must reach 3
// slice pitches + 3 row pitches + 32 bytes.
void R_WriteModelLightingBlock(const uint16_t (*triples)[3], float alpha, uint8_t* dest) {
  const uint16_t a = FloatToHalf(alpha);
  for (int32_t z = 0; z < 4; ++z)
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        const uint8_t t = BLOCK_TRIPLES[z][y][x];
        const uint16_t texel[4] = {triples[t][0], triples[t][1], triples[t][2], a};
        std::memcpy(dest + size_t(z) * g_ss.slicePitch + size_t(y) * g_ss.rowPitch + size_t(x) * 8, texel, 8);
      }
}

void R_LightingBlockTriples(const GfxPackedLighting* packed, uint16_t (*triples)[3]) {
  float c[R_LIGHT_GRID_COEFFS][3];
  for (int k = 0; k < R_LIGHT_GRID_COEFFS; ++k)
    for (int j = 0; j < 3; ++j) c[k][j] = HalfToFloat(packed->halves[k][j]);
  bool done[R_LIGHTING_BLOCK_TRIPLES] = {};
  // Each triple is the lighting towards its texel's direction from the
  // block's centre, taken at the first texel that names it.
  for (int32_t z = 0; z < 4; ++z)
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        const uint8_t t = BLOCK_TRIPLES[z][y][x];
        // Whichever texel comes first gives the same result: triple 40 is met at (1, 1, 2) before
        // (0, 0, 3), but both lie in the same direction from the centre.
        if (done[t]) continue;
        done[t] = true;
        // The centre lies between texels, so no component is 0 and the length is at least about
        // 0.87, which makes the division below safe without a test.
        float d[3] = {x - 1.5f, y - 1.5f, z - 1.5f};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& v : d) v /= len;
        // The order must match the coefficient order of a lighting entry, since the sum below
        // pairs them by index.
        const float basis[R_LIGHT_GRID_COEFFS] = {1.0f,        d[1],        d[2],
                                                  d[0],        d[0] * d[1], d[1] * d[2],
                                                  3.0f * d[2] * d[2] - 1.0f, d[0] * d[2], d[0] * d[0] - d[1] * d[1]};
        for (int j = 0; j < 3; ++j) {
          float v = 0.0f;
          for (int k = 0; k < R_LIGHT_GRID_COEFFS; ++k) v += basis[k] * c[k][j];
          // The linear and quadratic terms can pull the sum below zero in directions away from the
          // light; such values are stored as black.
          triples[t][j] = FloatToHalf(v < 0.0f ? 0.0f : v);
        }
      }
}

void R_LightGridLightPoint(GfxLightGrid* grid, uint32_t entry, float alpha, int16_t primaryLight,
                           GfxPackedLighting* out, uint16_t* outColor) {
  const float one = 1.0f;
  float c[R_LIGHT_GRID_COEFFS][3];
  R_BlendLightGridEntries(grid, &entry, &one, 1, 1.0f, c);
  // A negative index means no primary light, and one past the grid's lights is ignored.
  if (primaryLight >= 0 && grid && grid->lights && static_cast<uint32_t>(primaryLight) < grid->lightCount) {
    // The primary light's colour joins the ambient term.
    const GfxPrimaryLight& l = grid->lights[primaryLight];
    for (int j = 0; j < 3; ++j) c[0][j] += l.color[j] * 0.001f;
  }
  if (out) R_PackLightGridCoeffs(c, alpha, out);
  if (outColor) {
    for (int j = 0; j < 3; ++j) outColor[j] = FloatToHalf(c[0][j]);
    outColor[3] = FloatToHalf(alpha);
  }
}

uint32_t R_LightGridLightModel(GfxLightGrid* grid, const float* pointA, const float* pointB, uint32_t defaultSet,
                               uint16_t id, const float* ambientOffset, const float* forcedOffset,
                               uint16_t* halfOut, uint32_t fallback) {
  return R_GetModelLighting(grid, pointA, pointB, defaultSet, id, ambientOffset, forcedOffset, halfOut, fallback);
}

// ===========================================================================
// Lighting state
// ===========================================================================

bool R_LightingStateChanged(const GfxLightingState* s) {
  // Compares with the applied state, not the pending one.
  const GfxLightingState& c = g_ss.current;
  if (s->kind != c.kind) return true;
  // With both kinds 0 there is no override, so differences in point or colour do not matter.
  if (s->kind == 0) return false;
  // Written as a negated equality so that a NaN also counts as a change.
  for (int i = 0; i < 3; ++i)
    if (!(s->point[i] == c.point[i]) || !(s->color[i] == c.color[i])) return true;
  return false;
}

// Records the request and empties the model lighting cache; the grid itself is not altered until
// R_ApplyLightingState runs.
void R_SetLightingState(const GfxLightingState* s) {
  g_ss.pending = *s;
  if (!R_LightingStateChanged(s)) return;
  g_ss.changed = true;
  // The render thread reads the cache: it waits while the cache resets, and
  // goes on unless the main thread held the device already.
  const bool held = R_MainHoldsRenderDevice();
  R_PauseRenderThread();
  R_ResetModelLightingCache();
  if (!held) R_ResumeRenderThread();
}

namespace {
// With the other eight coefficients cleared, the entry gives the same colour in every direction.
// Callers must have checked that entry 1 exists.
void encodeColorIntoEntry1(GfxLightGrid* grid, const float* color) {
  GfxLightGridEntry& e = grid->entries[1];
  e = GfxLightGridEntry{};
  for (int j = 0; j < 3; ++j) e.coeffs[0][j] = color[j];
}
}  // namespace

// Overrides entry 1 directly and leaves the current state and the changed flag as they were.
void R_ApplyLightingColor(const float* point, const float* color) {
  (void)point;
  GfxLightGrid* grid = R_GetLightGrid();
  if (grid && grid->entries && grid->entryCount > 1) encodeColorIntoEntry1(grid, color);
  // No stage records: the point's stage is the outdoor one.
  g_ss.outdoorByte = 1;
  R_UpdateFxLightingLookup();
}

void R_ApplyLightingState(const GfxLightingState* s) {
  if (!R_LightingStateChanged(s)) return;
  // Set before the lookup update at the end, which reads the kind and colour from current.
  g_ss.current = *s;
  g_ss.changed = true;
  GfxLightGrid* grid = R_GetLightGrid();
  if (s->kind == 0) {
    // Without a saved copy there is nothing to restore, and entry 1 keeps its present content.
    if (grid && grid->entries && grid->entryCount > 1 && g_ss.saved)
      std::memcpy(&grid->entries[1], g_ss.savedEntry, sizeof(GfxLightGridEntry));
    g_ss.outdoorByte = 1;
  } else {
    if (grid && grid->entries && grid->entryCount > 1) encodeColorIntoEntry1(grid, s->color);
    g_ss.outdoorByte = 1;
  }
  R_UpdateFxLightingLookup();
}

// Must run while entry 1 still holds the map's own lighting; after an override it would save the
// override colour instead. Resetting the kind to 0 makes the next override count as a change.
void R_SaveGridOutdoorEntry() {
  GfxLightGrid* grid = R_GetLightGrid();
  if (grid && grid->entries && grid->entryCount > 1) {
    std::memcpy(g_ss.savedEntry, &grid->entries[1], sizeof(GfxLightGridEntry));
    g_ss.saved = true;
    g_ss.outdoorByte = 1;
    g_ss.current.kind = 0;
  }
  R_UpdateFxLightingLookup();
}

// Rebuilds the effects lookup from the grid and the current state, so it has to run after either
// one changes.
void R_UpdateFxLightingLookup() {
  GfxFxLightingLookup& l = g_ss.fxLookup;
  const GfxLightGrid* grid = R_GetLightGrid();
  const bool many = grid && grid->entryCount > 1;
  l.mask = 255;
  if (dvarOn(rdv.r_useLightGridDefaultFXLightingLookup)) {
    l.light = 0;
    l.entry = many ? 1 : 0;
    // Returns with color untouched, so it holds whatever an earlier update left there.
    return;
  }
  l.light = g_ss.outdoorByte;
  l.entry = many ? 1 : 0;
  // An active override supplies its own colour, even when no grid is loaded.
  if (g_ss.current.kind != 0) {
    std::memcpy(l.color, g_ss.current.color, sizeof(l.color));
    return;
  }
  // Without an override the colour is the ambient term of entry 1; a grid lacking that entry, or
  // no grid, gives white.
  if (many && grid->entries) {
    std::memcpy(l.color, grid->entries[l.entry].coeffs[0], sizeof(l.color));
  } else {
    l.color[0] = l.color[1] = l.color[2] = 1.0f;
  }
}

const GfxFxLightingLookup* R_GetFxLightingLookup() { return &g_ss.fxLookup; }
const GfxLightingState* R_GetCurrentLightingState() { return &g_ss.current; }
const GfxLightingState* R_GetPendingLightingState() { return &g_ss.pending; }
uint8_t R_GetOutdoorLightByte() { return g_ss.outdoorByte; }
// Raised by R_SetLightingState and again by R_ApplyLightingState, and stays set until
// R_ClearLightingStateChangedFlag is called.
bool R_LightingStateChangedThisFrame() { return g_ss.changed; }
void R_ClearLightingStateChangedFlag() { g_ss.changed = false; }
