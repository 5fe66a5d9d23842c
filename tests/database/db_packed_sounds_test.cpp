// Packed loaded sounds over writer-made sound packs: the list and its order,
// the copy in chunks through the staging buffer, and every way a sound's
// data can fail to arrive (kept pending, reported) without writing outside
// its record.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/files/stream_file.h"
#include "core/print.h"
#include "database/db_link.h"
#include "database/db_packed_sounds.h"
#include "ff_pack.h"
#include "ff_test_env.h"
#include "platform/shim/win32/overlapped.h"
#include "platform/shim/win32/paths.h"
#include "platform/win/sys_files.h"

namespace {

namespace fs = std::filesystem;

const fs::path& exeFolder() {
  static const fs::path folder = fs::temp_directory_path() / ("q7_packedsounds_" + std::to_string(getpid()));
  return folder;
}
const bool g_exeSet = [] {
  ShimPath_SetExecutablePathForTest((exeFolder() / "q7sp").c_str());
  return true;
}();

std::string g_console;
void capturePrints(int32_t, const char* text) { g_console += text; }

// The loaded-sound record's members the pass uses (offsets of the 64-byte
// record).
struct SoundRecord {
  const char* name;
  uint8_t localized;
  uint8_t pad9;
  uint16_t packIndex;
  uint32_t pad12;
  uint64_t packOffset;
  uint64_t packSize;
  uint8_t* data;
  uint8_t pad40[20];
  uint32_t dataSize;
};
static_assert(sizeof(SoundRecord) == 64);

constexpr uint8_t UNTOUCHED = 0xCD;
// Bytes after each sound's data that must stay untouched.
constexpr size_t TAIL = 64;

class PackedSounds : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    ASSERT_TRUE(g_exeSet);
    Com_SetPrintSink(capturePrints);
    g_console.clear();
    fs::remove_all(exeFolder());
    fs::create_directories(exeFolder() / "zone" / "english");
    Sys_SetStreamFolder(STREAM_FOLDER_PACK, "zone");
    Sys_SetStreamFolder(STREAM_FOLDER_LOCALIZED_PACK, "zone\\english");
    zone_ = DB_AddZoneRecord("sounds", DB_ZONE_LEVEL);
  }
  void TearDown() override {
    ShimFile_FailReadsForTest(0, 0, 0);
    Com_SetPrintSink(nullptr);
    StreamFile_Shutdown();
    FFTest::TearDown();
    fs::remove_all(exeFolder());
  }

  // Pack n holds the pattern of seed n from offset 0; answers its bytes.
  std::vector<uint8_t> writePack(int32_t n, uint64_t size, bool localized = false) {
    FFPack pack;
    pack.add(FF_PatternBytes(size, static_cast<uint32_t>(n)));
    const std::string name =
        localized ? "zone/english/eng_soundfile" + std::to_string(n) : "zone/soundfile" + std::to_string(n);
    EXPECT_TRUE(pack.write((exeFolder() / (name + ".pak")).string()));
    return pack.bytes();
  }

  // Links a loaded sound of the zone whose data waits in the pack (room:
  // the bytes its record has for the data).
  SoundRecord* addSound(const std::string& name, uint16_t pack, uint64_t offset, uint64_t size, uint8_t localized = 0,
                        int64_t room = -1, uint16_t zone = 0) {
    const size_t bytes = room < 0 ? size : static_cast<size_t>(room);
    data_.emplace_back(new uint8_t[bytes + TAIL]);
    std::memset(data_.back().get(), UNTOUCHED, bytes + TAIL);
    names_.push_back(name);
    SoundRecord record{};
    record.name = names_.back().c_str();
    record.localized = localized;
    record.packIndex = pack;
    record.packOffset = offset;
    record.packSize = size;
    record.data = data_.back().get();
    record.dataSize = static_cast<uint32_t>(bytes);
    XAssetHeader header{&record};
    DB_SetCurrentZoneIndex(zone ? zone : zone_);
    XAssetEntry* entry;
    {
      DBExclusiveScope exclusive;
      entry = DB_LinkXAssetEntry(ASSET_TYPE_LOADED_SOUND, &header);
    }
    DB_SetCurrentZoneIndex(0);
    return static_cast<SoundRecord*>(header.data ? header.data : entry->header.data);
  }

  static bool holds(const SoundRecord* s, const std::vector<uint8_t>& pack) {
    if (std::memcmp(s->data, pack.data() + s->packOffset, s->packSize) != 0) return false;
    for (size_t i = 0; i < TAIL; ++i)
      if (s->data[s->dataSize + i] != UNTOUCHED) return false;
    return true;
  }

  uint16_t zone_ = 0;
  std::deque<std::string> names_;
  std::deque<std::unique_ptr<uint8_t[]>> data_;
};

