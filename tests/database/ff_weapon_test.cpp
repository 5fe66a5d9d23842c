// Weapons, attachments and tracers: writer-made zones loaded through the
// engine's loader, their members read back, sound names resolved to the
// alias lists they name (a default under the name for a missing one), the
// hooks of the records they hold in load order, and the walk marking what
// a weapon refers to.
#include <cstring>

#include "ff_sound_names.h"

namespace {

// Makes an effect with nothing but a name. It is not added to the zone, so it gets loaded because
// a weapon or tracer points to it, and the tests then find it by that name.
FxEffectDef* makeEffect(FFZone& z, const std::string& name) {
  FxEffectDef* fx = z.make<FxEffectDef>();
  fx->name = z.keep(name);
  return fx;
}

// Makes an animation with nothing but a name, brought in by whichever animation slot points to it,
// as with makeEffect.
XAnim* makeAnim(FFZone& z, const std::string& name) {
  XAnim* a = z.make<XAnim>();
  a->name = z.keep(name);
  return a;
}

// Fills count elements with seed, seed + 1 and so on: counting<uint32_t>(z, 7, 70) gives 70 to 76.
// Each array gets its own seed, so isCounting can tell one array from another as well as a shifted
// one.
template <typename T>
T* counting(FFZone& z, size_t count, uint32_t seed) {
  T* p = z.make<T>(count);
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<T>(seed + i);
  return p;
}

// Compares against the run counting wrote for the same count and seed, and fails on the first
// difference. Loaded members go through FFTest_Get before they come here.
template <typename T>
bool isCounting(const T* p, size_t count, uint32_t seed) {
  // Null fails the check, so a lost array is reported and not read through.
  if (!p) return false;
  for (size_t i = 0; i < count; ++i)
    if (p[i] != static_cast<T>(seed + i)) return false;
  return true;
}

// An attachment with two world models and three overrides: a text, a
// number and an asset name.
WeaponAttachment* makeAttachment(FFZone& z, const std::string& name) {
  WeaponAttachment* a = z.make<WeaponAttachment>();
  // The name also forms the description and the model's name: "gl" gives gl_desc and gl_wm, which
  // the tests look for.
  a->name = z.keep(name);
  a->text08 = z.keep(name + "_desc");
  a->type = 1;
  a->weaponClassOverride = 6;
  // The list has two slots and the second stays null, so an empty entry inside a list is stored as
  // well.
  a->worldModels = z.make<XModel*>(2);
  a->worldModels[0] = z.makeModel(name + "_wm", {"tag_origin"}, nullptr, {});
  // This table exists but holds 32 nulls, while viewModels is left null altogether. The read-back
  // tells the two cases apart.
  a->scopeModels = z.make<XModel*>(32);
  a->knifeTagOverride = z.scriptString("tag_knife_alt");
  a->chargeSettings = counting<uint32_t>(z, 7, 70);
  a->adsSettings = counting<uint32_t>(z, 18, 180);
  // One count sizes two parallel arrays, the field ids and the overrides, so both must have three
  // entries.
  a->overrideCount = 3;
  a->overrideFieldIds = z.make<uint16_t>(3);
  a->overrideFieldIds[0] = 24;
  a->overrideFieldIds[1] = 1336;
  a->overrideFieldIds[2] = 2728;
  a->overrides = z.make<WeaponAttachmentField>(3);
  // The field type decides whether an override carries a text. Types 4 to 9 carry a number, so of
  // 3, 5 and 10 the first and last have texts and the middle one does not.
  a->overrides[0].fieldType = 3;
  a->overrides[0].operation = 2;
  a->overrides[0].text = z.keep("_mod");
  a->overrides[1].fieldType = 5;
  a->overrides[1].operation = 4;
  const float scale = 1.5f;
  // Copies the float's bits into the number's storage with no conversion. The tests copy them out
  // the same way, and 1.5 is exact in binary, so equality holds.
  std::memcpy(a->overrides[1].number, &scale, sizeof(scale));
  a->overrides[2].fieldType = 10;
  a->overrides[2].text = z.keep("fx_alt_flash");
  return a;
}

// A weapon with something in every kind of member: models, animations,
// materials, script-string tables, an attachment, override records, sound
// names (one list named twice, one missing), tracers, a laser and physics.
struct WeaponZone {
  FFZone z{"weapon_zone"};
  WeaponDef* w;
  WeaponAttachment* attachment;

