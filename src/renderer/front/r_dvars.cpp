// The renderer's variables in their registration order: the backend's
// sun-sprite and ambient-occlusion groups first, then the renderer's own
// settings in five blocks with the occlusion query, the two tweak groups
// and the effects' settings registered by their own functions in between.
#include "renderer/front/r_dvars.h"

#include <cfloat>
#include <cstdint>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/post/r_hudfx.h"
#include "renderer/back/post/r_sss.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_occlusion.h"
#include "renderer/front/r_warnings.h"

// Registers the renderer's settings and keeps the result of each registration in the shared record
// rdv, through which other code reaches them. R_RegisterDvars runs the main sequence and calls
// most group functions at fixed places in it. R_RegisterPostEffectDvars is a separate entry for
// the subsurface, veil and tonemap groups, which the main sequence does not run. Enum settings
// take their choices from the null-ended name tables and their default as an index into them.
// Effect settings come in through a hook, which has to be set before R_RegisterDvars reaches it.
RendererDvars rdv;

namespace {

// Holds the effects' registration callback between R_SetFxDvarHooks and R_RegisterDvars. The
// latter tests the member before calling it, so a run with no hook set skips that step and carries
// on with the rim-light settings.
RFxDvarHooks g_fxDvarHooks;

// The lambda hands out a record of g_fxDvarHooks itself, so hooks reached by the name
// "RFxDvarHooks" and hooks given to R_SetFxDvarHooks end up in the same object. Whichever writes
// last is what R_RegisterDvars calls.
const HookRecordRegistration R_FX_DVAR_HOOKS_RECORD{
    "RFxDvarHooks", [] { return hookRecord(&g_fxDvarHooks); },
    HOOK_MEMBERS(RFxDvarHooks, HOOK_NEEDED(registerFxDvars))};

// In this and the following tables a name's position is the setting's value, so inserting or
// reordering names changes what stored numbers and registered defaults mean. The closing null is
// needed because Dvar_RegisterEnum is given no count. Here the default of 3 picks "3_HBAO".
const char* const r_ssaoNames[] = {"0_Off", "1_Low", "2_High", "3_HBAO", nullptr};
const char* const r_ssaoMethodNames[] = {"Original", "QX6", nullptr};
const char* const r_ssaoDebugNames[] = {"Disabled", "Calculated", "Blurred", nullptr};
// The value is the position, not the number in the text: "16" is value 3 and "auto", the default,
// is value 4. Code that needs a sample count has to map the index to one.
const char* const r_ssaoSampleCountNames[] = {"4", "7", "8", "16", "auto", nullptr};
const char* const sm_polygonOffsetPresetNames[] = {"Default", "Default Clamp", "Small", nullptr};
const char* const r_uiBlurDstModeNames[] = {"Fast", "PostSun", "PostSun HQ", "Scene HQ", nullptr};
// The default index for this table comes from the start parameters rather than from a constant
// here, so whoever fills displayModeDefault must keep it within 0 to 2 and follow any change of
// order in this table.
const char* const r_displayModeNames[] = {"fullscreen", "windowed (no border)", "windowed", nullptr};
const char* const r_texFilterMipModeNames[] = {"Unchanged", "Force Trilinear", "Force Bilinear", "Force Mip Base", nullptr};
// "Disabled" takes value 0, which shifts the mips by one: value 1 is "Mip 0" and value 4 is "Mip
// 3". The mip number is the value minus 1.
const char* const r_texShowMipModeNames[] = {"Disabled", "Mip 0", "Mip 1", "Mip 2", "Mip 3", nullptr};
// This table and the ones down to r_emissiveMapNames hold the same four choices in the same order,
// so a value of 2 means "Gray" for each of these maps. Each setting starts at 0, "Unchanged".
const char* const r_reflectionProbeMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_modelLightingMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_lightMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_colorMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_detailMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_displacementMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_normalMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_specularMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_specOccMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_envBrdfLutMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_emissiveMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
const char* const r_postAANames[] = {"None", "FXAA", "SMAA 1x", "SMAA T2x", "Filmic SMAA 1x", "Filmic SMAA T2x", nullptr};
// "never" is value 0, but the registered default is 1, "dev-only blink". Code that compares
// r_clear with 0 is therefore not testing for the default.
const char* const r_clearNames[] = {"never", "dev-only blink", "blink", "steady", "fog color", nullptr};
// Value 0 is "Disabled" and values 1 to 5 are all forms of "Enabled", so a nonzero test covers
// every enabled form, while a test for 1 matches only the plain one. A new enabled form can be
// added at the end without moving the others.
const char* const sm_cacheSpotShadowsNames[] = {"Disabled", "Enabled", "Enabled Force Cache Flush", "Enabled Force Stencil Clear", "Enabled Force Invalidate Depth+Stencil", "Enabled No Stencil", nullptr};
const char* const sm_cacheSunShadowNames[] = {"Disabled", "Enabled", "Enabled Force Cache Flush", nullptr};
const char* const sm_tileResolutionNames[] = {"Auto", "Normal", "High", "Extra", nullptr};
const char* const r_depthPrepassNames[] = {"None", "Near", "All", nullptr};
// The six levels take values 0 to 5 and "none" comes last as 6, which is also the default. Adding
// another level before "none" would move it to 7 and turn the default of 6 into a forced level, so
// both must change together.
const char* const r_forceLodNames[] = {"high", "medium", "low", "lowest", "lod4", "lod5", "none", nullptr};
// Twelve choices, values 0 to 11, with "hardware" as the default 0. Code that switches on
// r_msaa_downsample depends on this exact order, since the names with the same ending are not all
// next to each other.
const char* const r_msaa_downsampleNames[] = {"hardware", "linear", "tonemap", "wide", "wide tonemap", "wide tonemap single subsample", "contrast linear", "contrast tonemap", "contrast linear single subsample", "contrast tonemap single subsample", "coverage linear", "coverage tonemap", nullptr};
const char* const r_aspectRatioNames[] = {"auto", "standard", "wide 16:10", "wide 16:9", nullptr};
const char* const r_tessellationNames[] = {"Off", "Near", "All", nullptr};
// Value 0 is off, and the three enabled forms differ in which entities they cover. "On, all ents"
// is value 2, in the middle, so a larger value does not mean more entities.
const char* const r_mbEnableNames[] = {"Off", "On, script-enabled ents only", "On, all ents", "On, all but script-disabled ents", nullptr};
const char* const r_fastModelPrimaryLightCheckNames[] = {"disabled - this is legacy code and it's slow when there're lots of moving models.", "faster - same results as legacy code but faster.", "fastest - not the same results as legacy code but much faster.", nullptr};
const char* const r_sssPresetNames[] = {"Low", "Med", "High", nullptr};
const char* const r_adaptiveSubdivNames[] = {"Disabled", "Enabled if tagged", "Always enabled", nullptr};
const char* const r_veilFilterNames[] = {"Upscale", "Downscale", "Hybrid Fast", "Hybrid Reference", nullptr};
const char* const r_veilPresetNames[] = {"Low", "Med", "High", nullptr};
const char* const r_veilAntialiasingNames[] = {"Linear", "Log", "Karis", nullptr};
// The default of 3 is "Linear", not the first name. R_RegisterTonemapDvars passes that index as a
// plain number, so it has to follow when names are added before it.
const char* const r_tonemapNames[] = {"Perceptual", "Reinhard", "Filmic", "Linear", "Luminance", nullptr};

// Worker thread N runs by default when the process may use more than N + 2
// processors (the main and the backend thread keep two) and the machine
// allows several threads; otherwise it is off and only the program may
// switch it on.
void registerWorkerThreadDvars() {
  // The array's bound is R_WORKER_THREAD_COUNT and it lists eight names. A smaller count would not
  // compile, while a larger one would leave null names at the end that the loop below would pass
  // on, so the list and the count have to grow together.
  static const char* const NAMES[R_WORKER_THREAD_COUNT] = {
      "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
      "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7"};
  const int32_t processors = Sys_GetCpuCount();
  // The permission is read once, at registration. Changing "sys_smp_allowed" later does not
  // revisit the defaults and flags chosen in this loop.
  const bool smpAllowed = Dvar_GetBoolByName("sys_smp_allowed");
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
    // With 6 processors, threads 0 to 3 start on, since 6 > 3 + 2, and threads 4 to 7 start off,
    // since 6 > 4 + 2 fails. With 2 processors or fewer none of them is on.
    const bool on = smpAllowed && processors > i + 2;
    rdv.r_smp_worker_thread[i] = Dvar_RegisterBool(NAMES[i], on, on ? 0 : DVAR_READ_ONLY);
  }
}

}  // namespace

// Copies the caller's hooks, so the caller's record need not outlive the call. Null puts back a
// default-made record. Setting hooks after R_RegisterDvars has passed its hook call has no effect
// on that run.
void R_SetFxDvarHooks(const RFxDvarHooks* hooks) { g_fxDvarHooks = hooks ? *hooks : RFxDvarHooks{}; }

// ---------------------------------------------------------------------------
// The backend's groups and the occlusion query
// ---------------------------------------------------------------------------


void R_RegisterSunSpriteDvars() {
  // The default of -1 is also the lower bound and lies outside r_sunsprite_size's range of 0 to
  // 1000, so it can be told apart from any size that setting can hold.
  rdv.r_sunsprite_size_override = Dvar_RegisterFloat("r_sunsprite_size_override", -1.0f, -1.0f, 1000.0f, 0);
  rdv.r_sunsprite_shader = Dvar_RegisterString("r_sunsprite_shader", "sun", 0);
  rdv.r_sunsprite_size = Dvar_RegisterFloat("r_sunsprite_size", 16.0f, 0.0f, 1000.0f, 0);
  rdv.r_sunflare_shader = Dvar_RegisterString("r_sunflare_shader", "sun_flare", 0);
  // The flare's smallest and largest size share the range 0 to 10000 and are registered
  // independently. Nothing here keeps the minimum at or below the maximum, so code that
  // interpolates between them must cope with equal or reversed values.
  rdv.r_sunflare_min_size = Dvar_RegisterFloat("r_sunflare_min_size", 0.0f, 0.0f, 10000.0f, 0);
  // The angle pairs run downwards: the minimum's default is 45 degrees and r_sunflare_max_angle's
  // is 2. The blind and glare pairs do the same with 30 and 5. Code that treats the "min" angle as
  // the smaller of the two would get these defaults backwards.
  rdv.r_sunflare_min_angle = Dvar_RegisterFloat("r_sunflare_min_angle", 45.0f, 0.0f, 90.0f, 0);
  rdv.r_sunflare_max_size = Dvar_RegisterFloat("r_sunflare_max_size", 2500.0f, 0.0f, 10000.0f, 0);
  rdv.r_sunflare_max_angle = Dvar_RegisterFloat("r_sunflare_max_angle", 2.0f, 0.0f, 90.0f, 0);
  rdv.r_sunflare_max_alpha = Dvar_RegisterFloat("r_sunflare_max_alpha", 1.0f, 0.0f, 1.0f, 0);
  // 0 is a legal duration for this and the other fade times of the group, so a reader that divides
  // by one has to treat 0 as its own case. The flare fades in and out in equal times by default,
  // while the blind and glare take 0.5 in and 3 out.
  rdv.r_sunflare_fadein = Dvar_RegisterFloat("r_sunflare_fadein", 1.0f, 0.0f, 60.0f, 0);
  rdv.r_sunflare_fadeout = Dvar_RegisterFloat("r_sunflare_fadeout", 1.0f, 0.0f, 60.0f, 0);
  rdv.r_sunblind_min_angle = Dvar_RegisterFloat("r_sunblind_min_angle", 30.0f, 0.0f, 90.0f, 0);
  rdv.r_sunblind_max_angle = Dvar_RegisterFloat("r_sunblind_max_angle", 5.0f, 0.0f, 90.0f, 0);
  rdv.r_sunblind_max_darken = Dvar_RegisterFloat("r_sunblind_max_darken", 0.75f, 0.0f, 1.0f, 0);
  rdv.r_sunblind_fadein = Dvar_RegisterFloat("r_sunblind_fadein", 0.5f, 0.0f, 60.0f, 0);
  rdv.r_sunblind_fadeout = Dvar_RegisterFloat("r_sunblind_fadeout", 3.0f, 0.0f, 60.0f, 0);
  rdv.r_sunglare_min_angle = Dvar_RegisterFloat("r_sunglare_min_angle", 30.0f, 0.0f, 90.0f, 0);
  rdv.r_sunglare_max_angle = Dvar_RegisterFloat("r_sunglare_max_angle", 5.0f, 0.0f, 90.0f, 0);
  rdv.r_sunglare_max_lighten = Dvar_RegisterFloat("r_sunglare_max_lighten", 0.75f, 0.0f, 1.0f, 0);
  rdv.r_sunglare_fadein = Dvar_RegisterFloat("r_sunglare_fadein", 0.5f, 0.0f, 60.0f, 0);
  rdv.r_sunglare_fadeout = Dvar_RegisterFloat("r_sunglare_fadeout", 3.0f, 0.0f, 60.0f, 0);
  // A vector setting takes its three default components first, then one lower and one upper bound
  // that all the components share. Here each one may lie from -360 to 360.
  rdv.r_sun_fx_position = Dvar_RegisterVec3("r_sun_fx_position", 0.0f, 0.0f, 0.0f, -360.0f, 360.0f, 0);
}

