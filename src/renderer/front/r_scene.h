// The front-end frame: one view the client game describes becomes the
// view's records in the frame's backend data, driven through a fixed
// sequence of main-thread steps and worker commands. The last command,
// "gen drawsurfs", re-queues itself through four stages while the main
// thread draws the client game's 2D HUD and then helps the workers until
// the view's work is done.
#pragma once

#include <cstdint>

#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_viewinfo.h"

struct GfxBackEndData;
struct GfxImage;

// View flags byte of a view info.
inline constexpr uint8_t GFX_VIEW_NO_DEPTH_PREPASS = 0x01;
inline constexpr uint8_t GFX_VIEW_NEAR_DEPTH_PREPASS = 0x02;
inline constexpr uint8_t GFX_VIEW_VIEWMODEL_PREPASS = 0x04;
inline constexpr uint8_t GFX_VIEW_LISTS_ON_WORKERS = 0x08;

// Technique slots of a view's passes.
inline constexpr int32_t GFX_VIEW_PASS_SLOTS = 4;
inline constexpr int32_t TECHNIQUE_DEPTH_PREPASS = 22;
inline constexpr int32_t TECHNIQUE_BUILD_SHADOWMAP = 23;
inline constexpr int32_t TECHNIQUE_VIEWMODEL_PREPASS = 108;
inline constexpr int32_t TECHNIQUE_LIT = 304;
inline constexpr int32_t TECHNIQUE_VELOCITY = 64;

// The per-view render record the backend draws (what the front-end frame
// sets of it; the view-info set-up fills the rest).
struct GfxViewInfo {
  int32_t viewIndex;
  int32_t localClientNum;
  int16_t secondRect[4];  // render pixels
  int32_t passTechniques[GFX_VIEW_PASS_SLOTS];
  uint8_t viewFlags;
  uint8_t sunShadowActive;     // the view casts sun shadows
  uint8_t spotShadowQuality;   // the view's spot-shadow quality flag
  uint8_t spotShadowInView;    // a shadow-casting spot light affects the view
  int32_t firstShadowLight;    // first primary light casting a shadow this frame (0: none)
  uint16_t firstFlareElement;  // the view's flare elements in the frame's draw array
  uint16_t flareElementCount;
  GfxViewParms viewParms;
  GfxViewParms prevViewParms;
  float gunSightColor[4];
  GfxBackEndData* frame;  // the frame the view's lists belong to
  GfxViewSetup setup;
  GfxViewDrawLists drawLists;
  HudFxState hudFx;  // the scene definition's, read by the HUD-effects pass
  float ui3dParms[R_UI3D_VIEW_PARMS];
  GfxImage* ui3dTexture;  // the 3D UI target's image when it exists
};

// The record of worker command "gen drawsurfs", copied into its queue.
struct GfxGenDrawSurfsCmd {
  uint32_t stage;  // 0 to 3
  int32_t localClientNum;
  const GfxSceneDef* sceneDef;
  const GfxViewParms* cullParms;
  const GfxViewParms* frameParms;
  GfxViewInfo* viewInfo;
  uint32_t sunShadowsActive;
  uint8_t isLocalClient0;
  uint8_t pad[3];
};
static_assert(sizeof(GfxGenDrawSurfsCmd) == 48);

// View parameter records a frame holds (views and their shadow views).
inline constexpr int32_t R_MAX_FRAME_VIEW_PARMS = 16;

// Writes the frame's next view index (from 0) and counts one view more.
// Called by the client game right before R_RenderScene.
void R_AllocViewIndex(int32_t* outViewIndex);
// (R_RenderScene is in renderer/r_public.h.)
// The frame driver of one view; answers the final worker wait's result.
uint32_t R_RenderView(int32_t localClientNum, int32_t viewIndex, const GfxSceneDef* sceneDef,
                      const GfxViewParms* cullParms, const GfxViewParms* frameParms, GfxViewParms* prevParms);
void R_SetupShadowViews(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, const GfxViewParms* frameParms,
                        bool sunShadowsActive);
void R_GenerateDrawSurfsCmd(const GfxGenDrawSurfsCmd* cmd);
void R_GenerateLightViews(GfxViewInfo* viewInfo, const GfxViewParms* cullParms, const GfxViewParms* frameParms,
                          bool sunShadowsActive);
// The byte that gates sun shadows for the coming views.
void R_SetShadowsAllowed(uint8_t allowed);
uint8_t R_GetShadowsAllowed();
// Shadow maps are on, shadows are allowed and a primary light of the world
// casts a shadow this frame.
bool R_ShadowLightActive(const GfxBackEndData* frame);

// Main-thread code that uses the device outside the frame (zone loads,
// device resets) holds the renderer busy; a view waits until it is free.
void R_BeginRendererBusy();
void R_EndRendererBusy();
// Set while a view is being built; the frame's end clears it.
bool R_IsSceneInProgress();
void R_ClearSceneInProgress();

// The view records of the frame being built (null outside a frame or for a
// bad index), and a local client's previous view parameters.
GfxViewInfo* R_GetFrameViewInfo(int32_t viewIndex);
const GfxViewParms* R_GetPreviousViewParms(int32_t localClientNum);
// The last view's origin and forward axis, read by the effects and the HUD.
const float* R_GetFrontEndViewOrigin();
const float* R_GetFrontEndViewForward();

// Each named step of the frame, as it starts (tests read the order; null
// stops the trace).
void R_SetFrontEndStepTrace(void (*trace)(const char* step));
// Views rendered since the renderer started (diagnostics).
uint32_t R_GetRenderedViewCount();
// Forgets the previous views, the shadows byte and the counts (renderer
// shutdown).
void R_ClearSceneState();
