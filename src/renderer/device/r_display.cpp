// Display modes and render resolution. The mode table is the chosen
// output's, sorted once; the size and rate lists and the two name areas are
// rebuilt from it whenever the choices are made again, and the enum
// variables point into those areas, so the areas live as long as the
// process.
#include "renderer/device/r_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dvars/dvar.h"
#include "platform/shim/win32/window.h"
#include "renderer/device/r_init.h"

namespace {

// R_SceneSize indexes this as quality + 4 * row, with qualities starting at 1; the leading {0, 0}
// only fills index 0. The row order 4:3, 16:9, 16:10 must match the row numbers chosen there, and
// sizes grow within a row.
constexpr RDisplaySize RENDER_SIZES[R_RENDER_SIZE_COUNT] = {
    {0, 0},
    {640, 480}, {800, 600}, {1024, 768}, {1280, 960},   // 4:3
    {768, 432}, {960, 540}, {1216, 684}, {1472, 828},   // 16:9
    {736, 460}, {896, 560}, {1152, 720}, {1408, 880},   // 16:10
};

// The position of a name is the variable's value, and R_ComputeWindowParmsFrom switches on the
// number: 1 is 4:3, 2 is 16:10, 3 is 16:9. Reordering the names changes what a setting does. The
// null ends the list.
const char* const ASPECT_RATIO_NAMES[] = {"auto", "standard", "wide 16:10", "wide 16:9", nullptr};
const char* const TILE_RESOLUTION_NAMES[] = {"Auto", "Normal", "High", "Extra", nullptr};
const char* const CACHE_SUN_NAMES[] = {"Disabled", "Enabled", "Enabled Force Cache Flush", nullptr};
const char* const CACHE_SPOT_NAMES[] = {"Disabled",
                                        "Enabled",
                                        "Enabled Force Cache Flush",
                                        "Enabled Force Stencil Clear",
                                        "Enabled Force Invalidate Depth+Stencil",
                                        "Enabled No Stencil",
                                        nullptr};
const char* const POST_AA_NAMES[] = {"None", "FXAA", "SMAA 1x", "SMAA T2x", "Filmic SMAA 1x", "Filmic SMAA T2x",
                                     nullptr};
const char* const DEPTH_PREPASS_NAMES[] = {"None", "Near", nullptr};

// The position of "SMAA 1x" in POST_AA_NAMES; R_ComputeOmitMask compares against it, so the two
// must change together.
constexpr int32_t POST_AA_SMAA_1X = 2;
// Flags of the two choice variables: saved, latched, and 0x4000.
constexpr uint32_t MODE_DVAR_FLAGS = 0x4003;

// The mode name list has two slots more than the mode table, one for the virtual-desktop size
// added in windowed mode and one for the closing null. The refresh list needs just the null.
// info.modes points at the table in this same object.
struct DisplayState {
  DXGI_MODE_DESC modes[R_MAX_DISPLAY_MODES];
  RDisplayInfo info;
  RDisplayLists lists;
  char modeNames[R_MODE_NAMES_SIZE];
  const char* modeNameList[R_MAX_DISPLAY_MODES + 2];
  char refreshNames[R_REFRESH_NAMES_SIZE];
  const char* refreshNameList[R_MAX_DISPLAY_MODES + 1];
};
DisplayState g_display;

int32_t intDvar(const char* name) { return Dvar_GetIntByName(name); }

// A null text becomes an empty one, and a text that is too long is cut but still terminated. The
// destination must hold R_VIDEO_SETTING_TEXT characters.
void copyText(char* out, const char* text) { std::snprintf(out, R_VIDEO_SETTING_TEXT, "%s", text ? text : ""); }

// Gives null for a variable that is not registered yet; the choosing functions take that as no
// earlier choice and fall back to their defaults.
const char* currentText(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d ? Dvar_CurrentValueToString(d) : nullptr;
}

// The squared difference makes the test independent of sign: ratios count as equal when less than
// 0.05 apart, which still separates 1.6 from 1.778.
bool sameAspect(float a, float b) { return (a - b) * (a - b) < 0.0025f; }

// The right and bottom edges are outside, so outputs that touch never share a pixel: with an edge
// at 1920, x = 1920 belongs to the right-hand one.
bool insideRect(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Compares the fractions by cross multiplication in 64 bits, exactly and without dividing.
// 60000/1001 against 60/1 compares 60000 with 60060 and is the lower rate, while 60000/1000 equals
// 60/1.
int32_t compareRefresh(const DXGI_RATIONAL& a, const DXGI_RATIONAL& b) {
  const uint64_t l = uint64_t(a.Numerator) * b.Denominator, r = uint64_t(b.Numerator) * a.Denominator;
  return l < r ? -1 : (l > r ? 1 : 0);
}

// On failure the rectangle keeps what the caller put in it.
void readOutputRect(IDXGIOutput* output, RECT* rect) {
  DXGI_OUTPUT_DESC desc{};
  if (SUCCEEDED(output->GetDesc(&desc))) *rect = desc.DesktopCoordinates;
}

}  // namespace

// ===========================================================================
// Pure computations
// ===========================================================================

int32_t R_RoundRefreshRate(uint32_t numerator, uint32_t denominator) {
  // A zero denominator means no known rate and must not reach the division.
  if (!denominator) return 0;
  // Rounds half up in integers: 60000/1001 becomes 121001 / 2002 = 60. The 64-bit constants keep
  // the doubled numerator from overflowing.
  return int32_t((2ull * numerator + denominator) / (2ull * denominator));
}

// Orders by width, then height, then exact rate, which puts modes of one size next to each other
// as R_BuildDisplayLists needs. The sort is stable, so modes equal in all three keep the driver's
// order and the searches below find the driver's first one.
void R_SortDisplayModes(DXGI_MODE_DESC* modes, uint32_t count) {
  std::stable_sort(modes, modes + count, [](const DXGI_MODE_DESC& a, const DXGI_MODE_DESC& b) {
    if (a.Width != b.Width) return a.Width < b.Width;
    if (a.Height != b.Height) return a.Height < b.Height;
    return compareRefresh(a.RefreshRate, b.RefreshRate) < 0;
  });
}

// Expects sorted modes. Sizes come out once each; the rates of all sizes are merged into one
// ascending list, so a listed rate need not exist for the size finally chosen, and
// R_FindRefreshRateIn then settles on the nearest.
void R_BuildDisplayLists(const DXGI_MODE_DESC* modes, uint32_t count, bool windowed, int32_t virtualWidth,
                         int32_t virtualHeight, RDisplayLists* out) {
  out->sizeCount = 0;
  out->rateCount = 0;
  for (uint32_t i = 0; i < count && i < R_MAX_DISPLAY_MODES; ++i) {
    const int32_t w = int32_t(modes[i].Width), h = int32_t(modes[i].Height);
    // A mode below the minimum adds neither its size nor its rate.
    if (w < R_MIN_MODE_WIDTH || h < R_MIN_MODE_HEIGHT) continue;
    // Looking at the last size alone is enough to drop duplicates, because the input is sorted.
    if (!out->sizeCount || out->sizes[out->sizeCount - 1].width != w || out->sizes[out->sizeCount - 1].height != h)
      out->sizes[out->sizeCount++] = {w, h};
    const int32_t hz = R_RoundRefreshRate(modes[i].RefreshRate.Numerator, modes[i].RefreshRate.Denominator);
    // Finds the sorted place for the rate. With 50 and 60 listed, 59 stops at position 1, moves 60
    // up and gives 50, 59, 60; a rate already there is skipped.
    int32_t at = 0;
    while (at < out->rateCount && out->rates[at] < hz) ++at;
    if (at < out->rateCount && out->rates[at] == hz) continue;
    // The two ranges overlap, so this has to be memmove rather than memcpy.
    std::memmove(out->rates + at + 1, out->rates + at, sizeof(int32_t) * size_t(out->rateCount - at));
    out->rates[at] = hz;
    ++out->rateCount;
  }
  // A window may span the whole virtual desktop, so that size is offered too, unless it is already
  // the last entry. It goes at the end whatever its size, so the list need not stay sorted after
  // this point.
  if (windowed && (!out->sizeCount || out->sizes[out->sizeCount - 1].width != virtualWidth ||
                   out->sizes[out->sizeCount - 1].height != virtualHeight))
    out->sizes[out->sizeCount++] = {virtualWidth, virtualHeight};
}

// Expresses the shape as sixteenths of the width: 1920 x 1080 gives 9, 1680 x 1050 gives 10, 1024
// x 768 gives 12. Rounding lets near fits such as 1366 x 768 (8.996) count as 9.
int32_t R_AspectSixteenths(int32_t width, int32_t height) {
  if (width <= 0) return 0;
  return int32_t(std::floor(double(height) * 16.0 / double(width) + 0.5));
}

int32_t R_ChooseModeIndex(const RDisplaySize* sizes, int32_t count, const char* current, int32_t displayMode,
                          int32_t desktopWidth, int32_t desktopHeight) {
  int32_t w = 0, h = 0;
  // Reads the leading numbers of a name such as "1280x720 [16:9]" and ignores the rest, so a
  // choice survives even when the list around it has changed.
  if (current && count > 0 && std::sscanf(current, "%dx%d", &w, &h) == 2) {
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i) {
      const int32_t dw = std::abs(sizes[i].width - w), bw = std::abs(sizes[best].width - w);
      // Width decides first and height breaks ties. For a wanted 1300 x 800, the sizes 1280 x 720
      // and 1280 x 800 are both 20 off in width, and the second wins on height. On a full tie the
      // earlier entry stays.
      if (dw < bw || (dw == bw && std::abs(sizes[i].height - h) < std::abs(sizes[best].height - h))) best = i;
    }
    return best;
  }
  // Without a readable choice a window takes the last size that is smaller than the desktop in
  // both directions, so that it fits on the screen; the first entry serves when none is.
  if (displayMode == R_DISPLAYMODE_WINDOWED) {
    for (int32_t i = count - 1; i >= 0; --i)
      if (sizes[i].width < desktopWidth && sizes[i].height < desktopHeight) return i;
    return 0;
  }
  // The other modes prefer the desktop's own size, and the first entry when it is not listed.
  for (int32_t i = 0; i < count; ++i)
    if (sizes[i].width == desktopWidth && sizes[i].height == desktopHeight) return i;
  return 0;
}

