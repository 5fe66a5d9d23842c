// The glass pool: start and reset from the map's record, slot allocation
// and freeing, geometry compaction, the removal budget and the cell links.
#include "effects/glass/fx_glass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/print.h"
#include "effects/fx_dvars.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_services.h"
#include "effects/marks/fx_marks.h"
#include "renderer/front/r_glass.h"

namespace {

// Glass pieces live in numbered slots of parallel arrays (place, state, motion, thickness, link
// origin), and their geometry lies in blocks of one shared array of 32-bit units. Starting a map
// installs its system here and fills the first slots; the functions below then work on this
// pointer. Freeing a piece returns its slot to a free list at once but leaves its geometry block
// as a hole until Glass_CompactGeometry closes it. New blocks go only at the end of the used
// geometry, so shattering first runs the budget, which frees broken pieces and compacts.
GlassSystem* g_glass = nullptr;
// The map's piece definitions as the system reads them while it runs: the
// fast file keeps its records 4-byte aligned, and the definitions hold
// pointers, so they are read from an aligned copy; the map's own array is
// put back at the shutdown.
std::unique_ptr<GlassPieceDef[]> g_defCopies;
GlassPieceDef* g_mapDefs = nullptr;

void takeAlignedDefs(GlassSystem* gs) {
  g_mapDefs = gs->defs;
  if (!gs->defs || gs->defCount == 0) return;
  // A piece names its definition in a byte: no more can be reached.
  const uint32_t count = std::min<uint32_t>(gs->defCount, 256);
  // Always 256 zeroed entries, whatever the map's count, so that any byte index stays inside the
  // copy; entries past the count read as zeros.
  g_defCopies = std::make_unique<GlassPieceDef[]>(256);
  std::memcpy(static_cast<void*>(g_defCopies.get()), static_cast<const void*>(gs->defs),
              size_t(count) * sizeof(GlassPieceDef));
  gs->defs = g_defCopies.get();
}

void giveBackDefs(GlassSystem* gs) {
  // The pointer is put back before the copy is released, else the system would be left pointing at
  // freed memory.
  if (gs && g_defCopies && gs->defs == g_defCopies.get()) gs->defs = g_mapDefs;
  g_defCopies.reset();
  g_mapDefs = nullptr;
}

bool live(const GlassSystem* gs) { return gs && gs->active && gs->initPieceCount > 0; }

// Bits run from the top of each word, so that a count of leading zeros gives the lowest slot
// first: slot 0 is 0x80000000 of word 0, slot 33 is 0x40000000 of word 1.
void setBit(uint32_t* words, uint32_t i) { words[i >> 5] |= 0x80000000u >> (i & 31); }
void clearBit(uint32_t* words, uint32_t i) { words[i >> 5] &= ~(0x80000000u >> (i & 31)); }
bool testBit(const uint32_t* words, uint32_t i) { return (words[i >> 5] & (0x80000000u >> (i & 31))) != 0; }

// Visits the live slots in ascending order; the callback may free the slot
// it is given.
template <typename Visit>
void forEachLive(GlassSystem* gs, Visit visit) {
  for (uint32_t w = 0; w < gs->pieceWordCount; ++w) {
    // The walk uses a copy of the word, so a callback that clears its own bit does not disturb it.
    // With 0x50000000 in word 0, it visits slot 1, then slot 3.
    uint32_t bits = gs->inUse[w];
    while (bits) {
      const uint32_t b = uint32_t(__builtin_clz(bits));
      bits &= ~(0x80000000u >> b);
      const uint32_t slot = w * 32 + b;
      if (slot < gs->pieceLimit) visit(slot);
    }
  }
}

float dvarFloat(dvar* d, float fallback) { return d ? DvarFloat(d) : fallback; }
int32_t dvarInt(dvar* d, int32_t fallback) { return d ? DvarInt(d) : fallback; }

// The pool limits a map's record must keep, else the map gets no glass.
bool limitsHold(const GlassSystem& gs) {
  if (gs.initPieceCount > GLASS_MAX_INITIAL_PIECES || gs.pieceLimit > GLASS_MAX_SLOTS) return false;
  // The piece limit must be strictly larger than the initial count: the reset makes the slot after
  // the last initial piece the head of the free list, so that slot has to exist.
  if (gs.pieceLimit <= gs.initPieceCount || gs.geoDataLimit < gs.initGeoDataCount) return false;
  // One bit per slot, rounded up to whole words: 33 slots need 2 words.
  if (gs.pieceWordCount < (gs.pieceLimit + 31) / 32) return false;
  if (!gs.places || !gs.states || !gs.motions || !gs.geoData || !gs.inUse || !gs.linkOrigins ||
      !gs.halfThickness || !gs.initPieces || (gs.cellCount && !gs.cellBits) || (gs.initGeoDataCount && !gs.initGeoData))
    return false;
  // The initial pieces' blocks must lie inside the initial geometry, and
  // their definitions must exist.
  uint32_t units = 0;
  for (uint32_t i = 0; i < gs.initPieceCount; ++i) {
    const GlassPiece& p = gs.initPieces[i];
    if (p.defIndex >= gs.defCount || !gs.defs || p.outlineCount > 32) return false;
    units += uint32_t(p.outlineCount) + p.faceUnits;
  }
  // The initial blocks are laid end to end at 16-bit offsets, so their sum must fit the initial
  // geometry and that geometry must stay within 0xffff units.
  return units <= gs.initGeoDataCount && gs.initGeoDataCount <= 0xffffu;
}

}  // namespace

