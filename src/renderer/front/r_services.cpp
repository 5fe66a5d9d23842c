/*
 * Mostly stateless helpers, plus two pieces of state: the texture budget pair and the clear-colour
 * hook. R_ComputeTextureMemoryBudget fills the pair from the adapter's memory and "r_picmip", and
 * both getters return 0 until it has run. R_GetClearColor reads the blended fog slot first and
 * falls back to the "r_clear" dvars, scaling fog colours by the hook's exposure.
 * R_ArchiveSettingsSlots moves the same fog slots to or from a memory file, in one fixed order for
 * both directions.
 */
#include "renderer/front/r_services.h"

#include <cmath>
#include <cstring>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/mem_alloc.h"
#include "core/memory/memfile.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_vendor.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_public.h"

namespace {

constexpr uint64_t MIB = 1ull << 20;
constexpr uint64_t MEMORY_LEVELS[R_PICMIP_LEVELS] = {2400 * MIB, 1900 * MIB, 1400 * MIB, 900 * MIB};
// A level is picked from this much below its amount.
constexpr uint64_t MEMORY_LEVEL_SLACK = 100 * MIB;
constexpr uint16_t TEXTURE_ESTIMATES_MB[R_PICMIP_LEVELS] = {755, 428, 321, 171};
// 1/255, so byte 255 becomes 1.0.
constexpr float BYTE_TO_UNIT = 0.003921569f;

struct TextureBudget {
  uint64_t budget;
  uint64_t extra;
};
TextureBudget g_budget;

RClearColorHooks g_clearHooks;
const HookRecordRegistration R_CLEAR_COLOR_HOOKS_RECORD{"RClearColorHooks",
                                                        [] { return hookRecord(&g_clearHooks); },
                                                        HOOK_MEMBERS(RClearColorHooks, HOOK_NEEDED(exposureScale))};

// The fog record's fields used here (32-bit fields by position from 0).
constexpr int32_t FOG_FIELD_MODE = 15;             // first byte: 1 atmospheric fog
constexpr int32_t FOG_FIELD_SIMPLE_COLOR = 31;     // four bytes: blue, green, red, alpha
constexpr int32_t FOG_FIELD_SIMPLE_STRENGTH = 32;
constexpr int32_t FOG_FIELD_SIMPLE_COLOR_EV = 34;
constexpr int32_t FOG_FIELD_ATMOS_COLOR_EV = 35;
constexpr int32_t FOG_FIELD_ATMOS_COLOR = 37;

// Copies the float field's raw bytes, because the packed colour and mode are not numeric floats;
// byte 0 is the first in memory.
uint8_t fieldByte(const GfxFogBlock& fog, int32_t field, int32_t byte) {
  uint8_t bytes[4];
  std::memcpy(bytes, &fog.values[field], 4);
  return bytes[byte];
}

// The bytes are stored blue first, hence the indices 2, 1, 0 for red, green, blue. The result is
// not clamped: an exposure scale above 1 can push a channel past 1.0. The stored alpha is ignored.
void fogColor(const GfxFogBlock& fog, int32_t colorField, float ev, int32_t client, float* out) {
  const float exposure = g_clearHooks.exposureScale ? g_clearHooks.exposureScale(client) : 1.0f;
  const float scale = R_EvToScaleOrOne(ev, exposure);
  out[0] = float(fieldByte(fog, colorField, 2)) * BYTE_TO_UNIT * scale;
  out[1] = float(fieldByte(fog, colorField, 1)) * BYTE_TO_UNIT * scale;
  out[2] = float(fieldByte(fog, colorField, 0)) * BYTE_TO_UNIT * scale;
  out[3] = 1.0f;
}

// A missing dvar gives opaque black.
void dvarColor(const dvar* d, float* out) {
  for (int32_t i = 0; i < 3; ++i) out[i] = d ? float(d->current.color[i]) * BYTE_TO_UNIT : 0.0f;
  out[3] = 1.0f;
}

void transparent(float* out) { out[0] = out[1] = out[2] = out[3] = 0.0f; }

// The view's far plane: "r_zfar" (0: none; the map's own distance is not
// known to the renderer yet).
float farPlaneDist() { return rdv.r_zfar ? rdv.r_zfar->current.value : 0.0f; }

// Compared with the integer of "r_clear", so the order is part of the setting. CLEAR_BLINK has no
// case of its own and reaches the blink through the default, as unknown values do.
enum ClearMode : int32_t { CLEAR_NEVER, CLEAR_DEV_BLINK, CLEAR_BLINK, CLEAR_STEADY, CLEAR_FOG_COLOR };

}  // namespace

