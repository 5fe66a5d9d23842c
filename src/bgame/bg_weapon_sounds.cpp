// Weapon sounds, flashes, effects, models and model tags.
#include "bgame/bg_weapon_sounds.h"

#include <atomic>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_bones.h"
#include "anim/xmodel.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapons.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "database/records/db_records.h"
#include "sound/snd_public.h"

namespace {

// Hide tags a definition can name.
constexpr int32_t MAX_HIDE_TAGS = 32;

// The override record at position i of a table the loader may have packed
// at 4-byte alignment: copied out.
template <typename Record>
Record tableRecord(const uint8_t* table, int32_t i) {
  Record r;
  std::memcpy(&r, table + static_cast<size_t>(i) * sizeof(Record), sizeof(r));
  return r;
}

// Position 0 stands for an unused attachment slot in a record, so it never counts as carried.
bool carries(const int32_t* ids, int32_t count, uint8_t position) {
  if (position == 0) return false;
  for (int32_t i = 0; i < count; ++i)
    if (ids[i] == position) return true;
  return false;
}

// The index of the best-scoring record of kind in the definition's table at
// tableField (count at countField), or -1.
template <typename Record>
int32_t findOverride(uint32_t weapon, bool useAlt, uint32_t tableField, uint32_t countField, uint8_t kind,
                     Record* out) {
  int32_t ids[MAX_WEAPON_ATTACHMENTS];
  const int32_t idCount = BG_GetWeaponAttachmentIndices(weapon, ids);
  // A weapon without attachments cannot match a record, so the table is not read.
  if (idCount <= 0) return -1;
  const WeaponDef* def = BG_GetWeaponDef(weapon, useAlt);
  const auto table = BG_ReadWeaponDefRaw<const uint8_t*>(def, tableField);
  const int32_t count = BG_ReadWeaponDefRaw<uint8_t>(def, countField);
  if (!table) return -1;
  int32_t best = -1;
  int32_t bestScore = 0;
  for (int32_t i = 0; i < count; ++i) {
    // The cast lets one template serve both record types. A record type whose kind is not in its
    // third byte would be filtered wrongly here.
    const Record r = tableRecord<Record>(table, i);
    // Both layouts keep the kind in their third byte.
    if (reinterpret_cast<const uint8_t*>(&r)[2] != kind) continue;
    // The score is the number of the record's attachments the weapon carries, from 0 to 2. If it
    // carries 5 and 9, a record naming both beats one naming just 5. If it carries 5 alone, both
    // score 1 and the earlier one stays, because a later record has to score higher. A score of 0
    // is never chosen, and out is written just on a match.
    const int32_t score = (carries(ids, idCount, r.attachment1) ? 1 : 0) + (carries(ids, idCount, r.attachment2) ? 1 : 0);
    if (score > bestScore) {
      best = i;
      bestScore = score;
      *out = r;
    }
  }
  return best;
}

const SoundAliasList* soundField(uint32_t weapon, bool useAlt, uint32_t field) {
  return BG_ReadWeaponDefRaw<const SoundAliasList*>(BG_GetWeaponDef(weapon, useAlt), field);
}

const FxEffectDef* fxField(uint32_t weapon, bool useAlt, uint32_t field) {
  return BG_ReadWeaponDefRaw<const FxEffectDef*>(BG_GetWeaponDef(weapon, useAlt), field);
}

// Variants other than 1 and 2 give null, which sends the callers on to their next source.
const SoundAliasList* variantField(uint32_t weapon, bool useAlt, int32_t variant, uint32_t variant1,
                                   uint32_t variant2) {
  if (variant == 1) return soundField(weapon, useAlt, variant1);
  if (variant == 2) return soundField(weapon, useAlt, variant2);
  return nullptr;
}

// Variant field, then the override of kind, then the base field.
const SoundAliasList* fireSound(uint32_t weapon, bool useAlt, int32_t variant, uint8_t kind, uint32_t base,
                                uint32_t variant1, uint32_t variant2) {
  // A variant's own sound wins even over an attachment's override; the override replaces just the
  // base sound.
  if (const SoundAliasList* v = variantField(weapon, useAlt, variant, variant1, variant2)) return v;
  if (const SoundAliasList* o = BG_FindSoundOverride(weapon, useAlt, kind)) return o;
  return soundField(weapon, useAlt, base);
}

// Variant field, then the base field (these sounds take no override).
const SoundAliasList* plainSound(uint32_t weapon, bool useAlt, int32_t variant, uint32_t base, uint32_t variant1,
                                 uint32_t variant2) {
  if (const SoundAliasList* v = variantField(weapon, useAlt, variant, variant1, variant2)) return v;
  return soundField(weapon, useAlt, base);
}

// The override comes first. Without one, a player's own field is tried, and if it is empty the
// sound others hear is used, so a definition may leave the player field unset.
const SoundAliasList* firerSound(bool isPlayer, uint32_t weapon, bool useAlt, uint8_t othersKind, uint8_t playerKind,
                                 uint32_t othersField, uint32_t playerField) {
  if (const SoundAliasList* o = BG_FindSoundOverride(weapon, useAlt, isPlayer ? playerKind : othersKind)) return o;
  if (isPlayer)
    if (const SoundAliasList* p = soundField(weapon, useAlt, playerField)) return p;
  return soundField(weapon, useAlt, othersField);
}

// The effect an override of kind gives (by the alternate mode), or null.
const FxEffectDef* overrideFx(uint32_t weapon, bool useAlt, uint8_t kind) {
  WeaponFxOverride r;
  // A null result covers two cases, no matching record and a matching record without an effect for
  // this mode. Callers go on to their next source in both.
  if (!BG_FindFxOverride(weapon, useAlt, kind, &r)) return nullptr;
  return useAlt ? r.altFx : r.fx;
}

// The override kinds of one flash set.
struct FlashKinds {
  // The silenced kinds exist just for the view; the world flash has one kind whether or not the
  // weapon is silenced.
  uint8_t view, viewSecond, world, silenced, silencedSecond;
};
constexpr FlashKinds FLASH_SET_A{1, 2, 3, 9, 10};
constexpr FlashKinds FLASH_SET_B{11, 12, 13, 14, 15};

// The override flash of one set: silenced view, view or world, with the
// companion of the view forms.
const FxEffectDef* overrideFlash(uint32_t weapon, bool useAlt, const FlashKinds& kinds, bool view, bool silenced,
                                 const FxEffectDef** outSecond) {
  // A silenced view flash that is not overridden falls back to the plain view kind. The companion
  // is taken from the same pair as the flash that was found, so a silenced flash is not joined
  // with the plain companion. The world form leaves outSecond alone.
  if (view) {
    if (silenced) {
      if (const FxEffectDef* fx = overrideFx(weapon, useAlt, kinds.silenced)) {
        if (outSecond) *outSecond = overrideFx(weapon, useAlt, kinds.silencedSecond);
        return fx;
      }
    }
    if (const FxEffectDef* fx = overrideFx(weapon, useAlt, kinds.view)) {
      if (outSecond) *outSecond = overrideFx(weapon, useAlt, kinds.viewSecond);
      return fx;
    }
    return nullptr;
  }
  return overrideFx(weapon, useAlt, kinds.world);
}

// The definition's view flash of one set (base: the set's first field).
const FxEffectDef* fieldViewFlash(uint32_t weapon, bool useAlt, uint32_t base, bool silenced,
                                  const FxEffectDef** outSecond) {
  // The distances are measured in the first set and added to the base of whichever set is asked
  // for. This holds as long as both sets keep their fields in the same order and spacing.
  constexpr uint32_t SECOND = WEAPON_FIELD_VIEW_FLASH_SECOND - WEAPON_FIELD_VIEW_FLASH;
  constexpr uint32_t SILENCED = WEAPON_FIELD_VIEW_FLASH_SILENCED - WEAPON_FIELD_VIEW_FLASH;
  constexpr uint32_t SILENCED_SECOND = WEAPON_FIELD_VIEW_FLASH_SILENCED_SECOND - WEAPON_FIELD_VIEW_FLASH;
  if (silenced) {
    if (const FxEffectDef* fx = fxField(weapon, useAlt, base + SILENCED)) {
      if (outSecond) *outSecond = fxField(weapon, useAlt, base + SILENCED_SECOND);
      return fx;
    }
  }
  const FxEffectDef* fx = fxField(weapon, useAlt, base);
  // The companion is read just when the flash itself exists, so a missing flash leaves outSecond
  // as the caller set it.
  if (fx && outSecond) *outSecond = fxField(weapon, useAlt, base + SECOND);
  return fx;
}

// Reads the attachment as raw bytes, so position is a byte offset into the structure and must lie
// inside it.
uint32_t attachmentByte(const WeaponAttachment* a, uint32_t position) {
  return reinterpret_cast<const uint8_t*>(a)[position];
}

// The byte flag with the alternate-mode attachment's own override counted.
bool altAwareFlag(uint32_t weapon, bool useAlt, uint32_t field) {
  // The definition's own byte is enough by itself. In the alternate mode, the attachment that
  // provides the mode is asked next, and a nonzero value in its override record for the same field
  // also sets the flag.
  if (BG_GetWeaponDefByteField(weapon, useAlt, field)) return true;
  if (!useAlt) return false;
  const WeaponAttachment* alt = BG_GetAttachmentOfType(weapon, ATTACHMENT_TYPE_ALT_MODE);
  if (!alt) return false;
  const WeaponAttachmentField* record = BG_FindAttachmentOverride(alt, field);
  if (!record) return false;
  uint32_t value;
  // The stored number is copied out as 32 raw bits and just compared with zero, so its numeric
  // type does not matter here.
  std::memcpy(&value, record->number, sizeof(value));
  return value != 0;
}

void setBit(uint32_t* bits, uint32_t bone, bool on) {
  // Bones are counted from the highest bit of each word down. Bone 0 is 0x80000000 of word 0, and
  // bone 33 is 0x40000000 of word 1.
  const uint32_t mask = 0x80000000u >> (bone & 31);
  if (on) bits[bone / 32] |= mask;
  else bits[bone / 32] &= ~mask;
}

void markTag(ScrString tag, const DObj* obj, uint32_t* bits, bool hide) {
  if (!tag || !obj) return;
  uint8_t bone = 254;
  // A tag the object does not have changes nothing, so callers can name tags that just some
  // weapons carry.
  if (!DObjGetBoneIndex(obj, tag, &bone)) return;
  // The walk keeps its place in cursor, and the bit of each bone it yields is set or cleared.
  uint8_t cursor = 254;
  while (DObjGetNextDescendantBone(obj, bone, &cursor)) setBit(bits, cursor, hide);
}

void markModel(const XModel* model, const DObj* obj, uint32_t* bits, bool hide) {
  if (!model || !obj) return;
  const int32_t slot = DObjGetModelIndex(obj, model);
  // A negative slot means the model is not part of this object.
  if (slot < 0) return;
  const int32_t first = DObjGetModelBoneStart(obj, slot);
  const int32_t count = XModelNumBones(model);
  // A model's bones lie next to each other: a start of 40 and a count of 12 mark bones 40 to 51.
  // The limit of 256 bounds the writes into the bit words.
  for (int32_t b = first; b < first + count && b < 256; ++b) setBit(bits, static_cast<uint32_t>(b), hide);
}

void markNamed(const char* tagName, const DObj* obj, uint32_t* bits, bool hide) {
  markTag(ScrString_Find(tagName), obj, bits, hide);
}

// Applies fn to the instance's hide bits and stores them back.
template <typename Fn>
void editHideBits(DObj* obj, Fn fn) {
  // The bits are fetched once, changed by fn and stored once, so the edits of one call appear
  // together. Code inside fn must work on the given words; a store made there directly to the
  // object would be overwritten at the end.
  uint32_t bits[BG_HIDE_BIT_WORDS];
  DObjGetHidePartBits(obj, bits);
  fn(bits);
  DObjSetHidePartBits(obj, bits);
}

// True for a definition that names an alternate weapon or is itself marked as an alternate mode's
// definition. The tag updates below leave such weapons alone.
bool isModeDefinition(const WeaponDef* def) {
  return BG_ReadWeaponDefRaw<uint32_t>(def, WEAPON_FIELD_ALT_WEAPON) != 0 ||
         BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_IS_ALT_MODE_DEF) != 0;
}

