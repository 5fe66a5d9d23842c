// The HUD menus shown while they matter and hidden again after their fade
// times, and the three flash elements of the Lua-driven HUD.
#include <cstring>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_sprint.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud.h"
#include "localchan/lchan.h"
#include "core/dvars/dvar.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"

// Hooks may be empty, so each is tested before its call; the timers and flags below are updated
// whether or not a hook is set.
const CgHudUiHooks& CG_GetHudUiHooks();  // cg_hud_frame.cpp

namespace {

constexpr int32_t VOICE_MENU_MS = 2500;
constexpr int32_t OBJECTIVE_INFO_MS = 300;
constexpr int32_t SPRINT_METER_MS = 4000;
constexpr int32_t STOCK_CAP = 999;
// The low 9 bits of a weapon value index its definition (0: none).
constexpr uint32_t WEAPON_DEF_INDEX_MASK = 0x1FF;
constexpr const char* SPLASH_TABLE = "sp/splashTable.csv";
constexpr int32_t SPLASH_MENU_COLUMN = 11;
// The notice codes of the HUD menus.
constexpr int32_t NOTICE_HEALTH = 0;
constexpr int32_t NOTICE_COMPASS = 2;
// CG_NoticeHudElement takes these codes, while noticeStamps is indexed by the CG_HUD_ constants;
// the two sets are not to be mixed.
constexpr int32_t NOTICE_SPRINT = 6;

// User-command buttons and player-state flag bits the tests read.
constexpr uint32_t BUTTONS_STANCE = 0x1300;
constexpr uint32_t BUTTONS_OFFHAND = 0xC000;
constexpr uint32_t BUTTON_FIRE = 0x1;
constexpr uint32_t BUTTON_AIM = 0x800;
constexpr uint32_t BUTTON_RELOAD_USE = 0x10;
// Two bits, and CG_IsWeaponUseInput takes either one as locked.
constexpr uint32_t PS2_USE_LOCKED = 0x3000;
constexpr uint32_t PS1_RELOAD_BLOCKED = 0x4;

struct FlashElementRow {
  const char* name;
  bool (*predicate)(int32_t lc, const PlayerState& ps);
};

// The two newest user commands (false with fewer than two).
bool newestCommands(int32_t lc, UserCmd* newest, UserCmd* previous) {
  // The command before the newest is read as well, so the number must be at least 2. On false the
  // outputs may be unset or only partly filled; callers test the result before reading them.
  const int32_t number = LChan_GetCmdNumber(lc);
  if (number <= 1) return false;
  *newest = UserCmd{};
  *previous = UserCmd{};
  return LChan_ReadUserCmd(lc, number, newest) == LCHAN_CMD_READ &&
         LChan_ReadUserCmd(lc, number - 1, previous) == LCHAN_CMD_READ;
}

// The flag is the player's, while weapon may be a selection other than ps.weapon, so the weapon
// itself must have an alternate mode too.
bool alternateOf(const PlayerState& ps, uint32_t weapon) {
  return (ps.weaponFlags & WF_ALT_MODE) != 0 && BG_WeaponHasAltMode(weapon);
}

// The weapon the HUD shows: the selection when it is held, else the
// current weapon.
uint32_t displayedWeapon(const PlayerState& ps) {
  // Whole values are compared, not just the low 9 bits, so a held weapon with the same definition
  // but different upper bits does not match.
  const uint32_t selected = CG_GetFrameState()->selectedWeapon;
  if (selected & WEAPON_DEF_INDEX_MASK)
    for (uint32_t held : ps.heldWeapons)
      if (held == selected) return selected;
  return ps.weapon;
}

// When the commands can't be read, only the input test drops out; low stock or a low clip still
// counts.
bool ammoPredicate(int32_t lc, const PlayerState& ps) {
  UserCmd newest, previous;
  if (newestCommands(lc, &newest, &previous) && CG_IsWeaponUseInput(lc, newest.buttons)) return true;
  const uint32_t weapon = displayedWeapon(ps);
  if (CG_IsStockLow(&ps, weapon, alternateOf(ps, weapon))) return true;
  return CG_IsHandClipLow(&ps, weapon, alternateOf(ps, weapon), 0);
}

bool stancePredicate(int32_t lc, const PlayerState& ps) {
  // Both bits of a pair must be set: 0x1000 or 0x0008 alone is not enough.
  if ((ps.eFlags & 0x1008) == 0x1008 || (ps.eFlags & 0x2004) == 0x2004) return true;
  UserCmd newest, previous;
  if (!newestCommands(lc, &newest, &previous)) return false;
  // The xor also catches a release: previous 0x1000 and newest 0 still give true, which keeps the
  // element active for that one command.
  return ((newest.buttons ^ previous.buttons) & BUTTONS_STANCE) != 0 || (newest.buttons & BUTTONS_STANCE) != 0;
}

bool offhandPredicate(int32_t lc, const PlayerState&) {
  UserCmd newest, previous;
  return newestCommands(lc, &newest, &previous) && (newest.buttons & BUTTONS_OFFHAND) != 0;
}

// CG_UpdateFlashElement uses the element index directly as the row, so the rows must stay in the
// order of the CG_FLASH_ constants.
constexpr FlashElementRow FLASH_ELEMENTS[CG_FLASH_ELEMENT_COUNT] = {
    {"Ammo", ammoPredicate},
    {"Stance", stancePredicate},
    {"Offhand", offhandPredicate},
};

float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

void hideMenu(int32_t lc, const char* name) {
  if (const auto& ui = CG_GetHudUiHooks(); ui.hideMenu) ui.hideMenu(lc, name);
}

// A shown menu fades out after its time (0: never).
void fadeOut(int32_t lc, int32_t now, int32_t& shownTime, const dvar* fadeSeconds, float fallback, const char* name) {
  // A stamp of 0 means there is nothing to hide, so a menu without a notice is left alone.
  const float seconds = dvarFloat(fadeSeconds, fallback);
  if (seconds == 0.0f || shownTime == 0) return;
  // Widened to 64 bits so the subtraction can't overflow. A time of 1.7 s hides the menu once more
  // than 1700 ms have passed, and clearing the caller's stamp keeps the hide from repeating each
  // update.
  if (float(int64_t(now) - shownTime) > seconds * 1000.0f) {
    hideMenu(lc, name);
    shownTime = 0;
  }
}

void inputReveal(int32_t lc) {
  UserCmd newest, previous;
  if (!newestCommands(lc, &newest, &previous)) return;
  // Turning the view counts like moving. A button held unchanged counts only if it is an offhand
  // button or passes CG_IsWeaponUseInput.
  const bool acting = newest.buttons != previous.buttons ||
                      std::memcmp(newest.angles, previous.angles, sizeof(newest.angles)) != 0 ||
                      newest.forwardMove != 0 || newest.rightMove != 0 || CG_IsWeaponUseInput(lc, newest.buttons) ||
                      (newest.buttons & BUTTONS_OFFHAND) != 0;
  if (acting) CG_NoticeHudElement(lc, NOTICE_COMPASS);
}

void sprintMeter(int32_t lc, const PlayerState& ps, int32_t now, CgMenuState& menus) {
  // Returns before the fade as well, so the meter's stamp stays untouched while dead.
  if (ps.pmType == CG_PM_DEAD) return;
  const uint32_t weapon = ps.weapon;
  const float scale = BG_GetWeaponDefFloatField(weapon, alternateOf(ps, weapon), WEAPON_FIELD_SPRINT_DURATION_SCALE);
  const bool sprinting = ps.sprintStartTime > ps.sprintEndTime;
  // With a scale of 1 the notice begins below 4000 ms left, with 1.5 below 6000. A running sprint,
  // started later than the last one ended, counts whatever time is left.
  if (float(BG_GetSprintTimeLeft(&ps, now)) < scale * float(SPRINT_METER_MS) || sprinting)
    CG_NoticeHudElement(lc, NOTICE_SPRINT);
  fadeOut(lc, now, menus.noticeStamps[CG_HUD_SPRINT_METER], cg_hudDvars.hud_fade_sprint, 1.7f, "sprintMeter");
}

void challengeSplash(int32_t lc, int32_t now, CgMenuState& menus) {
  bool challenge = false;
  const StringTable* table = nullptr;
  bool looked = false;
  // Expired slots are freed on the way, so the loop goes on after a challenge is found. A splash
  // started at 1000 for 3000 ms is live through 4000 and freed at 4001.
  for (CgSplash& slot : menus.splashes) {
    if (slot.startTime == 0) continue;
    if (int64_t(slot.startTime) + slot.duration < int64_t(now)) {
      slot.startTime = 0;
      continue;
    }
    // The table is fetched for the first live splash and at most once per call. looked is separate
    // from table because a failed fetch can leave table null and should not be repeated for each
    // slot.
    if (!looked) {
      StringTable_GetAsset(SPLASH_TABLE, &table);
      looked = true;
    }
    const char* menu = table ? StringTable_GetColumnValueForRow(table, slot.row, SPLASH_MENU_COLUMN) : nullptr;
    if (menu && std::strcmp(menu, "challenge") == 0) challenge = true;
  }
  // Sent on every update without a live challenge splash, not just when the last one ends.
  if (!challenge) hideMenu(lc, "challenge");
}

}  // namespace

