// The HUD's offhand items (lethal and tactical): the ammo count, the icon
// that flashes when the item changes, the weapon icon and the queries the
// scripted HUD asks; and the detonator's sound on an empty throw. The
// drawing itself belongs to the menus above the client game: they install
// the row below. Main thread.
#pragma once

#include <cstdint>

struct Material;
struct PlayerState;
struct ClientEntity;
struct SoundAliasList;

struct CgOffhandHooks {
  // Text and material rectangles in the active screen placement.
  void (*drawText)(int32_t localClientNum, const char* text, float x, float y, float scale, const float* color,
                   int32_t style);
  void (*drawMaterialRect)(int32_t localClientNum, float x, float y, float w, float h, const float* color,
                           const Material* material);
  // The material a configstring names (null none).
  const Material* (*configstringMaterial)(int32_t localClientNum, int32_t configstringIndex);
  // The weapon definition's HUD icon (null none).
  const Material* (*weaponHudIcon)(uint32_t weapon);
  // The configstring indexes of the lethal and tactical icon overrides the
  // script set (0 none).
  void (*iconOverrides)(int32_t localClientNum, uint16_t* lethal, uint16_t* tactical);
  // The definition's detonator sound, its player variant or the other.
  const SoundAliasList* (*detonatorSound)(uint32_t weapon, bool alt, bool playerVariant);
};
void CG_SetOffhandHooks(const CgOffhandHooks* hooks);  // null: none

// The offhand item's colour when it has nothing left (the item's alpha kept).
inline constexpr float CG_OFFHAND_EMPTY_COLOR[3] = {0.89f, 0.18f, 0.01f};
// Player-state bits that hide the items.
inline constexpr uint8_t CG_OFFHAND_HIDDEN_PM_TYPE = 5;  // and above
inline constexpr uint32_t CG_OFFHAND_HIDE_WEAPON_FLAG = 0x80;
inline constexpr uint32_t CG_OFFHAND_HIDE_OTHER_FLAG = 1u << 20;
inline constexpr uint32_t CG_OFFHAND_SHOW_OTHER_FLAG = 1u << 25;

struct CgOwnerDrawRect {
  float x, y, w, h;
};

// When the HUD's offhand item began to flash (client ms); the events set it.
void CG_StartOffhandFlash(int32_t localClientNum, int32_t time);
int32_t CG_GetOffhandFlashStart(int32_t localClientNum);
void CG_ResetOffhandHud(int32_t localClientNum);

bool CG_OffhandItemsVisible(const PlayerState* ps, const float* color);
void CG_OwnerDrawOffhandAmmo(int32_t localClientNum, const PlayerState* ps, const CgOwnerDrawRect& rect, float scale,
                             const float* color, int32_t style, uint32_t weapon);
void CG_OwnerDrawOffhandFlash(int32_t localClientNum, const PlayerState* ps, const CgOwnerDrawRect& rect,
                              const float* color, const Material* material, uint32_t weapon);
void CG_OwnerDrawOffhandIcon(int32_t localClientNum, const PlayerState* ps, const CgOwnerDrawRect& rect,
                             const float* color, uint32_t weapon, int32_t iconOverride);
int32_t CG_GetOffhandAmmo(int32_t localClientNum, const PlayerState* ps, uint32_t weapon);
const Material* CG_GetLethalOffhandIcon(int32_t localClientNum, const PlayerState* ps);
const Material* CG_GetTacticalOffhandIcon(int32_t localClientNum, const PlayerState* ps);
