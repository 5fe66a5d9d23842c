// Unlock tables: the stats storage decides whether a row of the campaign's
// unlock table is unlocked; the client keeps what was unlocked at the level's
// start and queues what became unlocked since.
#include "cgame/cg_unlocks.h"

#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/stringtable.h"
#include "online/live_profile.h"

namespace {

// Holds one entry because only local client 0 keeps unlock state; CL_GetUnlockState gives null for
// any other number.
ClientUnlockState unlockStates[1];
UnlockProfileHooks profileHooks;

// Where each source table's rows land in the profile.
struct TitleUnlockSource {
  const char* table;
  const char* field;
  int32_t firstBit;
  int32_t idColumn;  // -1: the row number
  int32_t nameColumn;
  int32_t place;     // player-data place
};
// Emblem id 5 becomes bit 5 + 256 = 261 of titleUnlocked, while calling card row 5 becomes bit 5
// of the same field.
constexpr TitleUnlockSource TITLE_SOURCES[] = {
    {"mp/emblemsOrBackings.csv", "titleUnlocked", 256, 13, 3, 0},
    {"mp/callingcards.csv", "titleUnlocked", 0, -1, 1, 0},
    {"mp/unlockTable.csv", "titleNew", 0, 4, 0, 1},
};
constexpr const char* PROFILE_UNLOCK_TABLE = "mp/profileUnlockTable.csv";

// Row 10 is bit 2 of byte 1. The row must be below UNLOCK_TABLE_MAX_ROWS, as nothing is checked
// here.
bool seen(const ClientUnlockState& state, int32_t row) { return (state.unlockSeen[row / 8] >> (row % 8)) & 1; }

const StringTable* findTable(const char* name) {
  const StringTable* table = nullptr;
  StringTable_GetAsset(name, &table);
  return table;
}

// With no size hook the answer is 0, which puts every bit out of range and turns all profile
// writes off.
int32_t profileFieldBits(const char* field) {
  return profileHooks.fieldSize ? profileHooks.fieldSize(field) * 8 : 0;
}

void setProfileBit(int32_t controller, int32_t bit, const char* field, bool set) {
  // A table larger than the profile's field must not write past it.
  if (bit < 0 || bit >= profileFieldBits(field)) return;
  if (set && profileHooks.setBit) profileHooks.setBit(controller, bit, field);
  if (!set && profileHooks.clearBit) profileHooks.clearBit(controller, bit, field);
}

}  // namespace

void CG_SetUnlockProfileHooks(const UnlockProfileHooks* hooks) { profileHooks = hooks ? *hooks : UnlockProfileHooks{}; }

namespace {
const HookRecordRegistration UNLOCK_PROFILE_HOOKS_RECORD{
    "UnlockProfileHooks", [] { return hookRecord(&profileHooks); },
    HOOK_MEMBERS(UnlockProfileHooks,
                 HOOK_NEEDED(setBit),
                 HOOK_NEEDED(clearBit),
                 HOOK_NEEDED(fieldSize))};
}  // namespace

ClientUnlockState* CL_GetUnlockState(int32_t localClientNum) {
  return localClientNum == 0 ? &unlockStates[0] : nullptr;
}

void CL_InitUnlockTable(int32_t localClientNum) {
  ClientUnlockState* state = CL_GetUnlockState(localClientNum);
  if (!state) return;
  const StringTable* table = findTable(UNLOCK_TABLE_NAME);
  const int32_t rows = table ? StringTable_GetRowCount(table) : 0;
  // The seen bits have room for 3072 rows, so a longer table has to stop here, before the loop
  // below sets a bit for each unlocked row.
  if (rows > UNLOCK_TABLE_MAX_ROWS)
    Com_Error(ERR_DROP, "%s contains %i entries, but only %i are allowed", UNLOCK_TABLE_NAME, rows,
              UNLOCK_TABLE_MAX_ROWS);
  std::memset(state->unlockSeen, 0, sizeof(state->unlockSeen));
  state->unlockTableLoaded = true;
  state->unlockRecheckPending = true;
  state->localClientNum = localClientNum;
  state->controllerIndex = localClientNum;
  state->playerData = LiveStorage_GetPersistentData(state->controllerIndex);
  state->unlocksEnabled = true;
  state->newUnlockCount = 0;
  // Status 0 counts as unlocked. Rows marked here are the baseline, so CL_QueueNewUnlocks reports
  // none of them as new.
  for (int32_t row = 0; row < rows; ++row)
    if (LiveStorage_GetUnlockTableItemStatus(localClientNum, table, row) == 0)
      state->unlockSeen[row / 8] |= static_cast<uint8_t>(1u << (row % 8));
}

