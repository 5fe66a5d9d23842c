// Stand-in of the stats storage's unlock decisions and the clan services:
// the unlock status of each campaign row and the clan tag are test
// controls; the persistent data is the real stats buffer's.
#include <bitset>
#include <cstring>

#include "core/com_stats.h"
#include "core/hook_records.h"
#include "online/live_profile.h"
#include "online/live_standin.h"
#include "online/live_profile_standin.h"
#include "online/live_public.h"

namespace {

// Rows outside 0 to 4095 are not stored and read as locked.
constexpr int32_t MAX_UNLOCK_ROWS = 4096;
constexpr int32_t MAX_MARKED_BITS = 256;

// Nothing here is kept per controller, so the unlock, rank and tag calls ignore theirs.
struct ProfileStandIn {
  std::bitset<MAX_UNLOCK_ROWS> unlocked;
  int32_t sideModeRank;
  char clanTag[16];
  int32_t markedCount;
  int32_t marked[MAX_MARKED_BITS][2];
  LiveStatsReadListener statsRead;
};
ProfileStandIn profileStandIn;

// The range tests must come first, because operator[] of a bitset does not check its index.
bool rowUnlocked(int32_t row) { return row >= 0 && row < MAX_UNLOCK_ROWS && profileStandIn.unlocked[row]; }

}  // namespace

uint8_t* LiveStorage_GetPersistentData(int32_t controller) {
  LiveStorageStats* stats = LiveStorage_GetStats(controller);
  if (!stats || !stats->statsFetched) return nullptr;
  // The player data is the tail of the stats buffer: with 8192 and 8188 bytes it starts at offset
  // 4. The pointer aims into the buffer itself, so writes through it change the stats.
  return stats->statsBuffer + (STATS_BUFFER_SIZE - STATS_DATA_SIZE);
}

bool LiveStorage_GetPersistentDataBuffer(uint8_t** out, int32_t controller) {
  if (Live_StandInRecorder().enabled()) Live_StandInRecorder().record("LiveStorage_GetPersistentDataBuffer", "%d", controller);
  uint8_t* data = LiveStorage_GetPersistentData(controller);
  // out is written on failure too, so the caller gets null and not an old pointer.
  if (out) *out = data;
  return data != nullptr;
}

bool LiveStorage_AreStatsRead(int32_t controller) {
  const LiveStorageStats* stats = LiveStorage_GetStats(controller);
  return stats && stats->statsFetched;
}

void LiveStorage_SetStatsChanged(int32_t controller) {
  if (LiveStorageStats* stats = LiveStorage_GetStats(controller)) stats->statsChanged = 1;
}

int32_t LiveStorage_GetUnlockTableItemStatus(int32_t, const StringTable*, int32_t row) {
  return rowUnlocked(row) ? 0 : 1;
}

bool LiveStorage_IsUnlockRowLocked(int32_t, int32_t row) { return !rowUnlocked(row); }

void LiveStorage_MarkPlayerDataBit(int32_t, int32_t place, int32_t bit) {
  // A full list drops further marks; repeated pairs are each kept.
  if (profileStandIn.markedCount == MAX_MARKED_BITS) return;
  profileStandIn.marked[profileStandIn.markedCount][0] = place;
  profileStandIn.marked[profileStandIn.markedCount][1] = bit;
  ++profileStandIn.markedCount;
}

int32_t LiveStorage_GetSideModeRank(int32_t) { return profileStandIn.sideModeRank; }

// The pointer aims into the shared state, so a later set or reset changes the text it shows.
const char* Live_GetClanTag(int32_t) { return profileStandIn.clanTag; }

// There is one listener; a new one replaces the old.
void LiveStorage_SetStatsReadListener(LiveStatsReadListener listener) { profileStandIn.statsRead = listener; }

namespace {
const HookRecordRegistration LIVE_STORAGE_SET_STATS_READ_LISTENER_RECORD{
    "LiveStorage_SetStatsReadListener", [] { return hookRecord(&profileStandIn.statsRead); },
    HOOK_POINTER(decltype(profileStandIn.statsRead), listener, HOOK_USE_NEEDED)};
}  // namespace

void LiveStorage_NotifyStatsRead(int32_t controller) {
  if (profileStandIn.statsRead) profileStandIn.statsRead(controller);
}

// ---- test controls ----

void LiveStorage_StandInSetRowUnlocked(int32_t row, bool unlocked) {
  if (row >= 0 && row < MAX_UNLOCK_ROWS) profileStandIn.unlocked[row] = unlocked;
}
void LiveStorage_StandInSetSideModeRank(int32_t rank) { profileStandIn.sideModeRank = rank; }
void Live_StandInSetClanTag(const char* tag) {
  std::memset(profileStandIn.clanTag, 0, sizeof(profileStandIn.clanTag));
  // At most 15 characters are copied, so the zeroed last byte ends the string: a 20-character tag
  // keeps its first 15.
  if (tag) std::strncpy(profileStandIn.clanTag, tag, sizeof(profileStandIn.clanTag) - 1);
}
int32_t LiveStorage_StandInGetMarkedBitCount() { return profileStandIn.markedCount; }
bool LiveStorage_StandInGetMarkedBit(int32_t index, int32_t* place, int32_t* bit) {
  if (index < 0 || index >= profileStandIn.markedCount) return false;
  if (place) *place = profileStandIn.marked[index][0];
  if (bit) *bit = profileStandIn.marked[index][1];
  return true;
}
void LiveStorage_StandInResetProfileData() {
  // The listener is carried over, because it is not test data and LiveStorage_NotifyStatsRead
  // would reach nobody without it.
  const LiveStatsReadListener listener = profileStandIn.statsRead;
  profileStandIn = ProfileStandIn{};
  profileStandIn.statsRead = listener;
}
