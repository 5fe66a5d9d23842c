// Owner-drawn HUD items: the legacy menus hand the client game an item's
// rectangle and text settings with an owner-draw number, and the entry
// below picks the routine that draws that part of the HUD there (the
// ammunition counter, the stance icon, the cursor hint, the action slots,
// ...). Also here: the configstring material tables those routines read,
// the action hints with their key names, the player's status items, the
// action slots with the weapon icon and low-ammunition warning, and the
// weapon questions the HUD scripts ask. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct Font;
struct Material;
struct PlayerState;

// ---- what the owner draws ask of the modules above the client game ---------------

// The client shell: key bindings (the key names bound to a command, false
// when none is bound) and whether any key is bound to a command.
struct CgOwnerDrawShellHooks {
  bool (*keyBindingText)(int32_t localClientNum, const char* command, char* out, int32_t size);
  bool (*commandBound)(int32_t localClientNum, const char* command);
};
void CG_SetOwnerDrawShellHooks(const CgOwnerDrawShellHooks* hooks);  // null: none

// ---- the entry ---------------------------------------------------------------------

// A menu item's rectangle in virtual-screen units with its alignment codes.
struct CgOwnerDrawRectDef {
  float x, y, w, h;
  uint8_t horzAlign, vertAlign;
};

// Every routine's arguments: the rectangle, the text settings and the
// item's colour and material.
struct CgOwnerDrawArgs {
  int32_t localClientNum;
  const CgOwnerDrawRectDef* itemRect;  // the compass routines' record
  CgOwnerDrawRectDef rect;
  float textX, textY;
  const Font* font;
  float textScale;
  float color[4];
  const Material* material;
  int32_t textStyle;
  int32_t textAlignMode;
};

inline constexpr int32_t CG_OWNERDRAW_FIRST = 5;
inline constexpr int32_t CG_OWNERDRAW_LAST = 208;

void CG_OwnerDraw(int32_t localClientNum, const CgOwnerDrawRectDef* itemRect, float x, float y, float w, float h,
                  int32_t horzAlign, int32_t vertAlign, float textX, float textY, int32_t ownerDraw,
                  int32_t ownerDrawFlags, int32_t align, const Font* font, float textScale, const float* color,
                  const Material* material, int32_t textStyle, int32_t textAlignMode);
// The number has a row in the table (whatever the gate says).
bool CG_OwnerDrawHasRow(int32_t ownerDraw);
// The gate: the HUD may be drawn, or the number is of the objective list
// (99 to 102) and only the player state's HUD-hidden bit stops the HUD.
bool CG_OwnerDrawPassesGate(int32_t localClientNum, int32_t ownerDraw);
// "cg_drawpaused" is off.
bool CG_DrawPausedOff();
// The map start: hint, status and warning state forgotten.
void CG_ResetOwnerDraws(int32_t localClientNum);

// ---- configstring materials (configstring 5167 + index, index 1 to 127) -----------

inline constexpr int32_t CG_CS_MATERIALS = 5167;
inline constexpr int32_t CG_CS_MATERIAL_LAST = 127;
inline constexpr int32_t CG_CS_HINT_STRINGS = 204;
inline constexpr int32_t CG_HINT_STRING_COUNT = 32;  // indexes 1 to 31 name a string

const Material* CG_GetConfigstringMaterial(int32_t localClientNum, int32_t index);
// Slot 0 "objective", 1 "objective_ring", 2 "objective_onscreen", 3
// "objective_onscreen_arrow" in place of none.
const Material* CG_GetConfigstringMaterialOr(int32_t localClientNum, int32_t index, int32_t fallbackSlot);
bool CG_GetConfigstringMaterialName(int32_t localClientNum, int32_t index, char* buffer, size_t size);

// ---- action hints ------------------------------------------------------------------

struct CgCursorHintState {
  int32_t type;
  int32_t startTime;  // server time
  int32_t fadeTime;
  int32_t stringIndex;
  uint8_t arrow;
  uint8_t entityType;
  int32_t entityNum;  // the hint entity, whose weapon a weapon hint shows
};
struct CgInvalidCmdHint {
  int32_t reason;  // 0 none, 1 to 10
  int32_t startTime;  // client time
  uint32_t weapon;
};
CgCursorHintState* CG_GetCursorHintState(int32_t localClientNum);
// The refusal the entity events recorded last (the HUD hint or the stance
// feedback, whichever is newer), and a refusal recorded now.
CgInvalidCmdHint CG_GetInvalidCmdHint(int32_t localClientNum);
void CG_SetInvalidCmdHint(int32_t localClientNum, int32_t reason, uint32_t weapon);
// The time the player died (0: alive) for the death quote.
void CG_SetDeathTime(int32_t localClientNum, int32_t time);

void CG_UpdateCursorHint(int32_t localClientNum);
// The hint string with the key of "+activate" in its placeholder; false
// when the index names no string.
bool CG_GetHintString(int32_t localClientNum, int32_t index, char* out, size_t size);
// The pick-up, swap or throw-back text of the hint entity's weapon.
void CG_GetWeaponPickupHint(int32_t localClientNum, uint32_t weapon, uint8_t entityType, char* out, size_t size);
// The key text of a command in a localized message, or "KEY_USE" localized
// when nothing is bound.
void CG_KeyHintText(int32_t localClientNum, const char* message, const char* command, char* out, size_t size);

