// Code constants, code textures and shader arguments: the name and class
// tables, the code-texture table, the template input and the versioned
// value store of a source state.
#include "renderer/back/frame/r_code_inputs.h"

#include <array>
#include <cstring>

#include "core/error.h"
#include "core/math/math_matrix.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_image_registry.h"

namespace {

// ===========================================================================
// Names
// ===========================================================================

// The sixteen reactive-motion vectors are one array: every entry names it.
constexpr const char REACTIVE_CENTERS[] = "CONST_SRC_CODE_REACTIVEMOTION_CENTERS";

// The position in this list is the constant id, so a name put in or moved shifts the ids of the
// names after it, and CLASS_RANGES has to shift with them. Ids 0 to 347 are vectors such as
// CONST_SRC_CODE_GAMETIME at 76. From CONST_SRC_CODE_VIEW_MATRIX at 348 the matrices run in groups
// of four: base, inverse, transpose, inverse transpose. R_GetCodeMatrix depends on that order,
// because it reaches the related variants by flipping bits of the variant number.
constexpr const char* CODE_CONSTANT_NAMES[R_CODE_CONSTANT_COUNT] = {
    "CONST_SRC_CODE_LIGHT_POSITION", "CONST_SRC_CODE_LIGHT_DIFFUSE", "CONST_SRC_CODE_LIGHT_PHYSICALSIZE",
    "CONST_SRC_CODE_LIGHT_FADEOFFSET", "CONST_SRC_CODE_LIGHT_SPECULAR", "CONST_SRC_CODE_LIGHT_SPOTDIR",
    "CONST_SRC_CODE_LIGHT_SPOTFACTORS", "CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT",
    "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM", "CONST_SRC_CODE_LIGHT_POSITION1", "CONST_SRC_CODE_LIGHT_DIFFUSE1",
    "CONST_SRC_CODE_LIGHT_PHYSICALSIZE1", "CONST_SRC_CODE_LIGHT_FADEOFFSET1", "CONST_SRC_CODE_LIGHT_SPECULAR1",
    "CONST_SRC_CODE_LIGHT_SPOTDIR1", "CONST_SRC_CODE_LIGHT_SPOTFACTORS1", "CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT1",
    "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM1", "CONST_SRC_CODE_LIGHT_POSITION2", "CONST_SRC_CODE_LIGHT_DIFFUSE2",
    "CONST_SRC_CODE_LIGHT_PHYSICALSIZE2", "CONST_SRC_CODE_LIGHT_FADEOFFSET2", "CONST_SRC_CODE_LIGHT_SPECULAR2",
    "CONST_SRC_CODE_LIGHT_SPOTDIR2", "CONST_SRC_CODE_LIGHT_SPOTFACTORS2", "CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT2",
    "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM2", "CONST_SRC_CODE_LIGHT_POSITION3", "CONST_SRC_CODE_LIGHT_DIFFUSE3",
    "CONST_SRC_CODE_LIGHT_PHYSICALSIZE3", "CONST_SRC_CODE_LIGHT_FADEOFFSET3", "CONST_SRC_CODE_LIGHT_SPECULAR3",
    "CONST_SRC_CODE_LIGHT_SPOTDIR3", "CONST_SRC_CODE_LIGHT_SPOTFACTORS3", "CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT3",
    "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM3", "CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_0",
    "CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_1", "CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_2",
    "CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_3", "CONST_SRC_CODE_LIGHT_DIFFUSE_DB_ARRAY_0",
    "CONST_SRC_CODE_LIGHT_DIFFUSE_DB_ARRAY_1", "CONST_SRC_CODE_LIGHT_DIFFUSE_DB_ARRAY_2",
    "CONST_SRC_CODE_LIGHT_DIFFUSE_DB_ARRAY_3", "CONST_SRC_CODE_LIGHT_PHYSICALSIZE_DB_ARRAY_0",
    "CONST_SRC_CODE_LIGHT_PHYSICALSIZE_DB_ARRAY_1", "CONST_SRC_CODE_LIGHT_PHYSICALSIZE_DB_ARRAY_2",
    "CONST_SRC_CODE_LIGHT_PHYSICALSIZE_DB_ARRAY_3", "CONST_SRC_CODE_LIGHT_FADEOFFSET_DB_ARRAY_0",
    "CONST_SRC_CODE_LIGHT_FADEOFFSET_DB_ARRAY_1", "CONST_SRC_CODE_LIGHT_FADEOFFSET_DB_ARRAY_2",
    "CONST_SRC_CODE_LIGHT_FADEOFFSET_DB_ARRAY_3", "CONST_SRC_CODE_LIGHT_SPECULAR_DB_ARRAY_0",
    "CONST_SRC_CODE_LIGHT_SPECULAR_DB_ARRAY_1", "CONST_SRC_CODE_LIGHT_SPECULAR_DB_ARRAY_2",
    "CONST_SRC_CODE_LIGHT_SPECULAR_DB_ARRAY_3", "CONST_SRC_CODE_LIGHT_SPOTDIR_DB_ARRAY_0",
    "CONST_SRC_CODE_LIGHT_SPOTDIR_DB_ARRAY_1", "CONST_SRC_CODE_LIGHT_SPOTDIR_DB_ARRAY_2",
    "CONST_SRC_CODE_LIGHT_SPOTDIR_DB_ARRAY_3", "CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_0",
    "CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_1", "CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_2",
    "CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_3", "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM_DB_ARRAY_0",
    "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM_DB_ARRAY_1", "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM_DB_ARRAY_2",
    "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM_DB_ARRAY_3", "CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT_DB_ARRAY_0",
    "CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT_DB_ARRAY_1", "CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT_DB_ARRAY_2",
    "CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT_DB_ARRAY_3", "CONST_SRC_CODE_LIGHT_DYN_COUNT",
    "CONST_SRC_CODE_LIGHT_DYN_TYPES", "CONST_SRC_CODE_LIGHT_DYN_SHADOW_TYPES",
    "CONST_SRC_CODE_PARTICLE_CLOUD_COLOR", "CONST_SRC_CODE_GAMETIME", "CONST_SRC_CODE_GENERIC_MATERIAL_DATA",
    "CONST_SRC_CODE_EYEOFFSET", "CONST_SRC_CODE_WORLD_MATRIX_EYE_OFFSET", "CONST_SRC_CODE_EMBLEM_LUT_SELECTOR",
    "CONST_SRC_CODE_MODEL_VELOCITY_PARMS", "CONST_SRC_CODE_MODEL_VELOCITY_SKINNED_PARMS",
    "CONST_SRC_CODE_HUD_OUTLINE_PARMS", "CONST_SRC_CODE_CHROMATIC_ABERRATION_PARMS",
    "CONST_SRC_CODE_POSTFX_CONTROL0", "CONST_SRC_CODE_POSTFX_CONTROL1", "CONST_SRC_CODE_POSTFX_CONTROL2",
    "CONST_SRC_CODE_POSTFX_CONTROL3", "CONST_SRC_CODE_POSTFX_CONTROL4", "CONST_SRC_CODE_POSTFX_CONTROL5",
    "CONST_SRC_CODE_POSTFX_CONTROL6", "CONST_SRC_CODE_POSTFX_CONTROL7", "CONST_SRC_CODE_POSTFX_CONTROL8",
    "CONST_SRC_CODE_POSTFX_CONTROL9", "CONST_SRC_CODE_POSTFX_CONTROLA", "CONST_SRC_CODE_POSTFX_CONTROLB",
    "CONST_SRC_CODE_POSTFX_CONTROLC", "CONST_SRC_CODE_POSTFX_CONTROLD", "CONST_SRC_CODE_POSTFX_CONTROLE",
    "CONST_SRC_CODE_POSTFX_CONTROLF", "CONST_SRC_CODE_SCRIPT_PARMS", "CONST_SRC_CODE_EFFECT_MODEL_COLOR",
    "CONST_SRC_CODE_EFFECT_MODEL_COLOR_EMISSIVE", "CONST_SRC_CODE_FILTER_TAP_0", "CONST_SRC_CODE_FILTER_TAP_1",
    "CONST_SRC_CODE_FILTER_TAP_2", "CONST_SRC_CODE_FILTER_TAP_3", "CONST_SRC_CODE_FILTER_TAP_4",
    "CONST_SRC_CODE_FILTER_TAP_5", "CONST_SRC_CODE_FILTER_TAP_6", "CONST_SRC_CODE_FILTER_TAP_7",
    "CONST_SRC_CODE_FILTER_TAP_8", "CONST_SRC_CODE_FILTER_TAP_9", "CONST_SRC_CODE_FILTER_TAP_10",
    "CONST_SRC_CODE_FILTER_TAP_11", "CONST_SRC_CODE_COLOR_MATRIX_R", "CONST_SRC_CODE_COLOR_MATRIX_G",
    "CONST_SRC_CODE_COLOR_MATRIX_B", "CONST_SRC_CODE_RENDER_TARGET_SIZE", "CONST_SRC_CODE_RENDER_SOURCE_SIZE",
    "CONST_SRC_CODE_VEIL_PARAMS", "CONST_SRC_CODE_FXAA_RCPFRAMEOPT", "CONST_SRC_CODE_VOLUME_LIGHT_SCATTER_1",
    "CONST_SRC_CODE_VOLUME_LIGHT_SCATTER_2", "CONST_SRC_CODE_VOLUME_LIGHT_SCATTER_3",
    "CONST_SRC_CODE_MODEL_LIGHTMAP_PARAMS", "CONST_SRC_CODE_NEARPLANE_ORG", "CONST_SRC_CODE_NEARPLANE_DX",
    "CONST_SRC_CODE_NEARPLANE_DY", "CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP", "CONST_SRC_CODE_SSAO_COLOR_COEFF",
    "CONST_SRC_CODE_SSAO_FALLOFF_DEPTH_SCALE", "CONST_SRC_CODE_SSAO_UV_TO_ROT_SCALE_AND_FADE",
    "CONST_SRC_CODE_SSAO_SAMPLE_MAT_SCALE", "CONST_SRC_CODE_SSAO_DEPTH_OFFSET_REJECT",
    "CONST_SRC_CODE_LIT2D_LIGHTDIRX2", "CONST_SRC_CODE_LIT2D_SPECHALFANGLEDIRX2",
    "CONST_SRC_CODE_LIT2D_AMBIENTCOLOR", "CONST_SRC_CODE_LIT2D_DIFFUSECOLOR",
    "CONST_SRC_CODE_LIT2D_SPECCOLOR_SPECEXPONENT", "CONST_SRC_CODE_LIT2D_ADDITIVECOLOR",
    "CONST_SRC_CODE_LIT2D_BLOODSPATTER_AMBIENTCOLOR", "CONST_SRC_CODE_LIT2D_BLOODSPATTER_DIFFUSECOLOR",
    "CONST_SRC_CODE_LIT2D_BLOODSPATTER_SPECCOLOR_SPECEXPONENT", "CONST_SRC_CODE_LIT2D_BLOODSPATTER_ADDITIVECOLOR",
    "CONST_SRC_CODE_LIT2D_HUDBLOOD_COLOR", "CONST_SRC_CODE_LIT2D_HUDBLOOD_COLOR_THIN",
    "CONST_SRC_CODE_DOF_EQUATION_VIEWMODEL_AND_FAR_BLUR", "CONST_SRC_CODE_DOF_EQUATION_SCENE",
    "CONST_SRC_CODE_DOF_LERP_SCALE", "CONST_SRC_CODE_DOF_LERP_BIAS", "CONST_SRC_CODE_DOF_ROW_DELTA",
    "CONST_SRC_CODE_DOF_EQUATION", "CONST_SRC_CODE_DOF_PARAMS", "CONST_SRC_CODE_DOF_TILE_PARAMS",
    "CONST_SRC_CODE_FRAME_COUNT_PARAMS", "CONST_SRC_CODE_MOTION_MATRIX_X", "CONST_SRC_CODE_MOTION_MATRIX_Y",
    "CONST_SRC_CODE_MOTION_MATRIX_W", "CONST_SRC_CODE_SSR_PREV_FRAME_VIEWPROJECTION_MATRIX_R0",
    "CONST_SRC_CODE_SSR_PREV_FRAME_VIEWPROJECTION_MATRIX_R1",
    "CONST_SRC_CODE_SSR_PREV_FRAME_VIEWPROJECTION_MATRIX_R2",
    "CONST_SRC_CODE_SSR_PREV_FRAME_VIEWPROJECTION_MATRIX_R3", "CONST_SRC_CODE_PREV_EYEPOSITION_TRANSFORM",
    "CONST_SRC_CODE_SCREEN_SPACE_REFLECTION_PARAMETERS", "CONST_SRC_CODE_CLIP_SPACE_LOOKUP_SCALE_AND_OFFSET",
    "CONST_SRC_CODE_SSR_CLIP_TO_FADE_SCALE_OFFSET_PS", "CONST_SRC_CODE_SSS_MRT_OFF_SHADER_OFF",
    "CONST_SRC_CODE_MDAO_VIEWTOOCCLUDER_MATRIX_R0", "CONST_SRC_CODE_MDAO_VIEWTOOCCLUDER_MATRIX_R1",
    "CONST_SRC_CODE_MDAO_VIEWTOOCCLUDER_MATRIX_R2", "CONST_SRC_CODE_MDAO_VIEWTOOCCLUDER_MATRIX_R3",
    "CONST_SRC_CODE_MDAO_WORLDTOOCCLUDERFRAME_MATRIX_R0", "CONST_SRC_CODE_MDAO_WORLDTOOCCLUDERFRAME_MATRIX_R1",
    "CONST_SRC_CODE_MDAO_WORLDTOOCCLUDERFRAME_MATRIX_R2", "CONST_SRC_CODE_MDAO_WORLDTOOCCLUDERFRAME_MATRIX_R3",
    "CONST_SRC_CODE_MDAO_SCREEN_PARAMS", "CONST_SRC_CODE_MDAO_CAMERA_PARAMS", "CONST_SRC_CODE_MDAO_LOOKUP_PARAMS",
    "CONST_SRC_CODE_MDAO_VOLUME_PARAMS", "CONST_SRC_CODE_DISTORTION_SAMPLE_LIMITS_PS",
    "CONST_SRC_CODE_SCOPE_SAMPLE_LIMITS_PS", "CONST_SRC_CODE_UV_TO_PREV_SCALED_CLIP_MAT_C0_PS",
    "CONST_SRC_CODE_UV_TO_PREV_SCALED_CLIP_MAT_C1_PS", "CONST_SRC_CODE_UV_TO_PREV_SCALED_CLIP_MAT_C3_PS",
    "CONST_SRC_CODE_PREV_FRAME_VIEWPROJECTION_MATRIX_R0", "CONST_SRC_CODE_PREV_FRAME_VIEWPROJECTION_MATRIX_R1",
    "CONST_SRC_CODE_PREV_FRAME_VIEWPROJECTION_MATRIX_R2", "CONST_SRC_CODE_PREV_FRAME_VIEWPROJECTION_MATRIX_R3",
    "CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX_EYE_OFFSET", "CONST_SRC_CODE_STATIC_VELOCITY_PARMS",
    "CONST_SRC_CODE_MOTION_BLUR_HQ_PARAMS", "CONST_SRC_CODE_MOTION_BLUR_HQ_TILE_MAX_PARAMS",
    "CONST_SRC_CODE_MB_UV_TO_PREV_SCALED_CLIP_MAT_C0_PS", "CONST_SRC_CODE_MB_UV_TO_PREV_SCALED_CLIP_MAT_C1_PS",
    "CONST_SRC_CODE_MB_UV_TO_PREV_SCALED_CLIP_MAT_C3_PS", "CONST_SRC_CODE_SHADOWMAP_SWITCH_PARTITION_ARRAY_0",
    "CONST_SRC_CODE_SHADOWMAP_SWITCH_PARTITION_ARRAY_1", "CONST_SRC_CODE_SHADOWMAP_DISTANCE_BIAS",
    "CONST_SRC_CODE_SHADOWMAP_SCALE", "CONST_SRC_CODE_SHADOWMAP_PARTITION_UV_OFFSET",
    "CONST_SRC_CODE_SHADOWMAP_CASCADE_MASK", "CONST_SRC_CODE_SHADOWMAP_DISTANCE_BLEND", "CONST_SRC_CODE_ZNEAR",
    "CONST_SRC_CODE_LIGHTING_LOOKUP_SCALE", "CONST_SRC_CODE_INV_SCENE_PROJECTION", "CONST_SRC_CODE_RIM_LIGHT_0_DIR",
    "CONST_SRC_CODE_RIM_LIGHT_0_COLOR", "CONST_SRC_CODE_RIM_LIGHT_1_DIR", "CONST_SRC_CODE_RIM_LIGHT_1_COLOR",
    "CONST_SRC_CODE_RIM_LIGHT_TECHNIQUE", "CONST_SRC_CODE_DEBUG_BUMPMAP", "CONST_SRC_CODE_MATERIAL_COLOR",
    "CONST_SRC_CODE_FOG", "CONST_SRC_CODE_FOG_COLOR_LINEAR", "CONST_SRC_CODE_FOG_COLOR_GAMMA",
    "CONST_SRC_CODE_FOG_SUN_CONSTS", "CONST_SRC_CODE_FOG_SUN_COLOR_LINEAR", "CONST_SRC_CODE_FOG_SUN_COLOR_GAMMA",
    "CONST_SRC_CODE_FOG_SUN_DIR", "CONST_SRC_CODE_FOG_SKY_FOG", "CONST_SRC_CODE_FOG_HEIGHT_FOG",
    "CONST_SRC_CODE_ATMOS_FOG_PARMS_0", "CONST_SRC_CODE_ATMOS_FOG_PARMS_1", "CONST_SRC_CODE_ATMOS_FOG_PARMS_2",
    "CONST_SRC_CODE_ATMOS_FOG_PARMS_3", "CONST_SRC_CODE_ATMOS_FOG_PARMS_4", "CONST_SRC_CODE_ATMOS_FOG_PARMS_5",
    "CONST_SRC_CODE_ATMOS_FOG_PARMS_6", "CONST_SRC_CODE_FOG_SKY_DIR", "CONST_SRC_CODE_FOG_DEPTHHACK",
    "CONST_SRC_CODE_GLOW_SETUP", "CONST_SRC_CODE_GLOW_APPLY", "CONST_SRC_CODE_GLOW_SETUP_ALT_COLOR_SCALE",
    "CONST_SRC_CODE_COLOR_BIAS", "CONST_SRC_CODE_COLOR_TINT_BASE", "CONST_SRC_CODE_COLOR_TINT_DELTA",
    "CONST_SRC_CODE_COLOR_TINT_QUADRATIC_DELTA", "CONST_SRC_CODE_PERCEPTUAL_PARMS", "CONST_SRC_CODE_FILMIC_PARMS",
    "CONST_SRC_CODE_FILMIC_SHOULDER_PARMS", "CONST_SRC_CODE_FILMIC_TOE_PARMS", "CONST_SRC_CODE_TONEMAP_PARMS",
    "CONST_SRC_CODE_HDR_STAGE_PARMS", "CONST_SRC_CODE_UI3D_UV_SETUP_0", "CONST_SRC_CODE_UI3D_UV_SETUP_1",
    "CONST_SRC_CODE_UI3D_UV_SETUP_2", "CONST_SRC_CODE_UI3D_UV_SETUP_3", "CONST_SRC_CODE_UI3D_UV_SETUP_4",
    "CONST_SRC_CODE_UI3D_UV_SETUP_5", "CONST_SRC_CODE_HUDFX_PARMS", "CONST_SRC_CODE_HUDFX_PARMS2",
    "CONST_SRC_CODE_SSSS_PARAMS", "CONST_SRC_CODE_SSSS_SCALE", "CONST_SRC_CODE_SSSS_KERNEL_0",
    "CONST_SRC_CODE_SSSS_KERNEL_1", "CONST_SRC_CODE_SSSS_KERNEL_2", "CONST_SRC_CODE_SSSS_KERNEL_3",
    "CONST_SRC_CODE_SSSS_KERNEL_4", "CONST_SRC_CODE_SSSS_KERNEL_5", "CONST_SRC_CODE_SSSS_KERNEL_6",
    "CONST_SRC_CODE_SSSS_KERNEL_7", "CONST_SRC_CODE_SSSS_KERNEL_8", "CONST_SRC_CODE_SSSS_KERNEL_9",
    "CONST_SRC_CODE_SSSS_KERNEL_10", "CONST_SRC_CODE_SSSS_KERNEL_11", "CONST_SRC_CODE_SSSS_KERNEL_12",
    "CONST_SRC_CODE_OUTDOOR_FEATHER_PARMS", "CONST_SRC_CODE_ENVMAP_PARMS",
    "CONST_SRC_CODE_SUN_SHADOWMAP_PIXEL_ADJUST_ARRAY_0", "CONST_SRC_CODE_SUN_SHADOWMAP_PIXEL_ADJUST_ARRAY_1",
    "CONST_SRC_CODE_SUN_SHADOWMAP_PIXEL_ADJUST_ARRAY_2", "CONST_SRC_CODE_SUN_SHADOWMAP_CASCADE_V_CLAMP",
    "CONST_SRC_CODE_SUN_SHADOWMAP_NEAR_FAR_PLANE", "CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST",
    "CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_1", "CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_2",
    "CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_3", "CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_ARRAY_0",
    "CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_ARRAY_1", "CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_ARRAY_2",
    "CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_ARRAY_3", "CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM",
    "CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_1", "CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_2",
    "CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_3", "CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_ARRAY_0",
    "CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_ARRAY_1", "CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_ARRAY_2",
    "CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_ARRAY_3", "CONST_SRC_CODE_COMPOSITE_FX_DISTORTION",
    "CONST_SRC_CODE_POSTFX_FADE_EFFECT", "CONST_SRC_CODE_SCENE_UV_MULT", "CONST_SRC_CODE_SCENE_VIEW_MULT",
    "CONST_SRC_CODE_TEXCOORD_CLAMP_0", "CONST_SRC_CODE_TEXCOORD_CLAMP_1", "CONST_SRC_CODE_VIEWPORT_DIMENSIONS",
    "CONST_SRC_CODE_FRAMEBUFFER_READ", "CONST_SRC_CODE_THERMAL_COLOR_OFFSET", "CONST_SRC_CODE_THERMAL_FADE_CONTROL",
    "CONST_SRC_CODE_THERMAL_FADE_COLOR", "CONST_SRC_CODE_PLAYLIST_POPULATION_PARAMS",
    "CONST_SRC_CODE_TESSELLATION_PARMS", "CONST_SRC_CODE_TESSELLATION_PARMS2", "CONST_SRC_CODE_EYE_PARAMETER_DVAR",
    "CONST_SRC_CODE_MP_RIM_PARAMETER_DVAR1", "CONST_SRC_CODE_MP_RIM_PARAMETER_DVAR2",
    "CONST_SRC_CODE_HEAD_ROT_MAT_R0", "CONST_SRC_CODE_HEAD_ROT_MAT_R1", "CONST_SRC_CODE_HEAD_ROT_MAT_R2",
    "CONST_SRC_CODE_GUN_SIGHT_COLOR", "CONST_SRC_CODE_GUN_RETICLE_COLOR", "CONST_SRC_CODE_BASE_LIGHTING_COORDS",
    "CONST_SRC_CODE_LIGHT_PROBE_AMBIENT", "CONST_SRC_CODE_CLIP_SPACE_LOOKUP_SCALE",
    "CONST_SRC_CODE_CLIP_SPACE_LOOKUP_OFFSET", "CONST_SRC_CODE_PARTICLE_CLOUD_TEXTURE_ATLAS_SETTINGS",
    "CONST_SRC_CODE_PARTICLE_CLOUD_VEL_WORLD", "CONST_SRC_CODE_PARTICLE_CLOUD_MATRIX0",
    "CONST_SRC_CODE_PARTICLE_CLOUD_MATRIX1", "CONST_SRC_CODE_PARTICLE_CLOUD_MATRIX2",
    "CONST_SRC_CODE_PARTICLE_CLOUD_SPARK_COLOR0", "CONST_SRC_CODE_PARTICLE_CLOUD_SPARK_COLOR1",
    "CONST_SRC_CODE_PARTICLE_CLOUD_SPARK_COLOR2", "CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM0",
    "CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM1", "CONST_SRC_CODE_LIT2D_BLOODSPATTER_FADESHARPNESS",
    "CONST_SRC_CODE_BLUR_SCENE_PIXEL_POS_TO_UV", REACTIVE_CENTERS, REACTIVE_CENTERS, REACTIVE_CENTERS,
    REACTIVE_CENTERS, REACTIVE_CENTERS, REACTIVE_CENTERS, REACTIVE_CENTERS, REACTIVE_CENTERS, REACTIVE_CENTERS,
    REACTIVE_CENTERS, REACTIVE_CENTERS, REACTIVE_CENTERS, REACTIVE_CENTERS, REACTIVE_CENTERS, REACTIVE_CENTERS,
    REACTIVE_CENTERS, "CONST_SRC_CODE_DEPTH_FROM_CLIP", "CONST_SRC_CODE_CODE_MESH_ARG_0",
    "CONST_SRC_CODE_CODE_MESH_ARG_1", "CONST_SRC_CODE_VIEW_MATRIX", "CONST_SRC_CODE_INVERSE_VIEW_MATRIX",
    "CONST_SRC_CODE_TRANSPOSE_VIEW_MATRIX", "CONST_SRC_CODE_INVERSE_TRANSPOSE_VIEW_MATRIX",
    "CONST_SRC_CODE_PROJECTION_MATRIX", "CONST_SRC_CODE_INVERSE_PROJECTION_MATRIX",
    "CONST_SRC_CODE_TRANSPOSE_PROJECTION_MATRIX", "CONST_SRC_CODE_INVERSE_TRANSPOSE_PROJECTION_MATRIX",
    "CONST_SRC_CODE_VIEW_PROJECTION_MATRIX", "CONST_SRC_CODE_INVERSE_VIEW_PROJECTION_MATRIX",
    "CONST_SRC_CODE_TRANSPOSE_VIEW_PROJECTION_MATRIX", "CONST_SRC_CODE_INVERSE_TRANSPOSE_VIEW_PROJECTION_MATRIX",
    "CONST_SRC_CODE_SHADOW_LOOKUP_MATRIX", "CONST_SRC_CODE_INVERSE_SHADOW_LOOKUP_MATRIX",
    "CONST_SRC_CODE_TRANSPOSE_SHADOW_LOOKUP_MATRIX", "CONST_SRC_CODE_INVERSE_TRANSPOSE_SHADOW_LOOKUP_MATRIX",
    "CONST_SRC_CODE_SHADOW_LOOKUP_MATRIX1", "CONST_SRC_CODE_INVERSE_SHADOW_LOOKUP_MATRIX1",
    "CONST_SRC_CODE_TRANSPOSE_SHADOW_LOOKUP_MATRIX1", "CONST_SRC_CODE_INVERSE_TRANSPOSE_SHADOW_LOOKUP_MATRIX1",
    "CONST_SRC_CODE_SHADOW_LOOKUP_MATRIX2", "CONST_SRC_CODE_INVERSE_SHADOW_LOOKUP_MATRIX2",
    "CONST_SRC_CODE_TRANSPOSE_SHADOW_LOOKUP_MATRIX2", "CONST_SRC_CODE_INVERSE_TRANSPOSE_SHADOW_LOOKUP_MATRIX2",
    "CONST_SRC_CODE_SHADOW_LOOKUP_MATRIX3", "CONST_SRC_CODE_INVERSE_SHADOW_LOOKUP_MATRIX3",
    "CONST_SRC_CODE_TRANSPOSE_SHADOW_LOOKUP_MATRIX3", "CONST_SRC_CODE_INVERSE_TRANSPOSE_SHADOW_LOOKUP_MATRIX3",
    "CONST_SRC_CODE_WORLD_OUTDOOR_LOOKUP_MATRIX", "CONST_SRC_CODE_INVERSE_WORLD_OUTDOOR_LOOKUP_MATRIX",
    "CONST_SRC_CODE_TRANSPOSE_WORLD_OUTDOOR_LOOKUP_MATRIX",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_OUTDOOR_LOOKUP_MATRIX", "CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX",
    "CONST_SRC_CODE_PREV_FRAME_INVERSE_WORLD_MATRIX", "CONST_SRC_CODE_PREV_FRAME_TRANSPOSE_WORLD_MATRIX",
    "CONST_SRC_CODE_PREV_FRAME_INVERSE_TRANSPOSE_WORLD_MATRIX", "CONST_SRC_CODE_WORLD_MATRIX0",
    "CONST_SRC_CODE_INVERSE_WORLD_MATRIX0", "CONST_SRC_CODE_TRANSPOSE_WORLD_MATRIX0",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_MATRIX0", "CONST_SRC_CODE_WORLD_VIEW_MATRIX0",
    "CONST_SRC_CODE_INVERSE_WORLD_VIEW_MATRIX0", "CONST_SRC_CODE_TRANSPOSE_WORLD_VIEW_MATRIX0",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX0", "CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX0",
    "CONST_SRC_CODE_INVERSE_WORLD_VIEW_PROJECTION_MATRIX0",
    "CONST_SRC_CODE_TRANSPOSE_WORLD_VIEW_PROJECTION_MATRIX0",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_VIEW_PROJECTION_MATRIX0", "CONST_SRC_CODE_WORLD_MATRIX1",
    "CONST_SRC_CODE_INVERSE_WORLD_MATRIX1", "CONST_SRC_CODE_TRANSPOSE_WORLD_MATRIX1",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_MATRIX1", "CONST_SRC_CODE_WORLD_VIEW_MATRIX1",
    "CONST_SRC_CODE_INVERSE_WORLD_VIEW_MATRIX1", "CONST_SRC_CODE_TRANSPOSE_WORLD_VIEW_MATRIX1",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX1", "CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX1",
    "CONST_SRC_CODE_INVERSE_WORLD_VIEW_PROJECTION_MATRIX1",
    "CONST_SRC_CODE_TRANSPOSE_WORLD_VIEW_PROJECTION_MATRIX1",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_VIEW_PROJECTION_MATRIX1", "CONST_SRC_CODE_WORLD_MATRIX2",
    "CONST_SRC_CODE_INVERSE_WORLD_MATRIX2", "CONST_SRC_CODE_TRANSPOSE_WORLD_MATRIX2",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_MATRIX2", "CONST_SRC_CODE_WORLD_VIEW_MATRIX2",
    "CONST_SRC_CODE_INVERSE_WORLD_VIEW_MATRIX2", "CONST_SRC_CODE_TRANSPOSE_WORLD_VIEW_MATRIX2",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX2", "CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX2",
    "CONST_SRC_CODE_INVERSE_WORLD_VIEW_PROJECTION_MATRIX2",
    "CONST_SRC_CODE_TRANSPOSE_WORLD_VIEW_PROJECTION_MATRIX2",
    "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_VIEW_PROJECTION_MATRIX2",
};
static_assert(sizeof(CODE_CONSTANT_NAMES) / sizeof(CODE_CONSTANT_NAMES[0]) == R_CODE_CONSTANT_COUNT);

// Indexed by code-texture id, in the same order as CODE_TEXTURES below, so the two lists must be
// edited together. These names are not the sampler names of that table: id 6 is
// TEXTURE_SRC_CODE_SHADOWMAP_SUN here and shadowmapSamplerSun there. The error for an invalid
// texture falls back to this list when no sampler name is stored.
constexpr const char* CODE_TEXTURE_NAMES[R_CODE_TEXTURE_COUNT] = {
    "TEXTURE_SRC_CODE_BLACK", "TEXTURE_SRC_CODE_WHITE", "TEXTURE_SRC_CODE_IDENTITY_NORMAL_MAP",
    "TEXTURE_SRC_CODE_MODEL_LIGHTING", "TEXTURE_SRC_CODE_LIGHTMAP_PRIMARY", "TEXTURE_SRC_CODE_LIGHTMAP_SECONDARY",
    "TEXTURE_SRC_CODE_SHADOWMAP_SUN", "TEXTURE_SRC_CODE_TRANS_SHADOWMAP_SUN", "TEXTURE_SRC_CODE_SHADOWMAP_SPOT",
    "TEXTURE_SRC_CODE_SHADOWMAP_SPOT_1", "TEXTURE_SRC_CODE_SHADOWMAP_SPOT_2", "TEXTURE_SRC_CODE_SHADOWMAP_SPOT_3",
    "TEXTURE_SRC_CODE_FEEDBACK", "TEXTURE_SRC_CODE_RESOLVED_POST_SUN", "TEXTURE_SRC_CODE_SSR_BUFFER",
    "TEXTURE_SRC_CODE_HQ_SSR_DEPTH", "TEXTURE_SRC_CODE_BLUR_DISTORTION_BUFFER", "TEXTURE_SRC_CODE_RESOLVED_SCENE",
    "TEXTURE_SRC_CODE_POST_EFFECT_0", "TEXTURE_SRC_CODE_POST_EFFECT_1", "TEXTURE_SRC_CODE_LIGHT_ATTENUATION",
    "TEXTURE_SRC_CODE_LIGHT_CUCOLORIS", "TEXTURE_SRC_CODE_LIGHT_ATTENUATION1", "TEXTURE_SRC_CODE_LIGHT_CUCOLORIS1",
    "TEXTURE_SRC_CODE_LIGHT_ATTENUATION2", "TEXTURE_SRC_CODE_LIGHT_CUCOLORIS2",
    "TEXTURE_SRC_CODE_LIGHT_ATTENUATION3", "TEXTURE_SRC_CODE_LIGHT_CUCOLORIS3", "TEXTURE_SRC_CODE_OUTDOOR",
    "TEXTURE_SRC_CODE_FLOATZ", "TEXTURE_SRC_CODE_PROCESSED_FLOATZ", "TEXTURE_SRC_CODE_RAW_FLOATZ",
    "TEXTURE_SRC_CODE_FLOATZ_STENCIL", "TEXTURE_SRC_CODE_RAW_STENCIL", "TEXTURE_SRC_CODE_HALF_PARTICLES",
    "TEXTURE_SRC_CODE_HALF_PARTICLES_Z", "TEXTURE_SRC_CODE_CASE_TEXTURE", "TEXTURE_SRC_CODE_CINEMATIC_Y",
    "TEXTURE_SRC_CODE_CINEMATIC_CR", "TEXTURE_SRC_CODE_CINEMATIC_CB", "TEXTURE_SRC_CODE_CINEMATIC_A",
    "TEXTURE_SRC_CODE_REFLECTION_PROBE", "TEXTURE_SRC_CODE_DALTONIZE_CLUT", "TEXTURE_SRC_CODE_CLUT",
    "TEXTURE_SRC_CODE_LINEAR_CLAMP", "TEXTURE_SRC_CODE_POINT_CLAMP", "TEXTURE_SRC_CODE_BLUR_SCENE_SAVE",
    "TEXTURE_SRC_CODE_RANDOM_ROTATIONS", "TEXTURE_SRC_CODE_SSAO", "TEXTURE_SRC_CODE_POSTFX_TEXTURE_0",
    "TEXTURE_SRC_CODE_POSTFX_TEXTURE_1", "TEXTURE_SRC_CODE_POSTFX_TEXTURE_2", "TEXTURE_SRC_CODE_POSTFX_TEXTURE_3",
    "TEXTURE_SRC_CODE_MSAA_SCENE", "TEXTURE_SRC_CODE_DEPTH_BLUR_0", "TEXTURE_SRC_CODE_DEPTH_BLUR_1",
    "TEXTURES_SRC_CODE_DEFAULT_DEPTH", "TEXTURE_SRC_CODE_SCENE_VELOCITY", "TEXTURE_SRC_CODE_SCENE_VELOCITY_TILE0",
    "TEXTURE_SRC_CODE_SCENE_VELOCITY_TILE1", "TEXTURE_SRC_CODE_DOF_FLOATZ", "TEXTURE_SRC_CODE_DOF_HALF_PREPASS",
    "TEXTURE_SRC_CODE_DOF_HALF_COLOR", "TEXTURE_SRC_CODE_DOF_HALF_ALPHA", "TEXTURE_SRC_CODE_DOF_TILE0",
    "TEXTURE_SRC_CODE_DOF_TILE1", "TEXTURE_SRC_CODE_SCENE_SPECULAR", "TEXTURE_SRC_CODE_SCENE_ALBEDO",
    "TEXTURE_SRC_CODE_GENERIC_FLOAT_DATA", "TEXTURE_SRC_CODE_UI3D", "TEXTURE_SRC_CODE_STREAMING_LOADING",
    "TEXTURE_SRC_CODE_MDAO_HDIR", "TEXTURE_SRC_CODE_MDAO_DEPTH", "TEXTURE_SRC_CODE_MDAO_OCCLUSION_VOLUME",
    "TEXTURE_SRC_CODE_MDAO_LOOKUP", "TEXTURE_SRC_CODE_TEXTURE_0", "TEXTURE_SRC_CODE_COMPOSITE_RESULT",
};
static_assert(sizeof(CODE_TEXTURE_NAMES) / sizeof(CODE_TEXTURE_NAMES[0]) == R_CODE_TEXTURE_COUNT);

// ===========================================================================
// Update classes
// ===========================================================================

struct ClassRange {
  // Both ends are inclusive, so a single id is written with first equal to last, as in {81, 81,
  // 1}.
  uint16_t first, last;
  uint8_t updateClass;
};
// Ordered by id, with no gap and no overlap, which classRangesTile checks while compiling. Read
// against the name list, {82, 82, 0} gives CONST_SRC_CODE_MODEL_VELOCITY_SKINNED_PARMS class 0,
// while its neighbour at 81 has class 1. The last two ranges are the matrices: 348 to 375 cover
// the view, projection and shadow lookup groups, 376 to 419 the outdoor, previous-frame and world
// groups.
constexpr ClassRange CLASS_RANGES[] = {
    {0, 74, 1},    {75, 80, 2},   {81, 81, 1},   {82, 82, 0},   {83, 101, 2},  {102, 103, 1},
    {104, 125, 2}, {126, 126, 0}, {127, 168, 2}, {169, 176, 1}, {177, 179, 2}, {180, 180, 1},
    {181, 307, 2}, {308, 310, 0}, {311, 312, 2}, {313, 314, 0}, {315, 316, 2}, {317, 326, 1},
    {327, 344, 2}, {345, 347, 1}, {348, 375, 1}, {376, 419, 0},
};
// Spreads the ranges into one entry per id, so that a lookup is a plain index instead of a search.
// An id that no range covers would quietly keep class 0, which is also a real class here; the
// tiling check below is what rules that out.
constexpr std::array<uint32_t, R_CODE_CONSTANT_COUNT> makeClassTable() {
  std::array<uint32_t, R_CODE_CONSTANT_COUNT> t{};
  // The counter is wider than the 16-bit range ends, and the inclusive test matters: {81, 81, 1}
  // must still write one entry.
  for (const ClassRange& r : CLASS_RANGES)
    for (uint32_t id = r.first; id <= r.last; ++id) t[id] = r.updateClass;
  return t;
}
// Built during compilation, so it is ready before any run-time initialisation, and a range that
// ran past the last id would stop the build instead of writing outside the array.
constexpr std::array<uint32_t, R_CODE_CONSTANT_COUNT> CODE_CONSTANT_CLASS = makeClassTable();
// The ranges tile the ids without a gap.
constexpr bool classRangesTile() {
  // The id that the next range has to start with. After {0, 74, 1} it is 75, which {75, 80, 2}
  // meets; after that it is 81.
  uint32_t next = 0;
  for (const ClassRange& r : CLASS_RANGES) {
    // A start above the expected id is a gap, a start below it is an overlap or a wrong order, and
    // a last below first is an empty range. One of them is enough to fail.
    if (r.first != next || r.last < r.first) return false;
    next = r.last + 1u;
  }
  // Catches a list that is contiguous but stops early or runs on: with 419 as the last id, next is
  // 420 and has to equal the number of constants.
  return next == R_CODE_CONSTANT_COUNT;
}
// When a constant is added or removed, the build fails here until the ranges have been renumbered
// to match.
static_assert(classRangesTile());

// ===========================================================================
// The code-texture table
// ===========================================================================

enum class Default : uint8_t {
  // The image is null, but the sampler name and sampler byte of the row are still written to the
  // template.
  NONE,      // a null entry
  // R_InitCodeTextures skips such a row entirely, so the image and sampler already in the template
  // survive another run of it. That is the difference from NONE, which puts the image back to
  // null.
  RUN_TIME,  // never written by the table
  BLACK,
  WHITE,
  IDENTITY_NORMAL_MAP,
  DEFAULT_DEPTH,
  DALTONIZE,
  // Written as null by the table, so running R_InitCodeTextures again also clears an image that
  // was filled in after the first run.
  RANDOM_ROTATIONS,
  TARGET,  // the image of a render target
};
// One row of the default table: what R_InitCodeTextures puts into the template for a texture id,
// plus the name the error message uses. The rows are built with the four helpers below, so that
// the fields a kind does not use get fixed filler values.
struct CodeTextureDef {
  // May be null; the error message then uses the entry of CODE_TEXTURE_NAMES.
  const char* samplerName;
  Default image;
  // A render target id, read only when image is TARGET. The other rows hold 0 here as filler,
  // which does not refer to target 0.
  uint16_t target;
  // Holds the filter level in the bits of R_SAMPLER_FILTER_LEVEL_MASK next to other sampler bits.
  // It is stored uncapped; the cap of a source state is applied when the sampler is fetched for
  // binding.
  uint8_t sampler;
};
constexpr CodeTextureDef none(const char* sampler, uint8_t byte) { return {sampler, Default::NONE, 0, byte}; }
// The null name and zero sampler are still what R_CodeTextureSamplerName and
// R_CodeTextureDefaultSampler report for these ids, since those two read the table and not the
// template.
constexpr CodeTextureDef runTime() { return {nullptr, Default::RUN_TIME, 0, 0x00}; }
// For the defaults that need no target id. TARGET must go through target() instead, because this
// helper leaves the id at 0.
constexpr CodeTextureDef image(const char* sampler, Default d, uint8_t byte) { return {sampler, d, 0, byte}; }
// The id is narrowed to 16 bits to fit the row, so target ids have to stay below 65536.
constexpr CodeTextureDef target(const char* sampler, uint32_t id, uint8_t byte) {
  return {sampler, Default::TARGET, uint16_t(id), byte};
}

// The row number is the texture id, repeated in the trailing comments, and has to agree with
// CODE_TEXTURE_NAMES: row 42 is TEXTURE_SRC_CODE_DALTONIZE_CLUT in both. Two ids may start from
// the same image, as 29 and 32 do with R_RENDERTARGET_FLOAT_Z. Changing a row from none to runTime
// also stops its sampler byte and name from reaching the template.
constexpr CodeTextureDef CODE_TEXTURES[R_CODE_TEXTURE_COUNT] = {
    image(nullptr, Default::BLACK, 0x01),                                  // 0
    image(nullptr, Default::WHITE, 0x01),                                  // 1
    image(nullptr, Default::IDENTITY_NORMAL_MAP, 0x01),                    // 2
    none(nullptr, 0xe2),                                                   // 3
    runTime(),                                                             // 4
    runTime(),                                                             // 5
    none("shadowmapSamplerSun", 0x65),                                     // 6
    none("transShadowmapSamplerSun", 0x61),                                // 7
    none("shadowmapSamplerSpot", 0x65),                                    // 8
    none("shadowmapSamplerSpot1", 0x65),                                   // 9
    none("shadowmapSamplerSpot2", 0x65),                                   // 10
    none("shadowmapSamplerSpot3", 0x65),                                   // 11
    none("feedbackSampler", 0x62),                                         // 12
    none(nullptr, 0x62),                                                   // 13
    none("TEXTURE_SRC_CODE_SSR_BUFFER", 0x72),                             // 14
    none("TEXTURE_SRC_CODE_HQ_SSR_DEPTH", 0x72),                           // 15
    none("TEXTURE_SRC_CODE_BLUR_DISTORTION_BUFFER", 0x72),                 // 16
    none(nullptr, 0x62),                                                   // 17
    target("postEffect0", R_RENDERTARGET_POST_EFFECT_0, 0x62),             // 18
    target("postEffect1", R_RENDERTARGET_POST_EFFECT_1, 0x62),             // 19
    none("attenuationSampler", 0x00),                                      // 20
    none("cucolorisSampler", 0x62),                                        // 21
    none("attenuationSampler1", 0x00),                                     // 22
    none("cucolorisSampler1", 0x62),                                       // 23
    none("attenuationSampler2", 0x00),                                     // 24
    none("cucolorisSampler2", 0x62),                                       // 25
    none("attenuationSampler3", 0x00),                                     // 26
    none("cucolorisSampler3", 0x62),                                       // 27
    none(nullptr, 0x62),                                                   // 28
    target(nullptr, R_RENDERTARGET_FLOAT_Z, 0x61),                         // 29
    runTime(),                                                             // 30
    runTime(),                                                             // 31
    target(nullptr, R_RENDERTARGET_FLOAT_Z, 0x61),                         // 32
    runTime(),                                                             // 33
    runTime(),                                                             // 34
    runTime(),                                                             // 35
    runTime(),                                                             // 36
    image("cinematicY", Default::BLACK, 0x62),                             // 37
    image("cinematicCr", Default::BLACK, 0x62),                            // 38
    image("cinematicCb", Default::BLACK, 0x62),                            // 39
    image("cinematicA", Default::BLACK, 0x62),                             // 40
    runTime(),                                                             // 41
    image("TEXTURE_SRC_CODE_DALTONIZE_CLUT", Default::DALTONIZE, 0xe2),    // 42
    none("clutMapSampler", 0xe2),                                          // 43
    none("TEXTURE_SRC_CODE_LINEAR_CLAMP", 0xe2),                           // 44
    none("TEXTURE_SRC_CODE_POINT_CLAMP", 0xe1),                            // 45
    runTime(),                                                             // 46
    image("randomRotations", Default::RANDOM_ROTATIONS, 0x01),             // 47
    none("SSAO", 0x61),                                                    // 48
    none("TEXTURE_SRC_CODE_TEXTURE_0", 0x62),                              // 49
    none("TEXTURE_SRC_CODE_TEXTURE_1", 0x62),                              // 50
    none("TEXTURE_SRC_CODE_TEXTURE_2", 0x62),                              // 51
    none("TEXTURE_SRC_CODE_TEXTURE_3", 0x62),                              // 52
    none(nullptr, 0x62),                                                   // 53
    target("depthBlur0", R_RENDERTARGET_DEPTH_BLUR_0, 0x62),               // 54
    target("depthBlur1", R_RENDERTARGET_DEPTH_BLUR_1, 0x62),               // 55
    image("defaultDepth", Default::DEFAULT_DEPTH, 0x65),                   // 56
    target("sceneVelocity", R_RENDERTARGET_SCENE_VELOCITY, 0x61),          // 57
    target("sceneVelocityTile0", R_RENDERTARGET_SCENE_VELOCITY_TILE0, 0x61),  // 58
    target("sceneVelocityTile1", R_RENDERTARGET_SCENE_VELOCITY_TILE1, 0x61),  // 59
    none("dofFloatZSampler", 0x61),                                        // 60
    target("dofHalfPrepassSampler", R_RENDERTARGET_DOF_HALF_PREPASS, 0x61),  // 61
    target("dofHalfColorSampler", R_RENDERTARGET_DOF_HALF_COLOR, 0x61),    // 62
    target("dofHalfAlphaSampler", R_RENDERTARGET_DOF_HALF_ALPHA, 0x61),    // 63
    target("dofTile0Sampler", R_RENDERTARGET_DOF_TILE0, 0x61),             // 64
    target("dofTile1Sampler", R_RENDERTARGET_DOF_TILE1, 0x61),             // 65
    target("sceneSpecularSampler", R_RENDERTARGET_SCENE_SPECULAR, 0x61),   // 66
    target("sceneAlbedoSampler", R_RENDERTARGET_SCENE_ALBEDO, 0x61),       // 67
    none("TEXTURE_SRC_CODE_GENERIC_FLOAT_DATA", 0x61),                     // 68
    target("ui3DSampler", R_RENDERTARGET_UI3D, 0x62),                      // 69
    runTime(),                                                             // 70
    runTime(),                                                             // 71
    runTime(),                                                             // 72
    runTime(),                                                             // 73
    runTime(),                                                             // 74
    runTime(),                                                             // 75
    runTime(),                                                             // 76
};

// The state of this file that changes at run time. The template and the sampler names are filled
// together by R_InitCodeTextures, but they are not always cleared together:
// R_ClearCodeInputTemplate resets the template alone.
struct CodeInputs {
  GfxCodeInput templ = {};
  // A copy of the names in CODE_TEXTURES, null before R_InitCodeTextures has run and again after
  // shutdown. Run-time rows stay null, as they are skipped.
  const char* samplerNames[R_CODE_TEXTURE_COUNT] = {};
};
// The single instance for the whole renderer back end code here. Clearing assigns into it in
// place, so a pointer from R_GetCodeInputTemplate keeps pointing at the current template.
CodeInputs g_ci;

// Turns the kind of a row into the image that exists at the moment of the call. The result is a
// plain pointer that the template keeps, so when a built-in image or a render target gets a
// different image later, the template holds the earlier pointer until R_InitCodeTextures runs
// again.
GfxImage* defaultImage(const CodeTextureDef& d) {
  switch (d.image) {
    case Default::BLACK: return R_GetBuiltinImage(R_BUILTIN_BLACK);
    case Default::WHITE: return R_GetBuiltinImage(R_BUILTIN_WHITE);
    case Default::IDENTITY_NORMAL_MAP: return R_GetBuiltinImage(R_BUILTIN_IDENTITY_NORMAL_MAP);
    case Default::DEFAULT_DEPTH: return R_GetDefaultDepthImage();
    case Default::DALTONIZE: return R_GetBuiltinImage(R_BUILTIN_COLOR_BLIND_TABLE);
    case Default::TARGET: {
      const GfxRenderTarget* rt = R_GetRenderTarget(d.target);
      // A target without a record gives a null entry, the same result as a NONE row, and
      // initialisation carries on.
      return rt ? rt->image : nullptr;
    }
    // The random-rotations image belongs to the ambient-occlusion passes,
    // which fill the entry when they make it.
    case Default::RANDOM_ROTATIONS:
    // These two share the null result, but RUN_TIME does not get this far from R_InitCodeTextures,
    // which skips it first. It is listed so that the switch names every enumerator.
    case Default::NONE:
    case Default::RUN_TIME: return nullptr;
  }
  // Reached only with a value outside the enumerators, since the cases above all return. Leaving
  // out a default label lets a compiler that checks switches point at a newly added kind.
  return nullptr;
}

// Returns a reference because R_GetCodeMatrix both compares and stamps versions through it. There
// is no range check, so the id must already be known to be below R_CODE_CONSTANT_COUNT.
uint16_t& constVersion(GfxSourceState* s, uint32_t id) { return s->constVersions[id]; }
// The matrices have their own array that starts at the first matrix id, hence the subtraction: ids
// 348 and 351 are slots 0 and 3. A vector id would wrap around to a huge index, so callers check
// the lower bound first.
Mat44& matrixSlot(GfxSourceState* s, uint32_t id) { return s->matrices[id - R_CODE_MATRIX_FIRST]; }


}  // namespace

