// Render device start-up and shutdown. One set of device globals per
// process; start-up and shutdown run on the main thread while the render
// thread is paused or not yet running, so the globals need no lock of their
// own: the render thread and the workers reach the device only after
// R_InitRenderer let the render thread run.
#include "renderer/device/r_init.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/frame/r_fog_constants.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_water.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_state_objects.h"

#include <cstdio>
#include <cstring>

#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/device/r_buffers.h"
#include "renderer/back/draw/r_backend_reset.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_light_grid_tree.h"
#include "renderer/front/r_sh_lighting.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_text.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

namespace {

struct WindowRecord {
  ShimWindow* handle;
  IDXGISwapChain* swapChain;
  ID3D11RenderTargetView* backBufferView;
  int32_t width;
  int32_t height;
};

struct DeviceGlobals {
  RendererStartParms parms;
  IDXGIFactory* factory;
  IDXGIAdapter* adapter;
  IDXGIOutput* output;
  ID3D11Device* device;
  ID3D11DeviceContext* context;
  D3D_FEATURE_LEVEL featureLevel;
  ID3D11DeviceContext* deferred[R_DEFERRED_CONTEXT_COUNT];
  WindowRecord windows[R_MAX_WINDOWS];
  int32_t windowCount;
  // Window 0 before it enters the table (made by the attempt, given to the
  // swap chain).
  ShimWindow* attemptWindow;
  int32_t msaaSamples;
  ID3D11Query* occlusionQuery;
  bool gpuMutexCreated;
  bool deviceCreated;
  bool rendererStarted;
  bool aoRequested;
  // The backend's code inputs and built-in materials were made (once a process).
  bool backendInputsMade;
  VidConfig vidConfig;
  // Cleared renderer state of step 2 of the start.
  float matrices[4][16];
  uint32_t lastTextColor;
  bool frameNeedsReset;
};
DeviceGlobals g_dev{};

RZoneLoadHooks g_zoneHooks{};
const HookRecordRegistration R_ZONE_LOAD_HOOKS_RECORD{
    "RZoneLoadHooks", [] { return hookRecord(&g_zoneHooks); },
    HOOK_MEMBERS(RZoneLoadHooks, HOOK_NEEDED(loadZones), HOOK_NEEDED(syncZoneLoads))};

// The colour the last text colour code selects: R 60, G 92, B 153, A 255.
constexpr uint32_t LAST_TEXT_COLOR = 0xFF995C3Cu;
constexpr uint32_t CREATE_DEVICE_FLAGS = 0x80;  // D3D11_CREATE_DEVICE_PREVENT_ALTERING_LAYER_SETTINGS_FROM_REGISTRY
constexpr uint32_t TRIAL_DEVICE_FLAGS = 0x80;
constexpr int32_t ADAPTER_NAME_CHARS = 128;
constexpr int32_t SCISSOR_EXTENT = 8192;

template <typename T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

void checkOutOfMemory(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
}

// ---- adapters and outputs ----

bool outputIsLarge(IDXGIOutput* output, RECT* rect) {
  DXGI_OUTPUT_DESC desc{};
  if (FAILED(output->GetDesc(&desc))) return false;
  if (rect) *rect = desc.DesktopCoordinates;
  const RECT& r = desc.DesktopCoordinates;
  return r.right - r.left >= R_MIN_MODE_WIDTH && r.bottom - r.top >= R_MIN_MODE_HEIGHT;
}

bool adapterHasLargeOutput(IDXGIAdapter* adapter) {
  IDXGIOutput* output = nullptr;
  for (uint32_t i = 0; SUCCEEDED(adapter->EnumOutputs(i, &output)); ++i) {
    const bool large = outputIsLarge(output, nullptr);
    output->Release();
    if (large) return true;
  }
  return false;
}

void setAdapterName(const DXGI_ADAPTER_DESC& desc) {
  char name[ADAPTER_NAME_CHARS + 1];
  int32_t n = 0;
  for (; n < ADAPTER_NAME_CHARS && desc.Description[n]; ++n) {
    const char16_t c = desc.Description[n];
    name[n] = c < 0x80 ? char(c) : '?';
  }
  name[n] = 0;
  Dvar_SetStringByName("r_adapterName", name);
}

void chooseAdapter() {
  DeviceGlobals& g = g_dev;
  if (FAILED(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&g.factory)))) R_FatalDirectXError();
  const int32_t forced = Dvar_GetIntByName("r_adapter");
  IDXGIAdapter* best = nullptr;
  DXGI_ADAPTER_DESC bestDesc{};
  IDXGIAdapter* adapter = nullptr;
  for (uint32_t i = 0; SUCCEEDED(g.factory->EnumAdapters(i, &adapter)); ++i) {
    DXGI_ADAPTER_DESC desc{};
    D3D_FEATURE_LEVEL level{};
    const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_0;
    const bool usable = SUCCEEDED(adapter->GetDesc(&desc)) &&
                        SUCCEEDED(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, TRIAL_DEVICE_FLAGS,
                                                    &wanted, 1, D3D11_SDK_VERSION, nullptr, &level, nullptr)) &&
                        level >= D3D_FEATURE_LEVEL_11_0 && adapterHasLargeOutput(adapter);
    if (!usable) {
      adapter->Release();
      continue;
    }
    if (forced == int32_t(i) + 1) {
      release(best);
      best = adapter;
      bestDesc = desc;
      break;
    }
    if (!best || desc.DedicatedVideoMemory > bestDesc.DedicatedVideoMemory) {
      release(best);
      best = adapter;
      bestDesc = desc;
    } else {
      adapter->Release();
    }
  }
  if (!best) R_FatalDirectXError();
  g.adapter = best;
  setAdapterName(bestDesc);
}

