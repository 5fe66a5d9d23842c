// First-person weapon animations: the 180 anim indices and the player's four
// tables of them, how the tables are filled for a weapon and its
// attachments, the state machine's anim values mapped to indices, and how
// long each weapon state lasts (the definition's durations, overridden by
// attachment records, and the burst fire ramp).
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

struct WeaponDef;
struct XAnim;

// Tables of the player state.
inline constexpr int32_t WEAPON_ANIMS_RIGHT = 0;
inline constexpr int32_t WEAPON_ANIMS_RIGHT_ALT = 1;
inline constexpr int32_t WEAPON_ANIMS_LEFT = 2;
inline constexpr int32_t WEAPON_ANIMS_LEFT_ALT = 3;

// The shortest time a ramped burst shot takes.
inline constexpr int32_t BURST_MIN_FIRE_TIME = 50;

// A 32-byte animation/time override record of a definition.
struct WeaponAnimOverride {
  uint8_t kind;  // 0 right-hand set, 1 left-hand set
  uint8_t attachment1;  // 1-based positions in the definition's attachment list, 0 none
  uint8_t attachment2;
  uint8_t animIndex;
  uint8_t pad[4];
  const XAnim* anim;
  const XAnim* altAnim;
  int32_t time;
  int32_t altTime;
};
static_assert(sizeof(WeaponAnimOverride) == 32);

// A 16-byte reload time override record.
struct WeaponReloadOverride {
  uint32_t attachment;  // 1-based
  int32_t reloadAddTime;
  int32_t reloadTime2;
  int32_t reloadStartTime;
};
static_assert(sizeof(WeaponReloadOverride) == 16);

int32_t BG_GetAkimboAttachmentIndex(uint32_t weapon, const WeaponDef* def);
// The definition has a right-hand dual-wield table with an idle entry.
bool BG_WeaponHasDualWieldAnims(const WeaponDef* def);
// Entry 107 (offhand switched while held) of the definition the player's
// alternate mode resolves.
bool BG_WeaponHasAnim107(const PlayerState* ps, uint32_t weapon);
// True when the flags' model-bit toggle differs from the player's and the
// weapons differ only in the model bit; else whether both have entry 107.
bool BG_BothWeaponsHaveAnim107(const PlayerState* ps, uint32_t flags, uint32_t weaponA, uint32_t weaponB);
// The duration of the best-matching override record for the anim index, or
// baseTime.
int32_t BG_GetAnimTimeOverride(uint32_t weapon, bool useAlt, int32_t baseTime, int32_t animIndex);

// Duration getters (ms).
void BG_GetFireTimePair(uint32_t weapon, bool useAlt, bool dualWield, int32_t* outTime, int32_t* outDelay);
void BG_GetMeleeTimes(uint32_t weapon, bool useAlt, bool dualWield, int32_t* outTime, int32_t* outDelay);
void BG_GetMeleeVariantTimes(uint32_t weapon, bool useAlt, bool dualWield, int32_t* outTime, int32_t* outDelay);
#define BG_ANIM_TIME_GETTERS(X)                                                                                     \
  X(BG_GetAnimTime4) X(BG_GetAnimTime6) X(BG_GetAnimTime7) X(BG_GetAnimTime8) X(BG_GetReloadTime)                 \
  X(BG_GetReloadEmptyTime) X(BG_GetReloadStartAnimTime) X(BG_GetReloadEndTime) X(BG_GetAnimTime36)                 \
  X(BG_GetFirstRaiseTime) X(BG_GetAnimTime38) X(BG_GetDropTime) X(BG_GetAltRaiseTime) X(BG_GetAltDropTime)        \
  X(BG_GetQuickRaiseTime) X(BG_GetQuickDropTime) X(BG_GetEmptyRaiseTime) X(BG_GetEmptyDropTime)                   \
  X(BG_GetAnimTime47) X(BG_GetAnimTime48) X(BG_GetAnimTime49) X(BG_GetAnimTime53) X(BG_GetAnimTime52)            \
  X(BG_GetAnimTime57) X(BG_GetAnimTime58) X(BG_GetAnimTime59) X(BG_GetAnimTime62) X(BG_GetAnimTime63)            \
  X(BG_GetAnimTime67) X(BG_GetAnimTime68) X(BG_GetAnimTime69) X(BG_GetAnimTime70) X(BG_GetAnimTime71)            \
  X(BG_GetAnimTime72) X(BG_GetAnimTime73) X(BG_GetAnimTime78) X(BG_GetAnimTime79) X(BG_GetAnimTime80)            \
  X(BG_GetAnimTime81) X(BG_GetAnimTime108) X(BG_GetAnimTime109) X(BG_GetAnimTime110)