// ===========================================================================
// Names and classes
// ===========================================================================

const char* R_CodeConstantName(uint32_t id) { return id < R_CODE_CONSTANT_COUNT ? CODE_CONSTANT_NAMES[id] : nullptr; }
// Null for an id past the end, so a caller that prints the name has to test it.
const char* R_CodeTextureName(uint32_t id) { return id < R_CODE_TEXTURE_COUNT ? CODE_TEXTURE_NAMES[id] : nullptr; }
// The bare table with R_CODE_CONSTANT_COUNT entries and no end marker. Ids 329 to 344 hold the
// same string, so a search by name from the front stops at 329 and cannot tell the sixteen vectors
// apart.
const char* const* R_CodeConstantNames() { return CODE_CONSTANT_NAMES; }
const char* const* R_CodeTextureNames() { return CODE_TEXTURE_NAMES; }
// An id past the end reports R_CODE_CLASS_OBJECT instead of an error, so the result alone does not
// show that the id was valid.
uint32_t R_CodeConstantUpdateClass(uint32_t id) {
  return id < R_CODE_CONSTANT_COUNT ? CODE_CONSTANT_CLASS[id] : R_CODE_CLASS_OBJECT;
}

// ===========================================================================
// The template and its table
// ===========================================================================

GfxCodeInput* R_GetCodeInputTemplate() { return &g_ci.templ; }

