// Every field position of the weapon definition record that the game code
// reads: the byte offset of a member that src/database/records/weapon.rec
// names, so the generated record and these positions cannot drift apart.
// An attachment override names its field by the same number. Readers go
// through BG_ReadWeaponDefRaw and the override getters (the loader places
// the record at 4-byte alignment), never through the members themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/records/db_records.h"

// Size of the stored definition record; every position below lies inside it.
inline constexpr uint32_t WEAPON_DEF_SIZE = 3560;
// The positions below follow the record at compile time, so a changed member moves the ones behind
// it without an error of its own. This check stops the build when the total size changes; it
// cannot notice two members of equal size trading places.
static_assert(sizeof(WeaponDef) == WEAPON_DEF_SIZE);

// In order of position. Members holding a run of pointers (the flashes,
// the sounds) are split into the fields the code reads by meaning.
enum WeaponDefField : uint32_t {
  // The enumerators are plain byte offsets that convert to uint32_t, so they go straight into
  // BG_ReadWeaponDefRaw as the field id. The type asked for there must match the stored one,
  // because the position carries no type. For text positions, BG_ReadWeaponDefString also turns a
  // null pointer into "".
  WEAPON_FIELD_NAME = offsetof(WeaponDef, name),  // char*
  WEAPON_FIELD_DISPLAY_NAME = offsetof(WeaponDef, text008),  // char*, a localization key
  // The alternate mode as text; its packed weapon value is a separate member,
  // WEAPON_FIELD_ALT_WEAPON.
  WEAPON_FIELD_ALT_WEAPON_NAME = offsetof(WeaponDef, altWeaponName),  // char*
  // The record holds a pointer to entries of two model pointers, so reaching a model takes the raw
  // read, then an entry, then one of its two slots. An entry is 16 bytes wide.
  WEAPON_FIELD_VIEW_MODELS = offsetof(WeaponDef, viewModels),  // XModel*[2]*
  WEAPON_FIELD_HANDS_MODEL = offsetof(WeaponDef, models020),  // XModel*, the default view-model arms
  WEAPON_FIELD_HINT_ICON = offsetof(WeaponDef, material038),  // Material*
  WEAPON_FIELD_HINT_ICON_SECOND = offsetof(WeaponDef, material040),  // Material*
  // Points at a table of 180 animation pointers, so valid animation numbers run from 0 to 179. The
  // left hand has a table of its own at the next position.
  WEAPON_FIELD_DUAL_WIELD_ANIMS_RIGHT = offsetof(WeaponDef, dualWieldAnimsRight),  // XAnim*[180]*
  WEAPON_FIELD_DUAL_WIELD_ANIMS_LEFT = offsetof(WeaponDef, dualWieldAnimsLeft),
  // A reader has to stop at the 0 entry or after 32 tags, whichever comes first; a full list of 32
  // may have no terminator within that limit.
  WEAPON_FIELD_HIDE_TAGS = offsetof(WeaponDef, hideTags),  // ScrString*, 0-terminated, at most 32
  // An array of attachment pointers, not of records. Its length is stored apart from it, at
  // WEAPON_FIELD_ATTACHMENT_COUNT.
  WEAPON_FIELD_ATTACHMENTS = offsetof(WeaponDef, attachments),  // WeaponAttachment**
  WEAPON_FIELD_ANIMS = offsetof(WeaponDef, anims),
  WEAPON_FIELD_ANIM_OVERRIDES = offsetof(WeaponDef, animOverrides),
  WEAPON_FIELD_SOUND_OVERRIDES = offsetof(WeaponDef, soundOverrides),  // WeaponSoundOverride*
  WEAPON_FIELD_FX_OVERRIDES = offsetof(WeaponDef, fxOverrides),  // WeaponFxOverride*
  WEAPON_FIELD_RELOAD_OVERRIDES = offsetof(WeaponDef, reloadOverrides),
  // Entry i starts 24 * i bytes after the stored pointer, so entry 2 starts at byte 48. The number
  // of entries is at WEAPON_FIELD_ATTACHMENT_PAIR_COUNT.
  WEAPON_FIELD_ATTACHMENT_PAIRS = offsetof(WeaponDef, attachmentPairs),  // 24-byte records
  // The view model's notetrack maps: 36 notetrack names with 36 sound names,
  // 16 names with 16 rumble names, 16 names with 16 effects at 16 tags.
  WEAPON_FIELD_NOTETRACK_SOUND_NOTES = offsetof(WeaponDef, scrStrings098),  // ScrString*
  // Runs parallel to the note names before it: the sound at index i belongs to the note at index
  // i, with i below 36.
  WEAPON_FIELD_NOTETRACK_SOUNDS = offsetof(WeaponDef, scrStrings0A0),
  WEAPON_FIELD_NOTETRACK_RUMBLE_NOTES = offsetof(WeaponDef, scrStrings0A8),
  // Matched by index with the 16 rumble notes, so index 5 here answers note 5 there.
  WEAPON_FIELD_NOTETRACK_RUMBLES = offsetof(WeaponDef, scrStrings0B0),
  WEAPON_FIELD_NOTETRACK_EFFECT_NOTES = offsetof(WeaponDef, scrStrings0B8),
  // The effect map needs three parallel arrays: note i selects effect i, played at tag i of the
  // array that follows, with i below 16.
  WEAPON_FIELD_NOTETRACK_EFFECTS = offsetof(WeaponDef, effects0C0),  // FxEffectDef**
  WEAPON_FIELD_NOTETRACK_EFFECT_TAGS = offsetof(WeaponDef, scrStrings0C8),
  // Start of a run of effect pointers. The next positions add whole elements to this one, with the
  // stride taken from the member's own element type, so the order of the run is written down here
  // and nowhere in the record's type.
  WEAPON_FIELD_VIEW_FLASH = offsetof(WeaponDef, flashEffects),
  WEAPON_FIELD_VIEW_FLASH_SECOND = offsetof(WeaponDef, flashEffects) + 1 * sizeof(WeaponDef::flashEffects[0]),
  WEAPON_FIELD_WORLD_FLASH = offsetof(WeaponDef, flashEffects) + 2 * sizeof(WeaponDef::flashEffects[0]),
  WEAPON_FIELD_VIEW_FLASH_SILENCED = offsetof(WeaponDef, flashEffects) + 3 * sizeof(WeaponDef::flashEffects[0]),
  WEAPON_FIELD_VIEW_FLASH_SILENCED_SECOND = offsetof(WeaponDef, flashEffects) + 4 * sizeof(WeaponDef::flashEffects[0]),
  // Element 5, where the second set begins. A set B position is this one plus the place within the
  // first set: the world flash is element 2, so its set B twin is element 7, 16 bytes after this
  // position.
  WEAPON_FIELD_FLASH_SET_B = offsetof(WeaponDef, flashEffects) + 5 * sizeof(WeaponDef::flashEffects[0]),  // the same five again, 8 bytes apart
  WEAPON_FIELD_OVERHEAT_EFFECT = offsetof(WeaponDef, effects128),  // FxEffectDef*
  WEAPON_FIELD_ADS_RAISE_SOUND = offsetof(WeaponDef, sounds138),  // SoundAliasList*
  WEAPON_FIELD_ADS_LOWER_SOUND = offsetof(WeaponDef, sounds138) + 1 * sizeof(WeaponDef::sounds138[0]),
  // The sound run is addressed by element number. Here the player's version follows at the next
  // element, and the last-shot sound takes element 2, which has no counterpart beside it.
  WEAPON_FIELD_FIRE_SOUND = offsetof(WeaponDef, sounds),
  WEAPON_FIELD_FIRE_SOUND_PLAYER = offsetof(WeaponDef, sounds) + 1 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_LAST_SHOT_SOUND_PLAYER = offsetof(WeaponDef, sounds) + 2 * sizeof(WeaponDef::sounds[0]),
  // The last-shot sound at element 2 pushes the variants back, so variant 1 starts 3 elements
  // after the base sound and variant 2 starts 5 after it. A stride of 2 from the base would land
  // on the last-shot sound.
  WEAPON_FIELD_FIRE_SOUND_VARIANT1 = offsetof(WeaponDef, sounds) + 3 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_SOUND_PLAYER_VARIANT1 = offsetof(WeaponDef, sounds) + 4 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_SOUND_VARIANT2 = offsetof(WeaponDef, sounds) + 5 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_SOUND_PLAYER_VARIANT2 = offsetof(WeaponDef, sounds) + 6 * sizeof(WeaponDef::sounds[0]),
  // This group has an even layout: base, variant 1 and variant 2 start at elements 7, 9 and 11,
  // each followed by its player version. The distances differ from those of the fire sounds, so
  // the two groups cannot share one variant offset.
  WEAPON_FIELD_FIRE_AFTER_SOUND = offsetof(WeaponDef, sounds) + 7 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_AFTER_SOUND_PLAYER = offsetof(WeaponDef, sounds) + 8 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_AFTER_SOUND_VARIANT1 = offsetof(WeaponDef, sounds) + 9 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_AFTER_SOUND_PLAYER_VARIANT1 = offsetof(WeaponDef, sounds) + 10 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_AFTER_SOUND_VARIANT2 = offsetof(WeaponDef, sounds) + 11 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_AFTER_SOUND_PLAYER_VARIANT2 = offsetof(WeaponDef, sounds) + 12 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_TRACE_END_SOUND = offsetof(WeaponDef, sounds) + 13 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_TRACE_END_SOUND_PLAYER = offsetof(WeaponDef, sounds) + 14 * sizeof(WeaponDef::sounds[0]),
  // Laid out like the after-fire group, from element 15 to element 20: variant 2 for the player is
  // 15 + 2 * 2 + 1 = 20.
  WEAPON_FIELD_FIRE_EXTRA_SOUND = offsetof(WeaponDef, sounds) + 15 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_EXTRA_SOUND_PLAYER = offsetof(WeaponDef, sounds) + 16 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_EXTRA_SOUND_VARIANT1 = offsetof(WeaponDef, sounds) + 17 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_EXTRA_SOUND_PLAYER_VARIANT1 = offsetof(WeaponDef, sounds) + 18 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_EXTRA_SOUND_VARIANT2 = offsetof(WeaponDef, sounds) + 19 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_EXTRA_SOUND_PLAYER_VARIANT2 = offsetof(WeaponDef, sounds) + 20 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_SOUND4 = offsetof(WeaponDef, sounds) + 21 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_SOUND4_PLAYER = offsetof(WeaponDef, sounds) + 22 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_SOUND5 = offsetof(WeaponDef, sounds) + 23 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_SOUND5_PLAYER = offsetof(WeaponDef, sounds) + 24 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_SPECIAL_SOUND = offsetof(WeaponDef, sounds) + 25 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_FIRE_SPECIAL_SOUND_PLAYER = offsetof(WeaponDef, sounds) + 26 * sizeof(WeaponDef::sounds[0]),
  // The numbering jumps from element 26 to element 30 here, so this position cannot be reached by
  // counting on from the special fire sound.
  WEAPON_FIELD_SOUND7 = offsetof(WeaponDef, sounds) + 30 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_SOUND7_PLAYER = offsetof(WeaponDef, sounds) + 31 * sizeof(WeaponDef::sounds[0]),
  // The melee group orders its sounds as hit, miss, then the player's hit and miss. The player's
  // version therefore lies 2 elements further on, not 1 as in the fire groups: hit is element 32,
  // and the player's hit is element 34.
  WEAPON_FIELD_MELEE_HIT_SOUND = offsetof(WeaponDef, sounds) + 32 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_MELEE_MISS_SOUND = offsetof(WeaponDef, sounds) + 33 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_MELEE_HIT_SOUND_PLAYER = offsetof(WeaponDef, sounds) + 34 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_MELEE_MISS_SOUND_PLAYER = offsetof(WeaponDef, sounds) + 35 * sizeof(WeaponDef::sounds[0]),
  WEAPON_FIELD_SPIN_LOOP_SOUND = offsetof(WeaponDef, sounds2A0),  // SoundAliasList*
  WEAPON_FIELD_SPIN_TOP_SOUND = offsetof(WeaponDef, sounds2A0) + 1 * sizeof(WeaponDef::sounds2A0[0]),
  // Four pointers in a row, elements 2 to 5; add 8 bytes for each step. A fifth step would read
  // the first spin-down sound.
  WEAPON_FIELD_SPIN_UP_SOUNDS = offsetof(WeaponDef, sounds2A0) + 2 * sizeof(WeaponDef::sounds2A0[0]),  // [4]
  // Elements 6 to 9, which is why the overheat sound follows at element 10.
  WEAPON_FIELD_SPIN_DOWN_SOUNDS = offsetof(WeaponDef, sounds2A0) + 6 * sizeof(WeaponDef::sounds2A0[0]),  // [4]
  WEAPON_FIELD_OVERHEAT_SOUND = offsetof(WeaponDef, sounds2A0) + 10 * sizeof(WeaponDef::sounds2A0[0]),
  // Kind k lies at this position plus (k - 4) * 8, so kind 6 is 16 bytes further on. A kind below
  // 4 or above 8 would leave the run.
  WEAPON_FIELD_EFFECT_KIND4 = offsetof(WeaponDef, effects),  // kinds 4 to 8, 8 bytes apart
  WEAPON_FIELD_HUD_ICON = offsetof(WeaponDef, hudIcon),  // Material*
  WEAPON_FIELD_ACTION_SLOT_ICON = offsetof(WeaponDef, actionSlotIcon),  // Material*
  // The same shape as the view models: a pointer to entries of two model pointers.
  WEAPON_FIELD_WORLD_MODELS = offsetof(WeaponDef, worldModels),  // XModel*[2]*
  WEAPON_FIELD_KNIFE_MODEL = offsetof(WeaponDef, knifeModel),  // XModel*
  WEAPON_FIELD_INDICATOR_ICON = offsetof(WeaponDef, indicatorIcon),  // Material*
  // The ammunition, clip and shared-cap names have numeric index fields further down, at
  // WEAPON_FIELD_AMMO_INDEX, WEAPON_FIELD_CLIP_INDEX and WEAPON_FIELD_SHARED_AMMO_CAP_INDEX.
  WEAPON_FIELD_AMMO_NAME = offsetof(WeaponDef, ammoName),  // char*
  WEAPON_FIELD_CLIP_NAME = offsetof(WeaponDef, clipName),  // char*
  WEAPON_FIELD_SHARED_AMMO_CAP_NAME = offsetof(WeaponDef, sharedAmmoCapName),  // char*
  WEAPON_FIELD_FIRE_RUMBLE = offsetof(WeaponDef, fireRumble),
  WEAPON_FIELD_FIRE_RUMBLE_VARIANT1 = offsetof(WeaponDef, fireRumbleVariant1),
  WEAPON_FIELD_FIRE_RUMBLE_VARIANT2 = offsetof(WeaponDef, fireRumbleVariant2),
  WEAPON_FIELD_MELEE_IMPACT_RUMBLE = offsetof(WeaponDef, meleeImpactRumble),
  // Reading a tracer value takes two steps: fetch the TracerDef pointer from this position, then
  // add a TracerDefField offset to that pointer. The two sets of offsets belong to different
  // records and must not be mixed.
  WEAPON_FIELD_TRACER_A = offsetof(WeaponDef, tracerA),  // TracerDef*
  WEAPON_FIELD_TRACER_B = offsetof(WeaponDef, tracerB),
  WEAPON_FIELD_LASER = offsetof(WeaponDef, laser),  // laser*
  // Not a pointer and not a bare index: take it apart with BG_GetWeaponIndex and its companions. A
  // value of 0x203, for example, is definition 3 with the alternate-model bit set, since 0x203 &
  // 0x1FF is 3.
  WEAPON_FIELD_ALT_WEAPON = offsetof(WeaponDef, altWeapon),  // packed weapon of the alternate mode
  // The counts stand in the same order as the arrays they measure, but far from them. An array
  // pointer and its count have to be read as a pair.
  WEAPON_FIELD_ATTACHMENT_COUNT = offsetof(WeaponDef, attachmentCount),
  WEAPON_FIELD_ANIM_OVERRIDE_COUNT = offsetof(WeaponDef, animOverrideCount),
  WEAPON_FIELD_SOUND_OVERRIDE_COUNT = offsetof(WeaponDef, soundOverrideCount),
  WEAPON_FIELD_FX_OVERRIDE_COUNT = offsetof(WeaponDef, fxOverrideCount),
  WEAPON_FIELD_RELOAD_OVERRIDE_COUNT = offsetof(WeaponDef, reloadOverrideCount),
  WEAPON_FIELD_ATTACHMENT_PAIR_COUNT = offsetof(WeaponDef, attachmentPairCount),
  WEAPON_FIELD_WEAPON_KIND = offsetof(WeaponDef, weaponKind),  // read from the weapon's own definition
  // Holds one of the WEAPTYPE_ values; BG_GetWeaponTypeName turns it into text.
  WEAPON_FIELD_WEAPON_TYPE = offsetof(WeaponDef, weaponType),  // WeaponType
  // Holds one of the WEAPCLASS_ values. Zero is a real class here, the rifle, unlike the weapon
  // type, where zero means none.
  WEAPON_FIELD_WEAPON_CLASS = offsetof(WeaponDef, weaponClass),  // WeaponClass
  WEAPON_FIELD_PENETRATE_TYPE = offsetof(WeaponDef, penetrateType),
  WEAPON_FIELD_PENETRATE_MULTIPLIER = offsetof(WeaponDef, penetrateMultiplier),
  WEAPON_FIELD_IMPACT_TYPE = offsetof(WeaponDef, impactType),
  // One of the WEAPINVENTORY_ values; an alternate mode is stored as 3.
  WEAPON_FIELD_INVENTORY_TYPE = offsetof(WeaponDef, inventoryType),
  // One of the WEAPON_FIRETYPE_ values. BG_GetWeaponFireTypeName gives 6 and 8 the same name, so
  // compare the number and not the text.
  WEAPON_FIELD_FIRE_TYPE = offsetof(WeaponDef, fireType),  // WeaponFireType
  WEAPON_FIELD_FIRE_TAG_MODE = offsetof(WeaponDef, fireTagMode),
  WEAPON_FIELD_ADS_MODE = offsetof(WeaponDef, adsMode),
  WEAPON_FIELD_BURST_COOLDOWN = offsetof(WeaponDef, burstCooldown),
  WEAPON_FIELD_UPGRADE_LEVEL = offsetof(WeaponDef, upgradeLevel),
  WEAPON_FIELD_AUTO_RELOAD_MODE = offsetof(WeaponDef, autoReloadMode),
  WEAPON_FIELD_OFFHAND_CLASS = offsetof(WeaponDef, offhandClass),
  WEAPON_FIELD_HUD_ICON_RATIO = offsetof(WeaponDef, hudIconRatio),
  WEAPON_FIELD_ACTION_SLOT_ICON_RATIO = offsetof(WeaponDef, actionSlotIconRatio),
  WEAPON_FIELD_AMMO_COUNTER_CLIP = offsetof(WeaponDef, ammoCounterClip),  // 0: no stock shown, no warning
  WEAPON_FIELD_HINT_ICON_RATIO = offsetof(WeaponDef, hintIconRatio),
  // A single byte. Reading it as a 32-bit value would pull in the three bytes behind it and could
  // report a cleared flag as set.
  WEAPON_FIELD_ACTION_SLOT_SHOWS_AMMO = offsetof(WeaponDef, actionSlotShowsAmmo),  // u8
  WEAPON_FIELD_ALLOWS_HOLD_BREATH = offsetof(WeaponDef, allowsHoldBreath),  // u8
  WEAPON_FIELD_HYBRID_SIGHT = offsetof(WeaponDef, hybridSight),  // u8
  WEAPON_FIELD_THERMAL_SCOPE = offsetof(WeaponDef, thermalScope),  // u8
  // Three floats from this position, 12 bytes in all; the second and third components are 4 and 8
  // bytes further on. The other vectors in this group are read the same way.
  WEAPON_FIELD_STAND_MOVE_OFFSET = offsetof(WeaponDef, standMoveOffset),  // f32[3]
  WEAPON_FIELD_STAND_MOVE_ANGLES = offsetof(WeaponDef, standMoveAngles),  // f32[3]
  WEAPON_FIELD_STRAFE_OFFSET = offsetof(WeaponDef, strafeOffset),  // f32[3]
  WEAPON_FIELD_STRAFE_ANGLES = offsetof(WeaponDef, strafeAngles),  // f32[3]
  // Crouch and prone have a resting offset besides their moving offset and angles; standing has
  // just the moving pair among these positions.
  WEAPON_FIELD_CROUCH_OFFSET = offsetof(WeaponDef, crouchOffset),  // f32[3]
  WEAPON_FIELD_CROUCH_MOVE_OFFSET = offsetof(WeaponDef, crouchMoveOffset),  // f32[3]
  WEAPON_FIELD_CROUCH_MOVE_ANGLES = offsetof(WeaponDef, crouchMoveAngles),  // f32[3]
  WEAPON_FIELD_PRONE_OFFSET = offsetof(WeaponDef, proneOffset),  // f32[3]
  WEAPON_FIELD_PRONE_MOVE_OFFSET = offsetof(WeaponDef, proneMoveOffset),  // f32[3]
  WEAPON_FIELD_PRONE_MOVE_ANGLES = offsetof(WeaponDef, proneMoveAngles),  // f32[3]
  WEAPON_FIELD_OFFSET_LAG_RATE = offsetof(WeaponDef, offsetLagRate),
  WEAPON_FIELD_PRONE_OFFSET_LAG_RATE = offsetof(WeaponDef, proneOffsetLagRate),
  WEAPON_FIELD_MOVE_MIN_SPEED_STAND = offsetof(WeaponDef, moveMinSpeedStand),
  WEAPON_FIELD_MOVE_MIN_SPEED_CROUCH = offsetof(WeaponDef, moveMinSpeedCrouch),
  WEAPON_FIELD_MOVE_MIN_SPEED_PRONE = offsetof(WeaponDef, moveMinSpeedProne),
  WEAPON_FIELD_ANGLE_LAG_RATE = offsetof(WeaponDef, angleLagRate),
  WEAPON_FIELD_PRONE_ANGLE_LAG_RATE = offsetof(WeaponDef, proneAngleLagRate),
  WEAPON_FIELD_THERMAL_TOGGLE = offsetof(WeaponDef, thermalToggle),  // u8
  WEAPON_FIELD_HAS_STOCK_DISPLAY = offsetof(WeaponDef, hasStockDisplay),
  WEAPON_FIELD_START_AMMO = offsetof(WeaponDef, startAmmo),
  WEAPON_FIELD_AMMO_INDEX = offsetof(WeaponDef, ammoIndex),  //  index, then the alternate byte
  // The alternate byte has a position of its own, so taking both parts of the pair means two
  // reads. The clip index below is split the same way.
  WEAPON_FIELD_AMMO_INDEX_ALT = offsetof(WeaponDef, ammoIndexAlt),
  WEAPON_FIELD_CLIP_INDEX = offsetof(WeaponDef, clipIndex),  //  index, then the alternate byte
  WEAPON_FIELD_CLIP_INDEX_ALT = offsetof(WeaponDef, clipIndexAlt),
  WEAPON_FIELD_MAX_AMMO = offsetof(WeaponDef, maxAmmo),
  WEAPON_FIELD_MIN_AMMO_REQ = offsetof(WeaponDef, minAmmoReq),
  WEAPON_FIELD_CLIP_SIZE = offsetof(WeaponDef, clipSize),
  WEAPON_FIELD_SHOT_COUNT = offsetof(WeaponDef, shotCountValue),
  // Needs a signed read and a test for -1 before it is used as an index. Zero is not the "none"
  // value here.
  WEAPON_FIELD_SHARED_AMMO_CAP_INDEX = offsetof(WeaponDef, sharedAmmoCapIndex),  // -1 none
  WEAPON_FIELD_SHARED_AMMO_CAP = offsetof(WeaponDef, sharedAmmoCap),
  WEAPON_FIELD_DAMAGE = offsetof(WeaponDef, damage),
  WEAPON_FIELD_BULLET_DAMAGE_NEAR = offsetof(WeaponDef, bulletDamageNear),
  WEAPON_FIELD_MELEE_DAMAGE = offsetof(WeaponDef, meleeDamage),
  // First position of the run that has dual-wield twins: the twin of this delay is at this
  // position plus WEAPON_DUAL_WIELD_TWIN_OFFSET. Inserting a member into the run but not into its
  // twins would break that distance for the fields around it.
  WEAPON_FIELD_FIRE_DELAY = offsetof(WeaponDef, fireDelay),
  // The delay and the total time of a melee are two separate members with other durations between
  // them. The variant attack has its own pair, so a reader must take both values from the same
  // attack.
  WEAPON_FIELD_MELEE_DELAY = offsetof(WeaponDef, meleeDelay),  // paired with meleeTime
  WEAPON_FIELD_MELEE_VARIANT_DELAY = offsetof(WeaponDef, meleeVariantDelay),  // paired with meleeVariantTime
  WEAPON_FIELD_DETONATE_ACTION = offsetof(WeaponDef, detonateAction),  // ms into the detonation
  WEAPON_FIELD_FIRE_TIME = offsetof(WeaponDef, fireTime),
  WEAPON_FIELD_RECHAMBER_ANIM_TIME = offsetof(WeaponDef, rechamberAnimTime),  // the rechamber anim
  WEAPON_FIELD_RECHAMBER_ACTION = offsetof(WeaponDef, rechamberAction),
  WEAPON_FIELD_FIRE_DELAY_PREPARE = offsetof(WeaponDef, fireDelayPrepare),  // the grenade's pull-back
  // Adding the twin offset to this position would read an unrelated member. The same goes for the
  // other durations below that are marked as having no twin, so a general duration getter needs to
  // know these exceptions.
  WEAPON_FIELD_OFFHAND_RELEASE_TIME = offsetof(WeaponDef, offhandReleaseTime),  // the release wind-up; no dual-wield twin
  WEAPON_FIELD_DETONATE_TIME = offsetof(WeaponDef, detonateTime),
  WEAPON_FIELD_MELEE_TIME = offsetof(WeaponDef, meleeTime),
  WEAPON_FIELD_MELEE_VARIANT_TIME = offsetof(WeaponDef, meleeVariantTime),
  WEAPON_FIELD_RELOAD_TIME = offsetof(WeaponDef, reloadTime),
  WEAPON_FIELD_RELOAD_EMPTY_TIME = offsetof(WeaponDef, reloadEmptyTime),
  WEAPON_FIELD_RELOAD_ADD_TIME = offsetof(WeaponDef, reloadAddTime),
  WEAPON_FIELD_RELOAD_TIME2 = offsetof(WeaponDef, reloadTime2),
  WEAPON_FIELD_RELOAD_START_ANIM_TIME = offsetof(WeaponDef, reloadStartAnimTime),
  WEAPON_FIELD_RELOAD_START_TIME = offsetof(WeaponDef, reloadStartTime),
  WEAPON_FIELD_RELOAD_END_TIME = offsetof(WeaponDef, reloadEndTime),
  WEAPON_FIELD_ALTERNATING_RELOAD_TIME = offsetof(WeaponDef, alternatingReloadTime),
  WEAPON_FIELD_RELOAD_ADD_TIME_SECOND = offsetof(WeaponDef, reloadAddTimeSecond),
  WEAPON_FIELD_ALTERNATING_RELOAD_EMPTY_TIME = offsetof(WeaponDef, alternatingReloadEmptyTime),
  WEAPON_FIELD_RELOAD_TIME2_SECOND = offsetof(WeaponDef, reloadTime2Second),
  WEAPON_FIELD_DROP_TIME = offsetof(WeaponDef, dropTime),
  WEAPON_FIELD_RAISE_TIME = offsetof(WeaponDef, raiseTime),
  WEAPON_FIELD_ALT_DROP_TIME = offsetof(WeaponDef, altDropTime),  // the alternate mode's
  WEAPON_FIELD_ALT_RAISE_TIME = offsetof(WeaponDef, altRaiseTime),  // the alternate mode's
  WEAPON_FIELD_QUICK_DROP_TIME = offsetof(WeaponDef, quickDropTime),
  WEAPON_FIELD_QUICK_RAISE_TIME = offsetof(WeaponDef, quickRaiseTime),
  WEAPON_FIELD_FIRST_RAISE_TIME = offsetof(WeaponDef, firstRaiseTime),
  WEAPON_FIELD_ALTERNATIVE_RAISE_TIME = offsetof(WeaponDef, alternativeRaiseTime),  // anim 38, in place of the raises when the player asks for it
  WEAPON_FIELD_EMPTY_RAISE_TIME = offsetof(WeaponDef, emptyRaiseTime),
  WEAPON_FIELD_EMPTY_DROP_TIME = offsetof(WeaponDef, emptyDropTime),
  WEAPON_FIELD_SPRINT_IN_TIME = offsetof(WeaponDef, sprintInTime),
  WEAPON_FIELD_SPRINT_LOOP_TIME = offsetof(WeaponDef, sprintLoopTime),
  WEAPON_FIELD_SPRINT_OUT_TIME = offsetof(WeaponDef, sprintOutTime),
  WEAPON_FIELD_SCRIPT_HOLD_IN_TIME = offsetof(WeaponDef, scriptHoldInTime),
  WEAPON_FIELD_SCRIPT_HOLD_LOOP_TIME = offsetof(WeaponDef, scriptHoldLoopTime),
  WEAPON_FIELD_SCRIPT_HOLD_OUT_TIME = offsetof(WeaponDef, scriptHoldOutTime),
  WEAPON_FIELD_NIGHT_VISION_ON_TIME = offsetof(WeaponDef, nightVisionOnTime),
  WEAPON_FIELD_NIGHT_VISION_OFF_TIME = offsetof(WeaponDef, nightVisionOffTime),
  WEAPON_FIELD_FUSE_TIME = offsetof(WeaponDef, fuseTime),
  WEAPON_FIELD_AI_FUSE_TIME = offsetof(WeaponDef, aiFuseTime),
  // An extra allowance on top of the fuse. With a budget of 1500, a grenade may be held 1.5
  // seconds longer than its base fuse.
  WEAPON_FIELD_HOLD_BUDGET = offsetof(WeaponDef, holdBudget),  // ms a grenade may cook past its base fuse
  WEAPON_FIELD_NO_EARLY_RELEASE = offsetof(WeaponDef, noEarlyRelease),
  WEAPON_FIELD_HIT_REACTION_BACK_TIME = offsetof(WeaponDef, hitReactionBackTime),
  WEAPON_FIELD_HIT_REACTION_LEFT_TIME = offsetof(WeaponDef, hitReactionLeftTime),
  WEAPON_FIELD_HIT_REACTION_FRONT_TIME = offsetof(WeaponDef, hitReactionFrontTime),
  WEAPON_FIELD_HIT_REACTION_RIGHT_TIME = offsetof(WeaponDef, hitReactionRightTime),
  WEAPON_FIELD_SLIDE_IN_TIME = offsetof(WeaponDef, slideInTime),
  WEAPON_FIELD_SLIDE_LOOP_TIME = offsetof(WeaponDef, slideLoopTime),
  WEAPON_FIELD_SLIDE_OUT_TIME = offsetof(WeaponDef, slideOutTime),
  WEAPON_FIELD_ANIM78_TIME = offsetof(WeaponDef, anim78Time),  // anim 78, whose anim value the state machine never sets
  WEAPON_FIELD_SLAM_IN_TIME = offsetof(WeaponDef, slamInTime),
  WEAPON_FIELD_SLAM_LOOP_TIME = offsetof(WeaponDef, slamLoopTime),
  WEAPON_FIELD_SLAM_OUT_TIME = offsetof(WeaponDef, slamOutTime),
  // One duration serves all dodge directions, so no direction has to be known to read it.
  WEAPON_FIELD_DODGE_TIME = offsetof(WeaponDef, dodgeTime),  // every dodge direction
  WEAPON_FIELD_SIGHT_TOGGLE_ON_TIME = offsetof(WeaponDef, sightToggleOnTime),  // no dual-wield twin
  WEAPON_FIELD_SIGHT_TOGGLE_OFF_TIME = offsetof(WeaponDef, sightToggleOffTime),  // no dual-wield twin
  WEAPON_FIELD_SWITCH_HELD_TIME = offsetof(WeaponDef, switchHeldTime),
  WEAPON_FIELD_VENT_START_TIME = offsetof(WeaponDef, ventStartTime),  // no dual-wield twin
  WEAPON_FIELD_VENTING_TIME = offsetof(WeaponDef, ventingTime),  // no dual-wield twin
  WEAPON_FIELD_VENT_END_SPLIT = offsetof(WeaponDef, ventEndSplit),
  WEAPON_FIELD_OVERHEAT_RECOVERY_TIME = offsetof(WeaponDef, overheatRecoveryTime),  // no dual-wield twin
  // End of the run that the twin offset applies to.
  WEAPON_FIELD_RECOVER_SPLIT = offsetof(WeaponDef, recoverSplit),
  // This position and the next already lie among the dual-wield twins. They are reached directly
  // by these names, or from the single-weapon position by adding the twin offset; adding the
  // offset to these names would shift twice.
  WEAPON_FIELD_RECHAMBER_TIME_DUAL = offsetof(WeaponDef, rechamberTimeDual),
  WEAPON_FIELD_RECHAMBER_ACTION_DUAL = offsetof(WeaponDef, rechamberActionDual),
  // An integer, while the cone after it is a float. Reading one with the other's type compiles and
  // gives a useless number: the integer 256 taken as float bits is about 3.6e-43.
  WEAPON_FIELD_EXPLOSION_RADIUS = offsetof(WeaponDef, explosionRadius),  // i32, units
  // The angle is measured from the axis to the edge, so a value of 30 describes a cone 60 degrees
  // wide. Zero has to be tested first, since it means no cone and not an infinitely narrow one.
  WEAPON_FIELD_EXPLOSION_CONE = offsetof(WeaponDef, explosionCone),  // f32, half angle in degrees, 0 none
  WEAPON_FIELD_AIM_ASSIST_RANGE = offsetof(WeaponDef, aimAssistRange),  // the auto-aim range
  WEAPON_FIELD_AIM_ASSIST_PAIR_A = offsetof(WeaponDef, aimAssistPairA),  // hip aim-assist range
  WEAPON_FIELD_AIM_ASSIST_PAIR_B = offsetof(WeaponDef, aimAssistPairB),  // aimed aim-assist range
  WEAPON_FIELD_MOVE_SCALE = offsetof(WeaponDef, moveScale),
  WEAPON_FIELD_AIM_WALK_MOVE_SCALE = offsetof(WeaponDef, aimWalkMoveScale),
  WEAPON_FIELD_SPRINT_DURATION_SCALE = offsetof(WeaponDef, sprintDurationScale),
  WEAPON_FIELD_LOW_AMMO_WARNING_THRESHOLD = offsetof(WeaponDef, lowAmmoWarningThreshold),
  // The value sits inside a nested struct, so its position is the struct's offset plus the
  // member's offset within it. The sum counts from the start of the definition, and readers can
  // use it like the other positions.
  WEAPON_FIELD_ADS_VIEW_MODE = offsetof(WeaponDef, materialSet) + offsetof(WeaponMaterialSet, adsViewMode),
  WEAPON_FIELD_ADS_SWAY_SCALE = offsetof(WeaponDef, adsSwayScale),
  WEAPON_FIELD_ADS_BOB_SCALE = offsetof(WeaponDef, adsBobScale),
  WEAPON_FIELD_HIP_SPREAD_STAND_MIN = offsetof(WeaponDef, hipSpreadStandMin),
  WEAPON_FIELD_HIP_SPREAD_DUCKED_MIN = offsetof(WeaponDef, hipSpreadDuckedMin),
  WEAPON_FIELD_HIP_SPREAD_PRONE_MIN = offsetof(WeaponDef, hipSpreadProneMin),
  WEAPON_FIELD_HIP_SPREAD_STAND_MAX = offsetof(WeaponDef, hipSpreadStandMax),
  WEAPON_FIELD_HIP_SPREAD_DUCKED_MAX = offsetof(WeaponDef, hipSpreadDuckedMax),
  WEAPON_FIELD_HIP_SPREAD_PRONE_MAX = offsetof(WeaponDef, hipSpreadProneMax),
  // Expressed against the full scale, not in degrees: a rate of 2 takes a full spread to zero in
  // half a second.
  WEAPON_FIELD_HIP_SPREAD_DECAY_RATE = offsetof(WeaponDef, hipSpreadDecayRate),  // per second, fractions of the full scale
  // Has to be multiplied by 255 to reach the spread scale, so 0.2 adds 51 for a shot.
  WEAPON_FIELD_HIP_SPREAD_PER_SHOT = offsetof(WeaponDef, hipSpreadPerShot),  // fraction of 255
  WEAPON_FIELD_HIP_SPREAD_TURN_ADD = offsetof(WeaponDef, hipSpreadTurnAdd),
  WEAPON_FIELD_HIP_SPREAD_MOVE_ADD = offsetof(WeaponDef, hipSpreadMoveAdd),
  WEAPON_FIELD_HIP_SPREAD_DUCKED_DECAY = offsetof(WeaponDef, hipSpreadDuckedDecay),
  WEAPON_FIELD_HIP_SPREAD_PRONE_DECAY = offsetof(WeaponDef, hipSpreadProneDecay),
  WEAPON_FIELD_IDLE_AMOUNT_ADS = offsetof(WeaponDef, idleAmountAds),
  WEAPON_FIELD_IDLE_AMOUNT_HIP = offsetof(WeaponDef, idleAmountHip),
  WEAPON_FIELD_IDLE_RATE_ADS = offsetof(WeaponDef, idleRateAds),
  WEAPON_FIELD_IDLE_RATE_HIP = offsetof(WeaponDef, idleRateHip),
  WEAPON_FIELD_IDLE_CROUCH_FACTOR = offsetof(WeaponDef, idleCrouchFactor),
  WEAPON_FIELD_IDLE_PRONE_FACTOR = offsetof(WeaponDef, idleProneFactor),
  WEAPON_FIELD_SPRING_LIMIT_PITCH = offsetof(WeaponDef, springLimitPitch),
  WEAPON_FIELD_SPRING_LIMIT_YAW = offsetof(WeaponDef, springLimitYaw),
  // The settle values are in seconds, but the aim transition times just below are in milliseconds.
  // Combining them needs a factor of 1000: a settle start of 0.25 equals 250 on the other scale.
  WEAPON_FIELD_ADS_SETTLE_START = offsetof(WeaponDef, adsSettleStart),  // s
  WEAPON_FIELD_ADS_SETTLE_LENGTH = offsetof(WeaponDef, adsSettleLength),  // s
  WEAPON_FIELD_ADS_TRANS_IN_TIME = offsetof(WeaponDef, adsTransInTime),  //  ms
  WEAPON_FIELD_ADS_TRANS_IN_TIME_ALT = offsetof(WeaponDef, adsTransInTimeAlt),  //  ms
  WEAPON_FIELD_ADS_TRANS_OUT_TIME = offsetof(WeaponDef, adsTransOutTime),  //  ms
  // Seven values in a row, addressed from this first one. Their order is fixed by the record, so a
  // reader picks a component by its place in the list.
  WEAPON_FIELD_SWAY_HIP = offsetof(WeaponDef, swayHip),  // max angle, rate, pitch, yaw, right, up, boost
  // Ends after the sixth value. Code shared with the hip block must not ask for the boost here, as
  // the seventh place already belongs to another member.
  WEAPON_FIELD_SWAY_ADS = offsetof(WeaponDef, swayAds),  // the same six without the boost
  WEAPON_FIELD_ADS_FRAC_THRESHOLD = offsetof(WeaponDef, adsFracThreshold),
  WEAPON_FIELD_WEAPON_BOB_PITCH_SCALE = offsetof(WeaponDef, weaponBobPitchScale),
  WEAPON_FIELD_WEAPON_BOB_YAW_SCALE = offsetof(WeaponDef, weaponBobYawScale),
  WEAPON_FIELD_VIEW_BOB_PITCH_SCALE = offsetof(WeaponDef, viewBobPitchScale),
  WEAPON_FIELD_VIEW_BOB_YAW_SCALE = offsetof(WeaponDef, viewBobYawScale),
  WEAPON_FIELD_FIRE_ANIM_TIME = offsetof(WeaponDef, fireAnimTime),  // the fire and last-shot anims, paired with fireDelay
  // The fire animation time is listed after the run that the twin offset covers, so its dual-wield
  // value has a named position of its own.
  WEAPON_FIELD_FIRE_ANIM_TIME_DUAL = offsetof(WeaponDef, fireAnimTimeDual),
  WEAPON_FIELD_RELOAD_AMMO_ADD = offsetof(WeaponDef, reloadAmmoAdd),
  WEAPON_FIELD_RELOAD_START_ADD = offsetof(WeaponDef, reloadStartAdd),
  // Per second, so a step in milliseconds has to be divided by 1000: at 2000 units per second, a
  // 50 ms step covers 100 units.
  WEAPON_FIELD_PROJECTILE_SPEED = offsetof(WeaponDef, projectileSpeed),  // units per second
  WEAPON_FIELD_PROJECTILE_SPEED_SECOND = offsetof(WeaponDef, projectileSpeedSecond),
  WEAPON_FIELD_EXPLOSIVE_BULLET_DAMAGE_SCALE = offsetof(WeaponDef, explosiveBulletDamageScale),
  WEAPON_FIELD_EXPLOSIVE_BULLET_RADIUS_SCALE = offsetof(WeaponDef, explosiveBulletRadiusScale),
  WEAPON_FIELD_PROJECTILE_MODEL = offsetof(WeaponDef, projectileModel),  // XModel*
  WEAPON_FIELD_SHIELD_VALUE = offsetof(WeaponDef, shieldValue),
  WEAPON_FIELD_ADS_PITCH_OFFSET = offsetof(WeaponDef, adsPitchOffset),
  WEAPON_FIELD_KICK_WINDOW_SHOTS_ADS = offsetof(WeaponDef, kickWindowShotsAds),
  WEAPON_FIELD_ADS_KICK_PERCENT = offsetof(WeaponDef, adsKickPercent),
  // Five floats, with the minimum magnitude last, 16 bytes after this position. Pitch and yaw are
  // each stored as a minimum followed by a maximum.
  WEAPON_FIELD_ADS_GUN_KICK = offsetof(WeaponDef, adsGunKick),  // pitch min, pitch max, yaw min, yaw max, minimum magnitude
  // The damping stands third, between the maximum velocity and the deceleration. The hip spring
  // below is likewise four floats.
  WEAPON_FIELD_SPRING_ADS = offsetof(WeaponDef, springAds),  // acceleration, max velocity, damping, deceleration
  // One float longer than the gun kick: the five shared values fill bytes 0 to 19, and the
  // centering speed follows at byte 20, which WEAPON_KICK_CENTER_SPEED_OFFSET names.
  WEAPON_FIELD_ADS_VIEW_KICK = offsetof(WeaponDef, adsViewKick),  // the same five, then the centering speed
  WEAPON_FIELD_ADS_ZOOM_FOV = offsetof(WeaponDef, adsZoomFov),
  WEAPON_FIELD_KICK_WINDOW_SHOTS_HIP = offsetof(WeaponDef, kickWindowShotsHip),
  WEAPON_FIELD_HIP_KICK_PERCENT = offsetof(WeaponDef, hipKickPercent),
  WEAPON_FIELD_HIP_GUN_KICK = offsetof(WeaponDef, hipGunKick),
  WEAPON_FIELD_SPRING_HIP = offsetof(WeaponDef, springHip),  // f32[4]
  WEAPON_FIELD_HIP_VIEW_KICK = offsetof(WeaponDef, hipViewKick),
  WEAPON_FIELD_RELOAD_ADS_LEAD_TIME = offsetof(WeaponDef, reloadAdsLeadTime),  //  ms
  // The first damage value, WEAPON_FIELD_DAMAGE, is stored much earlier in the record, so the
  // damage steps cannot be read as an array of three. The bullet damage values are split in the
  // same way.
  WEAPON_FIELD_MID_DAMAGE = offsetof(WeaponDef, midDamage),
  WEAPON_FIELD_MIN_DAMAGE = offsetof(WeaponDef, minDamage),
  WEAPON_FIELD_BULLET_DAMAGE_MID = offsetof(WeaponDef, bulletDamageMid),
  WEAPON_FIELD_BULLET_DAMAGE_FAR = offsetof(WeaponDef, bulletDamageFar),
  WEAPON_FIELD_DAMAGE_RANGE_NEAR = offsetof(WeaponDef, damageRangeNear),
  WEAPON_FIELD_DAMAGE_RANGE_FAR = offsetof(WeaponDef, damageRangeFar),
  WEAPON_FIELD_EARLY_SHOT_COUNT = offsetof(WeaponDef, earlyShotCount),
  // The player damage values have their own steps and their own two ranges, apart from the general
  // damage above. Do not combine a step from one set with a range from the other.
  WEAPON_FIELD_PLAYER_DAMAGE = offsetof(WeaponDef, playerDamage),
  WEAPON_FIELD_MID_PLAYER_DAMAGE = offsetof(WeaponDef, midPlayerDamage),
  WEAPON_FIELD_MIN_PLAYER_DAMAGE = offsetof(WeaponDef, minPlayerDamage),
  WEAPON_FIELD_PLAYER_DAMAGE_RANGE_NEAR = offsetof(WeaponDef, playerDamageRangeNear),
  WEAPON_FIELD_PLAYER_DAMAGE_RANGE_FAR = offsetof(WeaponDef, playerDamageRangeFar),
  WEAPON_FIELD_HEAT_RATE = offsetof(WeaponDef, heatRate),
  WEAPON_FIELD_COOL_RATE = offsetof(WeaponDef, coolRate),
  WEAPON_FIELD_VENT_COOL_RATE = offsetof(WeaponDef, ventCoolRate),
  WEAPON_FIELD_OVERHEAT_PENALTY = offsetof(WeaponDef, overheatPenalty),
  // In seconds, whereas the fire and reload durations further up belong to the millisecond
  // timings.
  WEAPON_FIELD_SPIN_UP_TIME = offsetof(WeaponDef, spinUpTime),  //  seconds
  WEAPON_FIELD_SPIN_DOWN_TIME = offsetof(WeaponDef, spinDownTime),  //  seconds
  WEAPON_FIELD_TURRET_VIEW_PITCH_SPEED = offsetof(WeaponDef, turretViewPitchSpeed),
  WEAPON_FIELD_TURRET_VIEW_YAW_SPEED = offsetof(WeaponDef, turretViewYawSpeed),
  WEAPON_FIELD_TURRET_VIEW_ADS_PITCH_SPEED = offsetof(WeaponDef, turretViewAdsPitchSpeed),
  WEAPON_FIELD_TURRET_VIEW_ADS_YAW_SPEED = offsetof(WeaponDef, turretViewAdsYawSpeed),
  WEAPON_FIELD_TURRET_VIEW_ACCEL = offsetof(WeaponDef, turretViewAccel),
  WEAPON_FIELD_TURRET_SWAY_PITCH = offsetof(WeaponDef, turretSwayPitch),
  WEAPON_FIELD_TURRET_SWAY_YAW = offsetof(WeaponDef, turretSwayYaw),
  WEAPON_FIELD_AIM_FOCUS_NEAR = offsetof(WeaponDef, aimFocusNear),
  WEAPON_FIELD_AIM_FOCUS_FAR = offsetof(WeaponDef, aimFocusFar),
  WEAPON_FIELD_VIEW_MODEL_FOCUS_DISTANCE = offsetof(WeaponDef, viewModelFocusDistance),
  // The ScrString is stored here by value. BG_ReadWeaponDefString must not be used on it, because
  // that would take the bytes as a text pointer and follow it.
  WEAPON_FIELD_KNIFE_TAG = offsetof(WeaponDef, nameD24),  // ScrString
  WEAPON_FIELD_AUTO_MELEE_LERP = offsetof(WeaponDef, autoMeleeLerp),
  WEAPON_FIELD_AUTO_MELEE_RANGE = offsetof(WeaponDef, autoMeleeRange),
  WEAPON_FIELD_AUTO_MELEE_REGION_HEIGHT = offsetof(WeaponDef, autoMeleeRegionHeight),
  WEAPON_FIELD_AUTO_MELEE_REGION_WIDTH = offsetof(WeaponDef, autoMeleeRegionWidth),
  WEAPON_FIELD_MELEE_HEIGHT = offsetof(WeaponDef, meleeHeight),
  WEAPON_FIELD_MELEE_RANGE = offsetof(WeaponDef, meleeRange),
  WEAPON_FIELD_MELEE_WIDTH = offsetof(WeaponDef, meleeWidth),
  // In seconds, so it has to be converted before it is compared with a millisecond timer: 0.2
  // becomes 200.
  WEAPON_FIELD_BURST_FIRE_TIME = offsetof(WeaponDef, burstFireTime),  //  seconds
  WEAPON_FIELD_BURST_COUNT = offsetof(WeaponDef, burstCount),
  // A raw read copies what the definition holds, so an attachment's override of this field has no
  // effect on readers that use it.
  WEAPON_FIELD_BURST_RAMP_MODE = offsetof(WeaponDef, burstRampMode),  // raw
  WEAPON_FIELD_AMMO_PER_SHOT = offsetof(WeaponDef, ammoPerShot),
  WEAPON_FIELD_OVERRIDE_MELEE = offsetof(WeaponDef, overrideMelee),  // raw
  WEAPON_FIELD_USE_SHIELD_VALUE = offsetof(WeaponDef, useShieldValue),
  WEAPON_FIELD_SHARED_AMMO = offsetof(WeaponDef, sharedAmmo),  // raw
  WEAPON_FIELD_TARGET_CHECK = offsetof(WeaponDef, targetCheck),
  WEAPON_FIELD_LOCK_ON_REQUIRED = offsetof(WeaponDef, lockOnRequired),
  WEAPON_FIELD_ADS_NEEDS_CLIP_ROUNDS = offsetof(WeaponDef, adsNeedsClipRounds),
  WEAPON_FIELD_FAST_RELOAD = offsetof(WeaponDef, fastReload),
  WEAPON_FIELD_LARGE_BULLETS = offsetof(WeaponDef, largeBullets),
  WEAPON_FIELD_RECHAMBER = offsetof(WeaponDef, rechamber),
  WEAPON_FIELD_HAS_ADS_SWAY = offsetof(WeaponDef, hasAdsSway),
  WEAPON_FIELD_ADS_FLAG_C = offsetof(WeaponDef, adsFlagC),
  WEAPON_FIELD_MELEE_DURING_SWAPPED_FIRE = offsetof(WeaponDef, meleeDuringSwappedFire),
  WEAPON_FIELD_ADS_WHILE_RECHAMBERING = offsetof(WeaponDef, adsWhileRechambering),
  WEAPON_FIELD_EXPLOSIVE_BULLETS = offsetof(WeaponDef, explosiveBullets),
  WEAPON_FIELD_FUSE_RUNS_HELD = offsetof(WeaponDef, fuseRunsHeld),
  WEAPON_FIELD_CLIP_ONLY = offsetof(WeaponDef, clipOnly),
  WEAPON_FIELD_NO_STOCK_AMMO = offsetof(WeaponDef, noStockAmmo),
  WEAPON_FIELD_NO_LOW_AMMO_WARNING = offsetof(WeaponDef, noLowAmmoWarning),
  WEAPON_FIELD_UNUSABLE_WHEN_EMPTY = offsetof(WeaponDef, unusableWhenEmpty),  // raw
  WEAPON_FIELD_RELOAD_FULL_STEP_ONLY = offsetof(WeaponDef, reloadFullStepOnly),
  WEAPON_FIELD_RELOAD_HAS_START = offsetof(WeaponDef, reloadHasStart),
  WEAPON_FIELD_SEGMENTED_RELOAD = offsetof(WeaponDef, segmentedReload),
  WEAPON_FIELD_NO_PRONE = offsetof(WeaponDef, noProne),  // raw: the weapon cannot be used prone
  WEAPON_FIELD_SILENCED = offsetof(WeaponDef, silenced),
  WEAPON_FIELD_DETONATOR_A = offsetof(WeaponDef, detonatorA),
  WEAPON_FIELD_DETONATOR_B = offsetof(WeaponDef, detonatorB),
  WEAPON_FIELD_CANNOT_FIRE = offsetof(WeaponDef, cannotFire),
  WEAPON_FIELD_HOLD_AFTER_THROW = offsetof(WeaponDef, holdAfterThrow),
  WEAPON_FIELD_CANNOT_USE_AIRBORNE = offsetof(WeaponDef, cannotUseAirborne),
  WEAPON_FIELD_ADS_FLAG_A = offsetof(WeaponDef, adsFlagA),
  WEAPON_FIELD_ADS_FLAG_B = offsetof(WeaponDef, adsFlagB),
  WEAPON_FIELD_CANCEL_ALLOWED = offsetof(WeaponDef, cancelAllowed),
  WEAPON_FIELD_ADS_ZOOM_FOV_FIXED = offsetof(WeaponDef, adsZoomFovFixed),  // raw
  WEAPON_FIELD_DUAL_MAG = offsetof(WeaponDef, dualMag),
  WEAPON_FIELD_ALT_MODE_RELOAD = offsetof(WeaponDef, altModeReload),  // raw
  WEAPON_FIELD_IS_ALT_MODE_DEF = offsetof(WeaponDef, isAltModeDef),
  // When set, a reader must not wait for a hold phase to end, as there is none.
  WEAPON_FIELD_INSTANT = offsetof(WeaponDef, instant),  // no hold phase
  WEAPON_FIELD_SPIN_FLAG = offsetof(WeaponDef, spinFlag),
  WEAPON_FIELD_KICK_SCALE_RULE = offsetof(WeaponDef, kickScaleRule),  // raw
  WEAPON_FIELD_HAS_ATTACHMENT_SCOPE = offsetof(WeaponDef, hasAttachmentScope),
  WEAPON_FIELD_EMP_AFFECTED = offsetof(WeaponDef, empAffected),
  WEAPON_FIELD_ODD_CLIP_FLAG = offsetof(WeaponDef, oddClipFlag),
  WEAPON_FIELD_HAS_TURRET_VIEW = offsetof(WeaponDef, hasTurretView),  // u8
};