int32_t modelIndexFor(const WeaponDef* def, uint32_t weapon, uint32_t tableField) {
  // Index 1 needs both the model bit in the weapon value and a second entry in the table. Without
  // either, the first model is used. A table that exists must have room for two entries, since the
  // second is read.
  if (!(weapon & WEAPON_MODEL_BIT)) return 0;
  const auto models = BG_ReadWeaponDefRaw<XModel* const*>(def, tableField);
  return models && models[1] ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Overrides

const SoundAliasList* BG_FindSoundOverride(uint32_t weapon, bool useAlt, uint8_t soundKind) {
  // The record is read just after a match, as findOverride leaves it unset otherwise.
  WeaponSoundOverride r;
  if (findOverride(weapon, useAlt, WEAPON_FIELD_SOUND_OVERRIDES, WEAPON_FIELD_SOUND_OVERRIDE_COUNT, soundKind, &r) < 0)
    return nullptr;
  return useAlt ? r.altSound : r.sound;
}

bool BG_FindFxOverride(uint32_t weapon, bool useAlt, uint8_t fxKind, WeaponFxOverride* out) {
  WeaponFxOverride r;
  if (findOverride(weapon, useAlt, WEAPON_FIELD_FX_OVERRIDES, WEAPON_FIELD_FX_OVERRIDE_COUNT, fxKind, &r) < 0)
    return false;
  // The caller's record is written on success alone, and out may be null when just the answer
  // matters.
  if (out) *out = r;
  return true;
}

// ---------------------------------------------------------------------------
// Sounds

const SoundAliasList* BG_GetFireSound(uint32_t weapon, bool useAlt, int32_t variant) {
  return fireSound(weapon, useAlt, variant, WEAPON_SOUND_FIRE, WEAPON_FIELD_FIRE_SOUND,
                   WEAPON_FIELD_FIRE_SOUND_VARIANT1, WEAPON_FIELD_FIRE_SOUND_VARIANT2);
}

// Has its own override kind and fields throughout. If all of them are empty the result is null; it
// does not fall back to the sound others hear.
const SoundAliasList* BG_GetFireSoundPlayer(uint32_t weapon, bool useAlt, int32_t variant) {
  return fireSound(weapon, useAlt, variant, WEAPON_SOUND_FIRE_PLAYER, WEAPON_FIELD_FIRE_SOUND_PLAYER,
                   WEAPON_FIELD_FIRE_SOUND_PLAYER_VARIANT1, WEAPON_FIELD_FIRE_SOUND_PLAYER_VARIANT2);
}

// An attachment cannot change this sound, since plainSound does not look at the overrides. The
// same goes for the three getters that follow.
const SoundAliasList* BG_GetFireAfterSound(uint32_t weapon, bool useAlt, int32_t variant) {
  return plainSound(weapon, useAlt, variant, WEAPON_FIELD_FIRE_AFTER_SOUND, WEAPON_FIELD_FIRE_AFTER_SOUND_VARIANT1,
                    WEAPON_FIELD_FIRE_AFTER_SOUND_VARIANT2);
}

const SoundAliasList* BG_GetFireAfterSoundPlayer(uint32_t weapon, bool useAlt, int32_t variant) {
  return plainSound(weapon, useAlt, variant, WEAPON_FIELD_FIRE_AFTER_SOUND_PLAYER,
                    WEAPON_FIELD_FIRE_AFTER_SOUND_PLAYER_VARIANT1, WEAPON_FIELD_FIRE_AFTER_SOUND_PLAYER_VARIANT2);
}

const SoundAliasList* BG_GetFireExtraSound(uint32_t weapon, bool useAlt, int32_t variant) {
  return plainSound(weapon, useAlt, variant, WEAPON_FIELD_FIRE_EXTRA_SOUND, WEAPON_FIELD_FIRE_EXTRA_SOUND_VARIANT1,
                    WEAPON_FIELD_FIRE_EXTRA_SOUND_VARIANT2);
}

const SoundAliasList* BG_GetFireExtraSoundPlayer(uint32_t weapon, bool useAlt, int32_t variant) {
  return plainSound(weapon, useAlt, variant, WEAPON_FIELD_FIRE_EXTRA_SOUND_PLAYER,
                    WEAPON_FIELD_FIRE_EXTRA_SOUND_PLAYER_VARIANT1, WEAPON_FIELD_FIRE_EXTRA_SOUND_PLAYER_VARIANT2);
}

// Takes no variant: the override is tried first and then the single field.
const SoundAliasList* BG_GetLastShotSoundPlayer(uint32_t weapon, bool useAlt) {
  if (const SoundAliasList* o = BG_FindSoundOverride(weapon, useAlt, WEAPON_SOUND_LAST_SHOT_PLAYER)) return o;
  return soundField(weapon, useAlt, WEAPON_FIELD_LAST_SHOT_SOUND_PLAYER);
}

// The same kind is passed for the player and for others, so an override replaces the sound for
// both, while the definition's fields can still differ.
const SoundAliasList* BG_GetFireSpecialSound(bool isPlayer, uint32_t weapon, bool useAlt) {
  return firerSound(isPlayer, weapon, useAlt, WEAPON_SOUND_FIRE_SPECIAL, WEAPON_SOUND_FIRE_SPECIAL,
                    WEAPON_FIELD_FIRE_SPECIAL_SOUND, WEAPON_FIELD_FIRE_SPECIAL_SOUND_PLAYER);
}

const SoundAliasList* BG_GetWeaponSound4(bool isPlayer, uint32_t weapon, bool useAlt) {
  return firerSound(isPlayer, weapon, useAlt, WEAPON_SOUND_KIND4, WEAPON_SOUND_KIND4, WEAPON_FIELD_SOUND4,
                    WEAPON_FIELD_SOUND4_PLAYER);
}

const SoundAliasList* BG_GetWeaponSound5(bool isPlayer, uint32_t weapon, bool useAlt) {
  return firerSound(isPlayer, weapon, useAlt, WEAPON_SOUND_KIND5, WEAPON_SOUND_KIND5, WEAPON_FIELD_SOUND5,
                    WEAPON_FIELD_SOUND5_PLAYER);
}

// Unlike the two sounds above, this one has a separate override kind for the player, so an
// attachment can change one side without the other.
const SoundAliasList* BG_GetWeaponSound7(bool isPlayer, uint32_t weapon, bool useAlt) {
  return firerSound(isPlayer, weapon, useAlt, WEAPON_SOUND_KIND7, WEAPON_SOUND_KIND7_PLAYER, WEAPON_FIELD_SOUND7,
                    WEAPON_FIELD_SOUND7_PLAYER);
}

const SoundAliasList* BG_GetMeleeHitSound(bool isPlayer, uint32_t weapon, bool useAlt) {
  if (const SoundAliasList* s = firerSound(isPlayer, weapon, useAlt, WEAPON_SOUND_MELEE_HIT,
                                           WEAPON_SOUND_MELEE_HIT_PLAYER, WEAPON_FIELD_MELEE_HIT_SOUND,
                                           WEAPON_FIELD_MELEE_HIT_SOUND_PLAYER))
    return s;
  // With nothing in the weapon, a shared alias is looked up by name. A player tries the pc alias
  // first and takes the npc one if that is not found.
  if (isPlayer)
    if (const SoundAliasList* own = SND_FindAliasList("pc_exo_punch_hit")) return own;
  return SND_FindAliasList("npc_exo_punch_hit");
}

// Has no shared alias to fall back on, so a weapon without a miss sound gives null.
const SoundAliasList* BG_GetMeleeMissSound(bool isPlayer, uint32_t weapon, bool useAlt) {
  return firerSound(isPlayer, weapon, useAlt, WEAPON_SOUND_MELEE_MISS, WEAPON_SOUND_MELEE_MISS_PLAYER,
                    WEAPON_FIELD_MELEE_MISS_SOUND, WEAPON_FIELD_MELEE_MISS_SOUND_PLAYER);
}

const SoundAliasList* BG_GetTraceEndSound(uint32_t weapon, bool useAlt) {
  return soundField(weapon, useAlt, WEAPON_FIELD_TRACE_END_SOUND);
}

const SoundAliasList* BG_GetTraceEndSoundPlayer(uint32_t weapon, bool useAlt) {
  return soundField(weapon, useAlt, WEAPON_FIELD_TRACE_END_SOUND_PLAYER);
}

// ---------------------------------------------------------------------------
// Effects

const FxEffectDef* BG_GetWeaponFx(uint32_t weapon, bool useAlt, uint8_t fxKind) {
  WeaponFxOverride r;
  // A matching record ends the search even when its effect for this mode is null, so the
  // definition's field is not tried after it.
  if (BG_FindFxOverride(weapon, useAlt, fxKind, &r)) return useAlt ? r.altFx : r.fx;
  if (fxKind == WEAPON_FX_WORLD_FLASH) return fxField(weapon, useAlt, WEAPON_FIELD_WORLD_FLASH);
  // Kinds 4 to 8 sit in consecutive 8-byte pointer fields: kind 6 is read 16 bytes after the field
  // of kind 4. Moving one of these fields would break the sum.
  if (fxKind >= 4 && fxKind <= 8) return fxField(weapon, useAlt, WEAPON_FIELD_EFFECT_KIND4 + (fxKind - 4u) * 8u);
  return nullptr;
}

const FxEffectDef* BG_GetFlashEffects(uint32_t weapon, bool useAlt, bool secondSet, bool view, int32_t,
                                      bool silenced, const FxEffectDef** outSecond) {
  // Cleared first, so a flash without a companion cannot leave an old pointer with the caller.
  if (outSecond) *outSecond = nullptr;
  // The alternate mode uses just the overrides of the first set. If none matches, the result is
  // null, without a fallback to the definition's fields.
  if (useAlt) return overrideFlash(weapon, useAlt, FLASH_SET_A, view, silenced, outSecond);
  // Overrides of both sets come before the fields of either. A silenced view flash of the second
  // set tries kinds 14, 11, 9 and 1, then the second set's silenced and plain fields, and last
  // those of the first set.
  if (secondSet)
    if (const FxEffectDef* fx = overrideFlash(weapon, useAlt, FLASH_SET_B, view, silenced, outSecond)) return fx;
  if (const FxEffectDef* fx = overrideFlash(weapon, useAlt, FLASH_SET_A, view, silenced, outSecond)) return fx;
  if (outSecond) *outSecond = nullptr;
  if (secondSet) {
    if (view) {
      if (const FxEffectDef* fx = fieldViewFlash(weapon, useAlt, WEAPON_FIELD_FLASH_SET_B, silenced, outSecond))
        return fx;
    } else {
      // The world flash of the second set is found by the distance it has in the first set, so
      // here too both sets must share one layout.
      constexpr uint32_t WORLD = WEAPON_FIELD_WORLD_FLASH - WEAPON_FIELD_VIEW_FLASH;
      if (const FxEffectDef* fx = fxField(weapon, useAlt, WEAPON_FIELD_FLASH_SET_B + WORLD)) return fx;
    }
  }
  if (view) return fieldViewFlash(weapon, useAlt, WEAPON_FIELD_VIEW_FLASH, silenced, outSecond);
  return fxField(weapon, useAlt, WEAPON_FIELD_WORLD_FLASH);
}

// ---------------------------------------------------------------------------
// Rumbles

const char* BG_GetFireRumble(uint32_t weapon, bool useAlt, char* buffer, int32_t size) {
  // The rumble getters differ just in the field they name. Each variant has its own function, and
  // none of them falls back to the plain fire rumble here.
  return BG_GetWeaponDefNameField(weapon, useAlt, WEAPON_FIELD_FIRE_RUMBLE, buffer, size);
}
const char* BG_GetFireRumbleVariant1(uint32_t weapon, bool useAlt, char* buffer, int32_t size) {
  return BG_GetWeaponDefNameField(weapon, useAlt, WEAPON_FIELD_FIRE_RUMBLE_VARIANT1, buffer, size);
}
const char* BG_GetFireRumbleVariant2(uint32_t weapon, bool useAlt, char* buffer, int32_t size) {
  return BG_GetWeaponDefNameField(weapon, useAlt, WEAPON_FIELD_FIRE_RUMBLE_VARIANT2, buffer, size);
}
const char* BG_GetMeleeImpactRumble(uint32_t weapon, bool useAlt, char* buffer, int32_t size) {
  return BG_GetWeaponDefNameField(weapon, useAlt, WEAPON_FIELD_MELEE_IMPACT_RUMBLE, buffer, size);
}

// ---------------------------------------------------------------------------
// Models

const XModel* BG_GetWeaponWorldModel(uint32_t weapon, bool useAlt, int32_t modelIndex) {
  return BG_GetWeaponModelTableEntry(weapon, useAlt, WEAPON_FIELD_WORLD_MODELS, modelIndex);
}

void BG_GetWeaponViewModelIndex(uint32_t weapon, bool useAlt, int32_t* outIndex, int32_t* outSecond) {
  if (outIndex) *outIndex = modelIndexFor(BG_GetWeaponDef(weapon, useAlt), weapon, WEAPON_FIELD_VIEW_MODELS);
  // The second index is 0 for each weapon; callers still get it written when they ask for it.
  if (outSecond) *outSecond = 0;
}

void BG_GetViewModelIndexFromDef(const WeaponDef* def, uint32_t weapon, int32_t* outIndex) {
  // Takes a definition the caller already has, and gives index 0 when that is null.
  if (outIndex) *outIndex = def ? modelIndexFor(def, weapon, WEAPON_FIELD_VIEW_MODELS) : 0;
}

void BG_GetWeaponWorldModelIndex(const WeaponDef* def, uint32_t weapon, int32_t* outIndex) {
  if (outIndex) *outIndex = def ? modelIndexFor(def, weapon, WEAPON_FIELD_WORLD_MODELS) : 0;
}

const XModel* BG_GetKnifeModel(uint32_t weapon, bool useAlt) {
  return BG_ReadWeaponDefRaw<const XModel*>(BG_GetWeaponDef(weapon, useAlt), WEAPON_FIELD_KNIFE_MODEL);
}

// ---------------------------------------------------------------------------
// Tags

bool BG_WeaponIsSilenced(uint32_t weapon, bool useAlt) { return altAwareFlag(weapon, useAlt, WEAPON_FIELD_SILENCED); }

// Follows the same rule as the silenced flag: a scope flag set by the attachment behind the
// alternate mode counts while that mode is in use.
bool BG_WeaponHasAttachmentScope(uint32_t weapon, bool useAlt) {
  return altAwareFlag(weapon, useAlt, WEAPON_FIELD_HAS_ATTACHMENT_SCOPE);
}

ScrString BG_GetFlashTag(uint32_t weapon, bool useAlt) {
  // Tested first, so a grenade type gets the launcher tag even when the weapon is silenced.
  if (BG_GetWeaponType(weapon, useAlt) == WEAPTYPE_GRENADE) return ScrString_Find("tag_flash_launcher");
  // The dvar pointer is checked because it may be null; then, or when the dvar is off, a silenced
  // weapon uses the plain flash tag.
  if (bg_dvars.useTagFlashSilenced && bg_dvars.useTagFlashSilenced->current.enabled &&
      BG_WeaponIsSilenced(weapon, useAlt))
    return ScrString_Find("tag_flash_silenced");
  return ScrString_Find("tag_flash");
}

ScrString BG_GetKnifeTag(uint32_t weapon, bool useAlt) {
  ScrString tag = BG_ReadWeaponDefRaw<ScrString>(BG_GetWeaponDef(weapon, useAlt), WEAPON_FIELD_KNIFE_TAG);
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, useAlt, attachments);
  // The loop does not stop at the first match, so with several attachments that name a knife tag
  // the last one wins. The fixed name below is used when neither the definition nor an attachment
  // gives one.
  for (int32_t i = 0; i < count; ++i)
    if (attachments[i]->knifeTagOverride) tag = attachments[i]->knifeTagOverride;
  return tag ? tag : ScrString_Find("tag_knife_attach");
}

