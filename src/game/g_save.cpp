// Level saves: the header, the two save buffers, the save error path and the
// save strings. The field lists are in g_save_fields.cpp.
//
// The two buffers swap roles on each commit: the current one is written,
// committed to its file, and becomes the last committed one, whose bytes
// stay in memory so that a reload of the same save needs no file.
#include "game/g_save.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/hook_records.h"
#include "core/text/localize.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/threat_bias.h"
#include "game/g_entity.h"
#include "game/g_public.h"

namespace {

// A commit long ago: the first save of a level is never held back as too
// soon after the last one.
constexpr int32_t SAVE_COMMIT_TIME_RESET = -3000;

struct SaveState {
  SaveGameRecord records[2];
  SaveGameRecord* current;
  SaveGameRecord* committed;
  uint32_t nextId;
  int32_t lastCommitTime;
  uint8_t selfCommitMark;
  char saveToLoad[SAVE_REQUEST_NAME_SIZE];
};
SaveState g_save = {{}, &g_save.records[0], &g_save.records[1], 0, SAVE_COMMIT_TIME_RESET, 0, {}};

// The memory files' bytes, one block per record.
uint8_t g_saveBytes[2][SAVE_BUFFER_SIZE];

uint8_t* bytesOf(const SaveGameRecord* save) { return g_saveBytes[save - g_save.records]; }

// A text field is usable only when it ends inside its field.
bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// The file a save name is written to: "save/<name>.svg". False when it does
// not fit.
bool saveFileName(const char* name, char* out, size_t size) {
  const int n = std::snprintf(out, size, "save/%s.svg", name);
  return n > 0 && static_cast<size_t>(n) < size;
}

void copyText(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

// ---- header -------------------------------------------------------------------

bool SaveGame_CheckHeader(const void* bytes, size_t size, SaveHeader* out) {
  std::memset(out, 0, sizeof(*out));
  if (!bytes || size < sizeof(SaveHeader)) return false;
  SaveHeader h;
  std::memcpy(&h, bytes, sizeof(h));
  if (h.saveVersion != SAVE_VERSION) return false;
  // Every text the loader uses must end inside its field; a header without
  // the terminator would be read past its end.
  if (!terminated(h.mapName, sizeof(h.mapName)) || !terminated(h.campaign, sizeof(h.campaign)) ||
      !terminated(h.description, sizeof(h.description)))
    return false;
  for (const char* zone : h.transientZones)
    if (!terminated(zone, SAVE_TRANSIENT_ZONE_SIZE)) return false;
  *out = h;
  return true;
}

bool SaveGame_ReadHeader(const char* fileName, SaveHeader* out) {
  std::memset(out, 0, sizeof(*out));
  if (!fileName || !*fileName) return false;
  int32_t handle = 0;
  const int64_t length = FS_FOpenFileReadCurrentThread(fileName, &handle);
  if (length < 0 || !handle) return false;
  alignas(SaveHeader) uint8_t bytes[SAVE_HEADER_SIZE];
  int64_t got = 0;
  if (length >= static_cast<int64_t>(SAVE_HEADER_SIZE)) got = FS_Read(bytes, SAVE_HEADER_SIZE, handle);
  FS_FCloseFile(handle);
  if (got != static_cast<int64_t>(SAVE_HEADER_SIZE)) return false;
  return SaveGame_CheckHeader(bytes, sizeof(bytes), out);
}

bool SaveGame_CheckVersion(const char* fileName) {
  SaveHeader h;
  return SaveGame_ReadHeader(fileName, &h);
}

// ---- errors -------------------------------------------------------------------

void G_SaveError(int32_t code, const char* fmt, ...) {
  char text[SAVE_ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  if (code == 1) Sys_Error("%s", Loc_SafeGetLocalizedString(text));
  Com_Error(ERR_DROP, "%s", text);
}

// ---- buffers ------------------------------------------------------------------

SaveGameRecord* SaveGame_GetBuffer(int32_t kind) {
  if (kind == SAVE_BUFFER_CURRENT) return g_save.current;
  if (kind == SAVE_BUFFER_LAST_COMMITTED) return g_save.committed;
  return nullptr;
}

SaveGameRecord* SaveGame_GetCurrent() { return g_save.current; }

MemFile* SaveGame_GetMemFile(SaveGameRecord* save) { return &save->memFile; }

void SaveGame_ResetBuffers() {
  for (SaveGameRecord& r : g_save.records) r = SaveGameRecord{};
  SaveGame_ResetBufferPointers();
  g_save.lastCommitTime = SAVE_COMMIT_TIME_RESET;
  g_save.selfCommitMark = 0;
}

void SaveGame_ResetBufferPointers() {
  g_save.current = &g_save.records[0];
  g_save.committed = &g_save.records[1];
}

void SaveGame_CancelCommit() {
  if (g_save.current->state == SAVE_BUFFER_WRITTEN) g_save.current->state = SAVE_BUFFER_EMPTY;
}

bool SaveGame_Commit() {
  SaveGameRecord* save = g_save.current;
  if (save->state != SAVE_BUFFER_WRITTEN) return false;
  const int32_t handle = FS_FOpenFileWriteCurrentThread(save->fileName);
  if (!handle) return false;
  const int64_t headerBytes = FS_Write(&save->header, sizeof(save->header), handle);
  const int64_t bodyBytes = FS_Write(save->memFile.buffer, save->header.bodySize, handle);
  FS_FCloseFile(handle);
  if (headerBytes != static_cast<int64_t>(sizeof(save->header)) || bodyBytes != save->header.bodySize) return false;
  save->state = SAVE_BUFFER_COMMITTED;
  g_save.current = g_save.committed;
  g_save.committed = save;
  g_save.lastCommitTime = G_GetTime();
  return true;
}

uint32_t SaveGame_NextId() { return ++g_save.nextId; }

bool SaveGame_IsCommitted(const char* saveName, uint32_t mapChecksum) {
  const SaveGameRecord* save = g_save.committed;
  if (save->state != SAVE_BUFFER_COMMITTED || !saveName) return false;
  char fileName[sizeof(save->fileName)];
  if (!saveFileName(saveName, fileName, sizeof(fileName))) return false;
  return std::strcmp(fileName, save->fileName) == 0 && save->header.mapChecksum == mapChecksum;
}

int32_t SaveGame_GetLastCommitTime() { return g_save.lastCommitTime; }
void SaveGame_SetSelfCommitMark(bool set) { g_save.selfCommitMark = set ? 1 : 0; }
bool SaveGame_GetSelfCommitMark() { return g_save.selfCommitMark != 0; }

void SaveGame_ReadData(void* out, int32_t size, SaveGameRecord* save) { MemFile_ReadData(&save->memFile, size, out); }

// ---- writing a save -------------------------------------------------------------

namespace {
std::atomic<SaveRequestObserver> g_saveRequestObserver{nullptr};
std::atomic<const GClientGameSaveHooks*> g_clientGameSave{nullptr};

static_assert(SAVE_SEGMENT_PHYSICS_CONTACTS < SAVE_FIRST_CLIENT_GAME_SEGMENT,
              "the client game's segments follow the level's world");

// The client side's part of segment 0.
void writeClientGameLevel(MemFile* file) {
  const GClientGameSaveHooks* hooks = g_clientGameSave.load();
  if (!hooks) return;
  if (hooks->saveCinematic) hooks->saveCinematic(file);
  if (hooks->saveEntities) hooks->saveEntities(file);
  if (hooks->saveGlass) hooks->saveGlass(file);
  if (hooks->saveMech) hooks->saveMech(file);
}

void readClientGameLevel(MemFile* file) {
  const GClientGameSaveHooks* hooks = g_clientGameSave.load();
  if (!hooks) return;
  if (hooks->loadCinematic) hooks->loadCinematic(file);
  if (hooks->loadEntities) hooks->loadEntities(file);
  if (hooks->loadGlass) hooks->loadGlass(file);
  if (hooks->loadMech) hooks->loadMech(file);
}

// The client game's own segments, after the level's world; one routine
// both ways.
void saveRestoreClientGame(MemFile* file) {
  const GClientGameSaveHooks* hooks = g_clientGameSave.load();
  if (hooks && hooks->saveRestore) hooks->saveRestore(file);
}
}  // namespace

void G_SetClientGameSaveHooks(const GClientGameSaveHooks* hooks) { g_clientGameSave.store(hooks); }

namespace {
const HookRecordRegistration G_CLIENT_GAME_SAVE_HOOKS_RECORD{
    "GClientGameSaveHooks", [] { return hookRecord(g_clientGameSave.load()); },
    HOOK_MEMBERS(GClientGameSaveHooks,
                 HOOK_NEEDED(saveEntities),
                 HOOK_NEEDED(loadEntities),
                 HOOK_NEEDED(saveRestore),
                 HOOK_NEEDED(saveCinematic),
                 HOOK_NEEDED(loadCinematic),
                 HOOK_NEEDED(saveGlass),
                 HOOK_NEEDED(loadGlass),
                 HOOK_NEEDED(saveMech),
                 HOOK_NEEDED(loadMech))};
}  // namespace

void G_SetSaveRequestObserver(SaveRequestObserver observer) { g_saveRequestObserver.store(observer); }

namespace {
const HookRecordRegistration G_SET_SAVE_REQUEST_OBSERVER_RECORD{
    "G_SetSaveRequestObserver", [] {
      static thread_local decltype(g_saveRequestObserver.load()) now;
      now = g_saveRequestObserver.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_saveRequestObserver.load()), observer, HOOK_USE_SEAM)};
}  // namespace

bool G_WriteSaveRequest(const SaveRequest* request, uint32_t mapChecksum) {
  if (const SaveRequestObserver observer = g_saveRequestObserver.load()) observer(request);
  if (Dvar_GetBoolByName("prologue_select")) return false;
  // The game is ready once its player is in the level.
  const GameEntity* player = G_GetEntity(0);
  if (!player || !player->inUse) return false;
  SaveGameRecord* save = g_save.current;
  char fileName[sizeof(save->fileName)];
  if (!saveFileName(request->name, fileName, sizeof(fileName))) return false;

  *save = SaveGameRecord{};
  save->state = SAVE_BUFFER_WRITING;
  copyText(save->fileName, sizeof(save->fileName), fileName);
  SaveHeader& h = save->header;
  h.saveVersion = SAVE_VERSION;
  h.mapChecksum = mapChecksum;
  h.saveFlags = request->saveFlags;
  h.saveId = request->saveId;
  h.compressed = 1;
  copyText(h.mapName, sizeof(h.mapName), Dvar_GetStringByName("mapname"));
  copyText(h.campaign, sizeof(h.campaign), Dvar_GetStringByName("ui_campaign"));
  copyText(h.description, sizeof(h.description), request->description);

  MemFile* file = &save->memFile;
  MemFile_InitForWriting(file, SAVE_BUFFER_SIZE, bytesOf(save), false, true);
  G_WriteLevelBody(file);
  writeClientGameLevel(file);
  G_WriteLevelWorld(file);
  saveRestoreClientGame(file);
  MemFile_StartSegment(file, -1);
  if (file->failed) {
    // Out of room: the save is dropped rather than left half written.
    save->state = SAVE_BUFFER_EMPTY;
    return false;
  }
  h.bodySize = static_cast<uint32_t>(file->size);
  save->state = SAVE_BUFFER_WRITTEN;
  return true;
}

void G_SetSaveToLoad(const char* saveName) {
  if (!saveName) saveName = "";
  if (std::strlen(saveName) >= sizeof(g_save.saveToLoad))
    G_SaveError(0, "G_SetSaveToLoad: save name '%s' is longer than %d characters", saveName,
                static_cast<int32_t>(sizeof(g_save.saveToLoad) - 1));
  copyText(g_save.saveToLoad, sizeof(g_save.saveToLoad), saveName);
}

const char* G_GetSaveToLoad() { return g_save.saveToLoad; }

// ---- strings ------------------------------------------------------------------

void SaveGame_WriteString(const char* text, int32_t size, MemFile* save) {
  if (size < 1 || size > SAVE_STRING_LONG_LIMIT) G_SaveError(0, "SaveGame_WriteString: bad buffer size %d", size);
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length >= static_cast<size_t>(size))
    G_SaveError(0, "SaveGame_WriteString: text of %zu characters does not fit in %d bytes", length, size);
  const uint8_t bytes[2] = {static_cast<uint8_t>(length & 0xff), static_cast<uint8_t>(length >> 8)};
  MemFile_WriteData(save, size <= SAVE_STRING_SHORT_LIMIT ? 1 : 2, bytes);
  MemFile_WriteData(save, static_cast<int32_t>(length), text);
}

void SaveGame_ReadString(char* buffer, int32_t size, MemFile* save) {
  if (size < 1 || size > SAVE_STRING_LONG_LIMIT) G_SaveError(0, "SaveGame_ReadString: bad buffer size %d", size);
  uint8_t bytes[2] = {0, 0};
  MemFile_ReadData(save, size <= SAVE_STRING_SHORT_LIMIT ? 1 : 2, bytes);
  const int32_t length = bytes[0] | bytes[1] << 8;
  if (length >= size) {
    buffer[0] = 0;
    G_SaveError(0, "SaveGame_ReadString: string of %d characters does not fit in %d bytes", length, size);
  }
  MemFile_ReadData(save, length, buffer);
  buffer[save->failed ? 0 : length] = 0;
}

// ---- restoring a level ------------------------------------------------------------

namespace {

bool restoreFromBytes(const uint8_t* body, uint64_t size, bool compressed, int32_t* levelTime) {
  MemFile file{};
  MemFile_InitForReading(&file, size, const_cast<uint8_t*>(body), compressed);
  // The entities and the script state are read and checked before the
  // body changes anything: a save refused there leaves the level as it was.
  struct StagedWorld {
    ~StagedWorld() { G_DiscardStagedLevelWorld(); }
  } staged;
  G_StageLevelWorld(&file);
  // The entities and the script state come back before the body, which
  // names entities (brush badplaces, tracked entities, listeners): it finds
  // the saved ones in place, also over a level a refused load left half
  // restored.
  G_ApplyStagedLevelEntities();
  MemFile_MoveToSegment(&file, SAVE_SEGMENT_SCRIPT);
  G_ReadLevelScript(&file);
  MemFile_MoveToSegment(&file, 0);
  const int32_t time = G_ReadLevelBody(&file);
  // What is restored after the body sees the saved level's clock (the
  // vehicles' thinks are due by it).
  G_SetTime(time);
  readClientGameLevel(&file);
  G_ReadLevelPhysics(&file);
  saveRestoreClientGame(&file);
  MemFile_MoveToSegment(&file, -1);
  if (levelTime) *levelTime = time;
  return true;
}

}  // namespace

namespace {

// Where the body of the save to load lies: in the committed buffer when
// that holds the save of this map, else in the file's bytes, which it owns.
struct SaveBody {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  bool compressed = false;
  void* file = nullptr;
  SaveBody() = default;
  SaveBody(const SaveBody&) = delete;
  SaveBody& operator=(const SaveBody&) = delete;
  ~SaveBody() {
    if (file) FS_FreeFile(file);
  }
};

bool findSaveBody(uint32_t mapChecksum, SaveBody* out) {
  const char* fileName = G_GetSaveToLoad();
  if (!fileName[0]) return false;
  // The save just committed is still in memory.
  const SaveGameRecord* committed = g_save.committed;
  if (committed->state == SAVE_BUFFER_COMMITTED && std::strcmp(committed->fileName, fileName) == 0 &&
      committed->header.mapChecksum == mapChecksum) {
    out->bytes = committed->memFile.buffer;
    out->size = committed->header.bodySize;
    out->compressed = committed->header.compressed != 0;
    return true;
  }
  void* bytes = nullptr;
  const int64_t length = FS_ReadFile(fileName, &bytes);
  if (length < 0 || !bytes) return false;
  out->file = bytes;
  SaveHeader header;
  if (!SaveGame_CheckHeader(bytes, static_cast<size_t>(length), &header)) return false;
  // A save of another map (or another build of it) cannot be laid over this one.
  if (header.mapChecksum != mapChecksum) return false;
  if (header.bodySize > static_cast<uint64_t>(length) - sizeof(SaveHeader))
    G_SaveError(0, "G_RestoreLevelFromSave: '%s' holds %lld body bytes of %u", fileName,
                static_cast<long long>(length) - static_cast<long long>(sizeof(SaveHeader)), header.bodySize);
  out->bytes = static_cast<const uint8_t*>(bytes) + sizeof(SaveHeader);
  out->size = header.bodySize;
  out->compressed = header.compressed != 0;
  return true;
}

}  // namespace

bool G_CanRestoreLevelFromSave(uint32_t mapChecksum) {
  SaveBody body;
  return findSaveBody(mapChecksum, &body);
}

bool G_RestoreLevelFromSave(uint32_t mapChecksum, int32_t* levelTime) {
  SaveBody body;
  if (!findSaveBody(mapChecksum, &body)) return false;
  return restoreFromBytes(body.bytes, body.size, body.compressed, levelTime);
}
