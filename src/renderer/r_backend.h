// The render backend as the rest of the renderer and the client game use
// it: the frame records handed to the render thread and their two
// alternating command lists, the render thread with its device lock, pauses
// and screen-update nesting, the sort of draw surfaces, the compute command
// lists, and the backend's services to the front end and the HUD.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "renderer/r_public.h"
#include "renderer/r_shared_records.h"

struct GfxImage;
struct GfxViewInfo;
struct GfxSceneDef;
struct Material;
class ID3D11Device;
class ID3D11DeviceContext;

// ===========================================================================
// Command lists and frame records
// ===========================================================================

// One render command list: the main thread writes one while the render
// thread executes the other. Types 0-9 may use the whole capacity; drawing
// types (10 and up) leave the last R_CMD_RESERVE_BYTES to them.
inline constexpr uint32_t R_CMD_LIST_BYTES = 0x30000;
inline constexpr uint32_t R_CMD_RESERVE_BYTES = 8192;
inline constexpr uint8_t R_CMD_FIRST_DRAWING_TYPE = 10;
struct GfxCmdList {
  uint8_t* base;
  uint32_t used;
  uint32_t reserveUsed;  // bytes of reserve-class commands
  uint8_t* lastCmd;      // null after a refused request
  uint32_t capacity;
};

// (RenderCmdHeader, the header every command starts with: r_shared_records.h.)

// The frame's data handed to the backend (what the front end and the HUD
// read of it; the rest belongs to the backend's own code).
inline constexpr int32_t R_MAX_FRAME_VIEWS = 4;
inline constexpr int32_t R_MAX_FRAME_DRAW_PASSES = 64;
inline constexpr int32_t R_MAX_FRAME_QUEUED_PASSES = 128;
inline constexpr uint32_t R_FRAME_BEGINS_BACKEND_WORK = 0x1;
inline constexpr uint32_t R_FRAME_DRAWS_2D = 0x2;
static_assert(R_FRAME_BEGINS_BACKEND_WORK == R_ISSUE_BEGINS_BACKEND_WORK && R_FRAME_DRAWS_2D == R_ISSUE_DRAWS_2D);
struct GfxDrawPass {
  int32_t pass;
  const void* list;
};

// The frame's compute command list: one chain of 8-byte records per
// command kind, newest first. The 27 head words lie at the start of the
// buffer (bits 0-23 the newest record's byte offset, R_COMPUTE_CMD_NONE
// when empty; bits 24-31 a record count that wraps at 256); records and
// their data are carved after them by atomic adds on `used`, so recording
// is lock-free from any number of threads.
inline constexpr uint32_t R_COMPUTE_CMD_KINDS = 27;
inline constexpr uint32_t R_COMPUTE_CMD_NONE = 0x00FFFFFFu;
inline constexpr uint32_t R_COMPUTE_CMD_HEADS_BYTES = R_COMPUTE_CMD_KINDS * 4;
static_assert(R_COMPUTE_CMD_HEADS_BYTES == 108);
struct GfxComputeCmdList {
  uint8_t* base;
  uint32_t capacity;     // bytes (offsets must stay below R_COMPUTE_CMD_NONE)
  uint32_t headsOffset;  // 0
  // Raised by every init and reset: a recording thread's claimed span of
  // an earlier frame is not used again.
  std::atomic<uint32_t> generation;
  // Every recording thread adds to it: a cache line of its own keeps the
  // fields every claim reads off the line the claims fight over.
  alignas(64) std::atomic<uint32_t> used;  // R_COMPUTE_CMD_HEADS_BYTES after a reset
  uint8_t pad[60];
};
// A record: the previous record of its kind (R_COMPUTE_CMD_NONE ends the
// chain), then where its data lies.
struct GfxComputeCmdRecord {
  uint32_t previous;
  uint32_t data;
};
static_assert(sizeof(GfxComputeCmdRecord) == 8);

// The frame's view as the subdivision compute passes read it: the
// view-projection matrix (rows), the view origin, and the translation of
// skinned positions.
struct GfxSubdivFrameView {
  float viewProjection[4][4];
  float origin[3];
  float skinnedOffset[3];
};