GlassSystem* Glass_GetSystem() { return g_glass; }

bool Glass_IsSlotLive(const GlassSystem* gs, uint32_t slot) {
  return gs && slot < gs->pieceLimit && gs->inUse && testBit(gs->inUse, slot);
}

uint32_t Glass_PieceUnits(const GlassPieceState& s) {
  return uint32_t(s.outlineCount) + s.innerLoopUnits + s.crackUnits + s.faceUnits;
}

const uint32_t* Glass_PieceOutline(const GlassSystem* gs, uint32_t slot) {
  if (!Glass_IsSlotLive(gs, slot) || !gs->states || !gs->geoData) return nullptr;
  const GlassPieceState& s = gs->states[slot];
  // The whole block is checked, not just the outline at its start. The returned pointer goes stale
  // when Glass_CompactGeometry moves the block.
  if (uint32_t(s.geoDataStart) + Glass_PieceUnits(s) > gs->geoDataLimit) return nullptr;
  return gs->geoData + s.geoDataStart;
}

// ---- start, reset, shutdown ---------------------------------------------------------

void Glass_StartWith(GlassSystem* gs, const char* mapName) {
  // This must come before the new system takes its copy. If the same system is started again, its
  // defs still point at the old copy, which would otherwise be saved as the map's array and then
  // freed while being read.
  if (g_glass) giveBackDefs(g_glass);
  g_glass = gs;
  if (!gs) return;
  takeAlignedDefs(gs);
  if (gs->initPieceCount > 0 && !limitsHold(*gs)) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "map '%s' has glass data beyond the glass pool's limits; it has no glass\n",
                     mapName ? mapName : "");
    // With a count of zero, live() is false and the reset returns early, so the unusable arrays
    // are not touched by them.
    gs->initPieceCount = 0;
  }
  gs->active = 1;
  gs->time = 0;
  gs->prevTime = 0;
  Glass_ResetToInitial();
}

void Glass_Start(const char* mapName) {
  // The record is kept under the map's file name, as the world is.
  const char* map = mapName ? mapName : Dvar_GetStringByName("mapname");
  if (!map) map = "";
  // A name that already begins with "maps/" is taken as it is; a bare name such as town becomes
  // maps/town.d3dbsp.
  char name[256];
  if (std::strncmp(map, "maps/", 5) == 0)
    std::snprintf(name, sizeof(name), "%s", map);
  else
    std::snprintf(name, sizeof(name), "maps/%s.d3dbsp", map);
  // The glass system sits at a fixed offset inside the record. Without a record, null is passed
  // on, which still gives back the previous map's definitions and leaves no system installed.
  void* record = FX_LoadMapEffects(name);
  Glass_StartWith(record ? reinterpret_cast<GlassSystem*>(static_cast<char*>(record) + GLASS_MAP_RECORD_SYSTEM_OFFSET)
                         : nullptr,
                  name);
}