// Works on the caller's bits and does not store them in the object; the caller has to do that. The
// show and model forms below behave the same way.
void BG_HideTagAndChildren(ScrString tag, const DObj* obj, uint32_t* hideBits, int32_t) {
  markTag(tag, obj, hideBits, true);
}

void BG_ShowTagAndChildren(ScrString tag, const DObj* obj, uint32_t* hideBits, int32_t) {
  markTag(tag, obj, hideBits, false);
}

void BG_HideModelBones(const XModel* model, const DObj* obj, uint32_t* hideBits) {
  markModel(model, obj, hideBits, true);
}

void BG_ShowModelBones(const XModel* model, const DObj* obj, uint32_t* hideBits) {
  markModel(model, obj, hideBits, false);
}

void BG_HideWeaponTags(DObj* obj, uint32_t weapon, int32_t option) {
  if (!obj) return;
  const auto tags = BG_ReadWeaponDefRaw<const ScrString*>(BG_GetWeaponDef(weapon, false), WEAPON_FIELD_HIDE_TAGS);
  if (tags) {
    editHideBits(obj, [&](uint32_t* bits) {
      // The list ends at the first empty tag or after 32 entries. The bound is tested before the
      // entry is read, so a full list needs no empty tag at its end.
      for (int32_t i = 0; i < MAX_HIDE_TAGS && tags[i]; ++i) markTag(tags[i], obj, bits, true);
    });
  }
  // Runs after the edit above has been stored, because it fetches the bits again. What the
  // attachments decide therefore overrides the definition's hide list.
  BG_UpdateAttachmentTags(obj, weapon, option);
}

