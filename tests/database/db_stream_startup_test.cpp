// Streaming as the engine's own start-up leaves it: a level zone loaded on
// the database thread registers its streamed images in the image packs of
// the install folder, the database thread rebuilds the requirements for
// the loaded zones, and the sounds whose data waits in a sound pack arrive
// after the zone.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/files/stream_file.h"
#include "core/text/com_parse.h"
#include "database/db_access.h"
#include "database/db_file.h"
#include "database/db_image_stream.h"
#include "database/db_link.h"
#include "database/db_packed_sounds.h"
#include "database/db_public.h"
#include "database/db_stream.h"
#include "database/db_transient.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "ff_pack.h"
#include "ff_zone.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/paths.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/r_standin.h"
#include "q7sp/test_engine.h"

namespace {

namespace fs = std::filesystem;

// One segment of one zlib block holding the bytes (the block form of the
// fast files: a segment header of its size and kind, a block header of
// the compressed and the plain size, the block padded to 4 bytes).
std::vector<uint8_t> blockSegment(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> block(compressBound(bytes.size()));
  uLongf n = block.size();
  EXPECT_EQ(compress2(block.data(), &n, bytes.data(), bytes.size(), Z_DEFAULT_COMPRESSION), Z_OK);
  block.resize(n);
  std::vector<uint8_t> out;
  auto put = [&out](uint64_t value, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(bytes.size(), 8);
  put(0, 3);
  out.push_back(DB_FF_BLOCK_ZLIB);
  put(block.size(), 4);
  put(bytes.size(), 4);
  for (uint8_t b : block) out.push_back(b);
  while (out.size() % 4) out.push_back(0);
  return out;
}

void writeZone(FFZone& zone, const fs::path& path, const std::vector<XStreamRecord>& records = {}) {
  FFWriteOptions o;
  o.compression = FFCompression::BLOCKS_LZ4;
  o.streamRecords = records;
  const std::vector<uint8_t> bytes = zone.write(o);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The loaded-sound record's members the packed-sound pass uses.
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

// Links the sound into a zone record of its own while the database thread
// is idle.
SoundRecord* linkPackedSound(const char* name, uint16_t pack, uint64_t offset, uint64_t size, uint8_t* data) {
  static SoundRecord record;
  record = SoundRecord{};
  record.name = name;
  record.packIndex = pack;
  record.packOffset = offset;
  record.packSize = size;
  record.data = data;
  record.dataSize = static_cast<uint32_t>(size);
  const uint16_t zone = DB_AddZoneRecord("snd_holder", DB_ZONE_FLAG_10);
  DB_SetCurrentZoneIndex(zone);
  XAssetHeader header{&record};
  {
    DBExclusiveScope exclusive;
    DB_LinkXAssetEntry(ASSET_TYPE_LOADED_SOUND, &header);
  }
  DB_SetCurrentZoneIndex(0);
  return static_cast<SoundRecord*>(header.data);
}

TEST(StreamStartup, ALevelZoneStreamsFromThePacksOfTheInstallFolder) {
  TestInstallFolder install;
  TestConsoleInput console;
  // The installation's executable lives in the install folder, where the
  // stream folders begin.
  ShimPath_SetExecutablePathForTest((install.path() / "q7sp").c_str());
  TestStartEngine();

  // Start-up registered the transient command the server's reliable
  // commands arrive through.
  ASSERT_NE(Cmd_FindCommand("transient"), nullptr);
  Cmd_ExecuteSingleCommand(0, 0, "transient load stream_extra_tr");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), "stream_extra_tr");
  Cmd_ExecuteSingleCommand(0, 0, "transient unloadall");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), "");

  FFPack images;
  images.add(FF_PatternBytes(0x3000, 1));
  // A part the level requires, packed as the level's fast file packs its
  // content: one segment of one zlib block.
  const std::vector<uint8_t> requiredBytes = FF_PatternBytes(1500, 7);
  const FFPack::Range requiredAt = images.add(blockSegment(requiredBytes), 16);
  ASSERT_TRUE(images.write((install.path() / "zone" / "imagefile1.pak").string()));

  FFZone level("stream_level");
  level.setAlias(true);
  GfxImage* image = level.makeImage("img/level", {1, 2, 3, 4});
  image->streamKind = 2;
  for (int32_t l = 0; l < 2; ++l) image->streamParts[l].width = static_cast<uint16_t>(64 << l);
  level.addAsset(ASSET_TYPE_IMAGE, image);
  level.addAsset(ASSET_TYPE_MATERIAL, level.makeMaterial("mtl/level", nullptr, {image}));
  GfxImage* required = level.makeImage("img/required", {5, 6, 7, 8});
  required->streamKind = 1;
  required->streamParts[0].width = 32;
  required->streamParts[0].height = 32;
  required->streamParts[0].sizeAndLevels = (1u << 26) | static_cast<uint32_t>(requiredBytes.size());
  level.addAsset(ASSET_TYPE_IMAGE, required);
  level.addAsset(ASSET_TYPE_MATERIAL, level.makeMaterial("mtl/required", nullptr, {required}));
  const std::vector<XStreamRecord> records = {
      {0, 1, 0, 0x0, 0x1000},   {0, 1, 0, 0x1000, 0x3000}, {0, 95, 0, 0, 0}, {0, 95, 0, 0, 0},
      {0, 1, 0, requiredAt.offset, requiredAt.offset + requiredAt.length},
      {0, 95, 0, 0, 0},         {0, 95, 0, 0, 0},          {0, 95, 0, 0, 0}};
  writeZone(level, install.path() / "zone" / "stream_level.ff", records);
  FFZone language("eng_stream_level");
  fs::create_directories(install.path() / "zone" / "english");
  writeZone(language, install.path() / "zone" / "english" / "eng_stream_level.ff");

  // A loaded sound whose data waits in soundfile2.pak, linked as a zone
  // would have left it.
  FFPack sounds;
  const FFPack::Range range = sounds.add(FF_PatternBytes(5000, 2), 4096);
  ASSERT_TRUE(sounds.write((install.path() / "zone" / "soundfile2.pak").string()));
  std::vector<uint8_t> soundData(range.length);
  SoundRecord* sound = linkPackedSound("snd/level", 2, range.offset, range.length, soundData.data());

  const XZoneInfo zone{"stream_level", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&zone, 1, DB_LOAD_SYNC);
  ASSERT_TRUE(DB_IsZoneLoaded("stream_level"));

  const GfxImage* loaded = static_cast<const GfxImage*>(DB_FindAssetHeader(ASSET_TYPE_IMAGE, "img/level", false).data);
  ASSERT_NE(loaded, nullptr);
  const uint32_t index = DB_GetImageIndex(loaded);
  const DBStreamTables* t = DB_GetStreamTables();
  const XZoneFile* pack = DB_GetImagePackFile(1);
  EXPECT_EQ(t->locations[index * STREAM_PART_LEVELS + 1].file, pack);
  EXPECT_EQ(t->locations[index * STREAM_PART_LEVELS + 1].end, 0x3000u);
  EXPECT_GE(pack->fd, 0);
  // The database thread rebuilt the requirements after the set: both parts
  // have bytes of their own, so the material streams at every level it has
  // parts for and waits for its first part.
  const Material* material = static_cast<const Material*>(DB_FindAssetHeader(ASSET_TYPE_MATERIAL, "mtl/level", false).data);
  ASSERT_NE(material, nullptr);
  EXPECT_TRUE(DB_MaterialHasStreamedImages(material));
  EXPECT_TRUE(DB_IsMaterialStreamPending(material));
  EXPECT_FALSE(DB_StreamBitTest(t->required, DB_ImagePartSlot(index, 0)));
  EXPECT_TRUE(DB_StreamBitTest(t->required, DB_ImagePartSlot(index, 2)));

  // The database thread read the required part while the set loaded,
  // into the image's stream buffer, and left the stream lock, its section
  // and the pause counter free.
  const GfxImage* requiredImage =
      static_cast<const GfxImage*>(DB_FindAssetHeader(ASSET_TYPE_IMAGE, "img/required", false).data);
  ASSERT_NE(requiredImage, nullptr);
  const uint32_t requiredIndex = DB_GetImageIndex(requiredImage);
  EXPECT_TRUE(DB_StreamBitTest(t->required, DB_ImagePartSlot(requiredIndex, 0)));
  EXPECT_TRUE(DB_StreamBitTest(t->resident, DB_ImagePartSlot(requiredIndex, 0)));
  // Its upload ran at the end of the required reads and gave the arena
  // space back.
  EXPECT_FALSE(R_StreamHasPending(requiredIndex));
  EXPECT_EQ(R_StreamBlockOf(requiredIndex, nullptr), nullptr);
  EXPECT_EQ(DB_StreamRequiredBytesMissing(), 0u);
  // The set is handed back before the database thread seeds the level's
  // first priorities under the lock, so the lock comes free shortly after.
  bool locked = false;
  for (int i = 0; i < 5000 && !(locked = DB_StreamTryLock()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(locked);
  if (locked) DB_StreamUnlock();
  EXPECT_EQ(DB_StreamGetPauseCount(), 0);

  // After the zone the database thread copied the sound's data in.
  EXPECT_EQ(sound->packIndex, 0);
  EXPECT_EQ(soundData, FF_PatternBytes(5000, 2));
  EXPECT_NE(StreamFile_GetPackHandle(false, 2), nullptr);

  ShimClock_UninstallVirtual();
}

}  // namespace
