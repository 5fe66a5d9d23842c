// Screen placement: 2D layout is written against a virtual 640 x 480
// screen; a placement turns virtual coordinates into real pixels, with a
// centred 4:3 area on wide displays, a safe area and the player's adjustable
// area. Alignment codes (0 to 13, separately for x and y) anchor a
// coordinate to an edge or centre of one of those areas.
#pragma once

#include <cstdint>

struct ScreenPlacement {
  float scaleToReal[2];
  float scaleToFull[2];
  float scaleToVirtual[2];
  float viewportOrigin[2];
  float viewportSize[2];
  float safeMinVirtual[2];
  float safeMaxVirtual[2];
  float safeMinReal[2];
  float safeMaxReal[2];
  float adjustMinVirtual[2];
  float adjustMaxVirtual[2];
  float adjustMinReal[2];
  float adjustMaxReal[2];
  float subScreenLeft;
};
static_assert(sizeof(ScreenPlacement) == 27 * 4);

// The display the renderer describes at its start.
struct ClDisplayConfig {
  int32_t width;
  int32_t height;
  float aspectRatio;       // display width / height
  float pixelAspectRatio;  // width / height of one pixel
};
ClDisplayConfig* CL_GetDisplayConfig();

// Alignment codes of the hud elements' keywords (0 to 11) and the program's
// own (12 both axes, 13 vertical).
enum ScrPlaceAlign : int32_t {
  SCRPLACE_SUBLEFT = 0,
  SCRPLACE_LEFT = 1,
  SCRPLACE_CENTER = 2,
  SCRPLACE_RIGHT = 3,
  SCRPLACE_FULLSCREEN = 4,
  SCRPLACE_NOSCALE = 5,
  SCRPLACE_TO640 = 6,
  SCRPLACE_CENTER_SAFEAREA = 7,
  SCRPLACE_LEFT_ADJUSTABLE = 8,
  SCRPLACE_CENTER_ADJUSTABLE = 9,
  SCRPLACE_RIGHT_ADJUSTABLE = 10,
  SCRPLACE_ONLYSCALE = 11,
  SCRPLACE_SCALEONLY_BOTH = 12,
  SCRPLACE_SCALEONLY_VERTICAL = 13,
};

// Registers the four safe-area dvars and sets the placement mode to 3.
void ScrPlace_Init();
void ScrPlace_Shutdown();
// Both placements from the display configuration (each renderer start and
// "resetViewport").
void ScrPlace_SetupPlacements();
// One placement for a viewport of w x h pixels at (x, y) on a display of
// realW x realH; widescreen centres a 4:3 area on wide displays. A viewport
// or display without a size (a minimised or headless window) is laid out as
// the 640 x 480 virtual screen with square pixels, so no scale becomes
// infinite.
void ScrPlace_SetupView(ScreenPlacement* placement, float x, float y, float w, float h, float realW, float realH,
                        bool widescreen);
void ScrPlace_SetupSafeAreas(ScreenPlacement* placement, float aspectScale, float x, float y, float w, float h,
                             float realW, float realH);

float ScrPlace_ApplyX(const ScreenPlacement* placement, float x, int32_t horzAlign);
float ScrPlace_ApplyY(const ScreenPlacement* placement, float y, int32_t vertAlign);
void ScrPlace_ApplyRect(const ScreenPlacement* placement, float* x, float* y, float* w, float* h, int32_t horzAlign,
                        int32_t vertAlign);
void ScrPlace_ApplyRectClipped(const ScreenPlacement* placement, float* x, float* y, float* w, float* h,
                               int32_t horzAlign, int32_t vertAlign);

const ScreenPlacement* ScrPlace_GetViewPlacement();
const ScreenPlacement* ScrPlace_GetFullScreenPlacement();
const ScreenPlacement* ScrPlace_GetActivePlacement(int32_t localClientNum);
void ScrPlace_SetMode0();
void ScrPlace_SetMode1();
void ScrPlace_SetMode3();
void ScrPlace_PushFullScreen();
void ScrPlace_PopMode();
uint32_t ScrPlace_GetMode();
float ScrPlace_GetScale();

// Text for the HUD and the menus. CL_DrawText places x, y and the two
// scales (as a rectangle's position and size) by the alignment codes, then
// draws in real pixels; the Physical forms take real pixels already and
// queue the renderer's text command with rotation 0.
struct Font;
void CL_DrawText(const ScreenPlacement* placement, const char* text, int32_t maxChars, const Font* font, float x,
                 float y, int32_t horzAlign, int32_t vertAlign, float xScale, float yScale, const float* color,
                 int32_t style);
// Typed-text effects: start, letter, decay start and decay duration times
// and the glow colour.
struct ClTextEffects {
  const float* glowColor;
  int32_t birthTime;
  int32_t letterTime;
  int32_t decayStartTime;
  int32_t decayDuration;
};
void CL_DrawTextWithEffects(const ScreenPlacement* placement, const char* text, int32_t maxChars, const Font* font,
                            float x, float y, int32_t horzAlign, int32_t vertAlign, float xScale, float yScale,
                            const float* color, int32_t style, const ClTextEffects& effects);
void CL_DrawTextPhysical(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                         float yScale, const float* color, int32_t style);
void CL_DrawTextPhysicalWithCursor(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                   float xScale, float yScale, const float* color, int32_t style, int32_t cursorPos,
                                   char cursor);
void CL_DrawTextPhysicalWithEffects(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                    float xScale, float yScale, const float* color, int32_t style,
                                    const ClTextEffects& effects);
