// The stream thread works off the chunk reads that the test's thread asks
// for and releases, some of them before they were read; and streamed voices,
// driven by the test's thread as the mix thread would, come and go while
// the stream and decode threads read and decode their chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <random>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files/stream_file.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_files.h"
#include "platform/win/sys_threads.h"
#include "snd_flac_fixture.h"
#include "sound/decode/snd_decode.h"
#include "sound/stream/snd_stream.h"

namespace {

namespace fs = std::filesystem;

// Writes a fixture file where the stream thread finds sounds named
// "streamthreads\\<name>".
void writeStreamedFile(const std::string& name, const snd_flac_fixture::Encoded& e) {
  const fs::path path = fs::path(Sys_ExecutableFolder()) / "raw" / "sound" / "streamthreads" / (name + ".flac");
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(e.bytes.data()), static_cast<std::streamsize>(e.bytes.size()));
}

// Four seconds of verbatim stereo, several chunks long, written as <name>.
snd_flac_fixture::Encoded writeLongFile(const std::string& name, SndStreamRef* ref) {
  snd_flac_fixture::Options o;
  o.frames = 48000 * 4;
  o.verbatim = true;
  snd_flac_fixture::Encoded e = snd_flac_fixture::Encode(o, snd_flac_fixture::MakePcm(o));
  writeStreamedFile(name, e);
  *ref = SndStreamRef{};
  std::snprintf(ref->name, sizeof(ref->name), "streamthreads\\%s", name.c_str());
  return e;
}

bool waitDone(const SndStreamBuffer* b) {
  // Generous: a loaded machine may take its time, a wedged thread never ends.
  for (int i = 0; i < 20000; ++i) {
    if (b->ready.load() || b->failed.load()) return true;
    ShimClock_SleepReal(1);
  }
  return false;
}

TEST(StreamThreadTest, ReadsArriveWhileChunksComeAndGo) {
  SndStreamRef ref;
  const snd_flac_fixture::Encoded e = writeLongFile("long", &ref);

  SND_StreamBuffersInit();
  SND_StartStreamThread();
  SndStreamBuffer* first =
      SND_StreamBufferRequest(&ref, 0, SND_STREAM_BUFFER_BYTES, 0, SND_STREAM_HEADER_UNKNOWN, nullptr, 0);
  ASSERT_TRUE(waitDone(first));
  ASSERT_TRUE(first->ready.load());
  const uint32_t chunks = (e.dataSize() + SND_STREAM_BUFFER_BYTES - 1) / SND_STREAM_BUFFER_BYTES;
  for (int round = 0; round < 40; ++round) {
    const uint32_t index = 1 + static_cast<uint32_t>(round) % (chunks - 1);
    const uint32_t offset = index * SND_STREAM_BUFFER_BYTES;
    const uint32_t size = std::min(SND_STREAM_BUFFER_BYTES, e.dataSize() - offset);
    const uint32_t slot = static_cast<uint32_t>(round) % SND_STREAM_FILE_COUNT;
    SndStreamBuffer* b =
        SND_StreamBufferRequest(&ref, offset, size, slot, first->headerSize, &first->info, 0);
    ASSERT_NE(b, nullptr);
    if (round % 3 == 2) {
      SND_StreamBufferRelease(b);  // gone before (or while) it is read
      continue;
    }
    ASSERT_TRUE(waitDone(b));
    ASSERT_TRUE(b->ready.load()) << round;
    ASSERT_EQ(b->byteCount, size);
    EXPECT_EQ(0, std::memcmp(b->data, e.bytes.data() + e.headerSize + offset, size)) << round;
    SND_StreamBufferRelease(b);
  }
  SND_StreamBufferRelease(first);
  SND_FlushStreamThread();
  EXPECT_FALSE(Sys_IsStreamThreadRunning());
  SND_StreamCloseFiles();
  SND_StreamBuffersFree();
}

