// The view-model weapon info: the anim tables of the weapon in hand.
#include "cgame/cg_viewmodel_info.h"

#include <cstring>

#include "anim/xanim.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_public.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapons.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"

// Turns a weapon definition's anim lists into the tables the view model's trees are made from, and
// keeps them in file-level records that only local client 0 can reach. A weapon change enters
// through CG_UpdateViewModelWeaponAnims, which decides whether the built tables still fit. If they
// don't, CG_RegisterWeapon fills them from the definition's own lists and then overwrites those
// that attachments alter. The table here ties each additive node to its range of leaves and is
// walked on each table build. Playback rates are worked out separately, from an action time looked
// up by slot.
const ViewModelAdditiveGroup CG_VIEWMODEL_ADDITIVE_GROUP_TABLE[CG_VIEWMODEL_ADDITIVE_GROUPS] = {
    {"additive_ads_root", 132, 133, 133},
    {"additiveHybridSightUpAnim_root", 134, 135, 135},
    {"additive_drag_left_root", 136, 137, 137},
    {"additive_drag_right_root", 138, 139, 139},
    {"additive_drag_up_root", 140, 141, 141},
    {"additive_drag_down_root", 142, 143, 143},
    {"additive_swim_forward_root", 144, 145, 145},
    {"additive_swim_backward_root", 146, 147, 147},
    // The jump and the landing groups each have two rows on one node: the
    // later row's child is the one the node keeps.
    {"additive_jump_root", 148, 149, 149},
    {"additive_jump_root", 148, 150, 150},
    {"additive_jump_land_root", 151, 152, 152},
    {"additive_jump_land_root", 151, 153, 153},
    {"additive_walk_root", 154, 155, 155},
    {"additive_cooldown_loop_root", 156, 157, 157},
    {"additive_overheat_in_root", 158, 159, 159},
    {"additive_overheat_loop_root", 160, 161, 161},
    {"additive_crawl_in_root", 162, 163, 163},
    {"additive_crawl_loop_root", 164, 165, 165},
    {"additive_crawl_loop_left_root", 166, 167, 167},
    {"additive_crawl_loop_right_root", 168, 169, 169},
    {"additive_prone_drop_root", 170, 171, 171},
    {"additive_empty_root", 172, 173, 173},
    {"additive_charge_in_root", 174, 175, 175},
    {"additive_charge_loop_root", 176, 177, 177},
    {"additive_scripted_root", 178, 179, 179},
};

namespace {

// Compared with hand 0's weaponState, not with an anim slot: slot 58 in SLOT_TIMES is an unrelated
// number.
constexpr uint32_t WEAPON_STATE_SCRIPTED_ANIM = 58;
constexpr int32_t WEAPON_NAME_BUFFER = 1024;

CgViewModelInfo g_info;
CgViewModelHand g_hands[2];
// The player's weapon flags when the tables were last looked at, for the
// keep test's alternate-toggle comparison.
uint32_t g_lastWeaponFlags;

// The list's anim for a slot; the idle anim when it has none.
XAnim* listAnim(const XAnim* const* list, int32_t slot) {
  // Slot 0 is the table's root, so it never takes an anim. The fallback to the idle also covers
  // the additive leaves, so a filled leaf does not prove that the weapon has that anim; the layers
  // ask BG_PlayerHasAnim for that. Null comes back only for a bad slot, no list, or a list without
  // an idle.
  if (!list || slot <= 0 || slot >= WEAPON_ANIM_COUNT) return nullptr;
  const XAnim* anim = list[slot] ? list[slot] : list[CG_WEAPON_ANIM_IDLE];
  return const_cast<XAnim*>(anim);
}

// The name pointer is stored, not copied, so it must outlive the table; the callers pass literals.
// Zeroing alone would leave each firstTransition at 0, hence the loop that sets -1 afterwards.
void resetTable(CgWeaponAnimTable* table, const char* name) {
  std::memset(table, 0, sizeof(*table));
  table->size = CG_WEAPON_ANIM_NODES;
  table->name = name;
  for (XAnimEntry& e : table->entries) e.firstTransition = -1;
}

// Reads the list as the definition holds it, before any attachment has replaced an anim.
const XAnim* const* defList(uint32_t weapon, uint32_t field) {
  return BG_ReadWeaponDefRaw<const XAnim* const*>(BG_GetWeaponDef(weapon, false), field);
}

// The idle is what listAnim falls back to, so a list without one counts as unusable.
bool hasIdle(const XAnim* const* list) { return list && list[CG_WEAPON_ANIM_IDLE]; }

// Gives an empty string instead of null, so that the result can go straight into strcmp.
const char* animName(const XAnim* anim) { return anim && anim->name ? anim->name : ""; }

}  // namespace