const char* CG_GetFlashElementName(int32_t index) {
  return index >= 0 && index < CG_FLASH_ELEMENT_COUNT ? FLASH_ELEMENTS[index].name : "";
}

// The -1 can be passed straight on: the functions here that take an element index reject it in
// their range checks.
int32_t CG_MenuNotifyToFlashElement(int32_t notify) {
  switch (notify) {
    case 1: return CG_FLASH_AMMO;
    case 3: return CG_FLASH_STANCE;
    case 4: return CG_FLASH_OFFHAND;
    default: return -1;
  }
}

void CG_ForceFlashElement(int32_t lc, int32_t index) {
  CgHudFrameState* s = CG_GetHudFrameState(lc);
  // Holds until the next CG_UpdateFlashElement for this index, which counts the element as active
  // once and clears the mark.
  if (s && index >= 0 && index < CG_FLASH_ELEMENT_COUNT) s->flashForced[index] = 1;
}

void CG_UpdateFlashElement(int32_t lc, int32_t index) {
  CgHudFrameState* s = CG_GetHudFrameState(lc);
  const PlayerState* ps = CG_GetPredictedPlayerState(lc);
  if (!s || !ps || index < 0 || index >= CG_FLASH_ELEMENT_COUNT) return;
  const uint32_t active = s->flashForced[index] || FLASH_ELEMENTS[index].predicate(lc, *ps) ? 1 : 0;
  // The event goes out only on a change. A forced flash whose predicate is false therefore sends
  // on in this update and off in the next.
  if (active != s->flashState[index]) {
    if (const auto& ui = CG_GetHudUiHooks(); ui.flashEvent) ui.flashEvent(lc, index, active != 0);
    s->flashState[index] = active;
  }
  s->flashForced[index] = 0;
}