void R_RegisterSsaoDvars() {
  rdv.r_ssao = Dvar_RegisterEnum("r_ssao", r_ssaoNames, 3, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  // The span of 0 to 3 matches the indices of r_ssaoNames, yet the default of 2 lies one below
  // r_ssao's default of 3. This one is saved and latched, unlike r_ssao, so the two do not change
  // under the same rules.
  rdv.r_ssaoLimit = Dvar_RegisterInt("r_ssaoLimit", 2, 0, 3, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_ssaoMethod = Dvar_RegisterEnum("r_ssaoMethod", r_ssaoMethodNames, 1, 0);
  rdv.r_ssaoDownsample = Dvar_RegisterBool("r_ssaoDownsample", true, 0);
  rdv.r_ssaoMultiRes = Dvar_RegisterBool("r_ssaoMultiRes", false, 0);
  rdv.r_ssaoDebug = Dvar_RegisterEnum("r_ssaoDebug", r_ssaoDebugNames, 0, 0);
  rdv.r_ssaoDebugMip = Dvar_RegisterInt("r_ssaoDebugMip", 0, 0, 5, 0);
  rdv.r_ssaoSampleCount = Dvar_RegisterEnum("r_ssaoSampleCount", r_ssaoSampleCountNames, 4, 0);
  // The two strength depths, 0 and 30 by default, share one range and are independent of each
  // other. A ramp between them has to allow for both being set to the same depth.
  rdv.r_ssaoMinStrengthDepth = Dvar_RegisterFloat("r_ssaoMinStrengthDepth", 0.0f, 0.0f, 10000.0f, DVAR_SAVEGAME);
  rdv.r_ssaoMaxStrengthDepth = Dvar_RegisterFloat("r_ssaoMaxStrengthDepth", 30.0f, 0.0f, 10000.0f, DVAR_SAVEGAME);
}

void R_RegisterHbaoDvars() {
  // The settings of this group all carry the same two flags. A setting added here without them
  // would be treated differently from its neighbours by the console and by save games.
  rdv.r_hbaoDebug = Dvar_RegisterBool("r_hbaoDebug", false, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoUseScriptScale = Dvar_RegisterBool("r_hbaoUseScriptScale", false, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoStrengthScale = Dvar_RegisterFloat("r_hbaoStrengthScale", 1.0f, 0.0f, 16.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoStrengthFixed = Dvar_RegisterFloat("r_hbaoStrengthFixed", 1.0f, 0.0f, 100.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  // The blend stays within 0 to 1, so it can serve directly as an interpolation weight, unlike the
  // two strengths above it, which reach 16 and 100. Its default of 0 puts the whole weight on one
  // end.
  rdv.r_hbaoStrengthBlend = Dvar_RegisterFloat("r_hbaoStrengthBlend", 0.0f, 0.0f, 1.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoRadius = Dvar_RegisterFloat("r_hbaoRadius", 1.1f, 0.0f, 64.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoBias = Dvar_RegisterFloat("r_hbaoBias", 0.2f, 0.0f, 1.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoDetailAO = Dvar_RegisterFloat("r_hbaoDetailAO", 0.5f, 0.0f, 4.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoCoarseAO = Dvar_RegisterFloat("r_hbaoCoarseAO", 1.0f, 0.0f, 4.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoPowerExponent = Dvar_RegisterFloat("r_hbaoPowerExponent", 1.1f, 0.0f, 10.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoBlurEnable = Dvar_RegisterBool("r_hbaoBlurEnable", true, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoBlurSharpness = Dvar_RegisterFloat("r_hbaoBlurSharpness", 8.0f, 0.0f, 10.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_hbaoSceneScale = Dvar_RegisterFloat("r_hbaoSceneScale", 16.0f, 0.0f, 100.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
}

// Passes on to the HUD effect code's own registration and stores nothing in rdv itself. It exists
// so that R_RegisterDvars can call this group in the same way as the others.
void R_RegisterHudFxDvars() { R_RegisterHudFxDvar(); }

// Passes on to the occlusion query's registration, which keeps its settings itself as far as this
// function is concerned. R_RegisterDvars calls it right after the portal settings, and that place
// is part of the registration order.
void R_RegisterUmbraDvars() { R_RegisterOcclusionDvars(); }

// ---------------------------------------------------------------------------
// Tweak groups
// ---------------------------------------------------------------------------

void R_RegisterSssDvars() {
  // The kernel build at the end of this function comes after the whole group on purpose: a shaping
  // variable registered below that call would not yet be available to the first build.
  rdv.r_sssEnable = Dvar_RegisterBool("r_sssEnable", true, DVAR_NO_CONFIG);
  rdv.r_sssPreset = Dvar_RegisterEnum("r_sssPreset", r_sssPresetNames, 1, DVAR_NO_CONFIG);
  rdv.r_sssGlobalRadius = Dvar_RegisterFloat("r_sssGlobalRadius", 0.48f, 0.0f, 10.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  // Both radius vectors have 0.001 as their lower bound, so no component can reach 0 and a kernel
  // may divide by one. The defaults fall from the first component to the third, 0.25, 0.08, 0.02,
  // and the wide radius is larger in each: 1.0, 0.3, 0.05.
  rdv.r_sssNarrowRadius = Dvar_RegisterVec3("r_sssNarrowRadius", 0.25f, 0.08f, 0.02f, 0.001f, 1.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_sssWideRadius = Dvar_RegisterVec3("r_sssWideRadius", 1.0f, 0.3f, 0.05f, 0.001f, 1.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_sssBlendWeight = Dvar_RegisterFloat("r_sssBlendWeight", 0.6f, 0.0f, 1.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_sssJitterRadius = Dvar_RegisterFloat("r_sssJitterRadius", 0.11f, 0.0f, 1.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_sssDebugMaterial = Dvar_RegisterBool("r_sssDebugMaterial", false, DVAR_NO_CONFIG);
  // The kernel follows the dvars that shape it: built once here, then again
  // by the pass whenever one of them changes.
  R_BuildSssKernels();
}

void R_RegisterVeilDvars(uint32_t flags) {
  // The veil group mixes two kinds of flags. This switch, the radius, the falloff scales and the
  // three enums keep DVAR_NO_CONFIG whatever the caller passes. The on/off setting, the strengths
  // and the falloff weights take the caller's flags, which are DVAR_SAVEGAME when
  // R_RegisterPostEffectDvars calls.
  rdv.r_veilUseTweaks = Dvar_RegisterBool("r_veilUseTweaks", false, DVAR_NO_CONFIG);
  rdv.r_veil = Dvar_RegisterBool("r_veil", false, flags);
  // The default strengths add up to one: 0.087 + 0.913 = 1. Nothing holds them to it afterwards,
  // since each can be set alone anywhere from -10 to 10. Whoever changes one default should decide
  // whether the sum is to stay.
  rdv.r_veilStrength = Dvar_RegisterFloat("r_veilStrength", 0.087f, -10.0f, 10.0f, flags);
  rdv.r_veilBackgroundStrength = Dvar_RegisterFloat("r_veilBackgroundStrength", 0.913f, -10.0f, 10.0f, flags);
  // The two weight vectors read as one rising row of six defaults: 0.25, 0.75, 1.5, then 2, 2.5,
  // 3. The scales further down pair with them component by component in the same layout and start
  // at 1.
  rdv.r_veilFalloffWeight1 = Dvar_RegisterVec3("r_veilFalloffWeight1", 0.25f, 0.75f, 1.5f, 0.0f, 10.0f, flags);
  rdv.r_veilFalloffWeight2 = Dvar_RegisterVec3("r_veilFalloffWeight2", 2.0f, 2.5f, 3.0f, 0.0f, 10.0f, flags);
  rdv.r_veilRadius = Dvar_RegisterFloat("r_veilRadius", 8.0f, 0.0f, 100.0f, DVAR_NO_CONFIG);
  rdv.r_veilFalloffScale1 = Dvar_RegisterVec3("r_veilFalloffScale1", 1.0f, 1.0f, 1.0f, 0.0f, 8.0f, DVAR_NO_CONFIG);
  rdv.r_veilFalloffScale2 = Dvar_RegisterVec3("r_veilFalloffScale2", 1.0f, 1.0f, 1.0f, 0.0f, 8.0f, DVAR_NO_CONFIG);
  rdv.r_veilFilter = Dvar_RegisterEnum("r_veilFilter", r_veilFilterNames, 0, DVAR_NO_CONFIG);
  rdv.r_veilPreset = Dvar_RegisterEnum("r_veilPreset", r_veilPresetNames, 1, DVAR_NO_CONFIG);
  rdv.r_veilAntialiasing = Dvar_RegisterEnum("r_veilAntialiasing", r_veilAntialiasingNames, 1, DVAR_NO_CONFIG);
}

void R_RegisterShadowTweakDvars(uint32_t flags) {
  // Fixed at DVAR_NO_CONFIG, as are the two filter radii and r_mdaoUseTweaks below. The other
  // settings in this function take the caller's flags, so a new setting has to be placed knowingly
  // in one kind or the other.
  rdv.sm_shadowUseTweaks = Dvar_RegisterBool("sm_shadowUseTweaks", false, DVAR_NO_CONFIG);
  rdv.sm_sunEnable = Dvar_RegisterBool("sm_sunEnable", true, flags);
  // The default of 1 is also the upper bound, so this setting can only reduce the scale, down to a
  // quarter. It never reaches 0, so it can be used as a divisor.
  rdv.sm_sunShadowScale = Dvar_RegisterFloat("sm_sunShadowScale", 1.0f, 0.25f, 1.0f, flags);
  // Shares its range of 0 to 4 and its default of 4 with sm_maxLightsWithShadows, registered later
  // by R_RegisterDvars. They are separate settings with different flags: this one takes the
  // caller's, that one is saved.
  rdv.sm_spotLimit = Dvar_RegisterInt("sm_spotLimit", 4, 0, 4, flags);
  rdv.sm_qualitySpotShadow = Dvar_RegisterBool("sm_qualitySpotShadow", true, flags);
  // The lower bound 0.015625 is 1/64, a value a float holds exactly. Being above 0, it lets code
  // divide by the sample size.
  rdv.sm_sunSampleSizeNear = Dvar_RegisterFloat("sm_sunSampleSizeNear", 0.25f, 0.015625f, 32.0f, flags);
  rdv.sm_sunFilterRadius = Dvar_RegisterFloat("sm_sunFilterRadius", 4.0f, 0.0f, 64.0f, DVAR_NO_CONFIG);
  rdv.sm_spotFilterRadius = Dvar_RegisterFloat("sm_spotFilterRadius", 4.0f, 0.0f, 64.0f, DVAR_NO_CONFIG);
  rdv.r_umbraExclusive = Dvar_RegisterBool("r_umbraExclusive", false, flags);
  rdv.r_umbraAccurateOcclusionThreshold = Dvar_RegisterFloat("r_umbraAccurateOcclusionThreshold", 256.0f, -1.0f, 100000.0f, flags);
  // The default (1, 1, 1) has a length of about 1.73, and each component may be anything from -1
  // to 1, including all of them 0. Code that needs a unit direction must normalise it and handle
  // the zero vector.
  rdv.r_reactiveMotionWindDir = Dvar_RegisterVec3("r_reactiveMotionWindDir", 1.0f, 1.0f, 1.0f, -1.0f, 1.0f, flags);
  rdv.r_reactiveMotionWindStrength = Dvar_RegisterFloat("r_reactiveMotionWindStrength", 1.0f, 0.0f, 100.0f, flags);
  // The area, amplitude and frequency scales accept negative values down to -100, while
  // r_reactiveMotionWindStrength above stops at 0. Only these three can turn a sign around.
  rdv.r_reactiveMotionWindAreaScale = Dvar_RegisterFloat("r_reactiveMotionWindAreaScale", 1.0f, -100.0f, 100.0f, flags);
  rdv.r_reactiveMotionWindAmplitudeScale = Dvar_RegisterFloat("r_reactiveMotionWindAmplitudeScale", 1.0f, -100.0f, 100.0f, flags);
  rdv.r_reactiveMotionWindFrequencyScale = Dvar_RegisterFloat("r_reactiveMotionWindFrequencyScale", 1.0f, -100.0f, 100.0f, flags);
  rdv.r_reactiveMotionPlayerRadius = Dvar_RegisterFloat("r_reactiveMotionPlayerRadius", 40.0f, 0.0f, 100.0f, flags);
  rdv.r_reactiveMotionPlayerHeightAdjust = Dvar_RegisterFloat("r_reactiveMotionPlayerHeightAdjust", 0.0f, -100.0f, 100.0f, flags);
  rdv.r_reactiveMotionActorRadius = Dvar_RegisterFloat("r_reactiveMotionActorRadius", 40.0f, 0.0f, 100.0f, flags);
  rdv.r_reactiveMotionActorVelocityMax = Dvar_RegisterFloat("r_reactiveMotionActorVelocityMax", 0.5f, 0.0f, 10.0f, flags);
  rdv.r_reactiveMotionVelocityTailScale = Dvar_RegisterFloat("r_reactiveMotionVelocityTailScale", 2.0f, 0.0f, 10.0f, flags);
  rdv.r_reactiveMotionEffectorStrengthScale = Dvar_RegisterFloat("r_reactiveMotionEffectorStrengthScale", 50.0f, 0.0f, 1000.0f, flags);
  rdv.r_reactiveMotionHelicopterLimit = Dvar_RegisterInt("r_reactiveMotionHelicopterLimit", 1, 0, 4, flags);
  rdv.r_reactiveMotionHelicopterRadius = Dvar_RegisterFloat("r_reactiveMotionHelicopterRadius", 800.0f, 0.0f, 2400.0f, flags);
  rdv.r_reactiveMotionHelicopterStrength = Dvar_RegisterFloat("r_reactiveMotionHelicopterStrength", 5.0f, 0.0f, 100.0f, flags);
  // The player's offset starts at -55 and the actors' offset below at 0. The two have the same
  // range, so the difference lies only in the defaults, and copying one line to the other would
  // lose it.
  rdv.r_reactiveMotionPlayerZOffset = Dvar_RegisterFloat("r_reactiveMotionPlayerZOffset", -55.0f, -100.0f, 100.0f, flags);
  rdv.r_reactiveMotionActorZOffset = Dvar_RegisterFloat("r_reactiveMotionActorZOffset", 0.0f, -100.0f, 100.0f, flags);
  // At least one cascade and at most three. The lower bound of 1 means that a loop or a division
  // over the count needs no case for 0.
  rdv.sm_usedSunCascadeCount = Dvar_RegisterInt("sm_usedSunCascadeCount", 2, 1, 3, flags);
  rdv.r_mdaoUseTweaks = Dvar_RegisterBool("r_mdaoUseTweaks", false, DVAR_NO_CONFIG);
  rdv.r_mdao = Dvar_RegisterBool("r_mdao", true, flags);
  rdv.r_mdaoAsyncOccluderGen = Dvar_RegisterBool("r_mdaoAsyncOccluderGen", true, flags);
  rdv.r_mdaoBoneInfluenceRadiusScale = Dvar_RegisterFloat("r_mdaoBoneInfluenceRadiusScale", 1.0f, 0.0f, 10000.0f, flags);
  // By default occluders are culled at 1000 and r_mdaoOccluderFadeOutStartDistance begins the fade
  // at 900, which leaves a band of 100. The two are not tied together: lowering only the cull
  // distance to 900 or less leaves no band at all, so fade code must not divide by the difference
  // unchecked.
  rdv.r_mdaoOccluderCullDistance = Dvar_RegisterFloat("r_mdaoOccluderCullDistance", 1000.0f, -10000.0f, 10000.0f, flags);
  rdv.r_mdaoMinBoneBoundsToOcclude = Dvar_RegisterFloat("r_mdaoMinBoneBoundsToOcclude", 0.0f, -10000.0f, 10000.0f, flags);
  rdv.r_mdaoOccluderFadeOutStartDistance = Dvar_RegisterFloat("r_mdaoOccluderFadeOutStartDistance", 900.0f, -10000.0f, 10000.0f, flags);
  rdv.r_mdaoCapsuleStrength = Dvar_RegisterFloat("r_mdaoCapsuleStrength", 1.0f, 0.0f, 10000.0f, flags);
  rdv.r_mdaoVolumeStrength = Dvar_RegisterFloat("r_mdaoVolumeStrength", 1.0f, 0.0f, 10000.0f, flags);
}

void R_RegisterMiscTweakDvars(uint32_t flags) {
  rdv.sm_polygonOffsetPreset = Dvar_RegisterEnum("sm_polygonOffsetPreset", sm_polygonOffsetPresetNames, 0, flags);
  rdv.r_volumeLightScatter = Dvar_RegisterBool("r_volumeLightScatter", false, flags);
  rdv.r_dof_physical_enable = Dvar_RegisterBool("r_dof_physical_enable", true, flags);
  // This switch and r_lightGridEnableTweaks keep DVAR_NO_CONFIG alone, so they do not pick up the
  // caller's DVAR_SAVEGAME. The remaining settings of this function carry the caller's flags
  // unchanged.
  rdv.r_colorScaleUseTweaks = Dvar_RegisterBool("r_colorScaleUseTweaks", false, DVAR_NO_CONFIG);
  rdv.r_specularColorScale = Dvar_RegisterFloat("r_specularColorScale", 1.0f, 0.0f, 25.0f, flags);
  rdv.r_diffuseColorScale = Dvar_RegisterFloat("r_diffuseColorScale", 1.0f, 0.0f, 10.0f, flags);
  rdv.r_lightGridEnableTweaks = Dvar_RegisterBool("r_lightGridEnableTweaks", false, DVAR_NO_CONFIG);
  rdv.r_lightGridIntensity = Dvar_RegisterFloat("r_lightGridIntensity", 1.0f, 0.0f, 10000.0f, flags);
  rdv.r_lightGridContrast = Dvar_RegisterFloat("r_lightGridContrast", 1.0f, 0.0f, 10000.0f, flags);
  rdv.r_lightGridSHBands = Dvar_RegisterInt("r_lightGridSHBands", 2, 0, 3, flags);
  rdv.r_useLightGridDefaultModelLightingLookup = Dvar_RegisterBool("r_useLightGridDefaultModelLightingLookup", true, flags);
  // Bounds of -FLT_MAX to FLT_MAX admit any finite position. The default is the origin, an
  // ordinary position, so it cannot mark "not set". The boolean before it, on by default, is the
  // separate switch that goes with it, and the effects' pair below has the same form.
  rdv.r_lightGridDefaultModelLightingLookup = Dvar_RegisterVec3("r_lightGridDefaultModelLightingLookup", 0.0f, 0.0f, 0.0f, -FLT_MAX, FLT_MAX, flags);
  rdv.r_useLightGridDefaultFXLightingLookup = Dvar_RegisterBool("r_useLightGridDefaultFXLightingLookup", true, flags);
  rdv.r_lightGridDefaultFXLightingLookup = Dvar_RegisterVec3("r_lightGridDefaultFXLightingLookup", 0.0f, 0.0f, 0.0f, -FLT_MAX, FLT_MAX, flags);
  // A plain integer from 0 to 4 with no name table, so the meaning of each number is held only by
  // the code that reads it. The default is 2.
  rdv.r_FXAverageColorFunc = Dvar_RegisterInt("r_FXAverageColorFunc", 2, 0, 4, flags);
  rdv.r_blurdstGaussianBlurRadius = Dvar_RegisterFloat("r_blurdstGaussianBlurRadius", 0.0f, -10000.0f, 10000.0f, flags);
  rdv.r_blurdstGaussianBlurLevel = Dvar_RegisterInt("r_blurdstGaussianBlurLevel", 1, 0, 4, flags);
  rdv.r_uiBlurDstMode = Dvar_RegisterEnum("r_uiBlurDstMode", r_uiBlurDstModeNames, 0, flags);
  rdv.sm_spotLightScoreModelScale = Dvar_RegisterFloat("sm_spotLightScoreModelScale", 1.0f, 0.0f, 1.0f, flags);
  rdv.sm_minSpotLightScore = Dvar_RegisterFloat("sm_minSpotLightScore", 0.001f, 0.0f, 1000.0f, flags);
  rdv.r_gunSightColorEntityScale = Dvar_RegisterFloat("r_gunSightColorEntityScale", 1.0f, 0.0f, 10000.0f, flags);
  rdv.r_gunSightColorNoneScale = Dvar_RegisterFloat("r_gunSightColorNoneScale", 1.0f, 0.0f, 10000.0f, flags);
  rdv.r_mpRimColor = Dvar_RegisterVec3("r_mpRimColor", 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, flags);
  rdv.r_mpRimStrength = Dvar_RegisterFloat("r_mpRimStrength", 1.0f, 0.0f, 10000.0f, flags);
  rdv.r_mpRimDiffuseTint = Dvar_RegisterFloat("r_mpRimDiffuseTint", 0.0f, -10000.0f, 10000.0f, flags);
  // The range ends at the default of 1, so this can weaken the scale or bring it to 0 but never
  // raise it above 1.
  rdv.r_fog_depthhack_scale = Dvar_RegisterFloat("r_fog_depthhack_scale", 1.0f, 0.0f, 1.0f, flags);
  rdv.r_dof_physical_bokehEnable = Dvar_RegisterBool("r_dof_physical_bokehEnable", false, flags);
}

void R_RegisterTonemapDvars(uint32_t flags) {
  // Adds DVAR_NO_CONFIG to what the caller passes. With the DVAR_SAVEGAME from
  // R_RegisterPostEffectDvars it ends up with both flags, as do r_tonemapAuto and r_tonemapBlend.
  // Most of the others keep DVAR_SAVEGAME only, and r_tonemapUseTweaks keeps DVAR_NO_CONFIG only.
  rdv.r_tonemapUseCS = Dvar_RegisterBool("r_tonemapUseCS", true, flags | DVAR_NO_CONFIG);
  rdv.r_tonemapUseTweaks = Dvar_RegisterBool("r_tonemapUseTweaks", false, DVAR_NO_CONFIG);
  rdv.r_tonemap = Dvar_RegisterEnum("r_tonemap", r_tonemapNames, 3, flags);
  rdv.r_tonemapAuto = Dvar_RegisterBool("r_tonemapAuto", true, flags | DVAR_NO_CONFIG);
  rdv.r_tonemapBlend = Dvar_RegisterBool("r_tonemapBlend", true, flags | DVAR_NO_CONFIG);
  rdv.r_tonemapLockAutoExposureAdjust = Dvar_RegisterBool("r_tonemapLockAutoExposureAdjust", true, flags);
  rdv.r_tonemapAutoExposureAdjust = Dvar_RegisterFloat("r_tonemapAutoExposureAdjust", 0.0f, -20.0f, 20.0f, flags);
  rdv.r_tonemapExposure = Dvar_RegisterFloat("r_tonemapExposure", 10.0f, -10.0f, 32.0f, flags);
  rdv.r_tonemapExposureAdjust = Dvar_RegisterFloat("r_tonemapExposureAdjust", 0.0f, -20.0f, 20.0f, flags);
  // The default of -10 is the lower bound, while r_tonemapExposure starts at 10. The fixed
  // exposure is therefore above this maximum by default, and code that uses both must not assume
  // the maximum is the larger.
  rdv.r_tonemapMaxExposure = Dvar_RegisterFloat("r_tonemapMaxExposure", -10.0f, -10.0f, 32.0f, flags);
  // The lower bound of 0.0001 keeps the speed above 0, so adaptation can be made very slow but
  // cannot be stopped through this setting.
  rdv.r_tonemapAdaptSpeed = Dvar_RegisterFloat("r_tonemapAdaptSpeed", 0.02f, 0.0001f, 1.0f, flags);
  // The three Ev points rise in nearly equal steps: 2.84, 7.823, 12.81, about 4.98 apart. They
  // share one range and nothing keeps them in order after a change, so a curve through them has to
  // allow for equal or swapped points.
  rdv.r_tonemapDarkEv = Dvar_RegisterFloat("r_tonemapDarkEv", 2.84f, -10.16f, 28.81f, flags);
  rdv.r_tonemapMidEv = Dvar_RegisterFloat("r_tonemapMidEv", 7.823f, -10.16f, 28.81f, flags);
  rdv.r_tonemapLightEv = Dvar_RegisterFloat("r_tonemapLightEv", 12.81f, -10.16f, 28.81f, flags);
  // These adjustments belong to the three Ev points above, in the same dark, mid, light order:
  // -3.17, -0.0651 and 1.47. The minimum adjustment below equals the dark one by default, while
  // the maximum of 2.3 lies above the light one and leaves 0.83 of room.
  rdv.r_tonemapDarkExposureAdjust = Dvar_RegisterFloat("r_tonemapDarkExposureAdjust", -3.17f, -7.5f, 7.5f, flags);
  rdv.r_tonemapMidExposureAdjust = Dvar_RegisterFloat("r_tonemapMidExposureAdjust", -0.0651f, -7.5f, 7.5f, flags);
  rdv.r_tonemapLightExposureAdjust = Dvar_RegisterFloat("r_tonemapLightExposureAdjust", 1.47f, -7.5f, 7.5f, flags);
  rdv.r_tonemapMinExposureAdjust = Dvar_RegisterFloat("r_tonemapMinExposureAdjust", -3.17f, -7.5f, 7.5f, flags);
  rdv.r_tonemapMaxExposureAdjust = Dvar_RegisterFloat("r_tonemapMaxExposureAdjust", 2.3f, -7.5f, 7.5f, flags);
  rdv.r_tonemapBlack = Dvar_RegisterFloat("r_tonemapBlack", 0.0f, 0.0f, 4096.0f, flags);
  // Black and white share the range 0 to 4096 and can be set equal or reversed. The defaults of 0
  // and 512 are apart, but a division by white minus black needs its own check.
  rdv.r_tonemapWhite = Dvar_RegisterFloat("r_tonemapWhite", 512.0f, 0.0f, 4096.0f, flags);
  rdv.r_tonemapCrossover = Dvar_RegisterFloat("r_tonemapCrossover", 2.0f, 0.0f, 4096.0f, flags);
  // The upper bound of 0.9999, here and for the toe, keeps the value below 1, so a term such as 1
  // - shoulder never becomes 0.
  rdv.r_tonemapShoulder = Dvar_RegisterFloat("r_tonemapShoulder", 0.95f, 0.0f, 0.9999f, flags);
  rdv.r_tonemapToe = Dvar_RegisterFloat("r_tonemapToe", 0.2f, 0.0f, 0.9999f, flags);
}

// The only caller shown of the subsurface, veil and tonemap groups. R_RegisterDvars does not run
// it, so the rdv members of these groups are filled only when this is called as well. It passes
// DVAR_SAVEGAME to the two groups that take flags.
void R_RegisterPostEffectDvars() {
  R_RegisterSssDvars();
  R_RegisterVeilDvars(DVAR_SAVEGAME);
  R_RegisterTonemapDvars(DVAR_SAVEGAME);
}

// ---------------------------------------------------------------------------
// The whole sequence
// ---------------------------------------------------------------------------

void R_RegisterDvars() {
  // The start parameters are used without a null test, and their set member decides whether a
  // display mode is registered, so they must be in place before this runs. When set is false,
  // rdv.r_displayMode is not assigned here, and readers have to allow for that.
  const RendererStartParms* parms = R_GetStartParms();
  R_RegisterSunSpriteDvars();
  R_RegisterSsaoDvars();
  R_RegisterHbaoDvars();
  R_RegisterHudFxDvars();
  // Takes the whole 32-bit integer range, so no integer is refused.
  rdv.r_ignore = Dvar_RegisterInt("r_ignore", 0, INT32_MIN, INT32_MAX, 0);
  rdv.r_ignoref = Dvar_RegisterFloat("r_ignoref", 0.0f, -1000.0f, 1000.0f, 0);
  // The window position spans the signed 16-bit range. Negative positions are legal, so -1 cannot
  // serve as a "not set" mark.
  rdv.vid_xpos = Dvar_RegisterInt("vid_xpos", 0, -32768, 32767, DVAR_SAVED);
  rdv.vid_ypos = Dvar_RegisterInt("vid_ypos", 0, -32768, 32767, DVAR_SAVED);
  // Only a renderer started with a window parameter block has a display
  // mode: the block gives its default and its flags.
  if (parms->set)
    rdv.r_displayMode = Dvar_RegisterEnum("r_displayMode", r_displayModeNames, parms->displayModeDefault,
                                          parms->displayModeFlags);
  // The two letterbox settings are both latched, but only this one is saved. The forced form below
  // starts at false again unless something sets it.
  rdv.r_letterbox4x3 = Dvar_RegisterBool("r_letterbox4x3", false, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_forceLetterbox4x3 = Dvar_RegisterBool("r_forceLetterbox4x3", false, DVAR_LATCHED);
  // The range stops at 0.99 on either side, which keeps both 1 - value and 1 + value above 0.
  rdv.r_blacklevel = Dvar_RegisterFloat("r_blacklevel", 0.0f, -0.99f, 0.99f, DVAR_SAVED);
  // The largest and the smallest anisotropy are separate settings with the same range of 1 to 16.
  // The minimum can be set above the maximum, so the code that builds samplers has to settle such
  // a pair.
  rdv.r_texFilterAnisoMax = Dvar_RegisterInt("r_texFilterAnisoMax", 16, 1, 16, DVAR_SAVED);
  rdv.r_texFilterDisable = Dvar_RegisterBool("r_texFilterDisable", false, 0);
  rdv.r_texFilterAnisoMin = Dvar_RegisterInt("r_texFilterAnisoMin", 1, 1, 16, DVAR_SAVED);
  rdv.r_texFilterMipMode = Dvar_RegisterEnum("r_texFilterMipMode", r_texFilterMipModeNames, 0, DVAR_NO_CONFIG);
  rdv.r_texShowMipMode = Dvar_RegisterEnum("r_texShowMipMode", r_texShowMipModeNames, 0, DVAR_NO_CONFIG);
  rdv.r_texFilterMipBias = Dvar_RegisterFloat("r_texFilterMipBias", 0.0f, -16.0f, 15.99f, DVAR_NO_CONFIG);
  rdv.r_texFilterProbeBilinear = Dvar_RegisterBool("r_texFilterProbeBilinear", false, 0);
  // Scales run from 1 upwards and biases from 0 downwards, each with its default on the neutral
  // end. The settings can therefore move the level of detail in one direction only. The rigid and
  // skinned pairs have the same numbers and should be changed together.
  rdv.r_lodScaleRigid = Dvar_RegisterFloat("r_lodScaleRigid", 1.0f, 1.0f, 4.0f, DVAR_SAVED);
  rdv.r_lodBiasRigid = Dvar_RegisterFloat("r_lodBiasRigid", 0.0f, -1000.0f, 0.0f, DVAR_SAVED);
  rdv.r_lodScaleSkinned = Dvar_RegisterFloat("r_lodScaleSkinned", 1.0f, 1.0f, 4.0f, DVAR_SAVED);
  rdv.r_lodBiasSkinned = Dvar_RegisterFloat("r_lodBiasSkinned", 0.0f, -1000.0f, 0.0f, DVAR_SAVED);
  rdv.r_subdiv = Dvar_RegisterBool("r_subdiv", true, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  // Saved: the hardware presets choose it before the renderer starts, and a
  // registration without the saved flag would drop their choice.
  rdv.r_subdivLimit = Dvar_RegisterInt("r_subdivLimit", 3, 0, 8, DVAR_SAVED);
  rdv.r_adaptiveSubdiv = Dvar_RegisterEnum("r_adaptiveSubdiv", r_adaptiveSubdivNames, 1, 0);
  rdv.r_adaptiveSubdivBaseFactor = Dvar_RegisterFloat("r_adaptiveSubdivBaseFactor", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_adaptiveSubdivPatchFactor = Dvar_RegisterFloat("r_adaptiveSubdivPatchFactor", 1.0f, 0.0f, 10000.0f, 0);
  // The default (0, 1, 0, 1) reads as two low and high pairs. All four components share the range
  // -16 to 16, so a pair may reach beyond 0 to 1 or be reversed.
  rdv.r_subwindow = Dvar_RegisterVec4("r_subwindow", 0.0f, 1.0f, 0.0f, 1.0f, -16.0f, 16.0f, DVAR_NO_CONFIG);
  // The lower bound of 0.001 keeps the near distance above 0, which a perspective projection
  // needs.
  rdv.r_znear = Dvar_RegisterFloat("r_znear", 4.0f, 0.001f, 10000.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  // The default of 0 lies below the near distance's default of 4, so it cannot be an ordinary far
  // plane, and code that reads this must treat 0 as a case of its own.
  rdv.r_zfar = Dvar_RegisterFloat("r_zfar", 0.0f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  rdv.r_fog = Dvar_RegisterBool("r_fog", true, 0);
  rdv.r_fog_ev_adjust = Dvar_RegisterFloat("r_fog_ev_adjust", 0.0f, -10000.0f, 10000.0f, 0);
  // The offsets of ordinary drawing are 0 or negative, while the shadow map's
  // sm_polygonOffsetScale and sm_polygonOffsetBias further down are 0 or positive. The sign is
  // part of the value, so numbers cannot be carried over from one set to the other.
  rdv.r_polygonOffsetScale = Dvar_RegisterFloat("r_polygonOffsetScale", -1.0f, -4.0f, 0.0f, 0);
  rdv.r_polygonOffsetBias = Dvar_RegisterInt("r_polygonOffsetBias", -1, -4096, 0, 0);
  rdv.r_polygonOffsetClamp = Dvar_RegisterFloat("r_polygonOffsetClamp", 0.0f, 0.0f, 8192.0f, 0);
  rdv.r_picmip_manual = Dvar_RegisterBool("r_picmip_manual", false, DVAR_SAVED);
  rdv.r_picmip = Dvar_RegisterInt("r_picmip", 0, 0, 3, DVAR_SAVED);
  rdv.r_picmip_bump = Dvar_RegisterInt("r_picmip_bump", 0, 0, 3, DVAR_SAVED);
  rdv.r_picmip_spec = Dvar_RegisterInt("r_picmip_spec", 0, 0, 3, DVAR_SAVED);
  // The water setting allows only 0 and 1, against 0 to 3 for the colour, bump and specular ones,
  // and it is latched where they are not. Code that applies one common picmip value to all four
  // would leave this range.
  rdv.r_picmip_water = Dvar_RegisterInt("r_picmip_water", 0, 0, 1, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_imageQuality = Dvar_RegisterInt("r_imageQuality", 0, 0, 5, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_artUseTweaks = Dvar_RegisterBool("r_artUseTweaks", false, 0);
  rdv.r_skyFogUseTweaks = Dvar_RegisterBool("r_skyFogUseTweaks", false, 0);
  rdv.r_sky_fog_min_angle = Dvar_RegisterFloat("r_sky_fog_min_angle", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_sky_fog_max_angle = Dvar_RegisterFloat("r_sky_fog_max_angle", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_sky_fog_intensity = Dvar_RegisterFloat("r_sky_fog_intensity", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_reflectionProbeMap = Dvar_RegisterEnum("r_reflectionProbeMap", r_reflectionProbeMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_modelLightingMap = Dvar_RegisterEnum("r_modelLightingMap", r_modelLightingMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_lightMap = Dvar_RegisterEnum("r_lightMap", r_lightMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_colorMap = Dvar_RegisterEnum("r_colorMap", r_colorMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_detailMap = Dvar_RegisterEnum("r_detailMap", r_detailMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_displacementMap = Dvar_RegisterEnum("r_displacementMap", r_displacementMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_normalMap = Dvar_RegisterEnum("r_normalMap", r_normalMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_specularMap = Dvar_RegisterEnum("r_specularMap", r_specularMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_specOccMap = Dvar_RegisterEnum("r_specOccMap", r_specOccMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_envBrdfLutMap = Dvar_RegisterEnum("r_envBrdfLutMap", r_envBrdfLutMapNames, 0, DVAR_NO_CONFIG);
  rdv.r_emissiveMap = Dvar_RegisterEnum("r_emissiveMap", r_emissiveMapNames, 0, DVAR_NO_CONFIG);
  // The default of 1 is "FXAA". The setting is latched, so code should read the value in effect
  // and not assume that a request is already active.
  rdv.r_postAA = Dvar_RegisterEnum("r_postAA", r_postAANames, 1, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_fxaaSubpixel = Dvar_RegisterFloat("r_fxaaSubpixel", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_smaaThreshold = Dvar_RegisterFloat("r_smaaThreshold", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_smaaFilmicStrength = Dvar_RegisterFloat("r_smaaFilmicStrength", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_volumeLightScatterUseTweaks = Dvar_RegisterBool("r_volumeLightScatterUseTweaks", false, 0);
  rdv.r_volumeLightScatterLinearAtten = Dvar_RegisterFloat("r_volumeLightScatterLinearAtten", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_volumeLightScatterQuadraticAtten = Dvar_RegisterFloat("r_volumeLightScatterQuadraticAtten", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_volumeLightScatterAngularAtten = Dvar_RegisterFloat("r_volumeLightScatterAngularAtten", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_volumeLightScatterDepthAttenNear = Dvar_RegisterFloat("r_volumeLightScatterDepthAttenNear", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_volumeLightScatterDepthAttenFar = Dvar_RegisterFloat("r_volumeLightScatterDepthAttenFar", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_volumeLightScatterBackgroundDistance = Dvar_RegisterFloat("r_volumeLightScatterBackgroundDistance", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_volumeLightScatterColor = Dvar_RegisterVec3("r_volumeLightScatterColor", 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0);
  rdv.r_volumeLightScatterEv = Dvar_RegisterFloat("r_volumeLightScatterEv", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_surfaceHDRScalarUseTweaks = Dvar_RegisterBool("r_surfaceHDRScalarUseTweaks", false, 0);
  rdv.r_unlitSurfaceHDRScalar = Dvar_RegisterFloat("r_unlitSurfaceHDRScalar", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_litSurfaceHDRScalar = Dvar_RegisterFloat("r_litSurfaceHDRScalar", 1.0f, 0.0f, 10000.0f, 0);
  // The four settings from here to r_charLightAmbient are repeated below with "viewModel" names
  // and the same defaults and ranges. A change to one set usually has to be made in the other to
  // keep the two alike.
  rdv.r_primaryLightUseTweaks = Dvar_RegisterBool("r_primaryLightUseTweaks", false, 0);
  rdv.r_primaryLightTweakDiffuseStrength = Dvar_RegisterFloat("r_primaryLightTweakDiffuseStrength", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_primaryLightTweakSpecularStrength = Dvar_RegisterFloat("r_primaryLightTweakSpecularStrength", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_charLightAmbient = Dvar_RegisterFloat("r_charLightAmbient", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_viewModelPrimaryLightUseTweaks = Dvar_RegisterBool("r_viewModelPrimaryLightUseTweaks", false, 0);
  rdv.r_viewModelPrimaryLightTweakDiffuseStrength = Dvar_RegisterFloat("r_viewModelPrimaryLightTweakDiffuseStrength", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_viewModelPrimaryLightTweakSpecularStrength = Dvar_RegisterFloat("r_viewModelPrimaryLightTweakSpecularStrength", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_viewModelLightAmbient = Dvar_RegisterFloat("r_viewModelLightAmbient", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_ssaoUseTweaks = Dvar_RegisterBool("r_ssaoUseTweaks", false, 0);
  rdv.r_ssaoWidth = Dvar_RegisterFloat("r_ssaoWidth", 36.0f, -10000.0f, 10000.0f, 0);
  // The view model has its own depth scale of 0.0003, roughly 1/333 of this one. The two are far
  // apart by default, so neither can stand in for the other.
  rdv.r_ssaoDepthScale = Dvar_RegisterFloat("r_ssaoDepthScale", 0.1f, 0.0f, 10000.0f, 0);
  rdv.r_ssaoDepthScaleViewModel = Dvar_RegisterFloat("r_ssaoDepthScaleViewModel", 0.0003f, 0.0f, 10000.0f, 0);
  rdv.r_ssaoGapFalloff = Dvar_RegisterFloat("r_ssaoGapFalloff", 0.25f, -10000.0f, 10000.0f, 0);
  rdv.r_ssaoGradientFalloff = Dvar_RegisterFloat("r_ssaoGradientFalloff", 0.05f, -10000.0f, 10000.0f, 0);
  // The fade depth and the reject depth are both 2500 by default, so the distance between them is
  // 0. A fade computed over that distance has to handle a zero length.
  rdv.r_ssaoFadeDepth = Dvar_RegisterFloat("r_ssaoFadeDepth", 2500.0f, -10000.0f, 10000.0f, 0);
  rdv.r_ssaoRejectDepth = Dvar_RegisterFloat("r_ssaoRejectDepth", 2500.0f, -10000.0f, 10000.0f, 0);
  rdv.r_ssaoMinPixelWidth = Dvar_RegisterFloat("r_ssaoMinPixelWidth", 1.0f, -10000.0f, 10000.0f, 0);
  rdv.r_ssaoScriptScale = Dvar_RegisterFloat("r_ssaoScriptScale", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_ssaoStrength = Dvar_RegisterFloat("r_ssaoStrength", 3.0f, 0.0f, 10000.0f, 0);
  rdv.r_ssaoPower = Dvar_RegisterFloat("r_ssaoPower", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_aoUseTweaks = Dvar_RegisterBool("r_aoUseTweaks", false, 0);
  // Strength and power repeat the defaults and ranges of r_ssaoStrength and r_ssaoPower, 3 and 1,
  // but they are separate settings with their own switch, r_aoUseTweaks.
  rdv.r_aoStrength = Dvar_RegisterFloat("r_aoStrength", 3.0f, 0.0f, 10000.0f, 0);
  rdv.r_aoPower = Dvar_RegisterFloat("r_aoPower", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_aoDiminish = Dvar_RegisterFloat("r_aoDiminish", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_aoBlurSharpness = Dvar_RegisterFloat("r_aoBlurSharpness", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_aoBlurStep = Dvar_RegisterFloat("r_aoBlurStep", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_mdaoLimit = Dvar_RegisterInt("r_mdaoLimit", 2, 0, 2, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_hemiAoEnable = Dvar_RegisterBool("r_hemiAoEnable", false, 0);
  rdv.r_hemiAoMaxDepthDownsample = Dvar_RegisterInt("r_hemiAoMaxDepthDownsample", 0, 0, 4, 0);
  rdv.r_hemiAoQualityLevel = Dvar_RegisterInt("r_hemiAoQualityLevel", 1, 0, 4, 0);
  // The three tolerances start below zero, at -4, -3 and -5, while the range is symmetric around
  // 0. Code that reads them must accept either sign.
  rdv.r_hemiAoNoiseFilterTolerance = Dvar_RegisterFloat("r_hemiAoNoiseFilterTolerance", -4.0f, -10000.0f, 10000.0f, 0);
  rdv.r_hemiAoBlurTolerance = Dvar_RegisterFloat("r_hemiAoBlurTolerance", -3.0f, -10000.0f, 10000.0f, 0);
  rdv.r_hemiAoUpsampleTolerance = Dvar_RegisterFloat("r_hemiAoUpsampleTolerance", -5.0f, -10000.0f, 10000.0f, 0);
  rdv.r_hemiAoRejectionFalloff = Dvar_RegisterFloat("r_hemiAoRejectionFalloff", 0.5f, -10000.0f, 10000.0f, 0);
  rdv.r_hemiAoCombineResolutionsBeforeBlur = Dvar_RegisterBool("r_hemiAoCombineResolutionsBeforeBlur", true, 0);
  rdv.r_hemiAoCombineResolutionsWithMul = Dvar_RegisterBool("r_hemiAoCombineResolutionsWithMul", false, 0);
  // Starts at 1, unlike the downsample and quality settings of the same group, which start at 0.
  // At least one level therefore always exists in the range.
  rdv.r_hemiAoHierarchyDepth = Dvar_RegisterInt("r_hemiAoHierarchyDepth", 1, 1, 4, 0);
  rdv.r_hemiAoDepthSquash = Dvar_RegisterFloat("r_hemiAoDepthSquash", 2048.0f, -10000.0f, 10000.0f, 0);
  rdv.r_hemiAoStrength = Dvar_RegisterFloat("r_hemiAoStrength", 0.5f, 0.0f, 10000.0f, 0);
  rdv.r_hemiAoPower = Dvar_RegisterFloat("r_hemiAoPower", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_useLayeredMaterials = Dvar_RegisterBool("r_useLayeredMaterials", true, 0);
  rdv.r_loadForRenderer = Dvar_RegisterBool("r_loadForRenderer", true, 0);
  rdv.r_debugLineWidth = Dvar_RegisterInt("r_debugLineWidth", 1, 1, 32, 0);
  rdv.r_clampLodScale = Dvar_RegisterFloat("r_clampLodScale", 0.0f, 0.0f, 2.0f, DVAR_SAVEGAME);
  // The light-grid log: 1 starts an empty log at each map load, 2 also
  // reads the map's existing ".grid" file into it first.
  rdv.r_vc_makelog = Dvar_RegisterInt("r_vc_makelog", 0, 0, 2, 0);
  // The radius in cells around the eye that the log display looks up.
  rdv.r_vc_showlog = Dvar_RegisterInt("r_vc_showlog", 0, 0, 1024, 0);
  rdv.r_showLightGrid = Dvar_RegisterBool("r_showLightGrid", false, 0);
  rdv.r_showLightGridDetailInfo = Dvar_RegisterBool("r_showLightGridDetailInfo", false, 0);
  rdv.r_showLightProbes = Dvar_RegisterBool("r_showLightProbes", false, 0);
  rdv.r_showMissingLightGrid = Dvar_RegisterBool("r_showMissingLightGrid", false, 0);
  rdv.r_showLightGridAvgProbes = Dvar_RegisterBool("r_showLightGridAvgProbes", false, 0);
  // This and r_lightGridAvgTraceGround are on by default, while the display switches around them
  // are off. They come into play together with a display and do not turn one on themselves.
  rdv.r_lightGridAvgApplyPrimaryLight = Dvar_RegisterBool("r_lightGridAvgApplyPrimaryLight", true, 0);
  rdv.r_lightGridAvgFollowCamera = Dvar_RegisterBool("r_lightGridAvgFollowCamera", false, 0);
  rdv.r_lightGridAvgTraceGround = Dvar_RegisterBool("r_lightGridAvgTraceGround", true, 0);
  rdv.r_lightGridAvgProbeCount = Dvar_RegisterInt("r_lightGridAvgProbeCount", 8, 1, 64, 0);
  rdv.r_showReflectionProbeSelection = Dvar_RegisterBool("r_showReflectionProbeSelection", false, 0);
  rdv.r_cacheSModelLighting = Dvar_RegisterBool("r_cacheSModelLighting", true, 0);
  rdv.r_cacheModelLighting = Dvar_RegisterBool("r_cacheModelLighting", true, 0);
  rdv.r_lightGridUseTweakedValues = Dvar_RegisterBool("r_lightGridUseTweakedValues", false, 0);
  rdv.r_heroLighting = Dvar_RegisterBool("r_heroLighting", false, 0);
  // The period is at least 1, so a frame counter can be taken modulo this value without a check
  // for 0.
  rdv.r_lightCacheLessFrequentPeriod = Dvar_RegisterInt("r_lightCacheLessFrequentPeriod", 4, 1, 60, 0);
  rdv.r_lightCacheLessFrequentMaxDistance = Dvar_RegisterFloat("r_lightCacheLessFrequentMaxDistance", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_showModelLightingLowWaterMark = Dvar_RegisterBool("r_showModelLightingLowWaterMark", false, 0);
  rdv.r_envMapOverride = Dvar_RegisterBool("r_envMapOverride", false, 0);
  // The smallest and the largest intensity are both 1 by default, so the span between them is
  // empty until one is changed.
  rdv.r_envMapMinIntensity = Dvar_RegisterFloat("r_envMapMinIntensity", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_envMapMaxIntensity = Dvar_RegisterFloat("r_envMapMaxIntensity", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_envMapExponent = Dvar_RegisterFloat("r_envMapExponent", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_envMapSunIntensity = Dvar_RegisterFloat("r_envMapSunIntensity", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_flushAfterExecute = Dvar_RegisterBool("r_flushAfterExecute", false, 0);
  rdv.r_scaleViewport = Dvar_RegisterBool("r_scaleViewport", false, 0);
  // R_QueueDrawPass looks at this setting: with it off the backend draws each pass itself and no
  // "draw" job is queued. The per-thread settings registered just below are independent of it.
  rdv.r_smp_backend = Dvar_RegisterBool("r_smp_backend", true, 0);
  rdv.r_smp_worker = Dvar_RegisterBool("r_smp_worker", true, 0);
  registerWorkerThreadDvars();
  rdv.r_sunshadowmap_cmdbuf_worker = Dvar_RegisterBool("r_sunshadowmap_cmdbuf_worker", false, 0);
  rdv.r_cmdbuf_worker = Dvar_RegisterBool("r_cmdbuf_worker", false, 0);
  // Read-only settings cannot be changed from the console, so this default and those of r_amdGPU,
  // r_multiGPU and r_numGPUs are only starting values that program code may replace.
  rdv.r_nvidiaGPU = Dvar_RegisterBool("r_nvidiaGPU", false, DVAR_READ_ONLY);
  rdv.r_amdGPU = Dvar_RegisterBool("r_amdGPU", false, DVAR_READ_ONLY);
  rdv.r_videoMemoryScale = Dvar_RegisterFloat("r_videoMemoryScale", 1.0f, 0.0f, 2.0f, DVAR_SAVED);
  rdv.r_multiGPU = Dvar_RegisterBool("r_multiGPU", false, DVAR_READ_ONLY);
  rdv.r_numGPUs = Dvar_RegisterInt("r_numGPUs", 1, 1, 8, DVAR_READ_ONLY);
  rdv.r_aaMaxQuality = Dvar_RegisterInt("r_aaMaxQuality", 0, 0, 31, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_aaSamples = Dvar_RegisterInt("r_aaSamples", 1, 1, 16, DVAR_SAVED | DVAR_LATCHED);
  // An integer from 0 to 4 and not a boolean, although the default of 1 looks like one. Code that
  // tests only for nonzero would treat 1 and 4 alike.
  rdv.r_vsync = Dvar_RegisterInt("r_vsync", 1, 0, 4, DVAR_SAVED);
  rdv.r_omitUnusedRenderTargets = Dvar_RegisterBool("r_omitUnusedRenderTargets", true, DVAR_LATCHED);
  rdv.r_ssaaSamples = Dvar_RegisterInt("r_ssaaSamples", 1, 1, 16, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_clear = Dvar_RegisterEnum("r_clear", r_clearNames, 1, 0);
  // A colour is registered with four components and no bounds, unlike the vector settings. Both
  // clear colours start at 0 in each component, including the fourth.
  rdv.r_clearColor = Dvar_RegisterColor("r_clearColor", 0.0f, 0.0f, 0.0f, 0.0f, 0);
  rdv.r_clearColor2 = Dvar_RegisterColor("r_clearColor2", 0.0f, 0.0f, 0.0f, 0.0f, 0);
  rdv.r_sunInfDist = Dvar_RegisterFloat("r_sunInfDist", 50000.0f, 0.0f, 50000.0f, DVAR_NO_CONFIG);
  rdv.r_drawSun = Dvar_RegisterBool("r_drawSun", true, 0);
  // Spot shadow caching is saved and latched, while the sun shadow cache below is only saved. The
  // sun's value can therefore change while running, and its readers must be ready for that.
  rdv.sm_cacheSpotShadows = Dvar_RegisterEnum("sm_cacheSpotShadows", sm_cacheSpotShadowsNames, 0, DVAR_SAVED | DVAR_LATCHED);
  rdv.sm_cacheSunShadow = Dvar_RegisterEnum("sm_cacheSunShadow", sm_cacheSunShadowNames, 0, DVAR_SAVED);
  rdv.sm_tileResolution = Dvar_RegisterEnum("sm_tileResolution", sm_tileResolutionNames, 0, DVAR_SAVED);
  // The two dynamic light limits have the same range and the same default, the maximum of 8. They
  // differ in their flags: this one goes with save games and r_dlightForceLimit is a saved
  // setting, so a loaded game can change one without the other.
  rdv.r_dlightLimit = Dvar_RegisterInt("r_dlightLimit", 8, 0, 8, DVAR_SAVEGAME);
  rdv.r_dlightForceLimit = Dvar_RegisterInt("r_dlightForceLimit", 8, 0, 8, DVAR_SAVED);
  rdv.r_spotLightShadows = Dvar_RegisterBool("r_spotLightShadows", true, DVAR_NO_CONFIG);
  rdv.r_spotLightEntityShadows = Dvar_RegisterBool("r_spotLightEntityShadows", true, DVAR_NO_CONFIG);
  rdv.r_dynamicSpotLightShadows = Dvar_RegisterBool("r_dynamicSpotLightShadows", true, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_drawWater = Dvar_RegisterBool("r_drawWater", true, 0);
  rdv.r_lockPvs = Dvar_RegisterBool("r_lockPvs", false, DVAR_NO_CONFIG);
  rdv.r_skipPvs = Dvar_RegisterBool("r_skipPvs", false, DVAR_NO_CONFIG);
  rdv.r_portalBevels = Dvar_RegisterFloat("r_portalBevels", 0.7f, 0.0f, 1.0f, DVAR_SAVED);
  rdv.r_portalBevelsOnly = Dvar_RegisterBool("r_portalBevelsOnly", false, 0);
  rdv.r_singleCell = Dvar_RegisterBool("r_singleCell", false, DVAR_NO_CONFIG);
  // The default of 0 is also the lower bound. Taken literally as a limit it would allow no walk at
  // all, so its reader has to give 0 its own meaning.
  rdv.r_portalWalkLimit = Dvar_RegisterInt("r_portalWalkLimit", 0, 0, 100, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_portalMinClipArea = Dvar_RegisterFloat("r_portalMinClipArea", 0.02f, 0.0f, 1.0f, 0);
  rdv.r_portalMinRecurseDepth = Dvar_RegisterInt("r_portalMinRecurseDepth", 2, 0, 100, DVAR_NO_CONFIG);
  rdv.r_showPortals = Dvar_RegisterBool("r_showPortals", false, 0);
  rdv.r_showPortalsOverview = Dvar_RegisterBool("r_showPortalsOverview", false, 0);
  R_RegisterUmbraDvars();
  rdv.r_sceneMipShowOverlay = Dvar_RegisterFloat("r_sceneMipShowOverlay", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_depthPrepass = Dvar_RegisterEnum("r_depthPrepass", r_depthPrepassNames, 0, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_floatZCopy = Dvar_RegisterBool("r_floatZCopy", false, DVAR_LATCHED);
  // -1 is the default and lower bound of all six distances and is not a possible distance. Values
  // between -1 and 0 are also admitted, so a test for "below 0" covers more than a test for
  // exactly -1.
  rdv.r_highLodDist = Dvar_RegisterFloat("r_highLodDist", -1.0f, -1.0f, FLT_MAX, DVAR_NO_CONFIG);
  rdv.r_mediumLodDist = Dvar_RegisterFloat("r_mediumLodDist", -1.0f, -1.0f, FLT_MAX, DVAR_NO_CONFIG);
  rdv.r_lowLodDist = Dvar_RegisterFloat("r_lowLodDist", -1.0f, -1.0f, FLT_MAX, DVAR_NO_CONFIG);
  rdv.r_lowestLodDist = Dvar_RegisterFloat("r_lowestLodDist", -1.0f, -1.0f, FLT_MAX, DVAR_NO_CONFIG);
  rdv.r_lod4Dist = Dvar_RegisterFloat("r_lod4Dist", -1.0f, -1.0f, FLT_MAX, DVAR_NO_CONFIG);
  rdv.r_lod5Dist = Dvar_RegisterFloat("r_lod5Dist", -1.0f, -1.0f, FLT_MAX, DVAR_NO_CONFIG);
  // Index 6 is "none", the last name in the table. It has to be kept equal to that position.
  rdv.r_forceLod = Dvar_RegisterEnum("r_forceLod", r_forceLodNames, 6, DVAR_NO_CONFIG);
  rdv.sm_enable = Dvar_RegisterBool("sm_enable", true, DVAR_SAVED);
  // Passes DVAR_SAVEGAME alone, whereas the other tweak group, further down, gets DVAR_NO_CONFIG
  // as well. The master switch sm_enable is registered just before it and stays outside the group
  // as a saved setting.
  R_RegisterShadowTweakDvars(DVAR_SAVEGAME);
  rdv.sm_spotEnable = Dvar_RegisterBool("sm_spotEnable", true, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.sm_maxLightsWithShadows = Dvar_RegisterInt("sm_maxLightsWithShadows", 4, 0, 4, DVAR_SAVED);
  rdv.sm_spotLightScoreRadiusPower = Dvar_RegisterFloat("sm_spotLightScoreRadiusPower", 1.0f, 0.0f, 10000.0f, 0);
  rdv.sm_spotShadowFadeTime = Dvar_RegisterFloat("sm_spotShadowFadeTime", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.sm_dynlightAllSModels = Dvar_RegisterBool("sm_dynlightAllSModels", false, 0);
  rdv.sm_lightScore_eyeProjectDist = Dvar_RegisterFloat("sm_lightScore_eyeProjectDist", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.sm_lightScore_spotProjectFrac = Dvar_RegisterFloat("sm_lightScore_spotProjectFrac", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.sm_cameraOffset = Dvar_RegisterFloat("sm_cameraOffset", 0.0f, 0.0f, 1000000.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.sm_sunShadowBoundsOverride = Dvar_RegisterBool("sm_sunShadowBoundsOverride", false, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  // The default box measures 12800 by 20480 by 2560. It is centred on 0 in the first two axes, but
  // runs from -512 to 2048 in the third. Minimum and maximum are set separately, so a reversed box
  // is possible, and the box comes with its own switch, which is off by default.
  rdv.sm_sunShadowBoundsMin = Dvar_RegisterVec3("sm_sunShadowBoundsMin", -6400.0f, -10240.0f, -512.0f, -FLT_MAX, FLT_MAX, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.sm_sunShadowBoundsMax = Dvar_RegisterVec3("sm_sunShadowBoundsMax", 6400.0f, 10240.0f, 2048.0f, -FLT_MAX, FLT_MAX, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.sm_polygonOffsetScale = Dvar_RegisterFloat("sm_polygonOffsetScale", 4.0f, 0.0f, 8192.0f, 0);
  rdv.sm_polygonOffsetBias = Dvar_RegisterInt("sm_polygonOffsetBias", 128, 0, 8192, 0);
  rdv.sm_polygonOffsetClamp = Dvar_RegisterFloat("sm_polygonOffsetClamp", 0.0f, 0.0f, 8192.0f, 0);
  rdv.sm_sunShadowCenter = Dvar_RegisterVec3("sm_sunShadowCenter", 0.0f, 0.0f, 0.0f, -FLT_MAX, FLT_MAX, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.sm_sunShadowCenterMode = Dvar_RegisterBool("sm_sunShadowCenterMode", false, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.sm_strictCull = Dvar_RegisterBool("sm_strictCull", true, DVAR_NO_CONFIG);
  rdv.sm_spotDistCull = Dvar_RegisterBool("sm_spotDistCull", true, DVAR_NO_CONFIG);
  rdv.sm_fastSunShadow = Dvar_RegisterBool("sm_fastSunShadow", true, DVAR_NO_CONFIG);
  rdv.sm_sunShadowScaleLocked = Dvar_RegisterBool("sm_sunShadowScaleLocked", false, DVAR_SAVED);
  rdv.r_blur = Dvar_RegisterFloat("r_blur", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_distortion = Dvar_RegisterBool("r_distortion", true, 0);
  rdv.r_distortion_script_force_off = Dvar_RegisterBool("r_distortion_script_force_off", false, 0);
  rdv.r_globalGenericMaterialScale = Dvar_RegisterFloat("r_globalGenericMaterialScale", 1.0f, 0.0f, 16.0f, 0);
  rdv.r_glow_allowed_script_forced = Dvar_RegisterBool("r_glow_allowed_script_forced", false, 0);
  rdv.r_glow_allowed = Dvar_RegisterBool("r_glow_allowed", true, 0);
  rdv.r_filmUseTweaks = Dvar_RegisterBool("r_filmUseTweaks", false, 0);
  rdv.r_filmAltShader = Dvar_RegisterBool("r_filmAltShader", false, 0);
  rdv.r_filmTweakEnable = Dvar_RegisterBool("r_filmTweakEnable", false, 0);
  rdv.r_filmTweakContrast = Dvar_RegisterFloat("r_filmTweakContrast", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_contrast = Dvar_RegisterFloat("r_contrast", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_brightness = Dvar_RegisterFloat("r_brightness", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_desaturation = Dvar_RegisterFloat("r_desaturation", 0.0f, -10000.0f, 10000.0f, 0);
  // The default of 1080 is the upper bound and 720 the lower one, so this setting can only lower
  // the resolution.
  rdv.r_fontResolution = Dvar_RegisterInt("r_fontResolution", 1080, 720, 1080, DVAR_NO_CONFIG);
  rdv.r_filmTweakBrightness = Dvar_RegisterFloat("r_filmTweakBrightness", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_filmTweakDesaturation = Dvar_RegisterFloat("r_filmTweakDesaturation", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_filmTweakDesaturationDark = Dvar_RegisterFloat("r_filmTweakDesaturationDark", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_filmTweakInvert = Dvar_RegisterBool("r_filmTweakInvert", false, 0);
  rdv.r_filmTweakDarkTint = Dvar_RegisterVec3("r_filmTweakDarkTint", 0.7f, 0.85f, 1.0f, 0.0f, 2.0f, 0);
  rdv.r_filmTweakMediumTint = Dvar_RegisterVec3("r_filmTweakMediumTint", 1.0f, 1.0f, 1.0f, 0.0f, 2.0f, 0);
  // The light tint starts above 1 in two components, at 1.1 and 1.05, which is why the bounds of
  // the tints reach 2. Clamping tints to 0 to 1 would change the default.
  rdv.r_filmTweakLightTint = Dvar_RegisterVec3("r_filmTweakLightTint", 1.1f, 1.05f, 0.85f, 0.0f, 2.0f, 0);
  rdv.r_postfx_enable = Dvar_RegisterBool("r_postfx_enable", true, 0);
  rdv.r_dof_limit = Dvar_RegisterInt("r_dof_limit", 2, 0, 3, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_dof_enable = Dvar_RegisterBool("r_dof_enable", true, 0);
  rdv.r_dof_tweak = Dvar_RegisterBool("r_dof_tweak", false, 0);
  // Every start, end and blur of this group is 0 by default. With r_dof_tweak switched on and
  // nothing else set, each start equals its end, so a ramp between the two must not divide by
  // their difference unchecked.
  rdv.r_dof_nearBlur = Dvar_RegisterFloat("r_dof_nearBlur", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_dof_farBlur = Dvar_RegisterFloat("r_dof_farBlur", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_dof_viewModelStart = Dvar_RegisterFloat("r_dof_viewModelStart", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_dof_viewModelEnd = Dvar_RegisterFloat("r_dof_viewModelEnd", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_dof_nearStart = Dvar_RegisterFloat("r_dof_nearStart", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_dof_nearEnd = Dvar_RegisterFloat("r_dof_nearEnd", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_dof_farStart = Dvar_RegisterFloat("r_dof_farStart", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_dof_farEnd = Dvar_RegisterFloat("r_dof_farEnd", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_dof_bias = Dvar_RegisterFloat("r_dof_bias", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_dof_physical_filmDiagonal = Dvar_RegisterFloat("r_dof_physical_filmDiagonal", 43.2f, 1.6f, 87.91f, 0);
  rdv.r_dof_physical_accurateFov = Dvar_RegisterBool("r_dof_physical_accurateFov", false, 0);
  rdv.r_dof_physical_hipEnable = Dvar_RegisterBool("r_dof_physical_hipEnable", false, 0);
  // The f-stop settings share the bounds 0.125 to 512. The lower one is above 0, so an aperture
  // can be worked out as a length divided by the f-stop without a check for 0.
  rdv.r_dof_physical_hipFstop = Dvar_RegisterFloat("r_dof_physical_hipFstop", 8.0f, 0.125f, 512.0f, 0);
  rdv.r_dof_physical_hipSharpCocDiameter = Dvar_RegisterFloat("r_dof_physical_hipSharpCocDiameter", 0.03f, 0.0001f, 1.0f, 0);
  // Four speeds with one common range. They are not interchangeable, since the defaults differ by
  // position: 1.5, 8, 2, 2 here and 8, 12, 2, 2 for r_dof_physical_adsFocusSpeed. The lower bound
  // of 0 admits a speed that never moves.
  rdv.r_dof_physical_hipFocusSpeed = Dvar_RegisterVec4("r_dof_physical_hipFocusSpeed", 1.5f, 8.0f, 2.0f, 2.0f, 0.0f, 1000.0f, 0);
  rdv.r_dof_physical_fstop = Dvar_RegisterFloat("r_dof_physical_fstop", 4.0f, 0.125f, 512.0f, 0);
  rdv.r_dof_physical_focusDistance = Dvar_RegisterFloat("r_dof_physical_focusDistance", 100.0f, 0.0f, 100000.0f, 0);
  rdv.r_dof_physical_viewModelFstop = Dvar_RegisterFloat("r_dof_physical_viewModelFstop", 4.0f, 0.125f, 512.0f, 0);
  rdv.r_dof_physical_viewModelFocusDistance = Dvar_RegisterFloat("r_dof_physical_viewModelFocusDistance", 10.0f, 0.0f, 100000.0f, 0);
  rdv.r_dof_physical_adsFocusSpeed = Dvar_RegisterVec4("r_dof_physical_adsFocusSpeed", 8.0f, 12.0f, 2.0f, 2.0f, 0.0f, 1000.0f, 0);
  // The smallest and largest f-stop are 1.4 and 22 by default but have the same bounds and no tie
  // to each other. Clamping with them needs the pair put in order first.
  rdv.r_dof_physical_adsMinFstop = Dvar_RegisterFloat("r_dof_physical_adsMinFstop", 1.4f, 0.125f, 512.0f, 0);
  rdv.r_dof_physical_adsMaxFstop = Dvar_RegisterFloat("r_dof_physical_adsMaxFstop", 22.0f, 0.125f, 512.0f, 0);
  // The focus distance settings above allow 0, which is below this minimum's default of 9, so the
  // range of those settings alone does not enforce it.
  rdv.r_dof_physical_minFocusDistance = Dvar_RegisterFloat("r_dof_physical_minFocusDistance", 9.0f, 0.0f, 25.0f, 0);
  rdv.r_dof_physical_maxCocDiameter = Dvar_RegisterFloat("r_dof_physical_maxCocDiameter", 12.0f, 4.0f, 32.0f, 0);
  rdv.r_colorGradingEnable = Dvar_RegisterBool("r_colorGradingEnable", true, 0);
  rdv.r_msaa_downsample = Dvar_RegisterEnum("r_msaa_downsample", r_msaa_downsampleNames, 0, 0);
  rdv.r_outdoor = Dvar_RegisterBool("r_outdoor", true, 0);
  rdv.r_outdoorFeather = Dvar_RegisterFloat("r_outdoorFeather", 8.0f, -FLT_MAX, FLT_MAX, DVAR_SAVEGAME);
  // Marked changed so that its first use applies it.
  Dvar_SetModified(rdv.r_outdoorFeather);
  rdv.r_sun_from_dvars = Dvar_RegisterBool("r_sun_from_dvars", false, 0);
  rdv.r_atlasAnimFPS = Dvar_RegisterInt("r_atlasAnimFPS", 15, 1, 120, 0);
  // Registered without the "r_" prefix, so the name is shared with the rest of the program and not
  // the renderer's own. It has three levels, 0 to 2, and a plain nonzero test joins the upper two.
  rdv.developer = Dvar_RegisterInt("developer", 0, 0, 2, 0);
  rdv.r_sse_skinning = Dvar_RegisterBool("r_sse_skinning", true, 0);
  rdv.r_adapter = Dvar_RegisterInt("r_adapter", 0, 0, 8, DVAR_SAVED);
  // Both this and r_customMode start as empty strings, but this one is read-only and reports a
  // value, while r_customMode is latched and can be set.
  rdv.r_adapterName = Dvar_RegisterString("r_adapterName", "", DVAR_READ_ONLY);
  rdv.r_monitor = Dvar_RegisterInt("r_monitor", 0, 0, 8, DVAR_SAVED);
  rdv.r_elevatedPriority = Dvar_RegisterBool("r_elevatedPriority", false, DVAR_SAVED);
  rdv.r_aspectRatio = Dvar_RegisterEnum("r_aspectRatio", r_aspectRatioNames, 0, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_customMode = Dvar_RegisterString("r_customMode", "", DVAR_LATCHED);
  R_RegisterWarningDvars();
  rdv.r_smodelInstancedRenderer = Dvar_RegisterBool("r_smodelInstancedRenderer", true, 0);
  rdv.r_smodelInstancedThreshold = Dvar_RegisterInt("r_smodelInstancedThreshold", 2, 0, 128, 0);
  // Preloading itself is saved and latched. The two settings after it are saved only, so they can
  // take a new value at a time when this one is still waiting for its own.
  rdv.r_preloadShaders = Dvar_RegisterBool("r_preloadShaders", true, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_preloadShadersWNDTOO = Dvar_RegisterBool("r_preloadShadersWNDTOO", false, DVAR_SAVED);
  rdv.r_preloadShadersAfterCinematic = Dvar_RegisterBool("r_preloadShadersAfterCinematic", false, DVAR_SAVED);
  rdv.r_thermalColorScale = Dvar_RegisterVec3("r_thermalColorScale", 1.0f, 1.0f, 1.0f, 0.0f, 10.0f, 0);
  rdv.r_thermalColorOffset = Dvar_RegisterVec3("r_thermalColorOffset", 0.0f, 0.0f, 0.0f, -10.0f, 10.0f, 0);
  rdv.r_thermalDetailScale = Dvar_RegisterFloat("r_thermalDetailScale", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_thermalFadeControl = Dvar_RegisterFloat("r_thermalFadeControl", 0.0f, -10000.0f, 10000.0f, 0);
  // The colour starts at 0 in all four components, and the last two numbers before the flags are
  // the common bounds 0 and 1, not further components.
  rdv.r_thermalFadeColor = Dvar_RegisterVec4("r_thermalFadeColor", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
  rdv.r_thermalFadeMin = Dvar_RegisterFloat("r_thermalFadeMin", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_thermalFadeMax = Dvar_RegisterFloat("r_thermalFadeMax", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_tessellation = Dvar_RegisterEnum("r_tessellation", r_tessellationNames, 1, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  // The cutoff distance and its falloff are both 0 by default. Code that divides by the falloff
  // has to handle that case first.
  rdv.r_tessellationCutoffDistance = Dvar_RegisterFloat("r_tessellationCutoffDistance", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_tessellationCutoffFalloff = Dvar_RegisterFloat("r_tessellationCutoffFalloff", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_tessellationFactor = Dvar_RegisterFloat("r_tessellationFactor", 60.0f, 0.0f, 200.0f, 0);
  rdv.r_tessellationLodBias = Dvar_RegisterFloat("r_tessellationLodBias", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_tessellationHeightAuto = Dvar_RegisterBool("r_tessellationHeightAuto", true, 0);
  rdv.r_tessellationHeightScale = Dvar_RegisterFloat("r_tessellationHeightScale", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_tessellationHybrid = Dvar_RegisterBool("r_tessellationHybrid", false, 0);
  rdv.r_tessellationEyeScale = Dvar_RegisterFloat("r_tessellationEyeScale", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_offchipTessellationAllowed = Dvar_RegisterBool("r_offchipTessellationAllowed", true, 0);
  rdv.r_offchipTessellationTfThreshold = Dvar_RegisterInt("r_offchipTessellationTfThreshold", 16, 0, 64, 0);
  rdv.r_offchipTessellationWaveThreshold = Dvar_RegisterInt("r_offchipTessellationWaveThreshold", 40, 0, 64, 0);
  rdv.r_patchCountAllowed = Dvar_RegisterBool("r_patchCountAllowed", true, 0);
  // The subdivision, displacement and default patch counts share the bounds 1 to 41 and the
  // default of 16. None can be 0, so each can be used as a divisor or a loop step.
  rdv.r_subdivPatchCount = Dvar_RegisterInt("r_subdivPatchCount", 16, 1, 41, 0);
  rdv.r_displacementPatchCount = Dvar_RegisterInt("r_displacementPatchCount", 16, 1, 41, 0);
  rdv.r_defaultPatchCount = Dvar_RegisterInt("r_defaultPatchCount", 16, 1, 41, 0);
  rdv.r_lateAllocParamCacheAllowed = Dvar_RegisterBool("r_lateAllocParamCacheAllowed", true, 0);
  rdv.r_lateAllocParamCacheSubdiv = Dvar_RegisterInt("r_lateAllocParamCacheSubdiv", 8, 0, 64, 0);
  rdv.r_lateAllocParamCacheDisplacement = Dvar_RegisterInt("r_lateAllocParamCacheDisplacement", 8, 0, 64, 0);
  rdv.r_lateAllocParamCacheDefault = Dvar_RegisterInt("r_lateAllocParamCacheDefault", 8, 0, 64, 0);
  // The default of 3 is the upper bound, so the setting can only lower the limit.
  rdv.r_subdomainLimit = Dvar_RegisterInt("r_subdomainLimit", 3, 0, 3, 0);
  rdv.r_subdomainScale = Dvar_RegisterFloat("r_subdomainScale", 1.0f, 0.0f, 10000.0f, 0);
  // Passes both flags, so the group's settings get the same pair as r_depthSortEnable and the HUD
  // outline below, apart from the two switches whose flags the function fixes itself.
  R_RegisterMiscTweakDvars(DVAR_SAVEGAME | DVAR_NO_CONFIG);
  rdv.r_useComputeSkinning = Dvar_RegisterBool("r_useComputeSkinning", true, 0);
  rdv.r_asyncCompute = Dvar_RegisterBool("r_asyncCompute", true, 0);
  rdv.r_uav_overlap = Dvar_RegisterBool("r_uav_overlap", true, 0);
  rdv.r_useXAnimIK = Dvar_RegisterBool("r_useXAnimIK", true, 0);
  rdv.r_particleHdr = Dvar_RegisterBool("r_particleHdr", true, 0);
  rdv.r_eyeWetness = Dvar_RegisterFloat("r_eyeWetness", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_eyePupil = Dvar_RegisterFloat("r_eyePupil", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_eyeRedness = Dvar_RegisterFloat("r_eyeRedness", 0.0f, -10000.0f, 10000.0f, 0);
  // The effects and the breakable glass register their own settings here.
  if (g_fxDvarHooks.registerFxDvars) g_fxDvarHooks.registerFxDvars();
  rdv.r_rimLight0Pitch = Dvar_RegisterFloat("r_rimLight0Pitch", 0.0f, -10000.0f, 10000.0f, 0);
  // Heading and pitch have no wrap at 360: the bounds are plus and minus 10000, so code that uses
  // them has to accept angles beyond a full turn.
  rdv.r_rimLight0Heading = Dvar_RegisterFloat("r_rimLight0Heading", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_rimLight0Color = Dvar_RegisterVec3("r_rimLight0Color", 1.0f, 1.0f, 1.0f, 0.0f, 10.0f, 0);
  rdv.r_rimLightDiffuseIntensity = Dvar_RegisterFloat("r_rimLightDiffuseIntensity", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_rimLightSpecIntensity = Dvar_RegisterFloat("r_rimLightSpecIntensity", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_rimLightBias = Dvar_RegisterFloat("r_rimLightBias", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_rimLightPower = Dvar_RegisterFloat("r_rimLightPower", 1.0f, 0.0f, 10000.0f, 0);
  // The farthest and nearest falloff distances both start at 0. The span between them is then
  // empty, and a falloff computed over it needs a case for that.
  rdv.r_rimLightFalloffMaxDistance = Dvar_RegisterFloat("r_rimLightFalloffMaxDistance", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_rimLightFalloffMinDistance = Dvar_RegisterFloat("r_rimLightFalloffMinDistance", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_rimLightFalloffMinIntensity = Dvar_RegisterFloat("r_rimLightFalloffMinIntensity", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_rimLightUseTweaks = Dvar_RegisterBool("r_rimLightUseTweaks", false, 0);
  rdv.r_disableLightSets = Dvar_RegisterBool("r_disableLightSets", false, 0);
  rdv.r_clutCompositeVisionSet = Dvar_RegisterBool("r_clutCompositeVisionSet", true, 0);
  // This default and the next one, true and 25000, are repeated as the fallback values in
  // R_BeginDepthSortFrame and in the initial state of its frame copy. Changing them here means
  // changing them there as well.
  rdv.r_depthSortEnable = Dvar_RegisterBool("r_depthSortEnable", true, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  // The bounds admit 0, and R_CalcDepthSortKey has a case for it: no division takes place and each
  // point is treated as lying at or beyond the range, so only the bias remains in the key.
  rdv.r_depthSortRange = Dvar_RegisterFloat("r_depthSortRange", 25000.0f, 0.0f, 262144.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_ui3d_debug_display = Dvar_RegisterBool("r_ui3d_debug_display", false, 0);
  rdv.r_ui3d_use_debug_values = Dvar_RegisterBool("r_ui3d_use_debug_values", false, 0);
  rdv.r_ui3d_x = Dvar_RegisterFloat("r_ui3d_x", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_ui3d_y = Dvar_RegisterFloat("r_ui3d_y", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_ui3d_w = Dvar_RegisterFloat("r_ui3d_w", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_ui3d_h = Dvar_RegisterFloat("r_ui3d_h", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_ssrPositionCorrection = Dvar_RegisterBool("r_ssrPositionCorrection", true, 0);
  // The HUD outline (flags 68: console changes need the permit; kept in
  // save games).
  constexpr uint32_t hudOutlineFlags = DVAR_NO_CONFIG | DVAR_SAVEGAME;
  // The name at index 1 is out of use but keeps its place, so that "halo" stays 2, "curvy" 3 and
  // "cloak" 4. Removing it would shift the modes held in save games. The table is static and so
  // outlives this call.
  static const char* const hudOutlineModeNames[] = {"pixel", "(deprecated)", "halo", "curvy", "cloak", nullptr};
  // One table serves four settings. The general and the curvy one start at 1, "after_fxaa", and
  // the halo and cloak ones at 2, "before_fxaa". A change of order here has to be followed in all
  // four defaults.
  static const char* const hudOutlineWhenNames[] = {"after_colorize", "after_fxaa", "before_fxaa", "before hudfx",
                                                    nullptr};
  // Gives the outline's float settings a common lower bound of 0 and the common flags, so a call
  // states only the name, the default and the upper bound. A setting that needs negative values
  // cannot go through it.
  auto outlineFloat = [&](const char* name, float value, float max) {
    return Dvar_RegisterFloat(name, value, 0.0f, max, hudOutlineFlags);
  };
  rdv.r_hudOutlineEnable = Dvar_RegisterBool("r_hudOutlineEnable", false, hudOutlineFlags);
  rdv.r_hudOutlinePostMode = Dvar_RegisterEnum("r_hudOutlinePostMode", hudOutlineModeNames, 0, hudOutlineFlags);
  rdv.r_hudOutlineWhen = Dvar_RegisterEnum("r_hudOutlineWhen", hudOutlineWhenNames, 1, hudOutlineFlags);
  rdv.r_hudOutlineWidth = outlineFloat("r_hudOutlineWidth", 1.0f, 20.0f);
  rdv.r_hudOutlineAlpha0 = outlineFloat("r_hudOutlineAlpha0", 0.85f, 1.0f);
  rdv.r_hudOutlineAlpha1 = outlineFloat("r_hudOutlineAlpha1", 0.65f, 1.0f);
  rdv.r_hudOutlineHaloWhen = Dvar_RegisterEnum("r_hudOutlineHaloWhen", hudOutlineWhenNames, 2, hudOutlineFlags);
  rdv.r_hudOutlineHaloBlurRadius = outlineFloat("r_hudOutlineHaloBlurRadius", 1.0f, 10.0f);
  rdv.r_hudOutlineHaloLumScale = outlineFloat("r_hudOutlineHaloLumScale", 1.0f, 10.0f);
  rdv.r_hudOutlineHaloDarkenScale = outlineFloat("r_hudOutlineHaloDarkenScale", 1.0f, 10.0f);
  rdv.r_hudOutlineCurvyWhen = Dvar_RegisterEnum("r_hudOutlineCurvyWhen", hudOutlineWhenNames, 1, hudOutlineFlags);
  rdv.r_hudOutlineCurvyBlurRadius = outlineFloat("r_hudOutlineCurvyBlurRadius", 1.5f, 10.0f);
  // The curvy width ends at 1, while r_hudOutlineWidth reaches 20, so the two widths are not on
  // the same scale and one cannot replace the other.
  rdv.r_hudOutlineCurvyWidth = outlineFloat("r_hudOutlineCurvyWidth", 0.25f, 1.0f);
  rdv.r_hudOutlineCurvyDepth = outlineFloat("r_hudOutlineCurvyDepth", 0.45f, 1.0f);
  rdv.r_hudOutlineCurvyLumScale = outlineFloat("r_hudOutlineCurvyLumScale", 1.0f, 10.0f);
  rdv.r_hudOutlineCurvyDarkenScale = outlineFloat("r_hudOutlineCurvyDarkenScale", 1.0f, 10.0f);
  rdv.r_hudOutlineCloakWhen = Dvar_RegisterEnum("r_hudOutlineCloakWhen", hudOutlineWhenNames, 2, hudOutlineFlags);
  rdv.r_hudOutlineCloakBlurRadius = outlineFloat("r_hudOutlineCloakBlurRadius", 0.35f, 10.0f);
  rdv.r_hudOutlineCloakLumScale = outlineFloat("r_hudOutlineCloakLumScale", 0.75f, 10.0f);
  rdv.r_hudOutlineCloakDarkenScale = outlineFloat("r_hudOutlineCloakDarkenScale", 1.0f, 10.0f);
  rdv.r_chromaticAberration = Dvar_RegisterBool("r_chromaticAberration", false, 0);
  // Each of the three separations is a two-component vector with the bounds -10 to 10 shared by
  // both components. All start at (0, 0), so switching the effect on without setting them gives no
  // separation.
  rdv.r_chromaticSeparationR = Dvar_RegisterVec2("r_chromaticSeparationR", 0.0f, 0.0f, -10.0f, 10.0f, 0);
  rdv.r_chromaticSeparationG = Dvar_RegisterVec2("r_chromaticSeparationG", 0.0f, 0.0f, -10.0f, 10.0f, 0);
  rdv.r_chromaticSeparationB = Dvar_RegisterVec2("r_chromaticSeparationB", 0.0f, 0.0f, -10.0f, 10.0f, 0);
  rdv.r_chromaticAberrationAlpha = Dvar_RegisterFloat("r_chromaticAberrationAlpha", 0.0f, -10000.0f, 10000.0f, 0);
  rdv.r_chromaticAberrationTweaks = Dvar_RegisterBool("r_chromaticAberrationTweaks", false, 0);
  rdv.r_combinePostOpaqueFx = Dvar_RegisterBool("r_combinePostOpaqueFx", true, 0);
  rdv.r_velocityPrepass = Dvar_RegisterBool("r_velocityPrepass", false, 0);
  rdv.r_mbDebugModelVelocityScalar = Dvar_RegisterBool("r_mbDebugModelVelocityScalar", false, 0);
  rdv.r_mbDebugStaticVelocityScalar = Dvar_RegisterBool("r_mbDebugStaticVelocityScalar", false, 0);
  rdv.r_mbDebugViewModelVelocityScalar = Dvar_RegisterBool("r_mbDebugViewModelVelocityScalar", false, 0);
  // On by default, unlike the three debug switches before it, so leaving every setting of the
  // group alone keeps the view model included.
  rdv.r_mbDebugViewModelEnable = Dvar_RegisterBool("r_mbDebugViewModelEnable", true, 0);
  rdv.r_mbEnable = Dvar_RegisterEnum("r_mbEnable", r_mbEnableNames, 0, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  // The span 0 to 3 matches the indices of r_mbEnableNames, but the two settings are of different
  // kinds: r_mbEnable goes with save games, and this one is saved and latched.
  rdv.r_mbLimit = Dvar_RegisterInt("r_mbLimit", 2, 0, 3, DVAR_SAVED | DVAR_LATCHED);
  rdv.r_mbVelocityScalar = Dvar_RegisterFloat("r_mbVelocityScalar", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_mbCameraRotationInfluence = Dvar_RegisterFloat("r_mbCameraRotationInfluence", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_mbCameraTranslationInfluence = Dvar_RegisterFloat("r_mbCameraTranslationInfluence", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_mbFastEnable = Dvar_RegisterBool("r_mbFastEnable", false, 0);
  rdv.r_mbFastPreset = Dvar_RegisterInt("r_mbFastPreset", 0, 0, 3, 0);
  // An integer duration with 0 inside its bounds. A fade progress computed as elapsed time over
  // duration has to treat 0 as already finished.
  rdv.r_ssrFadeInDuration = Dvar_RegisterInt("r_ssrFadeInDuration", 800, 0, 10000, 0);
  rdv.r_ssrBlendScale = Dvar_RegisterFloat("r_ssrBlendScale", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_ssrRoughnessMipParameters = Dvar_RegisterVec3("r_ssrRoughnessMipParameters", 0.0f, 1.0f, 1.0f, 0.0f, 10.0f, 0);
  rdv.r_reflectionProbeNmlLuminance = Dvar_RegisterBool("r_reflectionProbeNmlLuminance", true, 0);
  rdv.r_dynamicOPL = Dvar_RegisterBool("r_dynamicOPL", true, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_useShadowGeomOpt = Dvar_RegisterBool("r_useShadowGeomOpt", true, DVAR_NO_CONFIG);
  // Index 1 is the choice whose label promises the same results as the old method, only faster.
  // Index 2 is labelled as giving different results, so raising the default would change more than
  // speed.
  rdv.r_fastModelPrimaryLightCheck = Dvar_RegisterEnum("r_fastModelPrimaryLightCheck", r_fastModelPrimaryLightCheckNames, 1, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  rdv.r_fastModelPrimaryLightLink = Dvar_RegisterBool("r_fastModelPrimaryLightLink", true, 0);
  rdv.r_balanceLightmapOpaqueLists = Dvar_RegisterBool("r_balanceLightmapOpaqueLists", true, 0);
  rdv.r_emblemBrightnessScale = Dvar_RegisterFloat("r_emblemBrightnessScale", 1.0f, 0.0f, 10000.0f, 0);
  rdv.r_delayAddSceneModels = Dvar_RegisterBool("r_delayAddSceneModels", true, DVAR_NO_CONFIG);
  // An integer limited to 0 and 1, so it acts as a switch. It belongs to the main sequence as a
  // saved and latched setting, while the rest of the subsurface settings are registered by
  // R_RegisterSssDvars.
  rdv.r_sssLimit = Dvar_RegisterInt("r_sssLimit", 1, 0, 1, DVAR_SAVED | DVAR_LATCHED);
}
