// The steps of the device's start-up and shutdown that belong to the other
// parts of the renderer (state-object pools, GPU buffers, built-in images,
// the colour-blindness table, vendor extensions, the backend's and front
// end's per-start set-ups). Each returns once its part's objects exist or
// are gone; the creation steps answer false when a creation failed, which
// counts as a failed creation attempt.
#pragma once

#include <cstdint>

class ID3D11Device;

// ---- created with the device ----
// GPU vendor and multi-GPU count; the AMD driver extension (r_amdGPU).
void R_DetectGpuVendorStep();
void R_OpenAmdExtension();
void R_ReleaseAmdExtensionStep();

// ---- the device objects, in their creation order ----
bool R_CreateConstantBufferPools();
bool R_CreateRasterizerAndDepthStates();
bool R_CreateBackendTargets();
bool R_CreateDynamicMeshBuffers(bool resetOnly);
bool R_CreateDynamicBuffers();
bool R_CreatePostEffectTargets();
bool R_CreateDefaultDepthImage();
bool R_CreateColorBlindTable();
bool R_CreatePostEffectObjects();
bool R_CreateParticleCloudBuffers();
bool R_CreateBackendQueries();
void R_LoadAoLibrary();
// ... and their release, in the release order.
void R_ReleaseConstantBufferPools();
void R_ReleaseBackendTargets(bool resetOnly);
void R_ReleaseDefaultDepthImage();
void R_ReleaseColorBlindTable();
void R_ReleasePostEffectObjects();
void R_UnloadAoLibrary();
void R_ReleaseDynamicBuffers();
void R_ReleaseParticleCloudBuffers();
void R_ReleaseDynamicMeshBuffers();
void R_ReleaseBackendQueries();
void R_ReleaseInputLayouts();

// ---- the backend's own start-up, device start and shutdown ----
// Once per process, at the first renderer start: the code inputs and the
// built-in materials.
void R_InitCodeInputs();
void R_InitBuiltinMaterials();
// With the render targets: the hemispherical AO's resources; with the
// device objects: the model lighting atlas images and the skinning buffers.
bool R_CreateHemiAoResources();
void R_ReleaseHemiAoResources();
void R_InitModelLightingImages();
void R_ReleaseModelLightingImages();
void R_InitSkinningBuffers();
void R_ReleaseSkinningBuffers();
// Around a device reset: every shader object released, then made again,
// and the transient zones' sync background restored.
void R_ReleaseAllShaderObjects();
void R_RecreateAllShaderObjects();
void R_RestoreTransientSyncBackground();

// ---- at the renderer's frame start ----
// The material sort (materials changed and the database is ready).
void R_SortMaterials();

// ---- per start, after the zones ----
void R_InitCinematicTextures();
void R_InitBackendPerStart();
void R_InitImages();
void R_InitMaterials();
void R_InitTextureMemoryBudget();
void R_InitDynamicLights();
void R_InitBackendPasses();
void R_ClearTimedSettingsSlots();
void R_InitLightGridTables();
// Short path of a restart that keeps the device.
void R_ReinitImages();
void R_InitFrontEndPerStart();

// ---- the frame-state side of start-up and shutdown ----
void R_RunBackendStartHook();
void R_InitBackendFrameEnd();
void R_InitWaveTextureTables();
void R_ResetBackendFrameState();
void R_UnbindBackendResources();
void R_ShutdownPostEffects();
void R_ReleaseWorldRenderData(int32_t worldFlags);
void R_ReleaseShaderUploadGeometry();
void R_UnloadNvidiaLibraryStep();
void R_RegisterCommands();
void R_UnregisterCommands();