int32_t R_ChooseRefreshIndex(const int32_t* rates, int32_t count, const char* current) {
  int32_t hz = 0;
  // The number is read from a name such as "60 Hz". The nearest rate wins and the earlier one on a
  // tie: 55 between 50 and 60 gives 50.
  if (current && count > 0 && std::sscanf(current, "%d", &hz) == 1) {
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i)
      if (std::abs(rates[i] - hz) < std::abs(rates[best] - hz)) best = i;
    return best;
  }
  // With no earlier choice the highest rate is taken, as the list is ascending. An empty list
  // gives 0.
  return count > 0 ? count - 1 : 0;
}

namespace {
// Packs the strings one after another into the area, each with its terminator, and points names[i]
// at its start. The names array needs count + 1 slots. After a false return the list has no
// closing null and must not be used.
template <typename Format>
bool formatNames(int32_t count, char* area, int32_t areaSize, const char** names, Format format) {
  int32_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t left = areaSize - used;
    const int32_t written = format(i, area + used, left);
    // snprintf returns the length it wanted, without the terminator, so a result equal to the
    // space left already means a cut text.
    if (written < 0 || written >= left) return false;
    names[i] = area + used;
    used += written + 1;
  }
  names[count] = nullptr;
  return true;
}
}  // namespace

