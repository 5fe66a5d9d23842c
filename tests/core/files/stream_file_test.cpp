// Stream files over writer-made packs: sector-aligned reads and the slack in
// front of the buffer, the cuts at the range end and at 32 KB boundaries,
// truncated and failing packs, the pack tables shared between threads,
// loose FLAC streams, null references and stream keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/files/stream_file.h"
#include "ff_pack.h"
#include "platform/shim/win32/overlapped.h"
#include "platform/shim/win32/paths.h"
#include "platform/win/sys_files.h"
#include "platform/win/sys_threads.h"

namespace {

namespace fs = std::filesystem;

// The executable's folder is where stream paths begin; the engine keeps the
// first answer, so it is settled before any test runs.
const fs::path& exeFolder() {
  static const fs::path folder = fs::temp_directory_path() / ("q7_streams_" + std::to_string(getpid()));
  return folder;
}
const bool g_exeSet = [] {
  ShimPath_SetExecutablePathForTest((exeFolder() / "q7sp").c_str());
  return true;
}();

// Room around a read: a sector of slack in front (the contract) and guard
// bytes around everything, which must come out untouched.
constexpr size_t GUARD = 256;
constexpr uint8_t GUARD_BYTE = 0xEE;
struct ReadBuffer {
  explicit ReadBuffer(size_t room) : bytes(GUARD + STREAM_SECTOR_SIZE + room + GUARD, GUARD_BYTE) {}
  uint8_t* start() { return bytes.data() + GUARD + STREAM_SECTOR_SIZE; }
  bool guardsIntact() const {
    for (size_t i = 0; i < GUARD; ++i)
      if (bytes[i] != GUARD_BYTE || bytes[bytes.size() - 1 - i] != GUARD_BYTE) return false;
    return true;
  }
  std::vector<uint8_t> bytes;
};

class StreamFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_exeSet);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    fs::remove_all(exeFolder());
    fs::create_directories(exeFolder() / "zone" / "english");
    Sys_SetStreamFolder(STREAM_FOLDER_PACK, "zone");
    Sys_SetStreamFolder(STREAM_FOLDER_LOCALIZED_PACK, "zone\\english");
  }
  void TearDown() override {
    StreamFile_SetSoundCloseHook(nullptr);
    StreamFile_Shutdown();
    ShimFile_FailReadsForTest(0, 0, 0);
    ShimFile_HoldReadsForTest(false);
    fs::remove_all(exeFolder());
  }

  // A sound pack of the pattern bytes (seed = pack number).
  static FFPack writePack(int32_t index, uint64_t size, bool localized = false) {
    FFPack pack;
    pack.add(FF_PatternBytes(size, static_cast<uint32_t>(index)));
    const std::string name = localized ? "zone/english/eng_soundfile" : "zone/soundfile";
    EXPECT_TRUE(pack.write((exeFolder() / (name + std::to_string(index) + ".pak")).string()));
    return pack;
  }

  static StreamFile openPacked(int32_t index, uint64_t start, uint64_t length, bool localized = false) {
    StreamFileInfo info{};
    info.localized = localized;
    info.packIndex = static_cast<uint16_t>(index);
    info.packed.offset = start;
    info.packed.length = length;
    StreamFile s{};
    StreamFile_Open(&s, &info);
    return s;
  }
};

