// Records through field lists: a record is written as its bytes with the
// listed fields replaced by numbers that mean the same thing in the next
// level (entity numbers, segment numbers, string markers), and its canonical
// strings' texts after it.
//
// A record read back is built in a scratch copy and stored only once every
// converted value has been checked, so a corrupt save never leaves a
// reference outside its table in a live record.
#include <cstring>

#include "bgame/bg_player_state.h"
#include "database/records/db_records.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "script/scr_stringlist.h"
#include "game/g_vehicle_hooks.h"

namespace {

// Saved markers of a canonical-string field.
constexpr uint32_t STRING_NONE = 0;
constexpr uint32_t STRING_FOLLOWS = 1;

int32_t fieldWidth(SaveFieldType type) {
  switch (type) {
    case SAVE_FIELD_ENTITY:
    case SAVE_FIELD_TRACK_SEGMENT:
      return 8;
    case SAVE_FIELD_SCR_STRING:
    case SAVE_FIELD_ENT_HANDLE:
      return 4;
    case SAVE_FIELD_END:
      break;
  }
  return 0;
}

// A field list the code gives: a field outside the record is its fault.
void checkFields(const SaveField* fields, int32_t size, const char* who) {
  if (size < 0 || size > SAVE_MAX_RECORD_SIZE)
    Com_Error(ERR_DROP, "%s: record of %d bytes (at most %d)", who, size, SAVE_MAX_RECORD_SIZE);
  for (const SaveField* f = fields; f->type != SAVE_FIELD_END; ++f) {
    const int32_t width = fieldWidth(f->type);
    if (width == 0 || f->offset < 0 || f->offset > size - width)
      Com_Error(ERR_DROP, "%s: field at %d does not lie in a record of %d bytes", who, f->offset, size);
  }
}

template <typename T>
T load(const uint8_t* bytes, int32_t offset) {
  T v;
  std::memcpy(&v, bytes + offset, sizeof(v));
  return v;
}

template <typename T>
void store(uint8_t* bytes, int32_t offset, T v) {
  std::memcpy(bytes + offset, &v, sizeof(v));
}

bool isEntityNumber(uint64_t n) { return n < ENTITYNUM_WORLD; }

// The canonical strings interned while a record is read: given back unless
// the record took them, so a load that fails half way leaks none.
struct InternedStrings {
  ScrString strings[SAVE_MAX_RECORD_SIZE / 4];
  int32_t count = 0;
  bool kept = false;
  ~InternedStrings() {
    if (kept) return;
    for (int32_t i = 0; i < count; ++i)
      if (strings[i]) ScrString_RemoveRefToString(strings[i]);
  }
};

}  // namespace

void WriteField(const SaveField* fields, const void* record, int32_t size, MemFile* save) {
  checkFields(fields, size, "WriteField");
  uint8_t copy[SAVE_MAX_RECORD_SIZE];
  std::memcpy(copy, record, static_cast<size_t>(size));
  for (const SaveField* f = fields; f->type != SAVE_FIELD_END; ++f) {
    switch (f->type) {
      case SAVE_FIELD_ENTITY: {
        const GameEntity* ent = load<const GameEntity*>(copy, f->offset);
        uint64_t n = 0;
        if (ent) {
          if (G_GetEntity(ent->number) != ent)
            Com_Error(ERR_DROP, "WriteField: field at %d points outside the entity array", f->offset);
          n = uint64_t{ent->number} + 1;
        }
        store<uint64_t>(copy, f->offset, n);
        break;
      }
      case SAVE_FIELD_SCR_STRING:
        store<uint32_t>(copy, f->offset, load<ScrString>(copy, f->offset) ? STRING_FOLLOWS : STRING_NONE);
        break;
      case SAVE_FIELD_TRACK_SEGMENT:
        store<uint64_t>(copy, f->offset, G_VehSaveTrackSegment(load<const VehicleTrackSegment*>(copy, f->offset)));
        break;
      case SAVE_FIELD_ENT_HANDLE:
      case SAVE_FIELD_END:
        break;
    }
  }
  MemFile_WriteData(save, size, copy);
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  for (const SaveField* f = fields; f->type != SAVE_FIELD_END; ++f) {
    if (f->type != SAVE_FIELD_SCR_STRING) continue;
    if (const ScrString s = load<ScrString>(bytes, f->offset)) MemFile_WriteString(save, ScrString_GetText(s));
  }
}

