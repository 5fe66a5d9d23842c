// Recording stand-in of what the client side uses of the renderer: every
// call is recorded with its arguments; the data with stated layouts (fog
// slots, party colours, world and config-string settings) is kept as the
// renderer keeps it; the front-end frame reads the client game's hooks, the sound
// request and the scene entities a test set from here. The 2D calls also
// write their commands into the frame's command list, and the frame calls
// hand each frame to the backend.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "core/hook_records.h"
#include "core/math/math_pack.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/material/r_material.h"
#include "renderer/r_public.h"
#include "renderer/r_artzones_standin.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/device/r_exposure.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_standin.h"
#include "renderer/r_standin_local.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_services.h"

namespace {

// Records the client side's renderer calls with their arguments and passes many of them on: text
// to the 2D writers, entity calls to the scene code, fog calls to the settings slots, finished
// frames to the backend. One shared state keeps what is read back later, such as hooks, blend
// requests, party colours, world settings and region remaps. Tests feed it entity lists and a
// region lookup, and R_StandInReportSceneEntities delivers those lists through the installed
// hooks. The recorder lives apart from that state, so resetting the state does not erase recorded
// calls.
struct FogBlend {
  int32_t startTime;
  int32_t duration;
  bool set;
};

// The mutex is not recursive: code holding it must not call another function here that takes it,
// or the thread deadlocks. That is why hooks are copied out before they are called.
struct ClientRendererState {
  std::mutex lock;
  RClientGameHooks hooks;
  uint32_t partyColors[3];
  // Keeps the last blend request per client and fog slot for tests to read; the transition itself
  // runs in the renderer's settings slots.
  FogBlend blends[R_MAX_LOCAL_CLIENTS][R_FOG_SLOT_COUNT];
  float worldScalar;
  float configVectorC[3];
  GfxWorldSettings worldSettings;
  // Counts real changes of the world settings, not calls that set them.
  int32_t worldSettingsRebuilds;
  bool soundUpdateRequested;
  std::vector<int32_t> drawn;
  std::vector<int32_t> culled;
  GfxRegionRemapTable regionRemaps;
  // Maps a point to its region number. While it is null, every point counts as region 0.
  int32_t (*regionLookup)(const float* point);
};
// The function-local static is built on first use, so static initialisers can reach it whatever
// order they run in.
ClientRendererState& state() {
  static ClientRendererState s;
  return s;
}

StandInRecorder g_recorder;

// Passing a null pointer to %s is undefined, so null text is recorded as a visible marker instead.
const char* text(const char* s) { return s ? s : "(null)"; }
// Lets a null vector be recorded, or stored, as zeros instead of being dereferenced.
float vx(const float* v, int i) { return v ? v[i] : 0.0f; }
// The %p format expects a void pointer, and a typed pointer does not convert by itself in a
// variadic call.
const void* ptr(const void* p) { return p; }

// The caller must already hold the state's lock. The hooks are deliberately not among the fields
// cleared, so an installed client game stays connected across a reset.
void resetLocked(ClientRendererState& s) {
  std::memset(s.partyColors, 0, sizeof(s.partyColors));
  R_ClearSettingsSlots();
  std::memset(s.blends, 0, sizeof(s.blends));
  s.worldScalar = 0.0f;
  std::memset(s.configVectorC, 0, sizeof(s.configVectorC));
  s.worldSettings = GfxWorldSettings{};
  s.worldSettingsRebuilds = 0;
  s.soundUpdateRequested = false;
  s.drawn.clear();
  s.culled.clear();
  s.regionRemaps = GfxRegionRemapTable{};
  s.regionLookup = nullptr;
}

// Runs the same reset during static initialisation, so the first test starts from the state that
// later resets restore.
const bool g_reset = [] {
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  resetLocked(s);
  return true;
}();

// These two range checks guard the indexing of the blend table; an index equal to the size is
// already out of range.
bool validClient(int32_t localClientNum) { return localClientNum >= 0 && localClientNum < R_MAX_LOCAL_CLIENTS; }
bool validSlot(int32_t slot) { return slot >= 0 && slot < R_FOG_SLOT_COUNT; }

// Shared by the text calls so their records have one shape: text, limit, font name, position, four
// colour parts, style. A null colour is written as four zeros.
void recordText(const char* name, const char* textIn, int32_t maxChars, const Font* font, float x, float y,
                const float* color, int32_t style) {
  g_recorder.record(name, "%s %d %s %g %g %g %g %g %g %d", text(textIn), maxChars, font ? R_GetFontName(font) : "(null)",
                    x, y, vx(color, 0), vx(color, 1), vx(color, 2), vx(color, 3), style);
}

}  // namespace

