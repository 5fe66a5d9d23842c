// The shadow-map switch, the fog blend, the client-frame gates and the
// entity links with light bits.
#include "renderer/front/r_client_services.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/memory/static_state.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_exposure.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"

namespace {

// Keeps several small pieces of renderer state in one static block, with the calls that change and
// read them. The shadow-map switch follows the sm_enable setting: it halts the users of the
// streamed-image memory, then takes or returns a range of it. Fog goes from a client's source and
// target through the current, thermal and overlay blends into a single frame record. The thermal
// and skin-cache values are just stored and reported. The link and unlink calls pair an entity's
// cell links with its light bits, so that the two do not drift apart.
struct ClientServices {
  // Shadow maps.
  std::atomic<uint8_t> shadowMapsEnabled;
  // Points into the streamed-image arena; null while the maps are off or when no free range was
  // large enough.
  uint8_t* shadowMapMemory;
  uint32_t shadowMapBytes;
  uint32_t arenaGeneration;  // of the arena the memory was reserved in
  uint32_t changes;
  // The part of the changes made while the render thread was not paused.
  uint32_t changesRunning;
  RImageStreamingHold streamingHold;
  // Fog: the renderer's own records (the first three live in the timed
  // settings slots) and the frame's record.
  GfxFogBlock fog[R_MAX_LOCAL_CLIENTS][R_CLIENT_FOG_RECORDS];
  // One record for all local clients: the client blended last decides it.
  GfxFogBlock frameFog;
  // Gates.
  bool thermalOn;
  bool thermalSecond;
  const Material* thermalBody;
  uint32_t skinCacheFrame;
  uint8_t skinCacheFlag;
  bool (*soundRestorePending)();
};
constinit StaticState<ClientServices> g_cs;

constexpr const char* THERMAL_BODY_DEFAULT = "m/thermalbody_default";

// 1-based field numbers.
inline size_t at(int32_t field) { return size_t(field - 1); }

// A NaN passes through unchanged, because both comparisons are false.
float clamp01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }

// The field holds four packed bytes, so each byte is blended by itself; blending the float they
// overlay would give nonsense. The result is cut, not rounded: 10 to 21 at 0.25 is 12.75 and is
// stored as 12.
void lerpColorBytes(GfxFogBlock* out, const GfxFogBlock& from, const GfxFogBlock& to, float f, int32_t field) {
  uint8_t a[4], b[4], o[4];
  std::memcpy(a, &from.values[at(field)], 4);
  std::memcpy(b, &to.values[at(field)], 4);
  for (int i = 0; i < 4; ++i) o[i] = uint8_t(std::trunc(float(a[i]) + (float(b[i]) - float(a[i])) * f));
  std::memcpy(&out->values[at(field)], o, 4);
}

// Takes the byte at the lowest address of the field, whatever the other three hold.
uint8_t firstByte(const GfxFogBlock& fog, int32_t field) {
  uint8_t b[4];
  std::memcpy(b, &fog.values[at(field)], 4);
  return b[0];
}

// Reads the field first so that its other three bytes survive the write.
void setFirstByte(GfxFogBlock* fog, int32_t field, uint8_t value) {
  uint8_t b[4];
  std::memcpy(b, &fog->values[at(field)], 4);
  b[0] = value;
  std::memcpy(&fog->values[at(field)], b, 4);
}

void lerpFloat(GfxFogBlock* out, const GfxFogBlock& from, const GfxFogBlock& to, float f, int32_t field) {
  const float a = from.values[at(field)], b = to.values[at(field)];
  out->values[at(field)] = a + (b - a) * f;
}

// Some fields hold integers in float storage. Copying the bits reads them exactly, where a cast
// would convert the float value.
int32_t intField(const GfxFogBlock& fog, int32_t field) {
  int32_t v;
  std::memcpy(&v, &fog.values[at(field)], 4);
  return v;
}

// With start 100 and end 300, time 150 gives 0.25. Times before the start give 0, and an empty or
// reversed span counts as 1 long, which avoids a division by zero.
float blendFactor(int32_t t, int32_t start, int32_t end) {
  return clamp01(float(t - start) / float(std::max(1, end - start)));
}

// Null when the client has no settings slots; callers have to check.
GfxFogBlock* settingsSlot(int32_t localClientNum, int32_t slot) {
  GfxFogSlots* slots = R_GetSettingsSlots(localClientNum);
  return slots ? &slots->slots[slot] : nullptr;
}

}  // namespace

// ===========================================================================
// Shadow maps
// ===========================================================================

