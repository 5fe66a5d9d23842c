// Colour-table slots, their timed blend and the view's colour-grading block.
#include "cgame/hud/cg_colorlut.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/error.h"
#include "core/memory/static_state.h"
#include "core/memory/memfile.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "renderer/back/post/r_clut.h"

namespace {

// Keeps two colour-table slots and one timed blend per local client and hands the result to the
// view. A setter compares the table shown before and after its change, and a difference restarts
// the blend clock. The frame update turns that clock into a step fraction and the view set-up
// passes it on, so the update has to come first in a frame. The level's table is shared by the
// clients and must be loaded before an empty name can select it.
constexpr char THERMAL_LUT[] = "clut_thermal";

struct ColorLUTModule {
  ColorLUTState states[CG_MAX_LOCAL_CLIENTS];
  // One texel buffer per local client; the state's blendImage points into it, so the state does
  // not own its pixels.
  uint8_t blendTexels[CG_MAX_LOCAL_CLIENTS][CG_COLOR_LUT_BLEND_BYTES];
  const Clut* mapLut;
};
constinit StaticState<ColorLUTModule> g_lut;
ColorLUTModule& lut() { return g_lut.value; }

int32_t gameTime(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? cgs->time : 0;
}

// The identity table (the renderer's, or the database's default table that
// stands for it) is kept as an empty slot, so that two identity slots
// compare equal and start no blend.
const Clut* normalised(const Clut* table) {
  if (!table || table == R_IdentityClut()) return nullptr;
  const char* identity = DB_GetDefaultAssetName(ASSET_TYPE_CLUT);
  return identity && table->name && std::strcmp(table->name, identity) == 0 ? nullptr : table;
}

const Clut* findTable(const char* name) {
  // Asking for existence first makes a missing table come back as null, the identity.
  if (!name || !*name || !DB_AssetExists(ASSET_TYPE_CLUT, name)) return nullptr;
  return normalised(static_cast<const Clut*>(DB_FindAssetHeader(ASSET_TYPE_CLUT, name, false).data));
}

// An empty name means the level's table.
const Clut* tableByName(const char* name) { return name && !*name ? lut().mapLut : findTable(name); }

const Clut* shown(const ColorLUTState& s) { return s.slots[s.activeSlot == 1 ? 1 : 0]; }

// The caller takes before ahead of its slot change. If the shown table is still the same, a blend
// already running goes on undisturbed.
void startBlend(int32_t localClientNum, ColorLUTState& s, const Clut* before, int32_t blendMs) {
  if (before == shown(s)) return;
  const int32_t now = gameTime(localClientNum);
  // The sum is made in 64 bits and clamped, as it could overflow 32. At time 5000 with 1000 ms the
  // blend runs from 5000 to 6000.
  const int64_t end = int64_t(now) + blendMs;
  s.blendLastTime = now;
  s.blendEndTime = int32_t(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX));
  s.blendFraction = 0.0f;
}

const char* nameOf(const Clut* table) { return table && table->name ? table->name : ""; }

}  // namespace

ColorLUTState* CG_GetColorLUTState(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? &lut().states[localClientNum] : nullptr;
}

void CG_LoadMapColorLUT(const char* mapName) {
  char name[CG_COLOR_LUT_NAME_SIZE];
  std::snprintf(name, sizeof(name), "clut_%s", mapName ? mapName : "");
  lut().mapLut = findTable(name);
}

const Clut* CG_GetMapColorLUT() { return lut().mapLut; }

