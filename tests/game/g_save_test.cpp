// Level saves: the header reader and its checks, save strings, records
// through field lists (every conversion, and every converted value a corrupt
// file can make out of range), the save error path and a save request
// written, committed and read back through the file system.
#include "game/g_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "bgame_test_env.h"
#include "core/files/fs.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/threat_bias.h"
#include "game/g_client_services.h"
#include "game/g_entity.h"
#include "script/scr_stringlist.h"
#include "platform/shim/win32/process.h"
#include "support/expect_error.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_track.h"

namespace {

namespace fs = std::filesystem;

// A memory file written by fn, then opened for reading by read.
class SaveTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    SaveGame_ResetBuffers();
    for (uint32_t i = 0; i < 3; ++i) segments[i] = VehicleTrackSegment{};
    // The game converts track references through the vehicles' row.
    VEH_InstallGameHooks();
    VehTrack_SetLevelTrack(segments, 3);
  }
  void TearDown() override {
    VehTrack_SetLevelTrack(nullptr, 0);
    VEH_Shutdown();
    SaveGame_ResetBuffers();
    MemFile_Reset();
    BgameTest::TearDown();
  }

  template <typename Fn>
  std::vector<uint8_t> write(Fn fn) {
    std::vector<uint8_t> bytes(0x10000);
    MemFile file;
    MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
    fn(&file);
    MemFile_StartSegment(&file, -1);
    bytes.resize(file.size);
    return bytes;
  }
  template <typename Fn>
  void read(std::vector<uint8_t>& bytes, Fn fn) {
    MemFile file;
    MemFile_InitForReading(&file, bytes.size(), bytes.data(), true);
    fn(&file);
    MemFile_MoveToSegment(&file, -1);
  }

  VehicleTrackSegment segments[3];
};

// ---- save strings --------------------------------------------------------------

TEST_F(SaveTest, SaveStringsRoundTripUpToTheirBufferAndKeepTheStreamInStep) {
  struct Case {
    size_t length;
    int32_t size;
  };
  // Up to 256 bytes the length is one byte, above it two: a marker written
  // after each string shows that both sides agree on the width.
  const Case cases[] = {{0, 256}, {1, 256}, {255, 256}, {256, 257}, {1000, 1024}, {0, 1}};
  for (const Case& c : cases) {
    const std::string text(c.length, 'x');
    std::vector<uint8_t> bytes = write([&](MemFile* f) {
      SaveGame_WriteString(text.c_str(), c.size, f);
      const uint32_t marker = 0xC0FFEE;
      MemFile_WriteData(f, 4, &marker);
    });
    read(bytes, [&](MemFile* f) {
      std::vector<char> out(static_cast<size_t>(c.size), '?');
      SaveGame_ReadString(out.data(), c.size, f);
      EXPECT_EQ(std::string(out.data()), text) << c.length << " in " << c.size;
      uint32_t marker = 0;
      MemFile_ReadData(f, 4, &marker);
      EXPECT_EQ(marker, 0xC0FFEEu) << c.length << " in " << c.size;
    });
  }
}

TEST_F(SaveTest, ASaveStringThatDoesNotFitIsTheSaveError) {
  const std::string text(256, 'y');
  std::string message;
  EXPECT_EQ(ExpectComError([&] { write([&](MemFile* f) { SaveGame_WriteString(text.c_str(), 256, f); }); }, &message),
            ERR_DROP);
  EXPECT_NE(message.find("does not fit in 256 bytes"), std::string::npos) << message;
  MemFile_Reset();

  // A length the reader's buffer cannot hold: refused before anything is
  // copied into it.
  std::vector<uint8_t> bytes = write([&](MemFile* f) { SaveGame_WriteString(std::string(200, 'z').c_str(), 256, f); });
  char small[100];
  std::memset(small, '?', sizeof(small));
  EXPECT_EQ(ExpectComError([&] { read(bytes, [&](MemFile* f) { SaveGame_ReadString(small, 100, f); }); }, &message),
            ERR_DROP);
  EXPECT_NE(message.find("200 characters"), std::string::npos) << message;
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[1], '?');
  MemFile_Reset();
}

// ---- field lists ---------------------------------------------------------------

struct Record {
  GameEntity* entity;
  GameEntity* noEntity;
  ScrString name;
  ScrString noName;
  VehicleTrackSegment* segment;
  VehicleTrackSegment* noSegment;
  uint32_t handle;
  uint32_t noHandle;
  int32_t plain[4];
  ScrString second;
};
const SaveField RECORD_FIELDS[] = {
    {offsetof(Record, entity), SAVE_FIELD_ENTITY},
    {offsetof(Record, noEntity), SAVE_FIELD_ENTITY},
    {offsetof(Record, name), SAVE_FIELD_SCR_STRING},
    {offsetof(Record, noName), SAVE_FIELD_SCR_STRING},
    {offsetof(Record, segment), SAVE_FIELD_TRACK_SEGMENT},
    {offsetof(Record, noSegment), SAVE_FIELD_TRACK_SEGMENT},
    {offsetof(Record, handle), SAVE_FIELD_ENT_HANDLE},
    {offsetof(Record, noHandle), SAVE_FIELD_ENT_HANDLE},
    {offsetof(Record, second), SAVE_FIELD_SCR_STRING},
    {0, SAVE_FIELD_END},
};
// The same record stored as it is: how a test makes a file with any value
// in a converted field.
const SaveField RAW_FIELDS[] = {{0, SAVE_FIELD_END}};