// Answers from the constant table, so it works before R_InitCodeInputs and after shutdown. The
// error message reads the copy in g_ci instead, which is empty at those times.
const char* R_CodeTextureSamplerName(uint32_t id) {
  return id < R_CODE_TEXTURE_COUNT ? CODE_TEXTURES[id].samplerName : nullptr;
}
uint8_t R_CodeTextureDefaultSampler(uint32_t id) { return id < R_CODE_TEXTURE_COUNT ? CODE_TEXTURES[id].sampler : 0; }

// Fills the template from CODE_TEXTURES. It can run again to pick up images that were created or
// replaced since the last run, but that also overwrites whatever was put into the rows it handles,
// including the random-rotations image. It reads the built-in images and the render targets, so
// the ones that should appear in the template have to exist by now.
void R_InitCodeTextures() {
  GfxCodeInput& t = g_ci.templ;
  for (uint32_t id = 0; id < R_CODE_TEXTURE_COUNT; ++id) {
    const CodeTextureDef& d = CODE_TEXTURES[id];
    // Must come before the three writes: going on would replace an image set at run time with null
    // and its sampler with 0.
    if (d.image == Default::RUN_TIME) continue;
    g_ci.samplerNames[id] = d.samplerName;
    t.codeImages[id] = defaultImage(d);
    t.codeSamplers[id] = d.sampler;
  }
}