StandInRecorder& R_StandInRecorder() { return g_recorder; }

void R_SetClientGameHooks(const RClientGameHooks* hooks) {
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The whole set is replaced, never merged: a hook left null in the new set is gone even if the
  // old set had it.
  s.hooks = hooks ? *hooks : RClientGameHooks{};
}

namespace {
const HookRecordRegistration R_CLIENT_GAME_HOOKS_RECORD{
    "RClientGameHooks", [] { return hookRecord(&state().hooks); },
    HOOK_MEMBERS(RClientGameHooks,
                 HOOK_NEEDED(shellShockScreenStep),
                 HOOK_NEEDED(markEntityDrawn),
                 HOOK_NEEDED(markEntityCulled),
                 HOOK_NEEDED(resetEntityLightingCache),
                 HOOK_NEEDED(copyReactiveMotion),
                 HOOK_NEEDED(computeSunPosition),
                 HOOK_NEEDED(setSunVisibility),
                 HOOK_NEEDED(clearSunPosition),
                 HOOK_UNOWNED(updateSound),
                 HOOK_NEEDED(setThermalSceneBlur),
                 HOOK_NEEDED(beginHudLightingView),
                 HOOK_NEEDED(draw2D),
                 HOOK_NEEDED(endHudLightingView),
                 HOOK_NEEDED(markSceneDrawn),
                 HOOK_NEEDED(recordFrameTime))};
}  // namespace



// ---- text kinds the 2D writers do not have yet ----

void R_AddCmdDrawTypewriterText(const char* textIn, int32_t maxChars, const Font* font, float x, float y, float, float,
                                float, const float* color, int32_t style, int32_t, int32_t) {
  recordText("R_AddCmdDrawTypewriterText", textIn, maxChars, font, x, y, color, style);
  // The unnamed parameters reach neither the record nor the writer; fixed values go in their
  // place, so the frame's command list still receives a text command.
  R_AddCmdDrawTextWithExtraParam(textIn, maxChars, font, x, y, 1.0f, 1.0f, 0.0f, color, style, 0.0f);
}
void R_AddCmdDrawSubtitleText(const char* textIn, int32_t maxChars, const Font* font, float x, float y, float, float,
                              const float* color, int32_t style, const float*) {
  recordText("R_AddCmdDrawSubtitleText", textIn, maxChars, font, x, y, color, style);
  R_AddCmdDrawTextWithDropOffset(textIn, maxChars, font, x, y, 1.0f, 1.0f, 0.0f, color, style, 0.0f, 0.0f, 0.0f);
}
// The quad's rectangle moves to the material's current atlas cell.
void R_ApplyMaterialAtlasTexCoords(const Material* material, float* s0, float* t0, float* s1, float* t1) {
  // The corner order differs between the two functions: s0, t0, s1, t1 here, but s0, s1, t0, t1
  // there. All four are float pointers, so the compiler would not catch t0 and s1 being swapped.
  R_ApplyMaterialAtlasCell(material, s0, s1, t0, t1);
}

void R_AddCmdBlurScreen(int32_t blurMs, float x, float y, float w, float h, int32_t localClientNum) {
  // The blur, capture and flash calls are only recorded; they add nothing to the frame's command
  // list.
  g_recorder.record("R_AddCmdBlurScreen", "%d %g %g %g %g %d", blurMs, x, y, w, h, localClientNum);
}
void R_AddCmdCaptureScene(int32_t localClientNum) { g_recorder.record("R_AddCmdCaptureScene", "%d", localClientNum); }
void R_AddCmdFlashScreen(float whiteFactor, float shotFactor, float x, float y, float w, float h) {
  g_recorder.record("R_AddCmdFlashScreen", "%g %g %g %g %g %g", whiteFactor, shotFactor, x, y, w, h);
}

void R_ResetSceneFrameCounts() {
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
}
void R_ResetDraw2D() { g_recorder.record("R_ResetDraw2D"); }
void R_EndScene3D() { g_recorder.record("R_EndScene3D"); }
// The frame goes to the render thread (or is executed here when it does
// not run).
void R_EndFrame() {
  g_recorder.record("R_EndFrame");
  // No view is being built once the frame is handed over.
  R_ClearSceneInProgress();
  R_EndFrameCommands();
  R_EndFrameData();
  // Worker threads switched on or off take effect between the main
  // thread's frames.
  if (!Sys_IsRenderThread()) R_UpdateWorkerThreadEnables();
}
void R_SyncRenderThread() {
  g_recorder.record("R_SyncRenderThread");
  R_SyncRenderThreadFrames();
}