CgViewModelInfo* CG_GetViewModelInfo(int32_t localClientNum) { return localClientNum == 0 ? &g_info : nullptr; }

CgViewModelHand* CG_GetViewModelHand(int32_t localClientNum, int32_t hand) {
  return localClientNum == 0 && (hand == 0 || hand == 1) ? &g_hands[hand] : nullptr;
}

// Only the records are reset: the DObj and tree pointers are dropped here, not released.
// currentWeaponAnim needs its own -1 because value initialisation would leave it at 0, which does
// not mean "none".
void CG_ClearViewModelInfo(int32_t localClientNum) {
  if (localClientNum != 0) return;
  std::memset(&g_info, 0, sizeof(g_info));
  for (CgViewModelHand& h : g_hands) {
    h = CgViewModelHand{};
    h.currentWeaponAnim = -1;
  }
  g_lastWeaponFlags = 0;
}

XModel* CG_GetWeaponDefaultHandsModel(uint32_t weapon) {
  return BG_ReadWeaponDefRaw<XModel*>(BG_GetWeaponDef(weapon, false), WEAPON_FIELD_HANDS_MODEL);
}

void CG_SetupViewModelAdditiveAnims(const PlayerState* ps, const XAnim* const* list, CgWeaponAnimTable* table) {
  XAnims* anims = table->anims();
  for (const ViewModelAdditiveGroup& row : CG_VIEWMODEL_ADDITIVE_GROUP_TABLE) {
    // The node gets its children once per row, and only when a leaf has an anim; a row without one
    // leaves its node as resetTable left it.
    bool groupSet = false;
    for (uint32_t slot = row.first; slot <= row.last; ++slot) {
      XAnim* anim = listAnim(list, int32_t(slot));
      // 178 is the node of additive_scripted_root. A running scripted anim replaces the list's
      // anim there, but only if it has parts; otherwise the list's choice stands.
      if (row.node == 178 && ps && ps->scriptedAnimIndex != 0)
        if (const XAnim* scripted = BG_GetScriptedAnimParts(ps)) anim = const_cast<XAnim*>(scripted);
      if (!anim) continue;
      if (!groupSet) {
        // The child count includes both ends: a row from 133 to 133 gives 133 - 133 + 1 = 1 child.
        XAnimSetNodeChildren(anims, row.node, row.first, row.last - row.first + 1u, XANIM_NODE_ADDITIVE);
        groupSet = true;
      }
      XAnimSetLeafParts(anims, slot, anim);
    }
  }
}

// The reset must come first, since it wipes whatever was built before. The root then spans nodes 1
// to 180, the additive groups are laid out, and the plain slots 1 to 131 are filled last.
void CG_SetupViewModelAnimTable(const PlayerState* ps, const XAnim* const* list, CgWeaponAnimTable* table) {
  resetTable(table, "viewmodel");
  XAnims* anims = table->anims();
  XAnimSetNodeChildren(anims, 0, 1, CG_WEAPON_ANIM_NODES - 1, 0);
  CG_SetupViewModelAdditiveAnims(ps, list, table);
  for (int32_t slot = 1; slot <= CG_WEAPON_ANIM_SLOT_LAST; ++slot) {
    XAnim* anim = listAnim(list, slot);
    // A scripted anim takes over slot 111 at build time, which is why a change of scripted anim
    // can force a rebuild in CG_UpdateViewModelWeaponAnims.
    if (slot == CG_WEAPON_ANIM_SCRIPTED && ps && ps->scriptedAnimIndex != 0)
      if (const XAnim* scripted = BG_GetScriptedAnimParts(ps)) anim = const_cast<XAnim*>(scripted);
    XAnimSetLeafParts(anims, uint32_t(slot), anim);
  }
}

