// Beams: straight streaks between two points that live for one client-game
// frame (bullet tracers, lasers). The client game queues them on the main
// thread; the emissive pass builds each one, facing the screen, straight
// into the code-mesh buffer: a flat ribbon with a cap at each end, or a
// rounded half-tube whose open side faces away from the camera.
//
// The frame's list has two halves: FX_ClearBeams starts the other one, so
// the main thread can queue the next frame's beams while a worker still
// draws the last frame's (the draw job carries the list it was given).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math/math_types.h"

struct CodeMeshBuffer;
struct FxCamera;
struct Material;

inline constexpr uint8_t FX_BEAM_KIND_TRACER = 0;
inline constexpr uint8_t FX_BEAM_KIND_BEAM = 1;
inline constexpr int32_t FX_BEAM_LIMIT = 48;
inline constexpr int32_t FX_BEAM_COLOR_KEYS = 5;
inline constexpr int32_t FX_BEAM_RING_VERTS = 17;
inline constexpr int32_t FX_BEAM_RING_QUADS = 16;
inline constexpr int32_t FX_BEAM_ARGS = 2;
inline constexpr const char* FX_BEAM_SURF_NAME = "Beam";
// The packed normal and tangent every beam vertex carries.
inline constexpr uint32_t FX_BEAM_NORMAL_WORD = 0x3FFE7F7Fu;
inline constexpr uint32_t FX_BEAM_TANGENT_WORD = 0x3F7F7FFEu;
// The texture coordinate pair (1, 1) of the cap vertices, as half floats.
inline constexpr uint32_t FX_BEAM_CAP_TEXCOORD = 0x3c003c00u;
// Projected directions shorter than this (squared) are seen end-on.
inline constexpr float FX_BEAM_MIN_SCREEN_LENGTH_SQ = 2e-6f;

// One queued beam. Tracers (kind 0) place their five colour keys at 0,
// 0.1, 0.5, 0.9 and 1 of the length, keep one width and use endWidth as
// the amplitude of their wiggle; beams (kind 1) blend the first two keys,
// widen from width to endWidth, offset the texture across the ribbon by
// texOffset and may be rounded. Widths are half-widths.
struct FxBeam {
  uint8_t kind;
  uint8_t pad1[3];
  float start[3];
  float end[3];
  float colors[FX_BEAM_COLOR_KEYS][4];
  float width;
  const Material* material;
  uint8_t segmentCount;  // 1 to 255 (0 draws as 1)
  uint8_t pad121[3];
  float endWidth;
  float texOffset;
  uint8_t rounded;
  uint8_t pad133[3];
};
static_assert(sizeof(FxBeam) == 136);
static_assert(offsetof(FxBeam, start) == 4 && offsetof(FxBeam, colors) == 28 && offsetof(FxBeam, width) == 108);
static_assert(offsetof(FxBeam, material) == 112 && offsetof(FxBeam, segmentCount) == 120);
static_assert(offsetof(FxBeam, endWidth) == 124 && offsetof(FxBeam, texOffset) == 128);
static_assert(offsetof(FxBeam, rounded) == 132);

struct FxBeamList {
  FxBeam beams[FX_BEAM_LIMIT];
  int32_t count;
};

// Copies the beam into this frame's list (main thread); false when 48 are
// queued already (the beam is dropped) or the beam is null.
bool FX_AddBeam(const FxBeam* beam);
// Starts an empty list for the next frame.
void FX_ClearBeams();
// The list being filled this frame.
const FxBeamList* FX_GetBeams();

// Draws the list's beams into the buffer as the camera sees them; beams
// behind the camera or seen end-on are skipped; once the buffer refuses
// space no further beam is drawn. Returns how many were drawn.
int32_t FX_DrawBeams(CodeMeshBuffer* buffer, const FxBeamList* beams, const FxCamera* camera);

// Geometry sizes of one beam of n segments.
inline constexpr uint32_t FX_BeamVertexCount(uint32_t segments, bool rounded) {
  return rounded ? (segments + 1) * FX_BEAM_RING_VERTS : segments * 2 + 4;
}
inline constexpr uint32_t FX_BeamIndexCount(uint32_t segments, bool rounded) {
  return rounded ? segments * FX_BEAM_RING_QUADS * 6 : (segments + 1) * 6;
}

// World points to view space: x to the right, y up, z along the view, from
// the camera's origin and axis rows (forward, left, up). Row-vector
// convention: view = (p, 1) × out.
void FX_BuildBeamViewMatrix(Mat44 out, const float (*viewAxis)[3], const float* viewOrigin);
// World points to clip space: the view matrix times a projection whose x
// and y scales are 1 / tan of half the fields of view, w the depth, and z
// the depth past the near distance (the clip plane: z >= 0 is in front).
void FX_BuildBeamProjection(Mat44 out, const FxCamera* camera);
// Clips the clip-space segment against the near plane (z >= 0); on return
// start and end are the remaining part and t0, t1 (either may be null)
// their positions along the original segment. False when nothing remains.
bool FX_ClipBeamSegment(float* start, float* end, float* t0, float* t1);
inline bool FX_ClipBeamSegment(float* start, float* end) { return FX_ClipBeamSegment(start, end, nullptr, nullptr); }
