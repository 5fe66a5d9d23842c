// Screen placements: the view placement (almost every 2D caller) and the
// full-screen one, both recomputed at each renderer start and on
// "resetViewport".
#include "client/cl_scrplace.h"

#include <algorithm>
#include <cmath>

#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "renderer/r_public.h"

namespace {

// Turns layout written for a 640 x 480 virtual screen into real pixels. ScrPlace_SetupPlacements
// feeds the display's size to ScrPlace_SetupView, which stores scales and anchors in two
// placements held in one static record. The Apply functions only read a finished placement, so a
// change to the display or to a safe-area dvar shows after the next setup. A separate mode value
// decides which placement counts as active. The text calls send their position and scales through
// the same rectangle mapping before queueing a renderer command.
constexpr float VIRTUAL_WIDTH = 640.0f;
constexpr float VIRTUAL_HEIGHT = 480.0f;
constexpr float WIDE_ASPECT = 1.7777778f;
constexpr float STANDARD_ASPECT = 1.3333334f;
// Displays at or above this ratio get a 4:3 area of three quarters of their width; narrower ones
// use the full width in the widescreen layout.
constexpr float WIDESCREEN_THRESHOLD = 1.6f;
constexpr uint32_t PLACEMENT_FULLSCREEN = 2;
constexpr uint32_t PLACEMENT_DEFAULT = 3;

struct ScrPlaceState {
  ScreenPlacement viewPlacement;
  ScreenPlacement fullScreenPlacement;
  uint32_t placementMode;
  uint32_t savedPlacementMode;
  ClDisplayConfig displayConfig;
  dvar* safeAreaHorizontal;
  dvar* safeAreaVertical;
  dvar* safeAreaAdjustedHorizontal;
  dvar* safeAreaAdjustedVertical;
};
ScrPlaceState scrPlace;

// The dvar pointers are null before ScrPlace_Init and after ScrPlace_Shutdown; a missing one
// counts as 1.0, which means no inset.
float dvarFraction(const dvar* record) { return record ? record->current.value : 1.0f; }

// Insets are measured from the display's edges and rounded to whole pixels, then cut against the
// viewport and stored relative to its origin. With h = 0.9 and realW = 1920 the inset is 96. A
// viewport covering the whole display gets 96 to 1824; one at x = 960 with w = 960 gets 0 to 864,
// as only its right side touches the inset.
void fractionsToArea(float h, float v, float aspectScale, float x, float y, float w, float hgt, float realW,
                     float realH, float* minVirtual, float* maxVirtual, float* minReal, float* maxReal) {
  const float insetX = std::floor((1.0f - h) * 0.5f * realW + 0.5f);
  const float insetY = std::floor((1.0f - v) * 0.5f * realH + 0.5f);
  minReal[0] = std::max(x, insetX) - x;
  minReal[1] = std::max(y, insetY) - y;
  maxReal[0] = std::min(realW - insetX, x + w) - x;
  maxReal[1] = std::min(realH - insetY, y + hgt) - y;
  // aspectScale is viewport width over 4:3 width, so 640 virtual units span the 4:3 area rather
  // than the viewport. At 1920 wide with a 1440 area, 96 pixels become 1.3333 * 96 * 640 / 1920 =
  // 42.67 units.
  minVirtual[0] = aspectScale * minReal[0] * VIRTUAL_WIDTH / w;
  minVirtual[1] = minReal[1] * VIRTUAL_HEIGHT / hgt;
  maxVirtual[0] = aspectScale * maxReal[0] * VIRTUAL_WIDTH / w;
  maxVirtual[1] = maxReal[1] * VIRTUAL_HEIGHT / hgt;
}

// The display to lay out for: until a real size is known (a minimised or
// headless window reports 0) the virtual screen itself, so that no scale
// becomes infinite.
ClDisplayConfig usableDisplay() {
  ClDisplayConfig d = scrPlace.displayConfig;
  // The negated comparisons also catch NaN, which a plain "<= 0" test would let through.
  if (d.width <= 0 || d.height <= 0 || !(d.pixelAspectRatio > 0.0f) || !(d.aspectRatio > 0.0f)) {
    d.width = 640;
    d.height = 480;
    d.aspectRatio = STANDARD_ASPECT;
    d.pixelAspectRatio = 1.0f;
  }
  return d;
}

// The scale factor applied to a width (or height) for one alignment code.
float horizontalScale(const ScreenPlacement* p, int32_t code) {
  // Must pair with the scale ScrPlace_ApplyX uses for the same code, or a rectangle's size and
  // position would drift apart.
  switch (code) {
    case SCRPLACE_FULLSCREEN: return p->scaleToFull[0];
    case SCRPLACE_NOSCALE: return 1.0f;
    case SCRPLACE_TO640: return p->scaleToVirtual[0];
    default: return p->scaleToReal[0];
  }
}
float verticalScale(const ScreenPlacement* p, int32_t code) {
  switch (code) {
    case SCRPLACE_FULLSCREEN: return p->scaleToFull[1];
    case SCRPLACE_NOSCALE: return 1.0f;
    case SCRPLACE_TO640: return p->scaleToVirtual[1];
    default: return p->scaleToReal[1];
  }
}

void resetViewport_f() {
  if (CL_IsRendererStarted()) ScrPlace_SetupPlacements();
}

}  // namespace