void Glass_ResetToInitial() {
  GlassSystem* gs = g_glass;
  if (!gs || gs->initPieceCount == 0) return;
  // The cell bits hold one row of pieceWordCount words per cell, with one bit per slot.
  if (gs->cellBits) std::memset(gs->cellBits, 0, size_t(gs->cellCount) * gs->pieceWordCount * sizeof(uint32_t));
  std::memset(gs->inUse, 0, size_t(gs->pieceWordCount) * sizeof(uint32_t));
  uint32_t geo = 0;
  for (uint32_t i = 0; i < gs->initPieceCount; ++i) {
    const GlassPiece& p = gs->initPieces[i];
    GlassPieceMotion& m = gs->motions[i];
    m = GlassPieceMotion{};
    m.fallTime = GLASS_NOT_FALLING;
    gs->places[i] = p.place;
    GlassPieceState& s = gs->states[i];
    s = GlassPieceState{};
    s.texCoordOrigin[0] = p.texCoordOrigin[0];
    s.texCoordOrigin[1] = p.texCoordOrigin[1];
    s.supportMask = p.supportMask;
    s.area = p.area;
    s.lightingIndex = p.lightingIndex;
    s.defIndex = p.defIndex;
    s.outlineCount = p.outlineCount;
    s.glassIndex = uint16_t(i);
    // Offsets are a running sum in piece order, matching the initial geometry copied at the end:
    // pieces of 10, 9 and 12 units start at 0, 10 and 19.
    s.geoDataStart = uint16_t(geo);
    s.faceUnits = p.faceUnits;
    geo += uint32_t(p.outlineCount) + p.faceUnits;
    // The thickness and the place must be set before Glass_LinkPiece below, which builds the
    // piece's box from them.
    gs->halfThickness[i] = gs->defs[p.defIndex].halfThickness;
    setBit(gs->inUse, i);
    // A reset relinks every pane even where it already was.
    gs->linkOrigins[i][0] = gs->linkOrigins[i][1] = gs->linkOrigins[i][2] = GLASS_UNLINKED_ORIGIN;
    Glass_LinkPiece(i);
  }
  // The unused slots form the free list. Each keeps the number of the next one as raw bits in its
  // orientation[0], so a free slot's place is not a real place. With 5 initial pieces and a limit
  // of 8, the chain is 5, 6, 7, then GLASS_NO_PIECE.
  for (uint32_t slot = gs->initPieceCount; slot < gs->pieceLimit; ++slot) {
    gs->linkOrigins[slot][0] = gs->linkOrigins[slot][1] = gs->linkOrigins[slot][2] = GLASS_UNLINKED_ORIGIN;
    gs->motions[slot] = GlassPieceMotion{};
    const uint32_t next = slot + 1 < gs->pieceLimit ? slot + 1 : GLASS_NO_PIECE;
    std::memcpy(&gs->places[slot].orientation[0], &next, sizeof(next));
  }
  gs->geoDataCount = gs->initGeoDataCount;
  gs->activePieceCount = gs->initPieceCount;
  gs->firstFreePiece = gs->initPieceCount;
  gs->lastBudgetTime = 0;
  gs->needToCompact = 0;
  if (gs->initGeoDataCount) std::memcpy(gs->geoData, gs->initGeoData, size_t(gs->initGeoDataCount) * sizeof(uint32_t));
}

void Glass_FreeAllPieces() {
  GlassSystem* gs = g_glass;
  if (!gs || gs->initPieceCount == 0) return;
  forEachLive(gs, [](uint32_t slot) { Glass_FreePiece(slot); });
  // With no live slot left, compaction sets the used geometry back to 0 units.
  Glass_CompactGeometry();
}