TEST_F(PackedSounds, SoundsAreListedByPackAndOffsetAndReadInThatOrder) {
  const std::vector<uint8_t> pack2 = writePack(2, 0x20000);
  const std::vector<uint8_t> pack4 = writePack(4, 0x20000);
  SoundRecord* late = addSound("snd/late", 4, 50000, 3000);
  SoundRecord* early = addSound("snd/early", 4, 1000, 7000);
  SoundRecord* first = addSound("snd/first", 2, 9000, 100);
  SoundRecord* present = addSound("snd/present", 0, 0, 0);  // in its fast file: never listed
  DB_CollectPackedLoadedSounds();
  const PackedSoundListInfo list = DB_GetPackedLoadedSoundList();
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.largestSize, 7000u);
  EXPECT_EQ(list.totalSize, 10100u);
  EXPECT_EQ(DB_GetPackedLoadedSound(0), first);
  EXPECT_EQ(DB_GetPackedLoadedSound(1), early);
  EXPECT_EQ(DB_GetPackedLoadedSound(2), late);
  (void)present;

  // The second read fails: it is the earlier sound of pack 4, so pack 2 was
  // read first and pack 4 front to back.
  ShimFile_FailReadsForTest(1, 1, SHIM_ERROR_SYSTEM_BASE + 5);
  const uint64_t reads = ShimFile_LastReadForTest().count;
  DB_ReadPackedLoadedSounds(false);
  EXPECT_EQ(ShimFile_LastReadForTest().count - reads, 3u);
  EXPECT_EQ(first->packIndex, 0);
  EXPECT_TRUE(holds(first, pack2));
  EXPECT_EQ(early->packIndex, 4);  // kept pending
  EXPECT_EQ(late->packIndex, 0);
  EXPECT_TRUE(holds(late, pack4));
  EXPECT_NE(g_console.find("Could not read loaded sound 'snd/early' from pack 4"), std::string::npos) << g_console;

  // The next zone load lists it again, and now it arrives.
  DB_CollectPackedLoadedSounds();
  ASSERT_EQ(DB_GetPackedLoadedSoundList().count, 1u);
  DB_ReadPackedLoadedSounds(false);
  EXPECT_EQ(early->packIndex, 0);
  EXPECT_TRUE(holds(early, pack4));
}

// A 3 MB sound goes through the 1 MB staging buffer in three reads; when
// its range starts off the sector grid and ends on it, each read is cut at
// a 32 KB boundary and a fourth takes the rest.
TEST_F(PackedSounds, LargeSoundsAreCopiedInChunksOfAtMostOneMegabyte) {
  const std::vector<uint8_t> pack = writePack(1, 0x400000);
  SoundRecord* aligned = addSound("snd/aligned", 1, 0, 0x300000);
  DB_CollectPackedLoadedSounds();
  uint64_t reads = ShimFile_LastReadForTest().count;
  DB_ReadPackedLoadedSounds(false);
  EXPECT_EQ(ShimFile_LastReadForTest().count - reads, 3u);
  EXPECT_EQ(ShimFile_LastReadForTest().size, 0x100000u);
  EXPECT_EQ(aligned->packIndex, 0);
  EXPECT_TRUE(holds(aligned, pack));

  SoundRecord* offGrid = addSound("snd/offgrid", 1, 0x100, 0x300F00);
  DB_CollectPackedLoadedSounds();
  reads = ShimFile_LastReadForTest().count;
  DB_ReadPackedLoadedSounds(false);
  EXPECT_EQ(ShimFile_LastReadForTest().count - reads, 4u);
  EXPECT_EQ(offGrid->packIndex, 0);
  EXPECT_TRUE(holds(offGrid, pack));
}

// The data the record points at has less room than the pack's range: the
// sound is not read at all (nothing written past its room) and reported.
TEST_F(PackedSounds, ARangeLargerThanTheRecordsRoomIsNotRead) {
  writePack(3, 0x10000);
  SoundRecord* s = addSound("snd/small", 3, 0, 0x8000, 0, 0x1000);
  DB_CollectPackedLoadedSounds();
  DB_ReadPackedLoadedSounds(false);
  EXPECT_EQ(s->packIndex, 3);
  for (size_t i = 0; i < s->dataSize + TAIL; ++i) ASSERT_EQ(s->data[i], UNTOUCHED) << i;
  EXPECT_NE(g_console.find("Loaded sound 'snd/small' has room for 4096 bytes"), std::string::npos) << g_console;
}

