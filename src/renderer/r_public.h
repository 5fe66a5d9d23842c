// Renderer (device, front end, backend): what the engine core, the window
// layer and the asset database use of it. A recording stand-in: it keeps
// the render-thread update nesting, the pause and device-lock flags, the
// memory ranges handed to the device, the renderer dvars the core reads,
// and answers every resource hook with a null object, as the real renderer
// does with `r_loadForRenderer` off.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"

struct GfxImage;
struct GfxMap;
struct Material;
struct VertexDecl;
struct VertexShader;
struct PixelShader;
struct HullShader;
struct DomainShader;
struct ComputeShader;
struct XSurface;
struct XModel;

// Handles the renderer hands out (opaque; 0/null is the default object).
using MaterialHandle = Material*;
using XModelHandle = XModel*;

// =====================================================================
// Render device, images and 2D drawing
// =====================================================================

// True when the render device exists and needs no recovery; on the main
// thread a device that needs recovery is recovered and the answer is false.
bool R_CheckDeviceState();
bool R_CheckDeviceUsable();
// Near the start of the client frame: waits out the render thread's backlog
// and the frame budget the common frame left, running queued worker
// commands meanwhile.
void R_PaceFrame();
// Allocates the image system's first record inside the "$init" scope.
void R_InitImageAllocator();
// The main thread takes the render lock and the renderer starts its backend
// thread (Sys_SpawnRenderThread: slot 1, "Backend"), which waits until the
// renderer is ready. "Failed to create render thread" is an error of code 0.
// R_BeginRenderThread (renderer/device/r_init.h) is the start-up's way in.
void R_InitRenderThread();
bool R_IsRenderThreadStarted();
// Recursive lock of the GPU immediate context.
void R_LockGfxContext();
void R_UnlockGfxContext();
// Raise / lower by one the nesting of render-thread screen updates.
void R_PushRenderThreadUpdate();
void R_PopRenderThreadUpdate();
// Releases the main thread's ownership of the device mutex (force 0: only
// when the render state exists and is owned).
void R_ReleaseDevice(int32_t force);

// The image asset of that name through the database (its default image
// when no zone holds the name; null without a database).
GfxImage* R_RegisterImage(const char* name);

// Release hooks and asset-change steps.
void R_ReleaseTexture(GfxImage* image);
void R_ReleaseZoneRenderStates(uint16_t zoneIndex);
// The backend lets go of every resource it binds, under the GPU context
// lock, when the device exists and is not lost, and the shader preload
// drops its queue (before assets are freed).
void R_BackendUnbindUnderLock();

// Load hooks of images and buffers (database thread). Slots are the 8-byte
// members of loaded records, which lie at 4-aligned places: they are passed
// by address and written whole. With `r_loadForRenderer` off every slot
// receives null.
int32_t R_InitImageStreamState(GfxImage* image, uint8_t* streamState);
// pixelsMember: the image's pixel data member, pointing at the bytes just
// read (not kept after the call).
void R_LoadImageTexture(void* pixelsMember, GfxImage* image);
void Load_VertexBuffer(void* slot, const void* data, int32_t byteCount);
void Load_IndexBuffer(void* slot, const uint16_t* indices, int32_t indexCount);
void R_CreateBufferView(void* viewSlot, void* buffer, uint32_t byteSize, const char* label);
void R_CreateElementBuffer(void* bufferSlot, const void* data, uint32_t count, const char* label);
void R_CreateElementBufferView(void* viewSlot, const void* bufferSlot, const char* label);
void R_CreateDataBuffer(void* bufferSlot, const void* data, uint32_t byteSize, const char* label);
void R_CreateDataBufferView(void* viewSlot, void* buffer, const void* data, uint32_t byteSize, const char* label);

// Image streaming memory (the arena, level uploads and drops):
// renderer/device/r_image_stream.h.

// =====================================================================
// Renderer front end
// =====================================================================