void BG_UpdateAttachmentTags(DObj* obj, uint32_t weapon, int32_t) {
  if (!obj || BG_GetWeaponIndex(weapon) == 0) return;
  if (isModeDefinition(BG_GetWeaponDef(weapon, false))) return;
  editHideBits(obj, [&](uint32_t* bits) {
    // Turns the question round: the bits say what is hidden, while the rules below say what is
    // shown.
    auto show = [&](const char* name, bool on) { markNamed(name, obj, bits, !on); };
    // Sights: an own sight attachment, or an alternate mode that brings one.
    const WeaponAttachment* alt = BG_GetAttachmentOfType(weapon, ATTACHMENT_TYPE_ALT_MODE);
    // The alternate mode attachment counts when it really gives the weapon its mode and its own
    // byte asks for the sight. The null test has to stay in front, as attachmentByte reads through
    // the pointer.
    const bool sight = BG_GetAttachmentOfType(weapon, 0) != nullptr ||
                       (alt && BG_AttachmentGivesAltMode(weapon) && attachmentByte(alt, ATTACHMENT_SHOWS_SIGHT));
    // The two tags are opposites: with a sight attached tag_sight_off is shown and tag_sight_on
    // hidden, and without one it is the other way round.
    show("tag_sight_off", sight);
    show("tag_sight_on", !sight);
    // Rails only change when some attachment asks for them.
    const WeaponAttachment* applying[MAX_WEAPON_ATTACHMENTS];
    const int32_t count = BG_GetOverrideAttachments(weapon, false, applying);
    bool master = false;
    bool side = false;
    for (int32_t i = 0; i < count; ++i) {
      // One attachment that asks for a rail is enough. If none does, both of that rail's tags keep
      // the state they had, which the hide list may have set.
      master = master || attachmentByte(applying[i], ATTACHMENT_SHOWS_RAIL_MASTER);
      side = side || attachmentByte(applying[i], ATTACHMENT_SHOWS_RAIL_SIDE);
    }
    if (master) {
      show("tag_rail_master_on", true);
      show("tag_rail_master_off", false);
    }
    if (side) {
      show("tag_rail_side_on", true);
      show("tag_rail_side_off", false);
    }
    // Foregrip and bipods are shown unless the weapon has an alternate mode and no attachment
    // keeps the weapon. A weapon without an alternate mode shows them.
    const bool grips = !(BG_WeaponHasAltMode(weapon) && !BG_AnyAttachmentKeepsWeapon(weapon));
    show("tag_foregrip", grips);
    show("tag_bipods", grips);
    // The tip gives way when the weapon is silenced, judged by the main mode.
    show("tag_tip", !BG_WeaponIsSilenced(weapon, false));
    const bool dual = BG_GetWeaponDefByteField(weapon, false, WEAPON_FIELD_DUAL_MAG) != 0;
    show("tag_clip_dual", dual);
    show("tag_clip_dual2", dual);
  });
}