// A flush that comes while the thread is serving reads: the thread must
// still take the flush's wake before it quits, or the flush waits for ever.
TEST(StreamThreadTest, AFlushWhileReadsAreServedEnds) {
  SndStreamRef ref;
  const snd_flac_fixture::Encoded e = writeLongFile("flushed", &ref);
  SND_StreamBuffersInit();
  std::atomic<bool> flushed{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 60000 && !flushed.load(); ++i) ShimClock_SleepReal(1);
    if (!flushed.load()) {
      std::fprintf(stderr, "a flush never ended\n");
      std::_Exit(1);
    }
  });
  const uint32_t chunks = (e.dataSize() + SND_STREAM_BUFFER_BYTES - 1) / SND_STREAM_BUFFER_BYTES;
  for (int round = 0; round < 200; ++round) {
    SND_StartStreamThread();
    SndStreamBuffer* held[SND_STREAM_FILE_COUNT] = {};
    for (uint32_t slot = 0; slot < SND_STREAM_FILE_COUNT; ++slot) {
      const uint32_t index = (static_cast<uint32_t>(round) + slot) % chunks;
      const uint32_t offset = index * SND_STREAM_BUFFER_BYTES;
      const uint32_t size = std::min(SND_STREAM_BUFFER_BYTES, e.dataSize() - offset);
      held[slot] = SND_StreamBufferRequest(&ref, offset, size, slot, SND_STREAM_HEADER_UNKNOWN, nullptr, 0);
    }
    // Flushed while the reads are still being served.
    SND_FlushStreamThread();
    ASSERT_FALSE(Sys_IsStreamThreadRunning()) << round;
    SND_StreamCloseFiles();
    for (SndStreamBuffer* b : held)
      if (b) SND_StreamBufferRelease(b);
  }
  flushed.store(true);
  watchdog.join();
  SND_StreamBuffersFree();
}

struct StreamedFile {
  std::string name;
  uint32_t channels = 0;
  snd_flac_fixture::Encoded encoded;
  std::vector<int16_t> pcm;
  SoundFile file{};
  SoundAlias alias{};
};

// Several chunks each; other bytes per channel count.
void makeFile(StreamedFile& f, const char* name, uint32_t channels, uint32_t frames) {
  snd_flac_fixture::Options o;
  o.channels = channels;
  o.frames = frames;
  o.verbatim = true;
  f.name = name;
  f.channels = channels;
  f.pcm = snd_flac_fixture::MakePcm(o);
  f.encoded = snd_flac_fixture::Encode(o, f.pcm);
  writeStreamedFile(f.name, f.encoded);
  f.file.type = SND_FILE_STREAMED;
  f.file.exists = 1;
  f.file.stream.names.first = "streamthreads";
  f.file.stream.names.second = f.name.c_str();
  f.alias.aliasName = f.name.c_str();
  f.alias.soundFile = &f.file;
}

struct TestVoice {
  SndVoiceSource source{};
  SndDecoder* decoder = nullptr;
  const StreamedFile* file = nullptr;
  uint32_t frames = 0;     // the next frame to hear
  int32_t stopAfter = 0;   // periods left before the voice is stopped
};

// Where a start time lands: the seek point at or before its frame (the
// fixture's points lie every quarter second, each on the first sample of
// the 1024-frame block that holds it).
uint32_t seekFrame(uint32_t startMs, uint32_t frames) {
  const uint32_t target = SND_MsecToFrame128(startMs, frames, 48000);
  uint32_t found = 0;
  for (uint32_t sample = 0; sample < frames; sample += 12000)
    if (sample / 1024 * 1024 <= target) found = sample / 1024 * 1024;
  return found;
}

// The mix thread's release of a voice: the decoder first, then the stream.
void releaseVoice(TestVoice& v) {
  if (v.decoder) SND_DecoderRelease(v.decoder);
  v.decoder = nullptr;
  if (v.source.stream) SND_StreamFree(v.source.stream);
  v.source = SndVoiceSource{};
  v.file = nullptr;
}