void chooseOutput(RECT* outputs, int32_t* outputCount) {
  DeviceGlobals& g = g_dev;
  const int32_t forced = Dvar_GetIntByName("r_monitor");
  IDXGIOutput* best = nullptr;
  int32_t bestWidth = 0;
  *outputCount = 0;
  IDXGIOutput* output = nullptr;
  bool forcedFound = false;
  for (uint32_t i = 0; SUCCEEDED(g.adapter->EnumOutputs(i, &output)); ++i) {
    RECT rect{};
    const bool large = outputIsLarge(output, &rect);
    DXGI_OUTPUT_DESC desc{};
    if (SUCCEEDED(output->GetDesc(&desc)) && *outputCount < R_MAX_ADAPTER_OUTPUTS)
      outputs[(*outputCount)++] = desc.DesktopCoordinates;
    if (!large || forcedFound) {
      output->Release();
      continue;
    }
    const int32_t width = rect.right - rect.left;
    if (forced == int32_t(i) + 1) {
      release(best);
      best = output;
      forcedFound = true;
      continue;
    }
    if (!best || width > bestWidth) {
      release(best);
      best = output;
      bestWidth = width;
    } else {
      output->Release();
    }
  }
  if (!best) R_FatalDirectXError();
  g.output = best;
}

// ---- the device ----

void storeVidConfig(const WindowParms& p) {
  VidConfig& v = g_dev.vidConfig;
  v.renderWidth = p.renderWidth;
  v.renderHeight = p.renderHeight;
  v.sceneWidth = p.sceneWidth;
  v.sceneHeight = p.sceneHeight;
  v.displayWidth = p.displayWidth;
  v.displayHeight = p.displayHeight;
  v.omitMask = p.omitMask;
  v.letterbox = p.letterbox;
  v.shadowTileSize = p.sunShadowTileSize;
  v.largeShadowTileSize = p.largeShadowTileSize;
  v.refreshNumerator = p.refreshNumerator;
  v.refreshDenominator = p.refreshDenominator;
  v.displayWidth2 = p.displayWidth;
  v.displayHeight2 = p.displayHeight;
  v.displayMode = p.displayMode;
  v.aspectRatio = p.aspectRatio;
  v.displayAspect = p.displayHeight ? float(p.displayWidth) / float(p.displayHeight) : 0.0f;
  v.renderAspect = p.renderHeight ? float(p.renderWidth) / float(p.renderHeight) : 0.0f;
  v.pixelAspect = p.displayWidth ? float(p.displayHeight) * p.aspectRatio / float(p.displayWidth) : 0.0f;
  if (com_dvars.wideScreen) Dvar_SetBool(com_dvars.wideScreen, p.aspectRatio != R_ASPECT_4_3);
}