// Writes names such as "1920x1080 [16:9]". R_ChooseModeIndex and R_ComputeWindowParmsFrom parse
// them again, so the size must stay in front in this form.
bool R_FormatModeNames(const RDisplaySize* sizes, int32_t count, char* area, int32_t areaSize, const char** names) {
  return formatNames(count, area, areaSize, names, [sizes](int32_t i, char* out, int32_t left) {
    return std::snprintf(out, size_t(left), "%ix%i [%d:%d]", sizes[i].width, sizes[i].height, 16,
                         R_AspectSixteenths(sizes[i].width, sizes[i].height));
  });
}

// The text is read back with "%i Hz" when the window parameters are computed, so both formats must
// agree.
bool R_FormatRefreshNames(const int32_t* rates, int32_t count, char* area, int32_t areaSize, const char** names) {
  return formatNames(count, area, areaSize, names, [rates](int32_t i, char* out, int32_t left) {
    return std::snprintf(out, size_t(left), "%i Hz", rates[i]);
  });
}

DXGI_RATIONAL R_FindRefreshRateIn(const DXGI_MODE_DESC* modes, uint32_t count, int32_t width, int32_t height,
                                  int32_t hertz) {
  // A remote session has no table: its windows run at the windowed rate.
  if (!count) return {R_WINDOWED_HZ, 1};
  // Returns the table's own fraction and not the rounded number: 60 may answer 60000/1001.
  // R_BuildSwapChainDescFrom later looks for exactly this fraction.
  const DXGI_MODE_DESC* best = nullptr;
  double bestDistance = 0.0;
  for (uint32_t i = 0; i < count; ++i) {
    const DXGI_MODE_DESC& m = modes[i];
    // Skips modes without a valid denominator, which the next line divides by.
    if (int32_t(m.Width) != width || int32_t(m.Height) != height || !m.RefreshRate.Denominator) continue;
    const double distance = std::fabs(double(m.RefreshRate.Numerator) / m.RefreshRate.Denominator - hertz);
    if (!best || distance < bestDistance) best = &m, bestDistance = distance;
  }
  // A size that is not in the table gets the first mode's rate.
  return best ? best->RefreshRate : modes[0].RefreshRate;
}

RDisplaySize R_SceneSize(int32_t imageQuality, float aspect, int32_t displayWidth, int32_t displayHeight) {
  // Quality 0 means the full display size, so the table's placeholder entry is never returned.
  if (imageQuality <= 0) return {displayWidth, displayHeight};
  // Quality 5 would read the next row's first size (or past the table for
  // 16:10): it is the row's best size, as 4.
  const int32_t q = std::min(imageQuality, R_RENDER_SIZES_PER_ROW);
  // A ratio near neither 4:3 nor 16:9 uses the 16:10 row.
  const int32_t row = sameAspect(aspect, R_ASPECT_4_3) ? 0 : (sameAspect(aspect, R_ASPECT_16_9) ? 1 : 2);
  // For example quality 2 at 16:9 reads index 2 + 4 * 1 = 6, which is 960 x 540.
  const RDisplaySize entry = RENDER_SIZES[q + R_RENDER_SIZES_PER_ROW * row];
  // The scene is never made larger than the display in either direction; such an entry is replaced
  // by the display size as a whole, which keeps the shape.
  if (entry.width > displayWidth || entry.height > displayHeight) return {displayWidth, displayHeight};
  return entry;
}

