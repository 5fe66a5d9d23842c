// Display modes and render resolution: the chosen output's mode table, the
// selectable sizes and refresh rates (the value names of `r_mode` and
// `r_displayRefresh`), and the numbers a window and swap chain are made
// from: window size and position, aspect ratio and letterbox, render and
// scene sizes, shadow tile sizes, refresh rate and the render-target
// omission mask. The menus preview settings through R_ComputeWindowParms
// without creating anything.
//
// The computations are pure functions of a snapshot of the settings
// (VideoSettings) and of what the output reported (RDisplayInfo); the
// module's state holds the one mode table of the chosen output.
#pragma once

#include <cstdint>

#include "platform/shim/d3d11/d3d11.h"

struct ShimWindow;

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// Modes kept of one output; an output reporting more is unusable (the
// DirectX fatal error), not cut short, since the sizes past the cut would
// silently vanish from the menus.
inline constexpr uint32_t R_MAX_DISPLAY_MODES = 511;
// Text areas of the value names (all names with their terminators).
inline constexpr int32_t R_MODE_NAMES_SIZE = 9216;
inline constexpr int32_t R_REFRESH_NAMES_SIZE = 4096;
// Sizes below this are never offered.
inline constexpr int32_t R_MIN_MODE_WIDTH = 1024;
inline constexpr int32_t R_MIN_MODE_HEIGHT = 720;
// A remote session without a mode list runs at this size and rate.
inline constexpr int32_t R_REMOTE_SESSION_WIDTH = 1024;
inline constexpr int32_t R_REMOTE_SESSION_HEIGHT = 720;
inline constexpr int32_t R_REMOTE_SESSION_HZ = 60;
// Windowed modes always present at this rate.
inline constexpr uint32_t R_WINDOWED_HZ = 60;

// `r_displayMode` values.
inline constexpr int32_t R_DISPLAYMODE_FULLSCREEN = 0;
inline constexpr int32_t R_DISPLAYMODE_WINDOWED_NO_BORDER = 1;
inline constexpr int32_t R_DISPLAYMODE_WINDOWED = 2;

// The three display aspect ratios.
inline constexpr float R_ASPECT_4_3 = 1.3333334f;
inline constexpr float R_ASPECT_16_10 = 1.6f;
inline constexpr float R_ASPECT_16_9 = 1.7777778f;

// The render-size table: entry 0 unused, then a row of four sizes per
// aspect (4:3, 16:9, 16:10) by `r_imageQuality` 1 to 4.
inline constexpr int32_t R_RENDER_SIZE_COUNT = 13;
inline constexpr int32_t R_RENDER_SIZES_PER_ROW = 4;
// `r_imageQuality` 5 lies past its row; it selects the row's last size.
inline constexpr int32_t R_IMAGE_QUALITY_MAX = 5;
static_assert(1 + 3 * R_RENDER_SIZES_PER_ROW == R_RENDER_SIZE_COUNT);

// Shadow tile sizes (small, large).
inline constexpr uint16_t R_SHADOW_TILE_NORMAL[2] = {512, 1024};
inline constexpr uint16_t R_SHADOW_TILE_HIGH[2] = {1024, 2048};
inline constexpr uint16_t R_SHADOW_TILE_EXTRA[2] = {1536, 3072};

// Render-target omission mask bits (a set bit: the backend does not make
// that target).
inline constexpr uint32_t R_OMIT_START = 0x6;
inline constexpr uint32_t R_OMIT_MSAA = 0x1;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

inline constexpr int32_t R_VIDEO_SETTING_TEXT = 64;

// The variables a creation attempt reads, taken once before it.
struct VideoSettings {
  int32_t displayMode;
  int32_t aspectRatio;  // 0 auto, 1 standard, 2 wide 16:10, 3 wide 16:9
  int32_t imageQuality;
  int32_t tileResolution;  // 0 Auto, 1 Normal, 2 High, 3 Extra
  int32_t cacheSunShadow;
  int32_t cacheSpotShadows;
  int32_t postAA;  // 0 None, 1 FXAA, 2 SMAA 1x, 3..5 the temporal and filmic kinds
  int32_t aaSamples;
  int32_t ssaaSamples;
  int32_t vidX;
  int32_t vidY;
  char mode[R_VIDEO_SETTING_TEXT];
  char displayRefresh[R_VIDEO_SETTING_TEXT];
  int32_t ssaoLimit;
  int32_t mdaoLimit;
  uint8_t omitUnusedRenderTargets;
  uint8_t letterboxWanted;  // r_letterbox4x3 or r_forceLetterbox4x3
  uint8_t forceLetterbox;
  char customMode[R_VIDEO_SETTING_TEXT];
  int32_t mbLimit;
  int32_t dofLimit;
  int32_t sssLimit;
  int32_t depthPrepass;  // 0 None, 1 Near
  int32_t floatZCopy;
};

// One creation attempt's numbers (for a window handle of null they are a
// preview).
struct WindowParms {
  ShimWindow* window;
  uint32_t refreshNumerator;
  uint32_t refreshDenominator;
  int32_t displayMode;
  int32_t x;
  int32_t y;
  float aspectRatio;
  uint16_t sunShadowTileSize;
  uint16_t largeShadowTileSize;
  int32_t sunShadowCacheMode;
  int32_t spotShadowCacheMode;
  int32_t renderWidth;
  int32_t renderHeight;
  int32_t sceneWidth;
  int32_t sceneHeight;
  int32_t displayWidth;
  int32_t displayHeight;
  uint32_t omitMask;
  uint8_t letterbox;
  int32_t msaaSamples;
  int32_t ssaaSamples;
};

struct RDisplaySize {
  int32_t width;
  int32_t height;
};

