// The player mantle animations for tests.
#include "mantle_anims.h"


#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_public.h"
#include "database/db_zone.h"
#include "ff_zone.h"

namespace {

// Builds the mantle animations as zone assets, packs them into fast-file bytes and runs such bytes
// through the engine's zone loader. The animations are put together by animation(), which attaches
// the notetracks and the quantised root motion from keyedTranslation(). MantleAnims_StartDatabase
// has to run before MantleAnims_Load, which records the zones it loaded in db;
// MantleAnims_StopDatabase empties that list before it shuts the memory down. The default zone
// takes another path, through files in the install folder and DB_LoadZones.
constexpr float FRAME_RATE = 30.0f;
// At 30 frames a second, 18 frames last 600 ms and 27 last 900 ms, matching MANTLE_TEST_UP_MS and
// MANTLE_TEST_OVER_MS; the final key of an animation sits on this frame number.
constexpr uint16_t UP_FRAMES = 18;
constexpr uint16_t OVER_FRAMES = 27;
// Keys are u16 steps of KEY_STEP above KEY_MIN on each axis: every value
// used here lies exactly on a step.
constexpr float KEY_MIN = -512.0f;
// A step of 1/64 lets sixteen bits reach from -512 to just under 512; a value outside that range
// does not fit the cast in keyedTranslation.
constexpr float KEY_STEP = 1.0f / 64.0f;

constexpr const char* UP_NAMES[MANTLE_TYPE_COUNT] = {
    "player_mantle_64_up", "player_mantle_56_up", "player_mantle_48_up", "player_mantle_40_up",
    "player_mantle_32_up", "player_mantle_24_up", "player_mantle_16_up",
};
constexpr const char* OVER_NAMES[MANTLE_TYPE_COUNT] = {
    "player_mantle_64_over", "player_mantle_56_over", "player_mantle_48_over", "player_mantle_40_over",
    "player_mantle_32_over", "player_mantle_24_over", "player_mantle_16_over",
};

struct Key {
  uint8_t frame;
  float x, z;
};

struct Note {
  const char* name;
  float time;
};

// Needs at least one key, since size holds the index of the last key and not the count: three keys
// give size 2. The frame numbers, one byte each, follow directly after the struct, while the
// positions lie in a block of their own, three u16 per key.
XAnimDeltaTrans* keyedTranslation(FFZone* zone, const std::vector<Key>& keys) {
  const uint16_t last = static_cast<uint16_t>(keys.size() - 1);
  XAnimDeltaTrans* t = zone->makeWithTail<XAnimDeltaTrans>(keys.size());
  t->size = last;
  t->smallTrans = 0;
  uint8_t* indices = reinterpret_cast<uint8_t*>(t) + sizeof(XAnimDeltaTrans);
  uint8_t* bytes = zone->make<uint8_t>(keys.size() * 6);
  for (size_t i = 0; i < keys.size(); ++i) {
    indices[i] = keys[i].frame;
    const float values[3] = {keys[i].x, 0.0f, keys[i].z};
    for (int c = 0; c < 3; ++c) {
      // Forward 16 becomes (16 + 512) * 64 = 33792, and the unused y of 0 becomes 32768. The cast
      // drops any fraction, so a value between two steps lands on the lower one.
      const uint16_t v = static_cast<uint16_t>((values[c] - KEY_MIN) / KEY_STEP);
      std::memcpy(bytes + i * 6 + c * 2, &v, sizeof(v));
    }
  }
  // These undo the quantising: -512 + 33792 / 64 gives 16 again.
  for (int c = 0; c < 3; ++c) {
    t->u.frames.mins[c] = KEY_MIN;
    t->u.frames.size[c] = KEY_STEP;
  }
  t->u.frames.frames = bytes;
  return t;
}

XAnim* animation(FFZone* zone, const char* name, uint16_t frames, const std::vector<Key>& keys,
                 const std::vector<Note>& notes) {
  XAnim* a = zone->make<XAnim>();
  a->name = zone->keep(name);
  a->numframes = frames;
  a->framerate = FRAME_RATE;
  a->notifyCount = static_cast<uint8_t>(notes.size());
  if (!notes.empty()) {
    a->notify = zone->make<XAnimNotetrack>(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
      a->notify[i].name = zone->scriptString(notes[i].name);
      a->notify[i].time = notes[i].time;
    }
  }
  XAnimDeltaPart* part = zone->make<XAnimDeltaPart>();
  part->trans = keyedTranslation(zone, keys);
  a->deltaPart = part;
  return a;
}

struct DatabaseState {
  std::vector<uint16_t> zones;
};
DatabaseState db;

}  // namespace