void R_SetImageStreamingHold(const RImageStreamingHold* hold) {
  // Copies the two callbacks; null clears them, and the switch then runs without holding the
  // streaming.
  g_cs.value.streamingHold = hold ? *hold : RImageStreamingHold{};
}

bool R_AreShadowMapsEnabled() { return g_cs.value.shadowMapsEnabled.load() != 0; }
const uint8_t* R_GetShadowMapMemory() { return g_cs.value.shadowMapMemory; }
uint32_t R_GetShadowMapChangeCount() { return g_cs.value.changes; }
uint32_t R_GetShadowMapChangesWithRenderThreadRunning() { return g_cs.value.changesRunning; }

// Brings the shadow-map memory in line with the setting. It does nothing until the database is
// ready, and costs little when nothing has changed, so the heavy stop below happens on a real
// switch only.
void R_UpdateShadowMapEnable(int32_t forceOff) {
  ClientServices& s = g_cs.value;
  if (!Sys_IsDatabaseReady()) return;
  // The arena was released and handed over again since the reservation
  // (a renderer restart): the old range is gone, so it is taken anew.
  if (s.shadowMapsEnabled.load() && s.arenaGeneration != R_StreamArenaGeneration()) {
    // The old range is forgotten instead of returned, since it does not belong to the present
    // arena. Clearing the flag makes the comparison below see a change, so a new range is taken if
    // the maps are still wanted.
    s.shadowMapMemory = nullptr;
    s.shadowMapBytes = 0;
    s.shadowMapsEnabled.store(0);
  }
  // A setting that is not registered yet counts as off.
  const bool wanted = !forceOff && rdv.sm_enable && rdv.sm_enable->current.enabled;
  if (uint8_t(wanted) == s.shadowMapsEnabled.load()) return;
  s.shadowMapsEnabled.store(uint8_t(wanted));
  // The images' memory changes under everybody who could touch it: the
  // render thread stops, the workers finish, streaming holds.
  const bool onRenderThread = R_PauseRenderThread();
  const bool paused = onRenderThread || R_IsRenderThreadPaused();
  R_WaitAllWorkerCmds();
  if (s.streamingHold.hold) s.streamingHold.hold();
  // Taken just when it is not held already, so that a lock the caller brought along is not
  // released at the end.
  const bool tookLock = !R_HoldsDeviceLock();
  if (tookLock) R_AcquireDeviceLock();
  ++s.changes;
  if (!paused) ++s.changesRunning;
  if (wanted) {
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    const uint32_t bytes = R_SUN_SHADOW_MAP_BYTES + R_SPOT_SHADOW_MAP_BYTES;
    // The largest free range must hold the sun and spot maps together, as they are reserved in one
    // piece.
    if (R_StreamGetLargestRange(&start, &end) && uint64_t(end - start) >= bytes) {
      // Cut from the end of the range, which leaves the front in one piece for streaming. A range
      // from 0 to 100 with 30 needed gives 70 to 100.
      s.shadowMapMemory = end - bytes;
      s.shadowMapBytes = bytes;
      s.arenaGeneration = R_StreamArenaGeneration();
      R_StreamReserveRange(s.shadowMapMemory, bytes);
    } else {
      // The generation is recorded on failure too; otherwise the next call would see a new arena
      // and try again. The enabled flag stays set here, so it does not prove that there is memory
      // behind it.
      s.arenaGeneration = R_StreamArenaGeneration();
      Com_PrintWarning(R_WARNING_CHANNEL, "No room for the shadow maps in the streamed-image memory\n");
    }
  } else if (s.shadowMapMemory) {
    R_StreamReturnRange(s.shadowMapMemory, s.shadowMapBytes);
    s.shadowMapMemory = nullptr;
    s.shadowMapBytes = 0;
  }
  if (tookLock && !R_IsRenderThreadPaused()) R_ReleaseDeviceLock();
  // Streaming resumes after the range has changed hands, so it does not see a half-made switch.
  if (s.streamingHold.resume) s.streamingHold.resume();
  if (!onRenderThread) R_ResumeRenderThread();
}

// Returns the range only to the arena it came from. None of the pauses of R_UpdateShadowMapEnable
// are taken, so nobody may be using the memory.
void R_ResetShadowMapEnable() {
  ClientServices& s = g_cs.value;
  if (s.shadowMapMemory && s.arenaGeneration == R_StreamArenaGeneration())
    R_StreamReturnRange(s.shadowMapMemory, s.shadowMapBytes);
  s.shadowMapMemory = nullptr;
  s.shadowMapBytes = 0;
  s.shadowMapsEnabled.store(0);
  s.changes = s.changesRunning = 0;
}

// ===========================================================================
// Fog
// ===========================================================================