// The area grows by the sample count, with the width doubled first: 2 samples turn 960 x 540 into
// 1920 x 540, and 4 into 1920 x 1080. Any other count leaves the scene size alone.
RDisplaySize R_RenderSize(RDisplaySize scene, int32_t ssaaSamples) {
  switch (ssaaSamples) {
    case 2: return {scene.width * 2, scene.height};
    case 4: return {scene.width * 2, scene.height * 2};
    case 8: return {scene.width * 4, scene.height * 2};
    case 16: return {scene.width * 4, scene.height * 4};
    default: return scene;
  }
}

// A set bit leaves a render target out and a cleared bit keeps it. The order counts, as later
// lines set or clear bits on top of the starting mask.
uint32_t R_ComputeOmitMask(const VideoSettings& s) {
  if (!s.omitUnusedRenderTargets) return 0;
  uint32_t mask = R_OMIT_START;
  if (s.aaSamples != 1) mask |= R_OMIT_MSAA;
  // SMAA 1x keeps the target of bit 0x2; the modes after it in the name list keep that of 0x4 as
  // well.
  if (s.postAA == POST_AA_SMAA_1X) mask &= ~0x2u;
  else if (s.postAA > POST_AA_SMAA_1X) mask &= ~0x6u;
  const bool noPrepass = s.depthPrepass == 0;
  // 0x58 contains the 0x50 of the next line, so switching off SSAO alone already omits those two
  // targets.
  if (s.ssaoLimit == 0) mask |= 0x58;
  if (s.mdaoLimit == 0 || noPrepass) mask |= 0x50;
  // Bit 0x4 is kept for either of two users, this limit or the higher post-AA modes, so a limit of
  // 0 must not set it again.
  if (s.mbLimit != 0) mask &= ~0x4u;
  if (s.dofLimit == 0) mask |= 0x20;
  if (s.sssLimit == 0 || noPrepass) mask |= 0x80;
  if (!s.floatZCopy) mask |= 0x100;
  return mask;
}

