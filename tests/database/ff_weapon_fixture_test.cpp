// A weapon made by hand, byte for byte (tests/database/fixtures): the
// engine's loader must read it, placing every member where the stream
// rules put it, and the writer must write exactly it, so that a mistake in
// the 3560-byte layout that the generated loader and writer share shows.
#include <sstream>

#include "ff_sound_names.h"

namespace {

std::vector<uint8_t> readHex(const std::string& name) {
  return FFTest_ReadHexFile(FFTest_FixturePath(name));
}

void weaponFixture(FFZone& z) {
  WeaponDef* w = z.make<WeaponDef>();
  w->name = z.keep("fx/rifle1");
  w->hideTags = z.make<ScrString>(32);
  w->hideTags[0] = z.scriptString("tag_a");
  w->attachments = z.make<WeaponAttachment*>(1);  // listed, but none counted
  w->sounds[0] = z.makeSoundName("snd_a");
  w->sounds[1] = z.makeSoundName("snd_a");
  TracerDef* tracer = z.make<TracerDef>();
  tracer->name = z.keep("fx/tr");
  w->tracerA = tracer;
  w->soundSet = z.make<WeaponSoundSet>();
  w->soundSet->sounds[0] = z.makeSoundName("snd_b");
  w->weaponType = 2;
  w->entryCountC10 = 1;
  w->entriesBF0 = z.make<uint32_t>(2);
  w->entriesBF0[0] = 0x11111111;
  w->entriesBF0[1] = 0x22222222;
  w->entriesC00 = z.make<uint32_t>(2);
  w->entriesC00[0] = 0x33333333;
  w->entriesC00[1] = 0x44444444;
  w->textBE8 = z.keep("e");
  w->nameD24 = z.scriptString("tag_a");
  z.addAsset(ASSET_TYPE_WEAPON, w);
}

class FFWeaponFixture : public FFTest {};

TEST_F(FFWeaponFixture, TheHandMadeWeaponLoads) {
  FFSoundNames sounds({"snd_a", "snd_b"});
  const std::vector<uint8_t> file = readHex("weapon_stored.ffhex");
  ASSERT_EQ(file.size(), 44u + 4068);
  const FFLoad r = load(file, "fixture_weapon");
  ASSERT_FALSE(r.failed) << r.error;
  const XBlock* blocks = DB_GetZoneFileBlocks(r.zone);
  ASSERT_EQ(blocks[XFILE_BLOCK_LARGE].size, 290u);
  const uint8_t* at = blocks[XFILE_BLOCK_LARGE].data;

  const WeaponDef* w = FFTest_Find<WeaponDef>(ASSET_TYPE_WEAPON, "fx/rifle1");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(w->name)), at + 40);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(w->hideTags)), at + 52);
  EXPECT_STREQ(ScrString_GetText(w->hideTags[0]), "tag_a");
  EXPECT_EQ(w->hideTags[31], 0u);
  // An empty list that follows still rounds the position to 8.
  EXPECT_EQ(w->attachmentCount, 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(w->attachments)), at + 184);
  // The first sound's cell holds the name; the second member named it.
  EXPECT_EQ(DB_ReadPointer(at + 184), at + 192);
  EXPECT_STREQ(reinterpret_cast<const char*>(at + 192), "snd_a");
  EXPECT_EQ(FFTest_Get(w->sounds[0]), sounds["snd_a"]);
  EXPECT_EQ(FFTest_Get(w->sounds[1]), sounds["snd_a"]);
  const TracerDef* tracer = FFTest_Find<TracerDef>(ASSET_TYPE_TRACER, "fx/tr");
  ASSERT_NE(tracer, nullptr);
  EXPECT_EQ(FFTest_Get(w->tracerA), tracer);
  EXPECT_EQ(DB_ReadPointer(at + 200), tracer);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(tracer->name)), at + 208);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(w->soundSet)), at + 216);
  EXPECT_EQ(DB_ReadPointer(at + 256), at + 264);
  EXPECT_EQ(FFTest_Get(w->soundSet->sounds[0]), sounds["snd_b"]);
  EXPECT_EQ(w->weaponType, 2);
  // The text at 0xBE8 lies between the two pairs of entries in the stream.
  ASSERT_EQ(w->entryCountC10, 1);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(w->entriesBF0)), at + 272);
  EXPECT_EQ(w->entriesBF0[1], 0x22222222u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(w->entriesC00)), at + 280);
  EXPECT_EQ(w->entriesC00[0], 0x33333333u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(w->textBE8)), at + 288);
  EXPECT_EQ(FFTest_Get(w->entriesBF8), nullptr);
  EXPECT_STREQ(ScrString_GetText(w->nameD24), "tag_a");
}

TEST_F(FFWeaponFixture, TheWriterWritesTheHandMadeWeaponExactly) {
  FFZone z("fixture_weapon");
  weaponFixture(z);
  const std::vector<uint8_t> written = z.write(options(FFCompression::STORED));
  const std::vector<uint8_t> fixture = readHex("weapon_stored.ffhex");
  ASSERT_EQ(written.size(), fixture.size());
  for (size_t i = 0; i < fixture.size(); ++i) ASSERT_EQ(written[i], fixture[i]) << "first difference at byte " << i;
}

}  // namespace