void BG_UpdateReticleTags(uint32_t weapon, DObj* obj, bool a, bool b, bool c, bool d) {
  if (!obj || isModeDefinition(BG_GetWeaponDef(weapon, false))) return;
  editHideBits(obj, [&](uint32_t* bits) {
    auto show = [&](const char* name, bool on) { markNamed(name, obj, bits, !on); };
    // The flags are tested in the order d, b, a, and the first one set decides; c has no part in
    // this choice.
    if (d) {
      for (const char* name : {"tag_reticle_hamr", "tag_reticle_on", "tag_reticle_reflex", "tag_reticle_default",
                               "tag_reticle_default2"})
        show(name, false);
    } else if (b) {
      // Changes just the two default tags; the other reticle tags keep their earlier state.
      show("tag_reticle_default", true);
      show("tag_reticle_default2", false);
    } else if (a) {
      show("tag_reticle_hamr", false);
      for (const char* name : {"tag_reticle_on", "tag_reticle_reflex", "tag_reticle_default", "tag_reticle_default2"})
        show(name, true);
    } else {
      show("tag_reticle_hamr", true);
      show("tag_reticle_on", false);
      show("tag_reticle_reflex", false);
      show("tag_reticle_default", true);
      show("tag_reticle_default2", true);
    }
    // Decided apart from the choice above: with both a and d set, the five reticle tags are hidden
    // and tag_show_alt is still shown.
    show("tag_show_alt", a || c);
  });
}