void Glass_Shutdown() {
  GlassSystem* gs = g_glass;
  if (gs && gs->active) {
    // The pieces go while g_glass is still set, because freeing works through it; the definitions
    // are given back and the pointer cleared only afterwards.
    Glass_FreeAllPieces();
    gs->active = 0;
  }
  giveBackDefs(gs);
  g_glass = nullptr;
}

// ---- the client game's requests ---------------------------------------------------------

void Glass_MarkGlassDamaged(uint32_t glassIndex) {
  GlassSystem* gs = g_glass;
  if (!live(gs)) return;
  forEachLive(gs, [&](uint32_t slot) {
    if (gs->states[slot].glassIndex == glassIndex) gs->states[slot].flags |= GLASS_PIECE_DAMAGED;
  });
}

void Glass_RemoveGlass(uint32_t glassIndex) {
  GlassSystem* gs = g_glass;
  if (!live(gs)) return;
  forEachLive(gs, [&](uint32_t slot) {
    if (gs->states[slot].glassIndex == glassIndex) Glass_FreePiece(slot);
  });
}

void Glass_ShatterGlass(uint32_t glassIndex, const float* point, const float* impulse,
                        const GlassFrameShatterInfo* info) {
  GlassSystem* gs = g_glass;
  if (!live(gs) || !point) return;
  // The budget comes before the lookup because it may free slots and move geometry; a slot found
  // earlier could be gone by now.
  Glass_EnforceBudget(info);
  const uint32_t slot = Glass_FindGlassPiece(glassIndex);
  if (slot == GLASS_NO_PIECE) return;
  Glass_ShatterPiece(slot, point, impulse, info);
}

uint32_t Glass_FindGlassPiece(uint32_t glassIndex) {
  GlassSystem* gs = g_glass;
  if (!live(gs)) return GLASS_NO_PIECE;
  uint32_t found = GLASS_NO_PIECE;
  forEachLive(gs, [&](uint32_t slot) {
    // The walk does not stop at the first match, so if several live slots carry the index, the
    // highest-numbered one is returned.
    if (gs->states[slot].glassIndex == glassIndex) found = slot;
  });
  return found;
}

// ---- slots --------------------------------------------------------------------------------

uint32_t Glass_AllocPiece(uint32_t outlineCount, uint32_t innerLoopUnits, uint32_t crackUnits, uint32_t faceUnits) {
  GlassSystem* gs = g_glass;
  // A full pool is an ordinary result: callers must be ready for GLASS_NO_PIECE.
  if (!gs || gs->firstFreePiece == GLASS_NO_PIECE || gs->firstFreePiece >= gs->pieceLimit) return GLASS_NO_PIECE;
  // Each part's count is stored in a byte, so larger ones are refused rather than cut off.
  if (outlineCount > 0xff || innerLoopUnits > 0xff || crackUnits > 0xff || faceUnits > 0xff) return GLASS_NO_PIECE;
  const uint32_t units = outlineCount + innerLoopUnits + crackUnits + faceUnits;
  // Offsets are 16-bit unit indices.
  if (uint64_t(gs->geoDataCount) + units > gs->geoDataLimit || gs->geoDataCount > 0xffffu) return GLASS_NO_PIECE;
  const uint32_t slot = gs->firstFreePiece;
  uint32_t next;
  // The link has to be read out now, since the caller will write the new piece's orientation over
  // it.
  std::memcpy(&next, &gs->places[slot].orientation[0], sizeof(next));
  gs->firstFreePiece = next;
  ++gs->activePieceCount;
  setBit(gs->inUse, slot);
  // Only the geometry start, the four counts and the flags are set here. The other state fields,
  // the place and the motion keep what the slot held before, so the caller must fill them in.
  GlassPieceState& s = gs->states[slot];
  s.geoDataStart = uint16_t(gs->geoDataCount);
  gs->geoDataCount += units;
  s.outlineCount = uint8_t(outlineCount);
  s.innerLoopUnits = uint8_t(innerLoopUnits);
  s.crackUnits = uint8_t(crackUnits);
  s.faceUnits = uint8_t(faceUnits);
  s.flags = 0;
  return slot;
}

