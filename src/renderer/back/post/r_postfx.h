// The post-effect composite: one pass turns a view's tone-mapped scene
// into its final low-dynamic-range picture through a 9-bit material
// variant (colour grading, look-up table, depth of field, daltonization,
// chromatic aberration, grain), then extra passes (water sheeting, digital
// distortion, the HUD outline, a full-screen blur, night vision); and the
// copy-and-downsample routine used after anti-aliasing.
//
// The post materials are found by name: the built-in table's rows, else a
// loaded material (the default material counts as missing). Render thread
// only, on the surface batch's draw context.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_scene_passes.h"

struct Material;

// ---- materials ---------------------------------------------------------

// A finder answers the material of a name or null; null installs the
// engine's (tests install their own).
using GfxPostFxMaterialFinder = const Material* (*)(const char* name);
void R_SetPostFxMaterialFinder(GfxPostFxMaterialFinder finder);
const Material* R_PostFxMaterial(const char* name);
// Forgets what was found (the built-in tables were filled again).
void R_ClearPostFxMaterials();
// Records "post <material> into <target>" in the scene pass trace (every
// post pass does as it draws).
void R_TracePostFxDraw(const Material* material, uint32_t target);
// A code texture set to a target's image with the slot's default sampler.
void R_SetPostFxTexture(GfxSourceState* source, uint32_t id, uint32_t target);
// The named post material over the pass view into the bound target (traced;
// nothing where the material is missing), the batch drawn at once.
void R_DrawPostFxPass(const char* name, const GfxPassView* view);

// Variant bits of the composite material.
inline constexpr uint32_t R_POSTFX_COLOR = 1;
inline constexpr uint32_t R_POSTFX_COLOR2 = 2;
inline constexpr uint32_t R_POSTFX_COLOR_BITS = 3;
inline constexpr uint32_t R_POSTFX_CLUT = 4;
inline constexpr uint32_t R_POSTFX_DOF = 8;
inline constexpr uint32_t R_POSTFX_DOFPHY = 16;
inline constexpr uint32_t R_POSTFX_GRAIN = 32;
inline constexpr uint32_t R_POSTFX_DALTONIZE = 64;
inline constexpr uint32_t R_POSTFX_CHROMAB = 128;
inline constexpr uint32_t R_POSTFX_CHROMABHUD = 256;
inline constexpr uint32_t R_POSTFX_VARIANT_COUNT = 512;
// Composite materials that exist: every combination without grain (108)
// and six with grain.
inline constexpr uint32_t R_POSTFX_COMPOSITE_COUNT = 114;

// The name of the composite material of a variant; null when no such
// material exists.
const char* R_PostFxCompositeName(uint32_t variant);
const Material* R_PostFxCompositeMaterial(uint32_t variant);
// The blur-film material of the view's grading (null when missing).
const Material* R_PostFxBlurFilmMaterial(const GfxScenePassView* view);

// ---- the scope of the post passes ----------------------------------------

// The post passes draw through the surface batch: its source state is
// loaded from the view (camera: the view rectangle, null or empty for the
// target's), its device state is the immediate one, which names the
// immediate context for the scope's length. Scopes do not nest.
// The view's scene viewport, or the whole scene target for a view that has
// none; its output viewport, or the whole frame buffer.
void R_PostFxViewRect(const GfxScenePassView* view, int16_t* out);
void R_PostFxOutputRect(const GfxScenePassView* view, int16_t* out);
void R_BeginPostFxScope(const GfxScenePassView* view, const int16_t* camera);
void R_EndPostFxScope();

// ---- the composite ----------------------------------------------------

void R_DrawViewPostFx(GfxScenePassView* view, GfxBackEndData* frame, bool fullScreen);
void R_DrawPostFxComposite(GfxScenePassView* view, bool fullScreen);
// Answers the variant drawn.
uint32_t R_DrawPostFxMaterialPass(GfxScenePassView* view, const int16_t* rect, bool fullScreen, uint32_t target);
void R_DrawPostFxBlur(GfxScenePassView* view, const int16_t* rect, bool fullScreen, uint32_t source,
                      uint32_t destination);
// Takes the GPU context lock itself.
void R_CopyPostFxTarget(GfxScenePassView* view, uint32_t source, uint32_t destination, bool fullScreen, bool gamma);
// The material the copy draws for these sizes.
const char* R_PostFxCopyMaterialName(uint32_t sourceW, uint32_t sourceH, uint32_t destW, uint32_t destH, bool gamma);
// The blur's radius and alpha: below the radius that gives 3 pixels
// (1440 / viewport height) the blur is drawn at that radius, faded.
void R_PostFxBlurRadius(float blur, float viewBlur, int32_t viewportHeight, float* radius, uint8_t* alpha);

void R_SetCompositeFxConstants(GfxSourceState* source, const GfxScenePassView* view);
void R_SetChromaticAberrationConstants(GfxSourceState* source, const GfxScenePassView* view);
bool R_PostFxBlurActive(const GfxScenePassView* view);
// The colour bias and the three tints of the source state's code input
// all have red, green and blue at 0 or less.
bool R_ColorTintInactive(const GfxSourceState* source);
bool R_DofActive(const GfxScenePassView* view);
