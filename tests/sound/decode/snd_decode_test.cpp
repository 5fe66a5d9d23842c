// The decoders without threads: the test drives the refill requests and the
// decode passes itself, and drains the voice ring as the mixer would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "snd_flac_fixture.h"
#include "sound/decode/snd_decode.h"
#include "sound/output/snd_output.h"
#include "platform/shim/win32/event.h"
#include "platform/win/sys_threads.h"

namespace {

using snd_flac_fixture::Encode;
using snd_flac_fixture::MakePcm;
using snd_flac_fixture::Options;
using snd_flac_fixture::ReferenceDecode;

// A non-null stream marker: the decoders only ask whether one exists.
SndStream* const kStream = reinterpret_cast<SndStream*>(static_cast<uintptr_t>(0x1000));

class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { initPools(); }
  void TearDown() override { initPools(); }
  // Pools cleared without the decode thread: the passes run here.
  static void initPools() { SND_DecoderPoolsInit(); }

  static SndVoiceSource loadedSource(const SndSoundInfo& info, const uint8_t* data, bool looping) {
    SndVoiceSource s{};
    s.channels = info.channels;
    s.rate = info.rate;
    s.totalFrames = info.frames;
    s.dataSize = info.dataSize;
    s.data = data;
    s.headDone = 1;
    s.looping = looping;
    return s;
  }
  static SndSoundInfo flacInfo(const Options& o, uint32_t dataSize) {
    SndSoundInfo info{};
    info.rate = static_cast<uint16_t>(o.rate);
    info.dataSize = dataSize;
    info.frames = o.frames;
    info.channels = static_cast<uint8_t>(o.channels);
    info.bits = 16;
    info.blockSize = static_cast<uint16_t>(o.blockSize);
    info.format = SND_FORMAT_FLAC;
    return info;
  }

  // One mix period as the mixer runs it: refill requests, the decode pass,
  // the ring refill, then the mixer takes up to `take` frames.
  struct Voice {
    std::vector<int16_t> ring = std::vector<int16_t>(SND_VOICE_RING_SAMPLES);
    SndSampleRing r{nullptr, 0, 0};
    uint32_t readIndex = 0;
    bool ended = false;
    std::vector<int16_t> out;
    Voice() { r.samples = ring.data(); }
  };
  static bool period(SndDecoder* d, const SndVoiceSource& src, Voice& v, uint32_t take = 480) {
    SND_PostFlacRefills();
    SND_FlacDecodePass();
    // The decoder's end leaves the ring to drain.
    if (!v.ended) v.ended = SND_DecoderFill(d, &src, &v.r);
    const uint32_t c = src.channels;
    const uint32_t ringFrames = SND_VOICE_RING_SAMPLES / c;
    const uint32_t n = std::min(take, v.r.framesQueued);
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t ch = 0; ch < c; ++ch) v.out.push_back(v.ring[((v.readIndex + i) % ringFrames) * c + ch]);
    v.readIndex = (v.readIndex + n) % ringFrames;
    v.r.framesQueued -= n;
    return v.ended && v.r.framesQueued == 0;
  }
  static SndFlacState& flacState(SndDecoder* d) { return *static_cast<SndFlacState*>(d->codecState); }

  // A 36,000-frame FLAC stream and where a start at startMs lands: inside
  // the one read (the decoder starts at the point's byte, `start`) or past
  // it (the read skips to the point, `skip`); firstSample is the point's.
  struct SeekedStream {
    Options o;
    std::vector<int16_t> pcm;
    std::vector<uint8_t> frames;  // the bytes after the header
    SndSoundInfo info{};
    uint32_t skip = 0;
    uint32_t start = 0;
    uint64_t firstSample = 0;
  };
  static void seekInto(uint32_t channels, uint32_t startMs, bool inRead, SeekedStream* out) {
    SeekedStream& st = *out;
    st.o.channels = channels;
    st.o.frames = 36000;
    st.pcm = MakePcm(st.o);
    const auto enc = Encode(st.o, st.pcm);
    uint32_t headerSize = 0, count = 0;
    SndFlacSeekPoint* points = nullptr;
    ASSERT_TRUE(SND_FlacReadHeader(&st.info, &headerSize, enc.bytes.data(), static_cast<uint32_t>(enc.bytes.size()),
                                   &points, &count));
    ASSERT_TRUE(SND_FlacSeekLookup(&st.info, startMs, points, count, &st.skip, &st.start, inRead));
    const uint32_t at = inRead ? st.start : st.skip;
    for (uint32_t i = 0; i < count; ++i)
      if (points[i].offset == at) st.firstSample = points[i].sample;
    SND_FlacFreeSeekPoints(points);
    ASSERT_GT(st.firstSample, 0u);
    st.frames.assign(enc.bytes.begin() + headerSize, enc.bytes.end());
  }
  // The voice's source of such a stream, its data all of the frames.
  static SndVoiceSource streamedSource(const SeekedStream& st) {
    SndVoiceSource src{};
    src.stream = kStream;
    src.started = 1;
    src.channels = st.o.channels;
    src.rate = st.o.rate;
    src.totalFrames = st.o.frames;
    src.dataSize = static_cast<uint32_t>(st.frames.size());
    src.headDone = 1;
    return src;
  }
};

