// Animations: writer-made zones loaded through the engine's loader, every
// array and delta part read back with frame indices as wide as the frame
// count asks, the add step's hook, and the walk holding their strings.
#include <cstring>

#include "bgame/bg_scripted_anims.h"
#include "ff_asset_env.h"

namespace {

// Fills a new zone array with seed, seed + 1 and so on, converted to T. expectCounting repeats the
// same sum and cast, so a pair of calls agrees when type, count and seed match; a signed array
// seeded with -5 holds -5, -4.
template <typename T>
T* counting(FFZone& z, size_t count, int seed) {
  T* p = z.make<T>(count);
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<T>(seed + static_cast<int>(i));
  return p;
}

// Returns void because ASSERT_NE needs to return early. A null array ends only this helper, not
// the test that called it. On a mismatch the message gives the element's index.
template <typename T>
void expectCounting(const T* p, size_t count, int seed) {
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(p[i], static_cast<T>(seed + static_cast<int>(i))) << i;
}

// An animation of numframes frames with every array filled, two
// entries of the second list (counts 2 and 3) and the given delta parts.
XAnim* makeAnim(FFZone& z, const std::string& name, uint16_t numframes, XAnimDeltaPart* part) {
  // The counts and seeds used here are repeated as literals in expectAnim, so a change to either
  // function needs the same change in the other.
  XAnim* a = z.make<XAnim>();
  a->name = z.keep(name);
  a->numframes = numframes;
  a->framerate = 30.0f;
  a->boneCount = 2;
  a->names = z.make<ScrString>(2);
  // This string is unique to the animation, while the others are the same text in each one, so a
  // zone with several animations also covers shared strings.
  a->names[0] = z.scriptString(name + "_root");
  a->names[1] = z.scriptString("j_spine");
  a->notifyCount = 2;
  a->notify = z.make<XAnimNotetrack>(2);
  a->notify[0].name = z.scriptString("footstep");
  a->notify[0].time = 0.25f;
  a->notify[1].name = z.scriptString("end");
  a->notify[1].time = 1.0f;
  // May be null, which makes an animation without delta movement.
  a->deltaPart = part;
  a->dataByteCount = 3;
  a->dataByte = counting<uint8_t>(z, 3, 1);
  a->dataShortCount = 2;
  a->dataShort = counting<int16_t>(z, 2, -5);
  a->dataIntCount = 2;
  a->dataInt = counting<int32_t>(z, 2, 1000);
  a->randomDataShortCount = 3;
  a->randomDataShort = counting<int16_t>(z, 3, 40);
  a->randomDataByteCount = 5;
  a->randomDataByte = counting<uint8_t>(z, 5, 50);
  a->randomDataIntCount = 1;
  a->randomDataInt = counting<int32_t>(z, 1, 60);
  a->indexCount = 4;
  // Only one of the two index fields is filled, chosen by the frame count. The wide values start
  // at 300, which does not fit in a byte, so reading them at the wrong width cannot pass.
  if (XAnimDeltaFramesAreWide(numframes))
    a->indices16 = counting<uint16_t>(z, 4, 300);
  else
    a->indices8 = counting<uint8_t>(z, 4, 70);
  a->secondName = z.keep(name + "_alt");
  a->entryCount = 2;
  a->entryNames = z.make<ScrString>(2);
  a->entryNames[0] = z.scriptString("entry_a");
  a->entryNames[1] = z.scriptString("entry_b");
  a->entryBytes = counting<uint8_t>(z, 6, 80);
  // These counts fix the lengths of the two index arrays below: 2 + 3 = 5, and 5 + 2 * 2 = 9.
  // Changing a count means resizing both.
  a->entryCounts = z.make<uint16_t>(2);
  a->entryCounts[0] = 2;
  a->entryCounts[1] = 3;
  a->entryIndices = counting<uint16_t>(z, 5, 90);
  a->entryIndicesB = counting<uint16_t>(z, 9, 100);
  // Holds one value per entry for each frame and one extra frame: (10 + 1) * 2 = 22 values for ten
  // frames, 514 for 256.
  a->entryFrames = counting<uint32_t>(z, (size_t{numframes} + 1) * 2, 7);
  a->scriptedViewmodel = counting<uint8_t>(z, 8, 110);
  return a;
}

// Checks an animation from makeAnim after loading. It asks XAnimDeltaFramesAreWide the same
// question makeAnim did, so both look at the same index field.
void expectAnim(const XAnim* a, const std::string& name, uint16_t numframes) {
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(FFTest_Get(a->name), name.c_str());
  EXPECT_EQ(a->numframes, numframes);
  EXPECT_EQ(a->framerate, 30.0f);
  EXPECT_STREQ(ScrString_GetText(a->names[0]), (name + "_root").c_str());
  EXPECT_STREQ(ScrString_GetText(a->notify[0].name), "footstep");
  EXPECT_EQ(a->notify[1].time, 1.0f);
  expectCounting(FFTest_Get(a->dataByte), 3, 1);
  expectCounting(FFTest_Get(a->dataShort), 2, -5);
  expectCounting(FFTest_Get(a->dataInt), 2, 1000);
  expectCounting(FFTest_Get(a->randomDataShort), 3, 40);
  expectCounting(FFTest_Get(a->randomDataByte), 5, 50);
  expectCounting(FFTest_Get(a->randomDataInt), 1, 60);
  if (XAnimDeltaFramesAreWide(numframes)) {
    expectCounting(FFTest_Get(a->indices16), 4, 300);
    // The preceding data includes byte arrays of odd length, so the 16-bit indices would not land
    // on an even address by chance alone.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(FFTest_Get(a->indices16)) % 2, 0u);
  } else {
    expectCounting(FFTest_Get(a->indices8), 4, 70);
  }
  EXPECT_STREQ(FFTest_Get(a->secondName), (name + "_alt").c_str());
  EXPECT_STREQ(ScrString_GetText(a->entryNames[1]), "entry_b");
  expectCounting(FFTest_Get(a->entryBytes), 6, 80);
  // Sized by the sum of the per-entry counts (5), and that plus twice the
  // entry count (9).
  expectCounting(FFTest_Get(a->entryIndices), 5, 90);
  expectCounting(FFTest_Get(a->entryIndicesB), 9, 100);
  expectCounting(FFTest_Get(a->entryFrames), (size_t{numframes} + 1) * 2, 7);
  expectCounting(FFTest_Get(a->scriptedViewmodel), 8, 110);
}

class FFXAnim : public FFTest {};

TEST_F(FFXAnim, ArraysAndDeltaPartsReadBackInBothIndexWidths) {
  FFZone z("anim_zone");
  // Ten frames: byte indices; a keyed translation with 6-byte frames, a
  // single two-component rotation, a keyed rotation without frames.
  XAnimDeltaPart* narrow = z.make<XAnimDeltaPart>();
  // The first argument is the highest key number, not the key count: 2 gives three keys. The flags
  // that follow ask for narrow indices, full-size frames and frame data.
  narrow->trans = z.makeDeltaTrans(2, false, false, true);
  narrow->quat2 = z.makeDeltaQuat<XAnimDeltaQuat2>(0, false, 4, false);
  // With size 0 the single rotation is stored in place of the index and frame data, so it is set
  // directly.
  narrow->quat2->u.frame0[0] = 123;
  narrow->quat2->u.frame0[1] = -45;
  narrow->quat = z.makeDeltaQuat<XAnimDeltaQuat>(3, false, 8, false);
  z.addAsset(ASSET_TYPE_XANIM, makeAnim(z, "anim_walk", 10, narrow));
  // 256 frames: 16-bit indices everywhere; 3-byte translation frames.
  XAnimDeltaPart* wide = z.make<XAnimDeltaPart>();
  wide->trans = z.makeDeltaTrans(1, true, true, true);
  wide->quat2 = z.makeDeltaQuat<XAnimDeltaQuat2>(2, true, 4, true);
  wide->quat = z.makeDeltaQuat<XAnimDeltaQuat>(0, true, 8, false);
  z.addAsset(ASSET_TYPE_XANIM, makeAnim(z, "anim_long", 256, wide));
  // One frame fewer than the wide case, to test the frame count right next to 256. It also covers
  // a missing delta part.
  z.addAsset(ASSET_TYPE_XANIM, makeAnim(z, "anim_255", 255, nullptr));
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "anim_zone");
  ASSERT_FALSE(r.failed) << r.error;