// Every case reads a range of pack 1 (the pattern of seed 1 at each byte's
// file position) and checks what the system was asked, what came back and
// where the buffer pointer ends.
TEST_F(StreamFileTest, ReadsCoverWholeSectorsAndCutAtTheRangeAndAt32KBoundaries) {
  writePack(1, 0x40000);
  const struct {
    const char* what;
    uint64_t start, length, offset, size;
    uint64_t readAt, readSize, delivered;
  } cases[] = {
      {"position 100, 5000 bytes: one sector back", 0, 0x40000, 100, 5000, 0, 8192, 5000},
      {"100 bytes at 5000", 0, 0x40000, 5000, 100, 4096, 4096, 100},
      {"a sector-aligned position reads in place", 0, 0x40000, 8192, 4096, 8192, 4096, 4096},
      {"past the range's end: cut to it", 1000, 10000, 6000, 8000, 4096, 8192, 4000},
      {"a range ending on a sector: cut to 32 KB", 0, 0x20000, 0x1000, 0x10000, 0x1000, 0xF000, 0xF000},
      {"the cut counts from the file position", 0x3000, 0x1D000, 0x1000, 0x9000, 0x4000, 0x4000, 0x4000},
      {"a cut that leaves nothing reads as asked", 0, 0x20000, 0x1000, 0x2000, 0x1000, 0x2000, 0x2000},
      {"a range not ending on a sector is not cut", 100, 50000, 0, 40000, 0, 40960, 40000},
  };
  const std::vector<uint8_t> file = FF_PatternBytes(0x40000, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StreamFile s = openPacked(1, c.start, c.length);
    ASSERT_TRUE(StreamFile_IsOpen(&s));
    EXPECT_EQ(s.sharedPack, 1);
    ReadBuffer buffer(c.size + STREAM_SECTOR_SIZE);
    uint8_t* p = buffer.start();
    const uint64_t delivered = StreamFile_Read(&s, &p, c.offset, c.size);
    const ShimFileReadRecord last = ShimFile_LastReadForTest();
    EXPECT_EQ(last.offset, c.readAt);
    EXPECT_EQ(last.size, c.readSize);
    EXPECT_EQ(delivered, c.delivered);
    const uint64_t position = c.start + c.offset;
    const uint64_t gap = position % STREAM_SECTOR_SIZE;
    EXPECT_EQ(p, buffer.start() - (gap ? STREAM_SECTOR_SIZE - gap : 0));
    EXPECT_EQ(std::memcmp(p, file.data() + position, delivered), 0);
    EXPECT_TRUE(buffer.guardsIntact());
    StreamFile_Close(&s);
  }
}

// Reads walk a range in consecutive pieces; each piece starts where the
// last ended and the range is read whole.
TEST_F(StreamFileTest, ConsecutiveReadsWalkTheRange) {
  FFPack pack;
  pack.add(FF_PatternBytes(3000, 9));
  const FFPack::Range r = pack.add(FF_PatternBytes(300000, 2), 8);  // off the sector grid
  pack.padTo(4096);
  ASSERT_TRUE(pack.write((exeFolder() / "zone" / "soundfile2.pak").string()));
  StreamFile s = openPacked(2, r.offset, r.length);
  std::vector<uint8_t> copy;
  ReadBuffer buffer(0x10000 + STREAM_SECTOR_SIZE);
  for (uint64_t at = 0; at < r.length;) {
    uint8_t* p = buffer.start();
    const uint64_t n = StreamFile_Read(&s, &p, at, 0x10000);
    ASSERT_GT(n, 0u);
    copy.insert(copy.end(), p, p + n);
    at += n;
  }
  EXPECT_EQ(copy, FF_PatternBytes(300000, 2));
  EXPECT_TRUE(buffer.guardsIntact());
}

// The pack ends before the range does: a read delivers what is there; a
// read that starts past the file's end delivers nothing.
TEST_F(StreamFileTest, ATruncatedPackDeliversWhatItHolds) {
  writePack(3, 6000);
  StreamFile s = openPacked(3, 0, 20000);
  ReadBuffer buffer(20000 + STREAM_SECTOR_SIZE);
  uint8_t* p = buffer.start();
  EXPECT_EQ(StreamFile_Read(&s, &p, 0, 20000), 6000u);
  EXPECT_EQ(std::memcmp(p, FF_PatternBytes(6000, 3).data(), 6000), 0);
  p = buffer.start();
  EXPECT_EQ(StreamFile_Read(&s, &p, 5000, 4000), 1000u);
  p = buffer.start();
  EXPECT_EQ(StreamFile_Read(&s, &p, 8192, 4096), 0u);
  // The file ends inside the gap before the position.
  p = buffer.start();
  EXPECT_EQ(StreamFile_Read(&s, &p, 6000 + 10, 100), 0u);
  EXPECT_TRUE(buffer.guardsIntact());
}