namespace {
// A clean template: no vector set, no image of a previous device, no
// target suite.
void clearTemplate() {
  // Resets the sampler names along with the template, which R_ClearCodeInputTemplate does not do.
  g_ci = CodeInputs{};
  // The suite slots are set to R_RENDERTARGET_NONE by hand, so that an unset slot is told by that
  // marker and not by whatever id value-initialisation leaves there.
  for (uint32_t s = 0; s < R_RENDER_TARGET_SUITES; ++s)
    for (uint32_t k = 0; k < R_RENDER_TARGETS_PER_SUITE; ++k) g_ci.templ.renderTargetSuites[s][k] = R_RENDERTARGET_NONE;
}
}  // namespace

// Drops the default images and samplers too, so R_InitCodeTextures has to run again before the
// template can serve them. The sampler names stay, and an error raised in between still reports
// the same name as before.
void R_ClearCodeInputTemplate() {
  g_ci.templ = GfxCodeInput{};
  for (uint32_t s = 0; s < R_RENDER_TARGET_SUITES; ++s)
    for (uint32_t k = 0; k < R_RENDER_TARGETS_PER_SUITE; ++k) g_ci.templ.renderTargetSuites[s][k] = R_RENDERTARGET_NONE;
}

// The order matters: the table writes into the template that the first call resets, so the other
// way round would wipe the defaults again.
void R_InitCodeInputs() {
  clearTemplate();
  R_InitCodeTextures();
}