// Decoded samples equal libFLAC's own decode, frame for frame, mono and
// stereo, and the voice ends after the last one.
TEST_F(DecodeTest, LoadedFlacEqualsReferenceDecode) {
  for (uint32_t channels : {1u, 2u}) {
    Options o;
    o.channels = channels;
    o.frames = 30000;
    const std::vector<int16_t> pcm = MakePcm(o);
    const auto enc = Encode(o, pcm);
    const std::vector<int16_t> ref = ReferenceDecode(enc.bytes);
    ASSERT_EQ(ref, pcm);
    const SndSoundInfo info = flacInfo(o, static_cast<uint32_t>(enc.bytes.size()));
    SndVoiceSource src = loadedSource(info, enc.bytes.data(), false);
    SndDecoder* d = SND_DecoderCreate(&src, &info);
    ASSERT_NE(d, nullptr);
    SND_DecoderQueueBlock(d, enc.bytes.data(), static_cast<uint32_t>(enc.bytes.size()), true, 0);
    Voice v;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) ended = period(d, src, v);
    EXPECT_TRUE(ended) << channels;
    ASSERT_EQ(v.out.size(), ref.size()) << channels;
    EXPECT_EQ(std::mismatch(v.out.begin(), v.out.end(), ref.begin()).first - v.out.begin(), v.out.end() - v.out.begin());
    SND_DecoderRelease(d);
    SND_FlacDecodePass();
    EXPECT_EQ(d->state.load(), SND_DECODER_FREE);
  }
}

// A slot stopped in the middle of a sound and the pools started again is
// as a slot never used: ring, counters and input clear, its libFLAC
// decoder kept, and it decodes the next sound from its start.
TEST_F(DecodeTest, APoolRestartLeavesAUsedFlacSlotAsAnUnusedOne) {
  Options o;
  o.channels = 2;
  o.frames = 30000;
  const std::vector<int16_t> pcm = MakePcm(o);
  const auto enc = Encode(o, pcm);
  const SndSoundInfo info = flacInfo(o, static_cast<uint32_t>(enc.bytes.size()));
  SndVoiceSource src = loadedSource(info, enc.bytes.data(), false);
  SndDecoder* pool = SND_GetDecoderPool(SND_FORMAT_FLAC);
  ASSERT_NE(pool, nullptr);
  SndDecoder* d = SND_DecoderCreate(&src, &info);
  ASSERT_EQ(d, &pool[0]);
  SND_DecoderQueueBlock(d, enc.bytes.data(), static_cast<uint32_t>(enc.bytes.size()), true, 0);
  Voice v;
  for (int i = 0; i < 5; ++i) period(d, src, v);
  ASSERT_FALSE(v.out.empty());
  void* const libDecoder = flacState(d).decoder;
  ASSERT_NE(libDecoder, nullptr);

  initPools();
  const SndFlacState& used = flacState(&pool[0]);
  const SndFlacState& unused = flacState(&pool[SND_DECODER_POOL - 1]);
  EXPECT_EQ(pool[0].state.load(), SND_DECODER_FREE);
  EXPECT_EQ(used.decoder, libDecoder) << "decoders live from start-up to the end";
  EXPECT_NE(unused.decoder, nullptr);
  EXPECT_EQ(std::memcmp(used.ring, unused.ring, sizeof(used.ring)), 0);
  for (int16_t sample : used.ring) ASSERT_EQ(sample, 0);
  for (const SndFlacState* f : {&used, &unused}) {
    EXPECT_EQ(f->readPos, 0u);
    EXPECT_EQ(f->blockData[0].load(), nullptr);
    EXPECT_EQ(f->blockData[1].load(), nullptr);
    EXPECT_EQ(f->readIndex, 0u);
    EXPECT_EQ(f->writeIndex, 0u);
    EXPECT_EQ(f->framesAvailable.load(), 0u);
    EXPECT_EQ(f->framesDecoded, 0u);
    EXPECT_EQ(f->framesWanted.load(), 0);
    EXPECT_EQ(f->lastBlockGiven.load(), 0);
  }

  // The slot decodes the sound again from its first sample.
  d = SND_DecoderCreate(&src, &info);
  ASSERT_EQ(d, &pool[0]);
  SND_DecoderQueueBlock(d, enc.bytes.data(), static_cast<uint32_t>(enc.bytes.size()), true, 0);
  Voice again;
  bool ended = false;
  for (int i = 0; i < 400 && !ended; ++i) ended = period(d, src, again);
  EXPECT_TRUE(ended);
  EXPECT_EQ(again.out, pcm);
  SND_DecoderRelease(d);
  SND_FlacDecodePass();
}