// The pack ends inside the sound's range: what arrived is kept, but the
// sound stays pending and the failure is reported.
TEST_F(PackedSounds, ATruncatedPackLeavesTheSoundPending) {
  const std::vector<uint8_t> pack = writePack(5, 5000);
  SoundRecord* s = addSound("snd/cut", 5, 1000, 10000);
  DB_CollectPackedLoadedSounds();
  DB_ReadPackedLoadedSounds(false);
  EXPECT_EQ(s->packIndex, 5);
  EXPECT_EQ(std::memcmp(s->data, pack.data() + 1000, 4000), 0);
  EXPECT_EQ(s->data[s->dataSize], UNTOUCHED);
  EXPECT_NE(g_console.find("Could not read loaded sound 'snd/cut' from pack 5 (10000 bytes at 1000)"),
            std::string::npos)
      << g_console;
}

// A missing pack leaves its sounds as they are, quietly; the sounds of
// another pack in the same pass still arrive.
TEST_F(PackedSounds, AMissingPackLeavesItsSoundsForTheNextLoad) {
  const std::vector<uint8_t> pack = writePack(7, 0x1000);
  SoundRecord* missing = addSound("snd/missing", 6, 0, 100);
  SoundRecord* missingToo = addSound("snd/missing2", 6, 200, 100);
  SoundRecord* there = addSound("snd/there", 7, 0, 100);
  DB_CollectPackedLoadedSounds();
  DB_ReadPackedLoadedSounds(false);
  EXPECT_EQ(missing->packIndex, 6);
  EXPECT_EQ(missingToo->packIndex, 6);
  EXPECT_EQ(there->packIndex, 0);
  EXPECT_TRUE(holds(there, pack));
  EXPECT_EQ(g_console, "");
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(missing->data[i], UNTOUCHED);
}

// A localized sound reads the language's pack of the same number.
TEST_F(PackedSounds, LocalizedSoundsReadTheLanguagesPack) {
  const std::vector<uint8_t> plain = writePack(3, 0x1000);
  const std::vector<uint8_t> english = writePack(30, 0x1000, true);
  fs::rename(exeFolder() / "zone" / "english" / "eng_soundfile30.pak",
             exeFolder() / "zone" / "english" / "eng_soundfile3.pak");
  SoundRecord* a = addSound("snd/plain", 3, 16, 64);
  SoundRecord* b = addSound("snd/english", 3, 16, 64, 1);
  DB_CollectPackedLoadedSounds();
  DB_ReadPackedLoadedSounds(false);
  EXPECT_TRUE(holds(a, plain));
  EXPECT_TRUE(holds(b, english));
}

// Copies that a newer zone's copy overrides, and copies that wait to
// override, have data of their own to read.
TEST_F(PackedSounds, OverriddenAndWaitingCopiesAreListed) {
  writePack(1, 0x1000);
  const uint16_t other = DB_AddZoneRecord("other", DB_ZONE_FLAG_8);
  SoundRecord* live = addSound("snd/a", 1, 0, 10);
  SoundRecord* waiting = addSound("snd/a", 1, 100, 10, 0, -1, other);
  EXPECT_NE(live, waiting);
  DB_CollectPackedLoadedSounds();
  EXPECT_EQ(DB_GetPackedLoadedSoundList().count, 2u);
}

// Nothing to read: no staging buffer, no read, no memory left behind.
TEST_F(PackedSounds, APassWithoutSoundsReadsNothing) {
  const PMemSideInfo before = PMem_GetSideInfo(0, PMEM_SIDE_LOW);
  const uint64_t reads = ShimFile_LastReadForTest().count;
  DB_CollectPackedLoadedSounds();
  DB_ReadPackedLoadedSounds(false);
  EXPECT_EQ(ShimFile_LastReadForTest().count, reads);
  EXPECT_EQ(PMem_GetSideInfo(0, PMEM_SIDE_LOW).position, before.position);
  // With sounds the staging buffer goes with its scope.
  writePack(1, 0x1000);
  addSound("snd/a", 1, 0, 10);
  DB_CollectPackedLoadedSounds();
  DB_ReadPackedLoadedSounds(false);
  EXPECT_EQ(PMem_GetSideInfo(0, PMEM_SIDE_LOW).position, before.position);
  EXPECT_EQ(PMem_GetSideInfo(0, PMEM_SIDE_LOW).scopeCount, before.scopeCount);
}

}  // namespace