void MantleAnims_AddToZone(FFZone* zone, const MantleAnimOptions& options) {
  for (int32_t type = 0; type < MANTLE_TYPE_COUNT; ++type) {
    const float h = Mantle_GetTypeInfo(type)->height;
    // The fixed run shapes the one-motion vaults and climb only the "_up" animations, so changing
    // options.climbRun leaves the vaults as they are.
    const float run = MANTLE_TEST_CLIMB_RUN;
    const float climb = options.climbRun;
    zone->addAsset(ASSET_TYPE_XANIM,
                   animation(zone, UP_NAMES[type], UP_FRAMES,
                             {{0, 0.0f, 0.0f}, {6, climb * 0.25f, h * 0.5f}, {18, climb, h}},
                             {{"contact", MANTLE_TEST_UP_CONTACT},
                              {"return_pitch", MANTLE_TEST_UP_RETURN_PITCH},
                              {"begin_firing", MANTLE_TEST_UP_BEGIN_FIRING},
                              {"land", MANTLE_TEST_UP_LAND}}));
    if (type + 1 < MANTLE_TYPE_COUNT) {
      // Keys and notetracks share frames here: frame 18 of 27 is the "ledge" note at full height
      // and x = 16, frame 24 is the "falling" note at x = 38 and 4 below the top, and the motion
      // ends at x = 40.
      const float over = run + MANTLE_TEST_VAULT_RUN;
      zone->addAsset(ASSET_TYPE_XANIM,
                     animation(zone, OVER_NAMES[type], OVER_FRAMES,
                               {{0, 0.0f, 0.0f},
                                {9, 4.0f, h * 0.5f},
                                {18, run, h},
                                {24, run + 22.0f, h - 4.0f},
                                {27, over, h - MANTLE_TEST_VAULT_DROP}},
                               {{"contact", MANTLE_TEST_OVER_CONTACT},
                                {"ledge", MANTLE_TEST_LEDGE_TIME},
                                {"return_pitch", MANTLE_TEST_OVER_RETURN_PITCH},
                                {"falling", MANTLE_TEST_OVER_FALLING},
                                {"land", MANTLE_TEST_OVER_LAND}}));
    } else {
      zone->addAsset(ASSET_TYPE_XANIM,
                     animation(zone, OVER_NAMES[type], OVER_FRAMES,
                               {{0, 0.0f, 0.0f}, {27, options.lastVaultRun, -options.lastVaultDrop}},
                               {{"falling", 2.0f / 3.0f}, {"land", 26.0f / 27.0f}}));
    }
  }
}

std::vector<uint8_t> MantleAnims_Write(const std::string& zoneName, const MantleAnimOptions& options) {
  FFZone zone(zoneName);
  MantleAnims_AddToZone(&zone, options);
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  return zone.write(write);
}

void MantleAnims_StartDatabase() {
  PMem_Init();
  ScratchStack_Init();
  DB_InitPools();
  DB_InitZones();
  DB_InitBlockInflate();
}

bool MantleAnims_Load(const std::vector<uint8_t>& bytes, const std::string& zoneName, std::string* error) {
  XZoneFile file{};
  file.fd = -1;
  // Only a pointer is stored here, so the caller's bytes have to stay alive during the load.
  file.memory = bytes.data();
  file.memoryLength = bytes.size();
  std::snprintf(file.name, sizeof(file.name), "%s", zoneName.c_str());
  try {
    const uint16_t zone = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
    if (zone) db.zones.push_back(zone);
    return zone != 0;
  } catch (const ComErrorUnwind&) {
    // The text is copied before the error state is reset. A load that returns zone 0 without
    // unwinding also gives false, but leaves error untouched.
    if (error) *error = Com_GetErrorText();
    Com_ResetErrorState();
    return false;
  }
}

void MantleAnims_StopDatabase() {
  while (!db.zones.empty()) {
    DB_UnloadZoneFile(db.zones.back());
    db.zones.pop_back();
  }
  DB_InitZones();
  ScratchStack_Shutdown();
  PMem_Shutdown();
}

void MantleAnims_LoadDefaultAnimZone(const std::string& install, const char* name) {
  FFZone common(name);
  XAnim* stand = common.make<XAnim>();
  stand->name = common.keep("void");
  stand->numframes = 1;
  stand->framerate = 30.0f;
  common.addAsset(ASSET_TYPE_XANIM, stand);
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  const std::filesystem::path zoneDir = std::filesystem::path(install) / "zone";
  std::filesystem::create_directories(zoneDir / "english");
  const std::vector<uint8_t> bytes = common.write(write);
  // The stream is a temporary, flushed and closed at the end of the statement, so the file is
  // complete before DB_LoadZones reads it.
  std::ofstream(zoneDir / (std::string(name) + ".ff"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  FFZone language(std::string("eng_") + name);
  const std::vector<uint8_t> languageBytes = language.write(write);
  std::ofstream(zoneDir / "english" / ("eng_" + std::string(name) + ".ff"), std::ios::binary)
      .write(reinterpret_cast<const char*>(languageBytes.data()), static_cast<std::streamsize>(languageBytes.size()));
  const XZoneInfo zone{name, DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&zone, 1, DB_LOAD_SYNC);
}
