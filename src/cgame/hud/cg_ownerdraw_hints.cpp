// The action hints: which key picks something up, steadies the aim, climbs
// a ledge or changes stance, the blinking refusal of a command, and the
// death quote. Key names come from the current bindings.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_event.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_weapon_names.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hudelem.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "cgame/hud/cg_ownerdraw_local.h"
#include "core/dvars/dvar.h"
#include "core/text/localize.h"
#include "database/records/db_records.h"
#include "localchan/lchan.h"

using namespace cgod;


namespace {

constexpr int32_t HINT_TEXT_SIZE = 1024;
// The last usable entity number, itself included: the checks use <=, so 0 to 3997 pass and 3998
// does not.
constexpr int32_t ENTITYNUM_LAST = 3997;
// The type a hint keeps when its entity is out of range or not in use; being no missile, it leads
// to the pick-up text and not the throw-back one.
constexpr uint8_t ET_INACTIVE = 2;
constexpr int32_t WEAPON_CLASS_ROCKET = 8;
constexpr int32_t HINT_TYPE_WEAPON = 5;
constexpr int32_t HINT_ICON_FIRST_TABLE_ENTRY = 4;
constexpr int32_t WEAPON_CLASS_OFFHAND_ITEM = 9;

// One record per local client. All zero means no hint and a living player, which is why a reset
// just assigns an empty record.
struct HintState {
  CgCursorHintState cursor;
  int32_t deathTime;
};
HintState hints[CG_MAX_LOCAL_CLIENTS];

// Null for a client number outside the array; callers test the result instead of checking the
// number themselves.
HintState* stateOf(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &hints[lc] : nullptr; }

bool hintsOn() { return !CG_DrawPausedOff(); }

// Key names of a command into out; false when no key is bound.
bool keyText(int32_t lc, const char* command, char* out, size_t size) {
  // Emptied before the hook runs, so a hook that reports success without writing anything still
  // counts as "no key bound" at the final return.
  out[0] = 0;
  const auto& shell = shellHooks();
  if (!shell.keyBindingText || !shell.keyBindingText(lc, command, out, int32_t(size))) {
    out[0] = 0;
    return false;
  }
  return out[0] != 0;
}

// Cuts the text to fit and ends it with a zero; null becomes an empty string and a size of 0
// leaves the buffer untouched. The text must not overlap the buffer.
void copy(char* out, size_t size, const char* text) {
  if (size == 0) return;
  std::snprintf(out, size, "%s", text ? text : "");
}

// Falls back to the unexpanded text when the hook is not set or leaves the buffer empty. The input
// must be another buffer than the output, which is cleared before the input is read.
void expandKeys(int32_t lc, const char* in, char* out, size_t size) {
  const auto& hud = CG_GetHudElemShellHooks();
  out[0] = 0;
  if (hud.expandKeyBindings) hud.expandKeyBindings(lc, in, out, int32_t(size));
  if (!out[0]) copy(out, size, in);
}

// The rectangle's x is the centre of the text, not its left edge. Half the width is rounded to a
// whole unit: a width of 101 starts the text 51 units to the left.
void drawCentred(const CgOwnerDrawArgs& a, const char* text, const float* color) {
  const float w = textWidth(a, text);
  drawText(a, text, a.rect.x - std::floor(w * 0.5f + 0.5f), a.rect.y, color);
}

// While the objective information is requested, the hold-breath and mantle hints give way to it.
bool objectiveInfoShown(int32_t lc) {
  const CgHudFrameState* s = CG_GetHudFrameState(lc);
  return s && s->objectiveInfoRequested;
}

// The aim must be all the way in: the comparison is exact, so a fraction of 0.99 still hides the
// hint. A null player state is allowed and gives false, so callers may use the state after this
// test.
bool simpleHintsAllowed(const PlayerState* ps) {
  return ps && ps->adsFraction == 1.0f && !(ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON);
}

// Draws in plain white; the item's own colour and alpha have no effect on these hints.
void drawKeyHint(const CgOwnerDrawArgs& a, const char* message, const char* command) {
  char text[HINT_TEXT_SIZE];
  CG_KeyHintText(a.localClientNum, message, command, text, sizeof(text));
  const float white[4] = {1, 1, 1, 1};
  drawCentred(a, text, white);
}

// The rectangle goes through the placement first because the rotating draw call takes physical
// coordinates, not virtual-screen ones.
void drawRotated(const CgOwnerDrawArgs& a, float x, float y, float w, float h, float angle, const float* color,
                 const Material* m) {
  if (!m) return;
  CG_PlaceRect(CG_GetActivePlacement(a.localClientNum), &x, &y, &w, &h, a.rect.horzAlign, a.rect.vertAlign);
  CG_DrawStretchPicPhysicalExt(x, y, w, h, 0, 0, 1, 1, angle, color, m);
}

}  // namespace