TEST_F(StreamFileTest, AFailedReadDeliversNothing) {
  writePack(4, 8192);
  StreamFile s = openPacked(4, 0, 8192);
  ReadBuffer buffer(8192);
  uint8_t* p = buffer.start();
  ShimFile_FailReadsForTest(0, 1, SHIM_ERROR_SYSTEM_BASE + 5);
  EXPECT_EQ(StreamFile_Read(&s, &p, 0, 4096), 0u);
  p = buffer.start();
  EXPECT_EQ(StreamFile_Read(&s, &p, 0, 4096), 4096u);
  // Outside the range, or on a stream that is not open, nothing is read.
  EXPECT_EQ(StreamFile_Read(&s, &p, 8192, 10), 0u);
  StreamFile closed{};
  EXPECT_EQ(StreamFile_Read(&closed, &p, 0, 10), 0u);
}

// A thread with an overlapped read of its own in flight: its stream read
// waits alertably as before, so the earlier read's completion runs first,
// during the stream read, in issue order.
TEST_F(StreamFileTest, AReadBehindTheThreadsOwnOverlappedReadRunsItsCompletionFirst) {
  writePack(6, 0x10000);
  StreamFile s = openPacked(6, 0, 0x10000);
  ASSERT_TRUE(StreamFile_IsOpen(&s));
  ShimFile* f = ShimFile_OpenRead((exeFolder() / "zone" / "soundfile6.pak").string().c_str());
  ASSERT_NE(f, SHIM_INVALID_FILE);
  struct Earlier {
    bool ran = false;
    uint32_t bytes = 0;
  } earlier;
  std::vector<uint8_t> other(512);
  ShimFile_HoldReadsForTest(true);
  ASSERT_TRUE(ShimFile_ReadEx(
      f, other.data(), 512, 0,
      [](uint32_t, uint32_t bytes, void* context) {
        auto* e = static_cast<Earlier*>(context);
        e->ran = true;
        e->bytes = bytes;
      },
      &earlier));
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ShimFile_HoldReadsForTest(false);
  });
  ReadBuffer buffer(0x1000 + STREAM_SECTOR_SIZE);
  uint8_t* p = buffer.start();
  EXPECT_EQ(StreamFile_Read(&s, &p, 0, 0x1000), 0x1000u);
  release.join();
  EXPECT_TRUE(earlier.ran);
  EXPECT_EQ(earlier.bytes, 512u);
  EXPECT_FALSE(ShimFile_HasReadsInFlight());
  const std::vector<uint8_t> file = FF_PatternBytes(0x10000, 6);
  EXPECT_EQ(std::memcmp(p, file.data(), 0x1000), 0);
  ShimFile_Close(f);
  StreamFile_Close(&s);
}

