// The vendor libraries are reached through the platform's vendor layer;
// where a library is absent its calls fail and the renderer keeps the
// plain-adapter answers.
#include "renderer/device/r_vendor.h"

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/gpuvendor/gpuvendor.h"
#include "platform/win/sys_amd.h"
#include "renderer/device/r_init.h"

namespace {

// Works out from the adapter's vendor number which GPU maker the created device belongs to,
// publishes the answer in dvars, and holds the handles of the optional vendor libraries. Detection
// has to come first, because the resource hint and the video memory figure read the dvars it
// writes and not the adapter's vendor. The handles live in g_vendor, which has no lock, so load,
// release and query calls must not overlap. The AMD extension and the ambient-occlusion library
// each have their own load and release call, and a failed load leaves their pointers null.
struct VendorState {
  bool nvidiaLibrary;
  GpuAmdExtension* amdExtension;
  GpuAmdExtInterface* amdMultiGpu;
  bool amdMultiGpuReady;
  void* aoModule;
  GpuAoContext* aoContext;
  // Set after a load attempt whatever came of it, so it does not mean that a context exists.
  bool aoTried;
  // Holds 0 or 1: loading or keeping raises it, unloading or clearing drops it.
  int32_t aoRequest;
};
constinit VendorState g_vendor{false, nullptr, nullptr, false, nullptr, nullptr, false, 0};

// The device's adapter (a reference the caller releases), or null.
IDXGIAdapter* deviceAdapter(ID3D11Device* device) {
  if (!device) return nullptr;
  IDXGIDevice* dxgi = nullptr;
  if (FAILED(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgi))) || !dxgi) return nullptr;
  IDXGIAdapter* adapter = nullptr;
  if (FAILED(dxgi->GetAdapter(&adapter))) adapter = nullptr;
  // GetAdapter gave the adapter its own reference, so the DXGI device can go on success and
  // failure alike.
  dxgi->Release();
  return adapter;
}

bool adapterDesc(DXGI_ADAPTER_DESC* desc) {
  IDXGIAdapter* adapter = deviceAdapter(R_GetCreatedDevice());
  if (!adapter) return false;
  const bool ok = SUCCEEDED(adapter->GetDesc(desc));
  adapter->Release();
  return ok;
}

// With multi-GPU off the count is ignored and r_numGPUs becomes 1, so later divisions by it stay
// neutral.
void setMultiGpu(bool on, int32_t count) {
  Dvar_SetBoolByName("r_multiGPU", on);
  Dvar_SetIntByName("r_numGPUs", on ? count : 1);
}

void loadAoLibrary() {
  GpuModule_SetSearchDirectory(R_AO_LIBRARY_DIRECTORY);
  void* module = GpuModule_Load(R_AO_LIBRARY_NAME);
  // The search directory applies to this one load; it is reset before the result is tested so that
  // both outcomes pass here.
  GpuModule_SetSearchDirectory(nullptr);
  if (!module) return;
  auto create = reinterpret_cast<GpuAoCreateContextFn>(GpuModule_FindEntry(module, R_AO_LIBRARY_ENTRY));
  GpuAoContext* context = nullptr;
  // A missing entry point gives -1 and so shares the failure path below, which frees the module.
  const int32_t status = create ? create(R_GetCreatedDevice(), &context, nullptr, R_AO_LIBRARY_VERSION) : -1;
  if (status != 0 || !context) {
    // A context made with a failing status is not ours to keep.
    if (context && context->release) context->release(context);
    GpuModule_Free(module);
    return;
  }
  // Module and context are stored together, so a non-null aoContext implies a module that must be
  // freed with it.
  g_vendor.aoModule = module;
  g_vendor.aoContext = context;
}

}  // namespace

static void clearAmdExtension();

bool R_InitNvidiaLibrary() {
  if (GpuNv_Initialize() != GPUNV_OK) return false;
  GpuNvDriverVersion driver{};
  driver.version = R_NV_DRIVER_VERSION_VER;
  if (GpuNv_GetDriverVersion(&driver) != GPUNV_OK) return false;
  void* gpus[GPUNV_MAX_PHYSICAL_GPUS] = {};
  uint32_t count = 0;
  if (GpuNv_EnumPhysicalGpus(gpus, &count) != GPUNV_OK) return false;
  // The count bounds the loop over gpus, so it may not exceed the array.
  if (count > GPUNV_MAX_PHYSICAL_GPUS) count = GPUNV_MAX_PHYSICAL_GPUS;
  for (uint32_t i = 0; i < count; ++i) {
    GpuNvGpuInfo info{};
    info.version = R_NV_GPU_INFO_VER;
    GpuNv_GetGpuInfo(gpus[i], &info);  // asked of every GPU; the answers are not needed
  }
  // Reached only when the required calls have answered; R_UnloadNvidiaLibrary does nothing without
  // this flag.
  g_vendor.nvidiaLibrary = true;
  return true;
}

void R_UnloadNvidiaLibrary() {
  if (!g_vendor.nvidiaLibrary) return;
  GpuNv_Unload();
  g_vendor.nvidiaLibrary = false;
}

