// Trail geometry: each trail of an effect becomes a ribbon or tube, one
// cross-section per living trail element shaped by the definition's
// profile, joined section to section by the profile's index pairs, with a
// texture coordinate that runs along the trail and may scroll, and lit per
// section. Trails are drawn after their effect's other surfaces.
#pragma once

#include <cstdint>

#include "effects/fx_defs.h"
#include "effects/fx_system.h"

struct CodeMeshBuffer;
struct GfxCodeMeshVertex;

inline constexpr int32_t FX_TRAIL_ELEMS_MAX_PER_TRAIL = 256;
// The renderer's warning for a trail longer than that (with its length).
inline constexpr int32_t FX_WARN_TRAIL_ELEMS = 60;
// Both fade floats at this value: the trail has no fade argument.
inline constexpr float FX_TRAIL_NO_FADE = 65504.0f;
// FxElemDef::flags: the section axes follow the trail's path.
inline constexpr uint32_t FX_ELEM_TRAIL_AXES_FOLLOW_PATH = 0x4000;
// FxElemDef::flags: the strongest primary light of a section's light-grid
// sample lights it from its direction.
inline constexpr uint32_t FX_ELEM_TRAIL_DIRECTIONAL_LIGHT = 0x200000;
// Every trail vertex's tangent word.
inline constexpr uint32_t FX_TRAIL_TANGENT_WORD = 0x3f7f7ffe;

// One profile vertex of a trail definition (32 bytes as stored).
struct FxTrailProfileVertex {
  float pos[2];
  float normal[2];
  float sOffset;
  float t;
  float lightNormal[2];
};
static_assert(sizeof(FxTrailProfileVertex) == 32);

// The trail definition (the type-specific record of a type-5 element
// definition) as drawing reads it, taken from its bytes.
struct FxTrailDefView {
  int32_t scrollTimeMsec;  // 0 no scrolling; the sign gives the direction
  int32_t repeatDist;      // world units per texture repeat
  float fade[2];
  int32_t vertCount;
  const FxTrailProfileVertex* verts;
  int32_t indCount;  // 16-bit entries: two per index pair
  const uint16_t* inds;
};
// False for a definition without a trail record or a profile that cannot
// be drawn (no vertices, no pairs, a pair naming a vertex the profile lacks).
bool FX_GetTrailDefView(const FxElemDef* elemDef, FxTrailDefView* out);
// Indices one pair of consecutive sections takes: six per index pair.
int32_t FX_TrailIndicesPerSegment(const FxTrailDefView* trailDef);

// One cross-section as drawing builds it.
struct FxTrailSegment {
  float origin[3];
  float s;  // texture coordinate along the trail
  float color[4];
  float width;
  float height;
  float rotation;
  float axis[2][3];
  float dirColor[3];  // directional light colour (with hasDirLight)
  float lightDir[3];
  bool hasDirLight;
  float pathDir[3];  // normalised direction from the previous section (zero for the first)
  float lightWrap;   // the definition's two trail light parameters
  float viewThreshold;
};

void FX_DrawEffectTrails(const FxDrawState* parent, CodeMeshBuffer* buffer, FxSystem* system, FxEffect* effect,
                         int32_t msecDraw);
void FX_DrawTrail(FxDrawState* drawState, FxTrail* trail);
// The texture offset shared by a trail, from the distance of its first
// drawn (oldest) element.
float FX_GetTrailTexCoordBase(const FxDrawState* drawState, float firstDistance);
// Writes one cross-section (the profile's vertex count of vertices);
// returns the vertex after the last one written.
GfxCodeMeshVertex* FX_EmitTrailSegmentVerts(const FxTrailDefView* trailDef, const FxTrailSegment* segment,
                                            GfxCodeMeshVertex* first, const float* cameraOrigin);
// The triangles between the section at firstVertex and the next one;
// returns the index after the last one written.
uint16_t* FX_EmitTrailSegmentIndices(const FxTrailDefView* trailDef, uint16_t firstVertex, uint16_t* out);
// The light of one section from the light grid (lighting modes 2 to 4).
void FX_LightTrailVertex(FxDrawState* drawState, FxTrailSegment* segment);

// Installs the effects' trail drawer in the draw passes.
void FX_RegisterTrailDrawer();
