// The 3D scene of a frame as one fixed sequence of passes on the render
// thread: the draw-list ids with their names, the backend's record of a
// view (the fields the sequence decides by, and the ping-pong targets that
// post passes read and write), the step table of the main view, the clears
// around it, and the finishing of every view into the frame buffer before
// the 2D commands. Passes whose own code is not in the engine yet are steps
// that only record their names, so that the order can be read and checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/post/r_postfx_settings.h"

struct GfxBackEndData;
struct GfxViewInfo;

// ---------------------------------------------------------------------------
// Draw-list ids
// ---------------------------------------------------------------------------

enum GfxDrawListId : int32_t {
  R_DRAWLIST_OPAQUE = 0,
  R_DRAWLIST_LIGHTMAP_FIRST = 1,  // 1-12
  R_DRAWLIST_LIGHTMAP_LAST = 12,
  R_DRAWLIST_OPAQUE1 = 13,
  R_DRAWLIST_SSS = 14,
  R_DRAWLIST_DECAL = 15,
  R_DRAWLIST_TRANS = 16,
  R_DRAWLIST_POST_MOTIONBLUR = 17,
  R_DRAWLIST_DEPTH_HACK = 18,
  R_DRAWLIST_DEPTH_HACK_SSS = 19,
  R_DRAWLIST_HUD_OUTLINE = 20,
  R_DRAWLIST_DEPTH_HACK_DOF = 21,
  R_DRAWLIST_MOTIONBLUR = 22,
  R_DRAWLIST_GLASS_OPAQUE = 23,
  R_DRAWLIST_POST_RESOLVE_LIT = 24,
  R_DRAWLIST_SHADOW_MAP_0 = 25,  // 25-27
  R_DRAWLIST_EMISSIVE = 28,
  R_DRAWLIST_TRANS_SHADOW_MAP_0 = 29,  // 29-31
  R_DRAWLIST_SPOT_SHADOW_0 = 32,         // 32-35
  R_DRAWLIST_SPOT_SHADOW_CACHED_0 = 36,  // 36-39
  R_DRAWLIST_SUN_CACHED_FIRST = 40,      // 40 + 9 * partition + tile
  R_DRAWLIST_SUN_CACHED_LAST = 66,
  R_DRAWLIST_OPAQUE_PREPASS = 67,  // the prepass of list k is 67 + k
  R_DRAWLIST_LIGHTMAP_PREPASS_FIRST = 68,
  R_DRAWLIST_LIGHTMAP_PREPASS_LAST = 79,
  R_DRAWLIST_OPAQUE1_PREPASS = 80,
  R_DRAWLIST_SSS_PREPASS = 81,
  R_DRAWLIST_DECAL_PREPASS = 82,
  R_DRAWLIST_TRANS_PREPASS = 83,
  R_DRAWLIST_POST_MOTIONBLUR_PREPASS = 84,
  R_DRAWLIST_COUNT = 85,
};
// A view holds surface records for lists 0-66; prepass lists share them.
inline constexpr int32_t R_DRAWLIST_RECORDS = 67;
inline constexpr int32_t R_DRAWLIST_PREPASS_OFFSET = 67;
inline constexpr int32_t R_SUN_CACHE_TILES = 9;
// The target suites the lists bind.
inline constexpr uint32_t R_RENDERTARGET_SUITE_GENERIC = 0;
inline constexpr uint32_t R_RENDERTARGET_SUITE_LIT = 1;
inline constexpr uint32_t R_RENDERTARGET_SUITE_POST_OPAQUE = 2;
inline constexpr uint32_t R_RENDERTARGET_SUITE_MOTIONBLUR = 3;
inline constexpr uint32_t R_RENDERTARGET_SUITE_SSS = 4;
inline constexpr uint32_t R_RENDERTARGET_SUITE_ZPREPASS = 5;
inline constexpr uint32_t R_RENDERTARGET_SUITE_DOF = 6;
// The lit lists drawn through the decal-and-translucent draw.
inline constexpr int32_t R_LIT_TABLE_LISTS[2] = {R_DRAWLIST_DECAL, R_DRAWLIST_TRANS};