void R_SetPartyColors(const float (*colors)[4]) {
  g_recorder.record("R_SetPartyColors");
  // A null array is still recorded but leaves the stored colours as they were.
  if (!colors) return;
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (int i = 0; i < 3; ++i) {
    uint8_t bytes[4];
    Byte4PackRgba(colors[i], bytes);
    // Copying the bytes keeps the packer's order in memory. Bytes 1, 2, 3, 4 therefore read back
    // as 0x04030201 on a little-endian machine.
    std::memcpy(&s.partyColors[i], bytes, sizeof(bytes));
  }
}
// Points at the live array of three packed colours, so a later set or reset changes what the
// caller sees.
const uint32_t* R_GetPackedPartyColors() { return state().partyColors; }

// ---- fog slots: the client game's calls, recorded, into the renderer's
// timed settings slots ----

const GfxFogBlock* R_GetFogSlot(int32_t localClientNum, int32_t slot) {
  return R_GetSettingsSlot(localClientNum, slot);
}

void R_SetFogSlot(int32_t localClientNum, const GfxFogBlock* fog, int32_t slot) {
  // Only the client and slot are recorded; the fog values themselves can be checked through
  // R_GetFogSlot.
  g_recorder.record("R_SetFogSlot", "%d %d", localClientNum, slot);
  R_SetSettingsSlot(localClientNum, fog, slot);
}

void R_BlendFogSlot(int32_t localClientNum, int32_t slot, int32_t startTime, int32_t duration) {
  g_recorder.record("R_BlendFogSlot", "%d %d %d %d", localClientNum, slot, startTime, duration);
  // The check comes after the record, so a test can see an out-of-range call even though nothing
  // is stored or started for it.
  if (!validClient(localClientNum) || !validSlot(slot)) return;
  {
    // The inner block ends the lock before the transition starts, so the settings code is not
    // entered with this mutex held.
    ClientRendererState& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.blends[localClientNum][slot] = FogBlend{startTime, duration, true};
  }
  R_StartSettingsTransition(localClientNum, slot, startTime, duration);
}

void R_ResetFogSlots(int32_t localClientNum) {
  g_recorder.record("R_ResetFogSlots", "%d", localClientNum);
  if (!validClient(localClientNum)) return;
  R_ClearSettingsSlots();
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  std::memset(s.blends[localClientNum], 0, sizeof(s.blends[localClientNum]));
}

GfxFogSlots* R_GetFogSlotsForSave(int32_t localClientNum) { return R_GetSettingsSlots(localClientNum); }

// ---- scene ----

void R_SetSkelTimeStamp(uint32_t stamp, bool flag) { g_recorder.record("R_SetSkelTimeStamp", "%u %d", stamp, flag); }
// The client game's scene entries, recorded (the client tests read the
// calls) and carried out by the scene code.
void R_RemoveEntityFromScene(int32_t localClientNum, int32_t entityNum) {
  g_recorder.record("R_RemoveEntityFromScene", "%d %d", localClientNum, entityNum);
  R_SceneUnlinkEntity(localClientNum, entityNum);
}
void R_AddViewModelDObjToScene(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags,
                               const float* lightingOrigin, float materialTime, int32_t flag, uint8_t weaponRender) {
  g_recorder.record("R_AddViewModelDObjToScene", "%p %p %d %u %g %g %g %g %d %u", ptr(obj), pose, entityNum,
                    renderFlags, vx(lightingOrigin, 0), vx(lightingOrigin, 1), vx(lightingOrigin, 2), materialTime,
                    flag, weaponRender);
  R_SceneAddViewModel(obj, pose, entityNum, renderFlags, lightingOrigin, materialTime, flag, weaponRender);
}
void R_LinkBrushModel(int32_t flags, int32_t entityNum, const float* mins, const float* maxs) {
  g_recorder.record("R_LinkBrushModel", "%d %d %g %g %g %g %g %g", flags, entityNum, vx(mins, 0), vx(mins, 1),
                    vx(mins, 2), vx(maxs, 0), vx(maxs, 1), vx(maxs, 2));
  // The flags are only recorded; the scene code receives just the entity and its bounds.
  R_SceneLinkBrushModel(entityNum, mins, maxs);
}
void R_FilterModelIntoScene(int32_t flags, int32_t entityNum, const float* origin, float radius) {
  g_recorder.record("R_FilterModelIntoScene", "%d %d %g %g %g %g", flags, entityNum, vx(origin, 0), vx(origin, 1),
                    vx(origin, 2), radius);
  R_SceneFilterModel(entityNum, origin, radius);
}
void R_UnlinkEntityFromCells(int32_t flags, int32_t entityNum) {
  g_recorder.record("R_UnlinkEntityFromCells", "%d %d", flags, entityNum);
  // The call names no client, so the link is removed for the client the scene is currently set to.
  // R_RemoveEntityFromScene does the same work for a client its caller names.
  R_SceneUnlinkEntity(R_GetSceneLocalClient(), entityNum);
}
// Links change only between frames: the cell jobs read them while a frame
// runs, so the client game's entity pass brackets its changes.
void R_BeginEntityCellUpdates() { g_recorder.record("R_BeginEntityCellUpdates"); }
void R_FlushEntityCellUpdates() { g_recorder.record("R_FlushEntityCellUpdates"); }

