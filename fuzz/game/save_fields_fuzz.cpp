// Input: one byte choosing the reader (even: the save header, odd: a record
// through a field list), then the bytes that reader gets: the header's
// bytes as a file holds them, or the logical bytes of a memory file holding
// a record of every conversion kind and the texts of its strings. The seeds
// (tools/mkcorpus) are a good header and a good record.
//
// The header is accepted only with its version and every text ending inside
// its field. A record is either read with every converted value in range
// (entities in the array below the world, segments of the level's track,
// handles of entities, strings with their texts), or refused through the
// engine's recoverable error as the save error or a corrupted file, with the
// record untouched; never a crash or an overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_player_state.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_track.h"

namespace {

struct Record {
  GameEntity* entity;
  ScrString name;
  uint32_t handle;
  VehicleTrackSegment* segment;
  ScrString second;
  int32_t plain[3];
};
static_assert(sizeof(Record) == 40, "the seeds of tools/mkcorpus are laid out for this record");
const SaveField FIELDS[] = {
    {offsetof(Record, entity), SAVE_FIELD_ENTITY},       {offsetof(Record, name), SAVE_FIELD_SCR_STRING},
    {offsetof(Record, handle), SAVE_FIELD_ENT_HANDLE},   {offsetof(Record, segment), SAVE_FIELD_TRACK_SEGMENT},
    {offsetof(Record, second), SAVE_FIELD_SCR_STRING},   {0, SAVE_FIELD_END},
};

VehicleTrackSegment segments[4];

bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

void header(const uint8_t* data, size_t size) {
  SaveHeader h;
  const bool ok = SaveGame_CheckHeader(data, size, &h);
  if (!ok) {
    if (h.mapName[0] || h.saveVersion) std::abort();  // a refused header leaves nothing behind
    return;
  }
  if (size < SAVE_HEADER_SIZE || h.saveVersion != SAVE_VERSION) std::abort();
  if (!terminated(h.mapName, sizeof(h.mapName)) || !terminated(h.campaign, sizeof(h.campaign)) ||
      !terminated(h.description, sizeof(h.description)) ||
      !terminated(h.transientZones[0], SAVE_TRANSIENT_ZONE_SIZE) ||
      !terminated(h.transientZones[1], SAVE_TRANSIENT_ZONE_SIZE))
    std::abort();
}

void record(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  Record r;
  std::memset(&r, 0x5A, sizeof(r));
  const Record before = r;
  try {
    MemFile f;
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    ReadField(FIELDS, &r, sizeof(r), &f);
    MemFile_MoveToSegment(&f, -1);
  } catch (const ComErrorUnwind& e) {
    const std::string text = Com_GetErrorText();
    Com_ResetErrorState();
    MemFile_Reset();
    const bool saveError = text.rfind("ReadField:", 0) == 0;
    const bool cutShort = text == "Trying to read corrupted file" || text == "MENU_SAVEDATA_CORRUPTED";
    if (e.code != ERR_DROP || !(saveError || cutShort)) std::abort();
    if (std::memcmp(&r, &before, sizeof(r)) != 0) std::abort();
    return;
  }
  if (r.entity && (r.entity->number >= ENTITYNUM_WORLD || G_GetEntity(r.entity->number) != r.entity)) std::abort();
  if (r.segment && (r.segment < segments || r.segment >= segments + 4)) std::abort();
  if (r.handle > ENTITYNUM_WORLD) std::abort();
  for (ScrString s : {r.name, r.second})
    if (s && !ScrString_GetText(s)) std::abort();
  G_ReleaseSavedFields(FIELDS, &r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    G_InitEntities();
    VEH_InstallGameHooks();
    VehTrack_SetLevelTrack(segments, 4);
    started = true;
  }
  if (size < 1) return 0;
  if (data[0] & 1) {
    record(data + 1, size - 1);
  } else {
    header(data + 1, size - 1);
  }
  return 0;
}