// What the chosen output and the desktop report, for the computations.
inline constexpr int32_t R_MAX_ADAPTER_OUTPUTS = 16;
struct RDisplayInfo {
  const DXGI_MODE_DESC* modes;  // sorted
  uint32_t modeCount;
  int32_t desktopWidth;  // of the chosen output
  int32_t desktopHeight;
  RECT outputRect;                           // the chosen output's desktop
  RECT adapterOutputs[R_MAX_ADAPTER_OUTPUTS];  // every output of the adapter
  int32_t adapterOutputCount;
  int32_t virtualWidth;  // the virtual screen
  int32_t virtualHeight;
};

// The selectable sizes and rates, built from a sorted mode table.
struct RDisplayLists {
  RDisplaySize sizes[R_MAX_DISPLAY_MODES + 1];  // + the virtual screen
  int32_t sizeCount;
  int32_t rates[R_MAX_DISPLAY_MODES];  // whole hertz, ascending
  int32_t rateCount;
};

// ---------------------------------------------------------------------------
// Pure computations
// ---------------------------------------------------------------------------

// (2 x numerator + denominator) / (2 x denominator), 0 for a zero
// denominator.
int32_t R_RoundRefreshRate(uint32_t numerator, uint32_t denominator);
// Width, then height, then refresh rate, ascending.
void R_SortDisplayModes(DXGI_MODE_DESC* modes, uint32_t count);
// Sizes of at least 1024 x 720 in table order without repeats of the last
// one, their rates ascending without repeats; windowed mode appends the
// virtual-screen size unless it equals the last size.
void R_BuildDisplayLists(const DXGI_MODE_DESC* modes, uint32_t count, bool windowed, int32_t virtualWidth,
                         int32_t virtualHeight, RDisplayLists* out);
// round(height x 16 / width): 9 for 16:9, 10 for 16:10, 12 for 4:3.
int32_t R_AspectSixteenths(int32_t width, int32_t height);
// The `r_mode` index: nearest to a "%dx%d" current text (null when there
// is no variable yet), else the default of the display mode.
int32_t R_ChooseModeIndex(const RDisplaySize* sizes, int32_t count, const char* currentText, int32_t displayMode,
                          int32_t desktopWidth, int32_t desktopHeight);
// The `r_displayRefresh` index: nearest to a "%d" current text, else the
// highest rate.
int32_t R_ChooseRefreshIndex(const int32_t* rates, int32_t count, const char* currentText);
// "%ix%i [%d:%d]" / "%i Hz" names into the area, the pointer list ending
// in null; false when the area is too small.
bool R_FormatModeNames(const RDisplaySize* sizes, int32_t count, char* area, int32_t areaSize, const char** names);
bool R_FormatRefreshNames(const int32_t* rates, int32_t count, char* area, int32_t areaSize, const char** names);
// The refresh rate of the table's mode of exactly that size nearest to
// hertz; the first mode's without such a mode, 60/1 for an empty table.
DXGI_RATIONAL R_FindRefreshRateIn(const DXGI_MODE_DESC* modes, uint32_t count, int32_t width, int32_t height,
                                  int32_t hertz);
// The scene size for an image quality (0: the display), an aspect and a
// display, and the render size from it by the supersampling factor.
RDisplaySize R_SceneSize(int32_t imageQuality, float aspect, int32_t displayWidth, int32_t displayHeight);
RDisplaySize R_RenderSize(RDisplaySize scene, int32_t ssaaSamples);
// The render-target omission mask of the settings.
uint32_t R_ComputeOmitMask(const VideoSettings& settings);
// The whole window computation (a null window handle in the result).
void R_ComputeWindowParmsFrom(const VideoSettings& settings, const RDisplayInfo& info, WindowParms* out);
// The swap-chain description; false for a full-screen size without a mode
// of that size and rate in a table that has modes (without any, as in a
// remote session, full screen is described as a window).
bool R_BuildSwapChainDescFrom(const DXGI_MODE_DESC* modes, uint32_t count, const WindowParms& parms,
                              DXGI_SWAP_CHAIN_DESC* out);

// ---------------------------------------------------------------------------
// The chosen output's modes and the variables
// ---------------------------------------------------------------------------

// Registers the variables this module owns values of before any output is
// known (r_customMode and the settings a creation attempt snapshots).
void R_RegisterDisplayDvars();
// Reads the output's desktop size and mode table, builds the lists and
// registers `r_mode` and `r_displayRefresh`. Every failure (no mode list
// outside a remote session, 512 or more modes, no size, names too long) is
// the DirectX fatal error.
void R_EnumDisplayModes(IDXGIOutput* output, const RECT* adapterOutputs, int32_t adapterOutputCount);
// Builds `r_mode` and `r_displayRefresh` again from the lists (the
// "vid_pick" command).
void R_PickVideoMode();
void R_GetVideoSettings(VideoSettings* out);
void R_ComputeWindowParms(WindowParms* out, const VideoSettings* settings);
DXGI_RATIONAL R_FindRefreshRate(int32_t width, int32_t height, int32_t hertz);
// A full-screen size without a matching mode is the DirectX fatal error.
void R_BuildSwapChainDesc(DXGI_SWAP_CHAIN_DESC* out, const WindowParms* parms);
// The display facts the computations read now.
const RDisplayInfo* R_GetDisplayInfo();
const RDisplayLists* R_GetDisplayLists();
// Forgets the mode table (the device shuts down).
void R_ClearDisplayModes();
// Sets `r_adapter` and `r_monitor` from the monitor under (vid_xpos,
// vid_ypos): the output there of the adapter with the most video memory.
void R_SelectAdapterForWindowPosition();