CgCursorHintState* CG_GetCursorHintState(int32_t lc) {
  HintState* s = stateOf(lc);
  return s ? &s->cursor : nullptr;
}
// The event state belongs to local client 0, so other clients get an empty record. With both
// records set the later one wins and a tie goes to the stance feedback: both at 5000 returns the
// stance reason.
CgInvalidCmdHint CG_GetInvalidCmdHint(int32_t lc) {
  const CgEventState* e = lc == 0 ? CG_GetEventState() : nullptr;
  if (!e) return CgInvalidCmdHint{};
  if (e->stanceFeedback != 0 && (e->hudHint == 0 || e->stanceFeedbackTime >= e->hudHintTime))
    return CgInvalidCmdHint{e->stanceFeedback, e->stanceFeedbackTime, e->stanceFeedbackWeapon};
  return CgInvalidCmdHint{e->hudHint, e->hudHintTime, e->hudHintWeapon};
}
void CG_SetInvalidCmdHint(int32_t lc, int32_t reason, uint32_t weapon) {
  CgEventState* e = lc == 0 ? CG_GetEventState() : nullptr;
  if (!e) return;
  // The stance record is cleared because it would win a tie in CG_GetInvalidCmdHint and hide a
  // refusal recorded at the same time.
  e->stanceFeedback = 0;
  e->hudHint = reason;
  e->hudHintTime = clientTime(lc);
  e->hudHintWeapon = weapon;
}
void CG_SetDeathTime(int32_t lc, int32_t time) {
  if (HintState* s = stateOf(lc)) s->deathTime = time;
}

// Clears the cursor hint, the death time, the status record and the forced slot materials. The
// refusal records live in the event state and are not touched here.
void CG_ResetOwnerDraws(int32_t lc) {
  if (HintState* s = stateOf(lc)) *s = HintState{};
  if (CgHudStatusState* s = CG_GetHudStatusState(lc)) *s = CgHudStatusState{};
  for (int32_t slot = 0; slot < ACTION_SLOT_COUNT; ++slot) CG_SetActionSlotForcedMaterial(lc, slot, 0);
}

void CG_KeyHintText(int32_t lc, const char* message, const char* command, char* out, size_t size) {
  // The safe forms copy into one buffer: the key is kept apart first.
  char key[256];
  if (!keyText(lc, command, key, sizeof(key))) copy(key, sizeof(key), Loc_SafeGetLocalizedString("KEY_USE"));
  const char* localized = Loc_SafeGetLocalizedString(message);
  copy(out, size, Loc_SubstituteStringParam(localized, key));
}

