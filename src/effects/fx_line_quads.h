// The frame's queued line quads (tracers the client game queues) drawn by
// the emissive pass as capsule-shaped volumes: two octagons joined by
// their sides, with the segment handed to the shader in two arguments.
#pragma once

#include <cstdint>

#include "effects/marks/fx_marks.h"

struct CodeMeshBuffer;
struct FxSystem;

inline constexpr uint32_t FX_LINE_QUAD_VERTS = 16;
inline constexpr uint32_t FX_LINE_QUAD_INDICES = 84;
inline constexpr uint32_t FX_LINE_QUAD_ARGS = 2;
inline constexpr const char* FX_LINE_QUAD_SURF_NAME = "PostLight";

// Each record in order: ends closer than 0.01 (or a width of 0 or less)
// draw nothing; when the buffer is full no further record is drawn.
// Returns how many were drawn.
uint32_t FX_DrawLineQuads(CodeMeshBuffer* buffer, const FxLineQuadQueue* queue, const FxSystem* system);
