// Render device start-up and shutdown: the game window and the Direct3D 11
// device every other renderer part works on. Start-up leaves the factory,
// the chosen adapter and output, the device with its immediate context and
// eleven deferred contexts, one swap chain per window, the display
// configuration the client and the renderer read, and the device objects
// made from the device. Creation retries with lower settings until a device
// and window exist or no lower setting remains (the DirectX fatal error).
//
// Life cycle: R_SetStartParms -> R_InitRenderer (device and renderer
// started) -> R_BeginRenderThread -> R_Shutdown(true) (everything gone;
// R_InitRenderer may create it all again). R_Shutdown(false) keeps device
// and window, and the next R_InitRenderer takes the short path.
#pragma once

#include <cstdint>

#include "renderer/device/r_display.h"
#include "renderer/r_public.h"

class ID3D11Device;
class ID3D11DeviceContext;
class IDXGISwapChain;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// What the client shell hands over before the renderer starts; copied whole.
struct RendererStartParms {
  uint8_t set;           // 1 once copied by R_SetStartParms
  int32_t values[7];     // passed on untouched (1, 1, 4032, 3999, 3998, 18, 154)
  const char* firstZone;     // loaded first after device creation ("code_post_gfx")
  const char* optionalZone;  // loaded when set ("ui")
  const char* lastZone;      // loaded last ("common")
  int32_t displayModeDefault;   // of `r_displayMode` (0)
  uint32_t displayModeFlags;    // of `r_displayMode` (3)
};

// The display configuration, kept by the renderer and copied whole to the
// caller of R_InitRenderer.
struct VidConfig {
  int32_t renderWidth;
  int32_t renderHeight;
  int32_t sceneWidth;
  int32_t sceneHeight;
  int32_t displayWidth;
  int32_t displayHeight;
  uint32_t omitMask;
  uint8_t letterbox;
  uint16_t shadowTileSize;
  uint16_t largeShadowTileSize;
  uint32_t refreshNumerator;
  uint32_t refreshDenominator;
  int32_t displayWidth2;
  int32_t displayHeight2;
  int32_t displayMode;
  float aspectRatio;
  float displayAspect;  // display width / height
  float renderAspect;   // render width / height
  float pixelAspect;    // display height x aspect ratio / display width
};

inline constexpr int32_t R_DEFERRED_CONTEXT_COUNT = 11;
inline constexpr int32_t R_MAX_WINDOWS = 1;
inline constexpr int32_t R_EVENT_QUERY_RING = 32;
// Thread slot of worker thread 0.
inline constexpr int32_t R_FIRST_WORKER_SLOT = 2;
// Window class and styles of the game window.
inline constexpr const char* R_WINDOW_CLASS = "Q7";
inline constexpr uint32_t R_WINDOW_STYLE_POPUP = 0x96000000u;   // popup, visible, clip siblings and children
inline constexpr uint32_t R_WINDOW_STYLE_FRAMED = 0x00C80000u;  // caption and system menu
// Fallback floors: a refresh rate at or below this is never lowered, a size
// within this box is never lowered.
inline constexpr uint32_t R_FALLBACK_MIN_HZ = 60;
inline constexpr int32_t R_FALLBACK_MIN_WIDTH = 1024;
inline constexpr int32_t R_FALLBACK_MIN_HEIGHT = 720;
// Zone flags of the renderer's zones, and the free mask of its shutdown.
inline constexpr uint32_t R_ZONE_CODE_FLAGS = 1;
inline constexpr uint32_t R_ZONE_UI_FLAGS = 2;
inline constexpr uint32_t R_ZONE_SHUTDOWN_FREE_FLAGS = 0x1C6;
inline constexpr int32_t R_ZONE_SHUTDOWN_MODE = 3;
// Out-of-memory fatal error code of video memory exhaustion.
inline constexpr int32_t R_OUT_OF_VIDEO_MEMORY = 27;

// ---------------------------------------------------------------------------
// What the renderer asks of the asset database (installed by the database's
// start-up)
// ---------------------------------------------------------------------------

struct RZoneLoad {
  const char* name;  // null: free only
  uint32_t allocFlags;
  uint32_t freeFlags;
};
struct RZoneLoadHooks {
  // Loads the named zones that are not loaded or loading already, freeing
  // the loaded zones the free flags name; mode as the database's load
  // modes.
  void (*loadZones)(const RZoneLoad* zones, int32_t count, int32_t mode);
  void (*syncZoneLoads)();
};
void R_SetZoneLoadHooks(const RZoneLoadHooks* hooks);  // null: none
// The start parameters' zones in one request (first, optional, last),
// those already loaded left out.
void R_LoadRendererZones();

// ---------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------

// Copies the record, marks it set, registers the renderer's variables and
// runs the backend's start hook. Called once by the client shell.
void R_SetStartParms(const RendererStartParms* parms);
const RendererStartParms* R_GetStartParms();
// The full start; fills the caller's display configuration.
void R_InitRenderer(VidConfig* out);
// Takes the render lock and starts the render thread (paused until
// R_InitRenderer lets it run).
void R_BeginRenderThread();
bool R_IsDeviceCreated();
bool R_IsRendererStarted();
// Stops the renderer; with destroyWindow also releases the device, closes
// the window and stops the render thread.
void R_Shutdown(bool destroyWindow, int32_t worldFlags = 0);
// Creates / releases the device-dependent objects (resetOnly: only those a
// swap-chain re-creation replaces).
bool R_CreateDeviceObjects(bool resetOnly);
void R_ReleaseDeviceObjects(int32_t ignored, bool resetOnly);
// A lost device's swap chain made again on the same device from the stored
// display configuration (`r_aaSamples` as the sample count), the reset-only
// device objects released and made again and the backend's objects with
// them; the device-lost flag is cleared once the swap chain exists. A swap
// chain or window association that cannot be made is the DirectX fatal
// error.
void R_ResetSwapChain();
// Lets the database finish its queued zone loads (nothing without one).
void R_SyncRendererZoneLoads();
// The system's message for a result code, or "(error 0x%x)"; one static
// buffer that the next call overwrites.
const char* R_ErrorText(int32_t result);
[[noreturn]] void R_FatalDirectXError();
// After a failed creation attempt with these numbers lowers one setting, in
// this order: "windowed (no border)" becomes "fullscreen"; `r_aaSamples`
// above 1 goes down by one; `r_displayRefresh` above its first rate goes
// down when the attempt ran above 60 Hz; `r_mode` above its first size goes
// down when the attempt was larger than 1024 x 720. False when none is left.
bool R_LowerSettingAfterFailure(const WindowParms& attempted);

// ---------------------------------------------------------------------------
// What the rest of the renderer reads
// ---------------------------------------------------------------------------

const VidConfig* R_GetVidConfig();
ID3D11Device* R_GetCreatedDevice();
ID3D11DeviceContext* R_GetCreatedContext();
ID3D11DeviceContext* R_GetDeferredContext(int32_t index);
IDXGISwapChain* R_GetWindowSwapChain(int32_t window);
ShimWindow* R_GetWindowHandle(int32_t window);
int32_t R_GetWindowCount();
// The MSAA count device creation kept (0 when none above 1 was accepted).
int32_t R_GetMsaaSampleCount();
// The remaining frame budget (ms) the common frame stored before the
// client frame.
int32_t R_GetRemainingFrameBudget();
