// Player data and match data: every builtin addresses one leaf of a
// structured-data buffer by a path made of its script arguments and reads
// or writes it by the leaf's stored kind. Player data is the server's copy
// of the player's persistent data with its dirty mask; match data is a
// record the scripts fill for one match, laid out by a definition they
// name.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "core/commands/cmd.h"
#include "core/stringtable.h"
#include "core/structured_data.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_weapon.h"
#include "game/builtins/gscr_weapon_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "online/live_public.h"
#include "online/live_storage.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

constexpr int32_t PLAYER_NAME_SIZE = 64;
// The single-player game has one controller: the primary one.
constexpr int32_t PRIMARY_CONTROLLER = 0;

// What a path builtin works on: the definition, the buffer and (player
// data only) its dirty mask and client.
struct DataTarget {
  // The definition is looked up by name and buffer size in both target builders, which fail when
  // there is none, so later steps may use it without a null test.
  const StructuredDataDef* def;
  uint8_t* buffer;
  // Null for match data. The tracked setters are called with it either way, which lets writeLeaf
  // serve both kinds of data.
  uint8_t* mask;
  int32_t clientNum;  // -1: match data
};

// The player check: a player whose copy of the data was made with the
// stats groups available now.
bool playerTarget(ScrEntRef self, DataTarget* target) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return false;
  const int32_t clientNum = player->number;
  // This test comes before the buffer and mask are fetched. On a mismatch the target stays
  // unfilled, and callers must stop on false without touching it.
  if (G_GetPersistentStatsGroups(clientNum) != LiveStorage_GetAvailableStatsGroups())
    return fail("the player's data was made with other stats groups");
  target->buffer = G_GetPersistentData(clientNum);
  target->mask = G_GetPersistentDirtyMask(clientNum);
  target->clientNum = clientNum;
  if (!target->buffer) return fail("the player has no persistent data");
  target->def = StructuredData_GetDefForBuffer(PLAYER_DATA_DEF_NAME, PLAYER_DATA_SIZE);
  // A found definition gives true. Otherwise the right-hand side raises the script error and its
  // false becomes the result.
  return target->def != nullptr || fail("no player data definition");
}

bool matchTarget(DataTarget* target) {
  // An empty name means that no definition has been chosen, so it gets its own message before the
  // lookup by name is tried.
  if (!MatchData_GetDefName()[0]) return fail("no match data definition is set");
  target->def = StructuredData_GetDefForBuffer(MatchData_GetDefName(), MATCH_DATA_SIZE);
  target->buffer = MatchData_GetBuffer();
  target->mask = nullptr;
  // The value -1 makes setData skip the step that marks a client's persistent data as changed.
  target->clientNum = -1;
  return target->def != nullptr || fail("the match data definition is missing");
}

// The group the player-data builtins use: their own while "useStatsGroups"
// is on, the root otherwise (the stats-group lookup knows the rule).
bool groupLookup(const DataTarget& target, int32_t group, StructuredDataLookup* lookup) {
  // Availability is tested before the lookup is set up, so a group that is not there is reported
  // by its number rather than as a bad path. Match data passes through the same test with
  // STATS_GROUP_NONE.
  if (!LiveStorage_IsStatsGroupAvailable(group)) return fail(va("stats group %d is not available", group));
  return LiveStorage_InitStatsGroupLookup(target.def, lookup, group);
}

