// The loaded world's brush models: the doors, platforms and other movers a
// map builds from world geometry, each a run of the world's surfaces with
// its local box. The records are the map's, copied into a table the client
// game writes its placements back into; model 0 is the world's own range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/r_public.h"

struct GfxSurface;

// Copies count records (at most R_MAX_BRUSH_MODELS) into the table; a record
// without a radius gets the one of its local box around the model's origin.
// Null or 0 empties it (the world's clear). Main thread, no frame running.
void R_SetBrushModels(const GfxBrushModel* records, uint32_t count);

// The load's checks: at most R_MAX_BRUSH_MODELS records, each run of
// surfaces inside the world's surfaceCount, each box not negative. False
// with the first fault in error.
bool R_CheckBrushModels(const GfxBrushModel* records, uint32_t count, uint32_t surfaceCount, char* error,
                        size_t errorSize);

// The world surfaces of a brush model (null and 0 without a world or when
// its run lies outside the current world's surfaces).
const GfxSurface* R_GetBrushModelSurfaces(const GfxBrushModel* brush, uint32_t* outCount);

// What the surface lists need of the brush models' surfaces: their
// materials join the world's sorted order while the world loads (the only
// time the renderer takes new materials), so that the frame's jobs read a
// fixed table from any thread. Main thread, inside the load's window of
// R_DescribeModelMaterial; a surface whose material cannot be described is
// not drawn by the entity lists.
void R_DescribeBrushModelMaterials();
// The surface entries of a brush model whose draw record's first surface
// record is at recordOffset (4-byte units of the scene surface buffer): one
// per surface in order, each naming its 24-byte record, its material
// description (null: not drawn), the world surface's lighting selector and
// light set. Their count (at most max); 0 without a world or a described
// brush model.
struct RBModelSurfaceInput;
int32_t R_GetBrushSurfaceInputs(const GfxBrushModel* brush, uint16_t recordOffset, RBModelSurfaceInput* out,
                                int32_t max);
