// The sound streamer without its thread: the test queues chunk reads and
// works them off itself, from loose FLAC files and a stream pack written
// beside the test binary (where the stream files look for them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/files/stream_file.h"
#include "platform/win/sys_files.h"
#include "snd_flac_fixture.h"
#include "sound/decode/snd_decode.h"
#include "sound/stream/snd_stream.h"

namespace {

namespace fs = std::filesystem;
using snd_flac_fixture::Encode;
using snd_flac_fixture::Encoded;
using snd_flac_fixture::MakePcm;
using snd_flac_fixture::Options;

// Pack numbers no other test writes.
constexpr uint16_t kPack = 93;
constexpr uint64_t kPackOffset = 3 * 4096 + 100;  // an entry that starts off a sector boundary

// CTest runs the tests of this binary side by side: each writes its own file.
// (Short: a loose reference holds 64 characters.)
std::string testFile() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return "long_" + std::to_string(std::hash<std::string>{}(name) % 1000000007u);
}

fs::path exeFolder() { return fs::path(Sys_ExecutableFolder()); }

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SndStreamRef looseRef(const char* name) {
  SndStreamRef ref{};
  std::snprintf(ref.name, sizeof(ref.name), "streamtest\\%s", name);
  return ref;
}

void writeLoose(const char* name, const std::vector<uint8_t>& bytes) {
  writeFile(exeFolder() / "raw" / "sound" / "streamtest" / (std::string(name) + ".flac"), bytes);
}

// 5 s of stereo tone: several chunks of data.
const Encoded& longSound() {
  static const Encoded e = [] {
    Options o;
    o.frames = 48000 * 5;
    o.verbatim = true;  // keeps the data large
    return Encode(o, MakePcm(o));
  }();
  return e;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SND_StreamBuffersInit();
    StreamFile_Shutdown();
  }
  void TearDown() override {
    SND_StreamCloseFiles();
    SND_StreamBuffersFree();
  }
  // Works off the queue, as the stream thread would.
  static void serviceAll(int32_t rounds = 64) {
    for (int32_t i = 0; i < rounds && SND_StreamActiveRequests() > 0; ++i) SND_StreamServiceRequest();
  }
  static std::vector<uint8_t> dataAt(const Encoded& e, uint32_t offset, uint32_t size) {
    const auto* begin = e.bytes.data() + e.headerSize + offset;
    return std::vector<uint8_t>(begin, begin + size);
  }
};

TEST_F(StreamTest, FirstChunkOfALooseFileParsesTheHeaderAndDeliversTheData) {
  const Encoded& e = longSound();
  ASSERT_GT(e.dataSize(), 2 * SND_STREAM_BUFFER_BYTES);
  writeLoose(testFile().c_str(), e.bytes);
  const SndStreamRef ref = looseRef(testFile().c_str());
  SndStreamBuffer* b = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->refCount.load(), 2u);
  serviceAll();
  ASSERT_TRUE(b->ready.load());
  EXPECT_FALSE(b->failed.load());
  EXPECT_EQ(b->refCount.load(), 1u);
  EXPECT_EQ(b->requestId.load(), 0u);
  EXPECT_EQ(b->byteCount, SND_STREAM_BUFFER_BYTES);
  EXPECT_EQ(b->headerSize, e.headerSize);
  EXPECT_EQ(b->info.dataSize, e.dataSize());
  EXPECT_EQ(b->info.channels, 2);
  EXPECT_EQ(b->info.rate, 48000);
  EXPECT_EQ(b->info.format, SND_FORMAT_FLAC);
  EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + b->byteCount), dataAt(e, 0, SND_STREAM_BUFFER_BYTES));

  // The next chunk with the header known, and the last one short.
  const uint32_t lastOffset = (e.dataSize() / SND_STREAM_BUFFER_BYTES) * SND_STREAM_BUFFER_BYTES;
  SndStreamBuffer* second = SND_StreamBufferRequest(&ref, SND_STREAM_BUFFER_BYTES, SND_STREAM_BUFFER_BYTES, 0,
                                                    b->headerSize, &b->info, 0);
  SndStreamBuffer* last =
      SND_StreamBufferRequest(&ref, lastOffset, e.dataSize() - lastOffset, 0, b->headerSize, &b->info, 0);
  ASSERT_NE(second, b);
  serviceAll();
  ASSERT_TRUE(second->ready.load());
  EXPECT_EQ(std::vector<uint8_t>(second->data, second->data + second->byteCount),
            dataAt(e, SND_STREAM_BUFFER_BYTES, SND_STREAM_BUFFER_BYTES));
  ASSERT_TRUE(last->ready.load());
  EXPECT_EQ(last->byteCount, e.dataSize() - lastOffset);
  EXPECT_EQ(std::vector<uint8_t>(last->data, last->data + last->byteCount),
            dataAt(e, lastOffset, e.dataSize() - lastOffset));
  for (SndStreamBuffer* x : {b, second, last}) SND_StreamBufferRelease(x);
}