void CG_SetupTurretWeaponAnims(uint32_t weapon, CgViewModelInfo* info) {
  // The size test is needed beside the weapon test: in a cleared info turretWeapon is 0, and a
  // match on the number alone would pass off an empty table as built.
  if (info->turretWeapon == weapon && info->tables[CG_VIEWMODEL_TABLE_TURRET].size != 0) return;
  CgWeaponAnimTable* table = &info->tables[CG_VIEWMODEL_TABLE_TURRET];
  resetTable(table, "turret");
  // Replaces the 181 that resetTable wrote: a turret tree has only the root and two leaves.
  table->size = 3;
  XAnims* anims = table->anims();
  XAnimSetNodeChildren(anims, 0, 1, 2, 0);
  const XAnim* const* list = defList(weapon, WEAPON_FIELD_ANIMS);
  // List entries 1 and 3 become leaves 1 and 2. A missing entry does not fall back to the idle
  // here; its leaf gets the anim named "void".
  const int32_t slots[2] = {1, 3};
  for (int32_t i = 0; i < 2; ++i) {
    const XAnim* anim = list ? list[slots[i]] : nullptr;
    if (anim)
      XAnimSetLeafParts(anims, uint32_t(i + 1), const_cast<XAnim*>(anim));
    else
      XAnimSetLeafAnim(anims, uint32_t(i + 1), "void");
  }
  info->turretWeapon = weapon;
}

void CG_RegisterWeapon(const PlayerState* ps, uint32_t weapon) {
  CgViewModelInfo* info = &g_info;
  if (BG_GetWeaponClass(weapon, false) == WEAPCLASS_TURRET) {
    CG_SetupTurretWeaponAnims(weapon, info);
    // The cached turret table is copied into the main slot, so the cache survives when a later
    // weapon overwrites table 0.
    info->tables[0] = info->tables[CG_VIEWMODEL_TABLE_TURRET];
    return;
  }
  const XAnim* const* main = defList(weapon, WEAPON_FIELD_ANIMS);
  if (!hasIdle(main)) {
    // A missing idle is an error only for a weapon that has both a view model and hands to show.
    // Otherwise the function just returns and leaves the tables as they were.
    if (BG_GetWeaponViewModel(weapon, false, 0) && CG_GetWeaponDefaultHandsModel(weapon)) {
      char name[WEAPON_NAME_BUFFER];
      BG_GetWeaponName(weapon, name, sizeof(name));
      Com_Error(ERR_DROP, "\x1f" "CG_RegisterWeapon: No idle anim specified for [%s]", name);
    }
    return;
  }
  // Built from the plain definition first. If attachments change the lists, the code further down
  // builds this table or the dual-wield ones again.
  CG_SetupViewModelAnimTable(ps, main, &info->tables[0]);

  const XAnim* const* right = defList(weapon, WEAPON_FIELD_DUAL_WIELD_ANIMS_RIGHT);
  const XAnim* const* left = defList(weapon, WEAPON_FIELD_DUAL_WIELD_ANIMS_LEFT);
  const bool secondHand = hasIdle(left);
  if (secondHand) {
    CG_SetupViewModelAnimTable(ps, right, &info->tables[2]);
    CG_SetupViewModelAnimTable(ps, left, &info->tables[4]);
  } else {
    // A size of 0 marks a table as empty, so the second-hand tables of the previous weapon can't
    // be taken for this one's.
    std::memset(&info->tables[2], 0, sizeof(info->tables[2]));
    std::memset(&info->tables[4], 0, sizeof(info->tables[4]));
  }

  // The lists with the attachments' replacements, built in a scratch of the
  // four player lists.
  static const XAnim* lists[WEAPON_ANIM_TABLE_COUNT][WEAPON_ANIM_COUNT];
  // The scratch is static and still holds the previous weapon's pointers, so it has to be cleared
  // before each build. It also means the function must not run twice at once.
  std::memset(lists, 0, sizeof(lists));
  const bool dual = ps && ps->dualWieldActive == 1 && !BG_IsShieldClassNotRiotShieldType(weapon, false);
  // The way the results are stored below shows the order of the lists: 0 is the main or right
  // hand, 1 its alternate mode, 2 the left hand and 3 the left hand's alternate.
  const bool adjusted = BG_BuildWeaponAnimList(weapon, dual, lists[0], lists[1], lists[2], lists[3]);
  const bool altMode = BG_WeaponHasAltMode(weapon);
  // Without replacements the tables built above stay valid, and only the alternate table is still
  // to be filled.
  if (!adjusted) {
    CG_SetupViewModelAnimTable(ps, lists[1], &info->tables[1]);
    return;
  }
  // Here the replacements go to the dual-wield tables 2 to 5, and table 0 keeps the definition's
  // own list.
  if (dual && secondHand) {
    CG_SetupViewModelAnimTable(ps, lists[0], &info->tables[2]);
    CG_SetupViewModelAnimTable(ps, lists[2], &info->tables[4]);
    if (altMode) {
      CG_SetupViewModelAnimTable(ps, lists[1], &info->tables[3]);
      CG_SetupViewModelAnimTable(ps, lists[3], &info->tables[5]);
    }
    return;
  }
  CG_SetupViewModelAnimTable(ps, lists[0], &info->tables[0]);
  if (altMode) CG_SetupViewModelAnimTable(ps, lists[1], &info->tables[1]);
}

