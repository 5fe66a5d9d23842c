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