// Everything a failed attempt made goes again, so that the next attempt
// starts from the chosen adapter and output alone.
void releaseDevice() {
  DeviceGlobals& g = g_dev;
  for (ID3D11DeviceContext*& d : g.deferred) release(d);
  for (int32_t i = 0; i < R_MAX_WINDOWS; ++i) {
    release(g.windows[i].backBufferView);
    release(g.windows[i].swapChain);
  }
  if (g.context) {
    g.context->ClearState();
    g.context->Flush();
  }
  release(g.context);
  release(g.device);
  g.gpuMutexCreated = false;
  g.deviceCreated = false;
}

bool createDevice(const WindowParms& p) {
  DeviceGlobals& g = g_dev;
  const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_0;
  const HRESULT made = D3D11CreateDevice(g.adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, CREATE_DEVICE_FLAGS, &wanted,
                                         1, D3D11_SDK_VERSION, &g.device, &g.featureLevel, &g.context);
  if (FAILED(made)) {
    Com_PrintWarning(0, "D3D11CreateDevice failed: %s\n", R_ErrorText(made));
    return false;
  }
  g.msaaSamples = 0;
  for (int32_t count = p.msaaSamples; count >= 2; --count) {
    uint32_t levels = 0;
    if (SUCCEEDED(g.device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, uint32_t(count), &levels))) {
      g.msaaSamples = count;
      break;
    }
  }
  DXGI_SWAP_CHAIN_DESC desc{};
  R_BuildSwapChainDesc(&desc, &p);
  const HRESULT chain = g.factory->CreateSwapChain(g.device, &desc, &g.windows[0].swapChain);
  if (FAILED(chain)) {
    checkOutOfMemory(chain);
    Com_PrintWarning(0, "CreateSwapChain failed: %s\n", R_ErrorText(chain));
    return false;
  }
  g.factory->MakeWindowAssociation(p.window, DXGI_MWA_NO_WINDOW_CHANGES);
  for (ID3D11DeviceContext*& d : g.deferred) {
    const HRESULT hr = g.device->CreateDeferredContext(0, &d);
    if (FAILED(hr)) {
      checkOutOfMemory(hr);
      return false;
    }
  }
  R_DetectGpuVendorStep();
  R_ResetGpuMemoryTotal();
  g.gpuMutexCreated = true;
  g.deviceCreated = true;
  if (Dvar_GetBoolByName("r_amdGPU")) R_OpenAmdExtension();
  return true;
}

void loadStartZones() {
  const RendererStartParms& p = g_dev.parms;
  RZoneLoad zones[3];
  int32_t count = 0;
  if (p.firstZone) zones[count++] = {p.firstZone, R_ZONE_CODE_FLAGS, 0};
  if (p.optionalZone && p.optionalZone[0]) zones[count++] = {p.optionalZone, R_ZONE_UI_FLAGS, 0};
  if (p.lastZone) zones[count++] = {p.lastZone, R_ZONE_CODE_FLAGS, 0};
  if (count && g_zoneHooks.loadZones) g_zoneHooks.loadZones(zones, count, 0);
}

bool createDeviceForWindow(const WindowParms& p) {
  DeviceGlobals& g = g_dev;
  if (!createDevice(p)) return false;
  storeVidConfig(p);
  // The backend builds its own objects on the device and the swap chain.
  if (!R_OpenBackendDevice(uint32_t(p.displayWidth), uint32_t(p.displayHeight))) return false;
  // The backend's code inputs and built-in materials outlive restarts.
  if (!g.backendInputsMade) {
    R_InitCodeInputs();
    R_InitBuiltinMaterials();
    g.backendInputsMade = true;
  }
  if (!R_CreateDeviceObjects(false)) return false;
  loadStartZones();
  R_InitCinematicTextures();
  R_InitBackendPerStart();
  R_InitFrontEndPerStart();
  R_InitImages();
  // The backend starts from a clean template and immediate state on the
  // new device, with "$white" on every shader slot.
  R_ResetBackendState();
  R_InitCodeTexturesAndDefaults();
  R_InitMaterials();
  R_InitTextureMemoryBudget();
  R_InitDynamicLights();
  R_InitBackendPasses();
  R_ClearTimedSettingsSlots();
  R_InitLightGridTables();
  // The fixed directions model lighting evaluates its coefficients along,
  // and the cell-mask tables of the light grid's blocks.
  R_InitShDirections();
  R_InitLightGridMaskTables();
  WindowRecord& w = g.windows[0];
  w.handle = p.window;
  w.width = p.displayWidth;
  w.height = p.displayHeight;
  g.windowCount = 1;
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "r_smp_worker_thread%d", i);
    dvar* d = Dvar_FindVar(name);
    if (!d) continue;
    Dvar_ClearModified(d);
    if (d->current.enabled && Sys_GetThreadHandle(R_FIRST_WORKER_SLOT + i)) Sys_ResumeThreadSlot(R_FIRST_WORKER_SLOT + i);
  }
  return true;
}

}  // namespace