TEST_F(StreamTest, PackEntryIsReadFromItsRange) {
  const Encoded& e = longSound();
  // Another entry's bytes lie on either side.
  std::vector<uint8_t> pack(kPackOffset + e.bytes.size() + 5000, 0xEE);
  std::memcpy(pack.data() + kPackOffset, e.bytes.data(), e.bytes.size());
  writeFile(exeFolder() / ("soundfile" + std::to_string(kPack) + ".pak"), pack);
  SndStreamRef ref{};
  ref.packIndex = kPack;
  ref.packed.offset = kPackOffset;
  ref.packed.length = e.bytes.size();
  SndStreamBuffer* first = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 3, SND_STREAM_HEADER_UNKNOWN,
                                                   nullptr, 0);
  serviceAll();
  ASSERT_TRUE(first->ready.load());
  EXPECT_EQ(first->headerSize, e.headerSize);
  EXPECT_EQ(std::vector<uint8_t>(first->data, first->data + first->byteCount),
            dataAt(e, 0, SND_STREAM_BUFFER_BYTES));
  const uint32_t lastOffset = (e.dataSize() / SND_STREAM_BUFFER_BYTES) * SND_STREAM_BUFFER_BYTES;
  SndStreamBuffer* last =
      SND_StreamBufferRequest(&ref, lastOffset, e.dataSize() - lastOffset, 3, first->headerSize, &first->info, 0);
  serviceAll();
  ASSERT_TRUE(last->ready.load());
  // The entry ends the data: the pack's following bytes never arrive.
  EXPECT_EQ(last->byteCount, e.dataSize() - lastOffset);
  EXPECT_EQ(std::vector<uint8_t>(last->data, last->data + last->byteCount),
            dataAt(e, lastOffset, e.dataSize() - lastOffset));
  SND_StreamBufferRelease(first);
  SND_StreamBufferRelease(last);
}

TEST_F(StreamTest, TwoRequestsForTheSameChunkShareOneRead) {
  writeLoose(testFile().c_str(), longSound().bytes);
  const SndStreamRef ref = looseRef(testFile().c_str());
  SndStreamBuffer* a = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 0);
  SndStreamBuffer* b = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 1, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(SND_StreamActiveRequests(), 1);
  serviceAll();
  ASSERT_TRUE(a->ready.load());
  EXPECT_EQ(a->refCount.load(), 2u);
  SND_StreamBufferRelease(a);
  SND_StreamBufferRelease(b);
  // Released, the chunk stays cached: asked again, it is there at once.
  SndStreamBuffer* again = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                                   nullptr, 0);
  EXPECT_EQ(again, a);
  EXPECT_TRUE(again->ready.load());
  EXPECT_EQ(SND_StreamActiveRequests(), 0);
  // A start time never takes the cached chunk.
  SndStreamBuffer* seek = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                                  nullptr, 1000);
  EXPECT_NE(seek, a);
  SND_StreamBufferRelease(again);
  SND_StreamBufferRelease(seek);
}