// Walks arguments 0 onwards until the lookup stands on a value; *used is
// the number of path arguments taken.
bool walkArguments(StructuredDataLookup* lookup, uint32_t* used) {
  // The status is tested before the argument count, so a path whose last argument lands on a value
  // succeeds. With a path of two arguments the loop body starts with i = 0, 1 and 2; on the third
  // pass the lookup stands on a value and *used becomes 2. Argument 2 is not read here, and that
  // is where a set finds its value.
  const uint32_t count = Scr_GetNumParam();
  for (uint32_t i = 0;; ++i) {
    const int32_t status = StructuredData_GetLookupStatus(lookup);
    if (status == STRUCTURED_DATA_AT_VALUE) {
      *used = i;
      return true;
    }
    if (status == STRUCTURED_DATA_FAILED) return fail(va("bad data path at argument %u", i));
    // The arguments ran out while the lookup still stands on something that holds further parts,
    // so there is no single leaf to read or write.
    if (i >= count) return fail("the data path ends before a value");
    // The position in the data decides how the argument is read, not the argument's script type:
    // an indexed array takes an integer, everything else a name.
    if (!StructuredData_IsNotIndexedArray(lookup))
      StructuredData_LookupIndex(lookup, Scr_GetInt(i));
    else
      StructuredData_LookupByName(lookup, Scr_GetConstString(i));
    // Tested right after the step, so the message carries the number of the argument that caused
    // the error. A failure found at the top of the next pass is reported with a number one higher.
    if (lookup->error != STRUCTURED_DATA_OK) return fail(va("bad data path at argument %u", i));
  }
}

// The stored kind of the leaf the lookup stands on (the value type of the
// structured-data code is its category, which merges kinds).
uint32_t leafKind(const StructuredDataLookup* lookup) { return lookup->type ? lookup->type->type : ~0u; }

// The pushed value becomes the builtin's result. Scripts see int, byte, bool and short leaves all
// as integers, and an enum as its text. For any other kind, including the ~0u that leafKind gives
// for a lookup without a type, nothing is pushed and the script error is raised.
void pushLeaf(const StructuredDataLookup* lookup, const uint8_t* buffer) {
  switch (leafKind(lookup)) {
    case STRUCTURED_DATA_INT:
    case STRUCTURED_DATA_BYTE:
      Scr_AddInt(StructuredData_GetInt(lookup, buffer));
      break;
    case STRUCTURED_DATA_BOOL:
      Scr_AddInt(StructuredData_GetBool(lookup, buffer) ? 1 : 0);
      break;
    case STRUCTURED_DATA_FLOAT:
      Scr_AddFloat(StructuredData_GetFloat(lookup, buffer));
      break;
    case STRUCTURED_DATA_SHORT:
      // The cast brings the sign back: stored bits 0xFFFF come out as -1, not 65535. It is the
      // counterpart of the uint16_t cast in writeLeaf.
      Scr_AddInt(int16_t(StructuredData_GetShort(lookup, buffer)));
      break;
    case STRUCTURED_DATA_STRING:
    case STRUCTURED_DATA_ENUM:
      Scr_AddString(StructuredData_GetString(lookup, buffer));
      break;
    default:
      fail("the data path ends at no value");
      break;
  }
}

// Writes argument `arg` into the leaf by its kind; false after the script
// error of a refused value.
bool writeLeaf(const StructuredDataLookup* lookup, const DataTarget& target, uint32_t arg) {
  // Starts as a refusal, so a leaf of a kind that no case handles fails at the final test with
  // nothing written.
  int32_t result = STRUCTURED_DATA_WRONG_KIND;
  switch (leafKind(lookup)) {
    case STRUCTURED_DATA_INT:
    case STRUCTURED_DATA_BYTE:
      // No range is checked here, although byte leaves share this case with full integers. A value
      // the setter refuses shows up in result.
      result = StructuredData_SetIntTracked(lookup, target.buffer, target.mask, Scr_GetInt(arg));
      break;
    case STRUCTURED_DATA_BOOL:
      // Any nonzero integer is stored as true, so after a set of 5 a get returns 1.
      result = StructuredData_SetBoolTracked(lookup, target.buffer, target.mask, Scr_GetInt(arg) != 0);
      break;
    case STRUCTURED_DATA_FLOAT:
      result = StructuredData_SetFloatTracked(lookup, target.buffer, target.mask, Scr_GetFloat(arg));
      break;
    case STRUCTURED_DATA_SHORT:
      // The low 16 bits are stored: -1 goes in as 65535 and is read back as -1, while 70000
      // becomes 4464.
      result = StructuredData_SetShortTracked(lookup, target.buffer, target.mask, uint16_t(Scr_GetInt(arg)));
      break;
    case STRUCTURED_DATA_STRING:
    case STRUCTURED_DATA_ENUM:
      // An enum is written by its text, the same form in which pushLeaf returns it.
      result = StructuredData_SetStringTracked(lookup, target.buffer, target.mask, Scr_GetString(arg));
      break;
    default:
      break;
  }
  // Result codes up to STRUCTURED_DATA_UNCHANGED count as success, so storing the value a leaf
  // already holds is no error. The test depends on the numeric order of the codes; a new code must
  // be placed on the right side of this one.
  return result <= STRUCTURED_DATA_UNCHANGED || fail("the value does not fit the data");
}

