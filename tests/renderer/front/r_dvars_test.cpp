// The renderer's variables as one registration makes them: every name once
// and in its place, the fixed rows' types, defaults, domains and flags, the
// worker-thread defaults that follow the machine, the tweak groups' domains
// at their edges, and a second registration that keeps what was set.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "core/dvars/dvar.h"
#include "effects/fx_dvars.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "script/scr_stringlist.h"

namespace {

// Holds the renderer's dvar registration against tables written out by hand. REGISTRATION_ORDER
// fixes which names exist and in what order, and tables of Row fix type, flags, default and
// domain, which expectRow compares with the registered record. The fixture gives each test an
// empty registry with the effects' hooks installed, and machine sets the processor count that the
// worker-thread defaults depend on. One thing outlasts a test: the window parameter block handed
// over by R_SetStartParms, so the tests depend on running in the order they are written.
struct Row {
  const char* name;
  // Picks the branch of expectRow, and with it which of the fields below are read. For the three
  // vector types the number of the enumerator also serves as the component count.
  DvarType type;
  // Compared as a whole word, so a flag too many fails just like a missing one: a row with 0x44
  // does not match a record that has 0x40 or 0x4 alone.
  uint32_t flags;
  // Vectors use as many entries as they have components, and a colour uses four fractions that are
  // scaled to bytes. For an enum expectRow goes by the name in text and does not read the index
  // here. The integers in the tables are small enough for a float to hold exactly.
  float value[4];  // bool, int and enum index in the first
  // Both ends belong to the domain. They are read for integers, floats and vectors, where one pair
  // covers all components; bool, enum, string and colour rows leave them at 0. FLT_MAX stands for
  // a side without a practical limit.
  float min, max;
  // Compared by characters, not by address. Rows of the other types hold nullptr here, and
  // expectRow does not touch it for them.
  const char* text;  // the enum's default name, the string's default
  // The number of names in the enum's domain, 0 for other types. Adding a choice to an enum dvar
  // therefore means raising this number in its row, even when the default stays the same.
  int32_t enumCount;
};

// Every renderer variable in registration order.
const char* const REGISTRATION_ORDER[] = {
    "r_sunsprite_size_override",
    "r_sunsprite_shader",
    "r_sunsprite_size",
    "r_sunflare_shader",
    "r_sunflare_min_size",
    "r_sunflare_min_angle",
    "r_sunflare_max_size",
    "r_sunflare_max_angle",
    "r_sunflare_max_alpha",
    "r_sunflare_fadein",
    "r_sunflare_fadeout",
    "r_sunblind_min_angle",
    "r_sunblind_max_angle",
    "r_sunblind_max_darken",
    "r_sunblind_fadein",
    "r_sunblind_fadeout",
    "r_sunglare_min_angle",
    "r_sunglare_max_angle",
    "r_sunglare_max_lighten",
    "r_sunglare_fadein",
    "r_sunglare_fadeout",
    "r_sun_fx_position",
    "r_ssao",
    "r_ssaoLimit",
    "r_ssaoMethod",
    "r_ssaoDownsample",
    "r_ssaoMultiRes",
    "r_ssaoDebug",
    "r_ssaoDebugMip",
    "r_ssaoSampleCount",
    "r_ssaoMinStrengthDepth",
    "r_ssaoMaxStrengthDepth",
    "r_hbaoDebug",
    "r_hbaoUseScriptScale",
    "r_hbaoStrengthScale",
    "r_hbaoStrengthFixed",
    "r_hbaoStrengthBlend",
    "r_hbaoRadius",
    "r_hbaoBias",
    "r_hbaoDetailAO",
    "r_hbaoCoarseAO",
    "r_hbaoPowerExponent",
    "r_hbaoBlurEnable",
    "r_hbaoBlurSharpness",
    "r_hbaoSceneScale",
    "r_hudFx",
    "r_ignore",
    "r_ignoref",
    "vid_xpos",
    "vid_ypos",
    "r_displayMode",
    "r_letterbox4x3",
    "r_forceLetterbox4x3",
    "r_blacklevel",
    "r_texFilterAnisoMax",
    "r_texFilterDisable",
    "r_texFilterAnisoMin",
    "r_texFilterMipMode",
    "r_texShowMipMode",
    "r_texFilterMipBias",
    "r_texFilterProbeBilinear",
    "r_lodScaleRigid",
    "r_lodBiasRigid",
    "r_lodScaleSkinned",
    "r_lodBiasSkinned",
    "r_subdiv",
    "r_subdivLimit",
    "r_adaptiveSubdiv",
    "r_adaptiveSubdivBaseFactor",
    "r_adaptiveSubdivPatchFactor",
    "r_subwindow",
    "r_znear",
    "r_zfar",
    "r_fog",
    "r_fog_ev_adjust",
    "r_polygonOffsetScale",
    "r_polygonOffsetBias",
    "r_polygonOffsetClamp",
    "r_picmip_manual",
    "r_picmip",
    "r_picmip_bump",
    "r_picmip_spec",
    "r_picmip_water",
    "r_imageQuality",
    "r_artUseTweaks",
    "r_skyFogUseTweaks",
    "r_sky_fog_min_angle",
    "r_sky_fog_max_angle",
    "r_sky_fog_intensity",
    "r_reflectionProbeMap",
    "r_modelLightingMap",
    "r_lightMap",
    "r_colorMap",
    "r_detailMap",
    "r_displacementMap",
    "r_normalMap",
    "r_specularMap",
    "r_specOccMap",
    "r_envBrdfLutMap",
    "r_emissiveMap",
    "r_postAA",
    "r_fxaaSubpixel",
    "r_smaaThreshold",
    "r_smaaFilmicStrength",
    "r_volumeLightScatterUseTweaks",
    "r_volumeLightScatterLinearAtten",
    "r_volumeLightScatterQuadraticAtten",
    "r_volumeLightScatterAngularAtten",
    "r_volumeLightScatterDepthAttenNear",
    "r_volumeLightScatterDepthAttenFar",
    "r_volumeLightScatterBackgroundDistance",
    "r_volumeLightScatterColor",
    "r_volumeLightScatterEv",
    "r_surfaceHDRScalarUseTweaks",
    "r_unlitSurfaceHDRScalar",
    "r_litSurfaceHDRScalar",
    "r_primaryLightUseTweaks",
    "r_primaryLightTweakDiffuseStrength",
    "r_primaryLightTweakSpecularStrength",
    "r_charLightAmbient",
    "r_viewModelPrimaryLightUseTweaks",
    "r_viewModelPrimaryLightTweakDiffuseStrength",
    "r_viewModelPrimaryLightTweakSpecularStrength",
    "r_viewModelLightAmbient",
    "r_ssaoUseTweaks",
    "r_ssaoWidth",
    "r_ssaoDepthScale",
    "r_ssaoDepthScaleViewModel",
    "r_ssaoGapFalloff",
    "r_ssaoGradientFalloff",
    "r_ssaoFadeDepth",
    "r_ssaoRejectDepth",
    "r_ssaoMinPixelWidth",
    "r_ssaoScriptScale",
    "r_ssaoStrength",
    "r_ssaoPower",
    "r_aoUseTweaks",
    "r_aoStrength",
    "r_aoPower",
    "r_aoDiminish",
    "r_aoBlurSharpness",
    "r_aoBlurStep",
    "r_mdaoLimit",
    "r_hemiAoEnable",
    "r_hemiAoMaxDepthDownsample",
    "r_hemiAoQualityLevel",
    "r_hemiAoNoiseFilterTolerance",
    "r_hemiAoBlurTolerance",
    "r_hemiAoUpsampleTolerance",
    "r_hemiAoRejectionFalloff",
    "r_hemiAoCombineResolutionsBeforeBlur",
    "r_hemiAoCombineResolutionsWithMul",
    "r_hemiAoHierarchyDepth",
    "r_hemiAoDepthSquash",
    "r_hemiAoStrength",
    "r_hemiAoPower",
    "r_useLayeredMaterials",
    "r_loadForRenderer",
    "r_debugLineWidth",
    "r_clampLodScale",
    "r_vc_makelog",
    "r_vc_showlog",
    "r_showLightGrid",
    "r_showLightGridDetailInfo",
    "r_showLightProbes",
    "r_showMissingLightGrid",
    "r_showLightGridAvgProbes",
    "r_lightGridAvgApplyPrimaryLight",
    "r_lightGridAvgFollowCamera",
    "r_lightGridAvgTraceGround",
    "r_lightGridAvgProbeCount",
    "r_showReflectionProbeSelection",
    "r_cacheSModelLighting",
    "r_cacheModelLighting",
    "r_lightGridUseTweakedValues",
    "r_heroLighting",
    "r_lightCacheLessFrequentPeriod",
    "r_lightCacheLessFrequentMaxDistance",
    "r_showModelLightingLowWaterMark",
    "r_envMapOverride",
    "r_envMapMinIntensity",
    "r_envMapMaxIntensity",
    "r_envMapExponent",
    "r_envMapSunIntensity",
    "r_flushAfterExecute",
    "r_scaleViewport",
    "r_smp_backend",
    "r_smp_worker",
    "r_smp_worker_thread0",
    "r_smp_worker_thread1",
    "r_smp_worker_thread2",
    "r_smp_worker_thread3",
    "r_smp_worker_thread4",
    "r_smp_worker_thread5",
    "r_smp_worker_thread6",
    "r_smp_worker_thread7",
    "r_sunshadowmap_cmdbuf_worker",
    "r_cmdbuf_worker",
    "r_nvidiaGPU",
    "r_amdGPU",
    "r_videoMemoryScale",
    "r_multiGPU",
    "r_numGPUs",
    "r_aaMaxQuality",
    "r_aaSamples",
    "r_vsync",
    "r_omitUnusedRenderTargets",
    "r_ssaaSamples",
    "r_clear",
    "r_clearColor",
    "r_clearColor2",
    "r_sunInfDist",
    "r_drawSun",
    "sm_cacheSpotShadows",
    "sm_cacheSunShadow",
    "sm_tileResolution",
    "r_dlightLimit",
    "r_dlightForceLimit",
    "r_spotLightShadows",
    "r_spotLightEntityShadows",
    "r_dynamicSpotLightShadows",
    "r_drawWater",
    "r_lockPvs",
    "r_skipPvs",
    "r_portalBevels",
    "r_portalBevelsOnly",
    "r_singleCell",
    "r_portalWalkLimit",
    "r_portalMinClipArea",
    "r_portalMinRecurseDepth",
    "r_showPortals",
    "r_showPortalsOverview",
    "r_umbra",
    "r_umbraQueryParts",
    "r_umbraUseDpvsCullDist",
    "r_sceneMipShowOverlay",
    "r_depthPrepass",
    "r_floatZCopy",
    "r_highLodDist",
    "r_mediumLodDist",
    "r_lowLodDist",
    "r_lowestLodDist",
    "r_lod4Dist",
    "r_lod5Dist",
    "r_forceLod",
    "sm_enable",
    "sm_shadowUseTweaks",
    "sm_sunEnable",
    "sm_sunShadowScale",
    "sm_spotLimit",
    "sm_qualitySpotShadow",
    "sm_sunSampleSizeNear",
    "sm_sunFilterRadius",
    "sm_spotFilterRadius",
    "r_umbraExclusive",
    "r_umbraAccurateOcclusionThreshold",
    "r_reactiveMotionWindDir",
    "r_reactiveMotionWindStrength",
    "r_reactiveMotionWindAreaScale",
    "r_reactiveMotionWindAmplitudeScale",
    "r_reactiveMotionWindFrequencyScale",
    "r_reactiveMotionPlayerRadius",
    "r_reactiveMotionPlayerHeightAdjust",
    "r_reactiveMotionActorRadius",
    "r_reactiveMotionActorVelocityMax",
    "r_reactiveMotionVelocityTailScale",
    "r_reactiveMotionEffectorStrengthScale",
    "r_reactiveMotionHelicopterLimit",
    "r_reactiveMotionHelicopterRadius",
    "r_reactiveMotionHelicopterStrength",
    "r_reactiveMotionPlayerZOffset",
    "r_reactiveMotionActorZOffset",
    "sm_usedSunCascadeCount",
    "r_mdaoUseTweaks",
    "r_mdao",
    "r_mdaoAsyncOccluderGen",
    "r_mdaoBoneInfluenceRadiusScale",
    "r_mdaoOccluderCullDistance",
    "r_mdaoMinBoneBoundsToOcclude",
    "r_mdaoOccluderFadeOutStartDistance",
    "r_mdaoCapsuleStrength",
    "r_mdaoVolumeStrength",
    "sm_spotEnable",
    "sm_maxLightsWithShadows",
    "sm_spotLightScoreRadiusPower",
    "sm_spotShadowFadeTime",
    "sm_dynlightAllSModels",
    "sm_lightScore_eyeProjectDist",
    "sm_lightScore_spotProjectFrac",
    "sm_cameraOffset",
    "sm_sunShadowBoundsOverride",
    "sm_sunShadowBoundsMin",
    "sm_sunShadowBoundsMax",
    "sm_polygonOffsetScale",
    "sm_polygonOffsetBias",
    "sm_polygonOffsetClamp",
    "sm_sunShadowCenter",
    "sm_sunShadowCenterMode",
    "sm_strictCull",
    "sm_spotDistCull",
    "sm_fastSunShadow",
    "sm_sunShadowScaleLocked",
    "r_blur",
    "r_distortion",
    "r_distortion_script_force_off",
    "r_globalGenericMaterialScale",
    "r_glow_allowed_script_forced",
    "r_glow_allowed",
    "r_filmUseTweaks",
    "r_filmAltShader",
    "r_filmTweakEnable",
    "r_filmTweakContrast",
    "r_contrast",
    "r_brightness",
    "r_desaturation",
    "r_fontResolution",
    "r_filmTweakBrightness",
    "r_filmTweakDesaturation",
    "r_filmTweakDesaturationDark",
    "r_filmTweakInvert",
    "r_filmTweakDarkTint",
    "r_filmTweakMediumTint",
    "r_filmTweakLightTint",
    "r_postfx_enable",
    "r_dof_limit",
    "r_dof_enable",
    "r_dof_tweak",
    "r_dof_nearBlur",
    "r_dof_farBlur",
    "r_dof_viewModelStart",
    "r_dof_viewModelEnd",
    "r_dof_nearStart",
    "r_dof_nearEnd",
    "r_dof_farStart",
    "r_dof_farEnd",
    "r_dof_bias",
    "r_dof_physical_filmDiagonal",
    "r_dof_physical_accurateFov",
    "r_dof_physical_hipEnable",
    "r_dof_physical_hipFstop",
    "r_dof_physical_hipSharpCocDiameter",
    "r_dof_physical_hipFocusSpeed",
    "r_dof_physical_fstop",
    "r_dof_physical_focusDistance",
    "r_dof_physical_viewModelFstop",
    "r_dof_physical_viewModelFocusDistance",
    "r_dof_physical_adsFocusSpeed",
    "r_dof_physical_adsMinFstop",
    "r_dof_physical_adsMaxFstop",
    "r_dof_physical_minFocusDistance",
    "r_dof_physical_maxCocDiameter",
    "r_colorGradingEnable",
    "r_msaa_downsample",
    "r_outdoor",
    "r_outdoorFeather",
    "r_sun_from_dvars",
    "r_atlasAnimFPS",
    "developer",
    "r_sse_skinning",
    "r_adapter",
    "r_adapterName",
    "r_monitor",
    "r_elevatedPriority",
    "r_aspectRatio",
    "r_customMode",
    "r_warningRepeatDelay",
    "r_smodelInstancedRenderer",
    "r_smodelInstancedThreshold",
    "r_preloadShaders",
    "r_preloadShadersWNDTOO",
    "r_preloadShadersAfterCinematic",
    "r_thermalColorScale",
    "r_thermalColorOffset",
    "r_thermalDetailScale",
    "r_thermalFadeControl",
    "r_thermalFadeColor",
    "r_thermalFadeMin",
    "r_thermalFadeMax",
    "r_tessellation",
    "r_tessellationCutoffDistance",
    "r_tessellationCutoffFalloff",
    "r_tessellationFactor",
    "r_tessellationLodBias",
    "r_tessellationHeightAuto",
    "r_tessellationHeightScale",
    "r_tessellationHybrid",
    "r_tessellationEyeScale",
    "r_offchipTessellationAllowed",
    "r_offchipTessellationTfThreshold",
    "r_offchipTessellationWaveThreshold",
    "r_patchCountAllowed",
    "r_subdivPatchCount",
    "r_displacementPatchCount",
    "r_defaultPatchCount",
    "r_lateAllocParamCacheAllowed",
    "r_lateAllocParamCacheSubdiv",
    "r_lateAllocParamCacheDisplacement",
    "r_lateAllocParamCacheDefault",
    "r_subdomainLimit",
    "r_subdomainScale",
    "sm_polygonOffsetPreset",
    "r_volumeLightScatter",
    "r_dof_physical_enable",
    "r_colorScaleUseTweaks",
    "r_specularColorScale",
    "r_diffuseColorScale",
    "r_lightGridEnableTweaks",
    "r_lightGridIntensity",
    "r_lightGridContrast",
    "r_lightGridSHBands",
    "r_useLightGridDefaultModelLightingLookup",
    "r_lightGridDefaultModelLightingLookup",
    "r_useLightGridDefaultFXLightingLookup",
    "r_lightGridDefaultFXLightingLookup",
    "r_FXAverageColorFunc",
    "r_blurdstGaussianBlurRadius",
    "r_blurdstGaussianBlurLevel",
    "r_uiBlurDstMode",
    "sm_spotLightScoreModelScale",
    "sm_minSpotLightScore",
    "r_gunSightColorEntityScale",
    "r_gunSightColorNoneScale",
    "r_mpRimColor",
    "r_mpRimStrength",
    "r_mpRimDiffuseTint",
    "r_fog_depthhack_scale",
    "r_dof_physical_bokehEnable",
    "r_useComputeSkinning",
    "r_asyncCompute",
    "r_uav_overlap",
    "r_useXAnimIK",
    "r_particleHdr",
    "r_eyeWetness",
    "r_eyePupil",
    "r_eyeRedness",
    "fx_enable",
    "fx_draw",
    "fx_draw_spotLight",
    "fx_draw_omniLight",
    "fx_cull_elem_spawn",
    "fx_cull_elem_draw",
    "fx_flare",
    "fx_marks",
    "fx_marks_smodels",
    "fx_marks_ents",
    "fx_marks_nearlimit",
    "fx_freeze",
    "fx_debugBolt",
    "fx_count",
    "fx_visMinTraceDist",
    "fx_profileSort",
    "fx_profileSkip",
    "fx_profileFilter",
    "fx_profileFilterElemCountZero",
    "fx_profile",
    "fx_mark_profile",
    "fx_drawClouds",
    "fx_deferelem",
    "fx_draw_simd",
    "fx_killEffectOnRewind",
    "fx_alphaThreshold",
    "fx_physicsImpactVelocityThreshold",
    "fx_cast_shadow",
    "fx_lightGridSampleOffset",
    "fx_showLightGridSampleOffset",
    "glass_break",
    "glass_edge_angle",
    "glass_fall_ratio",
    "glass_fall_delay",
    "glass_fx_chance",
    "glass_hinge_friction",
    "glass_max_pieces_per_frame",
    "glass_max_shatter_fx_per_frame",
    "glass_shard_maxsize",
    "glass_fringe_maxsize",
    "glass_fringe_maxcoverage",
    "glass_trace_interval",
    "glass_physics_chance",
    "glass_physics_maxdist",
    "glass_shattered_scale",
    "glass_crack_pattern_scale",
    "glass_fall_gravity",
    "glass_linear_vel",
    "glass_angular_vel",
    "glass_simple_duration",
    "r_rimLight0Pitch",
    "r_rimLight0Heading",
    "r_rimLight0Color",
    "r_rimLightDiffuseIntensity",
    "r_rimLightSpecIntensity",
    "r_rimLightBias",
    "r_rimLightPower",
    "r_rimLightFalloffMaxDistance",
    "r_rimLightFalloffMinDistance",
    "r_rimLightFalloffMinIntensity",
    "r_rimLightUseTweaks",
    "r_disableLightSets",
    "r_clutCompositeVisionSet",
    "r_depthSortEnable",
    "r_depthSortRange",
    "r_ui3d_debug_display",
    "r_ui3d_use_debug_values",
    "r_ui3d_x",
    "r_ui3d_y",
    "r_ui3d_w",
    "r_ui3d_h",
    "r_ssrPositionCorrection",
    "r_hudOutlineEnable",
    "r_hudOutlinePostMode",
    "r_hudOutlineWhen",
    "r_hudOutlineWidth",
    "r_hudOutlineAlpha0",
    "r_hudOutlineAlpha1",
    "r_hudOutlineHaloWhen",
    "r_hudOutlineHaloBlurRadius",
    "r_hudOutlineHaloLumScale",
    "r_hudOutlineHaloDarkenScale",
    "r_hudOutlineCurvyWhen",
    "r_hudOutlineCurvyBlurRadius",
    "r_hudOutlineCurvyWidth",
    "r_hudOutlineCurvyDepth",
    "r_hudOutlineCurvyLumScale",
    "r_hudOutlineCurvyDarkenScale",
    "r_hudOutlineCloakWhen",
    "r_hudOutlineCloakBlurRadius",
    "r_hudOutlineCloakLumScale",
    "r_hudOutlineCloakDarkenScale",
    "r_chromaticAberration",
    "r_chromaticSeparationR",
    "r_chromaticSeparationG",
    "r_chromaticSeparationB",
    "r_chromaticAberrationAlpha",
    "r_chromaticAberrationTweaks",
    "r_combinePostOpaqueFx",
    "r_velocityPrepass",
    "r_mbDebugModelVelocityScalar",
    "r_mbDebugStaticVelocityScalar",
    "r_mbDebugViewModelVelocityScalar",
    "r_mbDebugViewModelEnable",
    "r_mbEnable",
    "r_mbLimit",
    "r_mbVelocityScalar",
    "r_mbCameraRotationInfluence",
    "r_mbCameraTranslationInfluence",
    "r_mbFastEnable",
    "r_mbFastPreset",
    "r_ssrFadeInDuration",
    "r_ssrBlendScale",
    "r_ssrRoughnessMipParameters",
    "r_reflectionProbeNmlLuminance",
    "r_dynamicOPL",
    "r_useShadowGeomOpt",
    "r_fastModelPrimaryLightCheck",
    "r_fastModelPrimaryLightLink",
    "r_balanceLightmapOpaqueLists",
    "r_emblemBrightnessScale",
    "r_delayAddSceneModels",
    "r_sssLimit",
};

// The rows whose type, default, domain and flags are fixed.
const Row TELLING_ROWS[] = {
    {"vid_xpos", DVAR_TYPE_INT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, -32768.0f, 32767.0f, nullptr, 0},
    {"vid_ypos", DVAR_TYPE_INT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, -32768.0f, 32767.0f, nullptr, 0},
    {"r_blacklevel", DVAR_TYPE_FLOAT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, -0.99f, 0.99f, nullptr, 0},
    {"r_adapter", DVAR_TYPE_INT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 8.0f, nullptr, 0},
    {"r_adapterName", DVAR_TYPE_STRING, 0x2000, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "", 0},
    {"r_monitor", DVAR_TYPE_INT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 8.0f, nullptr, 0},
    {"r_aspectRatio", DVAR_TYPE_ENUM, 0x3, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "auto", 4},
    {"r_customMode", DVAR_TYPE_STRING, 0x2, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "", 0},
    {"r_vsync", DVAR_TYPE_INT, 0x1, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 4.0f, nullptr, 0},
    {"r_aaSamples", DVAR_TYPE_INT, 0x3, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 16.0f, nullptr, 0},
    {"r_aaMaxQuality", DVAR_TYPE_INT, 0x3, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 31.0f, nullptr, 0},
    {"r_ssaaSamples", DVAR_TYPE_INT, 0x3, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 16.0f, nullptr, 0},
    {"r_postAA", DVAR_TYPE_ENUM, 0x3, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "FXAA", 6},
    {"r_fontResolution", DVAR_TYPE_INT, 0x4, {1080.0f, 0.0f, 0.0f, 0.0f}, 720.0f, 1080.0f, nullptr, 0},
    {"r_videoMemoryScale", DVAR_TYPE_FLOAT, 0x1, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 2.0f, nullptr, 0},
    {"r_nvidiaGPU", DVAR_TYPE_BOOL, 0x2000, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_amdGPU", DVAR_TYPE_BOOL, 0x2000, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_multiGPU", DVAR_TYPE_BOOL, 0x2000, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_numGPUs", DVAR_TYPE_INT, 0x2000, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 8.0f, nullptr, 0},
    {"r_elevatedPriority", DVAR_TYPE_BOOL, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_smp_backend", DVAR_TYPE_BOOL, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_smp_worker", DVAR_TYPE_BOOL, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_sunshadowmap_cmdbuf_worker", DVAR_TYPE_BOOL, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_cmdbuf_worker", DVAR_TYPE_BOOL, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_picmip_manual", DVAR_TYPE_BOOL, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_picmip", DVAR_TYPE_INT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 3.0f, nullptr, 0},
    {"r_picmip_bump", DVAR_TYPE_INT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 3.0f, nullptr, 0},
    {"r_picmip_spec", DVAR_TYPE_INT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 3.0f, nullptr, 0},
    {"r_picmip_water", DVAR_TYPE_INT, 0x3, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, nullptr, 0},
    {"r_imageQuality", DVAR_TYPE_INT, 0x3, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 5.0f, nullptr, 0},
    {"r_texFilterAnisoMax", DVAR_TYPE_INT, 0x1, {16.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 16.0f, nullptr, 0},
    {"r_texFilterAnisoMin", DVAR_TYPE_INT, 0x1, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 16.0f, nullptr, 0},
    {"r_texFilterMipBias", DVAR_TYPE_FLOAT, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, -16.0f, 15.99f, nullptr, 0},
    {"r_znear", DVAR_TYPE_FLOAT, 0x44, {4.0f, 0.0f, 0.0f, 0.0f}, 0.001f, 10000.0f, nullptr, 0},
    {"r_zfar", DVAR_TYPE_FLOAT, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, FLT_MAX, nullptr, 0},
    {"r_subwindow", DVAR_TYPE_VEC4, 0x4, {0.0f, 1.0f, 0.0f, 1.0f}, -16.0f, 16.0f, nullptr, 0},
    {"r_lodScaleRigid", DVAR_TYPE_FLOAT, 0x1, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 4.0f, nullptr, 0},
    {"r_lodBiasRigid", DVAR_TYPE_FLOAT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, -1000.0f, 0.0f, nullptr, 0},
    {"r_lodScaleSkinned", DVAR_TYPE_FLOAT, 0x1, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 4.0f, nullptr, 0},
    {"r_lodBiasSkinned", DVAR_TYPE_FLOAT, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, -1000.0f, 0.0f, nullptr, 0},
    {"r_clampLodScale", DVAR_TYPE_FLOAT, 0x40, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 2.0f, nullptr, 0},
    {"r_vc_makelog", DVAR_TYPE_INT, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 2.0f, nullptr, 0},
    {"r_vc_showlog", DVAR_TYPE_INT, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1024.0f, nullptr, 0},
    {"r_highLodDist", DVAR_TYPE_FLOAT, 0x4, {-1.0f, 0.0f, 0.0f, 0.0f}, -1.0f, FLT_MAX, nullptr, 0},
    {"r_mediumLodDist", DVAR_TYPE_FLOAT, 0x4, {-1.0f, 0.0f, 0.0f, 0.0f}, -1.0f, FLT_MAX, nullptr, 0},
    {"r_lowLodDist", DVAR_TYPE_FLOAT, 0x4, {-1.0f, 0.0f, 0.0f, 0.0f}, -1.0f, FLT_MAX, nullptr, 0},
    {"r_lowestLodDist", DVAR_TYPE_FLOAT, 0x4, {-1.0f, 0.0f, 0.0f, 0.0f}, -1.0f, FLT_MAX, nullptr, 0},
    {"r_lod4Dist", DVAR_TYPE_FLOAT, 0x4, {-1.0f, 0.0f, 0.0f, 0.0f}, -1.0f, FLT_MAX, nullptr, 0},
    {"r_lod5Dist", DVAR_TYPE_FLOAT, 0x4, {-1.0f, 0.0f, 0.0f, 0.0f}, -1.0f, FLT_MAX, nullptr, 0},
    {"r_forceLod", DVAR_TYPE_ENUM, 0x4, {6.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "none", 7},
    {"r_lockPvs", DVAR_TYPE_BOOL, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_skipPvs", DVAR_TYPE_BOOL, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_singleCell", DVAR_TYPE_BOOL, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_portalBevels", DVAR_TYPE_FLOAT, 0x1, {0.7f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, nullptr, 0},
    {"r_portalBevelsOnly", DVAR_TYPE_BOOL, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_portalWalkLimit", DVAR_TYPE_INT, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 100.0f, nullptr, 0},
    {"r_portalMinClipArea", DVAR_TYPE_FLOAT, 0x0, {0.02f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, nullptr, 0},
    {"r_portalMinRecurseDepth", DVAR_TYPE_INT, 0x4, {2.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 100.0f, nullptr, 0},
    {"r_umbra", DVAR_TYPE_ENUM, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "gameplay only", 3},
    {"r_umbraQueryParts", DVAR_TYPE_VEC2, 0x4, {4.0f, 1.0f, 0.0f, 0.0f}, 0.0f, 4.0f, nullptr, 0},
    {"r_umbraUseDpvsCullDist", DVAR_TYPE_BOOL, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_dlightLimit", DVAR_TYPE_INT, 0x40, {8.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 8.0f, nullptr, 0},
    {"r_dlightForceLimit", DVAR_TYPE_INT, 0x1, {8.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 8.0f, nullptr, 0},
    {"r_spotLightShadows", DVAR_TYPE_BOOL, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_spotLightEntityShadows", DVAR_TYPE_BOOL, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_dynamicSpotLightShadows", DVAR_TYPE_BOOL, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_sunInfDist", DVAR_TYPE_FLOAT, 0x4, {50000.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 50000.0f, nullptr, 0},
    {"r_polygonOffsetScale", DVAR_TYPE_FLOAT, 0x0, {-1.0f, 0.0f, 0.0f, 0.0f}, -4.0f, 0.0f, nullptr, 0},
    {"r_polygonOffsetBias", DVAR_TYPE_INT, 0x0, {-1.0f, 0.0f, 0.0f, 0.0f}, -4096.0f, 0.0f, nullptr, 0},
    {"r_polygonOffsetClamp", DVAR_TYPE_FLOAT, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 8192.0f, nullptr, 0},
    {"sm_enable", DVAR_TYPE_BOOL, 0x1, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_spotEnable", DVAR_TYPE_BOOL, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_maxLightsWithShadows", DVAR_TYPE_INT, 0x1, {4.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 4.0f, nullptr, 0},
    {"sm_cacheSunShadow", DVAR_TYPE_ENUM, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Disabled", 3},
    {"sm_cacheSpotShadows", DVAR_TYPE_ENUM, 0x3, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Disabled", 6},
    {"sm_tileResolution", DVAR_TYPE_ENUM, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Auto", 4},
    {"sm_strictCull", DVAR_TYPE_BOOL, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_spotDistCull", DVAR_TYPE_BOOL, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_fastSunShadow", DVAR_TYPE_BOOL, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_sunShadowScaleLocked", DVAR_TYPE_BOOL, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_sunShadowBoundsOverride", DVAR_TYPE_BOOL, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_sunShadowBoundsMin", DVAR_TYPE_VEC3, 0x44, {-6400.0f, -10240.0f, -512.0f, 0.0f}, -FLT_MAX, FLT_MAX, nullptr, 0},
    {"sm_sunShadowBoundsMax", DVAR_TYPE_VEC3, 0x44, {6400.0f, 10240.0f, 2048.0f, 0.0f}, -FLT_MAX, FLT_MAX, nullptr, 0},
    {"sm_sunShadowCenter", DVAR_TYPE_VEC3, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, -FLT_MAX, FLT_MAX, nullptr, 0},
    {"sm_sunShadowCenterMode", DVAR_TYPE_BOOL, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_cameraOffset", DVAR_TYPE_FLOAT, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1000000.0f, nullptr, 0},
    {"sm_polygonOffsetScale", DVAR_TYPE_FLOAT, 0x0, {4.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 8192.0f, nullptr, 0},
    {"sm_polygonOffsetBias", DVAR_TYPE_INT, 0x0, {128.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 8192.0f, nullptr, 0},
    {"sm_polygonOffsetClamp", DVAR_TYPE_FLOAT, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 8192.0f, nullptr, 0},
    {"r_depthPrepass", DVAR_TYPE_ENUM, 0x3, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "None", 3},
    {"r_ssao", DVAR_TYPE_ENUM, 0x44, {3.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "3_HBAO", 4},
    {"r_ssaoLimit", DVAR_TYPE_INT, 0x3, {2.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 3.0f, nullptr, 0},
    {"r_mdaoLimit", DVAR_TYPE_INT, 0x3, {2.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 2.0f, nullptr, 0},
    {"r_dof_limit", DVAR_TYPE_INT, 0x3, {2.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 3.0f, nullptr, 0},
    {"r_mbLimit", DVAR_TYPE_INT, 0x3, {2.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 3.0f, nullptr, 0},
    {"r_sssLimit", DVAR_TYPE_INT, 0x3, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, nullptr, 0},
    {"r_mbEnable", DVAR_TYPE_ENUM, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Off", 4},
    {"r_tessellation", DVAR_TYPE_ENUM, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Near", 3},
    {"r_subdiv", DVAR_TYPE_BOOL, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    // Saved, so that the hardware presets' choice survives the registration.
    {"r_subdivLimit", DVAR_TYPE_INT, 0x1, {3.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 8.0f, nullptr, 0},
    {"r_adaptiveSubdiv", DVAR_TYPE_ENUM, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Enabled if tagged", 3},
    {"r_clear", DVAR_TYPE_ENUM, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "dev-only blink", 5},
    {"r_clearColor", DVAR_TYPE_COLOR, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_clearColor2", DVAR_TYPE_COLOR, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_delayAddSceneModels", DVAR_TYPE_BOOL, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_smodelInstancedRenderer", DVAR_TYPE_BOOL, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_smodelInstancedThreshold", DVAR_TYPE_INT, 0x0, {2.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 128.0f, nullptr, 0},
    // The preload switch takes effect at the next start; its two refinements at once.
    {"r_preloadShaders", DVAR_TYPE_BOOL, 0x3, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_preloadShadersWNDTOO", DVAR_TYPE_BOOL, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_preloadShadersAfterCinematic", DVAR_TYPE_BOOL, 0x1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_depthSortEnable", DVAR_TYPE_BOOL, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_depthSortRange", DVAR_TYPE_FLOAT, 0x44, {25000.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 262144.0f, nullptr, 0},
    {"r_useShadowGeomOpt", DVAR_TYPE_BOOL, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_dynamicOPL", DVAR_TYPE_BOOL, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_fastModelPrimaryLightCheck", DVAR_TYPE_ENUM, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "faster - same results as legacy code but faster.", 3},
    {"r_msaa_downsample", DVAR_TYPE_ENUM, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "hardware", 12},
    {"r_outdoorFeather", DVAR_TYPE_FLOAT, 0x40, {8.0f, 0.0f, 0.0f, 0.0f}, -FLT_MAX, FLT_MAX, nullptr, 0},
    {"developer", DVAR_TYPE_INT, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 2.0f, nullptr, 0},
    {"r_warningRepeatDelay", DVAR_TYPE_FLOAT, 0x0, {5.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 30.0f, nullptr, 0},
};

// The tweak groups' fixed rows (the groups as the renderer registers them,
// and the post-effect groups).
const Row TWEAK_ROWS[] = {
    {"r_sssEnable", DVAR_TYPE_BOOL, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_sssPreset", DVAR_TYPE_ENUM, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Med", 3},
    {"r_sssGlobalRadius", DVAR_TYPE_FLOAT, 0x44, {0.48f, 0.0f, 0.0f, 0.0f}, 0.0f, 10.0f, nullptr, 0},
    {"r_sssNarrowRadius", DVAR_TYPE_VEC3, 0x44, {0.25f, 0.08f, 0.02f, 0.0f}, 0.001f, 1.0f, nullptr, 0},
    {"r_sssWideRadius", DVAR_TYPE_VEC3, 0x44, {1.0f, 0.3f, 0.05f, 0.0f}, 0.001f, 1.0f, nullptr, 0},
    {"r_sssBlendWeight", DVAR_TYPE_FLOAT, 0x44, {0.6f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, nullptr, 0},
    {"r_sssJitterRadius", DVAR_TYPE_FLOAT, 0x44, {0.11f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, nullptr, 0},
    {"r_sssDebugMaterial", DVAR_TYPE_BOOL, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_veilUseTweaks", DVAR_TYPE_BOOL, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_veil", DVAR_TYPE_BOOL, 0x40, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_veilStrength", DVAR_TYPE_FLOAT, 0x40, {0.087f, 0.0f, 0.0f, 0.0f}, -10.0f, 10.0f, nullptr, 0},
    {"r_veilBackgroundStrength", DVAR_TYPE_FLOAT, 0x40, {0.913f, 0.0f, 0.0f, 0.0f}, -10.0f, 10.0f, nullptr, 0},
    {"r_veilFalloffWeight1", DVAR_TYPE_VEC3, 0x40, {0.25f, 0.75f, 1.5f, 0.0f}, 0.0f, 10.0f, nullptr, 0},
    {"r_veilFalloffWeight2", DVAR_TYPE_VEC3, 0x40, {2.0f, 2.5f, 3.0f, 0.0f}, 0.0f, 10.0f, nullptr, 0},
    {"r_veilRadius", DVAR_TYPE_FLOAT, 0x4, {8.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 100.0f, nullptr, 0},
    {"r_veilFalloffScale1", DVAR_TYPE_VEC3, 0x4, {1.0f, 1.0f, 1.0f, 0.0f}, 0.0f, 8.0f, nullptr, 0},
    {"r_veilFalloffScale2", DVAR_TYPE_VEC3, 0x4, {1.0f, 1.0f, 1.0f, 0.0f}, 0.0f, 8.0f, nullptr, 0},
    {"r_veilFilter", DVAR_TYPE_ENUM, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Upscale", 4},
    {"r_veilPreset", DVAR_TYPE_ENUM, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Med", 3},
    {"r_veilAntialiasing", DVAR_TYPE_ENUM, 0x4, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Log", 3},
    {"sm_shadowUseTweaks", DVAR_TYPE_BOOL, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_sunEnable", DVAR_TYPE_BOOL, 0x40, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_sunShadowScale", DVAR_TYPE_FLOAT, 0x40, {1.0f, 0.0f, 0.0f, 0.0f}, 0.25f, 1.0f, nullptr, 0},
    {"sm_spotLimit", DVAR_TYPE_INT, 0x40, {4.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 4.0f, nullptr, 0},
    {"sm_qualitySpotShadow", DVAR_TYPE_BOOL, 0x40, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"sm_sunSampleSizeNear", DVAR_TYPE_FLOAT, 0x40, {0.25f, 0.0f, 0.0f, 0.0f}, 0.015625f, 32.0f, nullptr, 0},
    {"sm_sunFilterRadius", DVAR_TYPE_FLOAT, 0x4, {4.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 64.0f, nullptr, 0},
    {"sm_spotFilterRadius", DVAR_TYPE_FLOAT, 0x4, {4.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 64.0f, nullptr, 0},
    {"r_umbraExclusive", DVAR_TYPE_BOOL, 0x40, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_umbraAccurateOcclusionThreshold", DVAR_TYPE_FLOAT, 0x40, {256.0f, 0.0f, 0.0f, 0.0f}, -1.0f, 100000.0f, nullptr, 0},
    {"sm_usedSunCascadeCount", DVAR_TYPE_INT, 0x40, {2.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 3.0f, nullptr, 0},
    {"sm_polygonOffsetPreset", DVAR_TYPE_ENUM, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Default", 3},
    {"r_volumeLightScatter", DVAR_TYPE_BOOL, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_dof_physical_enable", DVAR_TYPE_BOOL, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_colorScaleUseTweaks", DVAR_TYPE_BOOL, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_specularColorScale", DVAR_TYPE_FLOAT, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 25.0f, nullptr, 0},
    {"r_diffuseColorScale", DVAR_TYPE_FLOAT, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 10.0f, nullptr, 0},
    {"r_uiBlurDstMode", DVAR_TYPE_ENUM, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Fast", 4},
    {"sm_spotLightScoreModelScale", DVAR_TYPE_FLOAT, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, nullptr, 0},
    {"sm_minSpotLightScore", DVAR_TYPE_FLOAT, 0x44, {0.001f, 0.0f, 0.0f, 0.0f}, 0.0f, 1000.0f, nullptr, 0},
    {"r_dof_physical_bokehEnable", DVAR_TYPE_BOOL, 0x44, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_tonemapUseCS", DVAR_TYPE_BOOL, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_tonemapUseTweaks", DVAR_TYPE_BOOL, 0x4, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_tonemap", DVAR_TYPE_ENUM, 0x40, {3.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, "Linear", 5},
    {"r_tonemapAuto", DVAR_TYPE_BOOL, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_tonemapBlend", DVAR_TYPE_BOOL, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_tonemapLockAutoExposureAdjust", DVAR_TYPE_BOOL, 0x40, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
    {"r_tonemapAutoExposureAdjust", DVAR_TYPE_FLOAT, 0x40, {0.0f, 0.0f, 0.0f, 0.0f}, -20.0f, 20.0f, nullptr, 0},
    {"r_tonemapExposure", DVAR_TYPE_FLOAT, 0x40, {10.0f, 0.0f, 0.0f, 0.0f}, -10.0f, 32.0f, nullptr, 0},
    {"r_tonemapExposureAdjust", DVAR_TYPE_FLOAT, 0x40, {0.0f, 0.0f, 0.0f, 0.0f}, -20.0f, 20.0f, nullptr, 0},
    {"r_tonemapMaxExposure", DVAR_TYPE_FLOAT, 0x40, {-10.0f, 0.0f, 0.0f, 0.0f}, -10.0f, 32.0f, nullptr, 0},
    {"r_tonemapAdaptSpeed", DVAR_TYPE_FLOAT, 0x40, {0.02f, 0.0f, 0.0f, 0.0f}, 0.0001f, 1.0f, nullptr, 0},
    {"r_tonemapDarkEv", DVAR_TYPE_FLOAT, 0x40, {2.84f, 0.0f, 0.0f, 0.0f}, -10.16f, 28.81f, nullptr, 0},
    {"r_tonemapMidEv", DVAR_TYPE_FLOAT, 0x40, {7.823f, 0.0f, 0.0f, 0.0f}, -10.16f, 28.81f, nullptr, 0},
    {"r_tonemapLightEv", DVAR_TYPE_FLOAT, 0x40, {12.81f, 0.0f, 0.0f, 0.0f}, -10.16f, 28.81f, nullptr, 0},
    {"r_tonemapDarkExposureAdjust", DVAR_TYPE_FLOAT, 0x40, {-3.17f, 0.0f, 0.0f, 0.0f}, -7.5f, 7.5f, nullptr, 0},
    {"r_tonemapMidExposureAdjust", DVAR_TYPE_FLOAT, 0x40, {-0.0651f, 0.0f, 0.0f, 0.0f}, -7.5f, 7.5f, nullptr, 0},
    {"r_tonemapLightExposureAdjust", DVAR_TYPE_FLOAT, 0x40, {1.47f, 0.0f, 0.0f, 0.0f}, -7.5f, 7.5f, nullptr, 0},
    {"r_tonemapMinExposureAdjust", DVAR_TYPE_FLOAT, 0x40, {-3.17f, 0.0f, 0.0f, 0.0f}, -7.5f, 7.5f, nullptr, 0},
    {"r_tonemapMaxExposureAdjust", DVAR_TYPE_FLOAT, 0x40, {2.3f, 0.0f, 0.0f, 0.0f}, -7.5f, 7.5f, nullptr, 0},
    {"r_tonemapBlack", DVAR_TYPE_FLOAT, 0x40, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 4096.0f, nullptr, 0},
    {"r_tonemapWhite", DVAR_TYPE_FLOAT, 0x40, {512.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 4096.0f, nullptr, 0},
    {"r_tonemapCrossover", DVAR_TYPE_FLOAT, 0x40, {2.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 4096.0f, nullptr, 0},
    {"r_tonemapShoulder", DVAR_TYPE_FLOAT, 0x40, {0.95f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.9999f, nullptr, 0},
    {"r_tonemapToe", DVAR_TYPE_FLOAT, 0x40, {0.2f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.9999f, nullptr, 0},
};

// Counted from the array itself, so it follows the table. It serves as the lower bound on how many
// records a registration has to add.
constexpr int32_t REGISTERED_COUNT = int32_t(sizeof(REGISTRATION_ORDER) / sizeof(REGISTRATION_ORDER[0]));
// Guards the table at compile time. A forgotten comma would join two neighbouring string literals
// into one name and make the count 557. Whoever adds or removes a renderer variable changes both
// the table and this number.
static_assert(REGISTERED_COUNT == 558);

// Lives at namespace scope, so its address stays valid for the whole process no matter how long
// the renderer refers to it. The test that hands it over compares r_displayMode with the fields of
// this object instead of repeating the numbers, so they can be changed here alone.
const RendererStartParms WINDOW_PARMS{0, {1, 1, 4032, 3999, 3998, 18, 154}, "code_post_gfx", "ui", "common", 0, 3};

// Gives every test its own registry, so a value set or a default chosen in one test does not reach
// the next. Registration itself is left to the tests, because they differ in the machine they need
// beforehand and in which of the registration functions they call.
class RendererDvars : public ::testing::Test {
 protected:
  // Brings up the critical sections and the main thread first, then the string list and the
  // registry. No renderer variable exists yet when this returns.
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    // Has to come before the registration: the fx_ and glass_ names stand in the middle of
    // REGISTRATION_ORDER, between r_eyeRedness and r_rimLight0Pitch, and they get there through
    // these hooks. Without them the order test would stop at fx_enable.
    FX_InstallRendererHooks();
  }
  // Undoes the hooks and the registry. The window parameter block is not undone here, and neither
  // is the affinity mask set by machine, so a test that depends on the processor count has to set
  // its own.
  void TearDown() override {
    // The hooks are renderer-wide state, not part of the registry, so Dvar_Shutdown is not relied
    // on to remove them.
    R_SetFxDvarHooks(nullptr);
    Dvar_Shutdown();
  }
  // A machine of `processors` usable processors that may or may not run
  // several threads.
  static void machine(int32_t processors, bool smpAllowed) {
    // Sets one bit per processor: 4 gives 0xF and 16 gives 0xFFFF. The count must stay below 64,
    // since shifting a 64-bit value by its full width is undefined.
    ShimProcess_SetAffinityMaskForTest((1ull << processors) - 1);
    // Works out the processor masks again from the affinity just set. Without this call the count
    // would still be that of the machine set up before, which matters in the test that goes
    // through several machines.
    Sys_InitProcessorMasks();
    // Checks the pretended machine before anything is built on it. A failure ends this helper
    // alone and the calling test goes on, so the first message in the log is the one to look at.
    ASSERT_EQ(Sys_GetCpuCount(), processors);
    // Made here so that it already has the wanted value when R_RegisterDvars picks the
    // worker-thread defaults. It is not a renderer variable and so has no entry in the tables.
    Dvar_RegisterBool("sys_smp_allowed", smpAllowed, 0);
  }
};

// Looks the record up by name and compares it with one table row. It checks the reset value, not
// the current one, so it states what the registration chose as default even where a current value
// has been changed.
void expectRow(const Row& row) {
  // Many rows go through the same lines below, so a bare line number would not tell which variable
  // failed; the trace adds its name to each message.
  SCOPED_TRACE(row.name);
  const dvar* d = Dvar_FindVar(row.name);
  // Leaves this function but not the caller's loop, so one missing variable does not hide the
  // results of the rows after it.
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, row.type);
  EXPECT_EQ(d->flags, row.flags);
  // Chosen by the row's type, that is by what the table expects. A different type in the record
  // has already been reported by the check above.
  switch (row.type) {
    case DVAR_TYPE_BOOL:
      // Any non-zero table value counts as true. A bool has no range, so there is nothing more to
      // compare.
      EXPECT_EQ(d->reset.enabled, row.value[0] != 0.0f);
      break;
    case DVAR_TYPE_INT:
      // The table holds floats, so the numbers are cast back: the -32768.0f of vid_xpos becomes
      // -32768. The comparison is exact, for the default as well as for both ends of the domain.
      EXPECT_EQ(d->reset.integer, int32_t(row.value[0]));
      EXPECT_EQ(d->domain.integer.min, int32_t(row.min));
      EXPECT_EQ(d->domain.integer.max, int32_t(row.max));
      break;
    case DVAR_TYPE_FLOAT:
      // Allows a few units in the last place, which is enough for a constant such as 0.087f and
      // still far too little to hide a different default.
      EXPECT_FLOAT_EQ(d->reset.value, row.value[0]);
      EXPECT_FLOAT_EQ(d->domain.value.min, row.min);
      EXPECT_FLOAT_EQ(d->domain.value.max, row.max);
      break;
    case DVAR_TYPE_VEC2:
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_VEC4:
      // The loop bound is the enumerator itself, so it relies on the three vector types being
      // numbered by their component counts. Renumbering DvarType would make this compare too few
      // components or read past value[4].
      for (int32_t i = 0; i < row.type; ++i) EXPECT_FLOAT_EQ(d->reset.vector[i], row.value[i]) << i;
      // A vector has a single range shared by its components. For r_subwindow the four defaults 0,
      // 1, 0, 1 are all held to -16 and 16.
      EXPECT_FLOAT_EQ(d->domain.vector.min, row.min);
      EXPECT_FLOAT_EQ(d->domain.vector.max, row.max);
      break;
    case DVAR_TYPE_ENUM:
      // Must hold before the next line uses the default as an index into the names. With a wrong
      // count the function returns here rather than look up a name.
      ASSERT_EQ(d->domain.enumeration.stringCount, row.enumCount);
      // Turns the default index into its name, so reordering the names without moving the default
      // shows up. For r_forceLod the index is 6, the last of 7 names, and the name there has to be
      // "none".
      EXPECT_STREQ(d->domain.enumeration.strings[d->reset.integer], row.text);
      break;
    case DVAR_TYPE_STRING:
      EXPECT_STREQ(d->reset.string, row.text);
      break;
    case DVAR_TYPE_COLOR:
      // Scales a fraction to a byte and cuts off the rest: 1.0 becomes 255 and 0.5 becomes 127. A
      // row with a default between the two ends has to allow for the cut, as rounding would give
      // 128.
      for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(d->reset.color[i], uint8_t(row.value[i] * 255.0f)) << i;
      break;
    default:
      // A row whose type has no branch here fails with its number instead of passing with only its
      // type and flags compared.
      ADD_FAILURE() << "type " << int32_t(row.type);
  }
}

// First in the file: the window parameter block, once handed over, stays
// for the process.
// The rows the render backend reads, with the types, defaults and domains
// it relies on.
TEST_F(RendererDvars, TheBackendsRowsHaveTheirTypesDefaultsAndDomains) {
  // No machine is set first, because none of the rows below is one of the per-thread switches
  // whose default follows the processor count.
  R_RegisterDvars();
  // The first two rows also stand in TELLING_ROWS, so a changed default has to be entered in both
  // places. The rest are checked here and nowhere else in these tables.
  const Row rows[] = {
      {"r_smp_backend", DVAR_TYPE_BOOL, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
      {"r_sunshadowmap_cmdbuf_worker", DVAR_TYPE_BOOL, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
      {"r_fog_depthhack_scale", DVAR_TYPE_FLOAT, 0x44, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, nullptr, 0},
      {"r_globalGenericMaterialScale", DVAR_TYPE_FLOAT, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 16.0f, nullptr, 0},
      {"r_reflectionProbeNmlLuminance", DVAR_TYPE_BOOL, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
      {"r_tessellationFactor", DVAR_TYPE_FLOAT, 0x0, {60.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 200.0f, nullptr, 0},
      {"r_subdomainLimit", DVAR_TYPE_INT, 0x0, {3.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 3.0f, nullptr, 0},
      {"r_texFilterProbeBilinear", DVAR_TYPE_BOOL, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
      {"r_loadForRenderer", DVAR_TYPE_BOOL, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
      {"r_distortion", DVAR_TYPE_BOOL, 0x0, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
      {"r_distortion_script_force_off", DVAR_TYPE_BOOL, 0x0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, nullptr, 0},
  };
  for (const Row& row : rows) expectRow(row);
}

TEST_F(RendererDvars, WithoutAWindowParameterBlockThereIsNoDisplayMode) {
  // Has to run before the test that calls R_SetStartParms. The framework runs the tests of a suite
  // in the order they are defined, but with shuffling switched on the block could already be there
  // and r_displayMode would exist.
  machine(4, true);
  R_RegisterDvars();
  EXPECT_EQ(Dvar_FindVar("r_displayMode"), nullptr);
  // Shows that the registration did run and left out just the display mode. Without this line a
  // registration that did nothing would pass as well.
  EXPECT_NE(Dvar_FindVar("vid_xpos"), nullptr);
}

TEST_F(RendererDvars, OneRegistrationMakesEveryVariableOnceInItsOrderWithTheFixedRows) {
  // Four processors with several threads allowed, so the worker-thread names are registered under
  // known conditions. Their defaults and flags are not in the row tables, since they change with
  // the machine.
  machine(4, true);
  // Taken after machine has registered sys_smp_allowed, so that record is not counted among those
  // the renderer adds.
  const int32_t before = Dvar_GetCount();
  R_SetStartParms(&WINDOW_PARMS);  // registers with the window parameter block
  // The records lie in the registry's pool in the order they were made.
  const dvar* previous = nullptr;
  // Compares the addresses of records found by name. The chain has to rise strictly, so a name
  // listed twice fails too: its second lookup would return the same address as the first, which
  // cannot lie above it.
  for (const char* name : REGISTRATION_ORDER) {
    SCOPED_TRACE(name);
    const dvar* d = Dvar_FindVar(name);
    // Ends the whole test at the first missing name, as the address comparison that follows needs
    // a record.
    ASSERT_NE(d, nullptr);
    // The first name has nothing before it to be compared with.
    if (previous) {
      EXPECT_GT(d, previous) << "registered out of order";
    }
    // Moves on even after a failed comparison, so each name is judged against its direct neighbour
    // in the table.
    previous = d;
  }
  // At least 558 rather than exactly, which leaves room for records the start makes besides the
  // listed ones. The loop above has already shown that every listed name is there.
  EXPECT_GE(Dvar_GetCount() - before, REGISTERED_COUNT);
  for (const Row& row : TELLING_ROWS) expectRow(row);
  for (const Row& row : TWEAK_ROWS) {
    // strncmp gives 0 on a match, so this holds when the name has none of the three prefixes. Rows
    // of those groups come from R_RegisterPostEffectDvars, which this test does not call:
    // r_veilRadius is skipped here, sm_sunEnable is checked. r_sssLimit is not affected, as it
    // stands in TELLING_ROWS.
    if (std::strncmp(row.name, "r_sss", 5) && std::strncmp(row.name, "r_veil", 6) && std::strncmp(row.name, "r_tonemap", 9))
      expectRow(row);
  }
  // The window parameter block's display mode.
  ASSERT_NE(rdv.r_displayMode, nullptr);
  // The default and the flags of this one variable come from the window parameter block, which is
  // why it has no row in the tables.
  EXPECT_EQ(rdv.r_displayMode->reset.integer, WINDOW_PARMS.displayModeDefault);
  EXPECT_EQ(rdv.r_displayMode->flags, WINDOW_PARMS.displayModeFlags);
  // GPU objects are made for loaded assets; the effects keep their records.
  EXPECT_TRUE(Dvar_GetBoolByName("r_loadForRenderer"));
  // The pointer the effects keep must be the record that the registry finds by name. Were they
  // different, a change made by name would not reach the code that reads through fxDvars.
  EXPECT_EQ(fxDvars.fx_deferelem, Dvar_FindVar("fx_deferelem"));
  EXPECT_EQ(rdv.r_clear, Dvar_FindVar("r_clear"));
  // Changed at registration so that its first use applies it.
  EXPECT_TRUE(rdv.r_outdoorFeather->modified);
}

TEST_F(RendererDvars, WorkerThreadsDefaultOnForTheProcessorsBeyondTwo) {
  // The expected number is the processors less two, held between 0 and the 8 worker threads: 4
  // gives 2, 3 gives 1, 1 gives 0 instead of -1, and 16 gives 8 instead of 14. Where several
  // threads are not allowed it is 0 whatever the count.
  struct Case {
    int32_t processors;
    bool smpAllowed;
    int32_t threadsOn;
  } cases[] = {{4, true, 2}, {4, false, 0}, {1, true, 0}, {3, true, 1}, {16, true, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.processors) + (c.smpAllowed ? " smp" : " no smp"));
    // Registering again keeps existing values, so each machine needs an empty registry; otherwise
    // the second case would still see the defaults of the first. The calls after this one repeat
    // the last part of SetUp, and the registry of the final case is left for TearDown.
    Dvar_Shutdown();
    ScrString_Init();
    Dvar_Init();
    // Comes after Dvar_Init, because it registers a dvar itself, and before R_RegisterDvars, which
    // reads what it sets up.
    machine(c.processors, c.smpAllowed);
    R_RegisterDvars();
    for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
      // The joined name is a temporary that lives until the end of this statement, long enough for
      // the lookup but not for keeping its pointer.
      const dvar* d = Dvar_FindVar(("r_smp_worker_thread" + std::to_string(i)).c_str());
      ASSERT_NE(d, nullptr);
      // The threads are switched on from number 0 upwards. With 4 processors, thread0 and thread1
      // are on and thread2 to thread7 are off.
      const bool on = i < c.threadsOn;
      EXPECT_EQ(d->current.enabled, on) << i;
      // A thread that is on can be switched off by the user, so it has no flags; one that the
      // machine cannot use is read-only and stays off. The two have to change together.
      EXPECT_EQ(d->flags, on ? 0u : DVAR_READ_ONLY) << i;
    }
  }
}

TEST_F(RendererDvars, RegisteringAgainKeepsTheRecordsAndTheirValues) {
  machine(4, true);
  R_RegisterDvars();
  // The post-effect groups have their own registration function. It is called here so that
  // r_tonemapToe exists and the second round covers both functions.
  R_RegisterPostEffectDvars();
  const int32_t count = Dvar_GetCount();
  // Kept from the first round, to show later that the second one returns the same record and not a
  // new one with an equal value.
  dvar* const picmip = rdv.r_picmip;
  // These four changes cover an integer, floats and a bool, from the renderer's own rows, the
  // effects' rows and a post-effect group. The numbers differ from the defaults (2 against 0, 4
  // against 0.25, 0.5 against 0.2) and lie inside their domains, so a second registration that
  // reset them would be noticed.
  Dvar_SetIntByName("r_picmip", 2);
  Dvar_SetFloatByName("sm_sunSampleSizeNear", 4.0f);
  Dvar_SetBoolByName("fx_enable", false);
  Dvar_SetFloatByName("r_tonemapToe", 0.5f);
  R_RegisterDvars();
  R_RegisterPostEffectDvars();
  // The same count means that no name got a second record and nothing new appeared.
  EXPECT_EQ(Dvar_GetCount(), count);
  // Code that holds a pointer from rdv goes on using it after a repeated registration, so the
  // record may not move.
  EXPECT_EQ(rdv.r_picmip, picmip);
  EXPECT_EQ(Dvar_GetIntByName("r_picmip"), 2);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("sm_sunSampleSizeNear"), 4.0f);
  // The second registration calls the effects' hooks again, and they too must leave a changed
  // value alone.
  EXPECT_FALSE(Dvar_GetBoolByName("fx_enable"));
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("r_tonemapToe"), 0.5f);
}

TEST_F(RendererDvars, PostEffectGroupsCarryTheirFlagsArgument) {
  // Called without R_RegisterDvars before it, so this also shows that the groups can be registered
  // on their own in an empty registry.
  R_RegisterPostEffectDvars();
  for (const Row& row : TWEAK_ROWS) {
    // The exact opposite of the filter in the registration test, so between them the two tests
    // check each row of TWEAK_ROWS once. A new prefix has to be added in both places, or its rows
    // are looked for in the wrong test.
    if (!std::strncmp(row.name, "r_sss", 5) || !std::strncmp(row.name, "r_veil", 6) ||
        !std::strncmp(row.name, "r_tonemap", 9))
      expectRow(row);
  }
  // A group registered with other flags passes them on, but not to its switch.
  Dvar_Shutdown();
  // Starts over with an empty registry, so the veil records below are made with the new flags
  // instead of being found from the first half.
  Dvar_Init();
  // The same group as above, registered directly with another flags argument.
  R_RegisterVeilDvars(DVAR_SAVED);
  // This row takes the argument. Registered through R_RegisterPostEffectDvars it had 0x40, as its
  // row in the table says.
  EXPECT_EQ(Dvar_FindVar("r_veilStrength")->flags, DVAR_SAVED);
  EXPECT_EQ(Dvar_FindVar("r_veilUseTweaks")->flags, DVAR_NO_CONFIG);
  // The switch is not the only row with flags of its own: the radius keeps them as well. The table
  // shows 0x4 for both.
  EXPECT_EQ(Dvar_FindVar("r_veilRadius")->flags, DVAR_NO_CONFIG);
}

TEST_F(RendererDvars, DomainEdgesOfTheTweakAndClipRows) {
  machine(4, true);
  R_RegisterDvars();
  R_RegisterPostEffectDvars();
  // Both ends of a domain are accepted, and the nearest value tried beyond them is not. Integers
  // are written as floats here and cast back in the loop. The value 0.015625 is 1/64, which a
  // float holds exactly, so the lower end of sm_sunSampleSizeNear is met without rounding.
  struct Case {
    const char* name;
    float value;
    bool accepted;
  } cases[] = {
      {"sm_usedSunCascadeCount", 1, true},     {"sm_usedSunCascadeCount", 3, true},
      {"sm_usedSunCascadeCount", 0, false},    {"sm_usedSunCascadeCount", 4, false},
      {"sm_sunSampleSizeNear", 0.015625f, true}, {"sm_sunSampleSizeNear", 32, true},
      {"sm_sunSampleSizeNear", 0.0156f, false}, {"sm_sunSampleSizeNear", 32.01f, false},
      {"r_tonemapShoulder", 0.9999f, true},    {"r_tonemapShoulder", 1, false},
      {"r_tonemapToe", 0, true},               {"r_tonemapToe", 1, false},
      {"r_polygonOffsetBias", -4096, true},    {"r_polygonOffsetBias", 0, true},
      {"r_polygonOffsetBias", -4097, false},   {"r_polygonOffsetBias", 1, false},
      {"r_zfar", 0, true},                     {"r_zfar", FLT_MAX, true},
      {"r_zfar", -1, false},
  };
  for (const Case& c : cases) {
    // The same name occurs in several cases, so the trace needs the value as well to point at one
    // of them.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    const dvar* d = Dvar_FindVar(c.name);
    ASSERT_NE(d, nullptr);
    DvarValue v{};
    // The value has to be written to the member that the type reads. The bits of 1.0f read as an
    // integer are 1065353216, which would put sm_usedSunCascadeCount far outside its range of 1 to
    // 3.
    if (d->type == DVAR_TYPE_INT)
      v.integer = int32_t(c.value);
    else
      v.value = c.value;
    // Asks the domain check directly and sets nothing, so the variables keep their values
    // throughout the loop and the checks after it still see the registered state.
    EXPECT_EQ(Dvar_ValueInDomain(DvarType(d->type), v, d->domain), c.accepted);
  }
  // Defaults of three variables whose edges were tried above: 2 lies in the middle of 1 to 3, -1
  // just inside the upper end 0, and r_zfar starts exactly on its lower end.
  EXPECT_EQ(Dvar_FindVar("sm_usedSunCascadeCount")->reset.integer, 2);
  EXPECT_EQ(Dvar_FindVar("r_polygonOffsetBias")->reset.integer, -1);
  EXPECT_EQ(Dvar_FindVar("r_zfar")->reset.value, 0.0f);
  // A console line outside the domain does not set the value.
  Dvar_SetFromStringByNameFromSource("sm_usedSunCascadeCount", "7", DVAR_SOURCE_CONSOLE);
  // The two bounds accept an unchanged 2 as well as a value clamped to 3. What they rule out is
  // that the 7 gets through.
  EXPECT_GE(Dvar_GetIntByName("sm_usedSunCascadeCount"), 1);
  EXPECT_LE(Dvar_GetIntByName("sm_usedSunCascadeCount"), 3);
}

}  // namespace