// Hands out the live record, not a copy. Values written through it reach the placements at the
// next ScrPlace_SetupPlacements.
ClDisplayConfig* CL_GetDisplayConfig() { return &scrPlace.displayConfig; }

void ScrPlace_Init() {
  // Registered before the setup call below, which reads their values.
  scrPlace.safeAreaHorizontal = Dvar_RegisterFloat("safeArea_horizontal", 1.0f, 0.0f, 1.0f, 4);
  scrPlace.safeAreaVertical = Dvar_RegisterFloat("safeArea_vertical", 1.0f, 0.0f, 1.0f, 4);
  scrPlace.safeAreaAdjustedHorizontal = Dvar_RegisterFloat("safeArea_adjusted_horizontal", 1.0f, 0.0f, 1.0f, 8192);
  scrPlace.safeAreaAdjustedVertical = Dvar_RegisterFloat("safeArea_adjusted_vertical", 1.0f, 0.0f, 1.0f, 8192);
  scrPlace.placementMode = PLACEMENT_DEFAULT;
  Cmd_AddCommand("resetViewport", resetViewport_f);
  // Until the renderer describes the display, lay out for the virtual screen.
  ScrPlace_SetupPlacements();
}

void ScrPlace_Shutdown() {
  Cmd_RemoveCommand("resetViewport");
  // Also zeroes the display size and every scale, so the placements are unusable until
  // ScrPlace_Init lays out the virtual screen again.
  scrPlace = ScrPlaceState{};
}

void ScrPlace_SetupSafeAreas(ScreenPlacement* p, float aspectScale, float x, float y, float w, float h, float realW,
                             float realH) {
  fractionsToArea(dvarFraction(scrPlace.safeAreaHorizontal), dvarFraction(scrPlace.safeAreaVertical), aspectScale, x,
                  y, w, h, realW, realH, p->safeMinVirtual, p->safeMaxVirtual, p->safeMinReal, p->safeMaxReal);
  fractionsToArea(dvarFraction(scrPlace.safeAreaAdjustedHorizontal), dvarFraction(scrPlace.safeAreaAdjustedVertical),
                  aspectScale, x, y, w, h, realW, realH, p->adjustMinVirtual, p->adjustMaxVirtual, p->adjustMinReal,
                  p->adjustMaxReal);
}