// The list's name; "other" outside 0-84.
const char* R_DrawListName(int32_t id);

// ---------------------------------------------------------------------------
// The backend's record of a view
// ---------------------------------------------------------------------------

// View flags bits the sequence reads.
inline constexpr uint8_t R_SCENE_VIEW_NO_PREPASS = 0x01;
inline constexpr uint8_t R_SCENE_VIEW_NO_LIGHTMAP_PREPASS = 0x02;
inline constexpr uint8_t R_SCENE_VIEW_MODEL_AO = 0x04;
inline constexpr uint8_t R_SCENE_VIEW_LISTS_ON_WORKERS = 0x08;
inline constexpr uint8_t R_SCENE_VIEW_ALL_LIGHTMAP_PREPASS = 0x10;
inline constexpr uint8_t R_SCENE_VIEW_NO_SSS = 0x20;
inline constexpr uint8_t R_SCENE_VIEW_SSS_SUITE = 0x40;
inline constexpr uint8_t R_SCENE_VIEW_FLOAT_Z_COPY = 0x80;

// HUD-outline timings.
inline constexpr uint8_t R_HUD_OUTLINE_AFTER_COLORIZE = 0;
inline constexpr uint8_t R_HUD_OUTLINE_AFTER_FXAA = 1;
inline constexpr uint8_t R_HUD_OUTLINE_BEFORE_FXAA = 2;
inline constexpr uint8_t R_HUD_OUTLINE_BEFORE_HUDFX = 3;

struct GfxScenePassView {
  const GfxViewInfo* info;  // the front end's view (its lists); may be null
  GfxBackEndData* frame;    // set by whoever visits the view
  int32_t viewIndex;
  int32_t localClient;
  uint8_t flags;           // R_SCENE_VIEW_*
  uint8_t codeInputFlags;  // the view flags of its code input
  uint32_t sceneTarget;
  // Where the opaque scene is drawn: the scene target's partner when the
  // post-opaque composite runs, so that the composite leaves the scene in
  // the scene target; otherwise the scene target itself.
  uint32_t firstSceneTarget;
  uint32_t finalSceneTarget;
  uint32_t pingPong[2];
  uint32_t pingPongIndex;  // "current" is pingPong[index]
  uint8_t hemiAo;
  uint8_t shadowFlag;  // 1: the view draws the frame's shadow maps
  uint8_t postSunResolve;
  uint8_t blurChain;
  uint8_t lightScatter;
  uint8_t hudOutline;
  uint8_t postOpaqueComposite;
  uint8_t dofActive;
  uint8_t dofBokeh;
  uint8_t depthHackDof;
  uint8_t velocityMode;  // 0: no velocity pass
  uint8_t velocityPrepassMode;
  uint8_t motionBlur;
  uint8_t hudOutlineTiming;
  RenderCmdList cmds2D;  // first null: none
  uint16_t aaMode;
  int32_t extraOutputs;
  int16_t sceneViewport[4];
  int16_t outputViewport[4];
  int16_t scissor[4];
  GfxPostFxViewSettings post;  // what the post effects read
};

// The view's scene viewport as a pass view; the whole scene target where
// the view has none.
GfxPassView R_ScenePassViewport(const GfxScenePassView* view);

// The current and the other ping-pong target, and the flip post passes do.
uint32_t R_CurrentSceneTarget(const GfxScenePassView* view);
uint32_t R_OtherSceneTarget(const GfxScenePassView* view);
void R_FlipSceneTargets(GfxScenePassView* view);

// The backend's records of the frame's views (index 0-3): the fields the
// front end's view gives are taken from it each frame; the ping-pong state
// persists between frames.
GfxScenePassView* R_GetScenePassView(int32_t viewIndex);
void R_FillScenePassView(GfxScenePassView* view, const GfxViewInfo* info, GfxBackEndData* frame);
// The post effects' fields of the record from the front end's view.
void R_FillPostFxViewSettings(GfxScenePassView* view, const GfxViewInfo* info);
// The view's viewport starts at (0, 0) and has the display's size.
bool R_SceneViewIsFullScreen(const GfxScenePassView* view);
void R_ResetScenePassViews();