  // Builds the whole weapon and adds it as the zone's only asset. Everything else comes in through
  // its pointers, which is why the tests look the nested records up by name. Arrays are mostly
  // filled at their last index, so a wrong length shows.
  WeaponZone() {
    w = z.make<WeaponDef>();
    w->name = z.keep("iw_rifle");
    w->text008 = z.keep("WEAPON_RIFLE");
    w->altWeaponName = z.keep("alt_iw_rifle");
    w->viewModels = z.make<XModel*>(2);
    w->viewModels[0] = z.makeModel("vm_rifle", {"tag_origin", "tag_flash"}, nullptr, {});
    // Both slots name one model, so the second has to resolve to the record the first brought in.
    w->viewModels[1] = w->viewModels[0];
    // Five members share this material: material040, a slot of materialSet and the three icons.
    // The hook test still expects its hook to run once.
    Material* hud = z.makeMaterial("hud_rifle", nullptr, {});
    w->material040 = hud;
    // Slot 179 is the last of 180, and slot 2 is read back as null to show that the gaps stay
    // empty.
    w->anims = z.make<XAnim*>(180);
    w->anims[1] = makeAnim(z, "rifle_idle");
    w->anims[179] = makeAnim(z, "rifle_fire");
    w->dualWieldAnimsRight = z.make<XAnim*>(180);
    w->dualWieldAnimsRight[0] = w->anims[1];
    w->hideTags = z.make<ScrString>(32);
    w->hideTags[0] = z.scriptString("tag_scope");
    w->hideTags[1] = z.scriptString("tag_silencer");
    attachment = makeAttachment(z, "gl");
    w->attachmentCount = 1;
    w->attachments = z.make<WeaponAttachment*>(1);
    w->attachments[0] = attachment;
    w->animOverrideCount = 1;
    w->animOverrides = z.make<WeaponAnimPair>();
    w->animOverrides->attachment1 = 1;
    w->animOverrides->animIndex = 24;
    w->animOverrides->anim = makeAnim(z, "rifle_reload_gl");
    w->animOverrides->time = 2500;
    w->soundOverrideCount = 1;
    w->soundOverrides = z.make<SoundNamePair>();
    w->soundOverrides->soundKind = 3;
    w->soundOverrides->sound = z.makeSoundName("wpn_fire_gl");
    // No test creates a list with this name, which makes it the case where the loader has to
    // supply a default.
    w->soundOverrides->altSound = z.makeSoundName("wpn_missing");
    w->fxOverrideCount = 1;
    w->fxOverrides = z.make<WeaponEffectPair>();
    w->fxOverrides->fxKind = 4;
    w->fxOverrides->altFx = makeEffect(z, "fx_flash_alt");
    w->flashEffects[0] = makeEffect(z, "fx_flash");
    w->effects0C0 = z.make<FxEffectDef*>(16);
    // Shares the flash effect and sits in the last of 16 slots.
    w->effects0C0[15] = w->flashEffects[0];
    w->projectileEffectB18 = makeEffect(z, "fx_trail");
    w->reloadOverrideCount = 2;
    // Each reload override is four words, so a count of 2 needs 8 values, here 800 to 807.
    w->reloadOverrides = counting<uint32_t>(z, 8, 800);
    w->attachmentPairCount = 1;
    w->attachmentPairs = z.make<ScrStringTablePair>();
    w->attachmentPairs->attachment = 1;
    // The first table gets 36 names with the last one set, while the second table stays null, so a
    // pair may hold just one of the two.
    w->attachmentPairs->first = z.make<ScrString>(36);
    w->attachmentPairs->first[35] = z.scriptString("pair_last");
    w->scrStrings098 = z.make<ScrString>(36);
    w->scrStrings098[4] = z.scriptString("table_98");
    w->scrStrings0C8 = z.make<ScrString>(16);
    w->scrStrings0C8[15] = z.scriptString("table_c8");
    w->text0D0 = z.keep("text_d0");
    w->sounds[0] = z.makeSoundName("wpn_fire");
    // Names wpn_fire a second time, so both ends of the array must resolve to one alias list.
    w->sounds[35] = z.makeSoundName("wpn_fire");
    w->sounds138[0] = z.makeSoundName("wpn_raise");
    w->sounds2A0[28] = z.makeSoundName("wpn_empty");
    // This table is an array of records that each hold a sound, reached through a pointer, unlike
    // the sound arrays stored in the weapon itself.
    w->soundList388 = z.make<SoundName>(53);
    w->soundList388[52].sound = z.makeSoundName("wpn_surface");
    w->worldModels = z.make<XModel*>(2);
    w->worldModels[1] = z.makeModel("wm_rifle", {"tag_origin"}, nullptr, {});
    w->knifeModel = z.makeModel("knife", {"tag_origin"}, nullptr, {});
    w->ammoName = z.keep("ammo_556");
    w->clipName = z.keep("clip_30");
    PhysPreset* preset = z.make<PhysPreset>();
    preset->name = z.keep("phys_rifle");
    w->physPreset = preset;
    w->values460 = counting<uint32_t>(z, 22, 460);
    w->fireRumble = z.keep("rumble_fire");
    // The tracer brings a material and an effect of its own, so loading the weapon goes one level
    // deeper here. Both tracer members name this one record.
    TracerDef* tracer = z.make<TracerDef>();
    tracer->name = z.keep("tracer_red");
    tracer->material = z.makeMaterial("tracer_mat", nullptr, {});
    tracer->effect = makeEffect(z, "fx_tracer");
    w->tracerA = tracer;
    w->tracerB = tracer;
    Laser* laser = z.make<Laser>();
    laser->name = z.keep("laser_rifle");
    w->laser = laser;
    w->sound4A0 = z.makeSoundName("wpn_raise");
    w->sounds4E0[3] = z.makeSoundName("wpn_melee");
    w->soundSet = z.make<WeaponSoundSet>();
    w->soundSet->sounds[2] = z.makeSoundName("wpn_set");
    w->altWeapon = 0x1234;
    w->weaponType = 3;
    w->weaponClass = 7;
    w->penetrateMultiplier = 2.5f;
    w->clipSize = 30;
    w->materialSet.materials[3] = hud;
    w->materialA30 = z.makeMaterial("hud_grenade", nullptr, {});
    // What the HUD shows of the weapon.
    w->hudIcon = hud;
    w->actionSlotIcon = hud;
    w->indicatorIcon = hud;
    w->hudIconRatio = 1;
    w->actionSlotIconRatio = 2;
    w->ammoCounterClip = 1;
    w->actionSlotShowsAmmo = 1;
    w->thermalToggle = 1;
    w->explosionRadius = 256;
    w->explosionCone = 45.0f;
    w->projectileName = z.keep("proj_gl");
    w->projectileModel = z.makeModel("proj_model", {"tag_origin"}, nullptr, {});
    w->projectileSoundB20 = z.makeSoundName("wpn_projectile");
    w->valuesAE8 = counting<uint32_t>(z, 53, 0xAE8);
    w->textBE0 = z.keep("text_be0");
    // This count sizes both entriesBF0 and entriesC00 at two words an entry, so 2 means four words
    // in each. The seeds 0xBF0 and 0xC00 keep their values apart.
    w->entryCountC10 = 2;
    w->entriesBF0 = counting<uint32_t>(z, 4, 0xBF0);
    w->entriesC00 = counting<uint32_t>(z, 4, 0xC00);
    w->textBE8 = z.keep("text_be8");
    // One entry of two words for entriesC08. entriesBF8 is left null and must read back so.
    w->entryCountC12 = 1;
    w->entriesC08 = counting<uint32_t>(z, 2, 0xC08);
    w->textC78 = z.keep("text_c78");
    w->nameD24 = z.scriptString("name_d24");
    w->isAltModeDef = 1;
    z.addAsset(ASSET_TYPE_WEAPON, w);
  }
};

class FFWeapon : public FFTest {};

TEST_F(FFWeapon, EveryMemberReadsBackAsWritten) {
  // Lists the sounds that really exist for this test. wpn_missing is left out on purpose, so the
  // altSound check below sees a default.
  FFSoundNames sounds({"wpn_fire", "wpn_fire_gl", "wpn_raise", "wpn_empty", "wpn_surface", "wpn_melee", "wpn_set",
                       "wpn_projectile"});
  WeaponZone wz;
  const FFLoad r = load(wz.z.write(options(FFCompression::BLOCKS_LZ4)), "weapon_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const WeaponDef* w = FFTest_Find<WeaponDef>(ASSET_TYPE_WEAPON, "iw_rifle");
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(FFTest_Get(w->text008), "WEAPON_RIFLE");
  EXPECT_STREQ(FFTest_Get(w->altWeaponName), "alt_iw_rifle");
  const XModel* vm = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "vm_rifle");
  // Asserted so that the two comparisons below cannot pass with null on both sides.
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(FFTest_Get(w->viewModels[0]), vm);
  EXPECT_EQ(FFTest_Get(w->viewModels[1]), vm);
  EXPECT_EQ(FFTest_Get(w->material040), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "hud_rifle"));
  EXPECT_EQ(FFTest_Get(w->anims[1]), FFTest_Find<XAnim>(ASSET_TYPE_XANIM, "rifle_idle"));
  EXPECT_EQ(FFTest_Get(w->anims[179]), FFTest_Find<XAnim>(ASSET_TYPE_XANIM, "rifle_fire"));
  EXPECT_EQ(FFTest_Get(w->anims[2]), nullptr);
  // Compares with the other table's slot, since the two tables share one animation.
  EXPECT_EQ(FFTest_Get(w->dualWieldAnimsRight[0]), FFTest_Get(w->anims[1]));
  EXPECT_EQ(FFTest_Get(w->dualWieldAnimsLeft), nullptr);
  EXPECT_STREQ(ScrString_GetText(w->hideTags[1]), "tag_silencer");
  // A slot without a name holds script string 0.
  EXPECT_EQ(w->hideTags[2], 0u);