void ScrPlace_SetupView(ScreenPlacement* p, float x, float y, float w, float h, float realW, float realH,
                        bool widescreen) {
  const ClDisplayConfig d = usableDisplay();
  // One bad size replaces viewport and display together, because the insets and scales mix both.
  if (!(w > 0.0f) || !(h > 0.0f) || !(realW > 0.0f) || !(realH > 0.0f)) {
    x = y = 0.0f;
    w = realW = VIRTUAL_WIDTH;
    h = realH = VIRTUAL_HEIGHT;
  }
  p->viewportSize[0] = w;
  p->viewportSize[1] = h;
  p->viewportOrigin[0] = x;
  p->viewportOrigin[1] = y;
  // For 1920 x 1080 the widescreen branch gives 1920 / 1.7778 * 1.3333 = 1440; for 1024 x 768 it
  // keeps 1024. The other branch derives the width from the height, so that 4:3 holds on screen
  // even when pixels are not square.
  float virtualWidth;
  if (widescreen)
    virtualWidth = d.aspectRatio >= WIDESCREEN_THRESHOLD ? w / WIDE_ASPECT * STANDARD_ASPECT : w;
  else
    virtualWidth = h * STANDARD_ASPECT / d.pixelAspectRatio;
  // A display narrower than 4:3 would overflow: 1280 x 1024 with square pixels asks for 1365 in
  // the height-based branch and is held to 1280. It also keeps subScreenLeft from going negative.
  virtualWidth = std::min(virtualWidth, w);
  ScrPlace_SetupSafeAreas(p, w / virtualWidth, x, y, w, h, realW, realH);
  p->scaleToReal[0] = virtualWidth / VIRTUAL_WIDTH;
  p->scaleToReal[1] = h / VIRTUAL_HEIGHT;
  p->scaleToFull[0] = w / VIRTUAL_WIDTH;
  p->scaleToFull[1] = h / VIRTUAL_HEIGHT;
  p->scaleToVirtual[0] = VIRTUAL_WIDTH / virtualWidth;
  p->scaleToVirtual[1] = VIRTUAL_HEIGHT / h;
  // Half of what the 4:3 area leaves over: (1920 - 1440) / 2 = 240 pixels on each side.
  p->subScreenLeft = (w - virtualWidth) * 0.5f;
}

void ScrPlace_SetupPlacements() {
  const ClDisplayConfig d = usableDisplay();
  const float w = static_cast<float>(d.width);
  const float h = static_cast<float>(d.height);
  // Both placements cover the whole display and differ only in the last argument. At 1920 x 1080
  // with square pixels both areas are 1440 wide; at 2560 x 1080 the view's is 1920 and the
  // full-screen one's 1440.
  ScrPlace_SetupView(&scrPlace.viewPlacement, 0.0f, 0.0f, w, h, w, h, true);
  ScrPlace_SetupView(&scrPlace.fullScreenPlacement, 0.0f, 0.0f, w, h, w, h, false);
}

// The result is relative to the viewport, as viewportOrigin is not added. At 1920 x 1080 without
// insets the scale is 2.25: x = 0 maps to 240 by default, and x = -10 with SCRPLACE_RIGHT maps to
// 1897.5, so offsets from the right edge are negative.
float ScrPlace_ApplyX(const ScreenPlacement* p, float x, int32_t code) {
  const float sx = p->scaleToReal[0];
  switch (code) {
    case SCRPLACE_LEFT: return x * sx + p->safeMinReal[0];
    case SCRPLACE_CENTER: return x * sx + p->viewportSize[0] * 0.5f;
    case SCRPLACE_RIGHT: return x * sx + p->safeMaxReal[0];
    case SCRPLACE_FULLSCREEN: return x * p->scaleToFull[0];
    case SCRPLACE_NOSCALE: return x;
    case SCRPLACE_TO640: return x * p->scaleToVirtual[0];
    // Differs from SCRPLACE_CENTER when the insets are uneven: a safe area of 0 to 864 in a 960
    // wide viewport centres on 432, not 480.
    case SCRPLACE_CENTER_SAFEAREA: return (p->safeMinReal[0] + p->safeMaxReal[0]) * 0.5f + x * sx;
    case SCRPLACE_LEFT_ADJUSTABLE: return x * sx + p->adjustMinReal[0];
    case SCRPLACE_CENTER_ADJUSTABLE: return (p->adjustMinReal[0] + p->adjustMaxReal[0]) * 0.5f + x * sx;
    case SCRPLACE_RIGHT_ADJUSTABLE: return x * sx + p->adjustMaxReal[0];
    case SCRPLACE_SCALEONLY_BOTH: return x * sx;
    default: return x * sx + p->subScreenLeft;  // 0, 11 and anything else
  }
}