void Glass_DestroyPieceHinge(GlassPieceMotion* m) {
  if (!m || !m->hingeJoint) return;
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  if (phys.jointDestroy) phys.jointDestroy(FX_PHYSICS_WORLD, m->hingeJoint);
  // The handle is cleared even when no hook is installed, so a second call does nothing.
  m->hingeJoint = 0;
}

void Glass_DestroyPiecePhysics(GlassPieceMotion* m) {
  if (!m) return;
  // The hinge goes first, so that no joint outlives the object it belongs to.
  Glass_DestroyPieceHinge(m);
  if (!m->physicsObject) return;
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  if (phys.objDestroy) phys.objDestroy(FX_PHYSICS_WORLD, m->physicsObject);
  m->physicsObject = 0;
}

void Glass_FreePiece(uint32_t slot) {
  GlassSystem* gs = g_glass;
  if (!Glass_IsSlotLive(gs, slot)) return;
  const uint32_t head = gs->firstFreePiece;
  // The slot becomes the new head of the free list, so the next allocation reuses it first. This
  // overwrites orientation[0]: the piece's orientation must not be read after this call.
  std::memcpy(&gs->places[slot].orientation[0], &head, sizeof(head));
  gs->firstFreePiece = slot;
  --gs->activePieceCount;
  // With the bit cleared, freeing the same slot again returns at the top; a second push would make
  // the free list loop.
  clearBit(gs->inUse, slot);
  if (gs->motions[slot].physicsObject) Glass_DestroyPiecePhysics(&gs->motions[slot]);
  // No block moves here and geoDataCount stays as it is. Callers can therefore free many pieces
  // during a walk and compact once at the end.
  gs->needToCompact = 1;
  Glass_UnlinkPiece(slot);
  // The client's marks on the slot go with it (local client 0 is always
  // in use in this program).
  FX_RemoveGlassPieceMarks(0, uint16_t(slot));
}

void Glass_CompactGeometry() {
  GlassSystem* gs = g_glass;
  if (!gs || !gs->needToCompact) return;
  gs->needToCompact = 0;
  uint16_t slots[GLASS_MAX_SLOTS];
  uint32_t n = 0;
  forEachLive(gs, [&](uint32_t slot) {
    if (n < GLASS_MAX_SLOTS) slots[n++] = uint16_t(slot);
  });
  // In ascending order of start, blocks only move down, onto holes or space already vacated, so no
  // block still to be moved is overwritten.
  std::sort(slots, slots + n,
            [&](uint16_t a, uint16_t b) { return gs->states[a].geoDataStart < gs->states[b].geoDataStart; });
  // Blocks at 0 (10 units), 25 (5) and 30 (8): the first stays, the other two form one run of 13
  // units that moves to 10, their starts become 10 and 15, and 23 units are in use.
  uint32_t dest = 0;
  uint32_t i = 0;
  // Leading blocks already in place stay.
  while (i < n && gs->states[slots[i]].geoDataStart == dest) dest += Glass_PieceUnits(gs->states[slots[i++]]);
  while (i < n) {
    // One move for a run of adjacent blocks.
    const uint32_t runStart = gs->states[slots[i]].geoDataStart;
    uint32_t runEnd = runStart;
    const uint32_t first = i;
    while (i < n && gs->states[slots[i]].geoDataStart == runEnd) runEnd += Glass_PieceUnits(gs->states[slots[i++]]);
    if (runEnd > gs->geoDataLimit) runEnd = gs->geoDataLimit;
    // Source and target can overlap when the hole is smaller than the run, hence memmove.
    std::memmove(gs->geoData + dest, gs->geoData + runStart, size_t(runEnd - runStart) * sizeof(uint32_t));
    for (uint32_t k = first; k < i; ++k)
      gs->states[slots[k]].geoDataStart = uint16_t(gs->states[slots[k]].geoDataStart - (runStart - dest));
    dest += runEnd - runStart;
  }
  gs->geoDataCount = dest;
}

