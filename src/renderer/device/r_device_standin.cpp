// Stand-ins for the device steps whose parts are not built yet: each
// records its name in the call log (so tests see the order) and makes
// nothing; a test may make one creation step fail.
#include <cstring>

#include "core/calllog.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/device/r_device_standin.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_technique_select.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_blur.h"
#include "renderer/back/post/r_tonemap.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/back/post/r_sun.h"
#include "renderer/back/post/r_hemi_ao.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/back/post/r_ssao.h"
#include "renderer/back/post/r_postfx.h"
#include "renderer/back/post/r_clut.h"
#include "renderer/back/post/r_dof_bokeh.h"
#include "renderer/back/model/r_subdiv_draw.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/model/r_skinning.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_colorblind.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/device/r_exposure.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_mdao.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/device/r_vendor.h"
#include "renderer/front/r_water.h"
#include "renderer/front/r_services.h"
#include "renderer/r_backend.h"

namespace {
const char* g_failingStep = nullptr;

bool create(const char* name) {
  CallLog_Record(name);
  if (g_failingStep && std::strcmp(g_failingStep, name) == 0) {
    g_failingStep = nullptr;
    return false;
  }
  return true;
}
void step(const char* name) { CallLog_Record(name); }
}  // namespace

void R_StandInFailDeviceStep(const char* name) { g_failingStep = name; }

// Steps whose parts exist keep their record, then run.
void R_DetectGpuVendorStep() {
  step("R_DetectGpuVendor");
  R_DetectGpuVendor();
}
void R_OpenAmdExtension() {
  step("R_OpenAmdExtension");
  R_InitAmdExtension(R_GetCreatedDevice());
}
void R_ReleaseAmdExtensionStep() {
  step("R_ReleaseAmdExtension");
  R_ReleaseAmdExtension();
}
void R_UnloadNvidiaLibraryStep() {
  step("R_UnloadNvidiaLibrary");
  R_UnloadNvidiaLibrary();
}
void R_LoadAoLibrary() {
  step("R_LoadAoLibrary");
  R_LoadAoLibraryOnce();
}
void R_UnloadAoLibrary() {
  step("R_UnloadAoLibrary");
  R_UnloadAoLibraryIfLoaded();
}
bool R_CreateColorBlindTable() { return create("R_CreateColorBlindTable") && R_CreateColorBlindTableImage(); }
void R_ReleaseColorBlindTable() {
  step("R_ReleaseColorBlindTable");
  R_ReleaseColorBlindTableImage();
}
void R_InitWaveTextureTables() {
  step("R_InitWaveTextureTables");
  R_InitWaterTables();
  R_InstallWaterUpdater();
}


bool R_CreateConstantBufferPools() {
  if (!create("R_CreateConstantBufferPools")) return false;
  R_InitConstantBufferPools();
  R_CreateObjectConstantBuffers();
  R_CreateSubdivConstantBuffers();
  R_CreateSubdomainMapping();
  return true;
}
// With the rasterizer objects, the sampler objects of the filter settings.
bool R_CreateRasterizerAndDepthStates() {
  if (!create("R_CreateRasterizerAndDepthStates")) return false;
  if (!R_CreateRasterizerStates()) return false;
  R_UpdateSamplerFilters();
  return true;
}
// The render targets exist; the code textures that default to them take
// their images again.
bool R_CreateBackendTargets() {
  if (!create("R_CreateBackendTargets")) return false;
  R_InitRenderTargets();
  R_InitCodeTextures();
  return true;
}
bool R_CreateDynamicMeshBuffers(bool) {
  if (!create("R_CreateDynamicMeshBuffers")) return false;
  R_InitDynamicMesh();
  return true;
}
// Steps whose parts exist keep their record and fault here, then run.
bool R_CreateDynamicBuffers() {
  if (!create("R_CreateDynamicBuffers")) return false;
  R_InitDynamicBuffers();
  return true;
}
bool R_CreatePostEffectTargets() { return create("R_CreatePostEffectTargets"); }
bool R_CreateDefaultDepthImage() { return create("R_CreateDefaultDepthImage") && R_CreateDefaultDepthImageTexture(); }
// The post effects' other objects are not built yet; the model-AO buffers
// and the colour tables' textures are.
bool R_CreatePostEffectObjects() {
  if (!create("R_CreatePostEffectObjects")) return false;
  R_InitMdaoFrameBuffers(R_GetMdaoFrame(0));
  R_InitMdaoFrameBuffers(R_GetMdaoFrame(1));
  const VidConfig* vid = R_GetVidConfig();
  if (vid) R_InitMdaoTileBuffers(vid->renderWidth, vid->renderHeight);
  R_InitToneMap();
  R_CreateMdaoSampler();
  R_InitSsaoImages();
  R_RegisterDofBokehDvars();
  return R_CreateClutTextures();
}
bool R_CreateParticleCloudBuffers() {
  if (!create("R_CreateParticleCloudBuffers")) return false;
  R_InitParticleCloudBuffers();
  return true;
}
bool R_CreateBackendQueries() {
  if (!create("R_CreateBackendQueries")) return false;
  R_CreateOcclusionQueries();
  R_InitSunQuery();
  return true;
}