// The AI's accuracy graphs (kind 0 "AI vs AI", kind 1 "AI vs Player"):
// a pointer to the knots, {x, y} float pairs, and a u16 knot count per
// kind. Their place in the record is one chosen block (see weapon.rec).
inline constexpr uint32_t WEAPON_FIELD_ACCURACY_GRAPHS = offsetof(WeaponDef, aiVsAiAccuracyGraph);
// Indexed by graph kind, so one piece of code can serve both. Read the knot pointer for the kind
// here and its length from the table below with the same index; a knot is two floats, so knot i
// starts 8 * i bytes after the pointer.
inline constexpr uint32_t WEAPON_FIELD_ACCURACY_GRAPH_KNOTS[2] = {offsetof(WeaponDef, aiVsAiAccuracyGraph),
                                                                   offsetof(WeaponDef, aiVsPlayerAccuracyGraph)};
// The counts are 16 bits wide and adjacent. Reading kind 0 as a 32-bit value would bring in the
// count of kind 1 as its upper half.
inline constexpr uint32_t WEAPON_FIELD_ACCURACY_GRAPH_KNOT_COUNT[2] = {
    offsetof(WeaponDef, aiVsAiAccuracyKnotCount), offsetof(WeaponDef, aiVsPlayerAccuracyKnotCount)};
