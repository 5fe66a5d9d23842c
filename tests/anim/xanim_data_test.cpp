// Animation records: part streams by frame count and key count, the kinds
// without keys, blend-shape packing, and the root-motion samplers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "anim/xanim_data.h"
#include "anim_test_env.h"
#include "xanim_builder.h"

namespace {

// The decoder gets only a pointer and no length, so the helper provides room for the largest
// possible number of tracks and then cuts the list to the count returned.
class XAnimData : public AnimTest {
 protected:
  std::vector<XAnimPartTrack> decode(const XAnim* anim) {
    std::vector<XAnimPartTrack> tracks(XANIM_MAX_TRACKS);
    const int32_t n = XAnimDecodeParts(anim, tracks.data());
    EXPECT_GE(n, 0);
    // A refused animation returns -1, which as a size would be enormous. It becomes an empty list,
    // and the expectation above reports the failure.
    tracks.resize(size_t(n < 0 ? 0 : n));
    return tracks;
  }
  XAnimBuilder ab;
};

TEST_F(XAnimData, FrameTablesAreBytesUpTo255FramesAndShortsFrom256) {
  // The two frame counts lie directly on either side of the switch from byte to short frame
  // tables.
  for (uint16_t frames : {uint16_t(255), uint16_t(256)}) {
    SCOPED_TRACE(frames);
    const XAnim* a = ab.anim("walk", frames, {{"j0", XANIM_PART_YAW, XANIM_PART_NO_TRANS, 10}});
    const auto t = decode(a);
    // A part gives two tracks, one for rotation and one for translation, even when it has no
    // translation.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].lastKey, 10);
    EXPECT_EQ(t[0].coarse, nullptr);
    if (frames == 255) {
      ASSERT_NE(t[0].frames8, nullptr);
      EXPECT_EQ(t[0].frames16, nullptr);
      EXPECT_EQ(t[0].frames8[10], 255);
      EXPECT_EQ(t[0].frames8, a->dataByte);
    } else {
      ASSERT_NE(t[0].frames16, nullptr);
      EXPECT_EQ(t[0].frames8, nullptr);
      EXPECT_EQ(t[0].frames16[10], 256);
      EXPECT_EQ(reinterpret_cast<const int16_t*>(t[0].frames16), a->dataShort + 1) << "right after n";
    }
    EXPECT_EQ(t[0].rotKeys[2 * 10 + 1], 11) << "key 10 is (10, 11)";
  }
}

TEST_F(XAnimData, ManyKeysKeepACoarseTableOfTwoOrThreeEntries) {
  struct Case {
    uint16_t lastKey;
    uint16_t coarse;
  };
  // Coarse tables start at last key 64 and hold one entry per started block of 256 keys plus one
  // for the end: (256 - 1) / 256 + 2 = 2, and (257 - 1) / 256 + 2 = 3.
  for (const Case c : {Case{63, 0}, Case{64, 2}, Case{256, 2}, Case{257, 3}, Case{512, 3}}) {
    SCOPED_TRACE(c.lastKey);
    // 600 frames force short frame tables, the form in which the coarse entries are expected.
    const XAnim* a = ab.anim("run", 600, {{"j0", XANIM_PART_QUAT, XANIM_PART_TRANS, c.lastKey}});
    const auto t = decode(a);
    ASSERT_EQ(t.size(), 2u);
    for (const XAnimPartTrack& track : t) {
      EXPECT_EQ(track.coarseCount, c.coarse);
      if (c.coarse == 0) continue;
      EXPECT_EQ(track.coarse[0], 0);
      EXPECT_EQ(track.coarse[c.coarse - 1], 600) << "last: the frame of key n";
      if (c.coarse == 3) {
        // The middle entry is the frame of key 256. With keys spread evenly and divided as
        // integers, that is frame 300 for last key 512 and frame 597 for 257.
        EXPECT_EQ(track.coarse[1], 256 * 600 / c.lastKey);
      }
      EXPECT_EQ(track.frames16[c.lastKey], 600);
    }
    if (c.coarse) {
      EXPECT_EQ(t[0].frames16, a->indices16) << "full tables follow each other in part order";
      // The rotation's table has lastKey + 1 entries, counting key 0, and the translation's table
      // begins right behind it.
      EXPECT_EQ(t[1].frames16, a->indices16 + c.lastKey + 1);
    }
  }
  EXPECT_EQ(XAnimCoarseCount(64), 2u);
  EXPECT_EQ(XAnimCoarseCount(257), 3u);
}

TEST_F(XAnimData, EveryKindReadsItsStreamsAndTranslationsNameTheirParts) {
  const XAnim* a = ab.anim("all", 40,
                           {{"a", XANIM_PART_NO_ROT, XANIM_PART_CONST_TRANS},
                            {"b", XANIM_PART_YAW, XANIM_PART_SMALL_TRANS, 4},
                            {"c", XANIM_PART_QUAT, XANIM_PART_TRANS, 5},
                            {"d", XANIM_PART_CONST_YAW, XANIM_PART_NO_TRANS},
                            {"e", XANIM_PART_CONST_QUAT, XANIM_PART_NO_TRANS}});
  const auto t = decode(a);
  // Five parts with two tracks each. Tracks 0 to 4 are the rotations and 5 to 9 the translations,
  // both sorted by kind, so a translation's place in the list does not tell its part.
  ASSERT_EQ(t.size(), 10u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t[i].kind, XAnimPartKind(i));
    EXPECT_EQ(t[i].part, i);
  }
  // A constant yaw is two shorts and a constant quaternion four. The last short of each is 32767,
  // the packed form of one.
  EXPECT_EQ(t[3].rotKeys[1], 32767);
  EXPECT_EQ(t[4].rotKeys[3], 32767);
  EXPECT_EQ(t[5].kind, XANIM_PART_SMALL_TRANS);
  EXPECT_EQ(t[5].part, 1);
  EXPECT_EQ(t[5].smallKeys[3 * 4 + 2], 12) << "key 4 is (4, 8, 12)";
  EXPECT_EQ(t[6].kind, XANIM_PART_TRANS);
  EXPECT_EQ(t[6].part, 2);
  // Three values per key: index 3 * 5 + 1 is the second value of key 5, which is 5 * 2 = 10.
  EXPECT_EQ(t[6].keys[3 * 5 + 1], 10);
  EXPECT_FLOAT_EQ(t[6].floats[3], 1.0f) << "size after min";
  // Kinds 7 and 8 still name their parts in the byte stream.
  EXPECT_EQ(t[7].kind, XANIM_PART_CONST_TRANS);
  EXPECT_EQ(t[7].part, 0);
  EXPECT_FLOAT_EQ(t[7].floats[2], 3.0f);
  EXPECT_EQ(t[8].kind, XANIM_PART_NO_TRANS);
  EXPECT_EQ(t[8].part, 3);
  EXPECT_EQ(t[9].part, 4);
  EXPECT_EQ(t[9].floats, nullptr);
}