TEST_F(SaveTest, ARecordWithEveryConversionComesBackAsItWasWritten) {
  GameEntity* target = G_InitEntity(17);
  Record in{};
  in.entity = target;
  in.name = ScrString_Intern("save_test_name_a", 0);
  in.second = ScrString_Intern("save_test_name_b", 0);
  in.segment = &segments[2];
  in.handle = 42 + 1;
  for (int i = 0; i < 4; ++i) in.plain[i] = 1000 + i;
  std::vector<uint8_t> bytes = write([&](MemFile* f) { WriteField(RECORD_FIELDS, &in, sizeof(in), f); });
  // The strings the record holds are given back before the read: the
  // reader must bring them back from their texts alone.
  G_ReleaseSavedFields(RECORD_FIELDS, &in);
  EXPECT_EQ(in.name, 0u);
  EXPECT_EQ(ScrString_Find("save_test_name_a"), 0u);

  Record out;
  std::memset(&out, 0, sizeof(out));
  read(bytes, [&](MemFile* f) { ReadField(RECORD_FIELDS, &out, sizeof(out), f); });
  EXPECT_EQ(out.entity, target);
  EXPECT_EQ(out.noEntity, nullptr);
  ASSERT_NE(out.name, 0u);
  EXPECT_STREQ(ScrString_GetText(out.name), "save_test_name_a");
  EXPECT_EQ(out.noName, 0u);
  EXPECT_STREQ(ScrString_GetText(out.second), "save_test_name_b");
  EXPECT_EQ(out.segment, &segments[2]);
  EXPECT_EQ(out.noSegment, nullptr);
  EXPECT_EQ(out.handle, 43u);
  EXPECT_EQ(out.noHandle, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.plain[i], 1000 + i);
  // One reference each, held for the record.
  G_ReleaseSavedFields(RECORD_FIELDS, &out);
  EXPECT_EQ(ScrString_Find("save_test_name_a"), 0u);
  EXPECT_EQ(ScrString_Find("save_test_name_b"), 0u);
}

TEST_F(SaveTest, EveryOutOfRangeValueFailsTheLoadAndLeavesTheRecordAlone) {
  struct Case {
    const char* what;
    size_t offset;
    uint64_t value;
    int width;
    const char* message;
  };
  const Case cases[] = {
      {"entity 3998 (the world)", offsetof(Record, entity), uint64_t{ENTITYNUM_WORLD} + 1, 8, "entity number 3998"},
      {"entity far beyond", offsetof(Record, entity), 0x1000000000ull, 8, "entity number"},
      {"handle of the world", offsetof(Record, handle), ENTITYNUM_WORLD + 1, 4, "entity handle 3999"},
      {"handle beyond 16 bits", offsetof(Record, handle), 0x10001, 4, "entity handle 65537"},
      {"string number 2", offsetof(Record, name), 2, 4, "bad string number 2"},
      {"segment past the count", offsetof(Record, segment), 4, 8, "track segment 4"},
      {"segment far beyond", offsetof(Record, segment), 0xFFFFFFFF00000001ull, 8, "track segment"},
  };
  for (const Case& c : cases) {
    Record bad{};
    std::memcpy(reinterpret_cast<uint8_t*>(&bad) + c.offset, &c.value, static_cast<size_t>(c.width));
    std::vector<uint8_t> bytes = write([&](MemFile* f) { WriteField(RAW_FIELDS, &bad, sizeof(bad), f); });
    Record out;
    std::memset(&out, 0xAB, sizeof(out));
    Record before = out;
    std::string message;
    EXPECT_EQ(ExpectComError([&] { read(bytes, [&](MemFile* f) { ReadField(RECORD_FIELDS, &out, sizeof(out), f); }); },
                             &message),
              ERR_DROP)
        << c.what;
    MemFile_Reset();
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0) << c.what;
  }
}

TEST_F(SaveTest, TheLastValidValuesOfEachKindAreAccepted) {
  Record edge{};
  const uint64_t lastEntity = ENTITYNUM_WORLD;  // entity 3997
  const uint64_t lastSegment = 3;
  std::memcpy(&edge.entity, &lastEntity, 8);
  std::memcpy(&edge.segment, &lastSegment, 8);
  edge.handle = ENTITYNUM_WORLD;  // entity 3997 + 1
  std::vector<uint8_t> bytes = write([&](MemFile* f) { WriteField(RAW_FIELDS, &edge, sizeof(edge), f); });
  Record out{};
  read(bytes, [&](MemFile* f) { ReadField(RECORD_FIELDS, &out, sizeof(out), f); });
  EXPECT_EQ(out.entity, G_GetEntity(ENTITYNUM_WORLD - 1));
  EXPECT_EQ(out.segment, &segments[2]);
  EXPECT_EQ(out.handle, ENTITYNUM_WORLD);
}

TEST_F(SaveTest, TrackSegmentsAreNumberedFromOneAndOnlyTheLevelsAreNumbered) {
  EXPECT_EQ(VehTrack_SaveSegment(nullptr), 0u);
  EXPECT_EQ(VehTrack_SaveSegment(&segments[0]), 1u);
  EXPECT_EQ(VehTrack_LoadSegment(3), &segments[2]);
  EXPECT_EQ(VehTrack_LoadSegment(0), nullptr);
  std::string message;
  EXPECT_EQ(ExpectComError([] { VehTrack_LoadSegment(4); }, &message), ERR_DROP);
  EXPECT_EQ(message, "VehTrack_LoadSegment: segment index (4) out of range (3)");
  VehicleTrackSegment foreign{};
  EXPECT_EQ(ExpectComError([&] { VehTrack_SaveSegment(&foreign); }), ERR_DROP);
}