float R_FogFloat(const GfxFogBlock& fog, int32_t field) { return fog.values[at(field)]; }
void R_SetFogFloat(GfxFogBlock* fog, int32_t field, float value) { fog->values[at(field)] = value; }
// Copies the bits without converting them, so packed colours and integers come back exactly as
// R_SetFogWord stored them.
uint32_t R_FogWord(const GfxFogBlock& fog, int32_t field) {
  uint32_t v;
  std::memcpy(&v, &fog.values[at(field)], 4);
  return v;
}
void R_SetFogWord(GfxFogBlock* fog, int32_t field, uint32_t value) { std::memcpy(&fog->values[at(field)], &value, 4); }

// Null for a client or record out of range, and for the first three records also when the client
// has no settings slots. The remaining records always exist.
GfxFogBlock* R_GetClientFog(int32_t localClientNum, RClientFogRecord which) {
  if (localClientNum < 0 || localClientNum >= R_MAX_LOCAL_CLIENTS || which < 0 || which >= R_CLIENT_FOG_RECORDS)
    return nullptr;
  switch (which) {
    case R_CLIENT_FOG_CURRENT:
      return settingsSlot(localClientNum, R_SETTINGS_CURRENT);
    case R_CLIENT_FOG_SOURCE:
      return settingsSlot(localClientNum, R_SETTINGS_FROM);
    case R_CLIENT_FOG_TARGET:
      return settingsSlot(localClientNum, R_SETTINGS_TO);
    default:
      return &g_cs.value.fog[localClientNum][which];
  }
}

// Blends by the fog mode of the two ends. The exact weights 0 and 1 copy a whole block, including
// the fields that the blends below leave alone.
GfxFogBlock* R_LerpFog(GfxFogBlock* out, const GfxFogBlock* from, const GfxFogBlock* to, float f) {
  if (f == 1.0f) {
    *out = *to;
    return out;
  }
  if (f == 0.0f) {
    *out = *from;
    return out;
  }
  const uint8_t modeFrom = firstByte(*from, R_FOG_FIELD_MODE), modeTo = firstByte(*to, R_FOG_FIELD_MODE);
  if (modeFrom == 1 && modeTo == 1) {
    // Starts from the output's old contents, so fields that are not blended keep what *out held
    // before, not a value from either end.
    GfxFogBlock r = *out;
    setFirstByte(&r, R_FOG_FIELD_MODE, 1);
    lerpColorBytes(&r, *from, *to, f, R_FOG_FIELD_ATMOS_COLOR_A);
    lerpColorBytes(&r, *from, *to, f, R_FOG_FIELD_ATMOS_COLOR_B);
    for (int32_t field : {17, 18, 19, 20, 21, 22, 23, 24, 25, 29, 36, 37})
      r.values[at(field)] = (1.0f - f) * from->values[at(field)] + f * to->values[at(field)];
    float dir[3];
    for (int k = 0; k < 3; ++k) {
      const float a = from->values[at(R_FOG_FIELD_SUN_DIR + k)], b = to->values[at(R_FOG_FIELD_SUN_DIR + k)];
      dir[k] = a + (b - a) * f;
    }
    // A blend of two directions is shorter than 1 and has to be normalised again: halfway from
    // (1,0,0) to (0,1,0) is (0.5,0.5,0), which becomes about (0.707,0.707,0). Opposite directions
    // can cancel to zero, and that vector is left undivided.
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (int k = 0; k < 3; ++k) r.values[at(R_FOG_FIELD_SUN_DIR + k)] = len > 0.0f ? dir[k] / len : dir[k];
    *out = r;
  } else if (modeFrom == 0 && modeTo == 0) {
    GfxFogBlock r = *out;
    setFirstByte(&r, R_FOG_FIELD_MODE, 0);
    for (int32_t field : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 33, 35}) lerpFloat(&r, *from, *to, f, field);
    // A flag has no in-between value, so it is set for the whole blend if either end has it.
    const uint8_t flags = (firstByte(*from, R_FOG_FIELD_FLAGS) || firstByte(*to, R_FOG_FIELD_FLAGS)) ? 1 : 0;
    setFirstByte(&r, R_FOG_FIELD_FLAGS, flags);
    lerpColorBytes(&r, *from, *to, f, R_FOG_FIELD_SIMPLE_COLOR_A);
    lerpColorBytes(&r, *from, *to, f, R_FOG_FIELD_SIMPLE_COLOR_B);
    *out = r;
  } else {
    // Through a change of mode the fog fades out and in again.
    const GfxFogBlock& near = f < 0.5f ? *from : *to;
    // The two modes keep their strength in different fields, so the mode of the chosen end picks
    // the field. This branch takes every pair other than 1 with 1 and 0 with 0.
    const int32_t strength = firstByte(near, R_FOG_FIELD_MODE) == 1 ? R_FOG_FIELD_ATMOS_STRENGTH
                                                                     : R_FOG_FIELD_SIMPLE_STRENGTH;
    GfxFogBlock r = near;
    // At 0.25 the source shows at half strength, at 0.5 the target starts from 0, and at 0.75 it
    // is back to half.
    r.values[at(strength)] *= std::fabs(f - 0.5f) * 2.0f;
    *out = r;
  }
  return out;
}