TEST_F(StreamTest, ReleasingAnUnreadChunkCancelsItsRequest) {
  const SndStreamRef ref = looseRef(testFile().c_str());
  SndStreamBuffer* b = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 0);
  ASSERT_EQ(SND_StreamActiveRequests(), 1);
  SND_StreamBufferRelease(b);
  EXPECT_EQ(SND_StreamActiveRequests(), 0);
  EXPECT_TRUE(b->failed.load());
  EXPECT_EQ(b->refCount.load(), 0u);
}

TEST_F(StreamTest, ClosingTheStreamFilesEndsEveryRequest) {
  const SndStreamRef ref = looseRef(testFile().c_str());
  SndStreamBuffer* b = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 0);
  SND_StreamCloseFiles();  // the file system closes its packs
  EXPECT_EQ(SND_StreamActiveRequests(), 0);
  EXPECT_TRUE(b->failed.load());
  EXPECT_EQ(b->refCount.load(), 1u);
  SND_StreamBufferRelease(b);
}

TEST_F(StreamTest, FullQueueFailsTheChunkAtOnce) {
  std::vector<SndStreamBuffer*> held;
  for (uint32_t i = 0; i < SND_STREAM_REQUEST_COUNT; ++i) {
    const SndStreamRef ref = looseRef(("busy" + std::to_string(i)).c_str());
    SndStreamBuffer* b = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                                 nullptr, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->failed.load());
    held.push_back(b);
  }
  const SndStreamRef extra = looseRef("extra");
  int32_t id = 0;
  EXPECT_FALSE(SND_StreamSubmitRequest(&extra, 0, 0, 16, nullptr, nullptr, nullptr, nullptr,
                                       SND_STREAM_HEADER_UNKNOWN, 0, &id));
  EXPECT_EQ(id, -1);
  SndStreamBuffer* b = SND_StreamBufferRequest(&extra, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->failed.load());
  EXPECT_EQ(b->refCount.load(), 1u);  // the caller's alone
  SND_StreamBufferRelease(b);
  for (SndStreamBuffer* x : held) SND_StreamBufferRelease(x);
  EXPECT_EQ(SND_StreamActiveRequests(), 0);
}

// Every buffer owns its 128 KB slice of one block aligned to 2048 bytes,
// which reads zero after every start: the first, one after a stop, and one
// over memory still held.
TEST_F(StreamTest, BuffersOwnAlignedSlicesOfChunkMemoryThatEveryStartClears) {
  const auto expectFreshSlices = [](const char* when) {
    SndStreamBuffer* buffers = SND_GetStreamBuffers();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(buffers[0].data) % 2048, 0u) << when;
    for (int32_t i = 0; i < SND_STREAM_BUFFER_COUNT; ++i) {
      ASSERT_EQ(buffers[i].data, buffers[0].data + size_t{SND_STREAM_BUFFER_BYTES} * i) << when;
      EXPECT_EQ(buffers[i].identity, SND_STREAM_NO_IDENTITY) << when;
      const uint8_t* d = buffers[i].data;
      for (uint32_t b = 0; b < SND_STREAM_BUFFER_BYTES; b += 509)
        ASSERT_EQ(d[b], 0) << when << ": buffer " << i << " byte " << b;
      ASSERT_EQ(d[SND_STREAM_BUFFER_BYTES - 1], 0) << when;
    }
  };
  const auto scribble = [] {
    SndStreamBuffer* buffers = SND_GetStreamBuffers();
    for (int32_t i = 0; i < SND_STREAM_BUFFER_COUNT; ++i) std::memset(buffers[i].data, 0x7E, SND_STREAM_BUFFER_BYTES);
  };
  expectFreshSlices("first start");
  scribble();
  SND_StreamBuffersFree();
  EXPECT_EQ(SND_GetStreamBuffers()[0].data, nullptr);
  SND_StreamBuffersInit();
  expectFreshSlices("start after a stop");
  scribble();
  const uint8_t* const held = SND_GetStreamBuffers()[0].data;
  SND_StreamBuffersInit();
  expectFreshSlices("start over a running one");
  EXPECT_EQ(SND_GetStreamBuffers()[0].data, held) << "the memory stays where it is";
}