// Returns when the front end's queues (1 to 31) have no pending commands,
// running queued commands meanwhile (the end of a front-end frame, a lost
// device, shutdown).
void R_WaitFrontEndWorkerCmds();
// Sets up the worker queues; when sys_smp_allowed is set, creates eight
// worker threads (slots 2-9), suspended until the render device exists; a
// failure raises error code 0 "Failed to create thread".
inline constexpr int32_t R_WORKER_THREAD_COUNT = 8;
void R_InitWorkerThreads();
// Stores the frame clock in milliseconds; each call is one renderer frame.
void R_SetFrameTime(int32_t frameTime);
int32_t R_GetFrameTime();
// The world's renderer data is set up (a map is loaded).
bool R_IsWorldSetUp();
// Renderer frames so far (wraps).
uint32_t R_GetFrameCount();
// The rate value of the current frame record: how fast the frame runs
// against real time (1 at the nominal rate). Any thread may read it.
float R_GetFrameRate();
// The portal group named by the canonical string index of an entity's
// targetname is enabled or disabled (the client command "enablepg").
void R_EnablePortalGroup(int32_t nameIndex, bool enable);
// True while the renderer has deferred work that zones must not change
// under.
bool R_HasDeferredWork();
// Applies the shadow-map setting with the render thread paused (1: force
// the shadow maps off).
void R_UpdateShadowMapEnable(int32_t forceOff);
// Waits until no worker-command queue has pending commands, running them
// meanwhile.
void R_WaitAllWorkerCmds();
// Runs queued worker commands on the calling thread until test answers
// non-zero and returns that answer. With mayWait 0 it also returns 0 once
// nothing is runnable; otherwise it waits for new work in 1 ms steps (the
// main thread pumps its window messages meanwhile, and a holder of the
// device lock lets a waiting thread have it for a moment).
uint32_t R_ProcessWorkerCmdsUntil(uint32_t (*test)(), uint32_t mayWait);
// After R_ProcessWorkerCmdsUntil found nothing runnable: sleeps up to ms
// until a producer queues a command (counted as a sleeper, so the producer
// wakes it); a queued command that waits on another keeps a 1 ms poll.
void R_WaitForWorkerCmdsFor(uint32_t ms);
// The world asset is unloaded (or the device lost): the front end forgets
// it when it is the current world, and its GPU buffers and texture go.
void R_ReleaseWorldResources(GfxMap* map);
// The sun shadow's cached tiles all invalid (a new common world).
void R_InitSunShadowCache();
// gridMember: a material texture's member that points at a just-loaded
// water grid, resampled to the `r_picmip_water` size.
void R_ResizeWaterGrid(void* gridMember);
// cacheRecord: {u32 size, buffer slot, view slot}.
void R_CreateSubdivCacheBuffer(void* cacheRecord);
// subdivMember: the surface's member pointing at its subdivision record.
void R_CreateSubdivLevelBuffers(void* subdivMember, XSurface* surface);
// Level-of-detail settings of the scene being built, read by the models'
// LOD choice: per LOD ramp type a distance scale and bias, the current LOD
// and cull distance factors and the streaming distance factor.
inline constexpr int32_t R_LOD_RAMP_TYPE_COUNT = 2;
struct RLodSettings {
  float viewOrigin[3];
  float rampScale[R_LOD_RAMP_TYPE_COUNT];
  float rampBias[R_LOD_RAMP_TYPE_COUNT];
  float lodScale;
  float cullScale;
  float streamingFactor;
};
const RLodSettings* R_GetLodSettings();
// The lighting handle of a world position.
uint8_t R_GetLightingHandleForPoint(const float* position);
// Case-folding name hash (material texture slots are matched by it):
// h = (c | 0x20) ^ (h * 33) over the name's signed bytes, from 0; 0 for an
// empty name.
uint32_t R_HashString(const char* text);

