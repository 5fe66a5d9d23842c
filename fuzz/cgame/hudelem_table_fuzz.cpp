// Input: a byte of flags, a count byte of up to eight client entities (an entity number
// byte and its origin as three floats each), then raw hud-element records
// (HudElem bytes, a short last one padded with zeros) filling the
// snapshot's table of 256.
//
// The table is drawn in every pass (0, 1, 2 and another value) with and
// without bone queries, its world sprites queued and its four screen-effect
// kinds handed to the HUD-effect record, on the full-screen placement of a
// 1280 x 720 display. Kinds, fonts, alignments, labels, texts, materials,
// targets, tags and times are whatever the bytes say: nothing may fail,
// overrun or loop, and the record never holds more effects than its limits.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cgame/cg_dvars.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hudelem.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_scrplace.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "fuzz_engine.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "ui/ui_legacy_menus.h"

namespace {

constexpr int32_t MAX_ENTITIES = 8;

struct Setup {
  std::unique_ptr<ServerSnapshot> snap;
};

Setup& setup() {
  static Setup* s = [] {
    auto* out = new Setup();
    ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    CG_RegisterDvars();
    CallLog_Enable(false);
    ScrPlace_Init();
    *CL_GetDisplayConfig() = ClDisplayConfig{1280, 720, 16.0f / 9.0f, 1.0f};
    ScrPlace_SetupPlacements();
    CL_InstallClientGameHandOffHooks();
    UI_InstallHudHooks();
    // Labels with and without the placeholder, one far too long; materials
    // of every length around the limits.
    CG_SetConfigstring(CS_HUDELEM_STRINGS + 1, "Remaining: &&1 left");
    CG_SetConfigstring(CS_HUDELEM_STRINGS + 2, "&&1&&1&&1");
    CG_SetConfigstring(CS_HUDELEM_STRINGS + 3, std::string(900, 'L').c_str());
    CG_SetConfigstring(CS_HUDELEM_STRINGS + CG_HUDELEM_STRING_LAST, "last");
    CG_SetConfigstring(CS_HUDELEM_MATERIALS + 1, "hud_icon");
    CG_SetConfigstring(CS_HUDELEM_MATERIALS + 2, std::string(57, 'c').c_str());
    CG_SetConfigstring(CS_HUDELEM_MATERIALS + 3, std::string(63, 'm').c_str());
    CG_SetConfigstring(CS_HUDELEM_MATERIALS + CG_HUDELEM_MATERIAL_LAST, std::string(200, 'x').c_str());
    out->snap = std::make_unique<ServerSnapshot>();
    return out;
  }();
  return *s;
}

float readFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size < 2 || size > 1 + MAX_ENTITIES * 13 + MAX_HUDELEMS * sizeof(HudElem)) return 0;
  Setup& s = setup();
  const uint8_t flags = data[0];
  const int32_t entities = data[1] % (MAX_ENTITIES + 1);
  size_t at = 2;
  ClientGameState* cgs = CG_GetClientGameState(0);
  int32_t used[MAX_ENTITIES];
  int32_t usedCount = 0;
  for (int32_t i = 0; i < entities && at + 13 <= size; ++i, at += 13) {
    const int32_t num = data[at] % 64;
    ClientEntity* cent = CG_GetEntity(num);
    if (!cent) continue;
    cent->inUse = 1;
    cent->currentState.eType = uint8_t(data[at] >> 6 == 1 ? 1 : data[at] >> 6 == 2 ? 13 : 2);
    cent->currentState.eFlags = uint32_t(data[at]) & 0xC;
    for (int32_t k = 0; k < 3; ++k) cent->lerpOrigin[k] = readFloat(data + at + 1 + 4 * k);
    used[usedCount++] = num;
  }
  std::memset(s.snap->hudElems, 0, sizeof(s.snap->hudElems));
  const size_t bytes = size - at < sizeof(s.snap->hudElems) ? size - at : sizeof(s.snap->hudElems);
  std::memcpy(s.snap->hudElems, data + at, bytes);
  s.snap->serverTime = 50000;
  cgs->snap = s.snap.get();
  cgs->time = 60000;
  cgs->frameTime = 50;
  std::memset(&cgs->predictedPlayerState, 0, sizeof(cgs->predictedPlayerState));
  cgs->predictedPlayerState.pmType = (flags & 1) ? 5 : 0;
  cgs->refdef = ViewDefinition{};
  cgs->refdef.tanHalfFovX = 1.0f;
  cgs->refdef.tanHalfFovY = 0.5625f;
  cgs->refdef.axis[0][0] = cgs->refdef.axis[1][1] = cgs->refdef.axis[2][2] = 1.0f;
  Dvar_SetFloat(Dvar_FindVar("waypointScreenCenterFadeRadius"), (flags & 2) ? 100.0f : 0.0f);

  R_BeginFrameData();
  for (const int32_t pass : {0, 1, 2, 5}) {
    for (const int32_t bones : {0, 1}) {
      if (GfxCmdList* list = R_GetCommandList()) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
      CG_DrawHudElems(0, pass, bones);
    }
  }
  if (GfxCmdList* list = R_GetCommandList()) list->used = 0, list->reserveUsed = 0, list->lastCmd = nullptr;
  R_EndFrameData();
  CG_AddHudElemSprites(0);
  for (int32_t kind = 14; kind <= 17; ++kind) CG_DrawHudElemsOfKind(0, kind);
  const CgHudEffectRecord* r = CG_GetHudEffectRecord();
  FuzzCheck(r->fx14Count >= 0 && r->fx14Count <= CG_HUD_FX14_MAX);
  FuzzCheck(r->fx15Count >= 0 && r->fx15Count <= CG_HUD_FX15_MAX);

  cgs->snap = nullptr;
  for (int32_t i = 0; i < usedCount; ++i) CG_GetEntity(used[i])->inUse = 0;
  return 0;
}