// Each call with a prompt in the player state restarts the hint's time. Once the prompt is gone
// nothing is written, so the last hint stays in the record and its fade runs from the last time
// the prompt was seen.
void CG_UpdateCursorHint(int32_t lc) {
  HintState* s = stateOf(lc);
  // The prompt the server's use code put into the player state.
  const PlayerState* ps = predicted(lc);
  if (!s || !ps || ps->cursorHint == 0) return;
  CgCursorHintState& c = s->cursor;
  c.type = ps->cursorHint;
  c.startTime = serverTime(lc);
  c.fadeTime = dvarInt(cg_dvars.cg_hintFadeTime, 100);
  c.stringIndex = ps->cursorHintString;
  c.arrow = ps->cursorHintArrow;
  // Set first and replaced only when the entity number is in range and the entity is in use, so a
  // type from an earlier hint cannot linger.
  c.entityType = ET_INACTIVE;
  const int32_t e = ps->cursorHintEntity;
  c.entityNum = e;
  if (e >= 0 && e <= ENTITYNUM_LAST)
    if (const ClientEntity* cent = CG_GetEntity(e); cent && cent->inUse) c.entityType = CG_GetEntityType(lc, e);
}

bool CG_GetHintString(int32_t lc, int32_t index, char* out, size_t size) {
  if (size) out[0] = 0;
  // The index comes from the server's player state: only the table's own
  // slots name a hint string, anything else would read other configstrings.
  if (index <= 0 || index >= CG_HINT_STRING_COUNT) return false;
  // Index 3, for example, reads configstring 207.
  const char* text = CG_GetConfigString(CG_CS_HINT_STRINGS + index);
  if (!text || !text[0]) return false;
  char key[256];
  if (!keyText(lc, "+activate", key, sizeof(key))) copy(key, sizeof(key), Loc_SafeGetLocalizedString("KEY_USE"));
  const char* localized = Loc_LocalizeTextMessage(text, "Hint String", 0);
  // The "+activate" key is put in first and the result is then passed on for expansion of the key
  // bindings.
  expandKeys(lc, Loc_SubstituteStringParam(localized, key), out, size);
  return out[0] != 0;
}

// Off-hand weapons get the throw-back text with the "+frag" key only when the entity is a missile
// and the weapon is not of the off-hand item class; otherwise they are picked up with "+activate".
// Other weapons are offered as a pick-up or a swap, depending on how many the player carries.
void CG_GetWeaponPickupHint(int32_t lc, uint32_t weapon, uint8_t entityType, char* out, size_t size) {
  const WeaponDef* def = BG_GetWeaponDef(weapon, false);
  if (def && def->offhandClass != 0) {
    if (entityType == ET_MISSILE && def->weaponClass != WEAPON_CLASS_OFFHAND_ITEM)
      CG_KeyHintText(lc, "PLATFORM_THROWBACKGRENADE", "+frag", out, size);
    else
      CG_KeyHintText(lc, "PLATFORM_PICKUPNEWWEAPON", "+activate", out, size);
    return;
  }
  const PlayerState* ps = predicted(lc);
  // Counts held weapons that are not off-hand ones. With 0 or 1 the text offers a pick-up, from 2
  // on a swap; without a player state the count stays 0 and the pick-up text is used.
  int32_t carried = 0;
  if (ps)
    for (uint32_t w : ps->heldWeapons) {
      const WeaponDef* held = (w & WEAPON_INDEX_MASK) ? BG_GetWeaponDef(w, false) : nullptr;
      if (held && held->offhandClass == 0) ++carried;
    }
  const auto& hud = CG_GetHudElemShellHooks();
  const bool pad = hud.gamepadEnabled && hud.gamepadEnabled(lc);
  const char* message = carried < 2 ? (pad ? "PLATFORM_PICKUPNEWWEAPONGAMEPAD" : "PLATFORM_PICKUPNEWWEAPON")
                                    : (pad ? "PLATFORM_SWAPWEAPONSGAMEPAD" : "PLATFORM_SWAPWEAPONS");
  CG_KeyHintText(lc, message, "+activate", out, size);
}

