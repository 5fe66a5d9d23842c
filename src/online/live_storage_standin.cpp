// The offline stand-in of the game-side online services of the player data
// and the match data: stats groups by name under the definition's root,
// reserved integers under each group's "reservedInts", unlocks gated by the
// player's rank, a signed-in user who is not online, and a match data
// record whose sends cannot leave the machine.
#include "online/live_storage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/print.h"
#include "core/stringtable.h"
#include "online/live_public.h"
#include "online/live_standin.h"

namespace {

// Answers the player-data and match-data calls from one static record and the structured-data
// definition. Reserved integers and unlocks walk names down from the definition's root to a leaf,
// then read or write the caller's buffer through that lookup. The user calls combine the sign-in
// state with the record's online flag. Match data stays in the record until a send clears it and
// then tells the listener, which is held outside the record and so outlives a reset.
constexpr const char* STATS_GROUP_NAMES[] = {"rankedData", "privateData", "coopData", "hordeData", "commonData"};
// Group types index the array directly, so its order must follow the STATS_GROUP constants 0 to 4:
// entry 2 has to be the co-op group's name.
constexpr int32_t STATS_GROUP_NAME_COUNT = int32_t(sizeof(STATS_GROUP_NAMES) / sizeof(STATS_GROUP_NAMES[0]));

// Static storage starts it zeroed, so before any test control runs the user is offline, the clock
// is unmeasured and no platform id is cached; a reset returns to that state.
struct StorageState {
  uint8_t matchData[MATCH_DATA_SIZE];
  char matchDefName[MATCH_DATA_DEF_NAME_SIZE];
  int32_t sends;
  int64_t serverTimeOffset;
  bool serverTimeKnown;
  bool online;
  bool platformIdCached;
  uint64_t platformId;
};
StorageState storage;

// The stored kind of the leaf (the value type the structured-data code
// reports is a category that merges kinds).
uint32_t leafKind(const StructuredDataLookup* lookup) { return lookup->type ? lookup->type->type : ~0u; }

// A missing dvar counts as on: groups are bypassed only when the dvar exists and is false.
bool useStatsGroups() { return !Dvar_FindVar("useStatsGroups") || Dvar_GetBoolByName("useStatsGroups"); }

// A step by the name's text; a name never interned is no member either.
bool stepByName(StructuredDataLookup* lookup, const char* name) {
  const ScrString s = ScrString_Find(name);
  if (!s) return false;
  StructuredData_LookupByName(lookup, s);
  return lookup->error == STRUCTURED_DATA_OK;
}

// The reserved integer's leaf, or false.
bool reservedLeaf(const char* name, int32_t groupType, StructuredDataLookup* lookup) {
  const StructuredDataDef* def = StructuredData_GetDefForBuffer(PLAYER_DATA_DEF_NAME, PLAYER_DATA_SIZE);
  if (!def || !name || !LiveStorage_InitStatsGroupLookup(def, lookup, groupType)) return false;
  if (!stepByName(lookup, RESERVED_INTS_MEMBER) || !stepByName(lookup, name)) return false;
  if (StructuredData_GetLookupStatus(lookup) != STRUCTURED_DATA_AT_VALUE) return false;
  // The stored kind is tested because the lookup status says just that a value was reached; a bool
  // or a string leaf must not pass as an integer.
  const uint32_t kind = leafKind(lookup);
  return kind == STRUCTURED_DATA_INT || kind == STRUCTURED_DATA_BYTE;
}

}  // namespace

// ---- stats groups ----

const char* LiveStorage_GetStatsGroupName(int32_t groupType) {
  // Type 5, type 6 and negative types fall outside the five names and give null.
  return groupType >= 0 && groupType < STATS_GROUP_NAME_COUNT ? STATS_GROUP_NAMES[groupType] : nullptr;
}

bool LiveStorage_IsStatsGroupAvailable(int32_t groupType) {
  if (groupType == STATS_GROUP_NONE || !useStatsGroups()) return true;
  // The range check keeps the shift valid. With a mask of 5 (bits 0 and 2), type 2 gives 5 >> 2 =
  // 1 and is available, while type 1 gives 5 >> 1 = 2, whose low bit is 0.
  if (groupType < 0 || groupType >= 8) return false;
  return (LiveStorage_GetAvailableStatsGroups() >> groupType) & 1;
}

