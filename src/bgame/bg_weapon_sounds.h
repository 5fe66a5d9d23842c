// A weapon's sounds, muzzle flashes and other effects, its models and the
// model tags its attachments show and hide. Who fires (the local player or
// someone else), the alternate mode and the attachments choose: a silencer
// changes the flash and its tag, and a pair of attachments can replace a
// sound or an effect through the definition's override tables. Queries take
// no lock and never fail; weapon 0 answers from the "none" definition.
#pragma once

#include <cstdint>

#include "bgame/bg_weapon_fields.h"
#include "script/scr_stringlist.h"

struct DObj;
struct FxEffectDef;
struct SoundAliasList;
struct WeaponDef;
struct XModel;


// Sound kinds of the override records.
enum WeaponSoundKind : uint8_t {
  WEAPON_SOUND_FIRE = 1,
  WEAPON_SOUND_FIRE_PLAYER = 2,
  WEAPON_SOUND_LAST_SHOT_PLAYER = 3,
  WEAPON_SOUND_KIND4 = 4,
  WEAPON_SOUND_KIND5 = 5,
  WEAPON_SOUND_FIRE_SPECIAL = 6,
  WEAPON_SOUND_KIND7 = 7,
  WEAPON_SOUND_MELEE_HIT = 8,
  WEAPON_SOUND_MELEE_MISS = 9,
  WEAPON_SOUND_KIND7_PLAYER = 10,
  WEAPON_SOUND_MELEE_HIT_PLAYER = 11,
  WEAPON_SOUND_MELEE_MISS_PLAYER = 12,
};

// Effect kinds: 1 view flash, 2 its second effect, 3 world flash, 4-8 the
// further effects, 9 silenced view flash, 10 its second effect, 11-15 the
// same five of the second flash set.
enum WeaponFxKind : uint8_t {
  WEAPON_FX_VIEW_FLASH = 1,
  WEAPON_FX_VIEW_FLASH_SECOND = 2,
  WEAPON_FX_WORLD_FLASH = 3,
  WEAPON_FX_VIEW_FLASH_SILENCED = 9,
  WEAPON_FX_VIEW_FLASH_SILENCED_SECOND = 10,
  WEAPON_FX_VIEW_FLASH_B = 11,
  WEAPON_FX_VIEW_FLASH_SECOND_B = 12,
  WEAPON_FX_WORLD_FLASH_B = 13,
  WEAPON_FX_VIEW_FLASH_SILENCED_B = 14,
  WEAPON_FX_VIEW_FLASH_SILENCED_SECOND_B = 15,
};

// One override record of the definition's tables (24 bytes each):
// attachment positions are 1-based in the definition's attachment list,
// 0 for none.
struct WeaponSoundOverride {
  uint8_t attachment1;
  uint8_t attachment2;
  uint8_t soundKind;
  uint8_t unused[5];
  const SoundAliasList* sound;
  const SoundAliasList* altSound;
};
static_assert(sizeof(WeaponSoundOverride) == 24);
struct WeaponFxOverride {
  uint8_t attachment1;
  uint8_t attachment2;
  uint8_t fxKind;
  uint8_t unused[5];
  const FxEffectDef* fx;
  const FxEffectDef* altFx;
};
static_assert(sizeof(WeaponFxOverride) == 24);

// ---------------------------------------------------------------------------
// Overrides: the record of that kind whose attachments the weapon carries
// most (each of the two positions counts once; a score of 0 never wins, the
// first of equal scores does). Null without attachments or a table.
const SoundAliasList* BG_FindSoundOverride(uint32_t weapon, bool useAlt, uint8_t soundKind);
// The record is copied into *out (the tables may be packed); false for none.
bool BG_FindFxOverride(uint32_t weapon, bool useAlt, uint8_t fxKind, WeaponFxOverride* out);