// Refreshes the hint from the player state, fades it, then chooses text and icon by type. Types 1
// and 2 are text only; the rest need an icon and draw nothing without one. Mode 0 of the dvar
// turns the hints off before any state is updated.
void CG_DrawCursorHint(const CgOwnerDrawArgs& a) {
  const int32_t mode = dvarInt(cg_dvars.cg_cursorHints, 3);
  if (mode == 0 || !hintsOn()) return;
  CG_UpdateCursorHint(a.localClientNum);
  HintState* s = stateOf(a.localClientNum);
  if (!s || s->cursor.type == 0) return;
  CgCursorHintState& c = s->cursor;
  const int32_t now = serverTime(a.localClientNum);
  const float alpha = fadeAlpha(now, c.startTime, c.fadeTime, 100);
  // A negative alpha marks the end of the fade. Clearing the type makes later frames return early
  // until the player state brings a new prompt.
  if (alpha < 0.0f) {
    c.type = 0;
    return;
  }
  float color[4] = {a.color[0], a.color[1], a.color[2], a.color[3] * alpha};
  float pulse = 0.0f;
  // Mode 1 swings between 0 and 10 units on a sine, about 942 ms per cycle. Mode 2 is a sawtooth
  // from the start time: 12340 gives 340 / 100 = 3.4, and it stands still during the fade, when
  // the start time no longer moves. Other modes keep the size steady.
  if (mode == 1) pulse = (std::sin(float(now) / 150.0f) * 0.5f + 0.5f) * 10.0f;
  else if (mode == 2) pulse = float(c.startTime % 1000) / 100.0f;

  char text[HINT_TEXT_SIZE] = "";
  char second[256] = "";
  const Material* icon = nullptr;
  float iconW = 1.0f, iconH = 1.0f, iconShift = 0.0f;
  if (c.type == 1 || c.type == 2) {
    if (!CG_GetHintString(a.localClientNum, c.stringIndex, text, sizeof(text))) return;
    // Text is not scaled by the pulse; it only moves left by half of it, so a pulse of 10 shifts
    // it 5 units.
    drawText(a, text, a.rect.x - (textWidth(a, text) + pulse) * 0.5f, a.rect.y + lineHeight(a) * 0.5f, color);
    return;
  }
  if (c.type == 3) {
    icon = material("hint_health");
    if (!CG_GetHintString(a.localClientNum, c.stringIndex, text, sizeof(text)))
      CG_KeyHintText(a.localClientNum, "PLATFORM_PICKUPHEALTH", "+activate", text, sizeof(text));
  } else if (c.type == HINT_TYPE_WEAPON) {
    // The weapon the hint entity carries, by its own hint icon.
    const ClientEntity* cent = c.entityNum >= 0 && c.entityNum <= ENTITYNUM_LAST ? CG_GetEntity(c.entityNum) : nullptr;
    const uint32_t weapon = cent ? cent->currentState.weapon : 0;
    // The icon is looked up by the bare weapon index, while the ratio, the definition and the name
    // below take the full weapon value.
    icon = (weapon & WEAPON_INDEX_MASK) ? CG_GetWeaponHintIcon(weapon & WEAPON_INDEX_MASK) : nullptr;
    if (!icon) return;
    // The ratio selects the icon's shape. For a 32 by 32 rectangle, 0 gives 32 by 32, 1 gives 64
    // by 32 and any other value 64 by 16; the two wide shapes are also moved 16 units further
    // left.
    const int32_t ratio = BG_GetWeaponHintIconRatio(weapon);
    if (ratio != 0) {
      iconW = 2.0f;
      iconShift = a.rect.w * 0.5f;
      if (ratio != 1) iconH = 0.5f;
    }
    const WeaponDef* def = BG_GetWeaponDef(weapon, false);
    if (def && def->weaponClass == WEAPON_CLASS_ROCKET)
      CG_GetHintString(a.localClientNum, c.stringIndex, text, sizeof(text));
    else
      CG_GetWeaponPickupHint(a.localClientNum, weapon, c.entityType, text, sizeof(text));
    copy(second, sizeof(second), weaponDisplayName(weapon, false));
  } else {
    // The cursor-hint table's entry of the type; its entries from 4 on are
    // those the weapon names keep (entry 4 + w for weapon w).
    icon = c.type >= HINT_ICON_FIRST_TABLE_ENTRY ? CG_GetWeaponHintIcon(uint32_t(c.type - HINT_ICON_FIRST_TABLE_ENTRY))
                                                 : nullptr;
    // The result is ignored on purpose of the layout below: with no string the text stays empty
    // and the icon is drawn alone, centred.
    CG_GetHintString(a.localClientNum, c.stringIndex, text, sizeof(text));
  }
  if (!icon) return;
  // The pulse is added after the shape's scaling, so a wide icon grows by the same number of units
  // as a square one.
  const float w = a.rect.w * iconW + pulse, h = a.rect.h * iconH + pulse;
  const float iconY = a.rect.y - h * 0.5f;
  const bool vaStyle = dvarOn(cg_dvars.cg_weaponHintsCrv1Style, true);
  // Without the dvar's style the weapon name is left out and only the action text is shown beside
  // the icon.
  if (text[0] && (!second[0] || !vaStyle)) {
    const float tw = textWidth(a, text);
    // Text and icon are centred together on the rectangle's x. With an icon of 32, text of 100 and
    // no shift, the text starts 66 units left of it and the icon 34 units right.
    const float x0 = a.rect.x - (w + tw) * 0.5f - iconShift;
    drawText(a, text, x0, a.rect.y + lineHeight(a) * 0.5f, color);
    drawPic(a, x0 + tw, iconY, w, h, 0, 0, 1, 1, color, icon);
    if (c.arrow) drawPic(a, x0 + tw + w, iconY, w, h, 0, 0, 1, 1, color, icon);
  } else if (text[0]) {
    // Large enough for both full buffers, the space between them and the final zero.
    char both[HINT_TEXT_SIZE + 260];
    std::snprintf(both, sizeof(both), "%s %s", text, second);
    const float tw = textWidth(a, both);
    const float x0 = a.rect.x - (w + tw) * 0.5f - iconShift;
    drawText(a, both, x0, a.rect.y + lineHeight(a) * 0.5f, color);
    if (c.arrow) {
      drawRotated(a, x0 - w, iconY, w, h, 90.0f, color, icon);
      drawRotated(a, x0 + tw, iconY, w, h, -90.0f, color, icon);
    } else {
      drawPic(a, x0 + tw, iconY, w, h, 0, 0, 1, 1, color, icon);
    }
  } else {
    drawPic(a, a.rect.x - w * 0.5f - iconShift, iconY, w, h, 0, 0, 1, 1, color, icon);
  }
}