// Depends on nothing but its two inputs. The steps build on each other: the size is needed for the
// position and the automatic aspect, the aspect for the scene size, and the render size for the
// shadow tiles.
void R_ComputeWindowParmsFrom(const VideoSettings& s, const RDisplayInfo& info, WindowParms* out) {
  *out = WindowParms{};
  out->displayMode = s.displayMode;
  const bool windowed = s.displayMode == R_DISPLAYMODE_WINDOWED;
  // 1. Display size.
  int32_t w = info.desktopWidth, h = info.desktopHeight;
  // A borderless window always covers the desktop, so the mode and custom texts are ignored for
  // it.
  if (s.displayMode != R_DISPLAYMODE_WINDOWED_NO_BORDER) {
    int32_t mw = 0, mh = 0;
    // An unreadable mode text leaves the desktop size in place.
    if (std::sscanf(s.mode, "%ix%i", &mw, &mh) == 2 && mw > 0 && mh > 0) w = mw, h = mh;
    int32_t cw = 0, ch = 0;
    // A custom size below one pixel would make a zero display that the
    // pixel aspect divides by: such a text is no custom size.
    if (windowed && std::sscanf(s.customMode, "%ix%i", &cw, &ch) == 2 && cw >= 1 && ch >= 1) {
      // A custom size is cut to the virtual desktop, each direction on its own.
      w = std::min(cw, info.virtualWidth);
      h = std::min(ch, info.virtualHeight);
    }
  }
  out->displayWidth = w;
  out->displayHeight = h;
  // 2. Position.
  bool placed = false;
  // The saved position counts only when the window's corner lies on one of the adapter's outputs;
  // otherwise the window could open where nobody sees it, for instance after a monitor was
  // removed.
  if (windowed) {
    for (int32_t i = 0; i < info.adapterOutputCount && !placed; ++i)
      placed = insideRect(info.adapterOutputs[i], s.vidX, s.vidY);
    if (placed) out->x = s.vidX, out->y = s.vidY;
  }
  if (!placed) {
    const RECT& r = info.outputRect;
    // Centres on the chosen output: one from 0 to 1920 places a 1280-wide window at 960 - 640 =
    // 320. A window as large as the output lands on its corner.
    out->x = (r.left + r.right) / 2 - w / 2;
    out->y = (r.top + r.bottom) / 2 - h / 2;
  }
  // 3. Aspect ratio, 4. letterbox.
  float aspect = R_ASPECT_16_9;
  switch (s.aspectRatio) {
    case 1: aspect = R_ASPECT_4_3; break;
    case 2: aspect = R_ASPECT_16_10; break;
    case 3: aspect = R_ASPECT_16_9; break;
    default: {
      // A window is judged by its own shape, the other modes by the desktop's, even if a mode of
      // another shape is selected. 10 sixteenths mean 16:10, fewer mean 16:9 and more mean 4:3, so
      // 1280 x 1024 with 13 counts as 4:3.
      const int32_t n = windowed ? R_AspectSixteenths(w, h) : R_AspectSixteenths(info.desktopWidth, info.desktopHeight);
      aspect = n == 10 ? R_ASPECT_16_10 : (n < 10 ? R_ASPECT_16_9 : R_ASPECT_4_3);
    }
  }
  // The exact float comparison works because aspect was assigned from these same constants. On a
  // 4:3 display either letterbox variable is enough; on other shapes only the forced one counts.
  out->letterbox = aspect == R_ASPECT_4_3 ? s.letterboxWanted : s.forceLetterbox;
  // Must come before the scene size and the shadow tiles, which then treat the picture as 16:9.
  if (out->letterbox) aspect = R_ASPECT_16_9;
  out->aspectRatio = aspect;
  // 5. Samples.
  out->msaaSamples = 1;
  out->ssaaSamples = s.ssaaSamples;
  // 6, 7. Scene and render sizes.
  const RDisplaySize scene = R_SceneSize(s.imageQuality, aspect, w, h);
  const RDisplaySize render = R_RenderSize(scene, s.ssaaSamples);
  out->sceneWidth = scene.width;
  out->sceneHeight = scene.height;
  out->renderWidth = render.width;
  out->renderHeight = render.height;
  // 8. Shadow tiles.
  const uint16_t* tiles = R_SHADOW_TILE_NORMAL;
  // Without an explicit choice the tiles follow the render width after supersampling: a 1280-wide
  // 16:9 scene at 4 samples renders 2560 wide and gets the largest tiles.
  if (s.tileResolution == 1) tiles = R_SHADOW_TILE_NORMAL;
  else if (s.tileResolution == 2) tiles = R_SHADOW_TILE_HIGH;
  else if (s.tileResolution >= 3) tiles = R_SHADOW_TILE_EXTRA;
  else if (aspect == R_ASPECT_4_3)
    tiles = render.width >= 1600 ? R_SHADOW_TILE_EXTRA : (render.width >= 1152 ? R_SHADOW_TILE_HIGH : R_SHADOW_TILE_NORMAL);
  else
    tiles = render.width >= 1920 ? R_SHADOW_TILE_EXTRA : (render.width >= 1280 ? R_SHADOW_TILE_HIGH : R_SHADOW_TILE_NORMAL);
  out->sunShadowTileSize = tiles[0];
  out->largeShadowTileSize = tiles[1];
  out->sunShadowCacheMode = s.cacheSunShadow;
  out->spotShadowCacheMode = s.cacheSpotShadows;
  // 9. Refresh rate.
  if (windowed) {
    out->refreshNumerator = R_WINDOWED_HZ;
    out->refreshDenominator = 1;
  } else {
    // Stays 0 if the text cannot be read; the nearest rate to 0 is then the lowest one of this
    // size.
    int32_t hz = 0;
    std::sscanf(s.displayRefresh, "%i Hz", &hz);
    const DXGI_RATIONAL rate = R_FindRefreshRateIn(info.modes, info.modeCount, w, h, hz);
    out->refreshNumerator = rate.Numerator;
    out->refreshDenominator = rate.Denominator;
  }
  // 10. Omission mask.
  out->omitMask = R_ComputeOmitMask(s);
}

bool R_BuildSwapChainDescFrom(const DXGI_MODE_DESC* modes, uint32_t count, const WindowParms& p,
                              DXGI_SWAP_CHAIN_DESC* out) {
  *out = DXGI_SWAP_CHAIN_DESC{};
  // A remote session has no mode table: its full screen is the desktop's
  // window at the remote size and rate.
  if (p.displayMode != R_DISPLAYMODE_FULLSCREEN || count == 0) {
    out->BufferDesc = {uint32_t(p.displayWidth), uint32_t(p.displayHeight),
                       {p.refreshNumerator, p.refreshDenominator}, DXGI_FORMAT_R8G8B8A8_UNORM,
                       DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED};
  } else {
    // Full screen needs a mode that exists, so size and rate must match a table entry exactly.
    // Rates compare as ratios, so an equal value written as another fraction also matches.
    const DXGI_RATIONAL want{p.refreshNumerator, p.refreshDenominator};
    const DXGI_MODE_DESC* found = nullptr;
    for (uint32_t i = 0; i < count && !found; ++i)
      if (int32_t(modes[i].Width) == p.displayWidth && int32_t(modes[i].Height) == p.displayHeight &&
          compareRefresh(modes[i].RefreshRate, want) == 0)
        found = &modes[i];
    if (!found) return false;
    // Copies the whole entry, so format, scanline order and scaling also come from the enumerated
    // mode.
    out->BufferDesc = *found;
  }
  out->SampleDesc = {1, 0};
  out->BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  out->BufferCount = 2;
  out->OutputWindow = p.window;
  // The chain is described as windowed even for the full-screen mode; the mode-switch flag below
  // lets the display mode change once the chain goes full screen.
  out->Windowed = 1;
  out->SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  out->Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
  return true;
}

