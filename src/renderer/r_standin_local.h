// State shared by the renderer stand-in's files (not part of the interface).
#pragma once

#include <cstdint>

#include "renderer/r_public.h"

struct RendererStandInState {
  int32_t frameTime;
  uint8_t lightingHandle;
  Material* (*materialLookup)(const char* name);
  uint8_t streamReduction;
  bool deferredWork;
  bool materialSortBusy;
  bool worldSetUp;
  void (*shaderObserver)(void* bytecodeMember, const void* shader);
};

extern RendererStandInState rStandIn;

// Installs what the core services call of the renderer: the device hand-over
// of the error path, the screen-update suspension of the scratch stack, the
// range allocator of physical memory, the window's device calls and the
// model and material lookups of info strings. The renderer's first start-up
// step does it.
void R_InstallCoreHooks();

struct GfxBackEndData;

// The backend's frame work, shared by the render thread and the stand-in
// that draws frames into the recording device: execute a frame's record
// (whether it is to be presented), present, and the render thread's own
// execution of a record (it reports the frame done).
bool R_ExecuteBackendFrame(GfxBackEndData* frame);
// Presents the frame executed last (`activationChanged`: the activation
// change its record carried); true when the swap chain was asked to
// present (its fence is then recorded), false when there was none to ask.
bool R_PresentBackendFrame(bool activationChanged);
void R_ExecuteBackendFrameOnThread(GfxBackEndData* frame);
// The recording device's part of executing a frame: whether it can draw,
// the start of the frame on its counters, the 2D walk drawn into it (then
// the camera's world runs into its depth target), and the end of a frame
// (whether it is to be presented).
bool R_IsBackendDeviceUsable();
void R_BeginDeviceFrame(GfxBackEndData* frame);
void R_DrawDeviceFrame2D(GfxBackEndData* frame);
bool R_FinishDeviceFrame(GfxBackEndData* frame, bool draws2D);
// The render thread presents a frame it already reported done.
bool R_IsRenderThreadPresenting();
// Whether a frame ended now goes to the render thread, and whether the
// main thread holds it paused.
bool R_RenderThreadIsThreaded();
bool R_MainHoldsRenderDevice();
// The recording device of the stand-in's start: opened with the display
// size, closed (with its leak report) when the renderer shuts down.
bool R_OpenBackendDevice(uint32_t width, uint32_t height);
void R_CloseBackendDevice();
bool R_IsBackendDeviceLost();
// Renderer frame `frameCount` begins: with no frame pending, the backend
// is done with every earlier one.
void R_NoteRendererFrame(uint32_t frameCount);
// The shader hooks' layer objects: kind 0 vertex, 1 pixel, 2 hull, 3
// domain, 4 compute.
void R_MakeLayerShader(int32_t kind, void* bytecodeMember, void* shader);
void R_ReleaseLayerShader(void* shader);
// The front end's per-frame counts (reactive-motion actors, helicopter
// points) start again with each frame.
void R_ResetSceneFrameCounts();