// Shown only when fully aimed with a weapon that allows holding the breath, and not while paused,
// mantling or already holding it.
void CG_DrawHoldBreathHint(const CgOwnerDrawArgs& a) {
  if (!dvarOn(cg_dvars.cg_drawBreathHint, true) || !hintsOn() || objectiveInfoShown(a.localClientNum)) return;
  if (dvarInt(cg_dvars.cl_paused, 0) != 0) return;
  const PlayerState* ps = predicted(a.localClientNum);
  if (!simpleHintsAllowed(ps) || (ps->pmFlags & PMF_MANTLE)) return;
  if (!BG_WeaponAllowsHoldBreath(ps->weapon, BG_IsAltWeaponActive(ps))) return;
  if (ps->weaponFlags & WF_BREATH_HELD) return;
  UserCmd cmd{};
  // The current command is checked besides the player state's flag, so either one hides the hint.
  // If the command cannot be read, the hint is still shown.
  if (LChan_ReadUserCmd(a.localClientNum, LChan_GetCmdNumber(a.localClientNum), &cmd) == LCHAN_CMD_READ &&
      (cmd.buttons & BUTTON_HOLD_BREATH))
    return;
  drawKeyHint(a, "PLATFORM_HOLD_BREATH", "+holdbreath");
}

void CG_DrawHybridToggleHint(const CgOwnerDrawArgs& a) {
  const PlayerState* ps = predicted(a.localClientNum);
  if (!hintsOn() || !simpleHintsAllowed(ps)) return;
  if (!BG_WeaponHasHybridSight(ps->weapon, BG_IsAltWeaponActive(ps))) return;
  drawKeyHint(a, "PLATFORM_HYBRID_TOGGLE", "+sprint");
}