// ---------------------------------------------------------------------------
// Sounds. Variant 1 and 2 pick the variant field when it is set.
const SoundAliasList* BG_GetFireSound(uint32_t weapon, bool useAlt, int32_t variant);
const SoundAliasList* BG_GetFireSoundPlayer(uint32_t weapon, bool useAlt, int32_t variant);
const SoundAliasList* BG_GetFireAfterSound(uint32_t weapon, bool useAlt, int32_t variant);
const SoundAliasList* BG_GetFireAfterSoundPlayer(uint32_t weapon, bool useAlt, int32_t variant);
const SoundAliasList* BG_GetFireExtraSound(uint32_t weapon, bool useAlt, int32_t variant);
const SoundAliasList* BG_GetFireExtraSoundPlayer(uint32_t weapon, bool useAlt, int32_t variant);
const SoundAliasList* BG_GetLastShotSoundPlayer(uint32_t weapon, bool useAlt);
// By firer: the override of the firer's kind, then the player's own field
// (for the player, when set), then the others' field.
const SoundAliasList* BG_GetFireSpecialSound(bool isPlayer, uint32_t weapon, bool useAlt);
const SoundAliasList* BG_GetWeaponSound4(bool isPlayer, uint32_t weapon, bool useAlt);
const SoundAliasList* BG_GetWeaponSound5(bool isPlayer, uint32_t weapon, bool useAlt);
const SoundAliasList* BG_GetWeaponSound7(bool isPlayer, uint32_t weapon, bool useAlt);
// Falls back on the alias "pc_exo_punch_hit" for the player (when it
// exists), else "npc_exo_punch_hit".
const SoundAliasList* BG_GetMeleeHitSound(bool isPlayer, uint32_t weapon, bool useAlt);
const SoundAliasList* BG_GetMeleeMissSound(bool isPlayer, uint32_t weapon, bool useAlt);
const SoundAliasList* BG_GetTraceEndSound(uint32_t weapon, bool useAlt);
const SoundAliasList* BG_GetTraceEndSoundPlayer(uint32_t weapon, bool useAlt);

// ---------------------------------------------------------------------------
// Effects. Kind 3 is the world flash, 4 to 8 the further effects.
const FxEffectDef* BG_GetWeaponFx(uint32_t weapon, bool useAlt, uint8_t fxKind);
inline const FxEffectDef* BG_GetWeaponFx3(uint32_t w, bool a) { return BG_GetWeaponFx(w, a, 3); }
inline const FxEffectDef* BG_GetWeaponFx4(uint32_t w, bool a) { return BG_GetWeaponFx(w, a, 4); }
inline const FxEffectDef* BG_GetWeaponFx5(uint32_t w, bool a) { return BG_GetWeaponFx(w, a, 5); }
inline const FxEffectDef* BG_GetWeaponFx6(uint32_t w, bool a) { return BG_GetWeaponFx(w, a, 6); }
inline const FxEffectDef* BG_GetWeaponFx7(uint32_t w, bool a) { return BG_GetWeaponFx(w, a, 7); }
inline const FxEffectDef* BG_GetWeaponFx8(uint32_t w, bool a) { return BG_GetWeaponFx(w, a, 8); }
// The muzzle flash (view or world, of the first or second set, silenced
// form when asked and present) and its companion effect in *outSecond
// (cleared first; may be null). In the alternate mode only the overrides
// count: without one there is no flash.
const FxEffectDef* BG_GetFlashEffects(uint32_t weapon, bool useAlt, bool secondSet, bool view, int32_t option,
                                      bool silenced, const FxEffectDef** outSecond);

// ---------------------------------------------------------------------------
// Rumble names, rewritten by the attachments' text overrides into buffer.
const char* BG_GetFireRumble(uint32_t weapon, bool useAlt, char* buffer, int32_t size);
const char* BG_GetFireRumbleVariant1(uint32_t weapon, bool useAlt, char* buffer, int32_t size);
const char* BG_GetFireRumbleVariant2(uint32_t weapon, bool useAlt, char* buffer, int32_t size);
const char* BG_GetMeleeImpactRumble(uint32_t weapon, bool useAlt, char* buffer, int32_t size);