#define BG_DECLARE_ANIM_TIME(name) int32_t name(uint32_t weapon, bool useAlt, bool dualWield);
BG_ANIM_TIME_GETTERS(BG_DECLARE_ANIM_TIME)
#undef BG_DECLARE_ANIM_TIME
// Anim 7 (offhand hold): the caller divides by the player's rate factor.
// Dodge anims 82-88 share one duration; the index picks the override.
int32_t BG_GetAnimTime82(uint32_t weapon, bool useAlt, bool dualWield, int32_t animIndex);
// The alternating reload (anims 32 and 33) and its empty form.
int32_t BG_GetAlternatingReloadTime(uint32_t weapon, bool useAlt, bool dualWield);
int32_t BG_GetAlternatingReloadEmptyTime(uint32_t weapon, bool useAlt, bool dualWield);
// The duration of the reload the player's next reload of the weapon plays:
// the alternating one while the weapon's held record marks it.
int32_t BG_GetPlayerReloadTime(const PlayerState* ps, uint32_t weapon, bool useAlt, bool dualWield, bool empty);

void BG_GetFireTimes(uint32_t weapon, bool useAlt, bool dualWield, int32_t shotIndex, int32_t* outTime,
                     int32_t* outDelay);
int32_t BG_GetBurstFireTime(uint32_t weapon, bool useAlt, bool dualWield, int32_t shots);
int32_t BG_GetReloadAddTime(uint32_t weapon, bool useAlt, bool dualWield, bool second);
int32_t BG_GetReloadTime2(uint32_t weapon, bool useAlt, bool dualWield, bool second);
int32_t BG_GetReloadStartTime(uint32_t weapon, bool useAlt, bool dualWield);
int32_t BG_GetSegmentedReloadTime(const PlayerState* ps, uint32_t weapon, bool useAlt);

// Fills the four tables; true when the attachment path ran.
bool BG_BuildWeaponAnimList(uint32_t weapon, bool dualUse, const XAnim** right, const XAnim** rightAlt,
                            const XAnim** left, const XAnim** leftAlt);
// Fills the player's own tables for its current weapon.
void BG_BuildPlayerWeaponAnims(PlayerState* ps);

int32_t BG_MapWeaponAnim(const PlayerState* ps, uint32_t animValue, uint32_t weapon, bool useAlt, int32_t hand,
                         int32_t option);
int32_t BG_SelectReloadAnim(const PlayerState* ps, uint32_t weapon, bool useAlt, int32_t hand, bool empty,
                            int32_t option);
bool BG_PlayerHasAnim(const PlayerState* ps, int32_t animIndex, int32_t hand, int32_t option);
bool BG_PlayerHasMappedAnim(const PlayerState* ps, uint32_t animValue, int32_t hand, int32_t option);
// The asked entry, entry 1 when it is empty; none for index 0.
const XAnim* BG_GetPlayerAnim(const PlayerState* ps, int32_t hand, bool useAlt, int32_t animIndex);
// What BG_GetPlayerAnimLength answers without an animation or notetrack.
inline constexpr uint32_t BG_ANIM_LENGTH_NONE = 0xFFFFFFFFu;
// The ms into the player's animation (BG_GetPlayerAnim) at which its first
// notetrack of that name lies, the animation's whole length through
// outLength (may be null); BG_ANIM_LENGTH_NONE without the animation, or
// when the notetrack is missing or at the very start. The option is not
// consulted (BG_PlayerHasAnim's alternate request: useAlt already says it).
uint32_t BG_GetPlayerAnimLength(const PlayerState* ps, int32_t hand, bool useAlt, int32_t animIndex, int32_t option,
                                uint32_t noteName, int32_t* outLength);