// Three stages in a fixed order, each working on the result of the one before: source to target,
// then thermal, then overlay.
void R_BlendClientFogAt(int32_t lc, int32_t t, bool thermalFogActive, bool thermalFogRising) {
  GfxFogBlock* current = R_GetClientFog(lc, R_CLIENT_FOG_CURRENT);
  const GfxFogBlock* source = R_GetClientFog(lc, R_CLIENT_FOG_SOURCE);
  const GfxFogBlock* target = R_GetClientFog(lc, R_CLIENT_FOG_TARGET);
  if (!current || !source || !target) return;
  // The target carries the times of its own transition. From the end time on it is copied whole.
  const int32_t start = intField(*target, R_FOG_FIELD_START_TIME), end = intField(*target, R_FOG_FIELD_END_TIME);
  if (t < end)
    R_LerpFog(current, source, target, blendFactor(t, start, end));
  else
    *current = *target;
  GfxFogBlock* blended = R_GetClientFog(lc, R_CLIENT_FOG_BLENDED);
  if (thermalFogActive) {
    const GfxFogBlock* thermal = R_GetClientFog(lc, R_CLIENT_FOG_THERMAL);
    const float g = blendFactor(t, intField(*thermal, R_FOG_FIELD_START_TIME), intField(*thermal, R_FOG_FIELD_END_TIME));
    // The weight is that of the current fog. With g at 0.25, rising gives it 0.25 and falling
    // gives it 0.75.
    R_LerpFog(blended, thermal, current, thermalFogRising ? g : 1.0f - g);
  } else {
    *blended = *current;
  }
  const GfxFogBlock* overlay = R_GetClientFog(lc, R_CLIENT_FOG_OVERLAY);
  // The overlay's start-time field holds a weight in hundred-thousandths instead of a time: 25000
  // blends in a quarter of the overlay, and 0 or less leaves it out.
  const float w = float(intField(*overlay, R_FOG_FIELD_START_TIME)) / 100000.0f;
  if (w > 0.0f) {
    const GfxFogBlock base = *blended;
    R_LerpFog(blended, &base, overlay, w);
  }
  g_cs.value.frameFog = *blended;
}

// The second argument is ignored; the time comes from R_GetFrameTime.
void R_BlendClientFog(int32_t localClientNum, int32_t, bool thermalFogActive, bool thermalFogRising) {
  R_BlendClientFogAt(localClientNum, R_GetFrameTime(), thermalFogActive, thermalFogRising);
}

// Lasts until the next client blend, which overwrites the whole record.
void R_ResetSceneFog() {
  g_cs.value.frameFog = GfxFogBlock{};
  R_SetFogFloat(&g_cs.value.frameFog, R_FOG_FIELD_NO_FOG, 1.0f);
}

const GfxFogBlock* R_GetFrameFog() { return &g_cs.value.frameFog; }

// ===========================================================================
// Gates and getters
// ===========================================================================

void R_SetThermalVision(bool on, bool secondFlag, const Material* bodyMaterial) {
  ClientServices& s = g_cs.value;
  s.thermalOn = on;
  s.thermalSecond = secondFlag;
  // Just the pointer is kept, so the material has to stay loaded for as long as it is set.
  s.thermalBody = bodyMaterial;
}

// The default's name is given only when no material is set, so exactly one of the last two members
// is non-null.
RThermalState R_GetThermalVision() {
  const ClientServices& s = g_cs.value;
  return RThermalState{s.thermalOn, s.thermalSecond, s.thermalBody, s.thermalBody ? nullptr : THERMAL_BODY_DEFAULT};
}

void R_SetSkinCacheFrame(uint32_t frameNumber, uint8_t flag) {
  g_cs.value.skinCacheFrame = frameNumber;
  g_cs.value.skinCacheFlag = flag;
}
uint32_t R_GetSkinCacheFrame() { return g_cs.value.skinCacheFrame; }
uint8_t R_GetSkinCacheFrameFlag() { return g_cs.value.skinCacheFlag; }