bool CG_IsWeaponUseInput(int32_t lc, uint32_t buttons) {
  const PlayerState* ps = CG_GetPredictedPlayerState(lc);
  if (!ps) return false;
  const bool locked = (ps->eFlags & PS2_USE_LOCKED) != 0;
  // Fire is decided first, then aim, then reload or use, and the first button found settles the
  // result: with aim and reload both down, a refused aim returns false without looking at reload.
  if (buttons & BUTTON_FIRE) return !locked;
  if (buttons & BUTTON_AIM)
    return !locked && !BG_IsShieldClassNotRiotShieldType(ps->weapon, alternateOf(*ps, ps->weapon)) &&
           ps->weaponHands[0].weaponState == 1;
  return (buttons & BUTTON_RELOAD_USE) != 0 && (ps->pmFlags & PS1_RELOAD_BLOCKED) == 0 && !locked;
}

bool CG_IsStockLow(const PlayerState* ps, uint32_t weapon, bool alternate) {
  if (!ps || (weapon & WEAPON_DEF_INDEX_MASK) == 0) return false;
  int32_t maxStock = BG_GetMaxStockAmmo(ps, weapon, alternate, 0);
  int32_t stock = BG_GetStockAmmo(ps, weapon, alternate);
  // Capping the maximum keeps the threshold low for huge stocks: 1200 counts as 999, so 199 rounds
  // are low and 200 are not. With a maximum of 100, exactly 20 is low.
  if (maxStock > STOCK_CAP) maxStock = STOCK_CAP;
  if (stock > STOCK_CAP) stock = STOCK_CAP;
  // A weapon without stock has nothing to run low on.
  return maxStock > 0 && float(stock) <= 0.2f * float(maxStock);
}