// Worker commands: a fixed-size record copied into the queue of its type
// (37 queues, 0 to 36, each with its record size and capacity; lower
// numbers are taken first). Queue 0 ("physics") runs physics worlds to a
// time; 33 is "stream tabulation".
inline constexpr int32_t WRKCMD_PHYSICS = 0;
inline constexpr int32_t WRKCMD_STREAM_TABULATION = 33;
inline constexpr int32_t R_WORKER_CMD_TYPES = 37;
// The job a queue runs, given the record (queues 11, 16-19 and 29, whose
// record is one value, are given that value as the pointer instead).
using RWorkerCmdHandler = void (*)(const void* data);
// Binds the job of a queue owned above the renderer (physics, effects, the
// interface, the database); null unbinds it (its commands are then taken
// and dropped). The owner's records fill the queue's record size.
void R_SetWorkerCmdHandler(int32_t type, RWorkerCmdHandler handler);
// The same for an owner whose record is cmdSize bytes, less than the
// queue's record size: only cmdSize bytes are read from each record it
// queues, the rest of the queued copy is zero. A size above the queue's
// record size is refused (nothing is bound).
void R_SetQueuedWorkerCmdHandler(int32_t type, RWorkerCmdHandler handler, uint32_t cmdSize);
// The record size of the queue (0 for a bad type).
uint32_t R_GetWorkerCmdSize(int32_t type);
// The wait tests of the effect passes, which the effects own: the table's
// slots 0, 1 and 3 are queues 9 ("fx pass 0"), 10 ("fx pass 2") and 12
// ("fx pass 4"); slot 2 (the glass queue) has none. A test answers true
// while the head record must still wait. Binding another slot is refused;
// null unbinds (the renderer then tests the records' stage bytes itself).
using RWorkerCmdWaitTest = bool (*)(const void* record);
inline constexpr int32_t R_WAIT_TEST_FX_PASS0 = 0;
inline constexpr int32_t R_WAIT_TEST_FX_PASS2 = 1;
inline constexpr int32_t R_WAIT_TEST_FX_PASS4 = 3;
inline constexpr int32_t R_WAIT_TEST_SLOTS = 4;
void R_SetWorkerCmdWaitTest(int32_t slot, RWorkerCmdWaitTest test);
// The test bound in the slot (null when none is, or for a bad slot).
RWorkerCmdWaitTest R_GetWorkerCmdWaitTest(int32_t slot);
// Queues a copy of the record; callable from any thread. A full queue may
// run the command on the caller before the call returns.
void R_AddWorkerCmd(int32_t type, const void* data);
// Queues count records of one type, stride bytes apart (at least the bytes
// one record of the queue takes), as count calls of R_AddWorkerCmd in order
// would; those that find room go in with one reservation and one publish.
// Records past the room meet the full queue one by one.
void R_AddWorkerCmds(int32_t type, const void* records, uint32_t count, uint32_t stride);
// Runs one command now on the calling thread.
void R_RunWorkerCmd(int32_t type, const void* data);
// Takes and runs ready commands of one queue on the calling thread (ten at a
// time from a queue without a blocked test when allowBatch is set and ten
// are ready); 1 when at least one ran, 0 when none was ready or the head
// was refused.
uint32_t R_TakeWorkerCmds(int32_t type, uint32_t allowBatch);
// Return when the queue has no pending commands, running queued commands
// meanwhile: the first form steers every thread to the queue first, the
// second is the main thread's form. The physics wait uses the second on the
// main thread and the first elsewhere.
void R_WaitWorkerCmdQueue(int32_t type);
void R_WaitWorkerCmdQueueMainThread(int32_t type);
// Runs only the queue's commands on the calling thread until it has none
// pending.
void R_DrainWorkerCmdQueue(int32_t type);
// Waits until the word of draw list listIndex in the frame's draw-list
// progress words reads 0 (the draw job clears it).
void R_WaitDrawListWorkerCmds(std::atomic<uint32_t>* progressWords, int32_t listIndex);
// Applies changes of "r_smp_worker_thread0".."7": after every worker
// command finished, suspends or resumes the worker of slot 2 + i.
void R_UpdateWorkerThreadEnables();
// Small queries: queue 11 ("glass"), 5 ("bound ent") or 35
// ("lui_workercmd_gc") has pending commands; the render device is not lost.
bool R_GlassWorkerCmdsPending();
bool R_BoundEntWorkerCmdsPending();
bool R_LuiGcWorkerCmdsPending();
bool R_IsDeviceUsable();
// Queues the entity's bounds job (queue 5).
void R_AddBoundEntWorkerCmd(void* entity);