// Voices are stopped while the decode thread still decodes their chunks,
// and the freed chunks' memory is wanted at once by the next voices' reads.
// Every voice hears exactly its own file's samples, in order; in the end
// every chunk is free.
TEST(StreamThreadTest, StreamedVoicesComeAndGoWhileTheirChunksAreReadAndDecoded) {
  StreamedFile files[2];
  makeFile(files[0], "stereo", 2, 72000);
  makeFile(files[1], "mono", 1, 144000);
  SND_StreamBuffersInit();
  SND_DecodersInit();
  SND_StartStreamThread();
  std::mt19937 random(7);
  TestVoice voices[SND_STREAM_FILE_COUNT];
  std::vector<int16_t> ring(SND_VOICE_RING_SAMPLES);
  int32_t stopped = 0;
  int32_t ended = 0;
  for (int32_t period = 0; period < 3000; ++period) {
    for (uint32_t slot = 0; slot < std::size(voices); ++slot) {
      TestVoice& v = voices[slot];
      if (!v.file) {
        v.file = &files[random() % 2];
        const uint32_t frames = static_cast<uint32_t>(v.file->pcm.size() / v.file->channels);
        // Half of them start later in the file: their first chunks are
        // never shared, so each takes a buffer of its own at once.
        const uint32_t startMs = random() % 2 ? 0 : static_cast<uint32_t>(random() % (frames / 48 * 4 / 5));
        v.frames = startMs ? seekFrame(startMs, frames) : 0;
        // A third play to their end (if the decode thread keeps up).
        v.stopAfter = random() % 3 == 0 ? INT32_MAX : 2 + static_cast<int32_t>(random() % 120);
        v.source.startTimeMs = startMs;
        SND_StreamOpen(&v.source, &v.file->alias, slot, 1 + slot, nullptr, 0);
        ASSERT_NE(v.source.stream, nullptr);
      }
      SndStream* s = v.source.stream;
      if (!v.decoder && !v.source.started && s->current && s->current->ready.load()) {
        ASSERT_TRUE(SND_StreamStart(&v.source, 0, &v.decoder));
      }
      SND_StreamUpdate(&v.source, v.decoder);
      ASSERT_FALSE(v.source.failed) << "period " << period << " voice " << slot;
      bool over = false;
      if (v.decoder && v.source.headDone) {
        SndSampleRing r{ring.data(), 0, 0};
        over = SND_DecoderFill(v.decoder, &v.source, &r);
        const uint32_t c = v.source.channels;
        const size_t at = size_t{v.frames} * c;
        ASSERT_LE(at + size_t{r.framesQueued} * c, v.file->pcm.size());
        ASSERT_TRUE(std::equal(ring.begin(), ring.begin() + r.framesQueued * c, v.file->pcm.begin() + at))
            << v.file->name << " from frame " << v.frames << ", period " << period;
        v.frames += r.framesQueued;
      }
      if (over) {
        EXPECT_EQ(size_t{v.frames} * v.source.channels, v.file->pcm.size())
            << v.file->name << " from " << v.source.startTimeMs << " ms";
        ++ended;
        releaseVoice(v);
      } else if (--v.stopAfter <= 0) {
        ++stopped;
        releaseVoice(v);
      }
    }
    // Mostly faster than real periods: a decode pass spans several.
    SND_PostFlacRefills();
    if (period % 8 == 0) ShimClock_SleepReal(1);
  }
  for (TestVoice& v : voices) releaseVoice(v);
  EXPECT_GT(stopped, 0);
  // The decode thread resets the released slots; then no chunk stays held.
  const SndDecoder* pool = SND_GetDecoderPool(SND_FORMAT_FLAC);
  const auto allFree = [pool] {
    for (int32_t i = 0; i < SND_DECODER_POOL; ++i)
      if (pool[i].state.load() != SND_DECODER_FREE) return false;
    return true;
  };
  for (int32_t waits = 0; waits < 20000 && !allFree(); ++waits) {
    SND_PostFlacRefills();
    ShimClock_SleepReal(1);
  }
  EXPECT_TRUE(allFree());
  SND_StreamReleaseLetGoChunks();
  EXPECT_EQ(SND_StreamChunksHeldForDecoders(), 0);
  SND_FlushStreamThread();
  SND_DecodersShutdown();
  // A chunk whose read was still under way holds the request's reference
  // until the queue is cleared.
  SND_StreamCloseFiles();
  for (int32_t i = 0; i < SND_STREAM_BUFFER_COUNT; ++i) EXPECT_EQ(SND_GetStreamBuffers()[i].refCount.load(), 0u) << i;
  SND_StreamBuffersFree();
  // How many were heard to their end depends on the machine's load.
  std::printf("%d voices stopped, %d ended\n", stopped, ended);
}

}  // namespace