const TracerDef* BG_GetWeaponTracer(uint32_t weapon, bool altMode) {
  return BG_GetWeaponDefTracerField(weapon, altMode, WEAPON_FIELD_TRACER_A);
}

const TracerDef* BG_GetWeaponTracerAlt(uint32_t weapon, bool altMode) {
  return BG_GetWeaponDefTracerField(weapon, altMode, WEAPON_FIELD_TRACER_B);
}

// ---------------------------------------------------------------------------
// Fire events and names

bool BG_IsLastShotEvent(uint32_t event) {
  return event == EV_FIRE_WEAPON_LASTSHOT || event == EV_FIRE_WEAPON_LASTSHOT_LEFT;
}

// Tests a range, so it depends on the left-hand events standing together in the enumeration. An
// event inserted between these two values would count as left-handed.
bool BG_IsLeftHandFireEvent(uint32_t event) { return event >= EV_FIRE_WEAPON_LEFT && event <= EV_EJECT_BRASS_LEFT; }

void BG_GetCamoBaseName(const char* camoName, char* out, int32_t size) {
  // With no room even for the terminator, nothing is written.
  if (size <= 0) return;
  const char* name = camoName ? camoName : "";
  size_t length = std::strlen(name);
  // The words are tried in this order and the first one found cuts the name, even if another
  // stands earlier in it. "camo_gold_loot" is cut at "loot" and gives "camo_gold_". A name without
  // such a word is kept whole, and one that begins with the deciding word becomes empty.
  for (const char* word : {"loot", "gold", "atlas", "vorlask2", "pallowan"}) {
    if (const char* found = std::strstr(name, word)) {
      length = static_cast<size_t>(found - name);
      break;
    }
  }
  // Leaves one byte for the terminator: a buffer of 8 takes at most 7 characters.
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  std::memcpy(out, name, length);
  out[length] = '\0';
}