void getData(const DataTarget& target, int32_t group) {
  StructuredDataLookup lookup;
  uint32_t used = 0;
  if (!groupLookup(target, group, &lookup) || !walkArguments(&lookup, &used)) return;
  // A get has to spend all its arguments on the path. If the leaf is reached after two, a third
  // one is an error and is not ignored.
  if (used != Scr_GetNumParam()) {
    fail("the data path reaches a value before its last argument");
    return;
  }
  pushLeaf(&lookup, target.buffer);
}

void setData(const DataTarget& target, int32_t group) {
  StructuredDataLookup lookup;
  uint32_t used = 0;
  if (!groupLookup(target, group, &lookup) || !walkArguments(&lookup, &used)) return;
  // Since the path starts at argument 0, its length is also the index of the value: a path of two
  // needs three arguments, and the value is argument 2. The count is tested before the write, so a
  // wrong call leaves the buffer as it was.
  if (used + 1 != Scr_GetNumParam()) {
    fail("a set takes the data path and exactly one value");
    return;
  }
  if (!writeLeaf(&lookup, target, used)) return;
  // Reached after an accepted write, including one that left the value unchanged. The dirty mask
  // is the setter's part; this call tells the server that the client's data needs attention.
  if (target.clientNum >= 0) G_MarkPersistentDataChanged(target.clientNum);
}

void getPlayerData(ScrEntRef self, int32_t group) {
  DataTarget target;
  if (playerTarget(self, &target)) getData(target, group);
}

void setPlayerData(ScrEntRef self, int32_t group) {
  DataTarget target;
  if (playerTarget(self, &target)) setData(target, group);
}

// ---- class data ----

// The class-data walk: the root's name, then the arguments from `first`
// on by name; *used counts the arguments taken.
bool walkClassPath(const DataTarget& target, int32_t group, ScrString root, uint32_t first,
                   StructuredDataLookup* lookup, uint32_t* used) {
  if (!groupLookup(target, group, lookup)) return false;
  // Unlike walkArguments, this walk collects names first and resolves them in one call, so each
  // step is read as a string.
  ScrString path[STRUCTURED_DATA_MAX_ARGS];
  int32_t length = 0;
  path[length++] = root;
  // The root already fills slot 0, and the length test keeps longer argument lists from
  // overrunning the array. For a set, the arguments copied include the value behind the path,
  // which is why the end of the path is taken from the lookup and not from length.
  for (uint32_t i = first; i < Scr_GetNumParam() && length < STRUCTURED_DATA_MAX_ARGS; ++i)
    path[length++] = Scr_GetConstString(i);
  // Counts the root as well, hence the minus one when *used is formed. With first = 0 and the root
  // plus three names taken, it is 4 and *used becomes 3, the index of the argument behind the
  // path. With first = 1 the same path gives 4.
  int32_t taken = 0;
  if (!StructuredData_LookupPath(lookup, path, length, &taken) ||
      StructuredData_GetLookupStatus(lookup) != STRUCTURED_DATA_AT_VALUE)
    return fail("bad class data path");
  *used = first + uint32_t(taken - 1);
  return true;
}

// A reserved integer is found by one name within the group. The group goes straight to the storage
// call, with no groupLookup or path walk.
void reservedGet(ScrEntRef self, int32_t group) {
  DataTarget target;
  if (!playerTarget(self, &target) || !gscr::countIs(1, "USAGE: <player> Get...PlayerDataReservedInt( <name> )"))
    return;
  Scr_AddInt(LiveStorage_GetReservedInt(target.buffer, Scr_GetString(0), group));
}