  ASSERT_EQ(w->attachmentCount, 1);
  const WeaponAttachment* a = FFTest_Get(w->attachments[0]);
  // Must be the registered attachment itself. The test stops here otherwise, because the checks
  // below read through the pointer.
  ASSERT_EQ(a, FFTest_Find<WeaponAttachment>(ASSET_TYPE_ATTACHMENT, "gl"));
  EXPECT_STREQ(FFTest_Get(a->text08), "gl_desc");
  EXPECT_EQ(a->type, 1u);
  EXPECT_EQ(a->weaponClassOverride, 6u);
  EXPECT_EQ(FFTest_Get(a->worldModels[0]), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "gl_wm"));
  EXPECT_EQ(FFTest_Get(a->viewModels), nullptr);
  EXPECT_EQ(FFTest_Get(a->scopeModels[31]), nullptr);
  EXPECT_STREQ(ScrString_GetText(a->knifeTagOverride), "tag_knife_alt");
  EXPECT_TRUE(isCounting(FFTest_Get(a->chargeSettings), 7, 70));
  EXPECT_TRUE(isCounting(FFTest_Get(a->adsSettings), 18, 180));
  ASSERT_EQ(a->overrideCount, 3u);
  EXPECT_EQ(a->overrideFieldIds[1], 1336);
  EXPECT_STREQ(FFTest_Get(a->overrides[0].text), "_mod");
  float scale;
  std::memcpy(&scale, a->overrides[1].number, sizeof(scale));
  EXPECT_EQ(scale, 1.5f);
  EXPECT_STREQ(FFTest_Get(a->overrides[2].text), "fx_alt_flash");

  EXPECT_EQ(w->animOverrides[0].animIndex, 24);
  EXPECT_EQ(w->animOverrides[0].time, 2500);
  EXPECT_EQ(FFTest_Get(w->animOverrides[0].anim), FFTest_Find<XAnim>(ASSET_TYPE_XANIM, "rifle_reload_gl"));
  EXPECT_EQ(w->soundOverrides[0].soundKind, 3);
  EXPECT_EQ(FFTest_Get(w->soundOverrides[0].sound), sounds["wpn_fire_gl"]);
  // A list no zone brings becomes a default under its name.
  const SoundAliasList* missing = FFTest_Get(w->soundOverrides[0].altSound);
  EXPECT_EQ(FFTest_SoundName(missing), "wpn_missing");
  EXPECT_EQ(missing, FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "wpn_missing"));
  // The name alone would match for a real list too, so this confirms that the record is a default.
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_SOUND, "wpn_missing"));
  EXPECT_EQ(w->fxOverrides[0].fxKind, 4);
  const FxEffectDef* flash = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx_flash");
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(FFTest_Get(w->flashEffects[0]), flash);
  EXPECT_EQ(FFTest_Get(w->effects0C0[15]), flash);
  EXPECT_EQ(FFTest_Get(w->fxOverrides[0].altFx), FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx_flash_alt"));
  EXPECT_EQ(FFTest_Get(w->projectileEffectB18), FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx_trail"));
  EXPECT_TRUE(isCounting(FFTest_Get(w->reloadOverrides), 8, 800));
  EXPECT_EQ(w->attachmentPairs[0].attachment, 1u);
  EXPECT_STREQ(ScrString_GetText(w->attachmentPairs[0].first[35]), "pair_last");
  EXPECT_EQ(FFTest_Get(w->attachmentPairs[0].second), nullptr);
  EXPECT_STREQ(ScrString_GetText(w->scrStrings098[4]), "table_98");
  EXPECT_STREQ(ScrString_GetText(w->scrStrings0C8[15]), "table_c8");
  EXPECT_STREQ(FFTest_Get(w->text0D0), "text_d0");

  EXPECT_EQ(FFTest_Get(w->sounds[0]), sounds["wpn_fire"]);
  EXPECT_EQ(FFTest_Get(w->sounds[35]), sounds["wpn_fire"]);
  EXPECT_EQ(FFTest_Get(w->sounds[1]), nullptr);
  EXPECT_EQ(FFTest_Get(w->sounds138[0]), sounds["wpn_raise"]);
  EXPECT_EQ(FFTest_Get(w->sounds2A0[28]), sounds["wpn_empty"]);
  EXPECT_EQ(FFTest_Get(w->soundList388[52].sound), sounds["wpn_surface"]);
  // An empty slot in a table that exists, followed by a table that was not stored at all: both
  // have to come back as null.
  EXPECT_EQ(FFTest_Get(w->soundList388[0].sound), nullptr);
  EXPECT_EQ(FFTest_Get(w->soundList390), nullptr);
  EXPECT_EQ(FFTest_Get(w->sound4A0), sounds["wpn_raise"]);
  EXPECT_EQ(FFTest_Get(w->sounds4E0[3]), sounds["wpn_melee"]);
  EXPECT_EQ(FFTest_Get(w->soundSet[0].sounds[2]), sounds["wpn_set"]);
  EXPECT_EQ(FFTest_Get(w->projectileSoundB20), sounds["wpn_projectile"]);

  EXPECT_EQ(FFTest_Get(w->worldModels[1]), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "wm_rifle"));
  EXPECT_EQ(FFTest_Get(w->knifeModel), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "knife"));
  EXPECT_STREQ(FFTest_Get(w->ammoName), "ammo_556");
  EXPECT_STREQ(FFTest_Get(w->clipName), "clip_30");
  EXPECT_EQ(FFTest_Get(w->sharedAmmoCapName), nullptr);
  EXPECT_EQ(FFTest_Get(w->physPreset), FFTest_Find<PhysPreset>(ASSET_TYPE_PHYSPRESET, "phys_rifle"));
  EXPECT_TRUE(isCounting(FFTest_Get(w->values460), 22, 460));
  EXPECT_STREQ(FFTest_Get(w->fireRumble), "rumble_fire");
  const TracerDef* tracer = FFTest_Find<TracerDef>(ASSET_TYPE_TRACER, "tracer_red");
  ASSERT_NE(tracer, nullptr);
  EXPECT_EQ(FFTest_Get(w->tracerA), tracer);
  EXPECT_EQ(FFTest_Get(w->tracerB), tracer);
  EXPECT_EQ(FFTest_Get(tracer->material), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "tracer_mat"));
  EXPECT_EQ(FFTest_Get(tracer->effect), FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx_tracer"));
  EXPECT_EQ(FFTest_Get(w->laser), FFTest_Find<Laser>(ASSET_TYPE_LASER, "laser_rifle"));
  EXPECT_EQ(w->altWeapon, 0x1234u);
  EXPECT_EQ(w->weaponType, 3);
  EXPECT_EQ(w->weaponClass, 7);
  EXPECT_EQ(w->penetrateMultiplier, 2.5f);
  EXPECT_EQ(w->clipSize, 30);
  EXPECT_EQ(w->isAltModeDef, 1);
  // material040 was compared with the lookup by name above, so matching it is enough for the
  // members that share the material.
  EXPECT_EQ(FFTest_Get(w->materialSet.materials[3]), FFTest_Get(w->material040));
  EXPECT_EQ(FFTest_Get(w->materialA30), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "hud_grenade"));
  EXPECT_EQ(FFTest_Get(w->hudIcon), FFTest_Get(w->material040));
  EXPECT_EQ(FFTest_Get(w->actionSlotIcon), FFTest_Get(w->material040));
  EXPECT_EQ(FFTest_Get(w->indicatorIcon), FFTest_Get(w->material040));
  EXPECT_EQ(w->hudIconRatio, 1);
  EXPECT_EQ(w->actionSlotIconRatio, 2);
  EXPECT_EQ(w->ammoCounterClip, 1);
  EXPECT_EQ(w->actionSlotShowsAmmo, 1);
  EXPECT_EQ(w->thermalToggle, 1);
  EXPECT_EQ(w->explosionRadius, 256);
  EXPECT_EQ(w->explosionCone, 45.0f);
  EXPECT_STREQ(FFTest_Get(w->projectileName), "proj_gl");
  EXPECT_EQ(FFTest_Get(w->projectileModel), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "proj_model"));
  EXPECT_TRUE(isCounting(FFTest_Get(w->valuesAE8), 53, 0xAE8));
  EXPECT_EQ(FFTest_Get(w->valuesAE0), nullptr);
  EXPECT_STREQ(FFTest_Get(w->textBE0), "text_be0");
  EXPECT_TRUE(isCounting(FFTest_Get(w->entriesBF0), 4, 0xBF0));
  EXPECT_TRUE(isCounting(FFTest_Get(w->entriesC00), 4, 0xC00));
  EXPECT_STREQ(FFTest_Get(w->textBE8), "text_be8");
  EXPECT_EQ(FFTest_Get(w->entriesBF8), nullptr);
  EXPECT_TRUE(isCounting(FFTest_Get(w->entriesC08), 2, 0xC08));
  EXPECT_STREQ(FFTest_Get(w->textC78), "text_c78");
  EXPECT_STREQ(ScrString_GetText(w->nameD24), "name_d24");
  EXPECT_EQ(w->nameD64, 0u);
}

