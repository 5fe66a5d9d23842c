// Stats files: a controller's 8192-byte stats buffer {CRC-32, 8188 bytes of
// data} moved to and from its two stats files (remote storage and the local
// "players2" folder, each with a ".bak" copy), which hold {format number,
// the buffer}. The stats storage that owns the buffer and the files belongs
// to the online services, which install what this module calls of them.
#pragma once

#include <cstdint>

inline constexpr int32_t STATS_BUFFER_SIZE = 8192;
// The data the checksum covers: the buffer after its checksum word.
inline constexpr int32_t STATS_DATA_SIZE = STATS_BUFFER_SIZE - 4;
// Both stats files: the format number, then the buffer.
inline constexpr int32_t STATS_FILE_SIZE = STATS_BUFFER_SIZE + 4;
inline constexpr uint32_t STATS_FILE_FORMAT = 2;
inline constexpr int32_t STATS_FILE_NAME_SIZE = 32;

// Stats file locations.
inline constexpr int32_t STATS_LOCATION_REMOTE = 0;
inline constexpr int32_t STATS_LOCATION_LOCAL = 1;
// Results of reading a stats file: other values are errors.
inline constexpr int32_t STATS_READ_OK = 0;
inline constexpr int32_t STATS_READ_NOT_FOUND = 1;
inline constexpr int32_t STATS_READ_ERROR = 2;

// Reasons of a failed read, as the stats storage shows them.
inline constexpr int32_t STATS_READ_FAILED_OFFLINE = 0;  // damaged or unreadable
inline constexpr int32_t STATS_READ_WRONG_VERSION = 2;

// A controller's stats as the stats storage keeps them.
struct LiveStorageStats {
  uint8_t statsBuffer[STATS_BUFFER_SIZE];  // u32 CRC-32 (little-endian), then the data
  uint8_t statsFetched;      // stats read (or the reading settled)
  uint8_t statsChanged;      // must be written
  uint8_t statsChangedNext;  // cleared together with statsChanged
  uint8_t readAttempted;
  uint8_t storageAvailable;
  uint8_t writeInProgress;
  uint8_t fileImage[STATS_FILE_SIZE];  // the bytes last written to both files
};

// What the stats files need of the stats storage. A missing entry is
// skipped (a missing read finds nothing, a missing write fails).
struct StatsFileHooks {
  LiveStorageStats* (*getStats)(int32_t controller);
  void (*updateGettingDataPopup)();
  // "q7_m%08x" or "q7_m%08x_%s" of the profile and the suffix.
  void (*getStatsFileName)(char* buffer, int32_t size, const char* suffix);
  // Reads a file (falling back to its ".bak" copy): a STATS_READ_ result.
  int32_t (*readFile)(int32_t location, const char* name, void* buffer, int32_t size);
  // Writes a file and then its ".bak" copy.
  bool (*writeFile)(int32_t location, const char* name, const void* buffer, int32_t size);
  void (*onStatsRead)(int32_t controller, int32_t arg);
  void (*onStatsNotFound)(int32_t controller, int32_t arg);
  void (*onStatsReadError)(int32_t controller, int32_t arg, int32_t reason, int32_t arg2);
};
void LiveStorage_SetStatsFileHooks(const StatsFileHooks& hooks);

// Reads both stats files and hands the result to the stats storage: the
// local copy when it was read, else the remote one. A copy of another
// format is reported as the wrong version; one whose checksum does not
// match its data as damaged.
void LiveStorage_ReadStatsFiles(int32_t controller);
// Stamps the checksum into the stats buffer and writes both files, once the
// stats were read and changed and while no other write runs.
void LiveStorage_WriteStatsFiles(int32_t controller);

// The CRC-32 of the data of a stats buffer.
uint32_t LiveStorage_StatsChecksum(const uint8_t* statsBuffer);
// Whether a file image can be used: the file's size, and for the current
// format a checksum that matches its data. (A file of another format is
// readable: the reader reports it as the wrong version.)
bool LiveStorage_IsStatsFileImageIntact(const void* image, int32_t size);
