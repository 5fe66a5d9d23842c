// Small services of the effect system beside its elements: the resting
// effects of ejected shell casings by surface, the frame's camera-facing
// code sprites the client game and the HUD ask for, the double-buffered
// sight-blocking points drawing fills and the visibility test reads, and
// the lookup of a map's effects asset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/fx_system.h"

struct CodeMeshBuffer;
struct FxElemUpdateState;

// ---- shell casings at rest ----
inline constexpr int32_t FX_SHELL_EJECT_KIND_COUNT = 6;
inline constexpr int32_t FX_SURFACE_TYPE_COUNT = 53;
// How effects read the client game's surface-effects asset (the
// database's SurfaceFxTable record, which sits above effects): its second
// field points to kind × 53 + surface type effect definitions (entries may
// be null).
struct FxSurfaceFxLayout {
  const char* name;
  const FxEffectDef* const* effects;
};
static_assert(sizeof(FxSurfaceFxLayout) == 16 && offsetof(FxSurfaceFxLayout, effects) == 8);
// The kind (0 to 5) of a resting shell-eject effect name, after a leading
// "fx/" and then "vfx/" (any case); -1 for every other name.
int32_t FX_GetShellEjectKind(const char* name);

// ---- code sprites ----
inline constexpr int32_t FX_CODE_SPRITE_LIMIT = 33;
// Bit 0: lifted by its size along world z; bit 1: the size is a fraction
// of the view instead of world units.
inline constexpr uint32_t FX_CODE_SPRITE_LIFT = 0x1;
inline constexpr uint32_t FX_CODE_SPRITE_VIEW_SIZE = 0x2;
struct FxCodeSprite {
  const Material* material;
  float color[4];
  float origin[3];
  float size;
  float minSize;
  uint32_t flags;
};
static_assert(sizeof(FxCodeSprite) == 48);
struct FxCodeSpriteList {
  int32_t count;
  uint8_t pad4[28];
  FxCodeSprite sprites[FX_CODE_SPRITE_LIMIT];
};
static_assert(offsetof(FxCodeSpriteList, sprites) == 32);
// Copies the sprite into this frame's list; false (dropped) when the list
// already holds 33.
bool FX_AddCodeSprite(const FxCodeSprite* sprite);
const FxCodeSpriteList* FX_GetCodeSpriteList();
// Empties the list (the client frame's reset).
void FX_ClearCodeSprites();
// Empties the frame's world sprites (FX_AddHudSprite; the client frame's
// reset too): the limit is a frame's, not the level's.
void FX_ClearHudSprites();
// Draws the frame's list into the buffer seen from the camera (origin, axis
// rows and the tangent of half the horizontal field of view).
void FX_DrawCodeSprites(CodeMeshBuffer* buffer, const FxCamera* camera);
// A quad of half-size `size` facing the camera; nothing when the buffer has
// no room.
void FX_DrawCodeSprite(CodeMeshBuffer* buffer, const Material* material, const float* centre, float size,
                       const float* color, uint32_t flags, const FxCamera* camera);
// As above, first grown so that it never looks smaller than minSize of the
// view; behind the viewer (depth below 1e-6) with minSize > 0 it is skipped.
void FX_DrawCodeSpriteMinSize(CodeMeshBuffer* buffer, const Material* material, const float* centre, float size,
                              float minSize, const float* color, uint32_t flags, const FxCamera* camera);
void FX_BuildCodeSpriteQuad(CodeMeshBuffer* buffer, const Material* material, const float* centre, float size,
                            const float* color, const FxCamera* camera);
// The code-mesh 10:10:10:2 packing: each component clamped to [-1, 1],
// (c + 1) × 511.5 truncated; bits 30 and 31 set.
uint32_t FX_PackCodeMeshUnitVec(const float* v);

// ---- sight-blocking points ----
inline constexpr int32_t FX_VISIBILITY_POINTS_USED = 255;
// Adds a point to the list being filled (any drawing thread); dropped past
// 255.
void FX_QueueVisibilityPoint(FxSystem* system, const float* origin, float radius, float opacity);
// Exchanges the filled and the readable list under the visibility lock,
// empties the next one to fill and makes this client's readable list the
// one the visibility test reads.
void FX_SwapVisibilityPointLists(int32_t localClientNum);
// The client whose readable list the visibility test reads.
int32_t FX_GetVisibilityClient();
// Copies up to maxCount points of the readable list under the lock; the
// number copied.
int32_t FX_CopyReadableVisibilityPoints(int32_t localClientNum, FxVisibilityPoint* out, int32_t maxCount);

// ---- map effects ----
// Where the map's effects asset comes from: the asset database, above
// effects, installs it. `find` answers the address of the one loaded
// "fx_map" record after looking the map's asset up.
struct FxMapEffectsSource {
  void* (*find)(const char* mapName);
};
void FX_SetMapEffectsSource(const FxMapEffectsSource* source);
// The map-effects record (null before the database installed its source).
void* FX_LoadMapEffects(const char* mapName);