// The records the weapon holds hand their data to their hooks in load
// order: the view model's and the attachment's before the animations, the
// tracer's material after the knife model.
TEST_F(FFWeapon, HooksOfTheRecordsItHoldsRunInLoadOrder) {
  // No sound list is created here, so the weapon's sound names resolve to defaults, and the hook
  // list below is still expected to hold materials alone.
  FFSoundNames sounds({});
  WeaponZone wz;
  const FFLoad r = load(wz.z.write(options(FFCompression::STORED)), "weapon_zone");
  ASSERT_FALSE(r.failed) << r.error;
  // Follows the order in which the weapon's members are read: material040 first, then the material
  // inside the tracer, then materialA30. The later members that name hud_rifle again add no entry.
  const std::vector<std::string> expected = {
      "R_CreateMaterialConstantBuffers hud_rifle 0",
      "R_CreateMaterialConstantBuffers tracer_mat 0",
      "R_CreateMaterialConstantBuffers hud_grenade 0",
  };
  // Comparing the whole list catches a hook that is missing, repeated or out of order.
  EXPECT_EQ(FFTest_Hooks(), expected);
}

// Texts of overrides of value types 4 to 9 do not exist; those of the other
// types follow the override array, in index order.
TEST_F(FFWeapon, AttachmentOverridesStoreTextsOnlyForTextTypes) {
  FFZone z("attachment_zone");
  WeaponAttachment* a = makeAttachment(z, "grip");
  // Drops both model lists so that the zone holds the attachment without any model.
  a->worldModels = nullptr;
  a->scopeModels = nullptr;
  z.addAsset(ASSET_TYPE_ATTACHMENT, a);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "attachment_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const WeaponAttachment* l = FFTest_Find<WeaponAttachment>(ASSET_TYPE_ATTACHMENT, "grip");
  ASSERT_NE(l, nullptr);
  const uint8_t* overrides = reinterpret_cast<const uint8_t*>(FFTest_Get(l->overrides));
  const uint8_t* first = reinterpret_cast<const uint8_t*>(FFTest_Get(l->overrides[0].text));
  const uint8_t* third = reinterpret_cast<const uint8_t*>(FFTest_Get(l->overrides[2].text));
  // The first text starts right behind the array of three overrides, with no padding between.
  EXPECT_EQ(first, overrides + 3 * sizeof(WeaponAttachmentField));
  // The third override's text follows "_mod" and its terminator, 5 bytes on. Nothing lies between
  // them, which shows that the number override in the middle stored no text.
  EXPECT_EQ(third, first + std::strlen("_mod") + 1);
  float scale;
  std::memcpy(&scale, l->overrides[1].number, sizeof(scale));
  EXPECT_EQ(scale, 1.5f);
}