// The refill requests: a stereo ring (1024 frames) asks only when empty,
// then for exactly 1024; a mono ring (2048) with 1100 free asks for 1024.
TEST_F(DecodeTest, RefillRequestsInMultiplesOf1024) {
  struct Case {
    uint32_t channels, available;
    int32_t wanted;
  } cases[] = {{2, 0, 1024}, {2, 1, 0}, {2, 512, 0}, {1, 948, 1024}, {1, 0, 2048}, {1, 1025, 0}};
  for (const Case& c : cases) {
    Options o;
    o.channels = c.channels;
    SndSoundInfo info = flacInfo(o, 100);
    static const uint8_t dummy[100] = {};
    SndVoiceSource src = loadedSource(info, dummy, false);
    SndDecoder* d = SND_DecoderCreate(&src, &info);
    ASSERT_NE(d, nullptr);
    SndFlacState& f = flacState(d);
    f.framesAvailable.store(c.available);
    SND_PostFlacRefills();
    EXPECT_EQ(f.framesWanted.load(), c.wanted) << c.channels << " " << c.available;
    SND_DecoderRelease(d);
    SND_FlacDecodePass();
  }
}

// The period's refill post wakes the decode thread only when a slot has work:
// no decoder, or a full ring, leaves it asleep; a wanted refill (new or not yet
// taken) and a released slot awaiting its reset wake it.
TEST_F(DecodeTest, RefillPostWakesTheDecodeThreadOnlyForWork) {
  ShimEvent* wake = Sys_GetSoundDecodeEvent(0);
  ASSERT_NE(wake, nullptr);
  auto posted = [&] {
    ShimEvent_Reset(wake);
    SND_PostFlacRefills();
    return ShimEvent_IsSet(wake);
  };
  EXPECT_FALSE(posted()) << "no decoder";
  Options o;
  o.channels = 2;
  SndSoundInfo info = flacInfo(o, 100);
  static const uint8_t dummy[100] = {};
  SndVoiceSource src = loadedSource(info, dummy, false);
  SndDecoder* d = SND_DecoderCreate(&src, &info);
  ASSERT_NE(d, nullptr);
  SndFlacState& f = flacState(d);
  f.framesAvailable.store(1024);
  EXPECT_FALSE(posted()) << "full ring";
  f.framesAvailable.store(0);
  EXPECT_TRUE(posted()) << "refill posted";
  EXPECT_TRUE(posted()) << "refill still wanted";
  SND_DecoderRelease(d);
  EXPECT_TRUE(posted()) << "released slot to reset";
  SND_FlacDecodePass();
  EXPECT_EQ(d->state.load(), SND_DECODER_FREE);
  EXPECT_FALSE(posted()) << "slot free again";
  ShimEvent_Reset(wake);
}