void CG_InitColorLUTState(int32_t localClientNum, ColorLUTState* state) {
  if (!state || localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  *state = ColorLUTState{};
  uint8_t* pixels = lut().blendTexels[localClientNum];
  state->blendImage = {CG_COLOR_LUT_BLEND_SIZE, CG_COLOR_LUT_BLEND_SIZE, CG_COLOR_LUT_BLEND_SIZE, pixels};
  static_assert(CG_COLOR_LUT_BLEND_SIZE == R_CLUT_EDGE, "the blend image is the renderer's table shape");
  R_CopyIdentityClut(&state->blendImage);
}

void CG_SetColorLUTSlot(int32_t localClientNum, int32_t active, int32_t slot, const Clut* table, int32_t blendMs) {
  ColorLUTState* s = CG_GetColorLUTState(localClientNum);
  if (!s || slot < 0 || slot > 1) return;
  const Clut* before = shown(*s);
  s->slots[slot] = normalised(table);
  // CG_COLOR_LUT_KEEP_ACTIVE is neither 0 nor 1 and so changes nothing here. A slot that is not
  // shown can thus be filled without starting a blend.
  if (active == 0 || active == 1) s->activeSlot = active;
  startBlend(localClientNum, *s, before, blendMs);
}

void CG_SetBaseColorLUT(int32_t localClientNum, const char* name, int32_t blendMs) {
  if (!name) return;
  CG_SetColorLUTSlot(localClientNum, CG_COLOR_LUT_KEEP_ACTIVE, 0, tableByName(name), blendMs);
}

void CG_SetOverrideColorLUT(int32_t localClientNum, const char* name, int32_t blendMs) {
  CG_SetColorLUTSlot(localClientNum, 1, 1, name ? tableByName(name) : nullptr, blendMs);
}

void CG_UseBaseColorLUT(int32_t localClientNum, int32_t blendMs) {
  const ColorLUTState* s = CG_GetColorLUTState(localClientNum);
  if (!s) return;
  // Slot 0 is written back unchanged; the effect is the switch of the active slot, and the
  // override stays in slot 1.
  CG_SetColorLUTSlot(localClientNum, 0, 0, s->slots[0], blendMs);
}

void CG_ResetColorLUT(int32_t localClientNum) {
  ColorLUTState* s = CG_GetColorLUTState(localClientNum);
  if (!s) return;
  const Clut* before = shown(*s);
  s->slots[0] = normalised(lut().mapLut);
  // With the override active the shown table does not change, so a running blend keeps its times.
  if (before == shown(*s)) return;
  const int32_t now = gameTime(localClientNum);
  s->blendEndTime = s->blendLastTime = now;
  s->blendFraction = 0.0f;
}

void CG_UpdateColorLUTBlend(int32_t, ColorLUTState* state, int32_t now) {
  if (!state) return;
  if (state->blendLastTime >= state->blendEndTime) {
    state->blendFraction = 1.0f;
  } else {
    // The divisor is the time left since the last update, not the full length. For a blend from
    // 5000 to 6000, a frame at 5100 gives 100/1000 = 0.1 and one at 5200 gives 100/900 = 0.111,
    // which takes the remaining 0.9 down to 0.8: an even pace overall.
    const double f = (double(now) - state->blendLastTime) / (double(state->blendEndTime) - state->blendLastTime);
    state->blendFraction = float(std::min(1.0, f));
  }
  state->blendLastTime = now;
}

void CG_SetupColorLUTForView(int32_t, RefDef* view, const ColorLUTState* state) {
  if (!view) return;
  if (!state) {
    view->colorLut.inUse = 0;
    return;
  }
  const Clut* active = shown(*state);
  view->colorLut.lut = active ? active : R_IdentityClut();
  view->colorLut.blendImage = &state->blendImage;
  view->colorLut.blendFraction = state->blendFraction;
  // Grading goes off when the identity is shown and the blend has ended. Until then it stays on,
  // so that a fade back to the identity can finish.
  view->colorLut.inUse = !active && state->blendLastTime >= state->blendEndTime ? 0 : 1;
}

void CG_ArchiveColorLUT(int32_t localClientNum, MemFile* file) {
  ColorLUTState* s = CG_GetColorLUTState(localClientNum);
  if (!s || !file) return;
  if (MemFile_IsWriting(file)) {
    MemFile_WriteString(file, nameOf(s->slots[0]));
    MemFile_WriteString(file, nameOf(s->slots[1]));
    int32_t active = s->activeSlot;
    file->byteFunc(file, sizeof(active), &active);
    return;
  }
  // The tables go to locals first, so a failed read leaves the state as it was.
  const Clut* slots[2];
  for (const Clut*& slot : slots) {
    const char* name = MemFile_ReadString(file);
    slot = tableByName(name ? name : "");
  }
  int32_t active = 0;
  file->byteFunc(file, sizeof(active), &active);
  if (file->failed) return;
  // An index past the two slots would select memory beside them.
  if (active != 0 && active != 1) Com_Error(ERR_DROP, "Invalid save file (colour table slot %d)", active);
  s->slots[0] = normalised(slots[0]);
  s->slots[1] = normalised(slots[1]);
  s->activeSlot = active;
  if (s->slots[active]) CG_SetColorLUTSlot(localClientNum, active, active, s->slots[active], 0);
}

void CG_SetThermalColorLUT(int32_t localClientNum, bool on) {
  if (on)
    CG_SetOverrideColorLUT(localClientNum, THERMAL_LUT, 0);
  else
    CG_UseBaseColorLUT(localClientNum, 0);
}