TEST_F(SaveTest, AStringMarkerWithoutItsTextFailsTheLoadWithoutLeakingTheStringsBeforeIt) {
  // The first string's text is there, the second's is not.
  Record half{};
  half.name = 1;
  half.second = 1;
  std::vector<uint8_t> bytes = write([&](MemFile* f) {
    WriteField(RAW_FIELDS, &half, sizeof(half), f);
    MemFile_WriteString(f, "first_only");
    MemFile_WriteString(f, nullptr);
  });
  Record out{};
  std::string message;
  EXPECT_EQ(ExpectComError([&] { read(bytes, [&](MemFile* f) { ReadField(RECORD_FIELDS, &out, sizeof(out), f); }); },
                           &message),
            ERR_DROP);
  MemFile_Reset();
  EXPECT_NE(message.find("is missing"), std::string::npos) << message;
  EXPECT_EQ(out.name, 0u);
  EXPECT_EQ(ScrString_Find("first_only"), 0u) << "the string read before the failure is given back";
}

TEST_F(SaveTest, AFieldListReachingPastItsRecordIsRefused) {
  const SaveField outside[] = {{static_cast<int32_t>(sizeof(Record)) - 4, SAVE_FIELD_ENTITY}, {0, SAVE_FIELD_END}};
  Record r{};
  EXPECT_EQ(ExpectComError([&] { write([&](MemFile* f) { WriteField(outside, &r, sizeof(r), f); }); }), ERR_DROP);
  MemFile_Reset();
}

// ---- the save error path -------------------------------------------------------

TEST_F(SaveTest, SaveErrorsEndTheMapOrTheProgramByTheirCode) {
  std::string message;
  EXPECT_EQ(ExpectComError([] { G_SaveError(0, "Unable to find save %s.", "x"); }, &message), ERR_DROP);
  EXPECT_EQ(message, "Unable to find save x.");
  // The text is cut at its room.
  const std::string longText(2000, 'w');
  ExpectComError([&] { G_SaveError(2, "%s", longText.c_str()); }, &message);
  EXPECT_EQ(message.size(), static_cast<size_t>(SAVE_ERROR_TEXT_SIZE - 1));

  ShimProcess_SetExitThrows(true);
  EXPECT_NE(ExpectFatalError([] { G_SaveError(1, "the save is broken"); }).find("the save is broken"),
            std::string::npos);
  ShimProcess_SetExitThrows(false);
}

// ---- the level's world -------------------------------------------------------------