void reservedSet(ScrEntRef self, int32_t group) {
  DataTarget target;
  if (!playerTarget(self, &target) ||
      !gscr::countIs(2, "USAGE: <player> Set...PlayerDataReservedInt( <name>, <value> )"))
    return;
  // The storage call receives the dirty mask, and the client is marked right after it, as setData
  // does for ordinary leaves.
  LiveStorage_SetReservedInt(target.buffer, Scr_GetString(0), Scr_GetInt(1), target.mask, group);
  G_MarkPersistentDataChanged(target.clientNum);
}

// The controller of a player that has one: in co-op its session slot must
// be in the session, else its client number must be a local client.
bool playerController(ScrEntRef self, int32_t* controller) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return false;
  // The hook is optional. Without it the count is 0 and the rule for a game without co-op applies.
  const int32_t coopPlayers = G_GetServerHooks()->coopPlayerCount ? G_GetServerHooks()->coopPlayerCount() : 0;
  // With a count of 0, client 0 passes and client 1 and up are refused. A nonzero count skips the
  // test.
  if (coopPlayers == 0 && player->number >= 1) return fail("the player has no local controller");
  *controller = PRIMARY_CONTROLLER;
  return true;
}

// Writes a text into the one-element path `leaf` of the match data, when
// the definition has it.
void writeMatchLeaf(const DataTarget& target, ScrString leaf, const char* text) {
  StructuredDataLookup lookup;
  StructuredData_InitLookup(target.def, &lookup);
  int32_t used = 0;
  // A zero string handle, or a leaf the definition does not have, ends the function without a
  // script error. Identity fields are thereby optional in a match data definition.
  if (!leaf || !StructuredData_LookupPath(&lookup, &leaf, 1, &used)) return;
  // The plain setter is enough, as match data has no dirty mask.
  StructuredData_SetString(&lookup, target.buffer, text);
}

// The class-data path of the private-match classes from argument 0: the
// player's data target and the lookup at its leaf; false after the error.
bool privateClassPath(ScrEntRef self, DataTarget* target, StructuredDataLookup* lookup, uint32_t* used) {
  // The order matters: walkClassPath reads the target, which is filled only once playerTarget has
  // succeeded.
  return playerTarget(self, target) &&
         walkClassPath(*target, STATS_GROUP_PRIVATE, scr_const.privateMatchCustomClasses, 0, lookup, used);
}

}  // namespace

// ---- player data ----

void PlayerCmd_GetPlayerData(ScrEntRef self, uint32_t) { getPlayerData(self, STATS_GROUP_RANKED); }
void PlayerCmd_SetPlayerData(ScrEntRef self, uint32_t) { setPlayerData(self, STATS_GROUP_RANKED); }
// Uses the same group and the same code as PlayerCmd_GetPlayerData; the two names are
// interchangeable for scripts.
void PlayerCmd_GetRankedPlayerData(ScrEntRef self, uint32_t) { getPlayerData(self, STATS_GROUP_RANKED); }
void PlayerCmd_SetRankedPlayerData(ScrEntRef self, uint32_t) { setPlayerData(self, STATS_GROUP_RANKED); }
void PlayerCmd_GetPrivatePlayerData(ScrEntRef self, uint32_t) { getPlayerData(self, STATS_GROUP_PRIVATE); }
void PlayerCmd_SetPrivatePlayerData(ScrEntRef self, uint32_t) { setPlayerData(self, STATS_GROUP_PRIVATE); }
void PlayerCmd_GetCoopPlayerData(ScrEntRef self, uint32_t) { getPlayerData(self, STATS_GROUP_COOP); }
void PlayerCmd_SetCoopPlayerData(ScrEntRef self, uint32_t) { setPlayerData(self, STATS_GROUP_COOP); }
void PlayerCmd_GetHordePlayerData(ScrEntRef self, uint32_t) { getPlayerData(self, STATS_GROUP_HORDE); }
void PlayerCmd_SetHordePlayerData(ScrEntRef self, uint32_t) { setPlayerData(self, STATS_GROUP_HORDE); }
void PlayerCmd_GetCommonPlayerData(ScrEntRef self, uint32_t) { getPlayerData(self, STATS_GROUP_COMMON); }
void PlayerCmd_SetCommonPlayerData(ScrEntRef self, uint32_t) { setPlayerData(self, STATS_GROUP_COMMON); }