struct DynamicBufferSet;
struct ReactiveSet;
class ID3D11Query;
struct GfxBackEndData {
  uint32_t recordIndex;  // 0 or 1
  uint32_t frameCount;   // the renderer frame it was begun in
  GfxCmdList* cmdList;
  uint32_t flags;        // R_FRAME_*
  bool threaded;         // executed by the render thread
  int32_t viewCount;
  int32_t viewIndex;     // the current view
  int32_t viewParmsUsed; // next free view-parameters record
  int32_t shadowViewCount;
  uint32_t shadowCastingLights[8];  // bit per primary light (least significant first)
  float sunDirection[3];
  uint32_t sunFlags;
  float sunColor[3];
  // The sun was moved away from the map's own direction: the sun-shadow
  // world runs do not use the precomputed caster sets.
  bool sunCasterTestOverride;
  std::atomic<uint32_t> stageDone[4];  // compute recorded, stages 1 to 3
  std::atomic<uint32_t> shadowSetupDone;
  std::atomic<uint32_t> complete;
  std::atomic<uint32_t> aborted;
  bool hudLightingDone;  // CG_UpdateHudLighting's once-a-frame mark
  uint32_t viewCmdsStart[R_MAX_FRAME_VIEWS];
  uint32_t cmdsEnd;
  int32_t drawPassCount;
  GfxDrawPass drawPasses[R_MAX_FRAME_DRAW_PASSES];
  uint32_t issueSequence;
  bool activationChanged;  // taken from the window at the frame's end, for its present
  uint32_t gpuFrame;  // the issued-frame count the render thread began it as
  // Draw lists recorded on worker threads: per list id its slot, and
  // whether this frame's list is recorded by a worker.
  GfxDrawListSlot drawListSlots[R_DRAW_LIST_SLOT_COUNT];
  uint32_t drawListRecorded[R_DRAW_LIST_SLOT_COUNT];
  // The front end's view records of the frame, by view index (null: none).
  const GfxViewInfo* views[R_MAX_FRAME_VIEWS];
  // The "draw" passes in the order the front end queued them.
  int32_t queuedPassCount;
  int32_t queuedPasses[R_MAX_FRAME_QUEUED_PASSES];
  // Compute work: the list the front end records into, the frame's
  // dynamic data buffer (and the previous frame's, for velocity), the
  // deferred context the worker path records into (null: the render
  // thread executes the list itself) and the mark the worker clears.
  GfxComputeCmdList computeCmds;
  const DynamicBufferSet* dynamicData;
  const DynamicBufferSet* previousDynamicData;
  ID3D11DeviceContext* computeDeferred;
  std::atomic<uint32_t> computePending;
  GfxSubdivFrameView subdivView;
  // Skinning runs in compute: the frame's dynamic data stays unmapped.
  bool computeSkinning;
  // r_asyncCompute as the frame began (with r_subdiv it forces compute
  // skinning).
  bool asyncCompute;
  // The renderer's frame count modulo 3 as the frame began.
  uint32_t frameMod3;
  // Per-object constant blocks: the set of 256-byte blocks the front end
  // writes this frame (one GPU constant buffer each) and how many it used;
  // the scene step uploads them.
  ReactiveSet* constantBlocks;
  std::atomic<int32_t> constantBlockCount;
  // The GPU event ended after the frame's scene work.
  ID3D11Query* frameFence;
  // The 3D UI panels' share of the frame's 2D commands: per panel
  // category its commands and drawing weight, taken when the frame's
  // commands end.
  uint32_t ui3dCounts[6][2];
};

// The record the main thread is building (null outside a frame) and the one
// the render thread last took (the backend sets it).
GfxBackEndData* R_GetFrameData();
GfxBackEndData* R_GetExecutingFrameData();
// The command list of the frame being built, and the list's index.
GfxCmdList* R_GetCommandList();
int32_t R_GetCommandListIndex();
// (R_GetCommandBuffer, the space of a command in this list: r_2d.h.)

// The frame road on the main thread: begin a record, issue it
// (R_IssueRenderCommands, r_public.h), end it (hand it over or execute it
// here), wait until the render thread has executed and presented every
// frame handed to it.
void R_BeginFrameData();
void R_EndFrameData();
// Whether the frame being built was issued, and handed over before its end.
bool R_IsFrameIssued();
bool R_IsFrameSubmittedEarly();
// Frames handed over before their end since the process began.
uint32_t R_GetFramesHandedOverEarly();
void R_SyncRenderThreadFrames();

// Frames that began new backend work and were executed (a dropped frame
// does not count).
uint32_t R_GetBackendFramesExecuted();

// ===========================================================================
// The render thread, the device lock and the screen-update nesting
// ===========================================================================