// Only forgets the image pointers and releases nothing, so the images have to be freed by whoever
// owns them. R_InitCodeInputs can be called again afterwards.
void R_ShutdownCodeInputs() { clearTemplate(); }

// ===========================================================================
// Vectors and textures of a source state
// ===========================================================================

void R_SetCodeConstant(GfxSourceState* state, uint32_t id, float x, float y, float z, float w) {
  // Vectors only. A matrix id is ignored without an error, because matrices are tracked by the
  // version of their group and not set through here.
  if (id >= R_CODE_VECTOR_COUNT) return;
  float* v = state->input.consts[id];
  // Setting the same four values again leaves the version alone, so nothing that compares versions
  // sees a change. With (1, 0, 0, 1) stored, a second (1, 0, 0, 1) returns here, while (1, 0, 0,
  // 0.5) goes on. The comparison is by float value: -0 counts as equal to 0 and keeps the stored
  // sign, and a NaN is unequal even to itself, so it raises the version on every call.
  if (v[0] == x && v[1] == y && v[2] == z && v[3] == w) return;
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  // Needed after every real write: a changed vector under an unchanged version would look the same
  // as before to code that compares versions.
  R_RaiseConstVersion(state, id);
}

// The pointer must lead to four readable floats. Going through the scalar setter keeps the range
// check, the equality test and the version in one place.
void R_SetCodeConstantVec(GfxSourceState* state, uint32_t id, const float* value) {
  R_SetCodeConstant(state, id, value[0], value[1], value[2], value[3]);
}

