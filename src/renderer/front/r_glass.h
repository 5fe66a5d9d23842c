// Glass surfaces: the effects' "glass verts" job builds every visible glass
// piece into the frame's glass vertex and index buffers; this module maps
// them, hands out ranges under their limits, records one draw surface per
// piece in one of two lists (768 pieces together) and copies the lists into
// the view's draw lists, grouped by material or depth-sorted.
#pragma once

#include <cstdint>

struct Material;

inline constexpr uint32_t R_GLASS_SURF_LIMIT = 768;
inline constexpr uint32_t R_GLASS_VERT_LIMIT = 768 * 11;
inline constexpr uint32_t R_GLASS_INDEX_LIMIT = 768 * 24;
inline constexpr int32_t R_WARN_GLASS_SURF_LIMIT = 29;
inline constexpr int32_t R_WARN_GLASS_INDEX_LIMIT = 55;
inline constexpr int32_t R_WARN_GLASS_VERT_LIMIT = 56;

// A glass draw surface: key (sort value at bits 48-63, sorted material at
// 34-46, the low 18 bits of the surface index at 13-30, bit 11 set), the
// piece's byte parameter, its triangles, draw argument and first vertex.
struct GlassSurf {
  uint64_t key;
  uint8_t zero;
  uint8_t param;
  uint16_t triCount;
  uint8_t pad12[4];
  uint64_t drawArg;
  uint16_t firstVertex;
  uint8_t pad26[6];
};
static_assert(sizeof(GlassSurf) == 32);

// One piece as the effects describe it.
struct GlassPieceDesc {
  const Material* material;
  uint32_t surfaceIndex;
  uint8_t param;
  uint8_t lit;
  uint8_t list;  // 0: list 0, else list 1
  uint16_t firstVertex;
  uint64_t drawArg;
  uint32_t indexCount;
  uint32_t pieceNumber;
  uint16_t sortValue;
};

// A glass vertex (32 bytes; its contents are the effects' and the backend's).
struct GfxGlassVertex {
  float xyz[3];
  uint32_t words[5];
};
static_assert(sizeof(GfxGlassVertex) == 32);

inline constexpr uint32_t R_GLASS_LIGHT_ENTRIES = 2048;

void R_BeginGlassSurfaces();
bool R_ReserveGlassVerts(uint32_t count, uint16_t* firstVertexOut);
bool R_ReserveGlassIndices(uint32_t count, uint16_t** indicesOut);
void R_ReleaseGlassVerts(uint32_t count);
void R_ReleaseGlassIndices(uint32_t count);
GfxGlassVertex* R_GlassVertexAddress(uint32_t vertex);
// Drops the piece with warning 29 when the two lists already hold 768.
void R_AddGlassSurface(const GlassPieceDesc* piece);
void R_EndGlassSurfaces();

// The draw-list stage's copies: at most maxCount records of list 1 grouped
// by material, and of list 0 (grouped by material, or depth-sorted when the
// frame sorts by depth); each resets the published count. Return how many
// were written.
uint32_t R_CopyGlassSurfacesByMaterial(GlassSurf* out, uint32_t maxCount);
uint32_t R_CopyGlassSurfaces(GlassSurf* out, uint32_t maxCount);
// The grouping itself: records grouped by the 14-bit material field, in
// ascending order, stable within a material.
uint32_t R_GroupGlassSurfsByMaterial(const GlassSurf* in, uint32_t count, GlassSurf* out, uint32_t maxCount);

// The frame's published counts, the light entry of a piece number (byte 0
// 1 for a lit piece, byte 1 the parameter, bytes 2-3 the first vertex) and
// the frame's vertex bytes and index count.
uint32_t R_GetGlassSurfCount(int32_t list);
uint32_t R_GetGlassLightEntry(uint32_t pieceNumber);
// A glass slot as drawn this frame (its light entry read as a record): not
// visible when the glass pass drew no surface of it; the parameter and the
// owner value its marks are drawn with (the piece's first vertex in the
// frame's glass buffer).
struct GfxGlassPieceRenderInfo {
  uint8_t visible;
  uint8_t surfParam;
  uint16_t owner;
};
static_assert(sizeof(GfxGlassPieceRenderInfo) == 4);
GfxGlassPieceRenderInfo R_GetGlassPieceRenderInfo(uint32_t slot);
uint32_t R_GetGlassVertexBytes();
uint32_t R_GetGlassIndexCount();
// Everything back to empty (the client frame's start).
void R_ClearGlassSurfaces();

// The glass pieces' cell rows: cellBits holds cellCount rows of wordCount
// words, bit 0x80000000 >> (slot & 31) of word slot >> 5 per piece. Link
// clears the slot in every row, then sets it in the row of every world
// cell the box (centre, half extents) reaches; cells past cellCount are
// not the glass data's and are left alone. Unlink clears it in every row.
void R_LinkGlassPiece(uint32_t slot, const float* box, uint32_t* cellBits, uint32_t cellCount, uint32_t wordCount);
void R_UnlinkGlassPiece(uint32_t slot, uint32_t* cellBits, uint32_t cellCount, uint32_t wordCount);