// The render thread's start, its pauses, the taking of the device lock and
// the screen-update nesting are declared with the rest of what the engine
// calls of the renderer (r_public.h); these are the rest of the protocol.
// The device lock: whether the caller holds it, its release, and whether
// a thread blocks in R_AcquireDeviceLock.
bool R_HoldsDeviceLock();
void R_ReleaseDeviceLock();
bool R_DeviceLockHasWaiters();
// The renderer finished its start-up: the render thread may run.
void R_SetRenderThreadReady();
// The renderer shuts down: the render thread is paused (the main thread
// holds the device) and may not run until the next start-up's
// R_SetRenderThreadReady; it is not ended.
void R_ParkRenderThread();
// Ends the render thread and waits for it: only when the window and the
// device go (the quit's last step, a test's teardown), so that the next
// start-up spawns a thread on its own thread objects.
void R_StopRenderThread();
bool R_IsRenderThreadUpdatingScreen();
int32_t R_GetRenderThreadUpdateNesting();
bool R_IsRenderThreadPaused();

// What the render thread calls of its neighbours while it keeps the screen
// alive (each may be null): the loading screen's update on this thread and
// the database's streaming kick.
struct RBackendScreenHooks {
  void (*updateLoadingScreen)();
  void (*kickStreaming)();
};
void R_SetBackendScreenHooks(const RBackendScreenHooks* hooks);

// ===========================================================================
// Draw surfaces and compute command lists
// ===========================================================================

// (DrawSurf: r_shared_records.h.)
// Sorts in place by the 128-bit key, allocating nothing (the sort's own
// interface: renderer/back/draw/r_sort_drawsurfs.h).
void R_SortDrawSurfs(DrawSurf* surfs, int32_t count);

// Recording into a frame's compute command list (any thread). The list
// over `capacity` bytes at buffer, with nothing used yet; a reset empties
// every head and leaves the heads' bytes used.
void R_InitComputeCmdList(GfxComputeCmdList* list, uint8_t* buffer, uint32_t capacity);
void R_ResetComputeCmdList(GfxComputeCmdList* list);
// Links a record of `kind` whose data lies in the list's buffer; false,
// with warning 105, when the list is full (the record is dropped), and for
// a kind outside 0-26 or data outside the buffer.
bool R_AddComputeCmd(GfxComputeCmdList* list, uint32_t kind, const void* data);
// Bytes for a record's data; null, with warning 105, when they do not fit.
// Small claims of a thread come from a 2 KB span it takes from the list,
// so a frame may leave up to 2 KB unused per recording thread.
void* R_AllocComputeCmdData(GfxComputeCmdList* list, uint32_t size);
void* R_AllocComputeCmdDataAligned(GfxComputeCmdList* list, uint32_t size, uint32_t alignment);


// ===========================================================================
// Services to the front end and the HUD (recorded; kept where callers
// read them back)
// ===========================================================================

// HUD 3D effects: six lists collected per frame and copied to a view.
inline constexpr int32_t R_HUD_FX_LISTS = 6;
inline constexpr int32_t R_HUD_FX_PER_LIST = 32;
struct GfxHudFxLists {
  int32_t counts[R_HUD_FX_LISTS];
  const void* effects[R_HUD_FX_LISTS][R_HUD_FX_PER_LIST];
};
void R_BeginHudFxFrame();
bool R_AddHudFx(int32_t list, const void* effect);
void R_AddHudFxToView(GfxHudFxLists* viewBlock);

// Sampled lighting: a handle per sample, its record from a table a test (or
// the world) sets; null for a handle the table has no record of (no sample).
// (GfxLightingData: r_shared_records.h.)
uint8_t R_SampleLighting(const float* origin, float halfExtent);
const GfxLightingData* R_GetLightingData(uint8_t handle);
void R_SetLightingTable(const GfxLightingData* records, int32_t count);
// The world's primary lights as a table a test (or the world) sets: the
// count, and a copy of one record (false past the table).
// (GfxPrimaryLight: renderer/back/draw/r_surface_lights.h.)
struct GfxPrimaryLight;
uint32_t R_GetPrimaryLightCount();
bool R_GetPrimaryLight(uint32_t index, GfxPrimaryLight* out);
void R_SetPrimaryLightTable(const GfxPrimaryLight* lights, int32_t count);
// The view's lighting record: 32 bytes of the entry at the origin.
struct GfxViewLighting {
  uint8_t bytes[32];
  bool valid;
};
void R_SetupViewLighting(GfxViewLighting* lighting, const float* origin);
void R_SetViewLightingEntries(const uint8_t (*entries)[32], int32_t count);

