/*
 * Passes the client game's values to the shell above it through a replaceable table of function
 * pointers. Other systems fill one record per local client, and CG_FinishFrameToClient pushes that
 * record out through the hooks. CL_GetScreenDimensions and CG_ShowSubtitle use the same table for
 * the screen size and for printing. Each hook is tested before its call, so with an empty table
 * the code still runs on its built-in defaults.
 */
#include "cgame/cg_handoff.h"

#include <algorithm>
#include <cmath>

#include "cgame/cg_dvars.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_public.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"

namespace {

CgHandOffHooks hooks{};

constexpr CgShellHandOff START_HAND_OFF{.baseSensitivity = 1.0f,
                                        .shockSensitivityScale = 0.0f,
                                        .offhandItem = 0,
                                        .selectionFlag = 0,
                                        .viewInput = {},
                                        .pendingButtons = 0,
                                        .hudChangedItems = 0,
                                        .hudHidesOffhands = false};
// The initialiser below spells out two records. With a larger client count the rest would be
// zeroed and start with base sensitivity 0 instead of 1, so the build stops here first.
static_assert(CG_MAX_LOCAL_CLIENTS == 2);
CgShellHandOff handOff[CG_MAX_LOCAL_CLIENTS]{START_HAND_OFF, START_HAND_OFF};

}  // namespace

// The row is copied, so the caller's table need not outlive this call. Null empties every member.
void CG_SetHandOffHooks(const CgHandOffHooks* row) { hooks = row ? *row : CgHandOffHooks{}; }

namespace {
const HookRecordRegistration CG_HAND_OFF_HOOKS_RECORD{
    "CgHandOffHooks", [] { return hookRecord(&hooks); },
    HOOK_MEMBERS(CgHandOffHooks,
                 HOOK_NEEDED(setViewSensitivity),
                 HOOK_NEEDED(setWeaponSelectState),
                 HOOK_NEEDED(setViewInputLimits),
                 HOOK_NEEDED(orCommandButtons),
                 HOOK_NEEDED(setViewAngleBase),
                 HOOK_NEEDED(setClientFlagByte),
                 HOOK_NEEDED(screenDimensions),
                 HOOK_NEEDED(printSubtitle),
                 HOOK_NEEDED(setLookControlSpeeds))};
}  // namespace
const CgHandOffHooks& CG_GetHandOffHooks() { return hooks; }

CgShellHandOff* CG_GetShellHandOff(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? &handOff[localClientNum] : nullptr;
}

void CG_ResetShellHandOff() {
  for (CgShellHandOff& h : handOff) h = START_HAND_OFF;
}

void CG_FinishFrameToClient(int32_t localClientNum) {
  CgShellHandOff* h = CG_GetShellHandOff(localClientNum);
  if (!h) return;
  float sensitivity = h->baseSensitivity;
  // Zero stands for no shock, so it must skip the multiplication: base 1 with scale 0.5 sends 0.5,
  // while scale 0 sends 1.
  if (h->shockSensitivityScale != 0.0f) sensitivity *= h->shockSensitivityScale;
  if (hooks.setViewSensitivity) hooks.setViewSensitivity(localClientNum, sensitivity);
  if (hooks.setWeaponSelectState)
    hooks.setWeaponSelectState(localClientNum, CG_GetFrameState()->selectedWeapon, h->offhandItem, h->selectionFlag);
  if (hooks.setViewInputLimits) hooks.setViewInputLimits(localClientNum, &h->viewInput);
  if (hooks.orCommandButtons) hooks.orCommandButtons(localClientNum, h->pendingButtons);
  // Cleared even when no hook took the bits, so old presses do not pile up and reach a shell
  // installed later.
  h->pendingButtons = 0;
}

void CG_SetOffhandItem(int32_t localClientNum, uint32_t value) {
  CgShellHandOff* h = CG_GetShellHandOff(localClientNum);
  if (!h) return;
  h->offhandItem = value;
  h->hudChangedItems |= CG_HUD_ITEM_OFFHAND_CHANGED;
}

uint32_t CG_GetOffhandItem(int32_t localClientNum) {
  const CgShellHandOff* h = CG_GetShellHandOff(localClientNum);
  return h ? h->offhandItem : 0;
}

void CL_GetScreenDimensions(int32_t* width, int32_t* height, float* aspect) {
  int32_t w = 640;
  int32_t hgt = 480;
  float a = 640.0f / 480.0f;
  // The hook gets the locals, so its pointers are valid even when the caller passes null for a
  // value it does not want, and values it leaves alone keep their defaults.
  if (hooks.screenDimensions) hooks.screenDimensions(&w, &hgt, &a);
  if (width) *width = w;
  if (height) *height = hgt;
  if (aspect) *aspect = a;
}

int32_t CG_ShowSubtitle(int32_t msec, const char* text) {
  if (!text) return 0;
  const float minSeconds = cg_dvars.cg_subtitleMinTime ? cg_dvars.cg_subtitleMinTime->current.value : 3.0f;
  // The minimum is rounded to whole milliseconds; a huge minimum saturates.
  const double minMsec = std::floor(double(minSeconds) * 1000.0 + 0.5);
  // The clamp comes before the cast because converting a double beyond int32_t is undefined. With
  // the 3 second fallback the floor is 3000, so a request of 1000 lasts 3000 and one of 5000 stays
  // 5000.
  const int32_t floorMsec = int32_t(std::clamp(minMsec, 0.0, double(INT32_MAX)));
  const int32_t duration = std::max(msec, floorMsec);
  float aspect = 0.0f;
  CL_GetScreenDimensions(nullptr, nullptr, &aspect);
  // The constant rounds to the same float as 640/480, so the default aspect is not greater and
  // takes the standard width.
  const dvar* widthDvar = aspect > 1.3333334f ? cg_dvars.cg_subtitleWidthWidescreen : cg_dvars.cg_subtitleWidthStandard;
  const int32_t width = widthDvar ? widthDvar->current.integer : (aspect > 1.3333334f ? 600 : 480);
  if (hooks.printSubtitle) hooks.printSubtitle(0, text, duration, width);
  return duration;
}
