// Input: up to 32 objective info strings separated by zero bytes, each
// stored as an objective configstring (11 + n, cut at 1023 characters)
// and parsed with CG_ParseObjective; the first byte picks the wrap widths
// (a width of 1 among them) and the text scale.
//
// The records then go through the objective list and its height, the
// compass icons, the tickertape and the distance item on a 1280 x 720
// display: any keys, values, numbers that are no numbers, entity numbers
// from anywhere, non-finite positions. Nothing may fail, overrun or loop.
#include <cstdint>
#include <cstring>
#include <string>

#include "cgame/cg_dvars.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_objectives.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_scrplace.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "fuzz_engine.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "ui/ui_legacy_menus.h"

namespace {

Glyph g_glyphs[FONT_DIRECT_GLYPHS];
Font g_font{"fuzz_font", 16, FONT_DIRECT_GLYPHS, nullptr, nullptr, g_glyphs};

void setupOnce() {
  static const bool done = [] {
    ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    CG_RegisterDvars();
    CallLog_Enable(false);
    ScrPlace_Init();
    *CL_GetDisplayConfig() = ClDisplayConfig{1280, 720, 16.0f / 9.0f, 1.0f};
    ScrPlace_SetupPlacements();
    CL_InstallClientGameHandOffHooks();
    UI_InstallHudHooks();
    for (Glyph& g : g_glyphs) g.dx = 7;
    for (const char* name : {"cg_drawHUD", "hud_drawHUD", "cg_drawpaused"}) Dvar_SetBool(Dvar_FindVar(name), true);
    Dvar_SetFloat(cg_hudDvars.hud_fade_compass, 0.0f);
    Dvar_RegisterBool("lui_pausemenu", false, 0);
    CG_SetObjectiveInfoRequest(0, true);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size < 1 || size > 32 * 1100) return 0;
  setupOnce();
  const uint8_t control = data[0];
  size_t at = 1;
  for (int32_t n = 0; n < CG_MAX_OBJECTIVES; ++n) {
    std::string info;
    while (at < size && data[at] != 0 && info.size() < 1023) info.push_back(char(data[at++]));
    while (at < size && data[at] != 0) ++at;
    if (at < size) ++at;
    CG_SetConfigstring(CG_CS_OBJECTIVES + n, info.c_str());
    CG_ParseObjective(0, CG_CS_OBJECTIVES + n);
  }
  const float scale = float(control & 7) * 0.25f;
  // Bit 3: the pause menu's rectangle width wraps the list.
  Dvar_SetBoolByName("lui_pausemenu", (control & 8) != 0);
  const float widths[4] = {1.0f, 13.0f, 200.0f, 0.0f};
  const float w = widths[(control >> 4) & 3];
  R_BeginFrameData();
  const float color[4] = {1, 1, 1, 1};
  for (int32_t number : {99, 100, 101, 102, 145, 146, 152, 164, 182, 195}) {
    // A compass item of no size is the compass's fatal error by design.
    const bool compass = number == 152 || number == 182;
    const CgOwnerDrawRectDef r{100, 100, compass && !(w > 0.0f) ? 1.0f : w, 20, 0, 0};
    CG_OwnerDraw(0, &r, r.x, r.y, r.w, r.h, 0, 0, 0, 0, number, 0, 0, (control & 64) ? nullptr : &g_font, scale,
                 color, nullptr, 0, 0);
    if (GfxCmdList* list = R_GetCommandList()) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
  }
  (void)CG_ObjectiveListHeight(0, &g_font, scale);
  (void)CG_ObjectiveListHeight(0, nullptr, scale);
  R_EndFrameData();
  CG_ClearObjectives(0);
  return 0;
}
