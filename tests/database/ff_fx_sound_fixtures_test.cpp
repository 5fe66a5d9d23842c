// An effect and sound names made by hand, byte for byte
// (tests/database/fixtures): the engine's loader must place every record
// where the stream rules put it (an element's samples, visual, linked
// effects and extra byte in that order; name cells 8-aligned, their texts
// shared with an alias list's own name, a second use naming the first
// cell), and the writer must write exactly those files.
#include <cstdint>
#include <cstring>
#include <sstream>

#include "ff_fx_sound_env.h"

namespace {

std::vector<uint8_t> readHex(const std::string& name) {
  return FFTest_ReadHexFile(FFTest_FixturePath(name));
}

void soundNamesFixture(FFZone& z) {
  z.addAsset(ASSET_TYPE_SOUND, FFTest_AliasList(z, FFTEST_DEFAULT_SOUND, 0));
  SoundAliasList* a = FFTest_AliasList(z, "snd/a", 0);
  a->subListCount = 1;
  a->subLists = z.make<SndSubList>();
  a->subLists[0] = SndSubList{0xEF, 0xBE};
  z.addAsset(ASSET_TYPE_SOUND, a);
  EquipSndTable* t = FFTest_Named<EquipSndTable>(z, "eq");
  t->countC = 2;
  t->defaultRow = z.make<EquipSndPair>(2);
  t->defaultRow[0] = {a, FFTest_Named<SoundAliasList>(z, "snd/b")};
  t->defaultRow[1] = {a, nullptr};
  z.addAsset(ASSET_TYPE_EQUIPSNDTABLE, t);
}

void effectFixture(FFZone& z) {
  z.addAsset(ASSET_TYPE_FX, FFTest_Effect(z, FFTEST_DEFAULT_FX, 0));
  FxEffectDef* f = FFTest_Effect(z, "fx/f", 1);
  FxElemDef& e = f->elemDefs[0];
  e.elemType = 16;
  e.visualCount = 1;
  std::memset(e.velSamples, 0x11, sizeof(FxFirstSample));
  std::memset(e.visSamples, 0x22, sizeof(FxSecondSample));
  e.visual.effect = f;
  e.linkedEffects[1] = FFTest_Named<FxEffectDef>(z, "fx/g");
  e.extraByte = z.make<uint8_t>();
  e.extraByte[0] = 0x5A;
  z.addAsset(ASSET_TYPE_FX, f);
}

class FFFxSoundFixtures : public FFFxSoundTest {};

TEST_F(FFFxSoundFixtures, TheHandMadeEffectLoads) {
  const std::vector<uint8_t> file = readHex("effect_stored.ffhex");
  ASSERT_EQ(file.size(), 44u + 844);
  const FFLoad r = load(file, "fixture_fx");
  ASSERT_FALSE(r.failed) << r.error;
  const XBlock& large = DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_LARGE];
  ASSERT_EQ(large.size, 610u);
  const uint8_t* at = large.data;

  const FxEffectDef* f = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(f->name)), at + 68);
  const FxElemDef* e = FFTest_Get(f->elemDefs);
  // The zone holds the element record at 4 modulo 8; the definition reads
  // an aligned copy of it (its one visual in place, nothing else to move).
  EXPECT_EQ(reinterpret_cast<uintptr_t>(at + 76) & 7, 4u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(e) & 7, 0u);
  EXPECT_EQ(std::memcmp(e, at + 76, sizeof(FxElemDef)), 0);
  EXPECT_EQ(e->elemType, 16);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(e->velSamples)), at + 396);
  EXPECT_EQ(FFTest_Get(e->velSamples)->data[95], 0x11);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(e->visSamples)), at + 492);
  EXPECT_EQ(FFTest_Get(e->visSamples)->data[111], 0x22);
  // The effect names itself: the default its name made while it loaded
  // became the effect.
  EXPECT_EQ(FFTest_Get(e->visual.effect), f);
  const FxEffectDef* g = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/g");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_FX, "fx/g"));
  EXPECT_EQ(FFTest_Get(e->linkedEffects[1]), g);
  EXPECT_STREQ(reinterpret_cast<const char*>(at + 604), "fx/g");
  EXPECT_EQ(FFTest_Get(e->linkedEffects[0]), nullptr);
  EXPECT_EQ(FFTest_Get(e->linkedEffects[2]), nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(e->extraByte)), at + 609);
  EXPECT_EQ(at[609], 0x5A);
}

TEST_F(FFFxSoundFixtures, TheHandMadeSoundNamesLoad) {
  const std::vector<uint8_t> file = readHex("sound_names_stored.ffhex");
  ASSERT_EQ(file.size(), 44u + 390);
  const FFLoad r = load(file, "fixture_snd");
  ASSERT_FALSE(r.failed) << r.error;
  const XBlock& large = DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_LARGE];
  ASSERT_EQ(large.size, 134u);
  const uint8_t* at = large.data;

  const SoundAliasList* a = FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(a->name)), at + 61);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(a->subLists)), at + 68);
  EXPECT_EQ(a->subLists[0].first, 0xEF);
  EXPECT_EQ(a->subLists[0].count, 0xBE);
  const EquipSndTable* t = FFTest_Find<EquipSndTable>(ASSET_TYPE_EQUIPSNDTABLE, "eq");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(t->name)), at + 70);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(t->defaultRow)), at + 76);
  // The cells: the first holds the list's own text, the second its text
  // right after it.
  EXPECT_EQ(DB_ReadPointer(at + 112), at + 61);
  EXPECT_EQ(DB_ReadPointer(at + 120), at + 128);
  EXPECT_STREQ(reinterpret_cast<const char*>(at + 128), "snd/b");
  // And the members are the alias lists of those names.
  const SoundAliasList* b = FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/b");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_SOUND, "snd/b"));
  EXPECT_EQ(FFTest_Get(t->defaultRow[0].first), a);
  EXPECT_EQ(FFTest_Get(t->defaultRow[0].second), b);
  EXPECT_EQ(FFTest_Get(t->defaultRow[1].first), a);
  EXPECT_EQ(FFTest_Get(t->defaultRow[1].second), nullptr);
}

TEST_F(FFFxSoundFixtures, TheWriterWritesTheHandMadeFilesExactly) {
  FFZone z("fixture_snd");
  soundNamesFixture(z);
  EXPECT_EQ(z.write(options(FFCompression::STORED)), readHex("sound_names_stored.ffhex"));
  FFZone fx("fixture_fx");
  effectFixture(fx);
  EXPECT_EQ(fx.write(options(FFCompression::STORED)), readHex("effect_stored.ffhex"));
}

}  // namespace