void R_SetWorldScalar(float value) {
  g_recorder.record("R_SetWorldScalar", "%g", value);
  // Negative values become 0, and so does NaN because its comparison is false. Setting -2.5
  // records -2.5 but stores 0.
  state().worldScalar = value > 0.0f ? value : 0.0f;
}
float R_GetWorldScalar() { return state().worldScalar; }
void R_SetConfigVectorC(const float* vector) {
  g_recorder.record("R_SetConfigVectorC", "%g %g %g", vx(vector, 0), vx(vector, 1), vx(vector, 2));
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // A null vector stores 0, 0, 0 instead of keeping the previous one.
  for (int i = 0; i < 3; ++i) s.configVectorC[i] = vx(vector, i);
}
void R_ResetSurfaceLists() { g_recorder.record("R_ResetSurfaceLists"); }
void R_ResetSceneSettings() { g_recorder.record("R_ResetSceneSettings"); }
void R_ShowWorldSurfaceGroup(int32_t group, bool show) {
  g_recorder.record("R_ShowWorldSurfaceGroup", "%d %d", group, show);
}

void R_SetWorldSettings(const GfxWorldSettings* settings) {
  if (!settings) return;
  g_recorder.record("R_SetWorldSettings", "%d %g %g %g %g %g %g", settings->valid, settings->values[0],
                    settings->values[1], settings->values[2], settings->values[3], settings->values[4],
                    settings->values[5]);
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Compares raw bytes, so repeating identical settings costs no rebuild. Starting from the reset
  // state, setting A, A and then B, all different from that state, leaves the count at 2. Bitwise
  // comparison also means 0.0 and -0.0 count as a change.
  if (std::memcmp(&s.worldSettings, settings, sizeof(*settings)) == 0) return;
  s.worldSettings = *settings;
  ++s.worldSettingsRebuilds;
}
int32_t R_GetWorldSettingsRebuildCount() { return state().worldSettingsRebuilds; }

float R_GetLightIntensityScale() { return 1.0f; }
// The art zones a test gave the world (kept across the client-state reset,
// as a loaded world keeps its tables across map restarts).
static const WorldArtZones* g_artZones = nullptr;
const WorldArtZones* R_GetWorldArtZones() { return g_artZones; }
// Only the pointer is kept, so the test's tables must outlive their use; null takes them away
// again.
void R_StandInSetWorldArtZones(const WorldArtZones* zones) { g_artZones = zones; }

void R_SetupCubeMapFaceView(void* viewDef, int32_t face, int32_t size) {
  g_recorder.record("R_SetupCubeMapFaceView", "%p %d %d", viewDef, face, size);
}

// What the front-end frame reads of the client side until its own
// subsystems answer: the hooks, the sound request and the scene entities
// a test said were drawn or culled.
RClientGameHooks R_GetClientGameHooks() {
  // Returns a copy, so the caller can run the hooks without this lock.
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.hooks;
}

// Reading the request consumes it: after one set to true, the first call returns true and the next
// returns false until it is set again.
bool R_TakeSceneSoundUpdateRequest() {
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const bool requested = s.soundUpdateRequested;
  s.soundUpdateRequested = false;
  return requested;
}


