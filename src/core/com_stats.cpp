// Moving the stats buffer between memory and the stats files.
#include "core/com_stats.h"

#include <zlib.h>

#include <cstring>

#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/hook_records.h"

namespace {

// Copies a controller's stats buffer to and from a stats file at two locations, reaching the
// storage only through these hooks. The file image is a four-byte format number followed by the
// stats buffer, whose own first four bytes hold a checksum of the data after them. Writing
// requires the fetched and storage flags, which reading sets before it touches the files.
StatsFileHooks g_hooks;

// Joins the bytes one at a time, so neither the machine's byte order nor the alignment of p
// matters: 78 56 34 12 gives 0x12345678.
uint32_t loadLittleEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void storeLittleEndian(uint8_t* p, uint32_t value) {
  for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The stats of one game folder are kept apart from another's.
void buildFileName(char* name) {
  name[0] = '\0';
  if (g_hooks.getStatsFileName) g_hooks.getStatsFileName(name, STATS_FILE_NAME_SIZE, fs_game ? Dvar_GetString(fs_game) : "");
}

int32_t readFile(int32_t location, const char* name, uint8_t* image) {
  // Without a hook the file counts as absent, which leads the reader to onStatsNotFound and not to
  // the error hook.
  if (!g_hooks.readFile) return STATS_READ_NOT_FOUND;
  return g_hooks.readFile(location, name, image, STATS_FILE_SIZE);
}

}  // namespace

void LiveStorage_SetStatsFileHooks(const StatsFileHooks& hooks) { g_hooks = hooks; }

namespace {
const HookRecordRegistration STATS_FILE_HOOKS_RECORD{
    "StatsFileHooks", [] { return hookRecord(&g_hooks); },
    HOOK_MEMBERS(StatsFileHooks,
                 HOOK_NEEDED(getStats),
                 HOOK_NEEDED(updateGettingDataPopup),
                 HOOK_NEEDED(getStatsFileName),
                 HOOK_NEEDED(readFile),
                 HOOK_NEEDED(writeFile),
                 HOOK_NEEDED(onStatsRead),
                 HOOK_NEEDED(onStatsNotFound),
                 HOOK_NEEDED(onStatsReadError))};
}  // namespace

uint32_t LiveStorage_StatsChecksum(const uint8_t* statsBuffer) {
  // The sum skips the buffer's first four bytes because the checksum itself is stored there.
  return static_cast<uint32_t>(crc32(0L, statsBuffer + 4, STATS_DATA_SIZE));
}

bool LiveStorage_IsStatsFileImageIntact(const void* image, int32_t size) {
  if (!image || size != STATS_FILE_SIZE) return false;
  const auto* bytes = static_cast<const uint8_t*>(image);
  // An image of another format passes unchecked here, so the reader compares the format itself
  // before it calls this.
  if (loadLittleEndian(bytes) != STATS_FILE_FORMAT) return true;
  return loadLittleEndian(bytes + 4) == LiveStorage_StatsChecksum(bytes + 4);
}

void LiveStorage_ReadStatsFiles(int32_t controller) {
  LiveStorageStats* stats = g_hooks.getStats ? g_hooks.getStats(controller) : nullptr;
  if (!stats) return;
  if (g_hooks.updateGettingDataPopup) g_hooks.updateGettingDataPopup();
  // These flags stay set even when no file is found or the read fails, so later changes can still
  // be written.
  stats->statsFetched = 1;
  stats->readAttempted = 1;
  stats->storageAvailable = 1;

  char name[STATS_FILE_NAME_SIZE];
  buildFileName(name);
  uint8_t remote[STATS_FILE_SIZE];
  uint8_t local[STATS_FILE_SIZE];
  const int32_t remoteResult = readFile(STATS_LOCATION_REMOTE, name, remote);
  const int32_t localResult = readFile(STATS_LOCATION_LOCAL, name, local);
  // The local copy wins when both reads succeed. The remote one is used only if the local read did
  // not succeed, and if both fail the local result picks the hook that is called.
  const bool useRemote = remoteResult == STATS_READ_OK && localResult != STATS_READ_OK;
  const uint8_t* image = useRemote ? remote : local;
  const int32_t result = useRemote ? STATS_READ_OK : localResult;

  if (result == STATS_READ_OK) {
    if (loadLittleEndian(image) != STATS_FILE_FORMAT) {
      if (g_hooks.onStatsReadError) g_hooks.onStatsReadError(controller, 1, STATS_READ_WRONG_VERSION, 0);
      return;
    }
    // A copy whose data no longer matches its checksum is damaged, whatever
    // the storage answered.
    if (!LiveStorage_IsStatsFileImageIntact(image, STATS_FILE_SIZE)) {
      if (g_hooks.onStatsReadError) g_hooks.onStatsReadError(controller, 1, STATS_READ_FAILED_OFFLINE, 0);
      return;
    }
    // Reached only after the format and checksum tests, so a rejected file leaves the buffer in
    // memory as it was.
    std::memcpy(stats->statsBuffer, image + 4, STATS_BUFFER_SIZE);
    if (g_hooks.onStatsRead) g_hooks.onStatsRead(controller, 1);
  } else if (result == STATS_READ_NOT_FOUND) {
    if (g_hooks.onStatsNotFound) g_hooks.onStatsNotFound(controller, 1);
  } else {
    if (g_hooks.onStatsReadError) g_hooks.onStatsReadError(controller, 1, STATS_READ_FAILED_OFFLINE, 0);
  }
}

void LiveStorage_WriteStatsFiles(int32_t controller) {
  LiveStorageStats* stats = g_hooks.getStats ? g_hooks.getStats(controller) : nullptr;
  if (!stats || !stats->statsFetched || !stats->statsChanged || !stats->storageAvailable || stats->writeInProgress)
    return;
  char name[STATS_FILE_NAME_SIZE];
  buildFileName(name);
  // The checksum must go into the buffer before the buffer is copied into the file image, or the
  // image would carry the old one.
  storeLittleEndian(stats->statsBuffer, LiveStorage_StatsChecksum(stats->statsBuffer));

  stats->writeInProgress = 1;
  storeLittleEndian(stats->fileImage, STATS_FILE_FORMAT);
  std::memcpy(stats->fileImage + 4, stats->statsBuffer, STATS_BUFFER_SIZE);
  if (g_hooks.writeFile) {
    g_hooks.writeFile(STATS_LOCATION_REMOTE, name, stats->fileImage, STATS_FILE_SIZE);
    g_hooks.writeFile(STATS_LOCATION_LOCAL, name, stats->fileImage, STATS_FILE_SIZE);
  }
  stats->writeInProgress = 0;
  stats->statsChanged = 0;
  stats->statsChangedNext = 0;
}