// Steps whose parts exist keep their record too.
void R_InitBuiltinMaterials() {
  step("R_InitBuiltinMaterials");
  // The code zones loaded before the device was made: their shaders,
  // declarations and render states get their objects now, so that the
  // built-in materials' passes can draw.
  R_CreateShaderObjectsLoadedBeforeDevice();
  R_CreateMissingZoneStateObjects();
  R_InitBuiltinMaterialTables();
  R_InitOcclusionQueryRecords();
  // The blur finds its filter materials in those tables, the post passes
  // theirs by name.
  R_InitBlur();
  R_ClearPostFxMaterials();
}
bool R_CreateHemiAoResources() {
  if (!create("R_CreateHemiAoResources")) return false;
  R_InitHemiAo();
  return true;
}
void R_ReleaseHemiAoResources() {
  step("R_ReleaseHemiAoResources");
  R_ShutdownHemiAo();
}
void R_InitModelLightingImages() {
  step("R_InitModelLightingImages");
  R_InitModelLightingImagesNow();
}
void R_ReleaseModelLightingImages() {
  step("R_ReleaseModelLightingImages");
  R_ReleaseModelLightingImagesNow();
}
void R_InitSkinningBuffers() {
  step("R_InitSkinningBuffers");
  R_InitSkinningBuffersNow();
}
void R_ReleaseSkinningBuffers() {
  step("R_ReleaseSkinningBuffers");
  R_ShutdownSkinningBuffers();
}
void R_ReleaseAllShaderObjects() {
  step("R_ReleaseAllShaderObjects");
  R_ReleaseAllShaderObjectsNow();
}
void R_RecreateAllShaderObjects() {
  step("R_RecreateAllShaderObjects");
  R_RecreateAllShaderObjectsNow();
}
void R_RestoreTransientSyncBackground() {
  step("R_RestoreTransientSyncBackground");
  R_RestoreTransientSyncBackgroundNow();
}

void R_SortMaterials() {
  step("R_SortMaterials");
  R_SortMaterialsNow();
}

void R_ReleaseConstantBufferPools() {
  step("R_ReleaseConstantBufferPools");
  R_ClearObjectConstantBuffers();
  R_ReleaseSubdomainMapping();
  R_ReleaseSubdivConstantBuffers();
  R_ReleaseConstantBufferPoolsNow();
}
// The code textures forget the targets' images; when the device goes,
// every image (the zones' go with it).
void R_ReleaseBackendTargets(bool resetOnly) {
  step("R_ReleaseBackendTargets");
  // The preload's geometry belongs to the device that goes.
  ShaderUpload_Reset();
  R_ShutdownRenderTargets();
  if (resetOnly)
    R_InitCodeTextures();
  else
    R_ShutdownCodeInputs();
}
void R_ReleaseDefaultDepthImage() {
  step("R_ReleaseDefaultDepthImage");
  R_ReleaseDefaultDepthImageTexture();
}
void R_ReleasePostEffectObjects() {
  step("R_ReleasePostEffectObjects");
  R_ShutdownToneMap();
  R_ReleaseClutTextures();
  R_ReleaseMdaoTileBuffers();
  R_ReleaseMdaoFrameBuffers(R_GetMdaoFrame(0));
  R_ReleaseMdaoFrameBuffers(R_GetMdaoFrame(1));
  R_ReleaseMdaoSampler();
  R_ShutdownSsaoImages();
}
void R_ReleaseDynamicBuffers() {
  step("R_ReleaseDynamicBuffers");
  R_ShutdownDynamicBuffers();
}
void R_ReleaseParticleCloudBuffers() {
  step("R_ReleaseParticleCloudBuffers");
  R_ShutdownParticleCloudBuffers();
}
void R_ReleaseDynamicMeshBuffers() {
  step("R_ReleaseDynamicMeshBuffers");
  R_ShutdownDynamicMesh();
}
void R_ReleaseBackendQueries() {
  step("R_ReleaseBackendQueries");
  R_FreeSunQuery();
  R_ReleaseOcclusionQueries();
}
void R_ReleaseInputLayouts() { step("R_ReleaseInputLayouts"); }

void R_InitCinematicTextures() { step("R_InitCinematicTextures"); }
void R_InitBackendPerStart() {
  step("R_InitBackendPerStart");
  // Technique selection starts each device without an override, and
  // merged batches select through it.
  R_ResetTechniqueSelection();
  R_InstallMergedSurfaceSelector();
  // The start zones are loaded: the identity colour table is among them.
  R_LoadIdentityClut();
}
void R_InitImages() {
  step("R_InitImages");
  R_InitImageRegistry();
  // The code textures' default images are the built-in ones just found.
  R_InitCodeTextures();
}
void R_InitMaterials() { step("R_InitMaterials"); }
// The budget itself is computed; the step keeps its place in the record.
void R_InitTextureMemoryBudget() {
  step("R_InitTextureMemoryBudget");
  R_ComputeTextureMemoryBudget();
}
void R_InitDynamicLights() { step("R_InitDynamicLights"); }
void R_InitBackendPasses() { step("R_InitBackendPasses"); }
void R_ClearTimedSettingsSlots() {
  step("R_ClearTimedSettingsSlots");
  R_ClearSettingsSlots();
}
void R_InitLightGridTables() { step("R_InitLightGridTables"); }
// The device and its code images stay; the zones may have changed.
void R_ReinitImages() {
  step("R_ReinitImages");
  R_FindBuiltinImages();
  R_InitCodeTextures();
}
void R_InitFrontEndPerStart() { step("R_InitFrontEndPerStart"); }

void R_RunBackendStartHook() { step("R_RunBackendStartHook"); }
void R_InitBackendFrameEnd() { step("R_InitBackendFrameEnd"); }
void R_ResetBackendFrameState() { step("R_ResetBackendFrameState"); }
void R_ShutdownPostEffects() { step("R_ShutdownPostEffects"); }
void R_ReleaseWorldRenderData(int32_t) { step("R_ReleaseWorldRenderData"); }
void R_ReleaseShaderUploadGeometry() { step("R_ReleaseShaderUploadGeometry"); }