TEST_F(XAnimData, ShortOrInconsistentStreamsAreRefused) {
  XAnim* a = ab.anim("cut", 40, {{"b", XANIM_PART_YAW, XANIM_PART_SMALL_TRANS, 4}});
  std::vector<XAnimPartTrack> tracks(XANIM_MAX_TRACKS);
  // This copies only the record. Its pointers still lead to the arrays of the first one, so
  // changes to counts stay in the copy but changes to stream bytes do not.
  XAnim cut = *a;
  cut.randomDataByteCount -= 1;
  EXPECT_EQ(XAnimDecodeParts(&cut, tracks.data()), -1);
  cut = *a;
  cut.partCounts[XANIM_PART_NO_ROT] = 1;  // kinds 0-4 no longer add up to the parts
  EXPECT_EQ(XAnimDecodeParts(&cut, tracks.data()), -1);
  cut = *a;
  // The yaw has keys 0 to 4, so its frame table fills bytes 0 to 4 and byte 5 names the
  // translation's part. The write reaches the shared stream, which is why this case comes last.
  cut.dataByte[5] = 7;  // after the yaw frame table: a translation naming a part the animation lacks
  EXPECT_EQ(XAnimDecodeParts(&cut, tracks.data()), -1);
}

TEST_F(XAnimData, LengthsAndBlendShapePacking) {
  const XAnim* a = ab.anim("len", 45);
  // 45 frames last 1.5 seconds, which is 30 frames per second.
  EXPECT_FLOAT_EQ(XAnimGetAnimLength(a), 1.5f);
  EXPECT_EQ(XAnimGetAnimLengthMsec(a), 1500u);
  // The largest key still splits cleanly: 174 * 375 = 65250 leaves 285, and 285 = 19 * 15 + 0.
  const XAnimBlendShapeDigits d = XAnimUnpackBlendShapeKey(65535);
  EXPECT_EQ(d.value, 174);
  EXPECT_EQ(d.bend, 19);
  EXPECT_EQ(d.ease, 0);
  const XAnimBlendShapeDigits e = XAnimUnpackBlendShapeKey(375 * 3 + 15 * 7 + 4);
  EXPECT_EQ(e.value, 3);
  EXPECT_EQ(e.bend, 7);
  EXPECT_EQ(e.ease, 4);
  EXPECT_FLOAT_EQ(XAnimDecodeBlendShapeScale(80), 1.0f);
  EXPECT_FLOAT_EQ(XAnimDecodeBlendShapeScale(0), 0.0f) << "x = -1";
  // Code 96 lies 16 above the neutral 80, so the base is 1.109375 and its 16th power is about
  // 5.26.
  EXPECT_FLOAT_EQ(XAnimDecodeBlendShapeScale(96), std::pow(1.0f + 16 * 0.0068359375f, 16.0f));
}