void PlayerCmd_GetRankedPlayerDataReservedInt(ScrEntRef self, uint32_t) { reservedGet(self, STATS_GROUP_RANKED); }
void PlayerCmd_SetRankedPlayerDataReservedInt(ScrEntRef self, uint32_t) { reservedSet(self, STATS_GROUP_RANKED); }
void PlayerCmd_GetCommonPlayerDataReservedInt(ScrEntRef self, uint32_t) { reservedGet(self, STATS_GROUP_COMMON); }
void PlayerCmd_SetCommonPlayerDataReservedInt(ScrEntRef self, uint32_t) { reservedSet(self, STATS_GROUP_COMMON); }

void PlayerCmd_GetCaCPlayerData(ScrEntRef self, uint32_t) {
  DataTarget target;
  StructuredDataLookup lookup;
  uint32_t used = 0;
  // Arguments behind the leaf are not refused here, in contrast to getData, because the count
  // taken is not compared with the number given.
  if (privateClassPath(self, &target, &lookup, &used)) pushLeaf(&lookup, target.buffer);
}

void PlayerCmd_SetCacPlayerData(ScrEntRef self, uint32_t) {
  DataTarget target;
  StructuredDataLookup lookup;
  uint32_t used = 0;
  if (!privateClassPath(self, &target, &lookup, &used)) return;
  // The count taken is the index of the value. If both of two arguments were path steps it is 2,
  // and there is no argument 2 to write.
  if (used >= Scr_GetNumParam()) {
    fail("the class data path leaves no value");
    return;
  }
  if (!writeLeaf(&lookup, target, used)) return;
  G_MarkPersistentDataChanged(target.clientNum);
}

void PlayerCmd_GetCaCPlayerDataForGroup(ScrEntRef self, uint32_t) {
  DataTarget target;
  if (!playerTarget(self, &target) ||
      !gscr::countAtLeast(2, "USAGE: <player> GetCaCPlayerDataForGroup( <class root>, <path>... )"))
    return;
  const ScrString root = Scr_GetConstString(0);
  int32_t group;
  // String handles are compared, which relies on equal texts sharing one handle. The root also
  // chooses the stats group, so the script cannot combine a root with the other root's group.
  if (root == scr_const.customClasses)
    group = STATS_GROUP_RANKED;
  else if (root == scr_const.privateMatchCustomClasses)
    group = STATS_GROUP_PRIVATE;
  else {
    fail("the class root must be customClasses or privateMatchCustomClasses");
    return;
  }
  StructuredDataLookup lookup;
  uint32_t used = 0;
  // Argument 0 was the root, so the names of the path begin at argument 1.
  if (walkClassPath(target, group, root, 1, &lookup, &used)) pushLeaf(&lookup, target.buffer);
}

// ---- match data ----

void GScr_SetSPMatchDataDef(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: SetSPMatchDataDef( <definition> )")) return;
  const char* name = Scr_GetString(0);
  // Naming the current definition again, in any letter case, does nothing, so scripts may repeat
  // the call. This must stay ahead of the next test, which refuses any further name once one is
  // set.
  if (strcasecmp(name, MatchData_GetDefName()) == 0) return;
  if (MatchData_GetDefName()[0]) {
    fail(va("match data definition '%s' is set already", MatchData_GetDefName()));
    return;
  }
  // The size includes the terminating zero: for a size of N the longest accepted name has N - 1
  // characters.
  if (std::strlen(name) >= size_t(MATCH_DATA_DEF_NAME_SIZE)) {
    fail(va("match data definition names are shorter than %d characters", MATCH_DATA_DEF_NAME_SIZE));
    return;
  }
  const StructuredDataDef* def = StructuredData_GetDefForBuffer(name, MATCH_DATA_SIZE);
  MatchData_SetDefName(name);
  if (def) StructuredData_WriteVersion(def, MatchData_GetBuffer());
}

void GScr_GetSPMatchData(ScrEntRef, uint32_t) {
  DataTarget target;
  if (matchTarget(&target)) getData(target, STATS_GROUP_NONE);
}

