// Input: records of 64 bytes, each one owner draw: the number (2 bytes),
// flags (2), the rectangle x, y, w, h as four floats, the alignments (2),
// the colour's four floats, the text scale float, the text style byte and
// a player-state patch (the movement type, the four flag words, the weapon
// and its clip and stock, the stance, the aim fraction and the hint), then
// the cursor hint's type, string index and entity.
//
// Every record goes through CG_OwnerDraw on a 1280 x 720 display: numbers
// from anywhere (inside and outside the table), zero, negative and
// non-finite rectangles and colours, any flags and player states. Nothing
// may overrun or loop, and nothing may fail but a compass item of no size.
#include <cstdint>
#include <cstring>
#include <string>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_scrplace.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "fuzz_engine.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "ui/ui_legacy_menus.h"

namespace {

constexpr size_t RECORD = 64;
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
    CG_SetConfigstring(CG_CS_HINT_STRINGS + 1, "Press &&1 &&1 &&9");
    CG_SetConfigstring(CG_CS_HINT_STRINGS + 31, std::string(1500, 'h').c_str());
    CG_SetConfigstring(CG_CS_MATERIALS + 1, std::string(63, 'm').c_str());
    CG_SetConfigstring(CG_CS_MATERIALS + 2, std::string(64, 'm').c_str());
    for (const char* name : {"cg_drawHealth", "cg_hudStanceHintPrints"}) Dvar_SetBool(Dvar_FindVar(name), true);
    return true;
  }();
  (void)done;
}

template <typename T>
T read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size < RECORD || size > RECORD * 64) return 0;
  setupOnce();
  ClientGameState* cgs = CG_GetClientGameState(0);
  R_BeginFrameData();
  for (size_t at = 0; at + RECORD <= size; at += RECORD) {
    const uint8_t* r = data + at;
    const int32_t number = read<uint16_t>(r) % 400 - 50;
    const int32_t flags = read<uint16_t>(r + 2);
    const float x = read<float>(r + 4), y = read<float>(r + 8), w = read<float>(r + 12), h = read<float>(r + 16);
    const int32_t horz = r[20], vert = r[21];
    float color[4];
    std::memcpy(color, r + 22, sizeof(color));
    const float scale = read<float>(r + 38);
    const int32_t style = r[42];
    PlayerState& ps = cgs->predictedPlayerState;
    std::memset(&ps, 0, sizeof(ps));
    ps.pmType = r[43] % 8;
    ps.pmFlags = read<uint32_t>(r + 44);
    ps.eFlags = read<uint32_t>(r + 48);
    ps.weaponFlags = read<uint32_t>(r + 52);
    ps.otherFlags = uint32_t(r[56]) << 16;
    ps.weapon = r[57] % 3;
    if (ps.weapon) {
      ps.heldWeapons[0] = ps.weapon;
      BG_SetClipAmmoForWeapon(&ps, ps.weapon, false, int8_t(r[58]), 0);
      BG_SetAmmoForWeapon(&ps, ps.weapon, false, int32_t(r[59]) * 50);
    }
    ps.adsFraction = r[60] & 1 ? 1.0f : 0.99f;
    for (int32_t slot = 0; slot < ACTION_SLOT_COUNT; ++slot)
      ps.actionSlots[slot] = PlayerActionSlot{uint32_t(r[61] >> (2 * slot)) & 3u, ps.weapon};
    ps.cursorHint = uint8_t(r[62] % 8);
    ps.cursorHintString = uint8_t(r[63]);
    ps.cursorHintArrow = r[60] & 2 ? uint8_t(1) : uint8_t(0);
    ps.cursorHintEntity = uint16_t(int32_t(r[61]) * 16);
    cgs->time += 37;
    cgs->frameTime = 37;
    CG_SetInvalidCmdHint(0, int32_t(r[62] >> 3) - 8, ps.weapon);
    CG_SetDeathTime(0, (r[63] & 1) ? cgs->time - 500 : 0);
    try {
      CG_OwnerDraw(0, nullptr, x, y, w, h, horz, vert, x * 0.5f, y * 0.5f, number, flags, 0,
                   (flags & 1) ? &g_font : nullptr, scale, (flags & 2) ? color : nullptr, nullptr, style, 0);
    } catch (const ComErrorUnwind&) {
      // A compass item of no size is the compass's fatal error by design;
      // no other item may raise one.
      FuzzCheck(std::strstr(Com_GetErrorText(), "Compass ownerdraw had width or height of 0") != nullptr);
      Com_ResetErrorState();
    }
    if (GfxCmdList* list = R_GetCommandList()) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
  }
  R_EndFrameData();
  CG_ResetOwnerDraws(0);
  return 0;
}