// =====================================================================
// Render backend
// =====================================================================

// The engine's render lock as the GPU device lock: taken counting the
// thread as a waiter while it blocks.
void R_AcquireDeviceLock();
void R_ClearRenderPauseRequests();
void R_FlagErrorRecovery();
// Stops the render thread and takes the device lock; true on the render
// thread itself.
bool R_PauseRenderThread();
void R_ResumeRenderThread();
// Drops every nesting level of render-thread screen updates, waiting until
// the render thread has left its screen-update loop; returns how many it
// dropped.
int32_t R_PopAllRenderThreadUpdates();
// Raises the nesting again by count (the first level resumes and wakes the
// render thread).
void R_PushRenderThreadUpdates(int32_t count);
void R_ResetAmbientOcclusion();
// Lets the render device go before work that must not hold it; the value
// says what was given up (hand it back to the caller's restore).
int32_t R_YieldDeviceOwnership();
// A model / material by name (the default object when missing).
XModelHandle R_RegisterModel(const char* name);
// Where R_RegisterModel finds models: the asset database's start-up hands
// it its lookup (every name answers null, the default object, until then
// and after the database's shutdown).
struct RModelSource {
  XModel* (*find)(const char* name);
};
void R_SetModelSource(const RModelSource* source);
// Where R_RegisterMaterial finds materials: the asset database's start-up
// hands it its lookup by name (null for a name no loaded zone holds).
struct RMaterialSource {
  Material* (*find)(const char* name);
};
void R_SetMaterialSource(const RMaterialSource* source);
// The world assets ("gfx_map") by name, for R_LoadWorld.
struct RWorldSource {
  const GfxMap* (*find)(const char* name);
};
void R_SetWorldSource(const RWorldSource* source);
MaterialHandle R_RegisterMaterial(const char* name, int32_t flags);
void R_InvalidateMaterialSort();
void R_MarkMaterialSortDirty();
void R_QueueMaterialShaderUpload(Material* material);
void R_ReleaseShader(void* shader);
void R_ReleaseSurfaceBuffers(XSurface* surface);
void R_ReleaseVertexDecl(VertexDecl* decl);
void R_ReleaseMaterialConstantBuffers(Material* material);
void R_ResetSpotShadowCache();
void R_CreateZoneStates8(uint16_t zoneIndex, void** handles, const void* descriptors, uint32_t count);
void R_CreateZoneStates12(uint16_t zoneIndex, void** handles, const void* descriptors, uint32_t count);
void R_CreateZoneStatesKind(uint16_t zoneIndex, void** handles, const void* descriptors, uint32_t count,
                            int32_t kind);
// bytecodeMember: the shader's bytecode member (pointing at the bytes just
// read); each writes the shader object into the record's slot.
void R_CreateVertexShader(void* bytecodeMember, VertexShader* shader);
void R_CreatePixelShader(void* bytecodeMember, PixelShader* shader);
void R_CreateHullShader(void* bytecodeMember, HullShader* shader);
void R_CreateDomainShader(void* bytecodeMember, DomainShader* shader);
void R_CreateComputeShader(void* bytecodeMember, ComputeShader* shader);
// 30 input-layout slots of a vertex declaration's 336-byte layout block,
// made for the vertex shader of the pass that names the declaration (null
// for a declaration loaded on its own).
inline constexpr int32_t VERTEX_DECL_LAYOUT_SLOTS = 30;
void R_CreateVertexDeclLayouts(void* layoutBlock, uint8_t streamCount, const VertexShader* vertexShader);
void R_CreateMaterialConstantBuffers(uint8_t* constantBufferCount, Material* material);
void R_CreateOcclusionData(void** objectSlot, const void* data, uint32_t byteCount);

// =====================================================================
// Renderer dvars the rest of the engine reads
// =====================================================================