TEST_F(SaveTest, TheLevelsWorldLoadsBackAndAWorldFlagItCannotUseFailsTheLoad) {
  ASSERT_FALSE(G_ServerPhysicsWorldExists()) << "a game without its server world";
  // Written without a server world: the flag says so, the vehicle section
  // follows in the same segment, and segment 5 holds nothing.
  std::vector<uint8_t> bytes = write(G_WriteLevelWorld);
  read(bytes, [](MemFile* f) {
    MemFile_MoveToSegment(f, SAVE_SEGMENT_PHYSICS_BODIES);
    uint8_t flag = 0xFF;
    MemFile_ReadData(f, 1, &flag);
    EXPECT_EQ(flag, 0);
  });
  EXPECT_NO_THROW(read(bytes, G_ReadLevelWorld));

  struct Case {
    uint8_t flag;
    const char* message;
  };
  ShimProcess_SetExitThrows(true);
  for (const Case& c : {Case{2, "physics world flag 2"}, Case{255, "physics world flag 255"},
                        Case{1, "has none to restore into"}}) {
    SCOPED_TRACE(c.flag);
    std::vector<uint8_t> bad = write([&](MemFile* f) {
      // No entities and no script state before the world's flag.
      MemFile_StartSegment(f, SAVE_SEGMENT_ENTITIES);
      const uint16_t noEntities = 0;
      MemFile_WriteData(f, sizeof(noEntities), &noEntities);
      MemFile_StartSegment(f, SAVE_SEGMENT_SCRIPT);
      const uint8_t noScript = 0;
      MemFile_WriteData(f, sizeof(noScript), &noScript);
      MemFile_StartSegment(f, SAVE_SEGMENT_PHYSICS_BODIES);
      MemFile_WriteData(f, 1, &c.flag);
    });
    const std::string text = ExpectFatalError([&] { read(bad, G_ReadLevelWorld); });
    MemFile_Reset();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  ShimProcess_SetExitThrows(false);
}

// ---- the level's entities -----------------------------------------------------------

// Onto a level whose entities differ from the saved ones: one spawned while
// the level ran is made again at its number with its names, one the save
// does not hold goes, and a kind whose own record the save lacks comes back
// as a general entity.
TEST_F(SaveTest, TheSavedEntitiesReplaceTheLevelsOwn) {
  G_InitEntities();
  GameEntity* mover = G_InitEntity(3);
  ScrString_SetText(&mover->classname, "script_model");
  ScrString_SetText(&mover->targetname, "lift");
  mover->eType = ET_SCRIPTMOVER;
  mover->currentOrigin[0] = 12.0f;
  GameEntity* item = G_InitEntity(4);
  ScrString_SetText(&item->classname, "weapon_thing");
  item->eType = ET_ITEM;
  const std::vector<uint8_t> bytes = write(G_WriteLevelEntities);

  G_InitEntities();
  GameEntity* stranger = G_InitEntity(2);
  ScrString_SetText(&stranger->classname, "script_origin");
  std::vector<uint8_t> copy = bytes;
  read(copy, G_ReadLevelEntities);
  EXPECT_FALSE(G_GetEntity(2)->inUse) << "an entity the save does not hold stays";
  const GameEntity* back = G_GetEntity(3);
  ASSERT_TRUE(back->inUse);
  EXPECT_EQ(back->eType, ET_SCRIPTMOVER);
  EXPECT_STREQ(ScrString_GetText(back->classname), "script_model");
  EXPECT_STREQ(ScrString_GetText(back->targetname), "lift");
  EXPECT_FLOAT_EQ(back->currentOrigin[0], 12.0f);
  const GameEntity* general = G_GetEntity(4);
  ASSERT_TRUE(general->inUse);
  EXPECT_EQ(general->eType, ET_GENERAL);
  EXPECT_STREQ(ScrString_GetText(general->classname), "weapon_thing");
  G_InitEntities();
}

// An entity's saved record after the u16 count, as the load checks it: each
// damaged field is refused by name before any entity changes.
TEST_F(SaveTest, ADamagedEntityRecordIsRefusedBeforeTheLevelChanges) {
  G_InitEntities();
  GameEntity* ent = G_InitEntity(2);
  ScrString_SetText(&ent->classname, "script_model");
  ent->eType = ET_SCRIPTMOVER;
  ent->pos.trType = TR_LINEAR_STOP;
  ent->currentOrigin[2] = 40.0f;
  const std::vector<uint8_t> good = write(G_WriteLevelEntities);
  // The record read back onto the same entity leaves it as it was.
  {
    std::vector<uint8_t> copy = good;
    ent->currentOrigin[2] = 0.0f;
    read(copy, G_ReadLevelEntities);
    EXPECT_FLOAT_EQ(ent->currentOrigin[2], 40.0f);
    EXPECT_EQ(ent->pos.trType, static_cast<uint32_t>(TR_LINEAR_STOP));
    EXPECT_TRUE(ent->inUse);
  }
  auto plain = [&] {
    std::vector<uint8_t> out;
    MemFile file;
    std::vector<uint8_t> copy = good;
    MemFile_InitForReading(&file, copy.size(), copy.data(), true);
    out.resize(4096);
    MemFile_ReadData(&file, 2 + 172, out.data());
    MemFile_MoveToSegment(&file, -1);
    out.resize(2 + 172);
    return out;
  }();
  struct Case {
    const char* what;
    size_t offset;  // in the record
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<uint8_t> nanBytes(4);
  std::memcpy(nanBytes.data(), &nan, 4);
  const Case cases[] = {
      {"a client's number", 0, {0, 0}, "(entity number)"},
      {"the world's number", 0, {0x9E, 0x0F}, "(entity number)"},
      {"an unknown entity type", 2, {16}, "(entity type)"},
      {"an unknown kind", 3, {7}, "(kind)"},
      {"an actor that is no actor entity", 3, {1}, "(actor type)"},
      {"a trajectory type", 100, {99, 0, 0, 0}, "(trajectory)"},
      {"a placement that is no number", 52, nanBytes, "(placement)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> record = plain;
    std::memcpy(record.data() + 2 + c.offset, c.bytes.data(), c.bytes.size());
    std::vector<uint8_t> bad = write([&](MemFile* f) {
      MemFile_WriteData(f, static_cast<int32_t>(record.size()), record.data());
      SaveGame_WriteString("script_model", 256, f);
      SaveGame_WriteString("", 256, f);
      SaveGame_WriteString("", 256, f);
    });
    ent->currentOrigin[2] = 0.0f;
    std::string message;
    EXPECT_EQ(ExpectComError([&] { read(bad, G_ReadLevelEntities); }, &message), ERR_DROP);
    MemFile_Reset();
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_TRUE(ent->inUse);
    EXPECT_FLOAT_EQ(ent->currentOrigin[2], 0.0f);
  }
  // A file that ends inside the record.
  std::vector<uint8_t> cut = write([&](MemFile* f) { MemFile_WriteData(f, 40, plain.data()); });
  std::string message;
  EXPECT_EQ(ExpectComError([&] { read(cut, G_ReadLevelEntities); }, &message), ERR_DROP);
  MemFile_Reset();
  G_InitEntities();
}

// The bytes of a memory file's first segment as its reader hands them out.
std::vector<uint8_t> rawBytes(std::vector<uint8_t> file, size_t count) {
  std::vector<uint8_t> out(count);
  MemFile f;
  MemFile_InitForReading(&f, file.size(), file.data(), true);
  MemFile_ReadData(&f, static_cast<int32_t>(count), out.data());
  MemFile_MoveToSegment(&f, -1);
  return out;
}

// The saved level: entity 2 moved, entity 3 spawned while the level ran,
// entity 6 a third. The level it is laid over: entity 2 where its spawn put
// it with a string of its own, entity 4 that the save does not hold.
struct EntityLevels {
  std::vector<uint8_t> segment;  // raw bytes of the entity segment
  size_t thirdRecord;            // offset of entity 6's record in it

  static void spawnLevel() {
    G_InitEntities();
    GameEntity* mover = G_InitEntity(2);
    ScrString_SetText(&mover->classname, "script_model");
    ScrString_SetText(&mover->codeClassname, "spawned_mover");
    mover->eType = ET_SCRIPTMOVER;
    GameEntity* other = G_InitEntity(4);
    ScrString_SetText(&other->classname, "script_origin");
  }
  static void expectSpawnedLevel() {
    const GameEntity* mover = G_GetEntity(2);
    ASSERT_TRUE(mover->inUse);
    EXPECT_FLOAT_EQ(mover->currentOrigin[2], 0.0f);
    ASSERT_NE(mover->codeClassname, 0u);
    EXPECT_STREQ(ScrString_GetText(mover->codeClassname), "spawned_mover");
    EXPECT_EQ(mover->targetname, 0u);
    EXPECT_FALSE(G_GetEntity(3)->inUse);
    EXPECT_TRUE(G_GetEntity(4)->inUse);
    EXPECT_FALSE(G_GetEntity(6)->inUse);
  }
};

template <typename Write>
EntityLevels savedEntityLevels(Write write) {
  G_InitEntities();
  GameEntity* mover = G_InitEntity(2);
  ScrString_SetText(&mover->classname, "script_model");
  ScrString_SetText(&mover->targetname, "lift");
  mover->eType = ET_SCRIPTMOVER;
  mover->currentOrigin[2] = 40.0f;
  GameEntity* made = G_InitEntity(3);
  ScrString_SetText(&made->classname, "script_origin");
  GameEntity* third = G_InitEntity(6);
  ScrString_SetText(&third->classname, "info_null");
  EntityLevels out;
  std::vector<uint8_t> file = write(G_WriteLevelEntities);
  // count, then per record 172 bytes and three one-byte-length names.
  const size_t first = 2 + 172 + 1 + std::strlen("script_model") + 1 + std::strlen("lift") + 1;
  const size_t second = first + 172 + 1 + std::strlen("script_origin") + 2;
  out.thirdRecord = second;
  out.segment = rawBytes(file, second + 172 + 1 + std::strlen("info_null") + 2);
  G_InitEntities();
  return out;
}

// A save refused at its third entity record changes none of the level's
// entities: the one it would take over keeps its place and strings, the one
// it would make again is not made, the one it does not hold stays, and the
// canonical strings are those the level held.
TEST_F(SaveTest, ASaveRefusedPartWayThroughItsEntitiesLeavesTheLevelAsItWas) {
  const EntityLevels saved = savedEntityLevels([&](auto fn) { return write(fn); });
  {
    // Undamaged, it does restore the saved level.
    EntityLevels::spawnLevel();
    std::vector<uint8_t> good = write([&](MemFile* f) {
      MemFile_WriteData(f, static_cast<int32_t>(saved.segment.size()), saved.segment.data());
    });
    read(good, G_ReadLevelEntities);
    EXPECT_FLOAT_EQ(G_GetEntity(2)->currentOrigin[2], 40.0f);
    EXPECT_TRUE(G_GetEntity(3)->inUse);
    EXPECT_FALSE(G_GetEntity(4)->inUse);
    EXPECT_TRUE(G_GetEntity(6)->inUse);
  }
  struct Case {
    const char* what;
    size_t offset;  // in the third record; SIZE_MAX: the file ends inside it
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"a trajectory type", 100, {99, 0, 0, 0}, "(trajectory)"},
      {"a number out of order", 0, {3, 0}, "(entity order)"},
      {"a flag byte", 4, {2}, "(flag byte)"},
      {"the file ending inside it", SIZE_MAX, {}, "Trying to read corrupted file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> segment = saved.segment;
    if (c.offset == SIZE_MAX)
      segment.resize(saved.thirdRecord + 60);
    else
      std::memcpy(segment.data() + saved.thirdRecord + c.offset, c.bytes.data(), c.bytes.size());
    EntityLevels::spawnLevel();
    const uint32_t strings = ScrString_GetCount();
    std::vector<uint8_t> bad = write([&](MemFile* f) {
      MemFile_WriteData(f, static_cast<int32_t>(segment.size()), segment.data());
    });
    std::string message;
    EXPECT_EQ(ExpectComError([&] { read(bad, G_ReadLevelEntities); }, &message), ERR_DROP);
    MemFile_Reset();
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EntityLevels::expectSpawnedLevel();
    EXPECT_EQ(ScrString_GetCount(), strings);
  }
  G_InitEntities();
}

// An entity the spawned level has at the saved number under the saved
// classname is the same entity: it keeps what its spawn gave it beyond the
// record (its other strings, its bounds) and takes the saved state, also
// when its type changed between two kinds whose state the record holds.
// One of another classname is made again.
TEST_F(SaveTest, AnEntityTheLevelHasIsTakenOverAndKeepsWhatItsSpawnGaveIt) {
  G_InitEntities();
  GameEntity* mover = G_InitEntity(2);
  ScrString_SetText(&mover->classname, "script_model");
  ScrString_SetText(&mover->targetname, "lift");
  ScrString_SetText(&mover->codeClassname, "spawned_mover");
  mover->eType = ET_SCRIPTMOVER;
  mover->box = bounds{{0, 0, 8}, {4, 4, 8}};
  mover->currentOrigin[2] = 40.0f;
  GameEntity* renamed = G_InitEntity(3);
  ScrString_SetText(&renamed->classname, "script_origin");
  ScrString_SetText(&renamed->codeClassname, "spawned_origin");
  const std::vector<uint8_t> bytes = write(G_WriteLevelEntities);
  const uint32_t strings = ScrString_GetCount();

  // The level runs on: the mover is renamed, moved and turned general; the
  // other entity is another one by now.
  ScrString_SetText(&mover->targetname, "gone");
  mover->currentOrigin[2] = 0.0f;
  mover->eType = ET_GENERAL;
  ScrString_SetText(&renamed->classname, "info_null");
  std::vector<uint8_t> copy = bytes;
  read(copy, G_ReadLevelEntities);
  ASSERT_TRUE(mover->inUse);
  EXPECT_EQ(mover->eType, ET_SCRIPTMOVER);
  EXPECT_STREQ(ScrString_GetText(mover->targetname), "lift");
  EXPECT_FLOAT_EQ(mover->currentOrigin[2], 40.0f);
  ASSERT_NE(mover->codeClassname, 0u);
  EXPECT_STREQ(ScrString_GetText(mover->codeClassname), "spawned_mover");
  EXPECT_FLOAT_EQ(mover->box.halfSize[2], 8.0f);
  ASSERT_TRUE(renamed->inUse);
  EXPECT_STREQ(ScrString_GetText(renamed->classname), "script_origin");
  EXPECT_EQ(renamed->codeClassname, 0u) << "made again, not taken over";
  // Laid over the level again, nothing more is held or lost.
  std::vector<uint8_t> again = bytes;
  read(again, G_ReadLevelEntities);
  std::vector<uint8_t> third = bytes;
  read(third, G_ReadLevelEntities);
  EXPECT_EQ(ScrString_GetCount(), strings - 1) << "only the made-again entity's spawn string went";
  G_InitEntities();
}

// The script segment is read and checked before the entities change: a
// damaged script state refuses the load with the level's entities as they
// were.
TEST_F(SaveTest, ADamagedScriptStateRefusesTheLoadBeforeAnyEntityChanges) {
  const EntityLevels saved = savedEntityLevels([&](auto fn) { return write(fn); });
  EntityLevels::spawnLevel();
  const uint32_t strings = ScrString_GetCount();
  std::vector<uint8_t> bad = write([&](MemFile* f) {
    MemFile_StartSegment(f, SAVE_SEGMENT_ENTITIES);
    MemFile_WriteData(f, static_cast<int32_t>(saved.segment.size()), saved.segment.data());
    MemFile_StartSegment(f, SAVE_SEGMENT_SCRIPT);
    const uint8_t present = 1;
    MemFile_WriteData(f, 1, &present);
    const uint32_t time = 0xFFFFFFFFu;  // past every script time
    MemFile_WriteData(f, 4, &time);
  });
  std::string message;
  EXPECT_EQ(ExpectComError([&] { read(bad, G_ReadLevelWorld); }, &message), ERR_DROP);
  MemFile_Reset();
  EXPECT_NE(message.find("Trying to read corrupted file"), std::string::npos) << message;
  EntityLevels::expectSpawnedLevel();
  EXPECT_EQ(ScrString_GetCount(), strings);
  EXPECT_FALSE(G_IsLevelWorldStaged()) << "the refused segment's records are given back";
  G_InitEntities();
}

// ---- headers and files ---------------------------------------------------------

class SaveFileTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    char pattern[] = "/tmp/q7save_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    Dvar_SetCommand("fs_basepath", root.c_str());
    Dvar_SetCommand("fs_homepath", root.c_str());
    FS_Startup("main");
  }
  void TearDown() override {
    FS_Shutdown();
    fs::remove_all(root);
    SaveTest::TearDown();
  }

  static SaveHeader goodHeader() {
    SaveHeader h{};
    h.saveVersion = SAVE_VERSION;
    h.saveId = 7;
    h.saveValue = 0x1234;
    std::strcpy(h.mapName, "village");
    std::strcpy(h.campaign, "american");
    std::strcpy(h.description, "Start Level Save");
    std::strcpy(h.transientZones[0], "village_tr1");
    return h;
  }
  void put(const char* name, const void* bytes, size_t size) {
    const fs::path path = fs::path(root) / "main" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }

  std::string root;
};

TEST_F(SaveFileTest, AHeaderIsReadOnlyWithItsVersionAndEveryTextEndingInsideItsField) {
  struct Case {
    const char* what;
    void (*spoil)(SaveHeader*);
    bool accepted;
  };
  const Case cases[] = {
      {"good", [](SaveHeader*) {}, true},
      {"version 94", [](SaveHeader* h) { h->saveVersion = 94; }, false},
      {"map name", [](SaveHeader* h) { std::memset(h->mapName, 'm', sizeof(h->mapName)); }, false},
      {"campaign", [](SaveHeader* h) { std::memset(h->campaign, 'c', sizeof(h->campaign)); }, false},
      {"description", [](SaveHeader* h) { std::memset(h->description, 'd', sizeof(h->description)); }, false},
      {"first zone", [](SaveHeader* h) { std::memset(h->transientZones[0], 'z', SAVE_TRANSIENT_ZONE_SIZE); }, false},
      {"second zone", [](SaveHeader* h) { std::memset(h->transientZones[1], 'z', SAVE_TRANSIENT_ZONE_SIZE); }, false},
      {"map name of 63", [](SaveHeader* h) { std::memset(h->mapName, 'm', sizeof(h->mapName) - 1); }, true},
  };
  for (const Case& c : cases) {
    SaveHeader h = goodHeader();
    c.spoil(&h);
    put("save/test.svg", &h, sizeof(h));
    SaveHeader out;
    std::memset(&out, 0xEE, sizeof(out));
    EXPECT_EQ(SaveGame_ReadHeader("save/test.svg", &out), c.accepted) << c.what;
    EXPECT_EQ(SaveGame_CheckVersion("save/test.svg"), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(std::memcmp(&out, &h, sizeof(h)), 0) << c.what;
    } else {
      EXPECT_EQ(out.mapName[0], 0) << c.what << ": nothing of a refused header is kept";
    }
  }
  SaveHeader h = goodHeader();
  put("save/short.svg", &h, sizeof(h) - 1);
  SaveHeader out;
  EXPECT_FALSE(SaveGame_ReadHeader("save/short.svg", &out));
  EXPECT_FALSE(SaveGame_ReadHeader("save/missing.svg", &out));
  EXPECT_FALSE(SaveGame_CheckVersion(""));
}

TEST_F(SaveFileTest, ASaveRequestIsWrittenCommittedAndReadBack) {
  SaveRequest request{};
  std::strcpy(request.name, "village");
  std::strcpy(request.description, "Start Level Save");
  request.saveId = SaveGame_NextId();
  request.saveType = 1;
  request.saveFlags = 6;
  // Refused before the player is in the level, and while the prologue
  // selection runs.
  EXPECT_FALSE(G_WriteSaveRequest(&request, 0xABCD));
  GameEntity* player = G_InitEntity(0);
  player->eType = ET_PLAYER;
  Dvar_RegisterBool("prologue_select", true, 0);
  EXPECT_FALSE(G_WriteSaveRequest(&request, 0xABCD));
  Dvar_SetBoolByName("prologue_select", false);

  G_SetTime(1250);
  ThreatBias_Init();
  ThreatBias_CreateGroup(ScrString_Intern("squad", 0));
  ThreatBias_Set(1, 0, 300);
  ASSERT_TRUE(G_WriteSaveRequest(&request, 0xABCD));
  EXPECT_EQ(SaveGame_GetCurrent()->state, SAVE_BUFFER_WRITTEN);
  EXPECT_FALSE(SaveGame_IsCommitted("village", 0xABCD)) << "written, not committed";
  ASSERT_TRUE(SaveGame_Commit());
  SaveGameRecord* committed = SaveGame_GetBuffer(SAVE_BUFFER_LAST_COMMITTED);
  EXPECT_EQ(committed->state, SAVE_BUFFER_COMMITTED);
  EXPECT_EQ(SaveGame_GetLastCommitTime(), 1250);
  EXPECT_TRUE(SaveGame_IsCommitted("village", 0xABCD));
  EXPECT_FALSE(SaveGame_IsCommitted("village", 0xABCE)) << "another map's save of that name";
  EXPECT_FALSE(SaveGame_Commit()) << "nothing waits any more";

  SaveHeader h;
  ASSERT_TRUE(SaveGame_ReadHeader("save/village.svg", &h));
  EXPECT_EQ(h.saveId, request.saveId);
  EXPECT_EQ(h.saveFlags, 6u);
  EXPECT_EQ(h.mapChecksum, 0xABCDu);
  EXPECT_STREQ(h.description, "Start Level Save");

  // The body follows the header in the file and reads back the level time.
  void* file = nullptr;
  const int64_t length = FS_ReadFile("save/village.svg", &file);
  ASSERT_EQ(length, static_cast<int64_t>(SAVE_HEADER_SIZE + h.bodySize));
  std::vector<uint8_t> body(static_cast<uint8_t*>(file) + SAVE_HEADER_SIZE, static_cast<uint8_t*>(file) + length);
  FS_FreeFile(file);
  int32_t levelTime = 0;
  // Then the model table, the path nodes (none on this level), their
  // disconnect groups and the threat-bias groups.
  ThreatBias_Clear();
  read(body, [&](MemFile* f) {
    MemFile_ReadData(f, 4, &levelTime);
    G_ReadModelIndexMap(f);
    G_ReadLevelPathNodes(f);
    Path_LoadDisconnects(f);
    ThreatBias_Load(f);
  });
  EXPECT_EQ(levelTime, 1250);
  EXPECT_EQ(ThreatBias_FindGroup(ScrString_Intern("squad", 0)), 1);
  EXPECT_EQ(ThreatBias_Get(1, 0), 300);
  ThreatBias_Clear();
}

TEST_F(SaveFileTest, ACancelledSaveIsNotCommittedAndTheSaveToLoadIsRemembered) {
  G_InitEntity(0);
  SaveRequest request{};
  std::strcpy(request.name, "quick");
  ASSERT_TRUE(G_WriteSaveRequest(&request, 1));
  SaveGame_CancelCommit();
  EXPECT_FALSE(SaveGame_Commit());
  EXPECT_FALSE(SaveGame_CheckVersion("save/quick.svg"));

  G_SetSaveToLoad("save/quick.svg");
  EXPECT_STREQ(G_GetSaveToLoad(), "save/quick.svg");
  G_SetSaveToLoad(nullptr);
  EXPECT_STREQ(G_GetSaveToLoad(), "");
  EXPECT_EQ(ExpectComError([] { G_SetSaveToLoad(std::string(64, 'n').c_str()); }), ERR_DROP);
  EXPECT_EQ(SaveGame_GetBuffer(2), nullptr);
}

TEST_F(SaveFileTest, ASavedLevelIsRestoredFromTheCommittedBufferOrFromItsFile) {
  GameEntity* player = G_InitEntity(0);
  player->eType = ET_PLAYER;
  ThreatBias_Init();
  ThreatBias_CreateGroup(ScrString_InternConst("snipers"));
  SaveRequest request{};
  std::strcpy(request.name, "village");
  G_SetTime(4200);
  ASSERT_TRUE(G_WriteSaveRequest(&request, 0xABCD));
  ASSERT_TRUE(SaveGame_Commit());

  int32_t levelTime = -1;
  G_SetSaveToLoad("");
  EXPECT_FALSE(G_RestoreLevelFromSave(0xABCD, &levelTime)) << "no save to load";
  G_SetSaveToLoad("save/village.svg");
  struct Case {
    const char* what;
    bool forgetCommitted;  // only the file is left
    uint32_t checksum;
    bool restored;
  };
  for (const Case& c : {Case{"the committed buffer", false, 0xABCD, true}, Case{"the file", true, 0xABCD, true},
                        Case{"another map's checksum", true, 0xABCE, false}}) {
    SCOPED_TRACE(c.what);
    if (c.forgetCommitted) SaveGame_ResetBuffers();
    ThreatBias_Init();
    G_SetTime(0);
    levelTime = -1;
    EXPECT_EQ(G_RestoreLevelFromSave(c.checksum, &levelTime), c.restored);
    EXPECT_EQ(levelTime, c.restored ? 4200 : -1);
    EXPECT_EQ(ThreatBias_GetGroups().count, c.restored ? 2 : 1);
    if (c.restored) {
      EXPECT_STREQ(ScrString_GetText(ThreatBias_GetGroups().names[1]), "snipers");
    }
  }
  G_SetSaveToLoad("save/missing.svg");
  EXPECT_FALSE(G_RestoreLevelFromSave(0xABCD, &levelTime)) << "no such file";

  // A header that promises more body than the file holds.
  SaveHeader h = goodHeader();
  h.mapChecksum = 0xABCD;
  h.bodySize = 4096;
  put("save/short.svg", &h, sizeof(h));
  G_SetSaveToLoad("save/short.svg");
  std::string text;
  EXPECT_EQ(ExpectComError([&] { G_RestoreLevelFromSave(0xABCD, &levelTime); }, &text), ERR_DROP);
  EXPECT_NE(text.find("holds 0 body bytes of 4096"), std::string::npos) << text;
  G_SetSaveToLoad("");
  ThreatBias_Clear();
}

// The whole-file restore reads and checks the entities and the script state
// before the level body: a file refused in its entities leaves the body's
// state (here the threat-bias groups) and every entity as they were.
TEST_F(SaveFileTest, AFileRefusedInItsEntitiesLeavesTheLevelBodyAndEntitiesAsTheyWere) {
  const EntityLevels saved = savedEntityLevels([&](auto fn) { return write(fn); });
  std::vector<uint8_t> segment = saved.segment;
  const uint8_t badTrajectory[4] = {99, 0, 0, 0};
  std::memcpy(segment.data() + saved.thirdRecord + 100, badTrajectory, sizeof(badTrajectory));
  ThreatBias_Init();
  ThreatBias_CreateGroup(ScrString_InternConst("snipers"));
  std::vector<uint8_t> body(0x10000);
  MemFile f;
  MemFile_InitForWriting(&f, body.size(), body.data(), true, true);
  G_WriteLevelBody(&f);
  MemFile_StartSegment(&f, SAVE_SEGMENT_ENTITIES);
  MemFile_WriteData(&f, static_cast<int32_t>(segment.size()), segment.data());
  MemFile_StartSegment(&f, -1);
  SaveHeader h = goodHeader();
  h.mapChecksum = 0xABCD;
  h.compressed = 1;
  h.bodySize = static_cast<uint32_t>(f.size);
  std::vector<uint8_t> file(sizeof(h) + f.size);
  std::memcpy(file.data(), &h, sizeof(h));
  std::memcpy(file.data() + sizeof(h), body.data(), f.size);
  put("save/damaged.svg", file.data(), file.size());

  ThreatBias_Init();
  EntityLevels::spawnLevel();
  G_SetSaveToLoad("save/damaged.svg");
  int32_t levelTime = -1;
  std::string text;
  EXPECT_EQ(ExpectComError([&] { G_RestoreLevelFromSave(0xABCD, &levelTime); }, &text), ERR_DROP);
  MemFile_Reset();
  EXPECT_NE(text.find("(trajectory)"), std::string::npos) << text;
  EXPECT_EQ(ThreatBias_GetGroups().count, 1) << "the body was not laid over the level";
  EntityLevels::expectSpawnedLevel();
  EXPECT_FALSE(G_IsLevelWorldStaged());
  G_SetSaveToLoad("");
  ThreatBias_Clear();
  G_InitEntities();
}

// The whole-file restore lays the entities over the level before its body:
// a brush badplace the save holds finds its entity in place, also when the
// level it is laid over has lost that entity (a load refused after its
// entities, or an entity the level made while it ran).
TEST_F(SaveFileTest, ABrushBadplaceComesBackWithTheEntityItIsBoundTo) {
  G_InitEntities();
  GameEntity* player = G_InitEntity(0);
  player->eType = ET_PLAYER;
  GameEntity* brush = G_InitEntity(2);
  ScrString_SetText(&brush->classname, "trigger_hurt");
  BadPlace_ClearAll();
  const ScrString fire = ScrString_Intern("fire", 0);
  BadPlace_AddBrush(fire, 0, 4u, 0, brush);
  ScrString_RemoveRefToString(fire);
  SaveRequest request{};
  std::strcpy(request.name, "village");
  ASSERT_TRUE(G_WriteSaveRequest(&request, 0xABCD));
  ASSERT_TRUE(SaveGame_Commit());
  const uint32_t strings = ScrString_GetCount();

  G_FreeEntity(brush);
  BadPlace_ClearAll();
  G_SetSaveToLoad("save/village.svg");
  int32_t levelTime = -1;
  ASSERT_TRUE(G_RestoreLevelFromSave(0xABCD, &levelTime));
  ASSERT_TRUE(G_GetEntity(2)->inUse);
  bool found = false;
  for (int32_t i = 0; i < MAX_BADPLACES; ++i) {
    const BadPlace* bp = BadPlace_Get(i);
    if (bp->kind == BADPLACE_BRUSH && bp->brush.entity == G_GetEntity(2)) found = true;
  }
  EXPECT_TRUE(found) << "the brush badplace is kept with its entity";
  EXPECT_EQ(ScrString_GetCount(), strings);
  G_SetSaveToLoad("");
  BadPlace_ClearAll();
  G_InitEntities();
}

}  // namespace