void R_SetSoundRestorePendingQuery(bool (*pending)()) { g_cs.value.soundRestorePending = pending; }

// The request is dropped, not postponed, while a restore is pending. Without a query it always
// goes through.
void R_RequestSceneSoundUpdate() {
  const auto pending = g_cs.value.soundRestorePending;
  if (pending && pending()) return;
  R_SetSoundUpdateRequest(true);
}

// Returns 0 until the setting is registered.
float R_GetZNear() { return rdv.r_znear ? rdv.r_znear->current.value : 0.0f; }
bool R_IsNvidiaGpu() { return rdv.r_nvidiaGPU && rdv.r_nvidiaGPU->current.enabled; }

// ===========================================================================
// Entity links
// ===========================================================================

namespace {
// The box is three centre values followed by three half-sizes: centre 10 with half-size 4 spans 6
// to 14.
void boxBounds(const float* box, float* mins, float* maxs) {
  for (int k = 0; k < 3; ++k) {
    mins[k] = box[k] - box[3 + k];
    maxs[k] = box[k] + box[3 + k];
  }
}
}  // namespace

// Links the cells and updates the light bits from the same box, so both describe one position. A
// null box leaves the old links and bits in place.
void R_LinkEntityWithLights(int32_t lc, int32_t entityNum, const float* box) {
  if (!box) return;
  R_LinkEntityBox(lc, entityNum, box);
  float mins[3], maxs[3];
  boxBounds(box, mins, maxs);
  R_UpdateModelLightBits(lc, uint32_t(entityNum), mins, maxs);
}

void R_LinkEntitySphereWithLights(int32_t lc, int32_t entityNum, const float* origin, float radius) {
  if (!origin) return;
  R_LinkEntitySphere(lc, entityNum, origin, radius);
  R_UpdateModelLightBitsSphere(lc, uint32_t(entityNum), origin, radius);
}

// Refreshes the light bits alone; the cell links stay as they were.
void R_UpdateEntitySphereLights(int32_t lc, int32_t entityNum, const float* origin, float radius) {
  if (origin) R_UpdateModelLightBitsSphere(lc, uint32_t(entityNum), origin, radius);
}

// Clears both things the link calls set. Dropping one of them would leave stale cell or light bits
// under this entity number.
void R_UnlinkEntityWithLights(int32_t lc, int32_t entityNum) {
  R_UnlinkEntity(lc, entityNum);
  R_ClearModelLightBits(lc, uint32_t(entityNum));
}

namespace {
// The world's cell rows of a kind and their words; false without a world.
bool dynEntRows(uint32_t kind, uint32_t** bits, uint32_t* words) {
  const GfxWorldFront* world = R_GetWorld();
  // Has to come first, as the choice below treats every kind other than the model kind as a brush.
  if (!world || kind > R_DYN_ENT_BRUSH) return false;
  *bits = kind == R_DYN_ENT_MODEL ? R_GetDynModelCellBits(0) : R_GetDynBrushCellBits(0);
  *words = kind == R_DYN_ENT_MODEL ? world->statics.dynModelWords : world->statics.dynBrushWords;
  // Row 0 is where the whole table starts, and the link calls are given it with the words per row.
  // It is null when the world has no cells or no words of this kind.
  return *bits != nullptr;
}
}  // namespace

void R_LinkDynEnt(uint32_t dynEnt, uint32_t kind, const float* box) {
  uint32_t* bits = nullptr;
  uint32_t words = 0;
  // The order of the tests matters, because dynEntRows fills words before the last one reads it.
  // Two words allow numbers 0 to 63; a larger one would spill into the next cell's row.
  if (!box || !dynEntRows(kind, &bits, &words) || dynEnt >= words * 32u) return;
  R_LinkToCellBits(dynEnt, box, bits, words);
  float mins[3], maxs[3];
  boxBounds(box, mins, maxs);
  // Light-bit kinds: 0 static models, 1 dynamic models, 2 dynamic brushes.
  R_UpdateStaticModelLightBits(dynEnt, kind + 1, mins, maxs);
}

// Uses the same limit and the same kind + 1 as R_LinkDynEnt, so it clears exactly the set of light
// bits the link wrote.
void R_UnlinkDynEnt(uint32_t dynEnt, uint32_t kind) {
  uint32_t* bits = nullptr;
  uint32_t words = 0;
  if (!dynEntRows(kind, &bits, &words) || dynEnt >= words * 32u) return;
  R_UnlinkFromCellBits(dynEnt, bits, words);
  R_ClearStaticModelLightBits(dynEnt, kind + 1);
}
