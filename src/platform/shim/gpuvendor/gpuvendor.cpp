// No vendor library exists here: each call forwards to the installed
// runtime's entry, or answers as a machine without that library does.
#include "platform/shim/gpuvendor/gpuvendor.h"

#include <atomic>
#include <cstring>

namespace {
constinit std::atomic<const ShimGpuVendorRuntime*> g_runtime{nullptr};
// The runtime is copied so a test's table may be a temporary.
constinit ShimGpuVendorRuntime g_copy{};
// The search directory is separate from the installed runtime: ShimGpuVendor_Install leaves it
// alone, so it carries over from one runtime to the next.
constinit char g_searchDirectory[260] = {};
constinit bool g_hasSearchDirectory = false;

const ShimGpuVendorRuntime* rt() { return g_runtime.load(std::memory_order_acquire); }
}  // namespace

void ShimGpuVendor_Install(const ShimGpuVendorRuntime* runtime) {
  // Clearing the pointer first is also the whole uninstall: with a null argument the function
  // returns with g_runtime null, and later calls give their absent answers.
  g_runtime.store(nullptr, std::memory_order_release);
  if (!runtime) return;
  g_copy = *runtime;
  // This release store pairs with the acquire load in rt(), so a thread that sees &g_copy also
  // sees the table filled in above. It must stay after the copy.
  g_runtime.store(&g_copy, std::memory_order_release);
}

// Expands to a declaration and two returns, so it has to be the last thing in a function body. The
// pointer is loaded once, so the null tests and the call use the same table. The arguments are
// evaluated just when an entry exists.
#define GPU_FORWARD(entry, absent, ...)       \
  const ShimGpuVendorRuntime* r = rt();       \
  if (!r || !r->entry) return absent;         \
  return r->entry(__VA_ARGS__)

int32_t GpuNv_Initialize() { GPU_FORWARD(nvInitialize, GPUNV_LIBRARY_NOT_FOUND); }
int32_t GpuNv_Unload() { GPU_FORWARD(nvUnload, GPUNV_LIBRARY_NOT_FOUND); }
int32_t GpuNv_GetDriverVersion(GpuNvDriverVersion* out) {
  GPU_FORWARD(nvGetDriverVersion, GPUNV_LIBRARY_NOT_FOUND, out);
}
int32_t GpuNv_EnumPhysicalGpus(void** handles, uint32_t* count) {
  // Zeroed before forwarding, so the absent answer still leaves a count of 0 for a caller that
  // loops over the handles without checking the status.
  if (count) *count = 0;
  GPU_FORWARD(nvEnumPhysicalGpus, GPUNV_LIBRARY_NOT_FOUND, handles, count);
}
int32_t GpuNv_GetGpuInfo(void* gpu, GpuNvGpuInfo* out) { GPU_FORWARD(nvGetGpuInfo, GPUNV_LIBRARY_NOT_FOUND, gpu, out); }
int32_t GpuNv_GetMultiGpuState(void* device, GpuNvMultiGpuState* out) {
  GPU_FORWARD(nvGetMultiGpuState, GPUNV_LIBRARY_NOT_FOUND, device, out);
}
int32_t GpuNv_GetResourceHandle(void* device, void* resource, void** handle) {
  if (handle) *handle = nullptr;
  GPU_FORWARD(nvGetResourceHandle, GPUNV_LIBRARY_NOT_FOUND, device, resource, handle);
}
int32_t GpuNv_SetResourceHint(void* device, void* handle, uint32_t category, uint32_t hint, uint32_t* value) {
  GPU_FORWARD(nvSetResourceHint, GPUNV_LIBRARY_NOT_FOUND, device, handle, category, hint, value);
}

bool GpuAmd_AdlOpen() { GPU_FORWARD(adlOpen, false); }
// Written out because GPU_FORWARD needs a value to return when the entry is absent.
void GpuAmd_AdlClose() {
  const ShimGpuVendorRuntime* r = rt();
  if (r && r->adlClose) r->adlClose();
}
bool GpuAmd_EscapeGpuCount(int32_t displayIndex, int32_t* count) {
  GPU_FORWARD(amdEscapeGpuCount, false, displayIndex, count);
}

void GpuModule_SetSearchDirectory(const char* directory) {
  // The flag keeps null apart from an empty string: "" sets it, and GpuModule_Load then passes a
  // pointer to an empty text instead of null.
  g_hasSearchDirectory = directory != nullptr;
  g_searchDirectory[0] = 0;
  if (directory) {
    std::strncpy(g_searchDirectory, directory, sizeof(g_searchDirectory) - 1);
    // strncpy writes no terminator when the source fills the whole count. A 300-character
    // directory keeps its first 259 characters and ends here.
    g_searchDirectory[sizeof(g_searchDirectory) - 1] = 0;
  }
}
void* GpuModule_Load(const char* name) {
  if (!name) return nullptr;
  GPU_FORWARD(loadModule, nullptr, g_hasSearchDirectory ? g_searchDirectory : nullptr, name);
}
void* GpuModule_FindLoaded(const char* name) {
  if (!name) return nullptr;
  GPU_FORWARD(findLoadedModule, nullptr, name);
}
void* GpuModule_FindEntry(void* module, const char* entry) {
  if (!module || !entry) return nullptr;
  GPU_FORWARD(findEntry, nullptr, module, entry);
}
void GpuModule_Free(void* module) {
  const ShimGpuVendorRuntime* r = rt();
  if (module && r && r->freeModule) r->freeModule(module);
}

bool GpuDisplay_Enum(uint32_t index, GpuDisplayDevice* out) {
  // The record is cleared before forwarding, so a false answer with no runtime leaves an empty
  // name and attachedToDesktop false.
  if (!out) return false;
  *out = GpuDisplayDevice{};
  GPU_FORWARD(enumDisplay, false, index, out);
}
bool GpuDisplay_CurrentPosition(const char* name, int32_t* x, int32_t* y) {
  if (!name || !x || !y) return false;
  GPU_FORWARD(displayPosition, false, name, x, y);
}
uintptr_t GpuDisplay_MonitorFromPoint(int32_t x, int32_t y) { GPU_FORWARD(monitorFromPoint, uintptr_t(0), x, y); }