// Unlike the vector setter this does not compare with the stored values, so setting the same image
// again still reports changed slots. A null image is accepted here; it becomes an error only when
// R_CodeTextureForBind asks for that id.
void R_SetCodeImageTexture(GfxSourceState* state, uint32_t id, GfxImage* image, uint8_t sampler) {
  if (id >= R_CODE_TEXTURE_COUNT) return;
  state->input.codeImages[id] = image;
  state->input.codeSamplers[id] = sampler;
  // Comes after both writes, so the notice covers the image and its sampler as one change. An id
  // past the end returns earlier and gives no notice.
  R_CodeSlotsChanged(state);
}

// The plain lookup, without an error or a filter cap; the two bind functions below add those. The
// sampler pointer may be null when only the image is wanted.
GfxImage* R_GetCodeTexture(const GfxSourceState* state, uint32_t id, uint8_t* sampler) {
  if (id >= R_CODE_TEXTURE_COUNT) {
    // The output is written on this path too, so a caller does not read an unset byte after a bad
    // id.
    if (sampler) *sampler = 0;
    return nullptr;
  }
  if (sampler) *sampler = state->input.codeSamplers[id];
  return state->input.codeImages[id];
}

// Only ever lowers the filter level. A level at or below the cap returns the byte untouched, so a
// cap as large as the mask switches the limit off. The level is compared without a shift, so the
// cap has to be given in the same bit positions as the mask.
uint8_t R_CapSamplerFilter(uint8_t sampler, uint8_t cap) {
  if ((sampler & R_SAMPLER_FILTER_LEVEL_MASK) <= cap) return sampler;
  // The bits outside the mask come from the sampler and the level comes from the cap. Masking the
  // cap keeps it from altering the other sampler bits.
  return uint8_t((sampler & ~R_SAMPLER_FILTER_LEVEL_MASK) | (cap & R_SAMPLER_FILTER_LEVEL_MASK));
}