// Registers every renderer dvar in its fixed order (renderer/front/r_dvars.h
// keeps the records); again at a renderer restart, which keeps the values.
void R_RegisterDvars();
// `r_elevatedPriority`: run at the high priority class while focused.
bool R_ElevatedPriority();
// `r_displayMode`: "fullscreen", "windowed (no border)" or "windowed".
enum RDisplayMode : int32_t {
  R_DISPLAY_FULLSCREEN = 0,
  R_DISPLAY_WINDOWED_NO_BORDER = 1,
  R_DISPLAY_WINDOWED = 2,
};
RDisplayMode R_GetDisplayMode();
// `vid_xpos`, `vid_ypos`: the window position the window procedure writes.
int32_t R_GetVidXPos();
int32_t R_GetVidYPos();
void R_SetVidPos(int32_t x, int32_t y);
// `r_loadForRenderer`: make GPU objects for loaded assets.
bool R_LoadForRenderer();
// `r_picmip_water`: 0..3.
int32_t R_GetPicmipWater();

// =====================================================================
// What the client shell and the client game use of the renderer. Until
// the renderer exists a recording stand-in (r_client_standin.cpp): every
// call is recorded with its arguments, draws and scene additions draw
// nothing and fonts are registered but empty; the display is the device's
// (R_GetDisplayConfig). The data with stated layouts is kept: the 8
// fog slots of each local client, the packed party colours, the world
// settings, the config-string settings, the reactive-motion actors and the
// helicopter points of the frame.
// =====================================================================

struct DObj;
struct Font;
struct XModel;

inline constexpr int32_t R_MAX_LOCAL_CLIENTS = 1;

struct RDisplayConfig {
  int32_t width;
  int32_t height;
  float displayAspect;  // width / height of the display
  float pixelAspect;    // height * aspect / width
};
// The display the renderer started with (renderer/device/r_init.h starts
// and stops it): the display size, its aspect and the pixel aspect; 640 x
// 480 of square pixels before any device exists.
const RDisplayConfig* R_GetDisplayConfig();

// ---- fonts and 2D drawing (renderer/device/r_font.h, r_2d.h) ----
// Moves a quad's texture coordinates to the material's current flipbook
// cell (a material without cells leaves them).
void R_ApplyMaterialAtlasTexCoords(const Material* material, float* s0, float* t0, float* s1, float* t1);
// Typewriter and subtitle text (drawn as plain text for now).
void R_AddCmdDrawTypewriterText(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                                float yScale, float rotation, const float* color, int32_t style, int32_t startTime,
                                int32_t letterTime);
void R_AddCmdDrawSubtitleText(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                              float yScale, const float* color, int32_t style, const float* shadowColor);
// Shell-shock screen commands.
void R_AddCmdBlurScreen(int32_t blurMs, float x, float y, float w, float h, int32_t localClientNum);
void R_AddCmdCaptureScene(int32_t localClientNum);
void R_AddCmdFlashScreen(float whiteFactor, float shotFactor, float x, float y, float w, float h);
// The frame: begin, 2D state reset, clear, the end of the 3D section, end
// and submit, and the sync command.
void R_ResetDraw2D();
void R_EndScene3D();
void R_EndFrame();
// Issues the frame being built before its end: its flags (bit 0: it begins
// new backend work; bit 1: it draws its 2D commands and is presented),
// whether the render thread executes it, the frame limiter for a presented
// frame, and, threaded once the zone loads are synchronised, the hand-over
// itself (the render thread then waits inside the frame for its end). A
// frame ended without it is issued by R_EndFrame with both bits.
inline constexpr uint32_t R_ISSUE_BEGINS_BACKEND_WORK = 0x1;
inline constexpr uint32_t R_ISSUE_DRAWS_2D = 0x2;
void R_IssueRenderCommands(uint32_t flags);
void R_SyncRenderThread();
// The party colours, packed as the 2D draws use them (Byte4PackRgba).
void R_SetPartyColors(const float (*colors)[4]);
const uint32_t* R_GetPackedPartyColors();  // three values