void CG_SetObjectiveInfoRequest(int32_t lc, bool requested) {
  // Stays set until the next call, and CG_UpdateHudMenus asks for the menu on every update
  // meanwhile.
  if (CgHudFrameState* s = CG_GetHudFrameState(lc)) s->objectiveInfoRequested = requested ? 1 : 0;
}
void CG_SetVoiceMenuOpenTime(int32_t lc, int32_t gameTime) {
  // 0 stands for no open voice menu, and CG_UpdateHudMenus puts it back to 0 after closing the
  // menu.
  if (CgHudFrameState* s = CG_GetHudFrameState(lc)) s->voiceMenuOpenTime = gameTime;
}

// Runs once all four state pointers are found, otherwise changes nothing. Notices are raised
// before the matching fade test, so input or a sprint in this update is taken into account first.
void CG_UpdateHudMenus(int32_t lc) {
  CgHudFrameState* s = CG_GetHudFrameState(lc);
  CgMenuState* menus = CG_GetMenuState(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  const PlayerState* ps = CG_GetPredictedPlayerState(lc);
  if (!s || !menus || !cgs || !ps) return;
  const int32_t now = cgs->time;
  const CgHudUiHooks& ui = CG_GetHudUiHooks();
  if (s->voiceMenuOpenTime && int64_t(now) - s->voiceMenuOpenTime > VOICE_MENU_MS) {
    if (ui.closeMenu) ui.closeMenu(lc, "voiceMenu");
    s->voiceMenuOpenTime = 0;
  }
  inputReveal(lc);
  const float health = CG_GetHealthFraction(lc, ps);
  // Below the threshold the notice is raised on each update and the fade is not tested, so the bar
  // can't time out while the player is hurt. With the fallback of 1.0, anything short of full
  // health counts.
  if (health < dvarFloat(cg_hudDvars.hud_health_startpulse_injured, 1.0f))
    CG_NoticeHudElement(lc, NOTICE_HEALTH);
  else
    fadeOut(lc, now, menus->noticeStamps[CG_HUD_HEALTH], cg_hudDvars.hud_fade_healthbar, 2.0f, "Health");
  fadeOut(lc, now, menus->noticeStamps[CG_HUD_COMPASS], cg_hudDvars.hud_fade_compass, 8.0f, "Compass");
  // A request overrides the timer. Without one the menu stays until its stamp is more than 300 ms
  // old; the stamp is not cleared, so the hide repeats on later updates.
  if (s->objectiveInfoRequested) {
    if (ui.showMenu) ui.showMenu(lc, "objectiveinfo");
  } else if (int64_t(now) - menus->noticeStamps[CG_HUD_OBJECTIVE_INFO] > OBJECTIVE_INFO_MS) {
    hideMenu(lc, "objectiveinfo");
  }
  sprintMeter(lc, *ps, now, *menus);
  challengeSplash(lc, now, *menus);
}
