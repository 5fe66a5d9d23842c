// The first-person weapon's anim tables and per-hand records: when the
// local player's weapon changes, the weapon is registered for the view
// model, which builds the 181-node anim tables its hands' trees are made
// from (main, alternate, the two dual-wield hands with their alternates and
// a one-weapon turret cache), and the playback rate of a weapon anim slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/xanim.h"

struct DObj;
struct PlayerState;
struct XModel;

// Nodes of a weapon anim table: 0 the root, 1-131 the weapon's slots, 132-179
// the additive groups with their leaves, 180 never given an anim.
inline constexpr int32_t CG_WEAPON_ANIM_NODES = 181;
inline constexpr int32_t CG_WEAPON_ANIM_SLOT_LAST = 131;
inline constexpr int32_t CG_WEAPON_ANIM_IDLE = 1;
inline constexpr int32_t CG_WEAPON_ANIM_SCRIPTED = 111;
inline constexpr int32_t CG_WEAPON_ANIM_SCRIPTED_ADDITIVE = 179;
inline constexpr int32_t CG_VIEWMODEL_ADDITIVE_GROUPS = 25;
inline constexpr int32_t CG_VIEWMODEL_TABLES = 7;
inline constexpr int32_t CG_VIEWMODEL_TABLE_TURRET = 6;
inline constexpr int32_t CG_CUSTOM_ATTACHMENT_SLOTS = 16;

struct ViewModelAdditiveGroup {
  const char* name;
  uint16_t node;
  uint16_t first;
  uint16_t last;
};
extern const ViewModelAdditiveGroup CG_VIEWMODEL_ADDITIVE_GROUP_TABLE[CG_VIEWMODEL_ADDITIVE_GROUPS];

// An anim table with room for its 181 entries, laid out as the animation
// system's table header (size 0: the table is empty).
struct CgWeaponAnimTable {
  uint32_t size;
  uint16_t reserved;
  ScrAnimTransition* transitions;
  uint32_t transitionCount;
  const char* name;
  XAnimEntry entries[CG_WEAPON_ANIM_NODES];

  XAnims* anims() { return reinterpret_cast<XAnims*>(this); }
  const XAnims* anims() const { return reinterpret_cast<const XAnims*>(this); }
};
static_assert(offsetof(CgWeaponAnimTable, size) == offsetof(XAnims, size));
static_assert(offsetof(CgWeaponAnimTable, transitions) == offsetof(XAnims, transitions));
static_assert(offsetof(CgWeaponAnimTable, name) == offsetof(XAnims, name));
static_assert(offsetof(CgWeaponAnimTable, entries) == offsetof(XAnims, entries));

struct CgViewModelInfo {
  XModel* handsModel;
  XModel* headgearModel;
  XModel* knifeModel;
  XModel* customModels[CG_CUSTOM_ATTACHMENT_SLOTS];
  uint32_t builtWeapon;
  uint32_t turretWeapon;
  uint8_t hideReticleTags;
  uint8_t adsModels;
  uint8_t builtAlt;
  uint8_t hideWeapon;
  uint8_t zoomLevel;  // the built weapon's zoom level when last checked
  CgWeaponAnimTable tables[CG_VIEWMODEL_TABLES];
};

// The attached effects of a hand are its bolt list (cg_tags.h).
struct CgViewModelHand {
  DObj* dobj;
  XAnimTree* tree;
  XModel* extraPartModel;
  int32_t currentWeaponAnim;  // -1 none, toggle bit 0x800 as in the player state
  int32_t effectCount;
  int32_t dobjPresent;  // set at save time; read back at restore
};

CgViewModelInfo* CG_GetViewModelInfo(int32_t localClientNum);
CgViewModelHand* CG_GetViewModelHand(int32_t localClientNum, int32_t hand);
// Back to a never-built info (tables empty, no weapon built) and cleared hands.
void CG_ClearViewModelInfo(int32_t localClientNum);

// Fills one table from a 180-entry anim list (a missing slot plays entry 1).
void CG_SetupViewModelAnimTable(const PlayerState* ps, const XAnim* const* list, CgWeaponAnimTable* table);
void CG_SetupViewModelAdditiveAnims(const PlayerState* ps, const XAnim* const* list, CgWeaponAnimTable* table);
void CG_SetupTurretWeaponAnims(uint32_t weapon, CgViewModelInfo* info);
// Builds the weapon's tables into the local info. A weapon with view and
// hands models but no idle anim raises code 1.
void CG_RegisterWeapon(const PlayerState* ps, uint32_t weapon);
void CG_UpdateViewModelWeaponAnims(int32_t localClientNum, const PlayerState* ps, uint32_t prevWeapon,
                                   uint32_t weapon, CgViewModelInfo* info, bool forceRebuild);
// Rate of slot's anim: its length over the definition's action time for the
// slot (1 for slots without one, 0 for a time of 0).
float CG_GetWeaponAnimRate(const PlayerState* ps, uint32_t weapon, bool useAlt, bool timingSet, const XAnims* anims,
                           int32_t slot, uint32_t animIndex, bool slot6Time);

// The definition's own hands model (the first of its two extra models).
XModel* CG_GetWeaponDefaultHandsModel(uint32_t weapon);