  const XAnim* walk = FFTest_Find<XAnim>(ASSET_TYPE_XANIM, "anim_walk");
  expectAnim(walk, "anim_walk", 10);
  const XAnimDeltaPart* part = FFTest_Get(walk->deltaPart);
  ASSERT_NE(part, nullptr);
  const XAnimDeltaTrans* trans = FFTest_Get(part->trans);
  ASSERT_NE(trans, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(trans) % 4, 0u);
  // Asserted because the size decides how many indices and frames the loops below may read.
  ASSERT_EQ(trans->size, 2);
  EXPECT_EQ(trans->u.frames.size[2], 12.0f);
  const uint8_t* indices = XAnimDeltaIndices(trans);
  // Size 2 means three one-byte indices: 2, 7 and 12.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(indices[i], i * 5 + 2);
  const uint8_t* frames = FFTest_Get(trans->u.frames.frames);
  ASSERT_NE(frames, nullptr);
  // Full-size frames start on a 4-byte boundary, unlike the small frames further down, which
  // directly follow their indices.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frames) % 4, 0u);
  // Three keys of 6 bytes each.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(frames[i], 0x80 + i);
  const XAnimDeltaQuat2* q2 = FFTest_Get(part->quat2);
  ASSERT_NE(q2, nullptr);
  EXPECT_EQ(q2->size, 0);
  EXPECT_EQ(q2->u.frame0[0], 123);
  EXPECT_EQ(q2->u.frame0[1], -45);
  const XAnimDeltaQuat* q = FFTest_Get(part->quat);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->size, 3);
  // Size 3 gives four byte indices: 1, 4, 7 and 10. They are present even though this rotation has
  // no frames.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(XAnimDeltaIndices(q)[i], i * 3 + 1);
  EXPECT_EQ(FFTest_Get(q->u.frames.frames), nullptr);

  const XAnim* longAnim = FFTest_Find<XAnim>(ASSET_TYPE_XANIM, "anim_long");
  expectAnim(longAnim, "anim_long", 256);
  const XAnimDeltaPart* wp = FFTest_Get(longAnim->deltaPart);
  const XAnimDeltaTrans* wt = FFTest_Get(wp->trans);
  ASSERT_EQ(wt->size, 1);
  EXPECT_EQ(wt->smallTrans, 1);
  // The indices are compared byte by byte: size 1 gives two 16-bit indices, so four bytes.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(XAnimDeltaIndices(wt)[i], i * 5 + 2);
  // Small frames follow the two 16-bit indices at once.
  EXPECT_EQ(FFTest_Get(wt->u.frames.frames), XAnimDeltaIndices(wt) + 4);
  // Two keys of 3 bytes each.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(FFTest_Get(wt->u.frames.frames)[i], 0x80 + i);
  const XAnimDeltaQuat2* wq2 = FFTest_Get(wp->quat2);
  ASSERT_EQ(wq2->size, 2);
  // Size 2 gives three 16-bit indices, or 6 bytes, and the frames checked next are three keys of 4
  // bytes.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(XAnimDeltaIndices(wq2)[i], i * 3 + 1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(FFTest_Get(wq2->u.frames.frames)[i], 0x40 + i);
  EXPECT_EQ(FFTest_Get(wp->quat)->size, 0);

  expectAnim(FFTest_Find<XAnim>(ASSET_TYPE_XANIM, "anim_255"), "anim_255", 255);
  // Each animation carries scripted blend times: each joined the registered
  // scripted animations as it loaded, and leaves them with its zone.
  for (const char* name : {"anim_walk", "anim_long", "anim_255"})
    EXPECT_NE(BG_FindRegisteredScriptedAnim(name), 0) << name;
  // The registration has to end with the zone, and a lookup result of 0 means that no such
  // animation is registered. The animations found above are not touched after this point.
  unloadAll();
  EXPECT_EQ(BG_FindRegisteredScriptedAnim("anim_walk"), 0);
}