void CG_UpdateViewModelWeaponAnims(int32_t localClientNum, const PlayerState* ps, uint32_t prevWeapon,
                                   uint32_t weapon, CgViewModelInfo* info, bool forceRebuild) {
  if (BG_GetWeaponIndex(weapon) == 0 || !info) return;
  // The old flags are read before they are overwritten, because the keep test compares the
  // previous toggle state with the present one. A call that returns early for weapon index 0
  // leaves them untouched.
  const uint32_t prevFlags = g_lastWeaponFlags;
  g_lastWeaponFlags = ps ? ps->weaponFlags : 0;
  // The tables are kept if they were built for this weapon, or if BG_BothWeaponsHaveAnim107
  // accepts the switch from the previous weapon to this one.
  bool keep = !forceRebuild && (info->builtWeapon == weapon ||
                                (ps && BG_BothWeaponsHaveAnim107(ps, prevFlags, prevWeapon, weapon)));
  const CgViewModelHand* hand0 = CG_GetViewModelHand(localClientNum, 0);
  const XAnimTree* tree = hand0 ? hand0->tree : nullptr;
  // Tables that would be kept still need a rebuild if there is no tree yet, or if hand 0 is in the
  // scripted state while its tree holds a differently named anim in slot 111.
  if (ps && ps->scriptedAnimIndex != 0 && keep) {
    const XAnim* scripted = BG_GetScriptedAnimParts(ps);
    if (!tree)
      keep = false;
    else if (ps->weaponHands[0].weaponState == WEAPON_STATE_SCRIPTED_ANIM && tree->anims &&
             std::strcmp(XAnimGetAnimName(tree->anims, CG_WEAPON_ANIM_SCRIPTED), animName(scripted)) != 0)
      keep = false;
  }
  if (!keep) CG_RegisterWeapon(ps, weapon);
  // Looked up again after a rebuild, and also while no hands model is set.
  if (!info->handsModel || !keep) info->handsModel = CG_GetWeaponDefaultHandsModel(weapon);
  // Set even when the tables were kept, so that the next call compares against the weapon now in
  // hand.
  info->builtWeapon = weapon;
}