void CG_DrawThermalToggleHint(const CgOwnerDrawArgs& a) {
  const PlayerState* ps = predicted(a.localClientNum);
  // Unlike the hybrid hint this one does not test the turret or vehicle flag; the check further
  // down asks instead that the player really has the weapon.
  if (!hintsOn() || !ps || ps->adsFraction != 1.0f) return;
  if (!BG_WeaponHasToggleableThermal(ps->weapon, BG_IsAltWeaponActive(ps))) return;
  if (!BG_PlayerHasWeapon(ps, ps->weapon)) return;
  drawKeyHint(a, "PLATFORM_THERMAL_TOGGLE", "+melee");
}

void CG_DrawMantleHint(const CgOwnerDrawArgs& a) {
  if (!dvarOn(cg_dvars.cg_drawMantleHint, true) || !hintsOn() || objectiveInfoShown(a.localClientNum)) return;
  if (dvarInt(cg_dvars.cl_paused, 0) != 0) return;
  const PlayerState* ps = predicted(a.localClientNum);
  if (!ps) return;
  const bool forced = dvarOn(cg_hudDvars.hud_forceMantleHint, false);
  // Either of the two bits shows the hint, and 0x100 also selects the jump wording. A hint forced
  // by the dvar with neither bit set uses the plain wording.
  if (!(ps->mantle.flags & 0x108) && !forced) return;
  char text[HINT_TEXT_SIZE];
  CG_KeyHintText(a.localClientNum, (ps->mantle.flags & 0x100) ? "PLATFORM_MANTLE_IF_JUMP" : "PLATFORM_MANTLE",
                 "+gostand", text, sizeof(text));
  const float white[4] = {1, 1, 1, 1};
  const float tw = textWidth(a, text);
  const float x = a.rect.x - (tw + a.rect.w) * 0.5f;
  drawText(a, text, x, a.rect.y + lineHeight(a) * 0.5f, white);
  // The icon follows the text, or leads it when text runs right to left.
  const float iconX = Loc_IsRightToLeft() ? x - a.rect.w * 0.5f : x + tw;
  drawPic(a, iconX, a.rect.y - a.rect.h * 0.5f, a.rect.w, a.rect.h, 0, 0, 1, 1, white, material("hint_mantle"));
}