// ---- fog slots: 8 fog blocks of 156 bytes per local client, then a word;
// the renderer's timed settings slots (renderer/device/r_exposure.h) ----
inline constexpr int32_t R_FOG_SLOT_COUNT = 8;
struct GfxFogBlock {
  float values[39];  // value 5 (the sixth) is 1 for no fog
};
static_assert(sizeof(GfxFogBlock) == 156);
struct GfxFogSlots {
  GfxFogBlock slots[R_FOG_SLOT_COUNT];
  uint32_t activeSlots;  // what the frame's fog step chose
};
static_assert(sizeof(GfxFogSlots) == 1252);
inline constexpr int32_t R_FOG_SLOT_OVERRIDE = 1;
inline constexpr int32_t R_FOG_SLOT_ZONE = 5;
inline constexpr int32_t R_FOG_SLOT_UNDERWATER = 7;
// A slot outside 0..7 or a client outside the table: nothing (null).
const GfxFogBlock* R_GetFogSlot(int32_t localClientNum, int32_t slot);
void R_SetFogSlot(int32_t localClientNum, const GfxFogBlock* fog, int32_t slot);
// Starts the slot's transition (R_StartSettingsTransition).
void R_BlendFogSlot(int32_t localClientNum, int32_t slot, int32_t startTime, int32_t duration);
// Every slot to no fog (zero but value 5, 1.0): R_ClearSettingsSlots.
void R_ResetFogSlots(int32_t localClientNum);
// The 1252 bytes a save game keeps; null outside the table.
GfxFogSlots* R_GetFogSlotsForSave(int32_t localClientNum);

// ---- scene ----
void R_LoadWorld(const char* mapName, uint32_t* outChecksum);
void R_SetSkelTimeStamp(uint32_t stamp, bool flag);
void R_RemoveEntityFromScene(int32_t localClientNum, int32_t entityNum);
void R_SetFrameStatsRecord(void* record);
void R_AddDObjToScene(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags,
                      const float* lightingOrigin, float materialTime, int32_t flag);
void R_AddViewModelDObjToScene(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags,
                               const float* lightingOrigin, float materialTime, int32_t flag, uint8_t weaponRender);
void R_AddBrushModelToScene(uint32_t brushModel, const float* origin, const float* angles, const float* prevOrigin,
                            const float* prevAngles, int32_t entityNum, uint32_t renderFlags);
// The brush model's record (the world's, 96 bytes each in world order):
// local centre and half extents, then the world box, origin and
// orientation the client writes back, the model's run of world surfaces
// and its bounding radius. Null past the loaded world's table.
struct GfxBrushModel {
  float localCenter[3];
  float localHalfSize[3];
  float worldMins[3];
  float worldMaxs[3];
  float origin[3];
  float quat[4];
  uint32_t firstSurface;
  uint16_t surfaceCount;
  uint16_t pad52;
  float radius;
  float reserved[2];
};
static_assert(sizeof(GfxBrushModel) == 96);
static_assert(offsetof(GfxBrushModel, firstSurface) == 76 && offsetof(GfxBrushModel, radius) == 84);
// The loaded world's brush models (model 0 is the world's own surfaces).
inline constexpr uint32_t R_MAX_BRUSH_MODELS = 1024;
GfxBrushModel* R_GetBrushModel(uint32_t index);
uint32_t R_GetBrushModelCount();
void R_LinkBrushModel(int32_t flags, int32_t entityNum, const float* mins, const float* maxs);
void R_FilterModelIntoScene(int32_t flags, int32_t entityNum, const float* origin, float radius);
void R_UnlinkEntityFromCells(int32_t flags, int32_t entityNum);
void R_BeginEntityCellUpdates();
void R_FlushEntityCellUpdates();
// Reactive-motion actors and helicopters: renderer/front/r_reactive_motion.h.
// Config-string settings of the scene.
void R_SetWorldScalar(float value);  // 0 unless above 0
float R_GetWorldScalar();
// The sun's colour and direction settings: renderer/front/r_sun_override.h.
void R_SetConfigVectorC(const float* vector);
void R_ResetSurfaceLists();
void R_ResetSceneSettings();
void R_ResetSkinningCache(int32_t localClientNum);
void R_ShowWorldSurfaceGroup(int32_t group, bool show);
// The world settings record: a valid flag and six numbers. Copied when it
// differs from the last one (which rebuilds the renderer's dependent state).
struct GfxWorldSettings {
  int32_t valid;
  float values[6];
};
void R_SetWorldSettings(const GfxWorldSettings* settings);
int32_t R_GetWorldSettingsRebuildCount();
// The visibility cell of a point (-1: none, or no world) and whether the
// camera's last walk from viewCell reached cell (true when it cannot tell).
int32_t R_CellForPoint(const float* point);
bool R_CellsCanSee(int32_t cell, int32_t viewCell);
float R_GetLightIntensityScale();
// Renders one view of the frame (renderer/front/r_scene.h): the client game
// takes the view's index (R_AllocViewIndex) right before. The LOD scale is
// 1 from the client game; the extra value is carried to the view-info
// set-up. Without a frame being built, or with no view description, nothing
// is drawn.
struct RefDef;
void R_RenderScene(int32_t localClientNum, const RefDef* refdef, int32_t viewIndex, float lodScale,
                   uint32_t extraValue);
