// What the HUD draws with from the client game: the fade and health-pulse
// dvars, the blood overlay that thickens as health drops and thins at its
// own rate, the health fraction, the sprint meter's colour and the low-clip
// tests. Main thread.
#pragma once

#include <cstdint>

struct Material;
struct PlayerState;

struct CgHudDvars {
  struct dvar* hud_fade_ammodisplay;
  struct dvar* hud_fade_healthbar;
  struct dvar* hud_fade_compass;
  struct dvar* hud_fade_stance;
  struct dvar* hud_fade_offhand;
  struct dvar* hud_fade_sprint;
  struct dvar* hud_health_startpulse_injured;
  struct dvar* hud_health_startpulse_critical;
  struct dvar* hud_health_pulserate_injured;
  struct dvar* hud_health_pulserate_critical;
  struct dvar* hud_deathQuoteFadeTime;
  struct dvar* hud_letterBoxFadeTime;
  struct dvar* hud_bloodOverlayLerpRate;
  struct dvar* cg_sprintMeterFullColor;
  struct dvar* cg_sprintMeterEmptyColor;
  struct dvar* cg_sprintMeterDisabledColor;
  struct dvar* hud_forceMantleHint;
};
extern CgHudDvars cg_hudDvars;
void CG_RegisterHudFadeDvars();

// What the HUD knows that the player state does not carry: the player's
// health and its maximum. Null: none (health 0).
struct CgHudHooks {
  void (*health)(int32_t localClientNum, int32_t* health, int32_t* maxHealth);
};
void CG_SetHudHooks(const CgHudHooks* hooks);  // null: none

// The owner-draw rectangle, already in screen placement.
struct CgHudRect {
  float x, y, w, h;
};

// Player-state types the overlay and the meter treat apart.
inline constexpr uint8_t CG_PM_DEAD = 5;

float CG_GetHealthFraction(int32_t localClientNum, const PlayerState* ps);
void CG_DrawBloodOverlay(int32_t localClientNum, const PlayerState* ps, const CgHudRect& rect, const float* color,
                         const Material* material);
void CG_ResetBloodOverlay();
// Nothing kept: the overlay clear and no active rumbles (client-game shutdown).
void CG_ClearHudState(int32_t localClientNum);
float CG_GetBloodOverlayAlpha();
// The client game's switch for the overlay (on after a reset).
void CG_SetBloodOverlayShown(bool shown);
// In: the item's colour; out: the meter's colour (the fourth component kept
// for the dead or a weapon without sprint).
void CG_GetSprintMeterColor(int32_t time, const PlayerState* ps, float* color);
bool CG_IsClipLow(const PlayerState* ps, uint32_t weapon);
bool CG_IsCurrentClipLow(const PlayerState* ps);
// By the weapon's own low-ammo fraction, for one hand's rounds in the
// weapon's clip record (none: not low); a weapon flagged without the
// warning is never low. The current form takes the current weapon in its
// active mode.
bool CG_IsHandClipLow(const PlayerState* ps, uint32_t weapon, bool alternate, int32_t hand);
bool CG_IsCurrentHandClipLow(const PlayerState* ps, int32_t hand);

// ---- active rumbles in the save ------------------------------------------------
// The rumbles playing when the game is saved: each by its index among the
// 32 registered rumbles, with the entity it plays on, its loop byte, its
// start time and its position.
inline constexpr int32_t CG_RUMBLE_TYPES = 32;
inline constexpr int32_t CG_MAX_ACTIVE_RUMBLES = 32;
struct CgActiveRumble {
  int32_t rumbleIndex;  // 0 to 31
  int32_t entityNum;
  uint8_t loop;
  uint8_t pad[3];
  int32_t startTime;
  float origin[3];
};
static_assert(sizeof(CgActiveRumble) == 28);
struct CgActiveRumbles {
  int32_t count;
  CgActiveRumble rumbles[CG_MAX_ACTIVE_RUMBLES];
};
CgActiveRumbles* CG_GetActiveRumbles(int32_t localClientNum);  // null outside the local clients
struct MemFile;
// Writes or reads by the file's direction. A count, rumble index or entity
// number out of range fails the load as a corrupt save (the common error)
// and leaves the stored rumbles as they were.
void CG_ArchiveActiveRumbles(int32_t localClientNum, MemFile* file);