// ======== deltas ========

TEST_F(XAnimData, DeltaPartsAreTwentyOrFortyBytesBeforeTheirFrames) {
  // A translation with a single key ends after its frame0 vector, at 20 bytes; the full 40 are for
  // keyed ones.
  EXPECT_EQ(offsetof(XAnimDeltaTrans, u.frame0) + sizeof(float[3]), 20u);
  EXPECT_EQ(sizeof(XAnimDeltaTrans), 40u);
  EXPECT_EQ(sizeof(XAnimDeltaQuat2), 16u);
}

TEST_F(XAnimData, WithoutTracksTheDefaultsAreIdentityAndZero) {
  XAnim* a = ab.anim("still", 30);
  // The call is made only to get a delta part; taking its translation away again leaves a part
  // with neither track.
  ab.deltaTransConst(a, std::array<float, 3>{0, 0, 0}.data());
  a->deltaPart->trans = nullptr;
  float r[4], r2[2], tr[4];
  for (float t : {0.0f, 0.5f, 1.0f}) {
    XAnimGetDeltaRotation(a, t, r, tr);
    EXPECT_EQ((std::array<float, 4>{r[0], r[1], r[2], r[3]}), (std::array<float, 4>{0, 0, 0, 32767}));
    EXPECT_EQ((std::array<float, 4>{tr[0], tr[1], tr[2], tr[3]}), (std::array<float, 4>{0, 0, 0, 0}));
    XAnimGetDeltaRotation2D(a, t, r2, tr);
    EXPECT_EQ(r2[0], 0.0f);
    EXPECT_EQ(r2[1], 32767.0f);
  }
}

TEST_F(XAnimData, OneKeyTranslationIsItsConstantAtEveryTime) {
  XAnim* a = ab.anim("slide", 30);
  const float value[3] = {4, 5, 6};
  ab.deltaTransConst(a, value);
  float r[4], tr[4];
  for (float t : {0.0f, 0.3f, 1.0f}) {
    XAnimGetDeltaRotation(a, t, r, tr);
    EXPECT_EQ((std::array<float, 4>{tr[0], tr[1], tr[2], tr[3]}), (std::array<float, 4>{4, 5, 6, 0})) << t;
  }
}