void R_DetectGpuVendor() {
  Dvar_SetBoolByName("r_nvidiaGPU", false);
  Dvar_SetBoolByName("r_amdGPU", false);
  ID3D11Device* device = R_GetCreatedDevice();
  IDXGIAdapter* adapter = deviceAdapter(device);
  DXGI_ADAPTER_DESC desc{};
  // Vendor 0 matches none of the tests below, so a missing adapter or description leaves both
  // vendor dvars false.
  if (!adapter || FAILED(adapter->GetDesc(&desc))) desc.VendorId = 0;
  // An NVIDIA adapter counts as one only if its library also starts, since the multi-GPU query
  // below goes through it. AMD needs the vendor number alone.
  if (desc.VendorId == R_VENDOR_NVIDIA && R_InitNvidiaLibrary()) Dvar_SetBoolByName("r_nvidiaGPU", true);
  if (desc.VendorId == R_VENDOR_AMD || desc.VendorId == R_VENDOR_AMD_ALT) Dvar_SetBoolByName("r_amdGPU", true);
  if (Dvar_GetBoolByName("r_nvidiaGPU")) {
    GpuNvMultiGpuState state{};
    state.version = R_NV_MULTI_GPU_STATE_VER;
    const bool ok = GpuNv_GetMultiGpuState(device, &state) == GPUNV_OK && state.maxGpus >= 2;
    setMultiGpu(ok, ok ? int32_t(state.maxGpus) : 1);
  }
  if (Dvar_GetBoolByName("r_amdGPU")) {
    int32_t count = 1;
    // count stays 1 unless a group is found. The adapter is still in use here, so its release
    // waits until the end.
    const bool group = adapter && R_AmdMultiGpuCount(adapter, &count);
    setMultiGpu(group, count);
  }
  if (adapter) adapter->Release();
}

bool R_NvidiaSetResourceHint(ID3D11Device* device, ID3D11Resource* resource) {
  // Nothing to do counts as success. The null checks come after this, so null arguments fail only
  // where a hint would really be set.
  if (!Dvar_GetBoolByName("r_nvidiaGPU") || !Dvar_GetBoolByName("r_multiGPU")) return true;
  if (!device || !resource) return false;
  void* handle = nullptr;
  if (GpuNv_GetResourceHandle(device, resource, &handle) != GPUNV_OK || !handle) return false;
  uint32_t value = 1;
  return GpuNv_SetResourceHint(device, handle, 1, 1, &value) == GPUNV_OK;
}

// Links the adapter to AMD's display numbers through monitors: each display device is noted with
// its monitor, then each adapter output is matched by monitor handle, and the matching device's
// number is used to ask for the GPU count. outCount is written only when a group of more than one
// is found, so the caller presets it.
bool R_AmdMultiGpuCount(IDXGIAdapter* adapter, int32_t* outCount) {
  if (!adapter || !outCount || !Sys_AmdAdlOpen()) return false;
  struct Display {
    GpuDisplayDevice device;
    uintptr_t monitor;
  };
  Display displays[R_AMD_MAX_DISPLAY_DEVICES] = {};
  uint32_t displayCount = 0;
  for (uint32_t i = 0; i < R_AMD_MAX_DISPLAY_DEVICES; ++i) {
    Display& d = displays[displayCount];
    if (!GpuDisplay_Enum(i, &d.device)) break;
    // The name is terminated by force before it is passed on as a string.
    d.device.name[sizeof(d.device.name) - 1] = 0;
    d.monitor = 0;
    int32_t x = 0, y = 0;
    if (d.device.attachedToDesktop && GpuDisplay_CurrentPosition(d.device.name, &x, &y))
      d.monitor = GpuDisplay_MonitorFromPoint(x, y);
    // Detached devices keep their slot with monitor 0, so slot and enumeration number stay equal.
    // With devices 0 and 2 on the desktop and 1 detached, an output on the last monitor asks about
    // number 2.
    ++displayCount;
  }
  bool found = false;
  for (uint32_t o = 0; !found; ++o) {
    IDXGIOutput* output = nullptr;
    if (adapter->EnumOutputs(o, &output) == DXGI_ERROR_NOT_FOUND || !output) break;
    DXGI_OUTPUT_DESC od{};
    const bool described = SUCCEEDED(output->GetDesc(&od));
    output->Release();
    // The description is a copy, so it outlives the released output. A null monitor must be
    // skipped, or it would match the detached devices' 0.
    if (!described || !od.Monitor) continue;
    for (uint32_t i = 0; i < displayCount && !found; ++i) {
      if (displays[i].monitor != od.Monitor) continue;
      int32_t count = 1;
      if (Sys_AmdGpuCount(int32_t(i), &count) && count > 1) {
        *outCount = count;
        found = true;
      }
    }
  }
  // Pairs with the open in the first line; the loops leave by break or flag, never by return, so
  // that this is reached.
  Sys_AmdAdlClose();
  return found;
}