// ===========================================================================
// The chosen output and the variables
// ===========================================================================

void R_RegisterDisplayDvars() {
  // The mode and refresh variables are not registered here: their names exist only after an output
  // was enumerated, and setChoice registers them then.
  Dvar_RegisterString("r_customMode", "", DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterEnum("r_aspectRatio", ASPECT_RATIO_NAMES, 0, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterInt("r_imageQuality", 0, 0, R_IMAGE_QUALITY_MAX, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterBool("r_letterbox4x3", false, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterBool("r_forceLetterbox4x3", false, DVAR_LATCHED);
  Dvar_RegisterInt("r_aaSamples", 1, 1, 16, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterInt("r_ssaaSamples", 1, 1, 16, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterEnum("sm_tileResolution", TILE_RESOLUTION_NAMES, 0, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterEnum("sm_cacheSunShadow", CACHE_SUN_NAMES, 0, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterEnum("sm_cacheSpotShadows", CACHE_SPOT_NAMES, 0, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterEnum("r_postAA", POST_AA_NAMES, 1, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterBool("r_omitUnusedRenderTargets", true, DVAR_LATCHED);
  Dvar_RegisterInt("r_ssaoLimit", 2, 0, 3, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterInt("r_mdaoLimit", 2, 0, 2, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterInt("r_mbLimit", 2, 0, 3, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterInt("r_dof_limit", 2, 0, 3, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterInt("r_sssLimit", 1, 0, 1, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterEnum("r_depthPrepass", DEPTH_PREPASS_NAMES, 0, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterBool("r_floatZCopy", false, DVAR_LATCHED);
  Dvar_RegisterInt("r_adapter", 0, 0, 8, DVAR_SAVED | DVAR_LATCHED);
  Dvar_RegisterInt("r_monitor", 0, 0, 8, DVAR_SAVED | DVAR_LATCHED);
}

namespace {

// Registers or updates an enum choice over names pointing into one of the
// areas. The names go in first: an index set against the old names would
// be clamped to their count.
void setChoice(const char* name, const char* const* names, int32_t index) {
  // An existing variable that is not an enum goes on to the registration below, as a missing one
  // does.
  if (dvar* d = Dvar_FindVar(name); d && d->type == DVAR_TYPE_ENUM) {
    Dvar_UpdateEnumDomain(d, names);
    Dvar_SetInt(d, index);
    return;
  }
  dvar* d = Dvar_RegisterEnum(name, names, index, MODE_DVAR_FLAGS);
  // A text the configuration set before the choice existed was read by the
  // choice already; the variable takes the index chosen from it.
  Dvar_SetInt(d, index);
}

void buildModeChoice() {
  DisplayState& g = g_display;
  const RDisplayLists& l = g.lists;
  if (l.sizeCount <= 0) R_FatalDirectXError();
  // The current text must be read before the names are formatted: it may point into the very area
  // that R_FormatModeNames overwrites.
  const int32_t index = R_ChooseModeIndex(l.sizes, l.sizeCount, currentText("r_mode"), intDvar("r_displayMode"),
                                          g.info.desktopWidth, g.info.desktopHeight);
  if (!R_FormatModeNames(l.sizes, l.sizeCount, g.modeNames, R_MODE_NAMES_SIZE, g.modeNameList)) R_FatalDirectXError();
  setChoice("r_mode", g.modeNameList, index);
}

void buildRefreshChoice() {
  DisplayState& g = g_display;
  const RDisplayLists& l = g.lists;
  // As with the modes, the old text is used before its area is written again.
  const int32_t index = R_ChooseRefreshIndex(l.rates, l.rateCount, currentText("r_displayRefresh"));
  if (!R_FormatRefreshNames(l.rates, l.rateCount, g.refreshNames, R_REFRESH_NAMES_SIZE, g.refreshNameList))
    R_FatalDirectXError();
  setChoice("r_displayRefresh", g.refreshNameList, index);
}

}  // namespace

void R_EnumDisplayModes(IDXGIOutput* output, const RECT* adapterOutputs, int32_t adapterOutputCount) {
  DisplayState& g = g_display;
  RDisplayInfo& info = g.info;
  info = RDisplayInfo{};
  readOutputRect(output, &info.outputRect);
  info.desktopWidth = info.outputRect.right - info.outputRect.left;
  info.desktopHeight = info.outputRect.bottom - info.outputRect.top;
  // Bounds the copy below to the fixed array, and a negative count becomes none.
  info.adapterOutputCount = std::clamp(adapterOutputCount, 0, R_MAX_ADAPTER_OUTPUTS);
  for (int32_t i = 0; i < info.adapterOutputCount; ++i) info.adapterOutputs[i] = adapterOutputs[i];
  info.virtualWidth = ShimWnd_GetSystemMetrics(SHIM_SM_CXVIRTUALSCREEN);
  info.virtualHeight = ShimWnd_GetSystemMetrics(SHIM_SM_CYVIRTUALSCREEN);
  // The reset above cleared this pointer, so it is set again.
  info.modes = g.modes;
  const bool windowed = intDvar("r_displayMode") == R_DISPLAYMODE_WINDOWED;

  uint32_t count = 0;
  // With no array given, this call asks just for the number of modes.
  const HRESULT hr = output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr);
  if (hr == DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) {
    // This answer is expected in a remote session, which gets a fixed size and rate instead of a
    // table; on a local desktop it is a fatal error.
    if (!ShimWnd_GetSystemMetrics(SHIM_SM_REMOTESESSION)) R_FatalDirectXError();
    info.modeCount = 0;
    RDisplayLists& l = g.lists;
    l.sizes[0] = {R_REMOTE_SESSION_WIDTH, R_REMOTE_SESSION_HEIGHT};
    l.sizeCount = 1;
    l.rates[0] = R_REMOTE_SESSION_HZ;
    l.rateCount = 1;
    if (windowed && (info.virtualWidth != R_REMOTE_SESSION_WIDTH || info.virtualHeight != R_REMOTE_SESSION_HEIGHT))
      l.sizes[l.sizeCount++] = {info.virtualWidth, info.virtualHeight};
  } else {
    // The count is checked before the second call, which would otherwise be told of more room than
    // the table has.
    if (FAILED(hr) || count > R_MAX_DISPLAY_MODES) R_FatalDirectXError();
    if (FAILED(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, g.modes)) ||
        count > R_MAX_DISPLAY_MODES)
      R_FatalDirectXError();
    // Has to come before the lists are built, as they find duplicates by neighbourhood.
    R_SortDisplayModes(g.modes, count);
    info.modeCount = count;
    R_BuildDisplayLists(g.modes, count, windowed, info.virtualWidth, info.virtualHeight, &g.lists);
  }
  // Comes last, because the choices read the lists and the desktop size filled in above.
  buildModeChoice();
  buildRefreshChoice();
}

void R_PickVideoMode() {
  // Before any enumeration there is nothing to choose from, and building the mode choice from an
  // empty list is a fatal error.
  if (!g_display.lists.sizeCount) return;
  buildModeChoice();
  buildRefreshChoice();
}

void R_GetVideoSettings(VideoSettings* out) {
  VideoSettings s{};
  s.displayMode = intDvar("r_displayMode");
  s.aspectRatio = intDvar("r_aspectRatio");
  s.imageQuality = intDvar("r_imageQuality");
  s.tileResolution = intDvar("sm_tileResolution");
  s.cacheSunShadow = intDvar("sm_cacheSunShadow");
  s.cacheSpotShadows = intDvar("sm_cacheSpotShadows");
  s.postAA = intDvar("r_postAA");
  s.aaSamples = intDvar("r_aaSamples");
  s.ssaaSamples = intDvar("r_ssaaSamples");
  s.vidX = intDvar("vid_xpos");
  s.vidY = intDvar("vid_ypos");
  copyText(s.mode, currentText("r_mode"));
  copyText(s.displayRefresh, currentText("r_displayRefresh"));
  s.ssaoLimit = intDvar("r_ssaoLimit");
  s.mdaoLimit = intDvar("r_mdaoLimit");
  s.omitUnusedRenderTargets = Dvar_GetBoolByName("r_omitUnusedRenderTargets");
  // The forced variable implies the wanted one; it is also kept separately below because it alone
  // acts on displays that are not 4:3.
  s.letterboxWanted = Dvar_GetBoolByName("r_letterbox4x3") || Dvar_GetBoolByName("r_forceLetterbox4x3");
  s.forceLetterbox = Dvar_GetBoolByName("r_forceLetterbox4x3");
  copyText(s.customMode, Dvar_GetStringByName("r_customMode"));
  s.mbLimit = intDvar("r_mbLimit");
  s.dofLimit = intDvar("r_dof_limit");
  s.sssLimit = intDvar("r_sssLimit");
  s.depthPrepass = intDvar("r_depthPrepass");
  s.floatZCopy = Dvar_GetBoolByName("r_floatZCopy");
  *out = s;
}

void R_ComputeWindowParms(WindowParms* out, const VideoSettings* settings) {
  R_ComputeWindowParmsFrom(*settings, g_display.info, out);
}

DXGI_RATIONAL R_FindRefreshRate(int32_t width, int32_t height, int32_t hertz) {
  return R_FindRefreshRateIn(g_display.modes, g_display.info.modeCount, width, height, hertz);
}

void R_BuildSwapChainDesc(DXGI_SWAP_CHAIN_DESC* out, const WindowParms* parms) {
  if (!R_BuildSwapChainDescFrom(g_display.modes, g_display.info.modeCount, *parms, out)) R_FatalDirectXError();
}

const RDisplayInfo* R_GetDisplayInfo() { return &g_display.info; }
const RDisplayLists* R_GetDisplayLists() { return &g_display.lists; }

void R_ClearDisplayModes() {
  // Only the table's description and the counts are cleared. The name areas stay as they are,
  // since the enum variables still point into them.
  g_display.info = RDisplayInfo{};
  g_display.info.modes = g_display.modes;
  g_display.lists.sizeCount = 0;
  g_display.lists.rateCount = 0;
}

// ===========================================================================
// The adapter under the window
// ===========================================================================

namespace {

// Is 0 inside the rectangle. The last pixel is right - 1, so with a right edge of 1920 the point
// 1930 is 11 away. The squares are taken in 64 bits because they can exceed 32.
int64_t distanceSquared(const RECT& r, int32_t x, int32_t y) {
  const int64_t dx = x < r.left ? r.left - x : (x >= r.right ? x - (r.right - 1) : 0);
  const int64_t dy = y < r.top ? r.top - y : (y >= r.bottom ? y - (r.bottom - 1) : 0);
  return dx * dx + dy * dy;
}

// The monitor containing the point, else the nearest one (as the window
// manager answers MonitorFromPoint with the nearest-monitor default).
HMONITOR monitorFromPoint(IDXGIFactory* factory, int32_t x, int32_t y) {
  HMONITOR best = 0;
  int64_t bestDistance = INT64_MAX;
  IDXGIAdapter* adapter = nullptr;
  for (uint32_t a = 0; SUCCEEDED(factory->EnumAdapters(a, &adapter)); ++a) {
    IDXGIOutput* output = nullptr;
    for (uint32_t o = 0; SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o) {
      DXGI_OUTPUT_DESC desc{};
      if (SUCCEEDED(output->GetDesc(&desc))) {
        const int64_t d = distanceSquared(desc.DesktopCoordinates, x, y);
        // A containing monitor has distance 0 and cannot be beaten. The first one found wins a
        // tie, and the answer stays 0 when there are no outputs.
        if (d < bestDistance) bestDistance = d, best = desc.Monitor;
      }
      output->Release();
    }
    adapter->Release();
  }
  return best;
}

}  // namespace

void R_SelectAdapterForWindowPosition() {
  IDXGIFactory* factory = nullptr;
  // Without a factory both variables keep their values.
  if (FAILED(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)))) return;
  const HMONITOR monitor = monitorFromPoint(factory, intDvar("vid_xpos"), intDvar("vid_ypos"));
  // The stored numbers count from 1, so 0 says that no adapter matched.
  int32_t bestAdapter = 0, bestOutput = 0;
  uint64_t bestMemory = 0;
  IDXGIAdapter* adapter = nullptr;
  for (uint32_t a = 0; SUCCEEDED(factory->EnumAdapters(a, &adapter)); ++a) {
    const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_0;
    D3D_FEATURE_LEVEL level{};
    // Only tests for feature level 11.0: no device is asked for, so none has to be released. An
    // explicit adapter requires the unknown driver type.
    const bool usable = SUCCEEDED(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &wanted, 1,
                                                    D3D11_SDK_VERSION, nullptr, &level, nullptr)) &&
                        level >= D3D_FEATURE_LEVEL_11_0;
    DXGI_ADAPTER_DESC desc{};
    if (usable && SUCCEEDED(adapter->GetDesc(&desc))) {
      IDXGIOutput* output = nullptr;
      for (uint32_t o = 0; SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o) {
        DXGI_OUTPUT_DESC od{};
        // Should several usable adapters list the same monitor, the one with the most dedicated
        // memory wins, and the earlier one when they are equal.
        if (SUCCEEDED(output->GetDesc(&od)) && od.Monitor == monitor && desc.DedicatedVideoMemory > bestMemory) {
          bestMemory = desc.DedicatedVideoMemory;
          bestAdapter = int32_t(a) + 1;
          bestOutput = int32_t(o) + 1;
        }
        output->Release();
      }
    }
    adapter->Release();
  }
  factory->Release();
  Dvar_SetIntByName("r_adapter", bestAdapter);
  Dvar_SetIntByName("r_monitor", bestOutput);
}
