// Whose GPU the device runs on, how many GPUs share its work, the AMD
// driver extension, video memory questions and the ambient-occlusion
// library that the backend's post effects use where it is present.
#pragma once

#include <cstdint>

class ID3D11Device;
class ID3D11Resource;
class IDXGIAdapter;

inline constexpr uint32_t R_VENDOR_NVIDIA = 0x10DE;
inline constexpr uint32_t R_VENDOR_AMD = 0x1002;
inline constexpr uint32_t R_VENDOR_AMD_ALT = 0x1022;

// Query structure versions of the NVIDIA library.
inline constexpr uint32_t R_NV_DRIVER_VERSION_VER = 0x1008C;
inline constexpr uint32_t R_NV_GPU_INFO_VER = 0x20018;
inline constexpr uint32_t R_NV_MULTI_GPU_STATE_VER = 0x1001C;
// The AMD extension's multi-GPU interface.
inline constexpr uint32_t R_AMD_MULTI_GPU_INTERFACE = 15;
inline constexpr uint32_t R_AMD_MAX_DISPLAY_DEVICES = 16;

inline constexpr const char* R_AO_LIBRARY_DIRECTORY = "APEX";
inline constexpr const char* R_AO_LIBRARY_NAME = "GFSDK_SSAO.win64.dll";
inline constexpr const char* R_AO_LIBRARY_ENTRY = "GFSDK_SSAO_CreateContext_D3D11";
inline constexpr uint32_t R_AO_LIBRARY_VERSION[4] = {2, 3, 0, 18969816};
inline constexpr const char* R_AMD_DRIVER_MODULE = "atidxx64.dll";
inline constexpr const char* R_AMD_EXTENSION_ENTRY = "AmdDxExtCreate11";

// Sets r_nvidiaGPU, r_amdGPU, r_multiGPU and r_numGPUs for the device's
// adapter.
void R_DetectGpuVendor();
// NVIDIA library start: initialisation, driver version, physical GPUs and
// each GPU's information must all answer.
bool R_InitNvidiaLibrary();
void R_UnloadNvidiaLibrary();
// The multi-GPU hint on a resource; true at once without an NVIDIA
// multi-GPU device.
bool R_NvidiaSetResourceHint(ID3D11Device* device, ID3D11Resource* resource);
// Whether one of the adapter's outputs is driven by a group of AMD GPUs,
// and how many.
bool R_AmdMultiGpuCount(IDXGIAdapter* adapter, int32_t* outCount);
// The AMD driver extension and its multi-GPU interface on the device.
bool R_InitAmdExtension(ID3D11Device* device);
void R_ReleaseAmdExtension();
bool R_IsAmdExtensionOpen();
// The multi-GPU interface's query reported (1, 0).
bool R_AmdExtensionMultiGpuReady();

// Dedicated video plus dedicated system memory (the video share divided
// among r_numGPUs AMD GPUs), scaled by r_videoMemoryScale.
uint64_t R_GetVideoMemoryBytes();
uint64_t R_GetSharedSystemMemory();

// The ambient-occlusion library's states: loaded once at device-object
// creation (cl_loadHBAODLL), unloaded with the device objects.
void R_LoadAoLibraryOnce();
void R_KeepAoLibraryRequest();
void R_UnloadAoLibraryIfLoaded();
void R_ClearAoLibraryRequest();
bool R_IsAoLibraryLoaded();
int32_t R_GetAoLibraryRequest();
bool R_WasAoLibraryTried();