// The walk from a weapon reaches its attachment, models, animations,
// materials, tracer, laser, physics preset and sounds, and gives its script
// strings the database's user.
TEST_F(FFWeapon, TheWalkMarksWhatAWeaponNames) {
  FFSoundNames sounds({"wpn_fire", "wpn_fire_gl", "wpn_raise", "wpn_empty", "wpn_surface", "wpn_melee", "wpn_set",
                       "wpn_projectile"});
  // A material that the weapon does not name, loaded from a zone of its own. It has to stay
  // unmarked, which shows that the walk follows references and does not mark whatever is loaded.
  FFZone other("unnamed_zone");
  other.addAsset(ASSET_TYPE_MATERIAL, other.makeMaterial("mat_unnamed", nullptr, {}));
  ASSERT_FALSE(load(other.write(options(FFCompression::STORED)), "unnamed_zone").failed);
  WeaponZone wz;
  ASSERT_FALSE(load(wz.z.write(options(FFCompression::STORED)), "weapon_zone").failed);
  const WeaponDef* w = FFTest_Find<WeaponDef>(ASSET_TYPE_WEAPON, "iw_rifle");
  ASSERT_NE(w, nullptr);
  // The three strings sit at different depths: in the weapon's own table, in a table behind an
  // attachment pair, and in the attachment. Their ids are kept to check the user bits after the
  // walk.
  const ScrString tag = w->hideTags[0];
  const ScrString pair = w->attachmentPairs[0].first[35];
  const ScrString knifeTag = FFTest_Get(w->attachments[0])->knifeTagOverride;
  // Moves the database's use of the strings to the transfer user, so that a database bit found
  // later was put there by the walk.
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  // Confirms that the bit is really gone beforehand; otherwise the last check would prove nothing.
  ASSERT_FALSE(ScrString_GetUserBits(tag) & SCR_USER_DATABASE);
  ASSERT_TRUE(FFTest_WalkFrom(ASSET_TYPE_WEAPON, "iw_rifle"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_WEAPON, "iw_rifle"));
  // gl_wm hangs from the attachment, so its mark shows that the walk went on through that record.
  for (const char* m : {"vm_rifle", "wm_rifle", "knife", "gl_wm", "proj_model"})
    EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_XMODEL, m)) << m;
  for (const char* m : {"rifle_idle", "rifle_fire", "rifle_reload_gl"}) EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_XANIM, m)) << m;
  for (const char* m : {"hud_rifle", "tracer_mat", "hud_grenade"}) EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_MATERIAL, m)) << m;
  EXPECT_FALSE(FFTest_Marked(ASSET_TYPE_MATERIAL, "mat_unnamed"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_ATTACHMENT, "gl"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_TRACER, "tracer_red"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_LASER, "laser_rifle"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_PHYSPRESET, "phys_rifle"));
  // fx_tracer is reached through the tracer, the others from the weapon or its override record.
  for (const char* f : {"fx_flash", "fx_flash_alt", "fx_trail", "fx_tracer"}) EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, f)) << f;
  // wpn_missing is expected as well: a default list the weapon refers to is marked like a real
  // one.
  for (const char* s : {"wpn_fire", "wpn_fire_gl", "wpn_missing", "wpn_raise", "wpn_empty", "wpn_surface", "wpn_melee",
                        "wpn_set", "wpn_projectile"})
    EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SOUND, s)) << s;
  EXPECT_FALSE(FFTest_Marked(ASSET_TYPE_SOUND, "null"));
  for (ScrString s : {tag, pair, knifeTag}) EXPECT_TRUE(ScrString_GetUserBits(s) & SCR_USER_DATABASE);
}