void GScr_SetSPMatchData(ScrEntRef, uint32_t) {
  DataTarget target;
  if (matchTarget(&target)) setData(target, STATS_GROUP_NONE);
}

void GScr_ClearSPMatchData(ScrEntRef, uint32_t) { MatchData_Clear(); }

void GScr_SendSPMatchData(ScrEntRef, uint32_t) {
  // The name is tested here so that the error is raised in the calling script. The send itself is
  // handed to the command buffer as a callback and is not called from this function.
  if (!MatchData_GetDefName()[0]) {
    fail("no match data definition is set");
    return;
  }
  Cbuf_AddCallback(0, SendSPMatchDataCallback);
}

void PlayerCmd_SetSPMatchDataIdentity(ScrEntRef self, uint32_t) {
  int32_t controller;
  DataTarget target;
  // Both checks must pass before either identity field is written.
  if (!playerController(self, &controller) || !matchTarget(&target)) return;
  char name[PLAYER_NAME_SIZE];
  Live_GetPlayerName(controller, name, sizeof(name));
  uint64_t id = 0;
  Live_GetConnectionUserId(controller, &id);
  char idText[24];
  // Lower-case hex without prefix or padding: 255 becomes "ff". The largest 64-bit id takes 16
  // digits and a terminator, so 24 bytes are enough.
  std::snprintf(idText, sizeof(idText), "%" PRIx64, id);
  writeMatchLeaf(target, scr_const.gamertag, name);
  writeMatchLeaf(target, scr_const.connection_id, idText);
}

void PlayerCmd_GetPlayerXUID(ScrEntRef self, uint32_t) {
  int32_t controller;
  if (!gscr::countIs(0, "USAGE: <player> GetPlayerXUID()") || !playerController(self, &controller)) return;
  uint64_t id = 0;
  // For a user who is not online the id stays 0, and the script receives the text "0".
  if (Live_IsUserOnline(controller)) Live_GetPlatformUserId(controller, &id);
  char text[24];
  std::snprintf(text, sizeof(text), "%" PRIx64, id);
  Scr_AddString(text);
}

// Buffer and mask are fetched directly instead of through playerTarget, so the stats-groups check
// and the definition lookup do not take part. The target's def and clientNum stay unset and must
// not be used in this function.
void PlayerCmd_UnlockItem(ScrEntRef self, uint32_t) {
  DataTarget target;
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  target.buffer = G_GetPersistentData(player->number);
  target.mask = G_GetPersistentDirtyMask(player->number);
  if (!target.buffer) {
    fail("the player has no persistent data");
    return;
  }
  const char* item = Scr_GetString(0);
  const StringTable* table = nullptr;
  StringTable_GetAsset(UNLOCK_TABLE_NAME, &table);
  // A missing table gives a negative row just as an unknown item does, so one test covers both.
  const int32_t row = table ? StringTable_LookupRowNumForValue(table, 0, item) : -1;
  if (row < 0) {
    // The script can tell three results apart: 2 for an item without a table row, 1 for an unlock
    // that succeeded and 0 for one that was refused.
    Scr_AddInt(2);
    return;
  }
  int32_t requirement = 0;
  const int32_t status = LiveStorage_UnlockItem(PRIMARY_CONTROLLER, target.buffer, target.mask,
                                                table, row, &requirement);
  if (status == UNLOCK_OK) G_MarkPersistentDataChanged(player->number);
  Scr_AddInt(status == UNLOCK_OK ? 1 : 0);
}

void GScr_GetServerTime(ScrEntRef, uint32_t) { Scr_AddInt(int32_t(Live_GetServerTime())); }

void PlayerCmd_GetPlayerServerTime(ScrEntRef self, uint32_t) {
  int32_t controller;
  if (!playerController(self, &controller)) return;
  // Both conditions are needed for the server's time. Otherwise the machine's own clock is used,
  // so the script gets an integer either way.
  if (Live_IsSignedIn(controller) && Live_IsServerTimeKnown())
    Scr_AddInt(int32_t(Live_GetServerTime()));
  else
    Scr_AddInt(int32_t(std::time(nullptr)));
}