// ---------------------------------------------------------------------------
// Models. The model index of a weapon value is 1 when its alternate-model
// bit is set and the table has an entry 1, else 0.
const XModel* BG_GetWeaponWorldModel(uint32_t weapon, bool useAlt, int32_t modelIndex);
void BG_GetWeaponViewModelIndex(uint32_t weapon, bool useAlt, int32_t* outIndex, int32_t* outSecond);
void BG_GetViewModelIndexFromDef(const WeaponDef* def, uint32_t weapon, int32_t* outIndex);
void BG_GetWeaponWorldModelIndex(const WeaponDef* def, uint32_t weapon, int32_t* outIndex);
const XModel* BG_GetKnifeModel(uint32_t weapon, bool useAlt);
// (model index + 1) in the low 16 bits, the weapon index (9 bits) above.
inline uint32_t BG_MakeWeaponModelHandle(int32_t modelIndex, uint32_t weapon) {
  return static_cast<uint32_t>(modelIndex + 1) | ((weapon & 511u) << 16);
}
inline uint32_t BG_GetHandleWeaponIndex(uint32_t handle) { return (handle >> 16) & 511u; }
inline int32_t BG_GetHandleModelIndex(uint16_t handle16) { return static_cast<int32_t>(handle16) - 1; }

// ---------------------------------------------------------------------------
// Tags (canonical strings; 0 when no string of that name exists, which no
// bone can carry).
ScrString BG_GetFlashTag(uint32_t weapon, bool useAlt);
ScrString BG_GetKnifeTag(uint32_t weapon, bool useAlt);
bool BG_WeaponIsSilenced(uint32_t weapon, bool useAlt);
bool BG_WeaponHasAttachmentScope(uint32_t weapon, bool useAlt);

// Hide bits: 256 bones, bone b is bit 31 - (b & 31) of word b / 32.
inline constexpr int32_t BG_HIDE_BIT_WORDS = 8;
void BG_HideTagAndChildren(ScrString tag, const DObj* obj, uint32_t* hideBits, int32_t option);
void BG_ShowTagAndChildren(ScrString tag, const DObj* obj, uint32_t* hideBits, int32_t option);
void BG_HideModelBones(const XModel* model, const DObj* obj, uint32_t* hideBits);
void BG_ShowModelBones(const XModel* model, const DObj* obj, uint32_t* hideBits);
// The definition's hide tags, then the attachment tags, on the instance's
// own hide bits.
void BG_HideWeaponTags(DObj* obj, uint32_t weapon, int32_t option);
// Sights, rails, grips, the tip and taped clips by the attachments.
void BG_UpdateAttachmentTags(DObj* obj, uint32_t weapon, int32_t option);
// The view model's reticle tags by the client's four reticle flags.
void BG_UpdateReticleTags(uint32_t weapon, DObj* obj, bool a, bool b, bool c, bool d);

// Attachment bytes that show model tags (positions in the attachment record).
inline constexpr uint32_t ATTACHMENT_SHOWS_SIGHT = 0x71;
inline constexpr uint32_t ATTACHMENT_SHOWS_RAIL_MASTER = 0x72;
inline constexpr uint32_t ATTACHMENT_SHOWS_RAIL_SIDE = 0x73;

// The weapon's tracer for the normal or the alternate firing (null: none).
struct TracerDef;
const TracerDef* BG_GetWeaponTracer(uint32_t weapon, bool altMode);
const TracerDef* BG_GetWeaponTracerAlt(uint32_t weapon, bool altMode);

// ---------------------------------------------------------------------------
// Fire events and small helpers.
bool BG_IsLastShotEvent(uint32_t event);
bool BG_IsLeftHandFireEvent(uint32_t event);
// Copies the camouflage name up to its category word ("loot", "gold",
// "atlas", "vorlask2", "pallowan", the first found in this order), or whole
// without one. out holds size bytes and is always terminated.
void BG_GetCamoBaseName(const char* camoName, char* out, int32_t size);

// The entity a bullet trace skips in its second slot: the number the firing
// game entity holds for bullet traces. The shared code cannot read the
// server game's entities, so the server game installs the reader at its
// start; without one, or without a firer, the world's number (3998) comes
// back. The flag is unused (callers pass 1).
struct GameEntity;
using BgBulletIgnoreReader = uint16_t (*)(const GameEntity* ent);
void BG_SetBulletIgnoreReader(BgBulletIgnoreReader reader);
uint16_t BG_GetSecondIgnoreEntity(int32_t flag, const GameEntity* ent);