// For use at binding, where a missing image is an error. An id past the end also comes back as
// null from the lookup, so it takes the same path. If the error call returns, the caller receives
// null.
GfxImage* R_CodeTextureForBind(const GfxSourceState* state, uint32_t id) {
  GfxImage* image = R_GetCodeTexture(state, id, nullptr);
  if (!image) R_WarnInvalidCodeTexture(id);
  return image;
}

// The sampler half of a bind. It raises no error for a missing image, which is left to
// R_CodeTextureForBind. The cap is read from the state on each call, so changing it takes effect
// without setting the textures again; an id past the end starts from sampler 0.
uint8_t R_CodeSamplerForBind(const GfxSourceState* state, uint32_t id) {
  uint8_t sampler = 0;
  R_GetCodeTexture(state, id, &sampler);
  return R_CapSamplerFilter(sampler, state->samplerFilterCap);
}

void R_WarnInvalidCodeTexture(uint32_t id) {
  // The range is tested before the index here and once more below, since this function can be
  // called with any id.
  const char* name = id < R_CODE_TEXTURE_COUNT ? g_ci.samplerNames[id] : nullptr;
  // Three steps: id 8 reports shadowmapSamplerSpot, id 13 has no sampler name and reports
  // TEXTURE_SRC_CODE_RESOLVED_POST_SUN, and an id past the end reports TEXTURE_SRC_CODE_?. Names
  // are not unique across the steps: id 49 has the sampler name TEXTURE_SRC_CODE_TEXTURE_0, which
  // is also what id 75 falls back to.
  if (!name) name = id < R_CODE_TEXTURE_COUNT ? CODE_TEXTURE_NAMES[id] : "TEXTURE_SRC_CODE_?";
  Com_Error(ERR_DROP, "Tried to use '%s' when it isn't valid\n", name);
}