// A looping small sound decodes its single block again from the start,
// without new input.
TEST_F(DecodeTest, LoopingSmallFlacRestartsWithoutInput) {
  Options o;
  o.channels = 1;
  o.frames = 5000;
  const auto pcm = MakePcm(o);
  const auto enc = Encode(o, pcm);
  const SndSoundInfo info = flacInfo(o, static_cast<uint32_t>(enc.bytes.size()));
  SndVoiceSource src = loadedSource(info, enc.bytes.data(), true);
  SndDecoder* d = SND_DecoderCreate(&src, &info);
  ASSERT_NE(d, nullptr);
  SND_DecoderQueueBlock(d, enc.bytes.data(), static_cast<uint32_t>(enc.bytes.size()), true, 0);
  Voice v;
  for (int i = 0; i < 40; ++i) ASSERT_FALSE(period(d, src, v));
  ASSERT_GE(v.out.size(), 3 * pcm.size());
  for (size_t i = 0; i < 3 * pcm.size(); ++i) ASSERT_EQ(v.out[i], pcm[i % pcm.size()]) << i;
  SND_DecoderRelease(d);
  SND_FlacDecodePass();
}

// The start delay: nothing in the decoder's first period; from the second
// the silence less the periods gone, then the sound.
TEST_F(DecodeTest, StartDelaySilenceFromTheSecondPeriod) {
  std::vector<int16_t> pcm(2000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i + 1);
  SndSoundInfo info{};
  info.rate = 48000;
  info.dataSize = static_cast<uint32_t>(pcm.size() * 2);
  info.frames = static_cast<uint32_t>(pcm.size());
  info.channels = 1;
  info.bits = 16;
  info.format = SND_FORMAT_PCM16;
  SndVoiceSource src = loadedSource(info, reinterpret_cast<const uint8_t*>(pcm.data()), false);
  // A delay of 100000 hundredths of a millisecond at 48000 Hz.
  src.startSilence = static_cast<uint32_t>(48000ull * 100000u / 100000u);
  SndDecoder* d = SND_DecoderCreate(&src, &info);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(src.startSilence, 0u);
  EXPECT_EQ(d->silence, 48000u);
  SND_DecoderQueueBlock(d, pcm.data(), info.dataSize, true, 0);
  Voice v;
  period(d, src, v, 0);
  EXPECT_EQ(v.r.framesQueued, 0u);
  // Three periods have gone by since the start.
  d->startPeriod = SND_GetMixPeriodCount() - 3;
  period(d, src, v, 0);
  EXPECT_EQ(d->silence, 48000u - 3 * 480 - (SND_VOICE_RING_SAMPLES));
  EXPECT_EQ(v.r.framesQueued, SND_VOICE_RING_SAMPLES);
  // Drain all: silence first, then the samples.
  for (int i = 0; i < 200; ++i)
    if (period(d, src, v, 8192)) break;
  ASSERT_EQ(v.out.size(), 48000u - 3 * 480 + pcm.size());
  EXPECT_TRUE(std::all_of(v.out.begin(), v.out.begin() + (48000 - 3 * 480), [](int16_t s) { return s == 0; }));
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), v.out.begin() + (48000 - 3 * 480)));
  SND_DecoderRelease(d);
}

// PCM: a looping loaded sound reads round; a start frame is applied once.
TEST_F(DecodeTest, PcmLoopsAndStartsAtItsFrame) {
  std::vector<int16_t> pcm(1000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 3 + 1);
  SndSoundInfo info{};
  info.rate = 48000;
  info.dataSize = 2000;
  info.frames = 1000;
  info.channels = 1;
  info.format = SND_FORMAT_PCM16;
  SndVoiceSource src = loadedSource(info, reinterpret_cast<const uint8_t*>(pcm.data()), true);
  SndDecoder* d = SND_DecoderCreate(&src, &info);
  ASSERT_NE(d, nullptr);
  SND_DecoderQueueBlock(d, pcm.data(), 2000, true, 256);
  EXPECT_EQ(SND_GetCodec(SND_FORMAT_PCM16)->framesAvailable(d), SND_PCM_LOOP_AVAILABLE);
  Voice v;
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(period(d, src, v));
  ASSERT_GE(v.out.size(), 2000u);
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(v.out[i], pcm[(256 + i) % 1000]) << i;
  SND_DecoderRelease(d);
  EXPECT_EQ(d->state.load(), SND_DECODER_FREE);
}