void R_StandInReportSceneEntities(int32_t localClientNum) {
  RClientGameHooks hooks;
  std::vector<int32_t> drawn, culled;
  {
    // Everything needed is copied before the lock ends, because a hook may call back into
    // functions here that take the same mutex.
    ClientRendererState& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    hooks = s.hooks;
    drawn = s.drawn;
    culled = s.culled;
  }
  // All drawn entities are reported before any culled one, each in the order the test listed them.
  // An entity in both lists gets both calls.
  for (int32_t e : drawn)
    if (hooks.markEntityDrawn) hooks.markEntityDrawn(localClientNum, e);
  for (int32_t e : culled)
    if (hooks.markEntityCulled) hooks.markEntityCulled(localClientNum, e);
}

void R_SetSoundUpdateRequest(bool requested) { state().soundUpdateRequested = requested; }
void R_SetLightingChangedThisFrame() { g_recorder.record("R_SetLightingChangedThisFrame"); }
void RB_FlushForCinematic() { g_recorder.record("RB_FlushForCinematic"); }

void R_SetRegionRemap(bool remove, const float* pointA, const float* pointB) {
  g_recorder.record("R_SetRegionRemap", "%d %g %g %g %g %g %g", remove, vx(pointA, 0), vx(pointA, 1), vx(pointA, 2),
                    vx(pointB, 0), vx(pointB, 1), vx(pointB, 2));
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Runs with the state's lock held, so a lookup must not call back into functions that take it. A
  // null point, or no lookup at all, gives region 0.
  const auto region = [&s](const float* point) { return point && s.regionLookup ? s.regionLookup(point) : 0; };
  const int32_t from = region(pointA);
  GfxRegionRemapTable& t = s.regionRemaps;
  // Searches for the entry whose source region matches; ending at the count means there is none.
  // Each source region therefore has at most one entry.
  int32_t at = 0;
  while (at < t.count && t.pairs[at].from != from) ++at;
  if (remove) {
    // Removing a remap that does not exist changes nothing, and pointB plays no part in a removal.
    if (at == t.count) return;
    // Closes the gap while keeping the order. With pairs 3 to 7 and 5 to 2, removing 3 moves the
    // second pair to index 0 and leaves a count of 1.
    for (int32_t i = at; i + 1 < t.count; ++i) t.pairs[i] = t.pairs[i + 1];
    --t.count;
    // Clears the vacated last entry, so the table handed out for saving carries no stale pair
    // beyond its count.
    t.pairs[t.count] = GfxRegionRemap{};
    return;
  }
  if (at == t.count) {
    // A full table drops a new source region silently, but a region already listed never gets here
    // and can still be redirected.
    if (t.count == R_MAX_REGION_REMAPS) return;
    ++t.count;
  }
  // Writes either the newly added entry or the existing one. With 5 to 2 in the table, setting 5
  // to 9 overwrites the target and the count stays the same.
  t.pairs[at] = GfxRegionRemap{from, region(pointB)};
}

// Hands out the live table rather than a copy, so whatever is written through the pointer takes
// effect as the current remaps.
GfxRegionRemapTable* R_GetRegionRemapsForSave() { return &state().regionRemaps; }

// ---- test controls ----

void R_StandInSetSceneEntities(const int32_t* drawn, int32_t drawnCount, const int32_t* culled, int32_t culledCount) {
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Each call replaces both lists. A negative count is treated as 0, which leaves that list empty.
  s.drawn.assign(drawn, drawn + std::max(drawnCount, 0));
  s.culled.assign(culled, culled + std::max(culledCount, 0));
}


void R_StandInSetRegionLookup(int32_t (*lookup)(const float* point)) {
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.regionLookup = lookup;
}

bool R_StandInGetFogBlend(int32_t localClientNum, int32_t slot, int32_t* startTime, int32_t* duration) {
  // Out-of-range arguments return false and leave the outputs untouched.
  if (!validClient(localClientNum) || !validSlot(slot)) return false;
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  const FogBlend& b = s.blends[localClientNum][slot];
  if (startTime) *startTime = b.startTime;
  if (duration) *duration = b.duration;
  // False here means no blend was requested since the last reset; the outputs have still been
  // written, with zeros in that case.
  return b.set;
}

void R_StandInResetClientState() {
  ClientRendererState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Takes effect for all clients at once. Installed hooks stay, so a test that needs none must
  // pass null to R_SetClientGameHooks itself.
  resetLocked(s);
}
