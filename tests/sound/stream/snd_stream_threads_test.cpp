// The stream thread works off the chunk reads that the test's thread asks
// for and releases, some of them before they were read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/stream_file.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_files.h"
#include "platform/win/sys_threads.h"
#include "snd_flac_fixture.h"
#include "sound/stream/snd_stream.h"

namespace {

namespace fs = std::filesystem;

bool waitDone(const SndStreamBuffer* b) {
  // Generous: a loaded machine may take its time, a wedged thread never ends.
  for (int i = 0; i < 20000; ++i) {
    if (b->ready.load() || b->failed.load()) return true;
    ShimClock_SleepReal(1);
  }
  return false;
}

TEST(StreamThreadTest, ReadsArriveWhileChunksComeAndGo) {
  snd_flac_fixture::Options o;
  o.frames = 48000 * 4;
  o.verbatim = true;
  const snd_flac_fixture::Encoded e = snd_flac_fixture::Encode(o, snd_flac_fixture::MakePcm(o));
  const fs::path path = fs::path(Sys_ExecutableFolder()) / "raw" / "sound" / "streamthreads" / "long.flac";
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(e.bytes.data()), static_cast<std::streamsize>(e.bytes.size()));
  }
  SndStreamRef ref{};
  std::snprintf(ref.name, sizeof(ref.name), "streamthreads\\long");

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

}  // namespace
