// The client's breakable glass: the map's panes as initial pieces in a
// fixed pool of slots, a shared pool of packed 2D geometry, an in-use
// bitmask and per-cell bitmasks the renderer reads. The glass system is the
// body of the map's "fx_map" record, worked on in place; one exists (local
// client 0). Everything here runs on the main thread; the glass worker
// command and the renderer's glass jobs only read the pool while it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/fx_glass_system.h"

// Where the glass system sits in the map's effects record (after the map
// name's pointer).
inline constexpr size_t GLASS_MAP_RECORD_SYSTEM_OFFSET = 8;

// What the client game gathers once per frame for every pane that
// shatters in it.
struct GlassFrameShatterInfo {
  uint32_t paneCount;
  float areaSum;
  const float* viewOrigin;
};
static_assert(sizeof(GlassFrameShatterInfo) == 16);
static_assert(offsetof(GlassFrameShatterInfo, viewOrigin) == 8);

// Link origin of a slot that is in no cell.
inline constexpr float GLASS_UNLINKED_ORIGIN = 262144.0f;

// Packed 2D points: x in the low and y in the high 16 bits, signed, in
// 1/32 of a world unit.
inline constexpr uint32_t Glass_PackPoint(int32_t x32, int32_t y32) {
  return uint32_t(uint16_t(int16_t(x32))) | (uint32_t(uint16_t(int16_t(y32))) << 16);
}
inline constexpr int32_t Glass_PointX(uint32_t p) { return int16_t(uint16_t(p & 0xffffu)); }
inline constexpr int32_t Glass_PointY(uint32_t p) { return int16_t(uint16_t(p >> 16)); }

// ---- the client game's entry points ----
// Looks the map's record up (null map name: the "mapname" setting), checks
// its limits and resets to the initial pieces. A record whose counts break
// the pool limits gets no glass (one warning names the map).
void Glass_Start(const char* mapName = nullptr);
// Uses the given record (tests, and the start above).
void Glass_StartWith(GlassSystem* system, const char* mapName);
void Glass_Shutdown();
void Glass_ResetToInitial();
void Glass_FreeAllPieces();
void Glass_MarkGlassDamaged(uint32_t glassIndex);
void Glass_RemoveGlass(uint32_t glassIndex);
void Glass_ShatterGlass(uint32_t glassIndex, const float* impactPoint, const float* impulse,
                        const GlassFrameShatterInfo* info);

// The started system (null before Glass_Start or without a record).
GlassSystem* Glass_GetSystem();

// ---- the pool, for the other glass code ----
void Glass_EnforceBudget(const GlassFrameShatterInfo* info);
// The live slot of that glass (the highest one), else GLASS_NO_PIECE.
uint32_t Glass_FindGlassPiece(uint32_t glassIndex);
uint32_t Glass_AllocPiece(uint32_t outlineCount, uint32_t innerLoopUnits, uint32_t crackUnits, uint32_t faceUnits);
void Glass_FreePiece(uint32_t slot);
void Glass_CompactGeometry();
void Glass_LinkPiece(uint32_t slot);
void Glass_LinkMovingPiece(uint32_t slot);
void Glass_UnlinkPiece(uint32_t slot);
void Glass_DestroyPieceHinge(GlassPieceMotion* motion);
void Glass_DestroyPiecePhysics(GlassPieceMotion* motion);
// Total geometry units of a slot's block.
uint32_t Glass_PieceUnits(const GlassPieceState& state);
// The slot's packed outline points (outlineCount of them), null when the
// slot is not live or its geometry runs past the pool.
const uint32_t* Glass_PieceOutline(const GlassSystem* system, uint32_t slot);
bool Glass_IsSlotLive(const GlassSystem* system, uint32_t slot);

// A loose piece falls: with a body in the effects' physics world (not for
// pieces shattered far from the viewer, and only when already falling or
// by glass_physics_chance), else on the simple path from the glass time.
void Glass_StartFall(GlassSystem* system, uint32_t slot, const float* linearVelocity, const float* angularVelocity);
// A hinged or resting piece whose fall time came: it falls with its body's
// velocities (none: a random spin).
void Glass_ReleasePiece(GlassSystem* system, uint32_t slot);
// The slot's body gets the piece's collision shape (restored: the body was
// made again by a save's restore).
void Glass_SetPiecePhysicsShape(uint32_t slot, const GlassPieceDef* def, bool restored);
// Effects of a shatter over the piece (budget: how many large-piece
// effects it may play), at the impact marks on it, and the two plays (the
// second leaves its marks on the world).
void Glass_PlayShatterEffects(GlassSystem* system, uint32_t slot, const float (*axis)[3], const float* impulse,
                              float budget);
void Glass_PlayMarkEffects(GlassSystem* system, uint32_t slot, const float* impulse, const float (*axis)[3]);
void Glass_PlayEffect(const FxEffectDef* effect, const float* origin, const float* dir);
void Glass_PlayEffectAt(const FxEffectDef* effect, const float* origin, const float* dir);
// Where the glass's plays go instead of the effect system (tools and tests
// watching them; null: the effect system).
using GlassEffectPlayFn = void (*)(const FxEffectDef* effect, const float* origin, const float (*axis)[3],
                                   bool worldMarks);
void Glass_SetEffectPlayHook(GlassEffectPlayFn hook);

// Turns the live piece at slot into shards about the impact point.
void Glass_ShatterPiece(uint32_t slot, const float* impactPoint, const float* impulse,
                        const GlassFrameShatterInfo* info);

// ---- the frame and bullets ----
// Visits the live slots in ascending order; the callback may free the slot
// it is given.
using GlassPieceCallback = void (*)(GlassSystem* system, void* arg, uint32_t slot);
void Glass_ForEachPiece(GlassSystem* system, GlassPieceCallback callback, void* arg);
// The "glass" worker command: the glass clock takes the effect system's
// time, and every loose piece moves, lands or ends.
void Glass_FrameUpdate(int32_t localClientNum);
// A bullet from start to end splits the 4 nearest broken pieces it
// crosses (impulse: the push along the bullet's direction); nothing when
// "glass_break" is off.
void Glass_BulletHit(GlassSystem* system, const float* start, const float* end, float impulse);

// Binds the glass jobs to the renderer's worker queues.
void Glass_RegisterWorkerCmds();

// ---- save games ----
// The client game's save data: two 'g' bytes, then (a map with glass) the
// compacted geometry and the live pieces in slot order with their physics
// objects. The restore frees every live piece first; the pieces come back
// in slots 0, 1, ..., moving pieces with a new physics object and no
// hinge. A missing marker, more geometry than the pool holds or a piece
// count that reaches the slot limit is the fatal "GAME_ERR_SAVEGAME_BAD".
struct MemFile;
void Glass_Save(MemFile* file);
void Glass_Restore(MemFile* file);