TEST_F(StreamTest, StreamPoolHoldsTwentyTwo) {
  std::vector<SndStream*> streams;
  for (int32_t i = 0; i < SND_STREAM_POOL; ++i) {
    SndStream* s = SND_StreamAlloc();
    ASSERT_NE(s, nullptr);
    streams.push_back(s);
  }
  EXPECT_EQ(SND_StreamAlloc(), nullptr);
  SND_StreamFree(streams[5]);
  EXPECT_EQ(SND_StreamAlloc(), streams[5]);
  for (SndStream* s : streams) SND_StreamFree(s);
  EXPECT_EQ(SND_StreamsInUse(), 0);
}

TEST_F(StreamTest, FreeingAStreamReleasesItsChunks) {
  writeLoose(testFile().c_str(), longSound().bytes);
  const SndStreamRef ref = looseRef(testFile().c_str());
  SndStream* s = SND_StreamAlloc();
  s->current = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN, nullptr, 0);
  serviceAll();
  s->back = s->current;
  s->current = SND_StreamBufferRequest(&ref, SND_STREAM_BUFFER_BYTES, SND_STREAM_BUFFER_BYTES, 0,
                                       s->back->headerSize, &s->back->info, 0);
  SndStreamBuffer* first = s->back;
  SndStreamBuffer* pending = s->current;
  SND_StreamFree(s);
  EXPECT_EQ(first->refCount.load(), 0u);
  EXPECT_EQ(pending->refCount.load(), 0u);
  EXPECT_EQ(SND_StreamActiveRequests(), 0);  // the unread chunk's request was cancelled
}

// Data the header rules or the reads refuse: status 5, the chunk failed.
struct BadCase {
  const char* label;
  bool seekTable;
  const char* application;
  int32_t truncateTo;  // bytes kept of the file (-1 all)
  bool write;
};

class StreamFailureTest : public StreamTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(StreamFailureTest, FailsTheChunk) {
  const BadCase& c = GetParam();
  Options o;
  o.frames = 48000;
  o.seekTable = c.seekTable;
  o.application = c.application;
  Encoded e = Encode(o, MakePcm(o));
  if (c.truncateTo >= 0) e.bytes.resize(static_cast<size_t>(c.truncateTo) < e.bytes.size() ? c.truncateTo : 0);
  const std::string name = std::string("bad_") + c.label;
  if (c.write) writeLoose(name.c_str(), e.bytes);
  else fs::remove(exeFolder() / "raw" / "sound" / "streamtest" / (name + ".flac"));
  const SndStreamRef ref = looseRef(name.c_str());
  SndStreamBuffer* b = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 2, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 0);
  serviceAll();
  EXPECT_TRUE(b->failed.load());
  EXPECT_FALSE(b->ready.load());
  EXPECT_EQ(b->refCount.load(), 1u);
  EXPECT_EQ(SND_StreamActiveRequests(), 0);
  EXPECT_FALSE(StreamFile_IsOpen(&SND_GetStreamFile(2)->file));
  SND_StreamBufferRelease(b);
}

INSTANTIATE_TEST_SUITE_P(
    Header, StreamFailureTest,
    ::testing::Values(BadCase{"no_seektable", false, "fsiz", -1, true},
                      BadCase{"no_fsiz", true, "", -1, true},
                      BadCase{"other_application", true, "abcd", -1, true},
                      BadCase{"missing", true, "fsiz", -1, false},
                      // The header promises more audio than the file holds.
                      BadCase{"short", true, "fsiz", 20000, true},
                      // Nothing to read: 8 empty reads, then the failure.
                      BadCase{"empty", true, "fsiz", 0, true}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.label); });

TEST_F(StreamTest, EmptyReadsAreRetriedEightTimes) {
  writeLoose("empty_count", {});
  const SndStreamRef ref = looseRef("empty_count");
  SndStreamBuffer* b = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 0);
  for (uint32_t i = 0; i + 1 < SND_STREAM_EMPTY_READ_LIMIT; ++i) SND_StreamServiceRequest();
  EXPECT_EQ(SND_StreamActiveRequests(), 1);
  EXPECT_FALSE(b->failed.load());
  SND_StreamServiceRequest();
  EXPECT_EQ(SND_StreamActiveRequests(), 0);
  EXPECT_TRUE(b->failed.load());
  SND_StreamBufferRelease(b);
}