// Materials.
bool R_MaterialIsDefault(const Material* material);
bool Material_IsUiOnly(const Material* material);

// The light set of a surface: up to four primary lights and a count.
// (GfxLightSetRecord: r_shared_records.h.)
void R_ResolveLightSet(GfxLightSetRecord* out, uint32_t lightSet, const GfxBackEndData* frame);
void R_SetLightSetTable(const GfxLightSetRecord* records, int32_t count);

// Stage words of the frame being built; the backend waits on them.
void R_MarkStage1Done();
void R_MarkStage2Done();
void R_MarkStage3Done();
void R_MarkShadowSetupDone();

// Cell marks: one bit per world cell, highest bit of each word first.
void R_ClearCellMarks();
void R_MarkCell(int32_t cell);
void R_ProcessMarkedCells(void (*perCell)(int32_t cell));

// Depth of field: the view's block asks for blur.
struct GfxDepthOfField {
  float viewModelStart, viewModelEnd;
  float nearStart, nearEnd;
  float farStart, farEnd;
  float nearBlur, farBlur;
  float focusDistance, focusAmount;
};
bool R_DofNeeded(const GfxDepthOfField* dof);

// The filmic tonemap curve of mode 2 from the view's values.
struct GfxTonemapValues {
  float black, white, crossover, shoulder, toe;
};
void R_ComputeFilmicCurve(const GfxTonemapValues* values, float exposure, float outConstants[8]);
uint32_t R_GetRenderTargetMipCount();

// Operations recorded only until the backend's Parts exist.
void R_SubmitSceneFlags(uint32_t frameFlags);
void R_QueueComputeCmds();
void R_InitViewMaterialTables(void* frameTables, const void* world);
void R_FinishShadowSetup(GfxViewInfo* viewInfo);
void R_SetupViewTargets(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, void* targetBlock);
void R_SetupPostEffects(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef);
void R_BalanceOpaqueLists(void* lists, int32_t count);
bool R_MapFlareBuffer(void* bufferPair);
void R_UnmapPendingDynamicBuffer();
// The occlusion query's part and the static geometry it may own:
// renderer/front/r_occlusion.h.
void R_BoundEntWorkerCmd(void* record);
void R_SkinModelWorkerCmd(void* record);
void R_RecordComputeCmds(void* record);
// The "draw" job: records one draw list of the frame, then clears the
// list's recording-in-progress word.
struct GfxDrawListCmd {
  GfxBackEndData* frame;
  int32_t pass;
  std::atomic<uint32_t>* inProgress;
  const void* list;
};
void R_DrawListWorkerCmd(void* record);
// Whether the backend records draw lists on worker threads (a view's
// lists-on-workers flag).
bool R_BackendRecordsListsOnWorkers();
// The earlier frame the backend still holds for presenting again (null:
// none), the conditions that keep it, and the spin flag that the backend
// thread and the workers take by compare-and-swap while they hand it off.
GfxBackEndData* R_GetBackendHeldFrame();
void R_SetBackendHeldFrame(GfxBackEndData* frame);
// Lets the held frame go when it is still `frame`.
void R_ReleaseBackendHeldFrame(GfxBackEndData* frame);
bool R_IsBackendImageUpdateInProgress();
bool R_IsCinematicPlaybackBusy();
std::atomic<uint32_t>* R_GetBackendHandOffFlag();
void R_SetupSpotShadowView(void* light);
// The frame records' dynamic meshes, deferred contexts and compute memory:
// made at device creation (and after a lost-device reset), released at the
// device's shutdown (a second release does nothing).
void R_InitDynamicMesh();
void R_ShutdownDynamicMesh();
// A GPU buffer of at least 12 bytes, a raw view of it, and its release.
bool R_AllocGpuBuffer(uint32_t bytes, uint32_t bindFlags, uint32_t miscFlags, const void* data, const char* label,
                      void** outBuffer);
bool R_CreateRawBufferView(void* buffer, uint32_t bytes, void** outView);
void R_ReleaseAndClearGpuBuffer(void** buffer);

// The recording device the backend draws with (null before the renderer
// started or without a device).
ID3D11Device* R_GetDevice();
ID3D11DeviceContext* R_GetImmediateContext();
