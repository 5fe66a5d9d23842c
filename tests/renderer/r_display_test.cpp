// Display modes and render resolution: the size and rate lists, the
// choices of `r_mode` and `r_displayRefresh`, the window computation, the
// refresh lookup and the swap-chain description, from small mode tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/device/r_display.h"

namespace {

// Checks the arithmetic of display selection on hand-written tables, without a device, a window or
// dvars. Mode tables are sorted and turned into size and rate lists, text settings are matched
// against such lists, and a VideoSettings together with an RDisplayInfo becomes the WindowParms
// that a swap-chain description is built from. Most window cases start from defaults(), change the
// few fields under test and pass them through Display::parms(). The cases share no mutable state,
// so their order does not matter.
DXGI_MODE_DESC mode(uint32_t w, uint32_t h, uint32_t num, uint32_t den = 1) {
  return {w, h, {num, den}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
          DXGI_MODE_SCALING_UNSPECIFIED};
}

// Takes the table by value because sorting reorders it in place. The virtual size `vw` x `vh` is
// offered as an extra entry only when `windowed` is set.
RDisplayLists lists(std::vector<DXGI_MODE_DESC> modes, bool windowed = false, int32_t vw = 1920, int32_t vh = 1080) {
  R_SortDisplayModes(modes.data(), uint32_t(modes.size()));
  RDisplayLists l{};
  R_BuildDisplayLists(modes.data(), uint32_t(modes.size()), windowed, vw, vh, &l);
  return l;
}

// Every variable at its registered default, the display 1920 x 1080.
VideoSettings defaults() {
  // Fields not assigned below stay zero, which the cases use as image quality 0 (scene at display
  // size), an aspect taken from the display, and a shadow tile size chosen by render width.
  VideoSettings s{};
  s.displayMode = R_DISPLAYMODE_FULLSCREEN;
  s.postAA = 1;
  s.aaSamples = 1;
  s.ssaaSamples = 1;
  std::strcpy(s.mode, "1920x1080 [16:9]");
  std::strcpy(s.displayRefresh, "60 Hz");
  s.ssaoLimit = 2;
  s.mdaoLimit = 2;
  s.omitUnusedRenderTargets = 1;
  s.mbLimit = 2;
  s.dofLimit = 2;
  s.sssLimit = 1;
  return s;
}

// `info.modes` points into this object's own vector, so a copy would still refer to the original's
// table.
struct Display {
  std::vector<DXGI_MODE_DESC> modes;
  RDisplayInfo info{};
  explicit Display(int32_t w = 1920, int32_t h = 1080, std::vector<DXGI_MODE_DESC> m = {}) : modes(std::move(m)) {
    // Without a table of its own a case gets 1280x720 plus the display's size at 60 and 144 Hz, so
    // both sizes can be named in `s.mode`.
    if (modes.empty()) modes = {mode(1280, 720, 60), mode(uint32_t(w), uint32_t(h), 60), mode(uint32_t(w), uint32_t(h), 144)};
    R_SortDisplayModes(modes.data(), uint32_t(modes.size()));
    // The pointer and count are taken after the vector has its final contents; adding modes later
    // could move the storage.
    info.modes = modes.data();
    info.modeCount = uint32_t(modes.size());
    info.desktopWidth = w;
    info.desktopHeight = h;
    info.outputRect = {0, 0, w, h};
    // One output at the origin fills the whole virtual screen. Cases that need a second monitor or
    // a larger desktop overwrite these fields afterwards.
    info.adapterOutputs[0] = info.outputRect;
    info.adapterOutputCount = 1;
    info.virtualWidth = w;
    info.virtualHeight = h;
  }
  // Leaves the display unchanged, so a test can alter its settings and call this repeatedly on one
  // object.
  WindowParms parms(const VideoSettings& s) const {
    WindowParms p;
    R_ComputeWindowParmsFrom(s, info, &p);
    return p;
  }
};

TEST(DisplayLists, OnlySizesFromTheFloorUpAreOfferedAndRatesAreRoundedOnce) {
  const RDisplayLists small = lists({mode(800, 600, 60), mode(1024, 768, 60)});
  ASSERT_EQ(small.sizeCount, 1);
  EXPECT_EQ(small.sizes[0].width, 1024);
  EXPECT_EQ(small.sizes[0].height, 768);

  // 1920x1080 occurs twice but is listed once. 60000/1001 is 59.94, which rounds to 60 and merges
  // with the 60 Hz of 1280x720. The 640x480 mode is dropped together with its rate, so 75 does not
  // appear.
  const RDisplayLists l =
      lists({mode(1920, 1080, 144), mode(1920, 1080, 60000, 1001), mode(1280, 720, 60), mode(640, 480, 75)});
  ASSERT_EQ(l.sizeCount, 2);
  EXPECT_EQ(l.sizes[0].width, 1280);
  EXPECT_EQ(l.sizes[1].width, 1920);
  ASSERT_EQ(l.rateCount, 2) << "59.94 Hz is 60; the 75 Hz mode is below the floor";
  EXPECT_EQ(l.rates[0], 60);
  EXPECT_EQ(l.rates[1], 144);
  EXPECT_EQ(R_RoundRefreshRate(60000, 1001), 60);
  // 119880/1001 is about 119.76.
  EXPECT_EQ(R_RoundRefreshRate(119880, 1001), 120);
}

TEST(DisplayLists, WindowedModeAppendsTheVirtualScreenOnce) {
  // The virtual screen, 3840x1080 here, goes after the table's sizes. In the second call it equals
  // a listed size and adds nothing.
  const RDisplayLists two = lists({mode(1280, 720, 60), mode(1920, 1080, 60)}, true, 3840, 1080);
  ASSERT_EQ(two.sizeCount, 3);
  EXPECT_EQ(two.sizes[2].width, 3840);
  const RDisplayLists same = lists({mode(1280, 720, 60), mode(1920, 1080, 60)}, true, 1920, 1080);
  EXPECT_EQ(same.sizeCount, 2);
}

TEST(DisplayChoices, ModeNearestToTheTextWidthFirstThenHeight) {
  struct Case {
    std::vector<RDisplaySize> sizes;
    const char* text;
    int32_t displayMode;
    int32_t expected;
  };
  // For "1366x768", widths 1360 and 1400 are 6 and 34 away, so index 0 wins. For "1280x1000" both
  // widths match and the heights decide: 24 away beats 280. Equal entries keep the first. Without
  // usable text, index 0 is the answer when the desktop size is not listed or, for a window, when
  // no size fits strictly inside it.
  const Case cases[] = {
      {{{1360, 768}, {1366, 768}}, "1366x768", 0, 1},
      {{{1360, 768}, {1400, 1050}}, "1366x768", 0, 0},
      {{{1280, 720}, {1280, 1024}}, "1280x1000", 0, 1},
      {{{1280, 720}, {1280, 720}}, "1280x720", 0, 0},
      // No parsable text: the desktop size in full screen...
      {{{1024, 768}, {1280, 720}, {1920, 1080}}, nullptr, R_DISPLAYMODE_FULLSCREEN, 2},
      {{{1024, 768}, {1280, 720}, {1920, 1080}}, "big", R_DISPLAYMODE_WINDOWED_NO_BORDER, 2},
      {{{1024, 768}, {1280, 720}}, nullptr, R_DISPLAYMODE_FULLSCREEN, 0},
      // ... and in a window the largest size strictly inside the desktop.
      {{{1024, 768}, {1280, 720}, {1920, 1080}}, nullptr, R_DISPLAYMODE_WINDOWED, 1},
      {{{1920, 1080}}, nullptr, R_DISPLAYMODE_WINDOWED, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(R_ChooseModeIndex(c.sizes.data(), int32_t(c.sizes.size()), c.text, c.displayMode, 1920, 1080),
              c.expected)
        << (c.text ? c.text : "(none)");
}

TEST(DisplayChoices, RefreshNearestToTheTextElseTheHighest) {
  const int32_t rates[] = {60, 120};
  // 144 is 84 away from 60 and 24 away from 120. Text without a number, like a null pointer, falls
  // back to the highest rate.
  EXPECT_EQ(R_ChooseRefreshIndex(rates, 2, "144 Hz"), 1);
  EXPECT_EQ(R_ChooseRefreshIndex(rates, 2, "60 Hz"), 0);
  EXPECT_EQ(R_ChooseRefreshIndex(rates, 2, "90"), 0) << "an equal distance keeps the earlier rate";
  EXPECT_EQ(R_ChooseRefreshIndex(rates, 2, "fast"), 1);
  EXPECT_EQ(R_ChooseRefreshIndex(rates, 2, nullptr), 1);
}

TEST(DisplayChoices, NamesAndTheirAreas) {
  const RDisplaySize sizes[] = {{1920, 1080}, {1920, 1200}, {1280, 1024}, {1024, 768}};
  char area[R_MODE_NAMES_SIZE];
  // One entry more than there are sizes, because the list of names ends with a null pointer.
  const char* names[5];
  ASSERT_TRUE(R_FormatModeNames(sizes, 4, area, sizeof(area), names));
  EXPECT_STREQ(names[0], "1920x1080 [16:9]");
  EXPECT_STREQ(names[1], "1920x1200 [16:10]");
  // The second figure is the height in sixteenths of the width, rounded: 1024 * 16 / 1280 = 12.8
  // gives 13. That is why 4:3 sizes are labelled 16:12.
  EXPECT_STREQ(names[2], "1280x1024 [16:13]");
  EXPECT_STREQ(names[3], "1024x768 [16:12]");
  EXPECT_EQ(names[4], nullptr);
  // With their terminators the four names need 17 + 18 + 18 + 17 = 70 bytes.
  EXPECT_FALSE(R_FormatModeNames(sizes, 4, area, 40, names)) << "names past the area";
  const int32_t rates[] = {60, 144};
  char rateArea[16];
  const char* rateNames[3];
  ASSERT_TRUE(R_FormatRefreshNames(rates, 2, rateArea, sizeof(rateArea), rateNames));
  EXPECT_STREQ(rateNames[1], "144 Hz");
  // "60 Hz" and "144 Hz" need 6 + 7 = 13 bytes with their terminators, so 12 is short by one.
  EXPECT_FALSE(R_FormatRefreshNames(rates, 2, rateArea, 12, rateNames));
}

TEST(WindowParmsTest, AutoAspectFromTheSixteenthsOfTheDisplay) {
  struct Case {
    int32_t w, h;
    float aspect;
  };
  // The aspect follows from the rounded sixteenths: 10 gives 16:10, while 12 and 13 both give 4:3.
  // An ultrawide 2560x1080 comes to 7 and is treated as 16:9.
  const Case cases[] = {{1920, 1200, R_ASPECT_16_10}, {1280, 1024, R_ASPECT_4_3}, {1920, 1080, R_ASPECT_16_9},
                        {1024, 768, R_ASPECT_4_3}, {2560, 1080, R_ASPECT_16_9}};
  for (const Case& c : cases) {
    Display d(c.w, c.h);
    VideoSettings s = defaults();
    // In full screen the size comes from this text, so it has to name the display under test
    // instead of the 1920x1080 in defaults().
    std::snprintf(s.mode, sizeof(s.mode), "%dx%d", c.w, c.h);
    EXPECT_EQ(d.parms(s).aspectRatio, c.aspect) << c.w << "x" << c.h;
  }
  EXPECT_EQ(R_AspectSixteenths(1920, 1200), 10);
  EXPECT_EQ(R_AspectSixteenths(1280, 1024), 13);
}

TEST(WindowParmsTest, SceneRenderAndTileSizes) {
  struct Case {
    int32_t quality, ssaa, w, h;
    int32_t sceneW, sceneH, renderW, renderH;
    uint16_t tile;
  };
  // Image quality picks the scene size from the row of the display's aspect, and the supersampling
  // count scales it to the render size: 2 doubles the width only, 4 is 2 x 2, 8 is 4 x 2 and 16 is
  // 4 x 4. So 1408x880 with 8 samples renders at 5632x1760. A count of 3 has no such split and
  // leaves the size alone.
  const Case cases[] = {
      {3, 1, 1920, 1080, 1216, 684, 1216, 684, 512},
      {3, 4, 1920, 1080, 1216, 684, 2432, 1368, 1536},
      {0, 1, 1920, 1080, 1920, 1080, 1920, 1080, 1536},
      {1, 2, 1920, 1080, 768, 432, 1536, 432, 1024},
      {4, 8, 1920, 1200, 1408, 880, 5632, 1760, 1536},
      {4, 16, 1024, 768, 1024, 768, 4096, 3072, 1536},
      {2, 3, 1280, 960, 800, 600, 800, 600, 512},
      // An entry larger than the display is the display.
      {4, 1, 1280, 720, 1280, 720, 1280, 720, 1024},
      // Quality 5 selects the row's last size (16:9, 16:10, 4:3).
      {5, 1, 1920, 1080, 1472, 828, 1472, 828, 1024},
      {5, 1, 1920, 1200, 1408, 880, 1408, 880, 1024},
      {5, 1, 1600, 1200, 1280, 960, 1280, 960, 1024},
  };
  for (const Case& c : cases) {
    Display d(c.w, c.h);
    VideoSettings s = defaults();
    std::snprintf(s.mode, sizeof(s.mode), "%dx%d", c.w, c.h);
    s.imageQuality = c.quality;
    s.ssaaSamples = c.ssaa;
    const WindowParms p = d.parms(s);
    const std::string label = std::to_string(c.quality) + " " + std::to_string(c.ssaa) + " " + std::to_string(c.w);
    EXPECT_EQ(p.sceneWidth, c.sceneW) << label;
    EXPECT_EQ(p.sceneHeight, c.sceneH) << label;
    EXPECT_EQ(p.renderWidth, c.renderW) << label;
    EXPECT_EQ(p.renderHeight, c.renderH) << label;
    // The tile follows the render width, not the scene width: a 1216-wide scene gets 512, but 1536
    // once supersampling renders it 2432 wide.
    EXPECT_EQ(p.sunShadowTileSize, c.tile) << label;
    EXPECT_EQ(p.largeShadowTileSize, c.tile * 2) << label;
    // The requested count is passed through unchanged, even the 3 that scales nothing.
    EXPECT_EQ(p.ssaaSamples, c.ssaa);
    EXPECT_EQ(p.msaaSamples, 1);
  }
}

TEST(WindowParmsTest, TileResolutionNamedOrChosenByTheRenderWidthOfTheAspect) {
  struct Case {
    int32_t tileResolution, w, h;
    uint16_t tile;
  };
  // Values 1 to 3 name the tile size whatever the display. With 0 the width limits depend on the
  // aspect: 1152 pixels give 1024 on the 4:3 display (1152x864) but 512 on the 16:10 one
  // (1152x720).
  const Case cases[] = {{1, 3840, 2160, 512},   {2, 1024, 768, 1024}, {3, 1024, 768, 1536},
                        {0, 1600, 1200, 1536},  {0, 1152, 864, 1024}, {0, 1280, 960, 1024},
                        {0, 1280, 720, 1024},   {0, 1920, 1080, 1536}, {0, 1152, 720, 512}};
  for (const Case& c : cases) {
    Display d(c.w, c.h);
    VideoSettings s = defaults();
    std::snprintf(s.mode, sizeof(s.mode), "%dx%d", c.w, c.h);
    s.tileResolution = c.tileResolution;
    EXPECT_EQ(d.parms(s).sunShadowTileSize, c.tile) << c.tileResolution << " " << c.w << "x" << c.h;
  }
}

TEST(WindowParmsTest, OmissionMask) {
  VideoSettings s = defaults();
  EXPECT_EQ(R_ComputeOmitMask(s), 0x1D2u);
  s.aaSamples = 4;
  EXPECT_EQ(R_ComputeOmitMask(s), 0x1D3u);
  s = defaults();
  // With this switch off the mask is zero, whatever the other settings would add.
  s.omitUnusedRenderTargets = 0;
  EXPECT_EQ(R_ComputeOmitMask(s), 0u);
  struct Case {
    void (*change)(VideoSettings&);
    uint32_t mask;
  };
  // Compare with the default 0x1D2. Turning off a limit sets a bit: motion blur 0x4, SSAO 0x8,
  // depth of field 0x20. Post AA of 2 or 5 clears 0x2, and the float depth copy clears 0x100. A
  // depth prepass clears 0x10, 0x40 and 0x80, giving 0x102, but with `mdaoLimit` at 0 the first
  // two stay (0x152), and with `sssLimit` at 0 the last one does (0x182).
  const Case cases[] = {
      {[](VideoSettings& v) { v.postAA = 2; }, 0x1D0},
      {[](VideoSettings& v) { v.postAA = 5; }, 0x1D0},
      {[](VideoSettings& v) { v.postAA = 0; }, 0x1D2},
      {[](VideoSettings& v) { v.mbLimit = 0; }, 0x1D6},
      {[](VideoSettings& v) { v.ssaoLimit = 0; }, 0x1DA},
      {[](VideoSettings& v) { v.dofLimit = 0; }, 0x1F2},
      {[](VideoSettings& v) { v.floatZCopy = 1; }, 0x0D2},
      {[](VideoSettings& v) { v.depthPrepass = 1; }, 0x102},
      {[](VideoSettings& v) { v.depthPrepass = 1, v.mdaoLimit = 0; }, 0x152},
      {[](VideoSettings& v) { v.depthPrepass = 1, v.sssLimit = 0; }, 0x182},
  };
  for (const Case& c : cases) {
    // Starts from fresh defaults, so one row's change cannot leak into the next mask.
    VideoSettings v = defaults();
    c.change(v);
    EXPECT_EQ(R_ComputeOmitMask(v), c.mask);
  }
  // The window computation carries it.
  Display d;
  s = defaults();
  s.aaSamples = 4;
  EXPECT_EQ(d.parms(s).omitMask, 0x1D3u);
  EXPECT_EQ(d.parms(s).msaaSamples, 1) << "windows are made single-sampled";
}

TEST(WindowParmsTest, DisplaySizeByModeAndCustomSize) {
  Display d(1920, 1080);
  // Larger than the desktop, to tell the two apart: the borderless window takes the desktop's
  // 1920x1080, while an oversized custom window is cut to the virtual 2560x1440.
  d.info.virtualWidth = 2560;
  d.info.virtualHeight = 1440;
  struct Case {
    int32_t displayMode;
    const char* mode;
    const char* custom;
    int32_t w, h;
  };
  const Case cases[] = {
      {R_DISPLAYMODE_FULLSCREEN, "1280x720 [16:9]", "1600x900", 1280, 720},
      {R_DISPLAYMODE_WINDOWED_NO_BORDER, "1280x720 [16:9]", "", 1920, 1080},
      {R_DISPLAYMODE_WINDOWED, "1280x720 [16:9]", "1600x900", 1600, 900},
      {R_DISPLAYMODE_WINDOWED, "1280x720 [16:9]", "4000x3000", 2560, 1440},
      {R_DISPLAYMODE_WINDOWED, "1280x720 [16:9]", "wide", 1280, 720},
      // A custom size below one pixel is no size: the mode's holds.
      {R_DISPLAYMODE_WINDOWED, "1280x720 [16:9]", "0x0", 1280, 720},
      {R_DISPLAYMODE_WINDOWED, "1280x720 [16:9]", "-5x900", 1280, 720},
  };
  for (const Case& c : cases) {
    VideoSettings s = defaults();
    s.displayMode = c.displayMode;
    std::strcpy(s.mode, c.mode);
    std::strcpy(s.customMode, c.custom);
    const WindowParms p = d.parms(s);
    EXPECT_EQ(p.displayWidth, c.w) << c.displayMode << " " << c.custom;
    EXPECT_EQ(p.displayHeight, c.h) << c.displayMode << " " << c.custom;
    EXPECT_GT(p.displayWidth, 0);
  }
}

TEST(WindowParmsTest, WindowPositionKeptOnAnOutputElseCentred) {
  Display d(1920, 1080);
  d.info.adapterOutputs[1] = {1920, 0, 3840, 1080};
  d.info.adapterOutputCount = 2;
  struct Case {
    int32_t displayMode, x, y, outX, outY;
  };
  // The outputs cover x from 0 to 1919 and from 1920 to 3839. A position off both is replaced by
  // the centre of the 1920x1080 desktop: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180. Full
  // screen ignores the stored position even when it is valid.
  const Case cases[] = {
      {R_DISPLAYMODE_WINDOWED, 100, 50, 100, 50},
      {R_DISPLAYMODE_WINDOWED, 2000, 10, 2000, 10},
      {R_DISPLAYMODE_WINDOWED, 3840, 10, 320, 180},  // right edges are outside
      {R_DISPLAYMODE_WINDOWED, -1, 10, 320, 180},
      {R_DISPLAYMODE_FULLSCREEN, 100, 50, 320, 180},
  };
  for (const Case& c : cases) {
    VideoSettings s = defaults();
    s.displayMode = c.displayMode;
    std::strcpy(s.mode, "1280x720 [16:9]");
    s.vidX = c.x;
    s.vidY = c.y;
    const WindowParms p = d.parms(s);
    EXPECT_EQ(p.x, c.outX) << c.x;
    EXPECT_EQ(p.y, c.outY) << c.y;
  }
}

TEST(WindowParmsTest, LetterboxAndTheNamedAspects) {
  Display d(1920, 1080);
  VideoSettings s = defaults();
  s.aspectRatio = 1;  // standard
  // Stays set for the rest of the test, so the 16:10 step shows that this wish alone has no effect
  // there. The forced letterbox does, and also turns the aspect into 16:9.
  s.letterboxWanted = 1;
  WindowParms p = d.parms(s);
  EXPECT_EQ(p.letterbox, 1);
  EXPECT_EQ(p.aspectRatio, R_ASPECT_16_9);
  s.aspectRatio = 2;  // 16:10: only the forced letterbox counts
  p = d.parms(s);
  EXPECT_EQ(p.letterbox, 0);
  EXPECT_EQ(p.aspectRatio, R_ASPECT_16_10);
  s.forceLetterbox = 1;
  p = d.parms(s);
  EXPECT_EQ(p.letterbox, 1);
  EXPECT_EQ(p.aspectRatio, R_ASPECT_16_9);
}

TEST(RefreshRates, NearestModeOfTheSizeThenTheFirstThenTheWindowedRate) {
  const DXGI_MODE_DESC modes[] = {mode(1280, 720, 50), mode(1920, 1080, 60000, 1001), mode(1920, 1080, 120),
                                  mode(1920, 1080, 144)};
  DXGI_RATIONAL r = R_FindRefreshRateIn(modes, 4, 1920, 1080, 60);
  EXPECT_EQ(r.Numerator, 60000u);
  EXPECT_EQ(r.Denominator, 1001u);
  r = R_FindRefreshRateIn(modes, 4, 1920, 1080, 130);
  EXPECT_EQ(r.Numerator, 120u) << "an equal distance keeps the earlier mode";
  // No mode has this size, so the table's first entry answers with its 50 Hz, although other sizes
  // have rates nearer to 60.
  r = R_FindRefreshRateIn(modes, 4, 2560, 1440, 60);
  EXPECT_EQ(r.Numerator, 50u);
  // An empty table gives the fixed 60/1.
  r = R_FindRefreshRateIn(modes, 0, 1024, 720, 60);
  EXPECT_EQ(r.Numerator, 60u);
  EXPECT_EQ(r.Denominator, 1u);

  // Windowed modes run at 60 whatever the table holds; full screen takes
  // the mode's rational.
  Display d(1920, 1080, {mode(1920, 1080, 60000, 1001), mode(1920, 1080, 144)});
  VideoSettings s = defaults();
  std::strcpy(s.displayRefresh, "60 Hz");
  WindowParms p = d.parms(s);
  EXPECT_EQ(p.refreshNumerator, 60000u);
  EXPECT_EQ(p.refreshDenominator, 1001u);
  s.displayMode = R_DISPLAYMODE_WINDOWED;
  p = d.parms(s);
  EXPECT_EQ(p.refreshNumerator, 60u);
  EXPECT_EQ(p.refreshDenominator, 1u);
}

TEST(SwapChainDescs, WindowedFromTheDisplayFullScreenFromTheMatchingMode) {
  const DXGI_MODE_DESC modes[] = {mode(1920, 1080, 60), {1920, 1080, {120, 1}, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                         DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE, DXGI_MODE_SCALING_CENTERED}};
  WindowParms p{};
  // Not a real window: the builder may only carry the handle into the description, not dereference
  // it.
  p.window = reinterpret_cast<ShimWindow*>(0x10);
  p.displayWidth = 1920;
  p.displayHeight = 1080;
  // The rate is matched by value, not by its terms, and the description takes the table's own
  // 120/1 along with that mode's scanline order and scaling.
  p.refreshNumerator = 240;
  p.refreshDenominator = 2;
  p.displayMode = R_DISPLAYMODE_FULLSCREEN;
  DXGI_SWAP_CHAIN_DESC desc;
  ASSERT_TRUE(R_BuildSwapChainDescFrom(modes, 2, p, &desc)) << "240/2 is the 120/1 mode";
  EXPECT_EQ(desc.BufferDesc.RefreshRate.Numerator, 120u);
  EXPECT_EQ(desc.BufferDesc.ScanlineOrdering, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE);
  EXPECT_EQ(desc.BufferDesc.Scaling, DXGI_MODE_SCALING_CENTERED);
  EXPECT_EQ(desc.SampleDesc.Count, 1u);
  EXPECT_EQ(desc.BufferUsage, DXGI_USAGE_RENDER_TARGET_OUTPUT);
  EXPECT_EQ(desc.BufferCount, 2u);
  EXPECT_EQ(desc.OutputWindow, p.window);
  // Set even for the full-screen display mode. DXGI recommends creating a swap chain windowed and
  // switching with SetFullscreenState afterwards.
  EXPECT_EQ(desc.Windowed, 1);
  EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_DISCARD);
  EXPECT_EQ(desc.Flags, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
  p.refreshNumerator = 75;
  p.refreshDenominator = 1;
  EXPECT_FALSE(R_BuildSwapChainDescFrom(modes, 2, p, &desc)) << "no 75 Hz mode";
  // An empty table is not a failed match: the size and rate are then taken from the parameters.
  ASSERT_TRUE(R_BuildSwapChainDescFrom(modes, 0, p, &desc)) << "a remote session's empty table";
  EXPECT_EQ(desc.BufferDesc.Width, 1920u);
  EXPECT_EQ(desc.BufferDesc.RefreshRate.Numerator, 75u);
  p.displayMode = R_DISPLAYMODE_WINDOWED;
  // A window size needs no entry among the modes.
  p.displayWidth = 1500;
  p.displayHeight = 900;
  ASSERT_TRUE(R_BuildSwapChainDescFrom(modes, 0, p, &desc));
  EXPECT_EQ(desc.BufferDesc.Width, 1500u);
  EXPECT_EQ(desc.BufferDesc.Height, 900u);
  EXPECT_EQ(desc.BufferDesc.RefreshRate.Numerator, 75u);
  EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(desc.BufferDesc.ScanlineOrdering, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED);
}

}  // namespace