bool R_LowerSettingAfterFailure(const WindowParms& p) {
  const int32_t displayMode = Dvar_GetIntByName("r_displayMode");
  if (displayMode == R_DISPLAYMODE_WINDOWED_NO_BORDER) {
    Dvar_SetIntByName("r_displayMode", R_DISPLAYMODE_FULLSCREEN);
    return true;
  }
  const int32_t aa = Dvar_GetIntByName("r_aaSamples");
  if (aa > 1) {
    Dvar_SetIntByName("r_aaSamples", aa - 1);
    return true;
  }
  const int32_t refresh = Dvar_GetIntByName("r_displayRefresh");
  if (refresh > 0 && uint64_t(p.refreshNumerator) > uint64_t(R_FALLBACK_MIN_HZ) * p.refreshDenominator) {
    Dvar_SetIntByName("r_displayRefresh", refresh - 1);
    return true;
  }
  const int32_t mode = Dvar_GetIntByName("r_mode");
  if (mode > 0 && (p.displayWidth > R_FALLBACK_MIN_WIDTH || p.displayHeight > R_FALLBACK_MIN_HEIGHT)) {
    Dvar_SetIntByName("r_mode", mode - 1);
    return true;
  }
  return false;
}

namespace {

void createWindowAndDevice() {
  DeviceGlobals& g = g_dev;
  if (g.deviceCreated) {
    R_ReinitImages();
    R_InitFrontEndPerStart();
    R_InitBackendPerStart();
    R_ClearTimedSettingsSlots();
    return;
  }
  chooseAdapter();
  RECT outputs[R_MAX_ADAPTER_OUTPUTS];
  int32_t outputCount = 0;
  chooseOutput(outputs, &outputCount);
  R_EnumDisplayModes(g.output, outputs, outputCount);
  for (;;) {
    VideoSettings settings;
    R_GetVideoSettings(&settings);
    WindowParms p;
    R_ComputeWindowParms(&p, &settings);
    const uint32_t style =
        p.displayMode == R_DISPLAYMODE_WINDOWED ? R_WINDOW_STYLE_FRAMED : R_WINDOW_STYLE_POPUP;
    int32_t rect[4] = {0, 0, p.displayWidth, p.displayHeight};
    ShimWnd_AdjustWindowRect(rect, style);
    p.window = ShimWnd_Create(R_WINDOW_CLASS, GAME_WINDOW_TITLE, style, p.x, p.y, rect[2] - rect[0],
                              rect[3] - rect[1]);
    g.attemptWindow = p.window;
    if (p.window && createDeviceForWindow(p)) {
      g.attemptWindow = nullptr;
      ShimWnd_Show(p.window, SHIM_SW_SHOW);
      Sys_HideSplash();
      return;
    }
    // What the attempt made goes, its window too: a window left behind
    // would stay on the desktop beside the next attempt's.
    R_ReleaseDeviceObjects(0, false);
    releaseDevice();
    g.windowCount = 0;
    g.windows[0] = WindowRecord{};
    if (p.window && ShimWnd_IsWindow(p.window)) ShimWnd_Destroy(p.window);
    g.attemptWindow = nullptr;
    if (!R_LowerSettingAfterFailure(p)) R_FatalDirectXError();
  }
}

void shutdownDevice() {
  DeviceGlobals& g = g_dev;
  if (g_zoneHooks.loadZones) {
    const RZoneLoad unload{nullptr, 0, R_ZONE_SHUTDOWN_FREE_FLAGS};
    g_zoneHooks.loadZones(&unload, 1, R_ZONE_SHUTDOWN_MODE);
  }
  if (g_zoneHooks.syncZoneLoads) g_zoneHooks.syncZoneLoads();
  R_ReleaseDeviceObjects(0, false);
  for (ID3D11DeviceContext*& d : g.deferred) release(d);
  for (int32_t i = g.windowCount - 1; i >= 0; --i) {
    ShimWindow* w = g.windows[i].handle;
    if (w && ShimWnd_IsWindow(w)) ShimWnd_Destroy(w);
    g.windows[i] = WindowRecord{};
  }
  g.windowCount = 0;
  if (g.context) {
    R_LockGfxContext();
    g.context->ClearState();
    g.context->Flush();
    if (Dvar_GetBoolByName("r_amdGPU")) R_ReleaseAmdExtensionStep();
    release(g.context);
    R_UnlockGfxContext();
  }
  g.gpuMutexCreated = false;
  release(g.device);
  release(g.output);
  release(g.adapter);
  release(g.factory);
  g.deviceCreated = false;
  R_ClearDisplayModes();
  // What is still alive now was never given back: report it once.
  const uint32_t left = ShimD3D_LiveObjectCount();
  if (left)
    Com_PrintWarning(0, "Recording device: %u objects were never released:\n%s", left,
                     ShimD3D_DescribeLiveObjects().c_str());
}

}  // namespace