void ReadField(const SaveField* fields, void* record, int32_t size, MemFile* save) {
  checkFields(fields, size, "ReadField");
  uint8_t copy[SAVE_MAX_RECORD_SIZE];
  MemFile_ReadData(save, size, copy);
  if (save->failed) G_SaveError(0, "ReadField: the save ends inside a record");
  const uint32_t segmentCount = G_VehTrackSegmentCount();
  for (const SaveField* f = fields; f->type != SAVE_FIELD_END; ++f) {
    switch (f->type) {
      case SAVE_FIELD_ENTITY: {
        const uint64_t n = load<uint64_t>(copy, f->offset);
        if (n != 0 && !isEntityNumber(n - 1))
          G_SaveError(0, "ReadField: entity number %llu at offset %d out of range",
                      static_cast<unsigned long long>(n - 1), f->offset);
        store<GameEntity*>(copy, f->offset, n ? G_GetEntity(static_cast<uint32_t>(n - 1)) : nullptr);
        break;
      }
      case SAVE_FIELD_SCR_STRING: {
        const uint32_t marker = load<uint32_t>(copy, f->offset);
        if (marker != STRING_NONE && marker != STRING_FOLLOWS)
          G_SaveError(0, "ReadField: bad string number %u at offset %d", marker, f->offset);
        break;
      }
      case SAVE_FIELD_TRACK_SEGMENT: {
        const uint64_t n = load<uint64_t>(copy, f->offset);
        if (n > segmentCount)
          G_SaveError(0, "ReadField: track segment %llu at offset %d out of range (%u)",
                      static_cast<unsigned long long>(n), f->offset, segmentCount);
        store<VehicleTrackSegment*>(copy, f->offset, G_VehLoadTrackSegment(static_cast<uint32_t>(n)));
        break;
      }
      case SAVE_FIELD_ENT_HANDLE: {
        const uint32_t n = load<uint32_t>(copy, f->offset);
        if (n != 0 && !isEntityNumber(n - 1u))
          G_SaveError(0, "ReadField: entity handle %u at offset %d out of range", n, f->offset);
        break;
      }
      case SAVE_FIELD_END:
        break;
    }
  }
  // The texts follow the record, in list order.
  InternedStrings interned;
  for (const SaveField* f = fields; f->type != SAVE_FIELD_END; ++f) {
    if (f->type != SAVE_FIELD_SCR_STRING) continue;
    ScrString s = 0;
    if (load<uint32_t>(copy, f->offset) == STRING_FOLLOWS) {
      const char* text = MemFile_ReadString(save);
      if (!text || save->failed) G_SaveError(0, "ReadField: the string of offset %d is missing", f->offset);
      s = ScrString_Intern(text, 0);
      interned.strings[interned.count++] = s;
    }
    store<ScrString>(copy, f->offset, s);
  }
  std::memcpy(record, copy, static_cast<size_t>(size));
  interned.kept = true;
}

void G_ReleaseSavedFields(const SaveField* fields, void* record) {
  uint8_t* bytes = static_cast<uint8_t*>(record);
  for (const SaveField* f = fields; f->type != SAVE_FIELD_END; ++f) {
    if (f->type != SAVE_FIELD_SCR_STRING) continue;
    if (const ScrString s = load<ScrString>(bytes, f->offset)) ScrString_RemoveRefToString(s);
    store<ScrString>(bytes, f->offset, 0);
  }
}