// The codec table: formats 1 and 7 only; other formats give no decoder.
TEST_F(DecodeTest, OnlyPcmAndFlacHaveCodecs) {
  for (uint32_t f = 0; f < SND_CODEC_FORMATS; ++f)
    EXPECT_EQ(SND_GetCodec(f) != nullptr, f == SND_FORMAT_PCM16 || f == SND_FORMAT_FLAC) << f;
  const SndCodec* flac = SND_GetCodec(SND_FORMAT_FLAC);
  EXPECT_EQ(flac->beforeUpdate, nullptr);
  EXPECT_EQ(flac->afterUpdate, nullptr);
  EXPECT_EQ(flac->update, nullptr);
  SndSoundInfo info{};
  info.format = 3;
  info.channels = 1;
  SndVoiceSource src{};
  EXPECT_EQ(SND_DecoderCreate(&src, &info), nullptr);
}

// Every slot of a codec claimed: the next create gives null.
TEST_F(DecodeTest, ExhaustedPoolGivesNoDecoder) {
  SndSoundInfo info{};
  info.format = SND_FORMAT_PCM16;
  info.channels = 1;
  info.rate = 48000;
  SndVoiceSource src = loadedSource(info, nullptr, false);
  std::vector<SndDecoder*> taken;
  for (int32_t i = 0; i < SND_DECODER_POOL; ++i) {
    SndDecoder* d = SND_DecoderCreate(&src, &info);
    ASSERT_NE(d, nullptr);
    taken.push_back(d);
  }
  EXPECT_EQ(SND_DecoderCreate(&src, &info), nullptr);
  SND_DecoderRelease(taken.back());
  EXPECT_NE(SND_DecoderCreate(&src, &info), nullptr);
}

// Frames of 4096 samples would overwrite unread ring samples: the header
// parse refuses them, and met in loaded data they end the voice's decoding
// (finished, with no sample of them in the ring).
TEST_F(DecodeTest, BlocksAbove1024AreRefused) {
  Options o;
  o.channels = 2;
  o.frames = 20000;
  o.blockSize = 4096;
  const auto enc = Encode(o, MakePcm(o));
  SndSoundInfo hdr{};
  uint32_t headerSize = 0, count = 0;
  SndFlacSeekPoint* points = nullptr;
  EXPECT_FALSE(SND_FlacReadHeader(&hdr, &headerSize, enc.bytes.data(), static_cast<uint32_t>(enc.bytes.size()),
                                  &points, &count));
  EXPECT_EQ(points, nullptr);

  const SndSoundInfo info = flacInfo(o, static_cast<uint32_t>(enc.bytes.size()));
  SndVoiceSource src = loadedSource(info, enc.bytes.data(), false);
  SndDecoder* d = SND_DecoderCreate(&src, &info);
  ASSERT_NE(d, nullptr);
  SND_DecoderQueueBlock(d, enc.bytes.data(), static_cast<uint32_t>(enc.bytes.size()), true, 0);
  Voice v;
  bool ended = false;
  for (int i = 0; i < 10 && !ended; ++i) ended = period(d, src, v);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(v.out.empty());
  EXPECT_EQ(flacState(d).framesAvailable.load(), 0u);
  SND_DecoderRelease(d);
  SND_FlacDecodePass();
}

// Streamed frames split across two chunks at awkward places, the second
// queued only after the first ran dry: every sample still equals the
// reference (the split frame is decoded again from its start).
TEST_F(DecodeTest, FrameSplitAcrossChunksDecodesWhole) {
  Options o;
  o.channels = 2;
  o.frames = 24000;
  const auto pcm = MakePcm(o);
  const auto enc = Encode(o, pcm);
  const std::vector<uint8_t> frames(enc.bytes.begin() + enc.headerSize, enc.bytes.end());
  for (uint32_t split : {1500u, 4000u, static_cast<uint32_t>(frames.size() / 2 + 7)}) {
    SndVoiceSource src{};
    src.stream = kStream;
    src.started = 1;
    src.channels = 2;
    src.rate = o.rate;
    src.totalFrames = o.frames;
    src.dataSize = static_cast<uint32_t>(frames.size());
    src.headDone = 1;
    const SndSoundInfo info = flacInfo(o, src.dataSize);
    SndDecoder* d = SND_DecoderCreate(&src, &info);
    ASSERT_NE(d, nullptr);
    SND_DecoderQueueBlock(d, frames.data(), split, false, 0);
    Voice v;
    for (int i = 0; i < 100; ++i) period(d, src, v);
    // The first chunk is not let go while a frame of it is unfinished.
    EXPECT_FALSE(SND_DecoderBlockReleased(d, frames.data()));
    EXPECT_LT(v.out.size(), pcm.size());
    SND_DecoderQueueBlock(d, frames.data() + split, src.dataSize - split, true, 0);
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) ended = period(d, src, v);
    EXPECT_TRUE(ended) << split;
    ASSERT_EQ(v.out.size(), pcm.size()) << split;
    EXPECT_EQ(std::mismatch(v.out.begin(), v.out.end(), pcm.begin()).first - v.out.begin(), v.out.end() - v.out.begin());
    SND_DecoderRelease(d);
    SND_FlacDecodePass();
  }
}