// ===========================================================================
// Start and stop
// ===========================================================================

void R_SetZoneLoadHooks(const RZoneLoadHooks* hooks) { g_zoneHooks = hooks ? *hooks : RZoneLoadHooks{}; }

void R_LoadRendererZones() { loadStartZones(); }

void R_SetStartParms(const RendererStartParms* parms) {
  g_dev.parms = *parms;
  g_dev.parms.set = 1;
  R_RegisterDvars();
  R_RunBackendStartHook();
}

const RendererStartParms* R_GetStartParms() { return &g_dev.parms; }

void R_InitRenderer(VidConfig* out) {
  DeviceGlobals& g = g_dev;
  // 1. The core's callbacks, the variables and the commands.
  R_InstallCoreHooks();
  R_RegisterDvars();
  R_RegisterPostEffectDvars();
  R_ClearWarningTimes();
  R_RegisterCommands();
  // 2. Cleared renderer globals.
  if (!g.deviceCreated) {
    g.windowCount = 0;
    for (WindowRecord& w : g.windows) w = WindowRecord{};
  }
  for (float(&m)[16] : g.matrices) {
    std::memset(m, 0, sizeof(m));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
  }
  g.lastTextColor = LAST_TEXT_COLOR;
  g.frameNeedsReset = true;
  // 3. Window and device.
  createWindowAndDevice();
  // 4, 5.
  R_InitBackendFrameEnd();
  R_InitWaveTextureTables();
  // The command path: the model lighting cache, the render command
  // buffers and the scene's per-entity buffers live until shutdown; so do
  // the scene's surface lists and the light grid's lookups.
  R_InitRenderCommands();
  R_InitSceneSurfaceLists();
  R_InitLightGrid();
  // Every view starts with neutral fog; no light owns a spot-shadow slot.
  R_ResetViewFogConstants();
  R_InitSpotShadowCache();
  // The added lights' default definition lives as long as the renderer.
  R_RegisterDefaultLightDef();
  // The developer font is registered with every renderer start.
  R_RegisterDevFont();
  // The dynamic lights take the scene's entity surfaces from the scene.
  R_SetLightSurfaceSource(R_GetSceneLightSurfaceSource());
  // 6.
  if (out) *out = g.vidConfig;
  g.rendererStarted = true;
  R_SetRenderThreadReady();
  R_ResumeRenderThread();
}

void R_BeginRenderThread() { R_InitRenderThread(); }

bool R_IsDeviceCreated() { return g_dev.deviceCreated; }
bool R_IsRendererStarted() { return g_dev.rendererStarted; }

void R_Shutdown(bool destroyWindow, int32_t worldFlags) {
  DeviceGlobals& g = g_dev;
  // Nothing of the renderer may run on the render thread until the next
  // start (not even a loading screen the zone loads in between ask for).
  R_ParkRenderThread();
  if (destroyWindow) R_ShutdownCinematics();
  g.rendererStarted = false;
  R_ResetBackendFrameState();
  g.aoRequested = false;
  if (g.deviceCreated && !R_IsBackendDeviceLost()) {
    R_LockGfxContext();
    R_UnbindBackendResources();
    R_UnlockGfxContext();
  }
  R_ShutdownPostEffects();
  R_ReleaseWorldRenderData(worldFlags);
  R_UnmapPendingDynamicBuffer();
  R_ReleaseShaderUploadGeometry();
  // The views and frustums of the last frame name nothing after this.
  R_ClearFrustums();
  R_ClearViewState();
  R_ClearSceneState();
  R_SetLightSurfaceSource(nullptr);
  R_ResetViewFogConstants();
  // The built-in slots name zone assets, which may go after this.
  R_ShutdownImageRegistry();
  // The slots may hold built-in images of the zones that go.
  R_ClearCinematicImages();
  if (destroyWindow) {
    // The render thread goes first: it presents on what the device holds.
    R_StopRenderThread();
    // The grid log is named after the world: written while it is loaded.
    R_WriteLightGridLog();
    // No front-end job names the world once the device is gone.
    R_ClearWorld();
    R_FreeModelLightingCache();
    R_ShutdownLightGrid();
    R_FreeSceneBuffers();
    shutdownDevice();
    R_UnloadNvidiaLibraryStep();
  }
  R_UnregisterCommands();
}