TEST_F(XAnimData, KeyedTracksInterpolateAndEndOnTheLastKey) {
  // 30 frames read byte frame tables and 300 frames short ones; the results must be the same.
  for (uint16_t frames : {uint16_t(30), uint16_t(300)}) {
    SCOPED_TRACE(frames);
    XAnim* a = ab.anim("move", frames, {}, XANIM_FLAG_DELTA_ROTATION);
    const float min[3] = {1, 2, 3}, size[3] = {0.5f, 1, 2};
    const uint16_t mid = uint16_t(frames / 3);
    ab.deltaTrans(a, {0, 0, 0, 10, 20, 30, 40, 40, 40}, {0, mid, frames}, false, min, size);
    ab.deltaQuat(a, {0, 0, 0, 32767, 100, 200, 300, 1000, 200, 400, 600, 2000}, {0, mid, frames});
    float r[4], tr[4];
    XAnimGetDeltaRotation(a, 0.0f, r, tr);
    EXPECT_EQ((std::array<float, 4>{r[0], r[1], r[2], r[3]}), (std::array<float, 4>{0, 0, 0, 32767}));
    // Key 0 is all zeros, so what comes out is the minimum alone.
    EXPECT_EQ((std::array<float, 3>{tr[0], tr[1], tr[2]}), (std::array<float, 3>{1, 2, 3}));
    // Half-way between keys 1 and 2.
    const float t = (float(mid) + float(frames - mid) / 2) / float(frames);
    XAnimGetDeltaRotation(a, t, r, tr);
    EXPECT_NEAR(r[0], 150.0f, 0.05f);
    EXPECT_NEAR(r[3], 1500.0f, 0.5f);
    // A stored value becomes value * size + min. Half-way between 10 and 40 is 25, and 25 * 0.5 +
    // 1 = 13.5.
    EXPECT_NEAR(tr[0], 25.0f * 0.5f + 1, 0.01f);
    EXPECT_NEAR(tr[2], 35.0f * 2 + 3, 0.02f);
    EXPECT_EQ(tr[3], 0.0f);
    XAnimGetDeltaRotation(a, 1.0f, r, tr);
    EXPECT_EQ(r[3], 2000.0f) << "not normalised";
    EXPECT_EQ(tr[1], 42.0f);
  }
}

TEST_F(XAnimData, TimeOneWithNoFramesReadsTheLastKeys) {
  XAnim* a = ab.anim("pose", 0, {}, XANIM_FLAG_DELTA_ROTATION_2D);
  a->numframes = 2;  // the tracks' frame tables are u8 either way
  // A minimum of 0 and a size of 1 let the stored keys come out unchanged.
  const float min[3] = {0, 0, 0}, size[3] = {1, 1, 1};
  ab.deltaTrans(a, {1, 2, 3, 7, 8, 9}, {0, 2}, true, min, size);
  ab.deltaQuat2D(a, {0, 32767, 500, 600}, {0, 2});
  // The tracks had to be built with a frame count of 2; only now does the animation claim to have
  // no frames, which would otherwise mean dividing by zero to place a time.
  a->numframes = 0;
  float r2[2], tr[4];
  XAnimGetDeltaRotation2D(a, 0.5f, r2, tr);
  EXPECT_EQ(r2[0], 500.0f) << "numFrames 0 takes the end values";
  XAnimGetDeltaRotation2D(a, 1.0f, r2, tr);
  EXPECT_EQ(r2[1], 600.0f);
  EXPECT_EQ((std::array<float, 3>{tr[0], tr[1], tr[2]}), (std::array<float, 3>{7, 8, 9}));
  float end[4];
  // The end translation is read from the delta part alone, without a time or a frame count.
  XAnimGetDeltaTranslationEnd(a->deltaPart, end);
  EXPECT_EQ(end[2], 9.0f);
}

TEST_F(XAnimData, LerpShortsUsesTheIntegerDifference) {
  const int16_t a[4] = {-32767, 0, 10, 32767};
  const int16_t b[4] = {32767, 0, 20, -32767};
  float out[4];
  XAnimLerpShorts4(a, b, 0.5f, out);
  // The difference 32767 - (-32767) = 65534 does not fit in 16 bits. Wrapped to a short it would
  // be -2 and the result -32768 instead of 0.
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2], 15.0f);
  EXPECT_EQ(out[3], 0.0f);
}

}  // namespace