// A start time inside the one read of a short stream: the decoder begins at
// the seek point's byte and plays the reference from the point's sample; a
// looping sound then goes on from its first sample.
TEST_F(DecodeTest, StartInsideOneReadBeginsAtTheSeekPoint) {
  struct Case {
    uint32_t channels;
    bool looping;
    uint32_t startMs;
  } cases[] = {{1, false, 300}, {2, false, 500}, {2, true, 500}, {1, true, 250}};
  for (const Case& c : cases) {
    SeekedStream st;
    ASSERT_NO_FATAL_FAILURE(seekInto(c.channels, c.startMs, true, &st));
    const std::vector<int16_t>& pcm = st.pcm;
    const uint64_t firstSample = st.firstSample;
    SndVoiceSource src = streamedSource(st);
    src.looping = c.looping;
    SndDecoder* d = SND_DecoderCreate(&src, &st.info);
    ASSERT_NE(d, nullptr);
    SND_DecoderQueueBlock(d, st.frames.data(), src.dataSize, true, st.start);
    Voice v;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) ended = period(d, src, v);
    const size_t from = static_cast<size_t>(firstSample) * c.channels;
    const size_t rest = pcm.size() - from;
    ASSERT_GE(v.out.size(), rest) << c.channels << c.looping;
    EXPECT_TRUE(std::equal(pcm.begin() + from, pcm.end(), v.out.begin())) << c.channels << c.looping;
    if (c.looping) {
      EXPECT_FALSE(ended);
      ASSERT_GE(v.out.size(), rest + pcm.size());
      EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), v.out.begin() + rest)) << "the loop starts from the top";
    } else {
      EXPECT_TRUE(ended);
      EXPECT_EQ(v.out.size(), rest);
    }
    SND_DecoderRelease(d);
    SND_FlacDecodePass();
  }
}

// A stream whose read moved to a seek point (the chunks start at the point's
// byte, the data size stays the file's): once its last bytes are in libFLAC,
// the decode thread may run late, and the voice must still hear every frame
// up to the end before it ends.
TEST_F(DecodeTest, StreamStartedPastASeekPointEndsAfterItsLastFrameWhenDecodingRunsLate) {
  for (uint32_t channels : {1u, 2u}) {
    SeekedStream st;
    ASSERT_NO_FATAL_FAILURE(seekInto(channels, 400, false, &st));
    const std::vector<int16_t>& pcm = st.pcm;
    const uint64_t firstSample = st.firstSample;
    SndVoiceSource src = streamedSource(st);
    SndDecoder* d = SND_DecoderCreate(&src, &st.info);
    ASSERT_NE(d, nullptr);
    SND_DecoderQueueBlock(d, st.frames.data() + st.skip, src.dataSize - st.skip, true, 0);
    Voice v;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
      // The mixer takes all it is given; then comes a period in which the
      // decode thread has not yet run.
      ended = period(d, src, v, SND_VOICE_RING_SAMPLES);
      if (!ended && !v.ended) v.ended = SND_DecoderFill(d, &src, &v.r);
    }
    EXPECT_TRUE(ended) << channels;
    const size_t from = static_cast<size_t>(firstSample) * channels;
    EXPECT_EQ(v.out.size(), pcm.size() - from) << channels;
    EXPECT_TRUE(std::equal(v.out.begin(), v.out.end(), pcm.begin() + from)) << channels;
    SND_DecoderRelease(d);
    SND_FlacDecodePass();
  }
}