// Shares the horizontal codes, so LEFT means the top edge and RIGHT the bottom. The default adds
// no offset because 480 units fill the full viewport height.
float ScrPlace_ApplyY(const ScreenPlacement* p, float y, int32_t code) {
  const float sy = p->scaleToReal[1];
  switch (code) {
    case SCRPLACE_LEFT: return y * sy + p->safeMinReal[1];
    case SCRPLACE_CENTER: return y * sy + p->viewportSize[1] * 0.5f;
    case SCRPLACE_RIGHT: return y * sy + p->safeMaxReal[1];
    case SCRPLACE_FULLSCREEN: return y * p->scaleToFull[1];
    case SCRPLACE_NOSCALE: return y;
    case SCRPLACE_TO640: return y * p->scaleToVirtual[1];
    case SCRPLACE_CENTER_SAFEAREA: return (p->safeMinReal[1] + p->safeMaxReal[1]) * 0.5f + y * sy;
    case SCRPLACE_LEFT_ADJUSTABLE: return y * sy + p->adjustMinReal[1];
    case SCRPLACE_CENTER_ADJUSTABLE: return (p->adjustMinReal[1] + p->adjustMaxReal[1]) * 0.5f + y * sy;
    case SCRPLACE_RIGHT_ADJUSTABLE: return y * sy + p->adjustMaxReal[1];
    default: return y * sy;  // 0, 11, 12, 13 and anything else
  }
}

void ScrPlace_ApplyRect(const ScreenPlacement* p, float* x, float* y, float* w, float* h, int32_t horzAlign,
                        int32_t vertAlign) {
  // The centre has to be taken while the width is still virtual, since the next statement
  // overwrites it. With scale 2.25 and left margin 240, x = 100 and w = 40 give centre 510, width
  // 90 and x = 465.
  if (horzAlign == SCRPLACE_ONLYSCALE) {
    // Scaled about the rectangle's own centre.
    const float centre = ScrPlace_ApplyX(p, *x + *w * 0.5f, horzAlign);
    *w *= p->scaleToReal[0];
    *x = centre - *w * 0.5f;
  } else {
    *x = ScrPlace_ApplyX(p, *x, horzAlign);
    *w *= horizontalScale(p, horzAlign);
  }
  if (vertAlign == SCRPLACE_ONLYSCALE) {
    const float middle = ScrPlace_ApplyY(p, *y + *h * 0.5f, vertAlign);
    *h *= p->scaleToReal[1];
    *y = middle - *h * 0.5f;
  } else {
    *y = ScrPlace_ApplyY(p, *y, vertAlign);
    *h *= verticalScale(p, vertAlign);
  }
}

// Clips to the safe area whatever the alignment codes, the adjustable ones included. Callers get
// only the cut rectangle, with no sign of how much was removed.
void ScrPlace_ApplyRectClipped(const ScreenPlacement* p, float* x, float* y, float* w, float* h, int32_t horzAlign,
                               int32_t vertAlign) {
  ScrPlace_ApplyRect(p, x, y, w, h, horzAlign, vertAlign);
  // With limits 96 and 1824, position 80 and size 50 become 96 and 34. A span wholly before the
  // minimum ends with size 0 instead of a negative one.
  const auto clip = [](float* pos, float* size, float minimum, float maximum) {
    if (*pos > maximum) {
      *pos = maximum;
      *size = 0.0f;
    } else if (*pos < minimum) {
      *size = std::max(*size - (minimum - *pos), 0.0f);
      *pos = minimum;
    }
    // Runs after either branch, so a span wider than the area is cut at both ends.
    if (*pos + *size > maximum) *size = maximum - *pos;
  };
  clip(x, w, p->safeMinReal[0], p->safeMaxReal[0]);
  clip(y, h, p->safeMinReal[1], p->safeMaxReal[1]);
}