float R_InverseSquareFalloff(float distance, float radius) {
  // The floor keeps k below 1, so 1 - k never becomes zero. With radius 10, k is 0.01: distance 0
  // gives 1, and distance 3 gives (0.1 - 0.01) / 0.99, about 0.09.
  const float r = radius > 1.01f ? radius : 1.01f;
  const float k = 1.0f / (r * r);
  const float f = (1.0f / (distance * distance + 1.0f) - k) / (1.0f - k);
  if (f <= 0.0f) return 0.0f;
  if (f >= 1.0f) return 1.0f;
  return f;
}

// The normals must have unit length for the distance to compare with the radius. The test is
// conservative: a sphere beyond a corner but not wholly outside a single plane returns false, as
// does an empty plane list.
bool R_SphereOutsidePlanes(const float* centre, float radius, const RCullPlane* planes, uint32_t planeCount) {
  for (uint32_t i = 0; i < planeCount; ++i) {
    const RCullPlane& p = planes[i];
    const float d = centre[0] * p.normal[0] + centre[1] * p.normal[1] + centre[2] * p.normal[2] + p.dist;
    if (d < -radius) return true;
  }
  return false;
}

uint64_t R_GetPicmipMemoryLevel(int32_t picmip) {
  if (picmip < 0) picmip = 0;
  if (picmip >= R_PICMIP_LEVELS) picmip = R_PICMIP_LEVELS - 1;
  return MEMORY_LEVELS[picmip];
}

void R_ComputeTextureMemoryBudget() {
  const int64_t video = int64_t(R_GetVideoMemoryBytes());
  g_budget.extra = R_GetSharedSystemMemory();
  const int32_t picmip = rdv.r_picmip ? rdv.r_picmip->current.integer : 0;
  g_budget.budget = R_ChooseTextureMemoryBudget(uint64_t(video), picmip);
}

// The level's amount is a floor: 2048 MiB of video memory gives 2400 MiB at level 0, but stays
// 2048 MiB at level 1.
uint64_t R_ChooseTextureMemoryBudget(uint64_t videoMemory, int32_t picmip) {
  const int64_t level = int64_t(R_GetPicmipMemoryLevel(picmip));
  const int64_t video = int64_t(videoMemory);
  return uint64_t(level >= video ? level : video);
}

uint64_t R_GetTextureMemoryBudget() { return g_budget.budget; }
uint64_t R_GetTextureMemoryExtraAllowance() { return g_budget.extra; }

// The levels fall in size, so the first match is the best quality: 2300 MiB gives 0, 2299 MiB
// gives 1, and anything under 900 MiB gives 3.
uint32_t R_GetPicmipForVideoMemory(uint64_t bytes) {
  for (uint32_t i = 0; i < R_PICMIP_LEVELS; ++i)
    if (bytes >= MEMORY_LEVELS[i] - MEMORY_LEVEL_SLACK) return i;
  return R_PICMIP_LEVELS - 1;
}

uint32_t R_EstimateTextureMemoryMB(uint64_t videoMemoryBytes, bool manual, uint32_t colorLevel,
                                   uint32_t normalLevel, uint32_t specularLevel) {
  if (!manual) return TEXTURE_ESTIMATES_MB[R_GetPicmipForVideoMemory(videoMemoryBytes)];
  // The menu's levels are 0..3; anything else counts as the lowest quality.
  auto estimate = [](uint32_t level) -> uint32_t {
    return TEXTURE_ESTIMATES_MB[level < uint32_t(R_PICMIP_LEVELS) ? level : R_PICMIP_LEVELS - 1];
  };
  // The weights add up to 10. Levels 0, 1 and 2 give 5285 + 856 + 321 = 6462, which the next line
  // turns into 64719 / 100 = 647, the round-up of 646.2.
  const uint32_t weighted = 7 * estimate(colorLevel) + 2 * estimate(normalLevel) + estimate(specularLevel);
  return (weighted * 10 + 99) / 100;
}

