// Drawing a view's draw lists: either a worker recorded the list into a
// deferred command list, which the render thread joins and executes on the
// immediate context at the list's place, or the render thread draws the
// list itself through the list's own routine. The same routines record on
// the workers (worker command "draw") into a pool context, so both roads
// issue the same calls. Also the prepass and opaque groups of the scene.
#pragma once

#include <cstdint>

#include "renderer/back/frame/r_scene_passes.h"

struct GfxBackEndData;
struct GfxDrawList;
struct GfxDrawListSlot;
struct GfxViewInfo;
class ID3D11DeviceContext;

// What the list routines read of a view; taken from the front end's view
// on whichever thread draws, so workers share nothing with the render
// thread.
struct GfxDrawListView {
  const GfxViewInfo* info;
  uint8_t flags;           // R_SCENE_VIEW_*
  uint8_t codeInputFlags;  // bit 0 and bit 1 pick depth-stencil modes and flags
  uint8_t velocityPrepassMode;
  uint8_t hudOutline;
  uint32_t sceneTarget;       // the lists drawn after the post-opaque composite
  uint32_t firstSceneTarget;  // the prepass and opaque lists, drawn before it
  int16_t viewport[4];
  int16_t scissor[4];
  const GfxDrawList* list;  // the list a worker was handed (null: the view's own)
};
void R_DrawListViewOf(const GfxViewInfo* info, GfxDrawListView* out);
// The scene target a camera list draws into: the view's first target for
// the lists of the prepass and opaque groups, which come before the
// post-opaque composite, the scene target for the others.
uint32_t R_DrawListSceneTarget(const GfxDrawListView* view, int32_t listId);

// ---------------------------------------------------------------------------
// The join (render thread)
// ---------------------------------------------------------------------------

// True when the frame's list was not recorded: the caller draws it itself.
// Otherwise waits for the recording, executes it and answers false.
bool R_DrawDrawList(GfxBackEndData* frame, int32_t listId);
// Runs worker commands until the list's recording has dropped its pending
// word (the slot is complete then).
void R_WaitDrawListRecording(GfxBackEndData* frame, int32_t listId);
void R_ExecuteRecordedDrawList(int32_t listId, GfxDrawListSlot* slot, const char* name);

// One list at its place: joined, or drawn by its routine on the immediate
// context.
void R_DrawViewList(const GfxDrawListView* view, GfxBackEndData* frame, int32_t listId);

// The groups of the scene.
void R_DrawPrepassLists(const GfxDrawListView* view, GfxBackEndData* frame);
void R_DrawOpaquePrepassLists(const GfxDrawListView* view, GfxBackEndData* frame);
void R_DrawLightmapPrepassLists(const GfxDrawListView* view, GfxBackEndData* frame);
void R_DrawLitTablePrepassList(const GfxDrawListView* view, GfxBackEndData* frame, int32_t index);
void R_DrawOpaqueLists(const GfxDrawListView* view, GfxBackEndData* frame);
void R_DrawLightmapLists(const GfxDrawListView* view, GfxBackEndData* frame);
void R_DrawLitTableList(const GfxDrawListView* view, GfxBackEndData* frame, int32_t index);

// ---------------------------------------------------------------------------
// The list routines (any thread; `context` the deferred or immediate one)
// ---------------------------------------------------------------------------

// Draws list `listId` of the view into the context with the list's own
// routine; `recorded` picks the worker road where the two differ (the
// lightmap prepass lists). Ids without a routine draw nothing.
void R_DrawListWithRoutine(const GfxDrawListView* view, int32_t listId, ID3D11DeviceContext* context, bool recorded);

void R_DrawOpaquePrepassList(const GfxDrawListView* view, int32_t listId, ID3D11DeviceContext* context, int32_t index);
void R_DrawLightmapPrepassList(const GfxDrawListView* view, int32_t listId, ID3D11DeviceContext* context,
                               int32_t index);
void R_DrawLitPrepassList(const GfxDrawListView* view, int32_t listId, ID3D11DeviceContext* context, int32_t index);

// The settings a list routine chose (tests read the last one of a thread).
struct GfxListDrawSettings {
  int32_t listId;
  uint32_t target;           // the target chosen on the source state
  int32_t depthStencilMode;  // -1: the routine sets none
  uint32_t flags;            // bit 6 / bit 7 of the list's flag word
  uint8_t velocityOutput;
  uint8_t velocityStateMode;
  int32_t prepassMode;  // -1: not a prepass list
  uint8_t depthSorted;
  uint32_t boundSuite;   // R_RENDERTARGET_SET_NONE when one target
  uint32_t boundTarget;  // R_RENDERTARGET_NONE when a suite
  bool drew;
  bool fogScaled;  // the depth-hack fog was written
  float fog[4];
  float atmosFog2[4];
};
GfxListDrawSettings R_LastListDrawSettings();

// The list's marker as the routines leave it in the device's call stream.
const char* R_DrawListMarker(int32_t listId);

// ---------------------------------------------------------------------------
// Worker recording
// ---------------------------------------------------------------------------

// The handler of worker command "draw".
struct GfxDrawListCmd;
void R_RecordDrawList(const GfxDrawListCmd* cmd);

// Lists recorded and executed since the process began.
uint32_t R_GetDrawListsRecorded();
uint32_t R_GetDrawListsExecuted();