// Drops any extension held before, then asks the driver module already in the process for a new
// one. Success means that the multi-GPU interface answered its query, not that it reported (1, 0);
// that is kept apart in amdMultiGpuReady.
bool R_InitAmdExtension(ID3D11Device* device) {
  clearAmdExtension();
  void* module = GpuModule_FindLoaded(R_AMD_DRIVER_MODULE);
  auto create = reinterpret_cast<GpuAmdExtCreateFn>(GpuModule_FindEntry(module, R_AMD_EXTENSION_ENTRY));
  GpuAmdExtension* ext = nullptr;
  if (!device || !create || create(device, &ext) != 0 || !ext) return false;
  uint32_t major = 0, minor = 0;
  GpuAmdExtInterface* multi = nullptr;
  uint32_t first = 0, second = 0;
  // Each step runs only if the one before it worked. multi is assigned inside the chain, so the
  // cleanup below can tell whether there is an interface to release.
  const bool ok = ext->getVersion && ext->getVersion(ext, &major, &minor) == 0 && ext->getInterface &&
                  (multi = ext->getInterface(ext, R_AMD_MULTI_GPU_INTERFACE)) != nullptr && multi->query &&
                  multi->query(multi, &first, &second) == 0;
  if (!ok) {
    if (multi && multi->release) multi->release(multi);
    if (ext->release) ext->release(ext);
    return false;
  }
  g_vendor.amdExtension = ext;
  g_vendor.amdMultiGpu = multi;
  g_vendor.amdMultiGpuReady = first == 1 && second == 0;
  return true;
}

static void clearAmdExtension() {
  // The interface came from the extension, so it is released first. Clearing the pointers
  // afterwards makes a second call harmless.
  if (g_vendor.amdMultiGpu && g_vendor.amdMultiGpu->release) g_vendor.amdMultiGpu->release(g_vendor.amdMultiGpu);
  if (g_vendor.amdExtension && g_vendor.amdExtension->release) g_vendor.amdExtension->release(g_vendor.amdExtension);
  g_vendor.amdMultiGpu = nullptr;
  g_vendor.amdExtension = nullptr;
  g_vendor.amdMultiGpuReady = false;
}

void R_ReleaseAmdExtension() { clearAmdExtension(); }

bool R_IsAmdExtensionOpen() { return g_vendor.amdExtension != nullptr; }
bool R_AmdExtensionMultiGpuReady() { return g_vendor.amdMultiGpuReady; }

uint64_t R_GetVideoMemoryBytes() {
  DXGI_ADAPTER_DESC desc{};
  if (!adapterDesc(&desc)) return 0;
  uint64_t video = desc.DedicatedVideoMemory;
  const int32_t gpus = Dvar_GetIntByName("r_numGPUs");
  // Only the video share is divided, and only for 1 to 8 GPUs, which also keeps out a zero
  // divisor. With 8 GiB of video memory, two GPUs, no dedicated system memory and a scale of 0.5,
  // the result is 4 GiB times 0.5, or 2 GiB.
  if (Dvar_GetBoolByName("r_amdGPU") && gpus >= 1 && gpus <= 8) video /= uint64_t(gpus);
  const dvar* scale = Dvar_FindVar("r_videoMemoryScale");
  const double s = scale ? double(scale->current.value) : 1.0;
  return uint64_t(double(video + desc.DedicatedSystemMemory) * s);
}

uint64_t R_GetSharedSystemMemory() {
  DXGI_ADAPTER_DESC desc{};
  return adapterDesc(&desc) ? uint64_t(desc.SharedSystemMemory) : 0;
}

void R_LoadAoLibraryOnce() {
  if (g_vendor.aoTried) return;
  const dvar* load = Dvar_RegisterBool("cl_loadHBAODLL", true, DVAR_NO_CONFIG);
  if (load && load->current.enabled) loadAoLibrary();
  // Set even if the load failed or the dvar forbade it, so there is no second attempt until
  // R_UnloadAoLibraryIfLoaded clears it.
  g_vendor.aoTried = true;
  if (g_vendor.aoRequest == 0) g_vendor.aoRequest = 1;
}

void R_KeepAoLibraryRequest() {
  if (g_vendor.aoTried && g_vendor.aoRequest == 0) g_vendor.aoRequest = 1;
}

void R_UnloadAoLibraryIfLoaded() {
  if (!g_vendor.aoTried) return;
  g_vendor.aoRequest = 0;
  if (g_vendor.aoContext) {
    // The context's release code belongs to the library, so it has to run before the module is
    // freed.
    if (g_vendor.aoContext->release) g_vendor.aoContext->release(g_vendor.aoContext);
    g_vendor.aoContext = nullptr;
    GpuModule_Free(g_vendor.aoModule);
    g_vendor.aoModule = nullptr;
  }
  // Lets the next R_LoadAoLibraryOnce try again.
  g_vendor.aoTried = false;
}

void R_ClearAoLibraryRequest() { g_vendor.aoRequest = 0; }
bool R_IsAoLibraryLoaded() { return g_vendor.aoContext != nullptr; }
int32_t R_GetAoLibraryRequest() { return g_vendor.aoRequest; }
bool R_WasAoLibraryTried() { return g_vendor.aoTried; }