bool R_CreateDeviceObjects(bool resetOnly) {
  DeviceGlobals& g = g_dev;
  const bool graphics = true;  // this renderer always draws
  if (!R_CreateConstantBufferPools() || !R_CreateRasterizerAndDepthStates() || !R_CreateBackendTargets() ||
      !R_CreateHemiAoResources())
    return false;
  if (graphics && !R_CreateDynamicMeshBuffers(resetOnly)) return false;
  if (!R_CreateDynamicBuffers() || !R_CreatePostEffectTargets() || !R_CreateDefaultDepthImage() ||
      !R_CreateColorBlindTable() || !R_CreatePostEffectObjects())
    return false;
  if (graphics && !R_CreateParticleCloudBuffers()) return false;
  if (!resetOnly) {
    R_InitModelLightingImages();
    R_InitSkinningBuffers();
  }
  if (!resetOnly) {
    R_ResetGpuFrameCounters();
    if (!R_CreateGpuSyncQueries(g.device)) return false;
  }
  if (!resetOnly && graphics) {
    if (!R_CreateBackendQueries()) return false;
    const D3D11_QUERY_DESC occlusion{D3D11_QUERY_OCCLUSION, 0};
    const HRESULT hr = g.device->CreateQuery(&occlusion, &g.occlusionQuery);
    checkOutOfMemory(hr);
    if (FAILED(hr)) g.occlusionQuery = nullptr;
  }
  const D3D11_RECT scissor{0, 0, SCISSOR_EXTENT, SCISSOR_EXTENT};
  g.context->RSSetScissorRects(1, &scissor);
  R_LoadAoLibrary();
  return true;
}

void R_ReleaseDeviceObjects(int32_t, bool resetOnly) {
  DeviceGlobals& g = g_dev;
  const bool graphics = true;
  // A dropped frame's compute job may still be recording on a worker, reading
  // the dynamic buffers and targets released below.
  R_WaitWorkerCmdQueue(WRKCMD_COMPUTE_CMDS);
  for (WindowRecord& w : g.windows) {
    if (w.swapChain) {
      int32_t fullscreen = 0;
      if (SUCCEEDED(w.swapChain->GetFullscreenState(&fullscreen, nullptr)) && fullscreen)
        w.swapChain->SetFullscreenState(0, nullptr);
    }
    release(w.backBufferView);
    release(w.swapChain);
  }
  // The backend's own objects on the device, and its references to the
  // device, its context and the swap chain.
  R_CloseBackendDevice();
  R_ReleaseConstantBufferPools();
  R_ReleaseStateObjects();
  R_ReleaseSamplerStates();
  R_ReleaseBackendTargets(resetOnly);
  R_ReleaseHemiAoResources();
  R_ReleaseDefaultDepthImage();
  R_ReleaseColorBlindTable();
  R_ReleaseWaterStaging();
  R_ReleasePostEffectObjects();
  R_UnloadAoLibrary();
  R_ReleaseDynamicBuffers();
  R_ReleaseParticleCloudBuffers();
  if (graphics) R_ReleaseDynamicMeshBuffers();
  R_LockGfxContext();
  if (g.context) g.context->Flush();
  R_UnlockGfxContext();
  if (!resetOnly) {
    R_ReleaseSkinningBuffers();
    R_ReleaseModelLightingImages();
    R_ReleaseGpuSyncQueries();
  }
  if (!resetOnly && graphics) {
    R_ReleaseBackendQueries();
    release(g.occlusionQuery);
  }
  R_ReleaseInputLayouts();
}

