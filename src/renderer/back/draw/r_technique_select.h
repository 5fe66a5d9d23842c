// Surface technique selection: every batch of a draw list turns its sort
// key into a material and a technique, from the technique type the list
// asks for, the surface kind in the key, the material's flags and, for lit
// drawing, the frame's table from light set to lit technique. Technique
// flags may refuse a technique (distortion off, no spot factors).
//
// Batch key bits read here: 6 scaling B, 7-12 surface kind, 13-30 light
// set, 31 and 32 variant switches, 33 scaling A, 34-47 sorted material.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_surface_lights.h"

struct GfxBackEndData;

// ---- the lit technique table ----

inline constexpr uint32_t R_LIT_SURFACE_KINDS = 21;
inline constexpr uint32_t R_LIT_KIND_SHIFT = 17;
inline constexpr uint32_t R_LIT_SETS_PER_KIND = 1u << R_LIT_KIND_SHIFT;
inline constexpr uint32_t R_LIT_BANKS = R_LIT_SETS_PER_KIND / R_LIGHT_SET_BANK_SIZE;
struct GfxLitTechniqueTable {
  uint16_t entries[R_LIT_SURFACE_KINDS * R_LIT_SETS_PER_KIND];
};
static_assert(sizeof(GfxLitTechniqueTable) == 21 * 131072 * 2);
// The table of a frame record (one for each of the two records).
GfxLitTechniqueTable* R_GetLitTechniqueTable(const GfxBackEndData* frame);

// ---- technique indexes with a fixed role ----

inline constexpr uint32_t R_TECH_LIT = 13;            // requested type of lit drawing, first lit index
inline constexpr uint32_t R_TECH_LIT_ALTERNATE = 25;  // first lit index under alternate lighting
inline constexpr uint32_t R_TECH_LIT_FALLBACK = 9;
inline constexpr uint32_t R_TECH_LIT_FALLBACK_ALTERNATE = 10;
inline constexpr uint32_t R_TECH_KEY_BIT32 = 55;
inline constexpr uint32_t R_TECH_KEY_BIT31 = 56;
inline constexpr uint32_t R_TECH_NONE = 182;
inline constexpr uint32_t R_TECH_MODEL_OFFSET = 60;
inline constexpr uint32_t R_TECH_FAR_OFFSET = 120;
// Technique flag bits.
inline constexpr uint16_t R_TECHNIQUE_FLAG_DISTORTION = 0x01;
inline constexpr uint16_t R_TECHNIQUE_FLAG_SPOT_FACTORS = 0x10;
inline constexpr uint16_t R_TECHNIQUE_FLAG_NEEDS_FLAG = 0x20;
// Technique-set flag bit 0: techniques 0-59 draw with "depthprepass".
inline constexpr uint8_t R_TECHSET_FLAG_DEPTH_PREPASS = 0x01;
inline constexpr uint32_t R_DEPTH_PREPASS_LAST_TECHNIQUE = 59;

// Fields of a batch key.
constexpr uint32_t R_BatchKeyKind(uint64_t key) { return uint32_t(key >> 7) & 0x3F; }
constexpr uint32_t R_BatchKeyLightSet(uint64_t key) { return uint32_t(key >> 13) & 0x3FFFF; }
constexpr uint32_t R_BatchKeySortedMaterial(uint64_t key) { return uint32_t(key >> 34) & 0x3FFF; }

// ---- selection ----

struct GfxTechniqueBatch {
  GfxDrawContext context;
  const GfxLightingView* view;
  uint32_t techniqueType;  // what the draw list asks for
};

// Sets the device state's material, technique and technique type (and the
// lights for lit drawing); false skips the batch and leaves the material
// null. A key whose kind or light set lies outside the lit table is
// skipped with one warning.
bool R_SelectSurfaceTechnique(const GfxTechniqueBatch* batch, uint64_t key);
// The material's technique `index` with the flag checks.
bool R_SetupMaterialTechnique(GfxDrawContext context, const Material* material, uint32_t index);
// Once per frame before drawing: every light set of the view to its lit
// technique per surface kind (and the distortion switch latched).
void R_BuildLitTechniqueTable(GfxLitTechniqueTable* table, const GfxLightingView* view);
// The four lights and count of a light set: static part, a single extra
// light, then the dynamic lights while fewer than four are held.
void R_DecodeLightSet(GfxLightSetRecord* out, uint32_t lightSet, const GfxLightingView* view);
// The same for drawing: false when a fifth light would be needed (the
// first four are kept); a two-light set whose first light is omni is
// swapped.
bool R_DecodeLightSetForDraw(const GfxLightingView* view, uint32_t lightSet, GfxLightSetRecord* out);
// At device start: the lighting set-up switch cleared, no override (182),
// default techniques 13 and 9, the out-of-table warning armed again.
void R_ResetTechniqueSelection();

// The override of every lit table entry (R_TECH_NONE: none) and the two
// default indexes.
void R_SetLitTechniqueOverride(uint32_t index);
uint32_t R_GetLitTechniqueOverride();
uint32_t R_GetDefaultLitTechnique();
uint32_t R_GetDefaultLitFallbackTechnique();
// The front end's switch that suppresses the per-frame lighting set-up.
bool R_LightingSetupSuppressed();
void R_SetLightingSetupSuppressed(bool suppressed);
// Distortion as latched for the frame (r_distortion set and
// r_distortion_script_force_off clear); tests set it directly.
bool R_DistortionEnabled();
void R_SetDistortionEnabled(bool enabled);
// The material of a key's sorted index: by default the material sort's
// list through the asset hooks; a replacement (null restores the default)
// serves drawing without a loaded zone.
void R_SetBatchMaterialLookup(Material* (*lookup)(uint32_t sortedIndex));
// How many batches were skipped for keys outside the lit table.
uint32_t R_GetOutOfTableBatchCount();