void CG_DrawCursorHint(const CgOwnerDrawArgs& a);
void CG_DrawHoldBreathHint(const CgOwnerDrawArgs& a);
void CG_DrawHybridToggleHint(const CgOwnerDrawArgs& a);
void CG_DrawThermalToggleHint(const CgOwnerDrawArgs& a);
void CG_DrawMantleHint(const CgOwnerDrawArgs& a);
void CG_DrawInvalidCmdHint(const CgOwnerDrawArgs& a);
void CG_DrawDeathQuote(const CgOwnerDrawArgs& a);
void CG_DrawStanceHints(const CgOwnerDrawArgs& a, float x, int32_t stance, int32_t changeTime);
// The lines the stance hints would show for a stance (bit 0 prone, bit 1
// crouch): the chosen command per row, null for a row left out.
void CG_GetStanceHintCommands(int32_t localClientNum, int32_t stance, const char* out[3]);
// The alpha of the death quote at a time (0 before the death time).
float CG_DeathQuoteAlpha(int32_t localClientNum, int32_t time);

// ---- player status -----------------------------------------------------------------

inline constexpr float CG_WARNING_COLOR[3] = {0.89f, 0.18f, 0.01f};

// The health and sprint items fade from the HUD menus' notice stamps; the
// ammunition display from the last frame its flash element was shown.
struct CgHudStatusState {
  int32_t ammoShownTime;
  float healthTrail;
  bool trailHeld;
  int32_t healthPulseStart;
  int32_t stance;
  int32_t stanceChangeTime;
  int32_t reserveFlashStart;
};
CgHudStatusState* CG_GetHudStatusState(int32_t localClientNum);

float CG_StatusFadeAlpha(int32_t localClientNum, const struct dvar* fade, int32_t shownTime, int32_t totalMs);
float CG_AmmoDisplayAlpha(int32_t localClientNum);
uint32_t CG_GetHudWeapon(int32_t localClientNum);

void CG_DrawAmmoCounter(const CgOwnerDrawArgs& a);
void CG_DrawWeaponPanel(const CgOwnerDrawArgs& a);
void CG_DrawStanceIndicator(const CgOwnerDrawArgs& a);
void CG_DrawHealthBar(const CgOwnerDrawArgs& a);
void CG_DrawWeaponName(const CgOwnerDrawArgs& a, bool needsAlpha);
void CG_DrawWeaponNameBackdrop(const CgOwnerDrawArgs& a);
void CG_DrawTurretHeadingNeedle(const CgOwnerDrawArgs& a);
void CG_DrawTurretHeadingQuad(const CgOwnerDrawArgs& a);
void CG_DrawHealthPulse(const CgOwnerDrawArgs& a);
void CG_DrawSprintMeterBar(const CgOwnerDrawArgs& a);
void CG_DrawSprintMeterBackground(const CgOwnerDrawArgs& a);

// ---- action slots, weapon icon and low-ammunition warning --------------------------

struct CgAmmoDvars {
  struct dvar* ammoCounterHide;
  struct dvar* showDebugAmmoCounter;
  struct dvar* actionSlotsHide;
  struct dvar* lowAmmoWarningColor1;
  struct dvar* lowAmmoWarningColor2;
  struct dvar* lowAmmoWarningPulseFreq;
  struct dvar* lowAmmoWarningPulseMax;
  struct dvar* lowAmmoWarningPulseMin;
  struct dvar* lowAmmoWarningNoReloadColor1;
  struct dvar* lowAmmoWarningNoReloadColor2;
  struct dvar* lowAmmoWarningNoAmmoColor1;
  struct dvar* lowAmmoWarningNoAmmoColor2;
};
extern CgAmmoDvars cg_ammoDvars;
void CG_RegisterAmmoDvars();

// A slot's forced material (a configstring material index, 0 none): such a
// slot is always active and draws only that material.
void CG_SetActionSlotForcedMaterial(int32_t localClientNum, int32_t slot, uint32_t materialIndex);
bool CG_ActionSlotIsActive(int32_t localClientNum, int32_t slot);
bool CG_ActionSlotIsSelected(int32_t localClientNum, int32_t slot);
bool CG_ActionSlotIsInUse(int32_t localClientNum, int32_t slot);
void CG_DrawActionSlot(const CgOwnerDrawArgs& a, int32_t slot);
void CG_DrawActionSlotBackground(const CgOwnerDrawArgs& a);
void CG_DrawMaterialItem(const CgOwnerDrawArgs& a);
void CG_DrawWeaponHudIcon(const CgOwnerDrawArgs& a);
void CG_DrawLowAmmoWarning(const CgOwnerDrawArgs& a);
// The warning's text key and colour at a game time ("" and false: none).
bool CG_GetLowAmmoWarning(int32_t localClientNum, int32_t gameTime, const char** text, float* color);

int32_t CG_GetPlayerStockAmmo(int32_t localClientNum);
float CG_GetWeaponHeatLevel(int32_t localClientNum);
bool CG_IsWeaponOverheated(int32_t localClientNum);
int32_t CG_GetClipAmmoTotal(const PlayerState* ps, uint32_t weapon, bool alternate);

// ---- the vehicles' items -----------------------------------------------------------

// The vision and fog of the vehicle the player occupies (the end of the
// prediction), and the vehicle HUD items the table hands to the vehicles.
void Vehicle_UpdateClientVision(int32_t localClientNum);
void Vehicle_DrawHudOwnerDraw(const CgOwnerDrawArgs& a, int32_t ownerDraw, int32_t compassType);