void CL_QueueNewUnlocks(int32_t localClientNum) {
  ClientUnlockState* state = CL_GetUnlockState(localClientNum);
  if (!state || !state->unlockRecheckPending) return;
  state->unlockRecheckPending = false;
  if (!LiveStorage_AreStatsRead(state->controllerIndex)) return;
  const StringTable* table = findTable(UNLOCK_TABLE_NAME);
  const int32_t rows = table ? StringTable_GetRowCount(table) : 0;
  // The second limit keeps seen() inside the bit array.
  for (int32_t row = 0; row < rows && row < UNLOCK_TABLE_MAX_ROWS; ++row) {
    // Once 16 rows wait, further ones are left out of this pass rather than written past the
    // queue.
    if (state->newUnlockCount >= UNLOCK_QUEUE_SIZE) break;
    if (LiveStorage_GetUnlockTableItemStatus(localClientNum, table, row) == 0 && !seen(*state, row))
      state->newUnlocks[state->newUnlockCount++] = row;
  }
}

void Profile_SyncTitleUnlocks(int32_t controller) {
  if (!LiveStorage_GetPersistentData(controller)) return;
  const StringTable* campaign = findTable(UNLOCK_TABLE_NAME);
  // The first bit of each source is set whatever the tables say. This runs before the rows are
  // read, so a row that maps to the same bit can still clear it.
  for (const TitleUnlockSource& source : TITLE_SOURCES) setProfileBit(controller, source.firstBit, source.field, true);
  for (const TitleUnlockSource& source : TITLE_SOURCES) {
    const StringTable* table = findTable(source.table);
    if (!table || !campaign) continue;
    const int32_t rows = StringTable_GetRowCount(table);
    // Row 0 is passed over, so for calling cards bit 0 keeps the value set above.
    for (int32_t row = 1; row < rows; ++row) {
      const int32_t id =
          source.idColumn < 0 ? row : std::atoi(StringTable_GetColumnValueForRow(table, row, source.idColumn));
      const char* name = StringTable_GetColumnValueForRow(table, row, source.nameColumn);
      const int32_t campaignRow = StringTable_LookupRowNumForValue(campaign, 0, name);
      if (campaignRow < 0) continue;
      const int32_t bit = id + source.firstBit;
      // setProfileBit makes the same check, but the player-data mark below does not pass through
      // it, so the bit is tested here for both.
      if (bit < 0 || bit >= profileFieldBits(source.field)) continue;
      if (LiveStorage_IsUnlockRowLocked(controller, campaignRow)) {
        setProfileBit(controller, bit, source.field, false);
      } else {
        setProfileBit(controller, bit, source.field, true);
        // Only unlocked rows are marked; when a row is locked its profile bit is cleared and the
        // player data is left alone.
        LiveStorage_MarkPlayerDataBit(controller, source.place, bit);
      }
    }
  }
}

// The row number in the profile table is itself the bit number in the "unlock" field, so moving
// rows in that table changes which bit each unlock owns. Row 0 counts here, unlike in the title
// tables.
void Profile_SyncUnlockBits(int32_t controller) {
  if (!LiveStorage_GetPersistentData(controller)) return;
  const StringTable* campaign = findTable(UNLOCK_TABLE_NAME);
  const StringTable* table = findTable(PROFILE_UNLOCK_TABLE);
  if (!campaign || !table) return;
  const int32_t rows = StringTable_GetRowCount(table);
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t campaignRow =
        StringTable_LookupRowNumForValue(campaign, 0, StringTable_GetColumnValueForRow(table, row, 0));
    if (campaignRow < 0) continue;
    setProfileBit(controller, row, "unlock", !LiveStorage_IsUnlockRowLocked(controller, campaignRow));
  }
}

void Profile_SyncUnlocks(int32_t controller) {
  Profile_SyncTitleUnlocks(controller);
  Profile_SyncUnlockBits(controller);
}