const ScreenPlacement* ScrPlace_GetViewPlacement() { return &scrPlace.viewPlacement; }
const ScreenPlacement* ScrPlace_GetFullScreenPlacement() { return &scrPlace.fullScreenPlacement; }
const ScreenPlacement* ScrPlace_GetActivePlacement(int32_t) {
  // Modes 0, 1 and 3 all select the view placement; the client number plays no part.
  return scrPlace.placementMode == PLACEMENT_FULLSCREEN ? &scrPlace.fullScreenPlacement : &scrPlace.viewPlacement;
}
void ScrPlace_SetMode0() { scrPlace.placementMode = 0; }
void ScrPlace_SetMode1() { scrPlace.placementMode = 1; }
void ScrPlace_SetMode3() { scrPlace.placementMode = PLACEMENT_DEFAULT; }
// There is one saved slot, not a stack, so pushes must not nest: a second push would save
// full-screen mode itself, and popping would then leave it on.
void ScrPlace_PushFullScreen() {
  scrPlace.savedPlacementMode = scrPlace.placementMode;
  scrPlace.placementMode = PLACEMENT_FULLSCREEN;
}
void ScrPlace_PopMode() { scrPlace.placementMode = scrPlace.savedPlacementMode; }
uint32_t ScrPlace_GetMode() { return scrPlace.placementMode; }
float ScrPlace_GetScale() { return 1.0f; }

// ---- text ----

void CL_DrawTextPhysical(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                         float yScale, const float* color, int32_t style) {
  R_AddCmdDrawText(text, maxChars, font, x, y, xScale, yScale, 0.0f, color, style);
}

void CL_DrawTextPhysicalWithCursor(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                   float xScale, float yScale, const float* color, int32_t style, int32_t cursorPos,
                                   char cursor) {
  R_AddCmdDrawText(text, maxChars, font, x, y, xScale, yScale, 0.0f, color, style, cursorPos, cursor);
}

void CL_DrawTextPhysicalWithEffects(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                    float xScale, float yScale, const float* color, int32_t style,
                                    const ClTextEffects& effects) {
  R_AddCmdDrawTextWithEffects(text, maxChars, font, x, y, xScale, yScale, 0.0f, color, style, effects.glowColor, nullptr,
                              nullptr, effects.birthTime, effects.letterTime, effects.decayStartTime, effects.decayDuration);
}

void CL_DrawText(const ScreenPlacement* placement, const char* text, int32_t maxChars, const Font* font, float x,
                 float y, int32_t horzAlign, int32_t vertAlign, float xScale, float yScale, const float* color,
                 int32_t style) {
  // The scales travel as width and height, so 0.5 becomes 1.125 at a factor of 2.25. The
  // parameters are copies, and the caller's values stay virtual.
  ScrPlace_ApplyRect(placement, &x, &y, &xScale, &yScale, horzAlign, vertAlign);
  CL_DrawTextPhysical(text, maxChars, font, x, y, xScale, yScale, color, style);
}

void CL_DrawTextWithEffects(const ScreenPlacement* placement, const char* text, int32_t maxChars, const Font* font,
                            float x, float y, int32_t horzAlign, int32_t vertAlign, float xScale, float yScale,
                            const float* color, int32_t style, const ClTextEffects& effects) {
  ScrPlace_ApplyRect(placement, &x, &y, &xScale, &yScale, horzAlign, vertAlign);
  CL_DrawTextPhysicalWithEffects(text, maxChars, font, x, y, xScale, yScale, color, style, effects);
}
