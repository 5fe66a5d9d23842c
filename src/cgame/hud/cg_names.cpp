// The name and title lines, the co-op partner's name and the co-op wait.
#include "cgame/hud/cg_names.h"

#include <cstring>
#include <strings.h>

#include "bgame/bg_player_state.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_public.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_cinematic_hooks.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hudelem.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/text/localize.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"

namespace {

// Draws the local player's name and title, the first player's name floating in the partner's view,
// and the notice shown while a co-op game waits. What the shell and the server know arrives
// through two hook tables, and each hook is tested before it is called. The name and title come
// from configstrings, take their colours from dvars with built-in fallbacks, and are placed in
// virtual units. The partner's name is projected from the world instead, so it goes to the
// renderer directly in screen pixels.
constinit CgNameShellHooks shell{};
constinit CgCoopServerHooks coop{};

const HookRecordRegistration CG_NAME_SHELL_HOOKS_RECORD{
    "CgNameShellHooks", [] { return hookRecord(&shell); },
    HOOK_MEMBERS(CgNameShellHooks, HOOK_NEEDED(localPlayerName), HOOK_NEEDED(coopActive),
                 HOOK_NEEDED(localClientCount))};
const HookRecordRegistration CG_COOP_SERVER_HOOKS_RECORD{
    "CgCoopServerHooks", [] { return hookRecord(&coop); },
    HOOK_MEMBERS(CgCoopServerHooks, HOOK_NEEDED(waitWarningAlpha))};

// The name line's and title line's places, alignment codes and style.
constexpr float NAME_X = 25.0f, NAME_Y = -2.0f, TITLE_Y = 18.0f;
// Passed as both the horizontal and the vertical alignment code, as is the waiting text's.
constexpr int32_t NAME_ALIGN = 2;
constexpr int32_t WAITING_ALIGN = 10;
constexpr int32_t WAITING_FONT = 4;
constexpr float WAITING_SCALE = 0.4f;
constexpr int32_t TEXT_STYLE_PLAIN = 0;

// Without the dvar the whole fallback colour is used, so the output is filled either way.
void vec4(const dvar* d, const float* fallback, float* out) {
  for (int32_t i = 0; i < 4; ++i) out[i] = d ? d->current.vector[i] : fallback[i];
}
float floatOf(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

bool paused() { return com_dvars.cl_paused && Dvar_GetInt(com_dvars.cl_paused) != 0; }

// Both conditions are needed: a captured HUD whose shock is no longer active does not hide the
// names.
bool shockHidesHud(int32_t lc) {
  const CgShellShockState* s = CG_GetShellShockState(lc);
  return s && s->hudCaptured && CG_IsShockActive(lc);
}

const Font* uiFont(int32_t style) {
  // Without the hook the font is null, which the drawing code takes as a reason to draw nothing.
  const auto fontHandle = CG_GetHudElemUiHooks().fontHandle;
  return fontHandle ? fontHandle(style) : nullptr;
}

// Text at a virtual point placed by its alignment codes, scaled from
// virtual units to the placement's pixels, with a glow.
void drawVirtualText(int32_t lc, const char* text, const Font* font, float x, float y, int32_t horzAlign,
                     int32_t vertAlign, float scale, const float* color, const float* glow) {
  // The text is read before anything else is tested, so it must not be null; an empty one is fine.
  if (!text[0] || !font) return;
  const ScreenPlacement* placement = CG_GetActivePlacement(lc);
  // Only a point is being placed, so the size is zero; CG_PlaceRect changes x and y in place.
  float w = 0.0f, h = 0.0f;
  CG_PlaceRect(placement, &x, &y, &w, &h, horzAlign, vertAlign);
  // The one vertical scale is used for both directions of the glyphs, which keeps their
  // proportions when the two axes scale differently.
  const float s = scale * CG_GetPlacementMetrics(placement).scaleToReal[1];
  R_AddCmdDrawTextWithEffects(text, 0x7FFFFFFF, font, x, y, s, s, 0.0f, color, TEXT_STYLE_PLAIN, glow, nullptr,
                              nullptr, 0, 0, 0, 0);
}

}  // namespace

// The table is copied, so the caller's own need not outlive the call. Null restores empty hooks.
void CG_SetNameShellHooks(const CgNameShellHooks* hooks) { shell = hooks ? *hooks : CgNameShellHooks{}; }
const CgNameShellHooks& CG_GetNameShellHooks() { return shell; }
void CG_SetCoopServerHooks(const CgCoopServerHooks* hooks) { coop = hooks ? *hooks : CgCoopServerHooks{}; }

float Coop_GetWaitWarningAlpha(int32_t localClientNum) {
  // Without the hook the result is 0, which the waiting text reads as "not waiting".
  return coop.waitWarningAlpha ? coop.waitWarningAlpha(localClientNum) : 0.0f;
}

const char* CG_GetPlayerNameLine(int32_t clientNum, bool title) {
  if (clientNum < 0) return "";
  // Each client has two neighbouring strings, the name and then the title: for client 3 the name
  // is 9 + 6 = 15 and the title 16.
  const char* text = CG_GetConfigString(CG_CS_PLAYER_NAMES + 2 * clientNum + (title ? 1 : 0));
  return strcasecmp(text, "none") == 0 ? "" : text;
}

void CG_DrawPlayerNameText(int32_t lc) {
  if (paused() || shockHidesHud(lc) || CG_IsMissileCameraActive(lc)) return;
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs) return;
  const char* name = CG_GetPlayerNameLine(cgs->clientNum, false);
  // Returning on an empty name also drops the title, so a title is never drawn by itself.
  if (!name[0] || (cg_dvars.hud_missionFailed && Dvar_GetBool(cg_dvars.hud_missionFailed))) return;
  const char* localized = Loc_LocalizeTextMessage(name, "Friend Name", 0);
  // One flag of the predicted player state picks the text colour and the glow together.
  const bool hostile = (cgs->predictedPlayerState.weaponFlags & WF_HOSTILE_NAME) != 0;
  static constexpr float ENEMY[4] = {1, 0.5f, 0, 1}, MINE[4] = {0.35f, 1, 1, 1};
  static constexpr float HOSTILE_GLOW[4] = {0.6f, 0, 0, 1}, FRIENDLY_GLOW[4] = {0, 0.3f, 0, 1};
  float color[4], glow[4];
  vec4(hostile ? cg_dvars.cg_ColorBlind_EnemyTeam : cg_dvars.cg_ColorBlind_MyTeam, hostile ? ENEMY : MINE, color);
  vec4(hostile ? cg_dvars.hostileNameFontGlowColor : cg_dvars.friendlyNameFontGlowColor,
       hostile ? HOSTILE_GLOW : FRIENDLY_GLOW, glow);
  const float scale = floatOf(cg_dvars.friendlyNameFontSize, 0.3f);
  const Font* font = uiFont(0);
  // The raw name is drawn when localization returns nothing.
  drawVirtualText(lc, localized ? localized : name, font, NAME_X, NAME_Y, NAME_ALIGN, NAME_ALIGN, scale, color, glow);
  const char* title = CG_GetPlayerNameLine(cgs->clientNum, true);
  if (!title[0]) return;
  // The title keeps the name's font, scale and glow, but is white at 0.7 alpha and stands 20
  // virtual units further along y.
  const float white[4] = {1, 1, 1, 0.7f};
  drawVirtualText(lc, Loc_SafeTranslateString(title), font, NAME_X, TITLE_Y, NAME_ALIGN, NAME_ALIGN, scale, white,
                  glow);
}