// A sound name the zone names twice takes one cell; the second member
// names it by offset and is looked up again.
TEST_F(FFWeapon, ASoundNameNamedTwiceSharesItsCell) {
  FFSoundNames sounds({"wpn_fire"});
  FFZone z("shared_zone");
  WeaponDef* w = z.make<WeaponDef>();
  w->name = z.keep("w");
  w->sounds[0] = z.makeSoundName("wpn_fire");
  w->sounds[1] = z.makeSoundName("wpn_fire");
  z.addAsset(ASSET_TYPE_WEAPON, w);
  // Written once so that the raw stream can be examined before anything is loaded.
  z.write(options(FFCompression::STORED));
  const std::vector<uint8_t>& content = z.writer().content();
  // The weapon is the zone's one asset, so index 0 gives the place of its header in the content.
  const uint64_t header = z.writer().headerOffset(0);
  uint64_t first, second;
  // Copies the stored pointers as bytes, since the content is a byte vector and the header need
  // not be aligned in it. The two entries are 8 bytes apart.
  std::memcpy(&first, &content[header + offsetof(WeaponDef, sounds)], 8);
  std::memcpy(&second, &content[header + offsetof(WeaponDef, sounds) + 8], 8);
  // The first member holds the marker saying that its data follows in the stream.
  EXPECT_EQ(first, DB_PTR_FOLLOW);
  // The second holds a reference instead, with the block's index in its upper 32 bits. It points
  // back into the large block, so the name is not stored again.
  EXPECT_EQ(second >> 32, uint64_t{XFILE_BLOCK_LARGE});
  // The zone is written a second time for the load. The values looked at above were already copied
  // out of the writer's content.
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "shared_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const WeaponDef* l = FFTest_Find<WeaponDef>(ASSET_TYPE_WEAPON, "w");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(FFTest_Get(l->sounds[0]), sounds["wpn_fire"]);
  // Going through the shared cell must give the same alias list as the member whose data followed.
  EXPECT_EQ(FFTest_Get(l->sounds[1]), sounds["wpn_fire"]);
}

}  // namespace
