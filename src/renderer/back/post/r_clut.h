// Colour look-up tables of the final composite: the "clut" assets by name,
// the identity table, the blend of a view's table towards its target, the
// optional bake of the film transform into the table on the CPU, and the
// upload into a pair of 32 x 32 x 32 volume textures per view, filled
// alternately so that the GPU never reads a texture the CPU is writing.
//
// The asset lookups run on the main thread; R_UpdateViewClut runs on the
// render thread (only Map and Unmap take the immediate-context lock).
#pragma once

#include <cstddef>
#include <cstdint>

struct GfxColorLutBlendImage;
struct GfxImage;
struct GfxSourceState;
struct GfxViewInfo;

// The "clut" asset: dimension0 x dimension1 x dimension2 texels of R, G,
// B, A bytes, red fastest. The database loads it through its mirror of
// this layout.
struct Clut {
  uint32_t dimension0;
  uint32_t dimension1;
  uint32_t dimension2;
  uint8_t pad_0xC[4];
  uint8_t* table;
  const char* name;
};
static_assert(sizeof(Clut) == 32);
static_assert(offsetof(Clut, dimension0) == 0x0 && offsetof(Clut, dimension1) == 0x4 &&
              offsetof(Clut, dimension2) == 0x8 && offsetof(Clut, table) == 0x10 && offsetof(Clut, name) == 0x18);

// The textures' shape: the composite samples a 32-texel cube of format 28
// (R8G8B8A8_UNORM).
inline constexpr uint32_t R_CLUT_EDGE = 32;
inline constexpr uint32_t R_CLUT_TEXELS = R_CLUT_EDGE * R_CLUT_EDGE * R_CLUT_EDGE;
inline constexpr uint32_t R_CLUT_BYTES = R_CLUT_TEXELS * 4;
inline constexpr uint32_t R_CLUT_FORMAT = 28;
// The frame's views; each has its own pair of textures.
inline constexpr int32_t R_CLUT_VIEWS = 4;
// Code image slots of view 0's pair ("$clut0", "$clut1").
inline constexpr int32_t R_CLUT_IMAGE_SLOT_0 = 26;
inline constexpr int32_t R_CLUT_IMAGE_SLOT_1 = 27;
inline constexpr char R_CLUT_IDENTITY_NAME[] = "clut_identity";
// The longest asset name R_FindVisionSetClut makes, terminator included.
inline constexpr size_t R_CLUT_NAME_SIZE = 64;

// ---- assets ----

// What the renderer asks of the asset database, installed by it.
struct RClutAssetHooks {
  // The "clut" asset of that name, null when no zone holds it.
  const Clut* (*find)(const char* name);
};
void R_SetClutAssetHooks(const RClutAssetHooks* hooks);  // null: none

// The asset of that name, null when there is none (or no database).
const Clut* R_FindClut(const char* name);
// The table of a vision set: the asset "clut_<visionSet>"; null when there
// is none or the name does not fit R_CLUT_NAME_SIZE.
const Clut* R_FindVisionSetClut(const char* visionSet);
// Looks "clut_identity" up (renderer start). An asset that is missing or
// not a 32-texel cube is replaced by the renderer's own identity table, so
// the identity is always whole.
void R_LoadIdentityClut();
// Never null.
const Clut* R_IdentityClut();
// The identity table's texels into the record: the texels both share (a
// record of another shape gets its overlap, the rest of it is cleared).
void R_CopyIdentityClut(GfxColorLutBlendImage* record);

// ---- textures ----

// With the device: four pairs of CPU-writable 32-texel volume textures
// ("$clut0" to "$clut7", their textures made as "clut"), view 0's in the
// code image slots 26 and 27. False when the device refused one.
bool R_CreateClutTextures();
void R_ReleaseClutTextures();
// The texture of a view's pair (null out of range or before creation).
GfxImage* R_GetClutTexture(int32_t viewIndex, int32_t which);
// The pair member the next upload of the view fills (0 or 1).
uint32_t R_GetClutNextIndex(int32_t viewIndex);

// ---- the per-view update ----

// The film-tweak coefficient rows of the bake: out_x =
// ((lum - x) * D + x) * ((C_x * lum + A_x) * lum + B_x) + E_x with
// D = A[3] * lum + B[3]; C[3] and E[3] are not read.
struct GfxClutFilm {
  float a[4];
  float b[4];
  float c[4];
  float e[4];
};
// The rows from the front end's grading block (three rows with their fourth
// terms, then the offset row): the constant row is B, the linear A, the
// quadratic C and the offset E.
void R_ClutFilmFromGrading(const float* grading, GfxClutFilm* out);

// What R_UpdateViewClut reads of a view.
struct GfxClutViewInput {
  int32_t viewIndex;
  bool blend;          // the view's colour table is in use
  const Clut* source;  // the target table (null: the identity)
  const GfxColorLutBlendImage* blended;  // the table blended towards source
  float t;             // share of the remaining difference covered this frame
  bool filmTweak;
  GfxClutFilm film;
};
void R_ClutViewInputOf(const GfxViewInfo* view, GfxClutViewInput* out);

// B moves towards A byte by byte: t >= 1 copies, t <= 0 leaves B, else
// w = floor(t * 256 + 0.5) and B = (B * (256 - w) + A * w) >> 8.
void R_BlendClutBytes(const uint8_t* a, uint8_t* b, size_t bytes, float t);
// The 32-texel cube out of a table of any shape: the texels both share,
// zero elsewhere; written with the given pitches. With film, each texel goes
// through the film transform (alpha 255).
void R_WriteClutTexels(const uint8_t* table, uint32_t width, uint32_t height, uint32_t depth, uint8_t* out,
                       size_t rowPitch, size_t depthPitch, const GfxClutFilm* film);

// The composite's step: nothing when neither the view's table is in use
// nor r_clutCompositeVisionSet is set; else the table is chosen (blended
// when in use, else the identity), uploaded into the view's next texture
// and bound as TEXTURE_SRC_CODE_CLUT, and the pair flips. True when it
// uploaded.
bool R_UpdateViewClutFrom(const GfxClutViewInput* view, GfxSourceState* source);
bool R_UpdateViewClut(const GfxViewInfo* view, GfxSourceState* source);