// Pins the block to fixed numbers, because offsetof alone would quietly follow a moved member. Two
// 8-byte pointers at 0xC18 and 0xC20 are followed by two 2-byte counts at 0xC28 and 0xC2A.
static_assert(WEAPON_FIELD_ACCURACY_GRAPHS == 0xC18 && WEAPON_FIELD_ACCURACY_GRAPH_KNOTS[1] == 0xC20 &&
              WEAPON_FIELD_ACCURACY_GRAPH_KNOT_COUNT[0] == 0xC28 && WEAPON_FIELD_ACCURACY_GRAPH_KNOT_COUNT[1] == 0xC2A);
// The last count ends at 0xC2A + 2 = 0xC2C, which must not pass the start of the next text member.
// This checks the upper end of the block.
static_assert(WEAPON_FIELD_ACCURACY_GRAPH_KNOT_COUNT[1] + sizeof(uint16_t) <= offsetof(WeaponDef, textC78),
              "the graphs lie in the free words before textC78");

// Most durations (fireDelay to recoverSplit) have a dual-wield twin this
// far after them, read in their place while the hand's weapon is dual-wielded.
inline constexpr uint32_t WEAPON_DUAL_WIELD_TWIN_OFFSET = 300;
// Tests the distance on one pair, standing in for the whole run. It catches a member added between
// the two, which would change the distance; a mismatch confined to another pair would go
// unnoticed.
static_assert(WEAPON_FIELD_RECHAMBER_ACTION_DUAL == WEAPON_FIELD_RECHAMBER_ACTION + WEAPON_DUAL_WIELD_TWIN_OFFSET);