TEST_F(StreamTest, StartTimeMovesTheRead) {
  const Encoded& e = longSound();
  writeLoose(testFile().c_str(), e.bytes);
  const SndStreamRef ref = looseRef(testFile().c_str());
  SndStreamBuffer* b = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 2000);
  serviceAll();
  ASSERT_TRUE(b->ready.load());
  // The file holds more than one chunk, so the read itself moved to the
  // seek point: the delivered bytes start at the offset reported as skip.
  EXPECT_GT(b->skip, 0u);
  EXPECT_EQ(b->startPosition, 0u);
  EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + 64), dataAt(e, b->skip, 64));
  EXPECT_EQ(b->startTimeMs, 2000u);
  SND_StreamBufferRelease(b);
}

}  // namespace

// ---- a voice's stream, serviced by hand (the mix thread's steps) ----

namespace {

struct LooseAlias {
  std::string name;
  SoundFile file{};
  SoundAlias alias{};
};

void describeLoose(LooseAlias& a, const std::string& name, bool looping) {
  a.name = name;
  a.file.type = SND_FILE_STREAMED;
  a.file.exists = 1;
  a.file.stream.names.first = "streamtest";
  a.file.stream.names.second = a.name.c_str();
  a.alias.aliasName = a.name.c_str();
  a.alias.soundFile = &a.file;
  a.alias.flags = looping ? SND_FLAG_LOOPING : 0;
}

const Encoded& noiseOf(uint32_t frames) {
  static std::vector<std::pair<uint32_t, Encoded>> made;
  for (const auto& [f, e] : made)
    if (f == frames) return e;
  Options o;
  o.frames = frames;
  o.verbatim = true;
  made.emplace_back(frames, Encode(o, MakePcm(o)));
  return made.back().second;
}

class VoiceStreamTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    SND_DecoderPoolsInit();
  }
  void TearDown() override {
    if (decoder) SND_DecoderRelease(decoder);
    if (source.stream) SND_StreamFree(source.stream);
    StreamTest::TearDown();
  }
  // The mix thread's period: the start with the first chunk, the service,
  // then the stream thread's reads.
  void period() {
    if (source.stream && !decoder && !source.started && source.stream->current &&
        source.stream->current->ready.load())
      SND_StreamStart(&source, 0, &decoder);
    SND_StreamUpdate(&source, decoder);
    serviceAll();
  }
  SndVoiceSource source{};
  SndDecoder* decoder = nullptr;
};

}  // namespace

TEST_F(VoiceStreamTest, ALoopingSoundHeldInOneChunkIsReadOnce) {
  const Encoded& e = noiseOf(8000);
  ASSERT_LT(e.dataSize(), SND_STREAM_BUFFER_BYTES);
  writeLoose(testFile().c_str(), e.bytes);
  LooseAlias a;
  describeLoose(a, testFile(), true);
  SND_StreamOpen(&source, &a.alias, 0, 7, nullptr, 0);
  ASSERT_NE(source.stream, nullptr);
  EXPECT_EQ(source.looping, 1u);
  for (int i = 0; i < 20; ++i) period();
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(source.started, 1u);
  EXPECT_EQ(source.dataSize, e.dataSize());
  EXPECT_TRUE(SND_SourceSmall(&source));
  SndStream* s = source.stream;
  // The one chunk is the last, given to the decoder; nothing more is read.
  ASSERT_NE(s->last, nullptr);
  EXPECT_TRUE(s->last == s->front || s->last == s->back);
  EXPECT_EQ(s->current, nullptr);
  EXPECT_EQ(SND_StreamActiveRequests(), 0);
  EXPECT_EQ(s->last->byteCount, e.dataSize());
  // The slot keeps the started file's format for its identifier.
  SndSoundInfo known{};
  ASSERT_TRUE(SND_StreamKnownFileInfo(0, 7, &known));
  EXPECT_EQ(std::memcmp(&known, &s->info, sizeof(known)), 0);
  EXPECT_EQ(known.dataSize, e.dataSize());
  EXPECT_FALSE(SND_StreamKnownFileInfo(0, 8, &known)) << "another file's identifier";
  EXPECT_FALSE(SND_StreamKnownFileInfo(1, 7, &known)) << "a slot that started nothing";
}

