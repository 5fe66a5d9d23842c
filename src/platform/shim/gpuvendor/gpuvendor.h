// The vendor GPU libraries as the renderer reaches them: the NVIDIA driver
// library, the AMD display library and driver extension, run-time loaded
// modules (the ambient-occlusion library) and the display-device list the
// AMD GPU count walks. None of them exists on this platform, so every call
// answers that its library is absent: the renderer then runs on a plain
// adapter. A test may install a runtime of its own that answers (and
// records) the calls.
#pragma once

#include <cstdint>

// Status codes of the NVIDIA library's calls.
inline constexpr int32_t GPUNV_OK = 0;
inline constexpr int32_t GPUNV_ERROR = -1;
inline constexpr int32_t GPUNV_LIBRARY_NOT_FOUND = -2;

inline constexpr uint32_t GPUNV_MAX_PHYSICAL_GPUS = 64;

// Versioned query structures: the caller fills `version` before the call.
struct GpuNvDriverVersion {
  uint32_t version;
  uint32_t driverVersion;
  char branch[64];
};
struct GpuNvGpuInfo {
  uint32_t version;
  uint32_t reserved[5];
};
struct GpuNvMultiGpuState {
  uint32_t version;
  uint32_t maxGpus;  // GPUs working together on the device
  uint32_t reserved[5];
};

int32_t GpuNv_Initialize();
int32_t GpuNv_Unload();
int32_t GpuNv_GetDriverVersion(GpuNvDriverVersion* out);
int32_t GpuNv_EnumPhysicalGpus(void** handles, uint32_t* count);
int32_t GpuNv_GetGpuInfo(void* gpu, GpuNvGpuInfo* out);
int32_t GpuNv_GetMultiGpuState(void* device, GpuNvMultiGpuState* out);
int32_t GpuNv_GetResourceHandle(void* device, void* resource, void** handle);
int32_t GpuNv_SetResourceHint(void* device, void* handle, uint32_t category, uint32_t hint, uint32_t* value);

// ---- the AMD display library ----
// True when the library opened and initialised.
bool GpuAmd_AdlOpen();
void GpuAmd_AdlClose();
// The display driver's count of GPUs working together on a display (the
// driver escape); false when the driver does not answer.
bool GpuAmd_EscapeGpuCount(int32_t displayIndex, int32_t* count);

// ---- the AMD driver extension's objects (a loaded driver module hands
// out a creation entry of type GpuAmdExtCreateFn) ----
struct GpuAmdExtInterface {
  // The multi-GPU interface's query: two words.
  int32_t (*query)(GpuAmdExtInterface* self, uint32_t* first, uint32_t* second);
  void (*release)(GpuAmdExtInterface* self);
};
struct GpuAmdExtension {
  int32_t (*getVersion)(GpuAmdExtension* self, uint32_t* major, uint32_t* minor);
  GpuAmdExtInterface* (*getInterface)(GpuAmdExtension* self, uint32_t id);
  void (*release)(GpuAmdExtension* self);
};
using GpuAmdExtCreateFn = int32_t (*)(void* device, GpuAmdExtension** out);

// ---- the ambient-occlusion library's objects (its module hands out a
// creation entry of type GpuAoCreateContextFn) ----
struct GpuAoContext {
  void (*release)(GpuAoContext* self);
};
using GpuAoCreateContextFn = int32_t (*)(void* device, GpuAoContext** out, const void* allocator,
                                         const uint32_t version[4]);

// ---- run-time modules ----
// The directory searched first by GpuModule_Load (null: the default order).
void GpuModule_SetSearchDirectory(const char* directory);
void* GpuModule_Load(const char* name);
// An already loaded module, or null.
void* GpuModule_FindLoaded(const char* name);
void* GpuModule_FindEntry(void* module, const char* entry);
void GpuModule_Free(void* module);

// ---- display devices ----
struct GpuDisplayDevice {
  char name[32];
  bool attachedToDesktop;
};
// False past the last device.
bool GpuDisplay_Enum(uint32_t index, GpuDisplayDevice* out);
// The device's current desktop position; false when it has none.
bool GpuDisplay_CurrentPosition(const char* name, int32_t* x, int32_t* y);
// The monitor at a desktop point, 0 when none.
uintptr_t GpuDisplay_MonitorFromPoint(int32_t x, int32_t y);

// ===========================================================================
// Test controls
// ===========================================================================
// A runtime answers in place of the absent libraries; a null entry keeps
// that call's "absent" answer. Install(null) puts back the empty platform.
struct ShimGpuVendorRuntime {
  int32_t (*nvInitialize)();
  int32_t (*nvUnload)();
  int32_t (*nvGetDriverVersion)(GpuNvDriverVersion*);
  int32_t (*nvEnumPhysicalGpus)(void**, uint32_t*);
  int32_t (*nvGetGpuInfo)(void*, GpuNvGpuInfo*);
  int32_t (*nvGetMultiGpuState)(void*, GpuNvMultiGpuState*);
  int32_t (*nvGetResourceHandle)(void*, void*, void**);
  int32_t (*nvSetResourceHint)(void*, void*, uint32_t, uint32_t, uint32_t*);
  bool (*adlOpen)();
  void (*adlClose)();
  bool (*amdEscapeGpuCount)(int32_t, int32_t*);
  // `directory` is the search directory in force (null: none).
  void* (*loadModule)(const char* directory, const char* name);
  void* (*findLoadedModule)(const char* name);
  void* (*findEntry)(void* module, const char* entry);
  void (*freeModule)(void* module);
  bool (*enumDisplay)(uint32_t, GpuDisplayDevice*);
  bool (*displayPosition)(const char*, int32_t*, int32_t*);
  uintptr_t (*monitorFromPoint)(int32_t, int32_t);
};
void ShimGpuVendor_Install(const ShimGpuVendorRuntime* runtime);