// Offset of the centering speed after a view-kick block's first field.
inline constexpr uint32_t WEAPON_KICK_CENTER_SPEED_OFFSET = 20;
// Ties the constant to the five floats in front of the centering speed: 5 * 4 = 20. It is tested
// against the aimed block; using the constant on the hip block relies on that block having the
// same order.
static_assert(WEAPON_FIELD_ADS_VIEW_KICK + WEAPON_KICK_CENTER_SPEED_OFFSET ==
              offsetof(WeaponDef, adsViewKick) + 5 * sizeof(float));

// The tracer record's values, by their positions in the 128-byte record.
enum TracerDefField : uint32_t {
  // These offsets count from the start of a TracerDef. Passing one to BG_ReadWeaponDefRaw would
  // read whatever the weapon definition holds at that distance.
  TRACER_FIELD_MATERIAL = offsetof(TracerDef, material),
  TRACER_FIELD_EFFECT = offsetof(TracerDef, effect),
  // One byte wide, unlike the float values around it, so it must be read as uint8_t.
  TRACER_FIELD_FREQUENCY = offsetof(TracerDef, frequency),  // u8
  TRACER_FIELD_SPEED = offsetof(TracerDef, speed),          // units per second
  TRACER_FIELD_LENGTH = offsetof(TracerDef, length),        // visible length
  TRACER_FIELD_WIDTH = offsetof(TracerDef, width),
  TRACER_FIELD_TEXTURE_LENGTH = offsetof(TracerDef, textureLength),
  TRACER_FIELD_SCROLL = offsetof(TracerDef, scroll),  // the third beam value
  // Five colours of four floats. Component c of colour i is 16 * i + 4 * c bytes after this
  // position, so the last float, with i = 4 and c = 3, starts at 76 and ends at 80.
  TRACER_FIELD_COLORS = offsetof(TracerDef, colors),  // 5 x 4 floats
};
// The colours take 5 * 4 * 4 = 80 bytes, which places them at byte 48 of the 128-byte record. A
// member added behind them, or a change in the number of colours, fails the build here, so code
// that walks the five colours cannot run past the record unnoticed.
static_assert(TRACER_FIELD_COLORS + 5 * 4 * sizeof(float) == sizeof(TracerDef), "the colours end the record");
