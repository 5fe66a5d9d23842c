// The glass pool in a save game: live pieces, their geometry and their
// physics objects; the random cursor, the budget time and the renderer's
// cell links are not kept (the links are made again by the restore).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/text/localize.h"
#include "effects/fx_physics_hooks.h"
#include "effects/glass/fx_glass.h"

namespace {

constexpr uint8_t MARKER = 'g';

[[noreturn]] void badSave() { Sys_Error("%s", Loc_SafeGetLocalizedString("GAME_ERR_SAVEGAME_BAD")); }

bool hasGlass(const GlassSystem* gs) { return gs && gs->initPieceCount > 0; }

// Bits run from the top of each word down: slot 35 is word 1, mask 0x10000000.
void setLive(GlassSystem* gs, uint32_t slot) { gs->inUse[slot >> 5] |= 0x80000000u >> (slot & 31); }

// A free slot keeps the index of the next free one in the first four bytes of its orientation, so
// a call on a live slot would overwrite the piece's rotation.
void setNextFree(GlassSystem* gs, uint32_t slot, uint32_t next) {
  std::memcpy(&gs->places[slot].orientation[0], &next, sizeof(next));
}

}  // namespace

void Glass_Save(MemFile* file) {
  // The markers go out before the pool is looked at, so the restore can read them whether or not
  // there is any glass.
  const uint8_t markers[2] = {MARKER, MARKER};
  MemFile_WriteData(file, 2, markers);
  GlassSystem* gs = Glass_GetSystem();
  if (!hasGlass(gs)) return;
  gs->needToCompact = 1;
  Glass_CompactGeometry();
  const uint32_t units = std::min(gs->geoDataCount, gs->geoDataLimit);
  MemFile_WriteData(file, 4, &units);
  MemFile_WriteData(file, static_cast<int32_t>(units * sizeof(uint32_t)), gs->geoData);
  uint32_t live = 0;
  for (uint32_t slot = 0; slot < gs->pieceLimit; ++slot) live += Glass_IsSlotLive(gs, slot);
  MemFile_WriteData(file, 4, &live);
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  for (uint32_t slot = 0; slot < gs->pieceLimit; ++slot) {
    if (!Glass_IsSlotLive(gs, slot)) continue;
    MemFile_WriteData(file, sizeof(GlassPiecePlace), &gs->places[slot]);
    MemFile_WriteData(file, sizeof(GlassPieceState), &gs->states[slot]);
    MemFile_WriteData(file, sizeof(GlassPieceMotion), &gs->motions[slot]);
    if (gs->motions[slot].physicsObject && phys.objSave)
      phys.objSave(FX_PHYSICS_WORLD, gs->motions[slot].physicsObject, file);
  }
}

void Glass_Restore(MemFile* file) {
  uint8_t markers[2] = {0, 0};
  MemFile_ReadData(file, 2, markers);
  if (markers[0] != MARKER || markers[1] != MARKER) badSave();
  GlassSystem* gs = Glass_GetSystem();
  if (!hasGlass(gs)) return;
  Glass_FreeAllPieces();
  uint32_t units = 0;
  MemFile_ReadData(file, 4, &units);
  // Tested before the read, which writes straight into the pool's geometry.
  if (units > gs->geoDataLimit) badSave();
  MemFile_ReadData(file, static_cast<int32_t>(units * sizeof(uint32_t)), gs->geoData);
  gs->geoDataCount = units;
  uint32_t count = 0;
  MemFile_ReadData(file, 4, &count);
  // At least one slot has to stay free: firstFreePiece becomes count, and the last slot takes the
  // end of the free list.
  if (count >= gs->pieceLimit) badSave();
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  std::memset(gs->inUse, 0, size_t(gs->pieceWordCount) * sizeof(uint32_t));
  // Records carry no slot number, so the pieces close up: live slots 2, 5 and 9 come back as 0, 1
  // and 2.
  for (uint32_t slot = 0; slot < count; ++slot) {
    MemFile_ReadData(file, sizeof(GlassPiecePlace), &gs->places[slot]);
    GlassPieceState& s = gs->states[slot];
    MemFile_ReadData(file, sizeof(GlassPieceState), &s);
    GlassPieceMotion& m = gs->motions[slot];
    MemFile_ReadData(file, sizeof(GlassPieceMotion), &m);
    // A piece's geometry and definition lie inside their pools.
    if (s.defIndex >= gs->defCount || uint32_t(s.geoDataStart) + Glass_PieceUnits(s) > units) badSave();
    // Half thickness is not in the saved records; it comes from the definition, whose index has
    // just been checked.
    gs->halfThickness[slot] = gs->defs[s.defIndex].halfThickness;
    m.hingeJoint = 0;
    if (m.physicsObject) {
      // The saved handle only says that object data is next in the file; the piece gets the loaded
      // object's handle, or 0 without a load hook.
      m.physicsObject = phys.objLoad ? phys.objLoad(FX_PHYSICS_WORLD, file) : 0;
      setLive(gs, slot);
      if (m.physicsObject) Glass_SetPiecePhysicsShape(slot, &gs->defs[s.defIndex], true);
      Glass_LinkMovingPiece(slot);
    } else {
      setLive(gs, slot);
      Glass_LinkPiece(slot);
    }
  }
  // With a limit of 8 and 5 pieces the links are 5 to 6 and 6 to 7; slot 7 ends the list.
  for (uint32_t slot = count; slot + 1 < gs->pieceLimit; ++slot) setNextFree(gs, slot, slot + 1);
  setNextFree(gs, gs->pieceLimit - 1, GLASS_NO_PIECE);
  gs->activePieceCount = count;
  gs->firstFreePiece = count;
  gs->needToCompact = 0;
}