// The streamed header: info, header size, seek points and the data size
// from "fsiz"; a missing seek table or another APPLICATION identifier
// fails; so do bytes that are no FLAC at all.
TEST_F(DecodeTest, StreamedHeaderParse) {
  Options o;
  o.channels = 2;
  o.rate = 44100;
  o.frames = 44100 * 3;
  const auto enc = Encode(o, MakePcm(o));
  SndSoundInfo info{};
  uint32_t headerSize = 0, count = 0;
  SndFlacSeekPoint* points = nullptr;
  ASSERT_TRUE(SND_FlacReadHeader(&info, &headerSize, enc.bytes.data(), static_cast<uint32_t>(enc.bytes.size()),
                                 &points, &count));
  EXPECT_EQ(info.rate, 44100);
  EXPECT_EQ(info.frames, o.frames);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.bits, 16);
  EXPECT_EQ(info.blockSize, 1024);
  EXPECT_EQ(info.format, SND_FORMAT_FLAC);
  EXPECT_EQ(info.dataSize, enc.dataSize());
  EXPECT_EQ(headerSize, enc.headerSize);
  ASSERT_GT(count, 4u);
  EXPECT_EQ(points[0].sample, 0u);
  EXPECT_EQ(points[0].offset, 0u);
  SND_FlacFreeSeekPoints(points);

  struct Bad {
    bool seekTable;
    const char* app;
  } bads[] = {{false, "fsiz"}, {true, "abcd"}, {true, ""}};
  for (const Bad& b : bads) {
    Options ob = o;
    ob.frames = 8000;
    ob.seekTable = b.seekTable;
    ob.application = b.app;
    const auto e = Encode(ob, MakePcm(ob));
    EXPECT_FALSE(SND_FlacReadHeader(&info, &headerSize, e.bytes.data(), static_cast<uint32_t>(e.bytes.size()),
                                    &points, &count))
        << b.seekTable << b.app;
    EXPECT_EQ(points, nullptr);
  }
  const std::vector<uint8_t> junk(5000, 0x5A);
  EXPECT_FALSE(SND_FlacReadHeader(&info, &headerSize, junk.data(), 5000, &points, &count));
  // Only the first bytes of a header.
  EXPECT_FALSE(SND_FlacReadHeader(&info, &headerSize, enc.bytes.data(), 30, &points, &count));
}

// Start times as frames: multiples of 128 (a remainder of 64 rounds down),
// and at or past the end the last multiple of 128 below it.
TEST_F(DecodeTest, MsecToFrame128) {
  struct Case {
    uint32_t ms, total, rate, frame;
  } cases[] = {
      {0, 48000, 48000, 0},          {1000, 96000, 48000, 48000}, {2, 96000, 32000, 0},
      {3, 96000, 32000, 128},        {5, 96000, 48000, 256},      {5000, 48000, 48000, 47872},
      {1000, 48000, 48000, 47872},   {999999, 1000, 48000, 896},   {10, 100, 48000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SND_MsecToFrame128(c.ms, c.total, c.rate), c.frame) << c.ms << " " << c.total;
}

// The seek point of a start time: the last at or before it, in table order,
// into skip or start by the flag.
TEST_F(DecodeTest, SeekLookup) {
  SndSoundInfo info{};
  info.rate = 48000;
  info.frames = 48000 * 3;
  const SndFlacSeekPoint points[] = {{0, 0, 1024, {}}, {12288, 5000, 1024, {}}, {24576, 9000, 1024, {}}};
  uint32_t skip = 1, start = 1;
  EXPECT_FALSE(SND_FlacSeekLookup(&info, 0, points, 3, &skip, &start, false));
  EXPECT_EQ(skip, 0u);
  EXPECT_EQ(start, 0u);
  EXPECT_TRUE(SND_FlacSeekLookup(&info, 300, points, 3, &skip, &start, false));  // frame 14336
  EXPECT_EQ(skip, 5000u);
  EXPECT_EQ(start, 0u);
  EXPECT_TRUE(SND_FlacSeekLookup(&info, 100000, points, 3, &skip, &start, true));  // past the end
  EXPECT_EQ(skip, 0u);
  EXPECT_EQ(start, 9000u);
}

}  // namespace
