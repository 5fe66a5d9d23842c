/*
 * Connects the client game to the client through tables of function pointers. The setters take
 * values from the client game and store them in the local client's ClientActive, doing nothing
 * when there is none, while the two readers copy display and placement numbers the other way.
 * CL_InstallClientGameHandOffHooks fills five tables and registers them, and
 * CL_RemoveClientGameHandOffHooks sets all five back to null. The client game reaches this code
 * through those tables, so it must be installed before the client game relies on them.
 */
#include "client/cl_cgame_handoff.h"

#include "bgame/bg_player_state.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_handoff.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hudelem.h"
#include "client/cl_connection.h"
#include "client/cl_cinematic.h"
#include "client/cl_public.h"
#include "client/cl_services.h"
#include "client/cl_console.h"
#include "client/cl_parse.h"
#include "client/cl_scrplace.h"
#include "client/cl_screen.h"

void CL_SetViewSensitivity(int32_t localClientNum, float value) {
  if (ClientActive* ca = CL_GetClientActive(localClientNum)) ca->mouseSensitivityScale = value;
}

void CL_SetWeaponSelectState(int32_t localClientNum, uint32_t weapon, uint32_t offhand, int32_t flag) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca) return;
  ca->weapon = weapon;
  ca->offhand = offhand;
  // Any nonzero flag is stored as 1.
  ca->clientGameFlag = flag != 0 ? 1 : 0;
}

void CL_SetViewInputLimits(int32_t localClientNum, const UserCmdClientGameValues* values) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  // Copies the whole struct, so the caller's values need not outlive the call. Null values leave
  // the earlier limits in place.
  if (ca && values) ca->clientGameValues = *values;
}

void CL_SetLookControlSpeeds(int32_t localClientNum, float maxPitchSpeed, float maxYawSpeed) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca) return;
  ca->pitchSpeedLimit = maxPitchSpeed;
  ca->yawSpeedLimit = maxYawSpeed;
}

void CL_OrCommandButtons(int32_t localClientNum, uint32_t bits) {
  // Adds bits without clearing any, so several calls accumulate; this function has no way to
  // release a button.
  if (ClientActive* ca = CL_GetClientActive(localClientNum)) ca->pendingButtons |= bits;
}

void CL_SetViewAngleBase(int32_t localClientNum, const float* angles) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca || !angles) return;
  // All three angles are replaced together; null angles leave the old base untouched.
  for (int i = 0; i < 3; ++i) ca->viewAngleBase[i] = angles[i];
}

void CL_SetClientFlagByte(int32_t localClientNum, uint8_t value) {
  // The byte lands in adsToggle and is stored as given, not reduced to 0 or 1.
  if (ClientActive* ca = CL_GetClientActive(localClientNum)) ca->adsToggle = value;
}

void CL_ReadScreenDimensions(int32_t* width, int32_t* height, float* aspect) {
  const ClDisplayConfig* config = CL_GetDisplayConfig();
  // Each output is optional, so a caller can ask for just one of the three.
  if (width) *width = config->width;
  if (height) *height = config->height;
  if (aspect) *aspect = config->aspectRatio;
}

void CL_ReadPlacementMetrics(const ScreenPlacement* placement, CgPlacementMetrics* out) {
  // A null placement leaves out unwritten, so the caller should have initialised it.
  if (!placement || !out) return;
  // Index 0 is the x axis and 1 the y axis. A metric added to CgPlacementMetrics has to be copied
  // here too, or the client game will not receive it.
  for (int i = 0; i < 2; ++i) {
    out->scaleToVirtual[i] = placement->scaleToVirtual[i];
    out->viewportSize[i] = placement->viewportSize[i];
    out->safeMinVirtual[i] = placement->safeMinVirtual[i];
    out->safeMaxVirtual[i] = placement->safeMaxVirtual[i];
    out->scaleToReal[i] = placement->scaleToReal[i];
    out->scaleToFull[i] = placement->scaleToFull[i];
    out->safeMinReal[i] = placement->safeMinReal[i];
    out->safeMaxReal[i] = placement->safeMaxReal[i];
  }
  out->subScreenLeft = placement->subScreenLeft;
}

void CL_InstallClientGameHandOffHooks() {
  // The tables are static because their addresses are handed over and must stay valid after this
  // function returns.
  static const CgHandOffHooks handOff = {
      .setViewSensitivity = CL_SetViewSensitivity,
      .setWeaponSelectState = CL_SetWeaponSelectState,
      .setViewInputLimits = CL_SetViewInputLimits,
      .orCommandButtons = CL_OrCommandButtons,
      .setViewAngleBase = CL_SetViewAngleBase,
      .setClientFlagByte = CL_SetClientFlagByte,
      .screenDimensions = CL_ReadScreenDimensions,
      .printSubtitle = CL_PrintSubtitle,
      .setLookControlSpeeds = CL_SetLookControlSpeeds,
  };
  CG_SetHandOffHooks(&handOff);
  static const CgPlacementHooks placement = {
      .applyX = ScrPlace_ApplyX,
      .applyY = ScrPlace_ApplyY,
      .applyRect = ScrPlace_ApplyRect,
      .activePlacement = ScrPlace_GetActivePlacement,
      .metrics = CL_ReadPlacementMetrics,
  };
  CG_SetPlacementHooks(&placement);
  static const CgHudShellHooks hud = {
      .coopActive = [](int32_t) { return CL_IsCoopSession(); },
  };
  CG_SetHudShellHooks(&hud);
  static const CgSceneShellHooks scene = {.markSceneDrawn = CL_MarkSceneDrawn};
  CG_SetSceneShellHooks(&scene);
  static const CgHudElemShellHooks hudElems = {
      .pushFullScreenPlacement = ScrPlace_PushFullScreen,
      .popPlacement = ScrPlace_PopMode,
      .pixelAspectRatio = [] { return CL_GetDisplayConfig()->pixelAspectRatio; },
      .gamepadEnabled = CL_IsGamepadEnabled,
      .drawTextPhysical =
          [](const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale, float yScale,
             const float* color, int32_t style, const CgHudTextEffects* effects) {
            // Null effects select the plain text call; otherwise the client game's effects are
            // repacked into the client's own type.
            if (!effects) {
              CL_DrawTextPhysical(text, maxChars, font, x, y, xScale, yScale, color, style);
              return;
            }
            // Filled by position, so the order here must match the order of the fields in
            // ClTextEffects.
            const ClTextEffects fx{effects->glowColor, effects->birthTime, effects->letterTime,
                                   effects->decayStartTime, effects->decayDuration};
            CL_DrawTextPhysicalWithEffects(text, maxChars, font, x, y, xScale, yScale, color, style, fx);
          },
      .expandKeyBindings = nullptr,
      .playPulseTextSounds = nullptr,
  };
  CG_SetHudElemShellHooks(&hudElems);
}

// The screen refresh's end of the HUD's and the legacy menus' frame.
void CL_HudAndMenusEndFrame() { CG_FinishHudMenuFrame(0); }

void CL_RemoveClientGameHandOffHooks() {
  // Mirrors the install table by table; a table registered there needs its null here as well.
  CG_SetHandOffHooks(nullptr);
  CG_SetPlacementHooks(nullptr);
  CG_SetHudShellHooks(nullptr);
  CG_SetSceneShellHooks(nullptr);
  CG_SetHudElemShellHooks(nullptr);
}