// A reader issues while the system is held: it waits on its own thread
// until its read completes, and other readers' completions do not end its
// wait early.
TEST_F(StreamFileTest, ReadersWaitForTheirOwnReadOnTheirOwnThread) {
  writePack(5, 0x20000);
  ShimFile_HoldReadsForTest(true);
  std::atomic<int> finished{0};
  uint64_t got[2] = {};
  std::vector<uint8_t> data[2];
  std::thread readers[2];
  for (int i = 0; i < 2; ++i)
    readers[i] = std::thread([&, i] {
      StreamFile s = openPacked(5, 0, 0x20000);
      ReadBuffer buffer(0x8000 + STREAM_SECTOR_SIZE);
      uint8_t* p = buffer.start();
      got[i] = StreamFile_Read(&s, &p, 0x8000u * i + 16, 0x1000);
      data[i].assign(p, p + got[i]);
      ++finished;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(finished.load(), 0);
  ShimFile_HoldReadsForTest(false);
  for (std::thread& t : readers) t.join();
  const std::vector<uint8_t> file = FF_PatternBytes(0x20000, 5);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(got[i], 0x1000u);
    EXPECT_TRUE(std::equal(data[i].begin(), data[i].end(), file.begin() + 0x8000 * i + 16));
  }
}

// Packs open once, on first use, even when two threads ask at the same
// time; a pack that does not open is tried again next time.
TEST_F(StreamFileTest, PacksOpenOnceAndAreShared) {
  StreamFile missing = openPacked(6, 0, 10);
  EXPECT_FALSE(StreamFile_IsOpen(&missing));  // left untouched
  EXPECT_EQ(StreamFile_GetPackHandle(false, 6), nullptr);
  writePack(6, 100);
  ShimFile* handles[8] = {};
  std::thread threads[8];
  for (int i = 0; i < 8; ++i)
    threads[i] = std::thread([&, i] { handles[i] = openPacked(6, 0, 10).handle; });
  for (std::thread& t : threads) t.join();
  ShimFile* opened = StreamFile_GetPackHandle(false, 6);
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(opened, SHIM_INVALID_FILE);
  for (ShimFile* h : handles) EXPECT_EQ(h, opened);
  // Closing a stream keeps the pack's handle.
  StreamFile s = openPacked(6, 0, 10);
  StreamFile_Close(&s);
  EXPECT_EQ(s.handle, nullptr);
  EXPECT_EQ(StreamFile_GetPackHandle(false, 6), opened);
  // Numbers the tables have no slot for open nothing.
  EXPECT_FALSE(StreamFile_IsOpen(&(s = openPacked(STREAM_PACK_COUNT, 0, 10))));
  ShimFile* table[STREAM_PACK_COUNT] = {};
  EXPECT_EQ(FS_OpenStreamPack(table, STREAM_PACK_SOUND, 0, false), SHIM_INVALID_FILE);
}

TEST_F(StreamFileTest, LocalizedPacksCarryTheLanguagesShortName) {
  writePack(7, 4096, true);
  StreamFile plain = openPacked(7, 0, 4096);
  EXPECT_FALSE(StreamFile_IsOpen(&plain));
  StreamFile localized = openPacked(7, 0, 4096, true);
  ASSERT_TRUE(StreamFile_IsOpen(&localized));
  EXPECT_EQ(StreamFile_GetPackHandle(true, 7), localized.handle);
  ReadBuffer buffer(4096);
  uint8_t* p = buffer.start();
  EXPECT_EQ(StreamFile_Read(&localized, &p, 0, 4096), 4096u);
  EXPECT_EQ(p[0], FF_PatternByte(7, 0));
  // Image packs have tables of their own.
  FFPack image;
  image.add(FF_PatternBytes(10, 1));
  ASSERT_TRUE(image.write((exeFolder() / "zone" / "imagefile2.pak").string()));
  ShimFile* table[STREAM_PACK_COUNT] = {};
  ShimFile* h = FS_OpenStreamPack(table, STREAM_PACK_IMAGE, 2, false);
  ASSERT_NE(h, SHIM_INVALID_FILE);
  EXPECT_EQ(table[2], h);
  EXPECT_EQ(FS_OpenStreamPack(table, STREAM_PACK_IMAGE, 2, false), h);
  EXPECT_EQ(StreamFile_GetPackHandle(false, 2), nullptr);
  ShimFile_Close(h);
}

bool g_soundClosed;
TEST_F(StreamFileTest, ShutdownClosesTheSoundStreamsThenThePacks) {
  writePack(8, 4096);
  StreamFile s = openPacked(8, 0, 4096);
  ASSERT_TRUE(StreamFile_IsOpen(&s));
  g_soundClosed = false;
  StreamFile_SetSoundCloseHook([] {
    // The packs are still open while the streamer closes its files.
    g_soundClosed = StreamFile_GetPackHandle(false, 8) != nullptr;
  });
  StreamFile_Shutdown();
  EXPECT_TRUE(g_soundClosed);
  EXPECT_EQ(StreamFile_GetPackHandle(false, 8), nullptr);
  // The next use opens the pack again.
  s = openPacked(8, 0, 4096);
  EXPECT_TRUE(StreamFile_IsOpen(&s));
}

// Loose streams are FLAC files under raw\ (and devraw\), in the language's
// folder when localized; the last attempt's handle stays, valid or not.
TEST_F(StreamFileTest, LooseStreamsOpenFromRawOrDevraw) {
  const fs::path devraw = exeFolder() / "devraw" / "english" / "sound" / "vo";
  fs::create_directories(devraw);
  std::ofstream(devraw / "line.flac") << "fLaC";
  StreamFileInfo info{};
  info.localized = 1;
  std::snprintf(info.name, sizeof(info.name), "vo\\line");
  StreamFile s{};
  StreamFile_Open(&s, &info);
  ASSERT_TRUE(StreamFile_IsOpen(&s));
  EXPECT_FALSE(StreamFile_IsInvalid(&s));
  EXPECT_EQ(s.sharedPack, 0);
  EXPECT_EQ(s.length, 0u);
  ReadBuffer buffer(4096);
  uint8_t* p = buffer.start();
  EXPECT_EQ(StreamFile_Read(&s, &p, 0, 4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 4), "fLaC");
  StreamFile_Close(&s);
  EXPECT_FALSE(StreamFile_IsOpen(&s));
  // Not localized, the same name is looked for without the language.
  info.localized = 0;
  StreamFile_Open(&s, &info);
  EXPECT_TRUE(StreamFile_IsInvalid(&s));
  EXPECT_EQ(StreamFile_Read(&s, &p, 0, 4), 0u);
  StreamFile_Close(&s);
  fs::create_directories(exeFolder() / "raw" / "sound" / "vo");
  std::ofstream(exeFolder() / "raw" / "sound" / "vo" / "line.flac") << "x";
  StreamFile_Open(&s, &info);
  EXPECT_FALSE(StreamFile_IsInvalid(&s));
  StreamFile_Close(&s);
}

// Loose reads start on the sector of the position too, with the buffer
// pointer moved back a sector when the position is not on a boundary; a
// loose file has no range, so nothing cuts the request but the file's end.
TEST_F(StreamFileTest, LooseReadsAtAndOffTheSectorBoundaries) {
  fs::create_directories(exeFolder() / "raw" / "sound" / "vo");
  const std::vector<uint8_t> file = FF_PatternBytes(20000, 7);
  std::ofstream(exeFolder() / "raw" / "sound" / "vo" / "long.flac", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  StreamFileInfo info{};
  std::snprintf(info.name, sizeof(info.name), "vo\\long");
  StreamFile s{};
  StreamFile_Open(&s, &info);
  ASSERT_TRUE(StreamFile_IsOpen(&s));
  ASSERT_FALSE(StreamFile_IsInvalid(&s));
  const struct {
    uint64_t offset, size;
    uint64_t readAt, readSize, delivered;
  } cases[] = {
      {0, 1000, 0, 4096, 1000},
      {100, 1000, 0, 4096, 1000},
      {4096, 1000, 4096, 4096, 1000},
      {100, 4000, 0, 8192, 4000},
      {19000, 4000, 16384, 8192, 1000},  // the file ends first
      {20000, 10, 16384, 4096, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.size);
    ReadBuffer buffer(c.size + STREAM_SECTOR_SIZE);
    uint8_t* p = buffer.start();
    EXPECT_EQ(StreamFile_Read(&s, &p, c.offset, c.size), c.delivered);
    const ShimFileReadRecord last = ShimFile_LastReadForTest();
    EXPECT_EQ(last.offset, c.readAt);
    EXPECT_EQ(last.size, c.readSize);
    const uint64_t gap = c.offset % STREAM_SECTOR_SIZE;
    EXPECT_EQ(p, buffer.start() - (gap ? STREAM_SECTOR_SIZE - gap : 0));
    if (c.delivered) {
      EXPECT_EQ(std::memcmp(p, file.data() + c.offset, c.delivered), 0);
    }
    EXPECT_TRUE(buffer.guardsIntact());
  }
  StreamFile_Close(&s);
}

// Loose names come from assets: one that could reach outside the sound
// folders opens nothing, as a missing file, even when the file it names
// exists; "/" separators are taken as the engine's "\".
TEST_F(StreamFileTest, LooseNamesThatCouldLeaveTheSoundFoldersOpenNothing) {
  fs::create_directories(exeFolder() / "raw" / "sound" / "vo");
  std::ofstream(exeFolder() / "raw" / "sound" / "vo" / "line.flac") << "x";
  std::ofstream(exeFolder() / "raw" / "sound" / "vo" / "a..b.flac") << "x";
  std::ofstream(exeFolder() / "escape.flac") << "x";
  std::ofstream(exeFolder() / "raw" / "escape.flac") << "x";
  const struct {
    const char* name;
    bool opens;
  } cases[] = {
      {"vo\\line", true},
      {"vo/line", true},
      {"vo\\a..b", true},
      {"vo\\.\\line", true},
      {"..\\escape", false},
      {"vo\\..\\..\\..\\escape", false},
      {"vo/../../../escape", false},
      {"vo\\..", false},
      {"\\vo\\line", false},
      {"/vo/line", false},
      {"C:\\vo\\line", false},
      {"c:vo\\line", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFileInfo info{};
    std::snprintf(info.name, sizeof(info.name), "%s", c.name);
    StreamFile s{};
    StreamFile_Open(&s, &info);
    EXPECT_TRUE(StreamFile_IsOpen(&s)) << "a failed open is an open that failed";
    EXPECT_EQ(!StreamFile_IsInvalid(&s), c.opens);
    StreamFile_Close(&s);
  }
}

TEST_F(StreamFileTest, NullReferences) {
  const struct {
    const char* folder;
    const char* name;
    bool isNull;
  } loose[] = {
      {nullptr, nullptr, true}, {"", nullptr, true}, {nullptr, "a", true}, {"", "null", true},
      {"", "NULL", true},       {"vo", "null", false}, {"", "a", false},   {"vo", "a", false},
  };
  for (const auto& c : loose) {
    StreamFileName n{};
    n.loose.folder = c.folder;
    n.loose.name = c.name;
    EXPECT_EQ(StreamFileName_IsNull(&n), c.isNull) << (c.folder ? c.folder : "-") << " " << (c.name ? c.name : "-");
  }
  StreamFileName packed{};
  packed.packIndex = 3;
  EXPECT_TRUE(StreamFileName_IsNull(&packed));
  packed.packed.length = 1;
  EXPECT_FALSE(StreamFileName_IsNull(&packed));
}

uint32_t fnv(const std::vector<uint8_t>& bytes) {
  uint32_t h = 0x811c9dc5u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

TEST_F(StreamFileTest, KeysAreFnv1aOfTheReference) {
  StreamFileName name{};
  name.loose.folder = "vo";
  name.loose.name = "line";
  StreamFileInfo loose;
  StreamFile_InfoFromName(&name, &loose);
  EXPECT_STREQ(loose.name, "vo\\line");
  const std::string text = "vo\\line";
  EXPECT_EQ(StreamFile_HashInfo(&loose), fnv(std::vector<uint8_t>(text.begin(), text.end())));
  StreamFileInfo empty{};
  EXPECT_EQ(StreamFile_HashInfo(&empty), 0x811c9dc5u);
  // The one key no stream may have: a text whose FNV-1a is 0xFFFFFFFF.
  const std::string allOnes = "hgb_aj9";
  ASSERT_EQ(fnv(std::vector<uint8_t>(allOnes.begin(), allOnes.end())), 0xFFFFFFFFu);
  StreamFileInfo reserved{};
  std::snprintf(reserved.name, sizeof(reserved.name), "%s", allOnes.c_str());
  EXPECT_EQ(StreamFile_HashInfo(&reserved), 1u);

  StreamFileName packedName{};
  packedName.localized = 1;
  packedName.packIndex = 3;
  packedName.packed.offset = 0x123456789ull;
  packedName.packed.length = 0x4000;
  StreamFileInfo a, b;
  StreamFile_InfoFromName(&packedName, &a);
  StreamFile_CopyInfo(&a, &b);
  b.packIndex = 4;
  const std::vector<uint8_t> image = {0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0, 0x00, 0x40, 0, 0,
                                      0,    0,    0,    0,    1,    0, 3, 0, 0,    0,    0, 0};
  EXPECT_EQ(StreamFile_HashInfo(&a), fnv(image));
  EXPECT_NE(StreamFile_HashInfo(&a), StreamFile_HashInfo(&b));
}

// The two video folders as an installation with a "zone" folder lays them
// out: raw\video\ and raw\<language>\video\, behind the executable's folder.
TEST_F(StreamFileTest, VideoPathsAreBuiltInTheRawFoldersOfTheInstallation) {
  const fs::path zone = fs::path(Sys_DefaultInstallPath()) / "zone";
  const bool made = !fs::exists(zone);
  if (made) fs::create_directories(zone);
  Sys_InitStreamFolders("english");
  struct Case {
    int32_t kind;
    const char* name;
    const char* extension;
    const char* tail;
  } cases[] = {
      {STREAM_FOLDER_VIDEO, "intro", ".bik", "\\raw\\video\\intro.bik"},
      {STREAM_FOLDER_LOCALIZED_VIDEO, "intro", ".bik", "\\raw\\english\\video\\intro.bik"},
      {STREAM_FOLDER_LOCALIZED_VIDEO, "credits", "", "\\raw\\english\\video\\credits"},
  };
  for (const Case& c : cases) {
    char path[MAX_OSPATH];
    ASSERT_TRUE(Sys_BuildStreamPath(path, sizeof(path), c.kind, c.name, c.extension)) << c.tail;
    EXPECT_EQ(std::string(path), exeFolder().string() + c.tail);
  }
  if (made) fs::remove_all(zone);
}

TEST_F(StreamFileTest, StreamPathsBeginAtTheExecutablesFolder) {
  char path[MAX_OSPATH];
  Sys_SetStreamFolder(STREAM_FOLDER_LOCALIZED_ZONE, "zone\\english");
  ASSERT_TRUE(Sys_BuildStreamPath(path, sizeof(path), STREAM_FOLDER_LOCALIZED_ZONE, "eng_code_post_gfx", ".ff"));
  EXPECT_EQ(std::string(path), exeFolder().string() + "\\zone\\english\\eng_code_post_gfx.ff");
  EXPECT_STREQ(Sys_GetStreamFolder(STREAM_FOLDER_LOCALIZED_ZONE), "zone\\english\\");
  Sys_SetStreamFolder(STREAM_FOLDER_VIDEO, "");
  EXPECT_STREQ(Sys_GetStreamFolder(STREAM_FOLDER_VIDEO), "");
  EXPECT_FALSE(Sys_BuildStreamPath(path, 8, STREAM_FOLDER_VIDEO, "x", ""));
  // Over-long folders are cut so that the separator still fits.
  Sys_SetStreamFolder(STREAM_FOLDER_VIDEO, std::string(400, 'v').c_str());
  EXPECT_EQ(std::strlen(Sys_GetStreamFolder(STREAM_FOLDER_VIDEO)), static_cast<size_t>(MAX_OSPATH - 1));
  EXPECT_EQ(Sys_GetStreamFolder(STREAM_FOLDER_VIDEO)[MAX_OSPATH - 2], '\\');
}

}  // namespace