bool LiveStorage_InitStatsGroupLookup(const StructuredDataDef* def, StructuredDataLookup* lookup, int32_t groupType) {
  if (Live_StandInRecorder().enabled()) Live_StandInRecorder().record("LiveStorage_InitStatsGroupLookup", "%d", groupType);
  StructuredData_InitLookup(def, lookup);
  // The lookup then stays at the root, so with groups off "reservedInts" is looked for there and
  // not inside a group.
  if (groupType == STATS_GROUP_NONE || !useStatsGroups()) return true;
  const char* name = LiveStorage_GetStatsGroupName(groupType);
  if (!name || !stepByName(lookup, name))
    Com_Error(ERR_DROP, "Invalid structure definition, could not find stats group of type %i which is looking for %s\n",
              groupType, name ? name : "");
  // A group that resolves to a value has no members to step into, so it is refused like a missing
  // one.
  if (StructuredData_GetLookupStatus(lookup) != STRUCTURED_DATA_AT_CONTAINER)
    Com_Error(ERR_DROP, "Invalid structure definition, stats group of type %i named %s has empty data\n", groupType,
              name);
  return true;
}

// ---- reserved integers ----

int32_t LiveStorage_GetReservedInt(const uint8_t* data, const char* name, int32_t groupType) {
  StructuredDataLookup lookup;
  // A missing name and a stored zero both give 0; a caller cannot tell them apart from the result.
  if (!data || !reservedLeaf(name, groupType, &lookup)) return 0;
  return StructuredData_GetInt(&lookup, data);
}

bool LiveStorage_SetReservedInt(uint8_t* data, const char* name, int32_t value, uint8_t* mask, int32_t groupType) {
  StructuredDataLookup lookup;
  if (!data || !reservedLeaf(name, groupType, &lookup)) return false;
  // Tested before the write, so a refused value leaves data and mask as they were. Cut to a byte,
  // 300 would be stored as 44.
  if (leafKind(&lookup) == STRUCTURED_DATA_BYTE && (value < 0 || value > 255)) {
    Com_PrintError(CON_CHANNEL_ERROR, "Supported size for %s is [0, 255], %d is out of range.\n", name, value);
    return false;
  }
  // Writing the value the leaf already holds reports unchanged, which counts as success.
  return StructuredData_SetIntTracked(&lookup, data, mask, value) <= STRUCTURED_DATA_UNCHANGED;
}

// ---- unlocks ----

int32_t LiveStorage_UnlockItem(int32_t, uint8_t* data, uint8_t* mask, const StringTable* table, int32_t row,
                               int32_t* outRequirement) {
  // Cleared first so that the requirement is non-zero only with UNLOCK_RANK_TOO_LOW.
  if (outRequirement) *outRequirement = 0;
  const StructuredDataDef* def = StructuredData_GetDefForBuffer(PLAYER_DATA_DEF_NAME, PLAYER_DATA_SIZE);
  if (!def || !data) return UNLOCK_NO_RECORD;
  // atoi turns an empty cell into 0, which a rank of 0 already meets.
  const int32_t required = std::atoi(StringTable_GetColumnValueForRow(table, row, 1));
  StructuredDataLookup lookup;
  StructuredData_InitLookup(def, &lookup);
  // A definition without a "rank" value counts as rank 0, so an item that needs rank 5 is refused
  // for its rank and not for a missing record.
  int32_t rank = 0;
  if (stepByName(&lookup, "rank") && StructuredData_GetLookupStatus(&lookup) == STRUCTURED_DATA_AT_VALUE)
    rank = StructuredData_GetInt(&lookup, data);
  if (rank < required) {
    if (outRequirement) *outRequirement = required;
    return UNLOCK_RANK_TOO_LOW;
  }
  // The lookup has been stepped to "rank", so it must go back to the root before the next walk.
  StructuredData_InitLookup(def, &lookup);
  if (!stepByName(&lookup, "unlockedItems") ||
      !stepByName(&lookup, StringTable_GetColumnValueForRow(table, row, 0)) ||
      leafKind(&lookup) != STRUCTURED_DATA_BOOL)
    return UNLOCK_NO_RECORD;
  return StructuredData_SetBoolTracked(&lookup, data, mask, true) <= STRUCTURED_DATA_UNCHANGED ? UNLOCK_OK
                                                                                               : UNLOCK_NO_RECORD;
}