// ===========================================================================
// Code matrices
// ===========================================================================

// R_DeriveCodeMatrixBase lives with the matrix setters (back/draw).

const float* R_GetCodeMatrix(GfxSourceState* s, uint32_t id, uint32_t firstRow) {
  // The checks that matrixSlot and constVersion leave to their caller. A vector id, an id past the
  // end or a row above 3 gives null, so the result has to be tested when the id comes from
  // outside.
  if (id < R_CODE_MATRIX_FIRST || id >= R_CODE_CONSTANT_COUNT || firstRow > 3) return nullptr;
  // The variant is two bits: 1 is the inverse, 2 the transpose, 3 both. For id 351, the inverse
  // transpose of the view matrix, the group is 0, the variant 3 and the base id 348.
  const uint32_t g = R_MatrixGroup(id), k = R_MatrixVariant(id);
  const uint32_t base = R_CODE_MATRIX_FIRST + g * R_CODE_MATRIX_VARIANTS;
  // The version of the group says what the matrices should be; the version of each id says what
  // its slot was last built from. A slot is current when the two are equal, so raising the group
  // version makes all four variants stale at once and they are rebuilt only when asked for.
  const uint16_t current = s->matrixVersions[g];
  if (constVersion(s, id) != current) {
    // The steps below rely on the derivation marking the base as current, because this function
    // does not stamp it. For variant 1 the inverse partner is the base itself, and an unmarked
    // base would be transposed onto its own slot.
    if (constVersion(s, base) != current) R_DeriveCodeMatrixBase(s, base);
    if (k != R_MATRIX_BASE) {
      // Stamped before the slot is written, which does not disturb the tests below because neither
      // partner is the id itself. Nothing may read this slot until the transpose or inverse
      // further down has filled it.
      constVersion(s, id) = current;
      // Flipping bit 2 gives the matrix whose transpose is the wanted one: the base for the
      // transpose, and for the inverse and the inverse transpose each other. If it is current, a
      // transpose is enough and the costlier inversion is saved. The transpose variant always ends
      // here, since the base is current by now.
      const uint32_t transposePartner = base + (k ^ 2u);
      if (constVersion(s, transposePartner) == current) {
        MatrixTranspose44(matrixSlot(s, transposePartner), matrixSlot(s, id));
      } else {
        // Only variants 1 and 3 get here. Flipping bit 1 gives the matrix whose inverse is wanted:
        // the base for variant 1, the transpose for variant 3.
        const uint32_t inversePartner = base + (k ^ 1u);
        // True only for variant 3 when the transpose has not been built for this version. For id
        // 351 with just 348 current, 350 is made by transposing 348, and 351 is then the inverse
        // of 350.
        if (constVersion(s, inversePartner) != current) {
          MatrixTranspose44(matrixSlot(s, base), matrixSlot(s, inversePartner));
          // The transpose is a finished result in its own right, so it is stamped and a later
          // request for it costs nothing.
          constVersion(s, inversePartner) = current;
        }
        MatrixInverse44(matrixSlot(s, inversePartner), matrixSlot(s, id));
      }
    }
  }
  // Points into the state's own storage, so the values change when this matrix is rebuilt; copy
  // them if they must last. Starting at row 2 leaves two rows to read before the end of the
  // matrix.
  return matrixSlot(s, id)[firstRow];
}