// Shows the latest refusal, blinking, until its duration is over. The expiry comes before the
// check for a dead player, so old records are cleared even when nothing is drawn.
void CG_DrawInvalidCmdHint(const CgOwnerDrawArgs& a) {
  const PlayerState* ps = predicted(a.localClientNum);
  CgEventState* e = a.localClientNum == 0 ? CG_GetEventState() : nullptr;
  if (!ps || !e) return;
  CgInvalidCmdHint h = CG_GetInvalidCmdHint(a.localClientNum);
  const int32_t now = clientTime(a.localClientNum);
  // With a start of 10000 and a duration of 1800 the hint is still alive at 11800 and cleared at
  // 11801.
  if (h.startTime + dvarInt(cg_dvars.cg_invalidCmdHintDuration, 1800) < now) {
    // Over: both records are cleared so an older one does not come back.
    e->hudHint = e->stanceFeedback = 0;
    // The local copy was taken before the records were cleared, so it has to be cleared as well or
    // the hint would be drawn once more.
    h.reason = 0;
  }
  if (ps->pmType >= CG_PM_DEAD || h.reason < 1 || h.reason > 10) return;
  const char* text = nullptr;
  // Declared outside the switch because the text may point into it until the draw at the end.
  char buffer[512];
  switch (h.reason) {
    case 1: text = "WEAPON_NO_AMMO"; break;
    case 2: {
      if ((h.weapon & WEAPON_INDEX_MASK) == 0) return;
      // The byte 0x1e stands between the message key and the weapon name; the joined string goes
      // through the same localizing call as the plain keys.
      std::snprintf(buffer, sizeof(buffer), "WEAPON_NO_WEAPON_AMMO\x1e%s", weaponDisplayName(h.weapon, false));
      text = buffer;
      break;
    }
    case 3: text = "GAME_STAND_BLOCKED"; break;
    case 4: text = "GAME_CROUCH_BLOCKED"; break;
    case 5: {
      text = BG_WeaponBlocksProne(h.weapon) ? "CGAME_PRONE_BLOCKED_WEAPON" : "CGAME_PRONE_BLOCKED";
      break;
    }
    case 6: text = "WEAPON_TARGET_TOO_CLOSE"; break;
    case 7: text = "WEAPON_LOCKON_REQUIRED"; break;
    case 8: text = "WEAPON_TARGET_NOT_ENOUGH_CLEARANCE"; break;
    case 9: text = "WEAPON_EQUIPMENT_DISABLED_BY_EMP"; break;
    // Only reason 10 arrives here, since the range was checked above.
    default: text = "WEAPON_CANT_PLANT_EQUIPMENT"; break;
  }
  int32_t interval = dvarInt(cg_dvars.cg_invalidCmdHintBlinkInterval, 600);
  // Keeps the remainder and the division below from dividing by zero.
  if (interval < 1) interval = 1;
  int32_t phase = (now - h.startTime) % interval;
  // A start time later than the current time gives a negative remainder, which is moved back into
  // the range 0 to interval - 1.
  if (phase < 0) phase += interval;
  // The alpha climbs from 0 towards 1 and drops back at each interval: with 600, 150 ms in gives
  // 0.25 and 600 ms gives 0 again. It replaces the item's own alpha.
  const float color[4] = {a.color[0], a.color[1], a.color[2], float(phase) / float(interval)};
  drawCentred(a, Loc_LocalizeTextMessage(text, "invalid command", 0), color);
}

// Rows 0, 1 and 2 are stand, crouch and prone, and the current stance's own row stays null. The
// order within each list is the priority, as the first command with a key bound is taken.
// CG_DrawStanceHints relies on the same row order for its texts.
void CG_GetStanceHintCommands(int32_t lc, int32_t stance, const char* out[3]) {
  static constexpr const char* STAND_CROUCHED[] = {"+gostand", "raisestance", "+moveup", nullptr};
  static constexpr const char* PRONE_CROUCHED[] = {"goprone", "lowerstance", "toggleprone", "+prone", nullptr};
  static constexpr const char* CROUCH_STANDING[] = {"gocrouch", "togglecrouch", "lowerstance", "+movedown", nullptr};
  static constexpr const char* PRONE_STANDING[] = {"goprone", "+prone", nullptr};
  static constexpr const char* STAND_PRONE[] = {"+gostand", "toggleprone", nullptr};
  static constexpr const char* CROUCH_PRONE[] = {"gocrouch", "togglecrouch", "raisestance", "+movedown", "+moveup",
                                                 nullptr};
  const char* const* rows[3] = {nullptr, nullptr, nullptr};
  // Prone is tested first, so a stance with both bits set counts as prone.
  if (stance & PMF_PRONE) {
    rows[0] = STAND_PRONE;
    rows[1] = CROUCH_PRONE;
  } else if (stance & PMF_DUCKED) {
    rows[0] = STAND_CROUCHED;
    rows[2] = PRONE_CROUCHED;
  } else {
    rows[1] = CROUCH_STANDING;
    rows[2] = PRONE_STANDING;
  }
  const auto& shell = shellHooks();
  for (int i = 0; i < 3; ++i) {
    out[i] = nullptr;
    // A row with no list ends at once, and the search stops at the first bound command. Without
    // the shell's hook all three rows stay null and no hint is drawn.
    for (const char* const* c = rows[i]; c && *c && !out[i]; ++c)
      if (shell.commandBound && shell.commandBound(lc, *c)) out[i] = *c;
  }
}