namespace {

using TimeGetter = int32_t (*)(uint32_t, bool, bool);

// This and the next two adapt getters that return a pair of times to the TimeGetter signature; the
// second time is dropped.
int32_t fireTime(uint32_t w, bool alt, bool dual) {
  int32_t t = 0, d = 0;
  BG_GetFireTimePair(w, alt, dual, &t, &d);
  return t;
}
int32_t meleeTime(uint32_t w, bool alt, bool dual) {
  int32_t t = 0, d = 0;
  BG_GetMeleeTimes(w, alt, dual, &t, &d);
  return t;
}
int32_t meleeVariantTime(uint32_t w, bool alt, bool dual) {
  int32_t t = 0, d = 0;
  BG_GetMeleeVariantTimes(w, alt, dual, &t, &d);
  return t;
}

// The range includes both ends. Its bounds are bytes, so a slot above 255 would not fit.
struct SlotTimes {
  uint8_t first;
  uint8_t last;
  TimeGetter time;
};

// Slots that share one action time of the definition.
constexpr SlotTimes SLOT_TIMES[] = {
    {3, 3, fireTime},          {5, 5, fireTime},
    {4, 4, BG_GetAnimTime4},   {7, 7, BG_GetAnimTime7},
    {8, 8, BG_GetAnimTime8},   {9, 9, meleeTime},
    {10, 15, meleeVariantTime}, {24, 24, BG_GetReloadTime},
    {28, 28, BG_GetReloadTime}, {32, 32, BG_GetReloadTime},
    {25, 25, BG_GetReloadEmptyTime}, {29, 29, BG_GetReloadEmptyTime},
    {33, 33, BG_GetReloadEmptyTime}, {26, 26, BG_GetReloadStartAnimTime},
    {30, 30, BG_GetReloadStartAnimTime}, {27, 27, BG_GetReloadEndTime},
    {31, 31, BG_GetReloadEndTime}, {36, 36, BG_GetAnimTime36},
    {37, 37, BG_GetFirstRaiseTime}, {38, 38, BG_GetAnimTime38},
    {39, 39, BG_GetDropTime},  {40, 40, BG_GetAltRaiseTime},
    {41, 41, BG_GetAltDropTime}, {43, 43, BG_GetQuickRaiseTime},
    {44, 44, BG_GetQuickDropTime}, {45, 45, BG_GetEmptyRaiseTime},
    {46, 46, BG_GetEmptyDropTime}, {47, 47, BG_GetAnimTime47},
    {48, 48, BG_GetAnimTime48}, {49, 49, BG_GetAnimTime49},
    {51, 51, BG_GetAnimTime53}, {53, 53, BG_GetAnimTime53},
    {52, 52, BG_GetAnimTime52}, {57, 57, BG_GetAnimTime57},
    {58, 58, BG_GetAnimTime58}, {59, 59, BG_GetAnimTime59},
    {62, 62, BG_GetAnimTime62}, {63, 63, BG_GetAnimTime63},
    {67, 67, BG_GetAnimTime67}, {68, 68, BG_GetAnimTime68},
    {69, 69, BG_GetAnimTime69}, {70, 70, BG_GetAnimTime70},
    {71, 71, BG_GetAnimTime71}, {72, 72, BG_GetAnimTime72},
    {73, 74, BG_GetAnimTime73}, {78, 78, BG_GetAnimTime78},
    {79, 79, BG_GetAnimTime79}, {80, 80, BG_GetAnimTime80},
    {81, 81, BG_GetAnimTime81}, {108, 108, BG_GetAnimTime108},
    {109, 109, BG_GetAnimTime109}, {110, 110, BG_GetAnimTime110},
};

// The action time of a slot; false for a slot without one.
bool slotTime(const PlayerState* ps, uint32_t weapon, bool useAlt, bool timingSet, int32_t slot, bool slot6Time,
              int32_t* out) {
  // Slot 6 has a time only when the caller asks for it. Otherwise the function reports false and
  // the anim plays at rate 1.
  if (slot == 6) {
    if (!slot6Time) return false;
    *out = BG_GetAnimTime6(weapon, useAlt, timingSet);
    return true;
  }
  // Without a player state the time is 0, which the caller turns into a rate of 0.
  if (slot == CG_WEAPON_ANIM_SCRIPTED) {
    *out = ps ? BG_GetScriptedAnimDuration(ps) : 0;
    return true;
  }
  // These slots can't sit in SLOT_TIMES, as their getter needs the slot number as well.
  if (slot >= 82 && slot <= 88) {
    *out = BG_GetAnimTime82(weapon, useAlt, timingSet, slot);
    return true;
  }
  for (const SlotTimes& s : SLOT_TIMES)
    if (slot >= s.first && slot <= s.last) {
      *out = s.time(weapon, useAlt, timingSet);
      return true;
    }
  return false;
}

}  // namespace

float CG_GetWeaponAnimRate(const PlayerState* ps, uint32_t weapon, bool useAlt, bool timingSet, const XAnims* anims,
                           int32_t slot, uint32_t animIndex, bool slot6Time) {
  // The anim is stretched or squeezed to fill the action time: one of 1500 ms over an action of
  // 1000 ms plays at 1.5, over 3000 ms at 0.5. A time of 0 gives rate 0, which also avoids the
  // division by zero.
  int32_t time = 0;
  if (!slotTime(ps, weapon, useAlt, timingSet, slot, slot6Time, &time)) return 1.0f;
  if (time == 0) return 0.0f;
  return float(XAnimGetLengthMsec(anims, animIndex)) / float(time);
}