// A start time inside the one read of a short file: the chunk holds the
// data from its start and the decoder is told where the seek point lies.
TEST_F(StreamTest, StartTimeInsideOneReadIsHandedToTheDecoder) {
  Options o;
  o.frames = 24000;
  const Encoded e = Encode(o, MakePcm(o));
  ASSERT_LT(e.bytes.size(), SND_STREAM_BUFFER_BYTES);
  writeLoose(testFile().c_str(), e.bytes);
  const SndStreamRef ref = looseRef(testFile().c_str());
  SndStreamBuffer* b = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN,
                                               nullptr, 300);
  serviceAll();
  ASSERT_TRUE(b->ready.load());
  EXPECT_EQ(b->skip, 0u);
  EXPECT_GT(b->startPosition, 0u);
  EXPECT_LT(b->startPosition, e.dataSize());
  EXPECT_EQ(b->byteCount, e.dataSize());
  EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + 64), dataAt(e, 0, 64));
  SND_StreamBufferRelease(b);
}

TEST_F(VoiceStreamTest, ChunksFlowTowardTheDecoderAndTheEndDependsOnLooping) {
  // Just over one chunk of data: the second chunk is short.
  const Encoded& e = noiseOf(34000);
  ASSERT_GT(e.dataSize(), SND_STREAM_BUFFER_BYTES);
  ASSERT_LT(e.dataSize(), 2 * SND_STREAM_BUFFER_BYTES);
  writeLoose(testFile().c_str(), e.bytes);
  for (bool looping : {false, true}) {
    SCOPED_TRACE(looping ? "looping" : "once");
    LooseAlias a;
    describeLoose(a, testFile(), looping);
    SND_StreamOpen(&source, &a.alias, 1, 7, nullptr, 0);
    for (int i = 0; i < 20; ++i) period();
    SndStream* s = source.stream;
    ASSERT_NE(decoder, nullptr);
    // Both chunks were read and handed on, first to last.
    ASSERT_NE(s->front, nullptr);
    ASSERT_NE(s->back, nullptr);
    EXPECT_EQ(s->front->dataOffset, 0u);
    EXPECT_EQ(s->back->dataOffset, SND_STREAM_BUFFER_BYTES);
    EXPECT_EQ(s->back->byteCount, e.dataSize() - SND_STREAM_BUFFER_BYTES);
    EXPECT_EQ(s->frontGiven, 1u);
    EXPECT_EQ(s->backGiven, 1u);
    EXPECT_EQ(std::vector<uint8_t>(s->back->data, s->back->data + s->back->byteCount),
              dataAt(e, SND_STREAM_BUFFER_BYTES, s->back->byteCount));
    if (looping) {
      // The data is asked for again from its start: the cached first chunk.
      EXPECT_EQ(s->last, nullptr);
      EXPECT_EQ(s->current, s->front);
      EXPECT_EQ(s->readOffset, SND_STREAM_BUFFER_BYTES);
    } else {
      EXPECT_EQ(s->last, s->back);
      EXPECT_EQ(s->current, nullptr);
      EXPECT_EQ(s->readOffset, e.dataSize());
    }
    EXPECT_EQ(SND_StreamActiveRequests(), 0);
    SND_DecoderRelease(decoder);
    decoder = nullptr;
    SND_StreamFree(source.stream);
    source = SndVoiceSource{};
  }
  // The released decoders let go of their blocks once the decode thread has
  // reset them; then every chunk is free.
  SND_FlacDecodePass();
  SND_StreamReleaseLetGoChunks();
  EXPECT_EQ(SND_StreamChunksHeldForDecoders(), 0);
  for (int32_t i = 0; i < SND_STREAM_BUFFER_COUNT; ++i) EXPECT_EQ(SND_GetStreamBuffers()[i].refCount.load(), 0u);
}

