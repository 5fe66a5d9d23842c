// Frame execution: the three steps in which the executing thread (the render
// thread, or the main thread when a frame is not threaded) runs a frame
// record, each a table of named steps; the walk over a frame's 2D render
// command list with its 29-slot dispatch table; and the group-selecting walk
// of the per-view and UI-panel passes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct GfxBackEndData;

// ---------------------------------------------------------------------------
// The command path's memory
// ---------------------------------------------------------------------------

// Once from the device start-up: the command buffer size (R_CMD_LIST_BYTES),
// the model lighting cache behind the constant blocks, the two render
// command buffers (made once; a second start keeps them), the scene's
// per-entity buffers, and a dynamic buffer left mapped is unmapped. The
// skinning buffers are made with the device objects, which a lost-device
// reset makes again.
void R_InitRenderCommands();
// The command buffer of a record parity (0 or 1; null before the first
// start or for another parity).
const uint8_t* R_GetRenderCommandBuffer(int32_t parity);

// ---------------------------------------------------------------------------
// The steps of a frame
// ---------------------------------------------------------------------------

// Begins the backend frame of the record (makes it current; with flags bit 0
// counts a backend frame and runs the per-frame start steps).
void R_BeginBackendFrame(GfxBackEndData* frame);
// The scene step on the current record: per-frame uploads, the scene view,
// the frame fence, the image update, the wait for the record's completion
// and the device-lock hand-off to waiters.
void R_ExecuteFrameScene();
// The 2D step: nothing without flags bit 1; an aborted record ends it at
// once; otherwise the 2D command list is walked into the frame buffer.
void R_ExecuteFrame2D();
// The current record (null outside a frame's execution).
GfxBackEndData* R_GetBackendCurrentFrame();
// Frames that began new backend work (flags bit 0) since the process began.
uint32_t R_GetBackendFrameStarts();
// Of the executed frames, those the render thread did not execute.
uint32_t R_GetBackendFramesExecutedOffThread();

// The present at the end of an executed frame, when its flags have bit 1
// (`activationChanged`: the activation change its record carried), timed
// by R_PresentTimeBegin / R_PresentTimeEnd. `issueSequence`: the frame
// limiter's count of the frame (0: not counted); a counted frame that is
// not presented is settled with the limiter.
void R_PresentIfRequested(uint32_t flags, bool activationChanged, uint32_t issueSequence);
// A frame the limiter counted that will not be presented (dropped, given
// up, no swap chain): counted presented without a fence. 0 does nothing.
void R_SettleUnpresentedFrame(uint32_t issueSequence);

// r_scaleViewport as the last backend frame began (kept while the device
// is lost).
bool R_GetBackendViewportScale();
// The 2D pixel aspect the last 2D step set up: the frame buffer's height
// times the display's pixel aspect, over its width.
float R_GetBackend2DPixelAspect();
// The default command state the last 2D step drew with (null before the
// first).
struct GfxSourceState;
const GfxSourceState* R_GetBackend2DSourceState();

// The image update of the front end: asked for with its work (any thread,
// under the frame's spin flag), run by the next scene step after a
// completed frame; true while it runs.
void R_RequestBackendImageUpdate(void (*update)());
bool R_IsBackendImageUpdateRunning();
// The last completed record, until the next scene step has run the pending
// image update (null: none).
GfxBackEndData* R_GetLastCompletedFrame();

// What the steps did since the process began (tests read them): constant
// blocks mapped and written, dynamic-data copies and the bytes of the last
// one, letterbox passes and the quad (x0, y0, x1, y1) of the last.
struct RBackendStepCounts {
  uint32_t constantBlocksUploaded;
  uint32_t dynamicCopies;
  uint32_t dynamicBytesCopied;
  uint32_t letterboxes;
  float letterboxQuad[4];
};
RBackendStepCounts R_GetBackendStepCounts();

// The frame ended last used at least this much of its dynamic data buffer;
// the client then asks for a corpse to be removed.
inline constexpr uint32_t R_FRAME_DATA_NEARLY_FULL_BYTES = 0xE00000;
bool R_IsFrameDataNearlyFull();
// The dynamic data buffer set a frame record was begun with (null: none).
struct DynamicBufferSet;
const DynamicBufferSet* R_GetFrameDynamicData(const GfxBackEndData* frame);

// The names of the steps that ran, oldest first, while a test records them
// (steps that later work replaces record their names until then).
void R_RecordBackendSteps(bool on);
std::vector<std::string> R_BackendStepNames();
void R_ClearBackendSteps();

// ---------------------------------------------------------------------------
// The render command list
// ---------------------------------------------------------------------------

inline constexpr int32_t R_RENDER_CMD_SLOTS = 29;
inline constexpr uint8_t R_CMD_GROUP_PANEL = 0x80;     // bits 0-5: the panel
inline constexpr uint8_t R_CMD_GROUP_POST_BLUR = 0x40;
inline constexpr uint8_t R_CMD_GROUP_PANEL_MASK = 0x3F;

// A handler gets the walk's cursor and advances it past its command.
using RenderCmdHandler = void (*)(const uint8_t** cursor);
// The dispatch table (slot 0 empty) and the handler names.
const RenderCmdHandler* R_GetRenderCmdTable();
const char* R_GetRenderCmdName(uint8_t type);
// The stand-in drawing of the recording device answers the commands it can
// draw (null: every command only advances by its size).
void R_SetRenderCmdDrawer(void (*draw)(const uint8_t* cmd));

// A command list: its first command and the bytes it may take (a command
// whose size is below 4, is not a multiple of 4 or runs past the end ends
// the walk with one warning).
struct RenderCmdList {
  const uint8_t* first;
  uint32_t bytes;
};
// The ordinary walk of the 2D step: commands of a panel or of the post-blur
// group are skipped; the others go to their handlers. Returns the commands
// handled.
int32_t R_WalkRenderCmds(RenderCmdList list);
// The group-selecting walk: with postBlur set exactly the post-blur commands;
// otherwise the ordinary ones for panel -1, or those of panel `panel`.
int32_t R_ExecuteCategoryCmds(RenderCmdList list, int32_t panel, bool postBlur);
// Whether a post-blur command comes before the end marker.
bool R_ListHasPostBlurCmds(RenderCmdList list);
// Commands of a type that the backend's own handlers executed since the
// process began (0 for the types the stand-in drawing still answers).
uint32_t R_GetBackendHandledCmdCount(uint8_t type);
// Walks that ended at a damaged command since the process began.
uint32_t R_GetDamagedCmdListCount();
