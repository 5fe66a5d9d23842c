// 3D UI panels: the Lua UI's off-screen panels. Up to six windows are drawn
// from their categories of the frame's 2D commands into the UI3D render
// target, which materials then sample as a texture, optionally blurred.
// The UI sets its windows and the blur on the main thread; the render
// thread draws them when the frame's 2D work is drawn.
#pragma once

#include <cstdint>

#include "renderer/back/frame/rb_frame.h"

struct GfxBackEndData;
struct GfxSceneDef;
struct GfxScenePassView;
struct GfxViewInfo;

inline constexpr int32_t R_UI3D_WINDOWS = 6;

struct GfxUI3DWindow {
  int16_t rect[4];  // x, y, w, h in UI3D pixels
  uint32_t drawCount;
  uint32_t scaleMode;  // 0, 1 or 2
  float scale[2];
};

struct GfxUI3DState {
  uint16_t width;
  uint16_t height;
  bool initialised;
  bool drawing;
  bool dirty;
  bool clearNeeded;
  uint32_t clearCounter;
  float blurAmount;
  uint32_t drawCount;  // every window's this frame
  GfxUI3DWindow windows[R_UI3D_WINDOWS];
};

// Stores the target size, marks the panels initialised and dirty, and
// resets the six windows to empty rectangles with scaling mode 2.
void R_UI3DInit(uint16_t width, uint16_t height);
// The client's 2D frame: every window's draw count and the total to 0.
void R_UI3DBeginFrame();
// Width / height of the window's rectangle; 1 past window 5 or for a zero
// height.
float R_UI3DWindowAspect(int32_t window);
uint32_t R_UI3DWindowScaleMode(int32_t window);
void R_UI3DSetBlur(float amount);
// What the UI sets of a window (ignored outside 0..5).
void R_UI3DSetWindow(int32_t window, const int16_t* rect, uint32_t scaleMode, float scaleX, float scaleY);
// A copy of the panels' state (tests, diagnostics).
GfxUI3DState R_UI3DGetState();
// A clear of the target asked for by the UI when the counter reaches 1.
void R_UI3DRequestClear(uint32_t counter);
// Back to the state before R_UI3DInit (renderer shutdown).
void R_UI3DShutdown();

// The blur of the finished panels: false when there is none (amount not
// above 0). Else the radius the blur runs with and the alpha the result is
// copied back with: an amount below 0.5 blurs at 0.5 and fades in.
bool R_UI3DBlurPlan(float amount, float* radius, uint8_t* alpha);

// The view's UI3D texture (the target's image when it exists) and its 24
// set-up floats from the scene definition; (0, 0, 0.01, 0.01) per group
// without one.
void R_SetViewUI3D(GfxViewInfo* view, const GfxSceneDef* sceneDef);

// The windows whose category has commands and drawing weight and whose
// rectangle is not empty, from the frame's category counts; their count.
int32_t R_UI3DCollectWindows(const uint32_t (*counts)[2], int32_t* windows);
// Clears the UI3D target (a frame without a scene view that draws 2D
// commands starts its panels from it); nothing before the target exists.
void R_ClearUI3D();
// Render thread, when the frame's 2D work is drawn.
void R_DrawUI3D(RenderCmdList source, GfxBackEndData* frame, GfxScenePassView* view);