// With no entries the second list's arrays read nothing (their pointers
// set), and the frame array holds (frames + 1) x 0 values.
TEST_F(FFXAnim, AnAnimationWithoutEntriesReadsNoEntryData) {
  FFZone z("anim_empty");
  XAnim* a = makeAnim(z, "anim_none", 10, nullptr);
  // Only the count is cleared; the arrays makeAnim attached stay. The zone therefore carries set
  // pointers with no data behind them.
  a->entryCount = 0;
  z.addAsset(ASSET_TYPE_XANIM, a);
  // This file follows the animation in the zone. If the loader read even one byte for the empty
  // arrays, the stream would be out of step and the text below would not match.
  z.addRawFile("maps/after.cfg", "after\n");
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "anim_empty");
  ASSERT_FALSE(r.failed) << r.error;
  const XAnim* la = FFTest_Find<XAnim>(ASSET_TYPE_XANIM, "anim_none");
  ASSERT_NE(la, nullptr);
  // Set but empty: the pointer is only compared with null and must not be read through.
  EXPECT_NE(FFTest_Get(la->entryIndicesB), nullptr);
  EXPECT_NE(FFTest_Get(la->entryFrames), nullptr);
  EXPECT_EQ(FFTest_RawText("maps/after.cfg"), "after\n");
}

TEST_F(FFXAnim, TheWalkHoldsEveryScriptString) {
  FFZone z("anim_walk_zone");
  z.addAsset(ASSET_TYPE_XANIM, makeAnim(z, "anim_walk", 10, nullptr));
  const FFLoad r = load(z.write(options(FFCompression::ZLIB)), "anim_walk_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const XAnim* a = FFTest_Find<XAnim>(ASSET_TYPE_XANIM, "anim_walk");
  // One string from each of the three lists: bone names, notetracks and entries.
  const ScrString strings[] = {a->names[1], a->notify[0].name, a->entryNames[0]};
  // Loading already made the database a user of these strings. Moving that use away first, as the
  // next loop confirms, means the bit can only come back through the walk; without this step the
  // final check would pass with no walk at all.
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  for (ScrString s : strings) EXPECT_FALSE(ScrString_GetUserBits(s) & SCR_USER_DATABASE);
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_XANIM, "anim_walk"));
  for (ScrString s : strings) EXPECT_TRUE(ScrString_GetUserBits(s) & SCR_USER_DATABASE) << ScrString_GetText(s);
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_XANIM, "anim_walk"));
}

}  // namespace