// A voice stopped while the decode thread decodes its chunks: the mix thread
// releases the decoder and frees the stream at once, then other voices ask
// for chunks and the stream thread reads them. No chunk the decoder still
// holds may take one of those reads before the decode thread has reset the
// slot; afterwards they are free again.
TEST_F(VoiceStreamTest, ChunksAReleasedDecoderStillHoldsTakeNoNewReadUntilItLetsGo) {
  const Encoded& e = longSound();
  writeLoose(testFile().c_str(), e.bytes);
  // Another file, with other bytes.
  Options o;
  o.channels = 1;
  o.frames = 48000 * 6;
  o.verbatim = true;
  const Encoded other = Encode(o, MakePcm(o));
  const std::string otherName = testFile() + "_b";
  writeLoose(otherName.c_str(), other.bytes);

  LooseAlias a;
  describeLoose(a, testFile(), false);
  SND_StreamOpen(&source, &a.alias, 0, 7, nullptr, 0);
  for (int i = 0; i < 20; ++i) period();
  ASSERT_NE(decoder, nullptr);
  SndStream* s = source.stream;
  ASSERT_TRUE(s->front && s->back && s->frontGiven && s->backGiven);
  SndStreamBuffer* held[] = {s->front, s->back};
  const std::vector<uint8_t> heldBytes[] = {dataAt(e, held[0]->dataOffset, held[0]->byteCount),
                                            dataAt(e, held[1]->dataOffset, held[1]->byteCount)};
  // The decode thread is under way on block 0.
  SND_PostFlacRefills();
  ASSERT_TRUE(SND_FlacDecodeStep(decoder));

  // The mix thread releases the voice: decoder first, then the stream.
  SndDecoder* released = decoder;
  SND_DecoderRelease(decoder);
  decoder = nullptr;
  SND_StreamFree(s);
  source = SndVoiceSource{};
  EXPECT_EQ(released->state.load(), SND_DECODER_RELEASE_PENDING);
  EXPECT_EQ(SND_StreamChunksHeldForDecoders(), 2);

  // Other reads take every chunk they can get.
  const SndStreamRef otherRef = looseRef(otherName.c_str());
  std::vector<SndStreamBuffer*> taken;
  for (uint32_t i = 0; i < SND_STREAM_BUFFER_COUNT; ++i) {
    SndStreamBuffer* b = SND_StreamBufferRequest(&otherRef, i * SND_STREAM_BUFFER_BYTES, SND_STREAM_BUFFER_BYTES, 1,
                                                 SND_STREAM_HEADER_UNKNOWN, nullptr, 0);
    if (!b) break;
    for (SndStreamBuffer* h : held) EXPECT_NE(b, h) << "request " << i << " took a chunk the decoder still reads";
    taken.push_back(b);
  }
  EXPECT_EQ(taken.size(), size_t{SND_STREAM_BUFFER_COUNT - 2});
  serviceAll();
  ASSERT_TRUE(taken[0]->ready.load());
  // The decoder's blocks still hold its file's bytes.
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(std::vector<uint8_t>(held[i]->data, held[i]->data + held[i]->byteCount), heldBytes[i]);

  // The decode thread resets the slot: the chunks come free.
  SND_FlacDecodePass();
  EXPECT_EQ(released->state.load(), SND_DECODER_FREE);
  SND_StreamReleaseLetGoChunks();
  EXPECT_EQ(SND_StreamChunksHeldForDecoders(), 0);
  for (SndStreamBuffer* h : held) EXPECT_EQ(h->refCount.load(), 0u);
  SndStreamBuffer* again = SND_StreamBufferRequest(&otherRef, 70u * SND_STREAM_BUFFER_BYTES, SND_STREAM_BUFFER_BYTES,
                                                   1, SND_STREAM_HEADER_UNKNOWN, nullptr, 0);
  EXPECT_TRUE(again == held[0] || again == held[1]);
  taken.push_back(again);
  for (SndStreamBuffer* b : taken)
    if (b) SND_StreamBufferRelease(b);
}

