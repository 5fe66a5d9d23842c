// Effects and sounds named by text, through the engine's own zone loading:
// zone sets on the database thread, names resolving to assets of zones
// loaded before, of the same zone loaded later, or to defaults made from
// the defaults another zone brings; freeing the level keeps nothing of it.
#include "db_zone_test_env.h"

namespace {

class FxSoundZones : public ZoneTest {};

template <typename T>
T* named(FFZone& z, const std::string& name) {
  T* r = z.make<T>();
  r->name = z.keep(name);
  return r;
}

// The header of an entry, without handing it out (a header handed out is
// kept as a default when its zone goes).
const void* headerOf(XAssetType type, const char* name) {
  DBSharedScope shared;
  const XAssetEntry* e = DB_FindAssetEntry(type, name);
  return e ? e->header.data : nullptr;
}

FxEffectDef* effect(FFZone& z, const std::string& name, int32_t elements) {
  FxEffectDef* fx = named<FxEffectDef>(z, name);
  fx->elemDefCountLooping = elements;
  fx->elemDefs = z.make<FxElemDef>(static_cast<size_t>(elements));
  return fx;
}

TEST_F(FxSoundZones, NamesResolveAsZonesLoadOnTheDatabaseThread) {
  ZoneTest_Install("zt_fxsnd_common", [](FFZone& z) {
    z.addAsset(ASSET_TYPE_FX, effect(z, "vfx/code/missing_fx_vizu", 0));
    z.addAsset(ASSET_TYPE_SOUND, named<SoundAliasList>(z, "null"));
    z.addAsset(ASSET_TYPE_FX, effect(z, "fx/common", 0));
    z.addAsset(ASSET_TYPE_SOUND, named<SoundAliasList>(z, "snd/common"));
  });
  ZoneTest_Install("zt_fxsnd_level", [](FFZone& z) {
    FxEffectDef* fx = effect(z, "fx/level", 1);
    fx->elemDefs[0].linkedEffects[0] = named<FxEffectDef>(z, "fx/common");
    fx->elemDefs[0].linkedEffects[1] = named<FxEffectDef>(z, "fx/later");
    fx->elemDefs[0].linkedEffects[2] = named<FxEffectDef>(z, "fx/nowhere");
    z.addAsset(ASSET_TYPE_FX, fx);
    EquipSndTable* t = named<EquipSndTable>(z, "equip_level");
    t->countC = 2;
    t->defaultRow = z.make<EquipSndPair>(2);
    t->defaultRow[0] = {named<SoundAliasList>(z, "snd/common"), named<SoundAliasList>(z, "snd/nowhere")};
    t->defaultRow[1] = {named<SoundAliasList>(z, "snd/common"), nullptr};
    z.addAsset(ASSET_TYPE_EQUIPSNDTABLE, t);
    z.addAsset(ASSET_TYPE_FX, effect(z, "fx/later", 2));
  });
  load("zt_fxsnd_common", DB_ZONE_FLAG_100, DB_LOAD_SYNC);
  load("zt_fxsnd_level", DB_ZONE_LEVEL);
  DB_SyncZoneLoads();

  const FxEffectDef* fx = static_cast<const FxEffectDef*>(headerOf(ASSET_TYPE_FX, "fx/level"));
  ASSERT_NE(fx, nullptr);
  const FxElemDef& e = fx->elemDefs[0];
  EXPECT_EQ(static_cast<const void*>(DB_ReadPointer(&e.linkedEffects[0])),
            headerOf(ASSET_TYPE_FX, "fx/common"));
  const FxEffectDef* later = static_cast<const FxEffectDef*>(DB_ReadPointer(&e.linkedEffects[1]));
  ASSERT_EQ(static_cast<const void*>(later), headerOf(ASSET_TYPE_FX, "fx/later"));
  EXPECT_EQ(later->elemDefCountLooping, 2);
  EXPECT_FALSE(DB_IsAssetDefault(ASSET_TYPE_FX, "fx/later"));
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_FX, "fx/nowhere"));
  const EquipSndTable* t =
      static_cast<const EquipSndTable*>(headerOf(ASSET_TYPE_EQUIPSNDTABLE, "equip_level"));
  ASSERT_NE(t, nullptr);
  const void* common = headerOf(ASSET_TYPE_SOUND, "snd/common");
  EXPECT_EQ(DB_ReadPointer(&t->defaultRow[0].first), common);
  EXPECT_EQ(DB_ReadPointer(&t->defaultRow[1].first), common);
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_SOUND, "snd/nowhere"));
  EXPECT_EQ(DB_ReadPointer(&t->defaultRow[0].second), headerOf(ASSET_TYPE_SOUND, "snd/nowhere"));

  // Freeing the level takes the defaults only it named with it.
  freeZones(DB_ZONE_LEVEL);
  DB_SyncZoneLoads();
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_FX, "fx/level"));
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_FX, "fx/nowhere"));
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_SOUND, "snd/nowhere"));
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_SOUND, "snd/common"));
}

}  // namespace