namespace {
// Null until a reader is set. Being atomic, it can be replaced while other threads are asking for
// an entity.
std::atomic<BgBulletIgnoreReader> bulletIgnoreReader{nullptr};
}  // namespace

void BG_SetBulletIgnoreReader(BgBulletIgnoreReader reader) {
  // The release pairs with the acquire in BG_GetSecondIgnoreEntity, so a thread that sees the new
  // reader also sees what was written before it was set.
  bulletIgnoreReader.store(reader, std::memory_order_release);
}

namespace {
const HookRecordRegistration BG_SET_BULLET_IGNORE_READER_RECORD{
    "BG_SetBulletIgnoreReader", [] {
      // The record hands out the address of this copy, so it must outlive the call. Being static
      // and thread-local, it stays valid after the return, and each thread refreshes its own.
      static thread_local decltype(bulletIgnoreReader.load()) now;
      now = bulletIgnoreReader.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(bulletIgnoreReader.load()), reader, HOOK_USE_NEEDED)};
}  // namespace

uint16_t BG_GetSecondIgnoreEntity(int32_t, const GameEntity* ent) {
  // Loaded once into a local, so the null test and the call use the same reader even if it is
  // replaced in between. Without an entity or a reader the answer is the world entity's number.
  const BgBulletIgnoreReader reader = bulletIgnoreReader.load(std::memory_order_acquire);
  return ent && reader ? reader(ent) : static_cast<uint16_t>(ENTITYNUM_WORLD);
}