// A PCM decoder is read only by its voice: its chunks are free as soon as
// the voice has released it.
TEST_F(StreamTest, ChunksOfAReleasedPcmDecoderAreFreeAtOnce) {
  writeLoose(testFile().c_str(), longSound().bytes);
  const SndStreamRef ref = looseRef(testFile().c_str());
  SND_DecoderPoolsInit();
  SndVoiceSource source{};
  source.channels = 2;
  source.rate = 48000;
  SndSoundInfo info{};
  info.format = SND_FORMAT_PCM16;
  info.channels = 2;
  info.rate = 48000;
  SndDecoder* d = SND_DecoderCreate(&source, &info);
  ASSERT_NE(d, nullptr);
  SndStream* s = SND_StreamAlloc();
  s->front = SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN, nullptr, 0);
  serviceAll();
  ASSERT_TRUE(s->front->ready.load());
  s->inputDecoder = d;
  s->inputEpoch = SND_DecoderInputEpoch(d);
  SND_DecoderQueueBlock(d, s->front->data, s->front->byteCount, true, 0);
  s->frontGiven = 1;
  SndStreamBuffer* chunk = s->front;
  SND_DecoderRelease(d);
  SND_StreamFree(s);
  EXPECT_EQ(SND_StreamChunksHeldForDecoders(), 0);
  EXPECT_EQ(chunk->refCount.load(), 0u);
}

TEST_F(VoiceStreamTest, AFirstChunkThatFailsFailsTheSource) {
  // A missing file, and a queue whose 28 slots are all busy.
  for (bool queueFull : {false, true}) {
    SCOPED_TRACE(queueFull ? "queue full" : "missing file");
    LooseAlias a;
    describeLoose(a, queueFull ? std::string("present") : testFile(), false);
    if (queueFull) {
      writeLoose("present", noiseOf(8000).bytes);
      const SndStreamRef other = looseRef("elsewhere");
      for (int32_t i = 0; i < SND_STREAM_REQUEST_COUNT; ++i) {
        int32_t id = 0;
        static uint8_t sink[16];
        ASSERT_TRUE(SND_StreamSubmitRequest(&other, 2, 0, 16, sink, nullptr, nullptr, nullptr,
                                            SND_STREAM_HEADER_UNKNOWN, 0, &id));
      }
    }
    SND_StreamOpen(&source, &a.alias, 0, 7, nullptr, 0);
    ASSERT_NE(source.stream, nullptr);
    SND_StreamUpdate(&source, decoder);
    if (!queueFull) serviceAll();
    SND_StreamUpdate(&source, decoder);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_TRUE(SND_SourceFailed(&source));
    EXPECT_EQ(source.finished, 1u);
    SND_StreamFree(source.stream);
    source = SndVoiceSource{};
    SND_StreamCloseFiles();
  }
}

TEST_F(VoiceStreamTest, AnAliasWithoutAStreamOrAFreeStreamFailsTheOpen) {
  LooseAlias none;
  describeLoose(none, "x", false);
  none.file.type = SND_FILE_LOADED;
  SND_StreamOpen(&source, &none.alias, 0, 7, nullptr, 0);
  EXPECT_EQ(source.stream, nullptr);
  EXPECT_EQ(source.failed, 1u);
  // A slot past the 14 stream files.
  LooseAlias a;
  describeLoose(a, "x", false);
  source = SndVoiceSource{};
  SND_StreamOpen(&source, &a.alias, SND_STREAM_FILE_COUNT, 7, nullptr, 0);
  EXPECT_EQ(source.failed, 1u);
  // Every stream in use.
  std::vector<SndStream*> held;
  while (SndStream* s = SND_StreamAlloc()) held.push_back(s);
  source = SndVoiceSource{};
  SND_StreamOpen(&source, &a.alias, 0, 7, nullptr, 0);
  EXPECT_EQ(source.stream, nullptr);
  EXPECT_EQ(source.failed, 1u);
  for (SndStream* s : held) SND_StreamFree(s);
  source = SndVoiceSource{};
}