float R_EvToScaleOrOne(float ev, float scale) {
  // An exact comparison with the marker value, which also ignores the scale. At ev 2.84 the power
  // is 1 and the result is the scale itself.
  if (ev == -8.0f) return 1.0f;
  return std::exp2(ev - 2.84f) * scale;
}

void R_SetClearColorHooks(const RClearColorHooks* hooks) { g_clearHooks = hooks ? *hooks : RClearColorHooks{}; }

bool R_GetClearColor(float* out, int32_t client) {
  const GfxFogBlock* fog = R_GetFogSlot(client, R_FOG_SLOT_BLENDED);
  const float simpleStrength = fog ? fog->values[FOG_FIELD_SIMPLE_STRENGTH] : 0.0f;
  // A NaN distance or strength counts as set.
  if (fog && !(farPlaneDist() == 0.0f)) {
    // Atmospheric fog wins over simple fog and needs no strength; simple fog counts only with a
    // non-zero strength.
    if (fieldByte(*fog, FOG_FIELD_MODE, 0)) {
      fogColor(*fog, FOG_FIELD_ATMOS_COLOR, fog->values[FOG_FIELD_ATMOS_COLOR_EV], client, out);
      return true;
    }
    if (!(simpleStrength == 0.0f)) {
      fogColor(*fog, FOG_FIELD_SIMPLE_COLOR, fog->values[FOG_FIELD_SIMPLE_COLOR_EV], client, out);
      return true;
    }
  }
  // Without the dvar the frame blinks for developers and is not cleared for others.
  const int32_t mode = rdv.r_clear ? rdv.r_clear->current.integer : CLEAR_DEV_BLINK;
  switch (mode) {
    case CLEAR_NEVER:
      transparent(out);
      return false;
    case CLEAR_DEV_BLINK:
      if (Dvar_GetIntByName("developer") == 0) {
        transparent(out);
        return false;
      }
      break;
    case CLEAR_FOG_COLOR:
      if (fog && !(simpleStrength == 0.0f)) {
        fogColor(*fog, FOG_FIELD_ATMOS_COLOR, fog->values[FOG_FIELD_ATMOS_COLOR_EV], client, out);
        return true;
      }
      break;
    case CLEAR_STEADY:
      dvarColor(rdv.r_clearColor, out);
      return true;
    default:
      break;
  }
  // Blink: the second colour while bit 9 of the millisecond clock is set.
  dvarColor((Sys_Milliseconds() & 512) ? rdv.r_clearColor2 : rdv.r_clearColor, out);
  return true;
}

uint32_t R_HashString(const char* text) {
  uint32_t hash = 0;
  // The cast through int8_t sign-extends bytes from 0x80 up, so they set the upper 24 bits too.
  // "ab" gives 97, then 98 ^ 3201 = 3299. Setting bit 0x20 also merges pairs that are not letters,
  // such as '[' and '{'.
  for (const char* c = text; *c; ++c) hash = (uint32_t(int32_t(int8_t(*c))) | 0x20u) ^ (hash * 33u);
  return hash;
}

void R_ArchiveSettingsSlots(MemFile* file) {
  GfxFogSlots* slots = R_GetFogSlotsForSave(0);
  if (!slots) return;
  if (MemFile_IsWriting(file)) {
    // The records go first and the index second; the reading half below depends on the same order
    // and sizes.
    file->byteFunc(file, int32_t(sizeof(slots->slots)), slots->slots);
    int32_t active = int32_t(slots->activeSlots);
    file->byteFunc(file, int32_t(sizeof(active)), &active);
    return;
  }
  // Read whole before anything is restored: a damaged file leaves the slots
  // as they were.
  GfxFogSlots read{};
  file->byteFunc(file, int32_t(sizeof(read.slots)), read.slots);
  int32_t active = 0;
  file->byteFunc(file, int32_t(sizeof(active)), &active);
  // Tested before the index, since after a failed read the local values mean nothing.
  if (file->failed) return;
  if (active < 0 || active >= R_FOG_SLOT_COUNT) Com_Error(ERR_DROP, "Trying to read corrupted file");
  read.activeSlots = uint32_t(active);
  *slots = read;
}

void* R_AllocPages(size_t size) { return Mem_VirtualAlloc(size); }
void R_FreePages(void* pages) { Mem_VirtualFree(pages); }