void R_ResetSwapChain() {
  DeviceGlobals& g = g_dev;
  if (!g.deviceCreated || !g.factory) return;
  const VidConfig& v = g.vidConfig;
  WindowParms p{};
  p.window = g.windows[0].handle;
  p.refreshNumerator = v.refreshNumerator;
  p.refreshDenominator = v.refreshDenominator;
  p.displayMode = v.displayMode;
  p.aspectRatio = v.aspectRatio;
  p.sunShadowTileSize = v.shadowTileSize;
  p.largeShadowTileSize = v.largeShadowTileSize;
  p.renderWidth = v.renderWidth;
  p.renderHeight = v.renderHeight;
  p.sceneWidth = v.sceneWidth;
  p.sceneHeight = v.sceneHeight;
  p.displayWidth = v.displayWidth;
  p.displayHeight = v.displayHeight;
  p.omitMask = v.omitMask;
  p.letterbox = v.letterbox;
  p.msaaSamples = Dvar_FindVar("r_aaSamples") ? Dvar_GetIntByName("r_aaSamples") : 1;
  DXGI_SWAP_CHAIN_DESC desc{};
  R_BuildSwapChainDesc(&desc, &p);
  // The queries and the device stay; the swap chain and what hangs on it go.
  R_ReleaseDeviceObjects(0, true);
  const HRESULT chain = g.factory->CreateSwapChain(g.device, &desc, &g.windows[0].swapChain);
  if (FAILED(chain)) {
    checkOutOfMemory(chain);
    Com_PrintWarning(0, "CreateSwapChain failed: %s\n", R_ErrorText(chain));
    R_FatalDirectXError();
  }
  if (FAILED(g.factory->MakeWindowAssociation(p.window, DXGI_MWA_NO_WINDOW_CHANGES))) R_FatalDirectXError();
  R_ClearDeviceLost();
  if (!R_CreateDeviceObjects(true)) R_FatalDirectXError();
  // The backend's per-frame state, constant buffers and post effects.
  if (!R_OpenBackendDevice(uint32_t(p.displayWidth), uint32_t(p.displayHeight))) R_FatalDirectXError();
  // The 2D commands' view follows the new back buffer.
  R_ResetViewRect();
}

void R_SyncRendererZoneLoads() {
  if (g_zoneHooks.syncZoneLoads) g_zoneHooks.syncZoneLoads();
}

const char* R_ErrorText(int32_t result) {
  // The system's message table is not on this platform: every code has the
  // numeric form.
  static char text[1024];
  std::snprintf(text, sizeof(text), "(error 0x%x)", uint32_t(result));
  return text;
}

void R_FatalDirectXError() { Sys_DirectXFatal(); }

// ===========================================================================
// What the rest of the renderer reads
// ===========================================================================

const VidConfig* R_GetVidConfig() { return &g_dev.vidConfig; }

const RDisplayConfig* R_GetDisplayConfig() {
  static RDisplayConfig display;
  const VidConfig& v = g_dev.vidConfig;
  if (v.displayWidth > 0 && v.displayHeight > 0)
    display = {v.displayWidth, v.displayHeight, v.displayAspect, v.pixelAspect};
  else
    display = {640, 480, 640.0f / 480.0f, 1.0f};
  return &display;
}
ID3D11Device* R_GetCreatedDevice() { return g_dev.device; }
ID3D11DeviceContext* R_GetCreatedContext() { return g_dev.context; }
ID3D11DeviceContext* R_GetDeferredContext(int32_t index) {
  return index >= 0 && index < R_DEFERRED_CONTEXT_COUNT ? g_dev.deferred[index] : nullptr;
}
IDXGISwapChain* R_GetWindowSwapChain(int32_t window) {
  return window >= 0 && window < R_MAX_WINDOWS ? g_dev.windows[window].swapChain : nullptr;
}
ShimWindow* R_GetWindowHandle(int32_t window) {
  if (window < 0 || window >= R_MAX_WINDOWS) return nullptr;
  return g_dev.windows[window].handle ? g_dev.windows[window].handle : (window == 0 ? g_dev.attemptWindow : nullptr);
}
int32_t R_GetWindowCount() { return g_dev.windowCount; }
int32_t R_GetMsaaSampleCount() { return g_dev.msaaSamples; }
int32_t R_GetRemainingFrameBudget() { return Com_GetFrameBudgetRemaining(); }
