// The spark mesh: the frame's vertex space for spark-fountain streaks (five
// floats a vertex) and its list of spark surfaces, each a run of streaks
// with one material, the effect's 20 surface constants and its atlas cell
// size. Producers on several workers reserve vertices and add surfaces at
// once; the users of the vertex buffer are counted under its critical
// section, and the first maps it.
#pragma once

#include <cstdint>

struct Material;

inline constexpr uint32_t R_SPARK_MESH_VERT_LIMIT = 64 * 96 * 6;
inline constexpr uint32_t R_SPARK_SURF_LIMIT = 64;
inline constexpr int32_t R_WARN_SPARK_SURF_LIMIT = 31;
inline constexpr int32_t R_WARN_SPARK_MESH_VERT_LIMIT = 59;
// Each spark is drawn as a streak of 8 vertices and 18 indices.
inline constexpr uint32_t R_SPARK_VERTS_PER_SPARK = 8;
inline constexpr uint32_t R_SPARK_INDICES_PER_SPARK = 18;

struct GfxSparkVertex {
  float xyz[3];
  float st[2];
};
static_assert(sizeof(GfxSparkVertex) == 20);

struct GfxSparkSurf {
  const Material* material;
  uint32_t indexCount;
  uint32_t firstVertex;
  float constants[20];
  float cellSize[2];
};

void R_BeginSparkMeshFill();
void R_EndSparkMeshFill();
// The users now and the most seen at once since the last reset.
int32_t R_GetSparkMeshUsers();
int32_t R_GetSparkMeshMaxUsers();
// The frame's spark mesh starts empty (the client frame's start).
void R_BeginSparkMeshFrame();

// False with the vertex-limit warning when the count does not fit.
bool R_ReserveSparkVerts(uint32_t count, uint32_t* outFirstVertex);
// A vertex of the frame's spark mesh; null past its end.
GfxSparkVertex* R_GetSparkVerts(uint32_t index);
// Refuses a material that cannot draw in the effect pass (the non-effect
// material warning naming "<sparksurf>") and the 65th surface of a frame.
void R_AddSparkSurf(const Material* material, uint32_t indexCount, uint32_t firstVertex, const float* constants,
                    const float* cellSize);

// What the frame holds: vertices reserved and surfaces added.
uint32_t R_GetSparkMeshVertCount();
uint32_t R_GetSparkSurfCount();
const GfxSparkSurf* R_GetSparkSurf(uint32_t index);