// ---------------------------------------------------------------------------
// The sequence
// ---------------------------------------------------------------------------

// The main view's scene, in the fixed order of its steps.
void R_DrawSceneView(GfxScenePassView* view);
// Every view of the frame finished into the frame buffer (the 2D step
// runs it before its command walk).
void R_FinishSceneViews();
// The frame execution's scene pass: the main view's scene when the frame
// has views, the multi-GPU clears when it has none.
void R_ExecuteSceneViews(GfxBackEndData* frame);
// The command lists the workers recorded for the frame that no pass
// executed go back (the scene pass runs this at its end; a frame dropped
// unexecuted runs it alone).
void R_ReleaseUnexecutedDrawLists(GfxBackEndData* frame);

// The frame's views as the frame execution sees them (views 0 to count-1,
// the main view by index): the front end's records unless a test gave the
// backend's own.
void R_SetFrameScenePassViews(GfxBackEndData* frame, GfxScenePassView* const* views, int32_t count);

void R_ClearAllTargetsForMultiGpu();
void R_ClearTargetsWithoutView();
// Clear flags: bit 2 colour, bit 0 depth, bit 1 stencil.
void R_ClearRenderTarget(uint32_t target, uint8_t clearFlags, const float* colour, float depth, uint8_t stencil);
void R_BindAndClearTarget(GfxDrawContext context, uint32_t target, uint8_t clearFlags, const float* colour,
                          float depth, uint8_t stencil);
void R_ClearSceneTarget(GfxScenePassView* view, int32_t localClient);
void R_ResolvePostSun(GfxBackEndData* frame, GfxScenePassView* view, bool blur);
// Resolves the colour target bound on the device state into `destination`
// (or draws the downsample of r_msaa_downsample into the resolved scene).
void R_ResolveBoundTarget(GfxDrawContext context, uint32_t destination);
void R_CopySceneToPingPong(GfxScenePassView* view);
void R_FinishSceneTarget(GfxScenePassView* view);
bool R_AnyViewHasPostBlur2D(GfxBackEndData* frame);
void R_DrawViewPostBlur2D(GfxScenePassView* view);
// Answers the output and copy targets chosen.
void R_ResolveViewToFrameBuffer(GfxScenePassView* view, uint32_t* outOutput, uint32_t* outCopy);
void R_DrawView2D(GfxScenePassView* view);
void R_DrawSceneMipOverlay(GfxDrawContext context);

// The worker waits of the sequence: true once the frame's flag is set;
// otherwise a screen-update nesting held by the main thread is acknowledged
// and waited out first.
uint32_t R_IsSubdivComputeQueued();
uint32_t R_IsScenePhase2Done();
uint32_t R_IsScenePhase3Done();

// Services of the render thread.
void R_ReleaseRenderLockIfHeld();
void R_EndGpuIdleQuery();
bool R_IsGpuIdleQueryPending();
void R_ClearGpuIdleQueryPending();
void R_ShutdownScenePasses();

// ---------------------------------------------------------------------------
// The trace of what the sequence ran
// ---------------------------------------------------------------------------

// While on, every pass that runs records its name ("list N" for a draw
// list at its place, whether executed or drawn); threads may record.
void R_TraceScenePasses(bool on);
std::vector<std::string> R_ScenePassTrace();
void R_ClearScenePassTrace();
// Recorded lists that no pass of their frame reached, given back at the
// frame's end.
uint32_t R_GetDrawListsReleasedUnexecuted();
// Frames whose main view's scene was drawn since the process began.
uint32_t R_GetSceneViewsDrawn();
// Records the name when the trace is on (the passes of other files).
void R_TraceScenePass(const char* name);