void CG_DrawCoopPartnerName(int32_t lc) {
  if (shockHidesHud(lc)) return;
  // Only the partner's view names the first player.
  if (lc == 0 || !shell.coopActive || !shell.coopActive(lc)) return;
  // Tested before the origin and height of entity 0 are read below.
  if (!CG_GetEntityIfValid(lc, 0, true)) return;
  float world[3];
  CG_CopyEntityOrigin(lc, 0, world);
  // The point is raised in the world before it is projected, so the name keeps to the top of the
  // entity at different distances.
  world[2] += CG_EntityWaypointHeight(lc, 0);
  float screen[2];
  if (!CG_WorldPosToScreen(lc, world, &screen[0], &screen[1])) return;
  const char* name = shell.localPlayerName ? shell.localPlayerName(0) : nullptr;
  const Font* font = uiFont(0);
  if (!name || !name[0] || !font) return;
  static constexpr float MINE[4] = {0.35f, 1, 1, 1}, FRIENDLY_GLOW[4] = {0, 0.3f, 0, 1};
  float color[4], glow[4];
  vec4(cg_dvars.cg_ColorBlind_MyTeam, MINE, color);
  vec4(cg_dvars.friendlyNameFontGlowColor, FRIENDLY_GLOW, glow);
  // The projected point is already in pixels, so no alignment is applied and the size is brought
  // to pixels here.
  const float scale =
      floatOf(cg_dvars.coopNameFontSize, 0.5f) * CG_GetPlacementMetrics(CG_GetActivePlacement(lc)).scaleToReal[1];
  // R_TextWidth measures at the font's own size, so the scale is applied before halving: 200 units
  // at a scale of 0.5 are 100 pixels, and the text starts 50 left of the point.
  const float width = float(R_TextWidth(name, 0x7FFFFFFF, font)) * scale;
  R_AddCmdDrawTextWithEffects(name, 0x7FFFFFFF, font, screen[0] - width * 0.5f, screen[1], scale, scale, 0.0f, color,
                              TEXT_STYLE_PLAIN, glow, nullptr, nullptr, 0, 0, 0, 0);
}

void CG_DrawCoopWaitingText(int32_t lc) {
  const float alpha = Coop_GetWaitWarningAlpha(lc);
  if (alpha == 0.0f) return;
  // Menus and cinematic are stopped before the font is looked up, so this happens even when no
  // text can be drawn. At an alpha of exactly 0 neither is touched.
  if (const auto closeAll = CG_GetMenuHooks().closeAllMenus) closeAll(lc);
  if (const auto stop = CG_GetCinematicHooks()->stopPlayback) stop();
  const Font* font = uiFont(WAITING_FONT);
  if (!font) return;
  const char* text = Loc_SafeTranslateString(CG_COOP_WAITING_TEXT);
  const float color[4] = {1, 1, 1, alpha};
  // Kept in virtual units, because drawVirtualText converts the position and the scale to pixels
  // itself.
  const float width = float(R_TextWidth(text, 0x7FFFFFFF, font)) * WAITING_SCALE;
  const float noGlow[4] = {0, 0, 0, 0};
  // Starting one text width before the aligned point makes the text end there.
  drawVirtualText(lc, text, font, -width, 0.0f, WAITING_ALIGN, WAITING_ALIGN, WAITING_SCALE, color, noGlow);
}