// ---- the budget -------------------------------------------------------------------------------

void Glass_EnforceBudget(const GlassFrameShatterInfo* info) {
  GlassSystem* gs = g_glass;
  // Runs at most once per value of the system's time, so only the first of several shatters at the
  // same time sizes the removal. Right after a reset both times are 0 and nothing is removed.
  if (!live(gs) || gs->lastBudgetTime >= gs->time) return;
  gs->lastBudgetTime = gs->time;
  const float shardSize = std::max(dvarFloat(fxDvars.glass_shard_maxsize, 300.0f), 1.0f);
  const float fringeSize = dvarFloat(fxDvars.glass_fringe_maxsize, 150.0f);
  const float maxPieces = float(std::max(dvarInt(fxDvars.glass_max_pieces_per_frame, 100), 1));
  const float area = info ? info->areaSum : 0.0f;
  const float fringe = fringeSize > 0.0f ? area / fringeSize * 0.25f : 0.0f;
  // Estimates the pieces about to appear. With the fallback sizes, an area of 3000 gives min(10,
  // 100) × 0.75 = 7.5 shards plus 3000 / 150 × 0.25 = 5 fringe pieces, cut to 12.
  int32_t expected = int32_t(std::min(area / shardSize, maxPieces) * 0.75f + fringe);
  expected = std::clamp(expected, 0, 512);
  // Allows 12 geometry units per expected piece, but asks for no more than half the pool.
  const int32_t geoNeeded = std::min(expected * 12, int32_t(gs->geoDataLimit / 2));
  int32_t piecesToFree = expected + int32_t(gs->activePieceCount) - int32_t(gs->pieceLimit);
  // The slot request is cut so that 100 pieces remain. With a limit of 150, 120 active and 80
  // expected, 50 would go and leave 70, so it becomes 20. A geometry shortage can still remove
  // more in the loop below.
  if (uint32_t(int32_t(gs->activePieceCount) - piecesToFree) < 100u) piecesToFree = int32_t(gs->activePieceCount) - 100;
  int32_t geoToFree = geoNeeded + int32_t(gs->geoDataCount) - int32_t(gs->geoDataLimit);
  if (piecesToFree <= 0 && geoToFree <= 0) return;

  struct Candidate {
    uint16_t priority;
    uint16_t slot;
  };
  Candidate candidates[GLASS_MAX_SLOTS];
  uint32_t n = 0;
  const float* view = info ? info->viewOrigin : nullptr;
  forEachLive(gs, [&](uint32_t slot) {
    const GlassPieceState& s = gs->states[slot];
    // Only pieces flagged as broken are candidates; intact panes are not given up for the budget.
    if (!(s.flags & GLASS_PIECE_BROKEN) || n >= GLASS_MAX_SLOTS) return;
    const float size = s.supportMask ? fringeSize : shardSize;
    // Size gives the lower half of the priority range: an area of 75 against a shard size of 300
    // scores 8191, and anything at or above the full size scores 32767.
    float p = size > 0.0f ? std::min(s.area / size * 32767.0f, 32767.0f) : 32767.0f;
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(p >= 0.0f)) p = 0.0f;
    if (view) {
      const float* o = gs->places[slot].origin;
      const float d = std::sqrt((o[0] - view[0]) * (o[0] - view[0]) + (o[1] - view[1]) * (o[1] - view[1]) +
                                (o[2] - view[2]) * (o[2] - view[2]));
      // Nearness gives the upper half: the full 32767.5 within 256 units, falling evenly to
      // nothing at 1024, so 640 units adds 16383.75. The largest sum, 65534.5, still fits the
      // 16-bit priority.
      if (d < 256.0f)
        p += 32767.5f;
      else if (d < 1024.0f)
        p += (1.0f - (d - 256.0f) / 768.0f) * 32767.5f;
    }
    candidates[n++] = {uint16_t(uint32_t(p)), uint16_t(slot)};
  });
  // Lowest priority first, so small pieces far from the view go before large or near ones.
  std::sort(candidates, candidates + n, [](const Candidate& a, const Candidate& b) { return a.priority < b.priority; });
  for (uint32_t i = 0; i < n && (piecesToFree > 0 || geoToFree > 0); ++i) {
    const uint32_t slot = candidates[i].slot;
    geoToFree -= int32_t(Glass_PieceUnits(gs->states[slot]));
    --piecesToFree;
    Glass_FreePiece(slot);
  }
  // Freed blocks become usable only now: until the holes are closed, Glass_AllocPiece still sees
  // the old end of the geometry.
  Glass_CompactGeometry();
}