// Sets the view definition up for the capture of one cube-map face (0 to
// 5) of size pixels; the view is left as it was without a renderer.
void R_SetupCubeMapFaceView(void* viewDef, int32_t face, int32_t size);
void R_SetSoundUpdateRequest(bool requested);
void R_SetLightingChangedThisFrame();
// Backend odds and ends.
void RB_FlushForCinematic();
// The region remap table: at most 8 pairs of regions found from two points
// (region 0 where no region is found). Adding updates the pair of A's
// region or takes the next free entry (none when all 8 are taken);
// removing drops A's pair and moves the later pairs up. Saved with the
// level.
inline constexpr int32_t R_MAX_REGION_REMAPS = 8;
struct GfxRegionRemap {
  int32_t from;
  int32_t to;
};
struct GfxRegionRemapTable {
  int32_t count;
  GfxRegionRemap pairs[R_MAX_REGION_REMAPS];
};
static_assert(sizeof(GfxRegionRemapTable) == 68);
void R_SetRegionRemap(bool remove, const float* pointA, const float* pointB);
GfxRegionRemapTable* R_GetRegionRemapsForSave();

// What the renderer calls of the client game while it builds the scene;
// installed by the client game (each may be null).
struct RClientGameHooks {
  void (*shellShockScreenStep)(int32_t localClientNum);
  void (*markEntityDrawn)(int32_t localClientNum, int32_t entityNum);
  void (*markEntityCulled)(int32_t localClientNum, int32_t entityNum);
  void (*resetEntityLightingCache)(int32_t localClientNum, int32_t entityNum);
  void (*copyReactiveMotion)(int32_t localClientNum);
  void (*computeSunPosition)(int32_t localClientNum, const float* sunDirection);
  void (*setSunVisibility)(int32_t localClientNum, float visibility);
  void (*clearSunPosition)(int32_t localClientNum);
  void (*updateSound)(int32_t flag);
  // Before the scene is built: the scene blur of the thermal and scope views.
  void (*setThermalSceneBlur)(int32_t localClientNum);
  // The view's 2D HUD, drawn while the workers build the view's lists,
  // inside the HUD-lighting view of the view's origin and axis.
  void (*beginHudLightingView)(int32_t localClientNum, const float* origin, const float (*axis)[3]);
  void (*draw2D)(int32_t localClientNum);
  void (*endHudLightingView)(int32_t localClientNum);
  // The client shell's scene-drawn-this-frame mark.
  void (*markSceneDrawn)(int32_t localClientNum);
  // At a frame record's start, when no scene view is pending for it: one
  // sample of the HUD's frame-time graph.
  void (*recordFrameTime)();
};
void R_SetClientGameHooks(const RClientGameHooks* hooks);
// The renderer's lighting-cache reset of one model record.
void R_ResetModelLightingCache(int32_t localClientNum, int32_t entityNum);