void CG_DrawStanceHints(const CgOwnerDrawArgs& a, float x, int32_t stance, int32_t changeTime) {
  const int32_t now = clientTime(a.localClientNum);
  // The hints last 3000 ms from the stance change and fade over the last 1000. A change at 10000
  // seen at 12400 leaves 600 ms, so the alpha is 0.6, capped by the item's own alpha.
  const int32_t left = changeTime + 3000 - now;
  float alpha = left < 1000 ? float(left) * 0.001f : 1.0f;
  if (alpha > a.color[3]) alpha = a.color[3];
  const char* commands[3];
  CG_GetStanceHintCommands(a.localClientNum, stance, commands);
  static constexpr const char* LINES[3] = {"PLATFORM_STANCEHINT_STAND", "PLATFORM_STANCEHINT_CROUCH",
                                           "PLATFORM_STANCEHINT_PRONE"};
  int32_t rows = 0;
  for (const char* c : commands) rows += c ? 1 : 0;
  if (rows == 0) return;
  const float step = lineHeight(a) + 1.5f;
  // Places the first line so that the block sits around the rectangle's middle. With a line height
  // of 12 the lines are 13.5 apart: one row starts 4.5 below the middle, two start 1.5 above it
  // and three start 9 above it.
  float y = a.rect.y + a.rect.h * 0.5f - 1.5f;
  if (rows == 1) y += lineHeight(a) * 0.5f;
  if (rows == 3) y -= lineHeight(a) * 0.5f + 1.5f;
  const float color[4] = {a.color[0], a.color[1], a.color[2], alpha};
  for (int i = 0; i < 3; ++i) {
    // A row left out takes no space, because y moves on only after a drawn line.
    if (!commands[i]) continue;
    char text[HINT_TEXT_SIZE];
    CG_KeyHintText(a.localClientNum, LINES[i], commands[i], text, sizeof(text));
    drawText(a, text, x, y, color);
    y += step;
  }
}

// Rises linearly from the moment of death: died at 5000 with a fade of 1000, the alpha at 5250 is
// 0.25, and from 6000 on it stays 1. At the death time itself it is 0, even with no fade.
float CG_DeathQuoteAlpha(int32_t lc, int32_t time) {
  const HintState* s = stateOf(lc);
  if (!s || s->deathTime == 0 || s->deathTime >= time) return 0.0f;
  const int32_t fade = dvarInt(cg_hudDvars.hud_deathQuoteFadeTime, 1000);
  // A fade time of 0 is allowed: the quote is then shown at once.
  if (fade <= 0) return 1.0f;
  const float alpha = float(time - s->deathTime) / float(fade);
  return alpha > 1.0f ? 1.0f : alpha;
}

void CG_DrawDeathQuote(const CgOwnerDrawArgs& a) {
  const int32_t now = clientTime(a.localClientNum);
  const float alpha = CG_DeathQuoteAlpha(a.localClientNum, now);
  if (alpha <= 0.0f) return;
  const dvar* quote = findDvar("ui_deadquote");
  const char* text = quote && quote->current.string ? quote->current.string : "";
  // A leading '@' is dropped before the text is localized; a string of nothing else draws nothing.
  if (text[0] == '@') ++text;
  if (!text[0]) return;
  const float color[4] = {a.color[0], a.color[1], a.color[2], a.color[3] * alpha};
  drawWrappedText(a, Loc_LocalizeTextMessage(text, "game message", 0), a.rect.x + a.textX, a.rect.y + a.textY,
                  a.rect.w, color);
}