// ---- cell links --------------------------------------------------------------------------------

void Glass_LinkPiece(uint32_t slot) {
  GlassSystem* gs = g_glass;
  if (!gs || slot >= gs->pieceLimit) return;
  const GlassPiecePlace& pl = gs->places[slot];
  float* link = gs->linkOrigins[slot];
  // Only the origin is compared: a piece that merely turned in place is not relinked.
  if (link[0] == pl.origin[0] && link[1] == pl.origin[1] && link[2] == pl.origin[2]) return;
  // The marker is stored instead of the real origin because the box below has no margin for
  // movement, which the distance test in Glass_LinkMovingPiece relies on.
  link[0] = link[1] = link[2] = GLASS_UNLINKED_ORIGIN;
  // The pane normal is the third axis row of the orientation.
  const float x = pl.orientation[0], y = pl.orientation[1], z = pl.orientation[2], w = pl.orientation[3];
  const float n[3] = {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
  const float r = pl.radius;
  const float t = gs->halfThickness[slot];
  // Centre and half sizes of the box around a disc of radius r and half thickness t facing along
  // n. A level pane with n = (0, 0, 1), r = 20 and t = 0.5 gets half sizes 20, 20 and 0.5.
  const float box[6] = {pl.origin[0],
                        pl.origin[1],
                        pl.origin[2],
                        std::sqrt(n[1] * n[1] + n[2] * n[2]) * r + std::fabs(n[0]) * t,
                        std::sqrt(n[0] * n[0] + n[2] * n[2]) * r + std::fabs(n[1]) * t,
                        std::sqrt(n[0] * n[0] + n[1] * n[1]) * r + std::fabs(n[2]) * t};
  R_LinkGlassPiece(slot, box, gs->cellBits, gs->cellCount, gs->pieceWordCount);
}

void Glass_LinkMovingPiece(uint32_t slot) {
  GlassSystem* gs = g_glass;
  if (!gs || slot >= gs->pieceLimit) return;
  const GlassPiecePlace& pl = gs->places[slot];
  float* link = gs->linkOrigins[slot];
  const float d[3] = {pl.origin[0] - link[0], pl.origin[1] - link[1], pl.origin[2] - link[2]};
  // The squared distance is compared with 16 × 16, so a piece keeps its links until it is at least
  // 16 units from where it was last linked.
  if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 256.0f) return;
  link[0] = pl.origin[0];
  link[1] = pl.origin[1];
  link[2] = pl.origin[2];
  // The 16 units of padding match that threshold, so the piece stays inside its linked box until
  // the next relink. Using the full radius on all axes makes the box hold for any rotation.
  const float h = pl.radius + 16.0f;
  const float box[6] = {pl.origin[0], pl.origin[1], pl.origin[2], h, h, h};
  R_LinkGlassPiece(slot, box, gs->cellBits, gs->cellCount, gs->pieceWordCount);
}

void Glass_UnlinkPiece(uint32_t slot) {
  GlassSystem* gs = g_glass;
  if (!gs || slot >= gs->pieceLimit) return;
  // Without the marker, a new piece placed in this slot at the same origin would look already
  // linked and be skipped.
  gs->linkOrigins[slot][0] = gs->linkOrigins[slot][1] = gs->linkOrigins[slot][2] = GLASS_UNLINKED_ORIGIN;
  R_UnlinkGlassPiece(slot, gs->cellBits, gs->cellCount, gs->pieceWordCount);
}