// ---- the user ----

bool Live_IsSignedIn(int32_t) { return Steam_IsSignedIn(); }
bool Live_IsUserOnline(int32_t controller) { return Live_IsSignedIn(controller) && storage.online; }

bool Live_GetConnectionUserId(int32_t controller, uint64_t* outId) {
  const bool online = Live_IsUserOnline(controller);
  // Written on failure too, so a stale id in the caller's variable becomes 0.
  if (outId) *outId = online ? Live_GetXuid(controller) : 0;
  return online;
}

bool Live_GetPlatformUserId(int32_t controller, uint64_t* outId) {
  // The first caller's controller decides the id for everyone. A later change of the xuid shows up
  // only after LiveStorage_StandInReset drops the cache.
  if (!storage.platformIdCached) {
    storage.platformId = Live_GetXuid(controller);
    storage.platformIdCached = true;
  }
  if (outId) *outId = storage.platformId;
  return true;
}

bool Live_GetPlayerName(int32_t controller, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return false;
  // Zeroed before the sign-in test, so a signed-out caller gets empty text and no old bytes remain
  // after a short name.
  std::memset(buffer, 0, size_t(size));
  if (!Live_IsSignedIn(controller)) return false;
  std::snprintf(buffer, size_t(size), "%s", Live_GetLocalGamertag());
  return true;
}

int64_t Live_GetServerTime() { return int64_t(std::time(nullptr)) + (storage.serverTimeKnown ? storage.serverTimeOffset : 0); }
bool Live_IsServerTimeKnown() { return storage.serverTimeKnown; }

// ---- match data ----

uint8_t* MatchData_GetBuffer() { return storage.matchData; }
// Points into the record itself, so text a caller holds on to changes with the next set or clear.
const char* MatchData_GetDefName() { return storage.matchDefName; }
void MatchData_SetDefName(const char* name) {
  std::snprintf(storage.matchDefName, sizeof(storage.matchDefName), "%s", name ? name : "");
}

void MatchData_Clear() {
  std::memset(storage.matchData, 0, sizeof(storage.matchData));
  storage.matchDefName[0] = 0;
}

namespace {
void (*g_matchDataSendReset)();
}  // namespace

void MatchData_SetSendResetListener(void (*listener)()) { g_matchDataSendReset = listener; }

namespace {
const HookRecordRegistration MATCH_DATA_SET_SEND_RESET_LISTENER_RECORD{
    "MatchData_SetSendResetListener", [] { return hookRecord(&g_matchDataSendReset); },
    HOOK_POINTER(decltype(g_matchDataSendReset), listener, HOOK_USE_NEEDED)};
}  // namespace

void MatchData_Send() {
  // Cleared before the listener runs, so the listener finds a zeroed buffer and an empty
  // definition name.
  MatchData_Clear();
  if (g_matchDataSendReset) g_matchDataSendReset();
}

void SendSPMatchDataCallback(int32_t) {
  // Counted here and not in MatchData_Send, so a reset after a packing failure does not count as a
  // send.
  ++storage.sends;
  // Offline the send fails: the record is dropped with its definition.
  MatchData_Send();
}

// ---- test controls ----

int32_t MatchData_StandInGetSendCount() { return storage.sends; }
void Live_StandInSetServerTimeOffset(int64_t seconds) {
  // An offset of 0 still marks the clock as known.
  storage.serverTimeOffset = seconds;
  storage.serverTimeKnown = true;
}
void Live_StandInSetUserOnline(bool online) { storage.online = online; }
void LiveStorage_StandInReset() { storage = StorageState{}; }
